// Preparing and writing a long report: the Table 3A of a 2,000-item work (about 80 landscape
// pages) through the shipped template, laid out and written as PDF; the first page painted as
// the preview shows it; the same pages as a workbook.

#include "ReportExport.h"
#include "ReportLayout.h"
#include "ReportPainter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace quarno::reports;

namespace {

// Fonts need a GUI application; the benchmarks run without a display.
void ensureGuiApplication() {
    static std::unique_ptr<QGuiApplication> app;
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quarno_bench";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
}

ReportTemplate table3aTemplate() {
    ReportTemplate t;
    QList<TemplateError> errors;
    loadTemplate(QStringLiteral(QUARNO_BENCH_DIST_DIR "/Report/A4横向模板/表三甲(建筑安装工程量预算表).xml"),
                 t, errors);
    return t;
}

// `distinct`: every row's name, code and quantity its own, so that no measured width repeats.
ReportData table3aRows(int items, bool distinct = false) {
    ReportData d;
    d.kind = 6;
    d.variables = {
        {"DXMC", "大工程"}, {"JSDW", "某广电网络公司"}, {"BGBH", "GD-B3J"}, {"FZR", "张三"}, {"SHR", "李四"},
        {"BZR", "王五"},    {"BZRQ", "2009年03月05日"}};
    d.main.fields = {"XH", "BH", "XM", "DW", "SL", "JG", "PG", "JGHJ", "PGHJ"};
    for (int i = 0; i < items; ++i) {
        const double sl = distinct ? 1 + i * 0.013 : 1 + i % 50;
        QString name = i % 9 == 0 ? QStringLiteral("敷设埋式光缆（36芯以下）穿越铁路、公路及其他障碍物")
                                  : QStringLiteral("安装光缆接头盒");
        if (distinct)
            name += QStringLiteral("（第%1段）").arg(i + 1);
        d.main.rows.append(
            {i + 1,
             distinct ? QStringLiteral("TXL%1-%2").arg(1 + i % 7).arg(i, 4, 10, QLatin1Char('0'))
                      : QStringLiteral("TXL%1-%2").arg(1 + i % 7).arg(i % 100, 3, 10, QLatin1Char('0')),
             name, QStringLiteral("千米条"), sl, 12.5, 3.25, sl * 12.5, sl * 3.25});
    }
    d.main.rows.append({QVariant(), QVariant(), QStringLiteral("合计"), QVariant(), QVariant(), QVariant(),
                        QVariant(), 12345.5, 3210.25});
    return d;
}

void BM_ReportTable3aToPdf(benchmark::State& state) {
    ensureGuiApplication();
    const ReportTemplate t = table3aTemplate();
    const ReportData d = table3aRows(int(state.range(0)));
    QTemporaryDir dir;
    int pages = 0;
    for (auto _ : state) {
        const PreparedDocument doc = layoutReport(t, d);
        pages = doc.pageCount();
        writePdf(doc, dir.filePath(QStringLiteral("b3j.pdf")));
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_ReportTable3aToPdf)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 2: 1 with every row's texts distinct.
void BM_ReportTable3aFirstPreviewPage(benchmark::State& state) {
    ensureGuiApplication();
    const ReportTemplate t = table3aTemplate();
    const ReportData d = table3aRows(int(state.range(0)), state.range(1) == 1);
    QImage image(1123, 794, QImage::Format_ARGB32_Premultiplied); // the page at 96 dpi
    for (auto _ : state) {
        const PreparedDocument doc = layoutReport(t, d);
        image.fill(Qt::white);
        QPainter p(&image);
        paintPage(p, doc.pages.first(), 96 / 25.4);
    }
}
BENCHMARK(BM_ReportTable3aFirstPreviewPage)
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReportTable3aToXlsx(benchmark::State& state) {
    ensureGuiApplication();
    const ReportTemplate t = table3aTemplate();
    const PreparedDocument doc = layoutReport(t, table3aRows(int(state.range(0))));
    QTemporaryDir dir;
    for (auto _ : state)
        writeXlsx(doc, dir.filePath(QStringLiteral("b3j.xlsx")));
}
BENCHMARK(BM_ReportTable3aToXlsx)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
