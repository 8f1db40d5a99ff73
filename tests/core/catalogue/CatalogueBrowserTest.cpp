/*
 * Checks the catalogue browser over a catalogue of three project files built fresh for each test.
 * The areas covered are filtering the node list by number, name, category, compiler, organisation,
 * stage and date; ticking projects; moving a project in the order; resolving a node to its project
 * file; and managing project folders. makeCatalogue writes the files, rebuilds the catalogue from
 * the project folder, then edits one work's catalogue row directly so the filters have something
 * to tell apart. Messages the browser raises go to the fixture's prompt, whose recorded texts and
 * scripted answers the tests compare and set.
 */
#include "CatalogueBrowser.h"
#include "Catalogue.h"
#include "CatalogueFixture.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using namespace quarno::test;

namespace {
// Three projects: A (two works), B (one work), C (no work).
void makeCatalogue(DataModuleFixture& f) {
    QVERIFY(
        f.makeProjectFile(f.projectFolder() + QStringLiteral("a.gdxm"),
                          ProjectRow{QStringLiteral("甲项目"), QStringLiteral("GD-001")},
                          {WorkRow{1, QStringLiteral("甲一"), 1}, WorkRow{2, QStringLiteral("甲二"), 2}}));
    QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("b.gdxm"),
                              ProjectRow{QStringLiteral("乙项目"), QStringLiteral("GD-002"),
                                         QStringLiteral("0.1.0.0"), 0, QStringLiteral("2023-01-02 08:00:00")},
                              {WorkRow{1, QStringLiteral("乙一"), 1}}));
    QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("c.gdxm"),
                              ProjectRow{QStringLiteral("丙项目"), QStringLiteral("XX-9")}, {}));
    // The rebuild must come before the update, because a rebuild empties glXMGL and refills it
    // from the files, which would discard the edited row.
    QVERIFY(Catalogue(*f.dm).rebuildCatalogue(f.projectFolder(), nullptr));
    // B's work belongs to another category and compiler.
    QVERIFY(f.ac().exec(QStringLiteral("update glXMGL set ZYLB='设备安装工程',BZR='李四',BZDW='某设计院' "
                                       "where XMMC='乙一'")));
}

// Keeps the browser's order, so comparing these lists also checks the ordering.
QStringList names(const QList<CatalogueNode>& nodes) {
    QStringList out;
    for (const CatalogueNode& n : nodes)
        out << n.name;
    return out;
}

// Returns 0 when no node has that name; on duplicate names the first node wins.
int idOf(const QList<CatalogueNode>& nodes, const QString& name) {
    for (const CatalogueNode& n : nodes)
        if (n.name == name)
            return n.id;
    return 0;
}
} // namespace

class CatalogueBrowserTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // 乙项目 is listed although only 乙一 was given the category and organisation, so a project appears
    // together with its matching work. Number matching ignores case: gd-00 finds GD-001 and GD-002
    // but not XX-9. 全部 and the stage 预算 keep everything, and a lone quote returns an empty list
    // rather than failing.
    void filters_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        using F = CatalogueFilter;
        const QStringList all = {"甲项目", "甲一", "甲二", "乙项目", "乙一", "丙项目"};
        QTest::newRow("none") << int(F::None) << "" << all;
        QTest::newRow("number") << int(F::Number) << "gd-00"
                                << QStringList{"甲项目", "甲一", "甲二", "乙项目", "乙一"};
        QTest::newRow("name") << int(F::Name) << "丙" << QStringList{"丙项目"};
        QTest::newRow("category all") << int(F::Category) << "全部" << all;
        QTest::newRow("category") << int(F::Category) << "设备安装工程" << QStringList{"乙项目", "乙一"};
        QTest::newRow("compiler") << int(F::Compiler) << "张" << QStringList{"甲项目", "甲一", "甲二"};
        QTest::newRow("organisation") << int(F::Organisation) << "设计" << QStringList{"乙项目", "乙一"};
        QTest::newRow("stage") << int(F::Stage) << "预算" << all;
        QTest::newRow("quote in text") << int(F::Name) << "'" << QStringList{};
    }
    void filters() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        DataModuleFixture f;
        makeCatalogue(f);
        CatalogueFilter filter;
        filter.kind = CatalogueFilter::Kind(kind);
        filter.text = text;
        QCOMPARE(names(CatalogueBrowser(*f.dm).nodes(filter)), expected);
    }

    void dateFilterAndValues() {
        DataModuleFixture f;
        makeCatalogue(f);
        CatalogueBrowser browser(*f.dm);
        CatalogueFilter filter;
        filter.kind = CatalogueFilter::Date;
        filter.from = QDate(2023, 1, 1);
        filter.to = QDate(2023, 1, 2);
        // The range is by day: B's date 2023-01-02 08:00:00 falls inside a to-date of 2 January
        // despite its time of day.
        QCOMPARE(names(browser.nodes(filter)),
                 (QStringList{QStringLiteral("乙项目"), QStringLiteral("乙一")}));
        // Category values start with 全部 and then list the distinct categories; compiler values
        // have no such entry.
        QCOMPARE(browser.filterValues(CatalogueFilter::Category),
                 (QStringList{QStringLiteral("全部"), QStringLiteral("线路管道工程"),
                              QStringLiteral("设备安装工程")}));
        QCOMPARE(browser.filterValues(CatalogueFilter::Compiler),
                 (QStringList{QStringLiteral("张三"), QStringLiteral("李四")}));
    }

    void ticksOnProjectsOnly() {
        DataModuleFixture f;
        makeCatalogue(f);
        CatalogueBrowser browser(*f.dm);
        const QList<CatalogueNode> nodes = browser.nodes();
        const int a = idOf(nodes, QStringLiteral("甲项目"));
        const int b = idOf(nodes, QStringLiteral("乙项目"));
        // Only project nodes take a tick, so ticking the work 甲一 is refused.
        QVERIFY(!browser.setTicked(idOf(nodes, QStringLiteral("甲一")), true));
        QVERIFY(browser.setTicked(a, true));
        // Passing a work's id along with its project leaves the ticked set at a and b, with
        // nothing added for the work.
        browser.tickProjects({b, idOf(nodes, QStringLiteral("乙一"))});
        QCOMPARE(browser.tickedProjects(), (QList<int>{a, b}));
        // tickOnly drops every other tick; tickAll then ticks all three projects, including 丙项目,
        // which has no works.
        browser.tickOnly(b);
        QCOMPARE(browser.tickedProjects(), QList<int>{b});
        browser.tickAll();
        QCOMPARE(browser.tickedProjects().size(), 3);
        browser.clearTicks();
        QVERIFY(browser.tickedProjects().isEmpty());

        // Opening the window ticks the work opened last.
        Catalogue(*f.dm).markOpened(nodes[2].zlid.left(8));
        QCOMPARE(browser.prepareOnOpen(), nodes[2].id);
        QVERIFY(browser.nodes()[2].ticked);
    }

    void movingSwapsProjectOrder() {
        DataModuleFixture f;
        makeCatalogue(f);
        CatalogueBrowser browser(*f.dm);
        QList<CatalogueNode> nodes = browser.nodes();
        const int a = idOf(nodes, QStringLiteral("甲项目"));
        const int b2 = idOf(nodes, QStringLiteral("乙一"));
        const int c = idOf(nodes, QStringLiteral("丙项目"));
        QVERIFY(!browser.canMove(a, -1)); // the first project cannot move up
        QVERIFY(!browser.canMove(c, 1));
        QVERIFY(browser.canMove(b2, -1));
        QVERIFY(browser.move(b2, -1)); // a single work moves its project
        // 乙项目 now comes first with its work, and 甲项目 follows with both of its works.
        QCOMPARE(names(browser.nodes()),
                 (QStringList{QStringLiteral("乙项目"), QStringLiteral("乙一"), QStringLiteral("甲项目"),
                              QStringLiteral("甲一"), QStringLiteral("甲二"), QStringLiteral("丙项目")}));
        // Ids taken before the move stay valid, so the stale list still finds 乙项目, which as the
        // first project can no longer move up.
        QVERIFY(!browser.move(idOf(nodes, QStringLiteral("乙项目")), -1));
    }

    void openingParticulars() {
        DataModuleFixture f;
        makeCatalogue(f);
        CatalogueBrowser browser(*f.dm);
        const QList<CatalogueNode> nodes = browser.nodes();
        CatalogueSelection sel;
        // A work resolves to its project's file. The selection is filled with the project's id and
        // name and a work key whose first eight characters are the work's ZLID. A project node
        // selects its first work.
        const QString path = browser.projectFileFor(idOf(nodes, QStringLiteral("甲二")), sel);
        QCOMPARE(path, f.projectFolder() + QStringLiteral("a.gdxm"));
        QCOMPARE(sel.id, idOf(nodes, QStringLiteral("甲项目")));
        QCOMPARE(sel.name, QStringLiteral("甲项目"));
        QCOMPARE(sel.workKey.left(8), nodes[2].zlid);
        CatalogueSelection first;
        browser.projectFileFor(idOf(nodes, QStringLiteral("甲项目")), first);
        QCOMPARE(first.workKey.left(8), nodes[1].zlid); // the project's first work

        // Once the file is gone the path comes back empty and the prompt names the file by the
        // catalogue path it was stored under.
        QVERIFY(QFile::remove(f.projectFolder() + QStringLiteral("b.gdxm")));
        QVERIFY(browser.projectFileFor(idOf(nodes, QStringLiteral("乙项目")), sel).isEmpty());
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("找不到项目［.\\项目文件/b.gdxm］，请检查。")});
    }

    void projectFolders() {
        DataModuleFixture f;
        makeCatalogue(f);
        CatalogueBrowser browser(*f.dm);
        const QString other = f.env.paths().program(QStringLiteral("其他项目"));
        QVERIFY(QDir().mkpath(other));
        QVERIFY(
            f.makeProjectFile(other + QStringLiteral("/d.gdxm"), ProjectRow{QStringLiteral("丁项目")}, {}));

        QVERIFY(browser.addFolder(other));
        QVERIFY(!browser.addFolder(other + QLatin1Char('/')));
        QList<ProjectFolder> folders = browser.folders(true);
        QCOMPARE(folders.size(), 2);
        QCOMPARE(folders[1].path, QStringLiteral(".\\其他项目"));
        QCOMPARE(folders[1].px, 2);

        // Each refusal also raises a prompt text.
        QVERIFY(!browser.removeFolder(folders[0].id));               // default
        QVERIFY(!browser.makeDefaultFolder(folders[0].id, nullptr)); // already default
        // The Yes answer is taken by the confirmation question. Making the folder default reloads
        // the catalogue from it, so only 丁项目 remains and the current project folder moves there.
        f.prompt.answers = {Answer::Yes};
        ScriptedProgress progress;
        QVERIFY(browser.makeDefaultFolder(folders[1].id, &progress));
        QCOMPARE(names(browser.nodes()), QStringList{QStringLiteral("丁项目")});
        QCOMPARE(progress.caption, QStringLiteral("加载目录［.\\其他项目］下所有项目"));
        QCOMPARE(progress.texts, QStringList{QStringLiteral("共有1个项目，正在加载第1个项目...")});
        QCOMPARE(Catalogue(*f.dm).currentProjectFolder(), withTrailingSlash(other));

        // After the switch, index 1 is the default and index 0 is the system folder, and neither
        // can be removed.
        folders = browser.folders(false);
        QVERIFY(!browser.removeFolder(folders[1].id)); // now the default
        QVERIFY(!browser.removeFolder(folders[0].id)); // the system folder
        QVERIFY(QDir(other).removeRecursively());
        // Deleting the directory leaves the folder listed, but with exists false.
        QVERIFY(!browser.folders(true)[1].exists);
        // Prompt texts in the order they were raised: the duplicate folder first, the
        // system-folder refusal last.
        QCOMPARE(f.prompt.texts(),
                 (QStringList{QStringLiteral("目录［") + QDir::toNativeSeparators(withTrailingSlash(other)) +
                                  QStringLiteral("］已经存在。"),
                              QStringLiteral("不能删除默认目录。"), QStringLiteral("此项已为默认目录。"),
                              QStringLiteral(
                                  "确实要把［.\\其他项目］设为默认目录吗？\n注：切换目录会清空项目管理记录，"
                                  "重新加载设定目录下的所有项目。"),
                              QStringLiteral("不能删除默认目录。"), QStringLiteral("系统目录不能删除。")}));
    }
};

QUARNO_TEST(CatalogueBrowserTest)
#include "CatalogueBrowserTest.moc"
