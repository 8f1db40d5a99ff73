/*
 * Builds the borderless list picker: a framed dialog with a coloured title panel over a one-column
 * tree whose rows carry their XH in Qt::UserRole. One event filter serves three widgets. It turns
 * Enter in the tree into a pick and turns presses on the title panel or caption into window drags.
 * A double-click also picks, and the close button rejects. pick runs the cycle modally and reads
 * the XH of the current row after acceptance.
 */
#include "TfrmGZB.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quarno::ui {

TfrmGZB::TfrmGZB(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmGZB"));
    setWindowTitle(kDefaultCaption);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);

    auto* titlePanel = new QWidget(frame);
    titlePanel->setObjectName(QStringLiteral("pnTitle"));
    titlePanel->setAutoFillBackground(true);
    QPalette pal = titlePanel->palette();
    pal.setColor(QPalette::Window, QColor(0x3a, 0x6e, 0xa5));
    pal.setColor(QPalette::WindowText, Qt::white);
    titlePanel->setPalette(pal);
    lbTitle = new QLabel(kDefaultCaption, titlePanel);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    btClose = new QToolButton(titlePanel);
    btClose->setObjectName(QStringLiteral("btClose"));
    btClose->setText(QStringLiteral("×"));
    btClose->setToolTip(QStringLiteral("关闭"));
    btClose->setAutoRaise(true);
    auto* titleLayout = new QHBoxLayout(titlePanel);
    titleLayout->setContentsMargins(6, 3, 3, 3);
    titleLayout->addWidget(lbTitle, 1);
    titleLayout->addWidget(btClose);

    dgGZB = new QTreeWidget(frame);
    dgGZB->setObjectName(QStringLiteral("dgGZB"));
    dgGZB->setColumnCount(1);
    dgGZB->setHeaderLabels({QStringLiteral("工作表名")});
    dgGZB->setRootIsDecorated(false);
    dgGZB->setUniformRowHeights(true);
    dgGZB->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(titlePanel);
    frameLayout->addWidget(dgGZB);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    resize(360, 280);

    // The title panel and its label are filtered so the frameless window can be dragged; the tree
    // is filtered to catch Enter before the view handles it.
    titlePanel->installEventFilter(this);
    lbTitle->installEventFilter(this);
    dgGZB->installEventFilter(this);
    connect(btClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(dgGZB, &QTreeWidget::itemDoubleClicked, this, [this] { pickCurrent(); });
}

void TfrmGZB::setEntries(const QList<QPair<int, QString>>& entries, int current) {
    dgGZB->clear();
    QTreeWidgetItem* first = nullptr;
    QTreeWidgetItem* match = nullptr;
    for (const auto& [xh, mc] : entries) {
        auto* item = new QTreeWidgetItem(dgGZB, {mc});
        item->setData(0, Qt::UserRole, xh);
        if (!first)
            first = item;
        // Only the first row with the current XH is taken, so with duplicates the earliest wins;
        // an empty list leaves no row current.
        if (!match && xh == current)
            match = item;
    }
    if (QTreeWidgetItem* start = match ? match : first)
        dgGZB->setCurrentItem(start);
}

void TfrmGZB::setCaption(const QString& caption) {
    lbTitle->setText(caption);
    setWindowTitle(caption);
}

std::optional<int> TfrmGZB::currentXH() const {
    const QTreeWidgetItem* item = dgGZB->currentItem();
    if (!item)
        return std::nullopt;
    return item->data(0, Qt::UserRole).toInt();
}

void TfrmGZB::pickCurrent() {
    // Accepting needs a current row, so Enter or a double-click with no current row leaves the
    // dialog open.
    if (currentXH())
        accept();
}

bool TfrmGZB::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dgGZB) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                pickCurrent();
                // Enter is consumed so the tree's own key handling does not act on it as well.
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }
    // The title panel and its caption drag the borderless window.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            dragging_ = true;
            // The cursor's offset from the window's top-left is kept so the window follows the
            // cursor without jumping: a press 20 px right of the frame's left edge keeps the
            // cursor 20 px from it during the drag.
            dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        if (dragging_) {
            move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // Release ends the drag but is still passed on.
        dragging_ = false;
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

std::optional<int> TfrmGZB::pick(QWidget* parent, const QList<QPair<int, QString>>& entries,
                                 const QString& caption, int current) {
    TfrmGZB picker(parent);
    if (!caption.isEmpty())
        picker.setCaption(caption);
    picker.setEntries(entries, current);
    picker.dgGZB->setFocus();
    // btClose rejects, so closing returns nothing; the picker lives on the stack and is destroyed
    // on return.
    if (picker.exec() != QDialog::Accepted)
        return std::nullopt;
    return picker.currentXH();
}

} // namespace quarno::ui
