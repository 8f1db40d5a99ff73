/*
 * Exercises ProjectFileOps on a fixture of three catalogued projects: copying whole or partial
 * projects, deleting projects or single works into zip packages in the recycle folder, cleaning
 * unmanaged files out of the project folder, exporting and importing packages, and taking in
 * project files from other folders. Each test builds a fresh Catalogued fixture, acts through ops,
 * then checks the prompt texts shown, the catalogue rows in glXMGL, the files in the project
 * folder and, when a package is written, its members and info.ini. The prompt object takes preset
 * answers and file names and records every text shown, so expected text lists also pin the order
 * of dialogs. The date is fixed, so package names are predictable.
 */
#include "ProjectFileOps.h"
#include "Catalogue.h"
#include "CatalogueBrowser.h"
#include "CatalogueFixture.h"
#include "IniFile.h"
#include "Package.h"
#include "ScopedFile.h"
#include "TestRegistry.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;
using test::DataModuleFixture;
using test::ProjectRow;
using test::WorkRow;

namespace {

// Returns an empty array when the file cannot be opened, so a deleted file compares unequal to any
// nonempty snapshot taken before.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Three catalogued projects in the system project folder: 甲 (works 1, 2,
// 3 with 100, 200, 300 and Table 1 rows for DepID 0 and 1), 乙 (one work)
// and 丙 (one work).
struct Catalogued : DataModuleFixture {
    // Creates the three project files, then rebuilds the catalogue from the project folder; the &&
    // chain stops at the first failure, and ok tells the tests whether every step succeeded, which
    // each test checks first.
    Catalogued() {
        ok = makeProject(QStringLiteral("a.gdxm"), {QStringLiteral("甲"), QStringLiteral("XM-1")},
                         {{1, QStringLiteral("一"), 1, 100},
                          {2, QStringLiteral("二"), 2, 200},
                          {3, QStringLiteral("三"), 3, 300}}) &&
             makeProject(QStringLiteral("b.gdxm"), {QStringLiteral("乙"), QStringLiteral("XM-2")},
                         {{1, QStringLiteral("乙一"), 1, 50}}) &&
             makeProject(QStringLiteral("c.gdxm"), {QStringLiteral("丙"), QStringLiteral("XM-3")},
                         {{4, QStringLiteral("丙四"), 1, 70}}) &&
             Catalogue(*dm).rebuildCatalogue(QStringLiteral(".\\项目文件"), nullptr);
        // ops exists only after the catalogue is built; today is fixed so recycled and exported
        // package names carry 20240506.
        ops = std::make_unique<ProjectFileOps>(*dm);
        ops->today = QDate(2024, 5, 6);
    }
    // Makes a working copy holding the project row and works, adds Table 1 rows and the project
    // total, then stores it into the project folder through EncDataFile. It never touches the
    // catalogue, so a file made after construction is unmanaged.
    bool makeProject(const QString& name, const ProjectRow& project, const QList<WorkRow>& works) {
        const QString copy = makeWorkingCopy(project, works);
        auto db = Database::open(copy);
        bool good = db != nullptr;
        double total = 0;
        // Each work gets two B1 rows: DepID 0 with HJ equal to its amount and DepID 1 with one
        // more, JZGCF a tenth. For 甲, works of 100, 200 and 300 sum to 600.
        for (const WorkRow& w : works) {
            total += w.gczj;
            for (int dep : {0, 1})
                good =
                    good &&
                    db->exec(QStringLiteral("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,HJ,JZGCF) VALUES(?1,?2,11,"
                                            "?3,?4,?5,?6)"),
                             {w.id, dep, w.px, w.name, w.gczj + dep, w.gczj / 10});
        }
        // Totals rows use GCID 0, and the DepID 1 total exceeds DepID 0 by the number of works,
        // matching the per-work rows; for 甲 HJ is 600 and 603 and JZGCF is 60.
        for (int dep : {0, 1})
            good =
                good &&
                db->exec(QStringLiteral("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,HJ,JZGCF) VALUES(0,?1,17,1701,"
                                        "'总计',?2,?3)"),
                         {dep, total + dep * works.size(), total / 10});
        // The row chosen by WHERE XM gets the sum as GCZJ; copy and partial delete are later
        // checked against this figure.
        good = good && db->exec(QStringLiteral("UPDATE JBXX SET GCZJ=?1 WHERE XM"), {total});
        // Releases the database before EncDataFile reads the copy.
        db.reset();
        return good && dm->EncDataFile(copy, projectFolder() + name, true);
    }
    // ZLID equal to FLID selects a project node rather than a work node; the result is 0 when no
    // project has that name.
    int projectId(const QString& name) {
        return ac()
            .scalar(QStringLiteral("SELECT ID FROM glXMGL WHERE ZLID=FLID AND XMMC=?1"), {name}, 0)
            .toInt();
    }
    // Resolves a name to its id and lets ops fill the CatalogueProject that copy and delete take.
    CatalogueProject project(const QString& name) {
        CatalogueProject p;
        ops->readProject(projectId(name), p);
        return p;
    }
    // A query on a stored project file.
    QueryResult fileQuery(const QString& file, const QString& sql) {
        // DecDataFile produces a readable copy of the stored file, which ScopedFile holds during
        // the query; if opening fails the result has ok false and no rows.
        ScopedFile copy(dm->DecDataFile(file));
        auto db = Database::open(copy.path());
        if (db)
            return db->query(sql);
        QueryResult failed;
        failed.ok = false;
        return failed;
    }
    // Only files, sorted by name, so expected package names compare as plain lists.
    QStringList recycled() { return QDir(ops->recycleFolder()).entryList(QDir::Files, QDir::Name); }
    // Gives -1 when the count cannot be read, a value no real count can match.
    int rows() { return ac().scalar(QStringLiteral("SELECT count(*) FROM glXMGL"), {}, -1).toInt(); }
    // Every file in the program's temp folder (staging must leave none).
    QStringList stagingLeft() {
        QStringList out;
        // Walks the temp folder recursively listing folders as well as files, so an empty leftover
        // staging folder also fails a test.
        QDirIterator it(env.paths().program(QStringLiteral("temp")),
                        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    }
    bool ok = false;
    std::unique_ptr<ProjectFileOps> ops;
};

// Renders each node under key as ZLID|XMMC|GCZJ|SZ ordered by ZLID, so the project node comes
// before its works; e.g. after deleting work 2 of 甲 the list is key|甲|400|0, key001|一|100|0,
// key003|三|300|0. GCZJ goes through arg(double), so 400.0 prints as 400.
QStringList catalogueNodes(Database& ac, const QString& key) {
    QStringList out;
    for (const auto& row :
         ac.query(QStringLiteral("SELECT ZLID,XMMC,GCZJ,SZ FROM glXMGL WHERE FLID=?1 ORDER BY ZLID"), {key})
             .rows)
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(row[0].toString(), row[1].toString())
                   .arg(row[2].toDouble())
                   .arg(row[3].toInt());
    return out;
}

} // namespace

class ProjectFileOpsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The file column shows the naming rules: path separators become '_', leading dots are
    // dropped, and a taken name gets -01. total sums the kept works, e.g. works 1 and 3 give 100 +
    // 300 = 400.
    void copy_data() {
        QTest::addColumn<QList<int>>("works");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("nameTaken");
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("total");
        QTest::newRow("whole") << QList<int>{1, 2, 3} << "甲 复制" << false << "甲 复制.gdxm" << 600.0;
        QTest::newRow("whole, name taken")
            << QList<int>{1, 2, 3} << "甲 复制" << true << "甲 复制-01.gdxm" << 600.0;
        QTest::newRow("partial") << QList<int>{1, 3} << "甲 复制" << false << "甲 复制.gdxm" << 400.0;
        QTest::newRow("partial, name taken")
            << QList<int>{2} << "甲 复制" << true << "甲 复制-01.gdxm" << 200.0;
        QTest::newRow("separator in name") << QList<int>{1, 2, 3} << "a/b" << false << "a_b.gdxm" << 600.0;
        QTest::newRow("leading dots") << QList<int>{1} << "..x" << false << "x.gdxm" << 100.0;
    }
    void copy() {
        QFETCH(QList<int>, works);
        QFETCH(QString, name);
        QFETCH(bool, nameTaken);
        QFETCH(QString, file);
        QFETCH(double, total);
        Catalogued f;
        QVERIFY(f.ok);
        // Occupies the wanted file name with a copy of b.gdxm, so copyProject must choose the next
        // free name.
        if (nameTaken)
            QVERIFY(QFile::copy(f.projectFolder() + QStringLiteral("b.gdxm"),
                                f.projectFolder() + QStringLiteral("甲 复制.gdxm")));
        const QString source = f.projectFolder() + QStringLiteral("a.gdxm");
        const QByteArray before = readBytes(source);
        // The new project must be ordered right after the current last one.
        const int maxPx = f.ac().scalar(QStringLiteral("SELECT max(PX) FROM glXMGL")).toInt();

        // Returns the new catalogue id on success and -1 on refusal; on failure the prompt texts
        // say why, and they are printed by QVERIFY2.
        const int id = f.ops->copyProject(f.project(QStringLiteral("甲")), works, name);
        QVERIFY2(id > 0, qPrintable(f.prompt.texts().join(QLatin1Char('|'))));
        QVERIFY(f.prompt.texts().isEmpty());
        // Copying must leave the source file byte for byte unchanged.
        QCOMPARE(readBytes(source), before);

        const QString newFile = f.projectFolder() + file;
        QVERIFY(QFileInfo::exists(newFile));
        const QString key = Catalogue::projectKey(id);
        // The project node carries the trimmed name, the kept total and SZ 1; each kept work keeps
        // its name and amount with SZ 0 under a key built from the new project key and the work
        // id.
        QStringList expected{QStringLiteral("%1|%2|%3|1").arg(key, name.trimmed()).arg(total)};
        // Indexed by work id; slot 0 is unused because the works are numbered from 1.
        const QStringList names = {QString(), QStringLiteral("一"), QStringLiteral("二"),
                                   QStringLiteral("三")};
        const double amounts[] = {0, 100, 200, 300};
        for (int w : works)
            expected
                << QStringLiteral("%1|%2|%3|0").arg(Catalogue::workKey(key, w), names[w]).arg(amounts[w]);
        QCOMPARE(catalogueNodes(f.ac(), key), expected);
        // After copying only the new project is ticked.
        QCOMPARE(CatalogueBrowser(*f.dm).tickedProjects(), QList<int>{id});
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT PX FROM glXMGL WHERE ID=?1"), {id}).toInt(), maxPx + 1);
        // XMLJ stores the folder prefix as relative text plus the chosen file name, not an
        // absolute path.
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT XMLJ FROM glXMGL WHERE ID=?1"), {id}).toString(),
                 QStringLiteral(".\\项目文件/") + file);
        // No node of the copy may carry a file version other than the current one in WJBB1 or
        // WJBB2.
        QCOMPARE(f.ac()
                     .scalar(QStringLiteral(
                                 "SELECT count(*) FROM glXMGL WHERE FLID=?1 AND (WJBB1<>?2 OR WJBB2<>?2)"),
                             {key, TDM::GetFileVerSion()})
                     .toInt(),
                 0);
        // The new file agrees: its project total and Table 1 total rows are
        // the sums of the works it kept.
        const QueryResult jbxx = f.fileQuery(newFile, QStringLiteral("SELECT XMMC, GCZJ FROM JBXX WHERE XM"));
        QCOMPARE(jbxx.rows[0][0].toString(), name.trimmed());
        QCOMPARE(jbxx.rows[0][1].toDouble(), total);
        const QueryResult b1 =
            f.fileQuery(newFile, QStringLiteral("SELECT HJ FROM B1 WHERE GCID=0 AND LX=17 ORDER BY DepID"));
        // Exactly two totals rows; DepID 1 is the kept sum plus one per kept work, e.g. works 1, 2
        // and 3 give 600 and 603.
        QCOMPARE(b1.rows.size(), size_t(2));
        QCOMPARE(b1.rows[0][0].toDouble(), total);
        QCOMPARE(b1.rows[1][0].toDouble(), total + works.size());
        QVERIFY(f.leftoverCopies().isEmpty());
    }

    void copyRefusals_data() {
        QTest::addColumn<QList<int>>("works");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // An empty works list and a blank name are refused; a name of only dots counts as empty,
        // since dropping leading dots leaves nothing.
        QTest::newRow("nothing ticked") << QList<int>() << "x"
                                        << "请选择要复制的项目或分项工程。";
        QTest::newRow("empty name") << QList<int>{1} << "  "
                                    << "粘贴的项目名称不能为空。";
        QTest::newRow("name of dots") << QList<int>{1} << ".."
                                      << "粘贴的项目名称不能为空。";
    }
    void copyRefusals() {
        QFETCH(QList<int>, works);
        QFETCH(QString, name);
        QFETCH(QString, message);
        Catalogued f;
        QVERIFY(f.ok);
        const int before = f.rows();
        // -1 marks refusal with exactly one prompt; the catalogue row count and the folder's three
        // files must be unchanged.
        QCOMPARE(f.ops->copyProject(f.project(QStringLiteral("甲")), works, name), -1);
        QCOMPARE(f.prompt.texts(), QStringList{message});
        QCOMPARE(f.rows(), before);
        QCOMPARE(QDir(f.projectFolder()).entryList(QDir::Files).size(), 3);
    }

    void deleteOpenProjectIsRefused() {
        Catalogued f;
        QVERIFY(f.ok);
        const QString file = f.projectFolder() + QStringLiteral("a.gdxm");
        // isProjectOpen is the hook ops asks before deleting; here only a.gdxm is reported open,
        // compared through QFileInfo so different spellings of the same path still match.
        f.ops->isProjectOpen = [&](const QString& path) { return QFileInfo(path) == QFileInfo(file); };
        const int before = f.rows();
        QVERIFY(!f.ops->deleteProject(f.project(QStringLiteral("甲")), {1, 2, 3}));
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("项目［甲］正在打开，不能删除。")});
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(f.rows(), before);
        // The refusal comes before any packing, so nothing reaches the recycle folder.
        QVERIFY(f.recycled().isEmpty());

        // Deleting the ticked projects is refused the same way.
        f.prompt.clear();
        // deleteTicked first asks for confirmation, answered Yes, and then still refuses because a
        // ticked project is open; the order of the two texts shows the question comes before the
        // open check.
        CatalogueBrowser(*f.dm).tickAll();
        f.prompt.answers = {Answer::Yes};
        QVERIFY(!f.ops->deleteTicked());
        QCOMPARE(f.prompt.texts(), (QStringList{QStringLiteral("确实要删除选择的项目吗？"),
                                                QStringLiteral("项目［甲］正在打开，不能删除。")}));
        QCOMPARE(f.rows(), before);
        QCOMPARE(QDir(f.projectFolder()).entryList(QDir::Files).size(), 3);
    }

    void deleteWhole() {
        Catalogued f;
        QVERIFY(f.ok);
        const QString file = f.projectFolder() + QStringLiteral("a.gdxm");
        const QByteArray before = readBytes(file);
        const CatalogueProject p = f.project(QStringLiteral("甲"));
        // Deleting all three works removes the whole project: its file and catalogue nodes go and
        // one package is recycled.
        QVERIFY(f.ops->deleteProject(p, {1, 2, 3}));
        QVERIFY(f.prompt.texts().isEmpty());
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(catalogueNodes(f.ac(), p.key).isEmpty());
        // The package name joins the project name, the fixed date and the mark.
        QCOMPARE(f.recycled(), QStringList{QStringLiteral("删除项目 甲-20240506-QNKX17.zip")});
        const QString package = f.ops->recycleFolder() + f.recycled().first();
        // The package holds the deleted file under its own name, byte for byte as it was.
        QCOMPARE(readArchiveMember(package, QStringLiteral("a.gdxm")), before);
        IniFile ini;
        // info.ini has a section per project with its name, its file name relative to the folder
        // and a GCMC key per deleted work numbered from 01 in order; here works 1, 2 and 3 give
        // GCMC03 as 三.
        ini.parse(QString::fromUtf8(readArchiveMember(package, QStringLiteral("info.ini"))));
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("XMMC")), QStringLiteral("甲"));
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("XMLJ")), QStringLiteral("a.gdxm"));
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("GCMC03")), QStringLiteral("三"));
        // Staging for the package must leave nothing in the temp folder.
        QVERIFY(f.stagingLeft().isEmpty());
    }

    // A partial delete keeps the other works with consistent totals; the
    // recycled package holds the file as it was before.
    void deletePartial() {
        Catalogued f;
        QVERIFY(f.ok);
        const QString file = f.projectFolder() + QStringLiteral("a.gdxm");
        const QByteArray before = readBytes(file);
        const CatalogueProject p = f.project(QStringLiteral("甲"));
        // Deleting only work 2 keeps the project and rewrites its file: the totals drop to 100 +
        // 300 = 400, the DepID 1 total to 400 + 2 = 402 and JZGCF to 40.
        QVERIFY(f.ops->deleteProject(p, {2}));
        QVERIFY(f.prompt.texts().isEmpty());
        QCOMPARE(catalogueNodes(f.ac(), p.key), (QStringList{QStringLiteral("%1|甲|400|0").arg(p.key),
                                                             p.key + QStringLiteral("001|一|100|0"),
                                                             p.key + QStringLiteral("003|三|300|0")}));
        // Work rows in JBXX are those without XM; only ids 1 and 3 may remain.
        QCOMPARE(f.fileQuery(file, QStringLiteral("SELECT group_concat(ID) FROM JBXX WHERE NOT XM"))
                     .rows[0][0]
                     .toString(),
                 QStringLiteral("1,3"));
        QCOMPARE(f.fileQuery(file, QStringLiteral("SELECT GCZJ FROM JBXX WHERE XM")).rows[0][0].toDouble(),
                 400.0);
        const QueryResult totals = f.fileQuery(
            file, QStringLiteral("SELECT HJ, JZGCF FROM B1 WHERE GCID=0 AND LX=17 ORDER BY DepID"));
        QCOMPARE(totals.rows.size(), size_t(2));
        QCOMPARE(totals.rows[0][0].toDouble(), 400.0);
        QCOMPARE(totals.rows[0][1].toDouble(), 40.0);
        QCOMPARE(totals.rows[1][0].toDouble(), 402.0);
        // All B1 rows of the deleted work must be gone.
        QCOMPARE(f.fileQuery(file, QStringLiteral("SELECT count(*) FROM B1 WHERE GCID=2")).rows[0][0].toInt(),
                 0);

        // Even a partial delete recycles the whole file as it was before the rewrite.
        const QString package = f.ops->recycleFolder() + f.recycled().value(0);
        QCOMPARE(readArchiveMember(package, QStringLiteral("a.gdxm")), before);
        IniFile ini;
        ini.parse(QString::fromUtf8(readArchiveMember(package, QStringLiteral("info.ini"))));
        // Only the deleted work is listed, so work 2 becomes GCMC01 and there is no GCMC02.
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("GCMC01")), QStringLiteral("二"));
        QVERIFY(!ini.contains(QStringLiteral("项目001"), QStringLiteral("GCMC02")));
        QVERIFY(f.leftoverCopies().isEmpty());
    }

    // When the package cannot be written nothing is deleted.
    void failedPackingLeavesEverything_data() {
        QTest::addColumn<QList<int>>("works");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("whole") << QList<int>{1, 2, 3} << false;
        QTest::newRow("partial") << QList<int>{2} << false;
        // The ticked row deletes every project through deleteTicked instead of deleteProject.
        QTest::newRow("ticked projects") << QList<int>() << true;
    }
    void failedPackingLeavesEverything() {
        QFETCH(QList<int>, works);
        QFETCH(bool, ticked);
        Catalogued f;
        QVERIFY(f.ok);
        // The recycle folder is a plain file: no package can be made there.
        QDir(f.ops->recycleFolder()).removeRecursively();
        // chopped(1) drops the trailing separator, so a plain file takes the folder's own name and
        // the folder cannot be created again.
        QFile blocker(f.ops->recycleFolder().chopped(1));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        const QString file = f.projectFolder() + QStringLiteral("a.gdxm");
        const QByteArray before = readBytes(file);
        if (ticked)
            CatalogueBrowser(*f.dm).tickAll();
        const QStringList nodesBefore = catalogueNodes(f.ac(), f.project(QStringLiteral("甲")).key);
        const int rowsBefore = f.rows();
        if (ticked) {
            f.prompt.answers = {Answer::Yes};
            QVERIFY(!f.ops->deleteTicked());
        } else {
            QVERIFY(!f.ops->deleteProject(f.project(QStringLiteral("甲")), works));
        }
        // Only the start of the last prompt is checked, so more text may follow the failure
        // message.
        QVERIFY(
            f.prompt.texts().last().startsWith(QStringLiteral("删除项目失败，项目文件和项目目录均未改动。")));
        // Everything must equal the snapshots: file bytes, row count, 甲's nodes and the three
        // files.
        QCOMPARE(readBytes(file), before);
        QCOMPARE(f.rows(), rowsBefore);
        QCOMPARE(catalogueNodes(f.ac(), f.project(QStringLiteral("甲")).key), nodesBefore);
        QCOMPARE(QDir(f.projectFolder()).entryList(QDir::Files).size(), 3);
        QVERIFY(f.stagingLeft().isEmpty());
        QVERIFY(f.leftoverCopies().isEmpty());
    }

    void deleteTicked() {
        Catalogued f;
        QVERIFY(f.ok);
        CatalogueBrowser browser(*f.dm);
        // Only 甲 is ticked, then 丙 is added, so 乙 must survive the delete.
        browser.tickOnly(f.projectId(QStringLiteral("甲")));
        browser.setTicked(f.projectId(QStringLiteral("丙")), true);
        // Answering No to the confirmation, captioned as a warning, deletes nothing.
        f.prompt.answers = {Answer::No};
        QVERIFY(!f.ops->deleteTicked());
        QCOMPARE(f.prompt.messages.last().caption, QStringLiteral("警告信息"));
        QCOMPARE(QDir(f.projectFolder()).entryList(QDir::Files).size(), 3);

        f.prompt.answers = {Answer::Yes};
        // With Yes both ticked files go, one catalogued project remains and one package is named
        // after the first project and the count.
        QVERIFY(f.ops->deleteTicked());
        QCOMPARE(QDir(f.projectFolder()).entryList(QDir::Files), QStringList{QStringLiteral("b.gdxm")});
        QCOMPARE(Catalogue(*f.dm).projectCount(), 1);
        QCOMPARE(f.recycled(), QStringList{QStringLiteral("删除项目 甲 等(2个项目)-20240506-QNKX17.zip")});
        // The recycle folder lies under the program folder.
        QCOMPARE(f.ops->recycleFolder(), f.env.paths().program(QStringLiteral("回收站/")));
        IniFile ini;
        ini.parse(QString::fromUtf8(
            readArchiveMember(f.ops->recycleFolder() + f.recycled().first(), QStringLiteral("info.ini"))));
        // The second deleted project gets section 项目002.
        QCOMPARE(ini.value(QStringLiteral("项目002"), QStringLiteral("XMLJ")), QStringLiteral("c.gdxm"));
    }

    // Catalogued files stay although XMLJ is ".\"-relative text; the others
    // go into the recycle folder, described from their own rows.
    void cleanUp() {
        Catalogued f;
        QVERIFY(f.ok);
        // Catalogued XMLJ begins with the relative prefix, unlike the bare file names clean-up
        // finds in the folder.
        QCOMPARE(
            f.ac().scalar(QStringLiteral("SELECT XMLJ FROM glXMGL WHERE XMMC='甲' AND ZLID=FLID")).toString(),
            QStringLiteral(".\\项目文件/a.gdxm"));
        // Nothing unmanaged: no package.
        f.prompt.answers = {Answer::Yes};
        QVERIFY(f.ops->cleanUpFolder());
        QVERIFY(f.recycled().isEmpty());
        QCOMPARE(QDir(f.projectFolder()).entryList(QDir::Files).size(), 3);

        // stray.gdxm is written without a catalogue entry, so it is the only unmanaged file.
        QVERIFY(f.makeProject(QStringLiteral("stray.gdxm"), {QStringLiteral("散")},
                              {{5, QStringLiteral("五"), 1, 9}}));
        f.prompt.clear();
        f.prompt.answers = {Answer::Yes};
        QVERIFY(f.ops->cleanUpFolder());
        // The confirmation names the folder after cleanPath, in native separators.
        QCOMPARE(
            f.prompt.texts().first(),
            QStringLiteral("确实要整理当前工作目录［%1］吗？\n注：此操作会把不在管理中的项目移入“回收站”")
                .arg(QDir::toNativeSeparators(QDir::cleanPath(f.projectFolder()))));
        QCOMPARE(QDir(f.projectFolder()).entryList(QDir::Files),
                 (QStringList{QStringLiteral("a.gdxm"), QStringLiteral("b.gdxm"), QStringLiteral("c.gdxm")}));
        // The package name counts the moved projects, here 1.
        QCOMPARE(f.recycled(),
                 QStringList{QStringLiteral("整理目录［项目文件］(1个项目)-20240506-QNKX17.zip")});
        IniFile ini;
        ini.parse(QString::fromUtf8(
            readArchiveMember(f.ops->recycleFolder() + f.recycled().first(), QStringLiteral("info.ini"))));
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("XMMC")), QStringLiteral("散"));
        // ZLID01 is 005, from the stray file's own work id 5.
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("ZLID01")), QStringLiteral("005"));
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("XMLJ")), QStringLiteral("stray.gdxm"));
    }

    void exportImportRoundTrip_data() {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("one project") << QStringList{QStringLiteral("乙")};
        QTest::newRow("three projects")
            << QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    }
    void exportImportRoundTrip() {
        QFETCH(QStringList, names);
        Catalogued f;
        QVERIFY(f.ok);
        QList<int> ids;
        QHash<QString, QStringList> nodesBefore;
        // Records the name and amount of every node, fields 1 and 2, leaving out keys because
        // import assigns new ids.
        for (const QString& n : names) {
            ids << f.projectId(n);
            QStringList rows;
            for (const QString& r : catalogueNodes(f.ac(), f.project(n).key))
                rows << r.section(QLatin1Char('|'), 1, 2);
            nodesBefore.insert(n, rows);
        }
        QTemporaryDir out;
        const QString package = out.filePath(QStringLiteral("导出-QNKX17.zip"));
        QVERIFY(f.ops->exportTo(package, ids));
        QVERIFY(f.prompt.texts().isEmpty());

        // Gone from folder and catalogue, then imported back.
        CatalogueBrowser browser(*f.dm);
        browser.clearTicks();
        for (int id : ids)
            browser.setTicked(id, true);
        f.prompt.answers = {Answer::Yes};
        QVERIFY(f.ops->deleteTicked());
        f.prompt.clear();
        int dialogs = 0;
        // Called with the found projects; returning true keeps them all, and the counter shows it
        // runs once for three projects and not at all for one.
        f.ops->chooseImports = [&](QList<PackagedProject>& found) {
            ++dialogs;
            return found.size() == names.size();
        };
        // Imported projects take order values from nextProjectOrder upward, in the order they were
        // exported.
        const int nextPx = Catalogue(*f.dm).nextProjectOrder();
        QVERIFY(f.ops->importPackages({package}));
        QVERIFY2(f.prompt.texts().isEmpty(), qPrintable(f.prompt.texts().join(QLatin1Char('|'))));
        QCOMPARE(dialogs, names.size() > 1 ? 1 : 0);

        int px = nextPx;
        for (const QString& n : names) {
            const CatalogueProject p = f.project(n);
            QVERIFY(p.id > 0);
            // Keys are rebuilt from the new ids, and every node key starts with the new project
            // key.
            QCOMPARE(p.key, Catalogue::projectKey(p.id));
            QVERIFY(QFileInfo(p.file).isFile());
            QCOMPARE(QFileInfo(p.file).absolutePath(), QFileInfo(f.projectFolder()).absolutePath());
            QStringList rows;
            for (const QString& r : catalogueNodes(f.ac(), p.key)) {
                rows << r.section(QLatin1Char('|'), 1, 2);
                QVERIFY(r.startsWith(p.key));
            }
            QCOMPARE(rows, nodesBefore.value(n));
            QCOMPARE(f.ac().scalar(QStringLiteral("SELECT PX FROM glXMGL WHERE ID=?1"), {p.id}).toInt(),
                     px++);
        }
        // After import only the first imported project is ticked.
        QCOMPARE(browser.tickedProjects(), QList<int>{f.projectId(names.first())});
        QVERIFY(f.stagingLeft().isEmpty());
        QVERIFY(f.leftoverCopies().isEmpty());
    }

    void importSkipsWhatItCannotTrust_data() {
        QTest::addColumn<QString>("packageName");
        QTest::addColumn<QString>("xmlj");
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<QString>("message");
        // Shown when every entry of a marked package is skipped.
        const QString none = QStringLiteral("所选压缩文件中没有可导入的项目。");
        // A name without the -QNKX17 mark rejects the whole package; a missing member, a path
        // leaving the package or an XMLJ naming a non-project member are all reported only by the
        // none message, and an unreadable project member is named.
        QTest::newRow("name without mark")
            << "plain.zip"
            << "a.gdxm" << false << "以下内容未导入：\nplain.zip（不是本系统导出的项目压缩文件）";
        QTest::newRow("section file missing") << "p-QNKX17.zip"
                                              << "missing.gdxm" << false << none;
        QTest::newRow("XMLJ traversal") << "p-QNKX17.zip"
                                        << "../../项目文件/b.gdxm" << false << none;
        QTest::newRow("XMLJ not a project file") << "p-QNKX17.zip"
                                                 << "info.ini" << false << none;
        QTest::newRow("corrupt project file") << "p-QNKX17.zip"
                                              << "a.gdxm" << true << "以下内容未导入：\na.gdxm";
    }
    void importSkipsWhatItCannotTrust() {
        QFETCH(QString, packageName);
        QFETCH(QString, xmlj);
        QFETCH(bool, corrupt);
        QFETCH(QString, message);
        Catalogued f;
        QVERIFY(f.ok);
        QTemporaryDir out;
        const QString ini = out.filePath(QStringLiteral("info.ini"));
        IniFile description;
        description.setValue(QStringLiteral("项目001"), QStringLiteral("XMMC"), QStringLiteral("外来"));
        description.setValue(QStringLiteral("项目001"), QStringLiteral("XMLJ"), xmlj);
        QVERIFY(description.save(ini));
        const QString body = out.filePath(QStringLiteral("a.gdxm"));
        if (corrupt) {
            QFile junk(body);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            // 4000 'x' bytes are not a readable project file.
            junk.write(QByteArray(4000, 'x'));
        } else {
            QVERIFY(QFile::copy(f.projectFolder() + QStringLiteral("c.gdxm"), body));
        }
        const QString package = out.filePath(packageName);
        // The package always holds a.gdxm and info.ini; only XMLJ decides which member is taken as
        // the project.
        QVERIFY(writePackage(package, {{body, QStringLiteral("a.gdxm")}, {ini, QStringLiteral("info.ini")}}));
        const int before = f.rows();
        // Returns false when nothing was imported; the catalogue, the folder and the temp folder
        // must be unchanged.
        QVERIFY(!f.ops->importPackages({package}));
        QCOMPARE(f.prompt.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(f.rows(), before);
        QCOMPARE(QDir(f.projectFolder()).entryList(QDir::Files).size(), 3);
        QVERIFY(f.stagingLeft().isEmpty());
        QVERIFY(f.leftoverCopies().isEmpty());
    }

    void importProjectFiles() {
        Catalogued f;
        QVERIFY(f.ok);
        // From the current folder: refused.
        QVERIFY(!f.ops->importProjectFiles({f.projectFolder() + QStringLiteral("a.gdxm")}));
        QCOMPARE(f.prompt.texts(),
                 QStringList{QStringLiteral("不能纳入当前目录［%1］下项目。")
                                 .arg(QDir::toNativeSeparators(QDir::cleanPath(f.projectFolder())))});

        QTemporaryDir elsewhere;
        const QString good = elsewhere.filePath(QStringLiteral("a.gdxm"));
        const QString bad = elsewhere.filePath(QStringLiteral("坏.gdxm"));
        QVERIFY(QFile::copy(f.projectFolder() + QStringLiteral("b.gdxm"), good));
        QFile junk(bad);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a project");
        junk.close();
        f.prompt.clear();
        // One unreadable file does not fail the call: it is listed, and the good file lands as
        // a-01.gdxm because a.gdxm is taken.
        QVERIFY(f.ops->importProjectFiles({bad, good}));
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("以下项目文件无法读取，未导入：\n坏.gdxm")});
        QCOMPARE(QDir(f.projectFolder()).entryList(QDir::Files),
                 (QStringList{QStringLiteral("a-01.gdxm"), QStringLiteral("a.gdxm"), QStringLiteral("b.gdxm"),
                              QStringLiteral("c.gdxm")}));
        const int id = f.ac()
                           .scalar(QStringLiteral("SELECT ID FROM glXMGL WHERE XMLJ=?1"),
                                   {QStringLiteral(".\\项目文件/a-01.gdxm")}, 0)
                           .toInt();
        QVERIFY(id > 0);
        QCOMPARE(CatalogueBrowser(*f.dm).tickedProjects(), QList<int>{id});
        // Progress counts every chosen file, the unreadable one included.
        QCOMPARE(f.progress.texts.last(), QStringLiteral("共有2个项目，正在导入第2个项目..."));
        QVERIFY(f.leftoverCopies().isEmpty());
    }

    void exportNames_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one") << QStringList{QStringLiteral("甲")} << "甲-20240506";
        // Several projects use the first name and the count; a name over 50 characters is cut to
        // 50 followed by '...', so 60 x's give 50 x's and '...'.
        QTest::newRow("several") << QStringList{QStringLiteral("甲"), QStringLiteral("乙")}
                                 << "甲等(2个项目)-20240506";
        QTest::newRow("long") << QStringList{QString(60, QLatin1Char('x'))}
                              << QString(50, QLatin1Char('x')) + QStringLiteral("...-20240506");
        QTest::newRow("separators") << QStringList{QStringLiteral("a/b")} << "a_b-20240506";
    }
    void exportNames() {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        Catalogued f;
        QCOMPARE(f.ops->proposedExportName(names), expected);
    }

    void exportDialog() {
        Catalogued f;
        QVERIFY(f.ok);
        CatalogueBrowser(*f.dm).clearTicks();
        // With nothing ticked export is refused before any dialog.
        QVERIFY(!f.ops->exportTicked());
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("请选择要导出的项目。")});

        // An existing name answered No goes back to the dialog; the mark
        // and the extension are added.
        QTemporaryDir out;
        QFile existing(out.filePath(QStringLiteral("x-QNKX17.zip")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        CatalogueBrowser(*f.dm).tickOnly(f.projectId(QStringLiteral("乙")));
        f.prompt.clear();
        // The first choice x becomes x-QNKX17.zip, which exists; No to overwriting returns to the
        // dialog, whose second choice y.zip is written as y-QNKX17.zip.
        f.prompt.files = {out.filePath(QStringLiteral("x")), out.filePath(QStringLiteral("y.zip"))};
        f.prompt.answers = {Answer::No};
        QVERIFY(f.ops->exportTicked());
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("压缩文件重复，是否进行覆盖？\n") +
                                               out.filePath(QStringLiteral("x-QNKX17.zip"))});
        QVERIFY(QFileInfo(out.filePath(QStringLiteral("y-QNKX17.zip"))).size() > 0);
        // The existing file stays empty, so it was not overwritten.
        QCOMPARE(QFileInfo(existing).size(), 0);
    }
};

QUARNO_TEST(ProjectFileOpsTest)
#include "ProjectFileOpsTest.moc"
