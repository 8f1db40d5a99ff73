/*
 * Drives the report template editor dialog through its widgets against a data-module fixture,
 * checking the sample or project preview, parse errors listed by line, saving, zoom, paging and
 * the close prompt. Each test builds a TfrmReportEditor on a template file and reads back the
 * document pages, error list, labels and buttons. The file's bytes on disk show whether a save
 * happened, and the fixture's scripted prompt records every question asked and supplies the
 * answers. Helpers in the anonymous namespace read files, save optional screenshots and find text
 * in the rendered pages.
 */
#include "../editor/ChainEditor.h"
#include "CatalogueFixture.h"
#include "ReportPreview.h"
#include "ReportTemplate.h"
#include "TestRegistry.h"
#include "TfrmConfig.h"
#include "TfrmReportEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

using namespace quarno;
using namespace quarno::ui;

namespace {

// Returns an empty array when the file cannot be opened, so a missing template and an empty one
// look alike; editWithoutProject therefore asserts the original is non-empty before relying on
// byte comparisons.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Screenshots are opt-in: with QUARNO_SHOTS unset or empty, or no widget, nothing is written.
// Otherwise the grab is saved as report-editor-<name>.png in that folder.
void shot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (!folder.isEmpty() && widget)
        widget->grab().save(folder + QStringLiteral("/report-editor-") + name + QStringLiteral(".png"));
}

const QString kTable1 = QStringLiteral("表一(工程预算总表)");

// The set argument picks the template folder; previewFitsThePaneWidth passes the portrait set,
// while every other caller gets the landscape default.
QString table1Template(const QString& programFolder, const QString& set = QStringLiteral("A4横向模板")) {
    return reports::templatePath(programFolder, set, kTable1, 4);
}

// Width in pixels of the shown page as painted.
qreal pageWidthPx(const TfrmReportEditor& editor) {
    // QList::value returns a default page for an out-of-range index, so with no pages the width
    // comes out as zero rather than failing.
    const auto& doc = editor.document();
    return doc.pages.value(editor.preview()->currentPage()).sizeMm.width() * editor.preview()->pxPerMm();
}

// The first line (1-based) holding `text`.
int lineOf(const QString& text, const QString& what) {
    return int(text.left(text.indexOf(what)).count(QLatin1Char('\n'))) + 1;
}

// Each page's lines are joined with newlines and searched separately, so a match can cross line
// breaks within one page but never a page boundary.
bool previewShows(TfrmReportEditor& editor, const QString& text) {
    const auto& doc = editor.document();
    for (int p = 0; p < doc.pageCount(); ++p)
        if (doc.pageTexts(p).join(QLatin1Char('\n')).contains(text))
            return true;
    return false;
}

} // namespace

class ReportEditorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Without a project: sample rows; a fault is listed by line and refused by "保存", the last
    // good preview stays; mended, the preview follows the text and "保存" writes it.
    void editWithoutProject() {
        // No project is opened here, which is why the source label is expected to announce sample
        // data.
        test::DataModuleFixture f;
        QVERIFY(f.isValid());
        const QString path = table1Template(f.env.paths().programFolder);
        const QByteArray original = readBytes(path);
        QVERIFY(!original.isEmpty());
        TfrmReportEditor editor(*f.dm, path, nullptr);
        editor.show();
        QCOMPARE(editor.windowTitle(), QStringLiteral("报表模板［%1］").arg(kTable1));
        QVERIFY2(editor.sourceLabel()->text().startsWith(QStringLiteral("没有打开的项目，显示示例数据。")),
                 qPrintable(editor.sourceLabel()->text()));
        QVERIFY(editor.document().pageCount() >= 1);
        QVERIFY(previewShows(editor, QStringLiteral("GCMC1")));
        QVERIFY(editor.errorList()->count() == 0);
        shot(&editor, QStringLiteral("sample"));

        QString text = QString::fromUtf8(original);
        // The bad line is measured before the replace; the replace changes no line breaks, so the
        // number still points at the broken band.
        const int badLine = lineOf(text, QStringLiteral("<band type=\"data\""));
        text.replace(QStringLiteral("<band type=\"data\""), QStringLiteral("<band type=\"datum\""));
        editor.editor()->setPlainText(text);
        // refreshPreview rebuilds at once, so the error list can be checked without waiting for
        // the typing delay used later with QTRY_VERIFY.
        editor.refreshPreview();
        QVERIFY(editor.errorList()->count() >= 1);
        QVERIFY2(editor.errorList()->item(0)->text().startsWith(QStringLiteral("第%1行").arg(badLine)),
                 qPrintable(editor.errorList()->item(0)->text()));
        QVERIFY(previewShows(editor, QStringLiteral("GCMC1"))); // the last good pages
        // Clicking the first error must move the text cursor to the reported line; blockNumber is
        // 0-based, hence the +1.
        QTest::mouseClick(editor.errorList()->viewport(), Qt::LeftButton, {},
                          editor.errorList()->visualItemRect(editor.errorList()->item(0)).center());
        QCOMPARE(editor.editor()->textCursor().blockNumber() + 1, badLine);
        shot(&editor, QStringLiteral("error"));
        // A template with errors is refused: save returns false, the prompt starts with the
        // refusal and the line, and the file keeps its original bytes.
        QVERIFY(!editor.save());
        QVERIFY(f.prompt.texts().value(0).startsWith(
            QStringLiteral("模板有错误，未保存：\n第%1行").arg(badLine)));
        QCOMPARE(readBytes(path), original);

        // Clearing the prompt log lets the next checks prove that a successful save and close ask
        // nothing.
        f.prompt.clear();
        text = QString::fromUtf8(original).replace(QStringLiteral("工程预算总表（表一）"),
                                                   QStringLiteral("工程预算总表（表一）试改"));
        editor.editor()->setPlainText(text);
        // No explicit refresh here: QTRY_VERIFY polls until the preview updates by itself after
        // typing stops.
        QTRY_VERIFY(previewShows(editor, QStringLiteral("工程预算总表（表一）试改"))); // after typing stops
        QCOMPARE(editor.errorList()->count(), 0);
        QVERIFY(editor.isModified());
        QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
        QVERIFY(f.prompt.texts().isEmpty());
        // The saved file must equal the editor text encoded as UTF-8, byte for byte.
        QCOMPARE(readBytes(path), text.toUtf8());
        QVERIFY(!editor.isModified());
        // With no unsaved changes left, reject closes the dialog without a question.
        editor.reject(); // nothing to ask
        QVERIFY(f.prompt.texts().isEmpty());
        QVERIFY(!editor.isVisible());
    }

    // "页面宽度" is the editor's zoom: the whole width of the page, landscape or portrait, is
    // scaled into the pane (no horizontal scrolling) and follows the pane when the window grows;
    // other zooms paint at their own scale.
    void previewFitsThePaneWidth_data() {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QSize>("window");
        // Each row pairs a template set with a window size; the landscape and portrait sets are
        // both checked at two sizes.
        QTest::newRow("landscape 1366x768") << QStringLiteral("A4横向模板") << QSize(1342, 720);
        QTest::newRow("landscape 1280x800") << QStringLiteral("A4横向模板") << QSize(1256, 752);
        QTest::newRow("portrait 1366x768") << QStringLiteral("A4坚向模板") << QSize(1342, 720);
        QTest::newRow("portrait 1280x800") << QStringLiteral("A4坚向模板") << QSize(1256, 752);
    }
    void previewFitsThePaneWidth() {
        QFETCH(QString, set);
        QFETCH(QSize, window);
        test::DataModuleFixture f;
        QVERIFY(f.isValid());
        TfrmReportEditor editor(*f.dm, table1Template(f.env.paths().programFolder, set), nullptr);
        editor.resize(window);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        ReportPreview* preview = editor.preview();
        QCOMPARE(editor.zoomBox()->currentText(), QStringLiteral("页面宽度"));
        QCOMPARE(preview->fit(), ReportPreview::Fit::PageWidth);
        // The page gets the larger share of the window.
        QVERIFY2(editor.splitter()->sizes().value(1) > window.width() / 2,
                 qPrintable(QString::number(editor.splitter()->sizes().value(1))));
        const int room = preview->viewport()->width();
        // In page-width mode the painted page plus 24 px must fill the viewport width; the 1 px
        // tolerance absorbs rounding of the scale.
        QVERIFY2(qAbs(pageWidthPx(editor) + 24 - room) <= 1,
                 qPrintable(QStringLiteral("%1 in %2").arg(pageWidthPx(editor)).arg(room)));
        QVERIFY(preview->canvas()->width() <= room);
        QVERIFY(!preview->horizontalScrollBar()->isVisible());
        shot(&editor, set + QStringLiteral("-%1x%2").arg(window.width()).arg(window.height()));

        editor.setZoomText(QStringLiteral("100%"));
        // At 100% the scale is the screen's logical DPI over 25.4 mm per inch; at 96 DPI that is
        // about 3.78 px per mm.
        QCOMPARE(preview->pxPerMm(), preview->logicalDpiX() / 25.4);
        // Zooms outside 10 to 500 percent are rejected, and the box falls back to the previous
        // 100%.
        editor.setZoomText(QStringLiteral("9%")); // outside 10 to 500: kept
        QCOMPARE(editor.zoomBox()->currentText(), QStringLiteral("100%"));
        editor.setZoomText(QStringLiteral("整页"));
        QVERIFY(preview->canvas()->height() <= preview->viewport()->height());
        editor.setZoomText(QStringLiteral("页面宽度"));
        const qreal narrow = preview->pxPerMm();
        // Widening by 200 px must raise the page-width scale; QTRY_VERIFY waits for the resize to
        // relayout before the fit is checked again.
        editor.resize(window + QSize(200, 0));
        QTRY_VERIFY(preview->pxPerMm() > narrow);
        QVERIFY(qAbs(pageWidthPx(editor) + 24 - preview->viewport()->width()) <= 1);
    }

    // Pages are looked at one by one, and the page shown stays while the text is edited.
    void pagingThroughThePreview() {
        test::DataModuleFixture f;
        QVERIFY(f.isValid());
        const QString path = table1Template(f.env.paths().programFolder);
        TfrmReportEditor editor(*f.dm, path, nullptr);
        editor.show();
        QCOMPARE(editor.pageLabel()->text(), QStringLiteral("第1页 共1页"));
        QVERIFY(!editor.nextButton()->isEnabled());
        // A data band taller than half a page: one sample row a page.
        QString text = editor.editor()->toPlainText();
        // The test depends on the stock template's data band being 7 high. At 120 each sample row
        // needs its own page, so the three sample rows give three pages.
        QVERIFY(text.contains(QStringLiteral("<band type=\"data\" height=\"7\"")));
        text.replace(QStringLiteral("<band type=\"data\" height=\"7\""),
                     QStringLiteral("<band type=\"data\" height=\"120\""));
        editor.editor()->setPlainText(text);
        editor.refreshPreview();
        QCOMPARE(editor.document().pageCount(), 3);
        QCOMPARE(editor.pageLabel()->text(), QStringLiteral("第1页 共3页"));
        QVERIFY(!editor.priorButton()->isEnabled());
        QTest::mouseClick(editor.nextButton(), Qt::LeftButton);
        QTest::mouseClick(editor.nextButton(), Qt::LeftButton);
        QCOMPARE(editor.preview()->currentPage(), 2);
        QCOMPARE(editor.pageLabel()->text(), QStringLiteral("第3页 共3页"));
        QVERIFY(!editor.nextButton()->isEnabled());
        QVERIFY(editor.document().pageTexts(2).join(QLatin1Char('\n')).contains(QStringLiteral("GCMC3")));
        text.replace(QStringLiteral("工程预算总表（表一）"), QStringLiteral("工程预算总表（表一）改"));
        editor.editor()->setPlainText(text);
        editor.refreshPreview();
        // A refresh after editing keeps the page being viewed (index 2, the third page) instead of
        // jumping back to the first.
        QCOMPARE(editor.preview()->currentPage(), 2);
        QTest::mouseClick(editor.priorButton(), Qt::LeftButton);
        QCOMPARE(editor.pageLabel()->text(), QStringLiteral("第2页 共3页"));
    }

    void closingAsksForChanges_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");
        // Yes closes and writes the file, No closes without writing, and Cancel keeps the dialog
        // open with the file untouched.
        QTest::newRow("yes saves") << int(Answer::Yes) << true << true;
        QTest::newRow("no discards") << int(Answer::No) << true << false;
        QTest::newRow("cancel stays") << int(Answer::Cancel) << false << false;
    }
    void closingAsksForChanges() {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, written);
        test::DataModuleFixture f;
        QVERIFY(f.isValid());
        const QString path = table1Template(f.env.paths().programFolder);
        const QByteArray original = readBytes(path);
        TfrmReportEditor editor(*f.dm, path, nullptr);
        editor.show();
        // Appending an XML comment marks the text modified without breaking the template.
        editor.editor()->appendPlainText(QStringLiteral("<!-- 注 -->"));
        f.prompt.answers = {Answer(answer)};
        editor.reject();
        // Exactly one question is expected, whatever the answer.
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("模板已修改，是否保存？")});
        QCOMPARE(!editor.isVisible(), closed);
        QCOMPARE(readBytes(path) != original, written);
    }

    // From the settings dialog's report list, with a project open: the preview prints the
    // project's own figures (the line work's Table 1, 总计 1779.38). The domestic materials
    // table has no template of its own: its tables print from the main materials table's.
    void openedFromSettingsWithProject_data() {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("source");
        QTest::newRow("table 1") << kTable1 << kTable1 + QStringLiteral(".xml") << QStringLiteral("1779.38")
                                 << QStringLiteral("预览：当前项目");
        QTest::newRow("domestic materials")
            << QStringLiteral("表四甲(国内主要材料表)") << QStringLiteral("表四甲(主要材料表).xml")
            << QStringLiteral("国内器材预算表（表四）甲") << QString();
    }
    void openedFromSettingsWithProject() {
        QFETCH(QString, report);
        QFETCH(QString, file);
        QFETCH(QString, shown);
        QFETCH(QString, source);
        test::ChainEditor e;
        QVERIFY(e.start());
        // One item with quantity 2 is typed into the work so the project has figures for the
        // preview to print.
        e.typeItems({{"1YD1-001", "2"}});
        e.window->showPage(TfrmDGXM::PageTable1);
        TfrmConfig dialog(*e.dm, e.window->session().db(), e.gcid(), TfrmConfig::Printing);
        dialog.show();
        int row = -1;
        // The grid is matched on exact text; if several rows matched, the last one would be kept.
        for (int r = 0; r < dialog.reportGrid()->rowCount(); ++r)
            if (dialog.reportGrid()->item(r, 0)->text() == report)
                row = r;
        QVERIFY(row >= 0);
        QString title, label, path;
        int errors = -1;
        bool found = false;
        // Double-clicking opens the editor modally and blocks until it closes, so its state is
        // read by this zero-delay callback. It runs inside the modal loop, and its reject ends the
        // loop so the emit below can return.
        QTimer::singleShot(0, [&] {
            auto* editor = qobject_cast<TfrmReportEditor*>(QApplication::activeModalWidget());
            QVERIFY(editor);
            title = editor->windowTitle();
            label = editor->sourceLabel()->text();
            path = editor->templatePath();
            errors = editor->errorList()->count();
            found = previewShows(*editor, shown);
            shot(editor,
                 QStringLiteral("project-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
            editor->reject();
        });
        emit dialog.reportGrid()->cellDoubleClicked(row, 0);
        // The domestic materials row must open the main materials table's file, and the window
        // title names that file without its ".xml".
        QVERIFY2(path.endsWith(QStringLiteral("/A4横向模板/") + file), qPrintable(path));
        QCOMPARE(errors, 0);
        QCOMPARE(title, QStringLiteral("报表模板［%1］").arg(file.chopped(4)));
        QVERIFY2(label.startsWith(source), qPrintable(label));
        QVERIFY(found);
        QVERIFY(e.prompt.texts().isEmpty());
    }

    // A template that never parsed leaves no pages: nothing to page through.
    void noPagesWithoutAGoodTemplate() {
        test::DataModuleFixture f;
        QVERIFY(f.isValid());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("坏.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The document is cut off inside its first tag, so parsing fails when the editor loads it
        // and no good pages ever exist.
        file.write("<report format=\"1\"");
        file.close();
        TfrmReportEditor editor(*f.dm, path, nullptr);
        editor.show();
        QVERIFY(editor.errorList()->count() >= 1);
        QCOMPARE(editor.document().pageCount(), 0);
        // With no pages the label reads page 0 of 0, and both paging buttons are disabled.
        QCOMPARE(editor.pageLabel()->text(), QStringLiteral("第0页 共0页"));
        QVERIFY(!editor.priorButton()->isEnabled());
        QVERIFY(!editor.nextButton()->isEnabled());
    }
};

QUARNO_TEST(ReportEditorTest)
#include "ReportEditorTest.moc"
