/*
 * Tests the Table 4 adjustment layer: reading and writing the six-rate texts kept in B4_TZ.XS, the
 * per-work material distances, the transport-rate lookup, and Table4AdjustmentEditor, which builds
 * a panel for a fee row and writes each change back to B4_TZ, the work parameters and the page
 * marks. Most slots make a fresh ProjectFixture, copy the fee lines into its work, set the
 * editor's scope from an entry code, and find a row by name with rowNamed before calling panelFor
 * and a change method. The later slots run ComputeMaterials or ComputeInstalledEquipment after an
 * edit to check that the new rate reaches the computed fee amounts.
 */
#include "Table4Adjustments.h"
#include "../calc/Table4Fixtures.h"
#include "Table4Calc.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using namespace quarno::test;

// Needed so SixRates can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(quarno::SixRates)

namespace {

// Builds the scope the editor works on; an entry code below 30 counts as domestic, so 3, 13 and 23
// are domestic and 43 is not. With secondSource set, materialDistanceChanges expects the 运杂费 row
// found to carry LY 20 instead of 10.
AdjustmentScope scopeOf(qint64 g, int entryCode, bool secondSource = false) {
    AdjustmentScope s;
    s.gcid = g;
    s.domestic = entryCode < 30;
    s.entryCode = entryCode;
    s.secondSource = secondSource;
    return s;
}

// Reads the scope's rows fresh on each call, so it shows what was stored since the last read, and
// returns the first row whose xm matches. When the read gives nothing or no name matches, it
// returns a default row; callers check id != 0 to catch that.
Table4Adjustment rowNamed(ProjectFixture& f, const AdjustmentScope& scope, const QString& xm) {
    const auto rows = readTable4Adjustments(*f.dm, *f.project, scope, false);
    if (rows)
        for (const Table4Adjustment& r : *rows)
            if (r.xm == xm)
                return r;
    return {};
}

// The column name is spliced into the SQL text, so only the literal column names used in this file
// are passed; KXXS is read to check the agency-fee kind.
QString stored(ProjectFixture& f, qint64 id, const char* column = "XS") {
    return f.project->scalar(QStringLiteral("SELECT %1 FROM B4_TZ WHERE ID=?1").arg(column), {id}).toString();
}

// The amount of the first result row of list `xmlx` whose name matches.
double feeAmount(ProjectFixture& f, qint64 g, int xmlx, const QString& like) {
    return resultAmount(f, g, xmlx, like);
}

} // namespace

// Each private slot is one QTest case; a slot with the _data suffix supplies its rows.
class Table4AdjustmentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- rate texts ----
    void ratesAsTheListReadsThem_data() {
        QTest::addColumn<QString>("xs");
        QTest::addColumn<SixRates>("rates");
        // The standard text splits on commas and reads the number between × and % for each of the
        // six categories.
        QTest::newRow("standard") << "光缆×1%,电缆×1.5%,塑料×4.3%,木材×8.4%,水泥×18%,其他×3.6%"
                                  << SixRates{1, 1.5, 4.3, 8.4, 18, 3.6};
        // A short text leaves the missing rates at 0, and an eighth or later item is dropped, so
        // the result always has six slots.
        QTest::newRow("five items keep their rates")
            << "光缆×1%,电缆×2%,塑料×3%,木材×4%,水泥×5%" << SixRates{1, 2, 3, 4, 5, 0};
        QTest::newRow("bare numbers") << "1,2" << SixRates{1, 2, 0, 0, 0, 0};
        QTest::newRow("seven items, six read") << "1,2,3,4,5,6,7" << SixRates{1, 2, 3, 4, 5, 6};
        // Items written with ＝ are read as amounts; the number after the sign is taken as it is.
        QTest::newRow("fixed amounts")
            << "光缆＝100,电缆＝0,塑料＝2.5,木材＝0,水泥＝0,其他＝7" << SixRates{100, 0, 2.5, 0, 0, 7};
        QTest::newRow("empty") << "" << SixRates{};
        // One unreadable item makes the whole text read as six zeros rather than a partial result.
        QTest::newRow("not a number") << "光缆×1.2.3%,电缆×x%" << SixRates{};
    }
    void ratesAsTheListReadsThem() {
        QFETCH(QString, xs);
        QFETCH(SixRates, rates);
        QCOMPARE(materialRates(xs), rates);
    }

    void composedTexts_data() {
        QTest::addColumn<SixRates>("rates");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<QString>("xs");
        // Numbers are written in their shortest form, so 2.0 comes out as 2 and 1.5 keeps its one
        // decimal.
        QTest::newRow("percent, shortest numbers") << SixRates{1.5, 1.5, 2, 2, 3, 2.0} << false
                                                   << "光缆×1.5%,电缆×1.5%,塑料×2%,木材×2%,水泥×3%,其他×2%";
        QTest::newRow("amounts") << SixRates{100, 0, 0, 0, 0, 12.25} << true
                                 << "光缆＝100,电缆＝0,塑料＝0,木材＝0,水泥＝0,其他＝12.25";
    }
    void composedTexts() {
        QFETCH(SixRates, rates);
        QFETCH(bool, fixed);
        QFETCH(QString, xs);
        // Composing and then reading the text must round-trip, which is what lets the pane and the
        // list share the same stored text.
        QCOMPARE(composeMaterialRates(rates, fixed), xs);
        // What the pane writes the list reads back unchanged.
        QCOMPARE(materialRates(xs), rates);
    }

    void smallTexts_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("equipment transport") << "equipment" << 1.2 << "小计×1.2%";
        QTest::newRow("equipment transport 0") << "equipment" << 0.0 << "小计×0%";
        QTest::newRow("mark-up 5") << "markup" << 5.0 << "5";
        QTest::newRow("mark-up 2.5") << "markup" << 2.5 << "2.5";
        // Any mark-up of 0 or below stores an empty text, while the equipment transport text keeps
        // 小计×0% for a zero value.
        QTest::newRow("mark-up 0 is empty") << "markup" << 0.0 << "";
        QTest::newRow("mark-up below 0 is empty") << "markup" << -3.0 << "";
    }
    void smallTexts() {
        QFETCH(QString, what);
        QFETCH(double, value);
        QFETCH(QString, text);
        // The what column only selects which of the two formatters is checked.
        QCOMPARE(what == "equipment" ? equipmentTransportText(value) : markUpText(value), text);
    }

    void agencyFeeKindOfEquipment_data() {
        QTest::addColumn<QString>("xs");
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain amount") << "500" << table4adj::kFixedAmounts;
        // Only a plain number, blanks around it allowed, counts as fixed amounts; an expression,
        // arithmetic or an empty text counts as coefficients.
        QTest::newRow("amount with blanks") << " 500 " << table4adj::kFixedAmounts;
        QTest::newRow("decimal amount") << "12.5" << table4adj::kFixedAmounts;
        QTest::newRow("expression") << "小计×2%" << table4adj::kCoefficients;
        QTest::newRow("arithmetic") << "500*2" << table4adj::kCoefficients;
        QTest::newRow("empty") << "" << table4adj::kCoefficients;
    }
    void agencyFeeKindOfEquipment() {
        QFETCH(QString, xs);
        QFETCH(QString, kind);
        QCOMPARE(equipmentAgencyFeeKind(xs), kind);
    }

    // ---- distances ----
    void storedDistances_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("average");
        QTest::addColumn<SixRates>("category");
        // The b4CL1YJ text holds the average first and then the six category distances, so seven
        // numbers fill everything and an eighth has no slot.
        QTest::newRow("seven") << "0,10,20,30,40,50,60" << 0.0 << SixRates{10, 20, 30, 40, 50, 60};
        QTest::newRow("short") << "100,50" << 100.0 << SixRates{50, 0, 0, 0, 0, 0};
        // An unreadable field reads as 0 without hiding the fields after it.
        QTest::newRow("junk reads 0") << "abc,7" << 0.0 << SixRates{7, 0, 0, 0, 0, 0};
        QTest::newRow("missing row") << QString() << 0.0 << SixRates{};
    }
    void storedDistances() {
        QFETCH(QString, text);
        QFETCH(double, average);
        QFETCH(SixRates, category);
        ProjectFixture f;
        QVERIFY(f.isValid());
        // A null text leaves the parameter unset, which checks the no-row case separately from an
        // empty value.
        if (!text.isNull())
            setParameter(f, f.gcid, "b4CL1YJ", text);
        const MaterialDistances d = readMaterialDistances(*f.project, f.gcid, false);
        QCOMPARE(d.average, average);
        QCOMPARE(d.category, category);
    }

    // Step-0 continuation row and a distance exactly at the continuation's start.
    void transportRateEdges_data() {
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("rate");
        // With the rates from seedWorkedTransportRates, a distance equal to the continuation's
        // start still gets the base rate 1.5.
        QTest::newRow("at the continuation start") << 100.0 << 200.0 << 1.5;
        QTest::newRow("step 0 gives the base") << 0.0 << 450.0 << 1.5;
        // A step of 0.4 is treated like 0, so a distance of 450 falls back to the base rate
        // instead of adding steps; a step of 100 raises it to 1.9.
        QTest::newRow("step rounding to 0 gives the base") << 0.4 << 450.0 << 1.5;
        QTest::newRow("step 100") << 100.0 << 450.0 << 1.9;
    }
    void transportRateEdges() {
        QFETCH(double, step);
        QFETCH(double, distance);
        QFETCH(double, rate);
        ProjectFixture f;
        QVERIFY(f.isValid());
        seedWorkedTransportRates(f, step);
        QCOMPARE(LookupTransportRate(*f.project, 1, distance), rate);
    }

    // ---- the panel ----
    void panelOfRows_data() {
        QTest::addColumn<int>("entryCode");
        QTest::addColumn<QString>("xm");
        QTest::addColumn<bool>("materials");
        QTest::addColumn<bool>("equipment");
        QTest::addColumn<bool>("distances");
        QTest::addColumn<bool>("kindShown");
        // Only 运杂费 rows enable distances, only the materials agency fee shows the kind, materials
        // rows get the materials pane and the equipment lists get the equipment pane; the imported
        // 关税 row gets none of them.
        QTest::newRow("materials transport") << 3 << "运杂费" << true << false << true << false;
        QTest::newRow("materials agency") << 3 << "采购代理服务费" << true << false << false << true;
        QTest::newRow("materials insurance") << 3 << "运输保险费" << true << false << false << false;
        QTest::newRow("installed transport") << 13 << "运杂费" << false << true << true << false;
        QTest::newRow("non-installed storage") << 23 << "采购及保管费" << false << true << false << false;
        QTest::newRow("imported") << 43 << "关税" << false << false << false << false;
    }
    void panelOfRows() {
        QFETCH(int, entryCode);
        QFETCH(QString, xm);
        QFETCH(bool, materials);
        QFETCH(bool, equipment);
        QFETCH(bool, distances);
        QFETCH(bool, kindShown);
        ProjectFixture f;
        QVERIFY(f.isValid());
        copyFeeLines(f, f.gcid);
        // Without a PageMarks pointer the editor is built with no marks to update.
        Table4AdjustmentEditor e(*f.dm, *f.project);
        e.setScope(scopeOf(f.gcid, entryCode));
        const Table4Adjustment row = rowNamed(f, e.scope(), xm);
        QVERIFY(row.id != 0);
        const AdjustmentPanel p = e.panelFor(row);
        QCOMPARE(p.materials, materials);
        QCOMPARE(p.equipment, equipment);
        QCOMPARE(p.distancesEnabled, distances);
        QCOMPARE(p.kindShown, kindShown);
    }

    // A text of five items shows its five rates, not six zeros.
    void panelShowsRatesAsComputed() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        copyFeeLines(f, f.gcid);
        Table4AdjustmentEditor e(*f.dm, *f.project);
        e.setScope(scopeOf(f.gcid, 3));
        Table4Adjustment row = rowNamed(f, e.scope(), "运输保险费");
        // Writing XS straight to the table simulates a five-item text from an older file; the row
        // is read again afterwards because the copy in row still holds the old text.
        f.project->exec("UPDATE B4_TZ SET XS='光缆×1%,电缆×2%,塑料×3%,木材×4%,水泥×5%' WHERE ID=?1",
                        {row.id});
        row = rowNamed(f, e.scope(), "运输保险费");
        AdjustmentPanel p = e.panelFor(row);
        QCOMPARE(p.rates, (SixRates{1, 2, 3, 4, 5, 0}));
        // Changing one box keeps the other five.
        QVERIFY(e.changeRate(row, p, 5, 6));
        QCOMPARE(stored(f, row.id), QStringLiteral("光缆×1%,电缆×2%,塑料×3%,木材×4%,水泥×5%,其他×6%"));
    }

    // Distances of either source block: key, distances and the rewritten rates.
    void materialDistanceChanges_data() {
        QTest::addColumn<bool>("secondSource");
        QTest::addColumn<double>("average");
        QTest::addColumn<int>("category");
        QTest::addColumn<double>("km");
        QTest::addColumn<QString>("distances");
        QTest::addColumn<QString>("xs");
        // The category argument -1 means no category distance is typed; an average of 150 is then
        // written into all seven fields, and the rates are taken from the band that 150 falls
        // into.
        QTest::newRow("average 150, 甲供") << false << 150.0 << -1 << 0.0 << "150,150,150,150,150,150,150"
                                           << "光缆×1.1%,电缆×1.7%,塑料×4.8%,木材×9.4%,水泥×20%,其他×4%";
        QTest::newRow("average 150, 乙供") << true << 150.0 << -1 << 0.0 << "150,150,150,150,150,150,150"
                                           << "光缆×1.1%,电缆×1.7%,塑料×4.8%,木材×9.4%,水泥×20%,其他×4%";
        // A distance of exactly 200 gets the same rates as 150, so the band limit belongs to the
        // lower band.
        QTest::newRow("on a band limit") << false << 200.0 << -1 << 0.0 << "200,200,200,200,200,200,200"
                                         << "光缆×1.1%,电缆×1.7%,塑料×4.8%,木材×9.4%,水泥×20%,其他×4%";
        // With average 0 the categories open; category index 2 (塑料) is the fourth stored field
        // because field 0 is the average, and only 塑料's rate becomes non-zero.
        QTest::newRow("average 0, then 塑料 250") << false << 0.0 << 2 << 250.0 << "0,0,0,250,0,0,0"
                                                  << "光缆×0%,电缆×0%,塑料×5.4%,木材×0%,水泥×0%,其他×0%";
        // A distance of 2600, past the last band, still gives a rate (51% for 水泥 as category index
        // 4, stored as the sixth field).
        QTest::newRow("beyond the bands") << false << 0.0 << 4 << 2600.0 << "0,0,0,0,0,2600,0"
                                          << "光缆×0%,电缆×0%,塑料×0%,木材×0%,水泥×51%,其他×0%";
    }
    void materialDistanceChanges() {
        QFETCH(bool, secondSource);
        QFETCH(double, average);
        QFETCH(int, category);
        QFETCH(double, km);
        QFETCH(QString, distances);
        QFETCH(QString, xs);
        ProjectFixture f;
        QVERIFY(f.isValid());
        copyFeeLines(f, f.gcid);
        PageMarks marks;
        Table4AdjustmentEditor e(*f.dm, *f.project, &marks);
        e.setScope(scopeOf(f.gcid, 3, secondSource));
        Table4Adjustment row = rowNamed(f, e.scope(), "运杂费");
        QCOMPARE(row.ly, secondSource ? 20 : 10);
        AdjustmentPanel p = e.panelFor(row);
        QVERIFY(e.changeAverageDistance(row, p, average));
        // Category distances are enabled only while the average is 0.
        QCOMPARE(p.categoriesEnabled(), average == 0);
        if (category >= 0)
            QVERIFY(e.changeCategoryDistance(row, p, category, km));
        // Each source block keeps its own distance key; the write must touch only the key of the
        // scope's block, so the other key is checked to be absent.
        const QString key = secondSource ? "b4CL2YJ" : "b4CL1YJ";
        const QString other = secondSource ? "b4CL1YJ" : "b4CL2YJ";
        QCOMPARE(workParameterText(*f.project, f.gcid, key), distances);
        bool found = true;
        workParameterText(*f.project, f.gcid, other, &found);
        QVERIFY(!found);
        QCOMPARE(stored(f, row.id), xs);
        // Changing a materials distance marks the domestic Table 4 page as changed.
        QCOMPARE(marks.table4Domestic, kMarkChanged);
        // Read again, the panel shows what was saved.
        const AdjustmentPanel again = e.panelFor(rowNamed(f, e.scope(), "运杂费"));
        // Reading the panel again from the stored row checks that distances and rates come back
        // from storage, not from the panel that was edited.
        QCOMPARE(materialDistancesText(again.distances), distances);
        QCOMPARE(again.rates, materialRates(xs));
    }

    void distancesOnlyOnTheTransportRow() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        copyFeeLines(f, f.gcid);
        Table4AdjustmentEditor e(*f.dm, *f.project);
        e.setScope(scopeOf(f.gcid, 3));
        Table4Adjustment row = rowNamed(f, e.scope(), "运输保险费");
        const QString before = row.xs;
        AdjustmentPanel p = e.panelFor(row);
        // Distances on any row other than 运杂费 are refused and the row's XS text is left as it was.
        QVERIFY(!e.changeAverageDistance(row, p, 300));
        QCOMPARE(stored(f, row.id), before);
        // An average blocks the category distances.
        Table4Adjustment transport = rowNamed(f, e.scope(), "运杂费");
        AdjustmentPanel tp = e.panelFor(transport);
        QVERIFY(e.changeAverageDistance(transport, tp, 300));
        // After a non-zero average, a category distance is refused.
        QVERIFY(!e.changeCategoryDistance(transport, tp, 0, 50));
    }

    // The purchase-agency fee switched between rates and amounts; the limit of 100 follows.
    void agencyFeeKindSwitch_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("typed");
        QTest::addColumn<QString>("xs");
        QTest::newRow("amounts, no limit")
            << table4adj::kFixedAmounts << 500.0 << "光缆＝500,电缆＝0,塑料＝0,木材＝0,水泥＝0,其他＝0";
        // With the kind set to coefficients a typed 500 is capped at 100%; as amounts it is stored
        // without a cap.
        QTest::newRow("percent, limited to 100")
            << table4adj::kCoefficients << 500.0 << "光缆×100%,电缆×0%,塑料×0%,木材×0%,水泥×0%,其他×0%";
        QTest::newRow("percent") << table4adj::kCoefficients << 2.5
                                 << "光缆×2.5%,电缆×0%,塑料×0%,木材×0%,水泥×0%,其他×0%";
    }
    void agencyFeeKindSwitch() {
        QFETCH(QString, kind);
        QFETCH(double, typed);
        QFETCH(QString, xs);
        ProjectFixture f;
        QVERIFY(f.isValid());
        copyFeeLines(f, f.gcid);
        Table4AdjustmentEditor e(*f.dm, *f.project);
        e.setScope(scopeOf(f.gcid, 3));
        Table4Adjustment row = rowNamed(f, e.scope(), table4adj::kAgencyFee);
        AdjustmentPanel p = e.panelFor(row);
        // The agency fee starts as coefficients; KXXS then stores whatever kind was switched to,
        // and a fresh panel reads it back.
        QCOMPARE(p.kind, table4adj::kCoefficients);
        QVERIFY(e.changeKind(row, p, kind));
        QVERIFY(e.changeRate(row, p, 0, typed));
        QCOMPARE(stored(f, row.id), xs);
        QCOMPARE(stored(f, row.id, "KXXS"), kind);
        QCOMPARE(e.panelFor(row).kind, kind);
    }

    void switchingBackToPercentCutsAmounts() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        copyFeeLines(f, f.gcid);
        Table4AdjustmentEditor e(*f.dm, *f.project);
        e.setScope(scopeOf(f.gcid, 3));
        Table4Adjustment row = rowNamed(f, e.scope(), table4adj::kAgencyFee);
        AdjustmentPanel p = e.panelFor(row);
        QVERIFY(e.changeKind(row, p, table4adj::kFixedAmounts));
        // Box 1 is 电缆; its amount of 800 turns into 100% when switching back to coefficients, and
        // the other boxes stay at 0.
        QVERIFY(e.changeRate(row, p, 1, 800));
        QVERIFY(e.changeKind(row, p, table4adj::kCoefficients));
        QCOMPARE(stored(f, row.id), QStringLiteral("光缆×0%,电缆×100%,塑料×0%,木材×0%,水泥×0%,其他×0%"));
    }

    // The grid's rate cell of a purchase-agency fee on each kind of list.
    void typedAgencyFee_data() {
        QTest::addColumn<int>("entryCode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kind");
        // setRateText stores the typed text as it is and sets KXXS from the text for the domestic
        // equipment lists; the imported list keeps coefficients whatever is typed.
        QTest::newRow("installed, amount") << 13 << "500" << table4adj::kFixedAmounts;
        QTest::newRow("installed, expression") << 13 << "小计×2%" << table4adj::kCoefficients;
        QTest::newRow("non-installed, amount") << 23 << "500" << table4adj::kFixedAmounts;
        QTest::newRow("imported keeps its kind") << 43 << "500" << table4adj::kCoefficients;
    }
    void typedAgencyFee() {
        QFETCH(int, entryCode);
        QFETCH(QString, typed);
        QFETCH(QString, kind);
        ProjectFixture f;
        QVERIFY(f.isValid());
        copyFeeLines(f, f.gcid);
        Table4AdjustmentEditor e(*f.dm, *f.project);
        e.setScope(scopeOf(f.gcid, entryCode));
        Table4Adjustment row = rowNamed(f, e.scope(), table4adj::kAgencyFee);
        QVERIFY(row.id != 0);
        QVERIFY(e.setRateText(row, typed));
        QCOMPARE(stored(f, row.id), typed);
        QCOMPARE(stored(f, row.id, "KXXS"), kind);
    }

    void restoreAndApplied() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        copyFeeLines(f, f.gcid);
        PageMarks marks;
        Table4AdjustmentEditor e(*f.dm, *f.project, &marks);
        // Entry 13's fee rows are the XMLX 17 rows in the queries below; the XMLX 27 rows belong
        // to another list.
        e.setScope(scopeOf(f.gcid, 13));
        Table4Adjustment row = rowNamed(f, e.scope(), "运输保险费");
        QVERIFY(!row.differsFromStandard());
        QVERIFY(e.setRateText(row, "小计×9%"));
        QVERIFY(row.differsFromStandard());
        QVERIFY(e.restoreStandardRate(row));
        // Restoring puts back the standard text of this row, 小计×0.4%, and marks only the domestic
        // page as changed.
        QCOMPARE(stored(f, row.id), QStringLiteral("小计×0.4%"));
        QCOMPARE(marks.table4Domestic, kMarkChanged);
        QCOMPARE(marks.table4Imported, 0);

        // "全选": one row off turns every row on; all on turns every row off.
        auto rows = *readTable4Adjustments(*f.dm, *f.project, e.scope(), false);
        QVERIFY(e.setApplied(rows[1], false));
        // The first toggle reports true and leaves no XMLX 17 row with SZ 0; the second reports
        // false and leaves none with SZ non-zero.
        QVERIFY(e.toggleAllApplied(rows));
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4_TZ WHERE GCID=?1 AND XMLX=17 AND SZ=0", {f.gcid})
                     .toInt(),
                 0);
        QVERIFY(!e.toggleAllApplied(rows));
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4_TZ WHERE GCID=?1 AND XMLX=17 AND SZ<>0", {f.gcid})
                     .toInt(),
                 0);
        // Other lists are untouched.
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4_TZ WHERE GCID=?1 AND XMLX=27 AND SZ=0", {f.gcid})
                     .toInt(),
                 0);
    }

    // ---- changes reaching the results ----
    void transportDistanceReachesResults() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        copyFeeLines(f, g);
        // 1000 m at 3.5 gives a subtotal of 3500, the base of the transport fee.
        addTable4Line(f, g, 3, "光缆", "m", 1000, 3.5, 10, 10);
        WorkContext ctx = f.context(g);
        ComputeMaterials(ctx, true);
        QCOMPARE(feeAmount(f, g, 7, "%运杂费%"), 35.0); // 1 % of 3500
        // The editor writes into the context's own marks, so the second ComputeMaterials sees the
        // change.
        Table4AdjustmentEditor e(*f.dm, *f.project, &ctx.marks);
        e.setScope(scopeOf(g, 3));
        Table4Adjustment row = rowNamed(f, e.scope(), "运杂费");
        AdjustmentPanel p = e.panelFor(row);
        QVERIFY(e.changeAverageDistance(row, p, 150));
        ComputeMaterials(ctx, true);
        // An average of 150 moves 光缆 from 1% to 1.1%, and 1.1% of 3500 is 38.5.
        QCOMPARE(feeAmount(f, g, 7, "%运杂费%"), 38.5); // 1.1 %
    }

    void equipmentDistanceReachesResults() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        copyFeeLines(f, g);
        addTable4Line(f, g, 13, "光发射机", "台", 1, 1000);
        WorkContext ctx = f.context(g);
        Table4AdjustmentEditor e(*f.dm, *f.project, &ctx.marks);
        e.setScope(scopeOf(g, 13));
        Table4Adjustment row = rowNamed(f, e.scope(), "运杂费");
        AdjustmentPanel p = e.panelFor(row);
        // The equipment distance goes to b4SB1YJ and rewrites the transport text; 0.9% of the 1000
        // subtotal gives 9.
        QVERIFY(e.changeEquipmentDistance(row, p, 150));
        QCOMPARE(stored(f, row.id), QStringLiteral("小计×0.9%"));
        QCOMPARE(workParameterText(*f.project, g, "b4SB1YJ"), QStringLiteral("150"));
        ComputeInstalledEquipment(ctx, true);
        QCOMPARE(feeAmount(f, g, 17, "%运杂费%"), 9.0);
    }

    // Mark-up 0 stores an empty text and adds no "加成" row; 5 adds one at 5 %.
    void markUps_data() {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("xs");
        QTest::addColumn<double>("amount");
        // The amount column expects -1 for no mark-up, in line with the note that no 加成 row is
        // added; 5% and 2.5% of the 200 subtotal (10 × 20) give 10 and 5.
        QTest::newRow("none") << 0.0 << "" << -1.0;
        QTest::newRow("5 %") << 5.0 << "5" << 10.0;
        QTest::newRow("2.5 %") << 2.5 << "2.5" << 5.0;
    }
    void markUps() {
        QFETCH(double, percent);
        QFETCH(QString, xs);
        QFETCH(double, amount);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        copyFeeLines(f, g);
        addTable4Line(f, g, 3, "标石", "个", 10, 20, 72, 10);
        WorkContext ctx = f.context(g);
        Table4AdjustmentEditor e(*f.dm, *f.project, &ctx.marks);
        e.setScope(scopeOf(g, 3));
        // Setting 7 first gives the row a text, so setting 0 afterwards must clear an existing
        // value instead of leaving it alone.
        QVERIFY(e.setMarkUp(1, 7)); // typed first, then changed
        QVERIFY(e.setMarkUp(1, percent));
        // Mark-up index 1 writes the 附加二 row of source 10 in list 7 only.
        QCOMPARE(
            f.project->scalar("SELECT XS FROM B4_TZ WHERE GCID=?1 AND XMLX=7 AND LY=10 AND XM='附加二'", {g})
                .toString(),
            xs);
        // The 乙供 block's row is another row.
        QCOMPARE(
            f.project->scalar("SELECT XS FROM B4_TZ WHERE GCID=?1 AND XMLX=7 AND LY=20 AND XM='附加二'", {g})
                .toString(),
            QString());
        // markUps gives one optional value per mark-up row, empty where the row does not exist.
        const auto values = e.markUps();
        QVERIFY(values[1].has_value());
        QCOMPARE(*values[1], percent);
        ComputeMaterials(ctx, true);
        QCOMPARE(feeAmount(f, g, 7, "%加成%"), amount);
    }

    void missingMarkUpRowIsInert() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        copyFeeLines(f, f.gcid);
        // The delete has no work filter, so every 附加三 row in the project goes, which empties
        // mark-up index 2.
        f.project->exec("DELETE FROM B4_TZ WHERE XM='附加三'");
        Table4AdjustmentEditor e(*f.dm, *f.project);
        e.setScope(scopeOf(f.gcid, 3));
        // A mark-up whose row is missing is refused and reads as empty, while the others still
        // read.
        QVERIFY(!e.setMarkUp(2, 5));
        QVERIFY(!e.markUps()[2].has_value());
        QVERIFY(e.markUps()[0].has_value());
    }
};

// Registers the test class; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QUARNO_TEST(Table4AdjustmentsTest)
#include "Table4AdjustmentsTest.moc"
