/*
 * Rebuilds Table 1 (B1) for one work and one department, then the project summary over all works.
 * It deletes the generated lines first. Next it inserts the construction-cost and other-cost lines
 * from the GCBL variables and from B4_DY and B5 sums. It then derives, in order, the line totals,
 * 合计, contingency and interest, user formula lines, the discount, 总计, the 表五甲 lines of their own,
 * construction-fee lines, serial numbers, the work cost in JBXX, and the department's summary
 * lines. Each step reads what earlier steps wrote: contingency reads the LX=2 total, the discount
 * reads LX=5, and 总计 sums the kinds step 9 chose.
 */
#include "Table1Calc.h"

#include "BudgetVariables.h"
#include "FeeUtil.h"

#include <QStringList>

namespace quarno {

namespace {

// The same column list is used for the target columns and, through sumsOf, for the selected sums,
// so the two stay aligned position by position.
const QString kAmountColumns = QStringLiteral("GCFY,QTFY,YBF,AZSB,BAZSB,JZGCF,HJ,WBHJ,ZBKBF,JSQLX");

// Each column becomes a rounded sum with 1e-10 added first, so an amount whose binary form lies
// just under a half still rounds up; an empty set sums to 0.
QString sumsOf(const QString& columns) {
    QStringList out;
    for (const QString& c : columns.split(QLatin1Char(',')))
        out << QStringLiteral("round(coalesce(sum(%1),0)+0.0000000001,2)").arg(c);
    return out.join(QLatin1Char(','));
}

// Reads variables from GCBL. has counts the matching rows; value takes the one with the highest ID
// and gives 0 when there is none or its value is null.
struct Variables {
    Database& db;
    qint64 gcid;
    bool has(int type, const QString& name) const {
        return db.scalar(
                     QStringLiteral("SELECT count(*) FROM GCBL WHERE GCID=?1 AND blType=?2 AND blName=?3"),
                     {gcid, type, name}, 0)
                   .toInt() > 0;
    }
    double value(int type, const QString& name) const {
        return db
            .scalar(QStringLiteral(
                        "SELECT coalesce(blValue,0) FROM GCBL WHERE GCID=?1 AND blType=?2 AND blName=?3 "
                        "ORDER BY ID DESC LIMIT 1"),
                    {gcid, type, name}, 0.0)
            .toDouble();
    }
};

} // namespace

void ComputeTable1(WorkContext& ctx, Database* management) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const QString p = ctx.p();
    const qint64 g = ctx.gcid;
    // DepID scopes every B1 read and write here, while LYBZ only filters the B4_DY sum.
    const int D = ctx.variant.DepID;
    const int L = ctx.variant.LYBZ;
    const bool yjqc = ctx.settings.b4YJQC;
    const bool bazsb = ctx.settings.b4BAZSB;
    const bool xxjzf = ctx.settings.b5XXJZF;
    const Variables vars{db, g};
    WaitScope scope(dm.waitWindow(), kWaitTable1);
    // The wait window and the write batch are locals held until the function returns, so both
    // cover every step.
    WriteBatch batch(db);

    // Without a management connection every report number is empty. With duplicate names, the row
    // with the lowest ID wins.
    auto reportNumber = [&](const QString& name) -> QString {
        if (!management)
            return QString();
        return management
            ->scalar(QStringLiteral("SELECT BH FROM glBGBH WHERE MC=?1 ORDER BY ID LIMIT 1"), {name})
            .toString();
    };
    const QString zydh =
        dm.ReadValue(db, QStringLiteral("SELECT ZYDH FROM JBXX WHERE ID=?1"), {g}).toString();
    // Drops empty and repeated numbers, keeps their order, and prefixes the work's ZYDH. For
    // example, with ZYDH "T", {"a","","b","a"} gives "T-a,b"; a list with no numbers gives an
    // empty string.
    auto joinNumbers = [&](const QStringList& list) {
        QStringList present;
        for (const QString& n : list)
            if (!n.isEmpty() && !present.contains(n))
                present << n;
        return present.isEmpty() ? QString() : zydh + QStringLiteral("-") + present.join(QLatin1Char(','));
    };
    auto exec = [&](const QString& sql, const QVariantList& params) { dm.ExecSQL(db, sql, params); };
    auto countKind = [&](int lx) {
        return dm
            .ReadValue(db, QStringLiteral("SELECT count(*) FROM B1 WHERE GCID=?1 AND DepID=?2 AND LX=?3"),
                       {g, D, lx}, 0)
            .toInt();
    };
    auto hjOf = [&](const QString& where) {
        return dm
            .ReadValue(db,
                       QStringLiteral("SELECT coalesce(sum(HJ),0) FROM B1 WHERE GCID=?1 AND DepID=?2 AND %1")
                           .arg(where),
                       {g, D}, 0.0)
            .toDouble();
    };
    auto allDeclarations = [&] { return budgetDeclarations(db, g, {1, 2, 3, 4, 5}); };

    // 1. Everything but the user's lines is rebuilt.
    exec(QStringLiteral("DELETE FROM B1 WHERE GCID=?1 AND DepID=?2 AND LX<10 AND LX NOT IN (4,6,9)"), {g, D});

    // 2, 3. Construction cost and equipment.
    if (vars.has(gcbl::kTable2, QStringLiteral("建筑安装工程费"))) {
        QStringList numbers{reportNumber(QStringLiteral("建筑安装工程费用预算表（表二）"))};
        // Installed equipment is the domestic amount, plus the imported one when b4YJQC is on.
        // Each report number is added only when its amount is positive.
        double installed = vars.value(gcbl::kTable4, QStringLiteral("安装设备费"));
        if (installed > 0)
            numbers << reportNumber(QStringLiteral("国内器材预算表（表四）甲（需安装设备）"));
        if (yjqc) {
            const double imported = vars.value(gcbl::kTable4, QStringLiteral("引进安装设备费"));
            installed += imported;
            if (imported > 0)
                numbers << reportNumber(QStringLiteral("引进器材预算表（表四）乙（需安装设备）"));
        }
        double uninstalled = 0;
        if (bazsb) {
            uninstalled = vars.value(gcbl::kTable4, QStringLiteral("不安装设备费"));
            if (uninstalled > 0)
                numbers << reportNumber(QStringLiteral("国内器材预算表（表四）甲（不需安装设备）"));
            if (yjqc) {
                const double imported = vars.value(gcbl::kTable4, QStringLiteral("引进不安装设备费"));
                uninstalled += imported;
                if (imported > 0)
                    numbers << reportNumber(QStringLiteral("引进器材预算表（表四）乙（不需安装设备）"));
            }
        }
        // ?3 is bound as 1 or 0, so XMLX 59 rows are included only when b4BAZSB is on.
        double foreign = 0;
        if (yjqc)
            foreign = dm.ReadValue(db,
                                   QStringLiteral(
                                       "SELECT coalesce(sum(%1WBJE),0) FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 "
                                       "AND (XMLX IN (39,49) OR (XMLX=59 AND ?3))")
                                       .arg(p),
                                   {g, L, bazsb ? 1 : 0}, 0.0)
                          .toDouble();
        // This line is written only when Table 2 has produced the 建筑安装工程费 variable; zero or
        // negative equipment amounts are stored as 0.
        exec(QStringLiteral("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,BH,GCFY,AZSB,BAZSB,WBHJ) "
                            "VALUES(?1,?2,1,1001,'工程费',?3,?4,?5,?6,?7)"),
             {g, D, joinNumbers(numbers), round2(vars.value(gcbl::kTable2, QStringLiteral("建筑安装工程费"))),
              installed > 0 ? round2(installed) : 0.0, uninstalled > 0 ? round2(uninstalled) : 0.0,
              round2(foreign)});
    }

    // 4. Other costs and small building works.
    {
        // XMLX 12 rows count only when b4YJQC is on, bound as 1 or 0.
        const double other =
            dm.ReadValue(db,
                         QStringLiteral(
                             "SELECT coalesce(sum(%1FY),0) FROM B5 WHERE GCID=?1 AND (XMLX=2 OR (XMLX=12 AND "
                             "?2))")
                             .arg(p),
                         {g, yjqc ? 1 : 0}, 0.0)
                .toDouble();
        // The 表五甲 number is always listed. The 乙 and 丙 numbers depend only on the switches, not on
        // whether their amounts are positive.
        QStringList numbers{reportNumber(QStringLiteral("工程建设其他费预算表（表五）甲"))};
        double foreign = 0, small = 0;
        if (yjqc) {
            foreign = dm.ReadValue(
                            db,
                            QStringLiteral("SELECT coalesce(sum(%1WBFY),0) FROM B5 WHERE GCID=?1 AND XMLX=12")
                                .arg(p),
                            {g}, 0.0)
                          .toDouble();
            numbers << reportNumber(QStringLiteral("引进设备工程建设其他费用预算表（表五）乙"));
        }
        if (xxjzf) {
            small = vars.value(gcbl::kTable5, QStringLiteral("小型建筑工程费"));
            numbers << reportNumber(QStringLiteral("小型建筑工程费用表（表五）丙"));
        }
        exec(QStringLiteral("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,BH,QTFY,WBHJ,JZGCF) "
                            "VALUES(?1,?2,1,1002,'工程建设其他费',?3,?4,?5,?6)"),
             {g, D, joinNumbers(numbers), round2(other), round2(foreign), round2(small)});
    }

    // 5, 6. Line totals and "合计".
    exec(QStringLiteral(
             "UPDATE B1 SET HJ=round(JZGCF+AZSB+BAZSB+GCFY+QTFY+YBF+0.0000000001,2) WHERE GCID=?1 AND "
             "DepID=?2 AND LX=1"),
         {g, D});
    // Inserts one line that sums every amount column over the given LX kinds; the kinds are
    // spliced into the SQL text.
    auto insertSums = [&](int lx, int px, const QString& name, const QString& kinds) {
        exec(QStringLiteral(
                 "INSERT INTO B1(GCID,DepID,LX,PX,GCMC,%1) SELECT ?1,?2,?3,?4,?5,%2 FROM B1 WHERE GCID=?1 "
                 "AND DepID=?2 AND LX IN (%3)")
                 .arg(kAmountColumns, sumsOf(kAmountColumns), kinds),
             {g, D, lx, px, name});
    };
    insertSums(b1::kTotalLine, 2001, QStringLiteral("合计"), QStringLiteral("1"));

    // 7. Contingency and interest.
    const double H = hjOf(QStringLiteral("LX=2"));
    // Both contingency and interest are a rate of the LX=2 total. For example, rate 3 on 10000
    // gives 300.00, and the name records the rate.
    bool reserve = false;
    if (workParameterBool(db, g, QStringLiteral("xxJQYBF"))) {
        const double rate = workParameterNumber(db, g, QStringLiteral("xxYBFFL"));
        exec(QStringLiteral("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,YBF) VALUES(?1,?2,3,3001,?3,?4)"),
             {g, D, QStringLiteral("预备费 (合计×") + formatNumber(rate) + QStringLiteral("%)"),
              round2(rate * H / 100)});
        reserve = true;
    }
    if (workParameterBool(db, g, QStringLiteral("xxJQJSLS"))) {
        const double rate = workParameterNumber(db, g, QStringLiteral("xxJSLSFL"));
        exec(QStringLiteral("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,JSQLX) VALUES(?1,?2,3,3002,?3,?4)"),
             {g, D, QStringLiteral("建设期利息 (合计×") + formatNumber(rate) + QStringLiteral("%)"),
              round2(rate * H / 100)});
        reserve = true;
    }
    if (reserve)
        exec(QStringLiteral(
                 "UPDATE B1 SET HJ=round(YBF+JSQLX+0.0000000001,2) WHERE GCID=?1 AND DepID=?2 AND LX=3"),
             {g, D});

    // 8. The user's fee lines.
    const QueryResult userLines = db.query(
        QStringLiteral(
            "SELECT ID, JSS FROM B1 WHERE GCID=?1 AND DepID=?2 AND LX=4 AND coalesce(JSS,'')<>'' ORDER BY "
            "PX, ID"),
        {g, D});
    // User lines are evaluated against the declarations of variable types 1 to 5, and a formula
    // that fails gives 0. Lines with an empty JSS keep their stored HJ.
    if (!userLines.isEmpty()) {
        const Declarations decl = allDeclarations();
        for (const auto& row : userLines.rows)
            exec(QStringLiteral("UPDATE B1 SET HJ=?2 WHERE ID=?1"),
                 {row[0], round2(evalFeeFormula(dm, row[1].toString(), decl))});
    }

    // 9. The project discount.
    QString totalKinds = QStringLiteral("2,3,4");
    const QueryResult discounts = db.query(
        QStringLiteral(
            "SELECT ID, coalesce(JSS,'') FROM B1 WHERE GCID=?1 AND DepID=?2 AND LX=6 ORDER BY PX, ID"),
        {g, D});
    // A discount needs a pre-discount total over kinds 2, 3 and 4. The first row decides the mode.
    // If its JSS is a number, each row is that percent of the total, negated: 5 on 20000 gives
    // −1000.00. Otherwise Table 1 variables are rebuilt and the first formula, divided by 100, is
    // written to every LX=6 row.
    if (!discounts.isEmpty()) {
        insertSums(b1::kBeforeDiscount, 5001, QStringLiteral("优惠前总计"), QStringLiteral("2,3,4"));
        const double before = hjOf(QStringLiteral("LX=5"));
        const QString first = discounts.rows[0][1].toString();
        if (IsNum(first)) {
            for (const auto& row : discounts.rows) {
                double pct = 0;
                parseNumber(row[1].toString().trimmed(), pct);
                exec(QStringLiteral("UPDATE B1 SET HJ=?2 WHERE ID=?1"),
                     {row[0], -round2(before * pct / 100)});
            }
        } else {
            RebuildVariables(ctx, gcbl::kTable1);
            const double v = -round2(evalFeeFormula(dm, first + QStringLiteral("/100"), allDeclarations()));
            exec(QStringLiteral("UPDATE B1 SET HJ=?3 WHERE GCID=?1 AND DepID=?2 AND LX=6"), {g, D, v});
        }
        // With a discount, 总计 sums the pre-discount line and the discounts instead. In step 10, 总计
        // is a new sum line whenever any LX 3, 4 or 6 line exists; otherwise the LX=2 合计 line is
        // renamed and moved to LX 7.
        totalKinds = QStringLiteral("5,6");
    }

    // 10. The grand total.
    if (countKind(3) + countKind(4) + countKind(6) > 0)
        insertSums(b1::kGrandTotal, 7001, QStringLiteral("总计"), totalKinds);
    else
        exec(QStringLiteral("UPDATE B1 SET GCMC='总计', LX=7, PX=7001 WHERE GCID=?1 AND DepID=?2 AND LX=2"),
             {g, D});

    // 11. Lines of their own from 表五甲.
    exec(QStringLiteral(
             "INSERT INTO B1(GCID,DepID,LX,PX,BH,GCMC,QTFY,HJ) SELECT ?1,?2,8,8001,"
             "coalesce((SELECT BH FROM B1 WHERE GCID=?1 AND DepID=?2 AND PX=1002 AND LX=1),'')||'('||"
             "coalesce(XH,'')||')',XM,%1FY,%1FY FROM B5 WHERE GCID=?1 AND XMLX=5 AND %1FY>0 ORDER BY PX, ID")
             .arg(p),
         {g, D});

    // 12. Construction-fee lines.
    RebuildVariables(ctx, gcbl::kTable1);
    {
        // Table 1 variables were rebuilt just before this, so the declarations include the lines
        // written above.
        const Declarations decl = allDeclarations();
        const QueryResult fee =
            db.query(QStringLiteral("SELECT ID, coalesce(JSS,''), PX FROM B1 WHERE GCID=?1 AND "
                                    "DepID=?2 AND LX=9 ORDER BY PX, ID"),
                     {g, D});
        // Finds the first fee line with the given PX, gives its JSS and stores its ID; an absent
        // line gives ID 0 and an empty string.
        auto jssAt = [&](int px, qint64* id) -> QString {
            for (const auto& row : fee.rows)
                if (row[2].toInt() == px) {
                    *id = row[0].toLongLong();
                    return row[1].toString();
                }
            *id = 0;
            return QString();
        };
        // The lines form a chain: 9012 is a negated percent of 9011, and 9019 sums PX 9011–9018.
        // For example, 9011 = 5000 and a 9012 formula of 10 give −500.00. Each link runs only if
        // the previous one has a formula.
        qint64 id9011 = 0, id9012 = 0, id9019 = 0;
        const QString j9011 = jssAt(9011, &id9011);
        if (id9011 && !j9011.isEmpty()) {
            const double hj9011 = round2(evalFeeFormula(dm, j9011, decl));
            exec(QStringLiteral("UPDATE B1 SET HJ=?2 WHERE ID=?1"), {id9011, hj9011});
            const QString j9012 = jssAt(9012, &id9012);
            if (id9012 && !j9012.isEmpty()) {
                exec(QStringLiteral("UPDATE B1 SET HJ=?2 WHERE ID=?1"),
                     {id9012, -round2(evalFeeFormula(dm, j9012, decl) * hj9011 / 100)});
                jssAt(9019, &id9019);
                if (id9019)
                    exec(QStringLiteral(
                             "UPDATE B1 SET HJ=(SELECT round(coalesce(sum(HJ),0)+0.0000000001,2) FROM B1 "
                             "WHERE GCID=?2 AND DepID=?3 AND LX=9 AND PX BETWEEN 9011 AND 9018) WHERE ID=?1"),
                         {id9019, g, D});
            }
        }
        // Lines past PX 9050 are evaluated on their own; lines between 9020 and 9050 keep their
        // HJ.
        for (const auto& row : fee.rows)
            if (row[2].toInt() > 9050 && !row[1].toString().isEmpty())
                exec(QStringLiteral("UPDATE B1 SET HJ=?2 WHERE ID=?1"),
                     {row[0], round2(evalFeeFormula(dm, row[1].toString(), decl))});
    }

    // 13. Serial numbers.
    exec(QStringLiteral(
             "UPDATE B1 AS t SET XH=CAST(n.rn AS TEXT) FROM (SELECT ID, row_number() OVER (ORDER BY PX, "
             "ID) AS rn FROM B1 WHERE GCID=?1 AND DepID=?2 AND LX<10) AS n WHERE t.ID=n.ID"),
         {g, D});

    // 14. The work's cost.
    exec(QStringLiteral(
             "UPDATE JBXX SET GCZJ=(SELECT coalesce(sum(HJ),0) FROM B1 WHERE GCID=?1 AND DepID=?2 AND "
             "LX=7) WHERE ID=?1"),
         {g, D});

    // 15. The project summary over all works.
    exec(QStringLiteral("DELETE FROM B1 WHERE DepID=?1 AND LX>10"), {D});
    // The summary lines are rebuilt for the whole department, across works, after this work's cost
    // is stored.
    const QString summaryNumber = reportNumber(QStringLiteral("工程预算总表（表一）"));
    // The left join gives one LX=11 line for every JBXX row with XM=0, with zeros for a work that
    // has no 总计 line. BH stays empty when there is no summary number.
    exec(QStringLiteral(
             "INSERT INTO B1(GCID,DepID,LX,PX,BH,GCMC,%1) SELECT j.ID,?1,11,j.PX,"
             "iif(?2='','',coalesce(j.ZYDH,'')||'-'||?2),j.XMMC,%2 FROM JBXX j LEFT JOIN B1 t ON t.GCID=j.ID "
             "AND t.DepID=?1 AND t.LX=7 WHERE j.XM=0 GROUP BY j.ID ORDER BY j.PX, j.ID")
             .arg(kAmountColumns,
                  QStringLiteral("coalesce(sum(t.GCFY),0),coalesce(sum(t.QTFY),0),coalesce(sum(t.YBF),0),"
                                 "coalesce(sum(t.AZSB),0),coalesce(sum(t.BAZSB),0),coalesce(sum(t.JZGCF),0),"
                                 "coalesce(sum(t.HJ),0),coalesce(sum(t.WBHJ),0),coalesce(sum(t.ZBKBF),0),"
                                 "coalesce(sum(t.JSQLX),0)")),
         {D, summaryNumber});
    // ZBKBF is overwritten with the sum of the work's LX=8 lines, replacing the value summed from
    // LX=7.
    exec(
        QStringLiteral("UPDATE B1 SET ZBKBF=(SELECT coalesce(sum(e.HJ),0) FROM B1 e WHERE e.GCID=B1.GCID AND "
                       "e.DepID=?1 AND e.LX=8) WHERE DepID=?1 AND LX=11"),
        {D});
    // The summary 总计 is stored with GCID 0 and LX 17.
    exec(
        QStringLiteral("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,%1) SELECT 0,?1,17,1701,'总计',%2 FROM B1 WHERE "
                       "DepID=?1 AND LX=11")
            .arg(kAmountColumns, sumsOf(kAmountColumns)),
        {D});
    // Summary lines get two-digit serial numbers: 01, 02 and so on.
    exec(QStringLiteral(
             "UPDATE B1 AS t SET XH=printf('%02d',n.rn) FROM (SELECT ID, row_number() OVER (ORDER BY PX, "
             "ID) AS rn FROM B1 WHERE DepID=?1 AND LX=11) AS n WHERE t.ID=n.ID"),
         {D});
    ctx.marks.table1 = kMarkChanged;
}

} // namespace quarno
