#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace quarno {

class TDM;

// One project of a statistics run.
struct StatisticsProject {
    QString number; // XMBH
    QString name;   // XMMC
    QString file;   // absolute
};

// The department settings that shape the workbook.
struct StatisticsSettings {
    QString department;         // SYBM: "", "工程部" or "审计部"
    QString reviewedDepartment; // SSBM
    int priceDecimals = 2;      // b4CLXSW
    static StatisticsSettings fromConfig(const QString& configFile);
    int departmentCode() const;
    // The department code the audit's submitted amount comes from.
    int submittedCode() const;
    QString prefix() const;
};

// "统计分析": the ticked projects compiled into one workbook (.xlsx) with a
// cost summary per single work and the summed material and equipment
// lists. Project files are read directly through temporary copies; the
// scratch tables are TEMP tables of a private in-memory connection, so a
// crash leaves nothing behind in the management database.
class ProjectStatistics {
public:
    explicit ProjectStatistics(TDM& dm);

    StatisticsSettings settings;
    QDate today = QDate::currentDate();

    // The ticked projects that have single works, in catalogue order.
    QList<StatisticsProject> tickedProjects() const;
    // The command of the project management window: asks for the file,
    // writes the workbook and opens it with the desktop's program.
    bool run();
    // Writes the workbook of `projects` to `file`. A missing file is left
    // out; a file that cannot be read is left out and named in one message
    // at the end. A failed write is reported. Returns whether the workbook
    // was written.
    bool write(const QList<StatisticsProject>& projects, const QString& file);

private:
    TDM& dm_;
};

} // namespace quarno
