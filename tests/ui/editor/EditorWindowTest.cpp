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

#include "ProjectSession.h"
#include "WheelGuard.h"

#include <QAction>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <qtestspontaneevent.h>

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
    QString department, submittedBy; // SYBM and SSBM
    QString file;                    // chosen at the first save; none: the project stays unsaved
    bool onTable3 = true;            // false: stays on the basic information of the new project

    bool start() {
        // Quantities typed in quota units.
        writeIniValue(env.paths().configFile(), QStringLiteral("表三设置"), QStringLiteral("b3JDDW"),
                      QStringLiteral("1"));
        writeIniValue(env.paths().configFile(), QStringLiteral("综合设置"), QStringLiteral("SYBM"),
                      department);
        writeIniValue(env.paths().configFile(), QStringLiteral("综合设置"), QStringLiteral("SSBM"),
                      submittedBy);
        dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt, &wait);
        dm->EvalShowMsg = false;
        dm->userName = QStringLiteral("张工");
        startup = std::make_unique<Startup>(*dm);
        if (!startup->prepare())
            return false;
        window = std::make_unique<TfrmDGXM>(*dm);
        window->resize(1366, 768);
        if (!file.isEmpty())
            prompt.files.push_back(file);
        if (!window->newProject())
            return false;
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        if (onTable3)
            window->showPage(TfrmDGXM::PageTable3);
        return true;
    }
    QString projectFolder() const { return env.paths().program(QStringLiteral("项目文件/")); }
    // "保存" as the main window runs it: save, then the page is read again.
    void save() {
        window->saveProject();
        window->refresh();
        QCoreApplication::processEvents();
    }
    // Rows of a work: its blank lines and its 总计 row.
    static QPair<int, int> seeded(Database& db, int work) {
        return {db.scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND ZLID LIKE 'LS%'", {work}, 0).toInt(),
                db.scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX=999999", {work}, 0).toInt()};
    }
    // Items of the sample library, in library order.
    QStringList libraryNumbers(const QString& glob, int limit) {
        QStringList out;
        for (const auto& r :
             db().query("SELECT BH FROM deB WHERE BH GLOB ?1 ORDER BY PX LIMIT ?2", {glob, limit}).rows)
            out << r[0].toString();
        return out;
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
    QVariant value(const QString& column, const QString& bh) {
        return db().scalar(QStringLiteral("SELECT %1 FROM B3J WHERE GCID=?1 AND BH=?2").arg(column),
                           {gcid(), bh});
    }
    int libraryCount(const QString& like) {
        return db().scalar("SELECT count(*) FROM deB WHERE BH LIKE ?1", {like}).toInt();
    }
    QModelIndex cell(const QString& bh, int column) {
        select(bh);
        return page()->model()->index(grid()->currentIndex().row(), column);
    }
    void doubleClick(const QModelIndex& i) {
        const QPoint at = grid()->visualRect(i).center();
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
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
        // The main window reads the page again after opening: the blank line keeps its editor.
        e.window->refresh();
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
        e.type("1a0x");
        QCOMPARE(e.editor()->text(), QStringLiteral("10")); // figures only
        e.enter();
        QCOMPARE(e.db().scalar("SELECT SL FROM B3J WHERE GCID=?1 AND BH='1YD1-001'", {e.gcid()}).toDouble(),
                 10.0);
        QCOMPARE(e.subtotal(), e.itemSum());
    }

    // A typed 0 and a quantity never typed both show blank, but only the typed 0 is a quantity:
    // it edits as "0" and can be cleared back to empty.
    void typedZeroAndEmptyQuantity() {
        Editor e;
        QVERIFY(e.start());
        e.typeItems({{"1", "0"}});
        QCOMPARE(e.db()
                     .scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND ZLID LIKE 'LS%' AND SL IS NULL",
                             {e.gcid()})
                     .toInt(),
                 1);
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        QVERIFY(!e.value("SL", "1YD1-001").isNull());
        QCOMPARE(e.value("SL", "1YD1-001").toDouble(), 0.0);
        QModelIndex sl = e.cell("1YD1-001", Table3AModel::SL);
        QCOMPARE(sl.data(Qt::DisplayRole).toString(), QString());
        QCOMPARE(sl.data(Qt::EditRole).toString(), QStringLiteral("0"));
        e.grid()->openEditor(sl, QString());
        QVERIFY(e.editor());
        e.editor()->clear();
        e.enter();
        QVERIFY(e.value("SL", "1YD1-001").isNull());
        sl = e.cell("1YD1-001", Table3AModel::SL);
        QCOMPARE(sl.data(Qt::EditRole).toString(), QString());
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

    // With "自动定位定额库" ticked every key typed into the number cell narrows the quota list; a
    // number found drops the narrowing; "无此定额编号！" only when the list shows nothing.
    void filterWhileTyping() {
        Editor e;
        QVERIFY(e.start());
        QuotaBrowser* b = e.page()->browser();
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        b->searchWords(QStringLiteral("光缆"));
        const int words = b->listedCount();
        b->autoLocateBox()->setChecked(true);
        e.grid()->setFocus();
        e.grid()->openEditor(e.page()->model()->index(0, Table3AModel::BH), QStringLiteral("1YD1-"));
        e.type("1");
        QVERIFY(b->isFiltered());
        QCOMPARE(b->listedCount(), e.libraryCount("%1YD1-001%"));
        QCOMPARE(b->currentNumber(), QStringLiteral("1YD1-001"));
        e.type("0"); // 1YD1-10 → 1YD1-010
        QCOMPARE(b->listedCount(), e.libraryCount("%1YD1-010%"));
        QTest::keyClick(e.editor(), Qt::Key_Backspace);
        QCOMPARE(b->listedCount(), e.libraryCount("%1YD1-001%"));
        // The search list was replaced by the library: narrowing "1YD1-" shows all of 1YD1.
        QTest::keyClick(e.editor(), Qt::Key_Backspace);
        QCOMPARE(b->listedCount(), e.libraryCount("%1YD1-%"));
        QVERIFY(b->listedCount() != words);
        e.type("1");
        e.enter();
        QVERIFY(!b->isFiltered());
        QCOMPARE(e.numbers(), QStringList{"1YD1-001"});
        e.type("2");
        e.enter();

        // No number, but candidates left: nothing is said.
        e.editor()->clear();
        e.type("1YD");
        QVERIFY(b->listedCount() > 0);
        e.enter();
        QVERIFY(!e.wait.history.contains(QStringLiteral("show:无此定额编号！")));
        e.editor()->clear();
        e.type("1YD9-999");
        QCOMPARE(b->listedCount(), 0);
        e.enter();
        QVERIFY(e.wait.history.contains(QStringLiteral("show:无此定额编号！")));
        QCOMPARE(e.numbers(), QStringList{"1YD1-001"});

        // Auto-locate: the list follows the current row's item, from any list.
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        b->searchNumber(QStringLiteral("1YD1-2"));
        QCOMPARE(b->currentNumber(), QStringLiteral("1YD1-002"));
        e.select(QStringLiteral("1YD1-001"));
        QCOMPARE(b->currentNumber(), QStringLiteral("1YD1-001"));
        QVERIFY(!b->isFiltered());
        // A pane pushed shut follows nothing; pulled open again it catches up.
        auto* splitter = qobject_cast<QSplitter*>(b->parentWidget());
        QVERIFY(splitter);
        const QList<int> sizes = splitter->sizes();
        splitter->setSizes({sizes[0] + sizes[1], 0});
        QCoreApplication::processEvents();
        e.grid()->setCurrentIndex(e.page()->model()->index(e.page()->model()->rowCount() - 1, 0));
        b->searchNumber(QStringLiteral("1YD1-2"));
        e.select(QStringLiteral("1YD1-001"));
        QCOMPARE(b->currentNumber(), QStringLiteral("1YD1-002"));
        splitter->setSizes(sizes);
        QTRY_COMPARE(b->currentNumber(), QStringLiteral("1YD1-001"));
        // Switched off, the list stays where it is.
        b->autoLocateBox()->setChecked(false);
        b->searchNumber(QStringLiteral("1YD1-2"));
        const QString there = b->currentNumber();
        e.grid()->setCurrentIndex(e.page()->model()->index(e.page()->model()->rowCount() - 1, 0));
        e.select(QStringLiteral("1YD1-001"));
        QCOMPARE(b->currentNumber(), there);
    }

    // The columns each department sees; the working quantity is tinted; a double-click on it
    // takes the reference figure over.
    void departmentColumns_data() {
        QTest::addColumn<QString>("sybm");
        QTest::addColumn<QString>("ssbm");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<int>("working");
        QTest::addColumn<int>("reference");
        QTest::addColumn<int>("onDemand"); // shown with "列名全显"
        using M = Table3AModel;
        QTest::newRow("compiler") << ""
                                  << "" << QList<int>{M::SL, M::JG, M::PG, M::JGHJ, M::PGHJ} << int(M::SL)
                                  << -1 << -1;
        QTest::newRow("review") << "工程部"
                                << "" << QList<int>{M::SL, M::csSL, M::csJG, M::csPG, M::csJGHJ, M::csPGHJ}
                                << int(M::csSL) << int(M::SL) << int(M::JG);
        QTest::newRow("audit") << "审计部"
                               << "" << QList<int>{M::SL, M::sjSL, M::sjJG, M::sjPG, M::sjJGHJ, M::sjPGHJ}
                               << int(M::sjSL) << int(M::SL) << int(M::JG);
        QTest::newRow("audit after review")
            << "审计部"
            << "工程部" << QList<int>{M::csSL, M::sjSL, M::sjJG, M::sjPG, M::sjJGHJ, M::sjPGHJ}
            << int(M::sjSL) << int(M::csSL) << int(M::csJG);
    }
    void departmentColumns() {
        QFETCH(QString, sybm);
        QFETCH(QString, ssbm);
        QFETCH(QList<int>, shown);
        QFETCH(int, working);
        QFETCH(int, reference);
        QFETCH(int, onDemand);
        Editor e;
        e.department = sybm;
        e.submittedBy = ssbm;
        QVERIFY(e.start());
        QList<int> visible;
        for (int c = Table3AModel::SL; c <= Table3AModel::sjPGHJ; ++c)
            if (!e.grid()->isColumnHidden(c))
                visible << c;
        QCOMPARE(visible, shown);
        QCOMPARE(e.page()->allShowVisible(), !sybm.isEmpty());
        e.typeItems({{"1", "2"}});
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        const QString bh = QStringLiteral("1YD1-001");
        const QString w = Table3AModel::fieldName(working);
        QCOMPARE(e.value(w, bh).toDouble(), 2.0);
        const QColor tint(0xDB, 0xE2, 0xEC);
        QVERIFY(e.page()->model()->flags(e.cell(bh, working)) & Qt::ItemIsEditable);
        if (reference < 0) {
            QCOMPARE(e.cell(bh, working).data(Qt::BackgroundRole).value<QBrush>().color(), tint);
            return;
        }
        QVERIFY(!(e.page()->model()->flags(e.cell(bh, reference)) & Qt::ItemIsEditable));
        QVERIFY(e.grid()->isColumnHidden(onDemand));
        QVERIFY(e.grid()->isColumnHidden(onDemand + (Table3AModel::PG - Table3AModel::JG)));
        e.page()->allShowBox()->setChecked(true);
        QVERIFY(!e.grid()->isColumnHidden(onDemand));
        // The builder's unskilled labour comes with the skilled.
        QVERIFY(!e.grid()->isColumnHidden(onDemand + (Table3AModel::PG - Table3AModel::JG)));
        QCOMPARE(e.page()->model()->headerData(onDemand, Qt::Horizontal).toString(),
                 onDemand == Table3AModel::JG ? QStringLiteral("施工工日") : QStringLiteral("初审工日"));
        e.page()->allShowBox()->setChecked(false);
        QVERIFY(e.grid()->isColumnHidden(onDemand));

        // The reference figure differs: marked, and a double-click takes it over.
        const QString r = Table3AModel::fieldName(reference);
        // The figures of the variant before, as saving would have copied them forward.
        e.db().exec(QStringLiteral("UPDATE B3J SET %1=3, %2JG=%3JG, %2PG=%3PG WHERE GCID=?1 AND BH=?2")
                        .arg(r, r.left(r.size() - 2), w.left(2)),
                    {e.gcid(), bh});
        e.page()->reloadAt(e.value("ID", bh).toLongLong());
        QCOMPARE(e.cell(bh, working).data(Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(0xFF, 0xFF, 0x9D));
        e.doubleClick(e.cell(bh, working));
        QCOMPARE(e.value(w, bh).toDouble(), 3.0);
        const QString p = w.left(2);
        QCOMPARE(e.value((p + "JGHJ"), bh).toDouble(), tvoRound(e.value((p + "JG"), bh).toDouble() * 3, 2));
        QCOMPARE(
            e.db()
                .scalar(QStringLiteral("SELECT %1JGHJ FROM B3J WHERE GCID=?1 AND PX=666666").arg(p),
                        {e.gcid()})
                .toDouble(),
            e.db()
                .scalar(QStringLiteral("SELECT sum(%1JGHJ) FROM B3J WHERE GCID=?1 AND PX>-555 AND PX<666660")
                            .arg(p),
                        {e.gcid()})
                .toDouble());
        QCOMPARE(e.cell(bh, working).data(Qt::BackgroundRole).value<QBrush>().color(), tint);
        if (const int seconds = qEnvironmentVariableIntValue("QUARNO_EDITOR_SHOW"); seconds > 0) {
            e.page()->allShowBox()->setChecked(true);
            e.window->showMaximized();
            QTest::qWait(seconds * 1000);
        }
    }

    // A notch of the wheel over a field the user has not entered scrolls the page; in the field
    // it changes the value.
    void wheelScrollsThePage_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("drop-down list") << "cbZYLB";
        QTest::newRow("editable list") << "cbJSDW";
        QTest::newRow("number") << "neSGJL";
        QTest::newRow("date") << "dtpBZRQ";
    }
    void wheelScrollsThePage() {
        QFETCH(QString, field);
        WheelGuard::install();
        Editor e;
        e.onTable3 = false;
        QVERIFY(e.start());
        e.window->resize(1366, 360); // the page must scroll
        BasicInfoPage* page = e.window->basicInfo();
        page->people.value("JSDW")->addItems({"甲", "乙", "丙"});
        page->people.value("JSDW")->setCurrentIndex(1);
        page->neSGJL->setValue(5);
        QCoreApplication::processEvents();
        QWidget* w = field == "cbZYLB"   ? static_cast<QWidget*>(page->cbZYLB)
                     : field == "cbJSDW" ? static_cast<QWidget*>(page->people.value("JSDW"))
                     : field == "neSGJL" ? static_cast<QWidget*>(page->neSGJL)
                                         : static_cast<QWidget*>(page->dtpBZRQ);
        auto valueOf = [&] {
            if (auto* c = qobject_cast<QComboBox*>(w))
                return c->currentText();
            if (auto* d = qobject_cast<QDateEdit*>(w))
                return d->date().toString(Qt::ISODate);
            return QString::number(static_cast<QDoubleSpinBox*>(w)->value());
        };
        auto wheel = [&] {
            const QPoint at = w->rect().center();
            QWheelEvent ev(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
            // As from the mouse: handed up to the parents when not taken (sendEvent would make it
            // a synthetic event, which stays with its receiver).
            QSpontaneKeyEvent::setSpontaneous(&ev);
            qApp->notify(w, &ev);
        };
        page->edXMMC->setFocus();
        page->ensureWidgetVisible(w);
        QScrollBar* bar = page->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(qMin(bar->value(), bar->maximum() - 1));
        const QString before = valueOf();
        const int scrolled = bar->value();
        wheel();
        QCOMPARE(valueOf(), before);
        QVERIFY(bar->value() > scrolled);
        // Entered, the field takes the wheel.
        w->setFocus();
        QTRY_VERIFY(w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()));
        wheel();
        QVERIFY(valueOf() != before);
    }

    // "保存" keeps the user's place: work, row, column, scroll position and the quota chapter.
    void saveKeepsThePlace() {
        Editor e;
        e.file = e.projectFolder() + QStringLiteral("位置.gdxm");
        QVERIFY(e.start());
        const QStringList items = e.libraryNumbers("1YD1-0[0-9][0-9]", 40);
        QVERIFY(items.size() >= 30);
        for (const QString& bh : items.mid(0, 30)) {
            if (e.editor())
                e.editor()->clear();
            e.type(bh);
            e.enter();
            e.type("1");
            e.enter();
        }
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        e.select(items[24]);
        const QModelIndex at = e.page()->model()->index(e.grid()->currentIndex().row(), Table3AModel::SL);
        e.grid()->setCurrentIndex(at);
        e.grid()->scrollTo(at, QAbstractItemView::PositionAtCenter);
        const int top = e.grid()->verticalScrollBar()->value();
        QVERIFY(top > 0);
        QuotaBrowser* b = e.page()->browser();
        QTreeWidget* tree = b->chapterTree();
        QVERIFY(tree->topLevelItemCount() > 1);
        tree->setCurrentItem(tree->topLevelItem(1));
        const QString chapter = b->currentChapter();
        b->nextItem();
        const QString listed = b->currentNumber();
        const qint64 row = e.page()->currentRowId();
        const int work = e.gcid();

        e.save();
        QVERIFY(QFileInfo::exists(e.file));
        QCOMPARE(e.gcid(), work);
        QCOMPARE(e.page()->currentRowId(), row);
        QCOMPARE(e.grid()->currentIndex().column(), int(Table3AModel::SL));
        QCOMPARE(e.grid()->verticalScrollBar()->value(), top);
        QCOMPARE(b->currentChapter(), chapter);
        QCOMPARE(b->currentNumber(), listed);
    }

    // Sorted by chapter the grid is a tree: each volume, its chapters, their items; headings
    // carry the sums of what lies under them; "全部折叠" leaves the volumes, "全部展开" all.
    void chapterTree() {
        Editor e;
        QVERIFY(e.start());
        QVERIFY(!e.page()->action("acExpandAll")->isVisible());
        e.typeItems({{"5", "1"}, {"2YD1-1", "3"}, {"1YD1-1", "2"}, {"2YD2-1", "1"}});
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        e.trigger("acSort");
        Table3AModel* m = e.page()->model();
        QVERIFY(m->hasHeadings());
        QVERIFY(e.page()->action("acExpandAll")->isVisible());
        QVERIFY(e.page()->action("acCollapseAll")->isVisible());
        // Every item directly follows the heading it belongs to or a sibling under it; the
        // headings are not gathered at the top.
        QStringList path; // ZLIDs of the open headings by depth
        int volumes = 0, items = 0;
        for (int r = 0; r < m->rowCount(); ++r) {
            const int d = m->depthAt(r);
            QVERIFY(d <= path.size());
            path = path.mid(0, d);
            if (m->isHeading(r)) {
                if (d == 0)
                    ++volumes;
                path << m->zlidAt(r);
                continue;
            }
            if (m->isSummary(r)) {
                QCOMPARE(d, 0);
                continue;
            }
            ++items;
            QVERIFY2(d > 0, qPrintable(m->field(r, "BH").toString()));
            QCOMPARE(m->field(r, "FLID").toString(), path.last());
        }
        QCOMPARE(items, 4);
        QCOMPARE(volumes, 2);
        // A heading's total is the sum of the items under it, on the screen.
        for (int r = 0; r < m->rowCount(); ++r) {
            if (!m->isHeading(r))
                continue;
            double sum = 0;
            for (int c = r + 1; c < m->rowCount() && m->depthAt(c) > m->depthAt(r); ++c)
                if (m->isItemPosition(c))
                    sum += m->field(c, "JGHJ").toDouble();
            QVERIFY(sum > 0);
            QCOMPARE(m->index(r, Table3AModel::JGHJ).data().toString(), QString::number(sum, 'f', 2));
        }

        const int all = m->rowCount();
        e.select("1YD1-001");
        e.trigger("acCollapseAll");
        int summaries = 0;
        for (int r = 0; r < m->rowCount(); ++r) {
            QCOMPARE(m->depthAt(r), 0);
            summaries += m->isSummary(r) ? 1 : 0;
        }
        QCOMPARE(m->rowCount(), volumes + summaries);
        // The cursor stays with the volume that holds its row.
        QVERIFY(m->isHeading(e.grid()->currentIndex().row()));
        // A click on a heading's mark opens it, one level.
        const QModelIndex first = m->index(0, Table3AModel::BH);
        const QRect mark = Table3AView::branchRect(e.grid()->visualRect(first), 0);
        QTest::mouseClick(e.grid()->viewport(), Qt::LeftButton, {}, mark.center());
        QVERIFY(m->isExpanded(0));
        QVERIFY(m->rowCount() > volumes + summaries);
        QCOMPARE(m->depthAt(1), 1);
        QVERIFY(!m->isExpanded(1));
        e.trigger("acExpandAll");
        QCOMPARE(m->rowCount(), all);

        // Typing under a heading keeps the tree: the item stays in its chapter.
        e.select("2YD1-001");
        e.grid()->setCurrentIndex(m->index(e.grid()->currentIndex().row(), Table3AModel::SL));
        e.type("4");
        e.enter();
        QCOMPARE(e.value("SL", "2YD1-001").toDouble(), 4.0);
        QCOMPARE(m->rowCount(), all);

        e.prompt.answers = {Answer::Yes};
        e.trigger("acUnsort");
        QVERIFY(!m->hasHeadings());
        QVERIFY(!e.page()->action("acExpandAll")->isVisible());
        for (int r = 0; r < m->rowCount(); ++r)
            QCOMPARE(m->depthAt(r), 0);
    }

    // Skilled and unskilled labour side by side: unit and total in the grid, the list of the
    // library, and the summary line with the sum the surcharges are read against.
    void unskilledLabour() {
        Editor e;
        QVERIFY(e.start());
        const QString bh =
            e.db()
                .scalar("SELECT BH FROM deB WHERE PG>0 AND JG>0 AND BH LIKE '1YD1-%' ORDER BY PX LIMIT 1")
                .toString();
        QVERIFY(!bh.isEmpty());
        e.editor()->clear();
        e.typeItems({{bh, "3"}});
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        const QModelIndex pg = e.cell(bh, Table3AModel::PG);
        const double unit = e.value("PG", bh).toDouble();
        QVERIFY(unit > 0);
        QVERIFY(!e.grid()->isColumnHidden(Table3AModel::PG));
        QVERIFY(!e.grid()->isColumnHidden(Table3AModel::PGHJ));
        QCOMPARE(pg.data().toString(), QString::number(unit, 'f', 2));
        QCOMPARE(e.page()->model()->headerData(Table3AModel::PG, Qt::Horizontal).toString(),
                 QStringLiteral("单位普工"));
        QCOMPARE(e.cell(bh, Table3AModel::PGHJ).data().toString(),
                 QString::number(tvoRound(unit * 3, 2), 'f', 2));
        QVERIFY(!(e.page()->model()->flags(pg) & Qt::ItemIsEditable));
        const double jg =
            e.db().scalar("SELECT JGHJ FROM B3J WHERE GCID=?1 AND PX=999999", {e.gcid()}).toDouble();
        const double pgTotal =
            e.db().scalar("SELECT PGHJ FROM B3J WHERE GCID=?1 AND PX=999999", {e.gcid()}).toDouble();
        QVERIFY(pgTotal > 0);
        QCOMPARE(e.page()->summaryText(),
                 QStringLiteral("定额子目：1 条    技工：%1    普工：%2    总工日：%3")
                     .arg(jg, 0, 'f', 2)
                     .arg(pgTotal, 0, 'f', 2)
                     .arg(tvoRound(jg + pgTotal, 2), 0, 'f', 2));

        QuotaBrowser* b = e.page()->browser();
        b->searchNumber(bh);
        QCOMPARE(b->currentNumber(), bh);
        QTableView* list = b->list();
        QCOMPARE(list->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("普工工日"));
        QCOMPARE(list->model()->index(list->currentIndex().row(), 4).data().toString(),
                 QString::number(unit, 'f', 2));
    }

    // A new work gets its blank line and its 总计 row whichever way it is saved first.
    void newWorkRowsOnEverySavePath_data() {
        QTest::addColumn<bool>("added"); // a work added with "添加", else the project's own
        QTest::addColumn<bool>("close"); // closed, else "保存"
        QTest::newRow("new project, saved on its basic information") << false << false;
        QTest::newRow("new project, closed from its basic information") << false << true;
        QTest::newRow("added work, saved") << true << false;
        QTest::newRow("added work, closed") << true << true;
    }
    void newWorkRowsOnEverySavePath() {
        QFETCH(bool, added);
        QFETCH(bool, close);
        Editor e;
        e.file = e.projectFolder() + QStringLiteral("新工程.gdxm");
        e.onTable3 = added;
        QVERIFY(e.start());
        if (added) {
            QTest::keyClick(e.editor(), Qt::Key_Escape);
            e.window->addWork();
        }
        QCOMPARE(e.window->pages()->currentIndex(), int(TfrmDGXM::PageBasicInfo));
        const int work = e.gcid();
        QCOMPARE(Editor::seeded(e.db(), work), qMakePair(0, 0));
        if (!close) {
            e.save();
            QCOMPARE(Editor::seeded(e.db(), work), qMakePair(1, 1));
            // Table 3A opens on the blank line, the prefix typed.
            e.window->showPage(TfrmDGXM::PageTable3);
            QCOMPARE(e.page()->model()->rowCount() > 0, true);
            QVERIFY(e.page()->model()->zlidAt(0).startsWith(QLatin1String("LS")));
            if (!added) {
                QVERIFY(e.editor());
                QCOMPARE(e.editor()->text(), QStringLiteral("1YD1-"));
            }
            return;
        }
        QCOMPARE(e.window->session().close(), ProjectSession::CloseResult::Closed);
        TfrmDGXM again(*e.dm);
        QVERIFY(again.open(e.file));
        QCOMPARE(Editor::seeded(*again.session().db(), work), qMakePair(1, 1));
        QCOMPARE(again.session().close(), ProjectSession::CloseResult::Closed);
    }

    // "添加" copies what the basic information page shows, typed and not yet saved.
    void addCopiesTheScreen() {
        Editor e;
        QVERIFY(e.start());
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        e.window->showPage(TfrmDGXM::PageBasicInfo);
        BasicInfoPage* page = e.window->basicInfo();
        page->people.value("JSDW")->setCurrentText(QStringLiteral("某市广电局"));
        page->people.value("BZR")->setCurrentText(QStringLiteral("李工"));
        page->cbZYLB->setCurrentText(QStringLiteral("设备安装工程"));
        const int first = e.gcid();
        e.window->addWork();
        const int second = e.gcid();
        QVERIFY(second != first);
        for (const auto& [column, value] :
             {qMakePair(QStringLiteral("JSDW"), QStringLiteral("某市广电局")),
              qMakePair(QStringLiteral("BZR"), QStringLiteral("李工")),
              qMakePair(QStringLiteral("ZYLB"), QStringLiteral("设备安装工程"))})
            QCOMPARE(e.db()
                         .scalar(QStringLiteral("SELECT %1 FROM JBXX WHERE ID=?1").arg(column), {second})
                         .toString(),
                     value);
        QCOMPARE(page->people.value("JSDW")->currentText(), QStringLiteral("某市广电局"));
    }

    // Enter walks the basic information page; the focused field is always in view, also
    // after "添加". Short fields keep their size; the page fits a 1366×768 screen in two
    // columns.
    void focusedFieldInView() {
        Editor e;
        e.onTable3 = false;
        QVERIFY(e.start());
        BasicInfoPage* page = e.window->basicInfo();
        QCoreApplication::processEvents();
        // The page without the main window's bars on a 1366×768 screen: about 600 pixels.
        QVERIFY2(page->widget()->minimumSizeHint().height() <= 600,
                 qPrintable(QString::number(page->widget()->minimumSizeHint().height())));
        for (QWidget* w :
             {static_cast<QWidget*>(page->people.value("SJZH")),
              static_cast<QWidget*>(page->people.value("BZR")), static_cast<QWidget*>(page->dtpBZRQ),
              static_cast<QWidget*>(page->neSGJL), static_cast<QWidget*>(page->edZYDH)})
            QVERIFY2(w->width() <= 240, qPrintable(w->objectName() + QString::number(w->width())));
        QVERIFY(page->people.value("JSDW")->width() > 300);

        e.window->resize(1366, 320);
        QCoreApplication::processEvents();
        QVERIFY(page->verticalScrollBar()->maximum() > 0);
        auto inView = [page](QWidget* w) {
            const QRect r(w->mapTo(page->viewport(), QPoint(0, 0)), w->size());
            return page->viewport()->rect().contains(r);
        };
        page->edXMMC->setFocus();
        QTRY_VERIFY(page->edXMMC->hasFocus());
        QWidget* last = nullptr;
        for (int i = 0; i < 25; ++i) {
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f);
            QVERIFY2(inView(f), qPrintable(QString::number(i)));
            if (f == last)
                break;
            last = f;
            QTest::keyClick(f, Qt::Key_Return);
            QCoreApplication::processEvents();
        }
        QCOMPARE(last, page->neJSLSFL->isEnabled() ? static_cast<QWidget*>(page->neJSLSFL)
                                                   : static_cast<QWidget*>(page->ckJQJSLS));
        QVERIFY(page->verticalScrollBar()->value() > 0);

        // From the bottom of the page: the new work's name is in view and has the cursor.
        e.window->addWork();
        QTRY_VERIFY(page->edGCMC->hasFocus());
        QTRY_VERIFY(inView(page->edGCMC));
    }

    // A list from a search or from the automatic location takes the chapter tree with it; the
    // search boxes, their captions and the button leave with the list on "册章说明".
    void browserTreeFollowsTheList() {
        Editor e;
        QVERIFY(e.start());
        e.typeItems({{"2YD1-1", "1"}});
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        QuotaBrowser* b = e.page()->browser();
        auto flidOf = [&](const QString& bh) {
            return e.db().scalar("SELECT FLID FROM deB WHERE BH=?1", {bh}).toString();
        };
        auto follows = [&] {
            const QString chapter = b->currentChapter();
            return !chapter.isEmpty() && flidOf(b->currentNumber()).startsWith(chapter);
        };
        b->searchWords(QStringLiteral("光缆"));
        QVERIFY(b->searchMode());
        QVERIFY(b->listedCount() > 1);
        QVERIFY2(follows(), qPrintable(b->currentNumber() + " " + b->currentChapter()));
        const QString firstChapter = b->currentChapter();
        bool moved = false;
        for (int i = 0; i < b->listedCount() && !moved; ++i) {
            b->nextItem();
            QVERIFY(follows());
            moved = b->currentChapter() != firstChapter;
        }
        QVERIFY(moved);

        // Automatic location: the row's item, its chapter in the tree.
        b->showChapter(QStringLiteral("01"));
        b->autoLocateBox()->setChecked(true);
        e.grid()->setCurrentIndex(e.page()->model()->index(e.page()->model()->rowCount() - 1, 0));
        e.select(QStringLiteral("2YD1-001"));
        QCOMPARE(b->currentNumber(), QStringLiteral("2YD1-001"));
        QVERIFY(follows());
        QVERIFY(flidOf("2YD1-001").startsWith(b->currentChapter()));

        QList<QWidget*> bar{b->numberBox(), b->wordBox(), b->findChild<QPushButton*>("btFind")};
        for (QLabel* l : b->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("查找编号") || l->text() == QStringLiteral("查找子目"))
                bar << l;
        QCOMPARE(bar.size(), 5);
        QVERIFY(bar[2]);
        b->pages()->setCurrentIndex(1);
        for (QWidget* w : bar)
            QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
        QVERIFY(!b->autoLocateBox()->isHidden());
        b->pages()->setCurrentIndex(0);
        for (QWidget* w : bar)
            QVERIFY(!w->isHidden());
    }

    // A surcharge name typed over comes back on a double-click, with its percentage.
    void surchargeNameDoubleClick() {
        Editor e;
        QVERIFY(e.start());
        e.typeItems({{"1", "1"}});
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        const qint64 id =
            e.db()
                .scalar("SELECT ID FROM B3J WHERE GCID=?1 AND PX>777700 AND PX<=777799", {e.gcid()}, 0)
                .toLongLong();
        QVERIFY(id > 0);
        const QString standard = e.db().scalar("SELECT bzFLID FROM B3J WHERE ID=?1", {id}).toString();
        const double pg = e.db().scalar("SELECT bzPG FROM B3J WHERE ID=?1", {id}).toDouble();
        const QModelIndex name = e.page()->model()->index(e.page()->model()->rowOfId(id), Table3AModel::XM);
        e.grid()->setFocus();
        e.grid()->openEditor(name, QStringLiteral("小工日调增33%"));
        e.enter();
        QCOMPARE(e.db().scalar("SELECT bzPG FROM B3J WHERE ID=?1", {id}).toDouble(), 33.0);
        e.doubleClick(e.page()->model()->index(e.page()->model()->rowOfId(id), Table3AModel::XM));
        QCOMPARE(e.db().scalar("SELECT XM FROM B3J WHERE ID=?1", {id}).toString(), standard);
        QCOMPARE(e.db().scalar("SELECT bzPG FROM B3J WHERE ID=?1", {id}).toDouble(), pg);
    }

    // Two hundred items typed in a row (number, Enter, quantity, Enter): the summary rows that
    // appear on the way (the small-labour surcharge) must not cost the cursor its place, no key
    // makes the grid read the whole work again, and the totals hold. QUARNO_EDITOR_SHOW=<seconds>
    // then shows the editor for screenshots.
    void manyItemsByTyping() {
        const int seconds = qEnvironmentVariableIntValue("QUARNO_EDITOR_SHOW");
        Editor e;
        QVERIFY(e.start());
        const QueryResult items =
            e.db().query("SELECT BH FROM deB WHERE BH GLOB '1YD[0-9]-[0-9][0-9][0-9]' ORDER BY PX LIMIT 200");
        QVERIFY(items.size() > 0);
        e.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.window.get()));
        QSignalSpy resets(e.page()->model(), &QAbstractItemModel::modelReset);
        QElapsedTimer clock;
        clock.start();
        const int count = 200;
        int keyResets = 0;
        for (int i = 0; i < count; ++i) {
            if (!e.editor()) { // the window manager may have taken the focus on showing
                Table3AModel* m = e.page()->model();
                for (int r = 0; r < m->rowCount(); ++r)
                    if (m->zlidAt(r).startsWith(QLatin1String("LS")))
                        e.grid()->openEditor(m->index(r, Table3AModel::BH));
            }
            QVERIFY2(e.editor(), qPrintable(QString::number(i)));
            e.editor()->clear();
            const int before = resets.count();
            e.type(items.rows[size_t(i) % items.size()][0].toString());
            keyResets += resets.count() - before;
            e.enter();
            const int typed = resets.count();
            e.type(QString::number(1 + (i * 7) % 23));
            keyResets += resets.count() - typed;
            e.enter();
        }
        qInfo("%d items typed in %lld ms, %d full reads of the grid", count, clock.elapsed(),
              int(resets.count()));
        QTest::keyClick(e.editor(), Qt::Key_Escape);
        QCOMPARE(keyResets, 0);
        // Only the summary rows coming and going read the whole work.
        QVERIFY2(resets.count() <= 6, qPrintable(QString::number(resets.count())));
        QCOMPARE(e.numbers().size(), count);
        QCOMPARE(e.page()->model()->rowCount(),
                 e.db().scalar("SELECT count(*) FROM B3J WHERE GCID=?1", {e.gcid()}).toInt());
        // Each row is its unit labour × quantity; above 250 工日 there is no surcharge: the
        // total is the sum of the items.
        const QueryResult rows = e.db().query(
            "SELECT JG, SL, JGHJ FROM B3J WHERE GCID=?1 AND PX>-555 AND PX<666660 AND ZLID NOT LIKE 'LS%'",
            {e.gcid()});
        double sum = 0;
        for (const auto& r : rows.rows) {
            QCOMPARE(r[2].toDouble(), tvoRound(r[0].toDouble() * r[1].toDouble(), 2));
            sum += r[2].toDouble();
        }
        QVERIFY(e.itemSum() > 250);
        QCOMPARE(e.db().scalar("SELECT JGHJ FROM B3J WHERE GCID=?1 AND PX=999999", {e.gcid()}).toDouble(),
                 tvoRound(sum, 2));
        QVERIFY(e.page()->summaryText().contains(QStringLiteral("%1 条").arg(count)));
        if (seconds <= 0)
            return;
        e.grid()->setCurrentIndex(e.page()->model()->index(3, Table3AModel::SL));
        e.window->showMaximized();
        QTest::qWait(seconds * 1000);
    }
};

QUARNO_TEST(EditorWindowTest)
#include "EditorWindowTest.moc"
