#pragma once

#include "CalcDriver.h"
#include "FeeChain.h"
#include "ProjectSession.h"
#include "ProjectWindow.h"
#include "Table3Editing.h"
#include "TfrmB1.h"

#include <QWidget>
#include <functional>
#include <memory>

class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;

namespace quarno::ui {

class BasicInfoPage;
class ResourceTablePage;
class Table3APage;

// A page widget embedded in pcDGXM while its page is shown: created on entering the page,
// told to finish its edits before the driver leaves the page, deleted afterwards.
struct EmbeddedPage {
    QWidget* widget = nullptr;
    std::function<void()> enter; // reads the current work's rows and shows them
    std::function<void()> leave; // finishes pending edits
};

// The window of one open project ("单个项目"): the panel "工程管理" with the tree of single
// works, and the page control pcDGXM with the basic information, Table 3, Table 4, Table 2,
// Table 5, Table 1, the audit and the preview pages. Changing page or work runs the calculation
// driver's leave and enter handlers in the order the chain needs; behind the driver's hooks
// lies the same fee chain `quarno-cli build` runs.
class TfrmDGXM : public ProjectWindow, public CalcHooks {
    Q_OBJECT
public:
    // Page indexes of pcDGXM. Positions 0 to 3 are spacer tabs that are never shown.
    enum Page {
        PageBasicInfo = 4,
        PageTable3 = 5,
        PageTable4Domestic = 6,
        PageTable4Imported = 7,
        PageTable2 = 8,
        PageTable5 = 9,
        PageTable1 = 10,
        PageAudit = 11,
        PagePreview = 12
    };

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
    // Finishes the page shown before a save without leaving it.
    void finishPage();

    // The main window's tab of this project became current: the page shown is read again.
    void enterPage() override;
    help::Place helpPlace(int* subPage) const override;
    int settingsPage() const override;
    // After the settings dialog: the settings and the variant are read again and the work
    // parameters applied to the open work.
    void applyWorkParameters() override;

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
    // "工程合并": on the Table 3A page of the current work.
    void N11Click();

    int currentWork() const { return session_.work.id; }
    QList<int> workList() const { return works_; }
    const QuotaPrefix& quotaPrefix() const { return prefix_; }
    CalcDriver* driver() const { return driver_.get(); }
    FeeChain* feeChain() const { return chain_.get(); }
    // The page widget embedded in the page shown (null on the basic information and Table 3).
    QWidget* embeddedPage() const { return embedded_.widget; }
    QTreeWidget* workTree() const { return tvGCGL_; }
    QTabWidget* pages() const { return pcDGXM_; }
    BasicInfoPage* basicInfo() const { return basicInfo_; }
    Table3APage* table3A() const { return table3A_; }
    ResourceTablePage* table3B() const { return table3B_; }
    ResourceTablePage* table3C() const { return table3C_; }

Q_SIGNALS:
    // The project's name as typed (the main window's tab and status bar show it).
    void projectNameChanged(const QString& name);

private:
    void loaded(bool isNew);
    void fillTree();
    EditorPage editorPage(int index) const;
    void leavePageAt(int index, int next);
    void enterPageAt(int index, bool keepPlace = false);
    // The sub-page of Table 3 shown (表三甲, 表三乙, 表三丙).
    void enterTable3(bool keepPlace = false);
    void leaveTable3();
    // The one place that decides which widget a page embeds.
    EmbeddedPage createPage(int index, QWidget* parent);
    // The fee line dialog and the variable viewer of the Table 1 page.
    static Table1Dialogs table1Dialogs();
    void releasePage();
    // Tabs that depend on the work or the settings: 表四乙 (b4YJQC) and 审计 (GCSJ).
    void updateTabs();
    void loadBasicInfo();
    void storePage();
    QTreeWidgetItem* nodeOf(int id) const;

    // CalcHooks: the editor's part of the chain; the computations go to the fee chain.
    void storeBasicInformation(WorkContext&) override;
    QString determineQuotaPrefix(WorkContext&) override;
    void refreshPage(WorkContext&, EditorPage) override;
    void showImportedTable4(WorkContext&, bool shown) override;
    void AnalyseMainMaterials(WorkContext& ctx) override { chain_->AnalyseMainMaterials(ctx); }
    void ComputeMaterials(WorkContext& ctx, bool domestic) override {
        chain_->ComputeMaterials(ctx, domestic);
    }
    void ComputeInstalledEquipment(WorkContext& ctx, bool domestic) override {
        chain_->ComputeInstalledEquipment(ctx, domestic);
    }
    void ComputeUninstalledEquipment(WorkContext& ctx, bool domestic) override {
        chain_->ComputeUninstalledEquipment(ctx, domestic);
    }
    void RenumberTable4Rows(WorkContext& ctx, int kind) override { chain_->RenumberTable4Rows(ctx, kind); }
    void ApplyPurchaseRates(WorkContext& ctx) override { chain_->ApplyPurchaseRates(ctx); }
    void ImportFeeTemplate(WorkContext& ctx) override { chain_->ImportFeeTemplate(ctx); }
    void ComputeDispatchFee(WorkContext& ctx) override { chain_->ComputeDispatchFee(ctx); }
    void AdjustTaxFormula(WorkContext& ctx) override { chain_->AdjustTaxFormula(ctx); }
    void ComputeTable2(WorkContext& ctx) override { chain_->ComputeTable2(ctx); }
    void ImportOtherFeeTemplate(WorkContext& ctx) override { chain_->ImportOtherFeeTemplate(ctx); }
    void ComputeManagementFees(WorkContext& ctx) override { chain_->ComputeManagementFees(ctx); }
    void ComputeTable5(WorkContext& ctx) override { chain_->ComputeTable5(ctx); }
    void ComputeTable1(WorkContext& ctx) override { chain_->ComputeTable1(ctx); }

    TDM& dm_;
    ProjectSession session_;
    // Declared before the driver, which calls into it.
    std::unique_ptr<FeeChain> chain_;
    std::unique_ptr<CalcDriver> driver_;
    EmbeddedPage embedded_;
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
    ResourceTablePage* table3B_;
    ResourceTablePage* table3C_;
};

} // namespace quarno::ui
