/*
 * Tests for password hashing and the Users account manager, run over a DataModuleFixture.
 * hashPassword, verifyPassword and isPasswordHash are checked on their own. Users is checked on
 * several paths: login creating the first user, moving the default mark and rehashing clear-text
 * passwords; the add, modify and delete rules of the user dialog; and the glVer version check.
 * Messages go to f.prompt, whose texts() keeps every message in order. Its answers list supplies
 * the Yes/No replies to questions.
 */
#include "Users.h"
#include "CatalogueFixture.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using namespace quarno::test;

class UsersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void passwordHashes_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("tried");
        QTest::addColumn<bool>("matches");
        // Rows cover a one-letter case difference, an empty password on either side and non-ASCII
        // text.
        QTest::newRow("same") << "s3cret"
                              << "s3cret" << true;
        QTest::newRow("other") << "s3cret"
                               << "s3creT" << false;
        QTest::newRow("empty") << ""
                               << "" << true;
        QTest::newRow("empty vs text") << ""
                                       << "x" << false;
        QTest::newRow("chinese") << "密码123"
                                 << "密码123" << true;
    }
    void passwordHashes() {
        QFETCH(QString, password);
        QFETCH(QString, tried);
        QFETCH(bool, matches);
        const QString stored = hashPassword(password, 10);
        QVERIFY(isPasswordHash(stored));
        // The stored form must not contain the clear password. An empty password is exempt, since
        // every string contains the empty string.
        QVERIFY(password.isEmpty() || !stored.contains(password));
        QCOMPARE(verifyPassword(tried, stored), matches);
        QVERIFY(hashPassword(password, 10) != stored); // salted
    }

    void legacyClearTextIsComparedExactly() {
        // A stored value that is not a hash is compared with the tried password as plain text,
        // letter case included.
        QVERIFY(verifyPassword(QStringLiteral("abc"), QStringLiteral("abc")));
        QVERIFY(!verifyPassword(QStringLiteral("ABC"), QStringLiteral("abc")));
        // A value that looks like a hash but is malformed must not verify.
        QVERIFY(!verifyPassword(QStringLiteral("x"), QStringLiteral("pbkdf2-sha256$broken")));
    }

    void firstLoginCreatesTheDefaultUser() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        Users users(*f.dm);
        // A name of spaces only is trimmed to empty and refused with a message, and no user row is
        // created.
        QVERIFY(!users.login(QStringLiteral("   "), QStringLiteral("x")));
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("用户名不能为空。")});
        QVERIFY(users.list().isEmpty());

        // With no users yet, login creates one under the trimmed name, whatever the password (here
        // empty). That user is marked default, has a hashed password and a creation time, and
        // becomes dm->userName.
        QVERIFY(users.login(QStringLiteral(" 张工 "), QString()));
        const QList<UserRow> list = users.list();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].name, QStringLiteral("张工"));
        QVERIFY(list[0].isDefault);
        QVERIFY(isPasswordHash(list[0].password));
        QVERIFY(!list[0].created.isEmpty());
        QCOMPARE(f.dm->userName, QStringLiteral("张工"));
    }

    void loginChecksNameAndPassword() {
        DataModuleFixture f;
        Users users(*f.dm);
        // The last argument marks the user as default. Adding both gives known rows, and clearing
        // the prompt log keeps only the login messages below.
        QVERIFY(users.addUser(QStringLiteral("Wang"), QStringLiteral("pw1"), QStringLiteral("pw1"), true));
        QVERIFY(users.addUser(QStringLiteral("李四"), QStringLiteral("pw2"), QStringLiteral("pw2"), false));
        f.prompt.clear();

        // An unknown name and a wrong password each give their own message, in the order compared
        // next.
        QVERIFY(!users.login(QStringLiteral("wang"), QStringLiteral("pw1"))); // letter case counts
        QVERIFY(!users.login(QStringLiteral("Wang"), QStringLiteral("pw2")));
        QCOMPARE(f.prompt.texts(),
                 (QStringList{QStringLiteral("系统中无［wang］用户名。"), QStringLiteral("密码不对。")}));

        // A successful login moves the default mark to that user. defaultIndex returns its
        // position in list().
        QVERIFY(users.login(QStringLiteral("李四"), QStringLiteral("pw2")));
        const QList<UserRow> list = users.list();
        QVERIFY(!list[0].isDefault);
        QVERIFY(list[1].isDefault); // the default mark moved
        QCOMPARE(Users::defaultIndex(list), 1);
    }

    void clearTextPasswordIsHashedAtLogin() {
        DataModuleFixture f;
        // A legacy row whose MM holds clear text. The first login verifies it as text and stores a
        // hash. The second login shows the new hash still accepts the same password.
        QVERIFY(f.ac().exec(QStringLiteral("insert into glYHGL(YHM,MM,MRYH) values('old','123',1)")));
        Users users(*f.dm);
        QVERIFY(users.login(QStringLiteral("old"), QStringLiteral("123")));
        QVERIFY(isPasswordHash(users.list()[0].password));
        QVERIFY(users.login(QStringLiteral("old"), QStringLiteral("123")));
    }

    void userDialogRules() {
        DataModuleFixture f;
        Users users(*f.dm);
        // The password and its confirmation differ, so the user is refused and nothing is added.
        QVERIFY(!users.addUser(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("2"), false));
        QVERIFY(users.list().isEmpty());
        int first = 0;
        // The optional pointer receives the identifier that modifyUser and deleteUser take below.
        // Adding b as default clears a's default mark.
        QVERIFY(users.addUser(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("1"), true, &first));
        int second = 0;
        QVERIFY(users.addUser(QStringLiteral("b"), QStringLiteral("2"), QStringLiteral("2"), true, &second));
        QVERIFY(!users.list()[0].isDefault); // only one default user
        QVERIFY(users.list()[1].isDefault);

        // The arguments after the identifier are the new name, the old password, the new password
        // twice, and the default mark. A wrong old password is refused, and so are new passwords
        // that differ. On success the name, password and default mark all change.
        QVERIFY(!users.modifyUser(first, QStringLiteral("a"), QStringLiteral("wrong"), QStringLiteral("9"),
                                  QStringLiteral("9"), false));
        QVERIFY(!users.modifyUser(first, QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("9"),
                                  QStringLiteral("8"), false));
        QVERIFY(users.modifyUser(first, QStringLiteral("aa"), QStringLiteral("1"), QStringLiteral("9"),
                                 QStringLiteral("9"), true));
        QVERIFY(verifyPassword(QStringLiteral("9"), users.list()[0].password));
        QCOMPARE(users.list()[0].name, QStringLiteral("aa"));
        QVERIFY(!users.list()[1].isDefault);

        // Deleting the default user is refused with a message and no question. For any other user
        // a question is asked and recorded in texts(): the answer No keeps the user, and Yes
        // deletes it.
        QVERIFY(!users.deleteUser(first));
        f.prompt.answers = {Answer::No};
        QVERIFY(!users.deleteUser(second));
        f.prompt.answers = {Answer::Yes};
        QVERIFY(users.deleteUser(second));
        QCOMPARE(users.list().size(), 1);
        QCOMPARE(
            f.prompt.texts(),
            (QStringList{QStringLiteral("两次密码不一致。"), QStringLiteral("原始密码不对。"),
                         QStringLiteral("两次密码不一致。"), QStringLiteral("不能删除默认用户。"),
                         QStringLiteral("确实要删除用户“b”吗？"), QStringLiteral("确实要删除用户“b”吗？")}));
    }

    void managementVersionAtLogin() {
        DataModuleFixture f;
        Users users(*f.dm);
        // With glVer empty, checkManagementVersion stores the program's file version in BBH.
        QVERIFY(f.ac().exec(QStringLiteral("delete from glVer")));
        users.checkManagementVersion();
        QCOMPARE(f.ac().scalar(QStringLiteral("select BBH from glVer")).toString(), TDM::GetFileVerSion());

        // Another version without a management task for this one: unchanged.
        QVERIFY(f.ac().exec(QStringLiteral("update glVer set BBH='0.0.0.1'")));
        users.checkManagementVersion();
        QCOMPARE(f.ac().scalar(QStringLiteral("select BBH from glVer")).toString(),
                 QStringLiteral("0.0.0.1"));
    }
};

QUARNO_TEST(UsersTest)
#include "UsersTest.moc"
