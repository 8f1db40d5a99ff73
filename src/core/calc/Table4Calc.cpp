/*
 * Builds the derived rows of the Table 4 lists in B4_DY for the context's variant (LYBZ). runList
 * has CopyTable4Entries replace a list's lines with copies of B4 entries (XMLX base+3). Then
 * computeImported, computeDomesticMaterials or computeDomesticEquipment turns those lines and the
 * fees of B4_TZ into DyRow headers, subtotals, fee lines and totals for insertRows, and
 * CopyCompiledAmounts runs last. The XMLX offset from base gives the row kind (1 source header, 2
 * category header, 3 line, 6 subtotal, 7 fee, 8 and 9 totals), and PX gives the order. With
 * b4GLDSB the installed-equipment list copies the cable lines and fee rows of the materials list,
 * so it must be computed after that list.
 */
#include "Table4Calc.h"

#include "BudgetVariables.h"
#include "FeeUtil.h"
#include "TDM.h"
#include "TextUtils.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <vector>

namespace quarno {

namespace {

// Value of a fee's KXXS (carried into bzTZXM for cable fee rows) that makes its rate text a fixed
// amount instead of a percentage of the subtotal.
const QString kFixedAmounts = QStringLiteral("调整费用(元)");
// In computeDomesticMaterials only this standard fee honours the fixed-amount setting; every other
// fee there is taken as a percentage.
const QString kAgencyFee = QStringLiteral("采购代理服务费");

// One derived row of B4_DY, built in memory and inserted with one prepared statement.
struct DyRow {
    // mc is the printed name. gg holds a rate or range text, which labelCategories folds into the
    // names of fee rows. bzTZXM holds a fee's KXXS for cable fee rows, or the ordinal of a
    // category total.
    QString zlid, flid, mc, gg, bzTZXM;
    int lb = 0, ly = 0, xmlx = 0;
    qint64 px = 0;
    // je and wbje go to the computed variant's JE and WBJE columns; bzJS keeps the base a fee was
    // computed on, which is the category subtotal.
    double je = 0, wbje = 0, bzJS = 0;
};

// The statement text is built once and run per row. The %1 prefix from ctx.p() ("", "cs" or "sj",
// the three variants carryCableAmounts lists) means only the computed variant's amount columns are
// written. Both amounts are rounded to two places here, so callers may keep unrounded sums.
void insertRows(WorkContext& ctx, const std::vector<DyRow>& rows) {
    const QString sql =
        QStringLiteral("INSERT INTO B4_DY(GCID,LYBZ,ZLID,FLID,MC,GG,LB,LY,XMLX,PX,%1JE,%1WBJE,bzJS,bzTZXM) "
                       "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)")
            .arg(ctx.p());
    for (const DyRow& r : rows)
        ctx.dm.ExecSQL(ctx.db, sql,
                       {ctx.gcid, ctx.variant.LYBZ, r.zlid, r.flid, r.mc, r.gg, r.lb, r.ly, r.xmlx, r.px,
                        round2(r.je), round2(r.wbje), r.bzJS, r.bzTZXM});
}

// Source codes go in steps of ten: LY 10 gives the first name and 50 the fifth. LY 0 gives index
// -1, and LY 60 or more an index of 5 or more; both yield an empty name. Through integer division
// a code such as 15 shares the name of 10.
QString sourceName(int ly) {
    static const QStringList names = {QStringLiteral("甲供"), QStringLiteral("乙供"), QStringLiteral("利旧"),
                                      QStringLiteral("维护"), QStringLiteral("单列")};
    const int i = ly / 10 - 1;
    return i >= 0 && i < names.size() ? names[i] : QString();
}

// "1～5项之和" and its relatives.
QString rangeText(int from, int to) {
    // The leading space lets callers append the range directly to a name, e.g. (1,5) gives "
    // (1～5项之和)".
    return QStringLiteral(" (%1～%2项之和)").arg(from).arg(to);
}

// k is the number of 合计 rows the total sums. Fewer than two gives the bare name, two the explicit
// sum, three or more a range; e.g. k=3 gives "总计: 合计1～合计3之和".
QString totalName(int k) {
    if (k < 2)
        return QStringLiteral("总计");
    if (k == 2)
        return QStringLiteral("总计: 合计1+合计2");
    return QStringLiteral("总计: 合计1～合计%1之和").arg(k);
}

// Text that parseNumber rejects, including an empty rate item, counts as 0, which the fee loops
// treat as no fee.
double numberOf(const QString& text) {
    double v = 0;
    return parseNumber(text, v) ? v : 0.0;
}

// A material line (XMLX 3) as read for the computed variant. Category keeps pointers into the
// vector of these, so that vector must be complete before any pointer is taken.
struct Line {
    qint64 id;
    int lb;
    int ly;
    double je;
};

// What one LB gets inside a block. lines supplies the count for range labels, and sub is the sum
// of the line amounts. The header, subtotal and total are emitted only when the header got a ZLID,
// and fees holds the fee rows in fee order.
struct Category {
    int lb = 0;
    std::vector<const Line*> lines;
    double sub = 0;
    DyRow header, subtotal, total;
    std::vector<DyRow> fees;
};

// One fee entry of B4_TZ. Its PX also feeds the PX of the fee rows made from it.
struct Fee {
    QString xm, xs, kxxs;
    int px = 0;
};

// Standard fees are the entries with FJ 0 and SZ set. Additional fees are the entries with FJ set
// and a non-empty XS, whatever their SZ. Both come in PX, ID order, which fixes the numbering of
// the fee rows.
std::vector<Fee> readFees(WorkContext& ctx, int xmlx, int ly, bool additional) {
    const QueryResult r = ctx.db.query(
        additional ? QStringLiteral("SELECT XM, XS, KXXS, PX FROM B4_TZ WHERE GCID=?1 AND XMLX=?2 AND LY=?3 "
                                    "AND FJ<>0 AND coalesce(XS,'')<>'' ORDER BY PX, ID")
                   : QStringLiteral("SELECT XM, XS, KXXS, PX FROM B4_TZ WHERE GCID=?1 AND XMLX=?2 AND LY=?3 "
                                    "AND FJ=0 AND SZ<>0 ORDER BY PX, ID"),
        {ctx.gcid, xmlx, ly});
    ctx.dm.ReadOk(ctx.db, r, false);
    std::vector<Fee> fees;
    for (const auto& row : r.rows)
        fees.push_back({row[0].toString(), row[1].toString(), row[2].toString(), row[3].toInt()});
    return fees;
}

// Labels of the category rows that got fees (subtotal, fee lines, total), see the rules of the
// Table 4 page: ordinals count the totals of the block, ranges count the lines.
void labelCategories(std::vector<Category*>& chosen, int q0, int s0) {
    // With a single total in the whole block (one category and q0 of 0) no ordinal is printed at
    // all.
    const bool multi = static_cast<int>(chosen.size()) + q0 > 1;
    int position = s0;
    for (size_t i = 0; i < chosen.size(); ++i) {
        Category& c = *chosen[i];
        const QString ordinal = multi ? QString::number(static_cast<int>(i) + 1 + q0) : QString();
        const int n = static_cast<int>(c.lines.size());
        c.subtotal.mc = QStringLiteral("(1) ") + c.subtotal.mc +
                        (n < 2 ? ordinal : ordinal + rangeText(position + 1, position + n));
        position += n;
        int k = 2;
        for (DyRow& f : c.fees)
            f.mc = QStringLiteral("(%1) ").arg(k++) + f.mc;
        const int d = static_cast<int>(c.fees.size());
        const QString r = d >= 2 ? ordinal + QStringLiteral(" [(1)～(%1)之和]").arg(d + 1) : ordinal;
        // Without fees the total gets no leading number, and its range appears only from two fees
        // on.
        c.total.mc = d > 0 ? QStringLiteral("(%1) ").arg(d + 2) + c.total.mc + r : c.total.mc + r;
        c.total.bzTZXM = ordinal;
        // The rate text becomes part of the name, e.g. gg "1.1" with ordinal "1" gives "
        // (小计1×1.1%)". gg is then cleared so the rate is not printed a second time. Fixed-amount
        // fees arrive with gg already empty and keep their plain name.
        for (DyRow& f : c.fees) {
            if (!f.gg.isEmpty())
                f.mc +=
                    QStringLiteral(" (小计") + ordinal + QStringLiteral("×") + f.gg + QStringLiteral("%)");
            f.gg.clear();
        }
    }
}

// Counts every row of the list for the variant, lines included. It is zero only when the list has
// no lines and nothing was derived.
int listRowCount(WorkContext& ctx, int base) {
    return ctx.dm
        .ReadValue(
            ctx.db,
            QStringLiteral("SELECT count(*) FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND XMLX BETWEEN ?3 AND ?4"),
            {ctx.gcid, ctx.variant.LYBZ, base + 1, base + 9}, 0)
        .toInt();
}

// A list without rows still shows one 总计, of amount 0, at the last position.
void insertEmptyTotal(WorkContext& ctx, int base, int lb) {
    DyRow t;
    t.zlid = t.flid = QStringLiteral("FS9999");
    t.mc = QStringLiteral("总计");
    t.xmlx = base + 9;
    t.lb = lb;
    t.px = 999999;
    insertRows(ctx, {t});
}

void markChanged(WorkContext& ctx, bool domestic) {
    (domestic ? ctx.marks.table4Domestic : ctx.marks.table4Imported) = kMarkChanged;
}

// ---- domestic materials ----

void computeDomesticMaterials(WorkContext& ctx) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const QString p = ctx.p();
    const qint64 g = ctx.gcid;
    const int L = ctx.variant.LYBZ;
    // With b4JGYG the 甲供 and 乙供 lines form separate blocks. Lines without a source (LY 0) are
    // first moved to LY 20, so no line is left under source 0.
    const bool jgyg = workParameterFlag(db, g, QStringLiteral("b4JGYG"));
    const bool gldsb = ctx.settings.b4GLDSB;
    // With b4GLDSB the cable categories go with installed equipment. Their lines stay in this list
    // and get category rows and fee rows without amounts. They are left out of the source sums,
    // the V totals, the own-lines test and the line counts used in labels.
    auto isCable = [&](int lb) { return gldsb && (lb == 10 || lb == 20); };

    if (jgyg)
        dm.ExecSQL(db, QStringLiteral("UPDATE B4_DY SET LY=20 WHERE GCID=?1 AND LYBZ=?2 AND XMLX=3 AND LY=0"),
                   {g, L});
    // A line without a category goes to 60 (其他), so every line has a category for the rate index
    // and for grouping.
    dm.ExecSQL(db,
               QStringLiteral("UPDATE B4_DY SET LB=60 WHERE GCID=?1 AND LYBZ=?2 AND XMLX=3 AND "
                              "(LB=0 OR LB IS NULL)"),
               {g, L});
    // Every line first hangs under its source key. makeCategoryRows later moves the lines of
    // categories that get rows under the category key.
    dm.ExecSQL(db, QStringLiteral("UPDATE B4_DY SET FLID='LY'||LY WHERE GCID=?1 AND LYBZ=?2 AND XMLX=3"),
               {g, L});

    const QueryResult r = db.query(
        QStringLiteral(
            "SELECT ID, LB, LY, %1JE FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND XMLX=3 ORDER BY PX, ID")
            .arg(p),
        {g, L});
    if (!dm.ReadOk(db, r, false))
        return;
    std::vector<Line> lines;
    lines.reserve(r.size());
    for (const auto& row : r.rows)
        lines.push_back({row[0].toLongLong(), row[1].toInt(), row[2].toInt(), row[3].toDouble()});

    std::vector<DyRow> out;
    // Source headers and totals of the sources present (cables left out when they go with the
    // installed equipment).
    std::map<int, double> sourceSums;
    // A std::map keyed by LY, so source rows come out in ascending source order.
    for (const Line& l : lines)
        if (!isCable(l.lb))
            sourceSums[l.ly] += l.je;
    // The total of a source or block has XMLX 9, LB 90 and PX 999900+LY, so it sorts after
    // everything else; e.g. sources 30 and 40 get 999930 and 999940.
    auto sourceTotal = [](int ly, const QString& zlid, const QString& flid) {
        DyRow t;
        t.zlid = zlid;
        t.flid = flid;
        t.mc = QStringLiteral("总计");
        t.xmlx = 9;
        t.lb = 90;
        t.ly = ly;
        t.px = 999900 + ly;
        return t;
    };
    // Sources handled by the blocks below are skipped. Every other source gets only a header and a
    // total, with no categories or fees.
    for (const auto& [ly, sum] : sourceSums) {
        if (!jgyg && (ly == 0 || ly == 10 || ly == 20))
            continue;
        if (jgyg && (ly == 10 || ly == 20))
            continue; // the blocks below make these
        DyRow h;
        h.zlid = h.flid = QStringLiteral("LY%1").arg(ly);
        h.mc = sourceName(ly) + QStringLiteral("材料");
        h.xmlx = 1;
        // Header LB and PX derive from the source, e.g. LY 30 gives LB -60 and PX -969, putting
        // the header ahead of lines with non-negative positions.
        h.lb = ly - 90;
        h.ly = ly;
        h.px = ly - 999;
        out.push_back(h);
        DyRow t = sourceTotal(ly, QStringLiteral("LY%1").arg(ly) + QStringLiteral("99"),
                              QStringLiteral("LY%1").arg(ly));
        t.je = sum;
        out.push_back(t);
    }

    // t is the block's key and position offset, feeLy the LY whose fees apply, and sources the LY
    // values whose lines belong to the block. Without b4JGYG a single block "LY00" takes the lines
    // of LY 0, 10 and 20 and uses the fees of LY 10. With it, LY 10 and LY 20 each form a block
    // with their own fees.
    struct Block {
        int t;
        int feeLy;
        std::vector<int> sources;
    };
    std::vector<Block> blocks;
    if (jgyg)
        blocks = {{10, 10, {10}}, {20, 20, {20}}};
    else
        blocks = {{0, 10, {0, 10, 20}}};

    for (const Block& block : blocks) {
        std::vector<const Line*> blockLines;
        for (const Line& l : lines)
            if (std::find(block.sources.begin(), block.sources.end(), l.ly) != block.sources.end())
                blockLines.push_back(&l);
        if (blockLines.empty())
            continue;
        // t 0 is written "00", so the block key is LY00 and differs from the LY0 that the FLID
        // update gave source-0 lines.
        const QString t = block.t == 0 ? QStringLiteral("00") : QString::number(block.t);
        const QString blockKey = QStringLiteral("LY") + t;
        // A block of cable lines only gets no header and no block total.
        bool hasOwnLines = false;
        for (const Line* l : blockLines)
            hasOwnLines = hasOwnLines || !isCable(l->lb);
        if (jgyg) {
            DyRow h;
            h.zlid = h.flid = blockKey;
            h.mc = sourceName(block.t) + QStringLiteral("材料");
            h.xmlx = 1;
            h.lb = block.t - 90;
            h.ly = block.t;
            h.px = block.t - 999;
            if (hasOwnLines)
                out.push_back(h);
        }

        // Fees of the materials fee table (XMLX 7) for the block's fee source.
        const std::vector<Fee> standard = readFees(ctx, 7, block.feeLy, false);
        const std::vector<Fee> additional = readFees(ctx, 7, block.feeLy, true);
        // V collects the amounts below category 70 (including their fees) and W those above 70;
        // the block total is V + W.
        double V = 0, W = 0;
        std::vector<DyRow> blockRows;
        std::map<int, Category> categories;
        for (const Line* l : blockLines) {
            Category& c = categories[l->lb];
            c.lb = l->lb;
            c.lines.push_back(l);
            c.sub += l->je;
        }
        bool hasTotal1 = false;
        DyRow total1;
        // The number of own lines below 70. It is the range of 合计1 and the line offset of the
        // additional categories.
        int ownLinesBelow70 = 0;
        for (const Line* l : blockLines)
            if (l->lb < 70 && !isCable(l->lb))
                ++ownLinesBelow70;

        // Fills the three fixed rows of a category and moves its lines under the category key in
        // the database. Keys are blockKey+"LB"+lb for the header, plus "66" for the subtotal and
        // "88" for the total. The header PX is lb-888, or lb-777 for additional categories so they
        // follow the standard headers. Subtotal and total use (6600+t)*100+lb and (8800+t)*100+lb;
        // block 10 with category 30 gives 661030 and 881030.
        auto makeCategoryRows = [&](Category& c, bool additionalCategory) {
            const QString key = blockKey + QStringLiteral("LB%1").arg(c.lb);
            const QString name = table4CategoryName(c.lb);
            c.header.zlid = key;
            c.header.flid = blockKey;
            c.header.mc = name;
            c.header.lb = c.lb;
            c.header.xmlx = 2;
            c.header.px = c.lb - (additionalCategory ? 777 : 888);
            c.subtotal.zlid = key + QStringLiteral("66");
            c.subtotal.flid = key;
            c.subtotal.mc = name + QStringLiteral("类小计");
            c.subtotal.lb = c.lb;
            c.subtotal.xmlx = 6;
            c.subtotal.px = (6600 + block.t) * 100 + c.lb;
            c.subtotal.je = c.sub;
            c.total.zlid = key + QStringLiteral("88");
            c.total.flid = key;
            c.total.mc = name + QStringLiteral("类合计");
            c.total.lb = c.lb;
            c.total.xmlx = 8;
            c.total.px = (8800 + block.t) * 100 + c.lb;
            // The FLID update is limited to the block's sources, so with two blocks a category of
            // one block does not take over the lines of the other.
            dm.ExecSQL(
                db,
                QStringLiteral("UPDATE B4_DY SET FLID=?4 WHERE GCID=?1 AND LYBZ=?2 AND XMLX=3 AND LB=?3 "
                               "AND LY IN (%1)")
                    .arg(block.sources.size() == 1 ? QString::number(block.sources[0])
                                                   : QStringLiteral("0,10,20")),
                {g, L, c.lb, key});
        };
        // A fee row sits under the category header with PX (7700+t+lb)*100 plus the fee's PX;
        // block 0, category 30 and fee PX 2 give 773002.
        auto feeRow = [&](Category& c, const QString& name, int feePx) {
            DyRow f;
            f.zlid = c.header.zlid + QStringLiteral("77");
            f.flid = c.header.zlid;
            f.mc = name;
            f.lb = c.lb;
            f.xmlx = 7;
            f.px = static_cast<qint64>(7700 + block.t + c.lb) * 100 + feePx;
            f.bzJS = c.sub;
            return f;
        };
        // Cable fee rows keep amount 0 here, so in this list a cable category total equals its
        // subtotal.
        auto finishCategory = [&](Category& c) {
            double fees = 0;
            for (const DyRow& f : c.fees)
                fees += f.je;
            c.total.je = c.sub + fees;
        };

        std::vector<Category*> standardCats, additionalCats;
        // Without standard fees no category rows are made below 70. A single 合计1 sums the own
        // lines instead, with a range from two lines on; four lines give "合计1 (1～4项之和)".
        if (standard.empty()) {
            double sum = 0;
            for (const Line* l : blockLines)
                if (l->lb < 70 && !isCable(l->lb))
                    sum += l->je;
            V = sum;
            if (ownLinesBelow70 > 0) {
                hasTotal1 = true;
                total1.zlid = QStringLiteral("6L0001");
                total1.flid = blockKey;
                total1.mc = ownLinesBelow70 >= 2 ? QStringLiteral("合计1 (1～%1项之和)").arg(ownLinesBelow70)
                                                 : QStringLiteral("合计1");
                total1.lb = 69;
                total1.xmlx = 8;
                total1.px = (9900 + block.t) * 100 + 1;
                total1.je = V;
            }
        } else {
            for (auto& [lb, c] : categories) {
                if (lb >= 70)
                    continue;
                makeCategoryRows(c, false);
                // Rate items are ordered by category: LB 10 takes item 0 and LB 60 item 5. The
                // clamp keeps any other code inside the six items that table4RateItems guarantees.
                const int index = std::clamp(lb / 10 - 1, 0, 5);
                for (const Fee& fee : standard) {
                    const QString rate = table4RateItems(fee.xs).at(index);
                    // A fee whose rate for this category is 0 or not a number makes no row.
                    if (numberOf(rate) == 0)
                        continue;
                    DyRow f = feeRow(c, fee.xm, fee.px);
                    f.gg = rate;
                    // Cable fee rows keep their rate text and KXXS but get no amount.
                    // computeDomesticEquipment and carryCableAmounts read them back, grouped by
                    // name and rate, to compute the amounts in the installed-equipment list. Cable
                    // categories are never passed to labelCategories, so their gg survives.
                    f.bzTZXM = isCable(lb) ? fee.kxxs : QString();
                    if (!isCable(lb)) {
                        // Only the agency fee with the fixed-amount setting takes the rate itself
                        // as the amount, and it loses gg so no rate is appended to its name. For
                        // percentages, a subtotal of 2000 and rate "1.5" give 30.00.
                        if (fee.xm == kAgencyFee && fee.kxxs == kFixedAmounts) {
                            f.je = tvoRound(numberOf(rate), 2);
                            f.gg.clear();
                        } else {
                            f.je = tvoRound(c.sub * numberOf(rate) / 100, 2);
                        }
                    }
                    c.fees.push_back(f);
                }
                finishCategory(c);
                if (!isCable(lb)) {
                    V += c.total.je;
                    standardCats.push_back(&c);
                }
            }
        }

        int totalsBelow70 = static_cast<int>(standardCats.size()) + (hasTotal1 ? 1 : 0);
        bool hasAdditionalTotal = false;
        DyRow additionalTotal;
        // Without additional fees the lines above 70 are summed into one 合计n instead of category
        // rows.
        if (additional.empty()) {
            int c = 0;
            for (const Line* l : blockLines)
                if (l->lb > 70) {
                    W += l->je;
                    ++c;
                }
            // A "合计1" alone says nothing: it stays only beside the total of the additional lines.
            if (W == 0) {
                hasTotal1 = false;
            } else if (c > 0) {
                hasAdditionalTotal = true;
                // The additional total is numbered after all totals below 70, and its range
                // continues the line numbering. E.g. 合计1 over three own lines, then two additional
                // lines, gives "合计2 (4～5项之和)".
                const int n = totalsBelow70 + 1;
                QString name = QStringLiteral("合计%1").arg(n);
                if (c >= 2)
                    name += rangeText(ownLinesBelow70 + 1, ownLinesBelow70 + c);
                additionalTotal.zlid = QStringLiteral("FJ0002");
                additionalTotal.flid = blockKey;
                additionalTotal.mc = name;
                additionalTotal.lb = 79;
                additionalTotal.xmlx = 8;
                additionalTotal.px = (9900 + block.t) * 100 + 2;
                additionalTotal.je = W;
            }
        } else {
            // Additional categories are those above 70. A fee applies to a category when the fee
            // name occurs in the category's subtotal name, e.g. a fee named 附加一 matches 附加一类小计.
            // The fee's row is always named 加成.
            for (auto& [lb, c] : categories) {
                if (lb <= 70)
                    continue;
                makeCategoryRows(c, true);
                for (const Fee& fee : additional) {
                    if (!c.subtotal.mc.contains(fee.xm))
                        continue;
                    const double rate = numberOf(fee.xs.trimmed());
                    if (fee.xs.trimmed().isEmpty() || rate == 0)
                        continue;
                    DyRow f = feeRow(c, QStringLiteral("加成"), fee.px);
                    f.gg = fee.xs.trimmed();
                    f.je = tvoRound(rate * c.sub / 100, 2);
                    c.fees.push_back(f);
                }
                finishCategory(c);
                W += c.total.je;
                additionalCats.push_back(&c);
            }
            // The same rule as without additional fees: a lone 合计1 is dropped when the additional
            // categories add up to nothing.
            if (standard.empty() && W == 0)
                hasTotal1 = false;
        }
        // Recounted because hasTotal1 may have been dropped above, and the labels and k below need
        // the final count.
        totalsBelow70 = static_cast<int>(standardCats.size()) + (hasTotal1 ? 1 : 0);

        // Labels of the categories that got fees.
        if (!standard.empty() && !additional.empty()) {
            std::vector<Category*> all = standardCats;
            all.insert(all.end(), additionalCats.begin(), additionalCats.end());
            labelCategories(all, 0, 0);
        } else if (!standard.empty()) {
            labelCategories(standardCats, 0, 0);
        } else if (!additional.empty()) {
            labelCategories(additionalCats, totalsBelow70, ownLinesBelow70);
        }

        // k counts every 合计 row the block total sums; two standard category totals plus one
        // additional total give "总计: 合计1～合计3之和".
        int k = totalsBelow70 + static_cast<int>(additionalCats.size()) + (hasAdditionalTotal ? 1 : 0);
        // Rows are emitted per category in ascending LB. Categories that got no rows (no header
        // key) are skipped, and a subtotal appears only when fees follow it.
        for (auto& [lb, c] : categories) {
            if (c.header.zlid.isEmpty())
                continue;
            blockRows.push_back(c.header);
            if (!c.fees.empty())
                blockRows.push_back(c.subtotal);
            blockRows.insert(blockRows.end(), c.fees.begin(), c.fees.end());
            blockRows.push_back(c.total);
        }
        if (hasTotal1)
            blockRows.push_back(total1);
        if (hasAdditionalTotal)
            blockRows.push_back(additionalTotal);
        if (hasOwnLines) {
            DyRow bt = sourceTotal(block.t, blockKey + QStringLiteral("99"), blockKey);
            bt.je = V + W;
            bt.mc = totalName(k);
            blockRows.push_back(bt);
        }
        // Every row of a block carries its source, so that the block's source tab of the results
        // shows its subtotals, fees and totals beside its lines.
        for (DyRow& row : blockRows)
            row.ly = block.t;
        out.insert(out.end(), blockRows.begin(), blockRows.end());
    }
    // One insert covers all source rows and blocks.
    insertRows(ctx, out);
    if (listRowCount(ctx, 0) == 0)
        insertEmptyTotal(ctx, 0, 90);
}

// ---- domestic equipment ----

// The cable block stands for every variant, so that compiled and review figures show side by
// side: the variants not being computed get their own sums of the cable lines, the fees on them
// (the material fee lines of cable categories carry no amounts to add up) and the category
// totals. The computed variant keeps what was just written.
void carryCableAmounts(WorkContext& ctx, int base) {
    // Only the variants other than ctx.p() are touched, so the computed variant keeps the amounts
    // insertRows just wrote.
    QStringList variants;
    for (const QString& v : {QString(), QStringLiteral("cs"), QStringLiteral("sj")})
        if (v != ctx.p())
            variants << v;
    // Expands one pattern per variant; with "cs" computed, "<v>JE=s.<v>JE" becomes
    // "JE=s.JE,sjJE=s.sjJE".
    auto each = [&](const QString& pattern) {
        QStringList out;
        for (const QString& v : variants)
            out << QString(pattern).replace(QLatin1String("<v>"), v);
        return out.join(QLatin1Char(','));
    };
    const QVariantList keys = {ctx.gcid, ctx.variant.LYBZ, base};
    // The subtotals LB10XJ66 and LB20XJ66 get the sums of the copied cable lines (XMLX base+3).
    // The +0.0000000001 lifts values stored just below a half so that round() takes them up.
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral(
            "UPDATE B4_DY AS t SET %1 FROM (SELECT LB, %2 FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND "
            "XMLX=?3+3 AND LB IN (10,20) GROUP BY LB) AS s WHERE t.GCID=?1 AND t.LYBZ=?2 AND "
            "t.XMLX=?3+6 AND t.LB=s.LB AND t.ZLID='LB'||s.LB||'XJ66'")
            .arg(each(QStringLiteral("<v>JE=s.<v>JE")),
                 each(QStringLiteral("round(coalesce(sum(<v>JE),0)+0.0000000001,2) AS <v>JE"))),
        keys);
    // A fee line is one (name, rate) group of the material fee lines, at the group's first
    // position; its rate is the group's and a fixed amount stays fixed.
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral(
            "UPDATE B4_DY AS t SET %1 FROM (SELECT LB, min(PX) AS PX, CAST(GG AS REAL) AS rate "
            "FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND XMLX=7 AND LB IN (10,20) GROUP BY LB, MC, GG) "
            "AS s, B4_DY AS u WHERE t.GCID=?1 AND t.LYBZ=?2 AND t.XMLX=?3+7 AND t.LB=s.LB AND "
            "t.PX=s.PX AND t.ZLID='LB'||s.LB||'TZ77' AND u.GCID=?1 AND u.LYBZ=?2 AND u.XMLX=?3+6 "
            "AND u.ZLID='LB'||s.LB||'XJ66'")
            .arg(each(QStringLiteral("<v>JE=iif(t.bzTZXM=?4,round(s.rate+0.0000000001,2),"
                                     "round(coalesce(u.<v>JE,0)*s.rate/100+0.0000000001,2))"))),
        keys + QVariantList{kFixedAmounts});
    // The totals LB…HJ88 sum the copied lines and the fee lines updated by the previous statement,
    // which in turn read the subtotals of the first statement, so this order is required.
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral(
            "UPDATE B4_DY AS t SET %1 FROM (SELECT LB, %2 FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND "
            "((XMLX=?3+3 AND LB IN (10,20)) OR (XMLX=?3+7 AND ZLID LIKE 'LB%TZ77')) GROUP BY LB) AS s "
            "WHERE t.GCID=?1 AND t.LYBZ=?2 AND t.XMLX=?3+8 AND t.LB=s.LB AND "
            "t.ZLID='LB'||s.LB||'HJ88'")
            .arg(each(QStringLiteral("<v>JE=s.<v>JE")),
                 each(QStringLiteral("round(coalesce(sum(<v>JE),0)+0.0000000001,2) AS <v>JE"))),
        keys);
}

// Builds an equipment list. In the installed list with b4GLDSB, a cable block of copied material
// lines comes first. The own lines then get either a 总计 directly, or a 小计 followed by fee lines
// evaluated from formulas and the totals. r counts the 合计 rows made so far and q the copied cable
// lines, so the own lines' labels continue both numberings.
void computeDomesticEquipment(WorkContext& ctx, int base) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const QString p = ctx.p();
    const qint64 g = ctx.gcid;
    const int L = ctx.variant.LYBZ;
    const bool cableBlock = base == b4::kInstalled && ctx.settings.b4GLDSB;
    std::vector<DyRow> out;
    int r = 0, q = 0;
    if (cableBlock) {
        // The own lines get LB 80 before the copy. After it, the copies are the only lines of LB
        // 10 or 20, and LB=80 selects the own lines below.
        dm.ExecSQL(
            db, QStringLiteral("UPDATE B4_DY SET LB=80 WHERE GCID=?1 AND LYBZ=?2 AND XMLX BETWEEN ?3 AND ?4"),
            {g, L, base + 1, base + 9});
        // All columns except ID, XMLX and FLID are copied unchanged, so the copies keep GCID,
        // LYBZ, LB, PX and the amounts of every variant. XMLX becomes base+3 and FLID the category
        // key.
        QStringList columns;
        for (const QString& c : db.columnsOf(QStringLiteral("B4_DY")))
            if (c != QLatin1String("ID") && c != QLatin1String("XMLX") && c != QLatin1String("FLID"))
                columns << quoteIdentifier(c);
        const QString list = columns.join(QLatin1Char(','));
        dm.ExecSQL(db,
                   QStringLiteral("INSERT INTO B4_DY(%1,XMLX,FLID) SELECT %1,?3,'LB'||LB FROM B4_DY WHERE "
                                  "GCID=?1 AND LYBZ=?2 AND XMLX=3 AND LB IN (10,20) ORDER BY LB, PX, ID")
                       .arg(list),
                   {g, L, base + 3});
        std::vector<Category> cats;
        for (int lb : {10, 20}) {
            const QueryResult lines = db.query(
                QStringLiteral(
                    "SELECT count(*), coalesce(sum(%1JE),0) FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND "
                    "XMLX=?3 AND LB=?4")
                    .arg(p),
                {g, L, base + 3, lb});
            if (!dm.ReadOk(db, lines))
                return;
            const int n = lines.rows[0][0].toInt();
            if (n == 0)
                continue;
            Category c;
            c.lb = lb;
            c.sub = lines.rows[0][1].toDouble();
            // The category holds n pointers to one dummy line, because labelCategories needs only
            // the count.
            static const Line dummy{0, 0, 0, 0};
            c.lines.assign(static_cast<size_t>(n), &dummy);
            const QString key = QStringLiteral("LB%1").arg(lb);
            const QString name = table4CategoryName(lb);
            // Positions put the cable rows before the own rows: header lb-888, subtotal 666600+lb
            // and total 777700+lb; LB 10 gives 666610 and 777710.
            c.header = {key, key, name, {}, {}, lb, 0, base + 2, lb - 888, 0, 0, 0};
            c.subtotal = {key + QStringLiteral("XJ66"),
                          key,
                          name + QStringLiteral("类小计"),
                          {},
                          {},
                          lb,
                          0,
                          base + 6,
                          666600 + lb,
                          c.sub,
                          0,
                          0};
            c.total = {key + QStringLiteral("HJ88"),
                       key,
                       name + QStringLiteral("类合计"),
                       {},
                       {},
                       lb,
                       0,
                       base + 8,
                       777700 + lb,
                       0,
                       0,
                       0};
            // The material fee lines of the category, one per fee and rate.
            const QueryResult fees = db.query(
                QStringLiteral("SELECT MC, GG, min(PX), max(coalesce(bzTZXM,'')) FROM B4_DY WHERE "
                               "GCID=?1 AND LYBZ=?2 AND XMLX=7 AND LB=?3 GROUP BY MC, GG ORDER BY 3"),
                {g, L, lb});
            for (const auto& f : fees.rows) {
                DyRow fee{key + QStringLiteral("TZ77"),
                          key,
                          f[0].toString(),
                          f[1].toString(),
                          f[3].toString(),
                          lb,
                          0,
                          base + 7,
                          f[2].toLongLong(),
                          0,
                          0,
                          c.sub};
                // bzTZXM tells whether the group's rate is a fixed amount. Otherwise the rate is a
                // percentage: "1.5" on a subtotal of 8000 gives 120.00.
                if (fee.bzTZXM == kFixedAmounts) {
                    fee.je = tvoRound(numberOf(fee.gg), 2);
                    fee.gg.clear();
                } else {
                    fee.je = tvoRound(c.sub * numberOf(fee.gg) / 100, 2);
                }
                c.fees.push_back(fee);
            }
            double fsum = 0;
            for (const DyRow& f : c.fees)
                fsum += f.je;
            c.total.je = c.sub + fsum;
            // q is the running number of cable lines, so the ranges of the own lines start after
            // them.
            q += n;
            cats.push_back(std::move(c));
        }
        std::vector<Category*> chosen;
        for (Category& c : cats)
            chosen.push_back(&c);
        labelCategories(chosen, 0, 0);
        for (Category& c : cats) {
            out.push_back(c.header);
            if (!c.fees.empty())
                out.push_back(c.subtotal);
            out.insert(out.end(), c.fees.begin(), c.fees.end());
            out.push_back(c.total);
        }
        r = static_cast<int>(cats.size());
    }
    const QString own = cableBlock ? QStringLiteral("AND LB=80") : QString();
    const QueryResult s = db.query(
        QStringLiteral(
            "SELECT count(*), coalesce(sum(%1JE),0) FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND XMLX=?3 %4")
            .arg(p, own),
        {g, L, base + 3});
    if (!dm.ReadOk(db, s))
        return;
    const int n = s.rows[0][0].toInt();
    const double S = s.rows[0][1].toDouble();
    // Fees of this list (XMLX base+7) that are ticked and have a non-empty rate text other than
    // '0', in PX order.
    const QueryResult feeRows = db.query(
        QStringLiteral(
            "SELECT XM, XS, PX FROM B4_TZ WHERE GCID=?1 AND XMLX=?2 AND SZ<>0 AND coalesce(XS,'')<>'' "
            "AND XS<>'0' ORDER BY PX, ID"),
        {g, base + 7});
    // Sum of the cable category totals already in out. hejiRow adds the own 合计, and the final 总计
    // in the cable block shows this sum.
    double offset8Sum = 0;
    for (const DyRow& row : out)
        if (row.xmlx == base + 8)
            offset8Sum += row.je;
    auto listTotal = [&](const QString& name, double amount) {
        DyRow t{QStringLiteral("FS9999"),
                QStringLiteral("FS9999"),
                name,
                {},
                {},
                90,
                0,
                base + 9,
                999999,
                amount,
                0,
                0};
        out.push_back(t);
    };
    // hejiRow increments r so totalName counts the own 合计. Cable categories of three and two lines
    // plus four own lines give "合计3 (6～9项之和)" and "总计: 合计1～合计3之和".
    auto hejiRow = [&](const QString& name, double amount) {
        out.push_back({QStringLiteral("FS8888"),
                       QStringLiteral("FS8888"),
                       name,
                       {},
                       {},
                       80,
                       0,
                       base + 8,
                       888888,
                       amount,
                       0,
                       0});
        offset8Sum += amount;
        ++r;
    };
    if (feeRows.isEmpty()) {
        if (!cableBlock) {
            listTotal(n < 2 ? QStringLiteral("总计") : QStringLiteral("总计: (1～%1项之和)").arg(n), S);
        } else {
            if (n > 0)
                hejiRow(n >= 2 ? QStringLiteral("合计%1 (%2～%3项之和)").arg(r + 1).arg(q + 1).arg(q + n)
                               : QStringLiteral("合计%1").arg(r + 1),
                        S);
            listTotal(totalName(r), offset8Sum);
        }
    } else {
        // Only in the cable block is the 小计 numbered after the cable totals. The same suffix names
        // the declaration, so formulas must see the subtotal as 小计<sfx>.
        const QString sfx = cableBlock ? QString::number(r + 1) : QString();
        DyRow sub{QStringLiteral("FS6666"),
                  QStringLiteral("FS6666"),
                  QStringLiteral("(1) 小计") + sfx + (n >= 2 ? rangeText(q + 1, q + n) : QString()),
                  {},
                  {},
                  0,
                  0,
                  base + 6,
                  666666,
                  S,
                  0,
                  0};
        out.push_back(sub);
        Declarations decl;
        // Fee amounts are not added to decl, so each formula is evaluated against the subtotal
        // alone.
        appendDeclaration(decl, QStringLiteral("小计") + sfx, S);
        double sum = S;
        int k = 1;
        for (const auto& f : feeRows.rows) {
            ++k;
            // Strt receives 小计 and 小计<sfx>. The resulting text is both evaluated and printed in
            // the fee row's name as "(k) name (formula)".
            const QString formula =
                Strt(f[1].toString(), QStringLiteral("小计"), QStringLiteral("小计") + sfx);
            const double amount = round2(evalFeeFormula(ctx.dm, formula, decl));
            const int px = f[2].toInt();
            // Fee rows use ZLID FS(7700+PX) and position 777700+PX, so they sort in fee order
            // between the subtotal (666666) and the totals (888888, 999999).
            out.push_back({QStringLiteral("FS%1").arg(7700 + px),
                           QStringLiteral("FS%1").arg(7700 + px),
                           QStringLiteral("(%1) ").arg(k) + f[0].toString() + QStringLiteral(" (") + formula +
                               QStringLiteral(")"),
                           {},
                           {},
                           0,
                           0,
                           base + 7,
                           777700 + px,
                           amount,
                           0,
                           0});
            sum += amount;
        }
        if (!cableBlock) {
            listTotal(QStringLiteral("总计: (1)～(%1)之和").arg(k), sum);
        } else {
            hejiRow(QStringLiteral("合计%1 [(1)～(%2)之和]").arg(r + 1).arg(k), sum);
            listTotal(totalName(r), offset8Sum);
        }
    }
    // Rows are inserted before carryCableAmounts, which updates those inserted rows.
    insertRows(ctx, out);
    if (cableBlock)
        carryCableAmounts(ctx, base);
}

// ---- imported lists ----

void computeImported(WorkContext& ctx, int base) {
    Database& db = ctx.db;
    const QString p = ctx.p();
    const qint64 g = ctx.gcid;
    const int L = ctx.variant.LYBZ;
    const QueryResult s = db.query(
        QStringLiteral(
            "SELECT count(*), coalesce(sum(%1WBJE),0), coalesce(sum(%1JE),0) FROM B4_DY WHERE GCID=?1 "
            "AND LYBZ=?2 AND XMLX=?3")
            .arg(p),
        {g, L, base + 3});
    if (!ctx.dm.ReadOk(db, s))
        return;
    const int n = s.rows[0][0].toInt();
    const double F0 = s.rows[0][1].toDouble();
    const double lineJE = s.rows[0][2].toDouble();
    const QString items = n >= 2 ? QStringLiteral("1～%1项之和").arg(n) : QString();
    const QueryResult fees =
        db.query(QStringLiteral("SELECT XM, XS, PX FROM B4_TZ WHERE GCID=?1 AND XMLX=?2 AND SZ<>0 AND "
                                "((coalesce(XS,'')<>'' AND XS<>'0') OR XM='FOB') ORDER BY PX, ID"),
                 {g, base + 7});
    std::vector<DyRow> out;
    // Without fees the list gets only one 总计, carrying both sums and the range of the lines in GG.
    if (fees.isEmpty()) {
        out.push_back({QStringLiteral("FS9999"),
                       QStringLiteral("FS9999"),
                       QStringLiteral("总计"),
                       items,
                       {},
                       0,
                       0,
                       base + 9,
                       999999,
                       lineJE,
                       F0,
                       0});
        insertRows(ctx, out);
        return;
    }
    // The rate is declared as WBHL for formulas. The CIF conversion below treats it as the price
    // of 100 units of the foreign currency.
    const double rate = workParameterNumber(db, g, QStringLiteral("b4WBHL"));
    Declarations decl;
    appendDeclaration(decl, QStringLiteral("WBHL"), rate);
    const QString fob = QStringLiteral("FOB");
    int k = 0, c = -1;
    double cifJE = 0, cifWB = 0;
    for (const auto& f : fees.rows) {
        ++k;
        const QString mc = f[0].toString();
        const QString name = feeRowName(mc);
        const QString formula = f[1].toString();
        const int px = f[2].toInt();
        DyRow row{QStringLiteral("FS%1").arg(7700 + px),
                  QStringLiteral("FS%1").arg(7700 + px),
                  QStringLiteral("(%1) ").arg(k) + mc,
                  formula,
                  {},
                  0,
                  0,
                  base + 7,
                  777700 + px,
                  0,
                  0,
                  0};
        // A fee named FOB, or whose formula is just FOB, takes the foreign sum of the lines
        // instead of an evaluated value.
        const bool isFob = name == fob || formula == fob;
        double Q = isFob ? F0 : round2(evalFeeFormula(ctx.dm, formula, decl));
        // Any fee whose formula mentions FOB counts as foreign currency and goes to WBJE; the rest
        // go to JE.
        if (name == fob || formula.contains(fob))
            row.wbje = Q;
        else
            row.je = Q;
        if (isFob && n >= 2)
            row.gg = items;
        // With rate 680 and a CIF of 1500, JE becomes 10200.00. From here on Q carries the
        // converted value, so the CIF declaration holds it too, and c records the fee's number.
        if (name == QLatin1String("CIF")) {
            // RMB per 100 units of the foreign currency.
            row.je = round2(rate * Q / 100);
            Q = row.je;
            c = k;
            cifJE = row.je;
            cifWB = row.wbje;
        }
        // Declarations accumulate in fee order, so a formula can only use fees before it, each
        // declared under feeRowName of its name.
        if (formula == fob)
            appendDeclaration(decl, fob, Q);
        appendDeclaration(decl, name, Q);
        out.push_back(row);
    }
    const int K = k;
    // The fee lines after the CIF line (all of them without one) are the domestic fees.
    double domestic = 0;
    // out holds the fee rows in order, and CIF is number c at index c-1, so index c is the first
    // fee after CIF. With no CIF, c is -1 and every fee row counts. E.g. five fees with CIF third
    // sum fees (4) and (5).
    for (int i = c < 0 ? 0 : c; i < K; ++i)
        domestic += out[static_cast<size_t>(i)].je;
    out.push_back({QStringLiteral("FS8888"),
                   QStringLiteral("FS8888"),
                   QStringLiteral("(%1) 国内相关费用小计").arg(K + 1),
                   c + 1 < K ? QStringLiteral("(%1)～(%2)之和").arg(c + 1).arg(K) : QString(),
                   {},
                   0,
                   0,
                   base + 8,
                   888888,
                   domestic,
                   0,
                   0});
    // The total's JE is the converted CIF plus the domestic subtotal; its WBJE is the CIF's
    // foreign amount.
    out.push_back({QStringLiteral("FS9999"),
                   QStringLiteral("FS9999"),
                   QStringLiteral("总计"),
                   QStringLiteral("(%1)+(%2)").arg(c).arg(K + 1),
                   {},
                   0,
                   0,
                   base + 9,
                   999999,
                   round2(cifJE + domestic),
                   cifWB,
                   0});
    insertRows(ctx, out);
}

// The order is required. Copying deletes and re-inserts the lines that the computation reads, and
// CopyCompiledAmounts reads the derived rows just inserted. The WriteBatch ends with the inner
// braces, before the wait window is dismissed.
void runList(WorkContext& ctx, int base, bool domestic, const Table4Options& options) {
    // Bases divisible by 30 get the materials texts, all others the equipment texts.
    const QString wait = base % 30 == 0 ? (domestic ? kWaitMaterialsDomestic : kWaitMaterialsImported)
                                        : (domestic ? kWaitEquipmentDomestic : kWaitEquipmentImported);
    WaitScope scope(ctx.dm.waitWindow(), wait);
    {
        WriteBatch batch(ctx.db);
        CopyTable4Entries(ctx, base, options);
        if (!domestic)
            computeImported(ctx, base);
        else if (base == b4::kMaterials)
            computeDomesticMaterials(ctx);
        else
            computeDomesticEquipment(ctx, base);
        markChanged(ctx, domestic);
        CopyCompiledAmounts(ctx, base, options.submittingDepartment);
    }
}

} // namespace

// The default statement sets every amount to quantity times price, rounded to two places, for the
// three variants and for foreign amounts. TJ1, TJ2 and TJ3 are the placeholders that
// CopyTable4Entries replaces with GCID, the list's line XMLX and LYBZ.
QString defaultTable4AdjustmentStatement() {
    return QStringLiteral(
        "UPDATE B4_DY SET JE=round(SL*JG+0.0000000001,2), csJE=round(csSL*csJG+0.0000000001,2), "
        "sjJE=round(sjSL*sjJG+0.0000000001,2), WBJE=round(SL*WBJG+0.0000000001,2), "
        "csWBJE=round(csSL*csWBJG+0.0000000001,2), sjWBJE=round(sjSL*sjWBJG+0.0000000001,2) "
        "WHERE GCID=TJ1 AND XMLX=TJ2 AND LYBZ=TJ3");
}

// Besides printing, these names matter elsewhere: additional fees match categories by name, and
// SetPurchaseRates builds its rate list from the names of 10 to 60. Codes 0 and 60 share one name,
// and an unknown code gives an empty one.
QString table4CategoryName(int lb) {
    switch (lb) {
    case 10:
        return QStringLiteral("光缆");
    case 20:
        return QStringLiteral("电缆");
    case 30:
        return QStringLiteral("塑料");
    case 40:
        return QStringLiteral("木材");
    case 50:
        return QStringLiteral("水泥");
    case 0:
    case 60:
        return QStringLiteral("其他");
    case 71:
        return QStringLiteral("附加一");
    case 72:
        return QStringLiteral("附加二");
    case 73:
        return QStringLiteral("附加三");
    default:
        return QString();
    }
}

// Replaces every row of list base for the variant (XMLX base+1 to base+9) with fresh copies of the
// B4 entries as XMLX base+3, skipping entries whose ZLID starts with LS. It then optionally rounds
// quantities and runs the adjustment statement on the copies.
void CopyTable4Entries(WorkContext& ctx, int base, const Table4Options& options) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const qint64 g = ctx.gcid;
    const int L = ctx.variant.LYBZ;
    const QString p = ctx.p();
    WriteBatch batch(db);
    dm.ExecSQL(db, QStringLiteral("DELETE FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND XMLX BETWEEN ?3 AND ?4"),
               {g, L, base + 1, base + 9});
    // Only columns that B4_DY also has are copied, and never ID or LYBZ; LYBZ is set to the
    // computed variant.
    QStringList columns;
    const QStringList target = db.columnsOf(QStringLiteral("B4_DY"));
    for (const QString& c : db.columnsOf(QStringLiteral("B4")))
        if (c != QLatin1String("ID") && c != QLatin1String("LYBZ") && target.contains(c))
            columns << quoteIdentifier(c);
    const QString columnList = columns.join(QLatin1Char(','));
    dm.ExecSQL(db,
               QStringLiteral("INSERT INTO B4_DY(%1,LYBZ) SELECT %1,?2 FROM B4 WHERE GCID=?1 AND XMLX=?3 AND "
                              "coalesce(ZLID,'') NOT LIKE 'LS%' ORDER BY PX, ID")
                   .arg(columnList),
               {g, L, base + 3});
    // With b4HZLQZ, quantities are rounded by unit to 3, 2 or 0 places. instr(?5,DW) only needs DW
    // to occur in the rule text, so multi-character units such as 100只 match too. The rules run in
    // order, so a unit found in two lists (块 in the first and third) ends with the digits of the
    // later one.
    if (workParameterBool(db, g, QStringLiteral("b4HZLQZ"))) {
        const struct {
            const char* units;
            int digits;
        } rules[] = {{"千块", 3},
                     {"百付100只百对百只", 2},
                     {"付部副个列根盒架块片台套条筒盏只组座把对袋回线盘箱支", 0}};
        for (const auto& rule : rules)
            dm.ExecSQL(db,
                       QStringLiteral("UPDATE B4_DY SET %1SL=round(%1SL+0.0000000001,?4) WHERE GCID=?1 AND "
                                      "LYBZ=?2 AND XMLX=?3 AND coalesce(DW,'')<>'' AND instr(?5,DW)>0")
                           .arg(p),
                       {g, L, base + 3, rule.digits, QString::fromUtf8(rule.units)});
    }
    // The adjustment statement runs last, so it sees the rounded quantities; a blank statement is
    // skipped. Its bind order (GCID, list XMLX, LYBZ) matches the placeholder replacement.
    if (!options.adjustmentStatement.trimmed().isEmpty()) {
        QString sql = options.adjustmentStatement;
        sql.replace(QStringLiteral("TJ1"), QStringLiteral("?1"))
            .replace(QStringLiteral("TJ2"), QStringLiteral("?2"))
            .replace(QStringLiteral("TJ3"), QStringLiteral("?3"));
        dm.ExecSQL(db, sql, {g, base + 3, L});
    }
}

void ComputeMaterials(WorkContext& ctx, bool domestic, const Table4Options& options) {
    runList(ctx, domestic ? b4::kMaterials : b4::kImportedMaterials, domestic, options);
    // The installed-equipment list copies the cable lines and fee rows just written, so with
    // b4GLDSB it is recomputed right after the materials.
    if (ctx.settings.b4GLDSB)
        ComputeInstalledEquipment(ctx, domestic, options);
}

void ComputeInstalledEquipment(WorkContext& ctx, bool domestic, const Table4Options& options) {
    runList(ctx, domestic ? b4::kInstalled : b4::kImportedInstalled, domestic, options);
}

void ComputeUninstalledEquipment(WorkContext& ctx, bool domestic, const Table4Options& options) {
    runList(ctx, domestic ? b4::kUninstalled : b4::kImportedUninstalled, domestic, options);
}

// Runs only for LYBZ 19 and 29. LYBZ 19 takes the amounts of variant 0, and 29 takes those of 19
// when a submitting department is given, otherwise of 0. Only derived rows (offsets 6 to 9) get JE
// and WBJE overwritten. Rows are matched by XMLX, LB, LY, ZLID, FLID and MC using IS, so NULL
// matches NULL.
void CopyCompiledAmounts(WorkContext& ctx, int base, const QString& submittingDepartment) {
    int from = -1;
    if (ctx.variant.LYBZ == 19)
        from = 0;
    else if (ctx.variant.LYBZ == 29)
        from = submittingDepartment.trimmed().isEmpty() ? 0 : 19;
    if (from < 0)
        return;
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral(
            "UPDATE B4_DY AS t SET JE=s.JE, WBJE=s.WBJE FROM B4_DY AS s WHERE t.GCID=?1 AND t.LYBZ=?2 AND "
            "t.XMLX BETWEEN ?4 AND ?5 AND t.XMLX%10>=6 AND s.GCID=t.GCID AND s.LYBZ=?3 AND s.XMLX=t.XMLX AND "
            "s.LB IS t.LB AND s.LY IS t.LY AND s.ZLID IS t.ZLID AND s.FLID IS t.FLID AND s.MC IS t.MC"),
        {ctx.gcid, ctx.variant.LYBZ, from, base + 6, base + 9});
}

// Groups the B3Y_B rows of the work with CJLX 13 to 15 and DEPX in the given range, keeping only
// rows whose DEID exists in B3J. Grouping is by name, spec and unit, case-insensitively, with
// quantities and amounts of all three variants summed. GG is coalesced to '', so a missing spec
// groups with an empty one, and the inner query is ordered by ID for the first() aggregates.
QString mainMaterialGroupsQuery() {
    return QStringLiteral(
        "SELECT first(DH) AS DH, MC, coalesce(GG,'') AS GG, DW, "
        "sum(SL) AS SL, sum(csSL) AS csSL, sum(sjSL) AS sjSL, sum(JE) AS JE, sum(csJE) AS csJE, "
        "sum(sjJE) AS sjJE, first(JG) AS JG, first(csJG) AS csJG, first(sjJG) AS sjJG, first(LB) AS LB, "
        "first(LY) AS LY, first(BeiZhu) AS BeiZhu, 0 AS BJ, min(ID) AS FirstID FROM (SELECT y.* FROM B3Y_B y "
        "WHERE y.GCID=?1 AND y.CJLX BETWEEN 13 AND 15 AND y.DEPX BETWEEN -555 AND 666660 AND EXISTS (SELECT "
        "1 "
        "FROM B3J j WHERE j.ID=y.DEID) ORDER BY y.ID) GROUP BY MC COLLATE NOCASE, coalesce(GG,'') COLLATE "
        "NOCASE, DW COLLATE NOCASE");
}

// With b4FXZC set, brings the material lines of B4 (XMLX 3, LYBZ 1) into line with the grouped
// resources. Lines without a group are deleted. Matched lines take the group quantities and
// recompute their amounts from their own prices. Matched groups are then removed from the temp
// table so only new groups are inserted, at PX 99999. Finally the new rows get ZLID and FLID from
// their ID, and all positions are renumbered.
void AnalyseMainMaterials(WorkContext& ctx) {
    if (!ctx.settings.b4FXZC)
        return;
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const qint64 g = ctx.gcid;
    WaitScope scope(dm.waitWindow(), kWaitAnalyse);
    WriteBatch batch(db);
    dm.ExecSQL(db, QStringLiteral("DROP TABLE IF EXISTS temp.tempFXZC"));
    dm.ExecSQL(db, QStringLiteral("CREATE TEMP TABLE tempFXZC AS ") + mainMaterialGroupsQuery(), {g});
    const QString match = QStringLiteral("t.MC=B4.MC COLLATE NOCASE AND t.GG=coalesce(B4.GG,'') COLLATE "
                                         "NOCASE AND t.DW IS B4.DW COLLATE NOCASE");
    dm.ExecSQL(
        db,
        QStringLiteral("DELETE FROM B4 WHERE GCID=?1 AND XMLX=3 AND LYBZ=1 AND NOT EXISTS (SELECT 1 FROM "
                       "temp.tempFXZC t WHERE %1)")
            .arg(match),
        {g});
    dm.ExecSQL(db,
               QStringLiteral(
                   "UPDATE B4 SET SL=t.SL, csSL=t.csSL, sjSL=t.sjSL, JE=round(t.SL*B4.JG+0.0000000001,2), "
                   "csJE=round(t.csSL*B4.csJG+0.0000000001,2), sjJE=round(t.sjSL*B4.sjJG+0.0000000001,2) "
                   "FROM temp.tempFXZC AS t WHERE B4.GCID=?1 AND B4.XMLX=3 AND B4.LYBZ=1 AND %1")
                   .arg(match),
               {g});
    dm.ExecSQL(
        db,
        QStringLiteral("DELETE FROM temp.tempFXZC AS t WHERE EXISTS (SELECT 1 FROM B4 WHERE B4.GCID=?1 AND "
                       "B4.XMLX=3 AND B4.LYBZ=1 AND %1)")
            .arg(match),
        {g});
    dm.ExecSQL(
        db,
        QStringLiteral("INSERT INTO B4(GCID,DH,MC,GG,DW,SL,csSL,sjSL,JG,csJG,sjJG,JE,csJE,sjJE,LB,LY,BeiZhu,"
                       "XMLX,LYBZ,PX) SELECT ?1,DH,MC,GG,DW,SL,csSL,sjSL,JG,csJG,sjJG,JE,csJE,sjJE,LB,LY,"
                       "BeiZhu,3,1,99999 FROM temp.tempFXZC"),
        {g});
    // New rows are found by PX 99999, so this must run before the renumbering; ID 42 gives
    // "00042".
    dm.ExecSQL(
        db,
        QStringLiteral("UPDATE B4 SET ZLID=printf('%05d',ID), FLID=printf('%05d',ID) WHERE GCID=?1 AND "
                       "XMLX=3 AND LYBZ=1 AND PX=99999"),
        {g});
    // Positions become 1, 2, … over all XMLX 3 rows of the work in PX, ID order, which puts the
    // new rows last; rows already at their number are not rewritten.
    dm.ExecSQL(
        db,
        QStringLiteral("UPDATE B4 AS t SET PX=n.rn FROM (SELECT ID, row_number() OVER (ORDER BY PX, ID) AS "
                       "rn FROM B4 WHERE GCID=?1 AND XMLX=3) AS n WHERE t.ID=n.ID AND t.PX<>n.rn"),
        {g});
    dm.ExecSQL(db, QStringLiteral("DROP TABLE IF EXISTS temp.tempFXZC"));
}

// Takes the rate for the category from the comma list in KXXS of the template fee 采购及保管费, at the
// index from GetSB_XL_GD. The imported fee of XMLX 37 gets "CIF×rate". The materials fee gets six
// items, one per category 10 to 60 in the order table4RateItems indexes them, e.g.
// "光缆×1.2,电缆×1.2,…". A missing or empty item leaves both unchanged.
void SetPurchaseRates(WorkContext& ctx, const QString& category) {
    Database& db = ctx.db;
    const QString list =
        ctx.dm
            .ReadValue(db,
                       QStringLiteral(
                           "SELECT KXXS FROM scTM WHERE XM='采购及保管费' AND XMLX=7 ORDER BY ID LIMIT 1"))
            .toString();
    const QStringList items = list.split(QLatin1Char(','));
    const int i = GetSB_XL_GD(category);
    const QString rate = i < items.size() ? items[i].trimmed() : QString();
    if (rate.isEmpty())
        return;
    QStringList materials;
    for (int lb = 10; lb <= 60; lb += 10)
        materials << table4CategoryName(lb) + QStringLiteral("×") + rate;
    WriteBatch batch(db);
    ctx.dm.ExecSQL(
        db,
        QStringLiteral("UPDATE B4_TZ SET XS=?2, bzXS=?2 WHERE GCID=?1 AND XMLX=37 AND XM='国内采购及保管费'"),
        {ctx.gcid, QStringLiteral("CIF×") + rate});
    ctx.dm.ExecSQL(
        db, QStringLiteral("UPDATE B4_TZ SET XS=?2, bzXS=?2 WHERE GCID=?1 AND XMLX=7 AND XM='采购及保管费'"),
        {ctx.gcid, materials.join(QLatin1Char(','))});
}

// kind 6 numbers the lines of XMLX 3, 13 and 23, and any other kind those of 33, 43 and 53.
// Numbers are cleared first, then each counted line gets row_number within its partition. Unless
// zero rows are printed, lines whose quantity for the variant is 0 or NULL stay unnumbered.
void RenumberTable4Rows(WorkContext& ctx, int kind) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const qint64 g = ctx.gcid;
    const int L = ctx.variant.LYBZ;
    WaitScope scope(dm.waitWindow(), QStringLiteral("正在更新序号，请稍候..."));
    WriteBatch batch(db);
    const QString counted =
        ctx.printZeroRows ? QStringLiteral("1") : QStringLiteral("coalesce(%1SL,0)<>0").arg(ctx.p());
    auto number = [&](const QString& where, const QString& partition, const QString& order) {
        dm.ExecSQL(db,
                   QStringLiteral(
                       "UPDATE B4_DY AS t SET XH=n.rn FROM (SELECT ID, row_number() OVER (PARTITION BY %2 "
                       "ORDER BY %3, ID) AS rn FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND %1 AND %4) AS n "
                       "WHERE t.ID=n.ID")
                       .arg(where, partition, order, counted),
                   {g, L});
    };
    const QString lists = kind == 6 ? QStringLiteral("3,13,23") : QStringLiteral("33,43,53");
    dm.ExecSQL(
        db, QStringLiteral("UPDATE B4_DY SET XH=NULL WHERE GCID=?1 AND LYBZ=?2 AND XMLX IN (%1)").arg(lists),
        {g, L});
    if (kind == 6) {
        const bool jgyg = workParameterFlag(db, g, QStringLiteral("b4JGYG"));
        // With b4GLDSB the cable lines are numbered in the installed list instead. There, ordering
        // by LB puts the copied categories 10 and 20 before the own lines of 80, matching the
        // ranges computeDomesticEquipment prints.
        const QString w = ctx.settings.b4GLDSB ? QStringLiteral(" AND LB NOT IN (10,20)") : QString();
        // Partitions follow the material blocks: each source separately with b4JGYG, otherwise LY
        // 0, 10 and 20 share one sequence.
        number(QStringLiteral("XMLX=3") + w,
               jgyg ? QStringLiteral("LY") : QStringLiteral("CASE WHEN LY IN (0,10,20) THEN 0 ELSE LY END"),
               QStringLiteral("LB, PX"));
        number(QStringLiteral("XMLX=13"), QStringLiteral("XMLX"),
               ctx.settings.b4GLDSB ? QStringLiteral("LB, PX") : QStringLiteral("PX"));
        number(QStringLiteral("XMLX=23"), QStringLiteral("XMLX"), QStringLiteral("PX"));
    } else {
        // Each of these lists is numbered from 1 in PX order.
        number(QStringLiteral("XMLX IN (33,43,53)"), QStringLiteral("XMLX"), QStringLiteral("PX"));
    }
}

// GetNumStr is applied to each comma-separated item, and the list is padded with "0" to at least
// six items, so the indexes 0 to 5 used by computeDomesticMaterials always exist.
QStringList table4RateItems(const QString& xs) {
    QStringList out;
    for (const QString& item : xs.split(QLatin1Char(',')))
        out << GetNumStr(item);
    while (out.size() < 6)
        out << QStringLiteral("0");
    return out;
}

// Looks x up in the bands of scYZF (YJ1 < x ≤ YJ2), in column CLn for n from 1 to 6 and SB
// otherwise; x of 0 or less gives 0. Beyond the largest YJ1 the continuation row applies: the rate
// at its YJ1, plus its column value for each whole step of YJ2. Example: YJ1 1000, step 100, value
// 2 and a rate of 50 at 1000; x 1250 gives 50 + 2 × 2 = 54.
double LookupTransportRate(Database& db, int n, double x) {
    if (x <= 0)
        return 0;
    const QString c = n >= 1 && n <= 6 ? QStringLiteral("CL%1").arg(n) : QStringLiteral("SB");
    const QString band =
        QStringLiteral("SELECT %1 FROM scYZF WHERE ?1>YJ1 AND ?1<=YJ2 ORDER BY YJ1 LIMIT 1").arg(c);
    const QueryResult hit = db.query(band, {x});
    // The continuation row (largest YJ1) never matches as a band: its YJ2 is a step length.
    const double topLow = db.scalar(QStringLiteral("SELECT max(YJ1) FROM scYZF"), {}, 0.0).toDouble();
    if (!hit.isEmpty() && x <= topLow)
        return hit.rows[0][0].toDouble();
    const QueryResult top = db.query(
        QStringLiteral("SELECT %1, YJ1, YJ2 FROM scYZF WHERE ?1>YJ1 ORDER BY YJ1 DESC LIMIT 1").arg(c), {x});
    // Without any row below x there is no rate.
    if (top.isEmpty())
        return 0;
    const double inc = top.rows[0][0].toDouble();
    const double y1 = top.rows[0][1].toDouble();
    const double step = top.rows[0][2].toDouble();
    // The base rate is the band lookup of y1 itself, i.e. the band ending at y1.
    const QueryResult base = db.query(band, {y1});
    const double b = base.isEmpty() ? 0.0 : base.rows[0][0].toDouble();
    const qint64 steps = roundHalfEven(step);
    // The distance is rounded half-even and divided in integers, so a partial step adds nothing.
    // With a non-positive value or step, the base rate alone is returned.
    if (inc > 0 && steps > 0)
        return b + inc * static_cast<double>(roundHalfEven(x - y1) / steps);
    return b;
}

} // namespace quarno
