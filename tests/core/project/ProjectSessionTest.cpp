/*
 * Exercises ProjectSession against a fully started program. Each test builds a Program fixture and
 * drives a session through new, open, save, save-as and close, with a ScriptedPrompt supplying
 * file-dialog picks and answers queued in advance. Results are checked in three places: the
 * session's own fields, the management database's glXMGL catalogue and glOpenList rows, and the
 * files on disk. RecordingHost captures what the session tells its host. The kill test reruns this
 * test binary as a child process chosen through environment variables, kills it mid-loop, and
 * checks that the next open offers back every edit the child reported.
 */
#include "ProjectSession.h"
#include "Archive.h"
#include "CatalogueBrowser.h"
#include "Database.h"
#include "IniFile.h"
#include "ProjectRows.h"
#include "ScopedFile.h"
#include "ScriptedPrompt.h"
#include "Startup.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace quarno;

namespace {

// A started program: folders, management database, clean-up done.
struct Program {
    // Declared before dm and startup, so it already exists when the constructor's start() builds
    // them from its paths and secrets.
    test::TestEnv env{true};
    // The prompt and wait are handed to TDM by pointer, so they are declared before dm and outlive
    // it.
    ScriptedPrompt prompt;
    ScriptedWait wait;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Startup> startup;

    // A Program is started as soon as it is built; stop() in the destructor tears it down even
    // when a test left early on a failed check.
    Program() { start(); }
    ~Program() { stop(); }
    // A failing QVERIFY here returns only from start(), so the failure is recorded while the
    // calling test goes on.
    void start() {
        dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt, &wait);
        // This name reappears as the work's BZR after newProject.
        dm->userName = QStringLiteral("张工");
        // Startup is given *dm, so it is built after dm and reset before it in stop().
        startup = std::make_unique<Startup>(*dm);
        QVERIFY(startup->prepare());
    }
    // stop() may run twice, for example an explicit stop() followed by the destructor; the null
    // check makes the second call skip shutdown.
    void stop() {
        if (startup)
            startup->shutdown();
        startup.reset();
        dm.reset();
    }
    // The management database that holds the catalogue (glXMGL) and the open list (glOpenList);
    // the two counters below read from it.
    Database& ac() { return *dm->acSys(); }
    // Projects saved under this folder are entered in the catalogue; tests use a temporary
    // directory instead to land outside it.
    QString folder() const { return env.paths().program(QStringLiteral("项目文件/")); }
    int catalogueRows() { return ac().scalar(QStringLiteral("select count(*) from glXMGL")).toInt(); }
    int openRows() { return ac().scalar(QStringLiteral("select count(*) from glOpenList")).toInt(); }
};

// activateOpenProject answers true only for openCaption, which stands for a window that is already
// open; the lists record every recent-project and tab-caption call in order.
class RecordingHost : public SessionHost {
public:
    QStringList recent;
    QStringList tabs;
    QString openCaption;
    bool activateOpenProject(const QString& caption) override { return caption == openCaption; }
    void addRecentProject(const QString& path) override { recent << path; }
    void setTabCaption(const QString& caption) override { tabs << caption; }
};

// The open result is not checked, so a missing file gives an empty array; tests compare the bytes
// before and after an operation that must leave the file alone.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The child of the kill test: the environment names the project file and
// the run; the folders come from QUARNO_HOME and QUARNO_WORKDIR.
const char* const kChildFile = "QUARNO_KILL_CHILD_FILE";
// The run number tags the child's rows, so each run's edits can be told apart from those of
// earlier runs in the same file.
const char* const kChildRun = "QUARNO_KILL_CHILD_RUN";

// Unlike Program::catalogueRows, which counts, this returns whole catalogue rows ordered by ID, so
// that two snapshots can be compared column by column.
QList<QVariantList> catalogueRows(Database& ac) {
    QList<QVariantList> out;
    for (const auto& row :
         ac.query(QStringLiteral("select ID,ZLID,FLID,XMMC,XMLJ,PX,FXPX from glXMGL order by ID")).rows)
        out << row;
    return out;
}

} // namespace

class ProjectSessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The file name holds a quote, spaces and a percent sign, so it checks that these survive into
    // names, SQL and paths.
    void newProjectIntoTheCatalogueAndBack() {
        Program p;
        RecordingHost host;
        const QString file = p.folder() + QStringLiteral("县网 'A' 100%.gdxm");
        QString workingCopy;
        {
            ProjectSession s(*p.dm, &host);
            p.prompt.files.push_back(file);
            QVERIFY(s.newProject());
            QCOMPARE(s.catalogueId > 0, true);
            // The key is the catalogue ID padded to five digits; for example, ID 42 gives "00042".
            QCOMPARE(s.projectKey, QStringLiteral("%1").arg(s.catalogueId, 5, 10, QLatin1Char('0')));
            QVERIFY(QFileInfo::exists(file));
            QCOMPARE(s.caption, QFileInfo(file).absoluteFilePath());
            QCOMPARE(s.projectPath, p.dm->GetSaveItemPath(file));
            // The stored project path is relative to the program folder and begins with ".\".
            QVERIFY(s.projectPath.startsWith(QStringLiteral(".\\")));
            // The file name becomes the project and single-work name.
            QCOMPARE(s.project.name, QStringLiteral("县网 'A' 100%"));
            QCOMPARE(s.work.XMMC, QStringLiteral("县网 'A' 100%"));
            QCOMPARE(s.work.BZR, QStringLiteral("张工"));
            QCOMPARE(p.catalogueRows(), 2); // project node + one single work
            // Listed under the file's name from the first save on.
            QCOMPARE(p.ac().scalar(QStringLiteral("select XMMC from glXMGL where ZLID=FLID")).toString(),
                     QStringLiteral("县网 'A' 100%"));
            // The open-list row is keyed by the working copy's path and points back at the
            // catalogue node.
            QCOMPARE(p.ac()
                         .scalar(QStringLiteral("select XMID from glOpenList where JYLJ=?1"), {s.workingCopy})
                         .toInt(),
                     s.catalogueId);
            QCOMPARE(host.recent.size(), 1);

            // Leading and trailing spaces are set here; after close and reopen the value comes
            // back trimmed, with the inner backslash kept.
            s.work.JSDW = QStringLiteral("  某市广电局\\分局 ");
            workingCopy = s.workingCopy;
            QCOMPARE(s.close(), ProjectSession::CloseResult::Closed); // ZDBC is on by default
        }
        // A clean close deletes the working copy and its open-list row, while the catalogue node
        // stays.
        QVERIFY(!QFileInfo::exists(workingCopy));
        QCOMPARE(p.openRows(), 0);
        QCOMPARE(p.ac().scalar(QStringLiteral("select XMMC from glXMGL where ZLID=FLID")).toString(),
                 QStringLiteral("县网 'A' 100%"));

        ProjectSession again(*p.dm, &host);
        QVERIFY(again.open(file));
        // No question is asked on reopen because the clean close left no unsaved copy behind.
        QVERIFY(p.prompt.texts().isEmpty());
        QCOMPARE(again.work.JSDW, QStringLiteral("某市广电局\\分局"));
        QCOMPARE(again.project.name, QStringLiteral("县网 'A' 100%"));
        QVERIFY(again.catalogueId > 0);
        // The library is linked: its tables answer through the project connection.
        QVERIFY(again.db()->scalar(QStringLiteral("select count(*) from deB")).toInt() > 0);
    }

    // No file is queued, so the first-save dialog is cancelled; the session stays open with the
    // NeverSaved ID.
    void aNewProjectWhoseDialogIsCancelledIsDiscarded() {
        Program p;
        ProjectSession s(*p.dm);
        QVERIFY(s.newProject()); // first save: dialog cancelled, still open
        QCOMPARE(s.catalogueId, int(ProjectSession::NeverSaved));
        const QString copy = s.workingCopy;
        QVERIFY(QFileInfo::exists(copy));
        // Closing a never-saved project discards its copy and writes nothing into the project
        // folder.
        QCOMPARE(s.closeSaving(), ProjectSession::CloseResult::Closed);
        QVERIFY(!QFileInfo::exists(copy));
        QCOMPARE(p.openRows(), 0);
        QCOMPARE(QDir(p.folder()).entryList(QDir::Files).size(), 0);
    }

    // A missing file fails quietly, with no message and no session.
    void openingAMissingFileDoesNothing() {
        Program p;
        ProjectSession s(*p.dm);
        QVERIFY(!s.open(p.folder() + QStringLiteral("没有.gdxm")));
        QVERIFY(p.prompt.messages.isEmpty());
        QVERIFY(!s.isOpen());
    }

    // The host reports this caption as already open, so open succeeds without the file existing
    // and without creating anything.
    void openingAnOpenProjectSelectsIt() {
        Program p;
        RecordingHost host;
        host.openCaption = p.folder() + QStringLiteral("x.gdxm");
        ProjectSession s(*p.dm, &host);
        QVERIFY(s.open(host.openCaption));
        QVERIFY(!s.isOpen()); // nothing was created
        QCOMPARE(p.openRows(), 0);
    }

    void anUnsavedCopyIsOfferedAgain_data() {
        QTest::addColumn<bool>("reuse");
        QTest::newRow("yes: the unsaved copy") << true;
        QTest::newRow("no: the stored file afresh") << false;
    }
    // The project is saved once, then changed directly in its database and closed without saving,
    // which leaves an unsaved working copy behind.
    void anUnsavedCopyIsOfferedAgain() {
        QFETCH(bool, reuse);
        Program p;
        const QString file = p.folder() + QStringLiteral("复用.gdxm");
        {
            ProjectSession s(*p.dm);
            p.prompt.files.push_back(file);
            QVERIFY(s.newProject());
            s.closeSaving();
        }
        {
            ProjectSession s(*p.dm);
            QVERIFY(s.open(file));
            QVERIFY(s.db()->exec(QStringLiteral("update JBXX set XMBH='未保存' where not XM")));
            s.closeWithoutSaving();
        }
        // The program ends and starts again: the copy survives the clean-up.
        p.stop();
        p.start();
        ProjectSession s(*p.dm);
        p.prompt.answers.push_back(reuse ? Answer::Yes : Answer::No);
        QVERIFY(s.open(file));
        QCOMPARE(p.prompt.texts(),
                 QStringList{QStringLiteral("项目［复用］上次编辑后未做保存，\n是否打开上次未保存的项目？")});
        QCOMPARE(s.work.XMBH, reuse ? QStringLiteral("未保存") : QString());
    }

    // A save whose archive write fails must leave the stored file byte for byte as before and keep
    // the working copy.
    void aFailedWriteKeepsTheFileAndTheCopy() {
        Program p;
        const QString file = p.folder() + QStringLiteral("失败.gdxm");
        ProjectSession s(*p.dm);
        p.prompt.files.push_back(file);
        QVERIFY(s.newProject());
        const QByteArray before = fileBytes(file);
        s.work.XMBH = QStringLiteral("改了");
        // Clearing the prompt means only the failure message is left to compare.
        p.prompt.clear();
        // The hook is reset right after the call, so later tests write normally.
        archive_testing::writeFailureHook = [](qint64) { return false; };
        const ProjectSession::CloseResult r = s.closeSaving();
        archive_testing::writeFailureHook = nullptr;
        QCOMPARE(r, ProjectSession::CloseResult::SaveFailed);
        QCOMPARE(p.prompt.texts(), QStringList{QStringLiteral("保存项目失败，请检查。")});
        QCOMPARE(fileBytes(file), before);
        QVERIFY(QFileInfo::exists(s.workingCopy));
        // The open-list row stays, so the next open will offer the copy again.
        QCOMPARE(p.openRows(), 1); // offered again at the next open
    }

    // The path has no extension, and ".gdxm" is appended. The queued Yes answers the warning that
    // the file lies outside the working folder.
    void aProjectOutsideTheFolderStaysOutOfTheCatalogue() {
        Program p;
        QTemporaryDir elsewhere;
        const QString file = elsewhere.filePath(QStringLiteral("外部"));
        ProjectSession s(*p.dm);
        p.prompt.files.push_back(file);
        p.prompt.answers.push_back(Answer::Yes);
        QVERIFY(s.newProject());
        QCOMPARE(s.catalogueId, int(ProjectSession::OutsideCatalogue));
        QVERIFY(QFileInfo::exists(file + QStringLiteral(".gdxm")));
        QCOMPARE(p.catalogueRows(), 0);
        // Named after its file, and known by its path: opening the file again finds the window.
        QCOMPARE(s.project.name, QStringLiteral("外部"));
        QCOMPARE(s.db()->scalar(QStringLiteral("select XMMC from JBXX where XM")).toString(),
                 QStringLiteral("外部"));
        QCOMPARE(s.caption, QFileInfo(file + QStringLiteral(".gdxm")).absoluteFilePath());
        QCOMPARE(p.prompt.texts().size(), 1);
        QVERIFY(p.prompt.texts()[0].startsWith(QStringLiteral("项目文件不在当前工作目录下［")));
        QVERIFY(p.prompt.texts()[0].endsWith(
            QStringLiteral("注：不在工作目录下的项目，“项目管理”窗口中看不到此项目。")));
        // Later saves keep it outside.
        QVERIFY(s.save());
        QCOMPARE(s.catalogueId, int(ProjectSession::OutsideCatalogue));
        QCOMPARE(p.catalogueRows(), 0);
    }

    // The file already exists with the bytes "keep". No answer is queued, so the overwrite
    // question takes its default of No. The dialog then comes again with no file left and is
    // cancelled, so nothing is written.
    void overwriteQuestionDefaultsToNo() {
        Program p;
        const QString file = p.folder() + QStringLiteral("重名.gdxm");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
        f.close();
        ProjectSession s(*p.dm);
        p.prompt.files.push_back(
            file); // exists: the question takes No, the dialog comes again and is cancelled
        QVERIFY(s.newProject());
        QCOMPARE(p.prompt.texts(), QStringList{QStringLiteral("已有项目文件［重名］，是否进行覆盖？")});
        QCOMPARE(fileBytes(file), QByteArray("keep"));
        QCOMPARE(s.catalogueId, int(ProjectSession::NeverSaved));
    }

    // While previewShown is set, save updates the project database but leaves the file's bytes
    // unchanged.
    void savingDuringPreviewWritesNoFile() {
        Program p;
        const QString file = p.folder() + QStringLiteral("预览.gdxm");
        ProjectSession s(*p.dm);
        p.prompt.files.push_back(file);
        QVERIFY(s.newProject());
        const QByteArray before = fileBytes(file);
        s.previewShown = true;
        s.project.number = QStringLiteral("P-1");
        QVERIFY(s.save());
        QCOMPARE(fileBytes(file), before);
        QCOMPARE(s.db()->scalar(QStringLiteral("select XMBH from JBXX where XM")).toString(),
                 QStringLiteral("P-1"));
    }

    // A second work is added straight into the project database. Its GCZJ appears on the project
    // node (ZLID=FLID) after the save.
    void catalogueFollowsAddedAndDeletedWorks() {
        Program p;
        const QString file = p.folder() + QStringLiteral("多工程.gdxm");
        ProjectSession s(*p.dm);
        p.prompt.files.push_back(file);
        QVERIFY(s.newProject());
        const int first = s.currentWork();
        const int second = ProjectRows::addWork(*s.db(), QStringLiteral("二号工程"), QString(),
                                                TDM::GetFileVerSion(), QString());
        QVERIFY(second > 0);
        QVERIFY(s.db()->exec(QStringLiteral("update JBXX set GCZJ=1234.5 where ID=?1"), {second}));
        QVERIFY(s.save());
        QCOMPARE(p.catalogueRows(), 3);
        QCOMPARE(p.ac().scalar(QStringLiteral("select GCZJ from glXMGL where ZLID=FLID")).toDouble(), 1234.5);
        QVERIFY(ProjectRows::deleteWork(*s.db(), first));
        s.selectWork(second);
        QVERIFY(s.save());
        // After the first work is deleted and the second selected, the catalogue shrinks to the
        // node and one work row.
        QCOMPARE(p.catalogueRows(), 2);
        // A work row's ZLID is the project key followed by the work ID padded to three digits; for
        // example, key "00007" and work 12 give "00007012".
        QCOMPARE(p.ac().scalar(QStringLiteral("select ZLID from glXMGL where ZLID<>FLID")).toString(),
                 s.projectKey + QStringLiteral("%1").arg(second, 3, 10, QLatin1Char('0')));
    }

    // Rows with quotes, percent signs and decimals in five tables must come back unchanged after a
    // save, close and open.
    void everyRowComesBackAfterSaveCloseAndOpen() {
        Program p;
        const QString file = p.folder() + QStringLiteral("往返.gdxm");
        QMap<QString, QList<QVariantList>> before;
        const QStringList tables = {QStringLiteral("JBXX"), QStringLiteral("GCCS"), QStringLiteral("B3J"),
                                    QStringLiteral("B4"), QStringLiteral("B2")};
        // Rows are dumped in rowid order, so the comparison also checks that the order is kept.
        auto dump = [&](Database& db) {
            QMap<QString, QList<QVariantList>> out;
            for (const QString& t : tables) {
                const QueryResult r = db.query(QStringLiteral("select * from %1 order by rowid").arg(t));
                for (const auto& row : r.rows)
                    out[t] << row;
            }
            return out;
        };
        {
            ProjectSession s(*p.dm);
            p.prompt.files.push_back(file);
            QVERIFY(s.newProject());
            const int work = s.currentWork();
            Database& db = *s.db();
            QVERIFY(db.exec(QStringLiteral("insert into GCCS(GCID,csName,csValue) values(?1,'b3JDDW','-1')"),
                            {work}));
            QVERIFY(db.exec(
                QStringLiteral("insert into B3J(GCID,ZLID,FLID,PX,BH,XM,DW,SL,csSL,sjSL,JG) "
                               "values(?1,'01','01',1,'1YD1-001','敷设\"光缆\" 10%','100m',12.345,0,0,1.5)"),
                {work}));
            QVERIFY(db.exec(
                QStringLiteral("insert into B4(GCID,MC,GG,DW,SL,JG,JE) values(?1,'光缆','GYTA-12B1','m',"
                               "1000,2.35,2350)"),
                {work}));
            QVERIFY(db.exec(
                QStringLiteral("insert into B2(GCID,ZLID,FLID,XM,YJ,FY) values(?1,'01','01','建筑安装工程费',"
                               "'直接费+间接费',98765.43)"),
                {work}));
            QVERIFY(s.save());
            // The snapshot is taken after the save because the save itself changes rows; sjSL was
            // inserted as 0 and reads 12.345 afterwards.
            before = dump(db);
            QCOMPARE(s.close(), ProjectSession::CloseResult::Closed);
        }
        ProjectSession s(*p.dm);
        QVERIFY(s.open(file));
        QCOMPARE(dump(*s.db()), before);
        // The compiled variant was copied forward at the save.
        QCOMPARE(s.db()->scalar(QStringLiteral("select sjSL from B3J")).toDouble(), 12.345);
    }

    // Save As to a folder outside the working folder turns the session into an outside project.
    // The old node is not removed, so the catalogue row count is unchanged.
    void saveAsMovesTheWindowOutOfTheCatalogue() {
        Program p;
        QTemporaryDir elsewhere;
        const QString file = p.folder() + QStringLiteral("原.gdxm");
        ProjectSession s(*p.dm);
        p.prompt.files.push_back(file);
        QVERIFY(s.newProject());
        const int rows = p.catalogueRows();
        p.prompt.files.push_back(elsewhere.filePath(QStringLiteral("副本.gdxm")));
        QVERIFY(s.saveAs());
        QCOMPARE(s.catalogueId, int(ProjectSession::OutsideCatalogue));
        QCOMPARE(s.caption, elsewhere.filePath(QStringLiteral("副本.gdxm")));
        QVERIFY(QFileInfo::exists(s.caption));
        QCOMPARE(p.catalogueRows(), rows);
    }
    // Not a test of its own: the process the kill test starts and kills.
    // It opens the project, then edits and saves in a loop, telling each
    // committed edit on standard output.
    void killedSessionChild() {
        // Without the variable, a normal test run skips this function.
        const QString file = qEnvironmentVariable(kChildFile);
        if (file.isEmpty())
            QSKIP("runs only as the child of aKilledSessionOffersItsEditsBack");
        const QString run = qEnvironmentVariable(kChildRun);
        const AppPaths paths =
            AppPaths::at(qEnvironmentVariable("QUARNO_HOME"), qEnvironmentVariable("QUARNO_WORKDIR"));
        Secrets secrets = Secrets::defaults();
        // Only this child lowers kdfIterations to 2000.
        secrets.kdfIterations = 2000;
        ScriptedPrompt prompt;
        ScriptedWait wait;
        TDM dm(paths, secrets, &prompt, &wait);
        Startup startup(dm);
        QVERIFY(startup.prepare());
        ProjectSession s(dm);
        QVERIFY(s.open(file));
        // The loop never ends by itself: only the parent's kill or a failed check stops it.
        for (int i = 1;; ++i) {
            QVERIFY(s.db()->exec(QStringLiteral("insert into B4(GCID,MC,SL) values(?1,?2,?3)"),
                                 {s.currentWork(), QStringLiteral("run-") + run, i}));
            // "edit i" is printed only after the insert has been committed, and it is flushed at
            // once, so no reported line is lost in a buffer when the process is killed.
            std::printf("edit %d\n", i);
            std::fflush(stdout);
            QVERIFY(s.save());
        }
    }

    void aKilledSessionOffersItsEditsBack() {
        Program p;
        // No quota library: deciphering it in every run would only cost time.
        QVERIFY(writeIniValue(p.env.paths().configFile(), QStringLiteral("综合设置"), QStringLiteral("DEBB"),
                              QStringLiteral("无")));
        const QString file = p.folder() + QStringLiteral("断电.gdxm");
        {
            ProjectSession s(*p.dm);
            p.prompt.files.push_back(file);
            QVERIFY(s.newProject());
            QCOMPARE(s.closeSaving(), ProjectSession::CloseResult::Closed);
        }
        p.stop();
        // The fixed seed makes the kill delays the same in every run of the test.
        QRandomGenerator random(20261213);
        const QRegularExpression editLine(QStringLiteral("^edit (\\d+)$"),
                                          QRegularExpression::MultilineOption);
        for (int run = 0; run < 20; ++run) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(kChildFile), file);
            environment.insert(QString::fromLatin1(kChildRun), QString::number(run));
            child.setProcessEnvironment(environment);
            // The child is this same test binary, with arguments naming the class and the child
            // function.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("-class"), QStringLiteral("ProjectSessionTest"),
                         QStringLiteral("killedSessionChild")});
            QVERIFY(child.waitForStarted());
            QByteArray out;
            QElapsedTimer waited;
            waited.start();
            // The parent waits up to 60 seconds for the first edit line, polling every 100 ms, and
            // stops early if the child exits.
            while (!out.contains("edit 1\n") && waited.elapsed() < 60000 &&
                   child.state() == QProcess::Running) {
                child.waitForReadyRead(100);
                out += child.readAllStandardOutput();
            }
            // If the child never reported an edit, its standard error is shown as the failure
            // message.
            QVERIFY2(out.contains("edit 1\n"), child.readAllStandardError().constData());
            // Every moment of the loop: the edit, the catalogue, the project
            // file's snapshot and archive, the management write-back.
            QThread::msleep(random.bounded(400));
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished());
            out += child.readAllStandardOutput();
            // told is the highest reported edit number; for example, "edit 1\nedit 2\nedit 3\n"
            // gives 3, and 0 if nothing matched.
            int told = 0;
            for (auto it = editLine.globalMatch(QString::fromLatin1(out)); it.hasNext();)
                told = std::max(told, it.next().captured(1).toInt());

            // The program is started again after the child's death, just as after a real crash.
            p.start();
            {
                // The stored file is whole, old or new.
                ScopedFile probe(p.dm->DecDataFile(file));
                QVERIFY2(!probe.isEmpty(), qPrintable(QStringLiteral("run %1").arg(run)));
            }
            ProjectSession s(*p.dm);
            p.prompt.clear();
            // Yes takes the unsaved working copy the killed child left behind.
            p.prompt.answers.push_back(Answer::Yes);
            QVERIFY(s.open(file));
            QCOMPARE(p.prompt.texts(), QStringList{QStringLiteral(
                                           "项目［断电］上次编辑后未做保存，\n是否打开上次未保存的项目？")});
            // kept is the highest SL among this run's rows, or 0 when there are none.
            const int kept = s.db()
                                 ->scalar(QStringLiteral("select max(SL) from B4 where MC=?1"),
                                          {QStringLiteral("run-%1").arg(run)}, 0)
                                 .toInt();
            // Each edit told was committed; the one after it may have been too.
            QVERIFY2(kept == told || kept == told + 1,
                     qPrintable(QStringLiteral("run %1: told %2, kept %3").arg(run).arg(told).arg(kept)));
            // Saving and closing leaves a saved file and no open-list row for the next run's
            // child.
            QCOMPARE(s.closeSaving(), ProjectSession::CloseResult::Closed);
            p.stop();
        }
    }

    // Two projects are first saved in another folder. While one project stays open in the home
    // folder, the default folder is switched away and back, and saves must neither reuse catalogue
    // IDs nor write into the other folder's nodes.
    void aFolderSwitchNeverLetsASaveOverwriteAnotherProject() {
        Program p;
        QTemporaryDir other;
        const QString otherFolder = QDir(other.path()).absolutePath();
        // Two projects in the other folder, saved outside the catalogue.
        for (const QString& name : {QStringLiteral("乙一"), QStringLiteral("乙二")}) {
            ProjectSession s(*p.dm);
            p.prompt.files.push_back(otherFolder + QLatin1Char('/') + name + QStringLiteral(".gdxm"));
            // Yes answers the warning that the file lies outside the working folder.
            p.prompt.answers.push_back(Answer::Yes);
            QVERIFY(s.newProject());
            QCOMPARE(s.closeSaving(), ProjectSession::CloseResult::Closed);
        }
        // The project that stays open while the folder changes.
        const QString file = p.folder() + QStringLiteral("甲.gdxm");
        ProjectSession s(*p.dm);
        p.prompt.files.push_back(file);
        QVERIFY(s.newProject());
        const int firstId = s.catalogueId;

        CatalogueBrowser browser(*p.dm);
        QVERIFY(browser.addFolder(otherFolder));
        // Returns the ID of the default folder, or of a non-default one, and 0 if there is none.
        auto folderId = [&](bool wantDefault) {
            for (const ProjectFolder& f : browser.folders(false))
                if (f.isDefault == wantDefault)
                    return f.id;
            return 0;
        };
        const int home = folderId(true);
        // Yes answers the question asked by makeDefaultFolder.
        p.prompt.answers.push_back(Answer::Yes);
        QVERIFY(browser.makeDefaultFolder(folderId(false), nullptr));
        const QList<QVariantList> switched = catalogueRows(p.ac());
        QCOMPARE(switched.size(), 4); // two projects with one single work each
        for (const QVariantList& row : switched)
            QVERIFY2(row[0].toInt() > firstId + 1, "a catalogue ID was given out again");

        s.project.name = QStringLiteral("甲改");
        // Saving while the other folder is the default leaves every catalogue row as it was. Both
        // the session and its open-list row are marked OutsideCatalogue.
        QVERIFY(s.save());
        QCOMPARE(catalogueRows(p.ac()), switched);
        QCOMPARE(s.catalogueId, int(ProjectSession::OutsideCatalogue));
        QCOMPARE(p.ac()
                     .scalar(QStringLiteral("select XMID from glOpenList where JYLJ=?1"), {s.workingCopy})
                     .toInt(),
                 int(ProjectSession::OutsideCatalogue));

        // Back home: the open project finds its node by its file again.
        p.prompt.answers.push_back(Answer::Yes);
        // After the switch back, the save finds the project's node by its file again and renames
        // it; the node and its one work row are all that the catalogue holds.
        QVERIFY(browser.makeDefaultFolder(home, nullptr));
        s.project.name = QStringLiteral("甲再改");
        QVERIFY(s.save());
        QVERIFY(s.catalogueId > 0);
        QCOMPARE(
            p.ac().scalar(QStringLiteral("select XMMC from glXMGL where ID=?1"), {s.catalogueId}).toString(),
            QStringLiteral("甲再改"));
        QCOMPARE(p.ac()
                     .scalar(QStringLiteral("select count(*) from glXMGL where FLID=?1"), {s.projectKey})
                     .toInt(),
                 2);
        QCOMPARE(p.catalogueRows(), 2);
    }

    void theManagementFileFollowsEveryOpenAndSave() {
        Program p;
        const QString file = p.folder() + QStringLiteral("随存.gdxm");
        const QString stored = p.env.paths().program(QStringLiteral("Data/GL.xgl"));
        // Decrypts the stored management file into a temporary copy and runs the count on it,
        // giving -1 if the copy cannot be opened.
        auto storedRows = [&](const QString& sql) {
            ScopedFile copy(p.dm->DecDataFile(stored));
            auto db = Database::open(copy.path());
            return db ? db->scalar(sql).toInt() : -1;
        };
        ProjectSession s(*p.dm);
        p.prompt.files.push_back(file);
        QVERIFY(s.newProject());
        // Written back while the program runs, not only at its end.
        QCOMPARE(storedRows(QStringLiteral("select count(*) from glXMGL")), 2);
        QCOMPARE(storedRows(QStringLiteral("select count(*) from glOpenList")), 1);
        QCOMPARE(s.closeSaving(), ProjectSession::CloseResult::Closed);
        QCOMPARE(storedRows(QStringLiteral("select count(*) from glOpenList")), 0);
        ProjectSession again(*p.dm);
        QVERIFY(again.open(file));
        QCOMPARE(storedRows(QStringLiteral("select count(*) from glOpenList")), 1);
    }

    // A FIFO with a project extension must be refused with the open-failure message, leaving no
    // session and no open-list row.
    void somethingThatIsNotAFileIsRefused() {
#ifdef Q_OS_UNIX
        Program p;
        const QString fifo = p.folder() + QStringLiteral("管道.gdxm");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        ProjectSession s(*p.dm);
        QVERIFY(!s.open(fifo));
        QCOMPARE(p.prompt.texts(), QStringList{QStringLiteral("打开项目失败，请检查。")});
        QVERIFY(!s.isOpen());
        QCOMPARE(p.openRows(), 0);
#else
        QSKIP("FIFOs are a Unix matter");
#endif
    }
};

// The moc include is needed because the Q_OBJECT class is defined in this source file.
QUARNO_TEST(ProjectSessionTest)
#include "ProjectSessionTest.moc"
