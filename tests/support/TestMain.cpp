// Runs every registered test class of one area. Arguments are passed to
// QtTest for each class; "-class NAME" runs only that class.
#include "TestRegistry.h"

#ifdef QUARNO_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <QTest>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // The offscreen platform is the default, so tests run without a display; a platform the caller
    // has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);

    QStringList args;
    QString only;
    for (int i = 0; i < argc; ++i) {
        // The "-class NAME" pair is removed from the arguments; every other one, argv[0] too, is
        // passed to each qExec. A trailing "-class" with no name is passed on as it is.
        if (std::strcmp(argv[i], "-class") == 0 && i + 1 < argc) {
            only = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        args << QString::fromLocal8Bit(argv[i]);
    }

    int failedClasses = 0;
    int run = 0;
    for (const auto& entry : quarno::test::registry()) {
        if (!only.isEmpty() && only != QLatin1String(entry.name))
            continue;
        auto object = entry.make();
        ++run;
        if (QTest::qExec(object.get(), args) != 0)
            ++failedClasses;
    }
    std::printf("%d test classes run, %d failed\n", run, failedClasses);
    // Exits 1 when no class ran too, for example when the -class name matches no entry.
    return failedClasses == 0 && run > 0 ? 0 : 1;
}
