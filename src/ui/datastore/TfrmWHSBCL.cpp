/*
 * Edits equipment and material libraries: a filter bar (library, group, category, search text)
 * sits above an editable grid backed by LibraryGridModel, which keeps its own copy of the rows
 * fetched from MaterialLibraryMaintenance. Each cell edit is written through the library first and
 * only then copied into the model. Each command first commits any open cell editor, then calls the
 * library, then calls refresh(), which reloads the model through the filter boxes, reapplies the
 * header sort and puts the current cell back on a given id. The filling_ flag stops the box
 * handlers from firing while the boxes are refilled. Row drags carry ids as comma-separated text,
 * and the drop is handled in eventFilter as a move.
 */
#include "TfrmWHSBCL.h"
#include "TfrmImportSheet.h"

#include "FeePages.h"
#include "TDM.h"
#include "Table4Lines.h"
#include "TfrmPubIn.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIODevice>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace quarno::ui {

namespace {

// Categories always come from table4. For small works the sources are built from smallWorksTypes,
// skipping entry 0 and giving entry i the code i*10. For example, types ["x","a","b"] give
// {10,"a"} and {20,"b"}.
LibraryCodeNames codeNames(bool smallWorks) {
    LibraryCodeNames names;
    names.categories = table4::categoryChoices();
    if (smallWorks) {
        const QStringList types = smallWorksTypes();
        for (int i = 1; i < types.size(); ++i)
            names.sources.append({i * 10, types[i]});
    } else {
        names.sources = table4::sourceChoices();
    }
    return names;
}

// Joins the ids as decimal text, so [12, 7] becomes "12,7".
QByteArray encodeIds(const QList<qint64>& ids) {
    QStringList parts;
    for (const qint64 id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(',')).toLatin1();
}

// A part that does not parse turns into 0, and any id of 0 or below is dropped. So "12,x,7" gives
// [12, 7], and empty bytes give an empty list.
QList<qint64> decodeIds(const QByteArray& bytes) {
    QList<qint64> ids;
    for (const QByteArray& part : bytes.split(','))
        if (const qint64 id = part.toLongLong(); id > 0)
            ids << id;
    return ids;
}

// LB and LY are picked from their names; the other columns are typed.
class LibraryDelegate : public QStyledItemDelegate {
public:
    // The model is not owned; the delegate reads its columns and code names each time an editor is
    // made.
    LibraryDelegate(LibraryGridModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    // LB and LY cells get a combo box whose entries show the names and carry the codes as item
    // data; all other cells get the default editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const QList<QPair<int, QString>>* list = choices(index);
        if (!list)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* box = new QComboBox(parent);
        for (const auto& [code, name] : *list)
            box->addItem(name, code);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // A code that is not in the list makes findData return -1, and std::max then selects
            // the first entry.
            const int at = box->findData(index.data(Qt::EditRole).toInt());
            box->setCurrentIndex(std::max(at, 0));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // Stores the code (the item data), not the shown name, so setData receives an int for
            // LB and LY.
            model->setData(index, box->currentData(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    // columns().value() gives a default column for an index out of range; its field matches
    // neither name, so the result is null. The returned pointer points into the model's names_, so
    // it is used at once rather than kept.
    const QList<QPair<int, QString>>* choices(const QModelIndex& index) const {
        const QString field = model_->columns().value(index.column()).field;
        if (field == QLatin1String("LB"))
            return &model_->names().categories;
        if (field == QLatin1String("LY"))
            return &model_->names().sources;
        return nullptr;
    }
    LibraryGridModel* model_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// LibraryGridModel
// ---------------------------------------------------------------------------------------------

LibraryGridModel::LibraryGridModel(MaterialLibraryMaintenance& library, QObject* parent)
    : QAbstractTableModel(parent), library_(library) {}

// Columns and code names depend on whether the open library is small works, so all three are
// rebuilt inside one reset; views never see new rows with old columns.
void LibraryGridModel::reload(const LibraryFilter& filter) {
    beginResetModel();
    columns_ = libraryColumns(library_.isSmallWorks());
    names_ = codeNames(library_.isSmallWorks());
    items_ = library_.rows(filter);
    endResetModel();
}

// Linear search over the rows in shown order. It returns -1 for an id that is not shown, for
// example one hidden by the filter.
int LibraryGridModel::rowOf(qint64 id) const {
    for (int r = 0; r < items_.size(); ++r)
        if (items_[r].id == id)
            return r;
    return -1;
}

int LibraryGridModel::columnOf(const QString& field) const {
    for (int c = 0; c < columns_.size(); ++c)
        if (columns_[c].field == field)
            return c;
    return -1;
}

// The model is a flat table: a valid parent has no children.
int LibraryGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(items_.size());
}

int LibraryGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

// The QVariant type follows the member's type; sort() relies on text fields coming back as
// QString. An unknown field gives an invalid QVariant.
static QVariant fieldValue(const LibraryItem& it, const QString& f) {
    if (f == QLatin1String("DH"))
        return it.dh;
    if (f == QLatin1String("MC"))
        return it.mc;
    if (f == QLatin1String("GG"))
        return it.gg;
    if (f == QLatin1String("DW"))
        return it.dw;
    if (f == QLatin1String("JG"))
        return it.jg;
    if (f == QLatin1String("LB"))
        return it.lb;
    if (f == QLatin1String("LY"))
        return it.ly;
    if (f == QLatin1String("FL"))
        return it.fl;
    if (f == QLatin1String("BeiZhu"))
        return it.beiZhu;
    return {};
}

// A blank price is stored as 0. LB and LY take the int code set by the delegate's combo box. An
// unknown field leaves the row unchanged.
static void setField(LibraryItem& it, const QString& f, const QVariant& v) {
    if (f == QLatin1String("DH"))
        it.dh = v.toString();
    else if (f == QLatin1String("MC"))
        it.mc = v.toString();
    else if (f == QLatin1String("GG"))
        it.gg = v.toString();
    else if (f == QLatin1String("DW"))
        it.dw = v.toString();
    else if (f == QLatin1String("JG"))
        it.jg = v.toString().trimmed().isEmpty() ? 0 : v.toDouble();
    else if (f == QLatin1String("LB"))
        it.lb = v.toInt();
    else if (f == QLatin1String("LY"))
        it.ly = v.toInt();
    else if (f == QLatin1String("FL"))
        it.fl = v.toString();
    else if (f == QLatin1String("BeiZhu"))
        it.beiZhu = v.toString();
}

// A price of 0 shows as blank, and any other price is fixed to priceDigits decimals; for example
// 12.5 with 2 digits shows as "12.50". LB and LY codes are shown as their names.
QString LibraryGridModel::shownText(int row, int column) const {
    const LibraryItem& it = items_[row];
    const QString& f = columns_[column].field;
    if (f == QLatin1String("JG"))
        return it.jg == 0 ? QString() : QString::number(it.jg, 'f', library_.priceDigits());
    if (f == QLatin1String("LB"))
        return names_.category(it.lb);
    if (f == QLatin1String("LY"))
        return names_.source(it.ly);
    return fieldValue(it, f).toString();
}

QVariant LibraryGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size() || index.column() >= columns_.size())
        return {};
    if (role == Qt::DisplayRole)
        return shownText(index.row(), index.column());
    if (role == Qt::EditRole) {
        const QString& f = columns_[index.column()].field;
        const QVariant v = fieldValue(items_[index.row()], f);
        // The editor gets the price as formatted text, so a zero price, which shows blank, opens
        // as "0.00" when priceDigits is 2.
        if (f == QLatin1String("JG"))
            return QString::number(v.toDouble(), 'f', library_.priceDigits());
        return v;
    }
    if (role == Qt::TextAlignmentRole && columns_[index.column()].field == QLatin1String("JG"))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant LibraryGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // Row headers number the positions 1, 2, 3 in shown order, not the ids.
    if (orientation == Qt::Vertical)
        return section + 1;
    return columns_.value(section).title;
}

Qt::ItemFlags LibraryGridModel::flags(const QModelIndex& index) const {
    // An invalid index is drop-enabled so the view accepts drags over empty grid space.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
           Qt::ItemIsDropEnabled;
}

// A price must parse as a number or be blank; for example "abc" is refused, and "" is taken and
// stored as 0. The library write comes first, and the cached row and dataChanged follow only when
// it succeeds, so a refused value leaves the cell as it was.
bool LibraryGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const QString& f = columns_[index.column()].field;
    LibraryItem& it = items_[index.row()];
    if (f == QLatin1String("JG")) {
        bool number = false;
        value.toString().trimmed().toDouble(&number);
        if (!number && !value.toString().trimmed().isEmpty())
            return false;
    }
    if (!library_.setValue(it.id, f, value))
        return false;
    setField(it, f, value);
    Q_EMIT dataChanged(index, index);
    return true;
}

// An empty field, from column -1 or any column out of range, gives library order: by px, then by
// id. For other fields, descending order is made by swapping the two rows before comparing. Text
// compares by locale, and everything else compares as a number, so LB and LY sort by code rather
// than by shown name.
void LibraryGridModel::sort(int column, Qt::SortOrder order) {
    Q_EMIT layoutAboutToBeChanged();
    const QString f = columns_.value(column).field;
    std::stable_sort(items_.begin(), items_.end(), [&](const LibraryItem& a, const LibraryItem& b) {
        if (f.isEmpty())
            return a.px != b.px ? a.px < b.px : a.id < b.id;
        const QVariant x = fieldValue(order == Qt::AscendingOrder ? a : b, f);
        const QVariant y = fieldValue(order == Qt::AscendingOrder ? b : a, f);
        if (x.typeId() == QMetaType::QString)
            return x.toString().localeAwareCompare(y.toString()) < 0;
        return x.toDouble() < y.toDouble();
    });
    Q_EMIT layoutChanged();
}

QStringList LibraryGridModel::mimeTypes() const {
    return {kMime};
}

// Several selected cells of one row give a single id. Ids keep the order in which their rows first
// appear in indexes.
QMimeData* LibraryGridModel::mimeData(const QModelIndexList& indexes) const {
    QList<qint64> ids;
    for (const QModelIndex& i : indexes)
        if (i.isValid() && !ids.contains(items_[i.row()].id))
            ids << items_[i.row()].id;
    auto* data = new QMimeData;
    data->setData(kMime, encodeIds(ids));
    return data;
}

// Only this model's own format is accepted; the drop position is not checked here.
bool LibraryGridModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                       const QModelIndex&) const {
    return data && data->hasFormat(kMime);
}

Qt::DropActions LibraryGridModel::supportedDropActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

// ---------------------------------------------------------------------------------------------
// TfrmWHSBCL
// ---------------------------------------------------------------------------------------------

TfrmWHSBCL::TfrmWHSBCL(TDM& dm, QWidget* parent)
    : QDialog(parent), dm_(dm), library_(std::make_unique<MaterialLibraryMaintenance>(dm)) {
    setWindowTitle(QStringLiteral("维护设备材料库"));
    setModal(true);
    resize(1100, 640);

    pnFilter = new QWidget(this);
    auto* bar = new QHBoxLayout(pnFilter);
    bar->setContentsMargins(4, 4, 4, 4);
    cbZCBB = new QComboBox(pnFilter);
    cbZCBB->setMinimumWidth(180);
    cbFL = new QComboBox(pnFilter);
    cbFL->setMinimumWidth(120);
    cbLB = new QComboBox(pnFilter);
    cbLB->setMinimumWidth(120);
    beSXCL = new QLineEdit(pnFilter);
    beSXCL->setPlaceholderText(QStringLiteral("输入名称或字母关键字"));
    beSXCL->setToolTip(QStringLiteral("输入名称或字母关键字"));
    beSXCL->setClearButtonEnabled(true);
    btClose = new QPushButton(QStringLiteral("关 闭"), pnFilter);
    btClose->setToolTip(QStringLiteral("关闭"));
    // Each label gets the dialog's event filter, so a double-click on it resets the sort, as a
    // double-click on the bar does.
    auto label = [&](const QString& text) {
        auto* l = new QLabel(text, pnFilter);
        l->installEventFilter(this);
        return l;
    };
    bar->addWidget(label(QStringLiteral("主材版本")));
    bar->addWidget(cbZCBB);
    bar->addWidget(label(QStringLiteral("分类")));
    bar->addWidget(cbFL);
    bar->addWidget(label(QStringLiteral("类别")));
    bar->addWidget(cbLB);
    bar->addWidget(label(QStringLiteral("筛选")));
    bar->addWidget(beSXCL, 1);
    bar->addWidget(btClose);
    pnFilter->installEventFilter(this);
    beSXCL->installEventFilter(this);

    ehSBCL = new QTableView(this);
    model_ = new LibraryGridModel(*library_, this);
    ehSBCL->setModel(model_);
    ehSBCL->setItemDelegate(new LibraryDelegate(model_, ehSBCL));
    ehSBCL->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ehSBCL->setSelectionBehavior(QAbstractItemView::SelectItems);
    ehSBCL->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    // The indicator is cleared before sorting is enabled. The sort that enabling triggers then
    // runs with column -1 and keeps library order.
    ehSBCL->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    ehSBCL->setSortingEnabled(true);
    // Clicking a sorted header again can clear the indicator back to -1; refresh() then applies no
    // sort.
    ehSBCL->horizontalHeader()->setSortIndicatorClearable(true);
    ehSBCL->verticalHeader()->setDefaultSectionSize(24);
    ehSBCL->horizontalHeader()->setStretchLastSection(true);
    ehSBCL->setDragEnabled(true);
    ehSBCL->setAcceptDrops(true);
    // The view's drop handling is never reached for this model's rows: eventFilter on the viewport
    // takes those drops first.
    ehSBCL->setDragDropMode(QAbstractItemView::DragDrop);
    ehSBCL->setDefaultDropAction(Qt::MoveAction);
    ehSBCL->setDragDropOverwriteMode(false);
    ehSBCL->setDropIndicatorShown(true);
    // The viewport filter catches drops; the filter on the grid itself catches Enter.
    ehSBCL->viewport()->installEventFilter(this);
    ehSBCL->installEventFilter(this);
    ehSBCL->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(pnFilter);
    layout->addWidget(ehSBCL, 1);

    pmSBCL = new QMenu(this);
    // The shortcuts act only while the grid or its open editor has focus. Each action is also kept
    // in commands.
    auto add = [&](const QString& text, const QKeySequence& key, void (TfrmWHSBCL::*slot)()) {
        QAction* a = pmSBCL->addAction(text);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ehSBCL->addAction(a);
        connect(a, &QAction::triggered, this, slot);
        commands << a;
        return a;
    };
    add(QStringLiteral("插入"), QKeySequence(Qt::CTRL | Qt::Key_I), &TfrmWHSBCL::insertCommand);
    add(QStringLiteral("插入相同项"), {}, &TfrmWHSBCL::insertSameCommand);
    add(QStringLiteral("删除"), QKeySequence(Qt::CTRL | Qt::Key_D), &TfrmWHSBCL::deleteCommand);
    pmSBCL->addSeparator();
    add(QStringLiteral("删除本期材料库"), {}, &TfrmWHSBCL::deleteLibraryCommand);
    add(QStringLiteral("导出材料库"), {}, &TfrmWHSBCL::exportArchiveCommand);
    add(QStringLiteral("导入材料库"), {}, &TfrmWHSBCL::importArchiveCommand);
    add(QStringLiteral("生成新材料库-按照当前库"), {}, &TfrmWHSBCL::copyLibraryCommand);
    pmSBCL->addSeparator();
    add(QStringLiteral("导出Excel"), {}, &TfrmWHSBCL::exportWorkbookCommand);
    add(QStringLiteral("导入Excel"), {}, &TfrmWHSBCL::importWorkbookCommand);
    pmSBCL->addSeparator();
    add(QStringLiteral("价格清零"), {}, &TfrmWHSBCL::resetPricesCommand);
    add(QStringLiteral("整理拼音助记符"), {}, &TfrmWHSBCL::mnemonicsCommand);
    add(QStringLiteral("多选统一设置成当前值"), {}, &TfrmWHSBCL::setSelectedCommand);
    connect(ehSBCL, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmSBCL->popup(ehSBCL->viewport()->mapToGlobal(p)); });

    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
    // Refilling the library box changes its index under filling_, so cbZCBBChange runs only on a
    // user's choice.
    connect(cbZCBB, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_)
            cbZCBBChange();
    });
    // Clearing the category and search boxes under filling_ keeps their handlers from refreshing;
    // one refresh follows.
    connect(cbFL, &QComboBox::currentIndexChanged, this, [this] {
        if (filling_)
            return;
        // One filter at a time: a group puts the category back to all.
        filling_ = true;
        cbLB->setCurrentIndex(0);
        beSXCL->clear();
        filling_ = false;
        refresh(currentId());
    });
    connect(cbLB, &QComboBox::currentIndexChanged, this, [this] {
        if (filling_)
            return;
        filling_ = true;
        cbFL->setCurrentIndex(0);
        beSXCL->clear();
        filling_ = false;
        refresh(currentId());
    });
    connect(beSXCL, &QLineEdit::textChanged, this, [this] {
        if (!filling_)
            refresh(currentId());
    });

    // The default library is selected with filling_ set, so it is opened by the explicit
    // cbZCBBChange call that follows.
    fillLibraryBox(library_->defaultLibrary());
    cbZCBBChange();
}

TfrmWHSBCL::~TfrmWHSBCL() = default;

QString TfrmWHSBCL::currentLibraryName() const {
    return library_->currentName();
}

Database* TfrmWHSBCL::libraryDatabase() const {
    return library_->database();
}

// Refills the group and category boxes, which sets both back to all and clears the search, then
// reloads on the current row.
void TfrmWHSBCL::reloadCurrentLibrary() {
    fillFilters();
    refresh(currentId());
}

// A name not in the list selects the first library. An empty list leaves no current item, so
// currentText is empty.
void TfrmWHSBCL::fillLibraryBox(const QString& select) {
    filling_ = true;
    cbZCBB->clear();
    cbZCBB->addItems(library_->libraryNames());
    cbZCBB->setCurrentIndex(std::max(0, cbZCBB->findText(select)));
    filling_ = false;
}

void TfrmWHSBCL::fillFilters() {
    filling_ = true;
    cbFL->clear();
    cbFL->addItem(QStringLiteral("全部"));
    cbFL->addItems(library_->groups());
    cbLB->clear();
    // The "all" entry carries 0, but refresh() reads the data only when index > 0.
    cbLB->addItem(QStringLiteral("全部"), 0);
    for (const int lb : library_->categories())
        cbLB->addItem(table4::categoryText(lb), lb);
    beSXCL->clear();
    filling_ = false;
}

void TfrmWHSBCL::cbZCBBChange() {
    const QString name = cbZCBB->currentText();
    // Choosing the library that is already open does nothing.
    if (name == library_->currentName() && library_->isOpen())
        return;
    // The open edit is committed first so that it goes into the library being closed.
    postPendingEdit();
    if (library_->isOpen() && !library_->closeLibrary()) {
        // Not written back: stay with the library whose edits are still only in its copy.
        fillLibraryBox(library_->currentName());
        return;
    }
    // An empty name, from an empty box, opens no library.
    if (!name.isEmpty())
        library_->openLibrary(name);
    showLibrary();
}

void TfrmWHSBCL::showLibrary() {
    const bool small = library_->isSmallWorks();
    fillFilters();
    cbFL->setEnabled(!small);
    cbLB->setEnabled(!small);
    refresh(0);
    ehSBCL->resizeColumnsToContents();
    // Widths start from the content and are then clamped: MC and GG to 160–320, others to 70–200.
    // For example, a 400-pixel MC column becomes 320, and a 50-pixel DW column becomes 70.
    for (int c = 0; c < model_->columnCount(); ++c) {
        const QString f = model_->columns()[c].field;
        if (f == QLatin1String("MC") || f == QLatin1String("GG"))
            ehSBCL->setColumnWidth(c, std::clamp(ehSBCL->columnWidth(c), 160, 320));
        else
            ehSBCL->setColumnWidth(c, std::clamp(ehSBCL->columnWidth(c), 70, 200));
    }
}

void TfrmWHSBCL::refresh(qint64 id, int column) {
    // A column of -1 keeps the current column, or column 0 when there is no current cell.
    const int keepColumn = column >= 0 ? column : std::max(0, ehSBCL->currentIndex().column());
    LibraryFilter filter;
    // Group wins over category: the category is applied only when the group is set to all. The
    // search text always applies.
    if (cbFL->currentIndex() > 0)
        filter.group = cbFL->currentText();
    else if (cbLB->currentIndex() > 0)
        filter.category = cbLB->currentData().toInt();
    filter.search = beSXCL->text();
    model_->reload(filter);
    // reload() brings back library order, so the header's sort, if any, is applied again.
    const int section = ehSBCL->horizontalHeader()->sortIndicatorSection();
    if (section >= 0 && section < model_->columnCount())
        model_->sort(section, ehSBCL->horizontalHeader()->sortIndicatorOrder());
    // An id that is not shown, including 0, puts the first row current. The column is clamped to
    // the last column. An empty grid gets no current cell.
    const int row = model_->rowOf(id);
    if (model_->rowCount() > 0) {
        const QModelIndex at =
            model_->index(row >= 0 ? row : 0, std::min(keepColumn, model_->columnCount() - 1));
        ehSBCL->setCurrentIndex(at);
        ehSBCL->scrollTo(at);
    }
}

void TfrmWHSBCL::postPendingEdit() {
    // The open cell editor lives on the grid's viewport.
    const QList<QWidget*> editors = ehSBCL->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* editor : editors) {
        // Only visible editors are committed; each is committed and then closed so that a
        // following reload does not drop its text.
        if (!editor->isVisible())
            continue;
        Q_EMIT ehSBCL->itemDelegate()->commitData(editor);
        Q_EMIT ehSBCL->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// Returns 0 when there is no current cell; callers treat 0 as no row.
qint64 TfrmWHSBCL::currentId() const {
    const QModelIndex i = ehSBCL->currentIndex();
    return i.isValid() && i.row() < model_->items().size() ? model_->items()[i.row()].id : 0;
}

// Rows with any selected cell count once and are sorted, so the ids follow the on-screen order.
QList<qint64> TfrmWHSBCL::selectedIds() const {
    QList<int> rows;
    for (const QModelIndex& i : ehSBCL->selectionModel()->selectedIndexes())
        if (!rows.contains(i.row()))
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    QList<qint64> ids;
    for (const int r : rows)
        ids << model_->items()[r].id;
    return ids;
}

// An empty file name gives the desktop folder with a trailing slash, which is used as a starting
// folder.
QString TfrmWHSBCL::desktop(const QString& file) const {
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/') + file;
}

void TfrmWHSBCL::insertCommand() {
    if (!library_->isOpen())
        return;
    postPendingEdit();
    // The new row becomes current at column 0.
    refresh(library_->insertRow(currentId()), 0);
}

void TfrmWHSBCL::insertSameCommand() {
    // Needs a current row to copy.
    if (!library_->isOpen() || currentId() == 0)
        return;
    postPendingEdit();
    refresh(library_->insertSame(currentId()));
}

void TfrmWHSBCL::deleteCommand() {
    const qint64 id = currentId();
    if (!library_->isOpen() || id == 0)
        return;
    postPendingEdit();
    // Only the current row is deleted, not the whole selection. After refresh, the same row number
    // is clamped to the new last row; deleting row 9 of 10 leaves row 8 current.
    const int row = ehSBCL->currentIndex().row();
    library_->deleteRows({id});
    refresh(0);
    // The same row number stays current.
    if (model_->rowCount() > 0)
        ehSBCL->setCurrentIndex(model_->index(std::min(row, model_->rowCount() - 1),
                                              std::max(0, ehSBCL->currentIndex().column())));
}

void TfrmWHSBCL::moveRowsTo(const QList<qint64>& ids, qint64 targetId) {
    if (ids.isEmpty() || targetId == 0)
        return;
    postPendingEdit();
    // The last moved row becomes current; nothing is refreshed when the library refuses the move.
    if (library_->moveRows(ids, targetId))
        refresh(ids.last());
}

void TfrmWHSBCL::deleteLibraryCommand() {
    postPendingEdit();
    if (!library_->deleteLibrary())
        return;
    // The box is refilled from whatever library is current after the deletion, and that library is
    // then shown.
    fillLibraryBox(library_->currentName());
    showLibrary();
}

void TfrmWHSBCL::exportArchiveCommand() {
    // Skipped when the grid shows no rows, which is also the case when the filter hides every row.
    if (!library_->isOpen() || model_->rowCount() == 0)
        return;
    postPendingEdit();
    const QString target = dm_.prompt()->chooseSaveFile(
        QStringLiteral("导出材料库"), desktop(library_->currentName() + QStringLiteral(".zip")),
        QStringLiteral("*.zip"));
    if (target.isEmpty())
        return;
    library_->exportArchive(target);
}

void TfrmWHSBCL::importArchiveCommand() {
    postPendingEdit();
    const QString archive = dm_.prompt()->chooseOpenFile(QStringLiteral("导入材料库"), desktop(QString()),
                                                         QStringLiteral("材料库压缩文件 (*.zip *.rar)"));
    if (archive.isEmpty())
        return;
    // The suggested name is the archive's complete base name, so "a.b.zip" suggests "a.b". Tag 33
    // refuses names already in the list.
    const std::optional<QString> name = TfrmPubIn::ask(
        this, *dm_.prompt(), QStringLiteral("导入材料库"), QStringLiteral("设定主材期号"),
        QFileInfo(archive).completeBaseName(), TfrmPubIn::kTagLibraryName, library_->libraryNames());
    if (!name || !library_->importArchive(archive, *name))
        return;
    fillLibraryBox(*name);
    cbZCBBChange();
}

void TfrmWHSBCL::copyLibraryCommand() {
    if (!library_->isOpen())
        return;
    postPendingEdit();
    const std::optional<QString> name =
        TfrmPubIn::ask(this, *dm_.prompt(), QStringLiteral("生成新材料库"), QStringLiteral("设定材料库"),
                       library_->currentName() + QStringLiteral(" 复制"), TfrmPubIn::kTagLibraryName,
                       library_->libraryNames());
    if (!name || !library_->copyLibrary(*name))
        return;
    fillLibraryBox(*name);
    cbZCBBChange();
}

void TfrmWHSBCL::exportWorkbookCommand() {
    if (!library_->isOpen() || model_->rowCount() == 0)
        return;
    postPendingEdit();
    const qint64 id = currentId();
    const QString target = dm_.prompt()->chooseSaveFile(
        QStringLiteral("导出材料库"), desktop(library_->currentName() + QStringLiteral(".xlsx")),
        QStringLiteral("*.xlsx"));
    if (target.isEmpty())
        return;
    // Writes the grid's rows as shown, that is, filtered and sorted, with their code names, and
    // then returns to the same row.
    library_->exportWorkbook(target, model_->items(), model_->names());
    refresh(id);
}

void TfrmWHSBCL::importWorkbookCommand() {
    postPendingEdit();
    // Yes imports into the current library, No into a new one (the default), and Cancel stops.
    const Answer into = dm_.prompt()->question(
        QStringLiteral("是：导入到当前材料库。\r\n否：导入到新建材料库。"), Answer::No);
    if (into == Answer::Cancel)
        return;
    // With no open library, a new one is always created.
    if (into == Answer::No || !library_->isOpen()) {
        const std::optional<QString> name =
            TfrmPubIn::ask(this, *dm_.prompt(), QStringLiteral("新建材料库"), QStringLiteral("设定材料库"),
                           QString(), TfrmPubIn::kTagLibraryName, library_->libraryNames());
        if (!name || !library_->createLibrary(*name))
            return;
        fillLibraryBox(*name);
        cbZCBBChange();
        // Switching can fail when the old library cannot be closed; importing would then go into
        // the wrong library.
        if (!library_->isOpen() || library_->currentName() != *name)
            return;
    }
    Database* db = libraryDatabase();
    if (!db)
        return;
    // Modal to this window: the library cannot change under the staged rows; done() closes it
    // before the connection goes.
    importIntoLibrary(this, dm_, *db, [this](qint64 firstId) { refresh(firstId); });
}

void TfrmWHSBCL::resetPricesCommand() {
    postPendingEdit();
    // Refreshes only when the library reports that prices were reset.
    if (library_->resetPrices())
        refresh(currentId());
}

void TfrmWHSBCL::mnemonicsCommand() {
    postPendingEdit();
    // The id is read before the rebuild so that the same row can be found again afterwards.
    const qint64 id = currentId();
    if (library_->rebuildMnemonics())
        refresh(id);
}

void TfrmWHSBCL::setSelectedCommand() {
    const QModelIndex current = ehSBCL->currentIndex();
    if (!library_->isOpen() || !current.isValid())
        return;
    postPendingEdit();
    // The current cell's column and edit value are copied to every selected row. Rows with a
    // selected cell in any column count, and with no selection only the current row is used. The
    // column title and shown text are passed along with the value.
    const LibraryColumn column = model_->columns()[current.column()];
    QList<qint64> ids = selectedIds();
    if (ids.isEmpty())
        ids << currentId();
    const QVariant value = current.data(Qt::EditRole);
    if (library_->setColumnForRows(ids, column.field, column.title,
                                   model_->shownText(current.row(), current.column()), value))
        refresh(currentId(), current.column());
}

void TfrmWHSBCL::done(int result) {
    // The import sheet is closed before the library it writes to. The edit is committed before
    // closing so that it is written back.
    TfrmImportSheet::closeFor(this);
    postPendingEdit();
    // A failed write-back is reported by the library and its working copy is kept.
    library_->closeLibrary();
    QDialog::done(result);
}

bool TfrmWHSBCL::eventFilter(QObject* watched, QEvent* event) {
    // A double-click in the search box clears it and still lets the box handle the event.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == beSXCL) {
            beSXCL->clear();
            return false;
        }
        // With the indicator at -1, refresh() applies no sort, and the reload gives library order.
        if (watched == pnFilter || qobject_cast<QLabel*>(watched)) {
            // Back to the library order.
            ehSBCL->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
            refresh(currentId());
            return true;
        }
    }
    if (watched == ehSBCL->viewport() && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData()->hasFormat(LibraryGridModel::kMime)) {
            // Dropping on empty grid space is accepted but moves nothing. Returning true keeps the
            // view and model from handling this drop.
            const QModelIndex target = ehSBCL->indexAt(drop->position().toPoint());
            const QList<qint64> ids = decodeIds(drop->mimeData()->data(LibraryGridModel::kMime));
            // Reported as a copy, so that the view does not clear the dragged cells afterwards.
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            if (target.isValid())
                moveRowsTo(ids, model_->items()[target.row()].id);
            return true;
        }
    }
    if (watched == ehSBCL && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex i = ehSBCL->currentIndex();
        // Enter is consumed even when no next cell exists.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && i.isValid()) {
            // Enter walks along the row; the price sends it down the price column, the last column
            // to the start of the next row.
            const QString f = model_->columns()[i.column()].field;
            QModelIndex next;
            // With the price as column 5 of row 3, Enter goes to column 5 of row 4. From the last
            // column, it goes to column 0 of the next row. Past the last row the index is invalid,
            // and the current cell stays where it is.
            if (f == QLatin1String("JG"))
                next = model_->index(i.row() + 1, i.column());
            else if (i.column() + 1 >= model_->columnCount())
                next = model_->index(i.row() + 1, 0);
            else
                next = model_->index(i.row(), i.column() + 1);
            if (next.isValid())
                ehSBCL->setCurrentIndex(next);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quarno::ui
