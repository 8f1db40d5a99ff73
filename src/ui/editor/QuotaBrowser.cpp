/*
 * Browses the quota library in the project database: a chapter tree drives a list of library rows,
 * two search boxes replace that list by a word search or by the whole library positioned on a
 * number, and the current row's notes fill a read-only pane. All list rows live in model_ and the
 * table shows them through proxy_, so rows must be mapped between the two (goToRow, currentRow).
 * The positioning_ flag marks tree changes made by code, so currentItemChanged does not reload the
 * list. searchMode_ marks a list that came from a search or locate, and makes the tree follow the
 * current row. setDatabase comes first; with no database every query path returns early.
 */
#include "QuotaBrowser.h"

#include "Database.h"
#include "EditHint.h"
#include "QuotaLibrary.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {
// Hint texts handed to ExitEditText when the number and word boxes are left empty.
const QString kNumberHint = QStringLiteral("输入编号");
const QString kWordHint = QStringLiteral("输入名称或字母关键字");
// Holds a tree node's FLID and, on column 0 of a list row, the library ID; kIdRole + 1 holds that
// row's FLID.
constexpr int kIdRole = Qt::UserRole + 1;
} // namespace

// The quota list: a typed digit, "." or "-" picks the current item and carries the character.
class QuotaList : public QTableView {
public:
    using QTableView::QTableView;
    std::function<void(const QString&)> onPick;

protected:
    // Keys are taken only when a handler is set and the list has rows. Enter picks with an empty
    // string, and a single digit, '.' or '-' picks carrying that character. Every other key, and
    // every key on an empty list, gets the normal table handling.
    void keyPressEvent(QKeyEvent* e) override {
        const QString t = e->text();
        if (onPick && model() && model()->rowCount() > 0) {
            if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
                onPick(QString());
                return;
            }
            if (t.size() == 1 && (t.at(0).isDigit() || t == QLatin1String(".") || t == QLatin1String("-"))) {
                onPick(t);
                return;
            }
        }
        QTableView::keyPressEvent(e);
    }
};

QuotaBrowser::QuotaBrowser(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* bar = new QHBoxLayout;
    edFindBH_ = new QLineEdit(this);
    edFindBH_->setObjectName(QStringLiteral("edFindBH"));
    edFindXM_ = new QLineEdit(this);
    edFindXM_->setObjectName(QStringLiteral("edFindXM"));
    auto* find = new QPushButton(QStringLiteral("查找"), this);
    find->setObjectName(QStringLiteral("btFind"));
    ckAutoGoto_ = new QCheckBox(QStringLiteral("自动定位定额库"), this);
    ckAutoGoto_->setToolTip(QStringLiteral("当前子目，自动定位到定额库\n注：启用会影响运算速度。"));
    auto* numberLabel = new QLabel(QStringLiteral("查找编号"), this);
    auto* wordLabel = new QLabel(QStringLiteral("查找子目"), this);
    bar->addWidget(numberLabel);
    bar->addWidget(edFindBH_);
    bar->addWidget(wordLabel);
    bar->addWidget(edFindXM_, 1);
    bar->addWidget(find);
    // searchBar_ holds the widgets hidden while the notes page is current; the auto-locate box is
    // not in it and stays visible.
    searchBar_ = {numberLabel, edFindBH_, wordLabel, edFindXM_, find};
    bar->addStretch();
    bar->addWidget(ckAutoGoto_);
    layout->addLayout(bar);

    pcB3FS_ = new QTabWidget(this);
    pcB3FS_->setObjectName(QStringLiteral("pcB3FS"));
    pcB3FS_->setTabPosition(QTabWidget::South);
    auto* pick = new QSplitter(Qt::Horizontal);
    dtZJMC_ = new QTreeWidget(pick);
    dtZJMC_->setObjectName(QStringLiteral("dtZJMC"));
    dtZJMC_->setHeaderLabels({QStringLiteral("册章节名称")});
    // Five columns: number, name, unit and the two labour figures that showItems fills.
    model_ = new QStandardItemModel(0, 5, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("定额编号"), QStringLiteral("项目名称"),
                                       QStringLiteral("单位"), QStringLiteral("综合工日"),
                                       QStringLiteral("普工工日")});
    ehBZDE_ = new QuotaList(pick);
    ehBZDE_->setObjectName(QStringLiteral("ehBZDE"));
    // The list shows the library rows through a filter that narrows it while a number is typed
    // into the grid; the rows read stay in model_.
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    // The filter looks at the number column only and ignores case, so typed text matches anywhere
    // inside a number.
    proxy_->setFilterKeyColumn(0);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // With dynamic filtering off, the proxy does not re-sort or re-filter by itself when model_'s
    // contents change; showItems, filterNumber and dropFilter set or clear the filter explicitly.
    proxy_->setDynamicSortFilter(false);
    ehBZDE_->setModel(proxy_);
    ehBZDE_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ehBZDE_->setSelectionBehavior(QAbstractItemView::SelectRows);
    ehBZDE_->setSelectionMode(QAbstractItemView::SingleSelection);
    ehBZDE_->verticalHeader()->hide();
    ehBZDE_->verticalHeader()->setDefaultSectionSize(22);
    ehBZDE_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    ehBZDE_->setColumnWidth(0, 90);
    ehBZDE_->setColumnWidth(2, 60);
    ehBZDE_->setColumnWidth(3, 70);
    ehBZDE_->setColumnWidth(4, 70);
    // currentItemId() is 0 when no row is current, so nothing is emitted then.
    ehBZDE_->onPick = [this](const QString& typed) {
        if (currentItemId() > 0)
            Q_EMIT picked(currentItemId(), typed);
    };
    notes_ = new QPlainTextEdit(pick);
    notes_->setReadOnly(true);
    pick->addWidget(dtZJMC_);
    pick->addWidget(ehBZDE_);
    pick->addWidget(notes_);
    // The list takes 5 of 9 parts of the width, and the tree and the notes take 2 each.
    pick->setStretchFactor(0, 2);
    pick->setStretchFactor(1, 5);
    pick->setStretchFactor(2, 2);
    pcB3FS_->addTab(pick, QStringLiteral("挑选子目"));

    auto* notesPage = new QSplitter(Qt::Horizontal);
    dtZJZS_ = new QTreeWidget(notesPage);
    dtZJZS_->setHeaderLabels({QStringLiteral("册章名称")});
    chapterNote_ = new QPlainTextEdit(notesPage);
    chapterNote_->setReadOnly(true);
    // The chapter note text gets the larger share of the notes page.
    notesPage->setStretchFactor(1, 3);
    pcB3FS_->addTab(notesPage, QStringLiteral("册章说明"));
    layout->addWidget(pcB3FS_, 1);

    ExitEditText(edFindBH_, kNumberHint);
    ExitEditText(edFindXM_, kWordHint);
    for (QLineEdit* e : {edFindBH_, edFindXM_})
        e->installEventFilter(this);
    ehBZDE_->installEventFilter(this);
    // textEdited fires only on user edits, so the setText here does not recurse. The cursor is put
    // back because setText moves it to the end; typing "a1" shows "A1" with the cursor where it
    // was.
    connect(edFindBH_, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int pos = edFindBH_->cursorPosition();
        edFindBH_->setText(t.toUpper());
        edFindBH_->setCursorPosition(pos);
    });
    // A non-blank word box wins; otherwise the number box is searched.
    auto run = [this] {
        if (!editText(edFindXM_).trimmed().isEmpty())
            searchWords(editText(edFindXM_));
        else
            searchNumber(editText(edFindBH_));
    };
    connect(find, &QPushButton::clicked, this, run);
    connect(edFindBH_, &QLineEdit::returnPressed, this, run);
    connect(edFindXM_, &QLineEdit::returnPressed, this, run);
    connect(dtZJMC_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Tree changes made by code under positioning_ do not reload the list.
        if (!positioning_)
            chapterChosen(item);
    });
    connect(ehBZDE_, &QTableView::doubleClicked, this, [this] {
        if (currentItemId() > 0)
            Q_EMIT picked(currentItemId(), QString());
    });
    connect(ehBZDE_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { fillNotes(); });
    connect(dtZJZS_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Nodes of the notes tree carry their FLID under kIdRole, like the chapter tree.
        chapterNote_->setPlainText(item && db_ ? chapterNote(*db_, item->data(0, kIdRole).toString())
                                               : QString());
    });
    connect(pcB3FS_, &QTabWidget::currentChanged, this, [this](int page) {
        // The searches act on the list: away from it they go, captions and button with them.
        for (QWidget* w : searchBar_)
            w->setVisible(page == 0);
        // The notes tree is built the first time the page is shown, and is positioned on chapter_
        // each time.
        if (page == 1)
            fillNotesTree();
    });
}

QTableView* QuotaBrowser::list() const {
    return ehBZDE_;
}

bool QuotaBrowser::eventFilter(QObject* watched, QEvent* event) {
    // Every event is passed on after handling, except the two Tab presses below, which are
    // consumed so the default focus chain does not run.
    if (event->type() == QEvent::FocusIn) {
        // Entering one box clears the other.
        if (watched == edFindBH_) {
            EnterEditText(edFindBH_);
            edFindXM_->clear();
            ExitEditText(edFindXM_, kWordHint);
        } else if (watched == edFindXM_) {
            EnterEditText(edFindXM_);
            edFindBH_->clear();
            ExitEditText(edFindBH_, kNumberHint);
        }
    } else if (event->type() == QEvent::FocusOut) {
        if (watched == edFindBH_)
            ExitEditText(edFindBH_, kNumberHint);
        else if (watched == edFindXM_)
            ExitEditText(edFindXM_, kWordHint);
    } else if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Tab in the word box moves to the list; Tab in the list returns to the word box, emptied
        // for a new search.
        if (k->key() == Qt::Key_Tab && watched == edFindXM_) {
            focusList();
            return true;
        }
        if (k->key() == Qt::Key_Tab && watched == ehBZDE_) {
            edFindXM_->clear();
            edFindXM_->setFocus();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == edFindXM_) {
        // A double-click on the word box empties it and runs the empty word search, which also
        // leaves search mode.
        edFindXM_->clear();
        searchWords(QString());
    }
    return QWidget::eventFilter(watched, event);
}

void QuotaBrowser::setDatabase(Database* db, const QString& chapter) {
    db_ = db;
    // Clearing under positioning_ keeps the tree's currentItemChanged from reloading the list
    // while everything is emptied.
    positioning_ = true;
    dtZJMC_->clear();
    dtZJZS_->clear();
    model_->removeRows(0, model_->rowCount());
    notes_->clear();
    positioning_ = false;
    if (!db_)
        return;
    // The chapter tree: node key FLID, parent key ZLID, opened collapsed.
    const QueryResult r = db_->query(QStringLiteral("SELECT FLID, ZLID, XM FROM deBM ORDER BY PX, ID"));
    QHash<QString, QTreeWidgetItem*> nodes;
    positioning_ = true;
    // Rows come in PX, ID order. A row whose FLID equals its ZLID is a root. A row whose parent
    // was not seen earlier also becomes top-level, because nodes.value gives null. A repeated FLID
    // sends later children to its last node.
    for (const auto& row : r.rows) {
        const QString flid = row[0].toString();
        const QString zlid = row[1].toString();
        QTreeWidgetItem* parent = flid == zlid ? nullptr : nodes.value(zlid);
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(dtZJMC_);
        item->setText(0, row[2].toString());
        item->setData(0, kIdRole, flid);
        nodes.insert(flid, item);
    }
    positioning_ = false;
    dtZJMC_->collapseAll();
    // With no chapter given, the tree opens on the node for code "01", or on its nearest enclosing
    // node.
    showChapter(chapter.isEmpty() ? QStringLiteral("01") : chapter);
}

void QuotaBrowser::resetSearch() {
    edFindBH_->clear();
    edFindXM_->clear();
    ExitEditText(edFindBH_, kNumberHint);
    ExitEditText(edFindXM_, kWordHint);
    searchMode_ = false;
}

void QuotaBrowser::showItems(const QueryResult& r) {
    // The filter is cleared before the rows are replaced, so the proxy maps every new row and
    // goToRow(0) lands on the first one.
    proxy_->setFilterFixedString(QString());
    model_->removeRows(0, model_->rowCount());
    if (!db_)
        return;
    // Columns are found by name. FLID and PG are read with value(), which gives an empty variant
    // when the query lacks them; the other columns are indexed directly.
    const int id = r.columnIndex(QStringLiteral("ID"));
    const int bh = r.columnIndex(QStringLiteral("BH"));
    const int xm = r.columnIndex(QStringLiteral("XM"));
    const int dw = r.columnIndex(QStringLiteral("DW"));
    const int jg = r.columnIndex(QStringLiteral("JG"));
    const int pg = r.columnIndex(QStringLiteral("PG"));
    model_->setRowCount(int(r.size()));
    for (int i = 0; i < int(r.size()); ++i) {
        const auto& row = r.rows[size_t(i)];
        auto* first = new QStandardItem(row[bh].toString());
        first->setData(row[id], kIdRole);
        first->setData(row.value(r.columnIndex(QStringLiteral("FLID"))), kIdRole + 1);
        model_->setItem(i, 0, first);
        model_->setItem(i, 1, new QStandardItem(row[xm].toString()));
        model_->setItem(i, 2, new QStandardItem(row[dw].toString()));
        // Zero labour shows blank; 1.5 shows as "1.50".
        const double labour = row[jg].toDouble();
        auto* l = new QStandardItem(labour == 0 ? QString() : QString::number(labour, 'f', 2));
        l->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        model_->setItem(i, 3, l);
        const double unskilled = row.value(pg).toDouble();
        auto* u = new QStandardItem(unskilled == 0 ? QString() : QString::number(unskilled, 'f', 2));
        u->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        model_->setItem(i, 4, u);
    }
    // The first row becomes current without centering, and its notes are shown.
    goToRow(0, false);
    fillNotes();
}

void QuotaBrowser::showChapter(const QString& code) {
    // The current node is taken before selecting because setCurrentItem on the node that is
    // already current emits no change.
    QTreeWidgetItem* before = dtZJMC_->currentItem();
    selectChapterNode(code);
    // Choosing the node lists it; the node already current lists it here.
    if (dtZJMC_->currentItem() == before && before)
        chapterChosen(before);
}

// An exact FLID match stops the walk; otherwise the longest FLID that prefixes the code wins.
// Example: code "020301", with nodes "02" and "0203" but no "020301", selects "0203". With no
// match the current node stays.
void QuotaBrowser::selectChapterNode(const QString& code) {
    QTreeWidgetItemIterator it(dtZJMC_);
    QTreeWidgetItem* best = nullptr;
    for (; *it; ++it) {
        const QString flid = (*it)->data(0, kIdRole).toString();
        if (flid == code) {
            best = *it;
            break;
        }
        // The nearest enclosing chapter when the code itself is no node.
        if (code.startsWith(flid) && (!best || flid.size() > best->data(0, kIdRole).toString().size()))
            best = *it;
    }
    if (best)
        dtZJMC_->setCurrentItem(best); // chapterChosen lists it unless positioning
}

// Choosing a chapter puts both search boxes back to their hints and leaves search mode before the
// chapter's items are listed.
void QuotaBrowser::chapterChosen(QTreeWidgetItem* item) {
    if (!item)
        return;
    chapter_ = item->data(0, kIdRole).toString();
    edFindBH_->clear();
    edFindXM_->clear();
    ExitEditText(edFindBH_, kNumberHint);
    ExitEditText(edFindXM_, kWordHint);
    searchMode_ = false;
    if (db_)
        showItems(chapterItems(*db_, chapter_));
}

void QuotaBrowser::searchWords(const QString& text) {
    if (!db_)
        return;
    // A blank text still lists what searchQuotaItems returns for it, but does not count as a
    // search, so the tree does not follow.
    searchMode_ = !text.trimmed().isEmpty();
    showItems(searchQuotaItems(*db_, text));
    focusList();
}

void QuotaBrowser::searchNumber(const QString& text) {
    if (!db_)
        return;
    // The number is trimmed and upper-cased. When one or two characters follow the last '-', each
    // candidate from quotaNumberCandidates is looked up in deB and the first that exists replaces
    // it. With none found, the typed form is kept.
    QString t = text.trimmed().toUpper();
    const int dash = t.lastIndexOf(QLatin1Char('-'));
    if (dash >= 0) {
        const int serial = t.size() - dash - 1;
        if (serial == 1 || serial == 2) {
            // Padded forms of a short serial, without any prefix.
            const QStringList forms = quotaNumberCandidates(t, QString(), QString());
            for (const QString& f : forms) {
                if (db_->scalar(QStringLiteral("SELECT count(*) FROM deB WHERE BH=?1"), {f}, 0).toInt() > 0) {
                    t = f;
                    break;
                }
            }
        }
    }
    searchMode_ = !t.isEmpty();
    // The target is then sought in the whole library list and centered. When it is absent, goToRow
    // fails and the first row stays current.
    showItems(searchQuotaItems(*db_, QString())); // the whole library
    if (!t.isEmpty())
        goToRow(rowOfNumber(t), true);
    focusList();
}

void QuotaBrowser::locate(const QString& bh) {
    if (!db_ || bh.isEmpty())
        return;
    // The current list is tried first, unfiltered with its current row kept, so a number already
    // listed is reached without reloading.
    dropFilter();
    searchMode_ = true;
    if (goToRow(rowOfNumber(bh), false)) {
        followList();
        return;
    }
    // resetSearch clears searchMode_, so it is set again before the whole library is listed.
    resetSearch();
    searchMode_ = true;
    showItems(searchQuotaItems(*db_, QString())); // the whole library
    goToRow(rowOfNumber(bh), true);
    followList();
}

int QuotaBrowser::rowOfNumber(const QString& bh) const {
    // Compares the full number text in model_, not in the proxy; the first equal row wins, and -1
    // means none.
    for (int i = 0; i < model_->rowCount(); ++i)
        if (model_->item(i, 0)->text() == bh)
            return i;
    return -1;
}

bool QuotaBrowser::goToRow(int sourceRow, bool center) {
    // A negative row, or a row hidden by the filter, maps to an invalid index; nothing moves and
    // false is returned.
    const QModelIndex i = sourceRow < 0 ? QModelIndex() : proxy_->mapFromSource(model_->index(sourceRow, 0));
    if (!i.isValid())
        return false;
    ehBZDE_->setCurrentIndex(i);
    ehBZDE_->scrollTo(i, center ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
    return true;
}

int QuotaBrowser::currentRow() const {
    // The current index is mapped back to model_, so callers can read model_ rows directly.
    const QModelIndex i = proxy_->mapToSource(ehBZDE_->currentIndex());
    return i.isValid() ? i.row() : -1;
}

qint64 QuotaBrowser::currentItemId() const {
    const int r = currentRow();
    return r >= 0 ? model_->item(r, 0)->data(kIdRole).toLongLong() : 0;
}

QString QuotaBrowser::currentNumber() const {
    const int r = currentRow();
    return r >= 0 ? model_->item(r, 0)->text() : QString();
}

int QuotaBrowser::listedCount() const {
    return proxy_->rowCount();
}

void QuotaBrowser::nextItem() {
    const QModelIndex i = ehBZDE_->currentIndex();
    // Moves one listed row down in proxy order and stays put on the last row.
    if (i.isValid() && i.row() + 1 < proxy_->rowCount())
        ehBZDE_->setCurrentIndex(proxy_->index(i.row() + 1, 0));
}

void QuotaBrowser::filterNumber(const QString& typed) {
    if (!db_)
        return;
    // Any earlier filter is dropped first. In search mode the search result is replaced by the
    // whole library before filtering, while searchMode_ stays set.
    dropFilter();
    if (searchMode_)
        showItems(searchQuotaItems(*db_, QString())); // the whole library
    const QString text = quotaNumberFilterText(typed);
    // When quotaNumberFilterText gives nothing, the list is left unfiltered.
    if (text.isEmpty())
        return;
    // Only rows whose number contains the text, ignoring case, stay listed; the first becomes
    // current.
    proxy_->setFilterFixedString(text);
    if (proxy_->rowCount() > 0)
        ehBZDE_->setCurrentIndex(proxy_->index(0, 0));
    fillNotes();
}

void QuotaBrowser::dropFilter() {
    if (!isFiltered())
        return;
    // The current row is kept across the unfiltering and centered, because showing all rows moves
    // it.
    const int keep = currentRow();
    proxy_->setFilterFixedString(QString());
    goToRow(keep, true);
}

bool QuotaBrowser::isFiltered() const {
    // The pattern is non-empty exactly while a fixed-string filter is set, since clearing sets an
    // empty string.
    return !proxy_->filterRegularExpression().pattern().isEmpty();
}

void QuotaBrowser::showNotesOf(const QString& chapterCode) {
    chapter_ = chapterCode;
    // Off the notes page only chapter_ is stored; switching to that page fills and positions the
    // tree.
    if (pcB3FS_->currentIndex() == 1)
        fillNotesTree();
}

void QuotaBrowser::focusList() {
    ehBZDE_->setFocus();
}

void QuotaBrowser::fillNotes() {
    const int row = currentRow();
    if (!db_ || row < 0) {
        notes_->clear();
        return;
    }
    const QString bh = model_->item(row, 0)->text();
    QString text;
    const QueryResult zs = itemNotes(*db_, bh);
    // The notes and the work contents each take ZS from their first row. Either may be missing,
    // and a blank line separates them when both exist.
    if (!zs.isEmpty())
        text = QStringLiteral("【定额注释】\n") + zs.value(0, QStringLiteral("ZS")).toString();
    const QueryResult gz = workContents(*db_, bh);
    if (!gz.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += QStringLiteral("【工作内容】\n") + gz.value(0, QStringLiteral("ZS")).toString();
    }
    notes_->setPlainText(text);
    // Every change of the current row reaches here, so in search mode the tree follows each one.
    followList();
}

void QuotaBrowser::followList() {
    // In search mode the tree follows the list without reloading it.
    const int row = currentRow();
    if (!searchMode_ || row < 0)
        return;
    // The row's FLID, which showItems stored under kIdRole + 1.
    const QString flid = model_->item(row, 0)->data(kIdRole + 1).toString();
    QTreeWidgetItem* at = dtZJMC_->currentItem();
    if (flid.isEmpty() || (at && at->data(0, kIdRole).toString() == flid))
        return;
    // positioning_ keeps this node change from reloading the list.
    positioning_ = true;
    selectChapterNode(flid);
    if (QTreeWidgetItem* node = dtZJMC_->currentItem())
        dtZJMC_->scrollToItem(node);
    positioning_ = false;
}

QString QuotaBrowser::currentChapter() const {
    QTreeWidgetItem* at = dtZJMC_->currentItem();
    return at ? at->data(0, kIdRole).toString() : QString();
}

void QuotaBrowser::fillNotesTree() {
    if (!db_)
        return;
    // The notes tree is built once per database, with the same root and parent rules as the
    // chapter tree; setDatabase empties it.
    if (dtZJZS_->topLevelItemCount() == 0) {
        const QueryResult r = db_->query(QStringLiteral("SELECT FLID, ZLID, XM FROM deZJZS ORDER BY PX, ID"));
        QHash<QString, QTreeWidgetItem*> nodes;
        for (const auto& row : r.rows) {
            const QString flid = row[0].toString();
            QTreeWidgetItem* parent = flid == row[1].toString() ? nullptr : nodes.value(row[1].toString());
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(dtZJZS_);
            item->setText(0, row[2].toString());
            item->setData(0, kIdRole, flid);
            nodes.insert(flid, item);
        }
    }
    const QString code = chapter_.isEmpty() ? QString() : chapter_;
    // Looks for the node whose FLID equals the first four characters of chapter_, then the first
    // two; for "020301" that is "0203", then "02". With neither found, the current node stays.
    for (const QString& key : {code.left(4), code.left(2)}) {
        const auto found = dtZJZS_->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive);
        for (QTreeWidgetItem* item : found)
            if (item->data(0, kIdRole).toString() == key) {
                dtZJZS_->setCurrentItem(item);
                return;
            }
    }
}

QString QuotaBrowser::chapterNoteText() const {
    return chapterNote_->toPlainText();
}

} // namespace quarno::ui
