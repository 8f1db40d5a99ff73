/*
 * Reads and edits the B4_TZ adjustment rows of one Table 4 list. The free functions convert
 * mark-up texts and pick the agency-fee kind, and readTable4Adjustments loads the rows of a scope.
 * Table4AdjustmentEditor takes its scope through setScope, builds the side panel for a row and
 * writes every change. Panel edits go through writeMaterialRates or writeRate, which update the
 * database first and the row in memory only on success, then call markChanged. Distance edits
 * store a work parameter before the rate text is rewritten.
 */
#include "Table4Adjustments.h"

#include "Formula.h"
#include "TDM.h"
#include "Table4Calc.h"
#include "WorkParameters.h"

#include <QStringList>
#include <algorithm>

namespace quarno {

using namespace table4adj;

// Zero or negative percentages store an empty text, so 0 gives "" while 2.5 gives
// formatNumber(2.5).
QString markUpText(double percent) {
    return percent > 0 ? formatNumber(percent) : QString();
}

// Takes the number GetNumStr extracts from the text; a text that yields no number reads 0, so an
// empty mark-up and a zero one read alike.
double markUpPercent(const QString& xs) {
    double v = 0;
    return parseNumber(GetNumStr(xs), v) ? v : 0.0;
}

QString equipmentAgencyFeeKind(const QString& xs) {
    return IsNum(xs) ? kFixedAmounts : kCoefficients;
}

std::optional<std::vector<Table4Adjustment>>
readTable4Adjustments(TDM& dm, Database& db, const AdjustmentScope& scope, bool markUps) {
    // The last filter compares the truth of FJ<>0 with markUps, so false selects the standard rows
    // (FJ 0) and true the mark-up rows; rows come in PX, then ID order.
    const QueryResult r = db.query(
        QStringLiteral("SELECT ID, coalesce(XM,''), coalesce(XS,''), coalesce(bzXS,''), coalesce(KXXS,''), "
                       "coalesce(BeiZhu,''), LY, PX, FJ, SZ, BZTZ FROM B4_TZ WHERE GCID=?1 AND XMLX=?2 AND "
                       "LY=?3 AND (FJ<>0)=?4 ORDER BY PX, ID"),
        {scope.gcid, scope.xmlx(), scope.ly(), markUps});
    // A failed read returns nullopt, which the caller can tell apart from an empty list.
    if (!dm.ReadOk(db, r, false))
        return std::nullopt;
    std::vector<Table4Adjustment> rows;
    for (const auto& v : r.rows) {
        Table4Adjustment a;
        // Indexes follow the SELECT list; FJ, SZ and BZTZ are stored as integers and read as
        // nonzero flags.
        a.id = v[0].toLongLong();
        a.xm = v[1].toString();
        a.xs = v[2].toString();
        a.bzXS = v[3].toString();
        a.kxxs = v[4].toString();
        a.beiZhu = v[5].toString();
        a.ly = v[6].toInt();
        a.px = v[7].toInt();
        a.fj = v[8].toLongLong() != 0;
        a.sz = v[9].toLongLong() != 0;
        a.bztz = v[10].toLongLong() != 0;
        rows.push_back(a);
    }
    return rows;
}

AdjustmentPanel Table4AdjustmentEditor::panelFor(const Table4Adjustment& row) const {
    AdjustmentPanel p;
    // The kind label defaults to coefficients; scopes other than domestic materials and domestic
    // equipment get a panel with every flag off.
    p.kind = kCoefficients;
    if (scope_.isMaterials()) {
        p.materials = true;
        p.distancesEnabled = row.xm == kTransportFee;
        // Distances are read even for rows other than the transport fee, where the boxes stay
        // disabled; the second-source tab reads its own set.
        p.distances = readMaterialDistances(db_, scope_.gcid, scope_.secondSource);
        p.kindShown = row.xm == kAgencyFee;
        if (p.kindShown)
            p.kind = row.kxxs == kFixedAmounts ? kFixedAmounts : kCoefficients;
        p.rates = materialRates(row.xs);
    } else if (scope_.isDomesticEquipment()) {
        p.equipment = true;
        p.distancesEnabled = row.xm == kTransportFee;
        p.equipmentDistance = readEquipmentDistance(db_, scope_.gcid, scope_.isInstalled());
    }
    return p;
}

// Without marks nothing is flagged; otherwise the scope picks the domestic or the imported Table 4
// slot.
void Table4AdjustmentEditor::markChanged() {
    if (!marks_)
        return;
    (scope_.domestic ? marks_->table4Domestic : marks_->table4Imported) = kMarkChanged;
}

bool Table4AdjustmentEditor::writeRate(Table4Adjustment& row, const QString& xs, const QString* kxxs) {
    // With kxxs the kind is written in the same statement as the rate; with nullptr the stored
    // KXXS stays.
    const bool ok =
        kxxs ? dm_.ExecSQL(db_, QStringLiteral("UPDATE B4_TZ SET XS=?1, KXXS=?2 WHERE ID=?3"),
                           {xs, *kxxs, row.id})
             : dm_.ExecSQL(db_, QStringLiteral("UPDATE B4_TZ SET XS=?1 WHERE ID=?2"), {xs, row.id});
    if (!ok)
        return false;
    // The row in memory changes only after the write succeeded, so a failed write leaves it
    // matching the database.
    row.xs = xs;
    if (kxxs)
        row.kxxs = *kxxs;
    markChanged();
    return true;
}

bool Table4AdjustmentEditor::writeMaterialRates(Table4Adjustment& row, AdjustmentPanel& panel) {
    // The six rates become one text, formatted as amounts only when the agency-fee kind is shown
    // and set to fixed amounts.
    const QString xs = composeMaterialRates(panel.rates, panel.fixedAmounts());
    // KXXS is written only for the agency-fee row, where the kind box is shown.
    return panel.kindShown ? writeRate(row, xs, &panel.kind) : writeRate(row, xs, nullptr);
}

bool Table4AdjustmentEditor::saveDistances(const MaterialDistances& d) {
    SetWorkParameter(dm_, db_, scope_.gcid, materialDistanceKey(scope_.secondSource),
                     materialDistancesText(d));
    return true;
}

bool Table4AdjustmentEditor::changeAverageDistance(Table4Adjustment& row, AdjustmentPanel& panel, double km) {
    if (!panel.materials || !panel.distancesEnabled)
        return false;
    // Negative distances are clamped, so -3 km is stored and looked up as 0.
    km = std::max(km, 0.0);
    panel.distances.average = km;
    // Category indexes 0..5 map to transport-rate categories 1..6.
    for (size_t n = 0; n < 6; ++n) {
        panel.distances.category[n] = km;
        panel.rates[n] = LookupTransportRate(db_, static_cast<int>(n) + 1, km);
    }
    saveDistances(panel.distances);
    return writeMaterialRates(row, panel);
}

bool Table4AdjustmentEditor::changeCategoryDistance(Table4Adjustment& row, AdjustmentPanel& panel, int n,
                                                    double km) {
    // categoriesEnabled needs the transport-fee row and category-editable distances; n outside
    // 0..5 is refused.
    if (!panel.materials || !panel.categoriesEnabled() || n < 0 || n > 5)
        return false;
    km = std::max(km, 0.0);
    const auto i = static_cast<size_t>(n);
    panel.distances.category[i] = km;
    panel.rates[i] = LookupTransportRate(db_, n + 1, km);
    saveDistances(panel.distances);
    return writeMaterialRates(row, panel);
}

bool Table4AdjustmentEditor::changeRate(Table4Adjustment& row, AdjustmentPanel& panel, int n, double rate) {
    if (!panel.materials || n < 0 || n > 5)
        return false;
    // Out-of-range rates are clamped: with percentages 150 becomes 100, and -2 becomes 0.
    panel.rates[static_cast<size_t>(n)] = std::clamp(rate, 0.0, panel.rateLimit());
    return writeMaterialRates(row, panel);
}

bool Table4AdjustmentEditor::changeKind(Table4Adjustment& row, AdjustmentPanel& panel, const QString& kind) {
    if (!panel.materials || !panel.kindShown || (kind != kCoefficients && kind != kFixedAmounts))
        return false;
    panel.kind = kind;
    // Switching to percentages caps each rate at 100; switching to amounts raises the limit to
    // 1e12 and leaves the rates as they are.
    for (double& r : panel.rates)
        r = std::min(r, panel.rateLimit());
    return writeMaterialRates(row, panel);
}

bool Table4AdjustmentEditor::changeEquipmentDistance(Table4Adjustment& row, AdjustmentPanel& panel,
                                                     double km) {
    if (!panel.equipment || !panel.distancesEnabled)
        return false;
    km = std::max(km, 0.0);
    panel.equipmentDistance = km;
    // The distance parameter is stored first; the rate is then looked up in transport-rate
    // category 8 and written as the row's text.
    SetWorkParameter(dm_, db_, scope_.gcid, equipmentDistanceKey(scope_.isInstalled()), formatNumber(km));
    return writeRate(row, equipmentTransportText(LookupTransportRate(db_, 8, km)), nullptr);
}

bool Table4AdjustmentEditor::setRateText(Table4Adjustment& row, const QString& xs) {
    // Only the domestic equipment agency fee takes its kind from the typed text; every other row
    // keeps its stored KXXS.
    if (scope_.isDomesticEquipment() && row.xm == kAgencyFee) {
        const QString kind = equipmentAgencyFeeKind(xs);
        return writeRate(row, xs, &kind);
    }
    return writeRate(row, xs, nullptr);
}

bool Table4AdjustmentEditor::restoreStandardRate(Table4Adjustment& row) {
    // Returns false when the row has no standard rate or already matches it; the standard text
    // goes through setRateText, so the kind follows it as well.
    if (!row.differsFromStandard())
        return false;
    return setRateText(row, row.bzXS);
}

bool Table4AdjustmentEditor::setApplied(Table4Adjustment& row, bool on) {
    // An unchanged flag succeeds without a write or a change mark.
    if (row.sz == on)
        return true;
    if (!dm_.ExecSQL(db_, QStringLiteral("UPDATE B4_TZ SET SZ=?1 WHERE ID=?2"), {on ? 1 : 0, row.id}))
        return false;
    row.sz = on;
    markChanged();
    return true;
}

bool Table4AdjustmentEditor::toggleAllApplied(std::vector<Table4Adjustment>& rows) {
    // One row off turns all on; all rows on, or an empty list, turns all off and returns false.
    const bool on = std::any_of(rows.begin(), rows.end(), [](const Table4Adjustment& r) { return !r.sz; });
    for (Table4Adjustment& r : rows)
        setApplied(r, on);
    return on;
}

bool Table4AdjustmentEditor::setMarkUp(int k, double percent) {
    // k indexes kMarkUps, so only 0..2 are accepted.
    if (k < 0 || k > 2)
        return false;
    const QueryResult r = db_.query(
        QStringLiteral("SELECT ID FROM B4_TZ WHERE GCID=?1 AND XMLX=?2 AND LY=?3 AND FJ<>0 AND XM=?4 "
                       "ORDER BY PX, ID LIMIT 1"),
        {scope_.gcid, scope_.xmlx(), scope_.ly(), kMarkUps[static_cast<size_t>(k)]});
    // Only the first row of that name in PX, ID order is written; a work without one returns
    // false.
    if (!dm_.ReadOk(db_, r, false) || r.isEmpty())
        return false;
    if (!dm_.ExecSQL(db_, QStringLiteral("UPDATE B4_TZ SET XS=?1 WHERE ID=?2"),
                     {markUpText(percent), r.rows[0][0]}))
        return false;
    markChanged();
    return true;
}

std::array<std::optional<double>, 3> Table4AdjustmentEditor::markUps() {
    // Names without a row stay nullopt, and a failed read returns all three as nullopt.
    std::array<std::optional<double>, 3> out;
    const QueryResult r = db_.query(
        QStringLiteral("SELECT XM, coalesce(XS,'') FROM B4_TZ WHERE GCID=?1 AND XMLX=?2 AND LY=?3 AND FJ<>0 "
                       "ORDER BY PX DESC, ID DESC"),
        {scope_.gcid, scope_.xmlx(), scope_.ly()});
    if (!dm_.ReadOk(db_, r, false))
        return out;
    // Read backwards so that the first row of a name wins, as setMarkUp writes it.
    for (const auto& row : r.rows)
        for (size_t k = 0; k < 3; ++k)
            if (row[0].toString() == kMarkUps[k])
                out[k] = markUpPercent(row[1].toString());
    return out;
}

} // namespace quarno
