/*
 * Exercises the quota-library maintenance functions against a working copy of the shipped sample
 * library and against a scratch database of adjustment rules, then reads the tables back with SQL
 * to check each outcome. Each slot builds its own Lib or Rules fixture. The dump helpers flatten a
 * table to text, so a whole table can be compared before and after a call. The failure tests
 * install temporary triggers that abort partway through an edit, then require that no row changed
 * and that no transaction stays open. Data-driven slots pair a _data method that fills the columns
 * with the slot that fetches them.
 */
#include "QuotaLibraryMaintenance.h"
#include "Database.h"
#include "LibraryWorkingCopy.h"
#include "MaterialLibrary.h"
#include "QuotaLibrary.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"
#include "TextUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;
using namespace quarno::test;

namespace {

// The shipped sample quota library, opened on a working copy.
struct Lib {
    // Declared first because members initialise in declaration order: dm is built from the
    // environment's paths and secrets, and copy from *dm, so either would see an unconstructed
    // object if env came later.
    TestEnv env{true};
    // The prompt handed to the data manager; tests read its recorded messages and texts back to
    // check what a call reported.
    ScriptedPrompt prompt;
    std::unique_ptr<TDM> dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt);
    // Holds a reference to *dm. Members are destroyed in reverse order, so copy is torn down
    // before dm and the reference never outlives its target.
    LibraryWorkingCopy copy{*dm};
    Lib() {
        QString error;
        // A failed open only logs the error, so a slot that depends on the library checks
        // copy.isOpen() or fails on its first query.
        if (!copy.open(storedFile(), &error))
            qWarning("%s", qPrintable(error));
    }
    // Path of the sample library under the environment's program folder; it is opened through the
    // working copy, not directly.
    QString storedFile() const {
        return env.paths().programFolder + QStringLiteral("定额库/广电定额2008版.bde");
    }
    // Dereferences the working copy's database without a check, so it is only usable after a
    // successful open.
    Database& db() { return *copy.database(); }
    qint64 id(const QString& bh) {
        return db().scalar(QStringLiteral("SELECT ID FROM deB WHERE BH=?1"), {bh}).toLongLong();
    }
    // Reads a single value as int. It serves for counts, positions and boolean SQL expressions
    // alike.
    int count(const QString& sql, const QVariantList& params = {}) {
        return db().scalar(sql, params).toInt();
    }
};

// Every row of a query as text, to compare a table before and after.
QString dump(Database& db, const QString& sql) {
    // Each row becomes its cells joined by '|', and the rows are joined by newlines. A NULL cell
    // prints as empty text, so NULL and '' look the same in these dumps.
    const QueryResult r = db.query(sql);
    QStringList lines;
    for (const auto& row : r.rows) {
        QStringList cells;
        for (const QVariant& v : row)
            cells << v.toString();
        lines << cells.join(QLatin1Char('|'));
    }
    return lines.join(QLatin1Char('\n'));
}

QString items(Database& db) {
    // A fixed column list in ID order; a change to a deB column outside this list goes unseen by
    // tests that compare this dump.
    return dump(db, QStringLiteral("SELECT ID,BH,ZLID,FLID,XM,DW,JG,PG,ZJF,PX,BJ FROM deB ORDER BY ID"));
}
QString lines(Database& db) {
    // Every column of deCJB, so any change to a line row shows.
    return dump(db, QStringLiteral("SELECT * FROM deCJB ORDER BY ID"));
}

// Positions 1..n without gaps or doubles.
bool positionsDense(Database& db) {
    // True when the PX values are distinct, start at 1 and end at the row count. For 1,2,3 all
    // three parts hold and the result is 1; for 1,3 the max 3 differs from the count 2. On an
    // empty table min and max are NULL, the AND gives NULL, and toInt turns that into 0, so the
    // check fails.
    return db.scalar(QStringLiteral(
                         "SELECT count(*)=count(DISTINCT PX) AND min(PX)=1 AND max(PX)=count(*) FROM deB"))
               .toInt() == 1;
}

// A management database holding only glDETZ with three rules.
struct Rules {
    // Declared before db so that the database is destroyed before the folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    Rules() {
        // ReadWriteCreate creates gl.db inside the fresh temporary folder.
        db = Database::open(dir.filePath(QStringLiteral("gl.db")), nullptr, Database::Mode::ReadWriteCreate);
        // QSH and ZZH compare without regard to case. AUTOINCREMENT gives the three rules IDs 1 to
        // 3, and they take PX 1 to 3. Only rule 乙 has working coefficients that differ from its bz
        // standards: GR 2.0 against 1.1 and JX 3.0 against 1.15, while YB equals its standard at
        // 1.2. The coefficient tests rely on this.
        db->execScript(QStringLiteral("CREATE TABLE glDETZ(ID INTEGER PRIMARY KEY AUTOINCREMENT, QSH TEXT "
                                      "COLLATE NOCASE, ZZH TEXT COLLATE "
                                      "NOCASE, SM TEXT, GR REAL DEFAULT 0, JX REAL DEFAULT 0, YB REAL "
                                      "DEFAULT 0, bzGR REAL DEFAULT 0, bzJX "
                                      "REAL DEFAULT 0, bzYB REAL DEFAULT 0, XJ INTEGER NOT NULL DEFAULT 0, "
                                      "TJ INTEGER NOT NULL DEFAULT 0, LB "
                                      "INTEGER NOT NULL DEFAULT 0, SZ INTEGER NOT NULL DEFAULT 0, BZ TEXT "
                                      "DEFAULT '', TZQ TEXT DEFAULT '', "
                                      "TZH TEXT DEFAULT '', PX INTEGER DEFAULT 0);"
                                      "INSERT INTO glDETZ(QSH,ZZH,SM,GR,JX,YB,bzGR,bzJX,bzYB,PX) VALUES"
                                      "('1YD1-001','1YD1-020','甲',1.1,1.1,0,1.1,1.1,0,1),"
                                      "('1YD2-001','1YD2-009','乙',2.0,3.0,1.2,1.1,1.15,1.2,2),"
                                      "('2YD1-001','2YD1-005','丙',1.3,0,0,1.3,0,0,3);"));
    }
    // Rule names with their positions, e.g. 甲|1, 乙|2, 丙|3 on a fresh fixture; a rule with no SM
    // prints as |N.
    QString order() { return dump(*db, QStringLiteral("SELECT SM,PX FROM glDETZ ORDER BY PX")); }
};

} // namespace

// Every slot creates its own Lib or Rules fixture, and each data-driven slot receives one row per
// case from its matching _data method.
class QuotaLibraryMaintenanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Steps: "+N=E" inserts after item N and expects number E, "-N" deletes item N, "*N" adds an
    // item numbered N at the end of the library.
    void insertNumbering_data() {
        // One row is a list of step strings in the notation above, run in order on one library.
        QTest::addColumn<QStringList>("steps");
        // Two inserts after the same dash-numbered item take counters 1 and then 2.
        QTest::newRow("after a number with one dash, twice")
            << QStringList{QStringLiteral("+1YD1-001=1YD1-001-1"), QStringLiteral("+1YD1-001=1YD1-001-2")};
        // Inserting after an already suffixed number adds no second suffix. After 1YD1-001-1 comes
        // 1YD1-001-2, the next free counter of the same prefix.
        QTest::newRow("after an inserted number: the next free counter")
            << QStringList{QStringLiteral("+1YD1-001=1YD1-001-1"), QStringLiteral("+1YD1-001-1=1YD1-001-2"),
                           QStringLiteral("+1YD1-001-2=1YD1-001-3")};
        // ABC is first planted by hand so that there is an item to insert after; a number without
        // a dash still gets -1, then -2.
        QTest::newRow("without a dash") << QStringList{QStringLiteral("*ABC"), QStringLiteral("+ABC=ABC-1"),
                                                       QStringLiteral("+ABC=ABC-2")};
        // After -1 is deleted, -2 is still in use, so the next insert goes past it to -3 instead
        // of refilling the freed -1.
        QTest::newRow("no duplicate after a deletion")
            << QStringList{QStringLiteral("+1YD1-001=1YD1-001-1"), QStringLiteral("+1YD1-001=1YD1-001-2"),
                           QStringLiteral("-1YD1-001-1"), QStringLiteral("+1YD1-001=1YD1-001-3")};
        // A hand-typed counter 7 makes the next one 8.
        QTest::newRow("a typed counter further on")
            << QStringList{QStringLiteral("*1YD1-001-7"), QStringLiteral("+1YD1-001=1YD1-001-8")};
        // A suffix A9 is not made of digits, so it is ignored and the counter starts at 1.
        QTest::newRow("letters after the prefix are no counter")
            << QStringList{QStringLiteral("*1YD1-001-A9"), QStringLiteral("+1YD1-001=1YD1-001-1")};
        // A lower-case 1yd1-001-4 still counts for the upper-case prefix, giving 5.
        QTest::newRow("prefix case does not matter")
            << QStringList{QStringLiteral("*1yd1-001-4"), QStringLiteral("+1YD1-001=1YD1-001-5")};
    }
    void insertNumbering() {
        QFETCH(QStringList, steps);
        Lib lib;
        QVERIFY(lib.copy.isOpen());
        for (const QString& step : steps) {
            // Drops the leading sign; for +1YD1-001=1YD1-001-1 the body is 1YD1-001=1YD1-001-1.
            const QString body = step.mid(1);
            if (step.startsWith(QLatin1Char('*'))) {
                // Appends a hand-made BJ 1 item one past the current last position. It bypasses
                // insertQuotaItem so that arbitrary numbers can be planted.
                QVERIFY(lib.db().exec(
                    QStringLiteral("INSERT INTO deB(BH,ZLID,FLID,XM,PX,BJ) VALUES(?1,'01','010101',"
                                   "'手加',(SELECT max(PX)+1 FROM deB),1)"),
                    {body}));
            } else if (step.startsWith(QLatin1Char('-'))) {
                // Deletes by the ID looked up from the number.
                QVERIFY(deleteQuotaItem(lib.db(), lib.id(body)));
            } else {
                // section splits at the first '=': in the example above, after is 1YD1-001 and
                // expected is 1YD1-001-1.
                const QString after = body.section(QLatin1Char('='), 0, 0);
                const QString expected = body.section(QLatin1Char('='), 1);
                // The predicted number is checked first, and the real insert must then store that
                // same number, so prediction and insert cannot drift apart.
                QCOMPARE(insertedQuotaNumber(lib.db(), after), expected);
                const std::optional<qint64> id = insertQuotaItem(lib.db(), lib.id(after));
                QVERIFY(id);
                QCOMPARE(lib.db().scalar(QStringLiteral("SELECT BH FROM deB WHERE ID=?1"), {*id}).toString(),
                         expected);
            }
            // After every step, no two numbers may differ only by letter case: the count minus the
            // distinct upper-cased numbers must be 0. With ABC and abc both present it would be 1.
            QCOMPARE(lib.count(QStringLiteral("SELECT count(*)-count(DISTINCT upper(BH)) FROM deB")), 0);
        }
    }

    void anInsertedItemCopiesTheCurrentOneWithoutLines() {
        Lib lib;
        const qint64 from = lib.id(QStringLiteral("1YD1-002"));
        // p is the source item's position; the copy is expected directly below it.
        const int p = lib.count(QStringLiteral("SELECT PX FROM deB WHERE ID=?1"), {from});
        const std::optional<qint64> id = insertQuotaItem(lib.db(), from);
        QVERIFY(id);
        // One row that compares the copy a with its source b. The first column is 1 only when XM,
        // DW, JG, ZJF and FLID all match. A NULL on both sides of any of them makes it NULL, which
        // reads as 0, not 1.
        const QueryResult r = lib.db().query(
            QStringLiteral(
                "SELECT a.XM=b.XM AND a.DW=b.DW AND a.JG=b.JG AND a.ZJF=b.ZJF AND a.FLID=b.FLID, a.PX, a.BJ "
                "FROM deB a, deB b WHERE a.ID=?1 AND b.ID=?2"),
            {*id, from});
        QCOMPARE(r.rows[0][0].toInt(), 1);
        // The copy sits right after its source.
        QCOMPARE(r.rows[0][1].toInt(), p + 1);
        // A new item carries BJ 1.
        QCOMPARE(r.rows[0][2].toInt(), 1);
        // The copy is numbered 1YD1-002-1 and has no lines of its own.
        QCOMPARE(lib.count(QStringLiteral("SELECT count(*) FROM deCJB WHERE BH='1YD1-002-1'")), 0);
        // Later items moved down by one, so the positions stay 1..n.
        QVERIFY(positionsDense(lib.db()));
        // The chapter lists it right after the item it was inserted after.
        const QueryResult chapter = chapterItemsByPosition(lib.db(), QStringLiteral("010101"));
        // Finds the column by name, so the check does not depend on the column order of
        // chapterItemsByPosition.
        const int bh = chapter.columnIndex(QStringLiteral("BH"));
        QStringList numbers;
        for (const auto& row : chapter.rows)
            numbers << row[bh].toString();
        QCOMPARE(numbers.indexOf(QStringLiteral("1YD1-002-1")),
                 numbers.indexOf(QStringLiteral("1YD1-002")) + 1);
    }

    void aBlankItemGoesToAnEmptyChapter() {
        Lib lib;
        const int last = lib.count(QStringLiteral("SELECT max(PX) FROM deB"));
        // 0 in place of an item ID means there is no item to copy; ZLID and FLID come from the
        // arguments instead.
        const std::optional<qint64> id =
            insertQuotaItem(lib.db(), 0, QStringLiteral("01"), QStringLiteral("0104"));
        QVERIFY(id);
        const QueryResult r =
            lib.db().query(QStringLiteral("SELECT ZLID,FLID,PX,BJ FROM deB WHERE ID=?1"), {*id});
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("01"));
        QCOMPARE(r.rows[0][1].toString(), QStringLiteral("0104"));
        // A blank item goes after the last position, at last + 1.
        QCOMPARE(r.rows[0][2].toInt(), last + 1);
        QCOMPARE(r.rows[0][3].toInt(), 1);
    }

    void deletingClosesTheGaps() {
        Lib lib;
        // Counted before the delete, so the final count must drop by exactly the deleted item's
        // lines.
        const int lineCountOther =
            lib.count(QStringLiteral("SELECT count(*) FROM deCJB WHERE BH<>'1YD1-002'"));
        // A snapshot of the other items' line IDs and positions. Deleting one item must not touch
        // or renumber the lines of any other item.
        const QString otherLines =
            dump(lib.db(), QStringLiteral("SELECT ID,PX FROM deCJB WHERE BH<>'1YD1-002' ORDER BY ID"));
        // Makes sure the item really has lines; otherwise the line checks below would pass without
        // testing anything.
        QVERIFY(lib.count(QStringLiteral("SELECT count(*) FROM deCJB WHERE BH='1YD1-002'")) > 0);
        QVERIFY(deleteQuotaItem(lib.db(), lib.id(QStringLiteral("1YD1-002"))));
        QCOMPARE(lib.count(QStringLiteral("SELECT count(*) FROM deB WHERE BH='1YD1-002'")), 0);
        QCOMPARE(lib.count(QStringLiteral("SELECT count(*) FROM deCJB WHERE BH='1YD1-002'")), 0);
        QCOMPARE(lib.count(QStringLiteral("SELECT count(*) FROM deCJB")), lineCountOther);
        QCOMPARE(dump(lib.db(), QStringLiteral("SELECT ID,PX FROM deCJB ORDER BY ID")), otherLines);
        // The item positions in deB closed up after the removal.
        QVERIFY(positionsDense(lib.db()));
    }

    void borrowing_data() {
        QTest::addColumn<QString>("from");
        // result holds the BorrowResult cast to int, and it is compared as int below.
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("another existing item")
            << QStringLiteral("1YD1-003") << int(BorrowResult::Done) << QString();
        // The source number is matched regardless of letter case.
        QTest::newRow("typed in lower case")
            << QStringLiteral("1yd1-003") << int(BorrowResult::Done) << QString();
        // The refusal text repeats the number as typed.
        QTest::newRow("a missing number") << QStringLiteral("9YD9-999") << int(BorrowResult::Missing)
                                          << QStringLiteral("定额编号［9YD9-999］不存在，没有借用材机。");
        // Borrowing from the current item itself is refused with a result of its own.
        QTest::newRow("the item itself")
            << QStringLiteral("1YD1-001") << int(BorrowResult::SameItem)
            << QStringLiteral("不能借用当前定额自身的材机，请输入另一个定额编号。");
    }
    void borrowing() {
        QFETCH(QString, from);
        QFETCH(int, result);
        QFETCH(QString, message);
        Lib lib;
        const QString current = QStringLiteral("1YD1-001");
        // The item has a line that is not a default line (MR 0): it must survive a borrow.
        QVERIFY(lib.count(QStringLiteral("SELECT count(*) FROM deCJB WHERE BH=?1 AND MR=0"), {current}) > 0);
        // IDs, codes and positions of the MR 0 lines, which must come out identical.
        const QString own =
            dump(lib.db(), QStringLiteral("SELECT ID,DH,PX FROM deCJB WHERE BH='1YD1-001' AND MR=0"));
        // Full snapshots for the refusal cases, where no row anywhere may change.
        const QString itemsBefore = items(lib.db());
        const QString linesBefore = lines(lib.db());
        const BorrowResult r = borrowQuotaLines(lib.db(), current, from);
        QCOMPARE(int(r), result);
        // borrowRefusal turns the result and the typed number into the user text; Done gives an
        // empty string.
        QCOMPARE(borrowRefusal(r, from), message);
        if (r != BorrowResult::Done) {
            QCOMPARE(items(lib.db()), itemsBefore);
            QCOMPARE(lines(lib.db()), linesBefore);
            return;
        }
        // The item's own lines keep their IDs and positions.
        QCOMPARE(dump(lib.db(), QStringLiteral("SELECT ID,DH,PX FROM deCJB WHERE BH='1YD1-001' AND MR=0")),
                 own);
        // The MR lines of one item, sorted by kind, position and code so that the two items' lists
        // line up row by row.
        const QString mrLines =
            QStringLiteral("SELECT DH,MC,DWYL,JG,CJLX,PX FROM deCJB WHERE BH=?1 AND MR<>0 "
                           "ORDER BY CJLX,PX,DH");
        const auto linesOf = [&](const QString& bh) {
            QStringList out;
            // Each line is reduced to its code, kind and position run together. IDs are left out
            // because the copies are new rows next to the source's lines.
            for (const auto& row : lib.db().query(mrLines, {bh}).rows)
                out << row[0].toString() + row[4].toString() + row[5].toString();
            return out;
        };
        // After the borrow, the MR lines of the two items match one for one.
        QCOMPARE(linesOf(current), linesOf(QStringLiteral("1YD1-003")));
        // The item name XM is taken over from the source too.
        QCOMPARE(lib.db().scalar(QStringLiteral("SELECT XM FROM deB WHERE BH=?1"), {current}).toString(),
                 lib.db().scalar(QStringLiteral("SELECT XM FROM deB WHERE BH='1YD1-003'")).toString());
    }

    void renumbering_data() {
        QTest::addColumn<QString>("newNumber");
        QTest::addColumn<bool>("accepted");
        // why is the reason text expected back; it is empty for an accepted number.
        QTest::addColumn<QString>("why");
        QTest::newRow("a free number") << QStringLiteral("ZB-001") << true << QString();
        QTest::newRow("an existing number")
            << QStringLiteral("1YD1-003") << false << QStringLiteral("定额编号［1YD1-003］已存在。");
        // The clash check ignores case, and the message repeats the number as typed.
        QTest::newRow("an existing number in other case")
            << QStringLiteral("1yd1-003") << false << QStringLiteral("定额编号［1yd1-003］已存在。");
        // A number of spaces only counts as empty.
        QTest::newRow("empty") << QStringLiteral("  ") << false << QStringLiteral("定额编号不能为空。");
    }
    void renumbering() {
        QFETCH(QString, newNumber);
        QFETCH(bool, accepted);
        QFETCH(QString, why);
        Lib lib;
        const qint64 id = lib.id(QStringLiteral("1YD1-002"));
        // own is the line count of the item being renumbered; other guards that a neighbour's
        // lines stay untouched.
        const int own = lib.count(QStringLiteral("SELECT count(*) FROM deCJB WHERE BH='1YD1-002'"));
        const int other = lib.count(QStringLiteral("SELECT count(*) FROM deCJB WHERE BH='1YD1-003'"));
        QVERIFY(own > 0);
        QString reason;
        // Returns whether the number was accepted and writes the refusal reason, which stays empty
        // on success.
        QCOMPARE(renumberQuotaItem(lib.db(), id, newNumber, &reason), accepted);
        QCOMPARE(reason, why);
        if (accepted) {
            // Every line follows the item to the new number.
            QCOMPARE(lib.count(QStringLiteral("SELECT count(*) FROM deCJB WHERE BH=?1"), {newNumber}), own);
            QCOMPARE(lib.count(QStringLiteral("SELECT count(*) FROM deCJB WHERE BH='1YD1-002'")), 0);
        } else {
            // On refusal, both the lines and the item keep the old number.
            QCOMPARE(lib.count(QStringLiteral("SELECT count(*) FROM deCJB WHERE BH='1YD1-002'")), own);
            QCOMPARE(lib.db().scalar(QStringLiteral("SELECT BH FROM deB WHERE ID=?1"), {id}).toString(),
                     QStringLiteral("1YD1-002"));
        }
        // The neighbour 1YD1-003 keeps all its lines in every case.
        QCOMPARE(lib.count(QStringLiteral("SELECT count(*) FROM deCJB WHERE BH='1YD1-003'")), other);
    }

    // Operations on the machine lines (23) of 1YD1-001 and the material lines (13): the positions of
    // a kind stay 1..n and the other kind is untouched.
    void lineCommands_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected"); // DH by position of that kind, "" for a new line
        // Inserting before position 2 puts a line without DH there, shown as the empty entry, and
        // pushes CL0004 and all later lines down by one.
        QTest::newRow("insert before the second material")
            << QStringLiteral("insert 2") << 13
            << QStringLiteral("CL0001,,CL0004,CL0005,CL0007,CL0009,CL0006");
        // Deleting position 2 removes CL0004 and pulls the later lines up.
        QTest::newRow("delete the second material")
            << QStringLiteral("delete 2") << 13 << QStringLiteral("CL0001,CL0005,CL0007,CL0009,CL0006");
        // Adding appends a blank line after the last line of that kind, here after the single
        // machine line JX0004.
        QTest::newRow("add a machine") << QStringLiteral("add") << 23 << QStringLiteral("JX0004,");
        // Kind 33 is not in the header comment; the row name calls it an instrument, and the slot
        // treats 13 as its other kind.
        QTest::newRow("add an instrument") << QStringLiteral("add") << 33 << QStringLiteral("YB0016,YB0017,");
    }
    void lineCommands() {
        QFETCH(QString, command);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        Lib lib;
        const QString bh = QStringLiteral("1YD1-001");
        // For kind 13 the untouched kind is 23; for 23 and 33 it is 13.
        const int otherKind = kind == 13 ? 23 : 13;
        // IDs and positions of the other kind, compared again after the command.
        const QString other =
            dump(lib.db(), QStringLiteral("SELECT ID,PX FROM deCJB WHERE BH='1YD1-001' AND CJLX=%1 "
                                          "ORDER BY ID")
                               .arg(otherKind));
        // ID of this kind's line at a position. It is read before the command for insert and
        // delete, and again afterwards to find the current line.
        const auto lineAt = [&](int px) {
            return lib.db()
                .scalar(QStringLiteral("SELECT ID FROM deCJB WHERE BH=?1 AND CJLX=?2 AND PX=?3"),
                        {bh, kind, px})
                .toLongLong();
        };
        std::optional<qint64> current;
        // insertLineBefore and deleteLine need only a line ID, while appendLine needs the item
        // number and the kind. Each one returns the line that becomes current.
        if (command == QLatin1String("insert 2"))
            current = insertLineBefore(lib.db(), lineAt(2));
        else if (command == QLatin1String("delete 2"))
            current = deleteLine(lib.db(), lineAt(2));
        else
            current = appendLine(lib.db(), bh, kind);
        QVERIFY(current);
        QStringList dh;
        // coalesce turns a missing DH into empty text, so the new line appears as an empty list
        // entry.
        for (const auto& row :
             lib.db()
                 .query(QStringLiteral(
                            "SELECT coalesce(DH,''),PX FROM deCJB WHERE BH=?1 AND CJLX=?2 ORDER BY PX"),
                        {bh, kind})
                 .rows)
            dh << row[0].toString();
        QCOMPARE(dh.join(QLatin1Char(',')), expected);
        // The positions of this kind are 1..n: the maximum equals the count and none repeat.
        QVERIFY(
            lib.db()
                .scalar(QStringLiteral("SELECT max(PX)=count(*) AND count(DISTINCT PX)=count(*) FROM deCJB "
                                       "WHERE BH=?1 AND CJLX=?2"),
                        {bh, kind})
                .toInt() == 1);
        // The other kind's IDs and positions are exactly as before.
        QCOMPARE(dump(lib.db(),
                      QStringLiteral("SELECT ID,PX FROM deCJB WHERE BH='1YD1-001' AND CJLX=%1 ORDER BY ID")
                          .arg(otherKind)),
                 other);
        // The line that becomes current: the new one, or the one that took the deleted one's place.
        if (command == QLatin1String("delete 2"))
            QCOMPARE(*current, lineAt(2));
        else
            QCOMPARE(lib.db()
                         .scalar(QStringLiteral("SELECT coalesce(DH,'') FROM deCJB WHERE ID=?1"), {*current})
                         .toString(),
                     QString());
    }

    void aReplacedLineTakesTheEntry() {
        Lib lib;
        // The first material line of 1YD1-001 by position.
        const qint64 line =
            lib.db()
                .scalar(QStringLiteral("SELECT ID FROM deCJB WHERE BH='1YD1-001' AND CJLX=13 AND PX=1"))
                .toLongLong();
        // The LibraryItem fields are expected in the line's DH, MC, GG, DW, JG and LB columns.
        LibraryItem item;
        item.dh = QStringLiteral("X9");
        item.mc = QStringLiteral("新材料");
        item.gg = QStringLiteral("G1");
        item.dw = QStringLiteral("个");
        item.jg = 12.5;
        item.lb = 20;
        QVERIFY(replaceLine(lib.db(), line, item));
        QCOMPARE(
            dump(lib.db(), QStringLiteral("SELECT DH,MC,GG,DW,JG,LB,DWYL FROM deCJB WHERE ID=%1").arg(line)),
            QStringLiteral("X9|新材料|G1|个|12.5|20|102"));
    }

    void chapterNotes_data() {
        QTest::addColumn<QString>("chapter");
        QTest::addColumn<QString>("code");
        // code is the deZJZS key that chapterNoteCode must derive. A six-digit section falls back
        // to its four-digit chapter. A chapter in a volume from 11 up falls back to the two-digit
        // volume, so 1101 gives 11, while 0203 keeps its four digits.
        QTest::newRow("a volume from 11 on") << QStringLiteral("11") << QStringLiteral("11");
        QTest::newRow("a chapter below 10") << QStringLiteral("0203") << QStringLiteral("0203");
        QTest::newRow("a section") << QStringLiteral("010101") << QStringLiteral("0101");
        QTest::newRow("a chapter of a volume from 11 on") << QStringLiteral("1101") << QStringLiteral("11");
        QTest::newRow("a volume below 10") << QStringLiteral("01") << QStringLiteral("01");
    }
    void chapterNotes() {
        QFETCH(QString, chapter);
        QFETCH(QString, code);
        QCOMPARE(chapterNoteCode(chapter), code);
        Lib lib;
        const QString expected =
            lib.db().scalar(QStringLiteral("SELECT ZS FROM deZJZS WHERE FLID=?1"), {code}).toString();
        // Makes sure the sample has a note at that code; otherwise comparing two empty texts would
        // pass.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(chapterNote(lib.db(), chapterNoteCode(chapter)), expected);
        // Stores by the chapter as given and reads back by the derived code, so storing must map
        // the chapter the same way.
        QVERIFY(storeChapterNote(lib.db(), chapter, QStringLiteral("改过的说明")));
        QCOMPARE(chapterNote(lib.db(), code), QStringLiteral("改过的说明"));
    }

    void itemTextsFollowTheirRanges() {
        Lib lib;
        // 1YD1-003 lies in the range 1YD1-001 … 1YD1-008: that note changes for the range.
        QVERIFY(storeItemText(lib.db(), QStringLiteral("deZS"), QStringLiteral("1YD1-003"),
                              QStringLiteral("新注释")));
        // 1YD1-005 lies in the same range, so it reads the note that was just stored through
        // 1YD1-003.
        QCOMPARE(itemNotes(lib.db(), QStringLiteral("1YD1-005")).value(0, QStringLiteral("ZS")).toString(),
                 QStringLiteral("新注释"));
        // A number without a note gets a row of its own.
        QVERIFY(storeItemText(lib.db(), QStringLiteral("deGZNR"), QStringLiteral("ZB-1"),
                              QStringLiteral("内容")));
        // ZB-1 had no work content before; the store created a row that now matches it.
        QCOMPARE(workContents(lib.db(), QStringLiteral("ZB-1")).value(0, QStringLiteral("ZS")).toString(),
                 QStringLiteral("内容"));
        // The new row covers ZB-1 only, not a neighbouring number.
        QVERIFY(workContents(lib.db(), QStringLiteral("ZB-2")).isEmpty());
    }

    void tidyingKeys() {
        Lib lib;
        // Plants a wrong key and a name with leading and trailing spaces; the next statement
        // blanks a key to NULL.
        QVERIFY(
            lib.db().exec(QStringLiteral("UPDATE deB SET ZJF='xx', XM=' 调查表 A ' WHERE BH='1YD1-001'")));
        QVERIFY(lib.db().exec(QStringLiteral("UPDATE deB SET ZJF=NULL WHERE BH='1YD1-002'")));
        // Recomputes ZJF for the rows of deB and reports whether it succeeded.
        QVERIFY(tidyQuotaSearchKeys(lib.db(), nullptr));
        // Every key must equal GetHzPy of the name, trimmed, so the planted NULL and wrong keys
        // are both replaced.
        for (const auto& row : lib.db().query(QStringLiteral("SELECT XM,ZJF FROM deB")).rows)
            QCOMPARE(row[1].toString(), GetHzPy(row[0].toString()).trimmed());
        // The spot value for the planted name keeps the inner space and the Latin letter but drops
        // the outer spaces.
        QCOMPARE(lib.db().scalar(QStringLiteral("SELECT ZJF FROM deB WHERE BH='1YD1-001'")).toString(),
                 QStringLiteral("dcb A"));
    }

    // ------------------------------------------------------------------------------------------
    // Self-made items exchanged with a plain database file
    // ------------------------------------------------------------------------------------------

    void selfMadeExportThenImport() {
        Lib source;
        // Two self-made items with lines: one inserted into a chapter, one in volume 99.
        const std::optional<qint64> a = insertQuotaItem(source.db(), source.id(QStringLiteral("1YD1-002")));
        QVERIFY(a);
        // One material line and one machine line; the material gets a code, a name and amounts so
        // that the import can be checked by value.
        QVERIFY(appendLine(source.db(), QStringLiteral("1YD1-002-1"), 13));
        QVERIFY(
            source.db().exec(QStringLiteral("UPDATE deCJB SET DH='CL0001',MC='光缆',DWYL=2.5,JG=3.5 WHERE "
                                            "BH='1YD1-002-1'")));
        QVERIFY(appendLine(source.db(), QStringLiteral("1YD1-002-1"), 23));
        // A second self-made item, placed by hand in volume 99, chapter 9901, with one machine
        // line.
        QVERIFY(
            source.db().exec(QStringLiteral("INSERT INTO deB(BH,ZLID,FLID,XM,DW,JG,PX,BJ) VALUES('ZB-1','99',"
                                            "'9901','自编甲','个',1.5,(SELECT max(PX)+1 FROM deB),1)")));
        QVERIFY(source.db().exec(
            QStringLiteral("INSERT INTO deCJB(BH,DH,MC,CJLX,PX,DWYL) VALUES('ZB-1','JX1','机',23,1,0.5)")));

        // Writes the BJ 1 items and their lines to a new file under the program folder and returns
        // its path; an empty path means a refusal.
        const QString file =
            exportSelfMadeItems(source.db(), source.env.paths().programFolder, source.prompt);
        QVERIFY(!file.isEmpty());
        QCOMPARE(source.prompt.texts().last(), QStringLiteral("导出自编定额完成！"));
        QCOMPARE(source.prompt.messages.last().caption, QStringLiteral("提示信息"));
        QCOMPARE(QFileInfo(file).absolutePath(),
                 QDir(source.env.paths().programFolder + QStringLiteral("自编定额")).absolutePath());
        // The file name is ZBDEK, seventeen digits, then .mdb.
        QVERIFY(QRegularExpression(QStringLiteral("^ZBDEK\\d{17}\\.mdb$"))
                    .match(QFileInfo(file).fileName())
                    .hasMatch());
        {
            // Opened in its own block, so the handle is destroyed before the import reads the
            // file.
            auto exported = Database::open(file);
            QVERIFY(exported);
            // The library's own definitions: the same columns and the NOCASE number.
            QCOMPARE(exported->columnsOf(QStringLiteral("deB")),
                     source.db().columnsOf(QStringLiteral("deB")));
            QCOMPARE(exported->columnsOf(QStringLiteral("deCJB")),
                     source.db().columnsOf(QStringLiteral("deCJB")));
            // A lower-case lookup finds ZB-1 only if BH kept its NOCASE collation.
            QCOMPARE(exported->scalar(QStringLiteral("SELECT count(*) FROM deB WHERE BH='zb-1'")).toInt(), 1);
            // Only the two BJ 1 items are exported, in their source position order.
            QCOMPARE(
                exported
                    ->scalar(QStringLiteral("SELECT group_concat(BH) FROM (SELECT BH FROM deB ORDER BY PX)"))
                    .toString(),
                QStringLiteral("1YD1-002-1,ZB-1"));
            // Two lines of 1YD1-002-1 plus one of ZB-1.
            QCOMPARE(exported->scalar(QStringLiteral("SELECT count(*) FROM deCJB")).toInt(), 3);
        }

        // A separate working copy receives the import.
        Lib target;
        // Volume 99 and chapter 9901 do not exist yet, so the import must create them.
        QCOMPARE(target.count(QStringLiteral("SELECT count(*) FROM deBM WHERE FLID IN ('99','9901')")), 0);
        // q is one past the target's last position. Each imported item lands at its file position
        // plus q; for example, position 2 with q 100 gives 102.
        const int q = target.count(QStringLiteral("SELECT max(PX)+1 FROM deB"));
        const int filePx = source.count(QStringLiteral("SELECT PX FROM deB WHERE BH='ZB-1'"));
        const QString before = items(target.db());
        // ok, imported and skipped report the outcome, and the summary text goes to the prompt.
        const SelfMadeImport first = importSelfMadeItems(target.db(), file, target.prompt);
        QVERIFY(first.ok);
        QCOMPARE(first.imported, 2);
        QCOMPARE(first.skipped, 0);
        QCOMPARE(target.prompt.texts().last(), QStringLiteral("导入自编定额完成！共导入 2 条定额。"));
        const QueryResult imported =
            target.db().query(QStringLiteral("SELECT ZLID,FLID,PX,BJ,XM,DW,JG FROM deB WHERE BH='ZB-1'"));
        QCOMPARE(imported.size(), size_t(1));
        QCOMPARE(imported.rows[0][0].toString(), QStringLiteral("99"));
        QCOMPARE(imported.rows[0][1].toString(), QStringLiteral("9901"));
        QCOMPARE(imported.rows[0][2].toInt(), filePx + q);
        QCOMPARE(imported.rows[0][3].toInt(), 1);
        QCOMPARE(imported.rows[0][4].toString(), QStringLiteral("自编甲"));
        // Both items end up in volume 99, chapter 9901, even 1YD1-002-1, whose source chapter was
        // 010101.
        QCOMPARE(target.db()
                     .scalar(QStringLiteral("SELECT ZLID||'/'||FLID FROM deB WHERE BH='1YD1-002-1'"))
                     .toString(),
                 QStringLiteral("99/9901"));
        // The lines came along, keeping DWYL 2.5.
        QCOMPARE(target.count(QStringLiteral("SELECT count(*) FROM deCJB WHERE BH='1YD1-002-1'")), 2);
        QCOMPARE(target.db()
                     .scalar(QStringLiteral("SELECT DWYL FROM deCJB WHERE BH='1YD1-002-1' AND CJLX=13"))
                     .toDouble(),
                 2.5);
        // The chapter tree reaches them.
        QCOMPARE(target.count(QStringLiteral(
                     "SELECT count(*) FROM deBM WHERE FLID='99' AND ZLID='99' AND XM='自编定额'")),
                 1);
        QCOMPARE(target.count(QStringLiteral("SELECT count(*) FROM deBM WHERE FLID='9901' AND ZLID='99'")),
                 1);
        // The chapter listing returns both imported items.
        QCOMPARE(chapterItemsByPosition(target.db(), QStringLiteral("9901")).size(), size_t(2));

        // Twice: the numbers exist now, nothing is added and the skip is reported.
        const QString afterFirst = items(target.db());
        const QString linesAfterFirst = lines(target.db());
        // A second import of the same file, whose numbers all exist by now.
        const SelfMadeImport second = importSelfMadeItems(target.db(), file, target.prompt);
        QVERIFY(second.ok);
        QCOMPARE(second.imported, 0);
        QCOMPARE(second.skipped, 2);
        QCOMPARE(target.prompt.texts().last(),
                 QStringLiteral(
                     "导入自编定额完成！共导入 0 条定额。\n编号已存在的 2 条定额（连同其材机）没有导入。"));
        QCOMPARE(items(target.db()), afterFirst);
        QCOMPARE(lines(target.db()), linesAfterFirst);
        // No second set of tree nodes was added.
        QCOMPARE(target.count(QStringLiteral("SELECT count(*) FROM deBM WHERE FLID IN ('99','9901')")), 2);
        // Shows that the first import really changed deB, so the unchanged checks after the second
        // import mean something.
        QVERIFY(before != afterFirst);
        // No attachment named zbdek is left on the library after the import.
        QVERIFY(!target.db().isAttached(QStringLiteral("zbdek")));
    }

    void exportRefusals_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // An emptied deB gives the empty-library message before any other check.
        QTest::newRow("an empty library") << QStringLiteral("DELETE FROM deB") << QStringLiteral("info")
                                          << QStringLiteral("当前定额库为空！");
        // With no setup, the sample as opened gives the no-self-made message. The next row shows
        // that marking one item BJ 1 is enough to get past that check.
        QTest::newRow("no self-made item")
            << QString() << QStringLiteral("info") << QStringLiteral("当前定额库没有自编定额！");
        // With a BJ 1 item present, removing the template BZ/temp.bls turns the refusal into a
        // warning.
        QTest::newRow("the template is missing")
            << QStringLiteral("UPDATE deB SET BJ=1 WHERE BH='1YD1-001'") << QStringLiteral("warning")
            << QStringLiteral("模板文件不存在，导出失败！");
    }
    void exportRefusals() {
        QFETCH(QString, setup);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Lib lib;
        if (!setup.isEmpty())
            QVERIFY(lib.db().exec(setup));
        // Only the warning row removes the template file.
        if (kind == QLatin1String("warning"))
            QVERIFY(QFile::remove(lib.env.paths().programFolder + QStringLiteral("BZ/temp.bls")));
        QVERIFY(exportSelfMadeItems(lib.db(), lib.env.paths().programFolder, lib.prompt).isEmpty());
        // Each refusal shows exactly one message, whose kind, text and caption are all checked.
        QCOMPARE(lib.prompt.messages.size(), 1);
        QCOMPARE(lib.prompt.messages[0].kind, kind);
        QCOMPARE(lib.prompt.messages[0].text, message);
        QCOMPARE(lib.prompt.messages[0].caption, QStringLiteral("提示信息"));
        const QDir folder(lib.env.paths().programFolder + QStringLiteral("自编定额"));
        // No file was written: the folder is absent or holds no files.
        QVERIFY(!folder.exists() || folder.entryList(QDir::Files).isEmpty());
    }

    void importRefusals_data() {
        QTest::addColumn<QByteArray>("content"); // empty: a SQLite file made from `sql`
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        // 64 zero bytes with a signature text written at offset 4. The import must recognise this
        // header and refuse with the message for that format.
        QByteArray access(64, '\0');
        access.replace(4, 15, "Standard Jet DB");
        QTest::newRow("an old Access file")
            << access << QString()
            << QStringLiteral(
                   "文件［x.mdb］是旧的 Access 数据库，不能读取。请导入本程序导出的自编定额文件。");
        // Plain text, not a database at all.
        QTest::newRow("not a database") << QByteArray("just some text\n") << QString()
                                        << QStringLiteral("文件［x.mdb］不是自编定额文件。");
        // A valid database that has deB but lacks deCJB; the message names the missing table.
        QTest::newRow("no line table")
            << QByteArray() << QStringLiteral("CREATE TABLE deB(BH,XM,DW,JG,PG,ZJF,BJ,PX)")
            << QStringLiteral("文件［x.mdb］不是自编定额文件：缺少表 deCJB。");
        // Both tables exist, but deB lacks BJ; the message names the table and the column.
        QTest::newRow("a column missing")
            << QByteArray()
            << QStringLiteral(
                   "CREATE TABLE deB(BH,XM,DW,JG,PG,ZJF,PX); CREATE TABLE deCJB(BH,DH,MC,GG,DW,DWL,DWYL,"
                   "CKYL,JG,LB,PX,CJLX,SGFF,MR)")
            << QStringLiteral("文件［x.mdb］不是自编定额文件：缺少表 deB 的列 BJ。");
    }
    void importRefusals() {
        QFETCH(QByteArray, content);
        QFETCH(QString, sql);
        QFETCH(QString, message);
        Lib lib;
        // The file goes under the environment root, outside the program folder.
        const QString file = lib.env.root() + QStringLiteral("/x.mdb");
        // With no SQL the raw bytes are written; otherwise a database is built from the script.
        if (sql.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        } else {
            auto db = Database::open(file, nullptr, Database::Mode::ReadWriteCreate);
            QVERIFY(db && db->execScript(sql));
        }
        // Snapshot of items, lines and the deBM node count, all of which must stay put.
        const QString before = items(lib.db()) + lines(lib.db());
        const int nodes = lib.count(QStringLiteral("SELECT count(*) FROM deBM"));
        const SelfMadeImport r = importSelfMadeItems(lib.db(), file, lib.prompt);
        QVERIFY(!r.ok);
        // Exactly one prompt text: the refusal.
        QCOMPARE(lib.prompt.texts(), QStringList{message});
        QCOMPARE(items(lib.db()) + lines(lib.db()), before);
        QCOMPARE(lib.count(QStringLiteral("SELECT count(*) FROM deBM")), nodes);
        // The refused file leaves no attachment named zbdek behind.
        QVERIFY(!lib.db().isAttached(QStringLiteral("zbdek")));
    }

    void aFailingImportChangesNothing() {
        Lib lib;
        const QString file = lib.env.root() + QStringLiteral("/bad.mdb");
        {
            auto db = Database::open(file, nullptr, Database::Mode::ReadWriteCreate);
            QVERIFY(db);
            // The scratch file gets deB and deCJB from the library's own CREATE statements in
            // sqlite_master, so its structure passes the import checks and only the trigger can
            // fail.
            for (const QString& table : {QStringLiteral("deB"), QStringLiteral("deCJB")})
                QVERIFY(db->execScript(
                    lib.db()
                        .scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name=?1"), {table})
                        .toString()));
            // Two items, where the second one's line has the code BAD.
            QVERIFY(db->execScript(QStringLiteral(
                "INSERT INTO deB(BH,XM,PX,BJ) VALUES('ZB-1','一',1,1),('ZB-2','二',2,1);"
                "INSERT INTO deCJB(BH,DH,CJLX,PX) VALUES('ZB-1','A',13,1),('ZB-2','BAD',13,1);")));
        }
        // The second item's line cannot be written: the first item must not stay behind alone.
        QVERIFY(
            lib.db().execScript(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.deCJB WHEN "
                                               "NEW.DH='BAD' BEGIN SELECT RAISE(ABORT,'坏行'); END;")));
        // The temp trigger lives on the library connection and refuses any line with DH BAD
        // inserted into main.deCJB, which strikes while the second item is being written.
        const QString before = items(lib.db()) + lines(lib.db());
        const int nodes = lib.count(QStringLiteral("SELECT count(*) FROM deBM"));
        const SelfMadeImport r = importSelfMadeItems(lib.db(), file, lib.prompt);
        QVERIFY(!r.ok);
        QCOMPARE(r.imported, 0);
        // The failure text starts with a fixed prefix and carries the trigger's raise message, as
        // the next check requires.
        QVERIFY2(lib.prompt.texts().last().startsWith(QStringLiteral("导入自编定额失败，定额库没有改变：")),
                 qPrintable(lib.prompt.texts().last()));
        QVERIFY(lib.prompt.texts().last().contains(QStringLiteral("坏行")));
        // ZB-1 is gone as well, and the tree gained no nodes.
        QCOMPARE(items(lib.db()) + lines(lib.db()), before);
        QCOMPARE(lib.count(QStringLiteral("SELECT count(*) FROM deBM")), nodes);
    }

    // Each edit changes several rows; when a later statement fails, the earlier ones must not
    // stay behind (a shift without its item, an item renamed without its lines).
    void aFailingStatementLeavesTheLibraryAsItWas_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("trigger"); // the event and condition that refuse
        // Each trigger refuses a statement that runs after an earlier one of the same edit, as the
        // row names describe.
        QTest::newRow("insert: the shift runs, the new item is refused")
            << QStringLiteral("insert") << QStringLiteral("BEFORE INSERT ON deB");
        QTest::newRow("delete: item and lines go, closing the gap is refused")
            << QStringLiteral("delete") << QStringLiteral("BEFORE UPDATE ON deB");
        QTest::newRow("borrow: name taken and lines deleted, the copy is refused")
            << QStringLiteral("borrow") << QStringLiteral("BEFORE INSERT ON deCJB");
        QTest::newRow("renumber: lines moved, the item is refused")
            << QStringLiteral("renumber") << QStringLiteral("BEFORE UPDATE OF BH ON deB");
        QTest::newRow("line insert: the shift runs, the line is refused")
            << QStringLiteral("insert line") << QStringLiteral("BEFORE INSERT ON deCJB");
        QTest::newRow("line delete: the line goes, closing the gap is refused")
            << QStringLiteral("delete line") << QStringLiteral("BEFORE UPDATE ON deCJB");
        // Only the row of 1YD1-003 refuses, so without rollback the rows tidied before it would
        // stay changed.
        QTest::newRow("search keys: one row in the middle is refused")
            << QStringLiteral("keys") << QStringLiteral("BEFORE UPDATE ON deB WHEN OLD.BH='1YD1-003'");
    }
    void aFailingStatementLeavesTheLibraryAsItWas() {
        QFETCH(QString, command);
        QFETCH(QString, trigger);
        Lib lib;
        Database& db = lib.db();
        const qint64 item = lib.id(QStringLiteral("1YD1-002"));
        // The first material line of 1YD1-001 by position, used by the line commands.
        const qint64 firstMaterial =
            db.scalar(
                  QStringLiteral("SELECT ID FROM deCJB WHERE BH='1YD1-001' AND CJLX=13 ORDER BY PX LIMIT 1"))
                .toLongLong();
        QVERIFY(item > 0 && firstMaterial > 0);
        // Keys that tidying would change, so that a kept half shows.
        QVERIFY(db.exec(QStringLiteral("UPDATE deB SET ZJF=''")));
        // The trigger is the data column's event plus a body that aborts with a fixed message, so
        // the failing statement's error carries that text.
        QVERIFY(db.execScript(QStringLiteral("CREATE TEMP TRIGGER refuse ") + trigger +
                              QStringLiteral(" BEGIN SELECT RAISE(ABORT,'拒绝'); END;")));
        const QString before = items(db) + lines(db);
        // Starts true, so a command that did not run would fail the check below.
        bool done = true;
        if (command == QLatin1String("insert"))
            done = insertQuotaItem(db, item).has_value();
        else if (command == QLatin1String("delete"))
            done = deleteQuotaItem(db, item);
        else if (command == QLatin1String("borrow"))
            done = borrowQuotaLines(db, QStringLiteral("1YD1-001"), QStringLiteral("1YD1-003")) ==
                   BorrowResult::Done;
        else if (command == QLatin1String("renumber")) {
            QString why;
            done = renumberQuotaItem(db, item, QStringLiteral("ZB-001"), &why);
            // The renumber reason must carry the database error text.
            QVERIFY(why.contains(QStringLiteral("拒绝")));
        } else if (command == QLatin1String("insert line"))
            done = insertLineBefore(db, firstMaterial).has_value();
        else if (command == QLatin1String("delete line"))
            done = deleteLine(db, firstMaterial).has_value();
        else
            done = tidyQuotaSearchKeys(db, nullptr);
        QVERIFY(!done);
        // No transaction is left open after the failure.
        QVERIFY(!db.inTransaction());
        // The connection records the failure text of the aborted statement.
        QVERIFY(db.lastFailure().contains(QStringLiteral("拒绝")));
        // The dumps include PX and ZJF, so a half-made shift or a half-tidied key would show.
        QCOMPARE(items(db) + lines(db), before);
    }

    void rulesFailingHalfWayStayAsTheyWere_data() {
        QTest::addColumn<bool>("insert");
        QTest::newRow("insert: the shift runs, the rule is refused") << true;
        QTest::newRow("delete: the rule goes, closing the gap is refused") << false;
    }
    void rulesFailingHalfWayStayAsTheyWere() {
        QFETCH(bool, insert);
        Rules rules;
        const qint64 first =
            rules.db->scalar(QStringLiteral("SELECT ID FROM glDETZ WHERE SM='甲'")).toLongLong();
        // Aborts every INSERT or every UPDATE on glDETZ, depending on the row.
        QVERIFY(rules.db->execScript(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE ") +
                                     (insert ? QStringLiteral("INSERT") : QStringLiteral("UPDATE")) +
                                     QStringLiteral(" ON glDETZ BEGIN SELECT RAISE(ABORT,'拒绝'); END;")));
        const QString before = dump(*rules.db, QStringLiteral("SELECT * FROM glDETZ ORDER BY ID"));
        // insertRuleBefore reports failure through an empty optional, deleteRule through false.
        QVERIFY(insert ? !insertRuleBefore(*rules.db, first) : !deleteRule(*rules.db, first));
        // Every column of every rule matches the state before the call.
        QCOMPARE(dump(*rules.db, QStringLiteral("SELECT * FROM glDETZ ORDER BY ID")), before);
    }

    void duplicateNumbersInsideAFileComeOnce() {
        Lib lib;
        const QString file = lib.env.root() + QStringLiteral("/dup.mdb");
        {
            auto db = Database::open(file, nullptr, Database::Mode::ReadWriteCreate);
            QVERIFY(db);
            // Untyped tables whose numbers ZB-9 and zb-9 differ only in case, plus one line for
            // ZB-9.
            QVERIFY(db->execScript(
                QStringLiteral("CREATE TABLE deB(BH,XM,DW,JG,PG,ZJF,BJ,PX); CREATE TABLE "
                               "deCJB(BH,DH,MC,GG,DW,DWL,DWYL,CKYL,JG,LB,"
                               "PX,CJLX,SGFF,MR);"
                               "INSERT INTO deB(BH,XM,PX,BJ) VALUES('ZB-9','一',1,1),('zb-9','二',2,1);"
                               "INSERT INTO deCJB(BH,DH,CJLX,PX,MR) VALUES('ZB-9','A',13,1,1);")));
        }
        // Numbers that differ only in case count once within a file; the second is imported
        // nowhere and reported as skipped.
        const SelfMadeImport r = importSelfMadeItems(lib.db(), file, lib.prompt);
        QVERIFY(r.ok);
        QCOMPARE(r.imported, 1);
        QCOMPARE(r.skipped, 1);
        QCOMPARE(lib.count(QStringLiteral("SELECT count(*) FROM deB WHERE BH='ZB-9'")), 1);
        // The single line is brought across only once.
        QCOMPARE(lib.count(QStringLiteral("SELECT count(*) FROM deCJB WHERE BH='ZB-9'")), 1);
    }

    // ------------------------------------------------------------------------------------------
    // Adjustment rules
    // ------------------------------------------------------------------------------------------

    void ruleInsertAndDelete() {
        Rules rules;
        const qint64 second =
            rules.db->scalar(QStringLiteral("SELECT ID FROM glDETZ WHERE SM='乙'")).toLongLong();
        // The new rule goes before 乙 and takes its position 2, while 乙 and 丙 move to 3 and 4.
        const std::optional<qint64> id = insertRuleBefore(*rules.db, second);
        QVERIFY(id);
        QCOMPARE(rules.order(), QStringLiteral("甲|1\n|2\n乙|3\n丙|4"));
        const QueryResult r = rules.db->query(
            QStringLiteral("SELECT QSH,ZZH,TJ,GR,JX,YB,bzGR,XJ,LB FROM glDETZ WHERE ID=?1"), {*id});
        // The new rule copies QSH and ZZH from the rule it was inserted before, with TJ 1 and the
        // other listed fields 0. Its SM is empty, which the order dump shows as |2.
        QCOMPARE(
            dump(*rules.db,
                 QStringLiteral("SELECT QSH,ZZH,TJ,GR,JX,YB,bzGR,XJ,LB FROM glDETZ WHERE ID=%1").arg(*id)),
            QStringLiteral("1YD2-001|1YD2-009|1|0|0|0|0|0|0"));
        // A new key, never one a deleted rule had.
        QVERIFY(*id > 3);
        // Deleting 乙 closes the gap: 丙 moves from 4 to 3.
        QVERIFY(deleteRule(*rules.db, second));
        QCOMPARE(rules.order(), QStringLiteral("甲|1\n|2\n丙|3"));
        // Then the unnamed rule goes, leaving positions 1 and 2.
        QVERIFY(deleteRule(*rules.db, *id));
        QCOMPARE(rules.order(), QStringLiteral("甲|1\n丙|2"));
    }

    void restoringOneCoefficient_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QString>("after"); // GR|JX|YB
        // Restoring JX copies bzJX 1.15 into JX. GR stays 2, though it differs from its standard
        // as well.
        QTest::newRow("machine, whatever labour holds")
            << QStringLiteral("JX") << true << QStringLiteral("2|1.15|1.2");
        // GR takes bzGR 1.1, and JX stays 3.
        QTest::newRow("labour") << QStringLiteral("GR") << true << QStringLiteral("1.1|3|1.2");
        // YB already equals bzYB, so nothing changes and false is returned.
        QTest::newRow("instrument equals its standard")
            << QStringLiteral("YB") << false << QStringLiteral("2|3|1.2");
        // A column that is not a coefficient is refused, and all three values stay as they were.
        QTest::newRow("not a coefficient") << QStringLiteral("SM") << false << QStringLiteral("2|3|1.2");
    }
    void restoringOneCoefficient() {
        QFETCH(QString, column);
        QFETCH(bool, restored);
        QFETCH(QString, after);
        Rules rules;
        const qint64 id =
            rules.db->scalar(QStringLiteral("SELECT ID FROM glDETZ WHERE SM='乙'")).toLongLong();
        QCOMPARE(restoreRuleCoefficient(*rules.db, id, column), restored);
        QCOMPARE(dump(*rules.db, QStringLiteral("SELECT GR,JX,YB FROM glDETZ WHERE ID=%1").arg(id)), after);
    }
};

QUARNO_TEST(QuotaLibraryMaintenanceTest)
#include "QuotaLibraryMaintenanceTest.moc"
