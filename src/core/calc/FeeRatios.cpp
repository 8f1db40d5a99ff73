/*
 * Keeps the Table 2 ratio and discount parameters in step with the B2 fee formulas. Each field
 * maps a GCCS parameter to the fee rows it scales. A value becomes a factor in %, inverted for
 * discount fields. applyRatio removes the field's own old "×f%" suffix and appends the new one.
 * applyRatioField stores the value and rewrites both formula columns of the matching rows in one
 * transaction. applyWorkRatios brings rows fresh from a template up to the stored values by
 * starting from each field's neutral value.
 */
#include "FeeRatios.h"

#include "FeeUtil.h"
#include "TDM.h"

#include <algorithm>

namespace quarno {

namespace {

const QString kTimes = QStringLiteral("×");
// Both ASCII and full-width plus and minus count as signs; "×" and "%" do not.
const QString kSigns = QStringLiteral("+-＋－");

bool hasSign(const QString& formula) {
    return std::any_of(kSigns.begin(), kSigns.end(), [&](QChar c) { return formula.contains(c); });
}

// The suffix is rebuilt with formatNumber on every call, so a stored suffix is found again only if
// the old factor is formatted the same way.
QString suffixOf(double factor) {
    return kTimes + formatNumber(factor) + QStringLiteral("%");
}

bool isNeutral(double factor) {
    // Neutral is an exact comparison; a factor of exactly 100 means no suffix.
    return factor == 100.0;
}

// "(…)" whose opening parenthesis closes at the very end.
bool enclosed(const QString& text) {
    // "(A+B)" is enclosed. "(A)+(B)" is not, because the depth falls back to 0 at index 2, before
    // the end.
    if (text.size() < 2 || text.front() != QLatin1Char('(') || text.back() != QLatin1Char(')'))
        return false;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('('))
            ++depth;
        else if (text[i] == QLatin1Char(')') && --depth == 0)
            return i == text.size() - 1;
    }
    return false;
}

} // namespace

// Discount fields have neutral 0, which gives factor 100 − 0 = 100. Ratio fields have neutral 100,
// so in both cases the neutral value appends nothing.
const std::vector<FeeRatioField>& feeRatioFields() {
    static const std::vector<FeeRatioField> fields = {
        {QStringLiteral("b2CQBL"), {QStringLiteral("夜间施工增加费")}, false, 100},
        {QStringLiteral("b2SWBL"), {QStringLiteral("冬雨季施工增加费")}, false, 100},
        // The labour discount covers the labour fee and its two parts.
        {QStringLiteral("b2RGYH"),
         {QStringLiteral("人工费"), QStringLiteral("技工费"), QStringLiteral("普工费")},
         true,
         0},
        {QStringLiteral("b2JXYH"), {QStringLiteral("机械使用费")}, true, 0},
        {QStringLiteral("b2YBYH"), {QStringLiteral("仪表使用费")}, true, 0},
        {QStringLiteral("b2GRBL"), {QStringLiteral("工程干扰费")}, false, 100},
    };
    return fields;
}

const FeeRatioField* findFeeRatioField(const QString& parameter) {
    for (const FeeRatioField& f : feeRatioFields())
        if (f.parameter == parameter)
            return &f;
    return nullptr;
}

double ratioFactor(const FeeRatioField& field, double value) {
    // Examples: a discount of 10 gives factor 90; a ratio of 150 is clamped to 100, which is
    // neutral; a discount of 150 is clamped to 100 and gives factor 0.
    const double v = std::clamp(value, 0.0, 100.0);
    return field.discount ? 100.0 - v : v;
}

QString applyRatio(const QString& formula, double oldFactor, double newFactor) {
    QString f = formula.trimmed();
    if (f.isEmpty())
        return f;
    // Trace for old 90 and new 80 on "(A+B)×90%": the suffix is chopped to "(A+B)", unwrapped to
    // "A+B", then rewrapped to "(A+B)×80%". For "X×90%+1" the text does not end with the suffix,
    // so it is kept and wrapped: "(X×90%+1)×80%".
    if (!isNeutral(oldFactor)) {
        const QString old = suffixOf(oldFactor);
        // Only the suffix this field appended is ours; anything typed after it is the user's.
        if (f.endsWith(old)) {
            f.chop(old.size());
            // Parentheses around a sum go with the suffix: a sum gets them before its suffix (a
            // sum already enclosed keeps its own, which are then redundant).
            if (enclosed(f) && hasSign(f.mid(1, f.size() - 2)))
                f = f.mid(1, f.size() - 2);
        }
    }
    if (isNeutral(newFactor))
        return f;
    // A ratio appended to a sum must apply to the whole sum: "A+B" becomes "(A+B)×90%".
    if (hasSign(f) && !enclosed(f))
        f = QStringLiteral("(") + f + QStringLiteral(")");
    return f + suffixOf(newFactor);
}

bool applyRatioField(WorkContext& ctx, const FeeRatioField& field, double oldValue, double newValue) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const double oldFactor = ratioFactor(field, oldValue), newFactor = ratioFactor(field, newValue);
    bool changed = false;
    AllOrNothing tx(db);
    SetWorkParameter(dm, db, ctx.gcid, field.parameter, formatNumber(newValue));
    // The value is stored even when the factor is unchanged; the early commit returns false
    // because no formula was touched.
    if (oldFactor == newFactor) {
        tx.commit();
        return false;
    }
    // Rows are matched by their name before "(", so "夜间施工增加费(…)" is rewritten along with
    // "夜间施工增加费".
    const QString select =
        QStringLiteral("SELECT ID, %1YJ, bzYJ FROM B2 WHERE GCID=?1 AND %2=?2 ORDER BY PX, ID")
            .arg(ctx.p(), feeRowNameSql());
    const QString update = QStringLiteral("UPDATE B2 SET %1YJ=?2, bzYJ=?3 WHERE ID=?1").arg(ctx.p());
    for (const QString& name : field.rows) {
        const QueryResult rows = db.query(select, {ctx.gcid, name});
        // A failed query is shown through the prompt when there is one, and the remaining row
        // names are still processed.
        if (!rows.ok) {
            if (dm.prompt())
                dm.prompt()->info(rows.error);
            continue;
        }
        for (const auto& row : rows.rows) {
            const QString yj = row[1].toString(), bz = row[2].toString();
            const QString nyj = applyRatio(yj, oldFactor, newFactor);
            const QString nbz = applyRatio(bz, oldFactor, newFactor);
            // Rows whose two formulas are both unchanged are skipped, so changed counts only real
            // rewrites.
            if (nyj == yj && nbz == bz)
                continue;
            dm.ExecSQL(db, update, {row[0], nyj, nbz});
            changed = true;
        }
    }
    // Returns true only when the commit succeeds and at least one row was rewritten.
    return tx.commit() && changed;
}

void applyWorkRatios(WorkContext& ctx) {
    for (const FeeRatioField& field : feeRatioFields()) {
        const double value = workParameterNumber(ctx.db, ctx.gcid, field.parameter);
        // Factors are compared rather than values, so a stored value that clamps to the neutral
        // factor (a ratio of 150, say) rewrites nothing.
        if (ratioFactor(field, value) != ratioFactor(field, field.neutral))
            applyRatioField(ctx, field, field.neutral, value);
    }
}

} // namespace quarno
