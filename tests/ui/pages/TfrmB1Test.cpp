#include "TfrmB1.h"
#include "../editor/ChainEditor.h"
#include "TestRegistry.h"
#include "TfrmGCYH.h"
#include "TfrmTJFY.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

using namespace quarno;
using namespace quarno::ui;
using quarno::test::ChainEditor;

namespace {

// The line work of the hand-checked budget (总计 1779.38) on its Table 1 page.
TfrmB1* table1Page(ChainEditor& e) {
    if (!e.start())
        return nullptr;
    e.typeItems({{"1YD1-001", "2"}});
    e.window->showPage(TfrmDGXM::PageTable1);
    return qobject_cast<TfrmB1*>(e.window->embeddedPage());
}

QStringList column(TfrmB1* page, int c) {
    QStringList out;
    for (int r = 0; r < page->model()->rowCount(); ++r)
        out << page->model()->index(r, c).data().toString();
    return out;
}

double chartSum(TfrmB1* page) {
    double sum = 0;
    for (QPieSlice* s : page->chartSeries()->slices())
        sum += s->value();
    return sum;
}

QStringList chartParts(TfrmB1* page) {
    QStringList out;
    for (QPieSlice* s : page->chartSeries()->slices())
        out << s->label().section(QLatin1Char(' '), 0, 0);
    return out;
}

// Runs `answer` on the modal dialog the next command opens.
template <typename F> void onDialog(F answer) {
    QTimer::singleShot(0, [answer] {
        auto* d = qobject_cast<TfrmGCYH*>(QApplication::activeModalWidget());
        if (d)
            answer(d);
    });
}

} // namespace

class TfrmB1Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The page shows the budget and the chart of its composition; the parts add up to the total.
    void showsTheBudget() {
        ChainEditor e;
        TfrmB1* page = table1Page(e);
        QVERIFY(page);
        QCOMPARE(column(page, TfrmB1::GCMC), (QStringList{"工程费", "工程建设其他费", "总计"}));
        QCOMPARE(column(page, TfrmB1::HJ), (QStringList{"1605.93", "173.45", "1779.38"}));
        QCOMPARE(chartParts(page), (QStringList{"直接费", "间接费", "利润", "税金", "工程建设其他费"}));
        QCOMPARE(qRound64(chartSum(page) * 100), qint64(177938));
        // The editor hands the page its fee dialog and variable viewer.
        QVERIFY(page->action("添加一项费用")->isEnabled());
        QVERIFY(page->action("查看变量")->isEnabled());
        // Generated lines cannot be deleted.
        page->selectLine(0);
        QVERIFY(!page->action("删除")->isEnabled());
    }

    // The editor's own fee dialog: a formula typed there is evaluated over the work's variables
    // and the line placed before the total counts in 总计 and GCZJ.
    void editorFeeDialog() {
        ChainEditor e;
        TfrmB1* page = table1Page(e);
        QVERIFY(page);
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TfrmTJFY*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            dialog->nameEdit()->setText(QStringLiteral("青苗赔偿费"));
            dialog->formulaEdit()->setText(QStringLiteral("50*2"));
            dialog->positionBox()->setCurrentIndex(1);
            dialog->accept();
        });
        page->action("添加一项费用")->trigger();
        QVERIFY(seen);
        QCOMPARE(e.gczj(e.gcid()), 1879.38);
        QCOMPARE(column(page, TfrmB1::HJ).last(), QStringLiteral("1879.38"));
    }

    // "添加一项费用" before the total counts in it, in GCZJ and in the chart; "删除" asks and takes
    // it out again.
    void addAndDeleteFee() {
        ChainEditor e;
        TfrmB1* page = table1Page(e);
        QVERIFY(page);
        Table1Dialogs dialogs;
        dialogs.feeDialog = [](QWidget*, WorkContext&, table1::FeeLine& fee, table1::Placement& placement,
                               bool) {
            fee = {QStringLiteral("青苗赔偿费"), 100, QString()};
            placement = table1::Placement::BeforeTotal;
            return true;
        };
        page->setDialogs(dialogs);
        QVERIFY(page->action("添加一项费用")->isEnabled());
        page->action("添加一项费用")->trigger();
        QCOMPARE(e.gczj(e.gcid()), 1879.38);
        QCOMPARE(column(page, TfrmB1::GCMC),
                 (QStringList{"工程费", "工程建设其他费", "合计", "青苗赔偿费", "总计"}));
        QCOMPARE(column(page, TfrmB1::HJ).last(), QStringLiteral("1879.38"));
        QVERIFY(chartParts(page).contains("其他费用"));
        QCOMPARE(qRound64(chartSum(page) * 100), qint64(187938));

        QCOMPARE(page->grid()->currentIndex().row(), 3);
        QVERIFY(page->action("删除")->isEnabled());
        QVERIFY(page->action("编辑自增费用")->isEnabled());
        e.prompt.answers = {Answer::No};
        page->action("删除")->trigger();
        QCOMPARE(e.gczj(e.gcid()), 1879.38);
        e.prompt.answers = {Answer::Yes};
        page->action("删除")->trigger();
        QCOMPARE(e.prompt.messages.last().text, QStringLiteral("确实要删除费用［青苗赔偿费］吗？"));
        QCOMPARE(e.gczj(e.gcid()), 1779.38);
        QCOMPARE(column(page, TfrmB1::HJ).last(), QStringLiteral("1779.38"));
        QCOMPARE(qRound64(chartSum(page) * 100), qint64(177938));
    }

    // An amount typed into a blank line before the total counts at once.
    void typedAmount() {
        ChainEditor e;
        TfrmB1* page = table1Page(e);
        QVERIFY(page);
        page->selectLine(0);
        e.prompt.clear();
        page->action("插入")->trigger();
        // Before the total, which is still the 合计 turned 总计.
        int row = page->grid()->currentIndex().row();
        QCOMPARE(row, 2);
        QVERIFY(e.prompt.messages.isEmpty());
        // The name cell is open for typing.
        auto typeInto = [page](const QString& text) {
            auto* editor = qobject_cast<QLineEdit*>(page->grid()->indexWidget(page->grid()->currentIndex()));
            QVERIFY(editor);
            editor->setText(text);
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();
        };
        typeInto(QStringLiteral("协调费"));
        // The recomputation split 合计 from 总计: the line moved down one row and stays current.
        row = page->grid()->currentIndex().row();
        QCOMPARE(row, 3);
        page->grid()->setCurrentIndex(page->model()->index(row, TfrmB1::HJ));
        page->grid()->edit(page->grid()->currentIndex());
        typeInto(QStringLiteral("20.5"));
        QCOMPARE(e.gczj(e.gcid()), 1799.88);
        QCOMPARE(column(page, TfrmB1::GCMC).at(3), QStringLiteral("协调费"));
    }

    // The discount dialog refuses an empty base; a discount of 5 % on 优惠前总计 and its removal.
    void discount() {
        ChainEditor e;
        TfrmB1* page = table1Page(e);
        QVERIFY(page);
        QCOMPARE(page->action("工程优惠")->text(), QStringLiteral("工程优惠"));
        bool refused = false;
        onDialog([&](TfrmGCYH* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("工程优惠"));
            QCOMPARE(d->rateBox()->value(), 0.0);
            d->findChild<QPushButton*>("btOK")->click();
            refused = d->isVisible() && e.prompt.texts().contains(QStringLiteral("计算基数不能为空。"));
            d->baseBox()->setCurrentText(QStringLiteral("优惠前总计"));
            d->rateBox()->setValue(5);
            d->findChild<QPushButton*>("btOK")->click();
        });
        page->action("工程优惠")->trigger();
        QVERIFY(refused);
        // 1779.38 × 5 % = 88.97.
        QCOMPARE(e.gczj(e.gcid()), 1690.41);
        QVERIFY(column(page, TfrmB1::GCMC).contains("工程优惠 5%"));
        // The chart's parts add up to the total before the discount, and say so.
        QCOMPARE(page->chartSeries()->chart()->title(), QStringLiteral("工程造价构成（优惠前 1779.38 元）"));
        QCOMPARE(page->action("取消工程优惠")->text(), QStringLiteral("取消工程优惠"));
        page->action("取消工程优惠")->trigger();
        QCOMPARE(e.gczj(e.gcid()), 1779.38);
        QCOMPARE(page->action("工程优惠")->text(), QStringLiteral("工程优惠"));
    }

    // "插入施工费" through the dialog in mode 2; the lines stay outside the total.
    void constructionFee() {
        ChainEditor e;
        TfrmB1* page = table1Page(e);
        QVERIFY(page);
        onDialog([](TfrmGCYH* d) {
            d->baseBox()->setCurrentText(QStringLiteral("建筑安装工程费"));
            d->rateBox()->setValue(10);
            d->findChild<QPushButton*>("btOK")->click();
        });
        page->action("插入施工费")->trigger();
        const QStringList names = column(page, TfrmB1::GCMC);
        QCOMPARE(names.mid(names.size() - 3), (QStringList{"其中：施工费", "施工费优惠 10%", "施工费合计"}));
        QCOMPARE(column(page, TfrmB1::HJ).mid(names.size() - 3),
                 (QStringList{"1605.93", "-160.59", "1445.34"}));
        QCOMPARE(e.gczj(e.gcid()), 1779.38);
        QCOMPARE(page->action("删除施工费")->text(), QStringLiteral("删除施工费"));
        page->action("删除施工费")->trigger();
        QCOMPARE(column(page, TfrmB1::GCMC).size(), 3);
    }
};

QUARNO_TEST(TfrmB1Test)
#include "TfrmB1Test.moc"
