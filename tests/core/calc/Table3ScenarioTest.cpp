#include "CalcDriver.h"
#include "ProjectFixture.h"
#include "Table3Calc.h"
#include "Table3Records.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;

// One line work and one equipment work built from the sample library the way a user builds
// them: a new work's basic information is left, numbers are typed into Table 3A, quantities
// entered (in base units), adjustments ticked, and the Table 3 page is left. Every figure is
// derived by hand in the comments.
class Table3ScenarioTest : public QObject {
    Q_OBJECT

    static double value(Database& db, const QString& sql, const QVariantList& params) {
        return db.scalar(sql, params, 0.0).toDouble();
    }
    static double b3j(Database& db, qint64 gcid, int px, const char* column) {
        return value(db, QStringLiteral("SELECT %1 FROM B3J WHERE GCID=?1 AND PX=?2").arg(column),
                     {gcid, px});
    }
    static double line(Database& db, qint64 gcid, int cjlx) {
        return value(db, "SELECT JE FROM B3Y_B WHERE GCID=?1 AND CJLX=?2", {gcid, cjlx});
    }
    static double variable(Database& db, qint64 gcid, const QString& name) {
        return value(db, "SELECT blValue FROM GCBL WHERE GCID=?1 AND blType=3 AND blName=?2", {gcid, name});
    }

    // Types a number into the row (the first blank line, or a new line below the last item),
    // then a quantity, as the Table 3A grid does.
    static qint64 typeItem(test::ProjectFixture& f, CalcDriver& d, const QString& typed,
                           const QString& letters, double quantity) {
        Database& db = *f.project;
        const qint64 libraryId =
            findQuotaItem(db, typed, d.numberPrefix(), letters).value(0, "ID").toLongLong();
        if (libraryId == 0)
            return 0;
        qint64 row =
            db.scalar("SELECT ID FROM B3J WHERE GCID=?1 AND ZLID='LS000001'", {d.gcid()}, 0).toLongLong();
        if (row > 0)
            CopyLibraryQuotaItem(*f.dm, db, row, libraryId, d.variant().prefix);
        else
            row = appendQuotaItem(*f.dm, db, d.gcid(), libraryId, d.variant().prefix);
        ComputeTable3Totals(d.context());
        db.exec("UPDATE B3J SET SL=?2 WHERE ID=?1", {row, quantity});
        RecomputeQuotaRow(d.context(), row, QuotaRowEdit::Quantity);
        ComputeTable3Totals(d.context());
        return row;
    }

    static void tick(test::ProjectFixture& f, CalcDriver& d, qint64 row, const QString& bh, qint64 ruleId) {
        auto rules = adjustmentRules(*f.management, bh);
        for (auto& r : rules)
            r.SZ = r.ID == ruleId;
        QVERIFY(ApplyQuotaAdjustments(d.context(), row, rules));
    }

    static void newWork(CalcDriver& d, test::ProjectFixture& f, const QString& prefix, int area) {
        SetWorkParameter(*f.dm, *f.project, d.gcid(), "xxSGDQ", QString::number(area));
        d.setNumberPrefix(prefix);
        PageMarks& m = d.marks();
        m.basicInfo = kMarkNewWork;
        m.category = m.nature = m.area = kMarkChanged;
        d.OnLeavePage(EditorPage::BasicInfo, EditorPage::Table3);
        d.OnEnterPage(EditorPage::Table3);
    }

private Q_SLOTS:
    void lineWork() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        CalcDriver d(*f.dm, db, f.gcid);
        newWork(d, f, "1YD1", 1); // 海拔高程(2000米以上)

        // A: 1YD1-001 敷设管道光缆 12芯以下, unit 100m, 0.55/1.09 labour days per unit;
        //    2500 m typed in base units → 25 units. Labour 0.55×25 = 13.75, 1.09×25 = 27.25.
        const qint64 a = typeItem(f, d, "1", "1YD", 2500);
        QCOMPARE(db.scalar("SELECT SL FROM B3J WHERE ID=?1", {a}).toDouble(), 25.0);
        // B: 1YD1-027 敷设埋式光缆 36芯以下, unit 1km, 5.6/18.2; 3 km → 3 units: 16.8 and 54.6.
        const qint64 b = typeItem(f, d, "27", "1YD", 3);
        // C: 1YD1-005 敷设管道光缆 288芯以下, unit 100m, 1.3/2.6; 800 m → 8 units, with the
        //    rule 坡度15°～30°地段施工 (labour ×1.15, machine ×1.15): 1.3×8×1.15 = 11.96,
        //    2.6×8×1.15 = 23.92.
        const qint64 c = typeItem(f, d, "1YD1-5", "1YD", 800);
        QVERIFY(a && b && c);
        tick(f, d, c, "1YD1-005", 1);
        QCOMPARE(db.scalar("SELECT XM FROM B3J WHERE ID=?1", {c}).toString(),
                 QStringLiteral("敷设管道光缆 288芯以下 (工日×1.15,机械×1.15)"));
        QCOMPARE(db.scalar("SELECT TZGS FROM B3J WHERE ID=?1", {c}).toString(), QStringLiteral("*1.15"));

        d.OnLeavePage(EditorPage::Table3, EditorPage::Table2);

        // S_J = 13.75 + 16.8 + 11.96 = 42.51; S_P = 27.25 + 54.6 + 23.92 = 105.77; T = 148.28,
        // so the 100–250 surcharge (10%) applies, not the one up to 100.
        QCOMPARE(b3j(db, f.gcid, 666666, "JGHJ"), 42.51);
        QCOMPARE(b3j(db, f.gcid, 666666, "PGHJ"), 105.77);
        QCOMPARE(db.scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX=777702", {f.gcid}).toInt(), 0);
        // 10%: 4.251 → 4.25, 10.577 → 10.58.
        QCOMPARE(b3j(db, f.gcid, 777703, "JGHJ"), 4.25);
        QCOMPARE(b3j(db, f.gcid, 777703, "PGHJ"), 10.58);
        // Area 1, 13%: 5.5263 → 5.53, 13.7501 → 13.75.
        QCOMPARE(b3j(db, f.gcid, 777704, "bzPG"), 13.0);
        QCOMPARE(b3j(db, f.gcid, 777704, "JGHJ"), 5.53);
        QCOMPARE(b3j(db, f.gcid, 777704, "PGHJ"), 13.75);
        // 合计 of the two surcharges: 9.78 and 24.33; 总计: 52.29 and 130.10.
        QCOMPARE(b3j(db, f.gcid, 888888, "JGHJ"), 9.78);
        QCOMPARE(b3j(db, f.gcid, 888888, "PGHJ"), 24.33);
        QCOMPARE(b3j(db, f.gcid, 999999, "JGHJ"), 52.29);
        QCOMPARE(b3j(db, f.gcid, 999999, "PGHJ"), 130.10);

        // Table 3B: A 25×0.04 = 1 台班 × 86 = 86.00; B 3×0.05 = 0.15 × 372 = 55.80;
        // C 8×0.08 = 0.64 × 86 = 55.04, ×1.15 = 63.296 → 63.30. M = 205.10;
        // area surcharge 13%: 26.663 → 26.66; total 231.76.
        QCOMPARE(line(db, f.gcid, 26), 205.10);
        QCOMPARE(line(db, f.gcid, 27), 26.66);
        QCOMPARE(line(db, f.gcid, 29), 231.76);
        // Table 3C: A 25×0.05 = 1.25 × 69 = 86.25; C 8×0.05 = 0.4 × 69 = 27.60; total 113.85.
        QCOMPARE(line(db, f.gcid, 39), 113.85);
        // Materials follow the quantity: 光缆 of A 25×102 = 2550 m.
        QCOMPARE(value(db, "SELECT SL FROM B3Y_B WHERE DEID=?1 AND MC='光缆'", {a}), 2550.0);

        QCOMPARE(variable(db, f.gcid, "技工总工日"), 52.29);
        QCOMPARE(variable(db, f.gcid, "普工总工日"), 130.10);
        QCOMPARE(variable(db, f.gcid, "总工日"), 182.39);
        QCOMPARE(variable(db, f.gcid, "表三乙—总计"), 231.76);
        QCOMPARE(variable(db, f.gcid, "表三丙—总计"), 113.85);

        QCOMPARE(db.scalar("SELECT group_concat(XH) FROM (SELECT XH FROM B3J WHERE GCID=?1 AND PX<666660 "
                           "ORDER BY PX)",
                           {f.gcid})
                     .toString(),
                 QStringLiteral("1,2,3"));
        QCOMPARE(db.scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND ZLID LIKE 'LS%'", {f.gcid}).toInt(),
                 0);
        QVERIFY2(f.prompt.messages.isEmpty(), qPrintable(f.prompt.texts().join('\n')));
    }

    void equipmentWork() {
        test::ProjectFixture f(QStringLiteral("设备安装工程"));
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        CalcDriver d(*f.dm, db, f.gcid);
        newWork(d, f, "2YD1", 0);

        // E1: 2YD1-001 安装室内综合架(柜) 落地式, 2.0/0.5 per 架, 4 架, with 在运行机房内扩容施工
        //     (labour ×1.1, instruments ×1.1, 安装 → 扩容安装): 2×4×1.1 = 8.8, 0.5×4×1.1 = 2.2.
        const qint64 e1 = typeItem(f, d, "1", "2YD", 4);
        tick(f, d, e1, "2YD1-001", 10);
        QCOMPARE(db.scalar("SELECT XM FROM B3J WHERE ID=?1", {e1}).toString(),
                 QStringLiteral("扩容安装室内综合架(柜) 落地式 (工日×1.1,仪表×1.1)"));
        // E2: 2YD5-001 前端系统调测 16路以下, 8.0/0 per 系统, 1 系统: 8 and 0.
        QVERIFY(typeItem(f, d, "2YD5-1", "2YD", 1));
        // E3: 2YD3-002 安装卫星接收天线 3m以上, 12/6 per 副, 2 副: 24 and 12.
        QVERIFY(typeItem(f, d, "3-2", "2YD", 2));

        d.OnLeavePage(EditorPage::Table3, EditorPage::Table4Domestic);

        // An equipment work takes no small-labour surcharge and the area is ordinary:
        // 总计 = 8.8 + 8 + 24 = 40.8 and 2.2 + 0 + 12 = 14.2.
        QCOMPARE(
            db.scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX>666660 AND PX<999999", {f.gcid}).toInt(),
            0);
        QCOMPARE(b3j(db, f.gcid, 999999, "JGHJ"), 40.8);
        QCOMPARE(b3j(db, f.gcid, 999999, "PGHJ"), 14.2);
        // Table 3B: E3 2×0.5 = 1 台班 × 516 = 516.00; no area line, so no 小计 line.
        QCOMPARE(db.scalar("SELECT count(*) FROM B3Y_B WHERE GCID=?1 AND CJLX IN (26,27)", {f.gcid}).toInt(),
                 0);
        QCOMPARE(line(db, f.gcid, 29), 516.00);
        // Table 3C: E1 4×0.05 = 0.2 × 20 = 4, ×1.1 = 4.40; E2 2×210 + 2×138 + 1×118 = 814.00;
        // E3 2×0.8 = 1.6 × 138 = 220.80; total 1039.20.
        QCOMPARE(line(db, f.gcid, 39), 1039.20);

        QCOMPARE(variable(db, f.gcid, "技工总工日"), 40.8);
        QCOMPARE(variable(db, f.gcid, "普工总工日"), 14.2);
        QCOMPARE(variable(db, f.gcid, "总工日"), 55.0);
        QCOMPARE(variable(db, f.gcid, "表三乙—总计"), 516.00);
        QCOMPARE(variable(db, f.gcid, "表三丙—总计"), 1039.20);
        QVERIFY2(f.prompt.messages.isEmpty(), qPrintable(f.prompt.texts().join('\n')));
    }
};

QUARNO_TEST(Table3ScenarioTest)
#include "Table3ScenarioTest.moc"
