/*
 * Drives the 替换定额 dialog (TfrmTHDE) over a ProjectFixture project. It checks where the list starts
 * for a given number, and searches by number and by keyword, with the focus moving between the two
 * boxes and the list. It also runs a full replacement through TfrmTHDE::choose followed by
 * replaceQuotaItem. Each test builds its own fixture and dialog and calls setup before any check,
 * and it shows and activates the window before sending keys. The modal path is driven by a
 * zero-delay timer that acts on the active modal widget once choose has opened it.
 */
#include "EditHint.h"
#include "ProjectFixture.h"
#include "Table3Editing.h"
#include "Table3Records.h"
#include "TestRegistry.h"
#include "TfrmTHDE.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace quarno;
using namespace quarno::ui;

namespace {
// With QUARNO_SHOTS naming a folder (under Xvfb, QT_QPA_PLATFORM=xcb) a picture is saved.
void shoot(QWidget* w, const QString& name) {
    // An unset or empty QUARNO_SHOTS makes this a no-op, so ordinary runs save nothing.
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (folder.isEmpty())
        return;
    // The short wait lets pending paint events land before the widget is grabbed.
    QTest::qWait(200);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QString currentNumber(const TfrmTHDE& d) {
    // Column 0 of the list holds the item number; with no current item the result is an empty
    // string, which then fails any comparison against a number.
    return d.qrTHDE->currentItem() ? d.qrTHDE->currentItem()->text(0) : QString();
}
} // namespace

class ReplaceQuotaTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs the number given to setup with the number the list should start on. Matching
    // ignores case, but "1YD1-3" is not padded to 1YD1-003 here and, like an empty start, leaves
    // the list on its first row, 1YD1-001.
    void startsOnTheNumber_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("current");
        QTest::newRow("exact") << "1YD1-003"
                               << "1YD1-003";
        QTest::newRow("without case") << "1yd1-003"
                                      << "1YD1-003";
        QTest::newRow("not padded") << "1YD1-3"
                                    << "1YD1-001";
        QTest::newRow("empty") << ""
                               << "1YD1-001";
    }
    void startsOnTheNumber() {
        QFETCH(QString, start);
        QFETCH(QString, current);
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        TfrmTHDE d(*f.project, f.prompt);
        d.setup(start);
        QCOMPARE(d.windowTitle(), QStringLiteral("替换定额"));
        // Setup lists every row of deB, whatever the start number.
        QCOMPARE(d.qrTHDE->topLevelItemCount(), f.project->scalar("SELECT count(*) FROM deB").toInt());
        QCOMPARE(currentNumber(d), current);
        // Both search boxes start out showing their hints rather than typed text; the hint wording
        // is checked just below.
        QVERIFY(showsHint(d.beTXBH));
        QVERIFY(showsHint(d.beTXXM));
        QCOMPARE(d.beTXBH->text(), QStringLiteral("输入编号"));
        QCOMPARE(d.beTXXM->text(), QStringLiteral("输入名称或字母关键字"));
    }

    // A number typed into 查找编号 and Enter: the whole list, on the number found; "5" alone
    // finds nothing and the list stays on its first row.
    void numberSearch_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("current");
        QTest::newRow("1YD1-5") << "1YD1-5"
                                << "1YD1-005";
        QTest::newRow("1YD1-05") << "1YD1-05"
                                 << "1YD1-005";
        QTest::newRow("1YD1-005") << "1YD1-005"
                                  << "1YD1-005";
        QTest::newRow("lower case") << "1yd1-12"
                                    << "1YD1-012";
        QTest::newRow("5 alone") << "5"
                                 << "1YD1-001";
    }
    void numberSearch() {
        QFETCH(QString, typed);
        QFETCH(QString, current);
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        // The list starts on 1YD1-003, so each expected number shows that the search, not the
        // start, moved it.
        TfrmTHDE d(*f.project, f.prompt);
        d.setup(QStringLiteral("1YD1-003"));
        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.beTXBH->setFocus();
        QTest::keyClicks(d.beTXBH, typed);
        // The box upper-cases as it is typed, so "1yd1-12" reads "1YD1-12" before Enter.
        QCOMPARE(d.beTXBH->text(), typed.toUpper());
        QTest::keyClick(d.beTXBH, Qt::Key_Return);
        // A number search keeps the whole library listed and only moves the current row; 1YD1-5,
        // 1YD1-05 and 1YD1-005 all land on 1YD1-005.
        QCOMPARE(d.qrTHDE->topLevelItemCount(), f.project->scalar("SELECT count(*) FROM deB").toInt());
        QCOMPARE(currentNumber(d), current);
        // After Enter the focus moves to the list.
        QVERIFY(d.qrTHDE->hasFocus());
        if (typed == QLatin1String("1YD1-5"))
            shoot(&d, QStringLiteral("替换定额"));
    }

    void wordSearchAndEmptyList() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        TfrmTHDE d(*f.project, f.prompt);
        // An empty start leaves the list on its first row.
        d.setup(QString());
        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        // Entering one box clears the other.
        d.beTXBH->setFocus();
        QTest::keyClicks(d.beTXBH, "1YD1-5");
        d.beTXXM->setFocus();
        // Focus leaving 查找编号 for 查找子目 brings back its hint, so the typed "1YD1-5" is dropped.
        QVERIFY(showsHint(d.beTXBH));
        QTest::keyClicks(d.beTXXM, "fsgdgl 12xyx");
        QTest::keyClick(d.beTXXM, Qt::Key_Return);
        // The keyword search narrows the list to a single row.
        QCOMPARE(d.qrTHDE->topLevelItemCount(), 1);
        QCOMPARE(currentNumber(d), QStringLiteral("1YD1-001"));
        // Tab in the list clears 查找子目 and goes there.
        QTest::keyClick(d.qrTHDE, Qt::Key_Tab);
        QVERIFY(d.beTXXM->hasFocus());
        QCOMPARE(d.beTXXM->text(), QString());
        QTest::keyClicks(d.beTXXM, "zzzz");
        d.btTXXM->click();
        QCOMPARE(d.qrTHDE->topLevelItemCount(), 0);
        // The double-click on an empty list only raises the prompt checked next; the dialog stays
        // open.
        QTest::mouseDClick(d.qrTHDE->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(f.prompt.texts(), QStringList{"没有要替换的定额。"});
        QVERIFY(d.isVisible());
        // A double-click in 查找子目 lists the whole library again.
        QTest::mouseDClick(d.beTXXM, Qt::LeftButton);
        QCOMPARE(d.qrTHDE->topLevelItemCount(), f.project->scalar("SELECT count(*) FROM deB").toInt());
        // Enter in the list only walks down it.
        d.qrTHDE->setFocus();
        d.qrTHDE->setCurrentItem(d.qrTHDE->topLevelItem(0));
        QTest::keyClick(d.qrTHDE, Qt::Key_Return);
        QCOMPARE(d.qrTHDE->indexOfTopLevelItem(d.qrTHDE->currentItem()), 1);
        QVERIFY(d.isVisible());
    }

    // "替换" puts the chosen library item (by ID, even where another item shares its number) in
    // place of the row's item with its lines; the prefix follows it.
    void replaceTakesTheChosenItem() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        // The row is a project item made from library 1YD1-001; its quantity is set to 2 so the
        // checks below can show that replacement keeps SL.
        const qint64 row = appendQuotaItem(*f.dm, db, f.gcid, f.libraryItem("1YD1-001"), QString());
        db.exec("UPDATE B3J SET SL=2 WHERE ID=?1", {row});
        // A second library item under the same number, after the first in PX order.
        const qint64 twin = f.libraryItem("1YD1-005");
        // The copy keeps every field of 1YD1-005 except the name and a price one higher, and its
        // PX is raised by 100000 so it sorts after the other library rows.
        QVERIFY(
            db.exec("INSERT INTO qlib.deB(BH,ZLID,FLID,XM,DW,JG,PG,ZJF,PX,BJ) "
                    "SELECT BH,ZLID,FLID,'同号子目',DW,JG+1,PG,ZJF,PX+100000,BJ FROM qlib.deB WHERE ID=?1",
                    {twin}));
        const qint64 chosen = db.lastInsertId();
        QuotaPrefix prefix{QStringLiteral("TSY1"), QStringLiteral("TSY")};
        WorkContext ctx = f.context(f.gcid);

        // A zero-delay timer fires only once choose has entered its modal loop, so
        // activeModalWidget is the dialog; a failed check inside the lambda returns from the
        // lambda, not from this test.
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<TfrmTHDE*>(QApplication::activeModalWidget());
            QVERIFY(d);
            QCOMPARE(currentNumber(*d), QStringLiteral("1YD1-001"));
            // The twin is the last row of the list.
            QTreeWidgetItem* last = d->qrTHDE->topLevelItem(d->qrTHDE->topLevelItemCount() - 1);
            QCOMPARE(last->text(1), QStringLiteral("同号子目"));
            d->qrTHDE->setCurrentItem(last);
            d->btOK->click();
        });
        // The start number places the list on 1YD1-001; the result is empty only when the dialog
        // is left without a choice.
        const std::optional<TfrmTHDE::Choice> choice = TfrmTHDE::choose(nullptr, db, f.prompt, "1YD1-001");
        QVERIFY(choice);
        // The ID, not the shared number, identifies the twin.
        QCOMPARE(choice->id, chosen);
        QCOMPARE(choice->bh, QStringLiteral("1YD1-005"));

        QVERIFY(replaceQuotaItem(ctx, row, choice->id, prefix));
        const QueryResult r = db.query("SELECT BH,XM,SL FROM B3J WHERE ID=?1", {row});
        QCOMPARE(r.value(0, "BH").toString(), QStringLiteral("1YD1-005"));
        QCOMPARE(r.value(0, "XM").toString(), QStringLiteral("同号子目"));
        QCOMPARE(r.value(0, "SL").toDouble(), 2.0);
        // replaceQuotaItem rewrites prefix.number to the chosen item's prefix.
        QCOMPARE(prefix.number, QStringLiteral("1YD1"));
        QVERIFY(itemLines(db, row).size() > 0);
        // A summary row is no item: nothing happens.
        const qint64 total =
            db.scalar("SELECT ID FROM B3J WHERE GCID=?1 AND PX=999999", {f.gcid}, 0).toLongLong();
        if (total)
            QVERIFY(!replaceQuotaItem(ctx, total, choice->id, prefix));
        // An ID with no library row is refused as well.
        QVERIFY(!replaceQuotaItem(ctx, row, 99999999, prefix));
    }
};

QUARNO_TEST(ReplaceQuotaTest)
#include "ReplaceQuotaTest.moc"
