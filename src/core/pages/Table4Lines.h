#pragma once

// The entered lines of the Table 4 lists (B4) as the Table 4 page edits them: opening and
// leaving a list, blank lines and positions, typed cells under the amount rule, items picked
// from a library, bulk codes, the analysis of Table 3A and the foreign-currency rate. The page
// window only shows what these return.

#include "CalcContext.h"
#include "Table4Calc.h"
#include "Table4Entry.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace quarno {
class UserPrompt;
}

namespace quarno::table4 {

// The three lists of one page: index 0 materials, 1 installed, 2 non-installed equipment.
int baseCode(bool domestic, int tableIndex);
inline int entryCode(int base) {
    return base + b4::kLine;
}
// "材料" on the material lists, "设备" on the equipment lists.
QString kindWord(int base);

// Category (LB) and source (LY) pick lists in menu order, and a code's shown text: its name, the
// number itself when it has none, "" for 0.
const QList<QPair<int, QString>>& categoryChoices();
const QList<QPair<int, QString>>& sourceChoices();
QString categoryText(int lb);
QString sourceText(int ly);
// A typed category or source: a name of the list, or a number. False for other text.
bool categoryCode(const QString& text, int* lb);
bool sourceCode(const QString& text, int* ly);

// The page's parameters of the work (GCCS); missing rows take their defaults.
struct PageSettings {
    int digits = 2;                      // b4CLXSW
    bool b4BAZSB = false;                // the non-installed equipment list is in use
    bool b4GLDSB = false;                // cables are listed with installed equipment
    bool b4FXZC = true;                  // main materials follow Table 3A automatically
    bool splitSupply = true;             // b4JGYG "分甲供乙供"
    bool ownerMaterialsInTable2 = false; // b4JQJGC "甲供材计入表二"
    QString currency;                    // b4WBBZ, empty when not saved
    double rate = 0;                     // b4WBHL, 0 when not saved
};
PageSettings loadPageSettings(Database& db, qint64 gcid);
// Saves b4JGYG (the page saves it on load too, so an old file gets the default written).
void setSplitSupply(WorkContext& ctx, bool on);
void setOwnerMaterialsInTable2(WorkContext& ctx, bool on);

// ---- reading ----
// The entered lines of a list in position order.
QueryResult readLines(WorkContext& ctx, int entry);
int lineCount(WorkContext& ctx, int entry);
// Result rows of the variant. `sourceFilter`: -1 none, 0 "主要材料" (LY not 30/40/50), else LY.
QueryResult readResults(WorkContext& ctx, int base, bool domestic, bool cablesWithEquipment, int sourceFilter,
                        bool withSourceTabs);
// The source tabs of the domestic materials result (tag, caption), in order; fewer than two
// means the tab strip is hidden.
QList<QPair<int, QString>> resultSourceTabs(WorkContext& ctx, bool cablesWithEquipment, bool splitSupply);

// ---- opening and leaving ----
// Work parameter recording that the work's domestic materials list has been opened: its value
// is the work's GCID, so a row copied along with the parameters of another work does not count.
inline const QString kMaterialsOpened = QStringLiteral("b4CLYDK");
bool materialsOpenedBefore(WorkContext& ctx);
// An empty list gets its first lines: on the first opening of a work's domestic materials list,
// when the materials do not follow Table 3A automatically, the analysis of Table 3A; otherwise
// (and when the analysis found nothing) one blank line. A list the user has emptied stays empty.
void openList(WorkContext& ctx, int base, bool domestic, bool followsTable3A);
// Leaving a list: its results are computed (so edits reach B4_DY, the marks and the chain),
// then blank lines never filled are removed.
void leaveList(WorkContext& ctx, int base, bool domestic, const Table4Options& options);
// The computation of one list.
void computeList(WorkContext& ctx, int base, bool domestic, const Table4Options& options);
// Removes lines still marked "LS" or without keys.
void removeUnfinishedLines(WorkContext& ctx, int entry);

// ---- positions ----
// A blank line marked "LS" + its ID, before position `beforePx` (0 appends). Returns its ID.
qint64 insertBlankLine(WorkContext& ctx, int entry, int beforePx = 0);
// Deletes the lines (one transaction) and closes the gaps once: the rest keep 1..n in order.
void deleteLines(WorkContext& ctx, int entry, const QList<qint64>& ids);
// "删除": several lines after "确实要删除选择的" + kind word + "吗？"; false when declined.
bool deleteSelectedLines(WorkContext& ctx, int entry, const QList<qint64>& ids, UserPrompt* prompt);
// Exchanges the line with its neighbour above (-1) or below (+1); false at an end.
bool moveLine(WorkContext& ctx, int entry, qint64 id, int direction);

// ---- editing ----
// Column keys of a line: DH MC GG DW SL JG WBJG LB LY BeiZhu (SL, JG and WBJG of the variant).
// Stores a typed value, marks the line as filled when the value is not blank and applies the
// amount rule. False (nothing stored) when a number or code does not read. A new name, model or
// unit of an analysed main material goes to the Table 3A material lines it was analysed from, so
// that the next analysis keeps the line; one that another analysed line already has is refused
// with kDuplicateItem.
bool setCell(WorkContext& ctx, qint64 id, const QString& column, const QString& text, bool imported,
             int digits, double rate, UserPrompt* prompt = nullptr);
// Double-click on a differing reference quantity: the working quantity takes it.
void takeReferenceQuantity(WorkContext& ctx, qint64 id, const QString& referenceColumn);

// What a library row (or an existing line) brings into a line.
struct ItemSource {
    QString dh, mc, gg, dw;
    double jg = 0;
    int lb = 0, ly = 0;
    QString beiZhu;
};
inline const QString kDuplicateItem = QStringLiteral("该材料已经存在，不能进行添加。");
// Writes the item into the line. With `checkDuplicate` an item whose name, model
// (NULL and '' alike) and unit already stand on another line of the list is refused with
// kDuplicateItem; returns false then. The price is rounded to the digits and the amounts follow
// from it. Replacing an analysed main material carries the new item to its Table 3A material
// lines, as setCell does.
bool applyLibraryItem(WorkContext& ctx, qint64 id, const ItemSource& item, bool checkDuplicate, bool imported,
                      int digits, double rate, UserPrompt* prompt);
// A pick from the library: a new line at the end receives the item; a refused one is removed.
// Returns the new line's ID or 0.
qint64 pickLibraryItem(WorkContext& ctx, int entry, const ItemSource& item, bool imported, int digits,
                       double rate, UserPrompt* prompt);
// "插入相同项": a copy of the line (quantity and item) before it. Returns the new ID or 0.
qint64 insertSameItem(WorkContext& ctx, int entry, qint64 sourceId, bool imported, int digits, double rate);
// The line as a library item (its variant price).
ItemSource lineItem(WorkContext& ctx, qint64 id);

// ---- bulk commands ----
// Tags 1 to 5 of "批量删除或清除".
QString bulkCaption(int tag, const QString& kindWord);
// Asks "确实要" + caption + "吗？" and runs the one statement of the tag; false when declined.
bool bulkDeleteOrClear(WorkContext& ctx, int entry, int tag, const QString& kindWord, UserPrompt* prompt);
// Category / source of the given lines of the list.
void setCategory(WorkContext& ctx, int entry, const QList<qint64>& ids, int lb);
void setSource(WorkContext& ctx, int entry, const QList<qint64>& ids, int ly);
// "材料来源为空转为“甲供”".
void emptySourceToOwnerSupplied(WorkContext& ctx, int entry);

// ---- analysis of Table 3A ----
inline const QString kAskAnalysis = QStringLiteral("依据表三甲分析主材，将删除当前全部材料，确认吗？");
// "依据表三甲分析主材": replaces the domestic materials by the main materials of Table 3A, one
// price per material and variant and the summed quantities (the grouping of the automatic
// analysis), positions 1..n in ID order. Asks first when the list has lines.
bool analyseFromTable3A(WorkContext& ctx, UserPrompt* prompt);

// ---- foreign currency ----
struct Currency {
    QString name;
    double rate = 0;
    QString line; // as the file has it
};
// "ExchangeRate.dat": one currency a line, name, a blank, the rate. UTF-8, else GBK.
QList<Currency> readExchangeRates(const QString& path);
inline const QString kRateNotPositive = QStringLiteral("外币汇率必须大于0。");
// `currentBase` of a caller that shows none of the imported lists (表五乙).
constexpr int kNoImportedListShown = -1;
// Applies a rate, typed on the imported Table 4 page or on 表五乙: refused with
// kRateNotPositive when the text is not a number > 0 (returns false; the caller shows
// `lastSaved` again). Otherwise saves b4WBBZ and b4WBHL, reprices the imported lines of the
// variant from their foreign prices, recomputes 表五乙 and the imported lists other than
// `currentBase` (that one is computed when it is left), and sets `lastSaved`.
bool applyExchangeRate(WorkContext& ctx, const QString& currency, const QString& rateText, int currentBase,
                       const Table4Options& options, double* lastSaved, UserPrompt* prompt);

} // namespace quarno::table4
