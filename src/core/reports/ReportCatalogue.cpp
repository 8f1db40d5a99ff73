/*
 * Builds the report list a project offers and turns the chosen entries into preview sections. list
 * reads catalogue rows from the management database and checks every work's settings once,
 * dropping rows for features no work uses. sections walks the works in order and expands each
 * chosen entry; the domestic materials entry is split by materialsKinds into one section per
 * table. hasData and withData probe entries through reportHasData so the list can grey reports
 * without data. Most functions report a failed read through the optional error string and return
 * an empty result, clearing the string on success.
 */
#include "ReportCatalogue.h"

#include "Database.h"

#include <map>

namespace quarno::reports {

namespace ReportCatalogue {

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Zero-pads to width two: 3 gives "03" and 12 stays "12"; three digits are not cut.
QString twoDigits(int i) {
    return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}

} // namespace

QString auditDepartment() {
    return s("审计部");
}

// A negative kind also counts as project-wide, so such entries are prepared only once, with the
// first work.
bool isProjectWide(int k) {
    return k == kind::kCover || k == kind::kNotes || k == kind::kTable1Summary || k < 0;
}

QList<CatalogueEntry> list(Database& management, const ReportContext& ctx, const QString& department,
                           bool auditPageVisible, QString* error) {
    // The audit query admits rows with SJ nonzero or BJ above 2, except kinds -4 and -20; the
    // other query keeps only rows with SJ zero. Both sort by PX, then ID.
    const bool auditor = department == auditDepartment();
    const QueryResult r = management.query(
        auditor
            ? QStringLiteral(
                  "SELECT ylMC,GZBM,BJ,BH,SJ FROM glBGBH WHERE SZ<>0 AND (SJ<>0 OR BJ>2) AND BJ NOT "
                  "IN (-4,-20) ORDER BY PX,ID")
            : QStringLiteral("SELECT ylMC,GZBM,BJ,BH,SJ FROM glBGBH WHERE SZ<>0 AND SJ=0 ORDER BY PX,ID"));
    if (!r.ok) {
        if (error)
            *error = r.error;
        return {};
    }
    // A settings read that fails shows only as a change in the connection's failure count, so the
    // count is taken before the loop.
    const int failures = ctx.db.failureCount();
    bool imported = false, nonInstalled = false, smallWorks = false;
    // Each flag becomes true if at least one work has the setting, so a feature's rows stay when
    // any work uses it.
    for (qint64 id : ctx.works) {
        const WorkSettings ws = WorkSettings::load(ctx.db, id);
        imported = imported || ws.b4YJQC;
        nonInstalled = nonInstalled || ws.b4BAZSB;
        smallWorks = smallWorks || ws.b5XXJZF;
    }
    if (ctx.db.failureCount() != failures) {
        if (error)
            *error = ctx.db.lastError();
        return {};
    }
    QList<CatalogueEntry> out;
    for (const auto& row : r.rows) {
        CatalogueEntry e{row[0].toString(), row[1].toString(), row[2].toInt(), row[3].toString(),
                         row[4].toInt() != 0};
        if (e.audit && !auditPageVisible)
            continue;
        // A project of one work has nothing to sum, so its summary tables are dropped.
        if (ctx.works.size() == 1 && e.name.contains(s("汇总表")))
            continue;
        if (!imported && e.name.contains(s("(引进")))
            continue;
        if (!nonInstalled && e.name.contains(s("(不需安")))
            continue;
        if (!smallWorks && e.name.contains(s("(小型建")))
            continue;
        out << e;
    }
    if (error)
        error->clear();
    return out;
}

QList<int> materialsKinds(const ReportContext& ctx, qint64 gcid, QString* error) {
    const int failures = ctx.db.failureCount();
    const WorkSettings ws = WorkSettings::load(ctx.db, gcid);
    // Table 4 splits by the same reader, so the print follows the figures.
    const bool split = workParameterFlag(ctx.db, gcid, QStringLiteral("b4JGYG"));
    // With b4GLDSB set, categories LB 10 and 20 are left out here exactly as the materials read
    // leaves them out, so the count and the printed tables agree.
    const QString cable = ws.b4GLDSB ? QStringLiteral(" AND LB NOT IN (10,20)") : QString();
    const QueryResult r = ctx.db.query(
        QStringLiteral("SELECT LY,count(1) FROM B4_DY WHERE GCID=?1%1 AND LYBZ=?2 AND XMLX=3 GROUP BY LY")
            .arg(cable),
        {gcid, ctx.variant.LYBZ});
    if (!r.ok || ctx.db.failureCount() != failures) {
        if (error)
            *error = r.ok ? ctx.db.lastError() : r.error;
        return {};
    }
    std::map<int, int> count;
    for (const auto& row : r.rows)
        count[row[0].toInt()] += row[1].toInt();
    // The count check comes first so that a missing source is not inserted into the map by
    // operator[].
    auto has = [&](int ly) { return count.count(ly) && count[ly] > 0; };
    QList<int> kinds;
    if (split) {
        if (has(10))
            kinds << kind::kOwnerSupplied;
        if (has(20))
            kinds << kind::kContractorSupplied;
    } else {
        // One block for the sources 0, 10 and 20: a single line is a table too.
        int main = 0;
        // Every source other than 30, 40 and 50 joins the main block, including unlisted ones:
        // counts {0:2, 20:1, 40:3} give main 3 and the list main materials, then maintenance.
        for (const auto& [ly, n] : count)
            if (ly != 30 && ly != 40 && ly != 50)
                main += n;
        if (main > 0)
            kinds << kind::kMainMaterials;
    }
    // These three follow in a fixed order whether or not the work splits its sources.
    if (has(30))
        kinds << kind::kReused;
    if (has(40))
        kinds << kind::kMaintenance;
    if (has(50))
        kinds << kind::kSeparate;
    if (error)
        error->clear();
    return kinds;
}

QList<ReportSection> sections(const ReportContext& ctx, const QList<CatalogueEntry>& chosen, QString* error) {
    QList<ReportSection> out;
    // Prefixes appear only with several works: the second of three gets "02".
    const bool several = ctx.works.size() > 1;
    for (int i = 0; i < ctx.works.size(); ++i) {
        const qint64 g = ctx.works[i];
        const QString prefix = several ? twoDigits(i + 1) : QString();
        for (const CatalogueEntry& e : chosen) {
            if (isProjectWide(e.kind)) {
                if (i != 0)
                    continue;
                QString name = e.name;
                // Only the template name swaps the audit cover caption for the report cover one;
                // the label keeps the catalogue name and the sheet keeps the catalogue sheet.
                if (e.kind == kind::kAuditCover)
                    name.replace(s("审计封面"), s("报表封面"));
                out << ReportSection{{e.kind, g, e.number}, name, e.name, e.sheet};
                continue;
            }
            // One materials entry becomes as many sections as the work has materials tables,
            // possibly none; a failed count ends the whole list.
            if (e.kind == kind::kMaterials) {
                QString failure;
                const QList<int> kinds = materialsKinds(ctx, g, &failure);
                if (!failure.isEmpty()) {
                    if (error)
                        *error = failure;
                    return {};
                }
                for (int k : kinds) {
                    const QString label = prefix + materialsTableName(k);
                    out << ReportSection{{k, g, e.number}, materialsTableName(k), label, label};
                }
                continue;
            }
            // Ordinary entries keep the catalogue name as their template and put the work prefix
            // on the label and the sheet, which both come from the catalogue sheet name.
            out << ReportSection{{e.kind, g, e.number}, e.name, prefix + e.sheet, prefix + e.sheet};
        }
    }
    if (error)
        error->clear();
    return out;
}

bool hasData(const ReportContext& ctx, int k, qint64 gcid, QString* error) {
    if (k == kind::kMaterials)
        return !materialsKinds(ctx, gcid, error).isEmpty();
    return reportHasData(ctx, {k, gcid, QString()}, error);
}

QList<bool> withData(const ReportContext& ctx, const QList<CatalogueEntry>& entries, QString* error) {
    QList<bool> out;
    QString first;
    for (const CatalogueEntry& e : entries) {
        bool data = false;
        // Project-wide entries are checked against the first work only; other entries are checked
        // work by work until one of them has data.
        const QList<qint64> works = isProjectWide(e.kind) ? ctx.works.mid(0, 1) : ctx.works;
        for (qint64 g : works) {
            QString failure;
            data = hasData(ctx, e.kind, g, &failure);
            // The search stops at the first work with data or at the first failure; a failure
            // leaves the entry false, and only the earliest message is kept.
            if (data || !failure.isEmpty()) {
                if (first.isEmpty())
                    first = failure;
                break;
            }
        }
        out << data;
    }
    // The error is overwritten in every case, with an empty string when nothing failed.
    if (error)
        *error = first;
    return out;
}

} // namespace ReportCatalogue

} // namespace quarno::reports
