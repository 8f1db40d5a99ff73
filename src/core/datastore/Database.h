#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quarno {

class Database;

namespace detail {
struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
};
} // namespace detail

// A prepared statement borrowed from its connection's cache. It is reset and
// its bindings cleared when the handle goes out of scope, so a cached
// statement never stays open (an open read would block writers).
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    bool isValid() const { return stmt_ != nullptr; }
    QString error() const { return error_; }

    // Binding is 1-based as in SQLite; QVariant types map to SQLite types
    // (invalid or null QVariant → NULL, bool → 1/0, numbers, text, bytes).
    Statement& bind(int index, const QVariant& value);
    Statement& bindAll(const QVariantList& values);

    // Advances to the next row: true while there is one. On an error it
    // returns false and error() tells why.
    bool next();
    // Runs a statement that returns no rows; false on error.
    bool exec();
    // Resets the statement so it can run again with new bindings.
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    QVariant value(int column) const;
    QString text(int column) const;
    double real(int column) const;
    qint64 integer(int column) const;
    bool isNull(int column) const;

private:
    friend class Database;
    Statement(sqlite3_stmt* stmt, detail::CachedStatement* cacheEntry, Database* owner);
    void release();

    sqlite3_stmt* stmt_ = nullptr;
    Database* owner_ = nullptr;                     // counts this statement's failure
    detail::CachedStatement* cacheEntry_ = nullptr; // null for a private statement
    QString error_;
};

// Rows read into memory: grids and callers get them whole, the statement is
// stepped to its end and released at once.
struct QueryResult {
    bool ok = true;
    QString error;
    QStringList columns;
    std::vector<QVariantList> rows;

    int columnIndex(const QString& name) const; // without case; -1 when absent
    QVariant value(size_t row, const QString& column) const;
    bool isEmpty() const { return rows.empty(); }
    size_t size() const { return rows.size(); }
};

// One SQLite connection with a cache of prepared statements and the SQL
// functions the program's statements use (cint, clng, cdbl, cstr,
// isnumeric, jet_val, space and the aggregate first).
class Database {
public:
    enum class Mode { ReadWrite, ReadWriteCreate, ReadOnly };

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens a database file. Working copies use journal_mode=DELETE (the
    // file must stand alone) and synchronous=NORMAL. Returns null and sets
    // `error` on failure.
    static std::unique_ptr<Database> open(const QString& path, QString* error = nullptr,
                                          Mode mode = Mode::ReadWrite);

    sqlite3* handle() const { return db_; }
    QString path() const { return path_; }
    QString lastError() const;

    // A cached prepared statement; an invalid one (see error()) on failure.
    Statement prepare(const QString& sql);
    // Runs one statement with parameters; false and `error` on failure.
    bool exec(const QString& sql, const QVariantList& params = {}, QString* error = nullptr);
    // Runs a script of several statements without parameters.
    bool execScript(const QString& sql, QString* error = nullptr);
    // Reads every row of a query.
    QueryResult query(const QString& sql, const QVariantList& params = {});
    // The first column of the first row, or `fallback` when there is none.
    QVariant scalar(const QString& sql, const QVariantList& params = {},
                    const QVariant& fallback = QVariant());

    // Whether `sql` is exactly one statement that only reads.
    bool isReadOnlyStatement(const QString& sql, QString* error = nullptr);

    qint64 lastInsertId() const;
    int changes() const;
    bool inTransaction() const;

    bool hasTable(const QString& table, const QString& schema = QStringLiteral("main"));
    QStringList columnsOf(const QString& table, const QString& schema = QStringLiteral("main"));
    QStringList tables(const QString& schema = QStringLiteral("main"));

    // ATTACH/DETACH (not allowed inside a transaction).
    bool attach(const QString& file, const QString& alias, QString* error = nullptr);
    bool detach(const QString& alias, QString* error = nullptr);
    bool isAttached(const QString& alias);

    // Drops every cached statement (before closing, or after a schema change
    // that must not reuse old plans).
    void clearStatementCache();

    // Every statement that failed on this connection (prepare, step, script)
    // is counted, whether or not its caller looked at the result: a command
    // compares the count before and after its work to know that nothing
    // failed. A caller that finds a result unusable for its own reasons
    // (an aggregate without a row) notes it here too.
    int failureCount() const { return failures_; }
    QString firstFailure() const { return firstFailure_; }
    // The text of the latest failure; unlike lastError() it survives the statements that
    // follow (a rollback), so a command that gave up can still say why.
    QString lastFailure() const { return lastFailure_; }
    void noteFailure(const QString& error);
    void resetFailures() {
        failures_ = 0;
        firstFailure_.clear();
        lastFailure_.clear();
    }

    // PRAGMA quick_check: an empty text when the file is sound, otherwise
    // the first problems SQLite reports.
    QString quickCheck();

private:
    friend class Statement;
    Database(sqlite3* db, QString path);

    sqlite3* db_ = nullptr;
    QString path_;
    // Node-based: entries keep their address while others come and go.
    std::unordered_map<QString, detail::CachedStatement> cache_;
    int failures_ = 0;
    QString firstFailure_;
    QString lastFailure_;
};

// Batching only, for speed: one transaction around many single writes (a computation, a
// rebuild of search keys). Everything is committed when the scope ends, whatever failed
// inside; nothing is ever rolled back. Inside an open transaction it does nothing, so the work
// becomes part of the enclosing scope.
class WriteBatch {
public:
    explicit WriteBatch(Database& db);
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // Commits now (the destructor would anyway); false when the commit failed.
    bool commit();

private:
    Database& db_;
    bool owner_ = false;
};

// All or nothing, for a user command that changes several rows: the work inside is kept only
// when commit() is called and succeeds. Leaving the scope without it (an early return after a
// failure) rolls everything back to the start. commit() itself refuses, and rolls back, when
// any statement on the connection failed since the scope opened, so a failure the command did
// not look at is not kept half done either. It is a savepoint: inside an open transaction or
// another scope it undoes its own part alone; outermost, commit() commits.
class AllOrNothing {
public:
    explicit AllOrNothing(Database& db, const QString& name = QStringLiteral("quarno_command"));
    ~AllOrNothing();
    AllOrNothing(const AllOrNothing&) = delete;
    AllOrNothing& operator=(const AllOrNothing&) = delete;

    // Whether the scope was opened (and is not yet committed or rolled back).
    bool isOpen() const { return open_; }
    // Keeps the work; false (and everything undone) when a statement failed inside, the scope
    // never opened or the commit itself failed. error() then tells why.
    bool commit();
    void rollback();
    QString error() const { return error_; }

private:
    Database& db_;
    QString name_;
    bool open_ = false;
    int failuresAtStart_ = 0;
    QString error_;
};

// Registers the program's SQL functions on a connection.
bool registerSqlFunctions(sqlite3* db);

// Quotes an identifier for SQL text ("name" with doubled quotes). Values are
// always bound as parameters; only names of tables and columns that the
// program itself chooses are ever put into SQL text.
QString quoteIdentifier(const QString& name);

} // namespace quarno
