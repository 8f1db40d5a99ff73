/*
 * Exercises two modal dialogs: the input box TfrmPubIn and the picker TfrmGZB. Data rows feed a
 * tag, typed text and a way of confirming into a shown box, and a ScriptedPrompt records any
 * refusal message the box raises. Tests that use the blocking static ask or pick call whenModal
 * first, so their checks run inside the dialog's own event loop. The last test builds the picker
 * directly, with no modal loop, to check its defaults and dragging it by its title.
 */
#include "ScriptedPrompt.h"
#include "TestRegistry.h"
#include "TfrmGZB.h"
#include "TfrmPubIn.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace quarno;
using namespace quarno::ui;

namespace {
// Existing library names given to the box. The tag 33 rows check new names against them, including
// "cables", which differs from "Cables" only in letter case.
const QStringList kLibraries{"通用设备材料库", "定额分析库", "Cables"};

// QTest types ASCII keys only; other characters go in as an input method would put them.
void type(QLineEdit* edit, const QString& text) {
    // Each character is sent in order, so mixed text such as " 我的材料库 " goes in as key clicks for
    // the spaces and direct insertion for the rest.
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(edit, c.toLatin1());
        else
            edit->insert(QString(c));
    }
}

// Runs `action` on the modal dialog of type T once it is up.
template <typename T, typename F> void whenModal(F action) {
    // The zero-delay timer is queued before the caller enters the dialog's exec, so it fires
    // inside that loop, when activeModalWidget returns the dialog.
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        // A failing QVERIFY here returns only from the lambda; the failure is recorded, and the
        // caller's own check then sees whatever the dialog returned.
        QVERIFY(dialog);
        action(dialog);
    });
}
} // namespace

class InputDialogsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Typed into the box and confirmed with Enter or "确 定": accepted with the trimmed text, or
    // refused with its message while the box keeps the focus.
    void inputBoxByTag_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<QString>("result");
        const QString number = QStringLiteral("请输入数字。");
        // Leading and trailing spaces are trimmed before the check, so " 8 " is accepted as "8".
        QTest::newRow("rack count") << 1 << " 8 " << true << ""
                                    << "8";
        QTest::newRow("rack count by button") << 1 << "12" << false << ""
                                              << "12";
        QTest::newRow("zero racks") << 1 << "0" << true << ""
                                    << "0";
        QTest::newRow("minus sign") << 1 << "-1" << true << number << "";
        QTest::newRow("plus sign") << 1 << "+3" << true << number << "";
        QTest::newRow("decimal point") << 1 << "2.5" << true << number << "";
        QTest::newRow("range") << 1 << "1-2" << false << number << "";
        QTest::newRow("letters") << 1 << "x" << true << number << "";
        // The full-width digit is refused, so only ASCII digits pass the number check.
        QTest::newRow("full-width digits") << 1 << "８" << true << number << "";
        QTest::newRow("blank count") << 1 << "  " << true << number << "";
        // "12" is accepted and "1000" refused, so the box enforces an upper bound on the count
        // somewhere between them.
        QTest::newRow("count too large") << 1 << "1000" << true << number << "";
        QTest::newRow("new library") << 33 << " 我的材料库 " << true << ""
                                     << "我的材料库";
        QTest::newRow("library exists") << 33 << "定额分析库" << true << "设定的材料库有重复。"
                                        << "";
        // Refused although its case differs from "Cables": the duplicate check ignores letter
        // case.
        QTest::newRow("library exists other letters") << 33 << "cables" << false << "设定的材料库有重复。"
                                                      << "";
        QTest::newRow("library empty") << 33 << "   " << true << "设定的材料库不能为空。"
                                       << "";
        const QString badName =
            QStringLiteral("材料库名称不能含有 \\ / : * ? \" < > | 等字符，也不能以“.”开头。");
        QTest::newRow("library path up") << 33 << "../库" << true << badName << "";
        QTest::newRow("library path separator") << 33 << "a/b" << true << badName << "";
        QTest::newRow("library backslash") << 33 << "a\\b" << true << badName << "";
        QTest::newRow("library colon") << 33 << "c:x" << true << badName << "";
        QTest::newRow("library hidden") << 33 << ".x" << true << badName << "";
        // Tags other than 1 and 33 only trim: a path separator and blank input are both accepted.
        QTest::newRow("other tag takes anything") << 0 << " a/b " << true << ""
                                                  << "a/b";
        QTest::newRow("other tag takes blank") << 5 << "" << true << ""
                                               << "";
    }
    void inputBoxByTag() {
        QFETCH(int, tag);
        QFETCH(QString, typed);
        QFETCH(bool, byEnter);
        QFETCH(QString, message);
        QFETCH(QString, result);
        // The box is given the prompt, which records each message with its kind, caption and text
        // for the checks below.
        ScriptedPrompt prompt;
        TfrmPubIn box(prompt);
        box.setup(QStringLiteral("输入"), QStringLiteral("请输入："), QString(), tag, kLibraries);
        box.show();
        // Waiting for the box to be active lets the key clicks reach its edit.
        QVERIFY(QTest::qWaitForWindowActive(&box));
        type(box.edIn, typed);
        if (byEnter)
            QTest::keyClick(box.edIn, Qt::Key_Return);
        else
            QTest::mouseClick(box.btOK, Qt::LeftButton);
        if (message.isEmpty()) {
            QVERIFY(prompt.messages.isEmpty());
            // The dialog code must be Accepted, and value() must hold the trimmed text.
            QCOMPARE(box.QDialog::result(), int(QDialog::Accepted));
            QCOMPARE(box.value(), result);
        } else {
            QCOMPARE(prompt.messages.size(), 1);
            QCOMPARE(prompt.messages[0].kind, QStringLiteral("info"));
            QCOMPARE(prompt.messages[0].caption, QStringLiteral("提示"));
            QCOMPARE(prompt.messages[0].text, message);
            // After a refusal the box stays open with focus back in the edit, so the user can
            // correct the text.
            QVERIFY(box.isVisible());
            QVERIFY(box.edIn->hasFocus());
        }
    }

    // The caller's caption, prompt and initial text; Cancel gives nothing, OK the trimmed text.
    void askRoundTrip() {
        ScriptedPrompt prompt;
        whenModal<TfrmPubIn>([](TfrmPubIn* box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("机架数"));
            QCOMPARE(box->lbInfo->text(), QStringLiteral("请输入机架数："));
            QCOMPARE(box->edIn->text(), QStringLiteral("6"));
            QCOMPARE(box->btOK->text(), QStringLiteral("确 定"));
            QCOMPARE(box->btCancel->text(), QStringLiteral("取 消"));
            box->edIn->setText(QStringLiteral(" 8"));
            box->btOK->click();
        });
        // ask blocks until the scripted lambda clicks OK, then returns the trimmed text: " 8"
        // becomes "8".
        QCOMPARE(TfrmPubIn::ask(nullptr, prompt, QStringLiteral("机架数"), QStringLiteral("请输入机架数："),
                                QStringLiteral("6"), TfrmPubIn::kTagNumber),
                 std::optional<QString>(QStringLiteral("8")));

        whenModal<TfrmPubIn>([](TfrmPubIn* box) { box->btCancel->click(); });
        // Cancel gives nullopt even though the initial text "8" is a valid number.
        QCOMPARE(TfrmPubIn::ask(nullptr, prompt, "x", "y", "8", TfrmPubIn::kTagNumber), std::nullopt);

        // Refused first, then corrected: one message, the corrected value.
        whenModal<TfrmPubIn>([](TfrmPubIn* box) {
            // Both attempts run in one modal session. The first OK is refused as a duplicate and
            // leaves the box open, so the second setText and click land in the same box and are
            // accepted.
            box->edIn->setText(QStringLiteral("通用设备材料库"));
            box->btOK->click();
            box->edIn->setText(QStringLiteral("新库"));
            box->btOK->click();
        });
        QCOMPARE(TfrmPubIn::ask(nullptr, prompt, "x", "y", "", TfrmPubIn::kTagLibraryName, kLibraries),
                 std::optional<QString>(QStringLiteral("新库")));
        // The prompt keeps messages across all three asks; only the duplicate refusal was raised.
        QCOMPARE(prompt.texts(), QStringList{"设定的材料库有重复。"});
    }

    void pickerPicks_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("startRow");
        QTest::addColumn<int>("clickRow"); // -1: the close button
        QTest::addColumn<int>("picked");   // -1: cancelled
        // current is the number to start on, startRow the row that should then be current, and
        // clickRow the row double-clicked. In this row 0 is not among the numbers, so the picker
        // starts on row 0; double-clicking row 2 returns 30.
        QTest::newRow("first row by default") << 0 << 0 << 2 << 30;
        QTest::newRow("starts on the given number") << 20 << 1 << 1 << 20;
        QTest::newRow("unknown number starts first") << 99 << 0 << 0 << 10;
        QTest::newRow("close cancels") << 30 << 2 << -1 << -1;
    }
    void pickerPicks() {
        QFETCH(int, current);
        QFETCH(int, startRow);
        QFETCH(int, clickRow);
        QFETCH(int, picked);
        // Each entry pairs a number with a name; pick returns the number, not the row.
        const QList<QPair<int, QString>> entries{{10, "一号工程"}, {20, "二号工程"}, {30, "三号工程"}};
        whenModal<TfrmGZB>([=](TfrmGZB* picker) {
            QVERIFY(picker->windowFlags() & Qt::FramelessWindowHint);
            QCOMPARE(picker->lbTitle->text(), QStringLiteral("请选择工程(双击进行选择)...."));
            QCOMPARE(picker->dgGZB->headerItem()->text(0), QStringLiteral("工作表名"));
            QCOMPARE(picker->dgGZB->topLevelItemCount(), 3);
            QCOMPARE(picker->dgGZB->indexOfTopLevelItem(picker->dgGZB->currentItem()), startRow);
            QCOMPARE(picker->btClose->toolTip(), QStringLiteral("关闭"));
            if (clickRow < 0) {
                picker->btClose->click();
                return;
            }
            QTreeWidgetItem* row = picker->dgGZB->topLevelItem(clickRow);
            // The centre of the row's rectangle is in viewport coordinates. The single click makes
            // the row current before the double click picks it.
            const QPoint at = picker->dgGZB->visualItemRect(row).center();
            QTest::mouseClick(picker->dgGZB->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(picker->dgGZB->viewport(), Qt::LeftButton, {}, at);
        });
        const std::optional<int> got =
            TfrmGZB::pick(nullptr, entries, QStringLiteral("请选择工程(双击进行选择)...."), current);
        // A close-button row expects nullopt; every other row expects the picked number.
        QCOMPARE(got, picked < 0 ? std::nullopt : std::optional<int>(picked));
    }

    // Built without pick, so there is no modal loop and the default title stays in place.
    void pickerDefaultsAndDrag() {
        TfrmGZB picker;
        QCOMPARE(picker.lbTitle->text(), QStringLiteral("请选择工作表(双击进行选择)...."));
        // With no entries, currentXH has no value.
        picker.setEntries({});
        QCOMPARE(picker.currentXH(), std::nullopt);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // Enter on an empty list picks nothing and keeps the picker open.
        QTest::keyClick(picker.dgGZB, Qt::Key_Return);
        QVERIFY(picker.isVisible());

        picker.move(100, 100);
        const QPoint start = picker.pos();
        // Press at (5,5) in the title, then move to (45,25) with the left button still held. The
        // move event is built by hand so that its buttons state carries the held button.
        QTest::mousePress(picker.lbTitle, Qt::LeftButton, {}, QPoint(5, 5));
        QMouseEvent move(QEvent::MouseMove, QPointF(45, 25), picker.lbTitle->mapToGlobal(QPointF(45, 25)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(picker.lbTitle, &move);
        QTest::mouseRelease(picker.lbTitle, Qt::LeftButton, {}, QPoint(45, 25));
        // The window moves by the pointer's travel: 45−5 = 40 across and 25−5 = 20 down.
        QCOMPARE(picker.pos(), start + QPoint(40, 20));
    }
};

QUARNO_TEST(InputDialogsTest)
#include "InputDialogsTest.moc"
