/*
 * Drives the command-line tool as a separate process against projects in temporary folders,
 * checking its exit code, standard output and standard error. Each test builds its own environment
 * and, where it needs a project, makes one with the new command first, so no test depends on
 * another's files. Refusal cases compare the stored file's bytes before and after the call.
 * Failures to open must be reported with a specific reason rather than the generic
 * unreadable-project text.
 */
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quarno;

namespace {
using Run = test::CliRun;
Run cli(const QStringList& args) {
    return test::runCli(args);
}
} // namespace

class CliProjectTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newInfoAndSql() {
        test::TestEnv env(true); // QUARNO_HOME points at a copy of the program folder
        QTemporaryDir dir;
        // The file name mixes CJK characters, a percent sign and an apostrophe, so the tool's path
        // handling is exercised beyond plain ASCII.
        const QString file = dir.filePath(QStringLiteral("光缆 100%'s.gdxm"));
        // The project name carries embedded double quotes, which the info output must escape.
        Run r =
            cli({QStringLiteral("new"), file, QStringLiteral("--name"), QStringLiteral("某县\"广电\"网络")});
        QCOMPARE(r.code, 0);
        QVERIFY(QFileInfo::exists(file));

        r = cli({QStringLiteral("info"), file});
        QCOMPARE(r.code, 0);
        // Trimming drops the final newline, so split yields exactly the rows and no trailing empty
        // entry.
        const QStringList lines = r.out.trimmed().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3); // header, project row, one single work
        QVERIFY(lines[0].startsWith(QStringLiteral("ID,XM,XMMC")));
        // CSV quoting wraps the name in quotes and doubles each inner quote, so 某县"广电"网络 appears
        // as "某县""广电""网络".
        QVERIFY(lines[1].contains(QStringLiteral("\"某县\"\"广电\"\"网络\"")));

        r = cli({QStringLiteral("sql"), file, QStringLiteral("select ZYLB, PX from JBXX where not XM")});
        QCOMPARE(r.code, 0);
        // Only one of the project's two rows passes the where clause, and the header and that row
        // each end in a newline.
        QCOMPARE(r.out, QStringLiteral("ZYLB,PX\n线路管道工程,1\n"));
    }

    // Every refusal expects exit code 1 except new without arguments, which expects 2. In
    // refusals(), "@" is replaced by the project's path and "@dir" by its folder.
    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("write") << QStringList{QStringLiteral("sql"), QStringLiteral("@"),
                                              QStringLiteral("delete from JBXX")}
                               << 1;
        QTest::newRow("two statements") << QStringList{QStringLiteral("sql"), QStringLiteral("@"),
                                                       QStringLiteral("select 1; drop table JBXX")}
                                        << 1;
        // vacuum into and attach would each create q.db beside the project, and refusals() checks
        // that no such file appears.
        QTest::newRow("vacuum into") << QStringList{QStringLiteral("sql"), QStringLiteral("@"),
                                                    QStringLiteral("vacuum into '@dir/q.db'")}
                                     << 1;
        QTest::newRow("attach") << QStringList{QStringLiteral("sql"), QStringLiteral("@"),
                                               QStringLiteral("attach '@dir/q.db' as x")}
                                << 1;
        QTest::newRow("bad sql") << QStringList{QStringLiteral("sql"), QStringLiteral("@"),
                                                QStringLiteral("select nope from")}
                                 << 1;
        QTest::newRow("missing file")
            << QStringList{QStringLiteral("info"), QStringLiteral("/nonexistent.gdxm")} << 1;
        // new receives the path of the project refusals() has already created, so the target
        // exists.
        QTest::newRow("existing target") << QStringList{QStringLiteral("new"), QStringLiteral("@")} << 1;
        QTest::newRow("no args") << QStringList{QStringLiteral("new")} << 2;
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        test::TestEnv env(true);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.gdxm"));
        // A real project is made first, so each refusal is tried against an existing file whose
        // bytes can be compared afterwards.
        QCOMPARE(cli({QStringLiteral("new"), file}).code, 0);
        const QByteArray before = [&] {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // Only an argument equal to "@" becomes the path, while "@dir" is replaced inside longer
        // arguments. For example, vacuum into '@dir/q.db' turns into a path inside the temporary
        // folder.
        for (QString& a : args) {
            if (a == QLatin1String("@"))
                a = file;
            a.replace(QStringLiteral("@dir"), dir.path());
        }
        const Run r = cli(args);
        QCOMPARE(r.code, code);
        QVERIFY(!r.err.isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before); // nothing touched the stored file
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("q.db"))));
    }

    // What cannot be read is named for what it is: a FIFO is refused at
    // once, and a working copy that cannot be written (a full disk, here a
    // file size limit) is not called an unreadable project.
    void whatCannotBeOpenedIsNamed_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("fifo") << "fifo"
                              << "quarno-cli: %1: not a regular file";
        QTest::newRow("working copy cannot be written")
            << "limit"
            << "quarno-cli: %1: cannot make a working copy: cannot write ";
    }
    void whatCannotBeOpenedIsNamed() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        test::TestEnv env(true);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.gdxm"));
        QProcess p;
        // A FIFO at the project path would block a plain open for reading until a writer appeared,
        // so finishing within the wait also shows the tool never tried to read it.
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
            p.start(test::TestEnv::cliPath(), {QStringLiteral("info"), file});
        } else {
            // The project is made under normal limits first. The shell below then ignores SIGXFSZ,
            // so an oversized write returns an error instead of killing the tool, lowers the file
            // size limit and execs the tool. The arguments after -c reach the script as $0 (the
            // tool's path) and $1 (the project).
            QCOMPARE(cli({QStringLiteral("new"), file}).code, 0);
            // Writes beyond 4 KB fail with the system's "File too large".
            p.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("trap '' XFSZ; ulimit -f 8; exec \"$0\" info \"$1\""),
                     test::TestEnv::cliPath(), file});
        }
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Both kinds must exit with 1, start with the reason specific to this path and never fall
        // back to the generic unreadable-project message.
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.startsWith(message.arg(file)), qPrintable(err));
        QVERIFY(!err.contains(QStringLiteral("not a readable project file")));
    }

    // A killed run leaves its private folder behind; the next run removes
    // it, and leaves nothing of its own.
    void foldersOfKilledRunsAreRemoved() {
        test::TestEnv env(true);
        QTemporaryDir tmp;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.gdxm"));
        QCOMPARE(cli({QStringLiteral("new"), file}).code, 0);
        // A process that has already exited gives a pid that no running tool owns, as a killed
        // run's folder would carry.
        QProcess finished;
        finished.start(QStringLiteral("true"), QStringList());
        QVERIFY(finished.waitForStarted());
        const qint64 deadPid = finished.processId();
        QVERIFY(finished.waitForFinished());
        // The folder's name carries that pid, and an empty working copy is placed inside it.
        const QString stale = tmp.filePath(QStringLiteral("quarno-cli-%1-Ab3dE9").arg(deadPid));
        QVERIFY(QDir().mkpath(stale));
        QFile copy(stale + QStringLiteral("/temp_13010101001.lsdt"));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.close();

        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // TMPDIR sends the tool's private folders into tmp. Afterwards tmp must be empty, hidden
        // entries included: the stale folder removed and the run's own cleaned up.
        environment.insert(QStringLiteral("TMPDIR"), tmp.path());
        p.setProcessEnvironment(environment);
        p.start(test::TestEnv::cliPath(), {QStringLiteral("info"), file});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // Arbitrary bytes in place of a project must give exit 1 and the generic unreadable-project
    // message, the one the FIFO and write-limit cases must not produce.
    void unreadableFile() {
        test::TestEnv env(true);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("junk.gdxm"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a project");
        f.close();
        const Run r = cli({QStringLiteral("info"), file});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("not a readable project file")));
    }
};

QUARNO_TEST(CliProjectTest)
#include "CliProjectTest.moc"
