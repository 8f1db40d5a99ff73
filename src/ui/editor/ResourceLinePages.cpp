/*
 * Shows the resource lines of the open work in two editable grids. ResourceTablePage lists Table
 * 3B or 3C lines under their quota items in a flat table; ItemLinesPage lists the lines of one
 * item in a tree, grouped by kind. Both read rows from query helpers, keep each line's ID on
 * column 0 and each cell's field name in item data, and write edits, deletions and replacements
 * through the work context before re-reading. Column captions, visibility and editability come
 * from resourceColumnLooks and are recomputed when the work, the submitting department or the
 * show-all option changes. A filling_ flag marks model changes made while filling, so itemChanged
 * does not treat them as edits.
 */
#include "ResourceLinePages.h"

#include "Table3Records.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {

// Item data roles: the line's database ID, kept on column 0 of each line row, and the field name
// each cell shows.
constexpr int kLineIdRole = Qt::UserRole + 1;
constexpr int kFieldRole = Qt::UserRole + 2;

// The quota item columns that open each Table 3B/3C row, columns 0 to 3.
const QStringList kOwnerFields = {QStringLiteral("DEBH"), QStringLiteral("DEMC"), QStringLiteral("DEDW"),
                                  QStringLiteral("DESL")};

// Each base gives three fields: plain, "cs"-prefixed and "sj"-prefixed. With totals, the 12 fields
// run DWYL, csDWYL, sjDWYL, JG, csJG, sjJG, SL, and so on up to sjJE; without totals, only the six
// DWYL and JG fields remain. Column positions follow this order.
QStringList valueFields(bool withTotals) {
    QStringList out;
    for (const char* base : {"DWYL", "JG", "SL", "JE"}) {
        if (!withTotals && (qstrcmp(base, "SL") == 0 || qstrcmp(base, "JE") == 0))
            continue;
        for (const char* p : {"", "cs", "sj"})
            out << QLatin1String(p) + QLatin1String(base);
    }
    return out;
}

// Quantities show three decimals and all other figures two; "csSL" counts as a quantity because of
// its suffix.
bool isQuantityField(const QString& field) {
    return field.endsWith(QLatin1String("DWYL")) || field.endsWith(QLatin1String("SL"));
}

// "0.000;;  " and "0.00;;  ": zero shows blank.
QString figureText(const QVariant& v, int decimals) {
    // 1.5 with three decimals shows "1.500"; 0 shows blank.
    const double d = v.toDouble();
    return d == 0 ? QString() : QString::number(d, 'f', decimals);
}

// A typed figure: blank is 0; junk is refused.
std::optional<double> typedFigure(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0.0;
    bool ok = false;
    const double d = t.toDouble(&ok);
    // Text that does not parse gives no value, so the caller writes nothing, and the following
    // re-read puts the old figure back.
    if (!ok)
        return std::nullopt;
    return d;
}

// Maps each column name of one result row to its value, so lines can be read by field name.
QHash<QString, QVariant> rowHash(const QueryResult& r, size_t row) {
    QHash<QString, QVariant> out;
    for (int c = 0; c < r.columns.size(); ++c)
        out.insert(r.columns.at(c), r.rows[row][c]);
    return out;
}

QString kindWord(int cjlx) {
    // The replace caption from its third character on, passed to the chooser as the kind of line.
    return replaceCaption(cjlx).mid(2);
}

void tint(QStandardItem* item, unsigned rgb) {
    // A colour of 0 resets the background to the default brush.
    item->setBackground(rgb ? QBrush(QColor::fromRgb(rgb)) : QBrush());
}

// The filter object is owned by owner and goes with it. Enter and Return move the current cell one
// row down in the same column and are always consumed, even on the last row where nothing moves.
// In a tree, indexBelow also crosses into the next group.
void installEnterMovesDown(QAbstractItemView* view, QObject* owner) {
    struct Filter : QObject {
        QAbstractItemView* view;
        Filter(QAbstractItemView* v, QObject* parent) : QObject(parent), view(v) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() != QEvent::KeyPress)
                return false;
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter)
                return false;
            const QModelIndex cur = view->currentIndex();
            QModelIndex below;
            if (auto* tree = qobject_cast<QTreeView*>(view))
                below = tree->indexBelow(cur);
            else if (cur.isValid())
                below = cur.sibling(cur.row() + 1, cur.column());
            if (below.isValid())
                view->setCurrentIndex(below.siblingAtColumn(cur.column()));
            return true;
        }
    };
    view->installEventFilter(new Filter(view, owner));
}

} // namespace

// ---------------------------------------------------------------- Tables 3B and 3C

ResourceTablePage::ResourceTablePage(ResourceGrid grid, QWidget* parent) : QWidget(parent), grid_(grid) {
    // The grid kind sets the object names, the caption of the name column and which query fills
    // the table.
    setObjectName(grid == ResourceGrid::Machines ? QStringLiteral("Table3BPage")
                                                 : QStringLiteral("Table3CPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QTableView(this);
    view_->setObjectName(grid == ResourceGrid::Machines ? QStringLiteral("ehB3Y") : QStringLiteral("ehB3B"));
    model_ = new QStandardItemModel(this);
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectItems);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any key starts editing an editable cell, so typing replaces a figure directly.
    view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    view_->setWordWrap(false);
    view_->verticalHeader()->setDefaultSectionSize(22);
    view_->verticalHeader()->hide();
    view_->setSortingEnabled(false);
    layout->addWidget(view_, 1);

    menu_ = new QMenu(this);
    delete_ = menu_->addAction(QStringLiteral("删除"), this, [this] { deleteLine(); });
    delete_->setObjectName(QStringLiteral("删除"));
    replace_ = menu_->addAction(QStringLiteral("替换"), this, [this] { replaceLine(); });
    replace_->setObjectName(QStringLiteral("替换"));
    menu_->addSeparator();
    allShow_ = menu_->addAction(QStringLiteral("列名全显"));
    allShow_->setObjectName(QStringLiteral("列名全显"));
    allShow_->setCheckable(true);
    connect(allShow_, &QAction::toggled, this, [this] { applyColumns(); });
    addActions({delete_, replace_, allShow_});
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // Commands are refreshed before the menu shows, so they match the current cell.
        updateCommands();
        menu_->popup(view_->viewport()->mapToGlobal(p));
    });
    connect(model_, &QStandardItemModel::itemChanged, this, &ResourceTablePage::cellEdited);
    connect(view_, &QAbstractItemView::doubleClicked, this, &ResourceTablePage::cellDoubleClicked);
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { updateCommands(); });
    installEnterMovesDown(view_, this);

    QStringList headers;
    const QString name =
        grid == ResourceGrid::Machines ? QStringLiteral("机械名称") : QStringLiteral("仪表名称");
    headers << QStringLiteral("定额编号") << QStringLiteral("项目名称") << QStringLiteral("单位")
            << QStringLiteral("数量") << name;
    // 4 item columns, the name column and 12 value columns make 17. Only the first five captions
    // are set here; the rest come from applyColumns.
    model_->setColumnCount(kOwnerFields.size() + 1 + valueFields(true).size());
    for (int c = 0; c < headers.size(); ++c)
        model_->setHeaderData(c, Qt::Horizontal, headers.at(c));
    applyColumns();
    updateCommands();
}

void ResourceTablePage::setWork(WorkContext* ctx) {
    // A new work drops every row; the grid stays empty until enter() reloads it.
    ctx_ = ctx;
    model_->setRowCount(0);
    rows_ = QueryResult{};
    applyColumns();
}

void ResourceTablePage::setSubmittingDepartment(const QString& ssbm) {
    ssbm_ = ssbm;
    applyColumns();
}

QAction* ResourceTablePage::action(const QString& name) const {
    for (QAction* a : {delete_, replace_, allShow_})
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// Item fields map to columns 0 to 3, MC to 4, and value fields to 5 onward. JG is fourth in
// valueFields(true), so it lands on column 8. An unknown field gives -1.
int ResourceTablePage::columnOf(const QString& field) const {
    const int owner = kOwnerFields.indexOf(field);
    if (owner >= 0)
        return owner;
    if (field == QLatin1String("MC"))
        return kOwnerFields.size();
    const int v = valueFields(true).indexOf(field);
    return v < 0 ? -1 : kOwnerFields.size() + 1 + v;
}

int ResourceTablePage::rowOfLine(qint64 lineId) const {
    for (int r = 0; r < model_->rowCount(); ++r)
        if (model_->item(r, 0)->data(kLineIdRole).toLongLong() == lineId)
            return r;
    return -1;
}

qint64 ResourceTablePage::currentLineId() const {
    const QModelIndex i = view_->currentIndex();
    return i.isValid() ? model_->item(i.row(), 0)->data(kLineIdRole).toLongLong() : 0;
}

// Reads the query row, not the model cell, so raw values are seen even where the grid shows blank.
// Model rows and rows_ share indexes because fill appends in result order.
QVariant ResourceTablePage::lineValue(int row, const QString& field) const {
    if (row < 0 || size_t(row) >= rows_.size())
        return {};
    return rows_.value(size_t(row), field);
}

void ResourceTablePage::enter() {
    applyColumns(); // the switching applies without toggling
    // The current line stays current across the reload when it still exists.
    reload(currentLineId());
    view_->setFocus();
}

void ResourceTablePage::leave() {
    // An open editor commits when it loses the focus.
    if (QWidget* f = QApplication::focusWidget(); f && f != view_ && view_->isAncestorOf(f))
        view_->setFocus();
    model_->setRowCount(0);
    rows_ = QueryResult{};
}

void ResourceTablePage::reload(qint64 keepLineId) {
    if (!ctx_)
        return;
    // The cursor column is at least the name column, so a reload never leaves it on the item
    // columns at the left.
    const int column = qMax(view_->currentIndex().column(), columnOf(QStringLiteral("MC")));
    rows_ = grid_ == ResourceGrid::Machines ? table3BRows(ctx_->db, ctx_->gcid, ctx_->sortedByChapter)
                                            : table3CRows(ctx_->db, ctx_->gcid, ctx_->sortedByChapter);
    // Cells are rewritten in place only when the row count is unchanged and the kept line is still
    // in the old grid; otherwise the grid is rebuilt.
    const bool inPlace =
        int(rows_.size()) == model_->rowCount() && keepLineId != 0 && rowOfLine(keepLineId) >= 0;
    fill(inPlace);
    // A kept line that is gone, such as a deleted one, gives -1, and the first row becomes
    // current.
    const int row = keepLineId ? rowOfLine(keepLineId) : -1;
    if (model_->rowCount() > 0)
        view_->setCurrentIndex(model_->index(row >= 0 ? row : 0, column));
    updateCommands();
}

void ResourceTablePage::fill(bool inPlace) {
    // filling_ stops itemChanged from writing the texts set here back to the database.
    filling_ = true;
    if (!inPlace)
        model_->setRowCount(0);
    const QString p = ctx_ ? ctx_->p() : QString();
    const QStringList values = valueFields(true);
    for (size_t r = 0; r < rows_.size(); ++r) {
        const QHash<QString, QVariant> line = rowHash(rows_, r);
        const int cjlx = line.value(QStringLiteral("CJLX")).toInt();
        const int depx = line.value(QStringLiteral("DEPX")).toInt();
        const bool commandable = resourceLineCommandable(grid_, cjlx, depx);
        QList<QStandardItem*> cells;
        auto cell = [&](int c) -> QStandardItem* {
            // In place, the existing cells of row r are reused; otherwise new cells are collected
            // and appended as one row.
            if (inPlace)
                return model_->item(int(r), c);
            auto* item = new QStandardItem;
            cells << item;
            return item;
        };
        for (int c = 0; c < kOwnerFields.size(); ++c) {
            QStandardItem* item = cell(c);
            const QString raw = line.value(kOwnerFields.at(c)).toString();
            // Each item's number, name, unit and quantity once, above its lines.
            const bool repeat = r > 0 && rows_.value(r - 1, kOwnerFields.at(c)).toString() == raw;
            // Only the text after the first '|' is shown: "X|Y" shows "Y". Text without '|' shows
            // whole, because indexOf gives -1.
            item->setText(repeat ? QString() : raw.mid(raw.indexOf(QLatin1Char('|')) + 1));
            item->setEditable(false);
            item->setData(kOwnerFields.at(c), kFieldRole);
            // Column 3 holds DESL, the item quantity.
            if (c == 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            tint(item, resourceCellTint(grid_, line, kOwnerFields.at(c), p));
        }
        QStandardItem* name = cell(kOwnerFields.size());
        name->setText(line.value(QStringLiteral("MC")).toString());
        name->setData(QStringLiteral("MC"), kFieldRole);
        // Only machine-area lines on Table 3B allow the name to be typed over; cellEdited then
        // renames the line.
        name->setEditable(grid_ == ResourceGrid::Machines && cjlx == b3::kMachineArea);
        tint(name, resourceCellTint(grid_, line, QStringLiteral("MC"), p));
        for (int v = 0; v < values.size(); ++v) {
            const QString& f = values.at(v);
            QStandardItem* item = cell(kOwnerFields.size() + 1 + v);
            item->setText(figureText(line.value(f), isQuantityField(f) ? 3 : 2));
            item->setData(f, kFieldRole);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // A value cell is editable only when the line accepts commands and the look marks its
            // column editable.
            item->setEditable(commandable && looks_.value(f).editable);
            tint(item, resourceCellTint(grid_, line, f, p));
        }
        if (!inPlace)
            model_->appendRow(cells);
        // Set after the row exists, so both fill modes store the line ID.
        model_->item(int(r), 0)->setData(line.value(QStringLiteral("ID")), kLineIdRole);
    }
    filling_ = false;
}

void ResourceTablePage::applyColumns() {
    const QString p = ctx_ ? ctx_->p() : QString();
    // Captions, visibility and editability depend on p(), the department and the show-all check.
    looks_ = resourceColumnLooks(grid_, p, ssbm_, allShow_->isChecked());
    // The command shows only where a department is configured.
    allShow_->setVisible(!p.isEmpty());
    for (const QString& f : valueFields(true)) {
        const int c = columnOf(f);
        const ResourceColumnLook l = looks_.value(f);
        model_->setHeaderData(c, Qt::Horizontal,
                              QString(l.caption).replace(QLatin1Char('|'), QLatin1Char('\n')));
        view_->setColumnHidden(c, !l.shown);
    }
    view_->setColumnWidth(columnOf(QStringLiteral("DEMC")), 220);
    view_->setColumnWidth(columnOf(QStringLiteral("MC")), 200);
    // When the grid still matches rows_, it is refilled in place so cell editability follows the
    // new looks.
    if (!rows_.isEmpty() && model_->rowCount() == int(rows_.size()))
        fill(true); // editability follows the looks
}

void ResourceTablePage::updateCommands() {
    const int row = view_->currentIndex().row();
    // Delete needs a work and a current line that accepts commands; replace also needs a chooser_.
    const bool on = ctx_ && row >= 0 &&
                    resourceLineCommandable(grid_, lineValue(row, QStringLiteral("CJLX")).toInt(),
                                            lineValue(row, QStringLiteral("DEPX")).toInt());
    delete_->setEnabled(on);
    replace_->setEnabled(on && bool(chooser_));
}

void ResourceTablePage::cellEdited(QStandardItem* item) {
    if (filling_ || !ctx_)
        return;
    const int row = item->row();
    const qint64 id = model_->item(row, 0)->data(kLineIdRole).toLongLong();
    const QString field = item->data(kFieldRole).toString();
    // The name column renames the line; any other field is a figure and is written only when it
    // parses.
    if (field == QLatin1String("MC")) {
        renameResourceLine(*ctx_, id, item->text());
    } else if (const auto v = typedFigure(item->text())) {
        setResourceValue(*ctx_, grid_, id, field, *v);
    }
    // The grid is re-read after the edit has left the model's own signal.
    QMetaObject::invokeMethod(
        this, [this, id] { reload(id); }, Qt::QueuedConnection);
}

void ResourceTablePage::deleteLine() {
    // The enabled state is refreshed from the current cell first, and the command does nothing
    // while it is off.
    updateCommands();
    if (!delete_->isEnabled())
        return;
    const qint64 id = currentLineId();
    deleteResourceLine(*ctx_, grid_, id);
    // The deleted ID is no longer found, so the reload rebuilds the grid and makes the first row
    // current.
    reload(id);
}

void ResourceTablePage::replaceLine() {
    updateCommands();
    if (!replace_->isEnabled())
        return;
    const int row = view_->currentIndex().row();
    const qint64 id = currentLineId();
    // The chooser gets the kind word, the current name and an empty spec; an empty answer leaves
    // the line unchanged.
    const auto entry = chooser_(this, kindWord(lineValue(row, QStringLiteral("CJLX")).toInt()),
                                lineValue(row, QStringLiteral("MC")).toString(), QString());
    if (!entry)
        return;
    replaceResourceLine(*ctx_, grid_, id, *entry);
    reload(id);
}

void ResourceTablePage::cellDoubleClicked(const QModelIndex& index) {
    if (!ctx_ || !index.isValid())
        return;
    const int cjlx = lineValue(index.row(), QStringLiteral("CJLX")).toInt();
    const qint64 id = model_->item(index.row(), 0)->data(kLineIdRole).toLongLong();
    // On Table 3C a double-click on any cell asks to replace the line; replaceLine still checks
    // that the line accepts commands.
    if (grid_ == ResourceGrid::Instruments) {
        replaceLine();
        return;
    }
    if (index.column() != columnOf(QStringLiteral("MC")))
        return;
    // On Table 3B only the name column counts. A machine-area line gets its name restored, with a
    // reload only when restoreAreaLineName reports true; a machine line is replaced.
    if (cjlx == b3::kMachineArea) {
        if (restoreAreaLineName(*ctx_, id))
            reload(id);
    } else if (cjlx == b3::kMachine) {
        replaceLine();
    }
}

// ---------------------------------------------------------------- 子目材机

namespace {
// The descriptive columns 0 to 3 of the item-lines tree; the six value fields follow from column
// 4.
const QStringList kItemFields = {QStringLiteral("DH"), QStringLiteral("MC"), QStringLiteral("GG"),
                                 QStringLiteral("DW")};
}

ItemLinesPage::ItemLinesPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ItemLinesPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QTreeView(this);
    view_->setObjectName(QStringLiteral("dxZMCJ"));
    model_ = new QStandardItemModel(this);
    view_->setModel(model_);
    view_->setSortingEnabled(false);
    view_->setUniformRowHeights(true);
    view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    layout->addWidget(view_, 1);
    QStringList headers = {QStringLiteral("编号"), QStringLiteral("材机名称"), QStringLiteral("规格程式"),
                           QStringLiteral("单位")};
    // 4 descriptive columns plus 6 value columns make 10; the value captions come from
    // applyColumns.
    model_->setColumnCount(kItemFields.size() + valueFields(false).size());
    for (int c = 0; c < headers.size(); ++c)
        model_->setHeaderData(c, Qt::Horizontal, headers.at(c));

    menu_ = new QMenu(this);
    insert_ = menu_->addAction(QStringLiteral("插入"), this, [this] { insertLine(); });
    insert_->setObjectName(QStringLiteral("插入"));
    delete_ = menu_->addAction(QStringLiteral("删除"), this, [this] { deleteLine(); });
    delete_->setObjectName(QStringLiteral("删除"));
    replace_ = menu_->addAction(QStringLiteral("替换"), this, [this] { replaceLine(); });
    replace_->setObjectName(QStringLiteral("替换"));
    addActions({insert_, delete_, replace_});
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        updateCommands();
        menu_->popup(view_->viewport()->mapToGlobal(p));
    });
    connect(model_, &QStandardItemModel::itemChanged, this, &ItemLinesPage::cellEdited);
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        // Group rows give a line ID of 0, so only a line's name column asks for a replacement.
        if (i.column() == columnOf(QStringLiteral("MC")) && currentLineId() > 0)
            replaceLine();
    });
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { updateCommands(); });
    installEnterMovesDown(view_, this);
    applyColumns();
    updateCommands();
}

void ItemLinesPage::setWork(WorkContext* ctx) {
    ctx_ = ctx;
    // No item is shown until showItem names one.
    itemId_ = 0;
    model_->setRowCount(0);
    applyColumns();
}

void ItemLinesPage::setSubmittingDepartment(const QString& ssbm) {
    ssbm_ = ssbm;
    applyColumns();
}

void ItemLinesPage::setAllShow(bool on) {
    allShow_ = on;
    applyColumns();
}

QAction* ItemLinesPage::action(const QString& name) const {
    for (QAction* a : {insert_, delete_, replace_})
        if (a->objectName() == name)
            return a;
    return nullptr;
}

int ItemLinesPage::columnOf(const QString& field) const {
    const int i = kItemFields.indexOf(field);
    if (i >= 0)
        return i;
    const int v = valueFields(false).indexOf(field);
    return v < 0 ? -1 : kItemFields.size() + v;
}

// Searches the children of every group for the line and returns its cell in the field's column, or
// an invalid index when no child has that ID.
QModelIndex ItemLinesPage::indexOf(qint64 lineId, const QString& field) const {
    const int column = columnOf(field);
    for (int g = 0; g < model_->rowCount(); ++g) {
        QStandardItem* group = model_->item(g);
        for (int r = 0; r < group->rowCount(); ++r)
            if (group->child(r, 0)->data(kLineIdRole).toLongLong() == lineId)
                return model_->indexFromItem(group->child(r, column));
    }
    return {};
}

qint64 ItemLinesPage::currentLineId() const {
    const QModelIndex i = view_->currentIndex();
    // Group rows are top-level and have no parent, so they give 0.
    if (!i.isValid() || !i.parent().isValid())
        return 0;
    return model_->itemFromIndex(i.siblingAtColumn(0))->data(kLineIdRole).toLongLong();
}

void ItemLinesPage::setCurrentLine(qint64 lineId) {
    const QModelIndex i = indexOf(lineId, QStringLiteral("MC"));
    if (i.isValid())
        view_->setCurrentIndex(i);
}

void ItemLinesPage::showItem(qint64 itemId) {
    itemId_ = itemId;
    reload(0);
}

void ItemLinesPage::reload(qint64 keepLineId) {
    filling_ = true;
    model_->setRowCount(0);
    // With no work or no item, the tree stays empty and the commands turn off.
    if (!ctx_ || itemId_ == 0) {
        filling_ = false;
        updateCommands();
        return;
    }
    const QString p = ctx_->p();
    const QueryResult lines = itemLines(ctx_->db, itemId_);
    const QStringList values = valueFields(false);
    QStandardItem* group = nullptr;
    QString caption;
    // Consecutive lines with the same caption share one group row. A change of caption opens a new
    // group even when that caption appeared earlier, and lines with an empty caption are left out.
    for (size_t r = 0; r < lines.size(); ++r) {
        const QHash<QString, QVariant> line = rowHash(lines, r);
        const int cjlx = line.value(QStringLiteral("CJLX")).toInt();
        const QString c = itemLineGroupCaption(cjlx);
        if (c.isEmpty())
            continue;
        if (!group || c != caption) {
            caption = c;
            group = new QStandardItem(c);
            group->setEditable(false);
            QList<QStandardItem*> row{group};
            for (int i = 1; i < model_->columnCount(); ++i) {
                row << new QStandardItem;
                row.last()->setEditable(false);
            }
            model_->appendRow(row);
            // The group caption spans the whole row.
            view_->setFirstColumnSpanned(model_->rowCount() - 1, QModelIndex(), true);
        }
        QList<QStandardItem*> cells;
        for (const QString& f : kItemFields) {
            auto* item = new QStandardItem(line.value(f).toString());
            item->setEditable(false);
            item->setData(f, kFieldRole);
            cells << item;
        }
        const bool commandable = resourceLineCommandable(ResourceGrid::ItemLines, cjlx,
                                                         line.value(QStringLiteral("DEPX")).toInt());
        for (const QString& f : values) {
            auto* item = new QStandardItem(figureText(line.value(f), isQuantityField(f) ? 3 : 2));
            item->setData(f, kFieldRole);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setEditable(commandable && looks_.value(f).editable);
            tint(item, resourceCellTint(ResourceGrid::ItemLines, line, f, p));
            cells << item;
        }
        // The line ID sits on the first cell of each child row, where currentLineId and indexOf
        // read it.
        cells.first()->setData(line.value(QStringLiteral("ID")), kLineIdRole);
        group->appendRow(cells);
    }
    // Groups are expanded before the kept line is made current.
    view_->expandAll();
    filling_ = false;
    if (keepLineId)
        setCurrentLine(keepLineId);
    updateCommands();
}

void ItemLinesPage::applyColumns() {
    const QString p = ctx_ ? ctx_->p() : QString();
    looks_ = resourceColumnLooks(ResourceGrid::ItemLines, p, ssbm_, allShow_);
    // Value columns take caption and visibility from the looks here; cell editability follows the
    // looks only at the next reload, because the cells are not refilled.
    for (const QString& f : valueFields(false)) {
        const int c = columnOf(f);
        model_->setHeaderData(c, Qt::Horizontal, looks_.value(f).caption);
        view_->setColumnHidden(c, !looks_.value(f).shown);
    }
    view_->setColumnWidth(columnOf(QStringLiteral("DH")), 110);
    view_->setColumnWidth(columnOf(QStringLiteral("MC")), 220);
}

void ItemLinesPage::updateCommands() {
    // All three commands need a work and a current child line.
    const bool lines = ctx_ && currentLineId() > 0;
    insert_->setEnabled(lines);
    delete_->setEnabled(lines);
    replace_->setEnabled(lines && bool(chooser_));
}

void ItemLinesPage::cellEdited(QStandardItem* item) {
    if (filling_ || !ctx_)
        return;
    // The line ID comes from column 0 of the same row under its group. A cell with no parent gives
    // 0, and nothing is written.
    const qint64 id =
        item->parent() ? item->parent()->child(item->row(), 0)->data(kLineIdRole).toLongLong() : 0;
    const auto v = typedFigure(item->text());
    if (id && v)
        setResourceValue(*ctx_, ResourceGrid::ItemLines, id, item->data(kFieldRole).toString(), *v);
    // The tree is rebuilt after the edit has left the model's own signal.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            reload(id);
            // changed() is emitted after the rebuild, even when nothing was written.
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

void ItemLinesPage::insertLine() {
    updateCommands();
    if (!insert_->isEnabled())
        return;
    // The new line's ID becomes the current line after the reload.
    const qint64 id = insertItemLine(*ctx_, currentLineId());
    reload(id);
    Q_EMIT changed();
}

void ItemLinesPage::deleteLine() {
    updateCommands();
    if (!delete_->isEnabled())
        return;
    // The ID returned by deleteResourceLine is made current after the reload; zero or less leaves
    // no line current.
    const qint64 next = deleteResourceLine(*ctx_, ResourceGrid::ItemLines, currentLineId());
    reload(next > 0 ? next : 0);
    Q_EMIT changed();
}

void ItemLinesPage::replaceLine() {
    updateCommands();
    if (!replace_->isEnabled())
        return;
    const qint64 id = currentLineId();
    const QModelIndex mc = indexOf(id, QStringLiteral("MC"));
    const QModelIndex gg = indexOf(id, QStringLiteral("GG"));
    // The line's CJLX is read from B3Y_B by ID to choose the chooser's kind word; the chooser also
    // gets the name and spec shown for the line.
    const int cjlx = ctx_->db.scalar(QStringLiteral("SELECT CJLX FROM B3Y_B WHERE ID=?1"), {id}, 0).toInt();
    const auto entry = chooser_(this, kindWord(cjlx), mc.data().toString(), gg.data().toString());
    if (!entry)
        return;
    replaceResourceLine(*ctx_, ResourceGrid::ItemLines, id, *entry);
    reload(id);
    Q_EMIT changed();
}

} // namespace quarno::ui
