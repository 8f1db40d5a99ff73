#pragma once

// The commands on the resource lines (B3Y_B) of one work: the lines of Tables 3B and 3C and the
// material, machine and instrument lines of one Table 3A item. Every command stores the line,
// recomputes the table the line belongs to at once and sets the marks that make leaving Table 3
// rebuild the variables and the fee chain. The pages only ask, show and re-read.

#include "CalcContext.h"

#include <QHash>
#include <QString>
#include <QVariant>

namespace quarno {

// Where a line is edited: the grid of Table 3B, of Table 3C, or the item-material page.
enum class ResourceGrid { Machines, Instruments, ItemLines };

// What a chosen library entry gives a line (read out of the replacement dialog before it closes
// and deletes its working copy).
struct ReplacementValues {
    QString dh, mc, gg, dw, beiZhu;
    double jg = 0;
    int lb = 0;
    int ly = 0;
};

// The line kinds "删除" and "替换" act on: machine lines (23) in Table 3B, instrument lines (33)
// in Table 3C; on the item-material page every material, machine and instrument line. Heading,
// summary and special lines never.
bool resourceLineCommandable(ResourceGrid grid, int cjlx, int depx);

// Stores a typed quantity per unit (`field` DWYL, csDWYL, sjDWYL) or price (JG, csJG, sjJG) and
// recomputes. False when the field is not one of these or the line does not exist.
bool setResourceValue(WorkContext& ctx, ResourceGrid grid, qint64 lineId, const QString& field, double value);

// "删除" on Table 3B or 3C, and on a machine or instrument line of the item-material page: the
// working quantity per unit becomes 0 and the line stays listed. On a material line of the
// item-material page the line is deleted and the later material lines close the gap. Returns the
// ID of the line that becomes current (the same line, the one now at the deleted position, the
// last one before it, or 0), or -1 when the command is not available on the line.
qint64 deleteResourceLine(WorkContext& ctx, ResourceGrid grid, qint64 lineId);

// "替换": the line takes the entry's DH, MC, DW, BeiZhu and its working price; on the
// item-material page also GG, LB and LY. Quantities per unit and the standard figures (HSDWYL,
// HSJG) stay. False when the command is not available on the line.
bool replaceResourceLine(WorkContext& ctx, ResourceGrid grid, qint64 lineId, const ReplacementValues& entry);

// A name typed on the special-area machine line (27) of Table 3B: its percentage becomes the
// line's HSDWYL and the line's amount follows. Other lines only store the name. False when the
// line does not exist.
bool renameResourceLine(WorkContext& ctx, qint64 lineId, const QString& name);
// Double-click on a renamed special-area machine line: the standard name (TZGS) and its
// percentage come back. False when the line is not such a line or its name is the standard one.
bool restoreAreaLineName(WorkContext& ctx, qint64 lineId);

// "插入" on the item-material page: an empty line of the current line's kind at its position;
// the later lines of that kind of the item move down. Returns the new line's ID, or 0.
qint64 insertItemLine(WorkContext& ctx, qint64 currentLineId);

// How a value column of the three grids shows for the department. Keyed by field: DWYL, JG, SL,
// JE and their cs and sj variants (the item-material page uses DWYL and JG only).
struct ResourceColumnLook {
    bool shown = false;
    bool editable = false;
    QString caption; // two levels, "单位定额值|数量(台班)"; the item page has one level
};
// `variant` is the working prefix ("", "cs", "sj"), `submittingDepartment` the 送审部门 of an
// auditor and `allShow` the tick of "列名全显"; `instruments` picks the 3C captions.
QHash<QString, ResourceColumnLook> resourceColumnLooks(ResourceGrid grid, const QString& variant,
                                                       const QString& submittingDepartment, bool allShow);

// The painting of the three grids. `row` holds the line's columns by name (CJLX, DEPX, MC, TZGS,
// the DWYL and JG variants, HSDWYL, HSJG, the working TZGS under "TZGS" resp. "csTZGS"…);
// `field` is the column painted. Returns an RGB background, or 0 for the grid's own.
unsigned resourceCellTint(ResourceGrid grid, const QHash<QString, QVariant>& row, const QString& field,
                          const QString& variant);

inline constexpr unsigned kSummaryLineTint = 0xFFD9D9;
inline constexpr unsigned kChangedTint = 0xFFFF9D;
inline constexpr unsigned kVolumeLineTint = 0xA2D0FF;
inline constexpr unsigned kChapterLineTint = 0xC4E1FF;

// The group captions of the item-material page by line kind ("【主材】"…), "" for others.
QString itemLineGroupCaption(int cjlx);
// The caption of the replacement dialog: "替换材料", "替换机械", "替换仪表" by line kind.
QString replaceCaption(int cjlx);

} // namespace quarno
