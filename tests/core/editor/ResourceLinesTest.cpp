/*
 * Tests the editing of resource lines in B3Y_B (materials, machines and instruments under quota
 * items) from three grids: Table 3B, Table 3C and the item page. A LineWork fixture builds a work
 * holding two copies of one library quota item, computes their lines and the 3B and 3C tables,
 * then clears the page marks. Each test therefore starts from known amounts and can check both the
 * stored figures and the marks its own call raised. Tests call the edit, delete, replace, rename
 * and insert functions and read B3Y_B back by SQL. The column-look, tint and caption helpers are
 * checked against hand-built rows, and the last tests run a CalcDriver on leaving Table 3 and
 * compare the fee tables with a full recomputation.
 */
#include "ResourceLines.h"
#include "CalcDriver.h"
#include "FeeChain.h"
#include "ProjectFixture.h"
#include "Table3Calc.h"
#include "Table3Records.h"
#include "TestRegistry.h"
#include "WorkParameters.h"

#include <QTest>

using namespace quarno;

// Registers ResourceGrid with Qt's meta-type system, which QTest::addColumn and QFETCH need to
// carry the enum through the data rows below.
Q_DECLARE_METATYPE(quarno::ResourceGrid)

namespace {

// A line work with two items of 1YD1-001 (per 100 m: 光缆 102 m, 光缆托板 48.5, 托板垫 48.5,
// 标志牌 1.5, 镀锌铁线 0.3; 光(电)缆拖车 0.04 at 86; 有毒有害气体检测仪 0.05 at 69), quantities 2
// and 3 in quota units; Tables 3B and 3C computed. Machine total 0.2 × 86 = 17.20, instrument
// total 0.25 × 69 = 17.25.
struct LineWork {
    // Every query and context below runs against this fixture's project database and its work id
    // gcid.
    test::ProjectFixture f;
    std::unique_ptr<WorkContext> ctx;
    // B3J ids of the two quota items; second stays 0 when setup stops early, and valid() tests
    // exactly that.
    qint64 first = 0, second = 0;

    // Each early return leaves second at 0, so a test's QVERIFY(w.valid()) fails instead of
    // running on a half-built work.
    LineWork() {
        if (!f.isValid())
            return;
        const qint64 g = f.gcid;
        SetWorkParameter(*f.dm, *f.project, g, QStringLiteral("b3XGRTZ"), QStringLiteral("0"));
        SetWorkParameter(*f.dm, *f.project, g, QStringLiteral("b3JDDW"), QStringLiteral("1"));
        ctx = std::make_unique<WorkContext>(f.context(g));
        seedNewWorkTable3(*f.dm, *f.project, g, QStringLiteral("1YD1"));
        // The seeded table holds a blank row whose ZLID starts with LS; the first library item is
        // copied into that row, and the second is appended after it.
        const qint64 blank =
            db().scalar("SELECT ID FROM B3J WHERE GCID=?1 AND ZLID LIKE 'LS%' LIMIT 1", {g}, 0).toLongLong();
        if (!CopyLibraryQuotaItem(*f.dm, db(), blank, f.libraryItem("1YD1-001"), QString()))
            return;
        first = blank;
        second = appendQuotaItem(*f.dm, db(), g, f.libraryItem("1YD1-001"), QString());
        // Quantities written straight to B3J are then carried to the lines by RecomputeQuotaRow:
        // the first item's machine line gets SL 2 × 0.04 = 0.08, and the second item's gets 3 ×
        // 0.04 = 0.12.
        db().exec("UPDATE B3J SET SL=2 WHERE ID=?1", {first});
        db().exec("UPDATE B3J SET SL=3 WHERE ID=?1", {second});
        RecomputeQuotaRow(*ctx, first, QuotaRowEdit::Quantity);
        RecomputeQuotaRow(*ctx, second, QuotaRowEdit::Quantity);
        // Totals, then the machine and instrument tables, give the 29 total 6.88 + 10.32 = 17.20
        // and the 39 total 6.90 + 10.35 = 17.25.
        ComputeTable3Totals(*ctx);
        ComputeMachineTable(*ctx);
        ComputeInstrumentTable(*ctx);
        // Computing the tables raises marks itself; clearing them lets each test compare
        // marks.table3 and marks.itemMaterials against 0 or kMarkChanged as the effect of its own
        // call alone.
        ctx->marks.clearPages();
    }
    bool valid() const { return second != 0; }
    Database& db() { return *f.project; }
    // Finds one line of a kind under one item by its position PX among that kind's lines, or 0
    // when there is none; px defaults to the first, which for machines and instruments is the
    // item's only line here.
    qint64 line(qint64 item, int cjlx, int px = 1) {
        return db()
            .scalar("SELECT ID FROM B3Y_B WHERE DEID=?1 AND CJLX=?2 AND PX=?3", {item, cjlx, px}, 0)
            .toLongLong();
    }
    // Any line of a kind in the whole work, used for summary lines such as the 29 and 39 totals
    // that belong to no single item; 0 when there is none.
    qint64 kindLine(int cjlx) {
        return db()
            .scalar("SELECT ID FROM B3Y_B WHERE GCID=?1 AND CJLX=?2 LIMIT 1", {f.gcid, cjlx}, 0)
            .toLongLong();
    }
    // The column name is spliced into the SQL text, so it must be a real B3Y_B column; -1 comes
    // back when the row no longer exists.
    double value(qint64 id, const QString& column) {
        return db()
            .scalar(QStringLiteral("SELECT %1 FROM B3Y_B WHERE ID=?1").arg(column), {id}, -1)
            .toDouble();
    }
    // Amount JE of the work's line of the given kind, meant for the 29 and 39 totals; -1 when the
    // work has no such line.
    double total(int cjlx) {
        return db().scalar("SELECT JE FROM B3Y_B WHERE GCID=?1 AND CJLX=?2", {f.gcid, cjlx}, -1).toDouble();
    }
    // Lists an item's material lines as "PX name" in PX order, so one comparison checks both which
    // materials remain and that positions run on without gaps; a null name gives entries such as
    // "1 " for an inserted blank line.
    QStringList materials(qint64 item) {
        QStringList out;
        for (const auto& r :
             db().query("SELECT PX, coalesce(MC,'') FROM B3Y_B WHERE DEID=?1 AND CJLX=13 ORDER BY PX", {item})
                 .rows)
            out << r[0].toString() + QLatin1Char(' ') + r[1].toString();
        return out;
    }
};

// Maps the readable kind names used in data rows to CJLX codes; an unknown name yields 0, which
// kindLine does not find, so the test's QVERIFY(id) fails.
int kindOf(const QString& name) {
    static const QHash<QString, int> kinds = {{"material", 13},   {"machine", 23},
                                              {"instrument", 33}, {"machine total", 29},
                                              {"area", 27},       {"instrument total", 39}};
    return kinds.value(name);
}

} // namespace

// Data-driven Qt test class; each test builds its own LineWork, so the tests share no database
// state and their order does not matter.
class ResourceLinesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // SL = round3(owner quantity × DWYL); JE = round2(SL × JG, then the line's suffix); the 29 and
    // 39 totals follow at once and Table 3 is marked changed for the fee chain.
    void valueEdits_data() {
        QTest::addColumn<ResourceGrid>("grid");
        QTest::addColumn<int>("cjlx");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<double>("sl");
        QTest::addColumn<double>("je");
        QTest::addColumn<double>("total");
        // DWYL 0.1 on the first item gives SL 2 × 0.1 = 0.2 and JE 0.2 × 86 = 17.20; the 29 total
        // adds the second item's 10.32 to reach 27.52.
        QTest::newRow("3B quantity") << ResourceGrid::Machines << 23 << "DWYL" << 0.1 << "" << 0.2 << 17.2
                                     << 27.52;
        QTest::newRow("3B price") << ResourceGrid::Machines << 23 << "JG" << 90.0 << "" << 0.08 << 7.2
                                  << 17.52;
        // The TZGS suffix "*1.2" multiplies the priced amount: 17.20 × 1.2 = 20.64, and the total
        // is 20.64 + 10.32 = 30.96.
        QTest::newRow("3B quantity with suffix")
            << ResourceGrid::Machines << 23 << "DWYL" << 0.1 << "*1.2" << 0.2 << 20.64 << 30.96;
        // 2 × 0.0333 = 0.0666 is rounded to SL 0.067 before pricing, so JE is 0.067 × 86 = 5.762 →
        // 5.76, not 0.0666 × 86 → 5.73.
        QTest::newRow("3B rounding") << ResourceGrid::Machines << 23 << "DWYL" << 0.0333 << "" << 0.067
                                     << 5.76 << 16.08;
        // The instrument DWYL 0.07 gives SL 0.14 and JE 0.14 × 69 = 9.66; the 39 total adds the
        // second item's 0.15 × 69 = 10.35 to reach 20.01.
        QTest::newRow("3C quantity") << ResourceGrid::Instruments << 33 << "DWYL" << 0.07 << "" << 0.14
                                     << 9.66 << 20.01;
        QTest::newRow("3C price") << ResourceGrid::Instruments << 33 << "JG" << 70.0 << "" << 0.1 << 7.0
                                  << 17.35;
        // Item-page rows edit the same first-item lines, and the totals move the same way: a
        // machine price of 100 gives 0.08 × 100 = 8.00 and a total of 8.00 + 10.32 = 18.32.
        QTest::newRow("item machine price")
            << ResourceGrid::ItemLines << 23 << "JG" << 100.0 << "" << 0.08 << 8.0 << 18.32;
        QTest::newRow("item instrument quantity")
            << ResourceGrid::ItemLines << 33 << "DWYL" << 0.1 << "" << 0.2 << 13.8 << 24.15;
    }
    void valueEdits() {
        QFETCH(ResourceGrid, grid);
        QFETCH(int, cjlx);
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(QString, suffix);
        QFETCH(double, sl);
        QFETCH(double, je);
        QFETCH(double, total);
        // Every row edits a line of the first item, whose quantity is 2; the expected figures
        // assume this.
        LineWork w;
        QVERIFY(w.valid());
        const qint64 id = w.line(w.first, cjlx);
        QVERIFY(id);
        // The suffix is written straight to the line, so only the recomputation inside
        // setResourceValue can apply it to JE.
        if (!suffix.isEmpty())
            w.db().exec("UPDATE B3Y_B SET TZGS=?2 WHERE ID=?1", {id, suffix});
        QVERIFY(setResourceValue(*w.ctx, grid, id, field, value));
        QCOMPARE(w.value(id, field), value);
        QCOMPARE(w.value(id, "SL"), sl);
        QCOMPARE(w.value(id, "JE"), je);
        // Machine edits are checked against the 29 total and instrument edits against the 39
        // total.
        QCOMPARE(w.total(cjlx == 23 ? 29 : 39), total);
        QCOMPARE(w.ctx->marks.table3, kMarkChanged);
        // Only item-page edits raise the item-materials mark; 3B and 3C edits leave it at the 0
        // setup cleared it to.
        QCOMPARE(w.ctx->marks.itemMaterials, grid == ResourceGrid::ItemLines ? kMarkChanged : 0);
    }

    // A material quantity typed on the item page gives the line its quantity at once (Table 4
    // reads it) and marks the item materials changed.
    void materialQuantityOnTheItemPage() {
        LineWork w;
        QVERIFY(w.valid());
        const qint64 cable = w.line(w.second, 13, 1);
        QVERIFY(setResourceValue(*w.ctx, ResourceGrid::ItemLines, cable, "DWYL", 110));
        // The second item's quantity is 3, so SL becomes 3 × 110 = 330 as soon as the edit
        // returns.
        QCOMPARE(w.value(cable, "SL"), 330.0);
        QCOMPARE(w.ctx->marks.itemMaterials, kMarkChanged);
    }

    // Each row names a grid, a line kind and a field that must be refused: the computed SL and JE,
    // the text column MC, a kind that belongs to the other table, and the two summary totals.
    void refusedEdits_data() {
        QTest::addColumn<ResourceGrid>("grid");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("field");
        QTest::newRow("amount is computed") << ResourceGrid::Machines << "machine"
                                            << "JE";
        QTest::newRow("quantity is computed") << ResourceGrid::Machines << "machine"
                                              << "SL";
        QTest::newRow("a name is no figure") << ResourceGrid::ItemLines << "material"
                                             << "MC";
        QTest::newRow("an instrument in 3B") << ResourceGrid::Machines << "instrument"
                                             << "DWYL";
        QTest::newRow("the 3B total") << ResourceGrid::Machines << "machine total"
                                      << "JG";
        QTest::newRow("the 3C total") << ResourceGrid::Instruments << "instrument total"
                                      << "DWYL";
    }
    void refusedEdits() {
        QFETCH(ResourceGrid, grid);
        QFETCH(QString, kind);
        QFETCH(QString, field);
        LineWork w;
        QVERIFY(w.valid());
        const qint64 id = w.kindLine(kindOf(kind));
        QVERIFY(id);
        // Fingerprint of the ID and figures of every row in B3Y_B; it must be identical after the
        // refused call, so no line at all was touched, not just the target.
        const QString before =
            w.db().scalar("SELECT group_concat(ID||DWYL||JG||SL||JE) FROM B3Y_B").toString();
        QVERIFY(!setResourceValue(*w.ctx, grid, id, field, 5));
        QCOMPARE(w.db().scalar("SELECT group_concat(ID||DWYL||JG||SL||JE) FROM B3Y_B").toString(), before);
        // A refused edit must also leave the Table 3 mark clear, or leaving the page would start a
        // needless recomputation.
        QCOMPARE(w.ctx->marks.table3, 0);
    }

    // "删除" by grid and line kind: machines and instruments are zeroed and stay listed, a
    // material on the item page goes and the later materials close up; summary lines and kinds
    // of another table refuse.
    void deleteByKind_data() {
        QTest::addColumn<ResourceGrid>("grid");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("3B machine") << ResourceGrid::Machines << "machine"
                                    << "zeroed";
        QTest::newRow("3C instrument") << ResourceGrid::Instruments << "instrument"
                                       << "zeroed";
        QTest::newRow("item machine") << ResourceGrid::ItemLines << "machine"
                                      << "zeroed";
        QTest::newRow("item instrument") << ResourceGrid::ItemLines << "instrument"
                                         << "zeroed";
        QTest::newRow("item material") << ResourceGrid::ItemLines << "material"
                                       << "deleted";
        // Summary and area lines are refused in every grid, and a machine line is refused in the
        // 3C grid.
        QTest::newRow("3B total") << ResourceGrid::Machines << "machine total"
                                  << "refused";
        QTest::newRow("3B area line") << ResourceGrid::Machines << "area"
                                      << "refused";
        QTest::newRow("total on the item page") << ResourceGrid::ItemLines << "machine total"
                                                << "refused";
        QTest::newRow("3C total") << ResourceGrid::Instruments << "instrument total"
                                  << "refused";
        QTest::newRow("3C machine") << ResourceGrid::Instruments << "machine"
                                    << "refused";
    }
    void deleteByKind() {
        QFETCH(ResourceGrid, grid);
        QFETCH(QString, kind);
        QFETCH(QString, outcome);
        LineWork w;
        QVERIFY(w.valid());
        ApplyConstructionArea(*w.ctx, 1); // brings the area and subtotal lines of 3B
        // Recomputing 3B after the area is applied puts the 13 % area line into the 29 total,
        // which the zeroed-machine figure below relies on.
        ComputeMachineTable(*w.ctx);
        // Cleared again so that the marks checked below come only from the delete.
        w.ctx->marks.clearPages();
        const int cjlx = kindOf(kind);
        // A material takes the first item's second line so that later lines are left to close up;
        // machines and instruments take the first item's only line, and summary kinds are found
        // anywhere in the work.
        const qint64 id = cjlx == 13                 ? w.line(w.first, 13, 2)
                          : cjlx == 23 || cjlx == 33 ? w.line(w.first, cjlx)
                                                     : w.kindLine(cjlx);
        QVERIFY(id);
        const int lines = w.db().scalar("SELECT count(*) FROM B3Y_B").toInt();
        const double machines = w.total(29), instruments = w.total(39);
        // The returned id is where the cursor lands: -1 when the delete is refused, the same id
        // when the line is zeroed, and the line now at the deleted position when a material is
        // removed.
        const qint64 current = deleteResourceLine(*w.ctx, grid, id);
        if (outcome == QLatin1String("refused")) {
            QCOMPARE(current, -1);
            QCOMPARE(w.db().scalar("SELECT count(*) FROM B3Y_B").toInt(), lines);
            QCOMPARE(w.total(29), machines);
            QCOMPARE(w.ctx->marks.table3, 0);
            // resourceLineCommandable must agree with the delete, judged only from the grid, the
            // CJLX and the line's DEPX: false for refused pairs and true for the rest.
            QVERIFY(!resourceLineCommandable(grid, cjlx, w.value(id, "DEPX")));
            return;
        }
        // A removed material's row is gone, so its DEPX is read from the landing line instead.
        QVERIFY(resourceLineCommandable(grid, cjlx, w.value(current > 0 ? current : id, "DEPX")));
        if (outcome == QLatin1String("zeroed")) {
            QCOMPARE(current, id);
            QCOMPARE(w.db().scalar("SELECT count(*) FROM B3Y_B").toInt(), lines);
            QCOMPARE(w.value(id, "DWYL"), 0.0);
            QCOMPARE(w.value(id, "SL"), 0.0);
            QCOMPARE(w.value(id, "JE"), 0.0);
            // For instruments the first item's line drops out and the 39 total keeps only the
            // second item's 0.15 × 69 = 10.35, with no area line added.
            if (cjlx == 23) // the second item's 0.12 × 86 stays, plus 13 % for the area
                QCOMPARE(w.total(29), 11.66);
            else
                QCOMPARE(w.total(39), 10.35);
            QCOMPARE(w.ctx->marks.table3, kMarkChanged);
        } else {
            QCOMPARE(w.db().scalar("SELECT count(*) FROM B3Y_B").toInt(), lines - 1);
            // 光缆托板 was at PX 2; the three materials after it each move up one place.
            QCOMPARE(w.materials(w.first), (QStringList{"1 光缆", "2 托板垫", "3 标志牌", "4 镀锌铁线"}));
            QCOMPARE(w.materials(w.second).size(), 5); // the other item keeps its lines
            // The cursor lands on whichever material now holds PX 2.
            QCOMPARE(current, w.line(w.first, 13, 2));
            // Material lines feed neither the machine total nor the instrument total, so both stay
            // as they were.
            QCOMPARE(w.total(29), machines);
            QCOMPARE(w.total(39), instruments);
            QCOMPARE(w.ctx->marks.itemMaterials, kMarkChanged);
        }
    }

    // Deleting the last material of an item lands on the material before it.
    void deleteLastMaterial() {
        LineWork w;
        QVERIFY(w.valid());
        // PX 5 is the last of five materials and nothing follows it, so the landing line is the
        // one at PX 4.
        const qint64 fourth = w.line(w.first, 13, 4);
        QCOMPARE(deleteResourceLine(*w.ctx, ResourceGrid::ItemLines, w.line(w.first, 13, 5)), fourth);
    }

    // "替换": a machine keeps its quantity per unit and takes the entry's number, name, unit,
    // remark and price; on the item page also model, category and supply. The standard
    // price stays, so the price shows as changed.
    void replace_data() {
        QTest::addColumn<ResourceGrid>("grid");
        QTest::addColumn<int>("cjlx");
        QTest::addColumn<QString>("gg");
        QTest::addColumn<int>("lb");
        QTest::addColumn<int>("ly");
        // The 3B and 3C rows expect GG to stay empty and LB and LY to stay at the 0 set below,
        // because only the item page copies model, category and supply.
        QTest::newRow("3B machine") << ResourceGrid::Machines << 23 << "" << 0 << 0;
        QTest::newRow("3C instrument") << ResourceGrid::Instruments << 33 << "" << 0 << 0;
        QTest::newRow("item material") << ResourceGrid::ItemLines << 13 << "GYTA-12B1" << 10 << 20;
        QTest::newRow("item machine") << ResourceGrid::ItemLines << 23 << "GYTA-12B1" << 10 << 20;
    }
    void replace() {
        QFETCH(ResourceGrid, grid);
        QFETCH(int, cjlx);
        QFETCH(QString, gg);
        QFETCH(int, lb);
        QFETCH(int, ly);
        LineWork w;
        QVERIFY(w.valid());
        const qint64 id = w.line(w.first, cjlx);
        // DWYL 0.06 differs from the standard, and LB and LY are reset to 0, so the checks can
        // tell what replace kept and what it copied.
        w.db().exec("UPDATE B3Y_B SET DWYL=0.06, LB=0, LY=0 WHERE ID=?1", {id});
        const double hsjg = w.value(id, "HSJG");
        const double hsdwyl = w.value(id, "HSDWYL");
        // Every text field contains a single quote, so the checks also show that such values reach
        // the database and come back unchanged.
        const ReplacementValues entry{"X'01", "新'名称", "GYTA-12B1", "台'班", "备注'", 120.5, 10, 20};
        QVERIFY(replaceResourceLine(*w.ctx, grid, id, entry));
        const QueryResult r = w.db().query(
            "SELECT DH, MC, coalesce(GG,''), DW, BeiZhu, JG, LB, LY, DWYL, SL FROM B3Y_B WHERE ID=?1", {id});
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("X'01"));
        QCOMPARE(r.rows[0][1].toString(), QStringLiteral("新'名称"));
        QCOMPARE(r.rows[0][2].toString(), gg);
        QCOMPARE(r.rows[0][3].toString(), QStringLiteral("台'班"));
        QCOMPARE(r.rows[0][4].toString(), QStringLiteral("备注'"));
        QCOMPARE(r.rows[0][5].toDouble(), 120.5);
        QCOMPARE(r.rows[0][6].toInt(), lb);
        QCOMPARE(r.rows[0][7].toInt(), ly);
        QCOMPARE(r.rows[0][8].toDouble(), 0.06);
        // SL is recomputed from the kept DWYL: 2 × 0.06 = 0.12.
        QCOMPARE(r.rows[0][9].toDouble(), 0.12);
        // The standard columns HSJG and HSDWYL keep their old values, so the new price and the
        // kept 0.06 both differ from them.
        QCOMPARE(w.value(id, "HSJG"), hsjg);
        QCOMPARE(w.value(id, "HSDWYL"), hsdwyl);
        QHash<QString, QVariant> row;
        for (const char* c : {"CJLX", "DEPX", "DWYL", "HSDWYL", "JG", "HSJG"})
            row.insert(QLatin1String(c), w.value(id, QLatin1String(c)));
        // Those differences make both the price cell and the quantity cell paint as changed.
        QCOMPARE(resourceCellTint(grid, row, "JG", ""), kChangedTint);
        QCOMPARE(resourceCellTint(grid, row, "DWYL", ""), kChangedTint);
        // The machine line is priced from the entry: 0.12 × 120.5 = 14.46, and the 29 total adds
        // the second item's unchanged 10.32.
        if (cjlx == 23)
            QCOMPARE(w.value(id, "JE"), 14.46);
        if (cjlx == 23)
            QCOMPARE(w.total(29), 14.46 + 10.32);
        // Headings and totals are not replaced.
        QVERIFY(!replaceResourceLine(*w.ctx, grid, w.kindLine(cjlx == 33 ? 39 : 29), entry));
    }

    // The special-area line: a name with "8%" makes its amount 8 % of the machine total; a
    // double-click puts the standard name and its 13 % back.
    void areaLineRenameAndRestore() {
        LineWork w;
        QVERIFY(w.valid());
        // Area 1 brings a 27 line into 3B with the standard 13 % name; ComputeMachineTable prices
        // it at 17.20 × 13 % = 2.236 → 2.24.
        ApplyConstructionArea(*w.ctx, 1);
        ComputeMachineTable(*w.ctx);
        const qint64 area = w.kindLine(27);
        QVERIFY(area);
        const QString standard = QStringLiteral("海拔2000米以上地区机械增加13%");
        QCOMPARE(w.db().scalar("SELECT MC FROM B3Y_B WHERE ID=?1", {area}).toString(), standard);
        QCOMPARE(w.value(area, "JE"), 2.24);
        // Restore is refused while the line still carries the standard name.
        QVERIFY(!restoreAreaLineName(*w.ctx, area)); // nothing to restore yet
        w.ctx->marks.clearPages();
        // The percentage in the new name becomes HSDWYL 8, so JE is 17.20 × 8 % = 1.376 → 1.38 and
        // the 29 total is 17.20 + 1.38 = 18.58.
        QVERIFY(renameResourceLine(*w.ctx, area, QStringLiteral("海拔地区机械增加8%")));
        QCOMPARE(w.value(area, "HSDWYL"), 8.0);
        QCOMPARE(w.value(area, "JE"), 1.38);
        QCOMPARE(w.total(29), 18.58);
        QCOMPARE(w.ctx->marks.table3, kMarkChanged);
        // The tint row pairs the new MC with the standard name in TZGS; the name cell is then
        // tinted changed while the amount keeps the summary-line tint.
        QHash<QString, QVariant> row{{"CJLX", 27},
                                     {"DEPX", w.value(area, "DEPX")},
                                     {"MC", QStringLiteral("海拔地区机械增加8%")},
                                     {"TZGS", standard}};
        QCOMPARE(resourceCellTint(ResourceGrid::Machines, row, "MC", ""), kChangedTint);
        QCOMPARE(resourceCellTint(ResourceGrid::Machines, row, "JE", ""), kSummaryLineTint);
        // Restoring brings back the standard name and 13 %, so the total returns to 17.20 + 2.24 =
        // 19.44.
        QVERIFY(restoreAreaLineName(*w.ctx, area));
        QCOMPARE(w.db().scalar("SELECT MC FROM B3Y_B WHERE ID=?1", {area}).toString(), standard);
        QCOMPARE(w.value(area, "HSDWYL"), 13.0);
        QCOMPARE(w.value(area, "JE"), 2.24);
        QCOMPARE(w.total(29), 19.44);
        // Renaming a machine line only stores its name.
        const qint64 machine = w.line(w.first, 23);
        // The "5%" in a machine line's name is not read: HSDWYL keeps 0.04, and restore refuses
        // any line that is not the area line.
        QVERIFY(renameResourceLine(*w.ctx, machine, QStringLiteral("拖车 5%")));
        QCOMPARE(w.value(machine, "HSDWYL"), 0.04);
        QVERIFY(!restoreAreaLineName(*w.ctx, machine));
    }

    // "插入" on the first material line: an empty line takes its place, the materials move down,
    // the machine and instrument lines keep their positions.
    void insertOnTheItemPage() {
        LineWork w;
        QVERIFY(w.valid());
        const qint64 machine = w.line(w.first, 23);
        const qint64 id = insertItemLine(*w.ctx, w.line(w.first, 13, 1));
        QVERIFY(id);
        QCOMPARE(w.materials(w.first),
                 (QStringList{"1 ", "2 光缆", "3 光缆托板", "4 托板垫", "5 标志牌", "6 镀锌铁线"}));
        // Machine lines are numbered separately from materials, so the machine still holds PX 1
        // after the materials shift.
        QCOMPARE(w.value(machine, "PX"), 1.0);
        // Joins the new line to its item to check that it takes GCID, DEID, FLID and DEPX from the
        // item, with CJLX 13 and PX 1; each equality column reads 1 when it holds.
        const QueryResult r = w.db().query(
            "SELECT y.GCID, y.DEID, y.FLID=j.FLID, y.CJLX, y.DEPX=j.PX, y.PX FROM B3Y_B y JOIN B3J j ON "
            "j.ID=y.DEID WHERE y.ID=?1",
            {id});
        QCOMPARE(r.rows[0][0].toLongLong(), w.f.gcid);
        QCOMPARE(r.rows[0][1].toLongLong(), w.first);
        QCOMPARE(r.rows[0][2].toInt(), 1);
        QCOMPARE(r.rows[0][3].toInt(), 13);
        QCOMPARE(r.rows[0][4].toInt(), 1);
        QCOMPARE(r.rows[0][5].toInt(), 1);
        QCOMPARE(w.ctx->marks.itemMaterials, kMarkChanged);
        // On a machine line the new line is a machine line before it.
        const qint64 m = insertItemLine(*w.ctx, machine);
        QCOMPARE(w.value(m, "CJLX"), 23.0);
        QCOMPARE(w.value(m, "PX"), 1.0);
        QCOMPARE(w.value(machine, "PX"), 2.0);
        QCOMPARE(w.materials(w.first).size(), 6);
        // Summary lines take none.
        QCOMPARE(insertItemLine(*w.ctx, w.kindLine(29)), 0);
    }

    // Which figures each department sees and types.
    void columnLooks_data() {
        // Rows vary the grid, the column prefix ("", cs or sj), the ssbm department and the
        // all-shown switch; the expected shown and editable columns are written as sorted,
        // space-joined keys.
        QTest::addColumn<ResourceGrid>("grid");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("ssbm");
        QTest::addColumn<bool>("allShow");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("editable");
        QTest::addColumn<QString>("dwylCaption");
        QTest::newRow("compiler") << ResourceGrid::Machines << ""
                                  << "" << false << "DWYL JE JG SL"
                                  << "DWYL JG"
                                  << "单位定额值|数量(台班)";
        QTest::newRow("compiler, all shown") << ResourceGrid::Machines << ""
                                             << "" << true << "DWYL JE JG SL"
                                             << "DWYL JG"
                                             << "单位定额值|数量(台班)";
        QTest::newRow("reviewer") << ResourceGrid::Machines << "cs"
                                  << "" << false << "DWYL csDWYL csJE csJG csSL"
                                  << "csDWYL csJG"
                                  << "单位定额值|施工数量";
        QTest::newRow("reviewer, all shown") << ResourceGrid::Instruments << "cs"
                                             << "" << true << "DWYL JG csDWYL csJE csJG csSL"
                                             << "csDWYL csJG"
                                             << "单位定额值|施工数量";
        QTest::newRow("auditor") << ResourceGrid::Machines << "sj"
                                 << "" << false << "DWYL sjDWYL sjJE sjJG sjSL"
                                 << "sjDWYL sjJG"
                                 << "单位定额值|施工数量";
        // A non-empty ssbm adds the reviewer's csDWYL to the auditor's columns and switches the
        // DWYL caption to the 数量(台班) form.
        QTest::newRow("auditor after review") << ResourceGrid::Machines << "sj"
                                              << "工程部" << false << "csDWYL sjDWYL sjJE sjJG sjSL"
                                              << "sjDWYL sjJG"
                                              << "单位定额值|数量(台班)";
        // With all columns shown, the auditor after review also sees csJG, but not the plain DWYL
        // and JG that the reviewer's all-shown row adds.
        QTest::newRow("auditor after review, all shown")
            << ResourceGrid::Machines << "sj"
            << "工程部" << true << "csDWYL csJG sjDWYL sjJE sjJG sjSL"
            << "sjDWYL sjJG"
            << "单位定额值|数量(台班)";
        // The item page shows neither SL nor JE, and its DWYL caption has a single part.
        QTest::newRow("item page, compiler") << ResourceGrid::ItemLines << ""
                                             << "" << false << "DWYL JG"
                                             << "DWYL JG"
                                             << "单位数量";
        QTest::newRow("item page, reviewer") << ResourceGrid::ItemLines << "cs"
                                             << "" << true << "DWYL JG csDWYL csJG"
                                             << "csDWYL csJG"
                                             << "施工数量";
    }
    void columnLooks() {
        QFETCH(ResourceGrid, grid);
        QFETCH(QString, variant);
        QFETCH(QString, ssbm);
        QFETCH(bool, allShow);
        QFETCH(QString, shown);
        QFETCH(QString, editable);
        QFETCH(QString, dwylCaption);
        // The looks are keyed by column name; shown and editable keys are collected and sorted so
        // the comparison does not depend on the map's order.
        const auto looks = resourceColumnLooks(grid, variant, ssbm, allShow);
        QStringList s, e;
        for (auto it = looks.begin(); it != looks.end(); ++it) {
            if (it->shown)
                s << it.key();
            if (it->editable)
                e << it.key();
        }
        s.sort();
        e.sort();
        QCOMPARE(s.join(' '), shown);
        QCOMPARE(e.join(' '), editable);
        QCOMPARE(looks.value("DWYL").caption, dwylCaption);
    }

    void painting_data() {
        QTest::addColumn<ResourceGrid>("grid");
        QTest::addColumn<int>("cjlx");
        QTest::addColumn<int>("depx");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("tzgs");
        QTest::addColumn<double>("dwyl");
        QTest::addColumn<double>("jg");
        QTest::addColumn<uint>("tint");
        // Every row fixes the standards HSDWYL 0.04 and HSJG 86; a DWYL or JG that differs from
        // them paints the cell changed.
        QTest::newRow("plain machine") << ResourceGrid::Machines << 23 << 1 << "DWYL"
                                       << "" << 0.04 << 86.0 << 0u;
        QTest::newRow("changed quantity") << ResourceGrid::Machines << 23 << 1 << "DWYL"
                                          << "" << 0.05 << 86.0 << uint(kChangedTint);
        QTest::newRow("changed price") << ResourceGrid::Instruments << 33 << 1 << "JG"
                                       << "" << 0.04 << 80.0 << uint(kChangedTint);
        // A TZGS suffix tints a 3B amount as changed, but the item page gives the amount no tint,
        // as the last row shows.
        QTest::newRow("suffixed amount") << ResourceGrid::Machines << 23 << 1 << "JE"
                                         << "*1.1" << 0.04 << 86.0 << uint(kChangedTint);
        QTest::newRow("plain amount") << ResourceGrid::Machines << 23 << 1 << "JE"
                                      << "" << 0.04 << 86.0 << 0u;
        // Total, volume and chapter lines are told apart by CJLX with the DEPX given here; the
        // chapter tint covers only the MC cell, and its JE cell stays untinted.
        QTest::newRow("total line") << ResourceGrid::Machines << 29 << 999999 << "DEBH"
                                    << "" << 0.0 << 0.0 << uint(kSummaryLineTint);
        QTest::newRow("volume") << ResourceGrid::Machines << 21 << -999 << "MC"
                                << "" << 0.0 << 0.0 << uint(kVolumeLineTint);
        QTest::newRow("chapter") << ResourceGrid::Instruments << 32 << -998 << "MC"
                                 << "" << 0.0 << 0.0 << uint(kChapterLineTint);
        QTest::newRow("chapter, other cell") << ResourceGrid::Instruments << 32 << -998 << "JE"
                                             << "" << 0.0 << 0.0 << 0u;
        QTest::newRow("item page price") << ResourceGrid::ItemLines << 13 << 1 << "JG"
                                         << "" << 0.04 << 80.0 << uint(kChangedTint);
        QTest::newRow("item page, no amount tint") << ResourceGrid::ItemLines << 23 << 1 << "JE"
                                                   << "*1.1" << 0.04 << 86.0 << 0u;
    }
    void painting() {
        QFETCH(ResourceGrid, grid);
        QFETCH(int, cjlx);
        QFETCH(int, depx);
        QFETCH(QString, field);
        QFETCH(QString, tzgs);
        QFETCH(double, dwyl);
        QFETCH(double, jg);
        QFETCH(uint, tint);
        const QHash<QString, QVariant> row{{"CJLX", cjlx},   {"DEPX", depx}, {"TZGS", tzgs}, {"DWYL", dwyl},
                                           {"HSDWYL", 0.04}, {"JG", jg},     {"HSJG", 86.0}};
        QCOMPARE(resourceCellTint(grid, row, field, ""), tint);
    }

    void captions() {
        // Group captions exist for 24 as well as 13 and 33, while the 29 total gets none; replace
        // captions are keyed by 13, 23 and 33.
        QCOMPARE(itemLineGroupCaption(13), QStringLiteral("【主材】"));
        QCOMPARE(itemLineGroupCaption(24), QStringLiteral("【机械】"));
        QCOMPARE(itemLineGroupCaption(33), QStringLiteral("【仪表】"));
        QCOMPARE(itemLineGroupCaption(29), QString());
        QCOMPARE(replaceCaption(13), QStringLiteral("替换材料"));
        QCOMPARE(replaceCaption(23), QStringLiteral("替换机械"));
        QCOMPARE(replaceCaption(33), QStringLiteral("替换仪表"));
    }

    // The instrument table marks Table 3 changed as the machine table does: leaving Table 3
    // then rebuilds "表三丙—总计" and the fees.
    void instrumentTableMarksTable3() {
        LineWork w;
        QVERIFY(w.valid());
        // After every instrument line's DWYL is changed by SQL, computing 3C must raise both the
        // Table 3 mark and the 3C mark.
        w.db().exec("UPDATE B3Y_B SET DWYL=0.1 WHERE GCID=?1 AND CJLX=33", {w.f.gcid});
        ComputeInstrumentTable(*w.ctx);
        QCOMPARE(w.ctx->marks.table3, kMarkChanged);
        QCOMPARE(w.ctx->marks.table3C, kMarkChanged);
    }

    // Item materials alone (a material typed or deleted on the item page of a work without
    // machines) change Table 4 and so Table 2: leaving Table 3 runs the fee chain.
    void itemMaterialsAloneRunTheFeeChain() {
        // Records the names of the hook calls in order instead of computing anything.
        struct Recorder : CalcHooks {
            QStringList calls;
            void ComputeMaterials(WorkContext&, bool) override { calls << "ComputeMaterials"; }
            void ComputeTable2(WorkContext&) override { calls << "ComputeTable2"; }
            void ComputeTable1(WorkContext&) override { calls << "ComputeTable1"; }
        } hooks;
        test::ProjectFixture f;
        QVERIFY(f.isValid());
        CalcDriver driver(*f.dm, *f.project, f.gcid, &hooks);
        // Only the item-materials mark is set; moving from Table 3 to Table 2 must still call
        // materials, then Table 2, then Table 1.
        driver.marks().itemMaterials = kMarkChanged;
        driver.OnLeavePage(EditorPage::Table3, EditorPage::Table2);
        QCOMPARE(hooks.calls, (QStringList{"ComputeMaterials", "ComputeTable2", "ComputeTable1"}));
    }

    // An edit on the item page or in Table 3C reaches Table 2 and Table 1 when Table 3 is left:
    // the same figures a full recomputation gives.
    void editsReachTheFeesThroughTheDriver_data() {
        QTest::addColumn<ResourceGrid>("grid");
        QTest::addColumn<int>("cjlx");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("fee");
        QTest::addColumn<double>("amount");
        QTest::newRow("3C instrument")
            << ResourceGrid::Instruments << 33 << "DWYL" << 0.1 << "仪表使用费" << 24.15;
        QTest::newRow("item instrument")
            << ResourceGrid::ItemLines << 33 << "JG" << 100.0 << "仪表使用费" << 20.35;
        QTest::newRow("item machine")
            << ResourceGrid::ItemLines << 23 << "DWYL" << 0.1 << "机械使用费" << 27.52;
        QTest::newRow("3B machine") << ResourceGrid::Machines << 23 << "JG" << 100.0 << "机械使用费" << 18.32;
        QTest::newRow("item material")
            << ResourceGrid::ItemLines << 13 << "DWYL" << 110.0 << "材料费" << -1.0;
    }
    void editsReachTheFeesThroughTheDriver() {
        QFETCH(ResourceGrid, grid);
        QFETCH(int, cjlx);
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(QString, fee);
        QFETCH(double, amount);
        LineWork w;
        QVERIFY(w.valid());
        auto chain = std::make_unique<FeeChain>(w.f.libraryFile, w.f.management.get());
        // Fee templates of a new work, then the whole budget computed once.
        w.f.project->exec("INSERT INTO B4_TZ(GCID,XM,XS,bzXS,KXXS,LY,XMLX,BZTZ,BeiZhu,FJ,PX) "
                          "SELECT ?1,XM,XS,XS,KXXS,LY,XMLX,BZTZ,BeiZhu,FJ,PX FROM scTM ORDER BY PX, ID",
                          {w.f.gcid});
        // Fee templates from scTM are copied into B4_TZ for this work, with XS also stored as
        // bzXS; they are then imported and the whole budget is computed once, so B2 and B1 hold a
        // baseline.
        chain->ImportFeeTemplate(*w.ctx);
        chain->ImportOtherFeeTemplate(*w.ctx);
        chain->recomputeAll(*w.ctx);
        // One fee amount from B2, found by name; -1 when the work has no such fee.
        auto b2 = [&w](const QString& xm) {
            return w.db().scalar("SELECT FY FROM B2 WHERE GCID=?1 AND XM=?2", {w.f.gcid, xm}, -1).toDouble();
        };
        // Joins every B2 fee and every B1 GCFY and HJ pair in ID order into one string, so two
        // states of the budget compare in a single step.
        auto snapshot = [&w] {
            return w.db()
                       .scalar(
                           "SELECT group_concat(XM||'='||FY, ';') FROM (SELECT XM, FY FROM B2 WHERE GCID=?1 "
                           "ORDER BY ID)",
                           {w.f.gcid})
                       .toString() +
                   QLatin1Char('|') +
                   w.db()
                       .scalar("SELECT group_concat(coalesce(GCFY,0)||','||coalesce(HJ,0), ';') FROM "
                               "(SELECT GCFY, HJ FROM B1 ORDER BY ID)")
                       .toString();
        };
        const QString before = snapshot();
        const double feeBefore = b2(fee);
        // The baseline fee must be positive so that the change can be seen.
        QVERIFY(feeBefore > 0);

        // The driver is given the fee chain as its hooks, so leaving Table 3 runs the real fee
        // computation on the driver's own context.
        CalcDriver driver(*w.f.dm, w.db(), w.f.gcid, chain.get());
        QVERIFY(setResourceValue(driver.context(), grid, w.line(w.first, cjlx), field, value));
        driver.OnLeavePage(EditorPage::Table3, EditorPage::Table2);
        const QString viaDriver = snapshot();
        QVERIFY(viaDriver != before);
        // An amount of -1 marks the material row, which only requires the fee to rise; the others
        // are the edited totals, e.g. 0.1 × 100 + 10.35 = 20.35 for the item instrument price.
        if (amount >= 0)
            QCOMPARE(b2(fee), amount);
        else
            QVERIFY(b2(fee) > feeBefore);

        // A fresh context with a full recomputation must give exactly the figures the driver's
        // incremental run left behind.
        WorkContext fresh = w.f.context(w.f.gcid);
        chain->recomputeAll(fresh);
        QCOMPARE(viaDriver, snapshot());
    }
};

// Registers the class through the project's test macro; the moc include supplies the Q_OBJECT code
// for a class defined in a .cpp file.
QUARNO_TEST(ResourceLinesTest)
#include "ResourceLinesTest.moc"
