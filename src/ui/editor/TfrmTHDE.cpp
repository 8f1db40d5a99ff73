/*
 * A modal picker over the linked quota library, with two search boxes and a list of items.
 * showItems refills the tree and the vector `shown_` together and in the same order, so top-level
 * row i always stands for `shown_[i]`; currentChoice and goToNumber rely on that. Searches go
 * through searchQuotaItems and findReplacementNumber on `db_`. The event filter keeps only one box
 * filled at a time and sends list keys and double-clicks to the shared replace-list helpers. On
 * Accept, done stores the current row in `chosen_` before closing, and choose returns that value
 * after exec.
 */
#include "TfrmTHDE.h"

#include "EditHint.h"
#include "QuotaLibrary.h"
#include "ReplaceListKeys.h"
#include "UserPrompt.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {
// Column order matches both the header labels and the text order of each row built in showItems;
// cCount is the column count.
enum Column { cBH, cXM, cDW, cJG, cCount };

// A zero is shown as an empty cell; any other value gets two decimals, e.g. 1.5 → "1.50".
QString labourText(double v) {
    return v == 0 ? QString() : QString::number(v, 'f', 2);
}
} // namespace

TfrmTHDE::TfrmTHDE(Database& db, UserPrompt& prompt, QWidget* parent)
    : QDialog(parent), db_(db), prompt_(prompt) {
    setObjectName(QStringLiteral("frmTHDE"));
    setWindowTitle(QStringLiteral("替换定额"));

    beTXBH = new QLineEdit(this);
    beTXBH->setObjectName(QStringLiteral("beTXBH"));
    btTXBH = new QPushButton(QStringLiteral("查找"), this);
    btTXBH->setObjectName(QStringLiteral("btTXBH"));
    beTXXM = new QLineEdit(this);
    beTXXM->setObjectName(QStringLiteral("beTXXM"));
    beTXXM->setMinimumWidth(240);
    btTXXM = new QPushButton(QStringLiteral("查找"), this);
    btTXXM->setObjectName(QStringLiteral("btTXXM"));

    qrTHDE = new QTreeWidget(this);
    qrTHDE->setObjectName(QStringLiteral("qrTHDE"));
    qrTHDE->setColumnCount(cCount);
    qrTHDE->setHeaderLabels({QStringLiteral("定额编号"), QStringLiteral("项目名称"), QStringLiteral("单位"),
                             QStringLiteral("综合工日")});
    qrTHDE->setRootIsDecorated(false);
    qrTHDE->setUniformRowHeights(true);
    qrTHDE->setAlternatingRowColors(true);
    qrTHDE->setWordWrap(false);
    qrTHDE->setTextElideMode(Qt::ElideNone);
    qrTHDE->setEditTriggers(QAbstractItemView::NoEditTriggers);
    qrTHDE->setToolTip(QStringLiteral("双击进行替换"));
    qrTHDE->setColumnWidth(cBH, 100);
    qrTHDE->setColumnWidth(cXM, 340);
    qrTHDE->setColumnWidth(cDW, 60);
    qrTHDE->header()->setStretchLastSection(true);

    btOK = new QPushButton(QStringLiteral("确 定"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btCancel = new QPushButton(QStringLiteral("取 消"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    // No button becomes the dialog's default, so Enter in a box raises only that box's
    // returnPressed search and does not press a button.
    for (QPushButton* b : {btTXBH, btTXXM, btOK, btCancel})
        b->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("查找编号"), this));
    top->addWidget(beTXBH);
    top->addWidget(btTXBH);
    top->addSpacing(16);
    top->addWidget(new QLabel(QStringLiteral("查找子目"), this));
    top->addWidget(beTXXM, 1);
    top->addWidget(btTXXM);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btOK);
    bottom->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(qrTHDE, 1);
    layout->addLayout(bottom);
    resize(720, 520);

    for (QLineEdit* e : {beTXBH, beTXXM})
        e->installEventFilter(this);
    // The tree gets its keys here, but its mouse double-clicks arrive at the viewport, so both are
    // watched.
    qrTHDE->installEventFilter(this);
    qrTHDE->viewport()->installEventFilter(this);

    // Numbers are typed upper-cased.
    connect(beTXBH, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            // setText moves the cursor to the end, so the cursor is put back where it was to let
            // typing continue in the middle of the number.
            const int at = beTXBH->cursorPosition();
            beTXBH->setText(upper);
            beTXBH->setCursorPosition(at);
        }
    });
    connect(btTXBH, &QPushButton::clicked, this, &TfrmTHDE::search);
    connect(btTXXM, &QPushButton::clicked, this, &TfrmTHDE::search);
    connect(beTXBH, &QLineEdit::returnPressed, this, &TfrmTHDE::search);
    connect(beTXXM, &QLineEdit::returnPressed, this, &TfrmTHDE::search);
    // OK takes the same path as a double-click on the list, so an empty list shows a message and
    // the dialog stays open.
    connect(btOK, &QPushButton::clicked, this, &TfrmTHDE::listDoubleClicked);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmTHDE::setup(const QString& startNumber) {
    beTXBH->clear();
    beTXXM->clear();
    // Both boxes are cleared first, so each starts in the same hinted state that eventFilter
    // restores on FocusOut.
    ExitEditText(beTXBH, kNumberHint);
    ExitEditText(beTXXM, kWordHint);
    // An empty word string lists the whole library. If goToNumber finds no exact match, the first
    // row that showItems made current stays current.
    showItems(searchQuotaItems(db_, QString()));
    goToNumber(startNumber.trimmed());
    qrTHDE->setFocus();
}

// On a failed query the error is shown. If any of the five expected columns is missing, the method
// returns with an empty tree and an empty `shown_`.
void TfrmTHDE::showItems(const QueryResult& rows) {
    shown_.clear();
    qrTHDE->clear();
    if (!rows.ok)
        prompt_.info(rows.error, kCaptionHint);
    const int id = rows.columnIndex(QStringLiteral("ID"));
    const int bh = rows.columnIndex(QStringLiteral("BH"));
    const int xm = rows.columnIndex(QStringLiteral("XM"));
    const int dw = rows.columnIndex(QStringLiteral("DW"));
    const int jg = rows.columnIndex(QStringLiteral("JG"));
    if (id < 0 || bh < 0 || xm < 0 || dw < 0 || jg < 0)
        return;
    QList<QTreeWidgetItem*> items;
    items.reserve(int(rows.size()));
    shown_.reserve(rows.size());
    for (const QVariantList& r : rows.rows) {
        // The ID is kept alongside the number, at the same index as its tree row.
        shown_.push_back({r[id].toLongLong(), r[bh].toString()});
        auto* item = new QTreeWidgetItem(
            {r[bh].toString(), r[xm].toString(), r[dw].toString(), labourText(r[jg].toDouble())});
        item->setTextAlignment(cJG, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    qrTHDE->addTopLevelItems(items);
    if (!items.isEmpty())
        qrTHDE->setCurrentItem(items.first());
}

// Returns the first row whose number matches, ignoring case, so "a1-2" finds "A1-2". An empty
// number returns false and leaves the current row alone.
bool TfrmTHDE::goToNumber(const QString& bh) {
    if (bh.isEmpty())
        return false;
    for (size_t i = 0; i < shown_.size(); ++i) {
        if (shown_[i].bh.compare(bh, Qt::CaseInsensitive) == 0) {
            QTreeWidgetItem* row = qrTHDE->topLevelItem(int(i));
            qrTHDE->setCurrentItem(row);
            qrTHDE->scrollToItem(row, QAbstractItemView::PositionAtCenter);
            return true;
        }
    }
    return false;
}

void TfrmTHDE::search() {
    const QString words = editText(beTXXM).trimmed();
    const QString number = editText(beTXBH).trimmed();
    // The word box takes precedence. A number is used only when the word box is empty.
    if (!words.isEmpty()) {
        showItems(searchQuotaItems(db_, words));
    } else if (!number.isEmpty()) {
        // The typed number is first resolved by findReplacementNumber. The whole library is then
        // listed and the list jumps to the number returned; if none matches, the first row stays
        // current.
        const QString found = findReplacementNumber(db_, number);
        showItems(searchQuotaItems(db_, QString()));
        goToNumber(found);
    } else {
        // With both boxes empty, the search resets the word box and lists everything.
        beTXXM->clear();
        ExitEditText(beTXXM, kWordHint);
        showItems(searchQuotaItems(db_, QString()));
    }
    qrTHDE->setFocus();
}

// Only the word box is cleared. Its hint comes back on its next FocusOut.
void TfrmTHDE::showAll() {
    beTXXM->clear();
    showItems(searchQuotaItems(db_, QString()));
}

std::optional<TfrmTHDE::Choice> TfrmTHDE::currentChoice() const {
    // With no current item the index is -1. The bound against `shown_` covers any row without a
    // matching entry.
    const int i = qrTHDE->indexOfTopLevelItem(qrTHDE->currentItem());
    if (i < 0 || size_t(i) >= shown_.size())
        return std::nullopt;
    return shown_[size_t(i)];
}

void TfrmTHDE::listDoubleClicked() {
    if (shown_.empty()) {
        prompt_.info(QStringLiteral("没有要替换的定额。"), kCaptionHint);
        return;
    }
    accept();
}

void TfrmTHDE::done(int result) {
    // The choice is read before QDialog::done closes the dialog. Cancel, Escape or closing the
    // window leaves `chosen_` empty.
    chosen_ = result == QDialog::Accepted ? currentChoice() : std::nullopt;
    QDialog::done(result);
}

bool TfrmTHDE::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Entering a box clears and re-hints the other, so search sees at most one filled box.
    if (watched == beTXBH || watched == beTXXM) {
        auto* box = static_cast<QLineEdit*>(watched);
        const bool numberBox = box == beTXBH;
        if (type == QEvent::FocusIn) {
            // Entering one box clears the other.
            EnterEditText(box);
            QLineEdit* other = numberBox ? beTXXM : beTXBH;
            other->clear();
            ExitEditText(other, numberBox ? kWordHint : kNumberHint);
        } else if (type == QEvent::FocusOut) {
            ExitEditText(box, numberBox ? kNumberHint : kWordHint);
        } else if (type == QEvent::MouseButtonDblClick && !numberBox) {
            showAll();
            return true;
        }
    } else if (watched == qrTHDE) {
        // Keys that replaceListKey handles are consumed here; all other keys reach the tree.
        if (replaceListKey(qrTHDE, beTXXM, event))
            return true;
    } else if (watched == qrTHDE->viewport() && replaceListDoubleClick(qrTHDE, shown_.empty(), event)) {
        listDoubleClicked();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The dialog lives on the stack and is destroyed on return. `chosen_` was filled by done during
// exec.
std::optional<TfrmTHDE::Choice> TfrmTHDE::choose(QWidget* parent, Database& db, UserPrompt& prompt,
                                                 const QString& startNumber) {
    TfrmTHDE dialog(db, prompt, parent);
    dialog.setup(startNumber);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}

} // namespace quarno::ui
