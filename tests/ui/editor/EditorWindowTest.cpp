#include "BasicInfoPage.h"
#include "IniFile.h"
#include "QuotaBrowser.h"
#include "ScriptedPrompt.h"
#include "Startup.h"
#include "TDM.h"
#include "Table3AModel.h"
#include "Table3APage.h"
#include "TestEnv.h"
#include "TestRegistry.h"
#include "TfrmDGXM.h"

#include <QAction>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

using namespace quarno;
using namespace quarno::ui;

namespace {

// A started program with a new project open in the editor on its Table 3A page.
struct Editor {
    test::TestEnv env{true};
    ScriptedPrompt prompt;
    ScriptedWait wait;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Startup> startup;
    std::unique_ptr<TfrmDGXM> window;

    bool start() {
        // Quantities typed in quota units.
        writeIniValue(env.paths().configFile(), QStringLiteral("表三设置"), QStringLiteral("b3JDDW"),
                      QStringLiteral("1"));
        dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt, &wait);
        dm->EvalShowMsg = false;
        dm->userName = QStringLiteral("张工");
        startup = std::make_unique<Startup>(*dm);
        if (!startup->prepare())
            return false;
        window = std::make_unique<TfrmDGXM>(*dm);
        window->resize(1366, 768);
        if (!window->newProject())
            return false;
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        window->showPage(TfrmDGXM::PageTable3);
        return true;
    }
    ~Editor() {
        window.reset();
        if (startup)
            startup->shutdown();
    }
    Database& db() { return *window->session().db(); }
    int gcid() { return window->currentWork(); }
    Table3APage* page() { return window->table3A(); }
    Table3AView* grid() { return page()->grid(); }
    QLineEdit* editor() { return qobject_cast<QLineEdit*>(grid()->indexWidget(grid()->currentIndex())); }
    // Types like a user: the first key opens the cell editor, the rest go into it.
    void type(const QString& text) {
        for (QChar ch : text) {
            QWidget* target = editor() ? static_cast<QWidget*>(editor()) : grid();
            QTest::keyClick(target, ch.toLatin1());
        }
    }
    void enter() {
        QWidget* target = editor() ? static_cast<QWidget*>(editor()) : grid();
        QTest::keyClick(target, Qt::Key_Return);
        // The delegate commits a closed editor through a queued call.
        QCoreApplication::processEvents();
    }
    // number, Enter, quantity, Enter for each item.
    void typeItems(const QList<QPair<QString, QString>>& items) {
        for (const auto& [number, quantity] : items) {
            // A full number replaces the prefix the line starts with.
            if (number.contains(QLatin1String("YD")) && editor())
                editor()->clear();
            type(number);
            enter();
            type(quantity);
            enter();
        }
    }
    QStringList numbers() {
        QStringList out;
        for (const auto& r :
             db().query("SELECT BH FROM B3J WHERE GCID=?1 AND PX>-555 AND PX<666660 AND ZLID NOT LIKE 'LS%' "
                        "ORDER BY PX",
                        {gcid()})
                 .rows)
            out << r[0].toString();
        return out;
    }
    double subtotal() {
        return db()
            .scalar("SELECT coalesce(JGHJ,0) FROM B3J WHERE GCID=?1 AND PX=666666", {gcid()}, 0)
            .toDouble();
    }
    double itemSum() {
        return db()
            .scalar("SELECT coalesce(sum(JGHJ),0) FROM B3J WHERE GCID=?1 AND PX>-555 AND PX<666660", {gcid()},
                    0)
            .toDouble();
    }
    void select(const QString& bh) {
        for (int r = 0; r < page()->model()->rowCount(); ++r)
            if (page()->model()->field(r, "BH").toString() == bh) {
                grid()->setCurrentIndex(page()->model()->index(r, Table3AModel::XM));
                return;
            }
    }
    void trigger(const char* action) { page()->action(QString::fromLatin1(action))->trigger(); }
};

} // namespace

class EditorWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A new work's first visit: the number cell of its blank line is open with the prefix;
    // number, Enter, quantity, Enter goes on to a new line without the mouse.
    void typingFlow() {
        Editor e;
        QVERIFY(e.start());
        QVERIFY(e.editor());
        QCOMPARE(e.editor()->text(), QStringLiteral("1YD1-"));
        QCOMPARE(e.grid()->currentIndex().column(), int(Table3AModel::BH));
        e.typeItems({{"1", "2"}, {"2", "1.5"}, {"5", "3"}});
        QCOMPARE(e.numbers(), (QStringList{"1YD1-001", "1YD1-002", "1YD1-005"}));
        QCOMPARE(e.db().scalar("SELECT SL FROM B3J WHERE GCID=?1 AND BH='1YD1-002'", {e.gcid()}).toDouble(),
                 1.5);
        const double jg =
            e.db().scalar("SELECT JG FROM B3J WHERE GCID=?1 AND BH='1YD1-002'", {e.gcid()}).toDouble();
        QCOMPARE(e.db().scalar("SELECT JGHJ FROM B3J WHERE GCID=?1 AND BH='1YD1-002'", {e.gcid()}).toDouble(),
                 tvoRound(jg * 1.5, 2));
        QVERIFY(e.subtotal() > 0);
        QCOMPARE(e.subtotal(), e.itemSum());
        // The next line waits with the prefix typed.
        QVERIFY(e.editor());
        QCOMPARE(e.editor()->text(), QStringLiteral("1YD1-"));
        QVERIFY(e.page()->summaryText().contains(QStringLiteral("3 条")));

        // An unknown number: the message, the text stays, the cursor stays in the cell.
        e.type("999");
        e.enter();
        QVERIFY(e.wait.history.contains(QStringLiteral("show:无此定额编号！")));
        QVERIFY(e.editor());
        QCOMPARE(e.editor()->text(), QStringLiteral("1YD1-999"));
        QCOMPARE(e.numbers().size(), 3);

        // Editing a quantity again recomputes the row and the total.
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        e.select("1YD1-001");
        e.grid()->setCurrentIndex(e.page()->model()->index(e.grid()->currentIndex().row(), Table3AModel::SL));
        e.type("10");
        e.enter();
        QCOMPARE(e.db().scalar("SELECT SL FROM B3J WHERE GCID=?1 AND BH='1YD1-001'", {e.gcid()}).toDouble(),
                 10.0);
        QCOMPARE(e.subtotal(), e.itemSum());
    }

    // Picking in the browser: a typed digit picks and carries on into the quantity; Enter goes
    // back to the list on its next item. Double-click picks too.
    void picking() {
        Editor e;
        QVERIFY(e.start());
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        QuotaBrowser* b = e.page()->browser();
        b->searchNumber(QStringLiteral("1YD1-3"));
        QCOMPARE(b->currentNumber(), QStringLiteral("1YD1-003"));
        QTest::keyClick(b->list(), '5');
        QCoreApplication::processEvents();
        QVERIFY(e.editor());
        QCOMPARE(e.editor()->text(), QStringLiteral("5"));
        e.enter();
        QCOMPARE(e.numbers(), QStringList{"1YD1-003"});
        QCOMPARE(e.db().scalar("SELECT SL FROM B3J WHERE GCID=?1 AND BH='1YD1-003'", {e.gcid()}).toDouble(),
                 5.0);
        e.enter(); // after the quantity: back to the list on its next item
        QCOMPARE(b->currentNumber(), QStringLiteral("1YD1-004"));

        const QModelIndex at = b->list()->currentIndex();
        // An item view acts on a double-click only after the press on the same item.
        QTest::mouseClick(b->list()->viewport(), Qt::LeftButton, {}, b->list()->visualRect(at).center());
        QTest::mouseDClick(b->list()->viewport(), Qt::LeftButton, {}, b->list()->visualRect(at).center());
        QCoreApplication::processEvents();
        QVERIFY(e.editor()); // the quantity cell opens with "0"
        QCOMPARE(e.editor()->text(), QStringLiteral("0"));
        e.type("2");
        e.enter();
        QCOMPARE(e.numbers(), (QStringList{"1YD1-003", "1YD1-004"}));
        QCOMPARE(e.subtotal(), e.itemSum());

        // Words search lists matching items only.
        b->searchWords(QStringLiteral("光缆"));
        QVERIFY(b->listedCount() > 0);
        QVERIFY(b->searchMode());
    }

    void deleteMoveSortAndCopy() {
        Editor e;
        QVERIFY(e.start());
        e.typeItems({{"5", "1"}, {"1", "2"}, {"2YD1-1", "3"}, {"1YD1-2", "4"}});
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        QCOMPARE(e.numbers(), (QStringList{"1YD1-005", "1YD1-001", "2YD1-001", "1YD1-002"}));

        e.select("1YD1-001");
        e.trigger("acUp");
        QCOMPARE(e.numbers(), (QStringList{"1YD1-001", "1YD1-005", "2YD1-001", "1YD1-002"}));
        QVERIFY(!e.page()->action("acUp")->isEnabled()); // now the first item

        e.prompt.answers = {Answer::Yes};
        e.trigger("acSort");
        QVERIFY(e.page()->action("acUnsort")->isEnabled());
        QCOMPARE(e.db().scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX<-555", {e.gcid()}).toInt() > 0,
                 true);
        const QStringList sorted = e.numbers();
        QVERIFY(sorted.indexOf("1YD1-001") < sorted.indexOf("1YD1-005"));
        e.prompt.answers = {Answer::Yes};
        e.trigger("acUnsort");
        QCOMPARE(e.numbers(), (QStringList{"1YD1-001", "1YD1-005", "2YD1-001", "1YD1-002"}));
        QVERIFY(e.prompt.texts().contains(QStringLiteral("确实要取消：子目按册章排序 吗？")));

        // One row goes without a question.
        e.prompt.clear();
        e.select("2YD1-001");
        e.trigger("acDelete");
        QCOMPARE(e.numbers(), (QStringList{"1YD1-001", "1YD1-005", "1YD1-002"}));
        QVERIFY(e.prompt.messages.isEmpty());
        QCOMPARE(e.subtotal(), e.itemSum());

        // Copy two rows, paste them on the first.
        e.select("1YD1-005");
        const int r5 = e.grid()->currentIndex().row();
        e.grid()->selectionModel()->select(
            QItemSelection(e.page()->model()->index(r5, 0), e.page()->model()->index(r5 + 1, 0)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        e.trigger("acCopy");
        e.select("1YD1-001");
        e.trigger("acPaste");
        QCOMPARE(e.numbers(), (QStringList{"1YD1-005", "1YD1-002", "1YD1-001", "1YD1-005", "1YD1-002"}));
        QCOMPARE(e.subtotal(), e.itemSum());

        // Two rows selected: asked first, No keeps them.
        e.select("1YD1-001");
        const int r1 = e.grid()->currentIndex().row();
        e.grid()->selectionModel()->select(
            QItemSelection(e.page()->model()->index(r1, 0), e.page()->model()->index(r1 + 1, 0)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        e.prompt.answers = {Answer::No};
        e.trigger("acDelete");
        QCOMPARE(e.numbers().size(), 5);
        QVERIFY(e.prompt.texts().contains(QStringLiteral("确实要删除选择的定额吗？")));
        e.prompt.answers = {Answer::Yes};
        e.trigger("acDelete");
        QCOMPARE(e.numbers(), (QStringList{"1YD1-005", "1YD1-002", "1YD1-002"}));

        e.select("1YD1-005");
        e.trigger("acExtend");
        QVERIFY(e.db()
                    .scalar("SELECT XM FROM B3J WHERE GCID=?1 AND BH='1YD1-005'", {e.gcid()})
                    .toString()
                    .endsWith(QStringLiteral("(扩建×1.1)")));
        QCOMPARE(e.subtotal(), e.itemSum());
    }

    void singleWorks() {
        Editor e;
        QVERIFY(e.start());
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        QTreeWidget* tree = e.window->workTree();
        const int first = e.gcid();
        // The only work cannot go.
        e.window->deleteWork();
        QVERIFY(e.prompt.texts().contains(QStringLiteral("不能删除，至少保留一个工程。")));

        e.window->addWork();
        const int second = e.gcid();
        QVERIFY(second != first);
        QCOMPARE(e.window->workList(), (QList<int>{first, second}));
        QCOMPARE(e.window->pages()->currentIndex(), int(TfrmDGXM::PageBasicInfo));
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("新建工程02"));
        // The tree follows the typed name.
        QLineEdit* name = e.window->basicInfo()->edGCMC;
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("gd1"));
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("gd1"));
        // Leaving the basic information of the new work seeds its Table 3A.
        e.window->showPage(TfrmDGXM::PageTable3);
        QCOMPARE(e.db().scalar("SELECT XMMC FROM JBXX WHERE ID=?1", {second}).toString(),
                 QStringLiteral("gd1"));
        QCOMPARE(e.db().scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX=999999", {second}).toInt(), 1);
        e.typeItems({{"1", "1"}});
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        QCOMPARE(e.numbers(), QStringList{"1YD1-001"});

        // Moving up; the first cannot move further.
        e.window->moveWork(true);
        QCOMPARE(e.window->workList(), (QList<int>{second, first}));
        QVERIFY(e.db().scalar("SELECT PX FROM JBXX WHERE ID=?1", {second}).toInt() <
                e.db().scalar("SELECT PX FROM JBXX WHERE ID=?1", {first}).toInt());
        e.window->moveWork(true);
        QCOMPARE(e.window->workList(), (QList<int>{second, first}));

        // Selecting the project node selects the first work.
        tree->setCurrentItem(tree->topLevelItem(0)->child(1));
        QCOMPARE(e.gcid(), first);
        tree->setCurrentItem(tree->topLevelItem(0));
        QCOMPARE(e.gcid(), second);

        e.prompt.answers = {Answer::Yes};
        e.window->deleteWork();
        QVERIFY(e.prompt.texts().contains(QStringLiteral("确实要删除工程［gd1］吗？")));
        QCOMPARE(e.window->workList(), QList<int>{first});
        QCOMPARE(e.gcid(), first);
        for (const char* t : {"JBXX", "GCCS", "B3J", "B3Y_B"})
            QCOMPARE(
                e.db()
                    .scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2=?1")
                                .arg(QLatin1String(t), QLatin1String(qstrcmp(t, "JBXX") ? "GCID" : "ID")),
                            {second})
                    .toInt(),
                0);
    }

    // Sixty items typed in a row: the summary rows that appear on the way (the small-labour
    // surcharge) must not cost the cursor its place. QUARNO_EDITOR_SHOW=<seconds> then shows the
    // editor for screenshots.
    void manyItemsByTyping() {
        const int seconds = qEnvironmentVariableIntValue("QUARNO_EDITOR_SHOW");
        Editor e;
        QVERIFY(e.start());
        const QueryResult items =
            e.db().query("SELECT BH FROM deB WHERE BH GLOB '1YD[0-9]-[0-9][0-9][0-9]' ORDER BY PX LIMIT 60");
        e.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.window.get()));
        for (size_t i = 0; i < items.size(); ++i) {
            if (!e.editor()) { // the window manager may have taken the focus on showing
                Table3AModel* m = e.page()->model();
                for (int r = 0; r < m->rowCount(); ++r)
                    if (m->zlidAt(r).startsWith(QLatin1String("LS")))
                        e.grid()->openEditor(m->index(r, Table3AModel::BH));
            }
            QVERIFY2(e.editor(), qPrintable(QString::number(i)));
            e.editor()->clear();
            e.type(items.rows[i][0].toString());
            e.enter();
            e.type(QString::number(1 + (i * 7) % 23));
            e.enter();
        }
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        QCOMPARE(e.numbers().size(), int(items.size()));
        // Above 250 工日 there is no surcharge: the total is the sum of the items.
        QVERIFY(e.itemSum() > 250);
        QCOMPARE(e.db().scalar("SELECT JGHJ FROM B3J WHERE GCID=?1 AND PX=999999", {e.gcid()}).toDouble(),
                 e.itemSum());
        if (seconds <= 0)
            return;
        e.grid()->setCurrentIndex(e.page()->model()->index(3, Table3AModel::SL));
        e.window->showMaximized();
        QTest::qWait(seconds * 1000);
    }
};

QUARNO_TEST(EditorWindowTest)
#include "EditorWindowTest.moc"
