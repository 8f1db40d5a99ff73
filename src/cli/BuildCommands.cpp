// quarno-cli build, recalc and gen: project files from descriptions,
// recomputation of stored projects, large projects for benchmarks.
#include "CliArgs.h"
#include "CliContext.h"
#include "Commands.h"
#include "Database.h"
#include "FeeChain.h"
#include "IniFile.h"
#include "ProjectBuilder.h"
#include "QuotaLibrary.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace quarno::cli {

namespace {

// The fee tables (Tables 4, 2, 5 and 1) behind the driver, for the builder.
struct Chain {
    // Declared before `builder`, so it is destroyed after it. The builder and its recompute
    // callback both hold a raw pointer to this chain, which must stay alive as long as the builder
    // is used.
    std::unique_ptr<FeeChain> fees;
    std::unique_ptr<ProjectBuilder> builder;
};

// Looks up the quota library file for the configured edition in the management database and builds
// a FeeChain on it. It then builds a ProjectBuilder whose recompute callback runs recomputeAll of
// that same chain on each work context it is given.
Chain makeBuilder(CliContext& ctx, Database& management) {
    Chain c;
    const QString libraryFile = quotaLibraryFile(
        management, configuredQuotaEdition(IniFile(ctx.dm().paths().configFile())), ctx.dm().files());
    c.fees = std::make_unique<FeeChain>(libraryFile, &management);
    // Moving the returned Chain moves the unique_ptr but not the FeeChain, so this captured
    // address stays valid.
    FeeChain* fees = c.fees.get();
    c.builder = std::make_unique<ProjectBuilder>(ctx.dm(), management, fees,
                                                 [fees](WorkContext& w) { fees->recomputeAll(w); });
    return c;
}

// Builds the described project into `output` and prints its path.
int buildInto(CliContext& ctx, Database& management, const ProjectDescription& description,
              const QString& output) {
    Chain chain = makeBuilder(ctx, management);
    QString error;
    if (!chain.builder->build(description, output, &error)) {
        err(QStringLiteral("quarno-cli: %1").arg(error));
        return 1;
    }
    out(QFileInfo(output).absoluteFilePath());
    return 0;
}

// Takes the first "NAME VALUE" pair out of `args` and returns VALUE. For ["in.json", "-o",
// "p.gdxm"] it returns "p.gdxm" and leaves ["in.json"]. When NAME is absent or is the last
// argument, it returns empty and `args` is unchanged.
QString optionValue(QStringList& args, const QString& name) {
    const int i = args.indexOf(name);
    if (i < 0 || i + 1 >= args.size())
        return {};
    const QString v = args[i + 1];
    args.remove(i, 2);
    return v;
}

int runBuild(const QStringList& arguments) {
    QStringList args = arguments;
    const QString output = optionValue(args, QStringLiteral("-o"));
    // After -o is taken out, exactly one argument, the description file, must remain.
    if (args.size() != 1 || output.isEmpty())
        return usageError(QStringLiteral("build"));
    QFile f(args[0]);
    if (!f.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("quarno-cli: %1: cannot be read").arg(args[0]));
        return 1;
    }
    ProjectDescription description;
    QString error;
    if (!ProjectDescription::fromJson(f.readAll(), description, &error)) {
        err(QStringLiteral("quarno-cli: %1: %2").arg(args[0], error));
        return 1;
    }
    // The check runs before a CliContext exists, so a refusal makes no private folder and reads no
    // database.
    if (refuseExisting(output))
        return 1;
    CliContext ctx;
    Database* management = ctx.management();
    if (!management)
        return 1;
    ctx.dm().EvalShowMsg = true;
    return buildInto(ctx, *management, description, output);
}

int runRecalc(const QStringList& args) {
    if (args.size() != 1)
        return usageError(QStringLiteral("recalc"));
    CliContext ctx;
    Database* management = ctx.management();
    if (!management)
        return 1;
    Chain chain = makeBuilder(ctx, *management);
    QString error;
    QElapsedTimer timer;
    timer.start();
    // recalc fills in the time of each phase. The total timer starts after the builder is made, so
    // its figure can exceed the sum of the phases.
    ProjectBuilder::RecalcTimes times;
    if (!chain.builder->recalc(args[0], &error, &times)) {
        err(QStringLiteral("quarno-cli: %1").arg(error));
        return 1;
    }
    err(QStringLiteral("recomputed and saved in %1 ms (open %2 ms, check %3 ms, recompute %4 ms, save %5 ms)")
            .arg(timer.elapsed())
            .arg(times.open)
            .arg(times.check)
            .arg(times.recompute)
            .arg(times.save));
    return 0;
}

int runGen(const QStringList& arguments) {
    QStringList args = arguments;
    const QString output = optionValue(args, QStringLiteral("-o"));
    const QString worksText = optionValue(args, QStringLiteral("--works"));
    const QString itemsText = optionValue(args, QStringLiteral("--items"));
    const QString table4Text = optionValue(args, QStringLiteral("--table4"));
    // okTable4 starts true because --table4 is optional: empty text means 0 and is not parsed.
    // "--table4 x" fails toInt, sets okTable4 false and gives a usage error.
    bool okWorks = false, okItems = false, okTable4 = true;
    const int works = worksText.toInt(&okWorks);
    const int items = itemsText.toInt(&okItems);
    const int table4 = table4Text.isEmpty() ? 0 : table4Text.toInt(&okTable4);
    if (!args.isEmpty() || output.isEmpty() || !okWorks || !okItems || !okTable4)
        return usageError(QStringLiteral("gen"));
    // Parsed but out-of-range values exit with 1, not with the usage code. For example, "--works
    // 0" or "--items 100001" is refused here.
    if (works < 1 || works > 500 || items < 0 || items > 100000 || table4 < 0 || table4 > 100000) {
        err(QStringLiteral("quarno-cli: --works must be 1..500, --items and --table4 0..100000"));
        return 1;
    }
    if (refuseExisting(output))
        return 1;
    CliContext ctx;
    Database* management = ctx.management();
    if (!management)
        return 1;
    ctx.dm().EvalShowMsg = false;
    // The items come from the installation's quota library.
    const QString libraryFile = quotaLibraryFile(
        *management, configuredQuotaEdition(IniFile(ctx.dm().paths().configFile())), ctx.dm().files());
    // An empty result means the library could not be deciphered into a working copy; this is
    // reported the same way as a failed open.
    const QString libraryCopy = ctx.dm().DecDataFile(libraryFile);
    auto library =
        libraryCopy.isEmpty() ? nullptr : Database::open(libraryCopy, nullptr, Database::Mode::ReadOnly);
    if (!library) {
        err(QStringLiteral("quarno-cli: the quota library %1 cannot be read").arg(libraryFile));
        return 1;
    }
    const ProjectDescription description = ProjectBuilder::generate(*library, works, items, table4);
    // The connection closes before its working copy is removed. The generated description no
    // longer needs the library.
    library.reset();
    QFile::remove(libraryCopy);
    return buildInto(ctx, *management, description, output);
}

// These registrars are namespace-scope objects, so each command is appended to commands() during
// static initialisation, before main runs.
CommandRegistrar buildCommand(
    {QStringLiteral("build"), QStringLiteral("build DESCRIPTION.json -o FILE.gdxm"),
     QStringLiteral("creates a project from a JSON description (docs/project-description.md)"), runBuild});
CommandRegistrar recalcCommand(
    {QStringLiteral("recalc"), QStringLiteral("recalc FILE.gdxm"),
     QStringLiteral("recomputes every single work of a stored project and saves it"), runRecalc});
CommandRegistrar
    genCommand({QStringLiteral("gen"), QStringLiteral("gen --works W --items N [--table4 M] -o FILE.gdxm"),
                QStringLiteral("generates a large project from the quota library (benchmarks)"), runGen});

} // namespace

} // namespace quarno::cli
