/*
 * Runs the life of one project window. open and newProject make a working copy of the stored
 * project file with DecDataFile, initialise connects db_ to it and picks the current single work,
 * save writes the work and project rows and then the copy back with EncDataFile, and close either
 * saves or keeps the copy. Each working copy has a glOpenList row in the management database
 * linking it to its stored path, so a copy left unsaved is offered again at the next open;
 * writeBackManagement carries those rows to the stored management file. catalogueId selects the
 * save path: a catalogued node above 0, NeverSaved or OutsideCatalogue.
 */
#include "ProjectSession.h"

#include "Catalogue.h"
#include "Database.h"
#include "IniFile.h"
#include "ProjectCheck.h"
#include "QuotaLibrary.h"
#include "StoredFiles.h"
#include "TDM.h"
#include "Upgrade.h"
#include "WorkParameters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quarno {

namespace {

const QString kNewProject = QStringLiteral("新建项目");
const QString kProjectFilter = QStringLiteral("恒屿广电项目文件(*.gdxm)");
const QString kSaveFailed = QStringLiteral("保存项目失败，请检查。");

// Reads the 综合设置 section of the configuration file, opened anew on each call.
QString settingsValue(TDM& dm, const QString& key, const QString& fallback = QString()) {
    return IniFile(dm.paths().configFile()).value(QStringLiteral("综合设置"), key, fallback);
}

} // namespace

// host may be null; every use of host_ is checked.
ProjectSession::ProjectSession(TDM& dm, SessionHost* host) : dm_(dm), host_(host) {}

ProjectSession::~ProjectSession() {
    // A window that goes away without closing keeps its working copy for
    // recovery, as a close without saving does.
    if (db_)
        closeWithoutSaving();
}

QString ProjectSession::version() const {
    return TDM::GetFileVerSion();
}

QString ProjectSession::quotaLibraryFile(TDM& dm) {
    // Without a management connection there is no library file, and initialise then opens none.
    if (!dm.acSys())
        return {};
    return quarno::quotaLibraryFile(*dm.acSys(), configuredQuotaEdition(IniFile(dm.paths().configFile())),
                                    dm.files());
}

QString ProjectSession::variantPrefix(TDM& dm) {
    return Variant::fromConfig(IniFile(dm.paths().configFile())).prefix;
}

QString ProjectSession::currentProjectFolder(TDM& dm) {
    return Catalogue(dm).currentProjectFolder();
}

// ---- new -------------------------------------------------------------------

bool ProjectSession::newProject() {
    // The new project starts as a copy of the template BZ/XM.bxm in the program folder; an empty
    // path means the copy failed.
    const QString copy = dm_.DecDataFile(dm_.paths().program(QStringLiteral("BZ/XM.bxm")));
    if (copy.isEmpty()) {
        dm_.prompt()->info(QStringLiteral("新项目失败，请检查。"), kCaptionHint);
        return false;
    }
    {
        WaitScope wait(dm_.waitWindow(), QStringLiteral("正在创建项目，请稍候..."));
        if (host_)
            host_->holdPainting(true);
        workingCopy = copy;
        Database* sys = dm_.acSys();
        // Before initialise runs, the copy is recorded in glOpenList with the NeverSaved ID and
        // 新建项目 in place of a stored path.
        if (sys)
            dm_.ExecSQL(*sys, QStringLiteral("insert into glOpenList(XMID,XMLJ,JYLJ) values(?1,?2,?3)"),
                        {int(NeverSaved), kNewProject, workingCopy});
        dm_.writeBackManagement();
        // The caption numbers the project nodes (ZLID=FLID) plus one, padded to three digits: with
        // four of them it is 新建项目005.
        const int count =
            sys ? sys->scalar(QStringLiteral("select count(1) from glXMGL where ZLID=FLID"), {}, 0).toInt()
                : 0;
        caption = kNewProject + QStringLiteral("%1").arg(count + 1, 3, 10, QLatin1Char('0'));
        catalogueId = NeverSaved;
        projectPath.clear();
        const bool ok = initialise(true);
        if (host_)
            host_->holdPainting(false);
        if (!ok)
            return false;
    }
    // Nothing typed yet: the project and its work are named after the file chosen now.
    nameFromChosenFile_ = true;
    // Saving at once asks for the file now. Its result is not checked, so a cancelled dialog still
    // returns true with the project connected.
    save(true);
    nameFromChosenFile_ = false;
    return true;
}

// ---- open ------------------------------------------------------------------

void ProjectSession::upgradeStoredFile(const QString& absolutePath) {
    Upgrader(dm_).UpgradeItem(absolutePath);
}

bool ProjectSession::open(const QString& path, const CatalogueSelection* selection, bool batch) {
    // A project the host already has open under this absolute path is only brought forward.
    const QString absolute = dm_.XDToZD(path);
    if (host_ && host_->activateOpenProject(absolute))
        return true;

    Database* sys = dm_.acSys();
    QString name;
    QString workKey;
    // This stored form of the path is what glXMGL and glOpenList hold in XMLJ and what the lookups
    // below compare against.
    QString stored = dm_.GetSaveItemPath(absolute);
    Catalogue catalogue(dm_);
    if (selection) {
        catalogueId = selection->id;
        name = selection->name;
        workKey = selection->workKey;
        // A catalogued file of another version is upgraded in place before any copy is made from
        // it.
        if (selection->fileVersion != version())
            upgradeStoredFile(absolute);
    } else {
        if (!QFileInfo(absolute).isFile()) {
            // A missing file does nothing; a FIFO or a folder under the name
            // is refused out loud.
            if (QFileInfo::exists(absolute))
                dm_.prompt()->info(QStringLiteral("打开项目失败，请检查。"), kCaptionHint);
            return false;
        }
        name = QFileInfo(absolute).completeBaseName();
        catalogueId = OutsideCatalogue;
        // A file opened by path is matched to its catalogue node by stored path, ignoring case.
        // The node's first work by PX and FXPX gives the work key and the version to compare.
        if (sys) {
            const QueryResult node = sys->query(
                QStringLiteral("select ID,XMMC,FLID from glXMGL where ZLID=FLID and XMLJ=?1 collate nocase"),
                {stored});
            if (node.ok && !node.rows.empty()) {
                catalogueId = node.rows[0][0].toInt();
                name = node.rows[0][1].toString();
                const QueryResult works = sys->query(
                    QStringLiteral("select ID,ZLID,WJBB2,PX from glXMGL where ZLID<>FLID and FLID=?1 "
                                   "order by PX,FXPX"),
                    {node.rows[0][2]});
                if (works.ok && !works.rows.empty()) {
                    workKey = works.rows[0][1].toString();
                    if (works.rows[0][2].toString() != version())
                        upgradeStoredFile(absolute);
                }
            }
        }
    }
    // Only a catalogued node sets the project key and its order.
    if (catalogueId > 0) {
        projectKey = Catalogue::projectKey(catalogueId);
        projectOrder =
            sys ? sys->scalar(QStringLiteral("select PX from glXMGL where ID=?1"), {catalogueId}, 0).toInt()
                : 0;
    }

    batch_ = batch;
    std::unique_ptr<WaitScope> wait;
    // Batch opens show no wait window.
    if (!batch)
        wait = std::make_unique<WaitScope>(dm_.waitWindow(), QStringLiteral("正在打开项目，请稍候..."));
    if (host_)
        host_->holdPainting(true);
    // Undoes holdPainting; every return from here on calls it first.
    auto resume = [&] {
        if (host_)
            host_->holdPainting(false);
    };

    // The first eight characters of the work key are passed to markOpened.
    if (!workKey.isEmpty())
        catalogue.markOpened(workKey.left(8));

    // A working copy left unsaved by the last session is offered again.
    QString copy;
    bool reused = false;
    // Only the first leftover copy whose file still exists is asked about; answering No makes a
    // fresh copy instead.
    if (sys) {
        const QueryResult left =
            sys->query(QStringLiteral("select JYLJ from glOpenList where XMLJ=?1 collate nocase"), {stored});
        for (const auto& row : left.rows) {
            const QString candidate = row[0].toString();
            if (!QFileInfo::exists(candidate))
                continue;
            const Answer a =
                dm_.prompt()->question(QStringLiteral("项目［%1］上次编辑后未做保存，").arg(name) +
                                           QLatin1Char('\n') + QStringLiteral("是否打开上次未保存的项目？"),
                                       Answer::Yes, false, kCaptionHint);
            if (a == Answer::Yes) {
                copy = candidate;
                reused = true;
            }
            break;
        }
    }
    if (copy.isEmpty())
        copy = dm_.DecDataFile(absolute);
    if (copy.isEmpty()) {
        resume();
        wait.reset();
        dm_.prompt()->info(QStringLiteral("打开项目失败，请检查。"), kCaptionHint);
        return false;
    }
    workingCopy = copy;
    projectPath = stored;
    if (sys) {
        // A reused copy's old row is deleted before the new one is inserted with the current
        // catalogue ID and stored path.
        if (reused)
            dm_.ExecSQL(*sys, QStringLiteral("delete from glOpenList where JYLJ=?1"), {workingCopy});
        dm_.ExecSQL(*sys, QStringLiteral("insert into glOpenList(XMID,XMLJ,JYLJ) values(?1,?2,?3)"),
                    {catalogueId, projectPath, workingCopy});
        // The row is what offers this copy again after a crash: it reaches
        // the stored management file before any edit is made.
        dm_.writeBackManagement();
    }
    if (host_)
        host_->addRecentProject(projectPath);

    // A file outside the catalogue tells its version itself. When it must be
    // upgraded, the fresh working copy is made again from the upgraded file
    // so that the window edits the current structure.
    if (catalogueId == OutsideCatalogue && !reused) {
        QString fileVersion;
        // The version is read from the project row of the fresh copy, opened read-only. An empty
        // version skips the upgrade, and when copying the upgraded file fails, the first copy
        // stays in use.
        if (auto probe = Database::open(workingCopy, nullptr, Database::Mode::ReadOnly))
            fileVersion = probe->scalar(QStringLiteral("select WJBB2 from JBXX where XM")).toString();
        if (!fileVersion.isEmpty() && fileVersion != version() && Upgrader(dm_).UpgradeItem(absolute)) {
            const QString again = dm_.DecDataFile(absolute);
            if (!again.isEmpty()) {
                // The stale copy is removed and its glOpenList row pointed at the new copy before
                // workingCopy changes, since the update matches the old path.
                QFile::remove(workingCopy);
                if (sys)
                    dm_.ExecSQL(*sys, QStringLiteral("update glOpenList set JYLJ=?1 where JYLJ=?2"),
                                {again, workingCopy});
                dm_.writeBackManagement();
                workingCopy = again;
            }
        }
    }

    // A damaged or foreign database is refused before anything works on it;
    // the stored file stays as it is (the repair command may mend it).
    // A copy left unsaved keeps its row: it is the user's work.
    if (!checkProjectFile(dm_, workingCopy).isEmpty()) {
        if (sys && !reused)
            dm_.ExecSQL(*sys, QStringLiteral("delete from glOpenList where JYLJ=?1"), {workingCopy});
        if (!reused)
            QFile::remove(workingCopy);
        workingCopy.clear();
        projectPath.clear();
        resume();
        wait.reset();
        dm_.prompt()->info(QStringLiteral("打开项目失败，请检查。"), kCaptionHint);
        return false;
    }

    caption = absolute;
    // Characters 5 to 7 of the work key are the work ID: a key with 012 there selects work 12.
    // Shorter keys leave work.id as it was.
    if (workKey.size() >= 8)
        work.id = workKey.mid(5, 3).toInt();
    const bool ok = initialise(false);
    resume();
    if (ok && host_)
        host_->setTabCaption(name);
    return ok;
}

bool ProjectSession::initialise(bool isNew) {
    QString error;
    // A failed connection goes through closeWithoutSaving, so the working copy and its glOpenList
    // row stay.
    db_ = Database::open(workingCopy, &error);
    if (!db_) {
        dm_.prompt()->info(QStringLiteral("连接该项目数据库失败，请检查。"), kCaptionHint);
        closeWithoutSaving();
        return false;
    }
    const QString library = quotaLibraryFile(dm_);
    // A library that exists but fails to open is reported, and the project still opens.
    if (!library.isEmpty() && QFileInfo::exists(library) && !library_.open(dm_, *db_, library, &error))
        dm_.prompt()->info(error, kCaptionHint);
    // A new project gets its JBXX rows, the seeded work parameters and the onWorkCreated hook on
    // its first work, which then becomes current.
    if (isNew) {
        const int id =
            ProjectRows::writeNewProjectRows(*db_, dm_.acSys(), caption, dm_.userName, version(),
                                             settingsValue(dm_, QStringLiteral("DefSBCLK")), &error);
        if (id == 0) {
            dm_.prompt()->info(error, kCaptionHint);
            return false;
        }
        seedWorkParameters(dm_, *db_, id, IniFile(dm_.paths().configFile()));
        if (onWorkCreated)
            onWorkCreated(*db_, id);
        work.id = id;
    }
    project = ProjectRows::readProject(*db_);
    // A work ID of 0, or one no longer in JBXX, falls back to the first work by PX. A project with
    // no works still initialises, because work.id is then 0.
    if (work.id == 0 || ProjectRows::readWork(*db_, work.id).id == 0)
        work.id = ProjectRows::firstWork(*db_);
    return selectWork(work.id) || work.id == 0;
}

bool ProjectSession::selectWork(int id) {
    if (!db_)
        return false;
    const WorkInfo w = ProjectRows::readWork(*db_, id);
    // An unknown ID leaves the current work unchanged.
    if (w.id == 0)
        return false;
    work = w;
    return true;
}

// ---- save ------------------------------------------------------------------

bool ProjectSession::save(bool keepOpen) {
    // Reset first so closeSaving can tell a cancelled file dialog from a failed write.
    saveCancelled_ = false;
    if (!db_)
        return false;
    // The beforeSave hook is skipped while a preview is shown.
    if (beforeSave && !previewShown)
        beforeSave();
    // The work row is saved before the project row because updateProjectRow copies the first
    // work's particulars into the project row.
    if (!saveCurrentWork())
        return false;
    return saveProject(keepOpen);
}

bool ProjectSession::saveCurrentWork() {
    // Without a current work there is nothing to write, which counts as success when connected.
    if (!db_ || work.id == 0)
        return db_ != nullptr;
    // The node is found again first, so projectKey is current for markOpened below.
    refindCatalogueNode();
    QString error;
    if (!ProjectRows::saveWork(*db_, work, version(), &error)) {
        dm_.prompt()->info(error, kCaptionHint);
        return false;
    }
    // Read back so the session holds the trimmed texts and the stored date and version.
    work = ProjectRows::readWork(*db_, work.id);
    if (!projectKey.isEmpty())
        Catalogue(dm_).markOpened(Catalogue::workKey(projectKey, work.id));
    return true;
}

void ProjectSession::refindCatalogueNode() {
    Database* sys = dm_.acSys();
    if (catalogueId == NeverSaved || !sys || projectPath.isEmpty())
        return;
    // Node IDs are never reused: a node that still carries the ID and key
    // is this project's.
    if (catalogueId > 0 &&
        sys->scalar(QStringLiteral("select count(1) from glXMGL where ID=?1 and ZLID=FLID and ZLID=?2"),
                    {catalogueId, projectKey}, 0)
                .toInt() > 0)
        return;
    // The catalogue was rebuilt (another project folder made current) while
    // the window was open: the node is found again by its file, or the
    // project is outside the catalogue now; a file outside it may have come
    // in with the rebuild.
    const QueryResult node = sys->query(
        QStringLiteral("select ID,ZLID,PX from glXMGL where ZLID=FLID and "
                       "replace(XMLJ,'\\','/')=replace(?1,'\\','/') collate nocase order by ID limit 1"),
        {projectPath});
    if (!node.ok)
        return;
    const int before = catalogueId;
    if (node.rows.empty()) {
        catalogueId = OutsideCatalogue;
        projectKey.clear();
        projectOrder = 0;
    } else {
        catalogueId = node.rows[0][0].toInt();
        projectKey = node.rows[0][1].toString();
        projectOrder = node.rows[0][2].toInt();
    }
    // Only a changed node ID is written to the open-list row.
    if (catalogueId != before)
        dm_.ExecSQL(*sys, QStringLiteral("update glOpenList set XMID=?1 where JYLJ=?2"),
                    {catalogueId, workingCopy});
}

bool ProjectSession::writeFile() {
    // Written to the absolute form of the stored path; the working copy stays in use afterwards.
    return dm_.EncDataFile(workingCopy, dm_.XDToZD(projectPath), false);
}

bool ProjectSession::saveProject(bool keepOpen) {
    Q_UNUSED(keepOpen); // the connection stays usable while the file is written
    if (!db_)
        return false;
    QString error;
    if (!ProjectRows::updateProjectRow(*db_, project, &error)) {
        dm_.prompt()->info(error, kCaptionHint);
        return false;
    }
    // While a preview is shown, only the project row is updated and no file or catalogue is
    // written.
    if (previewShown)
        return true;

    refindCatalogueNode();
    Catalogue catalogue(dm_);
    const QString prefix = variantPrefix(dm_);
    // A catalogued project syncs its node, carries variants forward and writes the file under one
    // wait window. The node is marked selected only after a successful write.
    if (catalogueId > 0) {
        bool written = false;
        {
            WaitScope wait(batch_ ? nullptr : dm_.waitWindow(), QStringLiteral("正在保存项目，请稍候..."));
            catalogue.syncProject(*db_, catalogueId, projectKey, projectOrder);
            copyVariantsForward(dm_, *db_, prefix);
            written = writeFile();
        }
        if (!written) {
            dm_.prompt()->info(kSaveFailed, kCaptionHint);
            return false;
        }
        const QString key = Catalogue::workKey(projectKey, work.id);
        catalogue.markSelected(key);
        if (host_)
            host_->catalogueChanged(key);
    } else if (catalogueId == NeverSaved) {
        QString chosen;
        bool inside = false;
        // A cancelled dialog marks the save cancelled, so closeSaving discards the never-saved
        // copy instead of keeping it.
        if (!chooseNewFile(QStringLiteral("保存项目"), chosen, true, inside)) {
            saveCancelled_ = true;
            return false;
        }
        if (const QString base = QFileInfo(chosen).completeBaseName().trimmed();
            nameFromChosenFile_ && !base.isEmpty()) {
            // Named before the file and the catalogue are written, so both show the file's name.
            project.name = base;
            work.XMMC = base;
            db_->exec(QStringLiteral("update JBXX set XMMC=?1 where XM or ID=?2"), {base, work.id});
        }
        bool written = false;
        {
            WaitScope wait(batch_ ? nullptr : dm_.waitWindow(), QStringLiteral("正在保存项目，请稍候..."));
            copyVariantsForward(dm_, *db_, prefix);
            written = dm_.EncDataFile(workingCopy, chosen, false);
        }
        if (!written) {
            dm_.prompt()->info(kSaveFailed, kCaptionHint);
            return false;
        }
        // The stored path is set only after the write succeeded, so a failed write leaves the
        // project never saved.
        projectPath = dm_.GetSaveItemPath(chosen);
        // A file inside the current project folder is catalogued. Elsewhere the project stays
        // outside, and its caption and open-list row take the new path.
        if (inside) {
            catalogueNewProject();
        } else {
            catalogueId = OutsideCatalogue;
            // The file's path is what tells an open project apart when it is opened again.
            caption = dm_.XDToZD(projectPath);
            if (Database* sys = dm_.acSys())
                dm_.ExecSQL(*sys, QStringLiteral("update glOpenList set XMID=?1,XMLJ=?2 where JYLJ=?3"),
                            {int(OutsideCatalogue), projectPath, workingCopy});
        }
    } else {
        bool written = false;
        {
            // A project outside the catalogue carries its variants forward like any other.
            WaitScope wait(batch_ ? nullptr : dm_.waitWindow(), QStringLiteral("正在保存项目，请稍候..."));
            copyVariantsForward(dm_, *db_, prefix);
            written = writeFile();
        }
        if (!written) {
            dm_.prompt()->info(kSaveFailed, kCaptionHint);
            return false;
        }
    }
    if (host_)
        host_->setTabCaption(project.name);
    // The catalogue and open-list rows of this save reach the stored
    // management file. After a failed write the working copy holds them and
    // the next write-back takes them along.
    dm_.writeBackManagement();
    return true;
}

bool ProjectSession::chooseNewFile(const QString& title, QString& chosen, bool askOutsideFolder,
                                   bool& insideFolder) {
    // Loops until a file is accepted or the dialog is cancelled. Declining an overwrite or an
    // outside folder shows the dialog again with the last choice proposed.
    const QString folder = currentProjectFolder(dm_);
    QString proposal = folder + project.name.trimmed() + QStringLiteral(".gdxm");
    for (;;) {
        QString file = dm_.prompt()->chooseSaveFile(title, proposal, kProjectFilter);
        if (file.isEmpty())
            return false;
        // A missing extension is added, so a typed plan becomes plan.gdxm; the check ignores case.
        if (!file.endsWith(QStringLiteral(".gdxm"), Qt::CaseInsensitive))
            file += QStringLiteral(".gdxm");
        file = QFileInfo(file).absoluteFilePath();
        proposal = file;
        if (QFileInfo::exists(file) &&
            dm_.prompt()->question(
                QStringLiteral("已有项目文件［%1］，是否进行覆盖？").arg(QFileInfo(file).completeBaseName()),
                Answer::No, false, kCaptionHint) != Answer::Yes)
            continue;
        // The trailing slash makes the folder itself count. With a current folder D:/Work/, both
        // D:/Work/a.gdxm and d:/work/sub/a.gdxm are inside, while an empty current folder puts
        // every file outside.
        const QString chosenFolder = withTrailingSlash(QFileInfo(file).absolutePath());
        insideFolder = !folder.isEmpty() && chosenFolder.startsWith(folder, Qt::CaseInsensitive);
        if (askOutsideFolder && !insideFolder &&
            dm_.prompt()->question(
                QStringLiteral("项目文件不在当前工作目录下［%1］，是否继续？").arg(folder) +
                    QLatin1Char('\n') +
                    QStringLiteral("注：不在工作目录下的项目，“项目管理”窗口中看不到此项目。"),
                Answer::No, false, kCaptionHint) != Answer::Yes)
            continue;
        chosen = file;
        return true;
    }
}

void ProjectSession::catalogueNewProject() {
    Catalogue catalogue(dm_);
    // The node takes the next project order; a failed cataloguing leaves the project outside the
    // catalogue.
    projectOrder = catalogue.nextProjectOrder();
    const int id = catalogue.catalogueWorkingCopy(*db_, projectPath, QString::number(projectOrder));
    if (id <= 0) {
        catalogueId = OutsideCatalogue;
        return;
    }
    catalogueId = id;
    projectKey = Catalogue::projectKey(id);
    // The open-list row gets the new node ID and stored path, so a later open finds the copy under
    // the catalogued project.
    if (Database* sys = dm_.acSys())
        dm_.ExecSQL(*sys, QStringLiteral("update glOpenList set XMID=?1,XMLJ=?2 where JYLJ=?3"),
                    {catalogueId, projectPath, workingCopy});
    const QString key = Catalogue::workKey(projectKey, work.id);
    catalogue.markSelected(key);
    if (host_)
        host_->catalogueChanged(key);
    caption = dm_.XDToZD(projectPath);
    if (host_)
        host_->addRecentProject(projectPath);
}

bool ProjectSession::saveAs() {
    // Writes the working copy to a new file without the outside-folder question. Afterwards the
    // window edits that file as outside the catalogue wherever it lies, and the previous stored
    // file is left unchanged.
    if (!db_)
        return false;
    // Unlike save, beforeSave runs even while a preview is shown.
    if (beforeSave)
        beforeSave();
    if (!saveCurrentWork())
        return false;
    QString file;
    bool inside = false;
    if (!chooseNewFile(QStringLiteral("另存为项目"), file, false, inside))
        return false;
    QString error;
    ProjectRows::updateProjectRow(*db_, project, &error);
    copyVariantsForward(dm_, *db_, variantPrefix(dm_));
    if (!dm_.EncDataFile(workingCopy, file, false)) {
        dm_.prompt()->info(QStringLiteral("另存为项目失败，请检查。"), kCaptionHint);
        return false;
    }
    catalogueId = OutsideCatalogue;
    projectKey.clear();
    projectPath = dm_.GetSaveItemPath(file);
    caption = file;
    if (host_) {
        host_->addRecentProject(projectPath);
        host_->setTabCaption(project.name);
    }
    return true;
}

// ---- close -----------------------------------------------------------------

ProjectSession::CloseResult ProjectSession::close(bool batch) {
    if (!db_)
        return CloseResult::Closed;
    // The ZDBC setting, on when absent, and batch closes save without asking. Otherwise the user
    // is asked, and Cancel keeps the project connected.
    const bool autoSave =
        IniFile(dm_.paths().configFile()).boolValue(QStringLiteral("综合设置"), QStringLiteral("ZDBC"), true);
    if (autoSave || batch)
        return closeSaving();
    const Answer a = dm_.prompt()->question(QStringLiteral("项目［%1］已修改，是否保存？").arg(project.name),
                                            Answer::Cancel, true, kCaptionHint);
    if (a == Answer::Cancel)
        return CloseResult::Cancelled;
    if (a == Answer::Yes)
        return closeSaving();
    // No keeps the working copy and its glOpenList row, so the next open offers the unsaved work.
    closeWithoutSaving();
    return CloseResult::Closed;
}

void ProjectSession::releaseConnection() {
    // The library copy has no glOpenList row and is made again at the next
    // open: it goes with the connection.
    library_.close();
    db_.reset();
}

ProjectSession::CloseResult ProjectSession::closeSaving() {
    if (!db_)
        return CloseResult::Closed;
    if (onLeavingPage)
        onLeavingPage();
    const bool saved = save(false);
    // The connection is released whatever the outcome, before the copy's file is removed.
    releaseConnection();
    if (!saved && !saveCancelled_) {
        // The write failed: the working copy and its glOpenList row stay, so
        // the next open offers the unsaved work again.
        return CloseResult::SaveFailed;
    }
    // Saved, or a project never saved whose file dialog was cancelled: it is
    // discarded.
    if (!workingCopy.isEmpty())
        QFile::remove(workingCopy);
    // Rows are removed by working copy and, when there is a stored path, by that path too, so
    // older leftover rows of the same project go as well. The ?2<>'' condition keeps an empty path
    // from matching rows without one.
    if (Database* sys = dm_.acSys())
        dm_.ExecSQL(*sys, QStringLiteral("delete from glOpenList where JYLJ=?1 or (XMLJ=?2 and ?2<>'')"),
                    {workingCopy, projectPath});
    dm_.writeBackManagement();
    return CloseResult::Closed;
}

void ProjectSession::closeWithoutSaving() {
    // The working copy and its glOpenList row are left for the next open to offer.
    if (onLeavingPage && db_)
        onLeavingPage();
    releaseConnection();
}

} // namespace quarno
