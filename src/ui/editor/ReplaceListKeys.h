#pragma once

// Keys and double-clicks on the result list of the replace dialogs (materials and quota items).

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTreeWidget>

namespace quarno::ui {

// Tab goes back to the search box, cleared, for the next search; Enter only walks down the list
// (the choice is a double-click or the OK button). True when the key was taken.
inline bool replaceListKey(QTreeWidget* list, QLineEdit* searchBox, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Tab) {
        searchBox->clear();
        searchBox->setFocus();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const int i = list->indexOfTopLevelItem(list->currentItem());
        if (i + 1 < list->topLevelItemCount())
            list->setCurrentItem(list->topLevelItem(i + 1));
        return true;
    }
    return false;
}

// A double-click on the list's viewport that chooses: on a row, or anywhere on an empty list
// (which then answers with the reason).
inline bool replaceListDoubleClick(QTreeWidget* list, bool empty, QEvent* event) {
    return event->type() == QEvent::MouseButtonDblClick &&
           (empty || list->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
}

} // namespace quarno::ui
