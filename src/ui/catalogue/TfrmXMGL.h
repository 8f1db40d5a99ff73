#pragma once

#include "BatchOutput.h"
#include "CatalogueBrowser.h"
#include "ProjectFileOps.h"

#include <QWidget>
#include <functional>

class QAction;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace quarno {
class TDM;
}

namespace quarno::ui {

// "项目管理": the catalogue of the current project folder as a tree of
// projects and their single works, with ticks, filters, ordering and the
// list of project folders.
class TfrmXMGL : public QWidget {
    Q_OBJECT
public:
    enum Column {
        colNumber,
        colName,
        colCategory,
        colStage,
        colCost,
        colOrganisation,
        colCompiler,
        colDate,
        colTick
    };

    explicit TfrmXMGL(TDM& dm, QWidget* parent = nullptr);

    // Opens a project of the catalogue; set by the main window.
    std::function<bool(const QString& path, const CatalogueSelection& selection)> openProject;
    // Whether a project file (absolute path) is open in a window; set by
    // the main window.
    std::function<bool(const QString& absolutePath)> isProjectOpen;
    // Whether any project window is open (the batch commands need none);
    // set by the main window.
    std::function<bool()> anyProjectOpen;

    QTreeWidget* tree() const { return dtXMGL_; }
    QTreeWidget* folderList() const { return dtGZML_; }
    QWidget* filterBar() const { return filterBar_; }
    QComboBox* filterKind() const { return cbKind_; }
    QLineEdit* filterText() const { return edFilter_; }
    QComboBox* filterChoice() const { return cbFilter_; }
    QDateEdit* filterFrom() const { return deFrom_; }
    QDateEdit* filterTo() const { return deTo_; }
    QAction* action(const QString& caption) const;

    // Re-reads the catalogue (with the filter when the bar is shown) and
    // moves to the node with key `zlid` (or keeps the current one).
    void refresh(const QString& zlid = QString());
    // The tree's node of a catalogue ID.
    QTreeWidgetItem* itemFor(int id) const;
    int currentId() const;
    // Opens the project of a node.
    bool openNode(int id);
    void runFilter();
    void showFilterBar(bool show);
    void showFolders(bool show);
    void moveCurrent(int direction);
    void refreshFolders();

    // The file operations and the statistics of the toolbar and the
    // context menu.
    void copyCurrent();
    void deleteCurrent();
    void deleteTicked();
    void cleanUpFolder();
    void exportTicked();
    void importPackages();
    void importProjectFiles();
    void statistics();
    // "批量处理选择项目": the ticked projects saved, exported or printed.
    void batchSave();
    void batchExport(const QString& caption);
    void batchPrint();

private:
    void buildToolbar();
    void buildFilterBar();
    void buildFolders();
    void updateCommands();
    void filterKindChanged();
    void itemChanged(QTreeWidgetItem* item, int column);
    void itemClicked(QTreeWidgetItem* item, int column);
    void selectionChanged();
    void contextMenu(const QPoint& pos);
    void addFolder();
    void removeFolder();
    void folderDoubleClicked(QTreeWidgetItem* item, int column);
    CatalogueFilter currentFilter() const;
    void buildFileCommands();
    ProjectFileOps fileOps();
    reports::BatchOutput batchOutput();
    // Re-reads the catalogue and moves to the project node `id` (0: keep).
    void afterChange(int id);

    TDM& dm_;
    CatalogueBrowser browser_;
    QToolBar* tbXMGL_;
    QWidget* filterBar_;
    QComboBox* cbKind_;
    QStackedWidget* filterValue_;
    QLineEdit* edFilter_;
    QComboBox* cbFilter_;
    QDateEdit* deFrom_;
    QDateEdit* deTo_;
    QTreeWidget* dtXMGL_;
    QWidget* folderPanel_;
    QTreeWidget* dtGZML_;
    QMenu* pmBatch_ = nullptr;
    bool filling_ = false;
    bool sorted_ = false;
    int nodeCount_ = 0;
};

} // namespace quarno::ui
