/*
 * Presents the B3J rows of one work as a flat Qt table whose rows are ordered and indented as a
 * tree of headings. reload reads every row, and takeColumns maps column names case-insensitively.
 * arrangeTree then reorders rows_ into pre-order under the headings named by FLID and records each
 * row's depth, and reindex derives the visible rows and the id lookups from the set of collapsed
 * ZLIDs. Every change to rows_, depth_ or collapsed_ must be followed by reindex inside a
 * begin/end model notification. refreshRows and appendLine update in place while the held layout
 * still matches the database; otherwise refreshRows does a full reload and appendLine returns
 * false.
 */
#include "Table3AModel.h"

#include "Table3Editing.h"
#include "Table3Records.h"

#include <QBrush>
#include <QColor>
#include <QSet>
#include <functional>

namespace quarno::ui {

namespace {
// Backgrounds for summary rows, for figures that differ from their reference, and for the name
// cell of headings with short and longer ZLIDs; kTint marks columns whose look is tinted.
const QColor kSummary(0xFF, 0xD9, 0xD9);
const QColor kDiffers(0xFF, 0xFF, 0x9D);
const QColor kVolume(0xA2, 0xD0, 0xFF);
const QColor kChapter(0xC4, 0xE1, 0xFF);
const QColor kTint = QColor::fromRgb(kQuantityTint);

// Each group holds a figure's base column with its cs and sj variants; data and flags use the
// groups to pick formatting, colouring and editability.
bool isQuantity(int c) {
    return c == Table3AModel::SL || c == Table3AModel::csSL || c == Table3AModel::sjSL;
}
bool isUnitLabour(int c) {
    return c == Table3AModel::JG || c == Table3AModel::csJG || c == Table3AModel::sjJG;
}
bool isUnitUnskilled(int c) {
    return c == Table3AModel::PG || c == Table3AModel::csPG || c == Table3AModel::sjPG;
}
bool isTotalLabour(int c) {
    return c == Table3AModel::JGHJ || c == Table3AModel::csJGHJ || c == Table3AModel::sjJGHJ ||
           c == Table3AModel::PGHJ || c == Table3AModel::csPGHJ || c == Table3AModel::sjPGHJ;
}
// "0.000;;  " and "0.00;;  ": zero and empty show blank.
QString shown(const QVariant& v, int decimals) {
    if (v.isNull() || v.toString().isEmpty())
        return QString();
    const double d = v.toDouble();
    if (d == 0)
        return QString();
    return QString::number(d, 'f', decimals);
}
// Takes a column's variant from its field name prefix: csJGHJ gives "cs", sjSL gives "sj", and
// base columns such as JG give the empty string, which equals prefix_ when that is empty.
QString variantOf(int c) {
    const QString name = Table3AModel::fieldName(c);
    if (name.startsWith(QLatin1String("cs")))
        return QStringLiteral("cs");
    if (name.startsWith(QLatin1String("sj")))
        return QStringLiteral("sj");
    return QString();
}
} // namespace

Table3AModel::Table3AModel(QObject* parent) : QAbstractTableModel(parent) {}

// The array is indexed by the column constants, so its order is the grid's column order;
// out-of-range columns give an empty name.
QString Table3AModel::fieldName(int column) {
    static const char* const names[] = {"BH",     "XM",   "DW",     "SL",     "csSL", "sjSL", "JG",
                                        "csJG",   "sjJG", "PG",     "csPG",   "sjPG", "JGHJ", "csJGHJ",
                                        "sjJGHJ", "PGHJ", "csPGHJ", "sjPGHJ", "BZ",   "ID"};
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(names[column]) : QString();
}

// Lowercased names let rawAt find fields whatever their case; the index is rebuilt only when the
// column list changes, so reloading the same table skips it.
void Table3AModel::takeColumns(const QueryResult& r) {
    if (columns_ == r.columns)
        return;
    columns_ = r.columns;
    index_.clear();
    for (int i = 0; i < columns_.size(); ++i)
        index_.insert(columns_[i].toLower(), i);
}

// Looks change captions, shown flags and tints, so the headers and the background of every visible
// row are refreshed; the empty check avoids an index range ending at row -1.
void Table3AModel::setColumnLooks(const QHash<QString, B3JColumnLook>& looks) {
    looks_ = looks;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!shown_.empty())
        Q_EMIT dataChanged(index(0, 0), index(int(shown_.size()) - 1, ColumnCount - 1), {Qt::BackgroundRole});
}

// The query runs before beginResetModel, so views keep the old rows while it is read. collapsed_
// is not cleared, so headings folded before a reload stay folded.
void Table3AModel::reload(Database& db, qint64 gcid) {
    const QueryResult r = table3ARows(db, gcid);
    beginResetModel();
    takeColumns(r);
    rows_ = r.rows;
    arrangeTree();
    reindex();
    endResetModel();
}

// Drops every row but keeps the collapsed set; reindex then leaves the visible list and the id
// lookups empty.
void Table3AModel::clear() {
    beginResetModel();
    rows_.clear();
    depth_.clear();
    headings_ = 0;
    reindex();
    endResetModel();
}

// Positions past the end and unknown columns both give an invalid QVariant.
QVariant Table3AModel::rawAt(size_t at, const QString& column) const {
    if (at >= rows_.size())
        return {};
    const auto it = index_.constFind(column.toLower());
    return it == index_.constEnd() ? QVariant() : rows_[at].value(*it);
}

// Finds the heading that holds a row by scanning for a heading whose ZLID equals the row's FLID;
// each call is linear in the row count, and reveal makes one call per level.
int Table3AModel::parentOf(size_t at) const {
    if (at >= rows_.size())
        return -1;
    // Only a heading holds rows; a volume heading is its own root.
    const QString flid = rawAt(at, QStringLiteral("FLID")).toString();
    if (flid.isEmpty() || flid == rawAt(at, QStringLiteral("ZLID")).toString())
        return -1;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (i != at && rawAt(i, QStringLiteral("PX")).toInt() < b3::kItemLow &&
            rawAt(i, QStringLiteral("ZLID")).toString() == flid)
            return int(i);
    return -1;
}

// Counts headings (PX below kItemLow) and maps each ZLID to its row; when a ZLID repeats, the
// later row wins.
void Table3AModel::arrangeTree() {
    headings_ = 0;
    const size_t n = rows_.size();
    QHash<QString, size_t> headingOf;
    for (size_t i = 0; i < n; ++i)
        if (rawAt(i, QStringLiteral("PX")).toInt() < b3::kItemLow) {
            ++headings_;
            headingOf.insert(rawAt(i, QStringLiteral("ZLID")).toString(), i);
        }
    // Without headings the order read is kept and every depth is 0, which lets appendLine insert
    // by position.
    depth_.assign(n, 0);
    if (headings_ == 0)
        return;
    // Children in PX order under their heading; roots in PX order.
    std::vector<std::vector<size_t>> children(n);
    std::vector<size_t> roots;
    // A row is a child when its FLID names some other heading and differs from its own ZLID; every
    // other row, including one whose FLID names no heading, is a root.
    for (size_t i = 0; i < n; ++i) {
        const QString flid = rawAt(i, QStringLiteral("FLID")).toString();
        const auto h = headingOf.constFind(flid);
        if (h != headingOf.constEnd() && *h != i && flid != rawAt(i, QStringLiteral("ZLID")).toString())
            children[*h].push_back(i);
        else
            roots.push_back(i);
    }
    std::vector<size_t> order;
    std::vector<int> depth;
    std::vector<bool> seen(n, false);
    // Pre-order walk: a heading is followed directly by all its descendants, which shownRows,
    // holdsRows and setExpanded depend on. seen stops a row from being entered twice when FLIDs
    // form a cycle.
    std::function<void(size_t, int)> walk = [&](size_t i, int d) {
        if (seen[i])
            return;
        seen[i] = true;
        order.push_back(i);
        depth.push_back(d);
        for (size_t c : children[i])
            walk(c, d + 1);
    };
    for (size_t r : roots)
        walk(r, 0);
    // Headings that name each other stay in the grid, unindented.
    for (size_t i = 0; i < n; ++i)
        if (!seen[i])
            walk(i, 0);
    // order holds each index exactly once, so the arranged list has n rows and depth lines up with
    // it.
    std::vector<QVariantList> arranged;
    arranged.reserve(n);
    for (size_t i : order)
        arranged.push_back(std::move(rows_[i]));
    rows_ = std::move(arranged);
    depth_ = std::move(depth);
}

// A collapsed heading stays shown and hides every following row deeper than it, up to the next row
// at its depth or above; for example, depths 0,1,2,1,0 with the first heading collapsed show only
// rows 0 and 4.
std::vector<int> Table3AModel::shownRows() const {
    std::vector<int> out;
    out.reserve(rows_.size());
    int hiddenBelow = -1; // depth of the collapsed heading whose rows are skipped
    for (size_t i = 0; i < rows_.size(); ++i) {
        const int d = depth_[i];
        // Rows under a collapsed heading are skipped here, before any collapse of their own is
        // checked.
        if (hiddenBelow >= 0) {
            if (d > hiddenBelow)
                continue;
            hiddenBelow = -1;
        }
        out.push_back(int(i));
        if (rawAt(i, QStringLiteral("PX")).toInt() < b3::kItemLow &&
            collapsed_.contains(rawAt(i, QStringLiteral("ZLID")).toString()))
            hiddenBelow = d;
    }
    return out;
}

// Rebuilds the visible list and both id maps: atById_ gives the index in rows_, and rowById_ gives
// the visible row and has no entry for hidden rows. It must run after every change to rows_,
// depth_ or collapsed_.
void Table3AModel::reindex() {
    shown_ = shownRows();
    rowById_.clear();
    atById_.clear();
    for (size_t i = 0; i < rows_.size(); ++i)
        atById_.insert(rawAt(i, QStringLiteral("ID")).toLongLong(), int(i));
    for (int r = 0; r < int(shown_.size()); ++r)
        rowById_.insert(idAt(r), r);
}

// Rows outside the visible range give depth 0.
int Table3AModel::depthAt(int row) const {
    return row >= 0 && row < int(shown_.size()) ? depth_[size_t(shown_[size_t(row)])] : 0;
}

// Counts over all rows, hidden ones included: items strictly between kItemLow and kSummaryLow
// whose ZLID does not start with LS in any letter case.
int Table3AModel::quotaItemCount() const {
    int n = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const int px = rawAt(i, QStringLiteral("PX")).toInt();
        if (px > b3::kItemLow && px < b3::kSummaryLow &&
            !rawAt(i, QStringLiteral("ZLID")).toString().startsWith(QLatin1String("LS"), Qt::CaseInsensitive))
            ++n;
    }
    return n;
}

// Because rows are in pre-order, a heading holds rows exactly when the next row in rows_ is
// deeper, whether or not the heading is collapsed.
bool Table3AModel::holdsRows(int row) const {
    if (!isHeading(row))
        return false;
    const size_t at = size_t(shown_[size_t(row)]);
    return at + 1 < rows_.size() && depth_[at + 1] > depth_[at];
}

bool Table3AModel::isExpanded(int row) const {
    return isHeading(row) && !collapsed_.contains(zlidAt(row));
}

// Does nothing for a row that is not a heading, or when the state would not change.
void Table3AModel::setExpanded(int row, bool expanded) {
    if (!isHeading(row) || isExpanded(row) == expanded)
        return;
    const QString key = zlidAt(row);
    if (expanded)
        collapsed_.remove(key);
    else
        collapsed_.insert(key);
    // The new visible list is computed before reindex, so its size minus the old shown_ size gives
    // the number of rows that appear or vanish.
    const std::vector<int> now = shownRows();
    const int change = int(now.size()) - int(shown_.size());
    // When the count does not change, as for a heading with nothing below it, only the heading row
    // is repainted.
    if (change == 0) {
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
        return;
    }
    // The rows under the heading follow it directly.
    if (change > 0)
        beginInsertRows(QModelIndex(), row + 1, row + change);
    else
        beginRemoveRows(QModelIndex(), row + 1, row - change);
    // For example, collapsing the heading at row 4 with three rows below gives change -3 and
    // removes rows 5 to 7; reindex runs between begin and end, so rowCount changes only after the
    // view has been told.
    reindex();
    if (change > 0)
        endInsertRows();
    else
        endRemoveRows();
    // Repaints the heading so that its new expanded state shows.
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void Table3AModel::expandAll() {
    beginResetModel();
    collapsed_.clear();
    reindex();
    endResetModel();
}

// Folds every heading, nested ones too, so only depth-0 rows remain visible.
void Table3AModel::collapseAll() {
    beginResetModel();
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rawAt(i, QStringLiteral("PX")).toInt() < b3::kItemLow)
            collapsed_.insert(rawAt(i, QStringLiteral("ZLID")).toString());
    reindex();
    endResetModel();
}

// Returns false for an id not held, and true at once when the row is already visible; otherwise it
// unfolds each heading above the row through parentOf and reports whether the row is now visible.
bool Table3AModel::reveal(qint64 id) {
    const auto at = atById_.constFind(id);
    if (at == atById_.constEnd())
        return false;
    if (rowById_.contains(id))
        return true;
    beginResetModel();
    for (int p = parentOf(size_t(*at)); p >= 0; p = parentOf(size_t(p)))
        collapsed_.remove(rawAt(size_t(p), QStringLiteral("ZLID")).toString());
    reindex();
    endResetModel();
    return rowById_.contains(id);
}

// Rereads every heading and summary row of the work plus the given ids. Placeholders after ?3 are
// numbered by position in params, so ids 10 and 11 add ?4 and ?5 and the clause OR ID IN (?4,?5).
void Table3AModel::refreshRows(Database& db, qint64 gcid, const QList<qint64>& ids) {
    QStringList marks;
    QVariantList params{gcid, b3::kItemLow, b3::kSummaryLow};
    for (qint64 id : ids) {
        params << id;
        marks << QStringLiteral("?%1").arg(params.size());
    }
    const QString sql =
        QStringLiteral("SELECT * FROM B3J WHERE GCID=?1 AND (PX<?2 OR PX>=?3%1) ORDER BY PX, ID")
            .arg(marks.isEmpty() ? QString()
                                 : QStringLiteral(" OR ID IN (%1)").arg(marks.join(QLatin1Char(','))));
    const QueryResult r = db.query(sql, params);
    // The non-item rows and the edited rows must be the ones held, at the same places and
    // under the same headings.
    int heldNonItems = 0;
    // Comparing the counts of non-item rows held and read detects a heading or summary row that
    // was added or removed; the per-row check below looks only at rows read, so it cannot see
    // removals.
    for (size_t i = 0; i < rows_.size(); ++i) {
        const int px = rawAt(i, QStringLiteral("PX")).toInt();
        if (px < b3::kItemLow || px >= b3::kSummaryLow)
            ++heldNonItems;
    }
    int readNonItems = 0;
    bool same = r.ok && r.columns == columns_;
    const int idCol = r.columnIndex(QStringLiteral("ID"));
    const int pxCol = r.columnIndex(QStringLiteral("PX"));
    const int flidCol = r.columnIndex(QStringLiteral("FLID"));
    for (const auto& row : r.rows) {
        if (!same)
            break;
        const int px = row[pxCol].toInt();
        if (px < b3::kItemLow || px >= b3::kSummaryLow)
            ++readNonItems;
        // Each row read must already be held with the same PX, and when headings exist also with
        // the same FLID; otherwise the order or the tree could have changed.
        const auto at = atById_.constFind(row[idCol].toLongLong());
        if (at == atById_.constEnd() || rawAt(size_t(*at), QStringLiteral("PX")).toInt() != px ||
            (headings_ > 0 && rawAt(size_t(*at), QStringLiteral("FLID")) != row.value(flidCol)))
            same = false;
    }
    // Any mismatch falls back to a full reload, which arranges the tree again.
    if (!same || readNonItems != heldNonItems) {
        reload(db, gcid);
        return;
    }
    // Every row read is known to be held at this point, so atById_.value finds it. Unchanged rows
    // are skipped, and rows hidden under a collapsed heading are replaced without a signal.
    for (const auto& row : r.rows) {
        const qint64 id = row[idCol].toLongLong();
        const int at = atById_.value(id);
        if (rows_[size_t(at)] == row)
            continue;
        rows_[size_t(at)] = row;
        if (const int shown = rowOfId(id); shown >= 0)
            Q_EMIT dataChanged(index(shown, 0), index(shown, ColumnCount - 1));
    }
}

// Inserts one newly stored line in place. It returns false and leaves the model untouched when the
// read fails, the columns changed, the line is already shown, or headings exist.
bool Table3AModel::appendLine(Database& db, qint64 gcid, qint64 id) {
    const QueryResult r = db.query(QStringLiteral("SELECT * FROM B3J WHERE ID=?1"), {id});
    // Under headings the place of a line is a matter of the tree: read again.
    if (!r.ok || r.isEmpty() || r.columns != columns_ || rowOfId(id) >= 0 || headings_ > 0)
        return false;
    const int px = r.value(0, QStringLiteral("PX")).toInt();
    // The stored count must equal the held count plus one, which shows that only this line was
    // added.
    const int stored = db.scalar(QStringLiteral("SELECT count(*) FROM B3J WHERE GCID=?1"), {gcid}, 0).toInt();
    // With no headings every row is shown, so visible rows and indices into rows_ coincide and at
    // serves both. at is the first row whose PX is not below the new line's PX.
    int at = 0;
    while (at < int(rows_.size()) && pxAt(at) < px)
        ++at;
    // Nothing moved: the line sits above every summary row and below every item shown.
    if (stored != int(rows_.size()) + 1 || (at < int(rows_.size()) && !isSummary(at)) ||
        (at > 0 && pxAt(at - 1) >= px))
        return false;
    // For example, with two items followed by the summary rows, a line whose PX exceeds both items
    // lands just before the first summary row; a line whose PX falls between the two items gives
    // false.
    beginInsertRows(QModelIndex(), at, at);
    rows_.insert(rows_.begin() + at, r.rows[0]);
    depth_.insert(depth_.begin() + at, 0);
    reindex();
    endInsertRows();
    return true;
}

// Flat model: only the invisible root has rows or columns.
int Table3AModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

int Table3AModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Maps a visible row to its index in rows_; rows outside the visible range give an invalid
// QVariant.
QVariant Table3AModel::raw(int row, const QString& column) const {
    if (row < 0 || row >= int(shown_.size()))
        return {};
    return rawAt(size_t(shown_[size_t(row)]), column);
}

QVariant Table3AModel::field(int row, const QString& column) const {
    return raw(row, column);
}

qint64 Table3AModel::idAt(int row) const {
    return raw(row, QStringLiteral("ID")).toLongLong();
}
int Table3AModel::pxAt(int row) const {
    return raw(row, QStringLiteral("PX")).toInt();
}
QString Table3AModel::zlidAt(int row) const {
    return raw(row, QStringLiteral("ZLID")).toString();
}
int Table3AModel::rowOfId(qint64 id) const {
    return rowById_.value(id, -1);
}
// Items lie strictly between kItemLow and kSummaryLow; rows whose ZLID starts with LS are items
// but not quota items.
bool Table3AModel::isItemPosition(int row) const {
    const int px = pxAt(row);
    return px > b3::kItemLow && px < b3::kSummaryLow;
}
bool Table3AModel::isQuotaItem(int row) const {
    return isItemPosition(row) && !zlidAt(row).startsWith(QLatin1String("LS"), Qt::CaseInsensitive);
}
bool Table3AModel::isSummary(int row) const {
    return pxAt(row) >= b3::kSummaryLow;
}
bool Table3AModel::isHeading(int row) const {
    return pxAt(row) < b3::kItemLow;
}

QVariant Table3AModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int r = index.row();
    const int c = index.column();
    const QString name = fieldName(c);
    const QVariant v = raw(r, name);
    switch (role) {
    // Quantities show three decimals and labour figures two, blank when zero or empty; ID is
    // returned unformatted.
    case Qt::DisplayRole:
        if (c == ID)
            return v;
        if (isQuantity(c))
            return shown(v, 3);
        if (isUnitLabour(c) || isUnitUnskilled(c) || isTotalLabour(c))
            return shown(v, 2);
        return v.toString();
    case Qt::EditRole:
        // A typed 0 edits as "0", so that it can be told from (and cleared to) a quantity never
        // typed; both show blank.
        if (isQuantity(c))
            return v.isNull() || v.toString().isEmpty() ? QString() : QString::number(v.toDouble(), 'g', 12);
        // Unit labour edits as blank for zero as well as for empty; the other columns edit as
        // their stored text.
        if (isUnitLabour(c))
            return v.isNull() || v.toDouble() == 0 ? QString() : QString::number(v.toDouble(), 'g', 12);
        return v.toString();
    case Qt::TextAlignmentRole:
        if (isQuantity(c) || isUnitLabour(c) || isUnitUnskilled(c) || isTotalLabour(c))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    // Items whose working-variant quantity (prefix_ plus SL, for example csSL) is empty, zero or
    // negative show in red.
    case Qt::ForegroundRole:
        if (isItemPosition(r) && raw(r, prefix_ + QStringLiteral("SL")).toDouble() <= 0)
            return QBrush(Qt::red);
        return {};
    case Qt::BackgroundRole: {
        const int px = pxAt(r);
        // Every summary row is shaded; in the PX range up to kSupplementHigh tested here, a name
        // cell that differs from bzFLID after trimming gets the differs colour instead.
        if (px >= b3::kSummaryLow) {
            if (c == XM && px > 777700 && px <= b3::kSupplementHigh &&
                v.toString().trimmed() != raw(r, QStringLiteral("bzFLID")).toString().trimmed())
                return QBrush(kDiffers);
            return QBrush(kSummary);
        }
        // Headings colour the name cell by ZLID length: two characters or fewer, or longer.
        if (px < b3::kItemLow) {
            if (c == XM)
                return QBrush(zlidAt(r).size() <= 2 ? kVolume : kChapter);
            return look(c).tinted ? QBrush(kTint) : QVariant();
        }
        // Unit figures are compared with bzJG or bzPG only on quota items. Adding 1.0 to both
        // sides lets qFuzzyCompare handle values at or near zero, which it cannot compare
        // directly.
        if (isUnitLabour(c) && !v.isNull() && !v.toString().isEmpty() &&
            !qFuzzyCompare(1.0 + v.toDouble(), 1.0 + raw(r, "bzJG").toDouble()) && isQuotaItem(r))
            return QBrush(kDiffers);
        if (isUnitUnskilled(c) && !v.isNull() && !v.toString().isEmpty() &&
            !qFuzzyCompare(1.0 + v.toDouble(), 1.0 + raw(r, "bzPG").toDouble()) && isQuotaItem(r))
            return QBrush(kDiffers);
        // A total is marked when its variant's TZGS field holds text; for example, csPGHJ checks
        // csTZGS and JGHJ checks TZGS.
        if (isTotalLabour(c) && !raw(r, variantOf(c) + QStringLiteral("TZGS")).toString().isEmpty())
            return QBrush(kDiffers);
        // A reviewer's figure that differs from the one shown beside it.
        auto shownAndDiffers = [&](const char* other) {
            // Figures are compared at three decimals, so 1.2344 and 1.2341 both round to 1234 and
            // count as equal; both columns must be shown.
            return look(c).shown && looks_.value(QLatin1String(other)).shown &&
                   qRound64(v.toDouble() * 1000) != qRound64(raw(r, QLatin1String(other)).toDouble() * 1000);
        };
        if (c == csSL && shownAndDiffers("SL"))
            return QBrush(kDiffers);
        if (c == sjSL && (shownAndDiffers("SL") || shownAndDiffers("csSL")))
            return QBrush(kDiffers);
        if (look(c).tinted)
            return QBrush(kTint);
        return {};
    }
    default:
        return {};
    }
}

// Non-display roles go to the base class and vertical headers are blank; a caption set in the
// column look overrides the fixed caption.
QVariant Table3AModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical)
        return {};
    const B3JColumnLook l = look(section);
    if (!l.caption.isEmpty())
        return l.caption;
    static const char* const captions[] = {
        "定额编号",     "项目名称", "单位",         "数量",         "初审数量", "审计数量", "单位工日",
        "初审工日",     "审计工日", "单位普工",     "初审普工",     "审计普工", "合计工日", "初审合计工日",
        "审计合计工日", "合计普工", "初审合计普工", "审计合计普工", "备注",     "ID"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

Qt::ItemFlags Table3AModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The unit unskilled labour comes with the item and is not typed.
    static const B3JColumn kinds[] = {
        B3JColumn::Number,         B3JColumn::Name,          B3JColumn::Unit,        B3JColumn::Quantity,
        B3JColumn::ReviewQuantity, B3JColumn::AuditQuantity, B3JColumn::UnitLabour,  B3JColumn::UnitLabour,
        B3JColumn::UnitLabour,     B3JColumn::TotalLabour,   B3JColumn::TotalLabour, B3JColumn::TotalLabour,
        B3JColumn::TotalLabour,    B3JColumn::TotalLabour,   B3JColumn::TotalLabour, B3JColumn::TotalLabour,
        B3JColumn::TotalLabour,    B3JColumn::TotalLabour,   B3JColumn::Remark,      B3JColumn::TotalLabour};
    // kinds gives each column its kind for b3jCellEditable; the PG columns and ID are given
    // TotalLabour.
    static_assert(std::size(kinds) == ColumnCount);
    const int c = index.column();
    // Only the working variant's quantity and unit labour are typed.
    const QString v = variantOf(c);
    // For example, with prefix_ "cs", csSL and csJG may be typed while SL, sjSL, JG and sjJG may
    // not; every other column is left to b3jCellEditable, which decides by PX and kind.
    const bool otherVariant = (isQuantity(c) || isUnitLabour(c)) && v != prefix_;
    if (!otherVariant && b3jCellEditable(pxAt(index.row()), kinds[c]))
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace quarno::ui
