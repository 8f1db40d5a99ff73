/*
 * Carries out the resource-line commands on B3Y_B and works out how the three resource grids look.
 * Each command reads the line with readLine and checks through resourceLineCommandable that the
 * grid may act on its CJLX and DEPX. It then writes with ctx.dm.ExecSQL and calls recompute, which
 * reruns the machine or instrument table and sets the marks for that kind. Deleting a material
 * line and inserting an item line keep the PX of the item's lines of one CJLX gapless inside a
 * transaction. resourceColumnLooks and resourceCellTint touch no database: they derive captions,
 * visibility, editability and background colours from the working prefix and the row's values.
 */
#include "ResourceLines.h"

#include "Formula.h"
#include "TDM.h"
#include "Table3Calc.h"
#include "Table3Records.h"

namespace quarno {

namespace {

// A snapshot of one B3Y_B row; id 0 marks a line that was not found.
struct LineInfo {
    qint64 id = 0;
    qint64 deid = 0;
    int cjlx = 0;
    int depx = 0;
    int px = 0;
    QString mc, tzgs;
    bool valid() const { return id != 0; }
};

// Returns a default LineInfo (id 0) when no row has the ID, so every caller tests valid() before
// acting.
LineInfo readLine(Database& db, qint64 id) {
    LineInfo l;
    const QueryResult q =
        db.query(QStringLiteral("SELECT ID, DEID, CJLX, DEPX, PX, MC, TZGS FROM B3Y_B WHERE ID=?1"), {id});
    if (q.isEmpty())
        return l;
    const QVariantList& r = q.rows[0];
    l.id = r[0].toLongLong();
    l.deid = r[1].toLongLong();
    l.cjlx = r[2].toInt();
    l.depx = r[3].toInt();
    l.px = r[4].toInt();
    l.mc = r[5].toString();
    l.tzgs = r[6].toString();
    return l;
}

// True when field is base with no prefix, "cs" or "sj": "csDWYL" and "DWYL" match DWYL, while
// "xDWYL" and "dwyl" do not. This exact match limits the column name substituted into the UPDATE
// of setResourceValue to six names.
bool isVariantOf(const QString& field, const char* base) {
    for (const char* p : {"", "cs", "sj"})
        if (field == QLatin1String(p) + QLatin1String(base))
            return true;
    return false;
}

// The line's table is recomputed and the marks say what leaving Table 3 has to rebuild. A
// machine or instrument figure changes Table 3B or 3C and so the fee chain; a material figure
// changes the Table 4 materials.
void recompute(WorkContext& ctx, ResourceGrid grid, int cjlx) {
    // Only one table is rerun per call: instrument lines rerun the instrument table, every other
    // kind the machine table. A material line sets no Table 3 or 3B mark, while any change from
    // the item-material page sets itemMaterials whatever the kind.
    const B3YLineKind kind = b3yLineKind(cjlx);
    if (kind == B3YLineKind::Instrument) {
        ComputeInstrumentTable(ctx);
        ctx.marks.table3C = kMarkChanged;
        ctx.marks.table3 = kMarkChanged;
    } else {
        // Material quantities are computed with the machine table.
        ComputeMachineTable(ctx);
        if (kind != B3YLineKind::Material) {
            ctx.marks.table3B = kMarkChanged;
            ctx.marks.table3 = kMarkChanged;
        }
    }
    if (grid == ResourceGrid::ItemLines)
        ctx.marks.itemMaterials = kMarkChanged;
}

// Which line kinds each grid lists: one kind on the Table 3B and 3C grids, three on the
// item-material page.
bool fitsGrid(ResourceGrid grid, int cjlx) {
    const B3YLineKind kind = b3yLineKind(cjlx);
    switch (grid) {
    case ResourceGrid::Machines:
        return kind == B3YLineKind::Machine;
    case ResourceGrid::Instruments:
        return kind == B3YLineKind::Instrument;
    case ResourceGrid::ItemLines:
        return kind == B3YLineKind::Material || kind == B3YLineKind::Machine ||
               kind == B3YLineKind::Instrument;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

} // namespace

// Both bounds are exclusive, so lines below kItemLow and lines from kSummaryLow on are never
// commandable; Table3Editing marks item rows with the same range.
bool resourceLineCommandable(ResourceGrid grid, int cjlx, int depx) {
    return depx > b3::kItemLow && depx < b3::kSummaryLow && fitsGrid(grid, cjlx);
}

bool setResourceValue(WorkContext& ctx, ResourceGrid grid, qint64 lineId, const QString& field,
                      double value) {
    // The field is checked before any read, so an unknown name costs no query.
    if (!isVariantOf(field, "DWYL") && !isVariantOf(field, "JG"))
        return false;
    const LineInfo line = readLine(ctx.db, lineId);
    // The grid check also refuses, for example, an instrument line sent from the Table 3B grid.
    if (!line.valid() || !resourceLineCommandable(grid, line.cjlx, line.depx))
        return false;
    // `field` is one of the six names checked above.
    if (!ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3Y_B SET %1=?2 WHERE ID=?1").arg(field),
                        {lineId, value}))
        return false;
    // The CJLX read before the update still holds, since the update writes only the value column.
    recompute(ctx, grid, line.cjlx);
    return true;
}

qint64 deleteResourceLine(WorkContext& ctx, ResourceGrid grid, qint64 lineId) {
    const LineInfo line = readLine(ctx.db, lineId);
    if (!line.valid() || !resourceLineCommandable(grid, line.cjlx, line.depx))
        return -1;
    // Every case but a material line on the item-material page only zeroes the working quantity
    // (prefix from ctx.p()), so the line stays listed and remains current.
    if (grid != ResourceGrid::ItemLines || b3yLineKind(line.cjlx) != B3YLineKind::Material) {
        if (!ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3Y_B SET %1DWYL=0 WHERE ID=?1").arg(ctx.p()),
                            {lineId}))
            return -1;
        recompute(ctx, grid, line.cjlx);
        return lineId;
    }
    {
        // Deleting and closing the gap share one transaction. With material lines at PX 1, 2, 3,
        // deleting PX 2 moves the third to PX 2; only lines of the same item and CJLX move.
        AllOrNothing tx(ctx.db);
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("DELETE FROM B3Y_B WHERE ID=?1"), {lineId});
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3Y_B SET PX=PX-1 WHERE DEID=?1 AND CJLX=?2 AND PX>?3"),
                       {line.deid, line.cjlx, line.px});
        // A failed commit returns -1, the same value as an unavailable command, and skips
        // recompute.
        if (!tx.commit())
            return -1;
    }
    recompute(ctx, grid, line.cjlx);
    // The line that moved into the place, else the one before it, else any line of the item.
    const QueryResult next =
        ctx.db.query(QStringLiteral("SELECT ID FROM B3Y_B WHERE DEID=?1 ORDER BY (CJLX=?2 AND PX>=?3) DESC, "
                                    "(CJLX=?2) DESC, iif(CJLX=?2, abs(PX-?3), 0), CJLX, PX, ID LIMIT 1"),
                     {line.deid, line.cjlx, line.px});
    // 0 when the item has no line left.
    return next.isEmpty() ? 0 : next.rows[0][0].toLongLong();
}

bool replaceResourceLine(WorkContext& ctx, ResourceGrid grid, qint64 lineId, const ReplacementValues& entry) {
    const LineInfo line = readLine(ctx.db, lineId);
    if (!line.valid() || !resourceLineCommandable(grid, line.cjlx, line.depx))
        return false;
    {
        bool ok = false;
        // Only the working price column (prefix ctx.p()) is written and HSJG is left as it is, so
        // a replaced price that differs from HSJG is painted kChangedTint by resourceCellTint.
        if (grid == ResourceGrid::ItemLines)
            ok = ctx.dm.ExecSQL(
                ctx.db,
                QStringLiteral("UPDATE B3Y_B SET DH=?2, MC=?3, GG=?4, DW=?5, BeiZhu=?6, %1JG=?7, "
                               "LB=?8, LY=?9 WHERE ID=?1")
                    .arg(ctx.p()),
                {lineId, entry.dh, entry.mc, entry.gg, entry.dw, entry.beiZhu, entry.jg, entry.lb, entry.ly});
        else
            ok = ctx.dm.ExecSQL(
                ctx.db,
                QStringLiteral("UPDATE B3Y_B SET DH=?2, MC=?3, DW=?4, BeiZhu=?5, %1JG=?6 WHERE ID=?1")
                    .arg(ctx.p()),
                {lineId, entry.dh, entry.mc, entry.dw, entry.beiZhu, entry.jg});
        if (!ok)
            return false;
    }
    recompute(ctx, grid, line.cjlx);
    return true;
}

// Acts on any existing line, without the commandable check.
bool renameResourceLine(WorkContext& ctx, qint64 lineId, const QString& name) {
    const LineInfo line = readLine(ctx.db, lineId);
    if (!line.valid())
        return false;
    // Lines other than the kMachineArea line store only the name: nothing is recomputed and no
    // mark is set.
    if (line.cjlx != b3::kMachineArea)
        return ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3Y_B SET MC=?2 WHERE ID=?1"), {lineId, name});
    // The value GetExpPerCoe returns for the name becomes HSDWYL in the same statement, and
    // recompute then reruns the machine table as for the Table 3B grid.
    if (!ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3Y_B SET MC=?2, HSDWYL=?3 WHERE ID=?1"),
                        {lineId, name, GetExpPerCoe(name)}))
        return false;
    recompute(ctx, ResourceGrid::Machines, line.cjlx);
    return true;
}

bool restoreAreaLineName(WorkContext& ctx, qint64 lineId) {
    const LineInfo line = readLine(ctx.db, lineId);
    // Refuses unless the line is the kMachineArea line, has a standard name in TZGS and currently
    // shows another name; resourceCellTint uses the same test to paint that name cell.
    if (!line.valid() || line.cjlx != b3::kMachineArea || line.tzgs.isEmpty() || line.mc == line.tzgs)
        return false;
    // Going through renameResourceLine also brings back the standard name's percentage and
    // recomputes.
    return renameResourceLine(ctx, lineId, line.tzgs);
}

qint64 insertItemLine(WorkContext& ctx, qint64 currentLineId) {
    const LineInfo line = readLine(ctx.db, currentLineId);
    if (!line.valid() || !resourceLineCommandable(ResourceGrid::ItemLines, line.cjlx, line.depx))
        return 0;
    // The shift and the insert share one transaction, so the gap and the line that fills it are
    // committed together.
    AllOrNothing tx(ctx.db);
    // The owning B3J row supplies GCID, FLID and the DEPX of the new line.
    const QueryResult owner =
        ctx.db.query(QStringLiteral("SELECT GCID, FLID, PX FROM B3J WHERE ID=?1"), {line.deid});
    if (owner.isEmpty())
        return 0;
    // Lines of the same item and CJLX from the current position on move down by one, so the new
    // line takes the current line's PX and appears above it. With lines at PX 1, 2, 3 and the
    // current one at 2, they become 1, 3, 4 and the new one is 2.
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B3Y_B SET PX=PX+1 WHERE DEID=?1 AND CJLX=?2 AND PX>=?3"),
                   {line.deid, line.cjlx, line.px});
    if (!ctx.dm.ExecSQL(
            ctx.db,
            QStringLiteral("INSERT INTO B3Y_B(GCID,DEID,FLID,CJLX,DEPX,PX) VALUES(?1,?2,?3,?4,?5,?6)"),
            {owner.rows[0][0], line.deid, owner.rows[0][1], line.cjlx, owner.rows[0][2], line.px}))
        return 0;
    // Read before commit, while the insert is the last statement on the connection.
    const qint64 id = ctx.db.lastInsertId();
    if (!tx.commit())
        return 0;
    // No table is rerun, because the new line carries only keys and positions; only the
    // item-material mark is set.
    ctx.marks.itemMaterials = kMarkChanged;
    return id;
}

// Builds captions and flags for DWYL, JG, SL, JE and their cs and sj variants. Every column starts
// hidden and read-only, and the variant branches below switch columns on.
QHash<QString, ResourceColumnLook> resourceColumnLooks(ResourceGrid grid, const QString& variant,
                                                       const QString& submittingDepartment, bool allShow) {
    QHash<QString, ResourceColumnLook> looks;
    const bool item = grid == ResourceGrid::ItemLines;
    const QString unitWord = QStringLiteral("数量(台班)");
    // The item page has one caption level, so its per-unit prefix is empty: Table 3B's DWYL
    // caption becomes "单位定额值|数量(台班)", while the item page's is "单位数量".
    const QString perUnit = item ? QString() : QStringLiteral("单位定额值|");
    const QString total = QStringLiteral("合计值|");
    struct Base {
        const char* field;
        QString plain, review, audit, builder;
        bool derived; // SL and JE are computed
    };
    const Base bases[] = {
        {"DWYL", item ? QStringLiteral("单位数量") : unitWord, QStringLiteral("初审数量"),
         QStringLiteral("审计数量"), QStringLiteral("施工数量"), false},
        {"JG", item ? QStringLiteral("单价") : QStringLiteral("单价(元)"), QStringLiteral("初审单价"),
         QStringLiteral("审计单价"), QStringLiteral("施工单价"), false},
        {"SL", unitWord, QStringLiteral("初审数量"), QStringLiteral("审计数量"), QString(), true},
        {"JE", QStringLiteral("合价(元)"), QStringLiteral("初审合价"), QStringLiteral("审计合价"), QString(),
         true},
    };
    for (const Base& b : bases) {
        // The item page has no SL or JE columns, so their keys are never created.
        if (item && b.derived)
            continue;
        const QString level = b.derived ? total : perUnit;
        const QString f = QLatin1String(b.field);
        looks[f].caption = level + b.plain;
        looks[QStringLiteral("cs") + f].caption = level + b.review;
        looks[QStringLiteral("sj") + f].caption = level + b.audit;
        // The working variant is typed; the figures it derives from are shown read-only.
        looks[variant + f].editable = !b.derived;
    }
    // Touches only keys already created, so on the item page it cannot add SL or JE.
    auto show = [&looks](const QString& p, bool on) {
        for (const char* c : {"DWYL", "JG", "SL", "JE"})
            if (looks.contains(p + QLatin1String(c)))
                looks[p + QLatin1String(c)].shown = on;
    };
    // The builder's figures as a reviewer or auditor sees them.
    auto builder = [&](const QString& p) {
        // The builder columns are the plain or cs ones, depending on the prefix passed in.
        ResourceColumnLook& dwyl = looks[p + QStringLiteral("DWYL")];
        ResourceColumnLook& jg = looks[p + QStringLiteral("JG")];
        dwyl.shown = true;
        jg.shown = allShow;
        dwyl.editable = jg.editable = false;
        // Only the unprefixed columns are renamed, because the cs captions already name the review
        // figures.
        if (p.isEmpty()) {
            dwyl.caption = perUnit + bases[0].builder;
            jg.caption = perUnit + bases[1].builder;
        }
    };
    // A reviewer sees the builder's plain figures beside the cs columns. An auditor sees the cs
    // figures as the reference when the submitting department is 工程部, and the plain ones
    // otherwise. Any other variant shows the plain columns.
    if (variant == QLatin1String("cs")) {
        builder(QString());
        show(QStringLiteral("cs"), true);
    } else if (variant == QLatin1String("sj")) {
        builder(submittingDepartment == QStringLiteral("工程部") ? QStringLiteral("cs") : QString());
        show(QStringLiteral("sj"), true);
    } else {
        show(QString(), true);
    }
    return looks;
}

// Decides by line kind first, then by comparing a value column with its standard column; 0 leaves
// the grid's own colour.
unsigned resourceCellTint(ResourceGrid grid, const QHash<QString, QVariant>& row, const QString& field,
                          const QString& variant) {
    const int cjlx = row.value(QStringLiteral("CJLX")).toInt();
    const int depx = row.value(QStringLiteral("DEPX")).toInt();
    const bool nameColumn = field == QLatin1String("MC");
    if (grid != ResourceGrid::ItemLines) {
        // On the Table 3B and 3C grids every summary position is painted as a summary line. The
        // exception is the name cell of the kMachineArea line renamed away from its TZGS, which
        // shows as changed.
        if (depx >= b3::kSummaryLow)
            return cjlx == b3::kMachineArea && nameColumn &&
                           row.value(QStringLiteral("MC")).toString() !=
                               row.value(QStringLiteral("TZGS")).toString()
                       ? kChangedTint
                       : kSummaryLineTint;
        if (nameColumn && (cjlx == b3::kMachineVolume || cjlx == b3::kInstrumentVolume))
            return kVolumeLineTint;
        if (nameColumn && (cjlx == b3::kMachineChapter || cjlx == b3::kInstrumentChapter))
            return kChapterLineTint;
    }
    // Any other kind of line gets 0 in every column from here on.
    const B3YLineKind kind = b3yLineKind(cjlx);
    if (kind != B3YLineKind::Material && kind != B3YLineKind::Machine && kind != B3YLineKind::Instrument)
        return 0;
    // Missing or empty values read as 0, so an empty working cell against a standard of 0 is not
    // painted.
    auto differs = [&row, &field](const char* standard) {
        return row.value(field).toDouble() != row.value(QLatin1String(standard)).toDouble();
    };
    // For example, csDWYL 1.5 against HSDWYL 1.0 is painted; the same comparison serves all three
    // prefixes.
    if (isVariantOf(field, "DWYL"))
        return differs("HSDWYL") ? kChangedTint : 0;
    if (isVariantOf(field, "JG"))
        return differs("HSJG") ? kChangedTint : 0;
    // On Table 3B and 3C the working amount is painted whenever the row carries working TZGS text.
    if (grid != ResourceGrid::ItemLines && field == variant + QStringLiteral("JE"))
        return row.value(variant + QStringLiteral("TZGS")).toString().isEmpty() ? 0 : kChangedTint;
    return 0;
}

// "" for any kind but the three.
QString itemLineGroupCaption(int cjlx) {
    switch (b3yLineKind(cjlx)) {
    case B3YLineKind::Material:
        return QStringLiteral("【主材】");
    case B3YLineKind::Machine:
        return QStringLiteral("【机械】");
    case B3YLineKind::Instrument:
        return QStringLiteral("【仪表】");
    default:
        return QString();
    }
}

QString replaceCaption(int cjlx) {
    switch (b3yLineKind(cjlx)) {
    case B3YLineKind::Material:
        return QStringLiteral("替换材料");
    case B3YLineKind::Machine:
        return QStringLiteral("替换机械");
    case B3YLineKind::Instrument:
        return QStringLiteral("替换仪表");
    default:
        return QString();
    }
}

} // namespace quarno
