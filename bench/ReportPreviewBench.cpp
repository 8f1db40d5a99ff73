// What the preview page makes the user wait for, measured on real projects: the Table 3A report
// of a 2,000-item work from its project (template read, rows read, laid out, page 1 painted), and
// the greying of the report list of a 20-work project (which reports print anything), by full
// reads of every report as the list once did and by the check it uses now.

#include "FeeChain.h"
#include "ProjectFixture.h"
#include "ReportCatalogue.h"
#include "ReportPainter.h"
#include "ReportPreparation.h"
#include "Table3Calc.h"
#include "Table3Records.h"
#include "WorkList.h"
#include "WorkParameters.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <memory>

using namespace quarno;
using namespace quarno::reports;

namespace {

void ensureGui() {
    static std::unique_ptr<QGuiApplication> app;
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quarno_bench";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
}

// Fee templates and `items` quota items of the sample library (quantities 1 to 7), recomputed.
// `equipment`: the work counts imported and non-installed equipment and small building works
// (their lists stay empty).
void seedWork(test::ProjectFixture& f, FeeChain& chain, qint64 g, int items, bool equipment = false) {
    if (equipment)
        for (const char* p : {"b4YJQC", "b4BAZSB", "b5XXJZF"})
            SetWorkParameter(*f.dm, *f.project, g, QString::fromLatin1(p), QStringLiteral("-1"));
    {
        WriteBatch tx(*f.project);
        WorkContext ctx = f.context(g);
        chain.ImportFeeTemplate(ctx);
        chain.ImportOtherFeeTemplate(ctx);
        seedNewWorkTable3(*f.dm, *f.project, g, "1YD1");
        const QueryResult library = f.project->query("SELECT ID FROM deB ORDER BY ID");
        for (int i = 0; i < items; ++i) {
            const qint64 row =
                appendQuotaItem(*f.dm, *f.project, g, library.rows[i % library.size()][0].toLongLong(), "");
            f.project->exec("UPDATE B3J SET SL=?2 WHERE ID=?1", {row, 1 + i % 7});
        }
    }
    WorkContext ctx = f.context(g);
    RecomputeAllQuotaRows(ctx);
    chain.recomputeAll(ctx);
}

ReportContext contextOf(test::ProjectFixture& f) {
    ReportContext ctx(*f.project);
    for (const WorkEntry& w : WorkList::works(*f.project))
        ctx.works << w.id;
    return ctx;
}

// prepareSection of the Table 3A report, as the preview page prepares one report, and page 1
// painted at 96 dpi.
void BM_ReportTable3aPreviewOfProject(benchmark::State& state) {
    ensureGui();
    test::ProjectFixture f;
    if (!f.isValid()) {
        state.SkipWithError("no project fixture");
        return;
    }
    FeeChain chain(f.libraryFile, f.management.get());
    seedWork(f, chain, f.gcid, int(state.range(0)));
    const ReportContext ctx = contextOf(f);
    QList<CatalogueEntry> chosen;
    for (const CatalogueEntry& e : ReportCatalogue::list(*f.management, ctx, QString(), false))
        if (e.kind == kind::kTable3A)
            chosen << e;
    const QList<ReportSection> sections = ReportCatalogue::sections(ctx, chosen);
    if (sections.size() != 1) {
        state.SkipWithError("no Table 3A report");
        return;
    }
    PreparationOptions opt;
    opt.programFolder = QStringLiteral(QUARNO_BENCH_DIST_DIR);
    opt.templateSet = QStringLiteral("A4横向模板");
    QImage image(1123, 794, QImage::Format_ARGB32_Premultiplied);
    int pages = 0;
    for (auto _ : state) {
        PreparedDocument doc;
        QString error;
        if (!prepareSection(ctx, sections[0], opt, doc, &error) || doc.isEmpty()) {
            state.SkipWithError(qPrintable(error.isEmpty() ? QStringLiteral("no pages") : error));
            return;
        }
        pages = doc.pageCount();
        image.fill(Qt::white);
        QPainter p(&image);
        paintPage(p, doc.pages.first(), 96 / 25.4);
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_ReportTable3aPreviewOfProject)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 0: every report read in full for each work until one has rows (the list's former
// way); 1: ReportCatalogue::withData. Twenty works of 100 items each; with equipment counted, so
// the list offers the equipment, import and small-works tables, which print nothing.
void BM_ReportListGreying(benchmark::State& state) {
    ensureGui();
    test::ProjectFixture f;
    if (!f.isValid()) {
        state.SkipWithError("no project fixture");
        return;
    }
    FeeChain chain(f.libraryFile, f.management.get());
    seedWork(f, chain, f.gcid, 100, true);
    for (int i = 2; i <= 20; ++i)
        seedWork(f, chain, f.addWork(QStringLiteral("工程%1").arg(i), QStringLiteral("线路管道工程")), 100,
                 true);
    const ReportContext ctx = contextOf(f);
    const QList<CatalogueEntry> entries = ReportCatalogue::list(*f.management, ctx, QString(), false);
    const bool cheap = state.range(0) == 1;
    int greyed = 0;
    for (auto _ : state) {
        QList<bool> data;
        if (cheap) {
            data = ReportCatalogue::withData(ctx, entries);
        } else {
            for (const CatalogueEntry& e : entries) {
                bool any = false;
                for (qint64 g : ReportCatalogue::isProjectWide(e.kind) ? ctx.works.mid(0, 1) : ctx.works)
                    any = any ||
                          (e.kind == kind::kMaterials ? !ReportCatalogue::materialsKinds(ctx, g).isEmpty()
                                                      : reportData(ctx, {e.kind, g, QString()}).hasData);
                data << any;
            }
        }
        greyed = int(data.count(false));
    }
    state.counters["works"] = double(ctx.works.size());
    state.counters["entries"] = double(entries.size());
    state.counters["greyed"] = greyed;
}
BENCHMARK(BM_ReportListGreying)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
