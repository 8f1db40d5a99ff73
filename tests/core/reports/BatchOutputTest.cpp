// The batch commands over ticked projects: each opened through its own session, worked on, saved
// and closed, one message at the end naming what failed; exports land in the folder given, one
// file per project named after it.
#include "BatchOutput.h"
#include "Catalogue.h"
#include "CatalogueBrowser.h"
#include "CatalogueFixture.h"
#include "Package.h"
#include "ScopedFile.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;
using namespace quarno::reports;
using test::DataModuleFixture;

namespace {

// An unreadable or missing file gives an empty array, so before-and-after byte comparisons need no
// separate open check.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Starts from the parent of the fixtures directory, goes up one more level and then into examples.
QString examplesDescription() {
    const QString tests = QFileInfo(QStringLiteral(QUARNO_TEST_FIXTURES_DIR)).path();
    return QDir::cleanPath(tests + QStringLiteral("/../examples/line-and-equipment.json"));
}

// Counts pages by running pdfinfo and reading its "Pages:" line. A tool that fails, runs past 60
// seconds or prints no such line gives -1, which fails the ">= 5" check instead of passing it.
int pdfPages(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                       .match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Three computed projects of the example description, catalogued in the project folder under
// the names given, all ticked.
struct Projects : DataModuleFixture {
    // Each name gets its own file, p1.gdxm, p2.gdxm and so on, built by the command-line tool and
    // then renamed inside. ok stays true only if every build exits 0, every rename works and the
    // catalogue rebuild succeeds. Files are recorded even when a step fails, so files[i] always
    // belongs to the i-th name.
    explicit Projects(const QStringList& names) {
        ok = isValid();
        int n = 0;
        for (const QString& name : names) {
            const QString file = projectFolder() + QStringLiteral("p%1.gdxm").arg(++n);
            const test::CliRun r =
                test::runCli({QStringLiteral("build"), examplesDescription(), QStringLiteral("-o"), file});
            ok = ok && r.code == 0 && rename(file, name);
            files << file;
        }
        ok = ok && Catalogue(*dm).rebuildCatalogue(QStringLiteral(".\\项目文件"), nullptr);
        CatalogueBrowser(*dm).tickAll();
    }
    // Runs the file through DecDataFile into a scoped copy, sets XMMC in JBXX, then writes the
    // copy back over the file with EncDataFile. The database is reset first so it is closed before
    // the copy is written back. The copy is released only when both the update and the write-back
    // succeed.
    bool rename(const QString& file, const QString& name) {
        ScopedFile copy(dm->DecDataFile(file));
        auto db = copy.isEmpty() ? nullptr : Database::open(copy.path());
        const bool good = db && db->exec(QStringLiteral("UPDATE JBXX SET XMMC=?1 WHERE XM"), {name});
        db.reset();
        if (good && dm->EncDataFile(copy.path(), file, true)) {
            copy.release();
            return true;
        }
        return false;
    }
    // Returns the projects as BatchOutput itself sees them ticked, which is the list exportTo
    // takes.
    QList<BatchProject> ticked(BatchOutput& batch) {
        QList<BatchProject> out;
        batch.tickedProjects(out);
        return out;
    }
    QStringList files;
    bool ok = false;
};

} // namespace

class BatchOutputTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusals_data() {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("windowOpen");
        QTest::addColumn<QString>("message");
        // Both commands are tried in each row, so the same message is expected twice.
        QTest::newRow("nothing ticked") << false << false << QStringLiteral("请选择要批量处理的项目。");
        QTest::newRow("a project window open") << true << true << QStringLiteral("请先关闭所有项目。");
    }
    // Checked before anything is asked or opened.
    void refusals() {
        QFETCH(bool, tick);
        QFETCH(bool, windowOpen);
        QFETCH(QString, message);
        test::DataModuleFixture f;
        QVERIFY(f.makeProjectFile(f.projectFolder() + QStringLiteral("a.gdxm"),
                                  test::ProjectRow{QStringLiteral("甲")},
                                  {test::WorkRow{1, QStringLiteral("一"), 1}}));
        QVERIFY(Catalogue(*f.dm).rebuildCatalogue(QStringLiteral(".\\项目文件"), nullptr));
        CatalogueBrowser browser(*f.dm);
        browser.clearTicks();
        if (tick)
            browser.tickAll();
        BatchOutput batch(*f.dm);
        // The open-window check is replaced by a lambda, so this case needs no real project
        // window.
        batch.anyProjectOpen = [windowOpen] { return windowOpen; };
        // A folder is ready for the prompt to answer with, so only the tick and window checks can
        // stop the export.
        f.prompt.files = {QStringLiteral("/nowhere")};
        QVERIFY(!batch.exportTicked(QStringLiteral("导出PDF")));
        QVERIFY(!batch.saveTicked());
        QCOMPARE(f.prompt.texts(), (QStringList{message, message}));
        // No progress text means both commands stopped before any project was opened.
        QCOMPARE(f.progress.texts.size(), 0);
    }

    // Every ticked project stored again; a missing file is named at the end; the unticked one
    // is untouched.
    void saveTicked() {
        Projects f({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
        QVERIFY(f.ok);
        CatalogueBrowser browser(*f.dm);
        const QList<int> ids = browser.tickedProjects();
        QCOMPARE(ids.size(), 3);
        // Unticking the third and deleting the second leaves one project to save, one to fail and
        // one left alone.
        browser.setTicked(ids[2], false);
        QVERIFY(QFile::remove(f.files[1]));
        const QByteArray first = readBytes(f.files[0]);
        const QByteArray third = readBytes(f.files[2]);
        BatchOutput batch(*f.dm);
        // The result is false because one ticked project failed, even though 甲 was saved.
        QVERIFY(!batch.saveTicked());
        QCOMPARE(f.prompt.texts(),
                 QStringList{QStringLiteral("已保存1个项目。\n以下项目未能完成：\n乙（找不到项目文件）")});
        QVERIFY(readBytes(f.files[0]) != first); // written again
        QCOMPARE(readBytes(f.files[2]), third);
        QCOMPARE(f.progress.caption, QStringLiteral("保存项目"));
        QVERIFY(f.progress.cancellable);
        // The count shows 2, the ticked projects, not the 3 in the catalogue.
        QCOMPARE(f.progress.texts.first(), QStringLiteral("共有2个项目，正在处理第1个项目..."));
        QVERIFY(f.progress.finished);
        // The progress window is the only one: a wait window would cover its "取消".
        QCOMPARE(f.wait.history, QStringList());
        QVERIFY(f.leftoverCopies().isEmpty());
    }

    void exportToFolder_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("PDF") << "导出PDF"
                             << ".pdf";
        QTest::newRow("Excel") << "导出Excel"
                               << ".xlsx";
        QTest::newRow("Word") << "导出Word"
                              << ".odt";
    }
    // Three projects, two of one name and one with a separator in it: three files named after
    // them in the folder given, each a whole document.
    void exportToFolder() {
        QFETCH(QString, caption);
        QFETCH(QString, suffix);
        // A '/' in a name becomes '_', and the second 乙 gets -01 added, as the expected file set
        // below shows.
        Projects f({QStringLiteral("甲/线路"), QStringLiteral("乙"), QStringLiteral("乙")});
        QVERIFY(f.ok);
        QTemporaryDir out;
        // The test never creates the 导出 subfolder, so exportTo has to make it.
        const QString folder = out.filePath(QStringLiteral("导出"));
        BatchOutput batch(*f.dm);
        const QList<BatchProject> projects = f.ticked(batch);
        QCOMPARE(projects.size(), 3);
        QVERIFY(batch.exportTo(projects, caption, folder));
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("已导出3个项目到［%1］。").arg(folder)});
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(QSet<QString>(files.begin(), files.end()),
                 (QSet<QString>{QStringLiteral("乙") + suffix, QStringLiteral("乙-01") + suffix,
                                QStringLiteral("甲_线路") + suffix}));
        // batch.written holds the paths actually written. A PDF must have at least five pages; a
        // workbook must hold xl/workbook.xml, and an ODF text must hold content.xml.
        for (const QString& file : batch.written) {
            if (suffix == QLatin1String(".pdf")) {
                QVERIFY2(pdfPages(file) >= 5, qPrintable(file)); // cover, notes, Tables 1, 2, 3, ...
            } else {
                bool found = false;
                readArchiveMember(file,
                                  suffix == QLatin1String(".xlsx") ? QStringLiteral("xl/workbook.xml")
                                                                   : QStringLiteral("content.xml"),
                                  &found);
                QVERIFY2(found, qPrintable(file));
            }
        }
        QCOMPARE(f.wait.history, QStringList());
        QVERIFY(f.leftoverCopies().isEmpty());
    }

    // Reports without a usable template are left out of every project's file; the others are
    // written, and the message at the end names the reports left out once.
    void missingTemplatesAreSkipped() {
        Projects f({QStringLiteral("甲"), QStringLiteral("乙")});
        QVERIFY(f.ok);
        // One template is removed and another is cut down to "<report", so the set holds both a
        // missing template and an unreadable one.
        const QString set = f.env.paths().program(QStringLiteral("Report/A4横向模板/"));
        QVERIFY(QFile::remove(set + QStringLiteral("表二(建筑安装工程费用预算表).xml")));
        QFile broken(set + QStringLiteral("编制说明.xml"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("<report") > 0);
        broken.close();
        QTemporaryDir out;
        BatchOutput batch(*f.dm);
        // Skipped reports do not make the run fail. Each skipped name appears once in the message
        // although both projects lacked it.
        QVERIFY(batch.exportTo(f.ticked(batch), QStringLiteral("导出Word"), out.path()));
        QCOMPARE(
            f.prompt.texts(),
            QStringList{QStringLiteral("已导出2个项目到［%1］。\n以下报表的模板不存在或无法读取，已跳过：\n"
                                       "编制说明\n表二(建筑安装工程费用预算表)")
                            .arg(out.path())});
        QCOMPARE(batch.written.size(), 2);
        for (const QString& file : batch.written) {
            const QString content = QString::fromUtf8(readArchiveMember(file, QStringLiteral("content.xml")));
            // 工程预算总表 comes from a report whose template was kept. The removed table's title must
            // be absent.
            QVERIFY2(content.contains(QStringLiteral("工程预算总表")), qPrintable(file));
            QVERIFY2(!content.contains(QStringLiteral("建筑安装工程费用预算表")), qPrintable(file));
        }
    }

    // "取消" between projects: the run stops, the message says how many were left.
    void cancelStopsBetweenProjects() {
        Projects f({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
        QVERIFY(f.ok);
        f.progress.cancelAt = 1; // pressed while the first project is worked on
        QTemporaryDir out;
        BatchOutput batch(*f.dm);
        // The project being worked on when 取消 is pressed still finishes, so one is exported, two
        // are counted as left and the result is false.
        QVERIFY(!batch.exportTo(f.ticked(batch), QStringLiteral("导出PDF"), out.path()));
        QCOMPARE(f.prompt.texts(),
                 QStringList{
                     QStringLiteral("已导出1个项目到［%1］。\n已取消，其余2个项目未处理。").arg(out.path())});
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 1);
    }

    void proposedFolder() {
        test::DataModuleFixture f;
        BatchOutput batch(*f.dm);
        // The date is fixed so the name can be compared exactly. Here the name is the work folder,
        // then 导出的项目(Excel), then the date as yyyyMMdd.
        batch.today = QDate(2026, 3, 4);
        QCOMPARE(batch.proposedFolder(QStringLiteral("导出Excel")),
                 f.env.paths().workFolder + QStringLiteral("导出的项目(Excel)-20260304"));
    }
};

QUARNO_TEST(BatchOutputTest)
#include "BatchOutputTest.moc"
