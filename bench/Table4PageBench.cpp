// The Table 4 page's tab change on a list of 2,000 lines: one quantity typed, the list left (its
// results computed, blank lines removed), the next list opened and its lines read for the grid.
// The window's repaint is not included.
#include "FeeChain.h"
#include "ProjectFixture.h"
#include "Table4Lines.h"

#include <benchmark/benchmark.h>

using namespace quarno;

namespace {

void BM_Table4TabChange(benchmark::State& state) {
    test::ProjectFixture f;
    if (!f.isValid()) {
        state.SkipWithError("no project fixture");
        return;
    }
    const qint64 g = f.gcid;
    FeeChain chain(f.libraryFile, f.management.get());
    const int base = int(state.range(0));
    const int entry = table4::entryCode(base);
    {
        WriteBatch tx(*f.project);
        f.project->exec(
            "INSERT INTO B4_TZ(GCID,XM,XS,bzXS,KXXS,LY,XMLX,BZTZ,BeiZhu,FJ,PX) SELECT ?1,XM,XS,XS,KXXS,LY,"
            "XMLX,BZTZ,BeiZhu,FJ,PX FROM scTM ORDER BY PX, ID",
            {g});
        for (int i = 0; i < 2000; ++i)
            f.project->exec(
                "INSERT INTO B4(GCID,ZLID,FLID,MC,GG,DW,SL,JG,JE,LB,LY,XMLX,PX) VALUES(?1,printf('%05d',"
                "?2),printf('%05d',?2),'材料'||?2,'规格'||(?2%17),'m',?3,?4,round(?3*?4,2),?5,?6,?7,?2)",
                {g, i + 1, 1 + i % 13, 2.5 + i % 11, (1 + i % 6) * 10, i % 2 ? 10 : 20, entry});
    }
    WorkContext ctx = f.context(g);
    const qint64 id = f.project->scalar("SELECT max(ID) FROM B4 WHERE XMLX=?1", {entry}).toLongLong();
    int n = 0;
    for (auto _ : state) {
        table4::setCell(ctx, id, QStringLiteral("SL"), QString::number(1 + (++n % 9)), false, 2, 0);
        table4::leaveList(ctx, base, true, chain.table4Options());
        table4::openList(ctx, base + 10, true, true);
        benchmark::DoNotOptimize(table4::readLines(ctx, entry + 10).size());
    }
    state.counters["results"] =
        f.project
            ->scalar("SELECT count(*) FROM B4_DY WHERE GCID=?1 AND XMLX BETWEEN ?2 AND ?3",
                     {g, base + 1, base + 9})
            .toDouble();
}
// 0: the domestic materials list (categories, sources, transport fees); 10: installed equipment.
BENCHMARK(BM_Table4TabChange)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
