/*
 * Checks how fee ratio and discount fields become percentage suffixes on Table 2 formulas, first
 * as a pure string rewrite and then through the project database. applyRatio takes a formula, the
 * factor it was last given and a new factor, and strips only a trailing suffix that matches the
 * old factor before it appends the new one; a factor of 100 leaves no suffix. ratioFactor turns a
 * stored field value into such a factor. The fixture tests run the fee chain's template import,
 * the per-field rewrite and template loading against a project, and read the resulting B2 rows
 * back.
 */
#include "FeeRatios.h"
#include "FeeChain.h"
#include "FeeTestSupport.h"
#include "Table2Calc.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using namespace quarno::test;

class FeeRatiosTest : public QObject {
    Q_OBJECT

    static QString stdFormula(ProjectFixture& f, qint64 g, const QString& xm) {
        // Reads the bzYJ column of the same B2 row, so a test can see that a field change rewrites
        // it along with the formula.
        return f.project->scalar("SELECT bzYJ FROM B2 WHERE GCID=?1 AND XM=?2", {g, xm}).toString();
    }

private Q_SLOTS:
    // Each row gives a formula, the factor it currently carries, the factor to apply, and the
    // exact string expected.
    void applyRatio_data() {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<double>("oldFactor");
        QTest::addColumn<double>("newFactor");
        QTest::addColumn<QString>("expected");
        // The shipped formula keeps its own rate; the ratio is a suffix of its own.
        QTest::newRow("night work at 80") << "人工费×2%" << 100.0 << 80.0 << "人工费×2%×80%";
        QTest::newRow("night work 80 to 90") << "人工费×2%×80%" << 80.0 << 90.0 << "人工费×2%×90%";
        QTest::newRow("night work back to neutral") << "人工费×2%×80%" << 80.0 << 100.0 << "人工费×2%";
        QTest::newRow("neutral on a fresh formula") << "人工费×2%" << 100.0 << 100.0 << "人工费×2%";
        // At an old factor of 100 no suffix is expected, so the formula's own ×2% is never cut,
        // and a new ×2% is appended after it.
        QTest::newRow("suffix equal to the own rate is not ours at neutral")
            << "人工费×2%" << 100.0 << 2.0 << "人工费×2%×2%";
        // A sum is discounted as a whole, and the parentheses go with the suffix.
        QTest::newRow("labour discount 10")
            << "技工总工日×48+普工总工日×19" << 100.0 << 90.0 << "(技工总工日×48+普工总工日×19)×90%";
        // Changing the factor of a sum strips both the old suffix and the parentheses that came
        // with it, then wraps the sum again.
        QTest::newRow("labour discount 10 to 20")
            << "(技工总工日×48+普工总工日×19)×90%" << 90.0 << 80.0 << "(技工总工日×48+普工总工日×19)×80%";
        QTest::newRow("labour discount removed")
            << "(技工总工日×48+普工总工日×19)×90%" << 90.0 << 100.0 << "技工总工日×48+普工总工日×19";
        QTest::newRow("a full-width sign is a sum") << "甲＋乙" << 100.0 << 95.0 << "(甲＋乙)×95%";
        QTest::newRow("a name with a dash is no sum") << "表三乙—总计" << 100.0 << 95.0 << "表三乙—总计×95%";
        QTest::newRow("machine discount removed") << "表三乙—总计×95%" << 95.0 << 100.0 << "表三乙—总计";
        QTest::newRow("full discount") << "表三乙—总计" << 100.0 << 0.0 << "表三乙—总计×0%";
        // The user changed the formula: nothing of it is cut, the new suffix is appended.
        QTest::newRow("hand-edited rate") << "人工费×3%" << 80.0 << 90.0 << "人工费×3%×90%";
        // The trailing +5 means the formula no longer ends in the old ×80%, so the old suffix is
        // left in place and the whole expression is wrapped and suffixed.
        QTest::newRow("hand-edited after the suffix")
            << "人工费×2%×80%+5" << 80.0 << 90.0 << "(人工费×2%×80%+5)×90%";
        QTest::newRow("hand-edited, back to neutral") << "人工费×3%" << 80.0 << 100.0 << "人工费×3%";
        // A formula that is already fully parenthesised gets the suffix directly; the last row
        // shows that removing the suffix drops those parentheses as well.
        QTest::newRow("user's own parentheses are not doubled")
            << "(甲+乙)" << 100.0 << 90.0 << "(甲+乙)×90%";
        QTest::newRow("user's parentheses, back to neutral") << "(甲+乙)×90%" << 90.0 << 100.0 << "甲+乙";
        QTest::newRow("empty stays empty") << "" << 100.0 << 80.0 << "";
        // Whitespace-only input is trimmed to empty and gets no suffix.
        QTest::newRow("blank stays empty") << "  " << 80.0 << 100.0 << "";
    }
    void applyRatio() {
        QFETCH(QString, formula);
        QFETCH(double, oldFactor);
        QFETCH(double, newFactor);
        QFETCH(QString, expected);
        QCOMPARE(quarno::applyRatio(formula, oldFactor, newFactor), expected);
    }

    // Ratio fields pass their value through unchanged, and discount fields give 100 minus the
    // value, so 10 becomes 90.
    void factors_data() {
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("factor");
        QTest::newRow("ratio") << "b2CQBL" << 80.0 << 80.0;
        QTest::newRow("discount") << "b2RGYH" << 10.0 << 90.0;
        QTest::newRow("no discount is neutral") << "b2JXYH" << 0.0 << 100.0;
        // A value outside a field's accepted range falls back to the neutral factor of 100 rather
        // than being clamped.
        QTest::newRow("above the field's range") << "b2SWBL" << 150.0 << 100.0;
        QTest::newRow("below the field's range") << "b2YBYH" << -5.0 << 100.0;
    }
    void factors() {
        QFETCH(QString, parameter);
        QFETCH(double, value);
        QFETCH(double, factor);
        const FeeRatioField* field = findFeeRatioField(parameter);
        QVERIFY(field);
        QCOMPARE(ratioFactor(*field, value), factor);
    }

    // The chain's import, then the page's fields: each field rewrites only its own suffix.
    void importThenPageChange() {
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        const qint64 g = f.gcid;
        setParameter(f, g, "b2CQBL", "80");
        setParameter(f, g, "b2RGYH", "10");
        WorkContext ctx = f.context(g);
        FeeChain chain(f.libraryFile, f.management.get());
        chain.ImportFeeTemplate(ctx);
        QCOMPARE(b2Formula(f, g, "夜间施工增加费"), QStringLiteral("人工费×2%×80%"));
        QCOMPARE(b2Formula(f, g, "人工费"), QStringLiteral("(技工总工日×48+普工总工日×19)×90%"));

        const FeeRatioField* cqbl = findFeeRatioField("b2CQBL");
        const FeeRatioField* rgyh = findFeeRatioField("b2RGYH");
        // applyRatioField is given the old and new factors, and it also stores the new value in
        // the work's parameter, as checked two lines below.
        QVERIFY(applyRatioField(ctx, *cqbl, 80, 90));
        QCOMPARE(b2Formula(f, g, "夜间施工增加费"), QStringLiteral("人工费×2%×90%"));
        QCOMPARE(stdFormula(f, g, "夜间施工增加费"), QStringLiteral("人工费×2%×90%"));
        QCOMPARE(workParameterNumber(*f.project, g, "b2CQBL"), 90.0);
        QVERIFY(applyRatioField(ctx, *cqbl, 90, 100));
        QCOMPARE(b2Formula(f, g, "夜间施工增加费"), QStringLiteral("人工费×2%"));
        // Lifting the labour discount also clears the suffix from the 技工费 and 普工费 rows.
        QVERIFY(applyRatioField(ctx, *rgyh, 10, 0));
        QCOMPARE(b2Formula(f, g, "人工费"), QStringLiteral("技工总工日×48+普工总工日×19"));
        QCOMPARE(b2Formula(f, g, "技工费"), QStringLiteral("技工总工日×48"));
        QCOMPARE(b2Formula(f, g, "普工费"), QStringLiteral("普工总工日×19"));
        // Another field's row is not touched.
        QCOMPARE(b2Formula(f, g, "冬雨季施工增加费"), QStringLiteral("人工费×2%"));
    }

    void loadThenApplyIsOnce() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        setParameter(f, g, "b2SWBL", "60");
        WorkContext ctx = f.context(g);
        const QString file = feeTemplateFile(f.libraryFile, "线路管道工程");
        // Loading and applying twice must not stack two ×60% suffixes, because each load replaces
        // the rows the previous one wrote.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(loadFeeTemplateRows(ctx, file, "我的模板"));
            applyFeeTemplateParameters(ctx);
        }
        QCOMPARE(b2Formula(f, g, "冬雨季施工增加费"), QStringLiteral("人工费×2%×60%"));
        QCOMPARE(workParameterText(*f.project, g, "b2QFBBM"), QStringLiteral("我的模板"));
    }

    // Ratios given with a new work (a description) reach its formulas on creation.
    void newWorkTakesItsRatios() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        setParameter(f, g, "b2JXYH", "5");
        setParameter(f, g, "b2GRBL", "50");
        WorkContext ctx = f.context(g);
        // Marking the basic information as a new work makes the import pick up the ratios already
        // set on the work: 5 % machine discount → ×95%, 50 % interference ratio → ×50%.
        ctx.marks.basicInfo = kMarkNewWork;
        FeeChain chain(f.libraryFile, f.management.get());
        chain.ImportFeeTemplate(ctx);
        QCOMPARE(b2Formula(f, g, "机械使用费"), QStringLiteral("表三乙—总计×95%"));
        QCOMPARE(b2Formula(f, g, "工程干扰费"), QStringLiteral("人工费×6%×50%"));
        QCOMPARE(b2Formula(f, g, "夜间施工增加费"), QStringLiteral("人工费×2%"));
    }

    void emptyTemplateChangesNothing() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        f.importFeeTemplate(g, "线路管道工程");
        const QString copy = f.dm->DecDataFile(feeTemplateFile(f.libraryFile, "线路管道工程"));
        QVERIFY(!copy.isEmpty());
        {
            // The database handle is scoped so it closes before the edited copy is encrypted back
            // into a template file.
            auto db = Database::open(copy);
            QVERIFY(db && db->exec("DELETE FROM QFB"));
        }
        const QString empty = f.env.paths().program("空模板.bqf");
        QVERIFY(f.dm->EncDataFile(copy, empty, true));
        WorkContext ctx = f.context(g);
        // A template whose fee table is empty is refused with a prompt, and the B2 rows imported
        // at the start stay at the same count.
        QVERIFY(!loadFeeTemplateRows(ctx, empty, "空模板"));
        QCOMPARE(f.prompt.texts().last(), QStringLiteral("取费文件［空模板］中没有费用，未导入。"));
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B2 WHERE GCID=?1", {g}).toInt(), 31);
    }
};

QUARNO_TEST(FeeRatiosTest)
#include "FeeRatiosTest.moc"
