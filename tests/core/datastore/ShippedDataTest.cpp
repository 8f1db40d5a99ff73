/*
 * Checks the data files shipped in the program folder by opening them the way the program does.
 * initTestCase unpacks each archive through StoredFiles::DecDataFile and records the working copy
 * in copies_, keyed by its stored path; BZ/temp.bls is recorded as the shipped file itself. Each
 * later test opens a file only through open(), read-only, so nothing here can run before
 * initTestCase has filled copies_. tablesAndColumns and contentRules are data-driven: the _data
 * slots build one row per table or per rule, and the test slot fetches the row and checks it. The
 * remaining slots check that the temp file is empty, that the analysis library covers the quota
 * catalogue across two attached databases, and that the version marks match the build.
 */
#include "Database.h"
#include "StoredFiles.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"
#include "Version.h"

#include <QFile>
#include <QHash>
#include <QTest>

#include <memory>

using namespace quarno;

// The files the build ships in the program folder, opened as the program
// opens them: every table and column the program's statements use must be
// there, and the rows the program looks up by fixed text must exist.
namespace {

// Paths relative to the program folder; the same strings are the keys of copies_ and, through
// their last segment, the visible names of data rows.
const QString kGL = QStringLiteral("BZ/GL.bgl");
const QString kSoftInfo = QStringLiteral("BZ/SoftInfo.bxx");
const QString kXM = QStringLiteral("BZ/XM.bxm");
const QString kSCK = QStringLiteral("BZ/SCK.bsc");
const QString kTemp = QStringLiteral("BZ/temp.bls");
const QString kQuota = QStringLiteral("定额库/广电定额2008版.bde");
const QString kLine = QStringLiteral("定额库/标准费用/取费文件/线路管道工程.bqf");
const QString kEquip = QStringLiteral("定额库/标准费用/取费文件/设备安装工程.bqf");
const QString kOther = QStringLiteral("定额库/标准费用/其他费文件/标准.btf");
const QString kGeneral = QStringLiteral("设备材料库/通用设备材料库.txsc");
const QString kAnalysis = QStringLiteral("设备材料库/定额分析库.txsc");
const QString kSmall = QStringLiteral("设备材料库/小型建筑工程费.txsc");

// Every archive of the program folder (BZ/temp.bls is the one plain database).
const QStringList kArchives = {kGL,    kSoftInfo, kXM,      kSCK,      kQuota, kLine,
                               kEquip, kOther,    kGeneral, kAnalysis, kSmall};

// Column names separated by blanks; "SL*" stands for the three variants
// SL, csSL and sjSL of a tripled column.
QStringList columns(const char* list) {
    // Expands a blank-separated list, e.g. "ID SL* PX" becomes ID, SL, csSL, sjSL, PX, in that
    // order.
    QStringList out;
    // SkipEmptyParts keeps doubled or trailing blanks from producing empty column names that could
    // never be found.
    for (const QString& name : QString::fromUtf8(list).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (name.endsWith(QLatin1Char('*'))) {
            // chopped(1) drops the trailing '*', so "JG*" yields the base JG and then csJG and
            // sjJG.
            const QString base = name.chopped(1);
            out << base << QStringLiteral("cs") + base << QStringLiteral("sj") + base;
        } else {
            out << name;
        }
    }
    return out;
}

// Shared by B4 and B4_DY; the B4_DY row appends XH to this list.
const char* const kB4Columns =
    "ID GCID ZLID FLID DH MC GG DW SL* JG* WBJG* JE* WBJE* LB LY BeiZhu XMLX PX LYBZ LSSC "
    "bzTZXM bzTZXS bzJS";
// Shared by the SCB tables of the three libraries and the empty library template.
const char* const kScbColumns = "ID PX DH MC GG DW JG LB LY FL ZJF BeiZhu";

} // namespace

class ShippedDataTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // The environment must be valid before its paths are used to locate the archives.
        env_ = std::make_unique<test::TestEnv>(true);
        QVERIFY(env_->isValid());
        // The build writes the archives with the default secrets.
        StoredFiles files(env_->paths(), Secrets::defaults());
        // Any failed QVERIFY here ends initTestCase, and QtTest then runs none of the other test
        // slots, so later tests may assume every archive was found and unpacked.
        for (const QString& stored : kArchives) {
            const QString path = env_->paths().program(stored);
            QVERIFY2(QFile::exists(path), qPrintable(stored + " is not in the program folder"));
            // An empty return means the archive could not be unpacked; the path is stored only
            // after this check passes.
            const QString copy = files.DecDataFile(path);
            QVERIFY2(!copy.isEmpty(), qPrintable(stored + " cannot be unpacked"));
            copies_.insert(stored, copy);
        }
        // The plain database is not unpacked; its shipped path goes straight into copies_, and
        // open() only ever opens it read-only.
        copies_.insert(kTemp, env_->paths().program(kTemp));
    }

    void tablesAndColumns_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("expected");
        // Names each row from the last path segment and the table, e.g. "GL.bgl glVer".
        const auto row = [](const QString& file, const char* table, const char* cols) {
            QTest::addRow("%s %s", qPrintable(file.section(QLatin1Char('/'), -1)), table)
                << file << QString::fromLatin1(table) << columns(cols);
        };
        // Management template.
        row(kGL, "glXMGL",
            "ID ZLID FLID XMMC XMBH XMJD GCXZ ZYLB ZYDH JSDW SGDW BZDW SJDW SJFZ SJZH SHR SHZH BZR BZZH BZRQ "
            "SBCLK GCZJ PX FXPX XMLJ WJBB1 WJBB2 SZ ZHDK");
        row(kGL, "glGZML", "ID ML BZ MR YX PX");
        row(kGL, "glOpenList", "ID XMID XMLJ JYLJ");
        row(kGL, "glYHGL", "ID YHM MM CJRQ MRYH");
        row(kGL, "glVer", "BBH");
        row(kGL, "glDEBB", "BB LJ");
        row(kGL, "glYHJS", "LX XS JS BZ");
        row(kGL, "glBGBH", "MC ylMC GZBM BJ BH SZ SJ PX");
        row(kGL, "glDETZ", "ID QSH ZZH SM GR JX YB bzGR bzJX bzYB XJ TJ LB SZ BZ TZQ TZH PX");
        // Software information.
        row(kSoftInfo, "Ver", "ID BBH BBRQ GXNR");
        // Project template.
        row(kXM, "JBXX",
            "ID XM XMMC XMBH XMJD GCXZ ZYLB ZYDH JSDW SGDW BZDW SJDW SJFZ SJZH SHR SHZH BZR BZZH BZRQ SBCLK "
            "PX GCZJ WJBB1 WJBB2 BZFM BZSM");
        row(kXM, "GCCS", "GCID csName csValue");
        row(kXM, "GCBL", "ID GCID blName blValue blType");
        row(kXM, "B3J",
            "ID GCID ZLID FLID XH BH XM DW SL* JG* PG* JGHJ* PGHJ* GLJS* HSS TZGS* PX BZ bzJG bzPG bzFLID "
            "yPX");
        row(kXM, "B3Y_B",
            "ID GCID DEID FLID XH DH MC GG DW DWL DWYL* JG* SL* JE* LB LY BeiZhu CJLX LSSC DEPX PX HSDWYL "
            "HSJG "
            "TZGS*");
        row(kXM, "B4", kB4Columns);
        row(kXM, "B4_TZ", "ID GCID XM XS bzXS KXXS LY XMLX BZTZ BeiZhu FJ SZ PX");
        // Added directly rather than through row() because its expected list is computed: the full
        // B4 list plus XH.
        QTest::addRow("XM.bxm B4_DY") << kXM << QStringLiteral("B4_DY") << (columns(kB4Columns) << "XH");
        row(kXM, "B2", "ID GCID ZLID FLID XH XM YJ* FY* bzYJ bzFY BeiZhu SM PX Lev QFPZ LSSC");
        row(kXM, "B5",
            "ID GCID ZLID FLID XH XM PX Lev YJ* FY* WBFY* XMLX ZD bzYJ bzFY BeiZhu SM LSSC SGFBZ HJZBL");
        row(kXM, "B1",
            "ID GCID DepID LX PX XH BH GCMC JZGCF AZSB BAZSB GCFY QTFY YBF JSQLX ZBKBF HJ WBHJ JSS");
        row(kXM, "scYZF", "YJ1 YJ2 CL1 CL2 CL3 CL4 CL5 CL6 SB");
        // Fee templates.
        for (const QString& file : {kLine, kEquip})
            row(file, "QFB", "ID ZLID FLID XH XM YJ BeiZhu SM PX bzFY bzYJ");
        row(kOther, "QTF", "ID ZLID FLID XH XM YJ BeiZhu ZD SM PX XMLX bzFY bzYJ");
        // Quota library with its reference tables.
        row(kQuota, "deB", "ID BH ZLID FLID XM DW JG PG ZJF PX BJ");
        row(kQuota, "deBM", "FLID ZLID XM PX CS");
        row(kQuota, "deZJZS", "FLID ZLID XM PX ZS");
        row(kQuota, "deZS", "QSH ZZH ZS");
        row(kQuota, "deGZNR", "QSH ZZH ZS");
        row(kQuota, "deCJB", "ID BH DH MC GG DW DWL DWYL CKYL JG LB PX CJLX SGFF MR");
        row(kQuota, "deTM", "PX GRXM JXXM");
        row(kQuota, "CJB", "ID DH MC GG DW JG LB LY BeiZhu CJLX ZJF PX");
        row(kQuota, "b2DQF", "ID MC LC1 LC2 DQF");
        row(kQuota, "b2DQRS", "ID MC LB GR1 GR2 RS");
        row(kQuota, "b5GLF", "ID MC FL GS1 GS2 SM SL");
        row(kQuota, "b5JLF", "ID JFE1 JFE2 SFJJ");
        row(kQuota, "b5SJF", "ID JFE1 JFE2 SFJJ");
        row(kQuota, "b5CKJD", "ID LX JD1 JD2 JD3");
        row(kQuota, "b5CKF", "ID XH LX QS ZZ DW SFJJ NCZ FL");
        row(kQuota, "scTM", "ID XM XS KXXS LY XMLX BZTZ BeiZhu FJ PX");
        // Equipment and material libraries and their empty template.
        for (const QString& file : {kGeneral, kAnalysis, kSmall, kSCK}) {
            // Every one of the four library files, including the empty template, must have the
            // same SCB and XSW shape.
            row(file, "SCB", kScbColumns);
            row(file, "XSW", "WS");
        }
    }
    void tablesAndColumns() {
        // QFETCH names must match the columns declared in tablesAndColumns_data, or the fetch
        // fails at run time.
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(QStringList, expected);
        auto db = open(file);
        QVERIFY(db);
        // The table is checked first so that a missing table gives its own message instead of
        // listing every expected column as missing.
        QVERIFY2(db->hasTable(table), qPrintable(table + " is missing"));
        const QStringList present = db->columnsOf(table);
        QStringList missing;
        // Only missing columns fail; columns present in the file but not expected are allowed.
        for (const QString& column : expected)
            if (!present.contains(column))
                missing << column;
        // Example failure text: "glVer lacks BBH".
        QVERIFY2(missing.isEmpty(), qPrintable(table + " lacks " + missing.join(QLatin1Char(','))));
    }

    void tempIsAnEmptyPlainDatabase() {
        // Exports write their tables into a copy of it, so it must hold none.
        QFile f(copies_.value(kTemp));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A plain SQLite file starts with this 16-byte header, NUL included; the explicit length
        // keeps the NUL that a bare literal would cut off. An archive that had not been unpacked
        // would fail here.
        QCOMPARE(f.read(16), QByteArray("SQLite format 3\0", 16));
        auto db = open(kTemp);
        QVERIFY(db);
        // An empty table list is required, since exports add their own tables to a copy.
        QCOMPARE(db->tables(), QStringList());
    }

    // Rows the program finds by fixed texts or codes, and the shapes its
    // computations rely on. Each query gives one value.
    void contentRules_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // Queries and expected values are read as UTF-8 because many of them hold Chinese text.
        const auto rule = [](const char* name, const QString& file, const char* sql, const char* expected) {
            QTest::newRow(name) << file << QString::fromUtf8(sql) << QString::fromUtf8(expected);
        };
        // Management template.
        rule("system project folder", kGL,
             "SELECT count(*) FROM glGZML WHERE PX=1 AND MR=1 AND ML='.\\项目文件' "
             "AND (SELECT count(*) FROM glGZML WHERE MR=1)=1",
             "1");
        rule("quota edition", kGL, "SELECT LJ FROM glDEBB WHERE BB='广电定额2008版'",
             ".\\定额库/广电定额2008版.bde");
        // DISTINCT keeps duplicate rows from counting twice, so "9" holds only if every one of the
        // nine names is present with a non-empty BH.
        rule("report names Table 1 looks up", kGL,
             "SELECT count(DISTINCT MC) FROM glBGBH WHERE MC IN ('建筑安装工程费用预算表（表二）',"
             "'国内器材预算表（表四）甲（需安装设备）','引进器材预算表（表四）乙（需安装设备）',"
             "'国内器材预算表（表四）甲（不需安装设备）','引进器材预算表（表四）乙（不需安装设备）',"
             "'工程建设其他费预算表（表五）甲','引进设备工程建设其他费用预算表（表五）乙',"
             "'小型建筑工程费用表（表五）丙','工程预算总表（表一）') AND BH<>''",
             "9");
        // All seventeen kinds 1 to 17 must each appear at least once; a gap lowers the count.
        rule("report kinds 1 to 17", kGL, "SELECT count(DISTINCT BJ) FROM glBGBH WHERE BJ BETWEEN 1 AND 17",
             "17");
        rule("report kinds 91 to 96", kGL, "SELECT count(DISTINCT BJ) FROM glBGBH WHERE BJ BETWEEN 91 AND 96",
             "6");
        // SQLite returns a comparison as the integer 1 or 0, which is why boolean rules expect
        // "1".
        rule("audit reports", kGL, "SELECT count(*) > 0 FROM glBGBH WHERE SJ=1 AND BJ<0", "1");
        // The two rows with the lowest PX must have BJ 1 and then BJ 2, joined as "1,2".
        rule("cover and notes listed first", kGL,
             "SELECT group_concat(BJ) FROM (SELECT BJ FROM glBGBH ORDER BY PX LIMIT 2)", "1,2");
        // The report list hides entries by these name parts; each must mark
        // exactly the kinds it stands for.
        rule("list filters match the report kinds", kGL,
             "SELECT count(*) FROM glBGBH WHERE (BJ IN (12,13,14,16)) <> (ylMC LIKE '%(引进%') "
             "OR (BJ IN (11,14)) <> (ylMC LIKE '%(不需安%') OR (BJ=17) <> (ylMC LIKE '%(小型建%') "
             "OR (BJ=3) <> (ylMC LIKE '%汇总表%')",
             "0");
        // Both LX values 1 and 2 must be present.
        rule("discount bases of both kinds", kGL, "SELECT count(DISTINCT LX) FROM glYHJS WHERE LX IN (1,2)",
             "2");
        // Requires a row with XJ 0 whose GR is neither 0 nor 1, i.e. a real multiplier.
        rule("multiplying adjustment rule", kGL,
             "SELECT count(*) > 0 FROM glDETZ WHERE XJ=0 AND GR NOT IN (0,1)", "1");
        rule("rack-count adjustment rule", kGL, "SELECT count(*) > 0 FROM glDETZ WHERE XJ=1", "1");
        rule("removal adjustment rule", kGL, "SELECT count(*) > 0 FROM glDETZ WHERE SM LIKE '拆除%'", "1");
        rule("name substitution rule", kGL, "SELECT count(*) > 0 FROM glDETZ WHERE TZQ<>'' AND TZH<>''", "1");
        // Project template.
        rule("project tables empty", kXM,
             "SELECT (SELECT count(*) FROM JBXX)+(SELECT count(*) FROM B3J)+(SELECT count(*) FROM B3Y_B)+"
             "(SELECT count(*) FROM B4)+(SELECT count(*) FROM B4_TZ)+(SELECT count(*) FROM B4_DY)+"
             "(SELECT count(*) FROM B2)+(SELECT count(*) FROM B5)+(SELECT count(*) FROM B1)+"
             "(SELECT count(*) FROM GCCS)+(SELECT count(*) FROM GCBL)",
             "0");
        rule("B4_TZ.SZ defaults to on", kXM,
             "SELECT dflt_value FROM pragma_table_info('B4_TZ') WHERE name='SZ'", "1");
        rule("B4_DY.LB defaults to 0", kXM,
             "SELECT dflt_value FROM pragma_table_info('B4_DY') WHERE name='LB'", "0");
        // Bands join up from 0; the top row's YJ2 is a step, which must not
        // round to 0.
        rule("transport rate bands and continuation row", kXM,
             "SELECT min(YJ1)=0 AND (SELECT count(*) FROM scYZF a WHERE YJ1<>0 AND NOT EXISTS(SELECT 1 FROM "
             "scYZF b "
             "WHERE b.YJ2=a.YJ1))=0 AND (SELECT round(YJ2) >= 1 FROM scYZF ORDER BY YJ1 DESC LIMIT 1) FROM "
             "scYZF",
             "1");
        // Quota library.
        rule("chapter positions below 444", kQuota, "SELECT max(PX) < 444 FROM deBM", "1");
        // Level-1 rows (CS 1) must have two-character keys; any exception makes the count
        // non-zero.
        rule("volume keys of 2 characters", kQuota,
             "SELECT count(*) FROM deBM WHERE CS=1 AND length(FLID)<>2", "0");
        rule("chapter keys of 4 characters", kQuota,
             "SELECT count(*) FROM deBM WHERE CS=2 AND length(FLID)<>4", "0");
        // Compared as a boolean, so any count of 150 or more gives "1".
        rule("at least 150 items", kQuota, "SELECT count(*) >= 150 FROM deB", "1");
        rule("line and pipeline items", kQuota, "SELECT count(*) > 0 FROM deB WHERE BH LIKE '1YD%'", "1");
        rule("equipment installation items", kQuota, "SELECT count(*) > 0 FROM deB WHERE BH LIKE '2YD%'",
             "1");
        // Each item's FLID must exist in deBM, and its first two characters must equal ZLID; e.g.
        // FLID "0102" requires ZLID "01".
        rule("items in a chapter of their volume", kQuota,
             "SELECT count(*) FROM deB b WHERE NOT EXISTS(SELECT 1 FROM deBM m WHERE m.FLID=b.FLID) "
             "OR substr(b.FLID,1,2)<>b.ZLID",
             "0");
        // GLOB '[0-9]*' matches units starting with a digit; both kinds must occur at least once.
        rule("units with and without a leading count", kQuota,
             "SELECT (SELECT count(*) > 0 FROM deB WHERE DW GLOB '[0-9]*') AND "
             "(SELECT count(*) > 0 FROM deB WHERE NOT DW GLOB '[0-9]*')",
             "1");
        // coalesce counts NULL ZJF as empty as well.
        rule("every item has a letter keyword", kQuota, "SELECT count(*) FROM deB WHERE coalesce(ZJF,'')=''",
             "0");
        // Among lines with CJLX 13, both LB 10 and LB 20 must occur.
        rule("cable categories among resource lines", kQuota,
             "SELECT count(DISTINCT LB) FROM deCJB WHERE CJLX=13 AND LB IN (10,20)", "2");
        rule("machines, instruments, lines not copied", kQuota,
             "SELECT (SELECT count(*)>0 FROM deCJB WHERE CJLX=23) AND (SELECT count(*)>0 FROM deCJB WHERE "
             "CJLX=33) "
             "AND (SELECT count(*)>0 FROM deCJB WHERE MR=0)",
             "1");
        // Every resource line's BH must match an item BH.
        rule("resource lines belong to items", kQuota,
             "SELECT count(*) FROM deCJB c WHERE NOT EXISTS(SELECT 1 FROM deB b WHERE b.BH=c.BH)", "0");
        // Catalogue edits are carried into the lines by code and kind.
        rule("resource lines in the catalogue", kQuota,
             "SELECT count(*) FROM deCJB c WHERE NOT EXISTS(SELECT 1 FROM CJB j WHERE j.DH=c.DH AND "
             "j.CJLX=c.CJLX)",
             "0");
        // Each note and each work content range QSH..ZZH must contain at least one item BH,
        // compared as text by BETWEEN; the two counts are added, so both must be zero.
        rule("notes and work contents name items", kQuota,
             "SELECT (SELECT count(*) FROM deZS z WHERE NOT EXISTS(SELECT 1 FROM deB b WHERE b.BH BETWEEN "
             "z.QSH AND "
             "z.ZZH))+(SELECT count(*) FROM deGZNR z WHERE NOT EXISTS(SELECT 1 FROM deB b WHERE b.BH BETWEEN "
             "z.QSH "
             "AND z.ZZH))",
             "0");
        // PX must be exactly 2 to 8 with no gaps or duplicates, since group_concat would show
        // either.
        rule("supplement rows 2 to 8", kQuota,
             "SELECT group_concat(PX) FROM (SELECT PX FROM deTM ORDER BY PX)", "2,3,4,5,6,7,8");
        // A GRXM passes with either an ASCII '%' or a full-width '％'.
        rule("supplement names carry a percentage", kQuota,
             "SELECT count(*) FROM deTM WHERE instr(GRXM,'%')=0 AND instr(GRXM,'％')=0", "0");
        // The same percent rule, applied to JXXM of rows 4 to 7 only.
        rule(
            "special-area machine supplements", kQuota,
            "SELECT count(*) FROM deTM WHERE PX BETWEEN 4 AND 7 AND instr(JXXM,'%')=0 AND instr(JXXM,'％')=0",
            "0");
        // A NULL or empty JXXM both give "". A missing PX 8 row returns no rows and fails the
        // one-row check in contentRules.
        rule("no machine supplement on row 8", kQuota, "SELECT coalesce(JXXM,'') FROM deTM WHERE PX=8", "");
        // b2DQRS must hold exactly two distinct LB values.
        rule("dispatch persons for both categories", kQuota, "SELECT count(DISTINCT LB) FROM b2DQRS", "2");
        // Requires min GS1 0, top GS2 999999, and every non-zero GS1 equal to some row's GS2, so
        // bands 0–100 and 100–500 chain while 0–100 and 120–500 do not.
        rule("management fee bands from 0 to the open top", kQuota,
             "SELECT min(GS1)=0 AND max(GS2)=999999 AND (SELECT count(*) FROM b5GLF a WHERE GS1<>0 AND NOT "
             "EXISTS(SELECT 1 FROM b5GLF b WHERE b.GS2=a.GS1))=0 FROM b5GLF",
             "1");
        // Builds the same band query for both tables: the lowest JFE1 is 0, exactly one row has
        // JFE2 0, that row has the highest JFE1, and every non-zero JFE1 matches another row's
        // JFE2.
        for (const char* table : {"b5JLF", "b5SJF"}) {
            // Bands join up from 0; the one open band (JFE2 0) is the top one.
            const QByteArray sql = QByteArray("SELECT min(JFE1)=0 AND (SELECT count(*) FROM ") + table +
                                   " WHERE JFE2=0)=1 AND (SELECT JFE1 FROM " + table +
                                   " WHERE JFE2=0)=max(JFE1) "
                                   "AND (SELECT count(*) FROM " +
                                   table + " a WHERE JFE1<>0 AND NOT EXISTS(SELECT 1 FROM " + table +
                                   " b WHERE b.JFE2=a.JFE1))=0 FROM " + table;
            // The generated SQL is ASCII only, so fromLatin1 reads it unchanged.
            QTest::addRow("%s bands contiguous, open top", table)
                << kQuota << QString::fromLatin1(sql) << "1";
        }
        // The sorted LX values must be exactly 0, 2 and 3.
        rule("survey stage factors", kQuota,
             "SELECT group_concat(LX) FROM (SELECT LX FROM b5CKJD ORDER BY LX)", "0,2,3");
        // Lines with XMLX 7 and FJ 0 must come in two distinct LY values.
        rule("material fee lines of both supply blocks", kQuota,
             "SELECT count(DISTINCT LY) FROM scTM WHERE XMLX=7 AND FJ=0", "2");
        // All three named mark-up rows must exist with FJ 1.
        rule("mark-ups 附加一 to 附加三", kQuota,
             "SELECT count(DISTINCT XM) FROM scTM WHERE FJ=1 AND XM IN ('附加一','附加二','附加三')", "3");
        // For each of XMLX 37, 47 and 57 there must be a CIF row preceded, by lower PX, by an FOB
        // row of the same XMLX.
        rule("imported price chain", kQuota,
             "SELECT count(DISTINCT XMLX) FROM scTM WHERE XM='CIF' AND XMLX IN (37,47,57) AND "
             "EXISTS(SELECT 1 FROM scTM f WHERE f.XM='FOB' AND f.XMLX=scTM.XMLX AND f.PX<scTM.PX)",
             "3");
        // Fee templates.
        for (const QString& file : {kLine, kEquip}) {
            // The UTF-8 last segment lets the Chinese file name appear in the row tag; the lambda
            // captures it by reference, which holds because rows are added within this iteration.
            const QByteArray name = file.section(QLatin1Char('/'), -1).toUtf8();
            const auto feeRule = [&](const char* what, const char* sql, const char* expected) {
                QTest::addRow("%s: %s", name.constData(), what)
                    << file << QString::fromUtf8(sql) << QString::fromUtf8(expected);
            };
            // Rows with a two-character FLID that differs from ZLID must carry a serial label XH.
            feeRule("level-2 rows named",
                    "SELECT count(*) FROM QFB WHERE ZLID<>FLID AND length(FLID)=2 AND "
                    "coalesce(XH,'')=''",
                    "0");
            // A child's ZLID must be its FLID plus two characters and must have a parent row whose
            // ZLID equals that FLID; e.g. FLID "01" with ZLID "0101".
            feeRule("keys grow by two",
                    "SELECT count(*) FROM QFB c WHERE ZLID<>FLID AND (length(ZLID)<>length(FLID)+2 "
                    "OR NOT EXISTS(SELECT 1 FROM QFB p WHERE p.ZLID=c.FLID))",
                    "0");
            // The formula text must match exactly, including the × signs.
            feeRule("labour fee from labour days", "SELECT YJ FROM QFB WHERE XM='人工费'",
                    "技工总工日×48+普工总工日×19");
            // Both rows must exist with empty YJ; a missing row lowers the count below 2.
            feeRule("dispatch fees empty",
                    "SELECT count(*) FROM QFB WHERE XM IN ('施工队伍调遣费','大型施工机械调遣费') AND "
                    "coalesce(YJ,'')=''",
                    "2");
            // The formula must end in "×0".
            feeRule("special-area fee switched off",
                    "SELECT YJ LIKE '%×0' FROM QFB WHERE XM='特殊地区施工增加费'", "1");
            // GLOB requires the text to start with '(', contain ")×" and end with '%'.
            feeRule("tax over a bracketed base", "SELECT YJ GLOB '(*)×*%' FROM QFB WHERE XM='税金'", "1");
            // Rows marked bzFY 1 must have YJ identical to bzYJ, with NULL treated as empty.
            feeRule("standard formulas kept",
                    "SELECT count(*) FROM QFB WHERE bzFY=1 AND coalesce(bzYJ,'')<>coalesce(YJ,'')", "0");
        }
        // All four named fees must exist with ZD 1 and XMLX 1.
        rule("标准.btf: automatic fees", kOther,
             "SELECT count(*) FROM QTF WHERE ZD=1 AND XMLX=1 AND XM IN "
             "('建设单位管理费','建设工程监理费','设计费','勘察费')",
             "4");
        // The joined names equal "总计" only if exactly one row with that name has XMLX 2.
        rule("标准.btf: one total row", kOther, "SELECT group_concat(XM) FROM QTF WHERE XMLX=2", "总计");
        // Checks name and kind of the row with the highest PX in one value, e.g. "name/5".
        rule("标准.btf: start-up fee last, kind 5", kOther,
             "SELECT XM || '/' || XMLX FROM QTF ORDER BY PX DESC LIMIT 1", "生产准备及开办费(运营费)/5");
        // Equipment and material libraries.
        rule("general library: 300 rows", kGeneral, "SELECT count(*) >= 300 FROM SCB", "1");
        // Each of FL, LB and LY must have more than one distinct value.
        rule("general library: groups, categories, sources", kGeneral,
             "SELECT count(DISTINCT FL) > 1 AND count(DISTINCT LB) > 1 AND count(DISTINCT LY) > 1 FROM SCB",
             "1");
        rule("analysis library: materials of the quota library", kAnalysis, "SELECT count(*) > 0 FROM SCB",
             "1");
        // Any LY outside the five listed values makes the count non-zero.
        rule("small works: types 10 to 50", kSmall,
             "SELECT count(*) FROM SCB WHERE LY NOT IN (10,20,30,40,50)", "0");
        // The template must contain no SCB rows.
        rule("library template empty", kSCK, "SELECT count(*) FROM SCB", "0");
        for (const QString& file : {kGeneral, kAnalysis, kSmall, kSCK})
            QTest::addRow("%s: one price-decimals row", qPrintable(file.section(QLatin1Char('/'), -1)))
                << file << QStringLiteral("SELECT count(*) = 1 AND min(WS) BETWEEN 0 AND 5 FROM XSW") << "1";
    }
    // Every rule must return exactly one row, whose first value is compared as text.
    void contentRules() {
        QFETCH(QString, file);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        auto db = open(file);
        QVERIFY(db);
        // A query that fails to prepare or run reports its error text in the failure.
        const QueryResult r = db->query(sql);
        QVERIFY2(r.ok, qPrintable(r.error));
        // A rule that selects no row, e.g. a missing fixed name, fails here instead of comparing a
        // default value.
        QCOMPARE(r.size(), size_t(1));
        QCOMPARE(r.rows[0].value(0).toString(), expected);
    }

    // The quota library is opened and the analysis library is attached to it as "fx", so one query
    // can compare CJB with fx.SCB.
    void analysisLibraryCoversTheQuotaCatalogue() {
        // Materials, machines and instruments of Table 3 are replaced from
        // 定额分析库, so it offers every entry of the quota library's catalogue.
        auto db = open(kQuota);
        QVERIFY(db);
        QString error;
        // Attach failures report their error text through the out parameter.
        QVERIFY2(db->attach(copies_.value(kAnalysis), QStringLiteral("fx"), &error), qPrintable(error));
        const QueryResult missing = db->query(QStringLiteral(
            "SELECT DH FROM CJB j WHERE NOT EXISTS(SELECT 1 FROM fx.SCB s WHERE s.DH=j.DH) ORDER BY DH"));
        QVERIFY2(missing.ok, qPrintable(missing.error));
        QStringList codes;
        // Collects every catalogue code with no match, sorted, so the failure lists all of them at
        // once.
        for (const QVariantList& row : missing.rows)
            codes << row[0].toString();
        QVERIFY2(codes.isEmpty(), qPrintable("not in 定额分析库: " + codes.join(QLatin1Char(','))));
    }

    // The version is compared with the build macro first, so a mismatch there is reported apart
    // from the data checks.
    void versionMarksAreTheProgramVersion() {
        const QString version = TDM::GetFileVerSion();
        QCOMPARE(version, QStringLiteral(QUARNO_VERSION));
        auto gl = open(kGL);
        QVERIFY(gl);
        // group_concat joins all rows with commas, so glVer must hold exactly one row, holding
        // this version.
        QCOMPARE(gl->scalar(QStringLiteral("SELECT group_concat(BBH) FROM glVer")).toString(), version);
        auto info = open(kSoftInfo);
        QVERIFY(info);
        // The current version is the last one listed.
        const QueryResult last =
            info->query(QStringLiteral("SELECT BBH, BBRQ FROM Ver ORDER BY ID DESC LIMIT 1"));
        // A failed query or an empty Ver table stops here, before value() reads row 0.
        QVERIFY2(last.ok && last.size() == 1, qPrintable(last.error));
        QCOMPARE(last.value(0, QStringLiteral("BBH")).toString(), version);
        // The release date of the last row must match the build's release date macro.
        QCOMPARE(last.value(0, QStringLiteral("BBRQ")).toString(), QStringLiteral(QUARNO_RELEASE_DATE));
    }

    // Clears the copy paths and then releases the environment.
    void cleanupTestCase() {
        copies_.clear();
        env_.reset();
    }

private:
    // Returns null for a file not present in copies_ and logs the open error under its stored
    // name; callers verify the result before use.
    std::unique_ptr<Database> open(const QString& file) {
        const QString path = copies_.value(file);
        if (path.isEmpty())
            return nullptr;
        QString error;
        auto db = Database::open(path, &error, Database::Mode::ReadOnly);
        if (!db)
            qWarning("%s: %s", qPrintable(file), qPrintable(error));
        return db;
    }

    // Created in initTestCase and kept until cleanupTestCase, so it lasts for every test slot.
    std::unique_ptr<test::TestEnv> env_;
    QHash<QString, QString> copies_; // stored file -> its working copy (temp.bls: the file itself)
};

QUARNO_TEST(ShippedDataTest)
#include "ShippedDataTest.moc"
