#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;

namespace {

using Run = test::CliRun;
Run cli(const QStringList& args) {
    return test::runCli(args);
}

QString example() {
    return QDir::cleanPath(test::TestEnv::fixturesDir() +
                           QStringLiteral("/../../examples/line-and-equipment.json"));
}

// One figure of a built project, read through `quarno-cli sql`.
double figure(const QString& file, const QString& sql) {
    const Run r = cli({QStringLiteral("sql"), file, sql});
    const QStringList lines = r.out.trimmed().split(QLatin1Char('\n'));
    return lines.size() == 2 ? lines[1].toDouble() : -1;
}

void write(const QString& path, const QByteArray& text) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
}

} // namespace

// The example budget of examples/line-and-equipment.json, built through the
// command-line tool as a user would enter it.
//
// Line work (prefix 1YD1, area 1 = 海拔高程2000米以上):
//   1YD1-001 × 2500 m entered in metres → 25 × 100m; 1YD1-027 × 3; 1YD1-005 × 800 with
//   rule 1 (工日×1.15, 机械×1.15). Table 3A subtotal 42.51 / 105.77 skilled / unskilled days;
//   the area surcharge row (777703) adds 10% = 4.25 / 10.58 (rounded per row), the small-labour
//   surcharge of a total under 100 days (777704) 13% of the subtotal = 5.53 / 13.75; sum 9.78 /
//   24.33; total 52.29 / 130.10. Table 3B: machine use 205.10 plus the area surcharge line
//   26.66 = 231.76; Table 3C 113.85.
// Equipment work (prefix 2YD1, ordinary area): 2YD1-001 × 4 with rule 10 (工日×1.1, 仪表×1.1),
//   2YD5-001 × 1, 2YD3-002 × 2: total 40.80 / 14.20 days, Table 3B 516.00, Table 3C 1039.20.
class CliBuildTest : public QObject {
    Q_OBJECT

    void checkFigures(const QString& file) {
        const struct {
            const char* sql;
            double expected;
        } cases[] = {
            {"select JGHJ from B3J where GCID=2 and PX=666666", 42.51},
            {"select PGHJ from B3J where GCID=2 and PX=666666", 105.77},
            {"select JGHJ from B3J where GCID=2 and PX=777703", 4.25},
            {"select PGHJ from B3J where GCID=2 and PX=777704", 13.75},
            {"select JGHJ from B3J where GCID=2 and PX=999999", 52.29},
            {"select PGHJ from B3J where GCID=2 and PX=999999", 130.10},
            {"select JE from B3Y_B where GCID=2 and CJLX=26", 205.10},
            {"select JE from B3Y_B where GCID=2 and CJLX=27", 26.66},
            {"select JE from B3Y_B where GCID=2 and CJLX=29", 231.76},
            {"select JE from B3Y_B where GCID=2 and CJLX=39", 113.85},
            {"select blValue from GCBL where GCID=2 and blType=3 and blName='总工日'", 182.39},
            {"select blValue from GCBL where GCID=2 and blType=3 and blName='表三乙—总计'", 231.76},
            {"select JGHJ from B3J where GCID=3 and PX=999999", 40.80},
            {"select PGHJ from B3J where GCID=3 and PX=999999", 14.20},
            {"select JE from B3Y_B where GCID=3 and CJLX=29", 516.00},
            {"select JE from B3Y_B where GCID=3 and CJLX=39", 1039.20},
            {"select blValue from GCBL where GCID=3 and blType=3 and blName='技工总工日'", 40.80},
        };
        for (const auto& c : cases)
            QVERIFY2(qAbs(figure(file, QString::fromUtf8(c.sql)) - c.expected) < 0.005, c.sql);
    }

    // The whole chain ran: every work has its Table 1 total as its cost, the project's cost is
    // their sum, the Table 4 lines reached their lists and the dispatch fee its formula.
    void checkChain(const QString& file) {
        for (int work : {2, 3}) {
            const double table1 = figure(
                file, QStringLiteral("select HJ from B1 where GCID=%1 and DepID=0 and LX=7").arg(work));
            QVERIFY(table1 > 0);
            QCOMPARE(figure(file, QStringLiteral("select GCZJ from JBXX where ID=%1").arg(work)), table1);
        }
        QCOMPARE(
            figure(file, QStringLiteral("select round((select GCZJ from JBXX where XM) - (select sum(GCZJ) "
                                        "from JBXX where not XM), 2)")),
            0.0);
        // Installed domestic equipment: 2 × 18,500 plus its fees.
        QVERIFY(figure(file, QStringLiteral("select JE from B4_DY where GCID=3 and XMLX=19")) > 37000);
        // Imported installed equipment: 3,200 USD at 683.46 yuan per 100 in the CIF chain.
        QVERIFY(figure(file, QStringLiteral("select JE from B4_DY where GCID=3 and XMLX=49")) >
                3200 * 6.8346);
        // Non-installed equipment (b4BAZSB on): 1 × 1,200 plus its fees, in Table 1's column.
        QCOMPARE(figure(file, QStringLiteral("select JE from B4_DY where GCID=3 and XMLX=29 and LYBZ=0")),
                 1224.24);
        QCOMPARE(figure(file, QStringLiteral("select BAZSB from B1 where GCID=3 and PX=1001 and DepID=0")),
                 1224.24);
        // Small building works: 40 m2 × 85 = 3,400, carried into Table 1's small-works column.
        QCOMPARE(figure(file, QStringLiteral("select JE from B4 where GCID=3 and XMLX=63")), 3400.0);
        QCOMPARE(figure(file, QStringLiteral("select JE from B4_DY where GCID=3 and XMLX=69 and LYBZ=0")),
                 3400.0);
        QCOMPARE(figure(file, QStringLiteral("select JZGCF from B1 where GCID=3 and PX=1002 and DepID=0")),
                 3400.0);
        const Run r = cli({QStringLiteral("sql"), file,
                           QStringLiteral("select YJ from B2 where GCID=2 and XM='施工队伍调遣费'")});
        // 245 km lies in the band 200 < L ≤ 400 (240 per person one way); the distance itself
        // is not a factor.
        QVERIFY2(r.out.contains(QStringLiteral("×240×2")) && !r.out.contains(QStringLiteral("245")),
                 qPrintable(r.out));
    }

private Q_SLOTS:
    void buildsTheExampleToTheCent() {
        test::TestEnv env(true);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("示例.gdxm"));
        const Run r = cli({QStringLiteral("build"), example(), QStringLiteral("-o"), file});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err)); // no message was shown on the way
        checkFigures(file);
        QCOMPARE(figure(file, QStringLiteral("select count(*) from JBXX where not XM")), 2.0);
        checkChain(file);
        const double total = figure(file, QStringLiteral("select GCZJ from JBXX where XM"));
        // Stored and recomputed: the same figures.
        const Run again = cli({QStringLiteral("recalc"), file});
        QVERIFY2(again.code == 0, qPrintable(again.err));
        checkFigures(file);
        checkChain(file);
        QCOMPARE(figure(file, QStringLiteral("select GCZJ from JBXX where XM")), total);
    }

    void badDescriptions_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("not json") << QByteArray("{ nope") << QStringLiteral("JSON error");
        QTest::newRow("no works") << QByteArray(R"({"project":{"name":"p"},"works":[]})")
                                  << QStringLiteral("at least one single work");
        QTest::newRow("unknown quota")
            << QByteArray(
                   R"({"project":{"name":"p"},"works":[{"name":"w","items":[{"number":"9ZZ9-999","quantity":1}]}]})")
            << QStringLiteral("9ZZ9-999 is not in the quota library");
        QTest::newRow("negative quantity")
            << QByteArray(
                   R"({"project":{"name":"p"},"works":[{"name":"w","items":[{"number":"1","quantity":-1}]}]})")
            << QStringLiteral("works[0].items[0].quantity");
        QTest::newRow("unknown parameter")
            << QByteArray(R"({"project":{"name":"p"},"works":[{"name":"w","parameters":{"nope":"1"}}]})")
            << QStringLiteral("nope is not a work parameter");
        QTest::newRow("unknown adjustment")
            << QByteArray(
                   R"({"project":{"name":"p"},"works":[{"name":"w","items":[{"number":"1","quantity":1,"adjustments":[9999]}]}]})")
            << QStringLiteral("has no adjustment 9999");
    }
    void badDescriptions() {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        test::TestEnv env(true);
        QTemporaryDir dir;
        const QString description = dir.filePath(QStringLiteral("d.json"));
        write(description, json);
        const QString file = dir.filePath(QStringLiteral("out.gdxm"));
        const Run r = cli({QStringLiteral("build"), description, QStringLiteral("-o"), file});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(file));
    }

    void generatesLargeProjects() {
        test::TestEnv env(true);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("gen.gdxm"));
        const Run r = cli({QStringLiteral("gen"), QStringLiteral("--works"), QStringLiteral("2"),
                           QStringLiteral("--items"), QStringLiteral("40"), QStringLiteral("-o"), file});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(figure(file, QStringLiteral("select count(*) from B3J where PX between 1 and 666659")),
                 80.0);
        QVERIFY(figure(file, QStringLiteral("select sum(JGHJ) from B3J where PX=999999")) > 0);
        QCOMPARE(cli({QStringLiteral("gen"), QStringLiteral("--works"), QStringLiteral("x")}).code, 2);

        // With Table 4 lines: each work has them on its lists, the equipment work imported
        // ones too, and the project cost is the sum of the works' totals.
        const QString withTable4 = dir.filePath(QStringLiteral("gen4.gdxm"));
        const Run r4 = cli({QStringLiteral("gen"), QStringLiteral("--works"), QStringLiteral("2"),
                            QStringLiteral("--items"), QStringLiteral("10"), QStringLiteral("--table4"),
                            QStringLiteral("18"), QStringLiteral("-o"), withTable4});
        QVERIFY2(r4.code == 0, qPrintable(r4.err));
        QCOMPARE(figure(withTable4, QStringLiteral("select count(*) from B4 where ZLID like 'T%'")), 36.0);
        QCOMPARE(figure(withTable4, QStringLiteral("select count(*) from B4 where XMLX in (43,53)")), 4.0);
        QVERIFY(figure(withTable4, QStringLiteral("select sum(JE) from B4_DY where XMLX between 40 and 49")) >
                0);
        QVERIFY(figure(withTable4, QStringLiteral("select sum(JE) from B4_DY where XMLX=29")) > 0);
        QVERIFY(figure(withTable4, QStringLiteral("select sum(JE) from B4_DY where XMLX=69")) > 0);
        QVERIFY(figure(withTable4, QStringLiteral("select min(GCZJ) from JBXX where not XM")) > 0);
        QCOMPARE(figure(withTable4, QStringLiteral("select round((select GCZJ from JBXX where XM) - (select "
                                                   "sum(GCZJ) from JBXX where not XM), 2)")),
                 0.0);
        QCOMPARE(cli({QStringLiteral("gen"), QStringLiteral("--works"), QStringLiteral("1"),
                      QStringLiteral("--items"), QStringLiteral("1"), QStringLiteral("--table4"),
                      QStringLiteral("-3"), QStringLiteral("-o"), dir.filePath(QStringLiteral("bad.gdxm"))})
                     .code,
                 1);
    }
};

QUARNO_TEST(CliBuildTest)
#include "CliBuildTest.moc"
