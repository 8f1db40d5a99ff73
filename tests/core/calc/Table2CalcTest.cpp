/*
 * Tests the Table 2 fee calculations. These cover the dispatch fee lookup by distance band and by
 * labour days, the tax formula's cable deduction, a full template computation and range sums. They
 * also cover importing a fee template with ratios, discounts and special-area settings. Most cases
 * seed a ProjectFixture with Table 3 and Table 4 variables through seedVariables or
 * importFeeTemplate, build a WorkContext and call one quarno function. They then read B2 amounts
 * or formulas back with the FeeTestSupport helpers, checking YJ and bzYJ together where both are
 * written.
 */
#include "Table2Calc.h"
#include "FeeChain.h"
#include "FeeTestSupport.h"
#include "Formula.h"
#include "TDM.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using namespace quarno::test;

class Table2CalcTest : public QObject {
    Q_OBJECT

    // Labour days and Table 3/4 totals a work's Table 2 is computed from.
    static void seedVariables(ProjectFixture& f, qint64 g, double jg, double pg, double materials) {
        setVariable(f, g, gcbl::kTable3, "技工总工日", jg);
        setVariable(f, g, gcbl::kTable3, "普工总工日", pg);
        setVariable(f, g, gcbl::kTable3, "总工日", jg + pg);
        setVariable(f, g, gcbl::kTable3, "表三乙—总计", 0);
        setVariable(f, g, gcbl::kTable3, "表三丙—总计", 0);
        setVariable(f, g, gcbl::kTable4, "表四材料—总计", materials);
        setVariable(f, g, gcbl::kTable4, "光电缆费", 0);
    }

private Q_SLOTS:
    void dispatchUnitFee_data() {
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("fee");
        // Bands close at their upper limit: 200 km still takes the lower band's 174.
        QTest::newRow("first band") << 50.0 << 141.0;
        QTest::newRow("band limit belongs below") << 200.0 << 174.0;
        QTest::newRow("inside") << 245.0 << 240.0;
        QTest::newRow("last band") << 4400.0 << 1271.0;
        // 4400 < d: (round(d − 4400) div 200) × 48 + 1271.
        QTest::newRow("less than a step beyond") << 4599.0 << 1271.0;
        QTest::newRow("three steps") << 5000.0 << 1415.0;
        // 4600.5 − 4400 rounds to 200 or 201; either way that is one step of 200, so 1271 + 48 =
        // 1319.
        QTest::newRow("half a km past a step") << 4600.5 << 1319.0;
    }
    void dispatchUnitFee() {
        QFETCH(double, distance);
        QFETCH(double, fee);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        QCOMPARE(quarno::dispatchUnitFee(*f.project, distance), fee);
    }

    void dispatchExtrapolationExample() {
        // The worked example: top band 100/50/5, the band ending at 100 gives 40; 245 km → 50.
        ProjectFixture f;
        QVERIFY(f.isValid());
        // Creating b2DQF in the main schema gives dispatchUnitFee this two-row band table in place
        // of the fixture's; with the fixture's, 245 km gives 240.
        QVERIFY(f.project->exec(
            "CREATE TABLE main.b2DQF(ID INTEGER PRIMARY KEY, MC TEXT, LC1 REAL, LC2 REAL, DQF REAL)"));
        QVERIFY(f.project->exec("INSERT INTO main.b2DQF(LC1,LC2,DQF) VALUES(0,100,40),(100,50,5)"));
        // 245 − 100 = 145, and 145 div 50 = 2 steps, so 40 + 2 × 5 = 50. 149 makes 0 steps (40)
        // and 150 makes one step (45).
        QCOMPARE(quarno::dispatchUnitFee(*f.project, 245), 50.0);
        QCOMPARE(quarno::dispatchUnitFee(*f.project, 149), 40.0);
        QCOMPARE(quarno::dispatchUnitFee(*f.project, 150), 45.0);
    }

    void dispatchPersons_data() {
        QTest::addColumn<double>("days");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("persons");
        QTest::newRow("equipment") << 600.0 << 0 << 10.0;
        QTest::newRow("line") << 600.0 << 1 << 12.0;
        QTest::newRow("line beyond") << 40000.0 << 1 << 131.0; // 125 + (10000 div 5000) × 3
    }
    void dispatchPersons() {
        QFETCH(double, days);
        QFETCH(int, kind);
        QFETCH(double, persons);
        ProjectFixture f;
        QVERIFY(f.isValid());
        QCOMPARE(quarno::dispatchPersons(*f.project, days, kind), persons);
    }

    // The unit fee F of the band is already the one-way fee per person for the whole distance,
    // so the formula is persons × F × 2 (there and back); the distance only picks the band.
    //  45 km, 3.70 days of a line work: 6 persons (the first band, up to 500 days); 26 < 45 ≤ 100:
    //   F = 141 → 6 × 141 × 2 = 1,692.00 (not 6 × 45 × 141 × 2 = 76,140.00: the distance is in F).
    //  26.5 km, 600 days: 12 persons; F = 141 → 12 × 141 × 2 = 3,384.00.
    //  5,000 km, 600 days: beyond the last band (4400, step 200, +48): F = (Round(600) div 200) × 48
    //   + 1,271 (the band 4000 < 4400 ≤ 4400) = 1,415 → 12 × 1,415 × 2 = 33,960.00.
    void dispatchFormula_data() {
        QTest::addColumn<QString>("distance");
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("formula");
        QTest::addColumn<double>("amount");
        // At 26 km no formula is written, and the check then takes the amount as 0.
        QTest::newRow("26 km: no fee") << "26" << 600.0 << "" << 0.0;
        QTest::newRow("45 km") << "45" << 3.7 << "6×141×2" << 1692.0;
        QTest::newRow("26.5 km") << "26.5" << 600.0 << "12×141×2" << 3384.0;
        QTest::newRow("beyond the table") << "5000" << 600.0 << "12×1415×2" << 33960.0;
    }
    void dispatchFormula() {
        QFETCH(QString, distance);
        QFETCH(double, days);
        QFETCH(QString, formula);
        QFETCH(double, amount);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        // The template is imported first so the 施工队伍调遣费 row exists. The days are split evenly
        // between skilled and ordinary labour.
        f.importFeeTemplate(g, "线路管道工程");
        seedVariables(f, g, days / 2, days / 2, 0);
        WorkContext ctx = f.context(g);
        setParameter(f, g, "xxSGJL", distance);
        quarno::ComputeDispatchFee(ctx, "线路管道工程");
        QCOMPARE(b2Formula(f, g, "施工队伍调遣费"), formula);
        QCOMPARE(f.project->scalar("SELECT bzYJ FROM B2 WHERE XM='施工队伍调遣费'").toString(), formula);
        // The amount is checked by passing the formula through ConLegaExp and MSEval, e.g. 6×141×2
        // gives 1692.
        QCOMPARE(formula.isEmpty() ? 0.0 : f.dm->MSEval(ConLegaExp(formula)), amount);
    }

    void taxFormulaCableDeduction() {
        // taxFormulaWithCables inserts -光电缆费 before the closing parenthesis when true, leaves a
        // formula that already has it unchanged, and takes it out when false.
        QCOMPARE(taxFormulaWithCables("(直接费+间接费+利润)×3.41%", true),
                 QStringLiteral("(直接费+间接费+利润-光电缆费)×3.41%"));
        QCOMPARE(taxFormulaWithCables("(直接费+间接费+利润-光电缆费)×3.41%", true),
                 QStringLiteral("(直接费+间接费+利润-光电缆费)×3.41%"));
        QCOMPARE(taxFormulaWithCables("(直接费+间接费+利润-光电缆费)×3.41%", false),
                 QStringLiteral("(直接费+间接费+利润)×3.41%"));

        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        f.importFeeTemplate(g, "线路管道工程");
        setVariable(f, g, gcbl::kTable4, "光电缆费", 3500);
        WorkContext ctx = f.context(g);
        QVERIFY(ctx.settings.b2KCGDL);
        // Called twice to show the deduction is added once, not stacked.
        quarno::AdjustTaxFormula(ctx);
        quarno::AdjustTaxFormula(ctx);
        const QString with = QStringLiteral("(直接费+间接费+利润-光电缆费)×3.41%");
        QCOMPARE(b2Formula(f, g, "税金"), with);
        QCOMPARE(f.project->scalar("SELECT bzYJ FROM B2 WHERE XM='税金'").toString(), with);
        // Cables listed with the equipment, or the tax base with cables: the deduction goes.
        ctx.settings.b4GLDSB = true;
        quarno::AdjustTaxFormula(ctx);
        QCOMPARE(b2Formula(f, g, "税金"), QStringLiteral("(直接费+间接费+利润)×3.41%"));
        // Restoring the deduction before the next switch shows that b2KCGDL = false alone removes
        // it.
        ctx.settings.b4GLDSB = false;
        quarno::AdjustTaxFormula(ctx);
        ctx.settings.b2KCGDL = false;
        quarno::AdjustTaxFormula(ctx);
        QCOMPARE(b2Formula(f, g, "税金"), QStringLiteral("(直接费+间接费+利润)×3.41%"));
    }

    void computeTemplate() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        f.importFeeTemplate(g, "线路管道工程");
        seedVariables(f, g, 10, 20, 1000);
        WorkContext ctx = f.context(g);
        quarno::ComputeTable2(ctx);
        // 人工费 = 10×48 + 20×19; 材料费 = 1000 + 3%; 措施费 = 人工费 × (1.5+1+5+6+5+2+2+3)% = 219.30;
        // 规费 = 230.57 + 36.03 + 8.60; 企业管理费 and 利润 30%;
        // 税金 = (2109.30 + 533.20 + 258.00) × 3.41% = 98.90705.
        const struct {
            const char* name;
            double amount;
        } expected[] = {{"人工费", 860},
                        {"技工费", 480},
                        {"普工费", 380},
                        {"辅助材料费", 30},
                        {"材料费", 1030},
                        {"直接工程费", 1890},
                        {"环境保护费", 12.9},
                        {"措施费", 219.3},
                        {"直接费", 2109.3},
                        {"社会保障费", 230.57},
                        {"规费", 275.2},
                        {"间接费", 533.2},
                        {"利润", 258},
                        {"特殊地区施工增加费", 0},
                        {"施工队伍调遣费", 0},
                        {"税金", 98.91},
                        {"建筑安装工程费", 2999.41}};
        // Each listed item is checked by name. 直接工程费 1890 = 860 + 1030 because machines and
        // instruments were seeded as 0, and 环境保护费 12.9 = 860 × 1.5%. 间接费 533.2 = 规费 275.2 + 企业管理费
        // 258, and the total is 2109.30 + 533.20 + 258.00 + 98.91 = 2999.41.
        for (const auto& e : expected)
            QCOMPARE(b2Amount(f, g, QString::fromUtf8(e.name)), e.amount);
        QCOMPARE(variable(f, g, gcbl::kTable2, "建筑安装工程费"), 2999.41);
        QCOMPARE(variable(f, g, gcbl::kTable2, "工程总概算"), 2999.41);
        QCOMPARE(f.project->scalar("SELECT Lev FROM B2 WHERE XM='技工费'").toInt(), 5);
        QCOMPARE(ctx.marks.table2, kMarkChanged);
    }

    void rangeSums_data() {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("formula");
        QTest::addColumn<double>("amount");
        // The children hold the amounts 1 to 5 under the labels given. 1～3 sums 1+2+3 = 6, and
        // 2～10 stops at the last child, giving 2+3+4+5 = 14. b～d covers b, c and d, giving 2+3+4 =
        // 9, and a range with no child gives 0.
        QTest::newRow("numeric 1 to 3 of 5") << QStringList{"1", "2", "3", "4", "5"} << "1～3之和" << 6.0;
        QTest::newRow("numeric 2 to 10") << QStringList{"1", "2", "3", "4", "5"} << "2～10之和" << 14.0;
        QTest::newRow("text labels") << QStringList{"a", "b", "c", "d", "e"} << "b～d之和" << 9.0;
        QTest::newRow("no child in range") << QStringList{"1", "2"} << "7～9之和" << 0.0;
    }
    void rangeSums() {
        QFETCH(QStringList, labels);
        QFETCH(QString, formula);
        QFETCH(double, amount);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        // The parent 合计 has ZLID '01' and holds the range formula. Its children take ZLID 0101,
        // 0102… under FLID '01', with XH as their label and a name carrying a parenthesised note.
        f.project->exec("INSERT INTO B2(GCID,ZLID,FLID,XH,XM,YJ,PX) VALUES(?1,'01','01','','合计',?2,1)",
                        {g, formula});
        for (int i = 0; i < labels.size(); ++i)
            f.project->exec("INSERT INTO B2(GCID,ZLID,FLID,XH,XM,YJ,PX) VALUES(?1,?2,'01',?3,?4,?5,?6)",
                            {g, QStringLiteral("01%1").arg(i + 1, 2, 10, QLatin1Char('0')), labels[i],
                             QStringLiteral("费%1(说明)").arg(i + 1), QString::number(i + 1), i + 2});
        // A deduction below zero shows 0.
        f.project->exec("INSERT INTO B2(GCID,ZLID,FLID,XH,XM,YJ,PX) VALUES(?1,'02','02','','扣减','0-5',99)",
                        {g});
        WorkContext ctx = f.context(g);
        quarno::ComputeTable2(ctx);
        QCOMPARE(b2Amount(f, g, "合计"), amount);
        QCOMPARE(b2Amount(f, g, "扣减"), 0.0);
    }

    void importAppliesRatiosAndDiscounts() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        // Expected effects: b2GRBL 50 shows as ×50% on 工程干扰费, b2RGYH 10 as ×90% on labour, and
        // b2JXYH 100 as ×0% on machines. b2DQLC 120 with b2DQDW 5 fill 2×0.62×120×5.
        setParameter(f, g, "b2GRBL", "50");
        setParameter(f, g, "b2CQBL", "100");
        setParameter(f, g, "b2RGYH", "10");
        setParameter(f, g, "b2JXYH", "100");
        setParameter(f, g, "b2DQLC", "120");
        setParameter(f, g, "b2DQDW", "5");
        WorkContext ctx = f.context(g);
        // FeeChain chooses the template itself and is expected to record its name in b2QFBBM.
        FeeChain chain(f.libraryFile, f.management.get());
        chain.ImportFeeTemplate(ctx);
        QCOMPARE(workParameterText(*f.project, g, "b2QFBBM"), QStringLiteral("线路管道工程"));
        QCOMPARE(b2Formula(f, g, "工程干扰费"), QStringLiteral("人工费×6%×50%"));
        QCOMPARE(b2Formula(f, g, "夜间施工增加费"), QStringLiteral("人工费×2%"));
        // The labour discount reaches 人工费 and its two parts; a sum is discounted as a whole.
        QCOMPARE(b2Formula(f, g, "人工费"), QStringLiteral("(技工总工日×48+普工总工日×19)×90%"));
        QCOMPARE(b2Formula(f, g, "技工费"), QStringLiteral("技工总工日×48×90%"));
        QCOMPARE(b2Formula(f, g, "普工费"), QStringLiteral("普工总工日×19×90%"));
        // A full discount is honoured as the field states it.
        QCOMPARE(b2Formula(f, g, "机械使用费"), QStringLiteral("表三乙—总计×0%"));
        QCOMPARE(b2Formula(f, g, "大型施工机械调遣费"), QStringLiteral("2×0.62×120×5"));
        // bzYJ receives the same adjusted formula as YJ.
        QCOMPARE(f.project->scalar("SELECT bzYJ FROM B2 WHERE XM='工程干扰费'").toString(),
                 QStringLiteral("人工费×6%×50%"));
    }

    void importForNewWorkInSpecialArea() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        setParameter(f, g, "xxSGJL", "80");
        setParameter(f, g, "xxSGDQ", "2");
        setParameter(f, g, "b2GRBL", "50");
        WorkContext ctx = f.context(g);
        // Marking the work new is expected to make the import copy xxSGJL 80 into b2DQLC. With
        // xxSGDQ 2 set, it should also leave the special-area formula without its ×0 factor.
        ctx.marks.basicInfo = kMarkNewWork;
        FeeChain chain(f.libraryFile, f.management.get());
        chain.ImportFeeTemplate(ctx);
        QCOMPARE(workParameterNumber(*f.project, g, "b2DQLC"), 80.0);
        QCOMPARE(b2Formula(f, g, "特殊地区施工增加费"), QStringLiteral("总工日×3.2"));
        // Ratios given with a new work reach its formulas.
        QCOMPARE(b2Formula(f, g, "工程干扰费"), QStringLiteral("人工费×6%×50%"));
    }

    void missingTemplateKeepsRows() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        f.importFeeTemplate(g, "线路管道工程");
        const int before = f.project->scalar("SELECT count(*) FROM B2 WHERE GCID=?1", {g}).toInt();
        WorkContext ctx = f.context(g);
        // A path that does not exist makes ImportFeeTemplate return false and leaves the B2 row
        // count as it was; the prompt names the file between full-width brackets.
        QVERIFY(!quarno::ImportFeeTemplate(ctx, f.libraryFile + ".nowhere.bqf", "无"));
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B2 WHERE GCID=?1", {g}).toInt(), before);
        QVERIFY(!f.prompt.messages.isEmpty());
        QVERIFY(f.prompt.texts().last().startsWith(QStringLiteral("取费文件［")));
        QVERIFY(f.prompt.texts().last().endsWith(QStringLiteral("］不存在，请检查。")));
    }

    void rowsFoundByNameBeforeParenthesis() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        f.importFeeTemplate(g, "线路管道工程");
        // Renaming adds a parenthesised suffix; AdjustTaxFormula is expected to find the row by
        // the part before it.
        f.project->exec("UPDATE B2 SET XM='税金(含附加)' WHERE XM='税金'");
        setVariable(f, g, gcbl::kTable4, "光电缆费", 10);
        WorkContext ctx = f.context(g);
        quarno::AdjustTaxFormula(ctx);
        QCOMPARE(b2Formula(f, g, "税金(含附加)"), QStringLiteral("(直接费+间接费+利润-光电缆费)×3.41%"));
    }
};

QUARNO_TEST(Table2CalcTest)
#include "Table2CalcTest.moc"
