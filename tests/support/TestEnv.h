#pragma once

#include "AppPaths.h"
#include "Secrets.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quarno::test {

// A throw-away program folder and working-copy folder for one test.
// With `seedFromDist` the program folder gets a copy of the built program
// folder's data (BZ/, config.ini, libraries...), as an installation has it.
// QUARNO_HOME and QUARNO_WORKDIR point at the folders while it lives.
class TestEnv {
public:
    explicit TestEnv(bool seedFromDist = false);
    ~TestEnv();

    bool isValid() const { return root_.isValid(); }
    const AppPaths& paths() const { return paths_; }
    // Secrets with a small key-derivation count so tests stay quick.
    const Secrets& secrets() const { return secrets_; }
    QString root() const { return root_.path(); }

    static QString distDir() { return QStringLiteral(QUARNO_TEST_DIST_DIR); }
    static QString fixturesDir() { return QStringLiteral(QUARNO_TEST_FIXTURES_DIR); }
    static QString cliPath() { return QStringLiteral(QUARNO_TEST_CLI); }

private:
    QTemporaryDir root_;
    AppPaths paths_;
    Secrets secrets_;
    QByteArray oldHome_;
    QByteArray oldWork_;
};

// A finished run of the built quarno-cli.
struct CliRun {
    int code = -1;
    QString out;
    QString err;
};
CliRun runCli(const QStringList& args, int timeoutMs = 120000);

// Copies a folder tree; executables are left out.
bool copyTree(const QString& from, const QString& to);

} // namespace quarno::test
