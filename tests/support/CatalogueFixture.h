#pragma once

// Small project files and a data module for tests that work on the
// catalogue and on upgrades. Header only: the support library's file list
// stays as it is.

#include "Database.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <memory>

namespace quarno::test {

// One JBXX single-work row.
struct WorkRow {
    int id = 0;
    QString name;
    int px = 0;
    double gczj = 0;
    QString number = QString();
};

// The particulars of a project row.
struct ProjectRow {
    QString name;
    QString number = QString();
    QString version = QStringLiteral("0.1.0.0");
    double gczj = 0;
    QString date = QStringLiteral("2024-03-05 10:20:30");
    int id = 900; // away from the single works' IDs
};

// A program folder seeded from the build, a data module with scripted
// messages and the management working copy open as acSys.
class DataModuleFixture {
public:
    DataModuleFixture() : env(true) {
        dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt, &wait, &progress);
        managementCopy = dm->DecDataFile(env.paths().program(QStringLiteral("BZ/GL.bgl")));
        if (!managementCopy.isEmpty())
            dm->openManagement(managementCopy);
        QDir().mkpath(projectFolder());
    }
    ~DataModuleFixture() {
        dm.reset();
        QFile::remove(managementCopy);
    }
    DataModuleFixture(const DataModuleFixture&) = delete;
    DataModuleFixture& operator=(const DataModuleFixture&) = delete;

    bool isValid() const { return dm && dm->acSys(); }
    Database& ac() { return *dm->acSys(); }
    // The system project folder the shipped management template names.
    QString projectFolder() const { return env.paths().program(QStringLiteral("项目文件/")); }

    // A working copy of the project template with the given JBXX rows, left
    // open for the caller; empty on failure.
    QString makeWorkingCopy(const ProjectRow& project, const QList<WorkRow>& works) {
        const QString copy = dm->DecDataFile(env.paths().program(QStringLiteral("BZ/XM.bxm")));
        if (copy.isEmpty())
            return {};
        auto db = Database::open(copy);
        if (!db)
            return {};
        bool ok =
            db->exec(QStringLiteral("INSERT INTO JBXX(ID,XM,XMMC,XMBH,XMJD,PX,GCZJ,BZRQ,WJBB1,WJBB2) "
                                    "VALUES(?1,1,?2,?3,'预算',0,?4,?5,'0.0.1.0',?6)"),
                     {project.id, project.name, project.number, project.gczj, project.date, project.version});
        for (const WorkRow& w : works)
            ok =
                ok && db->exec(QStringLiteral("INSERT INTO JBXX(ID,XM,XMMC,XMBH,XMJD,ZYLB,ZYDH,PX,GCZJ,BZRQ,"
                                              "BZR,WJBB1,WJBB2) VALUES(?1,0,?2,?3,'预算','线路管道工程','GL',"
                                              "?4,?5,?6,'张三','0.0.1.0',?7)"),
                               {w.id, w.name, w.number, w.px, w.gczj, project.date, project.version});
        return ok ? copy : QString();
    }

    // A stored project file `file` (absolute) holding the given rows.
    bool makeProjectFile(const QString& file, const ProjectRow& project, const QList<WorkRow>& works) {
        const QString copy = makeWorkingCopy(project, works);
        return !copy.isEmpty() && dm->EncDataFile(copy, file, true);
    }

    // The working copies left in the working-copy folder (the management
    // copy aside).
    QStringList leftoverCopies() const {
        QStringList names = QDir(env.paths().workFolder).entryList(QDir::Files);
        names.removeAll(QFileInfo(managementCopy).fileName());
        return names;
    }

    TestEnv env;
    ScriptedPrompt prompt;
    ScriptedWait wait;
    ScriptedProgress progress;
    std::unique_ptr<TDM> dm;
    QString managementCopy;
};

} // namespace quarno::test
