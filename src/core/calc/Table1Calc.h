#pragma once

// The Table 1 computation of one single work for the current DepID: the construction cost,
// equipment, other costs and small building works lines, the "合计", contingency and interest,
// the user's fee lines, the project discount, the "总计", the lines taken from 表五甲 and the
// construction-fee lines; then GCZJ of the work and the project summary of all works.

#include "CalcContext.h"

namespace quarno {

// `management` holds glBGBH (report numbers); without it the rows get no report numbers.
void ComputeTable1(WorkContext& ctx, Database* management);

inline const QString kWaitTable1 = QStringLiteral("正在计算表一，请稍候...");

} // namespace quarno
