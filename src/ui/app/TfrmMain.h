#pragma once

#include "ProjectSession.h"
#include "RecentProjects.h"

#include <QMainWindow>

class QLabel;
class QMenu;
class QStackedWidget;
class QTabWidget;
class QToolButton;

namespace quarno {
class TDM;
}

namespace quarno::ui {

class ProjectWindow;
class TfrmHelp;
class TfrmXMGL;

// The frame of the running program: menus, the large-button toolbar, one
// tab per child window (the project management window and one window per
// open project), the status bar, the recent projects and the commands that
// belong to no child.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(TDM& dm, QWidget* parent = nullptr);
    ~TfrmMain() override;

    static QString productTitle();

    // The window of each project; the main window of a later version
    // creates its project editor here.
    static std::function<ProjectWindow*(TDM&)> projectWindowFactory;

    // Opens a project file (absolute or ".\"-relative); from the catalogue
    // with the particulars of the focused node. Returns whether it is open.
    bool openProject(const QString& path, const CatalogueSelection* selection = nullptr);
    bool newProject();
    // "项目管理": shows (creating it when needed) the project management window.
    TfrmXMGL* showCatalogue();
    TfrmXMGL* catalogueWindow() const;

    ProjectWindow* currentProject() const;
    QList<ProjectWindow*> projects() const;
    QTabWidget* tabs() const { return tcMain_; }
    // Closes the child of a tab; false when it stayed open.
    bool closeChild(int index);
    // "关闭所有项目": every project window, from the last to the first.
    bool closeAllProjects();
    bool activateProject(const QString& caption);

    // Status panels 0 to 3 and 6.
    QString statusText(int panel) const;
    void refreshStatus();
    QString variantPrefix() const { return variantPrefix_; }
    QString releaseDate() const { return releaseDate_; }

    const RecentProjects& recentProjects() const { return recent_; }
    void addRecentProject(const QString& path);
    // Shut-down: the list is written to "OpenList.dat".
    bool saveRecentProjects() const { return recent_.save(); }

    // Commands.
    void settingsCommand();
    void usersCommand();
    void contextHelp();
    void calculatorCommand();
    void upgradeNotesCommand();
    void tutorialCommand();
    void aboutCommand();
    void repairCommand();
    void associationCommand();
    void upgradeProjectsCommand();
    // Library maintenance ("数据维护(D)"), each a modal window of its own.
    void materialLibrariesCommand();
    void quotaLibraryCommand();
    void resourceCatalogueCommand();
    void table2TemplatesCommand();
    void table5TemplatesCommand();
    // Shows a help topic in the help viewer.
    void showHelp(const QString& topic);
    TfrmHelp* helpWindow() const { return help_; }

    // The first showing: recent list, settings, status bar and the project
    // management window; then the project named on the command line.
    void startUp(const QString& commandLinePath = QString());

public Q_SLOTS:
    // A path handed over by a second start of the program.
    void openHandedOver(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void rebuildRecentMenu();
    void addChildTab(QWidget* child, const QString& caption, int catalogueId);
    void wireProject(ProjectWindow* window);
    void tabChanged(int index);
    void tabContextMenu(const QPoint& pos);
    void updateCommands();
    void holdPainting(bool hold);
    QString readReleaseDate() const;

    TDM& dm_;
    RecentProjects recent_;
    QString releaseDate_;
    QString variantPrefix_;
    QStackedWidget* client_;
    QTabWidget* tcMain_;
    QLabel* panels_[7] = {};
    QMenu* recentMenu_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QToolButton* openButton_ = nullptr;
    TfrmHelp* help_ = nullptr;
    int holdDepth_ = 0;
    bool started_ = false;
};

} // namespace quarno::ui
