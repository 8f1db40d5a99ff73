/*
 * The pane browses one material library at a time: the combo box picks it, the tree groups its
 * items by group (FL), category (LB) and source (LY), and the table view shows rows through an
 * in-memory model. Opening a library reads every item once into all_; tree clicks and show-all
 * filter that copy, while a typed search queries the library again. listed_ keeps the last list
 * shown by tree, search or show-all, and filterByCode narrows it further by code prefix, with
 * filtered_ telling clearFilter whether to restore it. Double-click emits itemChosen, a typed
 * digit emits quickEntry, and addBack writes lines into the stored file and reopens it.
 */
#include "Table4LibraryPane.h"

#include "EditHint.h"
#include "FeePages.h"
#include "LibraryAddBack.h"
#include "TDM.h"
#include "Table3Records.h"
#include "UserPrompt.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>
#include <set>

namespace quarno::ui {

namespace {

const QString kSearchHint = QStringLiteral("输入名称或字母关键字");
const QString kSmallWorks = QStringLiteral("小型建筑工程费");

// Each top tree node stores its Root kind in UserRole and in its hidden second column;
// treeNodeChosen reads the parent's UserRole to pick the field to match.
enum Root { RootGroups = 1, RootCategories = 2, RootSources = 3 };

} // namespace

// The library rows of the grid, in memory.
class LibraryItemModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The reset brackets the swap so views drop every old index; digits sets the decimals of the
    // price column and smallWorks changes how column 6 is worded.
    void setRows(const QList<LibraryItem>& rows, int digits, bool smallWorks) {
        beginResetModel();
        rows_ = rows;
        digits_ = digits;
        smallWorks_ = smallWorks;
        endResetModel();
    }
    const QList<LibraryItem>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    // Nine columns, matching the nine header names and the cases of data().
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 9; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* const names[] = {"编号", "名称", "规格程式", "单位", "单价",
                                            "类别", "来源", "分类",     "备注"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 9)
            return QString::fromUtf8(names[section]);
        return {};
    }

    // Only display text and the right alignment of the price column are given; every other role is
    // empty.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rows_.size())
            return {};
        const LibraryItem& r = rows_[index.row()];
        if (role == Qt::TextAlignmentRole && index.column() == 4)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0:
            return r.dh;
        case 1:
            return r.mc;
        case 2:
            return r.gg;
        case 3:
            return r.dw;
        case 4:
            // "0.00;;  ": a zero price shows blank.
            return r.jg == 0 ? QString() : QString::number(r.jg, 'f', digits_);
        case 5:
            return materialCategoryText(r.lb);
        case 6:
            return sourceText(r.ly);
        case 7:
            return r.fl;
        case 8:
            return r.beiZhu;
        default:
            return {};
        }
    }

    // The small works library keeps its work type in LY.
    QString sourceText(int ly) const {
        // Outside the small works library LY is a supply code, worded by supplyText.
        if (!smallWorks_)
            return supplyText(ly);
        const QStringList types = smallWorksTypes();
        // For example LY 30 gives i = 3 and shows types[3] when the list has more than three
        // entries; LY 35 or LY 5 show blank.
        const int i = ly / 10;
        return ly % 10 == 0 && i > 0 && i < types.size() ? types[i] : QString();
    }

private:
    QList<LibraryItem> rows_;
    int digits_ = 2;
    bool smallWorks_ = false;
};

// The tree sits above the grid in a vertical splitter at 1:3, with the search row below; the event
// filter on the grid and the search box routes their keys through eventFilter.
Table4LibraryPane::Table4LibraryPane(TDM& dm, UserPrompt& prompt, QWidget* parent)
    : QWidget(parent), dm_(dm), prompt_(prompt) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    cbCLK_ = new QComboBox(this);
    cbCLK_->setObjectName(QStringLiteral("cbCLK"));
    layout->addWidget(cbCLK_);

    auto* split = new QSplitter(Qt::Vertical, this);
    tlCLFL_ = new QTreeWidget(split);
    tlCLFL_->setObjectName(QStringLiteral("tlCLFL"));
    tlCLFL_->setColumnCount(2);
    tlCLFL_->setHeaderHidden(true);
    // Column 1 holds the code that treeNodeChosen reads back (root kind, LB or LY), so it is never
    // shown.
    tlCLFL_->setColumnHidden(1, true);
    ehCLK_ = new QTableView(split);
    ehCLK_->setObjectName(QStringLiteral("ehCLK"));
    model_ = new LibraryItemModel(ehCLK_);
    ehCLK_->setModel(model_);
    ehCLK_->setSelectionBehavior(QAbstractItemView::SelectRows);
    ehCLK_->setSelectionMode(QAbstractItemView::SingleSelection);
    ehCLK_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ehCLK_->verticalHeader()->hide();
    ehCLK_->verticalHeader()->setDefaultSectionSize(22);
    ehCLK_->horizontalHeader()->setStretchLastSection(true);
    // Wider columns where the screen has room for them.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A missing screen counts as narrow; a 1280 px wide screen gives the name column 200, a 1024
    // px one gives 110.
    const bool wide = screen && screen->size().width() > 1024;
    ehCLK_->setColumnWidth(0, wide ? 75 : 70);
    ehCLK_->setColumnWidth(1, wide ? 200 : 110);
    ehCLK_->setColumnWidth(2, wide ? 180 : 100);
    ehCLK_->setColumnWidth(3, wide ? 60 : 40);
    ehCLK_->setColumnWidth(4, 70);
    ehCLK_->setColumnWidth(7, wide ? 115 : 80);
    ehCLK_->installEventFilter(this);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    layout->addWidget(split, 1);

    auto* searchRow = new QHBoxLayout;
    lbSXCL_ = new QLabel(QStringLiteral("筛选材料"), this);
    searchRow->addWidget(lbSXCL_);
    beSXCL_ = new QLineEdit(this);
    beSXCL_->setObjectName(QStringLiteral("beSXCL"));
    beSXCL_->installEventFilter(this);
    searchRow->addWidget(beSXCL_, 1);
    auto* go = new QToolButton(this);
    go->setText(QStringLiteral("…"));
    go->setToolTip(QStringLiteral("筛选"));
    searchRow->addWidget(go);
    layout->addLayout(searchRow);
    ExitEditText(beSXCL_, kSearchHint);

    // Picking a library opens it before listeners hear of it; setLibraries blocks this signal so
    // its own opening emits no libraryChanged.
    connect(cbCLK_, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        openLibrary(name);
        emit libraryChanged(name);
    });
    connect(tlCLFL_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* node) { treeNodeChosen(node); });
    connect(ehCLK_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { chooseRow(i.row()); });
    connect(beSXCL_, &QLineEdit::returnPressed, this, &Table4LibraryPane::search);
    connect(go, &QToolButton::clicked, this, &Table4LibraryPane::search);
}

Table4LibraryPane::~Table4LibraryPane() {
    // The library copy is released before the members it fills go away.
    closeLibrary();
}

void Table4LibraryPane::setKindWord(const QString& kindWord) {
    kindWord_ = kindWord;
    lbSXCL_->setText(QStringLiteral("筛选") + kindWord);
}

void Table4LibraryPane::setLibraries(const QStringList& names, const QString& current) {
    {
        // Without the blocker, clear and addItems would each open a library and emit
        // libraryChanged. If current is not in names the index is -1, the text is empty and
        // openLibrary leaves the pane closed.
        const QSignalBlocker block(cbCLK_);
        cbCLK_->clear();
        cbCLK_->addItems(names);
        cbCLK_->setCurrentIndex(static_cast<int>(names.indexOf(current)));
    }
    openLibrary(cbCLK_->currentText());
}

QString Table4LibraryPane::currentLibrary() const {
    // A library that failed to open reports an empty name even though the combo box still shows
    // it.
    return library_ ? cbCLK_->currentText() : QString();
}

int Table4LibraryPane::priceDigits() const {
    return library_ ? library_->priceDigits() : 2;
}

QString Table4LibraryPane::storedFile(const QString& name) const {
    return dm_.paths().programFolder + kMaterialLibraryFolder + name + QStringLiteral(".txsc");
}

// Runs before each opening and before addBack writes the stored file, so no row, tree node or
// filter outlives the library it came from.
void Table4LibraryPane::closeLibrary() {
    library_.reset();
    all_.clear();
    listed_.clear();
    filtered_ = false;
    model_->setRows({}, 2, false);
    tlCLFL_->clear();
}

void Table4LibraryPane::openLibrary(const QString& name) {
    closeLibrary();
    ExitEditText(beSXCL_, kSearchHint);
    // The clearing sits between two ExitEditText calls so the box ends in the state ExitEditText
    // gives an empty box.
    beSXCL_->setText(QString());
    ExitEditText(beSXCL_, kSearchHint);
    if (name.isEmpty())
        return;
    auto copy = std::make_unique<MaterialLibraryCopy>();
    QString error;
    // A library that cannot be opened leaves the pane empty; the page stays usable.
    if (!copy->open(dm_, name, &error))
        return;
    // library_ is set only after a successful open, so a failure leaves currentLibrary empty and
    // priceDigits at 2.
    library_ = std::move(copy);
    rebuildTree();
    showAll();
}

// Groups are ordered by the lowest PX among their items: group A with PX 5 and 2 and group B with
// PX 3 list as A (2), then B (3). Categories and sources list by ascending code; empty FL and
// codes of 0 or less are left out.
void Table4LibraryPane::rebuildTree() {
    tlCLFL_->clear();
    // Read once per opening: tree clicks and "show all" filter this copy instead of reading a
    // large library again.
    all_ = library_ ? library_->items(QString()) : QList<LibraryItem>{};
    const QList<LibraryItem>& all = all_;
    // Groups in the order of their first position, categories and sources by code.
    std::map<QString, int> groupPx;
    std::set<int> categories, sources;
    for (const LibraryItem& r : all) {
        if (!r.fl.isEmpty()) {
            auto it = groupPx.find(r.fl);
            if (it == groupPx.end() || r.px < it->second)
                groupPx[r.fl] = r.px;
        }
        if (r.lb > 0)
            categories.insert(r.lb);
        if (r.ly > 0)
            sources.insert(r.ly);
    }
    std::vector<std::pair<int, QString>> groups;
    for (const auto& [fl, px] : groupPx)
        groups.emplace_back(px, fl);
    // The stable sort keeps groups with equal PX in the map's name order.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto root = [this](int kind, const QString& caption) {
        auto* node = new QTreeWidgetItem(tlCLFL_, {caption, QString::number(kind)});
        node->setData(0, Qt::UserRole, kind);
        return node;
    };
    // The groups root is always added, even with no groups; the category and source roots only
    // when some code exists.
    QTreeWidgetItem* g = root(RootGroups, QStringLiteral("分类"));
    for (const auto& [px, fl] : groups)
        new QTreeWidgetItem(g, {fl, QString::number(RootGroups)});
    if (!categories.empty()) {
        QTreeWidgetItem* c = root(RootCategories, QStringLiteral("类别"));
        for (int lb : categories)
            new QTreeWidgetItem(c, {materialCategoryText(lb), QString::number(lb)});
    }
    if (!sources.empty()) {
        QTreeWidgetItem* s = root(RootSources, QStringLiteral("来源"));
        for (int ly : sources)
            new QTreeWidgetItem(s, {model_->sourceText(ly), QString::number(ly)});
    }
    tlCLFL_->expandAll();
}

// A top node shows the whole library; a child filters all_ by its parent's kind, groups by caption
// and categories or sources by the code in column 1. The search box is cleared either way.
void Table4LibraryPane::treeNodeChosen(QTreeWidgetItem* node) {
    if (!node || !library_)
        return;
    beSXCL_->clear();
    ExitEditText(beSXCL_, kSearchHint);
    QTreeWidgetItem* parent = node->parent();
    if (!parent) {
        showRows(all_);
        return;
    }
    const int kind = parent->data(0, Qt::UserRole).toInt();
    const int code = node->text(1).toInt();
    const QString caption = node->text(0);
    QList<LibraryItem> rows;
    for (const LibraryItem& r : all_)
        if ((kind == RootGroups && r.fl == caption) || (kind == RootCategories && r.lb == code) ||
            (kind == RootSources && r.ly == code))
            rows << r;
    showRows(rows);
}

// Every tree, search and show-all list passes through here: it becomes the base for filterByCode,
// any code filter is dropped and the first row's name cell is made current.
void Table4LibraryPane::showRows(const QList<LibraryItem>& rows) {
    listed_ = rows;
    filtered_ = false;
    model_->setRows(rows, priceDigits(), cbCLK_->currentText() == kSmallWorks);
    if (!rows.isEmpty())
        ehCLK_->setCurrentIndex(model_->index(0, 1));
}

// After filterByCode these are only the matching rows.
QList<LibraryItem> Table4LibraryPane::shownItems() const {
    return model_->rows();
}

void Table4LibraryPane::showAll() {
    beSXCL_->clear();
    ExitEditText(beSXCL_, kSearchHint);
    showRows(all_);
}

// An empty search shows all_; otherwise the library itself is queried, and focus moves to the grid
// so keys act on the rows.
void Table4LibraryPane::search() {
    const QString text = editText(beSXCL_).trimmed();
    if (text.isEmpty()) {
        showAll();
        return;
    }
    showRows(library_ ? library_->items(text) : QList<LibraryItem>{});
    ehCLK_->setFocus();
}

// The filter always starts from listed_, never from the last filtered list: typing "12" then "1"
// widens the list again. An empty code undoes the filter; single is set only when exactly one row
// matches.
int Table4LibraryPane::filterByCode(const QString& code, std::optional<LibraryItem>* single) {
    if (single)
        single->reset();
    const QString typed = code.trimmed();
    QList<LibraryItem> rows;
    if (typed.isEmpty()) {
        clearFilter();
        rows = listed_;
    } else {
        for (const LibraryItem& r : listed_)
            if (r.dh.startsWith(typed, Qt::CaseInsensitive))
                rows << r;
        filtered_ = true;
        model_->setRows(rows, priceDigits(), cbCLK_->currentText() == kSmallWorks);
    }
    if (rows.size() == 1 && single)
        *single = rows.first();
    return static_cast<int>(rows.size());
}

void Table4LibraryPane::clearFilter() {
    // Skipping an inactive filter avoids a needless model reset.
    if (!filtered_)
        return;
    filtered_ = false;
    model_->setRows(listed_, priceDigits(), cbCLK_->currentText() == kSmallWorks);
}

int Table4LibraryPane::addBack(const QList<LibraryItem>& lines, const QString& kindWord) {
    const QString name = currentLibrary();
    // Nothing is written without lines or an open library; two or more lines need a Yes to the
    // question, whose default is No.
    if (lines.isEmpty() || name.isEmpty())
        return 0;
    if (lines.size() >= 2 && prompt_.question(addBackQuestion(kindWord), Answer::No) != Answer::Yes)
        return 0;
    // The pane's copy is closed first: the stored file is deciphered afresh, and the pane reads
    // it again afterwards.
    closeLibrary();
    const AddBackResult r = addLinesToLibrary(dm_, storedFile(name), lines);
    // An error is shown, yet the library is still reopened so the pane reflects whatever the file
    // now holds.
    if (!r.ok)
        prompt_.info(r.error);
    openLibrary(name);
    if (model_->rowCount() > 0)
        ehCLK_->setCurrentIndex(model_->index(model_->rowCount() - 1, 1));
    return r.added;
}

void Table4LibraryPane::focusNextRow() {
    // With no current row, row is -1 and the first row becomes current; on the last row the
    // selection stays.
    const int row = ehCLK_->currentIndex().row();
    ehCLK_->setFocus();
    if (row + 1 < model_->rowCount())
        ehCLK_->setCurrentIndex(model_->index(row + 1, 1));
}

void Table4LibraryPane::chooseRow(int row) {
    // Row numbers are those of the model, so a filtered list yields the filtered row.
    if (row < 0 || row >= model_->rowCount())
        return;
    emit itemChosen(model_->rows().at(row));
}

bool Table4LibraryPane::eventFilter(QObject* watched, QEvent* event) {
    // In the search box, focus toggles between edit and hint state, a double-click shows the whole
    // library and Tab jumps to the grid.
    if (watched == beSXCL_) {
        if (event->type() == QEvent::FocusIn)
            EnterEditText(beSXCL_);
        else if (event->type() == QEvent::FocusOut)
            ExitEditText(beSXCL_, kSearchHint);
        else if (event->type() == QEvent::MouseButtonDblClick)
            showAll();
        else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
            ehCLK_->setFocus();
            return true;
        }
    } else if (watched == ehCLK_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Tab from the grid empties the search box and moves into it.
        if (key == Qt::Key_Tab) {
            beSXCL_->clear();
            beSXCL_->setFocus();
            return true;
        }
        // Enter only walks down the list: picking is a double-click or a typed quantity, so a
        // user stepping through the rows never adds lines by accident.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextRow();
            return true;
        }
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Pressing 5 on the current row emits quickEntry with that row and "5"; with no current
        // row the key is still swallowed, so the grid's own keyboard search never sees it.
        if (text.size() == 1 &&
            (text[0].isDigit() || text == QLatin1String(".") || text == QLatin1String("-"))) {
            const int row = ehCLK_->currentIndex().row();
            if (row >= 0 && row < model_->rowCount())
                emit quickEntry(model_->rows().at(row), text);
            return true;
        }
    }
    // Every other event goes on unchanged.
    return QWidget::eventFilter(watched, event);
}

} // namespace quarno::ui
