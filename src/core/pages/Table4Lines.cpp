/*
 * Maintains the Table 4 line lists in B4 and reads their computed results from B4_DY. A new line
 * starts as a placeholder whose ZLID and FLID begin with 'LS'. An edit with text, or a library
 * item, gives it the key from kFilledKey. When the list is left, removeUnfinishedLines drops the
 * placeholders that remain after computeList. Deletions and moves keep PX at 1..n through
 * renumber. Analysed main materials stay tied to Table 3A lines in B3Y_B by name, model and unit,
 * and edits of that identity are copied there. Most edits of several statements run inside
 * AllOrNothing and return its commit.
 */
#include "Table4Lines.h"

#include "Formula.h"
#include "TDM.h"
#include "Table3Records.h"
#include "Table5Calc.h"
#include "TextCodec.h"
#include "UserPrompt.h"
#include "WorkParameters.h"

#include <QFile>
#include <QRegularExpression>

namespace quarno::table4 {

namespace {

const QString kFilledKey = QStringLiteral("printf('%05d',ID)");

// Comma-joined IDs; an empty list gives an empty text.
QString idList(const QList<qint64>& ids) {
    QStringList parts;
    for (qint64 id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

// A JSON-like array of IDs bound as one parameter keeps the statements free of pasted values.
QString idsParameter(const QList<qint64>& ids) {
    // For example {3, 7} becomes "[3,7]", which json_each in the statements expands back into
    // rows.
    return QLatin1Char('[') + idList(ids) + QLatin1Char(']');
}

// Gives the lines of one entry positions 1..n in their PX, ID order, so PX 2, 2, 5 become 1, 2, 3;
// IS NOT also rewrites NULL positions, and rows already in place are not touched.
void renumber(WorkContext& ctx, int entry) {
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("UPDATE B4 AS t SET PX=n.rn FROM (SELECT ID, row_number() OVER (ORDER BY PX, "
                       "ID) AS rn FROM B4 WHERE GCID=?1 AND XMLX=?2) AS n WHERE t.ID=n.ID AND "
                       "t.PX IS NOT n.rn"),
        {ctx.gcid, entry});
}

// A blank cell reads as 0 and is accepted; text that parses to infinity or NaN is refused.
bool readNumber(const QString& text, double* value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        *value = 0;
        return true;
    }
    return parseNumber(t, *value) && std::isfinite(*value);
}

// Blank gives code 0; otherwise an exact name match after trimming wins, and any other text must
// be an integer 0..255, so "12" gives 12 while "300" fails.
bool codeOf(const QList<QPair<int, QString>>& list, const QString& text, int* code) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        *code = 0;
        return true;
    }
    for (const auto& [c, name] : list)
        if (!name.isEmpty() && name == t) {
            *code = c;
            return true;
        }
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok || n < 0 || n > 255)
        return false;
    *code = n;
    return true;
}

// The inverse of codeOf: 0 shows blank, and a code with no name shows as its number.
QString textOf(const QList<QPair<int, QString>>& list, int code) {
    if (code == 0)
        return QString();
    for (const auto& [c, name] : list)
        if (c == code)
            return name;
    return QString::number(code);
}

// An analysed main material (XMLX 3, LYBZ 1) is found again by every later analysis through
// the name, model and unit of the Table 3A material lines it was summed from. When the user gives
// the line another identity (typing or replacing), those lines follow, so the analysis keeps the
// line with what was typed on it (price, source, category, remark) instead of deleting it and
// bringing the old material back.
struct AnalysedIdentity {
    // Stays false, with empty texts, when the line is not an analysed main material.
    bool analysed = false;
    QString mc, gg, dw;
};

// Only lines with XMLX 3 and LYBZ 1 count as analysed; a NULL model reads as empty, as the
// matching queries compare it.
AnalysedIdentity analysedIdentity(WorkContext& ctx, qint64 id) {
    AnalysedIdentity a;
    const QueryResult r = ctx.db.query(
        QStringLiteral("SELECT MC, coalesce(GG,''), DW FROM B4 WHERE ID=?1 AND XMLX=3 AND LYBZ=1"), {id});
    if (r.isEmpty())
        return a;
    a.analysed = true;
    a.mc = r.rows[0][0].toString();
    a.gg = r.rows[0][1].toString();
    a.dw = r.rows[0][2].toString();
    return a;
}

// Another analysed line of the work already stands for that material: both would receive the
// same quantities at the next analysis.
bool analysedTwin(WorkContext& ctx, qint64 id, const QString& mc, const QString& gg, const QString& dw) {
    // Compares case-insensitively within the line's own work and excludes the line itself; DW uses
    // IS so that two NULL units match.
    return ctx.db
               .scalar(QStringLiteral("SELECT count(*) FROM B4 AS a WHERE a.ID<>?1 AND a.GCID=(SELECT GCID "
                                      "FROM B4 WHERE ID=?1) AND a.XMLX=3 AND a.LYBZ=1 AND a.MC=?2 COLLATE "
                                      "NOCASE AND coalesce(a.GG,'')=?3 COLLATE NOCASE AND a.DW IS ?4 "
                                      "COLLATE NOCASE"),
                       {id, mc, gg, dw}, 0)
               .toInt() > 0;
}

// Reads the line's identity after it was written and moves the matching Table 3A lines from the
// old identity to the new one; withCode also copies dh into DH.
bool followAnalysedIdentity(WorkContext& ctx, qint64 id, const AnalysedIdentity& old, const QString& dh,
                            bool withCode) {
    const QueryResult r =
        ctx.db.query(QStringLiteral("SELECT MC, coalesce(GG,''), DW FROM B4 WHERE ID=?1"), {id});
    if (r.isEmpty())
        return false;
    const QString mc = r.rows[0][0].toString();
    const QString gg = r.rows[0][1].toString();
    const QString dw = r.rows[0][2].toString();
    // Case-insensitive, like the COLLATE NOCASE matches of the statements, so a change of letter
    // case alone counts as the same material.
    const bool same = mc.compare(old.mc, Qt::CaseInsensitive) == 0 &&
                      gg.compare(old.gg, Qt::CaseInsensitive) == 0 &&
                      dw.compare(old.dw, Qt::CaseInsensitive) == 0;
    // A blank name matches nothing in Table 3A: the lines keep theirs.
    if (mc.trimmed().isEmpty() || (same && !withCode))
        return true;
    // %1 adds ", DH=?8" only when withCode is true, and the parameter list grows to eight entries
    // to match; lines are chosen by the old name, model and unit within the CJLX and DEPX ranges
    // of the statement.
    return ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("UPDATE B3Y_B SET MC=?5, GG=?6, DW=?7%1 WHERE GCID=?1 AND CJLX BETWEEN 13 AND 15 AND "
                       "DEPX BETWEEN -555 AND 666660 AND MC=?2 COLLATE NOCASE AND coalesce(GG,'')=?3 "
                       "COLLATE NOCASE AND DW IS ?4 COLLATE NOCASE")
            .arg(withCode ? QStringLiteral(", DH=?8") : QString()),
        withCode ? QVariantList{ctx.gcid, old.mc, old.gg, old.dw, mc, gg, dw, dh}
                 : QVariantList{ctx.gcid, old.mc, old.gg, old.dw, mc, gg, dw});
}

} // namespace

// Domestic bases are 0, 10 and 20 and imported ones 30, 40 and 50; tableIndex is clamped, so
// (false, 1) gives 40 and (true, 7) gives 20.
int baseCode(bool domestic, int tableIndex) {
    return (domestic ? 0 : 30) + 10 * qBound(0, tableIndex, 2);
}

// Any base whose remainder by 30 is 0 is a materials list, so 0 and 30 give the materials word and
// 10, 40 or 50 the equipment word.
QString kindWord(int base) {
    return base % 30 == 0 ? QStringLiteral("材料") : QStringLiteral("设备");
}

const QList<QPair<int, QString>>& categoryChoices() {
    return materialCategories();
}

const QList<QPair<int, QString>>& sourceChoices() {
    return supplySources();
}

QString categoryText(int lb) {
    return textOf(categoryChoices(), lb);
}

QString sourceText(int ly) {
    return textOf(sourceChoices(), ly);
}

bool categoryCode(const QString& text, int* lb) {
    return codeOf(categoryChoices(), text, lb);
}

bool sourceCode(const QString& text, int* ly) {
    return codeOf(sourceChoices(), text, ly);
}

PageSettings loadPageSettings(Database& db, qint64 gcid) {
    PageSettings s;
    bool found = false;
    s.digits = priceDigits(db, gcid);
    // A parameter that is missing or blank keeps the given default; only a present, non-blank
    // value is read as a flag.
    auto flag = [&](const char* name, bool fallback) {
        const QString text = workParameterText(db, gcid, QLatin1String(name), &found).trimmed();
        if (!found || text.isEmpty())
            return fallback;
        return workParameterBool(db, gcid, QLatin1String(name));
    };
    s.b4BAZSB = flag("b4BAZSB", false);
    s.b4GLDSB = flag("b4GLDSB", false);
    s.b4FXZC = flag("b4FXZC", true);
    s.splitSupply = flag("b4JGYG", true);
    s.ownerMaterialsInTable2 = flag("b4JQJGC", false);
    // A missing currency parameter reads as empty.
    s.currency = workParameterText(db, gcid, QStringLiteral("b4WBBZ"), &found).trimmed();
    if (!found)
        s.currency.clear();
    const QString rate = workParameterText(db, gcid, QStringLiteral("b4WBHL"), &found);
    double r = 0;
    // The exchange rate is taken only when it parses to a positive number; otherwise s.rate keeps
    // its default.
    if (found && parseNumber(rate.trimmed(), r) && r > 0)
        s.rate = r;
    return s;
}

// Stores b4JGYG, which loadPageSettings reads as splitSupply and readResults uses to order the
// materials blocks.
void setSplitSupply(WorkContext& ctx, bool on) {
    SetWorkParameter(ctx.dm, ctx.db, ctx.gcid, QStringLiteral("b4JGYG"), boolText(on));
}

void setOwnerMaterialsInTable2(WorkContext& ctx, bool on) {
    SetWorkParameter(ctx.dm, ctx.db, ctx.gcid, QStringLiteral("b4JQJGC"), boolText(on));
}

// ---- reading ----

QueryResult readLines(WorkContext& ctx, int entry) {
    // Every column of the entry's lines, in the same PX, ID order the position functions use.
    return ctx.dm.OpenSql(ctx.db,
                          QStringLiteral("SELECT * FROM B4 WHERE GCID=?1 AND XMLX=?2 ORDER BY PX, ID"),
                          {ctx.gcid, entry});
}

// A failed count reads 0, which openList treats as an empty list.
int lineCount(WorkContext& ctx, int entry) {
    return ctx.dm
        .ReadValue(ctx.db, QStringLiteral("SELECT count(*) FROM B4 WHERE GCID=?1 AND XMLX=?2"),
                   {ctx.gcid, entry}, 0)
        .toInt();
}

// Picks the derived B4_DY rows of one list: sourceFilter 0 leaves out sources 30, 40 and 50, a
// positive value keeps only that source, and a negative one adds no source filter.
QueryResult readResults(WorkContext& ctx, int base, bool domestic, bool cablesWithEquipment, int sourceFilter,
                        bool withSourceTabs) {
    const bool materials = base % 30 == 0;
    // LSPX joins the category code with the position padded to eight digits, e.g. LB 20 and PX 7
    // give '2000000007'.
    QString sql =
        QStringLiteral("SELECT *, cast(LB AS TEXT)||printf('%08d',PX) AS LSPX FROM B4_DY WHERE GCID=?1 "
                       "AND LYBZ=?2");
    if (materials && domestic && cablesWithEquipment)
        sql += QStringLiteral(" AND coalesce(LB,0) NOT IN (10,20)");
    if (materials && withSourceTabs) {
        if (sourceFilter == 0)
            sql += QStringLiteral(" AND coalesce(LY,0) NOT IN (30,40,50)");
        else if (sourceFilter > 0)
            sql += QStringLiteral(" AND LY=?5");
    }
    // The XMLX range runs from base+1, or base+2 with source tabs, up to base+9, so base 10 reads
    // 11..19 and base 0 with tabs reads 2..9.
    const int from = base + (materials && withSourceTabs ? 2 : 1);
    // Domestic materials read as printed: block by block (the derived rows carry their block's
    // source; merged lines of 0, 10 and 20 belong to block 0), each category with its lines,
    // subtotal, fees and total together.
    sql += QStringLiteral(" AND XMLX BETWEEN ?3 AND ?4 ORDER BY ") +
           (materials && domestic
                ? QStringLiteral("CASE WHEN XMLX=3 AND ?6=0 AND coalesce(LY,0) IN (10,20) THEN 0 ELSE "
                                 "coalesce(LY,0) END, coalesce(LB,0), PX, ID")
                : QStringLiteral("PX, ID"));
    // ?5 holds sourceFilter whenever ?5 or ?6 appears, so that the sixth parameter always has a
    // fifth before it; ?6 is 1 when the split-supply parameter is on, and only 0 merges sources 10
    // and 20 into block 0.
    QVariantList params{ctx.gcid, ctx.variant.LYBZ, from, base + 9};
    if (sql.contains(QLatin1String("?5")) || sql.contains(QLatin1String("?6")))
        params << sourceFilter;
    if (sql.contains(QLatin1String("?6")))
        params << (workParameterFlag(ctx.db, ctx.gcid, QStringLiteral("b4JGYG")) ? 1 : 0);
    return ctx.dm.OpenSql(ctx.db, sql, params);
}

QList<QPair<int, QString>> resultSourceTabs(WorkContext& ctx, bool cablesWithEquipment, bool splitSupply) {
    // Counts the derived main-material rows (XMLX 3) per source to decide which result tabs exist.
    QString sql = QStringLiteral("SELECT LY, count(1) FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND XMLX=3");
    if (cablesWithEquipment)
        sql += QStringLiteral(" AND coalesce(LB,0) NOT IN (10,20)");
    sql += QStringLiteral(" GROUP BY LY");
    const QueryResult r = ctx.dm.OpenSql(ctx.db, sql, {ctx.gcid, ctx.variant.LYBZ});
    QHash<int, int> counts;
    for (const auto& row : r.rows)
        counts.insert(row[0].toInt(), row[1].toInt());
    QList<QPair<int, QString>> tabs;
    // With split supply each of sources 10 and 20 that has rows gets a tab; without it one merged
    // tab 0 appears, counted from source 10 if present, else 20.
    if (splitSupply) {
        if (counts.contains(10))
            tabs.append({10, QStringLiteral("甲供材料")});
        if (counts.contains(20))
            tabs.append({20, QStringLiteral("乙供材料")});
    } else {
        // One entry alone is no list of its own.
        const int main = counts.contains(10) ? counts.value(10) : counts.value(20);
        if (main > 1)
            tabs.append({0, QStringLiteral("主要材料")});
    }
    // Sources 30, 40 and 50 always get their own tabs when they have rows, e.g. counts {10: 3, 40:
    // 1} without split supply give tabs 0 and 40.
    const QStringList others = {QStringLiteral("利旧材料"), QStringLiteral("维护材料"),
                                QStringLiteral("单列材料")};
    for (int i = 0; i < 3; ++i)
        if (counts.contains(30 + 10 * i))
            tabs.append({30 + 10 * i, others[i]});
    return tabs;
}

// ---- opening and leaving ----

bool materialsOpenedBefore(WorkContext& ctx) {
    bool found = false;
    // The stored value must equal this work's ID; a missing parameter or any other value counts as
    // not opened.
    const QString value = workParameterText(ctx.db, ctx.gcid, kMaterialsOpened, &found).trimmed();
    return found && value == QString::number(ctx.gcid);
}

void openList(WorkContext& ctx, int base, bool domestic, bool followsTable3A) {
    const int entry = entryCode(base);
    // Deleting every line, the last line or the lines without quantity must not bring the
    // analysed lines back on the next refresh: only the very first opening analyses.
    const bool first = domestic && base == b4::kMaterials && !materialsOpenedBefore(ctx);
    // The mark is stored before the line count is checked, so a first opening that already finds
    // lines still counts as done.
    if (first)
        SetWorkParameter(ctx.dm, ctx.db, ctx.gcid, kMaterialsOpened, QString::number(ctx.gcid));
    // A list with lines opens as it is: no analysis and no blank line.
    if (lineCount(ctx, entry) > 0)
        return;
    // The analysis runs only on the first opening and only when the list does not follow Table 3A;
    // with a null prompt it asks nothing.
    if (first && !followsTable3A)
        analyseFromTable3A(ctx, nullptr);
    // If still empty, one placeholder line is added so the grid has a row to type into.
    if (lineCount(ctx, entry) == 0)
        insertBlankLine(ctx, entry);
}

void computeList(WorkContext& ctx, int base, bool domestic, const Table4Options& options) {
    // Picks the computation from the table within its group, so base 0 or 30 computes materials,
    // 10 or 40 installed equipment and 20 or 50 uninstalled equipment.
    switch ((base % 30) / 10) {
    case 0:
        ComputeMaterials(ctx, domestic, options);
        break;
    case 1:
        ComputeInstalledEquipment(ctx, domestic, options);
        break;
    default:
        ComputeUninstalledEquipment(ctx, domestic, options);
        break;
    }
}

void leaveList(WorkContext& ctx, int base, bool domestic, const Table4Options& options) {
    // One commit for the computation and the clean-up.
    WriteBatch batch(ctx.db);
    computeList(ctx, base, domestic, options);
    // The clean-up runs after the computation, inside the same batch.
    removeUnfinishedLines(ctx, entryCode(base));
}

void removeUnfinishedLines(WorkContext& ctx, int entry) {
    // A line counts as unfinished while its ZLID still starts with 'LS' or either key is empty;
    // markFilled and applyLibraryItem are what replace the placeholder keys.
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("DELETE FROM B4 WHERE GCID=?1 AND XMLX=?2 AND (substr(ZLID,1,2)='LS' OR "
                                  "coalesce(ZLID,'')='' OR coalesce(FLID,'')='')"),
                   {ctx.gcid, entry});
}

// ---- positions ----

qint64 insertBlankLine(WorkContext& ctx, int entry, int beforePx) {
    // The shift, the insert and the key update commit together; a failed insert returns 0.
    AllOrNothing tx(ctx.db);
    int p = beforePx;
    // Without a position the line is appended at max(PX)+1, which is 1 for an empty list; with
    // one, every line from that position down moves one place to make room.
    if (p <= 0)
        p = ctx.dm
                .ReadValue(ctx.db,
                           QStringLiteral("SELECT coalesce(max(PX),0)+1 FROM B4 WHERE GCID=?1 AND XMLX=?2"),
                           {ctx.gcid, entry}, 1)
                .toInt();
    else
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B4 SET PX=PX+1 WHERE GCID=?1 AND XMLX=?2 AND PX>=?3"),
                       {ctx.gcid, entry, p});
    if (!ctx.dm.ExecSQL(ctx.db, QStringLiteral("INSERT INTO B4(GCID,XMLX,PX) VALUES(?1,?2,?3)"),
                        {ctx.gcid, entry, p}))
        return 0;
    const qint64 id = ctx.db.lastInsertId();
    // Marked by its own ID: a position may be shared by rows of an old file.
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("UPDATE B4 SET ZLID='LS'||printf('%05d',ID), FLID='LS'||printf('%05d',ID) WHERE "
                       "ID=?1"),
        {id});
    // Returns 0 when the commit fails, so callers test the ID, not the table.
    return tx.commit() ? id : 0;
}

// An empty list writes nothing; IDs outside this work and entry are left alone, and the remaining
// lines are renumbered to close the gaps.
void deleteLines(WorkContext& ctx, int entry, const QList<qint64>& ids) {
    if (ids.isEmpty())
        return;
    AllOrNothing tx(ctx.db);
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("DELETE FROM B4 WHERE GCID=?1 AND XMLX=?2 AND ID IN (SELECT value FROM "
                                  "json_each(?3))"),
                   {ctx.gcid, entry, idsParameter(ids)});
    renumber(ctx, entry);
    tx.commit();
}

bool deleteSelectedLines(WorkContext& ctx, int entry, const QList<qint64>& ids, UserPrompt* prompt) {
    // Two or more lines ask first, with No as the default, and show a wait window; a single line,
    // or a null prompt, deletes without asking.
    if (ids.size() >= 2) {
        const QString kind = kindWord(entry - b4::kLine);
        if (prompt && prompt->question(QStringLiteral("确实要删除选择的") + kind + QStringLiteral("吗？"),
                                       Answer::No) != Answer::Yes)
            return false;
        WaitScope wait(ctx.dm.waitWindow(),
                       QStringLiteral("正在删除选择的") + kind + QStringLiteral("，请稍候..."));
        deleteLines(ctx, entry, ids);
        return true;
    }
    deleteLines(ctx, entry, ids);
    return true;
}

bool moveLine(WorkContext& ctx, int entry, qint64 id, int direction) {
    const QueryResult lines = ctx.dm.OpenSql(
        ctx.db, QStringLiteral("SELECT ID, PX FROM B4 WHERE GCID=?1 AND XMLX=?2 ORDER BY PX, ID"),
        {ctx.gcid, entry});
    if (!ctx.dm.ReadOk(ctx.db, lines, false))
        return false;
    int at = -1;
    // at stays -1 when the ID is not in the list, which the bound check below refuses.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines.rows[i][0].toLongLong() == id)
            at = int(i);
    // A negative direction moves up; zero or positive moves down. Moving the first line up or the
    // last line down returns false.
    const int other = at + (direction < 0 ? -1 : 1);
    if (at < 0 || other < 0 || other >= int(lines.size()))
        return false;
    AllOrNothing tx(ctx.db);
    // Positions 1..n in list order first, so that an exchange never leaves two lines on one.
    renumber(ctx, entry);
    // After renumber each line's PX equals its index plus one, so the indexes read before still
    // hold: moving index 2 up gives the line PX 2 and its neighbour PX 3.
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B4 SET PX=?2 WHERE ID=?1"), {id, other + 1});
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B4 SET PX=?2 WHERE ID=?1"),
                   {lines.rows[size_t(other)][0], at + 1});
    return tx.commit();
}

// ---- editing ----

namespace {

LineFigures readFigures(WorkContext& ctx, qint64 id) {
    // ctx.p() is the column prefix of the figures in use; a missing line returns default figures.
    const QString p = ctx.p();
    const QueryResult r = ctx.dm.OpenSql(
        ctx.db,
        QStringLiteral("SELECT coalesce(%1SL,0), coalesce(%1JG,0), coalesce(%1WBJG,0) FROM B4 WHERE ID=?1")
            .arg(p),
        {id});
    LineFigures f;
    if (!r.isEmpty()) {
        f.sl = r.rows[0][0].toDouble();
        f.jg = r.rows[0][1].toDouble();
        f.wbjg = r.rows[0][2].toDouble();
    }
    return f;
}

// Domestic lines write only quantity, price and amount; imported lines also write the foreign
// price and foreign amount.
void writeFigures(WorkContext& ctx, qint64 id, const LineFigures& f, bool imported) {
    const QString p = ctx.p();
    if (imported)
        ctx.dm.ExecSQL(
            ctx.db,
            QStringLiteral("UPDATE B4 SET %1SL=?2, %1JG=?3, %1WBJG=?4, %1JE=?5, %1WBJE=?6 WHERE ID=?1")
                .arg(p),
            {id, f.sl, f.jg, f.wbjg, f.je, f.wbje});
    else
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B4 SET %1SL=?2, %1JG=?3, %1JE=?4 WHERE ID=?1").arg(p),
                       {id, f.sl, f.jg, f.je});
}

// Only lines still marked as placeholders get the filled key, so the keys of a line already filled
// or given a library item stay as they are.
void markFilled(WorkContext& ctx, qint64 id) {
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("UPDATE B4 SET ZLID=%1, FLID=%1 WHERE ID=?1 AND (substr(coalesce(ZLID,''),1,2)='LS' "
                       "OR coalesce(ZLID,'')='' OR coalesce(FLID,'')='')")
            .arg(kFilledKey),
        {id});
}

} // namespace

bool setCell(WorkContext& ctx, qint64 id, const QString& column, const QString& text, bool imported,
             int digits, double rate, UserPrompt* prompt) {
    // Only these names, LB, LY, SL, JG and WBJG reach the %1 of the statements below; any other
    // column returns false.
    static const QStringList textColumns = {QStringLiteral("DH"), QStringLiteral("MC"), QStringLiteral("GG"),
                                            QStringLiteral("DW"), QStringLiteral("BeiZhu")};
    AllOrNothing tx(ctx.db);
    if (textColumns.contains(column)) {
        const bool identity =
            column == QLatin1String("MC") || column == QLatin1String("GG") || column == QLatin1String("DW");
        // Only a change of name, model or unit touches the Table 3A link; code and remark edits
        // skip it.
        const AnalysedIdentity old = identity ? analysedIdentity(ctx, id) : AnalysedIdentity{};
        if (old.analysed) {
            const QString& t = text;
            // The identity is checked with the typed value in the edited column and the old values
            // in the other two, so an analysed line can never take the identity of another
            // analysed line.
            if (analysedTwin(ctx, id, column == QLatin1String("MC") ? t : old.mc,
                             column == QLatin1String("GG") ? t : old.gg,
                             column == QLatin1String("DW") ? t : old.dw)) {
                if (prompt)
                    prompt->info(kDuplicateItem);
                return false;
            }
        }
        if (!ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B4 SET %1=?2 WHERE ID=?1").arg(column),
                            {id, text}))
            return false;
        // Follows after the line is written, since followAnalysedIdentity reads the new identity
        // back from B4.
        if (old.analysed && !followAnalysedIdentity(ctx, id, old, QString(), false))
            return false;
    } else if (column == QLatin1String("LB") || column == QLatin1String("LY")) {
        int code = 0;
        // Names or numbers typed into the category or source cell become codes through codeOf; a
        // text that maps to neither is refused.
        if (!(column == QLatin1String("LB") ? categoryCode(text, &code) : sourceCode(text, &code)))
            return false;
        if (!ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B4 SET %1=?2 WHERE ID=?1").arg(column),
                            {id, code}))
            return false;
    } else {
        double value = 0;
        if (!readNumber(text, &value))
            return false;
        LineFigures f = readFigures(ctx, id);
        Edited edited = Edited::Quantity;
        // The quantity is kept as typed while prices are rounded to the price digits; edited tells
        // applyAmountRule which figure changed, so the amount rule knows what to derive.
        if (column == QLatin1String("SL")) {
            f.sl = value;
        } else if (column == QLatin1String("JG")) {
            f.jg = tvoRound(value, digits);
            edited = Edited::Price;
        } else if (column == QLatin1String("WBJG")) {
            f.wbjg = tvoRound(value, digits);
            edited = Edited::ForeignPrice;
        } else {
            return false;
        }
        writeFigures(ctx, id, applyAmountRule(f, edited, imported, digits, rate), imported);
    }
    // Clearing a cell to blank does not turn a placeholder into a finished line.
    if (!text.trimmed().isEmpty())
        markFilled(ctx, id);
    // Any return before this point leaves the transaction uncommitted.
    return tx.commit();
}

void takeReferenceQuantity(WorkContext& ctx, qint64 id, const QString& referenceColumn) {
    // Only SL and csSL are accepted as reference columns, which also keeps %2 of the statement to
    // those names.
    if (referenceColumn != QLatin1String("SL") && referenceColumn != QLatin1String("csSL"))
        return;
    const QString p = ctx.p();
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("UPDATE B4 SET %1SL=coalesce(%2,0), %1JE=round(coalesce(%2,0)*coalesce(%1JG,0)+"
                       "0.0000000001,2), %1WBJE=round(coalesce(%2,0)*coalesce(%1WBJG,0)+0.0000000001,2) "
                       "WHERE ID=?1")
            .arg(p, referenceColumn),
        {id});
}

bool applyLibraryItem(WorkContext& ctx, qint64 id, const ItemSource& item, bool checkDuplicate, bool imported,
                      int digits, double rate, UserPrompt* prompt) {
    if (checkDuplicate) {
        // The duplicate check is exact and case-sensitive, within the line's own work and entry;
        // MC and DW use IS so that NULL matches NULL.
        const int same =
            ctx.dm
                .ReadValue(
                    ctx.db,
                    QStringLiteral("SELECT count(*) FROM B4 AS a WHERE a.ID<>?1 AND a.GCID=(SELECT GCID FROM "
                                   "B4 WHERE ID=?1) AND a.XMLX=(SELECT XMLX FROM B4 WHERE ID=?1) AND "
                                   "a.MC IS ?2 AND coalesce(a.GG,'')=?3 AND a.DW IS ?4"),
                    {id, item.mc, item.gg, item.dw}, 0)
                .toInt();
        if (same > 0) {
            if (prompt)
                prompt->info(kDuplicateItem);
            return false;
        }
    }
    const AnalysedIdentity old = analysedIdentity(ctx, id);
    // An analysed line may not take the identity of another analysed line, even when
    // checkDuplicate is false.
    if (old.analysed && analysedTwin(ctx, id, item.mc, item.gg, item.dw)) {
        if (prompt)
            prompt->info(kDuplicateItem);
        return false;
    }
    AllOrNothing tx(ctx.db);
    LineFigures f = readFigures(ctx, id);
    f.jg = tvoRound(item.jg, digits);
    // The amount comes from the price as shown, so retyping the quantity never moves it.
    f = applyAmountRule(f, Edited::Price, imported, digits, rate);
    // The item overwrites the keys, code, identity, category, source and remark in one statement;
    // the quantity is kept from the line.
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("UPDATE B4 SET ZLID=%1, FLID=%1, DH=?2, MC=?3, GG=?4, DW=?5, LB=?6, LY=?7, "
                                  "BeiZhu=?8 WHERE ID=?1")
                       .arg(kFilledKey),
                   {id, item.dh, item.mc, item.gg, item.dw, item.lb, item.ly, item.beiZhu});
    writeFigures(ctx, id, f, imported);
    // withCode is true here, so the Table 3A lines also take the item's code.
    if (old.analysed && !followAnalysedIdentity(ctx, id, old, item.dh, true))
        return false;
    return tx.commit();
}

qint64 pickLibraryItem(WorkContext& ctx, int entry, const ItemSource& item, bool imported, int digits,
                       double rate, UserPrompt* prompt) {
    AllOrNothing tx(ctx.db); // a refused item leaves no blank line behind
    const qint64 id = insertBlankLine(ctx, entry);
    // Both an insert that fails and a refused item return 0.
    if (id == 0 || !applyLibraryItem(ctx, id, item, true, imported, digits, rate, prompt))
        return 0;
    return tx.commit() ? id : 0;
}

ItemSource lineItem(WorkContext& ctx, qint64 id) {
    const QueryResult r = ctx.dm.OpenSql(
        ctx.db,
        QStringLiteral(
            "SELECT DH, MC, GG, DW, coalesce(%1JG,0), coalesce(LB,0), coalesce(LY,0), BeiZhu FROM B4 "
            "WHERE ID=?1")
            .arg(ctx.p()),
        {id});
    ItemSource s;
    // A missing line gives an empty item with price 0.
    if (r.isEmpty())
        return s;
    const auto& row = r.rows[0];
    s.dh = row[0].toString();
    s.mc = row[1].toString();
    s.gg = row[2].toString();
    s.dw = row[3].toString();
    s.jg = row[4].toDouble();
    s.lb = row[5].toInt();
    s.ly = row[6].toInt();
    s.beiZhu = row[7].toString();
    return s;
}

qint64 insertSameItem(WorkContext& ctx, int entry, qint64 sourceId, bool imported, int digits, double rate) {
    // The new line takes the source's position, which pushes the source one place down, so the
    // copy appears above it.
    const int px =
        ctx.dm.ReadValue(ctx.db, QStringLiteral("SELECT PX FROM B4 WHERE ID=?1"), {sourceId}, 0).toInt();
    // A missing source, or one without a position, inserts nothing.
    if (px <= 0)
        return 0;
    const ItemSource item = lineItem(ctx, sourceId);
    const double sl = readFigures(ctx, sourceId).sl;
    AllOrNothing tx(ctx.db);
    const qint64 id = insertBlankLine(ctx, entry, px);
    if (id == 0)
        return 0;
    // The quantity is copied before the item, because applyLibraryItem keeps the line's quantity
    // and derives the amount from it.
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B4 SET %1SL=?2 WHERE ID=?1").arg(ctx.p()), {id, sl});
    // The duplicate check is skipped, since the copy always has the source's identity.
    applyLibraryItem(ctx, id, item, false, imported, digits, rate, nullptr);
    return tx.commit() ? id : 0;
}

// ---- bulk commands ----

QString bulkCaption(int tag, const QString& kindWord) {
    // Tags 1..5 match bulkDeleteOrClear; any other tag gives an empty caption.
    switch (tag) {
    case 1:
        return QStringLiteral("删除全部") + kindWord;
    case 2:
        return QStringLiteral("删除数量为零的") + kindWord;
    case 3:
        return QStringLiteral("删除价格为零的") + kindWord;
    case 4:
        return QStringLiteral("清除所有") + kindWord + QStringLiteral("数量");
    case 5:
        return QStringLiteral("清除所有") + kindWord + QStringLiteral("价格");
    default:
        return QString();
    }
}

bool bulkDeleteOrClear(WorkContext& ctx, int entry, int tag, const QString& kindWord, UserPrompt* prompt) {
    if (tag < 1 || tag > 5)
        return false;
    // With a prompt the command runs only on Yes, No being the default; a null prompt runs it
    // without asking.
    if (prompt &&
        prompt->question(QStringLiteral("确实要") + bulkCaption(tag, kindWord) + QStringLiteral("吗？"),
                         Answer::No) != Answer::Yes)
        return false;
    const QString p = ctx.p();
    QString sql;
    switch (tag) {
    case 1:
        sql = QStringLiteral("DELETE FROM B4 WHERE GCID=?1 AND XMLX=?2");
        break;
    case 2:
        sql = QStringLiteral("DELETE FROM B4 WHERE GCID=?1 AND XMLX=?2 AND coalesce(%1SL,0)=0").arg(p);
        break;
    case 3:
        sql = QStringLiteral("DELETE FROM B4 WHERE GCID=?1 AND XMLX=?2 AND coalesce(%1JG,0)=0").arg(p);
        break;
    case 4:
        // A cleared quantity leaves no amount behind.
        sql = QStringLiteral("UPDATE B4 SET %1SL=0, %1JE=0, %1WBJE=0 WHERE GCID=?1 AND XMLX=?2").arg(p);
        break;
    default:
        sql = QStringLiteral("UPDATE B4 SET %1JG=0, %1WBJG=0, %1JE=0, %1WBJE=0 WHERE GCID=?1 AND XMLX=?2")
                  .arg(p);
        break;
    }
    AllOrNothing tx(ctx.db);
    ctx.dm.ExecSQL(ctx.db, sql, {ctx.gcid, entry});
    // Only the three deleting tags leave gaps, so only they renumber.
    if (tag <= 3)
        renumber(ctx, entry);
    return tx.commit();
}

void setCategory(WorkContext& ctx, int entry, const QList<qint64>& ids, int lb) {
    if (ids.isEmpty())
        return;
    // Only lines of this work and entry among the IDs change; an empty list writes nothing.
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("UPDATE B4 SET LB=?3 WHERE GCID=?1 AND XMLX=?2 AND ID IN (SELECT value FROM "
                       "json_each(?4))"),
        {ctx.gcid, entry, lb, idsParameter(ids)});
}

void setSource(WorkContext& ctx, int entry, const QList<qint64>& ids, int ly) {
    if (ids.isEmpty())
        return;
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("UPDATE B4 SET LY=?3 WHERE GCID=?1 AND XMLX=?2 AND ID IN (SELECT value FROM "
                       "json_each(?4))"),
        {ctx.gcid, entry, ly, idsParameter(ids)});
}

void emptySourceToOwnerSupplied(WorkContext& ctx, int entry) {
    // Lines whose source is NULL or 0 get source 10; lines with any other source stay.
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("UPDATE B4 SET LY=10 WHERE GCID=?1 AND XMLX=?2 AND coalesce(LY,0)=0"),
                   {ctx.gcid, entry});
}

// ---- analysis of Table 3A ----

bool analyseFromTable3A(WorkContext& ctx, UserPrompt* prompt) {
    const int entry = entryCode(b4::kMaterials);
    // With lines present and a prompt, the analysis needs Yes; an empty list or a null prompt goes
    // ahead at once.
    if (prompt && lineCount(ctx, entry) > 0 && prompt->question(kAskAnalysis, Answer::No) != Answer::Yes)
        return false;
    WaitScope wait(ctx.dm.waitWindow(), kWaitAnalyse);
    AllOrNothing tx(ctx.db);
    // Every line of the entry is deleted first, typed lines included, so the list becomes exactly
    // the analysed groups.
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("DELETE FROM B4 WHERE GCID=?1 AND XMLX=?2"), {ctx.gcid, entry});
    // One price per material and variant, the quantities summed; the amounts follow the rule.
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral(
            "INSERT INTO B4(GCID,DH,MC,GG,DW,SL,csSL,sjSL,JG,csJG,sjJG,JE,csJE,sjJE,LB,LY,BeiZhu,XMLX,"
            "LYBZ,PX) SELECT ?1,DH,MC,GG,DW,SL,csSL,sjSL,JG,csJG,sjJG,round(coalesce(SL,0)*coalesce(JG,0)"
            "+0.0000000001,2),round(coalesce(csSL,0)*coalesce(csJG,0)+0.0000000001,2),round(coalesce(sjSL,"
            "0)*coalesce(sjJG,0)+0.0000000001,2),coalesce(LB,0),coalesce(LY,0),BeiZhu,?2,1,0 FROM (") +
            mainMaterialGroupsQuery() + QStringLiteral(") ORDER BY FirstID"),
        {ctx.gcid, entry});
    // The analysed lines are finished lines at once, so removeUnfinishedLines keeps them.
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("UPDATE B4 SET ZLID=%1, FLID=%1 WHERE GCID=?1 AND XMLX=?2").arg(kFilledKey),
                   {ctx.gcid, entry});
    // Lines were inserted at position 0 in FirstID order, so numbering them by ID gives positions
    // 1..n in that order.
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("UPDATE B4 AS t SET PX=n.rn FROM (SELECT ID, row_number() OVER (ORDER BY ID) AS rn "
                       "FROM B4 WHERE GCID=?1 AND XMLX=?2) AS n WHERE t.ID=n.ID"),
        {ctx.gcid, entry});
    return tx.commit();
}

// ---- foreign currency ----

QList<Currency> readExchangeRates(const QString& path) {
    QList<Currency> list;
    QFile file(path);
    // A file that cannot be opened gives an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return list;
    const QString text = decodeLocalText(file.readAll());
    for (QString line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        Currency c;
        c.line = line;
        // The name runs up to the first space and the rate follows it, so "USD 7.1" gives name USD
        // and rate 7.1; a line without a space, or whose rest does not parse, keeps the default
        // rate.
        const int blank = line.indexOf(QLatin1Char(' '));
        c.name = blank < 0 ? line : line.left(blank);
        double r = 0;
        if (blank >= 0 && parseNumber(line.mid(blank + 1).trimmed(), r))
            c.rate = r;
        list << c;
    }
    return list;
}

bool applyExchangeRate(WorkContext& ctx, const QString& currency, const QString& rateText, int currentBase,
                       const Table4Options& options, double* lastSaved, UserPrompt* prompt) {
    double rate = 0;
    // Rates that do not parse, are not finite, or are zero or negative are refused before anything
    // is stored.
    if (!parseNumber(rateText.trimmed(), rate) || !std::isfinite(rate) || rate <= 0) {
        if (prompt)
            prompt->info(kRateNotPositive);
        return false;
    }
    SetWorkParameter(ctx.dm, ctx.db, ctx.gcid, QStringLiteral("b4WBBZ"), currency);
    SetWorkParameter(ctx.dm, ctx.db, ctx.gcid, QStringLiteral("b4WBHL"), formatNumber(rate));
    if (lastSaved)
        *lastSaved = rate;
    const int digits = priceDigits(ctx.db, ctx.gcid);
    const QString p = ctx.p();
    {
        AllOrNothing tx(ctx.db);
        // Prices of the imported entries (33, 43, 53) are the foreign price times the rate per
        // hundred, rounded to the price digits, e.g. 50 at rate 700 gives 350.
        ctx.dm.ExecSQL(
            ctx.db,
            QStringLiteral("UPDATE B4 SET %1JG=round(coalesce(%1WBJG,0)*?2/100.0+0.0000000001,?3) WHERE "
                           "GCID=?1 AND XMLX IN (33,43,53)")
                .arg(p),
            {ctx.gcid, rate, digits});
        // Amounts are recomputed from the new prices in the same transaction; a failed commit
        // returns before any list is recomputed.
        ctx.dm.ExecSQL(
            ctx.db,
            QStringLiteral("UPDATE B4 SET %1JE=round(coalesce(%1SL,0)*%1JG+0.0000000001,2) WHERE GCID=?1 "
                           "AND XMLX IN (33,43,53)")
                .arg(p),
            {ctx.gcid});
        if (!tx.commit())
            return false;
    }
    // 表五乙 through its own computation, so that its total stays the sum of its rows.
    ComputeTable5B(ctx);
    ctx.marks.table5 = kMarkChanged;
    // The other imported lists are recomputed; the current list is skipped, and the uninstalled
    // one too when b4BAZSB is off.
    for (int base : {b4::kImportedMaterials, b4::kImportedInstalled, b4::kImportedUninstalled}) {
        if (base == currentBase)
            continue;
        if (base == b4::kImportedUninstalled && !ctx.settings.b4BAZSB)
            continue;
        computeList(ctx, base, false, options);
    }
    return true;
}

} // namespace quarno::table4
