/*
 * Runs Qt tests on application services: the recent-project list, its stored file form, per-user
 * file association, help topic lookup and the shipped help files, and project-file repair. Each
 * test builds its own fixture or temporary folders. The local touch() creates a file with one byte
 * and any missing parent folders.
 */
#include "CatalogueFixture.h"
#include "FileAssociation.h"
#include "HelpTopics.h"
#include "IniFile.h"
#include "ProjectRepair.h"
#include "RecentProjects.h"
#include "TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;
using namespace quarno::test;

namespace {
// Returns true only when the single byte "x" was written; the repair test relies on that content
// to confirm a junk file stays unchanged.
bool touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}
} // namespace

class AppServicesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recentListKeepsFiveNewestFirst() {
        DataModuleFixture f;
        RecentProjects recent(*f.dm);
        // Seven adds with a cap of five keep p3 to p7, with p7, the last added, first.
        for (int i = 1; i <= 7; ++i)
            recent.add(f.projectFolder() + QStringLiteral("p%1.gdxm").arg(i));
        QCOMPARE(recent.paths().size(), 5);
        QVERIFY(recent.paths().first().endsWith(QStringLiteral("p7.gdxm")));
        recent.add(f.projectFolder() + QStringLiteral("P4.GDXM")); // the same file in other letters
        QCOMPARE(recent.paths().size(), 5);
        // The case-only duplicate replaces p4 and moves to the front, so the size stays 5 and only
        // one entry matches p4 in any case.
        QVERIFY(recent.paths().first().endsWith(QStringLiteral("P4.GDXM")));
        QCOMPARE(recent.paths().filter(QStringLiteral("p4"), Qt::CaseInsensitive).size(), 1);
    }

    void recentListFileDropsMissingAndStoresRelative() {
        DataModuleFixture f;
        const QString a = f.projectFolder() + QStringLiteral("a.gdxm");
        const QString b = f.projectFolder() + QStringLiteral("b.gdxm");
        QTemporaryDir outside;
        const QString c = outside.path() + QStringLiteral("/c.gdxm");
        QVERIFY(touch(a) && touch(b) && touch(c));
        {
            RecentProjects recent(*f.dm);
            recent.add(a);
            recent.add(c);
            recent.add(b);
            QVERIFY(recent.save());
        }
        QFile stored(f.dm->paths().program(QStringLiteral("OpenList.dat")));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(stored.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Stored newest first; files inside the project folder are written relative with the
        // ".\\项目文件/" prefix, while c, outside it, stays absolute.
        QCOMPARE(lines, (QStringList{QStringLiteral(".\\项目文件/b.gdxm"), c,
                                     QStringLiteral(".\\项目文件/a.gdxm")}));

        QVERIFY(QFile::remove(b)); // deleted between runs
        RecentProjects next(*f.dm);
        next.load();
        // Loading drops b, whose file no longer exists, and keeps the order of the rest.
        QCOMPARE(next.paths(), (QStringList{c, a}));
    }

    void associationIsWrittenPerUser() {
        QTemporaryDir home;
        QTemporaryDir program;
        const QString exe = program.path() + QStringLiteral("/quarno");
        const QString icon = program.path() + QStringLiteral("/logo.svg");
        QVERIFY(touch(exe) && touch(icon));
        // The temporary home folder is passed in, so the desktop and mime files are written under
        // it.
        FileAssociation association(exe, icon, home.path());
        const FileType& type = associatedFileTypes().first();
        QCOMPARE(type.format, QStringLiteral("gdxm"));
        QVERIFY(!association.isRegistered(type));
        QVERIFY(association.ensureProjectFiles());
        QVERIFY(association.isRegistered(type));

        const IniFile desktop(association.desktopFile(type));
        QCOMPARE(desktop.value(QStringLiteral("Desktop Entry"), QStringLiteral("Exec")),
                 QStringLiteral("\"%1\" %f").arg(exe));
        QCOMPARE(desktop.value(QStringLiteral("Desktop Entry"), QStringLiteral("MimeType")),
                 type.mimeType() + QLatin1Char(';'));
        QFile mime(association.mimeFile(type));
        QVERIFY(mime.open(QIODevice::ReadOnly));
        const QString xml = QString::fromUtf8(mime.readAll());
        QVERIFY(xml.contains(QStringLiteral("<glob pattern=\"*.gdxm\"/>")));
        QVERIFY(xml.contains(QStringLiteral("恒屿广电项目文件")));

        // Another program, or a lost icon, counts as not registered.
        const QString other = program.path() + QStringLiteral("/other");
        QVERIFY(touch(other));
        QVERIFY(!FileAssociation(other, icon, home.path()).isRegistered(type));
        QVERIFY(QFile::remove(icon));
        QVERIFY(!association.isRegistered(type));
    }

    void helpTopics_data() {
        QTest::addColumn<int>("place");
        QTest::addColumn<int>("sub");
        QTest::addColumn<QString>("topic");
        using P = help::Place;
        // Each row maps a place and sub-index to a topic; an unknown sub-index, such as 5 for
        // Table3, or a place with no page falls back to "软件介绍.html".
        QTest::newRow("none") << int(P::NoWindow) << 0 << "软件介绍.html";
        QTest::newRow("catalogue") << int(P::ProjectManagement) << 0 << "项目管理/项目管理介绍.html";
        QTest::newRow("3A") << int(P::Table3) << 0 << "工程编制/表三甲(建筑安装工程量预算表).html";
        QTest::newRow("3C") << int(P::Table3) << 2
                            << "工程编制/表三丙(建筑安装工程仪器仪表使用费预算表).html";
        QTest::newRow("3 unknown sub") << int(P::Table3) << 5 << "软件介绍.html";
        QTest::newRow("5 sub 2 has none") << int(P::Table5) << 2 << "软件介绍.html";
        QTest::newRow("5C") << int(P::Table5) << 3 << "工程编制/表五丙(小型建筑工程费用表).html";
        QTest::newRow("other page") << int(P::OtherProjectPage) << 0 << "软件介绍.html";
    }
    void helpTopics() {
        QFETCH(int, place);
        QFETCH(int, sub);
        QFETCH(QString, topic);
        QCOMPARE(help::topicFor(help::Place(place), sub), topic);
    }

    void shippedHelpHasTheTopicsOfToday() {
        const AppPaths dist = AppPaths::at(TestEnv::distDir() + QLatin1Char('/'), QString());
        QVERIFY(help::installed(dist));
        for (const QString& topic :
             {help::topicFor(help::Place::ProjectManagement), help::topicFor(help::Place::BasicInformation),
              help::topicFor(help::Place::Table3, 0), help::topicFor(help::Place::Table1)})
            QVERIFY2(help::fileFor(dist, topic).endsWith(topic), qPrintable(topic));
        // Checks the settings topics for pages 0 to 6 against the shipped files.
        for (int page = 0; page < 7; ++page)
            QVERIFY(help::fileFor(dist, help::settingsTopic(page)).endsWith(help::settingsTopic(page)));
        // A topic without a page falls back to the start page.
        QVERIFY(help::fileFor(dist, help::topicFor(help::Place::Table2))
                    .endsWith(QStringLiteral("软件介绍.html")));
    }

    void repairRewritesOrReports() {
        DataModuleFixture f;
        const QString file = f.projectFolder() + QStringLiteral("r.gdxm");
        QVERIFY(f.makeProjectFile(file, ProjectRow{QStringLiteral("修复")},
                                  {WorkRow{1, QStringLiteral("W"), 1}}));
        // A missing file fails and adds the first of the three prompt messages checked below.
        QVERIFY(!repairProjectFile(*f.dm, f.projectFolder() + QStringLiteral("none.gdxm")));
        QVERIFY(repairProjectFile(*f.dm, file));
        // DecDataFile gives a readable working copy; it is removed so the leftover-copies check at
        // the end is not affected.
        const QString copy = f.dm->DecDataFile(file);
        QVERIFY(!copy.isEmpty()); // still a readable project
        QFile::remove(copy);

        const QString junk = f.projectFolder() + QStringLiteral("junk.gdxm");
        QVERIFY(touch(junk));
        QVERIFY(!repairProjectFile(*f.dm, junk));
        QFile j(junk);
        QVERIFY(j.open(QIODevice::ReadOnly));
        QCOMPARE(j.readAll(), QByteArray("x")); // left untouched
        // One message for each repair call, in call order: missing, success, failure.
        QCOMPARE(f.prompt.texts(), (QStringList{QStringLiteral("项目文件不存在。"),
                                                QStringLiteral("修复成功。"), QStringLiteral("修复失败。")}));
        // Repairing leaves no working copies behind, whether it succeeded or failed.
        QCOMPARE(f.leftoverCopies(), QStringList());
    }
};

QUARNO_TEST(AppServicesTest)
#include "AppServicesTest.moc"
