/*
 * Builds the installation's data passwords from built-in defaults and lets the config section
 * "数据文件" replace each one. It also picks a database password from a stored file's extension.
 * fromConfig starts from defaults(), so any key that is left out keeps its built-in value.
 */
#include "Secrets.h"

#include "IniFile.h"

#include <QFileInfo>

namespace quarno {

Secrets Secrets::defaults() {
    Secrets s;
    s.archivePassword = QStringLiteral("Qn-KX4417#2008@arc");
    s.libraryPassword = QStringLiteral("Qn-KX4417#lib");
    s.managementPassword = QStringLiteral("Qn-KX4417#mgt");
    s.projectPassword = QStringLiteral("Qn-KX4417#prj");
    s.generalPassword = QStringLiteral("Qn-KX4417#gen");
    return s;
}

Secrets Secrets::fromConfig(const IniFile& config) {
    Secrets s = defaults();
    const QString section = QStringLiteral("数据文件");
    // An empty value, including a key present but left blank, keeps the default rather than
    // clearing the password.
    auto take = [&](const char* key, QString& target) {
        const QString v = config.value(section, QLatin1String(key));
        if (!v.isEmpty())
            target = v;
    };
    take("ArchivePassword", s.archivePassword);
    take("LibraryPassword", s.libraryPassword);
    take("ManagementPassword", s.managementPassword);
    take("ProjectPassword", s.projectPassword);
    take("GeneralPassword", s.generalPassword);
    const int iterations = config.intValue(section, QStringLiteral("KdfIterations"), s.kdfIterations);
    // Counts below 1000 are ignored: 500 keeps 200000, while 5000 is used.
    if (iterations >= 1000)
        s.kdfIterations = iterations;
    return s;
}

QString Secrets::databasePasswordFor(const QString& storedFile) const {
    // The suffix is lower-cased, so "A.BDE" matches "bde". It is the text after the last dot, so a
    // name without a dot falls through to the general password.
    const QString ext = QFileInfo(storedFile).suffix().toLower();
    if (ext == QLatin1String("bde") || ext == QLatin1String("btf") || ext == QLatin1String("bqf"))
        return libraryPassword;
    if (ext == QLatin1String("xgl") || ext == QLatin1String("bgl"))
        return managementPassword;
    if (ext == QLatin1String("gdxm") || ext == QLatin1String("bxm"))
        return projectPassword;
    return generalPassword;
}

} // namespace quarno
