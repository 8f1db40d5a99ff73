#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace quarno::cli {

// One sub-command of quarno-cli. `run` gets the arguments after the command
// name and returns the process exit code; it prints its own errors to
// standard error.
struct Command {
    QString name;
    QString usage;   // e.g. "eval EXPR [DECLARATIONS]"
    QString summary; // one line for the help text
    std::function<int(const QStringList&)> run;
    bool gui = false; // paints (fonts, pages): runs under a GUI application, offscreen by default
};

std::vector<Command>& commands();

struct CommandRegistrar {
    explicit CommandRegistrar(Command c) { commands().push_back(std::move(c)); }
};

// Output helpers: UTF-8 on standard output and standard error.
void out(const QString& text);
void err(const QString& text);
// Prints "quarno-cli: usage: ..." for the command and returns 2.
int usageError(const QString& command);

} // namespace quarno::cli
