// Preparing chosen reports of a project into one document with the shipped templates: order,
// labels, page numbers over the whole document, saved covers, reports left out for want of a template,
// and failures that name the report.
#include "ReportPreparation.h"
#include "BudgetWorks.h"
#include "ReportTemplate.h"
#include "TestRegistry.h"
#include "WorkList.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;
using namespace quarno::reports;
using namespace quarno::test;

namespace {

// Name of the template set folder under Report/, and also the set that configuredTemplateSet falls
// back to.
const QString kSet = QStringLiteral("A4横向模板");

// Builds a context over the project that lists the ids of all its works in WorkList order.
ReportContext contextOf(ProjectFixture& f) {
    ReportContext ctx(*f.project);
    for (const WorkEntry& w : WorkList::works(*f.project))
        ctx.works << w.id;
    return ctx;
}

// Options that read templates from the kSet folder of the distribution directory.
PreparationOptions shipped() {
    PreparationOptions o;
    o.programFolder = TestEnv::distDir();
    o.templateSet = kSet;
    return o;
}

// The label fills both of the last two fields; k, g and the table number go into the first.
ReportSection section(int k, qint64 g, const QString& name, const QString& label,
                      const QString& number = {}) {
    return ReportSection{{k, g, number}, name, label, label};
}

QStringList labels(const PreparedDocument& doc) {
    QStringList out;
    for (const DocumentSection& s : doc.sections)
        out << s.label;
    return out;
}

// "第n页 共m页" texts of a page, as the footers print them.
QStringList pageNumbers(const PreparedDocument& doc, int page) {
    // Static, so the pattern is compiled once. \s* allows a space between the two parts, and
    // spaces are then removed so that comparisons use the compact form.
    static const QRegularExpression re(QStringLiteral("第\\d+页\\s*共\\d+页"));
    QStringList out;
    for (const QString& t : doc.pageTexts(page)) {
        auto it = re.globalMatch(t);
        while (it.hasNext())
            out << it.next().captured(0).remove(QLatin1Char(' '));
    }
    return out;
}

// A template folder holding one report: `xml` as <set>/<name>.xml.
bool writeTemplate(const QTemporaryDir& dir, const QString& name, const QByteArray& xml) {
    // mkpath creates Report/<set> on first use, and a short write counts as failure.
    QDir().mkpath(dir.filePath(QStringLiteral("Report/") + kSet));
    QFile f(dir.filePath(QStringLiteral("Report/%1/%2.xml").arg(kSet, name)));
    return f.open(QIODevice::WriteOnly) && f.write(xml) == xml.size();
}

} // namespace

class ReportPreparationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two works: the cover once, then Table 1 of each work in order, labelled 01 and 02; page
    // numbers run over the whole document and every page is numbered.
    void twoWorksInOrder() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        buildLineWork(f, chain, f.gcid);
        // A second work of another type; a positive id means it was added.
        const qint64 second = f.addWork(QStringLiteral("第二工程"), QStringLiteral("设备安装工程"));
        QVERIFY(second > 0);
        buildLineWork(f, chain, second);
        // The cover must show the project name set here.
        f.project->exec("UPDATE JBXX SET XMMC='双项工程' WHERE XM<>0");
        const ReportContext ctx = contextOf(f);
        QCOMPARE(ctx.works.size(), 2);

        const QList<ReportSection> sections{
            section(kind::kCover, f.gcid, "报表封面", "报表封面"),
            section(kind::kTable1, f.gcid, "表一(工程预算总表)", "01表一", "B1"),
            section(kind::kTable1, second, "表一(工程预算总表)", "02表一", "B1"),
        };
        PreparedDocument doc;
        QString error;
        QList<QPair<int, int>> calls;
        PreparationOptions opt = shipped();
        // The progress callback returns true to let the run go on.
        opt.progress = [&](int done, int total) {
            calls << qMakePair(done, total);
            return true;
        };
        QVERIFY2(prepareReports(ctx, sections, opt, doc, &error), qPrintable(error));
        QCOMPARE(labels(doc), (QStringList{"报表封面", "01表一", "02表一"}));
        // Progress is reported once before the first section and once after each section, always
        // against the total of three.
        QCOMPARE(calls, (QList<QPair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
        QCOMPARE(doc.sections[0].kind, kind::kCover);
        QCOMPARE(doc.sections[2].kind, kind::kTable1);
        // Sections follow each other without gaps and cover every page.
        int next = 0;
        for (const DocumentSection& s : doc.sections) {
            QCOMPARE(s.firstPage, next);
            QVERIFY(s.pageCount > 0);
            next += s.pageCount;
        }
        QCOMPARE(next, doc.pageCount());
        // Every page records the index of the section whose range holds it.
        for (int p = 0; p < doc.pageCount(); ++p)
            QCOMPARE(doc.pages[p].section,
                     p < doc.sections[1].firstPage ? 0 : (p < doc.sections[2].firstPage ? 1 : 2));
        // Each work's own figures (the first is the hand-checked line work); the project's name on the cover.
        const QString firstWork = doc.pageTexts(doc.sections[1].firstPage).join(QLatin1Char('\n'));
        // 1779.38 is the hand-checked total of the line work.
        QVERIFY2(firstWork.contains(QStringLiteral("1779.38")), qPrintable(firstWork));
        const QString lastPage = doc.pageTexts(doc.pageCount() - 1).join(QLatin1Char('\n'));
        // The last page belongs to the second work's Table 1: it shows 总计 but not the first work's
        // total.
        QVERIFY2(lastPage.contains(QStringLiteral("总计")), qPrintable(lastPage));
        QVERIFY2(!lastPage.contains(QStringLiteral("1779.38")), qPrintable(lastPage));
        QVERIFY(doc.pageTexts(0).contains(QStringLiteral("双项工程"))); // the cover
        // No page token is left unreplaced; Table 1 numbers its pages within its section.
        for (int p = 0; p < doc.pageCount(); ++p)
            for (const QString& t : doc.pageTexts(p))
                QVERIFY2(!t.contains(QStringLiteral("[PAGE")) && !t.contains(QStringLiteral("[SECTION_")),
                         qPrintable(t));
        // The last section numbers its own pages: its first page reads 第1页, and its total is the
        // section's page count, not the document's.
        const int first = doc.sections[2].firstPage;
        QVERIFY(!pageNumbers(doc, first).isEmpty());
        QCOMPARE(pageNumbers(doc, first).first(),
                 QStringLiteral("第1页共%1页").arg(doc.sections[2].pageCount));
    }

    // The same section prepared alone and inside a document gives the same items, page numbers aside.
    void sectionAloneEqualsSectionInDocument() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        buildLineWork(f, chain, f.gcid);
        const ReportContext ctx = contextOf(f);
        const ReportSection table2 =
            section(kind::kTable2, f.gcid, "表二(建筑安装工程费用预算表)", "表二", "B2");
        PreparedDocument alone, whole;
        QString error;
        // Table 2 is prepared alone and then after Table 1 in a single run.
        QVERIFY2(prepareSection(ctx, table2, shipped(), alone, &error), qPrintable(error));
        QVERIFY2(prepareReports(ctx,
                                {section(kind::kTable1, f.gcid, "表一(工程预算总表)", "表一", "B1"), table2},
                                shipped(), whole, &error),
                 qPrintable(error));
        QVERIFY(alone.pageCount() > 0);
        // Table 2's pages in the whole document begin after Table 1's.
        const int offset = whole.sections[1].firstPage;
        QCOMPARE(whole.pageCount(), offset + alone.pageCount());
        // The page numbers differ, but the first page holds as many items and the same 1605.93
        // figure.
        QCOMPARE(whole.pageTexts(offset).size(), alone.pageTexts(0).size());
        QVERIFY(whole.pageTexts(offset).contains(QStringLiteral("1605.93")));
    }

    // A report whose template is missing or does not load is left out and named once, however
    // many works print it; the reports before and after it are prepared.
    void templateProblemsSkipTheReport_data() {
        QTest::addColumn<QByteArray>("xml"); // empty: no template file
        QTest::newRow("missing template") << QByteArray();
        QTest::newRow("not xml") << QByteArray("<report format=\"1\"");
        QTest::newRow("unknown band")
            << QByteArray("<report format=\"1\" name=\"x\"><page paper=\"A4\"/><columns>20</columns>"
                          "<band type=\"nosuch\" height=\"6\"><text col=\"0\">x</text></band></report>");
        QTest::newRow("wrong version") << QByteArray(
            "<report format=\"99\" name=\"x\"><page paper=\"A4\"/><columns>20</columns></report>");
    }
    void templateProblemsSkipTheReport() {
        QFETCH(QByteArray, xml);
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        buildLineWork(f, chain, f.gcid);
        // A temporary program folder gets copies of the shipped cover and notes templates. Table
        // 1's template is written only when the data row gives XML, so the empty row leaves it
        // missing.
        QTemporaryDir program;
        for (const QString& name : {QStringLiteral("报表封面"), QStringLiteral("编制说明")}) {
            QFile shippedTemplate(TestEnv::distDir() + QStringLiteral("/Report/%1/%2.xml").arg(kSet, name));
            QVERIFY(shippedTemplate.open(QIODevice::ReadOnly));
            QVERIFY(writeTemplate(program, name, shippedTemplate.readAll()));
        }
        if (!xml.isEmpty())
            QVERIFY(writeTemplate(program, QStringLiteral("表一(工程预算总表)"), xml));
        PreparationOptions opt;
        opt.programFolder = program.path();
        opt.templateSet = kSet;
        PreparedDocument doc;
        // error and skipped both start stale, to show that the run clears the first and replaces
        // the second.
        QString error = QStringLiteral("stale");
        QStringList skipped{QStringLiteral("stale")};
        const QList<ReportSection> sections{
            section(kind::kCover, f.gcid, "报表封面", "报表封面"),
            section(kind::kTable1, f.gcid, "表一(工程预算总表)", "01表一", "B1"),
            section(kind::kNotes, f.gcid, "编制说明", "编制说明"),
            section(kind::kTable1, f.gcid, "表一(工程预算总表)", "02表一", "B1")};
        // Template problems do not fail the run.
        QVERIFY2(prepareReports(contextOf(f), sections, opt, doc, &error, &skipped), qPrintable(error));
        // Both Table 1 sections drop out, while the cover and the notes around them remain.
        QCOMPARE(labels(doc), (QStringList{"报表封面", "编制说明"}));
        // The report name appears once, even though two sections use it.
        QCOMPARE(skipped, QStringList{"表一(工程预算总表)"});
        QVERIFY(error.isEmpty());
        QCOMPARE(skippedReportsMessage(skipped),
                 QStringLiteral("以下报表的模板不存在或无法读取，已跳过：\n表一(工程预算总表)"));
        // An empty list of skipped reports gives no message.
        QCOMPARE(skippedReportsMessage({}), QString());
    }

    // A failed read of a report's data stops the run with an error naming the report and leaves
    // no half document; a cancel gives no error.
    void failures_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("error");
        QTest::newRow("data not read") << false << QStringLiteral("报表“01表一”的数据读取失败");
        QTest::newRow("cancelled") << true << QString();
    }
    void failures() {
        QFETCH(bool, cancel);
        QFETCH(QString, error);
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        buildLineWork(f, chain, f.gcid);
        // Dropping table B1, the table number the Table 1 section carries, makes its data read
        // fail.
        if (!cancel)
            QVERIFY(f.project->exec("DROP TABLE B1"));
        PreparationOptions opt = shipped();
        // The callback allows the call with done 0 and cancels at done 1, which is after the
        // cover.
        if (cancel)
            opt.progress = [](int done, int) { return done < 1; };
        PreparedDocument doc;
        doc.pages.resize(3); // replaced, even on failure
        QString message = QStringLiteral("stale");
        const QList<ReportSection> sections{
            section(kind::kCover, f.gcid, "报表封面", "报表封面"),
            section(kind::kTable1, f.gcid, "表一(工程预算总表)", "01表一", "B1")};
        // Both a failure and a cancel return false.
        QVERIFY(!prepareReports(contextOf(f), sections, opt, doc, &message));
        QVERIFY(doc.isEmpty());
        // A cancel clears the message; a failure names the report by its label 01表一.
        if (error.isEmpty())
            QVERIFY(message.isEmpty());
        else
            QVERIFY2(message.startsWith(error), qPrintable(message));
    }

    // A report without data for a work gives no pages and no error.
    void sectionWithoutDataIsLeftOut() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        buildLineWork(f, chain, f.gcid);
        PreparedDocument doc;
        QString error;
        // The line work has no installed equipment.
        QVERIFY2(
            prepareReports(contextOf(f),
                           {section(kind::kEquipment, f.gcid, "表四甲(需安装设备表)", "表四甲设备", "B4A"),
                            section(kind::kTable1, f.gcid, "表一(工程预算总表)", "表一", "B1")},
                           shipped(), doc, &error),
            qPrintable(error));
        // The equipment section yields no pages, so it has no section or label, and Table 1 still
        // prints.
        QCOMPARE(labels(doc), QStringList{"表一"});
    }

    // The saved cover replaces the template's only when it is a blob of ours holding one section;
    // edits of the options reach the template's editable items.
    void savedCoverAndEdits_data() {
        QTest::addColumn<int>("blob"); // 0 none, 1 valid, 2 damaged, 3 foreign, 4 two sections
        QTest::addColumn<QString>("expected");
        QTest::newRow("none: the template with the edit") << 0 << QStringLiteral("改过的名称");
        QTest::newRow("saved") << 1 << QStringLiteral("保存过的封面");
        QTest::newRow("damaged") << 2 << QStringLiteral("改过的名称");
        QTest::newRow("foreign") << 3 << QStringLiteral("改过的名称");
        QTest::newRow("two sections") << 4 << QStringLiteral("改过的名称");
    }
    void savedCoverAndEdits() {
        QFETCH(int, blob);
        QFETCH(QString, expected);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const ReportContext ctx = contextOf(f);
        const ReportSection cover = section(kind::kCover, f.gcid, "报表封面", "报表封面");
        PreparedDocument saved;
        QString error;
        // The cover prepared alone, with cover.project set, becomes the saved blob.
        QVERIFY2(prepareSection(ctx, cover, shipped(), saved, &error), qPrintable(error));
        QVERIFY(saved.setEditedText(QStringLiteral("cover.project"), QStringLiteral("保存过的封面")));
        PreparationOptions opt = shipped();
        // Edits are keyed first by report name and then by edit id.
        opt.edits[QStringLiteral("报表封面")][QStringLiteral("cover.project")] = QStringLiteral("改过的名称");
        // Row 2 cuts five bytes off a valid blob, row 3 is not a prepared document, and row 4
        // holds the cover twice, which makes two sections.
        if (blob == 1)
            opt.savedCover = saved.save();
        else if (blob == 2)
            opt.savedCover = saved.save().left(saved.save().size() - 5);
        else if (blob == 3)
            opt.savedCover = QByteArray("\x01RMF-prepared-pages", 19);
        else if (blob == 4) {
            PreparedDocument two = saved;
            two.append(saved);
            opt.savedCover = two.save();
        }
        // The notes blob never stands in for the cover.
        opt.savedNotes = saved.save();
        PreparedDocument doc;
        QVERIFY2(prepareReports(ctx, {cover}, opt, doc, &error), qPrintable(error));
        QCOMPARE(labels(doc), QStringList{"报表封面"});
        // Only the valid one-section blob shows the saved text; every other row lays out the
        // template with the option edit.
        QVERIFY2(doc.pageTexts(0).contains(expected), qPrintable(doc.pageTexts(0).join(QLatin1Char('|'))));
    }

    // Editing the cover: the section is laid out again with the new text; a saved cover keeps
    // its saved texts; only texts that differ from the template's are kept as edits.
    void editingTheCover_data() {
        QTest::addColumn<bool>("fromSaved");
        QTest::newRow("from the template") << false;
        QTest::newRow("from a saved cover") << true;
    }
    void editingTheCover() {
        QFETCH(bool, fromSaved);
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        buildLineWork(f, chain, f.gcid);
        f.project->exec("UPDATE JBXX SET XMMC='封面工程' WHERE XM<>0");
        const ReportContext ctx = contextOf(f);
        const ReportSection cover = section(kind::kCover, f.gcid, "报表封面", "报表封面");
        const ReportSection table1 = section(kind::kTable1, f.gcid, "表一(工程预算总表)", "表一", "B1");
        PreparationOptions opt = shipped();
        if (fromSaved) {
            PreparedDocument saved;
            // A saved cover whose cover.kind differs from the template's text.
            QVERIFY(prepareSection(ctx, cover, shipped(), saved));
            QVERIFY(saved.setEditedText(QStringLiteral("cover.kind"), QStringLiteral("工 程 概 算")));
            opt.savedCover = saved.save();
        }
        PreparedDocument doc;
        QString error;
        QVERIFY2(prepareReports(ctx, {cover, table1}, opt, doc, &error), qPrintable(error));
        const int pages = doc.pageCount();
        // Edit ids belong to a section: the cover has cover.project, and Table 1 has none.
        QVERIFY(editIds(doc, 0).contains(QStringLiteral("cover.project")));
        QVERIFY(editIds(doc, 1).isEmpty());
        // Before any edit, cover.project holds the project name set in JBXX.
        QCOMPARE(editableText(doc, 0, QStringLiteral("cover.project")), QStringLiteral("封面工程"));

        QHash<QString, QString> edits;
        // editSection lays the cover out again with the new text in place and fills `edits` with
        // the texts that now differ from the template's.
        QVERIFY2(editSection(ctx, cover, opt, doc, 0, QStringLiteral("cover.project"),
                             QStringLiteral("新名称"), edits, &error),
                 qPrintable(error));
        // The page count and sections stay as they were.
        QCOMPARE(doc.pageCount(), pages);
        QCOMPARE(labels(doc), (QStringList{"报表封面", "表一"}));
        QCOMPARE(editableText(doc, 0, QStringLiteral("cover.project")), QStringLiteral("新名称"));
        // The saved cover's own edit survives the new one.
        QCOMPARE(editableText(doc, 0, QStringLiteral("cover.kind")),
                 fromSaved ? QStringLiteral("工 程 概 算") : QStringLiteral("工 程 预 算"));
        QCOMPARE(edits.value(QStringLiteral("cover.project")), QStringLiteral("新名称"));
        // From a saved cover, cover.kind also differs from the template's, so two edits are kept;
        // otherwise only cover.project is.
        QCOMPARE(edits.size(), fromSaved ? 2 : 1);
        // Table 1 after the cover is left as it was, as its last page shows.
        QVERIFY(doc.pageTexts(doc.pageCount() - 1).contains(QStringLiteral("1779.38")));
        // The edits reproduce the edited cover on the next preview.
        PreparationOptions again = shipped();
        again.edits.insert(QStringLiteral("报表封面"), edits);
        PreparedDocument next;
        QVERIFY(prepareSection(ctx, cover, again, next));
        // Preparing the cover alone with those edits gives the same texts as the edited document.
        QCOMPARE(next.pageTexts(0), doc.pageTexts(0));
    }

    // The notes flow over lines; their text comes back as the paragraphs, and an edit replaces them.
    void editingTheNotes() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        FeeChain chain(f.libraryFile, f.management.get());
        buildLineWork(f, chain, f.gcid);
        const ReportContext ctx = contextOf(f);
        const ReportSection notes = section(kind::kNotes, f.gcid, "编制说明", "编制说明");
        PreparedDocument doc;
        QString error;
        QVERIFY2(prepareReports(ctx, {notes}, shipped(), doc, &error), qPrintable(error));
        const QStringList paragraphs =
            editableText(doc, 0, QStringLiteral("notes.text")).split(QLatin1Char('\n'));
        // The shipped notes template yields ten paragraphs, one per line of the editable text.
        QCOMPARE(paragraphs.size(), 10);
        QCOMPARE(paragraphs.first(), QStringLiteral("一、工程概况"));
        // The eighth paragraph carries the line work's 1605.93.
        QVERIFY2(paragraphs.at(7).startsWith(QStringLiteral("本预算总投资为")) &&
                     paragraphs.at(7).contains("1605.93"),
                 qPrintable(paragraphs.at(7)));
        // A long paragraph wraps; it still comes back whole.
        const QString longText = QString(400, QChar(u'说')) + QStringLiteral("。end of it");
        const QString edited = QStringLiteral("第一段\n") + longText + QStringLiteral("\nlast words here");
        QHash<QString, QString> edits;
        QVERIFY2(
            editSection(ctx, notes, shipped(), doc, 0, QStringLiteral("notes.text"), edited, edits, &error),
            qPrintable(error));
        // The wrapped paragraph comes back joined, so the editable text equals the edit exactly.
        QCOMPARE(editableText(doc, 0, QStringLiteral("notes.text")), edited);
        // The edited text replaces the template's paragraphs.
        QVERIFY(!doc.pageTexts(0).contains(QStringLiteral("一、工程概况")));
    }

    void exportNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "示例工程" << QStringList{} << "示例工程.pdf";
        // The expected name shows that path separators and characters such as : and * become
        // underscores.
        QTest::newRow("separators") << "../a/b:c*d" << QStringList{} << "_a_b_c_d.pdf";
        // A name made only of spaces falls back to 报表.
        QTest::newRow("nothing usable") << "  " << QStringList{} << "报表.pdf";
        // Taken names get " (n)", with n counting up from 2 to the first free number.
        QTest::newRow("taken twice") << "示例工程" << QStringList{"示例工程.pdf", "示例工程 (2).pdf"}
                                     << "示例工程 (3).pdf";
    }
    void exportNames() {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // Empty files occupy the taken names.
        for (const QString& t : taken) {
            QFile f(dir.filePath(t));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The path is built in the given folder with the given extension.
        QCOMPARE(defaultExportPath(dir.path(), name, QStringLiteral("pdf")), dir.filePath(expected));
    }

    void configuredSet_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("set");
        // A missing file or a blank value gives A4横向模板; otherwise the result is the value of
        // dyBBMB under 预览打印.
        QTest::newRow("no file") << QByteArray() << QStringLiteral("A4横向模板");
        QTest::newRow("portrait") << QByteArray("[预览打印]\ndyBBMB=A4坚向模板\n")
                                  << QStringLiteral("A4坚向模板");
        QTest::newRow("blank") << QByteArray("[预览打印]\ndyBBMB=\n") << QStringLiteral("A4横向模板");
    }
    void configuredSet() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, set);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        // The "no file" row writes nothing, so the path does not exist.
        if (!ini.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        QCOMPARE(configuredTemplateSet(path), set);
    }
};

QUARNO_TEST(ReportPreparationTest)
#include "ReportPreparationTest.moc"
