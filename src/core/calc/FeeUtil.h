#pragma once

// Small pieces the Table 4, 2, 5 and 1 computations share: names of fee rows, evaluation of a
// formula text with its failure counted as 0, and rounding of amounts.

#include "Formula.h"
#include "TDM.h"

#include <QString>
#include <cmath>

namespace quarno {

// The variable name of a fee row: its name before the first "(" (the whole name without one),
// so "夜间施工增加费(缩短工期费)" is found as "夜间施工增加费".
inline QString feeRowName(const QString& xm) {
    const int at = xm.indexOf(QLatin1Char('('));
    return at < 0 ? xm : xm.left(at);
}

// SQL text giving feeRowName() of the column XM.
inline QString feeRowNameSql(const QString& column = QStringLiteral("XM")) {
    return QStringLiteral("iif(instr(%1,'(')>0, substr(%1,1,instr(%1,'(')-1), %1)").arg(column);
}

inline double round2(double value) {
    return std::isfinite(value) ? tvoRound(value, 2) : 0.0;
}

// A formula as users write it ("×", "%", full-width signs), evaluated with the declarations; a
// failure or a result that is not a finite number gives 0.
inline double evalFeeFormula(TDM& dm, const QString& formula, const Declarations& declarations) {
    if (formula.trimmed().isEmpty())
        return 0;
    const double v = dm.MSEval(ConLegaExp(formula), declarations);
    return std::isfinite(v) ? v : 0.0;
}

// Round half to even to a whole number, as the band extrapolations want it.
inline qint64 roundHalfEven(double value) {
    return static_cast<qint64>(std::nearbyint(value));
}

} // namespace quarno
