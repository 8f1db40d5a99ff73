#include "Table1Lines.h"
#include "../calc/FeeTestSupport.h"
#include "Table1Calc.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using namespace quarno::test;

Q_DECLARE_METATYPE(quarno::table1::Placement)

class Table1LinesTest : public QObject {
    Q_OBJECT

    // A work whose Table 1 totals 1000.00: 建筑安装工程费 800, installed equipment 150.25,
    // other costs 49.75.
    static qint64 thousand(ProjectFixture& f) {
        const qint64 g = f.gcid;
        setVariable(f, g, gcbl::kTable2, "建筑安装工程费", 800);
        setVariable(f, g, gcbl::kTable4, "安装设备费", 150.25);
        f.project->exec("INSERT INTO B5(GCID,ZLID,FLID,XM,FY,XMLX,PX) VALUES(?1,'T','T','总计',49.75,2,1)",
                        {g});
        WorkContext ctx = f.context(g);
        ComputeTable1(ctx, f.management.get());
        return g;
    }
    static double gczj(ProjectFixture& f, qint64 g) {
        return f.project->scalar("SELECT GCZJ FROM JBXX WHERE ID=?1", {g}).toDouble();
    }
    static QStringList layout(ProjectFixture& f, qint64 g) {
        QStringList out;
        for (const auto& row :
             f.project
                 ->query("SELECT PX, XH, coalesce(GCMC,'') FROM B1 WHERE GCID=?1 AND DepID=0 AND LX<10 "
                         "ORDER BY PX",
                         {g})
                 .rows)
            out << QStringLiteral("%1 %2 %3").arg(row[0].toString(), row[1].toString(), row[2].toString());
        return out;
    }
    static qint64 idAt(ProjectFixture& f, qint64 g, int px) {
        return f.project->scalar("SELECT ID FROM B1 WHERE GCID=?1 AND DepID=0 AND PX=?2", {g, px}, 0)
            .toLongLong();
    }

private Q_SLOTS:
    // A fee before the total counts in it and in GCZJ; after the total it does not. Deleting it
    // takes it out again (the total and GCZJ are recomputed on delete as on add).
    void feeLines_data() {
        QTest::addColumn<table1::Placement>("placement");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("px");
        QTest::addColumn<double>("total");
        QTest::newRow("before the total") << table1::Placement::BeforeTotal << 4 << 4001 << 1100.5;
        QTest::newRow("after the total") << table1::Placement::AfterTotal << 9 << 9051 << 1000.0;
    }
    void feeLines() {
        QFETCH(table1::Placement, placement);
        QFETCH(int, kind);
        QFETCH(int, px);
        QFETCH(double, total);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = thousand(f);
        WorkContext ctx = f.context(g);
        const qint64 id = table1::addFeeLine(ctx, f.management.get(), {"青苗赔偿费", 100.5, ""}, placement);
        QVERIFY(id > 0);
        QCOMPARE(f.project->scalar("SELECT LX FROM B1 WHERE ID=?1", {id}).toInt(), kind);
        QCOMPARE(f.project->scalar("SELECT PX FROM B1 WHERE ID=?1", {id}).toInt(), px);
        QCOMPARE(b1Column(f, g, px, "HJ"), 100.5);
        QCOMPARE(b1Column(f, g, 7001, "HJ"), total);
        QCOMPARE(gczj(f, g), total);
        QCOMPARE(b1Column(f, 0, 1701, "HJ"), total);

        QVERIFY(table1::deleteLine(ctx, f.management.get(), id));
        QCOMPARE(b1Column(f, g, 7001, "HJ"), 1000.0);
        QCOMPARE(gczj(f, g), 1000.0);
        QCOMPARE(b1Column(f, 0, 1701, "HJ"), 1000.0);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B1 WHERE ID=?1", {id}).toInt(), 0);
    }

    // A fee given as a formula takes its amount from the formula; editing it recomputes.
    void feeFormulaAndEdit() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = thousand(f);
        WorkContext ctx = f.context(g);
        const qint64 id = table1::addFeeLine(ctx, f.management.get(), {"赔补费", 0, "建筑安装工程费×1%"},
                                             table1::Placement::BeforeTotal);
        QCOMPARE(b1Column(f, g, 4001, "HJ"), 8.0);
        QCOMPARE(gczj(f, g), 1008.0);
        QVERIFY(table1::updateFeeLine(ctx, f.management.get(), id, {"赔补费", 20, ""}));
        QCOMPARE(gczj(f, g), 1020.0);
        // Generated lines are not the user's to edit or delete.
        QVERIFY(!table1::updateFeeLine(ctx, f.management.get(), idAt(f, g, 1001), {"x", 1, ""}));
        QVERIFY(!table1::deleteLine(ctx, f.management.get(), idAt(f, g, 1001)));
        QCOMPARE(gczj(f, g), 1020.0);
    }

    // "插入": before an added line, else the last line before the total, or after the total
    // when the current line lies after it; the labels follow the order at once.
    void insertBlank() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = thousand(f);
        WorkContext ctx = f.context(g);
        const qint64 fee =
            table1::addFeeLine(ctx, f.management.get(), {"A", 10, ""}, table1::Placement::BeforeTotal);
        const qint64 later =
            table1::addFeeLine(ctx, f.management.get(), {"B", 5, ""}, table1::Placement::AfterTotal);
        QCOMPARE(layout(f, g), (QStringList{"1001 1 工程费", "1002 2 工程建设其他费", "2001 3 合计",
                                            "4001 4 A", "7001 5 总计", "9051 6 B"}));
        // On a generated line before the total: the last line before the total.
        table1::insertBlankLine(ctx, idAt(f, g, 1001));
        // On the added line: before it.
        table1::insertBlankLine(ctx, fee);
        // On a line after the total: before it, after the total.
        table1::insertBlankLine(ctx, later);
        QCOMPARE(layout(f, g),
                 (QStringList{"1001 1 工程费", "1002 2 工程建设其他费", "2001 3 合计", "4001 4 ", "4002 5 A",
                              "4003 6 ", "7001 7 总计", "9051 8 ", "9052 9 B"}));
        // Blank lines change no amount.
        QCOMPARE(gczj(f, g), 1010.0);
        table1::recompute(ctx, f.management.get());
        QCOMPARE(gczj(f, g), 1010.0);
        QCOMPARE(layout(f, g).size(), 9);
    }

    // "工程优惠" on each base of the dialog; "取消工程优惠" restores the total.
    void discount_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<double>("discount");
        QTest::newRow("优惠前总计") << "优惠前总计" << -50.0;
        QTest::newRow("表一—合计") << "表一—合计" << -50.0;
        QTest::newRow("建筑安装工程费") << "建筑安装工程费" << -40.0;
        QTest::newRow("建筑安装工程费+安装设备费") << "建筑安装工程费+安装设备费" << -47.51;
    }
    void discount() {
        QFETCH(QString, base);
        QFETCH(double, discount);
        ProjectFixture f;
        QVERIFY(f.isValid());
        QVERIFY(table1::discountBases(*f.management, 1).contains(base));
        const qint64 g = thousand(f);
        WorkContext ctx = f.context(g);
        QVERIFY(!table1::hasDiscount(ctx));
        const qint64 id = table1::addDiscount(ctx, f.management.get(), base, 5);
        QVERIFY(table1::hasDiscount(ctx));
        QCOMPARE(f.project->scalar("SELECT GCMC FROM B1 WHERE ID=?1", {id}).toString(),
                 QStringLiteral("工程优惠 5%"));
        QCOMPARE(f.project->scalar("SELECT JSS FROM B1 WHERE ID=?1", {id}).toString(), "(" + base + ")*5");
        QCOMPARE(b1Column(f, g, 5001, "HJ"), 1000.0);
        QCOMPARE(b1Column(f, g, 6001, "HJ"), discount);
        QCOMPARE(gczj(f, g), 1000.0 + discount);
        table1::removeDiscount(ctx, f.management.get());
        QVERIFY(!table1::hasDiscount(ctx));
        QCOMPARE(gczj(f, g), 1000.0);
        QCOMPARE(layout(f, g).size(), 3);
    }

    // "插入施工费" with and without a rate; refused before Table 1 has a total.
    void constructionFee_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("no rate") << 0.0 << QStringList{"其中：施工费"};
        QTest::newRow("rate 10") << 10.0 << QStringList{"其中：施工费", "施工费优惠 10%", "施工费合计"};
    }
    void constructionFee() {
        QFETCH(double, rate);
        QFETCH(QStringList, names);
        ProjectFixture f;
        QVERIFY(f.isValid());
        {
            WorkContext empty = f.context(f.gcid);
            QVERIFY(!table1::addConstructionFee(empty, f.management.get(), "建筑安装工程费", rate));
            QCOMPARE(f.project->scalar("SELECT count(*) FROM B1").toInt(), 0);
        }
        const qint64 g = thousand(f);
        WorkContext ctx = f.context(g);
        QVERIFY(table1::addConstructionFee(ctx, f.management.get(), "建筑安装工程费", rate));
        QVERIFY(table1::hasConstructionFee(ctx));
        QStringList got;
        for (const auto& r : f.project->query("SELECT GCMC FROM B1 WHERE LX=9 ORDER BY PX").rows)
            got << r[0].toString();
        QCOMPARE(got, names);
        QCOMPARE(b1Column(f, g, 9011, "HJ"), 800.0);
        if (rate != 0) {
            QCOMPARE(b1Column(f, g, 9012, "HJ"), -80.0);
            QCOMPARE(b1Column(f, g, 9019, "HJ"), 720.0);
        }
        // Outside the total.
        QCOMPARE(gczj(f, g), 1000.0);
        // "删除" on any of its lines removes the group, as "删除施工费" does.
        QVERIFY(table1::deleteLine(ctx, f.management.get(), idAt(f, g, 9011)));
        QVERIFY(!table1::hasConstructionFee(ctx));
    }

    // The chart's parts: 建筑安装工程费 split as Table 2 splits it, then equipment and other costs.
    void costComposition() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        const struct {
            const char *zlid, *flid, *xm;
            double fy;
        } rows[] = {{"01", "01", "建筑安装工程费", 800},
                    {"0101", "01", "直接费", 600},
                    {"010101", "0101", "直接工程费", 550},
                    {"0102", "01", "间接费", 120},
                    {"0103", "01", "利润", 50},
                    {"0104", "01", "税金(含附加)", 30}};
        int px = 0;
        for (const auto& r : rows)
            f.project->exec("INSERT INTO B2(GCID,ZLID,FLID,XM,FY,PX) VALUES(?1,?2,?3,?4,?5,?6)",
                            {g, r.zlid, r.flid, r.xm, r.fy, ++px});
        thousand(f);
        WorkContext ctx = f.context(g);
        QStringList got;
        for (const table1::CostPart& p : table1::costComposition(ctx))
            got << QStringLiteral("%1 %2").arg(p.name).arg(p.amount);
        QCOMPARE(got, (QStringList{"直接费 600", "间接费 120", "利润 50", "税金 30", "设备购置费 150.25",
                                   "工程建设其他费 49.75"}));
        // Without Table 2 rows 建筑安装工程费 shows whole.
        f.project->exec("DELETE FROM B2");
        got.clear();
        for (const table1::CostPart& p : table1::costComposition(ctx))
            got << p.name;
        QCOMPARE(got, (QStringList{"建筑安装工程费", "设备购置费", "工程建设其他费"}));
    }
};

QUARNO_TEST(Table1LinesTest)
#include "Table1LinesTest.moc"
