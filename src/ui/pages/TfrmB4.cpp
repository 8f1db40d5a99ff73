/*
 * Hosts the Table 4 page: a tab widget with three lists (materials in tab 0, equipment in tabs 1
 * and 2), each with two tool bars and a grid, beside a vertical splitter holding the library pane
 * and a hidden adjustment pane. Every change goes through the table4 functions on the driver's
 * work context and is followed by openTable, which re-reads the list and refills its grid through
 * fillGrid and paintRow, keeping the current line by its database ID rather than its row number.
 * Each tab has an edit mode and a read-only results mode kept in results_; setDomestic chooses the
 * domestic or imported captions, columns and controls. The flags loading_, filling_ and loaded_
 * keep signal handlers from writing back while settings load or grids refill, and nothing opens
 * until enterPage has run loadSettings once. Codes typed into the code column filter the library
 * pane, and codeLine_ remembers a line still waiting for a choice among several matches.
 */
#include "TfrmB4.h"
#include "Table4AdjustmentPane.h"
#include "Table4LibraryPane.h"
#include "TfrmImportSheet.h"
#include "TfrmTHCL.h"

#include "CalcDriver.h"
#include "Formula.h"
#include "IniFile.h"
#include "ProjectSession.h"
#include "TDM.h"
#include "Table3Editing.h"
#include "UserPrompt.h"
#include "WorkParameters.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <functional>

namespace quarno::ui {

namespace {

// Role on a row's first cell holding the line's database ID; lineId reads it back and treats a
// missing value as 0, meaning "no line".
constexpr int kIdRole = Qt::UserRole + 1;
// Role on a row's first cell holding the XMLX row kind, which paintRow compares against the list's
// base number.
constexpr int kXmlxRole = Qt::UserRole + 2;

// One grid column: key is both the query column name fillGrid looks up and the name the variant
// prefixes "cs" and "sj" attach to; caption is the default header text; width is the starting
// width in pixels.
struct Column {
    const char* key;
    const char* caption;
    int width;
};

// Every column a list shows; which of them are visible depends on the page and the department.
const QList<Column>& columns() {
    // Built once; the position in this list is the grid's column index, so columnOf and columnKey
    // map key and index both ways and every grid has exactly these columns, hidden or not.
    static const QList<Column> list = {
        {"DH", "编号", 70},         {"MC", "名称", 160},  {"GG", "规格程式", 130},
        {"DW", "单位", 45},         {"SL", "数量", 65},   {"csSL", "初审数量", 65},
        {"sjSL", "审计数量", 65},   {"WBJG", "外币", 70}, {"csWBJG", "初审外币", 70},
        {"sjWBJG", "审计外币", 70}, {"JG", "单价", 70},   {"csJG", "初审单价", 70},
        {"sjJG", "审计单价", 70},   {"WBJE", "外币", 80}, {"csWBJE", "初审外币", 80},
        {"sjWBJE", "审计外币", 80}, {"JE", "合计", 85},   {"csJE", "初审合计", 85},
        {"sjJE", "审计合计", 85},   {"LB", "类别", 70},   {"LY", "来源", 45},
        {"BeiZhu", "备注", 100}};
    return list;
}

// Removes the variant prefix: "csSL" gives "SL", "sjWBJE" gives "WBJE", and "DH" or "BeiZhu" come
// back unchanged.
QString stripPrefix(const QString& key) {
    if (key.startsWith(QLatin1String("cs")) || key.startsWith(QLatin1String("sj")))
        return key.mid(2);
    return key;
}

// True for the amount columns of any variant, e.g. "JE", "csWBJE" or "sjJE".
bool isAmount(const QString& key) {
    const QString k = stripPrefix(key);
    return k == QLatin1String("JE") || k == QLatin1String("WBJE");
}
// True for the price columns of any variant, e.g. "JG" or "sjWBJG".
bool isPrice(const QString& key) {
    const QString k = stripPrefix(key);
    return k == QLatin1String("JG") || k == QLatin1String("WBJG");
}
// True for "SL", "csSL" and "sjSL".
bool isQuantity(const QString& key) {
    return stripPrefix(key) == QLatin1String("SL");
}

// The threshold is half a unit of the last digit shown: with digits 2 it is 0.005, so 0.004 or
// -0.001 give an empty string instead of "0.00" or "-0.00".
QString numberText(double v, int digits) {
    // Zero shows blank ("0.00;;  ").
    if (std::abs(v) < 0.5 * std::pow(10.0, -digits))
        return QString();
    return QString::number(v, 'f', digits);
}

// A cell editor still open posts its text before the list is left or computed.
void commitEditor(QTableWidget* grid) {
    // A focused widget inside the grid that is not the grid itself is an open cell editor.
    // Clearing the current cell and setting it back makes the view commit the editor's data and
    // close it, which fires cellChanged and so cellEdited. Row and column are read first because
    // the clear resets them to -1.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != grid && grid->isAncestorOf(focus)) {
        const int row = grid->currentRow(), column = grid->currentColumn();
        grid->setCurrentCell(-1, -1);
        grid->setCurrentCell(row, column);
    }
}

// The code cell's editor reports every keystroke, so the library pane can list the rows whose
// code starts with what is typed so far.
class CodeCellDelegate : public QStyledItemDelegate {
public:
    // The close callback is tied to closeEditor, which the view emits however the editor ends
    // (Enter, Escape, focus lost), after any commit of its data.
    CodeCellDelegate(std::function<void()> opened, std::function<void(const QString&)> typed,
                     std::function<void()> closed, QObject* parent)
        : QStyledItemDelegate(parent), opened_(std::move(opened)), typed_(std::move(typed)),
          closed_(std::move(closed)) {
        connect(this, &QAbstractItemDelegate::closeEditor, this, [this] { closed_(); });
    }
    // opened_ runs for each new editor before any keystroke; textEdited reports only the user's
    // typing, not text set by code, so the filter follows what was typed.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        opened_();
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            connect(edit, &QLineEdit::textEdited, edit, typed_);
        return w;
    }

private:
    std::function<void()> opened_;
    std::function<void(const QString&)> typed_;
    std::function<void()> closed_;
};

// Text-only buttons keep the two rows of commands narrow enough for the page.
QToolBar* makeBar(QWidget* parent) {
    auto* bar = new QToolBar(parent);
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return bar;
}

} // namespace

// The department code is read once from the configuration file and also handed to the computation
// options. The rate panel stays hidden until setDomestic(false) shows it. The library area is
// built before the tabs, and currentChanged is connected only after all three tabs exist, so the
// first addTab does not run tabChanged.
TfrmB4::TfrmB4(TDM& dm, ProjectSession& session, CalcDriver& driver, QWidget* parent)
    : QWidget(parent), dm_(dm), session_(session), driver_(driver) {
    setObjectName(QStringLiteral("frmB4"));
    setWindowTitle(QStringLiteral("表四"));
    const IniFile config(dm_.paths().configFile());
    ssbm_ = config.value(QStringLiteral("综合设置"), QStringLiteral("SSBM")).trimmed();
    options_.submittingDepartment = ssbm_;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    ratePanel_ = new QWidget(this);
    auto* rateLayout = new QHBoxLayout(ratePanel_);
    rateLayout->setContentsMargins(0, 0, 0, 0);
    rateLayout->addWidget(new QLabel(QStringLiteral("外币汇率"), ratePanel_));
    cbWBBZ_ = new QComboBox(ratePanel_);
    cbWBBZ_->setObjectName(QStringLiteral("cbWBBZ"));
    rateLayout->addWidget(cbWBBZ_);
    edWBHL_ = new QLineEdit(ratePanel_);
    edWBHL_->setObjectName(QStringLiteral("edWBHL"));
    edWBHL_->setMaximumWidth(100);
    rateLayout->addWidget(edWBHL_);
    rateLayout->addWidget(new QLabel(QStringLiteral("人民币/100外币"), ratePanel_));
    rateLayout->addStretch(1);
    ratePanel_->setVisible(false);
    layout->addWidget(ratePanel_);
    // Applied on leaving the box and on Enter, never per keystroke: a box cleared while retyping
    // must not zero every imported price.
    connect(edWBHL_, &QLineEdit::editingFinished, this, &TfrmB4::rateEntered);
    connect(cbWBBZ_, qOverload<int>(&QComboBox::activated), this, &TfrmB4::currencyChosen);

    auto* split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split, 1);
    pcB4_ = new QTabWidget(split);
    pcB4_->setObjectName(QStringLiteral("pcB4"));
    split->addWidget(pcB4_);
    side_ = new QSplitter(Qt::Vertical, split);
    split->addWidget(side_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // The library needs room for its name and model columns.
    split->setSizes({800, 520});
    buildLibraryArea();
    for (int t = 0; t < 3; ++t)
        buildTab(t);
    connect(pcB4_, &QTabWidget::currentChanged, this, &TfrmB4::tabChanged);
}

// The work context is owned by the driver; every table4 call on this page gets it from here.
WorkContext& TfrmB4::ctx() {
    return driver_.context();
}

// Switches the three tab captions between the domestic and imported sets and shows the rate panel
// only for imported lists. The category, source, analysis and supply actions exist only on table
// 0, so only that table is asked. Column captions and visibility are not changed here;
// applyColumnLooks applies them when loadSettings runs.
void TfrmB4::setDomestic(bool domestic) {
    domestic_ = domestic;
    const QStringList dom = {QStringLiteral("表四甲（主要材料表）"),
                             QStringLiteral("表四甲（需要安装设备表）"),
                             QStringLiteral("表四甲（不需要安装设备表）")};
    const QStringList imp = {QStringLiteral("表四乙（引进主要材料表）"),
                             QStringLiteral("表四乙（引进需要安装设备表）"),
                             QStringLiteral("表四乙（引进不需要安装设备表）")};
    for (int t = 0; t < 3; ++t)
        pcB4_->setTabText(t, (domestic ? dom : imp)[t]);
    ratePanel_->setVisible(!domestic);
    // Category, source, analysis and the supply boxes belong to the domestic materials.
    for (const QString& text :
         {QStringLiteral("材料类别统一设置"), QStringLiteral("材料来源统一设置"),
          QStringLiteral("材料来源为空转为“甲供”"), QStringLiteral("依据表三甲分析主材")})
        if (QAction* a = action(0, text))
            a->setVisible(domestic);
    for (const QString& text : {QStringLiteral("分甲供乙供"), QStringLiteral("甲供材计入表二")})
        if (QAction* a = action(0, text))
            a->setVisible(domestic);
}

// The names are kept for the replace dialog, which replaceLine opens with this list and the pane's
// current library.
void TfrmB4::setLibraries(const QStringList& names, const QString& current) {
    libraries_ = names;
    library_ = current;
    libraryPane_->setLibraries(names, current);
}

// The side splitter holds the library pane above and the adjustment pane below, the latter hidden
// until toggled. The libraryChanged connection keeps library_ in step with the pane.
void TfrmB4::buildLibraryArea() {
    libraryArea_ = new QWidget(side_);
    libraryArea_->setObjectName(QStringLiteral("libraryArea"));
    auto* l = new QVBoxLayout(libraryArea_);
    l->setContentsMargins(0, 0, 0, 0);
    libraryPane_ = new Table4LibraryPane(dm_, *dm_.prompt(), libraryArea_);
    l->addWidget(libraryPane_);
    connect(libraryPane_, &Table4LibraryPane::itemChosen, this, &TfrmB4::libraryItemChosen);
    connect(libraryPane_, &Table4LibraryPane::quickEntry, this, &TfrmB4::quickEntry);
    connect(libraryPane_, &Table4LibraryPane::libraryChanged, this,
            [this](const QString& name) { library_ = name; });
    side_->addWidget(libraryArea_);
    adjustmentArea_ = new QWidget(side_);
    adjustmentArea_->setObjectName(QStringLiteral("adjustmentArea"));
    auto* a = new QVBoxLayout(adjustmentArea_);
    a->setContentsMargins(0, 0, 0, 0);
    adjustmentPane_ = new Table4AdjustmentPane(dm_, session_, driver_, adjustmentArea_);
    a->addWidget(adjustmentPane_);
    // A changed rate or distance shows at once in the results of the list it belongs to.
    connect(adjustmentPane_, &Table4AdjustmentPane::adjustmentsChanged, this, [this] {
        // Adjustments made before the first load or while settings load are not computed; they are
        // picked up when the list is opened.
        if (loading_ || !loaded_)
            return;
        table4::computeList(ctx(), baseOf(current_), domestic_, options_);
        openTable(current_, currentId());
    });
    side_->addWidget(adjustmentArea_);
    adjustmentArea_->setVisible(false);
}

// Table 0 is the materials list and tables 1 and 2 are equipment lists; the kind word goes into
// several action captions.
void TfrmB4::buildTab(int table) {
    auto* page = new QWidget(pcB4_);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    // Two rows: the line commands, then the view and the settings of the list. One row would
    // push the last commands behind the overflow arrow beside the library pane on a 1280 screen.
    QToolBar* bar = makeBar(page);
    QToolBar* viewBar = makeBar(page);
    // toolbars_ is used by toggleResults to disable every command on both rows in results mode.
    toolbars_[table] = {bar, viewBar};
    v->addWidget(bar);
    v->addWidget(viewBar);
    const QString kind = table == 0 ? QStringLiteral("材料") : QStringLiteral("设备");
    auto& acts = actions_[table];
    // Each action is stored under its caption in this table's actions_ map, which action()
    // searches, so captions must differ within a table. The shortcut context limits a key to the
    // widgets the action is added to and their children, which is why the page gets all bar
    // actions at the end.
    auto add = [&](const QString& text, auto slot, const QKeySequence& key = {}) {
        auto* a = new QAction(text, this);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        connect(a, &QAction::triggered, this, slot);
        acts.insert(text, a);
        return a;
    };
    bar->addAction(add(QStringLiteral("插入空行"), &TfrmB4::insertLine, QKeySequence(Qt::CTRL | Qt::Key_I)));
    bar->addAction(
        add(QStringLiteral("删除当前") + kind, &TfrmB4::deleteLines, QKeySequence(Qt::CTRL | Qt::Key_D)));
    bar->addAction(add(QStringLiteral("替换"), &TfrmB4::replaceLine, QKeySequence(Qt::CTRL | Qt::Key_H)));
    bar->addAction(add(QStringLiteral("上移"), &TfrmB4::moveUp));
    bar->addAction(add(QStringLiteral("下移"), &TfrmB4::moveDown));
    if (table == 0)
        bar->addAction(add(QStringLiteral("依据表三甲分析主材"), &TfrmB4::analyseFromTable3A));
    // The import runs only in edit mode; its callback captures the tab index at the time of the
    // call and reopens that list on the new line.
    bar->addAction(add(QStringLiteral("读入Excel数据"), [this] {
        if (!results_.value(current_))
            importIntoTable4(this, dm_, ctx(), table4::entryCode(baseOf(current_)),
                             [this, t = current_](qint64 id) { openTable(t, id); });
    }));
    viewBar->addAction(add(QStringLiteral("查阅结果"), &TfrmB4::toggleResults));
    viewBar->addAction(add(kind + QStringLiteral("调整"), &TfrmB4::toggleAdjustments));
    auto* allShow = new QCheckBox(QStringLiteral("列名全显"), viewBar);
    allShow_[table] = allShow;
    // A widget on a tool bar is shown and hidden through its action.
    acts.insert(QStringLiteral("列名全显"), viewBar->addWidget(allShow));
    connect(allShow, &QCheckBox::toggled, this, [this, table] { applyColumnLooks(table); });
    if (table == 0) {
        ckJGYG_ = new QCheckBox(QStringLiteral("分甲供乙供"), viewBar);
        ckJGYG_->setObjectName(QStringLiteral("ckJGYG"));
        ckJQJGC_ = new QCheckBox(QStringLiteral("甲供材计入表二"), viewBar);
        ckJQJGC_->setObjectName(QStringLiteral("ckJQJGC"));
        acts.insert(QStringLiteral("分甲供乙供"), viewBar->addWidget(ckJGYG_));
        acts.insert(QStringLiteral("甲供材计入表二"), viewBar->addWidget(ckJQJGC_));
        // The loading_ guard keeps loadSettings' setChecked from writing the stored value back.
        // The second box is only enabled while the supply split is on.
        connect(ckJGYG_, &QCheckBox::toggled, this, [this](bool on) {
            if (loading_)
                return;
            table4::setSplitSupply(ctx(), on);
            settings_.splitSupply = on;
            ckJQJGC_->setEnabled(on);
        });
        connect(ckJQJGC_, &QCheckBox::toggled, this, [this](bool on) {
            if (loading_)
                return;
            table4::setOwnerMaterialsInTable2(ctx(), on);
            settings_.ownerMaterialsInTable2 = on;
        });
        // Source tabs for the results of the materials list; rebuilt by updateSourceTabs, hidden
        // on leaving results. A tab change reopens table 0 only in results mode, and filling_
        // stops the reopen while the tabs are being rebuilt.
        tcCLLX_ = new QTabBar(page);
        tcCLLX_->setObjectName(QStringLiteral("tcCLLX"));
        tcCLLX_->setVisible(false);
        v->addWidget(tcCLLX_);
        connect(tcCLLX_, &QTabBar::currentChanged, this, [this](int) {
            if (!loading_ && !filling_ && results_.value(0))
                openTable(0);
        });
    }

    // Object names come out as "dtB4CL", "dtB4SB1" and "dtB4SB2".
    auto* grid = new QTableWidget(page);
    grid->setObjectName(
        QStringLiteral("dtB4%1").arg(table == 0 ? QStringLiteral("CL") : QStringLiteral("SB%1").arg(table)));
    grid->setColumnCount(int(columns().size()));
    QStringList captions;
    for (const Column& c : columns())
        captions << QString::fromUtf8(c.caption);
    grid->setHorizontalHeaderLabels(captions);
    for (int c = 0; c < columns().size(); ++c)
        grid->setColumnWidth(c, columns()[c].width);
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->verticalHeader()->setVisible(false);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setSortingEnabled(false);
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    grids_[table] = grid;
    // The page filters the grid's key presses so Enter and Down on the last row follow moveAlong.
    grid->installEventFilter(this);
    v->addWidget(grid, 1);
    connect(grid, &QTableWidget::cellChanged, this, &TfrmB4::cellEdited);
    // The code column's editor drives the library filter: opening it drops any pending line, each
    // keystroke goes to codeTyped.
    grid->setItemDelegateForColumn(columnOf(QStringLiteral("DH")),
                                   new CodeCellDelegate([this] { codeLine_ = 0; },
                                                        [this](const QString& text) { codeTyped(text); },
                                                        [this] {
                                                            // Left without a choice pending (Escape, no
                                                            // match, one match taken): the pane shows its
                                                            // list again.
                                                            if (!codeLine_)
                                                                libraryPane_->clearFilter();
                                                        },
                                                        grid));
    connect(grid, &QTableWidget::currentCellChanged, this, [this] { updateCommandState(); });
    // Double-clicks do nothing in results mode.
    connect(grid, &QTableWidget::cellDoubleClicked, this, [this, table](int row, int column) {
        if (results_.value(table))
            return;
        const QString key = columnKey(column);
        const qint64 id = lineId(table, row);
        QTableWidgetItem* item = grids_[table]->item(row, column);
        // A reviewer's quantity cell painted yellow by paintRow differs from another variant.
        // Double-clicking it takes the reference quantity from SL when that column is shown,
        // otherwise from csSL, marks the list changed and reopens on the same line.
        if (id && (key == QLatin1String("csSL") || key == QLatin1String("sjSL")) && item &&
            item->background().color() == QColor(0xFF, 0xFF, 0x9D)) {
            const bool slShown = !grids_[table]->isColumnHidden(columnOf(QStringLiteral("SL")));
            table4::takeReferenceQuantity(ctx(), id, slShown ? QStringLiteral("SL") : QStringLiteral("csSL"));
            (domestic_ ? ctx().marks.table4Domestic : ctx().marks.table4Imported) = kMarkChanged;
            openTable(table, id);
        } else if (id && key == QLatin1String("MC")) {
            // A double-click on the name replaces the item through the library dialog; the name's
            // editor the double-click opened gives way to it.
            QMetaObject::invokeMethod(
                this,
                [this, table, row] {
                    if (current_ != table || results_.value(table))
                        return;
                    commitEditor(grids_[table]);
                    grids_[table]->setCurrentCell(row, columnOf(QStringLiteral("MC")));
                    replaceLine();
                },
                Qt::QueuedConnection);
        }
    });

    // The popup menu: the same commands and the bulk ones.
    grid->addAction(add(QStringLiteral("插入"), &TfrmB4::insertLine));
    grid->addAction(add(QStringLiteral("插入相同项"), &TfrmB4::insertSameItem));
    grid->addAction(add(QStringLiteral("删除"), &TfrmB4::deleteLines));
    auto* bulk = new QMenu(QStringLiteral("批量删除或清除"), this);
    // Tags 1 to 5 name the bulk operation; the captions and the work come from table4 for the same
    // tag.
    for (int tag = 1; tag <= 5; ++tag) {
        auto* a = bulk->addAction(table4::bulkCaption(tag, kind));
        connect(a, &QAction::triggered, this, [this, tag] { bulkDeleteOrClear(tag); });
    }
    acts.insert(QStringLiteral("批量删除或清除"), bulk->menuAction());
    grid->addAction(bulk->menuAction());
    if (table == 0) {
        auto* lbMenu = new QMenu(QStringLiteral("材料类别统一设置"), this);
        // The code is copied into a fresh name because a structured binding cannot be captured by
        // a lambda before C++20. An empty choice name gets a single space as its menu text.
        for (const auto& [code, name] : table4::categoryChoices()) {
            auto* a = lbMenu->addAction(name.isEmpty() ? QStringLiteral(" ") : name);
            connect(a, &QAction::triggered, this, [this, code = code] { setCategory(code); });
        }
        acts.insert(lbMenu->title(), lbMenu->menuAction());
        grid->addAction(lbMenu->menuAction());
        auto* lyMenu = new QMenu(QStringLiteral("材料来源统一设置"), this);
        for (const auto& [code, name] : table4::sourceChoices()) {
            auto* a = lyMenu->addAction(name.isEmpty() ? QStringLiteral(" ") : name);
            connect(a, &QAction::triggered, this, [this, code = code] { setSource(code); });
        }
        acts.insert(lyMenu->title(), lyMenu->menuAction());
        grid->addAction(lyMenu->menuAction());
        grid->addAction(add(QStringLiteral("材料来源为空转为“甲供”"), &TfrmB4::emptySourceToOwnerSupplied));
    }
    grid->addAction(
        add(QStringLiteral("回收到当前") + kind + QStringLiteral("库"), &TfrmB4::addBackToLibrary));
    grid->addAction(add(QStringLiteral("全选"), &TfrmB4::selectAll));
    // Adding the bar actions to the page makes their shortcuts work while the focus is anywhere in
    // the page, including the grid.
    page->addActions(bar->actions());
    page->addActions(viewBar->actions());
    pcB4_->addTab(page, QString());
}

// Returns null for an unknown table or caption; every caller checks before use.
QAction* TfrmB4::action(int table, const QString& text) const {
    return actions_.value(table).value(text);
}

// ---- loading ----

void TfrmB4::enterPage() {
    // The first entry does the full load. Later entries only re-read the page settings and reopen
    // the current list in edit mode.
    if (!loaded_) {
        loadSettings();
        return;
    }
    // The settings changed while the page is shown (ReloadSettings).
    loading_ = true;
    settings_ = table4::loadPageSettings(ctx().db, ctx().gcid);
    pcB4_->setTabVisible(2, settings_.b4BAZSB);
    // setCurrentIndex fires tabChanged, which returns at once under loading_, so current_ is set
    // from the widget directly afterwards.
    if (current_ == 2 && !settings_.b4BAZSB)
        pcB4_->setCurrentIndex(1);
    current_ = pcB4_->currentIndex();
    results_[current_] = false;
    loading_ = false;
    openTable(current_);
}

// loading_ stays set for the whole method, so openTable and the check box and tab handlers do
// nothing until the end.
void TfrmB4::loadSettings() {
    loading_ = true;
    settings_ = table4::loadPageSettings(ctx().db, ctx().gcid);
    pcB4_->setCurrentIndex(0);
    current_ = 0;
    if (!domestic_) {
        currencies_ =
            table4::readExchangeRates(dm_.paths().programFolder + QStringLiteral("ExchangeRate.dat"));
        cbWBBZ_->clear();
        for (const auto& c : currencies_)
            cbWBBZ_->addItem(c.line);
        int at = 0;
        if (!settings_.currency.isEmpty())
            for (int i = 0; i < currencies_.size(); ++i)
                if (currencies_[i].line.contains(settings_.currency)) {
                    at = i;
                    break;
                }
        cbWBBZ_->setCurrentIndex(currencies_.isEmpty() ? -1 : at);
        double r = settings_.rate;
        if (r <= 0 && at < currencies_.size())
            r = currencies_[at].rate;
        savedRate_ = r;
        edWBHL_->setText(formatNumber(r));
    }
    pcB4_->setTabVisible(2, settings_.b4BAZSB);
    ckJGYG_->setChecked(settings_.splitSupply);
    ckJQJGC_->setChecked(settings_.ownerMaterialsInTable2);
    ckJQJGC_->setEnabled(settings_.splitSupply);
    // An empty variant prefix from ctx().p() is the compiler's own view; "列名全显" is offered only
    // when a department variant is active.
    const bool department = !ctx().p().isEmpty();
    for (int t = 0; t < 3; ++t)
        if (QAction* a = action(t, QStringLiteral("列名全显")))
            a->setVisible(department);
    // The menu entry only where the analysis is not automatic.
    if (QAction* a = action(0, QStringLiteral("依据表三甲分析主材")))
        a->setVisible(domestic_);
    for (int t = 0; t < 3; ++t)
        applyColumnLooks(t);
    loading_ = false;
    loaded_ = true;
    openTable(0);
    // When the rate came from the file rather than the settings, it is applied to the current list
    // now, and the value the call reports back becomes the saved rate.
    if (!domestic_ && savedRate_ > 0 && settings_.rate <= 0) {
        double last = savedRate_;
        table4::applyExchangeRate(ctx(), currencies_.value(cbWBBZ_->currentIndex()).name,
                                  formatNumber(savedRate_), baseOf(current_), options_, &last, dm_.prompt());
        savedRate_ = last;
        openTable(current_);
    }
    // An old file without b4JGYG gets the default written (the list left is recomputed anyway).
    if (domestic_)
        table4::setSplitSupply(ctx(), settings_.splitSupply);
}

// ---- columns and painting ----

QString TfrmB4::columnKey(int column) const {
    // Out-of-range columns give an empty key, e.g. -1 when the grid has no current cell.
    return column >= 0 && column < columns().size() ? QString::fromUtf8(columns()[column].key) : QString();
}

// Linear search over the column list; -1 for an unknown key, so callers check before using the
// index.
int TfrmB4::columnOf(const QString& key) const {
    for (int c = 0; c < columns().size(); ++c)
        if (key == QLatin1String(columns()[c].key))
            return c;
    return -1;
}

// Maps each quantity, price and amount column to a Table 3A look key: prefix plus "SL" for
// quantities, "JG" for prices and "JGHJ" for amounts. For example "csWBJE" has base "WBJE" and
// looks up "csJGHJ"; "sjWBJG" looks up "sjJG". Captions start from the column list each time, so
// earlier changes do not carry over.
void TfrmB4::applyColumnLooks(int table) {
    QTableWidget* grid = grids_.value(table);
    if (!grid)
        return;
    const QString p = ctx().p();
    const bool allShow = allShow_.value(table) && allShow_.value(table)->isChecked();
    // The department columns follow the Table 3A rule: quantity, price and amount columns.
    const QHash<QString, B3JColumnLook> looks = table3AColumnLooks(p, ssbm_, allShow);
    for (int c = 0; c < columns().size(); ++c) {
        const QString key = columnKey(c);
        const QString base = stripPrefix(key);
        const QString prefix = key.left(key.size() - base.size());
        bool shown = true;
        QString caption = QString::fromUtf8(columns()[c].caption);
        if (base == QLatin1String("SL") || base == QLatin1String("JG") || base == QLatin1String("JE") ||
            base == QLatin1String("WBJG") || base == QLatin1String("WBJE")) {
            const QString lookKey = prefix + (base == QLatin1String("SL")          ? QStringLiteral("SL")
                                              : base.endsWith(QLatin1String("JE")) ? QStringLiteral("JGHJ")
                                                                                   : QStringLiteral("JG"));
            const B3JColumnLook look = looks.value(lookKey);
            shown = look.shown;
            if (base == QLatin1String("SL") && !look.caption.isEmpty())
                caption = look.caption;
            // The figures of the variant before, shown read-only to a reviewer.
            if (!look.editable && prefix.isEmpty() && !p.isEmpty()) {
                if (base == QLatin1String("JG"))
                    caption = QStringLiteral("施工单价");
                else if (base == QLatin1String("WBJG"))
                    caption = QStringLiteral("施工外币");
            }
            // Foreign-currency columns are shown only for imported lists, whatever the look says.
            if (base.startsWith(QLatin1String("WB")))
                shown = shown && !domestic_;
            if (base == QLatin1String("SL") && look.tinted)
                grid->horizontalHeaderItem(c)->setBackground(QColor(0xDB, 0xE1, 0xEC));
        }
        // Imported lists have no category or source columns; among domestic lists only materials
        // keep them.
        if (!domestic_) {
            if (base == QLatin1String("LB") || base == QLatin1String("LY"))
                shown = false;
            if (key == QLatin1String("MC"))
                caption = QStringLiteral("中文名称");
            else if (key == QLatin1String("GG"))
                caption = QStringLiteral("外文名称");
            else if (base == QLatin1String("JG") && prefix.isEmpty() && !p.isEmpty())
                caption = QStringLiteral("施工人民币"); // the compiler's price, read-only to a reviewer
            else if (base == QLatin1String("JG") || base == QLatin1String("JE"))
                caption = prefix == QLatin1String("cs")   ? QStringLiteral("初审人民币")
                          : prefix == QLatin1String("sj") ? QStringLiteral("审计人民币")
                                                          : QStringLiteral("人民币");
        } else if (table != 0 && (key == QLatin1String("LB") || key == QLatin1String("LY"))) {
            shown = false;
        }
        if (key == QLatin1String("MC") && domestic_)
            caption = table == 0 ? QStringLiteral("材料名称") : QStringLiteral("设备名称");
        grid->horizontalHeaderItem(c)->setText(caption);
        grid->setColumnHidden(c, !shown);
    }
}

// XMLX values are read relative to the list's base b from baseOf: b+6 and above shade the whole
// row, b+3 is an entered line whose text turns red when the working quantity is 0 or less, and b+1
// or b+2 shade the name cell. All items of the row must exist, which fillGrid ensures before
// calling this.
void TfrmB4::paintRow(int table, int row, bool results) {
    QTableWidget* grid = grids_[table];
    const int b = baseOf(table);
    const int xmlx = grid->item(row, 0)->data(kXmlxRole).toInt();
    const QString p = ctx().p();
    const int slColumn = columnOf(p + QStringLiteral("SL"));
    const double sl = grid->item(row, slColumn)->data(Qt::UserRole).toDouble();
    for (int c = 0; c < grid->columnCount(); ++c) {
        QTableWidgetItem* item = grid->item(row, c);
        const QString key = columnKey(c);
        if (xmlx >= b + 6) {
            item->setBackground(QColor(0xFF, 0xD9, 0xD9));
        } else if (xmlx == b + 3 && sl <= 0) {
            item->setForeground(Qt::red);
        }
        if (key == QLatin1String("MC")) {
            if (xmlx == b + 1)
                item->setBackground(QColor(0xA2, 0xD0, 0xFF));
            else if (xmlx == b + 2)
                item->setBackground(QColor(0xC4, 0xE1, 0xFF));
        }
        // On entered lines the reviewer quantities are compared by their raw values: csSL is
        // highlighted when it differs from a shown SL; sjSL when it differs from a shown SL or a
        // shown csSL. The double-click handler relies on this exact colour.
        if (xmlx == b + 3) {
            const bool slShown = !grid->isColumnHidden(columnOf(QStringLiteral("SL")));
            const bool csShown = !grid->isColumnHidden(columnOf(QStringLiteral("csSL")));
            const double v0 = grid->item(row, columnOf(QStringLiteral("SL")))->data(Qt::UserRole).toDouble();
            const double v1 =
                grid->item(row, columnOf(QStringLiteral("csSL")))->data(Qt::UserRole).toDouble();
            const double v2 =
                grid->item(row, columnOf(QStringLiteral("sjSL")))->data(Qt::UserRole).toDouble();
            if (key == QLatin1String("csSL") && slShown && csShown && v0 != v1)
                item->setBackground(QColor(0xFF, 0xFF, 0x9D));
            if (key == QLatin1String("sjSL") && ((slShown && v2 != v0) || (csShown && v2 != v1)))
                item->setBackground(QColor(0xFF, 0xFF, 0x9D));
        }
    }
    // In edit mode on the domestic materials list, a line whose LYBZ flag is 1 gets its first cell
    // shaded.
    if (!results && domestic_ && table == 0 && grid->item(row, 0)->data(Qt::UserRole + 3).toInt() == 1)
        grid->item(row, 0)->setBackground(QColor(0xE0, 0xFE, 0xE0));
}

// The signal blocker and filling_ together keep cellEdited and the source tab handler from
// reacting while items are replaced.
void TfrmB4::fillGrid(int table, const QueryResult& rows, bool results) {
    QTableWidget* grid = grids_[table];
    filling_ = true;
    QSignalBlocker block(grid);
    grid->clearContents();
    grid->setRowCount(int(rows.size()));
    const int digits = settings_.digits;
    const int idCol = rows.columnIndex(QStringLiteral("ID"));
    const int xmlxCol = rows.columnIndex(QStringLiteral("XMLX"));
    const int lybzCol = rows.columnIndex(QStringLiteral("LYBZ"));
    // Query column index for each grid column, -1 where the query lacks it; those cells get an
    // empty value and so blank text.
    QList<int> source;
    for (int c = 0; c < columns().size(); ++c)
        source << rows.columnIndex(columnKey(c));
    const QString p = ctx().p();
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows.rows[r];
        const int xmlx = xmlxCol >= 0 ? row[xmlxCol].toInt() : 0;
        // An entered line is one whose row kind ends in 3; only these show category and source
        // texts and take typing.
        const bool entry = xmlx % 10 == 3;
        for (int c = 0; c < columns().size(); ++c) {
            const QString key = columnKey(c);
            const QVariant v = source[c] >= 0 ? row[source[c]] : QVariant();
            QString text;
            // Amounts show 2 decimals, prices the page's digits setting, quantities 3; zero shows
            // blank in each case.
            if (isAmount(key))
                text = numberText(v.toDouble(), 2);
            else if (isPrice(key))
                text = numberText(v.toDouble(), digits);
            else if (isQuantity(key))
                text = numberText(v.toDouble(), 3);
            else if (key == QLatin1String("LB"))
                text = entry ? table4::categoryText(v.toInt()) : QString();
            else if (key == QLatin1String("LY"))
                text = entry ? table4::sourceText(v.toInt()) : QString();
            else
                text = v.toString();
            auto* item = new QTableWidgetItem(text);
            // The raw value stays on the item so paintRow and the reference-quantity check compare
            // numbers, not formatted text.
            item->setData(Qt::UserRole, v);
            if (isAmount(key) || isPrice(key) || isQuantity(key))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Only the working variant's figures and the texts of entered lines are typed.
            bool editable = !results && entry && !isAmount(key);
            if (isQuantity(key) || isPrice(key))
                editable = editable && key == p + stripPrefix(key);
            if (!editable)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            if (c == 0) {
                item->setData(kIdRole, idCol >= 0 ? row[idCol] : QVariant());
                item->setData(kXmlxRole, xmlx);
                item->setData(Qt::UserRole + 3, lybzCol >= 0 ? row[lybzCol].toInt() : 0);
            }
            grid->setItem(int(r), c, item);
        }
        paintRow(table, int(r), results);
    }
    // The background, row selection and absent context menu mark the results mode.
    grid->setStyleSheet(results ? QStringLiteral("QTableWidget{background:#FFFAEE}")
                                : QStringLiteral("QTableWidget{background:#F0F8FA}"));
    grid->setSelectionBehavior(results ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    grid->setContextMenuPolicy(results ? Qt::NoContextMenu : Qt::ActionsContextMenu);
    filling_ = false;
}

// ---- opening and leaving ----

void TfrmB4::openTable(int table, qint64 keepId) {
    // Nothing is read while settings load; loadSettings opens table 0 once it is done.
    if (loading_)
        return;
    QTableWidget* grid = grids_[table];
    const int b = baseOf(table);
    const int keepColumn = grid->currentColumn();
    // Edit mode opens the list and reads its entered lines; results mode reads the computed
    // results, filtered by the chosen source tab only when the source tab bar is visible on the
    // domestic materials list.
    if (!results_.value(table)) {
        table4::openList(ctx(), b, domestic_, settings_.b4FXZC);
        fillGrid(table, table4::readLines(ctx(), table4::entryCode(b)), false);
    } else {
        int filter = -1;
        const bool tabsShown = table == 0 && domestic_ && !tcCLLX_->isHidden();
        if (tabsShown && tcCLLX_->currentIndex() >= 0 && tcCLLX_->currentIndex() < sourceTags_.size())
            filter = sourceTags_[tcCLLX_->currentIndex()];
        fillGrid(table, table4::readResults(ctx(), b, domestic_, settings_.b4GLDSB, filter, tabsShown), true);
    }
    // The line is found again by ID after the refill; with no ID or a vanished line the first row
    // is taken, keeping the old column or falling back to the code column.
    int row = keepId ? rowOfLine(table, keepId) : -1;
    if (row < 0 && grid->rowCount() > 0)
        row = 0;
    if (row >= 0)
        grid->setCurrentCell(row, keepColumn >= 0 ? keepColumn : columnOf(QStringLiteral("DH")));
    updateCommandState();
    syncPanes();
}

// The panes follow the list shown: the library pane's kind word, the adjustment pane's list.
void TfrmB4::syncPanes() {
    // The adjustment pane is given the list's entry code, so its changes apply to the list on
    // screen.
    libraryPane_->setKindWord(current_ == 0 ? QStringLiteral("材料") : QStringLiteral("设备"));
    adjustmentPane_->setWork(ctx().gcid, domestic_, table4::entryCode(baseOf(current_)));
}

// Field-by-field copy of a library row into the form the table4 calls take.
table4::ItemSource TfrmB4::itemSource(const LibraryItem& item) {
    table4::ItemSource s;
    s.dh = item.dh;
    s.mc = item.mc;
    s.gg = item.gg;
    s.dw = item.dw;
    s.jg = item.jg;
    s.lb = item.lb;
    s.ly = item.ly;
    s.beiZhu = item.beiZhu;
    return s;
}

// The entered lines among the selected rows, as library rows for adding them back.
QList<LibraryItem> TfrmB4::selectedLibraryItems() {
    // Rows come out in the order of the query, not of the selection; the price is taken from the
    // working variant, e.g. "csJG" when the prefix is "cs".
    const QList<qint64> ids = selectedIds();
    const QueryResult rows = table4::readLines(ctx(), table4::entryCode(baseOf(current_)));
    QList<LibraryItem> items;
    const QString p = ctx().p();
    for (size_t r = 0; r < rows.rows.size(); ++r) {
        if (!ids.contains(rows.value(r, QStringLiteral("ID")).toLongLong()))
            continue;
        LibraryItem item;
        item.dh = rows.value(r, QStringLiteral("DH")).toString();
        item.mc = rows.value(r, QStringLiteral("MC")).toString();
        item.gg = rows.value(r, QStringLiteral("GG")).toString();
        item.dw = rows.value(r, QStringLiteral("DW")).toString();
        item.jg = rows.value(r, p + QStringLiteral("JG")).toDouble();
        item.lb = rows.value(r, QStringLiteral("LB")).toInt();
        item.ly = rows.value(r, QStringLiteral("LY")).toInt();
        item.beiZhu = rows.value(r, QStringLiteral("BeiZhu")).toString();
        items << item;
    }
    return items;
}

void TfrmB4::leaveTable(int table) {
    // Before the first load there is nothing to store. The open editor is committed first so its
    // text reaches the list before table4 leaves it.
    if (loading_ || !loaded_)
        return;
    QTableWidget* grid = grids_[table];
    commitEditor(grid);
    if (results_.value(table)) {
        results_[table] = false;
        if (QAction* a = action(table, QStringLiteral("查阅结果")))
            a->setText(QStringLiteral("查阅结果"));
        if (table == 0)
            tcCLLX_->setVisible(false);
    }
    table4::leaveList(ctx(), baseOf(table), domestic_, options_);
}

// A pending code pick and quick entry belong to the old list and are dropped; the old list is left
// before current_ changes, because leaving uses the index passed in.
void TfrmB4::tabChanged(int index) {
    if (loading_ || !loaded_ || index < 0)
        return;
    codeLine_ = 0;
    quickEntry_ = false;
    libraryPane_->clearFilter();
    leaveTable(current_);
    current_ = index;
    openTable(index);
}

void TfrmB4::leavePage() {
    leaveTable(current_);
}

// ---- editing ----

qint64 TfrmB4::lineId(int table, int row) const {
    QTableWidget* grid = grids_.value(table);
    if (!grid || row < 0 || row >= grid->rowCount() || !grid->item(row, 0))
        return 0;
    return grid->item(row, 0)->data(kIdRole).toLongLong();
}

// Linear search; -1 when the line is not shown, e.g. after it was deleted.
int TfrmB4::rowOfLine(int table, qint64 id) const {
    QTableWidget* grid = grids_.value(table);
    for (int r = 0; grid && r < grid->rowCount(); ++r)
        if (lineId(table, r) == id)
            return r;
    return -1;
}

// With no current row, currentRow is -1 and lineId returns 0.
qint64 TfrmB4::currentId() const {
    return lineId(current_, grids_[current_]->currentRow());
}

// Each selected row counts once however many cells are selected in it; IDs come in ascending row
// order and rows without an ID are skipped.
QList<qint64> TfrmB4::selectedIds() const {
    QList<qint64> ids;
    QTableWidget* grid = grids_[current_];
    QList<int> rows;
    for (const QModelIndex& i : grid->selectionModel()->selectedIndexes())
        if (!rows.contains(i.row()))
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    for (int r : rows)
        if (const qint64 id = lineId(current_, r))
            ids << id;
    return ids;
}

void TfrmB4::cellEdited(int row, int column) {
    // The three grids share this slot, so edits from a grid other than the current one are
    // ignored.
    if (filling_ || loading_ || results_.value(current_))
        return;
    QTableWidget* grid = grids_[current_];
    if (grid != sender())
        return;
    const qint64 id = lineId(current_, row);
    QTableWidgetItem* item = grid->item(row, column);
    if (!id || !item)
        return;
    const QString key = columnKey(column);
    const QString p = ctx().p();
    QString engineKey = key;
    // Only the working variant's quantity or price is stored, under its unprefixed name: "csSL"
    // with prefix "cs" is sent as "SL".
    if (isQuantity(key) || isPrice(key)) {
        if (key != p + stripPrefix(key))
            return;
        engineKey = stripPrefix(key);
    }
    // setCell returns whether the value was stored; only then is the domestic or imported list
    // marked changed.
    if (table4::setCell(ctx(), id, engineKey, item->text(), !domestic_, settings_.digits, savedRate_, dm_.prompt()))
        (domestic_ ? ctx().marks.table4Domestic : ctx().marks.table4Imported) = kMarkChanged;
    // A changed code goes on to look up the library item for this line.
    if (key == QLatin1String("DH"))
        pickByCode(id, item->text());
    // The refill rebuilds every item, so the cell is found again by line ID and the edited column
    // restored.
    const int keep = column;
    openTable(current_, id);
    grid->setCurrentCell(rowOfLine(current_, id), keep);
}

// Line commands need at least one line and edit mode. Up needs a row above, down a row below; the
// results toggle needs lines to compute or results to leave. The rate boxes are locked in results
// mode.
void TfrmB4::updateCommandState() {
    const int t = current_;
    const bool results = results_.value(t);
    QTableWidget* grid = grids_.value(t);
    const bool hasLines = grid && grid->rowCount() > 0 && !results;
    for (const QString& text :
         {QStringLiteral("删除"), QStringLiteral("删除当前材料"), QStringLiteral("删除当前设备"),
          QStringLiteral("批量删除或清除"), QStringLiteral("替换"), QStringLiteral("插入相同项"),
          QStringLiteral("材料类别统一设置"), QStringLiteral("材料来源统一设置"),
          QStringLiteral("材料来源为空转为“甲供”")})
        if (QAction* a = action(t, text))
            a->setEnabled(hasLines);
    const int row = grid ? grid->currentRow() : -1;
    if (QAction* a = action(t, QStringLiteral("上移")))
        a->setEnabled(hasLines && row > 0);
    if (QAction* a = action(t, QStringLiteral("下移")))
        a->setEnabled(hasLines && row >= 0 && row < grid->rowCount() - 1);
    for (const QString& text :
         {QStringLiteral("插入空行"), QStringLiteral("插入"), QStringLiteral("依据表三甲分析主材"),
          QStringLiteral("材料调整"), QStringLiteral("设备调整")})
        if (QAction* a = action(t, text))
            a->setEnabled(!results);
    if (QAction* a = action(t, QStringLiteral("查阅结果")))
        a->setEnabled(results || (grid && grid->rowCount() > 0));
    cbWBBZ_->setEnabled(!results);
    edWBHL_->setEnabled(!results);
}

bool TfrmB4::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // grids_.key gives -1 for any watched object that is not one of the grids.
        const int table = grids_.key(qobject_cast<QTableWidget*>(watched), -1);
        // Keys typed into an open cell editor go to the editor, not here.
        if (table >= 0 && !results_.value(table)) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Enter is taken over to move along the entry path; Down on the last row adds a line.
            // Returning true stops the grid from handling the key.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                moveAlong(table, false);
                return true;
            }
            if (key == Qt::Key_Down && grids_[table]->currentRow() == grids_[table]->rowCount() - 1) {
                moveAlong(table, true);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmB4::moveAlong(int table, bool down) {
    QTableWidget* grid = grids_[table];
    // After a quick entry the first Enter stores the quantity and returns to the next row of the
    // library pane, when that pane is shown. The flag is cleared either way.
    if (quickEntry_ && !down) {
        quickEntry_ = false;
        if (libraryArea_->isVisible()) {
            commitEditor(grid);
            libraryPane_->focusNextRow();
            return;
        }
    }
    // An open editor is stored first: storing refills the list and puts the focus back on the
    // edited cell, so the move is taken from the line, not from the row number.
    const qint64 line = lineId(table, grid->currentRow());
    const QString key = columnKey(grid->currentColumn());
    commitEditor(grid);
    // Without a line ID the row number is used as it stands.
    const int row = line ? rowOfLine(table, line) : grid->currentRow();
    if (row < 0)
        return;
    const QString p = ctx().p();
    const QString quantity = p + QStringLiteral("SL");
    // The entry path uses the working variant: the code goes to quantity, quantity to price, price
    // to the next row's quantity, and the remark to the next row's code. With prefix "sj" on a
    // domestic list: DH, sjSL, sjJG, then sjSL of the next row. Imported lists use the foreign
    // price column.
    const QString price = p + (domestic_ ? QStringLiteral("JG") : QStringLiteral("WBJG"));
    int nextRow = row;
    QString nextKey;
    if (down) {
        nextRow = row + 1;
        nextKey = key;
    } else if (key == QLatin1String("DH")) {
        nextKey = quantity;
    } else if (key == quantity) {
        nextKey = price;
    } else if (key == p + QStringLiteral("JG") || key == p + QStringLiteral("WBJG")) {
        nextRow = row + 1;
        nextKey = quantity;
    } else if (key == QLatin1String("BeiZhu")) {
        nextRow = row + 1;
        nextKey = QStringLiteral("DH");
    } else {
        // Any other column moves to the next visible column; past the last visible one the key is
        // empty and the cursor stays.
        int c = grid->currentColumn() + 1;
        while (c < grid->columnCount() && grid->isColumnHidden(c))
            ++c;
        nextKey = columnKey(c);
    }
    // Past the last row a blank line is appended and the list reopened on it, unless the last
    // line's ZLID starts with "LS".
    if (nextRow >= grid->rowCount()) {
        const qint64 last = lineId(table, grid->rowCount() - 1);
        const QString zlid =
            dm_.ReadValue(ctx().db, QStringLiteral("SELECT coalesce(ZLID,'') FROM B4 WHERE ID=?1"), {last},
                          QString())
                .toString();
        if (zlid.startsWith(QLatin1String("LS")))
            return;
        const qint64 id = table4::insertBlankLine(ctx(), table4::entryCode(baseOf(table)));
        openTable(table, id);
        nextRow = rowOfLine(table, id);
    }
    const int c = columnOf(nextKey);
    if (nextRow >= 0 && c >= 0)
        grid->setCurrentCell(nextRow, c);
}

// ---- commands ----

void TfrmB4::insertLine() {
    if (results_.value(current_))
        return;
    const qint64 cur = currentId();
    const int px =
        cur ? dm_.ReadValue(ctx().db, QStringLiteral("SELECT PX FROM B4 WHERE ID=?1"), {cur}, 0).toInt() : 0;
    const qint64 id = table4::insertBlankLine(ctx(), table4::entryCode(baseOf(current_)), px);
    openTable(current_, id);
    QTableWidget* grid = grids_[current_];
    grid->setCurrentCell(rowOfLine(current_, id), columnOf(QStringLiteral("DH")));
}

// Copies the current line into a new one; imported lists use the digits setting and the saved
// rate.
void TfrmB4::insertSameItem() {
    const qint64 cur = currentId();
    if (!cur || results_.value(current_))
        return;
    const qint64 id = table4::insertSameItem(ctx(), table4::entryCode(baseOf(current_)), cur, !domestic_,
                                             settings_.digits, savedRate_);
    (domestic_ ? ctx().marks.table4Domestic : ctx().marks.table4Imported) = kMarkChanged;
    openTable(current_, id);
}

void TfrmB4::deleteLines() {
    if (results_.value(current_))
        return;
    QList<qint64> ids = selectedIds();
    // Fewer than two selected rows delete only the current line; e.g. three selected rows delete
    // all three.
    if (ids.size() < 2)
        ids = {currentId()};
    if (ids.isEmpty() || ids.first() == 0)
        return;
    QTableWidget* grid = grids_[current_];
    const int row = grid->currentRow();
    // When deleteSelectedLines returns false nothing is marked or refilled.
    if (!table4::deleteSelectedLines(ctx(), table4::entryCode(baseOf(current_)), ids, dm_.prompt()))
        return;
    (domestic_ ? ctx().marks.table4Domestic : ctx().marks.table4Imported) = kMarkChanged;
    // The line after the old current row is read before the refill; the cursor then goes to the
    // same row number, or the last row when the list became shorter.
    openTable(current_, lineId(current_, row + 1));
    if (grid->rowCount() > 0)
        grid->setCurrentCell(qMin(row, grid->rowCount() - 1), qMax(0, grid->currentColumn()));
}

// The tag comes from the bulk menu, 1 to 5. The current line is read from the grid still showing
// the old rows; if it was deleted the reopen falls back to the first row.
void TfrmB4::bulkDeleteOrClear(int tag) {
    const int b = baseOf(current_);
    if (table4::bulkDeleteOrClear(ctx(), table4::entryCode(b), tag, table4::kindWord(b), dm_.prompt()))
        (domestic_ ? ctx().marks.table4Domestic : ctx().marks.table4Imported) = kMarkChanged;
    openTable(current_, currentId());
}

void TfrmB4::replaceLine() {
    if (results_.value(current_) || !currentId())
        return;
    // Committing may refill the grid, so the current line's ID is read again afterwards.
    commitEditor(grids_[current_]);
    const qint64 id = currentId();
    QString mc, gg;
    const QueryResult rows = table4::readLines(ctx(), table4::entryCode(baseOf(current_)));
    // The name and model for the dialog are taken from the stored line, not from the grid text.
    for (size_t r = 0; r < rows.rows.size(); ++r)
        if (rows.value(r, QStringLiteral("ID")).toLongLong() == id) {
            mc = rows.value(r, QStringLiteral("MC")).toString();
            gg = rows.value(r, QStringLiteral("GG")).toString();
        }
    const QString kind = current_ == 0 ? QStringLiteral("材料") : QStringLiteral("设备");
    const auto chosen =
        TfrmTHCL::choose(this, dm_, *dm_.prompt(), kind, libraries_, libraryPane_->currentLibrary(), mc, gg);
    if (chosen)
        applyItem(itemSource(*chosen), false);
}

// Applies to the selected lines; these commands exist only on the domestic materials list, hence
// the domestic mark.
void TfrmB4::setCategory(int lb) {
    const qint64 keep = currentId();
    table4::setCategory(ctx(), table4::entryCode(baseOf(current_)), selectedIds(), lb);
    ctx().marks.table4Domestic = kMarkChanged;
    openTable(current_, keep);
}

void TfrmB4::setSource(int ly) {
    const qint64 keep = currentId();
    table4::setSource(ctx(), table4::entryCode(baseOf(current_)), selectedIds(), ly);
    ctx().marks.table4Domestic = kMarkChanged;
    openTable(current_, keep);
}

void TfrmB4::emptySourceToOwnerSupplied() {
    const qint64 keep = currentId();
    table4::emptySourceToOwnerSupplied(ctx(), table4::entryCode(baseOf(current_)));
    ctx().marks.table4Domestic = kMarkChanged;
    openTable(current_, keep);
}

void TfrmB4::analyseFromTable3A() {
    // Only on the domestic materials list in edit mode.
    if (!domestic_ || current_ != 0 || results_.value(0))
        return;
    if (table4::analyseFromTable3A(ctx(), dm_.prompt()))
        ctx().marks.table4Domestic = kMarkChanged;
    openTable(0);
}

void TfrmB4::addBackToLibrary() {
    if (results_.value(current_))
        return;
    // The open editor is committed so the lines are read with their latest text.
    commitEditor(grids_[current_]);
    libraryPane_->addBack(selectedLibraryItems(),
                          current_ == 0 ? QStringLiteral("材料") : QStringLiteral("设备"));
}

void TfrmB4::selectAll() {
    grids_[current_]->selectAll();
}

void TfrmB4::moveUp() {
    const qint64 id = currentId();
    // moveLine reports whether the line moved; e.g. the first line moved up returns false and
    // nothing is refilled.
    if (id && table4::moveLine(ctx(), table4::entryCode(baseOf(current_)), id, -1))
        openTable(current_, id);
}

void TfrmB4::moveDown() {
    const qint64 id = currentId();
    if (id && table4::moveLine(ctx(), table4::entryCode(baseOf(current_)), id, 1))
        openTable(current_, id);
}

// Entering results computes the list first, then disables every command on both bars except this
// toggle, whose caption becomes "恢复编辑". Leaving enables all bar commands again; openTable then
// lets updateCommandState set the line commands by their own rules.
void TfrmB4::toggleResults() {
    const int t = current_;
    QAction* a = action(t, QStringLiteral("查阅结果"));
    if (!results_.value(t)) {
        QTableWidget* grid = grids_[t];
        commitEditor(grid);
        table4::computeList(ctx(), baseOf(t), domestic_, options_);
        results_[t] = true;
        for (QToolBar* bar : toolbars_[t])
            for (QAction* other : bar->actions())
                other->setEnabled(other == a);
        if (a)
            a->setText(QStringLiteral("恢复编辑"));
        if (t == 0 && domestic_)
            updateSourceTabs();
    } else {
        results_[t] = false;
        if (a)
            a->setText(QStringLiteral("查阅结果"));
        for (QToolBar* bar : toolbars_[t])
            for (QAction* other : bar->actions())
                other->setEnabled(true);
        if (t == 0)
            tcCLLX_->setVisible(false);
    }
    openTable(t);
}

// Rebuilt under filling_ so removing and adding tabs does not reopen the list. sourceTags_ holds
// each tab's source tag at the tab's index. With one tab the bar stays hidden and openTable
// applies no source filter.
void TfrmB4::updateSourceTabs() {
    filling_ = true;
    while (tcCLLX_->count() > 0)
        tcCLLX_->removeTab(0);
    sourceTags_.clear();
    for (const auto& [tag, caption] :
         table4::resultSourceTabs(ctx(), settings_.b4GLDSB, settings_.splitSupply)) {
        tcCLLX_->addTab(caption);
        sourceTags_ << tag;
    }
    tcCLLX_->setVisible(tcCLLX_->count() > 1);
    tcCLLX_->setCurrentIndex(0);
    filling_ = false;
}

void TfrmB4::toggleAdjustments() {
    adjustmentArea_->setVisible(!adjustmentArea_->isVisible());
}

// newLine adds the item as a new line; otherwise it is applied to the current line. A result of 0
// means nothing was stored, e.g. no current line or a refusal from table4.
qint64 TfrmB4::applyItem(const table4::ItemSource& item, bool newLine) {
    if (results_.value(current_))
        return 0;
    const int entry = table4::entryCode(baseOf(current_));
    qint64 id = 0;
    if (newLine) {
        id = table4::pickLibraryItem(ctx(), entry, item, !domestic_, settings_.digits, savedRate_,
                                     dm_.prompt());
    } else {
        id = currentId();
        if (id && !table4::applyLibraryItem(ctx(), id, item, true, !domestic_, settings_.digits, savedRate_,
                                            dm_.prompt()))
            id = 0;
    }
    if (!id) {
        // A refused pick ends the code filter too.
        codeLine_ = 0;
        libraryPane_->clearFilter();
        return 0;
    }
    (domestic_ ? ctx().marks.table4Domestic : ctx().marks.table4Imported) = kMarkChanged;
    openTable(current_, id);
    // The cursor goes to the working quantity, the next value to type for a picked item.
    grids_[current_]->setCurrentCell(rowOfLine(current_, id), columnOf(ctx().p() + QStringLiteral("SL")));
    return id;
}

void TfrmB4::codeTyped(const QString& code) {
    if (results_.value(current_))
        return;
    // While typing no line waits for a choice yet; the pane shows the rows whose code starts with
    // the text.
    codeLine_ = 0;
    libraryPane_->filterByCode(code);
}

// Runs when a code is committed. An empty code clears the filter. Exactly one match fills the line
// at once. Several matches keep the filter and remember the line in codeLine_ for
// libraryItemChosen. No match clears the filter.
void TfrmB4::pickByCode(qint64 id, const QString& code) {
    codeLine_ = 0;
    if (code.trimmed().isEmpty()) {
        libraryPane_->clearFilter();
        return;
    }
    std::optional<LibraryItem> single;
    const int count = libraryPane_->filterByCode(code, &single);
    if (single) {
        if (table4::applyLibraryItem(ctx(), id, itemSource(*single), true, !domestic_, settings_.digits,
                                     savedRate_, dm_.prompt()))
            (domestic_ ? ctx().marks.table4Domestic : ctx().marks.table4Imported) = kMarkChanged;
        libraryPane_->clearFilter();
    } else if (count > 1) {
        codeLine_ = id;
    } else {
        libraryPane_->clearFilter();
    }
}

void TfrmB4::libraryItemChosen(const LibraryItem& item) {
    // A row chosen among those the line's code matched fills that line while it has no name yet;
    // otherwise a pick is a new line at the end.
    const qint64 line = codeLine_;
    codeLine_ = 0;
    // The line is filled only while the pane is still filtered by code, in edit mode, the line is
    // still shown and its stored name is still empty.
    if (line && libraryPane_->codeFiltered() && !results_.value(current_)) {
        const int row = rowOfLine(current_, line);
        if (row >= 0 && table4::lineItem(ctx(), line).mc.trimmed().isEmpty()) {
            grids_[current_]->setCurrentCell(row, columnOf(QStringLiteral("DH")));
            applyItem(itemSource(item), false);
            libraryPane_->clearFilter();
            return;
        }
    }
    libraryPane_->clearFilter();
    applyItem(itemSource(item), true);
}

void TfrmB4::quickEntry(const LibraryItem& item, const QString& typed) {
    // The picked item becomes a new line; its quantity editor is opened with the typed text, and
    // quickEntry_ makes the next Enter return to the library pane.
    const qint64 id = applyItem(itemSource(item), true);
    if (!id)
        return;
    QTableWidget* grid = grids_[current_];
    const int row = rowOfLine(current_, id);
    const int column = columnOf(ctx().p() + QStringLiteral("SL"));
    if (row < 0 || column < 0)
        return;
    grid->setFocus();
    grid->setCurrentCell(row, column);
    grid->editItem(grid->item(row, column));
    // When the view has no editor widget for the cell, the typed text is not placed.
    if (auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(row, column)))) {
        editor->setText(typed);
        editor->setFocus();
    }
    quickEntry_ = true;
}

// ---- foreign currency ----

void TfrmB4::rateEntered() {
    // Runs on Enter or leaving the box, only for imported lists after the first load.
    if (loading_ || domestic_ || !loaded_)
        return;
    const QString text = edWBHL_->text().trimmed();
    double typed = 0;
    // An unchanged number does nothing, e.g. saved 650 and the box holding "650". Text that does
    // not parse still goes to applyExchangeRate, which decides.
    if (parseNumber(text, typed) && typed == savedRate_)
        return;
    const QString name = currencies_.value(cbWBBZ_->currentIndex()).name;
    double last = savedRate_;
    // On refusal the box shows the saved rate again; the signal blocker keeps that from running
    // this slot once more.
    if (!table4::applyExchangeRate(ctx(), name, text, baseOf(current_), options_, &last, dm_.prompt())) {
        QSignalBlocker block(edWBHL_);
        edWBHL_->setText(formatNumber(savedRate_));
        return;
    }
    // The rate reported back through last becomes the saved rate used by later price entries.
    savedRate_ = last;
    openTable(current_, currentId());
}

// Choosing a currency puts its file rate in the box and applies it at once; on refusal the box
// goes back to the saved rate, and the list is reopened either way.
void TfrmB4::currencyChosen(int index) {
    if (loading_ || domestic_ || index < 0 || index >= currencies_.size())
        return;
    {
        QSignalBlocker block(edWBHL_);
        edWBHL_->setText(formatNumber(currencies_[index].rate));
    }
    double last = savedRate_;
    if (table4::applyExchangeRate(ctx(), currencies_[index].name, formatNumber(currencies_[index].rate),
                                  baseOf(current_), options_, &last, dm_.prompt()))
        savedRate_ = last;
    else
        edWBHL_->setText(formatNumber(savedRate_));
    openTable(current_, currentId());
}

} // namespace quarno::ui
