/*
 * Gives each test its own program folder and working-copy folder inside a temporary root. With
 * seeding, copyTree fills the program folder from the built distribution first. QUARNO_HOME and
 * QUARNO_WORKDIR point at the folders until the destructor restores the earlier values. runCli
 * runs the built command-line tool and returns its exit code and both output streams.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace quarno::test {

bool copyTree(const QString& from, const QString& to) {
    QDir src(from);
    if (!QDir().mkpath(to))
        return false;
    bool ok = true;
    const auto entries = src.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& fi : entries) {
        const QString target = to + QLatin1Char('/') + fi.fileName();
        if (fi.isDir())
            ok = copyTree(fi.absoluteFilePath(), target) && ok;
        else if (!fi.isExecutable())
            ok = QFile::copy(fi.absoluteFilePath(), target) && ok;
    }
    return ok;
}

CliRun runCli(const QStringList& args, int timeoutMs) {
    QProcess p;
    p.start(TestEnv::cliPath(), args);
    // The wait's result is not checked: after a timeout the code and output are whatever QProcess
    // holds at that point.
    p.waitForFinished(timeoutMs);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TestEnv::TestEnv(bool seedFromDist) {
    // An empty saved value is treated as unset, and the destructor then removes the variable.
    oldHome_ = qgetenv("QUARNO_HOME");
    oldWork_ = qgetenv("QUARNO_WORKDIR");
    const QString program = root_.path() + QStringLiteral("/program");
    const QString work = root_.path() + QStringLiteral("/documents/Quarno/KX4417");
    QDir().mkpath(program);
    QDir().mkpath(work);
    if (seedFromDist)
        copyTree(distDir(), program);
    paths_ = AppPaths::at(program, work);
    qputenv("QUARNO_HOME", program.toLocal8Bit());
    qputenv("QUARNO_WORKDIR", work.toLocal8Bit());
    secrets_ = Secrets::defaults();
    // A small key-derivation count keeps enciphering quick in tests.
    secrets_.kdfIterations = 2000;
}

TestEnv::~TestEnv() {
    if (oldHome_.isEmpty())
        qunsetenv("QUARNO_HOME");
    else
        qputenv("QUARNO_HOME", oldHome_);
    if (oldWork_.isEmpty())
        qunsetenv("QUARNO_WORKDIR");
    else
        qputenv("QUARNO_WORKDIR", oldWork_);
}

} // namespace quarno::test
