#pragma once

#include "Database.h"

#include <QSet>
#include <QStringList>
#include <QTreeWidget>

namespace quarno::ui {

// The tree grid of the Table 2 and 表五甲 pages: rows of a query with ID, ZLID, FLID and the
// shown columns, nested by ZLID/FLID, amounts as "0.00" with zero blank. Edits come out as
// (row ID, column key, text); the grid itself changes no data.
class FeeTreeGrid : public QTreeWidget {
    Q_OBJECT
public:
    explicit FeeTreeGrid(QWidget* parent = nullptr);

    // Column keys (result column names) with their captions; amount keys end in "FY".
    void setColumns(const QStringList& keys, const QStringList& captions);
    int columnOf(const QString& key) const { return keys_.indexOf(key); }
    QString keyOf(int column) const { return keys_.value(column); }
    void setEditableKeys(const QSet<QString>& keys) { editable_ = keys; }
    bool isEditableKey(const QString& key) const { return editable_.contains(key); }

    // Rows of a query with ID, ZLID, FLID and every column key; `marked(row)` paints a row's
    // formula cells (the key `markedKey`) light yellow, `total(row)` the row light red.
    void load(const QueryResult& rows, const QString& markedKey = QString());
    qint64 currentId() const;
    void setCurrentId(qint64 id);
    QTreeWidgetItem* itemOf(qint64 id) const;
    // Commits an open cell editor (leaving the page, a command from the toolbar).
    void finishEditing();

Q_SIGNALS:
    void cellEdited(qint64 id, const QString& key, const QString& text);
    void cellActivated(qint64 id, const QString& key);

protected:
    using QTreeWidget::edit;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    QStringList keys_;
    QSet<QString> editable_;
    bool loading_ = false;
};

// "0.00", a zero blank.
QString amountText(const QVariant& value);

} // namespace quarno::ui
