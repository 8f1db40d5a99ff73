/*
 * Tests TfrmTHCL through its setup, choose and search entry points. The cases cover the price
 * text, the row that is current on opening, the column headers and one row's cells, the keys of
 * the search box, the single working copy of the chosen library, the values choose returns, and
 * the report for a missing library. Each test builds a Setup whose TDM uses the env's paths and
 * the scripted prompt. The library list comes from the env's program folder. Modal runs are driven
 * by a zero-delay timer that acts on the active modal widget.
 */
#include "EditHint.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"
#include "TfrmTHCL.h"
#include "WorkList.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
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
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(200);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Library names as they appear in the combo box and in library().libraryName().
const QString kGeneral = QStringLiteral("通用设备材料库");
const QString kAnalysis = QStringLiteral("定额分析库");

struct Setup {
    test::TestEnv env{true};
    ScriptedPrompt prompt;
    // Members are initialised in declaration order, so env and prompt already exist when dm is
    // built from them.
    TDM dm{env.paths(), Secrets::defaults(), &prompt};
    QStringList libraries = BasicInfo::materialLibraries(env.paths().programFolder);
    QStringList workingCopies() const {
        // Counts the *.lsdt files in the work folder. The tests use this count as the number of
        // working copies left.
        return QDir(env.paths().workFolder).entryList({QStringLiteral("*.lsdt")}, QDir::Files);
    }
};

QString cell(const TfrmTHCL& d, int column) {
    // Returns blank when no item is current, so an empty list reads as blank instead of failing.
    return d.dgTHCL->currentItem() ? d.dgTHCL->currentItem()->text(column) : QString();
}

// QTest types ASCII keys only; other characters go in as an input method would put them.
void type(QLineEdit* edit, const QString& text) {
    // For "光缆，gyta53", 光, 缆 and the full-width comma are inserted directly, while g, y, t, a, 5
    // and 3 are sent as key clicks.
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(edit, c.toLatin1());
        else
            edit->insert(QString(c));
    }
}

void doubleClickRow(QTreeWidget* list, int row) {
    // The click at the row's centre makes the row current, and the double-click at the same point
    // then acts on it.
    const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}
} // namespace

class ReplaceMaterialTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void priceFormat_data() {
        QTest::addColumn<double>("price");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");
        QTest::newRow("two decimals") << 1.5 << 2 << "1.50";
        // With 0 digits the text still shows one decimal.
        QTest::newRow("no decimals shows one") << 3.0 << 0 << "3.0";
        QTest::newRow("three decimals") << 2.345 << 3 << "2.345";
        // Zero becomes blank text rather than "0.00".
        QTest::newRow("zero is blank") << 0.0 << 2 << "";
        // Halves round away from zero, for both positive and negative prices.
        QTest::newRow("half rounds away from zero") << 2.345 << 2 << "2.35";
        QTest::newRow("negative half") << -1.25 << 1 << "-1.3";
    }
    void priceFormat() {
        QFETCH(double, price);
        QFETCH(int, digits);
        QFETCH(QString, text);
        QCOMPARE(TfrmTHCL::priceText(price, digits), text);
    }

    // The start row: MC and GG equal (without case), or the first row of MC without GG.
    void startsOnTheGivenMaterial_data() {
        // Each row gives the MC and GG passed to setup, and the DH expected in the current row.
        QTest::addColumn<QString>("mc");
        QTest::addColumn<QString>("gg");
        QTest::addColumn<QString>("dh");
        QTest::newRow("name and model") << "光缆"
                                        << "GYTS-8B1"
                                        << "GL0013";
        QTest::newRow("model without case") << "光缆"
                                            << "gyts-8b1"
                                            << "GL0013";
        QTest::newRow("name only") << "光缆"
                                   << ""
                                   << "GL0001";
        QTest::newRow("unknown stays on the first row") << "没有"
                                                        << ""
                                                        << "GL0001";
        QTest::newRow("unknown model") << "光缆"
                                       << "X"
                                       << "GL0001";
    }
    void startsOnTheGivenMaterial() {
        QFETCH(QString, mc);
        QFETCH(QString, gg);
        QFETCH(QString, dh);
        Setup s;
        TfrmTHCL d(s.dm, s.prompt, QStringLiteral("材料"));
        d.setup(s.libraries, kGeneral, mc, gg);
        QCOMPARE(d.windowTitle(), QStringLiteral("替换材料"));
        QCOMPARE(d.cbCLK->currentText(), kGeneral);
        // The whole general library of 351 rows is listed, whichever row is current.
        QCOMPARE(d.dgTHCL->topLevelItemCount(), 351);
        QCOMPARE(cell(d, 0), dh);
        // The search box shows its hint while it is empty and has no focus.
        QVERIFY(showsHint(d.beSXCL));
        QVERIFY(s.prompt.messages.isEmpty());
    }

    void columnsShowNames() {
        Setup s;
        TfrmTHCL d(s.dm, s.prompt, QStringLiteral("材料"));
        d.setup(s.libraries, kGeneral, QStringLiteral("光缆"), QStringLiteral("GYTA-4B1"));
        QStringList headers;
        for (int c = 0; c < d.dgTHCL->columnCount(); ++c)
            headers << d.dgTHCL->headerItem()->text(c);
        // The header texts are compared in order, across all nine columns.
        QCOMPARE(headers, (QStringList{"编号", "材料名称", "规程程式", "单位", "单价", "类别", "来源", "分类",
                                       "备注"}));
        QCOMPARE(d.dgTHCL->toolTip(), QStringLiteral("双击进行替换"));
        QStringList row;
        for (int c = 0; c < d.dgTHCL->columnCount(); ++c)
            row << cell(d, c);
        QCOMPARE(row, (QStringList{"GL0001", "光缆", "GYTA-4B1", "m", "1.98", "光缆", "甲供", "光缆",
                                   "层绞式铝带铠装"}));
    }

    void searchBox() {
        Setup s;
        TfrmTHCL d(s.dm, s.prompt, QStringLiteral("材料"));
        d.setup(s.libraries, kGeneral, QString(), QString());
        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));

        // Words ANDed over MC and the letter code, by Enter in the box.
        d.beSXCL->setFocus();
        // Focus removes the hint before typing.
        QVERIFY(!showsHint(d.beSXCL));
        // The full-width comma separates the words. Ten rows match, focus moves to the list, and
        // the first match is GYTA53-4B1.
        type(d.beSXCL, QStringLiteral("光缆，gyta53"));
        QTest::keyClick(d.beSXCL, Qt::Key_Return);
        QCOMPARE(d.dgTHCL->topLevelItemCount(), 10);
        QVERIFY(d.dgTHCL->hasFocus());
        QCOMPARE(cell(d, 2), QStringLiteral("GYTA53-4B1"));
        shoot(&d, QStringLiteral("替换材料"));

        // Enter in the list moves to the next row.
        QTest::keyClick(d.dgTHCL, Qt::Key_Return);
        // Return moves down one row, from GYTA53-4B1 to GYTA53-6B1.
        QCOMPARE(cell(d, 2), QStringLiteral("GYTA53-6B1"));

        // Tab in the list clears the box and goes there; the button with a blank box lists all.
        QTest::keyClick(d.dgTHCL, Qt::Key_Tab);
        QVERIFY(d.beSXCL->hasFocus());
        QCOMPARE(d.beSXCL->text(), QString());
        d.btSXCL->click();
        QCOMPARE(d.dgTHCL->topLevelItemCount(), 351);
        QVERIFY(d.dgTHCL->hasFocus());

        // Tab in the box goes to the list.
        d.beSXCL->setFocus();
        // Words can also be separated by a space. Tab only moves focus and does not search, so
        // search() is called to apply the filter, which leaves one row.
        type(d.beSXCL, QStringLiteral("GL GYTS-8B1"));
        QTest::keyClick(d.beSXCL, Qt::Key_Tab);
        QVERIFY(d.dgTHCL->hasFocus());
        d.search();
        QCOMPARE(d.dgTHCL->topLevelItemCount(), 1);

        // A double-click in the box clears it and lists the whole library.
        QTest::mouseDClick(d.beSXCL, Qt::LeftButton);
        // After the double-click the box is blank and shows its hint again, and the list has
        // focus.
        QCOMPARE(d.dgTHCL->topLevelItemCount(), 351);
        QVERIFY(showsHint(d.beSXCL));
        QVERIFY(d.dgTHCL->hasFocus());

        // Nothing found: a double-click on the empty list says so and the dialog stays.
        d.beSXCL->setFocus();
        // A search with no match leaves the list empty.
        type(d.beSXCL, QStringLiteral("没有这种"));
        QTest::keyClick(d.beSXCL, Qt::Key_Return);
        QCOMPARE(d.dgTHCL->topLevelItemCount(), 0);
        // A double-click on the empty list only shows the message. The dialog stays open and
        // chosen() remains nullopt.
        QTest::mouseDClick(d.dgTHCL->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(s.prompt.texts(), QStringList{"没有要替换的材料。"});
        QCOMPARE(s.prompt.messages[0].caption, QStringLiteral("提示"));
        QVERIFY(d.isVisible());
        QCOMPARE(d.chosen(), std::nullopt);
    }

    // One working copy at a time: a change of library deletes the previous one, closing the last.
    void workingCopies() {
        // The analysis library must be among the discovered libraries for the switch below.
        Setup s;
        QVERIFY(s.libraries.contains(kAnalysis));
        {
            TfrmTHCL d(s.dm, s.prompt, QStringLiteral("机械"));
            d.setup(s.libraries, kGeneral, QString(), QString());
            const QString first = d.library().workingCopy();
            QVERIFY(QFile::exists(first));
            QCOMPARE(s.workingCopies().size(), 1);

            // This assumes the combo box lists the libraries in the order of s.libraries.
            d.cbCLK->setCurrentIndex(s.libraries.indexOf(kAnalysis));
            QCOMPARE(d.library().libraryName(), kAnalysis);
            QVERIFY(!QFile::exists(first));
            QCOMPARE(s.workingCopies().size(), 1);
            QCOMPARE(cell(d, 0), QStringLiteral("CL0001"));

            // Rejecting the dialog deletes the last working copy.
            d.reject();
            QVERIFY(s.workingCopies().isEmpty());
        }
        QVERIFY(s.prompt.messages.isEmpty());
    }

    // The caller gets the values of the row double-clicked; nothing is left behind.
    void chooseReturnsValues() {
        // The timer fires inside choose's modal loop. There the current row is GL0013, and
        // double-clicking the row after it makes choose return GL0014.
        Setup s;
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<TfrmTHCL*>(QApplication::activeModalWidget());
            QVERIFY(d);
            QCOMPARE(d->windowTitle(), QStringLiteral("替换仪表"));
            QCOMPARE(cell(*d, 0), QStringLiteral("GL0013"));
            doubleClickRow(d->dgTHCL, d->dgTHCL->indexOfTopLevelItem(d->dgTHCL->currentItem()) + 1);
        });
        const std::optional<LibraryItem> got = TfrmTHCL::choose(
            nullptr, s.dm, s.prompt, QStringLiteral("仪表"), s.libraries, kGeneral, "光缆", "GYTS-8B1");
        QVERIFY(got);
        QCOMPARE(got->dh, QStringLiteral("GL0014"));
        QCOMPARE(got->mc, QStringLiteral("光缆"));
        QCOMPARE(got->gg, QStringLiteral("GYTS-12B1"));
        QCOMPARE(got->dw, QStringLiteral("m"));
        // QCOMPARE compares doubles fuzzily, so 2.89 matches the stored price.
        QCOMPARE(got->jg, 2.89);
        QCOMPARE(got->lb, 10);
        QCOMPARE(got->ly, 10);
        QCOMPARE(got->beiZhu, QStringLiteral("层绞式钢带铠装"));
        // choose leaves no working copy behind after a double-click.
        QVERIFY(s.workingCopies().isEmpty());

        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<TfrmTHCL*>(QApplication::activeModalWidget());
            QVERIFY(d);
            // Cancelling makes choose return nullopt, again without leaving a working copy.
            d->btCancel->click();
        });
        QCOMPARE(TfrmTHCL::choose(nullptr, s.dm, s.prompt, "材料", s.libraries, kGeneral, "光缆", ""),
                 std::nullopt);
        QVERIFY(s.workingCopies().isEmpty());
    }

    void missingLibraryIsReported() {
        Setup s;
        TfrmTHCL d(s.dm, s.prompt, QStringLiteral("材料"));
        // A library that cannot be opened gives an empty list and exactly one message naming it.
        d.setup({QStringLiteral("不存在的库")}, QStringLiteral("不存在的库"), QString(), QString());
        QCOMPARE(d.dgTHCL->topLevelItemCount(), 0);
        QCOMPARE(s.prompt.messages.size(), 1);
        QVERIFY(s.prompt.messages[0].text.startsWith(QStringLiteral("不能打开材料库“不存在的库”")));
    }
};

QUARNO_TEST(ReplaceMaterialTest)
#include "ReplaceMaterialTest.moc"
