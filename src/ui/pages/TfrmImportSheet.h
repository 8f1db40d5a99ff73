#pragma once

#include "SpreadsheetImport.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QTableWidget;

namespace quarno {
class Database;
class TDM;
struct WorkContext;
} // namespace quarno

namespace quarno::ui {

// The staged rows: 行号 and the sheet's columns, titled with their letters and roles.
class ImportSheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ImportSheetModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void reload(SpreadsheetImport* engine);
    void titlesChanged();
    qint64 idAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    SpreadsheetImport* engine_ = nullptr;
    QueryResult rows_;
};

// The rows whose quota number the library lacks (行号, the number as the sheet has it, the nearest
// library number) and the two answers: "保留" keeps them as items without library data, "舍弃"
// leaves them out. Closing the dialog gives the import up.
class UnknownNumbersDialog : public QDialog {
    Q_OBJECT
public:
    UnknownNumbersDialog(const QList<UnknownQuotaNumber>& unknown, QWidget* parent = nullptr);
    static UnknownNumbersChoice ask(QWidget* parent, const QList<UnknownQuotaNumber>& unknown);

    UnknownNumbersChoice choice() const { return choice_; }
    QLabel* note() const { return lbNote_; }
    QTableWidget* list() const { return list_; }
    QPushButton* keepButton() const { return btKeep_; }
    QPushButton* dropButton() const { return btDrop_; }

private:
    UnknownNumbersChoice choice_ = UnknownNumbersChoice::Cancel;
    QLabel* lbNote_;
    QTableWidget* list_;
    QPushButton* btKeep_;
    QPushButton* btDrop_;
};

// "读入Excel数据": one sheet of a workbook staged, its columns marked (by the menu on a column
// title, by detection or by a saved scheme), rows picked, and the rows appended to Table 3A, a
// Table 4 list or a material library. There is one such window in the program; it is modal to
// its owner's window and goes when its owner's work or connection goes, so rows can only ever
// reach the target it was opened for.
class TfrmImportSheet : public QDialog {
    Q_OBJECT
public:
    struct Target {
        ImportMode mode = ImportMode::Table3A;
        TDM* dm = nullptr;
        Database* db = nullptr;     // the project (modes 1 to 4) or the library's working copy
        WorkContext* ctx = nullptr; // the owner's work (modes 1 to 4)
        int entry = 0;              // the Table 4 list (modes 2 to 4)
        // After rows went in: the owner re-reads its rows and goes to the first new one.
        std::function<void(const ImportOutcome&)> imported;
    };

    // Opens the import window for `owner`, closing one opened elsewhere, and presses "打开Excel"
    // for the user unless `askFile` is false.
    static TfrmImportSheet* openFor(QWidget* owner, const Target& target, bool askFile = true);
    // Closes the window when `owner` opened it: its staging table goes at once. The owner calls
    // it when its work or its connection is about to go.
    static void closeFor(QWidget* owner);
    static TfrmImportSheet* current();

    ~TfrmImportSheet() override;

    // "打开Excel": the file chosen (or `path`), its sheet, the staged rows with their roles.
    bool openWorkbook(const QString& path = {});
    // "保存方案".
    void saveScheme();
    // "确 定": refused while the key fields are not marked. True when the rows went in.
    bool confirm();
    // "删除" of the grid's menu.
    void deleteRows();
    // A column menu entry: `column` is the sheet column (0 = A).
    void setColumnField(int column, const QString& word);
    // The column menu as a click on the title of `column` drops it.
    void showColumnMenu(int column, const QPoint& globalPos);

    SpreadsheetImport* engine() const { return engine_.get(); }
    QTableView* grid() const { return ehReadXLS_; }
    ImportSheetModel* model() const { return model_; }
    QMenu* columnMenu() const { return pmCol_; }
    QPushButton* openButton() const { return btOpen_; }
    QPushButton* saveSchemeButton() const { return btScheme_; }
    QPushButton* okButton() const { return btOk_; }
    QPushButton* cancelButton() const { return btCancel_; }
    QWidget* owner() const { return owner_; }
    // The sheet picked from several (index from 0); the list picker unless a test replaces it.
    std::function<std::optional<int>(const QList<QPair<int, QString>>& sheets, int current)> sheetChooser;

    // "取 消", closing and "确 定" alike: the staging table goes at once.
    void done(int result) override;

private:
    TfrmImportSheet(QWidget* owner, const Target& target);
    void release();
    void updateCaption();
    void reloadGrid(int currentRow = 0);
    QList<qint64> selectedIds() const;
    bool targetValid() const;

    Target target_;
    QPointer<QWidget> owner_;
    qint64 gcid_ = 0;
    std::unique_ptr<SpreadsheetImport> engine_;
    int menuColumn_ = -1;

    ImportSheetModel* model_;
    QTableView* ehReadXLS_;
    QLabel* lbNote_;
    QMenu* pmCol_;
    QPushButton* btOpen_;
    QPushButton* btScheme_;
    QPushButton* btOk_;
    QPushButton* btCancel_;
};

// The commands of the callers. Table 4 (modes 2 to 4 by the list's entry code): `reread` gets
// the first new line. A library (mode 5) on its working copy's connection: `reread` gets the
// first new SCB row; the library window calls TfrmImportSheet::closeFor(owner) before it closes
// the connection.
TfrmImportSheet* importIntoTable4(QWidget* owner, TDM& dm, WorkContext& ctx, int entry,
                                  std::function<void(qint64 firstId)> reread);
TfrmImportSheet* importIntoLibrary(QWidget* owner, TDM& dm, Database& library,
                                   std::function<void(qint64 firstId)> reread);

} // namespace quarno::ui
