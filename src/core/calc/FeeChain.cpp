/*
 * FeeChain implements the driver's hooks by forwarding each one to the free function of the same
 * name in namespace quarno. It adds only what that function needs: the work's professional
 * category read from JBXX, a template path built from the library file, the Table 4 options set
 * through the setters, or the management connection. recomputeAll runs the whole chain inside one
 * WriteBatch in a fixed order. Table 1 comes last because it reads the Table 2, 4 and 5 variables
 * in GCBL that the earlier steps leave behind.
 */
#include "FeeChain.h"

#include "BudgetVariables.h"
#include "TDM.h"
#include "Table1Calc.h"
#include "Table2Calc.h"
#include "Table3Calc.h"
#include "Table5Calc.h"

namespace quarno {

FeeChain::FeeChain(QString libraryFile, Database* management)
    : libraryFile_(std::move(libraryFile)), management_(management) {}

// The category is queried afresh on every call and never cached, so a hook that calls this twice
// runs the query twice.
QString FeeChain::category(WorkContext& ctx) {
    return ctx.dm.ReadValue(ctx.db, QStringLiteral("SELECT ZYLB FROM JBXX WHERE ID=?1"), {ctx.gcid})
        .toString();
}

void FeeChain::AnalyseMainMaterials(WorkContext& ctx) {
    // The qualified name is needed because the member has the same name; an unqualified call would
    // call this member itself and recurse forever.
    quarno::AnalyseMainMaterials(ctx);
}

void FeeChain::ComputeMaterials(WorkContext& ctx, bool domestic) {
    quarno::ComputeMaterials(ctx, domestic, options_);
}

void FeeChain::ComputeInstalledEquipment(WorkContext& ctx, bool domestic) {
    quarno::ComputeInstalledEquipment(ctx, domestic, options_);
}

void FeeChain::ComputeUninstalledEquipment(WorkContext& ctx, bool domestic) {
    quarno::ComputeUninstalledEquipment(ctx, domestic, options_);
}

void FeeChain::RenumberTable4Rows(WorkContext& ctx, int kind) {
    quarno::RenumberTable4Rows(ctx, kind);
}

void FeeChain::ApplyPurchaseRates(WorkContext& ctx) {
    SetPurchaseRates(ctx, category(ctx));
    // A work just created stops after the rates are set: its Table 4 results, variables and tax
    // formula are not recomputed.
    if (ctx.marks.basicInfo == kMarkNewWork)
        return;
    // The domestic pass always runs. The imported pass runs only when b4YJQC is set, and break is
    // safe because false is the last element.
    for (bool domestic : {true, false}) {
        if (!domestic && !ctx.settings.b4YJQC)
            break;
        ComputeMaterials(ctx, domestic);
        // Installed equipment is computed only while b4GLDSB is off. Unlike recomputeAll, this
        // path never computes uninstalled equipment.
        if (!ctx.settings.b4GLDSB)
            ComputeInstalledEquipment(ctx, domestic);
    }
    RebuildVariables(ctx, gcbl::kTable4);
    AdjustTaxFormula(ctx);
}

void FeeChain::ImportFeeTemplate(WorkContext& ctx) {
    const QString cat = category(ctx);
    quarno::ImportFeeTemplate(ctx, feeTemplateFile(libraryFile_, cat), cat);
}

void FeeChain::ComputeDispatchFee(WorkContext& ctx) {
    quarno::ComputeDispatchFee(ctx, category(ctx));
}

void FeeChain::AdjustTaxFormula(WorkContext& ctx) {
    quarno::AdjustTaxFormula(ctx);
}

void FeeChain::ComputeTable2(WorkContext& ctx) {
    quarno::ComputeTable2(ctx);
}

void FeeChain::ImportOtherFeeTemplate(WorkContext& ctx) {
    if (!quarno::ImportOtherFeeTemplate(ctx, otherFeeTemplateFile(libraryFile_)))
        return;
    // Survey inputs given with a new work (a description) make its survey fee as the page would.
    if (!surveyFeeFormula(ctx, category(ctx)).isEmpty())
        ComputeSurveyFee(ctx);
}

void FeeChain::ComputeManagementFees(WorkContext& ctx) {
    quarno::ComputeManagementFees(ctx);
}

void FeeChain::ComputeTable5(WorkContext& ctx) {
    quarno::ComputeTable5(ctx);
}

void FeeChain::ComputeSurveyFee(WorkContext& ctx) {
    quarno::ComputeSurveyFee(ctx, category(ctx));
}

void FeeChain::ComputeTable5B(WorkContext& ctx) {
    quarno::ComputeTable5B(ctx);
}

void FeeChain::ComputeSmallWorks(WorkContext& ctx) {
    quarno::ComputeSmallWorks(ctx);
}

void FeeChain::ComputeTable1(WorkContext& ctx) {
    // A null management connection falls back to the data module's acSys() connection.
    quarno::ComputeTable1(ctx, management_ ? management_ : ctx.dm.acSys());
}

void FeeChain::recomputeAll(WorkContext& ctx) {
    // The batch is a local, so it spans every step below until the function returns.
    WriteBatch batch(ctx.db);
    ComputeTable3Totals(ctx);
    ComputeMachineTable(ctx);
    ComputeInstrumentTable(ctx);
    RenumberRows(ctx, 5);
    AnalyseMainMaterials(ctx);
    for (bool domestic : {true, false}) {
        if (!domestic && !ctx.settings.b4YJQC)
            break;
        ComputeMaterials(ctx, domestic);
        if (!ctx.settings.b4GLDSB)
            ComputeInstalledEquipment(ctx, domestic);
        if (ctx.settings.b4BAZSB)
            ComputeUninstalledEquipment(ctx, domestic);
    }
    ComputeSmallWorks(ctx);
    RenumberTable4Rows(ctx, 6);
    RenumberTable4Rows(ctx, 7);
    RebuildVariables(ctx, gcbl::kTable3);
    RebuildVariables(ctx, gcbl::kTable4);
    ComputeDispatchFee(ctx);
    AdjustTaxFormula(ctx);
    ComputeTable2(ctx);
    ComputeManagementFees(ctx);
    ComputeTable5(ctx);
    // 表五乙 and the Table 5 variables are rebuilt only when imported equipment is switched on.
    if (ctx.settings.b4YJQC) {
        ComputeTable5B(ctx);
        RebuildVariables(ctx, gcbl::kTable5);
    }
    ComputeTable1(ctx);
}

} // namespace quarno
