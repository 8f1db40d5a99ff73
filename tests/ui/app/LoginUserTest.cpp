/*
 * Drives the login and user dialogs on a fresh data module whose scripted prompt records each
 * message. The login tests cover the first run with no users, typing over the name hint, refusing
 * unknown names and wrong passwords, and which user becomes the default. The user-dialog test adds
 * a user, is refused a mismatched confirmation, edits with an old-password check and is refused
 * deletion of the default user. Stored passwords are checked with verifyPassword against what
 * Users returns.
 */
#include "CatalogueFixture.h"
#include "TestRegistry.h"
#include "TfrmLogin.h"
#include "TfrmUser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using namespace quarno;
using namespace quarno::test;
using namespace quarno::ui;

class LoginUserTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With no users the box shows the name hint. An empty submit gives one message and creates
    // nobody; the first user then created becomes the default.
    void firstRunCreatesTheFirstUser() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        TfrmLogin login(*f.dm);
        login.show();
        QVERIFY(login.showsNameHint());
        QCOMPARE(login.userBox()->currentText(), TfrmLogin::nameHint());
        // QTRY_COMPARE retries until the cursor sits after the first character or the timeout
        // ends.
        QTRY_COMPARE(login.userBox()->lineEdit()->cursorPosition(), 1);

        QTest::mouseClick(login.okButton(), Qt::LeftButton);
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("用户名不能为空。")});
        QVERIFY(Users(*f.dm).list().isEmpty());
        QVERIFY(login.result() != QDialog::Accepted);

        QTest::keyClicks(login.userBox()->lineEdit(), QStringLiteral("zhang"));
        QVERIFY(!login.showsNameHint());
        QCOMPARE(login.userBox()->currentText(), QStringLiteral("zhang"));
        QTest::keyClick(login.userBox()->lineEdit(), Qt::Key_Return); // moves to the password
        QTest::keyClicks(login.passwordEdit(), QStringLiteral("pw"));
        // Return in the password field accepts the dialog, logs in as zhang and stores "pw" for
        // that user.
        QTest::keyClick(login.passwordEdit(), Qt::Key_Return); // runs OK
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QCOMPARE(login.statusLabel()->text(), QStringLiteral("正在登录，请稍候..."));
        QCOMPARE(f.dm->userName, QStringLiteral("zhang"));
        const QList<UserRow> users = Users(*f.dm).list();
        QCOMPARE(users.size(), 1);
        QVERIFY(users[0].isDefault);
        QVERIFY(verifyPassword(QStringLiteral("pw"), users[0].password));
    }

    // Keys are sent to the combo box, not its line edit, and must still replace the hint.
    void keysThroughTheComboBoxReplaceTheHint() {
        // In a real window system the focused combo box gets the keys and
        // hands them to its line edit directly.
        DataModuleFixture f;
        QVERIFY(f.isValid());
        TfrmLogin login(*f.dm);
        login.show();
        QVERIFY(login.showsNameHint());
        QTest::keyClicks(login.userBox(), QStringLiteral("li"));
        QVERIFY(!login.showsNameHint());
        QCOMPARE(login.userBox()->currentText(), QStringLiteral("li"));
    }

    void loginWithUsers() {
        DataModuleFixture f;
        Users users(*f.dm);
        // "b" is added as the default, so it is preselected when the dialog opens.
        QVERIFY(users.addUser(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("1"), false));
        QVERIFY(users.addUser(QStringLiteral("b"), QStringLiteral("2"), QStringLiteral("2"), true));
        TfrmLogin login(*f.dm);
        login.show();
        QCOMPARE(login.userBox()->currentText(), QStringLiteral("b")); // the default user
        QVERIFY(!login.showsNameHint());

        // The name is in no list entry; the typed password "2" is b's. This gives the first
        // message.
        login.userBox()->setEditText(QStringLiteral("nobody"));
        QTest::keyClicks(login.passwordEdit(), QStringLiteral("2"));
        QTest::mouseClick(login.okButton(), Qt::LeftButton);
        // Index 0 is "a", while the password field still holds "2" (b's), which gives "密码不对。".
        login.userBox()->setCurrentIndex(0); // "a"
        QTest::mouseClick(login.okButton(), Qt::LeftButton);
        QCOMPARE(f.prompt.texts(),
                 (QStringList{QStringLiteral("系统中无［nobody］用户名。"), QStringLiteral("密码不对。")}));
        QVERIFY(login.result() != QDialog::Accepted);

        login.passwordEdit()->clear();
        QTest::keyClicks(login.passwordEdit(), QStringLiteral("1"));
        // Keypad Enter accepts as Return does. Logging in as "a" makes it the default, and the
        // index checks rely on list() keeping "a" before "b".
        QTest::keyClick(login.passwordEdit(), Qt::Key_Enter);
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QVERIFY(Users(*f.dm).list()[0].isDefault); // the default moved to "a"
        QVERIFY(!Users(*f.dm).list()[1].isDefault);
    }

    void userDialog() {
        DataModuleFixture f;
        TfrmUser dialog(*f.dm);
        dialog.show();
        // The edit and delete buttons stay disabled while the grid is empty.
        QVERIFY(!dialog.deleteButton()->isEnabled()); // no users yet
        QVERIFY(!dialog.editButton()->isEnabled());

        QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
        // Add switches to the editor page; the old-password field is disabled and the edit button
        // becomes "保 存".
        QCOMPARE(dialog.pages()->currentIndex(), 1);
        QCOMPARE(dialog.pages()->tabText(1), QStringLiteral(" 添加用户 "));
        QVERIFY(!dialog.oldPasswordEdit()->isEnabled());
        QCOMPARE(dialog.editButton()->text(), QStringLiteral("保 存"));
        dialog.nameEdit()->setText(QStringLiteral("王工")); // keyClicks types Latin-1 only
        QTest::keyClicks(dialog.passwordEdit(), QStringLiteral("abc"));
        // The confirmation differs by one character, so nothing is saved and the list stays empty.
        QTest::keyClicks(dialog.confirmEdit(), QStringLiteral("abd"));
        QTest::mouseClick(dialog.editButton(), Qt::LeftButton);
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("两次密码不一致。")});
        QVERIFY(Users(*f.dm).list().isEmpty());
        dialog.confirmEdit()->clear();
        QTest::keyClicks(dialog.confirmEdit(), QStringLiteral("abc"));
        // The new user is ticked as default; this is why its deletion is refused at the end.
        dialog.defaultBox()->setChecked(true);
        QTest::mouseClick(dialog.editButton(), Qt::LeftButton);
        // A good save returns to the list page, clears the editor and resets the button to "修 改".
        QCOMPARE(dialog.pages()->currentIndex(), 0);
        QCOMPARE(dialog.editButton()->text(), QStringLiteral("修 改"));
        QVERIFY(dialog.nameEdit()->text().isEmpty());
        QCOMPARE(dialog.grid()->rowCount(), 1);
        QCOMPARE(dialog.grid()->item(0, 0)->text(), QStringLiteral("王工"));
        // The password column shows the mask, never the stored value.
        QCOMPARE(dialog.grid()->item(0, 1)->text(), Users::passwordMask());
        QCOMPARE(dialog.grid()->item(0, 3)->checkState(), Qt::Checked);

        // Change: the original password is checked.
        dialog.grid()->selectRow(0);
        QTest::mouseClick(dialog.editButton(), Qt::LeftButton);
        QCOMPARE(dialog.pages()->tabText(1), QStringLiteral(" 修改用户 "));
        QCOMPARE(dialog.nameEdit()->text(), QStringLiteral("王工"));
        // A wrong old password only adds a message; the right one, with a matching new pair, saves
        // the change.
        QTest::keyClicks(dialog.oldPasswordEdit(), QStringLiteral("xyz"));
        QTest::mouseClick(dialog.editButton(), Qt::LeftButton);
        QCOMPARE(f.prompt.texts().last(), QStringLiteral("原始密码不对。"));
        dialog.oldPasswordEdit()->clear();
        QTest::keyClicks(dialog.oldPasswordEdit(), QStringLiteral("abc"));
        QTest::keyClicks(dialog.passwordEdit(), QStringLiteral("new"));
        QTest::keyClicks(dialog.confirmEdit(), QStringLiteral("new"));
        QTest::mouseClick(dialog.editButton(), Qt::LeftButton);
        QCOMPARE(dialog.pages()->currentIndex(), 0);
        QVERIFY(verifyPassword(QStringLiteral("new"), Users(*f.dm).list()[0].password));

        // The default user stays.
        QTest::mouseClick(dialog.deleteButton(), Qt::LeftButton);
        QCOMPARE(f.prompt.texts().last(), QStringLiteral("不能删除默认用户。"));
        QCOMPARE(dialog.grid()->rowCount(), 1);
    }
};

QUARNO_TEST(LoginUserTest)
#include "LoginUserTest.moc"
