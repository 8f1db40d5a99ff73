// quarno-cli report-data and report-list: what a report prints, without rendering it.
#include "CliContext.h"
#include "Commands.h"
#include "Database.h"
#include "IniFile.h"
#include "ReportCatalogue.h"
#include "ReportDatasets.h"
#include "WorkList.h"

#include <algorithm>
#include <optional>

namespace quarno::cli {

namespace {

using namespace quarno::reports;

// Shared by report-data and report-list. A work of 0 means the project's first work. hasKind tells
// an absent --kind apart from --kind 0.
struct Options {
    QString file;
    qint64 work = 0;
    int kind = 0;
    bool hasKind = false;
    QString number;
    // Unset: as config.ini of the program folder says.
    std::optional<QString> department;
    std::optional<QString> submitting;
    bool printZeroRows = false;
};

// Unlike the report command's parser, values may be empty, and a bare argument starting with a
// single dash can still be taken as the file. needKind makes --kind mandatory for report-data and
// optional for report-list.
bool parse(const QStringList& args, Options& o, bool needKind) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&](QString& to) {
            if (i + 1 >= args.size())
                return false;
            to = args[++i];
            return true;
        };
        QString value;
        bool ok = true;
        if (a == QLatin1String("--work")) {
            ok = next(value);
            // When next finds no value, value stays empty and toLongLong also sets ok to false, so
            // a missing or non-numeric --work fails.
            o.work = value.toLongLong(&ok);
        } else if (a == QLatin1String("--kind")) {
            ok = next(value);
            o.kind = value.toInt(&ok);
            o.hasKind = ok;
        } else if (a == QLatin1String("--number")) {
            ok = next(o.number);
        } else if (a == QLatin1String("--department")) {
            ok = next(value);
            o.department = value;
        } else if (a == QLatin1String("--submitted-by")) {
            ok = next(value);
            o.submitting = value;
        } else if (a == QLatin1String("--print-zero")) {
            o.printZeroRows = true;
        } else if (o.file.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            o.file = a;
        } else {
            ok = false;
        }
        if (!ok)
            return false;
    }
    return !o.file.isEmpty() && (!needKind || o.hasKind);
}

// Doubles use 15 significant digits rather than a round-trip search: 1.0/3 prints as
// 0.333333333333333. A null prints as an empty cell.
QString cell(const QVariant& v) {
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// Prints a caption line, the tab-joined field names, then one tab-joined line per row.
void printRows(const QString& caption, const ReportRows& rows) {
    out(caption);
    out(rows.fields.join(QLatin1Char('\t')));
    for (const auto& row : rows.rows) {
        QStringList cells;
        for (const QVariant& v : row)
            cells << cell(v);
        out(cells.join(QLatin1Char('\t')));
    }
}

// Order matters: first the project's works, then config.ini, then the command-line options, so the
// options win. printZeroRows is OR'd, so --print-zero can turn it on but never off.
ReportContext contextFor(CliContext& cli, Database& db, const Options& o) {
    ReportContext ctx(db);
    for (const WorkEntry& w : WorkList::works(db))
        ctx.works << w.id;
    applyConfig(ctx, IniFile(cli.dm().paths().configFile()));
    if (o.department)
        ctx.variant = Variant::fromDepartment(*o.department);
    if (o.submitting)
        ctx.submittingDepartment = *o.submitting;
    ctx.printZeroRows = ctx.printZeroRows || o.printZeroRows;
    return ctx;
}

// The command line wins. Otherwise the value is the trimmed SYBM entry of section 综合设置 in
// config.ini, the same lookup the report command uses.
QString departmentOf(CliContext& cli, const Options& o) {
    if (o.department)
        return *o.department;
    return IniFile(cli.dm().paths().configFile())
        .value(QStringLiteral("综合设置"), QStringLiteral("SYBM"))
        .trimmed();
}

int runReportData(const QStringList& args) {
    // Prints a kind line, a hasData flag, each variable as name=value sorted by name, the main
    // rows under [main], and a detail block when there is one.
    Options o;
    if (!parse(args, o, true))
        return usageError(QStringLiteral("report-data"));
    CliContext cli;
    auto db = cli.openReadOnly(o.file, true);
    if (!db)
        return 1;
    const ReportContext ctx = contextFor(cli, *db, o);
    // Without --work the first listed work is used. A project with no works gives 0, which the
    // check below rejects.
    const qint64 work = o.work ? o.work : (ctx.works.isEmpty() ? 0 : ctx.works.first());
    if (!ctx.works.contains(work)) {
        err(QStringLiteral("quarno-cli: no single work %1 in %2").arg(work).arg(o.file));
        return 1;
    }
    QString error;
    const ReportData data = reportData(ctx, {o.kind, work, o.number}, &error);
    // Failure is signalled only through error being non-empty, not through the returned data.
    if (!error.isEmpty()) {
        err(QStringLiteral("quarno-cli: %1").arg(error));
        return 1;
    }
    out(QStringLiteral("kind\t%1").arg(data.kind));
    out(QStringLiteral("hasData\t%1").arg(data.hasData ? 1 : 0));
    QStringList names = data.variables.keys();
    // Sorting makes the order of the variable lines independent of the container's own order.
    std::sort(names.begin(), names.end());
    for (const QString& n : names)
        out(n + QLatin1Char('=') + cell(data.variables.value(n)));
    printRows(QStringLiteral("[main]"), data.main);
    // The detail block is printed only when the detail has fields. Its caption shows the master
    // key and detail key as master=detail.
    if (!data.detail.fields.isEmpty())
        printRows(QStringLiteral("[detail %1=%2]").arg(data.masterKey, data.detailKey), data.detail);
    return 0;
}

int runReportList(const QStringList& args) {
    // Lists the catalogue sections the same way the report command does, but with no kind filter.
    // It computes reportData for each section only to fill the hasData column. An error stops the
    // listing with exit code 1, while lines already printed stay on stdout.
    Options o;
    if (!parse(args, o, false))
        return usageError(QStringLiteral("report-list"));
    CliContext cli;
    auto db = cli.openReadOnly(o.file, true);
    if (!db)
        return 1;
    Database* management = cli.management();
    if (!management)
        return 1;
    const ReportContext ctx = contextFor(cli, *db, o);
    QString error;
    const QList<CatalogueEntry> entries =
        ReportCatalogue::list(*management, ctx, departmentOf(cli, o), true, &error);
    QList<ReportSection> sections;
    if (error.isEmpty())
        sections = ReportCatalogue::sections(ctx, entries, &error);
    if (!error.isEmpty()) {
        err(QStringLiteral("quarno-cli: %1").arg(error));
        return 1;
    }
    out(QStringLiteral("kind\twork\tnumber\ttemplate\tlabel\tsheet\thasData"));
    for (const ReportSection& s : sections) {
        const bool data = reportData(ctx, s.request, &error).hasData;
        // error is empty on entry because a non-empty one returned above, so any text now comes
        // from this section's reportData call.
        if (!error.isEmpty()) {
            err(QStringLiteral("quarno-cli: %1").arg(error));
            return 1;
        }
        out(QStringList{QString::number(s.request.kind), QString::number(s.request.gcid), s.request.number,
                        s.templateName, s.label, s.sheet, data ? QStringLiteral("1") : QStringLiteral("0")}
                .join(QLatin1Char('\t')));
    }
    return 0;
}

CommandRegistrar reportDataCommand(
    {QStringLiteral("report-data"),
     QStringLiteral("report-data FILE.gdxm --kind K [--work ID] [--number BH] [--department D] "
                    "[--submitted-by D] [--print-zero]"),
     QStringLiteral("prints the variables and rows one report is printed from"), runReportData});
CommandRegistrar reportListCommand(
    {QStringLiteral("report-list"), QStringLiteral("report-list FILE.gdxm [--department D]"),
     QStringLiteral("prints the reports the project offers, one line per prepared section"), runReportList});

} // namespace

} // namespace quarno::cli
