// The preview page of the editor on the example budget (two works): the report list against
// quarno-cli report-list, previews, page list, zoom, printing to a PDF printer, export through the
// file prompt, a cancelled preparation, and the edited cover kept with the project.
// With QUARNO_SHOTS naming a folder (under Xvfb, QT_QPA_PLATFORM=xcb) pictures are saved too.
#include "TfrmPrint.h"
#include "../../core/reports/ReportFiles.h"
#include "../editor/ChainEditor.h"
#include "QtPrompt.h"
#include "ReportPreview.h"
#include "TestRegistry.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace quarno;
using namespace quarno::ui;
using namespace quarno::test;

namespace {

QString exampleJson() {
    return QDir::cleanPath(TestEnv::fixturesDir() +
                           QStringLiteral("/../../examples/line-and-equipment.json"));
}

void shot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(200);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The program started as ChainEditor starts it, the editor on a stored copy of the example.
struct PreviewEditor : ChainEditor {
    QString file;

    bool openExample(bool build = true) {
        dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt, &wait);
        dm->EvalShowMsg = false;
        startup = std::make_unique<Startup>(*dm);
        if (!startup->prepare())
            return false;
        file = env.root() + QStringLiteral("/example.gdxm");
        if (build) {
            const CliRun built = runCli({QStringLiteral("build"), exampleJson(), QStringLiteral("-o"), file});
            if (built.code != 0) {
                qWarning("%s", qPrintable(built.err));
                return false;
            }
        }
        return reopen();
    }
    bool reopen() {
        window = std::make_unique<TfrmDGXM>(*dm);
        window->resize(1366, 768);
        if (!window->open(file))
            return false;
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    TfrmPrint* preview() {
        window->showPage(TfrmDGXM::PagePreview);
        QTest::qWait(20); // the page's layout is set up by posted events
        return qobject_cast<TfrmPrint*>(window->embeddedPage());
    }
};

int rowOf(TfrmPrint* p, const QString& name) {
    for (int i = 0; i < p->entries().size(); ++i)
        if (p->entries()[i].name == name)
            return i;
    return -1;
}

void select(TfrmPrint* p, const QString& name) {
    p->previewReport(rowOf(p, name));
}

// A mouse click on a report of the list: on its name, or on its tick box.
void click(TfrmPrint* p, const QString& name, bool onTick) {
    QTreeWidget* list = p->reportList();
    const QRect rect = list->visualItemRect(list->topLevelItem(rowOf(p, name)));
    QStyleOptionViewItem opt;
    opt.initFrom(list);
    opt.rect = rect;
    opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect tick = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list);
    QSignalSpy clicked(list, &QTreeWidget::itemClicked);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      onTick ? tick.center() : QPoint(rect.center().x(), rect.center().y()));
    if (clicked.count() != 1)
        qWarning() << "click on" << name << "missed:" << rect << tick << list->viewport()->size();
}

QString pageText(TfrmPrint* p, int page) {
    return p->document().pageTexts(page).join(QLatin1Char('\n'));
}

} // namespace

class TfrmPrintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The list holds the reports quarno-cli report-list gives for the project; those without data
    // for any work are greyed and cannot be ticked.
    void listAgreesWithTheCommandLine() {
        PreviewEditor e;
        QVERIFY(e.openExample());
        TfrmPrint* p = e.preview();
        QVERIFY(p);
        const CliRun listed = runCli({QStringLiteral("report-list"), e.file});
        QVERIFY2(listed.code == 0, qPrintable(listed.err));
        QHash<QString, bool> dataOf; // template name -> some section prints
        for (const QString& line : listed.out.split(QLatin1Char('\n')).mid(1)) {
            const QStringList cells = line.split(QLatin1Char('\t'));
            if (cells.size() == 7)
                dataOf[cells[3]] = dataOf.value(cells[3]) || cells[6] == QLatin1String("1");
        }
        QVERIFY(p->entries().size() >= 15);
        int greyed = 0;
        for (int i = 0; i < p->entries().size(); ++i) {
            const auto& entry = p->entries()[i];
            QTreeWidgetItem* item = p->reportList()->topLevelItem(i);
            QCOMPARE(item->text(0), entry.name);
            bool expected = dataOf.value(entry.name);
            if (entry.kind == 9) // shown as its materials tables
                for (auto it = dataOf.cbegin(); it != dataOf.cend(); ++it)
                    expected = expected || (it.key().startsWith(QStringLiteral("表四甲(")) &&
                                            it.key().endsWith(QStringLiteral("材料表)")) && it.value());
            QVERIFY2(bool(item->flags() & Qt::ItemIsEnabled) == expected, qPrintable(entry.name));
            greyed += expected ? 0 : 1;
            p->setChecked(i, true);
            QCOMPARE(item->checkState(0) == Qt::Checked, expected);
        }
        QVERIFY(greyed > 0);
        // Two works: the summary of the project is offered.
        QVERIFY(rowOf(p, QStringLiteral("表一(工程预算汇总表)")) >= 0);
    }

    // A click on a report's name previews it; ticking it does not, nor does the list taking the
    // focus, so a multi-preview stays while more reports are ticked.
    void clicksOnTheList() {
        PreviewEditor e;
        QVERIFY(e.openExample());
        TfrmPrint* p = e.preview();
        QVERIFY(p);
        p->reportList()->setFocus();
        QVERIFY(p->document().isEmpty());
        click(p, QStringLiteral("表二(建筑安装工程费用预算表)"), false);
        QCOMPARE(p->document().sections.size(), 2);
        QCOMPARE(p->document().sections[0].label, QStringLiteral("01表二"));
        click(p, QStringLiteral("报表封面"), true);
        QCOMPARE(p->reportList()->topLevelItem(rowOf(p, QStringLiteral("报表封面")))->checkState(0),
                 Qt::Checked);
        QCOMPARE(p->document().sections[0].label, QStringLiteral("01表二"));
        click(p, QStringLiteral("编制说明"), true);
        p->multiPreview();
        QCOMPARE(p->document().sections.size(), 2);
        QCOMPARE(p->document().sections[1].label, QStringLiteral("编制说明"));
        click(p, QStringLiteral("表一(工程预算汇总表)"), true);
        QCOMPARE(p->document().sections.size(), 2);
        click(p, QStringLiteral("报表封面"), false);
        QCOMPARE(p->document().sections.size(), 1);
        QCOMPARE(p->document().sections[0].label, QStringLiteral("报表封面"));
        // Unticking by a click changes nothing shown either.
        click(p, QStringLiteral("报表封面"), true);
        QCOMPARE(p->reportList()->topLevelItem(rowOf(p, QStringLiteral("报表封面")))->checkState(0),
                 Qt::Unchecked);
        QCOMPARE(p->document().sections.size(), 1);
    }

    // One report for both works: the pages of work 1 then work 2, listed with 01 and 02; the page
    // label, navigation and zoom follow.
    void previewNavigationAndZoom() {
        PreviewEditor e;
        QVERIFY(e.openExample());
        TfrmPrint* p = e.preview();
        QVERIFY(p);
        QVERIFY(p->document().isEmpty());
        QVERIFY(!p->button(QStringLiteral("sbPrint"))->isEnabled());
        select(p, QStringLiteral("表二(建筑安装工程费用预算表)"));
        const auto& doc = p->document();
        QVERIFY(doc.pageCount() >= 2);
        QCOMPARE(doc.sections.size(), 2);
        QVERIFY(p->pageList()->itemText(0).startsWith(QStringLiteral("01表二")));
        QVERIFY(p->pageList()->itemText(p->pageList()->count() - 1).startsWith(QStringLiteral("02表二")));
        QCOMPARE(p->pageLabel()->text(), QStringLiteral("第1页 共%1页").arg(doc.pageCount()));
        QVERIFY(!p->button(QStringLiteral("RzToolButton3"))->isEnabled());
        p->button(QStringLiteral("RzToolButton6"))->click();
        QCOMPARE(p->preview()->currentPage(), doc.pageCount() - 1);
        QCOMPARE(p->pageLabel()->text(), QStringLiteral("第%1页 共%1页").arg(doc.pageCount()));
        QCOMPARE(p->pageList()->currentIndex(), doc.pageCount() - 1);
        QVERIFY(!p->button(QStringLiteral("RzToolButton4"))->isEnabled());
        p->button(QStringLiteral("RzToolButton5"))->click();
        QCOMPARE(p->preview()->currentPage(), 0);
        p->pageList()->activated(1);
        QCOMPARE(p->preview()->currentPage(), 1);

        struct Step {
            const char* action; // zoom box text, "+" or "-"
            const char* box;    // what the box shows afterwards
            ReportPreview::Fit fit;
            int percent;
        };
        const Step steps[] = {
            {"50%", "50%", ReportPreview::Fit::Percent, 50},
            {"+", "60%", ReportPreview::Fit::Percent, 60},
            {"-", "50%", ReportPreview::Fit::Percent, 50},
            {"10%", "10%", ReportPreview::Fit::Percent, 10},
            {"-", "10%", ReportPreview::Fit::Percent, 10},    // below 10: ignored
            {"600%", "10%", ReportPreview::Fit::Percent, 10}, // out of range: ignored
            {"页面宽度", "页面宽度", ReportPreview::Fit::PageWidth, 10},
            {"双页", "双页", ReportPreview::Fit::TwoPages, 10},
            {"500%", "500%", ReportPreview::Fit::Percent, 500},
            {"+", "500%", ReportPreview::Fit::Percent, 500},
            {"整页", "整页", ReportPreview::Fit::WholePage, 500},
        };
        for (const Step& s : steps) {
            const QString action = QString::fromUtf8(s.action);
            if (action == QLatin1String("+"))
                p->button(QStringLiteral("RzToolButton1"))->click();
            else if (action == QLatin1String("-"))
                p->button(QStringLiteral("RzToolButton2"))->click();
            else
                p->setZoomText(action);
            QCOMPARE(p->zoomBox()->currentText(), QString::fromUtf8(s.box));
            QCOMPARE(p->preview()->fit(), s.fit);
            QCOMPARE(p->preview()->percent(), s.percent);
        }
        // The whole page fits the view; page width fills it.
        const auto& page = doc.pages[1];
        QVERIFY(page.sizeMm.height() * p->preview()->pxPerMm() <= p->preview()->viewport()->height());
        p->setZoomText(QStringLiteral("页面宽度"));
        QVERIFY(page.sizeMm.width() * p->preview()->pxPerMm() > p->preview()->viewport()->width() - 40);
        shot(e.window.get(), QStringLiteral("preview-table2"));
    }

    // The ticked reports in one document, printed to a PDF printer (all, a range, the page shown)
    // and exported through the file prompt; the PDF holds the project's name, 总计 and its total,
    // and the same pages as quarno-cli report makes of the same kinds.
    void multiPreviewPrintAndExport() {
        PreviewEditor e;
        QVERIFY(e.openExample());
        TfrmPrint* p = e.preview();
        QVERIFY(p);
        for (const QString& name : {QStringLiteral("报表封面"), QStringLiteral("表一(工程预算汇总表)"),
                                    QStringLiteral("表一(工程预算总表)")})
            p->setChecked(rowOf(p, name), true);
        const qsizetype messages = e.prompt.messages.size();
        p->button(QStringLiteral("sbMultiPreview"))->click();
        const auto& doc = p->document();
        QStringList labels;
        for (const auto& s : doc.sections)
            labels << s.label;
        QCOMPARE(labels.first(), QStringLiteral("报表封面"));
        QVERIFY(labels.contains(QStringLiteral("01表一")));
        QVERIFY(labels.indexOf(QStringLiteral("01表一")) < labels.indexOf(QStringLiteral("02表一")));
        QCOMPARE(e.prompt.messages.size(), messages);
        shot(e.window.get(), QStringLiteral("preview-multi"));

        const QString pdf = e.env.root() + QStringLiteral("/导出.pdf");
        e.prompt.files.push_back(pdf);
        QCOMPARE(p->exportAs(TfrmPrint::Format::Pdf), pdf);
        QCOMPARE(e.prompt.messages.last().kind, QStringLiteral("save"));
        QCOMPARE(e.prompt.messages.last().caption, QStringLiteral("导出PDF"));
        QCOMPARE(pdfPages(pdf), doc.pageCount());
        const QString total =
            QString::number(e.db().scalar("SELECT GCZJ FROM JBXX WHERE XM").toDouble(), 'f', 2);
        const QString text = pdfText(pdf);
        for (const QString& expected :
             {QStringLiteral("示例县有线电视网络改造工程"), QStringLiteral("总计"), total})
            QVERIFY2(text.contains(expected.normalized(QString::NormalizationForm_KC)), qPrintable(expected));
        const QString cli = e.env.root() + QStringLiteral("/cli.pdf");
        const CliRun r = runCli({QStringLiteral("report"), e.file, QStringLiteral("--kinds"),
                                 QStringLiteral("1,3,4"), QStringLiteral("-o"), cli});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(pdfPages(cli), doc.pageCount());

        // The other formats; a cancelled file choice writes nothing.
        const QString xlsx = e.env.root() + QStringLiteral("/导出"); // the suffix is added
        e.prompt.files.push_back(xlsx);
        QCOMPARE(p->exportAs(TfrmPrint::Format::Xlsx), xlsx + QStringLiteral(".xlsx"));
        QVERIFY(sheetNames(unzip(xlsx + QStringLiteral(".xlsx")).value(QStringLiteral("xl/workbook.xml")))
                    .contains(QStringLiteral("01表一")));
        // The same name again names the workbook now there, which the dialog did not ask about:
        // the question, No preselected, goes back to the dialog; Yes replaces it.
        const QString question = QStringLiteral("文件“%1”已存在，是否覆盖？")
                                     .arg(QDir::toNativeSeparators(xlsx + QStringLiteral(".xlsx")));
        QFile::resize(xlsx + QStringLiteral(".xlsx"), 5);
        e.prompt.clear();
        e.prompt.files.push_back(xlsx); // then the dialog is cancelled
        QVERIFY(p->exportAs(TfrmPrint::Format::Xlsx).isEmpty());
        QCOMPARE(e.prompt.texts(), QStringList{question});
        QCOMPARE(e.prompt.messages.last().kind, QStringLiteral("save"));
        QCOMPARE(QFileInfo(xlsx + QStringLiteral(".xlsx")).size(), 5);
        e.prompt.clear();
        e.prompt.files.push_back(xlsx);
        e.prompt.answers.push_back(Answer::Yes);
        QCOMPARE(p->exportAs(TfrmPrint::Format::Xlsx), xlsx + QStringLiteral(".xlsx"));
        QCOMPARE(e.prompt.texts(), QStringList{question});
        QVERIFY(QFileInfo(xlsx + QStringLiteral(".xlsx")).size() > 5);
        e.prompt.files.push_back(e.env.root() + QStringLiteral("/导出.odt"));
        QVERIFY(!p->exportAs(TfrmPrint::Format::Odt).isEmpty());
        QVERIFY(QString::fromUtf8(unzip(e.env.root() + QStringLiteral("/导出.odt")).value("content.xml"))
                    .contains(QStringLiteral("示例县有线电视网络改造工程")));
        QVERIFY(p->exportAs(TfrmPrint::Format::Pdf).isEmpty());

        struct Range {
            int from, to, pages;
        };
        for (const Range& range :
             {Range{0, doc.pageCount() - 1, doc.pageCount()}, Range{1, 2, 2}, Range{2, 2, 1}}) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            const QString printed =
                e.env.root() + QStringLiteral("/printed-%1-%2.pdf").arg(range.from).arg(range.to);
            printer.setOutputFileName(printed);
            QVERIFY(p->printTo(printer, range.from, range.to));
            QCOMPARE(pdfPages(printed), range.pages);
        }
    }

    // A report whose template is missing or broken is left out; the others are shown and one
    // message names the ones left out.
    void missingTemplatesAreSkipped() {
        PreviewEditor e;
        QVERIFY(e.openExample());
        const QString set = e.env.paths().program(QStringLiteral("Report/A4横向模板/"));
        QVERIFY(QFile::remove(set + QStringLiteral("表一(工程预算总表).xml")));
        QFile broken(set + QStringLiteral("编制说明.xml"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("<report") > 0);
        broken.close();
        TfrmPrint* p = e.preview();
        QVERIFY(p);
        for (const QString& name :
             {QStringLiteral("报表封面"), QStringLiteral("编制说明"), QStringLiteral("表一(工程预算总表)"),
              QStringLiteral("表二(建筑安装工程费用预算表)")})
            p->setChecked(rowOf(p, name), true);
        e.prompt.clear();
        p->button(QStringLiteral("sbMultiPreview"))->click();
        QCOMPARE(e.prompt.texts(), QStringList{QStringLiteral("以下报表的模板不存在或无法读取，已跳过：\n"
                                                              "编制说明\n表一(工程预算总表)")});
        QStringList labels;
        for (const auto& section : p->document().sections)
            labels << section.label;
        QCOMPARE(labels, (QStringList{"报表封面", "01表二", "02表二"}));
        QCOMPARE(p->pageList()->count(), p->document().pageCount());

        // One report alone: nothing to show but the message.
        e.prompt.clear();
        click(p, QStringLiteral("表一(工程预算总表)"), false);
        QCOMPARE(e.prompt.texts(),
                 QStringList{QStringLiteral("以下报表的模板不存在或无法读取，已跳过：\n表一(工程预算总表)")});
        QVERIFY(p->document().isEmpty());
        QCOMPARE(p->pageLabel()->text(), QStringLiteral("第0页 共0页"));
    }

    // The progress window's cancel stops a long preparation and keeps the pages shown before.
    void cancelKeepsThePagesShown() {
        PreviewEditor e;
        QVERIFY(e.openExample());
        TfrmPrint* p = e.preview();
        QVERIFY(p);
        select(p, QStringLiteral("报表封面"));
        QCOMPARE(p->document().sections.size(), 1);
        p->setAllChecked(true);
        const qsizetype messages = e.prompt.messages.size();
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<ProgressDialog*>(w); d && d->isVisible())
                    d->cancelButton()->click();
        });
        p->multiPreview();
        QCOMPARE(p->document().sections.size(), 1);
        QCOMPARE(p->document().sections[0].label, QStringLiteral("报表封面"));
        QCOMPARE(e.prompt.messages.size(), messages);
        // Not cancelled, every ticked report is prepared.
        p->multiPreview();
        QVERIFY(p->document().sections.size() > 10);
    }

    // An edited cover is saved with the project and shown again after reopening; "重编封面"
    // brings back the template's cover. A damaged saved cover is ignored.
    void editedCoverSurvivesSaveAndReopen() {
        PreviewEditor e;
        QVERIFY(e.openExample());
        TfrmPrint* p = e.preview();
        QVERIFY(p);
        QVERIFY(!p->button(QStringLiteral("tbSaveRep"))->isEnabled());
        select(p, QStringLiteral("报表封面"));
        QVERIFY(pageText(p, 0).contains(QStringLiteral("示例县有线电视网络改造工程")));
        QVERIFY(p->button(QStringLiteral("tbSaveRep"))->isEnabled());
        QVERIFY(p->editText(QStringLiteral("cover.project"), QStringLiteral("改过的封面名称")));
        QVERIFY(pageText(p, 0).contains(QStringLiteral("改过的封面名称")));
        shot(e.window.get(), QStringLiteral("preview-cover-edited"));
        // Another report shown meanwhile keeps the edit in memory.
        select(p, QStringLiteral("编制说明"));
        QVERIFY(!pageText(p, 0).contains(QStringLiteral("改过的封面名称")));
        select(p, QStringLiteral("报表封面"));
        QVERIFY(pageText(p, 0).contains(QStringLiteral("改过的封面名称")));
        p->button(QStringLiteral("tbSaveRep"))->click();
        QCOMPARE(e.prompt.texts().last(), QStringLiteral("“报表封面”已保存，随项目一起存盘。"));
        QVERIFY(e.window->save());
        e.window.reset();

        QVERIFY(e.reopen());
        p = e.preview();
        QVERIFY(p);
        select(p, QStringLiteral("报表封面"));
        QVERIFY2(pageText(p, 0).contains(QStringLiteral("改过的封面名称")), qPrintable(pageText(p, 0)));
        // Only the cover was saved, never the pages of another report.
        QVERIFY(!e.db().scalar("SELECT BZFM FROM JBXX WHERE XM").isNull());
        QVERIFY(e.db().scalar("SELECT BZSM FROM JBXX WHERE XM").isNull());

        p->button(QStringLiteral("sbCBFM"))->click();
        QVERIFY(e.db().scalar("SELECT BZFM FROM JBXX WHERE XM").isNull());
        QCOMPARE(p->document().sections.size(), 2); // the cover and the notes, ticked and shown
        QVERIFY(pageText(p, 0).contains(QStringLiteral("示例县有线电视网络改造工程")));
        QVERIFY(!pageText(p, 0).contains(QStringLiteral("改过的封面名称")));

        e.db().exec("UPDATE JBXX SET BZFM=?1 WHERE XM", {QByteArray("QRPG\x00\x01garbage", 13)});
        p->LoadReportList();
        select(p, QStringLiteral("报表封面"));
        QVERIFY(pageText(p, 0).contains(QStringLiteral("示例县有线电视网络改造工程")));
    }
};

QUARNO_TEST(TfrmPrintTest)
#include "TfrmPrintTest.moc"
