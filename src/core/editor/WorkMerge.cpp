/*
 * Opens another project file as a merge source and copies the item rows of one of its works, with
 * their resource lines, into the current work. MergeSource::open deciphers the stored file into a
 * working copy, upgrades that copy when needed, checks it and lists its works. mergeWork attaches
 * the copy under merge_src, inserts rows and lines inside one savepoint, and relinks each copied
 * line to its new row through yPX. It then runs the Table 3A summary after the source is detached.
 * runWorkMerge wraps these steps with the prompt: the file choice, the work choice and the
 * messages.
 */
#include "WorkMerge.h"

#include "ProjectCheck.h"
#include "ProjectSession.h"
#include "TDM.h"
#include "Table3Editing.h"
#include "Table3Records.h"
#include "Upgrade.h"

#include <QFileInfo>

namespace quarno {

namespace {

// The schema name under which the source copy is attached; every query on the source uses it as
// its prefix.
const QString kSourceAlias = QStringLiteral("merge_src");

// The columns taken over as they are; GCID, FLID, the positions and the owner follow the target.
const QString kRowColumns = QStringLiteral("BH,XM,DW,SL,csSL,sjSL,JG,csJG,sjJG,PG,csPG,sjPG,JGHJ,csJGHJ,"
                                           "sjJGHJ,PGHJ,csPGHJ,sjPGHJ,GLJS,csGLJS,sjGLJS,"
                                           "HSS,TZGS,csTZGS,sjTZGS");
// Listed after PX in the insert and copied through like kRowColumns, so each name must exist in
// B3J of both files.
const QString kRowTail = QStringLiteral("BZ,bzJG,bzPG,bzFLID");
// The B3Y_B columns copied unchanged; GCID, FLID, DEID, DEPX and PX are written by the insert
// itself.
const QString kLineColumns =
    QStringLiteral("DH,MC,GG,DW,DWL,DWYL,csDWYL,sjDWYL,JG,csJG,sjJG,SL,csSL,sjSL,JE,csJE,"
                   "sjJE,LB,LY,BeiZhu,CJLX,LSSC");
// Placed after PX in the line insert and copied through unchanged, like kLineColumns.
const QString kLineTail = QStringLiteral("HSDWYL,HSJG,TZGS,csTZGS,sjTZGS");

// The source attached for one merge: trusted_schema is off while it is (its schema is foreign),
// and it is detached on every path, outside any transaction.
class AttachedSource {
public:
    AttachedSource(Database& db, const QString& file, QString* error) : db_(db) {
        trusted_ = db_.scalar(QStringLiteral("PRAGMA trusted_schema"), {}, 1).toInt();
        db_.execScript(QStringLiteral("PRAGMA trusted_schema=OFF"));
        attached_ = db_.attach(file, kSourceAlias, error);
    }
    // Detaches only what was attached, then puts trusted_schema back. In mergeWork the savepoint
    // is declared after this object, so it ends first and the detach falls outside it.
    ~AttachedSource() {
        if (attached_)
            db_.detach(kSourceAlias);
        db_.execScript(QStringLiteral("PRAGMA trusted_schema=%1").arg(trusted_ ? 1 : 0));
    }
    AttachedSource(const AttachedSource&) = delete;
    AttachedSource& operator=(const AttachedSource&) = delete;
    bool ok() const { return attached_; }

private:
    Database& db_;
    int trusted_ = 1;
    bool attached_ = false;
};

} // namespace

// Clears any earlier state first, so a failed open never leaves an older copy behind; `fail`
// clears it again. The order is existence, decipher, upgrade, check, then read, and each step
// works on the result of the one before.
bool MergeSource::open(TDM& dm, const QString& storedFile, QString* error) {
    deciphered_.reset();
    upgraded_.reset();
    works_.clear();
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        deciphered_.reset();
        upgraded_.reset();
        works_.clear();
        return false;
    };
    if (!QFileInfo(storedFile).isFile())
        return fail(QStringLiteral("文件不存在。"));
    QString why;
    // An empty path means failure; a generic text stands in when the archive gave no reason.
    const QString copy = dm.DecDataFile(storedFile, &why);
    if (copy.isEmpty())
        return fail(why.isEmpty() ? QStringLiteral("文件不能解开。") : why);
    deciphered_.emplace(copy);
    // An older file is brought up to date in its own copy, as an opened project is.
    const QString current = Upgrader(dm).upgradeWorkingCopy(copy);
    if (current.isEmpty())
        return fail(QStringLiteral("文件不能升级到当前版本。"));
    if (current != copy)
        upgraded_.emplace(current);
    // An empty text means the file passed the same check as an opened project.
    why = checkProjectFile(dm, current);
    if (!why.isEmpty())
        return fail(why);
    auto db = Database::open(current, &why, Database::Mode::ReadOnly);
    if (!db)
        return fail(why);
    // XM=0 selects the work rows, leaving out the project row. Ordering by ID decides which work
    // runWorkMerge takes when there is only one, and the order the picker shows.
    const QueryResult r = db->query(QStringLiteral("SELECT ID, XMMC FROM JBXX WHERE XM=0 ORDER BY ID"));
    if (!r.ok)
        return fail(r.error);
    for (const QVariantList& row : r.rows)
        works_ << SourceWork{row[0].toLongLong(), row[1].toString()};
    return true;
}

// Empty until open has succeeded; mergeWork treats an empty path as "nothing opened".
QString MergeSource::workingCopy() const {
    if (upgraded_)
        return upgraded_->path();
    return deciphered_ ? deciphered_->path() : QString();
}

MergeResult mergeWork(WorkContext& ctx, const MergeSource& source, qint64 sourceWork) {
    MergeResult out;
    Database& db = ctx.db;
    const qint64 g = ctx.gcid;
    if (source.workingCopy().isEmpty()) {
        out.error = QStringLiteral("没有打开要合并的项目文件。");
        return out;
    }
    // Attaching the source is done outside any open transaction, so the merge refuses to start
    // inside one.
    if (db.inTransaction()) {
        out.error = QStringLiteral("项目正在保存数据，不能合并。");
        return out;
    }

    bool ok = true;
    // The copies are placed after the current last item. With mx = 120, a source row at PX 5 lands
    // at 125. With no items, mx is 0 and positions stay as in the source.
    out.mx = db.scalar(QStringLiteral(
                           "SELECT coalesce(max(PX),0) FROM B3J WHERE GCID=?1 AND PX BETWEEN ?2 AND ?3"),
                       {g, b3::kItemLow, b3::kSummaryLow}, 0)
                 .toInt();
    // In sorted mode the copies join the chapter of the row before mx; without one they keep
    // their own chapter keys.
    QVariant chapter;
    // A NULL FLID becomes an empty string, so `chapter` is still valid and every copy shares that
    // empty key. With no row before mx, `chapter` stays invalid and the copies keep their source
    // FLID.
    if (isSortedByChapter(db, g)) {
        const QueryResult r =
            db.query(QStringLiteral("SELECT FLID FROM B3J WHERE GCID=?1 AND PX<?2 ORDER BY PX DESC LIMIT 1"),
                     {g, out.mx});
        if (!r.ok) {
            out.error = r.error;
            return out;
        }
        if (!r.isEmpty())
            chapter = r.rows[0][0].isNull() ? QVariant(QString()) : r.rows[0][0];
    }
    // ?6 is bound only when `chapter` is valid, which is exactly when this text refers to it.
    const QString flid = chapter.isValid() ? QStringLiteral("?6") : QStringLiteral("FLID");
    // Rows and lines of this merge are those above the largest IDs before it.
    const qint64 lastRow =
        db.scalar(QStringLiteral("SELECT coalesce(max(ID),0) FROM main.B3J"), {}, 0).toLongLong();
    const qint64 lastLine =
        db.scalar(QStringLiteral("SELECT coalesce(max(ID),0) FROM main.B3Y_B"), {}, 0).toLongLong();

    {
        QString error;
        // This lives in an inner block so the source is detached before the summary runs.
        AttachedSource attached(db, source.workingCopy(), &error);
        if (!attached.ok()) {
            out.error = error;
            return out;
        }
        // The chosen ID must be exactly one work row of the source; a project row or a stale ID is
        // refused before anything is written.
        const QVariant known =
            db.scalar(QStringLiteral("SELECT count(*) FROM %1.JBXX WHERE ID=?1 AND XM=0").arg(kSourceAlias),
                      {sourceWork}, 0);
        if (known.toInt() != 1) {
            out.error = QStringLiteral("所选项目文件中没有这个单项工程。");
            return out;
        }

        // Declared after `attached`, so on every return it ends before the detach.
        AllOrNothing savepoint(db, QStringLiteral("work_merge"));
        if (!savepoint.isOpen()) {
            out.error = db.lastError();
            return out;
        }
        // ?1 target work, ?2 offset mx, ?3 source work, ?4 and ?5 the item position range.
        QVariantList binds{g, out.mx, sourceWork, b3::kItemLow, b3::kSummaryLow};
        if (chapter.isValid())
            binds << chapter;
        // yPX carries the source row's ID until the lines are attached.
        ok = db.exec(QStringLiteral("INSERT INTO main.B3J(GCID,FLID,%2,PX,%3,yPX) "
                                    "SELECT ?1,%4,%2,PX+?2,%3,ID FROM %1.B3J "
                                    "WHERE GCID=?3 AND PX BETWEEN ?4 AND ?5 ORDER BY PX, ID")
                         .arg(kSourceAlias, kRowColumns, kRowTail, flid),
                     binds, &error);
        // changes() is read right after each insert, so it counts only that statement.
        if (ok)
            out.rows = db.changes();
        // Lines of a row that is not copied would have no owner here: they stay behind.
        if (ok)
            ok = db.exec(QStringLiteral("INSERT INTO main.B3Y_B(GCID,FLID,DEID,%2,DEPX,PX,%3) "
                                        "SELECT ?1,%4,DEID,%2,DEPX+?2,PX,%3 FROM %1.B3Y_B "
                                        "WHERE GCID=?3 AND DEPX BETWEEN ?4 AND ?5 AND DEID IN "
                                        "(SELECT ID FROM %1.B3J WHERE GCID=?3 AND PX BETWEEN ?4 AND ?5) "
                                        "ORDER BY DEPX, PX, ID")
                             .arg(kSourceAlias, kLineColumns, kLineTail, flid),
                         binds, &error);
        if (ok)
            out.lines = db.changes();
        // Each new line still carries the source row ID in DEID; it is matched to the new row
        // whose yPX holds that ID. For example, source row 7 copied as row 1043 with yPX 7 moves
        // its lines from DEID 7 to 1043.
        if (ok)
            ok = db.exec(
                QStringLiteral("UPDATE main.B3Y_B AS l SET DEID=r.ID FROM main.B3J AS r "
                               "WHERE l.GCID=?1 AND l.ID>?2 AND r.GCID=?1 AND r.ID>?3 AND r.yPX=l.DEID"),
                {g, lastLine, lastRow}, &error);
        // ZLID is the new ID padded to five digits (ID 1043 gives "01043"), and yPX is cleared
        // once linking is done.
        if (ok)
            ok = db.exec(
                QStringLiteral("UPDATE main.B3J SET ZLID=printf('%05d',ID), yPX=0 WHERE GCID=?1 AND ID>?2"),
                {g, lastRow}, &error);
        if (ok)
            ok = savepoint.commit();
        // An error text from a failed statement is preferred; the counts are zeroed because
        // nothing stays written.
        if (!ok) {
            out.error = error.isEmpty() ? db.lastError() : error;
            out.rows = out.lines = 0;
            return out; // the savepoint rolls back, then the source is detached
        }
    }

    // The lowest-placed copied row; 0 when no rows were copied.
    out.firstRowId =
        db.scalar(QStringLiteral("SELECT ID FROM B3J WHERE GCID=?1 AND ID>?2 ORDER BY PX, ID LIMIT 1"),
                  {g, lastRow}, 0)
            .toLongLong();
    out.merged = true;
    runTable3ASummary(ctx);
    return out;
}

// Returns an empty result with no error when there is no prompt or the user cancels a choice.
MergeResult runWorkMerge(WorkContext& ctx, const SourceWorkPicker& pickWork) {
    MergeResult out;
    TDM& dm = ctx.dm;
    UserPrompt* prompt = dm.prompt();
    if (!prompt)
        return out;
    const QString file = prompt->chooseOpenFile(QStringLiteral("选择要合并工程的项目文件"),
                                                dm.XDToZD(ProjectSession::currentProjectFolder(dm)),
                                                QStringLiteral("恒屿广电项目文件(*.gdxm)"));
    if (file.isEmpty())
        return out;

    MergeSource source;
    QString error;
    if (!source.open(dm, file, &error)) {
        out.error = QStringLiteral("所选项目文件不能合并：") + error;
        prompt->info(out.error, kCaptionHint);
        return out;
    }
    if (source.works().isEmpty()) {
        out.error = QStringLiteral("所选项目文件中没有单项工程。");
        prompt->info(out.error, kCaptionHint);
        return out;
    }
    // A single work is merged without asking. With several, a missing picker or a cancel returns
    // without a message.
    qint64 work = source.works().first().id;
    if (source.works().size() > 1) {
        const std::optional<qint64> picked = pickWork ? pickWork(source.works()) : std::nullopt;
        if (!picked)
            return out;
        work = *picked;
    }

    {
        // The wait window covers only the merge; any failure message appears after it closes.
        WaitScope wait(dm.waitWindow(), QStringLiteral("正在合并工程，请稍候..."));
        out = mergeWork(ctx, source, work);
    }
    if (!out.merged)
        prompt->info(out.error, kCaptionHint);
    return out;
}

} // namespace quarno
