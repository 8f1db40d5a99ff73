/*
 * Reads and writes the transport-fee texts of the Table 4 adjustment rows. Material rate texts are
 * parsed into six numbers and composed back, and the haul distances are read from work parameters.
 * applyTransportDistances rewrites the 运输费 rows of B4_TZ from those distances through
 * LookupTransportRate. seedTable4Adjustments copies the rate list scTM into B4_TZ for the work and
 * then applies the distances.
 */
#include "TransportRates.h"

#include "Formula.h"
#include "TDM.h"
#include "Table4Calc.h"
#include "WorkParameters.h"

#include <QStringList>

namespace quarno {

using namespace table4adj;

namespace {

double numberIn(const QString& text) {
    double v = 0;
    // Text with no readable number gives 0.
    return parseNumber(GetNumStr(text), v) ? v : 0.0;
}

} // namespace

SixRates materialRates(const QString& xs) {
    const QStringList items = table4RateItems(xs);
    SixRates out{};
    for (size_t i = 0; i < out.size(); ++i) {
        double v = 0;
        // table4RateItems supplies at least six items; an item that does not parse counts as 0.
        out[i] = parseNumber(items.at(static_cast<int>(i)), v) ? v : 0.0;
    }
    return out;
}

QString composeMaterialRates(const SixRates& rates, bool fixedAmounts) {
    QStringList items;
    for (size_t i = 0; i < rates.size(); ++i)
        items << (fixedAmounts
                      ? kCategories[i] + QStringLiteral("＝") + formatNumber(rates[i])
                      : kCategories[i] + QStringLiteral("×") + formatNumber(rates[i]) + QStringLiteral("%"));
    return items.join(QLatin1Char(','));
}

QString equipmentTransportText(double rate) {
    return QStringLiteral("小计×") + formatNumber(rate) + QStringLiteral("%");
}

QString materialDistanceKey(bool secondSource) {
    return secondSource ? QStringLiteral("b4CL2YJ") : QStringLiteral("b4CL1YJ");
}

QString equipmentDistanceKey(bool installed) {
    return installed ? QStringLiteral("b4SB1YJ") : QStringLiteral("b4SB2YJ");
}

// The parameter text is "average,c1,…,c6"; missing items read 0. A parameter that is absent
// returns d as constructed.
MaterialDistances readMaterialDistances(Database& db, qint64 gcid, bool secondSource) {
    MaterialDistances d;
    bool found = false;
    const QString text = workParameterText(db, gcid, materialDistanceKey(secondSource), &found);
    if (!found)
        return d;
    const QStringList items = text.split(QLatin1Char(','));
    d.average = items.size() > 0 ? numberIn(items[0]) : 0.0;
    for (int i = 0; i < 6; ++i)
        d.category[static_cast<size_t>(i)] = items.size() > i + 1 ? numberIn(items[i + 1]) : 0.0;
    return d;
}

QString materialDistancesText(const MaterialDistances& d) {
    QStringList items{formatNumber(d.average)};
    for (double km : d.category)
        items << formatNumber(km);
    return items.join(QLatin1Char(','));
}

double readEquipmentDistance(Database& db, qint64 gcid, bool installed) {
    bool found = false;
    const QString text = workParameterText(db, gcid, equipmentDistanceKey(installed), &found);
    return found ? numberIn(text) : 0.0;
}

bool seedTable4Adjustments(TDM& dm, Database& db, qint64 gcid) {
    // The XS text is also stored as bzXS. If the copy fails, false is returned without applying
    // distances.
    if (!dm.ExecSQL(db,
                    QStringLiteral("INSERT INTO B4_TZ(GCID,XM,XS,bzXS,KXXS,LY,XMLX,BZTZ,BeiZhu,FJ,PX) "
                                   "SELECT ?1,XM,XS,XS,KXXS,LY,XMLX,BZTZ,BeiZhu,FJ,PX FROM scTM "
                                   "ORDER BY PX, ID"),
                    {gcid}))
        return false;
    return applyTransportDistances(dm, db, gcid);
}

bool applyTransportDistances(TDM& dm, Database& db, qint64 gcid) {
    // Domestic lists only: the imported page has no distances.
    const QueryResult rows =
        db.query(QStringLiteral("SELECT ID, XMLX, LY, coalesce(XS,'') FROM B4_TZ WHERE GCID=?1 AND XM=?2 AND "
                                "coalesce(FJ,0)=0 AND XMLX IN (7,17,27) ORDER BY XMLX, LY, PX, ID"),
                 {gcid, kTransportFee});
    if (!dm.ReadOk(db, rows, false))
        return false;
    const QString update = QStringLiteral("UPDATE B4_TZ SET XS=?2 WHERE ID=?1");
    bool ok = true;
    for (const auto& row : rows.rows) {
        const int xmlx = row[1].toInt();
        QString xs = row[3].toString();
        if (xmlx == 7) {
            // LY 20 reads the second source's distances.
            const MaterialDistances d = readMaterialDistances(db, gcid, row[2].toInt() == 20);
            SixRates rates = materialRates(xs);
            bool typed = false;
            for (size_t n = 0; n < rates.size(); ++n) {
                // An average stands for all six categories, as the pane copies it into them.
                const double km = d.average > 0 ? d.average : d.category[n];
                if (km <= 0)
                    continue;
                rates[n] = LookupTransportRate(db, static_cast<int>(n) + 1, km);
                typed = true;
            }
            // Without any distance the row's XS stays as entered.
            if (!typed)
                continue;
            xs = composeMaterialRates(rates, false);
        } else {
            // XMLX 17 reads the installed equipment distance and 27 the non-installed one. Both
            // look up category 8, which LookupTransportRate treats as equipment.
            const double km = readEquipmentDistance(db, gcid, xmlx == 17);
            if (km <= 0)
                continue;
            xs = equipmentTransportText(LookupTransportRate(db, 8, km));
        }
        // Later rows are still updated after a failed one; false reports that any update failed.
        ok = dm.ExecSQL(db, update, {row[0], xs}) && ok;
    }
    return ok;
}

} // namespace quarno
