#pragma once

// The rows and variables each report kind (BJ of the report catalogue) is printed from, read
// from the project database of an open project. Nothing here writes to the project: the
// queries need no work tables, so a failed report never leaves a table behind in the file.

#include "ReportData.h"
#include "WorkParameters.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quarno {
class Database;
class IniFile;
} // namespace quarno

namespace quarno::reports {

// Report kinds of the catalogue (BJ).
namespace kind {
constexpr int kCover = 1, kNotes = 2, kTable1Summary = 3, kTable1 = 4, kTable2 = 5, kTable3A = 6,
              kTable3B = 7, kTable3C = 8, kMaterials = 9, kEquipment = 10, kNonInstalled = 11,
              kImportedMaterials = 12, kImportedEquipment = 13, kImportedNonInstalled = 14, kTable5A = 15,
              kTable5B = 16, kSmallWorks = 17, kOwnerSupplied = 91, kContractorSupplied = 92,
              kMainMaterials = 93, kReused = 94, kMaintenance = 95, kSeparate = 96, kAuditCover = -1,
              kAuditApproval = -2, kAuditComparison = -3;
}

// What a report run knows beyond the project file.
struct ReportContext {
    explicit ReportContext(Database& db) : db(db) {}

    Database& db;               // the project's working copy
    QList<qint64> works;        // its single works in tree order
    Variant variant;            // the department's variant: prefix, LYBZ, DepID
    bool printZeroRows = false; // dyDYWL: entry lines of quantity 0 are printed too
    // The editor's construction distance; unset: the printed work's stored xxSGJL.
    std::optional<double> constructionDistance;
    // The submitting department of the audit kinds: "工程部" submits the first-review figures.
    QString submittingDepartment;
};

// The settings of config.ini a report run follows: the department's variant (综合设置, SYBM),
// the audited department that submits (综合设置, SSBM) and dyDYWL (预览打印).
void applyConfig(ReportContext& ctx, const IniFile& config);

// One report to prepare: its kind, the single work it is for (the first work for project-wide
// kinds) and its table number (BH of the catalogue row).
struct ReportRequest {
    int kind = 0;
    qint64 gcid = 0;
    QString number;
};

// The rows and variables of one report. A read that fails sets `error` (the statement's error
// text) and gives a report without data; it never turns into zero amounts.
ReportData reportData(const ReportContext& ctx, const ReportRequest& request, QString* error = nullptr);

// Whether reportData(ctx, request).hasData is true, without reading the rows where rows decide
// it (an EXISTS over the same filters): the report list asks it for every report and work. The
// kinds that print without rows (cover, notes, Table 1, audit) are read in full, so that a failed
// read answers the same. A failed read gives false and sets `error`.
bool reportHasData(const ReportContext& ctx, const ReportRequest& request, QString* error = nullptr);

// The variables every report gets, before its kind adds its own.
QStringList commonReportVariables();
// Every field a template of the kind can name: the main row set and, for Tables 3B and 3C, the
// detail rows (reportDetailFields). Kinds without rows have none.
QStringList reportFields(int kind);
QStringList reportDetailFields(int kind);
// The variables of the kind, the common ones included.
QStringList reportVariables(int kind);

// The name, variable CLLX and source filter of the materials tables 91 to 96.
QString materialsTableName(int kind); // "表四甲(甲供材料表)"
QString materialsKindText(int kind);  // "甲供材料表"

// "建筑安装工程费：1605.93元；…": the amounts above 0, two decimals, joined by "；".
QString feeList(const QList<QPair<QString, double>>& items);

} // namespace quarno::reports
