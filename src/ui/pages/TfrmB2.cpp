/*
 * Builds the Table 2 page: a toolbar whose commands also act as page shortcuts, the all-columns
 * check box, the fee-template label, a FeeTreeGrid of the work's B2 rows and five percentage
 * fields bound to work parameters. reload reads B2 for the current GCID; writes go through engine
 * calls or a plain UPDATE and are followed by a reload. Column captions, visibility and
 * editability come from feeColumnLooks for the context prefix ctx().p(), and the prefixed YJ
 * column is the working formula that cellEdited saves. While enterPage fills the fields, loading_
 * keeps fieldLeft from writing them back.
 */
#include "TfrmB2.h"

#include "CalcDriver.h"
#include "FeePages.h"
#include "FeeTree.h"
#include "FeeTreeGrid.h"
#include "IniFile.h"
#include "ProjectSession.h"
#include "TDM.h"
#include "Table2Calc.h"
#include "TfrmCKBL.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {

// Column keys in grid order; they pair one to one with the nine captions passed to setColumns,
// whose six empty ones applyLooks fills.
const QStringList kKeys = {QStringLiteral("XH"),   QStringLiteral("XM"),   QStringLiteral("YJ"),
                           QStringLiteral("FY"),   QStringLiteral("csYJ"), QStringLiteral("csFY"),
                           QStringLiteral("sjYJ"), QStringLiteral("sjFY"), QStringLiteral("BeiZhu")};

// The spin box's object name, the work parameter it edits and its form label.
struct FieldDef {
    const char* name;
    const char* parameter;
    const char* label;
};
const FieldDef kFields[] = {
    {"neCQBL", "b2CQBL", "城区部分比例       %"}, {"neSWBL", "b2SWBL", "室外部分比例       %"},
    {"neRGYH", "b2RGYH", "人工费优惠       %"},   {"neJXYH", "b2JXYH", "机械费优惠       %"},
    {"neYBYH", "b2YBYH", "仪表费优惠       %"},
};

} // namespace

TfrmB2::TfrmB2(TDM& dm, ProjectSession& session, CalcDriver& driver, QWidget* parent)
    : QWidget(parent), dm_(dm), session_(session), driver_(driver) {
    setObjectName(QStringLiteral("frmB2"));
    // Read once at construction and trimmed; applyLooks passes it to feeColumnLooks.
    ssbm_ =
        IniFile(dm_.paths().configFile()).value(QStringLiteral("综合设置"), QStringLiteral("SSBM")).trimmed();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("tbB2"));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto add = [this](const QString& name, const QString& text, const QKeySequence& key, auto slot) {
        auto* a = toolBar_->addAction(text);
        a->setObjectName(name);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
    };
    add(QStringLiteral("N1"), QStringLiteral("插入"), QKeySequence(QStringLiteral("Ctrl+I")),
        [this] { insertRow(); });
    add(QStringLiteral("N2"), QStringLiteral("删除"), QKeySequence(QStringLiteral("Ctrl+D")),
        [this] { deleteRow(); });
    toolBar_->addSeparator();
    add(QStringLiteral("N3"), QStringLiteral("导入"), QKeySequence(), [this] { importTemplate(); });
    add(QStringLiteral("N4"), QStringLiteral("导出"), QKeySequence(), [this] { exportTemplate(); });
    toolBar_->addSeparator();
    add(QStringLiteral("N5"), QStringLiteral("刷新合计"), QKeySequence(), [this] { refreshTotals(); });
    add(QStringLiteral("N6"), QStringLiteral("查看变量"), QKeySequence(), [this] { showVariables(); });
    top->addWidget(toolBar_);
    ckAllShow_ = new QCheckBox(QStringLiteral("列名全显"), this);
    ckAllShow_->setObjectName(QStringLiteral("ckAllShow"));
    top->addWidget(ckAllShow_);
    top->addStretch(1);
    lbQFMB_ = new QLabel(this);
    lbQFMB_->setObjectName(QStringLiteral("lbQFMB"));
    top->addWidget(lbQFMB_);
    layout->addLayout(top);

    auto* body = new QHBoxLayout;
    dtB2_ = new FeeTreeGrid(this);
    dtB2_->setObjectName(QStringLiteral("dtB2"));
    dtB2_->setColumns(kKeys, {QStringLiteral("序号"), QStringLiteral("费用名称"), QString(), QString(),
                              QString(), QString(), QString(), QString(), QStringLiteral("备注")});
    dtB2_->setContextMenuPolicy(Qt::CustomContextMenu);
    body->addWidget(dtB2_, 1);
    auto* box = new QGroupBox(QStringLiteral("费用调整"), this);
    auto* form = new QFormLayout(box);
    // Each field takes 0 to 100 with two decimals; without keyboard tracking the value changes
    // only when the typing is committed, and editingFinished saves through fieldLeft.
    for (const FieldDef& f : kFields) {
        auto* spin = new QDoubleSpinBox(box);
        spin->setObjectName(QString::fromLatin1(f.name));
        spin->setRange(0, 100);
        spin->setDecimals(2);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setKeyboardTracking(false);
        const QString parameter = QString::fromLatin1(f.parameter);
        fields_.insert(parameter, spin);
        form->addRow(QString::fromUtf8(f.label), spin);
        connect(spin, &QDoubleSpinBox::editingFinished, this, [this, parameter] { fieldLeft(parameter); });
    }
    box->setFixedWidth(230);
    body->addWidget(box, 0, Qt::AlignTop);
    layout->addLayout(body, 1);

    // Toggling recomputes captions and hidden columns for the new setting.
    connect(ckAllShow_, &QCheckBox::toggled, this, [this] { applyLooks(); });
    connect(dtB2_, &FeeTreeGrid::cellEdited, this, &TfrmB2::cellEdited);
    connect(dtB2_, &FeeTreeGrid::cellActivated, this, [this](qint64 id, const QString& key) {
        // A double-click on the working formula puts the standard one back.
        if (key == ctx().p() + QStringLiteral("YJ") && restoreTable2Formula(ctx(), id))
            reload();
    });
    connect(dtB2_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addActions(toolBar_->actions());
        menu.exec(dtB2_->viewport()->mapToGlobal(at));
    });
}

WorkContext& TfrmB2::ctx() {
    return driver_.context();
}

// Matches the object name (N1 to N6) or the shown text.
QAction* TfrmB2::action(const QString& name) const {
    for (QAction* a : toolBar_->actions())
        if (a->objectName() == name || a->text() == name)
            return a;
    return nullptr;
}

void TfrmB2::enterPage() {
    // fieldLeft returns at once while loading_ is set, so the values read here are not written
    // back.
    loading_ = true;
    for (auto it = fields_.begin(); it != fields_.end(); ++it)
        it.value()->setValue(workParameterNumber(ctx().db, ctx().gcid, it.key()));
    loading_ = false;
    // Looks come before the rows so the columns match the current prefix.
    applyLooks();
    reload();
}

void TfrmB2::leavePage() {
    dtB2_->finishEditing();
    // Fields whose value equals the stored one write nothing, so leaving the page costs no reload
    // for them.
    for (auto it = fields_.begin(); it != fields_.end(); ++it)
        fieldLeft(it.key());
}

void TfrmB2::applyLooks() {
    const QHash<QString, FeeColumnLook> looks =
        feeColumnLooks(FeeGrid::Table2, ctx().p(), ssbm_, ckAllShow_->isChecked());
    // Number, name and remark are always editable; other keys only when their look says so.
    QSet<QString> editable{QStringLiteral("XH"), QStringLiteral("XM"), QStringLiteral("BeiZhu")};
    for (auto it = looks.begin(); it != looks.end(); ++it) {
        const int c = dtB2_->columnOf(it.key());
        dtB2_->headerItem()->setText(c, it.value().caption);
        dtB2_->setColumnHidden(c, !it.value().shown);
        if (it.value().editable)
            editable.insert(it.key());
    }
    dtB2_->setEditableKeys(editable);
    // Only a department sees more than one variant.
    ckAllShow_->setVisible(!ctx().p().isEmpty());
}

void TfrmB2::reload() {
    const QueryResult rows = ctx().db.query(
        QStringLiteral(
            "SELECT ID, ZLID, FLID, XH, XM, YJ, FY, csYJ, csFY, sjYJ, sjFY, BeiZhu, bzFY, bzYJ FROM B2 "
            "WHERE GCID=?1 ORDER BY PX, ID"),
        {ctx().gcid});
    // A failed query is reported only when a prompt exists; the result is loaded either way.
    if (!rows.ok && dm_.prompt())
        dm_.prompt()->info(rows.error);
    // Tells the grid which key is the current working-formula column.
    dtB2_->load(rows, ctx().p() + QStringLiteral("YJ"));
    lbQFMB_->setText(QStringLiteral("取费模板：") +
                     workParameterText(ctx().db, ctx().gcid, QStringLiteral("b2QFBBM")));
}

void TfrmB2::cellEdited(qint64 id, const QString& key, const QString& text) {
    if (key == ctx().p() + QStringLiteral("YJ")) {
        setTable2Formula(ctx(), id, text);
    } else if (key == QLatin1String("XH") || key == QLatin1String("XM") || key == QLatin1String("BeiZhu")) {
        // key is one of three fixed column names here, so only those reach the SQL text; ?1 binds
        // the ID and ?2 the trimmed text.
        dm_.ExecSQL(ctx().db, QStringLiteral("UPDATE B2 SET %1=?2 WHERE ID=?1").arg(key),
                    {id, text.trimmed()});
        // Names are variables of the other rows.
        if (key == QLatin1String("XM"))
            ComputeTable2(ctx());
    } else {
        return;
    }
    // Out of the grid's own change signal before its items are rebuilt.
    QMetaObject::invokeMethod(
        this, [this] { reload(); }, Qt::QueuedConnection);
}

void TfrmB2::fieldLeft(const QString& parameter) {
    if (loading_)
        return;
    QDoubleSpinBox* spin = fields_.value(parameter);
    if (!spin)
        return;
    // Commits text still being typed before the value is read.
    spin->interpretText();
    const double value = spin->value();
    // Exact comparison with the stored value; an unchanged field neither writes nor reloads.
    if (value == workParameterNumber(ctx().db, ctx().gcid, parameter))
        return;
    setTable2Parameter(ctx(), parameter, value);
    reload();
}

void TfrmB2::insertRow() {
    // A pending cell edit is committed before the tree changes and reload rebuilds the items.
    dtB2_->finishEditing();
    FeeTree tree(dm_, ctx().db, FeeTreeScope::table2(ctx().gcid, ctx().p()));
    // The new row is placed relative to the current one; 0 means nothing was inserted and nothing
    // changes.
    const qint64 id = tree.insert(dtB2_->currentId());
    if (id == 0)
        return;
    ctx().marks.table2 = kMarkChanged;
    reload();
    dtB2_->setCurrentId(id);
    // Opens the new row's name cell for typing.
    if (QTreeWidgetItem* item = dtB2_->itemOf(id))
        dtB2_->editItem(item, dtB2_->columnOf(QStringLiteral("XM")));
}

void TfrmB2::deleteRow() {
    dtB2_->finishEditing();
    const qint64 id = dtB2_->currentId();
    if (id == 0)
        return;
    FeeTree tree(dm_, ctx().db, FeeTreeScope::table2(ctx().gcid, ctx().p()));
    bool hadFormula = false;
    // Any result other than Deleted leaves everything as it was, marks included.
    if (tree.remove(id, &hadFormula) != FeeTree::DeleteResult::Deleted)
        return;
    ctx().marks.table2 = kMarkChanged;
    // A full recompute runs only when the removed row had a formula.
    if (hadFormula)
        ComputeTable2(ctx());
    reload();
}

void TfrmB2::importTemplate() {
    dtB2_->finishEditing();
    // Templates are read from and written to the quota library file; the grid reloads only after a
    // successful import.
    if (importTable2Template(ctx(), ProjectSession::quotaLibraryFile(dm_)))
        reload();
}

void TfrmB2::exportTemplate() {
    dtB2_->finishEditing();
    exportTable2Template(ctx(), ProjectSession::quotaLibraryFile(dm_));
}

void TfrmB2::refreshTotals() {
    dtB2_->finishEditing();
    // The current row is kept by ID across the recompute and reload.
    const qint64 id = dtB2_->currentId();
    ComputeTable2(ctx());
    reload();
    dtB2_->setCurrentId(id);
}

void TfrmB2::showVariables() {
    // Modal viewer with the Table 1 and Table 5 tabs hidden, opening on the other-variables tab.
    TfrmCKBL viewer(ctx().db, ctx().gcid, this);
    viewer.setTabShown(TfrmCKBL::Table1Tab, false);
    viewer.setTabShown(TfrmCKBL::Table5Tab, false);
    viewer.setCurrentTab(TfrmCKBL::OtherTab);
    viewer.exec();
}

} // namespace quarno::ui
