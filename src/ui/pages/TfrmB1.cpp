/*
 * Builds and drives the Table 1 page: a toolbar of commands, a grid of the current work's table1
 * lines and, beside it, a pie chart of the cost composition. Every data change goes through a
 * table1 call on the work context from the CalcDriver and ends in reload, which re-reads the lines
 * into lines_ and the model, hides empty amount columns, restores the current row by its ID,
 * refreshes the command states and redraws the chart. Hand edits of a name or amount cell go
 * through cellEdited, which saves the fee line and queues a reload. The fee dialog and the
 * variable viewer arrive through setDialogs.
 */
#include "TfrmB1.h"

#include "CalcDriver.h"
#include "Icons.h"
#include "ProjectSession.h"
#include "TDM.h"
#include "TfrmGCYH.h"
#include "UserPrompt.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QMenu>
#include <QPieSeries>
#include <QPieSlice>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {

// Data role under which column 0 of each row holds the line's ID; currentLine, selectLine and
// cellEdited map grid rows back to lines through it.
constexpr int kIdRole = Qt::UserRole + 1;

// Indexed by the Column enum, so the order must follow XH through WBHJ: twelve captions for
// ColumnCount twelve. The "\n" splits a caption over two header lines, which ElideNone below keeps
// whole.
const char* const kCaptions[] = {"序号",
                                 "表格编号",
                                 "工程或费用名称",
                                 "小型建筑\n工程费",
                                 "需要安装\n的设备费",
                                 "不需要安装的\n设备、工器具费",
                                 "建筑安装\n工程费",
                                 "其他费用",
                                 "预备费",
                                 "建设期利息",
                                 "总价值\n（元）",
                                 "其中外币"};

} // namespace

TfrmB1::TfrmB1(TDM& dm, ProjectSession& session, CalcDriver& driver, QWidget* parent)
    : QWidget(parent), dm_(dm), session_(session), driver_(driver) {
    setObjectName(QStringLiteral("frmB1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("tbB1"));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(toolbar_);

    auto* split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split, 1);
    grid_ = new QTableView(split);
    grid_->setObjectName(QStringLiteral("ehB1"));
    model_ = new QStandardItemModel(0, ColumnCount, grid_);
    for (int c = 0; c < ColumnCount; ++c)
        model_->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(kCaptions[c]));
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing start an edit, but reload makes only the name and total cells of
    // added fee lines editable, so every other cell ignores it.
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(false);
    grid_->setColumnWidth(XH, 36);
    grid_->setColumnWidth(BH, 110);
    grid_->setColumnWidth(GCMC, 190);
    // Every amount column from JZGCF through WBHJ starts at 100 px; reload then hides those with
    // no amount.
    for (int c = JZGCF; c < ColumnCount; ++c)
        grid_->setColumnWidth(c, 100);
    grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid_->horizontalHeader()->setTextElideMode(Qt::ElideNone);
    // The custom policy hands right-clicks to the lambda below, which shows the toolbar's own
    // actions.
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);

    chart_ = new QChartView(split);
    chart_->setObjectName(QStringLiteral("chB1"));
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setMinimumWidth(260);
    series_ = new QPieSeries;
    auto* chart = new QChart;
    chart->addSeries(series_);
    chart->setTitle(QStringLiteral("工程造价构成"));
    // The slices carry their names; a legend would not fit beside the grid.
    chart->legend()->hide();
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart_->setChart(chart);
    split->setStretchFactor(0, 1);
    // Starting widths for grid and chart; the stretch factor gives the grid any extra width when
    // the page grows.
    split->setSizes({760, 360});

    // The action's object name stays its first caption, so action() still finds a toggle after
    // updateCommands renames its text, e.g. "工程优惠" shown as "取消工程优惠".
    auto make = [this](const QString& caption, void (TfrmB1::*slot)()) {
        auto* a = toolbar_->addAction(caption);
        a->setObjectName(caption);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    make(QStringLiteral("插入"), &TfrmB1::insertLine);
    make(QStringLiteral("删除"), &TfrmB1::deleteLine);
    toolbar_->addSeparator();
    make(QStringLiteral("工程优惠"), &TfrmB1::toggleDiscount);
    make(QStringLiteral("插入施工费"), &TfrmB1::toggleConstructionFee);
    toolbar_->addSeparator();
    make(QStringLiteral("添加一项费用"), &TfrmB1::addFee);
    make(QStringLiteral("编辑自增费用"), &TfrmB1::editFee);
    make(QStringLiteral("查看变量"), &TfrmB1::viewVariables);
    toolbar_->addSeparator();
    make(QStringLiteral("刷新总价值"), &TfrmB1::refreshTotal);

    // The menu reuses the toolbar's QAction objects, so it shows the same texts and enabled
    // states.
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        for (QAction* a : toolbar_->actions())
            menu.addAction(a);
        menu.exec(grid_->viewport()->mapToGlobal(pos));
    });
    // While reload is rebuilding rows, loading_ keeps item changes from being saved back as user
    // edits.
    connect(model_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (!loading_)
            cellEdited(item->row(), item->column());
    });
    // Delete and edit-fee availability depend on the current line, so they follow the row.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { updateCommands(); });
    // Runs with lines_ still empty, so the current line is a default Line; every caption asked for
    // in updateCommands must already exist, because action() results are used without a null
    // check.
    updateCommands();
}

WorkContext& TfrmB1::ctx() {
    return driver_.context();
}

// Returns the first action whose object name or text matches, or nullptr when none does.
QAction* TfrmB1::action(const QString& caption) const {
    // The toggles are found under either caption.
    for (QAction* a : toolbar_->actions())
        if (a->objectName() == caption || a->text() == caption)
            return a;
    return nullptr;
}

void TfrmB1::setDialogs(Table1Dialogs dialogs) {
    dialogs_ = std::move(dialogs);
    updateCommands();
}

// The row that was current stays current across the re-read, matched by ID.
void TfrmB1::enterPage() {
    reload(currentLine());
}

// commitData is a protected slot of the view, so it is reached through the meta-object; the direct
// connection runs it before this returns.
void TfrmB1::leavePage() {
    // A cell being typed into is committed before the page goes.
    if (QWidget* editor = grid_->indexWidget(grid_->currentIndex()))
        QMetaObject::invokeMethod(grid_, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
}

// 0 also means "no line" to reload's keepId.
qint64 TfrmB1::currentLine() const {
    const QModelIndex i = grid_->currentIndex();
    return i.isValid() ? model_->index(i.row(), 0).data(kIdRole).toLongLong() : 0;
}

// An ID not found leaves the current index as it was.
void TfrmB1::selectLine(qint64 id) {
    for (int r = 0; r < model_->rowCount(); ++r)
        if (model_->index(r, 0).data(kIdRole).toLongLong() == id) {
            grid_->setCurrentIndex(model_->index(r, GCMC));
            return;
        }
}

// setRowCount(0) drops every old item, so the current index becomes invalid and the fallback to
// the first row below can apply.
void TfrmB1::reload(qint64 keepId) {
    loading_ = true;
    lines_ = table1::lines(ctx());
    model_->setRowCount(0);
    for (const table1::Line& l : lines_) {
        QList<QStandardItem*> row;
        // Order follows the columns JZGCF through WBHJ: three text cells plus these nine amounts
        // give the twelve columns.
        const double amounts[] = {l.jzgcf, l.azsb, l.bazsb, l.gcfy, l.qtfy, l.ybf, l.jsqlx, l.hj, l.wbhj};
        row << new QStandardItem(l.xh) << new QStandardItem(l.bh) << new QStandardItem(l.gcmc);
        for (double a : amounts) {
            auto* item = new QStandardItem(amountText(a));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row << item;
        }
        // Only added fee lines can be edited, and only in their name and total cells.
        const bool editable = table1::isAddedFee(l.lx, l.px);
        for (int c = 0; c < row.size(); ++c) {
            row[c]->setEditable(editable && (c == GCMC || c == HJ));
            // Lines of type 2, 5 or 7 are bold in every cell.
            if (l.lx == 2 || l.lx == 7 || l.lx == 5) {
                QFont f = row[c]->font();
                f.setBold(true);
                row[c]->setFont(f);
            }
        }
        // The total cell's tooltip shows the line's formula text when it has one.
        if (!l.jss.isEmpty())
            row[HJ]->setToolTip(l.jss);
        row[0]->setData(l.id, kIdRole);
        model_->appendRow(row);
    }
    // Columns without an amount in any line (no small works, no non-installed or imported
    // equipment, no contingency) give the others room beside the chart.
    for (int c = JZGCF; c < ColumnCount; ++c) {
        bool any = c == HJ;
        for (int r = 0; r < model_->rowCount() && !any; ++r)
            any = !model_->index(r, c).data().toString().isEmpty();
        grid_->setColumnHidden(c, !any);
    }
    loading_ = false;
    // A keepId of 0 or of a line that no longer exists leaves no current index, and the first
    // row's name cell is chosen instead.
    if (keepId != 0)
        selectLine(keepId);
    if (!grid_->currentIndex().isValid() && model_->rowCount() > 0)
        grid_->setCurrentIndex(model_->index(0, GCMC));
    // Command states and the chart are refreshed only after lines_ holds the new lines.
    updateCommands();
    updateChart();
}

void TfrmB1::updateChart() {
    // Shares are percentages of the summed parts, e.g. parts of 300 and 700 give a total of 1000
    // and slices labelled "… 30.0%" and "… 70.0%". With a total of 0 every share is 0 and all
    // labels stay hidden.
    series_->clear();
    const QList<table1::CostPart> parts = table1::costComposition(ctx());
    double total = 0;
    for (const table1::CostPart& p : parts)
        total += p.amount;
    for (const table1::CostPart& p : parts) {
        const double share = total > 0 ? p.amount * 100 / total : 0;
        QPieSlice* slice =
            series_->append(QStringLiteral("%1 %2%").arg(p.name).arg(share, 0, 'f', 1), p.amount);
        // Labels under 1.5% are hidden; the slice remains.
        slice->setLabelVisible(share >= 1.5);
    }
    series_->setPieSize(0.55);
    // With a discount the parts add up to the total before it.
    bool discounted = false;
    // A line of type 6 among lines_ switches the title to the before-discount wording.
    for (const table1::Line& l : lines_)
        discounted = discounted || l.lx == 6;
    chart_->chart()->setTitle(discounted
                                  ? QStringLiteral("工程造价构成（优惠前 %1 元）").arg(amountText(total))
                                  : QStringLiteral("工程造价构成（%1 元）").arg(amountText(total)));
}

void TfrmB1::updateCommands() {
    const qint64 id = currentLine();
    // Stays a default Line when no row is current or its ID is not in lines_; its type then
    // disables delete and edit-fee.
    table1::Line current;
    for (const table1::Line& l : lines_)
        if (l.id == id)
            current = l;
    action(QStringLiteral("删除"))->setEnabled(table1::isUserLine(current.lx));
    const bool discount = table1::hasDiscount(ctx());
    action(QStringLiteral("工程优惠"))
        ->setText(discount ? QStringLiteral("取消工程优惠") : QStringLiteral("工程优惠"));
    const bool fee = table1::hasConstructionFee(ctx());
    action(QStringLiteral("插入施工费"))
        ->setText(fee ? QStringLiteral("删除施工费") : QStringLiteral("插入施工费"));
    // Enabled to remove an existing construction fee, or to add one only when a grand total line
    // exists.
    action(QStringLiteral("插入施工费"))->setEnabled(fee || table1::hasGrandTotal(ctx()));
    // An empty std::function converts to false, so commands without a dialog stay disabled.
    action(QStringLiteral("添加一项费用"))->setEnabled(bool(dialogs_.feeDialog));
    action(QStringLiteral("编辑自增费用"))
        ->setEnabled(bool(dialogs_.feeDialog) && table1::isAddedFee(current.lx, current.px));
    action(QStringLiteral("查看变量"))->setEnabled(bool(dialogs_.variableViewer));
}

void TfrmB1::insertLine() {
    // The blank line is placed relative to the current one; reload selects it, and an ID of 0 only
    // reloads without starting an edit.
    const qint64 id = table1::insertBlankLine(ctx(), currentLine());
    reload(id);
    if (id != 0)
        grid_->edit(model_->index(grid_->currentIndex().row(), GCMC));
}

void TfrmB1::deleteLine() {
    const qint64 id = currentLine();
    // Points into lines_ and stays valid only until the reload below replaces the list.
    const table1::Line* line = nullptr;
    for (const table1::Line& l : lines_)
        if (l.id == id)
            line = &l;
    if (!line || !table1::isUserLine(line->lx))
        return;
    // The question defaults to No; only an explicit Yes deletes.
    if (dm_.prompt()->question(QStringLiteral("确实要删除费用［%1］吗？").arg(line->gcmc), Answer::No) !=
        Answer::Yes)
        return;
    // The row index is kept so the selection stays in place: deleting row 5 of six rows leaves
    // five and selects row 4.
    const int row = grid_->currentIndex().row();
    table1::deleteLine(ctx(), dm_.acSys(), id);
    reload(0);
    if (model_->rowCount() > 0)
        grid_->setCurrentIndex(model_->index(qMin(row, model_->rowCount() - 1), GCMC));
}

void TfrmB1::toggleDiscount() {
    if (table1::hasDiscount(ctx())) {
        table1::removeDiscount(ctx(), dm_.acSys());
        reload(currentLine());
        return;
    }
    // The same dialog opens with 1 here and 2 in toggleConstructionFee; its base and rate feed the
    // added line.
    TfrmGCYH dialog(dm_, 1, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const qint64 id = table1::addDiscount(ctx(), dm_.acSys(), dialog.base(), dialog.rate());
    // The new discount line becomes current.
    reload(id);
}

void TfrmB1::toggleConstructionFee() {
    if (table1::hasConstructionFee(ctx())) {
        table1::removeConstructionFee(ctx(), dm_.acSys());
        reload(currentLine());
        return;
    }
    TfrmGCYH dialog(dm_, 2, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    table1::addConstructionFee(ctx(), dm_.acSys(), dialog.base(), dialog.rate());
    reload(currentLine());
}

void TfrmB1::addFee() {
    if (!dialogs_.feeDialog)
        return;
    table1::FeeLine fee;
    // Starts after the total; with positionFixed false the dialog may change it.
    table1::Placement placement = table1::Placement::AfterTotal;
    if (!dialogs_.feeDialog(this, ctx(), fee, placement, false))
        return;
    reload(table1::addFeeLine(ctx(), dm_.acSys(), fee, placement));
}

void TfrmB1::editFee() {
    const qint64 id = currentLine();
    table1::Line line;
    for (const table1::Line& l : lines_)
        if (l.id == id)
            line = l;
    if (!dialogs_.feeDialog || !table1::isAddedFee(line.lx, line.px))
        return;
    // Name, amount and formula come from gcmc, hj and jss, the same mapping cellEdited uses.
    table1::FeeLine fee{line.gcmc, line.hj, line.jss};
    // Lines of type 4 sit before the total; the fixed placement is only shown to the dialog, since
    // updateFeeLine takes just the fee.
    table1::Placement placement =
        line.lx == 4 ? table1::Placement::BeforeTotal : table1::Placement::AfterTotal;
    if (!dialogs_.feeDialog(this, ctx(), fee, placement, true))
        return;
    table1::updateFeeLine(ctx(), dm_.acSys(), id, fee);
    reload(id);
}

void TfrmB1::viewVariables() {
    if (dialogs_.variableViewer)
        dialogs_.variableViewer(this, ctx());
}

void TfrmB1::refreshTotal() {
    table1::recompute(ctx(), dm_.acSys());
    reload(currentLine());
}

void TfrmB1::cellEdited(int row, int column) {
    // Maps the edited row back to its line by the ID in column 0; an ID not in lines_ changes
    // nothing.
    const qint64 id = model_->index(row, 0).data(kIdRole).toLongLong();
    for (const table1::Line& l : lines_) {
        if (l.id != id)
            continue;
        table1::FeeLine fee{l.gcmc, l.hj, l.jss};
        const QString text = model_->index(row, column).data().toString().trimmed();
        if (column == GCMC) {
            fee.name = text;
        } else if (column == HJ) {
            bool ok = false;
            const double amount = text.isEmpty() ? 0 : text.toDouble(&ok);
            if (!text.isEmpty() && !ok) {
                // Not a number: the line keeps its amount.
                QMetaObject::invokeMethod(
                    this, [this, id] { reload(id); }, Qt::QueuedConnection);
                return;
            }
            // An amount typed by hand holds: the line's formula would overwrite it.
            fee.amount = amount;
            fee.formula.clear();
        } else {
            // Other columns are never editable, so only name and total edits reach the save.
            return;
        }
        table1::updateFeeLine(ctx(), dm_.acSys(), id, fee);
        // The model is rebuilt after the view has finished with the edited item.
        QMetaObject::invokeMethod(
            this, [this, id] { reload(id); }, Qt::QueuedConnection);
        return;
    }
}

} // namespace quarno::ui
