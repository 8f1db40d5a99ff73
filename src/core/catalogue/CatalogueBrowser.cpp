/*
 * Holds the rules of the project management window, run against the management database that the
 * data module's acSys returns. Every method first fetches that database and returns an empty list,
 * false or 0 when there is none. Catalogue rows (glXMGL) are read into CatalogueNode values and
 * filtered through exists-subqueries against project or single-work rows. Ticks (SZ), project
 * order (PX) and the folder list (glGZML) are changed with bound statements; order and folder
 * changes end with writeBackManagement. Making a folder the default rebuilds the catalogue through
 * Catalogue, with an adapter that rewords its progress messages.
 */
#include "CatalogueBrowser.h"

#include "AppPaths.h"
#include "Catalogue.h"
#include "Database.h"
#include "TDM.h"

#include <QDir>
#include <QFileInfo>

namespace quarno {

namespace {

// A filter whose text equals this makes no condition; filterValues puts it first for category and
// stage.
const QString kAll = QStringLiteral("全部");
// Row a is kept when a project node b (ZLID=FLID) shares its FLID, so a match on b keeps the
// project node and every work of it. The subquery is left open so that filterCondition can append
// "and ..." and the closing parenthesis.
const QString kProjectMatch =
    QStringLiteral("where exists(select 1 from glXMGL b where b.ZLID=b.FLID and a.FLID=b.FLID ");
// Here b is a single work; a is kept when it is that work (same ZLID) or its project node (a
// project's ZLID equals the FLID of its works). So matching works show with their project node,
// but the project's other works are left out.
const QString kWorkMatch = QStringLiteral(
    "where exists(select 1 from glXMGL b where b.ZLID<>b.FLID and (a.ZLID=b.FLID or a.ZLID=b.ZLID) ");

// Reads row i by column name. BZRQ is cut to its first 10 characters, the date part. SZ and ZHDK
// count as set when nonzero.
CatalogueNode nodeFrom(const QueryResult& r, size_t i) {
    CatalogueNode n;
    n.id = r.value(i, QStringLiteral("ID")).toInt();
    n.zlid = r.value(i, QStringLiteral("ZLID")).toString();
    n.flid = r.value(i, QStringLiteral("FLID")).toString();
    n.name = r.value(i, QStringLiteral("XMMC")).toString();
    n.number = r.value(i, QStringLiteral("XMBH")).toString();
    n.category = r.value(i, QStringLiteral("ZYLB")).toString();
    n.stage = r.value(i, QStringLiteral("XMJD")).toString();
    n.cost = r.value(i, QStringLiteral("GCZJ")).toDouble();
    n.organisation = r.value(i, QStringLiteral("BZDW")).toString();
    n.compiler = r.value(i, QStringLiteral("BZR")).toString();
    n.date = r.value(i, QStringLiteral("BZRQ")).toString().left(10);
    n.ticked = r.value(i, QStringLiteral("SZ")).toInt() != 0;
    n.lastOpened = r.value(i, QStringLiteral("ZHDK")).toInt() != 0;
    n.px = r.value(i, QStringLiteral("PX")).toInt();
    n.fxpx = r.value(i, QStringLiteral("FXPX")).toInt();
    n.path = r.value(i, QStringLiteral("XMLJ")).toString();
    n.fileVersion = r.value(i, QStringLiteral("WJBB2")).toString();
    return n;
}

// Cleaning the path and then adding one trailing slash lets addFolder compare "a/b", "a/b/" and
// "a/./b" as the same folder.
QString normalisedFolder(const QString& folder) {
    return withTrailingSlash(QDir::cleanPath(folder));
}

// Progress of loading a folder, in the words of the folder list.
class FolderProgress : public Progress {
public:
    // `inner` may be null, and then every call does nothing. The total passed to start is kept so
    // that step can word "N projects, loading the k-th".
    FolderProgress(Progress* inner, QString folder) : inner_(inner), folder_(std::move(folder)) {}
    // The caller's text is replaced by one naming the folder.
    void start(const QString&, int total) override {
        total_ = total;
        if (inner_)
            inner_->start(QStringLiteral("加载目录［") + folder_ + QStringLiteral("］下所有项目"), total);
    }
    void step(int done, const QString&) override {
        if (inner_)
            inner_->step(done, QStringLiteral("共有%1个项目，正在加载第%2个项目...").arg(total_).arg(done));
    }
    void finish() override {
        if (inner_)
            inner_->finish();
    }

private:
    Progress* inner_;
    QString folder_;
    int total_ = 0;
};

} // namespace

// Entry i belongs to Kind value i+1, because None has no name.
QStringList CatalogueFilter::kindNames() {
    return {QStringLiteral("项目编号"), QStringLiteral("项目名称"), QStringLiteral("专业类别"),
            QStringLiteral("项目阶段"), QStringLiteral("编制单位"), QStringLiteral("编制人员"),
            QStringLiteral("编制日期")};
}

// A date filter needs both bounds valid. Every other kind needs non-empty text other than kAll.
bool CatalogueFilter::isActive() const {
    if (kind == None)
        return false;
    if (kind == Date)
        return from.isValid() && to.isValid();
    return !text.isEmpty() && text != kAll;
}

CatalogueBrowser::CatalogueBrowser(TDM& dm) : dm_(dm) {}

// Params are cleared first, so an inactive filter returns no stale values. Number, name,
// organisation and compiler match substrings: for example, Name with text "桥" binds "%桥%" to
// "b.XMMC like ?1". Stage and category compare whole values. The user's text is always bound,
// never spliced into the SQL.
QString CatalogueBrowser::filterCondition(const CatalogueFilter& f, QVariantList& params) {
    params.clear();
    if (!f.isActive())
        return {};
    const QString like = QStringLiteral("%") + f.text + QStringLiteral("%");
    switch (f.kind) {
    case CatalogueFilter::Number:
        params << like;
        return kProjectMatch + QStringLiteral("and b.XMBH like ?1)");
    case CatalogueFilter::Name:
        params << like;
        return kProjectMatch + QStringLiteral("and b.XMMC like ?1)");
    case CatalogueFilter::Stage:
        params << f.text;
        return kProjectMatch + QStringLiteral("and b.XMJD=?1)");
    case CatalogueFilter::Category:
        params << f.text;
        return kWorkMatch + QStringLiteral("and b.ZYLB=?1)");
    case CatalogueFilter::Organisation:
        params << like;
        return kWorkMatch + QStringLiteral("and b.BZDW like ?1)");
    case CatalogueFilter::Compiler:
        params << like;
        return kWorkMatch + QStringLiteral("and b.BZR like ?1)");
    case CatalogueFilter::Date:
        // The first 10 characters of BZRQ are compared as text between the ISO forms of both
        // bounds, inclusive on both ends.
        params << f.from.toString(Qt::ISODate) << f.to.toString(Qt::ISODate);
        return kWorkMatch + QStringLiteral("and substr(b.BZRQ,1,10) between ?1 and ?2)");
    case CatalogueFilter::None:
        break;
    }
    // Reached only for None, which isActive has already turned away.
    return {};
}

// Ordering by PX then FXPX keeps each project's nodes together, since the nodes of a project carry
// its PX.
QList<CatalogueNode> CatalogueBrowser::nodes(const CatalogueFilter& filter) const {
    QList<CatalogueNode> out;
    Database* ac = dm_.acSys();
    if (!ac)
        return out;
    QVariantList params;
    const QString condition = filterCondition(filter, params);
    const QueryResult r = ac->query(
        QStringLiteral("select * from glXMGL a ") + condition + QStringLiteral(" order by PX,FXPX"), params);
    for (size_t i = 0; i < r.rows.size(); ++i)
        out << nodeFrom(r, i);
    return out;
}

// Category, organisation and compiler are read from single-work rows only. Stage is read from
// every row ("where 1"). The column name comes only from this switch. Number, Name, Date and None
// offer no list.
QStringList CatalogueBrowser::filterValues(CatalogueFilter::Kind kind) const {
    QString column;
    QString where = QStringLiteral("ZLID<>FLID");
    switch (kind) {
    case CatalogueFilter::Category:
        column = QStringLiteral("ZYLB");
        break;
    case CatalogueFilter::Stage:
        column = QStringLiteral("XMJD");
        where = QStringLiteral("1");
        break;
    case CatalogueFilter::Organisation:
        column = QStringLiteral("BZDW");
        break;
    case CatalogueFilter::Compiler:
        column = QStringLiteral("BZR");
        break;
    default:
        return {};
    }
    QStringList out;
    // kAll goes first so the list can return to "no condition".
    if (kind == CatalogueFilter::Category || kind == CatalogueFilter::Stage)
        out << kAll;
    Database* ac = dm_.acSys();
    if (!ac)
        return out;
    const QueryResult r = ac->query(
        QStringLiteral("select distinct %1 from glXMGL where %2 and %1<>'' order by %1").arg(column, where));
    for (const QVariantList& row : r.rows)
        out << row[0].toString();
    return out;
}

// "where SZ" touches only the rows that are ticked.
void CatalogueBrowser::clearTicks() {
    if (Database* ac = dm_.acSys())
        dm_.ExecSQL(*ac, QStringLiteral("update glXMGL set SZ=0 where SZ"));
}

// Only project nodes are ticked; work rows keep their SZ.
void CatalogueBrowser::tickAll() {
    if (Database* ac = dm_.acSys())
        dm_.ExecSQL(*ac, QStringLiteral("update glXMGL set SZ=1 where not SZ and ZLID=FLID"));
}

// Returns true only when a project node with this ID was updated. A work node's ID or an unknown
// ID changes no row and gives false.
bool CatalogueBrowser::setTicked(int id, bool ticked) {
    Database* ac = dm_.acSys();
    if (!ac)
        return false;
    if (!dm_.ExecSQL(*ac, QStringLiteral("update glXMGL set SZ=?1 where ID=?2 and ZLID=FLID"),
                     {ticked ? 1 : 0, id}))
        return false;
    return ac->changes() > 0;
}

// All updates run in one transaction. IDs of work nodes match no row, so they are left as they
// are.
void CatalogueBrowser::tickProjects(const QList<int>& ids) {
    Database* ac = dm_.acSys();
    if (!ac)
        return;
    AllOrNothing tx(*ac);
    for (int id : ids)
        dm_.ExecSQL(*ac, QStringLiteral("update glXMGL set SZ=1 where ID=?1 and ZLID=FLID"), {id});
    tx.commit();
}

// One statement visits the ticked rows and the row with `id`. SZ becomes 1 only where the row is
// `id` and a project node, and 0 elsewhere. Example: with 3 and 7 ticked, tickOnly(5) on a project
// leaves only 5 ticked. If 5 is a work, nothing stays ticked.
void CatalogueBrowser::tickOnly(int id) {
    Database* ac = dm_.acSys();
    if (!ac)
        return;
    dm_.ExecSQL(*ac, QStringLiteral("update glXMGL set SZ=(ID=?1 and ZLID=FLID) where SZ or ID=?1"), {id});
}

// Project IDs come back in PX order.
QList<int> CatalogueBrowser::tickedProjects() const {
    QList<int> out;
    if (Database* ac = dm_.acSys())
        for (const QVariantList& row :
             ac->query(QStringLiteral("select ID from glXMGL where SZ and ZLID=FLID order by PX")).rows)
            out << row[0].toInt();
    return out;
}

// Takes the first ZHDK row in display order and ticks it even when it is a single work. Returns 0
// when no row is marked.
int CatalogueBrowser::prepareOnOpen() {
    Database* ac = dm_.acSys();
    if (!ac)
        return 0;
    clearTicks();
    const int id =
        ac->scalar(QStringLiteral("select ID from glXMGL where ZHDK order by PX,FXPX limit 1"), {}, 0)
            .toInt();
    if (id > 0)
        dm_.ExecSQL(*ac, QStringLiteral("update glXMGL set SZ=1 where ID=?1"), {id});
    return id;
}

namespace {
struct ProjectOrder {
    QString flid;
    int px;
};
// Project nodes sorted by PX and then ID, so equal PX values still give a fixed sequence.
QList<ProjectOrder> projectOrders(Database& ac) {
    QList<ProjectOrder> out;
    for (const QVariantList& row :
         ac.query(QStringLiteral("select FLID,PX from glXMGL where ZLID=FLID order by PX,ID")).rows)
        out.append({row[0].toString(), row[1].toInt()});
    return out;
}
// Compares keys case-insensitively, as CatalogueNode::isProject does.
int indexOfProject(const QList<ProjectOrder>& list, const QString& flid) {
    for (int i = 0; i < list.size(); ++i)
        if (list[i].flid.compare(flid, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
} // namespace

// The node's FLID picks its project, so a work node moves its project. Example: with three
// projects, index 0 with -1 and index 2 with +1 both give false.
bool CatalogueBrowser::canMove(int id, int direction) const {
    Database* ac = dm_.acSys();
    if (!ac)
        return false;
    const QString flid = ac->scalar(QStringLiteral("select FLID from glXMGL where ID=?1"), {id}).toString();
    if (flid.isEmpty())
        return false;
    const QList<ProjectOrder> list = projectOrders(*ac);
    const int i = indexOfProject(list, flid);
    return i >= 0 && i + direction >= 0 && i + direction < list.size();
}

// Swaps the PX of every row of the two projects, works included: A at 1 and B at 2 with move(B,
// -1) gives B 1 and A 2. The second update runs even after the first fails. A commit is attempted
// only when both succeeded. writeBackManagement is called in either case.
bool CatalogueBrowser::move(int id, int direction) {
    Database* ac = dm_.acSys();
    if (!ac || !canMove(id, direction))
        return false;
    const QString flid = ac->scalar(QStringLiteral("select FLID from glXMGL where ID=?1"), {id}).toString();
    const QList<ProjectOrder> list = projectOrders(*ac);
    const int i = indexOfProject(list, flid);
    const ProjectOrder own = list[i];
    const ProjectOrder other = list[i + direction];
    AllOrNothing tx(*ac);
    bool ok = dm_.ExecSQL(*ac, QStringLiteral("update glXMGL set PX=?1 where FLID=?2"), {other.px, own.flid});
    ok =
        dm_.ExecSQL(*ac, QStringLiteral("update glXMGL set PX=?1 where FLID=?2"), {own.px, other.flid}) && ok;
    ok = ok && tx.commit();
    dm_.writeBackManagement();
    return ok;
}

// A node is resolved to its project node through FLID. For a project node, the work shown is its
// first work by FXPX, with that work's WJBB2. If the project has no works, the key is empty and
// the project's WJBB2 stays. For a work node, its own key and WJBB2 are used.
bool CatalogueBrowser::selectionFor(int id, CatalogueSelection& selection, QString& path) const {
    Database* ac = dm_.acSys();
    if (!ac)
        return false;
    const QueryResult node = ac->query(QStringLiteral("select ZLID,FLID,PX from glXMGL where ID=?1"), {id});
    if (node.rows.empty())
        return false;
    const QString zlid = node.rows[0][0].toString();
    const QString flid = node.rows[0][1].toString();
    const QueryResult project = ac->query(
        QStringLiteral("select ID,XMMC,XMLJ,WJBB2 from glXMGL where ZLID=FLID and FLID=?1"), {flid});
    if (project.rows.empty())
        return false;
    selection.id = project.rows[0][0].toInt();
    selection.name = project.rows[0][1].toString();
    path = project.rows[0][2].toString();
    QString workKey = zlid;
    QString fileVersion = project.rows[0][3].toString();
    if (zlid.compare(flid, Qt::CaseInsensitive) == 0) {
        const QueryResult first =
            ac->query(QStringLiteral(
                          "select ZLID,WJBB2 from glXMGL where ZLID<>FLID and FLID=?1 order by FXPX limit 1"),
                      {flid});
        workKey = first.rows.empty() ? QString() : first.rows[0][0].toString();
        if (!first.rows.empty())
            fileVersion = first.rows[0][1].toString();
    } else {
        fileVersion = ac->scalar(QStringLiteral("select WJBB2 from glXMGL where ID=?1"), {id}).toString();
    }
    // The given node's PX is appended to the key: key "00012003" with PX 4 gives "000120034".
    selection.workKey = workKey.isEmpty() ? QString() : workKey + node.rows[0][2].toString();
    selection.fileVersion = fileVersion;
    return true;
}

// An unknown ID returns empty with no message. An empty XMLJ, or one that does not lead to an
// existing file through XDToZD, shows the message.
QString CatalogueBrowser::projectFileFor(int id, CatalogueSelection& selection) {
    QString path;
    if (!selectionFor(id, selection, path))
        return {};
    const QString absolute = dm_.XDToZD(path);
    if (path.isEmpty() || !QFileInfo(absolute).isFile()) {
        dm_.prompt()->info(QStringLiteral("找不到项目［") + path + QStringLiteral("］，请检查。"));
        return {};
    }
    return absolute;
}

QList<ProjectFolder> CatalogueBrowser::folders(bool refresh) {
    QList<ProjectFolder> out;
    Database* ac = dm_.acSys();
    if (!ac)
        return out;
    const QueryResult r = ac->query(QStringLiteral("select ID,ML,BZ,MR,YX,PX from glGZML order by PX,ID"));
    // Groups the YX updates. A row is written only when its stored flag differs from the disk, and
    // nothing is written without `refresh`.
    WriteBatch batch(*ac); // existence flags refreshed one by one
    for (const QVariantList& row : r.rows) {
        ProjectFolder f{row[0].toInt(),      row[1].toString(),   row[2].toString(),
                        row[3].toInt() != 0, row[4].toInt() != 0, row[5].toInt()};
        if (refresh) {
            const bool exists = QFileInfo(dm_.XDToZD(f.path)).isDir();
            if (exists != f.exists)
                dm_.ExecSQL(*ac, QStringLiteral("update glGZML set YX=?1 where ID=?2"),
                            {exists ? 1 : 0, f.id});
            f.exists = exists;
        }
        out << f;
    }
    batch.commit();
    return out;
}

// A duplicate is found by comparing the normalised absolute forms case-insensitively, so relative
// and absolute entries of the same folder match. The trailing slash is dropped only beyond three
// characters, so a root such as "C:/" keeps it. The new row gets max(PX)+1, which is 1 on an empty
// table, with MR 0 and YX 1.
bool CatalogueBrowser::addFolder(const QString& folder) {
    Database* ac = dm_.acSys();
    if (!ac || folder.trimmed().isEmpty())
        return false;
    const QString absolute = normalisedFolder(dm_.XDToZD(folder));
    for (const ProjectFolder& f : folders(false))
        if (normalisedFolder(dm_.XDToZD(f.path)).compare(absolute, Qt::CaseInsensitive) == 0) {
            dm_.prompt()->info(QStringLiteral("目录［") + QDir::toNativeSeparators(absolute) +
                               QStringLiteral("］已经存在。"));
            return false;
        }
    QString stored = dm_.GetSaveItemPath(absolute);
    if (stored.endsWith(QLatin1Char('/')) && stored.size() > 3)
        stored.chop(1);
    const int px = ac->scalar(QStringLiteral("select coalesce(max(PX),0)+1 from glGZML"), {}, 1).toInt();
    const bool added = dm_.ExecSQL(
        *ac, QStringLiteral("insert into glGZML(ML,BZ,MR,YX,PX) values(?1,'',0,1,?2)"), {stored, px});
    dm_.writeBackManagement();
    return added;
}

// An unknown ID returns false with no message. The question defaults to No, so only an explicit
// Yes deletes.
bool CatalogueBrowser::removeFolder(int id) {
    Database* ac = dm_.acSys();
    if (!ac)
        return false;
    for (const ProjectFolder& f : folders(false)) {
        if (f.id != id)
            continue;
        if (f.isDefault) {
            dm_.prompt()->info(QStringLiteral("不能删除默认目录。"));
            return false;
        }
        if (f.px == 1) {
            dm_.prompt()->info(QStringLiteral("系统目录不能删除。"));
            return false;
        }
        if (dm_.prompt()->question(QStringLiteral("确实要删除目录［") + f.path + QStringLiteral("］吗？"),
                                   Answer::No) != Answer::Yes)
            return false;
        const bool deleted = dm_.ExecSQL(*ac, QStringLiteral("delete from glGZML where ID=?1"), {id});
        dm_.writeBackManagement();
        return deleted;
    }
    return false;
}

// Existence is refreshed first, so the check uses the disk as it is now. "MR=(ID=?1)" sets this
// row to 1 and every other row to 0 in one statement. Once that succeeds the method returns true,
// whatever rebuildCatalogue returns.
bool CatalogueBrowser::makeDefaultFolder(int id, Progress* progress) {
    Database* ac = dm_.acSys();
    if (!ac)
        return false;
    for (const ProjectFolder& f : folders(true)) {
        if (f.id != id)
            continue;
        if (f.isDefault) {
            dm_.prompt()->info(QStringLiteral("此项已为默认目录。"));
            return false;
        }
        if (!f.exists) {
            dm_.prompt()->info(QStringLiteral("此目录不存在，请检查。"));
            return false;
        }
        if (dm_.prompt()->question(QStringLiteral("确实要把［") + f.path +
                                       QStringLiteral("］设为默认目录吗？\n注：切换目录会清空项目管理记录，"
                                                      "重新加载设定目录下的所有项目。"),
                                   Answer::No) != Answer::Yes)
            return false;
        if (!dm_.ExecSQL(*ac, QStringLiteral("update glGZML set MR=(ID=?1)"), {id}))
            return false;
        FolderProgress folderProgress(progress, f.path);
        Catalogue(dm_).rebuildCatalogue(f.path, &folderProgress);
        dm_.writeBackManagement();
        return true;
    }
    return false;
}

} // namespace quarno
