/*
 * Implements the prompt, wait and progress interfaces with Qt dialogs parented to the stored
 * widget. The wait and progress dialogs are created on first use and deleted on close, finish or
 * destruction of their owner. After each change they are repainted and given a pass of the event
 * loop, so they appear while the caller keeps the GUI thread busy.
 */
#include "QtPrompt.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quarno::ui {

void QtPrompt::info(const QString& text, const QString& caption) {
    QMessageBox::information(parent_, caption, text);
}

void QtPrompt::warning(const QString& text, const QString& caption) {
    QMessageBox::warning(parent_, caption, text);
}

Answer QtPrompt::question(const QString& text, Answer preselected, bool withCancel, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent_);
    QPushButton* yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
    QPushButton* cancel =
        withCancel ? box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole) : nullptr;
    // Example: preselected Cancel without withCancel makes No the default; Escape maps to Cancel
    // when it exists, else No, and any result other than Yes or an existing Cancel returns No.
    box.setDefaultButton(preselected == Answer::Yes               ? yes
                         : (preselected == Answer::No || !cancel) ? no
                                                                  : cancel);
    box.setEscapeButton(cancel ? cancel : no);
    box.exec();
    if (box.clickedButton() == yes)
        return Answer::Yes;
    if (cancel && box.clickedButton() == cancel)
        return Answer::Cancel;
    return Answer::No;
}

QString QtPrompt::chooseOpenFile(const QString& title, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(parent_, title, folder, filter);
}

QStringList QtPrompt::chooseOpenFiles(const QString& title, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileNames(parent_, title, folder, filter);
}

bool QtPrompt::openWithDesktop(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString QtPrompt::chooseSaveFile(const QString& title, const QString& folder, const QString& filter) {
    return QFileDialog::getSaveFileName(parent_, title, folder, filter);
}

QString QtPrompt::chooseFolder(const QString& title, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent_, title, folder);
}

// ---- wait window -------------------------------------------------------------

WaitDialog::WaitDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("恒屿软件 - 系统等待窗口"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(QStringLiteral("正在打开项目，请稍候..."), this);
    QFont f = label_->font();
    f.setBold(true);
    label_->setFont(f);
    label_->setStyleSheet(QStringLiteral("color: #1f4e9c;"));
    label_->setMinimumWidth(320);
    busy_ = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage; the 80 ms timer
    // started below requests a repaint of it.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumHeight(10);
    layout->addWidget(label_);
    layout->addWidget(busy_);
    startTimer(80);
}

void WaitDialog::setText(const QString& text) {
    label_->setText(text + QStringLiteral("  "));
}

QString WaitDialog::text() const {
    return label_->text();
}

void WaitDialog::timerEvent(QTimerEvent*) {
    busy_->update();
}

static void paintNow(QWidget* w) {
    w->repaint();
    // Input events stay queued, so clicks reach no widget during the work; only paint and other
    // non-input events are handled.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QtWaitWindow::~QtWaitWindow() {
    closeWait();
}

void QtWaitWindow::showWait(const QString& text) {
    if (!dialog_)
        dialog_ = new WaitDialog(parent_);
    dialog_->setText(text);
    dialog_->show();
    dialog_->raise();
    paintNow(dialog_);
}

void QtWaitWindow::changeWait(const QString& text) {
    if (!dialog_)
        return;
    dialog_->setText(text);
    paintNow(dialog_);
}

void QtWaitWindow::closeWait() {
    if (!dialog_)
        return;
    dialog_->close();
    // The dialog is deleted, not only hidden, so isShown reads false and the next showWait builds
    // a new one.
    delete dialog_;
    dialog_ = nullptr;
}

// ---- progress window ---------------------------------------------------------

ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("进度条"));
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setMinimumWidth(360);
    bar_ = new QProgressBar(this);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setVisible(false);
    layout->addWidget(label_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    // The click only sets a flag that the batch polls through QtProgress::cancelled; disabling the
    // button shows the request was taken.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        cancelRequested = true;
        cancel_->setEnabled(false);
    });
}

QtProgress::~QtProgress() {
    finish();
}

void QtProgress::start(const QString& caption, int total) {
    if (!dialog_)
        dialog_ = new ProgressDialog(parent_);
    dialog_->setWindowTitle(caption);
    // qMax avoids a 0 to 0 range, which would make the bar a busy indicator; a total of 0 gives
    // the range 0 to 1.
    dialog_->bar()->setRange(0, qMax(total, 1));
    dialog_->bar()->setValue(0);
    dialog_->label()->clear();
    // The dialog may remain from an earlier batch, so the cancel flag and button are reset here.
    dialog_->cancelRequested = false;
    dialog_->cancelButton()->setVisible(cancellable_);
    dialog_->cancelButton()->setEnabled(true);
    // Only a cancellable batch takes clicks, and then nothing else does.
    dialog_->setWindowModality(cancellable_ ? Qt::ApplicationModal : Qt::NonModal);
    dialog_->show();
    paintNow(dialog_);
}

void QtProgress::setCancellable(bool on) {
    cancellable_ = on;
}

bool QtProgress::cancelled() {
    if (!dialog_ || !cancellable_)
        return false;
    // The batch runs on the GUI thread, so events are processed here to let a Cancel click arrive
    // before the flag is read.
    QCoreApplication::processEvents();
    return dialog_->cancelRequested;
}

void QtProgress::step(int done, const QString& text) {
    if (!dialog_)
        return;
    dialog_->bar()->setValue(done);
    dialog_->label()->setText(text);
    paintNow(dialog_);
}

void QtProgress::finish() {
    delete dialog_;
    dialog_ = nullptr;
    // Clearing cancellable means each batch must call setCancellable again before start for the
    // Cancel button to show.
    cancellable_ = false;
}

} // namespace quarno::ui
