/*
 * Shared argument checks for quarno-cli commands: splitting -o from the input files, and refusing
 * outputs that exist or inputs that are not files. Each refusal prints its message to standard
 * error.
 */
#include "CliArgs.h"

#include "Commands.h"

#include <QFileInfo>

namespace quarno::cli {

bool outputAndFiles(const QStringList& args, QString& output, QStringList& files) {
    output.clear();
    files.clear();
    // A repeated -o keeps the last value. A trailing -o with nothing after it is counted as a
    // file.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-o") && i + 1 < args.size())
            output = args[++i];
        else
            files << args[i];
    }
    return !output.isEmpty() && !files.isEmpty();
}

bool refuseExisting(const QString& path) {
    if (!QFileInfo::exists(path))
        return false;
    err(QStringLiteral("quarno-cli: %1: the file exists; choose another name").arg(path));
    return true;
}

bool refuseMissing(const QString& path) {
    if (QFileInfo(path).isFile())
        return false;
    err(QStringLiteral("quarno-cli: no such file: %1").arg(path));
    return true;
}

} // namespace quarno::cli
