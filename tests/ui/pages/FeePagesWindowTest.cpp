// The Table 2 and Table 5 pages on a work with figures, driven through their widgets.
// With QUARNO_SHOTS naming a folder (under Xvfb, QT_QPA_PLATFORM=xcb) pictures are saved too.
#include "../../core/calc/FeeTestSupport.h"
#include "CalcDriver.h"
#include "FeeChain.h"
#include "FeeTreeGrid.h"
#include "ProjectSession.h"
#include "Table3Calc.h"
#include "Table3Records.h"
#include "Table4Entry.h"
#include "Table4LibraryPane.h"
#include "Table4Lines.h"
#include "Table5Calc.h"
#include "TestRegistry.h"
#include "TfrmB2.h"
#include "TfrmB5.h"
#include "TfrmCKBL.h"
#include "TfrmTJFY.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>

using namespace quarno;
using namespace quarno::test;
using namespace quarno::ui;

namespace {

// An equipment work with a budget: two quota items, domestic, imported and small-works lines.
bool buildEquipmentWork(ProjectFixture& f, FeeChain& chain, bool imported, bool smallWorks) {
    // The flags written here decide what the Table 5 pages show: b4YJQC is "-1" only when imported
    // is set and b5XXJZF only when smallWorks is set, which table5Tabs compares against the tab
    // visibility. b4WBBZ and b4WBHL give the currency caption and the 683.46 rate that
    // importedRate starts from.
    const qint64 g = f.gcid;
    setParameter(f, g, "b3XGRTZ", "0");
    setParameter(f, g, "b3JDDW", "1");
    setParameter(f, g, "b4BAZSB", "-1");
    setParameter(f, g, "b4YJQC", imported ? "-1" : "0");
    setParameter(f, g, "b4WBBZ", QStringLiteral("美元"));
    setParameter(f, g, "b4WBHL", "683.46");
    setParameter(f, g, "b5XXJZF", smallWorks ? "-1" : "0");
    copyFeeLines(f, g);
    // The context is taken only after the parameters and copied fee lines are in place, so the fee
    // and other-fee templates are imported against them.
    WorkContext ctx = f.context(g);
    chain.ImportFeeTemplate(ctx);
    chain.ImportOtherFeeTemplate(ctx);
    seedNewWorkTable3(*f.dm, *f.project, g, "2YD1");
    // The first seeded Table 3 row with a ZLID starting "LS" (lowest PX) takes the first library
    // item; scalar falls back to 0 when no such row exists.
    const qint64 first =
        f.project->scalar("SELECT ID FROM B3J WHERE GCID=?1 AND ZLID LIKE 'LS%' ORDER BY PX LIMIT 1", {g}, 0)
            .toLongLong();
    // A failed copy ends the build with false, which Pages stores in ok, so each test stops at its
    // QVERIFY(p.ok).
    if (!CopyLibraryQuotaItem(*f.dm, *f.project, first, f.libraryItem("2YD1-001"), QString()))
        return false;
    // The quantity is written straight into B3J, so RecomputeQuotaRow is called with
    // QuotaRowEdit::Quantity to bring the row's amounts in line with SL=3.
    f.project->exec("UPDATE B3J SET SL=3 WHERE ID=?1", {first});
    RecomputeQuotaRow(ctx, first, QuotaRowEdit::Quantity);
    const qint64 second = appendQuotaItem(*f.dm, *f.project, g, f.libraryItem("2YD5-001"), QString());
    f.project->exec("UPDATE B3J SET SL=1 WHERE ID=?1", {second});
    RecomputeQuotaRow(ctx, second, QuotaRowEdit::Quantity);
    // The last line gives 40 × 85 = 3400, the small-works total the Table 5 tests expect before
    // any edit. The 3200 of the second line is the foreign-currency price that importedRate
    // reprices.
    const Table4Line lines[] = {
        {10, QStringLiteral("光发射机"), QStringLiteral("1550nm"), QStringLiteral("台"), 2, 18500, 0, 0, 0},
        {40, QStringLiteral("光放大器"), QStringLiteral("EDFA"), QStringLiteral("台"), 1, 0, 3200, 0, 0},
        {60, QStringLiteral("机房地面改造"), QString(), QStringLiteral("m2"), 40, 85, 0, 0, 10},
    };
    // appendTable4Line returning 0 is treated as a failed insert and fails the whole build.
    for (const Table4Line& line : lines)
        if (appendTable4Line(*f.project, g, line) == 0)
            return false;
    // A fresh context is taken after all rows exist, and recomputeAll then brings every table of
    // the work up to date before any page is opened.
    WorkContext all = f.context(g);
    chain.recomputeAll(all);
    return true;
}

// One equipment work with its fee chain, session and calc driver, shared by every test below. When
// the fixture is not valid, the pointers stay null and ok stays false.
struct Pages {
    explicit Pages(bool imported = true, bool smallWorks = true) : f(QStringLiteral("设备安装工程")) {
        if (!f.isValid())
            return;
        // The chain must exist before buildEquipmentWork, which imports templates and recomputes
        // through it. The session and driver are made afterwards, on the finished work.
        chain = std::make_unique<FeeChain>(f.libraryFile, f.management.get());
        ok = buildEquipmentWork(f, *chain, imported, smallWorks);
        session = std::make_unique<ProjectSession>(*f.dm);
        driver = std::make_unique<CalcDriver>(*f.dm, *f.project, f.gcid, chain.get());
    }
    ProjectFixture f;
    std::unique_ptr<FeeChain> chain;
    std::unique_ptr<ProjectSession> session;
    std::unique_ptr<CalcDriver> driver;
    bool ok = false;
};

// Walks the tree in pre-order and returns the first item whose text in the column matches, or
// null. Duplicate names therefore resolve to the upper one.
QTreeWidgetItem* rowNamed(QTreeWidget* grid, const QString& name, int column = 1) {
    for (QTreeWidgetItemIterator it(grid); *it; ++it)
        if ((*it)->text(column) == name)
            return *it;
    return nullptr;
}

// selectAll makes the typed text replace the old value instead of adding to it. Return commits it,
// as leaving the field would.
void leaveField(QDoubleSpinBox* spin, const QString& text) {
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, text);
    QTest::keyClick(spin, Qt::Key_Return);
}

// Besides saving, this resizes and shows the widget. With QUARNO_SHOTS unset it does neither, so
// tests that need a visible page call show() themselves.
void shoot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (folder.isEmpty())
        return;
    w->resize(1366, 700);
    w->show();
    QTest::qWait(300);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class FeePagesWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Drives the Table 2 page: values shown, a parameter field, a typed formula, a double-click
    // reset, insert and delete, and the template import.
    void table2Page() {
        Pages p;
        QVERIFY2(p.ok, qPrintable(p.f.error()));
        ProjectFixture& f = p.f;
        TfrmB2 page(*f.dm, *p.session, *p.driver);
        page.enterPage();
        shoot(&page, QStringLiteral("table2"));
        FeeTreeGrid* grid = page.grid();
        // The label names the template imported for the fixture's category.
        QCOMPARE(page.templateLabel()->text(), QStringLiteral("取费模板：设备安装工程"));
        QTreeWidgetItem* total = rowNamed(grid, QStringLiteral("建筑安装工程费"));
        QVERIFY(total);
        // 2469.74 is the total the fixture's figures give. feeDialog builds on the same number.
        QCOMPARE(total->text(grid->columnOf("FY")), QStringLiteral("2469.74"));
        // In the default variant, the review column csYJ stays hidden and the all-shown box is not
        // offered (see reviewColumns).
        QVERIFY(grid->isColumnHidden(grid->columnOf("csYJ")));
        QVERIFY(!page.allShowBox()->isVisible());

        // A parameter field rewrites its row's formula and Table 2 follows.
        QCOMPARE(page.field("b2CQBL")->value(), 100.0);
        // The page must be visible for the spin box to take focus and key clicks; shoot only shows
        // it when pictures are wanted.
        page.show();
        leaveField(page.field("b2CQBL"), "50");
        // The field's 50 becomes the trailing ×50% of the row's formula, and the change mark for
        // Table 2 is set in the driver.
        QCOMPARE(b2Formula(f, f.gcid, "夜间施工增加费"), QStringLiteral("人工费×2.1%×50%"));
        QCOMPARE(rowNamed(grid, "夜间施工增加费")->text(grid->columnOf("YJ")),
                 QStringLiteral("人工费×2.1%×50%"));
        QCOMPARE(p.driver->marks().table2, kMarkChanged);

        // A formula typed in the grid: "*" becomes "×", the amount follows.
        QTreeWidgetItem* profit = rowNamed(grid, "利润");
        // setText raises the grid's change signal. The short wait lets the page store the formula
        // and recompute before the checks. 70.05 is 10% of this work's 人工费, so that base is about
        // 700.5.
        profit->setText(grid->columnOf("YJ"), "人工费*10%");
        QTest::qWait(20);
        QCOMPARE(b2Formula(f, f.gcid, "利润"), QStringLiteral("人工费×10%"));
        QCOMPARE(rowNamed(grid, "利润")->text(grid->columnOf("FY")), QStringLiteral("70.05"));
        // A double-click on it puts the standard formula back.
        page.resize(1366, 700);
        // The item is looked up again because the edit above may have refilled the grid. The
        // resize gives the row a real on-screen rectangle for the clicks.
        profit = rowNamed(grid, "利润");
        const QModelIndex at = grid->indexFromItem(profit, grid->columnOf("YJ"));
        grid->scrollTo(at);
        const QPoint centre = grid->visualRect(at).center();
        // A single click first makes the cell current, so the double-click lands on that row and
        // column.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, centre);
        // YJ=bzYJ evaluates to 1 in SQLite when the row's formula equals its standard one.
        QVERIFY(f.project->scalar("SELECT YJ=bzYJ FROM B2 WHERE XM='利润'").toBool());

        // Insert under a parent and delete it again.
        const int before = f.project->scalar("SELECT count(*) FROM B2 WHERE GCID=?1", {f.gcid}).toInt();
        // "插入" under 措施费 adds exactly one B2 row. finishEditing closes any editor the insert
        // opened, before the delete runs.
        grid->setCurrentItem(rowNamed(grid, "措施费"));
        page.action("插入")->trigger();
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B2 WHERE GCID=?1", {f.gcid}).toInt(), before + 1);
        grid->finishEditing();
        // The scripted Yes answers the delete confirmation. Without it, the row would stay and the
        // count check would fail.
        f.prompt.answers.push_back(Answer::Yes);
        page.action("删除")->trigger();
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B2 WHERE GCID=?1", {f.gcid}).toInt(), before);
        // A parent is refused.
        grid->setCurrentItem(rowNamed(grid, "措施费"));
        // 措施费 has children, so the delete is refused with a message instead of a question.
        page.action("删除")->trigger();
        QCOMPARE(f.prompt.texts().last(), QStringLiteral("请先删除下面的子项。"));

        // Import asks first and keeps the ratio of the field.
        f.prompt.files.push_back(feeTemplateFile(f.libraryFile, "线路管道工程"));
        // The queued file answers the open dialog and the Yes confirms the import. The new
        // template's rate 2% comes in while the field's 50% stays.
        f.prompt.answers.push_back(Answer::Yes);
        page.action("导入")->trigger();
        QCOMPARE(page.templateLabel()->text(), QStringLiteral("取费模板：线路管道工程"));
        QCOMPARE(b2Formula(f, f.gcid, "夜间施工增加费"), QStringLiteral("人工费×2%×50%"));
        page.leavePage();
    }

    // Each row gives the reviewer department and the configured SSBM, then the expected visible
    // columns, the single editable formula key and the caption of the YJ column. For example,
    // "audit after a review" (审计部 over 工程部, all shown) shows only the review and audit pairs and
    // lets only sjYJ be edited.
    void reviewColumns_data() {
        QTest::addColumn<QString>("department");
        QTest::addColumn<QString>("ssbm");
        QTest::addColumn<bool>("allShow");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("editable");
        QTest::addColumn<QString>("plainCaption");
        QTest::newRow("compiler") << ""
                                  << "" << false << QStringList{"YJ", "FY"} << "YJ"
                                  << "依据和计算方法";
        QTest::newRow("first review") << "工程部"
                                      << "" << false << QStringList{"FY", "csYJ", "csFY"} << "csYJ"
                                      << "施工依据和计算方法";
        QTest::newRow("first review, all shown")
            << "工程部"
            << "" << true << QStringList{"YJ", "FY", "csYJ", "csFY"} << "csYJ"
            << "施工依据和计算方法";
        QTest::newRow("audit after a review")
            << "审计部"
            << "工程部" << true << QStringList{"csYJ", "csFY", "sjYJ", "sjFY"} << "sjYJ"
            << "依据和计算方法";
        QTest::newRow("audit of the builder") << "审计部"
                                              << "" << false << QStringList{"FY", "sjYJ", "sjFY"} << "sjYJ"
                                              << "施工依据和计算方法";
    }
    void reviewColumns() {
        QFETCH(QString, department);
        QFETCH(QString, ssbm);
        QFETCH(bool, allShow);
        QFETCH(QStringList, shown);
        QFETCH(QString, editable);
        QFETCH(QString, plainCaption);
        Pages p;
        QVERIFY(p.ok);
        // SSBM goes into the configuration and the variant into the driver before the page is
        // made, so enterPage lays out the columns for them.
        p.f.setConfig("综合设置", "SSBM", ssbm);
        p.driver->setVariant(Variant::fromDepartment(department));
        TfrmB2 page(*p.f.dm, *p.session, *p.driver);
        page.enterPage();
        // The checkbox is set after enterPage; the visible columns are read afterwards, so they
        // reflect the box.
        page.allShowBox()->setChecked(allShow);
        FeeTreeGrid* grid = page.grid();
        QStringList visible;
        for (const char* key : {"YJ", "FY", "csYJ", "csFY", "sjYJ", "sjFY"})
            if (!grid->isColumnHidden(grid->columnOf(key)))
                visible << key;
        QCOMPARE(visible, shown);
        QCOMPARE(grid->headerItem()->text(grid->columnOf("YJ")), plainCaption);
        // Exactly one of the three formula keys is editable: the comparison is true only for the
        // key named by the row.
        for (const char* key : {"YJ", "csYJ", "sjYJ"})
            QCOMPARE(grid->isEditableKey(key), editable == key);
    }

    void table5Tabs_data() {
        QTest::addColumn<bool>("imported");
        QTest::addColumn<bool>("smallWorks");
        QTest::newRow("both") << true << true;
        QTest::newRow("no imported equipment") << false << true;
        QTest::newRow("no small works") << true << false;
        QTest::newRow("neither") << false << false;
    }
    // The ordinary tab is always shown. The imported and small-works tabs follow the flags passed
    // to buildEquipmentWork. The caption is checked even while that tab is hidden.
    void table5Tabs() {
        QFETCH(bool, imported);
        QFETCH(bool, smallWorks);
        Pages p(imported, smallWorks);
        QVERIFY(p.ok);
        TfrmB5 page(*p.f.dm, *p.session, *p.driver);
        page.enterPage();
        QVERIFY(page.tabs()->isTabVisible(TfrmB5::TabOrdinary));
        QCOMPARE(page.tabs()->isTabVisible(TfrmB5::TabImported), imported);
        QCOMPARE(page.tabs()->isTabVisible(TfrmB5::TabSmallWorks), smallWorks);
        QCOMPARE(page.tabs()->tabText(TfrmB5::TabSmallWorks), QStringLiteral("表五丙(小型建筑工程费用表)"));
    }

    void table5Page() {
        Pages p;
        QVERIFY(p.ok);
        ProjectFixture& f = p.f;
        // b5CZSJF "1" in the configuration is what the check below expects to make the survey pane
        // visible.
        f.setConfig("综合设置", "b5CZSJF", "1");
        TfrmB5 page(*f.dm, *p.session, *p.driver);
        page.enterPage();
        page.show();
        shoot(&page, QStringLiteral("table5"));
        QVERIFY(page.surveyPane()->isVisible());
        QCOMPARE(page.templateLabel()->text(), QStringLiteral("其他费模板：标准"));
        FeeTreeGrid* grid = page.grid();
        // The grid total is the stored amount formatted with two decimals, so display and database
        // agree.
        QCOMPARE(rowNamed(grid, "总计")->text(grid->columnOf("FY")),
                 QStringLiteral("%1").arg(b5Amount(f, f.gcid, "总计"), 0, 'f', 2));

        // A survey input of the equipment category: the survey fee follows.
        QDoubleSpinBox* stations = page.surveyField("b5CKSB1");
        // Two stations in the survey field give a survey fee of 8440.00, both stored and shown in
        // the grid.
        QVERIFY(stations);
        leaveField(stations, "2");
        QCOMPARE(b5Amount(f, f.gcid, "勘察费"), 8440.0);
        QCOMPARE(rowNamed(grid, "勘察费")->text(grid->columnOf("FY")), QStringLiteral("8440.00"));
        // Changing the stage box is stored at once as the work parameter b5CKJD, here index 1.
        page.stageBox()->setCurrentIndex(1);
        QCOMPARE(workParameterInt(*f.project, f.gcid, "b5CKJD"), 1);

        // 表五乙 shows its rows with the currency in the caption.
        page.tabs()->setCurrentIndex(TfrmB5::TabImported);
        // Column 3 of the imported grid carries the currency from b4WBBZ in its caption.
        QCOMPARE(page.importedGrid()->rowCount(), 2);
        QCOMPARE(page.importedGrid()->horizontalHeaderItem(3)->text(), QStringLiteral("外币(美元)"));
        shoot(&page, QStringLiteral("table5b"));

        // 表五丙: a typed line, an unfinished one; leaving the page finishes the tab.
        page.tabs()->setCurrentIndex(TfrmB5::TabSmallWorks);
        // The small-works tab starts with the one seeded line. After the insert, Escape closes the
        // editor it opened so that setText below reaches the item.
        QTreeWidget* lines = page.smallWorksGrid();
        QCOMPARE(lines->topLevelItemCount(), 1);
        page.action(TfrmB5::TabSmallWorks, "插入")->trigger();
        QTest::keyClick(lines->viewport(), Qt::Key_Escape);
        // Row 1 is looked up again after each edit and its wait, so no write goes through a
        // pointer taken before the previous edit was handled.
        QTreeWidgetItem* added = lines->topLevelItem(1);
        added->setText(1, QStringLiteral("围墙"));
        QTest::qWait(20);
        added = lines->topLevelItem(1);
        added->setText(4, QStringLiteral("10"));
        QTest::qWait(20);
        added = lines->topLevelItem(1);
        added->setText(5, QStringLiteral("20"));
        QTest::qWait(20);
        // This second new line gets no text. After leaving, only two B4 lines are counted (the
        // seeded one and 围墙), so the empty one is not kept.
        page.action(TfrmB5::TabSmallWorks, "插入")->trigger(); // left unfinished
        QTest::keyClick(lines->viewport(), Qt::Key_Escape);
        shoot(&page, QStringLiteral("table5c"));
        page.leavePage();
        // The test runs the driver's leave step from Table 5 to Table 1 itself. The checks below
        // read what it computes: 3600 is the seeded 3400 plus 10 × 20 = 200 for 围墙, and Table 1
        // carries the same 3600.
        p.driver->OnLeavePage(EditorPage::Table5, EditorPage::Table1);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4 WHERE GCID=?1 AND XMLX=63", {f.gcid}).toInt(), 2);
        QCOMPARE(resultAmount(f, f.gcid, 69, "总计"), 3600.0);
        QCOMPARE(b1Column(f, f.gcid, 1002, "JZGCF"), 3600.0);
    }

    // 表五乙's rate does what the imported Table 4 page's does: the imported lines are repriced
    // together with 表五乙, and a rate that is not above 0 is refused with the page's message.
    void importedRate_data() {
        // Each row gives the text typed into the rate box and whether it is taken. "abc", 0 and
        // -701.29 all count as not above 0.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a new rate") << "701.29" << true;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("negative") << "-701.29" << false;
        QTest::newRow("no number") << "abc" << false;
    }
    void importedRate() {
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        Pages p;
        QVERIFY(p.ok);
        ProjectFixture& f = p.f;
        const qint64 g = f.gcid;
        f.project->exec("DELETE FROM B5 WHERE GCID=?1 AND XMLX IN (11,12)", {g});
        f.project->exec("INSERT INTO B5(GCID,ZLID,FLID,XH,XM,YJ,PX,XMLX,Lev) VALUES(?1,'0001','0001','1','a',"
                        "'100',1,11,1),(?1,'9999','9999','','总  计','',9999,12,1)",
                        {g});
        ComputeTable5B(p.driver->context());
        TfrmB5 page(*f.dm, *p.session, *p.driver);
        // The Table 4 options are handed over before enterPage, so the rate box follows the same
        // rules as the Table 4 page.
        page.setTable4Options(p.chain->table4Options());
        page.enterPage();
        page.show();
        page.tabs()->setCurrentIndex(TfrmB5::TabImported);
        QCOMPARE(page.importedGrid()->item(0, 4)->text(), QStringLiteral("683.46"));
        QLineEdit* rate = page.rateBox();
        QCOMPARE(rate->text(), QStringLiteral("683.46"));
        // Earlier messages are cleared so that only the rate message, or none, is compared below.
        f.prompt.clear();
        QTest::mouseClick(rate, Qt::LeftButton);
        rate->selectAll();
        QTest::keyClicks(rate, typed);
        QTest::keyClick(rate, Qt::Key_Return);
        // Pending events are handled so that the reprice done on Return has finished before the
        // checks.
        QCoreApplication::processEvents();

        // A refused rate leaves the box, the stored b4WBHL and the price at 683.46. The prices are
        // 3200 × 683.46 / 100 = 21870.72 and 3200 × 701.29 / 100 = 22441.28.
        const QString now = taken ? typed : QStringLiteral("683.46");
        const double price = taken ? 22441.28 : 21870.72; // 3200 dollars at the rate
        QCOMPARE(f.prompt.texts(), taken ? QStringList{} : QStringList{table4::kRateNotPositive});
        QCOMPARE(rate->text(), now);
        QCOMPARE(workParameterText(*f.project, g, "b4WBHL"), now);
        QCOMPARE(f.project->scalar("SELECT JG FROM B4 WHERE GCID=?1 AND XMLX=43", {g}).toDouble(), price);
        // The imported list is computed again at once: no Table 4 list is shown to leave.
        QCOMPARE(resultAmount(f, g, 43, "光放大器%"), price);
        // The imported grid's rate cell follows the box as well.
        QCOMPARE(page.importedGrid()->item(0, 4)->text(), now);
        QCOMPARE(f.project->scalar("SELECT FY FROM B5 WHERE GCID=?1 AND XMLX=12", {g}).toDouble(),
                 now.toDouble());
        // Leaving the page, the budget is what a whole recomputation at that rate gives.
        page.leavePage();
        // The totals reached by leaving are compared with a full recomputeAll. If it changed Table
        // 2's sum or GCZJ, the rate had been applied only partly.
        p.driver->OnLeavePage(EditorPage::Table5, EditorPage::Table1);
        const double total = f.project->scalar("SELECT GCZJ FROM JBXX WHERE ID=?1", {g}).toDouble();
        const double table2 = f.project->scalar("SELECT sum(FY) FROM B2 WHERE GCID=?1", {g}).toDouble();
        p.chain->recomputeAll(p.driver->context());
        QCOMPARE(f.project->scalar("SELECT sum(FY) FROM B2 WHERE GCID=?1", {g}).toDouble(), table2);
        QCOMPARE(f.project->scalar("SELECT GCZJ FROM JBXX WHERE ID=?1", {g}).toDouble(), total);
    }

    // Shows the small-works results, then changes a line's SL directly in the database and leaves
    // the tab. The total staying at 3400 shows that nothing was recomputed, and switching tabs
    // also ends the results view.
    void smallWorksResults() {
        Pages p;
        QVERIFY(p.ok);
        TfrmB5 page(*p.f.dm, *p.session, *p.driver);
        page.enterPage();
        page.tabs()->setCurrentIndex(TfrmB5::TabSmallWorks);
        page.action(TfrmB5::TabSmallWorks, "查阅结果")->trigger();
        QVERIFY(page.resultsShown());
        // While the results are shown, the same tab's action reads "恢复编辑". The results appear as a
        // tree with more than one row.
        QCOMPARE(page.action(TfrmB5::TabSmallWorks, "恢复编辑")->text(), QStringLiteral("恢复编辑"));
        QVERIFY(page.smallWorksGrid()->topLevelItemCount() > 1);
        QVERIFY(page.smallWorksGrid()->rootIsDecorated());
        // Leaving while the results are shown computes nothing again.
        p.f.project->exec("UPDATE B4 SET SL=1 WHERE XMLX=63");
        page.tabs()->setCurrentIndex(TfrmB5::TabOrdinary);
        QCOMPARE(resultAmount(p.f, p.f.gcid, 69, "总计"), 3400.0);
        QVERIFY(!page.resultsShown());
    }

    // 表五丙 picks from the library "小型建筑工程费" beside it under the Table 4 line rules: the price
    // and the type come with the item, the same item twice is refused, the results and Table 1
    // follow. The results view picks nothing.
    void smallWorksFromTheLibrary() {
        // Picks "机房土建" from the library beside the small-works tab, edits its quantity, tries it a
        // second time and picks once more from the results view.
        Pages p;
        QVERIFY(p.ok);
        ProjectFixture& f = p.f;
        TfrmB5 page(*f.dm, *p.session, *p.driver);
        page.enterPage();
        page.tabs()->setCurrentIndex(TfrmB5::TabSmallWorks);
        Table4LibraryPane* library = page.smallWorksLibrary();
        QCOMPARE(library->currentLibrary(), QStringLiteral("小型建筑工程费"));
        QVERIFY(!library->shownItems().isEmpty());
        const LibraryItem first = library->shownItems().first();
        QCOMPARE(first.mc, QStringLiteral("机房土建"));
        QTreeWidget* lines = page.smallWorksGrid();
        const int before = lines->topLevelItemCount();
        // The double-click signal is raised directly for column 1 of the first library row, so no
        // cursor position is needed.
        emit library->grid()->doubleClicked(library->grid()->model()->index(0, 1));
        QCOMPARE(lines->topLevelItemCount(), before + 1);
        QTreeWidgetItem* picked = rowNamed(lines, QStringLiteral("机房土建"));
        QVERIFY(picked);
        // Column 5 holds the price 1200.00 and column 7 the type 土建, both taken from the library
        // item.
        QCOMPARE(picked->text(5), QStringLiteral("1200.00"));
        QCOMPARE(picked->text(7), QStringLiteral("土建"));
        // ZLID must be the row's ID written as five zero-padded digits, e.g. ID 42 gives "00042".
        QCOMPARE(f.project->scalar("SELECT ZLID FROM B4 WHERE XMLX=63 AND MC='机房土建'").toString(),
                 QStringLiteral("%1").arg(
                     f.project->scalar("SELECT ID FROM B4 WHERE XMLX=63 AND MC='机房土建'").toLongLong(), 5,
                     10, QLatin1Char('0')));
        QCOMPARE(p.driver->marks().table5, kMarkChanged);
        // A quantity of 2 at 1200 makes JE 2400, which later adds to the 3400 already there.
        picked->setText(4, QStringLiteral("2"));
        QTest::qWait(20);
        QCOMPARE(f.project->scalar("SELECT JE FROM B4 WHERE XMLX=63 AND MC='机房土建'").toDouble(), 2400.0);

        // Picking the same item again shows kDuplicateItem and stores no second line.
        emit library->grid()->doubleClicked(library->grid()->model()->index(0, 1));
        QCOMPARE(f.prompt.texts().last(), table4::kDuplicateItem);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4 WHERE XMLX=63").toInt(), before + 1);

        // In the results view the library is disabled and a direct pick returns 0. "恢复编辑" returns
        // to editing before leaving, so the totals include the picked line.
        page.action(TfrmB5::TabSmallWorks, "查阅结果")->trigger();
        QVERIFY(!library->isEnabled());
        QCOMPARE(page.pickSmallWorksItem(library->shownItems().at(1)), 0);
        page.action(TfrmB5::TabSmallWorks, "恢复编辑")->trigger();
        page.leavePage();
        p.driver->OnLeavePage(EditorPage::Table5, EditorPage::Table1);
        QCOMPARE(resultAmount(f, f.gcid, 69, "总计"), 3400.0 + 2400.0);
        QCOMPARE(b1Column(f, f.gcid, 1002, "JZGCF"), 3400.0 + 2400.0);
    }

    void variableViewer() {
        Pages p;
        QVERIFY(p.ok);
        // The Table 2 tab of the variable viewer lists names in column 0. A double-click accepts
        // the dialog and hands back the name under the cursor.
        TfrmCKBL viewer(*p.f.project, p.f.gcid);
        viewer.setCurrentTab(TfrmCKBL::Table2Tab);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QVERIFY(viewer.grid()->rowCount() > 0);
        QCOMPARE(viewer.grid()->horizontalHeaderItem(0)->text(), QStringLiteral("变量名"));
        // The first cell is made current and clicked first, so the double-click selects the name
        // read just before.
        viewer.grid()->setCurrentCell(0, 0);
        const QString name = viewer.grid()->item(0, 0)->text();
        QTest::mouseClick(viewer.grid()->viewport(), Qt::LeftButton, {},
                          viewer.grid()->visualItemRect(viewer.grid()->item(0, 0)).center());
        QTest::mouseDClick(viewer.grid()->viewport(), Qt::LeftButton, {},
                           viewer.grid()->visualItemRect(viewer.grid()->item(0, 0)).center());
        QCOMPARE(viewer.result(), int(QDialog::Accepted));
        QCOMPARE(viewer.selectedName(), name);
    }

    void feeDialog() {
        Pages p;
        QVERIFY(p.ok);
        ProjectFixture& f = p.f;
        // EvalShowMsg is set to true to check that the dialog neither shows engine messages while
        // typing nor leaves the setting changed.
        f.dm->EvalShowMsg = true;
        TfrmTJFY dialog(*f.dm, *f.project, f.gcid);
        // Each change evaluates (typed text arrives as changes of the field).
        dialog.formulaEdit()->setText("建筑安装工程费");
        // Each text change evaluates the formula: the total gives 2469.74, and the appended "*2"
        // gives 2469.74 × 2 = 4939.48.
        QCOMPARE(dialog.amountLabel()->text(), QStringLiteral("2469.74"));
        QTest::keyClicks(dialog.formulaEdit(), "*2");
        QCOMPARE(dialog.amountLabel()->text(), QStringLiteral("4939.48"));
        QVERIFY(!dialog.errorLabel()->isVisibleTo(&dialog));
        // A trailing "+" makes the formula invalid, so the error label appears.
        QTest::keyClicks(dialog.formulaEdit(), "+");
        QVERIFY(dialog.errorLabel()->isVisibleTo(&dialog));
        // No engine box while typing, and the setting is back afterwards.
        QVERIFY(f.prompt.messages.isEmpty());
        // No message box appeared during evaluation and EvalShowMsg is true again.
        QVERIFY(f.dm->EvalShowMsg);
        dialog.accept();
        // Accept is refused first for the empty name, then for the formula still ending in "+".
        QCOMPARE(f.prompt.texts().last(), QStringLiteral("费用名称不能为空。"));
        dialog.nameEdit()->setText("监测费");
        dialog.accept();
        QCOMPARE(f.prompt.texts().last(), QStringLiteral("计算公式不合法，请检查！"));
        // Backspace removes the "+" and brings back the valid 4939.48. Position index 1 puts the
        // fee before the total.
        QTest::keyClick(dialog.formulaEdit(), Qt::Key_Backspace);
        dialog.positionBox()->setCurrentIndex(1);
        QVERIFY(dialog.beforeTotal());
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.amount(), 4939.48);
    }
};

QUARNO_TEST(FeePagesWindowTest)
#include "FeePagesWindowTest.moc"
