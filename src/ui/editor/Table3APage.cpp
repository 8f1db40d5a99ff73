/*
 * Holds the Table 3A grid of one work: a Table3AView over a Table3AModel, an adjustment pane
 * beside it, a quota browser with an item-lines tab below, and a summary line at the bottom. The
 * grid never writes the model. An editor's text is parked in the view by commitData, then handed
 * out by closeEditor as cellCommitted. applyEdit writes it to the database through the quarno
 * functions and re-reads the affected rows. Enter keys become enterPressed, and onEnter moves the
 * cursor or adds a line. setWork must come before enter(), which loads the work; leave() empties
 * everything again.
 */
#include "Table3APage.h"

#include "AdjustmentPane.h"
#include "Formula.h"
#include "GridRefresh.h"
#include "QuotaBrowser.h"
#include "ResourceLinePages.h"
#include "TDM.h"
#include "Table3AModel.h"
#include "Table3Records.h"
#include "TfrmGZB.h"
#include "TfrmImportSheet.h"
#include "TfrmTHDE.h"
#include "WorkMerge.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace quarno::ui {

// The editors of the grid: numbers upper-cased, Enter noted for the view.
class Table3ADelegate : public QStyledItemDelegate {
public:
    // The view is also the parent. Its preset and Enter flags are read and reset from here.
    explicit Table3ADelegate(Table3AView* view) : QStyledItemDelegate(view), view_(view) {}

    // Every cell gets a frameless line editor. The number column upper-cases as it is typed and
    // reports each change for filtering the browser. The quantity and labour columns of all three
    // variants accept only figures.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* e = new QLineEdit(parent);
        e->setFrame(false);
        if (index.column() == Table3AModel::BH)
            connect(e, &QLineEdit::textEdited, e, [e, view = view_](const QString& t) {
                // setText would put the caret at the end. It is saved and put back so typing in
                // the middle of a number stays in place.
                const int pos = e->cursorPosition();
                e->setText(t.toUpper());
                e->setCursorPosition(pos);
                Q_EMIT view->numberEdited(e->text());
            });
        const int c = index.column();
        if (c == Table3AModel::SL || c == Table3AModel::csSL || c == Table3AModel::sjSL ||
            c == Table3AModel::JG || c == Table3AModel::csJG || c == Table3AModel::sjJG) {
            e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // A stray letter would be stored as 0 without a word: figures only.
            static const QRegularExpression figure(QStringLiteral("-?[0-9]*\\.?[0-9]*"));
            e->setValidator(new QRegularExpressionValidator(figure, e));
        }
        return e;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // A pending preset from openEditor is used once and then cleared. Any later editor shows
        // the cell's own value.
        auto* e = static_cast<QLineEdit*>(editor);
        if (view_->presetActive_) {
            e->setText(view_->presetText_);
            view_->presetActive_ = false;
        } else {
            e->setText(index.data(Qt::EditRole).toString());
        }
    }
    // Edits reach the page through the view; the model is never written by the grid.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    // Sorted by volume and chapter, the number column carries the tree: indented by level, with
    // the open or closed mark of each heading.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Without headings, or outside the number column, cells paint as usual.
        const auto* m = qobject_cast<const Table3AModel*>(index.model());
        if (!m || index.column() != Table3AModel::BH || !m->hasHeadings()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QWidget* w = option.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        // Background and selection over the whole cell first.
        QStyleOptionViewItem back = o;
        // Text is left out here and drawn once later, shifted past the mark. Otherwise it would
        // also appear unindented under the arrow.
        back.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &back, painter, w);
        const int row = index.row();
        // This is the same rectangle mousePressEvent tests, so the clickable area is exactly where
        // the mark is drawn.
        const QRect mark = Table3AView::branchRect(option.rect, m->depthAt(row));
        if (m->holdsRows(row)) {
            // A small triangle, pointing down when open: drawn here, the same under every style.
            const QPointF c = QRectF(mark).center();
            // With r = 3.5 and a centre of (10, 11), the open mark is (6.5, 9.25), (13.5, 9.25),
            // (10, 14.5), a downward triangle. The closed one points right.
            const qreal r = 3.5;
            const QPolygonF arrow =
                m->isExpanded(row)
                    ? QPolygonF{{c.x() - r, c.y() - r / 2}, {c.x() + r, c.y() - r / 2}, {c.x(), c.y() + r}}
                    : QPolygonF{{c.x() - r / 2, c.y() - r}, {c.x() + r, c.y()}, {c.x() - r / 2, c.y() + r}};
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(option.palette.color(QPalette::Text));
            painter->drawPolygon(arrow);
            painter->restore();
        }
        QStyleOptionViewItem text = o;
        // The mark's rectangle is reserved on every row, even rows without children, so text at
        // the same depth lines up.
        text.rect.setLeft(mark.right() + 2);
        // The second draw must not repaint the background over the arrow. It also must not draw a
        // focus frame around the text alone.
        text.backgroundBrush = QBrush();
        text.state &= ~QStyle::State_HasFocus;
        style->drawControl(QStyle::CE_ItemViewItem, &text, painter, w);
    }

protected:
    // The delegate sees the editor's keys before it does. Enter is noted so closeEditor can treat
    // it as "move on" rather than the default hint. The base filter still commits and closes the
    // editor.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                view_->enterInEditor_ = true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    Table3AView* view_;
};

Table3AView::Table3AView(QWidget* parent) : QTableView(parent) {
    // The view owns the delegate. Editing starts on any key or the edit key, not on double-click,
    // which the page handles itself. Sorting stays off because the model's order is its tree
    // order.
    setItemDelegate(new Table3ADelegate(this));
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSortingEnabled(false);
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setFixedWidth(14);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
}

// The preset has to be in place before QTableView::edit, because that call runs setEditorData. The
// flag is cleared afterwards in case no editor was made. The caret then goes to the end with
// nothing selected, so typing extends the preset, e.g. a prefix.
void Table3AView::openEditor(const QModelIndex& index, const QString& text) {
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    presetText_ = text;
    presetActive_ = true;
    QTableView::edit(index);
    presetActive_ = false;
    if (auto* e = qobject_cast<QLineEdit*>(indexWidget(index))) {
        e->deselect();
        e->end(false);
    }
}

bool Table3AView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    return QTableView::edit(index, trigger, event);
}

// A square of kIndent width, moved right by kIndent per level. Depth 0 starts 2 px in; depth 2
// starts at 2 + 2·kIndent.
QRect Table3AView::branchRect(const QRect& cell, int depth) {
    return QRect(cell.left() + 2 + depth * kIndent, cell.top(), kIndent, cell.height());
}

// Only rows with children toggle. False lets callers handle the click or key some other way.
bool Table3AView::toggleHeadingAt(const QModelIndex& index) {
    auto* m = qobject_cast<Table3AModel*>(model());
    if (!m || !index.isValid() || !m->holdsRows(index.row()))
        return false;
    m->setExpanded(index.row(), !m->isExpanded(index.row()));
    return true;
}

// A left click on a heading's mark toggles it and is swallowed, so no selection or editing
// follows. Any other click goes to the base view.
void Table3AView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex i = indexAt(event->position().toPoint());
    auto* m = qobject_cast<Table3AModel*>(model());
    if (m && m->hasHeadings() && i.isValid() && i.column() == Table3AModel::BH &&
        event->button() == Qt::LeftButton &&
        branchRect(visualRect(i), m->depthAt(i.row())).contains(event->position().toPoint()) &&
        toggleHeadingAt(i)) {
        // After a toggle, the cursor lands on the name cell of the clicked row.
        setCurrentIndex(model()->index(i.row(), Table3AModel::XM));
        return;
    }
    QTableView::mousePressEvent(event);
}

void Table3AView::keyPressEvent(QKeyEvent* event) {
    // "+" and "-" open and close the heading under the cursor.
    if (state() != EditingState && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Minus)) {
        auto* m = qobject_cast<Table3AModel*>(model());
        const QModelIndex i = currentIndex();
        if (m && i.isValid() && m->holdsRows(i.row())) {
            m->setExpanded(i.row(), event->key() == Qt::Key_Plus);
            return;
        }
    }
    // Enter outside an editor is consumed. It becomes enterPressed for the page, which decides
    // where the cursor goes.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
        const QModelIndex i = currentIndex();
        if (i.isValid())
            Q_EMIT enterPressed(i.row(), i.column());
        return;
    }
    QTableView::keyPressEvent(event);
}

// Commit does not touch the model. It only records the text and the current cell, which are
// emitted once the editor has closed.
void Table3AView::commitData(QWidget* editor) {
    auto* e = qobject_cast<QLineEdit*>(editor);
    const QModelIndex i = currentIndex();
    if (!e || !i.isValid())
        return;
    pending_ = true;
    pendingRow_ = i.row();
    pendingColumn_ = i.column();
    pendingText_ = e->text();
}

// Enter turns the hint into NoHint, so the base view does not move on by itself. The edit is
// announced only after the editor is gone, since applyEdit may re-read rows. enterPressed then
// follows from the cell the cursor is on after that.
void Table3AView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    const bool enter = enterInEditor_;
    enterInEditor_ = false;
    QTableView::closeEditor(editor, enter ? QAbstractItemDelegate::NoHint : hint);
    const int row = pendingRow_, column = pendingColumn_;
    if (pending_) {
        pending_ = false;
        Q_EMIT cellCommitted(row, column, pendingText_);
    }
    if (enter) {
        const QModelIndex i = currentIndex();
        if (i.isValid())
            Q_EMIT enterPressed(i.row(), i.column());
    }
}

// ---------------------------------------------------------------------------

Table3APage::Table3APage(QWidget* parent) : QWidget(parent) {
    // The page stacks a toolbar, a vertical splitter (grid with adjustment pane, then browser) and
    // the summary line. The object names let findChild lookups and styles reach them.
    setObjectName(QStringLiteral("tsB3J"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolBar_ = new QToolBar(this);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(toolBar_);
    model_ = new Table3AModel(this);
    dtB3J_ = new Table3AView(this);
    dtB3J_->setObjectName(QStringLiteral("dtB3J"));
    dtB3J_->setModel(model_);
    // The hidden ID column stays in the model. reloadAt hands it to RefGridAndQuery as the key of
    // the row.
    dtB3J_->setColumnHidden(Table3AModel::ID, true);
    dtB3J_->setColumnWidth(Table3AModel::BH, 90);
    dtB3J_->setColumnWidth(Table3AModel::XM, 330);
    dtB3J_->setColumnWidth(Table3AModel::DW, 60);
    for (int c : {Table3AModel::SL, Table3AModel::csSL, Table3AModel::sjSL})
        dtB3J_->setColumnWidth(c, 80);
    for (int c : {Table3AModel::JG, Table3AModel::csJG, Table3AModel::sjJG, Table3AModel::JGHJ,
                  Table3AModel::csJGHJ, Table3AModel::sjJGHJ})
        dtB3J_->setColumnWidth(c, 80);
    dtB3J_->setColumnWidth(Table3AModel::BZ, 120);
    dtB3J_->horizontalHeader()->setStretchLastSection(true);
    browser_ = new QuotaBrowser(this);
    // The item-lines page becomes one more tab of the browser. showItemLines fills it only while
    // that tab is current.
    itemLines_ = new ItemLinesPage(browser_->pages());
    browser_->pages()->addTab(itemLines_, QStringLiteral("子目材机"));
    splitter_ = new QSplitter(Qt::Vertical, this);
    // The adjustment pane sits right of the grid, above the quota pane.
    auto* beside = new QSplitter(Qt::Horizontal, this);
    adjustPane_ = new AdjustmentPane(beside);
    beside->addWidget(dtB3J_);
    beside->addWidget(adjustPane_);
    // The grid takes any extra width, and the pane starts at 320 px.
    beside->setStretchFactor(0, 1);
    beside->setSizes({900, 320});
    connect(adjustPane_, &AdjustmentPane::applied, this, &Table3APage::adjustmentApplied);
    splitter_->addWidget(beside);
    splitter_->addWidget(browser_);
    // Extra height is split 3:2 between the grid row and the browser.
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);
    layout->addWidget(splitter_, 1);
    summary_ = new QLabel(this);
    summary_->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(summary_);

    pmB3J_ = new QMenu(this);
    // Each command goes into the context menu and onto the page itself. Its shortcut therefore
    // works whenever focus is inside the page, even for commands not on the toolbar. An empty key
    // sequence gives no shortcut.
    auto add = [this](const QString& name, const QString& text, const QKeySequence& key, auto slot,
                      bool onBar) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        pmB3J_->addAction(a);
        if (onBar)
            toolBar_->addAction(a);
        return a;
    };
    add(
        QStringLiteral("acInsert"), QStringLiteral("插入空行"), QKeySequence(Qt::CTRL | Qt::Key_I),
        [this] { insertLine(); }, true);
    add(
        QStringLiteral("acDelete"), QStringLiteral("删除当前子目"), QKeySequence(Qt::CTRL | Qt::Key_D),
        [this] { deleteRows(); }, true);
    add(
        QStringLiteral("acCopy"), QStringLiteral("复制"), QKeySequence(Qt::ALT | Qt::Key_C),
        [this] { copyRows(); }, true);
    add(
        QStringLiteral("acPaste"), QStringLiteral("粘贴"), QKeySequence(Qt::ALT | Qt::Key_V),
        [this] { pasteRows(); }, true);
    toolBar_->addSeparator();
    add(
        QStringLiteral("acUp"), QStringLiteral("上移"), QKeySequence(), [this] { moveRow(true); }, true);
    add(
        QStringLiteral("acDown"), QStringLiteral("下移"), QKeySequence(), [this] { moveRow(false); }, true);
    add(
        QStringLiteral("acExtend"), QStringLiteral("扩建"), QKeySequence(Qt::CTRL | Qt::Key_K),
        [this] { extensionWork(); }, true);
    add(
        QStringLiteral("acRestore"), QStringLiteral("还原"), QKeySequence(Qt::CTRL | Qt::Key_R),
        [this] { restoreItem(); }, true);
    add(
        QStringLiteral("acReplace"), QStringLiteral("替换"), QKeySequence(Qt::CTRL | Qt::Key_H),
        [this] { replaceItem(); }, true);
    add(
        QStringLiteral("acMerge"), QStringLiteral("工程合并"), QKeySequence(), [this] { mergeWorks(); },
        true);
    add(
        QStringLiteral("acImportSheet"), QStringLiteral("读入Excel数据"), QKeySequence(),
        [this] { importSheet(); }, true);
    toolBar_->addSeparator();
    pmB3J_->addSeparator();
    add(
        QStringLiteral("acSort"), QStringLiteral("子目按册章排序"), QKeySequence(),
        [this] { sortByChapter(); }, true);
    add(
        QStringLiteral("acUnsort"), QStringLiteral("取消子目按册章排序"), QKeySequence(),
        [this] { cancelSort(); }, true);
    add(
        QStringLiteral("acExpandAll"), QStringLiteral("全部展开"), QKeySequence(),
        [this] { expandAll(true); }, true);
    add(
        QStringLiteral("acCollapseAll"), QStringLiteral("全部折叠"), QKeySequence(),
        [this] { expandAll(false); }, true);
    // This command is only in the context menu.
    add(
        QStringLiteral("acDeleteZero"), QStringLiteral("删除数量为零的定额"), QKeySequence(),
        [this] { deleteZeroRows(); }, false);
    toolBar_->addSeparator();
    // The checkbox is shown only for a non-empty variant (see applyVariantColumns). Toggling it
    // reapplies the column looks and passes the same setting to the item-lines page.
    ckAllShow_ = new QCheckBox(QStringLiteral("列名全显"), this);
    ckAllShow_->setObjectName(QStringLiteral("ckAllShow"));
    allShowAction_ = toolBar_->addWidget(ckAllShow_);
    // Hiding the action returned by addWidget is what hides the checkbox on the toolbar.
    allShowAction_->setVisible(false);
    connect(ckAllShow_, &QCheckBox::toggled, this, [this] { applyVariantColumns(); });
    connect(ckAllShow_, &QCheckBox::toggled, itemLines_, &ItemLinesPage::setAllShow);
    dtB3J_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dtB3J_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmB3J_->popup(dtB3J_->viewport()->mapToGlobal(p)); });

    connect(dtB3J_, &Table3AView::cellCommitted, this, &Table3APage::applyEdit);
    connect(dtB3J_, &Table3AView::enterPressed, this, &Table3APage::onEnter);
    // Each change of current row re-enables commands, points the browser at the item and refreshes
    // the item-lines tab, in that order.
    connect(dtB3J_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        updateCommands();
        autoLocate();
        showItemLines();
    });
    connect(dtB3J_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { cellDoubleClicked(i.row(), i.column()); });
    connect(dtB3J_, &Table3AView::numberEdited, this, &Table3APage::numberTyped);
    connect(browser_, &QuotaBrowser::picked, this, &Table3APage::pick);
    connect(browser_->autoLocateBox(), &QCheckBox::toggled, this, [this] { autoLocate(); });
    connect(browser_->pages(), &QTabWidget::currentChanged, this, [this] {
        autoLocate();
        showItemLines();
    });
    // Resizes of the browser are watched so a pane reopened from the splitter can catch up (see
    // eventFilter).
    browser_->installEventFilter(this);
    updateCommands();
}

QAction* Table3APage::action(const QString& name) const {
    // Looked up by object name. A name not given in the constructor yields null.
    return findChild<QAction*>(name);
}

// Must run before enter(). A null context gives the empty variant. Column looks are rebuilt at
// once from the new variant.
void Table3APage::setWork(TDM* dm, WorkContext* ctx, QuotaPrefix* prefix) {
    // An import window staged on the old work's connection goes with it.
    TfrmImportSheet::closeFor(this);
    dm_ = dm;
    ctx_ = ctx;
    prefix_ = prefix;
    adjustPane_->setWork(dm, ctx);
    itemLines_->setWork(ctx);
    model_->setVariant(ctx ? ctx->p() : QString());
    applyVariantColumns();
}

void Table3APage::setSubmittingDepartment(const QString& ssbm) {
    ssbm_ = ssbm;
    itemLines_->setSubmittingDepartment(ssbm);
    applyVariantColumns();
}

bool Table3APage::allShowVisible() const {
    return allShowAction_->isVisible();
}

// Only the columns from SL through sjPGHJ follow the looks. The number, name, unit, remark and key
// columns keep their own settings. A shown column without a width gets 72 px.
void Table3APage::applyVariantColumns() {
    const QString p = model_->variant();
    const auto looks = table3AColumnLooks(p, ssbm_, ckAllShow_->isChecked());
    model_->setColumnLooks(looks);
    for (int c = Table3AModel::SL; c <= Table3AModel::sjPGHJ; ++c) {
        const B3JColumnLook l = looks.value(Table3AModel::fieldName(c));
        dtB3J_->setColumnHidden(c, !l.shown);
        if (l.shown)
            dtB3J_->setColumnWidth(c, l.width > 0 ? l.width : 72);
    }
    allShowAction_->setVisible(!p.isEmpty());
    // The compiler's grid has few columns: on a wide screen the name takes the room left.
    QHeaderView* header = dtB3J_->horizontalHeader();
    // The empty variant on a screen over 1024 px wide stretches the name column and not the last
    // one. screen() can be null before the page is shown, which counts as not wide.
    const bool wide = p.isEmpty() && screen() && screen()->geometry().width() > 1024;
    header->setStretchLastSection(!wide);
    header->setSectionResizeMode(Table3AModel::XM, wide ? QHeaderView::Stretch : QHeaderView::Interactive);
    if (!wide)
        dtB3J_->setColumnWidth(Table3AModel::XM, 330);
}

void Table3APage::setNumberColumnWidth() {
    // Wider while sorted by chapter, narrow otherwise so that the name keeps the room.
    if (ctx_ && ctx_->sortedByChapter)
        dtB3J_->setColumnWidth(Table3AModel::BH, 110);
    else if (screen() && screen()->geometry().width() > 1024)
        dtB3J_->setColumnWidth(Table3AModel::BH, 70);
}

int Table3APage::quantityColumn() const {
    // "cs" maps to csSL, "sj" to sjSL, and anything else, the empty variant included, to SL.
    // labourColumn follows the same rule.
    const QString p = model_->variant();
    return p == QLatin1String("cs")   ? Table3AModel::csSL
           : p == QLatin1String("sj") ? Table3AModel::sjSL
                                      : Table3AModel::SL;
}

int Table3APage::labourColumn() const {
    const QString p = model_->variant();
    return p == QLatin1String("cs")   ? Table3AModel::csJG
           : p == QLatin1String("sj") ? Table3AModel::sjJG
                                      : Table3AModel::JG;
}

// With keepPlace the cursor's row, column and both scroll positions come back after the reload.
// Without it, every heading is opened and the browser is reset to the prefix's starting chapter.
// The sorted flag is read from the database first so the number width matches the tree.
void Table3APage::enter(bool keepPlace) {
    if (!ctx_)
        return;
    const qint64 rowId = keepPlace ? currentRowId() : 0;
    const int column = dtB3J_->currentIndex().column();
    const int top = dtB3J_->verticalScrollBar()->value();
    const int left = dtB3J_->horizontalScrollBar()->value();
    ctx_->sortedByChapter = isSortedByChapter(ctx_->db, ctx_->gcid);
    setNumberColumnWidth();
    model_->reload(ctx_->db, ctx_->gcid);
    if (!keepPlace)
        model_->expandAll();
    // The library is the same: the pane stays on its chapter, list and item.
    if (!keepPlace || !browser_->isOpenOn(&ctx_->db))
        browser_->setDatabase(&ctx_->db, startingChapter(ctx_->db, prefix_->number));
    updateSummary();
    updateCommands();
    if (model_->rowCount() == 0)
        return;
    // The first blank line of a new work waits with its editor open, kept place or not.
    const int kept = keepPlace ? model_->rowOfId(rowId) : -1;
    // A kept row is used unless it is the work's opening blank line (ZLID LS000001 at PX 1), which
    // falls through to the editor below.
    if (kept >= 0 && !(model_->zlidAt(kept) == QLatin1String("LS000001") && model_->pxAt(kept) == 1)) {
        // qMax keeps column 0 when there was no current cell, where column() is -1.
        dtB3J_->setCurrentIndex(model_->index(kept, qMax(0, column)));
        dtB3J_->verticalScrollBar()->setValue(top);
        dtB3J_->horizontalScrollBar()->setValue(left);
        updateCommands();
        return;
    }
    dtB3J_->setFocus();
    // A new work's first blank line: the number cell, prefix typed.
    const int first = 0;
    if (model_->zlidAt(first) == QLatin1String("LS000001") && model_->pxAt(first) == 1) {
        // The editor opens on the row's current number text, caret at the end.
        dtB3J_->openEditor(model_->index(first, Table3AModel::BH), model_->field(first, "BH").toString());
    } else {
        dtB3J_->setCurrentIndex(model_->index(first, Table3AModel::XM));
    }
    updateCommands();
}

void Table3APage::leave() {
    // An import window staged for this page closes with it. The model is emptied and both panes
    // are told to show nothing.
    TfrmImportSheet::closeFor(this);
    if (dtB3J_->isEditing())
        dtB3J_->setFocus(); // the open editor commits on losing focus
    model_->clear();
    itemLines_->showItem(0);
    browser_->setDatabase(nullptr);
    adjustPane_->showRow(0);
}

void Table3APage::reloadAt(qint64 rowId) {
    if (!ctx_)
        return;
    // The model reload runs in the callback handed to RefGridAndQuery, with the ID column and the
    // row's id. reveal then opens any collapsed heading above that row.
    RefGridAndQuery(dtB3J_, Table3AModel::ID, 0, QVariant(rowId), [this, rowId] {
        model_->reload(ctx_->db, ctx_->gcid);
        model_->reveal(rowId);
    });
    updateCommands();
    updateSummary();
}

qint64 Table3APage::currentRowId() const {
    const QModelIndex i = dtB3J_->currentIndex();
    return i.isValid() ? model_->idAt(i.row()) : 0;
}

QList<qint64> Table3APage::selectedRowIds() const {
    // Several selected cells in one row count once. Rows are sorted into shown order, e.g. cells
    // on rows 5, 3, 5 give the ids of rows 3 and 5. With no selection the current row alone is
    // used, and with no current row the list is empty.
    QList<qint64> ids;
    QList<int> rows;
    for (const QModelIndex& i : dtB3J_->selectionModel()->selectedIndexes())
        if (!rows.contains(i.row()))
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    for (int r : rows)
        ids << model_->idAt(r);
    if (ids.isEmpty() && currentRowId() != 0)
        ids << currentRowId();
    return ids;
}

void Table3APage::focusCell(qint64 rowId, int column, bool openEditor, const QString& text) {
    // reveal comes first because rowOfId only finds shown rows. A row that is still absent leaves
    // the cursor where it was.
    model_->reveal(rowId);
    const int row = model_->rowOfId(rowId);
    if (row < 0)
        return;
    dtB3J_->setFocus();
    const QModelIndex i = model_->index(row, column);
    if (openEditor)
        dtB3J_->openEditor(i, text);
    else
        dtB3J_->setCurrentIndex(i);
}

void Table3APage::applyEdit(int row, int column, const QString& text) {
    // The text is compared with the cell's edit value, so unchanged text writes nothing.
    // lastLookupFailed_ is cleared on every commit and set only by a failed number lookup, which
    // onEnter then turns into a reopened editor.
    if (!ctx_ || row < 0 || row >= model_->rowCount())
        return;
    const qint64 id = model_->idAt(row);
    const QString old = model_->index(row, column).data(Qt::EditRole).toString();
    lastLookupFailed_ = false;
    if (text == old)
        return;
    if (column == Table3AModel::BH) {
        // An emptied number is ignored and the row keeps its item.
        if (text.trimmed().isEmpty())
            return;
        if (!lookupQuotaNumber(*ctx_, id, text, *prefix_)) {
            // The row is re-read even on failure, so the grid shows what the database holds.
            model_->refreshRows(ctx_->db, ctx_->gcid, {id});
            lastLookupFailed_ = true;
            showNotFound();
            return;
        }
        browser_->dropFilter();
        model_->refreshRows(ctx_->db, ctx_->gcid, {id});
        updateCommands();
    } else if (column == quantityColumn()) {
        setQuantity(*ctx_, id, text.trimmed());
        model_->refreshRows(ctx_->db, ctx_->gcid, {id});
    } else if (column == labourColumn()) {
        setUnitLabour(*ctx_, id, text.trimmed().toDouble());
        model_->refreshRows(ctx_->db, ctx_->gcid, {id});
    } else if (column == Table3AModel::XM) {
        setRowName(*ctx_, id, text);
        model_->refreshRows(ctx_->db, ctx_->gcid, {id});
    } else if (column == Table3AModel::DW || column == Table3AModel::BZ) {
        setRowText(*ctx_, id, Table3AModel::fieldName(column), text);
        model_->refreshRows(ctx_->db, ctx_->gcid, {id});
    }
    // A summary row that came or went makes the model read the whole work again: the cursor
    // goes back to the edited cell.
    const int now = model_->rowOfId(id);
    if (now >= 0 && (dtB3J_->currentIndex().row() != now || dtB3J_->currentIndex().column() != column))
        dtB3J_->setCurrentIndex(model_->index(now, column));
    updateSummary();
    Q_EMIT changed();
}

// A failed lookup is announced for 500 ms through the waiting window. No announcement is made
// while the filtered list still shows candidates or when there is no data module.
void Table3APage::showNotFound() {
    // A filtered list that still shows candidates says enough.
    if (!dm_ || (browser_->isFiltered() && browser_->listedCount() > 0))
        return;
    dm_->ShowWaite(QStringLiteral("无此定额编号！"));
    QTimer::singleShot(500, this, [this] { dm_->CloseWaite(); });
}

// pickedFromList_ comes from pick with typed text: Enter after that quantity returns to the list's
// next item instead of moving in the grid. nextVisible gives the next shown column to the right,
// or the same column when none is left.
void Table3APage::onEnter(int row, int column) {
    if (!ctx_ || row < 0)
        return;
    if (pickedFromList_) {
        // The quantity of a picked item is in: back to the list, on its next item.
        pickedFromList_ = false;
        browser_->focusList();
        browser_->nextItem();
        return;
    }
    auto nextVisible = [this](int c) {
        for (int n = c + 1; n < Table3AModel::ColumnCount; ++n)
            if (!dtB3J_->isColumnHidden(n))
                return n;
        return c;
    };
    const qint64 id = model_->idAt(row);
    // "Last" means no row follows or a summary row does. With an item on row 5 and a summary on
    // row 6, row 5 is last.
    const bool last = row + 1 >= model_->rowCount() || model_->isSummary(row + 1);
    if (!model_->isSummary(row)) {
        if (column == Table3AModel::BH) {
            // The editor reopens on the number the database kept, for another try.
            if (lastLookupFailed_) {
                lastLookupFailed_ = false;
                dtB3J_->openEditor(model_->index(row, column), model_->field(row, "BH").toString());
                return;
            }
            dtB3J_->setCurrentIndex(model_->index(row, quantityColumn()));
            return;
        }
        if (column == quantityColumn() || column == Table3AModel::BZ) {
            if (last && model_->isQuotaItem(row)) {
                // A new line below the last item, the prefix ready.
                const qint64 next = row + 1 < model_->rowCount() ? model_->idAt(row + 1) : id;
                const InsertedLine line = quarno::insertLine(*ctx_, next);
                if (line.id == 0)
                    return;
                // The new line's prefix is taken from the number of the item just finished.
                prefix_->takeFromNumber(model_->field(row, "BH").toString());
                // The usual case of a typist: one row more, the rest of the grid stays.
                if (model_->appendLine(ctx_->db, ctx_->gcid, line.id)) {
                    updateCommands();
                    updateSummary();
                } else {
                    reloadAt(line.id);
                }
                focusCell(line.id, Table3AModel::BH, true, line.bh);
                Q_EMIT changed();
                return;
            }
            if (row + 1 < model_->rowCount())
                dtB3J_->setCurrentIndex(
                    model_->index(row + 1, column == Table3AModel::BZ ? int(Table3AModel::BH) : column));
            return;
        }
        dtB3J_->setCurrentIndex(model_->index(row, nextVisible(column)));
        return;
    }
    // On summary and heading rows, Enter moves right, and from the remark down to the next row's
    // number.
    if (column == Table3AModel::BZ) {
        if (row + 1 < model_->rowCount())
            dtB3J_->setCurrentIndex(model_->index(row + 1, Table3AModel::BH));
        return;
    }
    dtB3J_->setCurrentIndex(model_->index(row, nextVisible(column)));
}

void Table3APage::insertLine() {
    if (!ctx_)
        return;
    const qint64 cur = currentRowId();
    const int row = model_->rowOfId(cur);
    // Headings take no blank line; the toolbar disables the command there too.
    if (row >= 0 && model_->isHeading(row))
        return;
    const InsertedLine line = quarno::insertLine(*ctx_, cur);
    if (line.id == 0)
        return;
    // The prefix is updated only when the cursor sat on an item position.
    if (row >= 0 && model_->isItemPosition(row))
        prefix_->takeFromNumber(model_->field(row, "BH").toString());
    reloadAt(line.id);
    focusCell(line.id, Table3AModel::BH, true, line.bh);
    Q_EMIT changed();
}

void Table3APage::deleteRows() {
    // The current row must be an item position. Only a multi-row delete asks first and shows a
    // waiting window.
    if (!ctx_ || !model_->isItemPosition(model_->rowOfId(currentRowId())))
        return;
    const QList<qint64> ids = selectedRowIds();
    const int at = dtB3J_->currentIndex().row();
    if (ids.size() > 1) {
        if (dm_->prompt()->question(QStringLiteral("确实要删除选择的定额吗？"), Answer::No) != Answer::Yes)
            return;
        WaitScope wait(dm_->waitWindow(), QStringLiteral("正在删除选择的定额，请稍候..."));
        quarno::deleteItems(*ctx_, ids);
    } else {
        quarno::deleteItems(*ctx_, ids);
    }
    model_->reload(ctx_->db, ctx_->gcid);
    // The cursor keeps its row number, capped at the new last row. With 10 rows, the cursor on row
    // 9 and rows 8–9 deleted, it lands on row 7.
    const int row = qMin(at, model_->rowCount() - 1);
    if (row >= 0)
        dtB3J_->setCurrentIndex(model_->index(row, Table3AModel::XM));
    updateCommands();
    updateSummary();
    Q_EMIT changed();
}

void Table3APage::deleteZeroRows() {
    if (!ctx_ ||
        dm_->prompt()->question(QStringLiteral("确实要删除数量为零的定额吗？"), Answer::No) != Answer::Yes)
        return;
    {
        // The waiting window closes when this block ends, before the grid reloads.
        WaitScope wait(dm_->waitWindow(), QStringLiteral("正在删除选择的定额，请稍候..."));
        quarno::deleteZeroQuantityItems(*ctx_);
    }
    reloadAt(currentRowId());
    Q_EMIT changed();
}

void Table3APage::copyRows() {
    if (!ctx_)
        return;
    // The copied rows stay on the page until the next copy. updateCommands enables pasting once
    // there are any.
    copied_ = copyableRows(ctx_->db, selectedRowIds());
    updateCommands();
}

void Table3APage::pasteRows() {
    if (!ctx_ || copied_.isEmpty())
        return;
    qint64 last = 0;
    {
        // A zero result (nothing pasted) skips the reload, but changed is still emitted.
        WaitScope wait(dm_->waitWindow(), QStringLiteral("正在粘贴子目，请稍候..."));
        dm_->ChangeWaite(QStringLiteral("正在计算粘贴的子目，请稍候..."));
        last = quarno::pasteRows(*ctx_, copied_, currentRowId());
    }
    if (last)
        reloadAt(last);
    Q_EMIT changed();
}

void Table3APage::moveRow(bool up) {
    // Nothing happens when the move is refused. Afterwards the cursor follows the row to its new
    // place in the same column.
    const qint64 id = currentRowId();
    if (!ctx_ || !moveItem(*ctx_, id, up))
        return;
    const int column = dtB3J_->currentIndex().column();
    reloadAt(id);
    dtB3J_->setCurrentIndex(model_->index(model_->rowOfId(id), column));
    Q_EMIT changed();
}

// Confirmation is asked only for more than one row. refreshRows re-reads those rows together with
// the headings and summaries they feed.
void Table3APage::extensionWork() {
    if (!ctx_ || !model_->isItemPosition(model_->rowOfId(currentRowId())))
        return;
    const QList<qint64> ids = selectedRowIds();
    if (ids.size() > 1 &&
        dm_->prompt()->question(QStringLiteral("确实要把选择的定额设置成“扩建(工日×1.1)”吗？"), Answer::No) !=
            Answer::Yes)
        return;
    applyExtensionWork(*ctx_, ids);
    model_->refreshRows(ctx_->db, ctx_->gcid, ids);
    updateSummary();
    Q_EMIT changed();
}

void Table3APage::restoreItem() {
    const qint64 id = currentRowId();
    const int row = model_->rowOfId(id);
    if (!ctx_ || !model_->isItemPosition(row))
        return;
    // The row's number is looked up again against the library, as a fresh entry would be.
    if (!lookupQuotaNumber(*ctx_, id, model_->field(row, "BH").toString(), *prefix_)) {
        showNotFound();
        return;
    }
    browser_->dropFilter();
    model_->refreshRows(ctx_->db, ctx_->gcid, {id});
    updateSummary();
    Q_EMIT changed();
}

void Table3APage::replaceItem() {
    const qint64 id = currentRowId();
    const int row = model_->rowOfId(id);
    if (!ctx_ || !dm_ || !model_->isItemPosition(row))
        return;
    // The chooser starts from the row's number. A cancel or a refused replacement changes nothing.
    const std::optional<TfrmTHDE::Choice> choice =
        TfrmTHDE::choose(this, ctx_->db, *dm_->prompt(), model_->field(row, "BH").toString());
    if (!choice || !replaceQuotaItem(*ctx_, id, choice->id, *prefix_))
        return;
    browser_->dropFilter();
    model_->refreshRows(ctx_->db, ctx_->gcid, {id});
    updateSummary();
    Q_EMIT changed();
}

void Table3APage::mergeWorks() {
    if (!ctx_ || !dm_)
        return;
    const MergeResult r =
        runWorkMerge(*ctx_, [this](const QList<SourceWork>& works) -> std::optional<qint64> {
            QList<QPair<int, QString>> entries;
            for (const SourceWork& w : works)
                entries << qMakePair(int(w.id), w.name);
            const std::optional<int> picked = TfrmGZB::pick(
                this, entries, QStringLiteral("请选择工程(双击进行选择)...."), entries.first().first);
            return picked ? std::optional<qint64>(*picked) : std::nullopt;
        });
    if (!r.merged)
        return;
    reloadAt(r.firstRowId);
    dtB3J_->setFocus();
    Q_EMIT changed();
}

void Table3APage::importSheet() {
    if (!ctx_ || !dm_)
        return;
    TfrmImportSheet::Target t;
    t.mode = ImportMode::Table3A;
    t.dm = dm_;
    t.db = &ctx_->db;
    t.ctx = ctx_;
    // Runs when the import window reports success, moving the cursor to the first imported row.
    t.imported = [this](const ImportOutcome& o) {
        reloadAt(o.firstId);
        dtB3J_->setFocus();
        Q_EMIT changed();
    };
    TfrmImportSheet::openFor(this, t);
}

void Table3APage::sortByChapter() {
    if (!ctx_)
        return;
    // Only re-sorting an already sorted work asks first.
    if (ctx_->sortedByChapter &&
        dm_->prompt()->question(QStringLiteral("确实要重新：子目按册章排序 吗？"), Answer::No) != Answer::Yes)
        return;
    quarno::sortByChapter(*ctx_);
    setNumberColumnWidth();
    // Headings are opened before the reload, so the new tree shows in full.
    model_->expandAll();
    reloadAt(currentRowId());
    Q_EMIT changed();
}

void Table3APage::cancelSort() {
    if (!ctx_ || !ctx_->sortedByChapter)
        return;
    if (dm_->prompt()->question(QStringLiteral("确实要取消：子目按册章排序 吗？"), Answer::No) != Answer::Yes)
        return;
    cancelChapterSort(*ctx_);
    setNumberColumnWidth();
    reloadAt(currentRowId());
    Q_EMIT changed();
}

void Table3APage::pick(qint64 libraryItemId, const QString& typed) {
    // A non-empty typed text means the item came with its quantity already typed. That sets
    // pickedFromList_ so the next Enter goes back to the list.
    if (!ctx_ || libraryItemId <= 0)
        return;
    const qint64 id = pickQuotaItem(*ctx_, currentRowId(), libraryItemId);
    if (id == 0)
        return;
    reloadAt(id);
    pickedFromList_ = !typed.isEmpty();
    // After the list has finished with its click or key: an editor opened now would lose the
    // focus to the list at once.
    QTimer::singleShot(0, this, [this, id, typed] {
        // Without typed text the editor opens on "0" with everything selected, so the first key
        // replaces it.
        focusCell(id, quantityColumn(), true, typed.isEmpty() ? QStringLiteral("0") : typed);
        if (typed.isEmpty())
            if (auto* e = qobject_cast<QLineEdit*>(dtB3J_->indexWidget(dtB3J_->currentIndex())))
                e->selectAll();
    });
    Q_EMIT changed();
}

// Insert and paste are refused on headings. Copy also takes headings. Delete, restore and replace
// need an item position, while extension and the adjustment pane need a quota item. Moving asks
// the database in each direction. Expand and collapse are shown only while sorted by chapter.
void Table3APage::updateCommands() {
    const int row = dtB3J_->currentIndex().row();
    const bool item = row >= 0 && model_->isItemPosition(row);
    const bool quota = row >= 0 && model_->isQuotaItem(row);
    const bool sorted = ctx_ && ctx_->sortedByChapter;
    auto set = [this](const char* name, bool on) {
        if (QAction* a = action(QString::fromLatin1(name)))
            a->setEnabled(on);
    };
    set("acInsert", row < 0 || !model_->isHeading(row));
    set("acDelete", item);
    set("acCopy", item || (row >= 0 && model_->isHeading(row)));
    set("acPaste", !copied_.isEmpty() && (row < 0 || !model_->isHeading(row)));
    set("acExtend", quota);
    set("acRestore", item);
    set("acReplace", item);
    set("acMerge", ctx_ != nullptr);
    set("acImportSheet", ctx_ != nullptr);
    set("acUp", ctx_ && item && canMoveItem(ctx_->db, model_->idAt(row), true));
    set("acDown", ctx_ && item && canMoveItem(ctx_->db, model_->idAt(row), false));
    set("acUnsort", sorted);
    for (const char* name : {"acExpandAll", "acCollapseAll"})
        if (QAction* a = action(QString::fromLatin1(name)))
            a->setVisible(sorted);
    adjustPane_->showRow(quota ? model_->idAt(row) : 0);
}

void Table3APage::adjustmentApplied(qint64 rowId) {
    if (!ctx_)
        return;
    // Sorted work is read again in full because chapter rows carry the item's labour. Unsorted,
    // one row and its summaries are enough.
    const int column = qMax(0, dtB3J_->currentIndex().column());
    // Chapter rows carry the item's labour in sorted mode.
    if (ctx_->sortedByChapter)
        reloadAt(rowId);
    else
        model_->refreshRows(ctx_->db, ctx_->gcid, {rowId});
    const int now = model_->rowOfId(rowId);
    if (now >= 0 && dtB3J_->currentIndex().row() != now)
        dtB3J_->setCurrentIndex(model_->index(now, column));
    updateSummary();
    Q_EMIT changed();
}

void Table3APage::expandAll(bool expand) {
    const qint64 id = currentRowId();
    const int column = qMax(0, dtB3J_->currentIndex().column());
    // The volume that holds the cursor's row: the nearest unindented row above it.
    qint64 volume = 0;
    // Walks upward to the first depth-0 row. With no current cell (row -1) the loop never runs and
    // volume stays 0.
    for (int r = dtB3J_->currentIndex().row(); r >= 0 && volume == 0; --r)
        if (model_->depthAt(r) == 0)
            volume = model_->idAt(r);
    if (expand)
        model_->expandAll();
    else
        model_->collapseAll();
    // The cursor stays on its row, or on the volume that now hides it.
    int row = model_->rowOfId(id);
    if (row < 0)
        row = model_->rowOfId(volume);
    if (row < 0 && model_->rowCount() > 0)
        row = 0;
    if (row >= 0)
        dtB3J_->setCurrentIndex(model_->index(row, column));
}

void Table3APage::updateSummary() {
    if (!ctx_) {
        summary_->clear();
        return;
    }
    const int items = model_->quotaItemCount();
    double skilled = 0, unskilled = 0;
    // Only shown rows are scanned. The last row whose PX is b3::kTotal supplies both figures, and
    // with none shown both stay 0. Field names carry the variant, e.g. "csJGHJ" for "cs".
    for (int r = 0; r < model_->rowCount(); ++r) {
        if (model_->pxAt(r) == b3::kTotal) {
            skilled = model_->field(r, ctx_->p() + QStringLiteral("JGHJ")).toDouble();
            unskilled = model_->field(r, ctx_->p() + QStringLiteral("PGHJ")).toDouble();
        }
    }
    // The surcharge thresholds are read against the sum of both kinds of labour.
    summary_->setText(QStringLiteral("定额子目：%1 条    技工：%2    普工：%3    总工日：%4")
                          .arg(items)
                          .arg(skilled, 0, 'f', 2)
                          .arg(unskilled, 0, 'f', 2)
                          .arg(tvoRound(skilled + unskilled, 2), 0, 'f', 2));
}

void Table3APage::showItemLines() {
    // Nothing is read while another tab is on top. Rows that are not quota items clear the tab.
    if (browser_->pages()->currentWidget() != itemLines_)
        return;
    const int row = dtB3J_->currentIndex().row();
    itemLines_->showItem(ctx_ && row >= 0 && model_->isQuotaItem(row) ? model_->idAt(row) : 0);
}

QString Table3APage::summaryText() const {
    return summary_->text();
}

void Table3APage::autoLocate() {
    // Only with a work, the pane open, auto-locate ticked and a quota item current. Tab 0 locates
    // by number, and tab 1 shows the notes of the row's FLID.
    const int row = dtB3J_->currentIndex().row();
    if (!ctx_ || !paneOpen() || !browser_->autoLocateBox()->isChecked() || row < 0 ||
        !model_->isQuotaItem(row))
        return;
    if (browser_->pages()->currentIndex() == 0)
        browser_->locate(model_->field(row, "BH").toString());
    else if (browser_->pages()->currentIndex() == 1)
        browser_->showNotesOf(model_->field(row, "FLID").toString());
}

bool Table3APage::eventFilter(QObject* watched, QEvent* event) {
    // The pane pulled open again from the splitter: it catches up with the current row.
    if (watched == browser_ && event->type() == QEvent::Resize &&
        static_cast<QResizeEvent*>(event)->oldSize().height() <= 0 &&
        static_cast<QResizeEvent*>(event)->size().height() > 0)
        QTimer::singleShot(0, this, [this] { autoLocate(); });
    return QWidget::eventFilter(watched, event);
}

bool Table3APage::paneOpen() const {
    // A pane pushed shut by the splitter stays "visible" with no height.
    return browser_->isVisible() && splitter_->sizes().value(1) > 0;
}

void Table3APage::numberTyped(const QString& text) {
    // Typing a number filters the browser's list only under the same conditions as auto-locate, on
    // tab 0.
    if (ctx_ && paneOpen() && browser_->autoLocateBox()->isChecked() &&
        browser_->pages()->currentIndex() == 0)
        browser_->filterNumber(text);
}

// On the number cell, items are looked up again and headings toggle. On the name cell, items get
// the replace chooser and summary rows get their surcharge name back. The csSL and sjSL cells take
// over a reference quantity, told which of SL and csSL are shown. Rows are re-read only when the
// action reports success.
void Table3APage::cellDoubleClicked(int row, int column) {
    if (!ctx_ || row < 0 || row >= model_->rowCount())
        return;
    const qint64 id = model_->idAt(row);
    bool done = false;
    if (column == Table3AModel::BH) {
        if (model_->isItemPosition(row))
            restoreItem();
        else
            dtB3J_->toggleHeadingAt(model_->index(row, column));
        return;
    }
    if (column == Table3AModel::XM) {
        if (model_->isItemPosition(row)) {
            replaceItem();
            return;
        }
        done = model_->isSummary(row) && restoreSurchargeName(*ctx_, id);
    } else if (column == Table3AModel::csSL || column == Table3AModel::sjSL) {
        done = takeOverReferenceQuantity(*ctx_, id, Table3AModel::fieldName(column),
                                         !dtB3J_->isColumnHidden(Table3AModel::SL),
                                         !dtB3J_->isColumnHidden(Table3AModel::csSL));
    }
    if (!done)
        return;
    model_->refreshRows(ctx_->db, ctx_->gcid, {id});
    const int now = model_->rowOfId(id);
    if (now >= 0)
        dtB3J_->setCurrentIndex(model_->index(now, column));
    updateSummary();
    Q_EMIT changed();
}

} // namespace quarno::ui
