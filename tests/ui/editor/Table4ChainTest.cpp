// Table 4 lines typed on the editor's Table 4 pages give the budget `quarno-cli build` gives for
// the same description.
#include "BasicInfoPage.h"
#include "ChainEditor.h"
#include "Database.h"
#include "FeeChain.h"
#include "ProjectBuilder.h"
#include "ProjectSession.h"
#include "Table3AModel.h"
#include "Table4AdjustmentPane.h"
#include "Table4LibraryPane.h"
#include "TestRegistry.h"
#include "TfrmB4.h"
#include "WorkParameters.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <cmath>

using namespace quarno;
using namespace quarno::ui;
using quarno::test::ChainEditor;
using quarno::ui::Table3AModel;

namespace {

double builtTotal(TDM& dm, const ProjectDescription& description, QString* error) {
    FeeChain chain(ProjectSession::quotaLibraryFile(dm), dm.acSys());
    ProjectBuilder builder(dm, *dm.acSys(), &chain, [&chain](WorkContext& w) { chain.recomputeAll(w); });
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("built.gdxm"));
    if (!builder.build(description, file, error))
        return -1;
    const QString copy = dm.DecDataFile(file);
    double total = -1;
    {
        auto db = Database::open(copy, error);
        if (db)
            total = db->scalar("SELECT GCZJ FROM JBXX WHERE NOT XM ORDER BY PX LIMIT 1", {}, -1.0).toDouble();
    }
    QFile::remove(copy);
    return total;
}

// The line work of the chain tests as the builder reads it: quota item 1YD1-001 twice, the given
// work parameters and Table 4 lines.
ProjectDescription lineWork(const QMap<QString, QString>& parameters, const QList<Table4Line>& lines) {
    ProjectDescription d;
    d.name = QStringLiteral("对照");
    WorkDescription w;
    w.name = QStringLiteral("一");
    QuotaEntry item;
    item.number = QStringLiteral("1YD1-001");
    item.quantity = 2;
    w.items << item;
    w.parameters = parameters;
    w.table4 = lines;
    d.works << w;
    return d;
}

int column(QTableWidget* grid, const QString& caption) {
    for (int c = 0; c < grid->columnCount(); ++c)
        if (!grid->isColumnHidden(c) && grid->horizontalHeaderItem(c)->text() == caption)
            return c;
    return -1;
}

// Types a line into the last row of the list shown.
void typeLine(TfrmB4* page, int table, const QList<QPair<QString, QString>>& cells) {
    page->tabs()->setCurrentIndex(table);
    QTableWidget* grid = page->grid(table);
    QVERIFY(grid->rowCount() > 0);
    const int row = grid->rowCount() - 1;
    for (const auto& [caption, text] : cells) {
        const int c = column(grid, caption);
        QVERIFY2(c >= 0, qPrintable(caption));
        grid->item(grid->rowCount() - 1 == row ? row : row, c)->setText(text);
    }
}

// The user's hand: a click on a cell of the list, the keys of `text`, then Enter.
void typeByHand(QTableWidget* grid, int row, const QString& caption, const QString& text) {
    const int c = column(grid, caption);
    QVERIFY2(c >= 0, qPrintable(caption));
    QVERIFY(row >= 0 && row < grid->rowCount());
    grid->scrollToItem(grid->item(row, c));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualItemRect(grid->item(row, c)).center());
    // Chinese comes from the input method, into a cell opened for editing first (F2).
    if (std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() >= 128; }))
        QTest::keyClick(grid, Qt::Key_F2);
    for (QChar ch : text) {
        QVERIFY(QApplication::focusWidget());
        if (ch.unicode() < 128) {
            QTest::keyClicks(QApplication::focusWidget(), QString(ch));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(ch));
            QApplication::sendEvent(QApplication::focusWidget(), &commit);
        }
    }
    QVERIFY(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
}

// A click into a box, its text selected and replaced by typing, then Enter.
void retype(QLineEdit* box, const QString& text) {
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// A click on the tool bar button of a command.
void clickCommand(TfrmB4* page, int table, const QString& text) {
    QAction* a = page->action(table, text);
    QVERIFY2(a, qPrintable(text));
    for (QToolBar* bar : page->tabs()->widget(table)->findChildren<QToolBar*>())
        if (QWidget* w = bar->widgetForAction(a)) {
            QVERIFY2(w->isVisible(), qPrintable(text));
            QTest::mouseClick(w, Qt::LeftButton);
            QCoreApplication::processEvents();
            return;
        }
    QFAIL(qPrintable(text));
}

void shot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(200);
    w->grab().save(folder + QStringLiteral("/walk-") + name + QStringLiteral(".png"));
}

// The stored project's total once `quarno-cli recalc` has recomputed it: the window's working
// copy is stored as a project file and recomputed by the command's builder.
double recalculatedTotal(TDM& dm, Database& project, qint64 work, double* table2, QString* error) {
    FeeChain chain(ProjectSession::quotaLibraryFile(dm), dm.acSys());
    ProjectBuilder builder(dm, *dm.acSys(), &chain, [&chain](WorkContext& w) { chain.recomputeAll(w); });
    QTemporaryDir dir;
    const QString snapshot = dir.filePath(QStringLiteral("snapshot.db"));
    const QString file = dir.filePath(QStringLiteral("window.gdxm"));
    if (!project.exec(QStringLiteral("VACUUM INTO ?1"), {snapshot}) ||
        !dm.EncDataFile(snapshot, file, true, false) || !builder.recalc(file, error))
        return -1;
    const QString copy = dm.DecDataFile(file);
    double total = -1;
    {
        auto db = Database::open(copy, error);
        if (db) {
            total = db->scalar("SELECT GCZJ FROM JBXX WHERE ID=?1", {work}, -1.0).toDouble();
            *table2 = db->scalar("SELECT sum(FY) FROM B2 WHERE GCID=?1", {work}).toDouble();
        }
    }
    QFile::remove(copy);
    return total;
}

// The stored file of the window's project: its total and Table 2, and the same once a copy of
// the file has been recomputed by the builder of `quarno-cli recalc`.
struct StoredTotals {
    double stored = -1, storedTable2 = -1, recalculated = -2, recalculatedTable2 = -2;
};
StoredTotals storedTotals(TDM& dm, const QString& file, qint64 work, QString* error) {
    StoredTotals t;
    auto read = [&](const QString& path, double& total, double& table2) {
        const QString plain = dm.DecDataFile(path);
        {
            auto db = Database::open(plain, error);
            if (db) {
                total = db->scalar("SELECT GCZJ FROM JBXX WHERE ID=?1", {work}, -1.0).toDouble();
                table2 = db->scalar("SELECT sum(FY) FROM B2 WHERE GCID=?1", {work}).toDouble();
            }
        }
        QFile::remove(plain);
    };
    read(file, t.stored, t.storedTable2);
    FeeChain chain(ProjectSession::quotaLibraryFile(dm), dm.acSys());
    ProjectBuilder builder(dm, *dm.acSys(), &chain, [&chain](WorkContext& w) { chain.recomputeAll(w); });
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.gdxm"));
    if (QFile::copy(file, copy) && builder.recalc(copy, error))
        read(copy, t.recalculated, t.recalculatedTable2);
    return t;
}

} // namespace

class Table4ChainTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The line work of the hand-checked budget with installed equipment and an imported amplifier
    // priced in US dollars: the window's Table 1 equals the builder's.
    void windowEqualsTheBuilder() {
        ChainEditor e;
        QVERIFY(e.start());
        const qint64 g = e.gcid();
        for (const auto& [name, value] :
             {std::pair{"b4YJQC", "-1"}, std::pair{"b4WBBZ", "美元"}, std::pair{"b4WBHL", "683.46"}})
            SetWorkParameter(*e.dm, e.db(), g, QString::fromUtf8(name), QString::fromUtf8(value));
        e.window->applyWorkParameters();
        e.typeItems({{"1YD1-001", "2"}});

        e.window->showPage(TfrmDGXM::PageTable4Domestic);
        auto* domestic = qobject_cast<TfrmB4*>(e.window->embeddedPage());
        QVERIFY(domestic);
        typeLine(domestic, 1,
                 {{"设备名称", "光发射机"},
                  {"规格程式", "1550nm"},
                  {"单位", "台"},
                  {"数量", "2"},
                  {"单价", "18500"}});
        e.window->showPage(TfrmDGXM::PageTable4Imported);
        auto* imported = qobject_cast<TfrmB4*>(e.window->embeddedPage());
        QVERIFY(imported);
        QVERIFY(!imported->domestic());
        typeLine(imported, 1,
                 {{"中文名称", "光放大器"},
                  {"外文名称", "EDFA"},
                  {"单位", "台"},
                  {"数量", "1"},
                  {"外币", "3200"}});
        e.window->showPage(TfrmDGXM::PageTable1);
        const double window = e.gczj(g);
        QVERIFY(window > 1779.38 + 37000 + 21870.72);
        QCOMPARE(e.table1Total(g), window);

        const ProjectDescription d =
            lineWork({{QStringLiteral("b4YJQC"), QStringLiteral("-1")},
                      {QStringLiteral("b4WBBZ"), QStringLiteral("美元")},
                      {QStringLiteral("b4WBHL"), QStringLiteral("683.46")}},
                     {Table4Line{10, QStringLiteral("光发射机"), QStringLiteral("1550nm"),
                                 QStringLiteral("台"), 2, 18500, 0, 0, 0},
                      Table4Line{40, QStringLiteral("光放大器"), QStringLiteral("EDFA"), QStringLiteral("台"),
                                 1, 0, 3200, 0, 0}});
        QString error;
        const double built = builtTotal(*e.dm, d, &error);
        QVERIFY2(built > 0, qPrintable(error));
        QCOMPARE(window, built);
        // The lines stand in B4 as the builder writes them.
        QCOMPARE(e.db().scalar("SELECT JG FROM B4 WHERE GCID=?1 AND XMLX=43", {g}).toDouble(), 21870.72);
    }

    // The panes embedded in the editor's Table 4 page: the search narrows the library, a
    // double-click makes a priced line, the figures equal the builder's for the same line; a
    // transport distance typed into the adjustment pane changes the results, and Table 2 and
    // Table 1 follow as a whole recomputation of the work gives them.
    void embeddedPanes() {
        ChainEditor e;
        QVERIFY(e.start());
        const qint64 g = e.gcid();
        e.typeItems({{"1YD1-001", "2"}});
        // The library the work names on its basic information page opens beside the lists.
        e.window->basicInfo()->cbSBCLK->setCurrentText(QStringLiteral("通用设备材料库"));
        e.window->showPage(TfrmDGXM::PageTable4Domestic);
        auto* page = qobject_cast<TfrmB4*>(e.window->embeddedPage());
        QVERIFY(page);
        Table4LibraryPane* pane = page->libraryPane();
        QVERIFY(!page->libraryArea()->isHidden());
        QCOMPARE(pane->currentLibrary(), QStringLiteral("通用设备材料库"));
        const int all = static_cast<int>(pane->shownItems().size());
        QVERIFY(all > 300);
        pane->searchBox()->setFocus();
        pane->searchBox()->setText(QStringLiteral("光 gyta-8b1"));
        QTest::keyClick(pane->searchBox(), Qt::Key_Return);
        const QList<LibraryItem> found = pane->shownItems();
        QVERIFY(!found.isEmpty());
        QVERIFY(found.size() < all);
        for (const LibraryItem& i : found)
            QVERIFY(i.mc.contains(QStringLiteral("光")));
        QCOMPARE(found.first().dh, QStringLiteral("GL0003"));

        const int before = page->grid(0)->rowCount();
        emit pane->grid()->doubleClicked(pane->grid()->model()->index(0, 1));
        QTableWidget* grid = page->grid(0);
        QCOMPARE(grid->rowCount(), before + 1);
        const int row = page->rowOfLine(0, e.db().scalar("SELECT max(ID) FROM B4 WHERE XMLX=3").toLongLong());
        QVERIFY(row >= 0);
        QCOMPARE(grid->item(row, column(grid, "材料名称"))->text(), QStringLiteral("光缆"));
        QCOMPARE(grid->item(row, column(grid, "单价"))->text(), QStringLiteral("2.36"));
        // The focus waits in the quantity.
        QCOMPARE(grid->currentColumn(), column(grid, "数量"));
        grid->item(row, column(grid, "数量"))->setText(QStringLiteral("1000"));
        QCOMPARE(grid->item(row, column(grid, "合计"))->text(), QStringLiteral("2360.00"));

        e.window->showPage(TfrmDGXM::PageTable1);
        const double picked = e.gczj(g);
        const ProjectDescription d =
            lineWork({}, {Table4Line{0, QStringLiteral("光缆"), QStringLiteral("GYTA-8B1"),
                                     QStringLiteral("m"), 1000, 2.36, 0, 10, 10}});
        QString error;
        const double built = builtTotal(*e.dm, d, &error);
        QVERIFY2(built > 0, qPrintable(error));
        QCOMPARE(picked, built);

        // 运杂费 of the 甲供 materials at an average distance of 150 km.
        e.window->showPage(TfrmDGXM::PageTable4Domestic);
        page = qobject_cast<TfrmB4*>(e.window->embeddedPage());
        QVERIFY(page);
        page->toggleAdjustments();
        QVERIFY(!page->adjustmentArea()->isHidden());
        Table4AdjustmentPane* adjustments = page->adjustmentPane();
        QTableWidget* fees = adjustments->grid();
        int freight = -1;
        for (int r = 0; r < fees->rowCount(); ++r)
            if (fees->item(r, 1) && fees->item(r, 1)->text() == QStringLiteral("运杂费"))
                freight = r;
        QVERIFY(freight >= 0);
        fees->setCurrentCell(freight, 1);
        QVERIFY(adjustments->averageBox()->isEnabled());
        adjustments->averageBox()->setFocus();
        adjustments->averageBox()->selectAll();
        QTest::keyClicks(adjustments->averageBox(), "150");
        QTest::keyClick(adjustments->averageBox(), Qt::Key_Return);
        const double freightAmount = e.db()
                                         .scalar("SELECT JE FROM B4_DY WHERE GCID=?1 AND LYBZ=0 AND XMLX=7 "
                                                 "AND instr(MC,'运杂费 (小计×1.1%)')>0",
                                                 {g})
                                         .toDouble();
        QCOMPARE(freightAmount, 25.96); // 2360 × 1.1 %
        page->action(0, QStringLiteral("查阅结果"))->trigger();
        grid = page->grid(0); // the page was made afresh on entering it again
        // The 甲供 total with its fees: 2360 + 25.96 + 2.36 + 25.96.
        bool shown = false;
        for (int r = 0; r < grid->rowCount(); ++r)
            shown = shown || (grid->item(r, column(grid, "材料名称"))->text() == QStringLiteral("总计") &&
                              grid->item(r, column(grid, "合计"))->text() == QStringLiteral("2414.28"));
        QVERIFY(shown);

        e.window->showPage(TfrmDGXM::PageTable1);
        const double adjusted = e.gczj(g);
        // 甲供 materials stay out of Table 2 here, so the total keeps its figure; it must equal a
        // whole recomputation all the same.
        QCOMPARE(e.table1Total(g), adjusted);
        // A whole recomputation of the work gives the same figures.
        const double table2 = e.db().scalar("SELECT sum(FY) FROM B2 WHERE GCID=?1", {g}).toDouble();
        e.window->feeChain()->recomputeAll(e.window->driver()->context());
        QCOMPARE(e.gczj(g), adjusted);
        QCOMPARE(e.db().scalar("SELECT sum(FY) FROM B2 WHERE GCID=?1", {g}).toDouble(), table2);
    }

    // "添加" after a transport distance was typed: the new work's pane shows the distance and
    // the rates it gives, as the work it was added beside does.
    void addedWorkTakesDistancesWithTheirRates() {
        ChainEditor e;
        QVERIFY(e.start());
        const qint64 first = e.gcid();
        auto freightPane = [&e]() -> Table4AdjustmentPane* {
            e.window->showPage(TfrmDGXM::PageTable4Domestic);
            auto* page = qobject_cast<TfrmB4*>(e.window->embeddedPage());
            if (!page)
                return nullptr;
            if (page->adjustmentArea()->isHidden())
                page->toggleAdjustments();
            Table4AdjustmentPane* pane = page->adjustmentPane();
            QTableWidget* fees = pane->grid();
            for (int r = 0; r < fees->rowCount(); ++r)
                if (fees->item(r, 1) && fees->item(r, 1)->text() == QStringLiteral("运杂费"))
                    fees->setCurrentCell(r, 1);
            return pane;
        };
        Table4AdjustmentPane* pane = freightPane();
        QVERIFY(pane);
        QVERIFY(pane->averageBox()->isEnabled());
        pane->averageBox()->setFocus();
        pane->averageBox()->selectAll();
        QTest::keyClicks(pane->averageBox(), "150");
        QTest::keyClick(pane->averageBox(), Qt::Key_Return);
        QCOMPARE(pane->rateBox(0)->text(), QStringLiteral("1.1"));

        e.window->addWork();
        const qint64 second = e.gcid();
        QVERIFY(second != first);
        pane = freightPane();
        QVERIFY(pane);
        QCOMPARE(pane->averageBox()->text(), QStringLiteral("150"));
        const QStringList shown{"1.1", "1.7", "4.8", "9.4", "20", "4"};
        for (int n = 0; n < 6; ++n)
            QCOMPARE(pane->rateBox(n)->text(), shown[n]);
        const QString typed = QStringLiteral("光缆×1.1%,电缆×1.7%,塑料×4.8%,木材×9.4%,水泥×20%,其他×4%");
        for (qint64 work : {first, second})
            QCOMPARE(
                e.db()
                    .scalar("SELECT XS FROM B4_TZ WHERE GCID=?1 AND XM='运杂费' AND XMLX=7 AND LY=10", {work})
                    .toString(),
                typed);
    }

    // Every command of the Table 4 tool bars stands on the bar, none behind the overflow arrow,
    // on the screens engineers use, with the library pane open beside the lists.
    void commandsFitTheScreen_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("editorPage");
        QTest::newRow("1280x800, 表四甲") << QSize(1280, 800) << int(TfrmDGXM::PageTable4Domestic);
        QTest::newRow("1280x800, 表四乙") << QSize(1280, 800) << int(TfrmDGXM::PageTable4Imported);
        QTest::newRow("1366x768, 表四甲") << QSize(1366, 768) << int(TfrmDGXM::PageTable4Domestic);
        QTest::newRow("1366x768, 表四乙") << QSize(1366, 768) << int(TfrmDGXM::PageTable4Imported);
    }
    void commandsFitTheScreen() {
        QFETCH(QSize, size);
        QFETCH(int, editorPage);
        ChainEditor e;
        QVERIFY(e.start());
        const qint64 g = e.gcid();
        for (const char* name : {"b4YJQC", "b4BAZSB"})
            SetWorkParameter(*e.dm, e.db(), g, QString::fromUtf8(name), QStringLiteral("-1"));
        e.window->applyWorkParameters();
        e.window->basicInfo()->cbSBCLK->setCurrentText(QStringLiteral("通用设备材料库"));
        e.window->resize(size);
        e.window->showPage(editorPage);
        auto* page = qobject_cast<TfrmB4*>(e.window->embeddedPage());
        QVERIFY(page);
        QVERIFY(!page->libraryArea()->isHidden());
        for (int t = 0; t < 3; ++t) {
            page->tabs()->setCurrentIndex(t);
            QTest::qWait(50);
            const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
            if (!folder.isEmpty())
                e.window->grab().save(
                    QStringLiteral("%1/table4-%2x%3-%4-%5.png")
                        .arg(folder)
                        .arg(size.width())
                        .arg(size.height())
                        .arg(page->domestic() ? QStringLiteral("domestic") : QStringLiteral("imported"))
                        .arg(t));
            const QList<QToolBar*> bars = page->tabs()->widget(t)->findChildren<QToolBar*>();
            QVERIFY(!bars.isEmpty());
            for (QToolBar* bar : bars)
                for (QAction* a : bar->actions()) {
                    if (!a->isVisible() || a->isSeparator())
                        continue;
                    QWidget* w = bar->widgetForAction(a);
                    QVERIFY2(w && w->isVisible() && w->geometry().right() <= bar->width(),
                             qPrintable(page->tabs()->tabText(t) + QLatin1Char(' ') + a->text() +
                                        (w ? w->objectName() : QString())));
                }
        }
    }

    // A new user's afternoon, typed by hand into the window at 1280x800: an imported amplifier
    // priced in US dollars, a rate of 0 refused and 700 taken, a domestic cable line and a
    // transport distance in the adjustment pane, the results; Table 2 and Table 1 follow and
    // equal what the command-line tool computes for the same project.
    void walkThroughByHand() {
        ChainEditor e;
        QVERIFY(e.start());
        e.window->resize(1280, 800);
        e.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.window.get()));
        const qint64 g = e.gcid();
        SetWorkParameter(*e.dm, e.db(), g, QStringLiteral("b4YJQC"), QStringLiteral("-1"));
        e.window->applyWorkParameters();
        e.typeItems({{"1YD1-001", "2"}});
        e.window->basicInfo()->cbSBCLK->setCurrentText(QStringLiteral("通用设备材料库"));

        e.window->showPage(TfrmDGXM::PageTable4Imported);
        auto* imported = qobject_cast<TfrmB4*>(e.window->embeddedPage());
        QVERIFY(imported);
        QTabBar* tabs = imported->tabs()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(imported->currentTable(), 1);
        QTableWidget* grid = imported->grid(1);
        typeByHand(grid, 0, "中文名称", "光放大器");
        typeByHand(grid, 0, "外文名称", "EDFA");
        typeByHand(grid, 0, "单位", "台");
        typeByHand(grid, 0, "数量", "1");
        typeByHand(grid, 0, "外币", "3200");
        QCOMPARE(grid->item(0, column(grid, "人民币"))->text(), QStringLiteral("21870.72"));
        shot(e.window.get(), "1-imported-line");

        retype(imported->rateBox(), "0");
        QCOMPARE(e.prompt.texts().last(), QStringLiteral("外币汇率必须大于0。"));
        QCOMPARE(imported->rateBox()->text(), QStringLiteral("683.46"));
        QCOMPARE(e.db().scalar("SELECT JG FROM B4 WHERE GCID=?1 AND XMLX=43", {g}).toDouble(), 21870.72);
        retype(imported->rateBox(), "700");
        QCOMPARE(workParameterText(e.db(), g, QStringLiteral("b4WBHL")), QStringLiteral("700"));
        QCOMPARE(grid->item(0, column(grid, "人民币"))->text(), QStringLiteral("22400.00"));
        QCOMPARE(e.db().scalar("SELECT JE FROM B4 WHERE GCID=?1 AND XMLX=43", {g}).toDouble(), 22400.0);
        shot(e.window.get(), "2-rate-700");
        clickCommand(imported, 1, QStringLiteral("查阅结果"));
        QVERIFY(imported->resultsShown(1));
        shot(e.window.get(), "3-imported-results");
        // The price chain of the imported list: FOB 3200 dollars, CIF and the domestic fees on it.
        const double listTotal =
            e.db().scalar("SELECT JE FROM B4_DY WHERE GCID=?1 AND LYBZ=0 AND XMLX=49", {g}).toDouble();
        QVERIFY(listTotal > 22400);
        QCOMPARE(grid->item(grid->rowCount() - 1, column(grid, "中文名称"))->text(), QStringLiteral("总计"));
        clickCommand(imported, 1, QStringLiteral("查阅结果")); // now captioned 恢复编辑
        QVERIFY(!imported->resultsShown(1));

        // The same lines described for the builder give the same budget.
        e.window->showPage(TfrmDGXM::PageTable1);
        const double priced = e.gczj(g);
        QCOMPARE(e.table1Total(g), priced);
        const ProjectDescription d =
            lineWork({{QStringLiteral("b4YJQC"), QStringLiteral("-1")},
                      {QStringLiteral("b4WBBZ"), QStringLiteral("美元")},
                      {QStringLiteral("b4WBHL"), QStringLiteral("700")}},
                     {Table4Line{40, QStringLiteral("光放大器"), QStringLiteral("EDFA"), QStringLiteral("台"),
                                 1, 0, 3200, 0, 0}});
        QString error;
        const double built = builtTotal(*e.dm, d, &error);
        QVERIFY2(built > 0, qPrintable(error));
        QCOMPARE(priced, built);

        // A domestic cable line, then 150 km of transport for the materials.
        e.window->showPage(TfrmDGXM::PageTable4Domestic);
        auto* domestic = qobject_cast<TfrmB4*>(e.window->embeddedPage());
        QVERIFY(domestic);
        grid = domestic->grid(0);
        // The main materials of Table 3A are listed already; Down on the last line opens a new one.
        const int analysed = grid->rowCount();
        QVERIFY(analysed > 0);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(analysed - 1, column(grid, "材料名称"))).center());
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->rowCount(), analysed + 1);
        typeByHand(grid, analysed, "材料名称", "硅芯管");
        typeByHand(grid, analysed, "单位", "m");
        typeByHand(grid, analysed, "数量", "1000");
        typeByHand(grid, analysed, "单价", "2.36");
        QCOMPARE(grid->item(analysed, column(grid, "合计"))->text(), QStringLiteral("2360.00"));
        clickCommand(domestic, 0, QStringLiteral("材料调整"));
        QVERIFY(!domestic->adjustmentArea()->isHidden());
        // The line has no source, so it is 乙供: the 乙供 adjustments, 150 km on average.
        Table4AdjustmentPane* adjustments = domestic->adjustmentPane();
        QTabBar* sources = adjustments->sourceTabs();
        QCOMPARE(sources->tabText(1), QStringLiteral("乙供材料调整"));
        QTest::mouseClick(sources, Qt::LeftButton, {}, sources->tabRect(1).center());
        QTableWidget* fees = adjustments->grid();
        int freight = -1;
        for (int r = 0; r < fees->rowCount(); ++r)
            if (fees->item(r, 1) && fees->item(r, 1)->text() == QStringLiteral("运杂费"))
                freight = r;
        QVERIFY(freight >= 0);
        QTest::mouseClick(fees->viewport(), Qt::LeftButton, {},
                          fees->visualItemRect(fees->item(freight, 1)).center());
        QVERIFY(adjustments->averageBox()->isEnabled());
        retype(adjustments->averageBox(), "150");
        shot(e.window.get(), "4-distance");
        clickCommand(domestic, 0, QStringLiteral("查阅结果"));
        grid = domestic->grid(0);
        // 其他 of the 乙供 block: 运杂费 at 150 km is 4 % of the category subtotal.
        const QVariantList fee = [&] {
            const QueryResult r =
                e.db().query("SELECT JE, bzJS FROM B4_DY WHERE GCID=?1 AND LYBZ=0 AND XMLX=7 AND "
                             "LY=20 AND LB=60 AND instr(MC,'运杂费')>0",
                             {g});
            return r.rows.empty() ? QVariantList{} : r.rows[0];
        }();
        QCOMPARE(fee.size(), 2);
        QVERIFY(fee[1].toDouble() >= 2360);
        QCOMPARE(fee[0].toDouble(), std::round(fee[1].toDouble() * 4) / 100);
        bool feeShown = false;
        for (int r = 0; r < grid->rowCount(); ++r)
            feeShown =
                feeShown ||
                (grid->item(r, column(grid, "材料名称"))->text().contains(QStringLiteral("运杂费")) &&
                 grid->item(r, column(grid, "合计"))->text() == QString::number(fee[0].toDouble(), 'f', 2));
        QVERIFY(feeShown);
        shot(e.window.get(), "5-domestic-results");

        e.window->showPage(TfrmDGXM::PageTable2);
        shot(e.window.get(), "6-table2");
        e.window->showPage(TfrmDGXM::PageTable1);
        shot(e.window.get(), "7-table1");
        const double adjusted = e.gczj(g);
        QVERIFY(adjusted > priced);
        QCOMPARE(e.table1Total(g), adjusted);
        const double table2 = e.db().scalar("SELECT sum(FY) FROM B2 WHERE GCID=?1", {g}).toDouble();
        double recalculated2 = 0;
        const double recalculated = recalculatedTotal(*e.dm, e.db(), g, &recalculated2, &error);
        QVERIFY2(recalculated > 0, qPrintable(error));
        QCOMPARE(adjusted, recalculated);
        QCOMPARE(table2, recalculated2);
    }

    // The analysed cable renamed, priced and given a source by hand on 表四甲, then saved there:
    // the file holds the figures a recomputation gives. A later quantity on Table 3A keeps the
    // line with its price and source (the analysis finds it again) and adds to its quantity.
    void analysedLineSurvivesAndSaveIsComplete() {
        ChainEditor e;
        QVERIFY(e.start());
        const qint64 g = e.gcid();
        e.prompt.files.push_back(e.env.paths().program(QStringLiteral("项目文件/")) +
                                 QStringLiteral("主材.gdxm"));
        QVERIFY(e.window->save());
        e.window->refresh(); // as "保存" of the main window does
        e.typeItems({{"1YD1-001", "10"}});
        e.window->showPage(TfrmDGXM::PageTable4Domestic);
        auto* domestic = qobject_cast<TfrmB4*>(e.window->embeddedPage());
        QVERIFY(domestic);
        QTableWidget* grid = domestic->grid(0);
        auto rowOf = [&](const QString& name) {
            for (int r = 0; r < grid->rowCount(); ++r)
                if (grid->item(r, column(grid, "材料名称"))->text() == name)
                    return r;
            return -1;
        };
        int row = rowOf(QStringLiteral("光缆"));
        QVERIFY(row >= 0);
        typeByHand(grid, row, "材料名称", "室外光缆");
        row = rowOf(QStringLiteral("室外光缆"));
        QVERIFY(row >= 0);
        typeByHand(grid, row, "单价", "6.16");
        typeByHand(grid, row, "备注", "甲方指定");
        QCOMPARE(grid->item(row, column(grid, "合计"))->text(), QStringLiteral("6283.20"));

        // Ctrl+S on the Table 4 page.
        QVERIFY(e.window->save());
        e.window->refresh(); // as "保存" of the main window does
        QString error;
        const QString file = e.window->session().caption;
        StoredTotals t = storedTotals(*e.dm, file, g, &error);
        QVERIFY2(t.recalculated > 0, qPrintable(error));
        QCOMPARE(t.stored, t.recalculated);
        QCOMPARE(t.storedTable2, t.recalculatedTable2);

        // A new quantity on Table 3A; back on 表四甲 the line is the user's, with the new quantity.
        e.window->showPage(TfrmDGXM::PageTable3);
        Table3AModel* model = e.window->table3A()->model();
        int item = -1;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->field(r, "BH").toString() == QStringLiteral("1YD1-001"))
                item = r;
        QVERIFY(item >= 0);
        const QModelIndex sl = model->index(item, Table3AModel::SL);
        e.grid()->setCurrentIndex(sl);
        e.grid()->openEditor(sl, QString());
        QVERIFY(e.editor());
        e.editor()->clear();
        e.type("15");
        e.enter();
        e.window->showPage(TfrmDGXM::PageTable4Domestic);
        domestic = qobject_cast<TfrmB4*>(e.window->embeddedPage());
        grid = domestic->grid(0);
        QCOMPARE(rowOf(QStringLiteral("光缆")), -1);
        row = rowOf(QStringLiteral("室外光缆"));
        QVERIFY(row >= 0);
        QCOMPARE(grid->item(row, column(grid, "单价"))->text(), QStringLiteral("6.16"));
        QCOMPARE(grid->item(row, column(grid, "合计"))->text(), QStringLiteral("9424.80"));
        QCOMPARE(grid->item(row, column(grid, "备注"))->text(), QStringLiteral("甲方指定"));
        QVERIFY(e.window->save());
        e.window->refresh(); // as "保存" of the main window does
        t = storedTotals(*e.dm, file, g, &error);
        QVERIFY2(t.recalculated > 0, qPrintable(error));
        QCOMPARE(t.stored, t.recalculated);
        QCOMPARE(t.storedTable2, t.recalculatedTable2);
    }
};

QUARNO_TEST(Table4ChainTest)
#include "Table4ChainTest.moc"
