/*
 * Exercises the Table 5 fee computations against a fresh project fixture: banded fee formulas
 * chosen by the total estimate, the management and design fees with their summed 总计, the survey
 * fee formula built from work parameters and a stage, the foreign-currency Table 5B totals and the
 * small-works summary rows. Each test builds its own ProjectFixture, writes parameters or rows
 * straight into the project database, runs one compute function and compares the formula text or
 * the amounts read back. The FeeChain tests import the other-fee template first, because the B5
 * rows they read and count come from that import.
 */
#include "Table5Calc.h"
#include "FeeChain.h"
#include "FeeTestSupport.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using namespace quarno::test;

class Table5CalcTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a total with the formula its band yields. 3e6 lies in the first band and
    // reads 3e6×165000/5000000 = 99000. 5e6 still takes the first-band proportion, so a band's
    // upper limit belongs to that band. 8e6 interpolates to 3e6×0.0272+165000 = 246600. A zero
    // total gives no formula. The 设计费 table at 3e6 gives 1e6×0.0397+90000 = 129700.
    void bands_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("formula");
        QTest::newRow("T = 0") << "b5JLF" << 0.0 << "";
        QTest::newRow("first band is a proportion") << "b5JLF" << 3e6 << "工程总概算×165000/5000000";
        QTest::newRow("interpolated") << "b5JLF" << 8e6 << "(工程总概算-5000000)×0.0272+165000";
        QTest::newRow("band limit") << "b5JLF" << 5e6 << "工程总概算×165000/5000000";
        QTest::newRow("open top band") << "b5JLF" << 1.2e10 << "工程总概算×1.039%";
        QTest::newRow("design") << "b5SJF" << 3e6 << "(工程总概算-2000000)×0.0397+90000";
    }
    void bands() {
        QFETCH(QString, table);
        QFETCH(double, total);
        QFETCH(QString, formula);
        ProjectFixture f;
        QVERIFY(f.isValid());
        QCOMPARE(bandedFeeFormula(*f.project, table, total), formula);
    }

    void managementFeesAndEvaluation() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        WorkContext ctx = f.context(g);
        FeeChain chain(f.libraryFile, f.management.get());
        chain.ImportOtherFeeTemplate(ctx);
        QCOMPARE(workParameterText(*f.project, g, "b5QTFBBM"), QStringLiteral("标准"));
        setVariable(f, g, gcbl::kTable2, "工程总概算", 3e6);
        setVariable(f, g, gcbl::kTable2, "建筑安装工程费", 2e6);
        // A formula the user changed away from the standard (ZD off) stays.
        f.project->exec("UPDATE B5 SET ZD=0, YJ='1000' WHERE XM='建设工程监理费'");
        chain.ComputeManagementFees(ctx);
        chain.ComputeTable5(ctx);
        // The ZD=0 row keeps its own 1000 in YJ, yet bzYJ still receives the standard banded
        // formula, so the standard is recorded beside the user's value.
        QCOMPARE(f.project->scalar("SELECT bzYJ FROM B5 WHERE XM='建设工程监理费'").toString(),
                 QStringLiteral("工程总概算×165000/5000000"));
        // 管理费 3e6 × 1.5 %; 设计费 1e6 × 0.0397 + 90000; 监理 the user's 1000; 安全生产费 2e6 × 1.5 %.
        QCOMPARE(b5Amount(f, g, "建设单位管理费"), 45000.0);
        QCOMPARE(b5Amount(f, g, "设计费"), 129700.0);
        QCOMPARE(b5Amount(f, g, "勘察费"), 0.0);
        QCOMPARE(b5Amount(f, g, "勘察设计费"), 129700.0);
        QCOMPARE(b5Amount(f, g, "建设工程监理费"), 1000.0);
        QCOMPARE(b5Amount(f, g, "总计"), 45000.0 + 129700.0 + 1000.0 + 30000.0);
        // The sum 45000+129700+1000+30000 = 205700 is also published as the Table 5 variable
        // 表五甲—总计, and the context's table5 mark turns to changed.
        QCOMPARE(variable(f, g, gcbl::kTable5, "表五甲—总计"), 205700.0);
        QCOMPARE(ctx.marks.table5, kMarkChanged);
        // Importing again replaces 表五甲.
        chain.ImportOtherFeeTemplate(ctx);
        // 19 rows after the second import show the template rows were replaced, not appended.
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B5 WHERE GCID=?1", {g}).toInt(), 19);
    }

    void designFeeWithSurveyStage() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        WorkContext ctx = f.context(g);
        FeeChain chain(f.libraryFile, f.management.get());
        chain.ImportOtherFeeTemplate(ctx);
        setParameter(f, g, "b5CKJD", "3");
        // Stage 3 in b5CKJD wraps the whole band formula in parentheses and multiplies it by 60%.
        ComputeDesignFee(ctx, 3e6);
        QCOMPARE(f.project->scalar("SELECT YJ FROM B5 WHERE XM='设计费'").toString(),
                 QStringLiteral("((工程总概算-2000000)×0.0397+90000)×60%"));
        // No band: no formula, and no stage factor on nothing.
        ComputeDesignFee(ctx, 0);
        QCOMPARE(f.project->scalar("SELECT YJ FROM B5 WHERE XM='设计费'").toString(), QString());
    }

    // Stage 0 leaves the formula bare, stage 1 applies 100% and stage 2 applies 40%. Several terms
    // are wrapped in parentheses before the factor, a single term is not. The line term
    // 3000+(150-1)×2800 charges 2800 from the second unit on, and the pipeline category ignores
    // the station input b5CKSB1 altogether.
    void survey_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("formula");
        QTest::newRow("nothing") << "线路管道工程" << QStringList{} << 2 << "";
        QTest::newRow("one short line, no stage")
            << "线路管道工程" << QStringList{"b5CKXL4=0.5"} << 0 << "2500";
        QTest::newRow("single term without plus is not wrapped")
            << "线路管道工程" << QStringList{"b5CKXL4=0.5"} << 2 << "2500×40%";
        QTest::newRow("lines with stage") << "线路管道工程" << QStringList{"b5CKXL1=150", "b5CKXL4=0.5"} << 2
                                          << "(3000+(150-1)×2800+2500)×40%";
        QTest::newRow("stations with factor")
            << "设备安装工程" << QStringList{"b5CKSB1=3", "b5CKSB5=2"} << 0 << "3×4220+2×2200×80%";
        QTest::newRow("pipelines ignore stations")
            << "通信管道工程" << QStringList{"b5CKSB1=3", "b5CKGD1=12"} << 1 << "(25100+(12-10)×2200)×100%";
    }
    void survey() {
        QFETCH(QString, category);
        QFETCH(QStringList, inputs);
        QFETCH(int, stage);
        QFETCH(QString, formula);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        for (const QString& input : inputs)
            setParameter(f, g, input.section('=', 0, 0), input.section('=', 1));
        setParameter(f, g, "b5CKJD", QString::number(stage));
        WorkContext ctx = f.context(g);
        QCOMPARE(surveyFeeFormula(ctx, category), formula);
    }

    void table5B() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        setParameter(f, g, "b4WBHL", "650");
        WorkContext ctx = f.context(g);
        ComputeTable5B(ctx);
        // The first run creates one XMLX 11 item row and one XMLX 12 total row.
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B5 WHERE XMLX IN (11,12)").toInt(), 2);
        f.project->exec("UPDATE B5 SET YJ='200×1.5%', XM='引进技术费' WHERE XMLX=11");
        f.project->exec(
            "INSERT INTO B5(GCID,ZLID,FLID,XH,XM,YJ,PX,XMLX) VALUES(?1,'0002','0002','2','培训费','10',2,11)",
            {g});
        // The item becomes 200×1.5% = 3 and a second item of 10 is added, so the total's foreign
        // amount is 3+10 = 13. Its FY is 13×6.5 = 84.5, figures that match b4WBHL 650 read per
        // hundred.
        ComputeTable5B(ctx);
        QCOMPARE(f.project->scalar("SELECT WBFY FROM B5 WHERE XMLX=12").toDouble(), 13.0);
        // 3 × 6.5 and 10 × 6.5.
        QCOMPARE(f.project->scalar("SELECT FY FROM B5 WHERE XMLX=12").toDouble(), 84.5);
    }

    void smallWorks() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        auto addWork = [&](const char* mc, double je, int ly) {
            f.project->exec(
                "INSERT INTO B4(GCID,ZLID,FLID,MC,SL,JE,LY,XMLX,PX) VALUES(?1,'S','S',?2,1,?3,?4,63,1)",
                {g, QString::fromUtf8(mc), je, ly});
        };
        // Rows of XMLX 63 are the small works, and LY 0 means no type. Two untyped works therefore
        // yield only the 总计 row in result range 61 to 69, summing 1200+800.5 = 2000.5.
        addWork("机房土建", 1200, 0);
        addWork("围墙", 800.5, 0);
        WorkContext ctx = f.context(g);
        ComputeSmallWorks(ctx);
        QCOMPARE(resultNames(f, g, 61, 69), QStringList{"总计"});
        QCOMPARE(resultAmount(f, g, 69, "总计"), 2000.5);
        // With types: each type gets its header, its 小计 and the grand 总计.
        addWork("装修", 300, 20);
        ComputeSmallWorks(ctx);
        QCOMPARE(resultNames(f, g, 61, 69), (QStringList{"装饰部分", "其他部分", "小计", "小计", "总计"}));
        QCOMPARE(resultAmount(f, g, 66, "小计"), 300.0);
        QCOMPARE(resultAmount(f, g, 69, "总计"), 2300.5);
        // 装修 is numbered 1 although it was inserted last, and 围墙 comes out as 3, so numbering does
        // not follow insertion order.
        QCOMPARE(f.project->scalar("SELECT XH FROM B4_DY WHERE MC='装修'").toString(), QStringLiteral("1"));
        QCOMPARE(f.project->scalar("SELECT XH FROM B4_DY WHERE MC='围墙'").toString(), QStringLiteral("3"));
    }
};

QUARNO_TEST(Table5CalcTest)
#include "Table5CalcTest.moc"
