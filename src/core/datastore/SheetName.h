#pragma once

// The one rule for worksheet names, for every workbook the program writes: a spreadsheet
// writer refuses a name that breaks it, and the whole export would fail.

#include <QSet>
#include <QString>

namespace quarno {

// A worksheet name for `label`: the characters sheets refuse ([]:*?/\ and controls) become "_",
// quotes at the ends go, at most 31 characters with no blank at either end, "Sheet" when
// nothing is left; a name already in `taken` (lower case, as spreadsheets compare names) gets
// " 2", " 3", ... within the 31.
QString workbookSheetName(const QString& label, const QSet<QString>& taken);

} // namespace quarno
