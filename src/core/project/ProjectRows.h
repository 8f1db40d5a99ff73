#pragma once

#include <QDateTime>
#include <QString>

namespace quarno {

class Database;

// The particulars of one single work, as the basic information page edits
// them and JBXX stores them.
struct WorkInfo {
    int id = 0;
    QString XMMC, XMBH, XMJD, GCXZ, ZYLB, ZYDH, JSDW, SGDW, BZDW, SJDW, SJFZ, SJZH, SHR, SHZH, BZR, BZZH,
        SBCLK;
    QDateTime BZRQ;
    int PX = 0;
    double GCZJ = 0;
    QString WJBB1, WJBB2;
};

// The project's own fields of the basic information page.
struct ProjectInfo {
    QString name;   // XMMC
    QString number; // XMBH
    QString stage = QStringLiteral("预算");
};

// Rows of JBXX shared by the lifecycle and the tools.
namespace ProjectRows {

// The rows of a new project: the project row named `caption` (stage "预算",
// PX 0) and a first single work. With a management connection that holds a
// catalogued single work, the work copies the particulars of the one
// catalogued last; otherwise it takes the fixed defaults. Returns the new
// single work's ID, or 0 on failure (`error` tells why).
int writeNewProjectRows(Database& project, Database* management, const QString& caption, const QString& user,
                        const QString& version, const QString& defaultEquipmentLibrary,
                        QString* error = nullptr);

// Adds a single work after the last one, with the fixed defaults; returns its ID or 0.
int addWork(Database& project, const QString& name, const QString& user, const QString& version,
            const QString& defaultEquipmentLibrary, QString* error = nullptr);

WorkInfo readWork(Database& project, int id);
ProjectInfo readProject(Database& project);
// ID of the first single work in PX order, 0 when there is none.
int firstWork(Database& project);

// Writes the fields of the page into the work's row (texts trimmed) and the
// program version into WJBB2.
bool saveWork(Database& project, const WorkInfo& work, const QString& version, QString* error = nullptr);

// The project row: name, number and stage of the page; GCZJ as the sum over
// the single works; the particulars of the first single work.
bool updateProjectRow(Database& project, const ProjectInfo& info, QString* error = nullptr);

// Removes a single work's rows from every table that holds rows per work.
bool deleteWork(Database& project, int id, QString* error = nullptr);

// After single works were removed: the project row's GCZJ becomes the sum of
// the remaining works' GCZJ and the Table 1 project total rows (GCID 0,
// LX 17, one per DepID) the sums of the remaining works' LX 11 rows, so no
// removed work's amount stays in a total.
bool refreshProjectTotals(Database& project, QString* error = nullptr);

} // namespace ProjectRows

} // namespace quarno
