/*
 * Checks the Table 4 calculations against hand-worked figures: transport-rate lookup, material
 * lists split by supply source and category, installed and imported equipment lists, main-material
 * analysis from Table 3 lines, purchase-rate setup and row numbering. Each test builds a fresh
 * ProjectFixture, seeds B4 or B4_TZ lines through the Table4Fixtures helpers, and runs a compute
 * call on a WorkContext. It then reads the generated B4_DY result rows, or the GCBL variables
 * after RebuildVariables. RebuildVariables comes after the compute call, so the variables are
 * built from the B4_DY rows that call has just written.
 */
#include "Table4Calc.h"
#include "BudgetVariables.h"
#include "Table4Fixtures.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using namespace quarno::test;

class Table4CalcTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Probes both sides of each band limit: a distance equal to a limit (100) takes the lower
    // band's rate. Beyond the last band, a remainder shorter than one step (249) adds nothing over
    // the 150 row.
    void transportRate_data() {
        QTest::addColumn<int>("category");
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("rate");
        QTest::newRow("none") << 1 << 0.0 << 0.0;
        QTest::newRow("first band") << 1 << 50.0 << 1.0;
        QTest::newRow("limit belongs below") << 1 << 100.0 << 1.0;
        QTest::newRow("second band") << 1 << 150.0 << 1.5;
        QTest::newRow("beyond, less than a step") << 1 << 249.0 << 1.5;
        QTest::newRow("beyond, two steps") << 1 << 450.0 << 1.9;
        QTest::newRow("equipment") << 8 << 150.0 << 0.7;
    }
    void transportRate() {
        QFETCH(int, category);
        QFETCH(double, distance);
        QFETCH(double, rate);
        ProjectFixture f;
        QVERIFY(f.isValid());
        // The rates here come from seedWorkedTransportRates and not from the project's own table,
        // so the expected values are the worked ones in the data rows.
        seedWorkedTransportRates(f);
        QCOMPARE(LookupTransportRate(*f.project, category, distance), rate);
    }

    void transportRateShipped() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        // Uses the rates shipped with the project. Category 5 at 2000 km is 45. At 2600 km, 600 km
        // beyond holds two whole steps of 250, each adding 3: 45 + 2×3 = 51.
        QCOMPARE(LookupTransportRate(*f.project, 5, 2000), 45.0);
        // 2600 km: 2 steps of 250 beyond 2000.
        QCOMPARE(LookupTransportRate(*f.project, 5, 2600), 51.0);
    }

    void materialsWithoutFees() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        // No fee lines are seeded, so each amount is just quantity × price: 10 × 3.5 = 35 here and
        // 5 × 1 = 5 for the second line.
        addTable4Line(f, g, 3, "光缆", "m", 10, 3.5, 10, 10);
        addTable4Line(f, g, 3, "挂钩", "只", 5, 1, 60, 20);
        WorkContext ctx = f.context(g);
        ComputeMaterials(ctx, true);
        // The two lines fall into separate supply blocks, so there are two 总计 rows, 35 and 5,
        // whose sum is the 40 checked below.
        QCOMPARE(resultNames(f, g, 1, 9), (QStringList{"甲供材料", "乙供材料", "总计", "总计"}));
        QCOMPARE(resultAmount(f, g, 9, "总计"), 35.0);
        QCOMPARE(f.project->scalar("SELECT sum(JE) FROM B4_DY WHERE GCID=?1 AND XMLX=9", {g}).toDouble(),
                 40.0);
        // Computing the list also marks the domestic Table 4 page as changed.
        QCOMPARE(ctx.marks.table4Domestic, kMarkChanged);
    }

    void materialsOwnerAndContractorBlocks() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        // Each 乙供 category gets its own fee rates: 塑料 runs 4.3 % freight, and the 其他 line in the
        // worked figures runs 3.6 % (50 × 3.6 % = 1.80).
        seedOwnerAndContractorMaterials(f, g);
        WorkContext ctx = f.context(g);
        ComputeMaterials(ctx, true);
        // 甲供 光缆 3500: 运杂费 1% 35.00, 运输保险费 0.1% 3.50, 采购及保管费 1.1% 38.50 → 3577.00.
        QCOMPARE(resultAmount(f, g, 8, "%光缆类合计%"), 3577.0);
        // LY1099 is the 总计 row of the 甲供 block and LY2099 that of the 乙供 block.
        QCOMPARE(f.project->scalar("SELECT JE FROM B4_DY WHERE ZLID='LY1099'").toDouble(), 3577.0);
        QCOMPARE(f.project->scalar("SELECT MC FROM B4_DY WHERE ZLID='LY1099'").toString(),
                 QStringLiteral("总计"));
        // 乙供 (category 0 counts as 其他, source 0 as 乙供): 塑料 200 → 8.60 + 0.20 + 2.20 = 211.00;
        // 其他 50 → 1.80 + 0.05 + 0.55 = 52.40.
        QCOMPARE(f.project->scalar("SELECT JE FROM B4_DY WHERE ZLID='LY2099'").toDouble(), 263.4);
        QCOMPARE(f.project->scalar("SELECT MC FROM B4_DY WHERE ZLID='LY2099'").toString(),
                 QStringLiteral("总计: 合计1+合计2"));
        // Collects the captions of the 塑料 category block in the 乙供 block, skipping the material
        // line itself (XMLX 3), in display order.
        const QStringList block20 = [&] {
            QStringList out;
            for (const auto& row :
                 f.project->query("SELECT MC FROM B4_DY WHERE FLID LIKE 'LY20LB30%' AND XMLX<>3 ORDER BY PX")
                     .rows)
                out << row[0].toString();
            return out;
        }();
        QCOMPARE(block20,
                 (QStringList{"(1) 塑料类小计1", "(2) 运杂费 (小计1×4.3%)", "(3) 运输保险费 (小计1×0.1%)",
                              "(4) 采购及保管费 (小计1×1.1%)", "(5) 塑料类合计1 [(1)～(4)之和]"}));
        // The agency fee of 0 % makes no line.
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4_DY WHERE MC LIKE '%采购代理%'").toInt(), 0);

        RebuildVariables(ctx, gcbl::kTable4);
        QCOMPARE(variable(f, g, 4, "甲供材料费"), 3577.0);
        QCOMPARE(variable(f, g, 4, "乙供材料费"), 263.4);
        // The material-list total takes only 263.4 of 乙供; the 3577 of 甲供 is left out as the
        // setting is off.
        QCOMPARE(variable(f, g, 4, "表四材料—总计"), 263.4); // 甲供 not counted (b4JQJGC off)
        // Cables as the category totals of the material list.
        QCOMPARE(variable(f, g, 4, "光电缆费"), 3577.0);
    }

    void materialsSingleBlock() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        seedOwnerAndContractorMaterials(f, g);
        // With b4JGYG set to 0, both sources merge into one block under LY0099: 3577 + 263.4 =
        // 3840.4. No XMLX 1 source heading is written, and both source variables read 0.
        setParameter(f, g, "b4JGYG", "0");
        WorkContext ctx = f.context(g);
        ComputeMaterials(ctx, true);
        QCOMPARE(f.project->scalar("SELECT JE FROM B4_DY WHERE ZLID='LY0099'").toDouble(), 3840.4);
        QCOMPARE(f.project->scalar("SELECT MC FROM B4_DY WHERE ZLID='LY0099'").toString(),
                 QStringLiteral("总计: 合计1～合计3之和"));
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4_DY WHERE XMLX=1").toInt(), 0);
        RebuildVariables(ctx, gcbl::kTable4);
        QCOMPARE(variable(f, g, 4, "甲供材料费"), 0.0);
        QCOMPARE(variable(f, g, 4, "乙供材料费"), 0.0);
        QCOMPARE(variable(f, g, 4, "表四材料—总计"), 3840.4);
    }

    void fixedAgencyAmountsAndZeroRates() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        setParameter(f, g, "b4JGYG", "0");
        // Adds an agency fee given as fixed amounts per category rather than percentages: 100 on
        // 光缆 and 0 elsewhere.
        f.project->exec("INSERT INTO B4_TZ(GCID,XM,XS,KXXS,LY,XMLX,FJ,SZ,PX) VALUES(?1,'采购代理服务费',"
                        "'光缆＝100,电缆＝0,塑料＝0,木材＝0,水泥＝0,其他＝0','调整费用(元)',10,7,0,1,1)",
                        {g});
        addTable4Line(f, g, 3, "光缆", "m", 10, 3.5, 10, 20);
        addTable4Line(f, g, 3, "木材", "m3", 1, 800, 40, 20);
        WorkContext ctx = f.context(g);
        ComputeMaterials(ctx, true);
        // Total 935 = 35 (光缆) + 100 (its fixed agency fee) + 800 (木材 1 × 800).
        QCOMPARE(resultAmount(f, g, 7, "%采购代理服务费%"), 100.0);
        // The rate 0 of 木材 gives no fee line: only its 类合计 stays.
        QCOMPARE(
            f.project->scalar("SELECT count(*) FROM B4_DY WHERE FLID='LY00LB40' AND XMLX IN (6,7)").toInt(),
            0);
        QCOMPARE(resultAmount(f, g, 8, "%木材类合计%"), 800.0);
        QCOMPARE(f.project->scalar("SELECT JE FROM B4_DY WHERE ZLID='LY0099'").toDouble(), 935.0);
    }

    void additionalCategories() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        setParameter(f, g, "b4JGYG", "0");
        // Defines an extra category 附加一 with a 5 % mark-up. The 附加材料 line below joins it through
        // its category code 71.
        f.project->exec("INSERT INTO B4_TZ(GCID,XM,XS,LY,XMLX,FJ,SZ,PX) VALUES(?1,'附加一','5',10,7,1,1,5)",
                        {g});
        addTable4Line(f, g, 3, "塑料", "m", 10, 10, 30, 20);
        addTable4Line(f, g, 3, "附加材料", "个", 4, 50, 71, 20);
        WorkContext ctx = f.context(g);
        ComputeMaterials(ctx, true);
        // No standard fee: 合计1 = 100 (the 塑料 line); 附加一 200 + 5 % = 210.
        QCOMPARE(resultAmount(f, g, 8, "合计1"), 100.0);
        QCOMPARE(resultAmount(f, g, 7, "%加成%"), 10.0);
        QCOMPARE(resultAmount(f, g, 8, "%附加一类合计%"), 210.0);
        QCOMPARE(f.project->scalar("SELECT JE FROM B4_DY WHERE ZLID='LY0099'").toDouble(), 310.0);
        QCOMPARE(f.project->scalar("SELECT MC FROM B4_DY WHERE ZLID='LY0099'").toString(),
                 QStringLiteral("总计: 合计1+合计2"));
        // The added category gets its own numbered 合计, after the standard ones: 4 × 50 = 200, plus
        // 10 for the 5 % mark-up, gives 210.
        QCOMPARE(resultAmount(f, g, 8, "(3) 附加一类合计2"), 210.0);
    }

    void installedEquipment() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        // copyFeeLines supplies the standard fee rates, which the tests without it lack.
        copyFeeLines(f, g);
        addTable4Line(f, g, 13, "光发射机", "台", 2, 5000);
        addTable4Line(f, g, 13, "光接收机", "台", 4, 1200);
        WorkContext ctx = f.context(g);
        // Passing true computes the domestic equipment list (XMLX 11–19); false computes the
        // imported list (XMLX 43–49), as importedPriceChain and emptyListsGetTheirTotal show.
        ComputeInstalledEquipment(ctx, true);
        // S = 14800: 运杂费 0.8 % 118.40, 运输保险费 0.4 % 59.20, 采购及保管费 0.82 % 121.36.
        QCOMPARE(resultNames(f, g, 11, 19),
                 (QStringList{"(1) 小计 (1～2项之和)", "(2) 运杂费 (小计×0.8%)", "(3) 运输保险费 (小计×0.4%)",
                              "(4) 采购及保管费 (小计×0.82%)", "总计: (1)～(4)之和"}));
        // 14800 = 2 × 5000 + 4 × 1200, and 14800 + 118.40 + 59.20 + 121.36 = 15098.96.
        QCOMPARE(resultAmount(f, g, 19, "总计%"), 15098.96);
        RebuildVariables(ctx, gcbl::kTable4);
        QCOMPARE(variable(f, g, 4, "安装设备费"), 15098.96);
    }

    // Cables listed with the installed equipment: the cable block carries every variant's
    // amounts whichever variant is computed, so compiled and review figures stand side by side.
    //  光缆 1000 m × 3.5 = 3500 compiled and audited, 800 m × 3.5 = 2800 in the first review;
    //  fees of the 甲供 rates on 光缆: 运杂费 1 % (35.00 / 28.00), 运输保险费 0.1 % (3.50 / 2.80),
    //  采购及保管费 1.1 % (38.50 / 30.80); 光缆类合计 3577.00 / 2861.60.
    void cableBlockCarriesEveryVariant_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("lybz");
        // lybz is the variant tag the result rows are looked up under: 0 for compiled, 19 for the
        // first review, 29 for the audit.
        QTest::newRow("compiled") << "" << 0;
        QTest::newRow("first review") << "cs" << 19;
        QTest::newRow("audit") << "sj" << 29;
    }
    void cableBlockCarriesEveryVariant() {
        QFETCH(QString, prefix);
        QFETCH(int, lybz);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        copyFeeLines(f, g);
        addTable4Line(f, g, 3, "光缆", "m", 1000, 3.5, 10, 10);
        // Only the first-review quantity changes, to 800. The audit quantity stays equal to the
        // compiled 1000, which is why the sjJE column repeats the JE figures.
        f.project->exec("UPDATE B4 SET csSL=800 WHERE XMLX=3");
        addTable4Line(f, g, 13, "光发射机", "台", 1, 5000);
        WorkContext ctx = f.context(g, prefix);
        // b4GLDSB lists the cables with the installed equipment, in the XMLX 16–18 block rather
        // than the material list.
        ctx.settings.b4GLDSB = true;
        ComputeMaterials(ctx, true);
        const struct {
            const char* mc;
            int xmlx;
            double je, csJE, sjJE;
        } rows[] = {{"%光缆类小计%", 16, 3500, 2800, 3500},
                    {"%运杂费%", 17, 35, 28, 35},
                    {"%运输保险费%", 17, 3.5, 2.8, 3.5},
                    {"%采购及保管费%", 17, 38.5, 30.8, 38.5},
                    {"%光缆类合计%", 18, 3577, 2861.6, 3577}};
        // Whichever variant is computed, all three amount columns must hold their own variant's
        // figures.
        for (const auto& r : rows) {
            const QString mc = QString::fromUtf8(r.mc);
            QCOMPARE(resultAmount(f, g, r.xmlx, mc, lybz, "JE"), r.je);
            QCOMPARE(resultAmount(f, g, r.xmlx, mc, lybz, "csJE"), r.csJE);
            QCOMPARE(resultAmount(f, g, r.xmlx, mc, lybz, "sjJE"), r.sjJE);
        }
        QVERIFY(f.prompt.messages.isEmpty());
    }

    void importedPriceChain() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        copyFeeLines(f, g);
        // Exchange setting 700: the foreign CIF of 1052.79 × 700 / 100 gives the 7369.53 RMB
        // checked below.
        setParameter(f, g, "b4WBHL", "700");
        // Type 43 lines are priced in foreign currency through the last argument: 2 × 400 + 1 ×
        // 200 = 1000 FOB, with no RMB price.
        addTable4Line(f, g, 43, "编码器", "台", 2, 0, 0, 0, 400);
        addTable4Line(f, g, 43, "复用器", "台", 1, 0, 0, 0, 200);
        WorkContext ctx = f.context(g);
        ComputeInstalledEquipment(ctx, false);
        // FOB 1000; freight 5 % 50; insurance (1050) × 0.266 % = 2.79; CIF 1052.79 → RMB 7369.53.
        QCOMPARE(resultAmount(f, g, 47, "(1) FOB", 0, "WBJE"), 1000.0);
        QCOMPARE(f.project->scalar("SELECT GG FROM B4_DY WHERE MC='(1) FOB'").toString(),
                 QStringLiteral("1～2项之和"));
        QCOMPARE(resultAmount(f, g, 47, "(3) 国外运输保险费", 0, "WBJE"), 2.79);
        QCOMPARE(resultAmount(f, g, 47, "(4) CIF", 0, "WBJE"), 1052.79);
        // The insurance base 1050 is FOB plus the 50 freight: 1050 × 0.266 % = 2.793, rounded to
        // 2.79.
        QCOMPARE(resultAmount(f, g, 47, "(4) CIF"), 7369.53);
        // Domestic fees on the RMB CIF: 736.95 + 1378.10 + 110.54 + 36.85 + 73.70 + 7.37 + 81.06.
        QCOMPARE(resultAmount(f, g, 47, "(6) 增值税"), 1378.10);
        QCOMPARE(resultAmount(f, g, 48, "(12) 国内相关费用小计"), 2424.57);
        QCOMPARE(f.project->scalar("SELECT GG FROM B4_DY WHERE XMLX=48").toString(),
                 QStringLiteral("(5)～(11)之和"));
        // 总计 = CIF in RMB + domestic subtotal: 7369.53 + 2424.57 = 9794.10. Its foreign amount
        // stays the CIF, as the domestic fees have none.
        QCOMPARE(resultAmount(f, g, 49, "总计"), 9794.10);
        QCOMPARE(resultAmount(f, g, 49, "总计", 0, "WBJE"), 1052.79);
        QCOMPARE(f.project->scalar("SELECT GG FROM B4_DY WHERE XMLX=49").toString(),
                 QStringLiteral("(4)+(12)"));
        // The imported-equipment variable is only expected here with b4YJQC on.
        ctx.settings.b4YJQC = true;
        RebuildVariables(ctx, gcbl::kTable4);
        QCOMPARE(variable(f, g, 4, "引进安装设备费"), 9794.10);
    }

    void quantitiesRoundedByUnit_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("quantity");
        QTest::newRow("只 whole") << "只" << 12.0;
        QTest::newRow("百对 two decimals") << "百对" << 12.35;
        QTest::newRow("千块 three decimals") << "千块" << 12.345;
        QTest::newRow("m untouched") << "m" << 12.3456;
    }
    void quantitiesRoundedByUnit() {
        QFETCH(QString, unit);
        QFETCH(double, quantity);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        // Sets b4HZLQZ to -1, after which the quantity's rounding depends on its unit: 只 rounds to
        // whole numbers, 百对 to two decimals, 千块 to three, and m is left as typed.
        setParameter(f, g, "b4HZLQZ", "-1");
        // Every unit but m gets 12.345, so each rounding rule shows on the same number.
        addTable4Line(f, g, 3, "材料", unit, unit == "m" ? 12.3456 : 12.345, 2, 60, 20);
        WorkContext ctx = f.context(g);
        ComputeMaterials(ctx, true);
        QCOMPARE(f.project->scalar("SELECT SL FROM B4_DY WHERE XMLX=3").toDouble(), quantity);
        // The amount follows the rounded quantity.
        QCOMPARE(f.project->scalar("SELECT JE FROM B4_DY WHERE XMLX=3").toDouble(),
                 tvoRound(quantity * 2, 2));
    }

    void emptyListsGetTheirTotal() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        WorkContext ctx = f.context(f.gcid);
        ComputeMaterials(ctx, true);
        ComputeInstalledEquipment(ctx, true);
        ComputeInstalledEquipment(ctx, false);
        // Even with no lines, each list (materials 9, domestic equipment 19, imported 49) gets
        // exactly one FS9999 total row.
        for (int xmlx : {9, 19, 49})
            QCOMPARE(f.project->scalar("SELECT count(*) FROM B4_DY WHERE XMLX=?1 AND ZLID='FS9999'", {xmlx})
                         .toInt(),
                     1);
    }

    void mainMaterialAnalysis() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        // Two items using 光缆: one line per name, model (规格) and unit. A library may file a
        // main material under 14 or 15: it is a main material all the same.
        f.project->exec(
            "INSERT INTO B3J(GCID,ZLID,FLID,BH,XM,PX) VALUES(?1,'00001','00001','1YD1-001','a',1)", {g});
        const qint64 item = f.project->lastInsertId();
        // Two Table 3 material lines with the same name, model and unit, one filed under CJLX 13
        // and one under 14.
        for (const auto& [sl, cjlx] : {std::pair{100.0, 13}, std::pair{50.0, 14}})
            f.project->exec(
                "INSERT INTO B3Y_B(GCID,DEID,DH,MC,GG,DW,SL,csSL,sjSL,JG,csJG,sjJG,JE,LB,LY,CJLX,DEPX) "
                "VALUES(?1,?2,'CL0001','光缆','','m',?3,?3,?3,3.5,3.5,3.5,?4,10,10,?5,1)",
                {g, item, sl, sl * 3.5, cjlx});
        WorkContext ctx = f.context(g);
        AnalyseMainMaterials(ctx);
        // They merge into one B4 line with LYBZ 1: quantity 100 + 50 = 150 and amount 150 × 3.5 =
        // 525. Its ZLID is the line's own ID, zero-padded to five digits.
        QCOMPARE(
            f.project->scalar("SELECT count(*) FROM B4 WHERE GCID=?1 AND XMLX=3 AND LYBZ=1", {g}).toInt(), 1);
        QCOMPARE(f.project->scalar("SELECT SL FROM B4 WHERE XMLX=3").toDouble(), 150.0);
        QCOMPARE(f.project->scalar("SELECT JE FROM B4 WHERE XMLX=3").toDouble(), 525.0);
        const qint64 id = f.project->scalar("SELECT ID FROM B4 WHERE XMLX=3").toLongLong();
        QCOMPARE(f.project->scalar("SELECT ZLID FROM B4 WHERE XMLX=3").toString(),
                 QStringLiteral("%1").arg(id, 5, 10, QLatin1Char('0')));
        // A changed price stays with the line; the quantity follows Table 3A again.
        f.project->exec("UPDATE B4 SET JG=4 WHERE XMLX=3");
        f.project->exec("UPDATE B3Y_B SET SL=200 WHERE SL=100");
        // The re-analysis keeps the edited price 4 but takes the quantity from Table 3A again: 200
        // + 50 = 250, and 250 × 4 = 1000.
        AnalyseMainMaterials(ctx);
        QCOMPARE(f.project->scalar("SELECT SL FROM B4 WHERE XMLX=3").toDouble(), 250.0);
        QCOMPARE(f.project->scalar("SELECT JE FROM B4 WHERE XMLX=3").toDouble(), 1000.0);
        f.project->exec("DELETE FROM B3Y_B");
        // With no Table 3 material lines left, the analysed line is deleted instead of being left
        // at zero.
        AnalyseMainMaterials(ctx);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4 WHERE XMLX=3").toInt(), 0);
    }

    void purchaseRatesByCategory() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        copyFeeLines(f, g);
        WorkContext ctx = f.context(g);
        // The work category string picks the rates: an equipment work gets a 1 % domestic purchase
        // fee on CIF. A pipe work gets 3 % on every material category, written to bzXS.
        SetPurchaseRates(ctx, "设备安装工程");
        QCOMPARE(f.project->scalar("SELECT XS FROM B4_TZ WHERE XMLX=37 AND XM='国内采购及保管费'").toString(),
                 QStringLiteral("CIF×1%"));
        SetPurchaseRates(ctx, "通信管道工程");
        QCOMPARE(f.project->scalar("SELECT bzXS FROM B4_TZ WHERE XMLX=7 AND LY=10 AND XM='采购及保管费'")
                     .toString(),
                 QStringLiteral("光缆×3%,电缆×3%,塑料×3%,木材×3%,水泥×3%,其他×3%"));
    }

    void renumberPerBlock() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        seedOwnerAndContractorMaterials(f, g);
        addTable4Line(f, g, 3, "旧光缆", "m", 5, 1, 10, 30);
        addTable4Line(f, g, 13, "光发射机", "台", 1, 10);
        addTable4Line(f, g, 13, "零数量", "台", 0, 10);
        WorkContext ctx = f.context(g);
        ComputeMaterials(ctx, true);
        ComputeInstalledEquipment(ctx, true);
        // Numbering restarts in each block: the 甲供 光缆, the first 乙供 line, the line from source 30
        // and the equipment line each start at 1. A zero-quantity line gets no number.
        RenumberTable4Rows(ctx, 6);
        auto xh = [&](const char* mc) {
            return f.project->scalar("SELECT XH FROM B4_DY WHERE MC=?1", {QString::fromUtf8(mc)}).toString();
        };
        QCOMPARE(xh("光缆"), QStringLiteral("1"));
        QCOMPARE(xh("塑料子管"), QStringLiteral("1"));
        QCOMPARE(xh("挂钩"), QStringLiteral("2"));
        QCOMPARE(xh("旧光缆"), QStringLiteral("1"));
        QCOMPARE(xh("光发射机"), QStringLiteral("1"));
        QCOMPARE(xh("零数量"), QString());
    }

    void reviewVariantWritesItsOwnRows() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        copyFeeLines(f, g);
        addTable4Line(f, g, 13, "光发射机", "台", 2, 5000);
        WorkContext compiled = f.context(g);
        // Computes the compiled variant first, so the review run can be checked for not
        // overwriting the compiled rows.
        ComputeInstalledEquipment(compiled, true);
        f.project->exec("UPDATE B4 SET csSL=1 WHERE XMLX=13");
        WorkContext review = f.context(g, "cs");
        ComputeInstalledEquipment(review, true);
        // S = 5000 in the review: 5000 × 1.0202; the compiled rows keep 10000 × 1.0202.
        QCOMPARE(resultAmount(f, g, 19, "总计%", 19, "csJE"), 5101.0);
        QCOMPARE(resultAmount(f, g, 19, "总计%", 0, "JE"), 10202.0);
        QCOMPARE(resultAmount(f, g, 19, "总计%", 0, "csJE"), 0.0);
        // Derived review rows carry the compiled amount beside their own.
        QCOMPARE(resultAmount(f, g, 19, "总计%", 19, "JE"), 10202.0);
    }
};

QUARNO_TEST(Table4CalcTest)
#include "Table4CalcTest.moc"
