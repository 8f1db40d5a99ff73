/*
 * Builds the pane's rule grid and edit panel and routes every click, edit and button through a
 * QuotaAdjustments state object. setWork creates that state only when a TDM with acSys and a
 * WorkContext are both given. showRow loads a row's rules into the state. Each command asks the
 * state to change, rebuilds the grid with fillGrid on the same rule ID, and emits applied when the
 * state reports the item was re-applied. While the code itself writes into the grid or panel it
 * raises filling_, so the resulting Qt signals neither reload the panel nor mark it as edited.
 */
#include "AdjustmentPane.h"

#include "TDM.h"
#include "TfrmPubIn.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {

// Background of a coefficient cell whose rule QuotaAdjustments::isMarked reports.
const QColor kMarkedColour(0xFF, 0xFF, 0x9D);
// The labour label reads kPlus for a rule with XJ set and kTimes otherwise, so the same box means
// "add" or "multiply".
const QString kTimes = QStringLiteral("工日×");
const QString kPlus = QStringLiteral("工日＋");

// Coefficient boxes step by 0.05 and show three decimals between 0 and maximum: with 999 they take
// 0.000 to 999.000.
QDoubleSpinBox* coefficientBox(QWidget* parent, const QString& name, double maximum) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setDecimals(3);
    box->setRange(0, maximum);
    box->setSingleStep(0.05);
    return box;
}

} // namespace

AdjustmentPane::AdjustmentPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnDETZ"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 0, 0);
    dgDETZ_ = new QTableWidget(0, 3, this);
    dgDETZ_->setObjectName(QStringLiteral("dgDETZ"));
    dgDETZ_->setHorizontalHeaderLabels(
        {QStringLiteral("调"), QStringLiteral("调整说明"), QStringLiteral("调整系数")});
    // No cell is edited in place; text and coefficients change only through the panel and the
    // commands below.
    dgDETZ_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgDETZ_->setSelectionBehavior(QAbstractItemView::SelectRows);
    dgDETZ_->setSelectionMode(QAbstractItemView::SingleSelection);
    dgDETZ_->verticalHeader()->hide();
    dgDETZ_->setColumnWidth(SZ, 28);
    dgDETZ_->setColumnWidth(SM, 170);
    dgDETZ_->horizontalHeader()->setStretchLastSection(true);
    dgDETZ_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(dgDETZ_, 1);

    auto* panel = new QGridLayout;
    panel->addWidget(new QLabel(QStringLiteral("调整说明"), this), 0, 0);
    edSM_ = new QLineEdit(this);
    edSM_->setObjectName(QStringLiteral("edSM"));
    edSM_->setMaxLength(50);
    panel->addWidget(edSM_, 0, 1, 1, 3);
    lbGR_ = new QLabel(kTimes, this);
    neGR_ = coefficientBox(this, QStringLiteral("neGR"), 999);
    panel->addWidget(lbGR_, 1, 0);
    panel->addWidget(neGR_, 1, 1);
    panel->addWidget(new QLabel(QStringLiteral("机械×"), this), 1, 2);
    neJX_ = coefficientBox(this, QStringLiteral("neJX"), 999);
    panel->addWidget(neJX_, 1, 3);
    panel->addWidget(new QLabel(QStringLiteral("仪表×"), this), 2, 0);
    neYB_ = coefficientBox(this, QStringLiteral("neYB"), 999);
    panel->addWidget(neYB_, 2, 1);
    btAdjust_ = new QPushButton(QStringLiteral("调 整"), this);
    btAdjust_->setObjectName(QStringLiteral("btAdjust"));
    btAdd_ = new QPushButton(QStringLiteral("添 加"), this);
    btAdd_->setObjectName(QStringLiteral("btAdd"));
    panel->addWidget(btAdjust_, 2, 2);
    panel->addWidget(btAdd_, 2, 3);
    layout->addLayout(panel);

    pmDETZ_ = new QMenu(this);
    QAction* remove = pmDETZ_->addAction(QStringLiteral("删除"));
    remove->setObjectName(QStringLiteral("acDeleteRule"));
    connect(remove, &QAction::triggered, this, &AdjustmentPane::deleteRule);
    // "删除" is offered only for a current rule with TJ set (a user's own rule), matching the check
    // inside deleteRule.
    connect(dgDETZ_, &QWidget::customContextMenuRequested, this, [this, remove](const QPoint& p) {
        const int row = currentRule();
        remove->setEnabled(state_ && row >= 0 && state_->rules()[size_t(row)].TJ);
        pmDETZ_->popup(dgDETZ_->viewport()->mapToGlobal(p));
    });

    // A single click on the tick column toggles through the engine; a double click on the
    // coefficients restores the standard.
    connect(dgDETZ_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == SZ)
            toggleRule(row);
    });
    connect(dgDETZ_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == Coefficients)
            restoreRule(row);
    });
    // Moving along the grid reloads the panel, except while fillGrid is moving the current cell
    // itself.
    connect(dgDETZ_, &QTableWidget::currentCellChanged, this, [this] {
        if (!filling_)
            loadPanel();
    });
    // panelChanged_ records a typed change since the last loadPanel; addRule hands it to
    // state_->add.
    auto changed = [this] {
        if (!filling_)
            panelChanged_ = true;
    };
    connect(edSM_, &QLineEdit::textEdited, this, changed);
    for (QDoubleSpinBox* box : {neGR_, neJX_, neYB_})
        connect(box, &QDoubleSpinBox::valueChanged, this, changed);
    connect(btAdjust_, &QPushButton::clicked, this, &AdjustmentPane::adjustRule);
    connect(btAdd_, &QPushButton::clicked, this, &AdjustmentPane::addRule);
    // Everything stays disabled until showRow opens a quota item.
    setEnabledAll(false);
}

AdjustmentPane::~AdjustmentPane() = default;

// Any earlier state is dropped first. Without dm, ctx or acSys there is no state, and showRow(0)
// just disables the pane; otherwise it clears the grid.
void AdjustmentPane::setWork(TDM* dm, WorkContext* ctx) {
    dm_ = dm;
    ctx_ = ctx;
    state_.reset();
    if (dm && ctx && dm->acSys())
        state_ = std::make_unique<QuotaAdjustments>(*ctx, *dm->acSys());
    showRow(0);
}

qint64 AdjustmentPane::rowId() const {
    return state_ ? state_->rowId() : 0;
}

void AdjustmentPane::showRow(qint64 rowId) {
    if (!state_) {
        setEnabledAll(false);
        return;
    }
    const int at = currentRule();
    // Reloading the same row keeps the current rule by its ID; a different row starts again on the
    // first rule (ID 0 matches none).
    const qint64 keep = rowId == state_->rowId() && at >= 0 ? state_->rules()[size_t(at)].ID : 0;
    // Row 0 or a row the state cannot load empties the grid under filling_, so currentCellChanged
    // does not reload a panel that loadPanel then blanks anyway.
    if (rowId == 0 || !state_->load(rowId)) {
        state_->clear();
        filling_ = true;
        dgDETZ_->setRowCount(0);
        filling_ = false;
        loadPanel();
        setEnabledAll(false);
        return;
    }
    setEnabledAll(true);
    fillGrid(keep);
}

void AdjustmentPane::setEnabledAll(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{dgDETZ_, edSM_, neGR_, neJX_, neYB_, btAdd_})
        w->setEnabled(on);
    // "调 整" also needs at least one rule to act on.
    btAdjust_->setEnabled(on && dgDETZ_->rowCount() > 0);
}

int AdjustmentPane::currentRule() const {
    const int row = dgDETZ_->currentRow();
    // -1 whenever there is no state or the grid's row lies past the state's rules, so callers may
    // index rules() directly.
    return state_ && row >= 0 && size_t(row) < state_->rules().size() ? row : -1;
}

// Rebuilds every cell from the state's rules and makes the rule with ID currentRule current, or
// else the first. With IDs 5, 7, 9, currentRule 7 gives row 1; 0 gives row 0.
void AdjustmentPane::fillGrid(qint64 currentRule) {
    filling_ = true;
    const std::vector<AdjustmentRule>& rules = state_->rules();
    dgDETZ_->setRowCount(int(rules.size()));
    int current = rules.empty() ? -1 : 0;
    for (size_t i = 0; i < rules.size(); ++i) {
        const AdjustmentRule& rule = rules[i];
        const int row = int(i);
        auto* tick = new QTableWidgetItem;
        // Ticking goes through the engine (groups, rack count); the cell only shows the state.
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        tick->setCheckState(rule.SZ ? Qt::Checked : Qt::Unchecked);
        dgDETZ_->setItem(row, SZ, tick);
        auto* sm = new QTableWidgetItem(rule.SM);
        sm->setToolTip(rule.SM);
        dgDETZ_->setItem(row, SM, sm);
        auto* coefficients = new QTableWidgetItem(rule.coefficientText());
        if (QuotaAdjustments::isMarked(rule))
            coefficients->setBackground(kMarkedColour);
        dgDETZ_->setItem(row, Coefficients, coefficients);
        if (rule.ID == currentRule)
            current = row;
    }
    if (current >= 0)
        dgDETZ_->setCurrentCell(current, qMax(dgDETZ_->currentColumn(), 0));
    filling_ = false;
    // Run after filling_ is cleared so the panel shows the rule just made current.
    loadPanel();
    btAdjust_->setEnabled(isEnabled() && dgDETZ_->rowCount() > 0);
}

// With no current rule the panel is blank, editable and labelled kTimes. Otherwise it shows the
// rule's values, and its description is read-only unless TJ is set. Either way panelChanged_
// restarts at false.
void AdjustmentPane::loadPanel() {
    filling_ = true;
    const int row = currentRule();
    if (row < 0) {
        lbGR_->setText(kTimes);
        edSM_->clear();
        edSM_->setReadOnly(false);
        for (QDoubleSpinBox* box : {neGR_, neJX_, neYB_})
            box->setValue(0);
    } else {
        const AdjustmentRule& rule = state_->rules()[size_t(row)];
        lbGR_->setText(rule.XJ ? kPlus : kTimes);
        edSM_->setText(rule.SM);
        // The standard's wording stays; a user's own rule may be renamed.
        edSM_->setReadOnly(!rule.TJ);
        neGR_->setValue(rule.GR);
        neJX_->setValue(rule.JX);
        neYB_->setValue(rule.YB);
    }
    btAdjust_->setEnabled(state_ && state_->isOpen() && dgDETZ_->rowCount() > 0);
    panelChanged_ = false;
    filling_ = false;
}

// The test hook wins. Without a TDM prompt there is no answer (nullopt); otherwise a number dialog
// asks.
std::optional<QString> AdjustmentPane::askRacks() {
    if (rackQuestion_)
        return rackQuestion_();
    if (!dm_ || !dm_->prompt())
        return std::nullopt;
    return TfrmPubIn::ask(this, *dm_->prompt(), kRackCaption, kRackLabel, QString(), TfrmPubIn::kTagNumber);
}

// The grid is rebuilt on the same rule whether or not the state re-applied the item; applied is
// emitted only when it did.
void AdjustmentPane::afterApply(bool done) {
    const int row = currentRule();
    fillGrid(row >= 0 ? state_->rules()[size_t(row)].ID : 0);
    if (done)
        Q_EMIT applied(state_->rowId());
}

void AdjustmentPane::toggleRule(int row) {
    if (!state_ || !state_->isOpen() || row < 0 || size_t(row) >= state_->rules().size())
        return;
    // The ID is taken before toggling so the grid comes back to this rule by ID rather than by
    // row.
    const qint64 id = state_->rules()[size_t(row)].ID;
    const bool done = state_->toggle(row, [this] { return askRacks(); });
    fillGrid(id);
    if (done)
        Q_EMIT applied(state_->rowId());
}

void AdjustmentPane::adjustRule() {
    const int row = currentRule();
    if (row < 0)
        return;
    afterApply(
        state_->adjust(row, neGR_->value(), neJX_->value(), neYB_->value(), [this] { return askRacks(); }));
}

// A false result from add leaves grid and panel as they are.
void AdjustmentPane::addRule() {
    if (!state_ || !state_->isOpen())
        return;
    if (!state_->add(currentRule(), edSM_->text(), neGR_->value(), neJX_->value(), neYB_->value(),
                     panelChanged_))
        return;
    // The new rule has the highest ID: the grid moves onto it.
    qint64 newest = 0;
    for (const AdjustmentRule& rule : state_->rules())
        newest = qMax(newest, rule.ID);
    // The grid is rebuilt on the newest rule, then the item is reported as re-applied.
    fillGrid(newest);
    Q_EMIT applied(state_->rowId());
}

void AdjustmentPane::deleteRule() {
    const int row = currentRule();
    // Only a user rule (TJ) can go; without a current rule nothing happens.
    if (row < 0 || !state_->rules()[size_t(row)].TJ)
        return;
    // Read before remove, since the row no longer exists afterwards. Only a ticked rule's removal
    // is reported through applied.
    const bool ticked = state_->rules()[size_t(row)].SZ;
    if (!state_->remove(row))
        return;
    // The removed rule's ID is gone, so the grid returns to its first rule.
    fillGrid(0);
    if (ticked)
        Q_EMIT applied(state_->rowId());
}

void AdjustmentPane::restoreRule(int row) {
    if (!state_ || !state_->isOpen() || row < 0 || size_t(row) >= state_->rules().size())
        return;
    const qint64 id = state_->rules()[size_t(row)].ID;
    // The grid is rebuilt only when the state reports a change; no applied signal follows a
    // restore.
    if (state_->restoreStandard(row))
        fillGrid(id);
}

} // namespace quarno::ui
