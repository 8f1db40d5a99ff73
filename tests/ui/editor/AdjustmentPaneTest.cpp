// The adjustment pane beside the Table 3A grid, driven with the mouse.
// With QUARNO_SHOTS naming a folder (under Xvfb, QT_QPA_PLATFORM=xcb) pictures are saved too.
#include "AdjustmentPane.h"
#include "ChainEditor.h"
#include "Table3AModel.h"
#include "TestRegistry.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace quarno;
using namespace quarno::test;
using namespace quarno::ui;

// Drives the adjustment pane of the Table 3A page through a ChainEditor. The static helpers find
// grid rows by quota number (BH) and rule rows by rule id, and they click at cell centres so the
// pane reacts as it would to the mouse.
class AdjustmentPaneTest : public QObject {
    Q_OBJECT

    static AdjustmentPane* pane(ChainEditor& e) { return e.window->table3A()->adjustmentPane(); }
    // Makes the XM cell of the first row whose BH matches current, which is what loads that item's
    // rules into the pane. A number not found records a failure through QFAIL.
    static void select(ChainEditor& e, const QString& bh) {
        Table3AModel* m = e.window->table3A()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->field(r, "BH").toString() == bh) {
                e.grid()->setCurrentIndex(m->index(r, Table3AModel::XM));
                return;
            }
        QFAIL(qPrintable(bh + QStringLiteral(" not in the grid")));
    }
    // Maps a rule id to its row in the pane's grid. -1 means the rule does not reach the selected
    // item, as checked for rule 1.
    static int ruleRow(AdjustmentPane* p, qint64 id) { return p->state()->indexOf(id); }
    static void clickTick(AdjustmentPane* p, int row) {
        QTableWidget* g = p->grid();
        // The tick lives in the SZ column; clicking the centre of its visual rect toggles it like
        // a user click.
        const QRect cell = g->visualRect(g->model()->index(row, AdjustmentPane::SZ));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // The XM text is what shows the applied coefficients in brackets after the name; it returns an
    // empty string when the number is not in the grid.
    static QString shownName(ChainEditor& e, const QString& bh) {
        Table3AModel* m = e.window->table3A()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->field(r, "BH").toString() == bh)
                return m->index(r, Table3AModel::XM).data().toString();
        return QString();
    }
    // Does nothing unless QUARNO_SHOTS is set. Otherwise it waits 200 ms so pending paints land,
    // then saves <folder>/<name>.png.
    static void shot(QWidget* w, const QString& name) {
        const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
        if (folder.isEmpty())
            return;
        QTest::qWait(200);
        w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private Q_SLOTS:
    // Ticking a rule in the pane changes the Table 3A row, its totals and, through the fee
    // chain, Table 1.
    void tickingFollowsInTable3A() {
        ChainEditor e;
        QVERIFY(e.start());
        e.typeItems({{"1YD1-001", "2"}, {"1YD1-027", "3"}});
        e.window->showPage(TfrmDGXM::PageTable1);
        // The Table 1 page is shown before reading the baseline, the same way every later read of
        // the total is made.
        const double before = e.table1Total(e.gcid());
        e.window->showPage(TfrmDGXM::PageTable3);
        AdjustmentPane* p = pane(e);
        select(e, QStringLiteral("1YD1-027"));
        QVERIFY(p->grid()->isEnabled());
        // Rules 4, 5 and 6 reach 1YD1-027; 1 to 3 end at 1YD1-020.
        QCOMPARE(p->grid()->rowCount(), 3);
        QCOMPARE(ruleRow(p, 1), -1);
        // Kept to check that the cursor stays on the same row after the recomputation.
        const qint64 row = e.window->table3A()->currentRowId();
        const double jghj = e.db().scalar("SELECT JGHJ FROM B3J WHERE ID=?1", {row}).toDouble();
        clickTick(p, ruleRow(p, 5)); // 拆除(清理入库) ×0.7
        QCOMPARE(p->grid()->item(ruleRow(p, 5), AdjustmentPane::SZ)->checkState(), Qt::Checked);
        QCOMPARE(shownName(e, QStringLiteral("1YD1-027")),
                 QStringLiteral("敷设埋式光缆 36芯以下 (工日×0.7,机械×0.7)"));
        // The expected total is the old one ×0.7, rounded to cents. The 1e-6 keeps a product such
        // as 703.4999999 from rounding down, e.g. 10.05 × 0.7 × 100 = 703.5 → 7.04.
        QCOMPARE(e.db().scalar("SELECT JGHJ FROM B3J WHERE ID=?1", {row}).toDouble(),
                 std::round(jghj * 0.7 * 100 + 1e-6) / 100);
        QCOMPARE(e.window->table3A()->currentRowId(), row);
        // Rule 6 of the same group takes its place.
        clickTick(p, ruleRow(p, 6));
        // Only one rule of a group stays ticked: rule 5 is now unticked.
        QCOMPARE(p->grid()->item(ruleRow(p, 5), AdjustmentPane::SZ)->checkState(), Qt::Unchecked);
        QCOMPARE(shownName(e, QStringLiteral("1YD1-027")),
                 QStringLiteral("敷设埋式光缆 36芯以下 (工日×0.4,机械×0.4)"));
        e.window->showPage(TfrmDGXM::PageTable1);
        // With the ×0.4 factors on labour and machinery, the Table 1 total falls below the
        // baseline.
        QVERIFY(e.table1Total(e.gcid()) < before);
        // Unticked again, the budget is what it was.
        e.window->showPage(TfrmDGXM::PageTable3);
        select(e, QStringLiteral("1YD1-027"));
        clickTick(p, ruleRow(p, 6));
        QCOMPARE(shownName(e, QStringLiteral("1YD1-027")), QStringLiteral("敷设埋式光缆 36芯以下"));
        e.window->showPage(TfrmDGXM::PageTable1);
        // Exact equality: unticking the last rule brings the figures back to the untouched budget.
        QCOMPARE(e.table1Total(e.gcid()), before);
    }

    // The panel: the label of a rack rule, "添 加" refused on an unchanged panel, a user rule
    // added and deleted, "调 整" and the painted coefficient of a changed rule.
    void panelCommands() {
        ChainEditor e;
        QVERIFY(e.start());
        e.typeItems({{"1YD1-005", "2"}});
        AdjustmentPane* p = pane(e);
        select(e, QStringLiteral("1YD1-005"));
        QCOMPARE(p->labourLabel()->text(), QStringLiteral("工日×"));
        QVERIFY(p->descriptionEdit()->isReadOnly());
        // Cleared so that texts() holds only the answer to this click: adding the panel's
        // unchanged rule counts as adding an existing one.
        e.prompt.clear();
        QTest::mouseClick(p->addButton(), Qt::LeftButton);
        QCOMPARE(e.prompt.texts(), QStringList{QStringLiteral("不能添加相同调整项。")});
        const int rules = p->grid()->rowCount();

        // The panel holds the first rule (工日×1.15, 机械×1.15); only the labour changes.
        p->labourEdit()->setValue(1.25);
        // With labour changed from 1.15 to 1.25, the rule is new. It is added with TJ set, ticked
        // at once, and its coefficient cell is painted 0xFFFF9D.
        QTest::mouseClick(p->addButton(), Qt::LeftButton);
        QCOMPARE(p->grid()->rowCount(), rules + 1);
        const int added = p->grid()->currentRow();
        QVERIFY(p->state()->rules()[size_t(added)].TJ);
        QCOMPARE(p->grid()->item(added, AdjustmentPane::SZ)->checkState(), Qt::Checked);
        QCOMPARE(p->grid()->item(added, AdjustmentPane::Coefficients)->background().color(),
                 QColor(0xFFFF9D));
        QVERIFY(shownName(e, QStringLiteral("1YD1-005")).endsWith(QStringLiteral("(工日×1.25,机械×1.15)")));
        // A user rule's description can be edited; the rack rule's description at the start was
        // read-only.
        QVERIFY(!p->descriptionEdit()->isReadOnly());

        // Deleting the current (added) rule also takes it off the item, so the name loses every
        // "×".
        p->deleteRule();
        QCOMPARE(p->grid()->rowCount(), rules);
        QVERIFY(!shownName(e, QStringLiteral("1YD1-005")).contains(QStringLiteral("×")));

        p->grid()->setCurrentCell(ruleRow(p, 3), AdjustmentPane::SM);
        p->labourEdit()->setValue(1.2);
        // "调 整" changes rule 3 in place rather than adding a row; restoreRule then puts back its
        // stored 工日×1.1.
        QTest::mouseClick(p->adjustButton(), Qt::LeftButton);
        QCOMPARE(p->grid()->item(ruleRow(p, 3), AdjustmentPane::Coefficients)->text(),
                 QStringLiteral("工日×1.2"));
        QCOMPARE(p->grid()->item(ruleRow(p, 3), AdjustmentPane::Coefficients)->background().color(),
                 QColor(0xFFFF9D));
        QVERIFY(shownName(e, QStringLiteral("1YD1-005")).endsWith(QStringLiteral("(工日×1.2)")));
        p->restoreRule(ruleRow(p, 3));
        QCOMPARE(p->grid()->item(ruleRow(p, 3), AdjustmentPane::Coefficients)->text(),
                 QStringLiteral("工日×1.1"));
        // A heading, a blank line or a total closes the pane.
        Table3AModel* m = e.window->table3A()->model();
        // The last row of the grid is not an item line, so selecting it empties and disables the
        // pane.
        e.grid()->setCurrentIndex(m->index(m->rowCount() - 1, Table3AModel::XM));
        QCOMPARE(p->grid()->rowCount(), 0);
        QVERIFY(!p->grid()->isEnabled());
    }

    // Under Xvfb: the example budget opened in the editor, a removal rule on a line item and
    // 8 racks on an equipment item typed in.
    void examplePictures() {
        if (qEnvironmentVariableIsEmpty("QUARNO_SHOTS"))
            QSKIP("QUARNO_SHOTS is not set");
        // The program started as ChainEditor starts it, the window opening the example at once.
        ChainEditor e;
        // Built by hand instead of with start(): no settings written to the ini file, no user
        // name, no new project; the window opens a file built by the CLI.
        e.dm = std::make_unique<TDM>(e.env.paths(), e.env.secrets(), &e.prompt, &e.wait);
        e.dm->EvalShowMsg = false;
        e.startup = std::make_unique<Startup>(*e.dm);
        QVERIFY(e.startup->prepare());
        e.window = std::make_unique<TfrmDGXM>(*e.dm);
        e.window->resize(1366, 768);
        const QString example = e.env.root() + QStringLiteral("/example.gdxm");
        // quarno-cli builds the example JSON into example.gdxm under the test root; its stderr is
        // shown if the exit code is not 0.
        const CliRun built =
            runCli({QStringLiteral("build"),
                    QDir::cleanPath(TestEnv::fixturesDir() +
                                    QStringLiteral("/../../examples/line-and-equipment.json")),
                    QStringLiteral("-o"), example});
        QVERIFY2(built.code == 0, qPrintable(built.err));
        QVERIFY(e.window->open(example));
        e.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(e.window.get()));
        e.window->showPage(TfrmDGXM::PageTable3);
        AdjustmentPane* p = pane(e);
        select(e, QStringLiteral("1YD1-027"));
        clickTick(p, ruleRow(p, 5));
        QCOMPARE(shownName(e, QStringLiteral("1YD1-027")),
                 QStringLiteral("敷设埋式光缆 36芯以下 (工日×0.7,机械×0.7)"));
        shot(e.window.get(), QStringLiteral("adjust-removal"));
        // The first work, by ID, with XM=0 whose name contains 设备. The query yields 0 when there
        // is none, hence the check that follows.
        const qint64 equipment =
            e.db()
                .scalar("SELECT ID FROM JBXX WHERE XM=0 AND XMMC LIKE '%设备%' ORDER BY ID LIMIT 1")
                .toLongLong();
        QVERIFY(equipment > 0);
        e.window->selectWork(int(equipment));
        e.window->showPage(TfrmDGXM::PageTable3);
        select(e, QStringLiteral("2YD1-001"));
        // A blank line is inserted at 2YD1-001, and the new item is typed into it.
        e.window->table3A()->insertLine();
        e.typeItems({{"2YD1-011", "3"}});
        select(e, QStringLiteral("2YD1-011"));
        // Replaces the question about the rack count with an answer of "8", so no dialog waits for
        // input when rule 11 is ticked.
        p->setRackQuestion([] { return std::optional<QString>(QStringLiteral("8")); });
        clickTick(p, ruleRow(p, 11));
        QCOMPARE(shownName(e, QStringLiteral("2YD1-011")),
                 QStringLiteral("安装电源分配柜(箱) (工日＋0.5×2)"));
        shot(e.window.get(), QStringLiteral("adjust-racks"));
        e.window->showPage(TfrmDGXM::PageTable1);
        shot(e.window.get(), QStringLiteral("adjust-table1"));
    }
};

QUARNO_TEST(AdjustmentPaneTest)
#include "AdjustmentPaneTest.moc"
