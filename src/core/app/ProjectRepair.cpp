#include "ProjectRepair.h"

#include "TDM.h"

#include <QFile>
#include <QFileInfo>

namespace quarno {

bool repairProjectFile(TDM& dm, const QString& path) {
    const QString stored = dm.XDToZD(path.trimmed());
    if (stored.isEmpty() || !QFileInfo(stored).isFile()) {
        dm.prompt()->info(QStringLiteral("项目文件不存在。"));
        return false;
    }
    bool ok = false;
    {
        WaitScope wait(dm.waitWindow(), QStringLiteral("正在修复项目，请稍候..."));
        const QString copy = dm.DecDataFile(stored);
        if (!copy.isEmpty()) {
            // The compaction is the repair: only its result has to be sound.
            ok = dm.EncDataFile(copy, stored, true, false);
            QFile::remove(copy); // the move removed it unless the write failed
        }
    }
    dm.prompt()->info(ok ? QStringLiteral("修复成功。") : QStringLiteral("修复失败。"));
    return ok;
}

} // namespace quarno
