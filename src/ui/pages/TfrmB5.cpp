/*
 * Runs the three tabs of the Table 5 page: 表五甲 fees in a fee tree grid beside a survey-fee pane,
 * 表五乙 imported fees in a plain table with a currency name and exchange rate, and 表五丙 small-works
 * lines in a tree beside a library pane. enterPage reads the work settings to show or hide the
 * last two tabs, rebuilds the survey inputs, restores the stored stage, currency and rate, and
 * refills the visible tabs. Each edit is written to the database through a calculation helper and
 * then refills its view through a queued call. Switching tabs or leaving the page calls leaveTab,
 * and only the small-works tab does work there. loading_ mutes every change handler while widgets
 * are being filled. resultsShown_ switches the small-works tree between editable lines and
 * read-only results.
 */
#include "TfrmB5.h"

#include "CalcDriver.h"
#include "FeePages.h"
#include "FeeTree.h"
#include "FeeTreeGrid.h"
#include "Formula.h"
#include "IniFile.h"
#include "ProjectSession.h"
#include "TDM.h"
#include "Table4LibraryPane.h"
#include "Table4Lines.h"
#include "Table5Calc.h"
#include "TfrmCKBL.h"
#include "UserPrompt.h"
#include "WorkList.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {

// The role under which every table and tree item keeps the database ID of its row; each edit and
// command handler reads it back to find the row it acts on.
constexpr int kIdRole = Qt::UserRole + 1;

// Keys of the fee grid columns in display order; the YJ/FY pairs for the plain, cs and sj prefixes
// all exist as columns, and applyLooks captions, hides and unlocks them for the current prefix.
const QStringList kOrdinaryKeys = {QStringLiteral("XH"),   QStringLiteral("XM"),   QStringLiteral("YJ"),
                                   QStringLiteral("FY"),   QStringLiteral("csYJ"), QStringLiteral("csFY"),
                                   QStringLiteral("sjYJ"), QStringLiteral("sjFY"), QStringLiteral("BeiZhu")};

// 表五乙 columns: XH, XM, <v>YJ, <v>WBFY, <v>FY, BeiZhu.
enum ImportedColumn { ImXH, ImXM, ImYJ, ImWBFY, ImFY, ImBeiZhu };
// 表五丙 columns.
const QStringList kSmallKeys = {QStringLiteral("DH"), QStringLiteral("MC"), QStringLiteral("GG"),
                                QStringLiteral("DW"), QStringLiteral("SL"), QStringLiteral("JG"),
                                QStringLiteral("JE"), QStringLiteral("LY"), QStringLiteral("BeiZhu")};

// Trims and lower-cases the setting, then accepts only "1", "-1" or "true"; " TRUE " is on, while
// "yes" or an empty value is off.
bool iniOn(const QString& text) {
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("-1") || t == QLatin1String("true");
}

// Toolbars show their commands as text only, because none of the actions added here carries an
// icon.
QToolBar* newToolBar(QWidget* parent, const QString& name) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(name);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return bar;
}

// A work-type code is shown by name only when it is a multiple of ten whose tenth indexes
// smallWorksTypes(); 20 gives names[2], while 25, a negative code or a code past the list is shown
// as the bare number.
QString typeName(int ly) {
    const QStringList names = smallWorksTypes();
    const int i = ly / 10;
    return ly % 10 == 0 && i >= 0 && i < names.size() ? names[i] : QString::number(ly);
}

} // namespace

// Reads the SSBM code, which applyLooks passes on, and the survey-pane switch b5CZSJF once from
// the 综合设置 section of the config file; the tabs are added in this order because the Tab values are
// used as tab indices elsewhere.
TfrmB5::TfrmB5(TDM& dm, ProjectSession& session, CalcDriver& driver, QWidget* parent)
    : QWidget(parent), dm_(dm), session_(session), driver_(driver) {
    setObjectName(QStringLiteral("frmB5"));
    const IniFile config(dm_.paths().configFile());
    ssbm_ = config.value(QStringLiteral("综合设置"), QStringLiteral("SSBM")).trimmed();
    surveyOpen_ = iniOn(config.value(QStringLiteral("综合设置"), QStringLiteral("b5CZSJF")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    tcB5_ = new QTabWidget(this);
    tcB5_->setObjectName(QStringLiteral("tcB5"));
    layout->addWidget(tcB5_);
    buildOrdinaryTab();
    buildImportedTab();
    buildSmallWorksTab();
    // Connected only after all pages are added, so the currentChanged that QTabWidget emits when
    // its first page is added does not reach tabChanged.
    connect(tcB5_, &QTabWidget::currentChanged, this, &TfrmB5::tabChanged);
}

// Every database access and calculation call goes through the driver's current work context,
// fetched anew on each use.
WorkContext& TfrmB5::ctx() {
    return driver_.context();
}

// Looks a command up on the toolbar of the given tab by its shown text or its object name; any tab
// other than the first two maps to the small-works toolbar, and nullptr means no match.
QAction* TfrmB5::action(Tab tab, const QString& text) const {
    const QToolBar* bar = tab == TabOrdinary ? tbB5A_ : tab == TabImported ? tbB5B_ : tbB5C_;
    for (QAction* a : bar->actions())
        if (a->text() == text || a->objectName() == text)
            return a;
    return nullptr;
}

void TfrmB5::buildOrdinaryTab() {
    auto* page = new QWidget(tcB5_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    tbB5A_ = newToolBar(page, QStringLiteral("tbB5A"));
    // Adds a toolbar action, wires its triggered signal to the given lambda and returns the
    // action.
    auto add = [this](const QString& text, auto slot) {
        QAction* a = tbB5A_->addAction(text);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add(QStringLiteral("插入"), [this] { insertRow(); });
    add(QStringLiteral("插入子项"), [this] { insertChild(); });
    add(QStringLiteral("删除"), [this] { deleteRow(); });
    tbB5A_->addSeparator();
    add(QStringLiteral("导入"), [this] { importTemplate(); });
    add(QStringLiteral("导出"), [this] { exportTemplate(); });
    tbB5A_->addSeparator();
    add(QStringLiteral("刷新金额"), [this] { refreshAmounts(); });
    add(QStringLiteral("查看变量"), [this] { showVariables(); });
    top->addWidget(tbB5A_);
    ckAllShow_ = new QCheckBox(QStringLiteral("列名全显"), page);
    ckAllShow_->setObjectName(QStringLiteral("ckAllShow"));
    top->addWidget(ckAllShow_);
    top->addStretch(1);
    lbQTFMB_ = new QLabel(page);
    lbQTFMB_->setObjectName(QStringLiteral("lbQTFMB"));
    top->addWidget(lbQTFMB_);
    layout->addLayout(top);

    auto* split = new QSplitter(Qt::Horizontal, page);
    dtB5_ = new FeeTreeGrid(split);
    dtB5_->setObjectName(QStringLiteral("dtB5"));
    // Only the sequence, name and remark columns get fixed captions here; the six amount columns
    // are captioned by applyLooks for the current prefix.
    dtB5_->setColumns(kOrdinaryKeys,
                      {QStringLiteral("序号"), QStringLiteral("费用名称"), QString(), QString(), QString(),
                       QString(), QString(), QString(), QStringLiteral("备注")});
    dtB5_->setContextMenuPolicy(Qt::CustomContextMenu);
    buildSurveyPane();
    // The pane is created with the page as parent and then moved into the splitter, where it sits
    // right of the grid and gets no stretch.
    surveyPane_->setParent(split);
    split->addWidget(dtB5_);
    split->addWidget(surveyPane_);
    split->setStretchFactor(0, 1);
    layout->addWidget(split, 1);
    tcB5_->addTab(page, QStringLiteral("表五甲（工程建设其他费表）"));

    connect(ckAllShow_, &QCheckBox::toggled, this, [this] { applyLooks(); });
    connect(dtB5_, &FeeTreeGrid::cellEdited, this, &TfrmB5::ordinaryEdited);
    // Activating the formula column of the current prefix asks restoreTable5Formula to act on that
    // row, and the grid is refilled only when the call reports success.
    connect(dtB5_, &FeeTreeGrid::cellActivated, this, [this](qint64 id, const QString& key) {
        if (key == ctx().p() + QStringLiteral("YJ") && restoreTable5Formula(ctx(), id))
            reloadOrdinary();
    });
    connect(dtB5_, &QTreeWidget::currentItemChanged, this, [this] {
        if (!meSM_)
            return;
        meSM_->setPlainText(
            ctx()
                .db.scalar(QStringLiteral("SELECT SM FROM B5 WHERE ID=?1"), {dtB5_->currentId()})
                .toString());
    });
    // The context menu reuses the toolbar's own actions, so both always offer the same commands
    // with the same handlers.
    connect(dtB5_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addActions(tbB5A_->actions());
        menu.exec(dtB5_->viewport()->mapToGlobal(at));
    });
}

// The stage combo is the first form row and stays fixed; enterPage removes every later row and
// adds the inputs for the work's category in their place.
void TfrmB5::buildSurveyPane() {
    surveyPane_ = new QWidget(this);
    surveyPane_->setObjectName(QStringLiteral("pnKC"));
    surveyPane_->setMinimumWidth(260);
    auto* layout = new QVBoxLayout(surveyPane_);
    layout->setContentsMargins(2, 0, 0, 0);
    auto* box = new QGroupBox(QStringLiteral("勘察费计算"), surveyPane_);
    auto* form = new QFormLayout(box);
    cbCKJD_ = new QComboBox(box);
    cbCKJD_->setObjectName(QStringLiteral("cbCKJD"));
    cbCKJD_->addItems(surveyStages());
    form->addRow(QStringLiteral("勘察阶段"), cbCKJD_);
    surveyBox_ = box;
    layout->addWidget(box);
    auto* smBox = new QGroupBox(QStringLiteral("说明"), surveyPane_);
    auto* smLayout = new QVBoxLayout(smBox);
    meSM_ = new QPlainTextEdit(smBox);
    meSM_->setObjectName(QStringLiteral("meSM"));
    meSM_->setReadOnly(true);
    smLayout->addWidget(meSM_);
    layout->addWidget(smBox, 1);
    // A stage chosen by the user is stored and the fees are refilled; the handler does nothing
    // while loading_ is set, since enterPage sets the index from the stored b5CKJD value.
    connect(cbCKJD_, &QComboBox::currentIndexChanged, this, [this](int stage) {
        if (loading_)
            return;
        setSurveyStage(ctx(), stage);
        reloadOrdinary();
    });
}

// Builds the 表五乙 tab: a toolbar without the child-insert command, the currency name and rate
// boxes, and a six-column table laid out in ImportedColumn order.
void TfrmB5::buildImportedTab() {
    auto* page = new QWidget(tcB5_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    tbB5B_ = newToolBar(page, QStringLiteral("tbB5B"));
    // Unlike the first tab's helper, this one does not return the action, because nothing here
    // keeps a handle to it.
    auto add = [this](const QString& text, auto slot) {
        connect(tbB5B_->addAction(text), &QAction::triggered, this, slot);
    };
    add(QStringLiteral("插入"), [this] { insertRow(); });
    add(QStringLiteral("删除"), [this] { deleteRow(); });
    tbB5B_->addSeparator();
    add(QStringLiteral("导入"), [this] { importTemplate(); });
    add(QStringLiteral("导出"), [this] { exportTemplate(); });
    tbB5B_->addSeparator();
    add(QStringLiteral("刷新金额"), [this] { refreshAmounts(); });
    add(QStringLiteral("查看变量"), [this] { showVariables(); });
    top->addWidget(tbB5B_);
    top->addStretch(1);
    top->addWidget(new QLabel(QStringLiteral("外币汇率"), page));
    edWBBZ_ = new QLineEdit(page);
    edWBBZ_->setObjectName(QStringLiteral("edWBBZ"));
    edWBBZ_->setFixedWidth(70);
    top->addWidget(edWBBZ_);
    // A text box as on the imported Table 4 page: the rate rule itself refuses what is no rate.
    neWBHL_ = new QLineEdit(page);
    neWBHL_->setObjectName(QStringLiteral("neWBHL"));
    neWBHL_->setMaximumWidth(100);
    top->addWidget(neWBHL_);
    top->addWidget(new QLabel(QStringLiteral("人民币/100外币"), page));
    layout->addLayout(top);
    // Rows are selected whole so that the current item always identifies a fee row for insert and
    // delete.
    ehB5B_ = new QTableWidget(page);
    ehB5B_->setObjectName(QStringLiteral("ehB5B"));
    ehB5B_->setColumnCount(6);
    ehB5B_->verticalHeader()->setVisible(false);
    ehB5B_->verticalHeader()->setDefaultSectionSize(22);
    ehB5B_->horizontalHeader()->setStretchLastSection(true);
    ehB5B_->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(ehB5B_, 1);
    tcB5_->addTab(page, QStringLiteral("表五乙（引进工程建设其他费表）"));
    // cellChanged also fires for the setItem calls in reloadImported, so importedEdited ignores it
    // while loading_ is set.
    connect(ehB5B_, &QTableWidget::cellChanged, this, &TfrmB5::importedEdited);
    // The name is stored as b4WBBZ, the same parameter enterPage reads back; the reload reruns
    // applyLooks so the 外币(…) header shows the new name.
    connect(edWBBZ_, &QLineEdit::editingFinished, this, [this] {
        if (loading_)
            return;
        // The name only labels the foreign amounts; the rate is what prices them.
        SetWorkParameter(dm_, ctx().db, ctx().gcid, QStringLiteral("b4WBBZ"), edWBBZ_->text().trimmed());
        reloadImported();
    });
    connect(neWBHL_, &QLineEdit::editingFinished, this, &TfrmB5::rateEntered);
}

// Nothing is repriced when the typed text parses to the saved rate; text that does not parse is
// still handed to applyExchangeRate, whose refusal puts the saved rate back in the box.
void TfrmB5::rateEntered() {
    if (loading_)
        return;
    const QString text = neWBHL_->text().trimmed();
    double typed = 0;
    // With a saved rate of 650, typing "650" returns here, typing "651" goes on to reprice, and
    // typing "abc" fails to parse and also goes on.
    if (parseNumber(text, typed) && typed == savedRate_)
        return;
    // No Table 4 list is shown here, so every imported list is repriced and recomputed.
    double last = savedRate_;
    if (!table4::applyExchangeRate(ctx(), edWBBZ_->text().trimmed(), text, table4::kNoImportedListShown,
                                   options_, &last, dm_.prompt())) {
        // The signal blocker keeps the restored text from reaching any handler connected to the
        // box.
        QSignalBlocker block(neWBHL_);
        neWBHL_->setText(formatNumber(savedRate_));
        return;
    }
    savedRate_ = last;
    // The imported Table 4 page is not left from here, so what leaving it does follows now: its
    // results reach the budget variables, and the fees and Table 1 are computed again.
    driver_.RenumberRows(7);
    driver_.RebuildVariables(gcbl::kTable4);
    driver_.RecomputeFees();
    // Both tabs are refilled, because the recomputed fees change the first tab and the repriced
    // lists change the second.
    reloadOrdinary();
    reloadImported();
}

// Builds the 表五丙 tab: toolbar commands, a type menu, a results toggle, and the line tree beside a
// library pane preset to the small-works library.
void TfrmB5::buildSmallWorksTab() {
    auto* page = new QWidget(tcB5_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    tbB5C_ = newToolBar(page, QStringLiteral("tbB5C"));
    connect(tbB5C_->addAction(QStringLiteral("插入")), &QAction::triggered, this,
            [this] { insertSmallWorksLine(); });
    connect(tbB5C_->addAction(QStringLiteral("删除")), &QAction::triggered, this,
            [this] { deleteSmallWorksLines(); });
    auto* typeMenu = new QMenu(this);
    const QStringList types = smallWorksTypes();
    // One menu entry per work type; entry i sets the code i*10, the inverse of typeName, and an
    // empty type name is shown as （空）.
    for (int i = 0; i < types.size(); ++i)
        connect(typeMenu->addAction(types[i].isEmpty() ? QStringLiteral("（空）") : types[i]),
                &QAction::triggered, this, [this, i] { setSmallWorksType(i * 10); });
    QAction* typeAction = tbB5C_->addAction(QStringLiteral("类型统一设置"));
    typeAction->setMenu(typeMenu);
    // InstantPopup makes a click on the toolbar button open the type menu at once, because the
    // action itself has no handler.
    if (auto* button = qobject_cast<QToolButton*>(tbB5C_->widgetForAction(typeAction)))
        button->setPopupMode(QToolButton::InstantPopup);
    tbB5C_->addSeparator();
    acResults_ = tbB5C_->addAction(QStringLiteral("查阅结果"));
    connect(acResults_, &QAction::triggered, this, [this] { toggleResults(); });
    acExpand_ = tbB5C_->addAction(QStringLiteral("全部展开"));
    acCollapse_ = tbB5C_->addAction(QStringLiteral("全部折叠"));
    layout->addWidget(tbB5C_);
    dtB5C_ = new QTreeWidget(page);
    dtB5C_->setObjectName(QStringLiteral("dtB5C"));
    dtB5C_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dtB5C_->setHeaderLabels({QStringLiteral("编码"), QStringLiteral("名称"), QStringLiteral("规格"),
                             QStringLiteral("单位"), QStringLiteral("数量"), QStringLiteral("单价"),
                             QStringLiteral("合价"), QStringLiteral("类型"), QStringLiteral("备注")});
    // The lines beside the library they are picked from.
    auto* split = new QSplitter(Qt::Horizontal, page);
    split->addWidget(dtB5C_);
    // The library pane is the same widget the Table 4 page uses; its choices and quick entries are
    // routed to pickSmallWorksItem.
    smallLibrary_ = new Table4LibraryPane(dm_, *dm_.prompt(), split);
    smallLibrary_->setObjectName(QStringLiteral("smallWorksLibrary"));
    split->addWidget(smallLibrary_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
    tcB5_->addTab(page, QStringLiteral("表五丙(小型建筑工程费用表)"));
    connect(smallLibrary_, &Table4LibraryPane::itemChosen, this,
            [this](const LibraryItem& item) { pickSmallWorksItem(item); });
    // Quick entry picks the row and then opens the quantity cell (column 4) of the picked line,
    // which pickSmallWorksItem has made current, and seeds its editor with the typed digits.
    connect(smallLibrary_, &Table4LibraryPane::quickEntry, this,
            [this](const LibraryItem& item, const QString& typed) {
                if (!pickSmallWorksItem(item))
                    return;
                // The typed character starts the quantity of the picked line.
                QTreeWidgetItem* line = dtB5C_->currentItem();
                dtB5C_->setFocus();
                dtB5C_->editItem(line, 4);
                // The editor is looked up at the current index, which is column 4 of the new line;
                // if it is not a line edit the typed text is dropped and the empty editor stays
                // open.
                if (auto* editor = qobject_cast<QLineEdit*>(dtB5C_->indexWidget(dtB5C_->currentIndex()))) {
                    editor->setText(typed);
                    editor->setFocus();
                }
            });
    connect(acExpand_, &QAction::triggered, dtB5C_, &QTreeWidget::expandAll);
    connect(acCollapse_, &QAction::triggered, dtB5C_, &QTreeWidget::collapseAll);
    // Column edits are mapped to keys through kSmallKeys, so that list must keep the order of the
    // header labels; column 4 gives "SL", for example, and nothing is written while filling or
    // while results are shown.
    connect(dtB5C_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (loading_ || resultsShown_)
            return;
        smallWorksEdited(item->data(0, kIdRole).toLongLong(), kSmallKeys.value(column), item->text(column));
    });
}

// The imported and small-works tabs follow the work settings b4YJQC and b5XXJZF, and the survey
// pane follows the config switch read at construction.
void TfrmB5::enterPage() {
    const WorkSettings settings = WorkSettings::load(ctx().db, ctx().gcid);
    tcB5_->setTabVisible(TabImported, settings.b4YJQC);
    tcB5_->setTabVisible(TabSmallWorks, settings.b5XXJZF);
    surveyPane_->setVisible(surveyOpen_);
    // loading_ stays set while the survey inputs, stage, currency and rate are filled, so their
    // change signals do not write the values back.
    loading_ = true;
    // The inputs of the work's category.
    auto* form = static_cast<QFormLayout*>(surveyBox_->layout());
    // Removing a form row deletes its widgets along with their connections, so surveyFields_ is
    // cleared to match before the new inputs are added.
    while (form->rowCount() > 1)
        form->removeRow(1);
    surveyFields_.clear();
    const QString category =
        ctx().db.scalar(QStringLiteral("SELECT ZYLB FROM JBXX WHERE ID=?1"), {ctx().gcid}).toString();
    // One spin box per survey input of the work's ZYLB category: whole numbers for stations, three
    // decimals for kilometres, each starting from its stored parameter; the parameter name is
    // captured by value for its editingFinished handler.
    for (const SurveyInput& input : surveyInputs(category)) {
        auto* spin = new QDoubleSpinBox(surveyBox_);
        spin->setObjectName(input.parameter);
        spin->setRange(0, 1e6);
        spin->setDecimals(input.stations ? 0 : 3);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setValue(workParameterNumber(ctx().db, ctx().gcid, input.parameter));
        form->addRow(input.name + (input.stations ? QStringLiteral("（站）") : QStringLiteral("（km）")),
                     spin);
        surveyFields_.insert(input.parameter, spin);
        const QString parameter = input.parameter;
        connect(spin, &QDoubleSpinBox::editingFinished, this, [this, parameter] { surveyLeft(parameter); });
    }
    // The stored stage is clamped into 0..3 before use, so a stored 7 selects index 3 and a
    // negative value selects 0.
    cbCKJD_->setCurrentIndex(qBound(0, workParameterInt(ctx().db, ctx().gcid, QStringLiteral("b5CKJD")), 3));
    edWBBZ_->setText(workParameterText(ctx().db, ctx().gcid, QStringLiteral("b4WBBZ")));
    // savedRate_ is the baseline that rateEntered compares typed text against.
    savedRate_ = workParameterNumber(ctx().db, ctx().gcid, QStringLiteral("b4WBHL"));
    neWBHL_->setText(formatNumber(savedRate_));
    loading_ = false;
    // Each entry starts the small-works tab on its editable lines, not on results.
    resultsShown_ = false;
    applyLooks();
    // If the remembered tab has been hidden, the page falls back to the fee tab; tab_ is then set
    // to the tab actually shown, so the next tabChanged leaves the right tab.
    int shown = tcB5_->currentIndex();
    if (!tcB5_->isTabVisible(shown)) {
        tcB5_->setCurrentIndex(TabOrdinary);
        shown = TabOrdinary;
    }
    tab_ = shown;
    // The fee tab is always refilled, and the other two only when visible.
    reloadOrdinary();
    if (tcB5_->isTabVisible(TabImported))
        reloadImported();
    if (tcB5_->isTabVisible(TabSmallWorks))
        reloadSmallWorks();
}

// An open cell edit is committed first, then each survey input is offered to surveyLeft, which
// writes only values that differ from the stored ones, and last the shown tab is left.
void TfrmB5::leavePage() {
    dtB5_->finishEditing();
    for (auto it = surveyFields_.begin(); it != surveyFields_.end(); ++it)
        surveyLeft(it.key());
    leaveTab(tab_);
}

// A change to the tab already recorded does nothing; otherwise the old tab is left before tab_
// moves and the new tab is refilled from the database.
void TfrmB5::tabChanged(int index) {
    if (index == tab_)
        return;
    leaveTab(tab_);
    tab_ = index;
    if (index == TabOrdinary)
        reloadOrdinary();
    else if (index == TabImported)
        reloadImported();
    else
        reloadSmallWorks();
}

// Only a visible small-works tab has leave work: leaveSmallWorks is told whether lines, rather
// than results, were on screen, and a results view is switched back to lines.
void TfrmB5::leaveTab(int index) {
    if (index != TabSmallWorks || !tcB5_->isTabVisible(TabSmallWorks))
        return;
    leaveSmallWorks(ctx(), !resultsShown_);
    if (resultsShown_)
        toggleResults();
}

// Captions, visibility and editability of the fee columns come from feeColumnLooks for the current
// prefix; XH, XM and BeiZhu are always editable, and the show-all box appears only when a prefix
// is set.
void TfrmB5::applyLooks() {
    const QHash<QString, FeeColumnLook> looks =
        feeColumnLooks(FeeGrid::Table5, ctx().p(), ssbm_, ckAllShow_->isChecked());
    QSet<QString> editable{QStringLiteral("XH"), QStringLiteral("XM"), QStringLiteral("BeiZhu")};
    for (auto it = looks.begin(); it != looks.end(); ++it) {
        const int c = dtB5_->columnOf(it.key());
        dtB5_->headerItem()->setText(c, it.value().caption);
        dtB5_->setColumnHidden(c, !it.value().shown);
        if (it.value().editable)
            editable.insert(it.key());
    }
    dtB5_->setEditableKeys(editable);
    ckAllShow_->setVisible(!ctx().p().isEmpty());
    // Imported headers get 初审 for the cs prefix, 审计 for any other non-empty prefix and nothing for
    // none, so with sj the third column reads 审计计算依据及方法.
    const QString p = ctx().p();
    const QString prefix = p.isEmpty()                ? QString()
                           : p == QLatin1String("cs") ? QStringLiteral("初审")
                                                      : QStringLiteral("审计");
    ehB5B_->setHorizontalHeaderLabels(
        {QStringLiteral("序号"), QStringLiteral("费用名称"), prefix + QStringLiteral("计算依据及方法"),
         prefix + QStringLiteral("外币(") + edWBBZ_->text() + QStringLiteral(")"),
         prefix + QStringLiteral("折合人民币"), QStringLiteral("备注")});
}

// Loads fee rows with XMLX from 1 to 9 in PX then ID order; a failed query is reported when a
// prompt exists, but the grid is still loaded with whatever came back.
void TfrmB5::reloadOrdinary() {
    const QueryResult rows = ctx().db.query(
        QStringLiteral(
            "SELECT ID, ZLID, FLID, XH, XM, YJ, FY, csYJ, csFY, sjYJ, sjFY, BeiZhu, bzFY, bzYJ, XMLX FROM B5 "
            "WHERE GCID=?1 AND XMLX BETWEEN 1 AND 9 ORDER BY PX, ID"),
        {ctx().gcid});
    if (!rows.ok && dm_.prompt())
        dm_.prompt()->info(rows.error);
    // The grid is told which key holds formulas, namely the YJ column of the current prefix.
    dtB5_->load(rows, ctx().p() + QStringLiteral("YJ"));
    lbQTFMB_->setText(QStringLiteral("其他费模板：") +
                      workParameterText(ctx().db, ctx().gcid, QStringLiteral("b5QTFBBM")));
}

void TfrmB5::reloadImported() {
    // The first showing of an empty 表五乙 gives it its two rows.
    if (ctx()
            .db
            .scalar(QStringLiteral("SELECT count(*) FROM B5 WHERE GCID=?1 AND XMLX IN (11,12)"), {ctx().gcid},
                    0)
            .toInt() == 0)
        ComputeTable5B(ctx());
    const QString p = ctx().p();
    // Only the columns of the current prefix are read, and sorting by XMLX puts the type 11 rows
    // before the type 12 total.
    const QueryResult rows = ctx().db.query(
        QStringLiteral(
            "SELECT ID, XH, XM, %1YJ, %1WBFY, %1FY, BeiZhu, XMLX FROM B5 WHERE GCID=?1 AND XMLX IN (11,12) "
            "ORDER BY XMLX, PX, ID")
            .arg(p),
        {ctx().gcid});
    loading_ = true;
    applyLooks();
    // Clearing the row count first drops the old items before the table is resized to the new
    // rows.
    ehB5B_->setRowCount(0);
    ehB5B_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const auto& r = rows.rows[i];
        // r[7] is XMLX, and a type 12 row is the total row.
        const bool total = r[7].toInt() == 12;
        const QStringList texts{r[1].toString(),  r[2].toString(),  r[3].toString(),
                                amountText(r[4]), amountText(r[5]), r[6].toString()};
        for (int c = 0; c < texts.size(); ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setData(kIdRole, r[0]);
            Qt::ItemFlags flags = item->flags();
            // Total rows and both amount columns are read-only; only sequence, name, formula and
            // remark cells of ordinary rows can be edited.
            if (total || c == ImWBFY || c == ImFY)
                flags &= ~Qt::ItemIsEditable;
            item->setFlags(flags);
            if (c == ImWBFY || c == ImFY)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            ehB5B_->setItem(i, c, item);
        }
    }
    ehB5B_->resizeColumnsToContents();
    // Columns sized to their contents are widened to at least these minimums; the remark column
    // stretches to fill the rest.
    const int widths[] = {50, 220, 300, 120, 120};
    for (int c = 0; c < 5; ++c)
        ehB5B_->setColumnWidth(c, std::max(widths[c], ehB5B_->columnWidth(c)));
    loading_ = false;
}

void TfrmB5::reloadSmallWorks() {
    const QString p = ctx().p();
    // The library list is filled only the first time, with 小型建筑工程费 selected, so a library chosen
    // later is kept across reloads.
    if (smallLibrary_->libraryBox()->count() == 0) {
        const QStringList names = BasicInfo::materialLibraries(dm_.paths().programFolder);
        smallLibrary_->setLibraries(names, QStringLiteral("小型建筑工程费"));
    }
    smallLibrary_->setEnabled(!resultsShown_);
    loading_ = true;
    dtB5C_->clear();
    QueryResult rows;
    // Results come from B4_DY rows with XMLX from 61 to 69 for the variant's LYBZ, grouped by LY;
    // lines come from B4 rows with XMLX 63; both read the columns of the current prefix.
    if (resultsShown_) {
        rows = ctx().db.query(
            QStringLiteral(
                "SELECT ID, ZLID, FLID, DH, MC, GG, DW, %1SL, %1JG, %1JE, LY, BeiZhu FROM B4_DY WHERE "
                "GCID=?1 AND LYBZ=?2 AND XMLX BETWEEN 61 AND 69 ORDER BY LY, PX, ID")
                .arg(p),
            {ctx().gcid, ctx().variant.LYBZ});
    } else {
        rows = ctx().db.query(
            QStringLiteral(
                "SELECT ID, ZLID, FLID, DH, MC, GG, DW, %1SL, %1JG, %1JE, LY, BeiZhu FROM B4 WHERE GCID=?1 "
                "AND XMLX=63 ORDER BY PX, ID")
                .arg(p),
            {ctx().gcid});
    }
    if (!rows.ok && dm_.prompt())
        dm_.prompt()->info(rows.error);
    for (const auto& r : rows.rows) {
        auto* item = new QTreeWidgetItem(dtB5C_);
        item->setData(0, kIdRole, r[0]);
        // A zero quantity is shown blank and any other quantity with three decimals, so 2.5 shows
        // as "2.500".
        const QStringList texts{r[3].toString(),
                                r[4].toString(),
                                r[5].toString(),
                                r[6].toString(),
                                r[7].toDouble() == 0 ? QString() : QString::number(r[7].toDouble(), 'f', 3),
                                amountText(r[8]),
                                amountText(r[9]),
                                typeName(r[10].toInt()),
                                r[11].toString()};
        for (int c = 0; c < texts.size(); ++c)
            item->setText(c, texts[c]);
        for (int c = 4; c <= 6; ++c)
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        if (!resultsShown_)
            item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    // Results are read-only rows on their own background; lines are edited.
    dtB5C_->setStyleSheet(resultsShown_ ? QStringLiteral("QTreeWidget { background: #FFFAEE; }")
                                        : QStringLiteral("QTreeWidget { background: #F0F8FA; }"));
    dtB5C_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Only the results view shows tree decoration, and its code column is wider; in lines view any
    // key press starts an edit.
    dtB5C_->setRootIsDecorated(resultsShown_);
    dtB5C_->setEditTriggers(resultsShown_
                                ? QAbstractItemView::NoEditTriggers
                                : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed);
    dtB5C_->setColumnWidth(0, resultsShown_ ? 85 : 75);
    acResults_->setText(resultsShown_ ? QStringLiteral("恢复编辑") : QStringLiteral("查阅结果"));
    acExpand_->setVisible(resultsShown_);
    acCollapse_->setVisible(resultsShown_);
    loading_ = false;
}

// The formula column of the current prefix is set as a formula, the name is set through
// setTable5Name, sequence and remark are written directly, and any other key is ignored with no
// reload.
void TfrmB5::ordinaryEdited(qint64 id, const QString& key, const QString& text) {
    if (key == ctx().p() + QStringLiteral("YJ"))
        setTable5Formula(ctx(), id, text);
    else if (key == QLatin1String("XM"))
        setTable5Name(ctx(), id, text.trimmed());
    else if (key == QLatin1String("XH") || key == QLatin1String("BeiZhu"))
        dm_.ExecSQL(ctx().db, QStringLiteral("UPDATE B5 SET %1=?2 WHERE ID=?1").arg(key),
                    {id, text.trimmed()});
    else
        return;
    // The reload is queued so the grid is not refilled inside its own edit signal.
    QMetaObject::invokeMethod(
        this, [this] { reloadOrdinary(); }, Qt::QueuedConnection);
}

// The formula column goes to setTable5Formula; sequence, name and remark are written directly and
// mark Table 5 changed; any other column only triggers the reload.
void TfrmB5::importedEdited(int row, int column) {
    if (loading_)
        return;
    QTableWidgetItem* item = ehB5B_->item(row, column);
    if (!item)
        return;
    const qint64 id = item->data(kIdRole).toLongLong();
    const QString text = item->text();
    if (column == ImYJ) {
        setTable5Formula(ctx(), id, text);
    } else if (column == ImXH || column == ImXM || column == ImBeiZhu) {
        const QString col = column == ImXH   ? QStringLiteral("XH")
                            : column == ImXM ? QStringLiteral("XM")
                                             : QStringLiteral("BeiZhu");
        dm_.ExecSQL(ctx().db, QStringLiteral("UPDATE B5 SET %1=?2 WHERE ID=?1").arg(col),
                    {id, text.trimmed()});
        ctx().marks.table5 = kMarkChanged;
    }
    // The refill is queued because this runs inside the table's own cellChanged signal.
    QMetaObject::invokeMethod(
        this, [this] { reloadImported(); }, Qt::QueuedConnection);
}

// Quantity and price are stored to the prefixed columns as numbers, so text that does not parse
// becomes 0; a type name is stored as its index times ten, and an unknown name gives 0; the amount
// is never written, and the queued reload restores its shown value.
void TfrmB5::smallWorksEdited(qint64 id, const QString& column, const QString& text) {
    const QString p = ctx().p();
    if (column == QLatin1String("SL") || column == QLatin1String("JG"))
        setSmallWorksValue(ctx(), id, p + column, text.trimmed().toDouble());
    else if (column == QLatin1String("LY"))
        setSmallWorksValue(
            ctx(), id, column,
            static_cast<int>(std::max<qsizetype>(0, smallWorksTypes().indexOf(text.trimmed()))) * 10);
    else if (column != QLatin1String("JE"))
        setSmallWorksValue(ctx(), id, column, text.trimmed());
    QMetaObject::invokeMethod(
        this, [this] { reloadSmallWorks(); }, Qt::QueuedConnection);
}

// interpretText first takes any typed text the spin box has not yet accepted; an input whose value
// equals the stored parameter is left alone, otherwise it is stored and the fees refilled.
void TfrmB5::surveyLeft(const QString& parameter) {
    if (loading_)
        return;
    QDoubleSpinBox* spin = surveyFields_.value(parameter);
    if (!spin)
        return;
    spin->interpretText();
    if (spin->value() == workParameterNumber(ctx().db, ctx().gcid, parameter))
        return;
    setSurveyInput(ctx(), parameter, spin->value());
    reloadOrdinary();
}

// On the imported tab the new row goes after the current row only when that row has XMLX 11,
// otherwise 0 is passed; Table 5 is marked changed only when the insert returned a new ID.
void TfrmB5::insertRow() {
    if (tcB5_->currentIndex() == TabImported) {
        FeeTree tree(dm_, ctx().db, FeeTreeScope::table5B(ctx().gcid, ctx().p()));
        QTableWidgetItem* item = ehB5B_->currentItem();
        qint64 current = item ? item->data(kIdRole).toLongLong() : 0;
        if (current &&
            ctx().db.scalar(QStringLiteral("SELECT XMLX FROM B5 WHERE ID=?1"), {current}).toInt() != 11)
            current = 0;
        if (tree.insert(current) > 0)
            ctx().marks.table5 = kMarkChanged;
        reloadImported();
        return;
    }
    // A pending cell edit is committed before the tree changes, and the new row is made current
    // after the refill.
    dtB5_->finishEditing();
    FeeTree tree(dm_, ctx().db, FeeTreeScope::table5A(ctx().gcid, ctx().p()));
    const qint64 id = tree.insert(dtB5_->currentId());
    if (id == 0)
        return;
    ctx().marks.table5 = kMarkChanged;
    reloadOrdinary();
    dtB5_->setCurrentId(id);
}

// Needs a current fee row to act as the parent; it does nothing without one, or when insertChild
// returns 0.
void TfrmB5::insertChild() {
    dtB5_->finishEditing();
    const qint64 parent = dtB5_->currentId();
    if (parent == 0)
        return;
    FeeTree tree(dm_, ctx().db, FeeTreeScope::table5A(ctx().gcid, ctx().p()));
    const qint64 id = tree.insertChild(parent);
    if (id == 0)
        return;
    ctx().marks.table5 = kMarkChanged;
    reloadOrdinary();
    dtB5_->setCurrentId(id);
}

// Finds the row from the tab shown and deletes it with the matching tree scope; anything other
// than DeleteResult::Deleted stops here without a recompute.
void TfrmB5::deleteRow() {
    const bool imported = tcB5_->currentIndex() == TabImported;
    qint64 id = 0;
    if (imported) {
        QTableWidgetItem* item = ehB5B_->currentItem();
        id = item ? item->data(kIdRole).toLongLong() : 0;
    } else {
        dtB5_->finishEditing();
        id = dtB5_->currentId();
    }
    if (id == 0)
        return;
    FeeTree tree(dm_, ctx().db,
                 imported ? FeeTreeScope::table5B(ctx().gcid, ctx().p())
                          : FeeTreeScope::table5A(ctx().gcid, ctx().p()));
    bool hadFormula = false;
    if (tree.remove(id, &hadFormula) != FeeTree::DeleteResult::Deleted)
        return;
    ctx().marks.table5 = kMarkChanged;
    // Imported totals are always recomputed after a delete, while the fee table is recomputed only
    // when the removed row held a formula.
    if (imported) {
        ComputeTable5B(ctx());
        reloadImported();
    } else {
        if (hadFormula)
            ComputeTable5(ctx());
        reloadOrdinary();
    }
}

// The fee tab is refilled even after an imported import, and the imported tab only when it is the
// one shown.
void TfrmB5::importTemplate() {
    const bool imported = tcB5_->currentIndex() == TabImported;
    if (importTable5Template(ctx(), ProjectSession::quotaLibraryFile(dm_),
                             imported ? Table5Tab::imported() : Table5Tab::ordinary())) {
        reloadOrdinary();
        if (imported)
            reloadImported();
    }
}

void TfrmB5::exportTemplate() {
    exportTable5Template(ctx(), ProjectSession::quotaLibraryFile(dm_),
                         tcB5_->currentIndex() == TabImported ? Table5Tab::imported()
                                                              : Table5Tab::ordinary());
}

// On the fee tab the current row is remembered across the recompute and refill so the selection
// stays in place.
void TfrmB5::refreshAmounts() {
    if (tcB5_->currentIndex() == TabImported) {
        ComputeTable5B(ctx());
        reloadImported();
        return;
    }
    dtB5_->finishEditing();
    const qint64 id = dtB5_->currentId();
    ComputeTable5(ctx());
    reloadOrdinary();
    dtB5_->setCurrentId(id);
}

// Opens the variable viewer modally with its Table 1 tab hidden, starting on Table 2.
void TfrmB5::showVariables() {
    TfrmCKBL viewer(ctx().db, ctx().gcid, this);
    viewer.setTabShown(TfrmCKBL::Table1Tab, false);
    viewer.setCurrentTab(TfrmCKBL::Table2Tab);
    viewer.exec();
}

// Falls back to the current item when nothing is selected, and returns an empty list when there is
// neither.
QList<qint64> TfrmB5::selectedSmallWorks() const {
    QList<qint64> ids;
    for (QTreeWidgetItem* item : dtB5C_->selectedItems())
        ids << item->data(0, kIdRole).toLongLong();
    if (ids.isEmpty() && dtB5C_->currentItem())
        ids << dtB5C_->currentItem()->data(0, kIdRole).toLongLong();
    return ids;
}

// Appends a line, refills the tree and opens the name cell (column 1) of the new line for typing;
// nothing happens in the results view.
void TfrmB5::insertSmallWorksLine() {
    if (resultsShown_)
        return;
    const qint64 id = appendSmallWorksLine(ctx());
    reloadSmallWorks();
    for (int i = 0; i < dtB5C_->topLevelItemCount(); ++i)
        if (dtB5C_->topLevelItem(i)->data(0, kIdRole).toLongLong() == id) {
            dtB5C_->setCurrentItem(dtB5C_->topLevelItem(i), 1);
            dtB5C_->editItem(dtB5C_->topLevelItem(i), 1);
        }
}

// Deletes the selected lines, or the current one, through the calculation layer; nothing happens
// in the results view or when no line is selected.
void TfrmB5::deleteSmallWorksLines() {
    if (resultsShown_)
        return;
    const QList<qint64> ids = selectedSmallWorks();
    if (ids.isEmpty())
        return;
    quarno::deleteSmallWorksLines(ctx(), ids);
    reloadSmallWorks();
}

// Applies one type code to every selected line, or to the current line when none is selected.
void TfrmB5::setSmallWorksType(int ly) {
    if (resultsShown_)
        return;
    quarno::setSmallWorksType(ctx(), selectedSmallWorks(), ly);
    reloadSmallWorks();
}

// Copies the library row into an ItemSource and lets the Table 4 engine write it as a small-works
// line with the rounding digits of the Table 4 page settings; it returns 0 in the results view or
// when the pick is refused.
qint64 TfrmB5::pickSmallWorksItem(const LibraryItem& item) {
    if (resultsShown_)
        return 0;
    table4::ItemSource source;
    source.dh = item.dh;
    source.mc = item.mc;
    source.gg = item.gg;
    source.dw = item.dw;
    source.jg = item.jg;
    source.lb = item.lb;
    source.ly = item.ly; // the library keeps the work type here
    source.beiZhu = item.beiZhu;
    const int digits = table4::loadPageSettings(ctx().db, ctx().gcid).digits;
    const qint64 id =
        table4::pickLibraryItem(ctx(), b4::kSmallWorks + b4::kLine, source, false, digits, 0, dm_.prompt());
    if (!id)
        return 0;
    ctx().marks.table5 = kMarkChanged;
    reloadSmallWorks();
    // The new line's quantity cell is made current, which the quick-entry handler relies on when
    // it opens the editor.
    for (int i = 0; i < dtB5C_->topLevelItemCount(); ++i)
        if (dtB5C_->topLevelItem(i)->data(0, kIdRole).toLongLong() == id)
            dtB5C_->setCurrentItem(dtB5C_->topLevelItem(i), 4);
    return id;
}

// Results are computed only when switching to them, so the view always shows fresh figures;
// switching back just refills the editable lines.
void TfrmB5::toggleResults() {
    if (!resultsShown_)
        ComputeSmallWorks(ctx());
    resultsShown_ = !resultsShown_;
    reloadSmallWorks();
}

} // namespace quarno::ui
