#pragma once

// Maintenance of the fee templates new works take their Table 2 (".bqf", QFB) and Table 5
// (".btf", QTF) rows from, and of the quota library's rate tables the fee formulas read. The
// open template and the library are working copies: the template goes back into its file when
// another one is chosen or the maintenance closes, the library only when a rate was changed.
// A copy that cannot be written back is reported and kept in the working-copy folder.

#include "Database.h"
#include "FeeTemplateFile.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace quarno {

class LibraryWorkingCopy;
class TDM;

class FeeTemplateMaintenance {
public:
    // `libraryFile`: the stored quota library of the configured edition; its folder holds the
    // fee model "标准费用".
    FeeTemplateMaintenance(TDM& dm, FeeTemplateKind kind, const QString& libraryFile);
    // Discards what close() did not write back (a failed copy stays on disk).
    ~FeeTemplateMaintenance();
    FeeTemplateMaintenance(const FeeTemplateMaintenance&) = delete;
    FeeTemplateMaintenance& operator=(const FeeTemplateMaintenance&) = delete;

    static QString modelName() { return QStringLiteral("标准费用"); }
    FeeTemplateKind kind() const { return kind_; }
    bool isTable5() const { return kind_ == FeeTemplateKind::Table5; }
    // The model folder with a trailing "/": .../标准费用/取费文件/ or .../标准费用/其他费文件/.
    QString folder() const;
    QString fileOf(const QString& name) const;
    // The template names (file names without extension), sorted.
    QStringList templates() const;

    // ---- the quota library (rate tables) ----
    // "连接定额库失败，请检查。" when it cannot be deciphered or opened.
    bool openLibrary();
    Database* library() const;
    // A rate grid posted an edit: the library is written back on close.
    void noteRatesChanged() { ratesChanged_ = true; }
    bool ratesChanged() const { return ratesChanged_; }

    // ---- the open template ----
    // Stores the open template back, then opens `name`; "连接模型【name】失败，请检查。" when it
    // cannot be deciphered or has no template table.
    bool selectTemplate(const QString& name);
    QString currentName() const { return current_; }
    Database* templateDb() const;
    // The rows the tree shows: every QFB row, or the QTF rows of kinds 1 to 9, by PX.
    QueryResult rows() const;
    // Writes the open template back into its file (it stays open); reports a failure.
    bool storeTemplate();
    // An edited cell of the tree (XH, XM, YJ, BeiZhu, SM); a formula has every "*" written "×".
    bool setCell(qint64 id, const QString& column, const QString& text);
    // A standard row's changed formula back to its standard one; false when there is nothing to do.
    bool restoreStandardFormula(qint64 id);

    // "导入": asks for the file and for leave to replace the rows, then importFile.
    bool importCommand();
    // Replaces the rows (Table 5: kinds 1 to 9 only) with those of `file`. The whole file is read
    // first: an unreadable one changes nothing and says so.
    bool importFile(const QString& file);
    // "导出": asks for the target (and before overwriting), then exportTo.
    bool exportCommand();
    // Writes the open template, pending edits included, as `target`; "导出失败，请检查。" when it
    // could not be written (nothing replaced), else "导出成功［target］。".
    bool exportTo(const QString& target);

    // ---- the template list ----
    // Why `name` cannot be a new template: a duplicate, a character a file name cannot hold;
    // empty when it can (an empty name is no refusal: it does nothing).
    QString copyRefusal(const QString& name) const;
    // "复制": copies the open template (stored back first) to `name`, never overwriting. The
    // refusal is shown; false when nothing was copied.
    bool copyTemplate(const QString& name);
    // "标准" and the templates new works load by their category cannot be deleted.
    bool isProtected(const QString& name) const;
    // "删除": refuses a protected name, asks, closes it when open and removes the file.
    bool deleteTemplate(const QString& name);

    // Stores the template back and, when a rate changed, the library. A failure is reported
    // and its working copy kept; true when everything was written.
    bool close();

private:
    void info(const QString& text) const;
    bool closeTemplate();
    void keepFailed(std::unique_ptr<LibraryWorkingCopy> copy);

    TDM& dm_;
    FeeTemplateKind kind_;
    QString libraryFile_;
    QString current_;
    std::unique_ptr<LibraryWorkingCopy> template_;
    std::unique_ptr<LibraryWorkingCopy> library_;
    std::vector<std::unique_ptr<LibraryWorkingCopy>> failed_;
    bool ratesChanged_ = false;
};

// ---- the rate tables ----

// One column of a rate grid: the table column, its title piece under the table title, and
// whether a user may change it.
struct RateColumn {
    QString column;
    QString title;
    bool readOnly = false;
};

// A rate table shown for a fee: its rows (`where` filters, ordered by ID) and columns.
struct RateGrid {
    QString table;
    QString title;
    QString where;
    std::vector<RateColumn> columns;
    bool isNull() const { return table.isEmpty(); }
};

// The upper and lower grid for the fee named `xm` (trimmed) of a Table 2 or Table 5 template;
// null grids when the fee has no rate table.
std::pair<RateGrid, RateGrid> rateGridsFor(FeeTemplateKind kind, const QString& xm);
// The rows of a grid: ID first, then its columns.
QueryResult rateRows(Database& library, const RateGrid& grid);
// A cell as shown: codes by their names, 999999 of b5GLF.GS2 as 280000, numbers shortest.
QString rateCellText(const RateGrid& grid, const QString& column, const QVariant& value);
// Stores an edited cell (a number; DW of b5CKF as text) and applies the follow-ups of its table.
// False, with the reason shown, when the text is no number.
bool postRateEdit(TDM& dm, Database& library, const RateGrid& grid, qint64 id, const QString& column,
                  const QString& text);

// ---- follow-ups of the rate tables ----

// 设计费 and 建设工程监理费 (b5SJF, b5JLF): the band after `id` starts where the edited band
// ends (its JFE1 takes the edited JFE2). Nothing after the last band.
bool followBandLimit(TDM& dm, Database& library, const QString& table, qint64 id);

// 建设单位管理费 (b5GLF): after the rate FL of row `id` changed, its example SM ("a+(b-c)×r%=v")
// is recomputed with the new rate and every following row's example starts from the result
// before it; SL, the fee formula on 工程总概算 in yuan, follows each row (the last band's
// own). Nothing happens when the example already states the rate.
bool followManagementRate(TDM& dm, Database& library, qint64 id);

} // namespace quarno
