#pragma once

// The single works of a project as the editor's work tree shows them: adding a work that takes
// the particulars and parameters of the current one, deleting a work with its rows in every
// table, and exchanging the places of two works.

#include "Database.h"

#include <QList>
#include <QString>

namespace quarno {

class TDM;

struct WorkEntry {
    int id = 0;
    QString name;
    int px = 0;
};

namespace WorkList {

// The project's name (XMMC of the project row) and its works in PX order.
QString projectName(Database& db);
QList<WorkEntry> works(Database& db);

// "添加": a work after the last one with the particulars of `currentWork`, named "新建工程" +
// the new number of works in two digits, and a copy of its GCCS rows. Returns the new ID or 0.
// The copied parameters take effect when the new work's tables are first seeded: its Table 2
// ratios (室外部分比例 and the others) rewrite the fee rows it takes from the template, and its
// transport distances give the rates of its "运杂费" lines, so the pages show what is charged.
int addWorkLike(TDM& dm, Database& db, int currentWork, const QString& version);

// "删除": the work's rows in JBXX, GCCS, GCBL, B3J, B3Y_B, B4, B4_TZ, B4_DY, B2, B5 and B1, and
// the works after it move up by one place.
bool removeWork(TDM& dm, Database& db, int id);

// "上移"/"下移": the two works exchange their PX.
bool swapPlaces(TDM& dm, Database& db, int first, int second);

} // namespace WorkList

// The lists and presets of the basic information page.
namespace BasicInfo {

QStringList stages();  // 项目阶段
QStringList natures(); // 工程性质
QStringList areas();   // 施工地区 (index = xxSGDQ)
// 专业代号 descriptions and values.
QList<QPair<QString, QString>> professionCodes();
// The 预备费 rate choices (description, rate).
QList<QPair<QString, double>> reserveRates();

// The entry of `list` that shows for a stored value: the value itself when listed, else
// `fallback`.
QString shownChoice(const QStringList& list, const QString& value, const QString& fallback);

// Changing 专业类别: the preset 预备费 rate (equipment 3, line 4, pipe 5) and the 专业代号 it
// implies ("GL" for lines, "YD" for equipment, empty when the category implies none).
double reserveRateFor(const QString& category);
QString professionCodeFor(const QString& category);

// The names (without extension) of the "*.txsc" files in the folder "设备材料库/".
QStringList materialLibraries(const QString& programFolder);
// Distinct non-empty values of a column of the project catalogue.
QStringList catalogueValues(Database* management, const QString& column);

// The work parameters shown on the page.
struct WorkPageParameters {
    int area = 0;
    double distance = 0;
    bool reserve = false;
    double reserveRate = 0;
    bool interest = false;
    double interestRate = 0;

    // `newProject`: a missing reserve rate reads 3.00.
    static WorkPageParameters load(Database& db, qint64 gcid, bool newProject);
    void save(TDM& dm, Database& db, qint64 gcid) const;
};

} // namespace BasicInfo

} // namespace quarno
