#pragma once

// The report template editor: the template's XML beside a live preview of the current project's
// report (sample rows from the report's fields when no project is open), errors listed by line.

#include <QString>
#include <functional>

class QWidget;

namespace quarno {
class Database;
class TDM;
} // namespace quarno

namespace quarno::ui {

// Opens the editor modally on `templatePath` (<program folder>/Report/<set>/<name>.xml).
// The preview shows the report of the project the main window names through
// setReportEditorProjectSource (its working copy's connection), else sample rows.
void openReportTemplateEditor(QWidget* parent, TDM& dm, const QString& templatePath);
// The same with the project given (null: sample rows).
void openReportTemplateEditor(QWidget* parent, TDM& dm, const QString& templatePath, Database* project);
// Set by the main window: the connection of the active project window, or null.
void setReportEditorProjectSource(std::function<Database*()> source);

} // namespace quarno::ui
