#pragma once

// The commands of the Table 3A page on the B3J rows and B3Y_B lines of one work: inserting,
// deleting, pasting, moving, extension work, sorting by volume and chapter, picking and
// looking up library items, and the cell edits. The page only asks, shows and re-reads; every
// change of a row happens here.

#include "CalcContext.h"

#include <QHash>
#include <QList>
#include <QString>

namespace quarno {

// The prefixes a typed quota number is completed with.
struct QuotaPrefix {
    QString number;  // "1YD1"
    QString letters; // "1YD"

    // From the professional category when a work is loaded or its basic information is left.
    static QuotaPrefix forCategory(const QString& category);
    // From a completed number: the number up to its last "-", and the first character followed
    // by everything up to the first digit after it. False when the number holds no "-".
    bool takeFromNumber(const QString& bh);
};

// The browser's starting chapter: the volume code of the first library item whose number
// begins with the number prefix (empty when there is none).
QString startingChapter(Database& db, const QString& numberPrefix);

// The editable columns of the grid.
enum class B3JColumn {
    Number,
    Name,
    Unit,
    Quantity,
    ReviewQuantity,
    AuditQuantity,
    UnitLabour,
    TotalLabour,
    Remark
};
// Item rows take every editable column; headings and labour adjustment rows only the name;
// other summary rows nothing. The total labour is never typed.
bool b3jCellEditable(int px, B3JColumn column);

// How a quantity or labour column of the grid shows for the department: the compiler sees the
// plain columns; a reviewer ("工程部") or auditor ("审计部") sees the figures of the variant before
// read-only beside the working ones, which are tinted. `allShow` is the box "列名全显".
struct B3JColumnLook {
    bool shown = false;
    bool editable = false;
    bool tinted = false;
    int width = 0; // 0: the grid's own width
    QString caption;
};
// Keyed by field: SL, csSL, sjSL, JG, csJG, sjJG, PG, csPG, sjPG, JGHJ, csJGHJ, sjJGHJ, PGHJ,
// csPGHJ, sjPGHJ.
QHash<QString, B3JColumnLook> table3AColumnLooks(const QString& variant, const QString& submittingDepartment,
                                                 bool allShow);
// The tint of the working quantity column.
inline constexpr unsigned kQuantityTint = 0xDBE2EC;

// Heading rows exist: the work is shown sorted by volume and chapter.
bool isSortedByChapter(Database& db, qint64 gcid);

struct InsertedLine {
    qint64 id = 0;
    int px = 0;
    QString bh; // the number prefix the line starts with
};
// "插入" on row `currentRowId`: on an item row the line takes its place; on a summary row it
// goes after the last item. In sorted mode the line stays under the current chapter.
InsertedLine insertLine(WorkContext& ctx, qint64 currentRowId);

// "删除": deletes the item rows among `ids` with their lines, closes the gaps, runs the summary.
int deleteItems(WorkContext& ctx, const QList<qint64>& ids);
// "删除数量为零的定额": items whose working quantity is exactly 0; no summary.
int deleteZeroQuantityItems(WorkContext& ctx);

// The rows "复制" remembers: those of `ids` below the summary positions.
QList<qint64> copyableRows(Database& db, const QList<qint64>& ids);
// "粘贴" at the current row: copies of the remembered rows with their lines, in copy order,
// followed by the summary. Returns the ID of the last pasted row (0 when nothing was pasted).
qint64 pasteRows(WorkContext& ctx, const QList<qint64>& copied, qint64 currentRowId);

// "扩建": name, HSS, working TZGS and labour totals ×1.1 on the item rows of `ids`; summary.
int applyExtensionWork(WorkContext& ctx, const QList<qint64>& ids);

// "上移"/"下移" among the row's siblings; false when the row cannot move that way.
bool canMoveItem(Database& db, qint64 rowId, bool up);
bool moveItem(WorkContext& ctx, qint64 rowId, bool up);

// "子目按册章排序" and "取消子目按册章排序".
void sortByChapter(WorkContext& ctx);
void cancelChapterSort(WorkContext& ctx);

// Picking library item `libraryItemId` while row `currentRowId` is current: a blank line is
// filled, otherwise the item goes after the last item. Returns the filled or new row.
qint64 pickQuotaItem(WorkContext& ctx, qint64 currentRowId, qint64 libraryItemId);

// A number confirmed in the 定额编号 cell (also "还原"): the completed number's library item
// replaces whatever the row held and the prefix follows it; the summary runs. When the number
// is not in the library the row keeps the typed text and false is returned.
bool lookupQuotaNumber(WorkContext& ctx, qint64 rowId, const QString& typed, QuotaPrefix& prefix);

// "替换": library item `libraryItemId` (chosen in the replacement list, so by ID: two items may
// share a number) replaces the item and its lines of row `rowId`, as a confirmed number does;
// the prefix follows its number and the summary runs. False when the row is not an item or the
// library item does not exist.
bool replaceQuotaItem(WorkContext& ctx, qint64 rowId, qint64 libraryItemId, QuotaPrefix& prefix);

// Cell edits that recompute: the working quantity, the working unit labour, the name of a
// labour adjustment row (its percentage), each followed by the summary.
void setQuantity(WorkContext& ctx, qint64 rowId, const QVariant& quantity);
void setUnitLabour(WorkContext& ctx, qint64 rowId, double labour);
void setRowName(WorkContext& ctx, qint64 rowId, const QString& name);
void setRowText(WorkContext& ctx, qint64 rowId, const QString& column, const QString& text);

// Double-click on a variant quantity cell (`cell` = csSL or sjSL) of an item: when it differs
// from the figure shown beside it, the working quantity takes over the reference (SL while the
// plain column is shown, else csSL) without unit conversion; the row's labour and the summary
// follow. False when nothing changed.
bool takeOverReferenceQuantity(WorkContext& ctx, qint64 rowId, const QString& cell, bool plainShown,
                               bool reviewShown);
// Double-click on the name of a labour adjustment row whose name was changed: the standard name
// (bzFLID) and its percentage come back; the summary runs. False when nothing changed.
bool restoreSurchargeName(WorkContext& ctx, qint64 rowId);

// The Table 3A summary, with the chapter sums in sorted mode; marks Table 3A changed.
void runTable3ASummary(WorkContext& ctx);

} // namespace quarno
