/*
 * Exercises StoredFiles on real files inside a per-test TestEnv. A project database is built with
 * SQLite, stored through EncDataFile, opened again as a working copy by DecDataFile, edited, and
 * stored back. Helpers build the seed database, read its glXM.MC values in ID order and list
 * folder entries, so each test can check both the content and whatever is left on disk. Other
 * tests cover converting between program-relative and absolute paths, numbered unique names,
 * listing and deleting files and folders, per-process folders, error reports, and choosing a
 * password by extension.
 */
#include "StoredFiles.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace quarno;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Succeeds only if the open works and every byte is written; any old content is truncated first.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Also lists hidden and system entries, sorted by name, so any leftover in a folder shows up in
// the comparisons.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

// One SQLite connection for the length of a test, as a project window holds
// its working copy open.
class Connection {
public:
    explicit Connection(const QString& path) { sqlite3_open(path.toUtf8().constData(), &db_); }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool exec(const QString& sql) {
        return sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Reads column MC of table glXM in ID order, which is insertion order because rows get their
    // ID automatically and none are deleted; gives an empty list if the statement cannot be
    // prepared.
    QStringList names() {
        QStringList result;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT MC FROM glXM ORDER BY ID", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                result << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // Finalizing is also reached when prepare failed; SQLite accepts a null statement here.
        sqlite3_finalize(st);
        return result;
    }

private:
    sqlite3* db_ = nullptr;
};

// Opens a connection just for this read and closes it when the temporary goes away.
QStringList namesIn(const QString& path) {
    return Connection(path).names();
}

// Builds a new database with one glXM row per name and returns false at the first failing
// statement; names go into the SQL text as they are, so they must not contain a single quote.
bool makeDatabase(const QString& path, const QStringList& names) {
    Connection c(path);
    if (!c.exec("CREATE TABLE glXM(ID INTEGER PRIMARY KEY, MC TEXT)"))
        return false;
    for (const QString& n : names)
        if (!c.exec(QStringLiteral("INSERT INTO glXM(MC) VALUES('%1')").arg(n)))
            return false;
    return true;
}

// A stored project ".\项目文件\a.gdxm" holding the given names.
QString storeProject(const test::TestEnv& env, StoredFiles& files, const QStringList& names) {
    // Removing an earlier seed keeps CREATE TABLE from failing on a table that already exists.
    const QString seed = env.root() + QStringLiteral("/seed.db");
    QFile::remove(seed);
    if (!makeDatabase(seed, names) || !QDir().mkpath(env.paths().program(QStringLiteral("项目文件"))))
        return {};
    const QString stored = env.paths().program(QStringLiteral("项目文件/a.gdxm"));
    // Stored with move set, so the seed is gone afterwards; returns the absolute stored path, or
    // empty if any step failed.
    return files.EncDataFile(seed, QStringLiteral(".\\项目文件\\a.gdxm"), true) ? stored : QString();
}

// Working-copy names are "temp_", eleven digits, an optional two-digit "-NN" suffix and ".lsdt",
// as in temp_13101010123-01.lsdt.
const QRegularExpression kWorkingCopyName(QStringLiteral("^temp_\\d{11}(-\\d\\d)?\\.lsdt$"));

} // namespace

class StoredFilesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs the round trip twice: once keeping the working copy after storing back, once moving it
    // away.
    void decipherEditAndStoreBack_data() {
        QTest::addColumn<bool>("move");
        QTest::newRow("keep working copy") << false;
        QTest::newRow("move working copy") << true;
    }
    void decipherEditAndStoreBack() {
        QFETCH(bool, move);
        test::TestEnv env;
        StoredFiles files(env.paths(), env.secrets());
        const QString stored = storeProject(env, files, {"甲", "乙"});
        QVERIFY(!stored.isEmpty());
        QVERIFY(!QFile::exists(env.root() + "/seed.db")); // stored with move

        const QString copy = files.DecDataFile(QStringLiteral(".\\项目文件\\a.gdxm"));
        QVERIFY(!copy.isEmpty());
        // workFolder ends in a slash, hence the appended "/".
        QCOMPARE(QFileInfo(copy).absolutePath() + "/", env.paths().workFolder);
        QVERIFY2(kWorkingCopyName.match(QFileInfo(copy).fileName()).hasMatch(), qPrintable(copy));
        QCOMPARE(namesIn(copy), QStringList({"甲", "乙"}));

        QVERIFY(Connection(copy).exec("INSERT INTO glXM(MC) VALUES('丙')"));
        QVERIFY(files.EncDataFile(copy, stored, move));
        // With move set, storing removes the working copy; without it the copy stays and still
        // holds the edit.
        QCOMPARE(QFile::exists(copy), !move);
        if (!move)
            QCOMPARE(namesIn(copy), QStringList({"甲", "乙", "丙"}));

        // Deciphering by the absolute stored path gives a fresh working copy; without move the old
        // copy still holds its name, so the two must differ, while with move the freed name may be
        // reused.
        const QString again = files.DecDataFile(stored);
        QVERIFY(!again.isEmpty());
        QVERIFY(again != copy || move);
        QCOMPARE(namesIn(again), QStringList({"甲", "乙", "丙"}));
        // No snapshot or temporary file is left beside the working copies.
        QStringList expected{QFileInfo(again).fileName()};
        if (!move)
            expected << QFileInfo(copy).fileName();
        expected.sort();
        // Only working copies remain in the work folder and only a.gdxm in the store, so neither
        // step leaves an intermediate file behind.
        QCOMPARE(entries(env.paths().workFolder), expected);
        QCOMPARE(entries(QFileInfo(stored).absolutePath()), QStringList({"a.gdxm"}));
    }

    // The project window keeps its connection while saving, possibly with a
    // write under way: the save takes the last committed state and the
    // connection goes on working.
    void storingWhileTheCopyIsOpen() {
        test::TestEnv env;
        StoredFiles files(env.paths(), env.secrets());
        const QString stored = storeProject(env, files, {"甲"});
        const QString copy = files.DecDataFile(stored);
        QVERIFY(!copy.isEmpty());

        Connection open(copy);
        // Rollback-journal mode keeps committed data in the main database file, with no WAL file
        // beside it.
        QVERIFY(open.exec("PRAGMA journal_mode=DELETE"));
        QVERIFY(open.exec("INSERT INTO glXM(MC) VALUES('乙')"));
        // BEGIN IMMEDIATE takes the write lock, and the next insert stays uncommitted while
        // EncDataFile runs.
        QVERIFY(open.exec("BEGIN IMMEDIATE"));
        QVERIFY(open.exec("INSERT INTO glXM(MC) VALUES('未提交')"));
        // Storing must succeed even though another connection holds the write lock on the copy.
        QVERIFY(files.EncDataFile(copy, stored, false));
        QVERIFY(open.exec("COMMIT"));
        QVERIFY(open.exec("INSERT INTO glXM(MC) VALUES('丙')"));
        QCOMPARE(open.names(), QStringList({"甲", "乙", "未提交", "丙"}));

        const QString first = files.DecDataFile(stored);
        // The first stored version holds only the committed rows 甲 and 乙; the uncommitted row and
        // the later insert are absent.
        QCOMPARE(namesIn(first), QStringList({"甲", "乙"}));
        // After the commit, a second store picks up all four rows, and the open connection still
        // reads them afterwards.
        QVERIFY(files.EncDataFile(copy, stored, false));
        QCOMPARE(open.names(), QStringList({"甲", "乙", "未提交", "丙"}));
        const QString second = files.DecDataFile(stored);
        QCOMPARE(namesIn(second), QStringList({"甲", "乙", "未提交", "丙"}));
    }

    void workingCopiesOfTheSameMillisecond() {
        test::TestEnv env;
        StoredFiles files(env.paths(), env.secrets());
        const QString stored = storeProject(env, files, {"甲"});
        const QDateTime instant(QDate(2024, 3, 13), QTime(10, 10, 10, 123));
        // Every call now sees the same instant, which forces name collisions.
        files.setClock([instant] { return instant; });
        const QString work = env.paths().workFolder;
        // The eleven digits come from the fixed instant; each later copy in the same millisecond
        // adds the next suffix, -01, then -02.
        QCOMPARE(files.DecDataFile(stored), work + "temp_13101010123.lsdt");
        QCOMPARE(files.DecDataFile(stored), work + "temp_13101010123-01.lsdt");
        QCOMPARE(files.DecDataFile(stored), work + "temp_13101010123-02.lsdt");
        // Gives the next free name once the three copies exist.
        QCOMPARE(files.newWorkingCopyName(), work + "temp_13101010123-03.lsdt");
        // A suffixed copy holds the deciphered data too, not just a name.
        QCOMPARE(namesIn(work + "temp_13101010123-02.lsdt"), QStringList({"甲"}));
    }

    void unusableStoredFileGivesNoWorkingCopy_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("foreign text") << "text";
        QTest::newRow("plain database") << "database";
        QTest::newRow("truncated archive") << "truncated";
        QTest::newRow("other archive password") << "password";
    }
    void unusableStoredFileGivesNoWorkingCopy() {
        QFETCH(QString, kind);
        test::TestEnv env;
        StoredFiles files(env.paths(), env.secrets());
        const QString stored = storeProject(env, files, {"甲"});
        QVERIFY(!stored.isEmpty());
        // Each kind damages the stored file differently; "password" leaves the file intact and
        // changes the reader's archive password instead.
        if (kind == "missing")
            QVERIFY(QFile::remove(stored));
        else if (kind == "text")
            QVERIFY(writeBytes(stored, "[综合设置]\n"));
        else if (kind == "database")
            QVERIFY(QFile::remove(stored) && makeDatabase(stored, {"甲"}));
        else if (kind == "truncated")
            QVERIFY(writeBytes(stored, readBytes(stored).left(80)));

        Secrets other = env.secrets();
        if (kind == "password")
            other.archivePassword += "x";
        // A separate reader, so only it uses the altered password; the file itself was stored with
        // the original one.
        StoredFiles reader(env.paths(), other);
        QCOMPARE(reader.DecDataFile(stored), QString());
        // A failed decipher leaves nothing in the work folder, not even a partial copy.
        QCOMPARE(entries(env.paths().workFolder), QStringList());
    }

    void storingAnUnusableWorkingCopyKeepsTheStoredFile_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no working copy at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a database") << QByteArray("not a database, just text that is long enough");
    }
    void storingAnUnusableWorkingCopyKeepsTheStoredFile() {
        QFETCH(QByteArray, content);
        test::TestEnv env;
        StoredFiles files(env.paths(), env.secrets());
        const QString stored = storeProject(env, files, {"甲"});
        const QByteArray before = readBytes(stored);
        // The name fits the working-copy pattern, so only the content makes this copy unusable.
        const QString copy = env.paths().work("temp_01000000000.lsdt");
        QVERIFY(QDir().mkpath(env.paths().workFolder));
        // Empty content means no file is written at all.
        if (!content.isEmpty())
            QVERIFY(writeBytes(copy, content));
        // Storing fails even with move set; the stored bytes then stay identical and the working
        // copy is not removed.
        QVERIFY(!files.EncDataFile(copy, stored, true));
        QCOMPARE(readBytes(stored), before);
        QCOMPARE(entries(env.paths().workFolder),
                 content.isEmpty() ? QStringList() : QStringList({"temp_01000000000.lsdt"}));
    }

    void relativeToAbsolute_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // "<P>" = the program folder
        QTest::newRow("backslashes") << ".\\项目文件\\a.gdxm"
                                     << "<P>项目文件/a.gdxm";
        QTest::newRow("mixed") << ".\\项目文件/a.gdxm"
                               << "<P>项目文件/a.gdxm";
        QTest::newRow("slashes") << "./BZ/XM.bxm"
                                 << "<P>BZ/XM.bxm";
        QTest::newRow("prefix only") << ".\\"
                                     << "<P>";
        QTest::newRow("absolute") << "/srv/项目/a.gdxm"
                                  << "/srv/项目/a.gdxm";
        QTest::newRow("parent folder") << "..\\a.gdxm"
                                       << "..\\a.gdxm";
        QTest::newRow("plain relative") << "BZ\\XM.bxm"
                                        << "BZ\\XM.bxm";
        QTest::newRow("dot name") << ".hidden/a"
                                  << ".hidden/a";
        QTest::newRow("empty") << ""
                               << "";
    }
    void relativeToAbsolute() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        test::TestEnv env;
        StoredFiles files(env.paths(), env.secrets());
        // Only a leading ".\" or "./" is replaced by the program folder, which ends in a
        // separator, and the rest then uses forward slashes; "..\", plain relative, ".hidden" and
        // absolute paths pass through unchanged, backslashes included, and empty stays empty.
        QCOMPARE(files.XDToZD(path), expected.replace("<P>", env.paths().programFolder));
    }

    void absoluteToStored_data() {
        QTest::addColumn<QString>("path"); // "<P>" = the program folder
        QTest::addColumn<QString>("expected");
        QTest::newRow("inside") << "<P>项目文件/a.gdxm"
                                << ".\\项目文件/a.gdxm";
        QTest::newRow("backslashes inside") << "<P>项目文件\\a.gdxm"
                                            << ".\\项目文件/a.gdxm";
        QTest::newRow("other letter case") << "<UP>项目文件/a.gdxm"
                                           << ".\\项目文件/a.gdxm";
        QTest::newRow("program folder itself") << "<P>"
                                               << ".\\";
        QTest::newRow("sibling with longer name") << "<P-1>2/a.gdxm"
                                                  << "<P-1>2/a.gdxm";
        QTest::newRow("outside") << "/srv/a.gdxm"
                                 << "/srv/a.gdxm";
        QTest::newRow("already relative") << ".\\BZ\\XM.bxm"
                                          << ".\\BZ\\XM.bxm";
    }
    void absoluteToStored() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        test::TestEnv env;
        StoredFiles files(env.paths(), env.secrets());
        const QString p = env.paths().programFolder;
        auto expand = [&](QString s) {
            // "<P-1>" is the program folder without its trailing separator, so "<P-1>2" names a
            // sibling folder whose name starts with the program folder's name; "<UP>" is the
            // folder upper-cased.
            return s.replace("<P-1>", p.chopped(1)).replace("<UP>", p.toUpper()).replace("<P>", p);
        };
        // Inside the program folder, matched without regard to letter case, the path becomes ".\"
        // plus the rest with forward slashes; the sibling row shows the match must end at a
        // separator, and paths outside or already relative come back unchanged.
        QCOMPARE(files.GetSaveItemPath(expand(path)), expand(expected));
    }

    void bothStoredFormsReachTheSameFile() {
        test::TestEnv env;
        StoredFiles files(env.paths(), env.secrets());
        const QString stored = storeProject(env, files, {"甲"});
        // The stored form keeps ".\" but uses "/" after it, and XDToZD turns it back into the
        // exact absolute path.
        const QString relative = files.GetSaveItemPath(stored);
        QCOMPARE(relative, QStringLiteral(".\\项目文件/a.gdxm"));
        QCOMPARE(files.XDToZD(relative), stored);
        const QString otherCase = env.paths().programFolder.toUpper() + QStringLiteral("项目文件/a.gdxm");
        QCOMPARE(files.XDToZD(files.GetSaveItemPath(otherCase)), stored);
        // DecDataFile resolves the relative form to the same file, so both working copies hold the
        // same rows.
        QCOMPARE(namesIn(files.DecDataFile(relative)), namesIn(files.DecDataFile(stored)));
    }

    void uniqueNames_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free name") << QStringList() << "a.gdxm"
                                   << "a.gdxm";
        QTest::newRow("taken") << QStringList{"a.gdxm"} << "a.gdxm"
                               << "a-01.gdxm";
        QTest::newRow("taken twice") << QStringList{"a.gdxm", "a-01.gdxm"} << "a.gdxm"
                                     << "a-02.gdxm";
        QTest::newRow("numbered") << QStringList{"a-03.gdxm"} << "a-03.gdxm"
                                  << "a-04.gdxm";
        QTest::newRow("numbered, next taken") << QStringList{"a-03.gdxm", "a-04.gdxm"} << "a-03.gdxm"
                                              << "a-05.gdxm";
        QTest::newRow("suffix not numeric") << QStringList{"x-ab.gdxm"} << "x-ab.gdxm"
                                            << "x-ab-01.gdxm";
        QTest::newRow("one letter in suffix") << QStringList{"x-1a.gdxm"} << "x-1a.gdxm"
                                              << "x-1a-01.gdxm";
        QTest::newRow("past 99") << QStringList{"b-99.gdxm"} << "b-99.gdxm"
                                 << "b-100.gdxm";
        QTest::newRow("no extension") << QStringList{"项目"} << "项目"
                                      << "项目-01";
        QTest::newRow("two dots") << QStringList{"a.b.lsdt"} << "a.b.lsdt"
                                  << "a.b-01.lsdt";
        QTest::newRow("time stamp") << QStringList{"temp_13101010123.lsdt"} << "temp_13101010123.lsdt"
                                    << "temp_13101010123-01.lsdt";
    }
    void uniqueNames() {
        QFETCH(QStringList, existing);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        test::TestEnv env;
        const QString folder = env.root() + "/f/";
        QVERIFY(QDir().mkpath(folder));
        for (const QString& name : existing)
            QVERIFY(writeBytes(folder + name, "x"));
        // A free path comes back as is; otherwise "-01" goes before the last extension, or a stem
        // already ending in "-" plus digits only has that number raised, skipping taken names:
        // a-03 with a-04 taken gives a-05, b-99 gives b-100, x-1a gives x-1a-01.
        QCOMPARE(StoredFiles::GetOnlyFile(folder + path), folder + expected);
    }

    void listingAndDeletingFiles() {
        test::TestEnv env;
        const QString folder = env.root() + "/list";
        // d.txt is created as a folder, so the listings show whether folders count.
        QVERIFY(QDir().mkpath(folder + "/d.txt"));
        for (const char* name : {"a.txt", "B.TXT", "c.dat", ".h.txt", "e"})
            QVERIFY(writeBytes(folder + "/" + name, "x"));

        // Matching ignores letter case and includes hidden names and the folder; the order is by
        // name, also ignoring case.
        QCOMPARE(StoredFiles::TraDir(folder, "*.txt", true),
                 QStringList({".h.txt", "a.txt", "B.TXT", "d.txt"}));
        // With false, each name loses its last extension, so ".h.txt" gives ".h".
        QCOMPARE(StoredFiles::TraDir(folder, "*.txt", false), QStringList({".h", "a", "B", "d"}));
        // "*.*" matches all six entries, including "e", which has no dot, and the folder.
        QCOMPARE(StoredFiles::TraDir(folder, "*.*", true).size(), 6);
        // A missing folder gives an empty list rather than a failure.
        QCOMPARE(StoredFiles::TraDir(folder + "/none", "*.*", true), QStringList());

        // DelFile matches without regard to case and removes files only; the folder d.txt survives
        // both calls.
        QVERIFY(StoredFiles::DelFile(folder, "*.TXT"));
        QCOMPARE(entries(folder), QStringList({"c.dat", "d.txt", "e"})); // folders are not files
        QVERIFY(StoredFiles::DelFile(folder, "*.*"));
        QCOMPARE(entries(folder), QStringList({"d.txt"}));
    }

    void deletingFolders() {
        test::TestEnv env;
        const QString folder = env.root() + "/tree";
        QVERIFY(QDir().mkpath(folder + "/a/b"));
        QVERIFY(writeBytes(folder + "/a/b/c.gdxm", "x"));
        QVERIFY(writeBytes(folder + "/.hidden", "x"));
        // A read-only file deep in the tree and a hidden file must not stop the removal.
        QFile::setPermissions(folder + "/a/b/c.gdxm", QFile::ReadOwner);
        QVERIFY(StoredFiles::DelDirectory(folder));
        QVERIFY(!QFileInfo::exists(folder));
        // Removing a folder that no longer exists reports failure, as do empty and blank paths,
        // and none of these calls touches the test root.
        QVERIFY(!StoredFiles::DelDirectory(folder));
        QVERIFY(!StoredFiles::DelDirectory(QString()));
        QVERIFY(!StoredFiles::DelDirectory(QStringLiteral("  ")));
        QVERIFY(QFileInfo::exists(env.root()));
    }

    // A killed process cannot clean up after itself: its private folder is
    // removed by the next run. Folders of processes that still run, other
    // names and links stay.
    void staleProcessFoldersAreRemoved() {
        test::TestEnv env;
        const QString parent = env.root() + QStringLiteral("/tmp");
        QVERIFY(QDir().mkpath(parent));
        QProcess finished;
        // A process that has already finished gives a pid with no running process behind it.
        finished.start(QStringLiteral("true"), QStringList());
        QVERIFY(finished.waitForStarted());
        const qint64 deadPid = finished.processId();
        QVERIFY(finished.waitForFinished());
        const qint64 own = QCoreApplication::applicationPid();
        // Only the first name is stale: the own pid runs, pid 1 is kept, "short" has five
        // characters where the others have six, and "other" has a different prefix.
        const QStringList made = {QStringLiteral("quarno-cli-%1-Ab3dE9").arg(deadPid),
                                  QStringLiteral("quarno-cli-%1-Zz9Yy8").arg(own),
                                  QStringLiteral("quarno-cli-1-Ab3dE9"), // init runs, or is not ours to see
                                  QStringLiteral("quarno-cli-%1-short").arg(deadPid),
                                  QStringLiteral("other-%1-Ab3dE9").arg(deadPid)};
        for (const QString& name : made) {
            QVERIFY(QDir().mkpath(parent + QLatin1Char('/') + name));
            QVERIFY(writeBytes(parent + QLatin1Char('/') + name + QStringLiteral("/temp_1.lsdt"), "copy"));
        }
        // A link named like a stale folder and pointing at one must stay, even though its target
        // is removed.
        QVERIFY(QFile::link(parent + QLatin1Char('/') + made[0],
                            parent + QStringLiteral("/quarno-cli-%1-Link99").arg(deadPid)));
        // The return value counts the folders removed: one.
        QCOMPARE(StoredFiles::removeStaleProcessFolders(parent, QStringLiteral("quarno-cli")), 1);
        QStringList left = made.mid(1);
        left << QStringLiteral("quarno-cli-%1-Link99").arg(deadPid);
        left.sort();
        QCOMPARE(entries(parent), left);
    }

    void aProcessFolderIsOwnerOnly() {
        test::TestEnv env;
        // The template puts the prefix and the own pid before the random tail, which is the form
        // removeStaleProcessFolders recognises.
        QTemporaryDir dir(StoredFiles::processFolderTemplate(env.root(), QStringLiteral("quarno-cli")));
        QVERIFY(dir.isValid());
        QVERIFY(QFileInfo(dir.path())
                    .fileName()
                    .startsWith(QStringLiteral("quarno-cli-%1-").arg(QCoreApplication::applicationPid())));
        // Grants others read and execute first, so makeOwnerOnly has bits to clear.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
        QVERIFY(StoredFiles::makeOwnerOnly(dir.path()));
        // The User bits describe the current user rather than the file's mode, so they are masked
        // off; what remains must be owner read, write and execute only.
        QCOMPARE(QFileInfo(dir.path()).permissions() &
                     ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void whyAStoredFileGivesNoWorkingCopy_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("copySide");
        QTest::newRow("missing") << "missing"
                                 << "%1 does not exist" << false;
        QTest::newRow("folder") << "folder"
                                << "%1 is not a regular file" << false;
        QTest::newRow("damaged") << "damaged"
                                 << "%1 is not a stored data file" << false;
        QTest::newRow("working-copy folder blocked") << "blocked"
                                                     << "cannot create the folder %2" << true;
    }
    void whyAStoredFileGivesNoWorkingCopy() {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QFETCH(bool, copySide);
        test::TestEnv env;
        const QString work = env.root() + QStringLiteral("/work/");
        // Uses a work folder of its own under the test root, so the "blocked" row can put a file
        // in its way.
        StoredFiles files(AppPaths::at(env.paths().programFolder, work), env.secrets());
        const QString stored = env.root() + QStringLiteral("/a.gdxm");
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(stored));
        else if (kind == QLatin1String("damaged"))
            QVERIFY(writeBytes(stored, "no archive"));
        else if (kind == QLatin1String("blocked")) {
            QVERIFY(writeBytes(stored, "no archive"));
            // A regular file at the work folder's path makes creating the folder fail; the stored
            // file is damaged too, yet the expected message is the folder one, so that check comes
            // first.
            QVERIFY(writeBytes(env.root() + QStringLiteral("/work"), "a file where the folder goes"));
        }
        QString why;
        // Starts at the opposite of the expected value, so the comparison proves that DecDataFile
        // writes the flag.
        bool workingCopyFailed = !copySide;
        QVERIFY(files.DecDataFile(stored, &why, &workingCopyFailed).isEmpty());
        // %1 stands for the stored path and %2 for the work folder with its trailing slash.
        QCOMPARE(why, error.replace(QStringLiteral("%1"), stored).replace(QStringLiteral("%2"), work));
        QCOMPARE(workingCopyFailed, copySide);
    }

    void databasePasswordFollowsTheStoredFile() {
        test::TestEnv env;
        StoredFiles files(env.paths(), env.secrets());
        // The password follows the stored file's extension, matched without regard to letter case,
        // and a relative path works too.
        QCOMPARE(files.databasePasswordFor("a.GDXM"), env.secrets().projectPassword);
        QCOMPARE(files.databasePasswordFor(".\\Data\\GL.xgl"), env.secrets().managementPassword);
        QCOMPARE(files.databasePasswordFor("x.bde"), env.secrets().libraryPassword);
    }
};

// Registers the class with the test runner; the moc include follows because Q_OBJECT is declared
// in this .cpp file.
QUARNO_TEST(StoredFilesTest)
#include "StoredFilesTest.moc"
