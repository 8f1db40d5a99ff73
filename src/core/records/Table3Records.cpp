/*
 * Classifies Table 3 item rows (B3J) by position and resource lines (B3Y_B) by CJLX, and provides
 * the fixed lists of material categories and supply sources. It also edits a work's item rows.
 * Rows are inserted and removed by shifting the positions of the following items and of their
 * lines' DEPX, and blank rows are marked by an "LS" key. A library item is copied onto a row by
 * replacing the row's fields and re-creating its lines from deCJB. Most edits run inside
 * AllOrNothing and go through TDM::ExecSQL. The read functions return item rows and line grids in
 * position order.
 */
#include "Table3Records.h"

#include "TDM.h"

namespace quarno {

// The order of the tests matters: everything below kItemLow is a heading, and in the item range
// the "LS" key alone separates blank rows from items.
B3JRowKind b3jRowKind(int px, const QString& zlid) {
    if (px < b3::kItemLow)
        return B3JRowKind::Heading;
    if (px < b3::kSummaryLow)
        return zlid.startsWith(QLatin1String("LS"), Qt::CaseInsensitive) ? B3JRowKind::Blank
                                                                         : B3JRowKind::Item;
    if (px == b3::kSubtotal)
        return B3JRowKind::Subtotal;
    if (px >= b3::kSupplementLow && px <= b3::kSupplementHigh)
        return B3JRowKind::Supplement;
    if (px == b3::kSum)
        return B3JRowKind::Sum;
    if (px == b3::kTotal)
        return B3JRowKind::Total;
    return B3JRowKind::Other;
}

// Only the CJLX values listed here are classified; every other value, including 16 to 20 and 30,
// gives Other.
B3YLineKind b3yLineKind(int cjlx) {
    if (cjlx >= 13 && cjlx <= 15)
        return B3YLineKind::Material;
    if (cjlx >= 23 && cjlx <= 25)
        return B3YLineKind::Machine;
    if (cjlx >= 33 && cjlx <= 35)
        return B3YLineKind::Instrument;
    if (cjlx == 21 || cjlx == 22 || cjlx == 31 || cjlx == 32)
        return B3YLineKind::Heading;
    if ((cjlx >= 26 && cjlx <= 29) || (cjlx >= 36 && cjlx <= 39))
        return B3YLineKind::Summary;
    return B3YLineKind::Other;
}

// Pads to at least five digits: id 42 gives "00042", while 123456 stays "123456" because the width
// is only a minimum.
QString itemKey(qint64 id) {
    return QStringLiteral("%1").arg(id, 5, 10, QLatin1Char('0'));
}

// Keeps the last four digits: px 123456 gives "FS3456".
QString summaryKey(int px) {
    return QStringLiteral("FS") + QString::number(px).right(4);
}

// The leading code 0 with an empty name is the "none" entry; codesOf returns the codes in this
// same order.
const QList<QPair<int, QString>>& materialCategories() {
    static const QList<QPair<int, QString>> list = {{0, QString()},
                                                    {10, QStringLiteral("光缆")},
                                                    {20, QStringLiteral("电缆")},
                                                    {30, QStringLiteral("塑料及塑料制品")},
                                                    {40, QStringLiteral("木材及木材制品")},
                                                    {50, QStringLiteral("水泥及水泥构件")},
                                                    {60, QStringLiteral("其他")},
                                                    {71, QStringLiteral("附加一")},
                                                    {72, QStringLiteral("附加二")},
                                                    {73, QStringLiteral("附加三")}};
    return list;
}

const QList<QPair<int, QString>>& supplySources() {
    static const QList<QPair<int, QString>> list = {{0, QString()},
                                                    {10, QStringLiteral("甲供")},
                                                    {20, QStringLiteral("乙供")},
                                                    {30, QStringLiteral("利旧")},
                                                    {40, QStringLiteral("维护")},
                                                    {50, QStringLiteral("单列")}};
    return list;
}

QList<int> codesOf(const QList<QPair<int, QString>>& list) {
    QList<int> codes;
    for (const auto& entry : list)
        codes << entry.first;
    return codes;
}

namespace {

// An unknown code gives an empty name, the same text as code 0.
QString nameIn(const QList<QPair<int, QString>>& list, int code) {
    for (const auto& [c, name] : list)
        if (c == code)
            return name;
    return QString();
}

} // namespace

QString materialCategoryText(int lb) {
    return nameIn(materialCategories(), lb);
}

QString supplyText(int ly) {
    return nameIn(supplySources(), ly);
}

// Looks only at positions strictly inside the item range; a work without items gives 1.
int nextItemPosition(Database& db, qint64 gcid) {
    return db.scalar(QStringLiteral("SELECT coalesce(max(PX),0) FROM B3J WHERE GCID=?1 AND PX>?2 AND PX<?3"),
                     {gcid, b3::kItemLow, b3::kSummaryLow}, 0)
               .toInt() +
           1;
}

namespace {
// Moves the item rows at and after `from` by `delta`, with the owner positions of their lines.
void shiftItems(TDM& dm, Database& db, qint64 gcid, int from, int delta) {
    // Rows at kSummaryLow and above keep their positions, so headings, subtotals and totals never
    // move. Lines are shifted with the same bounds so that DEPX keeps matching the owner's PX.
    dm.ExecSQL(db, QStringLiteral("UPDATE B3J SET PX=PX+?3 WHERE GCID=?1 AND PX>=?2 AND PX<?4"),
               {gcid, from, delta, b3::kSummaryLow});
    dm.ExecSQL(db, QStringLiteral("UPDATE B3Y_B SET DEPX=DEPX+?3 WHERE GCID=?1 AND DEPX>=?2 AND DEPX<?4"),
               {gcid, from, delta, b3::kSummaryLow});
}
} // namespace

// Opens a gap at px before inserting. Returns 0 when the insert fails.
qint64 insertBlankRow(TDM& dm, Database& db, qint64 gcid, int px, const QString& bhPrefix) {
    AllOrNothing tx(db);
    shiftItems(dm, db, gcid, px, 1);
    // Quantities start empty (older files default them to 0), so that an untyped row is never
    // taken for a row of quantity 0.
    if (!dm.ExecSQL(db,
                    QStringLiteral("INSERT INTO B3J(GCID,ZLID,FLID,BH,PX,SL,csSL,sjSL) "
                                   "VALUES(?1,'','',?2,?3,NULL,NULL,NULL)"),
                    {gcid, bhPrefix, px}))
        return 0;
    const qint64 id = db.lastInsertId();
    // The keys need the new ID, so they are written after the insert: id 42 at px 3 gets ZLID
    // LS00042 and FLID LS00003.
    dm.ExecSQL(db, QStringLiteral("UPDATE B3J SET ZLID=?2, FLID=?3 WHERE ID=?1"),
               {id, QStringLiteral("LS") + itemKey(id), QStringLiteral("LS") + itemKey(px)});
    return tx.commit() ? id : 0;
}

// The prefix is placed before column names, so "cs" writes csJG, csPG and csSL-based totals while
// an empty prefix writes JG and PG. Returns false when either the row or the library item is
// missing.
bool CopyLibraryQuotaItem(TDM& dm, Database& db, qint64 rowId, qint64 libraryItemId, const QString& prefix) {
    const QueryResult row = db.query(QStringLiteral("SELECT GCID, FLID, PX FROM B3J WHERE ID=?1"), {rowId});
    const QueryResult item =
        db.query(QStringLiteral("SELECT BH, XM, DW, JG, PG, FLID FROM deB WHERE ID=?1"), {libraryItemId});
    if (row.isEmpty() || item.isEmpty())
        return false;
    const qint64 gcid = row.rows[0][0].toLongLong();
    QString flid = row.rows[0][1].toString();
    const int px = row.rows[0][2].toInt();
    const QString bh = item.rows[0][0].toString().toUpper();
    // A blank line's "LS" key is only a placeholder: the item hangs under its library chapter.
    if (flid.isEmpty() || flid.startsWith(QLatin1String("LS"), Qt::CaseInsensitive))
        flid = item.rows[0][5].toString();

    const QString p = prefix;
    AllOrNothing tx(db);
    // A row holds one item: whatever it held before goes, lines and adjustments included, so
    // that no copy can leave stale or doubled lines behind.
    dm.ExecSQL(db, QStringLiteral("DELETE FROM B3Y_B WHERE DEID=?1"), {rowId});
    // ZLID becomes the plain itemKey without "LS", so b3jRowKind then classifies the row as Item.
    // The bz columns keep the library values. The tiny addend pushes products stored just below a
    // .005 boundary over it, so 1.005 rounds to 1.01 and not 1.00.
    dm.ExecSQL(
        db,
        QStringLiteral("UPDATE B3J SET ZLID=?2, FLID=?3, BH=?4, XM=?5, DW=?6, bzJG=?7, bzPG=?8, bzFLID=?9, "
                       "%1JG=?7, %1PG=?8, HSS='', %1TZGS='', "
                       "%1JGHJ=round(?7*coalesce(%1SL,0)+0.0000000001,2), "
                       "%1PGHJ=round(?8*coalesce(%1SL,0)+0.0000000001,2) WHERE ID=?1")
            .arg(p),
        {rowId, itemKey(rowId), flid, bh, item.rows[0][1], item.rows[0][2], item.rows[0][3].toDouble(),
         item.rows[0][4].toDouble(), item.rows[0][5]});
    // Only deCJB lines with MR non-zero are copied. Each line takes the row's FLID and position.
    // DWYL and JG are written both to the prefixed column and to the HS column.
    dm.ExecSQL(db,
               QStringLiteral("INSERT INTO B3Y_B(GCID,DEID,FLID,DEPX,DH,MC,GG,DW,DWL,LB,CJLX,PX,"
                              "%1DWYL,HSDWYL,%1JG,HSJG) "
                              "SELECT ?1,?2,?3,?4,DH,MC,GG,DW,DWL,LB,CJLX,PX,DWYL,DWYL,JG,JG FROM deCJB "
                              "WHERE BH=?5 AND MR<>0 ORDER BY CJLX, PX, ID")
                   .arg(p),
               {gcid, rowId, flid, px, bh});
    return tx.commit();
}

// Reuses the last item row when it is blank and has no lines; otherwise a blank row is added after
// it. With items at 1 to 4 where row 4 is such a blank, the item lands on row 4, and if row 4 is
// not a blank it lands on a new row 5.
qint64 appendQuotaItem(TDM& dm, Database& db, qint64 gcid, qint64 libraryItemId, const QString& prefix) {
    AllOrNothing tx(db);
    const int last = nextItemPosition(db, gcid) - 1;
    qint64 rowId = 0;
    if (last > 0) {
        const QueryResult r = db.query(QStringLiteral("SELECT ID FROM B3J WHERE GCID=?1 AND PX=?2 AND "
                                                      "ZLID LIKE 'LS%' AND NOT EXISTS "
                                                      "(SELECT 1 FROM B3Y_B y WHERE y.DEID=B3J.ID) LIMIT 1"),
                                       {gcid, last});
        if (!r.isEmpty())
            rowId = r.rows[0][0].toLongLong();
    }
    if (rowId == 0)
        rowId = insertBlankRow(dm, db, gcid, last + 1, QString());
    if (rowId == 0 || !CopyLibraryQuotaItem(dm, db, rowId, libraryItemId, prefix))
        return 0;
    return tx.commit() ? rowId : 0;
}

// Returns without changes when the item range has no blank rows.
void deleteBlankLines(TDM& dm, Database& db, qint64 gcid) {
    AllOrNothing tx(db);
    const QueryResult blanks = db.query(QStringLiteral("SELECT PX FROM B3J WHERE GCID=?1 AND ZLID LIKE 'LS%' "
                                                       "AND PX>?2 AND PX<?3 ORDER BY PX DESC"),
                                        {gcid, b3::kItemLow, b3::kSummaryLow});
    if (blanks.isEmpty())
        return;
    dm.ExecSQL(db,
               QStringLiteral("DELETE FROM B3Y_B WHERE DEID IN "
                              "(SELECT ID FROM B3J WHERE GCID=?1 AND ZLID LIKE 'LS%')"),
               {gcid});
    dm.ExecSQL(db, QStringLiteral("DELETE FROM B3J WHERE GCID=?1 AND ZLID LIKE 'LS%'"), {gcid});
    // From the bottom up, so each removed position closes its own gap.
    for (const auto& row : blanks.rows)
        shiftItems(dm, db, gcid, row[0].toInt() + 1, -1);
    tx.commit();
}

// Both inserts are guarded by NOT EXISTS, so calling this again adds nothing. The blank first row
// gets only the prefix and "-" as its number, ready for typing.
void seedNewWorkTable3(TDM& dm, Database& db, qint64 gcid, const QString& quotaPrefix) {
    AllOrNothing tx(db);
    dm.ExecSQL(db,
               QStringLiteral("INSERT INTO B3J(GCID,ZLID,FLID,BH,PX,SL,csSL,sjSL) "
                              "SELECT ?1,'LS000001','LS000001',?2,1,NULL,NULL,NULL "
                              "WHERE NOT EXISTS (SELECT 1 FROM B3J WHERE GCID=?1 AND PX>?3 AND PX<?4)"),
               {gcid, quotaPrefix + QStringLiteral("-"), b3::kItemLow, b3::kSummaryLow});
    dm.ExecSQL(db,
               QStringLiteral("INSERT INTO B3J(GCID,ZLID,FLID,XM,PX) SELECT ?1,'FS9999','FS9999','总计',?2 "
                              "WHERE NOT EXISTS (SELECT 1 FROM B3J WHERE GCID=?1 AND PX=?2)"),
               {gcid, b3::kTotal});
    tx.commit();
}

QueryResult table3ARows(Database& db, qint64 gcid) {
    return db.query(QStringLiteral("SELECT * FROM B3J WHERE GCID=?1 ORDER BY PX, ID"), {gcid});
}

namespace {
// The range low to high is applied to CJLX. Rows at position 666666 to 999999 or below -555 show
// an empty name. A quantity of 0 or none shows as two blanks, anything else with three decimals.
QueryResult lineGrid(Database& db, qint64 gcid, int low, int high, bool sortedByChapter) {
    // Each owner column carries the owner's ID so that equal cells of different items are
    // never merged by the grid.
    const QString sql =
        QStringLiteral("SELECT y.*, "
                       "j.ID||'|'||coalesce(j.BH,'') AS DEBH, "
                       "j.ID||'|'||iif((j.PX BETWEEN 666666 AND 999999) OR j.PX<-555,'',coalesce(j.XM,'')) "
                       "AS DEMC, "
                       "j.ID||'|'||coalesce(j.DW,'') AS DEDW, "
                       "j.ID||'|'||iif(coalesce(j.SL,0)=0,'  ',printf('%.3f',j.SL)) AS DESL "
                       "FROM B3Y_B y JOIN B3J j ON j.ID=y.DEID "
                       "WHERE y.GCID=?1 AND y.CJLX BETWEEN ?2 AND ?3 ORDER BY %1j.PX, y.PX, y.ID")
            .arg(sortedByChapter ? QStringLiteral("y.FLID, ") : QString());
    return db.query(sql, {gcid, low, high});
}
} // namespace

QueryResult table3BRows(Database& db, qint64 gcid, bool sortedByChapter) {
    // CJLX 21 to 29: the Heading, Machine and Summary kinds of b3yLineKind.
    return lineGrid(db, gcid, 21, 29, sortedByChapter);
}

QueryResult table3CRows(Database& db, qint64 gcid, bool sortedByChapter) {
    // CJLX 31 to 39: the Heading, Instrument and Summary kinds.
    return lineGrid(db, gcid, 31, 39, sortedByChapter);
}

QueryResult itemLines(Database& db, qint64 itemId) {
    return db.query(QStringLiteral("SELECT * FROM B3Y_B WHERE DEID=?1 ORDER BY CJLX, PX, ID"), {itemId});
}

} // namespace quarno
