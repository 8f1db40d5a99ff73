/*
 * Feeds the program damaged, malformed and randomly mutated inputs and checks that each is refused
 * or handled without altering stored files. A project built once in initTestCase is the source of
 * every damaged copy. repack decrypts it to a plain database, applies a change and packs it again
 * under the installation's secrets, so only the database contents are wrong. Tests then drive the
 * command-line tool, the window's path through TDM, Startup and ProjectSession, or ProjectBuilder
 * in-process, and compare file bytes, prompts, glOpenList rows and the work folder before and
 * after. Quota-library cases swap the installed library for a repacked one and restore it from a
 * saved copy.
 */
#include "Archive.h"
#include "Database.h"
#include "FeeChain.h"
#include "IniFile.h"
#include "ProjectBuilder.h"
#include "ProjectCheck.h"
#include "ProjectSession.h"
#include "QuotaLibrary.h"
#include "ScopedFile.h"
#include "ScriptedPrompt.h"
#include "Startup.h"
#include "StoredFiles.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <random>

using namespace quarno;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares as having no
// bytes.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Truncate makes shorter content replace the whole file, which the Truncate damage depends on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The example description lies outside the fixtures folder, and cleanPath folds the .. segments
// into a plain path.
QString example() {
    return QDir::cleanPath(test::TestEnv::fixturesDir() +
                           QStringLiteral("/../../examples/line-and-equipment.json"));
}

// How a stored project's database is damaged before it is packed again in a valid archive.
enum class Damage { Garble, NotDatabase, Truncate, DropTable, DropColumn, Trigger };

} // namespace

// Stored files are untrusted: the archive key is shared by every installation, so a forged or
// damaged database arrives inside a perfectly valid archive. Damaged projects are refused and
// left as they are, a failed statement fails the command, a wrong quota library is refused,
// bad descriptions write nothing, and no mutation of a project crashes the computation.
class HostileFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestEnv> env_;
    // Holds good_ and every damaged, description and library copy made by the tests, and is
    // deleted with the test object.
    QTemporaryDir dir_;
    QString good_; // a built project, stored

    // The database inside a stored file, changed by `change`, packed again under the
    // installation's key into `target`: the archive is valid whatever the database holds.
    bool repack(const QString& source, const QString& target, const std::function<void(QString)>& change) {
        // An empty path from DecDataFile is treated as failure, and in that case nothing is
        // written to target.
        StoredFiles files(env_->paths(), env_->secrets());
        const QString copy = files.DecDataFile(source);
        if (copy.isEmpty())
            return false;
        change(copy);
        // The archive is written with the same password and key-derivation count the installation
        // reads with, so it opens like any stored project.
        const bool ok =
            writeArchive(copy, target, env_->secrets().archivePassword, env_->secrets().kdfIterations);
        // The plain copy and any rollback journal left by change are deleted whether or not
        // packing succeeded.
        QFile::remove(copy);
        QFile::remove(copy + QStringLiteral("-journal"));
        return ok;
    }

    static void runSql(const QString& file, const QString& sql) {
        QString error;
        auto db = Database::open(file, &error);
        QVERIFY2(db, qPrintable(error));
        QVERIFY2(db->execScript(sql, &error), qPrintable(sql + QStringLiteral(": ") + error));
    }

    // Every call writes the same damaged.gdxm, removing it first, so each data row starts from a
    // fresh copy of good_. An empty path is returned if repacking failed.
    QString damaged(Damage kind, const QString& detail) {
        const QString target = dir_.filePath(QStringLiteral("damaged.gdxm"));
        QFile::remove(target);
        const bool ok = repack(good_, target, [&](const QString& copy) {
            switch (kind) {
            case Damage::Garble: {
                // Pages 2 onwards overwritten with a pattern: the header still says SQLite.
                QByteArray b = fileBytes(copy);
                // Every seventh byte from 4096 on is overwritten, for example 4096, 4103 and 4110,
                // so each later page is hit many times.
                for (qsizetype i = 4096; i < b.size(); i += 7)
                    b[i] = char(0xA5);
                writeBytes(copy, b);
                break;
            }
            case Damage::NotDatabase:
                // 20000 bytes of 'x' carry no database header at all, unlike Garble.
                writeBytes(copy, QByteArray(20000, 'x'));
                break;
            case Damage::Truncate: {
                QByteArray b = fileBytes(copy);
                // Keeps the first third, so a 30720-byte database becomes 10240 bytes and pages
                // counted in its header are gone.
                writeBytes(copy, b.left(b.size() / 3));
                break;
            }
            case Damage::DropTable:
                runSql(copy, QStringLiteral("DROP TABLE %1").arg(quoteIdentifier(detail)));
                break;
            case Damage::DropColumn: {
                // detail has the form TABLE.COLUMN, so "B3J.SL" gives table B3J and column SL.
                const QString table = detail.section(QLatin1Char('.'), 0, 0);
                const QString column = detail.section(QLatin1Char('.'), 1, 1);
                runSql(copy, QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                                 .arg(quoteIdentifier(table), quoteIdentifier(column)));
                break;
            }
            case Damage::Trigger:
                // Sound and complete, but every write to a table fails.
                runSql(copy, QStringLiteral("CREATE TRIGGER no_writes BEFORE UPDATE ON %1 BEGIN "
                                            "SELECT RAISE(ABORT, 'no writes here'); END")
                                 .arg(quoteIdentifier(detail)));
                break;
            }
        });
        return ok ? target : QString();
    }

    // Lists the tables the program requires of a project, so the data rows gain one drop case per
    // table. The error out-parameter is not examined.
    QStringList templateTables() {
        ScriptedPrompt prompt;
        TDM dm(env_->paths(), env_->secrets(), &prompt);
        QString error;
        const ProjectSchema schema = requiredProjectSchema(dm, &error);
        return schema.keys();
    }

private Q_SLOTS:
    // One environment and one built project serve every test. The build must succeed before
    // anything else runs, and some tests recompute good_ in place.
    void initTestCase() {
        env_ = std::make_unique<test::TestEnv>(true);
        good_ = dir_.filePath(QStringLiteral("good.gdxm"));
        const test::CliRun r =
            test::runCli({QStringLiteral("build"), example(), QStringLiteral("-o"), good_});
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }

    // ---- damaged projects ----

    void damagedProjectsAreRefused_data() {
        // problem is the phrase the tool's message must contain. Dropping column B3J.SL, for
        // instance, expects "lacks column SL", because section('.', 1) keeps only the part after
        // the dot.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("problem");
        QTest::newRow("garbled pages") << int(Damage::Garble) << QString() << QStringLiteral("damaged");
        QTest::newRow("not a database")
            << int(Damage::NotDatabase) << QString() << QStringLiteral("cannot be opened");
        QTest::newRow("truncated") << int(Damage::Truncate) << QString() << QStringLiteral("refused");
        // One row per required table, so a table added to the schema gets a case without this list
        // changing.
        for (const QString& table : templateTables())
            QTest::newRow(qPrintable(QStringLiteral("without table ") + table))
                << int(Damage::DropTable) << table << QStringLiteral("table %1 is missing").arg(table);
        for (const char* column :
             {"B3J.SL", "B3J.csJGHJ", "JBXX.XMMC", "GCCS.csValue", "B4_DY.csJE", "B2.FY", "scYZF.YJ2"})
            QTest::newRow(qPrintable(QStringLiteral("without column ") + QLatin1String(column)))
                << int(Damage::DropColumn) << QString::fromLatin1(column)
                << QStringLiteral("lacks column %1").arg(QString::fromLatin1(column).section('.', 1));
    }
    void damagedProjectsAreRefused() {
        QFETCH(int, kind);
        QFETCH(QString, detail);
        QFETCH(QString, problem);
        const QString file = damaged(Damage(kind), detail);
        QVERIFY(!file.isEmpty());
        const QByteArray before = fileBytes(file);

        // The tool: a non-zero exit naming the problem; the file byte for byte as it was.
        for (const char* command : {"recalc", "info"}) {
            // Both commands run on the same file, and the byte comparison after each shows that
            // neither wrote anything, not even partly.
            const test::CliRun r = test::runCli({QString::fromLatin1(command), file});
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(QStringLiteral("the project is refused")), qPrintable(r.err));
            QVERIFY2(r.err.contains(problem), qPrintable(r.err));
            QVERIFY2(r.err.size() < 2000, "the message names the problem, not every damaged page");
            QCOMPARE(fileBytes(file), before);
        }

        // The window: "打开项目失败，请检查。", nothing recorded, no working copy left behind.
        ScriptedPrompt prompt;
        ScriptedWait wait;
        TDM dm(env_->paths(), env_->secrets(), &prompt, &wait);
        // Startup is prepared before any session opens and shut down only after the session's
        // scope has closed.
        Startup startup(dm);
        QVERIFY(startup.prepare());
        // The work folder is listed before opening, so a working copy left behind by the failed
        // open would show up as a difference.
        const QStringList copiesBefore = QDir(env_->paths().workFolder).entryList(QDir::Files);
        {
            // The session has its own scope, so its destructor has run before the prompt,
            // glOpenList and the work folder are checked.
            ProjectSession session(dm);
            QVERIFY(!session.open(file));
            QVERIFY(!session.isOpen());
        }
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages.first().text, QStringLiteral("打开项目失败，请检查。"));
        QCOMPARE(dm.acSys()->scalar(QStringLiteral("select count(*) from glOpenList")).toInt(), 0);
        QCOMPARE(QDir(env_->paths().workFolder).entryList(QDir::Files), copiesBefore);
        startup.shutdown();
        QCOMPARE(fileBytes(file), before);
    }

    // ---- errors fail the command ----

    void failedStatementsKeepTheOldFile() {
        // The trigger makes each UPDATE of B3J raise "no writes here", so a recomputation that
        // updates B3J fails partway through.
        const QString file = damaged(Damage::Trigger, QStringLiteral("B3J"));
        const QByteArray before = fileBytes(file);
        const test::CliRun r = test::runCli({QStringLiteral("recalc"), file});
        QCOMPARE(r.code, 1);
        // The message counts the failed statements, quotes the first error and states that nothing
        // was written. On failure only its last 400 characters are printed.
        QVERIFY2(r.err.contains(QStringLiteral("statement(s) failed, the first: no writes here; nothing was "
                                               "written")),
                 qPrintable(r.err.right(400)));
        QCOMPARE(fileBytes(file), before);
        // The sound file recomputes and is stored again.
        const test::CliRun ok = test::runCli({QStringLiteral("recalc"), good_});
        QVERIFY2(ok.code == 0, qPrintable(ok.err));
    }

    // Damages a decrypted copy directly, every fifth byte from 8192, which leaves the first two
    // pages whole, then asks EncDataFile to store it over good_.
    void aDamagedWorkingCopyIsNeverStored() {
        StoredFiles files(env_->paths(), env_->secrets());
        const QString copy = files.DecDataFile(good_);
        QVERIFY(!copy.isEmpty());
        QByteArray b = fileBytes(copy);
        for (qsizetype i = 8192; i < b.size(); i += 5)
            b[i] = char(0x5A);
        writeBytes(copy, b);
        const QByteArray before = fileBytes(good_);
        // Storing must return false and leave its reason in lastWriteError, which must mention
        // damage.
        QVERIFY(!files.EncDataFile(copy, good_, true));
        QVERIFY2(files.lastWriteError().contains(QStringLiteral("damaged")),
                 qPrintable(files.lastWriteError()));
        QCOMPARE(fileBytes(good_), before);
        QVERIFY(QFileInfo::exists(copy)); // kept, even with move, for the repair command
        QFile::remove(copy);
    }

    // The window's save: the damaged copy is not written over the stored file, the user is
    // told, and the copy stays with its glOpenList row for the repair command.
    void theWindowNeverSavesDamage() {
        // The same damage goes through the window's path this time: open a session, corrupt its
        // working copy, then save.
        ScriptedPrompt prompt;
        ScriptedWait wait;
        TDM dm(env_->paths(), env_->secrets(), &prompt, &wait);
        Startup startup(dm);
        QVERIFY(startup.prepare());
        const QByteArray before = fileBytes(good_);
        QString copy;
        {
            ProjectSession session(dm);
            QVERIFY(session.open(good_));
            copy = session.workingCopy;
            // The second half: the pages of the work's rows, not those the save itself writes.
            QByteArray b = fileBytes(copy);
            // Every fifth byte from the middle is overwritten, so a 100000-byte copy is hit at
            // 50000, 50005 and onward.
            for (qsizetype i = b.size() / 2; i < b.size(); i += 5)
                b[i] = char(0x5A);
            writeBytes(copy, b);
            // Prompts raised while opening are cleared, so only what the save says is examined.
            prompt.clear();
            QVERIFY(!session.save());
            // Carrying the variants forward may meet the damage first and say so; the last word
            // is the failed save.
            QVERIFY(!prompt.texts().isEmpty());
            QCOMPARE(prompt.texts().last(), QStringLiteral("保存项目失败，请检查。"));
        }
        QCOMPARE(fileBytes(good_), before);
        QVERIFY(QFileInfo::exists(copy));
        // Exactly one glOpenList row whose JYLJ equals the copy's path must survive the failed
        // save.
        QCOMPARE(dm.acSys()
                     ->scalar(QStringLiteral("select count(*) from glOpenList where JYLJ=?1"), {copy})
                     .toInt(),
                 1);
        // The row and the copy are removed by hand, so later tests start with no open project
        // recorded.
        dm.acSys()->exec(QStringLiteral("delete from glOpenList"));
        startup.shutdown();
        QFile::remove(copy);
    }

    // ---- wrong quota libraries ----

    void wrongLibrariesAreRefused_data() {
        // reason is the line printed after the fixed connection-failure message. The management
        // template renamed case packs BZ/GL.bgl in place of the library: a valid database of the
        // wrong kind.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty database") << QStringLiteral("empty") << QStringLiteral("定额库缺少表 deB。");
        QTest::newRow("management template renamed")
            << QStringLiteral("management") << QStringLiteral("定额库缺少表 deB。");
        QTest::newRow("without b5GLF")
            << QStringLiteral("drop b5GLF") << QStringLiteral("定额库缺少表 b5GLF。");
        QTest::newRow("without b2DQF")
            << QStringLiteral("drop b2DQF") << QStringLiteral("定额库缺少表 b2DQF。");
        QTest::newRow("deB without JG")
            << QStringLiteral("column deB.JG") << QStringLiteral("定额库的表 deB 缺少列 JG。");
        QTest::newRow("deCJB without DWYL")
            << QStringLiteral("column deCJB.DWYL") << QStringLiteral("定额库的表 deCJB 缺少列 DWYL。");
        QTest::newRow("garbled") << QStringLiteral("garble") << QStringLiteral("定额库已损坏");
    }
    void wrongLibrariesAreRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // The installed library is saved aside and then overwritten by a repacked variant. Its
        // source is that saved copy, or the management template for the management case.
        const QString installed = env_->paths().program(QStringLiteral("定额库/广电定额2008版.bde"));
        const QString saved = dir_.filePath(QStringLiteral("library.bde"));
        QFile::remove(saved);
        QVERIFY(QFile::copy(installed, saved));
        const QString source =
            kind == QLatin1String("management") ? env_->paths().program(QStringLiteral("BZ/GL.bgl")) : saved;
        QVERIFY(repack(source, installed, [&](const QString& copy) {
            // A fresh database replaces the decrypted copy, and running VACUUM on it leaves a
            // database file with no tables to pack.
            if (kind == QLatin1String("empty")) {
                QFile::remove(copy);
                auto db = Database::open(copy, nullptr, Database::Mode::ReadWriteCreate);
                QVERIFY(db);
                QVERIFY(db->execScript(QStringLiteral("VACUUM")));
            } else if (kind.startsWith(QLatin1String("drop "))) {
                // mid(5) drops "drop ", so "drop b5GLF" gives table b5GLF.
                runSql(copy, QStringLiteral("DROP TABLE ") + kind.mid(5));
            } else if (kind.startsWith(QLatin1String("column "))) {
                // mid(7) of "column deB.JG" is "deB.JG", which splits into table deB and column
                // JG.
                const QString c = kind.mid(7);
                runSql(copy, QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                                 .arg(c.section(QLatin1Char('.'), 0, 0), c.section(QLatin1Char('.'), 1, 1)));
            } else if (kind == QLatin1String("garble")) {
                QByteArray b = fileBytes(copy);
                // Every third byte from 4096 on, denser than the project Garble case.
                for (qsizetype i = 4096; i < b.size(); i += 3)
                    b[i] = char(0x33);
                writeBytes(copy, b);
            }
        }));
        const QByteArray before = fileBytes(good_);
        const test::CliRun r = test::runCli({QStringLiteral("recalc"), good_});
        // The library is restored before any comparison, since a failed QCOMPARE returns at once
        // and would otherwise leave a broken library for later tests.
        QFile::remove(installed);
        QVERIFY(QFile::copy(saved, installed));
        QCOMPARE(r.code, 1);
        // The expected text is the fixed connection-failure line, a newline, then the specific
        // reason.
        QVERIFY2(r.err.contains(QStringLiteral("连接定额库失败，请检查。\n") + reason), qPrintable(r.err));
        QCOMPARE(fileBytes(good_), before);
    }

    // ---- descriptions ----

    void badDescriptionsWriteNothing_data() {
        // Each row holds only the works part of a description. message is text the error must
        // contain, naming the path of the bad value and echoing it.
        QTest::addColumn<QByteArray>("works");
        QTest::addColumn<QString>("message");
        // A 10 MiB run of Q used as a quota number and as a parameter name. The expected messages
        // show only a short prefix followed by an ellipsis.
        const QByteArray huge(10 * 1024 * 1024, 'Q');
        auto row = [](const char* name, const QByteArray& works, const QString& message) {
            QTest::newRow(name) << works << message;
        };
        row("items as a text", R"([{"name":"w","items":"1YD1-001"}])",
            QStringLiteral("works[0].items must be an array, not \"1YD1-001\""));
        row("works as an object", R"({"name":"w"})", QStringLiteral("works must be an array, not an object"));
        row("a work as a number", R"([7])", QStringLiteral("works[0] must be an object, not 7"));
        row("a name as a number", R"([{"name":5}])", QStringLiteral("works[0].name must be a text, not 5"));
        row("a price as a text",
            R"([{"name":"w","table4":[{"block":0,"name":"m","quantity":1,"price":"abc"}]}])",
            QStringLiteral("works[0].table4[0].price must be a number, not \"abc\""));
        // 1e308 lies beyond the allowed 0 to 1e12, and the message prints it as 1e+308.
        row("a quantity of 1e308", R"([{"name":"w","items":[{"number":"1","quantity":1e308}]}])",
            QStringLiteral("works[0].items[0].quantity must be a number from 0 to 1e12, not 1e+308"));
        // With quantity and price both 1e308, the expected text names the quantity.
        row("a price of 1e308",
            R"([{"name":"w","table4":[{"block":0,"name":"m","quantity":1e308,"price":1e308}]}])",
            QStringLiteral("works[0].table4[0].quantity must be a number from 0 to 1e12"));
        row("a quantity as null", R"([{"name":"w","items":[{"number":"1","quantity":null}]}])",
            QStringLiteral("works[0].items[0].quantity must be a number, not null"));
        row("a missing quantity", R"([{"name":"w","items":[{"number":"1"}]}])",
            QStringLiteral("works[0].items[0].quantity is missing"));
        row("category 999", R"([{"name":"w","table4":[{"block":0,"name":"m","quantity":1,"category":999}]}])",
            QStringLiteral(
                "works[0].table4[0].category must be one of 0, 10, 20, 30, 40, 50, 60, 71, 72, 73, not 999"));
        row("category 10.5",
            R"([{"name":"w","table4":[{"block":0,"name":"m","quantity":1,"category":10.5}]}])",
            QStringLiteral("works[0].table4[0].category must be one of"));
        row("source 7", R"([{"name":"w","table4":[{"block":0,"name":"m","quantity":1,"source":7}]}])",
            QStringLiteral("works[0].table4[0].source must be one of 0, 10, 20, 30, 40, 50, not 7"));
        row("block 1e300", R"([{"name":"w","table4":[{"block":1e300,"name":"m","quantity":1}]}])",
            QStringLiteral("works[0].table4[0].block must be one of 0, 10, 20, 30, 40, 50, 60, not 1e+300"));
        row("a work category outside the list", R"([{"name":"w","category":"土建"}])",
            QStringLiteral("works[0].category must be 线路管道工程 or 设备安装工程, not \"土建\""));
        row("area 99", R"([{"name":"w","parameters":{"xxSGDQ":"99"}}])",
            QStringLiteral("works[0].parameters.xxSGDQ must be a construction area 0 to 5, not \"99\""));
        // Here -1 fails the general 0 to 1e12 range, while "99" as text fails the area check and
        // 2.5 fails the whole-number check.
        row("area -1", R"([{"name":"w","parameters":{"xxSGDQ":-1}}])",
            QStringLiteral("works[0].parameters.xxSGDQ must be a number from 0 to 1e12, not -1"));
        row("area 2.5", R"([{"name":"w","parameters":{"xxSGDQ":2.5}}])",
            QStringLiteral("works[0].parameters.xxSGDQ must be a whole number from 0 to 1000000, not 2.5"));
        row("a negative distance", R"([{"name":"w","parameters":{"xxSGJL":-45}}])",
            QStringLiteral("works[0].parameters.xxSGJL must be a number from 0 to 1e12, not -45"));
        row("a distance as a word", R"([{"name":"w","parameters":{"xxSGJL":"far"}}])",
            QStringLiteral("works[0].parameters.xxSGJL must be a number from 0 to 1e12, not \"far\""));
        row("a switch as a word", R"([{"name":"w","parameters":{"b4YJQC":"yes"}}])",
            QStringLiteral("works[0].parameters.b4YJQC must be true or false, not \"yes\""));
        row("an info value as a number", R"([{"name":"w","info":{"JSDW":12}}])",
            QStringLiteral("works[0].info.JSDW must be a text, not 12"));
        // 1.5, 1e300 and -3 are each rejected as not a rule ID, and only the message prefix is
        // compared.
        row("an adjustment 1.5",
            R"([{"name":"w","items":[{"number":"1","quantity":1,"adjustments":[1.5]}]}])",
            QStringLiteral("works[0].items[0].adjustments[0] must be a rule ID"));
        row("an adjustment 1e300",
            R"([{"name":"w","items":[{"number":"1","quantity":1,"adjustments":[1e300]}]}])",
            QStringLiteral("works[0].items[0].adjustments[0] must be a rule ID"));
        row("an adjustment -3", R"([{"name":"w","items":[{"number":"1","quantity":1,"adjustments":[-3]}]}])",
            QStringLiteral("works[0].items[0].adjustments[0] must be a rule ID"));
        row("adjustments as a number",
            R"([{"name":"w","items":[{"number":"1","quantity":1,"adjustments":1}]}])",
            QStringLiteral("works[0].items[0].adjustments must be an array, not 1"));
        row("a 10 MB quota number",
            QByteArray("[{\"name\":\"w\",\"items\":[{\"number\":\"") + huge + "\",\"quantity\":1}]}]",
            QStringLiteral(
                "quota item QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ… is not in the quota library"));
        row("a 10 MB parameter name", QByteArray("[{\"name\":\"w\",\"parameters\":{\"") + huge + "\":1}}]",
            QStringLiteral("QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ… is not a work parameter"));
    }
    void badDescriptionsWriteNothing() {
        QFETCH(QByteArray, works);
        QFETCH(QString, message);
        const QString description = dir_.filePath(QStringLiteral("d.json"));
        QFile::remove(description);
        // The fragment is wrapped in a minimal description, so [7] becomes
        // {"project":{"name":"p"},"works":[7]}.
        writeBytes(description, QByteArray(R"({"project":{"name":"p"},"works":)") + works + "}");
        const QString file = dir_.filePath(QStringLiteral("out.gdxm"));
        const QStringList copiesBefore = QDir(env_->paths().workFolder).entryList(QDir::Files);
        const test::CliRun r =
            test::runCli({QStringLiteral("build"), description, QStringLiteral("-o"), file});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err.left(600)));
        QVERIFY2(r.err.size() < 1000, "a bad value is echoed cut");
        // The output file must not exist at all, so a rejected description writes nothing.
        QVERIFY(!QFileInfo::exists(file));
    }

    // ---- fuzzing ----

    // Two hundred mutations of a small project's database, each packed in a valid archive and
    // recomputed in-process: every one is refused or computed, never a crash, and a refused
    // file stays as it was.
    void mutatedProjectsAreRefusedOrComputed() {
        // The quota library re-packed with the test's small key-derivation count, so that the
        // hundreds of links stay quick.
        const QString installed = env_->paths().program(QStringLiteral("定额库/广电定额2008版.bde"));
        const QString saved = dir_.filePath(QStringLiteral("library-fuzz.bde"));
        QFile::remove(saved);
        QVERIFY(QFile::copy(installed, saved));
        // An identity change: the library is decrypted and packed again unchanged.
        QVERIFY(repack(saved, installed, [](const QString&) {}));

        ScriptedPrompt prompt;
        ScriptedWait wait;
        TDM dm(env_->paths(), env_->secrets(), &prompt, &wait);
        dm.EvalShowMsg = false;
        StoredFiles& files = dm.files();
        // The management template is decrypted and opened read-only. Together with the library
        // file chosen by the configured edition, it feeds FeeChain and ProjectBuilder.
        ScopedFile managementCopy(files.DecDataFile(env_->paths().program(QStringLiteral("BZ/GL.bgl"))));
        auto management = Database::open(managementCopy.path(), nullptr, Database::Mode::ReadOnly);
        QVERIFY(management);
        const QString libraryFile =
            quotaLibraryFile(*management, configuredQuotaEdition(IniFile(env_->paths().configFile())), files);
        FeeChain fees(libraryFile, management.get());
        // ProjectBuilder receives a callback that recomputes all fees of a WorkContext through the
        // same FeeChain.
        ProjectBuilder builder(dm, *management, &fees, [&fees](WorkContext& w) { fees.recomputeAll(w); });

        // The base: one small work, so that a case is cheap.
        ProjectDescription d;
        d.name = QStringLiteral("模糊");
        WorkDescription w;
        w.name = QStringLiteral("单项");
        w.quotaPrefix = QStringLiteral("1YD1");
        // Three quota items with quantity 12 each and one table4 line of 3 at price 50 keep every
        // case small.
        for (const char* number : {"1YD1-001", "1YD1-005", "1YD1-027"})
            w.items << QuotaEntry{QString::fromLatin1(number), 12, {}};
        Table4Line line;
        line.block = 0;
        line.name = QStringLiteral("光缆");
        line.quantity = 3;
        line.price = 50;
        line.category = 10;
        line.source = 20;
        w.table4 << line;
        d.works << w;
        const QString base = dir_.filePath(QStringLiteral("fuzz-base.gdxm"));
        QFile::remove(base);
        QString error;
        // The base is built once and each case repacks it afresh, so mutations never pile up
        // across cases.
        QVERIFY2(builder.build(d, base, &error), qPrintable(error));

        // Values a hostile file may hold where figures, codes and keys are expected.
        const QStringList values = {QStringLiteral("NULL"),
                                    QStringLiteral("-1"),
                                    QStringLiteral("1e308"),
                                    QStringLiteral("-1e308"),
                                    QStringLiteral("9223372036854775807"),
                                    QStringLiteral("'abc'"),
                                    QStringLiteral("''"),
                                    QStringLiteral("0"),
                                    QStringLiteral("randomblob(64)"),
                                    QStringLiteral("999999999"),
                                    QStringLiteral("'1YD1-001'"),
                                    QStringLiteral("0.5")};
        // A fixed seed makes the 200 cases the same on every run, so a failing description can be
        // reproduced. pick(n) returns 0 to n-1 by modulo.
        std::mt19937 random(20261213);
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        const QString target = dir_.filePath(QStringLiteral("fuzz.gdxm"));
        int refused = 0, computed = 0;
        constexpr int kCases = 200;
        for (int n = 0; n < kCases; ++n) {
            QFile::remove(target);
            QString description;
            QVERIFY(repack(base, target, [&](const QString& copy) {
                // Mode 0 flips raw bytes, mode 1 sets one column of every row to a chosen value,
                // and mode 2 deletes rows or negates a column.
                const int mode = pick(3);
                if (mode == 0) {
                    // Bytes flipped anywhere in the file.
                    QByteArray b = fileBytes(copy);
                    const int flips = 1 + pick(16);
                    for (int i = 0; i < flips; ++i)
                        b[pick(int(b.size()))] = char(random());
                    writeBytes(copy, b);
                    description = QStringLiteral("%1 bytes flipped").arg(flips);
                    return;
                }
                auto db = Database::open(copy);
                QVERIFY(db);
                const QStringList tables = db->tables();
                // Table and column are drawn from what the database actually holds.
                const QString table = tables[pick(int(tables.size()))];
                const QStringList columns = db->columnsOf(table);
                const QString column = columns[pick(int(columns.size()))];
                if (mode == 1) {
                    // One column of every row of a table set to a hostile value.
                    const QString value = values[pick(int(values.size()))];
                    description = QStringLiteral("%1.%2 = %3").arg(table, column, value);
                    // The value is spliced in as SQL text rather than bound, so NULL,
                    // randomblob(64) and quoted strings arrive with their SQL meaning. The
                    // statement's result is not checked.
                    db->execScript(QStringLiteral("UPDATE %1 SET %2=%3")
                                       .arg(quoteIdentifier(table), quoteIdentifier(column), value));
                } else {
                    // Rows deleted, the table emptied or a column's signs turned.
                    const int how = pick(3);
                    // how 0 empties the table, 1 deletes rows with even rowids, and 2 negates the
                    // chosen column.
                    description = QStringLiteral("%1 rows %2").arg(table).arg(how);
                    if (how == 0)
                        db->execScript(QStringLiteral("DELETE FROM %1").arg(quoteIdentifier(table)));
                    else if (how == 1)
                        db->execScript(
                            QStringLiteral("DELETE FROM %1 WHERE rowid % 2 = 0").arg(quoteIdentifier(table)));
                    else
                        db->execScript(QStringLiteral("UPDATE %1 SET %2=-%2")
                                           .arg(quoteIdentifier(table), quoteIdentifier(column)));
                }
            }));
            const QByteArray before = fileBytes(target);
            QString caseError;
            // recalc either stores the recomputed project or reports an error; both outcomes are
            // accepted, a crash is not.
            const bool ok = builder.recalc(target, &caseError);
            if (ok) {
                ++computed;
                // What was stored opens again.
                StoredFiles check(env_->paths(), env_->secrets());
                // A computed case must have stored an archive that decrypts again.
                ScopedFile reread(check.DecDataFile(target));
                QVERIFY2(!reread.isEmpty(), qPrintable(description));
            } else {
                ++refused;
                QVERIFY2(!caseError.isEmpty(), qPrintable(description));
                // A refused case must say why and leave the target byte for byte as it was
                // repacked.
                QVERIFY2(fileBytes(target) == before, qPrintable(description));
            }
            // Prompts from this case are dropped, so the next case starts with none.
            prompt.clear();
        }
        QFile::remove(installed);
        QVERIFY(QFile::copy(saved, installed));
        qInfo("%d mutations: %d refused, %d computed", kCases, refused, computed);
        // Both outcomes must occur at least once, showing that the mutations both trip the checks
        // and reach the computation.
        QVERIFY(refused > 0);
        QVERIFY(computed > 0);
    }
};

QUARNO_TEST(HostileFilesTest)
#include "HostileFilesTest.moc"
