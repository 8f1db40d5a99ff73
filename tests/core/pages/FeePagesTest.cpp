/*
 * Exercises the fee-page operations against a fresh project fixture: exporting and importing Table
 * 2 and Table 5 fee templates, editing and restoring formulas, survey inputs and the small-works
 * lines. Each slot builds its own ProjectFixture and seeds it, usually by importing a fee template
 * or running FeeChain steps. It then drives the page functions through a WorkContext. Prompts are
 * scripted before each call by pushing file paths and Yes/No answers onto f.prompt, so the pushes
 * must come before the call that uses them. Messages are read back from f.prompt, and results are
 * checked by querying the B2, B4, B4_DY and B5 tables directly.
 */
#include "FeePages.h"
#include "../calc/FeeTestSupport.h"
#include "FeeChain.h"
#include "FeeTemplateFile.h"
#include "Table5Calc.h"
#include "TestRegistry.h"

#include <QFile>
#include <QTest>

using namespace quarno;
using namespace quarno::test;

namespace {

// Reads a whole file; a missing or unopenable file yields an empty array, so a comparison against
// it fails instead of matching.
QByteArray contents(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts work g's B5 rows whose kind XMLX lies between low and high with both ends included; the
// tests use 1..9 for 表五甲 rows and 11..12 for 表五乙 rows.
int b5Count(ProjectFixture& f, qint64 g, int low, int high) {
    return f.project
        ->scalar("SELECT count(*) FROM B5 WHERE GCID=?1 AND XMLX BETWEEN ?2 AND ?3", {g, low, high})
        .toInt();
}

} // namespace

class FeePagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void table2ExportRoundTrip() {
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        const qint64 g = f.gcid;
        f.importFeeTemplate(g, "线路管道工程");
        setParameter(f, g, "b2QFBBM", "线路管道工程");
        // Gives the cs variant a profit formula that differs from the standard one, so the export
        // can be shown to carry the variant's formula in YJ while bzYJ keeps the standard.
        f.project->exec("UPDATE B2 SET csYJ='人工费×7%' WHERE XM='利润'");
        WorkContext ctx = f.context(g, "cs");
        const QString target = f.env.paths().program("导出/我的取费"); // ".bqf" is appended
        QDir().mkpath(f.env.paths().program("导出"));
        // The save dialog is scripted: the next file prompt returns this path without its
        // extension.
        f.prompt.files.push_back(target);
        QVERIFY(exportTable2Template(ctx, f.libraryFile));
        QCOMPARE(f.prompt.texts().last(), QStringLiteral("导出成功［") + target + QStringLiteral(".bqf］。"));
        const QueryResult rows = readFeeTemplateFile(*f.dm, target + ".bqf", FeeTemplateKind::Table2);
        QVERIFY(rows.ok);
        // 31 is the row count of the imported 线路管道工程 template, the same count that
        // table2ImportDeclinedOrUnreadable finds in B2.
        QCOMPARE(rows.size(), size_t(31));
        bool found = false;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows.value(i, "XM").toString() == QStringLiteral("利润")) {
                // The variant's formula is the template's formula; the standard one stays.
                QCOMPARE(rows.value(i, "YJ").toString(), QStringLiteral("人工费×7%"));
                QCOMPARE(rows.value(i, "bzYJ").toString(), QStringLiteral("人工费×30%"));
                found = true;
            }
        QVERIFY(found);
    }

    // Each row gives: whether a file already sits at the target, the answer to the overwrite
    // question, whether the target folder exists, and the expected last prompt text, where %1 is
    // replaced by the target path.
    void exportRefusals_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("message");
        QTest::newRow("overwrite answered No")
            << true << false << true << "已有取费文件［旧.bqf］，是否进行覆盖？";
        QTest::newRow("overwrite answered Yes") << true << true << true << "导出成功［%1］。";
        // The target lies in a folder that does not exist, so the write fails and no file is
        // created.
        QTest::newRow("folder missing") << false << false << false << "导出失败，请检查。";
    }
    void exportRefusals() {
        QFETCH(bool, existing);
        QFETCH(bool, overwrite);
        QFETCH(bool, writable);
        QFETCH(QString, message);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        f.importFeeTemplate(g, "线路管道工程");
        const QString target =
            writable ? f.env.paths().program("旧.bqf") : f.env.paths().program("没有的文件夹/旧.bqf");
        if (existing) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        f.prompt.files.push_back(target);
        f.prompt.answers.push_back(overwrite ? Answer::Yes : Answer::No);
        WorkContext ctx = f.context(g);
        // The export reports success exactly when the overwrite was accepted; both the declined
        // overwrite and the missing folder return false.
        QCOMPARE(exportTable2Template(ctx, f.libraryFile), overwrite);
        QCOMPARE(f.prompt.texts().last(), message.contains("%1") ? message.arg(target) : message);
        // A declined overwrite must leave the old bytes in place.
        if (existing && !overwrite)
            QCOMPARE(contents(target), QByteArray("old"));
        if (overwrite)
            QCOMPARE(readFeeTemplateFile(*f.dm, target, FeeTemplateKind::Table2).size(), size_t(31));
        if (!writable)
            QVERIFY(!QFile::exists(target));
    }

    void table2PageImport() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        f.importFeeTemplate(g, "线路管道工程");
        // An 80% ratio and area code 2 are set before importing; the checks below show the ratio
        // folded into the night-work formula and the area fee switched on.
        setParameter(f, g, "b2CQBL", "80");
        setParameter(f, g, "xxSGDQ", "2");
        f.project->exec("UPDATE B2 SET YJ='1' WHERE XM='利润'");
        WorkContext ctx = f.context(g);
        const QString file = feeTemplateFile(f.libraryFile, "线路管道工程");
        // Imports twice, answering Yes each time, to show that a repeat import does not apply the
        // ratio a second time.
        for (int i = 0; i < 2; ++i) {
            f.prompt.files.push_back(file);
            f.prompt.answers.push_back(Answer::Yes);
            QVERIFY(importTable2Template(ctx, f.libraryFile));
            QCOMPARE(f.prompt.messages.last().text,
                     QStringLiteral("确实要导入取费文件［线路管道工程］吗？\n注：导入前将冲丢当前取费。"));
        }
        // The chosen template's name is recorded in the b2QFBBM parameter.
        QCOMPARE(workParameterText(*f.project, g, "b2QFBBM"), QStringLiteral("线路管道工程"));
        // The ratio once, however often the template is imported; the area's fee switched on.
        QCOMPARE(b2Formula(f, g, "夜间施工增加费"), QStringLiteral("人工费×2%×80%"));
        QCOMPARE(b2Formula(f, g, "特殊地区施工增加费"), QStringLiteral("总工日×3.2"));
        // The profit formula set to '1' above is replaced by the template's formula.
        QCOMPARE(b2Formula(f, g, "利润"), QStringLiteral("人工费×30%"));
        // A successful import marks Table 2 as changed in the context.
        QCOMPARE(ctx.marks.table2, kMarkChanged);
    }

    void table2ImportDeclinedOrUnreadable() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        f.importFeeTemplate(g, "线路管道工程");
        f.project->exec("UPDATE B2 SET YJ='1' WHERE XM='利润'");
        WorkContext ctx = f.context(g);
        f.prompt.files.push_back(feeTemplateFile(f.libraryFile, "线路管道工程"));
        // The first attempt is declined at the confirmation, so the import returns false.
        f.prompt.answers.push_back(Answer::No);
        QVERIFY(!importTable2Template(ctx, f.libraryFile));
        const QString junk = f.env.paths().program("坏.bqf");
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Bytes that are not an archive make the second import fail, and the error text names the
        // file's path.
        file.write("not an archive");
        file.close();
        f.prompt.files.push_back(junk);
        f.prompt.answers.push_back(Answer::Yes);
        QVERIFY(!importTable2Template(ctx, f.libraryFile));
        QVERIFY(f.prompt.texts().last().contains(junk));
        // Neither attempt touched B2: the hand-set formula and all 31 rows remain.
        QCOMPARE(b2Formula(f, g, "利润"), QStringLiteral("1"));
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B2 WHERE GCID=?1", {g}).toInt(), 31);
    }

    void formulaEdits() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        f.importFeeTemplate(g, "线路管道工程");
        // 10 skilled workdays and none unskilled; the amounts below imply a labour cost of 480,
        // since 480×10% = 48 and 480×30% = 144.
        setVariable(f, g, gcbl::kTable3, "技工总工日", 10);
        setVariable(f, g, gcbl::kTable3, "普工总工日", 0);
        WorkContext ctx = f.context(g);
        const qint64 id = f.project->scalar("SELECT ID FROM B2 WHERE XM='利润'").toLongLong();
        // The typed '*' is stored as '×'.
        setTable2Formula(ctx, id, "人工费*10%");
        QCOMPARE(b2Formula(f, g, "利润"), QStringLiteral("人工费×10%"));
        QCOMPARE(b2Amount(f, g, "利润"), 48.0);
        QVERIFY(restoreTable2Formula(ctx, id));
        QCOMPARE(b2Formula(f, g, "利润"), QStringLiteral("人工费×30%"));
        QCOMPARE(b2Amount(f, g, "利润"), 144.0);
        QVERIFY(!restoreTable2Formula(ctx, id)); // already the standard
        // With bzFY=0 the row counts as having no standard formula, so restore refuses even though
        // the formula differs.
        f.project->exec("UPDATE B2 SET bzFY=0 WHERE ID=?1", {id});
        setTable2Formula(ctx, id, "1");
        QVERIFY(!restoreTable2Formula(ctx, id)); // no standard formula
        // A parameter field: its ratio, then Table 2.
        setTable2Parameter(ctx, "b2CQBL", 50);
        // Setting b2CQBL to 50 rewrites the ratio in the formula and recomputes the amount:
        // 480×2%×50% = 4.8.
        QCOMPARE(b2Formula(f, g, "夜间施工增加费"), QStringLiteral("人工费×2%×50%"));
        QCOMPARE(b2Amount(f, g, "夜间施工增加费"), 4.8);
    }

    // importedTab picks the 表五乙 tab (Table5Tab::imported) instead of 表五甲; imported is the expected
    // return of the import.
    void table5Imports_data() {
        QTest::addColumn<bool>("importedTab");
        QTest::addColumn<bool>("imported");
        QTest::newRow("表五甲 from 标准") << false << true;
        // 标准 has no 表五乙 rows: refused, nothing deleted.
        QTest::newRow("表五乙 from 标准") << true << false;
    }
    void table5Imports() {
        QFETCH(bool, importedTab);
        QFETCH(bool, imported);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        WorkContext ctx = f.context(g);
        FeeChain chain(f.libraryFile, f.management.get());
        chain.ImportOtherFeeTemplate(ctx);
        chain.ComputeTable5B(ctx);
        // With one standard row removed, a successful import from 标准 raises the ordinary count by
        // exactly one.
        f.project->exec("DELETE FROM B5 WHERE XM='安全生产费'");
        // Renaming the kind-11 row marks the other tab, so the test can check afterwards that it
        // was left alone.
        f.project->exec("UPDATE B5 SET XM='引进设备费', YJ='100' WHERE XMLX=11");
        const int ordinary = b5Count(f, g, 1, 9);
        const Table5Tab tab = importedTab ? Table5Tab::imported() : Table5Tab::ordinary();
        f.prompt.files.push_back(otherFeeTemplateFile(f.libraryFile));
        f.prompt.answers.push_back(Answer::Yes);
        QCOMPARE(importTable5Template(ctx, f.libraryFile, tab), imported);
        if (imported) {
            QCOMPARE(b5Count(f, g, 1, 9), ordinary + 1);
            // A successful import records the file's name in b5QTFBBM.
            QCOMPARE(workParameterText(*f.project, g, "b5QTFBBM"), QStringLiteral("标准"));
        } else {
            QCOMPARE(f.prompt.texts().last(), QStringLiteral("其他费文件［标准］中没有本表的费用，未导入。"));
            QCOMPARE(b5Count(f, g, 1, 9), ordinary);
        }
        // The other tab is never touched.
        QCOMPARE(f.project->scalar("SELECT XM FROM B5 WHERE XMLX=11").toString(),
                 QStringLiteral("引进设备费"));
        // Kinds 11..12 still hold two rows in either case.
        QCOMPARE(b5Count(f, g, 11, 12), 2);
    }

    void table5ExportCoversTheTab() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        WorkContext ctx = f.context(g);
        FeeChain chain(f.libraryFile, f.management.get());
        chain.ImportOtherFeeTemplate(ctx);
        chain.ComputeTable5B(ctx);
        const QString target = f.env.paths().program("乙.btf");
        f.prompt.files.push_back(target);
        // Exports only the 表五乙 rows, which number two after ComputeTable5B.
        QVERIFY(exportTable5Template(ctx, f.libraryFile, Table5Tab::imported()));
        const QueryResult rows = readFeeTemplateFile(*f.dm, target, FeeTemplateKind::Table5);
        QCOMPARE(rows.size(), size_t(2));
        // Imported back on 表五甲 it has nothing for that tab.
        f.prompt.files.push_back(target);
        f.prompt.answers.push_back(Answer::Yes);
        // Importing that file on 表五甲 is refused, so the 19 ordinary rows stay as they were.
        QVERIFY(!importTable5Template(ctx, f.libraryFile, Table5Tab::ordinary()));
        QCOMPARE(b5Count(f, g, 1, 9), 19);
    }

    // ZD follows whether the formula is the standard one; the banded fees rewrite only those.
    void standardFormulaMark() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        WorkContext ctx = f.context(g);
        FeeChain chain(f.libraryFile, f.management.get());
        chain.ImportOtherFeeTemplate(ctx);
        // Management fees are computed at 工程总概算 = 3e6; the supervision row's standard formula at
        // that value is kept for comparison later.
        setVariable(f, g, gcbl::kTable2, "工程总概算", 3e6);
        chain.ComputeManagementFees(ctx);
        const qint64 id = f.project->scalar("SELECT ID FROM B5 WHERE XM='建设工程监理费'").toLongLong();
        const QString standard = f.project->scalar("SELECT bzYJ FROM B5 WHERE ID=?1", {id}).toString();
        // A hand formula that differs from bzYJ is stored with '×' and ZD=0.
        setTable5Formula(ctx, id, "500*2");
        QCOMPARE(f.project->scalar("SELECT YJ||'/'||ZD FROM B5 WHERE ID=?1", {id}).toString(),
                 QStringLiteral("500×2/0"));
        // With ZD=0, a recompute at a different 工程总概算 leaves the hand formula in place.
        setVariable(f, g, gcbl::kTable2, "工程总概算", 6e6);
        chain.ComputeManagementFees(ctx);
        QCOMPARE(f.project->scalar("SELECT YJ FROM B5 WHERE ID=?1", {id}).toString(),
                 QStringLiteral("500×2"));
        // Typed back to the standard: the bands own it again.
        setTable5Formula(ctx, id, f.project->scalar("SELECT bzYJ FROM B5 WHERE ID=?1", {id}).toString());
        QCOMPARE(f.project->scalar("SELECT ZD FROM B5 WHERE ID=?1", {id}).toInt(), 1);
        // Back at 3e6, the recompute rewrites the formula to the standard, which shows the row
        // follows the bands again.
        setVariable(f, g, gcbl::kTable2, "工程总概算", 3e6);
        chain.ComputeManagementFees(ctx);
        QCOMPARE(f.project->scalar("SELECT YJ FROM B5 WHERE ID=?1", {id}).toString(), standard);
        // Restoring: only a row with a standard formula that differs from it.
        QVERIFY(!restoreTable5Formula(ctx, id));
        setTable5Formula(ctx, id, "1");
        // Restoring brings back bzYJ and sets ZD to 1.
        QVERIFY(restoreTable5Formula(ctx, id));
        QCOMPARE(f.project->scalar("SELECT YJ||'/'||ZD FROM B5 WHERE ID=?1", {id}).toString(),
                 standard + "/1");
        // A kind-1 row with bzFY=0 has no standard formula, so restore refuses.
        const qint64 plain =
            f.project->scalar("SELECT ID FROM B5 WHERE bzFY=0 AND XMLX=1 LIMIT 1").toLongLong();
        setTable5Formula(ctx, plain, "7");
        QVERIFY(!restoreTable5Formula(ctx, plain));
    }

    void childNamesMakeTheParentsFormula() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        WorkContext ctx = f.context(g);
        FeeChain chain(f.libraryFile, f.management.get());
        chain.ImportOtherFeeTemplate(ctx);
        const qint64 parent = f.project->scalar("SELECT ID FROM B5 WHERE XM='勘察设计费'").toLongLong();
        QVERIFY(parent > 0);
        const QString before = f.project->scalar("SELECT YJ FROM B5 WHERE ID=?1", {parent}).toString();
        // Picks the parent's first child by PX: its FLID points at the parent's ZLID, and it is
        // not a root, since its ZLID differs from its FLID.
        const qint64 child =
            f.project
                ->scalar("SELECT c.ID FROM B5 c JOIN B5 p ON c.FLID=p.ZLID AND c.ZLID<>c.FLID WHERE p.ID=?1 "
                         "ORDER BY c.PX LIMIT 1",
                         {parent})
                .toLongLong();
        QVERIFY(child > 0);
        const QString name = f.project->scalar("SELECT XM FROM B5 WHERE ID=?1", {child}).toString();
        // The padded name is trimmed, and the parent's YJ gets the old name replaced by the new
        // one.
        setTable5Name(ctx, child, " " + name + "费用 ");
        QCOMPARE(f.project->scalar("SELECT YJ FROM B5 WHERE ID=?1", {parent}).toString(),
                 QString(before).replace(name, name + "费用"));
    }

    void survey() {
        ProjectFixture f("设备安装工程");
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        WorkContext ctx = f.context(g);
        FeeChain chain(f.libraryFile, f.management.get());
        chain.ImportOtherFeeTemplate(ctx);
        // Each work type has its own number of survey inputs: 9, 7 and 2.
        QCOMPARE(surveyInputs("设备安装工程").size(), size_t(9));
        QCOMPARE(surveyInputs("线路管道工程").size(), size_t(7));
        QCOMPARE(surveyInputs("通信管道工程").size(), size_t(2));
        setVariable(f, g, gcbl::kTable2, "工程总概算", 3e6);
        // 2.7 is stored as '2', and the survey fee formula becomes 2×4220 = 8440.
        setSurveyInput(ctx, "b5CKSB1", 2.7);
        QCOMPARE(workParameterText(*f.project, g, "b5CKSB1"), QStringLiteral("2"));
        QCOMPARE(f.project->scalar("SELECT YJ FROM B5 WHERE XM='勘察费'").toString(),
                 QStringLiteral("2×4220"));
        QCOMPARE(b5Amount(f, g, "勘察费"), 8440.0);
        // Stage 3 is stored in b5CKJD and appends a factor to both formulas; the design fee ends
        // in ×60%.
        setSurveyStage(ctx, 3);
        QCOMPARE(workParameterInt(*f.project, g, "b5CKJD"), 3);
        QVERIFY(f.project->scalar("SELECT YJ FROM B5 WHERE XM='设计费'").toString().endsWith("×60%"));
        QVERIFY(f.project->scalar("SELECT YJ FROM B5 WHERE XM='勘察费'").toString().startsWith("2×4220×"));
    }

    // Survey inputs given with a new work (a description) make its survey fee at creation.
    void surveyGivenWithTheWork() {
        ProjectFixture f("设备安装工程");
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        // The survey input is set before the context is built, as if it were supplied with the new
        // work.
        setParameter(f, g, "b5CKSB1", "2");
        WorkContext ctx = f.context(g);
        // kMarkNewWork makes the other-fee import compute the survey fee from the preset input.
        ctx.marks.basicInfo = kMarkNewWork;
        FeeChain chain(f.libraryFile, f.management.get());
        chain.ImportOtherFeeTemplate(ctx);
        QCOMPARE(f.project->scalar("SELECT YJ FROM B5 WHERE XM='勘察费'").toString(),
                 QStringLiteral("2×4220"));
        QCOMPARE(b5Amount(f, g, "勘察费"), 8440.0);
    }

    void smallWorks() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        WorkContext ctx = f.context(g);
        // Three blank lines are added; b is left unfinished, so it is dropped on leaving.
        const qint64 a = appendSmallWorksLine(ctx);
        const qint64 b = appendSmallWorksLine(ctx);
        const qint64 c = appendSmallWorksLine(ctx);
        // A new line's ZLID is 'LS' plus its ID padded to five digits.
        QCOMPARE(f.project->scalar("SELECT ZLID FROM B4 WHERE ID=?1", {a}).toString(),
                 QStringLiteral("LS%1").arg(a, 5, 10, QLatin1Char('0')));
        setSmallWorksValue(ctx, a, "MC", "围墙");
        setSmallWorksValue(ctx, a, "SL", 2.5);
        setSmallWorksValue(ctx, a, "JG", 100.005);
        setSmallWorksValue(ctx, c, "MC", "装修");
        setSmallWorksValue(ctx, c, "SL", 1);
        setSmallWorksValue(ctx, c, "JG", 50);
        setSmallWorksType(ctx, {c}, 20);
        // JE = 2.5 × 100.005 = 250.0125, stored as 250.01; the edits leave ZLID unchanged.
        QCOMPARE(f.project->scalar("SELECT JE||'/'||ZLID FROM B4 WHERE ID=?1", {a}).toString(),
                 QStringLiteral("250.01/%1").arg(a, 5, 10, QLatin1Char('0')));
        leaveSmallWorks(ctx, true);
        // The unfinished line goes; the results are there once.
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4 WHERE ID=?1", {b}).toInt(), 0);
        // Result 69's total is 250.01 + 1×50 = 300.01.
        QCOMPARE(resultAmount(f, g, 69, "总计"), 300.01);
        const int results = f.project->scalar("SELECT count(*) FROM B4_DY WHERE GCID=?1", {g}).toInt();
        // Leaving while the results are shown computes nothing.
        f.project->exec("UPDATE B4 SET SL=10 WHERE ID=?1", {a});
        // Passing false: the change of SL to 10 is not picked up, and no result rows are added.
        leaveSmallWorks(ctx, false);
        QCOMPARE(resultAmount(f, g, 69, "总计"), 300.01);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4_DY WHERE GCID=?1", {g}).toInt(), results);
        // Deleting a moves c to position 1 and shows the wait message.
        deleteSmallWorksLines(ctx, {a});
        QCOMPARE(f.project->scalar("SELECT PX FROM B4 WHERE ID=?1", {c}).toInt(), 1);
        QVERIFY(f.wait.history.contains(QStringLiteral("show:正在删除选择的项目，请稍候...")));
    }
};

QUARNO_TEST(FeePagesTest)
#include "FeePagesTest.moc"
