/*
 * Runs batch commands over the projects ticked in the catalogue. tickedProjects checks the ticks
 * and open windows and reads each project's name and file; run then opens every project in a
 * session of its own, calls a per-project work function, closes it with saving and gathers every
 * failure into one final message. saveTicked passes no work, so it only opens and saves, while
 * exportTo and printTicked build work that calls the prepare hook (by default prepareAllReports)
 * to lay out every report and then writes a file or hands the document to the printer. Names of
 * reports skipped for want of a template are collected across all projects for the closing
 * message.
 */
#include "BatchOutput.h"

#include "CatalogueBrowser.h"
#include "ProjectFileOps.h"
#include "ProjectSession.h"
#include "TDM.h"
#include "UserPrompt.h"

#include "Database.h"
#include "IniFile.h"
#include "Package.h"
#include "ReportCatalogue.h"
#include "ReportExport.h"
#include "ReportPainter.h"
#include "ReportPreparation.h"
#include "WorkList.h"

#include <QDir>
#include <QFileInfo>

namespace quarno::reports {

namespace {

// Every report the project offers, in the preview's order, as the preview prepares them with all
// reports chosen (the saved cover and notes included).
bool prepareAllReports(TDM& dm, ProjectSession& session, PreparedDocument& doc, QString& why,
                       QStringList& skipped) {
    // Both databases are needed: the report catalogue comes from the system one, the works and the
    // saved cover from the project's own; either missing ends the preparation with a reason.
    Database* ac = dm.acSys();
    Database* db = session.db();
    if (!ac || !db) {
        why = QStringLiteral("无法读取报表目录");
        return false;
    }
    ReportContext ctx(*db);
    // Every work of the project goes into the context, so the reports cover all works and not a
    // chosen subset.
    for (const WorkEntry& w : WorkList::works(*db))
        ctx.works << w.id;
    const QString configFile = dm.paths().configFile();
    const IniFile config(configFile);
    applyConfig(ctx, config);
    // The department from the config file filters the catalogue list; trimming keeps stray spaces
    // in the file from changing which reports match.
    const QString department = config.value(QStringLiteral("综合设置"), QStringLiteral("SYBM")).trimmed();
    QString error;
    const QList<CatalogueEntry> entries = ReportCatalogue::list(*ac, ctx, department, false, &error);
    QList<ReportSection> sections;
    // One error string serves both steps: sections are built only when listing succeeded, and the
    // check below catches a failure of either.
    if (error.isEmpty())
        sections = ReportCatalogue::sections(ctx, entries, &error);
    if (!error.isEmpty()) {
        why = error;
        return false;
    }
    PreparationOptions opt;
    opt.programFolder = dm.paths().programFolder;
    opt.templateSet = configuredTemplateSet(configFile);
    // The first JBXX row with XM set supplies the saved cover and notes; without such a row the
    // options keep their empty defaults.
    const QueryResult saved = db->query(QStringLiteral("SELECT BZFM, BZSM FROM JBXX WHERE XM LIMIT 1"));
    if (saved.ok && !saved.rows.empty()) {
        opt.savedCover = saved.rows[0].value(0).toByteArray();
        opt.savedNotes = saved.rows[0].value(1).toByteArray();
    }
    QStringList left;
    // Names left out are merged into `skipped` without duplicates even when preparation fails, so
    // the final message names each once across all projects.
    const bool prepared = prepareReports(ctx, sections, opt, doc, &error, &left);
    for (const QString& name : std::as_const(left))
        if (!skipped.contains(name))
            skipped << name;
    if (!prepared) {
        // A failure that gives no error text is reported as the user cancelling.
        why = error.isEmpty() ? QStringLiteral("已取消") : error;
        return false;
    }
    // Preparation can succeed with no pages; that counts as a failure of the project, so no empty
    // file is written or printed.
    if (doc.isEmpty()) {
        why = QStringLiteral("没有可输出的报表");
        return false;
    }
    return true;
}

} // namespace

BatchOutput::BatchOutput(TDM& dm) : dm_(dm) {
    // The default preparer keeps a reference to `dm`, which must outlive this object; `prepare` is
    // a public member and can be replaced.
    prepare = [&dm](ProjectSession& session, PreparedDocument& doc, QString& why, QStringList& skipped) {
        return prepareAllReports(dm, session, doc, why, skipped);
    };
}

bool BatchOutput::tickedProjects(QList<BatchProject>& projects) {
    // Cleared first, so a false return never leaves projects from an earlier call.
    projects.clear();
    UserPrompt* prompt = dm_.prompt();
    const QList<int> ticked = CatalogueBrowser(dm_).tickedProjects();
    if (ticked.isEmpty()) {
        prompt->info(QStringLiteral("请选择要批量处理的项目。"));
        return false;
    }
    // A window holding one of them would later save over what the batch
    // stored.
    if (anyProjectOpen && anyProjectOpen()) {
        prompt->info(QStringLiteral("请先关闭所有项目。"));
        return false;
    }
    ProjectFileOps ops(dm_);
    // Ticked IDs whose project cannot be read are dropped without a message; when none can be read
    // the result is false and nothing is shown.
    for (int id : ticked) {
        CatalogueProject p;
        if (ops.readProject(id, p))
            projects << BatchProject{p.id, p.name, p.file};
    }
    return !projects.isEmpty();
}

int BatchOutput::run(const QList<BatchProject>& projects, const QString& caption, const ProjectWork& work,
                     const QString& doneText, const std::function<QString()>& beforeMessage) {
    // Results of an earlier run are reset, so `failures` and `cancelled` always describe the last
    // run.
    failures.clear();
    cancelled = false;
    Progress* progress = dm_.progress();
    const int total = int(projects.size());
    if (progress) {
        progress->setCancellable(true);
        progress->start(caption, total);
    }
    // Opening and saving a project moves the catalogue's tick to it; the user's choice is put back.
    CatalogueBrowser browser(dm_);
    const QList<int> ticked = browser.tickedProjects();
    int done = 0;
    // Cancelling is checked only before a project starts, so a project once opened is always
    // worked on, saved and closed.
    for (int i = 0; i < total; ++i) {
        if (progress && progress->cancelled()) {
            cancelled = true;
            break;
        }
        const BatchProject& p = projects[i];
        if (progress)
            progress->step(i + 1,
                           QStringLiteral("共有%1个项目，正在处理第%2个项目...").arg(total).arg(i + 1));
        if (!QFileInfo(p.file).isFile()) {
            failures << QStringLiteral("%1（找不到项目文件）").arg(p.name);
            continue;
        }
        ProjectSession session(dm_);
        if (!session.open(p.file, nullptr, true)) {
            failures << QStringLiteral("%1（无法打开）").arg(p.name);
            continue;
        }
        QString why;
        // A null work, as saveTicked passes, counts as worked, so the run just opens and saves
        // each project.
        const bool worked = !work || work(session, p, why);
        // Saved without a question whatever the work gave: the batch
        // stores every project it opened.
        const bool saved = session.close(true) == ProjectSession::CloseResult::Closed;
        // A failed work is reported with its reason even if the save succeeded, and a failed save
        // only when the work succeeded, so each project appears in `failures` at most once.
        if (!worked)
            failures << QStringLiteral("%1（%2）").arg(p.name, why);
        else if (!saved)
            failures << QStringLiteral("%1（保存失败）").arg(p.name);
        else
            ++done;
    }
    if (progress)
        progress->finish();
    browser.clearTicks();
    for (int id : ticked)
        browser.setTicked(id, true);
    QString text = doneText.arg(done);
    if (cancelled)
        text += QStringLiteral("\n已取消，其余%1个项目未处理。").arg(total - done - int(failures.size()));
    if (!failures.isEmpty())
        text += QStringLiteral("\n以下项目未能完成：\n") + failures.join(QLatin1Char('\n'));
    // Runs after the last project and after the ticks are restored, so a print job can be ended
    // before the user reads the result.
    if (beforeMessage)
        if (const QString more = beforeMessage(); !more.isEmpty())
            text += QLatin1Char('\n') + more;
    dm_.prompt()->info(text);
    return done;
}

bool BatchOutput::saveTicked() {
    QList<BatchProject> projects;
    if (!tickedProjects(projects))
        return false;
    const int done = run(projects, QStringLiteral("保存项目"), nullptr, QStringLiteral("已保存%1个项目。"));
    // True only when every project was saved; a cancel or any failure gives false.
    return done == projects.size();
}

QString BatchOutput::proposedFolder(const QString& caption) const {
    // The caption loses its first two characters: "导出PDF" gives the folder "导出的项目(PDF)-" followed
    // by today's date as yyyyMMdd.
    return dm_.paths().workFolder + QStringLiteral("导出的项目(%1)-%2")
                                        .arg(caption.mid(2), today.toString(QStringLiteral("yyyyMMdd")));
}

bool BatchOutput::exportTicked(const QString& caption) {
    QList<BatchProject> projects;
    if (!tickedProjects(projects))
        return false;
    // The proposal exists, so that the dialog opens inside it.
    const QString proposed = proposedFolder(caption);
    QDir().mkpath(proposed);
    const QString folder = dm_.prompt()->chooseFolder(QStringLiteral("选择文件目录"), proposed);
    // An empty answer stops the export before any project is opened.
    if (folder.isEmpty())
        return false;
    return exportTo(projects, caption, folder);
}

bool BatchOutput::exportTo(const QList<BatchProject>& projects, const QString& caption,
                           const QString& folder) {
    written.clear();
    // The suffix follows the caption's end: "Excel" gives .xlsx, "Word" gives .odt, anything else,
    // such as "导出PDF", gives .pdf.
    const QString suffix = caption.endsWith(QStringLiteral("Excel"))  ? QStringLiteral(".xlsx")
                           : caption.endsWith(QStringLiteral("Word")) ? QStringLiteral(".odt")
                                                                      : QStringLiteral(".pdf");
    if (!QDir().mkpath(folder)) {
        dm_.prompt()->info(QStringLiteral("无法建立目录［%1］。").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    QStringList skipped;
    // Captures `folder`, `suffix` and `skipped` by reference; run calls it before exportTo
    // returns, so they remain valid.
    const ProjectWork work = [&](ProjectSession& session, const BatchProject& p, QString& why) {
        PreparedDocument doc;
        if (!prepare || !prepare(session, doc, why, skipped))
            return false;
        // The file name is the sanitised project name, limited by the 80 passed; a name that
        // sanitises to nothing falls back to "项目".
        QString stem = sanitizeFileName(p.name, 80);
        if (stem.isEmpty())
            stem = QStringLiteral("项目");
        // Two projects of one name each get their own file.
        const QString file = uniqueFileIn(folder, stem + suffix);
        QString error;
        const bool ok = suffix == QLatin1String(".xlsx")  ? writeXlsx(doc, file, &error)
                        : suffix == QLatin1String(".odt") ? writeOdt(doc, file, &error)
                                                          : writePdf(doc, file, &error);
        if (!ok) {
            why = error.isEmpty() ? QStringLiteral("写入文件失败") : error;
            return false;
        }
        // Only files written in full are listed; `written` is cleared at the start, so it always
        // holds the last export's files.
        written << file;
        return true;
    };
    const int done =
        run(projects, caption, work,
            QStringLiteral("已导出%1个项目到［") + QDir::toNativeSeparators(folder) + QStringLiteral("］。"),
            [&skipped] { return skippedReportsMessage(skipped); });
    return done == projects.size();
}

bool BatchOutput::printTicked(const std::function<bool()>& choosePrinter,
                              const std::function<bool(const PreparedDocument&, QString& why)>& print,
                              const std::function<bool()>& endJob) {
    QList<BatchProject> projects;
    if (!tickedProjects(projects))
        return false;
    // The printer question is optional; when it is given and answers false, no project is opened.
    if (choosePrinter && !choosePrinter())
        return false;
    QStringList skipped;
    const ProjectWork work = [&](ProjectSession& session, const BatchProject&, QString& why) {
        PreparedDocument doc;
        if (!prepare || !prepare(session, doc, why, skipped))
            return false;
        return print(doc, why);
    };
    bool ended = true;
    // Passed to run as `beforeMessage`: it ends the print job once after the last project and
    // turns a failed end and the skipped reports into extra lines of the message.
    const auto end = [&] {
        ended = !endJob || endJob();
        QStringList more;
        if (!ended)
            more << QStringLiteral("打印失败");
        if (!skipped.isEmpty())
            more << skippedReportsMessage(skipped);
        return more.join(QLatin1Char('\n'));
    };
    const int done = run(projects, QStringLiteral("打印项目"), work, QStringLiteral("已打印%1个项目。"), end);
    // Printing succeeds only when the job ended and every project was printed.
    return ended && done == projects.size();
}

} // namespace quarno::reports
