/*
 * Fills the GCBL table with the named budget variables of one work, one type at a time, and reads
 * them back as declaration lists for the formula evaluator. RebuildVariables deletes every row of
 * the requested type and refills it from that type's source table, B1, B2, B3J/B3Y_B, B4_DY or B5,
 * using the current variant's prefixed money columns. The Table 2 rebuild reads the Table 4 rows
 * already stored, so Table 4 must be rebuilt first for that figure to be current. Rows are read
 * back in ID order, so insertion order is the order formulas see.
 */
#include "BudgetVariables.h"

#include "TDM.h"

#include <QStringList>

namespace quarno {

namespace {

// Each call appends a row with a larger ID, and budgetDeclarations orders by ID, so call order
// decides where the variable stands in the declaration list.
void insertVariable(WorkContext& ctx, int type, const QString& name, double value) {
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("INSERT INTO GCBL(GCID,blName,blValue,blType) VALUES(?1,?2,?3,?4)"),
                   {ctx.gcid, name, value, type});
}

// Sums the variant's amount column (prefix + "JE") over this work's B4_DY rows of the variant's
// LYBZ that match `condition`, which is pasted into the SQL as written; coalesce makes no match
// give 0.
double sumB4(WorkContext& ctx, const QString& condition, bool enabled = true) {
    // A switched-off sum matches no row.
    if (!enabled)
        return 0;
    return ctx.dm
        .ReadValue(ctx.db,
                   QStringLiteral("SELECT coalesce(sum(%1JE),0) FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND %2")
                       .arg(ctx.p(), condition),
                   {ctx.gcid, ctx.variant.LYBZ}, 0.0)
        .toDouble();
}

void rebuildTable4(WorkContext& ctx) {
    Database& db = ctx.db;
    // These three flags come from the work's parameters, while b4YJQC and b4GLDSB come from the
    // settings the context holds.
    const bool jgyg = workParameterFlag(db, ctx.gcid, QStringLiteral("b4JGYG"));
    const bool bazsb = workParameterFlag(db, ctx.gcid, QStringLiteral("b4BAZSB"));
    const bool jqjgc = workParameterFlag(db, ctx.gcid, QStringLiteral("b4JQJGC"));
    const bool yjqc = ctx.settings.b4YJQC;
    const bool gldsb = ctx.settings.b4GLDSB;

    // The total takes XMLX 9 and 39 rows of LY 0, 10 and 20, so it already contains the LY=10
    // amount that `owner` sums separately.
    double materials = sumB4(ctx, QStringLiteral("LY IN (0,10,20) AND XMLX IN (9,39)"));
    const double domestic = sumB4(ctx, QStringLiteral("LY IN (0,10,20) AND XMLX=9"));
    const double imported = sumB4(ctx, QStringLiteral("XMLX=39"), yjqc);
    const double owner = sumB4(ctx, QStringLiteral("XMLX=9 AND LY=10"), jgyg);
    const double contractor = sumB4(ctx, QStringLiteral("XMLX=9 AND LY=20"), jgyg);
    // Unless b4JQJGC is set, the LY=10 amount is taken back out: a total of 1000 with 300 in LY=10
    // rows stores 700. With jgyg off, `owner` is 0 and the branch is skipped anyway.
    if (jgyg && !jqjgc)
        materials -= owner;
    double cables = 0;
    // With b4GLDSB the figure comes from XMLX 18 only; otherwise XMLX 8 is used, and XMLX 3 is
    // tried only when that sum is exactly 0.
    if (gldsb) {
        cables = sumB4(ctx, QStringLiteral("XMLX=18 AND LB IN (10,20)"));
    } else {
        cables = sumB4(ctx, QStringLiteral("XMLX=8 AND LB IN (10,20)"));
        if (cables == 0)
            cables = sumB4(ctx, QStringLiteral("XMLX=3 AND LB IN (10,20)"));
    }
    const int t = gcbl::kTable4;
    // Gated sums are still stored, as 0, when their flag is off, so every one of these names is
    // present after a Table 4 rebuild.
    insertVariable(ctx, t, QStringLiteral("表四材料—总计"), materials);
    insertVariable(ctx, t, QStringLiteral("国产主材费"), domestic);
    insertVariable(ctx, t, QStringLiteral("引进主材费"), imported);
    insertVariable(ctx, t, QStringLiteral("甲供材料费"), owner);
    insertVariable(ctx, t, QStringLiteral("乙供材料费"), contractor);
    insertVariable(ctx, t, QStringLiteral("利旧材料费"), sumB4(ctx, QStringLiteral("XMLX=9 AND LY=30")));
    insertVariable(ctx, t, QStringLiteral("维护材料费"), sumB4(ctx, QStringLiteral("XMLX=9 AND LY=40")));
    insertVariable(ctx, t, QStringLiteral("单列材料费"), sumB4(ctx, QStringLiteral("XMLX=9 AND LY=50")));
    insertVariable(ctx, t, QStringLiteral("光电缆费"), cables);
    insertVariable(ctx, t, QStringLiteral("安装设备费"), sumB4(ctx, QStringLiteral("XMLX=19")));
    insertVariable(ctx, t, QStringLiteral("不安装设备费"), sumB4(ctx, QStringLiteral("XMLX=29"), bazsb));
    insertVariable(ctx, t, QStringLiteral("引进安装设备费"), sumB4(ctx, QStringLiteral("XMLX=49"), yjqc));
    insertVariable(ctx, t, QStringLiteral("引进不安装设备费"),
                   sumB4(ctx, QStringLiteral("XMLX=59"), yjqc && bazsb));
}

} // namespace

// The WriteBatch lives until the function returns, so it spans the delete, the inserts and the
// final cleanup. A type outside 1 to 5 only loses its existing rows.
void RebuildVariables(WorkContext& ctx, int type) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const QString p = ctx.p();
    const qint64 g = ctx.gcid;
    WriteBatch batch(db);
    dm.ExecSQL(db, QStringLiteral("DELETE FROM GCBL WHERE GCID=?1 AND blType=?2"), {g, type});
    switch (type) {
    case gcbl::kTable1:
        // Table 1 rows of the variant's department with LX below 8, in PX then ID order; LX 2 and
        // 7 get fixed names, other rows keep GCMC, and HJ is the value.
        dm.ExecSQL(
            db,
            QStringLiteral("INSERT INTO GCBL(GCID,blName,blValue,blType) SELECT ?1, "
                           "CASE LX WHEN 2 THEN '表一—合计' WHEN 7 THEN '表一—总计' ELSE GCMC END, HJ, 1 "
                           "FROM B1 WHERE GCID=?1 AND DepID=?2 AND LX<8 ORDER BY PX, ID"),
            {g, ctx.variant.DepID});
        // Cuts each Table 1 name at its first space, so "ABC DEF" becomes "ABC"; names without a
        // space are untouched.
        dm.ExecSQL(db,
                   QStringLiteral("UPDATE GCBL SET blName=substr(blName,1,instr(blName,' ')-1) "
                                  "WHERE GCID=?1 AND blType=1 AND instr(blName,' ')>0"),
                   {g});
        break;
    case gcbl::kTable2: {
        // Reads the Table 4 variables already in GCBL whose names contain 设备费, so a stale Table 4
        // gives a stale figure here.
        const double equipment =
            dm.ReadValue(
                  db,
                  QStringLiteral("SELECT coalesce(sum(blValue),0) FROM GCBL WHERE GCID=?1 AND blType=4 "
                                 "AND instr(blName,'设备费')>0"),
                  {g}, 0.0)
                .toDouble();
        // Inserted before the B2 rows so it comes first in ID order; it starts at the equipment
        // sum and is completed below.
        insertVariable(ctx, 2, QStringLiteral("工程总概算"), equipment);
        // Each B2 item name is cut before its first '(' and carries the variant's FY column.
        dm.ExecSQL(db,
                   QStringLiteral("INSERT INTO GCBL(GCID,blName,blValue,blType) SELECT ?1, "
                                  "iif(instr(XM,'(')>0, substr(XM,1,instr(XM,'(')-1), XM), %1FY, 2 "
                                  "FROM B2 WHERE GCID=?1 ORDER BY PX, ID")
                       .arg(p),
                   {g});
        // Adds the value of the 建筑安装工程费 row just inserted: equipment 100 and 250 in that row give
        // 350; with no such row coalesce adds 0.
        dm.ExecSQL(
            db,
            QStringLiteral("UPDATE GCBL SET blValue=blValue+coalesce((SELECT sum(b.blValue) FROM GCBL b "
                           "WHERE b.GCID=?1 AND b.blType=2 AND b.blName='建筑安装工程费'),0) "
                           "WHERE GCID=?1 AND blType=2 AND blName='工程总概算'"),
            {g});
        break;
    }
    case gcbl::kTable3: {
        // Takes the first B3J total row (PX 999999) by ID; with no such row both totals stay 0.
        const QueryResult total =
            db.query(QStringLiteral(
                         "SELECT coalesce(%1JGHJ,0), coalesce(%1PGHJ,0) FROM B3J WHERE GCID=?1 AND PX=999999 "
                         "ORDER BY ID LIMIT 1")
                         .arg(p),
                     {g});
        dm.ReadOk(db, total, false);
        const double jg = total.isEmpty() ? 0.0 : total.rows[0][0].toDouble();
        const double pg = total.isEmpty() ? 0.0 : total.rows[0][1].toDouble();
        // The prefixed JE column of the first B3Y_B row by ID with that CJLX, or 0 when there is
        // none.
        auto lineTotal = [&](int cjlx) {
            return dm
                .ReadValue(db,
                           QStringLiteral("SELECT coalesce((SELECT %1JE FROM B3Y_B WHERE GCID=?1 AND CJLX=?2 "
                                          "ORDER BY ID LIMIT 1),0)")
                               .arg(p),
                           {g, cjlx}, 0.0)
                .toDouble();
        };
        insertVariable(ctx, 3, QStringLiteral("技工总工日"), jg);
        insertVariable(ctx, 3, QStringLiteral("普工总工日"), pg);
        insertVariable(ctx, 3, QStringLiteral("总工日"), tvoRound(jg + pg, 2));
        insertVariable(ctx, 3, QStringLiteral("表三乙—总计"), lineTotal(29));
        insertVariable(ctx, 3, QStringLiteral("表三丙—总计"), lineTotal(39));
        break;
    }
    case gcbl::kTable4:
        rebuildTable4(ctx);
        break;
    case gcbl::kTable5:
        // B5 rows with XMLX 1 to 9, ordered by XMLX first; the XMLX 2 row gets the fixed total
        // name, the others keep XM.
        dm.ExecSQL(db,
                   QStringLiteral(
                       "INSERT INTO GCBL(GCID,blName,blValue,blType) SELECT ?1, "
                       "iif(XMLX=2,'表五甲—总计',XM), %1FY, 5 FROM B5 WHERE GCID=?1 AND XMLX BETWEEN 1 AND 9 "
                       "ORDER BY XMLX, PX, ID")
                       .arg(p),
                   {g});
        dm.ExecSQL(db,
                   QStringLiteral("UPDATE GCBL SET blName='生产准备及开办费' WHERE GCID=?1 AND blType=5 AND "
                                  "blName='生产准备及开办费(运营费)'"),
                   {g});
        // These two rows exist only while their settings are on; CalcDriver::OnLeavePage later
        // refreshes the same two through replaceVariable.
        if (ctx.settings.b4YJQC)
            insertVariable(
                ctx, 5, QStringLiteral("表五乙—总计"),
                dm.ReadValue(
                      db,
                      QStringLiteral("SELECT coalesce(sum(%1FY),0) FROM B5 WHERE GCID=?1 AND XMLX=12").arg(p),
                      {g}, 0.0)
                    .toDouble());
        if (ctx.settings.b5XXJZF)
            insertVariable(ctx, 5, QStringLiteral("小型建筑工程费"), sumB4(ctx, QStringLiteral("XMLX=69")));
        break;
    default:
        break;
    }
    // Rows whose source gave an empty or NULL name are dropped, for the rebuilt type only.
    dm.ExecSQL(
        db, QStringLiteral("DELETE FROM GCBL WHERE GCID=?1 AND blType=?2 AND (blName='' OR blName IS NULL)"),
        {g, type});
}

// Deletes every row of that type and name, however many, and inserts one, inside one AllOrNothing
// scope committed at the end; the new ID puts it last in declaration order.
void replaceVariable(WorkContext& ctx, int type, const QString& name, double value) {
    AllOrNothing tx(ctx.db);
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("DELETE FROM GCBL WHERE GCID=?1 AND blType=?2 AND blName=?3"),
                   {ctx.gcid, type, name});
    insertVariable(ctx, type, name, value);
    tx.commit();
}

Declarations budgetDeclarations(Database& db, qint64 gcid, const QList<int>& types) {
    Declarations out;
    // No types means no query at all.
    if (types.isEmpty())
        return out;
    // The types are ints turned into text, so the IN list holds only numbers: {3,4} gives "3,4".
    QStringList list;
    for (int t : types)
        list << QString::number(t);
    const QueryResult r =
        db.query(QStringLiteral("SELECT blName, blValue FROM GCBL WHERE GCID=?1 AND blType IN (%1) "
                                "AND blValue IS NOT NULL ORDER BY ID")
                     .arg(list.join(QLatin1Char(','))),
                 {gcid});
    out.reserve(r.size());
    for (const auto& row : r.rows)
        out.emplace_back(row[0].toString(), row[1].toDouble());
    return out;
}

// Items ("a",1) and ("b",2) give "a=" + formatNumber(1) + ";b=" + formatNumber(2); an empty list
// gives an empty text.
QString declarationText(const Declarations& declarations) {
    QStringList items;
    for (const auto& [name, value] : declarations)
        items << name + QStringLiteral("=") + formatNumber(value);
    return items.join(QLatin1Char(';'));
}

void appendDeclaration(Declarations& declarations, const QString& name, double value) {
    declarations.emplace_back(name, value);
}

} // namespace quarno
