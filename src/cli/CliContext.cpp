#include "CliContext.h"

#include "Commands.h"
#include "IniFile.h"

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
