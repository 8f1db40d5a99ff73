/*
 * Tests the quota-adjustment pane: reading the applied-rule list stored in an item's HSS, ticking
 * rules on and off, rack counts, user rules, restoring a rule's standard and deleting rules.
 * AdjustedWork seeds a work with sample-library items and holds a WorkContext and a
 * QuotaAdjustments pane over the project and the management database. Each test loads an item into
 * the pane by its B3J ID, then toggles, adds, adjusts or removes rules, which it finds by ID
 * through indexOf. The checks read back what the pane wrote: HSS, XM, TZGS and JGHJ on the item's
 * B3J row, TZGS on its CJLX 23 and 33 rows, and the shared SZ and BZ columns of glDETZ.
 */
#include "QuotaAdjustments.h"
#include "ProjectFixture.h"
#include "Table3Calc.h"
#include "Table3Editing.h"
#include "Table3Records.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;

namespace {

// An equipment work (2YD1) or a line work (1YD1) with items entered from the sample library,
// quantity 3 each, and the rule state of the editor's pane.
struct AdjustedWork {
    test::ProjectFixture f;
    // ctx and pane stay null when the fixture is invalid, so each test checks f.isValid() before
    // touching them.
    std::unique_ptr<WorkContext> ctx;
    std::unique_ptr<QuotaAdjustments> pane;

    explicit AdjustedWork(const QString& category = QStringLiteral("设备安装工程"),
                          const QString& prefix = QStringLiteral("2YD1"))
        : f(category) {
        if (!f.isValid())
            return;
        // The work's Table 3 is seeded for the prefix before the context and the pane are built on
        // it; the pane reads its rules from the management database.
        seedNewWorkTable3(*f.dm, *f.project, f.gcid, prefix);
        ctx = std::make_unique<WorkContext>(f.context(f.gcid));
        pane = std::make_unique<QuotaAdjustments>(*ctx, *f.management);
    }
    Database& db() { return *f.project; }
    // Appends the library item, then forces SL to 3 and recomputes JGHJ and PGHJ as round(x × 3,
    // 2). The 1e-10 added before rounding lets a product such as 1.005, which binary floating
    // point holds just below the half, round up. ComputeTable3Totals then refreshes the total row
    // that total() reads.
    qint64 item(const QString& bh) {
        const qint64 row = appendQuotaItem(*f.dm, db(), f.gcid, f.libraryItem(bh), QString());
        db().exec("UPDATE B3J SET SL=3, JGHJ=round(JG*3+0.0000000001,2), PGHJ=round(PG*3+0.0000000001,2) "
                  "WHERE ID=?1",
                  {row});
        ComputeTable3Totals(*ctx);
        return row;
    }
    // The column name is pasted into the SQL text, so only column names written in the tests go
    // here; the row ID is bound.
    QVariant b3j(qint64 row, const QString& column) {
        return db().scalar(QStringLiteral("SELECT %1 FROM B3J WHERE ID=?1").arg(column), {row});
    }
    // Joins "CJLX:TZGS" for the item's CJLX 23 and 33 rows in CJLX, then ID order. An empty or
    // NULL TZGS leaves nothing after the colon, e.g. "33:".
    QString lineSuffixes(qint64 row) {
        return db()
            .scalar("SELECT group_concat(CJLX||':'||coalesce(TZGS,''), ' ') FROM "
                    "(SELECT CJLX, TZGS FROM B3Y_B WHERE DEID=?1 AND CJLX IN (23,33) ORDER BY CJLX, ID)",
                    {row})
            .toString();
    }
    // Returns the IDs of the pane's rules whose SZ is set, in the pane's own order; the expected
    // lists come out in ascending ID.
    QList<qint64> ticked() const {
        QList<qint64> out;
        for (const AdjustmentRule& r : pane->rules())
            if (r.SZ)
                out << r.ID;
        return out;
    }
    // Toggles a rule by ID. The callback answers the pane's rack-count question, and nullopt, the
    // default, acts as a cancelled answer.
    bool toggle(qint64 ruleId, std::optional<QString> racks = std::nullopt) {
        return pane->toggle(pane->indexOf(ruleId), [racks] { return racks; });
    }
    // Reads one column of the work's total row, the row with PX 999999.
    double total(const QString& column) {
        return db()
            .scalar(QStringLiteral("SELECT %1 FROM B3J WHERE GCID=?1 AND PX=999999").arg(column), {f.gcid})
            .toDouble();
    }
};

} // namespace

// Registers std::optional<QString> with Qt's meta-type system so that it can be a QTest data
// column.
Q_DECLARE_METATYPE(std::optional<QString>)

class QuotaAdjustmentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Which rules an item's HSS ticks, and what is not a rule.
    void readingTheAppliedList_data() {
        QTest::addColumn<QString>("hss");
        QTest::addColumn<qint64>("rowId");
        QTest::addColumn<QList<qint64>>("rules");
        QTest::addColumn<bool>("extension");
        QTest::addColumn<QString>("racks");
        QTest::newRow("empty") << "" << 9LL << QList<qint64>{} << false << "";
        QTest::newRow("one rule") << "ID=5;工日×0.7" << 9LL << QList<qint64>{5} << false << "";
        QTest::newRow("ID=11 is not ID=1") << "ID=11;工日＋0.5" << 9LL << QList<qint64>{11} << false << "";
        // Entries are separated by commas, and an entry that itself holds commas is wrapped in
        // double quotes.
        QTest::newRow("quoted entry with a comma")
            << "\"ID=1;工日×1.15,机械×1.15\",ID=3;工日×1.1" << 9LL << QList<qint64>{1, 3} << false << "";
        // A third ;-part holding the rack text travels with the entry and is reported in its racks
        // field.
        QTest::newRow("rack count kept with the item")
            << "ID=11;工日＋0.5;8个机架" << 9LL << QList<qint64>{11} << false << "8个机架";
        QTest::newRow("extension entry") << "扩建;工日×1.1" << 5LL << QList<qint64>{} << true << "";
        // An entry naming the row's own ID (5 on row 5) is read as an older extension entry, not
        // as rule 5; on row 6 the same text is rule 5.
        QTest::newRow("older extension entry naming the row")
            << "ID=5;工日×1.1" << 5LL << QList<qint64>{} << true << "";
        QTest::newRow("same text, another row: a rule")
            << "ID=5;工日×1.1" << 6LL << QList<qint64>{5} << false << "";
        // Coefficients appended after a rule's text inside one quoted entry count as both that
        // rule and an older extension.
        QTest::newRow("older extension appended to a rule")
            << "\"ID=1;工日×1.15,机械×1.15;工日×1.1\"" << 9LL << QList<qint64>{1} << true << "";
        QTest::newRow("rule, then the extension")
            << "ID=3;工日×1.1,扩建;工日×1.1" << 9LL << QList<qint64>{3} << true << "";
    }
    void readingTheAppliedList() {
        QFETCH(QString, hss);
        QFETCH(qint64, rowId);
        QFETCH(QList<qint64>, rules);
        QFETCH(bool, extension);
        QFETCH(QString, racks);
        QList<qint64> ids;
        bool extended = false;
        QString rackText;
        // Extension entries only set the flag. Rule entries give their IDs in order, and the last
        // non-empty rack text is kept.
        for (const AppliedEntry& e : readAppliedList(hss, rowId)) {
            if (e.extension) {
                extended = true;
                continue;
            }
            ids << e.ruleId;
            if (!e.racks.isEmpty())
                rackText = e.racks;
        }
        QCOMPARE(ids, rules);
        QCOMPARE(extended, extension);
        QCOMPARE(rackText, racks);
    }

    // An extension entry whose row ID equals a rule's ID ticks nothing; applying drops it.
    void extensionIsNotARule() {
        AdjustedWork w(QStringLiteral("线路管道工程"), QStringLiteral("1YD1"));
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        qint64 row = w.item("1YD1-021");
        // applyExtensionWork marks one row and writes kExtensionEntry as its HSS.
        QCOMPARE(applyExtensionWork(*w.ctx, {row}), 1);
        QCOMPARE(w.b3j(row, "HSS").toString(), kExtensionEntry);
        // An older file: the entry names the row, and a rule has the same ID.
        const qint64 moved = 1005;
        // Moving the row to ID 1005 and rewriting HSS as ID=1005 recreates the older form. The
        // B3Y_B rows' DEID links move along first, so the item keeps its lines.
        w.db().exec("UPDATE B3Y_B SET DEID=?2 WHERE DEID=?1", {row, moved});
        w.db().exec("UPDATE B3J SET ID=?2, HSS='ID='||?2||';工日×1.1' WHERE ID=?1", {row, moved});
        row = moved;
        // A rule sharing ID 1005 and covering this item makes the older entry look like a rule.
        // The pane is expected to offer that rule yet leave it unticked.
        QVERIFY(w.f.management->exec("INSERT INTO glDETZ(ID,QSH,ZZH,SM,GR,bzGR,PX) "
                                     "VALUES(?1,'1YD1-021','1YD1-021','夜间施工',1.1,1.1,99)",
                                     {row}));
        QVERIFY(w.pane->load(row));
        QVERIFY(w.pane->indexOf(row) >= 0);
        QCOMPARE(w.ticked(), QList<qint64>{});
        QVERIFY(w.toggle(5)); // 拆除(清理入库)
        QCOMPARE(w.ticked(), QList<qint64>{5});
        // Ticking rule 5 rewrites HSS with that rule only: the extension entry is dropped, and the
        // name and TZGS take the rule's 0.7.
        QCOMPARE(w.b3j(row, "HSS").toString(), QStringLiteral("\"ID=5;工日×0.7,机械×0.7\""));
        QCOMPARE(w.b3j(row, "XM").toString(),
                 QStringLiteral("架设架空同轴电缆 SYWV-75-9以下 (工日×0.7,机械×0.7)"));
        QCOMPARE(w.b3j(row, "TZGS").toString(), QStringLiteral("*0.7"));
        // 0.52 × 3 × 0.7 = 1.092.
        QCOMPARE(w.b3j(row, "JGHJ").toDouble(), 1.09);
    }

    // Toggling in order; rules of one exclusive group exclude each other, other rules stay.
    void exclusiveGroups_data() {
        // Each toggle list runs in order, and the expected ticks and HSS are the state after the
        // last toggle.
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("bh");
        QTest::addColumn<QList<qint64>>("toggles");
        QTest::addColumn<QList<qint64>>("ticked");
        QTest::addColumn<QString>("hss");
        const QString equipment = QStringLiteral("设备安装工程");
        const QString line = QStringLiteral("线路管道工程");
        QTest::newRow("group 3: the second replaces the first")
            << equipment << "2YD1-001" << QList<qint64>{7, 8} << QList<qint64>{8}
            << "\"ID=8;工日×0.3,机械×0.3,仪表×0.3\"";
        // Traced {9,7,8}: 9 has no group and stays, 7 is ticked, then 8 replaces 7, leaving 8 and
        // 9.
        QTest::newRow("group 3 leaves rules without a group")
            << equipment << "2YD1-001" << QList<qint64>{9, 7, 8} << QList<qint64>{8, 9}
            << "\"ID=8;工日×0.3,机械×0.3,仪表×0.3\",ID=9;工日×1.3";
        // Toggling the same rule twice unticks it and leaves HSS empty.
        QTest::newRow("unticking") << equipment << "2YD1-001" << QList<qint64>{7, 7} << QList<qint64>{} << "";
        // Traced {1,3,2}: 1 is ticked, 3 joins, then 2 replaces 1, leaving 2 and 3.
        QTest::newRow("group 1 leaves rules without a group")
            << line << "1YD1-001" << QList<qint64>{1, 3, 2} << QList<qint64>{2, 3}
            << "\"ID=2;工日×1.3,机械×1.3\",ID=3;工日×1.1";
        QTest::newRow("groups 1 and 2 apart")
            << line << "1YD1-020" << QList<qint64>{1, 4, 2} << QList<qint64>{2, 4}
            << "\"ID=2;工日×1.3,机械×1.3\",\"ID=4;工日×1.2,机械×1.1\"";
    }
    void exclusiveGroups() {
        QFETCH(QString, category);
        QFETCH(QString, bh);
        QFETCH(QList<qint64>, toggles);
        QFETCH(QList<qint64>, ticked);
        QFETCH(QString, hss);
        // bh.left(4) gives the seeding prefix, e.g. 2YD1 from 2YD1-001.
        AdjustedWork w(category, bh.left(4));
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const qint64 row = w.item(bh);
        QVERIFY(w.pane->load(row));
        for (qint64 id : toggles)
            QVERIFY(w.toggle(id));
        QCOMPARE(w.ticked(), ticked);
        QCOMPARE(w.b3j(row, "HSS").toString(), hss);
        // Read back from the item, the ticks are the same.
        QVERIFY(w.pane->load(row));
        QCOMPARE(w.ticked(), ticked);
        // The shared SZ shows the current item.
        QCOMPARE(w.f.management
                     ->scalar("SELECT group_concat(ID) FROM (SELECT ID FROM glDETZ WHERE SZ<>0 "
                              "ORDER BY ID)")
                     .toString(),
                 [&] {
                     // The expected value joins `ticked` with commas, matching group_concat over
                     // the set IDs in ascending order.
                     QStringList s;
                     for (qint64 id : ticked)
                         s << QString::number(id);
                     return s.join(QLatin1Char(','));
                 }());
    }

    // The rack rule (rule 11, +0.5 per rack above 6) on 安装电源分配柜(箱), JG 2.2, PG 0.5, SL 3.
    void rackCounts_data() {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("bz");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("jghj");
        const QString base = QStringLiteral("安装电源分配柜(箱)");
        // 8 racks is 2 above 6, so the suffix is +0.5*2 and JGHJ is 2.2 × 3 + 0.5 × 2 = 7.6. 7
        // racks gives one step, 6.6 + 0.5 = 7.1.
        QTest::newRow("8 racks") << std::optional<QString>("8") << true << ""
                                 << "8个机架"
                                 << "+0.5*2" << base + " (工日＋0.5×2)" << 7.6;
        QTest::newRow("7 racks") << std::optional<QString>("7") << true << ""
                                 << "7个机架"
                                 << "+0.5*1" << base + " (工日＋0.5×1)" << 7.1;
        // At 6 racks or fewer the rule still applies once as +0.5, giving 7.1, but no rack text is
        // stored.
        QTest::newRow("6 racks") << std::optional<QString>("6") << true << ""
                                 << ""
                                 << "+0.5" << base + " (工日＋0.5)" << 7.1;
        QTest::newRow("0 racks") << std::optional<QString>("0") << true << ""
                                 << ""
                                 << "+0.5" << base + " (工日＋0.5)" << 7.1;
        // Empty, non-numeric, negative, fractional, signed, ranged and "1000" answers are all
        // refused with the same message, and the item stays at 2.2 × 3 = 6.6.
        for (const char* text : {"", "x", "-1", "2.5", "1-2", "+8", "1000"})
            QTest::newRow(qPrintable(QStringLiteral("refused \"%1\"").arg(QLatin1String(text))))
                << std::optional<QString>(QString::fromLatin1(text)) << false << "请输入数字。"
                << ""
                << "" << base << 6.6;
        // A cancelled prompt (nullopt) refuses too, but without a message.
        QTest::newRow("cancelled") << std::optional<QString>() << false << ""
                                   << ""
                                   << "" << base << 6.6;
    }
    void rackCounts() {
        QFETCH(std::optional<QString>, answer);
        QFETCH(bool, applied);
        QFETCH(QString, message);
        QFETCH(QString, bz);
        QFETCH(QString, suffix);
        QFETCH(QString, name);
        QFETCH(double, jghj);
        AdjustedWork w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const qint64 row = w.item("2YD1-011");
        QVERIFY(w.pane->load(row));
        // Prompts raised while loading are cleared, so only the toggle's message is compared.
        w.f.prompt.clear();
        QCOMPARE(w.toggle(11, answer), applied);
        QCOMPARE(w.f.prompt.texts().join("|"), message);
        QCOMPARE(w.ticked(), applied ? QList<qint64>{11} : QList<qint64>{});
        // The rule's shared BZ holds the rack text from this toggle, or stays empty when none is
        // kept.
        QCOMPARE(w.f.management->scalar("SELECT BZ FROM glDETZ WHERE ID=11").toString(), bz);
        QCOMPARE(w.b3j(row, "TZGS").toString(), suffix);
        QCOMPARE(w.b3j(row, "XM").toString(), name);
        QCOMPARE(w.b3j(row, "JGHJ").toDouble(), jghj);
        // HSS appends the rack text as a third part only when there is one.
        if (applied)
            QCOMPARE(w.b3j(row, "HSS").toString(),
                     QStringLiteral("ID=11;工日＋0.5") + (bz.isEmpty() ? QString() : ";" + bz));
    }

    // The count typed for one item never reaches another (the shared BZ holds the last one).
    void rackCountsStayWithTheirItems() {
        AdjustedWork w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const qint64 a = w.item("2YD1-011");
        const qint64 b = w.item("2YD1-012");
        QVERIFY(w.pane->load(a));
        QVERIFY(w.toggle(11, "8"));
        QVERIFY(w.pane->load(b));
        // Item b starts unticked even though the shared rule row last held 8 racks.
        QCOMPARE(w.ticked(), QList<qint64>{});
        QVERIFY(w.toggle(11, "10"));
        // 10 racks is 4 above 6, hence +0.5*4.
        QCOMPARE(w.b3j(b, "TZGS").toString(), QStringLiteral("+0.5*4"));
        // Back on the first item, another rule re-applies its own count.
        QVERIFY(w.pane->load(a));
        // Loading a again restores BZ from a's HSS, not from the last count typed.
        QCOMPARE(w.pane->rules()[size_t(w.pane->indexOf(11))].BZ, QStringLiteral("8个机架"));
        QVERIFY(w.toggle(9)); // 高空作业 ×1.3
        // Both rules apply on a: the ×1.3 factor and the rack add-on with a's count of 2.
        QCOMPARE(w.b3j(a, "TZGS").toString(), QStringLiteral("*1.3+0.5*2"));
        QCOMPARE(w.b3j(a, "XM").toString(), QStringLiteral("安装电源分配柜(箱) (工日×1.3＋0.5×2)"));
        // 2.2 × 3 × 1.3 + 0.5 × 2 = 9.58.
        QCOMPARE(w.b3j(a, "JGHJ").toDouble(), 9.58);
        QCOMPARE(w.b3j(b, "TZGS").toString(), QStringLiteral("+0.5*4"));
        // In a second window (another state on the same rules) the count is still the item's.
        QuotaAdjustments other(*w.ctx, *w.f.management);
        QVERIFY(other.load(b));
        QVERIFY(other.toggle(other.indexOf(9), {}));
        QCOMPARE(w.b3j(b, "TZGS").toString(), QStringLiteral("*1.3+0.5*4"));
    }

    // The two items that state their racks in their name take the count from it.
    void rackCountFromTheName_data() {
        QTest::addColumn<QString>("bh");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bz");
        // Only TSY1-081 with a number in brackets gives a rack text. The "以内" name, a name without
        // a number or a bracket, and another item number all leave BZ empty.
        QTest::newRow("TSY1-081, 8 racks") << "TSY1-081"
                                           << "安装机架(8个机架)"
                                           << "8个机架";
        QTest::newRow("TSW1-044, 6 racks") << "TSW1-044"
                                           << "安装机架(6个机架以内)"
                                           << "";
        QTest::newRow("no number") << "TSY1-081"
                                   << "安装机架(机架)"
                                   << "";
        QTest::newRow("no bracket") << "TSY1-081"
                                    << "安装机架"
                                    << "";
        QTest::newRow("another item") << "TSY1-082"
                                      << "安装机架(8个机架)"
                                      << "";
    }
    void rackCountFromTheName() {
        QFETCH(QString, bh);
        QFETCH(QString, name);
        QFETCH(QString, bz);
        AdjustedWork w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        // The rule covers exactly this number (QSH and ZZH both bh), and its BZ is seeded with a
        // value no case expects, so the check shows that load replaced it.
        QVERIFY(w.f.management->exec("INSERT INTO glDETZ(QSH,ZZH,SM,GR,bzGR,XJ,BZ,PX) "
                                     "VALUES(?1,?1,'机架数超过6个时，每增加1个机架',0.3,0.3,1,'99个机架',50)",
                                     {bh}));
        const qint64 rule = w.f.management->lastInsertId();
        // The item row is inserted directly with the name under test, not taken from the library.
        w.db().exec("INSERT INTO B3J(GCID,ZLID,FLID,BH,XM,PX,SL,JG,PG) VALUES(?1,'x','0201',?2,?3,5,1,1,1)",
                    {w.f.gcid, bh, name});
        const qint64 row = w.db().lastInsertId();
        QVERIFY(w.pane->load(row));
        QCOMPARE(w.pane->rules()[size_t(w.pane->indexOf(rule))].BZ, bz);
        // load writes the derived rack text into the shared glDETZ row too, and clears it when the
        // name gives none.
        QCOMPARE(w.f.management->scalar("SELECT BZ FROM glDETZ WHERE ID=?1", {rule}).toString(), bz);
    }

    // Removing the last tick restores the item; removal verbs of the name.
    void removingTheLastTick() {
        AdjustedWork w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const qint64 row = w.item("2YD1-001");
        // The work total before any rule is kept, to check that unticking brings it back exactly.
        const double before = w.total("JGHJ");
        QVERIFY(w.pane->load(row));
        QVERIFY(w.toggle(10)); // 在运行机房内扩容施工: 工日×1.1, 仪表×1.1
        QVERIFY(w.toggle(7));  // 拆除(清理入库): 工日×0.5, 机械×0.5, 仪表×0.5
        // Coefficients from both rules stack per kind: the first and third kinds get 0.5 and 1.1,
        // the second gets only rule 7's 0.5.
        QCOMPARE(w.b3j(row, "XM").toString(),
                 QStringLiteral("拆除(清理入库)室内综合架(柜) 落地式 (工日×0.5×1.1,机械×0.5,仪表×0.5×1.1)"));
        // The CJLX 33 row carries only the third kind's factors, *0.5*1.1.
        QCOMPARE(w.lineSuffixes(row), QStringLiteral("33:*0.5*1.1"));
        QVERIFY(w.total("JGHJ") != before);
        // Unticking in reverse order ends with no rule ticked.
        QVERIFY(w.toggle(7));
        QVERIFY(w.toggle(10));
        // XM returns to the library name, and HSS and TZGS become empty.
        QCOMPARE(w.b3j(row, "XM").toString(), QStringLiteral("安装室内综合架(柜) 落地式"));
        QCOMPARE(w.b3j(row, "HSS").toString(), QString());
        QCOMPARE(w.b3j(row, "TZGS").toString(), QString());
        // The CJLX 33 row keeps its entry with an empty TZGS.
        QCOMPARE(w.lineSuffixes(row), QStringLiteral("33:"));
        // 6.0 and 1.5 are the values item() wrote for SL 3, so nothing of the coefficients
        // remains.
        QCOMPARE(w.b3j(row, "JGHJ").toDouble(), 6.0);
        QCOMPARE(w.b3j(row, "PGHJ").toDouble(), 1.5);
        QCOMPARE(w.total("JGHJ"), before);
        // The pane marks Table 3A as changed in the context.
        QCOMPARE(w.ctx->marks.table3A, kMarkChanged);
    }

    void removalVerbs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // With a removal rule ticked, a leading verb in the name is replaced by the rule's SM. A
        // name whose verbs come after the subject keeps the subject and ends in 拆除, and a name
        // with neither keeps its text.
        QTest::newRow("立") << "立水泥杆 8m以下"
                            << "拆除(清理入库)水泥杆 8m以下";
        QTest::newRow("安装") << "安装室内综合架"
                              << "拆除(清理入库)室内综合架";
        QTest::newRow("制作安装") << "制作安装接地极"
                                  << "拆除(清理入库)接地极";
        QTest::newRow("no verb") << "光端机安装、调试"
                                 << "光端机拆除";
        QTest::newRow("no verb, 调试、") << "设备调试、安装"
                                         << "设备拆除";
        QTest::newRow("no verb, nothing to replace") << "敷设光缆"
                                                     << "敷设光缆";
    }
    void removalVerbs() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // A bare AdjustmentRule with only ID, SM, GR and SZ set is enough for adjustQuotaItem; SZ
        // marks it as applied.
        AdjustmentRule removal;
        removal.ID = 5;
        removal.SM = QStringLiteral("拆除(清理入库)");
        removal.GR = 0.7;
        removal.SZ = true;
        // Every expected name gets the coefficient text " (工日×0.7)" appended.
        QCOMPARE(adjustQuotaItem(name, {removal}).name, expected + QStringLiteral(" (工日×0.7)"));
    }

    // Removal into storage makes the item's materials reused (LY 30) when the work says so.
    void removalIntoStorage_data() {
        QTest::addColumn<bool>("b4CCZLJ");
        QTest::addColumn<qint64>("rule");
        QTest::addColumn<QString>("supply");
        // Rule 7 with the work setting on writes LY 30 on both CJLX 13 rows of 2YD1-001, read back
        // as "30,30". Rule 8, or the setting off, leaves LY empty.
        QTest::newRow("into storage") << true << 7LL << "30,30";
        QTest::newRow("not into storage") << true << 8LL << "";
        QTest::newRow("switched off") << false << 7LL << "";
    }
    void removalIntoStorage() {
        QFETCH(bool, b4CCZLJ);
        QFETCH(qint64, rule);
        QFETCH(QString, supply);
        AdjustedWork w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const qint64 row = w.item("2YD1-001");
        // LY is cleared first, so any value found afterwards comes from the toggle. group_concat
        // over only NULLs gives NULL, hence the coalesce to ''.
        w.db().exec("UPDATE B3Y_B SET LY=NULL WHERE DEID=?1 AND CJLX=13", {row});
        // The setting is changed on the context before load.
        w.ctx->settings.b4CCZLJ = b4CCZLJ;
        QVERIFY(w.pane->load(row));
        QVERIFY(w.toggle(rule));
        QCOMPARE(
            w.db()
                .scalar("SELECT coalesce(group_concat(LY),'') FROM B3Y_B WHERE DEID=?1 AND CJLX=13", {row})
                .toString(),
            supply);
    }

    // "添 加" and its refusals; the new rule is offered for every item in its range.
    void addingRules_data() {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<double>("gr");
        QTest::addColumn<double>("yb");
        QTest::addColumn<QString>("message");
        // changed false is refused as a duplicate rule, zero coefficients are refused, and 1.2
        // with 1.05 is accepted.
        QTest::newRow("panel unchanged") << false << 1.2 << 0.0 << "不能添加相同调整项。";
        QTest::newRow("no coefficient") << true << 0.0 << 0.0 << "至少要有一个调整系数。";
        QTest::newRow("added") << true << 1.2 << 1.05 << "";
    }
    void addingRules() {
        QFETCH(bool, changed);
        QFETCH(double, gr);
        QFETCH(double, yb);
        QFETCH(QString, message);
        AdjustedWork w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const qint64 row = w.item("2YD1-001");
        // One more item inside the range and one 2YD2 item outside it check where the new rule is
        // offered.
        const qint64 other = w.item("2YD1-024");
        const qint64 outside = w.item("2YD2-001");
        QVERIFY(w.pane->load(row));
        const int before = w.f.management->scalar("SELECT count(*) FROM glDETZ").toInt();
        w.f.prompt.clear();
        // The new rule is added from rule 9's position. Its name is given with spaces that must be
        // trimmed, and its middle coefficient is 0.
        const bool added = w.pane->add(w.pane->indexOf(9), QStringLiteral("  夜间施工 "), gr, 0, yb, changed);
        QCOMPARE(w.f.prompt.texts().join("|"), message);
        QCOMPARE(added, message.isEmpty());
        const int after = w.f.management->scalar("SELECT count(*) FROM glDETZ").toInt();
        if (!added) {
            QCOMPARE(after, before);
            QCOMPARE(w.b3j(row, "HSS").toString(), QString());
            return;
        }
        QCOMPARE(after, before + 1);
        // The query takes the newest rule plus a flag telling whether its PX is above every other
        // rule's.
        const QueryResult r = w.f.management->query(
            "SELECT ID, QSH, ZZH, SM, TJ, SZ, PX, PX > (SELECT max(PX) FROM glDETZ WHERE ID<>g.ID) "
            "FROM glDETZ g ORDER BY ID DESC LIMIT 1");
        const qint64 id = r.rows[0][0].toLongLong();
        QCOMPARE(r.rows[0][1].toString(), QStringLiteral("2YD1-001"));
        // The new rule's range is 2YD1-001 to 2YD1-030, which covers 2YD1-024 but not 2YD2-001, as
        // the loads below check.
        QCOMPARE(r.rows[0][2].toString(), QStringLiteral("2YD1-030"));
        QCOMPARE(r.rows[0][3].toString(), QStringLiteral("夜间施工"));
        QCOMPARE(r.rows[0][4].toInt(), 1);
        // SZ is 1 because adding ticks the rule on the current item.
        QCOMPARE(r.rows[0][5].toInt(), 1);
        QCOMPARE(r.rows[0][7].toInt(), 1); // applied after the library's rules
        QCOMPARE(w.ticked(), QList<qint64>{id});
        QCOMPARE(w.b3j(row, "XM").toString(),
                 QStringLiteral("安装室内综合架(柜) 落地式 夜间施工 (工日×1.2,仪表×1.05)"));
        // The third coefficient, 1.05, reaches the CJLX 33 row.
        QCOMPARE(w.lineSuffixes(row), QStringLiteral("33:*1.05"));
        // isMarked holds for a rule added by the user.
        QVERIFY(QuotaAdjustments::isMarked(w.pane->rules()[size_t(w.pane->indexOf(id))]));
        QVERIFY(w.pane->load(other));
        QVERIFY(w.pane->indexOf(id) >= 0);
        QCOMPARE(w.ticked(), QList<qint64>{});
        QVERIFY(w.pane->load(outside));
        QCOMPARE(w.pane->indexOf(id), -1);
    }

    // An item without rules: "添 加" makes a rule for its number alone.
    void addingTheFirstRule() {
        AdjustedWork w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const qint64 row = w.item("2YD2-001");
        QVERIFY(w.pane->load(row));
        QVERIFY(w.pane->rules().empty());
        // Index -1 means there is no rule to start from, so the new rule covers only the item's
        // own number.
        QVERIFY(w.pane->add(-1, QStringLiteral("夜间施工"), 1.2, 0, 0, true));
        QCOMPARE(int(w.pane->rules().size()), 1);
        QCOMPARE(w.pane->rules()[0].QSH, QStringLiteral("2YD2-001"));
        QCOMPARE(w.pane->rules()[0].ZZH, QStringLiteral("2YD2-001"));
        // The new rule is ticked at once, so the item's TZGS takes its 1.2.
        QCOMPARE(w.b3j(row, "TZGS").toString(), QStringLiteral("*1.2"));
    }

    // "调 整" changes the rule for everybody, its standard stays and can come back.
    void adjustingAndRestoring() {
        AdjustedWork w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const qint64 row = w.item("2YD1-001");
        QVERIFY(w.pane->load(row));
        const int nine = w.pane->indexOf(9);
        QVERIFY(!QuotaAdjustments::isMarked(w.pane->rules()[size_t(nine)]));
        // An unchanged library rule has nothing to restore.
        QVERIFY(!w.pane->restoreStandard(nine));
        // adjust writes 1.5 into GR for every item while bzGR keeps the standard 1.3, and it ticks
        // the rule on the current item.
        QVERIFY(w.pane->adjust(nine, 1.5, 0, 0, {}));
        QCOMPARE(w.ticked(), QList<qint64>{9});
        QCOMPARE(w.b3j(row, "TZGS").toString(), QStringLiteral("*1.5"));
        QCOMPARE(w.f.management->scalar("SELECT GR||'/'||bzGR FROM glDETZ WHERE ID=9").toString(),
                 QStringLiteral("1.5/1.3"));
        QVERIFY(QuotaAdjustments::isMarked(w.pane->rules()[size_t(w.pane->indexOf(9))]));
        // restoreStandard copies bzGR back into GR and clears the mark.
        QVERIFY(w.pane->restoreStandard(w.pane->indexOf(9)));
        QCOMPARE(w.f.management->scalar("SELECT GR FROM glDETZ WHERE ID=9").toDouble(), 1.3);
        QVERIFY(!QuotaAdjustments::isMarked(w.pane->rules()[size_t(w.pane->indexOf(9))]));
        // The item is not re-applied by a restore.
        QCOMPARE(w.b3j(row, "TZGS").toString(), QStringLiteral("*1.5"));
        // Adjusting an unticked rule of a group ticks it in place of its partner.
        QVERIFY(w.toggle(7));
        // Traced: with 7 ticked, adjusting 8 to 0.35 drops 7. Re-applying the item also reads rule
        // 9's GR as it is now, 1.3, so the earlier *1.5 becomes *0.35*1.3.
        QVERIFY(w.pane->adjust(w.pane->indexOf(8), 0.35, 0.3, 0.3, {}));
        QCOMPARE(w.ticked(), (QList<qint64>{8, 9}));
        QCOMPARE(w.b3j(row, "TZGS").toString(), QStringLiteral("*0.35*1.3"));
        // A user rule has no standard to restore.
        QVERIFY(w.pane->add(w.pane->indexOf(9), QStringLiteral("夜间施工"), 1.2, 0, 0, true));
        const qint64 user = w.f.management->lastInsertId();
        QVERIFY(!w.pane->restoreStandard(w.pane->indexOf(user)));
    }

    // "删除" takes only user rules; a ticked one leaves the item; IDs never come back.
    void deletingRules() {
        AdjustedWork w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        const qint64 row = w.item("2YD1-001");
        QVERIFY(w.pane->load(row));
        // A library rule is refused, and its row stays.
        QVERIFY(!w.pane->remove(w.pane->indexOf(9)));
        QVERIFY(w.f.management->scalar("SELECT count(*) FROM glDETZ WHERE ID=9").toInt() == 1);
        QVERIFY(w.toggle(9));
        QVERIFY(w.pane->add(w.pane->indexOf(9), QStringLiteral("夜间施工"), 1.2, 0, 0, true));
        const qint64 user = w.f.management->lastInsertId();
        // The user rule is ticked when added, so both factors apply: *1.3*1.2.
        QCOMPARE(w.b3j(row, "TZGS").toString(), QStringLiteral("*1.3*1.2"));
        // Deleting the ticked user rule also takes it off the item, leaving rule 9's factor alone
        // in TZGS, XM and HSS.
        QVERIFY(w.pane->remove(w.pane->indexOf(user)));
        QCOMPARE(w.pane->indexOf(user), -1);
        QCOMPARE(w.ticked(), QList<qint64>{9});
        QCOMPARE(w.b3j(row, "TZGS").toString(), QStringLiteral("*1.3"));
        QCOMPARE(w.b3j(row, "XM").toString(), QStringLiteral("安装室内综合架(柜) 落地式 (工日×1.3)"));
        QCOMPARE(w.b3j(row, "HSS").toString(), QStringLiteral("ID=9;工日×1.3"));
        // The next rule gets a new ID, so an HSS still naming the deleted one names nothing.
        QVERIFY(w.pane->add(w.pane->indexOf(9), QStringLiteral("夜间施工"), 1.1, 0, 0, true));
        QVERIFY(w.f.management->lastInsertId() > user);
    }

    // A row that is not a quota item has no rules.
    void notAnItem_data() {
        QTest::addColumn<int>("px");
        QTest::addColumn<QString>("zlid");
        QTest::addColumn<QString>("bh");
        // These are rows the pane must refuse: a heading with negative PX, a blank line with an LS
        // ZLID, the total row at PX 999999, and an item row with an empty BH.
        QTest::newRow("heading") << -998 << "02"
                                 << "";
        QTest::newRow("blank line") << 3 << "LS000003"
                                    << "";
        QTest::newRow("total") << 999999 << "999999"
                               << "";
        QTest::newRow("item without number") << 4 << "x"
                                             << "";
    }
    void notAnItem() {
        QFETCH(int, px);
        QFETCH(QString, zlid);
        QFETCH(QString, bh);
        AdjustedWork w;
        QVERIFY2(w.f.isValid(), qPrintable(w.f.error()));
        // A valid item is loaded first, so a failed load must also close the pane and drop its
        // rules.
        QVERIFY(w.pane->load(w.item("2YD1-001")));
        w.db().exec("INSERT INTO B3J(GCID,ZLID,FLID,BH,PX) VALUES(?1,?2,'02',?3,?4)",
                    {w.f.gcid, zlid, bh, px});
        QVERIFY(!w.pane->load(w.db().lastInsertId()));
        QVERIFY(!w.pane->isOpen());
        QVERIFY(w.pane->rules().empty());
        // With no rules loaded, toggling index 0 fails.
        QVERIFY(!w.pane->toggle(0, {}));
        // An ID with no B3J row fails to load as well.
        QVERIFY(!w.pane->load(987654));
    }
};

QUARNO_TEST(QuotaAdjustmentsTest)
#include "QuotaAdjustmentsTest.moc"
