#pragma once

#include "Catalogue.h"
#include "ProjectRows.h"
#include "QuotaLibrary.h"

#include <QString>
#include <functional>
#include <memory>

namespace quarno {

class Database;
class TDM;

// What the surroundings of a project window provide to its lifecycle: the
// recent-projects list, the other open windows, the tab caption. The
// program's main window implements it; tests and tools may leave it out.
class SessionHost {
public:
    virtual ~SessionHost() = default;
    // Brings the window whose caption is `caption` to the front; false when
    // no such window is open.
    virtual bool activateOpenProject(const QString& caption) {
        Q_UNUSED(caption);
        return false;
    }
    virtual void addRecentProject(const QString& path) { Q_UNUSED(path); }
    virtual void setTabCaption(const QString& caption) { Q_UNUSED(caption); }
    // The project management window re-reads its catalogue and moves to a node.
    virtual void catalogueChanged(const QString& selectedKey) { Q_UNUSED(selectedKey); }
    // Painting of the main window is held while a project opens or is made.
    virtual void holdPainting(bool hold) { Q_UNUSED(hold); }
};

// One open project: its working copy, its connection with the quota library
// linked in, and the life of its file from new or open to close. A project
// window owns one; every message and question goes through the data
// module's prompt.
class ProjectSession {
public:
    enum : int { OutsideCatalogue = -2, NeverSaved = -3 };
    enum class CloseResult { Closed, Cancelled, SaveFailed };

    explicit ProjectSession(TDM& dm, SessionHost* host = nullptr);
    ~ProjectSession();
    ProjectSession(const ProjectSession&) = delete;
    ProjectSession& operator=(const ProjectSession&) = delete;

    // A new project from the project template, then the first save, which
    // asks for the file. Returns whether a project is open afterwards.
    bool newProject();
    // Opens a stored project. `path` may be ".\"-relative. `selection` is
    // given when the project management window opens its focused node.
    bool open(const QString& path, const CatalogueSelection* selection = nullptr, bool batch = false);

    // The "保存" command: the current single work, then the project.
    bool save(bool keepOpen = true);
    bool saveCurrentWork();
    bool saveProject(bool keepOpen = true);
    bool saveAs();
    // Closing the window: asks unless "ZDBC" is on or a batch command closes.
    CloseResult close(bool batch = false);
    CloseResult closeSaving();
    void closeWithoutSaving();

    bool isOpen() const { return db_ != nullptr; }
    Database* db() const { return db_.get(); }

    // Shows another single work: the fields of the page come from its row.
    bool selectWork(int id);
    int currentWork() const { return work.id; }

    // State of the window.
    QString caption;     // absolute path, or "新建项目" + number before the first save
    QString projectPath; // as the catalogue stores it; empty before the first save
    QString workingCopy;
    // The working copy of the quota library linked into the connection.
    QString libraryCopy() const { return library_.workingCopy(); }
    // The stored quota library linked in (its fee templates lie beside it), or empty.
    QString libraryFile() const { return library_.storedFile(); }
    int catalogueId = NeverSaved;
    QString projectKey;
    int projectOrder = 0;
    // The preview page is shown: saving updates the project row only.
    bool previewShown = false;

    // The basic information page's fields.
    ProjectInfo project;
    WorkInfo work;

    // Called after the rows of a new single work exist (work parameters,
    // fee templates). Set by the owner of the calculation.
    std::function<void(Database&, int workId)> onWorkCreated;
    // Called before closing so that the page shown finishes its work.
    std::function<void()> onLeavingPage;
    // Called first by every save (保存, 另存为, closing, auto-save): the page shown stores what it
    // holds and what leaving it computes runs, so the file equals a recomputation of it.
    std::function<void()> beforeSave;

    // The quota library of the configured edition (resolved path), or empty.
    static QString quotaLibraryFile(TDM& dm);
    // The variant prefix of the configured department: "", "cs" or "sj".
    static QString variantPrefix(TDM& dm);
    // The current project folder of the catalogue (trailing "/").
    static QString currentProjectFolder(TDM& dm);

private:
    bool initialise(bool isNew);
    bool writeFile();
    bool chooseNewFile(const QString& title, QString& chosen, bool askOutsideFolder, bool& insideFolder);
    void catalogueNewProject();
    void releaseConnection();
    // Finds the project's catalogue node again by its file (see .cpp).
    void refindCatalogueNode();
    void upgradeStoredFile(const QString& absolutePath);
    QString version() const;

    TDM& dm_;
    bool nameFromChosenFile_ = false; // the first save of a project just made
    SessionHost* host_;
    std::unique_ptr<Database> db_;
    // Declared after the connection: it lets go of the connection first.
    LinkedQuotaLibrary library_;
    // The last save of a project never saved ended in a cancelled file dialog.
    bool saveCancelled_ = false;
    // Opened by a batch command: its progress window is the only one shown,
    // so no wait window covers its "取消".
    bool batch_ = false;
};

} // namespace quarno
