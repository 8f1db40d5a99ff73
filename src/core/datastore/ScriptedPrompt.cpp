/*
 * Implements a scripted prompt, wait window and progress that record each call instead of showing
 * anything. Each prompt method appends a Message tagged with its kind. It then answers by taking
 * the front of `answers`, `files` or `fileLists`. Once a queue is empty it falls back to the
 * preselected answer or an empty result. ScriptedWait logs show, change and close into `history`,
 * and ScriptedProgress keeps the caption, total, last step count and step texts for tests to
 * inspect.
 */
#include "ScriptedPrompt.h"

#include <cstdio>

namespace quarno {

namespace {
// Writes "[caption] text" in UTF-8 to standard error, only when `echo` is set.
void echoLine(bool echo, const QString& caption, const QString& text) {
    if (echo)
        std::fprintf(stderr, "[%s] %s\n", qUtf8Printable(caption), qUtf8Printable(text));
}
} // namespace

void ScriptedPrompt::info(const QString& text, const QString& caption) {
    messages.append({QStringLiteral("info"), caption, text});
    echoLine(echo, caption, text);
}

void ScriptedPrompt::warning(const QString& text, const QString& caption) {
    messages.append({QStringLiteral("warning"), caption, text});
    echoLine(echo, caption, text);
}

Answer ScriptedPrompt::question(const QString& text, Answer preselected, bool withCancel,
                                const QString& caption) {
    messages.append({QStringLiteral("question"), caption, text});
    echoLine(echo, caption, text);
    // With no scripted answer left, the caller's preselected answer is returned, so an empty queue
    // behaves like pressing Enter.
    if (answers.empty())
        return preselected;
    Answer a = answers.front();
    answers.pop_front();
    // A scripted Cancel for a question shown without a Cancel button becomes No, so the caller
    // never gets an answer it did not offer.
    if (a == Answer::Cancel && !withCancel)
        a = Answer::No;
    return a;
}

// Pops the next scripted path; an empty queue gives an empty string, which callers treat as a
// cancelled choice.
static QString takeFile(std::deque<QString>& files) {
    if (files.empty())
        return {};
    QString f = files.front();
    files.pop_front();
    return f;
}

// The folder and filter arguments are ignored; only the title is recorded, with empty text.
QString ScriptedPrompt::chooseOpenFile(const QString& title, const QString&, const QString&) {
    messages.append({QStringLiteral("open"), title, QString()});
    return takeFile(files);
}

QString ScriptedPrompt::chooseSaveFile(const QString& title, const QString&, const QString&) {
    messages.append({QStringLiteral("save"), title, QString()});
    return takeFile(files);
}

QString ScriptedPrompt::chooseFolder(const QString& title, const QString&) {
    messages.append({QStringLiteral("folder"), title, QString()});
    return takeFile(files);
}

QStringList ScriptedPrompt::chooseOpenFiles(const QString& title, const QString&, const QString&) {
    messages.append({QStringLiteral("open-many"), title, QString()});
    if (fileLists.empty())
        return {};
    QStringList chosen = fileLists.front();
    fileLists.pop_front();
    return chosen;
}

// The path goes into the text field with an empty caption, and texts() leaves "desktop" messages
// out.
bool ScriptedPrompt::openWithDesktop(const QString& path) {
    messages.append({QStringLiteral("desktop"), QString(), path});
    return desktopOpens;
}

// Only dialog messages count here; file choosers and desktop opens are skipped.
QStringList ScriptedPrompt::texts() const {
    QStringList out;
    for (const auto& m : messages)
        if (m.kind == QLatin1String("info") || m.kind == QLatin1String("warning") ||
            m.kind == QLatin1String("question"))
            out << m.text;
    return out;
}

void ScriptedWait::showWait(const QString& text) {
    shown_ = true;
    history << QStringLiteral("show:") + text;
}

void ScriptedWait::changeWait(const QString& text) {
    // A change before any show is not logged.
    if (shown_)
        history << QStringLiteral("change:") + text;
}

void ScriptedWait::closeWait() {
    if (shown_)
        history << QStringLiteral("close");
    // Cleared even when already closed, so a second close adds nothing to the history.
    shown_ = false;
}

// Resets `done` and `finished`, so one object can follow successive runs, and a cancel reached in
// an earlier run no longer applies.
void ScriptedProgress::start(const QString& c, int t) {
    caption = c;
    total = t;
    done = 0;
    finished = false;
}

// Stores the absolute count given, not an increment: step(3) then step(5) leaves `done` at 5, and
// with cancelAt 4 cancelled() then reports true.
void ScriptedProgress::step(int d, const QString& text) {
    done = d;
    texts << text;
}

void ScriptedProgress::finish() {
    finished = true;
}

} // namespace quarno
