/*
 * Checks the quarno-cli `pack` and `unpack` commands end to end. Each test builds a fresh TestEnv
 * and writes a config with a small key-derivation count. It writes a SQL script or damaged input
 * files, runs the CLI through `cli()`, and then inspects the results with raw SQLite queries and
 * directory listings. Packing turns a SQL script or a database into either a plain SQLite file (a
 * `.bls` target) or an archive. Unpacking restores a database. Besides the exit code, the tests
 * check that failures leave no files behind and do not overwrite existing ones.
 */
#include "IniFile.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace quarno;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Succeeds only if the whole buffer was written; an existing file is truncated first.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Hidden and system entries are included and names are sorted, so leftover journals or temporary
// files show up in comparisons.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

// `exitCode` stays -1 when the process times out or crashes, so no test that expects 0, 1 or 2 can
// pass in those cases.
struct Run {
    int exitCode = -1;
    QString errors;
};

// quarno-cli on the test's program folder (QUARNO_HOME is set by TestEnv).
Run cli(const QStringList& args) {
    QProcess p;
    p.start(test::TestEnv::cliPath(), args);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The small key-derivation count keeps each run quick.
void writeFastConfig(const test::TestEnv& env) {
    IniFile ini;
    ini.setValue(QStringLiteral("数据文件"), QStringLiteral("KdfIterations"), QStringLiteral("2000"));
    QVERIFY(ini.save(env.paths().configFile()));
}

// Returns the first column of each result row as text; a file that cannot be opened or a statement
// that fails to prepare yields an empty list.
QStringList query(const QString& path, const char* sql) {
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    // Called even when the open fails, because sqlite3_open_v2 can still return a handle that must
    // be released; closing a null handle does nothing.
    sqlite3_close(db);
    return rows;
}

// The script mixes a line comment, a block comment and a ';' inside a string literal, so a packer
// that splits statements naively on ';' would fail the read-back.
const QByteArray kSource = "-- 项目模板\n"
                           "CREATE TABLE JBXX(ID INTEGER PRIMARY KEY, XMMC TEXT, GS REAL);\n"
                           "/* 基本信息 */\n"
                           "INSERT INTO JBXX(XMMC, GS) VALUES('广播电视网络工程', 1234.5);\n"
                           "INSERT INTO JBXX(XMMC, GS) VALUES('二;号', 2);\n";

} // namespace

class CliPackTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void packAndReadBack_data() {
        QTest::addColumn<QString>("sourceKind");
        QTest::addColumn<QString>("target");
        QTest::newRow("sql to archive") << "sql"
                                        << "BZ/XM.bxm";
        QTest::newRow("database to archive") << "database"
                                             << "项目文件/a.gdxm";
        QTest::newRow("sql to plain .bls") << "sql"
                                           << "BZ/temp.bls";
    }
    void packAndReadBack() {
        QFETCH(QString, sourceKind);
        QFETCH(QString, target);
        test::TestEnv env;
        writeFastConfig(env);
        const QString sql = env.root() + "/source.sql";
        QVERIFY(writeBytes(sql, kSource));
        QString source = sql;
        // To get a database source, the script is first packed to a plain `.bls` file, which is an
        // SQLite database, and then renamed.
        if (sourceKind == "database") {
            source = env.root() + "/source.db";
            QCOMPARE(cli({"pack", sql, env.root() + "/seed.bls"}).exitCode, 0);
            QVERIFY(QFile::rename(env.root() + "/seed.bls", source));
        }

        const QString stored = env.paths().program(target);
        const Run packed = cli({"pack", source, stored});
        QVERIFY2(packed.exitCode == 0, qPrintable(packed.errors));

        QString plain = stored;
        const QByteArray bytes = readBytes(stored);
        // A `.bls` target is stored as a plain SQLite file and is queried directly; any other
        // extension must produce an archive that has to be unpacked before it can be queried.
        if (target.endsWith(".bls")) {
            QVERIFY(bytes.startsWith(QByteArray("SQLite format 3\0", 16)));
        } else {
            QVERIFY(bytes.startsWith(QByteArray("QNARC\0\1\0", 8)));
            // Bytes 12 and 13 hold the iteration count little-endian: 2000 is 0x07D0, stored as
            // 0xD0 then 0x07.
            QCOMPARE(quint8(bytes[12]) | quint8(bytes[13]) << 8, 2000); // count from config.ini
            plain = env.root() + "/back.db";
            const Run unpacked = cli({"unpack", stored, plain});
            QVERIFY2(unpacked.exitCode == 0, qPrintable(unpacked.errors));
        }
        QCOMPARE(query(plain, "SELECT XMMC || '=' || GS FROM JBXX ORDER BY ID"),
                 QStringList({"广播电视网络工程=1234.5", "二;号=2.0"}));
        // Rollback journal, not WAL: the file stands alone.
        QCOMPARE(query(plain, "PRAGMA journal_mode"), QStringList({"delete"}));
        // The target folder must hold only the stored file, with no journal or temporary file left
        // beside it.
        QCOMPARE(entries(QFileInfo(stored).absolutePath()), QStringList({QFileInfo(stored).fileName()}));
    }

    // Each row pairs a broken script with the message expected on stderr, in the form file:line:
    // SQLite message.
    void malformedSourceNamesFileAndLine_data() {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("syntax error") << QByteArray("CREATE TABLE t(a);\n\nINSERT INTO t VALUE(1);\n")
                                      << "bad.sql:3: near \"VALUE\": syntax error";
        QTest::newRow("after comments")
            << QByteArray("CREATE TABLE t(a);\n-- note\n/* two\n lines */\n  INSERT INTO nope VALUES(1);\n")
            << "bad.sql:5: no such table: nope";
        QTest::newRow("statement over several lines")
            << QByteArray("CREATE TABLE t(a);\nINSERT INTO t\n VALUES(1,\n 2);\n")
            << "bad.sql:2: table t has 1 columns but 2 values were supplied";
        QTest::newRow("fails when run") << QByteArray("CREATE TABLE t(a UNIQUE);\nINSERT INTO t VALUES(1);\n"
                                                      "INSERT INTO t VALUES(1);\n")
                                        << "bad.sql:3: UNIQUE constraint failed: t.a";
        QTest::newRow("transaction left open")
            << QByteArray("BEGIN;\nCREATE TABLE t(a);\n") << "bad.sql: a transaction is left open";
    }
    void malformedSourceNamesFileAndLine() {
        QFETCH(QByteArray, sql);
        QFETCH(QString, expected);
        test::TestEnv env;
        writeFastConfig(env);
        const QString source = env.root() + "/bad.sql";
        QVERIFY(writeBytes(source, sql));
        const QString folder = env.paths().program("BZ");
        QVERIFY(QDir().mkpath(folder));
        const Run r = cli({"pack", source, folder + "/XM.bxm"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.errors.contains(expected), qPrintable(r.errors));
        // A failed pack must leave the target folder empty; the folder is created beforehand so
        // this check lists a real, existing folder.
        QCOMPARE(entries(folder), QStringList());
    }

    // Each kind damages or replaces a valid archive, or blocks the output path, before `unpack`
    // runs.
    void unpackRefusesBadInput_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("flipped byte") << "flipped";
        QTest::newRow("text file") << "text";
        QTest::newRow("plain database") << "database";
        QTest::newRow("other archive password") << "password";
        QTest::newRow("output exists") << "exists";
        QTest::newRow("fifo") << "fifo"; // reading it would wait for a writer forever
    }
    void unpackRefusesBadInput() {
        QFETCH(QString, kind);
        test::TestEnv env;
        writeFastConfig(env);
        const QString sql = env.root() + "/source.sql";
        const QString stored = env.root() + "/a.gdxm";
        QVERIFY(writeBytes(sql, kSource));
        // A valid archive is built first so that each kind starts from known-good bytes.
        QCOMPARE(cli({"pack", sql, stored}).exitCode, 0);
        QByteArray bytes = readBytes(stored);
        if (kind == "missing")
            QVERIFY(QFile::remove(stored));
        else if (kind == "truncated")
            QVERIFY(writeBytes(stored, bytes.left(bytes.size() / 2)));
        else if (kind == "flipped")
            QVERIFY(writeBytes(stored, bytes.replace(bytes.size() - 20, 1, "\x55")));
        else if (kind == "text")
            QVERIFY(writeBytes(stored, kSource));
        else if (kind == "database")
            QVERIFY(QFile::remove(stored) && cli({"pack", sql, stored + ".bls"}).exitCode == 0 &&
                    QFile::rename(stored + ".bls", stored));
        else if (kind == "password")
            QVERIFY(writeIniValue(env.paths().configFile(), "数据文件", "ArchivePassword", "另一个口令"));
        else if (kind == "fifo")
            QVERIFY(QFile::remove(stored) && ::mkfifo(QFile::encodeName(stored).constData(), 0600) == 0);

        const QString out = env.root() + "/out";
        QVERIFY(QDir().mkpath(out));
        // The output file already exists with known contents, which unpack must leave unchanged.
        if (kind == "exists")
            QVERIFY(writeBytes(out + "/plain.db", "mine"));
        const Run r = cli({"unpack", stored, out + "/plain.db"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.errors.startsWith("quarno-cli: unpack: "));
        // Only the file placed there beforehand may remain; in every other case unpack must not
        // leave a partial output.
        QCOMPARE(entries(out), kind == "exists" ? QStringList({"plain.db"}) : QStringList());
        if (kind == "exists")
            QCOMPARE(readBytes(out + "/plain.db"), QByteArray("mine"));
    }

    // A wrong argument count exits with 2. A missing source exits with 1 and must not create the
    // target.
    void usage() {
        test::TestEnv env;
        QCOMPARE(cli({"pack", "only-one"}).exitCode, 2);
        QCOMPARE(cli({"unpack"}).exitCode, 2);
        const Run r = cli({"pack", env.root() + "/missing.sql", env.root() + "/a.gdxm"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!QFileInfo::exists(env.root() + "/a.gdxm"));
    }
};

QUARNO_TEST(CliPackTest)
#include "CliPackTest.moc"
