/*
 * Wraps one SQLite connection for the program. Database opens a file, prepares statements through
 * a cache keyed by SQL text, and counts every failure on the connection. Statement is a move-only
 * handle that either borrows a cached sqlite3_stmt (its entry marked inUse) or owns a private one
 * and finalizes it. Work flows prepare, then bind/bindAll, then next/exec, then value/text, and
 * each step's error lands both in the handle's error_ and, through noteFailure, in the
 * connection's counters. QueryResult copies every row out so the statement goes back at once.
 * WriteBatch brackets work in BEGIN/COMMIT only when no transaction is open, while AllOrNothing
 * uses a named savepoint and compares failure counts to choose between RELEASE and ROLLBACK TO.
 */
#include "Database.h"

#include <QRegularExpression>
#include <sqlite3.h>

namespace quarno {

// ---- Statement -------------------------------------------------------------

Statement::Statement(sqlite3_stmt* stmt, detail::CachedStatement* cacheEntry, Database* owner)
    : stmt_(stmt), owner_(owner), cacheEntry_(cacheEntry) {}

// The source is emptied so that its destructor's release() does nothing, and a cache entry is
// handed back exactly once.
Statement::Statement(Statement&& other) noexcept
    : stmt_(other.stmt_), owner_(other.owner_), cacheEntry_(other.cacheEntry_),
      error_(std::move(other.error_)) {
    other.stmt_ = nullptr;
    other.owner_ = nullptr;
    other.cacheEntry_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement this handle held goes back to the cache (or is finalized) before the
        // other's is taken over.
        release();
        stmt_ = other.stmt_;
        owner_ = other.owner_;
        cacheEntry_ = other.cacheEntry_;
        error_ = std::move(other.error_);
        other.stmt_ = nullptr;
        other.owner_ = nullptr;
        other.cacheEntry_ = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    release();
}

// Resetting and clearing bindings means the next prepare() of the same text starts from a fresh
// state with every parameter unbound.
void Statement::release() {
    if (!stmt_)
        return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    // A cached statement only has its flag cleared and stays prepared for reuse; a private one (no
    // entry) is finalized here.
    if (cacheEntry_)
        cacheEntry_->inUse = false;
    else
        sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    cacheEntry_ = nullptr;
}

Statement& Statement::bind(int index, const QVariant& value) {
    if (!stmt_)
        return *this;
    int rc = SQLITE_OK;
    // Both an invalid QVariant and a null one of any type bind SQL NULL.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int(stmt_, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt_, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because b is a local
            // that dies at the end of this case.
            rc = sqlite3_bind_blob64(stmt_, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        // Any other type, such as QString or a date, goes through toString() and binds as UTF-8
        // text; a value that converts to nothing binds an empty string, not NULL.
        default: {
            const QByteArray b = value.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt_, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        }
    }
    // Only the first failure is kept and reported, so a run of bad bindings counts once; next()
    // then refuses to step while error_ is set.
    if (rc != SQLITE_OK && error_.isEmpty()) {
        error_ = QString::fromUtf8(sqlite3_errstr(rc));
        if (owner_)
            owner_->noteFailure(error_);
    }
    return *this;
}

Statement& Statement::bindAll(const QVariantList& values) {
    // Binding is positional: values[0] binds ?1 and values[1] binds ?2, and any parameters past
    // the list's end stay unbound and read as NULL.
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values[i]);
    return *this;
}

bool Statement::next() {
    // A handle with a recorded error, from binding or an earlier step, never steps again until
    // reset() clears it.
    if (!stmt_ || !error_.isEmpty())
        return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    // SQLITE_DONE ends the rows cleanly; any other code takes the connection's current message
    // text.
    if (rc != SQLITE_DONE) {
        error_ = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
        if (owner_)
            owner_->noteFailure(error_);
    }
    return false;
}

bool Statement::exec() {
    if (!stmt_)
        return false;
    // Every row is stepped and discarded, so a SELECT given to exec() also runs to its end.
    while (next()) {
    }
    return error_.isEmpty();
}

// Unlike release(), the statement stays with this handle; clearing error_ lets next() step again.
void Statement::reset() {
    if (!stmt_)
        return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    error_.clear();
}

int Statement::columnCount() const {
    return stmt_ ? sqlite3_column_count(stmt_) : 0;
}

QString Statement::columnName(int column) const {
    return stmt_ ? QString::fromUtf8(sqlite3_column_name(stmt_, column)) : QString();
}

QVariant Statement::value(int column) const {
    if (!stmt_)
        return {};
    // The storage type of this column in the current row picks the result: INTEGER gives qint64,
    // FLOAT gives double, TEXT gives QString, BLOB gives QByteArray, and NULL gives an invalid
    // QVariant.
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt_, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt_, column));
    case SQLITE_TEXT:
        return QVariant(text(column));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(stmt_, column);
        const int n = sqlite3_column_bytes(stmt_, column);
        return QVariant(QByteArray(static_cast<const char*>(p), n));
    }
    default:
        return QVariant();
    }
}

QString Statement::text(int column) const {
    if (!stmt_)
        return {};
    // The text is fetched before its byte count so the count refers to the UTF-8 form; a NULL
    // column leaves p null and yields an empty QString.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? QString::fromUtf8(p, n) : QString();
}

double Statement::real(int column) const {
    return stmt_ ? sqlite3_column_double(stmt_, column) : 0.0;
}

qint64 Statement::integer(int column) const {
    return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

bool Statement::isNull(int column) const {
    // Without a statement, every column reads as NULL.
    return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// ---- QueryResult -----------------------------------------------------------

int QueryResult::columnIndex(const QString& name) const {
    // The scan is linear; when names repeat, as in a join, the first match wins.
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant QueryResult::value(size_t row, const QString& column) const {
    const int c = columnIndex(column);
    // An unknown column or a row past the end yields an invalid QVariant.
    if (c < 0 || row >= rows.size())
        return {};
    return rows[row][c];
}

// ---- Database --------------------------------------------------------------

Database::Database(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}

Database::~Database() {
    // Cached statements are finalized before the connection is closed.
    clearStatementCache();
    if (db_)
        sqlite3_close_v2(db_);
}

std::unique_ptr<Database> Database::open(const QString& path, QString* error, Mode mode) {
    // FULLMUTEX makes SQLite serialize use of this connection across threads.
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    sqlite3* raw = nullptr;
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &raw, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(raw);
        return nullptr;
    }
    std::unique_ptr<Database> db(new Database(raw, path));
    sqlite3_extended_result_codes(raw, 1);
    // Waits up to 5000 ms for a lock held by another connection before reporting busy.
    sqlite3_busy_timeout(raw, 5000);
    registerSqlFunctions(raw);
    // Reading the schema proves that the file is a database at all.
    QString err;
    if (!db->execScript(QStringLiteral("PRAGMA schema_version;"), &err)) {
        if (error)
            *error = err;
        // The unique_ptr is dropped here, and its destructor closes the handle.
        return nullptr;
    }
    if (mode != Mode::ReadOnly)
        db->execScript(QStringLiteral("PRAGMA journal_mode=DELETE; PRAGMA synchronous=NORMAL;"));
    return db;
}

QString Database::lastError() const {
    return QString::fromUtf8(sqlite3_errmsg(db_));
}

Statement Database::prepare(const QString& sql) {
    // The key is the exact text, so "SELECT 1" and "select 1" are separate entries.
    auto it = cache_.find(sql);
    if (it != cache_.end() && !it->second.inUse) {
        it->second.inUse = true;
        return Statement(it->second.stmt, &it->second, this);
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    // Only the first statement in sql is prepared; any text after it is ignored.
    const int rc = sqlite3_prepare_v3(db_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt, nullptr);
    if (rc != SQLITE_OK) {
        Statement failed(nullptr, nullptr, nullptr);
        failed.error_ = lastError();
        noteFailure(failed.error_);
        return failed;
    }
    if (!stmt) { // blank or comment only
        Statement empty(nullptr, nullptr, nullptr);
        // This fixed message is set without being counted as a failure.
        empty.error_ = QStringLiteral("空语句");
        return empty;
    }
    if (it == cache_.end()) {
        // The map owns the entry and the Statement keeps its address, which stays valid because
        // unordered_map nodes never move.
        auto [pos, inserted] = cache_.emplace(sql, detail::CachedStatement{stmt, true});
        return Statement(stmt, &pos->second, this);
    }
    // The cached copy is busy (a nested use of the same text): a private one.
    return Statement(stmt, nullptr, this);
}

void Database::clearStatementCache() {
    // Statements still borrowed keep running; they are finalized by their
    // handles, which no longer point into the cache.
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->second.inUse) {
            ++it;
            continue;
        }
        // Only free entries are finalized and erased; a borrowed one stays in the map until its
        // handle gives it back.
        sqlite3_finalize(it->second.stmt);
        it = cache_.erase(it);
    }
}

bool Database::exec(const QString& sql, const QVariantList& params, QString* error) {
    Statement st = prepare(sql);
    // An invalid statement skips binding and stepping, but its error from prepare still reaches
    // *error.
    if (st.isValid()) {
        st.bindAll(params);
        if (st.exec())
            return true;
    }
    if (error)
        *error = st.error();
    return false;
}

bool Database::execScript(const QString& sql, QString* error) {
    char* msg = nullptr;
    const QByteArray text = sql.toUtf8();
    // sqlite3_exec runs each statement of the text in turn and stops at the first failure;
    // statements before it stay done. The message it allocates goes back through sqlite3_free.
    const int rc = sqlite3_exec(db_, text.constData(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        const QString text = msg ? QString::fromUtf8(msg) : QString::fromUtf8(sqlite3_errstr(rc));
        noteFailure(text);
        if (error)
            *error = text;
        sqlite3_free(msg);
        return false;
    }
    return true;
}

void Database::noteFailure(const QString& error) {
    // The count is tested before it rises, so only the first failure fills firstFailure_. For
    // failures "a", "b" and "c", the count ends at 3 with first "a" and last "c".
    if (failures_++ == 0)
        firstFailure_ = error;
    lastFailure_ = error;
}

QString Database::quickCheck() {
    // The first few problems are enough to tell; the full list of a garbled
    // file runs to thousands of lines.
    const QueryResult r = query(QStringLiteral("PRAGMA quick_check(20)"));
    if (!r.ok)
        return r.error.isEmpty() ? QStringLiteral("quick_check failed") : r.error;
    QStringList problems;
    // A sound file gives one row, "ok", which is filtered out, so the join returns an empty
    // string; three problem rows give three lines.
    for (const auto& row : r.rows)
        if (!row.isEmpty() && row[0].toString() != QLatin1String("ok"))
            problems << row[0].toString();
    if (r.rows.empty())
        return QStringLiteral("quick_check returned nothing");
    return problems.join(QLatin1Char('\n'));
}

QueryResult Database::query(const QString& sql, const QVariantList& params) {
    QueryResult result;
    // Column names are read before stepping, so a query with no rows still reports its columns. A
    // bind error also makes ok false, because next() then refuses to step and error_ stays set.
    Statement st = prepare(sql);
    if (!st.isValid()) {
        result.ok = false;
        result.error = st.error();
        return result;
    }
    st.bindAll(params);
    const int n = st.columnCount();
    for (int i = 0; i < n; ++i)
        result.columns << st.columnName(i);
    while (st.next()) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row << st.value(i);
        result.rows.push_back(std::move(row));
    }
    if (!st.error().isEmpty()) {
        result.ok = false;
        result.error = st.error();
    }
    return result;
}

QVariant Database::scalar(const QString& sql, const QVariantList& params, const QVariant& fallback) {
    Statement st = prepare(sql);
    if (!st.isValid())
        return fallback;
    st.bindAll(params);
    // Only one step is taken; later rows are left unread until st is released. A failed step
    // returns fallback too, though the failure is counted.
    if (st.next())
        return st.value(0);
    return fallback;
}

bool Database::isReadOnlyStatement(const QString& sql, QString* error) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // A private prepare_v2 is used because the statement is finalized here. tail is set to the
    // text after the first statement.
    if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt, &tail) != SQLITE_OK || !stmt) {
        if (error)
            *error = stmt ? lastError()
                          : (lastError().isEmpty() ? QStringLiteral("empty statement") : lastError());
        sqlite3_finalize(stmt);
        return false;
    }
    // Only queries: a statement that merely leaves the files alone (ATTACH,
    // VACUUM INTO, PRAGMA) is no query.
    const QString head = sql.trimmed().section(QRegularExpression(QStringLiteral("\\s|\\(")), 0, 0).toUpper();
    // head is the first word up to whitespace or "(", uppercased, so " with x as (...)" gives
    // "WITH". Both the keyword and sqlite3_stmt_readonly must agree.
    const bool query =
        head == QLatin1String("SELECT") || head == QLatin1String("WITH") || head == QLatin1String("VALUES");
    const bool readOnly = query && sqlite3_stmt_readonly(stmt) != 0;
    sqlite3_finalize(stmt);
    // Only whitespace and semicolons may follow: "SELECT 1; " passes, while "SELECT 1; DELETE FROM
    // t" and "SELECT 1; -- note" report more than one statement.
    while (tail && *tail && (*tail == ' ' || *tail == '\n' || *tail == '\t' || *tail == '\r' || *tail == ';'))
        ++tail;
    if (tail && *tail) {
        if (error)
            *error = QStringLiteral("more than one statement");
        return false;
    }
    if (!readOnly && error)
        *error = QStringLiteral("the statement writes");
    return readOnly;
}

qint64 Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

bool Database::inTransaction() const {
    // Autocommit is off while a BEGIN or a savepoint is open.
    return sqlite3_get_autocommit(db_) == 0;
}

bool Database::hasTable(const QString& table, const QString& schema) {
    // A schema name cannot be bound, so it is quoted into the text. The table name is bound and
    // matched without case against both tables and views.
    const QString sql =
        QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE type IN ('table','view') AND "
                       "name = ?1 COLLATE NOCASE")
            .arg(quoteIdentifier(schema));
    return scalar(sql, {table}, 0).toInt() > 0;
}

QStringList Database::columnsOf(const QString& table, const QString& schema) {
    QStringList out;
    const QueryResult r =
        query(QStringLiteral("SELECT name FROM pragma_table_info(?1, ?2) ORDER BY cid"), {table, schema});
    for (const auto& row : r.rows)
        out << row[0].toString();
    return out;
}

QStringList Database::tables(const QString& schema) {
    QStringList out;
    const QueryResult r =
        query(QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type='table' AND name NOT "
                             "LIKE 'sqlite_%' ORDER BY name")
                  .arg(quoteIdentifier(schema)));
    for (const auto& row : r.rows)
        out << row[0].toString();
    return out;
}

bool Database::attach(const QString& file, const QString& alias, QString* error) {
    if (inTransaction()) {
        if (error)
            *error = QStringLiteral("事务进行中，无法连接数据库文件。");
        return false;
    }
    // The file name is bound; the alias is chosen by the program.
    return exec(QStringLiteral("ATTACH DATABASE ?1 AS %1").arg(quoteIdentifier(alias)), {file}, error);
}

bool Database::detach(const QString& alias, QString* error) {
    if (inTransaction()) {
        if (error)
            *error = QStringLiteral("事务进行中，无法断开数据库文件。");
        return false;
    }
    // Cached statements may refer to the attached schema; drop them first.
    clearStatementCache();
    // The alias is quoted into the text, and execScript suffices because nothing is bound.
    return execScript(QStringLiteral("DETACH DATABASE %1").arg(quoteIdentifier(alias)), error);
}

bool Database::isAttached(const QString& alias) {
    // main and temp also appear in this list, so isAttached("main") is true.
    const QueryResult r = query(QStringLiteral("SELECT name FROM pragma_database_list"));
    for (const auto& row : r.rows)
        if (row[0].toString().compare(alias, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ---- WriteBatch ------------------------------------------------------------

WriteBatch::WriteBatch(Database& db) : db_(db) {
    if (!db_.inTransaction())
        owner_ = db_.execScript(QStringLiteral("BEGIN"));
}

WriteBatch::~WriteBatch() {
    commit();
}

bool WriteBatch::commit() {
    if (!owner_)
        return true;
    // owner_ is cleared first, so a second commit() or the destructor sends no further COMMIT even
    // when this one failed.
    owner_ = false;
    return db_.execScript(QStringLiteral("COMMIT"));
}

// ---- AllOrNothing ----------------------------------------------------------

AllOrNothing::AllOrNothing(Database& db, const QString& name)
    : db_(db), name_(quoteIdentifier(name)), failuresAtStart_(db.failureCount()) {
    // failuresAtStart_ is captured before SAVEPOINT runs. A failed SAVEPOINT is counted, and open_
    // stays false so commit() returns false.
    open_ = db_.execScript(QStringLiteral("SAVEPOINT ") + name_);
    if (!open_)
        error_ = db_.lastFailure();
}

AllOrNothing::~AllOrNothing() {
    rollback();
}

bool AllOrNothing::commit() {
    if (!open_)
        return false;
    // Any failure on the connection since the start aborts. For example, if the count was 2 at the
    // start and a failed insert made it 3, commit() rolls back and reports that insert's text.
    if (db_.failureCount() != failuresAtStart_) {
        error_ = db_.lastFailure();
        rollback();
        return false;
    }
    open_ = false;
    // Releasing the outermost savepoint commits the transaction.
    if (db_.execScript(QStringLiteral("RELEASE ") + name_))
        return true;
    // A release that cannot commit leaves the savepoint open: undo it rather than keep half.
    error_ = db_.lastFailure();
    open_ = true;
    rollback();
    return false;
}

void AllOrNothing::rollback() {
    if (!open_)
        return;
    open_ = false;
    // ROLLBACK TO undoes the work but leaves the savepoint on the stack; the RELEASE then removes
    // it, ending the transaction when it was the outermost.
    db_.execScript(QStringLiteral("ROLLBACK TO ") + name_);
    db_.execScript(QStringLiteral("RELEASE ") + name_);
}

QString quoteIdentifier(const QString& name) {
    QString n = name;
    // Each double quote is doubled and the result wrapped, so a"b becomes "a""b".
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

} // namespace quarno
