/*
 * Shows a query's rows as a tree grid and reports edits by row ID and column key. setColumns fixes
 * the keys that load looks up by name in the result, and each row's ID is kept in column 0 under
 * kIdRole. load rebuilds the tree and paints its cells. edit() limits editors to the keys given to
 * setEditableKeys.
 */
#include "FeeTreeGrid.h"

#include <QApplication>
#include <QColor>
#include <QHash>
#include <QHeaderView>
#include <QTreeWidgetItemIterator>

namespace quarno::ui {

namespace {
constexpr int kIdRole = Qt::UserRole + 1;
}

QString amountText(const QVariant& value) {
    const double v = value.toDouble();
    return v == 0 ? QString() : QString::number(v, 'f', 2);
}

FeeTreeGrid::FeeTreeGrid(QWidget* parent) : QTreeWidget(parent) {
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setAlternatingRowColors(false);
    setUniformRowHeights(true);
    setRootIsDecorated(true);
    header()->setStretchLastSection(true);
    // While load rebuilds the tree, itemChanged fires for every text it sets; loading_ keeps those
    // out of cellEdited.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (loading_)
            return;
        Q_EMIT cellEdited(item->data(0, kIdRole).toLongLong(), keyOf(column), item->text(column));
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        Q_EMIT cellActivated(item->data(0, kIdRole).toLongLong(), keyOf(column));
    });
}

void FeeTreeGrid::setColumns(const QStringList& keys, const QStringList& captions) {
    keys_ = keys;
    setColumnCount(keys.size());
    setHeaderLabels(captions);
}

void FeeTreeGrid::load(const QueryResult& rows, const QString& markedKey) {
    loading_ = true;
    // The current row's ID survives clear() and is restored by setCurrentId once loading_ is off.
    const qint64 current = currentId();
    clear();
    // Columns are found by name; an absent ZLID, FLID, XMLX, bzFY or bzYJ (-1) turns off nesting,
    // tinting or marking.
    const int id = rows.columnIndex(QStringLiteral("ID"));
    const int zlid = rows.columnIndex(QStringLiteral("ZLID"));
    const int flid = rows.columnIndex(QStringLiteral("FLID"));
    const int bzFY = rows.columnIndex(QStringLiteral("bzFY"));
    const int bzYJ = rows.columnIndex(QStringLiteral("bzYJ"));
    const int kind = rows.columnIndex(QStringLiteral("XMLX"));
    std::vector<int> at;
    for (const QString& k : keys_)
        at.push_back(rows.columnIndex(k));
    QHash<QString, QTreeWidgetItem*> byKey;
    for (const auto& r : rows.rows) {
        const QString z = zlid >= 0 ? r[zlid].toString().toUpper() : QString();
        const QString p = flid >= 0 ? r[flid].toString().toUpper() : QString();
        // A row whose ZLID equals its FLID is top-level; any other goes under the item earlier
        // registered with that ZLID, so parents must come first. Example: "01"/"01" is top-level,
        // then "0101"/"01" becomes its child; an FLID not yet seen leaves the row top-level.
        QTreeWidgetItem* parentItem = (z != p) ? byKey.value(p) : nullptr;
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(this);
        item->setData(0, kIdRole, r[id]);
        Qt::ItemFlags flags = item->flags();
        for (int c = 0; c < keys_.size(); ++c) {
            if (at[c] < 0)
                continue;
            const QString& key = keys_[c];
            item->setText(c, key.endsWith(QLatin1String("FY")) ? amountText(r[at[c]]) : r[at[c]].toString());
            if (key.endsWith(QLatin1String("FY")))
                item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        }
        // Every item gets the editable flag; which columns really open an editor is decided in
        // edit().
        item->setFlags(flags | Qt::ItemIsEditable);
        if (kind >= 0 && r[kind].toInt() == 2)
            for (int c = 0; c < keys_.size(); ++c)
                item->setBackground(c, QColor(0xFF, 0xD9, 0xD9));
        // The markedKey cell is painted yellow when bzFY is non-zero and the cell's value differs
        // from bzYJ.
        const int mc = columnOf(markedKey);
        if (mc >= 0 && bzFY >= 0 && bzYJ >= 0 && r[bzFY].toInt() != 0 &&
            r[at[mc]].toString() != r[bzYJ].toString())
            item->setBackground(mc, QColor(0xFF, 0xFF, 0x9D));
        if (!z.isEmpty())
            byKey.insert(z, item);
    }
    expandAll();
    for (int c = 0; c + 1 < keys_.size(); ++c)
        resizeColumnToContents(c);
    loading_ = false;
    setCurrentId(current);
}

qint64 FeeTreeGrid::currentId() const {
    const QTreeWidgetItem* item = currentItem();
    return item ? item->data(0, kIdRole).toLongLong() : 0;
}

QTreeWidgetItem* FeeTreeGrid::itemOf(qint64 id) const {
    for (QTreeWidgetItemIterator it(const_cast<FeeTreeGrid*>(this)); *it; ++it)
        if ((*it)->data(0, kIdRole).toLongLong() == id)
            return *it;
    return nullptr;
}

void FeeTreeGrid::setCurrentId(qint64 id) {
    // ID 0, or an ID not in the tree, falls back to the first top-level row; an empty tree leaves
    // the current item as it is.
    QTreeWidgetItem* item = id ? itemOf(id) : nullptr;
    if (!item && topLevelItemCount() > 0)
        item = topLevelItem(0);
    if (item)
        setCurrentItem(item);
}

bool FeeTreeGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Only the columns the department may change open an editor.
    if (index.isValid() && !editable_.contains(keyOf(index.column())))
        return false;
    return QTreeWidget::edit(index, trigger, event);
}

void FeeTreeGrid::finishEditing() {
    if (state() != QAbstractItemView::EditingState)
        return;
    // The editor is looked for on the current index, else the focus widget is taken, but only when
    // it lies inside this view; commitData writes its text into the item, which then raises
    // cellEdited.
    QWidget* editor = indexWidget(currentIndex());
    if (!editor)
        editor = QApplication::focusWidget();
    if (editor && isAncestorOf(editor)) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

} // namespace quarno::ui
