/*
 * Fills and evaluates Table 5 of one work. Standard fee formulas are built as text from banded
 * rate tables and written into B5 by writeStandardFormula. ComputeTable5 and ComputeTable5B then
 * evaluate every row's formula against the budget variables and store the amounts in the current
 * variant's columns, whose prefix comes from ctx.p(). ComputeSmallWorks rebuilds the printed
 * small-works lines of B4_DY with group headers, subtotals and a total. Writes are grouped in a
 * WriteBatch or, for the template import, in an AllOrNothing transaction.
 */
#include "Table5Calc.h"

#include "BudgetVariables.h"
#include "FeeUtil.h"
#include "TextUtils.h"

#include <QFileInfo>
#include <vector>

namespace quarno {

namespace {

// Used both as the GCBL variable name read by ComputeManagementFees and as the operand in every
// banded formula.
const QString kTotalBudget = QStringLiteral("工程总概算");

// Writes a standard formula: the current formula follows it only while ZD is set.
void writeStandardFormula(WorkContext& ctx, const QString& name, const QString& formula) {
    // bzYJ always takes the standard formula. The current variant's YJ takes it only while ZD is
    // nonzero, so a row whose formula was edited (ZD 0) keeps its own text.
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("UPDATE B5 SET %1YJ=iif(ZD<>0, ?3, %1YJ), bzYJ=?3 WHERE GCID=?1 AND XMLX=1 AND "
                       "XM=?2")
            .arg(ctx.p()),
        {ctx.gcid, name, formula});
}

// The newest row (highest ID) of that name and type, or 0 when there is none.
double variable(Database& db, qint64 gcid, int type, const QString& name) {
    return db
        .scalar(QStringLiteral(
                    "SELECT blValue FROM GCBL WHERE GCID=?1 AND blType=?2 AND blName=?3 ORDER BY ID DESC "
                    "LIMIT 1"),
                {gcid, type, name}, 0.0)
        .toDouble();
}

// Rows go deepest level first (Lev DESC), so each child row's name is declared before a parent
// formula that refers to it is evaluated. Every named row is declared, even with a zero or
// negative amount, but only positive amounts are written. The caller is expected to have zeroed
// FY, so the others stay 0. `decl` is a by-value copy, so the caller's declarations do not change.
void evaluateInto(WorkContext& ctx, const QString& where, Declarations decl) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const QString p = ctx.p();
    const QueryResult rows =
        db.query(QStringLiteral("SELECT ID, XM, %1YJ FROM B5 WHERE GCID=?1 AND %2 ORDER BY Lev DESC, PX, ID")
                     .arg(p, where),
                 {ctx.gcid});
    // Updates wait until every formula is evaluated.
    std::vector<std::pair<qint64, double>> amounts;
    for (const auto& row : rows.rows) {
        const double a = round2(evalFeeFormula(dm, row[2].toString(), decl));
        if (a > 0)
            amounts.emplace_back(row[0].toLongLong(), a);
        const QString name = row[1].toString().trimmed();
        if (!name.isEmpty())
            appendDeclaration(decl, name, a);
    }
    const QString update = QStringLiteral("UPDATE B5 SET %1FY=?2 WHERE ID=?1").arg(p);
    for (const auto& [id, a] : amounts)
        dm.ExecSQL(db, update, {id, a});
}

} // namespace

// Reads the template's QTF rows and replaces the work's 表五甲 with them. An unreadable template
// shows its error and returns false before anything is deleted.
bool ImportOtherFeeTemplate(WorkContext& ctx, const QString& templateFile) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    if (!QFileInfo::exists(templateFile)) {
        if (dm.prompt())
            dm.prompt()->info(QStringLiteral("其他费文件［") + templateFile +
                              QStringLiteral("］不存在，请检查。"));
        return false;
    }
    const QueryResult rows = readFeeTemplate(dm, templateFile, QStringLiteral("QTF"));
    if (!rows.ok) {
        if (dm.prompt())
            dm.prompt()->info(rows.error);
        return false;
    }
    {
        // The delete and all the inserts commit together. If the commit fails the function returns
        // false and b5QTFBBM stays unchanged.
        AllOrNothing tx(db);
        // Importing again replaces 表五甲 instead of doubling it.
        dm.ExecSQL(db, QStringLiteral("DELETE FROM B5 WHERE GCID=?1 AND XMLX BETWEEN 1 AND 9"), {ctx.gcid});
        const QString insert =
            QStringLiteral("INSERT INTO B5(GCID,ZLID,FLID,XH,XM,%1YJ,BeiZhu,ZD,SM,PX,XMLX,bzFY,bzYJ) "
                           "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)")
                .arg(ctx.p());
        // The template's YJ goes into both the current variant's YJ and bzYJ. ZD and bzFY are
        // stored as strictly 0 or 1.
        for (size_t i = 0; i < rows.size(); ++i)
            dm.ExecSQL(db, insert,
                       {ctx.gcid, rows.value(i, "ZLID"), rows.value(i, "FLID"), rows.value(i, "XH"),
                        rows.value(i, "XM"), rows.value(i, "YJ"), rows.value(i, "BeiZhu"),
                        rows.value(i, "ZD").toInt() != 0 ? 1 : 0, rows.value(i, "SM"), rows.value(i, "PX"),
                        rows.value(i, "XMLX"), rows.value(i, "bzFY").toInt() != 0 ? 1 : 0,
                        rows.value(i, "bzYJ")});
        if (!tx.commit())
            return false;
    }
    SetWorkParameter(dm, db, ctx.gcid, QStringLiteral("b5QTFBBM"), QStringLiteral("标准"));
    return true;
}

// Rate tables hold band limits and fees in units of 10 000 yuan, so the total is scaled down
// first. The first band by ID with JFE1 < b <= JFE2 applies, or the open band (JFE2 = 0) when b is
// above JFE1.
QString bandedFeeFormula(Database& db, const QString& table, double total) {
    const double b = total / 10000;
    const QueryResult band = db.query(
        QStringLiteral(
            "SELECT JFE1, JFE2, SFJJ FROM %1 WHERE JFE1<?1 AND (?1<=JFE2 OR JFE2=0) ORDER BY ID LIMIT 1")
            .arg(table),
        {b});
    if (band.isEmpty())
        return QString();
    const double jfe1 = band.rows[0][0].toDouble(), jfe2 = band.rows[0][1].toDouble();
    const double sfjj = band.rows[0][2].toDouble();
    // The open top band gives its rate in %.
    if (jfe2 == 0)
        return kTotalBudget + QStringLiteral("×") + formatNumber(sfjj) + QStringLiteral("%");
    const double l = jfe1 * 10000, u = jfe2 * 10000, e = sfjj * 10000;
    // The first band scales its fee proportionally: fee e at the band's upper limit u gives
    // 工程总概算×e/u.
    if (l == 0)
        return kTotalBudget + QStringLiteral("×") + formatNumber(e) + QStringLiteral("/") + formatNumber(u);
    // The fee of the band that ends where this one starts, or 0 when none does; the formula
    // interpolates linearly from it.
    const double f =
        db.scalar(QStringLiteral("SELECT SFJJ FROM %1 WHERE JFE2=?1 ORDER BY ID LIMIT 1").arg(table), {jfe1},
                  0.0)
            .toDouble() *
        10000;
    // Example: l = 2 000 000, u = 10 000 000, e = 200 000 and f = 80 000 give a slope of 120 000 /
    // 8 000 000 = 0.0150, so the text is "(工程总概算-2000000)×0.0150+80000".
    return QStringLiteral("(") + kTotalBudget + QStringLiteral("-") + formatNumber(l) + QStringLiteral(")×") +
           QString::number((e - f) / (u - l), 'f', 4) + QStringLiteral("+") + formatNumber(f);
}

void ComputeDesignFee(WorkContext& ctx, double total) {
    Database& db = ctx.db;
    QString formula = bandedFeeFormula(db, QStringLiteral("b5SJF"), total);
    const int stage = workParameterInt(db, ctx.gcid, QStringLiteral("b5CKJD"));
    // Stages 1 to 3 scale the fee by the JD<stage> column of the LX 3 row. Stages outside that
    // range, or an empty formula, leave the formula as it is, so an empty formula is written
    // empty.
    if (stage >= 1 && stage <= 3 && !formula.isEmpty()) {
        const double factor =
            ctx.dm
                .ReadValue(
                    db, QStringLiteral("SELECT JD%1 FROM b5CKJD WHERE LX=3 ORDER BY ID LIMIT 1").arg(stage),
                    {}, 0.0)
                .toDouble();
        // Parentheses make the factor apply to the whole interpolated sum and not just its last
        // term.
        if (formula.contains(QLatin1Char('+')))
            formula = QStringLiteral("(") + formula + QStringLiteral(")");
        formula += QStringLiteral("×") + formatNumber(factor) + QStringLiteral("%");
    }
    writeStandardFormula(ctx, QStringLiteral("设计费"), formula);
}

void ComputeManagementFees(WorkContext& ctx) {
    Database& db = ctx.db;
    // The total budget comes from the Table 2 variables and is scaled to units of 10 000 yuan for
    // b5GLF.
    const double T = variable(db, ctx.gcid, gcbl::kTable2, kTotalBudget);
    const double b = T / 10000;
    WriteBatch batch(db);
    // The SL text of the matching band is used directly as the formula; with no matching band it
    // is empty.
    const QString management =
        ctx.dm
            .ReadValue(db,
                       QStringLiteral("SELECT SL FROM b5GLF WHERE GS1<?1 AND ?1<=GS2 ORDER BY ID LIMIT 1"),
                       {b}, QString())
            .toString();
    writeStandardFormula(ctx, QStringLiteral("建设单位管理费"), management);
    writeStandardFormula(ctx, QStringLiteral("建设工程监理费"),
                         bandedFeeFormula(db, QStringLiteral("b5JLF"), T));
    ComputeDesignFee(ctx, T);
}

// Builds the survey fee formula from the work's survey quantities. The category picks one item
// set: kind 0 gives LX 1–9 (b5CKSB1…9), kind 1 gives LX 11–17 (b5CKXL1…7), and any other kind
// gives LX 21–22 (b5CKGD1…2). Items whose quantity is not positive add no term.
QString surveyFeeFormula(WorkContext& ctx, const QString& category) {
    Database& db = ctx.db;
    const qint64 g = ctx.gcid;
    const int kind = GetSB_XL_GD(category);
    struct Item {
        int lx;
        QString parameter;
    };
    std::vector<Item> items;
    if (kind == 0)
        for (int i = 1; i <= 9; ++i)
            items.push_back({i, QStringLiteral("b5CKSB%1").arg(i)});
    else if (kind == 1)
        for (int i = 1; i <= 7; ++i)
            items.push_back({10 + i, QStringLiteral("b5CKXL%1").arg(i)});
    else
        for (int i = 1; i <= 2; ++i)
            items.push_back({20 + i, QStringLiteral("b5CKGD%1").arg(i)});
    QStringList terms;
    const QString times = QStringLiteral("×");
    for (const Item& item : items) {
        const double q = workParameterNumber(db, g, item.parameter);
        if (q <= 0)
            continue;
        // Per-unit items truncate the quantity and fee to integers. For example, q 3.7, SFJJ
        // 1200.5 and FL 80 give "3×1200×80%", while FL below 1 drops the percentage.
        if (item.lx < 10) {
            const QueryResult r = db.query(
                QStringLiteral("SELECT SFJJ, FL FROM b5CKF WHERE LX=?1 ORDER BY ID LIMIT 1"), {item.lx});
            if (r.isEmpty())
                continue;
            const qint64 n = static_cast<qint64>(q), fee = static_cast<qint64>(r.rows[0][0].toDouble());
            const double fl = r.rows[0][1].toDouble();
            terms << (fl < 1 ? QStringLiteral("%1×%2").arg(n).arg(fee)
                             : QStringLiteral("%1×%2×%3%").arg(n).arg(fee).arg(static_cast<qint64>(fl)));
            continue;
        }
        // Banded items take the first row with QS < q <= ZZ, or with ZZ = 0 as the open top.
        const QueryResult r = db.query(
            QStringLiteral(
                "SELECT QS, SFJJ, NCZ, FL FROM b5CKF WHERE LX=?1 AND QS<?2 AND (?2<=ZZ OR ZZ=0) ORDER BY "
                "ID LIMIT 1"),
            {item.lx, q});
        if (r.isEmpty())
            continue;
        const double qs = r.rows[0][0].toDouble(), sfjj = r.rows[0][1].toDouble();
        const double ncz = r.rows[0][2].toDouble(), fl = r.rows[0][3].toDouble();
        // FL is a percentage wherever it applies.
        if (qs == 0) {
            terms << (fl != 0 ? formatNumber(sfjj) + times + formatNumber(fl) + QStringLiteral("%")
                              : formatNumber(sfjj));
        } else {
            QString term = formatNumber(sfjj) + QStringLiteral("+(") + formatNumber(q) + QStringLiteral("-") +
                           formatNumber(qs) + QStringLiteral(")×") + formatNumber(ncz);
            if (fl != 0)
                term = QStringLiteral("(") + term + QStringLiteral(")×") + formatNumber(fl) +
                       QStringLiteral("%");
            terms << term;
        }
    }
    QString formula = terms.join(QLatin1Char('+'));
    const int stage = workParameterInt(db, g, QStringLiteral("b5CKJD"));
    if (stage >= 1 && stage <= 3 && !terms.isEmpty()) {
        // Wrapping keeps the stage factor on the whole sum. That factor is read from LX 0 for kind
        // 0 and from LX 2 otherwise, and is truncated to an integer.
        if (terms.size() >= 2 || formula.contains(QLatin1Char('+')))
            formula = QStringLiteral("(") + formula + QStringLiteral(")");
        const double factor =
            ctx.dm
                .ReadValue(
                    db, QStringLiteral("SELECT JD%1 FROM b5CKJD WHERE LX=?1 ORDER BY ID LIMIT 1").arg(stage),
                    {kind == 0 ? 0 : 2}, 0.0)
                .toDouble();
        formula += QStringLiteral("×%1%").arg(static_cast<qint64>(factor));
    }
    return formula;
}

void ComputeSurveyFee(WorkContext& ctx, const QString& category) {
    {
        WriteBatch batch(ctx.db);
        writeStandardFormula(ctx, QStringLiteral("勘察费"), surveyFeeFormula(ctx, category));
    }
    ComputeTable5(ctx);
}

void ComputeTable5(WorkContext& ctx) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const QString p = ctx.p();
    const qint64 g = ctx.gcid;
    WaitScope scope(dm.waitWindow(), kWaitTable5);
    WriteBatch batch(db);
    // Rows whose ZLID equals their FLID become level 1 and all others level 2. All amounts are
    // reset, so a row whose formula no longer yields a positive amount reads 0.
    dm.ExecSQL(
        db,
        QStringLiteral("UPDATE B5 SET Lev=iif(ZLID=FLID,1,2), %1FY=0 WHERE GCID=?1 AND XMLX BETWEEN 1 AND 9")
            .arg(p),
        {g});
    // With no 表五甲 rows it returns after the reset, without rebuilding the variables or setting the
    // change mark.
    if (dm.ReadValue(db, QStringLiteral("SELECT count(*) FROM B5 WHERE GCID=?1 AND XMLX BETWEEN 1 AND 9"),
                     {g}, 0)
            .toInt() == 0)
        return;
    evaluateInto(ctx, QStringLiteral("XMLX BETWEEN 1 AND 9"),
                 budgetDeclarations(db, g, {gcbl::kTable2, gcbl::kTable3, gcbl::kTable4}));
    // The kind-2 row sums the level-1 rows of kind 1 after evaluation, overwriting whatever its
    // own formula gave.
    dm.ExecSQL(
        db,
        QStringLiteral("UPDATE B5 SET %1FY=(SELECT coalesce(sum(%1FY),0) FROM B5 b WHERE b.GCID=?1 AND "
                       "b.XMLX=1 AND b.Lev=1) WHERE GCID=?1 AND XMLX=2")
            .arg(p),
        {g});
    // Table 5 variables are rebuilt from the new amounts, so later formulas can refer to them.
    RebuildVariables(ctx, gcbl::kTable5);
    ctx.marks.table5 = kMarkChanged;
}

void ComputeTable5B(WorkContext& ctx) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const QString p = ctx.p();
    const qint64 g = ctx.gcid;
    WriteBatch batch(db);
    // An empty 表五乙 gets one blank line (PX 1, kind 11) and the total row (PX 9999, kind 12).
    if (dm.ReadValue(db, QStringLiteral("SELECT count(*) FROM B5 WHERE GCID=?1 AND XMLX IN (11,12)"), {g}, 0)
            .toInt() == 0) {
        dm.ExecSQL(db,
                   QStringLiteral(
                       "INSERT INTO B5(GCID,ZLID,FLID,XH,XM,PX,XMLX,Lev) VALUES(?1,'0001','0001','1','',1,"
                       "11,1)"),
                   {g});
        dm.ExecSQL(
            db,
            QStringLiteral("INSERT INTO B5(GCID,ZLID,FLID,XH,XM,PX,XMLX,Lev) VALUES(?1,'9999','9999','',"
                           "'总  计',9999,12,1)"),
            {g});
    }
    const Declarations decl =
        budgetDeclarations(db, g, {gcbl::kTable2, gcbl::kTable3, gcbl::kTable4, gcbl::kTable5});
    const double rate = workParameterNumber(db, g, QStringLiteral("b4WBHL"));
    const QueryResult rows = db.query(
        QStringLiteral("SELECT ID, %1YJ FROM B5 WHERE GCID=?1 AND XMLX=11 ORDER BY PX, ID").arg(p), {g});
    const QString update = QStringLiteral("UPDATE B5 SET %1WBFY=?2, %1FY=?3 WHERE ID=?1").arg(p);
    // Every kind-11 row is written, zero and negative amounts included. The RMB amount is the
    // foreign amount times the rate per 100: 1000 at rate 650 gives 6500.
    for (const auto& row : rows.rows) {
        const double w = round2(evalFeeFormula(dm, row[1].toString(), decl));
        dm.ExecSQL(db, update, {row[0], w, round2(rate * w / 100)});
    }
    // The total row sums both the foreign and the RMB amounts of the kind-11 rows.
    dm.ExecSQL(
        db,
        QStringLiteral("UPDATE B5 SET %1WBFY=(SELECT coalesce(sum(%1WBFY),0) FROM B5 b WHERE b.GCID=?1 AND "
                       "b.XMLX=11), %1FY=(SELECT coalesce(sum(%1FY),0) FROM B5 b WHERE b.GCID=?1 AND "
                       "b.XMLX=11) WHERE GCID=?1 AND XMLX=12")
            .arg(p),
        {g});
    ctx.marks.table5 = kMarkChanged;
}

void ComputeSmallWorks(WorkContext& ctx) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const QString p = ctx.p();
    const qint64 g = ctx.gcid;
    const int L = ctx.variant.LYBZ;
    WaitScope scope(dm.waitWindow(), kWaitSmallWorks);
    WriteBatch batch(db);
    // The variant's previous results of kinds 61 to 69 are removed first, so running this again
    // does not duplicate them.
    dm.ExecSQL(db, QStringLiteral("DELETE FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND XMLX BETWEEN 61 AND 69"),
               {g, L});
    QStringList columns;
    // Only columns present in both tables are copied, apart from ID and LYBZ; LYBZ is set to the
    // current variant instead.
    const QStringList target = db.columnsOf(QStringLiteral("B4_DY"));
    for (const QString& c : db.columnsOf(QStringLiteral("B4")))
        if (c != QLatin1String("ID") && c != QLatin1String("LYBZ") && target.contains(c))
            columns << quoteIdentifier(c);
    const QString list = columns.join(QLatin1Char(','));
    // Lines with a zero or missing quantity are skipped unless printZeroRows is set.
    const QString counted =
        ctx.printZeroRows ? QStringLiteral("1") : QStringLiteral("coalesce(%1SL,0)<>0").arg(p);
    dm.ExecSQL(db,
               QStringLiteral("INSERT INTO B4_DY(%1,LYBZ) SELECT %1,?2 FROM B4 WHERE GCID=?1 AND XMLX=63 AND "
                              "coalesce(ZLID,'') NOT LIKE 'LS%' AND %2 ORDER BY iif(LY=0,50,LY), PX, ID")
                   .arg(list, counted),
               {g, L});
    // Serial numbers count from the smallest ID of the copied lines: IDs 41, 42, 43 give "1", "2",
    // "3".
    dm.ExecSQL(
        db,
        QStringLiteral("UPDATE B4_DY SET XH=CAST(ID-(SELECT min(ID) FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND "
                       "XMLX=63)+1 AS TEXT) WHERE GCID=?1 AND LYBZ=?2 AND XMLX=63"),
        {g, L});
    // Grouped output is used only when at least one line has a nonzero LY.
    const bool typed =
        dm.ReadValue(
              db,
              QStringLiteral("SELECT count(*) FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND XMLX=63 AND LY<>0"),
              {g, L}, 0)
            .toInt() > 0;
    // Adding 1e-10 before rounding makes a sum that is stored just below a half, such as
    // 12.3449999…, round up to 12.35.
    const QString insertTotal =
        QStringLiteral(
            "INSERT INTO B4_DY(GCID,LYBZ,ZLID,FLID,MC,%1JE,XMLX,LY,PX) SELECT ?1,?2,'FS9999','FS9999','总计',"
            "round(coalesce(sum(%1JE),0)+0.0000000001,2),69,99,999999 FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 "
            "AND XMLX=?3")
            .arg(p);
    if (!typed) {
        dm.ExecSQL(db, insertTotal, {g, L, 63});
    } else {
        // Lines without a source join the 50 group, which the header CASE names "其他部分". FLID then
        // links each line to its group header, for example "LY1011" for LY 10.
        dm.ExecSQL(db,
                   QStringLiteral("UPDATE B4_DY SET LY=50 WHERE GCID=?1 AND LYBZ=?2 AND XMLX=63 AND LY=0"),
                   {g, L});
        dm.ExecSQL(
            db, QStringLiteral("UPDATE B4_DY SET FLID='LY'||LY||'11' WHERE GCID=?1 AND LYBZ=?2 AND XMLX=63"),
            {g, L});
        // Each group header has kind 61 and PX 0.
        dm.ExecSQL(db,
                   QStringLiteral(
                       "INSERT INTO B4_DY(GCID,LYBZ,ZLID,FLID,MC,XMLX,LY,PX) SELECT ?1,?2,'LY'||LY||'11',"
                       "'LY'||LY||'11',CASE LY WHEN 10 THEN '土建' WHEN 20 THEN '装饰' WHEN 30 THEN '安装' "
                       "WHEN 40 THEN '电气' ELSE '其他' END||'部分',61,LY,0 FROM B4_DY WHERE GCID=?1 AND "
                       "LYBZ=?2 AND XMLX=63 GROUP BY LY ORDER BY LY"),
                   {g, L});
        // Each group subtotal has kind 66 and PX LY×10000+6666, for example 206666 for LY 20.
        dm.ExecSQL(
            db,
            QStringLiteral(
                "INSERT INTO B4_DY(GCID,LYBZ,ZLID,FLID,MC,%1JE,XMLX,LY,PX) SELECT ?1,?2,'LY'||LY||'66',"
                "'LY'||LY||'11','小计',round(coalesce(sum(%1JE),0)+0.0000000001,2),66,LY,"
                "LY*10000+6666 FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND XMLX=63 GROUP BY LY ORDER BY LY")
                .arg(p),
            {g, L});
        // The grand total sums the subtotals and not the lines.
        dm.ExecSQL(db, insertTotal, {g, L, 66});
    }
    ctx.marks.table5 = kMarkChanged;
}

} // namespace quarno
