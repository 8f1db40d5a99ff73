#pragma once
// A library or template file opened for editing: the stored file is deciphered into a working
// copy with a connection of its own, and packed back over the stored file when the edits are
// to be kept. The stored file is only ever replaced by a complete, checked archive; a failed
// write leaves it as it was and keeps the working copy (with its connection) for another try.
#include "Database.h"
#include "ScopedFile.h"
#include <QString>
#include <memory>
#include <optional>

namespace quarno {

class TDM;

class LibraryWorkingCopy {
public:
    explicit LibraryWorkingCopy(TDM& dm) : dm_(dm) {}
    // Closes the connection. The working copy is removed, unless a write-back failed and none has
    // succeeded since: then it stays in the working-copy folder, so the edits are not lost with
    // the window.
    ~LibraryWorkingCopy();
    LibraryWorkingCopy(const LibraryWorkingCopy&) = delete;
    LibraryWorkingCopy& operator=(const LibraryWorkingCopy&) = delete;

    // Deciphers `storedFile` (".\" paths allowed) and opens the copy; whatever was open before is
    // discarded first. False and `error` when the file is missing, cannot be deciphered or the
    // copy cannot be opened: nothing is left open then and the stored file is untouched.
    bool open(const QString& storedFile, QString* error = nullptr);
    bool isOpen() const { return db_ != nullptr; }
    Database* database() const { return db_.get(); }
    QString storedFile() const { return stored_; }
    QString workingCopy() const { return file_ ? file_->path() : QString(); }

    // Packs the working copy back over the stored file; the connection stays open and usable.
    // False and `error` when nothing was written (the stored file is as it was).
    bool writeBack(QString* error = nullptr);
    // writeBack, then closes and removes the copy. On a failed write nothing is closed: the
    // caller reports it and may try again or discard.
    bool close(QString* error = nullptr);
    // Closes and removes the copy without writing anything back.
    void discard();

private:
    TDM& dm_;
    QString stored_;
    std::optional<ScopedFile> file_; // declared before the connection: removed after it closes
    std::unique_ptr<Database> db_;
    bool writeFailed_ = false;
};

} // namespace quarno
