/*
 * Qt Test cases for the project's list of works: adding a work modelled on an existing one,
 * removing it, swapping places, category presets, the basic-info page parameters, and what an
 * added work inherits from the one it copies. Each test builds a fresh ProjectFixture whose
 * database already holds one work, f.gcid. The test calls WorkList or BasicInfo with the fixture's
 * objects and then checks the stored rows by SQL. The last two tests run a CalcDriver over the
 * added work and leave the basic-info page, so the copied distances and ratios are checked after a
 * recalculation.
 */
#include "WorkList.h"
#include "CalcDriver.h"
#include "FeeChain.h"
#include "FeeRatios.h"
#include "ProjectFixture.h"
#include "Table4Adjustments.h"
#include "TestRegistry.h"
#include "TransportRates.h"
#include "WorkParameters.h"

#include <QTest>

using namespace quarno;

class WorkListTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A new work takes the particulars and parameters of the current one and the next place.
    void addTakesTheCurrentWork() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        // The source work gets a builder, a library and a project number, so the test can see
        // which particulars carry over: the first two should, and XMBH should be left empty.
        db.exec("UPDATE JBXX SET JSDW='某建设单位', SBCLK='库A', XMBH='X-1' WHERE ID=?1", {f.gcid});
        SetWorkParameter(*f.dm, db, f.gcid, "xxSGDQ", "3");
        // The last argument is stored as WJBB1 of the new row. The return value is the new JBXX
        // id, positive on success.
        const int id = WorkList::addWorkLike(*f.dm, db, int(f.gcid), "9.9.9.9");
        QVERIFY(id > 0);
        const QueryResult r = db.query("SELECT * FROM JBXX WHERE ID=?1", {id});
        // The generated name ends in 02, the same place the new row takes in PX.
        QCOMPARE(r.value(0, "XMMC").toString(), QStringLiteral("新建工程02"));
        QCOMPARE(r.value(0, "JSDW").toString(), QStringLiteral("某建设单位"));
        QCOMPARE(r.value(0, "SBCLK").toString(), QStringLiteral("库A"));
        QCOMPARE(r.value(0, "XMBH").toString(), QString());
        QCOMPARE(r.value(0, "WJBB1").toString(), QStringLiteral("9.9.9.9"));
        QCOMPARE(r.value(0, "PX").toInt(), 2);
        QCOMPARE(workParameterInt(db, id, "xxSGDQ"), 3);
        // Every GCCS parameter row of the source is copied, not only the xxSGDQ set above.
        QCOMPARE(db.scalar("SELECT count(*) FROM GCCS WHERE GCID=?1", {id}).toInt(),
                 db.scalar("SELECT count(*) FROM GCCS WHERE GCID=?1", {f.gcid}).toInt());
        const QList<WorkEntry> works = WorkList::works(db);
        QCOMPARE(works.size(), 2);
        QCOMPARE(works[1].id, id);
        QCOMPARE(WorkList::projectName(db), QStringLiteral("测试项目"));
    }

    void removeDeletesEveryTableAndClosesTheGap() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        // Two added works give places 1, 2 and 3. Removing the middle one must renumber the third
        // to 2.
        const int second = WorkList::addWorkLike(*f.dm, db, int(f.gcid), "1");
        const int third = WorkList::addWorkLike(*f.dm, db, int(f.gcid), "1");
        // One row per GCID-keyed table for the middle work. GCCS is checked as well afterwards,
        // since addWorkLike copied parameters into it.
        const QStringList tables{"GCBL", "B3J", "B3Y_B", "B4", "B4_TZ", "B4_DY", "B2", "B5", "B1"};
        for (const QString& t : tables)
            QVERIFY2(db.exec(QStringLiteral("INSERT INTO %1(GCID) VALUES(?1)").arg(t), {second}),
                     qPrintable(t));
        QVERIFY(WorkList::removeWork(*f.dm, db, second));
        for (const QString& t : tables + QStringList{"GCCS"})
            QCOMPARE(
                db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE GCID=?1").arg(t), {second}).toInt(),
                0);
        QCOMPARE(db.scalar("SELECT count(*) FROM JBXX WHERE ID=?1", {second}).toInt(), 0);
        QCOMPARE(db.scalar("SELECT PX FROM JBXX WHERE ID=?1", {third}).toInt(), 2);
        // A second removal of the same id finds nothing and returns false.
        QVERIFY(!WorkList::removeWork(*f.dm, db, second));
    }

    void swapExchangesPlaces() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        const int second = WorkList::addWorkLike(*f.dm, db, int(f.gcid), "1");
        QVERIFY(WorkList::swapPlaces(*f.dm, db, int(f.gcid), second));
        // works() lists by place, so the added work now comes first.
        QCOMPARE(WorkList::works(db).first().id, second);
    }

    void presets_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("code");
        QTest::newRow("equipment") << "设备安装工程" << 3.0 << "YD";
        QTest::newRow("line") << "线路管道工程" << 4.0 << "GL";
        // A pipe project has no profession code, only the empty string.
        QTest::newRow("pipe") << "通信管道工程" << 5.0 << "";
    }
    void presets() {
        QFETCH(QString, category);
        QFETCH(double, rate);
        QFETCH(QString, code);
        QCOMPARE(BasicInfo::reserveRateFor(category), rate);
        QCOMPARE(BasicInfo::professionCodeFor(category), code);
    }

    // A missing reserve rate reads 3.00 only in a project just created; saving writes all six.
    void pageParameters() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        // The flag decides whether a missing reserve rate falls back to 3: false gives 0, true
        // gives 3.
        QCOMPARE(BasicInfo::WorkPageParameters::load(db, f.gcid, false).reserveRate, 0.0);
        QCOMPARE(BasicInfo::WorkPageParameters::load(db, f.gcid, true).reserveRate, 3.0);
        BasicInfo::WorkPageParameters p;
        p.area = 2;
        p.distance = 12.5;
        p.reserve = true;
        p.reserveRate = 4;
        // interest is never set, so it must read back false after the save.
        p.save(*f.dm, db, f.gcid);
        const auto back = BasicInfo::WorkPageParameters::load(db, f.gcid, true);
        QCOMPARE(back.area, 2);
        QCOMPARE(back.distance, 12.5);
        QVERIFY(back.reserve);
        QVERIFY(!back.interest);
        QCOMPARE(back.reserveRate, 4.0);
        // With 其他 as the stored choice, shownChoice gives back the third argument, 预算.
        QCOMPARE(BasicInfo::shownChoice(BasicInfo::stages(), "其他", "预算"), QStringLiteral("预算"));
        QCOMPARE(BasicInfo::professionCodes().size(), 18);
    }

    // A work added beside another takes the transport distances typed there, and the rates its
    // "运杂费" lines start with are the ones those distances give: those of the work it copies.
    void addedWorkRatesFollowItsDistances_data() {
        QTest::addColumn<double>("average");
        QTest::addColumn<double>("cable"); // 光缆, typed only without an average
        QTest::addColumn<double>("other"); // 其他, likewise
        QTest::addColumn<bool>("secondSource");
        QTest::addColumn<double>("equipment");
        QTest::addColumn<QString>("materials"); // the typed block's 运杂费
        QTest::addColumn<QString>("installed"); // the installed equipment's 运杂费
        // The table's unadjusted rates, expected when no distance is typed and kept as the
        // standard rates at the end.
        const QString standard = "光缆×1%,电缆×1.5%,塑料×4.3%,木材×8.4%,水泥×18%,其他×3.6%";
        // An average of 150 km raises every material rate. Equipment at 80 km leaves installed
        // equipment at 0.8 %, the same as no distance.
        QTest::newRow("average 150 km, equipment 80 km")
            << 150.0 << 0.0 << 0.0 << false << 80.0
            << "光缆×1.1%,电缆×1.7%,塑料×4.8%,木材×9.4%,水泥×20%,其他×4%"
            << "小计×0.8%";
        // Only the typed categories change: 光缆 at 150 km goes to 1.1 %, 其他 at 450 km to 5.4 %.
        // Equipment at 250 km gives 1 %.
        QTest::newRow("two categories, equipment 250 km")
            << 0.0 << 150.0 << 450.0 << false << 250.0
            << "光缆×1.1%,电缆×1.5%,塑料×4.3%,木材×8.4%,水泥×18%,其他×5.4%"
            << "小计×1%";
        // With secondSource the average goes into the 乙供 block, which is the second row of the
        // result.
        QTest::newRow("乙供 block") << 300.0 << 0.0 << 0.0 << true << 0.0
                                    << "光缆×1.2%,电缆×1.9%,塑料×5.4%,木材×10.5%,水泥×23%,其他×4.5%"
                                    << "小计×0.8%";
        QTest::newRow("no distances") << 0.0 << 0.0 << 0.0 << false << 0.0 << standard << "小计×0.8%";
    }
    void addedWorkRatesFollowItsDistances() {
        QFETCH(double, average);
        QFETCH(double, cable);
        QFETCH(double, other);
        QFETCH(bool, secondSource);
        QFETCH(double, equipment);
        QFETCH(QString, materials);
        QFETCH(QString, installed);
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        QVERIFY(seedTable4Adjustments(*f.dm, db, f.gcid));
        // The distances typed into the adjustment pane of the first work.
        Table4AdjustmentEditor pane(*f.dm, db);
        // Sets the pane to one entry's scope, then returns that entry's 运杂费 row, or an empty row
        // if the read fails or has none. Only entry 3 honours secondSource.
        auto transportRow = [&](int entryCode) {
            AdjustmentScope scope;
            scope.gcid = f.gcid;
            scope.entryCode = entryCode;
            scope.secondSource = secondSource && entryCode == 3;
            pane.setScope(scope);
            const auto rows = readTable4Adjustments(*f.dm, db, scope, false);
            for (const Table4Adjustment& row : rows.value_or(std::vector<Table4Adjustment>{}))
                if (row.xm == table4adj::kTransportFee)
                    return row;
            return Table4Adjustment{};
        };
        Table4Adjustment row = transportRow(3);
        AdjustmentPanel panel = pane.panelFor(row);
        if (average > 0)
            QVERIFY(pane.changeAverageDistance(row, panel, average));
        // Category index 0 is 光缆 and 5 is 其他, matching their places in the rate strings.
        if (cable > 0)
            QVERIFY(pane.changeCategoryDistance(row, panel, 0, cable));
        if (other > 0)
            QVERIFY(pane.changeCategoryDistance(row, panel, 5, other));
        // Entry 13 carries the equipment distance, read after the materials changes are stored.
        row = transportRow(13);
        panel = pane.panelFor(row);
        if (equipment > 0)
            QVERIFY(pane.changeEquipmentDistance(row, panel, equipment));

        // Added only after the distances are typed, so the copy carries them.
        const int added = WorkList::addWorkLike(*f.dm, db, int(f.gcid), "1");
        QVERIFY(added > 0);
        FeeChain chain(f.libraryFile, f.management.get());
        CalcDriver driver(*f.dm, db, added, &chain);
        PageMarks& m = driver.marks();
        // Marking the page as a new work with category, nature and area changed makes leaving it
        // recalculate the added work's rows.
        m.basicInfo = kMarkNewWork;
        m.category = m.nature = m.area = kMarkChanged;
        driver.OnLeavePage(EditorPage::BasicInfo, EditorPage::Table4Domestic);

        auto rates = [&](qint64 gcid) {
            QStringList out;
            for (const auto& r :
                 db.query("SELECT XS FROM B4_TZ WHERE GCID=?1 AND XM='运杂费' ORDER BY XMLX, LY, PX", {gcid})
                     .rows)
                out << r[0].toString();
            return out;
        };
        const QStringList before = rates(f.gcid), after = rates(added);
        QCOMPARE(after.size(), 4); // materials 甲供 and 乙供, installed, non-installed equipment
        // Equal lists show the added work's rates are the source's, not the table's defaults.
        QCOMPARE(after, before);
        QCOMPARE(after[secondSource ? 1 : 0], materials);
        QCOMPARE(after[2], installed);
        // The standard rates stay the table's: the typed ones show as changed, as in the first work.
        QCOMPARE(
            db.scalar("SELECT bzXS FROM B4_TZ WHERE GCID=?1 AND XM='运杂费' AND XMLX=7 AND LY=10", {added})
                .toString(),
            QStringLiteral("光缆×1%,电缆×1.5%,塑料×4.3%,木材×8.4%,水泥×18%,其他×3.6%"));
    }

    // The Table 2 ratios come with the other parameters, and the new work's fee rows are
    // rewritten by them: the page shows 室外部分比例 60 and 冬雨季施工增加费 is charged at 60 %.
    void addedWorkRatiosReachItsFormulas() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        // A fee template is imported first, so B2 has the 冬雨季施工增加费 row whose formula the ratio
        // rewrites.
        f.importFeeTemplate(f.gcid, QStringLiteral("线路管道工程"));
        WorkContext ctx = f.context(f.gcid);
        // Changing b2SWBL from 100 to 60 rewrites the source formula to end in ×60%.
        applyRatioField(ctx, *findFeeRatioField("b2SWBL"), 100, 60);
        const QString source =
            db.scalar("SELECT YJ FROM B2 WHERE GCID=?1 AND XM LIKE '冬雨季施工增加费%'", {f.gcid}).toString();
        QVERIFY(source.endsWith("×60%"));

        const int added = WorkList::addWorkLike(*f.dm, db, int(f.gcid), "1");
        FeeChain chain(f.libraryFile, f.management.get());
        CalcDriver driver(*f.dm, db, added, &chain);
        PageMarks& m = driver.marks();
        m.basicInfo = kMarkNewWork;
        m.category = m.nature = m.area = kMarkChanged;
        // Leaving for Table2 recalculates the new work. It must hold b2SWBL 60 and the same
        // formula text as the source.
        driver.OnLeavePage(EditorPage::BasicInfo, EditorPage::Table2);
        QCOMPARE(workParameterNumber(db, added, "b2SWBL"), 60.0);
        QCOMPARE(
            db.scalar("SELECT YJ FROM B2 WHERE GCID=?1 AND XM LIKE '冬雨季施工增加费%'", {added}).toString(),
            source);
    }
};

// Registers the class with the suite runner. The moc include supplies the meta-object code the
// private slots need.
QUARNO_TEST(WorkListTest)
#include "WorkListTest.moc"
