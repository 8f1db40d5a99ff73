// The main window's maintenance commands "维护表二", "维护表五" and "维护材机库" open their windows
// modally on the configured edition's library.
#include "CatalogueFixture.h"
#include "FeeTreeGrid.h"
#include "TestRegistry.h"
#include "TfrmMain.h"
#include "TfrmWHB.h"
#include "TfrmWHCJ.h"

#include <QAction>
#include <QApplication>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace quarno;
using namespace quarno::test;
using namespace quarno::ui;

class FeeMaintenanceCommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row names a main-window action and the object name its modal window must have; the
    // window title must equal the command text.
    void commandsOpenTheirWindows_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("objectName");
        QTest::newRow("维护表二") << "维护表二"
                                  << "TfrmWHB2";
        QTest::newRow("维护表五") << "维护表五"
                                  << "TfrmWHB5";
        QTest::newRow("维护材机库") << "维护材机库"
                                    << "TfrmWHCJ";
    }
    void commandsOpenTheirWindows() {
        QFETCH(QString, command);
        QFETCH(QString, objectName);
        DataModuleFixture f;
        QVERIFY(f.isValid());
        TfrmMain window(*f.dm);
        window.startUp();
        QAction* action = window.findChild<QAction*>(command);
        QVERIFY(action);
        QString seen;
        int rows = -1;
        // trigger() blocks in the modal window's event loop, so this zero-delay timer fires inside
        // that loop. It records the window and its row count, then rejects it so that trigger()
        // returns. If no modal window is active, nothing is recorded and the comparisons below
        // fail.
        QTimer::singleShot(0, &window, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            seen = modal->objectName() + "|" + modal->windowTitle();
            // Table 2 and Table 5 windows show their rows in the tree and the material window in
            // its grid; rows > 0 shows that the library's data was loaded.
            if (auto* whb = qobject_cast<TfrmWHB*>(modal))
                rows = whb->tree->topLevelItemCount();
            if (auto* whcj = qobject_cast<TfrmWHCJ*>(modal))
                rows = whcj->ehWHCJ->rowCount();
            // With QUARNO_SHOTS naming a folder (under Xvfb, QT_QPA_PLATFORM=xcb) a picture is saved.
            if (const QString folder = qEnvironmentVariable("QUARNO_SHOTS"); !folder.isEmpty())
                modal->grab().save(folder + "/main-" + objectName + ".png");
            static_cast<QDialog*>(modal)->reject();
        });
        action->trigger();
        QCOMPARE(seen, objectName + "|" + command);
        QVERIFY(rows > 0);
        // The library opened: nothing was refused.
        QVERIFY2(f.prompt.texts().isEmpty(), qPrintable(f.prompt.texts().join('\n')));
        // Yes is queued before closing, for any question that closing puts through the scripted
        // prompt.
        f.prompt.answers = {Answer::Yes};
        window.close();
    }
};

QUARNO_TEST(FeeMaintenanceCommandsTest)
#include "FeeMaintenanceCommandsTest.moc"
