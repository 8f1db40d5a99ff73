/*
 * Runs a Savepoint with and without an enclosing Transaction on a database created in a temporary
 * directory. It counts the rows afterwards to see which inserts survived the end of the block.
 */
#include "Database.h"
#include "TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace quarno;

class SavepointTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows inside a savepoint stay only when it is released; inside an
    // outer transaction the rollback undoes the savepoint's rows alone.
    void keepsOnlyWhatIsReleased_data() {
        QTest::addColumn<bool>("outerTransaction");
        QTest::addColumn<bool>("release");
        QTest::addColumn<int>("rows");
        QTest::newRow("released") << false << true << 2;
        QTest::newRow("left without release") << false << false << 1;
        QTest::newRow("released inside a transaction") << true << true << 3;
        QTest::newRow("rolled back inside a transaction") << true << false << 2;
    }
    void keepsOnlyWhatIsReleased() {
        QFETCH(bool, outerTransaction);
        QFETCH(bool, release);
        QFETCH(int, rows);
        QTemporaryDir dir;
        auto db =
            Database::open(dir.filePath(QStringLiteral("t.db")), nullptr, Database::Mode::ReadWriteCreate);
        QVERIFY(db);
        QVERIFY(db->exec(QStringLiteral("CREATE TABLE t(x)")));
        QVERIFY(db->exec(QStringLiteral("INSERT INTO t VALUES(1)")));
        {
            // The transaction is held by pointer so that only the data rows that ask for it get
            // one, while it still shares the savepoint's scope.
            std::unique_ptr<Transaction> tx;
            if (outerTransaction) {
                tx = std::make_unique<Transaction>(*db);
                QVERIFY(db->exec(QStringLiteral("INSERT INTO t VALUES(2)")));
            }
            // Declared after tx, so it is destroyed first and an unreleased savepoint is undone
            // before the outer transaction ends; the expected counts also require the outer insert
            // of 2 to outlive that transaction.
            Savepoint sp(*db);
            QVERIFY(sp.isActive());
            QVERIFY(db->exec(QStringLiteral("INSERT INTO t VALUES(3)")));
            if (release)
                QVERIFY(sp.release());
        }
        // Both guards are gone by now and neither may leave a transaction open; for the
        // rolled-back row, rows 1 and 2 remain, giving the expected 2.
        QVERIFY(!db->inTransaction());
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), rows);
    }
};

QUARNO_TEST(SavepointTest)
#include "SavepointTest.moc"
