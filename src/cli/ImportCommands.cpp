// quarno-cli import: spreadsheet rows into Table 3A of a stored project, the columns found as
// the import window finds them, then the whole chain recomputed and the project stored.
#include "CalcDriver.h"
#include "CliContext.h"
#include "Commands.h"
#include "Database.h"
#include "FeeChain.h"
#include "IniFile.h"
#include "ProjectBuilder.h"
#include "ProjectCheck.h"
#include "QuotaLibrary.h"
#include "ScopedFile.h"
#include "SheetReader.h"
#include "SpreadsheetImport.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace quarno::cli {

namespace {

// Like the build command's helper, but also reports whether NAME was present. A trailing "--mode"
// with no value sets `present` and returns empty, which the caller treats as a usage error.
QString optionValue(QStringList& args, const QString& name, bool* present = nullptr) {
    const int i = args.indexOf(name);
    if (present)
        *present = i >= 0;
    if (i < 0 || i + 1 >= args.size())
        return {};
    const QString v = args[i + 1];
    args.remove(i, 2);
    return v;
}

// The sheet named, or numbered from 1; without either the first sheet that holds rows.
int pickSheet(const sheets::Workbook& book, const QString& wanted, QString* error) {
    // Without --sheet, leading empty sheets are skipped. If every sheet is empty, the command
    // fails.
    if (wanted.isEmpty()) {
        for (int i = 0; i < book.sheets.size(); ++i)
            if (!book.sheets[i].rows.isEmpty())
                return i;
        *error = QStringLiteral("the workbook holds no rows");
        return -1;
    }
    // Names are matched before numbers, so a sheet named "2" wins over the second sheet. Otherwise
    // "--sheet 2" picks index 1.
    for (int i = 0; i < book.sheets.size(); ++i)
        if (book.sheets[i].name == wanted)
            return i;
    bool ok = false;
    const int n = wanted.toInt(&ok);
    if (ok && n >= 1 && n <= book.sheets.size())
        return n - 1;
    QStringList names;
    for (const sheets::Sheet& s : book.sheets)
        names << s.name;
    *error =
        QStringLiteral("no sheet \"%1\"; the workbook has: %2").arg(wanted, names.join(QStringLiteral(", ")));
    return -1;
}

int runImport(const QStringList& arguments) {
    QStringList args = arguments;
    bool hasWork = false, hasMode = false;
    const QString workText = optionValue(args, QStringLiteral("--work"), &hasWork);
    const QString modeText = optionValue(args, QStringLiteral("--mode"), &hasMode);
    const QString sheetName = optionValue(args, QStringLiteral("--sheet"));
    // removeAll accepts the flag anywhere in the arguments, even when it is repeated.
    const bool dropUnknown = args.removeAll(QStringLiteral("--drop-unknown")) > 0;
    bool okWork = false;
    const qint64 work = workText.toLongLong(&okWork);
    // Exactly the project and the spreadsheet must remain, and --work must be given as an integer.
    if (args.size() != 2 || !hasWork || !okWork || (hasMode && modeText.isEmpty()))
        return usageError(QStringLiteral("import"));
    // Any mode other than 1 exits with 2, the same code as a usage error.
    if (hasMode && modeText != QLatin1String("1")) {
        err(QStringLiteral(
            "quarno-cli: only --mode 1 (Table 3A) is available here; the Table 4 lists and the "
            "libraries are imported in their windows"));
        return 2;
    }
    const QString project = args[0];
    const QString sheetFile = args[1];

    QElapsedTimer timer;
    timer.start();
    sheets::Workbook book;
    QString error;
    if (!sheets::readWorkbook(sheetFile, book, &error)) {
        err(QStringLiteral("quarno-cli: %1: %2").arg(sheetFile, error));
        return 1;
    }
    const int sheetIndex = pickSheet(book, sheetName, &error);
    if (sheetIndex < 0) {
        err(QStringLiteral("quarno-cli: %1: %2").arg(sheetFile, error));
        return 1;
    }
    // restart returns the milliseconds spent reading and starts timing the import.
    const qint64 readMs = timer.restart();

    CliContext ctx;
    Database* management = ctx.management();
    if (!management)
        return 1;
    TDM& dm = ctx.dm();
    dm.EvalShowMsg = false;
    const QString copy = ctx.openStoredFile(project);
    if (copy.isEmpty())
        return 1;
    ScopedFile cleanup(copy);
    // A refused project is rejected before any connection or library is opened.
    const QString problem = checkProjectFile(dm, copy);
    if (!problem.isEmpty()) {
        err(QStringLiteral("quarno-cli: %1: the project is refused: %2").arg(project, problem));
        return 1;
    }
    const IniFile config(dm.paths().configFile());
    const QString libraryFile = quotaLibraryFile(*management, configuredQuotaEdition(config), dm.files());
    ImportOutcome outcome;
    {
        // The library unlinks from the connection before the connection closes.
        std::unique_ptr<Database> db = Database::open(copy, &error);
        LinkedQuotaLibrary library;
        if (!db || !library.open(dm, *db, libraryFile, &error)) {
            err(QStringLiteral("quarno-cli: %1: %2").arg(project, error));
            return 1;
        }
        // Exactly one JBXX row with this ID and XM false must exist; otherwise nothing is staged.
        if (db->scalar(QStringLiteral("SELECT count(*) FROM JBXX WHERE ID=?1 AND NOT XM"), {work}, 0)
                .toInt() != 1) {
            err(QStringLiteral("quarno-cli: %1: no single work with ID %2").arg(project).arg(work));
            return 1;
        }
        CalcDriver driver(dm, *db, work);
        driver.readProgramSettings(config);
        SpreadsheetImport import(dm, *db, ImportMode::Table3A);
        if (!import.stage(book.sheets[sheetIndex], &error)) {
            err(QStringLiteral("quarno-cli: %1: %2").arg(sheetFile, error));
            return 1;
        }
        // As the window does: the saved scheme when there is one, else the columns found.
        const SpreadsheetImport::SchemeResult scheme = import.applyScheme();
        // Any result other than Applied falls back to detecting the columns. Ignored is also
        // reported, with the scheme's path.
        if (scheme != SpreadsheetImport::SchemeResult::Applied)
            import.detectColumns();
        if (scheme == SpreadsheetImport::SchemeResult::Ignored)
            err(QStringLiteral("quarno-cli: the scheme %1 was ignored: its last line is no row number")
                    .arg(import.schemePath()));
        // The columns that got a field are listed on standard error by title, so the user can
        // check what was found.
        QStringList marked;
        for (int c = 0; c < import.columnCount(); ++c)
            if (!import.field(c).isEmpty())
                marked << import.title(c);
        err(QStringLiteral("columns: %1").arg(marked.isEmpty() ? QStringLiteral("none") : marked.join(' ')));
        // Missing key columns stop the command with 1 before any row is imported.
        if (!import.missingKeyFields().isEmpty()) {
            err(QStringLiteral("quarno-cli: %1: no column found for %2; save a scheme in the import window")
                    .arg(sheetFile, import.missingKeyFields().join(QStringLiteral(", "))));
            return 1;
        }
        // Numbers the library lacks are listed; they come in as items without library data
        // unless --drop-unknown leaves their rows out.
        const auto listUnknown = [dropUnknown](const QList<UnknownQuotaNumber>& unknown) {
            for (const UnknownQuotaNumber& u : unknown)
                err(QStringLiteral("row %1: %2 is not in the quota library%3")
                        .arg(u.row)
                        .arg(u.number, u.nearest.isEmpty()
                                           ? QString()
                                           : QStringLiteral(" (nearest: %1)").arg(u.nearest)));
            // One choice covers every unknown number at once: drop all of them or keep all of
            // them.
            return dropUnknown ? UnknownNumbersChoice::Drop : UnknownNumbersChoice::Keep;
        };
        import.unknownNumbersChooser = listUnknown;
        db->resetFailures();
        outcome = import.importTable3A(driver.context());
        // Failing here exits before EncDataFile, so the stored project is left unchanged.
        if (!outcome.done) {
            err(QStringLiteral("quarno-cli: %1: nothing was imported").arg(project));
            return 1;
        }
        const QString pruned = import.prunedText(outcome);
        if (!pruned.isEmpty())
            err(pruned);
        import.dropStaging();
        library.close();
    }
    // The copy is written back over the project before recomputing, because recalc reads the
    // stored project file rather than this copy.
    if (!dm.EncDataFile(copy, QFileInfo(project).absoluteFilePath(), false)) {
        err(QStringLiteral("quarno-cli: %1: the project file could not be written: %2")
                .arg(project, dm.files().lastWriteError()));
        return 1;
    }
    const qint64 importMs = timer.restart();
    // The chain follows as `recalc` runs it: every work, the project row, the variants forward.
    FeeChain fees(libraryFile, management);
    // Built as in the recalc command, so the import is followed by the same recomputation.
    ProjectBuilder builder(dm, *management, &fees, [&fees](WorkContext& w) { fees.recomputeAll(w); });
    if (!builder.recalc(project, &error)) {
        err(QStringLiteral("quarno-cli: %1").arg(error));
        return 1;
    }
    // The not-imported count is pruned rows plus unknown numbers only when they were dropped. For
    // example, 3 pruned and 2 dropped gives 5; with the unknown rows kept, it gives 3.
    out(QStringLiteral("imported %1 rows into work %2, %3 not imported")
            .arg(outcome.imported)
            .arg(work)
            .arg(outcome.pruned + (outcome.unknownDropped ? int(outcome.unknown.size()) : 0)));
    // Timings go to standard error, so standard output holds only the summary line.
    err(QStringLiteral("read %1 ms, import %2 ms, recompute and save %3 ms")
            .arg(readMs)
            .arg(importMs)
            .arg(timer.elapsed()));
    return 0;
}

CommandRegistrar importCommand(
    {QStringLiteral("import"),
     QStringLiteral("import FILE.gdxm --work ID [--mode 1] [--sheet NAME|NUMBER] [--drop-unknown] "
                    "SHEET.xlsx|.xls|.csv"),
     QStringLiteral("appends spreadsheet rows to Table 3A of a single work and recomputes the project; rows "
                    "whose quota number the library lacks are listed, and left out with --drop-unknown"),
     runImport});

} // namespace

} // namespace quarno::cli
