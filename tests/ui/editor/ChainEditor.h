/*
 * Test fixture that brings the program up as the editor would. start() writes two Table 3 settings
 * to the config file, builds TDM with the scripted prompt and wait, prepares Startup, opens a new
 * project in a 1366×768 TfrmDGXM and shows Table 3A. The destructor destroys the window before
 * shutting Startup down. The helpers type into the grid key by key and read totals back from the
 * project database.
 */
#pragma once

// A started program with a new project open in the project window, for the tests of the chain
// behind the window and of its pages.

#include "IniFile.h"
#include "ScriptedPrompt.h"
#include "Startup.h"
#include "TDM.h"
#include "Table3APage.h"
#include "TestEnv.h"
#include "TfrmDGXM.h"

#include <QLineEdit>
#include <QTest>

namespace quarno::test {

using ui::Table3AView;
using ui::TfrmDGXM;

// A started program with a new project open in the editor; quantities typed in quota units,
// no small-labour adjustment (the hand-checked budget of the fee chain tests).
struct ChainEditor {
    test::TestEnv env{true};
    ScriptedPrompt prompt;
    ScriptedWait wait;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Startup> startup;
    std::unique_ptr<TfrmDGXM> window;

    // Returns false at the first step that fails; callers wrap the call in QVERIFY.
    bool start() {
        writeIniValue(env.paths().configFile(), QStringLiteral("表三设置"), QStringLiteral("b3JDDW"),
                      QStringLiteral("1"));
        writeIniValue(env.paths().configFile(), QStringLiteral("表三设置"), QStringLiteral("b3XGRTZ"),
                      QStringLiteral("0"));
        dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt, &wait);
        dm->EvalShowMsg = false;
        dm->userName = QStringLiteral("张工");
        startup = std::make_unique<Startup>(*dm);
        if (!startup->prepare())
            return false;
        window = std::make_unique<TfrmDGXM>(*dm);
        window->resize(1366, 768);
        if (!window->newProject())
            return false;
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        window->showPage(TfrmDGXM::PageTable3);
        return true;
    }
    // The window goes before startup->shutdown(). startup is null if start() was never called, so
    // it is checked first.
    ~ChainEditor() {
        window.reset();
        if (startup)
            startup->shutdown();
    }
    Database& db() { return *window->session().db(); }
    int gcid() { return window->currentWork(); }
    Table3AView* grid() { return window->table3A()->grid(); }
    // The open cell editor of the current index, or null when no QLineEdit editor is open.
    QLineEdit* editor() { return qobject_cast<QLineEdit*>(grid()->indexWidget(grid()->currentIndex())); }
    void type(const QString& text) {
        for (QChar ch : text) {
            // Re-targeted for each key: the first key goes to the grid, which opens the editor,
            // and the later keys go into that editor.
            QWidget* target = editor() ? static_cast<QWidget*>(editor()) : grid();
            QTest::keyClick(target, ch.toLatin1());
        }
    }
    void enter() {
        QWidget* target = editor() ? static_cast<QWidget*>(editor()) : grid();
        QTest::keyClick(target, Qt::Key_Return);
        // Lets queued work triggered by Return, such as committing the cell, finish before the
        // next key.
        QCoreApplication::processEvents();
    }
    void typeItems(const QList<QPair<QString, QString>>& items) {
        for (const auto& [number, quantity] : items) {
            // Clears the prefix the line starts with, so the typed number replaces it.
            if (editor())
                editor()->clear();
            type(number);
            enter();
            type(quantity);
            enter();
        }
    }
    double gczj(qint64 work) {
        // -1 is passed as the fallback value for when the query finds no row.
        return db().scalar("SELECT GCZJ FROM JBXX WHERE ID=?1", {work}, -1.0).toDouble();
    }
    double table1Total(qint64 work) {
        // HJ of the B1 row with DepID=0 and LX=7 for the work, with -1 as the fallback when the
        // row is missing.
        return db().scalar("SELECT HJ FROM B1 WHERE GCID=?1 AND DepID=0 AND LX=7", {work}, -1.0).toDouble();
    }
};

} // namespace quarno::test
