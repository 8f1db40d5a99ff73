#include "FeeChain.h"
#include "CalcDriver.h"
#include "FeeTestSupport.h"
#include "Table3Calc.h"
#include "Table3Records.h"
#include "Table4Entry.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using namespace quarno::test;

class FeeChainTest : public QObject {
    Q_OBJECT

    // A line work as a user builds it: the fee templates of a new work, one quota item
    // 1YD1-001 (敷设管道光缆 12芯以下, per 100 m: 技工 0.55, 普工 1.09 days) for 2 units.
    static qint64 buildLineWork(ProjectFixture& f, FeeChain& chain, const QString& prefix = QString()) {
        const qint64 g = f.gcid;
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
        return g;
    }

    // An equipment work as a user builds it: non-installed and imported equipment on (US dollars
    // at 683.46 per 100), small building works counted in Table 5; two quota items and lines on
    // the domestic, imported and small-works lists.
    static qint64 buildEquipmentWork(ProjectFixture& f, FeeChain& chain) {
        const qint64 g = f.gcid;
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
        // The blank line of the new work takes the first item, as in the grid.
        const qint64 first =
            f.project
                ->scalar("SELECT ID FROM B3J WHERE GCID=?1 AND ZLID LIKE 'LS%' ORDER BY PX LIMIT 1", {g}, 0)
                .toLongLong();
        if (!CopyLibraryQuotaItem(*f.dm, *f.project, first, f.libraryItem("2YD1-001"), QString()))
            return 0;
        f.project->exec("UPDATE B3J SET SL=3 WHERE ID=?1", {first});
        RecomputeQuotaRow(ctx, first, QuotaRowEdit::Quantity);
        const qint64 second = appendQuotaItem(*f.dm, *f.project, g, f.libraryItem("2YD5-001"), QString());
        f.project->exec("UPDATE B3J SET SL=1 WHERE ID=?1", {second});
        RecomputeQuotaRow(ctx, second, QuotaRowEdit::Quantity);
        const Table4Line lines[] = {
            {10, QStringLiteral("光发射机"), QStringLiteral("1550nm"), QStringLiteral("台"), 2, 18500, 0, 0,
             0},
            {20, QStringLiteral("光功率计"), QStringLiteral("手持式"), QStringLiteral("台"), 1, 1200, 0, 0,
             0},
            {40, QStringLiteral("光放大器"), QStringLiteral("EDFA"), QStringLiteral("台"), 1, 0, 3200, 0, 0},
            {60, QStringLiteral("机房地面改造"), QString(), QStringLiteral("m2"), 40, 85, 0, 0, 10},
            {60, QStringLiteral("空调基座"), QString(), QStringLiteral("座"), 1, 600, 0, 0, 0},
        };
        for (const Table4Line& line : lines)
            if (appendTable4Line(*f.project, g, line) == 0)
                return 0;
        return g;
    }

private Q_SLOTS:
    // Hand-checked budget of the line work, compiled variant.
    //  Table 3: 技工 0.55 × 2 = 1.10, 普工 1.09 × 2 = 2.18 days; 3B 拖车 0.04 × 2 × 86 = 6.88;
    //           3C 检测仪 0.05 × 2 × 69 = 6.90.
    //  Table 4 (item materials, sources unset → 乙供): 光缆 102 × 2 = 204 m × 3.5 = 714.00;
    //           塑料: 托板垫 97 × 0.9 = 87.30 + 标志牌 3 × 1.5 = 4.50 → 91.80;
    //           其他: 托板 97 × 4.8 = 465.60 + 铁线 0.6 × 6.8 = 4.08 → 469.68.
    //           fees 运杂/保险/采保: 光缆 7.14 + 0.71 + 7.85 → 729.70; 塑料 3.95 + 0.09 + 1.01 → 96.85;
    //           其他 16.91 + 0.47 + 5.17 → 492.23; 总计 1318.78 (all 乙供, so 表四材料—总计 too).
    //  Table 2: 人工费 1.1 × 48 + 2.18 × 19 = 94.22; 材料费 1318.78 × 1.03 = 1358.34;
    //           直接工程费 94.22 + 1358.34 + 6.88 + 6.90 = 1466.34; 措施费 94.22 × 25.5 % → 24.01
    //           (1.41 + 0.94 + 4.71 + 5.65 + 4.71 + 1.88 + 1.88 + 2.83); 直接费 1490.35;
    //           规费 25.26 + 3.95 + 0.94 = 30.15, 企业管理费 28.27 → 间接费 58.42; 利润 28.27;
    //           税金 (1490.35 + 58.42 + 28.27 − 光电缆费 729.70) × 3.41 % = 28.89;
    //           建筑安装工程费 1490.35 + 58.42 + 28.27 + 28.89 = 1605.93 = 工程总概算.
    //  Table 5: 管理费 1605.93 × 1.5 % = 24.09; 设计费 × 90000/2000000 = 72.27;
    //           监理 × 165000/5000000 = 53.00; 安全生产费 24.09 → 总计 173.45.
    //  Table 1: 1605.93 + 173.45 = 1779.38.
    void lineWorkBudget() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildLineWork(f, chain);
        WorkContext ctx = f.context(g);
        chain.recomputeAll(ctx);
        QCOMPARE(variable(f, g, 3, "总工日"), 3.28);
        QCOMPARE(resultAmount(f, g, 8, "%光缆类合计%"), 729.7);
        QCOMPARE(resultAmount(f, g, 8, "%塑料类合计%"), 96.85);
        QCOMPARE(resultAmount(f, g, 8, "%其他类合计%"), 492.23);
        QCOMPARE(resultAmount(f, g, 9, "总计%"), 1318.78);
        QCOMPARE(variable(f, g, 4, "表四材料—总计"), 1318.78);
        QCOMPARE(variable(f, g, 4, "光电缆费"), 729.7);
        const struct {
            const char* name;
            double amount;
        } table2[] = {{"人工费", 94.22},          {"材料费", 1358.34}, {"直接工程费", 1466.34},
                      {"措施费", 24.01},          {"直接费", 1490.35}, {"规费", 30.15},
                      {"间接费", 58.42},          {"利润", 28.27},     {"税金", 28.89},
                      {"建筑安装工程费", 1605.93}};
        for (const auto& e : table2)
            QCOMPARE(b2Amount(f, g, QString::fromUtf8(e.name)), e.amount);
        QCOMPARE(b2Formula(f, g, "税金"), QStringLiteral("(直接费+间接费+利润-光电缆费)×3.41%"));
        QCOMPARE(b5Amount(f, g, "建设单位管理费"), 24.09);
        QCOMPARE(b5Amount(f, g, "设计费"), 72.27);
        QCOMPARE(b5Amount(f, g, "建设工程监理费"), 53.0);
        QCOMPARE(b5Amount(f, g, "总计"), 173.45);
        QCOMPARE(b1Column(f, g, 1001, "GCFY"), 1605.93);
        QCOMPARE(b1Column(f, g, 1002, "QTFY"), 173.45);
        QCOMPARE(b1Column(f, g, 7001, "HJ"), 1779.38);
        QCOMPARE(f.project->scalar("SELECT GCZJ FROM JBXX WHERE ID=?1", {g}).toDouble(), 1779.38);
        QCOMPARE(b1Column(f, 0, 1701, "HJ"), 1779.38);
    }

    // Hand-checked budget of the equipment work (设备安装工程 template, purchase rate 0.82 %).
    //  Table 3: 2YD1-001 安装室内综合架 × 3 (技工 2.0, 普工 0.5 per 架; 膨胀螺栓 4 套 × 1.80,
    //           加固角钢夹板组 1 组 × 35.00, 数字万用表 0.05 台班 × 20), 2YD5-001 前端系统调测 × 1
    //           (技工 8.0; 数字电视测试仪 2 × 210, 频谱分析仪 2 × 138, 电视信号发生器 1 × 118):
    //           技工 6 + 8 = 14, 普工 1.5 days; 3C 0.15 × 20 + 420 + 276 + 118 = 817.00; no 3B.
    //  Table 4 materials (乙供, 其他): 膨胀螺栓 12 × 1.8 = 21.60 + 夹板组 3 × 35 = 105.00 → 126.60;
    //           运杂费 3.6 % 4.56, 运输保险费 0.1 % 0.13, 采购及保管费 1.1 % 1.39 → 132.68.
    //  Installed: 光发射机 2 × 18500 = 37000 + 0.8 % 296.00 + 0.4 % 148.00 + 0.82 % 303.40 = 37747.40.
    //  Not installed: 光功率计 1200 + 9.60 + 4.80 + 9.84 = 1224.24.
    //  Imported installed: 光放大器 FOB 3200 USD; 国外运输费 5 % 160.00; 国外运输保险费
    //           (3200 + 160) × 0.266 % = 8.94; CIF 3368.94 USD × 683.46 / 100 = 23025.36 RMB;
    //           关税 10 % 2302.54; 增值税 (23025.36 + 2302.54) × 17 % = 4305.74; 外贸手续费 1.5 %
    //           345.38; 银行财务费 0.5 % 115.13; 国内运杂费 1 % 230.25; 国内运输保险费 0.1 % 23.03;
    //           国内采购及保管费 1.1 % 253.28 → 国内相关费用小计 7575.35; 总计 30600.71.
    //  Small building works: 土建 机房地面改造 40 × 85 = 3400, 其他 空调基座 600 → 总计 4000.
    //  Table 2: 人工费 14 × 48 + 1.5 × 19 = 700.50; 材料费 132.68 + 3 % 3.98 = 136.66;
    //           直接工程费 700.50 + 136.66 + 817.00 = 1654.16; 措施费 8.41 + 7.01 + 9.11 + 42.03 +
    //           14.71 + 12.61 + 14.01 = 107.89 (1.2, 1, 1.3, 6, 2.1, 1.8, 2 % of 人工费); 直接费 1762.05;
    //           规费 187.80 + 29.35 + 7.01 = 224.16, 企业管理费 27.4 % 191.94 → 间接费 416.10;
    //           利润 30 % 210.15; 税金 (1762.05 + 416.10 + 210.15) × 3.41 % = 81.44 (no cables);
    //           建筑安装工程费 2469.74.
    //  工程总概算 = 2469.74 + 37747.40 + 1224.24 + 30600.71 = 72042.09 (7.2 万元: first bands).
    //  Table 5: 管理费 1.5 % 1080.63; 设计费 × 90000/2000000 = 3241.89; 监理 × 165000/5000000 =
    //           2377.39; 安全生产费 2469.74 × 1.5 % = 37.05 → 总计 6736.96.
    //  Table 1: 工程费 AZSB 37747.40 + 30600.71 = 68348.11, BAZSB 1224.24, GCFY 2469.74 → 72042.09,
    //           WBHJ 3368.94 USD; 工程建设其他费 JZGCF 4000 + QTFY 6736.96 = 10736.96;
    //           总计 82779.05.
    void equipmentWorkBudget() {
        ProjectFixture f(QStringLiteral("设备安装工程"));
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildEquipmentWork(f, chain);
        QVERIFY(g > 0);
        auto check = [&] {
            QCOMPARE(variable(f, g, 3, "技工总工日"), 14.0);
            QCOMPARE(variable(f, g, 3, "普工总工日"), 1.5);
            QCOMPARE(variable(f, g, 3, "表三丙—总计"), 817.0);
            QCOMPARE(resultAmount(f, g, 8, "%其他类合计%"), 132.68);
            QCOMPARE(variable(f, g, 4, "表四材料—总计"), 132.68);
            QCOMPARE(resultAmount(f, g, 19, "总计%"), 37747.4);
            QCOMPARE(resultAmount(f, g, 29, "总计%"), 1224.24);
            QCOMPARE(resultAmount(f, g, 47, "%CIF"), 23025.36);
            QCOMPARE(resultAmount(f, g, 47, "%CIF", 0, "WBJE"), 3368.94);
            QCOMPARE(resultAmount(f, g, 47, "%国外运输保险费", 0, "WBJE"), 8.94);
            QCOMPARE(resultAmount(f, g, 47, "%增值税"), 4305.74);
            QCOMPARE(resultAmount(f, g, 48, "%国内相关费用小计"), 7575.35);
            QCOMPARE(resultAmount(f, g, 49, "总计"), 30600.71);
            QCOMPARE(variable(f, g, 4, "安装设备费"), 37747.4);
            QCOMPARE(variable(f, g, 4, "不安装设备费"), 1224.24);
            QCOMPARE(variable(f, g, 4, "引进安装设备费"), 30600.71);
            QCOMPARE(resultAmount(f, g, 66, "小计"), 3400.0); // 土建 comes first
            QCOMPARE(resultAmount(f, g, 69, "总计"), 4000.0);
            QCOMPARE(variable(f, g, 5, "小型建筑工程费"), 4000.0);
            const struct {
                const char* name;
                double amount;
            } table2[] = {{"人工费", 700.5},       {"材料费", 136.66},         {"仪表使用费", 817.0},
                          {"直接工程费", 1654.16}, {"措施费", 107.89},         {"直接费", 1762.05},
                          {"规费", 224.16},        {"间接费", 416.1},          {"利润", 210.15},
                          {"税金", 81.44},         {"建筑安装工程费", 2469.74}};
            for (const auto& e : table2)
                QCOMPARE(b2Amount(f, g, QString::fromUtf8(e.name)), e.amount);
            QCOMPARE(variable(f, g, 2, "工程总概算"), 72042.09);
            QCOMPARE(b5Amount(f, g, "建设单位管理费"), 1080.63);
            QCOMPARE(b5Amount(f, g, "设计费"), 3241.89);
            QCOMPARE(b5Amount(f, g, "建设工程监理费"), 2377.39);
            QCOMPARE(b5Amount(f, g, "安全生产费"), 37.05);
            QCOMPARE(b5Amount(f, g, "总计"), 6736.96);
            QCOMPARE(b1Column(f, g, 1001, "AZSB"), 68348.11);
            QCOMPARE(b1Column(f, g, 1001, "BAZSB"), 1224.24);
            QCOMPARE(b1Column(f, g, 1001, "GCFY"), 2469.74);
            QCOMPARE(b1Column(f, g, 1001, "HJ"), 72042.09);
            QCOMPARE(b1Column(f, g, 1001, "WBHJ"), 3368.94);
            QCOMPARE(b1Column(f, g, 1002, "JZGCF"), 4000.0);
            QCOMPARE(b1Column(f, g, 1002, "HJ"), 10736.96);
            QCOMPARE(b1Column(f, g, 7001, "HJ"), 82779.05);
            QCOMPARE(f.project->scalar("SELECT GCZJ FROM JBXX WHERE ID=?1", {g}).toDouble(), 82779.05);
        };
        // Leaving the pages in turn; the Table 5 page builds 表五乙 and 表五丙 itself.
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
        check();
        if (QTest::currentTestFailed())
            return;
        // The whole chain again gives the same budget.
        WorkContext ctx = f.context(g);
        chain.recomputeAll(ctx);
        check();
    }

    // The line work again with the cable supplied by the owner (甲供), construction area 1
    // (海拔2000米以上: labour and machines + 13 %) and the site 45 km away.
    //  Table 3: 技工 1.10 × 1.13 = 1.24, 普工 2.18 × 1.13 = 2.46 → 总工日 3.70; 3B 6.88 +
    //           13 % 0.89 = 7.77; 3C 6.90.
    //  Table 4: 甲供 光缆 714 + 7.14 + 0.71 + 7.85 = 729.70; 乙供 塑料 96.85 + 其他 492.23 = 589.08;
    //           表四材料—总计 729.70 + 589.08 − 729.70 (甲供 not counted into Table 2) = 589.08.
    //  Table 2: 人工费 1.24 × 48 + 2.46 × 19 = 59.52 + 46.74 = 106.26; 材料费 589.08 + 17.67 =
    //           606.75; 直接工程费 106.26 + 606.75 + 7.77 + 6.90 = 727.68;
    //           措施费 1.59 + 1.06 + 5.31 + 6.38 + 5.31 + 2.13 + 2.13 + 3.19 (of 人工费) +
    //           特殊地区施工增加费 3.70 × 3.2 = 11.84 + 施工队伍调遣费 6 × 141 × 2 = 1692.00
    //           (3.70 days of a line work: 6 persons; 26 < 45 ≤ 100 km: 141 per person one way;
    //           the distance only picks the band) = 1730.94;
    //           直接费 2458.62; 规费 28.49 + 4.45 + 1.06 = 34.00, 企业管理费 31.88 → 间接费 65.88;
    //           利润 31.88; 税金 (2458.62 + 65.88 + 31.88 − 光电缆费 729.70) × 3.41 % = 62.29
    //           (光电缆费 counts the cable lists whatever the source); 建筑安装工程费 2618.67.
    //  Table 5: 管理费 1.5 % 39.28, 设计费 4.5 % 117.84, 监理 3.3 % 86.42, 安全生产费 39.28
    //           → 282.82. Table 1: 2618.67 + 282.82 = 2901.49.
    void lineWorkOwnerSuppliedFarSite() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildLineWork(f, chain);
        CalcDriver driver(*f.dm, *f.project, g, &chain);
        driver.marks().table3 = kMarkChanged;
        driver.OnLeavePage(EditorPage::Table3, EditorPage::BasicInfo);
        // Basic information: a special construction area and a site 45 km away.
        setParameter(f, g, "xxSGDQ", "1");
        setParameter(f, g, "xxSGJL", "45");
        driver.marks().area = driver.marks().distance = kMarkChanged;
        driver.OnLeavePage(EditorPage::BasicInfo, EditorPage::Table4Domestic);
        QCOMPARE(b2Formula(f, g, "特殊地区施工增加费"), QStringLiteral("总工日×3.2"));
        QCOMPARE(b2Formula(f, g, "施工队伍调遣费"), QStringLiteral("6×141×2"));
        // The owner supplies the cable: its source set to 甲供 on the materials list, which
        // recomputes the list's results as the page does.
        QVERIFY(f.project->exec("UPDATE B4 SET LY=10 WHERE GCID=?1 AND XMLX=3 AND LB=10", {g}));
        QCOMPARE(f.project->changes(), 1);
        chain.ComputeMaterials(driver.context(), true);
        driver.marks().table4Domestic = kMarkChanged;
        driver.OnLeavePage(EditorPage::Table4Domestic, EditorPage::Table2);

        QCOMPARE(variable(f, g, 3, "技工总工日"), 1.24);
        QCOMPARE(variable(f, g, 3, "普工总工日"), 2.46);
        QCOMPARE(variable(f, g, 3, "表三乙—总计"), 7.77);
        QCOMPARE(resultNames(f, g, 1, 1), (QStringList{"甲供材料", "乙供材料"}));
        QCOMPARE(f.project->scalar("SELECT JE FROM B4_DY WHERE GCID=?1 AND XMLX=9 AND LY=10", {g}).toDouble(),
                 729.7);
        QCOMPARE(f.project->scalar("SELECT JE FROM B4_DY WHERE GCID=?1 AND XMLX=9 AND LY=20", {g}).toDouble(),
                 589.08);
        QCOMPARE(variable(f, g, 4, "甲供材料费"), 729.7);
        QCOMPARE(variable(f, g, 4, "乙供材料费"), 589.08);
        QCOMPARE(variable(f, g, 4, "表四材料—总计"), 589.08);
        QCOMPARE(variable(f, g, 4, "光电缆费"), 729.7);
        const struct {
            const char* name;
            double amount;
        } table2[] = {{"人工费", 106.26},
                      {"材料费", 606.75},
                      {"机械使用费", 7.77},
                      {"直接工程费", 727.68},
                      {"特殊地区施工增加费", 11.84},
                      {"施工队伍调遣费", 1692.0},
                      {"措施费", 1730.94},
                      {"直接费", 2458.62},
                      {"规费", 34.0},
                      {"间接费", 65.88},
                      {"利润", 31.88},
                      {"税金", 62.29},
                      {"建筑安装工程费", 2618.67}};
        for (const auto& e : table2)
            QCOMPARE(b2Amount(f, g, QString::fromUtf8(e.name)), e.amount);
        QCOMPARE(b5Amount(f, g, "建设单位管理费"), 39.28);
        QCOMPARE(b5Amount(f, g, "设计费"), 117.84);
        QCOMPARE(b5Amount(f, g, "建设工程监理费"), 86.42);
        QCOMPARE(b5Amount(f, g, "总计"), 282.82);
        QCOMPARE(b1Column(f, g, 7001, "HJ"), 2901.49);
        QCOMPARE(f.project->scalar("SELECT GCZJ FROM JBXX WHERE ID=?1", {g}).toDouble(), 2901.49);
    }

    // The same work in the first-review and audit variants: the computations read and write
    // only that variant's columns, Table 4 rows of its LYBZ and Table 1 rows of its DepID.
    void variants_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("lybz");
        QTest::addColumn<int>("dep");
        QTest::newRow("工程部") << "cs" << 19 << 1;
        QTest::newRow("审计部") << "sj" << 29 << 2;
    }
    void variants() {
        QFETCH(QString, prefix);
        QFETCH(int, lybz);
        QFETCH(int, dep);
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildLineWork(f, chain, prefix);
        WorkContext ctx = f.context(g, prefix);
        chain.recomputeAll(ctx);
        QCOMPARE(b2Amount(f, g, "建筑安装工程费", prefix), 1605.93);
        QCOMPARE(b2Amount(f, g, "建筑安装工程费"), 0.0);
        QCOMPARE(b5Amount(f, g, "总计", prefix), 173.45);
        QCOMPARE(b5Amount(f, g, "总计"), 0.0);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4_DY WHERE LYBZ<>?1", {lybz}).toInt(), 0);
        QCOMPARE(resultAmount(f, g, 9, "总计%", lybz, prefix + "JE"), 1318.78);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B1 WHERE DepID<>?1", {dep}).toInt(), 0);
        QCOMPARE(b1Column(f, g, 7001, "HJ", dep), 1779.38);
    }

    // Leaving pages through the driver recomputes what depends on them.
    void driverLeavesPages() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildLineWork(f, chain);
        CalcDriver driver(*f.dm, *f.project, g, &chain);
        driver.marks().table3 = kMarkChanged;
        driver.OnLeavePage(EditorPage::Table3, EditorPage::Table2);
        QCOMPARE(b1Column(f, g, 7001, "HJ"), 1779.38);
        // A Table 4 line added on the page: leaving it computes the missing list and the fee chain.
        addTable4Line(f, g, 13, "光发射机", "台", 1, 1000);
        driver.marks().table4Domestic = kMarkChanged;
        driver.OnLeavePage(EditorPage::Table4Domestic, EditorPage::Table1);
        // 1000 + 0.8 % + 0.4 % + 0.82 % = 1020.20 of installed equipment, added to 工程费's row.
        QCOMPARE(variable(f, g, 4, "安装设备费"), 1020.2);
        QCOMPARE(b1Column(f, g, 1001, "AZSB"), 1020.2);
        QCOMPARE(b1Column(f, g, 1001, "HJ"), 1605.93 + 1020.2);
        // Table 2 edited on its page: Table 5 and Table 1 follow.
        f.project->exec("UPDATE B2 SET FY=FY+100 WHERE XM='建筑安装工程费'");
        driver.RebuildVariables(gcbl::kTable2);
        driver.marks().table2 = kMarkChanged;
        driver.OnLeavePage(EditorPage::Table2, EditorPage::Table1);
        QCOMPARE(b1Column(f, g, 1001, "GCFY"), 1705.93);
    }
};

QUARNO_TEST(FeeChainTest)
#include "FeeChainTest.moc"
