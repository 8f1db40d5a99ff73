/*
 * Recomputes Table 3: the B3J rows, with labour sums JGHJ and PGHJ from JG, PG, SL and an optional
 * TZGS suffix evaluated by MSEval, and their B3Y_B lines of kinds 13–15, 21–29 and 31–39.
 * ApplyQuotaAdjustments rewrites a row's name and suffixes from rules, then SumChapterRows and
 * ComputeTable3Totals refresh the head rows and the supplement and summary rows keyed by PX.
 * ComputeMachineTable and ComputeInstrumentTable derive line quantities from the owner row (DEID)
 * and copy the keys of the B3J rows at PX 666666 and 999999, so they depend on the totals having
 * run first. ApplyConstructionArea keeps one area supplement row and the B2 area fee formula in
 * step. Each step records what changed in ctx.marks.
 */
#include "Table3Calc.h"

#include "Formula.h"
#include "TDM.h"
#include "Table3Records.h"
#include "TextUtils.h"

namespace quarno {

namespace {

// These are the rows counted into sums. It leaves out the head rows below -555 that SumChapterRows
// fills, and the summary and supplement rows from 666660 up.
const QString kSumItems = QStringLiteral("PX>-555 AND PX<666660");

// Rounds like the statements do: round(x + 0.0000000001, n).
double round2(double v) {
    return tvoRound(v, 2);
}

// Evaluates a labour or amount text without declarations; a text that does not evaluate gives
// 0 (and is reported while the data module shows evaluation messages).
double evalText(TDM& dm, const QString& text) {
    return dm.MSEval(text);
}

// Example: unit labour 1.5, quantity 4 and suffix "*1.2" give "1.5*4*1.2", which evaluates to 7.2.
// An empty suffix leaves the plain product.
QString labourText(double unitLabour, double quantity, const QString& suffix) {
    return formatNumber(unitLabour) + QStringLiteral("*") + formatNumber(quantity) + suffix;
}

void markTable3A(WorkContext& ctx) {
    ctx.marks.table3 = kMarkChanged;
    ctx.marks.table3A = kMarkChanged;
}

// Inserts the machine surcharge line (CJLX 27) of an area row from its deTM row.
void insertAreaMachineLine(WorkContext& ctx, qint64 areaRowId, int areaPx) {
    const int deTMPx = areaPx - b3::kAreaLow + 4; // 777704 → deTM 4
    const QString name = supplementName(ctx.db, deTMPx, true);
    if (name.isEmpty())
        return;
    // MC and TZGS both take the name, and HSDWYL takes its percentage, which ComputeMachineTable
    // applies to the machine sum. DEID links the line to the area row and DEPX repeats its PX.
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("INSERT INTO B3Y_B(GCID,DEID,FLID,MC,TZGS,CJLX,DEPX,HSDWYL) "
                                  "VALUES(?1,?2,?3,?4,?4,27,?5,?6)"),
                   {ctx.gcid, areaRowId, summaryKey(areaPx), name, areaPx, GetExpPerCoe(name)});
}

// Inserts a summary row of B3J (小计, 合计) with GCID, keys, name and position only.
void insertSummaryRow(WorkContext& ctx, int px, const QString& name) {
    // The NOT EXISTS guard makes this a no-op when a row already holds that PX, so calling it on
    // every recompute never duplicates the row.
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("INSERT INTO B3J(GCID,ZLID,FLID,XM,PX) SELECT ?1,?2,?2,?3,?4 "
                                  "WHERE NOT EXISTS (SELECT 1 FROM B3J WHERE GCID=?1 AND PX=?4)"),
                   {ctx.gcid, summaryKey(px), name, px});
}

// Inserts a supplement row from deTM (labour name) unless present; bzPG from its name.
void insertSupplementRow(WorkContext& ctx, int px, int deTMPx) {
    // An existing row is kept as it is, bzPG included, so a percentage edited later survives a
    // recompute.
    const bool present =
        ctx.dm
            .ReadValue(ctx.db, QStringLiteral("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX=?2"),
                       {ctx.gcid, px}, 0)
            .toInt() > 0;
    if (present)
        return;
    const QString name = supplementName(ctx.db, deTMPx);
    // No deTM row, no surcharge row.
    if (name.isEmpty())
        return;
    // bzPG is the percentage ComputeTable3Totals applies to the item sums. ZLID and FLID take the
    // summary key, and bzFLID takes the name.
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("INSERT INTO B3J(GCID,ZLID,FLID,XM,bzFLID,PX,bzPG) VALUES(?1,?2,?2,?3,?3,?4,?5)"),
        {ctx.gcid, summaryKey(px), name, px, GetExpPerCoe(name)});
}

// Evaluates the lines of the given kinds that carry a suffix: amount = text of SL×JG + suffix.
void evaluateSuffixedLines(WorkContext& ctx, int low, int high) {
    const QString p = ctx.p();
    const QueryResult rows = ctx.db.query(
        QStringLiteral("SELECT ID, %1SL*%1JG, %1TZGS FROM B3Y_B WHERE GCID=?1 AND CJLX BETWEEN ?2 AND ?3 "
                       "AND coalesce(%1TZGS,'')<>''")
            .arg(p),
        {ctx.gcid, low, high});
    if (!ctx.dm.ReadOk(ctx.db, rows, false) || rows.isEmpty())
        return;
    Statement st = ctx.db.prepare(QStringLiteral("UPDATE B3Y_B SET %1JE=?2 WHERE ID=?1").arg(p));
    for (const auto& row : rows.rows) {
        // Example: SL*JG = 120 with TZGS "*1.1" evaluates "120*1.1" to 132.00.
        const double v = round2(evalText(ctx.dm, formatNumber(row[1].toDouble()) + row[2].toString()));
        st.bind(1, row[0]).bind(2, v);
        // A failed update is reported and the loop goes on to the next line; reset lets the one
        // prepared statement serve every row.
        if (!st.exec() && ctx.dm.prompt())
            ctx.dm.prompt()->info(st.error());
        st.reset();
    }
}

// Steps 1 to 3 of Tables 3B/3C for the kinds given: quantities from the owner, plain amounts,
// evaluated amounts.
void computeLines(WorkContext& ctx, const QString& kinds, int evalLow, int evalHigh) {
    const QString p = ctx.p();
    // Step 1: each line's quantity is its owner B3J row's quantity times its DWYL, rounded to
    // three places, and DEPX and FLID follow the owner. Example: owner SL 2.5 and DWYL 0.4 give
    // 1.000. A line whose owner is gone is left untouched. kinds sits in parentheses so its OR
    // stays inside the GCID filter.
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("UPDATE B3Y_B AS y SET %1SL=round(coalesce(j.%1SL,0)*coalesce(y.%1DWYL,0)"
                                  "+0.0000000001,3), DEPX=j.PX, FLID=j.FLID FROM B3J AS j "
                                  "WHERE j.ID=y.DEID AND y.GCID=?1 AND (%2)")
                       .arg(p, kinds),
                   {ctx.gcid});
    // Step 2 gives lines without a suffix SL × JG to two places. Step 3 covers the suffixed lines,
    // but only those within evalLow–evalHigh.
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("UPDATE B3Y_B SET %1JE=round(coalesce(%1SL,0)*coalesce(%1JG,0)+0.0000000001,2) "
                       "WHERE GCID=?1 AND (%2) AND coalesce(%1TZGS,'')=''")
            .arg(p, kinds),
        {ctx.gcid});
    evaluateSuffixedLines(ctx, evalLow, evalHigh);
}

// Chapter (22/32) and volume (21/31) lines: sums of the item lines of their chapter or volume.
void sumChapterLines(WorkContext& ctx, int volumeKind, int chapterKind, int itemKind) {
    const QString p = ctx.p();
    // A chapter line sums the item lines (itemKind to itemKind+2) that share its FLID. The volume
    // line, next, sums those whose FLID shares its first two characters. Both sum item lines, not
    // each other, so their order does not matter.
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("UPDATE B3Y_B AS h SET %1JE=(SELECT coalesce(sum(i.%1JE),0) FROM B3Y_B i "
                                  "WHERE i.GCID=h.GCID AND i.CJLX BETWEEN ?3 AND ?3+2 AND i.FLID=h.FLID) "
                                  "WHERE h.GCID=?1 AND h.CJLX=?2")
                       .arg(p),
                   {ctx.gcid, chapterKind, itemKind});
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral(
            "UPDATE B3Y_B AS h SET %1JE=(SELECT coalesce(sum(i.%1JE),0) FROM B3Y_B i "
            "WHERE i.GCID=h.GCID AND i.CJLX BETWEEN ?3 AND ?3+2 AND substr(i.FLID,1,2)=substr(h.FLID,1,2)) "
            "WHERE h.GCID=?1 AND h.CJLX=?2")
            .arg(p),
        {ctx.gcid, volumeKind, itemKind});
}

double sumOf(WorkContext& ctx, const QString& sql) {
    // The SQL must bind the work as ?1; no result gives 0.
    return ctx.dm.ReadValue(ctx.db, sql, {ctx.gcid}, 0.0).toDouble();
}

} // namespace

double unitMultiplier(const QString& unit) {
    // Only leading ASCII digits count: "100m" gives 100, "10.5m" gives 10 because the dot ends the
    // number, and "m" or full-width digits give 0.
    int n = 0;
    while (n < unit.size() && unit.at(n).isDigit() && unit.at(n).unicode() < 128)
        ++n;
    return n == 0 ? 0.0 : unit.left(n).toDouble();
}

void RecomputeQuotaRow(WorkContext& ctx, qint64 rowId, QuotaRowEdit edit) {
    const QString p = ctx.p();
    const QueryResult r = ctx.db.query(
        QStringLiteral("SELECT DW, %1SL, %1JG, %1PG, %1TZGS FROM B3J WHERE ID=?1").arg(p), {rowId});
    if (!ctx.dm.ReadOk(ctx.db, r, false) || r.isEmpty())
        return;
    const auto& row = r.rows[0];
    double quantity = row[1].toDouble();
    const QString suffix = row[4].toString();
    WriteBatch batch(ctx.db);
    // An empty quantity stays empty: it counts as 0 but was never typed.
    if (edit == QuotaRowEdit::Quantity && ctx.settings.b3JDDW == 0 && !row[1].isNull()) {
        // A unit of 0 would divide by zero: it counts as a unit without a number.
        const double multiplier = unitMultiplier(row[0].toString());
        if (multiplier > 0) {
            // Example: unit "100m" and a typed 250 store 2.500. The divided quantity also feeds
            // the labour sums below.
            quantity = tvoRound(quantity / multiplier, 3);
            ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET %1SL=?2 WHERE ID=?1").arg(p),
                           {rowId, quantity});
        }
    }
    // A Quantity edit recomputes both sums. An UnskilledLabour edit recomputes PGHJ alone, and a
    // SkilledLabour edit JGHJ alone.
    if (edit != QuotaRowEdit::UnskilledLabour) {
        const double v = round2(evalText(ctx.dm, labourText(row[2].toDouble(), quantity, suffix)));
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET %1JGHJ=?2 WHERE ID=?1").arg(p), {rowId, v});
    }
    if (edit != QuotaRowEdit::SkilledLabour) {
        const double v = round2(evalText(ctx.dm, labourText(row[3].toDouble(), quantity, suffix)));
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET %1PGHJ=?2 WHERE ID=?1").arg(p), {rowId, v});
    }
}

void RecomputeAllQuotaRows(WorkContext& ctx) {
    const QString p = ctx.p();
    WriteBatch batch(ctx.db);
    // Rows without a suffix are done in one statement. The 1e-10 added before round lifts a half
    // such as 2.675, held as 2.67499…, to 2.68, as round2 does.
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("UPDATE B3J SET %1JGHJ=round(coalesce(%1JG,0)*coalesce(%1SL,0)+0.0000000001,2), "
                       "%1PGHJ=round(coalesce(%1PG,0)*coalesce(%1SL,0)+0.0000000001,2) "
                       "WHERE GCID=?1 AND %2 AND coalesce(%1TZGS,'')=''")
            .arg(p, kSumItems),
        {ctx.gcid});
    // Rows with a suffix need MSEval, so each one is evaluated separately.
    const QueryResult rows =
        ctx.db.query(QStringLiteral("SELECT ID, %1SL, %1JG, %1PG, %1TZGS FROM B3J WHERE GCID=?1 AND %2 "
                                    "AND coalesce(%1TZGS,'')<>''")
                         .arg(p, kSumItems),
                     {ctx.gcid});
    if (!ctx.dm.ReadOk(ctx.db, rows, false) || rows.isEmpty())
        return;
    Statement st = ctx.db.prepare(QStringLiteral("UPDATE B3J SET %1JGHJ=?2, %1PGHJ=?3 WHERE ID=?1").arg(p));
    for (const auto& row : rows.rows) {
        const double sl = row[1].toDouble();
        const QString suffix = row[4].toString();
        st.bind(1, row[0])
            .bind(2, round2(evalText(ctx.dm, labourText(row[2].toDouble(), sl, suffix))))
            .bind(3, round2(evalText(ctx.dm, labourText(row[3].toDouble(), sl, suffix))));
        if (!st.exec() && ctx.dm.prompt())
            ctx.dm.prompt()->info(st.error());
        st.reset();
    }
}

AdjustmentOutcome adjustQuotaItem(const QString& baseName, const std::vector<AdjustmentRule>& rules) {
    AdjustmentOutcome out;
    QString name = baseName;
    QString verb;
    // Verb detection takes the first prefix that matches; the verb is used only when a rule's SM
    // begins with "拆除".
    if (name.startsWith(QStringLiteral("立")))
        verb = QStringLiteral("立");
    else if (name.startsWith(QStringLiteral("安装")))
        verb = QStringLiteral("安装");
    else if (name.startsWith(QStringLiteral("制作安装")))
        verb = QStringLiteral("制作安装");

    for (const AdjustmentRule& rule : rules) {
        // Rules with SZ unset are skipped entirely: no entry, no suffix and no renaming.
        if (!rule.SZ)
            continue;
        // Each applied rule leaves "ID=<id>;<coefficients>" in the list, plus ";<BZ>" for an XJ
        // rule with BZ.
        QString entry =
            QStringLiteral("ID=") + QString::number(rule.ID) + QStringLiteral(";") + rule.coefficientText();
        // The rack count stays with the item: the shared rule's BZ describes whichever item was
        // current last.
        if (rule.XJ && !rule.BZ.isEmpty())
            entry += QStringLiteral(";") + rule.BZ;
        out.applied << entry;
        // XJ rules add to the labour; other rules multiply it.
        const QString op = rule.XJ ? QStringLiteral("+") : QStringLiteral("*");
        bool rackName = false;
        if (rule.GR > 0) {
            if (rule.XJ && !rule.BZ.isEmpty()) {
                // Example: GR 0.5 and a BZ that GetNumStr reads as 10 add "+0.5*4", so only racks
                // above six are charged. The name then takes BZ in place of TZQ and skips the
                // other renaming.
                const double racks = GetNumStr(rule.BZ).toDouble();
                out.labour += op + formatNumber(rule.GR) + QStringLiteral("*") + formatNumber(racks - 6);
                if (!rule.TZQ.isEmpty())
                    name = Strt(name, rule.TZQ, rule.BZ);
                rackName = true;
            } else {
                out.labour += op + formatNumber(rule.GR);
            }
        }
        if (rule.JX > 0)
            out.machine += op + formatNumber(rule.JX);
        if (rule.YB > 0)
            out.instrument += op + formatNumber(rule.YB);
        if (rackName)
            continue;
        // A rule whose SM does not begin with "拆除" appends SM when TJ is set, or swaps TZQ for TZH
        // (non-XJ only). A "拆除" rule puts SM in place of the item's leading verb; with no such
        // verb, the "安装"/"调试" wording becomes "拆除".
        if (!rule.SM.startsWith(QStringLiteral("拆除"))) {
            if (rule.TJ)
                name += QStringLiteral(" ") + rule.SM;
            else if (!rule.XJ && !rule.TZQ.isEmpty())
                name = Strt(name, rule.TZQ, rule.TZH);
        } else if (!verb.isEmpty()) {
            name = Strt(name, verb, rule.SM);
        } else {
            name = Strt(name, QStringLiteral("安装、"), QStringLiteral("安装"));
            name = Strt(name, QStringLiteral("调试、"), QString());
            name = Strt(name, QStringLiteral("调试"), QString());
            name = Strt(name, QStringLiteral("安装"), QStringLiteral("拆除"));
        }
    }
    // Example: labour "*1.2" and machine "*1.1" add " (工日×1.2,机械×1.1)" to the name. '+' and '*'
    // become full-width ＋ and ×, and mid(1) drops the leading comma.
    if (!out.applied.isEmpty()) {
        QString description;
        if (!out.labour.isEmpty())
            description += QStringLiteral(",工日") + out.labour;
        if (!out.machine.isEmpty())
            description += QStringLiteral(",机械") + out.machine;
        if (!out.instrument.isEmpty())
            description += QStringLiteral(",仪表") + out.instrument;
        description = description.mid(1);
        description.replace(QLatin1Char('+'), QStringLiteral("＋"))
            .replace(QLatin1Char('*'), QStringLiteral("×"));
        name += QStringLiteral(" (") + description + QStringLiteral(")");
    }
    out.name = name;
    return out;
}

// Entries holding a comma are quoted, so splitAppliedList can tell their commas from separators.
QString joinAppliedList(const QStringList& entries) {
    QStringList parts;
    for (const QString& e : entries)
        parts << (e.contains(QLatin1Char(',')) ? QStringLiteral("\"") + e + QStringLiteral("\"") : e);
    return parts.join(QLatin1Char(','));
}

QStringList splitAppliedList(const QString& hss) {
    QStringList out;
    QString current;
    bool quoted = false;
    // Quotes only toggle the state and are dropped. Example: 'ID=1;a,"ID=2;b,c"' splits into
    // "ID=1;a" and "ID=2;b,c".
    for (const QChar c : hss) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(',') && !quoted) {
            out << current;
            current.clear();
        } else
            current += c;
    }
    // An empty text gives an empty list, but a trailing comma keeps a final empty entry: "a,"
    // gives "a" and "".
    if (!current.isEmpty() || !out.isEmpty())
        out << current;
    return out;
}

bool ApplyQuotaAdjustments(WorkContext& ctx, qint64 rowId, const std::vector<AdjustmentRule>& rules) {
    const QString p = ctx.p();
    const QueryResult r = ctx.db.query(
        QStringLiteral("SELECT BH, XM, HSS, %1JG, %1PG, %1SL FROM B3J WHERE ID=?1").arg(p), {rowId});
    if (!ctx.dm.ReadOk(ctx.db, r, false) || r.isEmpty())
        return false;
    const auto& row = r.rows[0];
    const double jg = row[3].toDouble(), pg = row[4].toDouble(), sl = row[5].toDouble();
    QString name = row[1].toString();
    AllOrNothing tx(ctx.db);
    // A row already adjusted (HSS set) first returns to its quota name from deB by BH, keeping the
    // current name when none is found. It also returns to plain JG × SL and PG × SL with no
    // suffix, so rules never stack on an earlier adjustment.
    if (!row[2].toString().isEmpty()) {
        name = ctx.dm
                   .ReadValue(ctx.db, QStringLiteral("SELECT XM FROM deB WHERE BH=?1 ORDER BY ID LIMIT 1"),
                              {row[0]}, name)
                   .toString();
        ctx.dm.ExecSQL(
            ctx.db,
            QStringLiteral("UPDATE B3J SET XM=?2, HSS='', %1TZGS='', "
                           "%1JGHJ=round(?3*?5+0.0000000001,2), %1PGHJ=round(?4*?5+0.0000000001,2) "
                           "WHERE ID=?1")
                .arg(p),
            {rowId, name, jg, pg, sl});
    }
    // Rules apply to that base name; when none applies, the reset above stands.
    const AdjustmentOutcome out = adjustQuotaItem(name, rules);
    if (!out.applied.isEmpty()) {
        const double jghj = round2(evalText(ctx.dm, labourText(jg, sl, out.labour)));
        const double pghj = round2(evalText(ctx.dm, labourText(pg, sl, out.labour)));
        ctx.dm.ExecSQL(
            ctx.db,
            QStringLiteral("UPDATE B3J SET XM=?2, HSS=?3, %1TZGS=?4, %1JGHJ=?5, %1PGHJ=?6 WHERE ID=?1")
                .arg(p),
            {rowId, out.name, joinAppliedList(out.applied), out.labour, jghj, pghj});
    }
    // Machine (23–25) and instrument (33–35) lines take the new suffixes even when empty, which
    // clears those of an earlier adjustment. ComputeMachineTable and ComputeInstrumentTable
    // evaluate them later.
    ctx.dm.ExecSQL(
        ctx.db, QStringLiteral("UPDATE B3Y_B SET %1TZGS=?2 WHERE DEID=?1 AND CJLX BETWEEN 23 AND 25").arg(p),
        {rowId, out.machine});
    ctx.dm.ExecSQL(
        ctx.db, QStringLiteral("UPDATE B3Y_B SET %1TZGS=?2 WHERE DEID=?1 AND CJLX BETWEEN 33 AND 35").arg(p),
        {rowId, out.instrument});
    // Head rows and totals are refreshed within tx's scope, before the commit whose result is
    // returned.
    SumChapterRows(ctx, rowId);
    ComputeTable3Totals(ctx);
    if (ctx.settings.b4CCZLJ && out.name.contains(QStringLiteral("拆除(清理入库)")))
        ctx.dm.ExecSQL(ctx.db,
                       QStringLiteral("UPDATE B3Y_B SET LY=30 WHERE DEID=?1 AND CJLX BETWEEN 13 AND 15"),
                       {rowId});
    return tx.commit();
}

double surchargePercentage(const QString& name) {
    // Example: a percentage of 5 from GetExpPerCoe becomes -5 when the name has "调减", "下调" or
    // "下浮".
    double v = GetExpPerCoe(name);
    if (name.contains(QStringLiteral("调减")) || name.contains(QStringLiteral("下调")) ||
        name.contains(QStringLiteral("下浮")))
        v = -v;
    return v;
}

void ApplySurchargeName(WorkContext& ctx, qint64 rowId) {
    const QString name =
        ctx.dm.ReadValue(ctx.db, QStringLiteral("SELECT XM FROM B3J WHERE ID=?1"), {rowId}).toString();
    // bzPG is what ComputeTable3Totals multiplies the item sums by, so the next totals run picks
    // up the change.
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3J SET bzPG=?2 WHERE ID=?1"),
                   {rowId, surchargePercentage(name)});
}

void SumChapterRows(WorkContext& ctx, qint64 rowId) {
    // This runs only for chapter-sorted works; a row without FLID has no head row to fill.
    if (!ctx.sortedByChapter)
        return;
    const QString c =
        ctx.dm.ReadValue(ctx.db, QStringLiteral("SELECT FLID FROM B3J WHERE ID=?1"), {rowId}).toString();
    if (c.isEmpty())
        return;
    const QString p = ctx.p();
    WriteBatch batch(ctx.db);
    // The chapter head (PX below -555, ZLID equal to the row's FLID) takes the sums of the counted
    // rows in that chapter.
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("UPDATE B3J SET "
                                  "%1JGHJ=(SELECT coalesce(sum(i.%1JGHJ),0) FROM B3J i WHERE i.GCID=?1 AND "
                                  "i.PX>-555 AND i.PX<666660 AND i.FLID=?2), "
                                  "%1PGHJ=(SELECT coalesce(sum(i.%1PGHJ),0) FROM B3J i WHERE i.GCID=?1 AND "
                                  "i.PX>-555 AND i.PX<666660 AND i.FLID=?2) "
                                  "WHERE GCID=?1 AND ZLID=?2 AND PX<-555")
                       .arg(p),
                   {ctx.gcid, c});
    // A four-character FLID also has a volume head keyed by its first two characters. Example:
    // FLID "0203" refreshes heads "0203" and "02".
    if (c.size() == 4) {
        const QString v = c.left(2);
        ctx.dm.ExecSQL(
            ctx.db,
            QStringLiteral("UPDATE B3J SET "
                           "%1JGHJ=(SELECT coalesce(sum(i.%1JGHJ),0) FROM B3J i WHERE i.GCID=?1 AND "
                           "i.PX>-555 AND i.PX<666660 AND substr(i.FLID,1,2)=?2), "
                           "%1PGHJ=(SELECT coalesce(sum(i.%1PGHJ),0) FROM B3J i WHERE i.GCID=?1 AND "
                           "i.PX>-555 AND i.PX<666660 AND substr(i.FLID,1,2)=?2) "
                           "WHERE GCID=?1 AND ZLID=?2 AND PX<-555")
                .arg(p),
            {ctx.gcid, v});
    }
}

void ComputeTable3Totals(WorkContext& ctx) {
    const QString p = ctx.p();
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    WriteBatch batch(db);
    const QueryResult sums =
        db.query(QStringLiteral(
                     "SELECT coalesce(sum(%1JGHJ),0), coalesce(sum(%1PGHJ),0) FROM B3J WHERE GCID=?1 AND %2")
                     .arg(p, kSumItems),
                 {ctx.gcid});
    if (!dm.ReadOk(db, sums))
        return;
    // sj and sp are the item sums; the supplements below are percentages of them.
    const double sj = round2(sums.rows[0][0].toDouble());
    const double sp = round2(sums.rows[0][1].toDouble());
    // Sums of two-decimal values: compared after rounding so that 100.01 never reads as
    // 100.00999….
    const double total = round2(sj + sp);

    const QString category =
        dm.ReadValue(db, QStringLiteral("SELECT ZYLB FROM JBXX WHERE ID=?1"), {ctx.gcid}).toString();
    const bool equipment = GetSB_XL_GD(category) == 0;
    // The labour supplement is chosen here: none for equipment categories, with b3XGRTZ off, or
    // over 250; 777703 (deTM 3) over 100; 777702 (deTM 2) up to 100. Example: sums of 80 and 30
    // give 110, so 777702 goes and 777703 is kept or inserted.
    if (equipment || !ctx.settings.b3XGRTZ || total > 250) {
        dm.ExecSQL(db, QStringLiteral("DELETE FROM B3J WHERE GCID=?1 AND PX IN (777702,777703)"), {ctx.gcid});
    } else if (total > 100) {
        dm.ExecSQL(db, QStringLiteral("DELETE FROM B3J WHERE GCID=?1 AND PX=777702"), {ctx.gcid});
        insertSupplementRow(ctx, b3::kSmallLabourUpTo250, 3);
    } else {
        dm.ExecSQL(db, QStringLiteral("DELETE FROM B3J WHERE GCID=?1 AND PX=777703"), {ctx.gcid});
        insertSupplementRow(ctx, b3::kSmallLabourUpTo100, 2);
    }

    // This counts every supplement from 777701 to 777799, area rows included.
    const int supplements =
        dm.ReadValue(
              db, QStringLiteral("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX BETWEEN 777701 AND 777799"),
              {ctx.gcid}, 0)
            .toInt();
    double vj = 0, vp = 0;
    // Without supplements, the 666666 and 888888 rows and their lines are removed, and vj and vp
    // stay 0.
    if (supplements == 0) {
        dm.ExecSQL(db, QStringLiteral("DELETE FROM B3J WHERE GCID=?1 AND PX IN (666666,888888)"), {ctx.gcid});
        dm.ExecSQL(db, QStringLiteral("DELETE FROM B3Y_B WHERE GCID=?1 AND DEPX IN (666666,888888)"),
                   {ctx.gcid});
    } else {
        insertSummaryRow(ctx, b3::kSubtotal, QStringLiteral("小计"));
        dm.ExecSQL(db,
                   QStringLiteral("UPDATE B3J SET %1JGHJ=?2, %1PGHJ=?3 WHERE GCID=?1 AND PX=666666").arg(p),
                   {ctx.gcid, sj, sp});
        // Each supplement is its bzPG percent of the item sums: bzPG 15 and sj 80 give 12.00.
        dm.ExecSQL(db,
                   QStringLiteral("UPDATE B3J SET %1JGHJ=round(?2*coalesce(bzPG,0)/100.0+0.0000000001,2), "
                                  "%1PGHJ=round(?3*coalesce(bzPG,0)/100.0+0.0000000001,2) "
                                  "WHERE GCID=?1 AND PX BETWEEN 777701 AND 777799")
                       .arg(p),
                   {ctx.gcid, sj, sp});
        const QueryResult v =
            db.query(QStringLiteral("SELECT coalesce(sum(%1JGHJ),0), coalesce(sum(%1PGHJ),0) "
                                    "FROM B3J WHERE GCID=?1 AND PX BETWEEN 777701 AND 777799")
                         .arg(p),
                     {ctx.gcid});
        // A failed read returns before the 总计 row and the marks are written.
        if (!dm.ReadOk(db, v))
            return;
        vj = round2(v.rows[0][0].toDouble());
        vp = round2(v.rows[0][1].toDouble());
        // A single supplement gets no 888888 row; two or more get it, holding their sums.
        if (supplements == 1) {
            dm.ExecSQL(db, QStringLiteral("DELETE FROM B3J WHERE GCID=?1 AND PX=888888"), {ctx.gcid});
        } else {
            insertSummaryRow(ctx, b3::kSum, QStringLiteral("合计"));
            dm.ExecSQL(
                db, QStringLiteral("UPDATE B3J SET %1JGHJ=?2, %1PGHJ=?3 WHERE GCID=?1 AND PX=888888").arg(p),
                {ctx.gcid, vj, vp});
        }
    }
    // A work whose total row went missing would otherwise report no labour at all.
    insertSummaryRow(ctx, b3::kTotal, QStringLiteral("总计"));
    // Example: sj 80 and one supplement of 12.00 give 总计 labour of 92.00.
    dm.ExecSQL(db, QStringLiteral("UPDATE B3J SET %1JGHJ=?2, %1PGHJ=?3 WHERE GCID=?1 AND PX=999999").arg(p),
               {ctx.gcid, round2(sj + vj), round2(sp + vp)});
    markTable3A(ctx);
}

namespace {
// A formula switched off for an ordinary area ends in "×0". Only that suffix counts, so that a
// factor such as "×0.5" inside a formula is never taken for it.
const QString kOff = QStringLiteral("×0");

QString switchedOn(const QString& formula) {
    QString f = formula;
    // Strips every trailing "×0", ignoring trailing blanks: "A×0×0" becomes "A".
    while (f.trimmed().endsWith(kOff))
        f = f.trimmed().chopped(kOff.size());
    return f;
}

QString switchedOff(const QString& formula) {
    // An empty formula or one already off stays as it is; "A×0.5" becomes "A×0.5×0".
    if (formula.trimmed().isEmpty() || formula.trimmed().endsWith(kOff))
        return formula;
    return formula + kOff;
}
} // namespace

void ApplyConstructionArea(WorkContext& ctx, int area) {
    const QString p = ctx.p();
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    WriteBatch batch(db);
    // XM must equal the name exactly here.
    const QueryResult b2 = db.query(
        QStringLiteral("SELECT ID, %1YJ, bzYJ FROM B2 WHERE GCID=?1 AND XM='特殊地区施工增加费'").arg(p),
        {ctx.gcid});
    for (const auto& row : b2.rows) {
        const QString yj = row[1].toString(), bz = row[2].toString();
        const QString nyj = area > 0 ? switchedOn(yj) : switchedOff(yj);
        const QString nbz = area > 0 ? switchedOn(bz) : switchedOff(bz);
        if (nyj != yj || nbz != bz)
            dm.ExecSQL(db, QStringLiteral("UPDATE B2 SET %1YJ=?2, bzYJ=?3 WHERE ID=?1").arg(p),
                       {row[0], nyj, nbz});
    }
    auto clearAreaRows = [&] {
        dm.ExecSQL(db, QStringLiteral("DELETE FROM B3J WHERE GCID=?1 AND PX BETWEEN 777704 AND 777708"),
                   {ctx.gcid});
        dm.ExecSQL(db, QStringLiteral("DELETE FROM B3Y_B WHERE GCID=?1 AND DEPX BETWEEN 777704 AND 777708"),
                   {ctx.gcid});
    };
    // For area 0 or below, the fee is switched off and every area row from 777704 to 777708 is
    // removed with its lines.
    if (area <= 0) {
        clearAreaRows();
        return;
    }
    // Example: area 2 uses PX 777705 and deTM row 5.
    const int px = 777703 + area;
    const bool present = dm.ReadValue(db, QStringLiteral("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX=?2"),
                                      {ctx.gcid, px}, 0)
                             .toInt() > 0;
    // An existing row of the same area is kept untouched, with any edits; only a change of area
    // clears the old rows first.
    if (present)
        return;
    clearAreaRows();
    insertSupplementRow(ctx, px, area + 3);
    // Areas 1–4 (PX up to 777707) also get a machine surcharge line; area 5 and up get none.
    if (area < 5) {
        const QVariant id =
            dm.ReadValue(db, QStringLiteral("SELECT ID FROM B3J WHERE GCID=?1 AND PX=?2"), {ctx.gcid, px});
        // No id means insertSupplementRow found no deTM name and inserted nothing.
        if (id.isValid() && !id.isNull())
            insertAreaMachineLine(ctx, id.toLongLong(), px);
    }
}

void ComputeMachineTable(WorkContext& ctx) {
    const QString p = ctx.p();
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    WriteBatch batch(db);
    // Kinds 13–15 also get quantities and plain amounts here; only the 23–25 suffixes are
    // evaluated.
    computeLines(ctx, QStringLiteral("CJLX BETWEEN 23 AND 25 OR CJLX BETWEEN 13 AND 15"), 23, 25);
    const int machines =
        dm.ReadValue(db,
                     QStringLiteral("SELECT count(*) FROM B3Y_B WHERE GCID=?1 AND CJLX BETWEEN 23 AND 25"),
                     {ctx.gcid}, 0)
            .toInt();
    // Without machine lines, the 26–29 lines are removed as well.
    if (machines == 0) {
        dm.ExecSQL(db, QStringLiteral("DELETE FROM B3Y_B WHERE GCID=?1 AND CJLX BETWEEN 26 AND 29"),
                   {ctx.gcid});
    } else {
        const double m = round2(sumOf(
            ctx,
            QStringLiteral("SELECT coalesce(sum(%1JE),0) FROM B3Y_B WHERE GCID=?1 AND CJLX BETWEEN 23 AND 25")
                .arg(p)));
        // The area line is removed while a work has no machines; it comes back with them.
        const QueryResult area = db.query(
            QStringLiteral(
                "SELECT j.ID, j.PX FROM B3J j WHERE j.GCID=?1 AND j.PX BETWEEN 777704 AND 777707 AND "
                "NOT EXISTS (SELECT 1 FROM B3Y_B y WHERE y.GCID=?1 AND y.CJLX=27)"),
            {ctx.gcid});
        // Area lines are added back only when no CJLX 27 line exists at all, one for each area row
        // from 777704 to 777707.
        for (const auto& row : area.rows)
            insertAreaMachineLine(ctx, row[0].toLongLong(), row[1].toInt());
        const int areaLines =
            dm.ReadValue(db, QStringLiteral("SELECT count(*) FROM B3Y_B WHERE GCID=?1 AND CJLX=27"),
                         {ctx.gcid}, 0)
                .toInt();
        // No area line means no 26 line either.
        if (areaLines == 0) {
            dm.ExecSQL(db, QStringLiteral("DELETE FROM B3Y_B WHERE GCID=?1 AND CJLX=26"), {ctx.gcid});
        } else {
            // The 26 line copies the B3J row at PX 666666 and holds the machine sum m. It is
            // inserted once, and only if that row exists.
            dm.ExecSQL(
                db,
                QStringLiteral("INSERT INTO B3Y_B(GCID,DEID,FLID,MC,DEPX,CJLX) "
                               "SELECT GCID, ID, FLID, XM, PX, 26 FROM B3J WHERE GCID=?1 AND PX=666666 "
                               "AND NOT EXISTS (SELECT 1 FROM B3Y_B WHERE GCID=?1 AND CJLX=26) LIMIT 1"),
                {ctx.gcid});
            dm.ExecSQL(db, QStringLiteral("UPDATE B3Y_B SET %1JE=?2 WHERE GCID=?1 AND CJLX=26").arg(p),
                       {ctx.gcid, m});
            // Each area line is its HSDWYL percent of m: m 500 and HSDWYL 10 give 50.00.
            dm.ExecSQL(
                db,
                QStringLiteral("UPDATE B3Y_B SET %1JE=round(?2*coalesce(HSDWYL,0)/100.0+0.0000000001,2) "
                               "WHERE GCID=?1 AND CJLX=27")
                    .arg(p),
                {ctx.gcid, m});
        }
        const double surcharge = round2(sumOf(
            ctx, QStringLiteral("SELECT coalesce(sum(%1JE),0) FROM B3Y_B WHERE GCID=?1 AND CJLX=27").arg(p)));
        // The 29 line copies the key of the B3J row at PX 999999, which ComputeTable3Totals always
        // inserts, and holds m plus the surcharges: 500 + 50 = 550.00.
        dm.ExecSQL(db,
                   QStringLiteral("INSERT INTO B3Y_B(GCID,DEID,FLID,MC,DEPX,CJLX) "
                                  "SELECT GCID, ID, FLID, XM, PX, 29 FROM B3J WHERE GCID=?1 AND PX=999999 "
                                  "AND NOT EXISTS (SELECT 1 FROM B3Y_B WHERE GCID=?1 AND CJLX=29) LIMIT 1"),
                   {ctx.gcid});
        dm.ExecSQL(db, QStringLiteral("UPDATE B3Y_B SET %1JE=?2 WHERE GCID=?1 AND CJLX=29").arg(p),
                   {ctx.gcid, round2(m + surcharge)});
    }
    // Chapter and volume lines are summed even without machines, so they fall to 0.
    if (ctx.sortedByChapter)
        sumChapterLines(ctx, 21, 22, 23);
    // The marks change only when machine lines exist.
    if (machines == 0)
        return;
    ctx.marks.table3B = kMarkChanged;
    ctx.marks.table3 = kMarkChanged;
}

void ComputeInstrumentTable(WorkContext& ctx) {
    const QString p = ctx.p();
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    WriteBatch batch(db);
    computeLines(ctx, QStringLiteral("CJLX BETWEEN 33 AND 35"), 33, 35);
    const int instruments =
        dm.ReadValue(db,
                     QStringLiteral("SELECT count(*) FROM B3Y_B WHERE GCID=?1 AND CJLX BETWEEN 33 AND 35"),
                     {ctx.gcid}, 0)
            .toInt();
    if (instruments == 0) {
        dm.ExecSQL(db, QStringLiteral("DELETE FROM B3Y_B WHERE GCID=?1 AND CJLX BETWEEN 36 AND 39"),
                   {ctx.gcid});
    } else {
        const double sum = round2(sumOf(
            ctx,
            QStringLiteral("SELECT coalesce(sum(%1JE),0) FROM B3Y_B WHERE GCID=?1 AND CJLX BETWEEN 33 AND 35")
                .arg(p)));
        // The 39 line holds the instrument sum; there is no surcharge step.
        dm.ExecSQL(db,
                   QStringLiteral("INSERT INTO B3Y_B(GCID,DEID,FLID,MC,DEPX,CJLX) "
                                  "SELECT GCID, ID, FLID, XM, PX, 39 FROM B3J WHERE GCID=?1 AND PX=999999 "
                                  "AND NOT EXISTS (SELECT 1 FROM B3Y_B WHERE GCID=?1 AND CJLX=39) LIMIT 1"),
                   {ctx.gcid});
        dm.ExecSQL(db, QStringLiteral("UPDATE B3Y_B SET %1JE=?2 WHERE GCID=?1 AND CJLX=39").arg(p),
                   {ctx.gcid, sum});
    }
    if (ctx.sortedByChapter)
        sumChapterLines(ctx, 31, 32, 33);
    // "表三丙—总计" feeds Table 2 as "表三乙—总计" does: leaving Table 3 has to rebuild them.
    if (instruments == 0)
        return;
    ctx.marks.table3C = kMarkChanged;
    ctx.marks.table3 = kMarkChanged;
}

void RenumberRows(WorkContext& ctx, int kind) {
    // Only kind 5 renumbers; every other kind returns at once.
    if (kind != 5)
        return;
    const QString p = ctx.p();
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    WaitScope wait(dm.waitWindow(), kWaitRenumber);
    WriteBatch batch(db);
    // With printZeroRows off, rows and lines of zero or empty quantity are left unnumbered.
    const QString counted =
        ctx.printZeroRows ? QStringLiteral("1") : QStringLiteral("coalesce(%1SL,0)<>0").arg(p);
    const QString countedLine =
        ctx.printZeroRows ? QStringLiteral("1") : QStringLiteral("coalesce(y.%1SL,0)<>0").arg(p);
    // A row left without a number must not keep a stale one.
    dm.ExecSQL(db, QStringLiteral("UPDATE B3J SET XH=NULL WHERE GCID=?1 AND XH IS NOT NULL"), {ctx.gcid});
    dm.ExecSQL(db, QStringLiteral("UPDATE B3Y_B SET XH=NULL WHERE GCID=?1 AND XH IS NOT NULL"), {ctx.gcid});
    // Numbers the counted item rows 1, 2, … in PX, then ID order. Example: quantities 1, 0 and 2
    // with printZeroRows off give 1, none and 2.
    dm.ExecSQL(db,
               QStringLiteral(
                   "UPDATE B3J AS t SET XH=n.rn FROM (SELECT ID, row_number() OVER (ORDER BY PX, ID) AS rn "
                   "FROM B3J WHERE GCID=?1 AND PX>-555 AND PX<666660 AND %1) AS n WHERE t.ID=n.ID")
                   .arg(counted),
               {ctx.gcid});
    for (const QString& range : {QStringLiteral("21 AND 29"), QStringLiteral("31 AND 39")}) {
        dm.ExecSQL(
            db,
            QStringLiteral("UPDATE B3Y_B AS t SET XH=n.rn FROM (SELECT y.ID, "
                           "row_number() OVER (ORDER BY y.DEPX, y.PX, y.ID) AS rn FROM B3Y_B y "
                           "WHERE y.GCID=?1 AND y.CJLX BETWEEN %1 AND y.DEPX>-555 AND y.DEPX<666660 "
                           "AND EXISTS (SELECT 1 FROM B3J j WHERE j.ID=y.DEID) AND %2) AS n WHERE t.ID=n.ID")
                .arg(range, countedLine),
            {ctx.gcid});
    }
}

} // namespace quarno
