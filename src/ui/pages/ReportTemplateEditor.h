#pragma once

// The report template editor: the template's XML beside a live preview of the current project's
// report (sample rows from the report's fields when no project is open), errors listed by line.

#include <QString>

class QWidget;

namespace quarno {
class TDM;
} // namespace quarno

namespace quarno::ui {

// Opens the editor modally on `templatePath` (<program folder>/Report/<set>/<name>.xml).
void openReportTemplateEditor(QWidget* parent, TDM& dm, const QString& templatePath);

} // namespace quarno::ui
