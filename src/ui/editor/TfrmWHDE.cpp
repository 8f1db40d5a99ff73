/*
 * A dialog for browsing and editing a quota library opened as a working copy through copy_, plus
 * rules kept in the management database. The chapter tree (deBM) picks which items fill ehWHDE.
 * The current item's lines are grouped by CJLX in dxZMCJ, and its two notes and the chapter note
 * show in the memo boxes. Cell edits go straight to the database, while memo text is kept only as
 * a modified flag until storePendingNotes runs; that happens whenever the selection, page, list or
 * focus moves away. listing_ and listArg_ record how the item list was built, so reloadItems can
 * rebuild it after a command. Every change is gated by editMode_. done() or the destructor writes
 * the working copy back through writeBack, which offers retries.
 */
#include "TfrmWHDE.h"

#include "EditHint.h"
#include "IniFile.h"
#include "QuotaLibrary.h"
#include "QuotaLibraryMaintenance.h"
#include "TDM.h"
#include "TfrmTHCL.h"
#include "UserPrompt.h"
#include "WorkList.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {

// Hint texts passed to ExitEditText for edBH and edZM; eventFilter hands the matching one back
// whenever a box loses focus or is cleared.
const QString kNumberHint = QStringLiteral("输入编号");
const QString kWordsHint = QStringLiteral("输入名称或字母关键字");
const QString kAskCaption = QStringLiteral("询问");

// Column order of ehWHDE; kItemColumns gives the query and update column name for each, so the
// enum and the array must stay in the same order, with iCount sizing both.
enum ItemColumn { iBH, iXM, iDW, iJG, iCount };
const char* const kItemColumns[iCount] = {"BH", "XM", "DW", "JG"};

// Column order of dxZMCJ; lineEdited maps an edited column to its database column through
// kLineColumns, so the order here must match the tree's header labels.
enum LineColumn { lDH, lMC, lGG, lDW, lDWYL, lJG, lCount };
const char* const kLineColumns[lCount] = {"DH", "MC", "GG", "DW", "DWYL", "JG"};

// Column order of ehDETZ; rGR, rJX and rYB are the three coefficient columns that get numeric
// formatting, the change highlight and restore-on-double-click.
enum RuleColumn { rQSH, rZZH, rSM, rGR, rJX, rYB, rTZQ, rTZH, rBZ, rCount };
const char* const kRuleColumns[rCount] = {"QSH", "ZZH", "SM", "GR", "JX", "YB", "TZQ", "TZH", "BZ"};

// Role holding the record ID of an item row or a line node, the FLID of a chapter node, or the
// CJLX code of a line group node.
constexpr int kIdRole = Qt::UserRole + 1;

// "0.00;;  ": zero shows nothing.
QString numberText(const QVariant& value, int decimals) {
    const double v = value.toDouble();
    return v == 0 ? QString() : QString::number(v, 'f', decimals);
}

// Any CJLX other than 13, 23 or 33 shows as 【其他】; loadLines keys groups by the code itself, so two
// unknown codes give two separate 【其他】 headers.
QString groupCaption(int cjlx) {
    switch (cjlx) {
    case 13:
        return QStringLiteral("【主材】");
    case 23:
        return QStringLiteral("【机械】");
    case 33:
        return QStringLiteral("【仪表】");
    default:
        return QStringLiteral("【其他】");
    }
}

} // namespace

// Builds every widget and connection first, then open() fills the views. applyEditMode runs last,
// so the edit triggers and read-only memos match editMode_.
TfrmWHDE::TfrmWHDE(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm), copy_(dm) {
    setObjectName(QStringLiteral("frmWHDE"));
    setWindowTitle(QStringLiteral("维护定额"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);

    // Toolbar
    btClose = new QPushButton(QStringLiteral("关 闭"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    edBH = new QLineEdit(this);
    edBH->setObjectName(QStringLiteral("edBH"));
    edBH->setFixedWidth(150);
    edZM = new QLineEdit(this);
    edZM->setObjectName(QStringLiteral("edZM"));
    edZM->setMinimumWidth(240);
    btZM = new QPushButton(QStringLiteral("查找"), this);
    btZM->setObjectName(QStringLiteral("btZM"));
    cbEdit = new QCheckBox(QStringLiteral("允许修改"), this);
    cbEdit->setObjectName(QStringLiteral("cbEdit"));
    // Without autoDefault, pressing Enter in a line edit fires only its returnPressed and does not
    // also click a dialog button.
    for (QPushButton* b : {btClose, btZM})
        b->setAutoDefault(false);
    auto* bar = new QHBoxLayout;
    bar->addWidget(btClose);
    bar->addSpacing(16);
    bar->addWidget(new QLabel(QStringLiteral("查找编号"), this));
    bar->addWidget(edBH);
    bar->addSpacing(12);
    // The object name lets pageChanged find this label with findChild and hide it on the rules
    // page.
    auto* zmLabel = new QLabel(QStringLiteral("查找子目"), this);
    zmLabel->setObjectName(QStringLiteral("lbZM"));
    bar->addWidget(zmLabel);
    bar->addWidget(edZM);
    bar->addWidget(btZM);
    bar->addStretch();
    bar->addWidget(cbEdit);

    // Page "维护定额"
    dtZJMC = new QTreeWidget(this);
    dtZJMC->setObjectName(QStringLiteral("dtZJMC"));
    dtZJMC->setHeaderLabels({QStringLiteral("章节名称")});
    dtZJMC->setEditTriggers(QAbstractItemView::NoEditTriggers);

    ehWHDE = new QTableWidget(0, iCount, this);
    ehWHDE->setObjectName(QStringLiteral("ehWHDE"));
    ehWHDE->setHorizontalHeaderLabels({QStringLiteral("定额编号"), QStringLiteral("项目名称"),
                                       QStringLiteral("单位"), QStringLiteral("综合工日")});
    ehWHDE->setSelectionBehavior(QAbstractItemView::SelectRows);
    ehWHDE->setSelectionMode(QAbstractItemView::SingleSelection);
    ehWHDE->verticalHeader()->setDefaultSectionSize(22);
    ehWHDE->verticalHeader()->hide();
    ehWHDE->setColumnWidth(iBH, 120);
    ehWHDE->setColumnWidth(iXM, 360);
    ehWHDE->setColumnWidth(iDW, 70);
    ehWHDE->setColumnWidth(iJG, 90);
    ehWHDE->horizontalHeader()->setSectionResizeMode(iXM, QHeaderView::Stretch);
    ehWHDE->setContextMenuPolicy(Qt::CustomContextMenu);

    // Hidden strip above the item list for typing the number whose lines are borrowed.
    // showBorrowPanel shows it; a successful confirmBorrow, Cancel or leaving edit mode hides it.
    pnBorrow = new QFrame(this);
    pnBorrow->setObjectName(QStringLiteral("pnBorrow"));
    pnBorrow->setFrameShape(QFrame::StyledPanel);
    edBorrow = new QLineEdit(pnBorrow);
    edBorrow->setObjectName(QStringLiteral("edBorrow"));
    btBorrowOK = new QPushButton(QStringLiteral("确定"), pnBorrow);
    btBorrowCancel = new QPushButton(QStringLiteral("取消"), pnBorrow);
    for (QPushButton* b : {btBorrowOK, btBorrowCancel})
        b->setAutoDefault(false);
    auto* borrowLayout = new QHBoxLayout(pnBorrow);
    borrowLayout->addWidget(new QLabel(QStringLiteral("定额编号"), pnBorrow));
    borrowLayout->addWidget(edBorrow);
    borrowLayout->addWidget(btBorrowOK);
    borrowLayout->addWidget(btBorrowCancel);
    borrowLayout->addStretch();
    pnBorrow->hide();

    dxZMCJ = new QTreeWidget(this);
    dxZMCJ->setObjectName(QStringLiteral("dxZMCJ"));
    dxZMCJ->setColumnCount(lCount);
    dxZMCJ->setHeaderLabels({QStringLiteral("编号"), QStringLiteral("材机名称"), QStringLiteral("规格程式"),
                             QStringLiteral("单位"), QStringLiteral("单位数量"), QStringLiteral("单价")});
    dxZMCJ->header()->setSectionsClickable(false); // sorting by a header is refused
    dxZMCJ->setColumnWidth(lDH, 110);
    dxZMCJ->setColumnWidth(lGG, 120);
    dxZMCJ->setColumnWidth(lDW, 60);
    dxZMCJ->setColumnWidth(lDWYL, 90);
    dxZMCJ->setColumnWidth(lJG, 80);
    // The name column takes the spare width instead of the last column.
    dxZMCJ->header()->setStretchLastSection(false);
    dxZMCJ->header()->setSectionResizeMode(lMC, QHeaderView::Stretch);
    dxZMCJ->setContextMenuPolicy(Qt::CustomContextMenu);

    mmZS = new QPlainTextEdit(this);
    mmZS->setObjectName(QStringLiteral("mmZS"));
    mmGZNR = new QPlainTextEdit(this);
    mmGZNR->setObjectName(QStringLiteral("mmGZNR"));
    mmZJSM = new QPlainTextEdit(this);
    mmZJSM->setObjectName(QStringLiteral("mmZJSM"));
    auto* notes = new QWidget(this);
    auto* notesLayout = new QVBoxLayout(notes);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->addWidget(new QLabel(QStringLiteral("【定额注释】"), notes));
    notesLayout->addWidget(mmZS, 1);
    notesLayout->addWidget(new QLabel(QStringLiteral("【工作内容】"), notes));
    notesLayout->addWidget(mmGZNR, 1);
    // The notes column is wider only when the primary screen is wider than 1024 pixels; with no
    // screen reported it gets the narrow width.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && screen->geometry().width() > 1024)
        notes->setFixedWidth(400);
    else
        notes->setFixedWidth(260);

    auto* linesPage = new QWidget(this);
    auto* linesLayout = new QHBoxLayout(linesPage);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->addWidget(dxZMCJ, 1);
    linesLayout->addWidget(notes);
    pcDetail = new QTabWidget(this);
    pcDetail->setObjectName(QStringLiteral("pcDetail"));
    pcDetail->addTab(linesPage, QStringLiteral("子目材机"));
    pcDetail->addTab(mmZJSM, QStringLiteral("章节说明"));

    auto* upper = new QWidget(this);
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addWidget(pnBorrow);
    upperLayout->addWidget(ehWHDE, 1);
    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(upper);
    right->addWidget(pcDetail);
    right->setStretchFactor(0, 1);
    right->setStretchFactor(1, 1);
    auto* quotaSplit = new QSplitter(Qt::Horizontal, this);
    quotaSplit->addWidget(dtZJMC);
    quotaSplit->addWidget(right);
    quotaSplit->setStretchFactor(1, 1);
    quotaSplit->setSizes({300, 1000});

    // Page "维护定额调整"
    ehDETZ = new QTableWidget(0, rCount, this);
    ehDETZ->setObjectName(QStringLiteral("ehDETZ"));
    ehDETZ->setHorizontalHeaderLabels(
        {QStringLiteral("起始号"), QStringLiteral("终止号"), QStringLiteral("调整说明"),
         QStringLiteral("工日"), QStringLiteral("机械"), QStringLiteral("仪表"), QStringLiteral("调整前"),
         QStringLiteral("调整后"), QStringLiteral("备注")});
    ehDETZ->setSelectionBehavior(QAbstractItemView::SelectItems);
    ehDETZ->setSelectionMode(QAbstractItemView::SingleSelection);
    ehDETZ->verticalHeader()->setDefaultSectionSize(22);
    ehDETZ->verticalHeader()->hide();
    ehDETZ->setColumnWidth(rSM, 320);
    ehDETZ->horizontalHeader()->setStretchLastSection(true);
    ehDETZ->setContextMenuPolicy(Qt::CustomContextMenu);

    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    pcMain->addTab(quotaSplit, QStringLiteral("维护定额"));
    pcMain->addTab(ehDETZ, QStringLiteral("维护定额调整"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(pcMain, 1);
    resize(1280, 720);

    // Both search boxes start in their hint state. The filter lets memos store text on focus out
    // and lets the search boxes swap hints and handle double-click and Tab.
    ExitEditText(edBH, kNumberHint);
    ExitEditText(edZM, kWordsHint);
    for (QObject* o :
         {static_cast<QObject*>(edBH), static_cast<QObject*>(edZM), static_cast<QObject*>(mmZS),
          static_cast<QObject*>(mmGZNR), static_cast<QObject*>(mmZJSM), static_cast<QObject*>(edBorrow)})
        o->installEventFilter(this);

    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(cbEdit, &QCheckBox::toggled, this, &TfrmWHDE::setEditMode);
    // Typed letters are forced to upper case. setText moves the cursor to the end, so the old
    // position is put back. setText does not emit textEdited, so this does not recurse.
    connect(edBH, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t != t.toUpper()) {
            const int at = edBH->cursorPosition();
            edBH->setText(t.toUpper());
            edBH->setCursorPosition(at);
        }
    });
    // Same upper-casing and cursor restore as edBH, for the number of the item to borrow from.
    connect(edBorrow, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t != t.toUpper()) {
            const int at = edBorrow->cursorPosition();
            edBorrow->setText(t.toUpper());
            edBorrow->setCursorPosition(at);
        }
    });
    connect(edBH, &QLineEdit::returnPressed, this, &TfrmWHDE::searchNumber);
    connect(edZM, &QLineEdit::returnPressed, this, &TfrmWHDE::searchWords);
    connect(btZM, &QPushButton::clicked, this, &TfrmWHDE::searchWords);
    // A null node (the tree being cleared) is ignored by chooseChapter.
    connect(dtZJMC, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { chooseChapter(node); });
    // currentCellChanged also fires when only the column changes; currentItemChanged skips the
    // reload when the item and its number are unchanged.
    connect(ehWHDE, &QTableWidget::currentCellChanged, this, [this] { currentItemChanged(); });
    connect(ehWHDE, &QTableWidget::itemChanged, this, &TfrmWHDE::itemEdited);
    connect(ehWHDE, &QWidget::customContextMenuRequested, this, &TfrmWHDE::itemMenu);
    connect(dxZMCJ, &QTreeWidget::itemChanged, this, &TfrmWHDE::lineEdited);
    connect(dxZMCJ, &QWidget::customContextMenuRequested, this, &TfrmWHDE::lineMenu);
    // Only a real line (one with a parent group) in the name column opens the replacement chooser;
    // applyEditMode leaves DoubleClicked out of dxZMCJ's triggers so this does not also start an
    // editor.
    connect(dxZMCJ, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (editMode_ && column == lMC && item && item->parent())
            replaceLine();
    });
    connect(ehDETZ, &QTableWidget::itemChanged, this, &TfrmWHDE::ruleEdited);
    connect(ehDETZ, &QWidget::customContextMenuRequested, this, &TfrmWHDE::ruleMenu);
    connect(ehDETZ, &QTableWidget::cellDoubleClicked, this, &TfrmWHDE::ruleDoubleClicked);
    connect(pcMain, &QTabWidget::currentChanged, this, &TfrmWHDE::pageChanged);
    connect(btBorrowOK, &QPushButton::clicked, this, &TfrmWHDE::confirmBorrow);
    connect(edBorrow, &QLineEdit::returnPressed, this, &TfrmWHDE::confirmBorrow);
    connect(btBorrowCancel, &QPushButton::clicked, this, [this] { pnBorrow->hide(); });

    open();
    applyEditMode();
}

// Covers a dialog destroyed without passing through done(); closed_ prevents a second write-back.
TfrmWHDE::~TfrmWHDE() {
    if (!closed_)
        writeBack();
}

Database* TfrmWHDE::management() const {
    return dm_.acSys();
}

void TfrmWHDE::open() {
    // The file name is resolved from the management database and the edition in the configuration
    // file. Without a management database it stays empty and fails the same way as a failed
    // copy_.open.
    QString file;
    if (Database* m = management())
        file = quotaLibraryFile(*m, configuredQuotaEdition(IniFile(dm_.paths().configFile())), dm_.files());
    QString error;
    if (file.isEmpty() || !copy_.open(file, &error)) {
        // The window opens without data and nothing is written back.
        if (UserPrompt* p = dm_.prompt())
            p->info(QStringLiteral("连接定额库失败，请检查。"), kCaptionHint);
        return;
    }
    loadTree();
    showAllItems();
}

void TfrmWHDE::loadTree() {
    const QSignalBlocker block(dtZJMC);
    dtZJMC->clear();
    if (!isConnected())
        return;
    // A row whose FLID equals its ZLID (ignoring case) is a root. Any other row hangs under the
    // node already seen for its ZLID. If that parent has not appeared yet in PX,ID order, the row
    // becomes a root too.
    const QueryResult rows = library()->query(QStringLiteral("SELECT FLID,ZLID,XM FROM deBM ORDER BY PX,ID"));
    QHash<QString, QTreeWidgetItem*> nodes;
    for (const auto& row : rows.rows) {
        const QString flid = row[0].toString();
        const QString zlid = row[1].toString();
        QTreeWidgetItem* parent =
            flid.compare(zlid, Qt::CaseInsensitive) != 0 ? nodes.value(zlid.toUpper()) : nullptr;
        auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(dtZJMC);
        node->setText(0, row[2].toString());
        node->setData(0, kIdRole, flid);
        // Keys are upper-cased so ZLID lookups ignore case; a repeated FLID replaces the earlier
        // entry, so later children attach to the last node with that FLID.
        nodes.insert(flid.toUpper(), node);
    }
    dtZJMC->collapseAll();
}

void TfrmWHDE::chooseChapter(QTreeWidgetItem* node) {
    if (!node || !isConnected())
        return;
    // Memo edits belong to the previous item and chapter, so they are stored before any of them is
    // replaced.
    storePendingNotes();
    edBH->clear();
    edZM->clear();
    const QString code = node->data(0, kIdRole).toString();
    listing_ = Listing::Chapter;
    listArg_ = code;
    listItems(chapterItemsByPosition(*library(), code));
    // chapterCode_ changes only after listItems has stored pending notes, so a modified chapter
    // note still goes to the old chapter.
    chapterCode_ = code;
    const QSignalBlocker block(mmZJSM);
    mmZJSM->setPlainText(chapterNote(*library(), chapterNoteCode(code)));
    // Cleared so that storePendingNotes does not write the freshly loaded text back as an edit.
    mmZJSM->document()->setModified(false);
}

void TfrmWHDE::listItems(const QueryResult& rows) {
    storePendingNotes();
    {
        const QSignalBlocker block(ehWHDE);
        // loading_ and the signal blocker both keep itemEdited from treating the filled cells as
        // user edits.
        loading_ = true;
        // Dropping to zero rows first discards every old cell before the new count is set.
        ehWHDE->setRowCount(0);
        ehWHDE->setRowCount(int(rows.size()));
        const int id = rows.columnIndex(QStringLiteral("ID"));
        int cols[iCount];
        for (int c = 0; c < iCount; ++c)
            cols[c] = rows.columnIndex(QString::fromLatin1(kItemColumns[c]));
        for (int r = 0; r < int(rows.size()); ++r) {
            const QVariantList& row = rows.rows[size_t(r)];
            for (int c = 0; c < iCount; ++c) {
                const QVariant v = cols[c] >= 0 ? row[cols[c]] : QVariant();
                auto* cell = new QTableWidgetItem(c == iJG ? numberText(v, 3) : v.toString());
                if (c == iJG)
                    cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (c == iBH)
                    cell->setData(kIdRole, row[id]);
                ehWHDE->setItem(r, c, cell);
            }
        }
        loading_ = false;
    }
    // Forces currentItemChanged to reload lines and notes even if the same ID ends up current,
    // e.g. the same item after a reload. With an empty list the ID 0 still differs from -1, so the
    // lines and notes are cleared.
    shownItem_ = -1;
    if (ehWHDE->rowCount() > 0)
        ehWHDE->setCurrentCell(0, iBH);
    // setCurrentCell may already have triggered the reload through currentCellChanged, in which
    // case this call returns early. It still matters for an empty list, where no cell change
    // happens.
    currentItemChanged();
}

// Rebuilds the list the same way it was last built, then selects selectId if it is still listed.
// Otherwise it falls back to fallbackRow clamped into range: after deleting row 4 of 5, four rows
// remain and row 3 is selected.
void TfrmWHDE::reloadItems(std::optional<qint64> selectId, int fallbackRow) {
    if (!isConnected())
        return;
    switch (listing_) {
    case Listing::Chapter:
        listItems(chapterItemsByPosition(*library(), listArg_));
        break;
    case Listing::Words:
        listItems(searchQuotaItems(*library(), listArg_));
        break;
    case Listing::All:
        listItems(allItemsByPosition(*library()));
        break;
    }
    if (selectId && goToItem(*selectId))
        return;
    if (ehWHDE->rowCount() > 0)
        ehWHDE->setCurrentCell(std::clamp(fallbackRow, 0, ehWHDE->rowCount() - 1), iBH);
}

void TfrmWHDE::showAllItems() {
    if (!isConnected())
        return;
    listing_ = Listing::All;
    listArg_.clear();
    listItems(allItemsByPosition(*library()));
}

bool TfrmWHDE::goToItem(qint64 id) {
    for (int r = 0; r < ehWHDE->rowCount(); ++r) {
        if (ehWHDE->item(r, iBH)->data(kIdRole).toLongLong() == id) {
            // Keeps the current column; with no current column (-1) the first is used.
            ehWHDE->setCurrentCell(r, std::max(0, ehWHDE->currentColumn()));
            ehWHDE->scrollToItem(ehWHDE->item(r, iBH));
            return true;
        }
    }
    return false;
}

// 0 stands for "no current item", and every command checks for it.
qint64 TfrmWHDE::currentItemId() const {
    const int r = ehWHDE->currentRow();
    return r >= 0 && ehWHDE->item(r, iBH) ? ehWHDE->item(r, iBH)->data(kIdRole).toLongLong() : 0;
}

QString TfrmWHDE::currentNumber() const {
    const int r = ehWHDE->currentRow();
    return r >= 0 && ehWHDE->item(r, iBH) ? ehWHDE->item(r, iBH)->text() : QString();
}

void TfrmWHDE::currentItemChanged() {
    const qint64 id = currentItemId();
    // The number is compared too, because renumbering keeps the ID but the notes and lines are
    // fetched by number.
    if (id == shownItem_ && notesNumber_ == currentNumber())
        return;
    storePendingNotes();
    shownItem_ = id;
    loadLines();
    loadNotes();
}

// Lines are fetched by the item's number, not its ID. A group node is created the first time each
// CJLX appears in query order. Group nodes are never editable; line nodes are editable only if
// edit mode was on at load time, which is why setEditMode reloads. selectLine restores the current
// line when it is still present.
void TfrmWHDE::loadLines(std::optional<qint64> selectLine) {
    const QSignalBlocker block(dxZMCJ);
    dxZMCJ->clear();
    const QString number = currentNumber();
    if (!isConnected() || number.isEmpty())
        return;
    const QueryResult rows = quotaLines(*library(), number);
    const int id = rows.columnIndex(QStringLiteral("ID"));
    const int kind = rows.columnIndex(QStringLiteral("CJLX"));
    int cols[lCount];
    for (int c = 0; c < lCount; ++c)
        cols[c] = rows.columnIndex(QString::fromLatin1(kLineColumns[c]));
    QHash<int, QTreeWidgetItem*> groups;
    QTreeWidgetItem* select = nullptr;
    for (const auto& row : rows.rows) {
        const int cjlx = row[kind].toInt();
        QTreeWidgetItem*& group = groups[cjlx];
        if (!group) {
            group = new QTreeWidgetItem(dxZMCJ);
            group->setText(0, groupCaption(cjlx));
            group->setData(0, kIdRole, cjlx);
            group->setFirstColumnSpanned(true);
            group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        auto* line = new QTreeWidgetItem(group);
        for (int c = 0; c < lCount; ++c) {
            const QVariant v = cols[c] >= 0 ? row[cols[c]] : QVariant();
            line->setText(c, c == lDWYL ? numberText(v, 3) : c == lJG ? numberText(v, 2) : v.toString());
            if (c == lDWYL || c == lJG)
                line->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        }
        line->setData(0, kIdRole, row[id]);
        line->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                       (editMode_ ? Qt::ItemIsEditable : Qt::NoItemFlags));
        if (selectLine && row[id].toLongLong() == *selectLine)
            select = line;
    }
    // Nodes are rebuilt from scratch, so groups are expanded again each load.
    dxZMCJ->expandAll();
    if (select)
        dxZMCJ->setCurrentItem(select);
}

// Both notes are looked up by the current number, and each takes column ZS of its first row.
// notesNumber_ remembers which item the texts belong to, so storePendingNotes writes to that item
// even after the selection has moved.
void TfrmWHDE::loadNotes() {
    const QSignalBlocker b1(mmZS);
    const QSignalBlocker b2(mmGZNR);
    notesNumber_ = currentNumber();
    QString zs, gznr;
    if (isConnected() && !notesNumber_.isEmpty()) {
        const QueryResult n = itemNotes(*library(), notesNumber_);
        if (!n.isEmpty())
            zs = n.value(0, QStringLiteral("ZS")).toString();
        const QueryResult w = workContents(*library(), notesNumber_);
        if (!w.isEmpty())
            gznr = w.value(0, QStringLiteral("ZS")).toString();
    }
    mmZS->setPlainText(zs);
    mmGZNR->setPlainText(gznr);
    mmZS->document()->setModified(false);
    mmGZNR->document()->setModified(false);
}

// Only memos flagged as modified are written. All three flags are cleared afterwards, even when a
// text was not written because its number or chapter code was empty.
void TfrmWHDE::storePendingNotes() {
    if (!isConnected())
        return;
    if (mmZS->document()->isModified() && !notesNumber_.isEmpty())
        storeItemText(*library(), QStringLiteral("deZS"), notesNumber_, mmZS->toPlainText());
    if (mmGZNR->document()->isModified() && !notesNumber_.isEmpty())
        storeItemText(*library(), QStringLiteral("deGZNR"), notesNumber_, mmGZNR->toPlainText());
    if (mmZJSM->document()->isModified() && !chapterCode_.isEmpty())
        storeChapterNote(*library(), chapterCode_, mmZJSM->toPlainText());
    mmZS->document()->setModified(false);
    mmGZNR->document()->setModified(false);
    mmZJSM->document()->setModified(false);
}

// Number edits go through renumberQuotaItem. On refusal the reason is shown and the cell gets the
// number stored in deB back. On success the text is trimmed and the lines and notes are reloaded
// under the new number. Other columns are updated by name, and a failure leaves the typed text in
// the cell.
void TfrmWHDE::itemEdited(QTableWidgetItem* cell) {
    if (loading_ || !cell || !isConnected())
        return;
    const int r = cell->row();
    const qint64 id = ehWHDE->item(r, iBH)->data(kIdRole).toLongLong();
    const QString column = QString::fromLatin1(kItemColumns[cell->column()]);
    if (cell->column() == iBH) {
        QString why;
        if (!renumberQuotaItem(*library(), id, cell->text(), &why)) {
            dm_.prompt()->info(why, kCaptionHint);
            const QString old =
                library()->scalar(QStringLiteral("SELECT BH FROM deB WHERE ID=?1"), {id}).toString();
            const QSignalBlocker block(ehWHDE);
            cell->setText(old);
            return;
        }
        const QSignalBlocker block(ehWHDE);
        cell->setText(cell->text().trimmed());
        shownItem_ = -1;
        currentItemChanged();
        return;
    }
    if (!updateQuotaItem(*library(), id, column, cell->text()))
        dm_.prompt()->info(library()->lastFailure(), kCaptionHint);
}

void TfrmWHDE::lineEdited(QTreeWidgetItem* item, int column) {
    // Group headers have no parent and are never saved; loadLines blocks signals, so only user
    // edits arrive here.
    if (!item || !item->parent() || !isConnected())
        return;
    const qint64 id = item->data(0, kIdRole).toLongLong();
    if (!updateLine(*library(), id, QString::fromLatin1(kLineColumns[column]), item->text(column)))
        dm_.prompt()->info(library()->lastFailure(), kCaptionHint);
}

namespace {
// Searches only the two levels loadLines builds: group nodes and their lines.
QTreeWidgetItem* lineItem(QTreeWidget* tree, qint64 id) {
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = tree->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)->data(0, kIdRole).toLongLong() == id)
                return group->child(i);
    }
    return nullptr;
}
} // namespace

// Returns 0 for a group header or no selection, so line commands do nothing there.
qint64 TfrmWHDE::currentLineId() const {
    const QTreeWidgetItem* item = dxZMCJ->currentItem();
    return item && item->parent() ? item->data(0, kIdRole).toLongLong() : 0;
}

bool TfrmWHDE::goToLine(qint64 id) {
    QTreeWidgetItem* item = lineItem(dxZMCJ, id);
    if (item)
        dxZMCJ->setCurrentItem(item);
    return item != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------------------------

void TfrmWHDE::searchNumber() {
    const QString typed = edBH->text().trimmed().toUpper();
    if (typed.isEmpty() || !isConnected())
        return;
    if (pcMain->currentIndex() == 1) {
        Database* m = management();
        if (!m)
            return;
        qint64 found = 0;
        for (const QString& candidate : replacementNumberCandidates(typed)) {
            found = m->scalar(QStringLiteral("SELECT ID FROM glDETZ WHERE QSH=?1 ORDER BY PX,ID LIMIT 1"),
                              {candidate})
                        .toLongLong();
            if (found)
                break;
        }
        showRules();
        if (found)
            goToRule(found);
        return;
    }
    const QString number = findReplacementNumber(*library(), typed);
    showAllItems();
    const QVariant id =
        library()->scalar(QStringLiteral("SELECT ID FROM deB WHERE BH=?1 ORDER BY PX,ID LIMIT 1"), {number});
    if (id.isValid())
        goToItem(id.toLongLong());
}

// An empty box shows every item. A search clears the number box and records the text, so
// reloadItems repeats the same search.
void TfrmWHDE::searchWords() {
    const QString text = edZM->text().trimmed();
    if (!isConnected())
        return;
    if (text.isEmpty()) {
        showAllItems();
        return;
    }
    edBH->clear();
    listing_ = Listing::Words;
    listArg_ = text;
    listItems(searchQuotaItems(*library(), text));
}

// ---------------------------------------------------------------------------------------------
// Item commands
// ---------------------------------------------------------------------------------------------

void TfrmWHDE::insertItem() {
    if (!editMode_ || !isConnected())
        return;
    storePendingNotes();
    std::optional<qint64> id;
    // The new item's position comes from insertQuotaItem relative to the current item. With
    // nothing listed, there is no current item to insert beside.
    if (ehWHDE->rowCount() == 0) {
        // An empty chapter gets a blank item of its own.
        QString zlid, flid;
        // In a chapter listing the blank item takes that chapter's FLID and its ZLID from deBM; in
        // other listings both stay empty.
        if (listing_ == Listing::Chapter) {
            flid = listArg_;
            zlid =
                library()->scalar(QStringLiteral("SELECT ZLID FROM deBM WHERE FLID=?1"), {flid}).toString();
        }
        id = insertQuotaItem(*library(), 0, zlid, flid);
    } else {
        id = insertQuotaItem(*library(), currentItemId());
    }
    if (!id) {
        dm_.prompt()->info(library()->lastFailure(), kCaptionHint);
        return;
    }
    // The new ID is selected; the row after the old current row is only the fallback.
    reloadItems(id, ehWHDE->currentRow() + 1);
}

void TfrmWHDE::deleteItem() {
    if (!editMode_ || !isConnected() || currentItemId() == 0)
        return;
    if (dm_.prompt()->question(QStringLiteral("确定要删除当前选定的定额吗？"), Answer::No, false,
                               kAskCaption) != Answer::Yes)
        return;
    // The row is taken before deletion, so the reload lands on the item that moves into its place,
    // or the previous one if the last row was deleted. The list reloads even when deletion failed.
    const int row = ehWHDE->currentRow();
    storePendingNotes();
    if (!deleteQuotaItem(*library(), currentItemId()))
        dm_.prompt()->info(library()->lastFailure(), kCaptionHint);
    reloadItems(std::nullopt, row);
}

// Requires a current item, since borrowed lines are copied into it.
void TfrmWHDE::showBorrowPanel() {
    if (!editMode_ || currentItemId() == 0)
        return;
    edBorrow->clear();
    pnBorrow->show();
    edBorrow->setFocus();
}

void TfrmWHDE::confirmBorrow() {
    const QString from = edBorrow->text().trimmed().toUpper();
    // An empty number acts like Cancel.
    if (from.isEmpty() || !isConnected()) {
        pnBorrow->hide();
        return;
    }
    const QString number = currentNumber();
    const BorrowResult result = borrowQuotaLines(*library(), number, from);
    if (result != BorrowResult::Done) {
        // The panel stays so that another number can be typed.
        QString text = borrowRefusal(result, from);
        if (result == BorrowResult::Failed)
            text += QLatin1Char('\n') + library()->lastFailure();
        dm_.prompt()->info(text, kCaptionHint);
        return;
    }
    pnBorrow->hide();
    const qint64 id = currentItemId();
    // Reloading the same item shows the borrowed lines.
    reloadItems(id, ehWHDE->currentRow());
}

void TfrmWHDE::importSelfMade() {
    if (!editMode_ || !isConnected())
        return;
    // The file chooser starts in the program's self-made folder.
    const QString folder = dm_.paths().program(kSelfMadeFolder);
    const QString file =
        dm_.prompt()->chooseOpenFile(QStringLiteral("导入自编定额"), folder, kSelfMadeFilter);
    if (file.isEmpty())
        return;
    // Notes are stored first because the list is rebuilt; the tree is rebuilt only after a
    // successful import, while the list is rebuilt either way.
    storePendingNotes();
    const SelfMadeImport result = importSelfMadeItems(*library(), file, *dm_.prompt());
    if (result.ok)
        loadTree();
    reloadItems(currentItemId(), ehWHDE->currentRow());
}

void TfrmWHDE::exportSelfMade() {
    if (!isConnected())
        return;
    // Export does not need edit mode, but it may touch the library, so notes are stored and the
    // list is refreshed afterwards.
    storePendingNotes();
    exportSelfMadeItems(*library(), dm_.paths().programFolder, *dm_.prompt());
    reloadItems(currentItemId(), ehWHDE->currentRow());
}

void TfrmWHDE::tidySearchKeys() {
    if (!editMode_ || !isConnected())
        return;
    // The wait cursor is paired with restoreOverrideCursor before any message, so the prompt does
    // not show a busy cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = tidyQuotaSearchKeys(*library(), dm_.progress());
    QApplication::restoreOverrideCursor();
    if (!ok)
        dm_.prompt()->info(library()->lastFailure(), kCaptionHint);
}

// ---------------------------------------------------------------------------------------------
// Line commands
// ---------------------------------------------------------------------------------------------

void TfrmWHDE::insertLine() {
    // A current line (not a group header) is required; an item with no lines gets its first
    // through addLine.
    const qint64 line = currentLineId();
    if (!editMode_ || !isConnected() || line == 0)
        return;
    const std::optional<qint64> id = insertLineBefore(*library(), line);
    if (!id)
        dm_.prompt()->info(library()->lastFailure(), kCaptionHint);
    // On failure id is empty, so the lines reload with no selection.
    loadLines(id);
}

void TfrmWHDE::deleteLine() {
    const qint64 line = currentLineId();
    if (!editMode_ || !isConnected() || line == 0)
        return;
    // The call returns the line to select afterwards; on failure nothing is selected after the
    // reload.
    const std::optional<qint64> next = quarno::deleteLine(*library(), line);
    if (!next)
        dm_.prompt()->info(library()->lastFailure(), kCaptionHint);
    loadLines(next);
}

// Appends a line of the given CJLX to the current item; the menu passes 13, 23 or 33, matching
// groupCaption.
void TfrmWHDE::addLine(int cjlx) {
    if (!editMode_ || !isConnected())
        return;
    const QString number = currentNumber();
    if (number.isEmpty()) {
        dm_.prompt()->info(QStringLiteral("请先输入定额编号。"), kCaptionHint);
        return;
    }
    const std::optional<qint64> id = appendLine(*library(), number, cjlx);
    if (!id)
        dm_.prompt()->info(library()->lastFailure(), kCaptionHint);
    loadLines(id);
}

void TfrmWHDE::replaceLine() {
    const qint64 line = currentLineId();
    if (!editMode_ || !isConnected() || line == 0)
        return;
    const QTreeWidgetItem* item = dxZMCJ->currentItem();
    // The chooser opens with the current line's name and spec as its starting point; cancelling
    // gives no value and nothing changes.
    const std::optional<LibraryItem> chosen =
        TfrmTHCL::choose(this, dm_, *dm_.prompt(), QStringLiteral("材料"),
                         BasicInfo::materialLibraries(dm_.paths().program(QString())),
                         QStringLiteral("定额分析库"), item->text(lMC), item->text(lGG));
    if (!chosen)
        return;
    if (!quarno::replaceLine(*library(), line, *chosen))
        dm_.prompt()->info(library()->lastFailure(), kCaptionHint);
    // The line keeps its ID, so the same node is selected after the reload with its new contents.
    loadLines(line);
}

// ---------------------------------------------------------------------------------------------
// Rules
// ---------------------------------------------------------------------------------------------

void TfrmWHDE::showRules() {
    Database* m = management();
    const QSignalBlocker block(ehDETZ);
    ehDETZ->setRowCount(0);
    if (!m)
        return;
    const QueryResult rows = maintenanceRules(*m);
    ehDETZ->setRowCount(int(rows.size()));
    const int id = rows.columnIndex(QStringLiteral("ID"));
    for (int r = 0; r < int(rows.size()); ++r) {
        const QVariantList& row = rows.rows[size_t(r)];
        for (int c = 0; c < rCount; ++c) {
            const QVariant v = rows.value(size_t(r), QString::fromLatin1(kRuleColumns[c]));
            const bool coefficient = c == rGR || c == rJX || c == rYB;
            auto* cell = new QTableWidgetItem(coefficient ? numberText(v, 2) : v.toString());
            if (coefficient)
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            cell->setData(kIdRole, row[id]);
            ehDETZ->setItem(r, c, cell);
        }
        paintRule(r);
    }
    applyEditMode();
}

// Re-reads XJ and TJ for one rule on each call. Nonzero XJ colours the text and nonzero TJ tints
// the background. A coefficient column whose value ruleCoefficientChanged reports as changed gets
// its own highlight in place of the TJ tint. Each row costs one query plus one check per
// coefficient column.
void TfrmWHDE::paintRule(int row) {
    Database* m = management();
    if (!m || row < 0 || row >= ehDETZ->rowCount())
        return;
    const qint64 id = ehDETZ->item(row, 0)->data(kIdRole).toLongLong();
    const QueryResult r = m->query(QStringLiteral("SELECT XJ,TJ FROM glDETZ WHERE ID=?1"), {id});
    const bool xj = !r.isEmpty() && r.rows[0][0].toLongLong() != 0;
    const bool tj = !r.isEmpty() && r.rows[0][1].toLongLong() != 0;
    const QSignalBlocker block(ehDETZ);
    for (int c = 0; c < rCount; ++c) {
        QTableWidgetItem* cell = ehDETZ->item(row, c);
        cell->setForeground(xj ? QBrush(Qt::red) : QBrush());
        QBrush background = tj ? QBrush(QColor(0xCD, 0xE7, 0xE7)) : QBrush();
        if ((c == rGR || c == rJX || c == rYB) &&
            ruleCoefficientChanged(*m, id, QString::fromLatin1(kRuleColumns[c])))
            background = QBrush(QColor(0xFF, 0xFF, 0x9D));
        cell->setBackground(background);
    }
}

// 0 means no current rule.
qint64 TfrmWHDE::currentRuleId() const {
    const int r = ehDETZ->currentRow();
    return r >= 0 && ehDETZ->item(r, 0) ? ehDETZ->item(r, 0)->data(kIdRole).toLongLong() : 0;
}

bool TfrmWHDE::goToRule(qint64 id) {
    for (int r = 0; r < ehDETZ->rowCount(); ++r) {
        if (ehDETZ->item(r, 0)->data(kIdRole).toLongLong() == id) {
            // Keeps the current column, or the first column when there is none.
            ehDETZ->setCurrentCell(r, std::max(0, ehDETZ->currentColumn()));
            ehDETZ->scrollToItem(ehDETZ->item(r, 0));
            return true;
        }
    }
    return false;
}

void TfrmWHDE::insertRule() {
    Database* m = management();
    if (!editMode_ || !m || currentRuleId() == 0)
        return;
    // The rules are reloaded even on failure; the new rule is selected only when one was made.
    const std::optional<qint64> id = insertRuleBefore(*m, currentRuleId());
    if (!id)
        dm_.prompt()->info(m->lastFailure(), kCaptionHint);
    showRules();
    if (id)
        goToRule(*id);
}

void TfrmWHDE::deleteRule() {
    Database* m = management();
    if (!editMode_ || !m || currentRuleId() == 0)
        return;
    if (dm_.prompt()->question(QStringLiteral("确定要删除当前定额调整吗？"), Answer::No, false,
                               kAskCaption) != Answer::Yes)
        return;
    // The row index is kept so the selection stays in place after the reload, clamped to the new
    // last row.
    const int row = ehDETZ->currentRow();
    if (!quarno::deleteRule(*m, currentRuleId()))
        dm_.prompt()->info(m->lastFailure(), kCaptionHint);
    showRules();
    if (ehDETZ->rowCount() > 0)
        ehDETZ->setCurrentCell(std::min(row, ehDETZ->rowCount() - 1), 0);
}

// Only the three coefficient columns in edit mode react. After restoreRuleCoefficient succeeds,
// the stored value is read back and shown with two decimals, and the row is repainted. A refused
// restore changes nothing.
void TfrmWHDE::ruleDoubleClicked(int row, int column) {
    Database* m = management();
    if (!editMode_ || !m || row < 0 || (column != rGR && column != rJX && column != rYB))
        return;
    const qint64 id = ehDETZ->item(row, 0)->data(kIdRole).toLongLong();
    const QString name = QString::fromLatin1(kRuleColumns[column]);
    if (!restoreRuleCoefficient(*m, id, name))
        return;
    const QSignalBlocker block(ehDETZ);
    ehDETZ->item(row, column)
        ->setText(numberText(
            m->scalar(QStringLiteral("SELECT ") + name + QStringLiteral(" FROM glDETZ WHERE ID=?1"), {id}),
            2));
    paintRule(row);
}

// There is no edit-mode check here; outside edit mode the table has no edit triggers, so user
// edits cannot reach this. The row is repainted because the edit can change its highlight.
void TfrmWHDE::ruleEdited(QTableWidgetItem* cell) {
    Database* m = management();
    if (!cell || !m)
        return;
    const qint64 id = cell->data(kIdRole).toLongLong();
    if (!updateRule(*m, id, QString::fromLatin1(kRuleColumns[cell->column()]), cell->text()))
        dm_.prompt()->info(m->lastFailure(), kCaptionHint);
    paintRule(cell->row());
}

// ---------------------------------------------------------------------------------------------
// Menus, pages, edit mode
// ---------------------------------------------------------------------------------------------

void TfrmWHDE::itemMenu(const QPoint& pos) {
    if (!editMode_)
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("插入"), this, &TfrmWHDE::insertItem);
    menu.addAction(QStringLiteral("删除"), this, &TfrmWHDE::deleteItem)->setEnabled(currentItemId() != 0);
    menu.addAction(QStringLiteral("借相似定额材机"), this, &TfrmWHDE::showBorrowPanel)
        ->setEnabled(currentItemId() != 0);
    menu.addSeparator();
    menu.addAction(QStringLiteral("导入自编定额"), this, &TfrmWHDE::importSelfMade);
    menu.addAction(QStringLiteral("导出自编定额"), this, &TfrmWHDE::exportSelfMade);
    menu.addSeparator();
    menu.addAction(QStringLiteral("整理拼音助记符"), this, &TfrmWHDE::tidySearchKeys);
    menu.exec(ehWHDE->viewport()->mapToGlobal(pos));
}

void TfrmWHDE::lineMenu(const QPoint& pos) {
    if (!editMode_)
        return;
    // hasLines only says some group exists; the commands themselves still do nothing when a group
    // header is current.
    const bool hasLines = dxZMCJ->topLevelItemCount() > 0;
    QMenu menu(this);
    menu.addAction(QStringLiteral("插入"), this, &TfrmWHDE::insertLine)->setEnabled(hasLines);
    menu.addAction(QStringLiteral("删除"), this, &TfrmWHDE::deleteLine)->setEnabled(hasLines);
    QMenu* add = menu.addMenu(QStringLiteral("添加"));
    add->addAction(QStringLiteral("主材"), this, [this] { addLine(13); });
    add->addAction(QStringLiteral("机械"), this, [this] { addLine(23); });
    add->addAction(QStringLiteral("仪表"), this, [this] { addLine(33); });
    menu.addAction(QStringLiteral("替换"), this, &TfrmWHDE::replaceLine)->setEnabled(hasLines);
    menu.exec(dxZMCJ->viewport()->mapToGlobal(pos));
}

void TfrmWHDE::ruleMenu(const QPoint& pos) {
    if (!editMode_)
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("插入"), this, &TfrmWHDE::insertRule)->setEnabled(currentRuleId() != 0);
    menu.addAction(QStringLiteral("删除"), this, &TfrmWHDE::deleteRule)->setEnabled(currentRuleId() != 0);
    menu.exec(ehDETZ->viewport()->mapToGlobal(pos));
}

// Search boxes are cleared because the number box means a QSH on the rules page and an item number
// on the quota page. The word search is hidden on the rules page. The rules are fetched on each
// entry and emptied on leaving.
void TfrmWHDE::pageChanged(int index) {
    storePendingNotes();
    edBH->clear();
    edZM->clear();
    const bool rules = index == 1;
    edZM->setVisible(!rules);
    btZM->setVisible(!rules);
    if (QWidget* label = findChild<QWidget*>(QStringLiteral("lbZM")))
        label->setVisible(!rules);
    if (rules) {
        showRules();
        ehDETZ->setFocus();
    } else {
        const QSignalBlocker block(ehDETZ);
        ehDETZ->setRowCount(0);
    }
}

// The checkbox is synced under a blocker so toggled does not call back in. Lines are reloaded
// because their editable flag is fixed at load time; the current line stays selected.
void TfrmWHDE::setEditMode(bool on) {
    editMode_ = on;
    if (cbEdit->isChecked() != on) {
        const QSignalBlocker block(cbEdit);
        cbEdit->setChecked(on);
    }
    applyEditMode();
    loadLines(currentLineId());
}

void TfrmWHDE::applyEditMode() {
    const auto triggers = editMode_ ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                          QAbstractItemView::AnyKeyPressed
                                    : QAbstractItemView::NoEditTriggers;
    ehWHDE->setEditTriggers(triggers);
    ehDETZ->setEditTriggers(triggers);
    // A double-click on 材机名称 replaces the line; the other cells edit on a key or F2.
    dxZMCJ->setEditTriggers(editMode_ ? QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                                            QAbstractItemView::SelectedClicked
                                      : QAbstractItemView::NoEditTriggers);
    for (QPlainTextEdit* memo : {mmZS, mmGZNR, mmZJSM})
        memo->setReadOnly(!editMode_);
    if (!editMode_)
        pnBorrow->hide();
}

bool TfrmWHDE::eventFilter(QObject* watched, QEvent* event) {
    // Leaving a memo stores its text at once rather than waiting for the next selection change.
    if (event->type() == QEvent::FocusOut && (watched == mmZS || watched == mmGZNR || watched == mmZJSM))
        storePendingNotes();
    if (watched == edBH || watched == edZM) {
        auto* edit = static_cast<QLineEdit*>(watched);
        if (event->type() == QEvent::FocusIn) {
            // Entering one search box clears the other and returns it to its hint, so only one
            // search is active.
            EnterEditText(edit);
            // Entering one box clears the other.
            QLineEdit* other = edit == edBH ? edZM : edBH;
            other->clear();
            ExitEditText(other, other == edBH ? kNumberHint : kWordsHint);
        } else if (event->type() == QEvent::FocusOut) {
            ExitEditText(edit, edit == edBH ? kNumberHint : kWordsHint);
        } else if (watched == edZM && event->type() == QEvent::MouseButtonDblClick) {
            edZM->clear();
            showAllItems();
            return true;
        } else if (watched == edZM && event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
            ehWHDE->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// closed_ is set first, so done() and the destructor do not write back twice. A failed close of
// the working copy is retried as long as the user answers Yes. Without a prompt the first failure
// gives up. false means the edits remain only in the working copy.
bool TfrmWHDE::writeBack() {
    closed_ = true;
    if (!isConnected())
        return true; // nothing was opened, nothing is written
    storePendingNotes();
    UserPrompt* prompt = dm_.prompt();
    for (;;) {
        QString error;
        if (copy_.close(&error))
            return true;
        const QString text = QStringLiteral("定额库写回失败：") + error +
                             QStringLiteral("\n修改仍保存在工作副本中。是否重试？");
        if (!prompt || prompt->question(text, Answer::Yes, false, kCaptionHint) != Answer::Yes) {
            if (prompt)
                prompt->warning(QStringLiteral("定额库没有写回，修改保留在工作副本“") +
                                    QDir::toNativeSeparators(copy_.workingCopy()) + QStringLiteral("”中。"),
                                kCaptionHint);
            return false;
        }
    }
}

void TfrmWHDE::done(int result) {
    // Pending edits are stored before the copy goes back.
    edBH->setFocus();
    // If focus did not move to edBH, the widget holding it loses focus here, so a memo still gets
    // its FocusOut and eventFilter stores its text before writeBack.
    if (QWidget* editor = QApplication::focusWidget(); editor && editor != edBH)
        editor->clearFocus();
    if (!closed_)
        writeBack();
    QDialog::done(result);
}

} // namespace quarno::ui
