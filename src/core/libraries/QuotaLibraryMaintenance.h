#pragma once
// Changes to the quota library itself (维护定额): self-made items, their resource lines and notes,
// the exchange of self-made items with a plain database file, the pinyin search keys, and the
// adjustment rules (glDETZ) of the management database. Every function works on an open
// connection (the maintenance window's working copy); values are bound, never pasted.

#include "Database.h"

#include <QString>
#include <optional>

namespace quarno {

class Progress;
class UserPrompt;
struct LibraryItem;

inline const QString kSelfMadeVolume = QStringLiteral("99");
inline const QString kSelfMadeChapter = QStringLiteral("9901");
inline const QString kSelfMadeName = QStringLiteral("自编定额");
inline const QString kSelfMadeFolder = QStringLiteral("自编定额/");
inline const QString kSelfMadeFilter = QStringLiteral("自编定额(*.mdb)");

// ---------------------------------------------------------------------------------------------
// Chapters and items
// ---------------------------------------------------------------------------------------------

// deB rows of a chapter node and its sub-chapters, in library order (PX).
QueryResult chapterItemsByPosition(Database& library, const QString& chapterCode);
// Every item in library order.
QueryResult allItemsByPosition(Database& library);

// The deZJZS code whose note a chapter node shows: a code above "10" in text order is a volume of
// its own ("11", "1101" → "11"); otherwise the first four characters ("0203", "010101" → "0101").
QString chapterNoteCode(const QString& chapterCode);
// Stores a chapter note under chapterNoteCode (a row is added when there is none).
bool storeChapterNote(Database& library, const QString& chapterCode, const QString& note);

// The number an item inserted after `after` takes: the prefix (after + "-" when `after` holds at
// most one "-", else `after` up to its last "-") and one more than the largest counter already
// used under that prefix; never a number that exists.
QString insertedQuotaNumber(Database& library, const QString& after);

// "插入" of the item list: a copy of item `currentId` (name, unit, labour, key; BJ set, no
// lines) right after it, or with `currentId` 0 a blank item at the end of the library in the
// given volume and chapter. The new row's ID; nothing on failure.
std::optional<qint64> insertQuotaItem(Database& library, qint64 currentId, const QString& zlid = QString(),
                                      const QString& flid = QString());
// "删除": the item, its lines, and the position gap it leaves.
bool deleteQuotaItem(Database& library, qint64 id);

enum class BorrowResult { Done, Missing, SameItem, Failed };
// "借相似定额材机": the item takes name, unit, labour and key of item `from`, and its default
// lines (MR) are replaced by those of `from`. `from` must exist and differ; otherwise nothing
// changes.
BorrowResult borrowQuotaLines(Database& library, const QString& current, const QString& from);
QString borrowRefusal(BorrowResult result, const QString& from);

// A new number typed for an item: its lines go along; an empty number or one that another item
// holds is refused with `why` set and nothing changed.
bool renumberQuotaItem(Database& library, qint64 id, const QString& newNumber, QString* why = nullptr);

// One column of an item (XM, DW, JG); the key ZJF follows the name.
bool updateQuotaItem(Database& library, qint64 id, const QString& column, const QVariant& value);

// Item note (deZS) or work content (deGZNR) of a number: the row whose range holds it is
// changed; without one a row for the number alone is added (an empty text adds nothing).
bool storeItemText(Database& library, const QString& table, const QString& number, const QString& text);

// ---------------------------------------------------------------------------------------------
// Resource lines (deCJB)
// ---------------------------------------------------------------------------------------------

// The item's lines by kind and position.
QueryResult quotaLines(Database& library, const QString& number);
// "插入": a new line of the same kind at the position of line `lineId`, the others moved down.
std::optional<qint64> insertLineBefore(Database& library, qint64 lineId);
// "添加": a new line of kind `cjlx` after the item's last one of that kind.
std::optional<qint64> appendLine(Database& library, const QString& number, int cjlx);
// "删除": the line and its position gap; the ID of the line that takes its place (the next of
// its kind, else the previous), 0 when none.
std::optional<qint64> deleteLine(Database& library, qint64 lineId);
// "替换": the line takes DH, MC, GG, DW, JG and LB of a library entry.
bool replaceLine(Database& library, qint64 lineId, const LibraryItem& item);
// One column of a line (DH, MC, GG, DW, DWYL, JG).
bool updateLine(Database& library, qint64 lineId, const QString& column, const QVariant& value);

// ---------------------------------------------------------------------------------------------
// Self-made items exchanged with a plain database file
// ---------------------------------------------------------------------------------------------

// Adds the volume 99 and chapter 9901 ("自编定额") to deBM when missing.
bool ensureSelfMadeChapter(Database& library);

// "导出自编定额": every self-made item (BJ set or in volume 99) with its lines into a copy of the
// empty template BZ/temp.bls in `programFolder` + "自编定额/" (made on first use), named
// "ZBDEK" + yyyyMMddhhmmsszzz + ".mdb" (a SQLite file). Messages through `prompt`; the file
// written, empty on failure or when there is nothing to export.
QString exportSelfMadeItems(Database& library, const QString& programFolder, UserPrompt& prompt);

struct SelfMadeImport {
    bool ok = false;
    int imported = 0;
    int skipped = 0; // numbers the library already holds (their lines are left out too)
};
// "导入自编定额": the file is checked first (a SQLite file with deB and deCJB and their columns;
// an old Access file is named as such), then its items are added after every existing item in
// volume 99, chapter 9901, in one savepoint; items whose number exists are skipped with their
// lines. Messages through `prompt`.
SelfMadeImport importSelfMadeItems(Database& library, const QString& file, UserPrompt& prompt);

// "整理拼音助记符": ZJF of every item = the trimmed first-letter code of its name, in one
// transaction.
bool tidyQuotaSearchKeys(Database& library, Progress* progress);

// ---------------------------------------------------------------------------------------------
// Adjustment rules (glDETZ of the management database)
// ---------------------------------------------------------------------------------------------

QueryResult maintenanceRules(Database& management);
// "插入": a rule with the current rule's QSH and ZZH, TJ set, at its position; the rules from
// there on move down. The new ID.
std::optional<qint64> insertRuleBefore(Database& management, qint64 ruleId);
// "删除": the rule and its position gap.
bool deleteRule(Database& management, qint64 ruleId);
// Whether a coefficient column (GR, JX, YB) differs from its standard copy.
bool ruleCoefficientChanged(Database& management, qint64 ruleId, const QString& column);
// A double-click on GR, JX or YB: that coefficient only takes its standard value back. False
// when the column is none of them or nothing differs.
bool restoreRuleCoefficient(Database& management, qint64 ruleId, const QString& column);
bool updateRule(Database& management, qint64 ruleId, const QString& column, const QVariant& value);

} // namespace quarno
