/*
 * Registers the version command, which accepts no arguments and prints QUARNO_VERSION on standard
 * output.
 */
#include "Commands.h"

#include "Version.h"

namespace quarno::cli {

static CommandRegistrar versionCommand({
    QStringLiteral("version"),
    QStringLiteral("version"),
    QStringLiteral("prints the program version"),
    [](const QStringList& args) {
        if (!args.isEmpty())
            return usageError(QStringLiteral("version"));
        out(QStringLiteral(QUARNO_VERSION));
        return 0;
    },
});

} // namespace quarno::cli
