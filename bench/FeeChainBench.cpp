// The whole budget chain of one single work: 2,000 quota items and 500 Table 4 lines,
// recomputed through FeeChain::recomputeAll (Tables 3, 4, 2, 5, 1) in one transaction; and what
// the editor's calculation driver runs when the user leaves the Table 2 page after a formula
// edit, or the Table 3 page after an item edit.
#include "CalcDriver.h"
#include "FeeChain.h"
#include "FeePages.h"
#include "ProjectFixture.h"
#include "Table3Calc.h"
#include "Table3Records.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace quarno;

namespace {

// The work: fee templates, 2,000 quota items with their lines and 500 Table 4 lines. Returns the
// last item's row.
qint64 seedLargeWork(test::ProjectFixture& f, FeeChain& chain) {
    const qint64 g = f.gcid;
    qint64 last = 0;
    {
        WriteBatch tx(*f.project);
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
            last = row;
        }
        for (int i = 0; i < 500; ++i) {
            const int xmlx = i % 5 == 0 ? 13 : 3;
            f.project->exec(
                "INSERT INTO B4(GCID,ZLID,FLID,MC,DW,SL,JG,LB,LY,XMLX,PX) VALUES(?1,'B'||?2,'B'||?2,"
                "'材料'||?2,'m',?3,?4,?5,?6,?7,?2)",
                {g, i, 1 + i % 13, 2.5 + i % 11, (1 + i % 6) * 10, i % 2 ? 10 : 20, xmlx});
        }
    }
    return last;
}

void BM_FeeChainRecomputeAll(benchmark::State& state) {
    test::ProjectFixture f;
    if (!f.isValid()) {
        state.SkipWithError("no project fixture");
        return;
    }
    const qint64 g = f.gcid;
    FeeChain chain(f.libraryFile, f.management.get());
    seedLargeWork(f, chain);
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

// The editor's page changes on the same work, through the calculation driver with the fee chain
// as its hooks (the window's repaint is not included). Argument 0: leaving Table 2 after one
// formula edit (the edit recomputes Table 2; leaving runs the banded fees, Table 5 and Table 1).
// Argument 1: leaving Table 3 after one item's quantity edit (Table 3 totals, 3B, 3C, main
// materials, Table 4 materials, serial numbers, variables, dispatch fee, tax, Tables 2, 5, 1).
void BM_FeeChainLeavePage(benchmark::State& state) {
    test::ProjectFixture f;
    if (!f.isValid()) {
        state.SkipWithError("no project fixture");
        return;
    }
    const qint64 g = f.gcid;
    FeeChain chain(f.libraryFile, f.management.get());
    const qint64 item = seedLargeWork(f, chain);
    CalcDriver driver(*f.dm, *f.project, g, &chain);
    WorkContext& ctx = driver.context();
    RecomputeAllQuotaRows(ctx);
    chain.recomputeAll(ctx);
    const bool table2 = state.range(0) == 0;
    const qint64 feeRow =
        f.project->scalar("SELECT ID FROM B2 WHERE GCID=?1 AND XM LIKE '工程干扰费%'", {g}, 0).toLongLong();
    if ((table2 && feeRow == 0) || (!table2 && item == 0)) {
        state.SkipWithError("no row to edit");
        return;
    }
    int turn = 0;
    for (auto _ : state) {
        ++turn;
        if (table2) {
            setTable2Formula(ctx, feeRow,
                             turn % 2 ? QStringLiteral("人工费×5%") : QStringLiteral("人工费×6%"));
            driver.marks().table2 = kMarkChanged;
            driver.OnLeavePage(EditorPage::Table2, EditorPage::Table5);
        } else {
            f.project->exec(QStringLiteral("UPDATE B3J SET %1SL=?2 WHERE ID=?1").arg(ctx.p()),
                            {item, 2 + turn % 2});
            RecomputeQuotaRow(ctx, item, QuotaRowEdit::Quantity);
            driver.marks().table3 = driver.marks().table3A = kMarkChanged;
            driver.OnLeavePage(EditorPage::Table3, EditorPage::Table2);
        }
    }
    state.counters["total"] = f.project->scalar("SELECT HJ FROM B1 WHERE GCID=?1 AND LX=7", {g}).toDouble();
}
BENCHMARK(BM_FeeChainLeavePage)
    ->ArgName("table3")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace
