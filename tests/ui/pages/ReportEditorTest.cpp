#include "../editor/ChainEditor.h"
#include "CatalogueFixture.h"
#include "ReportTemplate.h"
#include "TestRegistry.h"
#include "TfrmConfig.h"
#include "TfrmReportEditor.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>

using namespace quarno;
using namespace quarno::ui;

namespace {

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void shot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (!folder.isEmpty() && widget)
        widget->grab().save(folder + QStringLiteral("/report-editor-") + name + QStringLiteral(".png"));
}

const QString kTable1 = QStringLiteral("表一(工程预算总表)");

QString table1Template(const QString& programFolder) {
    return reports::templatePath(programFolder, QStringLiteral("A4横向模板"), kTable1, 4);
}

// The first line (1-based) holding `text`.
int lineOf(const QString& text, const QString& what) {
    return int(text.left(text.indexOf(what)).count(QLatin1Char('\n'))) + 1;
}

bool previewShows(TfrmReportEditor& editor, const QString& text) {
    const auto& doc = editor.preview()->document();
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
        QVERIFY(editor.preview()->document().pageCount() >= 1);
        QVERIFY(previewShows(editor, QStringLiteral("GCMC1")));
        QVERIFY(editor.errorList()->count() == 0);
        shot(&editor, QStringLiteral("sample"));

        QString text = QString::fromUtf8(original);
        const int badLine = lineOf(text, QStringLiteral("<band type=\"data\""));
        text.replace(QStringLiteral("<band type=\"data\""), QStringLiteral("<band type=\"datum\""));
        editor.editor()->setPlainText(text);
        editor.refreshPreview();
        QVERIFY(editor.errorList()->count() >= 1);
        QVERIFY2(editor.errorList()->item(0)->text().startsWith(QStringLiteral("第%1行").arg(badLine)),
                 qPrintable(editor.errorList()->item(0)->text()));
        QVERIFY(previewShows(editor, QStringLiteral("GCMC1"))); // the last good pages
        QTest::mouseClick(editor.errorList()->viewport(), Qt::LeftButton, {},
                          editor.errorList()->visualItemRect(editor.errorList()->item(0)).center());
        QCOMPARE(editor.editor()->textCursor().blockNumber() + 1, badLine);
        shot(&editor, QStringLiteral("error"));
        QVERIFY(!editor.save());
        QVERIFY(f.prompt.texts().value(0).startsWith(
            QStringLiteral("模板有错误，未保存：\n第%1行").arg(badLine)));
        QCOMPARE(readBytes(path), original);

        f.prompt.clear();
        text = QString::fromUtf8(original).replace(QStringLiteral("工程预算总表（表一）"),
                                                   QStringLiteral("工程预算总表（表一）试改"));
        editor.editor()->setPlainText(text);
        QTRY_VERIFY(previewShows(editor, QStringLiteral("工程预算总表（表一）试改"))); // after typing stops
        QCOMPARE(editor.errorList()->count(), 0);
        QVERIFY(editor.isModified());
        QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
        QVERIFY(f.prompt.texts().isEmpty());
        QCOMPARE(readBytes(path), text.toUtf8());
        QVERIFY(!editor.isModified());
        editor.reject(); // nothing to ask
        QVERIFY(f.prompt.texts().isEmpty());
        QVERIFY(!editor.isVisible());
    }

    void closingAsksForChanges_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");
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
        editor.editor()->appendPlainText(QStringLiteral("<!-- 注 -->"));
        f.prompt.answers = {Answer(answer)};
        editor.reject();
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("模板已修改，是否保存？")});
        QCOMPARE(!editor.isVisible(), closed);
        QCOMPARE(readBytes(path) != original, written);
    }

    // From the settings dialog's report list, with a project open: the preview prints the
    // project's own figures (the line work's Table 1, 总计 1779.38).
    void openedFromSettingsWithProject() {
        test::ChainEditor e;
        QVERIFY(e.start());
        e.typeItems({{"1YD1-001", "2"}});
        e.window->showPage(TfrmDGXM::PageTable1);
        TfrmConfig dialog(*e.dm, e.window->session().db(), e.gcid(), TfrmConfig::Printing);
        dialog.show();
        int row = -1;
        for (int r = 0; r < dialog.reportGrid()->rowCount(); ++r)
            if (dialog.reportGrid()->item(r, 0)->text() == kTable1)
                row = r;
        QVERIFY(row >= 0);
        QString title, source;
        bool total = false;
        QTimer::singleShot(0, [&] {
            auto* editor = qobject_cast<TfrmReportEditor*>(QApplication::activeModalWidget());
            QVERIFY(editor);
            title = editor->windowTitle();
            source = editor->sourceLabel()->text();
            total = previewShows(*editor, QStringLiteral("1779.38"));
            shot(editor, QStringLiteral("project"));
            editor->reject();
        });
        emit dialog.reportGrid()->cellDoubleClicked(row, 0);
        QCOMPARE(title, QStringLiteral("报表模板［%1］").arg(kTable1));
        QVERIFY2(source.startsWith(QStringLiteral("预览：当前项目")), qPrintable(source));
        QVERIFY(total);
        QVERIFY(e.prompt.texts().isEmpty());
    }
};

QUARNO_TEST(ReportEditorTest)
#include "ReportEditorTest.moc"
