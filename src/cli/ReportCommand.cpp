// quarno-cli report: the project's reports rendered into one PDF, workbook or ODF text file.
#include "CliContext.h"
#include "Commands.h"
#include "Database.h"
#include "IniFile.h"
#include "ReportCatalogue.h"
#include "ReportExport.h"
#include "ReportPainter.h"
#include "ReportPreparation.h"
#include "WorkList.h"

#include <QFileInfo>
#include <QSet>
#include <optional>

namespace quarno::cli {

namespace {

using namespace quarno::reports;

// Holds the parsed report command line. A set or department left unset lets the configuration
// decide, and an empty kinds set means no filter.
struct Options {
    QString file;
    QString output;
    QSet<int> kinds; // empty: every report of the list
    std::optional<QString> set;
    std::optional<QString> department;
};

// The first bare argument is the file. --kinds, --set, --department and -o each need a non-empty
// value after them. A missing value, an unknown option, a second bare argument, or a missing file
// or -o makes parsing fail.
bool parse(const QStringList& args, Options& o) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&](QString& to) {
            if (i + 1 >= args.size())
                return false;
            to = args[++i];
            return !to.isEmpty();
        };
        QString value;
        bool ok = true;
        if (a == QLatin1String("--kinds")) {
            ok = next(value);
            // Every part must be a number. For "--kinds 3,x" the 3 is inserted, but ok turns false
            // and the whole parse fails.
            for (const QString& k : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool number = false;
                o.kinds.insert(k.trimmed().toInt(&number));
                ok = ok && number;
            }
            // "--kinds ,," splits into no parts, so this check rejects it instead of letting it
            // silently mean every report.
            ok = ok && !o.kinds.isEmpty();
        } else if (a == QLatin1String("--set")) {
            ok = next(value);
            o.set = value;
        } else if (a == QLatin1String("--department")) {
            ok = next(value);
            o.department = value;
        } else if (a == QLatin1String("-o")) {
            ok = next(o.output);
        } else if (o.file.isEmpty() && !a.startsWith(QLatin1Char('-'))) {
            o.file = a;
        } else {
            ok = false;
        }
        if (!ok)
            return false;
    }
    return !o.file.isEmpty() && !o.output.isEmpty();
}

// Kind 9 is asked for by its own number and prepared as the materials tables 91 to 96.
bool wanted(const Options& o, int k) {
    // For example, with --kinds 9 each prepared section of kinds 91 to 96 passes, as does a
    // section of kind 9 itself.
    return o.kinds.isEmpty() || o.kinds.contains(k) ||
           (k >= 91 && k <= 96 && o.kinds.contains(kind::kMaterials));
}

// Checks the output suffix before opening anything. It then opens the project, builds a
// ReportContext from the project's works and config.ini, lists the catalogue sections through the
// management database, and keeps the wanted kinds. Finally it prepares them into one document and
// writes it with the writer chosen by the suffix. Each failure prints to stderr and returns 1.
int runReport(const QStringList& args) {
    Options o;
    if (!parse(args, o))
        return usageError(QStringLiteral("report"));
    // The suffix is compared in lower case, so OUT.PDF is accepted. The same value later picks the
    // writer, and a bad suffix exits 2 like a usage error.
    const QString suffix = QFileInfo(o.output).suffix().toLower();
    if (suffix != QLatin1String("pdf") && suffix != QLatin1String("xlsx") && suffix != QLatin1String("odt")) {
        err(QStringLiteral("quarno-cli: %1: the output must end in .pdf, .xlsx or .odt").arg(o.output));
        return 2;
    }
    CliContext cli;
    if (!cli.isValid())
        return 1;
    auto db = cli.openReadOnly(o.file, true);
    if (!db)
        return 1;
    Database* management = cli.management();
    if (!management)
        return 1;
    const QString configFile = cli.dm().paths().configFile();
    const IniFile config(configFile);
    ReportContext ctx(*db);
    for (const WorkEntry& w : WorkList::works(*db))
        ctx.works << w.id;
    applyConfig(ctx, config);
    // applyConfig runs first so that --department overrides both the variant and the department
    // passed to the catalogue. Without the option, the variant stays as the configuration set it.
    QString department = config.value(QStringLiteral("综合设置"), QStringLiteral("SYBM")).trimmed();
    if (o.department) {
        department = *o.department;
        ctx.variant = Variant::fromDepartment(department);
    }

    QString error;
    const QList<CatalogueEntry> entries = ReportCatalogue::list(*management, ctx, department, true, &error);
    QList<ReportSection> all;
    // Sections are built only when listing succeeded. One check below then covers an error from
    // either call.
    if (error.isEmpty())
        all = ReportCatalogue::sections(ctx, entries, &error);
    if (!error.isEmpty()) {
        err(QStringLiteral("quarno-cli: %1").arg(error));
        return 1;
    }
    QList<ReportSection> chosen;
    for (const ReportSection& s : all)
        if (wanted(o, s.request.kind))
            chosen << s;
    if (chosen.isEmpty()) {
        err(QStringLiteral("quarno-cli: %1: the project offers no report of the kinds asked for")
                .arg(o.file));
        return 1;
    }

    PreparationOptions opt;
    opt.programFolder = cli.dm().paths().programFolder;
    // --set wins over the template set named in the configuration file.
    opt.templateSet = o.set ? *o.set : configuredTemplateSet(configFile);
    // The cover and notes are taken from the first JBXX row whose XM is true. With no such row,
    // the options keep their defaults.
    const QueryResult saved = db->query(QStringLiteral("SELECT BZFM, BZSM FROM JBXX WHERE XM LIMIT 1"));
    if (!saved.isEmpty()) {
        opt.savedCover = saved.rows[0].value(0).toByteArray();
        opt.savedNotes = saved.rows[0].value(1).toByteArray();
    }
    PreparedDocument doc;
    QStringList skipped;
    if (!prepareReports(ctx, chosen, opt, doc, &error, &skipped)) {
        err(QStringLiteral("quarno-cli: %1").arg(error));
        return 1;
    }
    // Reports that were skipped only produce a warning. The command fails only when nothing at all
    // prints.
    if (!skipped.isEmpty())
        err(QStringLiteral("quarno-cli: ") + skippedReportsMessage(skipped));
    if (doc.isEmpty()) {
        err(QStringLiteral("quarno-cli: %1: the chosen reports print nothing").arg(o.file));
        return 1;
    }
    bool written = false;
    if (suffix == QLatin1String("pdf"))
        written = writePdf(doc, o.output, &error);
    else if (suffix == QLatin1String("xlsx"))
        written = writeXlsx(doc, o.output, &error);
    else
        written = writeOdt(doc, o.output, &error);
    if (!written) {
        err(QStringLiteral("quarno-cli: %1: %2").arg(o.output, error));
        return 1;
    }
    // The success line is tab-separated: output path, page count and number of sections.
    out(QStringLiteral("%1\t%2 pages\t%3 reports")
            .arg(o.output)
            .arg(doc.pageCount())
            .arg(doc.sections.size()));
    return 0;
}

// The trailing true marks report as a GUI command. main checks this flag before it creates the
// application object.
CommandRegistrar
    reportCommand({QStringLiteral("report"),
                   QStringLiteral("report FILE.gdxm [--kinds K,K...] [--set NAME] [--department D] "
                                  "-o OUT.pdf|OUT.xlsx|OUT.odt"),
                   QStringLiteral("renders every report of the project (or those of the kinds "
                                  "listed) into one file"),
                   runReport, true});

} // namespace

} // namespace quarno::cli
