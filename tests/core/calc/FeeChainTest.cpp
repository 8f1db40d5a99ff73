#include "FeeChain.h"
#include "CalcDriver.h"
#include "FeeTestSupport.h"
#include "Table3Calc.h"
#include "Table3Records.h"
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
