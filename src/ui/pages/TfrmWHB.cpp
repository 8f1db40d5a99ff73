/*
 * Builds the "维护表二" / "维护表五" dialog for one FeeTemplateKind: template names on the left, the open
 * template's rows in a FeeTreeGrid, and a hidden bottom pane of two rate grids read from the
 * library. Edits go from the widgets into m_ (FeeTemplateMaintenance) or into a short-lived
 * FeeTree over m_.templateDb(); reload() then rebuilds the tree, restores the current row and
 * refreshes the command states and the rate grids. Each command first calls finishEdits() so any
 * open cell editor is posted before data changes. m_.close() is called once, from done() or else
 * from the destructor, with closed_ keeping track.
 */
#include "TfrmWHB.h"

#include "CommittingTable.h"
#include "FeeTree.h"
#include "FeeTreeGrid.h"
#include "TDM.h"
#include "TfrmPubIn.h"
#include "UserPrompt.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {

// Item data role holding a row ID: on tree items it is read when choosing the row to select after
// a delete, and on rate cells it holds column 0 of the rate query's row.
constexpr int kIdRole = Qt::UserRole + 1;

// A rate grid whose open cell editor can be committed before a command or the close.
class RateTable : public CommittingTable {
public:
    using CommittingTable::CommittingTable;

protected:
    // Enter posts the cell and moves to the next row, as in the rest of the program's grids.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        // The base call commits the editor's value first; only an Enter (SubmitModelCache) then
        // moves to the same column of the next row, and nothing moves on the last row.
        QTableWidget::closeEditor(editor, hint);
        if (hint == QAbstractItemDelegate::SubmitModelCache && currentRow() + 1 < rowCount())
            setCurrentCell(currentRow() + 1, currentColumn());
    }
};

} // namespace

TfrmWHB::TfrmWHB(TDM& dm, FeeTemplateKind kind, const QString& libraryFile, QWidget* parent)
    : QDialog(parent), dm_(dm), m_(dm, kind, libraryFile) {
    const bool table5 = kind == FeeTemplateKind::Table5;
    setObjectName(table5 ? QStringLiteral("TfrmWHB5") : QStringLiteral("TfrmWHB2"));
    setWindowTitle(table5 ? QStringLiteral("维护表五") : QStringLiteral("维护表二"));
    setModal(true);
    resize(1100, 700);

    // Default input box; with no prompt on dm_ it returns nullopt, which copyTemplate() treats the
    // same as a cancel.
    askName = [this](const QString& caption, const QString& label, const QString& initial) {
        UserPrompt* prompt = dm_.prompt();
        return prompt ? TfrmPubIn::ask(this, *prompt, caption, label, initial, 0) : std::nullopt;
    };

    auto* outer = new QVBoxLayout(this);
    toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each action is also added to the dialog itself, so action() can find it by objectName and
    // its shortcut works while focus is anywhere inside the dialog.
    auto add = [this](const QString& name, const QString& text, const QKeySequence& key, auto slot) {
        auto* a = toolBar->addAction(text);
        a->setObjectName(name);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    add(QStringLiteral("插入"), QStringLiteral("插入"), QKeySequence(QStringLiteral("Ctrl+I")),
        [this] { insertRow(); });
    // Only Table 5 gets "插入子项"; for Table 2, action() returns null for it and updateCommands()
    // skips it.
    if (table5)
        add(QStringLiteral("插入子项"), QStringLiteral("插入子项"), QKeySequence(),
            [this] { insertChildRow(); });
    add(QStringLiteral("删除"), QStringLiteral("删除"), QKeySequence(QStringLiteral("Ctrl+D")),
        [this] { deleteRow(); });
    toolBar->addSeparator();
    add(QStringLiteral("导入"), QStringLiteral("导入"), QKeySequence(), [this] { importTemplate(); });
    add(QStringLiteral("导出"), QStringLiteral("导出"), QKeySequence(), [this] { exportTemplate(); });
    toolBar->addSeparator();
    // Its triggered slot is empty; the checkable state is what drives the pane, through toggled.
    QAction* rates = add(QStringLiteral("费率表"), QStringLiteral("费率表"), QKeySequence(), [] {});
    rates->setCheckable(true);
    connect(rates, &QAction::toggled, this, [this](bool on) { setRatePaneOpen(on); });
    toolBar->addSeparator();
    // Goes through accept() and so through done(), which posts edits and closes the maintenance
    // object.
    add(QStringLiteral("关闭"), QStringLiteral("关 闭"), QKeySequence(), [this] { accept(); });
    outer->addWidget(toolBar);

    auto* vertical = new QSplitter(Qt::Vertical, this);
    auto* horizontal = new QSplitter(Qt::Horizontal, vertical);

    auto* left = new QWidget(horizontal);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    cbModel = new QComboBox(left);
    cbModel->addItem(FeeTemplateMaintenance::modelName());
    leftLayout->addWidget(cbModel);
    lbTemplates = new QListWidget(left);
    lbTemplates->setObjectName(QStringLiteral("lbTemplates"));
    lbTemplates->setContextMenuPolicy(Qt::CustomContextMenu);
    leftLayout->addWidget(lbTemplates);
    // Programmatic changes to the list are made under QSignalBlocker elsewhere; this guard also
    // stops a re-select of the template that is already open.
    connect(lbTemplates, &QListWidget::currentTextChanged, this, [this](const QString& name) {
        if (!name.isEmpty() && name != m_.currentName())
            selectTemplate(name);
    });
    connect(lbTemplates, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        QAction* copy = menu.addAction(QStringLiteral("复制"), this, [this] { copyTemplate(); });
        QAction* remove = menu.addAction(QStringLiteral("删除"), this, [this] { deleteTemplate(); });
        // Both menu entries work on a list item, so they are disabled while the list is empty.
        copy->setEnabled(lbTemplates->count() > 0);
        remove->setEnabled(lbTemplates->count() > 0);
        menu.exec(lbTemplates->viewport()->mapToGlobal(pos));
    });

    auto* centre = new QWidget(horizontal);
    auto* centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    lbCurrent = new QLabel(centre);
    centreLayout->addWidget(lbCurrent);
    tree = new FeeTreeGrid(centre);
    tree->setObjectName(QStringLiteral("dtMB"));
    QStringList keys{QStringLiteral("XH"), QStringLiteral("XM"), QStringLiteral("YJ"),
                     QStringLiteral("BeiZhu"), QStringLiteral("SM")};
    QStringList captions{QStringLiteral("序号"), QStringLiteral("费用名称"),
                         table5 ? QStringLiteral("计算依据及方法") : QStringLiteral("依据和计算方法"),
                         QStringLiteral("备注"), QStringLiteral("说明")};
    tree->setColumns(keys, captions);
    tree->setEditableKeys({keys.begin(), keys.end()});
    tree->setSortingEnabled(false);
    // Lets eventFilter() see the tree's key presses for the Table 5 Down-arrow append.
    tree->installEventFilter(this);
    centreLayout->addWidget(tree);
    // The value is stored at once, but the rebuild is queued so the tree is reloaded after the
    // grid's edit signal has finished, not from inside it.
    connect(tree, &FeeTreeGrid::cellEdited, this, [this](qint64 id, const QString& key, const QString& text) {
        m_.setCell(id, key, text);
        QMetaObject::invokeMethod(
            this, [this, id] { reload(id); }, Qt::QueuedConnection);
    });
    connect(tree, &FeeTreeGrid::cellActivated, this, [this](qint64 id, const QString& key) {
        // Activating a YJ cell reloads only when restoreStandardFormula reports that it changed
        // something.
        if (key == QLatin1String("YJ") && m_.restoreStandardFormula(id))
            reload(id);
    });
    connect(tree, &QTreeWidget::currentItemChanged, this, [this] {
        updateCommands();
        updateRates();
    });
    horizontal->addWidget(left);
    horizontal->addWidget(centre);
    horizontal->setStretchFactor(1, 1);
    horizontal->setSizes({200, 900});

    ratePane = new QWidget(vertical);
    auto* rateLayout = new QVBoxLayout(ratePane);
    rateLayout->setContentsMargins(0, 0, 0, 0);
    auto makeGrid = [&](QLabel*& label, QTableWidget*& grid, const QString& name) {
        label = new QLabel(ratePane);
        grid = new RateTable(ratePane);
        grid->setObjectName(name);
        grid->verticalHeader()->setVisible(false);
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->setSortingEnabled(false);
        rateLayout->addWidget(label);
        rateLayout->addWidget(grid, 1);
        // grid is a reference to a member pointer, so the pointer is copied into g to be captured
        // by value in the cellChanged lambda.
        QTableWidget* g = grid;
        connect(grid, &QTableWidget::cellChanged, this,
                [this, g](int row, int column) { rateEdited(g, row, column); });
    };
    makeGrid(lbUpper, gridUpper, QStringLiteral("gridUpper"));
    makeGrid(lbLower, gridLower, QStringLiteral("gridLower"));
    vertical->addWidget(horizontal);
    vertical->addWidget(ratePane);
    vertical->setStretchFactor(0, 3);
    vertical->setStretchFactor(1, 2);
    outer->addWidget(vertical, 1);
    // Starts hidden; updateRates() only reads the library while the pane is visible, so no rate
    // queries run until it is opened.
    ratePane->setVisible(false);

    m_.openLibrary();
    fillTemplates(QString());
}

TfrmWHB::~TfrmWHB() {
    // Reached only when done() never ran, so the maintenance object is still closed exactly once.
    if (!closed_)
        m_.close();
}

QAction* TfrmWHB::action(const QString& name) const {
    // Linear search by objectName over the dialog's actions; returns null for a name that was not
    // added, such as "插入子项" on Table 2.
    for (QAction* a : actions())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void TfrmWHB::fillTemplates(const QString& select) {
    const QStringList names = m_.templates();
    {
        // Blocked so that adding items does not fire currentTextChanged and open templates one by
        // one.
        QSignalBlocker block(lbTemplates);
        lbTemplates->clear();
        lbTemplates->addItems(names);
    }
    // Falls back to the first name; passing an empty select (as after a delete) gives the first
    // template, and with no templates names.value(0) is empty, so the view is cleared.
    const QString name = names.contains(select) ? select : names.value(0);
    if (name.isEmpty()) {
        lbCurrent->setText(QStringLiteral("当前模型：【】"));
        tree->clear();
        updateCommands();
        return;
    }
    {
        QSignalBlocker block(lbTemplates);
        lbTemplates->setCurrentRow(int(names.indexOf(name)));
    }
    selectTemplate(name);
}

void TfrmWHB::finishEdits() {
    tree->finishEditing();
    // Both grids were created as RateTable in makeGrid, so the downcast holds.
    for (QTableWidget* g : {gridUpper, gridLower})
        static_cast<RateTable*>(g)->finishEditing();
}

void TfrmWHB::selectTemplate(const QString& name) {
    finishEdits();
    const bool ok = m_.selectTemplate(name);
    // The label shows the name only when m_ opened it, while the list still highlights the
    // requested name.
    lbCurrent->setText(QStringLiteral("当前模型：【") + (ok ? name : QString()) + QStringLiteral("】"));
    {
        QSignalBlocker block(lbTemplates);
        const auto found = lbTemplates->findItems(name, Qt::MatchExactly);
        if (!found.isEmpty())
            lbTemplates->setCurrentItem(found.first());
    }
    // Cleared first so that reload() finds no current row from the previous template to carry
    // over.
    tree->clear();
    reload();
}

void TfrmWHB::reload(qint64 current) {
    // An explicit row ID wins; 0 means keep whatever row the tree has selected.
    const qint64 keep = current ? current : tree->currentId();
    if (m_.templateDb())
        tree->load(m_.rows(), QStringLiteral("YJ"));
    else
        tree->clear();
    tree->setCurrentId(keep);
    updateCommands();
    updateRates();
}

void TfrmWHB::updateCommands() {
    const bool open = m_.templateDb() != nullptr;
    // Export needs at least one top-level row; insert and import only need an open template.
    const bool rows = open && tree->topLevelItemCount() > 0;
    QTreeWidgetItem* item = tree->currentItem();
    if (QAction* a = action(QStringLiteral("插入")))
        a->setEnabled(open);
    if (QAction* a = action(QStringLiteral("导入")))
        a->setEnabled(open);
    if (QAction* a = action(QStringLiteral("导出")))
        a->setEnabled(rows);
    if (QAction* a = action(QStringLiteral("插入子项")))
        a->setEnabled(rows && item && !item->parent());
    bool fixed = false;
    if (m_.isTable5() && item) {
        // Kind 2 rows (the total) are part of every Table 5 and cannot be deleted.
        const QueryResult r =
            m_.templateDb()->query(QStringLiteral("SELECT XMLX FROM QTF WHERE ID=?1"), {tree->currentId()});
        // A failed query or a missing row leaves fixed false, so this check alone does not block
        // deletion.
        fixed = r.ok && !r.isEmpty() && r.rows[0][0].toInt() == 2;
    }
    if (QAction* a = action(QStringLiteral("删除")))
        a->setEnabled(rows && !fixed);
}

void TfrmWHB::insertRow() {
    if (!m_.templateDb())
        return;
    finishEdits();
    FeeTree t(dm_, *m_.templateDb(), FeeTreeScope::feeTemplate(m_.isTable5()));
    // The new row is placed relative to the current row and becomes current after the reload.
    const qint64 id = t.insert(tree->currentId());
    reload(id);
}

void TfrmWHB::insertChildRow() {
    QTreeWidgetItem* item = tree->currentItem();
    // Repeats the enable conditions of "插入子项" because the command is public and can be called
    // directly.
    if (!m_.templateDb() || !m_.isTable5() || !item || item->parent())
        return;
    finishEdits();
    FeeTree t(dm_, *m_.templateDb(), FeeTreeScope::feeTemplate(true));
    const qint64 id = t.insertChild(tree->currentId());
    reload(id);
}

void TfrmWHB::deleteRow() {
    QTreeWidgetItem* item = tree->currentItem();
    QAction* a = action(QStringLiteral("删除"));
    // Honours the disabled "删除" action, so direct calls also respect the kind 2 rule from
    // updateCommands().
    if (!m_.templateDb() || !item || (a && !a->isEnabled()))
        return;
    finishEdits();
    const qint64 id = tree->currentId();
    // Parent and neighbour are read before the delete because reload() discards these items; the
    // row below is preferred, then the row above, else none.
    const qint64 parentId = item->parent() ? item->parent()->data(0, kIdRole).toLongLong() : 0;
    QTreeWidgetItem* below = tree->itemBelow(item);
    QTreeWidgetItem* above = tree->itemAbove(item);
    const qint64 next = below   ? below->data(0, kIdRole).toLongLong()
                        : above ? above->data(0, kIdRole).toLongLong()
                                : 0;
    FeeTree t(dm_, *m_.templateDb(), FeeTreeScope::feeTemplate(m_.isTable5()));
    // Any result other than Deleted leaves the tree as it is, with no reload.
    if (t.remove(id) != FeeTree::DeleteResult::Deleted)
        return;
    // A Table 5 parent sums its children by name.
    if (m_.isTable5() && parentId)
        t.sumChildNames(parentId);
    reload(next);
}

void TfrmWHB::importTemplate() {
    finishEdits();
    if (m_.importCommand())
        reload();
}

void TfrmWHB::exportTemplate() {
    finishEdits();
    m_.exportCommand();
}

void TfrmWHB::copyTemplate() {
    const QString current = m_.currentName();
    if (current.isEmpty() || !askName)
        return;
    finishEdits();
    const bool table5 = m_.isTable5();
    // Proposes the current name plus " 复制", e.g. "A" becomes "A 复制".
    const auto name =
        askName(table5 ? QStringLiteral("复制其他费") : QStringLiteral("复制取费"),
                table5 ? QStringLiteral("请输入其他费名称：") : QStringLiteral("请输入取费名称："),
                current + QStringLiteral(" 复制"));
    // Cancel and blank input both stop here; m_ gets the name as typed, while the list selects its
    // trimmed form.
    if (!name || name->trimmed().isEmpty())
        return;
    if (m_.copyTemplate(*name))
        fillTemplates(name->trimmed());
}

void TfrmWHB::deleteTemplate() {
    QListWidgetItem* item = lbTemplates->currentItem();
    if (!item)
        return;
    finishEdits();
    if (m_.deleteTemplate(item->text()))
        fillTemplates(QString());
}

void TfrmWHB::setRatePaneOpen(bool open) {
    // Keeps the check state in step when called directly; the blocker stops toggled from calling
    // this method again.
    if (QAction* a = action(QStringLiteral("费率表")); a && a->isChecked() != open) {
        QSignalBlocker block(a);
        a->setChecked(open);
    }
    finishEdits();
    ratePane->setVisible(open);
    updateRates();
}

void TfrmWHB::updateRates() {
    // Reset first, so a hidden pane, no current row or no library leaves both grids null and
    // hidden.
    upper_ = {};
    lower_ = {};
    QTreeWidgetItem* item = tree->currentItem();
    if (ratePane->isVisibleTo(this) && item && m_.library()) {
        // The grids are chosen by template kind and the text of the current row's XM column.
        const auto grids = rateGridsFor(m_.kind(), item->text(tree->columnOf(QStringLiteral("XM"))));
        upper_ = grids.first;
        lower_ = grids.second;
    }
    loadRateGrid(gridUpper, lbUpper, upper_);
    loadRateGrid(gridLower, lbLower, lower_);
}

void TfrmWHB::loadRateGrid(QTableWidget* grid, QLabel* title, const RateGrid& rates) {
    // Set while rebuilding because setItem fires cellChanged, which would otherwise reach
    // rateEdited() and post unchanged values.
    loadingRates_ = true;
    const int keepRow = grid->currentRow();
    const int keepColumn = grid->currentColumn();
    grid->clear();
    grid->setRowCount(0);
    title->setText(rates.title);
    title->setVisible(!rates.isNull());
    grid->setVisible(!rates.isNull());
    if (rates.isNull() || !m_.library()) {
        grid->setColumnCount(0);
        loadingRates_ = false;
        return;
    }
    QStringList headers;
    for (const RateColumn& c : rates.columns)
        headers << QString(c.title).replace(QLatin1Char('|'), QLatin1Char('\n'));
    grid->setColumnCount(int(rates.columns.size()));
    grid->setHorizontalHeaderLabels(headers);
    const QueryResult rows = rateRows(*m_.library(), rates);
    // A failed query is reported, but the grid is still sized from whatever rows it returned.
    if (!rows.ok && dm_.prompt())
        dm_.prompt()->info(rows.error);
    grid->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(rates.columns.size()); ++c) {
            const RateColumn& col = rates.columns[size_t(c)];
            auto* cell =
                new QTableWidgetItem(rateCellText(rates, col.column, rows.rows[size_t(r)][size_t(c) + 1]));
            cell->setData(kIdRole, rows.rows[size_t(r)][0]);
            if (col.readOnly)
                cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
            grid->setItem(r, c, cell);
        }
    grid->resizeColumnsToContents();
    if (keepRow >= 0 && keepRow < grid->rowCount())
        grid->setCurrentCell(keepRow, std::max(0, keepColumn));
    loadingRates_ = false;
}

void TfrmWHB::rateEdited(QTableWidget* grid, int row, int column) {
    if (loadingRates_ || !m_.library())
        return;
    // The grid pointer decides which rate description the edited cell belongs to.
    const RateGrid& rates = grid == gridUpper ? upper_ : lower_;
    QTableWidgetItem* cell = grid->item(row, column);
    if (rates.isNull() || !cell || column >= int(rates.columns.size()))
        return;
    const qint64 id = cell->data(kIdRole).toLongLong();
    if (postRateEdit(dm_, *m_.library(), rates, id, rates.columns[size_t(column)].column, cell->text()))
        m_.noteRatesChanged();
    // Follow-ups change other rows; a refused text goes back to the stored value.
    QMetaObject::invokeMethod(
        this, [this, grid, rates] { loadRateGrid(grid, grid == gridUpper ? lbUpper : lbLower, rates); },
        Qt::QueuedConnection);
}

bool TfrmWHB::eventFilter(QObject* watched, QEvent* event) {
    // Table 5: Down on the last row appends a row of its own (kind 5) with the next number.
    if (watched == tree && event->type() == QEvent::KeyPress && m_.isTable5() && m_.templateDb() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        QTreeWidgetItem* item = tree->currentItem();
        // Acts only on the last visible row; elsewhere Down moves normally.
        if (item && !tree->itemBelow(item)) {
            FeeTree t(dm_, *m_.templateDb(), FeeTreeScope::feeTemplate(true));
            // The new row becomes current, and returning true keeps the tree from handling the
            // key.
            reload(t.insert(0));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmWHB::done(int result) {
    // Posts any open editor for accept and reject alike, before the maintenance object closes.
    finishEdits();
    if (!closed_) {
        closed_ = true;
        m_.close();
    }
    QDialog::done(result);
}

} // namespace quarno::ui
