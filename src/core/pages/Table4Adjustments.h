#pragma once

// The fee adjustments below each Table 4 list (B4_TZ): reading the rows a pane shows, the
// transport distances of the domestic lists (GCCS b4CL1YJ/b4CL2YJ/b4SB1YJ/b4SB2YJ) turned into
// rates through scTM's transport-rate table, the rate texts of the material fees, the kinds of
// the purchase-agency fee and the three mark-ups. Every change is stored with bound values and
// marks the Table 4 page changed, so that leaving the table recomputes its results.

#include "CalcContext.h"
#include "TransportRates.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace quarno {

namespace table4adj {
inline const QString kCoefficients = QStringLiteral("调整系数(%)");
inline const QString kFixedAmounts = QStringLiteral("调整费用(元)");
inline const QString kAgencyFee = QStringLiteral("采购代理服务费");
inline const std::array<QString, 3> kMarkUps = {QStringLiteral("附加一"), QStringLiteral("附加二"),
                                                QStringLiteral("附加三")};
} // namespace table4adj

// One B4_TZ row.
struct Table4Adjustment {
    qint64 id = 0;
    QString xm, xs, bzXS, kxxs, beiZhu;
    int ly = 10;
    int px = 0;
    bool fj = false, sz = true, bztz = false;

    // The standard rate was changed (the cell the page paints and a double-click restores).
    bool differsFromStandard() const { return bztz && xs != bzXS; }
};

// A mark-up's stored text: the percentage, or "" for 0 or less.
QString markUpText(double percent);
// The number a mark-up text holds (its first number), 0 for none.
double markUpPercent(const QString& xs);
// The kind of a purchase-agency fee typed on a domestic equipment list: a plain number is an
// amount ("调整费用(元)"), anything else a rate ("调整系数(%)").
QString equipmentAgencyFeeKind(const QString& xs);

// The table and block a pane shows; built from the page's state.
struct AdjustmentScope {
    qint64 gcid = 0;
    bool domestic = true;
    int entryCode = 3;         // 3, 13, 23 (domestic) or 33, 43, 53 (imported)
    bool secondSource = false; // the "乙供材料调整" tab of the split materials list

    int xmlx() const { return entryCode + 4; }
    int ly() const { return secondSource && isMaterials() ? 20 : 10; }
    bool isMaterials() const { return domestic && entryCode == 3; }
    bool isDomesticEquipment() const { return domestic && (entryCode == 13 || entryCode == 23); }
    bool isInstalled() const { return entryCode % 30 == 13; }
};

// Rows of the standard page (markUps false) or of the mark-up page, in PX order. nullopt when
// the read failed (shown).
std::optional<std::vector<Table4Adjustment>>
readTable4Adjustments(TDM& dm, Database& db, const AdjustmentScope& scope, bool markUps);

// What the panel beside the grid shows for a row of the standard page.
struct AdjustmentPanel {
    bool materials = false;        // distance and rate boxes of the domestic materials list
    bool equipment = false;        // the equipment distance of a domestic equipment list
    bool distancesEnabled = false; // the row is "运杂费"
    bool kindShown = false;        // the row is "采购代理服务费"
    QString kind;                  // the label of the rate boxes
    MaterialDistances distances;
    SixRates rates{};
    double equipmentDistance = 0;

    bool categoriesEnabled() const { return distancesEnabled && distances.categoriesEditable(); }
    bool fixedAmounts() const { return kindShown && kind == table4adj::kFixedAmounts; }
    // The largest value a rate box takes: 100 for percentages, none for amounts.
    double rateLimit() const { return fixedAmounts() ? 1e12 : 100; }
};

// Edits one table's adjustments. Every change writes its row (and the distances) with bound
// values and sets the page's change mark in `marks` when given.
class Table4AdjustmentEditor {
public:
    Table4AdjustmentEditor(TDM& dm, Database& db, PageMarks* marks = nullptr)
        : dm_(dm), db_(db), marks_(marks) {}

    void setScope(const AdjustmentScope& scope) { scope_ = scope; }
    const AdjustmentScope& scope() const { return scope_; }

    AdjustmentPanel panelFor(const Table4Adjustment& row) const;

    // The average distance: copied into the six category distances, each rate looked up, the
    // distances saved and the row's text rewritten.
    bool changeAverageDistance(Table4Adjustment& row, AdjustmentPanel& panel, double km);
    // Category n (0 光缆 … 5 其他).
    bool changeCategoryDistance(Table4Adjustment& row, AdjustmentPanel& panel, int n, double km);
    bool changeRate(Table4Adjustment& row, AdjustmentPanel& panel, int n, double rate);
    // "调整系数(%)" / "调整费用(元)" of the purchase-agency fee; a rate above 100 is cut to 100
    // when switching back to percentages.
    bool changeKind(Table4Adjustment& row, AdjustmentPanel& panel, const QString& kind);
    bool changeEquipmentDistance(Table4Adjustment& row, AdjustmentPanel& panel, double km);

    // A text typed into the grid's rate cell; on a domestic equipment list the purchase-agency
    // fee's kind follows the text.
    bool setRateText(Table4Adjustment& row, const QString& xs);
    bool restoreStandardRate(Table4Adjustment& row);
    bool setApplied(Table4Adjustment& row, bool on);
    // The header click of "调": all rows on when one is off, else all off. Returns the new state.
    bool toggleAllApplied(std::vector<Table4Adjustment>& rows);

    // Mark-up k (0 附加一 … 2 附加二): false when the work has no such row.
    bool setMarkUp(int k, double percent);
    // The three mark-ups; a missing row reads nullopt.
    std::array<std::optional<double>, 3> markUps();

private:
    bool writeRate(Table4Adjustment& row, const QString& xs, const QString* kxxs);
    bool writeMaterialRates(Table4Adjustment& row, AdjustmentPanel& panel);
    bool saveDistances(const MaterialDistances& d);
    void markChanged();

    TDM& dm_;
    Database& db_;
    PageMarks* marks_ = nullptr;
    AdjustmentScope scope_;
};

} // namespace quarno
