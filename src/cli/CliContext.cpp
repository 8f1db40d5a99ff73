/*
 * Sets up the engine for one quarno-cli run: a private, owner-only temporary folder for every
 * working copy, and a TDM on the installation's program folder and secrets. openStoredFile
 * deciphers a stored project into that folder. openReadOnly adds the optional project check and a
 * read-only connection. management copies the management database once and reuses that connection.
 * Each failure prints to standard error and yields an empty path or null; when the folder cannot
 * be made, dm_ stays null and isValid reports false.
 */
#include "CliContext.h"

#include "Commands.h"
#include "IniFile.h"
#include "ProjectCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quarno::cli {

namespace {

// Runs before the member folder is made: sweeps what killed runs left.
QString privateFolderTemplate() {
    StoredFiles::removeStaleProcessFolders(QDir::tempPath(), CliContext::folderPrefix());
    return StoredFiles::processFolderTemplate(QDir::tempPath(), CliContext::folderPrefix());
}

} // namespace

CliContext::CliContext() : work_(privateFolderTemplate()) {
    prompt_.echo = true;
    // The working copies are readable projects: no one else may look in.
    if (!work_.isValid() || !StoredFiles::makeOwnerOnly(work_.path())) {
        err(QStringLiteral("quarno-cli: cannot make a private working folder in %1").arg(QDir::tempPath()));
        work_.remove();
        return;
    }
    const AppPaths detected = AppPaths::detect(QCoreApplication::applicationDirPath());
    // The program folder comes from detection, while the working folder is replaced by the private
    // one.
    const AppPaths paths = AppPaths::at(detected.programFolder, work_.path());
    const IniFile config(paths.configFile());
    dm_ = std::make_unique<TDM>(paths, Secrets::fromConfig(config), &prompt_, &wait_);
    // Empty when USER is not set.
    dm_->userName = qEnvironmentVariable("USER");
}

QString CliContext::openStoredFile(const QString& file) {
    const QFileInfo info(file);
    if (!info.exists()) {
        err(QStringLiteral("quarno-cli: %1: no such file").arg(file));
        return {};
    }
    if (!info.isFile()) {
        err(QStringLiteral("quarno-cli: %1: not a regular file").arg(file));
        return {};
    }
    QString error;
    bool copyFailed = false;
    const QString copy = dm_->DecDataFile(info.absoluteFilePath(), &error, &copyFailed);
    // copyFailed tells a copy that could not be written apart from a file that could not be
    // deciphered.
    if (copy.isEmpty() && copyFailed)
        err(QStringLiteral("quarno-cli: %1: cannot make a working copy: %2").arg(file, error));
    else if (copy.isEmpty())
        err(QStringLiteral("quarno-cli: %1: not a readable project file (damaged, foreign or wrongly keyed)")
                .arg(file));
    return copy;
}

} // namespace quarno::cli

namespace quarno::cli {

std::unique_ptr<Database> CliContext::openReadOnly(const QString& file, bool checkProject) {
    const QString copy = openStoredFile(file);
    if (copy.isEmpty())
        return nullptr;
    if (checkProject) {
        const QString problem = checkProjectFile(*dm_, copy);
        if (!problem.isEmpty()) {
            err(QStringLiteral("quarno-cli: %1: the project is refused: %2").arg(file, problem));
            return nullptr;
        }
    }
    QString error;
    auto db = Database::open(copy, &error, Database::Mode::ReadOnly);
    if (!db)
        err(QStringLiteral("quarno-cli: %1").arg(error));
    return db;
}

Database* CliContext::management() {
    if (management_)
        return management_.get();
    // Data/GL.xgl is used when it exists; BZ/GL.bgl is used only otherwise.
    const QString data = dm_->paths().program(QStringLiteral("Data/GL.xgl"));
    const QString stored = QFileInfo::exists(data) ? data : dm_->paths().program(QStringLiteral("BZ/GL.bgl"));
    const QString copy = dm_->DecDataFile(stored);
    QString error;
    // The connection is kept in management_, so later calls return it without copying again. After
    // a failure management_ stays null, and the next call tries again.
    if (copy.isEmpty() || !(management_ = Database::open(copy, &error, Database::Mode::ReadOnly))) {
        err(QStringLiteral("quarno-cli: the management database %1 cannot be read %2").arg(stored, error));
        return nullptr;
    }
    return management_.get();
}

} // namespace quarno::cli
