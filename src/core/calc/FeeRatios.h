#pragma once

// The ratio and discount parameters of Table 2 (b2GRBL, b2CQBL, b2SWBL, b2RGYH, b2JXYH,
// b2YBYH) and the one rule by which they reach the formulas of their rows: each field owns the
// suffix "×v%" it appended and rewrites only that suffix. Template import, the Table 2 page and
// the creation of a work all go through it, so a formula is never scaled twice and user text is
// never cut.

#include "CalcContext.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace quarno {

struct FeeRatioField {
    QString parameter; // GCCS key
    QStringList rows;  // fee rows rewritten (names before "(")
    bool discount;     // the factor is 100 − value
    double neutral;    // the value at which nothing is appended
};

// The fields in the order the page shows them, 工程干扰费 (b2GRBL) last.
const std::vector<FeeRatioField>& feeRatioFields();
const FeeRatioField* findFeeRatioField(const QString& parameter);

// The factor in % a field value stands for (clamped to 0–100); 100 is neutral.
double ratioFactor(const FeeRatioField& field, double value);

// Rewrites `formula` for a factor change from `oldFactor` to `newFactor` (both in %): the
// suffix "×old%" is removed only when the formula ends with it (with the parentheses it wrapped
// around a sum), then "×new%" is appended, a sum wrapped in parentheses first. A factor of 100
// appends nothing. An empty formula stays empty.
QString applyRatio(const QString& formula, double oldFactor, double newFactor);

// Rewrites the current and the standard formula of the field's rows for a value change and
// stores the new value in GCCS. Returns whether a formula changed.
bool applyRatioField(WorkContext& ctx, const FeeRatioField& field, double oldValue, double newValue);

// Rows fresh from a template carry no suffix: every field's stored value is applied from its
// neutral value.
void applyWorkRatios(WorkContext& ctx);

} // namespace quarno
