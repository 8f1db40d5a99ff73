#pragma once

#include <QString>
#include <QStringList>

namespace quarno {

// The engine never opens a widget. Every message, question, file choice,
// wait window and progress display goes through these interfaces; the
// program installs Qt implementations, tests install scripted ones.

enum class Answer { Yes, No, Cancel };

inline const QString kCaptionHint = QStringLiteral("提示");
inline const QString kCaptionWarning = QStringLiteral("警告");

class UserPrompt {
public:
    virtual ~UserPrompt() = default;

    // An information box.
    virtual void info(const QString& text, const QString& caption = kCaptionHint) = 0;
    // A warning box (start-up failures use it with the caption "警告").
    virtual void warning(const QString& text, const QString& caption = kCaptionWarning) = 0;
    // A question with Yes and No (and Cancel when asked for); `preselected`
    // is the button that Enter takes.
    virtual Answer question(const QString& text, Answer preselected = Answer::Yes, bool withCancel = false,
                            const QString& caption = kCaptionHint) = 0;
    // File choosers return an empty text when the user cancels.
    virtual QString chooseOpenFile(const QString& title, const QString& folder, const QString& filter) = 0;
    virtual QString chooseSaveFile(const QString& title, const QString& folder, const QString& filter) = 0;
    virtual QString chooseFolder(const QString& title, const QString& folder) = 0;
    // Several files at once; an empty list when the user cancels. The
    // default offers one file through chooseOpenFile.
    virtual QStringList chooseOpenFiles(const QString& title, const QString& folder, const QString& filter) {
        const QString one = chooseOpenFile(title, folder, filter);
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    // Opens a document with the desktop's default program; false when
    // nothing could be started.
    virtual bool openWithDesktop(const QString& path) {
        Q_UNUSED(path);
        return false;
    }
};

// The wait window: at most one exists; show creates it when needed.
class WaitWindow {
public:
    virtual ~WaitWindow() = default;
    virtual void showWait(const QString& text) = 0;
    virtual void changeWait(const QString& text) = 0;
    virtual void closeWait() = 0;
    virtual bool isShown() const = 0;
};

// The progress window of long batch work.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void start(const QString& caption, int total) = 0;
    virtual void step(int done, const QString& text) = 0;
    virtual void finish() = 0;
    // A batch over projects offers "取消" and asks between projects; other
    // long operations run to their end.
    virtual void setCancellable(bool on) { Q_UNUSED(on); }
    virtual bool cancelled() { return false; }
};

// Keeps the wait window up for a scope and closes it on every path out.
class WaitScope {
public:
    WaitScope(WaitWindow* window, const QString& text) : window_(window) {
        if (window_)
            window_->showWait(text);
    }
    ~WaitScope() {
        if (window_)
            window_->closeWait();
    }
    void change(const QString& text) {
        if (window_)
            window_->changeWait(text);
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    WaitWindow* window_;
};

} // namespace quarno
