// "读入Excel数据" of a large bill of quantities: 2,000 Table 3A rows, every number looked up in
// the quota library (most found, with their default lines), staged, detected, pruned and
// inserted, followed by the Table 3A summary. The sheet is given in memory, so the reader's own
// time is not part of it.
#include "ProjectFixture.h"
#include "SheetReader.h"
#include "SpreadsheetImport.h"

#include <benchmark/benchmark.h>

using namespace quarno;

namespace {

sheets::Sheet largeBill(Database& library, int rows) {
    sheets::Sheet s;
    s.name = QStringLiteral("工程量清单");
    s.columnCount = 7;
    s.rows << QStringList{"序号", "定额编号", "项目名称", "单位", "数量", "技工", "备注"};
    s.rows << QStringList{"Ⅰ", "Ⅱ", "Ⅲ", "Ⅳ", "Ⅴ", "Ⅵ", "Ⅶ"};
    const QueryResult numbers = library.query(QStringLiteral("SELECT BH, XM, DW FROM deB ORDER BY PX"));
    for (int i = 0; i < rows; ++i) {
        // One row in 20 carries a number of its own, which the library does not know.
        const bool known = i % 20 != 0 && !numbers.rows.empty();
        const auto& n = numbers.rows[size_t(i) % qMax<size_t>(1, numbers.rows.size())];
        s.rows << QStringList{QString::number(i + 1),
                              known ? n[0].toString() : QStringLiteral("自编-%1").arg(i),
                              known ? n[1].toString() : QStringLiteral("自编子目%1").arg(i),
                              known ? n[2].toString() : QStringLiteral("项"),
                              i % 9 == 0 ? QStringLiteral("1,%1").arg(100 + i % 900)
                                         : QString::number(1 + i % 37),
                              QString(),
                              QString()};
    }
    return s;
}

void BM_ImportTable3A(benchmark::State& state) {
    test::ProjectFixture f;
    if (!f.isValid()) {
        state.SkipWithError("no project fixture");
        return;
    }
    const sheets::Sheet sheet = largeBill(*f.project, int(state.range(0)));
    const qint64 g = f.gcid;
    int imported = 0, lines = 0;
    for (auto _ : state) {
        WorkContext ctx = f.context(g);
        SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
        if (!import.stage(sheet)) {
            state.SkipWithError("staging failed");
            return;
        }
        import.detectColumns();
        const ImportOutcome o = import.importTable3A(ctx);
        if (!o.done) {
            state.SkipWithError("import failed");
            return;
        }
        imported = o.imported;
        state.PauseTiming();
        lines = f.project->scalar("SELECT count(*) FROM B3Y_B WHERE GCID=?1", {g}).toInt();
        import.dropStaging();
        f.project->exec("DELETE FROM B3Y_B WHERE GCID=?1", {g});
        f.project->exec("DELETE FROM B3J WHERE GCID=?1", {g});
        state.ResumeTiming();
    }
    state.counters["rows"] = imported;
    state.counters["lines"] = lines;
}

} // namespace

BENCHMARK(BM_ImportTable3A)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);
