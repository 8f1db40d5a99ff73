#pragma once

// The Table 4, 2, 5 and 1 computations as the calculation driver calls them, and the one entry
// that recomputes the whole budget of a single work (Tables 3, 4, 2, 5, 1).

#include "CalcDriver.h"
#include "Table4Calc.h"

#include <QString>

namespace quarno {

class FeeChain : public CalcHooks {
public:
    // `libraryFile` is the stored quota library: the fee templates lie beside it in
    // "标准费用". `management` holds the report numbers (glBGBH); null takes the data
    // module's management connection.
    explicit FeeChain(QString libraryFile, Database* management = nullptr);

    // "送审部门" (SSBM) as the driver holds it; the audit copies derived Table 4 amounts from it.
    void setSubmittingDepartment(const QString& ssbm) { options_.submittingDepartment = ssbm; }
    // The Table 4 adjustment statement (placeholders TJ1, TJ2, TJ3); empty runs none.
    void setAdjustmentStatement(const QString& sql) { options_.adjustmentStatement = sql; }
    const Table4Options& table4Options() const { return options_; }

    // Recomputes every table of the work in the driver's order: Table 3 (totals, 3B, 3C,
    // serial numbers), Table 4 (main materials, every list that is switched on, small building
    // works, serial numbers), the Table 3/4 variables, the dispatch fee, the tax formula,
    // Table 2, the banded fees, Table 5 (and 表五乙 with imported equipment) and Table 1 with
    // the project summary. This is the entry a command-line rebuild calls for each work.
    void recomputeAll(WorkContext& ctx);

    // ---- Table 4 ----
    void AnalyseMainMaterials(WorkContext& ctx) override;
    void ComputeMaterials(WorkContext& ctx, bool domestic) override;
    void ComputeInstalledEquipment(WorkContext& ctx, bool domestic) override;
    void ComputeUninstalledEquipment(WorkContext& ctx, bool domestic) override;
    void RenumberTable4Rows(WorkContext& ctx, int kind) override;
    // The purchase rates of the work's professional category; unless the work was just
    // created, the Table 4 results, the type-4 variables and the tax formula follow.
    void ApplyPurchaseRates(WorkContext& ctx) override;

    // ---- Table 2 ----
    void ImportFeeTemplate(WorkContext& ctx) override;
    void ComputeDispatchFee(WorkContext& ctx) override;
    void AdjustTaxFormula(WorkContext& ctx) override;
    void ComputeTable2(WorkContext& ctx) override;

    // ---- Table 5 ----
    void ImportOtherFeeTemplate(WorkContext& ctx) override;
    void ComputeManagementFees(WorkContext& ctx) override;
    void ComputeTable5(WorkContext& ctx) override;
    // Called by the Table 5 page (survey inputs, 表五乙, small building works).
    void ComputeSurveyFee(WorkContext& ctx);
    void ComputeTable5B(WorkContext& ctx);
    void ComputeSmallWorks(WorkContext& ctx);

    // ---- Table 1 ----
    void ComputeTable1(WorkContext& ctx) override;

    // The professional category (ZYLB) of the work.
    static QString category(WorkContext& ctx);

private:
    QString libraryFile_;
    Database* management_ = nullptr;
    Table4Options options_;
};

} // namespace quarno
