// A table whose open cell editor can be posted from outside: commands that read
// the grid (save, bulk set, delete) first take what the user is still typing.
#pragma once

#include <QApplication>
#include <QTableWidget>

namespace quarno::ui {

class CommittingTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    void finishEditing() {
        if (state() != QAbstractItemView::EditingState)
            return;
        QWidget* editor = indexWidget(currentIndex());
        if (!editor)
            editor = QApplication::focusWidget();
        if (editor && isAncestorOf(editor)) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
};

} // namespace quarno::ui
