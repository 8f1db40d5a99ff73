// The fee template windows "维护表二" and "维护表五" driven through their widgets. With QUARNO_SHOTS
// naming a folder (under Xvfb, QT_QPA_PLATFORM=xcb) pictures are saved too.
#include "TfrmWHB.h"

#include "../editor/ChainEditor.h"
#include "Database.h"
#include "FeeTreeGrid.h"
#include "ProjectSession.h"
#include "ScopedFile.h"
#include "TestRegistry.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>

using namespace quarno;
using namespace quarno::test;
using namespace quarno::ui;

namespace {

// Builds the data module over a TestEnv and a scripted prompt, then prepares startup. start() must
// run before window() or library(), which dereference dm.
struct Program {
    TestEnv env{true};
    ScriptedPrompt prompt;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Startup> startup;
    bool start() {
        dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt);
        // Engine messages are turned off so that evaluation errors do not reach the scripted
        // prompt and upset the prompt checks.
        dm->EvalShowMsg = false;
        startup = std::make_unique<Startup>(*dm);
        return startup->prepare();
    }
    // shutdown is called only when start() got as far as creating the startup object.
    ~Program() {
        if (startup)
            startup->shutdown();
    }
    QString library() { return ProjectSession::quotaLibraryFile(*dm); }
    // The window is shown and activated so that key clicks reach it. If activation fails, only a
    // warning is logged and the test carries on.
    std::unique_ptr<TfrmWHB> window(FeeTemplateKind kind) {
        auto w = std::make_unique<TfrmWHB>(*dm, kind, library());
        w->resize(1200, 760);
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get()))
            qWarning("the window did not become active");
        return w;
    }
};

// Matches on the XM column wherever the grid puts it and returns the first match in pre-order, or
// null.
QTreeWidgetItem* rowNamed(FeeTreeGrid* tree, const QString& xm) {
    const int c = tree->columnOf("XM");
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(c) == xm)
            return *it;
    return nullptr;
}

// Lists every row as "XH:XM" in pre-order, e.g. "(1):技工费" for a numbered child. An empty row reads
// ":".
QStringList names(FeeTreeGrid* tree) {
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        out << (*it)->text(tree->columnOf("XH")) + ":" + (*it)->text(tree->columnOf("XM"));
    return out;
}

// Unlike shoot in the fee pages test, this neither resizes nor shows the widget; it only handles
// pending events so the grab shows the latest state.
void shot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (folder.isEmpty())
        return;
    QCoreApplication::processEvents();
    w->grab().save(folder + "/" + name + ".png");
}

// Types a value into a cell of a rate grid and commits it with Enter.
void typeInto(QTableWidget* grid, int row, int column, const QString& text) {
    // The editor is found as the grid's QLineEdit child. If it is missing, QVERIFY returns from
    // this helper, so the test records a failure but its caller continues.
    grid->setFocus();
    grid->setCurrentCell(row, column);
    grid->editItem(grid->item(row, column));
    auto* editor = grid->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
}

} // namespace

class FeeTemplateWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Maps a kind number to the window caption, the templates listed in order, and the YJ column
    // caption. The first listed template is the one opened.
    void opensOnTheFirstTemplate_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("templates");
        QTest::addColumn<QString>("formulaTitle");
        QTest::newRow("Table 2") << 2 << "维护表二" << QStringList{"线路管道工程", "设备安装工程"}
                                 << "依据和计算方法";
        QTest::newRow("Table 5") << 5 << "维护表五" << QStringList{"标准"} << "计算依据及方法";
    }
    void opensOnTheFirstTemplate() {
        QFETCH(int, kind);
        QFETCH(QString, caption);
        QFETCH(QStringList, templates);
        QFETCH(QString, formulaTitle);
        Program p;
        QVERIFY(p.start());
        auto w = p.window(kind == 2 ? FeeTemplateKind::Table2 : FeeTemplateKind::Table5);
        QCOMPARE(w->windowTitle(), caption);
        QStringList listed;
        for (int i = 0; i < w->lbTemplates->count(); ++i)
            listed << w->lbTemplates->item(i)->text();
        QCOMPARE(listed, templates);
        QCOMPARE(w->lbCurrent->text(), "当前模型：【" + templates.first() + "】");
        QCOMPARE(w->tree->headerItem()->text(w->tree->columnOf("YJ")), formulaTitle);
        QVERIFY(w->tree->topLevelItemCount() > 0);
        // The rate pane starts hidden. "插入子项" exists only in the Table 5 window.
        QVERIFY(!w->ratePane->isVisible());
        QCOMPARE(w->action("插入子项") != nullptr, kind == 5);
        QVERIFY(p.prompt.texts().isEmpty());
        w->accept();
    }

    void table5FixedRowsAndChildNames() {
        Program p;
        QVERIFY(p.start());
        auto w = p.window(FeeTemplateKind::Table5);
        // The total (kind 2) cannot be deleted.
        w->tree->setCurrentItem(rowNamed(w->tree, "总计"));
        // The total row's delete action is disabled. A child row can be deleted but cannot take
        // children.
        QVERIFY(!w->action("删除")->isEnabled());
        // Deleting a child rewrites the parent's formula as the names of the children left.
        w->tree->setCurrentItem(rowNamed(w->tree, "勘察费"));
        QVERIFY(w->action("删除")->isEnabled());
        QVERIFY(!w->action("插入子项")->isEnabled()); // only on a top-level row
        // The Yes answers the delete confirmation. The parent's YJ then lists only the child left,
        // 设计费.
        p.prompt.answers = {Answer::Yes};
        w->action("删除")->trigger();
        QVERIFY(!rowNamed(w->tree, "勘察费"));
        QCOMPARE(rowNamed(w->tree, "勘察设计费")->text(w->tree->columnOf("YJ")), QString("设计费"));
        // "插入子项" on the parent adds a child after its last one.
        w->tree->setCurrentItem(rowNamed(w->tree, "勘察设计费"));
        // The new child goes after the existing one and becomes current.
        w->action("插入子项")->trigger();
        QTreeWidgetItem* parent = rowNamed(w->tree, "勘察设计费");
        QCOMPARE(parent->childCount(), 2);
        QCOMPARE(parent->child(1), w->tree->currentItem());
        // Down on the last row appends a row of the user's own kind with the next number.
        QTreeWidgetItem* last = w->tree->topLevelItem(0);
        // itemBelow walks the visible rows, so this finds the last row on screen. Down there
        // appends a top-level row.
        while (w->tree->itemBelow(last))
            last = w->tree->itemBelow(last);
        w->tree->setCurrentItem(last);
        const int roots = w->tree->topLevelItemCount();
        QTest::keyClick(w->tree, Qt::Key_Down);
        QCOMPARE(w->tree->topLevelItemCount(), roots + 1);
        const qint64 added = w->tree->currentId();
        // The appended row has XMLX 5, and its XH is one more than the highest integer XH among
        // the other top-level rows with XMLX 1 to 9; if that highest is 7, the new row gets "8".
        QCOMPARE(w->maintenance().templateDb()->scalar("SELECT XMLX FROM QTF WHERE ID=?1", {added}).toInt(),
                 5);
        QCOMPARE(w->maintenance().templateDb()->scalar("SELECT XH FROM QTF WHERE ID=?1", {added}).toString(),
                 QString::number(w->maintenance()
                                     .templateDb()
                                     ->scalar("SELECT max(cast(XH AS INTEGER)) FROM QTF WHERE ZLID=FLID AND "
                                              "XMLX BETWEEN 1 AND 9 AND ID<>?1",
                                              {added})
                                     .toInt() +
                                 1));
        shot(w.get(), "whb5-tree");
        w->accept();
        // Stored on close.
        FeeTemplateMaintenance m(*p.dm, FeeTemplateKind::Table5, p.library());
        // A fresh maintenance object reads the template again, so the missing 勘察费 proves that
        // accept stored the deletion.
        QVERIFY(m.selectTemplate("标准"));
        QCOMPARE(m.templateDb()->scalar("SELECT count(*) FROM QTF WHERE XM='勘察费'").toInt(), 0);
    }

    void insertingNumbersTheRowInTheWindow() {
        Program p;
        QVERIFY(p.start());
        auto w = p.window(FeeTemplateKind::Table2);
        // A row with children: the new row is its last child.
        w->tree->setCurrentItem(rowNamed(w->tree, "材料费"));
        QTest::keyClick(w->tree, Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(rowNamed(w->tree, "材料费")->childCount(), 3);
        QCOMPARE(w->tree->currentItem()->parent(), rowNamed(w->tree, "材料费"));
        // A numbered row without children: the new row takes its place and number, the rows
        // after it move down one number and the parent states the new range.
        w->tree->setCurrentItem(rowNamed(w->tree, "机械使用费"));
        // The new row takes number 3 from 机械使用费 and the rows after it move to 4 and 5. The
        // parent's range becomes "1～5之和".
        w->action("插入")->trigger();
        QCOMPARE(names(w->tree).mid(names(w->tree).indexOf("1:人工费"), 10),
                 (QStringList{"1:人工费", "(1):技工费", "(2):普工费", "2:材料费", "(1):主要材料费",
                              "(2):辅助材料费", ":", "3:", "4:机械使用费", "5:仪表使用费"}));
        QCOMPARE(w->tree->currentItem()->text(w->tree->columnOf("XH")), QString("3"));
        QCOMPARE(rowNamed(w->tree, "直接工程费")->text(w->tree->columnOf("YJ")), QString("1～5之和"));
        // Deleting it closes the numbers again.
        p.prompt.answers = {Answer::Yes};
        // Ctrl+D deletes the current new row once confirmed, and the numbers and range close up
        // again.
        QTest::keyClick(w->tree, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(rowNamed(w->tree, "机械使用费")->text(w->tree->columnOf("XH")), QString("3"));
        QCOMPARE(rowNamed(w->tree, "直接工程费")->text(w->tree->columnOf("YJ")), QString("1～4之和"));
        w->accept();
    }

    void copyAndDeleteFromTheList() {
        Program p;
        QVERIFY(p.start());
        auto w = p.window(FeeTemplateKind::Table2);
        QString asked;
        // The name dialog is replaced by a lambda that records its caption, label and suggestion
        // and always answers "本所取费". The suggestion is the current template's name followed by "
        // 复制".
        w->askName = [&](const QString& caption, const QString& label, const QString& initial) {
            asked = caption + "|" + label + "|" + initial;
            return std::optional<QString>("本所取费");
        };
        w->copyTemplate();
        QCOMPARE(asked, QString("复制取费|请输入取费名称：|线路管道工程 复制"));
        QCOMPARE(w->lbTemplates->currentItem()->text(), QString("本所取费"));
        QCOMPARE(w->lbCurrent->text(), QString("当前模型：【本所取费】"));
        // The same name again is a duplicate.
        w->copyTemplate();
        // A second copy with the same answer is refused with the duplicate message.
        QCOMPARE(p.prompt.texts().last(), QString("取费名称［本所取费］有重复。"));
        // The category templates stay.
        w->lbTemplates->setCurrentRow(w->lbTemplates->count() - 1);
        // The last list entry is a category template and cannot be deleted. The copy is deleted
        // after a Yes, and the first entry becomes current.
        QCOMPARE(w->lbTemplates->currentItem()->text(), QString("设备安装工程"));
        w->deleteTemplate();
        QCOMPARE(p.prompt.texts().last(), QString("不能删除［设备安装工程］取费。"));
        const auto found = w->lbTemplates->findItems("本所取费", Qt::MatchExactly);
        w->lbTemplates->setCurrentItem(found.first());
        p.prompt.answers = {Answer::Yes};
        w->deleteTemplate();
        QCOMPARE(p.prompt.texts().last(), QString("确实要删除取费文件［本所取费］吗？"));
        QVERIFY(w->lbTemplates->findItems("本所取费", Qt::MatchExactly).isEmpty());
        QCOMPARE(w->lbCurrent->text(), QString("当前模型：【" + w->lbTemplates->item(0)->text() + "】"));
        w->accept();
    }

    void ratePaneShowsTheTablesOfTheCurrentFee() {
        Program p;
        QVERIFY(p.start());
        auto w = p.window(FeeTemplateKind::Table5);
        // The action opens the rate pane. Each fee row then fills the upper and lower grids with
        // its own tables.
        w->action("费率表")->trigger();
        QVERIFY(w->ratePane->isVisible());
        w->tree->setCurrentItem(rowNamed(w->tree, "设计费"));
        QCOMPARE(w->lbUpper->text(), QString("勘察各阶段工作量比例表"));
        QCOMPARE(w->lbLower->text(), QString("工程设计收费基价表(单位：万元)"));
        QCOMPARE(w->gridUpper->rowCount(), 1);
        QVERIFY(w->gridLower->rowCount() > 3);
        // Typing 250 into row 0's first cell keeps 500 in row 1, and Enter moves to row 1.
        typeInto(w->gridLower, 0, 0, "250");
        QCoreApplication::processEvents();
        QCOMPARE(w->gridLower->item(0, 0)->text(), QString("250"));
        QCOMPARE(w->gridLower->item(1, 0)->text(), QString("500")); // its own upper limit stays
        QCOMPARE(w->gridLower->currentRow(), 1);                    // Enter moved on
        shot(w.get(), "whb5-rates");
        w->tree->setCurrentItem(rowNamed(w->tree, "勘察费"));
        QCOMPARE(w->lbLower->text(), QString("通信工程勘察收费基价表"));
        QCOMPARE(w->gridUpper->rowCount(), 2);
        w->tree->setCurrentItem(rowNamed(w->tree, "可行性研究费"));
        QVERIFY(!w->gridUpper->isVisible());
        w->accept();
        // After accept the library is read back through the file DecDataFile gives. 250 becomes
        // row 1's JFE2 and row 2's JFE1, so the shared bound moves in both stored rows.
        ScopedFile copy(p.dm->DecDataFile(p.library()));
        auto db = Database::open(copy.path());
        QVERIFY(db);
        QCOMPARE(db->scalar("SELECT JFE2 FROM b5SJF WHERE ID=1").toDouble(), 250.0);
        QCOMPARE(db->scalar("SELECT JFE1 FROM b5SJF WHERE ID=2").toDouble(), 250.0);
    }

    // Changes made in the windows reach a work created afterwards.
    void aNewWorkTakesTheChangedTemplateAndRates() {
        // The ChainEditor's data module is built here with its wait object, instead of through
        // start(), so that the template windows work on the same library before any project
        // exists.
        ChainEditor e;
        e.dm = std::make_unique<TDM>(e.env.paths(), e.env.secrets(), &e.prompt, &e.wait);
        e.dm->EvalShowMsg = false;
        e.startup = std::make_unique<Startup>(*e.dm);
        QVERIFY(e.startup->prepare());
        const QString library = ProjectSession::quotaLibraryFile(*e.dm);
        {
            // Each window lives in its own block, so it is accepted and destroyed before the next
            // one opens and before the new project reads the templates.
            TfrmWHB w(*e.dm, FeeTemplateKind::Table2, library);
            w.resize(1200, 760);
            w.show();
            // The same remark goes into 材料费 of both Table 2 templates, so the check does not
            // depend on which category the new work gets.
            for (const QString& name : {QString("线路管道工程"), QString("设备安装工程")}) {
                w.lbTemplates->setCurrentItem(w.lbTemplates->findItems(name, Qt::MatchExactly).first());
                QCOMPARE(w.lbCurrent->text(), "当前模型：【" + name + "】");
                QTreeWidgetItem* row = rowNamed(w.tree, "材料费");
                QVERIFY(row);
                row->setText(w.tree->columnOf("BeiZhu"), "本所取费");
                QCoreApplication::processEvents();
            }
            w.accept();
        }
        {
            TfrmWHB w(*e.dm, FeeTemplateKind::Table5, library);
            w.resize(1200, 760);
            w.show();
            // Row 1, column 1 of the design fee's lower grid is stored as SFJJ of b5SJF row 2,
            // which the new project's copy must show as 21.5.
            w.setRatePaneOpen(true);
            w.tree->setCurrentItem(rowNamed(w.tree, "设计费"));
            typeInto(w.gridLower, 1, 1, "21.5");
            shot(&w, "whb5-design-band");
            w.accept();
        }
        QVERIFY(startNewProject(e));
        const qint64 g = e.gcid();
        QCOMPARE(e.db().scalar("SELECT BeiZhu FROM B2 WHERE GCID=?1 AND XM='材料费'", {g}).toString(),
                 QString("本所取费"));
        QCOMPARE(e.db().scalar("SELECT SFJJ FROM b5SJF WHERE ID=2").toDouble(), 21.5);
    }

private:
    // Opens the main window on a new project and waits for it to be shown. Any failure returns
    // false.
    static bool startNewProject(ChainEditor& e) {
        e.window = std::make_unique<TfrmDGXM>(*e.dm);
        e.window->resize(1366, 768);
        if (!e.window->newProject())
            return false;
        e.window->show();
        if (!QTest::qWaitForWindowExposed(e.window.get()))
            return false;
        // Leaving the basic information gives the new work its templates.
        e.window->showPage(TfrmDGXM::PageTable3);
        // Moving from the basic information to Table 3 is what gives the new work its templates
        // and rates, which the caller then reads.
        return true;
    }
};

QUARNO_TEST(FeeTemplateWindowTest)
#include "FeeTemplateWindowTest.moc"
