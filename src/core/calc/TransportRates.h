#pragma once

// The transport distances a work carries for its domestic lists (GCCS b4CL1YJ/b4CL2YJ for the
// material blocks, b4SB1YJ/b4SB2YJ for the equipment lists) and the "运杂费" rate texts they
// give through the transport-rate table scYZF. The adjustment pane and the seeding of a new
// work's fee lines both go through here, so a distance means the same rate wherever it is read.

#include "Database.h"

#include <QString>
#include <array>

namespace quarno {

class TDM;

namespace table4adj {
inline const QString kTransportFee = QStringLiteral("运杂费");
// The material categories of a rate text, in its order.
inline const std::array<QString, 6> kCategories = {QStringLiteral("光缆"), QStringLiteral("电缆"),
                                                   QStringLiteral("塑料"), QStringLiteral("木材"),
                                                   QStringLiteral("水泥"), QStringLiteral("其他")};
} // namespace table4adj

using SixRates = std::array<double, 6>;

// The six rates of a material fee text as the material list reads them (first number of each
// item, missing items 0), so the pane never shows numbers the computation does not use.
SixRates materialRates(const QString& xs);
// "光缆×1.5%,电缆×1.5%,…" or, for fixed amounts, "光缆＝100,电缆＝0,…"; numbers shortest.
QString composeMaterialRates(const SixRates& rates, bool fixedAmounts);
// "小计×1.2%".
QString equipmentTransportText(double rate);

// Transport distances of a material block: the average, then 光缆 … 其他 (km).
struct MaterialDistances {
    double average = 0;
    SixRates category{};
    // The category distances are typed only while there is no average.
    bool categoriesEditable() const { return average == 0; }
};
// "b4CL1YJ" (甲供 or the whole list) or "b4CL2YJ" (乙供 tab).
QString materialDistanceKey(bool secondSource);
// "b4SB1YJ" installed, "b4SB2YJ" non-installed equipment.
QString equipmentDistanceKey(bool installed);
// Reads the seven numbers; a missing row or missing numbers give 0.
MaterialDistances readMaterialDistances(Database& db, qint64 gcid, bool secondSource);
QString materialDistancesText(const MaterialDistances& d);
double readEquipmentDistance(Database& db, qint64 gcid, bool installed);

// The fee lines a new work starts with: every scTM row into B4_TZ (its rate also the standard
// one), then the transport rates of the distances the work already carries (a work added
// beside another takes its distances, and with them the rates those distances give).
bool seedTable4Adjustments(TDM& dm, Database& db, qint64 gcid);

// Rewrites the rate of each domestic "运杂费" line from the work's saved distances, as typing
// them into the adjustment pane does: an average gives all six material rates, a category
// distance its own rate, an equipment distance the equipment rate. Rates without a distance
// (0 or none saved) stay as they are; the standard rate is not touched.
bool applyTransportDistances(TDM& dm, Database& db, qint64 gcid);

} // namespace quarno
