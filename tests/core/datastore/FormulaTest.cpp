/*
 * Qt Test cases for the formula evaluator and its numeric text helpers. Each row of the main table
 * is evaluated three ways, from declaration text, from a parsed declaration list and from a
 * compiled formula, and all must agree on success and value, so one table fixes the grammar for
 * every route. Other tests fix exact error texts, declaration parsing, reuse of compiled formulas,
 * length and nesting limits, rewriting of printed formula text by ConLegaExp, rounding by
 * tvoRound, and parsing and formatting of numbers, ending with a seeded random round trip.
 */
#include "Formula.h"
#include "TestRegistry.h"

#include <QTest>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

using namespace quarno;

namespace {

// Every evaluation route must agree: declarations as text, pre-parsed, and compiled.
struct Outcome {
    double value;
    bool ok;
};

// Gives 'ok <value>' or 'failed: <error>' as the message shown when a QVERIFY2 check fails.
QString describe(const EvalResult& r) {
    return r.ok ? QStringLiteral("ok %1").arg(formatNumber(r.value)) : QStringLiteral("failed: ") + r.error;
}

} // namespace

class FormulaTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Declarations are 'name=value' items separated by semicolons. Failing rows expect 0.0 because
    // every failed evaluation must return 0.
    void evaluates_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("declarations");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("expected");
        const QString none;
        auto ok = [](const char* name, const QString& e, const QString& d, double v) {
            QTest::newRow(name) << e << d << true << v;
        };
        auto bad = [](const char* name, const QString& e, const QString& d) {
            QTest::newRow(name) << e << d << false << 0.0;
        };

        // Precedence, associativity, parentheses.
        ok("mul before add", "1+2*3", none, 7);
        ok("parentheses", "(1+2)*3", none, 9);
        ok("sub left assoc", "10-4-3", none, 3);
        ok("div left assoc", "100/10/5", none, 2);
        ok("mul div left to right", "8/2*4", none, 16);
        ok("fraction", "2*3/4", none, 1.5);
        ok("nested parentheses", "((2))*((3+(4)))", none, 14);
        ok("decimal sum", "0.1+0.2", none, 0.1 + 0.2);
        ok("blanks everywhere", " \t1 +\n2 ", none, 3);
        // U+3000, the ideographic space, separates tokens like a tab or a newline.
        ok("ideographic space", QStringLiteral("1\u3000+\u30002"), none, 3);

        // Unary signs.
        ok("unary minus binds tighter", "-2*3", none, -6);
        ok("minus of group", "-(2+3)", none, -5);
        ok("minus minus with blank", "- -2", none, 2);
        ok("binary minus then unary", "1- -2", none, 3);
        ok("minus plus", "1-+2", none, -1);
        ok("plus minus", "1+-2", none, -1);
        ok("plus with blank", "1+ +2", none, 3);
        ok("unary chain", "+-+2", none, -2);
        ok("times negative", "2*-3", none, -6);
        // A doubled '--' or '++' written together is rejected, but signs split by a blank or mixed
        // ('1- -2', '1-+2', '+-+2') read as unary signs, so '1--2' fails while '1- -2' gives 3.
        bad("adjacent minus minus", "1--2", none);
        bad("adjacent plus plus", "a++b", "a=1;b=2");
        bad("prefix decrement", "--1", none);
        bad("prefix increment", "++a", "a=1");
        bad("postfix decrement", "a--", "a=1");
        bad("triple minus", "---2", none);

        // Numbers.
        ok("leading zeros are decimal", "010", none, 10);
        ok("leading zeros not octal", "010+08", none, 18);
        ok("zeros both sides", "007.50", none, 7.5);
        ok("point forms", ".5+5.", none, 5.5);
        ok("exponent", "1e3", none, 1000);
        ok("negative exponent", "2.5E-2", none, 0.025);
        // A literal too small for a double reads as 0, but one too large fails instead of becoming
        // infinity.
        ok("underflow reads as zero", "1e-400", none, 0);
        bad("overflowing literal", "1e400", none);
        bad("exponent without digits", "1e", none);
        bad("two points", "1.2.3", none);
        bad("lone point", ".", none);
        bad("hex", "0x10", none);
        // A number glued to a name fails instead of meaning their product.
        bad("number glued to name", "3人工费", "人工费=1");

        // Syntax errors.
        bad("two operands", "1 2", none);
        bad("open parenthesis", "(1+2", none);
        bad("extra close", "1+2)", none);
        bad("empty parentheses", "()", none);
        bad("leading operator", "*2", none);
        bad("trailing operator", "2*", none);
        // Calls, assignment and comparison are outside the grammar; '=' belongs only to
        // declaration items.
        bad("call", "f(2)", "f=1");
        bad("assignment as expression", "a=1", none);
        bad("comparison", "1==1", none);
        // An empty or blank expression gives 0 without error, even with declarations present.
        ok("empty expression", "", none, 0);
        ok("blank expression", "   ", "a=1", 0);

        // Not finite.
        bad("division by zero", "1/0", none);
        bad("zero by zero", "0/0", none);
        bad("negative by zero", "-1/0", none);
        bad("infinite intermediate", "1/(1/0)", none);
        bad("overflow", "1e200*1e200", none);
        bad("division by zero variable", "a/b", "a=1;b=0");

        // Names.
        bad("unknown name", "x+1", none);
        // Names may hold CJK characters, an em dash, later digits, dots and underscores. The
        // longest name is read, so 小计2 and 小计 are separate: 5 - 1 = 4.
        ok("chinese name", "人工费*3.5*0.01", "人工费=1000", 35);
        ok("em dash in name", QStringLiteral("表四材料\u2014总计+1"), QStringLiteral("表四材料\u2014总计=99"),
           100);
        ok("trailing digit", "小计2*2", "小计2=3", 6);
        ok("prefix names differ", "小计2-小计", "小计=1;小计2=5", 4);
        ok("point inside name", "a.b+1", "a.b=1", 2);
        ok("latin names", "Ab_1*2", "Ab_1=21", 42);
        bad("names are case sensitive", "ab", "AB=1");
        ok("name inside parentheses", "(人工费)*2", "人工费=5", 10);

        // Declarations.
        ok("later wins", "a", "a=1;a=2", 2);
        ok("earlier items visible", "b", "a=2;b=a*3", 6);
        ok("self reference", "a", "a=1;a=a+1", 2);
        bad("forward reference undefined", "a", "a=b;b=1");
        // A name on the left may be wrapped in parentheses, even doubled or with blanks; it is
        // stored without them.
        ok("parenthesised name", "人工费*2", "(人工费)=5", 10);
        ok("blanks in parenthesised name", "人工费", "( 人工费 )=5", 5);
        ok("double parentheses", "a", "((a))=3", 3);
        ok("blanks around items", "a", "  a = 1 + 2 ; ", 3);
        ok("empty items", "a", ";;a=1;;", 1);
        // Items whose left side is not a valid name, or that have no '=', are skipped and define
        // nothing: 'x y=3' leaves x undefined.
        ok("name starting with digit skipped", "a", "1a=5;a=2", 2);
        ok("name with blank skipped", "a", "a b=3;a=1", 1);
        ok("empty name skipped", "a", "=5;a=1", 1);
        ok("name with operator skipped", "a", "a+b=5;a=1", 1);
        ok("name with dot first skipped", "a", ".a=5;a=1", 1);
        bad("skipped item defines nothing", "x", "x y=3");
        ok("bare expression ignored", "a", "a=1;a+1", 1);
        ok("bare junk ignored", "a", "a=1;)(", 1);
        // An item whose value fails leaves its name undefined, even if an earlier item set it.
        // This matters only when the name is used, and a later valid item defines it again.
        bad("failing value undefines", "a", "a=1;a=1/0");
        bad("failing value syntax", "a", "a=1=2");
        bad("empty value", "a", "a=");
        ok("unused failing item harmless", "b", "a=x;b=2", 2);
        ok("redefined after failure", "a", "a=x;a=4", 4);
        ok("values are expressions", "c", "a=2;b=3;c=(a+b)*a", 10);
        ok("chinese chain", "(直接费+间接费+利润)*3.41*0.01", "直接费=1000;间接费=200;利润=100",
           1300 * 3.41 * 0.01);

        // Scripts: items before the last statement declare.
        ok("script expression", "a=2;a*3", none, 6);
        ok("script adds to declarations", "a=2;a*b", "b=5", 10);
        ok("trailing semicolon", "1+2;", none, 3);
        ok("only semicolons", ";", none, 0);
    }

    // The text route must give the expected value, or 0.0 on failure, with an empty error exactly
    // when ok; the list and compiled routes must match it. Expressions with a semicolon are
    // scripts and skip the compiled route.
    void evaluates() {
        QFETCH(QString, expression);
        QFETCH(QString, declarations);
        QFETCH(bool, ok);
        QFETCH(double, expected);

        const FormulaEvaluator ev;
        const EvalResult fromText = ev.evaluate(expression, declarations);
        QVERIFY2(fromText.ok == ok, qPrintable(describe(fromText)));
        QCOMPARE(fromText.value, ok ? expected : 0.0);
        QCOMPARE(fromText.error.isEmpty(), ok);

        const Declarations parsed = FormulaEvaluator::parseDeclarations(declarations);
        const EvalResult fromList = ev.evaluate(expression, parsed);
        QVERIFY2(fromList.ok == ok, qPrintable(describe(fromList)));
        QCOMPARE(fromList.value, fromText.value);

        if (!expression.contains(u';')) {
            const CompiledFormula compiled = FormulaEvaluator::compile(expression);
            const EvalResult fromCode = ev.evaluate(compiled, parsed);
            QVERIFY2(fromCode.ok == ok, qPrintable(describe(fromCode)));
            QCOMPARE(fromCode.value, fromText.value);
        }
    }

    // Positions count characters from 1: the doubled minus in '1--2' starts at character 2, and
    // the stray operand in '1 2' is character 3. Of several unknown names the first one reached is
    // reported, and a declaration that failed reports its name as undefined.
    void errorTexts_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("declarations");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown") << "x+1" << QString() << "未定义的变量：x";
        QTest::newRow("first unknown") << "a+y+x"
                                       << "a=1"
                                       << "未定义的变量：y";
        QTest::newRow("failed declaration") << "a"
                                            << "a=1/0"
                                            << "未定义的变量：a";
        QTest::newRow("not finite") << "1/0" << QString() << "计算结果不是有限数";
        QTest::newRow("missing close") << "(1+2" << QString() << "公式语法错误：缺少“)”";
        QTest::newRow("incomplete") << "1+" << QString() << "公式语法错误：公式不完整";
        QTest::newRow("minus minus") << "1--2" << QString() << "公式语法错误：第2个字符处不能连写“--”";
        QTest::newRow("bad number") << "1.2.3" << QString() << "公式语法错误：数字“1.2.3”写法不对";
        QTest::newRow("extra token") << "1 2" << QString() << "公式语法错误：第3个字符处多出“2”";
        // The whole expression is read before any name is looked up.
        QTest::newRow("syntax before unknown") << "x+(" << QString() << "公式语法错误：公式不完整";
    }

    // The value must be 0.0 and the error text must match exactly.
    void errorTexts() {
        QFETCH(QString, expression);
        QFETCH(QString, declarations);
        QFETCH(QString, error);
        const EvalResult r = FormulaEvaluator().evaluate(expression, declarations);
        QVERIFY(!r.ok);
        QCOMPARE(r.value, 0.0);
        QCOMPARE(r.error, error);
    }

    // Parsing goes on past bad items and records the first problem. '1b' is skipped, c becomes 2,
    // d is kept as NaN because x is unknown, and '(e)' is stored as e: four entries. A later call
    // with no problem clears the text.
    void parseDeclarationsReportsFirstProblem() {
        QString problem;
        const Declarations d =
            FormulaEvaluator::parseDeclarations(QStringLiteral("a=1;1b=2;c=a*2;d=x;(e)=3"), &problem);
        QCOMPARE(problem, QStringLiteral("变量名“1b”不可用，已忽略"));
        QCOMPARE(d.size(), size_t(4));
        QCOMPARE(d[0], (std::pair<QString, double>(QStringLiteral("a"), 1)));
        QCOMPARE(d[1], (std::pair<QString, double>(QStringLiteral("c"), 2)));
        QCOMPARE(d[2].first, QStringLiteral("d"));
        QVERIFY(std::isnan(d[2].second));
        QCOMPARE(d[3], (std::pair<QString, double>(QStringLiteral("e"), 3)));

        FormulaEvaluator::parseDeclarations(QStringLiteral("a=1;b=2"), &problem);
        QVERIFY(problem.isEmpty());
    }

    // names() lists each name once, in order of first appearance. With 100, 50 and rate 10,
    // (100+50)*10*0.01+100 gives 115; appending a rate of 20 gives 130, so the last entry for a
    // name wins.
    void compiledFormulaIsReusable() {
        const FormulaEvaluator ev;
        const CompiledFormula f =
            FormulaEvaluator::compile(QStringLiteral("(直接费+间接费)*费率*0.01+直接费"));
        QVERIFY(f.isValid());
        QCOMPARE(f.names(),
                 QStringList({QStringLiteral("直接费"), QStringLiteral("间接费"), QStringLiteral("费率")}));
        Declarations d{
            {QStringLiteral("直接费"), 100}, {QStringLiteral("间接费"), 50}, {QStringLiteral("费率"), 10}};
        QCOMPARE(ev.evaluate(f, d).value, 115.0);
        d.emplace_back(QStringLiteral("费率"), 20);
        QCOMPARE(ev.evaluate(f, d).value, 130.0);

        // A Lookup returns false for a name it cannot supply; only 间接费 fails here, and it is
        // reported as undefined.
        const FormulaEvaluator::Lookup lookup = [](QStringView name, double& v) {
            v = name.size();
            return name != u"间接费";
        };
        const EvalResult missing = ev.evaluate(f, lookup);
        QVERIFY(!missing.ok);
        QCOMPARE(missing.error, QStringLiteral("未定义的变量：间接费"));

        // A formula that fails to compile is invalid, and evaluating it returns its compile error.
        const CompiledFormula broken = FormulaEvaluator::compile(QStringLiteral("1+"));
        QVERIFY(!broken.isValid());
        QCOMPARE(ev.evaluate(broken, d).error, broken.error());

        // Many names and a deep operand stack take the slow storage.
        QStringList terms;
        Declarations many;
        // Builds (v0+(v1+...(v99 followed by 100 closing parentheses: 100 names nested 100 deep,
        // each set to 1, summing to 100.
        for (int i = 0; i < 100; ++i) {
            terms << QStringLiteral("(v%1").arg(i);
            many.emplace_back(QStringLiteral("v%1").arg(i), 1);
        }
        const CompiledFormula wide = FormulaEvaluator::compile(terms.join(u'+') + QString(100, u')'));
        QVERIFY2(wide.isValid(), qPrintable(wide.error()));
        QCOMPARE(ev.evaluate(wide, many).value, 100.0);
    }

    // 2*1024*1024 copies of '1+' plus '1' make 4194305 characters. That input and 100000 nested
    // parentheses must both come back as failed results, with the syntax-error prefix for the long
    // one.
    void hugeInputsFailCleanly() {
        const FormulaEvaluator ev;
        QString huge = QStringLiteral("1+").repeated(2 * 1024 * 1024) + QStringLiteral("1");
        EvalResult r = ev.evaluate(huge, QString());
        QVERIFY(!r.ok);
        QCOMPARE(r.value, 0.0);
        QVERIFY(r.error.startsWith(QStringLiteral("公式语法错误：")));
        QVERIFY(!FormulaEvaluator::compile(huge).isValid());

        const QString deep = QString(100000, u'(') + u'1' + QString(100000, u')');
        QVERIFY(!ev.evaluate(deep, QString()).ok);

        // Nesting within the length limit but beyond the depth limit.
        const int depth = FormulaEvaluator::maxNestingDepth;
        const QString tooDeep = QString(depth + 1, u'(') + u'1' + QString(depth + 1, u')');
        r = ev.evaluate(tooDeep, QString());
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains(QStringLiteral("嵌套")));
        QVERIFY(!FormulaEvaluator::compile(tooDeep).isValid());
        // '-(' repeated maxNestingDepth times sits exactly at the limit and is accepted by both
        // the text and compiled routes.
        const QString deepest = QStringLiteral("-(").repeated(depth) + u'2' + QString(depth, u')');
        QCOMPARE(ev.evaluate(deepest, QString()).value, 2.0);
        QCOMPARE(ev.evaluate(FormulaEvaluator::compile(deepest), Declarations{}).value, 2.0);

        // Unary signs do not nest.
        QCOMPARE(ev.evaluate(QStringLiteral("- ").repeated(30001) + u'1', QString()).value, -1.0);

        // Long declarations are fine; one over-long item only loses its own variable.
        QString decls = QStringLiteral("a=1;").repeated(500000);
        // Only b refers to the over-long expression, so only b fails; a, defined 500000 times,
        // still reads 1 and a+1 gives 2.
        decls += QStringLiteral("b=") + huge + u';';
        r = ev.evaluate(QStringLiteral("a+1"), decls);
        QVERIFY(r.ok);
        QCOMPARE(r.value, 2.0);
        QVERIFY(!ev.evaluate(QStringLiteral("b"), decls).ok);
    }

    // Full-width brackets, signs and percent become ASCII, × and ÷ become * and /, and a percent
    // sign becomes *0.01. Text is trimmed, empty or blank text becomes '0', and other characters,
    // such as an em dash in a name, are kept.
    void conLegaExp_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expression");
        QTest::newRow("full width") << "（1＋2）×50％"
                                    << "(1+2)*50*0.01";
        QTest::newRow("percent") << "人工费×3.5%"
                                 << "人工费*3.5*0.01";
        QTest::newRow("division signs") << "a÷b／c－d"
                                        << "a/b/c-d";
        QTest::newRow("trimmed") << "  1% "
                                 << "1*0.01";
        QTest::newRow("blank") << "   "
                               << "0";
        QTest::newRow("empty") << ""
                               << "0";
        QTest::newRow("names untouched") << "表四材料—总计"
                                         << "表四材料—总计";
    }

    void conLegaExp() {
        QFETCH(QString, text);
        QFETCH(QString, expression);
        QCOMPARE(ConLegaExp(text), expression);
    }

    // Rewriting by ConLegaExp then evaluation: (1+2)*50*0.01 gives 1.5 and 10/4 gives 2.5.
    void formulaTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("declarations");
        QTest::addColumn<double>("expected");
        QTest::newRow("percent of group") << "（1＋2）×50％" << QString() << 1.5;
        QTest::newRow("labour fee rate") << "人工费×3.5%"
                                         << "人工费=1000" << 35.0;
        QTest::newRow("blank text") << "  " << QString() << 0.0;
        QTest::newRow("division sign") << "材料费÷4"
                                       << "材料费=10" << 2.5;
    }

    void formulaTexts() {
        QFETCH(QString, text);
        QFETCH(QString, declarations);
        QFETCH(double, expected);
        const EvalResult r = FormulaEvaluator().evaluate(ConLegaExp(text), declarations);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.value, expected);
    }

    // Halves round away from zero, even when the stored double lies just below the half: 2.675 is
    // held as about 2.67499999 yet gives 2.68. 2.5 gives 3, not the even 2. Negative digits act as
    // 0, and 1e20 or 255 digits leave the value unchanged.
    void tvoRound_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<double>("expected");
        QTest::newRow("negative half") << -2.675 << 2 << -2.68;
        QTest::newRow("1.005") << 1.005 << 2 << 1.01;
        QTest::newRow("2.675") << 2.675 << 2 << 2.68;
        QTest::newRow("0.285") << 0.285 << 2 << 0.29;
        QTest::newRow("1.115") << 1.115 << 2 << 1.12;
        QTest::newRow("zero") << 0.0 << 2 << 0.0;
        QTest::newRow("below half") << 1.4999 << 0 << 1.0;
        QTest::newRow("half up") << 0.5 << 0 << 1.0;
        QTest::newRow("half away from zero") << -0.5 << 0 << -1.0;
        QTest::newRow("even half up") << 2.5 << 0 << 3.0;
        QTest::newRow("quantity") << 1234.5678 << 3 << 1234.568;
        QTest::newRow("quantity half") << 1.0005 << 3 << 1.001;
        QTest::newRow("negative digits as zero") << 123.456 << -1 << 123.0;
        QTest::newRow("huge unchanged") << 1e20 << 2 << 1e20;
        QTest::newRow("many digits unchanged") << 0.1 << 255 << 0.1;
        QTest::newRow("money sum") << (0.1 + 0.2) << 2 << 0.3;
    }

    void tvoRound() {
        QFETCH(double, value);
        QFETCH(int, digits);
        QFETCH(double, expected);
        const double r = quarno::tvoRound(value, digits);
        // Exact == instead of QCOMPARE, whose double comparison is fuzzy, so a result one step off
        // the expected double fails.
        QVERIFY2(r == expected, qPrintable(quarno::formatNumber(r)));
    }

    // Parses the run of digits, points and minus signs just before a percent sign. The ASCII '%'
    // is searched before the full-width one, so '4％ 3%' gives 3. Runs that are not one number
    // ('5-3', '1.2.3') or are empty give 0, while '-2' and '.5' parse.
    void getExpPerCoe_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("labour rate") << "人工费×3.5%" << 3.5;
        QTest::newRow("full width percent") << "（1＋2）×50％" << 50.0;
        QTest::newRow("no percent") << "人工费×3" << 0.0;
        QTest::newRow("nothing numeric") << "人工费%" << 0.0;
        QTest::newRow("not a number") << "1.2.3%" << 0.0;
        QTest::newRow("minus inside") << "5-3%" << 0.0;
        QTest::newRow("negative") << "x-2%" << -2.0;
        QTest::newRow("leading point") << "x.5%" << 0.5;
        QTest::newRow("blank before") << "a 3%" << 3.0;
        QTest::newRow("first percent") << "3%与4%" << 3.0;
        QTest::newRow("ascii percent first") << "4％ 3%" << 3.0;
    }

    void getExpPerCoe() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(GetExpPerCoe(text), expected);
    }

    // Returns the first run of ASCII digits, points and minus signs as text, whether or not it is
    // one number ('1.2.3', '2-3'), and '0' when there is none; full-width digits do not count.
    void getNumStr_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("inside text") << "约12.5米"
                                     << "12.5";
        QTest::newRow("no digits") << "无"
                                   << "0";
        QTest::newRow("empty") << ""
                               << "0";
        QTest::newRow("negative") << "-3元"
                                  << "-3";
        QTest::newRow("first run only") << "a1.2.3b45"
                                        << "1.2.3";
        QTest::newRow("range") << "第2-3层"
                               << "2-3";
        QTest::newRow("full width digits") << "１２"
                                           << "0";
    }

    void getNumStr() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(GetNumStr(text), expected);
    }

    // After trimming, any text made only of ASCII digits, points and minus signs passes, so '-'
    // and '1.2.3' do; '+1', '1e3', empty text and inner blanks do not.
    void isNum_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("number") << "12.5" << true;
        QTest::newRow("trimmed") << " -12.5 " << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("minus only") << "-" << true;
        QTest::newRow("only number characters") << "1.2.3" << true;
        QTest::newRow("exponent") << "1e3" << false;
        QTest::newRow("plus") << "+1" << false;
        QTest::newRow("letters") << "12a" << false;
        QTest::newRow("inner blank") << "1 2" << false;
        QTest::newRow("full width") << "１２" << false;
    }

    void isNum() {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(IsNum(text), expected);
    }

    // Unlike IsNum, a whole number is required after trimming: one optional sign, an exponent
    // allowed, leading zeros read as decimal, and overflow rejected.
    void parseNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("expected");
        QTest::newRow("plain") << "12.5" << true << 12.5;
        QTest::newRow("signs and blanks") << " -3 " << true << -3.0;
        QTest::newRow("plus") << "+2" << true << 2.0;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("leading zero") << "010" << true << 10.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("sign only") << "-" << false << 0.0;
        QTest::newRow("two signs") << "--1" << false << 0.0;
        QTest::newRow("too large") << "1e999" << false << 0.0;
    }

    void parseNumber() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, expected);
        double v = 0;
        QCOMPARE(quarno::parseNumber(text, v), ok);
        if (ok)
            QCOMPARE(v, expected);
    }

    // Output has no exponent and enough digits to read back the same double: 0.1+0.2 keeps 17
    // significant digits, 1e20 is written out, minus zero prints as '0' and infinity as 'inf'.
    void formatNumber_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << 35.0 << "35";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("half") << 1.5 << "1.5";
        QTest::newRow("negative") << -2.68 << "-2.68";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("minus zero") << -0.0 << "0";
        QTest::newRow("binary fraction") << (0.1 + 0.2) << "0.30000000000000004";
        QTest::newRow("large") << 1e20 << "100000000000000000000";
        QTest::newRow("small") << 1e-7 << "0.0000001";
        QTest::newRow("money") << 123456789.125 << "123456789.125";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "inf";
    }

    void formatNumber() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(quarno::formatNumber(value), text);
    }

    // Seed 4417 makes the 6000 random values repeat each run. They span money amounts, amounts
    // rounded to cents and amounts scaled by 10^-300 to 10^300, plus the extreme doubles. Each
    // must print without 'e' and read back equal through parseNumber and the evaluator.
    void formatNumberRoundTrips() {
        std::mt19937_64 rng(4417);
        std::uniform_real_distribution<double> money(-1e9, 1e9);
        std::uniform_int_distribution<int> exponent(-300, 300);
        std::vector<double> values{std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                                   1.0 / 3, 2.675};
        for (int i = 0; i < 2000; ++i) {
            values.push_back(money(rng));
            values.push_back(quarno::tvoRound(money(rng), 2));
            values.push_back(money(rng) * std::pow(10.0, exponent(rng)));
        }
        const FormulaEvaluator ev;
        for (double v : values) {
            // Scaling by up to 10^300 can overflow to infinity, which has no plain decimal form,
            // so those values are skipped.
            if (!std::isfinite(v))
                continue;
            const QString text = quarno::formatNumber(v);
            QVERIFY2(!text.contains(u'e'), qPrintable(text));
            double back = 0;
            QVERIFY2(quarno::parseNumber(text, back) && back == v, qPrintable(text));
            const EvalResult r = ev.evaluate(text, QString());
            QVERIFY2(r.ok && r.value == v, qPrintable(text));
        }
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp.
QUARNO_TEST(FormulaTest)
#include "FormulaTest.moc"
