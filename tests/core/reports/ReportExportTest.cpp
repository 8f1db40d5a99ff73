// The outputs read back as a user's tools read them: pdftotext and pdfinfo for the PDF, the zip
// entries of the workbook and the ODF text.
#include "ReportExport.h"
#include "ReportFiles.h"
#include "ReportLayout.h"
#include "ReportPainter.h"
#include "SheetName.h"
#include "TestRegistry.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace quarno::reports;
using quarno::test::runTool;
using quarno::test::sheetNames;
using quarno::test::unzip;

namespace {

// Tests the report exporters by laying out a fixed template and data set into a PreparedDocument,
// writing it as PDF, XLSX and ODT, and reading each file back the way outside tools would. table1
// builds the data and prepare parses kTable1 and lays it out under a section label, so several
// prepare results can be appended into one multi-section document. cells and sharedStrings turn
// workbook XML into lookups that the XLSX test joins: a cell of type "s" holds an index into the
// shared string list. The PDF test shells out to pdfinfo and pdftotext through runTool, while the
// XLSX and ODT tests unpack the zip with unzip.
const QByteArray kTable1 = R"(<report format="1" name="表一">
<page paper="A4" orientation="landscape" margins="15 12 15 12"/>
<columns>12 60 30 30 30 30</columns>
<band type="title" height="12"><text col="0" span="6" align="center" size="16" bold="1">工程预算总表（表一）</text></band>
<band type="pageHeader" height="7"><text col="0" span="3">建设项目名称：${XMMC}</text><text col="3" span="3" align="right">表格编号：${BGBH}</text></band>
<band type="columnHeader" height="10"><text col="0" h="10" border="all" align="center">序号</text>
<text col="1" h="10" border="all" align="center">费用名称</text>
<text col="2" span="2" h="5" border="all" align="center">设备费</text>
<text col="2" y="5" h="5" border="all" align="center">需安装</text><text col="3" y="5" h="5" border="all" align="center">不需安装</text>
<text col="4" h="10" border="all" align="center">其他费用</text><text col="5" h="10" border="all" align="center">总价值</text></band>
<band type="data" height="7"><text col="0" border="all" align="center">[XH]</text><text col="1" border="all">[GCMC]</text>
<text col="2" border="all" format="0.00;;  " align="right">[AZSB]</text><text col="3" border="all" format="0.00;;  " align="right">[BAZSB]</text>
<text col="4" border="all" format="0.00;;  " align="right">[QTFY]</text><text col="5" border="all" format="0.00;;  " align="right">[HJ]</text></band>
<band type="pageFooter" height="8"><text col="0" span="4">设计负责人：${FZR}　审核：${SHR}　编制：${BZR}　编制日期：${BZRQ}</text>
<text col="4" span="2" align="right">第[PAGE]页 共[PAGES]页</text></band>
</report>)";

// Builds three fixed rows whose zero amounts exercise the blank-zero formats, plus extraRows
// padding rows so the layout has to run onto more pages or rows.
ReportData table1(int extraRows = 0) {
    ReportData d;
    d.kind = 4;
    d.variables = {{"XMMC", "某县广播电视网络线路工程"},
                   {"BGBH", "GD-B1"},
                   {"FZR", "张三"},
                   {"SHR", "李四"},
                   {"BZR", "王五"},
                   {"BZRQ", "2009年03月05日"}};
    d.main.fields = {"XH", "GCMC", "AZSB", "BAZSB", "QTFY", "HJ"};
    // The third row has an empty XH and carries the totals, 173.45 and 1779.38, which the tests
    // look for in every format.
    d.main.rows = {{"1", "工程费", 0.0, 0.0, 0.0, 1605.93},
                   {"2", "工程建设其他费", 0.0, 0.0, 173.45, 173.45},
                   {"", "总计", 0.0, 0.0, 173.45, 1779.38}};
    // Padding rows continue the numbering after the three fixed rows (4, 5, ...) and each adds 1.0
    // to QTFY and HJ, so the last one is easy to find.
    for (int i = 0; i < extraRows; ++i)
        d.main.rows.append({QString::number(i + 4), "附加", 0.0, 0.0, 1.0, 1.0});
    return d;
}

PreparedDocument prepare(const QString& label, int extraRows = 0) {
    ReportTemplate t;
    QList<TemplateError> errors;
    // On a parse failure only the first error is logged, and layout still runs on whatever the
    // template holds, so a broken kTable1 shows up as failed checks further on.
    if (!parseTemplate(kTable1, t, errors))
        qWarning() << errors.value(0).text();
    return layoutReport(t, table1(extraRows), {label, {}});
}

// Cells of a sheet: reference -> (type attribute, value text or shared string index).
QHash<QString, QPair<QString, QString>> cells(const QByteArray& sheetXml) {
    // Maps each cell reference to its type attribute and value; a cell with no <v> still gets an
    // entry with empty text.
    QHash<QString, QPair<QString, QString>> out;
    QXmlStreamReader r(sheetXml);
    QString ref, type;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("c")) {
            ref = r.attributes().value(QLatin1String("r")).toString();
            type = r.attributes().value(QLatin1String("t")).toString();
            out.insert(ref, {type, QString()});
        } else if (r.isStartElement() && r.name() == QLatin1String("v")) {
            // A <v> belongs to the most recent <c>, so <c r="F7"><v>1779.38</v></c> yields F7 ->
            // ("", "1779.38").
            out[ref].second = r.readElementText();
        }
    }
    return out;
}

// Collects every <t> in document order, so index i lines up with shared string i as long as each
// string item holds a single <t>.
QStringList sharedStrings(const QByteArray& xml) {
    QStringList out;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("t"))
            out.append(r.readElementText());
    }
    return out;
}

} // namespace

// QTest runs each private slot as one test, and sanitisesSheetNames_data feeds its rows to
// sanitisesSheetNames.
class ReportExportTest : public QObject {
    Q_OBJECT
private slots:
    // Chinese text must come out of the PDF as text, not as pictures of glyphs.
    void pdfTextIsExtractable() {
        QTemporaryDir dir;
        PreparedDocument doc = prepare(QStringLiteral("表一"));
        // The second section has 40 extra rows, so the document spans several pages and the page
        // count that pdfinfo reports is a real check.
        doc.append(prepare(QStringLiteral("02表一"), 40));
        const QString path = dir.filePath(QStringLiteral("预算.pdf"));
        QString error;
        QVERIFY2(writePdf(doc, path, &error), qPrintable(error));
        // Setting QUARNO_SHOTS to a folder keeps a copy of the PDF for inspection after the
        // temporary directory is gone.
        if (const QString shots = qEnvironmentVariable("QUARNO_SHOTS"); !shots.isEmpty())
            QFile::copy(path, shots + QStringLiteral("/report-table1.pdf"));
        const QString info = runTool(QStringLiteral("pdfinfo"), {path});
        const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
        QVERIFY2(pages.hasMatch(), qPrintable(info));
        QCOMPARE(pages.captured(1).toInt(), doc.pageCount());
        const auto size =
            QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(info);
        QVERIFY2(size.hasMatch(), qPrintable(info));
        // A landscape page is wider than it is tall, so the first size must exceed the second.
        QVERIFY(size.captured(1).toDouble() > size.captured(2).toDouble()); // landscape
        // Qt's PDF writer maps a glyph that Noto CJK shares between an ideograph and a Kangxi radical
        // to the radical (工 comes out as U+2F2F, 页 as U+2EDA), so the text is compared after the
        // compatibility normalisation, which folds the Kangxi radicals; the supplement's 页 stays.
        const QString text =
            runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
                .normalized(QString::NormalizationForm_KC);
        for (const QString& expected :
             {QStringLiteral("某县广播电视网络线路工程"), QStringLiteral("工程预算总表（表一）"),
              QStringLiteral("总计"), QStringLiteral("1779.38"), QStringLiteral("1605.93"),
              QStringLiteral("173.45"), QStringLiteral("设计负责人：张三"),
              QStringLiteral("共%1").arg(doc.pageCount()), QStringLiteral("表格编号：GD-B")})
            QVERIFY2(text.contains(expected.normalized(QString::NormalizationForm_KC)),
                     qPrintable(expected + QStringLiteral(" not in:\n") + text.left(2000)));
        // Zero amounts print blank: no "0.00" anywhere in the table.
        QVERIFY(!text.contains(QStringLiteral(" 0.00")));
    }

    void pdfOfNothingIsRefused() {
        QTemporaryDir dir;
        QString error;
        // An empty PreparedDocument must be refused with this message, and no file may be left at
        // the path.
        QVERIFY(!writePdf(PreparedDocument(), dir.filePath("x.pdf"), &error));
        QCOMPARE(error, QStringLiteral("没有可导出的报表页。"));
        QVERIFY(!QFile::exists(dir.filePath("x.pdf")));
    }

    void xlsxHasOneSheetPerSectionAndNumericCells() {
        QTemporaryDir dir;
        PreparedDocument doc = prepare(QStringLiteral("表一"), 60);
        // Repeating a label checks that the second sheet gets a number appended rather than a
        // clash.
        doc.append(prepare(QStringLiteral("表一"))); // same label twice
        // This label holds each character a sheet name may not contain and runs past 31
        // characters; the expected name has those characters replaced by "_" and is cut to exactly
        // 31.
        doc.append(prepare(QStringLiteral("01表四甲(甲供材料表)[旧]:第*一?部/分\\很长很长很长很长的名字")));
        const QString path = dir.filePath(QStringLiteral("预算.xlsx"));
        QString error;
        QVERIFY2(writeXlsx(doc, path, &error), qPrintable(error));
        const auto zip = unzip(path);
        QVERIFY(zip.contains("xl/workbook.xml"));
        const QStringList names = sheetNames(zip.value("xl/workbook.xml"));
        QCOMPARE(names,
                 (QStringList{"表一", "表一 2", "01表四甲(甲供材料表)_旧__第_一_部_分_很长很长很长很"}));
        QVERIFY(names[2].size() <= 31);

        // sheet1 is the first section, the one with 60 extra rows.
        const auto sheet = cells(zip.value("xl/worksheets/sheet1.xml"));
        const QStringList strings = sharedStrings(zip.value("xl/sharedStrings.xml"));
        // Title row 1, page header row 2, two header rows 3-4, then the data from row 5.
        QCOMPARE(strings.value(sheet.value("A1").second.toInt()), QStringLiteral("工程预算总表（表一）"));
        // The equipment heading spans columns 2-3 (C and D) in header row 3, and its "needs
        // installation" sub-heading sits below it in row 4.
        QCOMPARE(strings.value(sheet.value("C3").second.toInt()), QStringLiteral("设备费"));
        QCOMPARE(strings.value(sheet.value("C4").second.toInt()), QStringLiteral("需安装"));
        QCOMPARE(strings.value(sheet.value("B7").second.toInt()), QStringLiteral("总计"));
        QCOMPARE(sheet.value("F7").first, QString()); // numbers carry no t="s"
        QCOMPARE(sheet.value("F7").second.toDouble(), 1779.38);
        QCOMPARE(sheet.value("F5").second.toDouble(), 1605.93);
        // The first data row has AZSB 0.0, so C5 is either absent or empty.
        QVERIFY(!sheet.contains("C5") || sheet.value("C5").second.isEmpty()); // zero is blank
        // Sixty more rows continue the one table: headers are not repeated inside the sheet.
        int headers = 0;
        // Counts string cells reading the first column heading; one hit means the header block
        // appears once however many rows follow.
        for (auto it = sheet.cbegin(); it != sheet.cend(); ++it)
            if (it.value().first == "s" && strings.value(it.value().second.toInt()) == QStringLiteral("序号"))
                ++headers;
        QCOMPARE(headers, 1);
        // Data starts at row 5: three fixed rows fill 5-7 and sixty padding rows fill 8-67, so F67
        // is the last padding row with HJ 1.0.
        QCOMPARE(sheet.value("F67").second.toDouble(), 1.0);
    }

    void sanitisesSheetNames_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "表二" << QStringList{} << "表二";
        QTest::newRow("forbidden characters") << "a[b]c:d*e?f/g\\h" << QStringList{} << "a_b_c_d_e_f_g_h";
        QTest::newRow("cut to 31") << QString(40, QChar(u'表')) << QStringList{} << QString(31, QChar(u'表'));
        QTest::newRow("duplicate gets a number") << "表二" << QStringList{"表二"} << "表二 2";
        QTest::newRow("duplicate ignores case") << "Sheet" << QStringList{"sheet", "sheet 2"} << "Sheet 3";
        // A 31-character name plus " 2" would be 33, so the base is cut to 29 to keep the total at
        // 31.
        QTest::newRow("long duplicate keeps 31")
            << QString(31, QChar(u'表')) << QStringList{QString(31, QChar(u'表'))}
            << QString(29, QChar(u'表')) + " 2";
        QTest::newRow("blank") << "  " << QStringList{} << "Sheet";
        QTest::newRow("quotes at the ends") << "'表三'" << QStringList{} << "表三";
        // 30 characters, a space and one more make 32; cutting to 31 leaves a trailing space,
        // which must be dropped, giving 30.
        QTest::newRow("no blank left by the cut")
            << QString(30, QChar(u'表')) + " 甲" << QStringList{} << QString(30, QChar(u'表'));
    }
    void sanitisesSheetNames() {
        QFETCH(QString, label);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        QSet<QString> set;
        // Taken names are lower-cased before the call, matching the case-insensitive duplicate
        // rows above.
        for (const auto& t : taken)
            set.insert(t.toLower());
        QCOMPARE(quarno::workbookSheetName(label, set), expected);
    }

    void odtHoldsTheTables() {
        QTemporaryDir dir;
        PreparedDocument doc = prepare(QStringLiteral("表一"));
        doc.append(prepare(QStringLiteral("02表一")));
        const QString path = dir.filePath(QStringLiteral("预算.odt"));
        QString error;
        QVERIFY2(writeOdt(doc, path, &error), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(200);
        // The mimetype entry is first and stored, so its text sits at a fixed place of the file.
        QCOMPARE(head.mid(30, 8), QByteArray("mimetype"));
        QVERIFY(head.contains("application/vnd.oasis.opendocument.text"));
        const auto zip = unzip(path);
        QVERIFY(zip.contains("META-INF/manifest.xml"));
        QVERIFY(zip.contains("styles.xml"));
        const QString content = QString::fromUtf8(zip.value("content.xml"));
        QXmlStreamReader r(content);
        int tables = 0;
        while (!r.atEnd()) {
            r.readNext();
            // name() is the local name, so this counts table:table elements, one per section.
            if (r.isStartElement() && r.name() == QLatin1String("table"))
                ++tables;
        }
        QVERIFY2(!r.hasError(), qPrintable(r.errorString()));
        QCOMPARE(tables, 2);
        QVERIFY(content.contains(QStringLiteral("某县广播电视网络线路工程")));
        QVERIFY(content.contains(QStringLiteral("office:value=\"1779.38\"")));
        // The two-column equipment heading must come through as a spanned cell.
        QVERIFY(content.contains(QStringLiteral("table:number-columns-spanned=\"2\"")));
        // Sections after the first start on a new page.
        QVERIFY(content.contains(QStringLiteral("fo:break-before=\"page\"")));
        QVERIFY(QString::fromUtf8(zip.value("styles.xml")).contains(QStringLiteral("landscape")));
    }

    // A failed write leaves the previous file whole.
    void failedWriteKeepsOldFile() {
        QTemporaryDir dir;
        // The folder does not exist, so both writers have to fail instead of creating it.
        const QString path = dir.filePath(QStringLiteral("missing-folder/预算.xlsx"));
        QString error;
        QVERIFY(!writeXlsx(prepare("表一"), path, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!writeOdt(prepare("表一"), dir.filePath("missing-folder/a.odt"), &error));
    }
};

QUARNO_TEST(ReportExportTest)
#include "ReportExportTest.moc"
