// package / unpackage: project packages as the project management window
// exports and imports them, for batch users and scripts.
#include "CliArgs.h"
#include "CliContext.h"
#include "Commands.h"

#include "ProjectFileOps.h"

#include <QFileInfo>

namespace quarno::cli {

namespace {

int runPackage(const QStringList& args) {
    QString output;
    QStringList files;
    if (!outputAndFiles(args, output, files))
        return usageError(QStringLiteral("package"));
    // Named as the window names its packages, so the window can import it.
    output = markedPackageName(output);
    CliContext ctx;
    if (!ctx.isValid())
        return 1;
    const FilesPackageResult r = packageProjectFiles(ctx.dm(), output, files);
    for (const QString& s : r.skipped)
        err(QStringLiteral("quarno-cli: %1").arg(s));
    if (!r.ok) {
        err(QStringLiteral("quarno-cli: no package written: %1").arg(r.error));
        return 1;
    }
    out(QFileInfo(output).absoluteFilePath());
    return 0;
}

int runUnpackage(const QStringList& args) {
    QString package, folder;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-d") && i + 1 < args.size())
            folder = args[++i];
        else if (package.isEmpty())
            package = args[i];
        else
            return usageError(QStringLiteral("unpackage"));
    }
    if (package.isEmpty() || folder.isEmpty())
        return usageError(QStringLiteral("unpackage"));
    if (refuseMissing(package))
        return 1;
    CliContext ctx;
    if (!ctx.isValid())
        return 1;
    const FilesPackageResult r = unpackProjectFiles(ctx.dm(), package, folder);
    for (const QString& f : r.files)
        out(f);
    for (const QString& s : r.skipped)
        err(QStringLiteral("quarno-cli: skipped: %1").arg(s));
    if (!r.ok) {
        err(QStringLiteral("quarno-cli: cannot unpack %1: %2").arg(package, r.error));
        return 1;
    }
    // Anything left out is worth a failing exit code; what was checked stays.
    return r.skipped.isEmpty() && !r.files.isEmpty() ? 0 : 1;
}

CommandRegistrar packageCommand(
    {QStringLiteral("package"), QStringLiteral("package -o OUT-QNKX17.zip FILE.gdxm..."),
     QStringLiteral(
         "writes a project package of the project files (\"-QNKX17.zip\" added to the name when missing)"),
     runPackage});
CommandRegistrar unpackageCommand(
    {QStringLiteral("unpackage"), QStringLiteral("unpackage PACKAGE.zip -d FOLDER"),
     QStringLiteral("unpacks the readable project files of a package into FOLDER"), runUnpackage});

} // namespace

} // namespace quarno::cli
