/*
 * Lists the catalogue projects whose stored file version differs from the program's, and upgrades
 * chosen project files or the management database through Upgrader. Paths come from the catalogue
 * as stored and are resolved to absolute files only when they are upgraded.
 */
#include "ProjectUpgrades.h"

#include "Database.h"
#include "TDM.h"
#include "Upgrade.h"

#include <QFileInfo>

namespace quarno {

QList<OutdatedProject> outdatedProjects(TDM& dm) {
    QList<OutdatedProject> out;
    Database* ac = dm.acSys();
    if (!ac)
        return out;
    // A row counts as outdated when ZLID equals FLID and WJBB2, with null read as empty, differs
    // from the program version; rows come in PX order.
    const QueryResult r = ac->query(QStringLiteral("select XMBH,XMMC,XMLJ from glXMGL where ZLID=FLID and "
                                                   "coalesce(WJBB2,'')<>?1 order by PX"),
                                    {TDM::GetFileVerSion()});
    for (const QVariantList& row : r.rows)
        out.append({row[0].toString(), row[1].toString(), row[2].toString()});
    return out;
}

int upgradeProjectFiles(TDM& dm, const QStringList& paths) {
    // An empty list returns before the wait window or the progress bar appears.
    if (paths.isEmpty())
        return 0;
    int done = 0;
    WaitScope wait(dm.waitWindow(), QStringLiteral("正在转换项目，请稍候..."));
    Progress* progress = dm.progress();
    if (progress)
        progress->start(QStringLiteral("转换低版本项目"), int(paths.size()));
    Upgrader upgrader(dm);
    for (int i = 0; i < paths.size(); ++i) {
        const QString file = dm.XDToZD(paths[i]);
        if (progress)
            progress->step(i + 1, QFileInfo(file).fileName());
        if (upgrader.UpgradeItem(file))
            ++done;
    }
    if (progress)
        progress->finish();
    return done;
}

bool convertManagementDatabase(TDM& dm) {
    if (dm.prompt()->question(QStringLiteral("确实要转换项目管理库吗？\n注：正常情况不需要转换。"),
                              Answer::No, false, QStringLiteral("提示信息")) != Answer::Yes)
        return false;
    return Upgrader(dm).UpgradeManageDBA(true);
}

} // namespace quarno
