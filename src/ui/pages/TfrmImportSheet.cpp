/*
 * Runs the spreadsheet import window and its two helper dialogs. A file-static QPointer holds the
 * one open window: openFor() replaces any earlier window, and closeFor() or done() call release(),
 * which drops the SpreadsheetImport engine at once even though the widget is deleted later. The
 * engine stages a sheet's rows; ImportSheetModel shows them with their column roles; the header
 * menu, Delete and 保存方案 change the staged state; and confirm() hands the rows to the target and
 * then calls the owner's callback. During the import the engine asks about unknown quota numbers
 * through UnknownNumbersDialog.
 */
#include "TfrmImportSheet.h"

#include "CalcContext.h"
#include "SheetReader.h"
#include "TDM.h"
#include "TfrmGZB.h"
#include "UserPrompt.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {
// The one import window of the program.
QPointer<TfrmImportSheet>& theWindow() {
    // QPointer becomes null by itself when the window is destroyed, so current() never returns a
    // deleted window; release() also clears it.
    static QPointer<TfrmImportSheet> window;
    return window;
}
} // namespace

// ---- model ----

void ImportSheetModel::reload(SpreadsheetImport* engine) {
    // The reset brackets the swap of engine and rows so views drop old indexes; a null or unstaged
    // engine gives no rows.
    beginResetModel();
    engine_ = engine;
    rows_ = engine && engine->isStaged() ? engine->rows() : QueryResult{};
    endResetModel();
}

void ImportSheetModel::titlesChanged() {
    // Only the titles change when a role is set, so no reset; qMax keeps the range at 0..0 when
    // there are no columns.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, qMax(0, columnCount() - 1));
}

qint64 ImportSheetModel::idAt(int row) const {
    // Column 0 of a staged row is its ID; rows out of range give 0.
    return row >= 0 && size_t(row) < rows_.size() ? rows_.rows[size_t(row)][0].toLongLong() : 0;
}

int ImportSheetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int ImportSheetModel::columnCount(const QModelIndex& parent) const {
    // One more than the sheet's columns, for 行号: a sheet with columns A to E shows 6 columns.
    return parent.isValid() || !engine_ || !engine_->isStaged() ? 0 : engine_->columnCount() + 1;
}

QVariant ImportSheetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= rows_.size())
        return {};
    // Column 0 is 行号 (XH); the sheet's columns follow ID and XH in the staged row.
    const QVariantList& row = rows_.rows[size_t(index.row())];
    // Staged rows run ID, XH, then the sheet's columns, so view column c reads row[c+1]: view 0
    // gives XH at 1, view 1 (sheet column A) gives index 2.
    if (index.column() + 1 >= row.size())
        return {};
    const QVariant& v = row[index.column() + 1];
    if (role == Qt::DisplayRole)
        return v.toString();
    if (role == Qt::TextAlignmentRole && index.column() == 0)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant ImportSheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Section s stands for sheet column s-1; it counts as marked when the engine holds a role word
    // for that column.
    const bool marked = section > 0 && engine_ && !engine_->field(section - 1).isEmpty();
    switch (role) {
    case Qt::DisplayRole:
        // The leading line break puts 行号 on the lower line, level with the role words of the other
        // titles.
        if (section == 0)
            return QStringLiteral("\n行号");
        // The two title levels: the letters above, the role below.
        return sheets::columnLetters(section - 1) + QLatin1Char('\n') + engine_->field(section - 1) +
               QStringLiteral("↓");
    case Qt::ForegroundRole:
        return marked ? QVariant(QBrush(QColor(Qt::red))) : QVariant();
    case Qt::FontRole:
        if (marked) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    default:
        return {};
    }
}

// ---- unknown quota numbers ----

UnknownNumbersDialog::UnknownNumbersDialog(const QList<UnknownQuotaNumber>& unknown, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dlgUnknownNumbers"));
    setWindowTitle(QStringLiteral("定额库中没有的编号"));
    resize(520, 360);
    auto* layout = new QVBoxLayout(this);
    // %1 is the number of rows listed.
    lbNote_ = new QLabel(QStringLiteral("以下%1行的定额编号在定额库中没有。保留：作为库外子目读入；"
                                        "舍弃：这些行不读入。")
                             .arg(unknown.size()),
                         this);
    lbNote_->setWordWrap(true);
    layout->addWidget(lbNote_);
    list_ = new QTableWidget(int(unknown.size()), 3, this);
    list_->setObjectName(QStringLiteral("lvUnknown"));
    list_->setHorizontalHeaderLabels(
        {QStringLiteral("行号"), QStringLiteral("定额编号"), QStringLiteral("最接近的库内编号")});
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->verticalHeader()->setVisible(false);
    list_->verticalHeader()->setDefaultSectionSize(20);
    list_->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < unknown.size(); ++i) {
        auto* row = new QTableWidgetItem(QString::number(unknown[i].row));
        row->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        list_->setItem(i, 0, row);
        list_->setItem(i, 1, new QTableWidgetItem(unknown[i].number));
        list_->setItem(i, 2, new QTableWidgetItem(unknown[i].nearest));
    }
    list_->resizeColumnsToContents();
    layout->addWidget(list_, 1);
    auto* bar = new QHBoxLayout;
    btKeep_ = new QPushButton(QStringLiteral("保留"), this);
    btDrop_ = new QPushButton(QStringLiteral("舍弃"), this);
    btKeep_->setDefault(true);
    bar->addStretch(1);
    bar->addWidget(btKeep_);
    bar->addWidget(btDrop_);
    layout->addLayout(bar);
    // Each button stores its answer before accept(); any other way of closing leaves choice_ at
    // Cancel.
    connect(btKeep_, &QPushButton::clicked, this, [this] {
        choice_ = UnknownNumbersChoice::Keep;
        accept();
    });
    connect(btDrop_, &QPushButton::clicked, this, [this] {
        choice_ = UnknownNumbersChoice::Drop;
        accept();
    });
}

UnknownNumbersChoice UnknownNumbersDialog::ask(QWidget* parent, const QList<UnknownQuotaNumber>& unknown) {
    // Runs modally and reads the answer from the dialog after exec() returns.
    UnknownNumbersDialog dialog(unknown, parent);
    dialog.exec();
    return dialog.choice();
}

// ---- window ----

TfrmImportSheet* TfrmImportSheet::current() {
    return theWindow().data();
}

TfrmImportSheet* TfrmImportSheet::openFor(QWidget* owner, const Target& target, bool askFile) {
    // Only one window at a time: the earlier one loses its staging at once and is deleted once
    // control is back in the event loop.
    if (TfrmImportSheet* previous = theWindow().data()) {
        previous->release();
        previous->deleteLater();
    }
    auto* w = new TfrmImportSheet(owner, target);
    theWindow() = w;
    w->show();
    if (askFile)
        QTimer::singleShot(0, w, [w] { w->openWorkbook(); });
    return w;
}

void TfrmImportSheet::closeFor(QWidget* owner) {
    TfrmImportSheet* w = theWindow().data();
    // A window opened by another owner is left alone.
    if (!w || w->owner_ != owner)
        return;
    w->release();
    w->deleteLater();
}

TfrmImportSheet::TfrmImportSheet(QWidget* owner, const Target& target)
    : QDialog(owner), target_(target), owner_(owner) {
    setObjectName(QStringLiteral("frmReadXLS"));
    // Closing the window also destroys it.
    setAttribute(Qt::WA_DeleteOnClose);
    // Modal to the owner's window: the work cannot change under the staged rows.
    setWindowModality(Qt::WindowModal);
    // The work's id at opening; targetValid() compares it later. 0 when there is no context
    // (library mode).
    gcid_ = target.ctx ? target.ctx->gcid : 0;
    // Dereferences target.dm and target.db, so a Target passed in must carry both.
    engine_ = std::make_unique<SpreadsheetImport>(*target.dm, *target.db, target.mode);
    resize(900, 560);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    btOpen_ = new QPushButton(QStringLiteral("打开Excel"), this);
    btScheme_ = new QPushButton(QStringLiteral("保存方案"), this);
    btOk_ = new QPushButton(QStringLiteral("确 定"), this);
    btCancel_ = new QPushButton(QStringLiteral("取 消"), this);
    // With auto-default off no button becomes the default, so Enter in the grid presses none of
    // them.
    btOk_->setAutoDefault(false);
    btOpen_->setAutoDefault(false);
    btScheme_->setAutoDefault(false);
    btCancel_->setAutoDefault(false);
    lbNote_ = new QLabel(QStringLiteral("注：红色标题为要读到工程中的列，可单击进行选择。"), this);
    lbNote_->setStyleSheet(QStringLiteral("color: #C00000;"));
    bar->addWidget(lbNote_, 1);
    for (QPushButton* b : {btOpen_, btScheme_, btOk_, btCancel_})
        bar->addWidget(b);
    layout->addLayout(bar);

    model_ = new ImportSheetModel(this);
    ehReadXLS_ = new QTableView(this);
    ehReadXLS_->setObjectName(QStringLiteral("ehReadXLS"));
    ehReadXLS_->setModel(model_);
    ehReadXLS_->setSelectionBehavior(QAbstractItemView::SelectRows);
    ehReadXLS_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ehReadXLS_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ehReadXLS_->verticalHeader()->setVisible(false);
    ehReadXLS_->verticalHeader()->setDefaultSectionSize(20);
    QHeaderView* header = ehReadXLS_->horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    // A click on a title marks the column; it never selects the column's cells.
    disconnect(header, &QHeaderView::sectionPressed, ehReadXLS_, &QTableView::selectColumn);
    // Section 0 is 行号, which takes no role.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section > 0)
            showColumnMenu(section - 1, QCursor::pos());
    });
    layout->addWidget(ehReadXLS_, 1);

    pmCol_ = new QMenu(this);
    pmCol_->setObjectName(QStringLiteral("pmCol"));
    // The first entry is an empty word, which clears a column's role; it shows as a space so the
    // menu line has text.
    QStringList entries{QString()};
    entries += engine_->info().fields;
    for (const QString& word : entries) {
        QAction* a = pmCol_->addAction(word.isEmpty() ? QStringLiteral(" ") : word);
        a->setData(word);
        // menuColumn_ is read when the action fires; showColumnMenu() sets it just before the
        // popup.
        connect(a, &QAction::triggered, this, [this, word] { setColumnField(menuColumn_, word); });
    }

    auto* del = new QAction(QStringLiteral("删除"), this);
    del->setObjectName(QStringLiteral("acDeleteRows"));
    del->setShortcut(QKeySequence::Delete);
    // Delete acts only while the grid has the focus.
    del->setShortcutContext(Qt::WidgetShortcut);
    connect(del, &QAction::triggered, this, &TfrmImportSheet::deleteRows);
    ehReadXLS_->addAction(del);
    ehReadXLS_->setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(btOpen_, &QPushButton::clicked, this, [this] { openWorkbook(); });
    connect(btScheme_, &QPushButton::clicked, this, &TfrmImportSheet::saveScheme);
    connect(btOk_, &QPushButton::clicked, this, [this] { confirm(); });
    connect(btCancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Both stay off until a sheet has been staged.
    btScheme_->setEnabled(false);
    btOk_->setEnabled(false);

    sheetChooser = [this](const QList<QPair<int, QString>>& sheets, int current) {
        return TfrmGZB::pick(this, sheets, TfrmGZB::kDefaultCaption, current);
    };
    // The engine calls this during importRows() when the library lacks some quota numbers.
    engine_->unknownNumbersChooser = [this](const QList<UnknownQuotaNumber>& unknown) {
        return UnknownNumbersDialog::ask(this, unknown);
    };
    updateCaption();
}

TfrmImportSheet::~TfrmImportSheet() {
    release();
}

void TfrmImportSheet::release() {
    // Clears the global only if it still points here, so a newer window from openFor() stays
    // registered.
    if (theWindow().data() == this)
        theWindow() = nullptr;
    // Returns at once on a second call, so the destructor after done() does nothing more.
    if (!engine_)
        return;
    // The model lets go of the engine before the engine is destroyed, so it never holds a dangling
    // pointer.
    model_->reload(nullptr);
    engine_.reset();
    hide();
}

void TfrmImportSheet::done(int result) {
    // Every way of closing passes here, so the staging goes before the dialog is finished.
    release();
    QDialog::done(result);
}

bool TfrmImportSheet::targetValid() const {
    // Rows go only to the work the window was opened on.
    return engine_ && owner_ && (!target_.ctx || target_.ctx->gcid == gcid_);
}

void TfrmImportSheet::updateCaption() {
    QString caption = QStringLiteral("读入Excel数据") + engine_->info().captionSuffix;
    if (engine_->schemeExists())
        caption += QStringLiteral("    引用方案：") + engine_->schemePath();
    setWindowTitle(caption);
}

void TfrmImportSheet::reloadGrid(int currentRow) {
    model_->reload(engine_.get());
    QHeaderView* header = ehReadXLS_->horizontalHeader();
    ehReadXLS_->resizeColumnsToContents();
    for (int c = 0; c < model_->columnCount(); ++c)
        header->resizeSection(c, qBound(45, header->sectionSize(c), 260));
    if (model_->rowCount() > 0) {
        // E.g. currentRow 7 with 5 rows gives row 4; the current column is sheet column A, or 行号
        // when no sheet column exists.
        const int row = qBound(0, currentRow, model_->rowCount() - 1);
        ehReadXLS_->setCurrentIndex(model_->index(row, qMin(1, model_->columnCount() - 1)));
        ehReadXLS_->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtTop);
    }
}

bool TfrmImportSheet::openWorkbook(const QString& givenPath) {
    if (!engine_)
        return false;
    TDM& dm = *target_.dm;
    QString path = givenPath;
    // With no path given, the user chooses a file starting in the work folder; a cancelled choice
    // returns false.
    if (path.isEmpty())
        path = dm.prompt()->chooseOpenFile(QStringLiteral("打开Excel文件"), dm.paths().workFolder,
                                           QStringLiteral("Excel文件 (*.xls *.xlsx *.csv)"));
    if (path.isEmpty())
        return false;
    sheets::Workbook book;
    QString error;
    if (!sheets::readWorkbook(path, book, &error)) {
        dm.prompt()->info(error);
        return false;
    }
    // The first sheet that has rows is the default; a workbook whose sheets are all empty is
    // refused.
    int firstWithData = -1;
    QList<QPair<int, QString>> entries;
    for (int i = 0; i < book.sheets.size(); ++i) {
        entries << qMakePair(i, book.sheets[i].name);
        if (firstWithData < 0 && !book.sheets[i].rows.isEmpty())
            firstWithData = i;
    }
    if (firstWithData < 0) {
        dm.prompt()->info(QStringLiteral("工作簿中没有数据。"));
        return false;
    }
    int picked = firstWithData;
    // The chooser appears only with several sheets: with 3 sheets where only index 2 has rows, it
    // opens with 2 current.
    if (book.sheets.size() > 1) {
        const std::optional<int> choice = sheetChooser ? sheetChooser(entries, firstWithData) : firstWithData;
        // A cancelled or out-of-range choice gives up without a message.
        if (!choice || *choice < 0 || *choice >= book.sheets.size())
            return false;
        picked = *choice;
    }
    if (!engine_->stage(book.sheets[picked], &error)) {
        dm.prompt()->info(error);
        // The grid is reloaded to match the engine after the failed staging, and the commands that
        // need staged rows go off.
        model_->reload(engine_.get());
        btScheme_->setEnabled(false);
        btOk_->setEnabled(false);
        return false;
    }
    btScheme_->setEnabled(true);
    btOk_->setEnabled(true);
    int first = 0;
    // A saved scheme marks the columns when it applies; otherwise detection marks them and gives
    // the row the cursor starts on.
    if (engine_->applyScheme() != SpreadsheetImport::SchemeResult::Applied)
        first = engine_->detectColumns();
    reloadGrid(first);
    updateCaption();
    return true;
}

void TfrmImportSheet::setColumnField(int column, const QString& word) {
    // A role the engine refuses changes nothing.
    if (!engine_ || !engine_->setField(column, word))
        return;
    model_->titlesChanged();
    // View column = sheet column + 1.
    ehReadXLS_->resizeColumnToContents(column + 1);
}

void TfrmImportSheet::showColumnMenu(int column, const QPoint& globalPos) {
    if (!engine_ || column < 0 || column >= engine_->columnCount())
        return;
    // The column's first cell becomes current, so the grid shows which column the menu is for.
    ehReadXLS_->clearSelection();
    if (model_->rowCount() > 0)
        ehReadXLS_->setCurrentIndex(model_->index(0, column + 1));
    menuColumn_ = column;
    pmCol_->popup(globalPos);
}

QList<qint64> TfrmImportSheet::selectedIds() const {
    QList<qint64> ids;
    // Rows count only when fully selected; the row-selection behaviour makes every selection whole
    // rows.
    for (const QModelIndex& i : ehReadXLS_->selectionModel()->selectedRows())
        ids << model_->idAt(i.row());
    return ids;
}

void TfrmImportSheet::deleteRows() {
    if (!engine_ || !engine_->isStaged())
        return;
    QList<qint64> ids = selectedIds();
    int row = ehReadXLS_->currentIndex().row();
    // After the rows go, the cursor stands where the first of them stood.
    for (const QModelIndex& i : ehReadXLS_->selectionModel()->selectedRows())
        row = qMin(row, i.row());
    // With fewer than two rows selected, the current row alone goes without a question; with more,
    // the question defaults to No.
    if (ids.size() < 2) {
        ids = {model_->idAt(row)};
    } else if (target_.dm->prompt()->question(QStringLiteral("确实要删除选择的记录吗？"), Answer::No) !=
               Answer::Yes) {
        return;
    }
    // Deleted by ID; reloadGrid() clamps the cursor row when it now lies past the end.
    engine_->deleteRows(ids);
    reloadGrid(row);
}

void TfrmImportSheet::saveScheme() {
    if (!engine_ || !engine_->isStaged())
        return;
    // The caption changes only after a save, to show the scheme's path.
    if (engine_->saveScheme(target_.dm->prompt()))
        updateCaption();
}

bool TfrmImportSheet::confirm() {
    if (!engine_ || !engine_->isStaged())
        return false;
    UserPrompt* prompt = target_.dm->prompt();
    // Missing key fields: a message, and the window stays for the user to mark them.
    if (!engine_->missingKeyFields().isEmpty()) {
        prompt->info(engine_->missingKeyFieldsText());
        return false;
    }
    // The target is gone: the window closes without importing and without a message.
    if (!targetValid()) {
        release();
        deleteLater();
        return false;
    }
    const QList<qint64> ids = selectedIds();
    // Two or more selected rows restrict the import to them; a single selected row does not.
    if (ids.size() >= 2)
        engine_->keepOnly(ids);
    const ImportOutcome outcome = engine_->importRows(target_.ctx, target_.entry);
    // Given up at the list of unknown numbers: the window stays for another try, showing the rows
    // a selection left.
    if (outcome.cancelled) {
        // Reloaded only when keepOnly() cut the staged rows, so the grid shows what is left.
        if (ids.size() >= 2)
            reloadGrid(0);
        return false;
    }
    if (!outcome.done) {
        // Nothing went in; the staged rows are shown again as they now stand.
        reloadGrid(0);
        return false;
    }
    const QString pruned = engine_->prunedText(outcome);
    if (!pruned.isEmpty())
        prompt->info(pruned);
    // The window goes before the owner re-reads, so the owner's grid takes the focus.
    const auto imported = target_.imported;
    release();
    accept();
    if (imported)
        imported(outcome);
    return true;
}

// ---- callers ----

TfrmImportSheet* importIntoTable4(QWidget* owner, TDM& dm, WorkContext& ctx, int entry,
                                  std::function<void(qint64 firstId)> reread) {
    ImportMode mode;
    // An entry that maps to no import mode opens no window and returns null.
    if (!table4ImportMode(entry, &mode))
        return nullptr;
    TfrmImportSheet::Target t;
    t.mode = mode;
    t.dm = &dm;
    t.db = &ctx.db;
    t.ctx = &ctx;
    t.entry = entry;
    // The wrapper passes the outcome's first new ID on, and does nothing when the caller gave no
    // reread.
    t.imported = [reread](const ImportOutcome& o) {
        if (reread)
            reread(o.firstId);
    };
    return TfrmImportSheet::openFor(owner, t);
}

TfrmImportSheet* importIntoLibrary(QWidget* owner, TDM& dm, Database& library,
                                   std::function<void(qint64 firstId)> reread) {
    // No context here, so targetValid() checks only the engine and the owner; entry stays 0.
    TfrmImportSheet::Target t;
    t.mode = ImportMode::Library;
    t.dm = &dm;
    t.db = &library;
    t.imported = [reread](const ImportOutcome& o) {
        if (reread)
            reread(o.firstId);
    };
    return TfrmImportSheet::openFor(owner, t);
}

} // namespace quarno::ui
