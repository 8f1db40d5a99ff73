// Ticking an adjustment rule on one item of a 2,000-item work: the rule state, the item's name,
// HSS, suffixes and labour totals, its machine and instrument lines and the Table 3A summary.
#include "ProjectFixture.h"
#include "QuotaAdjustments.h"
#include "Table3Calc.h"
#include "Table3Records.h"

#include <benchmark/benchmark.h>

using namespace quarno;

namespace {

void BM_ApplyAdjustment(benchmark::State& state) {
    test::ProjectFixture f(QStringLiteral("设备安装工程"));
    if (!f.isValid()) {
        state.SkipWithError("no project fixture");
        return;
    }
    const qint64 g = f.gcid;
    qint64 target = 0;
    {
        WriteBatch tx(*f.project);
        seedNewWorkTable3(*f.dm, *f.project, g, "2YD1");
        const QueryResult items = f.project->query("SELECT ID, BH FROM deB ORDER BY ID");
        for (int i = 0; i < 2000; ++i) {
            const auto& item = items.rows[size_t(i) % items.size()];
            const qint64 row = appendQuotaItem(*f.dm, *f.project, g, item[0].toLongLong(), "");
            f.project->exec("UPDATE B3J SET SL=?2 WHERE ID=?1", {row, 1 + i % 7});
            if (i >= 1000 && target == 0 && item[1].toString() == QLatin1String("2YD1-001"))
                target = row;
        }
    }
    WorkContext ctx = f.context(g);
    RecomputeAllQuotaRows(ctx);
    ComputeTable3Totals(ctx);
    QuotaAdjustments pane(ctx, *f.management);
    if (target == 0 || !pane.load(target)) {
        state.SkipWithError("no 2YD1-001 item");
        return;
    }
    const int rule = pane.indexOf(10); // 在运行机房内扩容施工: labour and instruments ×1.1
    // Each iteration ticks or unticks the rule: one application either way.
    for (auto _ : state)
        pane.toggle(rule, {});
    state.counters["items"] =
        f.project->scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX<666660", {g}).toDouble();
    state.counters["lines"] = f.project->scalar("SELECT count(*) FROM B3Y_B WHERE GCID=?1", {g}).toDouble();
}
BENCHMARK(BM_ApplyAdjustment)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
