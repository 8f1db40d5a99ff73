/*
 * Keeps one deciphered working copy of a stored file and its connection: open deciphers through
 * TDM and connects, writeBack enciphers the copy over the stored file, close is writeBack then
 * discard. writeFailed_ is set by a failed writeBack and cleared by a later success or by discard;
 * the destructor reads it to decide whether to release the file.
 */
#include "LibraryWorkingCopy.h"
#include "TDM.h"
#include <QFileInfo>

namespace quarno {

LibraryWorkingCopy::~LibraryWorkingCopy() {
    // The connection closes before file_ is touched, so the copy is no longer in use when it is
    // removed or kept.
    db_.reset();
    if (writeFailed_ && file_)
        file_->release();
}

bool LibraryWorkingCopy::open(const QString& storedFile, QString* error) {
    // Discarding first, and again in fail, means a failed open never leaves an old copy or a
    // half-made new one behind.
    discard();
    const QString path = dm_.files().XDToZD(storedFile);
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        discard();
        return false;
    };
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("文件“%1”不存在。").arg(QFileInfo(path).fileName()));
    QString problem;
    const QString copy = dm_.DecDataFile(path, &problem);
    if (copy.isEmpty())
        return fail(problem);
    file_.emplace(copy);
    db_ = Database::open(copy, &problem);
    if (!db_)
        return fail(problem);
    stored_ = path;
    return true;
}

bool LibraryWorkingCopy::writeBack(QString* error) {
    if (!isOpen()) {
        if (error)
            *error = QStringLiteral("没有打开的工作副本。");
        return false;
    }
    if (!dm_.EncDataFile(file_->path(), stored_, false)) {
        writeFailed_ = true;
        if (error)
            *error = dm_.files().lastWriteError();
        return false;
    }
    writeFailed_ = false;
    return true;
}

bool LibraryWorkingCopy::close(QString* error) {
    if (!isOpen())
        return true;
    if (!writeBack(error))
        return false;
    discard();
    return true;
}

void LibraryWorkingCopy::discard() {
    // The connection goes before the file, the same order the member declarations give the
    // destructor.
    db_.reset();
    file_.reset();
    stored_.clear();
    writeFailed_ = false;
}

} // namespace quarno
