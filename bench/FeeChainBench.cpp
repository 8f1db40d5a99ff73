// The whole budget chain of one single work: 2,000 quota items and 500 Table 4 lines,
// recomputed through FeeChain::recomputeAll (Tables 3, 4, 2, 5, 1) in one transaction.
#include "FeeChain.h"
#include "ProjectFixture.h"
#include "Table3Calc.h"
#include "Table3Records.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace quarno;

namespace {

void BM_FeeChainRecomputeAll(benchmark::State& state) {
    test::ProjectFixture f;
    if (!f.isValid()) {
        state.SkipWithError("no project fixture");
        return;
    }
    const qint64 g = f.gcid;
    FeeChain chain(f.libraryFile, f.management.get());
    {
        Transaction tx(*f.project);
        f.project->exec(
            "INSERT INTO B4_TZ(GCID,XM,XS,bzXS,KXXS,LY,XMLX,BZTZ,BeiZhu,FJ,PX) SELECT ?1,XM,XS,XS,KXXS,LY,"
            "XMLX,BZTZ,BeiZhu,FJ,PX FROM scTM ORDER BY PX, ID",
            {g});
        WorkContext ctx = f.context(g);
        chain.ImportFeeTemplate(ctx);
        chain.ImportOtherFeeTemplate(ctx);
        seedNewWorkTable3(*f.dm, *f.project, g, "1YD1");
        const QueryResult items = f.project->query("SELECT ID FROM deB ORDER BY ID");
        for (int i = 0; i < 2000; ++i) {
            const qint64 row =
                appendQuotaItem(*f.dm, *f.project, g, items.rows[i % items.size()][0].toLongLong(), "");
            f.project->exec("UPDATE B3J SET SL=?2 WHERE ID=?1", {row, 1 + i % 7});
        }
        for (int i = 0; i < 500; ++i) {
            const int xmlx = i % 5 == 0 ? 13 : 3;
            f.project->exec(
                "INSERT INTO B4(GCID,ZLID,FLID,MC,DW,SL,JG,LB,LY,XMLX,PX) VALUES(?1,'B'||?2,'B'||?2,"
                "'材料'||?2,'m',?3,?4,?5,?6,?7,?2)",
                {g, i, 1 + i % 13, 2.5 + i % 11, (1 + i % 6) * 10, i % 2 ? 10 : 20, xmlx});
        }
    }
    WorkContext ctx = f.context(g);
    RecomputeAllQuotaRows(ctx);
    for (auto _ : state)
        chain.recomputeAll(ctx);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["total"] = f.project->scalar("SELECT HJ FROM B1 WHERE GCID=?1 AND LX=7", {g}).toDouble();
}
BENCHMARK(BM_FeeChainRecomputeAll)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
