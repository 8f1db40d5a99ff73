#pragma once

// The calculation driver of one open single work: it decides, from the change marks, what is
// recomputed when the editor leaves or enters a page, when the work parameters change and when
// the project is saved, and always in the order Table 3, Table 4, the Table 3/4 variables,
// Table 2, Table 5, Table 1.

#include "BudgetVariables.h"
#include "CalcContext.h"

#include <QString>

namespace quarno {

class IniFile;

enum class EditorPage {
    BasicInfo,
    Table3,
    Table4Domestic,
    Table4Imported,
    Table2,
    Table5,
    Table1,
    Preview,
    Audit
};
enum class Table3SubPage { Table3A, Table3B, Table3C };

// The operations of the editor window and of the Table 4, 2, 5 and 1 computations that the
// driver calls. Each does nothing until its owner implements it; the chain then simply stops
// there.
class CalcHooks {
public:
    virtual ~CalcHooks() = default;

    // Editor window.
    virtual void storeBasicInformation(WorkContext&) {}
    // The work's quota number prefix; an empty text keeps the driver's current prefix.
    virtual QString determineQuotaPrefix(WorkContext&) { return QString(); }
    virtual void closePage(WorkContext&, EditorPage) {}
    virtual void openPage(WorkContext&, EditorPage) {}
    virtual void refreshPage(WorkContext&, EditorPage) {}
    virtual void showImportedTable4(WorkContext&, bool /*shown*/) {}

    // Table 4.
    virtual void AnalyseMainMaterials(WorkContext&) {}
    virtual void ComputeMaterials(WorkContext&, bool /*domestic*/) {}
    virtual void ComputeInstalledEquipment(WorkContext&, bool /*domestic*/) {}
    virtual void ComputeUninstalledEquipment(WorkContext&, bool /*domestic*/) {}
    virtual void RenumberTable4Rows(WorkContext&, int /*kind: 6 domestic, 7 imported*/) {}
    virtual void ApplyPurchaseRates(WorkContext&) {}

    // Table 2.
    virtual void ImportFeeTemplate(WorkContext&) {}
    virtual void ComputeDispatchFee(WorkContext&) {}
    virtual void AdjustTaxFormula(WorkContext&) {}
    virtual void ComputeTable2(WorkContext&) {}

    // Table 5.
    virtual void ImportOtherFeeTemplate(WorkContext&) {}
    virtual void ComputeManagementFees(WorkContext&) {}
    virtual void ComputeTable5(WorkContext&) {}

    // Table 1.
    virtual void ComputeTable1(WorkContext&) {}
};

class CalcDriver {
public:
    // The variant, the submitting department and the print setting dyDYWL are read from the
    // program's config.ini; the work's settings from its GCCS rows.
    CalcDriver(TDM& dm, Database& project, qint64 gcid, CalcHooks* hooks = nullptr);

    WorkContext& context() { return ctx_; }
    PageMarks& marks() { return ctx_.marks; }
    qint64 gcid() const { return ctx_.gcid; }
    const Variant& variant() const { return ctx_.variant; }

    // Re-derives the variant from "使用部门" and reads "送审部门" and dyDYWL (after the settings
    // dialog closed with OK).
    void readProgramSettings(const IniFile& config);
    void setVariant(const Variant& v) { ctx_.variant = v; }
    void setSubmittingDepartment(const QString& ssbm) { ssbm_ = ssbm; }

    // Makes another work current: its settings are loaded, the marks cleared.
    void switchWork(qint64 gcid);

    // While the editor opens or switches works every computation is suppressed.
    bool loading() const { return loading_; }
    void setLoading(bool on) { loading_ = on; }

    QString numberPrefix() const { return numberPrefix_; }
    void setNumberPrefix(const QString& prefix) { numberPrefix_ = prefix; }
    Table3SubPage table3SubPage() const { return subPage_; }
    void setTable3SubPage(Table3SubPage page) { subPage_ = page; }
    void setSortedByChapter(bool on) { ctx_.sortedByChapter = on; }

    // The page-change handlers of the editor.
    void OnLeavePage(EditorPage page, EditorPage next);
    void OnEnterPage(EditorPage page);
    // Before every save: what leaving the page shown runs, without leaving it, so that the file
    // stores what a recomputation of it gives.
    void OnSave(EditorPage shown);
    // Leaving a sub-page of Table 3 (also part of leaving the Table 3 page).
    void OnLeaveTable3SubPage(Table3SubPage page);

    void RebuildVariables(int type);
    Declarations declarations(const QList<int>& types) const;
    // The fee chain: AdjustTaxFormula, ComputeTable2, ComputeManagementFees, ComputeTable5,
    // ComputeTable1.
    void RecomputeFees();
    // Serial numbers: 5 Table 3, 6 and 7 Table 4.
    void RenumberRows(int kind);

    // After the settings dialog: compares the work's GCCS with the held values and recomputes
    // what they affect. `shown` is the page the editor shows.
    void ApplyWorkParameters(const IniFile& config, EditorPage shown);

    // On save: copies the working variant's columns forward (compiled → review and audit,
    // first review → audit) over every row of the project.
    void PropagateVariantValues();

    inline static const QString kWaitImported = QStringLiteral("正在计算导入宇翔的项目...");

private:
    void leaveBasicInformation();
    void leaveTable3(EditorPage next);
    void leaveTable4(bool domestic);
    void copyForAudit();

    CalcHooks& hooks() { return hooks_ ? *hooks_ : noHooks_; }

    WorkContext ctx_;
    CalcHooks* hooks_ = nullptr;
    CalcHooks noHooks_;
    QString ssbm_;
    QString numberPrefix_;
    Table3SubPage subPage_ = Table3SubPage::Table3A;
    bool loading_ = false;
    bool keepBlankLines_ = false;
};

} // namespace quarno
