#pragma once

// The reports a project offers (the rows of the report catalogue glBGBH that apply to it) and the
// sections a preview prepares from the chosen ones: per work, with the work's two-digit prefix
// when the project has several, the domestic materials table split by source.

#include "ReportDatasets.h"

#include <QList>
#include <QString>

namespace quarno {
class Database;
}

namespace quarno::reports {

// One row of the catalogue as the report list shows it.
struct CatalogueEntry {
    QString name;   // ylMC: caption and template name
    QString sheet;  // GZBM: worksheet name
    int kind = 0;   // BJ
    QString number; // BH: table number
    bool audit = false;
};

// One report to prepare, in preview order.
struct ReportSection {
    ReportRequest request; // kind, work, table number
    QString templateName;  // the template's file name without extension
    QString label;         // entry of the page list, marks the end of the report's pages
    QString sheet;         // worksheet name of the spreadsheet export
};

namespace ReportCatalogue {

// The department whose report list holds the audit reports.
QString auditDepartment(); // "审计部"

// The catalogue rows offered for the project, in catalogue order. The audit department sees
// the audit rows and every row of kind 3 and above, others the rows not marked as audit ones;
// audit rows only while the editor shows its audit page. Left out: "汇总表" for a project of
// one work, "(引进" when no work imports equipment, "(不需安" when no work uses
// non-installed equipment, "(小型建" when no work counts small construction works.
QList<CatalogueEntry> list(Database& management, const ReportContext& ctx, const QString& department,
                           bool auditPageVisible, QString* error = nullptr);

// Cover, notes, the project summary and the audit reports are prepared once per project.
bool isProjectWide(int k);

// The materials tables (91 to 96) the domestic materials report of a work prints: owner- and
// contractor-supplied apart when the work splits them, else one main-materials table for the
// sources 0, 10 and 20 together; then reused, maintenance and separate materials.
QList<int> materialsKinds(const ReportContext& ctx, qint64 gcid, QString* error = nullptr);

// The sections of the chosen reports: for each work in tree order, each chosen report in list
// order; project-wide reports with the first work only.
QList<ReportSection> sections(const ReportContext& ctx, const QList<CatalogueEntry>& chosen,
                              QString* error = nullptr);

// Whether the report prints anything for the work (kind 9: whether any materials table does).
bool hasData(const ReportContext& ctx, int k, qint64 gcid, QString* error = nullptr);

// For each entry, whether it prints anything for some work of the project (project-wide
// reports: for the first work); the report list greys the others. A failed read leaves its entry
// without data and the list goes on; `error` receives the first failure.
QList<bool> withData(const ReportContext& ctx, const QList<CatalogueEntry>& entries,
                     QString* error = nullptr);

} // namespace ReportCatalogue

} // namespace quarno::reports
