/*
 * Checks the report datasets that reportData builds, each a table of main rows with an optional
 * detail table and a map of variables, and the cheap reportHasData check that greys reports in the
 * list. It also checks how ReportCatalogue lists, greys and orders reports. Most cases follow the
 * same path: a fresh ProjectFixture, often a work filled through FeeChain with buildLineWork or
 * buildEquipmentWork, then tables or parameters changed by SQL or setParameter, then a context
 * from contextOf, then reads compared against fixed figures. The helpers in the anonymous
 * namespace render doubles with two decimals so amounts can be compared as text. No state is
 * shared between cases; each builds its own fixture.
 */
#include "ReportDatasets.h"
#include "BudgetWorks.h"
#include "IniFile.h"
#include "ReportCatalogue.h"
#include "TestRegistry.h"
#include "TextUtils.h"
#include "WorkList.h"

#include <QSet>
#include <QTest>

using namespace quarno;
using namespace quarno::reports;
using namespace quarno::test;

namespace {

// Lists every work of the project in the order WorkList::works returns them, so after a swapPlaces
// the first entry of ctx.works changes; the department picks the variant through
// Variant::fromDepartment, and the default empty string is what most cases pass.
ReportContext contextOf(ProjectFixture& f, const QString& department = QString()) {
    ReportContext ctx(*f.project);
    for (const WorkEntry& w : WorkList::works(*f.project))
        ctx.works << w.id;
    // Cases pass 工程部 here to read the first-review figures and 审计部 for the audit figures.
    ctx.variant = Variant::fromDepartment(department);
    return ctx;
}

// Sends a single request of kind, work id and table number to reportData; an error is only logged,
// and the data is still returned, so the case fails on its own comparisons rather than here.
ReportData dataOf(const ReportContext& ctx, int k, qint64 gcid, const QString& number = QString()) {
    QString error;
    ReportData d = reportData(ctx, {k, gcid, number}, &error);
    if (!error.isEmpty())
        qWarning("report %d: %s", k, qPrintable(error));
    return d;
}

// Renders one field of every row as text, so whole columns compare with QStringList literals.
QStringList column(const ReportRows& rows, const QString& field) {
    QStringList out;
    for (int i = 0; i < rows.rows.size(); ++i) {
        const QVariant v = rows.value(i, field);
        // A Double becomes fixed two-decimal text, for example 37747.4 reads "37747.40", so
        // amounts compare exactly as printed; any other type goes through toString, and a null
        // value gives an empty string.
        out << (v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'f', 2) : v.toString());
    }
    return out;
}

// An absent variable yields an invalid QVariant whose toString is empty, so a missing variable and
// an empty one compare alike.
QString var(const ReportData& d, const char* name) {
    return d.variables.value(QString::fromUtf8(name)).toString();
}

// Everything in the project file a report could leave behind: schema and row changes.
QString footprint(Database& db) {
    // Joins the names of all schema objects, the temp schema's names (empty through coalesce when
    // there are none) and total_changes(), the count of rows this connection has changed; a table
    // or temp table left behind, or any row written, changes the string.
    const QueryResult r = db.query(
        QStringLiteral("SELECT (SELECT group_concat(name) FROM sqlite_master)||'|'||coalesce((SELECT "
                       "group_concat(name) FROM sqlite_temp_master),'')||'|'||total_changes()"));
    // No result row gives an empty string, which tables3BAnd3C checks against before relying on
    // the comparison.
    return r.isEmpty() ? QString() : r.rows[0][0].toString();
}

// Keeps only the kinds of the catalogue entries, in list order, so a whole list compares with one
// QList<int> literal.
QList<int> kindsOf(const QList<CatalogueEntry>& entries) {
    QList<int> out;
    for (const CatalogueEntry& e : entries)
        out << e.kind;
    return out;
}

// A Table 4 result row written straight into B4_DY (entry rows of the materials list).
void addResultRow(ProjectFixture& f, qint64 g, int xmlx, const QString& mc, double sl, int ly, int lb = 60,
                  int lybz = 0) {
    // JG is fixed at 1 and JE reuses the quantity parameter, so the amount equals the quantity; PX
    // counts the rows already in B4_DY across all works, so each added row sorts after the earlier
    // ones. The default lybz of 0 matches the context of the default variant, while
    // materialsBySource passes 29, the LYBZ that settingsFromConfig shows for the audit variant.
    f.project->exec(QStringLiteral("INSERT INTO B4_DY(GCID,MC,SL,JG,JE,LY,LB,XMLX,LYBZ,PX) "
                                   "VALUES(?1,?2,?3,1,?3,?4,?5,?6,?7,(SELECT count(*) FROM B4_DY))"),
                    {g, mc, sl, ly, lb, xmlx, lybz});
}

} // namespace

// Each private slot is a Qt Test case and each slot ending in _data feeds the rows its partner
// reads with QFETCH; every case builds its own ProjectFixture, so cases may run in any order.
class ReportDatasetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The line work's Table 1: 工程费 1605.93 + 工程建设其他费 173.45 = 总计 1779.38, and the
    // variables every report gets.
    void table1OfTheLineWork() {
        // Each case checks isValid before any SQL, so a fixture that failed to build stops the
        // case at once.
        ProjectFixture f;
        QVERIFY(f.isValid());
        // The fee chain is built from the fixture's library file and management data and lent to
        // buildLineWork, which fills the work and returns the id every read below uses.
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildLineWork(f, chain, f.gcid);
        // Project-level fields go on the JBXX rows with a nonzero XM, the work's own fields on the
        // row whose ID is the work; the variables XMMC and XMBH come from the former, FZR, JSDW
        // and BZRQ from the latter.
        f.project->exec("UPDATE JBXX SET XMMC='示例工程',XMBH='P-1' WHERE XM<>0");
        f.project->exec("UPDATE JBXX SET ZYDH='GL',BZRQ='2009-03-05 10:20:00',SJFZ='李工',JSDW='广电局' "
                        "WHERE ID=?1",
                        {g});
        const ReportContext ctx = contextOf(f);
        // The table number "B1" and the stored code 'GL' give BGBH "GL-B1", the code and the
        // number joined by a hyphen.
        const ReportData d = dataOf(ctx, kind::kTable1, g, "B1");
        QVERIFY(d.hasData);
        // Table 1 has three lines: 工程费, 工程建设其他费 and the 总计 line whose HJ is their sum.
        QCOMPARE(column(d.main, "GCMC"), (QStringList{"工程费", "工程建设其他费", "总计"}));
        QCOMPARE(column(d.main, "HJ"), (QStringList{"1605.93", "173.45", "1779.38"}));
        QCOMPARE(var(d, "XMMC"), QStringLiteral("示例工程"));
        QCOMPARE(var(d, "XMBH"), QStringLiteral("P-1"));
        QCOMPARE(var(d, "DXMC"), QStringLiteral("测试工程"));
        QCOMPARE(var(d, "BGBH"), QStringLiteral("GL-B1"));
        // The stored '2009-03-05 10:20:00' loses its time and is printed in the 年月日 form with
        // two-digit month and day.
        QCOMPARE(var(d, "BZRQ"), QStringLiteral("2009年03月05日"));
        QCOMPARE(var(d, "FZR"), QStringLiteral("李工"));
        QCOMPARE(var(d, "JSDW"), QStringLiteral("广电局"));
        // ZKH1 and ZKH2 are plain bracket characters that every report gets among its variables.
        QCOMPARE(var(d, "ZKH1"), QStringLiteral("["));
        QCOMPARE(var(d, "ZKH2"), QStringLiteral("]"));
        QCOMPARE(var(d, "WBMC"), QString()); // no work imports equipment
    }

    // BZRQ and BGBH from what a work may hold.
    void workTexts_data() {
        // Each row gives the stored BZRQ and ZYDH, the requested table number, and the expected
        // printed date and BGBH.
        QTest::addColumn<QString>("bzrq");
        QTest::addColumn<QString>("zydh");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("tableNumber");
        // A stored date with time keeps only its date; code and number join with a hyphen, "YD"
        // and "B2" giving "YD-B2".
        QTest::newRow("stored date and time") << "2026-12-01 08:00:00"
                                              << "YD"
                                              << "B2"
                                              << "2026年12月01日"
                                              << "YD-B2";
        // A date without time is accepted too; with no table number BGBH is the code alone.
        QTest::newRow("date only") << "2009-03-05"
                                   << "YD"
                                   << ""
                                   << "2009年03月05日"
                                   << "YD";
        // An empty date prints empty and, with no code, BGBH is the number alone, without a
        // hyphen.
        QTest::newRow("empty date, no code") << ""
                                             << ""
                                             << "B2"
                                             << ""
                                             << "B2";
        // Text that does not parse as a date prints empty, and a code of spaces counts as no code,
        // so BGBH is just "B3J".
        QTest::newRow("junk date") << "next week"
                                   << "  "
                                   << "B3J"
                                   << ""
                                   << "B3J";
    }
    void workTexts() {
        QFETCH(QString, bzrq);
        QFETCH(QString, zydh);
        QFETCH(QString, number);
        QFETCH(QString, date);
        QFETCH(QString, tableNumber);
        ProjectFixture f;
        QVERIFY(f.isValid());
        // Only the fixture's work row is changed; the cover is read for that work.
        f.project->exec("UPDATE JBXX SET BZRQ=?1,ZYDH=?2 WHERE ID=?3", {bzrq, zydh, f.gcid});
        const ReportData d = dataOf(contextOf(f), kind::kCover, f.gcid, number);
        QCOMPARE(var(d, "BZRQ"), date);
        QCOMPARE(var(d, "BGBH"), tableNumber);
        // The cover has data whatever its texts hold, even when date and code are empty.
        QVERIFY(d.hasData);
    }

    // SGJL: the editor's value when it hands one over, else the printed work's stored distance.
    void constructionDistance() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        // The stored parameter "245" is printed with two decimals as "245.00" when the context
        // hands over no distance.
        setParameter(f, f.gcid, "xxSGJL", "245");
        ReportContext ctx = contextOf(f);
        QCOMPARE(var(dataOf(ctx, kind::kCover, f.gcid), "SGJL"), QStringLiteral("245.00"));
        // A distance set on the context replaces the stored one: 12.5 prints as "12.50".
        ctx.constructionDistance = 12.5;
        QCOMPARE(var(dataOf(ctx, kind::kCover, f.gcid), "SGJL"), QStringLiteral("12.50"));
    }

    // WBMC: the currency of the first work in tree order that imports equipment and names one.
    void currencyName_data() {
        // Each row gives the currency per work, whether to exchange the two works' places and the
        // expected WBMC.
        QTest::addColumn<QStringList>("imports"); // per work: "" = off, else its currency
        QTest::addColumn<bool>("swap");
        QTest::addColumn<QString>("name");
        // No work imports, so WBMC is empty even though both works store 日元 as their currency.
        QTest::newRow("no work imports") << QStringList{"", ""} << false << "";
        QTest::newRow("the second imports") << QStringList{"", "美元"} << false << "美元";
        QTest::newRow("both: the first") << QStringList{"欧元", "美元"} << false << "欧元";
        // Exchanging places makes the second work first in tree order, so its 美元 wins over 欧元.
        QTest::newRow("both, places exchanged") << QStringList{"欧元", "美元"} << true << "美元";
        // A name of a single space is trimmed to nothing, so the first work does not count and the
        // second work's 美元 is used.
        QTest::newRow("first imports without a name") << QStringList{" ", "美元"} << false << "美元";
    }
    void currencyName() {
        QFETCH(QStringList, imports);
        QFETCH(bool, swap);
        QFETCH(QString, name);
        ProjectFixture f;
        QVERIFY(f.isValid());
        // The works are listed in creation order; the swap changes only their tree order, not this
        // list.
        const QList<qint64> works{f.gcid,
                                  f.addWork(QStringLiteral("第二工程"), QStringLiteral("设备安装工程"))};
        for (int i = 0; i < 2; ++i) {
            // "-1" turns importing on and "0" turns it off.
            setParameter(f, works[i], "b4YJQC", imports[i].isEmpty() ? "0" : "-1");
            // A work that does not import keeps a currency from earlier: it does not count.
            setParameter(f, works[i], "b4WBBZ",
                         imports[i].isEmpty() ? QStringLiteral("日元") : imports[i].trimmed());
        }
        if (swap)
            QVERIFY(WorkList::swapPlaces(*f.dm, *f.project, works[0], works[1]));
        // WBMC is read through the first work's cover, yet its value can come from the second
        // work, as it is looked up across the works of the context.
        QCOMPARE(var(dataOf(contextOf(f), kind::kCover, f.gcid), "WBMC"), name);
    }

    // A report run follows the department, the audited department and dyDYWL of config.ini.
    void settingsFromConfig_data() {
        // Each row gives SYBM, SSBM and dyDYWL as written to config.ini, and the variant prefix,
        // LYBZ, DepID, and whether zero rows print, as expected after applyConfig.
        QTest::addColumn<QString>("sybm");
        QTest::addColumn<QString>("ssbm");
        QTest::addColumn<QString>("dywl");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("lybz");
        QTest::addColumn<int>("dep");
        QTest::addColumn<bool>("zeroRows");
        // Empty settings give the default variant: no prefix, LYBZ 0, DepID 0, zero rows left out.
        QTest::newRow("design, defaults") << ""
                                          << ""
                                          << ""
                                          << "" << 0 << 0 << false;
        // 工程部 selects the "cs" variant with LYBZ 19 and DepID 1; dyDYWL "-1" turns on printing of
        // empty lines.
        QTest::newRow("review, empty lines printed") << "工程部"
                                                     << ""
                                                     << "-1"
                                                     << "cs" << 19 << 1 << true;
        // 审计部 selects the "sj" variant with LYBZ 29 and DepID 2; SSBM " 工程部 " is trimmed into
        // submittingDepartment, and "0" keeps empty lines off.
        QTest::newRow("audit of the review") << "审计部"
                                             << " 工程部 "
                                             << "0"
                                             << "sj" << 29 << 2 << false;
        // dyDYWL "True" turns empty lines on like "-1", while 设计部 keeps the default variant.
        QTest::newRow("dyDYWL True") << "设计部"
                                     << ""
                                     << "True"
                                     << "" << 0 << 0 << true;
    }
    void settingsFromConfig() {
        QFETCH(QString, sybm);
        QFETCH(QString, ssbm);
        QFETCH(QString, dywl);
        QFETCH(QString, prefix);
        QFETCH(int, lybz);
        QFETCH(int, dep);
        QFETCH(bool, zeroRows);
        ProjectFixture f;
        QVERIFY(f.isValid());
        f.setConfig(QStringLiteral("综合设置"), QStringLiteral("SYBM"), sybm);
        f.setConfig(QStringLiteral("综合设置"), QStringLiteral("SSBM"), ssbm);
        f.setConfig(QStringLiteral("预览打印"), QStringLiteral("dyDYWL"), dywl);
        ReportContext ctx(*f.project);
        // The context is built from the project alone, without works; applyConfig reads the ini
        // file the fixture just wrote.
        applyConfig(ctx, IniFile(f.env.paths().configFile()));
        QCOMPARE(ctx.variant.prefix, prefix);
        QCOMPARE(ctx.variant.LYBZ, lybz);
        QCOMPARE(ctx.variant.DepID, dep);
        QCOMPARE(ctx.submittingDepartment, ssbm.trimmed());
        QCOMPARE(ctx.printZeroRows, zeroRows);
    }

    // Table 2 prints in two halves per block of 50 rows: every row appears once, row k of a
    // block beside row k + 25.
    void table2Pairing_data() {
        // With 31 rows, block 1 holds rows 1 to 50: rows 1 to 25 on the left, 26 to 31 beside rows
        // 1 to 6, giving 25 report rows, 6 of them paired.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("reportRows");
        QTest::addColumn<int>("paired");
        QTest::newRow("31 rows") << 31 << 25 << 6;
        QTest::newRow("30 rows") << 30 << 25 << 5;
        // With 60 rows the first block is full, 25 paired lines, and rows 51 to 60 stand alone on
        // the left of the second block: 25 + 10 = 35 report rows.
        QTest::newRow("60 rows") << 60 << 35 << 25;
        QTest::newRow("25 rows") << 25 << 25 << 0;
        QTest::newRow("one row") << 1 << 1 << 0;
        // With 101 rows two full blocks give 50 paired lines and row 101 starts a third block
        // alone: 51 report rows.
        QTest::newRow("101 rows") << 101 << 51 << 50;
    }
    void table2Pairing() {
        QFETCH(int, count);
        QFETCH(int, reportRows);
        QFETCH(int, paired);
        ProjectFixture f;
        QVERIFY(f.isValid());
        // The fixture's own B2 rows are removed so only the inserted rows are counted.
        f.project->exec("DELETE FROM B2 WHERE GCID=?1", {f.gcid});
        // Stored out of order: the report follows PX.
        for (int i = count; i >= 1; --i)
            f.project->exec(
                "INSERT INTO B2(GCID,XH,XM,YJ,FY,csFY,PX) VALUES(?1,?2,?3,'',?4,?5,?6)",
                {f.gcid, QString::number(i), QStringLiteral("行%1").arg(i), i * 1.5, i * 2.0, i * 10});
        // Rows were inserted from count down to 1 with PX = i * 10, so reading in PX order yields
        // XH 1, 2, 3 and so on.
        const ReportData d = dataOf(contextOf(f), kind::kTable2, f.gcid);
        QCOMPARE(d.main.fields, reportFields(kind::kTable2));
        QCOMPARE(d.main.rows.size(), reportRows);
        QStringList seen;
        int withRight = 0;
        for (int r = 0; r < d.main.rows.size(); ++r) {
            const int left = d.main.value(r, "XH").toInt();
            // Report row r shows on its left the row at (r / 25) * 50 + r % 25 + 1: row 24 shows
            // 25, row 25 shows 51.
            QCOMPARE(left, (r / 25) * 50 + r % 25 + 1);
            // FY was stored as XH * 1.5, so this proves the amount moved with its row.
            QCOMPARE(d.main.value(r, "FY").toDouble(), left * 1.5);
            seen << d.main.value(r, "XM").toString();
            // A null XM2 marks a report row without a right half.
            if (!d.main.value(r, "XM2").isNull()) {
                ++withRight;
                QCOMPARE(d.main.value(r, "XH2").toInt(), left + 25);
                QCOMPARE(d.main.value(r, "FY2").toDouble(), (left + 25) * 1.5);
                seen << d.main.value(r, "XM2").toString();
            }
        }
        QCOMPARE(withRight, paired);
        // Count and distinct names together prove each stored row appears exactly once on either
        // side.
        QCOMPARE(seen.size(), count);
        QCOMPARE(QSet<QString>(seen.begin(), seen.end()).size(), count);
        // The first-review variant prints its own amounts.
        const ReportData review = dataOf(contextOf(f, QStringLiteral("工程部")), kind::kTable2, f.gcid);
        // Row 1 was stored with FY 1.5 and csFY 2.0, so 2.0 here shows the review variant reads
        // csFY.
        QCOMPARE(review.main.value(0, "FY").toDouble(), 2.0);
    }

    // A name may fall in either half of Table 2, so the left and right columns are joined in the
    // same order for names and for amounts, and one index finds both.
    void table2OfTheLineWork() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildLineWork(f, chain, f.gcid);
        const ReportData d = dataOf(contextOf(f), kind::kTable2, g);
        QVERIFY(d.hasData);
        const QStringList left = column(d.main, "XM"), right = column(d.main, "XM2");
        const QStringList amounts = column(d.main, "FY") + column(d.main, "FY2");
        const QStringList names = left + right;
        QCOMPARE(amounts.at(names.indexOf("建筑安装工程费")), QStringLiteral("1605.93"));
        QCOMPARE(amounts.at(names.indexOf("人工费")), QStringLiteral("94.22"));
        QCOMPARE(amounts.at(names.indexOf("税金")), QStringLiteral("28.89"));
    }

    // Tables 3B and 3C: the breakdown lines under their quota, the quota's particulars on the
    // first line of its block only; names of any length.
    void tables3BAnd3C_data() {
        // Each row gives the kind, the CJLX of the breakdown lines that kind prints and the
        // expected amount of the quota's line.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("cjlx");
        QTest::addColumn<QString>("amount");
        QTest::newRow("3B machines") << int(kind::kTable3B) << 23 << "6.88";
        QTest::newRow("3C instruments") << int(kind::kTable3C) << 33 << "6.90";
    }
    void tables3BAnd3C() {
        QFETCH(int, kind);
        QFETCH(int, cjlx);
        QFETCH(QString, amount);
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildLineWork(f, chain, f.gcid);
        // The scalar defaults to 0, so a missing quota fails the next check instead of matching
        // nothing.
        const qint64 quota =
            f.project->scalar("SELECT ID FROM B3J WHERE GCID=?1 AND BH='1YD1-001'", {g}, 0).toLongLong();
        QVERIFY(quota > 0);
        // A name of 40 characters checks the name is printed whole, with no cutting.
        const QString longName = QString(40, QChar(u'长'));
        QVERIFY(f.project->exec("UPDATE B3Y_B SET MC=?1 WHERE DEID=?2 AND CJLX=?3", {longName, quota, cjlx}));
        // A non-empty footprint here proves the helper's query works on this project before it is
        // relied on below.
        QVERIFY(!footprint(*f.project).isEmpty());

        const ReportData d = dataOf(contextOf(f), kind, g);
        QVERIFY(d.hasData);
        // Master rows are keyed by ID and detail lines point to their master through DEID.
        QCOMPARE(d.masterKey, QStringLiteral("ID"));
        QCOMPARE(d.detailKey, QStringLiteral("DEID"));
        // The quota's block: one line, the long name whole, the quota's particulars beside it.
        int line = -1;
        // The loop keeps the last line of the quota; with one line under it that is the only one.
        for (int i = 0; i < d.detail.rows.size(); ++i)
            if (d.detail.value(i, "DEID").toLongLong() == quota)
                line = i;
        QVERIFY(line >= 0);
        QCOMPARE(d.detail.value(line, "MC").toString(), longName);
        QCOMPARE(QString::number(d.detail.value(line, "JE").toDouble(), 'f', 2), amount);
        QCOMPARE(d.detail.value(line, "DEBH").toString(), QStringLiteral("1YD1-001"));
        // DESL is the quota's quantity as buildLineWork set it.
        QCOMPARE(d.detail.value(line, "DESL").toDouble(), 2.0);
        // Every master row has its lines, every line its master.
        QSet<qint64> masters;
        for (int i = 0; i < d.main.rows.size(); ++i)
            masters << d.main.value(i, "ID").toLongLong();
        // Distinct IDs equal to the row count means no master row is repeated.
        QCOMPARE(masters.size(), d.main.rows.size());
        for (int i = 0; i < d.detail.rows.size(); ++i)
            QVERIFY(masters.contains(d.detail.value(i, "DEID").toLongLong()));
        QVERIFY(masters.contains(quota));

        // A second line under the same quota: the particulars stay on the first line only.
        QVERIFY(f.project->exec("INSERT INTO B3Y_B(GCID,DEID,MC,DWYL,JG,SL,JE,CJLX,DEPX,PX) "
                                "SELECT GCID,DEID,'第二台',1,1,1,1,CJLX,DEPX,PX+1 FROM B3Y_B "
                                "WHERE DEID=?1 AND CJLX=?2",
                                {quota, cjlx}));
        const ReportData two = dataOf(contextOf(f), kind, g);
        QStringList numbers, names;
        for (int i = 0; i < two.detail.rows.size(); ++i)
            if (two.detail.value(i, "DEID").toLongLong() == quota) {
                numbers << two.detail.value(i, "DEBH").toString();
                names << two.detail.value(i, "MC").toString();
            }
        // Only the first line of the block carries DEBH; the second gets an empty string.
        QCOMPARE(numbers, (QStringList{"1YD1-001", ""}));
        QCOMPARE(names, (QStringList{longName, "第二台"}));
        // Adding a line under an existing quota adds no master row.
        QCOMPARE(two.main.rows.size(), d.main.rows.size());
        // Reading leaves nothing behind in the project.
        f.project->exec("DELETE FROM B3Y_B WHERE MC='第二台'");
        const QString afterDelete = footprint(*f.project);
        dataOf(contextOf(f), kind, g);
        QCOMPARE(footprint(*f.project), afterDelete);
    }

    // Lines of a quota of quantity 0 print only with dyDYWL.
    void table3ZeroLines() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildLineWork(f, chain, f.gcid);
        // The quota's quantity is set to 0, and the second update zeroes the work's B3Y_B lines
        // whose DEPX lies in the given range.
        f.project->exec("UPDATE B3J SET SL=0 WHERE GCID=?1 AND BH='1YD1-001'", {g});
        f.project->exec("UPDATE B3Y_B SET SL=0 WHERE GCID=?1 AND DEPX BETWEEN -555 AND 666660", {g});
        ReportContext ctx = contextOf(f);
        // Reads the kind's main rows and reports whether the field's column holds the value.
        auto has = [&](int k, const char* field, const char* value) {
            return column(dataOf(ctx, k, g).main, QString::fromUtf8(field))
                .contains(QString::fromUtf8(value));
        };
        // By default rows of quantity 0 are left out of both Table 3A and Table 3B.
        QVERIFY(!has(kind::kTable3A, "BH", "1YD1-001"));
        QVERIFY(!has(kind::kTable3B, "DEBH", "1YD1-001"));
        ctx.printZeroRows = true;
        QVERIFY(has(kind::kTable3A, "BH", "1YD1-001"));
        QVERIFY(has(kind::kTable3B, "DEBH", "1YD1-001"));
    }

    // Table 4 lists of the equipment work: which print, their entries and totals.
    void table4OfTheEquipmentWork_data() {
        // Each row gives the kind, whether it has data, one entry it must list and the amount of
        // its last row.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("total");
        QTest::newRow("10 installed") << int(kind::kEquipment) << true << "光发射机"
                                      << "37747.40";
        QTest::newRow("11 non-installed") << int(kind::kNonInstalled) << true << "光功率计"
                                          << "1224.24";
        // The imported-materials and imported non-installed lists have no entries in this work;
        // they still must give their fields and WBMC.
        QTest::newRow("12 imported materials") << int(kind::kImportedMaterials) << false << ""
                                               << "";
        QTest::newRow("13 imported installed") << int(kind::kImportedEquipment) << true << "光放大器"
                                               << "30600.71";
        QTest::newRow("14 imported non-installed") << int(kind::kImportedNonInstalled) << false << ""
                                                   << "";
        QTest::newRow("17 small works") << int(kind::kSmallWorks) << true << "机房地面改造"
                                        << "4000.00";
    }
    void table4OfTheEquipmentWork() {
        QFETCH(int, kind);
        QFETCH(bool, hasData);
        QFETCH(QString, entry);
        QFETCH(QString, total);
        ProjectFixture f(QStringLiteral("设备安装工程"));
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        // buildEquipmentWork returns the work id, or 0 or less on failure.
        const qint64 g = buildEquipmentWork(f, chain, f.gcid);
        QVERIFY(g > 0);
        const ReportData d = dataOf(contextOf(f), kind, g);
        QCOMPARE(d.hasData, hasData);
        QCOMPARE(d.main.fields, reportFields(kind));
        // WBMC comes from the work's import setting and is filled even for a list without data.
        QCOMPARE(var(d, "WBMC"), QStringLiteral("美元"));
        if (!hasData)
            return;
        QVERIFY(column(d.main, "MC").contains(entry));
        // The last row is the total line, so its JE is the list's total and its name starts with
        // 总计.
        QCOMPARE(column(d.main, "JE").last(), total);
        QVERIFY(column(d.main, "MC").last().startsWith(QStringLiteral("总计")));
    }

    // Small works print by source (土建 before 其他), then position.
    void smallWorksOrder() {
        ProjectFixture f(QStringLiteral("设备安装工程"));
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildEquipmentWork(f, chain, f.gcid);
        const ReportData d = dataOf(contextOf(f), kind::kSmallWorks, g);
        const QStringList names = column(d.main, "MC");
        QVERIFY(names.indexOf("机房地面改造") >= 0);
        // indexOf returns -1 when a name is missing, so the first check is needed for the order
        // check to mean anything.
        QVERIFY(names.indexOf("机房地面改造") < names.indexOf("空调基座"));
    }

    // A list the work does not use prints nothing, even with rows left from an earlier setting.
    void table4Gates_data() {
        // Each row gives the parameter to turn off and the kinds it must silence.
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QList<int>>("silenced");
        QTest::newRow("b4BAZSB off") << "b4BAZSB"
                                     << QList<int>{kind::kNonInstalled, kind::kImportedNonInstalled};
        QTest::newRow("b4YJQC off") << "b4YJQC" << QList<int>{kind::kImportedEquipment};
        QTest::newRow("b5XXJZF off") << "b5XXJZF" << QList<int>{kind::kSmallWorks};
    }
    void table4Gates() {
        QFETCH(QString, parameter);
        QFETCH(QList<int>, silenced);
        ProjectFixture f(QStringLiteral("设备安装工程"));
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildEquipmentWork(f, chain, f.gcid);
        // A non-installed imported entry so that kind 14 has something to silence.
        addResultRow(f, g, 53, QStringLiteral("进口电源"), 1, 0);
        const ReportContext ctx = contextOf(f);
        // Each silenced kind has data first, so losing it afterwards can only come from the
        // parameter.
        for (int k : silenced)
            QVERIFY2(dataOf(ctx, k, g).hasData, qPrintable(QString::number(k)));
        // "0" turns the switch off after the context was built; reads take the parameter at read
        // time.
        setParameter(f, g, parameter, "0");
        for (int k : silenced) {
            const ReportData d = dataOf(ctx, k, g);
            QVERIFY2(!d.hasData, qPrintable(QString::number(k)));
            // The main rows are empty as well, which differs from the zero filter, where subtotal
            // and total rows stay.
            QVERIFY(d.main.isEmpty());
        }
        // The installed equipment list has no switch.
        QVERIFY(dataOf(ctx, kind::kEquipment, g).hasData);
    }

    // With empty lines not printed an entry of quantity 0 is left out, its category subtotal
    // and the totals stay; a list whose only entry is empty has no data.
    void table4ZeroFilter() {
        ProjectFixture f(QStringLiteral("设备安装工程"));
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildEquipmentWork(f, chain, f.gcid);
        // Only the entry 光发射机 of XMLX 13 gets quantity 0.
        f.project->exec("UPDATE B4_DY SET SL=0 WHERE GCID=?1 AND XMLX=13 AND MC='光发射机'", {g});
        ReportContext ctx = contextOf(f);
        const ReportData hidden = dataOf(ctx, kind::kEquipment, g);
        QVERIFY(!column(hidden.main, "MC").contains("光发射机"));
        QVERIFY(column(hidden.main, "MC").last().startsWith(QStringLiteral("总计")));
        // Subtotal and total rows remain, yet hasData is false: those rows do not count as data.
        QVERIFY(!hidden.hasData);
        const int others = hidden.main.rows.size();
        QVERIFY(others > 0);
        ctx.printZeroRows = true;
        const ReportData shown = dataOf(ctx, kind::kEquipment, g);
        QVERIFY(column(shown.main, "MC").contains("光发射机"));
        // Printing zero rows adds back exactly the one entry; subtotals and totals are the same
        // rows in both reads.
        QCOMPARE(shown.main.rows.size(), others + 1);
        QVERIFY(shown.hasData);
    }

    // Table 5: domestic and imported parts.
    void table5OfTheEquipmentWork() {
        ProjectFixture f(QStringLiteral("设备安装工程"));
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildEquipmentWork(f, chain, f.gcid);
        const ReportData a = dataOf(contextOf(f), kind::kTable5A, g);
        QVERIFY(a.hasData);
        const QStringList names = column(a.main, "XM");
        // lastIndexOf finds the final 总计 line, the table's overall total.
        QCOMPARE(column(a.main, "FY").at(names.indexOf("设计费")), QStringLiteral("3241.89"));
        QCOMPARE(column(a.main, "FY").at(names.lastIndexOf("总计")), QStringLiteral("6736.96"));
        // Table 5A holds only XMLX 1 to 9, and 5B only 11 to 19.
        for (const QString& x : column(a.main, "XMLX"))
            QVERIFY(x.toInt() >= 1 && x.toInt() <= 9);
        const ReportData b = dataOf(contextOf(f), kind::kTable5B, g);
        for (const QString& x : column(b.main, "XMLX"))
            QVERIFY(x.toInt() >= 11 && x.toInt() <= 19);
    }

    // The domestic materials report splits by source. Without 甲供/乙供 split the sources 0, 10
    // and 20 are one main-materials table, printed as soon as it has one line.
    void materialsBySource_data() {
        // Each row gives the 甲供/乙供 split switch, the cables switch, the sources of the added rows
        // and the expected materials kinds.
        QTest::addColumn<bool>("split");
        QTest::addColumn<bool>("cables");
        QTest::addColumn<QList<int>>("sources");
        QTest::addColumn<QList<int>>("kinds");
        // Split, sources 10 and 20 give the two kinds 91 and 92; two rows of source 20 still give
        // one kind.
        QTest::newRow("split, both") << true << false << QList<int>{10, 20, 20} << QList<int>{91, 92};
        QTest::newRow("split, 乙供 only") << true << false << QList<int>{20} << QList<int>{92};
        QTest::newRow("one 乙供 line, not split") << false << false << QList<int>{20} << QList<int>{93};
        // Not split, sources 0, 10 and 20 fall into the one kind 93, however many rows there are.
        QTest::newRow("one unset line and 甲供") << false << false << QList<int>{0, 10, 10} << QList<int>{93};
        // Sources 30, 40 and 50 each give their own kind, 94, 95 and 96, in that order.
        QTest::newRow("reused, maintenance, separate")
            << false << false << QList<int>{30, 40, 50} << QList<int>{94, 95, 96};
        QTest::newRow("main and separate") << false << false << QList<int>{10, 50} << QList<int>{93, 96};
        // With cables on, rows are added with LB 10 and no materials kind is listed.
        QTest::newRow("cables with the equipment") << false << true << QList<int>{10} << QList<int>{};
        QTest::newRow("nothing") << false << false << QList<int>{} << QList<int>{};
    }
    void materialsBySource() {
        QFETCH(bool, split);
        QFETCH(bool, cables);
        QFETCH(QList<int>, sources);
        QFETCH(QList<int>, kinds);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        setParameter(f, g, "b4JGYG", split ? "-1" : "0");
        setParameter(f, g, "b4GLDSB", cables ? "-1" : "0");
        // The fixture's own rows are removed so only the added rows decide the kinds.
        f.project->exec("DELETE FROM B4_DY WHERE GCID=?1", {g});
        for (int ly : sources)
            addResultRow(f, g, 3, QStringLiteral("材料%1").arg(ly), 1, ly, cables ? 10 : 60);
        // Rows of another variant do not count.
        addResultRow(f, g, 3, QStringLiteral("审计材料"), 1, 30, 60, 29);
        const ReportContext ctx = contextOf(f);
        QString error;
        // materialsKinds gives the kinds in a fixed order and leaves the error empty when its
        // reads succeed.
        QCOMPARE(ReportCatalogue::materialsKinds(ctx, g, &error), kinds);
        QVERIFY(error.isEmpty());
        // The single catalogue entry kMaterials has data exactly when at least one split kind
        // exists.
        QCOMPARE(ReportCatalogue::hasData(ctx, kind::kMaterials, g), !kinds.isEmpty());
        for (int k : kinds) {
            const ReportData d = dataOf(ctx, k, g, "B4J-1");
            QVERIFY(d.hasData);
            QCOMPARE(var(d, "CLLX"), materialsKindText(k));
            // The fixture's work code GL prefixes the table number, as in Table 1.
            QCOMPARE(var(d, "BGBH"), QStringLiteral("GL-B4J-1"));
        }
    }

    // The main-materials table holds sources 0, 10 and 20, not the reused ones.
    void mainMaterialsRows() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        f.project->exec("DELETE FROM B4_DY WHERE GCID=?1", {g});
        // Sources 0, 10, 20 and 30, one row each, quantity 1.
        const int sources[] = {0, 10, 20, 30};
        for (int ly : sources)
            addResultRow(f, g, 3, QStringLiteral("材料%1").arg(ly), 1, ly);
        // A source 10 row of quantity 0 is left out by default and comes back once zero rows
        // print.
        addResultRow(f, g, 3, QStringLiteral("空材料"), 0, 10);
        ReportContext ctx = contextOf(f);
        QCOMPARE(column(dataOf(ctx, kind::kMainMaterials, g).main, "MC"),
                 (QStringList{"材料0", "材料10", "材料20"}));
        // Source 30 goes only to the reused-materials table, never to the main one.
        QCOMPARE(column(dataOf(ctx, kind::kReused, g).main, "MC"), QStringList{"材料30"});
        ctx.printZeroRows = true;
        // Three main rows plus the empty one make 4; 材料30 stays out.
        QCOMPARE(dataOf(ctx, kind::kMainMaterials, g).main.rows.size(), 4);
    }

    // A block without standard fees prints its "合计" rows with it: 合计1 of the plain categories,
    // then the additional category and the block total over both.
    void materialsBlockTotals() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        setParameter(f, g, "b4JGYG", "-1");
        // The two B4_TZ updates that follow change the work's XMLX 7 fee lines: SZ set to 0 where
        // FJ is 0, XS cleared where FJ is not 0.
        copyFeeLines(f, g);
        f.project->exec("UPDATE B4_TZ SET SZ=0 WHERE GCID=?1 AND XMLX=7 AND FJ=0", {g});
        f.project->exec("UPDATE B4_TZ SET XS='' WHERE GCID=?1 AND XMLX=7 AND FJ<>0", {g});
        addTable4Line(f, g, 3, "挂钩", "只", 50, 1, 60, 20);
        addTable4Line(f, g, 3, "标石", "个", 10, 2, 71, 20);
        WorkContext wc = f.context(g);
        // The materials computation fills the result rows the report reads; without it B4_DY would
        // not hold these lines.
        ComputeMaterials(wc, true);
        const ReportData d = dataOf(contextOf(f), kind::kContractorSupplied, g);
        QVERIFY(d.hasData);
        // Each category block ends in its own 合计 line and the last line sums them, in this order.
        QCOMPARE(column(d.main, "MC"), (QStringList{"挂钩", "合计1", "标石", "合计2", "总计: 合计1+合计2"}));
        QCOMPARE(column(d.main, "JE").last(), QStringLiteral("70.00"));
    }

    // The line work's materials (unset sources: 乙供 once split, else one main-materials
    // table): the table prints its categories' subtotals and fees, and adds up to its total.
    void materialsOfTheLineWork_data() {
        // Each row gives the split switch and the one kind the line work's materials must go to.
        QTest::addColumn<bool>("split");
        QTest::addColumn<int>("kind");
        QTest::newRow("甲供/乙供 split") << true << int(kind::kContractorSupplied);
        QTest::newRow("not split") << false << int(kind::kMainMaterials);
    }
    void materialsOfTheLineWork() {
        QFETCH(bool, split);
        QFETCH(int, kind);
        ProjectFixture f;
        QVERIFY(f.isValid());
        setParameter(f, f.gcid, "b4JGYG", split ? "-1" : "0");
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildLineWork(f, chain, f.gcid);
        const ReportContext ctx = contextOf(f);
        // Only one kind is expected, because all the line work's materials have an unset source.
        QCOMPARE(ReportCatalogue::materialsKinds(ctx, g), QList<int>{kind});
        const ReportData d = dataOf(ctx, kind, g);
        QVERIFY(d.hasData);
        QVERIFY(column(d.main, "MC").last().startsWith(QStringLiteral("总计")));
        QCOMPARE(column(d.main, "JE").last(), QStringLiteral("1318.78"));
        double categories = 0;
        QStringList names;
        for (int r = 0; r < d.main.rows.size(); ++r) {
            // Rows of XMLX 8 are the category rows; their JE must add up to the total 1318.78.
            if (d.main.value(r, "XMLX").toInt() == 8)
                categories += d.main.value(r, "JE").toDouble();
            names << d.main.value(r, "MC").toString();
        }
        QCOMPARE(QString::number(categories, 'f', 2), QStringLiteral("1318.78"));
        // The joined names are printed on failure, which shows what the table held.
        QVERIFY2(names.join(",").contains(QStringLiteral("运杂费")), qPrintable(names.join(",")));
    }

    // The compilation notes list the amounts above zero: the work's own total row for one work,
    // the project's with the joined work names for several.
    void compilationNotes() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildLineWork(f, chain, f.gcid);
        // b2Amount reads the work's Table 2 amount for main materials, which the notes must print.
        const double materials = b2Amount(f, g, "主要材料费");
        QVERIFY(materials > 0);
        const ReportData one = dataOf(contextOf(f), kind::kNotes, g);
        // Items are "name：amount元" with two decimals, joined with "；".
        QCOMPARE(var(one, "FYMX"),
                 QStringLiteral("建筑安装工程费：1605.93元；主要材料费：%1元；其他费用：173.45元")
                     .arg(materials, 0, 'f', 2));
        QCOMPARE(var(one, "DXMC"), QStringLiteral("测试工程"));

        const qint64 second = f.addWork(QStringLiteral("第二工程"), QStringLiteral("设备安装工程"));
        // The second work is an equipment work, so its amounts show up in the notes.
        QVERIFY(buildEquipmentWork(f, chain, second) > 0);
        const ReportData several = dataOf(contextOf(f), kind::kNotes, g);
        // With two works DXMC joins their names in tree order with 、.
        QCOMPARE(var(several, "DXMC"), QStringLiteral("测试工程、第二工程"));
        const QString list = var(several, "FYMX");
        // With several works the first item comes from the project-level B1 row that b1Column
        // reads, not from a work's row.
        QVERIFY2(list.startsWith(
                     QStringLiteral("建筑安装工程费：%1元；").arg(b1Column(f, 0, 1701, "GCFY"), 0, 'f', 2)),
                 qPrintable(list));
        QVERIFY2(list.contains(QStringLiteral("需要安装的设备费：68348.11元")), qPrintable(list));
        QVERIFY2(list.contains(QStringLiteral("不需要安装的设备费：1224.24元")), qPrintable(list));
        QVERIFY2(list.contains(QStringLiteral("小型建筑工程费：4000.00元")), qPrintable(list));
        // An amount of zero, such as 预备费 here, is left out of the list.
        QVERIFY(!list.contains(QStringLiteral("预备费")));
        QCOMPARE(var(several, "WBMC"), QStringLiteral("美元"));

        // Table 1 of the project: one line per work and the total.
        const ReportData summary = dataOf(contextOf(f), kind::kTable1Summary, g);
        // The summary has one line per work and a total: 1779.38 + 82779.05 = 84558.43.
        QCOMPARE(column(summary.main, "HJ").last(), QStringLiteral("84558.43"));
        QCOMPARE(column(summary.main, "HJ").size(), 3);
        QCOMPARE(column(summary.main, "HJ").mid(0, 2), (QStringList{"1779.38", "82779.05"}));
    }

    void feeListItems_data() {
        QTest::addColumn<QList<double>>("amounts");
        QTest::addColumn<QString>("text");
        // Amounts of zero are left out, so all zeros give an empty text.
        QTest::newRow("all zero") << QList<double>{0, 0} << "";
        // 12.345 rounds to 12.35 with two decimals.
        QTest::newRow("one") << QList<double>{0, 12.345} << "乙：12.35元";
        QTest::newRow("both") << QList<double>{1, 2} << "甲：1.00元；乙：2.00元";
        // A negative amount is left out like zero.
        QTest::newRow("negative left out") << QList<double>{-5, 2} << "乙：2.00元";
        // 0.004 rounds to 0.00 and so is left out like zero.
        QTest::newRow("rounds to zero") << QList<double>{0.004, 0} << "";
    }
    void feeListItems() {
        QFETCH(QList<double>, amounts);
        QFETCH(QString, text);
        // Each pair is a name and an amount; only items above zero after rounding are printed, in
        // the given order.
        QCOMPARE(feeList({{"甲", amounts[0]}, {"乙", amounts[1]}}), text);
    }

    // The audit summary: submitted against approved (audit) figures. The compiled variant
    // submits, or the first review when the engineering department submits.
    void auditSummary_data() {
        // Each row gives the kind, the submitting department and the expected submitted amount and
        // differences for project, materials and machines, and the offset of the submitted machine
        // amount from the stored JE.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("submitting");
        QTest::addColumn<QString>("submitted");
        QTest::addColumn<QString>("gcsj");
        QTest::addColumn<QString>("clsj");
        QTest::addColumn<QString>("jxsj");
        QTest::addColumn<double>("machines");
        // Compiled figures: submitted 1779.38 less approved 1679.38 gives GCSJ 100.00; materials
        // FY less sjFY gives 18.78; machines JE less sjJE gives 1.50.
        QTest::newRow("审定单, compiled") << int(kind::kAuditApproval) << ""
                                          << "1779.38"
                                          << "100.00"
                                          << "18.78"
                                          << "1.50" << 0.0;
        QTest::newRow("对比表, compiled") << int(kind::kAuditComparison) << "设计部"
                                          << "1779.38"
                                          << "100.00"
                                          << "18.78"
                                          << "1.50" << 0.0;
        // First review: submitted 1779.38 - 50 = 1729.38, so GCSJ 50.00; materials (FY - 10) - (FY
        // - 18.78) = 8.78; machines (JE - 0.5) - (JE - 1.5) = 1.00.
        QTest::newRow("审定单, first review") << int(kind::kAuditApproval) << "工程部"
                                              << "1729.38"
                                              << "50.00"
                                              << "8.78"
                                              << "1.00" << -0.5;
    }
    void auditSummary() {
        QFETCH(int, kind);
        QFETCH(QString, submitting);
        QFETCH(QString, submitted);
        QFETCH(QString, gcsj);
        QFETCH(QString, clsj);
        QFETCH(QString, jxsj);
        QFETCH(double, machines);
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildLineWork(f, chain, f.gcid);
        // The reviewer's figures: the project total 50 lower, main materials 10 lower, the
        // machines 0.50 lower; the auditor's: 100, 18.78 and 1.50 lower.
        f.project->exec("DELETE FROM B1 WHERE DepID<>0");
        for (const auto& [dep, less] : {std::pair{1, 50}, std::pair{2, 100}})
            f.project->exec(
                "INSERT INTO B1(GCID,DepID,LX,PX,GCMC,GCFY,QTFY,HJ) SELECT GCID,?1,LX,PX,GCMC,GCFY,"
                "QTFY,HJ-?2 FROM B1 WHERE DepID=0 AND LX=17",
                {dep, less});
        f.project->exec("UPDATE B2 SET csFY=FY-10,sjFY=FY-18.78 WHERE XM='主要材料费'");
        f.project->exec("UPDATE B3Y_B SET csJE=JE-0.5,sjJE=JE-1.5 WHERE CJLX=29");
        // je sums JE over every CJLX 29 line, so the submitted machine amount is je or je - 0.5
        // and the approved one is je - 1.5.
        const double je = f.project->scalar("SELECT sum(JE) FROM B3Y_B WHERE CJLX=29").toDouble();
        QVERIFY(je > 0);
        ReportContext ctx = contextOf(f, QStringLiteral("审计部"));
        // The explicit department replaces what applyConfig would set; an empty one and 设计部 both
        // submit the compiled figures.
        ctx.submittingDepartment = submitting;
        const ReportData d = dataOf(ctx, kind, g);
        QCOMPARE(var(d, "SSJE"), submitted);
        // The approved total is the same in all rows: 1779.38 - 100 = 1679.38 from the auditor's
        // B1 row.
        QCOMPARE(var(d, "SDJE"), QStringLiteral("1679.38"));
        QCOMPARE(var(d, "SSJE2"), ToBigRMB(submitted));
        QCOMPARE(var(d, "SDJE2"), ToBigRMB(QStringLiteral("1679.38")));
        // The uppercase amount text is pinned once so a change in ToBigRMB cannot hide behind the
        // comparisons above.
        QCOMPARE(var(d, "SDJE2"), QStringLiteral("壹仟陆佰柒拾玖元叁角捌分整"));
        QCOMPARE(var(d, "GCSJ"), gcsj);
        QCOMPARE(var(d, "CLSJ"), clsj);
        QCOMPARE(var(d, "JXSJ"), jxsj);
        QCOMPARE(var(d, "GCFY1"), QStringLiteral("1605.93"));
        QVERIFY2(var(d, "FYMX1").startsWith(QStringLiteral("建筑安装工程费：1605.93元；主要材料费：")),
                 qPrintable(var(d, "FYMX1")));
        QVERIFY(var(d, "FYMX1").endsWith(QStringLiteral("机械费：%1元").arg(je + machines, 0, 'f', 2)));
        QVERIFY(var(d, "FYMX2").endsWith(QStringLiteral("机械费：%1元").arg(je - 1.5, 0, 'f', 2)));
    }

    // Every kind gives exactly the fields and variables its lists name, so templates checked
    // against the lists bind.
    void fieldsAndVariablesMatchTheLists_data() {
        // Kind 9 is missing as it splits into 91 to 96; the negative kinds are the ones the
        // catalogue adds for the auditor with the audit page.
        QTest::addColumn<int>("kind");
        const int kinds[] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14,
                             15, 16, 17, 91, 92, 93, 94, 95, 96, -1, -2, -3, 18};
        for (int k : kinds)
            QTest::newRow(qPrintable(QString::number(k))) << k;
    }
    void fieldsAndVariablesMatchTheLists() {
        QFETCH(int, kind);
        ProjectFixture f(QStringLiteral("设备安装工程"));
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = buildEquipmentWork(f, chain, f.gcid);
        QString error;
        // reportData is called directly so the error can be checked empty, not only logged.
        const ReportData d = reportData(contextOf(f), {kind, g, "X"}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(d.kind, kind);
        QStringList names = d.variables.keys();
        names.sort();
        QStringList expected = reportVariables(kind);
        expected.sort();
        // The variables must match the kind's list exactly, both sorted; main fields need only be
        // a subset of reportFields, while detail fields must be equal.
        QCOMPARE(names, expected);
        for (const QString& field : d.main.fields)
            QVERIFY2(reportFields(kind).contains(field), qPrintable(field));
        QCOMPARE(d.detail.fields, reportDetailFields(kind));
        // Every row has one value per field, so templates can bind by position.
        for (const auto& row : d.main.rows)
            QCOMPARE(row.size(), d.main.fields.size());
        // Every kind's variables begin with the common variables in the same order.
        QVERIFY(reportVariables(kind).mid(0, commonReportVariables().size()) == commonReportVariables());
    }

    // A read that fails ends the report with the error: never a report of zeros.
    void failedReads_data() {
        // Each row drops one table that the kind reads; GCCS is the one that holds the work's
        // parameters.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("table");
        QTest::newRow("notes without B1") << int(kind::kNotes) << "B1";
        QTest::newRow("Table 1 without B1") << int(kind::kTable1) << "B1";
        QTest::newRow("Table 2 without B2") << int(kind::kTable2) << "B2";
        QTest::newRow("Table 3A without B3J") << int(kind::kTable3A) << "B3J";
        QTest::newRow("Table 3B without B3Y_B") << int(kind::kTable3B) << "B3Y_B";
        QTest::newRow("Table 4 without B4_DY") << int(kind::kEquipment) << "B4_DY";
        QTest::newRow("Table 5 without B5") << int(kind::kTable5A) << "B5";
        QTest::newRow("audit without B3Y_B") << int(kind::kAuditComparison) << "B3Y_B";
        QTest::newRow("cover without JBXX") << int(kind::kCover) << "JBXX";
        QTest::newRow("parameters unreadable") << int(kind::kNonInstalled) << "GCCS";
    }
    void failedReads() {
        QFETCH(int, kind);
        QFETCH(QString, table);
        ProjectFixture f;
        QVERIFY(f.isValid());
        QVERIFY(f.project->exec(QStringLiteral("DROP TABLE %1").arg(table)));
        // The cache is cleared so statements prepared before the drop are not reused and the read
        // meets the dropped table.
        f.project->clearStatementCache();
        QString error;
        const ReportData d = reportData(contextOf(f), {kind, f.gcid, QString()}, &error);
        QVERIFY(!error.isEmpty());
        QVERIFY(!d.hasData);
        QVERIFY(d.main.isEmpty());
        // A failed read returns no partial variables either, not even the common ones.
        QVERIFY(d.variables.isEmpty());
        // The report list's check fails alike and greys the report.
        QString cheapError;
        // The cheap check fails alike, with its own error text.
        QVERIFY(!reportHasData(contextOf(f), {kind, f.gcid, QString()}, &cheapError));
        QVERIFY(!cheapError.isEmpty());
    }

    // The report list greys reports through a cheap check (EXISTS over the filters of the full
    // read); it must answer as the full read does for every kind and work: the hand-checked
    // budgets beside a work without data, the auditor's figures, entry lines of quantity 0 with
    // and without printing empty lines.
    void cheapCheckEqualsFullRead_data() {
        // Each row gives the kind of work, the department, whether quantities are set to 0 and
        // whether zero rows print.
        QTest::addColumn<bool>("equipment");
        QTest::addColumn<QString>("department");
        QTest::addColumn<bool>("zeroQuantities");
        QTest::addColumn<bool>("printZeroRows");
        QTest::newRow("line work and an empty work") << false << "" << false << false;
        QTest::newRow("equipment work and an empty work") << true << "" << false << false;
        QTest::newRow("auditor's figures") << true << "审计部" << false << false;
        QTest::newRow("quantities 0, empty lines left out") << false << "" << true << false;
        QTest::newRow("quantities 0, empty lines printed") << false << "" << true << true;
        QTest::newRow("equipment quantities 0") << true << "" << true << false;
    }
    void cheapCheckEqualsFullRead() {
        QFETCH(bool, equipment);
        QFETCH(QString, department);
        QFETCH(bool, zeroQuantities);
        QFETCH(bool, printZeroRows);
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = equipment ? buildEquipmentWork(f, chain, f.gcid) : buildLineWork(f, chain, f.gcid);
        QVERIFY(g);
        // An empty work is added beside the filled one, so some reads have data and some do not.
        f.addWork(QStringLiteral("空工程"), QStringLiteral("设备安装工程"));
        if (zeroQuantities) {
            // The three updates set quantity 0 on the quotas, the breakdown lines in the given
            // DEPX range and the entry rows of the listed XMLX values.
            for (const char* sql : {"UPDATE B3J SET SL=0 WHERE GCID=?1 AND PX BETWEEN -555 AND 666660",
                                    "UPDATE B3Y_B SET SL=0 WHERE GCID=?1 AND DEPX BETWEEN -555 AND 666660",
                                    "UPDATE B4_DY SET SL=0 WHERE GCID=?1 AND XMLX IN (3,13,23,33,43,53,63)"})
                QVERIFY(f.project->exec(QString::fromUtf8(sql), {g}));
        }
        ReportContext ctx = contextOf(f, department);
        ctx.printZeroRows = printZeroRows;
        QCOMPARE(ctx.works.size(), 2);
        // Kinds 9 and 18 are not in this list; kMaterials is checked below through materialsKinds.
        const QList<int> kinds = {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14,
                                  15, 16, 17, 91, 92, 93, 94, 95, 96, -1, -2, -3};
        int with = 0, without = 0;
        for (qint64 w : ctx.works) {
            for (int k : kinds) {
                QString fullError, cheapError;
                const bool full = reportData(ctx, {k, w, QString()}, &fullError).hasData;
                const bool cheap = reportHasData(ctx, {k, w, QString()}, &cheapError);
                QVERIFY2(fullError.isEmpty() && cheapError.isEmpty(), qPrintable(fullError + cheapError));
                // The failure message names the kind, the 1-based work position and the full
                // read's answer.
                QVERIFY2(cheap == full, qPrintable(QStringLiteral("kind %1, work %2: full read %3")
                                                       .arg(k)
                                                       .arg(ctx.works.indexOf(w) + 1)
                                                       .arg(full)));
                // Counts both outcomes so the final check proves both were exercised.
                ++(full ? with : without);
            }
        }
        // Had all reads agreed on a single answer, the cheap check would not have been compared
        // against both outcomes.
        QVERIFY(with > 0 && without > 0);
        // The list's greying: an entry prints when some work (project-wide ones: the first) has data.
        const QList<CatalogueEntry> entries =
            ReportCatalogue::list(*f.management, ctx, department, !department.isEmpty());
        QList<bool> expected;
        for (const CatalogueEntry& e : entries) {
            bool any = false;
            // Project-wide kinds look only at the first work; the materials entry counts as having
            // data when materialsKinds finds any kind.
            for (qint64 w : ReportCatalogue::isProjectWide(e.kind) ? ctx.works.mid(0, 1) : ctx.works)
                any = any || (e.kind == kind::kMaterials ? !ReportCatalogue::materialsKinds(ctx, w).isEmpty()
                                                         : reportData(ctx, {e.kind, w, QString()}).hasData);
            expected << any;
        }
        QString error;
        QCOMPARE(ReportCatalogue::withData(ctx, entries, &error), expected);
        QVERIFY(error.isEmpty());
        // With zero quantities and empty lines left out, some entry must be greyed.
        QVERIFY(expected.contains(false) || !zeroQuantities);
    }

    // The report list of a project.
    void catalogue_data() {
        // Each row gives the department, whether the audit page is asked for, whether a second
        // work is added, whether it gets the equipment switches, and the expected kinds.
        QTest::addColumn<QString>("department");
        QTest::addColumn<bool>("auditPage");
        QTest::addColumn<bool>("twoWorks");
        QTest::addColumn<bool>("equipment");
        QTest::addColumn<QList<int>>("kinds");
        // One line work lists no kind 3 and none of kinds 11 to 14, 16 and 17.
        QTest::newRow("one line work")
            << "" << false << false << false << QList<int>{1, 2, 4, 5, 6, 7, 8, 9, 10, 15};
        // A second work with its equipment switches on brings kinds 3, 11 to 14, 16 and 17 into
        // the list.
        QTest::newRow("two works, one with equipment")
            << "" << false << true << true
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
        // The auditor with the audit page loses kinds 1 and 2 and gains -1, -2 and -3 at the end.
        QTest::newRow("auditor with the audit page")
            << "审计部" << true << false << false << QList<int>{4, 5, 6, 7, 8, 9, 10, 15, -1, -2, -3};
        QTest::newRow("auditor without the audit page")
            << "审计部" << false << false << false << QList<int>{4, 5, 6, 7, 8, 9, 10, 15};
        // The audit page asked for by another department changes nothing: its list equals the
        // plain one.
        QTest::newRow("audit page of another department")
            << "工程部" << true << false << false << QList<int>{1, 2, 4, 5, 6, 7, 8, 9, 10, 15};
    }
    void catalogue() {
        QFETCH(QString, department);
        QFETCH(bool, auditPage);
        QFETCH(bool, twoWorks);
        QFETCH(bool, equipment);
        QFETCH(QList<int>, kinds);
        ProjectFixture f;
        QVERIFY(f.isValid());
        if (twoWorks) {
            const qint64 second = f.addWork(QStringLiteral("第二工程"), QStringLiteral("设备安装工程"));
            // Each of the three switches is set to "-1" on the second work only.
            if (equipment)
                for (const char* p : {"b4YJQC", "b4BAZSB", "b5XXJZF"})
                    setParameter(f, second, p, "-1");
        }
        QString error;
        const QList<CatalogueEntry> list =
            ReportCatalogue::list(*f.management, contextOf(f, department), department, auditPage, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(kindsOf(list), kinds);
        // The first entry's name depends on its kind: kind 1 reads 报表封面, otherwise the list starts
        // with kind 4, named 表一(工程预算总表).
        QCOMPARE(list.first().name,
                 kinds.first() == 1 ? QStringLiteral("报表封面") : QStringLiteral("表一(工程预算总表)"));
    }

    // Preview order: per work, the chosen reports in list order; project-wide ones once; the
    // materials report split by source; prefixes only with several works.
    void sections_data() {
        // Each expected line is kind|1-based work position|template|label|sheet.
        QTest::addColumn<bool>("twoWorks");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one work") << false
                                  << QStringList{
                                         "1|1|报表封面|报表封面|封面",
                                         "5|1|表二(建筑安装工程费用预算表)|表二|表二",
                                         "92|1|表四甲(乙供材料表)|表四甲(乙供材料表)|表四甲(乙供材料表)"};
        QTest::newRow("two works")
            << true
            << QStringList{"1|1|报表封面|报表封面|封面",
                           "5|1|表二(建筑安装工程费用预算表)|01表二|01表二",
                           "92|1|表四甲(乙供材料表)|01表四甲(乙供材料表)|01表四甲(乙供材料表)",
                           "5|2|表二(建筑安装工程费用预算表)|02表二|02表二",
                           "93|2|表四甲(主要材料表)|02表四甲(主要材料表)|02表四甲(主要材料表)",
                           "94|2|表四甲(利旧材料表)|02表四甲(利旧材料表)|02表四甲(利旧材料表)"};
    }
    void sections() {
        QFETCH(bool, twoWorks);
        QFETCH(QStringList, expected);
        ProjectFixture f;
        QVERIFY(f.isValid());
        // The first work keeps its own b4JGYG, under which a source 20 row goes to kind 92.
        addResultRow(f, f.gcid, 3, QStringLiteral("光缆"), 1, 20);
        QList<qint64> works{f.gcid};
        if (twoWorks) {
            const qint64 second = f.addWork(QStringLiteral("第二工程"), QStringLiteral("设备安装工程"));
            // Not split, the second work's source 10 row goes to kind 93 and its source 30 row to
            // kind 94.
            setParameter(f, second, "b4JGYG", "0");
            addResultRow(f, second, 3, QStringLiteral("电缆"), 1, 10);
            addResultRow(f, second, 3, QStringLiteral("旧电缆"), 1, 30);
            works << second;
        }
        const ReportContext ctx = contextOf(f);
        QList<CatalogueEntry> chosen;
        // Only the cover (1), Table 2 (5) and the materials entry (9) are chosen.
        for (const CatalogueEntry& e : ReportCatalogue::list(*f.management, ctx, QString(), false))
            if (e.kind == 1 || e.kind == 5 || e.kind == 9)
                chosen << e;
        QString error;
        QStringList got;
        for (const ReportSection& s : ReportCatalogue::sections(ctx, chosen, &error))
            got << QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(s.request.kind)
                       .arg(works.indexOf(s.request.gcid) + 1)
                       .arg(s.templateName, s.label, s.sheet);
        QVERIFY(error.isEmpty());
        // The cover appears once for the project; with two works each label and sheet gets the
        // work's two-digit number as prefix.
        QCOMPARE(got, expected);
    }

    // The audit cover uses the cover's template and lists the works' numbers in tree order.
    void auditCover() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 second = f.addWork(QStringLiteral("第二工程"), QStringLiteral("设备安装工程"));
        const qint64 third = f.addWork(QStringLiteral("第三工程"), QStringLiteral("设备安装工程"));
        f.project->exec("UPDATE JBXX SET XMBH=?2 WHERE ID=?1", {f.gcid, "W-1"});
        f.project->exec("UPDATE JBXX SET XMBH=?2 WHERE ID=?1", {third, "W-3"});
        // The second work's number is emptied, and an empty number is left out of GCBH.
        f.project->exec("UPDATE JBXX SET XMBH='' WHERE ID=?1", {second});
        // The third work moved before the first.
        QVERIFY(WorkList::swapPlaces(*f.dm, *f.project, f.gcid, third));
        const ReportContext ctx = contextOf(f, QStringLiteral("审计部"));
        // GCBH joins the non-empty numbers in tree order with commas: "W-3,W-1".
        QCOMPARE(var(dataOf(ctx, kind::kAuditCover, ctx.works.first()), "GCBH"), QStringLiteral("W-3,W-1"));
        QList<CatalogueEntry> chosen;
        // The catalogue is asked for the audit department with the audit page on, so the audit
        // cover is listed.
        for (const CatalogueEntry& e :
             ReportCatalogue::list(*f.management, ctx, ReportCatalogue::auditDepartment(), true))
            if (e.kind == kind::kAuditCover)
                chosen << e;
        const QList<ReportSection> s = ReportCatalogue::sections(ctx, chosen);
        QCOMPARE(s.size(), 1);
        QCOMPARE(s.first().templateName, QStringLiteral("报表封面"));
        QCOMPARE(s.first().label, QStringLiteral("审计封面"));
        // The audit cover's one section is requested for the first work in tree order, which is
        // the third work after the swap.
        QCOMPARE(s.first().request.gcid, third);
    }
};

// Registers the class with the test registry; the moc include that follows is needed because
// Q_OBJECT is declared in this .cpp file.
QUARNO_TEST(ReportDatasetsTest)
#include "ReportDatasetsTest.moc"
