#pragma once

#include <QString>

namespace quarno {

class IniFile;

// The installation's data passwords. They are configuration, not code: the
// built-in defaults below can be replaced in "config.ini", section
// "数据文件" (keys "ArchivePassword", "LibraryPassword", "ManagementPassword",
// "ProjectPassword", "GeneralPassword", "KdfIterations"). Only the archive
// password protects data on disk (SQLite databases have no password); the
// database passwords are kept so that the callers' contracts stay whole.
struct Secrets {
    QString archivePassword;
    QString libraryPassword;
    QString managementPassword;
    QString projectPassword;
    QString generalPassword;
    // PBKDF2 iterations for newly written archives (reading takes the count
    // from each archive's header).
    int kdfIterations = 200000;

    static Secrets defaults();
    // Defaults, overridden by whatever the config file sets.
    static Secrets fromConfig(const IniFile& config);

    // The database password of a stored file, chosen by its extension:
    // ".bde", ".btf", ".bqf" the library password; ".xgl" and ".bgl" the
    // management password; ".gdxm" and ".bxm" the project password; anything
    // else the general password.
    QString databasePasswordFor(const QString& storedFile) const;
};

} // namespace quarno
