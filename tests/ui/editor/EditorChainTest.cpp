#include "BasicInfoPage.h"
#include "ChainEditor.h"
#include "Database.h"
#include "FeeChain.h"
#include "HelpTopics.h"
#include "IniFile.h"
#include "ProjectBuilder.h"
#include "ProjectSession.h"
#include "ScriptedPrompt.h"
#include "Startup.h"
#include "TDM.h"
#include "Table3APage.h"
#include "TestEnv.h"
#include "TestRegistry.h"
#include "TfrmB1.h"
#include "TfrmB2.h"
#include "TfrmB4.h"
#include "TfrmB5.h"
#include "TfrmDGXM.h"
#include "TfrmPrint.h"
#include "WorkParameters.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;
using namespace quarno::ui;
using quarno::test::ChainEditor;

namespace {

// What `quarno-cli build` computes for the same works: GCZJ of each work and the project total.
QList<double> builtFigures(TDM& dm, const ProjectDescription& description, QString* error) {
    FeeChain chain(ProjectSession::quotaLibraryFile(dm), dm.acSys());
    ProjectBuilder builder(dm, *dm.acSys(), &chain, [&chain](WorkContext& w) { chain.recomputeAll(w); });
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("built.gdxm"));
    if (!builder.build(description, file, error))
        return {};
    const QString copy = dm.DecDataFile(file);
    QList<double> out;
    {
        auto db = Database::open(copy, error);
        if (!db)
            return {};
        for (const auto& r : db->query("SELECT GCZJ FROM JBXX WHERE NOT XM ORDER BY PX").rows)
            out << r[0].toDouble();
        out << db->scalar("SELECT HJ FROM B1 WHERE LX=17 AND DepID=0", {}, -1.0).toDouble();
    }
    QFile::remove(copy);
    return out;
}

WorkDescription work(const QString& name, const QList<QPair<QString, double>>& items) {
    WorkDescription w;
    w.name = name;
    for (const auto& [number, quantity] : items) {
        QuotaEntry e;
        e.number = number;
        e.quantity = quantity;
        w.items << e;
    }
    return w;
}

} // namespace

class EditorChainTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // New project → two works → Table 3A items → Table 1: the window computes the whole budget
    // the way `quarno-cli build` does, with the templates and rates of a new work.
    void windowComputesWhatTheBuilderComputes() {
        ChainEditor e;
        QVERIFY(e.start());
        const qint64 first = e.gcid();
        // The new work got its Table 2 and Table 5 templates on leaving the basic information.
        QVERIFY(e.db().scalar("SELECT count(*) FROM B2 WHERE GCID=?1", {first}).toInt() > 20);
        QVERIFY(e.db().scalar("SELECT count(*) FROM B5 WHERE GCID=?1", {first}).toInt() > 10);
        e.typeItems({{"1YD1-001", "2"}});
        e.window->showPage(TfrmDGXM::PageTable1);
        // The hand-checked budget of the line work.
        QCOMPARE(e.table1Total(first), 1779.38);
        QCOMPARE(e.gczj(first), 1779.38);

        e.window->addWork();
        const qint64 second = e.gcid();
        QVERIFY(second != first);
        e.window->showPage(TfrmDGXM::PageTable3);
        QVERIFY(e.db().scalar("SELECT count(*) FROM B2 WHERE GCID=?1", {second}).toInt() > 20);
        e.typeItems({{"1YD1-005", "8"}, {"1YD1-027", "3"}});
        e.window->showPage(TfrmDGXM::PageTable1);
        QVERIFY(e.gczj(second) > 0);
        const double project =
            e.db().scalar("SELECT HJ FROM B1 WHERE LX=17 AND DepID=0", {}, -1.0).toDouble();
        QCOMPARE(project, e.gczj(first) + e.gczj(second));

        ProjectDescription d;
        d.name = QStringLiteral("对照");
        d.works << work(QStringLiteral("一"), {{"1YD1-001", 2}})
                << work(QStringLiteral("二"), {{"1YD1-005", 8}, {"1YD1-027", 3}});
        QString error;
        const QList<double> built = builtFigures(*e.dm, d, &error);
        QVERIFY2(built.size() == 3, qPrintable(error));
        QCOMPARE(e.gczj(first), built[0]);
        QCOMPARE(e.gczj(second), built[1]);
        QCOMPARE(project, built[2]);
        // Purchase rates and Table 4 fee lines as the builder gives them.
        QVERIFY(e.db().scalar("SELECT count(*) FROM B4_TZ WHERE GCID=?1", {second}).toInt() > 0);
    }

    // The settings dialog's values reach the open work at once: the entry unit for the next
    // typed quantity, the small-labour adjustment for the figures of Table 1.
    void settingsReachTheOpenProject() {
        ChainEditor e;
        QVERIFY(e.start());
        const qint64 g = e.gcid();
        // As "确 定" of the settings dialog writes them.
        SetWorkParameter(*e.dm, e.db(), g, QStringLiteral("b3JDDW"), QStringLiteral("0"));
        e.window->applyWorkParameters();
        e.typeItems({{"1YD1-001", "200"}});
        // 200 m in the base unit are 2 of the quota unit 100m.
        QCOMPARE(e.db().scalar("SELECT SL FROM B3J WHERE GCID=?1 AND BH='1YD1-001'", {g}).toDouble(), 2.0);
        e.window->showPage(TfrmDGXM::PageTable1);
        QCOMPARE(e.gczj(g), 1779.38);
        auto* page = qobject_cast<TfrmB1*>(e.window->embeddedPage());
        QVERIFY(page);

        SetWorkParameter(*e.dm, e.db(), g, QStringLiteral("b3XGRTZ"), QStringLiteral("-1"));
        e.window->applyWorkParameters();
        // Fewer than 100 work days: the small-labour surcharge raises every fee.
        QVERIFY(e.gczj(g) > 1779.38);
        QCOMPARE(e.table1Total(g), e.gczj(g));
        // The page shows the new total.
        const int last = page->model()->rowCount() - 1;
        QCOMPARE(page->model()->index(last, TfrmB1::HJ).data().toString(),
                 QString::number(e.gczj(g), 'f', 2));
    }

    // Pages 6–12 with their captions; pages not built yet say so and carry no commands; the
    // imported Table 4 tab follows b4YJQC.
    void pages() {
        ChainEditor e;
        QVERIFY(e.start());
        QTabWidget* tabs = e.window->pages();
        QCOMPARE(tabs->count(), 13);
        const QStringList captions = {"  基本信息",     "（建筑安装工程量表）",   "（国内器材表）",
                                      "（引进器材表）", "（建筑安装工程费用表）", "（工程建设其他费表）",
                                      "（工程总表）",   "（工程审计）",           "  预览打印"};
        for (int i = 0; i < captions.size(); ++i)
            QCOMPARE(tabs->tabText(TfrmDGXM::PageBasicInfo + i), captions[i]);
        for (int i = 0; i < TfrmDGXM::PageBasicInfo; ++i)
            QVERIFY(!tabs->isTabVisible(i));
        QVERIFY(!tabs->isTabVisible(TfrmDGXM::PageTable4Imported));
        QVERIFY(!tabs->isTabVisible(TfrmDGXM::PageAudit));

        e.typeItems({{"1YD1-001", "2"}});
        e.window->showPage(TfrmDGXM::PageTable2);
        QVERIFY(qobject_cast<TfrmB2*>(e.window->embeddedPage()));
        e.window->showPage(TfrmDGXM::PageTable5);
        QVERIFY(qobject_cast<TfrmB5*>(e.window->embeddedPage()));
        e.window->showPage(TfrmDGXM::PageTable4Domestic);
        auto* table4 = qobject_cast<TfrmB4*>(e.window->embeddedPage());
        QVERIFY(table4);
        QVERIFY(table4->domestic());
        e.window->showPage(TfrmDGXM::PagePreview);
        QVERIFY(qobject_cast<TfrmPrint*>(e.window->embeddedPage()));
        // Leaving Table 3 and the Table 4 page computed the lists through the driver.
        QVERIFY(e.db().scalar("SELECT count(*) FROM B4_DY WHERE GCID=?1 AND XMLX=9", {e.gcid()}).toInt() > 0);
        QCOMPARE(e.gczj(e.gcid()), 1779.38);

        SetWorkParameter(*e.dm, e.db(), e.gcid(), QStringLiteral("b4YJQC"), QStringLiteral("-1"));
        e.window->applyWorkParameters();
        QVERIFY(tabs->isTabVisible(TfrmDGXM::PageTable4Imported));
        e.window->showPage(TfrmDGXM::PageTable4Imported);
        SetWorkParameter(*e.dm, e.db(), e.gcid(), QStringLiteral("b4YJQC"), QStringLiteral("0"));
        e.window->applyWorkParameters();
        QVERIFY(!tabs->isTabVisible(TfrmDGXM::PageTable4Imported));
        QCOMPARE(tabs->currentIndex(), int(TfrmDGXM::PageTable4Domestic));
    }

    // F1 and "使用帮助" open the page's own topic; the settings dialog opens on the page's tab.
    void helpTopicPerPage_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<int>("settings");
        QTest::newRow("基本信息") << int(TfrmDGXM::PageBasicInfo) << "工程编制/基本信息.html" << 3;
        QTest::newRow("表三甲") << int(TfrmDGXM::PageTable3) << "工程编制/表三甲(建筑安装工程量预算表).html"
                                << 3;
        QTest::newRow("表四甲") << int(TfrmDGXM::PageTable4Domestic) << "工程编制/表四甲(主要材料表).html"
                                << 4;
        QTest::newRow("表二") << int(TfrmDGXM::PageTable2) << "工程编制/表二（建筑安装工程费用表）.html" << 2;
        QTest::newRow("表五") << int(TfrmDGXM::PageTable5) << "工程编制/表五甲(工程建设其他费预算表%20).htm"
                              << 5;
        QTest::newRow("表一") << int(TfrmDGXM::PageTable1) << "工程编制/表一(工程总表).html" << 1;
        QTest::newRow("预览打印") << int(TfrmDGXM::PagePreview) << "工程编制/预览打印.html" << 6;
    }
    void helpTopicPerPage() {
        QFETCH(int, page);
        QFETCH(QString, topic);
        QFETCH(int, settings);
        ChainEditor e;
        QVERIFY(e.start());
        e.window->showPage(page);
        ProjectWindow* w = e.window.get();
        int sub = -1;
        const help::Place place = w->helpPlace(&sub);
        QCOMPARE(help::topicFor(place, sub), topic);
        QCOMPARE(w->settingsPage(), settings);
    }

    // Switching the main window's tabs re-enters the page shown through the base function.
    void mainTabReentersPage() {
        ChainEditor e;
        QVERIFY(e.start());
        e.typeItems({{"1YD1-001", "2"}});
        e.window->showPage(TfrmDGXM::PageTable1);
        auto* page = qobject_cast<TfrmB1*>(e.window->embeddedPage());
        QVERIFY(page);
        e.db().exec("UPDATE B1 SET GCMC='改过' WHERE GCID=?1 AND LX=7", {e.gcid()});
        static_cast<ProjectWindow*>(e.window.get())->enterPage();
        QCOMPARE(e.window->embeddedPage(), page);
        const int last = page->model()->rowCount() - 1;
        QCOMPARE(page->model()->index(last, TfrmB1::GCMC).data().toString(), QStringLiteral("改过"));

        // On the basic information page what was typed and not stored yet stays.
        e.window->showPage(TfrmDGXM::PageBasicInfo);
        QLineEdit* name = nullptr;
        for (QLineEdit* edit : e.window->basicInfo()->findChildren<QLineEdit*>())
            if (!name && edit->text() == e.window->session().project.name)
                name = edit;
        QVERIFY(name);
        name->setText(QStringLiteral("县城光缆改造"));
        static_cast<ProjectWindow*>(e.window.get())->enterPage();
        QCOMPARE(name->text(), QStringLiteral("县城光缆改造"));
    }
};

QUARNO_TEST(EditorChainTest)
#include "EditorChainTest.moc"
