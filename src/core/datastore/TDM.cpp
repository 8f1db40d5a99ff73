/*
 * Implements the data module, which registers itself as the run's single instance, owns the
 * management connection (read-write) and the software-information connection (read-only), and
 * forwards stored-file work to its StoredFiles member. Statement helpers pass failures to the
 * optional prompt. Write-back of the management working copy decides whether anything changed by
 * comparing a generation counter, bumped on every open, with SQLite's per-connection change count.
 * Start-up must open the management connection before calling setManagementStoredFile, because
 * that call records the current count as already written.
 */
#include "TDM.h"

#include "Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <sqlite3.h>

namespace quarno {

namespace {
// Points at the most recently constructed TDM; a destructor clears it only while it still points
// at that object, so destroying an older instance never unregisters a newer one.
TDM* g_instance = nullptr;
}

TDM::TDM(const AppPaths& paths, const Secrets& secrets, UserPrompt* prompt, WaitWindow* wait,
         Progress* progress)
    : paths_(paths), secrets_(secrets), prompt_(prompt), wait_(wait), progress_(progress),
      files_(paths, secrets) {
    g_instance = this;
}

// Closing the connections here does not write the management copy back; a caller that wants its
// rows stored must call writeBackManagement first.
TDM::~TDM() {
    CloseWaite();
    closeSoftInfo();
    closeManagement();
    if (g_instance == this)
        g_instance = nullptr;
}

TDM* TDM::instance() {
    return g_instance;
}

// Any previous connection is replaced. The generation is bumped even when the open fails. Example:
// a write-back at generation 1 saw 5 changes; after a reopen the count restarts at 0 and can reach
// 5 again, but generation 2 still forces the next write-back.
bool TDM::openManagement(const QString& workingCopy, QString* error) {
    acSys_ = Database::open(workingCopy, error);
    ++managementGeneration_;
    return acSys_ != nullptr;
}

void TDM::setManagementStoredFile(const QString& storedFile) {
    managementStored_ = storedFile;
    // What is open now is what the stored file holds (or newer, and then the
    // caller forces a write-back).
    writtenGeneration_ = managementGeneration_;
    // sqlite3_total_changes64 counts the rows that INSERT, UPDATE and DELETE changed on this
    // connection since it was opened.
    writtenChanges_ = acSys_ ? sqlite3_total_changes64(acSys_->handle()) : 0;
}

bool TDM::writeBackManagement(bool force) {
    if (!acSys_ || managementStored_.isEmpty())
        return true;
    const qint64 changes = sqlite3_total_changes64(acSys_->handle());
    // Returns true with no work when there is no connection or no stored file, and when neither
    // the generation nor the change count moved since the last successful write.
    if (!force && writtenGeneration_ == managementGeneration_ && writtenChanges_ == changes)
        return true;
    // An open transaction is written back by whoever commits it; the
    // snapshot would wait for it in vain on this same thread.
    if (acSys_->inTransaction())
        return false;
    // With move false the working copy stays in place, so the open connection keeps working after
    // the snapshot is packed.
    if (!files_.EncDataFile(acSys_->path(), managementStored_, false)) {
        // The prompt appears only on the first failure of this object's life, because
        // writeBackWarned_ is never reset. The written markers stay unchanged, so every later call
        // tries again.
        if (!writeBackWarned_ && prompt_)
            prompt_->warning(QStringLiteral("项目管理库保存失败，请检查磁盘空间和文件权限。"),
                             kCaptionWarning);
        writeBackWarned_ = true;
        return false;
    }
    // The markers advance only after a successful write, so a failed write-back is retried on the
    // next call.
    writtenGeneration_ = managementGeneration_;
    writtenChanges_ = changes;
    return true;
}

void TDM::closeManagement() {
    acSys_.reset();
}

bool TDM::openSoftInfo(const QString& workingCopy, QString* error) {
    softInfo_ = Database::open(workingCopy, error, Database::Mode::ReadOnly);
    return softInfo_ != nullptr;
}

void TDM::closeSoftInfo() {
    softInfo_.reset();
}

// Reports nothing itself; the QueryResult carries ok and error back to the caller.
QueryResult TDM::OpenSql(Database& db, const QString& sql, const QVariantList& params) {
    return db.query(sql, params);
}

bool TDM::ExecSQL(Database& db, const QString& sql, const QVariantList& params) {
    QString error;
    if (db.exec(sql, params, &error))
        return true;
    if (prompt_)
        prompt_->info(error, kCaptionHint);
    return false;
}

// A result that ran but gave no row counts as a failure only when needRow is set; a query that did
// not run is reported with the engine's error text.
bool TDM::ReadOk(Database& db, const QueryResult& result, bool needRow) {
    if (result.ok && (!needRow || !result.rows.empty()))
        return true;
    QString error = result.error;
    if (result.ok) {
        // A read that must give a row (an aggregate) and gave none: the
        // connection did not count it as a failed statement.
        error = QStringLiteral("读取数据失败：查询没有结果。");
        db.noteFailure(error);
    }
    if (prompt_)
        prompt_->info(error, kCaptionHint);
    return false;
}

// Passes needRow false, so an empty result or an empty first row yields fallback while ok stays
// true; only a failed query makes ok false.
QVariant TDM::ReadValue(Database& db, const QString& sql, const QVariantList& params,
                        const QVariant& fallback, bool* ok) {
    const QueryResult r = db.query(sql, params);
    if (ok)
        *ok = r.ok;
    if (!ReadOk(db, r, false))
        return QVariant();
    if (r.rows.empty() || r.rows[0].isEmpty())
        return fallback;
    return r.rows[0][0];
}

bool TDM::LinkTable(Database& project, const QString& libraryFile, QString* error) {
    if (libraryFile.isEmpty())
        return true;
    const QString alias = linkedLibraryAlias();
    // The old link is detached before the new file is checked, so a relink to a missing file
    // leaves the project with no library attached at all.
    if (project.isAttached(alias) && !project.detach(alias, error))
        return false;
    if (!QFileInfo(libraryFile).isFile()) {
        if (error)
            *error = QStringLiteral("找不到定额库文件：") + libraryFile;
        return false;
    }
    return project.attach(libraryFile, alias, error);
}

// Does nothing when no library is attached; a failed detach is shown to the user rather than
// returned.
void TDM::DeleteLinkTable(Database& project) {
    const QString alias = linkedLibraryAlias();
    if (!project.isAttached(alias))
        return;
    QString error;
    if (!project.detach(alias, &error) && prompt_)
        prompt_->info(error, kCaptionHint);
}

// The error text is discarded, so callers see only false; the connection closes when db leaves
// scope.
bool TDM::CompactDatabase(const QString& file, const QString& /*password*/) {
    QString error;
    auto db = Database::open(file, &error);
    if (!db)
        return false;
    return db->execScript(QStringLiteral("VACUUM"), &error);
}

bool TDM::ChangeDatabasePassword(const QString& file, const QString& /*oldPassword*/,
                                 const QString& /*newPassword*/) {
    // The compacted copy is written beside the file so the rename stays on
    // one file system.
    const QString copy = file + QStringLiteral(".~cmp");
    // VACUUM INTO fails on a target that exists and is not empty, so any leftover copy from an
    // earlier run is removed first.
    QFile::remove(copy);
    {
        // The inner block closes the connection before the rename, so the file being replaced is
        // no longer held open.
        QString error;
        auto db = Database::open(file, &error);
        if (!db)
            return false;
        if (!db->exec(QStringLiteral("VACUUM INTO ?1"), {copy}, &error)) {
            QFile::remove(copy);
            return false;
        }
    }
    if (std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(file).constData()) != 0) {
        QFile::remove(copy);
        return false;
    }
    return true;
}

QString TDM::GetTempPathFileName() {
    // QTemporaryFile replaces XXXXXX with characters that make the name unique. Opening creates
    // the file to claim that name; the file is then closed and deleted, and only the name is
    // returned. The result is empty when the file cannot be created.
    QTemporaryFile f(QDir::tempPath() + QStringLiteral("/~SMXXXXXX"));
    if (!f.open())
        return QString();
    const QString name = f.fileName();
    f.close();
    f.remove();
    return name;
}

double TDM::MSEval(const QString& expression, const QString& declarations) {
    // EvalFailed is reset on each call. A blank expression returns 0 without running the evaluator
    // and leaves the flag false.
    EvalFailed = false;
    if (expression.trimmed().isEmpty())
        return 0;
    return finishEval(evaluator_.evaluate(expression, declarations));
}

double TDM::MSEval(const QString& expression, const Declarations& declarations) {
    EvalFailed = false;
    if (expression.trimmed().isEmpty())
        return 0;
    return finishEval(evaluator_.evaluate(expression, declarations));
}

// On failure EvalFailed is set and 0 is returned whether or not the message is shown.
double TDM::finishEval(const EvalResult& result) {
    if (result.ok)
        return result.value;
    EvalFailed = true;
    if (EvalShowMsg && prompt_)
        prompt_->info(result.error, kCaptionHint);
    return 0;
}

// Each wait-window call does nothing when no wait window is set.
void TDM::ShowWaite(const QString& text) {
    if (wait_)
        wait_->showWait(text);
}

void TDM::ChangeWaite(const QString& text) {
    if (wait_)
        wait_->changeWait(text);
}

void TDM::CloseWaite() {
    if (wait_)
        wait_->closeWait();
}

// The show flag is ignored. splitCommand honours quotes, and its first token is the program. The
// result says only whether the process started, not how it ended.
bool TDM::AppRunExe(const QString& commandLine, bool /*show*/) {
    QStringList args = QProcess::splitCommand(commandLine);
    if (args.isEmpty())
        return false;
    const QString program = args.takeFirst();
    return QProcess::startDetached(program, args);
}

// Blocks the calling thread with no time limit. The child's stderr goes to this process's stderr,
// while its stdout is read into the QProcess and discarded. A crash counts as failure through
// exitStatus. The visible flag is ignored.
bool TDM::QNRar(const QString& commandLine, bool /*visible*/) {
    QStringList args = QProcess::splitCommand(commandLine);
    if (args.isEmpty())
        return false;
    QProcess p;
    p.setProgram(args.takeFirst());
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    if (!p.waitForStarted(-1))
        return false;
    p.waitForFinished(-1);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Builds the version from the build's macros. The own version is returned only for a file in
// exactly the application folder whose complete base name is quarno or quarno-cli, so both
// "quarno" and "quarno.exe" match. Without a QCoreApplication the folder is empty and only an
// empty argument gets the own version.
QString TDM::GetFileVerSion(const QString& file) {
    const QString own = QStringLiteral("%1.%2.%3.%4")
                            .arg(QUARNO_VERSION_MAJOR)
                            .arg(QUARNO_VERSION_MINOR)
                            .arg(QUARNO_VERSION_PATCH)
                            .arg(QUARNO_VERSION_TWEAK);
    if (file.isEmpty())
        return own;
    const QFileInfo fi(file);
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    const QString base = fi.completeBaseName();
    if (fi.absolutePath() == dir && (base == QLatin1String("quarno") || base == QLatin1String("quarno-cli")))
        return own;
    return QStringLiteral("1.0.0.0");
}

} // namespace quarno
