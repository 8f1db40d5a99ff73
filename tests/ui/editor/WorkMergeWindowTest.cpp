// Merging a work of another project file through the Table 3A page's command, as a user does it:
// the file chosen in the open dialog, the copied items behind the typed ones, Table 1 following.
// With QUARNO_SHOTS naming a folder (under Xvfb, QT_QPA_PLATFORM=xcb) pictures are saved too.

#include "ChainEditor.h"
#include "Table3AModel.h"
#include "TestRegistry.h"

#include <QAction>
#include <QDir>
#include <QFile>

using namespace quarno;
using namespace quarno::test;
using namespace quarno::ui;

class WorkMergeWindowTest : public QObject {
    Q_OBJECT

    static void shot(QWidget* w, const QString& name) {
        const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
        if (folder.isEmpty())
            return;
        QTest::qWait(200);
        w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // A project file with one work of two line items, made by the command-line builder.
    static QString sourceProject(TestEnv& env) {
        const QString json = env.root() + QStringLiteral("/source.json");
        QFile f(json);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(R"({
  "project": {"name": "来源项目", "number": "S-1", "stage": "预算"},
  "works": [{
    "name": "来源光缆工程", "number": "S-1-01", "category": "线路管道工程", "quotaPrefix": "1YD1",
    "items": [{"number": "1", "quantity": 300}, {"number": "27", "quantity": 2}]
  }]
})");
        f.close();
        const QString out = env.root() + QStringLiteral("/source.gdxm");
        const CliRun built = runCli({QStringLiteral("build"), json, QStringLiteral("-o"), out});
        return built.code == 0 ? out : QString();
    }

private Q_SLOTS:
    void mergedItemsFollowTheTypedOnesAndReachTable1() {
        ChainEditor e;
        QVERIFY(e.start());
        e.typeItems({{"1YD1-001", "2"}});
        const QString source = sourceProject(e.env);
        QVERIFY(!source.isEmpty());
        e.window->showPage(TfrmDGXM::PageTable1);
        const double before = e.table1Total(e.gcid());
        QVERIFY(before > 0);

        e.window->showPage(TfrmDGXM::PageTable3);
        e.prompt.files.push_back(source);
        QAction* merge = e.window->table3A()->action(QStringLiteral("acMerge"));
        QVERIFY(merge);
        merge->trigger();
        QCOMPARE(e.prompt.texts(), QStringList());

        const QueryResult rows = e.db().query(
            "SELECT BH, PX FROM B3J WHERE GCID=?1 AND PX BETWEEN -555 AND 666660 ORDER BY PX", {e.gcid()});
        QVERIFY(rows.ok);
        QStringList numbers;
        for (size_t r = 0; r < rows.rows.size(); ++r)
            numbers << rows.value(r, QStringLiteral("BH")).toString();
        QCOMPARE(numbers, (QStringList{"1YD1-001", "1YD1-001", "1YD1-027"}));
        QCOMPARE(e.db().scalar("SELECT count(*) FROM B3Y_B b JOIN B3J j ON b.DEID=j.ID WHERE j.GCID=?1 "
                               "AND j.BH='1YD1-027'",
                               {e.gcid()})
                         .toInt() > 0,
                 true);
        shot(e.window.get(), QStringLiteral("merge-table3"));

        e.window->showPage(TfrmDGXM::PageTable1);
        QVERIFY(e.table1Total(e.gcid()) > before);
        shot(e.window.get(), QStringLiteral("merge-table1"));
    }
};

QUARNO_TEST(WorkMergeWindowTest)
#include "WorkMergeWindowTest.moc"
