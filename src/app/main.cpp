// The program's entry: one instance per user, the data start-up, the login,
// the main window, the shut-down that writes the management database back.
#include "Icons.h"
#include "IniFile.h"
#include "QtPrompt.h"
#include "SingleInstance.h"
#include "Startup.h"
#include "TDM.h"
#include "TfrmLogin.h"
#include "TfrmMain.h"
#include "WheelGuard.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>

using namespace quarno;

// Prompts raised during the login use the login dialog as parent. The parent is cleared before the
// dialog is destroyed at the end of its block, so the prompt, which outlives it, never refers to a
// destroyed window.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::WheelGuard::install();
    // The users work in Chinese: Qt's own dialogs (file choosers, standard
    // buttons) speak it too.
    QTranslator qtTranslator;
    // When no Chinese catalogue for qtbase is found, the translator is not installed and Qt's
    // dialogs stay untranslated; start-up goes on either way.
    if (qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    QApplication::setApplicationName(QStringLiteral("Quarno"));
    QApplication::setOrganizationName(QStringLiteral("Quarno"));
    // mid(1) drops the program path. Only the first remaining argument is ever used, as a file to
    // open here or to hand over to a running instance.
    const QStringList args = QApplication::arguments().mid(1);

    const AppPaths paths = AppPaths::detect(QApplication::applicationDirPath());
    ui::SingleInstance instance(paths.configFile());
    // When another instance holds the claim, this process exits with 0 before any data is touched.
    // Its first argument is passed on through handOver; without one the user is only told the
    // system already runs.
    if (!instance.claim()) {
        if (!args.isEmpty())
            instance.handOver(args.first());
        else
            QMessageBox::information(nullptr, QStringLiteral("提示"), QStringLiteral("系统已经在本机运行。"));
        return 0;
    }
    QApplication::setApplicationDisplayName(ui::TfrmMain::productTitle());
    ui::applyAppLook();

    ui::QtPrompt prompt;
    ui::QtWaitWindow wait;
    ui::QtProgress progress;
    TDM dm(paths, Secrets::fromConfig(IniFile(paths.configFile())), &prompt, &wait, &progress);
    Startup startup(dm);
    // A failed preparation exits with 1 before the login window exists.
    if (!startup.prepare())
        return 1;
    QApplication::setWindowIcon(ui::appIcon(QStringLiteral("logo")));

    {
        ui::TfrmLogin login(dm);
        prompt.setParent(&login);
        const bool loggedIn = login.exec() == QDialog::Accepted;
        prompt.setParent(nullptr);
        if (!loggedIn) {
            // A cancelled login still runs shutdown, as the normal exit does.
            startup.shutdown();
            return 0;
        }
    }

    int rc = 0;
    {
        ui::TfrmMain window(dm);
        prompt.setParent(&window);
        // Files handed over by later launches reach this window only while it exists; the
        // connection ends with the window's scope.
        QObject::connect(&instance, &ui::SingleInstance::openRequested, &window,
                         &ui::TfrmMain::openHandedOver);
        window.showMaximized();
        window.startUp(args.isEmpty() ? QString() : args.first());
        rc = app.exec();
        prompt.setParent(nullptr);
    }
    // Runs after the main window's scope closes, so the window is destroyed first. The event
    // loop's return code becomes the exit code.
    startup.shutdown();
    return rc;
}
