/*
 * Exercises Startup's prepare and shutdown against a fresh test environment, with a TDM over the
 * environment's paths and a ScriptedPrompt that collects each message shown and hands back queued
 * answers. Most tests run two lifetimes in a row: an inner scope prepares, changes files or rows
 * and shuts down or stops short of it, then a new TDM and Startup prepare again over the same
 * files. Only what the files on disk hold carries over between the two. The data-driven tests pick
 * the ending or the user's answer through QTest rows.
 */
#include "Startup.h"
#include "Archive.h"
#include "Database.h"
#include "ScopedFile.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace quarno;

namespace {

// Opening WriteOnly truncates an existing file, so this both creates a one-byte file and wipes a
// real one down to a single byte; the tests below use it for both. The open result is not checked.
void touch(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

// A project working copy as a window leaves it: the project template with
// a project row named `name`.
QString makeProjectCopy(TDM& dm, const QString& name) {
    // DecDataFile makes a working copy of the project template and returns its path; the JBXX row
    // with XM=1 is what the recovery test later reads back with "where XM".
    const QString copy = dm.DecDataFile(dm.paths().program(QStringLiteral("BZ/XM.bxm")));
    auto db = Database::open(copy);
    // An empty string means the copy could not be opened or the row not inserted, and the caller
    // checks for it.
    if (!db || !db->exec(QStringLiteral("insert into JBXX(XMMC,XM,PX) values(?1,1,0)"), {name}))
        return {};
    return copy;
}

// Reads through the management connection the restart opened, so it shows what prepare chose as
// the newest state.
QString storedGzmlRemark(TDM& dm, const QString& folder) {
    return dm.acSys()->scalar(QStringLiteral("select BZ from glGZML where ML=?1"), {folder}).toString();
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // On a first run prepare must build everything from nothing and ask or warn about nothing.
    void firstRunMakesFoldersAndDatabases() {
        test::TestEnv env(true);
        ScriptedPrompt prompt;
        TDM dm(env.paths(), Secrets::defaults(), &prompt);
        Startup startup(dm);
        QVERIFY(!QFileInfo::exists(env.paths().program(QStringLiteral("Data/GL.xgl"))));
        QVERIFY(startup.prepare());
        QVERIFY(prompt.messages.isEmpty());
        // QVERIFY2 prints the folder name when one is missing.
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

    // The folder value holds a space, a percent sign and non-ASCII text, so it must pass through
    // shutdown's write-back and the next prepare unchanged.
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
            // A clean shutdown removes both working copies; the restart must rebuild them from the
            // stored files.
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

    // Cleanup at start keeps a copy named by a glOpenList row, drops rows whose copy is gone, and
    // deletes copies, journals and .ldb files no row names.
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
            // A one-byte orphan and its "-journal" file, which no row names.
            touch(env.paths().work(QStringLiteral("temp_09090909009.lsdt")));
            touch(env.paths().work(QStringLiteral("temp_09090909009.lsdt-journal")));
            touch(env.paths().work(QStringLiteral("old.ldb")));
            QVERIFY(dm.ExecSQL(*dm.acSys(),
                               QStringLiteral("insert into glOpenList(XMID,XMLJ,JYLJ) values(5,?1,?2)"),
                               {QStringLiteral(".\\项目文件/a.gdxm"), unsaved}));
            // Row 6 names a copy that never exists, so the restart is expected to drop it and keep
            // only row 5.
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

    // The program ends without its shut-down (a crash, a kill) or its
    // write-back fails; the next start goes on with the newest rows.
    void theNewestManagementStateSurvives_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("kept");
        QTest::newRow("killed after a change") << "killed" << true;
        QTest::newRow("write-back failed at shut-down") << "write-back failed" << true;
        QTest::newRow("stored file written after the copy") << "stored newer" << false;
        QTest::newRow("copy damaged") << "copy damaged" << false;
    }
    void theNewestManagementStateSurvives() {
        QFETCH(QString, ending);
        QFETCH(bool, kept);
        test::TestEnv env(true);
        ScriptedPrompt prompt;
        const QString folder = QStringLiteral("/srv/最新");
        QString copy;
        {
            TDM dm(env.paths(), env.secrets(), &prompt);
            Startup startup(dm);
            QVERIFY(startup.prepare());
            // Saved before the scope ends so the copy can still be checked once the first TDM is
            // gone.
            copy = startup.managementWorkingCopy();
            QVERIFY(dm.ExecSQL(*dm.acSys(),
                               QStringLiteral("insert into glGZML(ML,BZ,MR,YX,PX) values(?1,'新',0,1,2)"),
                               {folder}));
            if (ending == QLatin1String("write-back failed")) {
                // While the hook returns false archive writes fail, so shutdown cannot write back;
                // it is reset at once so the restart's writes succeed.
                archive_testing::writeFailureHook = [](qint64) { return false; };
                const bool ok = startup.shutdown();
                archive_testing::writeFailureHook = nullptr;
                QVERIFY(!ok);
                // The failed write-back is reported as this single message.
                QCOMPARE(prompt.texts(),
                         QStringList{QStringLiteral("项目管理库保存失败，请检查磁盘空间和文件权限。")});
            } else if (ending == QLatin1String("stored newer")) {
                // Written back after the change, then the copy goes back in
                // time: what the stored file holds is the newer state.
                QVERIFY(dm.writeBackManagement());
                // The connection is closed first, then the copy's modification time is set an hour
                // back, so the stored file just written is the newer of the two.
                dm.closeManagement();
                QFile f(copy);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                      QFileDevice::FileModificationTime));
            } else if (ending == QLatin1String("copy damaged")) {
                QVERIFY(dm.writeBackManagement());
                dm.closeManagement();
                QFile f(copy);
                // Truncating and filling 4096 'z' bytes leaves a copy that is no longer a
                // database; the stored file written just before holds the only good state.
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(QByteArray(4096, 'z'));
            }
            // Nothing else of the shut-down runs.
        }
        // In every ending the copy is left behind, as a killed process would leave it.
        QVERIFY(QFileInfo::exists(copy));
        // Drops the write-back failure message so the check below sees only what the restart
        // shows.
        prompt.clear();
        TDM dm(env.paths(), env.secrets(), &prompt);
        Startup startup(dm);
        QVERIFY(startup.prepare());
        QVERIFY(prompt.messages.isEmpty());
        // The row is there in every case: the stored file had it or the copy did.
        QCOMPARE(storedGzmlRemark(dm, folder), QStringLiteral("新"));
        if (kept) {
            // And the stored file has caught up with the copy.
            ScopedFile stored(dm.DecDataFile(startup.managementStoredFile()));
            auto db = Database::open(stored.path());
            QVERIFY(db);
            QCOMPARE(db->scalar(QStringLiteral("select BZ from glGZML where ML=?1"), {folder}).toString(),
                     QStringLiteral("新"));
        }
    }

    // "recover" is the answer queued for the question; "neverSaved" adds a glOpenList row with
    // XMID -3 and path '新建项目' pointing at the copy, as a project never saved to a file leaves it.
    // Every row expects the same question and the row gone.
    void aCopyNoRowClaimsIsOfferedBack_data() {
        QTest::addColumn<bool>("recover");
        QTest::addColumn<bool>("neverSaved");
        QTest::newRow("row lost, recovered") << true << false;
        QTest::newRow("row lost, declined") << false << false;
        QTest::newRow("never saved, recovered") << true << true;
        QTest::newRow("never saved, declined") << false << true;
    }
    void aCopyNoRowClaimsIsOfferedBack() {
        QFETCH(bool, recover);
        QFETCH(bool, neverSaved);
        test::TestEnv env(true);
        ScriptedPrompt prompt;
        QString copy;
        {
            TDM dm(env.paths(), env.secrets(), &prompt);
            Startup startup(dm);
            QVERIFY(startup.prepare());
            // The name holds a "/", which the recovered file name must replace.
            copy = makeProjectCopy(dm, QStringLiteral("丢失/行的项目"));
            QVERIFY(!copy.isEmpty());
            if (neverSaved)
                QVERIFY(dm.ExecSQL(
                    *dm.acSys(),
                    QStringLiteral("insert into glOpenList(XMID,XMLJ,JYLJ) values(-3,'新建项目',?1)"),
                    {copy}));
            // What a snapshot of a save and a half-made copy leave behind.
            QFile::copy(copy, env.paths().work(QStringLiteral("temp_snapshot_AbC123.lsdt")));
            QFile::copy(copy, env.paths().work(QStringLiteral(".Xy12Z9.temp_01010101001.lsdt")));
            QVERIFY(startup.shutdown());
        }
        // Queued before prepare, which asks while starting.
        prompt.answers.push_back(recover ? Answer::Yes : Answer::No);
        TDM dm(env.paths(), env.secrets(), &prompt);
        Startup startup(dm);
        QVERIFY(startup.prepare());
        // Worked name: "丢失/行的项目" becomes "丢失_行的项目.gdxm" under 项目文件.
        const QString recovered = env.paths().program(QStringLiteral("项目文件/丢失_行的项目.gdxm"));
        QStringList expected{
            QStringLiteral("项目［丢失/行的项目］上次编辑后未做保存，\n是否恢复未保存的项目？")};
        if (recover)
            expected << QStringLiteral("项目［丢失/行的项目］已恢复为［%1］。").arg(recovered);
        QCOMPARE(prompt.texts(), expected);
        QCOMPARE(prompt.messages[0].kind, QStringLiteral("question"));
        // The unclaimed copy is removed whichever answer is given.
        QVERIFY(!QFileInfo::exists(copy));
        // QDir::Hidden makes a leftover dot-named copy show up; only the two working copies of
        // this start may remain.
        QCOMPARE(
            QDir(env.paths().workFolder).entryList({QStringLiteral("*.lsdt")}, QDir::Files | QDir::Hidden),
            QStringList({QStringLiteral("temp_GL.lsdt"), QStringLiteral("temp_XX.lsdt")}));
        QCOMPARE(dm.acSys()->scalar(QStringLiteral("select count(*) from glOpenList")).toInt(), 0);
        QCOMPARE(QFileInfo::exists(recovered), recover);
        // Recovered into the catalogue of the project folder.
        QCOMPARE(dm.acSys()
                     ->scalar(QStringLiteral("select count(*) from glXMGL where ZLID=FLID and XMMC=?1"),
                              {QStringLiteral("丢失/行的项目")})
                     .toInt(),
                 recover ? 1 : 0);
        if (recover) {
            // Decoding the recovered file and reading its JBXX name proves the project's content
            // came back, not just an empty file.
            ScopedFile back(dm.DecDataFile(recovered));
            auto db = Database::open(back.path());
            QVERIFY(db);
            QCOMPARE(db->scalar(QStringLiteral("select XMMC from JBXX where XM")).toString(),
                     QStringLiteral("丢失/行的项目"));
        }
    }

    // Only a missing Data folder carries the closing notice in its warning; 回收站 has no row here.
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
        // A file under the folder's name stops the folder from being made.
        touch(env.paths().program(blocker)); // a file where the folder should be
        ScriptedPrompt prompt;
        TDM dm(env.paths(), Secrets::defaults(), &prompt);
        // prepare stops at the first folder it cannot make and shows exactly one warning.
        QVERIFY(!Startup(dm).prepare());
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].kind, QStringLiteral("warning"));
        QCOMPARE(prompt.messages[0].caption, QStringLiteral("警告"));
        QCOMPARE(prompt.messages[0].text, message);
    }

    // A one-byte GL.xgl exists, so prepare tries to open it instead of creating a new one and
    // fails on the connection.
    void anUnreadableManagementFileReportsTheConnection() {
        test::TestEnv env(true);
        // The Data folder must exist before touch can create the file inside it.
        QDir().mkpath(env.paths().program(QStringLiteral("Data")));
        touch(env.paths().program(QStringLiteral("Data/GL.xgl")));
        ScriptedPrompt prompt;
        TDM dm(env.paths(), Secrets::defaults(), &prompt);
        QVERIFY(!Startup(dm).prepare());
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("连接数据库失败，请检查。")});
        // After the failed open no management connection is kept.
        QVERIFY(!dm.acSys());
    }
};

QUARNO_TEST(StartupTest)
#include "StartupTest.moc"
