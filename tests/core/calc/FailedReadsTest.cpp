#include "FeeTestSupport.h"
#include "Table3Calc.h"
#include "Table4Calc.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using namespace quarno::test;

// A read of an aggregate that fails (the table is gone, the file is garbled) is reported and
// counted on the connection, never a row 0 that is not there: these computations used to end in
// SIGSEGV on such a project.
class FailedReadsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failedReadsAreReportedNotCrashed_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("computation");
        QTest::newRow("Table 3 totals without B3J") << QStringLiteral("B3J") << 0;
        QTest::newRow("installed domestic equipment without B4_DY") << QStringLiteral("B4_DY") << 1;
        QTest::newRow("domestic equipment, cables apart, without B4_DY") << QStringLiteral("B4_DY") << 2;
        QTest::newRow("imported equipment without B4_DY") << QStringLiteral("B4_DY") << 3;
        QTest::newRow("domestic materials without B4_DY") << QStringLiteral("B4_DY") << 4;
    }
    void failedReadsAreReportedNotCrashed() {
        QFETCH(QString, table);
        QFETCH(int, computation);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        WorkContext ctx = f.context(f.gcid);
        if (computation == 2)
            ctx.settings.b4GLDSB = true;
        QVERIFY(f.project->execScript(QStringLiteral("DROP TABLE ") + table));
        f.project->clearStatementCache();
        f.project->resetFailures();
        f.prompt.clear();
        switch (computation) {
        case 0:
            ComputeTable3Totals(ctx);
            break;
        case 1:
        case 2:
            ComputeInstalledEquipment(ctx, true);
            break;
        case 3:
            ComputeInstalledEquipment(ctx, false);
            break;
        case 4:
            ComputeMaterials(ctx, true);
            break;
        }
        QVERIFY(f.project->failureCount() > 0);
        QVERIFY(!f.prompt.messages.isEmpty());
        QVERIFY2(f.prompt.texts().join(QLatin1Char('\n')).contains(QStringLiteral("no such table: ") + table),
                 qPrintable(f.prompt.texts().join(QLatin1Char('\n'))));
    }

    // A read that must give a row and gives none is a failure of its own, counted and shown.
    void anEmptyAggregateIsAFailure() {
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        f.project->resetFailures();
        f.prompt.clear();
        const QueryResult none = f.project->query(QStringLiteral("SELECT 1 WHERE 0"));
        QVERIFY(!f.dm->ReadOk(*f.project, none));
        QCOMPARE(f.project->failureCount(), 1);
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("读取数据失败：查询没有结果。")});
        QVERIFY(f.dm->ReadOk(*f.project, none, false));
        bool ok = true;
        const QVariant v = f.dm->ReadValue(*f.project, QStringLiteral("SELECT nope FROM JBXX"), {}, 5, &ok);
        QVERIFY(!ok);
        QVERIFY(!v.isValid());
        QCOMPARE(f.project->failureCount(), 2);
        QCOMPARE(f.dm->ReadValue(*f.project, QStringLiteral("SELECT 1 WHERE 0"), {}, 5, &ok).toInt(), 5);
        QVERIFY(ok);
    }
};

QUARNO_TEST(FailedReadsTest)
#include "FailedReadsTest.moc"
