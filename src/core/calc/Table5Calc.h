#pragma once

// The Table 5 computation of one single work: the rows from the template "标准", the banded
// standard formulas of the management, supervision, design and survey fees, the evaluation of
// 表五甲 and 表五乙 and the results of the small building works (表五丙).

#include "CalcContext.h"

#include <QString>

namespace quarno {

// Inserts the rows of the stored template `templateFile` (table QTF) as the work's 表五甲 rows
// (rows of kinds 1 to 9 it had are replaced) and records "标准" in b5QTFBBM. A missing file
// shows "其他费文件［…］不存在，请检查。" and changes nothing.
bool ImportOtherFeeTemplate(WorkContext& ctx, const QString& templateFile);

// The banded formula of the supervision (b5JLF) or design (b5SJF) fee for a total budget of
// `total` RMB; "" when no band applies.
QString bandedFeeFormula(Database& db, const QString& table, double total);
// "建设单位管理费", "建设工程监理费" and "设计费" (ComputeDesignFee) as standard formulas.
void ComputeManagementFees(WorkContext& ctx);
void ComputeDesignFee(WorkContext& ctx, double total);
// The survey formula from the survey inputs of the work (b5CK… parameters), for the category.
QString surveyFeeFormula(WorkContext& ctx, const QString& category);
// Writes "勘察费" and evaluates Table 5.
void ComputeSurveyFee(WorkContext& ctx, const QString& category);

// Evaluates 表五甲 (kinds 1 to 9) into <v>FY; the kind-2 row sums the level-1 rows of kind 1.
void ComputeTable5(WorkContext& ctx);
// Evaluates 表五乙 (kind 11: foreign amount, RMB by b4WBHL) and its total (kind 12); an empty
// 表五乙 first gets its two rows.
void ComputeTable5B(WorkContext& ctx);
// The results of the small building works (B4_DY, XMLX 61 to 69).
void ComputeSmallWorks(WorkContext& ctx);

inline const QString kWaitTable5 = QStringLiteral("正在计算表五，请稍候...");
inline const QString kWaitSmallWorks = QStringLiteral("正在计算小型建筑费，请稍候...");

} // namespace quarno
