#include "Startup.h"

#include "Catalogue.h"
#include "StoredFiles.h"
#include "TDM.h"
#include "Upgrade.h"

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

const QString kNeverSavedPath = QStringLiteral("新建项目");
// EncDataFile's snapshots, made beside the copy they were taken of.
const QString kSnapshotPrefix = QStringLiteral("temp_snapshot_");

// A management database that opens, passes SQLite's quick check and has the
// open list. Opening rolls an interrupted transaction back.
bool isSoundManagement(const QString& file) {
    auto db = Database::open(file);
    return db && db->scalar(QStringLiteral("PRAGMA quick_check")).toString() == QLatin1String("ok") &&
           db->hasTable(QStringLiteral("glOpenList"));
}

// A project database: one with the project row of JBXX.
bool isProjectCopy(const QString& file) {
    auto db = Database::open(file);
    return db && db->hasTable(QStringLiteral("JBXX")) &&
           db->scalar(QStringLiteral("select count(1) from JBXX where XM<>0"), {}, 0).toInt() > 0;
}

QString projectNameOf(const QString& file, const QString& fallback) {
    auto db = Database::open(file, nullptr, Database::Mode::ReadOnly);
    const QString name =
        db ? db->scalar(QStringLiteral("select XMMC from JBXX where XM<>0 order by ID limit 1"))
                 .toString()
                 .trimmed()
           : QString();
    return name.isEmpty() ? fallback : name;
}

// A file name made from a project name: no separators or characters a file
// system refuses, no leading dots, bounded, never empty.
QString fileNameFor(const QString& name) {
    QString out;
    for (const QChar c : name) {
        const bool refused = c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c);
        out += refused ? QLatin1Char('_') : c;
    }
    out = out.trimmed();
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    out.truncate(80);
    return out.trimmed().isEmpty() ? QStringLiteral("未命名项目") : out.trimmed();
}

// A working copy and its rollback data.
void removeCopy(const QString& copy) {
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-journal"));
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
    const bool storedMissing = !QFileInfo::exists(stored);
    if (storedMissing)
        QFile::copy(p.program(QStringLiteral("BZ/GL.bgl")), stored);
    const QString desktop = p.program(QStringLiteral("image/desktop.bmp"));
    const QString desktopTemplate = p.program(QStringLiteral("BZ/desktop.bmp"));
    if (!QFileInfo::exists(desktop) && QFileInfo::exists(desktopTemplate)) {
        QDir().mkpath(p.program(QStringLiteral("image")));
        QFile::copy(desktopTemplate, desktop);
    }

    // A clean shut-down moves the working copy into the stored file, so a
    // copy found here is what a crash, a kill or a failed write-back left:
    // it holds the newest rows unless the stored file was written after its
    // last change. Its modification time is read before it is opened,
    // because opening rolls an interrupted transaction back and touches it.
    const QString copy = managementWorkingCopy();
    StoredFiles::DelFile(p.workFolder, QStringLiteral("temp_GL.ldb"));
    bool keptCopy = false;
    if (QFileInfo::exists(copy)) {
        const QFileInfo storedInfo(stored);
        // A stored file just made from the template is newer than nothing.
        const bool storedNewer = !storedMissing && storedInfo.isFile() &&
                                 storedInfo.lastModified() > QFileInfo(copy).lastModified();
        keptCopy = isSoundManagement(copy) && !storedNewer;
    }
    if (!keptCopy) {
        const QString made = dm_.DecDataFile(stored);
        if (!made.isEmpty()) {
            // The rollback data of a copy that is dropped goes with it: left
            // alone it would be applied to the fresh file of the same name.
            QFile::remove(copy);
            QFile::remove(copy + QStringLiteral("-journal"));
            if (!QFile::rename(made, copy))
                QFile::remove(made);
        }
        // An unreadable stored file leaves whatever copy there is in use.
        keptCopy = QFileInfo::exists(copy) && made.isEmpty();
    }
    QString error;
    if (!QFileInfo::exists(copy) || !dm_.openManagement(copy, &error) ||
        !dm_.acSys()->hasTable(QStringLiteral("glOpenList"))) {
        dm_.closeManagement();
        dm_.prompt()->info(QStringLiteral("连接数据库失败，请检查。"), kCaptionHint);
        return false;
    }
    if (!Upgrader(dm_).upgradeCatalogueKeys(&error) && dm_.prompt())
        dm_.prompt()->info(error, kCaptionHint);
    dm_.setManagementStoredFile(stored);
    // The stored file catches up with the rows a crash left in the copy.
    if (keptCopy)
        dm_.writeBackManagement(true);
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

    // Copies that may hold edits no open will ever offer: those of projects
    // never saved, and project copies whose row was lost.
    QStringList offered;
    Database* db = dm_.acSys();
    if (db) {
        const QueryResult rows = dm_.OpenSql(*db, QStringLiteral("select ID,JYLJ,XMLJ from glOpenList"));
        QVariantList gone;
        for (const auto& row : rows.rows) {
            const QString path = row[1].toString();
            const QString name = QFileInfo(path).fileName();
            if (!name.isEmpty() && unclaimed.remove(name)) {
                if (row[2].toString() == kNeverSavedPath && isProjectCopy(path))
                    offered << path;
                continue; // left unsaved: kept for recovery
            }
            if (!QFileInfo::exists(path))
                gone << row[0];
        }
        deleteOpenRows(gone);
    }
    for (const QString& name : std::as_const(unclaimed)) {
        // Snapshots of a save and half-made copies are never the only holder
        // of an edit; any other project copy may be.
        const bool temporary = name.startsWith(QLatin1Char('.')) || name.startsWith(kSnapshotPrefix);
        if (!temporary && isProjectCopy(folder + name))
            offered << folder + name;
        else
            removeCopy(folder + name);
    }
    offered.sort();
    for (const QString& copy : std::as_const(offered))
        offerRecovery(copy);
    dm_.writeBackManagement();
}

void Startup::deleteOpenRows(const QVariantList& ids) {
    Database* db = dm_.acSys();
    if (!db || ids.isEmpty())
        return;
    QStringList marks;
    for (int i = 0; i < ids.size(); ++i)
        marks << QStringLiteral("?%1").arg(i + 1);
    dm_.ExecSQL(*db,
                QStringLiteral("delete from glOpenList where ID in (%1)").arg(marks.join(QLatin1Char(','))),
                ids);
}

void Startup::offerRecovery(const QString& copy) {
    const QString name = projectNameOf(copy, QFileInfo(copy).completeBaseName());
    Database* db = dm_.acSys();
    const Answer answer =
        dm_.prompt()->question(QStringLiteral("项目［%1］上次编辑后未做保存，").arg(name) +
                                   QLatin1Char('\n') + QStringLiteral("是否恢复未保存的项目？"),
                               Answer::Yes, false, kCaptionHint);
    if (answer != Answer::Yes) {
        if (db)
            dm_.ExecSQL(*db, QStringLiteral("delete from glOpenList where JYLJ=?1"), {copy});
        removeCopy(copy);
        return;
    }
    const QString file = recoverIntoProjectFolder(copy, name);
    if (file.isEmpty()) {
        // Kept for the next start, claimed like a project never saved.
        if (db && dm_.acSys()
                          ->scalar(QStringLiteral("select count(1) from glOpenList where JYLJ=?1"), {copy}, 0)
                          .toInt() == 0)
            dm_.ExecSQL(*db, QStringLiteral("insert into glOpenList(XMID,XMLJ,JYLJ) values(-3,?1,?2)"),
                        {kNeverSavedPath, copy});
        dm_.prompt()->info(QStringLiteral("项目［%1］恢复失败，未保存的数据保留在［%2］。").arg(name, copy),
                           kCaptionHint);
        return;
    }
    if (db)
        dm_.ExecSQL(*db, QStringLiteral("delete from glOpenList where JYLJ=?1"), {copy});
    removeCopy(copy);
    dm_.prompt()->info(QStringLiteral("项目［%1］已恢复为［%2］。").arg(name, file), kCaptionHint);
}

QString Startup::recoverIntoProjectFolder(const QString& copy, const QString& name) {
    Catalogue catalogue(dm_);
    QString folder = catalogue.currentProjectFolder();
    const bool catalogued = !folder.isEmpty();
    if (!catalogued)
        folder = dm_.paths().program(QStringLiteral("项目文件/"));
    if (!QDir().mkpath(folder))
        return {};
    const QString file = StoredFiles::GetOnlyFile(folder + fileNameFor(name) + QStringLiteral(".gdxm"));
    if (!dm_.EncDataFile(copy, file, false))
        return {};
    if (catalogued) {
        QString error;
        if (auto project = Database::open(copy, &error))
            catalogue.catalogueWorkingCopy(*project, dm_.GetSaveItemPath(file),
                                           QString::number(catalogue.nextProjectOrder()));
    }
    return file;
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
        // On failure the copy stays; the next start finds it newer than the
        // stored file and goes on with it.
        ok = dm_.EncDataFile(copy, managementStoredFile(), true);
        if (!ok && dm_.prompt())
            dm_.prompt()->warning(QStringLiteral("项目管理库保存失败，请检查磁盘空间和文件权限。"),
                                  kCaptionWarning);
    }
    QFile::remove(infoWorkingCopy());
    return ok;
}

} // namespace quarno
