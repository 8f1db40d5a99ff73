#pragma once
// Maintenance of the equipment and material libraries (设备材料库/*.txsc): one library at a time
// is edited in a working copy that is written back over its stored file when another library is
// chosen and when the window closes. Row commands keep the positions (PX) gap-free, except a
// drag-move, whose positions only order the rows. Whole-library commands (delete, archive export
// and import, copy, workbook export) work on the stored files; those that read the current
// library write the working copy back first, so they see what the user sees.
#include "LibraryWorkingCopy.h"
#include "MaterialLibrary.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace quarno {

class TDM;
class UserPrompt;

// The library whose LY is a type of small building works and whose LB and FL are not used.
inline const QString kSmallWorksLibrary = QStringLiteral("小型建筑工程费");

// One column of the library grid and of its workbook export.
struct LibraryColumn {
    QString field; // SCB column
    QString title;
};

// The columns a library shows: DH MC GG DW JG LB LY FL BeiZhu; for the small-works library LY is
// titled "类型" and LB and FL are left out.
QList<LibraryColumn> libraryColumns(bool smallWorks);

// Names of the LB and LY codes as the grid shows them (code → name); a code without a name is
// shown as its number, 0 as nothing.
struct LibraryCodeNames {
    QList<QPair<int, QString>> categories;
    QList<QPair<int, QString>> sources;
    QString category(int lb) const;
    QString source(int ly) const;
};

// What the grid shows: a group (FL) or a category (LB, 0 for all) and the words of the search box.
struct LibraryFilter {
    QString group;    // empty: all groups
    int category = 0; // 0: all categories
    QString search;
};

// ZJF of a row: the first letters of MC + " " + GG, trimmed.
QString libraryMnemonic(const QString& mc, const QString& gg);

class MaterialLibraryMaintenance {
public:
    explicit MaterialLibraryMaintenance(TDM& dm);
    // Writes the open library back (a failure is reported; the working copy is then kept). After a
    // failed write-back that was already reported it writes nothing and keeps the copy.
    ~MaterialLibraryMaintenance();
    MaterialLibraryMaintenance(const MaterialLibraryMaintenance&) = delete;
    MaterialLibraryMaintenance& operator=(const MaterialLibraryMaintenance&) = delete;

    // The library folder: program folder + "设备材料库/".
    QString folder() const;
    QString storedFile(const QString& name) const;
    // The names of the libraries in the folder, sorted.
    QStringList libraryNames() const;
    // The configured default library (DefSBCLK) when it exists, else the first; empty when none.
    QString defaultLibrary() const;

    // Opens a library for editing; the open one is written back first. A library that cannot be
    // opened reports "连接主材版本【name】失败，请检查。" and leaves nothing open. When the open one
    // cannot be written back, that is reported and it stays open (false).
    bool openLibrary(const QString& name);
    // Writes the open library back and closes it; a failure is reported and the library stays
    // open (false).
    bool closeLibrary();
    // Packs the working copy back into the stored file and keeps it open; a failure is reported.
    bool writeBack();

    bool isOpen() const { return copy_.isOpen(); }
    QString currentName() const { return name_; }
    Database* database() const { return copy_.database(); }
    QString workingCopy() const { return copy_.workingCopy(); }
    bool isSmallWorks() const { return name_ == kSmallWorksLibrary; }
    // Decimals of prices (XSW.WS), 2 without a row.
    int priceDigits() const { return digits_; }
    // "0." + digits zeros + ";;  " ("0;;  " without decimals).
    QString priceFormat() const;

    // ---- rows ----
    QList<LibraryItem> rows(const LibraryFilter& filter = {}) const;
    // The groups (FL) in order of their first row, and the categories (LB > 0) in use.
    QStringList groups() const;
    QList<int> categories() const;

    // A new empty row before the current row, or at the end when there is none or the library is
    // empty; the rows from its position on move down. Its ID, 0 on failure.
    qint64 insertRow(qint64 currentId);
    // The same with the values of the current row (which must exist).
    qint64 insertSame(qint64 currentId);
    // Deletes the rows and closes the gaps they leave.
    bool deleteRows(const QList<qint64>& ids);
    // Places the rows before the target row, in the order of their positions; the other rows
    // keep their order.
    bool moveRows(const QList<qint64>& ids, qint64 targetId);
    // Sets one column of one row as typed in the grid. The fields of libraryColumns() only.
    bool setValue(qint64 id, const QString& field, const QVariant& value);
    // "多选统一设置成当前值": asks, then sets the column of every given row to `value`.
    bool setColumnForRows(const QList<qint64>& ids, const QString& field, const QString& title,
                          const QString& shown, const QVariant& value);
    // "价格清零": asks, then sets every price to 0.
    bool resetPrices();
    // "整理拼音助记符": ZJF of every row from MC and GG.
    bool rebuildMnemonics();

    // ---- whole library ----
    // "删除本期材料库": asks, then forgets the working copy, deletes the file and opens the first
    // library left.
    bool deleteLibrary();
    // "导出材料库": the library as it is now (written back first) into a ZIP archive.
    bool exportArchive(const QString& target);
    // "导入材料库": the one library file of a .zip or .rar archive becomes library `name`. The
    // name must be new; the file must decipher into a library. The scratch folder is removed on
    // every path. Does not open it.
    bool importArchive(const QString& archive, const QString& name);
    // "生成新材料库-按照当前库": the current library as it is now under a new name. Does not open it.
    bool copyLibrary(const QString& name);
    // A new empty library from the template "BZ/SCK.bsc" (the spreadsheet import into a new
    // library starts with it). The name must be new. Does not open it.
    bool createLibrary(const QString& name);
    // "导出Excel": the shown rows into one workbook, sheets of `rowsPerSheet` rows named
    // <library>, <library> 2, …; LB and LY as names.
    bool exportWorkbook(const QString& target, const QList<LibraryItem>& items, const LibraryCodeNames& names,
                        int rowsPerSheet = 2000);

    // Why a name typed for a new library is refused, or an empty text.
    QString nameRefusal(const QString& name) const;

private:
    bool idsValid(const QList<qint64>& ids) const;
    void report(const QString& text) const;
    TDM& dm_;
    LibraryWorkingCopy copy_;
    QString name_;
    int digits_ = 2;
    bool writeFailed_ = false;
};

} // namespace quarno
