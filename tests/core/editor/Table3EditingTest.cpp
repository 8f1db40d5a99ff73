/*
 * Qt Test cases that drive the Table 3 editing functions against a seeded project database and
 * then read the B3J item rows and B3Y_B resource lines back with SQL. The Work helper sets up a
 * fixture, sets the b3JDDW work parameter, seeds the work's table with the category's number
 * prefix and only then builds a WorkContext that the editing calls share. The queries treat PX
 * between -555 and 666660 as item rows, 666666 as the subtotal row, 999999 as the total and PX
 * below -555 as the heading rows that sorting creates. Several tests check the same rules after
 * each edit: items are numbered 1..n with no gaps, each line's DEPX matches its owner's PX, and
 * the subtotal equals the sum of the items.
 */
#include "Table3Editing.h"
#include "ProjectFixture.h"
#include "Table3Calc.h"
#include "Table3Records.h"
#include "TestRegistry.h"
#include "WorkParameters.h"

#include <QTest>

using namespace quarno;

namespace {

// A work with the blank line and the total, quantities typed in quota units.
struct Work {
    // Holds the database handles and the work id (gcid) that every helper query filters on, except
    // blank().
    test::ProjectFixture f;
    // Stays null when the fixture failed, so each test checks isValid() before touching ctx.
    std::unique_ptr<WorkContext> ctx;
    // For this category the prefixes test expects number "1YD1" and letters "1YD"; the helpers
    // pass it to lookupQuotaNumber to complete short numbers.
    QuotaPrefix prefix = QuotaPrefix::forCategory(QStringLiteral("线路管道工程"));

    // The order matters: the parameter is written and the table seeded before the context is
    // created, so the context is built on the finished work.
    Work() {
        if (!f.isValid())
            return;
        // Value "1" means quantities are typed in quota units; the emptyQuantities data marks 0 as
        // base units.
        SetWorkParameter(*f.dm, *f.project, f.gcid, QStringLiteral("b3JDDW"), QStringLiteral("1"));
        seedNewWorkTable3(*f.dm, *f.project, f.gcid, prefix.number);
        ctx = std::make_unique<WorkContext>(f.context(f.gcid));
    }
    Database& db() { return *f.project; }
    // The lowest-positioned row whose ZLID still starts with LS, meaning a line with no item
    // looked up yet; 0 when there is none.
    qint64 blank() {
        return db()
            .scalar("SELECT ID FROM B3J WHERE ZLID LIKE 'LS%' ORDER BY PX LIMIT 1", {}, 0)
            .toLongLong();
    }
    // The total row always sits at PX 999999; insertLine and pickQuotaItem take it to mean "append
    // after the last item".
    qint64 total() {
        return db().scalar("SELECT ID FROM B3J WHERE GCID=?1 AND PX=999999", {f.gcid}).toLongLong();
    }
    // Returns 0 when no row holds that position, so a test can tell an empty place from a real
    // row.
    qint64 rowAt(int px) {
        return db().scalar("SELECT ID FROM B3J WHERE GCID=?1 AND PX=?2", {f.gcid, px}, 0).toLongLong();
    }
    // Items by number and quantity: typed into the blank line, then appended like the grid does.
    QList<qint64> enter(const QList<QPair<QString, double>>& items) {
        QList<qint64> ids;
        for (const auto& [bh, sl] : items) {
            // Once the blank line has been filled, its ZLID no longer starts with LS, so later
            // items get a new line inserted at the total; for example, after the seeded line takes
            // 1YD1-001, 1YD1-002 and 1YD1-003 land on PX 2 and 3.
            qint64 row = blank();
            if (row == 0)
                row = insertLine(*ctx, total()).id;
            if (!lookupQuotaNumber(*ctx, row, bh, prefix))
                return {};
            setQuantity(*ctx, row, sl);
            ids << row;
        }
        return ids;
    }
    // Item numbers in position order; lines without a looked-up number show their BH as typed or
    // as the bare prefix, for example "1YD1-".
    QStringList numbers() {
        QStringList out;
        for (const auto& r :
             db().query("SELECT BH FROM B3J WHERE GCID=?1 AND PX>-555 AND PX<666660 ORDER BY PX", {f.gcid})
                 .rows)
            out << r[0].toString();
        return out;
    }
    // Item positions in order; after each edit the tests expect exactly 1..n.
    QList<int> itemPositions() {
        QList<int> out;
        for (const auto& r :
             db().query("SELECT PX FROM B3J WHERE GCID=?1 AND PX>-555 AND PX<666660 ORDER BY PX", {f.gcid})
                 .rows)
            out << r[0].toInt();
        return out;
    }
    // Every line's DEPX equals its owner's PX.
    bool linesFollowOwners() {
        return db().scalar("SELECT count(*) FROM B3Y_B y JOIN B3J j ON j.ID=y.DEID WHERE y.GCID=?1 AND "
                           "y.DEPX<>j.PX",
                           {f.gcid}, 1)
                   .toInt() == 0;
    }
    // Labour total of the PX 666666 row, read as 0 when the column is null or the row is absent.
    double subtotalLabour() {
        return db()
            .scalar("SELECT coalesce(JGHJ,0) FROM B3J WHERE GCID=?1 AND PX=666666", {f.gcid}, 0)
            .toDouble();
    }
    // Labour summed over item rows only, for comparing with the subtotal after each edit.
    double sumOfItems() {
        return db()
            .scalar("SELECT coalesce(sum(JGHJ),0) FROM B3J WHERE GCID=?1 AND PX>-555 AND PX<666660", {f.gcid},
                    0)
            .toDouble();
    }
};

} // namespace

// Each test with a matching _data slot runs once for each row that slot adds.
class Table3EditingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a number, then the number prefix and letters expected after takeFromNumber; a
    // number without a dash leaves the category's prefix unchanged.
    void prefixes_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("numberPrefix");
        QTest::addColumn<QString>("letters");
        QTest::newRow("line") << "1YD1-001"
                              << "1YD1"
                              << "1YD";
        QTest::newRow("two-digit chapter") << "2YD10-012"
                                           << "2YD10"
                                           << "2YD";
        QTest::newRow("no dash keeps the prefix") << "ABC"
                                                  << "1YD1"
                                                  << "1YD";
    }
    // Starts from the same category as Work, so the no-dash row expects that category's own
    // prefix.
    void prefixes() {
        QFETCH(QString, number);
        QFETCH(QString, numberPrefix);
        QFETCH(QString, letters);
        QuotaPrefix p = QuotaPrefix::forCategory(QStringLiteral("线路管道工程"));
        p.takeFromNumber(number);
        QCOMPARE(p.number, numberPrefix);
        QCOMPARE(p.letters, letters);
        // Checks two more categories: one starts from a different chapter prefix, and an unlisted
        // category still gets the "1YD" letters.
        QCOMPARE(QuotaPrefix::forCategory(QStringLiteral("设备安装工程")).number, QStringLiteral("2YD1"));
        QCOMPARE(QuotaPrefix::forCategory(QStringLiteral("其他")).letters, QStringLiteral("1YD"));
    }

    // Editability depends on the row's position band and the column: items allow quantity but not
    // computed labour, headings (below -555) and 777xxx rows allow only the name, and the subtotal
    // and total allow nothing.
    void editableCells() {
        QVERIFY(b3jCellEditable(3, B3JColumn::Quantity));
        QVERIFY(!b3jCellEditable(3, B3JColumn::TotalLabour));
        QVERIFY(b3jCellEditable(-1000, B3JColumn::Name));
        QVERIFY(!b3jCellEditable(-1000, B3JColumn::Quantity));
        QVERIFY(b3jCellEditable(777705, B3JColumn::Name));
        QVERIFY(!b3jCellEditable(999999, B3JColumn::Name));
        QVERIFY(!b3jCellEditable(666666, B3JColumn::Remark));
    }

    // Typing a number fills the blank line from the library, the quantity recomputes the row
    // and the total; an unknown number keeps the text and changes nothing else.
    void lookupAndQuantity() {
        // Existing comment above covers the flow; the fixture check must come first because ctx is
        // null otherwise.
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const qint64 row = w.blank();
        // A failed lookup still stores the typed text in BH, and ZLID keeps its LS form, so the
        // row still counts as a blank line.
        QVERIFY(!lookupQuotaNumber(*w.ctx, row, "1YD9-999", w.prefix));
        QCOMPARE(w.db().scalar("SELECT BH FROM B3J WHERE ID=?1", {row}).toString(),
                 QStringLiteral("1YD9-999"));
        QVERIFY(w.db().scalar("SELECT ZLID FROM B3J WHERE ID=?1", {row}).toString().startsWith("LS"));

        QVERIFY(lookupQuotaNumber(*w.ctx, row, "2", w.prefix)); // 1YD1-2 → 1YD1-002
        const QueryResult r = w.db().query("SELECT * FROM B3J WHERE ID=?1", {row});
        QCOMPARE(r.value(0, "BH").toString(), QStringLiteral("1YD1-002"));
        // A successful lookup replaces the LS key with the row's own item key, which is why
        // blank() then skips this row.
        QCOMPARE(r.value(0, "ZLID").toString(), itemKey(row));
        QCOMPARE(w.prefix.number, QStringLiteral("1YD1"));
        const double jg = r.value(0, "JG").toDouble();
        QVERIFY(jg > 0);
        setQuantity(*w.ctx, row, 2.5);
        // Row labour is unit labour times quantity, rounded to two places; for example JG 1.5 ×
        // 2.5 gives JGHJ 3.75.
        QCOMPARE(w.db().scalar("SELECT JGHJ FROM B3J WHERE ID=?1", {row}).toDouble(), tvoRound(jg * 2.5, 2));
        // Checked as "at least" so that other rows feeding the subtotal cannot make the test fail.
        QVERIFY(w.subtotalLabour() >= tvoRound(jg * 2.5, 2));
        // Any quantity edit must mark Table 3A as changed in the context.
        QCOMPARE(w.ctx->marks.table3A, kMarkChanged);
        // Clearing the cell stores no quantity.
        setQuantity(*w.ctx, row, QString());
        // An empty string stores NULL rather than 0, and the row's labour falls back to 0.
        QVERIFY(w.db().scalar("SELECT SL FROM B3J WHERE ID=?1", {row}).isNull());
        QCOMPARE(w.db().scalar("SELECT JGHJ FROM B3J WHERE ID=?1", {row}).toDouble(), 0.0);
    }

    void insertLines() {
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        // On the total of an empty work: position 1, LS00001, no number.
        deleteBlankLinesOf(w);
        InsertedLine first = insertLine(*w.ctx, w.total());
        QCOMPARE(first.px, 1);
        QCOMPARE(w.db().scalar("SELECT FLID FROM B3J WHERE ID=?1", {first.id}).toString(),
                 QStringLiteral("LS00001"));
        QCOMPARE(w.db().scalar("SELECT coalesce(BH,'') FROM B3J WHERE ID=?1", {first.id}).toString(),
                 QString());
        // A new line's ZLID is "LS" followed by its own item key, which is the form blank() looks
        // for.
        QCOMPARE(w.db().scalar("SELECT ZLID FROM B3J WHERE ID=?1", {first.id}).toString(),
                 QStringLiteral("LS") + itemKey(first.id));
        // Fills the line so that enter() below has to append new lines at the total.
        QVERIFY(lookupQuotaNumber(*w.ctx, first.id, "1YD1-001", w.prefix));
        const QList<qint64> ids = w.enter({{"1YD1-002", 1}, {"1YD1-003", 1}});
        QCOMPARE(ids.size(), 2);
        // On an item row: the line takes its place with the number prefix.
        const InsertedLine mid = insertLine(*w.ctx, ids[0]);
        // The new line takes the item's position 2, and that item and every row after it shift
        // down by one.
        QCOMPARE(mid.px, 2);
        QCOMPARE(mid.bh, QStringLiteral("1YD1-"));
        QCOMPARE(w.itemPositions(), (QList<int>{1, 2, 3, 4}));
        QCOMPARE(w.numbers(), (QStringList{"1YD1-001", "1YD1-", "1YD1-002", "1YD1-003"}));
        // The shift must also move each line's DEPX, or the lines would point at the wrong
        // position.
        QVERIFY(w.linesFollowOwners());
        // On the total: after the last item, prefix of the row above.
        const InsertedLine end = insertLine(*w.ctx, w.total());
        // Four items occupy 1..4, so the appended line gets 5.
        QCOMPARE(end.px, 5);
        QCOMPARE(end.bh, QStringLiteral("1YD1-"));
    }

    void deleteRows() {
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        // The seeded line takes the first item and the other three are appended, giving positions
        // 1–4.
        const QList<qint64> ids =
            w.enter({{"1YD1-001", 1}, {"1YD1-002", 2}, {"1YD1-003", 3}, {"1YD1-005", 4}});
        QCOMPARE(ids.size(), 4);
        // The return value counts only the item rows deleted, so the total in the list is skipped
        // rather than failing the call.
        QCOMPARE(deleteItems(*w.ctx, {ids[1], ids[3], w.total()}), 2); // the total is not an item
        QCOMPARE(w.numbers(), (QStringList{"1YD1-001", "1YD1-003"}));
        // Survivors are renumbered with no gaps.
        QCOMPARE(w.itemPositions(), (QList<int>{1, 2}));
        // Deleting an item also deletes its resource lines.
        QCOMPARE(w.db().scalar("SELECT count(*) FROM B3Y_B WHERE DEID IN (?1,?2)", {ids[1], ids[3]}).toInt(),
                 0);
        QVERIFY(w.linesFollowOwners());
        // The subtotal is recomputed after the delete.
        QCOMPARE(w.subtotalLabour(), w.sumOfItems());
    }

    // A quantity never typed is empty, not 0: "删除数量为零的定额" takes only the rows typed 0.
    void deleteZeroQuantities() {
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        // Two rows are typed 0 explicitly; these are the only ones that may go.
        const QList<qint64> ids = w.enter({{"1YD1-001", 0}, {"1YD1-002", 2}, {"1YD1-003", 0}});
        const qint64 empty = insertLine(*w.ctx, w.total()).id; // picked, no quantity typed: stays
        QVERIFY(lookupQuotaNumber(*w.ctx, empty, "1YD1-005", w.prefix));
        insertLine(*w.ctx, w.total()); // a blank line: stays
        // Only the two rows typed 0 are deleted; NULL quantities are left alone.
        QCOMPARE(deleteZeroQuantityItems(*w.ctx), 2);
        // The surviving blank line shows the bare prefix "1YD1-" that it took from the row above.
        QCOMPARE(w.numbers(), (QStringList{"1YD1-002", "1YD1-005", "1YD1-"}));
        // Remaining items close up to 1..3.
        QCOMPARE(w.itemPositions(), (QList<int>{1, 2, 3}));
        QVERIFY(w.linesFollowOwners());
    }

    // New rows start with every variant's quantity empty; empty counts as 0 in the labour
    // figures and stays empty when the quantity is converted from base units or cleared.
    void emptyQuantities_data() {
        // The prefix picks the department's column set: "" uses SL/JGHJ, "cs" uses csSL/csJGHJ and
        // "sj" uses sjSL/sjJGHJ.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("baseUnits"); // b3JDDW: 0 = typed in base units
        QTest::newRow("compiled, quota units") << "" << 1;
        QTest::newRow("compiled, base units") << "" << 0;
        QTest::newRow("first review, base units") << "cs" << 0;
        QTest::newRow("audit, quota units") << "sj" << 1;
    }
    void emptyQuantities() {
        QFETCH(QString, prefix);
        QFETCH(int, baseUnits);
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        // A separate context for the department; b3JDDW is overridden in its settings only, not in
        // the stored work parameter.
        WorkContext ctx = w.f.context(w.f.gcid, prefix);
        ctx.settings.b3JDDW = baseUnits;
        const qint64 first = w.blank();
        const qint64 added = insertLine(ctx, w.total()).id;
        // Both the seeded line and the inserted one start with all three quantity variants NULL.
        for (qint64 row : {first, added})
            QCOMPARE(w.db()
                         .scalar("SELECT count(*) FROM B3J WHERE ID=?1 AND SL IS NULL AND csSL IS NULL AND "
                                 "sjSL IS NULL",
                                 {row})
                         .toInt(),
                     1);
        QVERIFY(lookupQuotaNumber(ctx, added, "1YD1-001", w.prefix));
        // Builds the column name from the prefix, for example "cs" gives csSL.
        const QString sl = QStringLiteral("SELECT %1SL FROM B3J WHERE ID=?1").arg(prefix);
        // Looking up an item must not fill in a quantity.
        QVERIFY(w.db().scalar(sl, {added}).isNull());
        QCOMPARE(w.db()
                     .scalar(QStringLiteral("SELECT %1JGHJ FROM B3J WHERE ID=?1").arg(prefix), {added})
                     .toDouble(),
                 0.0);
        setQuantity(ctx, added, 3);
        // A typed 3 is stored even when it is converted from base units.
        QVERIFY(!w.db().scalar(sl, {added}).isNull());
        setQuantity(ctx, added, QString());
        // Clearing goes back to NULL whatever the unit setting, and labour goes back to 0.
        QVERIFY(w.db().scalar(sl, {added}).isNull());
        QCOMPARE(w.db()
                     .scalar(QStringLiteral("SELECT %1JGHJ FROM B3J WHERE ID=?1").arg(prefix), {added})
                     .toDouble(),
                 0.0);
        // With no quantity typed as 0, nothing is deleted and no prompt message is raised.
        QCOMPARE(deleteZeroQuantityItems(ctx), 0);
        QVERIFY(w.f.prompt.messages.isEmpty());
    }

    // Three rows pasted at position 5 land on 5, 6, 7 in copy order; the former 5 moves to 8.
    void paste() {
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        // Six items at positions 1–6; ids[4] (1YD1-009) sits at 5 and is the paste target.
        const QList<qint64> ids = w.enter({{"1YD1-001", 1},
                                           {"1YD1-002", 2},
                                           {"1YD1-003", 3},
                                           {"1YD1-005", 4},
                                           {"1YD1-009", 5},
                                           {"1YD1-027", 6}});
        QCOMPARE(ids.size(), 6);
        // Gives the source row HSS and TZGS values so the test can check that pasting leaves them
        // behind.
        w.db().exec("UPDATE B3J SET HSS='x', TZGS='*2' WHERE ID=?1", {ids[2]});
        // copyableRows keeps the order of the selection and drops the total.
        const QList<qint64> copied = copyableRows(w.db(), {ids[2], ids[0], w.total(), ids[1]});
        QCOMPARE(copied, (QList<qint64>{ids[2], ids[0], ids[1]}));
        // Pasting before ids[4] puts the copies on 5, 6 and 7 and returns the id of the last
        // pasted row.
        const qint64 last = pasteRows(*w.ctx, copied, ids[4]);
        QVERIFY(last > 0);
        QCOMPARE(w.numbers(), (QStringList{"1YD1-001", "1YD1-002", "1YD1-003", "1YD1-005", "1YD1-003",
                                           "1YD1-001", "1YD1-002", "1YD1-009", "1YD1-027"}));
        // The target row is pushed from 5 to 8 by the three inserted rows.
        QCOMPARE(w.db().scalar("SELECT PX FROM B3J WHERE ID=?1", {ids[4]}).toInt(), 8);
        QCOMPARE(w.db().scalar("SELECT PX FROM B3J WHERE ID=?1", {last}).toInt(), 7);
        const qint64 pasted = w.rowAt(5);
        // The pasted row gets its own item key, not the source's.
        QCOMPARE(w.db().scalar("SELECT ZLID FROM B3J WHERE ID=?1", {pasted}).toString(), itemKey(pasted));
        // The quantity is copied: the source ids[2] was entered with 3.
        QCOMPARE(w.db().scalar("SELECT SL FROM B3J WHERE ID=?1", {pasted}).toDouble(), 3.0);
        // HSS and TZGS from the source do not carry over.
        QCOMPARE(w.db()
                     .scalar("SELECT coalesce(HSS,'')||coalesce(TZGS,'') FROM B3J WHERE ID=?1", {pasted})
                     .toString(),
                 QString());
        // The copy gets as many resource lines as its source.
        QCOMPARE(w.db().scalar("SELECT count(*) FROM B3Y_B WHERE DEID=?1", {pasted}).toInt(),
                 w.db().scalar("SELECT count(*) FROM B3Y_B WHERE DEID=?1", {ids[2]}).toInt());
        QVERIFY(w.linesFollowOwners());
        QCOMPARE(w.subtotalLabour(), w.sumOfItems());
    }

    // Twice: the suffixes twice and the totals ×1.1 twice, each step rounded.
    void extensionWork() {
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const QList<qint64> ids = w.enter({{"1YD1-001", 3}, {"1YD1-002", 7}});
        const double before = w.db().scalar("SELECT JGHJ FROM B3J WHERE ID=?1", {ids[0]}).toDouble();
        // The total in the selection is skipped, so only one row counts as changed.
        QCOMPARE(applyExtensionWork(*w.ctx, {ids[0], w.total()}), 1);
        QCOMPARE(applyExtensionWork(*w.ctx, {ids[0]}), 1);
        const QueryResult r = w.db().query("SELECT XM, HSS, TZGS, JGHJ FROM B3J WHERE ID=?1", {ids[0]});
        // Each application adds one suffix to the name.
        QVERIFY(r.value(0, "XM").toString().endsWith(QStringLiteral("(扩建×1.1)(扩建×1.1)")));
        // HSS entries are joined with a comma and TZGS factors are chained, one per application.
        QCOMPARE(r.value(0, "HSS").toString(), QStringLiteral("扩建;工日×1.1,扩建;工日×1.1"));
        QCOMPARE(r.value(0, "TZGS").toString(), QStringLiteral("*1.1*1.1"));
        // Labour is rounded to two places after each ×1.1, not once from before × 1.21; for
        // example 3.33 becomes 3.66 and then 4.03.
        QCOMPARE(r.value(0, "JGHJ").toDouble(), tvoRound(tvoRound(before * 1.1, 2) * 1.1, 2));
        QCOMPARE(w.subtotalLabour(), w.sumOfItems());
    }

    void moveRows() {
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const QList<qint64> ids = w.enter({{"1YD1-001", 1}, {"1YD1-002", 2}, {"1YD1-003", 3}});
        // The first item cannot move up and the total cannot move at all.
        QVERIFY(!canMoveItem(w.db(), ids[0], true));
        QVERIFY(!canMoveItem(w.db(), ids[2], false)); // the next row is the total
        QVERIFY(!canMoveItem(w.db(), w.total(), true));
        // Moving the third item up swaps it with the second.
        QVERIFY(moveItem(*w.ctx, ids[2], true));
        QCOMPARE(w.numbers(), (QStringList{"1YD1-001", "1YD1-003", "1YD1-002"}));
        // Moving the first item down swaps it with 1YD1-003, which now holds position 2.
        QVERIFY(moveItem(*w.ctx, ids[0], false));
        QCOMPARE(w.numbers(), (QStringList{"1YD1-003", "1YD1-001", "1YD1-002"}));
        QVERIFY(w.linesFollowOwners());
    }

    // Sorting builds the headings with their sums; sorting again keeps the first saved order,
    // so cancelling returns to the order from before the first sort.
    void sortAndCancel() {
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        // Entered out of order and across two chapters, so sorting has to move rows and build more
        // than one heading.
        const QList<qint64> ids =
            w.enter({{"1YD1-005", 1}, {"1YD1-001", 2}, {"2YD1-001", 3}, {"1YD1-002", 4}});
        QCOMPARE(ids.size(), 4);
        const QStringList original = w.numbers();
        // The work starts unsorted, and the context flag is set only once a sort succeeds.
        QVERIFY(!isSortedByChapter(w.db(), w.f.gcid));
        sortByChapter(*w.ctx);
        QVERIFY(isSortedByChapter(w.db(), w.f.gcid));
        QVERIFY(w.ctx->sortedByChapter);
        // Headings take positions below -555, so the items still start at 1.
        QCOMPARE(w.itemPositions().first(), 1);
        // Items ordered by chapter, then number.
        const QStringList sorted = w.numbers();
        QCOMPARE(sorted.size(), 4);
        QVERIFY(sorted.indexOf("1YD1-001") < sorted.indexOf("1YD1-002"));
        QVERIFY(sorted.indexOf("1YD1-002") < sorted.indexOf("1YD1-005"));
        // Each item hangs under a heading row whose sums hold its labour.
        QCOMPARE(
            w.db()
                .scalar("SELECT count(*) FROM B3J i WHERE i.GCID=?1 AND i.PX>-555 AND i.PX<666660 AND NOT "
                        "EXISTS (SELECT 1 FROM B3J h WHERE h.GCID=?1 AND h.PX<-555 AND h.ZLID=i.FLID)",
                        {w.f.gcid})
                .toInt(),
            0);
        // Headings with a two-character ZLID together hold the same labour as all the items.
        QCOMPARE(
            w.db()
                .scalar("SELECT sum(JGHJ) FROM B3J WHERE GCID=?1 AND PX<-555 AND length(ZLID)=2", {w.f.gcid})
                .toDouble(),
            w.sumOfItems());
        QVERIFY(w.linesFollowOwners());
        // A machine line of an item lies under a 3B heading line of its chapter.
        QCOMPARE(w.db()
                     .scalar("SELECT count(*) FROM B3Y_B WHERE GCID=?1 AND CJLX IN (21,22) AND NOT EXISTS "
                             "(SELECT 1 FROM B3Y_B y WHERE y.GCID=?1 AND y.CJLX BETWEEN 23 AND 25 AND "
                             "substr(y.FLID,1,length(B3Y_B.FLID))=B3Y_B.FLID)",
                             {w.f.gcid})
                     .toInt(),
                 0);

        // Changes the sorted order before sorting again, so the cancel below proves that the
        // second sort did not overwrite the saved order.
        moveItem(*w.ctx, w.rowAt(2), true);
        sortByChapter(*w.ctx); // again: the order saved first stays
        cancelChapterSort(*w.ctx);
        QVERIFY(!isSortedByChapter(w.db(), w.f.gcid));
        QCOMPARE(w.numbers(), original);
        QCOMPARE(w.itemPositions(), (QList<int>{1, 2, 3, 4}));
        // After cancel, no line is left at a heading position.
        QCOMPARE(w.db().scalar("SELECT count(*) FROM B3Y_B WHERE GCID=?1 AND DEPX<-555", {w.f.gcid}).toInt(),
                 0);
        QVERIFY(w.linesFollowOwners());
    }

    // Lines a library files under 24/25 or 34/35 are machines and instruments like 23 and 33:
    // the sort hangs them under their owner's chapter, and the chapter lines of Tables 3B and 3C
    // sum them.
    void sortTakesEveryMachineAndInstrumentCode_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("machine 24") << 24;
        QTest::newRow("machine 25") << 25;
        QTest::newRow("instrument 34") << 34;
        QTest::newRow("instrument 35") << 35;
    }
    void sortTakesEveryMachineAndInstrumentCode() {
        QFETCH(int, code);
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        QCOMPARE(w.enter({{"1YD1-005", 1}, {"2YD1-001", 2}}).size(), 2);
        // Maps each code to its group's base, 24 and 25 to 23 and 34 and 35 to 33; the chapter
        // lines use base−1 and the item lines base..base+2.
        const int base = code / 10 * 10 + 3;
        // Takes the first existing line of the base code and recodes it below, so the sort has to
        // handle the less common code.
        const qint64 line = w.db()
                                .scalar("SELECT ID FROM B3Y_B WHERE GCID=?1 AND CJLX=?2 ORDER BY ID LIMIT 1",
                                        {w.f.gcid, base}, 0)
                                .toLongLong();
        QVERIFY(line != 0);
        // FLID 'XX' matches no chapter, so the check after the sort shows that the sort set it
        // from the owner.
        w.db().exec("UPDATE B3Y_B SET CJLX=?2, FLID='XX' WHERE ID=?1", {line, code});
        sortByChapter(*w.ctx);
        // After sorting, the line carries its owner item's FLID.
        QCOMPARE(
            w.db()
                .scalar("SELECT y.FLID=j.FLID FROM B3Y_B y JOIN B3J j ON j.ID=y.DEID WHERE y.ID=?1", {line})
                .toInt(),
            1);
        // Recomputes the machine table for 23-based codes and the instrument table for 33-based
        // codes, so the chapter lines are summed again.
        if (base == 23)
            ComputeMachineTable(*w.ctx);
        else
            ComputeInstrumentTable(*w.ctx);
        // Every chapter line holds the sum of the item lines under it.
        QCOMPARE(
            w.db()
                .scalar("SELECT count(*) FROM B3Y_B h WHERE h.GCID=?1 AND h.CJLX=?2 AND round(h.JE,2)<>"
                        "round((SELECT coalesce(sum(i.JE),0) FROM B3Y_B i WHERE i.GCID=?1 AND i.CJLX BETWEEN "
                        "?3 AND ?3+2 AND i.FLID=h.FLID),2)",
                        {w.f.gcid, base - 1, base})
                .toInt(),
            0);
        // The chapter line over the recoded line must hold a positive amount, so that line is
        // actually counted.
        QVERIFY(w.db()
                    .scalar("SELECT h.JE FROM B3Y_B h JOIN B3Y_B i ON i.FLID=h.FLID AND i.GCID=h.GCID WHERE "
                            "i.ID=?1 AND h.CJLX=?2",
                            {line, base - 1}, 0.0)
                    .toDouble() > 0);
        // Cancelling the sort still leaves the line's FLID matching its owner.
        cancelChapterSort(*w.ctx);
        QCOMPARE(
            w.db()
                .scalar("SELECT y.FLID=j.FLID FROM B3Y_B y JOIN B3J j ON j.ID=y.DEID WHERE y.ID=?1", {line})
                .toInt(),
            1);
    }

    // A pick onto a blank line keeps its place and FLID; with the total current the item goes
    // after the last item.
    void picking() {
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const qint64 blank = w.blank();
        const QString flid = w.db().scalar("SELECT FLID FROM B3J WHERE ID=?1", {blank}).toString();
        // Picking onto the blank line fills that row in place and returns its own id.
        QCOMPARE(pickQuotaItem(*w.ctx, blank, w.f.libraryItem("1YD1-003")), blank);
        QCOMPARE(w.db().scalar("SELECT FLID FROM B3J WHERE ID=?1", {blank}).toString(), flid);
        QCOMPARE(w.db().scalar("SELECT BH FROM B3J WHERE ID=?1", {blank}).toString(),
                 QStringLiteral("1YD1-003"));
        // With the total as target the item is appended after the last item, at 2.
        const qint64 second = pickQuotaItem(*w.ctx, w.total(), w.f.libraryItem("1YD1-001"));
        QCOMPARE(w.db().scalar("SELECT PX FROM B3J WHERE ID=?1", {second}).toInt(), 2);
        const qint64 third = pickQuotaItem(*w.ctx, blank, w.f.libraryItem("1YD1-002")); // an item: appends
        QCOMPARE(w.db().scalar("SELECT PX FROM B3J WHERE ID=?1", {third}).toInt(), 3);
        QCOMPARE(w.numbers(), (QStringList{"1YD1-003", "1YD1-001", "1YD1-002"}));
        // The picked item gets one line for each library row of that number with nonzero MR.
        QVERIFY(w.db().scalar("SELECT count(*) FROM B3Y_B WHERE DEID=?1", {third}).toInt() ==
                w.db().scalar("SELECT count(*) FROM deCJB WHERE BH='1YD1-002' AND MR<>0").toInt());
        QVERIFY(w.linesFollowOwners());
    }

    // Each command moves or copies several rows; when a later statement fails, the rows and
    // lines stay as they were (no item without its lines, no line under a place nobody holds).
    void aFailingStatementLeavesTheWorkAsItWas_data() {
        // Each row names a command and a temporary trigger body that makes one of the statements
        // the command runs fail.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("delete: one item goes, the next is refused")
            << QStringLiteral("delete") << QStringLiteral("BEFORE DELETE ON B3J WHEN OLD.BH='1YD1-002'");
        QTest::newRow("paste: one row pasted, the next is refused")
            << QStringLiteral("paste") << QStringLiteral("BEFORE INSERT ON B3J WHEN NEW.BH='1YD1-001'");
        QTest::newRow("move: the items change places, their lines are refused")
            << QStringLiteral("move") << QStringLiteral("BEFORE UPDATE OF DEPX ON B3Y_B");
        QTest::newRow("pick: the row is added, its lines are refused")
            << QStringLiteral("pick") << QStringLiteral("BEFORE INSERT ON B3Y_B");
        QTest::newRow("sort: headings go and come, their lines are refused")
            << QStringLiteral("sort") << QStringLiteral("BEFORE INSERT ON B3Y_B");
    }
    void aFailingStatementLeavesTheWorkAsItWas() {
        QFETCH(QString, command);
        QFETCH(QString, trigger);
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const QList<qint64> ids =
            w.enter({{"1YD1-001", 1}, {"1YD1-002", 2}, {"1YD1-003", 3}, {"2YD1-001", 4}});
        QCOMPARE(ids.size(), 4);
        // The trigger aborts with a marker text, which the prompt check below looks for.
        QVERIFY(w.db().execScript(QStringLiteral("CREATE TEMP TRIGGER refuse ") + trigger +
                                  QStringLiteral(" BEGIN SELECT RAISE(ABORT,'拒绝'); END;")));
        // Snapshot of every row of both tables, ordered by ID, so any partial change shows up in
        // the comparison.
        const auto state = [&] {
            return std::make_pair(w.db().query("SELECT * FROM B3J ORDER BY ID").rows,
                                  w.db().query("SELECT * FROM B3Y_B ORDER BY ID").rows);
        };
        const auto before = state();
        // Clears earlier messages so the marker found later must come from this command.
        w.f.prompt.clear();
        // Each command reports failure: 0 rows for delete and paste, false for move, 0 for pick.
        if (command == QLatin1String("delete"))
            QCOMPARE(deleteItems(*w.ctx, {ids[1], ids[3]}), 0);
        else if (command == QLatin1String("paste"))
            QCOMPARE(pasteRows(*w.ctx, {ids[2], ids[0]}, ids[1]), 0);
        else if (command == QLatin1String("move"))
            QVERIFY(!moveItem(*w.ctx, ids[2], true));
        else if (command == QLatin1String("pick"))
            QCOMPARE(pickQuotaItem(*w.ctx, w.total(), w.f.libraryItem("1YD1-005")), 0);
        else {
            sortByChapter(*w.ctx);
            // A failed sort must leave the context flag false.
            QVERIFY(!w.ctx->sortedByChapter);
        }
        QVERIFY(w.f.prompt.texts().join(QLatin1Char('\n')).contains(QStringLiteral("拒绝")));
        // The failure must not leave a transaction open.
        QVERIFY(!w.db().inTransaction());
        // Both tables must match the snapshot exactly, so nothing done before the refused
        // statement remains.
        QVERIFY(state() == before);
    }

    void unitLabourAndSurchargeName() {
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const QList<qint64> ids = w.enter({{"1YD1-001", 4}});
        // Unit labour is stored to three places, 1.2345 becoming 1.235, and row labour is 4 ×
        // 1.235 = 4.94.
        setUnitLabour(*w.ctx, ids[0], 1.2345);
        QCOMPARE(w.db().scalar("SELECT JG FROM B3J WHERE ID=?1", {ids[0]}).toDouble(), 1.235);
        QCOMPARE(w.db().scalar("SELECT JGHJ FROM B3J WHERE ID=?1", {ids[0]}).toDouble(), 4.94);
        QCOMPARE(w.subtotalLabour(), w.sumOfItems());
        // Adds a surcharge row by hand at position 777750 with ZLID FS7750.
        w.db().exec("INSERT INTO B3J(GCID,ZLID,FLID,XM,PX) VALUES(?1,'FS7750','FS7750','x',777750)",
                    {w.f.gcid});
        const qint64 adj = w.rowAt(777750);
        // Setting this name stores its percentage in bzPG, here -10.
        setRowName(*w.ctx, adj, QStringLiteral("工日调减10%"));
        QCOMPARE(w.db().scalar("SELECT bzPG FROM B3J WHERE ID=?1", {adj}).toDouble(), -10.0);
    }

    // Which quantity and labour columns each department sees, and which it types into.
    void columnLooks_data() {
        // Each row gives the department prefix, the SSBM value, the show-all flag, the shown and
        // editable columns, the one tinted column and the captions to check.
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("ssbm");
        QTest::addColumn<bool>("allShow");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("editable");
        QTest::addColumn<QString>("tinted");
        QTest::addColumn<QStringList>("captions"); // field=caption of the columns that differ
        QTest::newRow("compiler") << ""
                                  << "" << false << QStringList{"JG", "JGHJ", "PG", "PGHJ", "SL"}
                                  << QStringList{"JG", "SL"} << "SL"
                                  << QStringList{"SL=数量", "PG=单位普工", "PGHJ=合计普工"};
        QTest::newRow("review") << "cs"
                                << "" << false
                                << QStringList{"SL", "csJG", "csJGHJ", "csPG", "csPGHJ", "csSL"}
                                << QStringList{"csJG", "csSL"} << "csSL"
                                << QStringList{"SL=施工数量", "JG=施工工日", "PG=施工普工", "csJG=单位工日"};
        QTest::newRow("review, all columns")
            << "cs"
            << "" << true << QStringList{"JG", "PG", "SL", "csJG", "csJGHJ", "csPG", "csPGHJ", "csSL"}
            << QStringList{"csJG", "csSL"} << "csSL" << QStringList{"JG=施工工日"};
        QTest::newRow("audit after the compiler")
            << "sj"
            << "" << false << QStringList{"SL", "sjJG", "sjJGHJ", "sjPG", "sjPGHJ", "sjSL"}
            << QStringList{"sjJG", "sjSL"} << "sjSL" << QStringList{"SL=施工数量"};
        QTest::newRow("audit after the review")
            << "sj"
            << "工程部" << true
            << QStringList{"csJG", "csPG", "csSL", "sjJG", "sjJGHJ", "sjPG", "sjPGHJ", "sjSL"}
            << QStringList{"sjJG", "sjSL"} << "sjSL"
            << QStringList{"csSL=初审数量", "csJG=初审工日", "csPG=初审普工"};
    }
    void columnLooks() {
        QFETCH(QString, variant);
        QFETCH(QString, ssbm);
        QFETCH(bool, allShow);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, editable);
        QFETCH(QString, tinted);
        QFETCH(QStringList, captions);
        // Looks are keyed by field name.
        const auto looks = table3AColumnLooks(variant, ssbm, allShow);
        QStringList s, e, t;
        for (auto it = looks.begin(); it != looks.end(); ++it) {
            if (it->shown)
                s << it.key();
            // A column counts as editable only when it is also shown.
            if (it->editable && it->shown)
                e << it.key();
            if (it->tinted)
                t << it.key();
        }
        // Sorted so the comparison does not depend on the order in which the map is walked.
        s.sort();
        e.sort();
        QCOMPARE(s, shown);
        QCOMPARE(e, editable);
        QCOMPARE(t, QStringList{tinted});
        // Each entry is split at '=' into field and caption.
        for (const QString& c : captions)
            QCOMPARE(looks.value(c.section('=', 0, 0)).caption, c.section('=', 1));
        // The tinted column has width 0 for the compiler and 65 for the other departments.
        QCOMPARE(looks.value(tinted).width, variant.isEmpty() ? 0 : 65);
    }

    // A double-click takes the reference quantity over into the working one; a changed
    // surcharge name comes back with its percentage.
    void takeOverAndRestoreName() {
        Work w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const qint64 row = w.enter({{"1YD1-001", 4}}).value(0);
        QVERIFY(row > 0);
        // Makes the review and audit labour equal to the compiler's, so the labour checks below
        // depend only on quantity.
        w.db().exec("UPDATE B3J SET csJG=JG, csPG=PG, sjJG=JG, sjPG=PG WHERE ID=?1", {row});
        const double jg = w.db().scalar("SELECT JG FROM B3J WHERE ID=?1", {row}).toDouble();
        WorkContext cs = w.f.context(w.f.gcid, QStringLiteral("cs"));
        // The review quantity becomes 6 while the compiler's SL stays at 4, so the figures differ.
        setQuantity(cs, row, 6);
        // Not the working cell, or equal figures: nothing happens.
        QVERIFY(!takeOverReferenceQuantity(cs, row, QStringLiteral("sjSL"), true, true));
        QVERIFY(!takeOverReferenceQuantity(*w.ctx, row, QStringLiteral("SL"), true, false));
        // The review's working column takes SL's 4, and its labour is recomputed as JG × 4.
        QVERIFY(takeOverReferenceQuantity(cs, row, QStringLiteral("csSL"), true, true));
        QCOMPARE(w.db().scalar("SELECT csSL FROM B3J WHERE ID=?1", {row}).toDouble(), 4.0);
        QCOMPARE(w.db().scalar("SELECT csJGHJ FROM B3J WHERE ID=?1", {row}).toDouble(), tvoRound(jg * 4, 2));
        // The figures are now equal, so a second takeover does nothing.
        QVERIFY(!takeOverReferenceQuantity(cs, row, QStringLiteral("csSL"), true, true));

        // The audit after a review takes the review's figure when the plain column is hidden.
        WorkContext sj = w.f.context(w.f.gcid, QStringLiteral("sj"));
        // Review quantity 3, audit quantity 7; with the plain column hidden (false) the audit
        // takes 3 from csSL.
        w.db().exec("UPDATE B3J SET csSL=3 WHERE ID=?1", {row});
        setQuantity(sj, row, 7);
        QVERIFY(takeOverReferenceQuantity(sj, row, QStringLiteral("sjSL"), false, true));
        QCOMPARE(w.db().scalar("SELECT sjSL FROM B3J WHERE ID=?1", {row}).toDouble(), 3.0);
        QCOMPARE(w.db().scalar("SELECT sjJGHJ FROM B3J WHERE ID=?1", {row}).toDouble(), tvoRound(jg * 3, 2));
        // The audit subtotal is recomputed to the sum of the audit item labour.
        QCOMPARE(
            w.db().scalar("SELECT sjJGHJ FROM B3J WHERE GCID=?1 AND PX=666666", {w.f.gcid}).toDouble(),
            w.db()
                .scalar("SELECT sum(sjJGHJ) FROM B3J WHERE GCID=?1 AND PX>-555 AND PX<666660", {w.f.gcid})
                .toDouble());

        // A surcharge row whose name says 20% while bzFLID holds another name with a trailing
        // space and bzPG holds 20.
        w.db().exec("INSERT INTO B3J(GCID,ZLID,FLID,XM,bzFLID,bzPG,PX) "
                    "VALUES(?1,'FS7750','FS7750','工日调增20%','工日调增10% ',20,777750)",
                    {w.f.gcid});
        const qint64 adj = w.rowAt(777750);
        QVERIFY(!restoreSurchargeName(*w.ctx, row)); // not a surcharge row
        // Restores the name from bzFLID without the trailing space, and bzPG follows the
        // percentage in that name, 10.
        QVERIFY(restoreSurchargeName(*w.ctx, adj));
        QCOMPARE(w.db().scalar("SELECT XM FROM B3J WHERE ID=?1", {adj}).toString(),
                 QStringLiteral("工日调增10%"));
        QCOMPARE(w.db().scalar("SELECT bzPG FROM B3J WHERE ID=?1", {adj}).toDouble(), 10.0);
        // With the name already restored, a second call reports no change.
        QVERIFY(!restoreSurchargeName(*w.ctx, adj));
    }

private:
    // Removes the work's blank lines, using the fixture's data manager as well as the project
    // database.
    static void deleteBlankLinesOf(Work& w) { deleteBlankLines(*w.f.dm, w.db(), w.f.gcid); }
};

// Registers the class with the test runner; the moc include provides the Q_OBJECT code for this
// source file.
QUARNO_TEST(Table3EditingTest)
#include "Table3EditingTest.moc"
