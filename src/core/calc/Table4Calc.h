#pragma once

// The Table 4 computation of one single work: the printable results (B4_DY) of the material and
// equipment lists, domestic and imported, for the current variant (LYBZ); the analysis of the
// main materials of Table 3A into B4; the purchase-and-storage rates by professional category;
// the serial numbers of the result lines; the transport-rate lookup of the adjustment pane.
// Each computation runs in one transaction.

#include "CalcContext.h"

#include <QString>

namespace quarno {

// List bases (XMLX = base + offset).
namespace b4 {
constexpr int kMaterials = 0, kInstalled = 10, kUninstalled = 20, kImportedMaterials = 30,
              kImportedInstalled = 40, kImportedUninstalled = 50, kSmallWorks = 60;
// Offsets in B4_DY.
constexpr int kSourceHeader = 1, kCategoryHeader = 2, kLine = 3, kSubtotal = 6, kFee = 7, kTotal = 8,
              kGrandTotal = 9;
} // namespace b4

// The statement run after the entered lines of a list are copied into the results, with the
// placeholders TJ1 (GCID), TJ2 (base + 3) and TJ3 (LYBZ) bound as parameters. It brings every
// copied amount in line with its quantity and price (after the unit rounding of b4HZLQZ).
QString defaultTable4AdjustmentStatement();

// The name of a material category (LB 10 … 60, 71 … 73), "" for other codes.
QString table4CategoryName(int lb);

struct Table4Options {
    // "送审部门" (SSBM): the audit takes its compiled figures from the first review when it is
    // "工程部".
    QString submittingDepartment;
    // The adjustment statement; empty runs none.
    QString adjustmentStatement = defaultTable4AdjustmentStatement();
};

// Copies the list's entered lines (XMLX base + 3, not "LS…") into B4_DY for the variant, rounds
// quantities by unit when b4HZLQZ is on and runs the adjustment statement.
void CopyTable4Entries(WorkContext& ctx, int base, const Table4Options& options = {});

// Results of the material list (domestic: 表四甲, base 0; imported: base 30).
void ComputeMaterials(WorkContext& ctx, bool domestic, const Table4Options& options = {});
// Results of the installed (base 10 / 40) and non-installed (20 / 50) equipment lists.
void ComputeInstalledEquipment(WorkContext& ctx, bool domestic, const Table4Options& options = {});
void ComputeUninstalledEquipment(WorkContext& ctx, bool domestic, const Table4Options& options = {});

// Review variants: derived rows take the compiled amounts of the same row of the variant before.
void CopyCompiledAmounts(WorkContext& ctx, int base, const QString& submittingDepartment);

// The main-material lines of the quota items of Table 3A (?1 = GCID) merged by name,
// model and unit: summed quantities and amounts, the first price and codes of each
// variant in line order, FirstID the first line's ID. Both analyses read it.
QString mainMaterialGroupsQuery();

// Main materials of Table 3A into B4 (analysed lines XMLX 3, LYBZ 1); only with b4FXZC on.
void AnalyseMainMaterials(WorkContext& ctx);

// Rates of "采购及保管费" (materials) and "国内采购及保管费" (imported materials) by the
// professional category, from the rate list of scTM. FeeChain::ApplyPurchaseRates then
// recomputes what they affect.
void SetPurchaseRates(WorkContext& ctx, const QString& category);

// Serial numbers of the entered result lines: 6 the domestic lists, 7 the imported ones.
void RenumberTable4Rows(WorkContext& ctx, int kind);

// The rates of a material fee text ("光缆×1.5%,电缆×1.5%,…") as the material list reads them: the
// first number of each comma-separated item, at least six items, missing ones "0".
QStringList table4RateItems(const QString& xs);

// Transport rate (%) of material category n (1 光缆 … 6 其他) or of equipment (n > 6) for a
// distance of x km, from scYZF.
double LookupTransportRate(Database& db, int n, double x);

inline const QString kWaitMaterialsDomestic = QStringLiteral("正在计算表四甲材料，请稍候...");
inline const QString kWaitMaterialsImported = QStringLiteral("正在计算表四乙材料，请稍候...");
inline const QString kWaitEquipmentDomestic = QStringLiteral("正在计算表四甲设备，请稍候...");
inline const QString kWaitEquipmentImported = QStringLiteral("正在计算表四乙设备，请稍候...");
inline const QString kWaitAnalyse = QStringLiteral("正在依据表三甲分析主材，请稍候...");

} // namespace quarno
