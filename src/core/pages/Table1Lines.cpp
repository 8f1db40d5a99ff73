/*
 * Works on the B1 rows of one work and variant (GCID, DepID) with LX below 10, and keeps each kind
 * of user line in its own PX band: fees before the total are LX 4 from 4001, the discount is LX 6
 * at 6001, the construction group is LX 9 from 9011 to 9019, and later fees are LX 9 from 9051.
 * Edits that run several statements do them inside an AllOrNothing scope, shift PX within a band
 * and renumber the labels before committing. Recomputation through ComputeTable1 then follows the
 * edits whose lines count in the total. costComposition only reads: it sums the line columns by
 * kind and splits 建筑安装工程费 by the children of Table 2's root row.
 */
#include "Table1Lines.h"

#include "FeeUtil.h"
#include "Formula.h"
#include "TDM.h"
#include "Table1Calc.h"

namespace quarno::table1 {

namespace {

// Serial labels "1", "2", … in PX order, as the computation numbers them, so that a line added
// or removed without a recomputation shows the right labels at once.
void renumber(WorkContext& ctx) {
    // The serial is row_number over PX then ID among LX<10 rows. For example, rows at PX 1001,
    // 4001 and 4002 get "1", "2" and "3", so a line shifted into a band takes its label from its
    // new place.
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("UPDATE B1 AS b SET XH=cast(n.k AS TEXT) FROM (SELECT ID, row_number() "
                                  "OVER (ORDER BY PX, ID) AS k FROM B1 WHERE GCID=?1 AND DepID=?2 AND LX<10) "
                                  "AS n WHERE b.ID=n.ID"),
                   {ctx.gcid, ctx.variant.DepID});
}

// Scans the whole page through lines(). A missing ID, or one of LX 10 and above, gives a default
// Line whose id is 0, which is what callers test.
Line lineById(const WorkContext& ctx, qint64 id) {
    for (const Line& l : lines(ctx))
        if (l.id == id)
            return l;
    return {};
}

// coalesce gives 0 when no row matches, so callers' qMax starts an empty band at its reserved
// first position: no LX 4 line gives qMax(0+1, 4001) = 4001. `where` is pasted in as SQL text.
int maxPx(const WorkContext& ctx, const QString& where) {
    return ctx.db
        .scalar(
            QStringLiteral("SELECT coalesce(max(PX),0) FROM B1 WHERE GCID=?1 AND DepID=?2 AND %1").arg(where),
            {ctx.gcid, ctx.variant.DepID}, 0)
        .toInt();
}

bool exists(const WorkContext& ctx, const QString& where) {
    return ctx.db
               .scalar(QStringLiteral("SELECT count(*) FROM B1 WHERE GCID=?1 AND DepID=?2 AND %1").arg(where),
                       {ctx.gcid, ctx.variant.DepID}, 0)
               .toInt() > 0;
}

// Returns 0 when the insert fails and the new row's ID otherwise. Columns other than the ones
// listed are left unset by this insert.
qint64 insertLine(WorkContext& ctx, int lx, int px, const QString& name, double amount, const QString& jss) {
    if (!ctx.dm.ExecSQL(
            ctx.db,
            QStringLiteral("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,HJ,JSS) VALUES(?1,?2,?3,?4,?5,?6,?7)"),
            {ctx.gcid, ctx.variant.DepID, lx, px, name, amount, jss}))
        return 0;
    return ctx.db.lastInsertId();
}

// The user types rates such as 5 or 2.5; the line shows them the same way.
QString rateText(double rate) {
    return formatNumber(rate);
}

} // namespace

QList<Line> lines(const WorkContext& ctx) {
    QList<Line> out;
    // Same PX, ID order as renumber, so the list order matches the serial labels. Null columns
    // read as "" or 0, and a failed query gives an empty list.
    const QueryResult r = ctx.db.query(
        QStringLiteral(
            "SELECT ID,LX,PX,coalesce(XH,''),coalesce(BH,''),coalesce(GCMC,''),coalesce(JSS,''),"
            "coalesce(JZGCF,0),coalesce(AZSB,0),coalesce(BAZSB,0),coalesce(GCFY,0),coalesce(QTFY,0),"
            "coalesce(YBF,0),coalesce(JSQLX,0),coalesce(HJ,0),coalesce(WBHJ,0) FROM B1 "
            "WHERE GCID=?1 AND DepID=?2 AND LX<10 ORDER BY PX, ID"),
        {ctx.gcid, ctx.variant.DepID});
    if (!r.ok)
        return out;
    for (const QVariantList& row : r.rows) {
        Line l;
        l.id = row[0].toLongLong();
        l.lx = row[1].toInt();
        l.px = row[2].toInt();
        l.xh = row[3].toString();
        l.bh = row[4].toString();
        l.gcmc = row[5].toString();
        l.jss = row[6].toString();
        l.jzgcf = row[7].toDouble();
        l.azsb = row[8].toDouble();
        l.bazsb = row[9].toDouble();
        l.gcfy = row[10].toDouble();
        l.qtfy = row[11].toDouble();
        l.ybf = row[12].toDouble();
        l.jsqlx = row[13].toDouble();
        l.hj = row[14].toDouble();
        l.wbhj = row[15].toDouble();
        out << l;
    }
    return out;
}

void recompute(WorkContext& ctx, Database* management) {
    ComputeTable1(ctx, management);
}

qint64 insertBlankLine(WorkContext& ctx, qint64 currentId) {
    const Line current = lineById(ctx, currentId);
    // The PX of the first grand-total line, or kGrandTotalPx when the work has none. A current
    // line beyond it lies after the total.
    const int total =
        ctx.db
            .scalar(QStringLiteral("SELECT coalesce(min(PX),?3) FROM B1 WHERE GCID=?1 AND DepID=?2 AND LX=7"),
                    {ctx.gcid, ctx.variant.DepID, kGrandTotalPx}, kGrandTotalPx)
            .toInt();
    int lx = 4;
    int px = 0;
    AllOrNothing tx(ctx.db);
    // Example: the current line is LX 4 at PX 4002. Lines at 4002 and 4003 move to 4003 and 4004,
    // and the blank line takes 4002.
    if (current.id != 0 && isAddedFee(current.lx, current.px)) {
        // Before the current line: the lines of its kind from there on move down by one.
        lx = current.lx;
        px = current.px;
        // The shift stays inside the line's own band. A later fee's shift starts at 9051, so the
        // construction group at 9011 to 9019 never moves.
        const QString range = lx == 4 ? QStringLiteral("LX=4") : QStringLiteral("LX=9 AND PX>=9051");
        ctx.dm.ExecSQL(
            ctx.db,
            QStringLiteral("UPDATE B1 SET PX=PX+1 WHERE GCID=?1 AND DepID=?2 AND PX>=?3 AND %1").arg(range),
            {ctx.gcid, ctx.variant.DepID, px});
    } else if (current.id != 0 && current.px > total) {
        lx = 9;
        px = qMax(maxPx(ctx, QStringLiteral("LX=9 AND PX>=9051")) + 1, kFirstLaterFee);
    } else {
        px = qMax(maxPx(ctx, QStringLiteral("LX=4")) + 1, kFirstAddedFee);
    }
    const qint64 id = insertLine(ctx, lx, px, QString(), 0, QString());
    // The new line is blank with amount 0, so only the labels change and no recomputation is
    // needed.
    renumber(ctx);
    // When the insert gave 0, commit is not attempted and 0 is returned.
    return id != 0 && tx.commit() ? id : 0;
}

bool deleteLine(WorkContext& ctx, Database* management, qint64 id) {
    const Line line = lineById(ctx, id);
    if (line.id == 0 || !isUserLine(line.lx))
        return false;
    // removeConstructionFee deletes the whole 9011 to 9019 group and recomputes on its own, hence
    // the early return.
    if (isConstructionFee(line.lx, line.px)) {
        removeConstructionFee(ctx, management);
        return true;
    }
    {
        AllOrNothing tx(ctx.db);
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("DELETE FROM B1 WHERE ID=?1"), {id});
        // The lines of its kind close the gap.
        if (isAddedFee(line.lx, line.px)) {
            const QString range = line.lx == 4 ? QStringLiteral("LX=4") : QStringLiteral("LX=9 AND PX>=9051");
            ctx.dm.ExecSQL(ctx.db,
                           QStringLiteral("UPDATE B1 SET PX=PX-1 WHERE GCID=?1 AND DepID=?2 AND PX>?3 AND %1")
                               .arg(range),
                           {ctx.gcid, ctx.variant.DepID, line.px});
        }
        renumber(ctx);
        if (!tx.commit())
            return false;
    }
    // A line that counted in the total takes its amount out of the total and GCZJ.
    if (line.lx == 4 || line.lx == 6)
        recompute(ctx, management);
    return true;
}

qint64 addFeeLine(WorkContext& ctx, Database* management, const FeeLine& fee, Placement placement) {
    qint64 id = 0;
    // Both places round the amount to two decimals and append at the end of their band.
    // Recomputation waits for a nonzero ID.
    if (placement == Placement::BeforeTotal)
        id = insertLine(ctx, 4, qMax(maxPx(ctx, QStringLiteral("LX=4")) + 1, kFirstAddedFee), fee.name,
                        round2(fee.amount), fee.formula);
    else
        id = insertLine(ctx, 9, qMax(maxPx(ctx, QStringLiteral("LX=9 AND PX>=9051")) + 1, kFirstLaterFee),
                        fee.name, round2(fee.amount), fee.formula);
    if (id != 0)
        recompute(ctx, management);
    return id;
}

bool updateFeeLine(WorkContext& ctx, Database* management, qint64 id, const FeeLine& fee) {
    const Line line = lineById(ctx, id);
    if (line.id == 0 || !isAddedFee(line.lx, line.px))
        return false;
    // Leaves PX and kind unchanged; a failed update skips the recomputation.
    if (!ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B1 SET GCMC=?2, HJ=?3, JSS=?4 WHERE ID=?1"),
                        {id, fee.name, round2(fee.amount), fee.formula}))
        return false;
    recompute(ctx, management);
    return true;
}

bool hasDiscount(const WorkContext& ctx) {
    return exists(ctx, QStringLiteral("LX=6"));
}

bool hasConstructionFee(const WorkContext& ctx) {
    return exists(ctx, QStringLiteral("LX=9 AND PX BETWEEN 9011 AND 9019"));
}

bool hasGrandTotal(const WorkContext& ctx) {
    return exists(ctx, QStringLiteral("LX=7"));
}

QStringList discountBases(Database& management, int mode) {
    QStringList out;
    const QueryResult r = management.query(
        QStringLiteral("SELECT JS FROM glYHJS WHERE LX=?1 AND XS<>0 AND coalesce(JS,'')<>'' ORDER BY ID"),
        {mode});
    for (const QVariantList& row : r.rows)
        out << row[0].toString();
    return out;
}

qint64 addDiscount(WorkContext& ctx, Database* management, const QString& base, double rate) {
    const QString rateStr = rateText(rate);
    // With rate 2.5 the line is named "工程优惠 2.5%" and its formula is "(base)*2.5". HJ starts at 0
    // until the recomputation fills it.
    const qint64 id =
        insertLine(ctx, 6, kDiscountPx, QStringLiteral("工程优惠 ") + rateStr + QStringLiteral("%"), 0,
                   QStringLiteral("(") + base + QStringLiteral(")*") + rateStr);
    if (id != 0)
        recompute(ctx, management);
    return id;
}

void removeDiscount(WorkContext& ctx, Database* management) {
    // Removes every LX 6 row and recomputes even when there was none.
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("DELETE FROM B1 WHERE GCID=?1 AND DepID=?2 AND LX=6"),
                   {ctx.gcid, ctx.variant.DepID});
    recompute(ctx, management);
}

bool addConstructionFee(WorkContext& ctx, Database* management, const QString& base, double rate) {
    if (!hasGrandTotal(ctx))
        return false;
    {
        AllOrNothing tx(ctx.db);
        // The fee line's JSS is the base itself. With a rate, the discount line holds only the
        // rate text and the total line has no formula. Insert results are not checked; only the
        // commit decides the result.
        insertLine(ctx, 9, kConstructionFeePx, QStringLiteral("其中：施工费"), 0, base);
        if (rate != 0) {
            const QString rateStr = rateText(rate);
            insertLine(ctx, 9, kConstructionDiscountPx,
                       QStringLiteral("施工费优惠 ") + rateStr + QStringLiteral("%"), 0, rateStr);
            insertLine(ctx, 9, kConstructionTotalPx, QStringLiteral("施工费合计"), 0, QString());
        }
        if (!tx.commit())
            return false;
    }
    recompute(ctx, management);
    return true;
}

void removeConstructionFee(WorkContext& ctx, Database* management) {
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("DELETE FROM B1 WHERE GCID=?1 AND DepID=?2 AND LX=9 AND PX BETWEEN 9011 AND 9019"),
        {ctx.gcid, ctx.variant.DepID});
    recompute(ctx, management);
}

QList<CostPart> costComposition(const WorkContext& ctx) {
    QList<CostPart> parts;
    auto add = [&](const QString& name, double amount) {
        // Drops parts of 0.005 or less, negative ones included, and rounds the rest to two
        // decimals.
        if (amount > 0.005)
            parts << CostPart{name, round2(amount)};
    };
    double construction = 0, equipment = 0, other = 0, small = 0, reserve = 0, interest = 0, added = 0;
    // LX 1 lines give the project cost columns, LX 3 lines give contingency and interest, and LX 4
    // lines give the fees added before the total.
    for (const Line& l : lines(ctx)) {
        if (l.lx == 1) {
            construction += l.gcfy;
            equipment += l.azsb + l.bazsb;
            other += l.qtfy;
            small += l.jzgcf;
        } else if (l.lx == 3) {
            reserve += l.ybf;
            interest += l.jsqlx;
        } else if (l.lx == 4) {
            added += l.hj;
        }
    }
    // 建筑安装工程费 as Table 2 splits it: the children of its root row.
    const QueryResult split = ctx.db.query(
        QStringLiteral("SELECT c.XM, coalesce(c.%1FY,0) FROM B2 AS c JOIN B2 AS r ON c.FLID=r.ZLID AND "
                       "c.GCID=r.GCID WHERE r.GCID=?1 AND r.ZLID=r.FLID AND c.ZLID<>c.FLID AND "
                       "r.ID=(SELECT ID FROM B2 WHERE GCID=?1 AND ZLID=FLID ORDER BY PX, ID LIMIT 1) "
                       "ORDER BY c.PX, c.ID")
            .arg(ctx.p()),
        {ctx.gcid});
    double shown = 0;
    if (split.ok && construction > 0)
        for (const QVariantList& row : split.rows) {
            add(feeRowName(row[0].toString()), row[1].toDouble());
            // Counts every child amount, including ones add drops as too small, so the remainder
            // below is not inflated by them.
            shown += row[1].toDouble();
        }
    // Whatever of 建筑安装工程费 the split does not cover (no Table 2 rows) shows whole.
    if (construction - shown > 0.005)
        add(QStringLiteral("建筑安装工程费"), construction - shown);
    add(QStringLiteral("设备购置费"), equipment);
    add(QStringLiteral("工程建设其他费"), other);
    add(QStringLiteral("小型建筑工程费"), small);
    add(QStringLiteral("预备费"), reserve);
    add(QStringLiteral("建设期利息"), interest);
    add(QStringLiteral("其他费用"), added);
    return parts;
}

} // namespace quarno::table1
