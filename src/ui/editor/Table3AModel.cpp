#include "Table3AModel.h"

#include "Table3Editing.h"
#include "Table3Records.h"

#include <QBrush>
#include <QColor>
#include <QSet>

namespace quarno::ui {

namespace {
const QColor kSummary(0xFF, 0xD9, 0xD9);
const QColor kDiffers(0xFF, 0xFF, 0x9D);
const QColor kVolume(0xA2, 0xD0, 0xFF);
const QColor kChapter(0xC4, 0xE1, 0xFF);
const QColor kTint = QColor::fromRgb(kQuantityTint);

bool isQuantity(int c) {
    return c == Table3AModel::SL || c == Table3AModel::csSL || c == Table3AModel::sjSL;
}
bool isUnitLabour(int c) {
    return c == Table3AModel::JG || c == Table3AModel::csJG || c == Table3AModel::sjJG;
}
bool isTotalLabour(int c) {
    return c == Table3AModel::JGHJ || c == Table3AModel::csJGHJ || c == Table3AModel::sjJGHJ;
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

QString Table3AModel::fieldName(int column) {
    static const char* const names[] = {"BH",   "XM",   "DW",   "SL",     "csSL",   "sjSL", "JG",
                                        "csJG", "sjJG", "JGHJ", "csJGHJ", "sjJGHJ", "BZ",   "ID"};
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(names[column]) : QString();
}

void Table3AModel::takeColumns(const QueryResult& r) {
    if (columns_ == r.columns)
        return;
    columns_ = r.columns;
    index_.clear();
    for (int i = 0; i < columns_.size(); ++i)
        index_.insert(columns_[i].toLower(), i);
}

void Table3AModel::setColumnLooks(const QHash<QString, B3JColumnLook>& looks) {
    looks_ = looks;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1), {Qt::BackgroundRole});
}

void Table3AModel::reload(Database& db, qint64 gcid) {
    const QueryResult r = table3ARows(db, gcid);
    beginResetModel();
    takeColumns(r);
    rows_ = r.rows;
    rowById_.clear();
    for (int i = 0; i < int(rows_.size()); ++i)
        rowById_.insert(idAt(i), i);
    endResetModel();
}

void Table3AModel::clear() {
    beginResetModel();
    rows_.clear();
    rowById_.clear();
    endResetModel();
}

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
    // The non-item rows and the edited rows must be the ones shown, at the same places.
    int shownNonItems = 0;
    for (int i = 0; i < int(rows_.size()); ++i)
        if (!isItemPosition(i))
            ++shownNonItems;
    int readNonItems = 0;
    bool same = r.ok && r.columns == columns_;
    const int idCol = r.columnIndex(QStringLiteral("ID"));
    const int pxCol = r.columnIndex(QStringLiteral("PX"));
    for (const auto& row : r.rows) {
        const int px = row[pxCol].toInt();
        if (px < b3::kItemLow || px >= b3::kSummaryLow)
            ++readNonItems;
        const int at = rowOfId(row[idCol].toLongLong());
        if (at < 0 || pxAt(at) != px)
            same = false;
    }
    if (!same || readNonItems != shownNonItems) {
        reload(db, gcid);
        return;
    }
    for (const auto& row : r.rows) {
        const int at = rowOfId(row[idCol].toLongLong());
        if (rows_[size_t(at)] == row)
            continue;
        rows_[size_t(at)] = row;
        Q_EMIT dataChanged(index(at, 0), index(at, ColumnCount - 1));
    }
}

bool Table3AModel::appendLine(Database& db, qint64 gcid, qint64 id) {
    const QueryResult r = db.query(QStringLiteral("SELECT * FROM B3J WHERE ID=?1"), {id});
    if (!r.ok || r.isEmpty() || r.columns != columns_ || rowOfId(id) >= 0)
        return false;
    const int px = r.value(0, QStringLiteral("PX")).toInt();
    const int stored = db.scalar(QStringLiteral("SELECT count(*) FROM B3J WHERE GCID=?1"), {gcid}, 0).toInt();
    int at = 0;
    while (at < int(rows_.size()) && pxAt(at) < px)
        ++at;
    // Nothing moved: the line sits above every summary row and below every item shown.
    if (stored != int(rows_.size()) + 1 || (at < int(rows_.size()) && !isSummary(at)) ||
        (at > 0 && pxAt(at - 1) >= px))
        return false;
    beginInsertRows(QModelIndex(), at, at);
    rows_.insert(rows_.begin() + at, r.rows[0]);
    for (auto it = rowById_.begin(); it != rowById_.end(); ++it)
        if (it.value() >= at)
            ++it.value();
    rowById_.insert(id, at);
    endInsertRows();
    return true;
}

int Table3AModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int Table3AModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant Table3AModel::raw(int row, const QString& column) const {
    if (row < 0 || row >= int(rows_.size()))
        return {};
    const auto it = index_.constFind(column.toLower());
    return it == index_.constEnd() ? QVariant() : rows_[size_t(row)].value(*it);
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
    case Qt::DisplayRole:
        if (c == ID)
            return v;
        if (isQuantity(c))
            return shown(v, 3);
        if (isUnitLabour(c) || isTotalLabour(c))
            return shown(v, 2);
        return v.toString();
    case Qt::EditRole:
        // A typed 0 edits as "0", so that it can be told from (and cleared to) a quantity never
        // typed; both show blank.
        if (isQuantity(c))
            return v.isNull() || v.toString().isEmpty() ? QString() : QString::number(v.toDouble(), 'g', 12);
        if (isUnitLabour(c))
            return v.isNull() || v.toDouble() == 0 ? QString() : QString::number(v.toDouble(), 'g', 12);
        return v.toString();
    case Qt::TextAlignmentRole:
        if (isQuantity(c) || isUnitLabour(c) || isTotalLabour(c))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (isItemPosition(r) && raw(r, prefix_ + QStringLiteral("SL")).toDouble() <= 0)
            return QBrush(Qt::red);
        return {};
    case Qt::BackgroundRole: {
        const int px = pxAt(r);
        if (px >= b3::kSummaryLow) {
            if (c == XM && px > 777700 && px <= b3::kSupplementHigh &&
                v.toString().trimmed() != raw(r, QStringLiteral("bzFLID")).toString().trimmed())
                return QBrush(kDiffers);
            return QBrush(kSummary);
        }
        if (px < b3::kItemLow) {
            if (c == XM)
                return QBrush(zlidAt(r).size() <= 2 ? kVolume : kChapter);
            return look(c).tinted ? QBrush(kTint) : QVariant();
        }
        if (isUnitLabour(c) && !v.isNull() && !v.toString().isEmpty() &&
            !qFuzzyCompare(1.0 + v.toDouble(), 1.0 + raw(r, "bzJG").toDouble()) && isQuotaItem(r))
            return QBrush(kDiffers);
        if (isTotalLabour(c) && !raw(r, variantOf(c) + QStringLiteral("TZGS")).toString().isEmpty())
            return QBrush(kDiffers);
        // A reviewer's figure that differs from the one shown beside it.
        auto shownAndDiffers = [&](const char* other) {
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

QVariant Table3AModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical)
        return {};
    const B3JColumnLook l = look(section);
    if (!l.caption.isEmpty())
        return l.caption;
    static const char* const captions[] = {"定额编号",     "项目名称",     "单位",     "数量",     "初审数量",
                                           "审计数量",     "单位工日",     "初审工日", "审计工日", "合计工日",
                                           "初审合计工日", "审计合计工日", "备注",     "ID"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

Qt::ItemFlags Table3AModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    static const B3JColumn kinds[] = {
        B3JColumn::Number,         B3JColumn::Name,          B3JColumn::Unit,        B3JColumn::Quantity,
        B3JColumn::ReviewQuantity, B3JColumn::AuditQuantity, B3JColumn::UnitLabour,  B3JColumn::UnitLabour,
        B3JColumn::UnitLabour,     B3JColumn::TotalLabour,   B3JColumn::TotalLabour, B3JColumn::TotalLabour,
        B3JColumn::Remark,         B3JColumn::TotalLabour};
    const int c = index.column();
    // Only the working variant's quantity and unit labour are typed.
    const QString v = variantOf(c);
    const bool otherVariant = (isQuantity(c) || isUnitLabour(c)) && v != prefix_;
    if (!otherVariant && b3jCellEditable(pxAt(index.row()), kinds[c]))
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace quarno::ui
