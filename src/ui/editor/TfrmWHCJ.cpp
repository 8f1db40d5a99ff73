/*
 * A maintenance grid for the catalogue of materials, machines and instruments in one library file,
 * opened through ResourceCatalogue in the constructor. The three tabs pick the kind (13, 23, 33)
 * and load refills the grid from `catalogue_.entries`. Each cell carries its entry ID, and price
 * and category cells also carry their numbers. Edits reach the catalogue through cellChanged,
 * while `loading_` mutes the change signals the code raises itself. Every command first commits
 * any open cell editor, then writes through the catalogue and reloads. The catalogue is closed
 * exactly once, in done or else in the destructor, guarded by `closed_`.
 */
#include "TfrmWHCJ.h"

#include "CommittingTable.h"
#include "MaterialLibrary.h"
#include "TDM.h"
#include "TfrmTHCL.h"
#include "UserPrompt.h"
#include "WorkList.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quarno::ui {

namespace {

// kIdRole holds the entry ID on every cell. kCodeRole holds the raw number behind a JG or LB cell
// (the price, or the category code), which sorting, editing and bulk setting read instead of the
// displayed text.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kCodeRole = Qt::UserRole + 2;

// Grid columns in order. load reads the value for key c from row[c + 1], so the query must return
// the ID first and then these keys in this order. kTitles is indexed the same way.
const QStringList kKeys = {QStringLiteral("DH"),    QStringLiteral("MC"), QStringLiteral("GG"),
                           QStringLiteral("DW"),    QStringLiteral("JG"), QStringLiteral("LB"),
                           QStringLiteral("BeiZhu")};
const QStringList kTitles = {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("规程程式"),
                             QStringLiteral("单位"), QStringLiteral("单价"), QStringLiteral("类别"),
                             QStringLiteral("备注")};
// Indexed by the current tab: tab 0 → 13, tab 1 → 23, tab 2 → 33. kKindWords is the matching word
// passed to the replacement dialog.
const int kKinds[] = {13, 23, 33};
const QString kKindWords[] = {QStringLiteral("材料"), QStringLiteral("机械"), QStringLiteral("仪表")};

// A zero price is shown as an empty cell; any other price gets two decimals, e.g. 12.5 → "12.50".
QString priceText(double v) {
    return v == 0 ? QString() : QString::number(v, 'f', 2);
}

// 类别 is picked from the category names; the cell keeps the code.
class CategoryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* box = new QComboBox(parent);
        box->addItems(ResourceCatalogue::categoryNames());
        return box;
    }
    // Selects the entry whose code equals the cell's stored code, with the last match winning. If
    // nothing matches, the box stays on its first entry.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        const int code = index.data(kCodeRole).toInt();
        for (int i = 0; i < box->count(); ++i)
            if (ResourceCatalogue::categoryCode(i) == code)
                box->setCurrentIndex(i);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        // The code is stored before the name, so the cellChanged raised by each setData already
        // reads the new code.
        const int code = ResourceCatalogue::categoryCode(box->currentIndex());
        model->setData(index, code, kCodeRole);
        model->setData(index, ResourceCatalogue::categoryName(code), Qt::DisplayRole);
    }
};

// The grid, with its open cell editor committed before a command, a tab change or the close.
class CatalogueTable : public CommittingTable {
public:
    using CommittingTable::CommittingTable;
};

// Numbers sort as numbers when a title is clicked.
class NumberItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // Compares the stored numbers, so prices sort numerically (an empty price counts as 0) and
    // categories sort by code, not by name.
    bool operator<(const QTableWidgetItem& other) const override {
        return data(kCodeRole).toDouble() < other.data(kCodeRole).toDouble();
    }
};

} // namespace

TfrmWHCJ::TfrmWHCJ(TDM& dm, const QString& libraryFile, QWidget* parent)
    : QDialog(parent), dm_(dm), catalogue_(dm) {
    setObjectName(QStringLiteral("TfrmWHCJ"));
    setWindowTitle(QStringLiteral("维护材机库"));
    setModal(true);
    setWindowState(windowState() | Qt::WindowMaximized);
    // The window opens maximized; this size is used when it is restored.
    resize(1100, 700);

    // Without a prompt object no dialog is shown and nothing is chosen. The replacement dialog
    // opens on the library "定额分析库".
    chooseReplacement = [this](const QString& kindWord, const QString& mc,
                               const QString& gg) -> std::optional<LibraryItem> {
        if (!dm_.prompt())
            return std::nullopt;
        return TfrmTHCL::choose(this, dm_, *dm_.prompt(), kindWord,
                                BasicInfo::materialLibraries(dm_.paths().program(QString())),
                                QStringLiteral("定额分析库"), mc, gg);
    };

    auto* outer = new QVBoxLayout(this);
    toolBar = new QToolBar(this);
    QAction* close = toolBar->addAction(QStringLiteral("关 闭"));
    connect(close, &QAction::triggered, this, [this] { accept(); });
    toolBar->addSeparator();
    toolBar->addWidget(new QLabel(QStringLiteral("查找编号"), toolBar));
    edCode = new QLineEdit(toolBar);
    edCode->setObjectName(QStringLiteral("edCode"));
    edCode->setPlaceholderText(QStringLiteral("输入编号"));
    edCode->setMaximumWidth(140);
    toolBar->addWidget(edCode);
    connect(edCode, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t != t.toUpper()) {
            const int at = edCode->cursorPosition();
            edCode->setText(t.toUpper());
            edCode->setCursorPosition(at);
        }
    });
    connect(edCode, &QLineEdit::returnPressed, this, [this] { findCode(); });
    toolBar->addWidget(new QLabel(QStringLiteral(" 查找名称"), toolBar));
    edName = new QLineEdit(toolBar);
    edName->setObjectName(QStringLiteral("edName"));
    edName->setPlaceholderText(QStringLiteral("输入名称或字母关键字"));
    edName->setMaximumWidth(220);
    edName->installEventFilter(this);
    toolBar->addWidget(edName);
    connect(edName, &QLineEdit::returnPressed, this, [this] { search(); });
    btSearch = new QPushButton(QStringLiteral("查找"), toolBar);
    toolBar->addWidget(btSearch);
    connect(btSearch, &QPushButton::clicked, this, [this] { search(); });
    toolBar->addSeparator();
    ckEdit = new QCheckBox(QStringLiteral("允许修改"), toolBar);
    toolBar->addWidget(ckEdit);
    connect(ckEdit, &QCheckBox::toggled, this, [this](bool on) { setEditMode(on); });
    outer->addWidget(toolBar);

    tabs = new QTabBar(this);
    tabs->addTab(QStringLiteral("定额材料"));
    tabs->addTab(QStringLiteral("机械台班"));
    tabs->addTab(QStringLiteral("仪器仪表"));
    outer->addWidget(tabs);
    connect(tabs, &QTabBar::currentChanged, this, [this] {
        // The open editor is committed before the reload, so a pending edit is written to the
        // entry it belongs to. Both filters are cleared for the new kind.
        finishEditing();
        edCode->clear();
        edName->clear();
        load();
    });

    ehWHCJ = new CatalogueTable(this);
    ehWHCJ->setObjectName(QStringLiteral("ehWHCJ"));
    ehWHCJ->setColumnCount(int(kKeys.size()));
    ehWHCJ->setHorizontalHeaderLabels(kTitles);
    ehWHCJ->verticalHeader()->setVisible(false);
    ehWHCJ->horizontalHeader()->setStretchLastSection(true);
    ehWHCJ->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ehWHCJ->setItemDelegateForColumn(int(kKeys.indexOf(QStringLiteral("LB"))), new CategoryDelegate(ehWHCJ));
    ehWHCJ->setContextMenuPolicy(Qt::CustomContextMenu);
    // Clicking a title sorts the rows shown; a reload shows them in library order again.
    ehWHCJ->horizontalHeader()->setSectionsClickable(true);
    connect(ehWHCJ->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // The editor is committed first, so its value is not carried to a different row by the
        // sort.
        finishEditing();
        QHeaderView* h = ehWHCJ->horizontalHeader();
        // A second click on the column sorted ascending flips it to descending; any other click
        // sorts ascending. For example, 单价 is ascending, then descending, and a click on 名称 is
        // ascending again.
        const Qt::SortOrder order = h->isSortIndicatorShown() && h->sortIndicatorSection() == column &&
                                            h->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        h->setSortIndicatorShown(true);
        h->setSortIndicator(column, order);
        ehWHCJ->sortItems(column, order);
    });
    outer->addWidget(ehWHCJ, 1);
    connect(ehWHCJ, &QTableWidget::cellChanged, this, [this](int r, int c) { cellChanged(r, c); });
    connect(ehWHCJ, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { contextMenu(p); });
    connect(ehWHCJ, &QTableWidget::cellDoubleClicked, this, [this](int, int column) {
        if (editMode() && keyOf(column) == QLatin1String("MC"))
            replaceCurrent();
    });

    // The grid starts read-only. If the library file does not open, nothing is loaded and the grid
    // stays empty.
    setEditMode(false);
    if (catalogue_.open(libraryFile))
        load();
}

TfrmWHCJ::~TfrmWHCJ() {
    // Closes the catalogue only when done has not already closed it.
    if (!closed_)
        catalogue_.close();
}

int TfrmWHCJ::currentKind() const {
    // With no current tab the index is -1, which the clamp maps to kind 13.
    return kKinds[std::clamp(tabs->currentIndex(), 0, 2)];
}

QString TfrmWHCJ::keyOf(int column) const {
    // Out-of-range columns give an empty key.
    return kKeys.value(column);
}

int TfrmWHCJ::columnOf(const QString& key) const {
    return int(kKeys.indexOf(key));
}

qint64 TfrmWHCJ::idOf(int row) const {
    const QTableWidgetItem* item = ehWHCJ->item(row, 0);
    // Returns 0 when there is no item, e.g. for row -1; findCode treats 0 as not found.
    return item ? item->data(kIdRole).toLongLong() : 0;
}

bool TfrmWHCJ::editMode() const {
    return ckEdit->isChecked();
}

void TfrmWHCJ::setEditMode(bool on) {
    if (ckEdit->isChecked() != on)
        ckEdit->setChecked(on); // comes back here through toggled
    finishEditing();
    // In edit mode any key typed on a cell starts editing it.
    ehWHCJ->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                     QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                               : QAbstractItemView::NoEditTriggers);
}

void TfrmWHCJ::load() {
    // The items built below raise cellChanged, and this flag makes cellChanged ignore them.
    loading_ = true;
    // Read before clearContents, because idOf reads the row's first item; the entry with this ID
    // is selected again after the refill.
    const qint64 keep = idOf(ehWHCJ->currentRow());
    // Rows come back in library order, so no sort indicator is shown.
    ehWHCJ->horizontalHeader()->setSortIndicatorShown(false);
    ehWHCJ->clearContents();
    const QueryResult r = catalogue_.entries(currentKind(), edName->text());
    // Errors are reported only while the catalogue is open, so a library that failed to open stays
    // silent.
    if (!r.ok && catalogue_.isOpen() && dm_.prompt())
        dm_.prompt()->info(r.error);
    ehWHCJ->setRowCount(int(r.size()));
    const bool materials = currentKind() == 13;
    // Specification and category columns appear only on the materials tab.
    ehWHCJ->setColumnHidden(columnOf(QStringLiteral("GG")), !materials);
    ehWHCJ->setColumnHidden(columnOf(QStringLiteral("LB")), !materials);
    int keepRow = -1;
    for (int i = 0; i < int(r.size()); ++i) {
        const QVariantList& row = r.rows[size_t(i)];
        const qint64 id = row[0].toLongLong();
        if (id == keep)
            keepRow = i;
        for (int c = 0; c < kKeys.size(); ++c) {
            const QString& key = kKeys[c];
            // row[0] is the ID, so each key's value sits one place to the right.
            const QVariant v = row[size_t(c) + 1];
            QTableWidgetItem* item = nullptr;
            if (key == QLatin1String("JG")) {
                item = new NumberItem(priceText(v.toDouble()));
                item->setData(kCodeRole, v.toDouble());
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            } else if (key == QLatin1String("LB")) {
                item = new NumberItem(ResourceCatalogue::categoryName(v.toInt()));
                item->setData(kCodeRole, v.toInt());
            } else {
                item = new QTableWidgetItem(v.toString());
            }
            item->setData(kIdRole, id);
            // The number cell never becomes editable, even in edit mode.
            if (key == QLatin1String("DH"))
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            ehWHCJ->setItem(i, c, item);
        }
    }
    ehWHCJ->resizeColumnsToContents();
    if (ehWHCJ->rowCount() > 0)
        ehWHCJ->setCurrentCell(keepRow >= 0 ? keepRow : 0, 1);
    loading_ = false;
}

void TfrmWHCJ::cellChanged(int row, int column) {
    if (loading_)
        return;
    QTableWidgetItem* item = ehWHCJ->item(row, column);
    const QString key = keyOf(column);
    // Edits in columns that ResourceCatalogue does not accept are not stored.
    if (!item || !ResourceCatalogue::isEditableColumn(key))
        return;
    const qint64 id = item->data(kIdRole).toLongLong();
    QVariant value = item->text().trimmed();
    if (key == QLatin1String("LB")) {
        // For a category the delegate has already put the code in kCodeRole; the display text is a
        // name.
        value = item->data(kCodeRole).toInt();
    } else if (key == QLatin1String("JG")) {
        bool ok = false;
        // Blank text counts as 0. Text such as "abc" leaves ok false and is rejected below.
        const double v = item->text().trimmed().isEmpty() ? 0 : item->text().trimmed().toDouble(&ok);
        if (!ok && !item->text().trimmed().isEmpty()) {
            if (dm_.prompt())
                dm_.prompt()->info(QStringLiteral("请输入数字。"));
            // The reload is deferred until control returns to the event loop, so the grid is not
            // rebuilt while it is still delivering this item's change. The reload puts back the
            // stored value.
            QMetaObject::invokeMethod(
                this, [this] { load(); }, Qt::QueuedConnection);
            return;
        }
        value = v;
        // The cell is rewritten in the display format, e.g. "3.5" → "3.50", with the flag set so
        // this change does not re-enter cellChanged.
        loading_ = true;
        item->setData(kCodeRole, v);
        item->setText(priceText(v));
        loading_ = false;
    }
    // All other keys store the trimmed text.
    catalogue_.setValue(id, key, value);
}

void TfrmWHCJ::finishEditing() {
    static_cast<CatalogueTable*>(ehWHCJ)->finishEditing();
}

void TfrmWHCJ::search() {
    finishEditing();
    // The two filters exclude each other: searching by name clears the code box, and load filters
    // by edName.
    edCode->clear();
    load();
}

void TfrmWHCJ::showAll() {
    edName->clear();
    load();
}

void TfrmWHCJ::findCode() {
    finishEditing();
    const QString code = edCode->text().trimmed();
    if (code.isEmpty())
        return;
    // The whole kind is listed without a name filter before the scan, so the row for the found ID
    // is present. When no ID is found, the loop is skipped and the selection stays where load left
    // it.
    edName->clear();
    load();
    const qint64 id = catalogue_.findCode(currentKind(), code);
    for (int r = 0; id && r < ehWHCJ->rowCount(); ++r)
        if (idOf(r) == id) {
            ehWHCJ->setCurrentCell(r, 0);
            ehWHCJ->scrollToItem(ehWHCJ->item(r, 0));
            return;
        }
}

void TfrmWHCJ::replaceCurrent() {
    const int row = ehWHCJ->currentRow();
    if (!editMode() || row < 0 || !chooseReplacement)
        return;
    finishEditing();
    const QString kindWord = kKindWords[std::clamp(tabs->currentIndex(), 0, 2)];
    // GG is read even on tabs where its column is hidden, because the cells are still filled.
    const auto item = chooseReplacement(kindWord, ehWHCJ->item(row, columnOf(QStringLiteral("MC")))->text(),
                                        ehWHCJ->item(row, columnOf(QStringLiteral("GG")))->text());
    if (!item)
        return;
    // The chosen row replaces every field of the entry, and the reload then shows the stored
    // values.
    catalogue_.replaceEntry(idOf(row), item->mc, item->gg, item->dw, item->jg, item->lb, item->beiZhu);
    load();
}

void TfrmWHCJ::rebuildSearchKeys() {
    finishEditing();
    // The wait cursor covers only the rebuild, which runs synchronously.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    catalogue_.rebuildSearchKeys();
    QApplication::restoreOverrideCursor();
    load();
}

void TfrmWHCJ::setSelectedToCurrent() {
    const int row = ehWHCJ->currentRow();
    const int column = ehWHCJ->currentColumn();
    const QString key = keyOf(column);
    if (!editMode() || row < 0 || !ResourceCatalogue::isEditableColumn(key))
        return;
    finishEditing();
    QTableWidgetItem* current = ehWHCJ->item(row, column);
    // Price and category take their stored numbers; other keys take the cell text.
    const QVariant value = key == QLatin1String("LB")   ? current->data(kCodeRole)
                           : key == QLatin1String("JG") ? current->data(kCodeRole)
                                                        : QVariant(current->text());
    // The question defaults to No. Without a prompt object the value is applied without asking.
    if (dm_.prompt() &&
        dm_.prompt()->question(QStringLiteral("是否把选中材料的「") + kTitles[column] +
                                   QStringLiteral("」设置成〖") + current->text() + QStringLiteral("〗吗？"),
                               Answer::No) != Answer::Yes)
        return;
    // A block of cells counts from its top row to its bottom row; otherwise each selected row.
    QList<qint64> ids;
    // The set merges overlapping ranges, e.g. rows 2–4 and 3–6 give rows 2 to 6 once each. Sorting
    // passes the IDs in grid order.
    QSet<int> rows;
    for (const QTableWidgetSelectionRange& range : ehWHCJ->selectedRanges())
        for (int r = range.topRow(); r <= range.bottomRow(); ++r)
            rows.insert(r);
    QList<int> ordered(rows.begin(), rows.end());
    std::sort(ordered.begin(), ordered.end());
    for (int r : ordered)
        ids << idOf(r);
    catalogue_.setValueOnRows(ids, key, value);
    load();
}

void TfrmWHCJ::contextMenu(const QPoint& pos) {
    // The menu exists only in edit mode, and each of its commands checks edit mode again.
    if (!editMode())
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("替换"), this, [this] { replaceCurrent(); });
    menu.addAction(QStringLiteral("整理拼音助记符"), this, [this] { rebuildSearchKeys(); });
    menu.addAction(QStringLiteral("多选统一设置成当前值"), this, [this] { setSelectedToCurrent(); });
    // The position arrives in viewport coordinates, so it is mapped from the viewport to place the
    // menu under the cursor.
    menu.exec(ehWHCJ->viewport()->mapToGlobal(pos));
}

bool TfrmWHCJ::eventFilter(QObject* watched, QEvent* event) {
    // A double-click in the name box clears the filter and lists the whole kind, and the event is
    // consumed.
    if (watched == edName && event->type() == QEvent::MouseButtonDblClick) {
        showAll();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmWHCJ::done(int result) {
    // The open editor is committed before the catalogue closes, so its value is still stored.
    finishEditing();
    edCode->setFocus();
    // The flag keeps a second done, or the destructor, from closing the catalogue again.
    if (!closed_) {
        closed_ = true;
        catalogue_.close();
    }
    QDialog::done(result);
}

} // namespace quarno::ui
