/*
 * Tests the table4 functions behind the Table 4 line grid: typed cells and the amount rule, line
 * positions after insert, delete and move, blank-line handling, opening lists and analysing main
 * materials from Table 3A (B3Y_B), bulk commands, library picks, exchange rates, and reading the
 * computed rows from B4_DY. The helpers write B4 lines, quota lines and their main materials
 * straight into the tables with the same figures in the plain, cs and sj columns. Tests that need
 * later tables build a FeeChain and a CalcDriver, so that leaving a page carries the results
 * through to Table 1, where they are checked with b1Column and JBXX.GCZJ.
 */
#include "Table4Lines.h"
#include "../calc/Table4Fixtures.h"
#include "CalcDriver.h"
#include "FeeChain.h"
#include "Table4Calc.h"
#include "Table5Calc.h"
#include "TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace quarno;
using namespace quarno::test;

namespace {

// Lines of list `entry` as "name:PX" in position order.
QStringList order(ProjectFixture& f, int entry) {
    // A NULL name reads as empty, so a blank line shows as ":n"; sorting by PX and then ID gives
    // twin positions a stable order.
    QStringList out;
    for (const auto& row :
         f.project
             ->query("SELECT coalesce(MC,''), PX FROM B4 WHERE GCID=?1 AND XMLX=?2 ORDER BY PX, ID",
                     {f.gcid, entry})
             .rows)
        out << row[0].toString() + QLatin1Char(':') + row[1].toString();
    return out;
}

qint64 addLine(ProjectFixture& f, int entry, const QString& mc, int px, double sl = 1, double jg = 10,
               int lb = 0, int ly = 0, const QString& gg = QString()) {
    // The same quantity and price go into the plain, cs and sj variants, and each amount is
    // round(sl×jg, 2); a null gg binds NULL, which lets the picking test tell NULL models from
    // empty ones.
    f.project->exec(
        "INSERT INTO B4(GCID,MC,GG,DW,SL,csSL,sjSL,JG,csJG,sjJG,JE,csJE,sjJE,LB,LY,XMLX,PX) "
        "VALUES(?1,?2,?8,'个',?3,?3,?3,?4,?4,?4,round(?3*?4,2),round(?3*?4,2),round(?3*?4,2),?5,?6,?7,?9)",
        {f.gcid, mc, sl, jg, lb, ly, entry, gg.isNull() ? QVariant() : QVariant(gg), px});
    const qint64 id = f.project->lastInsertId();
    // ZLID and FLID are set to the new ID padded to five digits, the form a filled line has; it
    // needs the ID, so it runs as a second statement.
    f.project->exec("UPDATE B4 SET ZLID=printf('%05d',ID), FLID=printf('%05d',ID) WHERE ID=?1", {id});
    return id;
}

qint64 idOf(ProjectFixture& f, int entry, const QString& mc) {
    // Returns 0 when no line of that list has the name.
    return f.project->scalar("SELECT ID FROM B4 WHERE GCID=?1 AND XMLX=?2 AND MC=?3", {f.gcid, entry, mc}, 0)
        .toLongLong();
}

double valueOf(ProjectFixture& f, qint64 id, const QString& col) {
    // coalesce makes a NULL column read as 0; the column name is spliced into the SQL text.
    return f.project->scalar(QStringLiteral("SELECT coalesce(%1,0) FROM B4 WHERE ID=?1").arg(col), {id})
        .toDouble();
}

// A main-material line of a quota line of Table 3A.
void addMainMaterial(ProjectFixture& f, qint64 item, const QString& mc, double sl, double jg) {
    // Each material line is written with CJLX 13, the code the analysis tests filter on, and with
    // LB and LY 10; the quota line's ID goes into DEID.
    f.project->exec(
        "INSERT INTO B3Y_B(GCID,DEID,DH,MC,GG,DW,SL,csSL,sjSL,JG,csJG,sjJG,JE,csJE,sjJE,LB,LY,CJLX,"
        "DEPX) VALUES(?1,?2,'CL',?3,'','m',?4,?4,?4,?5,?5,?5,round(?4*?5,2),round(?4*?5,2),"
        "round(?4*?5,2),10,10,13,1)",
        {f.gcid, item, mc, sl, jg});
}

qint64 addQuotaLine(ProjectFixture& f, int px) {
    // ZLID and FLID come from px padded to five digits, and the returned ID is what
    // addMainMaterial takes as its item.
    f.project->exec("INSERT INTO B3J(GCID,ZLID,FLID,BH,XM,PX) VALUES(?1,printf('%05d',?2),printf('%05d',?2),"
                    "'1YD1-001','a',?2)",
                    {f.gcid, px});
    return f.project->lastInsertId();
}

} // namespace

class Table4LinesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A typed cell and the figures of the line afterwards, per page, edited column, digits and
    // rate (yuan per 100). Prices keep the digits; amounts are always two decimals.
    void amountRule_data() {
        QTest::addColumn<bool>("imported");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("sl");
        QTest::addColumn<double>("jg");
        QTest::addColumn<double>("wbjg");
        QTest::addColumn<int>("digits");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("expJG");
        QTest::addColumn<double>("expWBJG");
        QTest::addColumn<double>("expJE");
        QTest::addColumn<double>("expWBJE");
        // Rows list the page, variant prefix, edited column, typed text, starting SL/JG/WBJG,
        // digits and rate (yuan per 100 foreign units), then the expected JG, WBJG, JE and WBJE.
        QTest::newRow("domestic quantity")
            << false << ""
            << "SL"
            << "3" << 0.0 << 2.35 << 0.0 << 2 << 0.0 << 2.35 << 0.0 << 7.05 << 0.0;
        // 1.2345 at 2 digits is stored as 1.23, and the amount uses the stored price: 2 × 1.23 =
        // 2.46; at 3 digits 1.235 × 2 = 2.47.
        QTest::newRow("domestic price rounded to digits")
            << false << ""
            << "JG"
            << "1.2345" << 2.0 << 0.0 << 0.0 << 2 << 0.0 << 1.23 << 0.0 << 2.46 << 0.0;
        QTest::newRow("domestic price, 3 digits")
            << false << ""
            << "JG"
            << "1.2345" << 2.0 << 0.0 << 0.0 << 3 << 0.0 << 1.235 << 0.0 << 2.47 << 0.0;
        // A half cent rounds up: 0.125 becomes 0.13.
        QTest::newRow("domestic price half cent")
            << false << ""
            << "JG"
            << "0.125" << 1.0 << 0.0 << 0.0 << 2 << 0.0 << 0.13 << 0.0 << 0.13 << 0.0;
        // An empty quantity is stored as 0, so the amount is 0 while the price stays.
        QTest::newRow("empty quantity counts 0")
            << false << ""
            << "SL"
            << "" << 5.0 << 4.0 << 0.0 << 2 << 0.0 << 4.0 << 0.0 << 0.0 << 0.0;
        // Foreign price 100 at 683.46 per 100 gives JG 683.46; with quantity 2, JE 1366.92 and
        // WBJE 200.
        QTest::newRow("imported foreign price")
            << true << ""
            << "WBJG"
            << "100" << 2.0 << 0.0 << 0.0 << 2 << 683.46 << 683.46 << 100.0 << 1366.92 << 200.0;
        // A yuan price of 123.456 is first rounded to 123.46, then converted back: 123.46 / 6.8 ≈
        // 18.156, stored as 18.16, so WBJE is 2 × 18.16 = 36.32.
        QTest::newRow("imported yuan price")
            << true << ""
            << "JG"
            << "123.456" << 2.0 << 0.0 << 0.0 << 2 << 680.0 << 123.46 << 18.16 << 246.92 << 36.32;
        // Editing only the quantity leaves both prices alone even though a rate of 700 is passed:
        // 4 × 683.46 = 2733.84 and 4 × 100 = 400.
        QTest::newRow("imported quantity keeps prices")
            << true << ""
            << "SL"
            << "4" << 1.0 << 683.46 << 100.0 << 2 << 700.0 << 683.46 << 100.0 << 2733.84 << 400.0;
        // With rate 0 the foreign price is not converted; JG stays 10, giving JE 20 and WBJE 100.
        QTest::newRow("imported without a rate converts nothing")
            << true << ""
            << "WBJG"
            << "50" << 2.0 << 10.0 << 0.0 << 2 << 0.0 << 10.0 << 50.0 << 20.0 << 100.0;
        QTest::newRow("first review quantity")
            << false << "cs"
            << "SL"
            << "2.5" << 1.0 << 3.0 << 0.0 << 2 << 0.0 << 3.0 << 0.0 << 7.5 << 0.0;
        // In the sj variant at 4 digits: 1.23456 becomes 1.2346, JG = 1.2346 × 6.8346 ≈ 8.438, JE
        // = 3 × 8.438 = 25.31 after rounding, and WBJE = 3 × 1.2346 = 3.70.
        QTest::newRow("audit foreign price, 4 digits")
            << true << "sj"
            << "WBJG"
            << "1.23456" << 3.0 << 0.0 << 0.0 << 4 << 683.46 << 8.438 << 1.2346 << 25.31 << 3.7;
    }
    void amountRule() {
        QFETCH(bool, imported);
        QFETCH(QString, prefix);
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(double, sl);
        QFETCH(double, jg);
        QFETCH(double, wbjg);
        QFETCH(int, digits);
        QFETCH(double, rate);
        ProjectFixture f;
        QVERIFY(f.isValid());
        // Entry 43 is the imported equipment list and 13 the domestic one.
        const int entry = imported ? 43 : 13;
        // The prefix picks which variant's columns setCell reads and writes.
        WorkContext ctx = f.context(f.gcid, prefix);
        const qint64 id = table4::insertBlankLine(ctx, entry);
        // The blank line is seeded with the row's starting figures in the prefixed columns before
        // the cell is typed.
        f.project->exec(QStringLiteral("UPDATE B4 SET %1SL=?2, %1JG=?3, %1WBJG=?4 WHERE ID=?1").arg(prefix),
                        {id, sl, jg, wbjg});
        QVERIFY(table4::setCell(ctx, id, column, typed, imported, digits, rate));
        QTEST(valueOf(f, id, prefix + "JG"), "expJG");
        QTEST(valueOf(f, id, prefix + "WBJG"), "expWBJG");
        QTEST(valueOf(f, id, prefix + "JE"), "expJE");
        QTEST(valueOf(f, id, prefix + "WBJE"), "expWBJE");
        // The other variants are left alone.
        if (!prefix.isEmpty())
            QCOMPARE(valueOf(f, id, "JE"), 0.0);
    }

    // The rule itself, as the builder and the library pane reach it.
    void amountRuleFunction() {
        using table4::Edited;
        // The fields are quantity, price, foreign price, amount and foreign amount; the foreign
        // price is derived as 123.46 / 6.8 = 18.16.
        table4::LineFigures in{2, 123.46, 0, 0, 0};
        const auto out = table4::applyAmountRule(in, Edited::Price, true, 2, 680);
        QCOMPARE(out.wbjg, 18.16);
        QCOMPARE(out.je, 246.92);
        QCOMPARE(out.wbje, 36.32);
        // 3 × 1.115 = 3.345, rounded to 3.35; the foreign price of 9 is passed through untouched
        // because the line is not imported.
        const auto domestic = table4::applyAmountRule({3, 1.115, 9, 0, 0}, Edited::Quantity, false, 3, 680);
        QCOMPARE(domestic.je, 3.35);
        QCOMPARE(domestic.wbjg, 9.0); // a domestic line never converts
        QCOMPARE(domestic.wbje, 0.0);
    }

    // Text that does not read changes nothing; codes accept names and numbers.
    void typedCodesAndRefusals_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QVariant>("stored");
        // A category or source may be typed as its name or its number; 附加二 is stored as 72 and 单列
        // as 50, and an empty text clears the category to 0.
        QTest::newRow("category name") << "LB"
                                       << "附加二" << true << "LB" << QVariant(72);
        QTest::newRow("category cleared") << "LB"
                                          << "" << true << "LB" << QVariant(0);
        QTest::newRow("source name") << "LY"
                                     << "单列" << true << "LY" << QVariant(50);
        QTest::newRow("source number") << "LY"
                                       << "30" << true << "LY" << QVariant(30);
        // An unknown name is refused and the line keeps the 20 it was made with, just as junk
        // quantities and a comma decimal leave SL 1 and JG 10.
        QTest::newRow("source unknown name") << "LY"
                                             << "自备" << false << "LY" << QVariant(20);
        QTest::newRow("quantity junk") << "SL"
                                       << "3a" << false << "SL" << QVariant(1.0);
        QTest::newRow("price junk") << "JG"
                                    << "1,5" << false << "JG" << QVariant(10.0);
        // A remark is stored verbatim, quote and percent sign included.
        QTest::newRow("remark") << "BeiZhu"
                                << "O'Neil 100%" << true << "BeiZhu" << QVariant("O'Neil 100%");
    }
    void typedCodesAndRefusals() {
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, check);
        QFETCH(QVariant, stored);
        ProjectFixture f;
        QVERIFY(f.isValid());
        WorkContext ctx = f.context(f.gcid);
        // The line starts with LB 60 and LY 20, the values a refused code must leave.
        const qint64 id = addLine(f, 3, "光缆", 1, 1, 10, 60, 20);
        QCOMPARE(table4::setCell(ctx, id, column, typed, false, 2, 0), accepted);
        const QVariant v =
            f.project->scalar(QStringLiteral("SELECT %1 FROM B4 WHERE ID=?1").arg(check), {id});
        // Text columns are compared as strings and the rest as numbers, so 72 and 72.0 match.
        if (stored.typeId() == QMetaType::QString)
            QCOMPARE(v.toString(), stored.toString());
        else
            QCOMPARE(v.toDouble(), stored.toDouble());
    }

    // Positions after each command stay 1..n in the old order.
    void positions_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<QStringList>("expected");
        // Inserting before c takes c's position, 3, and shifts c and everything after it by one.
        QTest::newRow("insert before c")
            << "insert" << QStringList{"c"} << QStringList{"a:1", "b:2", ":3", "c:4", "d:5", "e:6"};
        QTest::newRow("append") << "append" << QStringList{}
                                << QStringList{"a:1", "b:2", "c:3", "d:4", "e:5", ":6"};
        QTest::newRow("delete one") << "delete" << QStringList{"b"}
                                    << QStringList{"a:1", "c:2", "d:3", "e:4"};
        QTest::newRow("delete two adjacent")
            << "delete" << QStringList{"b", "c"} << QStringList{"a:1", "d:2", "e:3"};
        QTest::newRow("delete two apart")
            << "delete" << QStringList{"a", "d"} << QStringList{"b:1", "c:2", "e:3"};
        QTest::newRow("delete last") << "delete" << QStringList{"e"}
                                     << QStringList{"a:1", "b:2", "c:3", "d:4"};
        QTest::newRow("move up") << "up" << QStringList{"c"}
                                 << QStringList{"a:1", "c:2", "b:3", "d:4", "e:5"};
        QTest::newRow("move down") << "down" << QStringList{"a"}
                                   << QStringList{"b:1", "a:2", "c:3", "d:4", "e:5"};
        QTest::newRow("move up the first")
            << "up" << QStringList{"a"} << QStringList{"a:1", "b:2", "c:3", "d:4", "e:5"};
        QTest::newRow("move down the last")
            << "down" << QStringList{"e"} << QStringList{"a:1", "b:2", "c:3", "d:4", "e:5"};
    }
    void positions() {
        QFETCH(QString, command);
        QFETCH(QStringList, targets);
        QFETCH(QStringList, expected);
        ProjectFixture f;
        QVERIFY(f.isValid());
        WorkContext ctx = f.context(f.gcid);
        int px = 0;
        // Five lines a to e sit at positions 1 to 5 on list 13, and one line on list 23 must keep
        // its position through every command.
        for (const char* mc : {"a", "b", "c", "d", "e"})
            addLine(f, 13, QString::fromLatin1(mc), ++px);
        addLine(f, 23, "other list", 1);
        QList<qint64> ids;
        for (const QString& t : targets)
            ids << idOf(f, 13, t);
        if (command == "insert")
            QVERIFY(table4::insertBlankLine(ctx, 13, int(valueOf(f, ids[0], "PX"))) > 0);
        else if (command == "append")
            QVERIFY(table4::insertBlankLine(ctx, 13) > 0);
        else if (command == "delete")
            QVERIFY(table4::deleteSelectedLines(ctx, 13, ids, nullptr));
        else
            QCOMPARE(table4::moveLine(ctx, 13, ids[0], command == "up" ? -1 : 1),
                     expected != QStringList({"a:1", "b:2", "c:3", "d:4", "e:5"}));
        QCOMPARE(order(f, 13), expected);
        QCOMPARE(order(f, 23), QStringList{"other list:1"});
    }

    // Several lines go after one question; No keeps them.
    void deleteSeveralAsks_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("left");
        QTest::newRow("yes") << true << 1;
        QTest::newRow("no") << false << 3;
    }
    void deleteSeveralAsks() {
        QFETCH(bool, yes);
        QFETCH(int, left);
        ProjectFixture f;
        QVERIFY(f.isValid());
        WorkContext ctx = f.context(f.gcid);
        // Two of the three lines are selected, and the prompt's queued answer decides whether they
        // go.
        const QList<qint64> ids{addLine(f, 43, "a", 1), addLine(f, 43, "b", 2)};
        addLine(f, 43, "c", 3);
        f.prompt.answers.push_back(yes ? Answer::Yes : Answer::No);
        QCOMPARE(table4::deleteSelectedLines(ctx, 43, ids, &f.prompt), yes);
        QCOMPARE(f.prompt.texts(), QStringList{"确实要删除选择的设备吗？"});
        QCOMPARE(table4::lineCount(ctx, 43), left);
        if (yes)
            QCOMPARE(order(f, 43), QStringList{"c:1"});
    }

    // An unfinished line is found by its ID: a filled line sharing its position (an old file)
    // is never marked, and leaving removes only lines left blank; a remark makes a line stay.
    void blankLinesByIdentity() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        WorkContext ctx = f.context(f.gcid);
        addLine(f, 13, "a", 1);
        addLine(f, 13, "b", 2);
        // The twin shares position 2 with b, as in an older file.
        addLine(f, 13, "b twin", 2);
        const qint64 blank = table4::insertBlankLine(ctx, 13, 2);
        const qint64 remark = table4::insertBlankLine(ctx, 13);
        // A new blank line gets the ZLID "LS" plus its ID padded to five digits.
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4 WHERE XMLX=13 AND ZLID LIKE 'LS%'").toInt(), 2);
        QCOMPARE(f.project->scalar("SELECT ZLID FROM B4 WHERE ID=?1", {blank}).toString(),
                 QStringLiteral("LS%1").arg(blank, 5, 10, QLatin1Char('0')));
        // Typing a remark turns the ZLID into the plain padded ID, so that line is no longer
        // treated as blank.
        QVERIFY(table4::setCell(ctx, remark, "BeiZhu", "待定", false, 2, 0));
        QCOMPARE(f.project->scalar("SELECT ZLID FROM B4 WHERE ID=?1", {remark}).toString(),
                 QStringLiteral("%1").arg(remark, 5, 10, QLatin1Char('0')));
        // Leaving with base 10, which covers list 13, removes only the one blank line, leaving a,
        // b, b twin and the remark line.
        table4::leaveList(ctx, 10, true, Table4Options{});
        QCOMPARE(order(f, 13).size(), 4);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4 WHERE ID=?1", {blank}).toInt(), 0);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4 WHERE ID=?1", {remark}).toInt(), 1);
    }

    // Opening an empty list: one blank line; the domestic materials come from Table 3A when they
    // do not follow it automatically.
    void openingAnEmptyList_data() {
        QTest::addColumn<int>("base");
        QTest::addColumn<bool>("follows");
        QTest::addColumn<QStringList>("lines");
        // The list shown is base + 3; with base 0 and no following, the two main materials of
        // Table 3A fill it, and otherwise one blank line is added.
        QTest::newRow("materials, analysed") << 0 << false << QStringList{"光缆:1", "钢绞线:2"};
        QTest::newRow("materials, following Table 3A") << 0 << true << QStringList{":1"};
        QTest::newRow("equipment") << 10 << false << QStringList{":1"};
    }
    void openingAnEmptyList() {
        QFETCH(int, base);
        QFETCH(bool, follows);
        QFETCH(QStringList, lines);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 item = addQuotaLine(f, 1);
        addMainMaterial(f, item, "光缆", 10, 2.5);
        addMainMaterial(f, item, "钢绞线", 3, 8);
        WorkContext ctx = f.context(f.gcid);
        table4::openList(ctx, base, true, follows);
        QCOMPARE(order(f, base + 3), lines);
        // A second open with lines present adds nothing and does not analyse again.
        table4::openList(ctx, base, true, follows); // a list with lines is left as it is
        QCOMPARE(order(f, base + 3), lines);
    }

    // With the analysis off, only the first opening of the work's materials analyses Table 3A: a
    // list the user emptied stays empty when it is refreshed, left and opened again, and after a
    // quantity of Table 3A changed and Table 3 was left.
    void emptiedListStaysEmpty_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("删除全部材料") << "all";
        QTest::newRow("删除数量为零的材料") << "zero";
        QTest::newRow("deleting the last line") << "last";
    }
    void emptiedListStaysEmpty() {
        QFETCH(QString, command);
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = f.gcid;
        // b4FXZC 0 turns the automatic analysis off, which the context settings must reflect.
        setParameter(f, g, "b4FXZC", "0");
        const qint64 item = addQuotaLine(f, 1);
        addMainMaterial(f, item, "光缆", 10, 2.5);
        CalcDriver driver(*f.dm, *f.project, g, &chain);
        WorkContext& ctx = driver.context();
        QVERIFY(!ctx.settings.b4FXZC);
        // The first open analyses Table 3A and sets the opened mark; every later open relies on
        // that mark to skip the analysis.
        QVERIFY(!table4::materialsOpenedBefore(ctx));
        table4::openList(ctx, 0, true, false);
        QCOMPARE(order(f, 3), QStringList{"光缆:1"});
        QVERIFY(table4::materialsOpenedBefore(ctx));
        if (command == QLatin1String("all")) {
            f.prompt.answers.push_back(Answer::Yes);
            // Bulk tag 1 deletes all lines and tag 2 deletes the lines with zero quantity;
            // kindWord(0) gives the word used in the question for materials.
            QVERIFY(table4::bulkDeleteOrClear(ctx, 3, 1, table4::kindWord(0), &f.prompt));
        } else if (command == QLatin1String("zero")) {
            QVERIFY(table4::setCell(ctx, idOf(f, 3, "光缆"), "SL", "0", false, 2, 0));
            f.prompt.answers.push_back(Answer::Yes);
            QVERIFY(table4::bulkDeleteOrClear(ctx, 3, 2, table4::kindWord(0), &f.prompt));
        } else {
            QVERIFY(table4::deleteSelectedLines(ctx, 3, {idOf(f, 3, "光缆")}, &f.prompt));
        }
        const QStringList blank{":1"};
        // Reopening gives only a blank line, and leaving removes it again, so the list is empty
        // between visits.
        table4::openList(ctx, 0, true, false); // the refresh after the command
        QCOMPARE(order(f, 3), blank);
        table4::leaveList(ctx, 0, true, chain.table4Options());
        QCOMPARE(order(f, 3), QStringList{});
        table4::openList(ctx, 0, true, false);
        QCOMPARE(order(f, 3), blank);
        table4::leaveList(ctx, 0, true, chain.table4Options());

        // Changing Table 3A quantities and leaving Table 3 with both marks set must still not
        // refill the list.
        f.project->exec("UPDATE B3Y_B SET SL=20, JE=50 WHERE GCID=?1 AND CJLX=13", {g});
        driver.marks().table3 = driver.marks().itemMaterials = kMarkChanged;
        driver.OnLeavePage(EditorPage::Table3, EditorPage::Table4Domestic);
        table4::openList(ctx, 0, true, false);
        QCOMPARE(order(f, 3), blank);
        // The user still asks for it (over the blank line: asked, and answered).
        f.prompt.answers.push_back(Answer::Yes);
        // The explicit analysis asks first because the blank line is there, and the Yes answer
        // brings 光缆 back.
        QVERIFY(table4::analyseFromTable3A(ctx, &f.prompt));
        QCOMPARE(order(f, 3), QStringList{"光缆:1"});
    }

    // The mark of an opened list belongs to its work: copied with the parameters of another work
    // (a new work made like the current one), the new work's first opening still analyses.
    void openedMarkOfAnotherWork() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        addMainMaterial(f, addQuotaLine(f, 1), "光缆", 10, 2.5);
        // The opened mark holds a work ID; a mark naming another work does not count, and opening
        // writes this work's ID over it.
        setParameter(f, g, table4::kMaterialsOpened, QString::number(g + 1));
        WorkContext ctx = f.context(g);
        QVERIFY(!table4::materialsOpenedBefore(ctx));
        table4::openList(ctx, 0, true, false);
        QCOMPARE(order(f, 3), QStringList{"光缆:1"});
        QCOMPARE(workParameterText(*f.project, g, table4::kMaterialsOpened), QString::number(g));
    }

    // A material on two quota lines at 10.00: one line at 10.00 with the summed quantity, as the
    // automatic analysis gives; never 20.00.
    void manualAnalysisMatchesAutomatic() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 one = addQuotaLine(f, 1);
        const qint64 two = addQuotaLine(f, 2);
        // Quantities 3 and 4 at the same price merge into one line of 7 at 10.00, amount 70; the
        // price is not summed.
        addMainMaterial(f, one, "镀锌铁线", 3, 10);
        addMainMaterial(f, two, "镀锌铁线", 4, 10);
        addMainMaterial(f, two, "光缆", 100, 2.35);
        WorkContext ctx = f.context(f.gcid);
        QVERIFY(table4::analyseFromTable3A(ctx, &f.prompt));
        QVERIFY(f.prompt.texts().isEmpty()); // nothing to replace, nothing asked
        const auto read = [&] {
            return f.project
                ->query("SELECT MC, SL, JG, JE, csJG, sjSL, LYBZ, PX FROM B4 WHERE XMLX=3 ORDER BY MC")
                .rows;
        };
        const auto manual = read();
        QCOMPARE(manual.size(), size_t(2));
        // The wire's row is picked by name because the query orders by MC and the other row is 光缆.
        const auto& wire = manual[1][0].toString() == QStringLiteral("镀锌铁线") ? manual[1] : manual[0];
        QCOMPARE(wire[1].toDouble(), 7.0);
        QCOMPARE(wire[2].toDouble(), 10.0);
        QCOMPARE(wire[3].toDouble(), 70.0);
        QCOMPARE(wire[4].toDouble(), 10.0);
        QCOMPARE(wire[5].toDouble(), 7.0);
        // Column 6 is LYBZ, which an analysed line has set to 1.
        QCOMPARE(wire[6].toInt(), 1);
        QCOMPARE(order(f, 3).size(), 2);
        // Positions 1 and 2 are given in ID order, that is, in the order the lines were written.
        QCOMPARE(
            f.project->scalar("SELECT group_concat(PX) FROM (SELECT PX FROM B4 WHERE XMLX=3 ORDER BY ID)")
                .toString(),
            QStringLiteral("1,2"));

        // The DELETE has no work filter and empties all of B4 before the automatic analysis runs
        // on the same Table 3A lines.
        f.project->exec("DELETE FROM B4");
        ctx.settings.b4FXZC = true;
        AnalyseMainMaterials(ctx);
        const auto automatic = read();
        QCOMPARE(automatic.size(), manual.size());
        // Only the first seven columns are compared; PX, the eighth, is left out.
        for (size_t i = 0; i < manual.size(); ++i)
            for (int c = 0; c < 7; ++c)
                QCOMPARE(automatic[i][c].toString(), manual[i][c].toString());
    }

    // What the user does to an analysed line survives the next analysis: a new name, model or
    // unit typed or brought by a replace goes to the Table 3A material lines, and price, source,
    // category and remark stay on the line. A name another analysed line has is refused.
    void analysedLineKeepsItsIdentity_data() {
        QTest::addColumn<QString>("column"); // "" = replaced from the library
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("mc");
        QTest::addColumn<QString>("gg");
        QTest::addColumn<QString>("dw");
        // The replaced row puts a library item on the line; the other rows type a name, a model or
        // a unit.
        QTest::newRow("replaced") << QString() << QString() << "光缆"
                                  << "GYTA-48B1"
                                  << "m";
        QTest::newRow("renamed") << "MC"
                                 << "室外光缆"
                                 << "室外光缆"
                                 << ""
                                 << "m";
        QTest::newRow("model typed") << "GG"
                                     << "GYTA-24B1"
                                     << "光缆"
                                     << "GYTA-24B1"
                                     << "m";
        QTest::newRow("unit typed") << "DW"
                                    << "km"
                                    << "光缆"
                                    << ""
                                    << "km";
    }
    void analysedLineKeepsItsIdentity() {
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(QString, mc);
        QFETCH(QString, gg);
        QFETCH(QString, dw);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 one = addQuotaLine(f, 1);
        const qint64 two = addQuotaLine(f, 2);
        addMainMaterial(f, one, "光缆", 100, 3.5);
        addMainMaterial(f, two, "光缆", 20, 3.5);
        addMainMaterial(f, two, "镀锌铁线", 4, 10);
        WorkContext ctx = f.context(f.gcid);
        ctx.settings.b4FXZC = true;
        AnalyseMainMaterials(ctx);
        const qint64 id = idOf(f, 3, "光缆");
        QVERIFY(id > 0);
        // An empty column means the library replace with a new model; otherwise the column is
        // typed and then price and source are typed too, so both paths leave the same price and
        // source.
        if (column.isEmpty()) {
            table4::ItemSource cable;
            cable.dh = "GL0048";
            cable.mc = mc;
            cable.gg = gg;
            cable.dw = dw;
            cable.jg = 6.16;
            cable.lb = 10;
            cable.ly = 10;
            QVERIFY(table4::applyLibraryItem(ctx, id, cable, true, false, 2, 0, &f.prompt));
        } else {
            QVERIFY(table4::setCell(ctx, id, column, typed, false, 2, 0, &f.prompt));
            QVERIFY(table4::setCell(ctx, id, "JG", "6.16", false, 2, 0, &f.prompt));
            QVERIFY(table4::setCell(ctx, id, "LY", table4::sourceText(10), false, 2, 0, &f.prompt));
        }
        // No prompt may appear, so none of these edits is taken as a duplicate.
        QVERIFY(table4::setCell(ctx, id, "BeiZhu", "甲方供", false, 2, 0, &f.prompt));
        QVERIFY(f.prompt.texts().isEmpty());

        // A quantity changes on Table 3A; the analysis runs again, as leaving Table 3 and recalc do.
        f.project->exec(
            "UPDATE B3Y_B SET SL=150, csSL=150, sjSL=150 WHERE DEID=?1 AND CJLX=13 AND MC<>'镀锌铁线'",
            {one});
        // The analysis runs twice to show that a second run leaves the line as the first run does.
        AnalyseMainMaterials(ctx);
        AnalyseMainMaterials(ctx);
        const QueryResult lines = f.project->query(
            "SELECT ID, MC, coalesce(GG,''), DW, SL, JG, JE, LY, BeiZhu FROM B4 WHERE GCID=?1 AND XMLX=3 "
            "ORDER BY PX",
            {f.gcid});
        QCOMPARE(lines.rows.size(), size_t(2));
        const auto& cable =
            lines.rows[0][1].toString() == QStringLiteral("镀锌铁线") ? lines.rows[1] : lines.rows[0];
        // The line keeps its ID, so the analysis updated it in place instead of making a new one.
        QCOMPARE(cable[0].toLongLong(), id);
        QCOMPARE(cable[1].toString(), mc);
        QCOMPARE(cable[2].toString(), gg);
        QCOMPARE(cable[3].toString(), dw);
        // The quantity follows Table 3A while the typed price stays: 170 × 6.16 = 1047.2.
        QCOMPARE(cable[4].toDouble(), 170.0);
        QCOMPARE(cable[5].toDouble(), 6.16);
        QCOMPARE(cable[6].toDouble(), 1047.2);
        QCOMPARE(cable[7].toInt(), 10);
        QCOMPARE(cable[8].toString(), QStringLiteral("甲方供"));
        // The Table 3A lines carry the new identity; the other material keeps its own.
        QCOMPARE(f.project
                     ->scalar("SELECT count(*) FROM B3Y_B WHERE CJLX=13 AND MC=?1 AND coalesce(GG,'')=?2 "
                              "AND DW=?3",
                              {mc, gg, dw})
                     .toInt(),
                 2);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B3Y_B WHERE CJLX=13 AND MC='镀锌铁线'").toInt(), 1);
    }

    void analysedLineTwinRefused() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 one = addQuotaLine(f, 1);
        addMainMaterial(f, one, "光缆", 100, 3.5);
        addMainMaterial(f, one, "镀锌铁线", 4, 10);
        WorkContext ctx = f.context(f.gcid);
        ctx.settings.b4FXZC = true;
        AnalyseMainMaterials(ctx);
        const qint64 id = idOf(f, 3, "光缆");
        // Renaming to a name another analysed line has is refused with kDuplicateItem; the line
        // keeps its ID and B3Y_B is not renamed.
        QVERIFY(!table4::setCell(ctx, id, "MC", "镀锌铁线", false, 2, 0, &f.prompt));
        QCOMPARE(f.prompt.texts(), QStringList{table4::kDuplicateItem});
        QCOMPARE(idOf(f, 3, "光缆"), id);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B3Y_B WHERE MC='光缆'").toInt(), 1);
    }

    // Over existing lines the analysis asks first; No keeps the list.
    void analysisAsksOverLines_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("yes") << true << QStringList{"光缆:1"};
        QTest::newRow("no") << false << QStringList{"typed:1"};
    }
    void analysisAsksOverLines() {
        QFETCH(bool, yes);
        QFETCH(QStringList, lines);
        ProjectFixture f;
        QVERIFY(f.isValid());
        addMainMaterial(f, addQuotaLine(f, 1), "光缆", 5, 2);
        // A typed line already in the list makes the analysis ask kAskAnalysis first; Yes replaces
        // the list and No leaves the typed line.
        addLine(f, 3, "typed", 1);
        WorkContext ctx = f.context(f.gcid);
        f.prompt.answers.push_back(yes ? Answer::Yes : Answer::No);
        QCOMPARE(table4::analyseFromTable3A(ctx, &f.prompt), yes);
        QCOMPARE(f.prompt.texts(), QStringList{table4::kAskAnalysis});
        QCOMPARE(order(f, 3), lines);
    }

    // Bulk commands touch the current list only.
    void bulkDeleteOrClear_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<double>("total");
        QTest::newRow("delete all") << 1 << "确实要删除全部材料吗？" << QStringList{} << 0.0;
        QTest::newRow("delete zero quantity")
            << 2 << "确实要删除数量为零的材料吗？" << QStringList{"a:1", "c:2"} << 60.0;
        QTest::newRow("delete zero price")
            << 3 << "确实要删除价格为零的材料吗？" << QStringList{"a:1", "b:2"} << 20.0;
        QTest::newRow("clear quantities")
            << 4 << "确实要清除所有材料数量吗？" << QStringList{"a:1", "b:2", "c:3"} << 0.0;
        QTest::newRow("clear prices")
            << 5 << "确实要清除所有材料价格吗？" << QStringList{"a:1", "b:2", "c:3"} << 0.0;
    }
    void bulkDeleteOrClear() {
        QFETCH(int, tag);
        QFETCH(QString, question);
        QFETCH(QStringList, lines);
        QFETCH(double, total);
        ProjectFixture f;
        QVERIFY(f.isValid());
        WorkContext ctx = f.context(f.gcid);
        // a is 2 × 10 = 20, b has quantity 0 and c has price 0.
        addLine(f, 3, "a", 1, 2, 10);
        addLine(f, 3, "b", 2, 0, 10);
        addLine(f, 3, "c", 3, 4, 0);
        // c's stray amount of 40 shows which commands recompute amounts: deleting zero quantities
        // leaves a and c for 20 + 40 = 60, deleting zero prices leaves a and b for 20, and the
        // clear commands bring the total to 0.
        f.project->exec("UPDATE B4 SET JE=40 WHERE MC='c'"); // an amount left over from an old file
        // Lines on lists 13 and 33 must survive every bulk command on list 3.
        for (int entry : {13, 33})
            addLine(f, entry, "z", 1, 0, 0);
        f.prompt.answers.push_back(Answer::Yes);
        QVERIFY(table4::bulkDeleteOrClear(ctx, 3, tag, table4::kindWord(0), &f.prompt));
        QCOMPARE(f.prompt.texts(), QStringList{question});
        QCOMPARE(order(f, 3), lines);
        QCOMPARE(f.project->scalar("SELECT coalesce(sum(JE),0) FROM B4 WHERE XMLX=3").toDouble(), total);
        QCOMPARE(order(f, 13), QStringList{"z:1"});
        QCOMPARE(order(f, 33), QStringList{"z:1"});
    }

    void bulkDeclined() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        WorkContext ctx = f.context(f.gcid);
        addLine(f, 13, "a", 1);
        f.prompt.answers.push_back(Answer::No);
        // kindWord(10) gives the equipment word in the question, and No deletes nothing.
        QVERIFY(!table4::bulkDeleteOrClear(ctx, 13, 1, table4::kindWord(10), &f.prompt));
        QCOMPARE(f.prompt.texts(), QStringList{"确实要删除全部设备吗？"});
        QCOMPARE(order(f, 13), QStringList{"a:1"});
    }

    // Category and source for the selected lines; "来源为空转为“甲供”" only where none is set.
    void bulkCodes_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected"); // LB/LY of a, b, c and of the other list's line
        QTest::newRow("category 附加二") << "LB" << 72 << "72 72 60 | 60";
        QTest::newRow("category cleared") << "LB" << 0 << "0 0 60 | 60";
        QTest::newRow("source 单列") << "LY" << 50 << "50 50 20 | 0";
        QTest::newRow("empty source to 甲供") << "empty" << 10 << "10 10 20 | 0";
    }
    void bulkCodes() {
        QFETCH(QString, command);
        QFETCH(int, code);
        QFETCH(QString, expected);
        ProjectFixture f;
        QVERIFY(f.isValid());
        WorkContext ctx = f.context(f.gcid);
        // a and b have source 0 and c has 20; the line on list 33 is passed in the selection but
        // lies outside list 3, so it keeps its codes.
        const qint64 a = addLine(f, 3, "a", 1, 1, 1, 10, 0);
        const qint64 b = addLine(f, 3, "b", 2, 1, 1, 20, 0);
        addLine(f, 3, "c", 3, 1, 1, 60, 20);
        const qint64 other = addLine(f, 33, "a", 1, 1, 1, 60, 0);
        const QString col = command == "LB" ? "LB" : "LY";
        if (command == "LB")
            table4::setCategory(ctx, 3, {a, b, other}, code);
        else if (command == "LY")
            table4::setSource(ctx, 3, {a, b, other}, code);
        else
            table4::emptySourceToOwnerSupplied(ctx, 3);
        QStringList got;
        for (const char* mc : {"a", "b", "c"})
            got << f.project
                       ->scalar(QStringLiteral("SELECT %1 FROM B4 WHERE XMLX=3 AND MC=?1").arg(col), {mc})
                       .toString();
        got << "|"
            << f.project->scalar(QStringLiteral("SELECT %1 FROM B4 WHERE ID=?1").arg(col), {other})
                   .toString();
        QCOMPARE(got.join(' '), expected);
    }

    // A pick is refused when name, model (NULL and '' alike) and unit already stand in
    // the list; the blank line made for it goes again.
    void picking_data() {
        QTest::addColumn<QString>("existingGG"); // "<null>" for NULL
        QTest::addColumn<QString>("pickedGG");
        QTest::addColumn<QString>("pickedDW");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same item") << "GYTA-12"
                                   << "GYTA-12"
                                   << "个" << false;
        QTest::newRow("other model") << "GYTA-12"
                                     << "GYTA-24"
                                     << "个" << true;
        QTest::newRow("other unit") << "GYTA-12"
                                    << "GYTA-12"
                                    << "m" << true;
        QTest::newRow("NULL and empty model") << "<null>"
                                              << ""
                                              << "个" << false;
        QTest::newRow("empty and empty") << ""
                                         << ""
                                         << "个" << false;
    }
    void picking() {
        QFETCH(QString, existingGG);
        QFETCH(QString, pickedGG);
        QFETCH(QString, pickedDW);
        QFETCH(bool, accepted);
        ProjectFixture f;
        QVERIFY(f.isValid());
        WorkContext ctx = f.context(f.gcid);
        // An existing 光缆 line whose model is NULL, empty or a given text is what each pick is
        // checked against.
        addLine(f, 3, "光缆", 1, 1, 1, 0, 0, existingGG == "<null>" ? QString() : existingGG);
        // The item's fields are code, name, model, unit, price, category, source and a last text.
        const table4::ItemSource item{"CL01", "光缆", pickedGG, pickedDW, 2.345, 10, 20, "库"};
        const qint64 id = table4::pickLibraryItem(ctx, 3, item, false, 2, 0, &f.prompt);
        // A refused pick returns 0 and removes the blank line made for it, so the count falls back
        // to 1.
        QCOMPARE(id != 0, accepted);
        QCOMPARE(table4::lineCount(ctx, 3), accepted ? 2 : 1);
        QCOMPARE(f.prompt.texts(), accepted ? QStringList{} : QStringList{table4::kDuplicateItem});
        if (accepted) {
            // The price 2.345 is rounded to 2.35 at 2 digits; a picked line gets a padded-ID ZLID
            // like any filled line.
            QCOMPARE(valueOf(f, id, "JG"), 2.35);
            QCOMPARE(valueOf(f, id, "LB"), 10.0);
            QCOMPARE(f.project->scalar("SELECT ZLID FROM B4 WHERE ID=?1", {id}).toString(),
                     QStringLiteral("%1").arg(id, 5, 10, QLatin1Char('0')));
        }
    }

    // On the imported page a library price of 123.456 with 2 digits at 680: JG 123.46, WBJG
    // 18.16, and with quantity 2 the amount of the price as shown, 246.92.
    void pickingImportedUsesTheShownPrice() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        WorkContext ctx = f.context(f.gcid);
        const qint64 id = table4::insertBlankLine(ctx, 43);
        f.project->exec("UPDATE B4 SET SL=2 WHERE ID=?1", {id});
        // The library price 123.456 is rounded first and then converted at 680: 123.46 / 6.8 =
        // 18.16.
        QVERIFY(table4::applyLibraryItem(ctx, id, {"SB", "发射机", "", "台", 123.456, 0, 0, ""}, true, true,
                                         2, 680, &f.prompt));
        QCOMPARE(valueOf(f, id, "JG"), 123.46);
        QCOMPARE(valueOf(f, id, "WBJG"), 18.16);
        QCOMPARE(valueOf(f, id, "JE"), 246.92);
        QCOMPARE(valueOf(f, id, "WBJE"), 36.32);
        // Retyping the same quantity keeps the amount.
        QVERIFY(table4::setCell(ctx, id, "SL", "2", true, 2, 680));
        QCOMPARE(valueOf(f, id, "JE"), 246.92);
        // "插入相同项" copies quantity and item before the line, without the duplicate check.
        const qint64 same = table4::insertSameItem(ctx, 43, id, true, 2, 680);
        QVERIFY(same > 0);
        QCOMPARE(order(f, 43), (QStringList{"发射机:1", "发射机:2"}));
        QCOMPARE(valueOf(f, same, "PX"), 1.0);
        QCOMPARE(valueOf(f, same, "JE"), 246.92);
        QCOMPARE(valueOf(f, same, "WBJG"), 18.16);
        QVERIFY(f.prompt.texts().isEmpty());
    }

    // A rate that is not a number above 0 is refused and nothing changes.
    void exchangeRateRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-683.46";
        QTest::newRow("blank") << "";
        QTest::newRow("text") << "abc";
        // A text holding SQL is refused like any other non-number, and the list still has its one
        // line.
        QTest::newRow("pasted statement") << "1);delete from B4;--";
    }
    void exchangeRateRefused() {
        QFETCH(QString, typed);
        ProjectFixture f;
        QVERIFY(f.isValid());
        setParameter(f, f.gcid, "b4WBHL", "683.46");
        WorkContext ctx = f.context(f.gcid);
        const qint64 id = addLine(f, 43, "发射机", 1, 2, 1366.92);
        f.project->exec("UPDATE B4 SET WBJG=200 WHERE ID=?1", {id});
        double last = 683.46;
        // Each refusal shows kRateNotPositive and leaves the last rate, the b4WBHL parameter and
        // the line's JG unchanged.
        QVERIFY(!table4::applyExchangeRate(ctx, "美元", typed, 40, Table4Options{}, &last, &f.prompt));
        QCOMPARE(f.prompt.texts(), QStringList{table4::kRateNotPositive});
        QCOMPARE(last, 683.46);
        QCOMPARE(workParameterText(*f.project, f.gcid, "b4WBHL"), QStringLiteral("683.46"));
        QCOMPARE(valueOf(f, id, "JG"), 1366.92);
        QCOMPARE(table4::lineCount(ctx, 43), 1);
    }

    // From 表五乙 no imported list is shown: every one is computed at the new rate at once.
    void exchangeRateWithNoListShown() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = f.gcid;
        // Both currency tests set b4YJQC to -1 and b4WBHL to 683.46 before applying a new rate.
        setParameter(f, g, "b4YJQC", "-1");
        setParameter(f, g, "b4WBHL", "683.46");
        copyFeeLines(f, g);
        WorkContext ctx = f.context(g);
        const qint64 material = addLine(f, 33, "光纤", 1, 3, 0);
        const qint64 equipment = addLine(f, 43, "发射机", 1, 1, 0);
        f.project->exec("UPDATE B4 SET WBJG=1.11 WHERE ID=?1", {material});
        f.project->exec("UPDATE B4 SET WBJG=3200 WHERE ID=?1", {equipment});
        double last = 683.46;
        // With kNoImportedListShown both imported lists go to B4_DY at once: 1.11 × 7.0129 =
        // 7.784, stored as 7.78, times 3 is 23.34, and 3200 × 7.0129 = 22441.28.
        QVERIFY(table4::applyExchangeRate(ctx, "美元", "701.29", table4::kNoImportedListShown,
                                          chain.table4Options(), &last, &f.prompt));
        QCOMPARE(
            f.project->scalar("SELECT JE FROM B4_DY WHERE GCID=?1 AND LYBZ=0 AND XMLX=33 AND MC='光纤'", {g})
                .toDouble(),
            23.34);
        QCOMPARE(
            f.project->scalar("SELECT JE FROM B4_DY WHERE GCID=?1 AND LYBZ=0 AND XMLX=43", {g}).toDouble(),
            22441.28);
    }

    // A new rate reprices the three imported lists, recomputes the lists not shown and 表五乙,
    // whose total stays the sum of its rows; leaving the page carries it all to Table 1.
    void exchangeRateApplied() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = f.gcid;
        setParameter(f, g, "b4YJQC", "-1");
        setParameter(f, g, "b4WBBZ", "美元");
        setParameter(f, g, "b4WBHL", "683.46");
        copyFeeLines(f, g);
        CalcDriver driver(*f.dm, *f.project, g, &chain);
        WorkContext& ctx = driver.context();
        chain.ImportFeeTemplate(ctx);
        chain.ImportOtherFeeTemplate(ctx);
        // The material on list 33 and the equipment on list 43 both start at a yuan price of 0, so
        // every JG checked later comes from the conversion.
        const qint64 material = addLine(f, 33, "光纤", 1, 3, 0);
        const qint64 equipment = addLine(f, 43, "发射机", 1, 1, 0);
        f.project->exec("UPDATE B4 SET WBJG=1.11 WHERE ID=?1", {material});
        f.project->exec("UPDATE B4 SET WBJG=3200 WHERE ID=?1", {equipment});
        // Two 表五乙 rows with amounts in the foreign currency and a total row of XMLX 12 give
        // ComputeTable5B something to convert.
        f.project->exec(
            "INSERT INTO B5(GCID,ZLID,FLID,XH,XM,YJ,PX,XMLX,Lev) VALUES(?1,'0001','0001','1','a',"
            "'100.01',1,11,1),(?1,'0002','0002','2','b','33.33',2,11,1),(?1,'9999','9999','','总  计',"
            "'',9999,12,1)",
            {g});
        ComputeTable5B(ctx);
        double last = 683.46;
        // Page 30 is shown, so list 33 waits for leaving while list 43 is recomputed at once.
        QVERIFY(
            table4::applyExchangeRate(ctx, "欧元", "701.29", 30, chain.table4Options(), &last, &f.prompt));
        QVERIFY(f.prompt.texts().isEmpty());
        QCOMPARE(last, 701.29);
        QCOMPARE(workParameterText(*f.project, g, "b4WBBZ"), QStringLiteral("欧元"));
        QCOMPARE(workParameterText(*f.project, g, "b4WBHL"), QStringLiteral("701.29"));
        QCOMPARE(valueOf(f, material, "JG"), 7.78); // 1.11 × 7.0129 = 7.784
        QCOMPARE(valueOf(f, material, "JE"), 23.34);
        QCOMPARE(valueOf(f, equipment, "JG"), 22441.28);
        QCOMPARE(valueOf(f, equipment, "JE"), 22441.28);
        // 表五乙: rows at the new rate, the total their sum.
        QCOMPARE(f.project->scalar("SELECT FY FROM B5 WHERE GCID=?1 AND XMLX=11 AND XM='a'", {g}).toDouble(),
                 701.36);
        QCOMPARE(f.project->scalar("SELECT FY FROM B5 WHERE GCID=?1 AND XMLX=11 AND XM='b'", {g}).toDouble(),
                 233.74);
        QCOMPARE(f.project->scalar("SELECT FY FROM B5 WHERE GCID=?1 AND XMLX=12", {g}).toDouble(), 935.1);
        // The installed list (not shown) was recomputed at once; the shown one waits for leaving.
        QCOMPARE(
            f.project->scalar("SELECT JE FROM B4_DY WHERE GCID=?1 AND LYBZ=0 AND XMLX=43", {g}).toDouble(),
            22441.28);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B4_DY WHERE GCID=?1 AND XMLX=33", {g}).toInt(), 0);
        QCOMPARE(driver.marks().table4Imported, kMarkChanged);
        table4::leaveList(ctx, 30, false, chain.table4Options());
        QCOMPARE(
            f.project->scalar("SELECT JE FROM B4_DY WHERE GCID=?1 AND LYBZ=0 AND XMLX=33", {g}).toDouble(),
            23.34);
        // Leaving the imported page carries the new amounts to Table 1, and the work total in JBXX
        // must equal Table 1's HJ of row 7001.
        driver.OnLeavePage(EditorPage::Table4Imported, EditorPage::Table2);
        QVERIFY(b1Column(f, g, 7001, "HJ") > 22441.28 + 935.1);
        QCOMPARE(f.project->scalar("SELECT GCZJ FROM JBXX WHERE ID=?1", {g}).toDouble(),
                 b1Column(f, g, 7001, "HJ"));
    }

    // Leaving a list after editing one of its lines puts the new amounts into B4_DY, and the
    // driver then carries them through Tables 2, 5 and 1, again and again (not only the first time).
    void leavingComputes() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        const qint64 g = f.gcid;
        copyFeeLines(f, g);
        CalcDriver driver(*f.dm, *f.project, g, &chain);
        WorkContext& ctx = driver.context();
        chain.ImportFeeTemplate(ctx);
        chain.ImportOtherFeeTemplate(ctx);
        // Everything is computed once first, so the Table 1 total before any edit is the baseline.
        chain.recomputeAll(ctx);
        const double before = b1Column(f, g, 7001, "HJ");
        // Opening with following on gives the empty list 13 one blank line, and the edits below
        // fill that line.
        table4::openList(ctx, 10, true, true);
        const qint64 id = f.project->scalar("SELECT ID FROM B4 WHERE GCID=?1 AND XMLX=13", {g}).toLongLong();
        for (const auto& [col, text] : {std::pair{"MC", "光发射机"}, std::pair{"DW", "台"},
                                        std::pair{"SL", "2"}, std::pair{"JG", "18500"}})
            QVERIFY(table4::setCell(ctx, id, col, text, false, 2, 0));
        double previous = before;
        // A quantity of 2 at 18500 gives 37000 and 3 gives 55500; each pass leaves the list and
        // then Table 4, and the Table 1 total must grow by at least 18500 every time.
        for (const auto& [typed, amount] : {std::pair{"2", 37000.0}, std::pair{"3", 55500.0}}) {
            QVERIFY(table4::setCell(ctx, id, "SL", typed, false, 2, 0));
            table4::leaveList(ctx, 10, true, chain.table4Options());
            QCOMPARE(f.project->scalar("SELECT JE FROM B4_DY WHERE GCID=?1 AND LYBZ=0 AND XMLX=13", {g})
                         .toDouble(),
                     amount);
            driver.OnLeavePage(EditorPage::Table4Domestic, EditorPage::Table2);
            const double total = b1Column(f, g, 7001, "HJ");
            QVERIFY2(total >= previous + 18500, qPrintable(QString::number(total)));
            QCOMPARE(f.project->scalar("SELECT GCZJ FROM JBXX WHERE ID=?1", {g}).toDouble(), total);
            previous = total;
        }
    }

    // ExchangeRate.dat: UTF-8, or GBK from an older installation.
    void exchangeRateFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        // CRLF and LF line ends, runs of blanks between name and rate, and an empty line must all
        // be handled, giving three entries.
        QTest::newRow("utf-8") << QString("美元 683.46\r\n欧元  790.1\n\n日元 5.4").toUtf8();
        // The same entries in GBK bytes must read to the same names and rates.
        QTest::newRow("gbk") << QByteArray(
            "\xc3\xc0\xd4\xaa 683.46\r\n\xc5\xb7\xd4\xaa  790.1\n\n\xc8\xd5\xd4\xaa 5.4");
    }
    void exchangeRateFile() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QFile file(dir.filePath("ExchangeRate.dat"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const auto list = table4::readExchangeRates(file.fileName());
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].name, QStringLiteral("美元"));
        QCOMPARE(list[0].rate, 683.46);
        QCOMPARE(list[1].name, QStringLiteral("欧元"));
        QCOMPARE(list[1].rate, 790.1);
        QCOMPARE(list[2].rate, 5.4);
    }

    // The shipped file reads.
    void shippedExchangeRates() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        // The file in the program folder must have at least five entries, with 美元 at 683.46 first.
        const auto list = table4::readExchangeRates(f.dm->paths().programFolder + "ExchangeRate.dat");
        QVERIFY(list.size() >= 5);
        QCOMPARE(list[0].name, QStringLiteral("美元"));
        QCOMPARE(list[0].rate, 683.46);
    }

    // Settings of the page: defaults for an old file, saved values otherwise.
    void pageSettings() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        // Removing these parameters makes the work look like an older file, so the defaults show:
        // supply split on, owner materials outside Table 2, rate 0 and no currency.
        f.project->exec("DELETE FROM GCCS WHERE GCID=?1 AND csName IN ('b4JGYG','b4JQJGC','b4WBBZ','b4WBHL')",
                        {f.gcid});
        auto s = table4::loadPageSettings(*f.project, f.gcid);
        QVERIFY(s.splitSupply);
        QVERIFY(!s.ownerMaterialsInTable2);
        QCOMPARE(s.rate, 0.0);
        QVERIFY(s.currency.isEmpty());
        setParameter(f, f.gcid, "b4JGYG", "0");
        // b4CLXSW sets the price digits.
        setParameter(f, f.gcid, "b4CLXSW", "3");
        setParameter(f, f.gcid, "b4WBHL", "701.5");
        s = table4::loadPageSettings(*f.project, f.gcid);
        QVERIFY(!s.splitSupply);
        QCOMPARE(s.digits, 3);
        QCOMPARE(s.rate, 701.5);
    }

    // The result rows of a list for the variant, by source tab; headers only without tabs.
    void readResults_data() {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("filter");
        QTest::addColumn<bool>("tabs");
        QTest::addColumn<QStringList>("names");
        // Block by block: the merged sources 0, 10 and 20, then 利旧.
        QTest::newRow("materials, no tabs") << 0 << -1 << false << QStringList{"h", "a", "b", "t", "r"};
        QTest::newRow("materials, 乙供") << 0 << 20 << true << QStringList{"b"};
        QTest::newRow("materials, 主要材料") << 0 << 0 << true << QStringList{"a", "b", "t"};
        QTest::newRow("equipment") << 10 << -1 << false << QStringList{"e"};
    }
    void readResults() {
        QFETCH(int, base);
        QFETCH(int, filter);
        QFETCH(bool, tabs);
        QFETCH(QStringList, names);
        ProjectFixture f;
        QVERIFY(f.isValid());
        // One block for the sources 0, 10 and 20, as the rows below are.
        setParameter(f, f.gcid, "b4JGYG", "0");
        WorkContext ctx = f.context(f.gcid);
        // The x row has LYBZ 19, so it never shows; the others carry list codes 1 (header), 3
        // (lines), 9 (total) and 13 (equipment), and r's source 30 puts it after the merged block.
        const struct {
            const char* mc;
            int ly, xmlx, lybz, px;
        } rows[] = {{"h", 0, 1, 0, 1}, {"a", 10, 3, 0, 2},  {"b", 20, 3, 0, 3}, {"r", 30, 3, 0, 4},
                    {"t", 0, 9, 0, 5}, {"x", 10, 3, 19, 2}, {"e", 0, 13, 0, 1}};
        for (const auto& r : rows)
            f.project->exec("INSERT INTO B4_DY(GCID,MC,LY,XMLX,LYBZ,PX) VALUES(?1,?2,?3,?4,?5,?6)",
                            {f.gcid, r.mc, r.ly, r.xmlx, r.lybz, r.px});
        // A filter of -1 with no tabs returns the whole list, header and total included; a source
        // filter with tabs returns just that tab's rows, so 主要材料 (filter 0) has no header.
        const QueryResult result = table4::readResults(ctx, base, true, false, filter, tabs);
        QVERIFY(result.ok);
        QStringList got;
        for (size_t i = 0; i < result.size(); ++i)
            got << result.value(i, "MC").toString();
        QCOMPARE(got, names);
    }

    // A source tab of the computed materials shows its whole block: lines, category subtotals, fee
    // lines, category totals and the block total, and the rows shown add up to that total.
    void resultsBySourceTab_data() {
        QTest::addColumn<bool>("split");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<double>("total");
        // Each tab repeats these fee lines after its category subtotal, with the category's own
        // transport rate.
        const QStringList fees = {"(2) 运杂费 (小计×1%)", "(3) 运输保险费 (小计×0.1%)",
                                  "(4) 采购及保管费 (小计×1.1%)"};
        QTest::newRow("甲供") << true << 10
                              << (QStringList{"光缆", "光缆", "(1) 光缆类小计"} + fees +
                                  QStringList{"(5) 光缆类合计 [(1)～(4)之和]", "总计"})
                              << 3577.0;
        QTest::newRow("乙供, two categories") << true << 20
                                              << QStringList{"塑料",
                                                             "塑料子管",
                                                             "(1) 塑料类小计1",
                                                             "(2) 运杂费 (小计1×4.3%)",
                                                             "(3) 运输保险费 (小计1×0.1%)",
                                                             "(4) 采购及保管费 (小计1×1.1%)",
                                                             "(5) 塑料类合计1 [(1)～(4)之和]",
                                                             "其他",
                                                             "挂钩",
                                                             "(1) 其他类小计2",
                                                             "(2) 运杂费 (小计2×3.6%)",
                                                             "(3) 运输保险费 (小计2×0.1%)",
                                                             "(4) 采购及保管费 (小计2×1.1%)",
                                                             "(5) 其他类合计2 [(1)～(4)之和]",
                                                             "总计: 合计1+合计2"}
                                              << 263.4;
        QTest::newRow("利旧") << true << 30 << QStringList{"旧光缆", "总计"} << 20.0;
        // Without the split every line of 0, 10 and 20 is in one block; 利旧 keeps its own tab.
        QStringList merged;
        const struct {
            const char *header, *line, *name, *rate;
        } cats[] = {{"光缆", "光缆", "光缆", "1"},
                    {"塑料", "塑料子管", "塑料", "4.3"},
                    {"其他", "挂钩", "其他", "3.6"}};
        // Without the split each category is numbered within the one merged block, so subtotals
        // and totals carry suffixes 1 to 3.
        int n = 1;
        for (const auto& c : cats) {
            const QString k = QString::number(n++);
            merged << c.header << c.line << QStringLiteral("(1) %1类小计%2").arg(c.name, k)
                   << QStringLiteral("(2) 运杂费 (小计%1×%2%)").arg(k, c.rate)
                   << QStringLiteral("(3) 运输保险费 (小计%1×0.1%)").arg(k)
                   << QStringLiteral("(4) 采购及保管费 (小计%1×1.1%)").arg(k)
                   << QStringLiteral("(5) %1类合计%2 [(1)～(4)之和]").arg(c.name, k);
        }
        QTest::newRow("主要材料, not split") << false << 0 << (merged << "总计: 合计1～合计3之和") << 3840.4;
    }
    void resultsBySourceTab() {
        QFETCH(bool, split);
        QFETCH(int, tab);
        QFETCH(QStringList, names);
        QFETCH(double, total);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        seedOwnerAndContractorMaterials(f, g);
        // 10 m at 2 gives the 利旧 total of 20.
        addTable4Line(f, g, 3, "旧光缆", "m", 10, 2, 10, 30);
        setParameter(f, g, "b4JGYG", split ? "-1" : "0");
        WorkContext ctx = f.context(g);
        ComputeMaterials(ctx, true);
        const QueryResult result = table4::readResults(ctx, 0, true, false, tab, true);
        QVERIFY(result.ok);
        QStringList got;
        double sum = 0, shownTotal = 0;
        for (size_t i = 0; i < result.size(); ++i) {
            got << result.value(i, "MC").toString();
            // Category totals are the XMLX 8 rows, or the lines themselves on the 利旧 tab, which
            // has no categories; the XMLX 9 row is the shown total.
            const int xmlx = result.value(i, "XMLX").toInt();
            if (xmlx == 8 || (xmlx == 3 && tab == 30))
                sum += result.value(i, "JE").toDouble();
            if (xmlx == 9)
                shownTotal = result.value(i, "JE").toDouble();
        }
        QCOMPARE(got, names);
        QCOMPARE(shownTotal, total);
        QCOMPARE(sum, total);
    }

    // Source tabs of the materials result.
    void resultSourceTabs_data() {
        QTest::addColumn<bool>("split");
        QTest::addColumn<QList<int>>("sources");
        QTest::addColumn<QStringList>("tabs");
        // A source appearing twice gives one tab; sources 10 and 20 get their own tabs only with
        // the split.
        QTest::newRow("split, both") << true << QList<int>{10, 20, 20} << QStringList{"甲供材料", "乙供材料"};
        // A single tab would add nothing, so one 甲供 entry without the split gives no tabs at all.
        QTest::newRow("not split, one 甲供 entry") << false << QList<int>{10} << QStringList{};
        QTest::newRow("not split, two entries")
            << false << QList<int>{20, 20, 30} << QStringList{"主要材料", "利旧材料"};
        QTest::newRow("single") << true << QList<int>{50} << QStringList{"单列材料"};
    }
    void resultSourceTabs() {
        QFETCH(bool, split);
        QFETCH(QList<int>, sources);
        QFETCH(QStringList, tabs);
        ProjectFixture f;
        QVERIFY(f.isValid());
        WorkContext ctx = f.context(f.gcid);
        for (int ly : sources)
            f.project->exec("INSERT INTO B4_DY(GCID,MC,LY,XMLX,LYBZ,PX) VALUES(?1,'x',?2,3,0,1)",
                            {f.gcid, ly});
        QStringList got;
        for (const auto& t : table4::resultSourceTabs(ctx, false, split))
            got << t.second;
        QCOMPARE(got, tabs);
    }
};

// Registers the test class; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QUARNO_TEST(Table4LinesTest)
#include "Table4LinesTest.moc"
