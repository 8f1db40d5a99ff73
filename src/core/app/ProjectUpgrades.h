#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quarno {

class Progress;
class TDM;

// The catalogue projects whose file version is not the program's, for the
// dialog "转换低版本项目".
struct OutdatedProject {
    QString number; // XMBH
    QString name;   // XMMC
    QString path;   // XMLJ as stored
};
QList<OutdatedProject> outdatedProjects(TDM& dm);

// Upgrades each file (absolute or ".\"-relative) under the wait window
// "正在转换项目，请稍候..." with a progress bar. Returns how many were
// brought up to date or already were.
int upgradeProjectFiles(TDM& dm, const QStringList& paths);

// "管理库结构转换": asks first (caption "提示信息", No preselected), then
// rebuilds the management database. Returns whether it ran and succeeded.
bool convertManagementDatabase(TDM& dm);

} // namespace quarno
