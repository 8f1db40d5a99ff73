// Pictures of the windows for looking at them: runs only when QUARNO_SHOTS
// names a folder (e.g. under Xvfb with QT_QPA_PLATFORM=xcb).
#include "Catalogue.h"
#include "CatalogueFixture.h"
#include "Icons.h"
#include "TestEnv.h"
#include "TestRegistry.h"
#include "TfrmConfig.h"
#include "TfrmDGXM.h"
#include "TfrmHelp.h"
#include "TfrmLogin.h"
#include "TfrmMain.h"
#include "TfrmUser.h"
#include "TfrmXMGL.h"

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace quarno;
using namespace quarno::test;
using namespace quarno::ui;

// Each slot saves PNG grabs of the application's windows into the folder named by QUARNO_SHOTS.
// initTestCase fills folder_ and skips the whole case when the variable is empty, so windows()
// never runs without a target folder.
class ScreenshotTest : public QObject {
    Q_OBJECT
    QString folder_;
    // XDG_DATA_HOME points here for the run, so whatever the windows read or write under the user
    // data home stays in a folder that QTemporaryDir removes when the test object goes away.
    QTemporaryDir dataHome_;

    // Shows the widget and waits 300 ms so layout and painting can settle before the grab. The
    // test fails if the PNG cannot be written; for example, "login" becomes folder_/login.png.
    void save(QWidget* w, const QString& name) {
        w->show();
        QTest::qWait(300);
        QVERIFY(w->grab().save(folder_ + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

private Q_SLOTS:
    void initTestCase() {
        folder_ = qEnvironmentVariable("QUARNO_SHOTS");
        if (folder_.isEmpty())
            QSKIP("QUARNO_SHOTS is not set");
        // This is set before any window or data module is built, so each of them resolves its data
        // paths to the temporary folder.
        qputenv("XDG_DATA_HOME", dataHome_.path().toUtf8());
        applyAppLook();
    }

    void windows() {
        // Three project files, p1 to p3, whose first work costs 123456.78 times i (p2 gives
        // 246913.56). The catalogue is then rebuilt so that the main window lists all three.
        DataModuleFixture f;
        for (int i = 1; i <= 3; ++i)
            QVERIFY(f.makeProjectFile(
                f.projectFolder() + QStringLiteral("p%1.gdxm").arg(i),
                ProjectRow{QStringLiteral("某市广电网络光缆线路工程%1").arg(i),
                           QStringLiteral("GD-2024-00%1").arg(i)},
                {WorkRow{1, QStringLiteral("光缆线路工程"), 1, 123456.78 * i, QStringLiteral("GL-01")},
                 WorkRow{2, QStringLiteral("设备安装工程"), 2, 0, QStringLiteral("SB-01")}}));
        QVERIFY(Catalogue(*f.dm).rebuildCatalogue(f.projectFolder(), nullptr));

        TfrmLogin login(*f.dm);
        save(&login, QStringLiteral("login"));

        TfrmMain window(*f.dm);
        // The fixed size keeps the main-window pictures the same size from run to run. startUp
        // runs after show, and the second project is ticked before filtering so that the picture
        // shows a filtered, expanded catalogue.
        window.resize(1366, 740);
        window.show();
        window.startUp();
        window.catalogueWindow()->tree()->expandAll();
        window.catalogueWindow()->tree()->topLevelItem(1)->setCheckState(TfrmXMGL::colTick, Qt::Checked);
        window.catalogueWindow()->action(QStringLiteral("筛选项目"))->trigger();
        window.catalogueWindow()->action(QStringLiteral("切换工作目录"))->trigger();
        save(&window, QStringLiteral("main-catalogue"));
        QVERIFY(window.openProject(f.projectFolder() + QStringLiteral("p1.gdxm")));
        save(&window, QStringLiteral("main-project"));

        // The example budget in the editor: the fee tables the window computes.
        const QString example = f.projectFolder() + QStringLiteral("example.gdxm");
        // The example budget is built with the command-line tool from the examples JSON, found
        // relative to the fixtures folder. On failure the tool's stderr becomes the test message.
        const CliRun built =
            runCli({QStringLiteral("build"),
                    QDir::cleanPath(TestEnv::fixturesDir() +
                                    QStringLiteral("/../../examples/line-and-equipment.json")),
                    QStringLiteral("-o"), example});
        QVERIFY2(built.code == 0, qPrintable(built.err));
        QVERIFY(window.openProject(example));
        // The open project must be the editor; showPage below is only reachable through a
        // TfrmDGXM.
        auto* editor = qobject_cast<TfrmDGXM*>(window.currentProject());
        QVERIFY(editor);
        // Pairs of editor page and picture name, saved in this order, each with the main window as
        // the grabbed widget.
        const QList<QPair<int, QString>> pages = {
            {TfrmDGXM::PageTable3, QStringLiteral("editor-table3")},
            {TfrmDGXM::PageTable4Domestic, QStringLiteral("editor-table4")},
            {TfrmDGXM::PageTable2, QStringLiteral("editor-table2")},
            {TfrmDGXM::PageTable5, QStringLiteral("editor-table5")},
            {TfrmDGXM::PageTable1, QStringLiteral("editor-table1")}};
        for (const auto& [page, name] : pages) {
            editor->showPage(page);
            save(&window, name);
        }

        TfrmConfig config(*f.dm);
        save(&config, QStringLiteral("config-general"));
        config.setCurrentPage(TfrmConfig::Table4);
        save(&config, QStringLiteral("config-table4"));
        config.setCurrentPage(TfrmConfig::Printing);
        save(&config, QStringLiteral("config-printing"));

        // The user is added before TfrmUser is built so that its list has a row to show.
        Users(*f.dm).addUser(QStringLiteral("张工"), QStringLiteral("1"), QStringLiteral("1"), true);
        TfrmUser users(*f.dm);
        save(&users, QStringLiteral("users"));
        window.contextHelp();
        save(window.helpWindow(), QStringLiteral("help"));
        // The scripted prompt gets a Yes answer queued for whatever the main window asks while it
        // closes.
        f.prompt.answers = {Answer::Yes};
        window.close();
    }
};

QUARNO_TEST(ScreenshotTest)
#include "ScreenshotTest.moc"
