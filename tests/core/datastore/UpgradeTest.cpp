/*
 * Tests how Upgrader brings project files and the management database up to the program's current
 * layout, working on a DataModuleFixture. The helpers first build each scene on disk: openVersions
 * writes the version table that decides which versions need an upgrade, makeOldProject writes an
 * old-layout project file and encrypts it into place, and catalogueOldProject points catalogue
 * rows at that file. Each test then runs one Upgrader method and checks three things: the raw file
 * bytes, the catalogue's WJBB2 column and a decrypted copy of the result. The failure cases check
 * that the old file, the catalogue and the project folder stay as they were, with no working
 * copies left behind.
 */
#include "Upgrade.h"
#include "CatalogueFixture.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using test::DataModuleFixture;

namespace {

// Reads a whole file as raw bytes, so a test can tell whether an upgrade rewrote it. A file that
// cannot be opened gives an empty array, the same as an empty file.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A software-information database with ten versions: IDs 1 to 9 are
// "0.0.<ID>.0", ID 10 is the program's own version with `programTasks`.
bool openVersions(DataModuleFixture& f, const QString& programTasks) {
    const QString path = f.env.root() + QStringLiteral("/SoftInfo.db");
    // The file is removed first, so each call starts from a fresh table instead of adding to rows
    // left by an earlier scene.
    QFile::remove(path);
    {
        // The block scope closes this connection before the data module reopens the same file
        // below.
        auto db = Database::open(path, nullptr, Database::Mode::ReadWriteCreate);
        if (!db ||
            !db->execScript(QStringLiteral("CREATE TABLE Ver(ID INTEGER PRIMARY KEY, BBH TEXT NOT NULL, "
                                           "BBRQ TEXT, GXNR TEXT NOT NULL DEFAULT '')")))
            return false;
        for (int id = 1; id <= 9; ++id)
            if (!db->exec(
                    QStringLiteral("INSERT INTO Ver(ID,BBH,BBRQ,GXNR) VALUES(?1,?2,'2020-01-01',?3)"),
                    {id, QStringLiteral("0.0.%1.0").arg(id), id == 3 ? QStringLiteral("0,1") : QString()}))
                return false;
        // Row 10 takes the running program's version, so a file stamped with that version counts
        // as current.
        if (!db->exec(QStringLiteral("INSERT INTO Ver(ID,BBH,BBRQ,GXNR) VALUES(10,?1,'2026-12-13',?2)"),
                      {TDM::GetFileVerSion(), programTasks}))
            return false;
    }
    // The module is closed and reopened so that the Upgrader reads the rows just written, not
    // whatever version database the fixture opened first.
    f.dm->closeSoftInfo();
    return f.dm->openSoftInfo(path);
}

// A project file of an older layout: JBXX lacks most columns and keeps GCZJ
// as text, scYZF has one edited row, OLDT is a table the program no longer
// has. With `brokenRow` a GCCS row has no name, which the current GCCS
// refuses, so the upgrade stops halfway.
bool makeOldProject(DataModuleFixture& f, const QString& file, const QString& version,
                    bool brokenRow = false) {
    // The plain database is written under the test root and only the encrypted result lands at
    // `file`, so the project folder holds nothing but the project file.
    const QString seed = f.env.root() + QStringLiteral("/old.db");
    QFile::remove(seed);
    {
        auto db = Database::open(seed, nullptr, Database::Mode::ReadWriteCreate);
        // OLDT lets the tests check that a table the template lacks is dropped. The scYZF row
        // (1,0,150) is the edited reference row whose YJ2 must win over the template's.
        if (!db ||
            !db->execScript(QStringLiteral(
                "CREATE TABLE JBXX(ID INTEGER PRIMARY KEY, XM INTEGER, XMMC TEXT, XMBH TEXT, PX INTEGER, "
                "GCZJ TEXT, WJBB1 TEXT, WJBB2 TEXT);"
                "CREATE TABLE GCCS(GCID INTEGER, csName TEXT, csValue TEXT);"
                "CREATE TABLE scYZF(ID INTEGER PRIMARY KEY, YJ1 REAL, YJ2 REAL);"
                "CREATE TABLE OLDT(A TEXT);"
                "INSERT INTO GCCS VALUES(2,'人工单价','48');"
                "INSERT INTO scYZF VALUES(1,0,150);"
                "INSERT INTO OLDT VALUES('x');")))
            return false;
        // The name holds a quote and a percent sign to check that copied text keeps characters
        // that need quoting. WJBB1 and WJBB2 both start at the file's version.
        bool ok = db->exec(QStringLiteral("INSERT INTO JBXX VALUES(1,1,?1,'P-1',0,'123',?2,?2)"),
                           {QStringLiteral("老项目'%"), version});
        // The second row has XM 0 and a NULL XMBH, and both are checked after the copy.
        ok = ok &&
             db->exec(QStringLiteral("INSERT INTO JBXX VALUES(2,0,'单项',NULL,1,'45',?1,?1)"), {version});
        if (brokenRow)
            ok = ok && db->exec(QStringLiteral("INSERT INTO GCCS VALUES(2,NULL,'1')"));
        if (!ok)
            return false;
    }
    // The helper's result is that of EncDataFile, so a failed encryption fails the scene.
    return f.dm->EncDataFile(seed, file, true);
}

// The catalogue rows of the old project (stored with backslashes, as older
// catalogues have them) and of another project.
bool catalogueOldProject(DataModuleFixture& f, const QString& version) {
    // Wiping glXMGL first leaves exactly three rows in ID order: the old project's node in
    // backslash form, a child node sharing its FLID with an empty XMLJ, and another project's
    // node. An upgrade is expected to stamp the first two and leave the third alone.
    return f.ac().execScript(QStringLiteral("DELETE FROM glXMGL")) &&
           f.ac().exec(QStringLiteral("INSERT INTO glXMGL(ZLID,FLID,XMLJ,WJBB2) VALUES('00001','00001',"
                                      "'.\\项目文件\\Old.gdxm',?1),('00001002','00001','',?1),"
                                      "('00003','00003','.\\项目文件/other.gdxm',?1)"),
                       {version});
}

// Lists WJBB2 of every catalogue row by ID, which is the order catalogueOldProject inserts them
// in.
QStringList catalogueVersions(DataModuleFixture& f) {
    QStringList out;
    for (const auto& r : f.ac().query(QStringLiteral("SELECT WJBB2 FROM glXMGL ORDER BY ID")).rows)
        out << r[0].toString();
    return out;
}

} // namespace

// Qt Test slots. Each `_data` slot feeds rows to the slot of the same name without the suffix, and
// QTest runs that slot once per row.
class UpgradeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Maps declared SQLite column types to the upgrader's classes. The rows show that case does
    // not matter, that a size or precision in brackets is ignored, and that both an empty type and
    // an unknown one land in Other.
    void typeClasses_data() {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<bool>("rowid");
        QTest::addColumn<int>("expected");
        using C = Upgrader::TypeClass;
        // INTEGER counts as Counter only when the column is the rowid alias; the same text on an
        // ordinary column is Int.
        QTest::newRow("rowid") << "INTEGER" << true << int(C::Counter);
        QTest::newRow("integer") << "INTEGER" << false << int(C::Int);
        QTest::newRow("smallint") << "smallint" << false << int(C::Int);
        QTest::newRow("boolean") << "BOOLEAN" << false << int(C::YesNo);
        QTest::newRow("yesno") << "YESNO" << false << int(C::YesNo);
        QTest::newRow("real") << "REAL" << false << int(C::Double);
        QTest::newRow("currency") << "CURRENCY" << false << int(C::Double);
        QTest::newRow("numeric") << "NUMERIC(18,2)" << false << int(C::Double);
        QTest::newRow("datetime") << "DATETIME" << false << int(C::Time);
        QTest::newRow("blob") << "BLOB" << false << int(C::OleObject);
        QTest::newRow("varchar") << "VARCHAR(50)" << false << int(C::Text);
        QTest::newRow("memo") << "MEMO" << false << int(C::Text);
        QTest::newRow("none") << "" << false << int(C::Other);
        QTest::newRow("other") << "GUID" << false << int(C::Other);
    }
    void typeClasses() {
        QFETCH(QString, declared);
        QFETCH(bool, rowid);
        QFETCH(int, expected);
        // The enum is compared as an int because the data column holds ints.
        QCOMPARE(int(Upgrader::typeClass(declared, rowid)), expected);
    }

    void columnListKeepsTargetOrderAndMatchingClasses() {
        // An in-memory database with a second one attached as src gives two schemas of table T
        // inside one connection.
        auto db = Database::open(QStringLiteral(":memory:"), nullptr, Database::Mode::ReadWriteCreate);
        QVERIFY(db);
        // Traced: ID is Counter on both sides. B/b are both Text and A/a both Double, and they
        // match regardless of letter case. C is Time in main but Text in src, so it is left out. E
        // pairs GUID with UUID, both Other, so it stays. New and Gone exist on one side only.
        QVERIFY(db->execScript(QStringLiteral("ATTACH ':memory:' AS src;"
                                              "CREATE TABLE main.T(ID INTEGER PRIMARY KEY, B TEXT, A REAL, "
                                              "C DATETIME, D INTEGER, E GUID, New TEXT);"
                                              "CREATE TABLE src.T(a REAL, b VARCHAR(20), C TEXT, ID INTEGER "
                                              "PRIMARY KEY, D INTEGER, E UUID, Gone TEXT);")));
        // The expected list follows main's column order and spelling, with each name in double
        // quotes.
        QCOMPARE(
            Upgrader::columnList(*db, QStringLiteral("T"), QStringLiteral("main"), QStringLiteral("src")),
            QStringLiteral("\"ID\",\"B\",\"A\",\"D\",\"E\""));
    }

    void versionsCompareAsNumbers_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("10 after 9") << "0.0.10.0"
                                    << "0.0.9.0" << 1;
        QTest::newRow("equal") << "1.2.3.4"
                               << "1.2.3.4" << 0;
        // Absent trailing parts count as 0, and an empty string ranks below any version.
        QTest::newRow("missing parts") << "1.2"
                                       << "1.2.0.0" << 0;
        QTest::newRow("empty") << ""
                               << "0.1.0.0" << -1;
    }
    void versionsCompareAsNumbers() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int c = Upgrader::compareVersions(a, b);
        // Only the sign of compareVersions is checked, folded to -1, 0 or 1.
        QCOMPARE(c < 0 ? -1 : c > 0 ? 1 : 0, sign);
    }

    void upgradeItemByVersion_data() {
        QTest::addColumn<QString>("fileVersion");
        QTest::addColumn<QString>("programTasks");
        QTest::addColumn<bool>("upgraded");
        const QString program = TDM::GetFileVerSion();
        QTest::newRow("ID 9 before ID 10") << "0.0.9.0"
                                           << "1" << true;
        QTest::newRow("task of an earlier version") << "0.0.2.0"
                                                    << "" << true;
        QTest::newRow("no project task in range") << "0.0.4.0"
                                                  << "0" << false;
        QTest::newRow("current") << program << "1" << false;
        QTest::newRow("unlisted older") << "0.0.0.5"
                                        << "1" << true;
        QTest::newRow("empty version") << ""
                                       << "1" << true;
        QTest::newRow("unlisted newer") << "99.0.0.0"
                                        << "1" << false;
    }
    void upgradeItemByVersion() {
        QFETCH(QString, fileVersion);
        QFETCH(QString, programTasks);
        QFETCH(bool, upgraded);
        DataModuleFixture f;
        QVERIFY(f.isValid());
        QVERIFY(openVersions(f, programTasks));
        const QString file = f.projectFolder() + QStringLiteral("Old.gdxm");
        QVERIFY(makeOldProject(f, file, fileVersion));
        // The catalogue is stamped with the file's version, so the checks below can see which rows
        // the upgrade moved.
        QVERIFY(catalogueOldProject(f, fileVersion));
        // Bytes are captured before the run, so the "not upgraded" case can be checked byte for
        // byte.
        const QByteArray before = readBytes(file);
        const QString program = TDM::GetFileVerSion();

        Upgrader up(*f.dm);
        // The path is given in the catalogue's relative backslash form. UpgradeItem returns true
        // in both branches, so its result alone does not say whether the file changed.
        QVERIFY(up.UpgradeItem(QStringLiteral(".\\项目文件\\Old.gdxm")));
        // Neither branch may leave working copies or raise a message.
        QVERIFY(f.leftoverCopies().isEmpty());
        QVERIFY(f.prompt.messages.isEmpty());
        if (!upgraded) {
            QCOMPARE(readBytes(file), before);
            QCOMPARE(catalogueVersions(f), QStringList({fileVersion, fileVersion, fileVersion}));
            return;
        }
        // An upgraded file differs on disk. The catalogue stamps the project's node and its child
        // with the program version, while the other project's row keeps its old version.
        QVERIFY(readBytes(file) != before);
        QCOMPARE(catalogueVersions(f), QStringList({program, program, fileVersion}));

        // DecDataFile gives a plain copy that is read as an ordinary SQLite database and has to be
        // deleted at the end.
        const QString copy = f.dm->DecDataFile(file);
        auto db = Database::open(copy);
        QVERIFY(db);
        // The template's layout with the old rows.
        QVERIFY(db->columnsOf(QStringLiteral("JBXX")).contains(QStringLiteral("SBCLK")));
        QVERIFY(!db->hasTable(QStringLiteral("OLDT")));
        const QueryResult jbxx =
            db->query(QStringLiteral("SELECT ID,XM,XMMC,XMBH,GCZJ,WJBB1,WJBB2 FROM JBXX ORDER BY ID"));
        // Both old JBXX rows survive: the quoted name and the number are intact, and the NULL-XMBH
        // row still has XM 0.
        QCOMPARE(int(jbxx.size()), 2);
        QCOMPARE(jbxx.value(0, "XMMC").toString(), QStringLiteral("老项目'%"));
        QCOMPARE(jbxx.value(0, "XMBH").toString(), QStringLiteral("P-1"));
        QCOMPARE(jbxx.value(1, "XM").toInt(), 0);
        // GCZJ changed from text to a number: not copied, the default applies.
        QCOMPARE(jbxx.value(0, "GCZJ").toDouble(), 0.0);
        QCOMPARE(jbxx.value(1, "GCZJ").toDouble(), 0.0);
        // WJBB1 keeps the version the file was made with, while WJBB2 takes the program's version
        // on every row.
        QCOMPARE(jbxx.value(0, "WJBB1").toString(), fileVersion);
        QCOMPARE(jbxx.value(0, "WJBB2").toString(), program);
        QCOMPARE(jbxx.value(1, "WJBB2").toString(), program);
        // The GCCS value copies over unchanged because its columns match in class.
        QCOMPARE(db->scalar(QStringLiteral("SELECT csValue FROM GCCS WHERE GCID=2")).toString(),
                 QStringLiteral("48"));
        // The file's edited reference row wins; the template's other rows stay.
        QCOMPARE(db->scalar(QStringLiteral("SELECT YJ2 FROM scYZF WHERE ID=1")).toDouble(), 150.0);
        QVERIFY(db->scalar(QStringLiteral("SELECT count(*) FROM scYZF")).toInt() > 1);
        // The connection is released before the copy is removed, since some platforms refuse to
        // delete a file that is still open.
        db.reset();
        QFile::remove(copy);
    }

    // Runs UpgradeItem twice on one Upgrader with an absolute path. The first run stamps the file
    // current, so the second finds no task ahead and leaves the bytes as the first run left them.
    void upgradingTwiceIsHarmless() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        QVERIFY(openVersions(f, QStringLiteral("1")));
        const QString file = f.projectFolder() + QStringLiteral("Old.gdxm");
        QVERIFY(makeOldProject(f, file, QStringLiteral("0.0.9.0")));
        Upgrader up(*f.dm);
        QVERIFY(up.UpgradeItem(file));
        const QByteArray once = readBytes(file);
        QVERIFY(up.UpgradeItem(file));
        QCOMPARE(readBytes(file), once);
        QVERIFY(f.leftoverCopies().isEmpty());
    }

    // Older files default the Table 3A quantities to 0. The upgrade pours the rows over as they
    // are (a typed 0 stays 0, an empty quantity stays empty: nothing can tell an old 0 from a
    // quantity never typed), and rows made afterwards start empty.
    void upgradeLeavesStoredQuantitiesAlone() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        QVERIFY(openVersions(f, QStringLiteral("1")));
        const QString file = f.projectFolder() + QStringLiteral("Old.gdxm");
        const QString seed = f.env.root() + QStringLiteral("/quantities.db");
        {
            auto db = Database::open(seed, nullptr, Database::Mode::ReadWriteCreate);
            QVERIFY(db);
            // Three B3J rows cover the cases: 0 in every quantity, NULL in every quantity, and a
            // mix of 2.5, NULL and 0.
            QVERIFY(db->execScript(QStringLiteral(
                "CREATE TABLE JBXX(ID INTEGER PRIMARY KEY, XM INTEGER, XMMC TEXT, PX INTEGER, WJBB2 TEXT);"
                "INSERT INTO JBXX VALUES(1,1,'P',0,'0.0.2.0');"
                "CREATE TABLE B3J(ID INTEGER PRIMARY KEY, GCID INTEGER NOT NULL, PX INTEGER, "
                "SL REAL DEFAULT 0, csSL REAL DEFAULT 0, sjSL REAL DEFAULT 0);"
                "INSERT INTO B3J VALUES(1,2,1,0,0,0),(2,2,2,NULL,NULL,NULL),(3,2,3,2.5,NULL,0);")));
        }
        QVERIFY(f.dm->EncDataFile(seed, file, true));
        Upgrader up(*f.dm);
        QVERIFY(up.UpgradeItem(file));
        const QString copy = f.dm->DecDataFile(file);
        auto db = Database::open(copy);
        QVERIFY(db);
        QStringList rows;
        // Each row is rendered as one string, with NULL as '-' and numbers through printf %g. That
        // keeps 0 and NULL apart in a single comparison; for example, row 3 gives "2.5,-,0".
        for (const auto& r :
             db->query(
                   QStringLiteral("SELECT iif(SL IS NULL,'-',printf('%g',SL))||','||iif(csSL IS NULL,'-',"
                                  "printf('%g',csSL))||','||iif(sjSL IS NULL,'-',printf('%g',sjSL)) FROM B3J "
                                  "ORDER BY ID"))
                 .rows)
            rows << r[0].toString();
        QCOMPARE(rows, (QStringList{"0,0,0", "-,-,-", "2.5,-,0"}));
        // A row inserted after the upgrade with only GCID and PX gets the template's defaults, and
        // the count expects them to be NULL in all three quantities.
        QVERIFY(db->exec(QStringLiteral("INSERT INTO B3J(GCID,PX) VALUES(2,4)")));
        QCOMPARE(
            db->scalar(QStringLiteral("SELECT count(*) FROM B3J WHERE PX=4 AND SL IS NULL AND csSL IS NULL "
                                      "AND sjSL IS NULL"))
                .toInt(),
            1);
        db.reset();
        QFile::remove(copy);
    }

    // There are two routes to failure: a GCCS row that the template's table rejects during
    // copying, and a deleted project template under the program folder.
    void failedUpgradeLeavesTheOldFileWhole_data() {
        QTest::addColumn<bool>("brokenRow");
        QTest::addColumn<bool>("templateMissing");
        QTest::newRow("rows the template refuses") << true << false;
        QTest::newRow("template missing") << false << true;
    }
    void failedUpgradeLeavesTheOldFileWhole() {
        QFETCH(bool, brokenRow);
        QFETCH(bool, templateMissing);
        DataModuleFixture f;
        QVERIFY(f.isValid());
        QVERIFY(openVersions(f, QStringLiteral("1")));
        const QString file = f.projectFolder() + QStringLiteral("Old.gdxm");
        QVERIFY(makeOldProject(f, file, QStringLiteral("0.0.9.0"), brokenRow));
        QVERIFY(catalogueOldProject(f, QStringLiteral("0.0.9.0")));
        if (templateMissing)
            QVERIFY(QFile::remove(f.env.paths().program(QStringLiteral("BZ/XM.bxm"))));
        const QByteArray before = readBytes(file);

        Upgrader up(*f.dm);
        // UpgradeItem reports failure with false. The file bytes, all three catalogue versions,
        // the list of copies and the folder listing must then match their state before the call.
        QVERIFY(!up.UpgradeItem(file));
        QCOMPARE(readBytes(file), before);
        QCOMPARE(catalogueVersions(f), QStringList(3, QStringLiteral("0.0.9.0")));
        QVERIFY(f.leftoverCopies().isEmpty());
        // The folder must list Old.gdxm and nothing else, so no half-written or backup file
        // remains beside it.
        QVERIFY(QDir(f.projectFolder()).entryList(QDir::Files) == QStringList{QStringLiteral("Old.gdxm")});
    }

    void unreadableFileIsReported() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        QVERIFY(openVersions(f, QStringLiteral("1")));
        Upgrader up(*f.dm);
        // A path with no file behind it makes UpgradeItem return false, and the test expects no
        // message to be shown for it.
        QVERIFY(!up.UpgradeItem(f.projectFolder() + QStringLiteral("none.gdxm")));
        QVERIFY(f.prompt.messages.isEmpty());
    }

    // Builds an old management database with catalogue, folder, user and version tables plus an
    // extra OLDT, opens it in place of the fixture's own, and upgrades it with tasks "0,1", so a
    // management task is due from 0.0.9.0.
    void managementUpgradeKeepsDataAndPresetRows() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        QVERIFY(openVersions(f, QStringLiteral("0,1")));
        const QString old = f.env.root() + QStringLiteral("/GL_old.lsdt");
        {
            auto db = Database::open(old, nullptr, Database::Mode::ReadWriteCreate);
            QVERIFY(db);
            // The doubled quote in the SQL literal stores one quote, so XMMC reads back with a
            // single quote. GCZJ is text here and SZ does not exist, and both differ from the
            // template.
            QVERIFY(db->execScript(QStringLiteral(
                "CREATE TABLE glXMGL(ID INTEGER PRIMARY KEY, ZLID TEXT, FLID TEXT, XMMC TEXT, PX INTEGER, "
                "GCZJ TEXT, XMLJ TEXT);"
                "INSERT INTO glXMGL VALUES(5,'00005','00005','旧项目''%',1,'99','.\\项目文件/a.gdxm');"
                "INSERT INTO glXMGL VALUES(6,'00005001','00005','单项',1,'9','');"
                "CREATE TABLE glGZML(ID INTEGER PRIMARY KEY, ML TEXT, BZ TEXT, MR INTEGER, YX INTEGER, PX "
                "INTEGER);"
                "INSERT INTO glGZML VALUES(1,'.\\我的项目','旧目录',1,1,1);"
                "CREATE TABLE glYHGL(ID INTEGER PRIMARY KEY, YHM TEXT, MM TEXT, CJRQ TEXT, MRYH INTEGER);"
                "INSERT INTO glYHGL VALUES(3,'王工','hash','2020-01-01',1);"
                "CREATE TABLE glVer(BBH TEXT); INSERT INTO glVer VALUES('0.0.9.0');"
                "CREATE TABLE OLDT(A TEXT);")));
        }
        // The fixture's own management database is closed first, so the old file becomes the one
        // the Upgrader works on.
        f.dm->closeManagement();
        QVERIFY(f.dm->openManagement(old));

        Upgrader up(*f.dm);
        QVERIFY(up.needsManagementUpgrade());
        // After the upgrade the module must be connected again, to the same path, so the result
        // takes the old file's place.
        QVERIFY(up.UpgradeManageDBA());
        QVERIFY(f.dm->acSys());
        QCOMPARE(f.ac().path(), old);
        QVERIFY(f.prompt.messages.isEmpty());
        // The wait dialog's first event is the show with its message, and the dialog is closed
        // again by the end.
        QCOMPARE(f.wait.history.first(), QStringLiteral("show:正在转换管理库，请稍等..."));
        QVERIFY(!f.wait.isShown());

        const QueryResult cat =
            f.ac().query(QStringLiteral("SELECT ID,ZLID,XMMC,GCZJ,XMLJ,SZ FROM glXMGL ORDER BY ID"));
        QCOMPARE(int(cat.size()), 2);
        // The two catalogue rows keep their IDs and the quoted name.
        QCOMPARE(cat.value(0, "ID").toInt(), 5);
        QCOMPARE(cat.value(0, "XMMC").toString(), QStringLiteral("旧项目'%"));
        QCOMPARE(cat.value(0, "GCZJ").toDouble(), 0.0); // type changed: template default
        QCOMPARE(cat.value(0, "SZ").toInt(), 0);        // new column: template default
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT YHM FROM glYHGL WHERE ID=3")).toString(),
                 QStringLiteral("王工"));
        // Tables the template fills keep the template's rows only.
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT group_concat(ML) FROM glGZML")).toString(),
                 QStringLiteral(".\\项目文件"));
        // The old file had neither glYHJS nor glBGBH, so these rows can only have come from the
        // template.
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT count(*) FROM glYHJS")).toInt(), 9);
        QVERIFY(f.ac().scalar(QStringLiteral("SELECT count(*) FROM glBGBH")).toInt() > 20);
        QVERIFY(!f.ac().hasTable(QStringLiteral("OLDT")));
        // No file with the .~upg suffix may remain next to the database after a successful run.
        QVERIFY(!QFileInfo::exists(old + QStringLiteral(".~upg")));
        QVERIFY(f.leftoverCopies().isEmpty());

        // A second run changes nothing that matters.
        QVERIFY(up.setManagementVersion());
        // Once setManagementVersion has stamped glVer with the program version, no upgrade is due.
        // A further UpgradeManageDBA call then leaves the row counts of catalogue and users
        // unchanged.
        QVERIFY(!up.needsManagementUpgrade());
        QVERIFY(up.UpgradeManageDBA());
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT count(*) FROM glXMGL")).toInt(), 2);
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT count(*) FROM glYHGL")).toInt(), 1);
        f.dm->closeManagement();
    }

    // Older management files numbered catalogue nodes with a plain rowid:
    // after a rebuild (delete all, insert again) IDs started at 1 again and
    // a window still holding an old ID wrote into another project's node.
    void catalogueKeysAreNeverReusedAfterTheUpgrade() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        // No version table is set up here. upgradeCatalogueKeys is called directly on an old
        // glXMGL whose key is a plain INTEGER PRIMARY KEY, with NOCASE key columns and two
        // indexes.
        const QString old = f.env.root() + QStringLiteral("/GL_keys.lsdt");
        {
            auto db = Database::open(old, nullptr, Database::Mode::ReadWriteCreate);
            QVERIFY(db);
            QVERIFY(db->execScript(QStringLiteral(
                "CREATE TABLE glXMGL (\n  ID INTEGER PRIMARY KEY,\n  ZLID TEXT COLLATE NOCASE,\n"
                "  FLID TEXT COLLATE NOCASE,\n  XMMC TEXT,\n  PX INTEGER DEFAULT 0);"
                "CREATE INDEX glXMGL_ZLID ON glXMGL(ZLID);"
                "CREATE INDEX glXMGL_PX ON glXMGL(PX);"
                "INSERT INTO glXMGL VALUES(7,'00007','00007','甲',1);"
                "INSERT INTO glXMGL VALUES(8,'00007001','00007','单项',1);"
                "CREATE TABLE glOpenList(ID INTEGER PRIMARY KEY, XMID INTEGER, XMLJ TEXT, JYLJ TEXT);")));
        }
        f.dm->closeManagement();
        QVERIFY(f.dm->openManagement(old));
        Upgrader up(*f.dm);
        // After the call, the stored CREATE statement carries AUTOINCREMENT.
        QVERIFY(up.upgradeCatalogueKeys());
        QVERIFY(f.ac()
                    .scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='glXMGL'"))
                    .toString()
                    .contains(QStringLiteral("AUTOINCREMENT")));
        // Each row is concatenated as ID, ZLID and XMMC, so "700007甲" is ID 7, ZLID 00007 and name
        // 甲. Rows and IDs come through unchanged.
        QCOMPARE(
            f.ac().scalar(QStringLiteral("SELECT group_concat(ID||ZLID||XMMC, ',') FROM glXMGL")).toString(),
            QStringLiteral("700007甲,800007001单项"));
        // The table rebuild must recreate both indexes under their old names.
        QCOMPARE(
            f.ac()
                .scalar(QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                                       "WHERE type='index' AND tbl_name='glXMGL' ORDER BY name)"))
                .toString(),
            QStringLiteral("glXMGL_PX,glXMGL_ZLID"));
        // Letter case is still ignored in keys.
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT count(*) FROM glXMGL WHERE FLID='00007'")).toInt(), 2);
        // A rebuild hands out new IDs.
        QVERIFY(f.ac().exec(QStringLiteral("DELETE FROM glXMGL")));
        QVERIFY(f.ac().exec(QStringLiteral("INSERT INTO glXMGL(ZLID,FLID,XMMC) VALUES('1','1','乙')")));
        // With AUTOINCREMENT, SQLite remembers the highest ID it handed out (8) even after every
        // row is deleted, so the next ID is 9. A plain rowid key would restart at 1.
        QCOMPARE(f.ac().lastInsertId(), qint64(9));
        // Upgrading again changes nothing.
        QVERIFY(up.upgradeCatalogueKeys());
        // Only the row just inserted remains, so the second call neither restored nor duplicated
        // any rows.
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT count(*) FROM glXMGL")).toInt(), 1);
        f.dm->closeManagement();
    }

    void theShippedCatalogueNeverReusesKeys() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        // The management database the fixture opens by default already declares glXMGL with
        // AUTOINCREMENT.
        QVERIFY(f.ac()
                    .scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='glXMGL'"))
                    .toString()
                    .contains(QStringLiteral("AUTOINCREMENT")));
    }

    // An item's HSS names its adjustment rules by ID: the ID of a deleted rule must not come
    // back for the next rule added, in the shipped database, in an older one whose key is
    // upgraded at start-up, and in one rebuilt from the template (which keeps its own rules).
    void adjustmentRuleKeysAreNeverReused_data() {
        QTest::addColumn<int>("upgrade"); // 0 none, 1 key upgrade, 2 rebuilt from the template
        QTest::newRow("shipped") << 0;
        QTest::newRow("older file, key upgraded") << 1;
        QTest::newRow("older file, rebuilt") << 2;
    }
    void adjustmentRuleKeysAreNeverReused() {
        QFETCH(int, upgrade);
        DataModuleFixture f;
        QVERIFY(f.isValid());
        // `used` is the highest rule ID the older file ever held (40), or 0 for the shipped
        // database. The next new ID must be above both it and the current maximum.
        qint64 used = 0;
        if (upgrade > 0) {
            const QString old = f.env.root() + QStringLiteral("/GL_rules.lsdt");
            {
                auto db = Database::open(old, nullptr, Database::Mode::ReadWriteCreate);
                QVERIFY(db);
                // After ID 40 is deleted below, a plain rowid key would hand out 4, one above the
                // remaining 3. Getting 41 shows that the high-water mark is kept.
                QVERIFY(db->execScript(QStringLiteral("CREATE TABLE glDETZ (\n  ID INTEGER PRIMARY KEY,\n  "
                                                      "QSH TEXT COLLATE NOCASE,\n  SM TEXT);"
                                                      "INSERT INTO glDETZ VALUES(3,'2YD1-001','甲');"
                                                      "INSERT INTO glDETZ VALUES(40,'2YD1-001','乙');")));
            }
            f.dm->closeManagement();
            QVERIFY(f.dm->openManagement(old));
            Upgrader up(*f.dm);
            if (upgrade == 1) {
                QVERIFY(up.upgradeCatalogueKeys());
                QCOMPARE(f.ac().scalar(QStringLiteral("SELECT group_concat(ID||SM) FROM glDETZ")).toString(),
                         QStringLiteral("3甲,40乙"));
            } else {
                // Rebuilding brings the template's rules. The expected ID is still one above both
                // the template's highest rule and the old file's 40.
                QVERIFY(up.UpgradeManageDBA(false));
            }
            used = 40;
        }
        // top is the highest ID present; deleting it and inserting once must not hand it back.
        const qint64 top = f.ac().scalar(QStringLiteral("SELECT max(ID) FROM glDETZ")).toLongLong();
        QVERIFY(top > 0);
        QVERIFY(f.ac().exec(QStringLiteral("DELETE FROM glDETZ WHERE ID=?1"), {top}));
        QVERIFY(f.ac().exec(QStringLiteral("INSERT INTO glDETZ(QSH, SM) VALUES('2YD1-001', '丙')")));
        // For the shipped database `used` is 0, so the expectation is simply top + 1.
        QCOMPARE(f.ac().lastInsertId(), qMax(top, used) + 1);
        // Only the cases that opened their own file close it; otherwise the database belongs to
        // the fixture.
        if (upgrade > 0)
            f.dm->closeManagement();
    }

    void failedManagementUpgradeKeepsTheDatabase() {
        DataModuleFixture f;
        QVERIFY(f.isValid());
        // A user row is added first, so the test can see the data survive the failed run.
        QVERIFY(f.ac().exec(QStringLiteral("INSERT INTO glYHGL(YHM,MM) VALUES('王工','x')")));
        // Deleting the management template makes UpgradeManageDBA fail.
        QVERIFY(QFile::remove(f.env.paths().program(QStringLiteral("BZ/GL.bgl"))));
        Upgrader up(*f.dm);
        // Failure shows exactly one message, whose text and caption are compared, and never opens
        // the wait dialog, unlike the successful run.
        QVERIFY(!up.UpgradeManageDBA(false));
        QCOMPARE(f.prompt.messages.size(), 1);
        QCOMPARE(f.prompt.messages.first().text, QStringLiteral("转换时出错，请检查！"));
        QCOMPARE(f.prompt.messages.first().caption, QStringLiteral("提示信息"));
        QVERIFY(f.wait.history.isEmpty());
        // The module still has its management database open, with the user row in it.
        QVERIFY(f.dm->acSys());
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT YHM FROM glYHGL")).toString(), QStringLiteral("王工"));
    }

    void managementVersionBookkeeping_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("programTasks");
        QTest::addColumn<bool>("dropDiscounts");
        QTest::addColumn<bool>("needed");
        const QString program = TDM::GetFileVerSion();
        // An upgrade is needed when the stored version is older and a later version lists task 0,
        // or whenever glYHJS is missing. An empty glVer counts as needing none.
        QTest::newRow("older, program upgrades it") << QStringList{"0.0.9.0"} << "0,1" << false << true;
        QTest::newRow("older, no management task") << QStringList{"0.0.9.0"} << "1" << false << false;
        QTest::newRow("current") << QStringList{program} << "0" << false << false;
        QTest::newRow("no version yet") << QStringList{} << "0" << false << false;
        QTest::newRow("glYHJS missing") << QStringList{program} << "" << true << true;
    }
    void managementVersionBookkeeping() {
        QFETCH(QStringList, stored);
        QFETCH(QString, programTasks);
        QFETCH(bool, dropDiscounts);
        QFETCH(bool, needed);
        DataModuleFixture f;
        QVERIFY(f.isValid());
        QVERIFY(openVersions(f, programTasks));
        // glVer is emptied and refilled with exactly the rows of `stored`, possibly none.
        QVERIFY(f.ac().exec(QStringLiteral("DELETE FROM glVer")));
        for (const QString& v : stored)
            QVERIFY(f.ac().exec(QStringLiteral("INSERT INTO glVer(BBH) VALUES(?1)"), {v}));
        if (dropDiscounts)
            QVERIFY(f.ac().exec(QStringLiteral("DROP TABLE glYHJS")));
        Upgrader up(*f.dm);
        QCOMPARE(up.needsManagementUpgrade(), needed);
        // Whatever was stored, setManagementVersion leaves glVer holding only the program's
        // version, since group_concat over all its rows equals that single value.
        QVERIFY(up.setManagementVersion());
        QCOMPARE(f.ac().scalar(QStringLiteral("SELECT group_concat(BBH) FROM glVer")).toString(),
                 TDM::GetFileVerSion());
    }
};

QUARNO_TEST(UpgradeTest)
#include "UpgradeTest.moc"
