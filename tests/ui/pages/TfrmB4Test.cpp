// The Table 4 page on an equipment work, driven through its widgets. With QUARNO_SHOTS naming a
// folder (under Xvfb, QT_QPA_PLATFORM=xcb) pictures are saved too.
#include "TfrmB4.h"
#include "../../core/calc/FeeTestSupport.h"
#include "CalcDriver.h"
#include "FeeChain.h"
#include "ProjectSession.h"
#include "Table3Calc.h"
#include "Table3Records.h"
#include "Table4Entry.h"
#include "Table4LibraryPane.h"
#include "Table4Lines.h"
#include "TestRegistry.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using namespace quarno;
using namespace quarno::test;
using namespace quarno::ui;

namespace {

struct Page {
    explicit Page(bool domestic, const QString& department = QString()) : f(QStringLiteral("设备安装工程")) {
        if (!f.isValid())
            return;
        if (!department.isEmpty())
            f.setConfig(QStringLiteral("综合设置"), QStringLiteral("SYBM"), department);
        const qint64 g = f.gcid;
        setParameter(f, g, "b4BAZSB", "-1");
        setParameter(f, g, "b4YJQC", "-1");
        setParameter(f, g, "b4WBBZ", QStringLiteral("美元"));
        setParameter(f, g, "b4WBHL", "683.46");
        copyFeeLines(f, g);
        chain = std::make_unique<FeeChain>(f.libraryFile, f.management.get());
        WorkContext ctx = f.context(g);
        chain->ImportFeeTemplate(ctx);
        chain->ImportOtherFeeTemplate(ctx);
        chain->recomputeAll(ctx);
        session = std::make_unique<ProjectSession>(*f.dm);
        driver = std::make_unique<CalcDriver>(*f.dm, *f.project, g, chain.get());
        if (!department.isEmpty())
            driver->setVariant(Variant::fromDepartment(department));
        page = std::make_unique<TfrmB4>(*f.dm, *session, *driver);
        page->setDomestic(domestic);
        page->setTable4Options(chain->table4Options());
        page->resize(1366, 700);
        ok = true;
    }
    ProjectFixture f;
    std::unique_ptr<FeeChain> chain;
    std::unique_ptr<ProjectSession> session;
    std::unique_ptr<CalcDriver> driver;
    std::unique_ptr<TfrmB4> page;
    bool ok = false;
};

int col(QTableWidget* grid, const QString& caption) {
    for (int c = 0; c < grid->columnCount(); ++c)
        if (!grid->isColumnHidden(c) && grid->horizontalHeaderItem(c)->text() == caption)
            return c;
    return -1;
}

void type(QTableWidget* grid, int row, int column, const QString& text) {
    QVERIFY(column >= 0);
    QVERIFY(row >= 0 && row < grid->rowCount());
    grid->item(row, column)->setText(text);
}

// The open editor of a cell, after the cell was put into editing.
QLineEdit* openEditor(QTableWidget* grid, int row, int column) {
    grid->setFocus();
    grid->setCurrentCell(row, column);
    grid->editItem(grid->item(row, column));
    return qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(row, column)));
}

QStringList shownCodes(Table4LibraryPane* pane) {
    QStringList out;
    for (const LibraryItem& i : pane->shownItems())
        out << i.dh;
    return out;
}

void shoot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (folder.isEmpty())
        return;
    w->show();
    QTest::qWait(300);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TfrmB4Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Lines typed on the installed-equipment list reach B4 with their amounts; changing tab
    // computes the list left, so its results and the marks follow at once; the results view shows
    // them read-only.
    void domesticPage() {
        Page p(true);
        QVERIFY2(p.ok, qPrintable(p.f.error()));
        TfrmB4& page = *p.page;
        page.enterPage();
        QCOMPARE(page.tabs()->tabText(0), QStringLiteral("表四甲（主要材料表）"));
        QCOMPARE(page.tabs()->tabText(2), QStringLiteral("表四甲（不需要安装设备表）"));
        QVERIFY(page.tabs()->isTabVisible(2));
        QVERIFY(page.splitSupplyBox()->isChecked());
        QVERIFY(page.action(0, "分甲供乙供")->isVisible());
        QVERIFY(!page.action(0, "列名全显")->isVisible()); // no department configured
        QCOMPARE(workParameterText(*p.f.project, p.f.gcid, "b4JGYG"), QStringLiteral("-1"));
        page.tabs()->setCurrentIndex(1);
        QTableWidget* grid = page.grid(1);
        QCOMPARE(grid->rowCount(), 1); // the blank line of an empty list
        QCOMPARE(grid->horizontalHeaderItem(col(grid, "设备名称"))->text(), QStringLiteral("设备名称"));
        QCOMPARE(col(grid, "类别"), -1);
        type(grid, 0, col(grid, "设备名称"), "光发射机");
        type(grid, 0, col(grid, "单位"), "台");
        type(grid, 0, col(grid, "数量"), "2");
        type(grid, 0, col(grid, "单价"), "18500");
        QCOMPARE(grid->item(0, col(grid, "合计"))->text(), QStringLiteral("37000.00"));
        QCOMPARE(grid->item(0, col(grid, "单价"))->text(), QStringLiteral("18500.00"));
        // Enter on the last filled line: a new blank line, gone again when the list is left.
        page.action(1, "插入空行")->trigger();
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->item(0, col(grid, "设备名称"))->text(), QString()); // inserted before
        page.tabs()->setCurrentIndex(2);
        QCOMPARE(p.f.project->scalar("SELECT count(*) FROM B4 WHERE XMLX=13").toInt(), 1);
        QCOMPARE(p.f.project->scalar("SELECT JE FROM B4_DY WHERE XMLX=13 AND LYBZ=0").toDouble(), 37000.0);
        QCOMPARE(p.driver->marks().table4Domestic, kMarkChanged);

        page.tabs()->setCurrentIndex(1);
        shoot(&page, "table4-domestic-edit");
        page.action(1, "查阅结果")->trigger();
        QVERIFY(page.resultsShown(1));
        QCOMPARE(page.action(1, "查阅结果")->text(), QStringLiteral("恢复编辑"));
        QVERIFY(!page.action(1, "插入空行")->isEnabled());
        QVERIFY(grid->rowCount() >= 2);
        bool total = false;
        for (int r = 0; r < grid->rowCount(); ++r) {
            QVERIFY(!(grid->item(r, col(grid, "数量"))->flags() & Qt::ItemIsEditable));
            total = total || grid->item(r, col(grid, "设备名称"))->text().contains(QStringLiteral("总计"));
        }
        QVERIFY(total);
        shoot(&page, "table4-domestic-results");
        page.action(1, "查阅结果")->trigger();
        QVERIFY(!page.resultsShown(1));

        // Two selected lines go after one question.
        page.action(1, "插入空行")->trigger();
        type(grid, 0, col(grid, "设备名称"), "光接收机");
        grid->clearSelection();
        grid->setSelectionMode(QAbstractItemView::MultiSelection);
        grid->selectRow(0);
        grid->selectRow(1);
        p.f.prompt.answers.push_back(Answer::Yes);
        page.action(1, "删除")->trigger();
        QCOMPARE(p.f.prompt.texts().last(), QStringLiteral("确实要删除选择的设备吗？"));
        QCOMPARE(p.f.project->scalar("SELECT count(*) FROM B4 WHERE XMLX=13 AND ZLID NOT LIKE 'LS%'").toInt(),
                 0);
        page.leavePage();
    }

    // The materials list: bulk category on the selection, the analysis over typed lines asks.
    void materialsCommands() {
        Page p(true);
        QVERIFY2(p.ok, qPrintable(p.f.error()));
        TfrmB4& page = *p.page;
        page.enterPage();
        QTableWidget* grid = page.grid(0);
        QCOMPARE(grid->rowCount(), 1);
        type(grid, 0, col(grid, "材料名称"), "光缆");
        type(grid, 0, col(grid, "类别"), "光缆");
        QCOMPARE(p.f.project->scalar("SELECT LB FROM B4 WHERE XMLX=3").toInt(), 10);
        QCOMPARE(grid->item(0, col(grid, "类别"))->text(), QStringLiteral("光缆"));
        grid->selectRow(0);
        for (QAction* a : grid->actions())
            if (a->text() == QStringLiteral("材料类别统一设置"))
                for (QAction* sub : a->menu()->actions())
                    if (sub->text() == QStringLiteral("附加二"))
                        sub->trigger();
        QCOMPARE(p.f.project->scalar("SELECT LB FROM B4 WHERE XMLX=3").toInt(), 72);
        p.f.prompt.answers.push_back(Answer::No);
        page.action(0, "依据表三甲分析主材")->trigger();
        QCOMPARE(p.f.prompt.texts().last(), table4::kAskAnalysis);
        QCOMPARE(p.f.project->scalar("SELECT MC FROM B4 WHERE XMLX=3").toString(), QStringLiteral("光缆"));
        page.splitSupplyBox()->setChecked(false);
        QCOMPARE(workParameterText(*p.f.project, p.f.gcid, "b4JGYG"), QStringLiteral("0"));
        QVERIFY(!page.ownerInTable2Box()->isEnabled());
        page.leavePage();
    }

    // The materials results split into 甲供 and 乙供: each source tab shows its lines with the
    // block's subtotals, fee lines and totals, category by category.
    void materialsResultsBySource() {
        Page p(true);
        QVERIFY2(p.ok, qPrintable(p.f.error()));
        TfrmB4& page = *p.page;
        page.enterPage();
        QVERIFY(page.splitSupplyBox()->isChecked());
        QTableWidget* grid = page.grid(0);
        // Each new line goes in before the one typed last.
        const QStringList lines[] = {{"光缆", "m", "1000", "3.5", "光缆", "甲供"},
                                     {"塑料子管", "m", "100", "2", "塑料及塑料制品", "乙供"}};
        for (const QStringList& line : lines) {
            if (&line != &lines[0])
                page.action(0, "插入空行")->trigger();
            const char* captions[] = {"材料名称", "单位", "数量", "单价", "类别", "来源"};
            for (int k = 0; k < 6; ++k)
                type(grid, 0, col(grid, captions[k]), line[k]);
        }
        page.action(0, "查阅结果")->trigger();
        QVERIFY(page.resultsShown(0));
        QVERIFY(!page.sourceTabs()->isHidden());
        QCOMPARE(page.sourceTabs()->count(), 2);
        const int name = col(grid, "材料名称");
        const int amount = col(grid, "合计");
        auto shown = [&] {
            QStringList out;
            for (int r = 0; r < grid->rowCount(); ++r)
                out << grid->item(r, name)->text() + QLatin1Char('=') + grid->item(r, amount)->text();
            return out;
        };
        QCOMPARE(page.sourceTabs()->tabText(0), QStringLiteral("甲供材料"));
        QCOMPARE(shown(),
                 (QStringList{"光缆=", "光缆=3500.00", "(1) 光缆类小计=3500.00", "(2) 运杂费 (小计×1%)=35.00",
                              "(3) 运输保险费 (小计×0.1%)=3.50", "(4) 采购及保管费 (小计×1.1%)=38.50",
                              "(5) 光缆类合计 [(1)～(4)之和]=3577.00", "总计=3577.00"}));
        shoot(&page, "table4-results-owner");
        page.sourceTabs()->setCurrentIndex(1);
        QCOMPARE(shown(), (QStringList{"塑料=", "塑料子管=200.00", "(1) 塑料类小计=200.00",
                                       "(2) 运杂费 (小计×4.3%)=8.60", "(3) 运输保险费 (小计×0.1%)=0.20",
                                       "(4) 采购及保管费 (小计×1.1%)=2.20",
                                       "(5) 塑料类合计 [(1)～(4)之和]=211.00", "总计=211.00"}));
        shoot(&page, "table4-results-contractor");
        page.action(0, "查阅结果")->trigger();
        page.leavePage();
    }

    // The imported page prices in foreign currency; a rate of 0 is refused and the box shows the
    // saved rate again.
    void importedPage() {
        Page p(false);
        QVERIFY2(p.ok, qPrintable(p.f.error()));
        TfrmB4& page = *p.page;
        page.enterPage();
        QCOMPARE(page.tabs()->tabText(1), QStringLiteral("表四乙（引进需要安装设备表）"));
        QVERIFY(page.currencyBox()->count() >= 5);
        QCOMPARE(page.currencyBox()->currentText(), QStringLiteral("美元 683.46"));
        QCOMPARE(page.rateBox()->text(), QStringLiteral("683.46"));
        QVERIFY(!page.action(0, "分甲供乙供")->isVisible());
        QVERIFY(!page.action(0, "依据表三甲分析主材")->isVisible());
        page.tabs()->setCurrentIndex(1);
        QTableWidget* grid = page.grid(1);
        QVERIFY(col(grid, "中文名称") >= 0);
        QVERIFY(col(grid, "外文名称") >= 0);
        type(grid, 0, col(grid, "中文名称"), "光放大器");
        type(grid, 0, col(grid, "数量"), "1");
        type(grid, 0, col(grid, "外币"), "3200");
        QCOMPARE(grid->item(0, col(grid, "人民币"))->text(), QStringLiteral("21870.72"));
        shoot(&page, "table4-imported");

        page.rateBox()->setText("0");
        emit page.rateBox()->editingFinished();
        QCOMPARE(p.f.prompt.texts().last(), table4::kRateNotPositive);
        QCOMPARE(page.rateBox()->text(), QStringLiteral("683.46"));
        QCOMPARE(p.f.project->scalar("SELECT JG FROM B4 WHERE XMLX=43").toDouble(), 21870.72);

        page.rateBox()->setText("700");
        emit page.rateBox()->editingFinished();
        QCOMPARE(workParameterText(*p.f.project, p.f.gcid, "b4WBHL"), QStringLiteral("700"));
        QCOMPARE(p.f.project->scalar("SELECT JG FROM B4 WHERE XMLX=43").toDouble(), 22400.0);
        QCOMPARE(grid->item(0, col(grid, "人民币"))->text(), QStringLiteral("22400.00"));
        page.leavePage();
        QCOMPARE(p.f.project->scalar("SELECT JE FROM B4_DY WHERE XMLX=43 AND LYBZ=0").toDouble(), 22400.0);
    }

    // A reviewer types the first-review figures; the compiled ones are shown read-only.
    void reviewColumns() {
        Page p(true, QStringLiteral("工程部"));
        QVERIFY2(p.ok, qPrintable(p.f.error()));
        TfrmB4& page = *p.page;
        page.enterPage();
        page.tabs()->setCurrentIndex(1);
        QTableWidget* grid = page.grid(1);
        QVERIFY(page.action(1, "列名全显")->isVisible());
        const int cs = col(grid, "初审数量");
        QVERIFY(cs >= 0);
        QVERIFY(grid->item(0, cs)->flags() & Qt::ItemIsEditable);
        const int plain = col(grid, "施工数量");
        QVERIFY(plain >= 0);
        QVERIFY(!(grid->item(0, plain)->flags() & Qt::ItemIsEditable));
        type(grid, 0, col(grid, "设备名称"), "光发射机");
        type(grid, 0, cs, "3");
        type(grid, 0, col(grid, "初审单价"), "100");
        QCOMPARE(p.f.project->scalar("SELECT csJE FROM B4 WHERE XMLX=13").toDouble(), 300.0);
        QCOMPARE(p.f.project->scalar("SELECT coalesce(JE,0) FROM B4 WHERE XMLX=13").toDouble(), 0.0);
        page.leavePage();
    }

    // On the imported page a reviewer sees the compiler's yuan price as "施工人民币", and only
    // while "列名全显" is checked.
    void importedReviewColumns_data() {
        QTest::addColumn<QString>("department");
        QTest::addColumn<QString>("ownPrice");
        QTest::newRow("first review") << "工程部"
                                      << "初审人民币";
        QTest::newRow("audit") << "审计部"
                               << "审计人民币";
    }
    void importedReviewColumns() {
        QFETCH(QString, department);
        QFETCH(QString, ownPrice);
        Page p(false, department);
        QVERIFY2(p.ok, qPrintable(p.f.error()));
        TfrmB4& page = *p.page;
        page.enterPage();
        page.tabs()->setCurrentIndex(1);
        QTableWidget* grid = page.grid(1);
        QVERIFY(col(grid, ownPrice) >= 0);
        QCOMPARE(col(grid, "人民币"), -1);
        QCOMPARE(col(grid, "施工人民币"), -1);
        auto* allShow = grid->parentWidget()->findChild<QCheckBox*>();
        QVERIFY(allShow);
        QCOMPARE(allShow->text(), QStringLiteral("列名全显"));
        allShow->setChecked(true);
        QVERIFY(col(grid, "施工人民币") >= 0);
        QCOMPARE(col(grid, "人民币"), -1);
        page.leavePage();
    }

    // A code typed into the code cell lists the library rows it starts; accepted, one row takes
    // the line over, several stay listed and the one chosen fills that line, none leave the line
    // as typed. A pick of an item the list already has is refused.
    void pickByCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("listedWhileTyping");
        QTest::addColumn<QString>("name");    // the line's name once the code is accepted
        QTest::addColumn<QString>("dh");      // its code
        QTest::addColumn<int>("listedAfter"); // -1: the whole library again
        // Then the third row of the pane's list is double-clicked.
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("refused");
        QTest::newRow("one match") << "GL0003" << 1 << "光缆"
                                   << "GL0003" << -1 << 1 << true;
        QTest::newRow("one match, lower case") << "gl0003" << 1 << "光缆"
                                               << "GL0003" << -1 << 1 << true;
        QTest::newRow("several") << "GL000" << 9 << ""
                                 << "GL000" << 9 << 1 << false;
        QTest::newRow("none") << "ZZ9" << 0 << ""
                              << "ZZ9" << -1 << 2 << false;
    }
    void pickByCode() {
        QFETCH(QString, code);
        QFETCH(int, listedWhileTyping);
        QFETCH(QString, name);
        QFETCH(QString, dh);
        QFETCH(int, listedAfter);
        QFETCH(int, lines);
        QFETCH(bool, refused);
        Page p(true);
        QVERIFY2(p.ok, qPrintable(p.f.error()));
        TfrmB4& page = *p.page;
        page.setLibraries({QStringLiteral("通用设备材料库")}, QStringLiteral("通用设备材料库"));
        page.enterPage();
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        Table4LibraryPane* pane = page.libraryPane();
        const int all = static_cast<int>(pane->shownItems().size());
        QVERIFY(all > 300);
        QTableWidget* grid = page.grid(0);
        QCOMPARE(grid->rowCount(), 1);
        QLineEdit* editor = openEditor(grid, 0, col(grid, "编号"));
        QVERIFY(editor);
        QTest::keyClicks(editor, code);
        QCOMPARE(static_cast<int>(pane->shownItems().size()), listedWhileTyping);
        for (const QString& shown : shownCodes(pane))
            QVERIFY(shown.startsWith(code, Qt::CaseInsensitive));
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        const qint64 id = p.f.project->scalar("SELECT min(ID) FROM B4 WHERE XMLX=3").toLongLong();
        QCOMPARE(p.f.project->scalar("SELECT coalesce(MC,'') FROM B4 WHERE ID=?1", {id}).toString(), name);
        QCOMPARE(p.f.project->scalar("SELECT DH FROM B4 WHERE ID=?1", {id}).toString(), dh);
        QCOMPARE(static_cast<int>(pane->shownItems().size()), listedAfter < 0 ? all : listedAfter);
        if (!name.isEmpty()) {
            QCOMPARE(p.f.project->scalar("SELECT JG FROM B4 WHERE ID=?1", {id}).toDouble(), 2.36);
            QCOMPARE(p.f.project->scalar("SELECT GG FROM B4 WHERE ID=?1", {id}).toString(),
                     QStringLiteral("GYTA-8B1"));
        }
        // The typed line is kept when the list is left.
        QVERIFY(!p.f.project->scalar("SELECT ZLID FROM B4 WHERE ID=?1", {id}).toString().startsWith("LS"));
        QVERIFY(p.f.prompt.messages.isEmpty());

        emit pane->grid()->doubleClicked(pane->grid()->model()->index(2, 1));
        QCOMPARE(p.f.project->scalar("SELECT count(*) FROM B4 WHERE XMLX=3").toInt(), lines);
        QCOMPARE(!p.f.prompt.messages.isEmpty(), refused);
        if (refused)
            QCOMPARE(p.f.prompt.texts().last(), table4::kDuplicateItem);
        // Whatever was chosen, the item GL0003 stands on exactly one line.
        QCOMPARE(p.f.project->scalar("SELECT count(*) FROM B4 WHERE XMLX=3 AND DH='GL0003'").toInt(), 1);
        QCOMPARE(static_cast<int>(pane->shownItems().size()), all);
        page.leavePage();
    }

    // Typing a quantity on a library row picks the row: the keys go into the new line's quantity,
    // Enter stores it and returns to the library on the next row, ready for the next item.
    void quickEntryFromTheLibrary() {
        Page p(true);
        QVERIFY2(p.ok, qPrintable(p.f.error()));
        TfrmB4& page = *p.page;
        page.setLibraries({QStringLiteral("通用设备材料库")}, QStringLiteral("通用设备材料库"));
        page.enterPage();
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QTableView* library = page.libraryPane()->grid();
        library->setFocus();
        library->setCurrentIndex(library->model()->index(4, 1));
        // Enter only walks down the library.
        QTest::keyClick(library, Qt::Key_Return);
        QCOMPARE(library->currentIndex().row(), 5);
        QCOMPARE(p.f.project->scalar("SELECT count(*) FROM B4 WHERE XMLX=3 AND MC IS NOT NULL").toInt(), 0);
        library->setCurrentIndex(library->model()->index(4, 1));

        QTest::keyClick(library, '1');
        QLineEdit* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QVERIFY(page.grid(0)->isAncestorOf(editor));
        QTest::keyClicks(editor, "2.5");
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(p.f.project->scalar("SELECT SL FROM B4 WHERE XMLX=3 AND DH='GL0005'").toDouble(), 12.5);
        QCOMPARE(p.f.project->scalar("SELECT JE FROM B4 WHERE XMLX=3 AND DH='GL0005'").toDouble(), 48.5);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(library));
        QCOMPARE(library->currentIndex().row(), 5);

        // The next row the same way; a second entry of one item is refused.
        QTest::keyClick(library, '3');
        editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(p.f.project->scalar("SELECT SL FROM B4 WHERE XMLX=3 AND DH='GL0006'").toDouble(), 3.0);
        QCOMPARE(library->currentIndex().row(), 6);
        library->setCurrentIndex(library->model()->index(5, 1));
        QTest::keyClick(library, '7');
        QCOMPARE(p.f.prompt.texts().last(), table4::kDuplicateItem);
        QCOMPARE(p.f.project->scalar("SELECT count(*) FROM B4 WHERE XMLX=3 AND DH='GL0006'").toInt(), 1);
        page.leavePage();
    }
};

QUARNO_TEST(TfrmB4Test)
#include "TfrmB4Test.moc"
