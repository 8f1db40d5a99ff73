// pack / unpack: turn the readable data sources into stored data files and
// back. The build packs every file of data/ this way, so a malformed source
// fails the build with the file and line of the statement at fault.
#include "Commands.h"

#include "AppPaths.h"
#include "Archive.h"
#include "IniFile.h"
#include "Secrets.h"
#include "StoredFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace quarno::cli {

namespace {

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
struct StmtFinalizer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

Secrets installationSecrets() {
    const AppPaths paths = AppPaths::detect(QCoreApplication::applicationDirPath());
    if (QFileInfo::exists(paths.configFile()))
        return Secrets::fromConfig(IniFile(paths.configFile()));
    return Secrets::defaults();
}

QString sqliteError(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

Db openDatabase(const QString& path, int flags, QString* error) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, flags, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, db ? sqliteError(db.get()) : QString());
        return {};
    }
    return db;
}

// Skips blanks and SQL comments, so that a statement's line is that of its
// first word rather than of the comment above it.
const char* skipBlanksAndComments(const char* p, const char* end) {
    while (p < end) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') {
            ++p;
        } else if (end - p >= 2 && p[0] == '-' && p[1] == '-') {
            while (p < end && *p != '\n')
                ++p;
        } else if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
            const char* close = p + 2;
            while (close + 1 < end && !(close[0] == '*' && close[1] == '/'))
                ++close;
            if (close + 1 >= end)
                return p; // unterminated: let SQLite report it
            p = close + 2;
        } else {
            break;
        }
    }
    return p;
}

// Runs a UTF-8 SQL text statement by statement into `db`. On an error the
// message names the source and the line where the failing statement starts.
bool runSqlSource(sqlite3* db, const QString& sourceName, const QByteArray& text, QString* error) {
    const char* begin = text.constData();
    const char* end = begin + text.size();
    if (text.startsWith("\xEF\xBB\xBF"))
        begin += 3;
    const char* p = begin;
    auto report = [&](const char* statementStart) {
        const qsizetype line = 1 + std::count(text.constData(), statementStart, '\n');
        *error = QStringLiteral("%1:%2: %3").arg(sourceName).arg(line).arg(sqliteError(db));
        return false;
    };
    while (true) {
        const char* start = skipBlanksAndComments(p, end);
        if (start >= end)
            break;
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, start, int(end - start), &raw, &tail);
        Stmt stmt(raw);
        if (rc != SQLITE_OK)
            return report(start);
        if (stmt) {
            int step;
            while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            }
            if (step != SQLITE_DONE)
                return report(start);
        }
        if (tail == nullptr || tail <= start)
            break;
        p = tail;
    }
    if (sqlite3_get_autocommit(db) == 0) {
        *error = QStringLiteral("%1: a transaction is left open at the end").arg(sourceName);
        return false;
    }
    return true;
}

bool execute(sqlite3* db, const char* sql, QString* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    *error = QString::fromUtf8(message ? message : "unknown error");
    sqlite3_free(message);
    return false;
}

// Fills `target` (a new file) from a .sql source or a snapshot of a plain
// database, ready to ship: rollback journal mode, compacted.
bool buildDatabase(const QString& source, const QString& target, QString* error) {
    if (source.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive)) {
        QFile f(source);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(source, f.errorString());
            return false;
        }
        const QByteArray text = f.readAll();
        Db db = openDatabase(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
        if (!db)
            return false;
        // A scratch file until it is packed: no need to sync each statement.
        if (!execute(db.get(), "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF", error) ||
            !runSqlSource(db.get(), source, text, error))
            return false;
    } else if (!snapshotDatabase(source, target, error)) {
        return false;
    }
    Db db = openDatabase(target, SQLITE_OPEN_READWRITE, error);
    if (!db)
        return false;
    if (!execute(db.get(), "PRAGMA journal_mode=DELETE; VACUUM", error)) {
        *error = QStringLiteral("cannot compact %1: %2").arg(source, *error);
        return false;
    }
    return true;
}

// Puts a plain file in place the way archives are written: complete or not at all.
bool copyReplacing(const QString& from, const QString& to, QString* error) {
    QFile in(from);
    QSaveFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1").arg(to);
        return false;
    }
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (out.write(chunk) != chunk.size()) {
            *error = QStringLiteral("cannot write %1: %2").arg(to, out.errorString());
            return false;
        }
    if (in.error() != QFile::NoError || !out.commit()) {
        *error = QStringLiteral("cannot write %1").arg(to);
        return false;
    }
    return true;
}

int pack(const QStringList& args) {
    if (args.size() != 2)
        return usageError(QStringLiteral("pack"));
    const QString& source = args[0];
    const QString& stored = args[1];
    if (!QFileInfo(source).isFile()) {
        err(QStringLiteral("quarno-cli: pack: %1 does not exist").arg(source));
        return 1;
    }
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        err(QStringLiteral("quarno-cli: pack: no temporary folder"));
        return 1;
    }
    const QString database = scratch.filePath(QStringLiteral("data.db"));
    QString error;
    if (!buildDatabase(source, database, &error)) {
        // "FILE:LINE: message" for source errors, as compilers print them.
        err(error.startsWith(source) ? error : QStringLiteral("quarno-cli: pack: ") + error);
        return 1;
    }

    QDir().mkpath(QFileInfo(stored).absolutePath());
    // "BZ/temp.bls" is the one stored file that is a plain database.
    const bool ok = stored.endsWith(QLatin1String(".bls"), Qt::CaseInsensitive)
                        ? copyReplacing(database, stored, &error)
                        : [&] {
                              const Secrets secrets = installationSecrets();
                              return writeArchive(database, stored, secrets.archivePassword,
                                                  secrets.kdfIterations, &error);
                          }();
    if (!ok) {
        err(QStringLiteral("quarno-cli: pack: ") + error);
        return 1;
    }
    return 0;
}

int unpack(const QStringList& args) {
    if (args.size() != 2)
        return usageError(QStringLiteral("unpack"));
    const QString& stored = args[0];
    const QString& plain = args[1];
    if (QFileInfo::exists(plain) || QFileInfo(plain).isSymLink()) {
        err(QStringLiteral("quarno-cli: unpack: %1 already exists").arg(plain));
        return 1;
    }
    QString error;
    if (!readArchive(stored, plain, installationSecrets().archivePassword, &error)) {
        err(QStringLiteral("quarno-cli: unpack: ") + error);
        return 1;
    }
    return 0;
}

} // namespace

static CommandRegistrar packCommand({
    QStringLiteral("pack"),
    QStringLiteral("pack SOURCE STORED_FILE"),
    QStringLiteral("writes a stored data file from a .sql source or a plain SQLite database "
                   "(a .bls target stays a plain database)"),
    pack,
});

static CommandRegistrar unpackCommand({
    QStringLiteral("unpack"),
    QStringLiteral("unpack STORED_FILE PLAIN_DB"),
    QStringLiteral("reads a stored data file into a new plain SQLite database"),
    unpack,
});

} // namespace quarno::cli
