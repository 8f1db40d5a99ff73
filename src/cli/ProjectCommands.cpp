// quarno-cli new, info and sql: project files without the program.
#include "CliArgs.h"
#include "CliContext.h"
#include "Commands.h"
#include "Database.h"
#include "ProjectRows.h"
#include "TDM.h"

#include <QFileInfo>

namespace quarno::cli {

namespace {

// Turns one query value into a CSV field. A null becomes an empty field, and a double gets the
// shortest decimal text that converts back to the same value. A field containing a comma, quote,
// CR or LF is wrapped in quotes with its inner quotes doubled, so a"b,c becomes "a""b,c".
QString csvField(const QVariant& v) {
    QString text = v.isNull() ? QString() : v.toString();
    if (v.typeId() == QMetaType::Double) {
        // Seventeen significant digits are enough for a finite double to read back unchanged. The
        // loop below then looks for a shorter form: 0.1 prints as 0.10000000000000001 here but
        // reads back equal at precision 1, so the field becomes "0.1".
        text = QString::number(v.toDouble(), 'g', 17);
        bool ok = false;
        const double d = text.toDouble(&ok);
        // Shortest text that reads back exactly.
        for (int p = 1; p <= 17; ++p) {
            const QString t = QString::number(d, 'g', p);
            if (t.toDouble() == d) {
                text = t;
                break;
            }
        }
    }
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

void printCsv(const QueryResult& r) {
    // The header is the column names joined as they are. Each following line is one row of
    // csvField values, and out flushes each line as it is written.
    out(r.columns.join(QLatin1Char(',')));
    for (const auto& row : r.rows) {
        QStringList fields;
        for (const QVariant& v : row)
            fields << csvField(v);
        out(fields.join(QLatin1Char(',')));
    }
}

int runNew(const QStringList& args) {
    // Creates a project file in three steps: it gets a working copy of the program's BZ/XM.bxm
    // template from DecDataFile, writes the new project's rows into that copy, and hands the copy
    // to EncDataFile to store at the target path. The argument shape, the .gdxm suffix and the
    // check that the target does not exist all run before a CliContext is built.
    QString file;
    QString name;
    // --name takes the next argument, and the first argument not starting with "--" is the file. A
    // second file, an unknown option, or a --name with no value after it is a usage error with
    // exit code 2.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--name") && i + 1 < args.size())
            name = args[++i];
        else if (file.isEmpty() && !args[i].startsWith(QLatin1String("--")))
            file = args[i];
        else
            return usageError(QStringLiteral("new"));
    }
    if (file.isEmpty())
        return usageError(QStringLiteral("new"));
    if (!file.endsWith(QStringLiteral(".gdxm"), Qt::CaseInsensitive)) {
        err(QStringLiteral("quarno-cli: %1: a project file must end in .gdxm").arg(file));
        return 1;
    }
    if (refuseExisting(file))
        return 1;
    // A blank or whitespace-only name falls back to the file name without its last suffix, so
    // "roads.v2.gdxm" gives "roads.v2".
    if (name.trimmed().isEmpty())
        name = QFileInfo(file).completeBaseName();
    CliContext ctx;
    if (!ctx.isValid()) {
        err(QStringLiteral("quarno-cli: cannot create a private working folder"));
        return 1;
    }
    TDM& dm = ctx.dm();
    // An empty path from DecDataFile means the template could not be used. All later writes go to
    // this copy and leave the program folder untouched.
    const QString copy = dm.DecDataFile(dm.paths().program(QStringLiteral("BZ/XM.bxm")));
    if (copy.isEmpty()) {
        err(QStringLiteral("quarno-cli: the project template BZ/XM.bxm of %1 cannot be read")
                .arg(dm.paths().programFolder));
        return 1;
    }
    QString error;
    {
        auto db = Database::open(copy, &error);
        if (!db) {
            err(QStringLiteral("quarno-cli: %1").arg(error));
            return 1;
        }
        const int work = ProjectRows::writeNewProjectRows(*db, nullptr, name, dm.userName,
                                                          TDM::GetFileVerSion(), QString(), &error);
        // A result of 0 from writeNewProjectRows counts as failure, and the text it put into error
        // is printed.
        if (work == 0) {
            err(QStringLiteral("quarno-cli: %1").arg(error));
            return 1;
        }
    }
    if (!dm.EncDataFile(copy, QFileInfo(file).absoluteFilePath(), true)) {
        err(QStringLiteral("quarno-cli: %1: the project file could not be written").arg(file));
        return 1;
    }
    out(QFileInfo(file).absoluteFilePath());
    return 0;
}

int runInfo(const QStringList& args) {
    // Exactly one argument is accepted. A file that openReadOnly cannot open ends the command with
    // exit code 1. The rows are ordered by XM descending, then by PX.
    if (args.size() != 1)
        return usageError(QStringLiteral("info"));
    CliContext ctx;
    auto db = ctx.openReadOnly(args[0], true);
    if (!db)
        return 1;
    const QueryResult r = db->query(QStringLiteral(
        "select "
        "ID,XM,XMMC,XMBH,XMJD,GCXZ,ZYLB,ZYDH,JSDW,SGDW,BZDW,SJDW,SJFZ,SJZH,SHR,SHZH,BZR,BZZH,BZRQ,SBCLK,PX,"
        "GCZJ,WJBB1,WJBB2 from JBXX order by XM desc, PX"));
    if (!r.ok) {
        err(QStringLiteral("quarno-cli: %1").arg(r.error));
        return 1;
    }
    printCsv(r);
    return 0;
}

int runSql(const QStringList& args) {
    // Exactly two arguments are accepted: the stored file and one statement, which must be quoted
    // as a single shell argument.
    if (args.size() != 2)
        return usageError(QStringLiteral("sql"));
    CliContext ctx;
    // A read-only connection and a read-only statement: nothing can change
    // the copy, let alone the stored file.
    auto db = ctx.openReadOnly(args[0]);
    if (!db)
        return 1;
    QString error;
    // The statement is checked before query runs it, so a writing or multi-statement text is
    // refused without ever being executed.
    if (!db->isReadOnlyStatement(args[1], &error)) {
        err(QStringLiteral("quarno-cli: only a single reading statement is allowed: %1").arg(error));
        return 1;
    }
    const QueryResult r = db->query(args[1]);
    if (!r.ok) {
        err(QStringLiteral("quarno-cli: %1").arg(r.error));
        return 1;
    }
    printCsv(r);
    return 0;
}

// The registrar objects are built during static initialisation, before main runs.
CommandRegistrar newCommand({QStringLiteral("new"), QStringLiteral("new FILE.gdxm [--name NAME]"),
                             QStringLiteral("creates a project with one single work, outside the catalogue"),
                             runNew});
CommandRegistrar infoCommand({QStringLiteral("info"), QStringLiteral("info FILE.gdxm"),
                              QStringLiteral("prints the project's JBXX rows as CSV"), runInfo});
CommandRegistrar sqlCommand({QStringLiteral("sql"), QStringLiteral("sql FILE \"SELECT ...\""),
                             QStringLiteral("runs one reading query on a stored file; CSV with a header row"),
                             runSql});

} // namespace

} // namespace quarno::cli
