#pragma once

#include <QString>

namespace quarno {

// The folders every part of the program writes into.
//
// The program folder is the executable's folder when it is writable (the
// portable layout); otherwise a per-user data folder seeded from the
// installed files. QUARNO_HOME overrides it. The working-copy folder is the
// user's documents folder + "/Quarno/KX4417/"; QUARNO_WORKDIR overrides it
// so that tests and batch runs never touch the user's documents.
//
// Both are held with a trailing "/" and keep their real letter case: the
// file systems here are case-sensitive, so paths are compared without case
// where the stored data expects it instead of being upper-cased.
struct AppPaths {
    QString programFolder;
    QString workFolder;

    // Detects the folders for an executable living in `executableDir`.
    static AppPaths detect(const QString& executableDir);
    // Folders given outright (tests, tools).
    static AppPaths at(const QString& programFolder, const QString& workFolder);

    QString program(const QString& relative) const { return programFolder + relative; }
    QString work(const QString& name) const { return workFolder + name; }
    QString configFile() const { return programFolder + QStringLiteral("config.ini"); }
};

// Appends "/" when missing and turns "\" into "/".
QString withTrailingSlash(const QString& folder);

} // namespace quarno
