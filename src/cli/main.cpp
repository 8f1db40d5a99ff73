// quarno-cli: drives the engine without windows, on the same program folder
// as the program.
#include "Commands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace quarno::cli {

// The list is a function-local static, so registrars in any file can append to it during static
// initialisation whatever the order files are initialised in.
std::vector<Command>& commands() {
    static std::vector<Command> list;
    return list;
}

// Writes UTF-8 bytes and a newline and flushes each call, so stdout lines and err's stderr lines
// appear in the order they were written.
void out(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void err(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Every usage problem exits with 2. A name not in the registry gets an unknown-command message
// instead of a usage line.
int usageError(const QString& command) {
    for (const Command& c : commands())
        if (c.name == command) {
            err(QStringLiteral("quarno-cli: usage: quarno-cli ") + c.usage);
            return 2;
        }
    err(QStringLiteral("quarno-cli: unknown command \"%1\"").arg(command));
    return 2;
}

static void printHelp() {
    // Sorting a copy leaves the registry's own order untouched.
    auto list = commands();
    std::sort(list.begin(), list.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
    out(QStringLiteral("usage: quarno-cli COMMAND [ARGUMENTS]\n\ncommands:"));
    for (const Command& c : list)
        out(QStringLiteral("  %1\n      %2").arg(c.usage, c.summary));
}

} // namespace quarno::cli

int main(int argc, char** argv) {
    using namespace quarno::cli;
    // The GUI flag must be known before the application object exists, because its type cannot
    // change afterwards.
    bool gui = false;
    if (argc > 1)
        for (const Command& c : commands())
            gui = gui || (c.gui && c.name == QString::fromLocal8Bit(argv[1]));
    // Painting needs a GUI application but never a display: the tool runs on servers too.
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app =
        gui ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quarno-cli"));
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args[0] == QLatin1String("help") || args[0] == QLatin1String("--help") ||
        args[0] == QLatin1String("-h")) {
        printHelp();
        // A bare call prints help and exits 2. An explicit help request exits 0.
        return args.isEmpty() ? 2 : 0;
    }
    for (const Command& c : commands())
        if (c.name == args[0])
            return c.run(args.mid(1));
    err(QStringLiteral("quarno-cli: unknown command \"%1\"; see quarno-cli --help").arg(args[0]));
    return 2;
}
