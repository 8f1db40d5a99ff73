#pragma once

#include "CalcDriver.h"
#include "ProjectSession.h"
#include "ProjectWindow.h"
#include "Table3Editing.h"

#include <QWidget>
#include <functional>
#include <memory>

class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;

namespace quarno::ui {

class BasicInfoPage;
class Table3APage;

// The window of one open project ("单个项目"): the panel "工程管理" with the tree of single
// works, and the page control pcDGXM with the basic information and Table 3. Changing page or
// work runs the calculation driver's leave and enter handlers in the order the chain needs.
class TfrmDGXM : public ProjectWindow, public CalcHooks {
    Q_OBJECT
public:
    // Page indexes of pcDGXM.
    enum Page { PageBasicInfo = 0, PageTable3 = 1 };

    explicit TfrmDGXM(TDM& dm, QWidget* parent = nullptr);
    ~TfrmDGXM() override;

    // A new project (the page shows the basic information) or a stored one (Table 3). False
    // when no project is open afterwards.
    bool newProject();
    bool open(const QString& path, const CatalogueSelection* selection = nullptr);

    ProjectSession& session() override { return session_; }
    QString caption() const { return session_.caption; }
    // Re-reads the page shown.
    void refresh() override;
    // "保存": the page's pending work, then the project.
    bool save();

    bool openProject(const QString& path, const CatalogueSelection* selection) override {
        return open(path, selection);
    }
    bool createProject() override { return newProject(); }
    bool saveProject() override { return save(); }

    // Work panel commands.
    void addWork();
    void deleteWork();
    void moveWork(bool up);
    void selectWork(int id);
    void showPage(int index);

    int currentWork() const { return session_.work.id; }
    QList<int> workList() const { return works_; }
    const QuotaPrefix& quotaPrefix() const { return prefix_; }
    CalcDriver* driver() const { return driver_.get(); }
    QTreeWidget* workTree() const { return tvGCGL_; }
    QTabWidget* pages() const { return pcDGXM_; }
    BasicInfoPage* basicInfo() const { return basicInfo_; }
    Table3APage* table3A() const { return table3A_; }

Q_SIGNALS:
    // The project's name as typed (the main window's tab and status bar show it).
    void projectNameChanged(const QString& name);

private:
    void loaded(bool isNew);
    void fillTree();
    EditorPage editorPage(int index) const;
    void leavePage(int index, int next);
    void enterPage(int index, bool keepPlace = false);
    void loadBasicInfo();
    void storePage();
    QTreeWidgetItem* nodeOf(int id) const;

    // CalcHooks: the editor's part of the chain.
    void storeBasicInformation(WorkContext&) override;
    QString determineQuotaPrefix(WorkContext&) override;

    TDM& dm_;
    ProjectSession session_;
    std::unique_ptr<CalcDriver> driver_;
    QuotaPrefix prefix_;
    QList<int> works_;
    bool suppress_ = false;
    bool newProject_ = false;
    int page_ = PageBasicInfo;

    QTreeWidget* tvGCGL_;
    QTabWidget* pcDGXM_;
    QTabWidget* pcB3_;
    BasicInfoPage* basicInfo_;
    Table3APage* table3A_;
};

} // namespace quarno::ui
