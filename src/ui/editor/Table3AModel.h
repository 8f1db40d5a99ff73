#pragma once

#include "Database.h"
#include "Table3Editing.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <vector>

namespace quarno::ui {

// The B3J rows of one work held in memory for the Table 3A grid. A command re-reads the whole
// work; a cell edit re-reads only its row and the heading and summary rows it feeds.
// Sorted by volume and chapter, the rows form a tree (a row's FLID names its heading's ZLID):
// each heading is followed by what lies under it, and the rows under a collapsed heading are
// not shown. Row numbers are those of the rows shown.
class Table3AModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        BH,
        XM,
        DW,
        SL,
        csSL,
        sjSL,
        JG,
        csJG,
        sjJG,
        PG, // unskilled labour beside the skilled, read-only
        csPG,
        sjPG,
        JGHJ,
        csJGHJ,
        sjJGHJ,
        PGHJ,
        csPGHJ,
        sjPGHJ,
        BZ,
        ID, // hidden key column
        ColumnCount
    };

    explicit Table3AModel(QObject* parent = nullptr);

    // The working variant ("", "cs", "sj") decides the quantity painted red.
    void setVariant(const QString& prefix) { prefix_ = prefix; }
    const QString& variant() const { return prefix_; }
    // Captions, tint and the shown columns the difference marks depend on.
    void setColumnLooks(const QHash<QString, B3JColumnLook>& looks);
    const B3JColumnLook look(int column) const { return looks_.value(fieldName(column)); }

    void reload(Database& db, qint64 gcid);
    void clear();
    // Re-reads `ids` and every heading and summary row; falls back to a full read when rows
    // came or went.
    void refreshRows(Database& db, qint64 gcid, const QList<qint64>& ids);
    // A line just added after the last item comes in as one row; false (nothing done) when
    // other rows moved and the work must be read again.
    bool appendLine(Database& db, qint64 gcid, qint64 id);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    qint64 idAt(int row) const;
    int pxAt(int row) const;
    QString zlidAt(int row) const;
    QVariant field(int row, const QString& column) const;
    int rowOfId(qint64 id) const;
    // Item rows hold a library item (not a blank line).
    bool isQuotaItem(int row) const;
    bool isItemPosition(int row) const;
    bool isSummary(int row) const;
    bool isHeading(int row) const;

    // The tree of volumes and chapters.
    bool hasHeadings() const { return headings_ > 0; }
    int depthAt(int row) const;
    bool isExpanded(int row) const; // a heading whose rows are shown
    bool holdsRows(int row) const;
    // Quota items of the work, shown or under a collapsed heading.
    int quotaItemCount() const;
    void setExpanded(int row, bool expanded);
    void expandAll();
    void collapseAll();
    // Opens the headings above a row so that it is shown; false when there is no such row.
    bool reveal(qint64 id);
    // The database column behind a grid column.
    static QString fieldName(int column);

private:
    QVariant raw(int row, const QString& column) const;
    QVariant rawAt(size_t at, const QString& column) const;
    void takeColumns(const QueryResult& r);
    // Tree order and depths of rows_ (read in PX order).
    void arrangeTree();
    std::vector<int> shownRows() const;
    void reindex();
    int parentOf(size_t at) const;

    QString prefix_;
    QHash<QString, B3JColumnLook> looks_;
    QStringList columns_;
    QHash<QString, int> index_;
    std::vector<QVariantList> rows_; // every row, in tree order
    std::vector<int> depth_;
    std::vector<int> shown_;     // rows_ index of each row shown
    QHash<qint64, int> rowById_; // shown row
    QHash<qint64, int> atById_;  // rows_ index
    QSet<QString> collapsed_;    // ZLIDs of collapsed headings
    int headings_ = 0;
};

} // namespace quarno::ui
