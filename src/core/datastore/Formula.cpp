/*
 * Evaluates arithmetic formulas over named variables, either directly or through a compiled
 * postfix form, and provides helpers for number text. A Lexer turns the expression into tokens,
 * and the Parser template drives recursive descent, handing each number, name, operator and
 * negation to a sink. EvalSink computes doubles on the spot against a Scope of variables;
 * CompileSink appends postfix Ops and tracks the stack depth they need. Declaration texts are
 * split at ";" and each item is evaluated in order into the Scope, so later items see earlier
 * ones. runCompiled resolves every name once, then executes the ops on a small stack.
 */
#include "Formula.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace quarno {

namespace {

// Prefix of every syntax-error message from the lexer and the parser, and of the over-length
// message.
const QString kSyntaxError = QStringLiteral("公式语法错误：");

inline bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

inline bool isBlank(char16_t c) {
    // ASCII fast path: space plus tab, newline, vertical tab, form feed and carriage return (\t
    // through \r); other characters go to Qt's Unicode space test.
    if (c < 128)
        return c == u' ' || (c >= u'\t' && c <= u'\r');
    return QChar::isSpace(char32_t(c));
}

inline bool isOperator(char16_t c) {
    return c == u'+' || c == u'-' || c == u'*' || c == u'/' || c == u'(' || c == u')';
}

// Characters that end a name (and may not follow a number directly).
inline bool endsName(char16_t c) {
    return isOperator(c) || c == u';' || c == u'=' || isBlank(c);
}

// Loose character class for the helpers at the end of the file; runs such as "-", "1.2.3" or "5-3"
// pass it without being numbers.
inline bool isNumChar(char16_t c) {
    return isDigit(c) || c == u'-' || c == u'.';
}

// Raw UTF-16 pointer for the scanner; a QStringView is contiguous, so pointer arithmetic over it
// is valid.
inline const char16_t* chars(QStringView v) {
    return v.utf16();
}

// Ok with value set; NotANumber when no digits were read or from_chars rejected the text; TooLarge
// on overflow.
enum class NumberScan { Ok, NotANumber, TooLarge };

// Reads a decimal number (digits, optional fraction, optional exponent) at p. `after`
// receives the end of what was read. Values too small for a double read as 0, as in
// JavaScript; values too large are reported.
NumberScan scanNumber(const char16_t* p, const char16_t* end, double& value, const char16_t*& after) {
    // No sign is read here: a leading "-" is a separate token for the parser, and parseNumber
    // strips its own sign.
    const char16_t* q = p;
    while (q < end && isDigit(*q))
        ++q;
    const char16_t* intEnd = q;
    const char16_t* fracBegin = q;
    if (q < end && *q == u'.') {
        fracBegin = ++q;
        while (q < end && isDigit(*q))
            ++q;
    }
    const char16_t* fracEnd = q;
    // Neither integer nor fraction digits means no number: "." alone or "e5". By contrast ".5"
    // passes with intEnd == p but one fraction digit.
    if (intEnd == p && fracEnd == fracBegin) {
        after = q;
        return NumberScan::NotANumber;
    }
    long exponent = 0;
    // An "e" without digits after an optional sign is left unread, so "2e" scans as 2 and the
    // lexer then sees the "e" running on past the number and reports it.
    if (q < end && (*q == u'e' || *q == u'E')) {
        const char16_t* r = q + 1;
        bool negative = false;
        if (r < end && (*r == u'+' || *r == u'-'))
            negative = *r++ == u'-';
        if (r < end && isDigit(*r)) {
            while (r < end && isDigit(*r)) {
                // The clamp keeps the running exponent from overflowing a long when the exponent
                // has very many digits.
                exponent = std::min(exponent * 10 + (*r - u'0'), 100000L);
                ++r;
            }
            if (negative)
                exponent = -exponent;
            q = r;
        }
    }
    after = q;

    // from_chars needs char data, so the UTF-16 run is narrowed byte by byte; it holds only
    // digits, ".", "e", "E", "+" and "-", so nothing is lost. Runs over 64 characters use a heap
    // string.
    const auto n = size_t(q - p);
    char small[64];
    std::string large;
    char* buf = small;
    if (n > sizeof small) {
        large.resize(n);
        buf = large.data();
    }
    for (size_t i = 0; i < n; ++i)
        buf[i] = char(p[i]);
    const auto r = std::from_chars(buf, buf + n, value, std::chars_format::general);
    // from_chars reports overflow and underflow with the same code, so the position of the first
    // significant digit plus the exponent decides which one happened.
    if (r.ec == std::errc::result_out_of_range) {
        // Decimal magnitude of the first significant digit tells overflow from underflow.
        long magnitude = 0;
        const char16_t* d = p;
        while (d < intEnd && *d == u'0')
            ++d;
        if (d < intEnd) {
            // For "00123" two zeros are skipped and magnitude is 2 (hundreds). With no nonzero
            // integer digit, the leading fraction zeros set it: "0.001" skips two and gives -3.
            magnitude = long(intEnd - d) - 1;
        } else {
            d = fracBegin;
            while (d < fracEnd && *d == u'0')
                ++d;
            magnitude = -long(d - fracBegin) - 1;
        }
        // For "5e400", magnitude 0 plus 400 is positive, so TooLarge; "5e-400" gives -400 and
        // reads as 0.
        if (magnitude + exponent > 0)
            return NumberScan::TooLarge;
        value = 0;
        return NumberScan::Ok;
    }
    // A ptr short of the end means from_chars would not take the whole scanned text.
    if (r.ec != std::errc() || r.ptr != buf + n)
        return NumberScan::NotANumber;
    return NumberScan::Ok;
}

// Error carries its message in Lexer::error and stops the input.
enum class Tok { End, Number, Name, Plus, Minus, Star, Slash, LParen, RParen, Error };

// Produces one token per next() call into the public fields. name and tokenText are views into the
// input text, so that text must outlive them.
class Lexer {
public:
    explicit Lexer(QStringView text) : begin_(chars(text)), p_(begin_), end_(begin_ + text.size()) {}

    Tok kind = Tok::End;
    double number = 0;
    QStringView name;
    QString error;

    // Where the current token starts, 1-based, for messages.
    int column() const { return int(tokBegin_ - begin_) + 1; }
    // Valid after next(). For errors it spans the offending text, so messages can quote it.
    QStringView tokenText() const { return QStringView(tokBegin_, tokEnd_); }

    // Skips blanks and records the token start for column() and tokenText(), then classifies by
    // the first character: digits and "." start a number, and any character not in endsName starts
    // a name.
    void next() {
        while (p_ < end_ && isBlank(*p_))
            ++p_;
        tokBegin_ = p_;
        if (p_ == end_) {
            tokEnd_ = p_;
            kind = Tok::End;
            return;
        }
        const char16_t c = *p_;
        switch (c) {
        case u'+':
        case u'-':
            // Checked before emitting a single sign, so the error span covers both characters.
            if (p_ + 1 < end_ && p_[1] == c) {
                tokEnd_ = p_ + 2;
                fail(QStringLiteral("第%1个字符处不能连写“%2”").arg(column()).arg(tokenText()));
                return;
            }
            kind = c == u'+' ? Tok::Plus : Tok::Minus;
            tokEnd_ = ++p_;
            return;
        case u'*':
            kind = Tok::Star;
            tokEnd_ = ++p_;
            return;
        case u'/':
            kind = Tok::Slash;
            tokEnd_ = ++p_;
            return;
        case u'(':
            kind = Tok::LParen;
            tokEnd_ = ++p_;
            return;
        case u')':
            kind = Tok::RParen;
            tokEnd_ = ++p_;
            return;
        // ";" and "=" cannot start any token. They end names, so they land here and are reported
        // as surplus.
        case u';':
        case u'=':
            tokEnd_ = p_ + 1;
            fail(QStringLiteral("第%1个字符处多出“%2”").arg(column()).arg(tokenText()));
            return;
        default:
            break;
        }
        // ".5" starts a number. The run is extended to the first character that ends a name, so
        // the message shows the whole bad run.
        if (isDigit(c) || c == u'.') {
            const char16_t* after = p_;
            const NumberScan scan = scanNumber(p_, end_, number, after);
            // A number runs into the next operator or blank; "1.2.3" and "3人工费" do not.
            const char16_t* runEnd = after;
            while (runEnd < end_ && !endsName(*runEnd))
                ++runEnd;
            tokEnd_ = runEnd;
            // For "3人工费" the scan stops after "3" but runEnd reaches the end of the name; the two
            // differ, so the whole text is reported.
            if (scan == NumberScan::NotANumber || runEnd != after) {
                fail(QStringLiteral("数字“%1”写法不对").arg(tokenText()));
                return;
            }
            if (scan == NumberScan::TooLarge) {
                fail(QStringLiteral("数字“%1”太大").arg(tokenText()));
                return;
            }
            // On success, after equals runEnd, so p_ moves exactly past the number.
            p_ = after;
            kind = Tok::Number;
            return;
        }
        // Any other character starts a name; a digit or "." cannot, since those cases returned
        // above.
        const char16_t* q = p_;
        while (q < end_ && !endsName(*q))
            ++q;
        tokEnd_ = q;
        name = tokenText();
        p_ = q;
        kind = Tok::Name;
    }

private:
    // Moving p_ to the end makes every later next() return End, so a failed lexer stays stopped;
    // the parser picks up the message from the Error kind.
    void fail(const QString& detail) {
        kind = Tok::Error;
        error = kSyntaxError + detail;
        p_ = end_;
    }

    const char16_t* begin_;
    const char16_t* p_;
    const char16_t* end_;
    const char16_t* tokBegin_ = nullptr;
    const char16_t* tokEnd_ = nullptr;
};

// Recursive descent over the grammar in Formula.h; the sink either computes values at
// once or emits postfix code. Only parentheses recurse, and their depth is bounded.
template <class Sink> class Parser {
public:
    using Value = typename Sink::Value;

    Parser(QStringView text, Sink& sink) : lex_(text), sink_(sink) {}

    // Reads the first token, parses one expr, and then requires End. A leftover token is either
    // surplus text or a lexer error found just after a complete expression.
    Value run() {
        lex_.next();
        Value v = expr();
        if (!failed() && lex_.kind != Tok::End) {
            if (lex_.kind == Tok::Error)
                error = lex_.error;
            else
                error = kSyntaxError +
                        QStringLiteral("第%1个字符处多出“%2”").arg(lex_.column()).arg(lex_.tokenText());
        }
        return v;
    }

    // Failure is tracked only by a non-empty message.
    bool failed() const { return !error.isEmpty(); }
    QString error;

private:
    // Left-associative loop: "8-3-2" folds as (8-3)-2 = 3. After a failure the loop stops; the
    // partial value is returned, and callers check failed() before using it.
    Value expr() {
        Value v = term();
        while (!failed() && (lex_.kind == Tok::Plus || lex_.kind == Tok::Minus)) {
            const auto code =
                lex_.kind == Tok::Plus ? CompiledFormula::Code::Add : CompiledFormula::Code::Sub;
            lex_.next();
            Value r = term();
            // The sink sees the operator only after the right operand is fully parsed, so
            // CompileSink emits it after both operands' code, which is postfix order.
            v = sink_.binary(code, v, r);
        }
        return v;
    }

    Value term() {
        Value v = unary();
        while (!failed() && (lex_.kind == Tok::Star || lex_.kind == Tok::Slash)) {
            const auto code =
                lex_.kind == Tok::Star ? CompiledFormula::Code::Mul : CompiledFormula::Code::Div;
            lex_.next();
            Value r = unary();
            v = sink_.binary(code, v, r);
        }
        return v;
    }

    // Any run of signs collapses into one flag. "- + -1" holds two minuses, which cancel, giving 1
    // with no Neg op.
    Value unary() {
        bool negate = false;
        while (lex_.kind == Tok::Plus || lex_.kind == Tok::Minus) {
            negate ^= lex_.kind == Tok::Minus;
            lex_.next();
        }
        Value v = primary();
        if (negate && !failed())
            v = sink_.negate(v);
        return v;
    }

    Value primary() {
        switch (lex_.kind) {
        case Tok::Number: {
            Value v = sink_.number(lex_.number);
            lex_.next();
            return v;
        }
        case Tok::Name: {
            Value v = sink_.name(lex_.name);
            lex_.next();
            return v;
        }
        case Tok::LParen: {
            // depth_ counts open parentheses and drops only on a matched ")"; on failure parsing
            // stops anyway. Refusing depth beyond maxNestingDepth before recursing bounds the C++
            // call stack.
            if (++depth_ > FormulaEvaluator::maxNestingDepth) {
                error =
                    kSyntaxError + QStringLiteral("括号嵌套超过%1层").arg(FormulaEvaluator::maxNestingDepth);
                return Value{};
            }
            lex_.next();
            Value v = expr();
            if (failed())
                return v;
            // The token after an inner expr must close it. Otherwise the most specific message is
            // chosen: the lexer's own error, a missing ")" at the end, or an unexpected token.
            if (lex_.kind != Tok::RParen) {
                if (lex_.kind == Tok::Error)
                    error = lex_.error;
                else if (lex_.kind == Tok::End)
                    error = kSyntaxError + QStringLiteral("缺少“)”");
                else
                    error = kSyntaxError +
                            QStringLiteral("第%1个字符处多出“%2”").arg(lex_.column()).arg(lex_.tokenText());
                return v;
            }
            --depth_;
            lex_.next();
            return v;
        }
        case Tok::Error:
            error = lex_.error;
            return Value{};
        case Tok::End:
            error = kSyntaxError + QStringLiteral("公式不完整");
            return Value{};
        // A binary operator or ")" where an operand belongs, as in "*2" or "()".
        default:
            error =
                kSyntaxError +
                QStringLiteral("第%1个字符处缺少运算数，却是“%2”").arg(lex_.column()).arg(lex_.tokenText());
            return Value{};
        }
    }

    Lexer lex_;
    Sink& sink_;
    int depth_ = 0;
};

// Plain IEEE arithmetic: 1/0 gives infinity and 0/0 gives NaN, and callers check finiteness
// afterwards. Every code other than Add, Sub and Mul divides.
inline double apply(CompiledFormula::Code code, double a, double b) {
    switch (code) {
    case CompiledFormula::Code::Add:
        return a + b;
    case CompiledFormula::Code::Sub:
        return a - b;
    case CompiledFormula::Code::Mul:
        return a * b;
    default:
        return a / b;
    }
}

// Variables visible while evaluating: pre-parsed declarations, then the items of a
// declarations text (which point into that text); the latest entry wins.
struct Scope {
    // Caller's pre-parsed list, not owned; searched after local.
    const Declarations* base = nullptr;
    // Views into the declarations or expression text of the current call, valid only while that
    // call runs.
    std::vector<std::pair<QStringView, double>> local;

    // Searches local newest first, then base, so a later entry shadows an earlier one and local
    // entries shadow base. A NaN value still counts as found; callers decide.
    bool find(QStringView name, double& value) const {
        for (auto it = local.rbegin(); it != local.rend(); ++it)
            if (it->first == name) {
                value = it->second;
                return true;
            }
        if (base)
            for (auto it = base->rbegin(); it != base->rend(); ++it)
                if (QStringView(it->first) == name) {
                    value = it->second;
                    return true;
                }
        return false;
    }
};

// Computes values during parsing. An unknown name yields 0 and parsing goes on, keeping only the
// first such name for the message. A non-finite intermediate result sets notFinite.
struct EvalSink {
    using Value = double;
    const Scope& scope;
    QStringView unknown;
    bool hasUnknown = false;
    bool notFinite = false;

    double number(double v) { return v; }
    double name(QStringView n) {
        double v = 0;
        // A NaN entry marks a declaration that failed, so it is treated like a missing name.
        if (scope.find(n, v) && !std::isnan(v))
            return v;
        if (!hasUnknown) {
            hasUnknown = true;
            unknown = n;
        }
        return 0;
    }
    double binary(CompiledFormula::Code code, double a, double b) {
        const double r = apply(code, a, b);
        if (!std::isfinite(r))
            notFinite = true;
        return r;
    }
    double negate(double v) { return -v; }
};

// Failed results carry the value 0.
EvalResult failure(const QString& error) {
    return EvalResult{0, false, error};
}

EvalResult undefinedName(QStringView name) {
    return failure(QStringLiteral("未定义的变量：") + name.toString());
}

EvalResult notFinite() {
    return failure(QStringLiteral("计算结果不是有限数"));
}

EvalResult tooLong() {
    return failure(kSyntaxError +
                   QStringLiteral("公式超过%1个字符").arg(FormulaEvaluator::maxExpressionLength));
}

// One expression against the scope; a blank expression here is incomplete.
EvalResult evalExpression(QStringView expression, const Scope& scope) {
    // The length is tested before parsing, so oversized text gets no lexer work.
    if (expression.size() > FormulaEvaluator::maxExpressionLength)
        return tooLong();
    EvalSink sink{scope, {}};
    Parser<EvalSink> parser(expression, sink);
    const double v = parser.run();
    if (parser.failed())
        return failure(parser.error);
    // Checks run in order: syntax, then unknown name, then non-finite. With x undefined, "x/0"
    // reports x rather than the division, although 0/0 also set notFinite.
    if (sink.hasUnknown)
        return undefinedName(sink.unknown);
    // The isfinite(v) test covers a result without a binary step, such as a lone variable whose
    // stored value is infinite.
    if (sink.notFinite || !std::isfinite(v))
        return notFinite();
    return EvalResult{v, true, {}};
}

// Mirrors the lexer: a name must lex as exactly one Name token, so it may not start like a number
// or contain any character that ends a name.
bool usableName(QStringView name) {
    if (name.isEmpty() || isDigit(name.front().unicode()) || name.front() == u'.')
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return endsName(c.unicode()); });
}

// Adds one declaration item to the scope; `problem` (when given and still empty) receives
// the reason an item was ignored or failed.
void declare(QStringView item, Scope& scope, QString* problem) {
    // The split happens at the first "=" only. In "a=b=1" the value "b=1" fails on the second "=",
    // and a becomes NaN.
    const auto eq = item.indexOf(u'=');
    if (eq < 0) {
        // Blank items, as between ";;", pass silently; only non-blank items without "=" are
        // reported.
        if (problem && problem->isEmpty() && !item.trimmed().isEmpty())
            *problem = QStringLiteral("“%1”不是赋值，已忽略").arg(item.trimmed());
        return;
    }
    QStringView name = item.left(eq).trimmed();
    // Peels any number of enclosing pairs: "((人工费))" becomes "人工费". "(a)+(b)" loses its outer
    // pair, becomes "a)+(b", and then fails usableName.
    while (name.size() >= 2 && name.front() == u'(' && name.back() == u')')
        name = name.mid(1, name.size() - 2).trimmed();
    if (!usableName(name)) {
        if (problem && problem->isEmpty())
            *problem = QStringLiteral("变量名“%1”不可用，已忽略").arg(item.left(eq).trimmed());
        return;
    }
    // Evaluated against the scope built so far, so "a=1;b=a*2" gives b = 2. A failed value is
    // still pushed as NaN, so it shadows an earlier good value and later uses of the name fail.
    const EvalResult r = evalExpression(item.mid(eq + 1), scope);
    if (!r.ok && problem && problem->isEmpty())
        *problem = QStringLiteral("变量“%1”的值无法计算：%2").arg(name, r.error);
    scope.local.emplace_back(name, r.ok ? r.value : std::numeric_limits<double>::quiet_NaN());
}

// The loop runs up to from == text.size(), so the last item is visited both after a final ";" and
// when there is no ";" at all. Empty items between adjacent ";" are skipped.
void declareAll(QStringView text, Scope& scope, QString* problem) {
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype semi = text.indexOf(u';', from);
        if (semi < 0)
            semi = text.size();
        if (semi > from)
            declare(text.mid(from, semi - from), scope, problem);
        from = semi + 1;
    }
}

// Upper bound for reserve: the number of ";" plus one, empty items included.
qsizetype countItems(QStringView text) {
    return text.isEmpty() ? 0 : text.count(u';') + 1;
}

// An expression with ";" reads like a script: the items before the last non-blank one are
// declarations. Returns the expression part.
QStringView splitScript(QStringView expression, Scope& scope) {
    // Blank trailing items are dropped. For "a=1;a+1;;", last moves back past both trailing ";"
    // and semi settles at index 3, so "a=1" is declared and "a+1" is the expression.
    qsizetype last = expression.size();
    qsizetype semi = expression.lastIndexOf(u';');
    while (semi >= 0 && expression.mid(semi + 1, last - semi - 1).trimmed().isEmpty()) {
        last = semi;
        semi = semi == 0 ? -1 : expression.lastIndexOf(u';', semi - 1);
    }
    // For "x;", semi ends at -1; the max turns it into an empty declaration text, and "x" is the
    // expression. Problems in script items go unreported, and a failed item leaves its variable
    // undefined.
    declareAll(expression.left(std::max<qsizetype>(semi, 0)), scope, nullptr);
    return expression.mid(semi + 1, last - semi - 1);
}

// Only an expression made solely of ";" and blanks leaves nothing to evaluate, giving 0 with
// success. "a=1;" keeps "a=1" as its expression, which fails on "=".
EvalResult evaluateInScope(QStringView expression, Scope& scope) {
    if (expression.contains(u';')) {
        expression = splitScript(expression, scope);
        if (expression.trimmed().isEmpty())
            return EvalResult{};
    }
    return evalExpression(expression, scope);
}

// Value is a dummy char that the parser merely threads through. Each callback appends one op and
// records the stack depth after it. For "a*(b+c)" the ops are Var a, Var b, Var c (depth 3), Add,
// Mul, so maxDepth is 3.
struct CompileSink {
    using Value = char;
    std::vector<CompiledFormula::Op>& ops;
    QStringList& names;
    int depth = 0;
    int maxDepth = 0;

    void push(CompiledFormula::Op op, int change) {
        ops.push_back(op);
        depth += change;
        maxDepth = std::max(maxDepth, depth);
    }
    char number(double v) {
        push({CompiledFormula::Code::Const, 0, v}, 1);
        return 0;
    }
    // A linear search gives each distinct name one slot; i is the slot that Var reads from in
    // runCompiled.
    char name(QStringView n) {
        qsizetype i = 0;
        while (i < names.size() && names[i] != n)
            ++i;
        if (i == names.size())
            names.append(n.toString());
        push({CompiledFormula::Code::Var, int(i), 0}, 1);
        return 0;
    }
    char binary(CompiledFormula::Code code, char, char) {
        push({code, 0, 0}, -1);
        return 0;
    }
    char negate(char) {
        // Negation replaces the top value in place, so the depth is unchanged.
        push({CompiledFormula::Code::Neg, 0, 0}, 0);
        return 0;
    }
};

// Exact powers of ten up to 1e22, the largest power of ten a double holds exactly; more digits
// fall back to pow.
constexpr std::array<double, 23> kPowersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Tests characters only: "-", "1.2.3" and "5-3" all pass.
bool isNum(QStringView text) {
    text = text.trimmed();
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return isNumChar(c.unicode()); });
}

} // namespace

// Declarations are parsed afresh on every call and their problems are discarded. The Scope's views
// point into declarations and expression, which live for the whole call.
EvalResult FormulaEvaluator::evaluate(const QString& expression, const QString& declarations) const {
    if (expression.trimmed().isEmpty())
        return EvalResult{};
    Scope scope;
    scope.local.reserve(size_t(countItems(declarations)));
    declareAll(declarations, scope, nullptr);
    return evaluateInScope(expression, scope);
}

// The caller's list is used through a pointer. Script items from the expression go into local and
// shadow it.
EvalResult FormulaEvaluator::evaluate(const QString& expression, const Declarations& declarations) const {
    if (expression.trimmed().isEmpty())
        return EvalResult{};
    Scope scope;
    scope.base = &declarations;
    return evaluateInScope(expression, scope);
}

// Unlike evaluate, compile does not split scripts, so a ";" is a syntax error. On failure, ops and
// names are cleared so the formula carries only its message; maxStack_ is set only on success.
CompiledFormula FormulaEvaluator::compile(const QString& expression) {
    CompiledFormula f;
    // A blank text yields no ops and no error, which runCompiled turns into 0 with success.
    if (expression.trimmed().isEmpty())
        return f;
    if (expression.size() > maxExpressionLength) {
        f.error_ = tooLong().error;
        return f;
    }
    CompileSink sink{f.ops_, f.names_};
    Parser<CompileSink> parser(expression, sink);
    parser.run();
    if (parser.failed()) {
        f.ops_.clear();
        f.names_.clear();
        f.error_ = parser.error;
        return f;
    }
    f.maxStack_ = sink.maxDepth;
    return f;
}

namespace {

// Resolves every distinct name first, failing on the first unknown or NaN one in order of first
// use, and then interprets the ops on a stack sized by maxStack. Up to 32 entries stay in local
// arrays; more go to a vector.
template <class Resolve>
EvalResult runCompiled(const CompiledFormula& f, const std::vector<CompiledFormula::Op>& ops, int maxStack,
                       qsizetype nameCount, Resolve&& resolve) {
    if (!f.isValid())
        return failure(f.error());
    if (ops.empty())
        return EvalResult{};
    constexpr int kSmall = 32;
    double smallValues[kSmall];
    std::vector<double> largeValues;
    double* values = smallValues;
    if (nameCount > kSmall) {
        largeValues.resize(size_t(nameCount));
        values = largeValues.data();
    }
    for (qsizetype i = 0; i < nameCount; ++i) {
        // Every name is resolved even where its value would not matter, so any undefined name
        // fails the formula.
        if (!resolve(i, values[i]) || std::isnan(values[i]))
            return undefinedName(f.names()[i]);
    }
    double smallStack[kSmall];
    std::vector<double> largeStack;
    double* st = smallStack;
    if (maxStack > kSmall) {
        largeStack.resize(size_t(maxStack));
        st = largeStack.data();
    }
    // top indexes the last pushed value. Const and Var push, binary ops pop one, and Neg works in
    // place; a grammatical parse leaves one value, st[0].
    int top = -1;
    for (const CompiledFormula::Op& op : ops) {
        switch (op.code) {
        case CompiledFormula::Code::Const:
            st[++top] = op.value;
            break;
        case CompiledFormula::Code::Var:
            st[++top] = values[op.index];
            break;
        case CompiledFormula::Code::Neg:
            st[top] = -st[top];
            break;
        default:
            st[top - 1] = apply(op.code, st[top - 1], st[top]);
            --top;
            // Checked after each binary step, so "1e308*10/10" fails even though a later step
            // would bring the value back in range.
            if (!std::isfinite(st[top]))
                return notFinite();
        }
    }
    // A lone variable holding infinity reaches here without any binary check.
    return std::isfinite(st[0]) ? EvalResult{st[0], true, {}} : notFinite();
}

} // namespace

// Each name is looked up through a Scope over the list, newest entry first, so duplicate names
// resolve as in the text-based evaluate.
EvalResult FormulaEvaluator::evaluate(const CompiledFormula& formula,
                                      const Declarations& declarations) const {
    Scope scope;
    scope.base = &declarations;
    return runCompiled(formula, formula.ops_, formula.maxStack_, formula.names_.size(),
                       [&](qsizetype i, double& v) { return scope.find(formula.names_[i], v); });
}

EvalResult FormulaEvaluator::evaluate(const CompiledFormula& formula, const Lookup& lookup) const {
    // An empty std::function makes every name unknown: a formula with names fails, while one
    // without names still evaluates.
    return runCompiled(formula, formula.ops_, formula.maxStack_, formula.names_.size(),
                       [&](qsizetype i, double& v) { return lookup && lookup(formula.names_[i], v); });
}

// Builds the scope while collecting problems, then copies the view names into owned QStrings,
// since the views point into declarations. Failed items stay in the list as NaN, and error is
// assigned even when empty, which clears it.
Declarations FormulaEvaluator::parseDeclarations(const QString& declarations, QString* error) {
    Scope scope;
    scope.local.reserve(size_t(countItems(declarations)));
    QString problem;
    declareAll(declarations, scope, &problem);
    if (error)
        *error = problem;
    Declarations result;
    result.reserve(scope.local.size());
    for (const auto& [name, value] : scope.local)
        result.emplace_back(name.toString(), value);
    return result;
}

// Plain text replacement: "50%" becomes "50*0.01", which evaluates to 0.5. "%5" becomes "*0.015",
// which then fails to parse for want of an operand.
QString ConLegaExp(const QString& formula) {
    QString s = formula.trimmed();
    if (s.isEmpty())
        return QStringLiteral("0");
    s.replace(u'＋', u'+')
        .replace(u'－', u'-')
        .replace(u'×', u'*')
        .replace(u'÷', u'/')
        .replace(u'／', u'/')
        .replace(u'（', u'(')
        .replace(u'）', u')')
        .replace(QStringLiteral("％"), QStringLiteral("*0.01"))
        .replace(QStringLiteral("%"), QStringLiteral("*0.01"));
    return s;
}

// Walks back from the percent sign over number characters and requires from_chars to consume the
// whole run. "x12.5%" gives 12.5. "5-3%" gives the run "5-3"; from_chars stops at "-", so the
// result is 0.
double GetExpPerCoe(const QString& text) {
    auto pos = text.indexOf(u'%');
    if (pos < 0)
        pos = text.indexOf(u'％');
    if (pos < 0)
        return 0;
    auto start = pos;
    while (start > 0 && isNumChar(text.at(start - 1).unicode()))
        --start;
    const QStringView run = QStringView(text).mid(start, pos - start);
    if (!isNum(run))
        return 0;
    // A run such as "1.2.3" or "5-3" is made of number characters but is no number.
    std::string latin = run.toLatin1().toStdString();
    double v = 0;
    const auto r = std::from_chars(latin.data(), latin.data() + latin.size(), v);
    if (r.ec != std::errc() || r.ptr != latin.data() + latin.size() || !std::isfinite(v))
        return 0;
    return v;
}

// Scales by 10^digits, nudges 1e-10 away from zero, rounds half away from zero and scales back.
// For 2.675 with 2 digits, s is about 267.49999999999997; the nudge lifts it past 267.5, round
// gives 268, and the result is 2.68.
double tvoRound(double value, int digits) {
    if (!std::isfinite(value))
        return value;
    // For large digits pow can overflow, or s can pass 2^52; either way the value is returned
    // unchanged.
    digits = std::clamp(digits, 0, 255);
    const double f =
        digits < int(kPowersOfTen.size()) ? kPowersOfTen[size_t(digits)] : std::pow(10.0, digits);
    double s = value * f;
    // Beyond 2^52 a double has no fraction left to round.
    if (!std::isfinite(s) || std::fabs(s) >= 4503599627370496.0)
        return value;
    s += s >= 0 ? 0.0000000001 : -0.0000000001;
    return std::round(s) / f;
}

// Takes the first maximal run of "-", "." and digits without checking that it forms a number:
// "a-b" gives "-", and "v1.2.3x" gives "1.2.3".
QString GetNumStr(const QString& text) {
    const QChar* b = text.constData();
    const QChar* e = b + text.size();
    const QChar* p = std::find_if(b, e, [](QChar c) { return isNumChar(c.unicode()); });
    if (p == e)
        return QStringLiteral("0");
    const QChar* q = std::find_if(p, e, [](QChar c) { return !isNumChar(c.unicode()); });
    return QString(p, q - p);
}

bool IsNum(const QString& text) {
    return isNum(text);
}

// Comparing with 0 also catches -0.0, which to_chars would print as "-0". The widest shortest
// fixed form, for the smallest subnormal, is about 327 characters with its sign, so 400 bytes is
// enough.
QString formatNumber(double value) {
    if (value == 0)
        return QStringLiteral("0");
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return QString::fromLatin1(buf, r.ptr - buf);
}

// Strips at most one sign itself, since scanNumber reads none, and requires the scan to cover the
// rest. "+-5" fails because the "-" left after the "+" is no digit. Underflow reads as 0; overflow
// fails.
bool parseNumber(QStringView text, double& value) {
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return false;
    const char16_t* b = chars(text);
    const char16_t* e = b + text.size();
    const char16_t* after = b;
    double v = 0;
    if (scanNumber(b, e, v, after) != NumberScan::Ok || after != e)
        return false;
    value = negative ? -v : v;
    return true;
}

} // namespace quarno
