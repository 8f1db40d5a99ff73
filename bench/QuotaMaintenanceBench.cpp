// The quota library window on a library of 10,000 items with 80,000 resource lines: opening its
// data (decipher, chapter tree, the whole item list, the first item's lines and notes), a word
// search, and closing with the write-back beside packing the same database.

#include "Database.h"
#include "LibraryWorkingCopy.h"
#include "QuotaLibrary.h"
#include "QuotaLibraryMaintenance.h"
#include "ScopedFile.h"
#include "ScriptedPrompt.h"
#include "TDM.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace quarno;

namespace {

// A program folder holding "定额库/大库.bde": the shipped sample library with its items repeated
// until there are 10,000, each with 8 lines (5 materials, 2 machines, 1 instrument).
struct LargeQuotaLibrary {
    QTemporaryDir program;
    QTemporaryDir work;
    ScriptedPrompt prompt;
    std::unique_ptr<TDM> dm;
    QString stored;
    bool ok = false;

    LargeQuotaLibrary() {
        const AppPaths shipped = AppPaths::at(QStringLiteral(QUARNO_BENCH_DIST_DIR), work.path());
        const AppPaths paths = AppPaths::at(program.path(), work.path());
        dm = std::make_unique<TDM>(paths, Secrets::defaults(), &prompt);
        QDir(program.path()).mkpath(QStringLiteral("定额库"));
        stored = paths.programFolder + QStringLiteral("定额库/大库.bde");
        ScopedFile source(
            dm->DecDataFile(shipped.programFolder + QStringLiteral("定额库/广电定额2008版.bde")));
        if (source.isEmpty())
            return;
        {
            auto db = Database::open(source.path());
            if (!db)
                return;
            WriteBatch tx(*db);
            // The script snapshots deB into src and empties deB and deCJB. It inserts each source
            // item up to 60 times with suffixes -1..-60, in source PX order, cut at 10,000 rows.
            // It then renumbers PX from 1 by ID. Finally it gives each item 8 lines: k = 1..5 get
            // CJLX 13 with PX 1..5, k = 6..7 get 23 with PX 1..2, and k = 8 gets 33 with PX 1,
            // with JG = 2.5·k. That makes 80,000 lines.
            const bool built = db->execScript(QStringLiteral(
                "CREATE TEMP TABLE src AS SELECT * FROM deB;"
                "DELETE FROM deB; DELETE FROM deCJB;"
                "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r WHERE n<60) "
                "INSERT INTO deB(BH,ZLID,FLID,XM,DW,JG,PG,ZJF,PX,BJ) "
                "SELECT s.BH||'-'||r.n, s.ZLID, s.FLID, s.XM||' '||r.n, s.DW, s.JG, s.PG, s.ZJF||' '||r.n, "
                "0, 0 "
                "FROM r, src s ORDER BY s.PX, r.n LIMIT 10000;"
                "UPDATE deB AS d SET PX=o.p FROM (SELECT ID, row_number() OVER (ORDER BY ID) AS p FROM deB) "
                "AS o "
                "WHERE d.ID=o.ID;"
                "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM k WHERE n<8) "
                "INSERT INTO deCJB(BH,DH,MC,GG,DW,DWL,DWYL,CKYL,JG,LB,PX,CJLX,SGFF,MR) "
                "SELECT d.BH, 'CL'||printf('%04d',k.n), '材料'||k.n, '', 'm', 1.5, 1.5, 1.5, 2.5*k.n, 10, "
                "iif(k.n<=5,k.n,iif(k.n<=7,k.n-5,1)), iif(k.n<=5,13,iif(k.n<=7,23,33)), '', 1 FROM deB d, k "
                "ORDER BY d.PX, k.n;"
                "DROP TABLE src;"));
            // The commit is checked explicitly. If it or the script fails, ok stays false and no
            // library file is written.
            if (!built || !tx.commit())
                return;
        }
        ok = dm->EncDataFile(source.path(), stored, false);
    }
};

LargeQuotaLibrary& library() {
    static LargeQuotaLibrary l;
    return l;
}

// What the window reads when it opens.
size_t openWindowData(LibraryWorkingCopy& copy, const QString& stored) {
    // The function returns 0 if the open fails or the item list is empty. Otherwise it returns the
    // total number of rows the window would read.
    if (!copy.open(stored))
        return 0;
    Database& db = *copy.database();
    const QueryResult tree = db.query(QStringLiteral("SELECT FLID,ZLID,XM FROM deBM ORDER BY PX,ID"));
    const QueryResult items = allItemsByPosition(db);
    if (items.isEmpty())
        return 0;
    // Lines and notes are read for the first item in position order, as the window shows that item
    // on opening.
    const QString first = items.value(0, QStringLiteral("BH")).toString();
    const QueryResult lines = quotaLines(db, first);
    const QueryResult notes = itemNotes(db, first);
    return tree.size() + items.size() + lines.size() + notes.size();
}

void BM_QuotaWindowOpen(benchmark::State& state) {
    LargeQuotaLibrary& l = library();
    if (!l.ok) {
        state.SkipWithError("cannot build the library");
        return;
    }
    size_t rows = 0;
    for (auto _ : state) {
        // The working copy is created and opened inside the timed part. Only discard runs with
        // timing paused.
        LibraryWorkingCopy copy(*l.dm);
        rows = openWindowData(copy, l.stored);
        benchmark::DoNotOptimize(rows);
        state.PauseTiming();
        copy.discard();
        state.ResumeTiming();
    }
    state.counters["rows read"] = static_cast<double>(rows);
}

void BM_QuotaWordSearch(benchmark::State& state, const QString& text) {
    LargeQuotaLibrary& l = library();
    // One copy is opened once and shared by every iteration, so only the search is timed.
    LibraryWorkingCopy copy(*l.dm);
    if (!l.ok || !copy.open(l.stored)) {
        state.SkipWithError("cannot open the library");
        return;
    }
    size_t found = 0;
    for (auto _ : state) {
        found = searchQuotaItems(*copy.database(), text).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows found"] = static_cast<double>(found);
    // The copy is discarded after the loop, so no write-back runs.
    copy.discard();
}

// Closing: the working copy packed back over the library file.
void BM_QuotaWindowCloseWriteBack(benchmark::State& state) {
    LargeQuotaLibrary& l = library();
    if (!l.ok) {
        state.SkipWithError("cannot build the library");
        return;
    }
    for (auto _ : state) {
        // Opening runs with timing paused, so each measured pass is just close and its write-back.
        state.PauseTiming();
        LibraryWorkingCopy copy(*l.dm);
        if (!copy.open(l.stored)) {
            state.SkipWithError("cannot open the library");
            return;
        }
        state.ResumeTiming();
        if (!copy.close()) {
            state.SkipWithError("write-back failed");
            return;
        }
    }
}

// The reference: packing the same deciphered database into a new archive.
void BM_QuotaLibraryPack(benchmark::State& state) {
    LargeQuotaLibrary& l = library();
    // The deciphered copy is made once, and it is the input packed in each iteration.
    ScopedFile copy(l.ok ? l.dm->DecDataFile(l.stored) : QString());
    if (copy.isEmpty()) {
        state.SkipWithError("cannot decipher the library");
        return;
    }
    const QString target = l.program.filePath(QStringLiteral("定额库/packed.bde"));
    for (auto _ : state) {
        if (!l.dm->EncDataFile(copy.path(), target, false)) {
            state.SkipWithError("pack failed");
            return;
        }
    }
    // The reference archive is deleted after the run, so 定额库 is left holding only 大库.bde.
    QFile::remove(target);
}

} // namespace

// Window open, search, write-back and the plain pack all run on the one library built by
// library().
BENCHMARK(BM_QuotaWindowOpen)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuotaWordSearch, two_words, QStringLiteral("光缆 12"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuotaWordSearch, letter_code, QStringLiteral("FSGD"))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotaWindowCloseWriteBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotaLibraryPack)->Unit(benchmark::kMillisecond);
