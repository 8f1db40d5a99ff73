/*
 * Declares the Qt implementations of the prompt, wait-window and progress interfaces together with
 * the two dialogs they drive. Each implementation keeps its parent in a QPointer, so a parent
 * destroyed first leaves null instead of a dangling pointer. Each one holds at most one dialog at
 * a time, created on demand.
 */
#pragma once

#include "UserPrompt.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace quarno::ui {

// Message boxes and file dialogs of the running program.
class QtPrompt : public UserPrompt {
public:
    explicit QtPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    void info(const QString& text, const QString& caption = kCaptionHint) override;
    void warning(const QString& text, const QString& caption = kCaptionWarning) override;
    Answer question(const QString& text, Answer preselected = Answer::Yes, bool withCancel = false,
                    const QString& caption = kCaptionHint) override;
    QString chooseOpenFile(const QString& title, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& title, const QString& folder, const QString& filter) override;
    QString chooseFolder(const QString& title, const QString& folder) override;
    QStringList chooseOpenFiles(const QString& title, const QString& folder, const QString& filter) override;
    bool openWithDesktop(const QString& path) override;

private:
    // setParent changes the window that later dialogs are parented to.
    QPointer<QWidget> parent_;
};

// The wait window: small, always on top, painted at once when shown or
// changed, since the work that follows keeps the event loop busy.
class WaitDialog : public QDialog {
    Q_OBJECT
public:
    explicit WaitDialog(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QLabel* label_;
    QProgressBar* busy_;
};

class QtWaitWindow : public WaitWindow {
public:
    explicit QtWaitWindow(QWidget* parent = nullptr) : parent_(parent) {}
    ~QtWaitWindow() override;
    void showWait(const QString& text) override;
    void changeWait(const QString& text) override;
    void closeWait() override;
    // The window counts as shown while its dialog exists, since closeWait deletes it.
    bool isShown() const override { return dialog_ != nullptr; }
    WaitDialog* dialog() const { return dialog_; }

private:
    QPointer<QWidget> parent_;
    // Deleted explicitly by closeWait and by the destructor.
    WaitDialog* dialog_ = nullptr;
};

// The progress window of batch work.
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* parent = nullptr);
    QProgressBar* bar() const { return bar_; }
    QLabel* label() const { return label_; }
    QPushButton* cancelButton() const { return cancel_; }
    // Set by the Cancel button, read through QtProgress::cancelled and cleared by each start.
    bool cancelRequested = false;

private:
    QProgressBar* bar_;
    QLabel* label_;
    QPushButton* cancel_;
};

class QtProgress : public Progress {
public:
    explicit QtProgress(QWidget* parent = nullptr) : parent_(parent) {}
    ~QtProgress() override;
    void start(const QString& caption, int total) override;
    void step(int done, const QString& text) override;
    void finish() override;
    void setCancellable(bool on) override;
    bool cancelled() override;
    ProgressDialog* dialog() const { return dialog_; }

private:
    QPointer<QWidget> parent_;
    ProgressDialog* dialog_ = nullptr;
    // Read by start to show the Cancel button and make the dialog application-modal; reset by
    // finish.
    bool cancellable_ = false;
};

} // namespace quarno::ui
