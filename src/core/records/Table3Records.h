#pragma once

// Table 3 records: the rows of B3J (Table 3A lines) and B3Y_B (resource lines and the lines
// of Tables 3B and 3C), the meaning of their positions and line kinds, and the one operation
// by which every way of taking a quota item puts it with its default lines into Table 3A.

#include "Database.h"

#include <QList>
#include <QPair>
#include <QString>

namespace quarno {

class TDM;

namespace b3 {
// Positions of B3J rows. Item rows lie strictly between kItemLow and kSummaryLow; headings
// below kItemLow; summary and supplement rows at the fixed positions.
constexpr int kItemLow = -555;
constexpr int kSummaryLow = 666660;
constexpr int kSubtotal = 666666;
constexpr int kSupplementLow = 777701;
constexpr int kSupplementHigh = 777799;
constexpr int kSmallLabourUpTo100 = 777702;
constexpr int kSmallLabourUpTo250 = 777703;
constexpr int kAreaLow = 777704; // area index a has 777703 + a
constexpr int kAreaHigh = 777708;
constexpr int kSum = 888888;
constexpr int kTotal = 999999;

// Line kinds of B3Y_B (CJLX); 14, 15, 24, 25, 34, 35 go with 13, 23, 33.
constexpr int kMaterial = 13;
constexpr int kMachineVolume = 21;
constexpr int kMachineChapter = 22;
constexpr int kMachine = 23;
constexpr int kMachineSubtotal = 26;
constexpr int kMachineArea = 27;
constexpr int kMachineTotal = 29;
constexpr int kInstrumentVolume = 31;
constexpr int kInstrumentChapter = 32;
constexpr int kInstrument = 33;
constexpr int kInstrumentTotal = 39;
} // namespace b3

enum class B3JRowKind { Heading, Item, Blank, Subtotal, Supplement, Sum, Total, Other };
// What a B3J row is, by its position and key.
B3JRowKind b3jRowKind(int px, const QString& zlid);

enum class B3YLineKind { Material, Machine, Instrument, Heading, Summary, Other };
B3YLineKind b3yLineKind(int cjlx);

// "00012": the key of an item row and the base of blank-line keys.
QString itemKey(qint64 id);
// "FS7702" for position 777702 and the other summary rows.
QString summaryKey(int px);
// The material categories (LB) and supply sources (LY) with their names in menu order, 0 (none)
// first with an empty name. The one list behind the pick lists, the shown texts and the checks of
// lines that come from elsewhere, so that what a page offers and what a check accepts agree.
const QList<QPair<int, QString>>& materialCategories();
const QList<QPair<int, QString>>& supplySources();
QList<int> codesOf(const QList<QPair<int, QString>>& list);
// Texts of the material category (LB) and supply (LY) codes; other codes give "".
QString materialCategoryText(int lb);
QString supplyText(int ly);

// Inserts a blank line at `px`, moving the item rows at and after it down by one. `bhPrefix` is
// the number prefix up to and including its last "-" (or empty). Returns the new row's ID, or
// 0 when the insert failed (the error has been shown).
qint64 insertBlankRow(TDM& dm, Database& db, qint64 gcid, int px, const QString& bhPrefix);

// The position after the last item row (1 when the work has none).
int nextItemPosition(Database& db, qint64 gcid);

// Copies library item `libraryItemId` (deB.ID) into the B3J row `rowId` with its default
// resource lines (deCJB lines with MR set), for the variant `prefix` ("", "cs", "sj"). The
// row's earlier lines and adjustments go first and its labour totals follow the new unit
// labour, so picking, typing, restoring and replacing all leave the same row. Returns false
// when the row or the library item does not exist.
bool CopyLibraryQuotaItem(TDM& dm, Database& db, qint64 rowId, qint64 libraryItemId, const QString& prefix);

// Appends a library item below the last item row, reusing the last item position when it is
// an empty blank line. Returns the row ID or 0.
qint64 appendQuotaItem(TDM& dm, Database& db, qint64 gcid, qint64 libraryItemId, const QString& prefix);

// Deletes the blank lines of a work (keys beginning with "LS") with any lines under them and
// closes the gaps they leave among the item positions.
void deleteBlankLines(TDM& dm, Database& db, qint64 gcid);

// The first rows of a new work: the blank line "LS000001" at 1 (BH = quota prefix + "-") and
// the 总计 row at 999999.
void seedNewWorkTable3(TDM& dm, Database& db, qint64 gcid, const QString& quotaPrefix);

// Standard reads: the Table 3A grid (all rows by PX), the Table 3B and 3C grids (lines with
// CJLX 21–29 resp. 31–39 and the owner columns DEBH, DEMC, DEDW, DESL, each "ownerID|value")
// and the lines of one item.
QueryResult table3ARows(Database& db, qint64 gcid);
QueryResult table3BRows(Database& db, qint64 gcid, bool sortedByChapter = false);
QueryResult table3CRows(Database& db, qint64 gcid, bool sortedByChapter = false);
QueryResult itemLines(Database& db, qint64 itemId);

} // namespace quarno
