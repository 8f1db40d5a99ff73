#pragma once

// Spreadsheet and word-processor exports of prepared pages. Both read the same grid of each
// section: the template's columns as columns, each placed band as one or more rows, cells merged
// where an item spans columns or rows. Page headers and column headers are kept once per section
// and the page footer once at its end, so a table reads as one table.

#include "PreparedDocument.h"

#include <QString>

namespace quarno::reports {

struct GridCell {
    int row = 0, col = 0, lastRow = 0, lastCol = 0;
    QString text;
    QVariant value; // numeric cells
    bool bold = false;
    qreal size = 9;
    int align = 0;
    quint8 borders = 0;
};

struct SectionGrid {
    QString label;
    QList<qreal> columns;    // mm
    QList<qreal> rowHeights; // mm
    QList<GridCell> cells;
};

SectionGrid sectionGrid(const PreparedDocument& doc, int section);

// One sheet per section, numbers as numeric cells. The file is replaced only when complete.
bool writeXlsx(const PreparedDocument& doc, const QString& path, QString* error = nullptr);
// ODF text: one table per section, a page break between sections.
bool writeOdt(const PreparedDocument& doc, const QString& path, QString* error = nullptr);

} // namespace quarno::reports
