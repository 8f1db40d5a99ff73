#include "Database.h"
#include "TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace quarno;

namespace {
int rows(Database& db) {
    return db.scalar("SELECT count(*) FROM t").toInt();
}
} // namespace

class SavepointTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Kept only when released: leaving the scope early, or a failed release, undoes the work,
    // alone or inside a transaction whose own work stays.
    void allOrNothing_data() {
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<bool>("release");
        QTest::addColumn<int>("expected");
        QTest::newRow("released") << false << true << 3;
        QTest::newRow("scope left") << false << false << 1;
        QTest::newRow("released inside a transaction") << true << true << 4;
        QTest::newRow("scope left inside a transaction") << true << false << 2;
    }
    void allOrNothing() {
        QFETCH(bool, inTransaction);
        QFETCH(bool, release);
        QFETCH(int, expected);
        QTemporaryDir dir;
        auto db = Database::open(dir.filePath("s.db"), nullptr, Database::Mode::ReadWriteCreate);
        QVERIFY(db);
        QVERIFY(db->execScript("CREATE TABLE t(x); INSERT INTO t VALUES(0);"));
        {
            std::optional<Transaction> tx;
            if (inTransaction) {
                tx.emplace(*db);
                QVERIFY(db->exec("INSERT INTO t VALUES(1)"));
            }
            {
                Savepoint sp(*db);
                QVERIFY(sp.isOpen());
                QVERIFY(db->exec("INSERT INTO t VALUES(2)"));
                QVERIFY(db->exec("INSERT INTO t VALUES(3)"));
                if (release)
                    QVERIFY(sp.release());
            }
            QCOMPARE(db->inTransaction(), inTransaction);
        }
        QVERIFY(!db->inTransaction());
        QCOMPARE(rows(*db), expected);
    }

    void rollbackIsFinal() {
        QTemporaryDir dir;
        auto db = Database::open(dir.filePath("s.db"), nullptr, Database::Mode::ReadWriteCreate);
        QVERIFY(db->execScript("CREATE TABLE t(x);"));
        Savepoint sp(*db);
        QVERIFY(db->exec("INSERT INTO t VALUES(1)"));
        sp.rollback();
        QVERIFY(!sp.isOpen());
        QVERIFY(!sp.release());
        QVERIFY(!db->inTransaction());
        QCOMPARE(rows(*db), 0);
    }
};

QUARNO_TEST(SavepointTest)
#include "SavepointTest.moc"
