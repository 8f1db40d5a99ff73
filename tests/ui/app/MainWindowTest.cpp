/*
 * Exercises the main window and the catalogue window on DataModuleFixture. It covers startup tabs
 * and status texts, and projects created, closed and reopened through the catalogue tree. It also
 * covers moving, ticking and filtering tree rows, the recent list and the exit question,
 * message-only commands and help, handing a path to a running instance, and the settings dialog
 * with and without a project. Scripted answers are queued before calls that may ask, chiefly
 * close(). Recorded prompt texts are compared with exact messages.
 */
#include "Catalogue.h"
#include "Database.h"
#include "IniFile.h"
#include "CatalogueFixture.h"
#include "ProjectWindow.h"
#include "SingleInstance.h"
#include "TestRegistry.h"
#include "TfrmConfig.h"
#include "TfrmHelp.h"
#include "TfrmMain.h"
#include "TfrmXMGL.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUuid>

using namespace quarno;
using namespace quarno::test;
using namespace quarno::ui;

namespace {
// QTreeWidgetItemIterator visits each project followed by its works, so names come out
// interleaved, for example "乙项目", "乙一".
QStringList treeNames(QTreeWidget* tree) {
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        out << (*it)->text(TfrmXMGL::colName);
    return out;
}
// Returns the first node in that same order whose name matches, or nullptr when none does.
QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& name) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(TfrmXMGL::colName) == name)
            return *it;
    return nullptr;
}
// The tree's own double-click signal: synthetic double-clicks on an item view
// are not reliable on the offscreen platform.
void doubleClickNode(QTreeWidget* tree, QTreeWidgetItem* item, int column = TfrmXMGL::colName) {
    QVERIFY(item);
    // The item is made current before the signal, so handlers that read the current item see the
    // clicked node.
    tree->setCurrentItem(item);
    Q_EMIT tree->itemDoubleClicked(item, column);
}
} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataHome_;

private Q_SLOTS:
    // Runs once before every test function; dataHome_ lives as long as the test object, so this
    // folder serves them all.
    void initTestCase() {
        // The association is written into a throw-away data folder.
        qputenv("XDG_DATA_HOME", dataHome_.path().toUtf8());
    }

    void startsWithCatalogueAndStatus() {
        DataModuleFixture f;
        // SYDW is written before the window exists, so startUp puts it into status text 0.
        QVERIFY(writeIniValue(f.env.paths().configFile(), QStringLiteral("综合设置"), QStringLiteral("SYDW"),
                              QStringLiteral("某市广电")));
        TfrmMain window(*f.dm);
        window.startUp();
        QCOMPARE(window.tabs()->count(), 1);
        QCOMPARE(window.tabs()->tabText(0), QStringLiteral("项目管理"));
        QVERIFY(window.catalogueWindow());
        QCOMPARE(window.statusText(0), QStringLiteral("使用单位：某市广电"));
        QCOMPARE(window.statusText(1), QStringLiteral("使用部门："));
        QCOMPARE(window.statusText(2), QStringLiteral("广电定额2008版"));
        QVERIFY(window.statusText(3).startsWith(QStringLiteral("  Ver") + TDM::GetFileVerSion()));
        // Status text 6 names the current project and is empty while none is open.
        QVERIFY(window.statusText(6).isEmpty());
        // startUp registers the project file type under XDG_DATA_HOME, the temporary folder set in
        // initTestCase.
        QVERIFY(QFileInfo(dataHome_.path() + QStringLiteral("/mime/packages/x-quarno-gdxm.xml")).isFile());

        // "转换低版本项目" with only the management tab open is not refused.
        // "项目管理" again selects the existing window.
        QCOMPARE(window.showCatalogue(), window.catalogueWindow());
        QCOMPARE(window.tabs()->count(), 1);
        // Yes is queued because closing the main window asks the exit question, as
        // recentListLimitAndShutDownQuestion shows.
        f.prompt.answers = {Answer::Yes};
        QVERIFY(window.close());
    }

    void projectsThroughTheCatalogue() {
        DataModuleFixture f;
        TfrmMain window(*f.dm);
        window.show();
        window.startUp();
        TfrmXMGL* xmgl = window.catalogueWindow();
        QCOMPARE(xmgl->tree()->topLevelItemCount(), 0);

        // A new project saved into the project folder appears in the tree.
        const QString file = f.projectFolder() + QStringLiteral("光缆线路.gdxm");
        // The file the new-project command asks for is taken from the scripted prompt.
        f.prompt.files = {file};
        QVERIFY(window.newProject());
        QCOMPARE(window.projects().size(), 1);
        QVERIFY(QFileInfo(file).isFile());
        QCOMPARE(xmgl->tree()->topLevelItemCount(), 1); // catalogued under its provisional name until saved
        QCOMPARE(window.tabs()->tabText(1), QStringLiteral("光缆线路"));
        QCOMPARE(window.statusText(6), QStringLiteral(" 光缆线路"));
        QCOMPARE(window.recentProjects().paths().first(), file);

        // A double-click on the project tab closes it (saving on close is on).
        QTabBar* bar = window.tabs()->tabBar();
        // A double-click on the project's tab closes it and removes both its tab and its status
        // text.
        QTest::mouseDClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QCOMPARE(window.projects().size(), 0);
        QCOMPARE(window.tabs()->count(), 1);
        QVERIFY(window.statusText(6).isEmpty());

        // Opening from the tree; opening again selects the tab.
        QVERIFY(treeNames(xmgl->tree()).contains(QStringLiteral("光缆线路")));
        QTreeWidgetItem* node = findNode(xmgl->tree(), QStringLiteral("光缆线路"));
        QVERIFY(node);
        // The management tab is selected first, so a reopen that selects tab 1 can be seen.
        window.tabs()->setCurrentIndex(0);
        doubleClickNode(xmgl->tree(), node);
        QVERIFY2(window.projects().size() == 1, qPrintable(f.prompt.texts().join(QLatin1Char('|'))));
        window.tabs()->setCurrentIndex(0);
        doubleClickNode(xmgl->tree(), findNode(xmgl->tree(), QStringLiteral("光缆线路")));
        QCOMPARE(window.projects().size(), 1);
        QCOMPARE(window.tabs()->currentIndex(), 1);
        QVERIFY(window.closeAllProjects());

        // A deleted file is reported.
        QVERIFY(QFile::remove(file));
        f.prompt.clear();
        // The file is gone, but the catalogue still lists the project, and opening it reports the
        // path in the form the message uses.
        doubleClickNode(xmgl->tree(), findNode(xmgl->tree(), QStringLiteral("光缆线路")));
        QCOMPARE(f.prompt.texts(),
                 QStringList{QStringLiteral("找不到项目［.\\项目文件/光缆线路.gdxm］，请检查。")});
        QCOMPARE(window.projects().size(), 0);
        f.prompt.answers = {Answer::Yes};
        window.close();
    }

    void catalogueTreeTicksAndFilter() {
        DataModuleFixture f;
        // Two stored projects of one work each; only the first has a cost, so the tree's blank
        // zero cost can be checked.
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("a.gdxm"),
                                  ProjectRow{QStringLiteral("甲项目")},
                                  {WorkRow{1, QStringLiteral("甲一"), 1, 1234.5}}));
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("b.gdxm"),
                                  ProjectRow{QStringLiteral("乙项目")},
                                  {WorkRow{1, QStringLiteral("乙一"), 1}}));
        // The catalogue is rebuilt from the project folder before the window opens, so the tree
        // starts with both projects.
        QVERIFY(Catalogue(*f.dm).rebuildCatalogue(f.projectFolder(), nullptr));
        TfrmXMGL xmgl(*f.dm);
        xmgl.resize(1200, 600);
        xmgl.show();
        QTreeWidget* tree = xmgl.tree();
        QCOMPARE(tree->topLevelItemCount(), 2);
        QTreeWidgetItem* work = findNode(tree, QStringLiteral("甲一"));
        // Costs show two decimals, so 1234.5 reads "1234.50".
        QCOMPARE(work->text(TfrmXMGL::colCost), QStringLiteral("1234.50"));
        QCOMPARE(findNode(tree, QStringLiteral("乙一"))->text(TfrmXMGL::colCost), QString()); // zero is blank
        QCOMPARE(work->data(TfrmXMGL::colTick, Qt::CheckStateRole), QVariant()); // works carry no tick

        // Moving: the first project cannot go up.
        tree->setCurrentItem(tree->topLevelItem(0));
        QVERIFY(!xmgl.action(QStringLiteral("上移"))->isEnabled());
        QVERIFY(xmgl.action(QStringLiteral("下移"))->isEnabled());
        // After moving down, the moved project stays current, now in second place.
        xmgl.action(QStringLiteral("下移"))->trigger();
        QCOMPARE(tree->topLevelItem(0)->text(TfrmXMGL::colName), QStringLiteral("乙项目"));
        QCOMPARE(tree->currentItem()->text(TfrmXMGL::colName), QStringLiteral("甲项目"));

        // Ticking by the check box.
        tree->topLevelItem(0)->setCheckState(TfrmXMGL::colTick, Qt::Checked);
        // A fresh CatalogueBrowser sees the tick, so ticks are kept beyond the tree widget itself.
        QCOMPARE(CatalogueBrowser(*f.dm).tickedProjects().size(), 1);
        xmgl.action(QStringLiteral("全选"))->trigger();
        QCOMPARE(CatalogueBrowser(*f.dm).tickedProjects().size(), 2);

        // The filter bar: only matching projects; hiding it brings all back.
        xmgl.action(QStringLiteral("筛选项目"))->trigger();
        QVERIFY(xmgl.filterBar()->isVisible());
        xmgl.filterKind()->setCurrentIndex(1); // 项目名称
        xmgl.filterText()->setText(QStringLiteral("乙"));
        QTest::keyClick(xmgl.filterText(), Qt::Key_Return);
        // Only the matching project and its work remain.
        QCOMPARE(treeNames(tree), (QStringList{QStringLiteral("乙项目"), QStringLiteral("乙一")}));
        QVERIFY(CatalogueBrowser(*f.dm).tickedProjects().isEmpty()); // filtering clears ticks
        xmgl.action(QStringLiteral("筛选项目"))->trigger();
        QCOMPARE(tree->topLevelItemCount(), 2);
    }

    void recentListLimitAndShutDownQuestion() {
        DataModuleFixture f;
        {
            TfrmMain window(*f.dm);
            window.show();
            window.startUp();
            // Seven paths go in and five stay.
            for (int i = 1; i <= 7; ++i)
                window.addRecentProject(f.projectFolder() + QStringLiteral("p%1.gdxm").arg(i));
            QCOMPARE(window.recentProjects().paths().size(), 5);
            QMenu* menu = window.findChild<QMenu*>();
            QVERIFY(menu);

            f.prompt.answers = {Answer::No};
            // With No the window stays open, the question is recorded with kind "question", and
            // OpenList.dat is not yet written.
            QVERIFY(!window.close());
            QVERIFY(window.isVisible());
            QCOMPARE(f.prompt.messages.last().text,
                     QStringLiteral("确实要退出系统吗？\n注：退出前将关闭“项目管理”及所有项目。"));
            QCOMPARE(f.prompt.messages.last().kind, QStringLiteral("question"));
            QVERIFY(!QFileInfo(f.dm->paths().program(QStringLiteral("OpenList.dat"))).exists());
            f.prompt.answers = {}; // the preselected answer is No
            QVERIFY(!window.close());
            f.prompt.answers = {Answer::Yes};
            QVERIFY(window.close());
            // A confirmed close removes every tab, "项目管理" included.
            QCOMPARE(window.tabs()->count(), 0);
        }
        // After the window is destroyed, OpenList.dat holds one non-empty line for each of the
        // five recent paths.
        QFile list(f.dm->paths().program(QStringLiteral("OpenList.dat")));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 5);
    }

    void commandsWithMessages() {
        DataModuleFixture f;
        TfrmMain window(*f.dm);
        window.startUp();
        window.tutorialCommand();
        // The tutorial command only reports where to install, with the program folder in native
        // separators.
        QCOMPARE(f.prompt.texts().last(), QStringLiteral("请将教学软件安装到") +
                                              QDir::toNativeSeparators(f.dm->paths().programFolder) +
                                              QStringLiteral("下！"));
        // Help: the topic of the window shown.
        window.contextHelp();
        QVERIFY(window.helpWindow());
        QVERIFY(window.helpWindow()->isVisible());
        QVERIFY(window.helpWindow()->currentFile().endsWith(QStringLiteral("项目管理/项目管理介绍.html")));
        QVERIFY(window.helpWindow()->browser()->toPlainText().contains(QStringLiteral("工作目录")));
        // With help/软件介绍.html removed, the next contextHelp reports the help as missing.
        QFile::remove(f.dm->paths().program(QStringLiteral("help/软件介绍.html")));
        window.contextHelp();
        QCOMPARE(f.prompt.texts().last(), QStringLiteral("帮助文件不存在！"));
        f.prompt.answers = {Answer::Yes};
        window.close();
    }

    void secondStartHandsOverThePath() {
        TestEnv env;
        // A random instance name keeps this test from meeting any other running instance.
        const QByteArray name = "quarno-test-" + QUuid::createUuid().toByteArray(QUuid::Id128);
        qputenv("QUARNO_INSTANCE", name);
        SingleInstance first(env.paths().configFile());
        QVERIFY(first.claim());
        SingleInstance second(env.paths().configFile());
        // The second instance cannot claim and hands the path over. The first emits openRequested
        // with it, and the path is also written as ExtItemPath in config.ini.
        QVERIFY(!second.claim());
        QSignalSpy spy(&first, &SingleInstance::openRequested);
        const QString path = QStringLiteral("/tmp/某项目.gdxm");
        QVERIFY(second.handOver(path));
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.first().first().toString(), path);
        QCOMPARE(
            readIniValue(env.paths().configFile(), QStringLiteral("综合设置"), QStringLiteral("ExtItemPath")),
            path);
        // The name is cleared so later tests use the default instance name.
        qunsetenv("QUARNO_INSTANCE");
    }

    void settingsRoundTrip() {
        DataModuleFixture f;
        // Without a project: the defaults of config.ini.
        {
            TfrmConfig dialog(*f.dm);
            dialog.show();
            QCOMPARE(dialog.currentPage(), int(TfrmConfig::General));
            auto* department = qobject_cast<QComboBox*>(dialog.editor(QStringLiteral("SYBM")));
            auto* audit = qobject_cast<QCheckBox*>(dialog.editor(QStringLiteral("GCSJ")));
            // The reviewed label and the audit box follow the department: they are shown and
            // enabled only once 审计部 is chosen.
            QVERIFY(!dialog.reviewedLabel()->isVisible());
            QVERIFY(!audit->isEnabled());
            department->setCurrentText(QStringLiteral("审计部"));
            QVERIFY(dialog.reviewedLabel()->isVisible());
            QVERIFY(audit->isEnabled());
            audit->setChecked(true);
            qobject_cast<QCheckBox*>(dialog.editor(QStringLiteral("b2KCGDL")))->setChecked(false);
            // Unticking the first row of discount grid 1 stores XS 0 for glYHJS row 1 in the
            // management database.
            dialog.discountGrid(1)->item(0, 0)->setCheckState(Qt::Unchecked);
            QVERIFY(dialog.btOKClick());
        }
        const Settings saved = Settings::load(f.env.paths().configFile());
        QCOMPARE(saved.text(QStringLiteral("SYBM")), QStringLiteral("审计部"));
        QVERIFY(saved.flag(QStringLiteral("GCSJ")));
        QVERIFY(!saved.flag(QStringLiteral("b2KCGDL")));
        QCOMPARE(f.ac().scalar(QStringLiteral("select XS from glYHJS where ID=1")).toInt(), 0);
        {
            TfrmConfig dialog(*f.dm);
            auto* department = qobject_cast<QComboBox*>(dialog.editor(QStringLiteral("SYBM")));
            // This dialog is never confirmed; it shows that leaving the audit department unticks
            // GCSJ at once.
            department->setCurrentText(QString()); // away from audit: the module goes off
            QVERIFY(!qobject_cast<QCheckBox*>(dialog.editor(QStringLiteral("GCSJ")))->isChecked());
        }

        // With a project on its Table 2 page: its own values, written to GCCS and config.ini.
        const QString copy =
            f.makeWorkingCopy(ProjectRow{QStringLiteral("P")}, {WorkRow{1, QStringLiteral("W"), 1}});
        auto db = Database::open(copy);
        // "-1" stores a ticked flag, so the project's own b2KCGDL differs from the saved
        // config.ini value.
        QVERIFY(db->exec(QStringLiteral("insert into GCCS(GCID,csName,csValue) values(1,'b2KCGDL','-1')")));
        {
            TfrmConfig dialog(*f.dm, db.get(), 1, TfrmConfig::Table2);
            QCOMPARE(dialog.currentPage(), int(TfrmConfig::Table2));
            // While a project is open, the general page is disabled and its text says why.
            QVERIFY(!(dialog.pageList()->item(0)->flags() & Qt::ItemIsEnabled));
            QCOMPARE(dialog.pageList()->item(0)->text(), QStringLiteral("综合设置\n(需关闭所有项目)"));
            auto* box = qobject_cast<QCheckBox*>(dialog.editor(QStringLiteral("b2KCGDL")));
            QVERIFY(box->isChecked()); // the project's value, not the default's
            QVERIFY(dialog.editor(QStringLiteral("b3XGRTZ"))->isEnabled()); // a line work
            qobject_cast<QCheckBox*>(dialog.editor(QStringLiteral("b4YJQC")))->setChecked(true);
            QVERIFY(dialog.btOKClick());
        }
        // OK writes b4YJQC as "-1" into GCCS. It updates the existing b2KCGDL row rather than
        // adding a second one, and it writes both flags into config.ini.
        QCOMPARE(db->scalar(QStringLiteral("select csValue from GCCS where GCID=1 and csName='b4YJQC'"))
                     .toString(),
                 QStringLiteral("-1"));
        QCOMPARE(
            db->scalar(QStringLiteral("select count(1) from GCCS where GCID=1 and csName='b2KCGDL'")).toInt(),
            1);
        QVERIFY(Settings::load(f.env.paths().configFile()).flag(QStringLiteral("b4YJQC")));
        QVERIFY(Settings::load(f.env.paths().configFile()).flag(QStringLiteral("b2KCGDL")));
        // The connection is closed before its working copy is deleted.
        db.reset();
        QFile::remove(copy);
    }
};

QUARNO_TEST(MainWindowTest)
#include "MainWindowTest.moc"
