/*
 * A modal dialog for picking a replacement entry from a material library, with the kind word in
 * its title and messages. choose() builds it and calls setup(), which selects a library in cbCLK
 * and calls loadLibrary(). loadLibrary() opens a working copy of that library into copy_ and lists
 * its items. showItems() keeps shown_ in the same order as the list rows, and search(), goTo(),
 * currentItem() and done() look rows up by that position. Accepting stores the current row's item
 * in chosen_ and closes the working copy, so the caller gets only values.
 */
#include "TfrmTHCL.h"

#include "EditHint.h"
#include "Formula.h"
#include "ReplaceListKeys.h"
#include "TDM.h"
#include "Table3Records.h"
#include "UserPrompt.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {
// The order matches the header labels and the text list built in showItems(); cCount sizes the
// widths array and the column count.
enum Column { cDH, cMC, cGG, cDW, cJG, cLB, cLY, cFL, cBeiZhu, cCount };
}

TfrmTHCL::TfrmTHCL(TDM& dm, UserPrompt& prompt, const QString& kindWord, QWidget* parent)
    : QDialog(parent), dm_(dm), prompt_(prompt), kindWord_(kindWord) {
    setObjectName(QStringLiteral("frmTHCL"));
    setWindowTitle(QStringLiteral("替换") + kindWord);

    cbCLK = new QComboBox(this);
    cbCLK->setObjectName(QStringLiteral("cbCLK"));
    cbCLK->setEditable(false);
    cbCLK->setMinimumWidth(180);
    beSXCL = new QLineEdit(this);
    beSXCL->setObjectName(QStringLiteral("beSXCL"));
    beSXCL->setMinimumWidth(240);
    btSXCL = new QPushButton(QStringLiteral("筛选"), this);
    btSXCL->setObjectName(QStringLiteral("btSXCL"));
    btSXCL->setAutoDefault(false);

    dgTHCL = new QTreeWidget(this);
    dgTHCL->setObjectName(QStringLiteral("dgTHCL"));
    dgTHCL->setColumnCount(cCount);
    dgTHCL->setHeaderLabels({QStringLiteral("编号"), QStringLiteral("材料名称"), QStringLiteral("规程程式"),
                             QStringLiteral("单位"), QStringLiteral("单价"), QStringLiteral("类别"),
                             QStringLiteral("来源"), QStringLiteral("分类"), QStringLiteral("备注")});
    dgTHCL->setRootIsDecorated(false);
    dgTHCL->setUniformRowHeights(true);
    dgTHCL->setAlternatingRowColors(true);
    dgTHCL->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgTHCL->setToolTip(QStringLiteral("双击进行替换"));
    dgTHCL->header()->setStretchLastSection(true);
    // One width per column, in Column order.
    const int widths[cCount] = {80, 140, 140, 50, 70, 90, 50, 80, 120};
    for (int c = 0; c < cCount; ++c)
        dgTHCL->setColumnWidth(c, widths[c]);

    btOK = new QPushButton(QStringLiteral("确 定"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btCancel = new QPushButton(QStringLiteral("取 消"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    for (QPushButton* b : {btOK, btCancel})
        b->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("材料库"), this));
    top->addWidget(cbCLK);
    top->addSpacing(16);
    top->addWidget(new QLabel(QStringLiteral("筛选材料"), this));
    top->addWidget(beSXCL, 1);
    top->addWidget(btSXCL);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btOK);
    bottom->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(dgTHCL, 1);
    layout->addLayout(bottom);
    resize(900, 520);

    // The search field starts out showing kSearchHint rather than being empty.
    ExitEditText(beSXCL, kSearchHint);
    beSXCL->installEventFilter(this);
    dgTHCL->installEventFilter(this);
    dgTHCL->viewport()->installEventFilter(this);

    // Changing the library reloads the list and clears the filter; setup() blocks this signal
    // while it fills the combo box, so the library is loaded only once there.
    connect(cbCLK, &QComboBox::currentIndexChanged, this, [this] { loadLibrary(); });
    connect(btSXCL, &QPushButton::clicked, this, &TfrmTHCL::search);
    connect(beSXCL, &QLineEdit::returnPressed, this, &TfrmTHCL::search);
    // OK goes through the same check as a double-click, so an empty list shows a message instead
    // of accepting.
    connect(btOK, &QPushButton::clicked, this, &TfrmTHCL::listDoubleClicked);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmTHCL::setup(const QStringList& libraries, const QString& selectedLibrary, const QString& mc,
                     const QString& gg) {
    {
        const QSignalBlocker block(cbCLK);
        cbCLK->clear();
        cbCLK->addItems(libraries);
        const int at = libraries.indexOf(selectedLibrary);
        // A missing selectedLibrary falls back to the first entry: libraries {"A","B"} with "C"
        // selects index 0. An empty list gives -1, and loadLibrary() then opens no copy.
        cbCLK->setCurrentIndex(at >= 0 ? at : (libraries.isEmpty() ? -1 : 0));
    }
    loadLibrary();
    goTo(mc, gg);
    dgTHCL->setFocus();
}

// An open failure is reported, but the list is still filled from copy_.
void TfrmTHCL::loadLibrary() {
    // The previous working copy goes before the next one is made (MaterialLibraryCopy::open).
    copy_.close();
    beSXCL->clear();
    ExitEditText(beSXCL, kSearchHint);
    const QString name = cbCLK->currentText();
    if (!name.isEmpty()) {
        QString error;
        if (!copy_.open(dm_, name, &error))
            prompt_.info(error, kCaptionHint);
    }
    showItems(copy_.items());
}

// Text that trims to nothing counts as no filter, and the whole library is shown again.
void TfrmTHCL::search() {
    const QString text = editText(beSXCL).trimmed();
    if (text.isEmpty()) {
        showAll();
        return;
    }
    showItems(copy_.items(text));
    dgTHCL->setFocus();
}

void TfrmTHCL::showAll() {
    beSXCL->clear();
    dgTHCL->setFocus();
    ExitEditText(beSXCL, kSearchHint);
    showItems(copy_.items());
}

// A price of zero leaves the cell blank. At least one decimal is always shown: digits 0 is
// formatted with 1 decimal.
QString TfrmTHCL::priceText(double price, int digits) {
    if (price == 0)
        return QString();
    // Shown as the money rounding stores it, not as the binary value happens to round.
    const int d = std::max(digits, 1);
    return QString::number(tvoRound(price, d), 'f', d);
}

// Row i of dgTHCL always holds shown_[i], so currentItem() and goTo() turn a row index straight
// into its item. The first row becomes current whenever there are rows.
void TfrmTHCL::showItems(const QList<LibraryItem>& items) {
    shown_ = items;
    dgTHCL->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(items.size());
    const int digits = copy_.priceDigits();
    for (const LibraryItem& it : items) {
        auto* row = new QTreeWidgetItem({it.dh, it.mc, it.gg, it.dw, priceText(it.jg, digits),
                                         materialCategoryText(it.lb), supplyText(it.ly), it.fl, it.beiZhu});
        row->setTextAlignment(cJG, Qt::AlignRight | Qt::AlignVCenter);
        rows << row;
    }
    dgTHCL->addTopLevelItems(rows);
    if (!rows.isEmpty())
        dgTHCL->setCurrentItem(rows.first());
}

// The entry is looked up in the library copy and then matched by id against the rows shown. If the
// entry is not among them, the first row stays current.
void TfrmTHCL::goTo(const QString& mc, const QString& gg) {
    if (mc.isEmpty() && gg.isEmpty())
        return;
    const std::optional<LibraryItem> found = copy_.find(mc, gg);
    if (!found)
        return;
    for (int i = 0; i < shown_.size(); ++i) {
        if (shown_[i].id == found->id) {
            QTreeWidgetItem* row = dgTHCL->topLevelItem(i);
            dgTHCL->setCurrentItem(row);
            dgTHCL->scrollToItem(row, QAbstractItemView::PositionAtCenter);
            return;
        }
    }
}

// No current row gives index -1, which falls outside shown_ and yields nullopt.
std::optional<LibraryItem> TfrmTHCL::currentItem() const {
    const int i = dgTHCL->indexOfTopLevelItem(dgTHCL->currentItem());
    if (i < 0 || i >= shown_.size())
        return std::nullopt;
    return shown_[i];
}

void TfrmTHCL::listDoubleClicked() {
    if (shown_.isEmpty()) {
        prompt_.info(QStringLiteral("没有要替换的") + kindWord_ + QStringLiteral("。"), kCaptionHint);
        return;
    }
    accept();
}

// Every way of closing passes through here. The chosen item is read before the copy is closed, and
// anything other than Accepted leaves chosen_ empty.
void TfrmTHCL::done(int result) {
    chosen_ = result == QDialog::Accepted ? currentItem() : std::nullopt;
    // Closing ends the working copy; the caller keeps only values.
    copy_.close();
    QDialog::done(result);
}

// In the search field, focus swaps the hint in and out, a double-click clears the filter, and Tab
// jumps to the list. Keys on the list and double-clicks on its viewport go to the shared
// replace-list helpers. A double-click is told whether the list is empty.
bool TfrmTHCL::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == beSXCL) {
        if (type == QEvent::FocusIn) {
            EnterEditText(beSXCL);
        } else if (type == QEvent::FocusOut) {
            ExitEditText(beSXCL, kSearchHint);
        } else if (type == QEvent::MouseButtonDblClick) {
            showAll();
            return true;
        } else if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
            dgTHCL->setFocus();
            return true;
        }
    } else if (watched == dgTHCL) {
        if (replaceListKey(dgTHCL, beSXCL, event))
            return true;
    } else if (watched == dgTHCL->viewport() && replaceListDoubleClick(dgTHCL, shown_.isEmpty(), event)) {
        listDoubleClicked();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Cancelling yields nullopt. An accepted dialog can also yield nullopt when no row is current.
std::optional<LibraryItem> TfrmTHCL::choose(QWidget* parent, TDM& dm, UserPrompt& prompt,
                                            const QString& kindWord, const QStringList& libraries,
                                            const QString& selectedLibrary, const QString& mc,
                                            const QString& gg) {
    TfrmTHCL dialog(dm, prompt, kindWord, parent);
    dialog.setup(libraries, selectedLibrary, mc, gg);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}

} // namespace quarno::ui
