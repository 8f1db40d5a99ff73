/*
 * Drives the catalogue window through its commands: copy, delete, the refusals that keep the
 * choice dialog open, batch export, save and print, and a round of export, delete, import and
 * statistics. Every modal dialog or popup is worked by a zero-delay single-shot timer queued
 * before the action is triggered. trigger() blocks inside the dialog's own event loop, and the
 * timer fires there. Messages, answers and picked paths go through the fixture's scripted prompt:
 * queued answers, files and fileLists feed the code, and texts() records what was shown. PDF
 * results are checked by running the poppler tools pdfinfo and pdftotext.
 */
#include "Catalogue.h"
#include "CatalogueBrowser.h"
#include "CatalogueFixture.h"
#include "ProjectChoiceDialogs.h"
#include "TestRegistry.h"
#include "TfrmXMGL.h"

#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace quarno;
using namespace quarno::test;
using namespace quarno::ui;

namespace {

// Visits every item depth-first, children included, and returns the first whose name column
// matches, or nullptr when none does. The tests rely on names being unique within a tree.
QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& name) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(TfrmXMGL::colName) == name)
            return *it;
    return nullptr;
}

// Only top-level items are read, in tree order, so comparisons against this list also check their
// order.
QStringList projectNames(QTreeWidget* tree) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(TfrmXMGL::colName);
    return out;
}

// Works on the choice dialog once it is shown, then presses a button.
void whenDialogShows(std::function<void(ProjectChoiceDialog*)> work) {
    // The timer fires only once an event loop spins, which here is the modal dialog's loop opened
    // by the action. Call this before triggering the action, not after.
    QTimer::singleShot(0, [work] {
        auto* dialog = qobject_cast<ProjectChoiceDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        work(dialog);
    });
}

// With QUARNO_SHOTS naming a folder the widget is saved there as a picture.
void shot(QWidget* widget, const QString& name) {
    // Does nothing when the variable is empty or the widget is null, and a failed save does not
    // fail the test, so these pictures are optional.
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (!folder.isEmpty() && widget)
        widget->grab().save(folder + QStringLiteral("/catalogue-") + name + QStringLiteral(".png"));
}

// Waits up to 60 s. A timeout or a non-zero exit code gives an empty string, which callers read as
// failure.
QString runPoppler(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the "Pages:" line of pdfinfo's output, so "Pages:   7" gives 7. It returns -1 when the
// tool fails or the line is missing.
int pdfPages(const QString& path) {
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                       .match(runPoppler(QStringLiteral("pdfinfo"), {path}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The text of a PDF, compatibility ideographs folded, as a reader searches it.
QString pdfText(const QString& path) {
    // Compatibility normalisation folds the variant code points that the extracted text may hold,
    // so contains() on the project names matches.
    return runPoppler(QStringLiteral("pdftotext"), {path, QStringLiteral("-")})
        .normalized(QString::NormalizationForm_KC);
}

// Two projects: a.gdxm with works costing 100 and 200, and b.gdxm with one work of 50. The
// catalogue is then rebuilt from the folder. Because && short-circuits, ok stays false and later
// steps are skipped once a step fails.
struct WindowFixture : DataModuleFixture {
    WindowFixture() {
        ok = makeProjectFile(
                 projectFolder() + QStringLiteral("a.gdxm"), ProjectRow{QStringLiteral("甲项目")},
                 {WorkRow{1, QStringLiteral("甲一"), 1, 100}, WorkRow{2, QStringLiteral("甲二"), 2, 200}}) &&
             makeProjectFile(projectFolder() + QStringLiteral("b.gdxm"), ProjectRow{QStringLiteral("乙项目")},
                             {WorkRow{1, QStringLiteral("乙一"), 1, 50}}) &&
             Catalogue(*dm).rebuildCatalogue(projectFolder(), nullptr);
    }
    bool ok = false;
};

} // namespace

class CatalogueCommandsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every listed caption must be an action of the window, and the failing caption is named in
    // the message. The context menu is then opened by invoking the tree's signal, and the timer
    // reads the popup's entries, skipping separators, before closing it.
    void commandsAreOnToolbarAndContextMenu() {
        WindowFixture f;
        QVERIFY(f.ok);
        TfrmXMGL xmgl(*f.dm);
        xmgl.show();
        for (const QString& caption :
             {QStringLiteral("复制"), QStringLiteral("删除"), QStringLiteral("删除选择项目"),
              QStringLiteral("导入"), QStringLiteral("导出"), QStringLiteral("导入项目文件"),
              QStringLiteral("整理当前工作目录"), QStringLiteral("统计分析")})
            QVERIFY2(xmgl.action(caption), qPrintable(caption));
        QStringList menuTexts;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    menuTexts << a->text();
            menu->close();
        });
        QMetaObject::invokeMethod(xmgl.tree(), "customContextMenuRequested", Q_ARG(QPoint, QPoint(10, 10)));
        QVERIFY(menuTexts.contains(QStringLiteral("复制")));
        QVERIFY(menuTexts.contains(QStringLiteral("删除")));
        QVERIFY(menuTexts.contains(QStringLiteral("统计分析")));
    }

    // Copy through the toolbar: one work unticked, a new name typed.
    void copyFromToolbar() {
        WindowFixture f;
        QVERIFY(f.ok);
        TfrmXMGL xmgl(*f.dm);
        xmgl.resize(1200, 600);
        xmgl.show();
        xmgl.tree()->setCurrentItem(findNode(xmgl.tree(), QStringLiteral("甲项目")));
        QString title, proposed;
        whenDialogShows([&](ProjectChoiceDialog* d) {
            title = d->windowTitle();
            proposed = d->nameEdit()->text();
            QTreeWidgetItem* root = d->tree()->topLevelItem(0);
            QCOMPARE(root->childCount(), 2);
            root->child(0)->setCheckState(0, Qt::Unchecked);
            QCOMPARE(root->checkState(0), Qt::PartiallyChecked);
            shot(d, QStringLiteral("copy-dialog"));
            // Key events carry Latin letters only here; the Chinese name is set.
            d->nameEdit()->setText(QStringLiteral("新项目"));
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
        });
        xmgl.action(QStringLiteral("复制"))->trigger();
        // With no project opened, the title ends in empty brackets, and the proposed name is the
        // source name followed by " 复制".
        QCOMPARE(title, QStringLiteral("复制项目［］"));
        QCOMPARE(proposed, QStringLiteral("甲项目 复制"));
        // A successful copy shows no message at all.
        QVERIFY(f.prompt.texts().isEmpty());
        QCOMPARE(projectNames(xmgl.tree()),
                 (QStringList{QStringLiteral("甲项目"), QStringLiteral("乙项目"), QStringLiteral("新项目")}));
        QTreeWidgetItem* copy = findNode(xmgl.tree(), QStringLiteral("新项目"));
        // The new project becomes the current item and comes out ticked, and its file is written
        // to the project folder under the typed name.
        QCOMPARE(xmgl.tree()->currentItem(), copy);
        QCOMPARE(copy->checkState(TfrmXMGL::colTick), Qt::Checked);
        QCOMPARE(copy->childCount(), 1);
        QCOMPARE(copy->child(0)->text(TfrmXMGL::colName), QStringLiteral("甲二"));
        QCOMPARE(copy->text(TfrmXMGL::colCost), QStringLiteral("200.00"));
        QVERIFY(QFileInfo::exists(f.projectFolder() + QStringLiteral("新项目.gdxm")));
        xmgl.tree()->expandAll();
        shot(&xmgl, QStringLiteral("after-copy"));
    }

    // Delete through the same command the context menu offers: cancelled
    // first (the dialog waits on cancel), then one work deleted.
    void deleteFromContextMenu() {
        WindowFixture f;
        QVERIFY(f.ok);
        TfrmXMGL xmgl(*f.dm);
        xmgl.resize(1200, 600);
        xmgl.show();
        xmgl.tree()->setCurrentItem(findNode(xmgl.tree(), QStringLiteral("甲一")));
        // processEvents lets the dialog finish showing before isDefault is read. Escape then
        // rejects the dialog, so nothing is deleted and 甲一 stays.
        bool cancelFocused = false;
        whenDialogShows([&](ProjectChoiceDialog* d) {
            QApplication::processEvents();
            cancelFocused = d->cancelButton()->isDefault();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        xmgl.action(QStringLiteral("删除"))->trigger();
        QVERIFY(cancelFocused);
        QVERIFY(findNode(xmgl.tree(), QStringLiteral("甲一")));

        whenDialogShows([&](ProjectChoiceDialog* d) {
            QTreeWidgetItem* root = d->tree()->topLevelItem(0);
            // child(1) is 甲二, so unticking it leaves only 甲一 to delete. The project keeps one
            // work, and its cost drops from 300 to 200.00.
            root->child(1)->setCheckState(0, Qt::Unchecked);
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
        });
        xmgl.action(QStringLiteral("删除"))->trigger();
        QVERIFY(f.prompt.texts().isEmpty());
        QVERIFY(!findNode(xmgl.tree(), QStringLiteral("甲一")));
        QTreeWidgetItem* project = findNode(xmgl.tree(), QStringLiteral("甲项目"));
        QCOMPARE(project->childCount(), 1);
        QCOMPARE(project->text(TfrmXMGL::colCost), QStringLiteral("200.00"));
        // The deletion leaves exactly one file in the program's "回收站" folder.
        QCOMPARE(QDir(f.env.paths().program(QStringLiteral("回收站"))).entryList(QDir::Files).size(), 1);

        // An open project is refused before the dialog.
        xmgl.isProjectOpen = [](const QString&) { return true; };
        xmgl.tree()->setCurrentItem(findNode(xmgl.tree(), QStringLiteral("乙项目")));
        xmgl.action(QStringLiteral("删除"))->trigger();
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("项目［乙项目］正在打开，不能删除。")});
        QVERIFY(findNode(xmgl.tree(), QStringLiteral("乙项目")));
    }
    // A refused choice is shown while the dialog is still open: the user
    // reads why, keeps the ticks and the name, mends them and confirms.
    void refusalKeepsDialogOpen_data() {
        // Each row chooses copy or delete, whether the root is unticked, the name typed (for copy
        // only), whether the project becomes open while the dialog is up, and the single refusal
        // message expected.
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("untickAll");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("openMeanwhile");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("copy nothing ticked") << true << true << QStringLiteral("甲项目 复制") << false
                                             << QStringLiteral("请选择要复制的项目或分项工程。");
        QTest::newRow("copy empty name")
            << true << false << QStringLiteral("  ") << false << QStringLiteral("粘贴的项目名称不能为空。");
        QTest::newRow("delete nothing ticked")
            << false << true << QString() << false << QStringLiteral("请选择要删除的项目或分项工程。");
        QTest::newRow("delete opened meanwhile")
            << false << false << QString() << true << QStringLiteral("项目［甲项目］正在打开，不能删除。");
    }
    // The first OK must be refused while the dialog stays visible, with ticks and name unchanged.
    // The same dialog is then mended and the second OK completes the command, so the refusal is
    // the only message shown in the whole run.
    void refusalKeepsDialogOpen() {
        QFETCH(bool, copy);
        QFETCH(bool, untickAll);
        QFETCH(QString, name);
        QFETCH(bool, openMeanwhile);
        QFETCH(QString, refusal);
        WindowFixture f;
        QVERIFY(f.ok);
        TfrmXMGL xmgl(*f.dm);
        xmgl.resize(1200, 600);
        xmgl.show();
        bool open = false;
        xmgl.isProjectOpen = [&open](const QString&) { return open; };
        xmgl.tree()->setCurrentItem(findNode(xmgl.tree(), QStringLiteral("甲项目")));
        bool visibleAtRefusal = false;
        QStringList shownAtRefusal;
        Qt::CheckState rootAfter = Qt::Unchecked;
        QString nameAfter;
        whenDialogShows([&](ProjectChoiceDialog* d) {
            QTreeWidgetItem* root = d->tree()->topLevelItem(0);
            if (untickAll)
                root->setCheckState(0, Qt::Unchecked);
            if (copy)
                d->nameEdit()->setText(name);
            // The open flag changes only while the dialog is up, so this row passes only if the
            // open state is checked again on confirming, not just when the command starts.
            open = openMeanwhile;
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
            // mouseClick returns once the refusal has been shown, so these reads capture the
            // dialog's state at that moment.
            visibleAtRefusal = d->isVisible();
            shownAtRefusal = f.prompt.texts();
            rootAfter = root->checkState(0);
            nameAfter = d->pasteName();
            if (visibleAtRefusal)
                shot(d, QStringLiteral("refused-") +
                            QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
            // Mended: the same dialog goes on.
            open = false;
            root->setCheckState(0, Qt::Checked);
            if (copy)
                d->nameEdit()->setText(QStringLiteral("新项目"));
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
        });
        xmgl.action(copy ? QStringLiteral("复制") : QStringLiteral("删除"))->trigger();
        QVERIFY(visibleAtRefusal);
        QCOMPARE(shownAtRefusal, QStringList{refusal});
        // The root keeps the tick state it had when refused: unchecked after untickAll, otherwise
        // still fully checked.
        QCOMPARE(rootAfter, untickAll ? Qt::Unchecked : Qt::Checked);
        if (copy)
            QCOMPARE(nameAfter, name);
        QCOMPARE(f.prompt.texts(), QStringList{refusal});
        if (copy)
            QVERIFY(findNode(xmgl.tree(), QStringLiteral("新项目")));
        else
            QVERIFY(!findNode(xmgl.tree(), QStringLiteral("甲项目")));
        // No modal widget may remain once the command ends.
        QVERIFY(!QApplication::activeModalWidget());
    }

    // "批量处理选择项目" in the context menu: the ticked projects exported into the folder the
    // user picks, one PDF each, and saved; refused while a project window is open.
    void batchMenu() {
        WindowFixture f;
        QVERIFY(f.ok);
        TfrmXMGL xmgl(*f.dm);
        xmgl.resize(1200, 600);
        xmgl.show();
        QStringList batchTexts;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* a : menu->actions())
                if (a->menu())
                    for (QAction* b : a->menu()->actions())
                        if (!b->isSeparator())
                            batchTexts << a->text() + QLatin1Char('/') + b->text();
            menu->close();
        });
        QMetaObject::invokeMethod(xmgl.tree(), "customContextMenuRequested", Q_ARG(QPoint, QPoint(10, 10)));
        const QString b = QStringLiteral("批量处理选择项目/");
        QCOMPARE(batchTexts, (QStringList{b + QStringLiteral("导出Excel"), b + QStringLiteral("导出Word"),
                                          b + QStringLiteral("导出PDF"), b + QStringLiteral("打印项目"),
                                          b + QStringLiteral("保存项目")}));

        xmgl.action(QStringLiteral("全选"))->trigger();
        bool open = true;
        // While anyProjectOpen reports true, the batch export is refused with a single message and
        // writes nothing.
        xmgl.anyProjectOpen = [&open] { return open; };
        xmgl.action(QStringLiteral("导出PDF"))->trigger();
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("请先关闭所有项目。")});

        open = false;
        f.prompt.clear();
        QTemporaryDir out;
        // The queued path answers the folder picker, whose caption must be "选择文件目录". The message
        // then names that folder and the count of both ticked projects.
        f.prompt.files = {out.filePath(QStringLiteral("报表"))};
        xmgl.action(QStringLiteral("导出PDF"))->trigger();
        QCOMPARE(f.prompt.messages.first().caption, QStringLiteral("选择文件目录"));
        QCOMPARE(
            f.prompt.texts(),
            QStringList{QStringLiteral("已导出2个项目到［%1］。").arg(out.filePath(QStringLiteral("报表")))});
        const QStringList pdfs = QDir(out.filePath(QStringLiteral("报表"))).entryList(QDir::Files);
        // The file names are compared as sets, so the order in which the directory lists them does
        // not matter.
        QCOMPARE(QSet<QString>(pdfs.begin(), pdfs.end()),
                 (QSet<QString>{QStringLiteral("甲项目.pdf"), QStringLiteral("乙项目.pdf")}));

        f.prompt.clear();
        xmgl.action(QStringLiteral("保存项目"))->trigger();
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("已保存2个项目。")});
        QCOMPARE(projectNames(xmgl.tree()),
                 (QStringList{QStringLiteral("甲项目"), QStringLiteral("乙项目")}));
    }

    // "打印项目" with the printer writing a PDF file: every ticked project in the one file the
    // print dialog names, not each project over the one before.
    void batchPrintIsOneJob() {
        // Both projects are ticked, and the timer sets the print dialog to write a PDF file at
        // pdf. It also sets the dialog's "filename" field when one exists, before accepting.
        WindowFixture f;
        QVERIFY(f.ok);
        TfrmXMGL xmgl(*f.dm);
        xmgl.resize(1200, 600);
        xmgl.show();
        xmgl.action(QStringLiteral("全选"))->trigger();
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("print.pdf"));
        bool dialogSeen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialogSeen = true;
            QCOMPARE(dialog->windowTitle(), QStringLiteral("打印项目"));
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(pdf);
            // The dialog's own file field wins over the printer's setting on accepting.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
                name->setText(pdf);
            dialog->accept();
        });
        // The file is whole by the time the final message shows: the user may open it at once.
        struct PagesAtMessage : ScriptedPrompt {
            QString file;
            int pages = -1;
            void info(const QString& text, const QString& caption) override {
                pages = pdfPages(file);
                ScriptedPrompt::info(text, caption);
            }
        } prompt;
        prompt.file = pdf;
        // The counting prompt stands in only for the print command. f.prompt is put back so the
        // export below is scripted and recorded as usual.
        f.dm->setPrompt(&prompt);
        xmgl.action(QStringLiteral("打印项目"))->trigger();
        f.dm->setPrompt(&f.prompt);
        QVERIFY(dialogSeen);
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("已打印2个项目。")});

        // The pages of both projects, as the batch export writes them one file each.
        f.prompt.clear();
        f.prompt.files = {out.filePath(QStringLiteral("各项目"))};
        xmgl.action(QStringLiteral("导出PDF"))->trigger();
        int each = 0;
        for (const QString& name : QDir(out.filePath(QStringLiteral("各项目"))).entryList(QDir::Files))
            each += pdfPages(out.filePath(QStringLiteral("各项目/")) + name);
        // The per-project exports are summed page by page. The print file must hold exactly that
        // many pages both when the message showed and now, and its text must contain both project
        // names.
        QVERIFY(each > 2);
        QCOMPARE(prompt.pages, each);
        QCOMPARE(pdfPages(pdf), each);
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(QStringLiteral("甲项目")));
        QVERIFY(text.contains(QStringLiteral("乙项目")));
    }

    // A user's round: export three projects, delete them, import the
    // package back through the selection dialog, then statistics.
    void exportDeleteImportAndStatistics() {
        // A third project, 丙项目, is added and the catalogue is rebuilt, so the package holds three
        // projects.
        WindowFixture f;
        QVERIFY(f.ok);
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("c.gdxm"),
                                  ProjectRow{QStringLiteral("丙项目")},
                                  {WorkRow{1, QStringLiteral("丙一"), 1, 70}}));
        QVERIFY(Catalogue(*f.dm).rebuildCatalogue(f.projectFolder(), nullptr));
        TfrmXMGL xmgl(*f.dm);
        xmgl.resize(1200, 600);
        xmgl.show();
        QTemporaryDir out;
        xmgl.action(QStringLiteral("全选"))->trigger();
        f.prompt.files = {out.filePath(QStringLiteral("三个项目"))};
        xmgl.action(QStringLiteral("导出"))->trigger();
        // The export writes a zip whose name is the picked path plus the suffix "-QNKX17".
        const QString package = out.filePath(QStringLiteral("三个项目-QNKX17.zip"));
        QVERIFY(QFileInfo::exists(package));

        // Yes confirms the deletion of every ticked project, which leaves the catalogue empty.
        f.prompt.answers = {Answer::Yes};
        xmgl.action(QStringLiteral("删除选择项目"))->trigger();
        QCOMPARE(xmgl.tree()->topLevelItemCount(), 0);

        int rows = 0;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<ImportChoiceDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            rows = dialog->table()->rowCount();
            // The dialog lists all three packaged projects. Unticking row 1 leaves 甲项目 and 丙项目 to
            // import, which is the result checked below, and OK is found by its caption "确 定".
            dialog->table()->item(1, 0)->setCheckState(Qt::Unchecked);
            shot(dialog, QStringLiteral("import-choice"));
            const auto buttons = dialog->findChildren<QPushButton*>();
            for (QPushButton* b : buttons)
                if (b->text() == QStringLiteral("确 定"))
                    QTest::mouseClick(b, Qt::LeftButton);
        });
        // The queued list answers the file-open picker with the package.
        f.prompt.fileLists = {{package}};
        xmgl.action(QStringLiteral("导入"))->trigger();
        QCOMPARE(rows, 3);
        QCOMPARE(projectNames(xmgl.tree()),
                 (QStringList{QStringLiteral("甲项目"), QStringLiteral("丙项目")}));
        // The first imported project becomes the current item.
        QCOMPARE(xmgl.tree()->currentItem()->text(TfrmXMGL::colName), QStringLiteral("甲项目"));
        xmgl.tree()->expandAll();
        shot(&xmgl, QStringLiteral("after-import"));

        xmgl.action(QStringLiteral("全选"))->trigger();
        f.prompt.clear();
        f.prompt.files = {out.filePath(QStringLiteral("统计"))};
        xmgl.action(QStringLiteral("统计分析"))->trigger();
        // The last message is of kind "desktop", and the statistics workbook is written as the
        // picked path plus ".xlsx", which must not be empty.
        QCOMPARE(f.prompt.messages.last().kind, QStringLiteral("desktop"));
        QVERIFY(QFileInfo(out.filePath(QStringLiteral("统计.xlsx"))).size() > 0);
    }
};

QUARNO_TEST(CatalogueCommandsTest)
#include "CatalogueCommandsTest.moc"
