/*
 * Runs ComputeTable1 on fixture projects and checks the B1 lines it writes by position (PX),
 * column, name and source code (BH). Inputs are Table 2 and Table 4 variables, Table 5 lines and
 * user-typed B1 lines. Each test builds a fresh ProjectFixture and writes its inputs with the
 * FeeTestSupport helpers or raw SQL. It then takes a WorkContext for the work and calls
 * ComputeTable1 with the fixture's management database. The cases cover the plain total, a
 * discount line, reserves and interest from work parameters, user lines that must survive a
 * recompute, the project summary across two works, and separate rows per variant.
 */
#include "Table1Calc.h"
#include "FeeTestSupport.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using namespace quarno::test;

// Each private slot is one QTest case; a slot ending in _data feeds rows to the slot of the same
// name.
class Table1CalcTest : public QObject {
    Q_OBJECT

    static QList<int> positions(ProjectFixture& f, qint64 g, int dep = 0) {
        QList<int> out;
        for (const auto& row :
             f.project->query("SELECT PX FROM B1 WHERE GCID=?1 AND DepID=?2 AND LX<10 ORDER BY PX", {g, dep})
                 .rows)
            out << row[0].toInt();
        return out;
    }

private Q_SLOTS:
    void plainWork() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        setVariable(f, g, gcbl::kTable2, "建筑安装工程费", 800);
        setVariable(f, g, gcbl::kTable4, "安装设备费", 150.25);
        f.project->exec("INSERT INTO B5(GCID,ZLID,FLID,XM,FY,XMLX,PX) VALUES(?1,'T','T','总计',49.75,2,1)",
                        {g});
        WorkContext ctx = f.context(g);
        ComputeTable1(ctx, f.management.get());
        // Three amount lines: 工程费, 工程建设其他费 and the 合计 turned into 总计.
        QCOMPARE(positions(f, g), (QList<int>{1001, 1002, 7001}));
        QCOMPARE(b1Column(f, g, 1001, "HJ"), 950.25);
        QCOMPARE(b1Column(f, g, 1002, "QTFY"), 49.75);
        QCOMPARE(b1Column(f, g, 7001, "HJ"), 1000.0);
        QCOMPARE(f.project->scalar("SELECT GCMC FROM B1 WHERE PX=7001 AND GCID=?1", {g}).toString(),
                 QStringLiteral("总计"));
        // BH names the tables each line was taken from.
        QCOMPARE(f.project->scalar("SELECT BH FROM B1 WHERE PX=1001").toString(),
                 QStringLiteral("GL-B2,B4J-2"));
        QCOMPARE(f.project->scalar("SELECT BH FROM B1 WHERE PX=1002").toString(), QStringLiteral("GL-B5J"));
        // The total is also written back to the work's JBXX row.
        QCOMPARE(f.project->scalar("SELECT GCZJ FROM JBXX WHERE ID=?1", {g}).toDouble(), 1000.0);
        QCOMPARE(ctx.marks.table1, kMarkChanged);
    }

    // Both spellings give -50 on 1000. The plain number is a percentage (5% of 1000), and the
    // formula's 1000 × 5 = 5000 is divided by 100; the result is stored negative.
    void discount_data() {
        QTest::addColumn<QString>("jss");
        QTest::addColumn<double>("discount");
        QTest::newRow("percentage") << "5" << -50.0;
        QTest::newRow("formula divided by 100") << "建筑安装工程费×5" << -50.0;
    }
    void discount() {
        QFETCH(QString, jss);
        QFETCH(double, discount);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        setVariable(f, g, gcbl::kTable2, "建筑安装工程费", 1000);
        // LX 6 at 6001 places the user's discount line; ComputeTable1 fills its HJ but keeps its
        // JSS.
        f.project->exec("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,JSS) VALUES(?1,0,6,6001,'工程优惠',?2)",
                        {g, jss});
        WorkContext ctx = f.context(g);
        ComputeTable1(ctx, f.management.get());
        QCOMPARE(b1Column(f, g, 5001, "HJ"), 1000.0);
        QCOMPARE(b1Column(f, g, 6001, "HJ"), discount);
        QCOMPARE(b1Column(f, g, 7001, "HJ"), 1000.0 + discount);
        // The user's line keeps its formula and place.
        QCOMPARE(f.project->scalar("SELECT JSS FROM B1 WHERE PX=6001").toString(), jss);
        QCOMPARE(positions(f, g), (QList<int>{1001, 1002, 2001, 5001, 6001, 7001}));
    }

    void reserveInterestAndUserLines() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        setVariable(f, g, gcbl::kTable2, "建筑安装工程费", 1000);
        // The -1 switches turn reserve and interest on, and their rates are percentages of the
        // 1000 total: 3% gives 30 and 1.5% gives 15.
        setParameter(f, g, "xxJQYBF", "-1");
        setParameter(f, g, "xxYBFFL", "3");
        setParameter(f, g, "xxJQJSLS", "-1");
        setParameter(f, g, "xxJSLSFL", "1.5");
        f.project->exec(
            "INSERT INTO B1(GCID,DepID,LX,PX,GCMC,JSS) VALUES(?1,0,4,4001,'专项费','建筑安装工程费×2%')",
            {g});
        // LX 9 lines sit outside the total. 9011 takes 1000, 9012's '10' is read as a 10% cut of
        // -100, and 9019, given no formula, is expected at 1000 − 100 = 900.
        f.project->exec(
            "INSERT INTO B1(GCID,DepID,LX,PX,GCMC,JSS) VALUES(?1,0,9,9011,'其中：施工费','建筑安装工程费')",
            {g});
        f.project->exec("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,JSS) VALUES(?1,0,9,9012,'施工费优惠','10')",
                        {g});
        f.project->exec("INSERT INTO B1(GCID,DepID,LX,PX,GCMC) VALUES(?1,0,9,9019,'优惠后施工费')", {g});
        f.project->exec(
            "INSERT INTO B5(GCID,ZLID,FLID,XH,XM,FY,XMLX,PX) VALUES(?1,'P','P','16','生产准备及开办费',"
            "66,5,1)",
            {g});
        WorkContext ctx = f.context(g);
        ComputeTable1(ctx, f.management.get());
        QCOMPARE(b1Column(f, g, 3001, "YBF"), 30.0);
        QCOMPARE(b1Column(f, g, 3002, "JSQLX"), 15.0);
        QCOMPARE(f.project->scalar("SELECT GCMC FROM B1 WHERE PX=3001").toString(),
                 QStringLiteral("预备费 (合计×3%)"));
        QCOMPARE(b1Column(f, g, 4001, "HJ"), 20.0);
        // 总计 = 合计 1000 + 30 + 15 + the user's 20.
        QCOMPARE(b1Column(f, g, 7001, "HJ"), 1065.0);
        QCOMPARE(b1Column(f, g, 8001, "HJ"), 66.0);
        QCOMPARE(f.project->scalar("SELECT BH FROM B1 WHERE PX=8001").toString(),
                 QStringLiteral("GL-B5J(16)"));
        QCOMPARE(b1Column(f, g, 9011, "HJ"), 1000.0);
        QCOMPARE(b1Column(f, g, 9012, "HJ"), -100.0);
        QCOMPARE(b1Column(f, g, 9019, "HJ"), 900.0);
        QCOMPARE(f.project->scalar("SELECT XH FROM B1 WHERE PX=7001").toString(), QStringLiteral("7"));
        // The results are also stored as Table 1 variables.
        QCOMPARE(variable(f, g, gcbl::kTable1, "预备费"), 30.0);
        QCOMPARE(variable(f, g, gcbl::kTable1, "表一—总计"), 1065.0);
        // Recomputing keeps the user's lines once.
        ComputeTable1(ctx, f.management.get());
        // Four user lines went in (one LX 4 and three LX 9); a second run must neither duplicate
        // nor drop them.
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B1 WHERE GCID=?1 AND LX IN (4,9)", {g}).toInt(), 4);
        QCOMPARE(b1Column(f, g, 7001, "HJ"), 1065.0);
    }

    void projectSummary() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g1 = f.gcid;
        // addWork adds a second work to the same project, so both feed one project summary.
        const qint64 g2 = f.addWork("第二工程", "设备安装工程");
        setVariable(f, g1, gcbl::kTable2, "建筑安装工程费", 1000);
        setVariable(f, g2, gcbl::kTable2, "建筑安装工程费", 234.5);
        WorkContext c1 = f.context(g1);
        WorkContext c2 = f.context(g2);
        ComputeTable1(c1, f.management.get());
        ComputeTable1(c2, f.management.get());
        // The project summary holds one LX 11 line per work, numbered 01 and 02 in order and named
        // after the work.
        const QueryResult lines =
            f.project->query("SELECT GCID, XH, GCMC, HJ, BH FROM B1 WHERE LX=11 AND DepID=0 ORDER BY PX");
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines.rows[0][1].toString(), QStringLiteral("01"));
        QCOMPARE(lines.rows[1][1].toString(), QStringLiteral("02"));
        QCOMPARE(lines.rows[1][2].toString(), QStringLiteral("第二工程"));
        QCOMPARE(lines.rows[0][4].toString(), QStringLiteral("GL-B1"));
        // Project row 1701 lives under GCID 0 and sums the works: 1000 + 234.5 = 1234.5. A single
        // LX 17 line is expected even after two runs.
        QCOMPARE(b1Column(f, 0, 1701, "HJ"), 1234.5);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B1 WHERE LX=17").toInt(), 1);
    }

    void reviewRowsOnly() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        setVariable(f, g, gcbl::kTable2, "建筑安装工程费", 1000);
        WorkContext compiled = f.context(g);
        ComputeTable1(compiled, f.management.get());
        // Table 2 changes to 900 before the review run, so the compiled rows keep 1000 only if the
        // "sj" run writes to its own rows.
        setVariable(f, g, gcbl::kTable2, "建筑安装工程费", 900);
        WorkContext audit = f.context(g, "sj");
        ComputeTable1(audit, f.management.get());
        QCOMPARE(b1Column(f, g, 7001, "HJ", 0), 1000.0);
        // The "sj" context writes DepID 2 while the default writes DepID 0. DepID 1 stays empty,
        // and the project summary is kept per DepID too.
        QCOMPARE(b1Column(f, g, 7001, "HJ", 2), 900.0);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B1 WHERE DepID=1").toInt(), 0);
        QCOMPARE(b1Column(f, 0, 1701, "HJ", 0), 1000.0);
        QCOMPARE(b1Column(f, 0, 1701, "HJ", 2), 900.0);
    }
};

QUARNO_TEST(Table1CalcTest)
#include "Table1CalcTest.moc"
