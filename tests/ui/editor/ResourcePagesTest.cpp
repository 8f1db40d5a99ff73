/*
 * Exercises Table 3's resource pages through a ChainEditor session: the machine grid of 表三乙, the
 * instrument grid of 表三丙 and the 子目材机 tab under Table 3A, plus a picture run over a budget built
 * by the command-line tool. The three edit tests type item 1YD1-001 with quantity 2 and then edit
 * through the grids and their 删除 and 替换 actions. They check model cells, cell backgrounds and the
 * B3Y_B, B2 and B1 rows read after another page is shown. A FakeChooser hook answers the
 * replacement questions, or in the picture run a timer acts on the modal dialog.
 */
#include "ChainEditor.h"
#include "QuotaBrowser.h"
#include "ResourceLinePages.h"
#include "Table3AModel.h"
#include "TestRegistry.h"
#include "TfrmTHCL.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

using namespace quarno;
using namespace quarno::ui;
using quarno::test::ChainEditor;

namespace {

QTabWidget* table3Tabs(ChainEditor& e) {
    // The tab widget holding the Table 3 pages is found by its object name; the result is null if
    // no such child exists.
    return e.window->findChild<QTabWidget*>(QStringLiteral("pcB3"));
}

// A chooser that records what it was asked and answers with `entry`.
struct FakeChooser {
    // Each question is kept as kind, name and spec joined by '|'.
    QStringList asked;
    // Returned as is to every question; left empty it answers with no choice.
    std::optional<ReplacementValues> entry;
    ReplacementChooser fn() {
        // The function captures this, so the FakeChooser must outlive every use the page makes of
        // it.
        return [this](QWidget*, const QString& kind, const QString& mc, const QString& gg) {
            asked << kind + QLatin1Char('|') + mc + QLatin1Char('|') + gg;
            return entry;
        };
    }
};

int rowWhere(ResourceTablePage* page, const QString& field, const QString& text) {
    // Looks the column up once; the first row whose text matches wins and -1 means none.
    const int c = page->columnOf(field);
    for (int r = 0; r < page->model()->rowCount(); ++r)
        if (page->model()->item(r, c)->text() == text)
            return r;
    return -1;
}

QString cellText(ResourceTablePage* page, int row, const QString& field) {
    return page->model()->item(row, page->columnOf(field))->text();
}

// Typing into a grid: the first key opens the editor, the rest go to it, Enter commits.
void typeInto(QAbstractItemView* view, const QString& text) {
    view->setFocus();
    for (QChar ch : text) {
        // The first key goes to the view and opens the editor; the editor then holds focus and
        // takes the rest.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view;
        // toLatin1 limits the text to Latin-1 characters, which covers the digits and points typed
        // here.
        QTest::keyClick(target, ch.toLatin1());
    }
    QWidget* editor = QApplication::focusWidget();
    // Before Enter commits, the focus must be in an editor and not left on the view.
    QVERIFY(editor && editor != view);
    QTest::keyClick(editor, Qt::Key_Return);
}

unsigned background(const QModelIndex& i) {
    const QVariant b = i.data(Qt::BackgroundRole);
    // The alpha byte is masked off so results compare with 0xRRGGBB constants; a cell with no
    // brush yields 0.
    return b.isValid() ? b.value<QBrush>().color().rgb() & 0xFFFFFF : 0;
}

} // namespace

class ResourcePagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // 表三乙 as an engineer uses it: the machine of 1YD1-001 (2 units: 0.08 台班 × 86) gets a new
    // price typed into the grid; the amount, the total line, the painting and Table 1 follow.
    void machinePriceTypedInTable3B() {
        ChainEditor e;
        QVERIFY(e.start());
        e.typeItems({{"1YD1-001", "2"}});
        e.window->showPage(TfrmDGXM::PageTable1);
        const double before = e.table1Total(e.gcid());
        // The Table 1 total of the fixture budget before any edit.
        QCOMPARE(before, 1779.38);
        e.window->showPage(TfrmDGXM::PageTable3);
        QTabWidget* tabs = table3Tabs(e);
        QVERIFY(tabs);
        QCOMPARE(tabs->tabText(1), QStringLiteral("表三乙（建筑安装工程机械使用费表）"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("表三丙（建筑安装工程仪器仪表使用费表）"));
        tabs->setCurrentIndex(1);
        ResourceTablePage* page = e.window->table3B();
        const int row = rowWhere(page, "MC", QStringLiteral("光(电)缆拖车"));
        QVERIFY(row >= 0);
        QCOMPARE(cellText(page, row, "DEBH"), QStringLiteral("1YD1-001"));
        QCOMPARE(cellText(page, row, "DESL"), QStringLiteral("2.000"));
        QCOMPARE(cellText(page, row, "SL"), QStringLiteral("0.080"));
        // JE is SL × JG: 0.08 × 86 = 6.88.
        QCOMPARE(cellText(page, row, "JE"), QStringLiteral("6.88"));
        // The last model row is the total line.
        const int total = page->model()->rowCount() - 1;
        QCOMPARE(background(page->model()->index(total, page->columnOf("DEMC"))), 0xFFD9D9u);

        QTableView* grid = page->grid();
        grid->setFocus();
        grid->setCurrentIndex(page->model()->index(row, page->columnOf("JG")));
        typeInto(grid, "100");
        // QTRY_COMPARE retries until the edited price flows through; 0.08 × 100 = 8.00.
        QTRY_COMPARE(cellText(page, row, "JE"), QStringLiteral("8.00"));
        // The total line equals that single machine line, so no other line adds to it.
        QCOMPARE(cellText(page, total, "JE"), QStringLiteral("8.00"));
        // Only the edited price cell takes the edited colour; the quantity-per-unit cell stays
        // unpainted.
        QCOMPARE(background(page->model()->index(row, page->columnOf("JG"))), 0xFFFF9Du);
        QCOMPARE(background(page->model()->index(row, page->columnOf("DWYL"))), 0u);
        // Enter on the grid moves to the next line.
        grid->setCurrentIndex(page->model()->index(row, page->columnOf("JG")));
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(grid->currentIndex().row(), row + 1);
        // Summary lines take no commands.
        grid->setCurrentIndex(page->model()->index(total, page->columnOf("MC")));
        // deleteLine on the total row changes nothing, and the action stays disabled there.
        page->deleteLine();
        QCOMPARE(cellText(page, total, "JE"), QStringLiteral("8.00"));
        QVERIFY(!page->action("删除")->isEnabled());

        e.window->showPage(TfrmDGXM::PageTable1);
        // Showing Table 1 carries the new amount into B2's 机械使用费.
        QCOMPARE(e.db().scalar("SELECT FY FROM B2 WHERE GCID=?1 AND XM='机械使用费'", {e.gcid()}).toDouble(),
                 8.0);
        QVERIFY(e.table1Total(e.gcid()) > before);
    }

    // 表三丙: "删除" zeroes the instrument and "替换" takes a library entry; Table 2 follows when
    // Table 3 is left.
    void instrumentDeletedAndReplacedInTable3C() {
        ChainEditor e;
        QVERIFY(e.start());
        e.typeItems({{"1YD1-001", "2"}});
        QTabWidget* tabs = table3Tabs(e);
        tabs->setCurrentIndex(2);
        ResourceTablePage* page = e.window->table3C();
        FakeChooser chooser;
        // The chooser hands back a 150.00 instrument named 光时域反射仪.
        chooser.entry = ReplacementValues{"YB9001", "光时域反射仪", "", "台班", "", 150.0, 0, 0};
        page->setReplacementChooser(chooser.fn());
        const int row = rowWhere(page, "MC", QStringLiteral("有毒有害气体检测仪"));
        QVERIFY(row >= 0);
        page->grid()->setCurrentIndex(page->model()->index(row, page->columnOf("MC")));
        page->action("删除")->trigger();
        // 删除 blanks quantity and amount but keeps the line and its name, so 替换 can still act on
        // it.
        QCOMPARE(cellText(page, row, "SL"), QString());
        QCOMPARE(cellText(page, row, "JE"), QString());
        QCOMPARE(cellText(page, row, "MC"), QStringLiteral("有毒有害气体检测仪"));
        page->action("替换")->trigger();
        // The question carries kind 仪表, the current name and an empty spec.
        QCOMPARE(chooser.asked, QStringList{"仪表|有毒有害气体检测仪|"});
        QCOMPARE(cellText(page, row, "MC"), QStringLiteral("光时域反射仪"));
        QCOMPARE(cellText(page, row, "JG"), QStringLiteral("150.00"));
        // Its quantity per unit was zeroed: typed again, the amount follows.
        page->grid()->setCurrentIndex(page->model()->index(row, page->columnOf("DWYL")));
        typeInto(page->grid(), "0.1");
        // 30.00 matches 0.1 per unit × 2 units × 150.00.
        QTRY_COMPARE(cellText(page, row, "JE"), QStringLiteral("30.00"));
        e.window->showPage(TfrmDGXM::PageTable2);
        QCOMPARE(e.db().scalar("SELECT FY FROM B2 WHERE GCID=?1 AND XM='仪表使用费'", {e.gcid()}).toDouble(),
                 30.0);
    }

    // 子目材机 below Table 3A: the current item's lines in their groups; a material is replaced
    // and another deleted, an instrument price typed; Table 1 follows when Table 3 is left.
    void itemLinesPage() {
        ChainEditor e;
        QVERIFY(e.start());
        e.typeItems({{"1YD1-001", "2"}});
        e.window->showPage(TfrmDGXM::PageTable1);
        const double before = e.table1Total(e.gcid());
        e.window->showPage(TfrmDGXM::PageTable3);
        Table3APage* t3a = e.window->table3A();
        QTabWidget* pane = t3a->browser()->pages();
        QCOMPARE(pane->tabText(2), QStringLiteral("子目材机"));
        // Picking row 0 of the Table 3A grid makes the typed item current, so the lines tab shows
        // its lines.
        e.grid()->setCurrentIndex(e.grid()->model()->index(0, 1));
        pane->setCurrentIndex(2);
        ItemLinesPage* page = t3a->itemLines();
        // The page is bound to the current row of Table 3A.
        QCOMPARE(page->itemId(), t3a->currentRowId());
        QStandardItemModel* m = page->model();
        // Top-level rows are the groups, in this order; lines are their children.
        QCOMPARE(m->rowCount(), 3);
        QCOMPARE(m->item(0)->text(), QStringLiteral("【主材】"));
        QCOMPARE(m->item(1)->text(), QStringLiteral("【机械】"));
        QCOMPARE(m->item(2)->text(), QStringLiteral("【仪表】"));
        // The material group starts with five lines, the first one 光缆.
        QCOMPARE(m->item(0)->rowCount(), 5);
        QCOMPARE(m->item(0)->child(0, 1)->text(), QStringLiteral("光缆"));

        FakeChooser chooser;
        chooser.entry = ReplacementValues{"GL024", "光缆", "GYTA-24B1", "m", "二十四芯", 5.5, 10, 20};
        page->setReplacementChooser(chooser.fn());
        // Each line's B3Y_B ID is stored under Qt::UserRole + 1 in column 0 of its child row.
        const qint64 cable = m->item(0)->child(0, 0)->data(Qt::UserRole + 1).toLongLong();
        page->setCurrentLine(cable);
        page->action("替换")->trigger();
        QCOMPARE(chooser.asked, QStringList{"材料|光缆|"});
        // The replaced line takes spec, price, LB and LY from the entry, and the test expects DWYL
        // 102.0 after it.
        const QueryResult r = e.db().query("SELECT GG, JG, LB, LY, DWYL FROM B3Y_B WHERE ID=?1", {cable});
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("GYTA-24B1"));
        QCOMPARE(r.rows[0][1].toDouble(), 5.5);
        QCOMPARE(r.rows[0][2].toInt(), 10);
        QCOMPARE(r.rows[0][3].toInt(), 20);
        QCOMPARE(r.rows[0][4].toDouble(), 102.0);
        // The replaced price cell takes the same colour as a typed price.
        QCOMPARE(background(page->indexOf(cable, "JG")), 0xFFFF9Du);

        // The last material goes; the group keeps four.
        const qint64 wire = m->item(0)->child(4, 0)->data(Qt::UserRole + 1).toLongLong();
        page->setCurrentLine(wire);
        page->action("删除")->trigger();
        QCOMPARE(m->item(0)->rowCount(), 4);
        // 删除 here removes the B3Y_B row itself, unlike the blanking on Table 3C.
        QCOMPARE(e.db().scalar("SELECT count(*) FROM B3Y_B WHERE ID=?1", {wire}).toInt(), 0);

        // An instrument price typed on the page reaches Table 3C at once.
        const qint64 meter = m->item(2)->child(0, 0)->data(Qt::UserRole + 1).toLongLong();
        const QModelIndex price = page->indexOf(meter, "JG");
        page->grid()->setFocus();
        page->grid()->setCurrentIndex(price);
        typeInto(page->grid(), "100");
        // The check polls the database until the edit lands, reading the JE of the work's CJLX 39
        // row.
        QTRY_COMPARE(e.db().scalar("SELECT JE FROM B3Y_B WHERE GCID=?1 AND CJLX=39", {e.gcid()}).toDouble(),
                     10.0);

        e.window->showPage(TfrmDGXM::PageTable1);
        QCOMPARE(e.db().scalar("SELECT FY FROM B2 WHERE GCID=?1 AND XM='仪表使用费'", {e.gcid()}).toDouble(),
                 10.0);
        // Table 1's total must differ from the one read before the edits.
        QVERIFY(e.table1Total(e.gcid()) != before);
    }

    // Pictures for looking at: the example budget, a machine replaced in 表三乙 and a material on
    // 子目材机 through the replacement dialog, Table 1 before and after. Runs only when
    // QUARNO_SHOTS names a folder (under Xvfb with QT_QPA_PLATFORM=xcb).
    void shotsOfTheExampleBudget() {
        const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
        // Without QUARNO_SHOTS the test is reported as skipped rather than passed.
        if (folder.isEmpty())
            QSKIP("QUARNO_SHOTS is not set");
        ChainEditor e;
        QVERIFY(e.start());
        const QString file = e.env.root() + QStringLiteral("/example.gdxm");
        // The example JSON is built with the CLI's build command into a file under the test
        // environment, and a separate TfrmDGXM opens it on the ChainEditor's data module.
        const test::CliRun built =
            test::runCli({QStringLiteral("build"),
                          QDir::cleanPath(test::TestEnv::fixturesDir() +
                                          QStringLiteral("/../../examples/line-and-equipment.json")),
                          QStringLiteral("-o"), file});
        QVERIFY2(built.code == 0, qPrintable(built.err));
        TfrmDGXM w(*e.dm);
        w.resize(1366, 740);
        QVERIFY(w.open(file));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Unlike the file-level helpers, here a failed save fails the test.
        auto shot = [&folder](QWidget* widget, const QString& name) {
            QTest::qWait(200);
            QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
        };
        // The dialog opens modally: it is photographed, its second row taken.
        auto acceptDialog = [&shot](const QString& name) {
            // The 800 ms delay lets the modal dialog opened by the 替换 trigger come up; with no
            // modal TfrmTHCL the timer does nothing. name is captured by value and shot by
            // reference, so the lambda must run while shot is alive.
            QTimer::singleShot(800, [&shot, name] {
                auto* d = qobject_cast<TfrmTHCL*>(QApplication::activeModalWidget());
                if (!d)
                    return;
                shot(d, name);
                // The second row is taken when there is one; otherwise the current row stays.
                if (d->dgTHCL->topLevelItemCount() > 1)
                    d->dgTHCL->setCurrentItem(d->dgTHCL->topLevelItem(1));
                d->btOK->click();
            });
        };
        const qint64 g = w.currentWork();
        w.showPage(TfrmDGXM::PageTable1);
        // HJ of the B1 row with DepID 0 and LX 7, or -1 when there is none.
        const double before = w.session()
                                  .db()
                                  ->scalar("SELECT HJ FROM B1 WHERE GCID=?1 AND DepID=0 AND LX=7", {g}, -1)
                                  .toDouble();
        shot(&w, QStringLiteral("resource-table1-before"));
        w.showPage(TfrmDGXM::PageTable3);
        auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("pcB3"));
        tabs->setCurrentIndex(1);
        ResourceTablePage* b = w.table3B();
        shot(&w, QStringLiteral("resource-table3b"));
        // The first machine line (CJLX 23) of the work in item order, then line order; 0 when
        // there is none.
        const qint64 machineLine =
            w.session()
                .db()
                ->scalar("SELECT ID FROM B3Y_B WHERE GCID=?1 AND CJLX=23 ORDER BY DEPX, PX LIMIT 1", {g}, 0)
                .toLongLong();
        const int machine = b->rowOfLine(machineLine);
        QVERIFY(machine >= 0);
        b->grid()->setCurrentIndex(b->model()->index(machine, b->columnOf("MC")));
        acceptDialog(QStringLiteral("resource-replace-machine"));
        // trigger opens the dialog modally and returns after the timer has clicked OK.
        b->action("替换")->trigger();
        shot(&w, QStringLiteral("resource-table3b-replaced"));

        tabs->setCurrentIndex(0);
        Table3APage* a = w.table3A();
        // The first Table 3A row that is a quota item becomes current, so 子目材机 has lines to show.
        for (int r = 0; r < a->grid()->model()->rowCount(); ++r)
            if (a->model()->isQuotaItem(r)) {
                a->grid()->setCurrentIndex(a->grid()->model()->index(r, 1));
                break;
            }
        a->browser()->pages()->setCurrentIndex(2);
        ItemLinesPage* lines = a->itemLines();
        QVERIFY(lines->model()->rowCount() > 0);
        // Selects the first line of the first group by its stored ID.
        lines->setCurrentLine(lines->model()->item(0)->child(0, 0)->data(Qt::UserRole + 1).toLongLong());
        shot(&w, QStringLiteral("resource-item-lines"));
        acceptDialog(QStringLiteral("resource-replace-material"));
        lines->action("替换")->trigger();
        shot(&w, QStringLiteral("resource-item-lines-replaced"));
        w.showPage(TfrmDGXM::PageTable1);
        shot(&w, QStringLiteral("resource-table1-after"));
        // The Table 1 total must have moved after the two replacements.
        QVERIFY(w.session()
                    .db()
                    ->scalar("SELECT HJ FROM B1 WHERE GCID=?1 AND DepID=0 AND LX=7", {g}, -1)
                    .toDouble() != before);
        // No is queued for any prompt that closing raises.
        e.prompt.answers = {Answer::No};
        w.close();
    }
};

QUARNO_TEST(ResourcePagesTest)
#include "ResourcePagesTest.moc"
