#pragma once

#include "Table3Editing.h"

#include <QTableView>
#include <QWidget>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;

namespace quarno {
class TDM;
class Database;
} // namespace quarno

namespace quarno::ui {

class AdjustmentPane;
class ItemLinesPage;
class QuotaBrowser;
class Table3AModel;

// The Table 3A grid (dtB3J): Enter closes an edit and moves on in the order an engineer types,
// number → quantity → next row; edits are handed to the page as typed text.
class Table3AView : public QTableView {
    Q_OBJECT
public:
    explicit Table3AView(QWidget* parent = nullptr);
    // Opens the cell's editor with `text`, the cursor after it.
    void openEditor(const QModelIndex& index, const QString& text);
    void openEditor(const QModelIndex& index) { openEditor(index, QString()); }
    bool isEditing() const { return state() == EditingState; }
    // The open or closed mark of a heading in the number column.
    static constexpr int kIndent = 14;
    static QRect branchRect(const QRect& cell, int depth);
    // Opens or closes the heading at `index`; false when it holds no rows.
    bool toggleHeadingAt(const QModelIndex& index);

Q_SIGNALS:
    void cellCommitted(int row, int column, const QString& text);
    // Every keystroke in the 定额编号 editor, with the text as it now stands.
    void numberEdited(const QString& text);
    void enterPressed(int row, int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    friend class Table3ADelegate;
    bool enterInEditor_ = false;
    bool pending_ = false;
    int pendingRow_ = -1, pendingColumn_ = -1;
    QString pendingText_;
    QString presetText_;
    bool presetActive_ = false;
};

// The sub-page "表三甲（建筑安装工程量表）": toolbar, context menu, grid and the quota browser.
class Table3APage : public QWidget {
    Q_OBJECT
public:
    explicit Table3APage(QWidget* parent = nullptr);

    // The work the page edits; `ctx` and `prefix` belong to the editor window.
    void setWork(TDM* dm, WorkContext* ctx, QuotaPrefix* prefix);
    // "送审部门": whose figures an auditor sees beside the own ones.
    void setSubmittingDepartment(const QString& ssbm);
    // "列名全显", shown only when a department is configured.
    QCheckBox* allShowBox() const { return ckAllShow_; }
    bool allShowVisible() const;
    // Entering the page: reads the rows, places the cursor; leaving closes the data. Entered
    // again with `keepPlace` (after saving) the cursor, the scroll position and the quota pane
    // stay where they were.
    void enter(bool keepPlace = false);
    void leave();
    void reloadAt(qint64 rowId);

    Table3AView* grid() const { return dtB3J_; }
    Table3AModel* model() const { return model_; }
    QuotaBrowser* browser() const { return browser_; }
    AdjustmentPane* adjustmentPane() const { return adjustPane_; }
    // The page "子目材机" of the pane: the lines of the current item.
    ItemLinesPage* itemLines() const { return itemLines_; }
    QToolBar* toolBar() const { return toolBar_; }
    QAction* action(const QString& name) const;
    qint64 currentRowId() const;
    QList<qint64> selectedRowIds() const;
    QString summaryText() const;

    // The commands (toolbar, menu, keys).
    void insertLine();
    void deleteRows();
    void deleteZeroRows();
    void copyRows();
    void pasteRows();
    void moveRow(bool up);
    void extensionWork();
    void restoreItem();
    // "替换": another library item in place of the current one, chosen in the replacement list.
    void replaceItem();
    // "工程合并": the items of a work of another project file behind this work's items.
    void mergeWorks();
    // "读入Excel数据": rows of a spreadsheet behind this work's items.
    void importSheet();
    void sortByChapter();
    void cancelSort();
    // "全部展开" / "全部折叠" of the volume and chapter tree.
    void expandAll(bool expand);
    // Picking from the browser; `typed` continues in the quantity editor.
    void pick(qint64 libraryItemId, const QString& typed);
    // Double-click on a cell: 定额编号 restores the item, a changed surcharge name comes back,
    // a variant quantity takes over the reference figure.
    void cellDoubleClicked(int row, int column);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyEdit(int row, int column, const QString& text);
    void adjustmentApplied(qint64 rowId);
    void onEnter(int row, int column);
    void updateCommands();
    void updateSummary();
    void autoLocate();
    void showNotFound();
    void numberTyped(const QString& text);
    bool paneOpen() const;
    void setNumberColumnWidth();
    int quantityColumn() const;
    int labourColumn() const;
    void applyVariantColumns();
    void focusCell(qint64 rowId, int column, bool openEditor, const QString& text = QString());
    void showItemLines();

    TDM* dm_ = nullptr;
    WorkContext* ctx_ = nullptr;
    QuotaPrefix* prefix_ = nullptr;
    Table3AModel* model_;
    Table3AView* dtB3J_;
    QuotaBrowser* browser_;
    AdjustmentPane* adjustPane_;
    ItemLinesPage* itemLines_;
    QToolBar* toolBar_;
    QMenu* pmB3J_;
    QLabel* summary_;
    QSplitter* splitter_;
    QCheckBox* ckAllShow_;
    QAction* allShowAction_;
    QString ssbm_;
    QList<qint64> copied_;
    bool pickedFromList_ = false;
    bool lastLookupFailed_ = false;
};

} // namespace quarno::ui
