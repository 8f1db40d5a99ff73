/*
 * Hosts the project management view: a tree of catalogue nodes, with projects at the top level and
 * their works beneath. It adds an optional filter bar, a panel of working folders, and actions on
 * the toolbar and context menu. browser_ owns the tick state, stored order and folders. refresh
 * rebuilds the whole tree from browser_.nodes(currentFilter()), and commands find actions by
 * caption through action(). While filling_ is set, the tree's signals ignore changes made by the
 * code itself. File commands build a fresh ProjectFileOps or BatchOutput for each run, then
 * refresh and reselect through afterChange.
 */
#include "TfrmXMGL.h"

#include "BatchOutput.h"
#include "Icons.h"
#include "ProjectChoiceDialogs.h"
#include "ProjectStatistics.h"
#include "QtPrompt.h"
#include "ReportPainter.h"
#include "TDM.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {
// kIdRole holds the node's numeric id in column 0. kKeyRole holds a project's flid or a work's
// zlid; refresh uses the project's flid to decide which works nest under it.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kKeyRole = Qt::UserRole + 2;
const QColor kTickedBackground(0xcf, 0xe3, 0xf8);
const QColor kCostColour(0x1d, 0x4e, 0xd8);

// Sorts the cost column by value, the others by text.
class CatalogueItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Cost compares the raw amount stored under Qt::UserRole. This puts 900 before 1200, although
    // the text "1200" sorts first. Other columns use locale-aware text order.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column == TfrmXMGL::colCost)
            return data(column, Qt::UserRole).toDouble() < other.data(column, Qt::UserRole).toDouble();
        return text(column).localeAwareCompare(other.text(column)) < 0;
    }
};
} // namespace

TfrmXMGL::TfrmXMGL(TDM& dm, QWidget* parent) : QWidget(parent), dm_(dm), browser_(dm) {
    setWindowTitle(QStringLiteral("项目管理"));
    dtXMGL_ = new QTreeWidget(this);
    dtXMGL_->setObjectName(QStringLiteral("dtXMGL"));
    dtXMGL_->setColumnCount(9);
    dtXMGL_->setHeaderLabels({QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("专业类别"),
                              QStringLiteral("项目阶段"), QStringLiteral("工程造价"),
                              QStringLiteral("编制单位"), QStringLiteral("编制人员"),
                              QStringLiteral("编制日期"), QStringLiteral("选择")});
    dtXMGL_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dtXMGL_->setAlternatingRowColors(true);
    dtXMGL_->setUniformRowHeights(true);
    dtXMGL_->setContextMenuPolicy(Qt::CustomContextMenu);
    dtXMGL_->setExpandsOnDoubleClick(false);
    QHeaderView* header = dtXMGL_->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(colName, QHeaderView::Stretch);
    header->setSortIndicatorShown(false);
    header->setSectionsClickable(true);
    // Starting widths for columns 0 to 8, in header order.
    const int widths[] = {150, 260, 110, 80, 110, 150, 80, 96, 44};
    for (int c = 0; c < 9; ++c)
        dtXMGL_->setColumnWidth(c, widths[c]);
    dtXMGL_->headerItem()->setTextAlignment(colCost, Qt::AlignRight | Qt::AlignVCenter);
    dtXMGL_->headerItem()->setTextAlignment(colTick, Qt::AlignCenter);

    buildToolbar();
    buildFilterBar();
    buildFolders();

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(dtXMGL_);
    splitter->addWidget(folderPanel_);
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tbXMGL_);
    layout->addWidget(filterBar_);
    layout->addWidget(splitter, 1);
    filterBar_->hide();
    folderPanel_->hide();

    connect(dtXMGL_, &QTreeWidget::itemChanged, this, &TfrmXMGL::itemChanged);
    connect(dtXMGL_, &QTreeWidget::itemClicked, this, &TfrmXMGL::itemClicked);
    connect(dtXMGL_, &QTreeWidget::itemSelectionChanged, this, &TfrmXMGL::selectionChanged);
    // A double click on the tick column is ignored, so ticking a box never opens the project.
    connect(dtXMGL_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (item && column != colTick)
            openNode(item->data(0, kIdRole).toInt());
    });
    connect(dtXMGL_, &QTreeWidget::customContextMenuRequested, this, &TfrmXMGL::contextMenu);
    // Clicking the column that is already sorted ascending switches it to descending. Any other
    // click sorts ascending, so a third click on cost goes back to ascending. Setting sorted_
    // disables the move commands until the order is restored.
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        if (column == colTick)
            return;
        const Qt::SortOrder order = sorted_ && dtXMGL_->sortColumn() == column &&
                                            dtXMGL_->header()->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        sorted_ = true;
        dtXMGL_->header()->setSortIndicatorShown(true);
        dtXMGL_->sortItems(column, order);
        updateCommands();
    });

    // prepareOnOpen gives the id of the last opened node. It is looked up only after refresh has
    // built the items, then revealed by expanding its parent and itself.
    const int lastOpened = browser_.prepareOnOpen();
    refresh();
    if (QTreeWidgetItem* item = itemFor(lastOpened)) {
        dtXMGL_->setCurrentItem(item);
        if (item->parent())
            item->parent()->setExpanded(true);
        item->setExpanded(true);
    }
}

// Searches every child QAction by its visible text and returns the first match, or null. Captions
// therefore double as unique keys, and the enabling code and context menu depend on them.
QAction* TfrmXMGL::action(const QString& caption) const {
    for (QAction* a : findChildren<QAction*>())
        if (a->text() == caption)
            return a;
    return nullptr;
}

void TfrmXMGL::buildToolbar() {
    tbXMGL_ = new QToolBar(this);
    tbXMGL_->setIconSize(QSize(20, 20));
    tbXMGL_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* folders = tbXMGL_->addAction(appIcon(QStringLiteral("folder")), QStringLiteral("切换工作目录"));
    folders->setCheckable(true);
    connect(folders, &QAction::toggled, this, &TfrmXMGL::showFolders);
    tbXMGL_->addSeparator();
    QAction* filter = tbXMGL_->addAction(appIcon(QStringLiteral("filter")), QStringLiteral("筛选项目"));
    filter->setCheckable(true);
    connect(filter, &QAction::toggled, this, &TfrmXMGL::showFilterBar);
    tbXMGL_->addSeparator();
    connect(tbXMGL_->addAction(appIcon(QStringLiteral("up")), QStringLiteral("上移")), &QAction::triggered,
            this, [this] { moveCurrent(-1); });
    connect(tbXMGL_->addAction(appIcon(QStringLiteral("down")), QStringLiteral("下移")), &QAction::triggered,
            this, [this] { moveCurrent(1); });

    buildFileCommands();

    // These actions are not placed on the toolbar; they are reached through the context menu by
    // caption.
    auto* tickAll = new QAction(appIcon(QStringLiteral("tick-all")), QStringLiteral("全选"), this);
    connect(tickAll, &QAction::triggered, this, [this] {
        browser_.tickAll();
        refresh();
        dtXMGL_->collapseAll();
    });
    auto* expand = new QAction(appIcon(QStringLiteral("expand")), QStringLiteral("全部展出"), this);
    connect(expand, &QAction::triggered, dtXMGL_, &QTreeWidget::expandAll);
    auto* collapse = new QAction(appIcon(QStringLiteral("collapse")), QStringLiteral("全部折叠"), this);
    connect(collapse, &QAction::triggered, dtXMGL_, &QTreeWidget::collapseAll);
    auto* unsort = new QAction(QStringLiteral("恢复原有顺序"), this);
    // sortItems reorders only the view, so a plain refresh rebuilds the rows in browser_'s stored
    // order.
    connect(unsort, &QAction::triggered, this, [this] {
        sorted_ = false;
        dtXMGL_->header()->setSortIndicatorShown(false);
        refresh();
    });
}

// The stacked value pages are fixed: 0 for text, 1 for a combo of values, 2 for a date range.
void TfrmXMGL::buildFilterBar() {
    filterBar_ = new QWidget(this);
    filterBar_->setObjectName(QStringLiteral("filterBar"));
    auto* row = new QHBoxLayout(filterBar_);
    row->setContentsMargins(8, 4, 8, 4);
    cbKind_ = new QComboBox(filterBar_);
    cbKind_->addItems(CatalogueFilter::kindNames());
    filterValue_ = new QStackedWidget(filterBar_);
    edFilter_ = new QLineEdit(filterValue_);
    edFilter_->setClearButtonEnabled(true);
    cbFilter_ = new QComboBox(filterValue_);
    cbFilter_->setMinimumWidth(160);
    auto* dates = new QWidget(filterValue_);
    auto* dateRow = new QHBoxLayout(dates);
    dateRow->setContentsMargins(0, 0, 0, 0);
    deFrom_ = new QDateEdit(dates);
    deTo_ = new QDateEdit(dates);
    for (QDateEdit* d : {deFrom_, deTo_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    deTo_->setDate(QDate::currentDate());
    // The default range spans 30 days, including today.
    deFrom_->setDate(QDate::currentDate().addDays(-29));
    dateRow->addWidget(deFrom_);
    dateRow->addWidget(new QLabel(QStringLiteral("至"), dates));
    dateRow->addWidget(deTo_);
    filterValue_->addWidget(edFilter_);
    filterValue_->addWidget(cbFilter_);
    filterValue_->addWidget(dates);
    auto* run = new QPushButton(appIcon(QStringLiteral("filter")), QStringLiteral("筛选"), filterBar_);
    row->addWidget(new QLabel(QStringLiteral("筛选条件："), filterBar_));
    row->addWidget(cbKind_);
    row->addWidget(filterValue_, 1);
    row->addWidget(run);
    row->addStretch(1);
    // Combo index i stands for Kind(i + 1), so this index selects Category.
    cbKind_->setCurrentIndex(int(CatalogueFilter::Category) - 1);
    // Called once by hand because the index-change signal is connected only afterwards.
    filterKindChanged();
    connect(cbKind_, &QComboBox::currentIndexChanged, this, &TfrmXMGL::filterKindChanged);
    connect(run, &QPushButton::clicked, this, &TfrmXMGL::runFilter);
    connect(edFilter_, &QLineEdit::returnPressed, this, &TfrmXMGL::runFilter);
}

// Number and Name use free text, and Date uses the two date edits. Other kinds list
// browser_.filterValues for that kind, and only Organisation and Compiler also accept typed
// values.
void TfrmXMGL::filterKindChanged() {
    const auto kind = CatalogueFilter::Kind(cbKind_->currentIndex() + 1);
    switch (kind) {
    case CatalogueFilter::Number:
    case CatalogueFilter::Name:
        filterValue_->setCurrentIndex(0);
        break;
    case CatalogueFilter::Date:
        filterValue_->setCurrentIndex(2);
        break;
    default:
        cbFilter_->clear();
        cbFilter_->addItems(browser_.filterValues(kind));
        cbFilter_->setEditable(kind == CatalogueFilter::Organisation || kind == CatalogueFilter::Compiler);
        filterValue_->setCurrentIndex(1);
        break;
    }
}

// A hidden bar yields a default-constructed filter, which is what refresh uses for the unfiltered
// view.
CatalogueFilter TfrmXMGL::currentFilter() const {
    CatalogueFilter f;
    if (filterBar_->isHidden())
        return f;
    f.kind = CatalogueFilter::Kind(cbKind_->currentIndex() + 1);
    if (f.kind == CatalogueFilter::Number || f.kind == CatalogueFilter::Name)
        f.text = edFilter_->text().trimmed();
    else if (f.kind == CatalogueFilter::Date) {
        f.from = deFrom_->date();
        f.to = deTo_->date();
    } else
        f.text = cbFilter_->currentText().trimmed();
    return f;
}

// Ticks are cleared first so no project outside the new result stays ticked. Expanding everything
// shows the matching works.
void TfrmXMGL::runFilter() {
    browser_.clearTicks();
    refresh();
    dtXMGL_->expandAll();
}

void TfrmXMGL::showFilterBar(bool show) {
    // The bar will not open over an empty catalogue unless it is already showing.
    if (show && nodeCount_ == 0 && !filterBar_->isVisible())
        return;
    const int keep = currentId();
    filterBar_->setVisible(show);
    // Keeps the toolbar action's check state in step when the bar is switched from code.
    if (QAction* a = action(QStringLiteral("筛选项目")); a && a->isChecked() != show)
        a->setChecked(show);
    // Showing only prepares the value page; the tree changes when the filter is run.
    if (show) {
        filterKindChanged();
        return;
    }
    // Hiding drops the filter, so the tree is rebuilt unfiltered and the previous current node is
    // reselected.
    refresh();
    if (QTreeWidgetItem* item = itemFor(keep))
        dtXMGL_->setCurrentItem(item);
}

// With zlid given, the node whose zlid matches case-insensitively becomes current. Otherwise the
// node that was current before is kept. If neither is found, the first top-level row is used.
void TfrmXMGL::refresh(const QString& zlid) {
    const int keep = currentId();
    const QList<CatalogueNode> nodes = browser_.nodes(currentFilter());
    // filling_ stops the setCheckState calls below from reaching itemChanged. Sorting is off so
    // items stay in insertion order.
    filling_ = true;
    dtXMGL_->setSortingEnabled(false);
    dtXMGL_->clear();
    QTreeWidgetItem* project = nullptr;
    QTreeWidgetItem* target = nullptr;
    QList<QTreeWidgetItem*> expand;
    for (const CatalogueNode& n : nodes) {
        QTreeWidgetItem* item = nullptr;
        if (n.isProject()) {
            project = new CatalogueItem(dtXMGL_);
            item = project;
            item->setIcon(colNumber, appIcon(QStringLiteral("project")));
            item->setCheckState(colTick, n.ticked ? Qt::Checked : Qt::Unchecked);
            QFont f = item->font(colName);
            f.setBold(true);
            item->setFont(colName, f);
        } else {
            // A work nests under the most recent project only when its flid matches that project's
            // flid, ignoring case. Otherwise it becomes a top-level row, so browser_ must list
            // each project before its works.
            item = project && project->data(0, kKeyRole).toString().compare(n.flid, Qt::CaseInsensitive) == 0
                       ? new CatalogueItem(project)
                       : new CatalogueItem(dtXMGL_);
            item->setIcon(colNumber, appIcon(QStringLiteral("work")));
            // Only projects carry a tick box.
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        }
        item->setData(0, kIdRole, n.id);
        item->setData(0, kKeyRole, n.isProject() ? n.flid : n.zlid);
        item->setText(colNumber, n.number);
        item->setText(colName, n.name);
        item->setText(colCategory, n.category);
        item->setText(colStage, n.stage);
        item->setText(colCost, amountText(n.cost));
        item->setData(colCost, Qt::UserRole, n.cost);
        item->setTextAlignment(colCost, Qt::AlignRight | Qt::AlignVCenter);
        item->setForeground(colCost, kCostColour);
        item->setText(colOrganisation, n.organisation);
        item->setText(colCompiler, n.compiler);
        item->setText(colDate, n.date);
        // The tooltip shows the full path converted from the stored path, or just the name when
        // there is no path.
        item->setToolTip(colName, n.path.isEmpty() ? n.name : dm_.XDToZD(n.path));
        if (n.ticked)
            for (int c = 0; c < dtXMGL_->columnCount(); ++c)
                item->setBackground(c, kTickedBackground);
        if ((!zlid.isEmpty() && (n.zlid.compare(zlid, Qt::CaseInsensitive) == 0)) ||
            (zlid.isEmpty() && n.id == keep))
            target = item;
        // The project holding the last opened work is expanded.
        if (n.lastOpened && item->parent())
            expand << item->parent();
    }
    for (QTreeWidgetItem* e : expand)
        e->setExpanded(true);
    // nodeCount_ counts the nodes in the list, not the top-level rows.
    nodeCount_ = int(nodes.size());
    if (!target && dtXMGL_->topLevelItemCount() > 0)
        target = dtXMGL_->topLevelItem(0);
    if (target) {
        if (target->parent())
            target->parent()->setExpanded(true);
        dtXMGL_->setCurrentItem(target);
        dtXMGL_->scrollToItem(target);
    }
    // Reapplies the user's column sort, which the rebuild lost.
    if (sorted_)
        dtXMGL_->sortItems(dtXMGL_->sortColumn(), dtXMGL_->header()->sortIndicatorOrder());
    filling_ = false;
    updateCommands();
}

// An id of 0 or less means no node. The iterator walks every item, nested works included.
QTreeWidgetItem* TfrmXMGL::itemFor(int id) const {
    if (id <= 0)
        return nullptr;
    for (QTreeWidgetItemIterator it(dtXMGL_); *it; ++it)
        if ((*it)->data(0, kIdRole).toInt() == id)
            return *it;
    return nullptr;
}

// Returns 0 when nothing is current, which itemFor and the move checks treat as no node.
int TfrmXMGL::currentId() const {
    QTreeWidgetItem* item = dtXMGL_->currentItem();
    return item ? item->data(0, kIdRole).toInt() : 0;
}

void TfrmXMGL::updateCommands() {
    // Commands stay enabled while the filter bar is open, even when the filter matched nothing.
    const bool any = nodeCount_ > 0 || !filterBar_->isHidden();
    for (const QString& name : {QStringLiteral("全选"), QStringLiteral("筛选项目"), QStringLiteral("复制"),
                                QStringLiteral("删除"), QStringLiteral("导出"), QStringLiteral("统计分析"),
                                QStringLiteral("删除选择项目"), QStringLiteral("批量处理选择项目")})
        if (QAction* a = action(name))
            a->setEnabled(any);
    const int id = currentId();
    // Moving works only in stored order, and only where browser_ allows a step in that direction.
    if (QAction* a = action(QStringLiteral("上移")))
        a->setEnabled(!sorted_ && id > 0 && browser_.canMove(id, -1));
    if (QAction* a = action(QStringLiteral("下移")))
        a->setEnabled(!sorted_ && id > 0 && browser_.canMove(id, 1));
    if (QAction* a = action(QStringLiteral("恢复原有顺序")))
        a->setVisible(sorted_);
}

// Reacts only to the user ticking a project. Repainting the background fires itemChanged again,
// which filling_ absorbs.
void TfrmXMGL::itemChanged(QTreeWidgetItem* item, int column) {
    if (filling_ || column != colTick || item->parent())
        return;
    browser_.setTicked(item->data(0, kIdRole).toInt(), item->checkState(colTick) == Qt::Checked);
    filling_ = true;
    const QColor background = item->checkState(colTick) == Qt::Checked ? kTickedBackground : QColor();
    for (int c = 0; c < dtXMGL_->columnCount(); ++c)
        item->setBackground(c, background.isValid() ? QBrush(background) : QBrush());
    filling_ = false;
}

void TfrmXMGL::itemClicked(QTreeWidgetItem* item, int column) {
    // A multi-row selection is left to selectionChanged.
    if (!item || column == colTick || dtXMGL_->selectedItems().size() > 1)
        return;
    // A click elsewhere on a ticked row makes it the only ticked row.
    if (!item->parent() && item->checkState(colTick) == Qt::Checked) {
        const int id = item->data(0, kIdRole).toInt();
        // If projects 3 and 7 are ticked and the user clicks row 3's name, tickOnly(3) leaves only
        // 3 ticked. If 3 is already the only one, nothing is rebuilt.
        if (browser_.tickedProjects() != QList<int>{id}) {
            browser_.tickOnly(id);
            refresh();
        }
    }
}

// When two or more rows are selected, every selected project is ticked; selected works are
// ignored. Nothing changes when all selected projects are already ticked.
void TfrmXMGL::selectionChanged() {
    updateCommands();
    if (filling_)
        return;
    const QList<QTreeWidgetItem*> selected = dtXMGL_->selectedItems();
    if (selected.size() < 2)
        return;
    QList<int> ids;
    for (QTreeWidgetItem* item : selected)
        if (!item->parent() && item->checkState(colTick) != Qt::Checked)
            ids << item->data(0, kIdRole).toInt();
    if (ids.isEmpty())
        return;
    browser_.tickProjects(ids);
    filling_ = true;
    for (QTreeWidgetItem* item : selected)
        if (!item->parent()) {
            item->setCheckState(colTick, Qt::Checked);
            for (int c = 0; c < dtXMGL_->columnCount(); ++c)
                item->setBackground(c, kTickedBackground);
        }
    filling_ = false;
}

// Actions are pulled in by caption, and empty strings become separators. Hidden actions are
// skipped, so the restore-order entry appears only while sorted.
void TfrmXMGL::contextMenu(const QPoint& pos) {
    QMenu menu(this);
    for (const QString& name :
         {QStringLiteral("复制"), QStringLiteral("删除"), QStringLiteral("删除选择项目"), QString(),
          QStringLiteral("导入"), QStringLiteral("导出"), QStringLiteral("导入项目文件"),
          QStringLiteral("整理当前工作目录"), QString(), QStringLiteral("统计分析"), QString(),
          QStringLiteral("全选"), QStringLiteral("批量处理选择项目"), QString(), QStringLiteral("全部展出"),
          QStringLiteral("全部折叠"), QStringLiteral("恢复原有顺序")}) {
        if (name.isEmpty())
            menu.addSeparator();
        else if (QAction* a = action(name); a && a->isVisible())
            menu.addAction(a);
    }
    menu.exec(dtXMGL_->viewport()->mapToGlobal(pos));
}

// browser_ resolves the node to its project file and fills selection. The result is false when
// there is no file or no openProject callback.
bool TfrmXMGL::openNode(int id) {
    CatalogueSelection selection;
    const QString path = browser_.projectFileFor(id, selection);
    if (path.isEmpty() || !openProject)
        return false;
    return openProject(path, selection);
}

// direction is -1 for up and +1 for down. It is refused while sorted, because the view order is
// then not the stored order.
void TfrmXMGL::moveCurrent(int direction) {
    const int id = currentId();
    if (sorted_ || id <= 0 || !browser_.move(id, direction))
        return;
    refresh();
    if (QTreeWidgetItem* item = itemFor(id))
        dtXMGL_->setCurrentItem(item);
    updateCommands();
}

// ---- project folders --------------------------------------------------------

void TfrmXMGL::buildFolders() {
    folderPanel_ = new QWidget(this);
    auto* layout = new QVBoxLayout(folderPanel_);
    layout->setContentsMargins(0, 4, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 0, 8, 0);
    auto* title = new QLabel(QStringLiteral("工作目录（双击“默认”列切换当前目录）"), folderPanel_);
    auto* add = new QPushButton(appIcon(QStringLiteral("folder")), QStringLiteral("添加目录"), folderPanel_);
    auto* remove =
        new QPushButton(appIcon(QStringLiteral("close")), QStringLiteral("删除目录"), folderPanel_);
    bar->addWidget(title, 1);
    bar->addWidget(add);
    bar->addWidget(remove);
    dtGZML_ = new QTreeWidget(folderPanel_);
    dtGZML_->setObjectName(QStringLiteral("dtGZML"));
    dtGZML_->setRootIsDecorated(false);
    dtGZML_->setHeaderLabels({QStringLiteral("目录"), QStringLiteral("备注"), QStringLiteral("默认")});
    dtGZML_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    dtGZML_->header()->setStretchLastSection(false);
    dtGZML_->setColumnWidth(1, 200);
    dtGZML_->setColumnWidth(2, 60);
    layout->addLayout(bar);
    layout->addWidget(dtGZML_, 1);
    connect(add, &QPushButton::clicked, this, &TfrmXMGL::addFolder);
    connect(remove, &QPushButton::clicked, this, &TfrmXMGL::removeFolder);
    connect(dtGZML_, &QTreeWidget::itemDoubleClicked, this, &TfrmXMGL::folderDoubleClicked);
    // The stored path sits under UserRole + 2 and is converted to a full local path before
    // opening.
    connect(dtGZML_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        // The folder is a link that opens it in the file manager.
        if (item && column == 0 && (QApplication::keyboardModifiers() & Qt::ControlModifier))
            QDesktopServices::openUrl(
                QUrl::fromLocalFile(dm_.XDToZD(item->data(0, Qt::UserRole + 2).toString())));
    });
}

void TfrmXMGL::showFolders(bool show) {
    folderPanel_->setVisible(show);
    if (show)
        refreshFolders();
}

// Keeps the current folder selected across the rebuild by id.
void TfrmXMGL::refreshFolders() {
    const int keep = dtGZML_->currentItem() ? dtGZML_->currentItem()->data(0, kIdRole).toInt() : 0;
    dtGZML_->clear();
    for (const ProjectFolder& f : browser_.folders(true)) {
        auto* item = new QTreeWidgetItem(dtGZML_);
        item->setText(0, QDir::toNativeSeparators(dm_.XDToZD(f.path)));
        item->setToolTip(0, QStringLiteral("按住 Ctrl 单击在文件管理器中打开"));
        item->setData(0, kIdRole, f.id);
        item->setData(0, Qt::UserRole + 2, f.path);
        item->setText(1, f.remark);
        item->setText(2, f.isDefault ? QStringLiteral("✔") : QString());
        item->setTextAlignment(2, Qt::AlignCenter);
        // The default-folder icon wins over existence; a missing folder gets its own icon and
        // greyed text.
        item->setIcon(0, appIcon(f.isDefault ? QStringLiteral("folder-default")
                                             : (f.exists ? QStringLiteral("folder")
                                                         : QStringLiteral("folder-missing"))));
        if (!f.exists)
            for (int c = 0; c < 3; ++c)
                item->setForeground(c, QColor(0xa0, 0xae, 0xc0));
        QFont font = item->font(0);
        font.setUnderline(true);
        item->setFont(0, font);
        if (f.id == keep)
            dtGZML_->setCurrentItem(item);
    }
}

// The browser starts in the program folder. The list reloads only when browser_ accepts the
// folder.
void TfrmXMGL::addFolder() {
    const QString folder =
        dm_.prompt()->chooseFolder(QStringLiteral("选择文件目录"), dm_.paths().programFolder);
    if (!folder.isEmpty() && browser_.addFolder(folder))
        refreshFolders();
}

void TfrmXMGL::removeFolder() {
    QTreeWidgetItem* item = dtGZML_->currentItem();
    if (item && browser_.removeFolder(item->data(0, kIdRole).toInt()))
        refreshFolders();
}

// Only a double click on the default column acts. On success the catalogue is rebuilt with ticks
// cleared, because the default folder has changed.
void TfrmXMGL::folderDoubleClicked(QTreeWidgetItem* item, int column) {
    if (!item || column != 2)
        return;
    if (browser_.makeDefaultFolder(item->data(0, kIdRole).toInt(), dm_.progress())) {
        refreshFolders();
        browser_.clearTicks();
        refresh();
    }
}

// ---- file operations and statistics -----------------------------------------

void TfrmXMGL::buildFileCommands() {
    tbXMGL_->addSeparator();
    // Each action's object name is set to its caption. Actions with onBar false exist only for
    // menus, and the action is returned so the batch menu can include it.
    auto add = [this](const QString& icon, const QString& caption, void (TfrmXMGL::*slot)(), bool onBar) {
        auto* a = new QAction(icon.isEmpty() ? QIcon() : appIcon(icon), caption, this);
        a->setObjectName(caption);
        connect(a, &QAction::triggered, this, slot);
        if (onBar)
            tbXMGL_->addAction(a);
        return a;
    };
    add(QStringLiteral("copy"), QStringLiteral("复制"), &TfrmXMGL::copyCurrent, true);
    add(QStringLiteral("delete"), QStringLiteral("删除"), &TfrmXMGL::deleteCurrent, true);
    add(QString(), QStringLiteral("删除选择项目"), &TfrmXMGL::deleteTicked, false);
    tbXMGL_->addSeparator();
    add(QStringLiteral("import"), QStringLiteral("导入"), &TfrmXMGL::importPackages, true);
    add(QStringLiteral("export"), QStringLiteral("导出"), &TfrmXMGL::exportTicked, true);
    add(QString(), QStringLiteral("导入项目文件"), &TfrmXMGL::importProjectFiles, false);
    add(QString(), QStringLiteral("整理当前工作目录"), &TfrmXMGL::cleanUpFolder, false);
    tbXMGL_->addSeparator();
    add(QStringLiteral("statistics"), QStringLiteral("统计分析"), &TfrmXMGL::statistics, true);

    pmBatch_ = new QMenu(QStringLiteral("批量处理选择项目"), this);
    // The menu's action carries the menu title as its text, so action() and updateCommands find it
    // like any other action.
    pmBatch_->menuAction()->setObjectName(QStringLiteral("批量处理选择项目"));
    for (const QString& caption :
         {QStringLiteral("导出Excel"), QStringLiteral("导出Word"), QStringLiteral("导出PDF")}) {
        auto* a = new QAction(caption, this);
        a->setObjectName(caption);
        // The caption itself is passed on to batchExport as the output choice.
        connect(a, &QAction::triggered, this, [this, caption] { batchExport(caption); });
        pmBatch_->addAction(a);
    }
    pmBatch_->addAction(add(QString(), QStringLiteral("打印项目"), &TfrmXMGL::batchPrint, false));
    pmBatch_->addSeparator();
    pmBatch_->addAction(add(QStringLiteral("save"), QStringLiteral("保存项目"), &TfrmXMGL::batchSave, false));
}

// The ops object is built fresh for each command. Its import chooser edits the packaged list in
// place through ImportChoiceDialog and reports whether OK was pressed.
ProjectFileOps TfrmXMGL::fileOps() {
    ProjectFileOps ops(dm_);
    ops.isProjectOpen = isProjectOpen;
    ops.chooseImports = [this](QList<PackagedProject>& projects) {
        ImportChoiceDialog dialog(projects, this);
        return dialog.exec() == QDialog::Accepted;
    };
    return ops;
}

// With id 0 or an id that no longer exists, itemFor finds nothing and refresh's own choice of
// current row stands.
void TfrmXMGL::afterChange(int id) {
    refresh();
    if (QTreeWidgetItem* item = itemFor(id)) {
        dtXMGL_->setCurrentItem(item);
        dtXMGL_->scrollToItem(item);
    }
}

void TfrmXMGL::copyCurrent() {
    ProjectFileOps ops = fileOps();
    CatalogueProject project;
    if (!ops.readProject(currentId(), project))
        return;
    ProjectChoiceDialog dialog(ProjectChoiceDialog::Copy, project, this);
    // Stays -1 unless copyProject succeeds. A failed copy keeps the dialog open, so afterChange
    // runs only with a real id.
    int id = -1;
    dialog.onAccept = [&](ProjectChoiceDialog& d) {
        id = ops.copyProject(project, d.tickedWorks(), d.pasteName());
        return id > 0;
    };
    if (dialog.exec() == QDialog::Accepted)
        afterChange(id);
}

void TfrmXMGL::deleteCurrent() {
    ProjectFileOps ops = fileOps();
    CatalogueProject project;
    // An open project is refused before the dialog appears.
    if (!ops.readProject(currentId(), project) || ops.refuseOpen(project))
        return;
    ProjectChoiceDialog dialog(ProjectChoiceDialog::Delete, project, this);
    dialog.onAccept = [&](ProjectChoiceDialog& d) { return ops.deleteProject(project, d.tickedWorks()); };
    if (dialog.exec() == QDialog::Accepted)
        afterChange(project.id);
}

void TfrmXMGL::deleteTicked() {
    if (fileOps().deleteTicked())
        afterChange(0);
}

void TfrmXMGL::cleanUpFolder() {
    fileOps().cleanUpFolder();
}

void TfrmXMGL::exportTicked() {
    fileOps().exportTicked();
}

void TfrmXMGL::importPackages() {
    if (fileOps().importPackagesDialog()) {
        const QList<int> ticked = browser_.tickedProjects();
        // value(0) yields 0 when nothing is ticked.
        afterChange(ticked.value(0));
    }
}

void TfrmXMGL::importProjectFiles() {
    if (fileOps().importProjectFilesDialog()) {
        const QList<int> ticked = browser_.tickedProjects();
        afterChange(ticked.value(0));
    }
}

void TfrmXMGL::statistics() {
    ProjectStatistics(dm_).run();
}

reports::BatchOutput TfrmXMGL::batchOutput() {
    reports::BatchOutput batch(dm_);
    // Each run gets a fresh BatchOutput carrying the open-project check.
    batch.anyProjectOpen = anyProjectOpen;
    return batch;
}

void TfrmXMGL::batchSave() {
    batchOutput().saveTicked();
    // The tree is rebuilt after the batch while the current row is kept.
    afterChange(currentId());
}

void TfrmXMGL::batchExport(const QString& caption) {
    batchOutput().exportTicked(caption);
    afterChange(currentId());
}

void TfrmXMGL::batchPrint() {
    QPrinter printer(QPrinter::HighResolution);
    auto choose = [this, &printer] {
        QPrintDialog dialog(&printer, this);
        dialog.setWindowTitle(QStringLiteral("打印项目"));
        return dialog.exec() == QDialog::Accepted;
    };
    // One dialog and one print job for the run: a printer writing a file gets every project in
    // it, one after another.
    reports::PaintJob job(printer);
    // Each prepared document is appended to the same job. A failure stops with a reason for
    // printTicked to report.
    auto print = [&job](const reports::PreparedDocument& doc, QString& why) {
        if (job.append(doc))
            return true;
        why = QStringLiteral("打印失败");
        return false;
    };
    // printTicked decides when to call choose, print and the final finish.
    batchOutput().printTicked(choose, print, [&job] { return job.finish(); });
    afterChange(currentId());
}

} // namespace quarno::ui
