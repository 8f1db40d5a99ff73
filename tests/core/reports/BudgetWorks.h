#pragma once

// The two hand-checked budgets of the fee chain tests (line work: 总计 1779.38; equipment work:
// 总计 82779.05), built the same way into any work of a fixture, so the report datasets are
// checked against figures worked out by hand.

#include "../calc/FeeTestSupport.h"
#include "CalcDriver.h"
#include "FeeChain.h"
#include "Table3Calc.h"
#include "Table3Records.h"
#include "Table4Entry.h"

namespace quarno::test {

// 1YD1-001 (敷设管道光缆 12芯以下) for 2 units: 3B 拖车 6.88, 3C 检测仪 6.90, materials 1318.78,
// 建筑安装工程费 1605.93, Table 5 173.45, 总计 1779.38.
inline qint64 buildLineWork(ProjectFixture& f, FeeChain& chain, qint64 g, const QString& prefix = QString()) {
    setParameter(f, g, "b3XGRTZ", "0");
    setParameter(f, g, "b3JDDW", "1");
    copyFeeLines(f, g);
    WorkContext ctx = f.context(g, prefix);
    chain.ImportFeeTemplate(ctx);
    chain.ImportOtherFeeTemplate(ctx);
    seedNewWorkTable3(*f.dm, *f.project, g, "1YD1");
    const qint64 row = appendQuotaItem(*f.dm, *f.project, g, f.libraryItem("1YD1-001"), prefix);
    f.project->exec(QStringLiteral("UPDATE B3J SET %1SL=2 WHERE ID=?1").arg(prefix), {row});
    RecomputeQuotaRow(ctx, row, QuotaRowEdit::Quantity);
    WorkContext whole = f.context(g, prefix);
    chain.recomputeAll(whole);
    return g;
}

// Non-installed and imported equipment on (美元 at 683.46), small building works counted:
// installed 37747.40, non-installed 1224.24, imported 30600.71, small works 4000, 总计 82779.05.
inline qint64 buildEquipmentWork(ProjectFixture& f, FeeChain& chain, qint64 g) {
    setParameter(f, g, "b3XGRTZ", "0");
    setParameter(f, g, "b3JDDW", "1");
    setParameter(f, g, "b4BAZSB", "-1");
    setParameter(f, g, "b4YJQC", "-1");
    setParameter(f, g, "b4WBBZ", QStringLiteral("美元"));
    setParameter(f, g, "b4WBHL", "683.46");
    setParameter(f, g, "b5XXJZF", "-1");
    copyFeeLines(f, g);
    WorkContext ctx = f.context(g);
    chain.ImportFeeTemplate(ctx);
    chain.ImportOtherFeeTemplate(ctx);
    seedNewWorkTable3(*f.dm, *f.project, g, "2YD1");
    const qint64 first =
        f.project->scalar("SELECT ID FROM B3J WHERE GCID=?1 AND ZLID LIKE 'LS%' ORDER BY PX LIMIT 1", {g}, 0)
            .toLongLong();
    if (!CopyLibraryQuotaItem(*f.dm, *f.project, first, f.libraryItem("2YD1-001"), QString()))
        return 0;
    f.project->exec("UPDATE B3J SET SL=3 WHERE ID=?1", {first});
    RecomputeQuotaRow(ctx, first, QuotaRowEdit::Quantity);
    const qint64 second = appendQuotaItem(*f.dm, *f.project, g, f.libraryItem("2YD5-001"), QString());
    f.project->exec("UPDATE B3J SET SL=1 WHERE ID=?1", {second});
    RecomputeQuotaRow(ctx, second, QuotaRowEdit::Quantity);
    const Table4Line lines[] = {
        {10, QStringLiteral("光发射机"), QStringLiteral("1550nm"), QStringLiteral("台"), 2, 18500, 0, 0, 0},
        {20, QStringLiteral("光功率计"), QStringLiteral("手持式"), QStringLiteral("台"), 1, 1200, 0, 0, 0},
        {40, QStringLiteral("光放大器"), QStringLiteral("EDFA"), QStringLiteral("台"), 1, 0, 3200, 0, 0},
        {60, QStringLiteral("机房地面改造"), QString(), QStringLiteral("m2"), 40, 85, 0, 0, 10},
        {60, QStringLiteral("空调基座"), QString(), QStringLiteral("座"), 1, 600, 0, 0, 0},
    };
    for (const Table4Line& line : lines)
        if (appendTable4Line(*f.project, g, line) == 0)
            return 0;
    // Leaving the pages in turn, as the editor does; the Table 5 page builds 表五乙 and 表五丙.
    CalcDriver driver(*f.dm, *f.project, g, &chain);
    driver.marks().table3 = driver.marks().table3A = kMarkChanged;
    driver.OnLeavePage(EditorPage::Table3, EditorPage::Table4Domestic);
    driver.marks().table4Domestic = kMarkChanged;
    driver.OnLeavePage(EditorPage::Table4Domestic, EditorPage::Table4Imported);
    driver.marks().table4Imported = kMarkChanged;
    driver.OnLeavePage(EditorPage::Table4Imported, EditorPage::Table5);
    chain.ComputeSmallWorks(driver.context());
    chain.ComputeTable5B(driver.context());
    driver.marks().table5 = kMarkChanged;
    driver.OnLeavePage(EditorPage::Table5, EditorPage::Table1);
    return g;
}

} // namespace quarno::test
