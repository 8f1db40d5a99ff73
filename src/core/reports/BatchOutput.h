#pragma once

// The batch commands over the ticked projects of the catalogue: each project is opened through a
// session of its own (working copy, batch mode, no questions), worked on, saved and closed; one
// progress window with "取消" covers the run and one message at its end names what failed.

#include "PreparedDocument.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace quarno {
class ProjectSession;
class TDM;
} // namespace quarno

namespace quarno::reports {

// A ticked project as the batch sees it.
struct BatchProject {
    int id = 0;
    QString name;
    QString file; // absolute
};

class BatchOutput {
public:
    explicit BatchOutput(TDM& dm);

    // Whether any project window is open; set by the main window. Unset,
    // none is.
    std::function<bool()> anyProjectOpen;
    // The date in proposed folder names; tests fix it.
    QDate today = QDate::currentDate();

    // The ticked projects in catalogue order, after the checks every batch
    // command makes: "请选择要批量处理的项目。" and "请先关闭所有项目。".
    // False (with the message shown) when the batch cannot run.
    bool tickedProjects(QList<BatchProject>& projects);

    // Runs `work` on each project between opening and saving, under the
    // progress window. A project whose file is missing, that does not
    // open, whose work fails or whose save fails is named in the final
    // message; `work` returns false with its reason in `why`. Returns the
    // number of projects done; `cancelled` tells whether the user stopped.
    using ProjectWork =
        std::function<bool(ProjectSession& session, const BatchProject& project, QString& why)>;
    // `beforeMessage` runs after the last project, before the final message; a text it returns
    // is added to the message.
    int run(const QList<BatchProject>& projects, const QString& caption, const ProjectWork& work,
            const QString& doneText, const std::function<QString()>& beforeMessage = {});

    // "保存项目": every ticked project opened and saved.
    bool saveTicked();

    // All reports of an open project, as the preview prepares them with every report chosen.
    // False with the reason when nothing could be prepared. Reports left out for want of a
    // template are added to `skipped` (each name once), for the message at the end of the run.
    using Preparer = std::function<bool(ProjectSession& session, PreparedDocument& doc, QString& why,
                                        QStringList& skipped)>;
    Preparer prepare;

    // The folder the exports propose: the working-copy folder + "导出的项目(" + the kind
    // (the menu caption without "导出") + ")-" + the date.
    QString proposedFolder(const QString& caption) const;
    // "导出PDF", "导出Excel", "导出Word" (an ODF text file): asks for the folder, then writes
    // one file per project into it, named after the project (sanitised, made unique).
    bool exportTicked(const QString& caption);
    // The same into a folder given (created when missing), without asking.
    bool exportTo(const QList<BatchProject>& projects, const QString& caption, const QString& folder);
    // "打印项目": `choosePrinter` runs once after the checks (false cancels), then `print` gets
    // each project's document, and `endJob` ends the print job before the final message, so
    // that a file the printer writes is whole when the user is told (false: "打印失败").
    bool printTicked(const std::function<bool()>& choosePrinter,
                     const std::function<bool(const PreparedDocument&, QString& why)>& print,
                     const std::function<bool()>& endJob = {});

    // The files the last export wrote.
    QStringList written;

    bool cancelled = false;
    QStringList failures; // "name（why）" of the last run

private:
    TDM& dm_;
};

} // namespace quarno::reports
