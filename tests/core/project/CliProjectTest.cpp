#include "TestEnv.h"
#include "TestRegistry.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
        const QString file = dir.filePath(QStringLiteral("光缆 100%'s.gdxm"));
        Run r =
            cli({QStringLiteral("new"), file, QStringLiteral("--name"), QStringLiteral("某县\"广电\"网络")});
        QCOMPARE(r.code, 0);
        QVERIFY(QFileInfo::exists(file));

        r = cli({QStringLiteral("info"), file});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.trimmed().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3); // header, project row, one single work
        QVERIFY(lines[0].startsWith(QStringLiteral("ID,XM,XMMC")));
        QVERIFY(lines[1].contains(QStringLiteral("\"某县\"\"广电\"\"网络\"")));

        r = cli({QStringLiteral("sql"), file, QStringLiteral("select ZYLB, PX from JBXX where not XM")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("ZYLB,PX\n线路管道工程,1\n"));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("write") << QStringList{QStringLiteral("sql"), QStringLiteral("@"),
                                              QStringLiteral("delete from JBXX")}
                               << 1;
        QTest::newRow("two statements") << QStringList{QStringLiteral("sql"), QStringLiteral("@"),
                                                       QStringLiteral("select 1; drop table JBXX")}
                                        << 1;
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
        QTest::newRow("existing target") << QStringList{QStringLiteral("new"), QStringLiteral("@")} << 1;
        QTest::newRow("no args") << QStringList{QStringLiteral("new")} << 2;
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        test::TestEnv env(true);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.gdxm"));
        QCOMPARE(cli({QStringLiteral("new"), file}).code, 0);
        const QByteArray before = [&] {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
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
