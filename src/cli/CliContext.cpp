#include "CliContext.h"

#include "Commands.h"
#include "IniFile.h"
#include "ProjectCheck.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quarno::cli {

CliContext::CliContext() {
    prompt_.echo = true;
    if (!work_.isValid())
        return;
    const AppPaths detected = AppPaths::detect(QCoreApplication::applicationDirPath());
    const AppPaths paths = AppPaths::at(detected.programFolder, work_.path());
    const IniFile config(paths.configFile());
    dm_ = std::make_unique<TDM>(paths, Secrets::fromConfig(config), &prompt_, &wait_);
    dm_->userName = qEnvironmentVariable("USER");
}

QString CliContext::openStoredFile(const QString& file) {
    if (!QFileInfo(file).isFile()) {
        err(QStringLiteral("quarno-cli: %1: no such file").arg(file));
        return {};
    }
    const QString copy = dm_->DecDataFile(QFileInfo(file).absoluteFilePath());
    if (copy.isEmpty())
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
    const QString data = dm_->paths().program(QStringLiteral("Data/GL.xgl"));
    const QString stored = QFileInfo::exists(data) ? data : dm_->paths().program(QStringLiteral("BZ/GL.bgl"));
    const QString copy = dm_->DecDataFile(stored);
    QString error;
    if (copy.isEmpty() || !(management_ = Database::open(copy, &error, Database::Mode::ReadOnly))) {
        err(QStringLiteral("quarno-cli: the management database %1 cannot be read %2").arg(stored, error));
        return nullptr;
    }
    return management_.get();
}

} // namespace quarno::cli
