/*
 * Builds and evaluates the work's B2 fee rows. loadFeeTemplateRows copies a stored template in as
 * rows keyed by ZLID/FLID, and applyFeeTemplateParameters writes the work's ratios and dispatch
 * values into their formula texts (the prefixed YJ column and bzYJ, kept side by side).
 * ComputeDispatchFee and AdjustTaxFormula rewrite single formulas by row name. ComputeTable2
 * relies on the type 3 and 4 GCBL variables, rebuilding them when missing, and evaluates levels
 * deepest first so a parent can name what its children declared. It then rebuilds the type-2
 * variables and marks Table 2 changed. bandValue serves both dispatch lookups.
 */
#include "Table2Calc.h"

#include "BudgetVariables.h"
#include "FeeRatios.h"
#include "FeeUtil.h"
#include "Table3Calc.h"
#include "TextUtils.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace quarno {

namespace {

// One B2 row as ComputeTable2 reads it. lev starts as the stored Lev and assignLevels overwrites
// it, so a difference tells which rows need Lev written back.
struct B2Row {
    qint64 id;
    QString zlid, flid, xh, xm, yj;
    int lev;
};

// Each row's depth in the ZLID/FLID tree (a root is 1), found by walking up to the root: rows
// the user inserts are keyed "TJ" + ID, so a key's length says nothing about their depth. A row
// whose parent is missing, or that closes a cycle, takes the depth its parent key's length gives
// (the shipped templates key two characters a level). Returns the deepest level.
int assignLevels(std::vector<B2Row>& rows) {
    // Keys are compared in upper case. On a duplicate ZLID, emplace keeps the first row.
    std::map<QString, std::size_t> byKey;
    for (std::size_t i = 0; i < rows.size(); ++i)
        byKey.emplace(rows[i].zlid.toUpper(), i);
    // walking marks a row on the current path; meeting it again means the chain of parents loops.
    constexpr int unknown = 0, walking = -1;
    std::vector<int> level(rows.size(), unknown);
    for (std::size_t start = 0; start < rows.size(); ++start) {
        std::vector<std::size_t> path;
        std::size_t i = start;
        // Example: root "01" (FLID "01") gets 1, "0101" under it gets 2 after one step up, and
        // "TJ7" under "0101" gets 3. An orphan whose FLID "0102" names no row gets 4/2 + 1 = 3.
        while (level[i] == unknown) {
            const B2Row& row = rows[i];
            const auto parent = byKey.find(row.flid.toUpper());
            if (row.zlid.compare(row.flid, Qt::CaseInsensitive) == 0) {
                level[i] = 1;
            } else if (parent == byKey.end()) {
                // nearbyint under the default rounding mode sends ties to even: a 3-character FLID
                // gives 1.5 → 2, level 3; a 5-character one gives 2.5 → 2, also level 3.
                level[i] = static_cast<int>(std::nearbyint(row.flid.size() / 2.0)) + 1;
            } else {
                level[i] = walking;
                path.push_back(i);
                i = parent->second;
            }
        }
        if (level[i] == walking) // a cycle: break it at the row reached twice
            level[i] = static_cast<int>(std::nearbyint(rows[i].flid.size() / 2.0)) + 1;
        // Unwinds the path from the row nearest the known level outwards, each row one deeper than
        // the one after it. A row already settled, such as a cycle's break point, keeps its level
        // and restarts the count.
        int depth = level[i];
        for (auto it = path.rbegin(); it != path.rend(); ++it)
            depth = level[*it] == walking ? (level[*it] = depth + 1) : level[*it];
    }
    // Starting at 1 means an empty row set still reports one level.
    int deepest = 1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].lev = level[i];
        deepest = std::max(deepest, level[i]);
    }
    return deepest;
}

// The rows of the work whose name (before "(") is `name`: ID, <v>YJ, bzYJ.
QueryResult rowsNamed(WorkContext& ctx, const QString& name) {
    // The name filter comes from feeRowNameSql. Rows come in table order (PX, then ID), so rows[0]
    // is the first match.
    return ctx.db.query(
        QStringLiteral("SELECT ID, %1YJ, bzYJ FROM B2 WHERE GCID=?1 AND %2=?2 ORDER BY PX, ID")
            .arg(ctx.p(), feeRowNameSql()),
        {ctx.gcid, name});
}

// Appends the same suffix as text to both formula columns of every matching row; a second call
// appends it again.
void appendToFormulas(WorkContext& ctx, const QString& name, const QString& suffix) {
    const QueryResult rows = rowsNamed(ctx, name);
    for (const auto& row : rows.rows)
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B2 SET %1YJ=?2, bzYJ=?3 WHERE ID=?1").arg(ctx.p()),
                       {row[0], row[1].toString() + suffix, row[2].toString() + suffix});
}

// Overwrites both formula columns of every row with that name with one text; an empty formula
// clears them.
void setFormulas(WorkContext& ctx, const QString& name, const QString& formula) {
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("UPDATE B2 SET %1YJ=?3, bzYJ=?3 WHERE GCID=?1 AND %2=?2")
                       .arg(ctx.p(), feeRowNameSql()),
                   {ctx.gcid, name, formula});
}

// A band table "low < v <= high → value", whose row with the largest low continues it: its high
// is a step length and its value the increase per full step.
double bandValue(Database& db, const QString& table, const QString& low, const QString& high,
                 const QString& value, const QString& filter, const QVariantList& filterParams, double v) {
    // v binds ?1 and the filter's own parameters follow as ?2…, so a filter must number from ?2.
    QVariantList params{v};
    params.append(filterParams);
    const QString where = filter.isEmpty() ? QString() : QStringLiteral(" AND ") + filter;
    // For the max query, ?1 only feeds the always-true ?1=?1, bound to 0, which keeps the filter's
    // parameters at the same numbers.
    QVariantList topParams{0};
    topParams.append(filterParams);
    const double topLow =
        db.scalar(QStringLiteral("SELECT max(%1) FROM %2 WHERE ?1=?1%3").arg(low, table, where), topParams,
                  0.0)
            .toDouble();
    const QueryResult hit =
        db.query(QStringLiteral("SELECT %3 FROM %4 WHERE %1<?1 AND ?1<=%2%5 ORDER BY %1 LIMIT 1")
                     .arg(low, high, value, table, where),
                 params);
    // Inside the table, the band holding v wins (the smallest low if bands overlap). Example with
    // bands (0,100]→10 and (100,200]→20 and a last row of low 200, high 50, value 5: v = 150 gives
    // 20, and v = 200 still gives 20.
    if (!hit.isEmpty() && v <= topLow)
        return hit.rows[0][0].toDouble();
    // Beyond the last low, or in a gap, the row with the largest low below v supplies the step and
    // the increment, and the band holding that low supplies the base.
    const QueryResult top =
        db.query(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %1<?1%5 ORDER BY %1 DESC LIMIT 1")
                     .arg(low, high, value, table, where),
                 params);
    // With no row below v at all (v at or under the first low), the result is 0.
    if (top.isEmpty())
        return 0;
    const double l1 = top.rows[0][0].toDouble();
    const double step = top.rows[0][1].toDouble();
    const double f = top.rows[0][2].toDouble();
    QVariantList baseParams{l1};
    baseParams.append(filterParams);
    const QueryResult base =
        db.query(QStringLiteral("SELECT %3 FROM %4 WHERE %1<?1 AND ?1<=%2%5 ORDER BY %1 LIMIT 1")
                     .arg(low, high, value, table, where),
                 baseParams);
    const double f0 = base.isEmpty() ? 0.0 : base.rows[0][0].toDouble();
    // Both the step and v - l1 round half to even to whole numbers and divide as integers, so only
    // full steps count.
    const qint64 s = roundHalfEven(step);
    // A step that rounds to zero or below gives the base value alone, never a division by zero.
    if (s <= 0)
        return f0;
    // Continuing the example with v = 330: l1 = 200, step 50 and f = 5, and the band (100,200]
    // gives f0 = 20. 130 / 50 = 2 full steps, so 2 × 5 + 20 = 30.
    return static_cast<double>(roundHalfEven(v - l1) / s) * f + f0;
}

} // namespace

bool loadFeeTemplateRows(WorkContext& ctx, const QString& templateFile, const QString& templateName) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    // Every check comes before the DELETE, so a missing, unreadable or empty template leaves the
    // work's rows as they were. Messages show only when a prompt is attached.
    if (!QFileInfo::exists(templateFile)) {
        if (dm.prompt())
            dm.prompt()->info(QStringLiteral("取费文件［") + templateFile +
                              QStringLiteral("］不存在，请检查。"));
        return false;
    }
    const QueryResult rows = readFeeTemplate(dm, templateFile, QStringLiteral("QFB"));
    if (!rows.ok) {
        if (dm.prompt())
            dm.prompt()->info(rows.error);
        return false;
    }
    if (rows.isEmpty()) {
        if (dm.prompt())
            dm.prompt()->info(QStringLiteral("取费文件［") + QFileInfo(templateFile).completeBaseName() +
                              QStringLiteral("］中没有费用，未导入。"));
        return false;
    }
    const qint64 g = ctx.gcid;
    {
        // The delete and all inserts sit inside tx. A failed commit returns false before b2QFBBM
        // is recorded.
        AllOrNothing tx(db);
        dm.ExecSQL(db, QStringLiteral("DELETE FROM B2 WHERE GCID=?1"), {g});
        const QString insert =
            QStringLiteral("INSERT INTO B2(GCID,ZLID,FLID,XH,XM,%1YJ,BeiZhu,SM,PX,bzFY,bzYJ) "
                           "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)")
                .arg(ctx.p());
        // bzFY is stored as 1 for any nonzero value and 0 otherwise. The template's YJ fills the
        // prefixed formula column, while bzYJ is copied into its own column.
        for (size_t i = 0; i < rows.size(); ++i)
            dm.ExecSQL(db, insert,
                       {g, rows.value(i, "ZLID"), rows.value(i, "FLID"), rows.value(i, "XH"),
                        rows.value(i, "XM"), rows.value(i, "YJ"), rows.value(i, "BeiZhu"),
                        rows.value(i, "SM"), rows.value(i, "PX"), rows.value(i, "bzFY").toInt() != 0 ? 1 : 0,
                        rows.value(i, "bzYJ")});
        if (!tx.commit())
            return false;
    }
    SetWorkParameter(dm, db, g, QStringLiteral("b2QFBBM"), templateName);
    return true;
}

void applyFeeTemplateParameters(WorkContext& ctx) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const qint64 g = ctx.gcid;
    // For a new work, b2DQLC takes the value of xxSGJL and the function returns before the
    // large-machine formula. That formula is appended only on later calls where b2DQLC and b2DQDW
    // are both positive.
    if (ctx.marks.basicInfo == kMarkNewWork) {
        SetWorkParameter(dm, db, g, QStringLiteral("b2DQLC"),
                         formatNumber(workParameterNumber(db, g, QStringLiteral("xxSGJL"))));
        // The template arrives switched off; a work created in a special area starts with the fee on.
        const int area = workParameterInt(db, g, QStringLiteral("xxSGDQ"));
        if (area > 0)
            ApplyConstructionArea(ctx, area);
        // Ratios given with the new work (a description, the settings) reach its formulas too.
        applyWorkRatios(ctx);
        return;
    }
    const double dqlc = workParameterNumber(db, g, QStringLiteral("b2DQLC"));
    const double dqdw = workParameterNumber(db, g, QStringLiteral("b2DQDW"));
    WriteBatch batch(db);
    applyWorkRatios(ctx);
    // Example: b2DQLC 120 and b2DQDW 3 append "2×0.62×120×3" to the end of each "大型施工机械调遣费"
    // formula.
    if (dqlc > 0 && dqdw > 0)
        appendToFormulas(ctx, QStringLiteral("大型施工机械调遣费"),
                         QStringLiteral("2×0.62×") + formatNumber(dqlc) + QStringLiteral("×") +
                             formatNumber(dqdw));
}

bool ImportFeeTemplate(WorkContext& ctx, const QString& templateFile, const QString& category) {
    // Parameters are applied only to rows that loaded; a failed load returns false and applies
    // nothing.
    if (!loadFeeTemplateRows(ctx, templateFile, category))
        return false;
    applyFeeTemplateParameters(ctx);
    return true;
}

double dispatchUnitFee(Database& db, double d) {
    return bandValue(db, QStringLiteral("b2DQF"), QStringLiteral("LC1"), QStringLiteral("LC2"),
                     QStringLiteral("DQF"), QString(), {}, d);
}

double dispatchPersons(Database& db, double g, int kind) {
    return bandValue(db, QStringLiteral("b2DQRS"), QStringLiteral("GR1"), QStringLiteral("GR2"),
                     QStringLiteral("RS"), QStringLiteral("LB=?2"), {kind}, g);
}

void ComputeDispatchFee(WorkContext& ctx, const QString& category) {
    Database& db = ctx.db;
    const QString name = QStringLiteral("施工队伍调遣费");
    const double d = workParameterNumber(db, ctx.gcid, QStringLiteral("xxSGJL"));
    WriteBatch batch(db);
    // The distance is xxSGJL. At 26 km and under, an unset 0 included, the formula is cleared.
    if (d <= 26) {
        setFormulas(ctx, name, QString());
        return;
    }
    const double F = dispatchUnitFee(db, d);
    // G is the latest (highest ID) "总工日" variable of type 3, or 0 when none exists.
    const double G = ctx.dm
                         .ReadValue(db,
                                    QStringLiteral("SELECT blValue FROM GCBL WHERE GCID=?1 AND blType=3 AND "
                                                   "blName='总工日' ORDER BY ID DESC LIMIT 1"),
                                    {ctx.gcid}, 0.0)
                         .toDouble();
    // The kind is 0 when GetSB_XL_GD gives 0 for the category and 1 otherwise; it binds LB in
    // b2DQRS.
    const double R = dispatchPersons(db, G, GetSB_XL_GD(category) == 0 ? 0 : 1);
    // F is already the one-way fee of the distance band (extrapolated beyond the table), so the
    // distance does not enter again: persons × one-way fee × there and back.
    const QString times = QStringLiteral("×");
    // Example: R 5 and F 140 give "5×140×2".
    setFormulas(ctx, name, formatNumber(R) + times + formatNumber(F) + times + QStringLiteral("2"));
}

QString taxFormulaWithCables(const QString& formula, bool deduct) {
    const QString cut = QStringLiteral("-光电缆费");
    // Insertion is skipped when the deduction is already present in any letter case, so repeated
    // calls don't stack it.
    if (deduct) {
        if (formula.contains(cut, Qt::CaseInsensitive))
            return formula;
        return Strt(formula, QStringLiteral(")×"), QStringLiteral("-光电缆费)×"));
    }
    return Strt(formula, cut, QString());
}

void AdjustTaxFormula(WorkContext& ctx) {
    Database& db = ctx.db;
    const QueryResult rows = rowsNamed(ctx, QStringLiteral("税金"));
    if (rows.isEmpty())
        return;
    const double cables =
        ctx.dm
            .ReadValue(db,
                       QStringLiteral("SELECT blValue FROM GCBL WHERE GCID=?1 AND blType=4 AND "
                                      "blName='光电缆费' ORDER BY ID DESC LIMIT 1"),
                       {ctx.gcid}, 0.0)
            .toDouble();
    // The deduction applies only with a nonzero type-4 "光电缆费", b4GLDSB off and b2KCGDL on; in
    // every other case it is removed.
    const bool deduct = cables != 0 && !ctx.settings.b4GLDSB && ctx.settings.b2KCGDL;
    WriteBatch batch(db);
    for (const auto& row : rows.rows) {
        const QString yj = row[1].toString(), bz = row[2].toString();
        const QString nyj = taxFormulaWithCables(yj, deduct), nbz = taxFormulaWithCables(bz, deduct);
        // Only rows whose text actually changes are written.
        if (nyj != yj || nbz != bz)
            ctx.dm.ExecSQL(db, QStringLiteral("UPDATE B2 SET %1YJ=?2, bzYJ=?3 WHERE ID=?1").arg(ctx.p()),
                           {row[0], nyj, nbz});
    }
}

void ComputeTable2(WorkContext& ctx) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const QString p = ctx.p();
    const qint64 g = ctx.gcid;
    WaitScope scope(dm.waitWindow(), kWaitTable2);
    WriteBatch batch(db);
    // The Table 3 and 4 variables are rebuilt only when the work has none of that type; the
    // declarations read next depend on them.
    for (int type : {gcbl::kTable3, gcbl::kTable4})
        if (dm.ReadValue(db, QStringLiteral("SELECT count(*) FROM GCBL WHERE GCID=?1 AND blType=?2"),
                         {g, type}, 0)
                .toInt() == 0)
            RebuildVariables(ctx, type);
    Declarations decl = budgetDeclarations(db, g, {gcbl::kTable3, gcbl::kTable4});

    const QString labour = QStringLiteral("人工费");
    const QueryResult labourRow = rowsNamed(ctx, labour);
    qint64 labourId = 0;
    // "人工费" is evaluated before every other row and declared first, so any formula can use it. A
    // work without that row declares it as 0.
    if (labourRow.isEmpty()) {
        appendDeclaration(decl, labour, 0);
    } else {
        labourId = labourRow.rows[0][0].toLongLong();
        const double a = round2(evalFeeFormula(dm, labourRow.rows[0][1].toString(), decl));
        dm.ExecSQL(db, QStringLiteral("UPDATE B2 SET %1FY=?2 WHERE ID=?1").arg(p), {labourId, a});
        appendDeclaration(decl, labour, a);
    }
    // Every other row's amount is reset to 0 here. The loop below writes only amounts above 0, so
    // a row that evaluates to 0, a negative or a non-finite value keeps this 0.
    dm.ExecSQL(db, QStringLiteral("UPDATE B2 SET %1FY=0 WHERE GCID=?1 AND ID<>?2").arg(p), {g, labourId});
    const QueryResult r = db.query(
        QStringLiteral("SELECT ID, ZLID, FLID, XH, XM, %1YJ, Lev FROM B2 WHERE GCID=?1 ORDER BY PX, ID")
            .arg(p),
        {g});
    if (r.isEmpty())
        return;
    std::vector<B2Row> rows;
    rows.reserve(r.size());
    for (const auto& row : r.rows)
        rows.push_back({row[0].toLongLong(), row[1].toString(), row[2].toString(), row[3].toString(),
                        row[4].toString(), row[5].toString(), row[6].toInt()});
    // rows and r.rows share indexes, so the stored Lev is compared row by row and only differences
    // are written.
    const int maxLev = assignLevels(rows);
    const QString setLevel = QStringLiteral("UPDATE B2 SET Lev=?2 WHERE ID=?1");
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].lev != r.rows[i][6].toInt())
            dm.ExecSQL(db, setLevel, {rows[i].id, rows[i].lev});
    // Children of each row, in table order.
    std::multimap<QString, const B2Row*> children;
    // Roots (ZLID equal to FLID) get no parent entry. multimap keeps equal keys in insertion
    // order, which is table order.
    for (const B2Row& row : rows)
        if (row.zlid.compare(row.flid, Qt::CaseInsensitive) != 0)
            children.emplace(row.flid.toUpper(), &row);

    const QString tilde = QStringLiteral("～");
    const QString sumOf = QStringLiteral("之和");
    std::vector<std::pair<qint64, double>> amounts;
    // Deepest level first, so a parent's range sum or formula can name amounts its children have
    // declared. Within a level rows go in table order, so a row can also use an earlier row of the
    // same level.
    for (int level = maxLev; level >= 1; --level) {
        for (const B2Row& row : rows) {
            if (row.lev != level || row.id == labourId)
                continue;
            double a = 0;
            const int t = row.yj.indexOf(tilde);
            const int s = row.yj.indexOf(sumOf);
            // A range sum needs "～" before "之和". Example: "1～3之和" over children numbered 1, 2, 3
            // and 4 sums the names of the first three, joined with '+'. With non-numeric bounds,
            // the child XH is compared as text.
            if (t >= 0 && s > t) {
                const QString lowText = row.yj.left(t).trimmed();
                const QString highText = row.yj.mid(t + 1, s - t - 1).trimmed();
                double low = 0, high = 0;
                const bool numeric = parseNumber(lowText, low) && parseNumber(highText, high);
                QStringList names;
                auto range = children.equal_range(row.zlid.toUpper());
                std::vector<const B2Row*> kids;
                for (auto it = range.first; it != range.second; ++it)
                    kids.push_back(it->second);
                for (const B2Row* kid : kids) {
                    bool in = false;
                    if (numeric) {
                        double v = 0;
                        if (parseNumber(kid->xh.trimmed(), v)) {
                            // Only the whole part counts: a child numbered 2.5 falls in the range
                            // 1～2.
                            const double whole = static_cast<double>(static_cast<qint64>(v));
                            in = whole >= low && whole <= high;
                        }
                    } else {
                        in = kid->xh >= lowText && kid->xh <= highText;
                    }
                    if (in && !feeRowName(kid->xm).isEmpty())
                        names << feeRowName(kid->xm);
                }
                // A range with no named child keeps 0.
                if (!names.isEmpty())
                    a = round2(dm.MSEval(names.join(QLatin1Char('+')), decl));
            } else {
                a = round2(evalFeeFormula(dm, row.yj, decl));
            }
            if (!std::isfinite(a))
                a = 0;
            if (a > 0)
                amounts.emplace_back(row.id, a);
            // A level-2 row is also declared under its XH number, besides its name.
            if (level == 2 && !row.xh.isEmpty())
                appendDeclaration(decl, row.xh, a);
            const QString name = feeRowName(row.xm);
            if (!name.isEmpty())
                appendDeclaration(decl, name, a);
        }
    }
    const QString update = QStringLiteral("UPDATE B2 SET %1FY=?2 WHERE ID=?1").arg(p);
    for (const auto& [id, a] : amounts)
        dm.ExecSQL(db, update, {id, a});
    // The type-2 variables are rebuilt from the amounts just written.
    RebuildVariables(ctx, gcbl::kTable2);
    ctx.marks.table2 = kMarkChanged;
}

} // namespace quarno
