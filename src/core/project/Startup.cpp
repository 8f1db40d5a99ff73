#include "Startup.h"

#include "StoredFiles.h"
#include "TDM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace quarno {

namespace {

const QString kManagementCopy = QStringLiteral("temp_GL.lsdt");
const QString kInfoCopy = QStringLiteral("temp_XX.lsdt");

bool ensureFolder(const QString& path) {
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// SQLite's rollback journal beside a database: when it exists, the database
// must be opened (which rolls the journal back) and never replaced under it.
bool hasJournal(const QString& database) {
    return QFileInfo::exists(database + QStringLiteral("-journal"));
}

} // namespace

QString Startup::managementWorkingCopy() const {
    return dm_.paths().work(kManagementCopy);
}

QString Startup::infoWorkingCopy() const {
    return dm_.paths().work(kInfoCopy);
}

QString Startup::managementStoredFile() const {
    return dm_.paths().program(QStringLiteral("Data/GL.xgl"));
}

bool Startup::makeFolders() {
    const AppPaths& p = dm_.paths();
    if (!ensureFolder(p.program(QStringLiteral("Data")))) {
        dm_.prompt()->warning(quoted(QStringLiteral("Data")) + QStringLiteral("文件夹无法创建,系统将关闭！"),
                              kCaptionWarning);
        return false;
    }
    for (const QString& name :
         {QStringLiteral("项目文件"), QStringLiteral("回收站"), QStringLiteral("temp")}) {
        if (!ensureFolder(p.program(name))) {
            dm_.prompt()->warning(quoted(name) + QStringLiteral("文件夹无法创建！"), kCaptionWarning);
            return false;
        }
    }
    // The working-copy folder: its parent ("Quarno") first, then itself.
    QDir work(p.workFolder);
    const QString parent = QFileInfo(QDir::cleanPath(p.workFolder)).absolutePath();
    if (!ensureFolder(parent)) {
        dm_.prompt()->warning(quoted(QFileInfo(parent).fileName()) + QStringLiteral("文件夹无法创建！"),
                              kCaptionWarning);
        return false;
    }
    if (!ensureFolder(p.workFolder)) {
        dm_.prompt()->warning(quoted(work.dirName()) + QStringLiteral("文件夹无法创建！"), kCaptionWarning);
        return false;
    }
    return true;
}

bool Startup::prepareManagement() {
    const AppPaths& p = dm_.paths();
    const QString stored = managementStoredFile();
    if (!QFileInfo::exists(stored))
        QFile::copy(p.program(QStringLiteral("BZ/GL.bgl")), stored);
    const QString desktop = p.program(QStringLiteral("image/desktop.bmp"));
    const QString desktopTemplate = p.program(QStringLiteral("BZ/desktop.bmp"));
    if (!QFileInfo::exists(desktop) && QFileInfo::exists(desktopTemplate)) {
        QDir().mkpath(p.program(QStringLiteral("image")));
        QFile::copy(desktopTemplate, desktop);
    }

    // A management working copy left by an earlier run is dropped and made
    // afresh from the stored file, unless it cannot be removed or an
    // interrupted transaction left rollback data beside it: then it is used
    // as it is (opening it rolls the transaction back).
    const QString copy = managementWorkingCopy();
    StoredFiles::DelFile(p.workFolder, QStringLiteral("temp_GL.ldb"));
    if (!hasJournal(copy))
        QFile::remove(copy);
    if (!QFileInfo::exists(copy)) {
        const QString made = dm_.DecDataFile(stored);
        if (!made.isEmpty() && !QFile::rename(made, copy))
            QFile::remove(made);
    }
    QString error;
    if (!QFileInfo::exists(copy) || !dm_.openManagement(copy, &error) ||
        !dm_.acSys()->hasTable(QStringLiteral("glOpenList"))) {
        dm_.closeManagement();
        dm_.prompt()->info(QStringLiteral("连接数据库失败，请检查。"), kCaptionHint);
        return false;
    }
    return true;
}

void Startup::prepareInfo() {
    const QString copy = infoWorkingCopy();
    dm_.closeSoftInfo();
    StoredFiles::DelFile(dm_.paths().workFolder, QStringLiteral("temp_XX.ldb"));
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-journal"));
    const QString made = dm_.DecDataFile(dm_.paths().program(QStringLiteral("BZ/SoftInfo.bxx")));
    if (made.isEmpty())
        return; // shows up as an empty information database
    if (!QFile::rename(made, copy)) {
        QFile::remove(made);
        return;
    }
    dm_.openSoftInfo(copy);
}

void Startup::cleanUpWorkingCopies() {
    const QString folder = dm_.paths().workFolder;
    StoredFiles::DelFile(folder, QStringLiteral("*.ldb"));
    QStringList names = StoredFiles::TraDir(folder, QStringLiteral("*.lsdt"), true);
    names.removeAll(kManagementCopy);
    names.removeAll(kInfoCopy);
    QSet<QString> unclaimed(names.begin(), names.end());

    Database* db = dm_.acSys();
    if (db) {
        const QueryResult rows = dm_.OpenSql(*db, QStringLiteral("select ID,JYLJ from glOpenList"));
        QVariantList gone;
        for (const auto& row : rows.rows) {
            const QString path = row[1].toString();
            const QString name = QFileInfo(path).fileName();
            if (!name.isEmpty() && unclaimed.remove(name))
                continue; // left unsaved: kept for recovery
            if (!QFileInfo::exists(path))
                gone << row[0];
        }
        if (!gone.isEmpty()) {
            QStringList marks;
            for (int i = 0; i < gone.size(); ++i)
                marks << QStringLiteral("?%1").arg(i + 1);
            dm_.ExecSQL(
                *db,
                QStringLiteral("delete from glOpenList where ID in (%1)").arg(marks.join(QLatin1Char(','))),
                gone);
        }
    }
    // Working copies nobody refers to. Their rollback data goes with them:
    // left alone it could be applied to a later file of the same name.
    for (const QString& name : std::as_const(unclaimed)) {
        QFile::remove(folder + name);
        QFile::remove(folder + name + QStringLiteral("-journal"));
    }
}

bool Startup::prepare() {
    if (!makeFolders())
        return false;
    if (!prepareManagement())
        return false;
    prepareInfo();
    cleanUpWorkingCopies();
    return true;
}

bool Startup::shutdown() {
    dm_.closeManagement();
    dm_.closeSoftInfo();
    bool ok = true;
    const QString copy = managementWorkingCopy();
    if (QFileInfo::exists(copy)) {
        ok = dm_.EncDataFile(copy, managementStoredFile(), true);
        if (!ok && dm_.prompt())
            dm_.prompt()->warning(QStringLiteral("项目管理库保存失败，请检查磁盘空间和文件权限。"),
                                  kCaptionWarning);
    }
    QFile::remove(infoWorkingCopy());
    return ok;
}

} // namespace quarno
