#pragma once

// The Table 3 computation of one single work: labour totals of the quota rows, the
// adjustments of an item, the surcharge rows and totals of Table 3A, the construction-area
// surcharge, Tables 3B and 3C and the serial numbers. Each computation runs in one transaction;
// statements over all rows of the work, with a row-by-row evaluation only where a formula text
// has to be evaluated.

#include "CalcContext.h"
#include "QuotaLibrary.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace quarno {

// Which value of a Table 3A row the user edited.
enum class QuotaRowEdit { Quantity, SkilledLabour, UnskilledLabour };

// After an edit of the quantity or unit labour of a quota row: with quantities in base units
// (b3JDDW 0) a quantity is divided by the number the unit begins with ("100m": 250 → 2.5);
// then the labour totals <v>JGHJ/<v>PGHJ = unit labour × quantity followed by <v>TZGS.
void RecomputeQuotaRow(WorkContext& ctx, qint64 rowId, QuotaRowEdit edit);
// The labour totals of every quota row of the work (recomputing a stored project).
void RecomputeAllQuotaRows(WorkContext& ctx);
// The number the unit begins with ("100m" → 100), or 0 when it begins with no digit.
double unitMultiplier(const QString& unit);

// The result of applying the ticked rules to an item name (no database involved).
struct AdjustmentOutcome {
    QString name;        // library name changed by the rules, with " (工日×1.1…)" appended
    QStringList applied; // "ID=<id>;<coefficient text>" per ticked rule, ";<BZ>" after a rack rule's
    QString labour;      // "*1.1+0.5*2" …
    QString machine;
    QString instrument;
};
AdjustmentOutcome adjustQuotaItem(const QString& name, const std::vector<AdjustmentRule>& rules);
// HSS text: entries joined with ","; an entry holding a comma is enclosed in double quotes.
QString joinAppliedList(const QStringList& entries);
QStringList splitAppliedList(const QString& hss);

// Applies the ticked rules (`SZ`, in the order given) to the quota row: name, HSS, <v>TZGS,
// labour totals, the suffixes of its machine and instrument lines; then the chapter sums and
// the Table 3A totals. Returns false when the row does not exist.
bool ApplyQuotaAdjustments(WorkContext& ctx, qint64 rowId, const std::vector<AdjustmentRule>& rules);

// After the name of a surcharge row was edited: bzPG = the percentage in the name, negative
// when the name says "调减", "下调" or "下浮".
void ApplySurchargeName(WorkContext& ctx, qint64 rowId);
double surchargePercentage(const QString& name);

// In sorted mode: the chapter row (and for a 4-character chapter its volume row) of the row's
// FLID gets the labour sums of its items.
void SumChapterRows(WorkContext& ctx, qint64 rowId);

// Small-labour surcharge, 小计/合计/总计 and the surcharge amounts of Table 3A.
void ComputeTable3Totals(WorkContext& ctx);

// The construction-area surcharge rows for area index `area` (0 = 普通地区) and the switch of
// "特殊地区施工增加费" in Table 2.
void ApplyConstructionArea(WorkContext& ctx, int area);

// Table 3B: quantities and amounts of machines (and the quantities of materials), the
// subtotal, area surcharge and total lines.
void ComputeMachineTable(WorkContext& ctx);
// Table 3C: quantities and amounts of instruments and the total line.
void ComputeInstrumentTable(WorkContext& ctx);

// Serial numbers (XH); kind 5 numbers Table 3 (items, then Table 3B lines, then Table 3C
// lines, each from 1). Rows of quantity 0 get none unless zero rows are printed.
void RenumberRows(WorkContext& ctx, int kind);

inline const QString kWaitRenumber = QStringLiteral("正在更新序号，请稍候...");

} // namespace quarno
