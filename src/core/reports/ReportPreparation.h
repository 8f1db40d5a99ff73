#pragma once

// Prepares the chosen reports of a project into one document: each section's template read from
// the template set, its data read from the project, laid out and appended in order, pages numbered
// over the whole document. The preview, the command-line tool and the batch output share it.

#include "PreparedDocument.h"
#include "ReportCatalogue.h"
#include "ReportDatasets.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace quarno::reports {

struct PreparationOptions {
    QString programFolder; // templates are read from <programFolder>/Report/<templateSet>/
    QString templateSet;   // "A4横向模板" or "A4坚向模板"
    // Edited texts by template name, then by edit id (see LayoutOptions::edits).
    QHash<QString, QHash<QString, QString>> edits;
    // The saved, edited cover and notes (JBXX.BZFM, JBXX.BZSM). A blob that loads as one section
    // is shown as saved; any other blob is ignored and the template prepared.
    QByteArray savedCover;
    QByteArray savedNotes;
    // Called before each section and once at the end; returning false cancels.
    std::function<bool(int done, int total)> progress;
};

// The template set config.ini names (预览打印, dyBBMB), "A4横向模板" when unset.
QString configuredTemplateSet(const QString& configFile);

// Prepares one section on its own (its pages numbered within it). A section without data gives an
// empty document and true. A missing or invalid template, or a failed read, gives false and an
// error naming the report.
bool prepareSection(const ReportContext& ctx, const ReportSection& section, const PreparationOptions& opt,
                    PreparedDocument& out, QString* error = nullptr);

// Prepares the sections in order into `out` (replaced). A report whose template is missing or
// does not load is left out and the others are prepared; `skipped` receives the names of such
// reports (template names, each once, in order). False with an error naming the report when its
// data cannot be read; false with an empty error when `progress` cancelled. `out` is empty then.
bool prepareReports(const ReportContext& ctx, const QList<ReportSection>& sections,
                    const PreparationOptions& opt, PreparedDocument& out, QString* error = nullptr,
                    QStringList* skipped = nullptr);

// The one message that names the reports left out for want of a template; empty for none.
QString skippedReportsMessage(const QStringList& names);

// Editable texts of one section of a prepared document (cover and notes): the edit ids in the
// order they first appear, and the text of one as the user edits it (a flowing text's paragraphs
// joined by "\n", rebuilt from its laid-out lines).
QStringList editIds(const PreparedDocument& doc, int section);
QString editableText(const PreparedDocument& doc, int section, const QString& editId);

// Replaces the pages of section `index` with the one section of `part`; pages are numbered again.
void replaceSection(PreparedDocument& doc, int index, const PreparedDocument& part);

// Sets one editable text of section `index` of `doc`: the section is prepared again from its
// template with the new text and every text that differs from the template's own (a saved cover
// keeps what was saved). `edits` receives the texts the section now carries, for later previews.
bool editSection(const ReportContext& ctx, const ReportSection& section, const PreparationOptions& opt,
                 PreparedDocument& doc, int index, const QString& editId, const QString& text,
                 QHash<QString, QString>& edits, QString* error = nullptr);

// The file an export offers first: the project's name made safe for a file name ("报表" when
// nothing usable remains) with `suffix`, in `folder`; " (2)", " (3)"... when taken.
QString defaultExportPath(const QString& folder, const QString& projectName, const QString& suffix);

// A saved cover or notes blob as a section of its own, labelled `label`; false (and `out` empty)
// for a blob of another format, a damaged one, or one that does not hold exactly one section.
bool loadSavedSection(const QByteArray& blob, const QString& label, int kind, PreparedDocument& out);

} // namespace quarno::reports
