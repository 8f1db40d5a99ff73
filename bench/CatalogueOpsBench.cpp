// Commands over many projects: rebuilding the catalogue of 1,000 project files, the statistics
// workbook of 500 of them, and exporting 100 into one package against zipping the same files with
// libarchive alone. Every project file has 5 single works of 200 Table 3 items, their Table 1
// rows and 40 Table 4 lines each. The files are copies of one generated file (same salt): each
// open still deciphers, inflates and verifies a whole file, and the key of the shipped password
// is derived once per process, as the program does.
#include "Catalogue.h"
#include "CatalogueBrowser.h"
#include "Package.h"
#include "ProjectFileOps.h"
#include "ProjectStatistics.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quarno;

namespace {

// projects() builds one set of 1,000 project files on first use, and all three benchmarks reuse
// it.
struct ManyProjects {
    // Members are constructed in declaration order, so env exists before the constructor passes
    // env.paths() to TDM.
    test::TestEnv env{true};
    ScriptedPrompt prompt;
    // dm is held in a unique_ptr so that ~ManyProjects can destroy it before it removes
    // managementCopy.
    std::unique_ptr<TDM> dm;
    QString managementCopy;
    QString folder;
    bool ok = false;

    ManyProjects() {
        dm = std::make_unique<TDM>(env.paths(), Secrets::defaults(), &prompt);
        managementCopy = dm->DecDataFile(env.paths().program(QStringLiteral("BZ/GL.bgl")));
        // DecDataFile reports failure with an empty path. ok holds only if the copy exists and
        // openManagement accepts it.
        ok = !managementCopy.isEmpty() && dm->openManagement(managementCopy);
        folder = env.paths().program(QStringLiteral("项目文件/"));
        QDir().mkpath(folder);
        const QString first = folder + QStringLiteral("p0000.gdxm");
        // Only p0000 is generated. The loop copies it to p0001..p0999, with the number padded to
        // four digits, and stops at the first failed copy with ok false.
        ok = ok && makeProject(first);
        for (int i = 1; ok && i < 1000; ++i)
            ok = QFile::copy(first, folder + QStringLiteral("p%1.gdxm").arg(i, 4, 10, QLatin1Char('0')));
    }
    ~ManyProjects() {
        // dm is destroyed first, then the deciphered management copy is deleted.
        dm.reset();
        QFile::remove(managementCopy);
    }

    // The project is built from a deciphered copy of BZ/XM.bxm inside one WriteBatch. Because good
    // is chained with &&, every exec after the first failure is skipped.
    bool makeProject(const QString& file) {
        const QString copy = dm->DecDataFile(env.paths().program(QStringLiteral("BZ/XM.bxm")));
        auto db = Database::open(copy);
        if (!db)
            return false;
        bool good = true;
        {
            WriteBatch tx(*db);
            good = db->exec(
                QStringLiteral("INSERT INTO JBXX(ID,XM,XMMC,XMBH,XMJD,PX,GCZJ) VALUES(900,1,'生成项目',"
                               "'SC-1','预算',0,5000)"));
            // There are five works with GCID 1..5. Each gets 200 items at PX 1..200 and one row at
            // PX 999999 holding 800 and 600.
            for (int w = 1; w <= 5; ++w) {
                good =
                    good && db->exec(QStringLiteral("INSERT INTO JBXX(ID,XM,XMMC,PX,GCZJ,ZYLB) VALUES(?1,0,"
                                                    "'单项工程'||?1,?1,1000,'线路管道工程')"),
                                     {w});
                // The values cycle from 1 to 7. For example, i = 9 gives PX 10, the code
                // 'TXL1-0010' and the value 3.
                for (int i = 0; i < 200; ++i)
                    good = good &&
                           db->exec(QStringLiteral("INSERT INTO B3J(GCID,PX,BH,XM,DW,SL,JGHJ,PGHJ) "
                                                   "VALUES(?1,?2,'TXL1-00'||?2,'布放光缆','千米',?3,?3,?3)"),
                                    {w, i + 1, 1 + i % 7});
                good = good && db->exec(QStringLiteral("INSERT INTO B3J(GCID,PX,JGHJ,PGHJ) VALUES(?1,999999,"
                                                       "800,600)"),
                                        {w});
                good = good && db->exec(QStringLiteral("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,HJ,JZGCF,AZSB) "
                                                       "VALUES(?1,0,11,?1,'单项工程'||?1,1000,100,200)"),
                                        {w});
                // Every fifth line gets XMLX 13 and the others 3. LB cycles through 10..60. For
                // example, i = 7 gives XMLX 3, LB 20, SL 8 and JG 9.5.
                for (int i = 0; i < 40; ++i)
                    good = good &&
                           db->exec(QStringLiteral("INSERT INTO B4(GCID,XMLX,LB,LY,DH,MC,GG,DW,SL,JG) "
                                                   "VALUES(?1,?2,?3,20,'C'||?4,'材料'||?4,'规格','m',?5,?6)"),
                                    {w, i % 5 == 0 ? 13 : 3, 10 + i % 6 * 10, i, 1 + i % 9, 2.5 + i});
            }
            // This GCID 0 row holds 5000, the sum of the five works' HJ of 1000, matching GCZJ of
            // the JBXX row 900.
            good =
                good && db->exec(QStringLiteral("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,HJ) VALUES(0,0,17,1701,"
                                                "'总计',5000)"));
        }
        // The batch scope has ended and the connection is released before EncDataFile packs the
        // copy into the project file.
        db.reset();
        return good && dm->EncDataFile(copy, file, true);
    }
};

ManyProjects& projects() {
    static ManyProjects p;
    return p;
}

void BM_RebuildCatalogue(benchmark::State& state) {
    ManyProjects& p = projects();
    if (!p.ok) {
        state.SkipWithError("no generated projects");
        return;
    }
    // With Iterations(1), the single timed pass is the rebuild, and the count read afterwards
    // reflects it.
    for (auto _ : state)
        Catalogue(*p.dm).rebuildCatalogue(QStringLiteral(".\\项目文件"), nullptr);
    state.counters["projects"] = Catalogue(*p.dm).projectCount();
}
BENCHMARK(BM_RebuildCatalogue)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Statistics(benchmark::State& state) {
    ManyProjects& p = projects();
    if (!p.ok) {
        state.SkipWithError("no generated projects");
        return;
    }
    // The rebuild and the ticking run outside the loop. mid takes the first range(0) ticked
    // projects (500 here), or fewer if fewer are ticked.
    Catalogue(*p.dm).rebuildCatalogue(QStringLiteral(".\\项目文件"), nullptr);
    CatalogueBrowser(*p.dm).tickAll();
    ProjectStatistics stats(*p.dm);
    const QList<StatisticsProject> chosen = stats.tickedProjects().mid(0, int(state.range(0)));
    QTemporaryDir out;
    for (auto _ : state)
        stats.write(chosen, out.filePath(QStringLiteral("s.xlsx")));
    state.counters["projects"] = double(chosen.size());
}
BENCHMARK(BM_Statistics)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

// 0: the export command's work (info.ini from the catalogue, staging, package); 1: the same
// files zipped by writePackage alone.
void BM_ExportPackage(benchmark::State& state) {
    ManyProjects& p = projects();
    if (!p.ok) {
        state.SkipWithError("no generated projects");
        return;
    }
    Catalogue(*p.dm).rebuildCatalogue(QStringLiteral(".\\项目文件"), nullptr);
    QList<int> ids;
    QList<PackageEntry> entries;
    // This takes up to 100 catalogue rows where ZLID equals FLID, in PX order. Each path goes
    // through XDToZD, and each file enters the package under its bare file name.
    for (const auto& row :
         p.dm->acSys()
             ->query(QStringLiteral("SELECT ID, XMLJ FROM glXMGL WHERE ZLID=FLID ORDER BY PX LIMIT 100"))
             .rows) {
        ids << row[0].toInt();
        const QString file = p.dm->XDToZD(row[1].toString());
        entries << PackageEntry{file, QFileInfo(file).fileName()};
    }
    ProjectFileOps ops(*p.dm);
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("e-QNKX17.zip"));
    for (auto _ : state) {
        // Argument 0 times the whole export command. Argument 1 zips the same files with
        // writePackage alone, so the gap between them is the command's own work.
        if (state.range(0) == 0)
            ops.exportTo(target, ids);
        else
            writePackage(target, entries);
    }
    // The counter shows the size of the last package written.
    state.counters["MB"] = double(QFileInfo(target).size()) / 1e6;
}
BENCHMARK(BM_ExportPackage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
