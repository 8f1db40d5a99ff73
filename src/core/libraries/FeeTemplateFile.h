#pragma once

// The fee template files: Table 2 templates ".bqf" (table QFB) and Table 5 templates ".btf"
// (table QTF), read and written here for the Table 2 and Table 5 pages and the template
// maintenance. A file is written as a fresh SQLite database stored through the archive
// (temporary name, then rename); a read takes every row before the caller deletes anything.

#include "Database.h"

#include <QString>

namespace quarno {

class TDM;

enum class FeeTemplateKind { Table2, Table5 };

// "QFB" / "QTF", ".bqf" / ".btf".
QString feeTemplateTable(FeeTemplateKind kind);
QString feeTemplateSuffix(FeeTemplateKind kind);
// The CREATE TABLE statement of the template table, as the shipped templates have it.
QString feeTemplateSchema(FeeTemplateKind kind);

// Every row of the file's table ordered by PX, ID; `ok` false with an error text when the file
// cannot be deciphered or has no such table.
QueryResult readFeeTemplateFile(TDM& dm, const QString& file, FeeTemplateKind kind);

// Writes `rows` (columns named as the template table's; others ignored) as a new template file
// `target`, replacing an existing one only when the whole file was written. False on any
// failure, with the reason in `error`.
bool writeFeeTemplateFile(TDM& dm, const QString& target, FeeTemplateKind kind, const QueryResult& rows,
                          QString* error = nullptr);

// The rows of a work as a template: B2 with the variant's formula as YJ; B5 rows of kinds
// `lowKind` to `highKind`.
QueryResult table2TemplateRows(Database& project, qint64 gcid, const QString& prefix);
QueryResult table5TemplateRows(Database& project, qint64 gcid, const QString& prefix, int lowKind,
                               int highKind);

} // namespace quarno
