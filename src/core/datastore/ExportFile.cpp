#include "ExportFile.h"

#include "UserPrompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

namespace quarno {

QString overwriteQuestion(const QString& file) {
    return QStringLiteral("文件“%1”已存在，是否覆盖？").arg(QDir::toNativeSeparators(file));
}

QString exportFileWithSuffix(UserPrompt* prompt, const QString& chosen, const QString& suffix) {
    if (chosen.endsWith(suffix, Qt::CaseInsensitive))
        return chosen;
    const QString file = chosen + suffix;
    if (QFileInfo::exists(file) &&
        (!prompt || prompt->question(overwriteQuestion(file), Answer::No) != Answer::Yes))
        return QString();
    return file;
}

StagedFile::StagedFile(const QString& target) : target_(target) {
    const QFileInfo info(target);
    QTemporaryFile reserved(info.absolutePath() + QStringLiteral("/.quarno-XXXXXX.") + info.suffix());
    if (!reserved.open())
        return;
    path_ = reserved.fileName();
    // The name is free again when `reserved` goes: the writer creates the file with the
    // permissions a new file gets.
}

StagedFile::~StagedFile() {
    if (!path_.isEmpty())
        QFile::remove(path_);
}

bool StagedFile::commit() {
    if (path_.isEmpty())
        return false;
    // rename() replaces the target in one step; the target never exists half written.
    const bool ok =
        std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(target_).constData()) == 0;
    if (ok)
        path_.clear();
    return ok;
}

} // namespace quarno
