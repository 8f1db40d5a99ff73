/*
 * Checks the report-data and report-list commands against a project built once in initTestCase.
 * report-data prints variable lines as NAME=value, and after a "[main]" line a tab-separated
 * header followed by data rows. Figures read back through the sql command serve as the reference
 * values. The last pair of slots checks exit codes for refused arguments.
 */
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;

namespace {

QString example() {
    return QDir::cleanPath(test::TestEnv::fixturesDir() +
                           QStringLiteral("/../../examples/line-and-equipment.json"));
}

// The value of one variable line "NAME=value" of report-data's output.
QString variable(const QString& output, const QString& name) {
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.startsWith(name + QLatin1Char('=')))
            return line.mid(name.size() + 1);
    return QStringLiteral("<none>");
}

// Runs one query through the sql command. With a header line and one value line, the value is
// returned; anything else gives -1, which fails the "total > 0" check.
double figure(const QString& file, const QString& sql) {
    const test::CliRun r = test::runCli({QStringLiteral("sql"), file, sql});
    const QStringList lines = r.out.trimmed().split(QLatin1Char('\n'));
    return lines.size() == 2 ? lines[1].toDouble() : -1;
}

} // namespace

// The example budget (examples/line-and-equipment.json) built by the command-line tool, its
// reports read back through report-data and report-list.
class ReportDataCliTest : public QObject {
    Q_OBJECT

    test::TestEnv env{true};
    QTemporaryDir dir;
    QString file;

private Q_SLOTS:
    void initTestCase() {
        file = dir.filePath(QStringLiteral("示例.gdxm"));
        const test::CliRun r = test::runCli({QStringLiteral("build"), example(), QStringLiteral("-o"), file});
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }

    void projectSummaryAndNotes() {
        const test::CliRun r = test::runCli(
            {QStringLiteral("report-data"), file, QStringLiteral("--kind"), QStringLiteral("3")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const double total = figure(file, QStringLiteral("select GCZJ from JBXX where XM"));
        QVERIFY(total > 0);
        QCOMPARE(variable(r.out, QStringLiteral("XMMC")), QStringLiteral("示例县有线电视网络改造工程"));
        // GCZJ must print the JBXX total with two decimals.
        QCOMPARE(variable(r.out, QStringLiteral("GCZJ")), QString::number(total, 'f', 2));
        QCOMPARE(variable(r.out, QStringLiteral("WBMC")), QStringLiteral("美元"));
        QCOMPARE(variable(r.out, QStringLiteral("BZR")), QStringLiteral("王工"));
        // The project's total is the last line of the summary.
        const QStringList lines = r.out.trimmed().split(QLatin1Char('\n'));
        // Columns are found by name in the header line just after "[main]", so the checks do not
        // depend on column order.
        const QStringList header =
            lines.at(lines.indexOf(QStringLiteral("[main]")) + 1).split(QLatin1Char('\t'));
        const QStringList last = lines.last().split(QLatin1Char('\t'));
        QCOMPARE(last.at(header.indexOf(QStringLiteral("HJ"))).toDouble(), total);
        QCOMPARE(last.at(header.indexOf(QStringLiteral("GCMC"))), QStringLiteral("总计"));
        // One line per work, numbered 01 and 02, each with its work's own total.
        const QStringList first = lines.at(lines.size() - 3).split(QLatin1Char('\t'));
        const QStringList second = lines.at(lines.size() - 2).split(QLatin1Char('\t'));
        QCOMPARE(first.at(header.indexOf(QStringLiteral("XH"))), QStringLiteral("01"));
        // Work 01's total is compared with the B1 figure stored under GCID 2.
        QCOMPARE(first.at(header.indexOf(QStringLiteral("HJ"))).toDouble(),
                 figure(file, QStringLiteral("select HJ from B1 where GCID=2 and DepID=0 and LX=7")));
        QCOMPARE(second.at(header.indexOf(QStringLiteral("XH"))), QStringLiteral("02"));
        QCOMPARE(second.at(header.indexOf(QStringLiteral("GCMC"))), QStringLiteral("前端机房设备安装工程"));

        const test::CliRun notes = test::runCli(
            {QStringLiteral("report-data"), file, QStringLiteral("--kind"), QStringLiteral("2")});
        QVERIFY2(notes.code == 0, qPrintable(notes.err));
        // DXMC joins both works' names with '、' in their numbered order.
        QCOMPARE(variable(notes.out, QStringLiteral("DXMC")),
                 QStringLiteral("城区光缆线路工程、前端机房设备安装工程"));
        QVERIFY(variable(notes.out, QStringLiteral("FYMX")).startsWith(QStringLiteral("建筑安装工程费：")));
    }

    void reportList() {
        const test::CliRun r = test::runCli({QStringLiteral("report-list"), file});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString out = r.out;
        // The matches start at a leading tab and end at the trailing "1" field, so a name cannot
        // match as part of a longer one.
        QVERIFY2(out.contains(QStringLiteral("\t01表二\t01表二\t1")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("\t02表二\t02表二\t1")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("\t表一(工程预算汇总表)\t表一(工程预算汇总表)\t表一汇总\t1")),
                 qPrintable(out));
        // The line work splits 甲供 and 乙供 (both present); the equipment work has no materials.
        QVERIFY2(out.contains(QStringLiteral("01表四甲(甲供材料表)")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("01表四甲(乙供材料表)")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("\t02表五丙\t02表五丙\t1")), qPrintable(out));
    }

    void badArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("no kind") << QStringList{"report-data", "FILE"} << 2;
        QTest::newRow("kind not a number") << QStringList{"report-data", "FILE", "--kind", "x"} << 2;
        QTest::newRow("unknown work")
            << QStringList{"report-data", "FILE", "--kind", "4", "--work", "77"} << 1;
        QTest::newRow("unknown option") << QStringList{"report-list", "FILE", "--fast"} << 2;
    }
    void badArguments() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        // Every row holds FILE at position 1, so the built project is put in by index.
        args.replace(1, file);
        const test::CliRun r = test::runCli(args);
        QCOMPARE(r.code, code);
        // Every refusal must explain itself on standard error as well as through its exit code.
        QVERIFY(!r.err.isEmpty());
    }
};

QUARNO_TEST(ReportDataCliTest)
#include "ReportDataCliTest.moc"
