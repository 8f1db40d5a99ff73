#pragma once

// Arithmetic over budget variables: the formula texts of fee rows ("依据和计算方法")
// and the declaration lists that give the variables their values.
//
// Grammar (JavaScript arithmetic, nothing else):
//   expr    := term (("+" | "-") term)*
//   term    := unary (("*" | "/") unary)*
//   unary   := ("+" | "-")* primary
//   primary := number | name | "(" expr ")"
// - Numbers are decimal: "12", "010" (= 10, never octal), ".5", "5.", "1e3", "2.5E-2".
//   A number directly followed by a name ("3人工费") or another number ("1.2.3") is an error.
// - A name is a maximal run of characters that are not + - * / ( ), blanks, ";" or "=", and
//   does not start with a digit or "."; so "人工费", "表四材料—总计" and "小计2" are names.
// - "--" and "++" written together are errors, as in JavaScript; "1- -2" is fine.
// - A syntax error, an unknown name or a result that is not a finite number (1/0, 0/0,
//   overflow, also in an intermediate step) fails with the value 0.
// - Expressions longer than maxExpressionLength characters or with parentheses nested
//   deeper than maxNestingDepth fail cleanly.
//
// Declarations: items separated by ";", each split at its first "=" into name and value.
// The name is trimmed and loses enclosing parentheses ("(人工费)=5"); the value is an
// expression evaluated with the items before it; later items win. Items without "=" and
// items with an unusable name (empty, starting with a digit or ".", holding an operator or a
// blank) are ignored. An item whose value fails leaves its variable undefined, also when an
// earlier item had given it a value, so that whatever uses it fails.
//
// The evaluator keeps no state between calls; one instance may serve the whole program.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <utility>
#include <vector>

namespace quarno {

struct EvalResult {
    double value = 0;
    bool ok = true;
    QString error;
};

// Pre-parsed declarations, name and value; when a name occurs twice the later entry wins.
// A NaN value marks a variable whose value could not be computed: using it fails.
using Declarations = std::vector<std::pair<QString, double>>;

// An expression parsed once and evaluated many times (rows of a table against the same
// or changing variables).
class CompiledFormula {
public:
    CompiledFormula() = default;

    bool isValid() const { return error_.isEmpty(); }
    // The syntax error, or empty.
    const QString& error() const { return error_; }
    // The distinct names the expression uses, in order of first use.
    const QStringList& names() const { return names_; }

    // Postfix code, read only by the evaluator.
    enum class Code : unsigned char { Const, Var, Add, Sub, Mul, Div, Neg };
    struct Op {
        Code code;
        int index; // Var: index into names_
        double value;
    };

private:
    friend class FormulaEvaluator;
    std::vector<Op> ops_; // postfix order; empty means the value 0
    QStringList names_;
    int maxStack_ = 0;
    QString error_;
};

class FormulaEvaluator {
public:
    using Declarations = ::quarno::Declarations;
    // Gives the value of a name; returns false when the name is unknown.
    using Lookup = std::function<bool(QStringView name, double& value)>;

    static constexpr int maxExpressionLength = 65536;
    static constexpr int maxNestingDepth = 256;

    // A blank expression gives 0 and success. An expression holding ";" is treated like a
    // script: its items before the last one are further declarations.
    EvalResult evaluate(const QString& expression, const QString& declarations) const;
    EvalResult evaluate(const QString& expression, const Declarations& declarations) const;

    static CompiledFormula compile(const QString& expression);
    EvalResult evaluate(const CompiledFormula& formula, const Declarations& declarations) const;
    EvalResult evaluate(const CompiledFormula& formula, const Lookup& lookup) const;

    // Evaluates the items of a declarations text in order. `error` receives the first
    // problem met (an item skipped or failed), or is cleared; the list holds the rest.
    static Declarations parseDeclarations(const QString& declarations, QString* error = nullptr);
};

// Formula text as users and templates write it → expression: Chinese operator signs and
// full-width parentheses become ASCII, a percent sign becomes "*0.01". A blank text gives "0".
QString ConLegaExp(const QString& formula);

// The number written directly in front of the first percent sign ("%", else "％"), or 0
// (also when the characters there do not make a number, such as "1.2.3").
double GetExpPerCoe(const QString& text);

// Rounds half away from zero to `digits` decimals (0 to 255), with a nudge of 1e-10 on the
// scaled value so that 2.675 → 2.68 although the double lies a hair below.
double tvoRound(double value, int digits);

// The first run of "-", "." and digits in the text, or "0".
QString GetNumStr(const QString& text);

// Whether the trimmed text is not empty and holds only "-", "." and digits.
bool IsNum(const QString& text);

// Shortest text that reads back as the same double, C locale, never exponent notation:
// 35, 0.1, -2.68. Minus zero gives "0"; infinities and NaN give "inf", "-inf", "nan".
QString formatNumber(double value);

// Strict decimal number: the whole trimmed text must be a number of the formula grammar,
// optionally with a leading "-" or "+". Returns false otherwise.
bool parseNumber(QStringView text, double& value);

} // namespace quarno
