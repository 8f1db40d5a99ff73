/*
 * Tests the Table 3 calculations. These cover small-work labour surcharges and totals, surcharge
 * percentages read from names, and quantities converted to quota base units. They also cover
 * special construction areas with their machine lines and Table 2 switch, variant columns, quota
 * adjustment rules, chapter sums and renumbering. The item helper writes bare B3J rows. Other
 * cases seed a new work's Table 3 and append library items, then call the recompute functions
 * through a WorkContext and read B3J, B3Y_B and B2 back. Summary rows sit at PX above 666660 with
 * the grand total at 999999, and chapter and book headers use negative PX.
 */
#include "Table3Calc.h"
#include "ProjectFixture.h"
#include "Table3Records.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;

// Registers AdjustmentRule with Qt's meta-type system so QList<AdjustmentRule> can be a QTest data
// column.
Q_DECLARE_METATYPE(quarno::AdjustmentRule)

class Table3CalcTest : public QObject {
    Q_OBJECT

    static qint64 item(Database& db, qint64 gcid, int px, double jghj, double pghj,
                       const QString& flid = "0101", const QString& prefix = QString()) {
        // prefix picks the variant columns (e.g. "cs" writes csJGHJ); the new row id is returned
        // for the tests that need it.
        db.exec(QStringLiteral(
                    "INSERT INTO B3J(GCID,ZLID,FLID,BH,PX,%1JGHJ,%1PGHJ) VALUES(?1,'x',?2,'T',?3,?4,?5)")
                    .arg(prefix),
                {gcid, flid, px, jghj, pghj});
        return db.lastInsertId();
    }
    // Lists the generated summary rows (PX above 666660): surcharge rows and the 999999 total.
    static QList<int> summaryRows(Database& db, qint64 gcid) {
        QList<int> out;
        for (const auto& r :
             db.query("SELECT PX FROM B3J WHERE GCID=?1 AND PX>666660 ORDER BY PX", {gcid}).rows)
            out << r[0].toInt();
        return out;
    }
    // Missing rows read as 0.0 here, unlike the FeeTestSupport readers, so absent summary rows
    // compare as zero.
    static double b3j(Database& db, qint64 gcid, int px, const QString& column) {
        return db
            .scalar(QStringLiteral("SELECT %1 FROM B3J WHERE GCID=?1 AND PX=?2").arg(column), {gcid, px}, 0.0)
            .toDouble();
    }

private Q_SLOTS:
    void smallLabourSurcharge_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("adjust");
        QTest::addColumn<double>("jghj");
        QTest::addColumn<double>("pghj");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<double>("totalJ");
        QTest::addColumn<double>("totalP");
        // 777702 carries the surcharge up to 100 days, 777703 the one up to 250, and 999999 is the
        // total. Which rows appear depends on T = JGHJ + PGHJ.
        const QList<int> up100{666666, 777702, 999999}, up250{666666, 777703, 999999}, none{999999};
        // 15% of 60 and 40.
        QTest::newRow("line T=100") << "线路管道工程" << true << 60.0 << 40.0 << up100 << 69.0 << 46.0;
        // 10% of 60.01 → 6.001 → 6.00.
        QTest::newRow("line T=100.01") << "线路管道工程" << true << 60.01 << 40.0 << up250 << 66.01 << 44.0;
        // 250 still takes 10%: 150 × 1.1 = 165 and 100 × 1.1 = 110; at 250.01 nothing is added.
        QTest::newRow("line T=250") << "线路管道工程" << true << 150.0 << 100.0 << up250 << 165.0 << 110.0;
        QTest::newRow("line T=250.01")
            << "线路管道工程" << true << 150.01 << 100.0 << none << 150.01 << 100.0;
        // Pipelines use the same 15% at T = 10, giving 6.9 and 4.6. Equipment works get no
        // surcharge, and neither does a line work with b3XGRTZ off.
        QTest::newRow("pipeline T=10") << "通信管道工程" << true << 6.0 << 4.0 << up100 << 6.9 << 4.6;
        QTest::newRow("equipment T=10") << "设备安装工程" << true << 6.0 << 4.0 << none << 6.0 << 4.0;
        QTest::newRow("switched off") << "线路管道工程" << false << 6.0 << 4.0 << none << 6.0 << 4.0;
    }
    void smallLabourSurcharge() {
        QFETCH(QString, category);
        QFETCH(bool, adjust);
        QFETCH(double, jghj);
        QFETCH(double, pghj);
        QFETCH(QList<int>, rows);
        QFETCH(double, totalJ);
        QFETCH(double, totalP);
        test::ProjectFixture f(category);
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        SetWorkParameter(*f.dm, db, f.gcid, "b3XGRTZ", boolText(adjust));
        // A surcharge left over from an earlier total must give way.
        item(db, f.gcid, 1, 0.5, 0.5);
        auto ctx = f.context(f.gcid);
        ComputeTable3Totals(ctx);
        // The first total ran at T = 1, which adds a 15% row, so raising the labour checks that
        // the surcharge row is replaced rather than kept.
        db.exec("UPDATE B3J SET JGHJ=?2, PGHJ=?3 WHERE GCID=?1 AND PX=1", {f.gcid, jghj, pghj});
        ComputeTable3Totals(ctx);
        QCOMPARE(summaryRows(db, f.gcid), rows);
        QCOMPARE(b3j(db, f.gcid, 999999, "JGHJ"), totalJ);
        QCOMPARE(b3j(db, f.gcid, 999999, "PGHJ"), totalP);
        QCOMPARE(ctx.marks.table3, kMarkChanged);
        QCOMPARE(ctx.marks.table3A, kMarkChanged);
    }

    void surchargeName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("percent");
        // The sign comes from the words 下浮, 调减 and 下调; the full-width ％ is read too, and a name
        // with no percentage gives 0.
        QTest::newRow("plain") << "工程总工日在100工日以下时增加15%" << 15.0;
        QTest::newRow("下浮") << "人工下浮5%" << -5.0;
        QTest::newRow("调减 full-width") << "人工调减3％" << -3.0;
        QTest::newRow("下调") << "下调2.5%" << -2.5;
        QTest::newRow("no percent") << "无百分比" << 0.0;
    }
    void surchargeName() {
        QFETCH(QString, name);
        QFETCH(double, percent);
        QCOMPARE(surchargePercentage(name), percent);
    }

    void negativeSurchargeLowersTheTotal() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        item(db, f.gcid, 1, 60, 40);
        auto ctx = f.context(f.gcid);
        ComputeTable3Totals(ctx);
        // Renaming the 15% row to a 下浮15% name and applying it sets bzPG to -15. The totals then
        // drop: 60 × 0.85 = 51 and 40 × 0.85 = 34.
        const qint64 row = db.scalar("SELECT ID FROM B3J WHERE PX=777702").toLongLong();
        db.exec("UPDATE B3J SET XM='小工日调整下浮15%' WHERE ID=?1", {row});
        ApplySurchargeName(ctx, row);
        ComputeTable3Totals(ctx);
        QCOMPARE(b3j(db, f.gcid, 777702, "bzPG"), -15.0);
        QCOMPARE(b3j(db, f.gcid, 999999, "JGHJ"), 51.0);
        QCOMPARE(b3j(db, f.gcid, 999999, "PGHJ"), 34.0);
    }

    void baseUnits_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("typed");
        QTest::addColumn<double>("quantity");
        // Mode 0 converts a typed 250 into 100m units, 2.5, and mode 1 keeps it as typed. A unit
        // with no digits, a 1 or a 0 leaves the number alone, and 1.2345 / 100 = 0.012345 rounds
        // to 0.012.
        QTest::newRow("100m base units") << "100m" << 0 << 250.0 << 2.5;
        QTest::newRow("100m quota units") << "100m" << 1 << 250.0 << 250.0;
        QTest::newRow("no digits") << "m" << 0 << 250.0 << 250.0;
        QTest::newRow("1km") << "1km" << 0 << 3.0 << 3.0;
        QTest::newRow("zero unit") << "0m" << 0 << 7.0 << 7.0;
        QTest::newRow("rounded to 3 decimals") << "100m" << 0 << 1.2345 << 0.012;
    }
    void baseUnits() {
        QFETCH(QString, unit);
        QFETCH(int, mode);
        QFETCH(double, typed);
        QFETCH(double, quantity);
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        SetWorkParameter(*f.dm, db, f.gcid, "b3JDDW", QString::number(mode));
        // JG 2 and PG 1 per unit make the totals 2 × and 1 × the quantity, rounded to 2 decimals.
        db.exec("INSERT INTO B3J(GCID,ZLID,FLID,PX,DW,SL,JG,PG) VALUES(?1,'x','x',1,?2,?3,2,1)",
                {f.gcid, unit, typed});
        const qint64 row = db.lastInsertId();
        auto ctx = f.context(f.gcid);
        RecomputeQuotaRow(ctx, row, QuotaRowEdit::Quantity);
        QCOMPARE(b3j(db, f.gcid, 1, "SL"), quantity);
        QCOMPARE(b3j(db, f.gcid, 1, "JGHJ"), tvoRound(2 * quantity, 2));
        QCOMPARE(b3j(db, f.gcid, 1, "PGHJ"), tvoRound(quantity, 2));
        // Editing the unit labour recomputes its own total only, never divides again.
        db.exec("UPDATE B3J SET JG=3, PG=5 WHERE ID=?1", {row});
        RecomputeQuotaRow(ctx, row, QuotaRowEdit::SkilledLabour);
        QCOMPARE(b3j(db, f.gcid, 1, "SL"), quantity);
        QCOMPARE(b3j(db, f.gcid, 1, "JGHJ"), tvoRound(3 * quantity, 2));
        // PGHJ stays at its old value although PG is now 5, because only the edited skilled column
        // is recomputed.
        QCOMPARE(b3j(db, f.gcid, 1, "PGHJ"), tvoRound(quantity, 2));
    }

    void constructionArea() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        f.importFeeTemplate(f.gcid, "线路管道工程");
        seedNewWorkTable3(*f.dm, db, f.gcid, "1YD1");
        const qint64 row = appendQuotaItem(*f.dm, db, f.gcid, f.libraryItem("1YD1-001"), "");
        db.exec("UPDATE B3J SET SL=10, JGHJ=5.5, PGHJ=10.9 WHERE ID=?1", {row});
        auto ctx = f.context(f.gcid);
        auto formula = [&](const char* column) {
            return db
                .scalar(
                    QStringLiteral("SELECT %1 FROM B2 WHERE GCID=?1 AND XM='特殊地区施工增加费'").arg(column),
                    {f.gcid})
                .toString();
        };
        auto machineLines = [&](int cjlx) {
            return db.scalar("SELECT count(*) FROM B3Y_B WHERE GCID=?1 AND CJLX=?2", {f.gcid, cjlx}).toInt();
        };
        // The imported template keeps the special-area fee off with a trailing ×0.
        QCOMPARE(formula("YJ"), QStringLiteral("总工日×3.2×0"));

        ApplyConstructionArea(ctx, 1);
        ComputeTable3Totals(ctx);
        ComputeMachineTable(ctx);
        QCOMPARE(formula("YJ"), QStringLiteral("总工日×3.2"));
        QCOMPARE(formula("bzYJ"), QStringLiteral("总工日×3.2"));
        QCOMPARE(b3j(db, f.gcid, 777704, "bzPG"), 13.0);
        // Machine 10 × 0.04 = 0.4 台班 × 86 = 34.40; 13% = 4.472 → 4.47.
        QCOMPARE(db.scalar("SELECT JE FROM B3Y_B WHERE GCID=?1 AND CJLX=26", {f.gcid}).toDouble(), 34.40);
        QCOMPARE(db.scalar("SELECT JE FROM B3Y_B WHERE GCID=?1 AND CJLX=27", {f.gcid}).toDouble(), 4.47);
        // 29 sums the two lines: 34.40 + 4.47 = 38.87.
        QCOMPARE(db.scalar("SELECT JE FROM B3Y_B WHERE GCID=?1 AND CJLX=29", {f.gcid}).toDouble(), 38.87);

        // Area 5 has a labour surcharge and no machine line.
        ApplyConstructionArea(ctx, 5);
        ComputeTable3Totals(ctx);
        ComputeMachineTable(ctx);
        QCOMPARE(b3j(db, f.gcid, 777708, "bzPG"), 10.0);
        // Changing area removes 777704 and both machine area lines, and the total 29 falls back to
        // 34.40.
        QCOMPARE(db.scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX=777704", {f.gcid}).toInt(), 0);
        QCOMPARE(machineLines(27), 0);
        QCOMPARE(machineLines(26), 0);
        QCOMPARE(db.scalar("SELECT JE FROM B3Y_B WHERE GCID=?1 AND CJLX=29", {f.gcid}).toDouble(), 34.40);

        // Back to 普通地区: the rows go and the Table 2 fee is switched off again.
        ApplyConstructionArea(ctx, 0);
        ComputeTable3Totals(ctx);
        QCOMPARE(
            db.scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX BETWEEN 777704 AND 777708", {f.gcid})
                .toInt(),
            0);
        QCOMPARE(formula("YJ"), QStringLiteral("总工日×3.2×0"));
        QCOMPARE(formula("bzYJ"), QStringLiteral("总工日×3.2×0"));

        // A factor beginning with 0 is not the switch.
        db.exec("UPDATE B2 SET YJ='总工日×0.5' WHERE GCID=?1 AND XM='特殊地区施工增加费'", {f.gcid});
        ApplyConstructionArea(ctx, 2);
        // Area 2 keeps the ×0.5 formula as it is, and area 0 then appends the ×0 switch after it.
        QCOMPARE(formula("YJ"), QStringLiteral("总工日×0.5"));
        ApplyConstructionArea(ctx, 0);
        QCOMPARE(formula("YJ"), QStringLiteral("总工日×0.5×0"));

        // A machine area line removed while the work had no machines comes back with them.
        ApplyConstructionArea(ctx, 3);
        db.exec("UPDATE B3Y_B SET CJLX=43 WHERE GCID=?1 AND CJLX=23", {f.gcid});
        ComputeMachineTable(ctx);
        QCOMPARE(machineLines(27), 0);
        db.exec("UPDATE B3Y_B SET CJLX=23 WHERE GCID=?1 AND CJLX=43", {f.gcid});
        ComputeTable3Totals(ctx);
        ComputeMachineTable(ctx);
        QCOMPARE(machineLines(27), 1);
        QCOMPARE(db.scalar("SELECT HSDWYL FROM B3Y_B WHERE GCID=?1 AND CJLX=27", {f.gcid}).toDouble(), 37.0);
    }

    // Only the working variant's columns are read and written.
    void variantColumns() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        seedNewWorkTable3(*f.dm, db, f.gcid, "1YD1");
        const qint64 row = appendQuotaItem(*f.dm, db, f.gcid, f.libraryItem("1YD1-001"), "cs");
        // The plain SL 7 and the cs quantity 300 differ, so a write into the wrong column shows.
        db.exec("UPDATE B3J SET SL=7, csSL=300 WHERE ID=?1", {row});
        auto ctx = f.context(f.gcid, "cs");
        RecomputeQuotaRow(ctx, row, QuotaRowEdit::Quantity);
        ComputeTable3Totals(ctx);
        ComputeMachineTable(ctx);
        ComputeInstrumentTable(ctx);
        QCOMPARE(b3j(db, f.gcid, 1, "SL"), 7.0);
        // csSL 300 is converted to 3 units and csJGHJ is 1.65 at that quantity, while SL stays 7
        // and JGHJ 0.
        QCOMPARE(b3j(db, f.gcid, 1, "csSL"), 3.0);
        QCOMPARE(b3j(db, f.gcid, 1, "csJGHJ"), 1.65);
        QCOMPARE(b3j(db, f.gcid, 1, "JGHJ"), 0.0);
        QCOMPARE(b3j(db, f.gcid, 999999, "csJGHJ"), 1.65 + 0.25); // with the 15% surcharge: 0.2475 → 0.25
        QCOMPARE(b3j(db, f.gcid, 999999, "JGHJ"), 0.0);
        // Machine amounts go to csJE only, and B3Y_B's plain SL stays empty.
        QCOMPARE(db.scalar("SELECT csJE FROM B3Y_B WHERE GCID=?1 AND CJLX=29", {f.gcid}).toDouble(), 10.32);
        QCOMPARE(db.scalar("SELECT JE FROM B3Y_B WHERE GCID=?1 AND CJLX=29", {f.gcid}).toDouble(), 0.0);
        QCOMPARE(db.scalar("SELECT sum(SL) FROM B3Y_B WHERE GCID=?1", {f.gcid}).toDouble(), 0.0);
    }

    void adjustments_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<AdjustmentRule>>("rules");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("labour");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("instrument");
        // Every rule built here is ticked (SZ); each case then sets the fields it tests.
        auto rule = [](qint64 id, double gr, double jx, double yb) {
            AdjustmentRule r;
            r.ID = id;
            r.GR = gr;
            r.JX = jx;
            r.YB = yb;
            r.SZ = true;
            return r;
        };
        // An XJ rule replaces the name's TZQ text with BZ and adds +0.5 labour per step. With BZ
        // "8个机架" against a limit of 6 the step counts twice (+0.5*2). An empty BZ leaves the name
        // alone and gives a single +0.5.
        AdjustmentRule rack = rule(11, 0.5, 0, 0);
        rack.XJ = true;
        rack.BZ = "8个机架";
        rack.TZQ = "6个机架以内";
        rack.SM = "机架数超过6个时";
        QTest::newRow("8 racks") << "安装列架 6个机架以内" << QList<AdjustmentRule>{rack}
                                 << "安装列架 8个机架 (工日＋0.5×2)"
                                 << "+0.5*2"
                                 << ""
                                 << "";
        rack.BZ.clear();
        QTest::newRow("6 racks") << "安装列架 6个机架以内" << QList<AdjustmentRule>{rack}
                                 << "安装列架 6个机架以内 (工日＋0.5)"
                                 << "+0.5"
                                 << ""
                                 << "";
        // A removal rule's SM takes the place of the leading 安装; with no leading verb, the text
        // 安装、调试 gives way to 拆除. The 0.5 factor appears in all three outputs.
        AdjustmentRule removal = rule(7, 0.5, 0.5, 0.5);
        removal.SM = "拆除(清理入库)";
        QTest::newRow("removal with verb") << "安装室内综合架" << QList<AdjustmentRule>{removal}
                                           << "拆除(清理入库)室内综合架 (工日×0.5,机械×0.5,仪表×0.5)"
                                           << "*0.5"
                                           << "*0.5"
                                           << "*0.5";
        QTest::newRow("removal without verb") << "光端机安装、调试" << QList<AdjustmentRule>{removal}
                                              << "光端机拆除 (工日×0.5,机械×0.5,仪表×0.5)"
                                              << "*0.5"
                                              << "*0.5"
                                              << "*0.5";
        // TZQ and TZH swap 敷设 for 更换. The factors of several rules multiply in list order
        // (×1.2×1.15), and a 0 factor adds nothing, so the instrument string stays empty.
        AdjustmentRule replace = rule(4, 1.2, 1.1, 0);
        replace.TZQ = "敷设";
        replace.TZH = "更换";
        AdjustmentRule slope = rule(1, 1.15, 0, 0);
        QTest::newRow("substitution and two rules") << "敷设管道光缆" << QList<AdjustmentRule>{replace, slope}
                                                    << "更换管道光缆 (工日×1.2×1.15,机械×1.1)"
                                                    << "*1.2*1.15"
                                                    << "*1.1"
                                                    << "";
        // A TJ rule appends its SM after the name with a space.
        AdjustmentRule user = rule(40, 1.3, 0, 0);
        user.TJ = true;
        user.SM = "夜间施工";
        QTest::newRow("user rule") << "敷设管道光缆" << QList<AdjustmentRule>{user}
                                   << "敷设管道光缆 夜间施工 (工日×1.3)"
                                   << "*1.3"
                                   << ""
                                   << "";
        // An unticked rule changes nothing and yields empty factor strings.
        AdjustmentRule unticked = user;
        unticked.SZ = false;
        QTest::newRow("nothing ticked") << "敷设管道光缆" << QList<AdjustmentRule>{unticked} << "敷设管道光缆"
                                        << ""
                                        << ""
                                        << "";
    }
    void adjustments() {
        QFETCH(QString, name);
        QFETCH(QList<AdjustmentRule>, rules);
        QFETCH(QString, expectedName);
        QFETCH(QString, labour);
        QFETCH(QString, machine);
        QFETCH(QString, instrument);
        const AdjustmentOutcome out =
            adjustQuotaItem(name, std::vector<AdjustmentRule>(rules.begin(), rules.end()));
        QCOMPARE(out.name, expectedName);
        QCOMPARE(out.labour, labour);
        QCOMPARE(out.machine, machine);
        QCOMPARE(out.instrument, instrument);
        // The applied list must survive joinAppliedList and then splitAppliedList unchanged.
        const QStringList back = splitAppliedList(joinAppliedList(out.applied));
        QCOMPARE(back, out.applied);
    }

    void applyingAndRemovingAdjustments() {
        test::ProjectFixture f(QStringLiteral("设备安装工程"));
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        seedNewWorkTable3(*f.dm, db, f.gcid, "2YD1");
        const qint64 row = appendQuotaItem(*f.dm, db, f.gcid, f.libraryItem("2YD1-001"), "");
        db.exec("UPDATE B3J SET SL=3 WHERE ID=?1", {row});
        auto ctx = f.context(f.gcid);
        auto rules = adjustmentRules(*f.management, "2YD1-001");
        for (auto& r : rules)
            r.SZ = r.ID == 7; // 拆除(清理入库)
        // ApplyQuotaAdjustments rewrites the name and stores the applied rule quoted in HSS. It
        // halves the labour totals (6 → 3 and 1.5 → 0.75) and marks the instrument line's TZGS
        // with *0.5.
        QVERIFY(ApplyQuotaAdjustments(ctx, row, rules));
        QCOMPARE(db.scalar("SELECT XM FROM B3J WHERE ID=?1", {row}).toString(),
                 QStringLiteral("拆除(清理入库)室内综合架(柜) 落地式 (工日×0.5,机械×0.5,仪表×0.5)"));
        QCOMPARE(db.scalar("SELECT HSS FROM B3J WHERE ID=?1", {row}).toString(),
                 QStringLiteral("\"ID=7;工日×0.5,机械×0.5,仪表×0.5\""));
        QCOMPARE(b3j(db, f.gcid, 1, "JGHJ"), 3.0);
        QCOMPARE(b3j(db, f.gcid, 1, "PGHJ"), 0.75);
        QCOMPARE(db.scalar("SELECT TZGS FROM B3Y_B WHERE DEID=?1 AND CJLX=33", {row}).toString(),
                 QStringLiteral("*0.5"));
        // Materials of a removal into store become reused materials.
        QCOMPARE(db.scalar("SELECT group_concat(LY) FROM B3Y_B WHERE DEID=?1 AND CJLX=13", {row}).toString(),
                 QStringLiteral("30,30"));
        ComputeInstrumentTable(ctx);
        // 3 × 0.05 = 0.15 台班 × 20 = 3, ×0.5 = 1.50.
        QCOMPARE(db.scalar("SELECT JE FROM B3Y_B WHERE DEID=?1 AND CJLX=33", {row}).toDouble(), 1.5);

        // Unticking every rule restores the library name, empties HSS and TZGS (the concatenation
        // reads "|") and brings back 6 and 1.5. A row id that does not exist returns false.
        for (auto& r : rules)
            r.SZ = false;
        QVERIFY(ApplyQuotaAdjustments(ctx, row, rules));
        QCOMPARE(db.scalar("SELECT XM FROM B3J WHERE ID=?1", {row}).toString(),
                 QStringLiteral("安装室内综合架(柜) 落地式"));
        QCOMPARE(db.scalar("SELECT HSS || '|' || TZGS FROM B3J WHERE ID=?1", {row}).toString(),
                 QStringLiteral("|"));
        QCOMPARE(b3j(db, f.gcid, 1, "JGHJ"), 6.0);
        QCOMPARE(b3j(db, f.gcid, 1, "PGHJ"), 1.5);
        QCOMPARE(db.scalar("SELECT TZGS FROM B3Y_B WHERE DEID=?1 AND CJLX=33", {row}).toString(), QString());
        QVERIFY(!ApplyQuotaAdjustments(ctx, 987654, rules));
    }

    void chapterSums() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        db.exec("INSERT INTO B3J(GCID,ZLID,FLID,XM,PX) VALUES(?1,'01','01','第一册',-998)", {f.gcid});
        db.exec("INSERT INTO B3J(GCID,ZLID,FLID,XM,PX) VALUES(?1,'0101','01','第一章',-997)", {f.gcid});
        // Items 1 and 2 belong to chapter 0101 and item 3 to 0102. The book row 01 sums all three
        // items, the chapter row only its own.
        const qint64 a = item(db, f.gcid, 1, 1.25, 2, "0101");
        item(db, f.gcid, 2, 2, 3, "0101");
        item(db, f.gcid, 3, 4, 5, "0102");
        auto ctx = f.context(f.gcid);
        SumChapterRows(ctx, a);
        QCOMPARE(b3j(db, f.gcid, -998, "JGHJ"), 0.0); // only in sorted mode
        ctx.sortedByChapter = true;
        SumChapterRows(ctx, a);
        // Chapter 0101 gets 1.25 + 2 = 3.25 and 2 + 3 = 5; the book gets 3.25 + 4 = 7.25 and 5 + 5
        // = 10.
        QCOMPARE(b3j(db, f.gcid, -997, "JGHJ"), 3.25);
        QCOMPARE(b3j(db, f.gcid, -997, "PGHJ"), 5.0);
        QCOMPARE(b3j(db, f.gcid, -998, "JGHJ"), 7.25);
        QCOMPARE(b3j(db, f.gcid, -998, "PGHJ"), 10.0);
    }

    void renumbering_data() {
        QTest::addColumn<bool>("printZero");
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("machines");
        // With printZero off, the zero-quantity item gets no XH and only two machine lines are
        // numbered; with it on, all three items and machine lines are numbered.
        QTest::newRow("zero rows skipped") << false << "1,,2"
                                           << "1,2";
        QTest::newRow("zero rows printed") << true << "1,2,3"
                                           << "1,2,3";
    }
    void renumbering() {
        QFETCH(bool, printZero);
        QFETCH(QString, items);
        QFETCH(QString, machines);
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        seedNewWorkTable3(*f.dm, db, f.gcid, "1YD1");
        for (const char* bh : {"1YD1-001", "1YD1-002", "1YD1-003"})
            appendQuotaItem(*f.dm, db, f.gcid, f.libraryItem(bh), "");
        deleteBlankLines(*f.dm, db, f.gcid);
        // Item 2 gets quantity 0 and every item an old XH of '9', so the result shows which rows
        // RenumberRows numbered.
        db.exec("UPDATE B3J SET SL=CASE PX WHEN 2 THEN 0 ELSE 1 END, XH='9' WHERE GCID=?1 AND PX<666660",
                {f.gcid});
        auto ctx = f.context(f.gcid);
        ctx.printZeroRows = printZero;
        ComputeTable3Totals(ctx);
        ComputeMachineTable(ctx);
        RenumberRows(ctx, 5);
        QCOMPARE(
            db.scalar("SELECT group_concat(coalesce(XH,''),',') FROM (SELECT XH FROM B3J WHERE GCID=?1 AND "
                      "PX<666660 ORDER BY PX)",
                      {f.gcid})
                .toString(),
            items);
        QCOMPARE(db.scalar("SELECT group_concat(XH,',') FROM (SELECT XH FROM B3Y_B WHERE GCID=?1 AND CJLX=23 "
                           "ORDER BY DEPX)",
                           {f.gcid})
                     .toString(),
                 machines);
        // RenumberRows first shows the wait indicator with kWaitRenumber and is expected to hide
        // it before returning.
        QCOMPARE(f.wait.history.first(), "show:" + kWaitRenumber);
        QVERIFY(!f.wait.isShown());
    }
};

QUARNO_TEST(Table3CalcTest)
#include "Table3CalcTest.moc"
