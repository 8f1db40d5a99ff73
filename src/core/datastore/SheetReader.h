#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quarno::sheets {

struct Sheet {
    QString name;
    // Cell texts row by row, as the import stages them: numbers in plain form without grouping
    // ("1234.5", "-3", a percentage cell as its value e.g. "0.15"), dates "YYYY-MM-DD", times
    // "hh:mm:ss" (date+time "YYYY-MM-DD hh:mm:ss"), booleans "TRUE"/"FALSE", errors as their text
    // ("#DIV/0!"), formulas as their cached value, merged cells: the value in the top-left cell only.
    // Every row has exactly `columnCount` entries; trailing empty columns and rows are trimmed.
    // rows[i] is sheet row i + 1 and entry j is column columnLetters(j): leading empty rows and
    // columns are kept, so row numbers and letters stay those the user sees in the sheet.
    QList<QStringList> rows;
    int columnCount = 0;
};
struct Workbook {
    QList<Sheet> sheets;
}; // in workbook order
// A sheet with a non-empty cell beyond maxColumns or maxRows refuses the whole workbook (nothing is
// cut off silently). maxUnpackedBytes caps what is inflated from an .xlsx (counted while reading)
// and the size of a .csv.
struct ReadLimits {
    int maxColumns = 256;
    int maxRows = 200000;
    qint64 maxUnpackedBytes = 512LL << 20;
};
// Reads .xlsx, .xls (libfreexl) or .csv (UTF-8, GBK fallback; comma, tab detected) by extension
// (case-insensitive). False and a user-facing Chinese `error` on failure (a protected .xls, a damaged
// file, a zip bomb over the cap, an unknown extension). Never crashes on hostile input.
bool readWorkbook(const QString& path, Workbook& out, QString* error = nullptr,
                  const ReadLimits& limits = {});
// "A", "B", … "Z", "AA", … for a 0-based column index (shown in the window; staging columns are c1…cn).
QString columnLetters(int index);

} // namespace quarno::sheets
