/*
 * Carries catalogued projects through copy, delete, folder clean-up, export and import, and builds
 * or reads the zip packages used for deleted, exported and uncatalogued project files. Each flow
 * follows the same order: check the files, write the package or copy, then change the catalogue
 * rows in the database from `acSys()`. A deletion therefore always leaves a package in the recycle
 * folder first. Each package holds the project files plus an info.ini. That info.ini is built
 * either by `Catalogue::itemInfo` for catalogued projects, or by `describeInIni` from each file's
 * own JBXX table. Imports only accept packages whose file name carries `kPackageMark`, and export
 * names are given that mark.
 */
#include "ProjectFileOps.h"

#include "Catalogue.h"
#include "CatalogueBrowser.h"
#include "Database.h"
#include "IniFile.h"
#include "Package.h"
#include "ProjectRows.h"
#include "ScopedFile.h"
#include "TDM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace quarno {

namespace {

// Every package this code writes has this mark in its file name, and `importPackages` refuses any
// package whose name lacks it.
const QString kPackageMark = QStringLiteral("QNKX17");
const QString kCaptionWarningInfo = QStringLiteral("警告信息");

// Normalised absolute form of a path for comparisons: one separator, no
// "." or ".." steps, symbolic links resolved when the file exists.
QString normalPath(const QString& path) {
    // `canonicalFilePath()` is empty when the file does not exist; the cleaned absolute path is
    // then used instead, so missing files still compare consistently.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString folderOf(const QString& file) {
    // The folder is returned with a trailing slash, so callers can append a bare file name such as
    // `stem + ".gdxm"`.
    return withTrailingSlash(QFileInfo(file).absolutePath());
}

// The project particulars of a stored file's JBXX, for the info.ini of
// files the catalogue does not list.
struct FileDescription {
    // Set only when a project row was found; callers treat a false value as an unreadable file.
    bool ok = false;
    QVariantMap project;
    QList<QVariantMap> works;
};

// Reads a deciphered temporary copy of the file read-only, so the stored file is never opened
// directly. The rows are sorted so that any project row (XM nonzero) comes first. Only that first
// row becomes `project`, rows with XM zero become `works`, and any further project rows are
// dropped. If the first row is a work, `project` stays empty and `ok` stays false.
FileDescription describeFile(TDM& dm, const QString& file) {
    FileDescription d;
    ScopedFile copy(dm.DecDataFile(file));
    if (copy.isEmpty())
        return d;
    std::unique_ptr<Database> db = Database::open(copy.path(), nullptr, Database::Mode::ReadOnly);
    if (!db)
        return d;
    const QueryResult r = db->query(QStringLiteral("SELECT * FROM JBXX ORDER BY (XM<>0) DESC, PX, ID"));
    if (!r.ok || r.rows.empty())
        return d;
    for (size_t i = 0; i < r.size(); ++i) {
        QVariantMap row;
        for (int c = 0; c < r.columns.size(); ++c)
            row.insert(r.columns[c].toUpper(), r.rows[i][c]);
        if (i == 0 && row.value(QStringLiteral("XM")).toInt() != 0)
            d.project = row;
        else if (row.value(QStringLiteral("XM")).toInt() == 0)
            d.works << row;
    }
    d.ok = !d.project.isEmpty();
    return d;
}

QString amountText(const QVariant& v) {
    // Up to 15 significant digits without trailing zeros, so 1234.5 becomes "1234.5" and 100
    // becomes "100".
    return QString::number(v.toDouble(), 'g', 15);
}

// One section of info.ini (the catalogue's layout) describing a file by
// its own JBXX; `entry` is the file's name inside the package.
void describeInIni(IniFile& ini, int section, const FileDescription& d, const QString& entry) {
    // Sections are numbered from 1 with three digits, e.g. section 1 gives "项目001";
    // `importPackages` reads them back in the same form, stopping at the first missing number.
    const QString s = QStringLiteral("项目%1").arg(section, 3, 10, QLatin1Char('0'));
    auto text = [](const QVariantMap& m, const char* c) { return m.value(QLatin1String(c)).toString(); };
    ini.setValue(s, QStringLiteral("XMBH"), text(d.project, "XMBH"));
    ini.setValue(s, QStringLiteral("XMMC"), text(d.project, "XMMC"));
    ini.setValue(s, QStringLiteral("ZYLB"), text(d.project, "ZYLB"));
    ini.setValue(s, QStringLiteral("XMJD"), text(d.project, "XMJD"));
    ini.setValue(s, QStringLiteral("BZDW"), text(d.project, "BZDW"));
    ini.setValue(s, QStringLiteral("BZR"), text(d.project, "BZR"));
    ini.setValue(s, QStringLiteral("GCZJ"), amountText(d.project.value(QStringLiteral("GCZJ"))));
    // Only the first ten characters of the date text are kept, so a value with a time part keeps
    // just its date part.
    ini.setValue(s, QStringLiteral("BZRQ"), text(d.project, "BZRQ").left(10));
    ini.setValue(s, QStringLiteral("XMBB1"), text(d.project, "WJBB1"));
    ini.setValue(s, QStringLiteral("XMBB2"), text(d.project, "WJBB2"));
    ini.setValue(s, QStringLiteral("XMLJ"), entry);
    // Work keys get a two-digit suffix counted from 01 in `works` order, e.g. the second work
    // writes "GCBH02"; its ZLID value is the row ID padded to three digits, so ID 7 becomes "007".
    int n = 0;
    for (const QVariantMap& w : d.works) {
        const QString k = QStringLiteral("%1").arg(++n, 2, 10, QLatin1Char('0'));
        ini.setValue(
            s, QStringLiteral("ZLID") + k,
            QStringLiteral("%1").arg(w.value(QStringLiteral("ID")).toInt(), 3, 10, QLatin1Char('0')));
        ini.setValue(s, QStringLiteral("GCBH") + k, text(w, "XMBH"));
        ini.setValue(s, QStringLiteral("GCMC") + k, text(w, "XMMC"));
        ini.setValue(s, QStringLiteral("ZYLB") + k, text(w, "ZYLB"));
        ini.setValue(s, QStringLiteral("XMJD") + k, text(w, "XMJD"));
        ini.setValue(s, QStringLiteral("GCZJ") + k, amountText(w.value(QStringLiteral("GCZJ"))));
        ini.setValue(s, QStringLiteral("BZDW") + k, text(w, "BZDW"));
        ini.setValue(s, QStringLiteral("BZR") + k, text(w, "BZR"));
        ini.setValue(s, QStringLiteral("BZRQ") + k, text(w, "BZRQ").left(10));
        ini.setValue(s, QStringLiteral("WJBB1") + k, text(w, "WJBB1"));
        ini.setValue(s, QStringLiteral("WJBB2") + k, text(w, "WJBB2"));
    }
}

} // namespace

ProjectFileOps::ProjectFileOps(TDM& dm) : dm_(dm) {}

// ---- packages outside the catalogue -------------------------------------------

FilesPackageResult packageProjectFiles(TDM& dm, const QString& target, const QStringList& files) {
    FilesPackageResult result;
    IniFile ini;
    QList<PackageEntry> entries;
    QSet<QString> taken{QStringLiteral("info.ini")};
    int section = 0;
    for (const QString& file : files) {
        // Paths that are not regular files get an empty description and end up in `skipped` like
        // unreadable ones.
        const FileDescription d = QFileInfo(file).isFile() ? describeFile(dm, file) : FileDescription();
        if (!d.ok) {
            result.skipped << QStringLiteral("%1（无法读取）").arg(file);
            continue;
        }
        const QFileInfo info(file);
        QString entry = info.fileName();
        // Clashing names gain "-01", "-02", … before the suffix: a second "a.gdxm" becomes
        // "a-01.gdxm", and a third becomes "a-02.gdxm".
        for (int n = 1; taken.contains(entry.toLower()); ++n)
            entry = info.completeBaseName() + QStringLiteral("-%1.").arg(n, 2, 10, QLatin1Char('0')) +
                    info.suffix();
        taken.insert(entry.toLower());
        entries << PackageEntry{info.absoluteFilePath(), entry};
        result.files << entry;
        describeInIni(ini, ++section, d, entry);
    }
    if (!result.skipped.isEmpty() || entries.isEmpty()) {
        // The empty-input case (no files given) gets its own message; any skipped file gives the
        // "unreadable" message instead.
        result.error = entries.isEmpty() && result.skipped.isEmpty() ? QStringLiteral("没有项目文件")
                                                                     : QStringLiteral("项目文件无法读取");
        result.files.clear();
        return result;
    }
    // info.ini is added last, after every project entry has its section written.
    entries << PackageEntry::fromData(QStringLiteral("info.ini"), ini.toText().toUtf8());
    result.ok = writePackage(target, entries, &result.error);
    if (!result.ok)
        result.files.clear();
    return result;
}

FilesPackageResult unpackProjectFiles(TDM& dm, const QString& package, const QString& folder,
                                      const UnpackLimits& limits) {
    FilesPackageResult result;
    // The target folder is created first because the staging folder has to live inside it.
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("无法建立目录 %1").arg(folder);
        return result;
    }
    const QString target = withTrailingSlash(QFileInfo(folder).absoluteFilePath());
    // Staged inside the target, so the checked files arrive by rename and a
    // failed run leaves nothing but what was checked.
    QTemporaryDir staging(target + QStringLiteral(".unpack-XXXXXX"));
    if (!staging.isValid()) {
        result.error = staging.errorString();
        return result;
    }
    // `limits` is passed to `unpackPackage` as given; entries it skips are carried into this
    // result ahead of the per-file reasons added below.
    const UnpackResult unpacked = unpackPackage(package, staging.path(), limits);
    if (!unpacked.ok) {
        result.error = unpacked.error;
        return result;
    }
    result.skipped = unpacked.skipped;
    for (const QString& name : unpacked.files) {
        // The package's own info.ini is never copied out; it is neither reported nor moved, and
        // goes away with the staging folder.
        if (name.compare(QStringLiteral("info.ini"), Qt::CaseInsensitive) == 0)
            continue;
        const QString staged = staging.filePath(name);
        if (!name.endsWith(QStringLiteral(".gdxm"), Qt::CaseInsensitive)) {
            result.skipped << QStringLiteral("%1（不是项目文件）").arg(name);
            continue;
        }
        bool readable = false;
        {
            ScopedFile copy(dm.DecDataFile(staged));
            std::unique_ptr<Database> db =
                copy.isEmpty() ? nullptr : Database::open(copy.path(), nullptr, Database::Mode::ReadOnly);
            // A file counts as a project only if it deciphers, opens, and has at least one JBXX
            // row with XM nonzero.
            readable =
                db && db->scalar(QStringLiteral("SELECT count(1) FROM JBXX WHERE XM"), {}, 0).toInt() > 0;
        }
        if (!readable) {
            result.skipped << QStringLiteral("%1（无法读取）").arg(name);
            continue;
        }
        // `uniqueFileIn` picks a name not already used in the target, so an existing project with
        // the same name is not overwritten.
        const QString written = uniqueFileIn(target, name);
        if (!QFile::rename(staged, written)) {
            result.skipped << QStringLiteral("%1（无法写入）").arg(name);
            continue;
        }
        result.files << written;
    }
    // The result is marked ok even when every file was skipped; callers must look at `files` and
    // `skipped` to see what arrived.
    result.ok = true;
    return result;
}

QString ProjectFileOps::recycleFolder() const {
    return dm_.paths().program(QStringLiteral("回收站/"));
}

QString ProjectFileOps::stagingParent() const {
    const QString parent = dm_.paths().program(QStringLiteral("temp/"));
    // The folder is created on each call so a `QTemporaryDir` can be made inside it.
    QDir().mkpath(parent);
    return parent;
}

QString ProjectFileOps::dateText() const {
    return today.toString(QStringLiteral("yyyyMMdd"));
}

QString ProjectFileOps::desktopFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Falls back to the home folder when the platform reports no desktop or it is not a directory.
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return QDir::homePath();
}

bool ProjectFileOps::isOpen(const QString& file) const {
    // `isProjectOpen` is an optional callback; when none is set, no file counts as open and
    // deletes are not refused.
    return isProjectOpen && isProjectOpen(file);
}

// `nodeId` may be any row of the project in glXMGL: the self-join finds the project row, which has
// ZLID equal to FLID and equal to the node's FLID. `project` is reset only once that row is found,
// so on failure it is left untouched.
bool ProjectFileOps::readProject(int nodeId, CatalogueProject& project) const {
    Database* ac = dm_.acSys();
    if (!ac)
        return false;
    const QueryResult r =
        ac->query(QStringLiteral("SELECT p.ID, p.FLID, p.XMBH, p.XMMC, p.XMLJ FROM glXMGL n "
                                 "JOIN glXMGL p ON p.ZLID=n.FLID AND p.ZLID=p.FLID "
                                 "WHERE n.ID=?1"),
                  {nodeId});
    if (!r.ok || r.rows.empty())
        return false;
    project = CatalogueProject();
    project.id = r.rows[0][0].toInt();
    project.key = r.rows[0][1].toString();
    project.number = r.rows[0][2].toString();
    project.name = r.rows[0][3].toString();
    // XMLJ is stored as relative text; `XDToZD` turns it into the path used on disk.
    project.file = dm_.XDToZD(r.rows[0][4].toString());
    // Works are the other rows under the project key (ZLID differing from FLID), kept in FXPX then
    // ID order.
    const QueryResult works = ac->query(QStringLiteral("SELECT ID, ZLID, XMMC FROM glXMGL WHERE FLID=?1 AND "
                                                       "ZLID<>FLID ORDER BY FXPX, ID"),
                                        {project.key});
    for (const auto& row : works.rows)
        project.works << CatalogueProject::Work{row[0].toInt(), row[1].toString().mid(5, 3).toInt(),
                                                row[2].toString()};
    return true;
}

// ---- copy ---------------------------------------------------------------------

int ProjectFileOps::copyProject(const CatalogueProject& project, const QList<int>& jbxxIds,
                                const QString& newName) {
    Database* ac = dm_.acSys();
    UserPrompt* prompt = dm_.prompt();
    if (!ac)
        return -1;
    if (jbxxIds.isEmpty()) {
        prompt->info(QStringLiteral("请选择要复制的项目或分项工程。"));
        return -1;
    }
    const QString name = newName.trimmed();
    // The name is checked both before and after `sanitizeFileName`, so a name made only of
    // characters that are not allowed in file names is refused too.
    const QString fileStem = sanitizeFileName(name);
    if (name.isEmpty() || fileStem.isEmpty()) {
        prompt->info(QStringLiteral("粘贴的项目名称不能为空。"));
        return -1;
    }
    if (!QFileInfo(project.file).isFile()) {
        prompt->info(QStringLiteral("找不到项目［%1］，请检查。").arg(project.name));
        return -1;
    }
    WaitScope wait(dm_.waitWindow(), QStringLiteral("正在复制项目，请稍候..."));
    const QString target =
        StoredFiles::GetOnlyFile(folderOf(project.file) + fileStem + QStringLiteral(".gdxm"));

    // The source is only deciphered; its own file never changes.
    ScopedFile copy(dm_.DecDataFile(project.file));
    bool ok = !copy.isEmpty();
    if (ok) {
        std::unique_ptr<Database> db = Database::open(copy.path());
        // Every project row (XM nonzero) is renamed; work rows keep their own names.
        ok = db && db->exec(QStringLiteral("UPDATE JBXX SET XMMC=?1 WHERE XM"), {name});
        if (ok) {
            QSet<int> keep(jbxxIds.begin(), jbxxIds.end());
            // The loop stops deleting at the first failure, because each step checks `ok`.
            const QueryResult works = db->query(QStringLiteral("SELECT ID FROM JBXX WHERE NOT XM"));
            ok = works.ok;
            bool removed = false;
            for (const auto& row : works.rows)
                if (ok && !keep.contains(row[0].toInt())) {
                    ok = ProjectRows::deleteWork(*db, row[0].toInt());
                    removed = true;
                }
            // Totals are recomputed only when at least one work was removed; an unchanged copy
            // keeps its stored totals.
            if (ok && removed)
                ok = ProjectRows::refreshProjectTotals(*db);
        }
        // The database is closed before the temporary copy is enciphered into the target, so all
        // writes are in the file being read.
        db.reset();
    }
    if (ok)
        ok = dm_.EncDataFile(copy.path(), target, true);
    if (!ok) {
        // Any failure up to this point removes the possibly half-written target, and the source
        // file is left untouched.
        QFile::remove(target);
        wait.change(QString());
        prompt->info(QStringLiteral("复制项目失败，请检查。"));
        return -1;
    }
    copy.release();

    Catalogue catalogue(dm_);
    // The new project is placed after every existing one in the catalogue order.
    const int id = catalogue.catalogueProjectFile(target, QString::number(catalogue.nextProjectOrder()));
    if (id < 0) {
        QFile::remove(target);
        prompt->info(QStringLiteral("复制项目失败，请检查。"));
        return -1;
    }
    const QString version = TDM::GetFileVerSion();
    // All catalogue rows under the new project key get the running program's version in both
    // version columns.
    dm_.ExecSQL(*ac, QStringLiteral("UPDATE glXMGL SET WJBB1=?1, WJBB2=?1 WHERE FLID=?2"),
                {version, Catalogue::projectKey(id)});
    // The new project becomes the only ticked one in the browser.
    CatalogueBrowser(dm_).tickOnly(id);
    return id;
}

// ---- delete -------------------------------------------------------------------

bool ProjectFileOps::refuseOpen(const CatalogueProject& project) {
    // Returns true, after telling the user, when the project is open, so callers can simply stop.
    if (!isOpen(project.file))
        return false;
    dm_.prompt()->info(QStringLiteral("项目［%1］正在打开，不能删除。").arg(project.name));
    return true;
}

// A delete is "whole" when every work of the project is in `jbxxIds`; this also holds for a
// project with no works. A whole delete packs the file and info.ini into the recycle folder,
// removes the file, and drops every catalogue row with the project key. A partial delete writes a
// reduced file over the original and drops only the chosen work rows. In both cases the package
// comes first, so a failure before it leaves files and catalogue as they were.
bool ProjectFileOps::deleteProject(const CatalogueProject& project, const QList<int>& jbxxIds) {
    Database* ac = dm_.acSys();
    UserPrompt* prompt = dm_.prompt();
    if (!ac || refuseOpen(project))
        return false;
    if (jbxxIds.isEmpty()) {
        prompt->info(QStringLiteral("请选择要删除的项目或分项工程。"));
        return false;
    }
    QSet<int> chosen(jbxxIds.begin(), jbxxIds.end());
    QList<int> workNodes;
    bool whole = true;
    // Works are matched by their JBXX ID, while the catalogue rows to delete are collected by node
    // ID.
    for (const auto& w : project.works) {
        if (chosen.contains(w.jbxxId))
            workNodes << w.nodeId;
        else
            whole = false;
    }
    WaitScope wait(dm_.waitWindow(), QStringLiteral("正在删除项目，请稍候..."));
    const bool hasFile = QFileInfo(project.file).isFile();
    auto failed = [&](const QString& why) {
        wait.change(QString());
        prompt->info(QStringLiteral("删除项目失败，项目文件和项目目录均未改动。") +
                     (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
        return false;
    };

    // Partial: the reduced file is made before anything is packed or
    // deleted; the package keeps the file as it was.
    ScopedFile reduced(whole || !hasFile ? QString() : dm_.DecDataFile(project.file));
    // A partial delete needs the file itself; the reduced copy is built fully before the package
    // is written, so a failure here changes nothing.
    if (!whole) {
        if (!hasFile)
            return failed(QStringLiteral("找不到项目［%1］").arg(project.name));
        std::unique_ptr<Database> db = reduced.isEmpty() ? nullptr : Database::open(reduced.path());
        bool ok = db != nullptr;
        for (int id : jbxxIds)
            ok = ok && ProjectRows::deleteWork(*db, id);
        ok = ok && ProjectRows::refreshProjectTotals(*db);
        db.reset();
        if (!ok)
            return failed(QString());
    }

    // A project whose file is missing still gets a package, holding only info.ini, with an empty
    // entry name given to `itemInfo`.
    const QString entryName = hasFile ? QFileInfo(project.file).fileName() : QString();
    QList<PackageEntry> entries;
    if (hasFile)
        entries << PackageEntry{project.file, entryName};
    bool described = false;
    // A whole delete describes the project node; a partial delete describes only the chosen work
    // nodes.
    const QByteArray info = Catalogue(dm_).itemInfo(whole ? QList<int>{project.id} : workNodes, whole,
                                                    {{project.id, entryName}}, &described);
    if (!described)
        return failed(QString());
    entries << PackageEntry::fromData(QStringLiteral("info.ini"), info);

    // The file name is capped at 60 characters from the project name, with a fixed fallback when
    // nothing usable is left after sanitising.
    QString stem = sanitizeFileName(project.name, 60);
    if (stem.isEmpty())
        stem = QStringLiteral("未命名");
    QDir().mkpath(recycleFolder());
    // The package name combines the name stem, today's date and `kPackageMark`; `uniqueFileIn`
    // keeps an earlier package of the same day from being overwritten.
    const QString package = uniqueFileIn(
        recycleFolder(), QStringLiteral("删除项目 %1-%2-%3.zip").arg(stem, dateText(), kPackageMark));
    QString error;
    if (!writePackage(package, entries, &error))
        return failed(error);

    // The package is in place: now the originals may go.
    if (whole) {
        if (hasFile && !QFile::remove(project.file)) {
            // If the file cannot be removed, the package just written is removed too, so the
            // recycle folder does not show a deletion that did not happen.
            QFile::remove(package);
            return failed(QStringLiteral("无法删除文件 %1").arg(project.file));
        }
        dm_.ExecSQL(*ac, QStringLiteral("DELETE FROM glXMGL WHERE FLID=?1"), {project.key});
        return true;
    }
    // The reduced copy replaces the original file; if that fails, the package is withdrawn and the
    // catalogue is left alone.
    if (!dm_.EncDataFile(reduced.path(), project.file, true)) {
        QFile::remove(package);
        return failed(dm_.files().lastWriteError());
    }
    reduced.release();
    // The file has changed already: every catalogue row that can follow it does.
    WriteBatch batch(*ac);
    for (int node : workNodes)
        dm_.ExecSQL(*ac, QStringLiteral("DELETE FROM glXMGL WHERE ID=?1"), {node});
    // The project's GCZJ becomes the sum of its remaining works' GCZJ, or 0 if none are left.
    dm_.ExecSQL(*ac,
                QStringLiteral("UPDATE glXMGL SET GCZJ=(SELECT coalesce(sum(GCZJ),0) FROM glXMGL w WHERE "
                               "w.FLID=?1 AND w.ZLID<>w.FLID) WHERE ID=?2"),
                {project.key, project.id});
    return true;
}

// Deletes all ticked projects into one package after a confirmation. A single open project stops
// the whole operation before anything is written. Ticked nodes whose project cannot be read are
// left out silently.
bool ProjectFileOps::deleteTicked() {
    Database* ac = dm_.acSys();
    UserPrompt* prompt = dm_.prompt();
    if (!ac)
        return false;
    const QList<int> ticked = CatalogueBrowser(dm_).tickedProjects();
    if (ticked.isEmpty())
        return false;
    if (prompt->question(QStringLiteral("确实要删除选择的项目吗？"), Answer::No, false,
                         kCaptionWarningInfo) != Answer::Yes)
        return false;
    QList<CatalogueProject> projects;
    for (int id : ticked) {
        CatalogueProject p;
        if (!readProject(id, p))
            continue;
        if (refuseOpen(p))
            return false;
        projects << p;
    }
    if (projects.isEmpty())
        return false;

    WaitScope wait(dm_.waitWindow(), QStringLiteral("正在删除选择的项目，请稍候..."));
    auto failed = [&](const QString& why) {
        wait.change(QString());
        prompt->info(QStringLiteral("删除项目失败，项目文件和项目目录均未改动。") +
                     (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
        return false;
    };
    // Two ticked projects may share a base name (sub-folders): each gets a
    // unique entry name, which info.ini names.
    QList<PackageEntry> entries;
    // Maps a project ID to its entry name inside the package, so `itemInfo` can point each section
    // at the right entry.
    QHash<int, QString> names;
    QSet<QString> taken;
    for (const CatalogueProject& p : projects) {
        // Projects whose file is missing are not packed, but their catalogue rows are still
        // deleted below.
        if (!QFileInfo(p.file).isFile())
            continue;
        QString entry = QFileInfo(p.file).fileName();
        for (int n = 1; taken.contains(entry.toLower()); ++n)
            entry = QFileInfo(p.file).completeBaseName() +
                    QStringLiteral("-%1.").arg(n, 2, 10, QLatin1Char('0')) + QFileInfo(p.file).suffix();
        taken.insert(entry.toLower());
        names.insert(p.id, entry);
        entries << PackageEntry{p.file, entry};
    }
    QList<int> ids;
    for (const CatalogueProject& p : projects)
        ids << p.id;
    bool described = false;
    const QByteArray info = Catalogue(dm_).itemInfo(ids, true, names, &described);
    if (!described)
        return failed(QString());
    entries << PackageEntry::fromData(QStringLiteral("info.ini"), info);

    QString stem = sanitizeFileName(projects.first().name, 60);
    if (stem.isEmpty())
        stem = QStringLiteral("未命名");
    // With more than one project, the first name is followed by a marker and the count appears in
    // the package name, e.g. "删除项目 A 等(3个项目)-<date>-<mark>.zip".
    if (projects.size() > 1)
        stem += QStringLiteral(" 等");
    QDir().mkpath(recycleFolder());
    const QString package = uniqueFileIn(recycleFolder(), QStringLiteral("删除项目 %1(%2个项目)-%3-%4.zip")
                                                              .arg(stem)
                                                              .arg(projects.size())
                                                              .arg(dateText(), kPackageMark));
    QString error;
    if (!writePackage(package, entries, &error))
        return failed(error);

    // Each file is gone before its rows go: the catalogue follows the files one by one.
    WriteBatch batch(*ac);
    QStringList kept;
    for (const CatalogueProject& p : projects) {
        // A file that cannot be removed keeps its catalogue rows and is reported; the others
        // proceed, so the result can be partial, and only a full success returns true.
        if (QFileInfo(p.file).isFile() && !QFile::remove(p.file)) {
            kept << p.name;
            continue;
        }
        dm_.ExecSQL(*ac, QStringLiteral("DELETE FROM glXMGL WHERE FLID=?1"), {p.key});
    }
    batch.commit();
    if (!kept.isEmpty()) {
        wait.change(QString());
        prompt->info(QStringLiteral("以下项目文件无法删除，仍留在项目目录中：\n") +
                     kept.join(QLatin1Char('\n')));
    }
    return kept.isEmpty();
}

// ---- clean-up -----------------------------------------------------------------

bool ProjectFileOps::cleanUpFolder() {
    Database* ac = dm_.acSys();
    UserPrompt* prompt = dm_.prompt();
    if (!ac)
        return false;
    const QString folder = Catalogue(dm_).currentProjectFolder();
    if (folder.isEmpty())
        return false;
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(folder));
    if (prompt->question(QStringLiteral("确实要整理当前工作目录［%1］吗？").arg(shown) + QLatin1Char('\n') +
                             QStringLiteral("注：此操作会把不在管理中的项目移入“回收站”"),
                         Answer::No) != Answer::Yes)
        return false;
    WaitScope wait(dm_.waitWindow(), QStringLiteral("正在整理当前工作目录，请稍候..."));

    // Stored paths are ".\"-relative text: compared as normalised absolute
    // paths, never as written.
    QSet<QString> catalogued;
    for (const auto& row : ac->query(QStringLiteral("SELECT XMLJ FROM glXMGL WHERE ZLID=FLID")).rows)
        if (!row[0].toString().trimmed().isEmpty())
            catalogued.insert(normalPath(dm_.XDToZD(row[0].toString())));
    QStringList moving;
    for (const QString& name : StoredFiles::TraDir(folder, QStringLiteral("*.gdxm"), true)) {
        // Names from `TraDir` are appended to `folder`, so they are taken as relative to it.
        const QString file = folder + name;
        if (QFileInfo(file).isFile() && !catalogued.contains(normalPath(file)) && !isOpen(file))
            moving << file;
    }
    if (moving.isEmpty())
        return true;

    auto failed = [&](const QString& why) {
        wait.change(QString());
        prompt->info(QStringLiteral("整理当前工作目录失败，项目文件均未改动。") +
                     (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
        return false;
    };
    IniFile ini;
    QList<PackageEntry> entries;
    int section = 0;
    // Every moving file is packed, but only readable ones get an info.ini section; sections stay
    // numbered without gaps because `section` counts readable files only.
    for (const QString& file : moving) {
        const QString entry = QFileInfo(file).fileName();
        entries << PackageEntry{file, entry};
        const FileDescription d = describeFile(dm_, file);
        if (!d.ok)
            continue;
        describeInIni(ini, ++section, d, entry);
    }
    entries << PackageEntry::fromData(QStringLiteral("info.ini"), ini.toText().toUtf8());

    // The current folder's own name, cut to 40 characters, goes into the package name together
    // with the file count.
    QString last = sanitizeFileName(QDir(folder).dirName(), 40);
    QDir().mkpath(recycleFolder());
    const QString package = uniqueFileIn(recycleFolder(), QStringLiteral("整理目录［%1］(%2个项目)-%3-%4.zip")
                                                              .arg(last)
                                                              .arg(moving.size())
                                                              .arg(dateText(), kPackageMark));
    QString error;
    if (!writePackage(package, entries, &error))
        return failed(error);
    // Files are removed only after the package is written; files that cannot be removed stay in
    // place and are listed, and the result is then false.
    QStringList kept;
    for (const QString& file : moving)
        if (!QFile::remove(file))
            kept << QFileInfo(file).fileName();
    if (!kept.isEmpty()) {
        wait.change(QString());
        prompt->info(QStringLiteral("以下项目文件无法删除，仍留在项目目录中：\n") +
                     kept.join(QLatin1Char('\n')));
    }
    return kept.isEmpty();
}

// ---- export -------------------------------------------------------------------

QString ProjectFileOps::proposedExportName(const QStringList& names) const {
    QString first = names.isEmpty() ? QString() : names.first();
    if (first.size() > 50)
        first = first.left(50) + QStringLiteral("...");
    if (names.size() > 1)
        first += QStringLiteral("等(%1个项目)").arg(names.size());
    QString stem = sanitizeFileName(first, 120);
    if (stem.isEmpty())
        stem = QStringLiteral("项目");
    return stem + QLatin1Char('-') + dateText();
}

// Ensures a ".zip" suffix and the package mark: "out" becomes "out.zip" and then "out-<mark>.zip";
// names whose file part already holds the mark are kept. The cut of four characters removes the
// ".zip" that is always present by then.
QString markedPackageName(const QString& chosen) {
    QString name = chosen;
    if (!name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        name += QStringLiteral(".zip");
    if (!QFileInfo(name).fileName().contains(kPackageMark))
        name = name.left(name.size() - 4) + QStringLiteral("-") + kPackageMark + QStringLiteral(".zip");
    return name;
}

// Ticked nodes whose project cannot be read still go to `exportTo`; they only leave no name in the
// proposed file name.
bool ProjectFileOps::exportTicked() {
    UserPrompt* prompt = dm_.prompt();
    const QList<int> ticked = CatalogueBrowser(dm_).tickedProjects();
    if (ticked.isEmpty()) {
        prompt->info(QStringLiteral("请选择要导出的项目。"));
        return false;
    }
    QStringList names;
    for (int id : ticked) {
        CatalogueProject p;
        if (readProject(id, p))
            names << p.name;
    }
    const QString proposed = desktopFolder() + QLatin1Char('/') + proposedExportName(names);
    // Declining to overwrite reopens the dialog with the original proposal; an empty choice
    // (cancel) ends the loop with false.
    for (;;) {
        QString chosen = prompt->chooseSaveFile(QStringLiteral("导出选择的项目"), proposed,
                                                QStringLiteral("恒屿格式-压缩文件(*.zip)"));
        if (chosen.isEmpty())
            return false;
        chosen = markedPackageName(chosen);
        if (QFileInfo::exists(chosen) &&
            prompt->question(QStringLiteral("压缩文件重复，是否进行覆盖？") + QLatin1Char('\n') + chosen,
                             Answer::No) != Answer::Yes)
            continue; // back to the save dialog
        return exportTo(chosen, ticked);
    }
}

// Files are packed from where they are; nodes without a found project or without an existing file
// are skipped. If nothing is left, `described` stays false and the export fails with a message
// instead of writing an empty package.
bool ProjectFileOps::exportTo(const QString& target, const QList<int>& projectIds) {
    UserPrompt* prompt = dm_.prompt();
    WaitScope wait(dm_.waitWindow(), QStringLiteral("正在导出项目，请稍候..."));
    // The files go into the package from where they are, info.ini from
    // memory; the chosen nodes' projects are read in one query.
    const QHash<int, ProjectFile> files = projectFiles(projectIds);
    QList<PackageEntry> entries;
    QHash<int, QString> names;
    QSet<QString> taken;
    QList<int> ids;
    for (int id : projectIds) {
        const auto found = files.constFind(id);
        if (found == files.constEnd() || !QFileInfo(found->file).isFile())
            continue;
        const QFileInfo info(found->file);
        QString entry = info.fileName();
        // Same renaming as in `packageProjectFiles`, so two projects in different sub-folders that
        // share a file name get "name-01" and similar entries.
        for (int n = 1; taken.contains(entry.toLower()); ++n)
            entry = info.completeBaseName() + QStringLiteral("-%1.").arg(n, 2, 10, QLatin1Char('0')) +
                    info.suffix();
        taken.insert(entry.toLower());
        names.insert(found->projectId, entry);
        entries << PackageEntry{found->file, entry};
        ids << found->projectId;
    }
    bool described = false;
    const QByteArray info =
        ids.isEmpty() ? QByteArray() : Catalogue(dm_).itemInfo(ids, true, names, &described);
    QString error;
    // The comma operator appends info.ini and then writes the package; `&&` stops both when
    // `itemInfo` did not describe the projects.
    const bool ok = described && (entries << PackageEntry::fromData(QStringLiteral("info.ini"), info),
                                  writePackage(target, entries, &error));
    if (!ok) {
        wait.change(QString());
        prompt->info(QStringLiteral("导出项目失败，请检查。") +
                     (error.isEmpty() ? QString() : QLatin1Char('\n') + error));
    }
    return ok;
}

// Maps each given node ID to its project's row ID and disk path. IDs with no matching project are
// simply absent from the result.
QHash<int, ProjectFileOps::ProjectFile> ProjectFileOps::projectFiles(const QList<int>& nodeIds) const {
    QHash<int, ProjectFile> out;
    Database* ac = dm_.acSys();
    if (!ac)
        return out;
    // Bounded batches stay far below SQLite's limit on bound parameters.
    constexpr qsizetype batch = 500;
    // Example: 1200 IDs run as queries of 500, 500 and 200; the placeholders restart at ?1 in each
    // batch because `params` is rebuilt per batch.
    for (qsizetype from = 0; from < nodeIds.size(); from += batch) {
        const QList<int> part = nodeIds.mid(from, batch);
        QVariantList params;
        QStringList marks;
        for (int id : part) {
            params << id;
            marks << QStringLiteral("?%1").arg(params.size());
        }
        const QueryResult r = ac->query(QStringLiteral("SELECT n.ID, p.ID, p.XMLJ FROM glXMGL n "
                                                       "JOIN glXMGL p ON p.ZLID=n.FLID AND p.ZLID=p.FLID "
                                                       "WHERE n.ID IN (%1)")
                                            .arg(marks.join(QLatin1Char(','))),
                                        params);
        for (const auto& row : r.rows)
            out.insert(row[0].toInt(), ProjectFile{row[1].toInt(), dm_.XDToZD(row[2].toString())});
    }
    return out;
}

// ---- import -------------------------------------------------------------------

bool ProjectFileOps::importPackagesDialog() {
    const QStringList chosen =
        dm_.prompt()->chooseOpenFiles(QStringLiteral("导入项目(可多选)"), desktopFolder(),
                                      QStringLiteral("恒屿格式-压缩文件(*.zip *.rar)"));
    // A cancelled dialog returns false without calling `importPackages`.
    return !chosen.isEmpty() && importPackages(chosen);
}

// Unpacks each marked package into its own numbered sub-folder ("00", "01", …) of a temporary
// staging folder, so equal entry names from different packages do not collide. It then collects
// the project files named by the package's info.ini sections and lets `chooseImports` pick among
// them when there is more than one. Finally it imports the picked files through
// `importCheckedFiles`. The staging folder is deleted when `staging` goes out of scope.
bool ProjectFileOps::importPackages(const QStringList& packages) {
    UserPrompt* prompt = dm_.prompt();
    if (!dm_.acSys())
        return false;
    QTemporaryDir staging(stagingParent() + QStringLiteral("import-XXXXXX"));
    if (!staging.isValid()) {
        prompt->info(QStringLiteral("导入项目失败，请检查。") + QLatin1Char('\n') + staging.errorString());
        return false;
    }
    QStringList skipped;
    QList<PackagedProject> found;
    {
        WaitScope wait(dm_.waitWindow(), QStringLiteral("正在导入项目，请稍候..."));
        int number = 0;
        for (const QString& package : packages) {
            // Only packages this program wrote carry the mark; anything else
            // is named in the closing message rather than passed over in silence.
            if (!QFileInfo(package).fileName().contains(kPackageMark)) {
                skipped << QStringLiteral("%1（不是本系统导出的项目压缩文件）")
                               .arg(QFileInfo(package).fileName());
                continue;
            }
            const QString sub = staging.filePath(QStringLiteral("%1").arg(number++, 2, 10, QLatin1Char('0')));
            QDir().mkpath(sub);
            const UnpackResult unpacked = unpackPackage(package, sub);
            const QString packageName = QFileInfo(package).fileName();
            if (!unpacked.ok) {
                skipped << QStringLiteral("%1（%2）").arg(packageName, unpacked.error);
                continue;
            }
            for (const QString& s : unpacked.skipped)
                skipped << QStringLiteral("%1：%2").arg(packageName, s);
            const QSet<QString> files(unpacked.files.begin(), unpacked.files.end());
            IniFile ini(sub + QStringLiteral("/info.ini"));
            for (int n = 1;; ++n) {
                const QString section = QStringLiteral("项目%1").arg(n, 3, 10, QLatin1Char('0'));
                if (!ini.sections().contains(section))
                    break;
                // XMLJ names a file of this package and nothing else.
                QString xmlj = ini.value(section, QStringLiteral("XMLJ"));
                xmlj.replace(QLatin1Char('\\'), QLatin1Char('/'));
                // Only the last path segment is used, after turning backslashes into slashes, so
                // XMLJ cannot point outside the package's sub-folder. It must end in .gdxm and
                // match an unpacked file name exactly, with case counting.
                const QString base = sanitizeFileName(xmlj.section(QLatin1Char('/'), -1), 120);
                if (base.isEmpty() || !base.endsWith(QStringLiteral(".gdxm"), Qt::CaseInsensitive) ||
                    !files.contains(base) || base == QStringLiteral("info.ini"))
                    continue;
                found << PackagedProject{sub + QLatin1Char('/') + base,
                                         ini.value(section, QStringLiteral("XMBH")),
                                         ini.value(section, QStringLiteral("XMMC")), true};
            }
        }
    }
    if (found.isEmpty() && skipped.isEmpty()) {
        prompt->info(QStringLiteral("所选压缩文件中没有可导入的项目。"));
        return false;
    }
    // Without a `chooseImports` callback, or with a single project, every found project stays
    // ticked; a cancelled choice ends the import.
    if (found.size() > 1 && chooseImports && !chooseImports(found))
        return false;
    QStringList files;
    for (const PackagedProject& p : found)
        if (p.ticked)
            files << p.file;
    QList<int> imported;
    if (!files.isEmpty()) {
        WaitScope wait(dm_.waitWindow(), QStringLiteral("正在导入项目，请稍候..."));
        imported = importCheckedFiles(files, skipped, false);
    }
    if (!imported.isEmpty())
        CatalogueBrowser(dm_).tickOnly(imported.first());
    if (!skipped.isEmpty())
        prompt->info(QStringLiteral("以下内容未导入：\n") + skipped.join(QLatin1Char('\n')));
    return !imported.isEmpty();
}

QList<int> ProjectFileOps::importCheckedFiles(const QStringList& files, QStringList& skipped,
                                              bool withProgress) {
    Database* ac = dm_.acSys();
    QList<int> ids;
    const QString folder = Catalogue(dm_).currentProjectFolder();
    if (!ac || folder.isEmpty())
        return ids;
    Progress* progress = withProgress ? dm_.progress() : nullptr;
    const int total = int(files.size());
    if (progress)
        progress->start(QStringLiteral("导入项目文件"), total);
    Catalogue catalogue(dm_);
    QStringList copies;
    AllOrNothing savepoint(*ac, QStringLiteral("import_projects"));
    // Catalogue order numbers run on from the next free one and advance only for files that were
    // catalogued, so they stay consecutive.
    int order = catalogue.nextProjectOrder();
    for (int i = 0; i < total; ++i) {
        const QString& file = files[i];
        if (progress)
            progress->step(i + 1,
                           QStringLiteral("共有%1个项目，正在导入第%2个项目...").arg(total).arg(i + 1));
        // The file itself is the source: it must decipher and hold a
        // project row before anything is copied or catalogued.
        ScopedFile copy(dm_.DecDataFile(file));
        std::unique_ptr<Database> db = copy.isEmpty() ? nullptr : Database::open(copy.path());
        const bool readable =
            db && db->scalar(QStringLiteral("SELECT count(1) FROM JBXX WHERE XM"), {}, 0).toInt() > 0;
        if (!readable) {
            skipped << QFileInfo(file).fileName();
            continue;
        }
        const QString target = uniqueFileIn(folder, QFileInfo(file).fileName());
        if (!QFile::copy(file, target)) {
            skipped << QFileInfo(file).fileName();
            continue;
        }
        copies << target;
        const int id =
            catalogue.catalogueWorkingCopy(*db, dm_.GetSaveItemPath(target), QString::number(order));
        if (id < 0) {
            QFile::remove(target);
            // A failed copy is removed at once and taken off `copies`, so the final rollback does
            // not try to remove it again.
            copies.removeLast();
            skipped << QFileInfo(file).fileName();
            continue;
        }
        ++order;
        ids << id;
    }
    if (progress)
        progress->finish();
    if (ac->inTransaction() && savepoint.commit())
        return ids;
    // The catalogue could not take the rows: nothing of this import stays.
    savepoint.rollback();
    for (const QString& c : copies)
        QFile::remove(c);
    return {};
}

bool ProjectFileOps::importProjectFilesDialog() {
    const QStringList chosen = dm_.prompt()->chooseOpenFiles(
        QStringLiteral("导入项目文件(可多选)"), desktopFolder(), QStringLiteral("恒屿广电项目文件(*.gdxm)"));
    return !chosen.isEmpty() && importProjectFiles(chosen);
}

// Refuses the whole set if any file already lies in the current project folder, comparing
// normalised paths, since importing would copy a file into its own folder. Unreadable files are
// reported after the import, and the first imported project is ticked.
bool ProjectFileOps::importProjectFiles(const QStringList& files) {
    UserPrompt* prompt = dm_.prompt();
    const QString folder = Catalogue(dm_).currentProjectFolder();
    if (folder.isEmpty() || files.isEmpty())
        return false;
    const QString current = normalPath(folder);
    for (const QString& f : files)
        if (normalPath(QFileInfo(f).absolutePath()) == current) {
            prompt->info(
                QStringLiteral("不能纳入当前目录［%1］下项目。").arg(QDir::toNativeSeparators(current)));
            return false;
        }
    QStringList skipped;
    const QList<int> ids = importCheckedFiles(files, skipped, true);
    if (!ids.isEmpty())
        CatalogueBrowser(dm_).tickOnly(ids.first());
    if (!skipped.isEmpty())
        prompt->info(QStringLiteral("以下项目文件无法读取，未导入：\n") + skipped.join(QLatin1Char('\n')));
    return !ids.isEmpty();
}

} // namespace quarno
