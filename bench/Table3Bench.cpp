// Recomputing Table 3 of one large single work through the calculation driver's leave-page
// path: labour totals of every quota row, the Table 3A totals, Tables 3B and 3C, the serial
// numbers and the Table 3/4 variables.

#include "CalcDriver.h"
#include "IniFile.h"
#include "QuotaLibrary.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "Table3Calc.h"
#include "Table3Records.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using namespace quarno;

namespace {

// A project working copy with one line work of `items` quota items taken from the sample
// library in turn, about eight resource lines per item, quantities 1 … 50 and every tenth item
// adjusted (labour, machine and instrument ×1.1).
struct LargeWork {
    QTemporaryDir work;
    ScriptedPrompt prompt;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Database> project;
    LinkedQuotaLibrary library;
    QString projectCopy;
    qint64 gcid = 0;
    std::unique_ptr<CalcDriver> driver;

    explicit LargeWork(int items) {
        const AppPaths paths = AppPaths::at(QStringLiteral(QUARNO_BENCH_DIST_DIR), work.path());
        dm = std::make_unique<TDM>(paths, Secrets::defaults(), &prompt);
        dm->EvalShowMsg = false;
        projectCopy = dm->DecDataFile(paths.program(QStringLiteral("BZ/XM.bxm")));
        project = Database::open(projectCopy);
        if (!project)
            return;
        const QString libraryFile = paths.program(QStringLiteral("定额库/广电定额2008版.bde"));
        if (!library.open(*dm, *project, libraryFile))
            return;
        project->exec(QStringLiteral("INSERT INTO JBXX(XMMC,XM,PX) VALUES('大项目',1,0)"));
        project->exec(
            QStringLiteral("INSERT INTO JBXX(XMMC,XM,ZYLB,PX) VALUES('大工程',0,'线路管道工程',1)"));
        gcid = project->lastInsertId();
        seedWorkParameters(*dm, *project, gcid, IniFile(paths.configFile()));
        SetWorkParameter(*dm, *project, gcid, QStringLiteral("xxSGDQ"), QStringLiteral("1"));
        driver = std::make_unique<CalcDriver>(*dm, *project, gcid);
        WorkContext& ctx = driver->context();
        seedNewWorkTable3(*dm, *project, gcid, QStringLiteral("1YD1"));
        ApplyConstructionArea(ctx, 1);

        std::vector<qint64> libraryIds;
        for (const auto& row : project->query(QStringLiteral("SELECT ID FROM deB ORDER BY PX")).rows)
            libraryIds.push_back(row[0].toLongLong());
        WriteBatch tx(*project);
        for (int i = 0; i < items; ++i)
            appendQuotaItem(*dm, *project, gcid, libraryIds[size_t(i) % libraryIds.size()], QString());
        deleteBlankLines(*dm, *project, gcid);
        project->exec(QStringLiteral("UPDATE B3J SET SL=(PX % 50)+1 WHERE GCID=?1 AND PX<666660"), {gcid});
        project->exec(
            QStringLiteral("UPDATE B3J SET TZGS='*1.1', HSS='x' WHERE GCID=?1 AND PX<666660 AND PX % 10=0"),
            {gcid});
        project->exec(QStringLiteral("UPDATE B3Y_B SET TZGS='*1.1' WHERE DEPX % 10=0 AND CJLX IN (23,33)"));
        // Repeat the items' own lines until there are about eight per item.
        const QString columns =
            QStringLiteral("GCID,DEID,FLID,DH,MC,GG,DW,DWL,DWYL,JG,LB,LY,CJLX,DEPX,PX,HSDWYL,HSJG,TZGS");
        for (;;) {
            const int lines =
                project->scalar(QStringLiteral("SELECT count(*) FROM B3Y_B WHERE DEPX<666660")).toInt();
            const int missing = items * 8 - lines;
            if (missing <= 0)
                break;
            project->exec(QStringLiteral("INSERT INTO B3Y_B(%1) SELECT %1 FROM B3Y_B WHERE DEPX<666660 "
                                         "ORDER BY ID LIMIT ?1")
                              .arg(columns),
                          {missing});
        }
    }

    ~LargeWork() {
        driver.reset();
        library.close();
        project.reset();
        QFile::remove(projectCopy);
    }

    // What leaving Table 3A after edits of every row costs.
    void recompute() {
        WorkContext& ctx = driver->context();
        RecomputeAllQuotaRows(ctx);
        ComputeTable3Totals(ctx);
        driver->OnLeavePage(EditorPage::Table3, EditorPage::Table2);
    }
};

LargeWork& work(int items) {
    static std::map<int, std::unique_ptr<LargeWork>> cache;
    auto& slot = cache[items];
    if (!slot)
        slot = std::make_unique<LargeWork>(items);
    return *slot;
}

void BM_Table3Recompute(benchmark::State& state) {
    LargeWork& w = work(int(state.range(0)));
    if (!w.driver) {
        state.SkipWithError("cannot build the project");
        return;
    }
    w.recompute();
    for (auto _ : state)
        w.recompute();
    state.counters["lines"] =
        w.project->scalar(QStringLiteral("SELECT count(*) FROM B3Y_B WHERE DEPX<666660")).toDouble();
    state.counters["messages"] = w.prompt.messages.size();
}

} // namespace

BENCHMARK(BM_Table3Recompute)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
