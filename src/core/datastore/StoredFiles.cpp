/*
 * Moves the program's data between stored archive files and plain SQLite working copies, and
 * manages the file and folder names around them. DecDataFile unpacks a stored file into a newly
 * named working copy in the work folder. EncDataFile checks that copy, compacts it with VACUUM
 * INTO into a temporary snapshot beside it, checks the snapshot, archives it over the stored file,
 * and leaves a message in lastWriteError_ on failure. Paths starting with "./" or ".\" are
 * relative to the program folder and are converted by XDToZD and GetSaveItemPath. Per-process
 * folders carry the process ID, so removeStaleProcessFolders can delete those whose process has
 * ended.
 */
#include "StoredFiles.h"

#include "Archive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

#include <sqlite3.h>

#include <memory>

namespace quarno {

namespace {

// Deleters for std::unique_ptr, so every early return closes the connection and finalizes the
// statement.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

// Other parts of the program may hold the working copy open, even in the
// middle of a write; a snapshot waits that long for their commit.
constexpr int kBusyTimeoutMs = 10000;

// The same rule as the formula services' IsNum for the two characters of a
// "-NN" suffix: non-empty, only digits, "-" and ".".
bool looksNumeric(QStringView text) {
    // Empty text fails. QChar::isDigit also accepts non-ASCII digits, so the < 128 test keeps to
    // "0" through "9".
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    return true;
}

QString wildcardMask(const QString& mask) {
    // "*.*" means every file, with or without an extension.
    return mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
}

} // namespace

bool snapshotDatabase(const QString& database, const QString& target, QString* error) {
    // Appends SQLite's message when a handle exists, and returns false so callers can return its
    // result directly.
    auto fail = [&](sqlite3* db, const QString& what) {
        if (error)
            *error = what + (db ? QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db)) : QString());
        return false;
    };
    sqlite3* raw = nullptr;
    // No CREATE flag: a missing database must fail, not turn up empty.
    const int rc = sqlite3_open_v2(database.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // The handle is wrapped before the result check because sqlite3_open_v2 usually returns a
    // handle even on failure, and that handle must still be closed.
    std::unique_ptr<sqlite3, DbCloser> db(raw);
    if (rc != SQLITE_OK)
        return fail(db.get(), QStringLiteral("cannot open %1").arg(database));
    // Lets the compaction wait up to kBusyTimeoutMs for locks held by other connections before
    // failing as busy.
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);

    sqlite3_stmt* rawStmt = nullptr;
    // The target is bound as a parameter, so any path text works without quoting.
    if (sqlite3_prepare_v2(db.get(), "VACUUM INTO ?1", -1, &rawStmt, nullptr) != SQLITE_OK)
        return fail(db.get(), QStringLiteral("cannot compact %1").arg(database));
    std::unique_ptr<sqlite3_stmt, StmtFinalizer> stmt(rawStmt);
    const QByteArray targetUtf8 = target.toUtf8();
    sqlite3_bind_text(stmt.get(), 1, targetUtf8.constData(), int(targetUtf8.size()), SQLITE_TRANSIENT);
    // VACUUM INTO writes the whole database into the target in one step, and yields SQLITE_DONE on
    // success.
    if (sqlite3_step(stmt.get()) != SQLITE_DONE)
        return fail(db.get(), QStringLiteral("cannot compact %1").arg(database));
    return true;
}

// Returns an empty string when the file passes, otherwise the first problem quick_check reports or
// SQLite's error text. The argument 1 limits the report to one row.
QString quickCheckDatabaseFile(const QString& database) {
    sqlite3* raw = nullptr;
    // Opened without CREATE, so a missing file is reported as an open failure instead of being
    // created.
    const int rc = sqlite3_open_v2(database.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, DbCloser> db(raw);
    if (rc != SQLITE_OK)
        return QStringLiteral("cannot open %1: %2")
            .arg(database,
                 raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString::fromUtf8(sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    sqlite3_stmt* rawStmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), "PRAGMA quick_check(1)", -1, &rawStmt, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db.get()));
    std::unique_ptr<sqlite3_stmt, StmtFinalizer> stmt(rawStmt);
    const int step = sqlite3_step(stmt.get());
    if (step != SQLITE_ROW)
        return QString::fromUtf8(sqlite3_errmsg(db.get()));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    const QString result = text ? QString::fromUtf8(text) : QString();
    // quick_check returns the single row "ok" when it finds nothing.
    return result == QLatin1String("ok") ? QString() : result;
}

StoredFiles::StoredFiles(AppPaths paths, Secrets secrets)
    : paths_(std::move(paths)), secrets_(std::move(secrets)) {}

// Returns the new working copy's path, or an empty string with error set. workingCopyFailed is set
// true when the work folder cannot be made, or as readArchive reports it.
QString StoredFiles::DecDataFile(const QString& storedFile, QString* error, bool* workingCopyFailed) {
    const QString stored = XDToZD(storedFile);
    if (workingCopyFailed)
        *workingCopyFailed = false;
    const QFileInfo info(stored);
    // A folder or a missing path is refused before any work folder is made.
    if (!info.isFile()) {
        if (error)
            *error = info.exists() ? QStringLiteral("%1 is not a regular file").arg(stored)
                                   : QStringLiteral("%1 does not exist").arg(stored);
        return {};
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(paths_.workFolder)) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(paths_.workFolder);
        if (workingCopyFailed)
            *workingCopyFailed = true;
        return {};
    }
    // The name can be taken between choosing and creating it (another
    // program instance); readArchive never overwrites, so choose again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString workingCopy = newWorkingCopyName();
        if (readArchive(stored, workingCopy, secrets_.archivePassword, error, workingCopyFailed))
            return workingCopy;
        // If the failed attempt left no file under the chosen name, the failure was not a name
        // clash, so the call returns with whatever readArchive wrote to error.
        if (!QFileInfo::exists(workingCopy))
            return {};
    }
    // After three clashes the result is empty, and error holds the last attempt's message.
    return {};
}

// Returns false with a message in lastWriteError_ on failure. The stored file is touched only by
// writeArchive, after every check has passed. checkWorkingCopy adds a quick_check of the copy
// itself before the snapshot.
bool StoredFiles::EncDataFile(const QString& workingCopy, const QString& storedFile, bool move,
                              bool checkWorkingCopy) {
    // Cleared first, so any message belongs to this call.
    lastWriteError_.clear();
    const QFileInfo copy(workingCopy);
    if (!copy.isFile()) {
        lastWriteError_ = QStringLiteral("the working copy %1 does not exist").arg(workingCopy);
        return false;
    }
    const QString stored = XDToZD(storedFile);
    if (checkWorkingCopy) {
        const QString damage = quickCheckDatabaseFile(workingCopy);
        if (!damage.isEmpty()) {
            lastWriteError_ =
                QStringLiteral("the working copy is damaged (%1); the stored file was kept").arg(damage);
            return false;
        }
    }

    // The snapshot is both the compaction and a consistent image of a copy
    // that stays open. Named like a working copy so that a leftover of a
    // crash is swept up with the other orphaned working copies.
    QTemporaryFile snapshot(copy.absolutePath() + QStringLiteral("/temp_snapshot_XXXXXX.lsdt"));
    // QTemporaryFile fills the X's with a unique part and removes the file when it goes out of
    // scope, so the snapshot is deleted on every return.
    if (!snapshot.open())
        return false;
    snapshot.close(); // VACUUM INTO accepts an existing empty file
    QString error;
    if (!snapshotDatabase(workingCopy, snapshot.fileName(), &error)) {
        lastWriteError_ = error;
        return false;
    }
    // What is stored is the snapshot: it must be sound itself.
    const QString damage = quickCheckDatabaseFile(snapshot.fileName());
    if (!damage.isEmpty()) {
        lastWriteError_ =
            QStringLiteral("the compacted copy is damaged (%1); the stored file was kept").arg(damage);
        return false;
    }
    if (!writeArchive(snapshot.fileName(), stored, secrets_.archivePassword, secrets_.kdfIterations)) {
        lastWriteError_ = QStringLiteral("%1 could not be written").arg(stored);
        return false;
    }
    // The working copy is removed only after the archive has been written.
    if (move)
        QFile::remove(workingCopy);
    return true;
}

// Only a leading "./" or ".\" is rewritten: ".\data\a.db" becomes programFolder + "data/a.db", so
// programFolder must end with a separator. Other paths come back unchanged.
QString StoredFiles::XDToZD(const QString& path) const {
    if (!path.startsWith(QLatin1String(".\\")) && !path.startsWith(QLatin1String("./")))
        return path;
    QString rest = path.mid(2);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return paths_.programFolder + rest;
}

// Reverses XDToZD. With programFolder "/p/", "/p/data/a.db" becomes ".\data/a.db". The prefix test
// ignores case, and the inner separators stay "/". A path outside the folder is returned exactly
// as given.
QString StoredFiles::GetSaveItemPath(const QString& path) const {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!p.startsWith(paths_.programFolder, Qt::CaseInsensitive))
        return path;
    return QStringLiteral(".\\") + p.mid(paths_.programFolder.size());
}

// Returns path itself when nothing exists there. Otherwise it returns the first free name with a
// two-digit counter: "a/rep.txt" gives "a/rep-01.txt", and "a/rep-07.txt" continues at
// "a/rep-08.txt".
QString StoredFiles::GetOnlyFile(const QString& path) {
    if (!QFileInfo::exists(path))
        return path;
    // Only "/" splits off the folder. With no slash, slash is -1 and the folder part is empty.
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    // The extension starts at the last dot, so "x.tar.gz" keeps "x.tar" as its base.
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    const QString base = dot >= 0 ? name.left(dot) : name;
    const QString extension = dot >= 0 ? name.mid(dot) : QString();

    QString stem = base;
    int count = 1;
    if (base.size() >= 3 && base.at(base.size() - 3) == QLatin1Char('-')) {
        const QString digits = base.right(2);
        bool isInt = false;
        const int n = digits.toInt(&isInt);
        // Two characters like "--" or ".5" pass the numeric test but are no
        // counter; the whole base name is the stem then.
        if (looksNumeric(digits) && isInt) {
            stem = base.left(base.size() - 3);
            count = n + 1;
        }
    }
    // The loop ends only at a free name. "%.2d" pads to two digits but gives three past 99, so
    // "rep-99" is followed by "rep-100".
    for (;; ++count) {
        const QString candidate =
            folder + stem + QLatin1Char('-') + QString::asprintf("%.2d", count) + extension;
        // A dangling symbolic link counts as taken, because exists() follows the link and reports
        // it missing.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

// An empty or missing folder counts as success. Only files are removed, hidden ones included, and
// subfolders stay. Every match is tried, and the result is false if any removal failed.
bool StoredFiles::DelFile(const QString& folder, const QString& mask) {
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return true;
    bool ok = true;
    const QStringList names = dir.entryList({wildcardMask(mask)}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        ok = QFile::remove(dir.filePath(name)) && ok;
    return ok;
}

// Lists files and folders matching mask, sorted by name ignoring case. An empty folder name gives
// an empty list, not the current folder's entries.
QStringList StoredFiles::TraDir(const QString& folder, const QString& mask, bool withExtension) {
    if (folder.isEmpty())
        return {};
    QStringList names = QDir(folder).entryList(
        {wildcardMask(mask)}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDir::Name | QDir::IgnoreCase);
    if (!withExtension)
        for (QString& name : names) {
            // Cuts at the last dot: "a.tar.gz" gives "a.tar", and ".profile" gives an empty name.
            const int dot = int(name.lastIndexOf(QLatin1Char('.')));
            if (dot >= 0)
                name.truncate(dot);
        }
    return names;
}

bool StoredFiles::DelDirectory(const QString& folder) {
    // QDir("") is the current folder: never remove that by accident.
    if (folder.trimmed().isEmpty())
        return false;
    QDir dir(folder);
    // A missing folder gives false, unlike DelFile.
    if (!dir.exists())
        return false;
    return dir.removeRecursively();
}

namespace {

// Builds and caches one pattern per prefix, with the prefix escaped so its characters match
// literally. A name matches when it is the prefix, "-", a process ID, "-", then six letters or
// digits. Group 1 is the ID.
const QRegularExpression& processFolderPattern(const QString& prefix) {
    static QHash<QString, QRegularExpression> patterns;
    auto it = patterns.find(prefix);
    if (it == patterns.end())
        it = patterns.insert(
            prefix,
            QRegularExpression(
                QStringLiteral("^%1-(\\d+)-[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(prefix))));
    return *it;
}

// Signal 0 only tests whether the process exists. On other systems every process counts as
// running, so removeStaleProcessFolders removes nothing there.
bool processRuns(qint64 pid) {
#ifdef Q_OS_UNIX
    // EPERM: it runs under another user. Only "no such process" is gone.
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
#else
    Q_UNUSED(pid);
    return true;
#endif
}

} // namespace

// With parent "/tmp/", prefix "work" and process 4242 this gives "/tmp/work-4242-XXXXXX". The ID
// lets removeStaleProcessFolders tell whose folder it is.
QString StoredFiles::processFolderTemplate(const QString& parent, const QString& prefix) {
    return withTrailingSlash(parent) + prefix + QLatin1Char('-') +
           QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX");
}

bool StoredFiles::makeOwnerOnly(const QString& folder) {
    // Replaces every permission bit: the owner may read, write and enter, and group and others get
    // nothing.
    return QFile::setPermissions(folder,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

int StoredFiles::removeStaleProcessFolders(const QString& parent, const QString& prefix) {
    const QRegularExpression& pattern = processFolderPattern(prefix);
    const qint64 own = QCoreApplication::applicationPid();
    int removed = 0;
    const QFileInfoList entries =
        QDir(parent).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : entries) {
        const QRegularExpressionMatch m = pattern.match(fi.fileName());
        // Symbolic links are skipped, so a link matching the pattern never leads the removal into
        // its target.
        if (!m.hasMatch() || fi.isSymLink())
            continue;
#ifdef Q_OS_UNIX
        if (fi.ownerId() != ::getuid())
            continue; // another user's: not ours to judge
#endif
        const qint64 pid = m.captured(1).toLongLong();
        // A folder is removed only when its ID is not this process and no process with that ID
        // exists.
        if (pid == own || processRuns(pid))
            continue;
        // Only folders removed completely are counted.
        if (QDir(fi.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

// The name is "temp_", then day, hour, minute, second and millisecond as eleven digits, then
// ".lsdt". GetOnlyFile adds "-01" and up when that name exists. clock_, when set, supplies the
// time instead of the system clock. workFolder is joined directly, so it must end with a
// separator.
QString StoredFiles::newWorkingCopyName() const {
    const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();
    return GetOnlyFile(paths_.workFolder + QStringLiteral("temp_") +
                       now.toString(QStringLiteral("ddHHmmsszzz")) + QStringLiteral(".lsdt"));
}

} // namespace quarno
