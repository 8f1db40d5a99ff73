/*
 * Exercises the Table 3 record helpers on a project fixture. It covers classifying B3J rows, the
 * key and code-text helpers, seeding a new work, and copying a library quota item into a row with
 * its B3Y_B lines. It also covers keeping positions contiguous as rows are appended, inserted and
 * removed. Most slots build a fresh fixture, seed the work's blank line and total with
 * seedNewWorkTable3, and then act on row IDs read back from B3J.
 */
#include "Table3Records.h"
#include "ProjectFixture.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;

class Table3RecordsTest : public QObject {
    Q_OBJECT

    static QList<int> positions(Database& db, qint64 gcid) {
        QList<int> out;
        for (const auto& row : db.query("SELECT PX FROM B3J WHERE GCID=?1 ORDER BY PX", {gcid}).rows)
            out << row[0].toInt();
        return out;
    }

private Q_SLOTS:
    // In these rows, a negative PX with a numeric ZLID is a heading and a small PX with a padded
    // number is an item. An LS key is a blank line. The FS keys at 666666, 7777xx, 888888 and
    // 999999 are the four summary kinds.
    void rowKinds_data() {
        QTest::addColumn<int>("px");
        QTest::addColumn<QString>("zlid");
        QTest::addColumn<int>("kind");
        QTest::newRow("heading") << -556 << "0101" << int(B3JRowKind::Heading);
        QTest::newRow("item") << 1 << "00012" << int(B3JRowKind::Item);
        QTest::newRow("blank") << 3 << "LS00017" << int(B3JRowKind::Blank);
        QTest::newRow("subtotal") << 666666 << "FS6666" << int(B3JRowKind::Subtotal);
        QTest::newRow("supplement") << 777705 << "FS7705" << int(B3JRowKind::Supplement);
        QTest::newRow("sum") << 888888 << "FS8888" << int(B3JRowKind::Sum);
        QTest::newRow("total") << 999999 << "FS9999" << int(B3JRowKind::Total);
    }
    void rowKinds() {
        QFETCH(int, px);
        QFETCH(QString, zlid);
        QFETCH(int, kind);
        QCOMPARE(int(b3jRowKind(px, zlid)), kind);
    }

    void codesAndKeys() {
        // itemKey pads to five digits (12 gives "00012"). summaryKey gives FS plus the last four
        // digits of the position here (777702 gives "FS7702").
        QCOMPARE(itemKey(12), QStringLiteral("00012"));
        QCOMPARE(summaryKey(777702), QStringLiteral("FS7702"));
        QCOMPARE(materialCategoryText(10), QStringLiteral("光缆"));
        // A code with no text, such as 11, gives an empty string rather than a placeholder.
        QCOMPARE(materialCategoryText(11), QString());
        QCOMPARE(supplyText(30), QStringLiteral("利旧"));
        QCOMPARE(int(b3yLineKind(24)), int(B3YLineKind::Machine));
        QCOMPARE(int(b3yLineKind(39)), int(B3YLineKind::Summary));
    }

    void newWorkHasTheBlankLineAndTheTotal() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        seedNewWorkTable3(*f.dm, *f.project, f.gcid, "1YD1");
        seedNewWorkTable3(*f.dm, *f.project, f.gcid, "1YD1"); // twice changes nothing
        const QueryResult rows = table3ARows(*f.project, f.gcid);
        // A size of two after the second seeding shows that the repeat added neither a second
        // blank line nor a second total.
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows.value(0, "ZLID").toString(), QStringLiteral("LS000001"));
        // The seeded blank line carries the prefix passed in followed by '-', ready for a serial
        // to be typed after it.
        QCOMPARE(rows.value(0, "BH").toString(), QStringLiteral("1YD1-"));
        QCOMPARE(rows.value(1, "PX").toInt(), 999999);
        QCOMPARE(rows.value(1, "XM").toString(), QStringLiteral("总计"));
    }

    // Copies into the blank line: library columns, only the default lines, in CJLX/PX order,
    // and only the working variant's columns.
    void copyLibraryItem_data() {
        // An empty prefix writes the compiled columns (JG, PG, DWYL). "sj" writes sjJG, sjPG and
        // sjDWYL instead and leaves the compiled ones at zero.
        QTest::addColumn<QString>("prefix");
        QTest::newRow("compiled") << "";
        QTest::newRow("audit") << "sj";
    }
    void copyLibraryItem() {
        QFETCH(QString, prefix);
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        seedNewWorkTable3(*f.dm, db, f.gcid, "1YD1");
        // The blank line is found by its seeded key. After the copy, its ZLID becomes the item key
        // of its own ID.
        const qint64 row = db.scalar("SELECT ID FROM B3J WHERE ZLID='LS000001'").toLongLong();
        QVERIFY(CopyLibraryQuotaItem(*f.dm, db, row, f.libraryItem("1YD1-001"), prefix));
        const QueryResult r = db.query("SELECT * FROM B3J WHERE ID=?1", {row});
        QCOMPARE(r.value(0, "ZLID").toString(), itemKey(row));
        QCOMPARE(r.value(0, "FLID").toString(), QStringLiteral("010101"));
        QCOMPARE(r.value(0, "BH").toString(), QStringLiteral("1YD1-001"));
        QCOMPARE(r.value(0, "DW").toString(), QStringLiteral("100m"));
        // The bz columns hold the library figures whatever the prefix, so here they equal the
        // prefixed columns (0.55 and 1.09).
        QCOMPARE(r.value(0, "bzJG").toDouble(), 0.55);
        QCOMPARE(r.value(0, "bzPG").toDouble(), 1.09);
        QCOMPARE(r.value(0, prefix + "JG").toDouble(), 0.55);
        QCOMPARE(r.value(0, prefix + "PG").toDouble(), 1.09);
        if (!prefix.isEmpty())
            QCOMPARE(r.value(0, "JG").toDouble(), 0.0);

        const QueryResult lines = itemLines(db, row);
        // 9 library lines, 2 of them not taken by default.
        QCOMPARE(lines.size(), size_t(7));
        QList<int> kinds;
        for (size_t i = 0; i < lines.size(); ++i)
            kinds << lines.value(i, "CJLX").toInt();
        // Five lines of kind 13 come first, then one of kind 23 and one of kind 33.
        QCOMPARE(kinds, (QList<int>{13, 13, 13, 13, 13, 23, 33}));
        QCOMPARE(lines.value(0, "MC").toString(), QStringLiteral("光缆"));
        QCOMPARE(lines.value(0, prefix + "DWYL").toDouble(), 102.0);
        // The HS columns are filled from the library as well as the prefixed ones, even in the
        // audit case.
        QCOMPARE(lines.value(0, "HSDWYL").toDouble(), 102.0);
        QCOMPARE(lines.value(0, prefix + "JG").toDouble(), 3.5);
        QCOMPARE(lines.value(0, "HSJG").toDouble(), 3.5);
        // DEPX takes the owning row's PX, which is 1 for the first item.
        QCOMPARE(lines.value(0, "DEPX").toInt(), 1);
        QCOMPARE(lines.value(0, "FLID").toString(), QStringLiteral("010101"));
        // The two non-default library lines leave no row at all in B3Y_B.
        QCOMPARE(db.scalar("SELECT count(*) FROM B3Y_B WHERE MC='余缆架' OR MC='可燃气体检测仪'").toInt(), 0);
        if (!prefix.isEmpty())
            QCOMPARE(lines.value(0, "DWYL").toDouble(), 0.0);

        // Taking another item into the same row replaces its lines instead of adding to them.
        db.exec("UPDATE B3J SET HSS='ID=1;工日×1.1', TZGS='*1.1', SL=2 WHERE ID=?1", {row});
        QVERIFY(CopyLibraryQuotaItem(*f.dm, db, row, f.libraryItem("2YD1-001"), prefix));
        // Three lines means the seven lines of 1YD1-001 are gone and only the default lines of
        // 2YD1-001 remain.
        QCOMPARE(itemLines(db, row).size(), size_t(3));
        QCOMPARE(db.scalar("SELECT HSS FROM B3J WHERE ID=?1", {row}).toString(), QString());
        // An ID the library does not have makes the copy return false. Neither that failure nor
        // the successful copies post a prompt message.
        QVERIFY(!CopyLibraryQuotaItem(*f.dm, db, row, 999999, prefix));
        QVERIFY(f.prompt.messages.isEmpty());
    }

    void positionsStayWithoutGaps() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        seedNewWorkTable3(*f.dm, db, f.gcid, "1YD1");
        const qint64 first = db.scalar("SELECT ID FROM B3J WHERE ZLID='LS000001'").toLongLong();
        QVERIFY(CopyLibraryQuotaItem(*f.dm, db, first, f.libraryItem("1YD1-001"), ""));
        const qint64 second = appendQuotaItem(*f.dm, db, f.gcid, f.libraryItem("1YD1-002"), "");
        const qint64 third = appendQuotaItem(*f.dm, db, f.gcid, f.libraryItem("1YD1-003"), "");
        QVERIFY(second > 0 && third > 0);
        QCOMPARE(positions(db, f.gcid), (QList<int>{1, 2, 3, 999999}));
        // nextItemPosition counts past the last item (3 gives 4), not past the total at 999999.
        QCOMPARE(nextItemPosition(db, f.gcid), 4);

        // A blank line inserted at 2 moves the items after it, lines included.
        const qint64 blank = insertBlankRow(*f.dm, db, f.gcid, 2, "1YD1-");
        QCOMPARE(positions(db, f.gcid), (QList<int>{1, 2, 3, 4, 999999}));
        // Inserting at 2 pushes third from PX 3 to 4, and its lines' DEPX go from 3 to 4 along
        // with it.
        QCOMPARE(db.scalar("SELECT PX FROM B3J WHERE ID=?1", {third}).toInt(), 4);
        QCOMPARE(db.scalar("SELECT max(DEPX) FROM B3Y_B WHERE DEID=?1", {third}).toInt(), 4);
        // An inserted blank line is keyed LS plus the item key of its own ID. The seeded line uses
        // a fixed LS000001 instead.
        QCOMPARE(db.scalar("SELECT ZLID FROM B3J WHERE ID=?1", {blank}).toString(),
                 QStringLiteral("LS") + itemKey(blank));

        // Removing the blank line closes the gap: third returns to PX 3 and its lines return to
        // DEPX 3.
        deleteBlankLines(*f.dm, db, f.gcid);
        QCOMPARE(positions(db, f.gcid), (QList<int>{1, 2, 3, 999999}));
        QCOMPARE(db.scalar("SELECT PX FROM B3J WHERE ID=?1", {third}).toInt(), 3);
        QCOMPARE(db.scalar("SELECT min(DEPX) FROM B3Y_B WHERE DEID=?1", {third}).toInt(), 3);
    }

    void gridReadsCarryTheOwnerColumns() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        seedNewWorkTable3(*f.dm, db, f.gcid, "1YD1");
        const qint64 row = appendQuotaItem(*f.dm, db, f.gcid, f.libraryItem("1YD1-001"), "");
        db.exec("UPDATE B3J SET SL=2.5 WHERE ID=?1", {row});
        const QueryResult b = table3BRows(db, f.gcid);
        QCOMPARE(b.size(), size_t(1));
        // DEBH and DESL put the owning row's ID and '|' before the number and the quantity. The
        // quantity is written with three decimals, so 2.5 becomes "2.500".
        QCOMPARE(b.value(0, "DEBH").toString(), QString::number(row) + "|1YD1-001");
        QCOMPARE(b.value(0, "DESL").toString(), QString::number(row) + "|2.500");
        QCOMPARE(table3CRows(db, f.gcid).size(), size_t(1));
    }
};

QUARNO_TEST(Table3RecordsTest)
#include "Table3RecordsTest.moc"
