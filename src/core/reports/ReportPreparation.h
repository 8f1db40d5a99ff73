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

// Prepares the sections in order into `out` (replaced). False with an error naming the report on
// the first failure; false with an empty error when `progress` cancelled. `out` is empty then.
bool prepareReports(const ReportContext& ctx, const QList<ReportSection>& sections,
                    const PreparationOptions& opt, PreparedDocument& out, QString* error = nullptr);

// A saved cover or notes blob as a section of its own, labelled `label`; false (and `out` empty)
// for a blob of another format, a damaged one, or one that does not hold exactly one section.
bool loadSavedSection(const QByteArray& blob, const QString& label, int kind, PreparedDocument& out);

} // namespace quarno::reports
