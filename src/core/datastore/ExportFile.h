#pragma once

// Files the user names in a save dialog: the name as written once its extension is added, and a
// write that replaces the file only when complete.

#include <QString>

namespace quarno {

class UserPrompt;

// The question before a file the dialog did not ask about is replaced.
QString overwriteQuestion(const QString& file);

// The file a save dialog's answer names once `suffix` (".xlsx") is appended when missing. The
// dialog asked about replacing the name it returned; a name this function makes is another file,
// so an existing one is asked about here, No preselected. Empty when the user declines.
QString exportFileWithSuffix(UserPrompt* prompt, const QString& chosen, const QString& suffix);

// A file written under a temporary name beside its target and renamed over the target when
// complete, so that a failed write leaves the target as it was; the temporary file is removed on
// every path out unless committed. Writers that create the file themselves (libxlsxwriter) are
// given path(), which does not exist yet.
class StagedFile {
public:
    explicit StagedFile(const QString& target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // False when no temporary name could be taken in the target's folder.
    bool isValid() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }
    // Renames the written file over the target; false (and the temporary file removed) when that
    // fails.
    bool commit();

private:
    QString target_;
    QString path_;
};

} // namespace quarno
