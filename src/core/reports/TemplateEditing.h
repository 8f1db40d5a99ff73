#pragma once

// What the report template editor needs from the engine: the catalogue row a template file
// belongs to, the data it previews (the current project's report, or sample rows built from
// the fields the template names), and a save that never writes an invalid template and never
// loses the previous file.

#include "PreparedDocument.h"
#include "ReportData.h"
#include "ReportTemplate.h"

#include <QList>
#include <QString>

namespace quarno {
class Database;
class IniFile;
} // namespace quarno

namespace quarno::reports {

// The report catalogue row (glBGBH) whose template a file is: matched by ylMC against the
// file's base name; the cover's template serves the audit cover too.
struct TemplateReport {
    bool found = false;
    int kind = 0;
    QString name;
    QString number; // BH
};
TemplateReport reportOfTemplate(Database& management, const QString& templatePath);

// Three sample rows with every field the template names: fields printed with a number format
// or exported as numbers get amounts, the others their own name and the row number; every
// variable shows its name in brackets. Tables 3B and 3C get two breakdown lines per row.
ReportData sampleReportData(const ReportTemplate& tpl, int kind);

// The report of a project's working copy as the preview prints it for the first work (the
// settings of `config` apply). `hasData` is false when the work has nothing to print.
ReportData projectReportData(Database& project, const IniFile& config, const TemplateReport& report,
                             QString* error = nullptr);

// The pages of a template over data, numbered.
PreparedDocument previewDocument(const ReportTemplate& tpl, const ReportData& data);

// Parses `xml` first: with errors nothing is written and `errors` lists them. Otherwise writes a
// temporary file beside `path` and renames it over `path`; on a failed write the previous file
// stays as it was and `error` says why.
bool saveTemplateFile(const QString& path, const QByteArray& xml, QList<TemplateError>& errors,
                      QString& error);

} // namespace quarno::reports
