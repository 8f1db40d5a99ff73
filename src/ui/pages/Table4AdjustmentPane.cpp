/*
 * Edits the Table 4 adjustments of one work through a Table4AdjustmentEditor, which reads and
 * writes the data while the pane only shows it. setWork fixes the scope; refresh then shows or
 * hides the source tabs and the mark-up page, passes the chosen source to the editor and fills the
 * current page: the grid with its distance and rate panel, or the three mark-up boxes. filling_ is
 * set while widgets are filled so the change handlers ignore what the code itself sets. Each
 * handler compares the value with rows_ or panelState_, calls the editor and on success repaints
 * the row and emits adjustmentsChanged.
 */
#include "Table4AdjustmentPane.h"

#include "CalcDriver.h"
#include "Formula.h"
#include "ProjectSession.h"
#include "TDM.h"
#include "WorkParameters.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quarno::ui {

using namespace table4adj;

namespace {

enum Column { ColApplied = 0, ColName = 1, ColRate = 2, ColRemark = 3 };
// Background of a rate cell whose value differs from the standard one.
const QColor kChangedRate(0xFF, 0xFF, 0x9D);

} // namespace

AdjustmentNumberEdit::AdjustmentNumberEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight);
    setMaximumWidth(64);
    setNumber(0);
}

// shown_ keeps the last value set, which number() falls back to when the text does not parse.
void AdjustmentNumberEdit::setNumber(double value) {
    shown_ = value;
    setText(formatNumber(value));
}

double AdjustmentNumberEdit::number() const {
    const QString t = text().trimmed();
    // An empty box counts as 0.
    if (t.isEmpty())
        return 0;
    double v = 0;
    return parseNumber(t, v) ? v : shown_;
}

void AdjustmentNumberEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // A zero box is emptied on entry so typing starts fresh; any other value is selected whole so
    // typing replaces it.
    if (number() == 0)
        clear();
    else
        selectAll();
}

Table4AdjustmentPane::Table4AdjustmentPane(TDM& dm, ProjectSession& session, CalcDriver& driver,
                                           QWidget* parent)
    : QWidget(parent), dm_(dm), session_(session), driver_(driver) {
    // The editor works on the database of the driver's context and gets the driver's marks.
    editor_ = std::make_unique<Table4AdjustmentEditor>(dm_, driver_.context().db, &driver_.marks());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    sourceTabs_ = new QTabBar(this);
    sourceTabs_->setObjectName(QStringLiteral("tcTZ_JGYG"));
    sourceTabs_->addTab(QStringLiteral("甲供材料调整"));
    sourceTabs_->addTab(QStringLiteral("乙供材料调整"));
    layout->addWidget(sourceTabs_);
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pcTZXM"));
    auto* standard = new QWidget;
    standard->setObjectName(QStringLiteral("tsBZTZ"));
    auto* markUps = new QWidget;
    markUps->setObjectName(QStringLiteral("tsFJTZ"));
    pages_->addTab(standard, QStringLiteral("标准调整"));
    pages_->addTab(markUps, QStringLiteral("附加调整"));
    layout->addWidget(pages_);
    buildStandardPage(standard);
    buildMarkUpPage(markUps);
    // Changing either source or page refills through refresh, which also tells the editor which
    // source is shown.
    connect(sourceTabs_, &QTabBar::currentChanged, this, [this] { refresh(); });
    connect(pages_, &QTabWidget::currentChanged, this, [this] { refresh(); });
}

Table4AdjustmentPane::~Table4AdjustmentPane() = default;

void Table4AdjustmentPane::buildStandardPage(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    grid_ = new QTableWidget(0, 4, page);
    grid_->setObjectName(QStringLiteral("dgTZXM"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("调"), QStringLiteral("调整项目"),
                                      QStringLiteral("调整系数"), QStringLiteral("备注")});
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(22);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->horizontalHeader()->setSectionResizeMode(ColApplied, QHeaderView::ResizeToContents);
    grid_->horizontalHeader()->setSectionResizeMode(ColRate, QHeaderView::Stretch);
    grid_->setColumnWidth(ColName, 110);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(grid_, 1);
    connect(grid_, &QTableWidget::currentCellChanged, this, [this] { currentRowChanged(); });
    connect(grid_, &QTableWidget::cellChanged, this, &Table4AdjustmentPane::gridItemChanged);
    connect(grid_, &QTableWidget::cellDoubleClicked, this, &Table4AdjustmentPane::gridDoubleClicked);
    // Clicking the header of the applied column toggles every row, as the grid's menu does.
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == ColApplied)
            toggleAll();
    });
    connect(grid_, &QWidget::customContextMenuRequested, this, &Table4AdjustmentPane::gridMenu);

    panel_ = new QWidget(page);
    panel_->setObjectName(QStringLiteral("rpTZXM"));
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    materialPanel_ = new QWidget(panel_);
    auto* g = new QGridLayout(materialPanel_);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(3);
    g->addWidget(new QLabel(QStringLiteral("平均运距")), 0, 0);
    average_ = new AdjustmentNumberEdit(materialPanel_);
    average_->setObjectName(QStringLiteral("yjPJ"));
    g->addWidget(average_, 0, 1);
    for (int n = 0; n < 6; ++n)
        g->addWidget(new QLabel(kCategories[static_cast<size_t>(n)]), 0, n + 2, Qt::AlignCenter);
    g->addWidget(new QLabel(QStringLiteral("材料运距(km)")), 1, 0, 1, 2);
    rateLabel_ = new QLabel(kCoefficients);
    rateLabel_->setObjectName(QStringLiteral("lbTZLX"));
    g->addWidget(rateLabel_, 2, 0);
    kind_ = new QComboBox(materialPanel_);
    kind_->setObjectName(QStringLiteral("ieTZLX"));
    kind_->addItems({kCoefficients, kFixedAmounts});
    g->addWidget(kind_, 2, 1);
    static const char* const distanceNames[] = {"yjGL", "yjDL", "yjSL", "yjMC", "yjSN", "yjQT"};
    static const char* const rateNames[] = {"tzGL", "tzDL", "tzSL", "tzMC", "tzSN", "tzQT"};
    for (int n = 0; n < 6; ++n) {
        auto* d = new AdjustmentNumberEdit(materialPanel_);
        d->setObjectName(QString::fromLatin1(distanceNames[n]));
        d->setProperty("tag", n + 1);
        distances_[static_cast<size_t>(n)] = d;
        g->addWidget(d, 1, n + 2);
        auto* r = new AdjustmentNumberEdit(materialPanel_);
        r->setObjectName(QString::fromLatin1(rateNames[n]));
        rates_[static_cast<size_t>(n)] = r;
        g->addWidget(r, 2, n + 2);
        // Enter can reach a handler twice, through returnPressed and editingFinished; each handler
        // returns early when the box already matches panelState_, which keeps the second call from
        // writing again.
        connect(d, &QLineEdit::editingFinished, this, [this, n] { distanceEdited(n); });
        connect(r, &QLineEdit::editingFinished, this, [this, n] { rateEdited(n); });
        connect(d, &QLineEdit::returnPressed, this, [this, d, n] {
            distanceEdited(n);
            nextBox(d);
        });
        connect(r, &QLineEdit::returnPressed, this, [this, r, n] {
            rateEdited(n);
            nextBox(r);
        });
    }
    connect(average_, &QLineEdit::editingFinished, this, &Table4AdjustmentPane::averageEdited);
    connect(average_, &QLineEdit::returnPressed, this, [this] {
        averageEdited();
        nextBox(average_);
    });
    // fillPanel's setCurrentText also raises this signal; filling_ makes kindEdited ignore it.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { kindEdited(); });
    panelLayout->addWidget(materialPanel_);

    equipmentPanel_ = new QWidget(panel_);
    auto* e = new QHBoxLayout(equipmentPanel_);
    e->setContentsMargins(0, 0, 0, 0);
    e->addWidget(new QLabel(QStringLiteral("设备运距")));
    equipment_ = new AdjustmentNumberEdit(equipmentPanel_);
    equipment_->setObjectName(QStringLiteral("neSBYJ"));
    e->addWidget(equipment_);
    e->addWidget(new QLabel(QStringLiteral("km")));
    e->addStretch(1);
    connect(equipment_, &QLineEdit::editingFinished, this, &Table4AdjustmentPane::equipmentEdited);
    panelLayout->addWidget(equipmentPanel_);
    layout->addWidget(panel_);
}

void Table4AdjustmentPane::buildMarkUpPage(QWidget* page) {
    auto* layout = new QGridLayout(page);
    static const char* const names[] = {"neFJ1", "neFJ2", "neFJ3"};
    for (int k = 0; k < 3; ++k) {
        layout->addWidget(new QLabel(kMarkUps[static_cast<size_t>(k)] + QStringLiteral("加成")), k, 0);
        auto* box = new AdjustmentNumberEdit(page);
        box->setObjectName(QString::fromLatin1(names[k]));
        markUps_[static_cast<size_t>(k)] = box;
        layout->addWidget(box, k, 1);
        layout->addWidget(new QLabel(QStringLiteral("%")), k, 2);
        connect(box, &QLineEdit::editingFinished, this, [this, k] { markUpEdited(k); });
        connect(box, &QLineEdit::returnPressed, this, [this, k] {
            markUpEdited(k);
            // Enter moves to the next mark-up box, the third going back to the first.
            markUps_[static_cast<size_t>((k + 1) % 3)]->setFocus();
        });
    }
    layout->setColumnStretch(3, 1);
    layout->setRowStretch(3, 1);
}

void Table4AdjustmentPane::setWork(qint64 gcid, bool domestic, int entryCode) {
    AdjustmentScope s = editor_->scope();
    s.gcid = gcid;
    s.domestic = domestic;
    s.entryCode = entryCode;
    editor_->setScope(s);
    // b4JGYG decides whether material adjustments are split into the two source tabs.
    split_ = workParameterBool(driver_.context().db, gcid, QStringLiteral("b4JGYG"));
    refresh();
}

void Table4AdjustmentPane::refresh() {
    // Changing tab visibility or the current page below emits currentChanged, which calls refresh
    // again; filling_ turns that inner call away.
    if (filling_)
        return;
    filling_ = true;
    setUpdatesEnabled(false);
    AdjustmentScope s = editor_->scope();
    const bool materials = s.isMaterials();
    // Source tabs appear only for a materials scope with split_ on; outside materials the mark-up
    // page is hidden and the standard page forced.
    const bool sources = materials && split_;
    sourceTabs_->setVisible(sources);
    pages_->setTabVisible(1, materials);
    if (!materials)
        pages_->setCurrentIndex(0);
    pages_->setTabText(0, sources ? QStringLiteral("标准") : QStringLiteral("标准调整"));
    pages_->setTabText(1, sources ? QStringLiteral("附加") : QStringLiteral("附加调整"));
    // The editor reads the second source only while the second tab is chosen in split mode.
    s.secondSource = sources && sourceTabs_->currentIndex() == 1;
    editor_->setScope(s);
    // filling_ is cleared here because fillGrid and fillMarkUps set and clear it themselves.
    filling_ = false;
    if (pages_->currentIndex() == 0) {
        // The distance panel shows only for domestic work, its material and equipment parts by
        // scope.
        panel_->setVisible(s.domestic);
        materialPanel_->setVisible(materials);
        equipmentPanel_->setVisible(s.isDomesticEquipment());
        fillGrid();
    } else {
        fillMarkUps();
    }
    setUpdatesEnabled(true);
}

void Table4AdjustmentPane::fillGrid() {
    filling_ = true;
    const auto rows = readTable4Adjustments(dm_, driver_.context().db, editor_->scope(), false);
    // A failed read shows an empty grid.
    rows_ = rows ? *rows : std::vector<Table4Adjustment>{};
    // For materials the rate column is read-only; rates are then changed through the six boxes of
    // the panel.
    const bool rateReadOnly = editor_->scope().isMaterials();
    grid_->setRowCount(static_cast<int>(rows_.size()));
    for (int r = 0; r < grid_->rowCount(); ++r) {
        const Table4Adjustment& a = rows_[static_cast<size_t>(r)];
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        check->setCheckState(a.sz ? Qt::Checked : Qt::Unchecked);
        grid_->setItem(r, ColApplied, check);
        auto* name = new QTableWidgetItem(a.xm);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_->setItem(r, ColName, name);
        auto* rate = new QTableWidgetItem;
        rate->setFlags(rateReadOnly ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                    : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        grid_->setItem(r, ColRate, rate);
        auto* remark = new QTableWidgetItem(a.beiZhu);
        remark->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_->setItem(r, ColRemark, remark);
        updateRowText(r);
    }
    filling_ = false;
    // filling_ is already off, so selecting row 0 may fill the panel through currentRowChanged;
    // fillPanel is still called so an empty grid, or an unchanged current cell, refreshes it too.
    if (grid_->rowCount() > 0)
        grid_->setCurrentCell(0, ColName);
    fillPanel();
}

void Table4AdjustmentPane::updateRowText(int r) {
    // The previous filling_ is restored, not cleared, so this works both inside a fill and from a
    // handler; meanwhile setText and setCheckState raise cellChanged, which gridItemChanged
    // ignores.
    const bool was = filling_;
    filling_ = true;
    const Table4Adjustment& a = rows_[static_cast<size_t>(r)];
    QTableWidgetItem* rate = grid_->item(r, ColRate);
    rate->setText(a.xs);
    rate->setBackground(a.differsFromStandard() ? QBrush(kChangedRate) : QBrush());
    grid_->item(r, ColApplied)->setCheckState(a.sz ? Qt::Checked : Qt::Unchecked);
    filling_ = was;
}

Table4Adjustment* Table4AdjustmentPane::currentRow() {
    const int r = grid_->currentRow();
    // The pointer is into rows_ and becomes invalid when fillGrid replaces it.
    return r >= 0 && r < static_cast<int>(rows_.size()) ? &rows_[static_cast<size_t>(r)] : nullptr;
}

void Table4AdjustmentPane::currentRowChanged() {
    if (!filling_)
        fillPanel();
}

void Table4AdjustmentPane::fillPanel() {
    filling_ = true;
    const Table4Adjustment* row = currentRow();
    panelState_ = row ? editor_->panelFor(*row) : AdjustmentPanel{};
    // With no current row the panel is empty, yet a materials scope still marks panelState_ as
    // materials.
    if (editor_->scope().isMaterials() && !row)
        panelState_.materials = true;
    const AdjustmentPanel& p = panelState_;
    average_->setEnabled(p.distancesEnabled);
    average_->setNumber(p.distances.average);
    for (size_t n = 0; n < 6; ++n) {
        distances_[n]->setEnabled(p.categoriesEnabled());
        distances_[n]->setNumber(p.distances.category[n]);
        // Category boxes follow the panel's own rule; rate boxes need a current row.
        rates_[n]->setEnabled(row != nullptr);
    }
    kind_->setVisible(p.kindShown);
    kind_->setCurrentText(p.kind);
    rateLabel_->setText(p.kindShown ? p.kind : kCoefficients);
    showRates();
    // The equipment distance is editable only when the row has equipment and distances are
    // enabled.
    equipment_->setEnabled(p.equipment && p.distancesEnabled);
    equipment_->setNumber(p.equipmentDistance);
    filling_ = false;
}

void Table4AdjustmentPane::showRates() {
    for (size_t n = 0; n < 6; ++n)
        rates_[n]->setNumber(panelState_.rates[n]);
}

void Table4AdjustmentPane::fillMarkUps() {
    filling_ = true;
    const auto values = editor_->markUps();
    for (size_t k = 0; k < 3; ++k) {
        // A mark-up the editor gives no value for shows 0 and is disabled.
        markUps_[k]->setEnabled(values[k].has_value());
        markUps_[k]->setNumber(values[k].value_or(0));
    }
    filling_ = false;
    markUps_[0]->setFocus();
}

void Table4AdjustmentPane::changed() {
    const int r = grid_->currentRow();
    // A row outside rows_ is not repainted, but the change is still announced.
    if (r >= 0 && r < static_cast<int>(rows_.size()))
        updateRowText(r);
    emit adjustmentsChanged();
}

void Table4AdjustmentPane::averageEdited() {
    Table4Adjustment* row = currentRow();
    const double km = average_->number();
    // Nothing happens while filling, without a row, or when the value equals panelState_; a real
    // change goes to the editor, and fillPanel then rebuilds every box from the editor, so a
    // refused value is replaced by the stored one.
    if (filling_ || !row || km == panelState_.distances.average)
        return;
    if (editor_->changeAverageDistance(*row, panelState_, km))
        changed();
    fillPanel();
}

void Table4AdjustmentPane::distanceEdited(int n) {
    Table4Adjustment* row = currentRow();
    const double km = distances_[static_cast<size_t>(n)]->number();
    if (filling_ || !row || km == panelState_.distances.category[static_cast<size_t>(n)])
        return;
    if (editor_->changeCategoryDistance(*row, panelState_, n, km))
        changed();
    fillPanel();
}

void Table4AdjustmentPane::rateEdited(int n) {
    Table4Adjustment* row = currentRow();
    const double rate = rates_[static_cast<size_t>(n)]->number();
    if (filling_ || !row || rate == panelState_.rates[static_cast<size_t>(n)])
        return;
    if (editor_->changeRate(*row, panelState_, n, rate))
        changed();
    // Only the six rates are shown again from panelState_; the rest of the panel is left as it is.
    showRates();
}

void Table4AdjustmentPane::kindEdited() {
    Table4Adjustment* row = currentRow();
    if (filling_ || !row || kind_->currentText() == panelState_.kind)
        return;
    if (editor_->changeKind(*row, panelState_, kind_->currentText()))
        changed();
    // The label and the rates follow panelState_ after the editor call, not the combo box text.
    rateLabel_->setText(panelState_.kind);
    showRates();
}

void Table4AdjustmentPane::equipmentEdited() {
    Table4Adjustment* row = currentRow();
    const double km = equipment_->number();
    if (filling_ || !row || km == panelState_.equipmentDistance)
        return;
    if (editor_->changeEquipmentDistance(*row, panelState_, km))
        changed();
    equipment_->setNumber(panelState_.equipmentDistance);
}

void Table4AdjustmentPane::markUpEdited(int k) {
    if (filling_)
        return;
    AdjustmentNumberEdit* box = markUps_[static_cast<size_t>(k)];
    // The percent is kept within 0 to 100, so 120 is shown as 100 and -5 as 0, whether or not it
    // is stored.
    const double percent = std::clamp(box->number(), 0.0, 100.0);
    const auto before = editor_->markUps()[static_cast<size_t>(k)];
    box->setNumber(percent);
    // A disabled mark-up (no value) or an unchanged percent writes nothing.
    if (!before || *before == percent)
        return;
    if (editor_->setMarkUp(k, percent))
        emit adjustmentsChanged();
}

void Table4AdjustmentPane::gridItemChanged(int r, int column) {
    if (filling_ || r < 0 || r >= static_cast<int>(rows_.size()))
        return;
    Table4Adjustment& a = rows_[static_cast<size_t>(r)];
    bool done = false;
    if (column == ColApplied) {
        const bool on = grid_->item(r, ColApplied)->checkState() == Qt::Checked;
        // Only a real change of the tick or of the trimmed rate text reaches the editor; other
        // columns change nothing.
        done = on != a.sz && editor_->setApplied(a, on);
    } else if (column == ColRate) {
        const QString xs = grid_->item(r, ColRate)->text().trimmed();
        done = xs != a.xs && editor_->setRateText(a, xs);
    }
    // The row is always redrawn from rows_, so a refused edit shows the stored value again.
    updateRowText(r);
    if (done)
        emit adjustmentsChanged();
}

void Table4AdjustmentPane::gridDoubleClicked(int r, int column) {
    if (column != ColRate || r < 0 || r >= static_cast<int>(rows_.size()))
        return;
    Table4Adjustment& a = rows_[static_cast<size_t>(r)];
    // A double click on a changed rate puts back the standard rate; the panel follows when it is
    // the current row.
    if (!a.differsFromStandard())
        return;
    if (editor_->restoreStandardRate(a)) {
        updateRowText(r);
        if (r == grid_->currentRow())
            fillPanel();
        emit adjustmentsChanged();
    }
}

void Table4AdjustmentPane::toggleAll() {
    if (rows_.empty())
        return;
    editor_->toggleAllApplied(rows_);
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r)
        updateRowText(r);
    emit adjustmentsChanged();
}

void Table4AdjustmentPane::gridMenu(const QPoint& at) {
    const bool allOn =
        std::all_of(rows_.begin(), rows_.end(), [](const Table4Adjustment& a) { return a.sz; });
    QMenu menu(this);
    menu.addAction(allOn && !rows_.empty() ? QStringLiteral("取消全选") : QStringLiteral("全选"), this,
                   &Table4AdjustmentPane::toggleAll);
    menu.exec(grid_->viewport()->mapToGlobal(at));
}

void Table4AdjustmentPane::nextBox(QWidget* from) {
    // Enter walks average, category distances, rates, then the grid; disabled boxes are passed.
    std::vector<QWidget*> order{average_};
    for (auto* d : distances_)
        order.push_back(d);
    for (auto* r : rates_)
        order.push_back(r);
    auto it = std::find(order.begin(), order.end(), from);
    // A box outside this order moves the focus nowhere.
    if (it == order.end())
        return;
    for (++it; it != order.end(); ++it)
        if ((*it)->isEnabled()) {
            (*it)->setFocus();
            return;
        }
    // Past the last enabled box the focus goes to the grid, for example after Enter on the last
    // rate.
    grid_->setFocus();
}

} // namespace quarno::ui
