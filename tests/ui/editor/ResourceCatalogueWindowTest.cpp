// "维护材机库" driven through its widgets. With QUARNO_SHOTS naming a folder (under Xvfb,
// QT_QPA_PLATFORM=xcb) pictures are saved too.
#include "TfrmWHCJ.h"

#include "Database.h"
#include "MaterialLibrary.h"
#include "ProjectSession.h"
#include "ScopedFile.h"
#include "ScriptedPrompt.h"
#include "Startup.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

using namespace quarno;
using namespace quarno::test;
using namespace quarno::ui;

namespace {

// Holds one program run for a test: environment, scripted prompt and progress, data module,
// startup and the 维护材机库 window.
struct Program {
    TestEnv env{true};
    ScriptedPrompt prompt;
    ScriptedProgress progress;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Startup> startup;
    std::unique_ptr<TfrmWHCJ> w;
    bool start() {
        // start builds dm first, then startup over it, then the window over both, on the quota
        // library that ProjectSession::quotaLibraryFile names for this dm.
        dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt);
        dm->setProgress(&progress);
        startup = std::make_unique<Startup>(*dm);
        // When prepare fails no window exists; tests check the false result before touching w.
        if (!startup->prepare())
            return false;
        w = std::make_unique<TfrmWHCJ>(*dm, ProjectSession::quotaLibraryFile(*dm));
        // A normal window state and a fixed size give the shots a stable size.
        w->setWindowState(Qt::WindowNoState);
        w->resize(1200, 760);
        w->show();
        // Returns whether the window was exposed, so tests start on a shown window.
        return QTest::qWaitForWindowExposed(w.get());
    }
    ~Program() {
        // The window goes first so it is gone before startup->shutdown runs; startup is null when
        // start was never called.
        w.reset();
        if (startup)
            startup->shutdown();
    }
    Database& db() { return *w->catalogue().database(); }
    int rowOf(const QString& dh) {
        // Scans column 0 (编号) from the top; the first match wins and -1 means the code is not
        // listed.
        for (int r = 0; r < w->ehWHCJ->rowCount(); ++r)
            if (w->ehWHCJ->item(r, 0)->text() == dh)
                return r;
        return -1;
    }
    QString cell(const QString& dh, const QString& key) {
        return w->ehWHCJ->item(rowOf(dh), w->columnOf(key))->text();
    }
    QString linePrices(int cjlx, const QString& dh) {
        // Collects the distinct prices of every deCJB line for that kind and code, comma-joined by
        // group_concat. One value means all lines agree, and an empty string means there are none.
        return db()
            .scalar("SELECT group_concat(DISTINCT JG) FROM deCJB WHERE CJLX=?1 AND DH=?2", {cjlx, dh})
            .toString();
    }
    // Types into a cell's editor and commits it with Enter.
    void type(const QString& dh, const QString& key, const QString& text) {
        QTableWidgetItem* item = w->ehWHCJ->item(rowOf(dh), w->columnOf(key));
        w->ehWHCJ->setCurrentItem(item);
        // editItem opens the cell's editor; findChild then picks up the first line edit under the
        // table, which is that editor.
        w->ehWHCJ->editItem(item);
        auto* editor = w->ehWHCJ->findChild<QLineEdit*>();
        QVERIFY(editor);
        // selectAll makes the typed text replace the old value instead of joining it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // processEvents lets the committed value reach the model and database before the caller
        // reads them.
        QCoreApplication::processEvents();
    }
};

void shot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (folder.isEmpty())
        return;
    // Pending events are flushed so the grab shows the latest state.
    QCoreApplication::processEvents();
    w->grab().save(folder + "/" + name + ".png");
}

} // namespace

class ResourceCatalogueWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tabsFilterTheKinds_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("cjlx");
        QTest::addColumn<bool>("materialColumns");
        // Each row's tag is also the tab's text, which the test compares against currentDataTag;
        // tabs 0, 1 and 2 select CJLX 13, 23 and 33.
        QTest::newRow("定额材料") << 0 << 13 << true;
        QTest::newRow("机械台班") << 1 << 23 << false;
        QTest::newRow("仪器仪表") << 2 << 33 << false;
    }
    void tabsFilterTheKinds() {
        QFETCH(int, tab);
        QFETCH(int, cjlx);
        QFETCH(bool, materialColumns);
        Program p;
        QVERIFY(p.start());
        QCOMPARE(p.w->windowTitle(), QString("维护材机库"));
        QCOMPARE(p.w->tabs->tabText(tab), QString(QTest::currentDataTag()));
        p.w->tabs->setCurrentIndex(tab);
        QCOMPARE(p.w->currentKind(), cjlx);
        // The grid lists exactly the CJB rows of the selected kind.
        QCOMPARE(p.w->ehWHCJ->rowCount(),
                 p.db().scalar("SELECT count(*) FROM CJB WHERE CJLX=?1", {cjlx}).toInt());
        // GG and LB are shown only on the material tab.
        QCOMPARE(!p.w->ehWHCJ->isColumnHidden(p.w->columnOf("GG")), materialColumns);
        QCOMPARE(!p.w->ehWHCJ->isColumnHidden(p.w->columnOf("LB")), materialColumns);
        // Read-only until "允许修改".
        QCOMPARE(p.w->ehWHCJ->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Opening the window and switching tabs raises no prompt.
        QVERIFY(p.prompt.texts().isEmpty());
    }

    void aPriceTypedInEditModeReachesTheLibraryLines() {
        Program p;
        QVERIFY(p.start());
        // Checking 允许修改 makes the grid editable; tab 1 is the machine kind, CJLX 23.
        p.w->ckEdit->setChecked(true);
        p.w->tabs->setCurrentIndex(1);
        p.type("JX0001", "JG", "255.5");
        // The grid shows two decimals while the lines keep the value as typed.
        QCOMPARE(p.cell("JX0001", "JG"), QString("255.50"));
        QCOMPARE(p.linePrices(23, "JX0001"), QString("255.5"));
        // 编号 never opens an editor.
        QVERIFY(!(p.w->ehWHCJ->item(p.rowOf("JX0001"), 0)->flags() & Qt::ItemIsEditable));
        shot(p.w.get(), "whcj-machine-price");
        p.w->accept();
        // After accept, the saved library is read back from the copy DecDataFile yields, which
        // ScopedFile holds for the rest of the test.
        ScopedFile copy(p.dm->DecDataFile(ProjectSession::quotaLibraryFile(*p.dm)));
        auto db = Database::open(copy.path());
        QVERIFY(db);
        QCOMPARE(db->scalar("SELECT group_concat(DISTINCT JG) FROM deCJB WHERE CJLX=23 AND DH='JX0001'")
                     .toString(),
                 QString("255.5"));
    }

    void theCategoryIsPickedByName() {
        Program p;
        QVERIFY(p.start());
        p.w->ckEdit->setChecked(true);
        const int row = p.rowOf("CL0001");
        QTableWidgetItem* item = p.w->ehWHCJ->item(row, p.w->columnOf("LB"));
        QCOMPARE(item->text(), QString("光缆"));
        p.w->ehWHCJ->setCurrentItem(item);
        p.w->ehWHCJ->editItem(item);
        auto* box = p.w->ehWHCJ->findChild<QComboBox*>();
        QVERIFY(box);
        // The category list starts with an empty entry, so index 8 is the ninth choice, 附加二.
        QCOMPARE(box->itemText(0), QString());
        box->setCurrentIndex(8); // 附加二
        QTest::keyClick(box, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(p.cell("CL0001", "LB"), QString("附加二"));
        // The grid shows the category by name but CJB keeps a number; 附加二 is stored as 72.
        QCOMPARE(p.db().scalar("SELECT LB FROM CJB WHERE CJLX=13 AND DH='CL0001'").toInt(), 72);
    }

    void oneValueOverASelectedBlock() {
        Program p;
        QVERIFY(p.start());
        p.w->ckEdit->setChecked(true);
        QTableWidget* g = p.w->ehWHCJ;
        const int jg = p.w->columnOf("JG");
        // CL0002 first gets price 8, so that is the current value spread over the block.
        p.type("CL0002", "JG", "8");
        const int top = p.rowOf("CL0002");
        g->setCurrentCell(top, jg);
        g->setRangeSelected(QTableWidgetSelectionRange(top, jg, top + 2, jg), true);
        QStringList codes;
        // Codes are kept because the checks below go by code, not by row.
        for (int r = top; r <= top + 2; ++r)
            codes << g->item(r, 0)->text();
        // One Yes is queued for the confirmation that setSelectedToCurrent asks.
        p.prompt.answers = {Answer::Yes};
        p.w->setSelectedToCurrent();
        QCOMPARE(p.prompt.texts().last(), QString("是否把选中材料的「单价」设置成〖8.00〗吗？"));
        for (const QString& dh : codes) {
            QCOMPARE(p.cell(dh, "JG"), QString("8.00"));
            // Only codes that have library lines are checked there.
            if (!p.linePrices(13, dh).isEmpty())
                QCOMPARE(p.linePrices(13, dh), QString("8.0"));
        }
        // Answering No changes nothing.
        p.type("CL0002", "JG", "9");
        g->setCurrentCell(p.rowOf("CL0002"), jg);
        g->setRangeSelected(QTableWidgetSelectionRange(p.rowOf("CL0002"), jg, p.rowOf("CL0002") + 2, jg),
                            true);
        p.prompt.answers = {Answer::No};
        p.w->setSelectedToCurrent();
        QCOMPARE(p.cell(codes[1], "JG"), QString("8.00"));
    }

    void searchAndCode() {
        Program p;
        QVERIFY(p.start());
        // Two words separated by a space narrow the list to one row, while 同轴 alone matches three.
        p.w->edName->setText("同轴 SYV");
        QTest::keyClick(p.w->edName, Qt::Key_Return);
        QCOMPARE(p.w->ehWHCJ->rowCount(), 1);
        QCOMPARE(p.w->ehWHCJ->item(0, 1)->text(), QString("射频同轴电缆"));
        p.w->edName->setText("同轴");
        p.w->btSearch->click();
        QCOMPARE(p.w->ehWHCJ->rowCount(), 3);
        QCOMPARE(p.w->ehWHCJ->item(0, 1)->text(), QString("同轴电缆"));
        shot(p.w.get(), "whcj-search");
        // A double-click on the search box lists everything again.
        QTest::mouseDClick(p.w->edName, Qt::LeftButton);
        // The double-click also clears the search text.
        QVERIFY(p.w->edName->text().isEmpty());
        QVERIFY(p.w->ehWHCJ->rowCount() > 1);
        QTest::keyClicks(p.w->edCode, "cl0003");
        // The code box upper-cases as it is typed.
        QCOMPARE(p.w->edCode->text(), QString("CL0003"));
        QTest::keyClick(p.w->edCode, Qt::Key_Return);
        QCOMPARE(p.w->ehWHCJ->item(p.w->ehWHCJ->currentRow(), 0)->text(), QString("CL0003"));
    }

    void replacingTakesTheChosenRowAndKeepsTheCode() {
        Program p;
        QVERIFY(p.start());
        p.w->ckEdit->setChecked(true);
        QString asked;
        // This hook stands in for the replacement dialog: it records kind, name and spec joined by
        // '|' and returns a fixed entry.
        p.w->chooseReplacement = [&](const QString& kind, const QString& mc, const QString& gg) {
            asked = kind + "|" + mc + "|" + gg;
            LibraryItem item;
            item.dh = "OTHER";
            item.mc = "新名称";
            item.gg = "新规格";
            item.dw = "盘";
            item.jg = 12.5;
            item.lb = 20;
            item.beiZhu = "替换来的";
            return std::optional<LibraryItem>(item);
        };
        p.w->ehWHCJ->setCurrentCell(p.rowOf("CL0001"), 1);
        p.w->replaceCurrent();
        // The spec of CL0001 is empty, so the question ends with '|'.
        QCOMPARE(asked, QString("材料|光缆|"));
        // The code is kept: the row is still found under CL0001 after replacement.
        QCOMPARE(p.cell("CL0001", "MC"), QString("新名称"));
        // Category 20 of the chosen entry shows as 电缆.
        QCOMPARE(p.cell("CL0001", "LB"), QString("电缆"));
        // Every deCJB line of CL0001 now carries the new name, spec, unit and price, so one
        // distinct concatenation remains.
        QCOMPARE(
            p.db()
                .scalar(
                    "SELECT group_concat(DISTINCT MC||GG||DW||JG) FROM deCJB WHERE CJLX=13 AND DH='CL0001'")
                .toString(),
            QString("新名称新规格盘12.5"));
    }
};

QUARNO_TEST(ResourceCatalogueWindowTest)
#include "ResourceCatalogueWindowTest.moc"
