// Formula evaluation and money words from the command line, for batch users and for
// checking a template's formula texts.
#include "Commands.h"

#include "Formula.h"
#include "TextUtils.h"

namespace quarno::cli {

static CommandRegistrar evalCommand({
    QStringLiteral("eval"),
    QStringLiteral("eval EXPR [DECLARATIONS]"),
    QStringLiteral("evaluates a formula text (Chinese operator signs and % allowed) with declarations "
                   "such as \"人工费=1000;材料费=200\""),
    [](const QStringList& args) {
        if (args.isEmpty() || args.size() > 2)
            return usageError(QStringLiteral("eval"));
        // The expression passes through ConLegaExp before evaluation. args.value(1) gives an empty
        // declarations string when no second argument is given.
        const EvalResult r = FormulaEvaluator().evaluate(ConLegaExp(args[0]), args.value(1));
        if (!r.ok) {
            err(QStringLiteral("quarno-cli: ") + r.error);
            return 1;
        }
        out(formatNumber(r.value));
        return 0;
    },
});

static CommandRegistrar bigRmbCommand({
    QStringLiteral("bigrmb"),
    QStringLiteral("bigrmb AMOUNT"),
    QStringLiteral("prints an amount in capital-money words"),
    [](const QStringList& args) {
        if (args.size() != 1)
            return usageError(QStringLiteral("bigrmb"));
        double amount = 0;
        // Both checks must accept the text. The parsed amount only validates it; the words are
        // made from the original text.
        if (!IsNum(args[0]) || !parseNumber(args[0], amount)) {
            err(QStringLiteral("quarno-cli: 金额“%1”不是数字").arg(args[0]));
            return 1;
        }
        const QString words = ToBigRMB(args[0]);
        // An empty result from ToBigRMB is treated as an amount too large to write.
        if (words.isEmpty()) {
            err(QStringLiteral("quarno-cli: 金额“%1”太大，无法写成大写金额").arg(args[0]));
            return 1;
        }
        out(words);
        return 0;
    },
});

} // namespace quarno::cli
