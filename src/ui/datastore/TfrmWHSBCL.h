#pragma once

#include "MaterialLibraryMaintenance.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QWidget;

namespace quarno {
class TDM;
}

namespace quarno::ui {

// The rows of the open library as the grid shows them; edits go straight into the working copy.
class LibraryGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static inline const QString kMime = QStringLiteral("application/x-quarno-library-rows");

    explicit LibraryGridModel(MaterialLibraryMaintenance& library, QObject* parent = nullptr);

    // Re-reads the rows; the columns and pick lists follow the library.
    void reload(const LibraryFilter& filter);
    const QList<LibraryItem>& items() const { return items_; }
    const QList<LibraryColumn>& columns() const { return columns_; }
    const LibraryCodeNames& names() const { return names_; }
    int rowOf(qint64 id) const;
    int columnOf(const QString& field) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // A title click sorts the rows shown; column -1 returns to the library order.
    void sort(int column, Qt::SortOrder order) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    Qt::DropActions supportedDropActions() const override;

    // The text a cell shows (prices in the library's format, codes as names).
    QString shownText(int row, int column) const;

private:
    MaterialLibraryMaintenance& library_;
    QList<LibraryItem> items_;
    QList<LibraryColumn> columns_;
    LibraryCodeNames names_;
};

// "维护设备材料库": the equipment and material libraries, one at a time, edited in a grid.
class TfrmWHSBCL : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWHSBCL(TDM& dm, QWidget* parent = nullptr);
    ~TfrmWHSBCL() override;

    // The library open in the window, its working copy's connection (null when none is open),
    // and a fresh read of its rows after something else wrote into that connection.
    QString currentLibraryName() const;
    Database* libraryDatabase() const;
    void reloadCurrentLibrary();
    MaterialLibraryMaintenance& library() { return *library_; }
    LibraryGridModel* model() const { return model_; }

    // Commands of the grid's menu.
    void insertCommand();     // "插入"
    void insertSameCommand(); // "插入相同项"
    void deleteCommand();     // "删除"
    void deleteLibraryCommand();
    void exportArchiveCommand();
    void importArchiveCommand();
    void copyLibraryCommand();
    void exportWorkbookCommand();
    void importWorkbookCommand();
    void resetPricesCommand();
    void mnemonicsCommand();
    void setSelectedCommand();
    // Moves the rows to just before the target row (a drag of the grid).
    void moveRowsTo(const QList<qint64>& ids, qint64 targetId);
    // Opens a library of the box (as choosing it there does).
    void cbZCBBChange();

    QComboBox* cbZCBB;
    QComboBox* cbFL;
    QComboBox* cbLB;
    QLineEdit* beSXCL;
    QTableView* ehSBCL;
    QPushButton* btClose;
    QMenu* pmSBCL;
    QWidget* pnFilter;
    QList<QAction*> commands;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillLibraryBox(const QString& select);
    void fillFilters();
    // Filters, columns and rows of the library just opened (or of none).
    void showLibrary();
    void refresh(qint64 currentId, int column = -1);
    void postPendingEdit();
    qint64 currentId() const;
    QList<qint64> selectedIds() const;
    QString desktop(const QString& file) const;

    TDM& dm_;
    std::unique_ptr<MaterialLibraryMaintenance> library_;
    LibraryGridModel* model_ = nullptr;
    bool filling_ = false;
};

} // namespace quarno::ui
