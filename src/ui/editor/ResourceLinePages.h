#pragma once

#include "ResourceLines.h"

#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QModelIndex;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QTreeView;

namespace quarno::ui {

// Opens the material replacement dialog captioned "替换" + `kindWord` on the entry named `mc`
// (and `gg`); the chosen entry's values, or nothing when the user cancels.
using ReplacementChooser = std::function<std::optional<ReplacementValues>(
    QWidget* parent, const QString& kindWord, const QString& mc, const QString& gg)>;

// The sub-pages "表三乙" (machines, ehB3Y) and "表三丙" (instruments, ehB3B): every resource line of
// the work under its item with the summary lines. Typed quantities and prices recompute the
// table at once; "删除", "替换" and "列名全显" in the context menu.
class ResourceTablePage : public QWidget {
    Q_OBJECT
public:
    ResourceTablePage(ResourceGrid grid, QWidget* parent = nullptr);

    void setWork(WorkContext* ctx);
    void setSubmittingDepartment(const QString& ssbm);
    void setReplacementChooser(ReplacementChooser chooser) { chooser_ = std::move(chooser); }

    void enter();
    void leave();

    QTableView* grid() const { return view_; }
    QStandardItemModel* model() const { return model_; }
    QAction* action(const QString& name) const;
    // The grid's column of a field (DEBH … sjJE), -1 when absent.
    int columnOf(const QString& field) const;
    int rowOfLine(qint64 lineId) const;
    qint64 currentLineId() const;

    void deleteLine();
    void replaceLine();
    void cellDoubleClicked(const QModelIndex& index);

private:
    void reload(qint64 keepLineId);
    void fill(bool inPlace);
    void applyColumns();
    void updateCommands();
    void cellEdited(QStandardItem* item);
    QVariant lineValue(int row, const QString& field) const;

    ResourceGrid grid_;
    WorkContext* ctx_ = nullptr;
    QString ssbm_;
    ReplacementChooser chooser_;
    QTableView* view_;
    QStandardItemModel* model_;
    QMenu* menu_;
    QAction* delete_;
    QAction* replace_;
    QAction* allShow_;
    QueryResult rows_;
    QHash<QString, ResourceColumnLook> looks_;
    bool filling_ = false;
};

// The page "子目材机" of the pane below Table 3A: the lines of the current item grouped into
// "【主材】", "【机械】" and "【仪表】"; quantities per unit and prices are typed, "插入", "删除" and
// "替换" in the context menu.
class ItemLinesPage : public QWidget {
    Q_OBJECT
public:
    explicit ItemLinesPage(QWidget* parent = nullptr);

    void setWork(WorkContext* ctx);
    void setSubmittingDepartment(const QString& ssbm);
    // The tick of "列名全显" on the Table 3A page.
    void setAllShow(bool on);
    void setReplacementChooser(ReplacementChooser chooser) { chooser_ = std::move(chooser); }
    // Shows the lines of B3J row `itemId` (0 empties the page).
    void showItem(qint64 itemId);
    qint64 itemId() const { return itemId_; }

    QTreeView* grid() const { return view_; }
    QStandardItemModel* model() const { return model_; }
    QAction* action(const QString& name) const;
    int columnOf(const QString& field) const;
    // The index of a line's cell, invalid when the line is not shown.
    QModelIndex indexOf(qint64 lineId, const QString& field) const;
    qint64 currentLineId() const;
    void setCurrentLine(qint64 lineId);

    void insertLine();
    void deleteLine();
    void replaceLine();

Q_SIGNALS:
    // A command or an edit changed the item's lines.
    void changed();

private:
    void reload(qint64 keepLineId);
    void applyColumns();
    void updateCommands();
    void cellEdited(QStandardItem* item);

    WorkContext* ctx_ = nullptr;
    QString ssbm_;
    ReplacementChooser chooser_;
    qint64 itemId_ = 0;
    bool allShow_ = false;
    QTreeView* view_;
    QStandardItemModel* model_;
    QMenu* menu_;
    QAction* insert_;
    QAction* delete_;
    QAction* replace_;
    QHash<QString, ResourceColumnLook> looks_;
    bool filling_ = false;
};

} // namespace quarno::ui
