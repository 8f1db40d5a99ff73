#pragma once

#include "AppPaths.h"
#include "Secrets.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace quarno {

// Writes a compacted, consistent copy of the SQLite database `database` into
// `target` (absent or empty) with VACUUM INTO, through a connection of its
// own that waits for other writers: the database may stay open elsewhere.
bool snapshotDatabase(const QString& database, const QString& target, QString* error = nullptr);

// Stored data files and their working copies, plus the small file services
// every part of the program shares.
//
// A stored file is an archive (Archive.h) holding one SQLite database; it is
// never opened where it lies. DecDataFile unpacks it into a fresh working copy
// "temp_DDHHMMSSZZZ.lsdt" in the working-copy folder; EncDataFile takes a
// compacted snapshot of the working copy and packs it back. The one plain
// database among the stored files, "BZ/temp.bls", is not an archive: it is
// copied as it is and never goes through DecDataFile.
//
// Paths relative to the program folder are stored as ".\" + the rest with
// "/" separators (".\项目文件/a.gdxm"). The ".\" prefix is what older lists
// and catalogues hold and what other readers test for; "/" inside keeps the
// path usable as it is on every platform. XDToZD reads ".\" and "./" with
// either separator inside.
class StoredFiles {
public:
    StoredFiles(AppPaths paths, Secrets secrets);

    const AppPaths& paths() const { return paths_; }
    const Secrets& secrets() const { return secrets_; }

    // The full path of a new working copy unpacked from `storedFile` (".\"
    // paths allowed), or an empty text when anything fails; nothing is left
    // behind then. Anything but a regular file is refused. On failure
    // `error` says why, and `workingCopyFailed` is set when the fault lies
    // on the working copy's side (a full disk) rather than in the file.
    QString DecDataFile(const QString& storedFile, QString* error = nullptr,
                        bool* workingCopyFailed = nullptr);

    // Packs a compacted snapshot of `workingCopy` into `storedFile`, replacing
    // it only once the new archive is complete. The working copy may be open
    // in other connections meanwhile. With `move` the working copy file is
    // deleted afterwards (its "-journal", if any, never: that is rollback
    // data); without, it stays as it is and usable. Returns whether the
    // stored file was written.
    //
    // A database that fails PRAGMA quick_check is never stored: neither a
    // damaged working copy (unless `checkWorkingCopy` is off, for the repair
    // command, whose compaction may mend what was wrong) nor a snapshot.
    // The working copy is then left as it is, and lastWriteError() says why.
    bool EncDataFile(const QString& workingCopy, const QString& storedFile, bool move,
                     bool checkWorkingCopy = true);
    // Why the last EncDataFile wrote nothing (empty after a success).
    QString lastWriteError() const { return lastWriteError_; }

    // ".\rest" or "./rest" (either separator inside) becomes the program
    // folder + rest with "/" separators; any other path is returned unchanged.
    QString XDToZD(const QString& path) const;
    // A path that starts with the program folder (letter case ignored, either
    // separator) becomes ".\" + the rest with "/" separators; any other path
    // is returned unchanged.
    QString GetSaveItemPath(const QString& path) const;

    // `path` itself when it does not exist; otherwise the first free name
    // stem + "-NN" + extension, where a base name already ending in "-" and
    // two numeric characters continues counting after them
    // (a-03.gdxm → a-04.gdxm, a.gdxm → a-01.gdxm, x-ab.gdxm → x-ab-01.gdxm).
    static QString GetOnlyFile(const QString& path);

    // Deletes every file (hidden ones included) in `folder` whose name
    // matches `mask` (wildcards, letter case ignored, "*.*" = everything).
    // Returns false when a matching file could not be deleted.
    static bool DelFile(const QString& folder, const QString& mask);
    // The names (not paths) of the files and folders in `folder` matching
    // `mask`, sorted; without extension when `withExtension` is false.
    static QStringList TraDir(const QString& folder, const QString& mask, bool withExtension);
    // Deletes the folder with all its contents. False when it could not be
    // deleted, did not exist or no folder was named.
    static bool DelDirectory(const QString& folder);

    // Private folders of one process: "PREFIX-PID-XXXXXX" under `parent`.
    // The template for QTemporaryDir, with this process's ID.
    static QString processFolderTemplate(const QString& parent, const QString& prefix);
    // Gives a folder owner-only permissions (0700).
    static bool makeOwnerOnly(const QString& folder);
    // Removes the folders of that form, owned by this user, whose process no
    // longer runs (a killed run leaves its working copies there). Returns
    // how many were removed.
    static int removeStaleProcessFolders(const QString& parent, const QString& prefix);

    // A free working-copy path: "temp_" + time "ddHHmmsszzz" + ".lsdt" in the
    // working-copy folder, made unique with GetOnlyFile.
    QString newWorkingCopyName() const;

    QString databasePasswordFor(const QString& storedFile) const {
        return secrets_.databasePasswordFor(storedFile);
    }

    // The clock behind working-copy names; tests fix it.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

private:
    AppPaths paths_;
    Secrets secrets_;
    std::function<QDateTime()> clock_;
    QString lastWriteError_;
};

// PRAGMA quick_check on a database file through a connection of its own
// (waiting for writers on other connections): an empty text when it is
// sound, otherwise the first problem.
QString quickCheckDatabaseFile(const QString& database);

} // namespace quarno
