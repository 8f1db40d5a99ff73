/*
 * Puts a grid back in place after its model is reloaded. RefGridAndQuery records the scroll
 * position and runs the caller's requery with painting suspended. It then makes the first row
 * holding the key current through a depth-first search of the model. Finally it lays out the view
 * and restores the scroll bar, clamped to the new range.
 */
#include "GridRefresh.h"

#include <QAbstractItemView>
#include <QScrollBar>

namespace quarno::ui {

namespace {

QModelIndex findKey(const QAbstractItemModel* model, const QModelIndex& parent, int keyColumn,
                    const QVariant& key) {
    const int rows = model->rowCount(parent);
    for (int r = 0; r < rows; ++r) {
        const QModelIndex idx = model->index(r, keyColumn, parent);
        // A row's key is checked before its children, so a matching parent wins over a matching
        // child; children are looked up under column 0 of each row.
        if (idx.data() == key)
            return idx;
        const QModelIndex first = model->index(r, 0, parent);
        if (model->hasChildren(first)) {
            const QModelIndex found = findKey(model, first, keyColumn, key);
            if (found.isValid())
                return found;
        }
    }
    return {};
}

} // namespace

void RefGridAndQuery(QAbstractItemView* view, int keyColumn, int extraLines, const QVariant& keyValue,
                     const std::function<void()>& requery) {
    if (!view)
        return;
    QScrollBar* bar = view->verticalScrollBar();
    int position = bar ? bar->value() : 0;
    // Example: a scroll value of 12 with extraLines 1 restores 13, or the bar's maximum if that is
    // lower; a grid at the top stays at 0.
    if (position > 0)
        position += extraLines;

    view->setUpdatesEnabled(false);
    if (requery)
        requery();
    if (QAbstractItemModel* model = view->model()) {
        const QModelIndex found = findKey(model, QModelIndex(), keyColumn, keyValue);
        if (found.isValid())
            view->selectionModel()
                ? view->selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect |
                                                                     QItemSelectionModel::Rows)
                : view->setCurrentIndex(found);
    }
    if (bar) {
        // Layout must be current before the scroll range is right.
        view->doItemsLayout();
        bar->setValue(position > 0 ? qMin(position, bar->maximum()) : 0);
    }
    view->setUpdatesEnabled(true);
    view->viewport()->update();
}

} // namespace quarno::ui
