/*
 * Tests for CalcDriver, which reacts to leaving editor pages and to changed work parameters. It
 * seeds tables, rebuilds GCBL variables and asks CalcHooks for the computations of later tables.
 * RecordingHooks replaces those computations with a log of call names, so tests can compare the
 * requested order with expected lists; kFeeChain is the shared tail of most chains. Each test
 * builds a ProjectFixture with one work (f.gcid), sets change marks through d.marks(), then calls
 * OnLeavePage, ApplyWorkParameters or RebuildVariables. It then checks rows, GCBL values, the call
 * log and that the handled marks were reset to 0.
 */
#include "CalcDriver.h"
#include "IniFile.h"
#include "ProjectFixture.h"
#include "Table3Calc.h"
#include "Table3Records.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;

namespace {
// Records which operations of later tables the driver asks for.
class RecordingHooks : public CalcHooks {
public:
    // Names of the requested operations in call order. Arguments are formatted into the name, so a
    // true flag logs as (1) and a renumbering kind as its number.
    QStringList calls;
    void AnalyseMainMaterials(WorkContext&) override { calls << "AnalyseMainMaterials"; }
    void ComputeMaterials(WorkContext&, bool d) override { calls << QString("ComputeMaterials(%1)").arg(d); }
    void ComputeInstalledEquipment(WorkContext&, bool d) override {
        calls << QString("ComputeInstalledEquipment(%1)").arg(d);
    }
    void ComputeUninstalledEquipment(WorkContext&, bool d) override {
        calls << QString("ComputeUninstalledEquipment(%1)").arg(d);
    }
    void RenumberTable4Rows(WorkContext&, int kind) override {
        calls << QString("RenumberRows(%1)").arg(kind);
    }
    void ApplyPurchaseRates(WorkContext&) override { calls << "ApplyPurchaseRates"; }
    void ImportFeeTemplate(WorkContext&) override { calls << "ImportFeeTemplate"; }
    void ComputeDispatchFee(WorkContext&) override { calls << "ComputeDispatchFee"; }
    void AdjustTaxFormula(WorkContext&) override { calls << "AdjustTaxFormula"; }
    void ComputeTable2(WorkContext&) override { calls << "ComputeTable2"; }
    void ImportOtherFeeTemplate(WorkContext&) override { calls << "ImportOtherFeeTemplate"; }
    void ComputeManagementFees(WorkContext&) override { calls << "ComputeManagementFees"; }
    void ComputeTable5(WorkContext&) override { calls << "ComputeTable5"; }
    void ComputeTable1(WorkContext&) override { calls << "ComputeTable1"; }
};

// The fee steps that close a recomputation, in the order the driver must request them. Expected
// lists append this after the table-specific steps.
const QStringList kFeeChain{"AdjustTaxFormula", "ComputeTable2", "ComputeManagementFees", "ComputeTable5",
                            "ComputeTable1"};
} // namespace

class CalcDriverTest : public QObject {
    Q_OBJECT

    static int count(Database& db, const QString& sql, const QVariantList& params = {}) {
        // Also reads single integer columns. The default of 0 makes a query with no row read as 0.
        return db.scalar(sql, params, 0).toInt();
    }
    static double variable(Database& db, qint64 gcid, const QString& name) {
        // -1.0 is returned when no such variable row exists, which tells a missing variable apart
        // from one that holds 0.
        return db.scalar("SELECT blValue FROM GCBL WHERE GCID=?1 AND blName=?2", {gcid, name}, -1.0)
            .toDouble();
    }

private Q_SLOTS:
    // Each department gives a prefix, an LYBZ and a DepID. An empty department and an unknown one
    // both give the compiler variant, with empty prefix and zeros.
    void variantFromDepartment_data() {
        QTest::addColumn<QString>("department");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("lybz");
        QTest::addColumn<int>("depId");
        QTest::newRow("compiler") << ""
                                  << "" << 0 << 0;
        QTest::newRow("other") << "财务部"
                               << "" << 0 << 0;
        QTest::newRow("first review") << "工程部"
                                      << "cs" << 19 << 1;
        QTest::newRow("audit") << "审计部"
                               << "sj" << 29 << 2;
    }
    void variantFromDepartment() {
        QFETCH(QString, department);
        QFETCH(QString, prefix);
        QFETCH(int, lybz);
        QFETCH(int, depId);
        const Variant v = Variant::fromDepartment(department);
        QCOMPARE(v.prefix, prefix);
        QCOMPARE(v.LYBZ, lybz);
        QCOMPARE(v.DepID, depId);
    }

    void newWorkParametersAndBooleans() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        // Parameters of a new work are stored as text. Flags use "-1" for true and "0" for false.
        QCOMPARE(workParameterText(db, f.gcid, "b3XGRTZ"), QStringLiteral("-1"));
        QCOMPARE(workParameterText(db, f.gcid, "b4YJQC"), QStringLiteral("0"));
        QCOMPARE(workParameterText(db, f.gcid, "b4CLXSW"), QStringLiteral("2"));
        QCOMPARE(workParameterText(db, f.gcid, "b4JGYG"), QStringLiteral("-1"));
        QVERIFY(workParameterBool(db, f.gcid, "b3XGRTZ"));
        // b2GRBL has no row, so the number reader returns its default of 100.
        QCOMPARE(workParameterNumber(db, f.gcid, "b2GRBL"), 100.0); // missing row: default
        SetWorkParameter(*f.dm, db, f.gcid, "b3XGRTZ", "0");
        // Setting the same value twice must leave one row: SetWorkParameter updates an existing
        // row instead of adding a second.
        SetWorkParameter(*f.dm, db, f.gcid, "b3XGRTZ", "0");
        QCOMPARE(count(db, "SELECT count(*) FROM GCCS WHERE GCID=?1 AND csName='b3XGRTZ'", {f.gcid}), 1);
        QVERIFY(!workParameterBool(db, f.gcid, "b3XGRTZ"));
        db.exec("DELETE FROM GCCS WHERE csName='b4JGYG'");
        // Once the b4JGYG row is deleted, the two readers differ: workParameterBool falls back to
        // the table default true, while workParameterFlag reads the missing row as false.
        QVERIFY(workParameterBool(db, f.gcid, "b4JGYG"));  // the table default
        QVERIFY(!workParameterFlag(db, f.gcid, "b4JGYG")); // what the computations read
    }

    // Leaving the basic information of a new work seeds Table 3A, B4_TZ and Table 5 and never
    // runs the fee chain.
    void newWorkNeverRunsTheFeeChain() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        // Seeding records the work's SBCLK in the config file as DefSBCLK, checked below.
        db.exec("UPDATE JBXX SET SBCLK='通用设备材料库' WHERE ID=?1", {f.gcid});
        RecordingHooks hooks;
        CalcDriver d(*f.dm, db, f.gcid, &hooks);
        d.setNumberPrefix("1YD1");
        d.marks().basicInfo = kMarkNewWork;
        // Marks the page as a fresh new work with all four basic fields changed.
        d.marks().category = d.marks().nature = d.marks().area = d.marks().distance = kMarkChanged;
        d.OnLeavePage(EditorPage::BasicInfo, EditorPage::Table3);
        // A new work only imports templates and applies purchase rates. No fee chain runs, and
        // GCBL stays empty.
        QCOMPARE(hooks.calls,
                 (QStringList{"ImportOtherFeeTemplate", "ApplyPurchaseRates", "ImportFeeTemplate"}));
        // Seeding adds the two fixed Table 3A rows LS000001 and FS9999, and one B4_TZ row per scTM
        // row.
        QCOMPARE(
            count(db, "SELECT count(*) FROM B3J WHERE GCID=?1 AND ZLID IN ('LS000001','FS9999')", {f.gcid}),
            2);
        QCOMPARE(count(db, "SELECT count(*) FROM B4_TZ WHERE GCID=?1", {f.gcid}),
                 count(db, "SELECT count(*) FROM scTM"));
        QVERIFY(count(db, "SELECT count(*) FROM scTM") > 0);
        QCOMPARE(count(db, "SELECT count(*) FROM GCBL"), 0);
        QCOMPARE(readIniValue(f.env.paths().configFile(), "综合设置", "DefSBCLK"),
                 QStringLiteral("通用设备材料库"));
        // Leaving the page resets the marks it handled, table3 and area included.
        QCOMPARE(d.marks().table3, 0);
        QCOMPARE(d.marks().area, 0);

        // The same page left again with the distance changed runs the chain.
        hooks.calls.clear();
        // The work is no longer new, so a distance change alone requests the dispatch fee and the
        // full fee chain. Table 3 is empty, so 总工日 is 0.
        d.marks().distance = kMarkChanged;
        d.OnLeavePage(EditorPage::BasicInfo, EditorPage::Table3);
        QCOMPARE(hooks.calls, QStringList{"ComputeDispatchFee"} + kFeeChain);
        QCOMPARE(variable(db, f.gcid, "总工日"), 0.0);
    }

    // The settings dialog used while a new work's basic information is still shown: the work is
    // still seeded when that page is left.
    void newWorkSeededAfterTheSettingsDialog() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        RecordingHooks hooks;
        CalcDriver d(*f.dm, db, f.gcid, &hooks);
        d.setNumberPrefix("1YD1");
        d.marks().basicInfo = kMarkNewWork;
        SetWorkParameter(*f.dm, db, f.gcid, "b4YJQC", "-1");
        IniFile config(f.env.paths().configFile());
        // Reads the b4YJQC row just stored into the context settings while BasicInfo is current.
        // The new-work mark must survive this, so the seeding checks after leaving the page still
        // pass.
        d.ApplyWorkParameters(config, EditorPage::BasicInfo);
        QVERIFY(d.context().settings.b4YJQC);
        d.OnLeavePage(EditorPage::BasicInfo, EditorPage::Table3);
        QCOMPARE(count(db, "SELECT count(*) FROM B3J WHERE GCID=?1 AND ZLID='LS000001'", {f.gcid}), 1);
        QVERIFY(count(db, "SELECT count(*) FROM B4_TZ WHERE GCID=?1", {f.gcid}) > 0);
        QVERIFY(hooks.calls.contains("ImportOtherFeeTemplate"));
    }

    void withoutMarksNothingIsComputed_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("basic information") << int(EditorPage::BasicInfo) << QStringList{};
        QTest::newRow("Table 3") << int(EditorPage::Table3) << QStringList{};
        QTest::newRow("Table 2") << int(EditorPage::Table2) << QStringList{};
        QTest::newRow("Table 5") << int(EditorPage::Table5) << QStringList{};
        QTest::newRow("Table 1") << int(EditorPage::Table1) << QStringList{};
        // Only the completeness check of Table 4 runs.
        QTest::newRow("Table 4") << int(EditorPage::Table4Domestic)
                                 << QStringList{"ComputeMaterials(1)", "ComputeInstalledEquipment(1)"};
    }
    void withoutMarksNothingIsComputed() {
        QFETCH(int, page);
        QFETCH(QStringList, expected);
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        // Builds one quota row with quantity 2 and its totals by calling the computations
        // directly. clearPages then drops any marks this left, so the leave below starts with no
        // marks at all.
        seedNewWorkTable3(*f.dm, db, f.gcid, "1YD1");
        const qint64 row = appendQuotaItem(*f.dm, db, f.gcid, f.libraryItem("1YD1-001"), "");
        db.exec("UPDATE B3J SET SL=2 WHERE ID=?1", {row});
        RecordingHooks hooks;
        CalcDriver d(*f.dm, db, f.gcid, &hooks);
        RecomputeQuotaRow(d.context(), row, QuotaRowEdit::Quantity);
        ComputeTable3Totals(d.context());
        d.marks().clearPages();
        // Snapshot of B3Y_B numbering, quantities and amounts. An unchanged string afterwards
        // shows that nothing recomputed Table 3.
        const QString before =
            db.scalar("SELECT group_concat(coalesce(XH,'')||SL||JE) FROM B3Y_B").toString();
        d.OnLeavePage(EditorPage(page), EditorPage::Table1);
        QCOMPARE(hooks.calls, expected);
        QCOMPARE(count(db, "SELECT count(*) FROM GCBL"), 0);
        QCOMPARE(db.scalar("SELECT group_concat(coalesce(XH,'')||SL||JE) FROM B3Y_B").toString(), before);

        // While loading nothing happens at all, marks included.
        d.setLoading(true);
        d.marks().table3 = d.marks().table3A = kMarkChanged;
        d.OnLeavePage(EditorPage::Table3, EditorPage::Table1);
        QCOMPARE(d.marks().table3, kMarkChanged);
        QCOMPARE(count(db, "SELECT count(*) FROM GCBL"), 0);
    }

    void leavingTable3RunsTheChainInOrder() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        seedNewWorkTable3(*f.dm, db, f.gcid, "1YD1");
        RecordingHooks hooks;
        CalcDriver d(*f.dm, db, f.gcid, &hooks);
        const qint64 row = appendQuotaItem(*f.dm, db, f.gcid, f.libraryItem("1YD1-001"), "");
        db.exec("UPDATE B3J SET SL=1000 WHERE ID=?1", {row});
        RecomputeQuotaRow(d.context(), row, QuotaRowEdit::Quantity);
        ComputeTable3Totals(d.context());
        d.OnLeavePage(EditorPage::Table3, EditorPage::Table2);
        // Leaving Table 3 after an edit requests, in this order: main-material analysis,
        // materials, renumbering kind 6, the dispatch fee, then the fee chain.
        QCOMPARE(hooks.calls, (QStringList{"AnalyseMainMaterials", "ComputeMaterials(1)", "RenumberRows(6)",
                                           "ComputeDispatchFee"} +
                               kFeeChain));
        // 10 units: 5.5 + 15% 0.83 (0.825) = 6.33 skilled days.
        QCOMPARE(variable(db, f.gcid, "技工总工日"), 6.33);
        QCOMPARE(variable(db, f.gcid, "表三乙—总计"), 34.40);
        QCOMPARE(variable(db, f.gcid, "表四材料—总计"), 0.0);
        // The Table 3 mark is reset once the chain has run.
        QCOMPARE(d.marks().table3, 0);
    }

    void table4Variables_data() {
        QTest::addColumn<QString>("jgyg"); // "" = no row
        QTest::addColumn<QString>("jqjgc");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("owner");
        QTest::addColumn<double>("contractor");
        QTest::newRow("b4JGYG missing") << ""
                                        << "0" << 180.0 << 0.0 << 0.0;
        QTest::newRow("b4JGYG off") << "0"
                                    << "0" << 180.0 << 0.0 << 0.0;
        QTest::newRow("split, owner's not counted") << "-1"
                                                    << "0" << 80.0 << 100.0 << 50.0;
        QTest::newRow("split, owner's counted") << "-1"
                                                << "-1" << 180.0 << 100.0 << 50.0;
    }
    void table4Variables() {
        QFETCH(QString, jgyg);
        QFETCH(QString, jqjgc);
        QFETCH(double, total);
        QFETCH(double, owner);
        QFETCH(double, contractor);
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        // Removes both rows so the "missing" case really has no b4JGYG row; b4JQJGC is always
        // written afterwards.
        db.exec("DELETE FROM GCCS WHERE csName IN ('b4JGYG','b4JQJGC')");
        if (!jgyg.isEmpty())
            SetWorkParameter(*f.dm, db, f.gcid, "b4JGYG", jgyg);
        SetWorkParameter(*f.dm, db, f.gcid, "b4JQJGC", jqjgc);
        const char* insert = "INSERT INTO B4_DY(GCID,LYBZ,XMLX,LY,LB,JE,csJE) VALUES(?1,?2,?3,?4,?5,?6,?7)";
        // Only the LYBZ 0 rows count, since the driver is built without setVariant. Traced sums:
        // with b4JGYG off or missing, the total is 100 + 50 + 30 = 180. With b4JGYG on, the LY 10
        // row's 100 is the owner amount and the LY 20 row's 50 the contractor amount. If owner
        // amounts are not counted, the total is 180 − 100 = 80; with b4JQJGC on it stays 180.
        db.exec(insert, {f.gcid, 0, 9, 10, 60, 100, 1});
        db.exec(insert, {f.gcid, 0, 9, 20, 60, 50, 1});
        db.exec(insert, {f.gcid, 0, 39, 0, 60, 30, 1});
        db.exec(insert, {f.gcid, 0, 8, 20, 10, 7, 1});
        db.exec(insert, {f.gcid, 0, 19, 0, 0, 1000, 1});
        // LYBZ 19 is the first-review variant's value, so its 999 must appear in no variable.
        db.exec(insert, {f.gcid, 19, 9, 20, 60, 999, 999}); // another variant's rows
        CalcDriver d(*f.dm, db, f.gcid);
        d.RebuildVariables(gcbl::kTable4);
        QCOMPARE(variable(db, f.gcid, "表四材料—总计"), total);
        QCOMPARE(variable(db, f.gcid, "甲供材料费"), owner);
        QCOMPARE(variable(db, f.gcid, "乙供材料费"), contractor);
        QCOMPARE(variable(db, f.gcid, "引进主材费"), 0.0); // imported equipment is off
        QCOMPARE(variable(db, f.gcid, "光电缆费"), 7.0);
        QCOMPARE(variable(db, f.gcid, "安装设备费"), 1000.0);
        // Rebuilding Table 4 writes a fixed set of thirteen type-4 variables.
        QCOMPARE(count(db, "SELECT count(*) FROM GCBL WHERE blType=4"), 13);
    }

    void variablesOfOtherTables() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        const qint64 g = f.gcid;
        const char* b1 = "INSERT INTO B1(GCID,DepID,LX,PX,GCMC,HJ) VALUES(?1,?2,?3,?4,?5,?6)";
        // Only DepID 0 rows feed the variables; the DepID 1 row's 111 must not replace 工程费 100.
        // The names list below shows how row titles become variables: 合计 becomes 表一—合计, 预备费 drops
        // its parenthesised formula, 总计 becomes 表一—总计. The LX 8 row yields no variable.
        db.exec(b1, {g, 0, 1, 1001, "工程费", 100});
        db.exec(b1, {g, 0, 2, 2001, "合计 全部", 150});
        db.exec(b1, {g, 0, 3, 3001, "预备费 (合计×3%)", 4.5});
        db.exec(b1, {g, 0, 7, 7001, "总计", 154.5});
        db.exec(b1, {g, 0, 8, 8001, "生产准备", 9});
        db.exec(b1, {g, 1, 1, 1001, "工程费", 111});
        const char* b2 = "INSERT INTO B2(GCID,XM,FY,PX) VALUES(?1,?2,?3,?4)";
        db.exec(b2, {g, "建筑安装工程费", 500, 1});
        // The parenthesised part of the item name is dropped, so this row's value is stored as
        // 夜间施工增加费.
        db.exec(b2, {g, "夜间施工增加费(缩短工期费)", 20, 2});
        db.exec(b2, {g, "", 1, 3});
        const char* b5 = "INSERT INTO B5(GCID,XM,FY,XMLX,PX) VALUES(?1,?2,?3,?4,?5)";
        db.exec(b5, {g, "设计费", 30, 1, 1});
        db.exec(b5, {g, "总计", 30, 2, 2});
        // Also stored without its parentheses, as 生产准备及开办费. The XMLX 12 row builds no 表五乙 total
        // while imported equipment is off, so that variable reads as missing (-1).
        db.exec(b5, {g, "生产准备及开办费(运营费)", 8, 5, 3});
        db.exec(b5, {g, "引进", 8, 12, 4});
        db.exec("INSERT INTO GCBL(GCID,blName,blValue,blType) VALUES(?1,'安装设备费',1000,4)", {g});
        CalcDriver d(*f.dm, db, g);
        d.RebuildVariables(gcbl::kTable1);
        d.RebuildVariables(gcbl::kTable2);
        d.RebuildVariables(gcbl::kTable5);
        QStringList names;
        for (const auto& r : db.query("SELECT blName FROM GCBL WHERE blType=1 ORDER BY ID").rows)
            names << r[0].toString();
        QCOMPARE(names, (QStringList{"工程费", "表一—合计", "预备费", "表一—总计"}));
        QCOMPARE(variable(db, g, "工程费"), 100.0);
        QCOMPARE(variable(db, g, "夜间施工增加费"), 20.0);
        QCOMPARE(variable(db, g, "工程总概算"), 1500.0);
        QCOMPARE(count(db, "SELECT count(*) FROM GCBL WHERE blType=2"), 3);
        QCOMPARE(variable(db, g, "表五甲—总计"), 30.0);
        QCOMPARE(variable(db, g, "生产准备及开办费"), 8.0);
        QCOMPARE(variable(db, g, "表五乙—总计"), -1.0);  // imported equipment off
        QCOMPARE(variable(db, g, "安装设备费"), 1000.0); // type 4 untouched

        // Gathers the four type-1 variables and the one type-4 variable. The text form and the
        // list form must both evaluate 工程费+安装设备费 to 100 + 1000.
        const Declarations decl = d.declarations({1, 4});
        QCOMPARE(decl.size(), size_t(5));
        QCOMPARE(decl.front().first, QStringLiteral("安装设备费")); // table order
        QCOMPARE(f.dm->MSEval("工程费+安装设备费", declarationText(decl)), 1100.0);
        QCOMPARE(f.dm->MSEval("工程费+安装设备费", decl), 1100.0);
    }

    void propagateVariantValues_data() {
        QTest::addColumn<QString>("department");
        QTest::addColumn<QString>("expected"); // SL, csSL, sjSL; YJ, csYJ, sjYJ
        QTest::newRow("compiler") << ""
                                  << "1,1,1|a,a,a";
        QTest::newRow("first review") << "工程部"
                                      << "1,2,2|a,b,b";
        QTest::newRow("audit") << "审计部"
                               << "1,2,3|a,b,c";
    }
    void propagateVariantValues() {
        QFETCH(QString, department);
        QFETCH(QString, expected);
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        // The compiler, first-review and audit columns start as 1, 2, 3 and a, b, c. The expected
        // rows show that the current variant's values are copied into every later variant's
        // columns, while earlier ones are kept. The compiler variant overwrites all three, the
        // first review overwrites only sj, and the audit changes nothing.
        db.exec("INSERT INTO B3J(GCID,PX,SL,csSL,sjSL) VALUES(?1,1,1,2,3)", {f.gcid});
        db.exec("INSERT INTO B2(GCID,PX,YJ,csYJ,sjYJ) VALUES(?1,1,'a','b','c')", {f.gcid});
        CalcDriver d(*f.dm, db, f.gcid);
        d.setVariant(Variant::fromDepartment(department));
        d.PropagateVariantValues();
        QString got = db.scalar("SELECT SL||','||csSL||','||sjSL FROM B3J").toString() + "|" +
                      db.scalar("SELECT YJ||','||csYJ||','||sjYJ FROM B2").toString();
        // Numbers come back as reals such as "1.0", so ".0" is stripped before comparing.
        QCOMPARE(got.replace(".0", ""), expected);
        QVERIFY(f.prompt.messages.isEmpty());
    }

    // The audit starts from the results of the variant it receives: the compiled ones, or the
    // first review's when the submitting department is "工程部". Table 4 results live in B4_DY
    // by LYBZ (B4.LYBZ only marks analysed lines).
    void auditCopiesTable1AndTable4_data() {
        QTest::addColumn<QString>("ssbm");
        QTest::addColumn<double>("table1");
        QTest::addColumn<double>("table4");
        QTest::newRow("from the compiler") << "" << 5.0 << 70.0;
        QTest::newRow("from the first review") << "工程部" << 6.0 << 80.0;
    }
    void auditCopiesTable1AndTable4() {
        QFETCH(QString, ssbm);
        QFETCH(double, table1);
        QFETCH(double, table4);
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        // Table 1 results for the compiler (DepID 0, HJ 5) and the first review (DepID 1, HJ 6).
        // The audit copy into DepID 2 must take the one chosen by the submitting department.
        db.exec("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,HJ,JSS) VALUES(?1,0,4,4001,'其他',5,'3%')", {f.gcid});
        db.exec("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,HJ,JSS) VALUES(?1,1,4,4001,'其他',6,'4%')", {f.gcid});
        // An entered line (B4.LYBZ 0), an analysed one (1) and the two variants' results.
        db.exec("INSERT INTO B4(GCID,LYBZ,XMLX,MC,JE) VALUES(?1,0,3,'光缆',70),(?1,1,3,'电缆',9)", {f.gcid});
        // Two B4_DY rows each for LYBZ 0 and LYBZ 19. JE holds 70 and csJE 80, so the checked
        // column shows which variant was copied.
        db.exec(
            "INSERT INTO B4_DY(GCID,LYBZ,XMLX,ZLID,MC,JE,csJE) VALUES(?1,0,3,'00001','光缆',70,80),"
            "(?1,0,9,'LY0099','总计',70,80),(?1,19,3,'00001','光缆',70,80),(?1,19,9,'LY0099','总计',70,80)",
            {f.gcid});
        CalcDriver d(*f.dm, db, f.gcid);
        d.setVariant(Variant::fromDepartment("审计部"));
        d.setSubmittingDepartment(ssbm);
        // Leaving towards the domestic Table 4 page copies nothing yet; leaving towards Table 2
        // does.
        d.OnLeavePage(EditorPage::Table3, EditorPage::Table4Domestic);
        QCOMPARE(count(db, "SELECT count(*) FROM B1 WHERE DepID=2"), 0);
        d.OnLeavePage(EditorPage::Table3, EditorPage::Table2);
        QCOMPARE(db.scalar("SELECT HJ FROM B1 WHERE DepID=2").toDouble(), table1);
        QCOMPARE(count(db, "SELECT count(*) FROM B4_DY WHERE LYBZ=29"), 2);
        const QString p = ssbm.isEmpty() ? QString() : QStringLiteral("cs");
        // A copy from the compiler is read from JE (70). A copy from the first review is read from
        // the cs-prefixed column (80).
        QCOMPARE(
            db.scalar(QStringLiteral("SELECT %1JE FROM B4_DY WHERE LYBZ=29 AND XMLX=9").arg(p)).toDouble(),
            table4);
        // The analysed B4 line 电缆 is not copied, since only B4_DY rows are.
        QCOMPARE(count(db, "SELECT count(*) FROM B4_DY WHERE LYBZ=29 AND MC='电缆'"), 0);
        // A second leave must not duplicate the copied rows: the counts stay at one and two.
        d.OnLeavePage(EditorPage::Table3, EditorPage::Table2);
        QCOMPARE(count(db, "SELECT count(*) FROM B1 WHERE DepID=2"), 1);
        QCOMPARE(count(db, "SELECT count(*) FROM B4_DY WHERE LYBZ=29"), 2);
    }

    void workParametersAfterTheSettingsDialog() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        // A single B3J row whose title matches a removal item. With b3XGRTZ still at its default,
        // computing totals adds the extra PX 777702 row checked next.
        db.exec("INSERT INTO B3J(GCID,ZLID,FLID,XM,PX,JGHJ,PGHJ,SL) "
                "VALUES(?1,'x','x','拆除(清理入库)光缆',1,6,4,1)",
                {f.gcid});
        const qint64 row = db.lastInsertId();
        db.exec("INSERT INTO B3Y_B(GCID,DEID,CJLX,LY) VALUES(?1,?2,13,30)", {f.gcid, row});
        RecordingHooks hooks;
        CalcDriver d(*f.dm, db, f.gcid, &hooks);
        ComputeTable3Totals(d.context());
        QCOMPARE(count(db, "SELECT count(*) FROM B3J WHERE PX=777702"), 1);

        SetWorkParameter(*f.dm, db, f.gcid, "b3XGRTZ", "0");
        SetWorkParameter(*f.dm, db, f.gcid, "b4CCZLJ", "0");
        IniFile config(f.env.paths().configFile());
        // Switching b3XGRTZ and b4CCZLJ off removes the PX 777702 row and clears the B3Y_B LY
        // value tied to this row. The new 总工日 of 10 equals the row's JGHJ 6 plus PGHJ 4.
        d.ApplyWorkParameters(config, EditorPage::Table1);
        QCOMPARE(count(db, "SELECT count(*) FROM B3J WHERE PX=777702"), 0);
        QCOMPARE(count(db, "SELECT LY FROM B3Y_B WHERE DEID=?1", {row}), 0);
        // Table 3 was marked by its totals: the marks are cleared here, so its main materials
        // are analysed first.
        QCOMPARE(hooks.calls, (QStringList{"AnalyseMainMaterials", "ComputeDispatchFee",
                                           "ComputeMaterials(1)", "ComputeInstalledEquipment(1)"} +
                               kFeeChain + QStringList{"RenumberRows(6)", "RenumberRows(7)"}));
        QCOMPARE(variable(db, f.gcid, "总工日"), 10.0);

        // Nothing changed: nothing recomputed.
        hooks.calls.clear();
        // No parameter changed since the last call, so no computation is requested.
        d.ApplyWorkParameters(config, EditorPage::Table1);
        QVERIFY(hooks.calls.isEmpty());

        // 不安装设备 switched on: its list is computed and the fees follow; small building works
        // switched on: the fees follow.
        SetWorkParameter(*f.dm, db, f.gcid, "b4BAZSB", "-1");
        // Table 3's marks were already cleared, so main-material analysis is not repeated. Only
        // ComputeUninstalledEquipment joins the previous sequence.
        d.ApplyWorkParameters(config, EditorPage::Table1);
        QCOMPARE(hooks.calls, (QStringList{"ComputeDispatchFee", "ComputeMaterials(1)",
                                           "ComputeInstalledEquipment(1)", "ComputeUninstalledEquipment(1)"} +
                               kFeeChain + QStringList{"RenumberRows(6)", "RenumberRows(7)"}));
        hooks.calls.clear();
        SetWorkParameter(*f.dm, db, f.gcid, "b5XXJZF", "-1");
        // b5XXJZF reaches the context settings, and ComputeTable1 is requested.
        d.ApplyWorkParameters(config, EditorPage::Table1);
        QVERIFY(hooks.calls.contains("ComputeTable1"));
        QVERIFY(d.context().settings.b5XXJZF);
    }
};

QUARNO_TEST(CalcDriverTest)
#include "CalcDriverTest.moc"
