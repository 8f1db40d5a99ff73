#pragma once

// Lays a template out over a report's data into prepared pages. The first pass places bands page
// by page (column headers on every page, footers at the page bottom, ruled empty rows to the page
// end when the template asks); the second replaces the page-number tokens once the page counts are
// known, per section and over the whole document (PreparedDocument::numberPages, again after every
// append).

#include "PreparedDocument.h"
#include "ReportData.h"
#include "ReportTemplate.h"

#include <QHash>

namespace quarno::reports {

struct LayoutOptions {
    QString sectionLabel;
    // Edited texts by edit id: a text item's whole text, or a flow band's paragraphs joined by "\n".
    QHash<QString, QString> edits;
};

PreparedDocument layoutReport(const ReportTemplate& tpl, const ReportData& data,
                              const LayoutOptions& options = {});

// Text height in mm of `text` set in `width` mm with word wrap; the measure the layout uses.
qreal measureTextHeight(const QString& text, const QString& family, qreal sizePt, bool bold, qreal widthMm);
qreal measureTextWidth(const QString& text, const QString& family, qreal sizePt, bool bold);

} // namespace quarno::reports
