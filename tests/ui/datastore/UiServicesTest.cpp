/*
 * Exercises four UI services with Qt Test. The edit-hint calls put grey hint text into a QLineEdit
 * that reads back as empty and is cleared on entry only while it is still the hint.
 * RefGridAndQuery reloads a model through a callback, then restores the scroll position plus extra
 * lines and makes the row with a given key current. The wait and progress windows are opened,
 * changed and closed. Each slot builds its own widgets on the stack, so nothing is shared between
 * slots.
 */
#include "EditHint.h"
#include "GridRefresh.h"
#include "QtPrompt.h"
#include "TestRegistry.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

using namespace quarno::ui;

namespace {
// Clears first, so each call replaces the rows instead of appending. Column 0 holds i + offset and
// column 1 a fixed text, e.g. fill(m, 3, 10) gives the keys "10", "11", "12".
void fill(QStandardItemModel& model, int rows, int offset = 0) {
    model.clear();
    for (int i = 0; i < rows; ++i)
        model.appendRow({new QStandardItem(QString::number(i + offset)), new QStandardItem(QStringLiteral("行"))});
}
} // namespace

class UiServicesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hintProtocol() {
        QLineEdit edit;
        ExitEditText(&edit, QStringLiteral("输入定额编号"));
        QVERIFY(showsHint(&edit));
        QCOMPARE(edit.text(), QStringLiteral("输入定额编号"));
        QCOMPARE(editText(&edit), QString()); // the hint reads as empty
        // While the hint shows, the text colour is expected to be grey 0x999999, not only the text
        // to match.
        QCOMPARE(edit.palette().color(QPalette::Text), QColor(0x99, 0x99, 0x99));

        EnterEditText(&edit);
        QVERIFY(!showsHint(&edit));
        QCOMPARE(edit.text(), QString());
        QTest::keyClicks(&edit, QStringLiteral("1YD"));
        ExitEditText(&edit, QStringLiteral("输入定额编号")); // typed text stays
        QCOMPARE(editText(&edit), QStringLiteral("1YD"));
        EnterEditText(&edit); // not a hint: untouched
        QCOMPARE(edit.text(), QStringLiteral("1YD"));
    }

    void refreshAtTopDoesNotScrollAndFindsTheKey() {
        QStandardItemModel model;
        fill(model, 200);
        QTreeView view;
        view.setModel(&model);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The callback refills with 201 rows, which resets the model, so the helper must restore
        // the position itself. At the top, with 3 extra lines, the scroll stays 0. Key "5" lands
        // on row 5 because fill numbers rows from 0.
        RefGridAndQuery(&view, 0, 3, QStringLiteral("5"), [&] { fill(model, 201); });
        QCOMPARE(view.verticalScrollBar()->value(), 0);
        QCOMPARE(view.currentIndex().row(), 5);
    }

    void refreshKeepsTheScrollPositionPlusExtraLines() {
        QStandardItemModel model;
        fill(model, 200);
        QTreeView view;
        view.setModel(&model);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Scrolled to 40 before the refresh, with 1 extra line the expected value is 40 + 1 = 41.
        view.verticalScrollBar()->setValue(40);
        RefGridAndQuery(&view, 0, 1, QStringLiteral("45"), [&] { fill(model, 201); });
        QCOMPARE(view.verticalScrollBar()->value(), 41);
        QCOMPARE(view.currentIndex().data().toString(), QStringLiteral("45"));
    }

    void waitWindowShowsTextAndCloses() {
        QtWaitWindow wait;
        wait.showWait(QStringLiteral("正在计算"));
        QVERIFY(wait.isShown());
        QCOMPARE(wait.dialog()->windowTitle(), QStringLiteral("恒屿软件 - 系统等待窗口"));
        // The dialog shows the message followed by two spaces, also after changeWait.
        QCOMPARE(wait.dialog()->text(), QStringLiteral("正在计算  "));
        wait.changeWait(QStringLiteral("正在保存"));
        QCOMPARE(wait.dialog()->text(), QStringLiteral("正在保存  "));
        wait.closeWait();
        QVERIFY(!wait.isShown());
        wait.changeWait(QStringLiteral("无窗口")); // nothing to change, no window appears
        QVERIFY(!wait.isShown());
    }

    void progressWindow() {
        QtProgress progress;
        // Four steps in all; step(2, …) then sets the bar value to 2 and the label to the given
        // text.
        progress.start(QStringLiteral("重建项目目录"), 4);
        progress.step(2, QStringLiteral("共有4个项目，正在处理第2个项目..."));
        QCOMPARE(progress.dialog()->windowTitle(), QStringLiteral("重建项目目录"));
        QCOMPARE(progress.dialog()->bar()->value(), 2);
        QCOMPARE(progress.dialog()->label()->text(), QStringLiteral("共有4个项目，正在处理第2个项目..."));
        progress.finish();
        // finish() drops the dialog, so dialog() is null afterwards.
        QVERIFY(!progress.dialog());
    }
};

// The .moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QUARNO_TEST(UiServicesTest)
#include "UiServicesTest.moc"
