#include "Database.h"
#include "TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace quarno;

namespace {
int rows(Database& db) {
    return db.scalar("SELECT count(*) FROM t").toInt();
}

std::unique_ptr<Database> makeDb(const QTemporaryDir& dir) {
    auto db = Database::open(dir.filePath("s.db"), nullptr, Database::Mode::ReadWriteCreate);
    if (db)
        db->execScript("CREATE TABLE t(x); INSERT INTO t VALUES(0);");
    return db;
}
} // namespace

class AllOrNothingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Kept only when committed: leaving the scope early undoes the work, alone, inside a batch
    // whose own work stays, or inside another scope that commits.
    void keptOnlyWhenCommitted_data() {
        QTest::addColumn<int>("outer"); // 0 none, 1 a write batch, 2 another all-or-nothing scope
        QTest::addColumn<bool>("commit");
        QTest::addColumn<int>("expected");
        QTest::newRow("committed") << 0 << true << 3;
        QTest::newRow("scope left") << 0 << false << 1;
        QTest::newRow("committed inside a batch") << 1 << true << 4;
        QTest::newRow("scope left inside a batch") << 1 << false << 2;
        QTest::newRow("committed inside a scope") << 2 << true << 4;
        QTest::newRow("scope left inside a scope") << 2 << false << 2;
    }
    void keptOnlyWhenCommitted() {
        QFETCH(int, outer);
        QFETCH(bool, commit);
        QFETCH(int, expected);
        QTemporaryDir dir;
        auto db = makeDb(dir);
        QVERIFY(db);
        {
            std::optional<WriteBatch> batch;
            std::optional<AllOrNothing> scope;
            if (outer == 1)
                batch.emplace(*db);
            if (outer == 2)
                scope.emplace(*db, QStringLiteral("outer"));
            if (outer != 0)
                QVERIFY(db->exec("INSERT INTO t VALUES(1)"));
            {
                AllOrNothing tx(*db);
                QVERIFY(tx.isOpen());
                QVERIFY(db->exec("INSERT INTO t VALUES(2)"));
                QVERIFY(db->exec("INSERT INTO t VALUES(3)"));
                if (commit) {
                    QVERIFY(tx.commit());
                    QVERIFY(!tx.isOpen());
                }
            }
            QCOMPARE(db->inTransaction(), outer != 0);
            if (scope)
                QVERIFY(scope->commit());
        }
        QVERIFY(!db->inTransaction());
        QCOMPARE(rows(*db), expected);
    }

    // A statement that failed inside the scope, even one whose result nobody looked at, makes
    // commit() refuse and undo everything; the failure's text stays available after the
    // rollback. A failure before the scope opened does not count against it.
    void aFailedStatementRefusesTheCommit() {
        QTemporaryDir dir;
        auto db = makeDb(dir);
        QVERIFY(db);
        QVERIFY(!db->exec("INSERT INTO missing VALUES(1)")); // before: not this scope's
        QVERIFY(db->execScript("CREATE TEMP TRIGGER refuse BEFORE INSERT ON t WHEN NEW.x=3 "
                               "BEGIN SELECT RAISE(ABORT,'test refusal'); END"));
        {
            AllOrNothing tx(*db);
            QVERIFY(db->exec("INSERT INTO t VALUES(2)"));
            db->exec("INSERT INTO t VALUES(3)");
            QVERIFY(db->exec("INSERT INTO t VALUES(4)"));
            QVERIFY(!tx.commit());
            QVERIFY(tx.error().contains(QStringLiteral("test refusal")));
            QVERIFY(!tx.isOpen());
        }
        QVERIFY(!db->inTransaction());
        QCOMPARE(rows(*db), 1);
        QVERIFY(db->lastFailure().contains(QStringLiteral("test refusal")));
        {
            AllOrNothing tx(*db);
            QVERIFY(db->exec("INSERT INTO t VALUES(2)"));
            QVERIFY(tx.commit());
        }
        QCOMPARE(rows(*db), 2);
    }

    // A failure inside a nested scope undoes it and, being a failure of the enclosing command
    // too, the enclosing scope as well; a batch keeps what ran.
    void aNestedFailureReachesTheEnclosingCommand_data() {
        QTest::addColumn<bool>("outerIsBatch");
        QTest::addColumn<int>("expected");
        QTest::newRow("inside a batch") << true << 2;
        QTest::newRow("inside a scope") << false << 1;
    }
    void aNestedFailureReachesTheEnclosingCommand() {
        QFETCH(bool, outerIsBatch);
        QFETCH(int, expected);
        QTemporaryDir dir;
        auto db = makeDb(dir);
        QVERIFY(db);
        {
            std::optional<WriteBatch> batch;
            std::optional<AllOrNothing> scope;
            if (outerIsBatch)
                batch.emplace(*db);
            else
                scope.emplace(*db, QStringLiteral("outer"));
            QVERIFY(db->exec("INSERT INTO t VALUES(1)"));
            {
                AllOrNothing inner(*db);
                QVERIFY(db->exec("INSERT INTO t VALUES(2)"));
                QVERIFY(!db->exec("INSERT INTO missing VALUES(3)"));
                QVERIFY(!inner.commit());
            }
            QVERIFY(db->inTransaction());
            if (scope)
                QVERIFY(!scope->commit());
        }
        QVERIFY(!db->inTransaction());
        QCOMPARE(rows(*db), expected);
    }

    void rollbackIsFinal() {
        QTemporaryDir dir;
        auto db = makeDb(dir);
        QVERIFY(db);
        AllOrNothing tx(*db);
        QVERIFY(db->exec("INSERT INTO t VALUES(1)"));
        tx.rollback();
        QVERIFY(!tx.isOpen());
        QVERIFY(!tx.commit());
        QVERIFY(!db->inTransaction());
        QCOMPARE(rows(*db), 1);
    }

    // A batch only batches: it commits at its end whatever failed, and nests as nothing.
    void aBatchCommitsWhenItEnds() {
        QTemporaryDir dir;
        auto db = makeDb(dir);
        QVERIFY(db);
        {
            WriteBatch batch(*db);
            QVERIFY(db->inTransaction());
            QVERIFY(db->exec("INSERT INTO t VALUES(1)"));
            QVERIFY(!db->exec("INSERT INTO missing VALUES(2)"));
            {
                WriteBatch inner(*db);
                QVERIFY(db->exec("INSERT INTO t VALUES(3)"));
            }
            QVERIFY(db->inTransaction());
        }
        QVERIFY(!db->inTransaction());
        QCOMPARE(rows(*db), 3);
    }
};

QUARNO_TEST(AllOrNothingTest)
#include "AllOrNothingTest.moc"
