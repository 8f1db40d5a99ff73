#pragma once

#include "Package.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace quarno {

class TDM;

// A catalogued project as the copy and delete dialogs show it.
struct CatalogueProject {
    struct Work {
        int nodeId = 0; // glXMGL ID of the single work's node
        int jbxxId = 0; // its ID in the project file's JBXX
        QString name;
    };
    int id = 0; // the project node's ID
    QString key;
    QString number;
    QString name;
    QString file; // absolute
    QList<Work> works;
};

// A project found in an unpacked package, offered for import.
struct PackagedProject {
    QString file;   // the unpacked file (absolute)
    QString number; // from info.ini, for the selection dialog only
    QString name;
    bool ticked = true;
};

// Packages of project files outside any catalogue (quarno-cli): the same
// package layout the window exports and the same untrusted-input rules.
struct FilesPackageResult {
    bool ok = false;
    QString error;       // why nothing was written
    QStringList files;   // package: entry names; unpack: files written (absolute)
    QStringList skipped; // unreadable project files and refused entries, with the reason
};

// The name a package is written under: ".zip" added when missing and the
// package mark added before it when the name lacks it, since the window's
// import takes only marked files.
QString markedPackageName(const QString& chosen);

// Writes `target` (a ".zip") holding `files` under unique entry names and an
// info.ini describing each from its own JBXX. Every file must decipher;
// when one does not, nothing is written and it is named in `skipped`.
FilesPackageResult packageProjectFiles(TDM& dm, const QString& target, const QStringList& files);

// Unpacks a package into `folder` (made when missing). Entries are staged in
// a private folder inside `folder`; each ".gdxm" is checked by deciphering
// it and moved under a unique name only when it reads and holds a project
// row. info.ini is not trusted and not copied; everything else is skipped.
FilesPackageResult unpackProjectFiles(TDM& dm, const QString& package, const QString& folder,
                                      const UnpackLimits& limits = UnpackLimits());

// The file operations of the project management window: copy, delete into
// the recycle folder, delete the ticked projects, clean up the project
// folder, export and import packages, import project files. Messages go
// through the data module's prompt with the system's texts.
//
// Nothing is deleted before its package is written: every deleting
// operation packs copies into a temporary file, checks that the archive
// closed without error, renames it into place and only then removes the
// originals and their catalogue rows. Packages take the project files from
// where they are and info.ini from memory; imports unpack into a private
// folder under the program's "temp" folder, removed afterwards.
class ProjectFileOps {
public:
    explicit ProjectFileOps(TDM& dm);

    // Whether a project file (absolute path) is open in a window; set by the
    // main window. Unset, nothing counts as open.
    std::function<bool(const QString& absolutePath)> isProjectOpen;
    // The dialog "请选择要导入的项目" when a package import finds more than
    // one project; it clears the ticks of those not wanted. False cancels.
    // Unset, every project is imported.
    std::function<bool(QList<PackagedProject>& projects)> chooseImports;
    // The date in package names; tests fix it.
    QDate today = QDate::currentDate();

    // The project of a node (its own for a single work). False when the
    // node is unknown.
    bool readProject(int nodeId, CatalogueProject& project) const;

    // "复制": a new project file in the project's folder named after
    // `newName` (sanitised, made unique) with the single works `jbxxIds`
    // (all of them: the whole project), catalogued last and ticked alone.
    // The source file is only read. Returns the new node's ID or -1.
    int copyProject(const CatalogueProject& project, const QList<int>& jbxxIds, const QString& newName);

    // Shows "项目［…］正在打开，不能删除。" and returns true when the project
    // is open in a window.
    bool refuseOpen(const CatalogueProject& project);
    // "删除": the single works `jbxxIds` (all of them: the whole project)
    // into a package in the recycle folder. The package holds the file as
    // it was before the deletion.
    bool deleteProject(const CatalogueProject& project, const QList<int>& jbxxIds);
    // "删除选择项目": asks first; open projects are refused.
    bool deleteTicked();
    // "整理当前工作目录": moves the project files of the current folder that
    // the catalogue does not list into a package in the recycle folder.
    bool cleanUpFolder();
    // "导出": the ticked projects into a package the user names.
    bool exportTicked();
    // Writes the package of the ticked projects to `target` as it is
    // (no dialogs); false with the reason shown on failure.
    bool exportTo(const QString& target, const QList<int>& projectIds);
    // "导入": asks for packages, then importPackages.
    bool importPackagesDialog();
    bool importPackages(const QStringList& packages);
    // "导入项目文件": asks for files, then importProjectFiles.
    bool importProjectFilesDialog();
    bool importProjectFiles(const QStringList& files);

    QString recycleFolder() const;
    // The folder the save and open dialogs start in: the desktop, or the
    // home folder when there is no desktop folder.
    static QString desktopFolder();
    // The name export proposes for the ticked projects' names.
    QString proposedExportName(const QStringList& names) const;

private:
    struct ProjectFile {
        int projectId = 0;
        QString file; // absolute
    };
    // By node ID, the project node and file of each node (its own for a
    // project node); unknown nodes are missing.
    QHash<int, ProjectFile> projectFiles(const QList<int>& nodeIds) const;
    QString stagingParent() const;
    QString dateText() const;
    bool isOpen(const QString& file) const;
    // Imports unpacked or chosen files: each is deciphered first (corrupt
    // ones are skipped and named in `skipped`), then copied into the
    // current project folder under a unique name and catalogued, all under
    // one savepoint. Returns the new project node IDs.
    QList<int> importCheckedFiles(const QStringList& files, QStringList& skipped, bool withProgress);

    TDM& dm_;
};

} // namespace quarno
