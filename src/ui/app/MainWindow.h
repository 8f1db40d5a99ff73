#pragma once

#include <QMainWindow>

class QTabWidget;
class QLabel;

namespace quarno {
class TDM;
}

namespace quarno::ui {

class ProjectView;

// The frame of the program: the project tabs, the file commands and the
// status bar. Each tab holds one open project.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(TDM& dm, QWidget* parent = nullptr);
    ~MainWindow() override;

    static QString productTitle();

    // Opens a project file (absolute or ".\"-relative); returns whether it is open.
    bool openProject(const QString& path);
    bool newProject();
    ProjectView* currentProject() const;
    QList<ProjectView*> projects() const;
    // Closes every project; false when the user kept one open.
    bool closeAllProjects();
    // The tab whose project has this caption is selected; false when none.
    bool activateProject(const QString& caption);

public Q_SLOTS:
    // A path handed over by a second start of the program.
    void openHandedOver(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void addProjectTab(ProjectView* view);
    bool closeProject(int index);
    void updateStatus();

    TDM& dm_;
    QTabWidget* tabs_;
    QLabel* projectLabel_;
};

} // namespace quarno::ui
