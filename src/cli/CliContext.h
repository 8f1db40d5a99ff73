#pragma once

#include "ScriptedPrompt.h"
#include "TDM.h"

#include <QTemporaryDir>
#include <memory>

namespace quarno::cli {

// The engine as the command-line tool runs it: the installation's program
// folder and secrets, but a private working-copy folder, so that a program
// running on the same folder is never disturbed. Messages go to standard
// error; questions take their preselected answer.
class CliContext {
public:
    CliContext();
    bool isValid() const { return work_.isValid() && dm_ != nullptr; }
    TDM& dm() { return *dm_; }
    ScriptedPrompt& prompt() { return prompt_; }
    // Deciphers a stored project into a private working copy; empty and an
    // error on stderr when it cannot be read.
    QString openStoredFile(const QString& file);
    // A read-only connection on such a copy; null after an error on stderr.
    // With `checkProject` a project that fails the open-time check
    // (ProjectCheck.h) is refused, naming the problem.
    std::unique_ptr<Database> openReadOnly(const QString& file, bool checkProject = false);
    // A private copy of the installation's management database (its
    // catalogue, quota editions, adjustment rules); null and an error on
    // stderr when there is none. It is never written back.
    Database* management();

    // The prefix of the private folders in the system's temporary folder:
    // "quarno-cli-PID-XXXXXX".
    static QString folderPrefix() { return QStringLiteral("quarno-cli"); }

private:
    // Made owner-only; folders of earlier runs that were killed are removed
    // before it is made.
    QTemporaryDir work_;
    ScriptedPrompt prompt_;
    ScriptedWait wait_;
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<Database> management_;
};

} // namespace quarno::cli
