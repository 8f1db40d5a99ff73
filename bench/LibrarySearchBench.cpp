// The word search of an equipment and material library of 10,000 rows, as the Table 4 library
// pane runs it (MaterialLibraryCopy::items): two words, a letter code, and the whole list.

#include "Database.h"
#include "MaterialLibrary.h"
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

// A program folder holding only "设备材料库/大库.txsc": the shipped general library repeated
// until it has `rows` rows, with numbered names and codes.
struct LargeLibrary {
    // There are two temporary folders. program holds only the built library, so the pane sees no
    // shipped libraries.
    QTemporaryDir program;
    QTemporaryDir work;
    ScriptedPrompt prompt;
    std::unique_ptr<TDM> dm;
    MaterialLibraryCopy copy;
    bool ok = false;

    explicit LargeLibrary(int rows) {
        // The shipped paths are used only to read the general library. dm works on the temporary
        // program folder.
        const AppPaths shipped = AppPaths::at(QStringLiteral(QUARNO_BENCH_DIST_DIR), work.path());
        const AppPaths paths = AppPaths::at(program.path(), work.path());
        dm = std::make_unique<TDM>(paths, Secrets::defaults(), &prompt);
        QDir(program.path()).mkpath(kMaterialLibraryFolder);
        const QString stored = paths.programFolder + kMaterialLibraryFolder + QStringLiteral("大库.txsc");
        ScopedFile source(dm->DecDataFile(shipped.programFolder + kMaterialLibraryFolder +
                                          QStringLiteral("通用设备材料库.txsc")));
        // Each early return leaves ok false, and BM_LibrarySearch then skips.
        if (source.isEmpty())
            return;
        {
            auto db = Database::open(source.path());
            if (!db)
                return;
            WriteBatch tx(*db);
            // Each round copies up to rows − have existing rows in ID order, shifting PX by have
            // and suffixing DH and MC with the round number. For example, from 3,000 rows, round 1
            // adds 3,000 to reach 6,000, round 2 adds 4,000 to reach 10,000, and round 3 stops.
            for (int round = 1;; ++round) {
                const int have = db->scalar(QStringLiteral("SELECT count(*) FROM SCB")).toInt();
                if (have >= rows)
                    break;
                db->exec(
                    QStringLiteral("INSERT INTO SCB(PX,DH,MC,GG,DW,JG,LB,LY,FL,ZJF,BeiZhu) "
                                   "SELECT PX+?1,DH||'-'||?2,MC||?2,GG,DW,JG,LB,LY,FL,ZJF,BeiZhu FROM SCB "
                                   "ORDER BY ID LIMIT ?3"),
                    {have, round, rows - have});
            }
        }
        // The enlarged database is packed into 大库.txsc, and the copy is then opened by that name.
        if (!dm->EncDataFile(source.path(), stored, false))
            return;
        ok = copy.open(*dm, QStringLiteral("大库"));
    }
};

LargeLibrary& library() {
    static LargeLibrary l(10000);
    return l;
}

void BM_LibrarySearch(benchmark::State& state, const QString& text) {
    LargeLibrary& l = library();
    if (!l.ok) {
        state.SkipWithError("cannot build the library");
        return;
    }
    qsizetype found = 0;
    for (auto _ : state) {
        // The counter reports the match count of the last iteration.
        found = l.copy.items(text).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows found"] = static_cast<double>(found);
}

} // namespace

BENCHMARK_CAPTURE(BM_LibrarySearch, two_words, QStringLiteral("光 缆"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibrarySearch, letter_code, QStringLiteral("GL"))->Unit(benchmark::kMillisecond);
// An empty QString lists the whole library.
BENCHMARK_CAPTURE(BM_LibrarySearch, whole_library, QString())->Unit(benchmark::kMillisecond);
