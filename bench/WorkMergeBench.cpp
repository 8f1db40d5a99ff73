// "工程合并" of a large work: 2,000 Table 3A items with 16,000 lines copied from another project
// file behind the items of the current work, with the Table 3A summary after.
// Argument 0: the merge itself on a source already opened (mergeWork). Argument 1: the whole
// command without the windows (decipher, check, merge: MergeSource::open + mergeWork).
#include "ProjectFixture.h"
#include "Table3Records.h"
#include "WorkMerge.h"

#include <benchmark/benchmark.h>

using namespace quarno;

namespace {

// A source work of 2,000 items with 8 lines each, stored as a project file.
QString storeLargeSource(test::ProjectFixture& f) {
    const qint64 source = f.addWork(QStringLiteral("源工程"), QStringLiteral("线路管道工程"));
    {
        WriteBatch tx(*f.project);
        for (int i = 1; i <= 2000; ++i) {
            f.project->exec("INSERT INTO B3J(GCID,ZLID,FLID,BH,XM,DW,SL,JG,PG,JGHJ,PGHJ,PX) "
                            "VALUES(?1,'',?2,?3,'子目'||?4,'100m',?5,0.55,1.09,0.55*?5,1.09*?5,?4)",
                            {source, QStringLiteral("0101"),
                             QStringLiteral("1YD1-%1").arg(i % 300 + 1, 3, 10, QChar('0')), i, 1 + i % 7});
            const qint64 row = f.project->lastInsertId();
            f.project->exec("UPDATE B3J SET ZLID=printf('%05d',ID) WHERE ID=?1", {row});
            for (int k = 1; k <= 8; ++k)
                f.project->exec(
                    "INSERT INTO B3Y_B(GCID,DEID,FLID,DH,MC,GG,DW,DWL,DWYL,JG,SL,JE,LB,LY,CJLX,DEPX,PX) "
                    "VALUES(?1,?2,'0101','CL'||?3,'材料'||?3,'规格','m',1,?3*0.1,2.5,?3,?3*2.5,10,20,?4,?5,?"
                    "3)",
                    {source, row, k, k <= 5 ? 13 : (k <= 7 ? 23 : 33), i});
        }
    }
    const QString file = f.env.root() + QStringLiteral("/源项目.gdxm");
    f.dm->EncDataFile(f.projectCopy, file, false);
    return file;
}

void BM_WorkMerge(benchmark::State& state) {
    test::ProjectFixture f;
    if (!f.isValid()) {
        state.SkipWithError("no project fixture");
        return;
    }
    const QString file = storeLargeSource(f);
    const qint64 g = f.gcid;
    const qint64 sourceWork = f.project->scalar("SELECT max(ID) FROM JBXX WHERE XM=0").toLongLong();
    MergeSource opened;
    QString error;
    if (!opened.open(*f.dm, file, &error)) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    WorkContext ctx = f.context(g);
    int lines = 0;
    for (auto _ : state) {
        MergeResult r;
        if (state.range(0) == 0) {
            r = mergeWork(ctx, opened, sourceWork);
        } else {
            MergeSource source;
            if (!source.open(*f.dm, file, &error)) {
                state.SkipWithError(error.toUtf8().constData());
                return;
            }
            r = mergeWork(ctx, source, sourceWork);
        }
        if (!r.merged) {
            state.SkipWithError(r.error.toUtf8().constData());
            return;
        }
        lines = r.lines;
        state.PauseTiming();
        f.project->exec("DELETE FROM B3Y_B WHERE GCID=?1", {g});
        f.project->exec("DELETE FROM B3J WHERE GCID=?1", {g});
        state.ResumeTiming();
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_WorkMerge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
