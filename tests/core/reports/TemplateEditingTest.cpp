// The engine side of the template editor: the catalogue row of a template file, the preview's
// data (a project's report, or sample rows that fill every field a template names) and a save
// that writes only valid templates and keeps the old file when the write fails.
#include "TemplateEditing.h"
#include "BudgetWorks.h"
#include "IniFile.h"
#include "ProjectFixture.h"
#include "ReportDatasets.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quarno;
using namespace quarno::reports;
using quarno::test::ProjectFixture;
using quarno::test::TestEnv;

namespace {

// Returns the file's bytes, or an empty array when it cannot be opened, so a missing file never
// equals a nonempty expectation.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Path of a shipped template, by set and base name, under the built program folder's Report
// directory.
QString shipped(const QString& set, const QString& name) {
    return TestEnv::distDir() + QStringLiteral("/Report/") + set + QLatin1Char('/') + name +
           QStringLiteral(".xml");
}

const QByteArray kValid = R"(<?xml version="1.0" encoding="UTF-8"?>
<report format="1" name="小表">
  <page paper="A4" orientation="portrait"/>
  <columns>30 40</columns>
  <band type="data" height="7">
    <text col="0">[MC]</text>
    <text col="1" format="0.00">[JE]</text>
  </band>
</report>
)";

} // namespace

class TemplateEditingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // errors lists expected prefixes of each error's text, in order. The write-fails row is valid
    // XML in a folder without write permission, so it reports through the error string only.
    void save_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("valid") << kValid << false << true << QStringList();
        QByteArray unknownBand = kValid;
        unknownBand.replace(R"(<band type="data")", R"(<band type="datum")");
        QTest::newRow("unknown band type") << unknownBand << false << false << QStringList{"第5行"};
        QByteArray broken = kValid;
        broken.replace("</band>", "</bnad>");
        QTest::newRow("not well formed") << broken << false << false << QStringList{"第8行"};
        QTest::newRow("write fails") << kValid << true << false << QStringList();
    }
    // Nothing invalid is written, errors carry their lines, and a failed write keeps the old file.
    void save() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, readOnlyFolder);
        QFETCH(bool, saved);
        QFETCH(QStringList, errors);
        // An old file is written first so that every row can check whether it survives.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("小表.xml"));
        const QByteArray old = "<report format=\"1\" name=\"旧\"/>\n";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        // Mode 0555 takes away write permission on the folder, so creating entries in it fails.
        if (readOnlyFolder)
            QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
        QList<TemplateError> found;
        QString error;
        const bool ok = saveTemplateFile(path, xml, found, error);
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        // The root user ignores folder permissions, so the write would succeed and the row proves
        // nothing.
        if (readOnlyFolder && ::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QCOMPARE(ok, saved);
        QCOMPARE(readBytes(path), saved ? xml : old);
        QCOMPARE(found.isEmpty(), errors.isEmpty());
        for (int i = 0; i < errors.size(); ++i)
            QVERIFY2(found.value(i).text().startsWith(errors[i]), qPrintable(found.value(i).text()));
        // error is set only for a failed save without template errors. Invalid XML is reported
        // through found, and a failed write through error.
        QCOMPARE(!error.isEmpty(), !saved && errors.isEmpty());
        // No temporary or backup file may be left beside the template.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("小表.xml")});
    }

    // The catalogue row is matched by the file's base name whatever the folder. An unknown name
    // gives found false and kind 0 but still returns its base name.
    void reportOfTemplate_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("kind");
        QTest::newRow("cover") << "报表封面.xml" << true << 1;
        QTest::newRow("Table 1") << "表一(工程预算总表).xml" << true << 4;
        QTest::newRow("Table 3B") << "表三乙(建筑安装工程机械使用费预算表).xml" << true << 7;
        QTest::newRow("unknown") << "自制表.xml" << false << 0;
    }
    void reportOfTemplate() {
        QFETCH(QString, file);
        QFETCH(bool, found);
        QFETCH(int, kind);
        ProjectFixture f;
        QVERIFY(f.isValid());
        const TemplateReport r =
            reports::reportOfTemplate(*f.management, QStringLiteral("/x/A4横向模板/") + file);
        QCOMPARE(r.found, found);
        QCOMPARE(r.kind, kind);
        QCOMPARE(r.name, QFileInfo(file).completeBaseName());
    }

    // Every shipped template previews from sample rows: pages, its fields filled, amounts as numbers.
    void sampleDataFillsEveryShippedTemplate_data() {
        QTest::addColumn<QString>("file");
        for (const QString& set : {QStringLiteral("A4横向模板"), QStringLiteral("A4坚向模板")})
            for (const QString& name : QDir(TestEnv::distDir() + QStringLiteral("/Report/") + set)
                                           .entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
                QTest::newRow(qPrintable(set + QLatin1Char('/') + name)) << set + QLatin1Char('/') + name;
    }
    void sampleDataFillsEveryShippedTemplate() {
        QFETCH(QString, file);
        // One fixture is built on the first row and shared by all the rows, then held until
        // cleanupTestCase.
        if (!catalogue_)
            catalogue_ = std::make_unique<ProjectFixture>();
        ProjectFixture& f = *catalogue_;
        QVERIFY(f.isValid());
        const QString path = TestEnv::distDir() + QStringLiteral("/Report/") + file;
        ReportTemplate tpl;
        QList<TemplateError> errors;
        QVERIFY(loadTemplate(path, tpl, errors));
        const TemplateReport report = reports::reportOfTemplate(*f.management, path);
        // Variables are filled with their own name in 〔〕. There are three main rows when the
        // template names main fields and six detail rows when it names detail fields.
        const ReportData data = sampleReportData(tpl, report.kind);
        for (const QString& field : tpl.mainFields())
            QVERIFY2(data.main.fields.contains(field), qPrintable(field));
        for (const QString& field : tpl.detailFields())
            QVERIFY2(data.detail.fields.contains(field), qPrintable(field));
        for (const QString& v : tpl.variables())
            QCOMPARE(data.variables.value(v).toString(), QStringLiteral("〔%1〕").arg(v));
        if (!tpl.mainFields().isEmpty())
            QCOMPARE(data.main.rows.size(), 3);
        if (!tpl.detailFields().isEmpty())
            QCOMPARE(data.detail.rows.size(), 6);
        const PreparedDocument doc = previewDocument(tpl, data);
        QVERIFY(doc.pageCount() >= 1);
    }

    // Amount fields get numbers, text fields their name: the Table 1 sample shows both.
    void sampleRowsOfTable1() {
        ReportTemplate tpl;
        QList<TemplateError> errors;
        QVERIFY(loadTemplate(shipped(QStringLiteral("A4横向模板"), QStringLiteral("表一(工程预算总表)")), tpl,
                             errors));
        // Amount fields hold doubles so that format patterns apply to them. Text fields hold their
        // name plus a row number counted from 1, so row 0 gives GCMC1 and the third row prints
        // GCMC3.
        const ReportData data = sampleReportData(tpl, kind::kTable1);
        QCOMPARE(data.main.value(1, QStringLiteral("HJ")).typeId(), QMetaType::Double);
        QCOMPARE(data.main.value(1, QStringLiteral("HJ")).toDouble(), 2469.12);
        QCOMPARE(data.main.value(0, QStringLiteral("GCMC")).toString(), QStringLiteral("GCMC1"));
        const QStringList texts = previewDocument(tpl, data).pageTexts(0);
        QVERIFY(texts.contains(QStringLiteral("2469.12")));
        QVERIFY(texts.contains(QStringLiteral("GCMC3")));
    }

    // With a project the preview prints its figures: the line work's Table 1 总计 1779.38.
    void projectReportOfTheLineWork() {
        ProjectFixture f;
        QVERIFY(f.isValid());
        // Builds the line work through the fee chain so that the project has figures for Table 1.
        FeeChain chain(f.libraryFile, f.management.get());
        test::buildLineWork(f, chain, f.gcid);
        const QString path = shipped(QStringLiteral("A4横向模板"), QStringLiteral("表一(工程预算总表)"));
        const TemplateReport report = reports::reportOfTemplate(*f.management, path);
        QString error;
        // error stays empty on success, and hasData must be set for the report to print figures.
        const ReportData data =
            projectReportData(*f.project, IniFile(f.env.paths().configFile()), report, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(data.hasData);
        ReportTemplate tpl;
        QList<TemplateError> errors;
        QVERIFY(loadTemplate(path, tpl, errors));
        const QStringList texts = previewDocument(tpl, data).pageTexts(0);
        QVERIFY2(texts.contains(QStringLiteral("1779.38")), qPrintable(texts.join(QLatin1Char('|'))));
    }

    // Drops the shared fixture once all the rows have run.
    void cleanupTestCase() { catalogue_.reset(); }

private:
    std::unique_ptr<ProjectFixture> catalogue_; // the report catalogue for the shipped templates
};

QUARNO_TEST(TemplateEditingTest)
#include "TemplateEditingTest.moc"
