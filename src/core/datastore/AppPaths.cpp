/*
 * Works out the two folders the program writes into. Environment variables win. Otherwise the
 * program folder is the executable's folder if it is writable, or else a per-user data folder
 * filled once from the installed files. The working folder defaults to a subfolder of the
 * documents folder, or of home when there is none. Both pass through at(), so they end up
 * absolute, with "/" separators and a trailing "/".
 */
#include "AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quarno {

QString withTrailingSlash(const QString& folder) {
    QString f = folder;
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // For example "a\b" becomes "a/b/", and "a/b/" stays as it is.
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f;
}

AppPaths AppPaths::at(const QString& programFolder, const QString& workFolder) {
    AppPaths p;
    // absolutePath() drops a trailing slash, so withTrailingSlash adds it back.
    p.programFolder = withTrailingSlash(QDir(programFolder).absolutePath());
    p.workFolder = withTrailingSlash(QDir(workFolder).absolutePath());
    return p;
}

namespace {

bool isWritableFolder(const QString& folder) {
    QFileInfo fi(folder);
    return fi.isDir() && fi.isWritable();
}

// Copies the read-only installed files into a fresh per-user folder once.
void seedFrom(const QString& from, const QString& to) {
    QDir src(from);
    QDir().mkpath(to);
    const auto entries = src.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& fi : entries) {
        const QString target = to + QLatin1Char('/') + fi.fileName();
        if (fi.isDir())
            seedFrom(fi.absoluteFilePath(), target);
        else if (!QFileInfo::exists(target) && !fi.isExecutable())
            QFile::copy(fi.absoluteFilePath(), target);
    }
}

} // namespace

AppPaths AppPaths::detect(const QString& executableDir) {
    QString program;
    const QByteArray home = qgetenv("QUARNO_HOME");
    if (!home.isEmpty()) {
        program = QString::fromLocal8Bit(home);
    } else if (isWritableFolder(executableDir)) {
        program = executableDir;
    } else {
        program = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Seeding runs only while "BZ" is missing from the user folder, so later starts keep the
        // user's copies.
        if (!QFileInfo::exists(program + QStringLiteral("/BZ")))
            seedFrom(executableDir, program);
    }

    QString work;
    const QByteArray workEnv = qgetenv("QUARNO_WORKDIR");
    if (!workEnv.isEmpty()) {
        work = QString::fromLocal8Bit(workEnv);
    } else {
        QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (docs.isEmpty())
            docs = QDir::homePath();
        work = docs + QStringLiteral("/Quarno/KX4417");
    }
    return at(program, work);
}

} // namespace quarno
