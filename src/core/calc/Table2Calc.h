#pragma once

// The Table 2 computation of one single work: the rows from the fee template of its
// professional category with the work's ratios and discounts written into their formulas, the
// formulas of the dispatch fee and of the tax, and the evaluation of every formula into <v>FY.
// Rows are found by their name before the first "(".

#include "CalcContext.h"

#include <QString>

namespace quarno {

// Replaces the work's B2 rows by the rows of the stored fee template `templateFile` (table QFB)
// as they are stored, and records `templateName` in b2QFBBM. The file is read whole before a row
// is deleted: a missing file shows "取费文件［…］不存在，请检查。", an unreadable one its error,
// and the old rows stay.
bool loadFeeTemplateRows(WorkContext& ctx, const QString& templateFile, const QString& templateName);
// The work's parameters written into rows just loaded: the ratios and discounts (FeeRatios.h)
// and the large-machine dispatch; for a work that was just created (basic information mark 9)
// b2DQLC first takes the site distance and "特殊地区施工增加费" follows the construction area.
void applyFeeTemplateParameters(WorkContext& ctx);
// Both, recording the category in b2QFBBM: the chain's import of a work's template.
bool ImportFeeTemplate(WorkContext& ctx, const QString& templateFile, const QString& category);

// The per-person dispatch fee by distance d (km) from b2DQF, extrapolated beyond the table.
double dispatchUnitFee(Database& db, double d);
// The persons dispatched for g labour days, from b2DQRS (kind 0 equipment, 1 line/pipeline).
double dispatchPersons(Database& db, double g, int kind);
// Writes the formula of "施工队伍调遣费" (empty up to 26 km).
void ComputeDispatchFee(WorkContext& ctx, const QString& category);

// Inserts the cable deduction "-光电缆费" into the formula of "税金" when cables are counted in
// the materials and the tax base excludes them; removes it otherwise.
void AdjustTaxFormula(WorkContext& ctx);
// The formula with the deduction inserted (once) or removed.
QString taxFormulaWithCables(const QString& formula, bool deduct);

// Evaluates every row into <v>FY (levels deepest first, range sums "a～b之和"), then rebuilds
// the type-2 variables.
void ComputeTable2(WorkContext& ctx);

inline const QString kWaitTable2 = QStringLiteral("正在计算表二，请稍候...");

} // namespace quarno
