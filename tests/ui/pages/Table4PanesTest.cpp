// The panes beside the Table 4 lists, driven through their widgets on a work with the standard
// fee lines. With QUARNO_SHOTS naming a folder (under Xvfb) pictures are saved too.
#include "../../core/calc/FeeTestSupport.h"
#include "CalcDriver.h"
#include "ProjectSession.h"
#include "ScopedFile.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "Table4AdjustmentPane.h"
#include "Table4Calc.h"
#include "Table4LibraryPane.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

using namespace quarno;
using namespace quarno::test;
using namespace quarno::ui;

// Registers the answer list with Qt's metatype system so addBackThroughThePane_data can use it as
// a data column and QFETCH can read it back.
Q_DECLARE_METATYPE(QList<quarno::Answer>)

namespace {

// Sets up a project work with the standard fee lines plus the session and calc driver the
// adjustment pane needs. If the project fixture is invalid the constructor stops early and ok
// stays false, which every test checks first. Because f is declared first it is destroyed last,
// after the session and driver built from its references.
struct PaneFixture {
    PaneFixture() {
        if (!f.isValid())
            return;
        copyFeeLines(f, f.gcid);
        session = std::make_unique<ProjectSession>(*f.dm);
        driver = std::make_unique<CalcDriver>(*f.dm, *f.project, f.gcid);
        ok = true;
    }
    ProjectFixture f;
    std::unique_ptr<ProjectSession> session;
    std::unique_ptr<CalcDriver> driver;
    bool ok = false;
};

// Selecting all first makes the typed keys replace the box's content. Return commits the value,
// and the pane acts on that key.
void typeInto(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// Matches the fee name in column 1; returns -1 when no row has it.
int rowOf(QTableWidget* grid, const QString& xm) {
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 1)->text() == xm)
            return r;
    return -1;
}

// Reads the stored rate text of one fee line. A NULL value converts to an empty string, which is
// what markUpsThroughTheBoxes expects after typing 0.
QString xsOf(ProjectFixture& f, int xmlx, int ly, const QString& xm) {
    return f.project
        ->scalar("SELECT XS FROM B4_TZ WHERE GCID=?1 AND XMLX=?2 AND LY=?3 AND XM=?4", {f.gcid, xmlx, ly, xm})
        .toString();
}

// Resizes to a fixed 560x330 and waits 300 ms so the pane is laid out and painted before the grab.
// Nothing is done unless QUARNO_SHOTS names a folder.
void shoot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (folder.isEmpty())
        return;
    w->resize(560, 330);
    w->show();
    QTest::qWait(300);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Opens a library pane on its own data module, shown and activated, with two libraries offered and
// the general equipment and materials library current. active records whether the window really
// became active, which librarySearch requires before it types.
struct LibraryPaneFixture {
    TestEnv env{true};
    ScriptedPrompt prompt;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Table4LibraryPane> pane;
    bool active = false;
    LibraryPaneFixture() {
        dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt);
        pane = std::make_unique<Table4LibraryPane>(*dm, prompt);
        pane->resize(560, 600);
        pane->show();
        pane->activateWindow();
        active = QTest::qWaitForWindowActive(pane.get());
        pane->setLibraries({QStringLiteral("定额分析库"), QStringLiteral("通用设备材料库")},
                           QStringLiteral("通用设备材料库"));
    }
    QString file() const {
        return env.paths().programFolder + QStringLiteral("设备材料库/通用设备材料库.txsc");
    }
    // What the maintenance window does meanwhile: the stored file changed under the pane.
    bool storeRow(const QString& mc) {
        // Decrypts the stored library into a temporary copy, adds one row after the highest PX,
        // then encrypts the copy back over the stored file. The inner block closes the database
        // before re-encrypting. Any failing step returns false.
        ScopedFile copy(dm->DecDataFile(file()));
        if (copy.isEmpty())
            return false;
        {
            auto db = Database::open(copy.path());
            if (!db ||
                !db->exec("INSERT INTO SCB(PX,MC,GG,DW,JG) VALUES((SELECT max(PX)+1 FROM SCB),?1,'','套',1)",
                          {mc}))
                return false;
        }
        return dm->EncDataFile(copy.path(), file(), false);
    }
    QStringList shownNames() const {
        QStringList out;
        for (const LibraryItem& i : pane->shownItems())
            out << i.mc;
        return out;
    }
};

// Builds a library line with a fixed price of 3; only id, name, spec and unit vary between calls.
LibraryItem tableLine(qint64 id, const QString& mc, const QString& gg, const QString& dw) {
    LibraryItem i;
    i.id = id;
    i.mc = mc;
    i.gg = gg;
    i.dw = dw;
    i.jg = 3;
    return i;
}

// Sets the text directly rather than typing it, then presses Return, which is what starts the
// filter.
void search(Table4LibraryPane& pane, const QString& text) {
    pane.searchBox()->setFocus();
    pane.searchBox()->setText(text);
    QTest::keyClick(pane.searchBox(), Qt::Key_Return);
}

} // namespace

class Table4PanesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What the pane shows on each list.
    void adjustmentPaneLayout_data() {
        QTest::addColumn<int>("entryCode");
        QTest::addColumn<bool>("split");
        QTest::addColumn<bool>("sourceTabs");
        QTest::addColumn<bool>("markUpPage");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("materialPanel");
        QTest::addColumn<bool>("equipmentPanel");
        QTest::addColumn<bool>("rateEditable");
        // Entry 3 is tested with the split parameter on and off, and only the split form shows the
        // source tabs and the caption 标准. Equipment entries show the equipment panel, and entries
        // 13 and up have an editable rate column.
        QTest::newRow("materials, split") << 3 << true << true << true << "标准" << true << false << false;
        QTest::newRow("materials, one block")
            << 3 << false << false << true << "标准调整" << true << false << false;
        QTest::newRow("installed equipment")
            << 13 << true << false << false << "标准调整" << false << true << true;
        QTest::newRow("non-installed equipment")
            << 23 << true << false << false << "标准调整" << false << true << true;
        QTest::newRow("imported materials")
            << 33 << true << false << false << "标准调整" << false << false << true;
        QTest::newRow("imported equipment")
            << 43 << true << false << false << "标准调整" << false << false << true;
    }
    void adjustmentPaneLayout() {
        QFETCH(int, entryCode);
        QFETCH(bool, split);
        QFETCH(bool, sourceTabs);
        QFETCH(bool, markUpPage);
        QFETCH(QString, caption);
        QFETCH(bool, materialPanel);
        QFETCH(bool, equipmentPanel);
        QFETCH(bool, rateEditable);
        PaneFixture p;
        QVERIFY(p.ok);
        // The split layout is chosen by the work parameter b4JGYG: "-1" when split, "0" otherwise.
        // It must be set before setWork reads it.
        setParameter(p.f, p.f.gcid, "b4JGYG", split ? "-1" : "0");
        Table4AdjustmentPane pane(*p.f.dm, *p.session, *p.driver);
        pane.show();
        pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        // The second argument is true for entries 3, 13 and 23, and false for 33 and 43.
        pane.setWork(p.f.gcid, entryCode < 30, entryCode);
        QCOMPARE(pane.sourceTabs()->isVisible(), sourceTabs);
        QCOMPARE(pane.pages()->isTabVisible(1), markUpPage);
        QCOMPARE(pane.pages()->tabText(0), caption);
        QCOMPARE(pane.averageBox()->isVisible(), materialPanel);
        QCOMPARE(pane.equipmentBox()->isVisible(), equipmentPanel);
        QVERIFY(pane.grid()->rowCount() > 0);
        QCOMPARE(bool(pane.grid()->item(0, 2)->flags() & Qt::ItemIsEditable), rateEditable);
        // The grid's rate must match the stored line for XMLX entryCode+4 and LY 10; for example
        // entry 13 reads XMLX 17.
        QCOMPARE(pane.grid()->item(0, 2)->text(),
                 xsOf(p.f, entryCode + 4, 10, pane.grid()->item(0, 1)->text()));
    }

    // Distances typed into the boxes of the 甲供 and 乙供 blocks.
    void materialDistancesThroughTheBoxes() {
        PaneFixture p;
        QVERIFY(p.ok);
        Table4AdjustmentPane pane(*p.f.dm, *p.session, *p.driver);
        pane.show();
        pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        QSignalSpy changed(&pane, &Table4AdjustmentPane::adjustmentsChanged);
        pane.setWork(p.f.gcid, true, 3);
        pane.grid()->setCurrentCell(rowOf(pane.grid(), "运杂费"), 1);
        QVERIFY(pane.averageBox()->isEnabled());
        // A nonzero average distance is copied into all seven stored distances, and the
        // per-category boxes lock to it. Rate box 4 shows 20, matching the 水泥×20% term in the
        // rebuilt rate text.
        typeInto(pane.averageBox(), "150");
        QCOMPARE(xsOf(p.f, 7, 10, "运杂费"),
                 QStringLiteral("光缆×1.1%,电缆×1.7%,塑料×4.8%,木材×9.4%,水泥×20%,其他×4%"));
        QCOMPARE(workParameterText(*p.f.project, p.f.gcid, "b4CL1YJ"),
                 QStringLiteral("150,150,150,150,150,150,150"));
        QVERIFY(changed.count() >= 1);
        QCOMPARE(p.driver->marks().table4Domestic, kMarkChanged);
        QCOMPARE(pane.distanceBox(2)->text(), QStringLiteral("150"));
        QVERIFY(!pane.distanceBox(2)->isEnabled());
        QCOMPARE(pane.rateBox(4)->text(), QStringLiteral("20"));
        QCOMPARE(pane.grid()->item(rowOf(pane.grid(), "运杂费"), 2)->text(), xsOf(p.f, 7, 10, "运杂费"));

        // Back to 0: the category distances open, one of them typed.
        typeInto(pane.averageBox(), "0");
        QVERIFY(pane.distanceBox(2)->isEnabled());
        typeInto(pane.distanceBox(2), "250");
        QCOMPARE(pane.rateBox(2)->text(), QStringLiteral("5.4"));
        QCOMPARE(workParameterText(*p.f.project, p.f.gcid, "b4CL1YJ"), QStringLiteral("0,0,0,250,0,0,0"));

        // The 乙供 tab edits the other block.
        pane.sourceTabs()->setCurrentIndex(1);
        QCOMPARE(pane.pages()->tabText(0), QStringLiteral("标准"));
        pane.grid()->setCurrentCell(rowOf(pane.grid(), "运杂费"), 1);
        QCOMPARE(pane.averageBox()->text(), QStringLiteral("0"));
        QCOMPARE(pane.distanceBox(2)->text(), QStringLiteral("0"));
        typeInto(pane.averageBox(), "50");
        QCOMPARE(workParameterText(*p.f.project, p.f.gcid, "b4CL2YJ"),
                 QStringLiteral("50,50,50,50,50,50,50"));
        QCOMPARE(xsOf(p.f, 7, 20, "运杂费"),
                 QStringLiteral("光缆×1%,电缆×1.5%,塑料×4.3%,木材×8.4%,水泥×18%,其他×3.6%"));
        QCOMPARE(workParameterText(*p.f.project, p.f.gcid, "b4CL1YJ"), QStringLiteral("0,0,0,250,0,0,0"));

        // Distances are off on other rows.
        pane.grid()->setCurrentCell(rowOf(pane.grid(), "运输保险费"), 1);
        QVERIFY(!pane.averageBox()->isEnabled());
        QVERIFY(pane.rateBox(0)->isEnabled());
        pane.sourceTabs()->setCurrentIndex(0);
        shoot(&pane, "table4-adjustments-materials");
    }

    void agencyFeeKindThroughTheSelector() {
        PaneFixture p;
        QVERIFY(p.ok);
        Table4AdjustmentPane pane(*p.f.dm, *p.session, *p.driver);
        pane.show();
        pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        pane.setWork(p.f.gcid, true, 3);
        pane.grid()->setCurrentCell(rowOf(pane.grid(), "运杂费"), 1);
        // The kind selector appears only on the 采购代理服务费 row.
        QVERIFY(!pane.kindBox()->isVisible());
        pane.grid()->setCurrentCell(rowOf(pane.grid(), "采购代理服务费"), 1);
        QVERIFY(pane.kindBox()->isVisible());
        QCOMPARE(pane.rateLabel()->text(), QStringLiteral("调整系数(%)"));
        pane.kindBox()->setCurrentText(QStringLiteral("调整费用(元)"));
        QCOMPARE(pane.rateLabel()->text(), QStringLiteral("调整费用(元)"));
        // In fixed-amount mode the typed 500 is stored as an amount for the first category and 0
        // for the others, and KXXS records the chosen kind.
        typeInto(pane.rateBox(0), "500");
        QCOMPARE(xsOf(p.f, 7, 10, "采购代理服务费"),
                 QStringLiteral("光缆＝500,电缆＝0,塑料＝0,木材＝0,水泥＝0,其他＝0"));
        QCOMPARE(p.f.project
                     ->scalar("SELECT KXXS FROM B4_TZ WHERE GCID=?1 AND XMLX=7 AND LY=10 AND XM=?2",
                              {p.f.gcid, QStringLiteral("采购代理服务费")})
                     .toString(),
                 QStringLiteral("调整费用(元)"));
        // Back to percentages: the box is limited to 100 again.
        pane.kindBox()->setCurrentText(QStringLiteral("调整系数(%)"));
        QCOMPARE(pane.rateBox(0)->text(), QStringLiteral("100"));
        shoot(&pane, "table4-adjustments-agency-fee");
    }

    void equipmentDistanceAndGrid() {
        PaneFixture p;
        QVERIFY(p.ok);
        Table4AdjustmentPane pane(*p.f.dm, *p.session, *p.driver);
        pane.show();
        pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        QSignalSpy changed(&pane, &Table4AdjustmentPane::adjustmentsChanged);
        // Entry 23 stores its lines under XMLX 27.
        pane.setWork(p.f.gcid, true, 23);
        QTableWidget* grid = pane.grid();
        grid->setCurrentCell(rowOf(grid, "采购及保管费"), 1);
        QVERIFY(!pane.equipmentBox()->isEnabled());
        grid->setCurrentCell(rowOf(grid, "运杂费"), 1);
        QVERIFY(pane.equipmentBox()->isEnabled());
        // An equipment distance of 150 rewrites the 运杂费 rate to 小计×0.9% and is stored as b4SB2YJ.
        typeInto(pane.equipmentBox(), "150");
        QCOMPARE(xsOf(p.f, 27, 10, "运杂费"), QStringLiteral("小计×0.9%"));
        QCOMPARE(workParameterText(*p.f.project, p.f.gcid, "b4SB2YJ"), QStringLiteral("150"));

        // The purchase-agency fee typed into the grid takes its kind from the text.
        const int agency = rowOf(grid, "采购代理服务费");
        // Text typed straight into the grid also sets the kind: a plain 500 is stored as a fixed
        // amount.
        grid->item(agency, 2)->setText(QStringLiteral("500"));
        QCOMPARE(p.f.project
                     ->scalar("SELECT KXXS FROM B4_TZ WHERE GCID=?1 AND XMLX=27 AND XM=?2",
                              {p.f.gcid, QStringLiteral("采购代理服务费")})
                     .toString(),
                 QStringLiteral("调整费用(元)"));

        // A changed standard rate is painted and restored by a double-click.
        const int transport = rowOf(grid, "运杂费");
        // A rate differing from the standard is painted with background 0xFFFF9D; double-clicking
        // restores 0.8% and clears the brush.
        QCOMPARE(grid->item(transport, 2)->background().color(), QColor(0xFF, 0xFF, 0x9D));
        emit grid->cellDoubleClicked(transport, 2);
        QCOMPARE(xsOf(p.f, 27, 10, "运杂费"), QStringLiteral("小计×0.8%"));
        QVERIFY(grid->item(transport, 2)->background().style() == Qt::NoBrush);

        // The header of "调" switches every row off, then on.
        emit grid->horizontalHeader()->sectionClicked(0);
        QCOMPARE(
            p.f.project->scalar("SELECT count(*) FROM B4_TZ WHERE GCID=?1 AND XMLX=27 AND SZ<>0", {p.f.gcid})
                .toInt(),
            0);
        QCOMPARE(grid->item(0, 0)->checkState(), Qt::Unchecked);
        grid->item(1, 0)->setCheckState(Qt::Checked);
        QCOMPARE(
            p.f.project->scalar("SELECT count(*) FROM B4_TZ WHERE GCID=?1 AND XMLX=27 AND SZ<>0", {p.f.gcid})
                .toInt(),
            1);
        emit grid->horizontalHeader()->sectionClicked(0);
        QCOMPARE(
            p.f.project->scalar("SELECT count(*) FROM B4_TZ WHERE GCID=?1 AND XMLX=27 AND SZ=0", {p.f.gcid})
                .toInt(),
            0);
        QVERIFY(changed.count() >= 5);
        shoot(&pane, "table4-adjustments-equipment");
    }

    void markUpsThroughTheBoxes() {
        PaneFixture p;
        QVERIFY(p.ok);
        Table4AdjustmentPane pane(*p.f.dm, *p.session, *p.driver);
        pane.show();
        pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        pane.setWork(p.f.gcid, true, 3);
        pane.pages()->setCurrentIndex(1);
        // Mark-up box 1 writes the 附加二 line. A value of 250 is clamped to 100 in both the database
        // and the box, and 0 clears the stored rate to empty.
        typeInto(pane.markUpBox(1), "5");
        QCOMPARE(xsOf(p.f, 7, 10, "附加二"), QStringLiteral("5"));
        typeInto(pane.markUpBox(1), "250");
        QCOMPARE(xsOf(p.f, 7, 10, "附加二"), QStringLiteral("100"));
        QCOMPARE(pane.markUpBox(1)->text(), QStringLiteral("100"));
        typeInto(pane.markUpBox(1), "0");
        QCOMPARE(xsOf(p.f, 7, 10, "附加二"), QString());
        // Enter cycles through the three boxes.
        QVERIFY(pane.markUpBox(2)->hasFocus());
        shoot(&pane, "table4-adjustments-markups");
    }

    // ---- library pane ----
    void libraryPaneOpens() {
        LibraryPaneFixture l;
        // The kind word is spliced into both the caption and the search label.
        l.pane->setKindWord(QStringLiteral("设备"));
        QCOMPARE(l.pane->caption(), QStringLiteral("挑选设备"));
        QCOMPARE(l.pane->searchLabel()->text(), QStringLiteral("筛选设备"));
        QCOMPARE(l.pane->currentLibrary(), QStringLiteral("通用设备材料库"));
        QCOMPARE(l.pane->priceDigits(), 2);
        QVERIFY(l.pane->shownItems().size() > 300);
        QStringList roots;
        for (int i = 0; i < l.pane->tree()->topLevelItemCount(); ++i)
            roots << l.pane->tree()->topLevelItem(i)->text(0);
        QCOMPARE(roots, (QStringList{"分类", "类别", "来源"}));
        QVERIFY(l.pane->tree()->topLevelItem(0)->childCount() > 1);
        // The hint is the box's actual text, not a placeholder.
        QCOMPARE(l.pane->searchBox()->text(), QStringLiteral("输入名称或字母关键字"));
        // The price column shows the library's decimals.
        QCOMPARE(l.pane->grid()->model()->index(0, 4).data().toString(), QStringLiteral("1.98"));
        QCOMPARE(l.pane->grid()->model()->headerData(2, Qt::Horizontal).toString(),
                 QStringLiteral("规格程式"));

        // A group of the tree lists its rows, the root all rows again.
        QTreeWidgetItem* group = l.pane->tree()->topLevelItem(0)->child(0);
        // A group under the first root filters on the item's fl field, a category under the second
        // root on its lb number shown in tree column 1, and clicking the first root lists all rows
        // again.
        emit l.pane->tree()->itemClicked(group, 0);
        QVERIFY(!l.pane->shownItems().isEmpty());
        for (const LibraryItem& i : l.pane->shownItems())
            QCOMPARE(i.fl, group->text(0));
        QTreeWidgetItem* category = l.pane->tree()->topLevelItem(1)->child(0);
        emit l.pane->tree()->itemClicked(category, 0);
        for (const LibraryItem& i : l.pane->shownItems())
            QCOMPARE(QString::number(i.lb), category->text(1));
        emit l.pane->tree()->itemClicked(l.pane->tree()->topLevelItem(0), 0);
        QVERIFY(l.pane->shownItems().size() > 300);

        // Another library in the box.
        QSignalSpy changed(l.pane.get(), &Table4LibraryPane::libraryChanged);
        l.pane->libraryBox()->setCurrentText(QStringLiteral("定额分析库"));
        // Changing the library in the box emits libraryChanged exactly once.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(l.pane->currentLibrary(), QStringLiteral("定额分析库"));
        shoot(l.pane.get(), "table4-library-pane");
    }

    void librarySearch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sameAs");
        QTest::addColumn<bool>("found");
        // Words match in any order and with either separator, and letter codes ignore case. A
        // quote, % or _ is matched literally, finding nothing and raising no message.
        QTest::newRow("two words") << "光 缆"
                                   << "缆,光" << true;
        QTest::newRow("letter code without case") << "GL"
                                                  << "gl" << true;
        QTest::newRow("quote is literal") << "光'缆"
                                          << "" << false;
        QTest::newRow("percent is literal") << "%"
                                            << "" << false;
        QTest::newRow("underscore is literal") << "_"
                                               << "" << false;
    }
    void librarySearch() {
        QFETCH(QString, text);
        QFETCH(QString, sameAs);
        QFETCH(bool, found);
        LibraryPaneFixture l;
        QVERIFY(l.active);
        const int all = static_cast<int>(l.pane->shownItems().size());
        search(*l.pane, text);
        const QStringList first = l.shownNames();
        QCOMPARE(!first.isEmpty(), found);
        // Every search here narrows the list, even one that finds something.
        QVERIFY(first.size() < all);
        if (!sameAs.isEmpty()) {
            search(*l.pane, sameAs);
            QCOMPARE(l.shownNames(), first);
        }
        QVERIFY(l.prompt.messages.isEmpty());
        // Blanks show the whole library again.
        search(*l.pane, "  ");
        QCOMPARE(static_cast<int>(l.pane->shownItems().size()), all);
    }

    void codeFilter_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("single");
        // filterByCode returns the match count and shows only those rows, ignoring case. The
        // optional is filled only when exactly one row matches; the prefix GL000 matches 9 rows in
        // this library.
        QTest::newRow("one match") << "GL0001" << 1 << true;
        QTest::newRow("one match, lower case") << "gl0001" << 1 << true;
        QTest::newRow("none") << "ZZ9" << 0 << false;
        QTest::newRow("several") << "GL000" << 9 << false;
    }
    void codeFilter() {
        QFETCH(QString, code);
        QFETCH(int, count);
        QFETCH(bool, single);
        LibraryPaneFixture l;
        const int all = static_cast<int>(l.pane->shownItems().size());
        std::optional<LibraryItem> one;
        QCOMPARE(l.pane->filterByCode(code, &one), count);
        QCOMPARE(static_cast<int>(l.pane->shownItems().size()), count);
        QCOMPARE(one.has_value(), single);
        if (single)
            QCOMPARE(one->dh, QStringLiteral("GL0001"));
        l.pane->clearFilter();
        QCOMPARE(static_cast<int>(l.pane->shownItems().size()), all);
    }

    void choosingRows() {
        LibraryPaneFixture l;
        QSignalSpy chosen(l.pane.get(), &Table4LibraryPane::itemChosen);
        QTableView* grid = l.pane->grid();
        // Row 2 holds GL0003, so a double-click there emits itemChosen with that item.
        emit grid->doubleClicked(grid->model()->index(2, 1));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).value<LibraryItem>().dh, QStringLiteral("GL0003"));
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(4, 1));
        // Enter walks down the list without picking.
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(grid->currentIndex().row(), 5);
        // A digit, "." or "-" picks the row for a quick entry of its quantity; letters do not.
        QSignalSpy quick(l.pane.get(), &Table4LibraryPane::quickEntry);
        // Each of the digit, dot and minus emits quickEntry with the current row's item (GL0006 at
        // row 5) and the key as text, while the letter is ignored, giving 3 signals. Return left
        // the current row at 5.
        for (char key : {'7', '.', '-', 'a'})
            QTest::keyClick(grid, key);
        QCOMPARE(quick.count(), 3);
        QCOMPARE(quick.at(0).at(0).value<LibraryItem>().dh, QStringLiteral("GL0006"));
        QCOMPARE(quick.at(0).at(1).toString(), QStringLiteral("7"));
        QCOMPARE(quick.at(2).at(1).toString(), QStringLiteral("-"));
        QCOMPARE(chosen.count(), 1);
    }

    void addBackThroughThePane_data() {
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("asked");
        // One line is added without a question. With three lines the third repeats the first's
        // name, empty spec and unit, and Yes adds 2; No adds none.
        QTest::newRow("one line, no question") << QList<Answer>{} << 1 << 1 << false;
        QTest::newRow("several, yes") << QList<Answer>{Answer::Yes} << 3 << 2 << true;
        QTest::newRow("several, no") << QList<Answer>{Answer::No} << 3 << 0 << true;
    }
    void addBackThroughThePane() {
        QFETCH(QList<Answer>, answers);
        QFETCH(int, lines);
        QFETCH(int, added);
        QFETCH(bool, asked);
        LibraryPaneFixture l;
        for (Answer a : answers)
            l.prompt.answers.push_back(a);
        // Stored by the maintenance window after the pane opened the library.
        QVERIFY(l.storeRow(QStringLiteral("维护窗口加的")));
        const QList<LibraryItem> all{tableLine(1, "回收甲", "", "个"), tableLine(2, "回收乙", "X", "台"),
                                     tableLine(3, "回收甲", QString(), "个")};
        QCOMPARE(l.pane->addBack(all.mid(0, lines), QStringLiteral("材料")), added);
        QCOMPARE(l.prompt.messages.size(), asked ? 1 : 0);
        if (asked)
            QCOMPARE(l.prompt.messages.first().text,
                     QStringLiteral("确实要把选择的材料回收到当前材料库吗？"));
        const QStringList names = l.shownNames();
        // The pane reads the library again after adding; a refused command leaves it as it was.
        QCOMPARE(names.contains(QStringLiteral("维护窗口加的")), added > 0);
        QCOMPARE(names.contains(QStringLiteral("回收甲")), added > 0);
        if (added > 0)
            QCOMPARE(l.pane->grid()->currentIndex().row(), l.pane->grid()->model()->rowCount() - 1);
    }
};

QUARNO_TEST(Table4PanesTest)
#include "Table4PanesTest.moc"
