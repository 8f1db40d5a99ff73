#pragma once

#include "AppPaths.h"
#include "Database.h"
#include "Formula.h"
#include "Secrets.h"
#include "StoredFiles.h"
#include "UserPrompt.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace quarno {

// The data module: created once at start-up and living until the program
// ends. It holds the management connection and the services every page
// calls: running statements, opening queries, linking a quota library into a
// project database, compacting, the wait window and a few process services.
class TDM {
public:
    TDM(const AppPaths& paths, const Secrets& secrets, UserPrompt* prompt, WaitWindow* wait = nullptr,
        Progress* progress = nullptr);
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // The data module of this run, or null before it is created.
    static TDM* instance();

    const AppPaths& paths() const { return paths_; }
    const Secrets& secrets() const { return secrets_; }
    UserPrompt* prompt() const { return prompt_; }
    WaitWindow* waitWindow() const { return wait_; }
    Progress* progress() const { return progress_; }
    void setPrompt(UserPrompt* prompt) { prompt_ = prompt; }
    void setWaitWindow(WaitWindow* wait) { wait_ = wait; }
    void setProgress(Progress* progress) { progress_ = progress; }

    // The management connection (`acSys`); null until start-up opens it.
    Database* acSys() const { return acSys_.get(); }
    bool openManagement(const QString& workingCopy, QString* error = nullptr);
    void closeManagement();
    // The stored file the management working copy is written back into
    // ("Data/GL.xgl"); set by start-up. Empty (tests, tools): nothing is
    // ever written back.
    void setManagementStoredFile(const QString& storedFile);
    QString managementStoredFile() const { return managementStored_; }
    // Writes the management working copy back into its stored file when its
    // rows changed since the last write-back (or always with `force`), so a
    // crash loses no catalogue, open-list or user rows. The first failure of
    // a run is shown (caption "警告"). Returns whether the stored file is
    // current.
    bool writeBackManagement(bool force = false);
    // The software-information connection (`qrSoftInfo`, read-only); null
    // until start-up opens it.
    Database* softInfo() const { return softInfo_.get(); }
    bool openSoftInfo(const QString& workingCopy, QString* error = nullptr);
    void closeSoftInfo();
    // The logged-in user's name (BZR of new rows).
    QString userName;

    // ---- stored data files ----
    StoredFiles& files() { return files_; }
    QString DecDataFile(const QString& storedFile, QString* error = nullptr,
                        bool* workingCopyFailed = nullptr) {
        return files_.DecDataFile(storedFile, error, workingCopyFailed);
    }
    bool EncDataFile(const QString& workingCopy, const QString& storedFile, bool move,
                     bool checkWorkingCopy = true) {
        return files_.EncDataFile(workingCopy, storedFile, move, checkWorkingCopy);
    }
    QString XDToZD(const QString& path) const { return files_.XDToZD(path); }
    QString GetSaveItemPath(const QString& path) const { return files_.GetSaveItemPath(path); }

    // ---- statements ----
    // Reads rows; errors reach the caller through the result.
    QueryResult OpenSql(Database& db, const QString& sql, const QVariantList& params = {});
    // Runs a statement; a failure is shown with the engine's text in a box
    // captioned "提示" and the caller carries on. Returns whether it ran.
    bool ExecSQL(Database& db, const QString& sql, const QVariantList& params = {});
    // Whether a read the caller depends on gave something to use: it ran
    // and, with `needRow`, returned a row. A failure is shown like a failed
    // statement ("提示") and counted on the connection; the caller then
    // leaves its step instead of computing on with a default, which would
    // become a 0 fee.
    bool ReadOk(Database& db, const QueryResult& result, bool needRow = true);
    // The first column of the first row of a read whose failure must not
    // pass for a value: reported as ReadOk does, `ok` false and an invalid
    // value then. A read without a row gives `fallback` and counts as read.
    QVariant ReadValue(Database& db, const QString& sql, const QVariantList& params = {},
                       const QVariant& fallback = QVariant(), bool* ok = nullptr);

    // ---- quota library linking ----
    // Makes the library's tables visible to the project connection: the
    // library working copy is attached, so unqualified names resolve to it
    // after the project's own. Linking again replaces the link. An empty
    // library file name links nothing. Errors are passed on.
    bool LinkTable(Database& project, const QString& libraryFile, QString* error = nullptr);
    // Removes the link; an error is shown ("提示").
    void DeleteLinkTable(Database& project);
    static QString linkedLibraryAlias() { return QStringLiteral("qlib"); }

    // ---- database files ----
    // Compacts the file in place (VACUUM). SQLite files carry no password;
    // the argument is kept for the callers' contract.
    bool CompactDatabase(const QString& file, const QString& password);
    // Compacts the file into a copy and puts the copy in its place: the
    // stored archive is what carries the protection.
    bool ChangeDatabasePassword(const QString& file, const QString& oldPassword, const QString& newPassword);
    // A fresh name in the system's temporary folder, prefix "~SM"; the file
    // itself does not exist when the name is returned.
    static QString GetTempPathFileName();

    // ---- formulas ----
    // Evaluates a normalised expression after the declarations (items
    // "name=value" joined with ";"). A blank expression gives 0. A failure
    // gives 0, sets `EvalFailed` and, while `EvalShowMsg` is on, shows the
    // error in a box captioned "提示".
    double MSEval(const QString& expression, const QString& declarations = QString());
    // The same with declarations already parsed (the computations' hot path).
    double MSEval(const QString& expression, const Declarations& declarations);
    // True when the last MSEval failed.
    bool EvalFailed = false;
    // Whether a failed evaluation shows its message.
    bool EvalShowMsg = true;
    const FormulaEvaluator& evaluator() const { return evaluator_; }

    // ---- wait window ----
    void ShowWaite(const QString& text);
    void ChangeWaite(const QString& text);
    void CloseWaite();

    // ---- processes and versions ----
    // Starts a program without waiting.
    static bool AppRunExe(const QString& commandLine, bool show = true);
    // Runs a program and waits until it ends; true when it ran and exited 0.
    static bool QNRar(const QString& commandLine, bool visible = false);
    // The program's version "%d.%d.%d.%d" for the program's own executables,
    // "1.0.0.0" for any other file.
    static QString GetFileVerSion(const QString& file = QString());

private:
    AppPaths paths_;
    Secrets secrets_;
    UserPrompt* prompt_ = nullptr;
    WaitWindow* wait_ = nullptr;
    Progress* progress_ = nullptr;
    std::unique_ptr<Database> acSys_;
    QString managementStored_;
    // The management connection's change count at the last write-back; the
    // generation tells a reopened connection (whose count starts again)
    // apart.
    int managementGeneration_ = 0;
    int writtenGeneration_ = -1;
    qint64 writtenChanges_ = 0;
    bool writeBackWarned_ = false;
    std::unique_ptr<Database> softInfo_;
    StoredFiles files_;
    FormulaEvaluator evaluator_;

    double finishEval(const EvalResult& result);
};

} // namespace quarno
