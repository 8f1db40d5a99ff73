/*
 * Tests the project catalogue kept in the glXMGL table: keys built from ids, rebuilding from a
 * folder of project files, cataloguing a single file or working copy, syncing a catalogue project
 * from an open working copy, writing info.ini for chosen projects or works, and folder counts and
 * marks. A project occupies one node whose ZLID equals its FLID with FXPX 0. It is followed by one
 * node per work, keyed by the project key plus the three-digit JBXX id, all ordered by PX and then
 * FXPX. Fixtures make real project files, and the tests read glXMGL and the written INI back to
 * compare.
 */
#include "Catalogue.h"
#include "CatalogueFixture.h"
#include "IniFile.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using test::DataModuleFixture;
using test::ProjectRow;
using test::WorkRow;

namespace {

// Every node in catalogue order as "ZLID|FLID|XMMC|PX|FXPX".
QStringList nodes(Database& ac) {
    // Project nodes carry FXPX 0 and so lead their works under the same PX.
    QStringList out;
    for (const auto& row :
         ac.query(QStringLiteral("SELECT ZLID,FLID,XMMC,PX,FXPX FROM glXMGL ORDER BY PX,FXPX")).rows) {
        QStringList parts;
        for (const QVariant& v : row)
            parts << v.toString();
        out << parts.join(QLatin1Char('|'));
    }
    return out;
}

int rowCount(Database& ac) {
    // -1 is the fallback scalar returns in place of a value, distinct from any real count.
    return ac.scalar(QStringLiteral("SELECT count(*) FROM glXMGL"), {}, -1).toInt();
}

} // namespace

class CatalogueTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // projectKey pads the id to five digits, and workKey appends the JBXX id padded to three. 12
    // and 7 give 00012 and 00012007; 54321 already fills five digits, so 999 makes 54321999.
    void keys_data() {
        QTest::addColumn<int>("projectId");
        QTest::addColumn<int>("jbxxId");
        QTest::addColumn<QString>("projectKey");
        QTest::addColumn<QString>("workKey");
        QTest::newRow("small") << 12 << 7 << "00012"
                               << "00012007";
        QTest::newRow("wide") << 54321 << 999 << "54321"
                              << "54321999";
        QTest::newRow("first") << 1 << 1 << "00001"
                               << "00001001";
    }
    void keys() {
        QFETCH(int, projectId);
        QFETCH(int, jbxxId);
        QFETCH(QString, projectKey);
        QFETCH(QString, workKey);
        QCOMPARE(Catalogue::projectKey(projectId), projectKey);
        QCOMPARE(Catalogue::workKey(Catalogue::projectKey(projectId), jbxxId), workKey);
    }

    void rebuildOnEmptyOrMissingFolderEmptiesTheCatalogue_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("empty folder") << ".\\项目文件";
        QTest::newRow("missing folder") << ".\\没有的目录";
    }
    void rebuildOnEmptyOrMissingFolderEmptiesTheCatalogue() {
        QFETCH(QString, folder);
        DataModuleFixture f;
        QVERIFY(f.isValid());
        QVERIFY(
            f.ac().exec(QStringLiteral("INSERT INTO glXMGL(ZLID,FLID,XMMC) VALUES('00001','00001','旧')")));
        Catalogue cat(*f.dm);
        // Whether the folder is empty or absent, the stale row is cleared and the rebuild still
        // reports success with no prompt.
        QVERIFY(cat.rebuildCatalogue(folder, &f.progress));
        QCOMPARE(rowCount(f.ac()), 0);
        QVERIFY(f.prompt.messages.isEmpty());
    }

    // IDs are never given out twice: the row deleted by the rebuild keeps
    // ID 1, the first file takes IDs 2 to 12, so the second file's project
    // node gets ID 13 and its single work with JBXX ID 7 comes out as
    // 00013007.
    void rebuildCataloguesEveryFileWithLastingKeys() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        QList<WorkRow> tenWorks;
        for (int i = 1; i <= 10; ++i)
            tenWorks << WorkRow{i, QStringLiteral("工程%1").arg(i), i};
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("a.gdxm"), {QStringLiteral("甲")},
                                  tenWorks));
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("b.gdxm"), {QStringLiteral("乙")},
                                  {{7, QStringLiteral("七"), 2}, {3, QStringLiteral("三"), 1}}));
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("c.gdxm"), {QStringLiteral("丙")}, {}));
        // d.gdxm is not a readable archive and makes the rebuild return false. e.gdxm is a
        // directory and is not counted at all, as the progress total of 4 (a, b, c, d) shows.
        QFile junk(f.projectFolder() + QStringLiteral("d.gdxm"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not an archive");
        junk.close();
        QVERIFY(QDir().mkpath(f.projectFolder() + QStringLiteral("e.gdxm"))); // a folder, not a file

        Catalogue cat(*f.dm);
        // Inserted before the rebuild, so it is the rebuild that must remove it.
        QVERIFY(f.ac().exec(QStringLiteral("INSERT INTO glXMGL(ZLID,FLID) VALUES('99999','99999')")));
        QVERIFY(!cat.rebuildCatalogue(QStringLiteral(".\\项目文件"), &f.progress));

        const QStringList all = nodes(f.ac());
        // 11 nodes for 甲, 3 for 乙 and 1 for 丙; d.gdxm contributes none.
        QCOMPARE(all.size(), 11 + 3 + 1);
        QCOMPARE(all.first(), QStringLiteral("00002|00002|甲|1|0"));
        QCOMPARE(all.at(11), QStringLiteral("00013|00013|乙|2|0"));
        // Works follow PX, not JBXX id. 三 (PX 1) gets FXPX 1 before 七 (PX 2), and its key ends in
        // its JBXX id, 003.
        QCOMPARE(all.at(12), QStringLiteral("00013003|00013|三|2|1"));
        QCOMPARE(all.at(13), QStringLiteral("00013007|00013|七|2|2"));
        QCOMPARE(all.at(14), QStringLiteral("00016|00016|丙|3|0"));
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT XMLJ FROM glXMGL WHERE ZLID='00013'")).toString(),
                 QStringLiteral(".\\项目文件/b.gdxm"));
        // Only project nodes carry a file path; no work row has XMLJ set.
        QCOMPARE(f.ac()
                     .scalar(QStringLiteral("SELECT count(*) FROM glXMGL WHERE ZLID<>FLID AND XMLJ<>''"))
                     .toInt(),
                 0);

        // Progress counts all four .gdxm files, readable or not, and reports before each one.
        QCOMPARE(f.progress.total, 4);
        QCOMPARE(f.progress.texts.first(), QStringLiteral("共有4个项目，正在处理第1个项目..."));
        QCOMPARE(f.progress.texts.last(), QStringLiteral("共有4个项目，正在处理第4个项目..."));
        QVERIFY(f.progress.finished);
        QCOMPARE(f.prompt.messages.size(), 1);
        QCOMPARE(f.prompt.messages.first().text,
                 QStringLiteral("以下项目文件无法读取，未列入项目目录：\nd.gdxm"));
        // The fixture finds no working copies left over after the rebuild.
        QVERIFY(f.leftoverCopies().isEmpty());

        // Rebuilding again gives the same nodes under new keys: an open
        // window still holding an old ID must not find another project
        // under it.
        f.prompt.clear();
        QVERIFY(!cat.rebuildCatalogue(QStringLiteral(".\\项目文件"), nullptr));
        const QStringList again = nodes(f.ac());
        QCOMPARE(again.size(), all.size());
        // Ids continue past the earlier 16. 甲 takes 17 and its ten works 18 to 27, so 乙 gets 28
        // and 七 becomes 00028007. min(ID) 17 confirms that every earlier row was removed.
        QCOMPARE(again.first(), QStringLiteral("00017|00017|甲|1|0"));
        QCOMPARE(again.at(13), QStringLiteral("00028007|00028|七|2|2"));
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT min(ID) FROM glXMGL")).toInt(), 17);
    }

    // From 100 on an order text looks like a three-digit work key; the
    // rekeying must still tell the project node from the work.
    void orderTextEqualToAWorkKey() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        const QString file = f.projectFolder() + QStringLiteral("a.gdxm");
        QVERIFY(f.makeProjectFile(file, {QStringLiteral("甲")}, {{100, QStringLiteral("一百"), 1}}));
        Catalogue cat(*f.dm);
        // The order text "100" sets PX 100 on both nodes, while the work's JBXX id 100 also forms
        // the key suffix 100. The project key and the work key therefore differ only by that
        // suffix.
        const int id = cat.catalogueProjectFile(file, QStringLiteral("100"));
        QVERIFY(id > 0);
        const QString key = Catalogue::projectKey(id);
        QCOMPARE(nodes(f.ac()),
                 QStringList({key + QStringLiteral("|") + key + QStringLiteral("|甲|100|0"),
                              key + QStringLiteral("100|") + key + QStringLiteral("|一百|100|1")}));
    }

    void projectWithoutWorksHasOneNodeAndNoNumberedKeys() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        const QString file = f.projectFolder() + QStringLiteral("b.gdxm");
        QVERIFY(f.makeProjectFile(file, {QStringLiteral("独立项目"), QStringLiteral("X-1")}, {}));
        Catalogue cat(*f.dm);
        // The file is given with backslashes and is still catalogued, and a project without works
        // yields a single row.
        const int id = cat.catalogueProjectFile(QStringLiteral(".\\项目文件\\b.gdxm"), QStringLiteral("1"));
        QVERIFY(id > 0);
        QCOMPARE(rowCount(f.ac()), 1);
        // The true flag writes whole projects. The lone section holds the 11 project keys and none
        // of the numbered per-work keys, and XMLJ holds just the file name.
        QVERIFY(cat.SaveItemInfo({id}, true));
        const IniFile ini(f.env.paths().program(QStringLiteral("temp/info.ini")));
        QCOMPARE(ini.sections(), QStringList{QStringLiteral("项目001")});
        QCOMPARE(ini.keys(QStringLiteral("项目001")),
                 QStringList({"XMBH", "XMMC", "ZYLB", "XMJD", "BZDW", "BZR", "GCZJ", "BZRQ", "XMBB1", "XMBB2",
                              "XMLJ"}));
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("XMLJ")), QStringLiteral("b.gdxm"));
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("XMBH")), QStringLiteral("X-1"));
    }

    void workingCopyWithoutProjectRowIsRefused() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        const QString copy = f.makeWorkingCopy({QStringLiteral("甲")}, {{1, QStringLiteral("一"), 1}});
        QVERIFY(!copy.isEmpty());
        auto db = Database::open(copy);
        // JBXX rows with XM nonzero are project rows, as the sync test's rename shows, so this
        // deletes the project row and keeps the work.
        QVERIFY(db->exec(QStringLiteral("DELETE FROM JBXX WHERE XM<>0")));
        Catalogue cat(*f.dm);
        // -1 means the copy was refused, and no catalogue row is written.
        QCOMPARE(cat.catalogueWorkingCopy(*db, QStringLiteral(".\\项目文件/a.gdxm"), QStringLiteral("1")),
                 -1);
        QCOMPARE(rowCount(f.ac()), 0);
        // The database is closed before its file is removed.
        db.reset();
        QFile::remove(copy);
    }

    void infoIniDescribesWholeProjectsInCatalogueOrder() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        // The name mixes quotes, percent, underscore and backslash, and must come back unchanged
        // from the INI.
        ProjectRow p{QStringLiteral("项目'一\"%_\\")};
        p.gczj = 1234.5;
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("a.gdxm"), p,
                                  {{5, QStringLiteral("五号"), 2, 10.25, QStringLiteral("G-5")},
                                   {9, QStringLiteral("九号"), 1, 0.1},
                                   {3, QStringLiteral("三号"), 3, 7}}));
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("b.gdxm"), {QStringLiteral("二")},
                                  {{1, QStringLiteral("一"), 1}}));
        Catalogue cat(*f.dm);
        QVERIFY(cat.rebuildCatalogue(QStringLiteral(".\\项目文件"), nullptr));
        const int a = f.ac().scalar(QStringLiteral("SELECT ID FROM glXMGL WHERE ZLID=FLID AND PX=1")).toInt();
        const int b = f.ac().scalar(QStringLiteral("SELECT ID FROM glXMGL WHERE ZLID=FLID AND PX=2")).toInt();
        // The ids are passed with b first, yet 项目001 describes a, so sections follow catalogue
        // order rather than argument order.
        QVERIFY(cat.SaveItemInfo({b, a}, true));

        const IniFile ini(f.env.paths().program(QStringLiteral("temp/info.ini")));
        QCOMPARE(ini.sections(), QStringList({QStringLiteral("项目001"), QStringLiteral("项目002")}));
        const QString s = QStringLiteral("项目001");
        QCOMPARE(ini.value(s, QStringLiteral("XMMC")), p.name);
        QCOMPARE(ini.value(s, QStringLiteral("GCZJ")), QStringLiteral("1234.5"));
        QCOMPARE(ini.value(s, QStringLiteral("BZRQ")), QStringLiteral("2024-03-05"));
        QCOMPARE(ini.value(s, QStringLiteral("XMBB1")), QStringLiteral("0.0.1.0"));
        QCOMPARE(ini.value(s, QStringLiteral("XMBB2")), QStringLiteral("0.1.0.0"));
        QCOMPARE(ini.value(s, QStringLiteral("XMLJ")), QStringLiteral("a.gdxm"));
        // Per-work keys are numbered by PX. 九号 (PX 1, JBXX 9) is 01 with ZLID 009, 五号 (PX 2) is 02
        // and 三号 is 03, and there is no 04 for three works. Fields not set here, such as category,
        // compiler, date and versions, still appear for each work.
        QCOMPARE(ini.value(s, QStringLiteral("ZLID01")), QStringLiteral("009"));
        QCOMPARE(ini.value(s, QStringLiteral("ZLID02")), QStringLiteral("005"));
        QCOMPARE(ini.value(s, QStringLiteral("ZLID03")), QStringLiteral("003"));
        QVERIFY(!ini.contains(s, QStringLiteral("ZLID04")));
        QCOMPARE(ini.value(s, QStringLiteral("GCMC02")), QStringLiteral("五号"));
        QCOMPARE(ini.value(s, QStringLiteral("GCBH02")), QStringLiteral("G-5"));
        QCOMPARE(ini.value(s, QStringLiteral("GCZJ02")), QStringLiteral("10.25"));
        QCOMPARE(ini.value(s, QStringLiteral("GCZJ01")), QStringLiteral("0.1"));
        QCOMPARE(ini.value(s, QStringLiteral("ZYLB01")), QStringLiteral("线路管道工程"));
        QCOMPARE(ini.value(s, QStringLiteral("BZR03")), QStringLiteral("张三"));
        QCOMPARE(ini.value(s, QStringLiteral("BZRQ03")), QStringLiteral("2024-03-05"));
        QCOMPARE(ini.value(s, QStringLiteral("WJBB203")), QStringLiteral("0.1.0.0"));
        QCOMPARE(ini.value(QStringLiteral("项目002"), QStringLiteral("GCMC01")), QStringLiteral("一"));
    }

    void infoIniForChosenSingleWorks() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("a.gdxm"), {QStringLiteral("甲")},
                                  {{1, QStringLiteral("一"), 1}, {2, QStringLiteral("二"), 2}}));
        Catalogue cat(*f.dm);
        const int id =
            cat.catalogueProjectFile(f.projectFolder() + QStringLiteral("a.gdxm"), QStringLiteral("1"));
        QVERIFY(id > 0);
        // The work node is found through its key: the project key plus JBXX id 2.
        const int work = f.ac()
                             .scalar(QStringLiteral("SELECT ID FROM glXMGL WHERE ZLID=?1"),
                                     {Catalogue::workKey(Catalogue::projectKey(id), 2)})
                             .toInt();
        // A stale file is replaced, not appended to.
        QDir().mkpath(f.env.paths().program(QStringLiteral("temp")));
        QVERIFY(writeIniValue(f.env.paths().program(QStringLiteral("temp/info.ini")), QStringLiteral("旧"),
                              QStringLiteral("A"), QStringLiteral("1")));
        // With false, only the chosen works are written under their project. The section keeps the
        // project name and numbers the single work 01 though its JBXX id is 2, and the pre-written
        // 旧 section is gone.
        QVERIFY(cat.SaveItemInfo({work}, false));
        const IniFile ini(f.env.paths().program(QStringLiteral("temp/info.ini")));
        QCOMPARE(ini.sections(), QStringList{QStringLiteral("项目001")});
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("XMMC")), QStringLiteral("甲"));
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("ZLID01")), QStringLiteral("002"));
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("GCMC01")), QStringLiteral("二"));
        QVERIFY(!ini.contains(QStringLiteral("项目001"), QStringLiteral("ZLID02")));
    }

    // The catalogue keeps dates as the file gave them; info.ini carries
    // "yyyy-MM-dd" or nothing.
    void infoIniDates_data() {
        // Slash dates are zero-padded, any valid time is dropped and surrounding spaces are
        // trimmed. An impossible day, an out-of-range hour or any trailing text gives an empty
        // value rather than a partial date.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        QTest::newRow("iso") << "2024-03-05"
                             << "2024-03-05";
        QTest::newRow("iso with time") << "2024-03-05 08:09:10"
                                       << "2024-03-05";
        QTest::newRow("slashes") << "2024/3/5"
                                 << "2024-03-05";
        QTest::newRow("slashes with time") << "2024/3/5 9:30:00"
                                           << "2024-03-05";
        QTest::newRow("padded slashes") << " 2024/12/31 23:59:59 "
                                        << "2024-12-31";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("no such day") << "2024/2/30"
                                     << "";
        QTest::newRow("bad time") << "2024/3/5 25:00:00"
                                  << "";
        QTest::newRow("trailing text") << "2024/3/5 下午"
                                       << "";
        QTest::newRow("text") << "三月五日"
                              << "";
    }
    void infoIniDates() {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        DataModuleFixture f;
        QVERIFY(f.isValid());
        const QString file = f.projectFolder() + QStringLiteral("a.gdxm");
        QVERIFY(f.makeProjectFile(file, {QStringLiteral("甲")}, {{1, QStringLiteral("一"), 1}}));
        Catalogue cat(*f.dm);
        const int id = cat.catalogueProjectFile(file, QStringLiteral("1"));
        QVERIFY(id > 0);
        // The update has no WHERE clause, so the project row and the work row both carry the
        // stored date, which is why BZRQ and BZRQ01 are both checked.
        QVERIFY(f.ac().exec(QStringLiteral("UPDATE glXMGL SET BZRQ=?1"), {stored}));
        QVERIFY(cat.SaveItemInfo({id}, true));
        const IniFile ini(f.env.paths().program(QStringLiteral("temp/info.ini")));
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("BZRQ")), written);
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("BZRQ01")), written);
    }

    // Packages take info.ini from memory: the same bytes as the file, laid
    // out as the INI writer lays out what it reads.
    void infoIniTextIsTheFile() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("a.gdxm"), {QStringLiteral("甲=乙")},
                                  {{2, QStringLiteral("二"), 1}, {1, QStringLiteral("一"), 2}}));
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("b.gdxm"), {QStringLiteral("丙")},
                                  {{7, QStringLiteral("七"), 1}}));
        Catalogue cat(*f.dm);
        QVERIFY(cat.rebuildCatalogue(QStringLiteral(".\\项目文件"), nullptr));
        const QList<int> ids{
            f.ac().scalar(QStringLiteral("SELECT ID FROM glXMGL WHERE ZLID=FLID AND PX=1")).toInt(),
            f.ac().scalar(QStringLiteral("SELECT ID FROM glXMGL WHERE ZLID=FLID AND PX=2")).toInt()};
        // The names hash overrides XMLJ for the project with ids[1], giving b-01.gdxm instead of
        // b.gdxm.
        const QHash<int, QString> names{{ids[1], QStringLiteral("b-01.gdxm")}};
        bool ok = false;
        // itemInfo returns the INI text in memory and reports success through ok; SaveItemInfo
        // with an explicit path must then write exactly those bytes.
        const QByteArray text = cat.itemInfo(ids, true, names, &ok);
        QVERIFY(ok);
        const QString path = f.env.paths().program(QStringLiteral("temp/info.ini"));
        QVERIFY(cat.SaveItemInfo(ids, true, path, names));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), text);
        IniFile ini;
        ini.parse(QString::fromUtf8(text));
        // Parsing the text and writing it back reproduces it byte for byte, and the = inside a
        // value survives.
        QCOMPARE(ini.toText().toUtf8(), text);
        QCOMPARE(ini.sections(), QStringList({QStringLiteral("项目001"), QStringLiteral("项目002")}));
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("XMMC")), QStringLiteral("甲=乙"));
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("XMLJ")), QStringLiteral("a.gdxm"));
        QCOMPARE(ini.value(QStringLiteral("项目002"), QStringLiteral("XMLJ")), QStringLiteral("b-01.gdxm"));
        // The 11 project keys plus 11 keys for the single work of 丙.
        QCOMPARE(ini.keys(QStringLiteral("项目002")).size(), 11 + 11);
    }

    // Values are bound, never pasted into statements.
    void awkwardTextsSurvive_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("quotes") << "O'Brien \"工程\""
                                << "o'brien.gdxm";
        QTest::newRow("percent") << "100% 完成_%"
                                 << "100% 完成.gdxm";
        QTest::newRow("backslash") << "a\\b\\'c"
                                   << "反斜杠.gdxm";
        QTest::newRow("chinese") << "广播电视传输网络工程（二期）"
                                 << "广播电视（二期）.gdxm";
    }
    void awkwardTextsSurvive() {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        DataModuleFixture f;
        QVERIFY(f.isValid());
        const QString file = f.projectFolder() + fileName;
        // The same awkward text serves as project name, project number, work name and work number.
        QVERIFY(f.makeProjectFile(file, {name, name}, {{4, name, 1, 0, name}}));
        Catalogue cat(*f.dm);
        const int id = cat.catalogueProjectFile(file, QStringLiteral("1"));
        QVERIFY(id > 0);
        const QString key = Catalogue::projectKey(id);
        // The work's JBXX id 4 shows up as the key suffix 004.
        QCOMPARE(nodes(f.ac()), QStringList({key + "|" + key + "|" + name + "|1|0",
                                             key + "004|" + key + "|" + name + "|1|1"}));
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT XMLJ FROM glXMGL WHERE ID=?1"), {id}).toString(),
                 QStringLiteral(".\\项目文件/") + fileName);
        QVERIFY(cat.SaveItemInfo({id}, true));
        const IniFile ini(f.env.paths().program(QStringLiteral("temp/info.ini")));
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("XMMC")), name);
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("GCBH01")), name);
        QCOMPARE(ini.value(QStringLiteral("项目001"), QStringLiteral("XMLJ")), fileName);

        // The save keeps them too.
        const QString copy = f.dm->DecDataFile(file);
        auto db = Database::open(copy);
        QVERIFY(db);
        // Appends the text to every JBXX name through a bound parameter, so the synced work name
        // becomes the text twice.
        QVERIFY(db->exec(QStringLiteral("UPDATE JBXX SET XMMC=XMMC||?1"), {name}));
        QVERIFY(cat.syncProject(*db, id, key, 1));
        QCOMPARE(
            f.ac().scalar(QStringLiteral("SELECT XMMC FROM glXMGL WHERE ZLID=?1"), {key + "004"}).toString(),
            name + name);
        db.reset();
        QFile::remove(copy);
    }

    void syncProjectFollowsTheWorkingCopy() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        const QString file = f.projectFolder() + QStringLiteral("a.gdxm");
        QVERIFY(f.makeProjectFile(file, {QStringLiteral("甲")},
                                  {{1, QStringLiteral("一"), 1}, {2, QStringLiteral("二"), 2}}));
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("b.gdxm"), {QStringLiteral("乙")},
                                  {{1, QStringLiteral("乙一"), 1}}));
        Catalogue cat(*f.dm);
        QVERIFY(cat.rebuildCatalogue(f.projectFolder(), nullptr));
        const QStringList before = nodes(f.ac());
        const int id =
            f.ac().scalar(QStringLiteral("SELECT ID FROM glXMGL WHERE ZLID=FLID AND PX=1")).toInt();
        const QString key = Catalogue::projectKey(id);
        QVERIFY(f.ac().exec(QStringLiteral("UPDATE glXMGL SET ZHDK=1 WHERE ZLID=?1"), {key + "001"}));

        // In the window: work 1 deleted, work 3 added in front, the rest renamed.
        const QString copy = f.dm->DecDataFile(file);
        auto db = Database::open(copy);
        QVERIFY(db);
        QVERIFY(db->exec(QStringLiteral("DELETE FROM JBXX WHERE ID=1")));
        QVERIFY(db->exec(QStringLiteral("INSERT INTO JBXX(ID,XM,XMMC,ZYLB,ZYDH,PX,GCZJ) "
                                        "VALUES(3,0,'三','设备安装工程','SB',1,5)")));
        QVERIFY(db->exec(QStringLiteral("UPDATE JBXX SET PX=2, GCZJ=7 WHERE ID=2")));
        QVERIFY(db->exec(QStringLiteral("UPDATE JBXX SET XMMC='甲改', GCZJ=12, XMBH='P-1' WHERE XM<>0")));
        // The sync reads the working copy's JBXX rows. The deleted work's node goes, work 3 comes
        // in with FXPX 1 taken from its PX, 二 moves to FXPX 2, and the project node takes the new
        // name, total and number.
        QVERIFY(cat.syncProject(*db, id, key, 1));
        db.reset();
        QFile::remove(copy);

        const QStringList after = nodes(f.ac());
        QCOMPARE(after.mid(0, 3), QStringList({key + "|" + key + "|甲改|1|0", key + "003|" + key + "|三|1|1",
                                               key + "002|" + key + "|二|1|2"}));
        QCOMPARE(after.mid(3), before.mid(3)); // the other project is untouched
        const QueryResult node = f.ac().query(
            QStringLiteral("SELECT GCZJ,XMBH,ZYLB,ZYDH FROM glXMGL WHERE ZLID=?1"), {key + "003"});
        QCOMPARE(node.value(0, "GCZJ").toDouble(), 5.0);
        QCOMPARE(node.value(0, "ZYLB").toString(), QStringLiteral("设备安装工程"));
        QCOMPARE(node.value(0, "ZYDH").toString(), QStringLiteral("SB"));
        const QueryResult project =
            f.ac().query(QStringLiteral("SELECT GCZJ,XMBH,XMLJ FROM glXMGL WHERE ID=?1"), {id});
        QCOMPARE(project.value(0, "GCZJ").toDouble(), 12.0);
        QCOMPARE(project.value(0, "XMBH").toString(), QStringLiteral("P-1"));
        // The file path on the project node is kept from the catalogue, not taken from the working
        // copy.
        QCOMPARE(project.value(0, "XMLJ").toString(), QStringLiteral(".\\项目文件/a.gdxm"));
    }

    void folderCountsAndMarks() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        Catalogue cat(*f.dm);
        // With no projects the next order is 1; after the two projects below it is 3.
        QCOMPARE(cat.currentProjectFolder(), f.projectFolder());
        QCOMPARE(cat.projectCount(), 0);
        QCOMPARE(cat.nextProjectOrder(), 1);

        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("a.gdxm"), {QStringLiteral("甲")},
                                  {{1, QStringLiteral("一"), 1}, {2, QStringLiteral("二"), 2}}));
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("b.gdxm"), {QStringLiteral("乙")}, {}));
        QVERIFY(cat.rebuildCatalogue(f.projectFolder(), nullptr));
        QCOMPARE(cat.projectCount(), 2);
        QCOMPARE(cat.nextProjectOrder(), 3);

        const QString k = Catalogue::projectKey(
            f.ac().scalar(QStringLiteral("SELECT ID FROM glXMGL WHERE ZLID=FLID AND PX=1")).toInt());
        auto marked = [&](const char* column) {
            QStringList keys;
            for (const auto& r :
                 f.ac()
                     .query(QStringLiteral("SELECT ZLID FROM glXMGL WHERE %1<>0 ORDER BY ZLID").arg(column))
                     .rows)
                keys << r[0].toString();
            return keys;
        };
        cat.markOpened(k + QStringLiteral("001"));
        // The nine-character key is cut to the eight-character work key. Opening one work clears
        // the mark on the other, so only 002 keeps ZHDK.
        cat.markOpened(k + QStringLiteral("0021")); // a key with the order appended
        QCOMPARE(marked("ZHDK"), QStringList{k + "002"});
        // Selecting also keeps a single mark: the project selected last replaces the work selected
        // before it.
        cat.markSelected(k + QStringLiteral("001"));
        cat.markSelected(k);
        QCOMPARE(marked("SZ"), QStringList{k});

        // The current folder is the glGZML row with MR set. Its relative path with backslashes
        // resolves under the program folder with forward slashes and a trailing slash.
        QVERIFY(f.ac().exec(QStringLiteral("UPDATE glGZML SET MR=0")));
        QVERIFY(f.ac().exec(QStringLiteral("INSERT INTO glGZML(ML,MR,PX) VALUES('.\\工作\\2024年',1,2)")));
        QCOMPARE(cat.currentProjectFolder(), f.env.paths().program(QStringLiteral("工作/2024年/")));
    }
};

QUARNO_TEST(CatalogueTest)
#include "CatalogueTest.moc"
