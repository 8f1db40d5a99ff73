/*
 * Checks FeeTree's insert, insertChild, remove and sumChildNames on Table 2 and on both Table 5
 * tabs. Each slot seeds rows by hand, either through seedTable2 or direct inserts, and builds a
 * FeeTree over a FeeTreeScope. It then checks the resulting layout: PX order, XH labels,
 * indentation for non-root rows, and the parent's range formula such as 1～3之和. Amounts are checked
 * after quarno::ComputeTable2, and delete confirmations are scripted by queueing answers on
 * f.prompt before remove is called.
 */
#include "FeeTree.h"
#include "../calc/FeeTestSupport.h"
#include "Table2Calc.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using namespace quarno::test;

namespace {

// 合计 (1～3之和) over 费1..费3 labelled 1..3, and a root 税 after it; keys grow by two
// characters a level as in the shipped templates.
void seedTable2(ProjectFixture& f, qint64 g) {
    // A root row has ZLID equal to FLID. The children below take FLID '01' and ZLID '010i' and use
    // their own label as their formula, so 合计 sums to 1+2+3 = 6.
    f.project->exec("INSERT INTO B2(GCID,ZLID,FLID,XH,XM,YJ,PX) VALUES(?1,'01','01','','合计','1～3之和',1)",
                    {g});
    for (int i = 1; i <= 3; ++i)
        f.project->exec(
            "INSERT INTO B2(GCID,ZLID,FLID,XH,XM,YJ,PX) VALUES(?1,?2,'01',?3,?4,?3,?5)",
            {g, QStringLiteral("010%1").arg(i), QString::number(i), QStringLiteral("费%1").arg(i), i + 1});
    // A second root at PX 5 whose formula is 10% of 合计.
    f.project->exec("INSERT INTO B2(GCID,ZLID,FLID,XH,XM,YJ,PX) VALUES(?1,'02','02','','税','合计×10%',5)",
                    {g});
}

// Looks up a row's ID by its name; the tests check that the result is positive before using it.
qint64 idOf(ProjectFixture& f, const QString& table, const QString& xm) {
    return f.project->scalar(QStringLiteral("SELECT ID FROM %1 WHERE XM=?1").arg(table), {xm}, 0)
        .toLongLong();
}

// The rows in PX order: "XH:XM", children indented; PX must run 1…n.
QStringList layout(ProjectFixture& f, const QString& table, const QString& where = QStringLiteral("1=1")) {
    QStringList out;
    int expectedPx = 0;
    bool contiguous = true;
    for (const auto& r :
         f.project
             ->query(QStringLiteral("SELECT ZLID, FLID, XH, XM, PX FROM %1 WHERE %2 ORDER BY PX, ID")
                         .arg(table, where))
             .rows) {
        // A gap or a duplicate in PX flags the list instead of failing at once, so one comparison
        // shows both the layout and the ordering.
        if (r[4].toInt() != ++expectedPx)
            contiguous = false;
        // A row is a root when its ZLID and FLID match ignoring case; only non-root rows get the
        // two-space indent.
        const bool root = r[0].toString().compare(r[1].toString(), Qt::CaseInsensitive) == 0;
        out << (root ? QString() : QStringLiteral("  ")) + r[2].toString() + QLatin1Char(':') +
                   r[3].toString();
    }
    if (!contiguous)
        out << QStringLiteral("PX not 1…n");
    return out;
}

} // namespace

class FeeTreeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void table2_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("at");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("parentFormula");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("total"); // 合计 after ComputeTable2 (a new row's formula is 10)
        // Inserting before 费2 gives the new row label 2, shifts later children to 3 and 4, and
        // widens the range to 1～4; the total is 1+10+2+3 = 16.
        QTest::newRow("insert before a numbered row")
            << "insert"
            << "费2" << QStringList{":合计", "  1:费1", "  2:新费", "  3:费2", "  4:费3", ":税"} << "1～4之和"
            << "" << 16.0;
        // Inserting at a parent makes the new row its last child.
        QTest::newRow("insert at a parent: its last child")
            << "insert"
            << "合计" << QStringList{":合计", "  1:费1", "  2:费2", "  3:费3", "  4:新费", ":税"}
            << "1～4之和"
            << "" << 16.0;
        // Inserting before a root makes the new row a root too, outside 合计, so the total stays 6.
        QTest::newRow("insert before a root")
            << "insert"
            << "税" << QStringList{":合计", "  1:费1", "  2:费2", "  3:费3", ":新费", ":税"} << "1～3之和"
            << "" << 6.0;
        // Deleting relabels 费3 as 2 and shrinks the range, giving 1+3 = 4.
        QTest::newRow("delete a middle child")
            << "delete"
            << "费2" << QStringList{":合计", "  1:费1", "  2:费3", ":税"} << "1～2之和"
            << "确实要删除费用［费2］吗？" << 4.0;
        QTest::newRow("delete the last child")
            << "delete"
            << "费3" << QStringList{":合计", "  1:费1", "  2:费2", ":税"} << "1～2之和"
            << "确实要删除费用［费3］吗？" << 3.0;
        // A row with children is not deleted; the prompt asks for its children to be deleted
        // first.
        QTest::newRow("a parent is refused")
            << "delete"
            << "合计" << QStringList{":合计", "  1:费1", "  2:费2", "  3:费3", ":税"} << "1～3之和"
            << "请先删除下面的子项。" << 6.0;
        // decline answers No to the confirmation, so nothing changes.
        QTest::newRow("delete answered No")
            << "decline"
            << "费1" << QStringList{":合计", "  1:费1", "  2:费2", "  3:费3", ":税"} << "1～3之和"
            << "确实要删除费用［费1］吗？" << 6.0;
    }
    void table2() {
        QFETCH(QString, action);
        QFETCH(QString, at);
        QFETCH(QStringList, rows);
        QFETCH(QString, parentFormula);
        QFETCH(QString, message);
        QFETCH(double, total);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        const qint64 g = f.gcid;
        seedTable2(f, g);
        FeeTree tree(*f.dm, *f.project, FeeTreeScope::table2(g, QString()));
        const qint64 target = idOf(f, "B2", at);
        QVERIFY(target > 0);
        if (action == "insert") {
            // New rows get ZLID 'TJ' plus their ID padded to five digits.
            const qint64 id = tree.insert(target);
            QVERIFY(id > 0);
            QCOMPARE(f.project->scalar("SELECT ZLID FROM B2 WHERE ID=?1", {id}).toString(),
                     QStringLiteral("TJ%1").arg(id, 5, 10, QLatin1Char('0')));
            // A range sums the children by name.
            f.project->exec("UPDATE B2 SET YJ='10', XM='新费' WHERE ID=?1", {id});
        } else {
            f.prompt.answers.push_back(action == "delete" ? Answer::Yes : Answer::No);
            bool hadFormula = false;
            // remove reports through hadFormula; the test expects it to be true exactly when the
            // row was deleted.
            const auto result = tree.remove(target, &hadFormula);
            QCOMPARE(result == FeeTree::DeleteResult::Deleted, action == "delete" && at != "合计");
            QCOMPARE(hadFormula, result == FeeTree::DeleteResult::Deleted);
            QCOMPARE(f.prompt.texts().last(), message);
        }
        QCOMPARE(layout(f, "B2"), rows);
        QCOMPARE(b2Formula(f, g, "合计"), parentFormula);
        WorkContext ctx = f.context(g);
        quarno::ComputeTable2(ctx);
        QCOMPARE(b2Amount(f, g, "合计"), total);
    }

    // Inserting and deleting shift positions, renumber labels and rewrite the parent's range:
    // a later statement that fails leaves the table as it was.
    void aFailingStatementLeavesTheTableAsItWas_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("insert: positions shifted, the row is refused")
            << QStringLiteral("insert") << QStringLiteral("BEFORE INSERT ON B2");
        QTest::newRow("delete: the row goes, renumbering is refused")
            << QStringLiteral("delete") << QStringLiteral("BEFORE UPDATE ON B2");
    }
    void aFailingStatementLeavesTheTableAsItWas() {
        QFETCH(QString, action);
        QFETCH(QString, trigger);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        seedTable2(f, f.gcid);
        FeeTree tree(*f.dm, *f.project, FeeTreeScope::table2(f.gcid, QString()));
        // A temporary trigger aborts every INSERT on B2 (the insert case) or every UPDATE on B2
        // (the delete case's renumbering), so the operation fails partway through.
        QVERIFY(f.project->execScript(QStringLiteral("CREATE TEMP TRIGGER refuse ") + trigger +
                                      QStringLiteral(" BEGIN SELECT RAISE(ABORT,'拒绝'); END;")));
        const QString sql = QStringLiteral("SELECT * FROM B2 ORDER BY ID");
        // A full snapshot of B2, used to show that the partial changes were rolled back.
        const auto before = f.project->query(sql).rows;
        if (action == QLatin1String("insert")) {
            // A failed insert returns 0.
            QCOMPARE(tree.insert(idOf(f, "B2", "费2")), 0);
        } else {
            f.prompt.answers.push_back(Answer::Yes);
            QCOMPARE(int(tree.remove(idOf(f, "B2", "费2"))), int(FeeTree::DeleteResult::Failed));
        }
        // The trigger's message reaches the user through the prompt.
        QVERIFY(f.prompt.texts().join(QLatin1Char('\n')).contains(QStringLiteral("拒绝")));
        QVERIFY(f.project->query(sql).rows == before);
    }

    // User rows take keys "TJ" + ID whatever their depth, so a range two levels below a new row
    // must still be summed after its children.
    void nestedNewRowsSumAfterTheirChildren() {
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        const qint64 g = f.gcid;
        seedTable2(f, g);
        FeeTree tree(*f.dm, *f.project, FeeTreeScope::table2(g, QString()));
        // Builds 小计 under 合计, then 分项 as its child and 杂费 as its sibling, then 甲 and 乙 under 分项,
        // giving four levels.
        const qint64 subtotal = tree.insert(idOf(f, "B2", "合计"));
        QVERIFY(subtotal > 0);
        const qint64 part = tree.insertChild(subtotal);
        const qint64 extra = tree.insert(subtotal);
        const qint64 a = tree.insertChild(part);
        const qint64 b = tree.insert(part);
        QVERIFY(part > 0 && extra > 0 && a > 0 && b > 0);
        const auto name = [&](qint64 id, const char* xm, const char* yj = nullptr) {
            f.project->exec(yj ? "UPDATE B2 SET XM=?2, YJ=?3 WHERE ID=?1" : "UPDATE B2 SET XM=?2 WHERE ID=?1",
                            yj ? QVariantList{id, QString::fromUtf8(xm), QString::fromUtf8(yj)}
                               : QVariantList{id, QString::fromUtf8(xm)});
        };
        name(subtotal, "小计");
        name(part, "分项");
        name(extra, "杂费", "7");
        name(a, "甲", "20");
        name(b, "乙", "30");
        QCOMPARE(layout(f, "B2"), (QStringList{":合计", "  1:费1", "  2:费2", "  3:费3", "  4:小计",
                                               "  1:分项", "  1:甲", "  2:乙", "  2:杂费", ":税"}));
        // Each new parent's range covers its own two children.
        QCOMPARE(b2Formula(f, g, "小计"), QStringLiteral("1～2之和"));
        QCOMPARE(b2Formula(f, g, "分项"), QStringLiteral("1～2之和"));
        WorkContext ctx = f.context(g);
        quarno::ComputeTable2(ctx);
        // Expected amounts: 分项 = 20+30 = 50, 小计 = 50+7 = 57, 合计 = 1+2+3+57 = 63, 税 = 63×10% = 6.3.
        // lev is the depth, starting at 1 for the roots.
        const struct {
            const char* xm;
            double amount;
            int lev;
        } expected[] = {{"甲", 20, 4},   {"乙", 30, 4}, {"分项", 50, 3}, {"杂费", 7, 3},
                        {"小计", 57, 2}, {"费1", 1, 2}, {"合计", 63, 1}, {"税", 6.3, 1}};
        for (const auto& e : expected)
            QCOMPARE(b2Amount(f, g, QString::fromUtf8(e.xm)), e.amount);
        // The stored level is the depth in the tree.
        for (const auto& e : expected)
            QCOMPARE(f.project->scalar("SELECT Lev FROM B2 WHERE XM=?1", {QString::fromUtf8(e.xm)}).toInt(),
                     e.lev);
    }

    void firstRowOfAnEmptyTableIsARoot() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeTree tree(*f.dm, *f.project, FeeTreeScope::table2(f.gcid, QString()));
        // insert(0) on an empty table creates a root.
        const qint64 id = tree.insert(0);
        QVERIFY(id > 0);
        const QueryResult r = f.project->query("SELECT ZLID, FLID, PX FROM B2 WHERE ID=?1", {id});
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("TJ%1").arg(id, 5, 10, QLatin1Char('0')));
        QCOMPARE(r.rows[0][1].toString(), r.rows[0][0].toString());
        QCOMPARE(r.rows[0][2].toInt(), 1);
    }

    // The review variant edits its own formula column.
    void rangeGoesToTheVariantsFormula() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        seedTable2(f, g);
        // Copies each formula into the cs column, so both formula columns start equal.
        f.project->exec("UPDATE B2 SET csYJ=YJ");
        FeeTree tree(*f.dm, *f.project, FeeTreeScope::table2(g, "cs"));
        QVERIFY(tree.insert(idOf(f, "B2", "合计")) > 0);
        // Only 合计's csYJ gains the new row; its YJ keeps 1～3之和.
        QCOMPARE(b2Formula(f, g, "合计", "cs"), QStringLiteral("1～4之和"));
        QCOMPARE(b2Formula(f, g, "合计"), QStringLiteral("1～3之和"));
    }

    void table5A() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        FeeTree tree(*f.dm, *f.project, FeeTreeScope::table5A(g, QString()));
        // The first row in an empty 表五甲 gets kind 1.
        const qint64 first = tree.insert(0);
        QCOMPARE(f.project->scalar("SELECT XMLX FROM B5 WHERE ID=?1", {first}).toInt(), 1);
        f.project->exec("UPDATE B5 SET XH='1', XM='甲' WHERE ID=?1", {first});
        // Adds a kind-2 total row and a 表五乙 row of kind 11; the 表五乙 row must stay untouched.
        f.project->exec("INSERT INTO B5(GCID,ZLID,FLID,XH,XM,PX,XMLX) VALUES(?1,'T','T','','总计',2,2)", {g});
        f.project->exec("INSERT INTO B5(GCID,ZLID,FLID,XH,XM,PX,XMLX) VALUES(?1,'Y','Y','1','乙',1,11)", {g});
        // At the total row: a kind-1 row before it.
        const qint64 beforeTotal = tree.insert(idOf(f, "B5", "总计"));
        QCOMPARE(f.project->scalar("SELECT XMLX FROM B5 WHERE ID=?1", {beforeTotal}).toInt(), 1);
        f.project->exec("UPDATE B5 SET XH='2', XM='丙' WHERE ID=?1", {beforeTotal});
        // Before the first root: its label, the following roots move up.
        tree.insert(first);
        QCOMPARE(layout(f, "B5", "XMLX BETWEEN 1 AND 9"), (QStringList{"1:", "2:甲", "3:丙", ":总计"}));
        // A child after its parent's last descendant.
        const qint64 child = tree.insertChild(first);
        QCOMPARE(layout(f, "B5", "XMLX BETWEEN 1 AND 9"),
                 (QStringList{"1:", "2:甲", "  1:", "3:丙", ":总计"}));
        QCOMPARE(f.project->scalar("SELECT FLID FROM B5 WHERE ID=?1", {child}).toString(),
                 f.project->scalar("SELECT ZLID FROM B5 WHERE ID=?1", {first}).toString());
        // No current row: a kind-5 root at the end with the next label.
        const qint64 own = tree.insert(0);
        // Three labelled roots already exist, so the new row is labelled 4.
        QCOMPARE(f.project->scalar("SELECT XMLX||':'||XH FROM B5 WHERE ID=?1", {own}).toString(),
                 QStringLiteral("5:4"));
        // 表五乙 is not touched.
        QCOMPARE(f.project->scalar("SELECT PX||XH FROM B5 WHERE XM='乙'").toString(), QStringLiteral("11"));
        // A parent's formula from its children's names.
        f.project->exec("UPDATE B5 SET XM=' 子 ' WHERE ID=?1", {child});
        // The child's name ' 子 ' is trimmed when it is written into the parent's formula.
        tree.sumChildNames(first);
        QCOMPARE(f.project->scalar("SELECT YJ FROM B5 WHERE ID=?1", {first}).toString(),
                 QStringLiteral("子"));
    }

    void table5B() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        const qint64 g = f.gcid;
        // A kind-12 total row at PX 9999, whose position must survive the edits below.
        f.project->exec(
            "INSERT INTO B5(GCID,ZLID,FLID,XH,XM,PX,XMLX) VALUES(?1,'9999','9999','','总  计',9999,12)", {g});
        FeeTree tree(*f.dm, *f.project, FeeTreeScope::table5B(g, QString()));
        const qint64 first = tree.insert(0);
        const QueryResult r =
            f.project->query("SELECT ZLID, FLID, XH, PX, XMLX FROM B5 WHERE ID=?1", {first});
        // A Table 5B key is the row's ID padded to four digits; the row is a root, labelled 1 at
        // PX 1, with kind 11.
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("%1").arg(first, 4, 10, QLatin1Char('0')));
        QCOMPARE(r.rows[0][1].toString(), r.rows[0][0].toString());
        QCOMPARE(r.rows[0][2].toString(), QStringLiteral("1"));
        QCOMPARE(r.rows[0][3].toInt(), 1);
        QCOMPARE(r.rows[0][4].toInt(), 11);
        f.project->exec("UPDATE B5 SET XM='设备' WHERE ID=?1", {first});
        // Inserting before 设备 puts a blank row first and relabels 设备 as 2.
        tree.insert(first);
        QCOMPARE(layout(f, "B5", "XMLX=11"), (QStringList{"1:", "2:设备"}));
        f.prompt.answers.push_back(Answer::Yes);
        // The blank row is found by its empty name; after it is deleted, 设备 is relabelled 1.
        QCOMPARE(tree.remove(idOf(f, "B5", "")), FeeTree::DeleteResult::Deleted);
        QCOMPARE(layout(f, "B5", "XMLX=11"), (QStringList{"1:设备"}));
        // The total row's PX stays 9999.
        QCOMPARE(f.project->scalar("SELECT PX FROM B5 WHERE XMLX=12").toInt(), 9999);
    }
};

QUARNO_TEST(FeeTreeTest)
#include "FeeTreeTest.moc"
