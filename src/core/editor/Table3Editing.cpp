/*
 * Edits the Table 3A rows (B3J) of the work ctx.gcid: inserting, deleting, pasting, moving and
 * sorting rows, choosing quota items and storing typed values. A row's PX decides its role: below
 * kItemLow the headings made by the chapter sort, between kItemLow and kSummaryLow the quota
 * items, and from kSummaryLow the summary and surcharge rows. Every command that moves rows moves
 * the DEPX of their B3Y_B lines by the same amount. Structural changes run in one transaction,
 * then set the Table 3 marks or call runTable3ASummary; value edits write the working column
 * chosen by ctx.p(), call RecomputeQuotaRow and then the summary. ctx.sortedByChapter decides
 * which FLID new rows take and whether heading sums are refreshed.
 */
#include "Table3Editing.h"

#include "Formula.h"
#include "QuotaAdjustments.h"
#include "QuotaLibrary.h"
#include "TDM.h"
#include "Table3Calc.h"
#include "Table3Records.h"

#include <algorithm>

namespace quarno {

namespace {

// Appended to the item name by applyExtensionWork.
const QString kExtensionName = QStringLiteral("(扩建×1.1)");

// Snapshot of one B3J row; id 0 when the row was not found.
struct RowInfo {
    qint64 id = 0;
    int px = 0;
    QString zlid, flid, bh;
    bool valid() const { return id != 0; }
};

RowInfo readRow(Database& db, qint64 id) {
    RowInfo r;
    const QueryResult q =
        db.query(QStringLiteral("SELECT ID, PX, ZLID, FLID, BH FROM B3J WHERE ID=?1"), {id});
    if (q.isEmpty())
        return r;
    r.id = q.rows[0][0].toLongLong();
    r.px = q.rows[0][1].toInt();
    r.zlid = q.rows[0][2].toString();
    r.flid = q.rows[0][3].toString();
    r.bh = q.rows[0][4].toString();
    return r;
}

// Both bounds are exclusive; resourceLineCommandable uses the same range for DEPX.
bool isItemPosition(int px) {
    return px > b3::kItemLow && px < b3::kSummaryLow;
}

// Moves the item rows at and after `from` by `delta`, their lines with them.
void shiftItems(WorkContext& ctx, int from, int delta) {
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET PX=PX+?3 WHERE GCID=?1 AND PX>=?2 AND PX<?4"),
                   {ctx.gcid, from, delta, b3::kSummaryLow});
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("UPDATE B3Y_B SET DEPX=DEPX+?3 WHERE GCID=?1 AND DEPX>=?2 AND DEPX<?4"),
                   {ctx.gcid, from, delta, b3::kSummaryLow});
}

// The lines go first, found by the row's ID.
void deleteRowWithLines(WorkContext& ctx, qint64 id) {
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("DELETE FROM B3Y_B WHERE DEID=?1"), {id});
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("DELETE FROM B3J WHERE ID=?1"), {id});
}

// Gives the item rows the positions 1 … n in the order of `ids`, their lines with them.
void renumberItems(WorkContext& ctx, const std::vector<qint64>& ids) {
    // Each row's lines get the row's new position as DEPX, so the two tables stay in step.
    int px = 0;
    for (qint64 id : ids) {
        ++px;
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET PX=?2 WHERE ID=?1"), {id, px});
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3Y_B SET DEPX=?2 WHERE DEID=?1"), {id, px});
    }
}

std::vector<qint64> idsOf(const QueryResult& r) {
    std::vector<qint64> out;
    out.reserve(r.size());
    for (const auto& row : r.rows)
        out.push_back(row[0].toLongLong());
    return out;
}

// Keeps the dash: "1YD3-012" gives "1YD3-", and a number without a dash gives "".
QString upToLastDash(const QString& bh) {
    const int dash = bh.lastIndexOf(QLatin1Char('-'));
    return dash < 0 ? QString() : bh.left(dash + 1);
}

// For each heading row of the work, the working JGHJ and PGHJ become the sums over the item rows
// of its chapter. A two-character ZLID takes every item whose FLID starts with it; a longer one
// takes only items with exactly that FLID. A heading "05" sums items filed under "0501" and
// "0502", a heading "0501" only the first, and no match gives 0.
void sumHeadings(WorkContext& ctx) {
    const QString p = ctx.p();
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral(
            "UPDATE B3J SET "
            "%1JGHJ=(SELECT coalesce(sum(i.%1JGHJ),0) FROM B3J i WHERE i.GCID=B3J.GCID AND i.PX>?2 AND "
            "i.PX<?3 AND iif(length(B3J.ZLID)=2, substr(i.FLID,1,2), i.FLID)=B3J.ZLID), "
            "%1PGHJ=(SELECT coalesce(sum(i.%1PGHJ),0) FROM B3J i WHERE i.GCID=B3J.GCID AND i.PX>?2 AND "
            "i.PX<?3 AND iif(length(B3J.ZLID)=2, substr(i.FLID,1,2), i.FLID)=B3J.ZLID) "
            "WHERE GCID=?1 AND PX<?2")
            .arg(p),
        {ctx.gcid, b3::kItemLow, b3::kSummaryLow});
}

// Every change that alters Table 3A sets both marks together.
void markChanged(WorkContext& ctx) {
    ctx.marks.table3 = kMarkChanged;
    ctx.marks.table3A = kMarkChanged;
}

} // namespace

// "线路" is tested first, so a category naming both gets "1YD"; in every case the number is the
// letters plus "1".
QuotaPrefix QuotaPrefix::forCategory(const QString& category) {
    QuotaPrefix p;
    if (category.contains(QStringLiteral("线路")))
        p.letters = QStringLiteral("1YD");
    else if (category.contains(QStringLiteral("设备")))
        p.letters = QStringLiteral("2YD");
    else
        p.letters = QStringLiteral("1YD");
    p.number = p.letters + QStringLiteral("1");
    return p;
}

// Returns false and leaves the prefix as it was when the number has no dash or starts with one.
// Otherwise "1YD3-012" gives number "1YD3" and letters "1YD": the first character, then the
// characters up to the first digit.
bool QuotaPrefix::takeFromNumber(const QString& bh) {
    const int dash = bh.lastIndexOf(QLatin1Char('-'));
    if (dash <= 0)
        return false;
    number = bh.left(dash).toUpper();
    QString l = number.left(1);
    for (int i = 1; i < number.size() && !number.at(i).isDigit(); ++i)
        l += number.at(i);
    letters = l;
    return true;
}

// Returns the first two characters of FLID of the first library item, by PX then ID, whose BH
// starts with the prefix; an empty string when none matches.
QString startingChapter(Database& db, const QString& numberPrefix) {
    return db
        .scalar(QStringLiteral(
                    "SELECT substr(FLID,1,2) FROM deB WHERE substr(BH,1,length(?1))=?1 ORDER BY PX, ID "
                    "LIMIT 1"),
                {numberPrefix})
        .toString();
}

// Item rows are editable in every column but the total labour. Heading rows and rows above 777700
// up to kSupplementHigh are editable only in the name, and other summary rows not at all.
bool b3jCellEditable(int px, B3JColumn column) {
    if (column == B3JColumn::TotalLabour)
        return false;
    if (isItemPosition(px))
        return true;
    const bool labourAdjustment = px > 777700 && px <= b3::kSupplementHigh;
    if (px < b3::kItemLow || labourAdjustment)
        return column == B3JColumn::Name;
    return false;
}

QHash<QString, B3JColumnLook> table3AColumnLooks(const QString& variant, const QString& submittingDepartment,
                                                 bool allShow) {
    QHash<QString, B3JColumnLook> looks;
    // Captions are set for all three prefixes first; the variant then decides which columns show
    // and which take typing.
    for (const QString& p : {QString(), QStringLiteral("cs"), QStringLiteral("sj")}) {
        looks[p + QStringLiteral("SL")].caption = p.isEmpty()                ? QStringLiteral("数量")
                                                  : p == QLatin1String("cs") ? QStringLiteral("初审数量")
                                                                             : QStringLiteral("审计数量");
        looks[p + QStringLiteral("JG")].caption = QStringLiteral("单位工日");
        looks[p + QStringLiteral("JGHJ")].caption = QStringLiteral("合计工日");
        // The surcharges count skilled and unskilled labour together: both are on the screen.
        looks[p + QStringLiteral("PG")].caption = QStringLiteral("单位普工");
        looks[p + QStringLiteral("PGHJ")].caption = QStringLiteral("合计普工");
    }
    auto working = [&looks](const QString& p) {
        // The working quantity and unit labour take typing, the totals stay read-only, and only
        // the working quantity is tinted.
        for (const char* c : {"SL", "JG", "PG", "JGHJ", "PGHJ"}) {
            B3JColumnLook& l = looks[p + QLatin1String(c)];
            l.shown = true;
            l.editable = qstrcmp(c, "SL") == 0 || qstrcmp(c, "JG") == 0;
        }
        looks[p + QStringLiteral("SL")].tinted = true;
    };
    // The builder's figures as a reviewer sees them: read-only, the unit labour on demand.
    auto builder = [&looks, allShow](const QString& p, const QString& labourCaption) {
        B3JColumnLook& sl = looks[p + QStringLiteral("SL")];
        sl.shown = true;
        // Only the unprefixed quantity is renamed; the cs caption already names the review figure.
        if (p.isEmpty())
            sl.caption = QStringLiteral("施工数量");
        B3JColumnLook& jg = looks[p + QStringLiteral("JG")];
        jg.shown = allShow;
        jg.caption = labourCaption;
        B3JColumnLook& pg = looks[p + QStringLiteral("PG")];
        pg.shown = allShow;
        // The unskilled caption keeps the first two characters of the labour caption: "施工工日" gives
        // "施工普工", and "初审工日" gives "初审普工".
        pg.caption = labourCaption.left(2) + QStringLiteral("普工");
    };
    // A reviewer checks against the builder's plain figures. An auditor checks against the cs
    // figures when the submitting department is 工程部, otherwise against the plain ones. In both
    // cases the working quantity column is narrowed to 65.
    if (variant == QLatin1String("cs")) {
        builder(QString(), QStringLiteral("施工工日"));
        working(QStringLiteral("cs"));
        looks[QStringLiteral("csSL")].width = 65;
    } else if (variant == QLatin1String("sj")) {
        if (submittingDepartment == QStringLiteral("工程部"))
            builder(QStringLiteral("cs"), QStringLiteral("初审工日"));
        else
            builder(QString(), QStringLiteral("施工工日"));
        working(QStringLiteral("sj"));
        looks[QStringLiteral("sjSL")].width = 65;
    } else {
        working(QString());
    }
    return looks;
}

// Sorted means at least one heading row exists: sortByChapter creates them and cancelChapterSort
// removes them.
bool isSortedByChapter(Database& db, qint64 gcid) {
    return db.scalar(QStringLiteral("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX<?2"), {gcid, b3::kItemLow},
                     0)
               .toInt() > 0;
}

// The new row's position, FLID and BH prefix come from the current row. A heading row takes no new
// row, and out.id stays 0 on any refusal or failure.
InsertedLine insertLine(WorkContext& ctx, qint64 currentRowId) {
    InsertedLine out;
    const RowInfo cur = readRow(ctx.db, currentRowId);
    const bool sorted = ctx.sortedByChapter;
    int p = 0;
    QString flid, bh;
    // On an item row the new row takes that row's position. Sorted mode keeps it in the current
    // chapter; unsorted mode gives it an "LS" key built from its own position. BH is prefilled
    // with the current number up to its dash.
    if (cur.valid() && isItemPosition(cur.px)) {
        p = cur.px;
        flid = sorted ? cur.flid : QStringLiteral("LS") + itemKey(p);
        bh = upToLastDash(cur.bh);
    } else if (!cur.valid() || cur.px >= b3::kSummaryLow) {
        p = nextItemPosition(ctx.db, ctx.gcid);
        const QueryResult above = ctx.db.query(
            QStringLiteral("SELECT FLID, BH FROM B3J WHERE GCID=?1 AND PX=?2 LIMIT 1"), {ctx.gcid, p - 1});
        if (p > 1 && !above.isEmpty()) {
            flid = above.rows[0][0].toString();
            bh = upToLastDash(above.rows[0][1].toString());
        } else {
            flid = QStringLiteral("LS") + itemKey(p);
        }
    } else {
        return out; // headings take no lines
    }
    AllOrNothing tx(ctx.db);
    const qint64 id = insertBlankRow(ctx.dm, ctx.db, ctx.gcid, p, bh);
    if (id == 0)
        return out;
    // FLID is written once the blank row exists, inside the same transaction.
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET FLID=?2 WHERE ID=?1"), {id, flid});
    if (!tx.commit())
        return out;
    markChanged(ctx);
    out.id = id;
    out.px = p;
    out.bh = bh;
    return out;
}

// Rows that no longer exist or are not items are dropped before anything is deleted.
int deleteItems(WorkContext& ctx, const QList<qint64>& ids) {
    std::vector<RowInfo> rows;
    for (qint64 id : ids) {
        const RowInfo r = readRow(ctx.db, id);
        if (r.valid() && isItemPosition(r.px))
            rows.push_back(r);
    }
    // From the bottom up, so each removal closes its own gap.
    std::sort(rows.begin(), rows.end(), [](const RowInfo& a, const RowInfo& b) { return a.px > b.px; });
    bool done = false;
    {
        AllOrNothing tx(ctx.db);
        // Deleting PX 3 and 5: 5 goes first and rows from 6 move up, then 3 goes and rows from 4
        // move up. In ascending order the second deletion would use a PX that had already moved.
        for (const RowInfo& r : rows) {
            deleteRowWithLines(ctx, r.id);
            shiftItems(ctx, r.px + 1, -1);
        }
        done = tx.commit();
    }
    // Totals and marks are refreshed even when the commit failed; the count is returned only when
    // it succeeded.
    runTable3ASummary(ctx);
    return done ? int(rows.size()) : 0;
}

// Deletes the items whose working quantity is exactly 0; an empty (NULL) quantity, which
// setQuantity stores for blank input, keeps the row. The bottom-up order, as in deleteItems, keeps
// each stored PX valid when its turn comes.
int deleteZeroQuantityItems(WorkContext& ctx) {
    const QueryResult zero = ctx.db.query(
        QStringLiteral(
            "SELECT ID, PX FROM B3J WHERE GCID=?1 AND PX>?2 AND PX<?3 AND %1SL IS NOT NULL AND %1SL=0 "
            "ORDER BY PX DESC")
            .arg(ctx.p()),
        {ctx.gcid, b3::kItemLow, b3::kSummaryLow});
    AllOrNothing tx(ctx.db);
    for (const auto& row : zero.rows) {
        deleteRowWithLines(ctx, row[0].toLongLong());
        shiftItems(ctx, row[1].toInt() + 1, -1);
    }
    if (!tx.commit())
        return 0;
    // Marks are set only when a row was removed.
    if (!zero.isEmpty())
        markChanged(ctx);
    return int(zero.size());
}

// Headings and items can be copied, summary rows cannot; the order of ids is kept.
QList<qint64> copyableRows(Database& db, const QList<qint64>& ids) {
    QList<qint64> out;
    for (qint64 id : ids) {
        const RowInfo r = readRow(db, id);
        if (r.valid() && r.px < b3::kSummaryLow)
            out << id;
    }
    return out;
}

// Pastes copies above the current item row, or after the last item when there is no current row or
// it is a summary row; pasting onto a heading is refused. Returns the ID of the last row pasted,
// or 0.
qint64 pasteRows(WorkContext& ctx, const QList<qint64>& copied, qint64 currentRowId) {
    const RowInfo cur = readRow(ctx.db, currentRowId);
    if (copied.isEmpty() || (cur.valid() && cur.px < b3::kItemLow))
        return 0;
    const int p = cur.valid() && isItemPosition(cur.px) ? cur.px : nextItemPosition(ctx.db, ctx.gcid);
    // A row under a heading row passes its chapter to what is pasted there.
    const bool underHeading =
        cur.valid() && isItemPosition(cur.px) &&
        ctx.db.scalar(QStringLiteral("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX<?2 AND ZLID=?3"),
                      {ctx.gcid, b3::kItemLow, cur.flid}, 0)
                .toInt() > 0;
    // The list is read from the table itself, and every B3Y_B column except the line's own ID, its
    // owner, its position and its work is copied.
    QStringList lineColumns;
    for (const QString& c : ctx.db.columnsOf(QStringLiteral("B3Y_B")))
        if (c.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0 &&
            c.compare(QLatin1String("DEID"), Qt::CaseInsensitive) != 0 &&
            c.compare(QLatin1String("DEPX"), Qt::CaseInsensitive) != 0 &&
            c.compare(QLatin1String("GCID"), Qt::CaseInsensitive) != 0)
            lineColumns << quoteIdentifier(c);
    const QString lines = lineColumns.join(QLatin1Char(','));
    // These B3J columns are copied as they are; GCID, FLID and PX are supplied, and ZLID is set
    // afterwards.
    static const QString kCopied = QStringLiteral("BH,XM,DW,SL,csSL,sjSL,JG,csJG,sjJG,PG,csPG,sjPG,JGHJ,"
                                                  "csJGHJ,sjJGHJ,PGHJ,csPGHJ,sjPGHJ,GLJS,csGLJS,sjGLJS,"
                                                  "BZ,bzJG,bzPG,bzFLID");
    qint64 last = 0;
    AllOrNothing tx(ctx.db);
    for (int i = 0; i < copied.size(); ++i) {
        const int at = p + i;
        const RowInfo src = readRow(ctx.db, copied[i]);
        if (!src.valid())
            continue;
        // Rows from the target position move down first, so copy i lands at p+i and the current
        // row ends up below all pasted rows. Pasting 2 rows at PX 4 puts them at 4 and 5 and the
        // former row 4 at 6.
        shiftItems(ctx, at, 1);
        if (!ctx.dm.ExecSQL(
                ctx.db,
                QStringLiteral("INSERT INTO B3J(GCID,FLID,PX,%1) SELECT ?1,?2,?3,%1 FROM B3J WHERE ID=?4")
                    .arg(kCopied),
                {ctx.gcid, underHeading ? cur.flid : src.flid, at, src.id}))
            continue;
        const qint64 id = ctx.db.lastInsertId();
        // Each pasted row gets a key of its own from its new ID, not the source's ZLID.
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET ZLID=?2 WHERE ID=?1"), {id, itemKey(id)});
        // Lines are copied in ID order, which keeps their relative order; their DEPX is set to the
        // new row's position.
        ctx.dm.ExecSQL(ctx.db,
                       QStringLiteral("INSERT INTO B3Y_B(GCID,DEID,DEPX,%1) SELECT ?1,?2,?3,%1 FROM B3Y_B "
                                      "WHERE DEID=?4 ORDER BY ID")
                           .arg(lines),
                       {ctx.gcid, id, at, src.id});
        last = id;
    }
    // A failed commit reports 0, though the summary below still runs.
    if (!tx.commit())
        last = 0;
    runTable3ASummary(ctx);
    return last;
}

// Returns how many rows were changed, or 0 when the commit failed; rows that are not items or
// whose ZLID starts with "LS" are skipped.
int applyExtensionWork(WorkContext& ctx, const QList<qint64>& ids) {
    const QString p = ctx.p();
    int done = 0;
    {
        AllOrNothing tx(ctx.db);
        for (qint64 id : ids) {
            const RowInfo r = readRow(ctx.db, id);
            if (!r.valid() || !isItemPosition(r.px) || r.zlid.startsWith(QLatin1String("LS")))
                continue;
            // The name gets kExtensionName, and HSS gets kExtensionEntry, as its only entry when
            // empty and after a comma otherwise. The working TZGS gets "*1.1", and both working
            // labour totals are multiplied by 1.1 and rounded to 2 places. The tiny addend lifts a
            // product that lands just below a rounding boundary in binary back onto it.
            ctx.dm.ExecSQL(ctx.db,
                           QStringLiteral("UPDATE B3J SET XM=coalesce(XM,'')||?2, "
                                          "HSS=iif(coalesce(HSS,'')='', ?3, HSS||','||?3), "
                                          "%1TZGS=coalesce(%1TZGS,'')||'*1.1', "
                                          "%1JGHJ=round(coalesce(%1JGHJ,0)*1.1+0.0000000001,2), "
                                          "%1PGHJ=round(coalesce(%1PGHJ,0)*1.1+0.0000000001,2) WHERE ID=?1")
                               .arg(p),
                           {id, kExtensionName, kExtensionEntry});
            ++done;
        }
        if (!tx.commit())
            done = 0;
    }
    runTable3ASummary(ctx);
    return done;
}

namespace {
// The sibling a row exchanges places with: among items, or among the items of its chapter in
// sorted mode; down only onto an item row.
RowInfo sibling(Database& db, const RowInfo& r, bool up) {
    RowInfo s;
    if (!isItemPosition(r.px))
        return s;
    // GCID and the sorted state are read from the database, since only the Database is passed in.
    const qint64 gcid = db.scalar(QStringLiteral("SELECT GCID FROM B3J WHERE ID=?1"), {r.id}).toLongLong();
    const bool sorted = isSortedByChapter(db, gcid);
    // Unsorted, every item is a sibling: the chapter test compares the row's own FLID.
    const QString chapter = sorted ? QStringLiteral("FLID=?4") : QStringLiteral("?4=?4");
    // Up looks for the nearest item below the row's PX but above kItemLow; down looks for the
    // nearest one above it but below kSummaryLow.
    const QString sql = up ? QStringLiteral("SELECT ID FROM B3J WHERE GCID=?1 AND PX<?2 AND PX>?3 AND %1 "
                                            "ORDER BY PX DESC LIMIT 1")
                           : QStringLiteral("SELECT ID FROM B3J WHERE GCID=?1 AND PX>?2 AND PX<?3 AND %1 "
                                            "ORDER BY PX LIMIT 1");
    // ?4 is bound to the row's FLID in both modes; in unsorted mode the clause ignores it.
    const QueryResult q =
        db.query(sql.arg(chapter), {gcid, r.px, up ? b3::kItemLow : b3::kSummaryLow, r.flid});
    if (!q.isEmpty())
        s = readRow(db, q.rows[0][0].toLongLong());
    return s;
}
} // namespace

// The same test moveItem uses, without writing anything.
bool canMoveItem(Database& db, qint64 rowId, bool up) {
    return sibling(db, readRow(db, rowId), up).valid();
}

// Swaps the two rows' PX and their lines' DEPX in one transaction. Only positions change, so the
// marks are set without rerunning totals.
bool moveItem(WorkContext& ctx, qint64 rowId, bool up) {
    const RowInfo r = readRow(ctx.db, rowId);
    const RowInfo s = sibling(ctx.db, r, up);
    if (!s.valid())
        return false;
    AllOrNothing tx(ctx.db);
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET PX=?2 WHERE ID=?1"), {r.id, s.px});
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET PX=?2 WHERE ID=?1"), {s.id, r.px});
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3Y_B SET DEPX=?2 WHERE DEID=?1"), {r.id, s.px});
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3Y_B SET DEPX=?2 WHERE DEID=?1"), {s.id, r.px});
    if (!tx.commit())
        return false;
    markChanged(ctx);
    return true;
}

// Rebuilds Table 3A in chapter order within one transaction; on a failed commit
// ctx.sortedByChapter and the marks stay as they were.
void sortByChapter(WorkContext& ctx) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const qint64 g = ctx.gcid;
    // Read before step 1 deletes the headings, because afterwards the work always looks unsorted.
    const bool wasSorted = isSortedByChapter(db, g);
    AllOrNothing tx(db);
    // 1. Headings, their lines and the blank lines go.
    dm.ExecSQL(db, QStringLiteral("DELETE FROM B3J WHERE GCID=?1 AND PX<?2"), {g, b3::kItemLow});
    dm.ExecSQL(db, QStringLiteral("DELETE FROM B3Y_B WHERE GCID=?1 AND DEPX<?2"), {g, b3::kItemLow});
    deleteBlankLines(dm, db, g);
    // 2. The order before the first sort is what cancelling returns to.
    if (!wasSorted)
        dm.ExecSQL(db, QStringLiteral("UPDATE B3J SET yPX=PX WHERE GCID=?1"), {g});
    // 3. Items hang under their chapter (volumes from 11 under their volume).
    const QString items = QStringLiteral("GCID=?1 AND PX>?2 AND PX<?3");
    // The chapter key comes from bzFLID, compared as text: below '11' its first four characters,
    // otherwise its first two. So "0503…" files under "0503" and "1201…" under "12"; a row without
    // bzFLID gets "".
    dm.ExecSQL(db,
               QStringLiteral("UPDATE B3J SET FLID=iif(substr(coalesce(bzFLID,''),1,2)<'11', "
                              "substr(coalesce(bzFLID,''),1,4), substr(coalesce(bzFLID,''),1,2)) WHERE ") +
                   items,
               {g, b3::kItemLow, b3::kSummaryLow});
    // 4. Heading rows from the chapter tree.
    dm.ExecSQL(db,
               QStringLiteral(
                   "INSERT INTO B3J(GCID,ZLID,FLID,XM,PX) SELECT ?1,m.FLID,m.ZLID,m.XM,m.PX-999 FROM deBM m "
                   "WHERE m.CS IN (1,2) AND EXISTS (SELECT 1 FROM B3J i WHERE i.GCID=?1 AND i.PX>?2 AND "
                   "i.PX<?3 AND substr(i.FLID,1,2)<'11' AND (substr(i.FLID,1,2)=m.FLID OR i.FLID=m.FLID)) "
                   "ORDER BY m.PX"),
               {g, b3::kItemLow, b3::kSummaryLow});
    // From '11' on only CS 1 entries become headings, with both keys cut to two characters.
    dm.ExecSQL(db,
               QStringLiteral(
                   "INSERT INTO B3J(GCID,ZLID,FLID,XM,PX) SELECT ?1,substr(m.FLID,1,2),substr(m.ZLID,1,2),"
                   "m.XM,m.PX-999 FROM deBM m WHERE m.CS=1 AND EXISTS (SELECT 1 FROM B3J i WHERE "
                   "i.GCID=?1 AND i.PX>?2 AND i.PX<?3 AND substr(i.FLID,1,2)>='11' AND "
                   "substr(i.FLID,1,2)=substr(m.FLID,1,2)) ORDER BY m.PX"),
               {g, b3::kItemLow, b3::kSummaryLow});
    // 5. Machine and instrument lines follow their owners.
    dm.ExecSQL(db,
               QStringLiteral("UPDATE B3Y_B SET FLID=(SELECT j.FLID FROM B3J j WHERE j.ID=B3Y_B.DEID) "
                              "WHERE GCID=?1 AND (CJLX BETWEEN 23 AND 25 OR CJLX BETWEEN 33 AND 35)"),
               {g});
    // 6. Heading lines of Tables 3B and 3C, kept only above lines of their kind.
    for (int machine : {1, 0}) {
        const int volume = machine ? b3::kMachineVolume : b3::kInstrumentVolume;
        const int chapter = machine ? b3::kMachineChapter : b3::kInstrumentChapter;
        const int low = machine ? 23 : 33;
        dm.ExecSQL(db,
                   QStringLiteral("INSERT INTO B3Y_B(GCID,DEID,FLID,MC,DEPX,CJLX) SELECT GCID,ID,ZLID,XM,PX,"
                                  "iif(length(ZLID)=4,?3,?2) FROM B3J WHERE GCID=?1 AND PX<?4 ORDER BY PX"),
                   {g, volume, chapter, b3::kItemLow});
        dm.ExecSQL(db,
                   QStringLiteral(
                       "DELETE FROM B3Y_B WHERE GCID=?1 AND CJLX IN (?2,?3) AND NOT EXISTS (SELECT 1 FROM "
                       "B3Y_B y WHERE y.GCID=?1 AND y.CJLX BETWEEN ?4 AND ?5 AND y.DEPX BETWEEN ?6 AND ?7 "
                       "AND substr(y.FLID,1,iif(B3Y_B.CJLX=?2,2,4))=B3Y_B.FLID)"),
                   {g, volume, chapter, low, low + 2, b3::kItemLow, b3::kSummaryLow});
    }
    // 7. Chapter sums; 8. items numbered by chapter, number and former place.
    sumHeadings(ctx);
    // Within a chapter, items are numbered by BH, with ties broken by their former position and
    // then ID.
    renumberItems(ctx, idsOf(db.query(QStringLiteral("SELECT ID FROM B3J WHERE ") + items +
                                          QStringLiteral(" ORDER BY FLID, BH, PX, ID"),
                                      {g, b3::kItemLow, b3::kSummaryLow})));
    if (!tx.commit())
        return;
    ctx.sortedByChapter = true;
    markChanged(ctx);
}

// Removes the headings and their lines, gives items back their bzFLID and the PX saved in yPX by
// the first sort, then renumbers them. A row added while sorted has no positive yPX and keeps its
// current PX; where two rows share a PX the lower ID comes first.
void cancelChapterSort(WorkContext& ctx) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const qint64 g = ctx.gcid;
    AllOrNothing tx(db);
    dm.ExecSQL(db, QStringLiteral("DELETE FROM B3J WHERE GCID=?1 AND PX<?2"), {g, b3::kItemLow});
    dm.ExecSQL(db, QStringLiteral("DELETE FROM B3Y_B WHERE GCID=?1 AND DEPX<?2"), {g, b3::kItemLow});
    // The headings are already gone, so PX<kSummaryLow here means the item rows; a NULL bzFLID
    // keeps the current FLID.
    dm.ExecSQL(db,
               QStringLiteral("UPDATE B3J SET FLID=coalesce(bzFLID,FLID), PX=iif(coalesce(yPX,0)>0,yPX,PX) "
                              "WHERE GCID=?1 AND PX<?2"),
               {g, b3::kSummaryLow});
    dm.ExecSQL(db,
               QStringLiteral("UPDATE B3Y_B SET FLID=(SELECT j.FLID FROM B3J j WHERE j.ID=B3Y_B.DEID) "
                              "WHERE GCID=?1 AND (CJLX BETWEEN 23 AND 25 OR CJLX BETWEEN 33 AND 35)"),
               {g});
    renumberItems(ctx, idsOf(db.query(QStringLiteral("SELECT ID FROM B3J WHERE GCID=?1 AND PX>?2 AND PX<?3 "
                                                     "ORDER BY PX, ID"),
                                      {g, b3::kItemLow, b3::kSummaryLow})));
    if (!tx.commit())
        return;
    ctx.sortedByChapter = false;
    markChanged(ctx);
}

// Fills the current row when it is a blank item row (ZLID starting "LS", in any case), else
// appends a new item row. Returns the row's ID or 0.
qint64 pickQuotaItem(WorkContext& ctx, qint64 currentRowId, qint64 libraryItemId) {
    const RowInfo cur = readRow(ctx.db, currentRowId);
    AllOrNothing tx(ctx.db);
    if (cur.valid() && isItemPosition(cur.px) &&
        cur.zlid.startsWith(QLatin1String("LS"), Qt::CaseInsensitive)) {
        if (!CopyLibraryQuotaItem(ctx.dm, ctx.db, cur.id, libraryItemId, ctx.p()))
            return 0;
        // A blank line keeps its place in the tree.
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET FLID=?2 WHERE ID=?1"), {cur.id, cur.flid});
        if (!tx.commit())
            return 0;
        markChanged(ctx);
        return cur.id;
    }
    // In sorted mode the new row joins the chapter of the row right above it, when that row has a
    // FLID.
    const int p = nextItemPosition(ctx.db, ctx.gcid);
    const qint64 id = insertBlankRow(ctx.dm, ctx.db, ctx.gcid, p, QString());
    // Returns before commit when the blank row could not be created.
    if (id == 0)
        return 0;
    if (ctx.sortedByChapter) {
        const QVariant above = ctx.db.scalar(
            QStringLiteral("SELECT FLID FROM B3J WHERE GCID=?1 AND PX=?2 LIMIT 1"), {ctx.gcid, p - 1});
        if (!above.toString().isEmpty())
            ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET FLID=?2 WHERE ID=?1"), {id, above});
    }
    if (!CopyLibraryQuotaItem(ctx.dm, ctx.db, id, libraryItemId, ctx.p()) || !tx.commit())
        return 0;
    markChanged(ctx);
    return id;
}

// The typed number is trimmed and upper-cased. When no library item matches, it is stored as BH
// alone and false is returned, with nothing recomputed. A match copies the first item found and
// makes its number the prefix for later lookups.
bool lookupQuotaNumber(WorkContext& ctx, qint64 rowId, const QString& typed, QuotaPrefix& prefix) {
    const QString text = typed.trimmed().toUpper();
    const QueryResult found = findQuotaItem(ctx.db, text, prefix.number, prefix.letters);
    if (found.isEmpty()) {
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET BH=?2 WHERE ID=?1"), {rowId, text});
        return false;
    }
    if (!CopyLibraryQuotaItem(ctx.dm, ctx.db, rowId, found.value(0, QStringLiteral("ID")).toLongLong(),
                              ctx.p()))
        return false;
    prefix.takeFromNumber(found.value(0, QStringLiteral("BH")).toString().toUpper());
    runTable3ASummary(ctx);
    return true;
}

bool replaceQuotaItem(WorkContext& ctx, qint64 rowId, qint64 libraryItemId, QuotaPrefix& prefix) {
    const RowInfo row = readRow(ctx.db, rowId);
    if (!row.valid() || !isItemPosition(row.px))
        return false;
    // The library number is read before the copy and taken over as the prefix afterwards.
    const QString bh =
        ctx.db.scalar(QStringLiteral("SELECT BH FROM deB WHERE ID=?1"), {libraryItemId}).toString().toUpper();
    if (!CopyLibraryQuotaItem(ctx.dm, ctx.db, rowId, libraryItemId, ctx.p()))
        return false;
    prefix.takeFromNumber(bh);
    runTable3ASummary(ctx);
    return true;
}

void setQuantity(WorkContext& ctx, qint64 rowId, const QVariant& quantity) {
    // Blank input stores NULL, which deleteZeroQuantityItems leaves alone; any other text is
    // stored as its number, or 0 when it does not parse.
    const QVariant v = quantity.toString().trimmed().isEmpty() ? QVariant() : QVariant(quantity.toDouble());
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET %1SL=?2 WHERE ID=?1").arg(ctx.p()), {rowId, v});
    RecomputeQuotaRow(ctx, rowId, QuotaRowEdit::Quantity);
    runTable3ASummary(ctx);
}

void setUnitLabour(WorkContext& ctx, qint64 rowId, double labour) {
    // The unit labour is kept to 3 decimals.
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET %1JG=?2 WHERE ID=?1").arg(ctx.p()),
                   {rowId, tvoRound(labour, 3)});
    RecomputeQuotaRow(ctx, rowId, QuotaRowEdit::SkilledLabour);
    runTable3ASummary(ctx);
}

void setRowName(WorkContext& ctx, qint64 rowId, const QString& name) {
    const RowInfo r = readRow(ctx.db, rowId);
    if (!r.valid())
        return;
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET XM=?2 WHERE ID=?1"), {rowId, name});
    // This is the range in which b3jCellEditable lets the name through. There ApplySurchargeName
    // acts on the name and the totals are rerun; other rows only store the name.
    if (r.px > 777700 && r.px <= b3::kSupplementHigh) {
        ApplySurchargeName(ctx, rowId);
        runTable3ASummary(ctx);
    }
}

void setRowText(WorkContext& ctx, qint64 rowId, const QString& column, const QString& text) {
    // The whitelist limits the column substituted into the UPDATE to these three names.
    static const QStringList allowed = {QStringLiteral("DW"), QStringLiteral("BZ"), QStringLiteral("BH")};
    if (!allowed.contains(column))
        return;
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET %1=?2 WHERE ID=?1").arg(column), {rowId, text});
}

// Copies a reference quantity into the working one. It takes the plain SL when that column is
// shown and differs at 3 decimals, otherwise, in an auditor's sjSL, the csSL when the review
// column is shown and differs. In the plain variant nothing happens. Example: in "cs" with SL 10,
// csSL 8 and the plain column shown, csSL becomes 10.
bool takeOverReferenceQuantity(WorkContext& ctx, qint64 rowId, const QString& cell, bool plainShown,
                               bool reviewShown) {
    const QString p = ctx.p();
    // Only the working quantity is ever written.
    if (p.isEmpty() || cell != p + QStringLiteral("SL"))
        return false;
    // Empty quantities read as 0.
    const QueryResult r = ctx.db.query(
        QStringLiteral("SELECT PX, coalesce(SL,0), coalesce(csSL,0), coalesce(%1SL,0) FROM B3J WHERE ID=?1")
            .arg(p),
        {rowId});
    if (r.isEmpty() || !isItemPosition(r.rows[0][0].toInt()))
        return false;
    const double sl = r.rows[0][1].toDouble();
    const double cs = r.rows[0][2].toDouble();
    const double own = r.rows[0][3].toDouble();
    auto differs = [](double a, double b) { return tvoRound(a, 3) != tvoRound(b, 3); };
    const bool take = (plainShown && differs(own, sl)) ||
                      (reviewShown && cell == QLatin1String("sjSL") && differs(own, cs));
    if (!take)
        return false;
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET %1SL=?2 WHERE ID=?1").arg(p),
                   {rowId, plainShown ? sl : cs});
    // Both labour totals, and no conversion from base units: the figure is already in quota units.
    RecomputeQuotaRow(ctx, rowId, QuotaRowEdit::SkilledLabour);
    RecomputeQuotaRow(ctx, rowId, QuotaRowEdit::UnskilledLabour);
    runTable3ASummary(ctx);
    return true;
}

// The standard name of a surcharge row is read from its bzFLID. The name comes back only when the
// current one differs, compared after trimming.
bool restoreSurchargeName(WorkContext& ctx, qint64 rowId) {
    const QueryResult r = ctx.db.query(QStringLiteral("SELECT PX, XM, bzFLID FROM B3J WHERE ID=?1"), {rowId});
    if (r.isEmpty())
        return false;
    const int px = r.rows[0][0].toInt();
    const QString standard = r.rows[0][2].toString().trimmed();
    if (px <= 777700 || px > b3::kSupplementHigh || standard.isEmpty() ||
        r.rows[0][1].toString().trimmed() == standard)
        return false;
    // Going through setRowName also applies the name with ApplySurchargeName and reruns the
    // totals.
    setRowName(ctx, rowId, standard);
    return true;
}

// Heading sums are refreshed only in sorted mode, when heading rows exist.
void runTable3ASummary(WorkContext& ctx) {
    ComputeTable3Totals(ctx);
    if (ctx.sortedByChapter)
        sumHeadings(ctx);
    markChanged(ctx);
}

} // namespace quarno
