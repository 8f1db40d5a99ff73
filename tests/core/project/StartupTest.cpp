#include "Startup.h"
#include "Database.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace quarno;

namespace {

void touch(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstRunMakesFoldersAndDatabases() {
        test::TestEnv env(true);
        ScriptedPrompt prompt;
        TDM dm(env.paths(), Secrets::defaults(), &prompt);
        Startup startup(dm);
        QVERIFY(!QFileInfo::exists(env.paths().program(QStringLiteral("Data/GL.xgl"))));
        QVERIFY(startup.prepare());
        QVERIFY(prompt.messages.isEmpty());
        for (const char* folder : {"Data", "项目文件", "回收站", "temp"})
            QVERIFY2(QFileInfo(env.paths().program(QString::fromUtf8(folder))).isDir(), folder);
        QVERIFY(QFileInfo::exists(env.paths().program(QStringLiteral("Data/GL.xgl"))));
        QVERIFY(dm.acSys());
        QVERIFY(dm.acSys()->hasTable(QStringLiteral("glXMGL")));
        QVERIFY(dm.softInfo());
        QVERIFY(dm.softInfo()->hasTable(QStringLiteral("Ver")));
        QVERIFY(QFileInfo::exists(startup.managementWorkingCopy()));
        QVERIFY(QFileInfo::exists(startup.infoWorkingCopy()));
    }

    void managementDataSurvivesShutDownAndRestart() {
        test::TestEnv env(true);
        ScriptedPrompt prompt;
        {
            TDM dm(env.paths(), Secrets::defaults(), &prompt);
            Startup startup(dm);
            QVERIFY(startup.prepare());
            QVERIFY(dm.ExecSQL(*dm.acSys(),
                               QStringLiteral("insert into glGZML(ML,BZ,MR,YX,PX) values(?1,?2,0,1,2)"),
                               {QStringLiteral("/srv/工程 100%"), QStringLiteral("备用")}));
            QVERIFY(startup.shutdown());
            QVERIFY(!QFileInfo::exists(startup.managementWorkingCopy()));
            QVERIFY(!QFileInfo::exists(startup.infoWorkingCopy()));
        }
        TDM dm(env.paths(), Secrets::defaults(), &prompt);
        Startup startup(dm);
        QVERIFY(startup.prepare());
        QCOMPARE(dm.acSys()
                     ->scalar(QStringLiteral("select BZ from glGZML where ML=?1"),
                              {QStringLiteral("/srv/工程 100%")})
                     .toString(),
                 QStringLiteral("备用"));
        QVERIFY(prompt.messages.isEmpty());
    }

    void cleanUpKeepsUnsavedCopiesAndDropsTheRest() {
        test::TestEnv env(true);
        ScriptedPrompt prompt;
        {
            TDM dm(env.paths(), Secrets::defaults(), &prompt);
            Startup startup(dm);
            QVERIFY(startup.prepare());
            // A project left unsaved, a row whose copy is gone, a copy no row names.
            const QString unsaved = env.paths().work(QStringLiteral("temp_01020304005.lsdt"));
            touch(unsaved);
            touch(env.paths().work(QStringLiteral("temp_09090909009.lsdt")));
            touch(env.paths().work(QStringLiteral("temp_09090909009.lsdt-journal")));
            touch(env.paths().work(QStringLiteral("old.ldb")));
            QVERIFY(dm.ExecSQL(*dm.acSys(),
                               QStringLiteral("insert into glOpenList(XMID,XMLJ,JYLJ) values(5,?1,?2)"),
                               {QStringLiteral(".\\项目文件/a.gdxm"), unsaved}));
            QVERIFY(dm.ExecSQL(
                *dm.acSys(), QStringLiteral("insert into glOpenList(XMID,XMLJ,JYLJ) values(6,?1,?2)"),
                {QStringLiteral(".\\项目文件/b.gdxm"), env.paths().work(QStringLiteral("gone.lsdt"))}));
            QVERIFY(startup.shutdown());
            // The process "dies" with the information copy still there.
            touch(startup.infoWorkingCopy());
        }
        TDM dm(env.paths(), Secrets::defaults(), &prompt);
        Startup startup(dm);
        QVERIFY(startup.prepare());
        QVERIFY(QFileInfo::exists(env.paths().work(QStringLiteral("temp_01020304005.lsdt"))));
        QVERIFY(!QFileInfo::exists(env.paths().work(QStringLiteral("temp_09090909009.lsdt"))));
        QVERIFY(!QFileInfo::exists(env.paths().work(QStringLiteral("temp_09090909009.lsdt-journal"))));
        QVERIFY(!QFileInfo::exists(env.paths().work(QStringLiteral("old.ldb"))));
        QVERIFY(QFileInfo::exists(startup.managementWorkingCopy()));
        QVERIFY(QFileInfo::exists(startup.infoWorkingCopy()));
        const QueryResult rows =
            dm.acSys()->query(QStringLiteral("select XMID from glOpenList order by XMID"));
        QCOMPARE(rows.rows.size(), size_t(1));
        QCOMPARE(rows.rows[0][0].toInt(), 5);
    }

    void aFolderThatCannotBeMadeEndsStartUp_data() {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("message");
        QTest::newRow("Data") << "Data" << QStringLiteral("\"Data\"文件夹无法创建,系统将关闭！");
        QTest::newRow("项目文件") << QStringLiteral("项目文件")
                                  << QStringLiteral("\"项目文件\"文件夹无法创建！");
        QTest::newRow("temp") << "temp" << QStringLiteral("\"temp\"文件夹无法创建！");
    }
    void aFolderThatCannotBeMadeEndsStartUp() {
        QFETCH(QString, blocker);
        QFETCH(QString, message);
        test::TestEnv env(true);
        touch(env.paths().program(blocker)); // a file where the folder should be
        ScriptedPrompt prompt;
        TDM dm(env.paths(), Secrets::defaults(), &prompt);
        QVERIFY(!Startup(dm).prepare());
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].kind, QStringLiteral("warning"));
        QCOMPARE(prompt.messages[0].caption, QStringLiteral("警告"));
        QCOMPARE(prompt.messages[0].text, message);
    }

    void anUnreadableManagementFileReportsTheConnection() {
        test::TestEnv env(true);
        QDir().mkpath(env.paths().program(QStringLiteral("Data")));
        touch(env.paths().program(QStringLiteral("Data/GL.xgl")));
        ScriptedPrompt prompt;
        TDM dm(env.paths(), Secrets::defaults(), &prompt);
        QVERIFY(!Startup(dm).prepare());
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("连接数据库失败，请检查。")});
        QVERIFY(!dm.acSys());
    }
};

QUARNO_TEST(StartupTest)
#include "StartupTest.moc"
