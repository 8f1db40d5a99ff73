#pragma once

// The rules of the Table 1 page: the user's fee lines before and after the total, the project
// discount and the construction-fee lines, and the composition of the work's cost that the page
// draws. Every rule works on the rows of the current variant (DepID) and recomputes Table 1
// (and GCZJ) when the lines it changes count in the total.

#include "CalcContext.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quarno::table1 {

// A row of the page: the work's B1 rows of the variant with LX below 10.
struct Line {
    qint64 id = 0;
    int lx = 0;
    int px = 0;
    QString xh, bh, gcmc, jss;
    double jzgcf = 0, azsb = 0, bazsb = 0, gcfy = 0, qtfy = 0, ybf = 0, jsqlx = 0, hj = 0, wbhj = 0;
};

QList<Line> lines(const WorkContext& ctx);

// Reserved positions of the generated and the user's lines.
constexpr int kFirstAddedFee = 4001;
constexpr int kDiscountPx = 6001;
constexpr int kGrandTotalPx = 7001;
constexpr int kConstructionFeePx = 9011;
constexpr int kConstructionDiscountPx = 9012;
constexpr int kConstructionTotalPx = 9019;
constexpr int kFirstLaterFee = 9051;

// A fee line the user added (kind 4 before the total, kind 9 above 9050 after it): its name,
// amount and formula are edited through the fee dialog or the grid.
inline bool isAddedFee(int lx, int px) {
    return lx == 4 || (lx == 9 && px >= kFirstLaterFee);
}
inline bool isConstructionFee(int lx, int px) {
    return lx == 9 && px >= kConstructionFeePx && px <= kConstructionTotalPx;
}
// Lines "删除" may remove: the user's kinds 4, 6 and 9.
inline bool isUserLine(int lx) {
    return lx == 4 || lx == 6 || lx == 9;
}

enum class Placement { BeforeTotal, AfterTotal };

struct FeeLine {
    QString name;
    double amount = 0;
    QString formula;
};

// Recomputes Table 1 of the work (and its GCZJ and the project summary).
void recompute(WorkContext& ctx, Database* management);

// "插入": a blank user line before the current line when that is an added fee line, else as the
// last line before the total or, when the current line lies after the total, as the last line
// after it. Returns its ID (0 on failure).
qint64 insertBlankLine(WorkContext& ctx, qint64 currentId);

// "删除": removes a user line; a discount or a fee line before the total recomputes Table 1, a
// construction-fee line takes its group with it. False (nothing changed) for other lines.
bool deleteLine(WorkContext& ctx, Database* management, qint64 id);

// "添加一项费用": a new line at the chosen place; Table 1 is recomputed in both places.
qint64 addFeeLine(WorkContext& ctx, Database* management, const FeeLine& fee, Placement placement);
// "编辑自增费用" and the grid: name, amount and formula of an added fee line; Table 1 follows.
bool updateFeeLine(WorkContext& ctx, Database* management, qint64 id, const FeeLine& fee);

bool hasDiscount(const WorkContext& ctx);
bool hasConstructionFee(const WorkContext& ctx);
bool hasGrandTotal(const WorkContext& ctx);

// The bases offered by the discount dialog: JS of glYHJS rows of the mode (1 "工程优惠",
// 2 "施工费优惠") that are shown.
QStringList discountBases(Database& management, int mode);

// "工程优惠": the discount line "工程优惠 " + rate + "%" on the base; Table 1 recomputed.
// Returns its ID.
qint64 addDiscount(WorkContext& ctx, Database* management, const QString& base, double rate);
// "取消工程优惠".
void removeDiscount(WorkContext& ctx, Database* management);
// "插入施工费": "其中：施工费" on the base and, with a rate, its discount and total; only when
// the work has a total line (false otherwise, nothing changed).
bool addConstructionFee(WorkContext& ctx, Database* management, const QString& base, double rate);
// "删除施工费".
void removeConstructionFee(WorkContext& ctx, Database* management);

// A part of the work's cost for the page's chart.
struct CostPart {
    QString name;
    double amount = 0;
};
// Where the money of the work goes: the parts of 建筑安装工程费 as Table 2 splits it (the
// children of its root row), equipment, other costs, small building works, contingency,
// interest and the fee lines before the total. Parts of no amount are left out.
QList<CostPart> costComposition(const WorkContext& ctx);

} // namespace quarno::table1
