#pragma once

#include "UserPrompt.h"

#include <QList>
#include <deque>

namespace quarno {

// A prompt that records every message and answers from prepared lists.
// Tests install it to assert the exact texts the engine shows; the
// command-line tool uses it with empty answer lists (questions take their
// preselected answer, file choices are cancelled).
class ScriptedPrompt : public UserPrompt {
public:
    struct Message {
        QString kind; // "info", "warning", "question", "open", "save", "folder"
        QString caption;
        QString text;
    };

    void info(const QString& text, const QString& caption = kCaptionHint) override;
    void warning(const QString& text, const QString& caption = kCaptionWarning) override;
    Answer question(const QString& text, Answer preselected = Answer::Yes, bool withCancel = false,
                    const QString& caption = kCaptionHint) override;
    QString chooseOpenFile(const QString& title, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& title, const QString& folder, const QString& filter) override;
    QString chooseFolder(const QString& title, const QString& folder) override;
    // Takes the next entry of `fileLists`, recorded as kind "open-many".
    QStringList chooseOpenFiles(const QString& title, const QString& folder, const QString& filter) override;
    // Records the path (kind "desktop") and reports `desktopOpens`.
    bool openWithDesktop(const QString& path) override;
    bool desktopOpens = true;

    // Answers are taken in order; when the list is empty the preselected
    // answer (questions) or an empty text (file choosers) is used.
    std::deque<Answer> answers;
    std::deque<QString> files;
    std::deque<QStringList> fileLists;

    QList<Message> messages;
    QStringList texts() const;
    void clear() { messages.clear(); }

    // When set, every message is also written to standard error.
    bool echo = false;
};

class ScriptedWait : public WaitWindow {
public:
    void showWait(const QString& text) override;
    void changeWait(const QString& text) override;
    void closeWait() override;
    bool isShown() const override { return shown_; }
    QStringList history;

private:
    bool shown_ = false;
};

class ScriptedProgress : public Progress {
public:
    void start(const QString& caption, int total) override;
    void step(int done, const QString& text) override;
    void finish() override;
    void setCancellable(bool on) override { cancellable = on; }
    // Answers "cancelled" once `cancelAt` steps were shown (0: never).
    bool cancelled() override { return cancelAt > 0 && done >= cancelAt; }
    bool cancellable = false;
    int cancelAt = 0;
    QString caption;
    int total = 0;
    int done = 0;
    QStringList texts;
    bool finished = false;
};

} // namespace quarno
