// Formula evaluation as the fee chain uses it: one declaration list of budget variables,
// then a fee formula per row.
#include "Formula.h"

#include <benchmark/benchmark.h>

using namespace quarno;

namespace {

// The declarations are separated by semicolons, and later names are built from earlier ones. For
// example, 人工费 uses 技工总工日, 技工单价, 普工总工日 and 普工单价, so evaluation must resolve chains of names.
const QString kDeclarations =
    QStringLiteral("技工总工日=1234.567;普工总工日=2345.678;技工单价=48;普工单价=19;"
                   "人工费=技工总工日*技工单价+普工总工日*普工单价;材料费=345678.9;主要材料费=300000.5;"
                   "辅助材料费=主要材料费*3*0.01;机械使用费=23456.78;仪表使用费=3456.7;"
                   "直接工程费=人工费+材料费+机械使用费+仪表使用费;环境保护费=1234.5;文明施工费=2345.6;"
                   "工地器材搬运费=3456.7;工程干扰费=456.7;临时设施费=5678.9;措施费=12345.67;"
                   "直接费=直接工程费+措施费;规费=6789.01;企业管理费=7890.12;间接费=规费+企业管理费;"
                   "利润=人工费*30*0.01;税金=(直接费+间接费+利润)*3.41*0.01;表四材料—总计=456789.01;"
                   "设备费=98765.43");
// This is the same expression as the right side of 税金 in kDeclarations, so it goes through the
// deepest chain.
const QString kFormula = QStringLiteral("(直接费+间接费+利润)*3.41*0.01");

// Each iteration parses both the declarations and the formula from text before evaluating.
void BM_EvaluateFromText(benchmark::State& state) {
    const FormulaEvaluator ev;
    for (auto _ : state) {
        EvalResult r = ev.evaluate(kFormula, kDeclarations);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_EvaluateFromText);

// The declarations are parsed once outside the loop. The difference from BM_EvaluateFromText is
// the cost of parsing them.
void BM_EvaluateWithParsedDeclarations(benchmark::State& state) {
    const FormulaEvaluator ev;
    const Declarations decls = FormulaEvaluator::parseDeclarations(kDeclarations);
    for (auto _ : state) {
        EvalResult r = ev.evaluate(kFormula, decls);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_EvaluateWithParsedDeclarations);

void BM_EvaluateCompiled(benchmark::State& state) {
    const FormulaEvaluator ev;
    const Declarations decls = FormulaEvaluator::parseDeclarations(kDeclarations);
    // The formula is also prepared once, so each iteration only evaluates.
    const CompiledFormula formula = FormulaEvaluator::compile(kFormula);
    for (auto _ : state) {
        EvalResult r = ev.evaluate(formula, decls);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_EvaluateCompiled);

void BM_ParseDeclarations(benchmark::State& state) {
    for (auto _ : state) {
        Declarations d = FormulaEvaluator::parseDeclarations(kDeclarations);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_ParseDeclarations);

void BM_TvoRound(benchmark::State& state) {
    double v = 1234.5678;
    for (auto _ : state) {
        // v moves by 0.001 each iteration, so the input never stays a constant the compiler could
        // fold. Rounding is to 2 decimals.
        benchmark::DoNotOptimize(tvoRound(v, 2));
        v += 0.001;
    }
}
BENCHMARK(BM_TvoRound);

} // namespace
