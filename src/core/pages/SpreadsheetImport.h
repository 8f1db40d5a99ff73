#pragma once

// Spreadsheet import: one sheet of a workbook is staged in a scratch table of the target's
// connection, its columns are given roles (found from the column-number row of the standard
// forms or from heading words, set by hand, or taken from a saved scheme), and the rows go to
// Table 3A of a work, to one Table 4 list, or to an equipment and material library.

#include "CalcContext.h"
#include "Database.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace quarno {

class TDM;
class UserPrompt;

namespace sheets {
struct Sheet;
}

enum class ImportMode {
    Table3A = 1,
    Table4Materials = 2,
    Table4Equipment = 3,
    Table4Imported = 4,
    Library = 5
};

struct ImportModeInfo {
    QString captionSuffix; // " - 表三甲"
    QString schemeFile;    // "读Excel方案(表三甲).dat", in the program folder
    QStringList fields;    // the field words of the column menu, in menu order
    QStringList keyFields; // must be marked before "确 定" imports anything
};
const ImportModeInfo& importModeInfo(ImportMode mode);
// The mode of a Table 4 list by its entry code (XMLX of its lines): 3 → materials, 13 and 23 →
// equipment, 33, 43 and 53 → imported items. False for any other code.
bool table4ImportMode(int entry, ImportMode* mode);

// A sheet text read as a number: blanks around it and "," thousands separators ("1,234.5") are
// allowed; anything else is not a number.
bool readSheetNumber(const QString& text, double* value);

// A Table 3A row whose quota number the linked library lacks.
struct UnknownQuotaNumber {
    int row = 0;     // the row's number in the sheet (行号)
    QString number;  // as the sheet has it
    QString nearest; // the library number nearest to it (nearestQuotaNumber), "" when none is near
};
// Rows with unknown quota numbers are kept as items without library data, dropped, or the
// import is given up (nothing written).
enum class UnknownNumbersChoice { Keep, Drop, Cancel };

// A quota number as the library spells it: every blank taken out, inner ones too ("1YD3- 002",
// full-width and no-break blanks), so that a number typed with spaces still finds its item.
QString cleanQuotaNumber(const QString& text);
// The library number a user most likely meant by `number` (compared without case and blanks):
// the one sharing the longest leading part, counted in whole digit runs; among those the one
// whose number at the point where they part is closest ("1YD9" → chapter 1YD4 before 1YD1), then
// the one whose last number (the serial) is closest, then the smaller text. "" when no library
// number shares even the first character.
QString nearestQuotaNumber(const QString& number, const QStringList& library);

struct ImportOutcome {
    bool done = false; // false: nothing was written (a failure was shown, or a key field is missing)
    int imported = 0;
    // Rows with something in their marked cells that the rules dropped (no number, name or unit,
    // a quantity or price that is not a number); the window shows the count.
    int pruned = 0;
    QList<int> prunedRows; // their sheet row numbers
    qint64 firstId = 0;    // the first new row (B3J, B4 or SCB ID); 0 when none
    int firstPx = 0;       // its position
    // Table 3A: the rows whose quota number the library lacks, as the user was shown them, and
    // whether they were dropped.
    QList<UnknownQuotaNumber> unknown;
    bool unknownDropped = false;
    // The user gave the import up at the list of unknown numbers: nothing written, nothing shown.
    bool cancelled = false;
};

class SpreadsheetImport {
public:
    static inline const QString kStagingTable = QStringLiteral("temReadXLS");
    // Staged sheets are capped here: every column becomes a column of the scratch table.
    static constexpr int kMaxColumns = 256;

    // `db` is the target's connection: the project (modes 1 to 4) or the library's working copy
    // (mode 5).
    SpreadsheetImport(TDM& dm, Database& db, ImportMode mode);
    // Drops the staging table.
    ~SpreadsheetImport();
    SpreadsheetImport(const SpreadsheetImport&) = delete;
    SpreadsheetImport& operator=(const SpreadsheetImport&) = delete;

    ImportMode mode() const { return mode_; }
    const ImportModeInfo& info() const { return importModeInfo(mode_); }
    QString schemePath() const;
    bool schemeExists() const;

    // Stages the sheet anew: a TEMP table (never part of the saved file) with ID, XH (the row's
    // number in the sheet, from 1) and c1…cn, every cell as text; all roles are cleared.
    bool stage(const sheets::Sheet& sheet, QString* error = nullptr);
    bool isStaged() const { return staged_; }
    void dropStaging();
    int columnCount() const { return int(fields_.size()); }
    // "c1" for column 0: sheet letters such as AS, IN or ID would break or collide in SQL.
    static QString stagingColumn(int column);

    // ---- column roles ----
    QString field(int column) const;
    // An empty word clears the role; a word the mode does not offer is refused.
    bool setField(int column, const QString& word);
    // The title of a column as shown and saved in schemes: letters + "|" + word + "↓".
    QString title(int column) const;
    // The column a field word reads from, -1 when none: the right-hand one when marked twice.
    int columnOf(const QString& word) const;
    // The key fields of the mode that no column carries, in menu order.
    QStringList missingKeyFields() const;
    // The message "确 定" shows while key fields are missing.
    QString missingKeyFieldsText() const;

    // Gives roles from the staged cells (roles already set are cleared first). Returns the index
    // of the first staged row after the heading or column-number rows that decided, 0 when none;
    // those rows are not counted among the dropped ones when they are dropped.
    int detectColumns();

    // ---- schemes ----
    enum class SchemeResult { None, Applied, Ignored };
    // Applies the mode's scheme file when it exists: each line "B|编号↓" gives its column the
    // field (lines naming a column the sheet lacks, or a word the mode lacks, are skipped); the
    // last line is the sheet row to start from and must be a whole number, otherwise the whole
    // scheme is ignored (Ignored, nothing changed). Rows before the start row are dropped.
    SchemeResult applyScheme();
    // Writes the marked columns and the first staged row's XH into the scheme file, after asking
    // "已有此方案，是否冲掉？" when it exists. Reports "保存方案成功。". False when declined or
    // nothing could be written (the error has been shown).
    bool saveScheme(UserPrompt* prompt);

    // ---- staged rows ----
    // ID, XH, c1…cn in ID order.
    QueryResult rows();
    int rowCount();
    void deleteRows(const QList<qint64>& ids);
    // Only these rows stay (a selection of two or more rows imports just those).
    void keepOnly(const QList<qint64>& ids);

    // ---- importing ----
    // Into B3J of the context's work: positions after the last item (m + staging ID, so dropped
    // rows leave gaps), library numbers take the library's chapter, unskilled labour, standard
    // copies and default lines as picking does; the Table 3A summary runs.
    ImportOutcome importTable3A(WorkContext& ctx);
    // Into the Table 4 list with entry code `entry` of the context's work, under the page's
    // amount rule and price decimals; marks the page changed.
    ImportOutcome importTable4(WorkContext& ctx, int entry);
    // Into SCB of the library connection this import was made with.
    ImportOutcome importLibrary();
    // Asked before a Table 3A import writes anything when some quota numbers are not in the
    // library (the window shows them in a list). Unset, the data module's prompt asks
    // unknownNumbersQuestion(): Yes keeps, No drops, Cancel imports nothing.
    std::function<UnknownNumbersChoice(const QList<UnknownQuotaNumber>&)> unknownNumbersChooser;
    static QString unknownNumbersQuestion(const QList<UnknownQuotaNumber>& unknown);
    // Runs the mode's import on the given target (the context is unused by mode 5).
    ImportOutcome importRows(WorkContext* ctx, int entry);

    // The message shown after an import that dropped rows ("" when none were dropped).
    QString prunedText(const ImportOutcome& outcome) const;

private:
    struct Prepared {
        QList<QStringList> cells; // per kept row: the cells of the marked fields, by field word index
        QList<qint64> ids;
        QList<int> rows; // their sheet row numbers
        int pruned = 0;
        QList<int> prunedRows;
    };
    Prepared prepare();
    // Shows the failure ("提示"); nothing was written.
    ImportOutcome failed(const QString& error, ImportOutcome outcome);

    TDM& dm_;
    Database& db_;
    ImportMode mode_;
    bool staged_ = false;
    QVector<QString> fields_;
    qint64 headingEndId_ = 0; // the last heading row detection went by
    // The column-number row detection went by: it and every row above it are headings, never
    // items, whatever the selection or the roles say later.
    qint64 markerEndId_ = 0;
};

} // namespace quarno
