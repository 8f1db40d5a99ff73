/*
 * Checks the layout engine from end to end. Each case parses an XML template with parseTemplate,
 * builds ReportData by hand, runs layoutReport, and inspects the DisplayPage items it placed by
 * role, column, row, rectangle, text and style. Most cases share kTable, whose band heights fix
 * the page-break arithmetic, so the rows on each page can be checked exactly. Other cases cover
 * page numbers across appended sections, number formats and conditional styles, and rows that
 * stretch to fit wrapped text. They also cover master and detail rows with groups, ruled filler
 * rows, flowing notes, edits, and saving and loading a prepared document, including refusal of
 * damaged blobs.
 */
#include "ReportLayout.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno::reports;

namespace {

// A4 portrait, 10 mm margins: 277 mm of body. Title 10, column header 8, data rows 6, footer 8:
// the first page has room for (277 - 8 - 10 - 8) / 6 = 41 rows, the others (277 - 8 - 8) / 6 = 43.
const QByteArray kTable = R"(<report format="1" name="表三甲">
<page paper="A4" orientation="portrait" margins="10 10 10 10"/>
<columns>15 60 25 30</columns>
<band type="title" height="10"><text col="0" span="4" align="center" size="14">${TITLE}</text></band>
<band type="columnHeader" height="8"><text col="0" border="all">序号</text><text col="1" border="all">名称</text>
<text col="2" border="all">数量</text><text col="3" border="all">合价</text></band>
<band type="data" height="6" stretch="1"><text col="0" border="all">[XH]</text><text col="1" border="all">[MC]</text>
<text col="2" border="all" format="0.000;;  ">[SL]</text><text col="3" border="all" format="0.00;;  " align="right">[JE]</text>
<style when="XMLX % 10 >= 6" bold="1"/></band>
<band type="pageFooter" height="8"><text x="0" w="130" align="center">第[SECTION_PAGE]页 共[SECTION_PAGES]页 总第[PAGE]页 共[PAGES]页</text></band>
</report>)";

// Returns whatever parseTemplate left in the template even when parsing fails, after a warning
// with the first error (value(0) gives an empty error if the list is empty). A broken template
// therefore shows up as a failing comparison later rather than an abort here.
ReportTemplate parse(const QByteArray& xml) {
    ReportTemplate t;
    QList<TemplateError> errors;
    if (!parseTemplate(xml, t, errors))
        qWarning() << errors.value(0).text();
    return t;
}

// Row i gets XH i + 1 and JE i * 10, so the first row's amount is zero. XMLX 3 keeps every row
// plain under the template's `XMLX % 10 >= 6` style.
ReportData rows(int n, const QString& name = QStringLiteral("光缆")) {
    ReportData d;
    d.kind = 6;
    d.variables.insert(QStringLiteral("TITLE"), QStringLiteral("建筑安装工程量预算表（表三）甲"));
    d.main.fields = {"XH", "MC", "SL", "JE", "XMLX"};
    for (int i = 0; i < n; ++i)
        d.main.rows.append({i + 1, name, 1.5, i * 10.0, 3});
    return d;
}

// Counts items whose whole text equals `text`; a match inside a longer text does not count.
int countText(const DisplayPage& page, const QString& text) {
    int n = 0;
    for (const auto& it : page.items)
        n += it.text == text ? 1 : 0;
    return n;
}

// Rows of data on a page: items in column 0 that hold a number.
int dataRows(const DisplayPage& page) {
    int n = 0;
    for (const auto& it : page.items) {
        bool ok = false;
        // The comma expression runs toInt first and then tests ok, so header texts such as 序号 and
        // blank ruled rows are skipped. Only Body items count, which leaves out the title and the
        // footer.
        if (it.col == 0 && it.role == DisplayItem::Body && (it.text.toInt(&ok), ok))
            ++n;
    }
    return n;
}

} // namespace

class ReportLayoutTest : public QObject {
    Q_OBJECT
private slots:
    // Rows per page follow from kTable's 41 and 43: 42 rows overflow by one, 84 fill two pages,
    // and 100 give 41 + 43 + 16. With no rows the report still prints one page, with headers and
    // no data.
    void pagesRows_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("perPage");
        QTest::newRow("empty table prints one page") << 0 << QList<int>{0};
        QTest::newRow("one row") << 1 << QList<int>{1};
        QTest::newRow("first page full") << 41 << QList<int>{41};
        QTest::newRow("one more") << 42 << QList<int>{41, 1};
        QTest::newRow("two full pages") << 84 << QList<int>{41, 43};
        QTest::newRow("three pages") << 100 << QList<int>{41, 43, 16};
    }
    void pagesRows() {
        QFETCH(int, rows);
        QFETCH(QList<int>, perPage);
        // The local `rows` from QFETCH hides the helper of the same name, so the helper is called
        // as ::rows.
        const PreparedDocument doc = layoutReport(parse(kTable), ::rows(rows));
        QCOMPARE(doc.pageCount(), perPage.size());
        for (int p = 0; p < perPage.size(); ++p) {
            QCOMPARE(dataRows(doc.pages[p]), perPage[p]);
            // Column headers head every page; the title only the first.
            QCOMPARE(countText(doc.pages[p], QStringLiteral("序号")), 1);
            QCOMPARE(countText(doc.pages[p], QStringLiteral("建筑安装工程量预算表（表三）甲")),
                     p == 0 ? 1 : 0);
            // Nothing runs into the footer.
            for (const auto& it : doc.pages[p].items) {
                // Body items must end above 279 mm: the 297 mm A4 height less the 10 mm bottom
                // margin and the 8 mm footer band. The 0.01 allows for floating-point error.
                if (it.role == DisplayItem::Body)
                    QVERIFY2(it.rect.bottom() <= 297 - 10 - 8 + 0.01, qPrintable(it.text));
            }
        }
        // A single layout makes one section that spans all of its pages.
        QCOMPARE(doc.sections.size(), 1);
        QCOMPARE(doc.sections[0].pageCount, perPage.size());
    }

    // Page numbers are known only after the layout: per section and over the appended whole.
    void numbersPagesPerSectionAndOverall() {
        const ReportTemplate t = parse(kTable);
        // The first member of the third argument is the section label, which pageCaption prints
        // later.
        PreparedDocument doc = layoutReport(t, rows(50), {QStringLiteral("01表三甲"), {}});
        // 50 rows take 41 + 9 rows over two pages and 100 rows take three, so the appended
        // document has five pages in two sections.
        doc.append(layoutReport(t, rows(100), {QStringLiteral("02表三甲"), {}}));
        QCOMPARE(doc.pageCount(), 5);
        const QStringList expected = {"第1页 共2页 总第1页 共5页", "第2页 共2页 总第2页 共5页",
                                      "第1页 共3页 总第3页 共5页", "第2页 共3页 总第4页 共5页",
                                      "第3页 共3页 总第5页 共5页"};
        for (int p = 0; p < 5; ++p)
            QCOMPARE(countText(doc.pages[p], expected[p]), 1);
        // A caption is the section label followed by the page number within that section: page
        // index 4 overall is page 3 of the second section.
        QCOMPARE(doc.pageCaption(0), QStringLiteral("01表三甲 1"));
        QCOMPARE(doc.pageCaption(4), QStringLiteral("02表三甲 3"));
        // Section starts are zero-based page indexes, so the second section begins at index 2,
        // after the first section's two pages.
        QCOMPARE(doc.sections[1].firstPage, 2);
    }

    void formatsAndStylesRows() {
        ReportData d = rows(3);
        // The zero amount shows that a zero prints blank under the format "0.00;;  ".
        d.main.rows[1][3] = 0.0; // zero amount prints blank
        // 17 % 10 is 7, which meets the template's `XMLX % 10 >= 6` condition; the other rows keep
        // 3.
        d.main.rows[2][4] = 17;  // a total row is bold
        d.main.rows[2][3] = 1234.5;
        const PreparedDocument doc = layoutReport(parse(kTable), d);
        QList<const DisplayItem*> je;
        for (const auto& it : doc.pages[0].items)
            if (it.col == 3 && it.role == DisplayItem::Body)
                je.append(&it);
        QCOMPARE(je.size(), 3);
        QCOMPARE(je[0]->text, QString()); // 0 * 10
        QCOMPARE(je[1]->text, QString());
        QCOMPARE(je[2]->text, QStringLiteral("1234.50"));
        // The item carries the raw number as well as its formatted text.
        QCOMPARE(je[2]->value.toDouble(), 1234.5);
        QVERIFY(je[2]->bold);
        QVERIFY(!je[1]->bold);
        // The align="right" on the JE text reaches the item's alignment flags.
        QVERIFY(je[2]->align & Qt::AlignRight);
    }

    // A long name wraps and its row grows; every cell of the row grows with it so the rules meet.
    void stretchesRowsToWrappedText() {
        // Sixty characters cannot fit on one line of the 60 mm name column, so the text wraps.
        const QString longName = QString(QStringLiteral("光缆接头盒")).repeated(12);
        const PreparedDocument doc = layoutReport(parse(kTable), rows(2, longName));
        QList<qreal> heights;
        for (const auto& it : doc.pages[0].items)
            if (it.role == DisplayItem::Body && it.col == 1)
                heights.append(it.rect.height());
        QCOMPARE(heights.size(), 2);
        // Wrapping must have grown the row beyond the height of two plain 6 mm rows.
        QVERIFY2(heights[0] > 6 * 2, qPrintable(QString::number(heights[0])));
        // "1" appears only in the serial cell of the first row, since its quantity prints as 1.500
        // and its amount as blank. Its height therefore proves that the other cells stretched with
        // the name.
        for (const auto& it : doc.pages[0].items)
            if (it.role == DisplayItem::Body && it.text == QStringLiteral("1"))
                QCOMPARE(it.rect.height(), heights[0]);
    }

    // A row is measured once and then placed where the page break puts it: a tall row that no
    // longer fits the first page opens the second one, with its measured height, its style and its
    // texts, under the repeated column header; the rows after it follow it, and the page numbers
    // count the page it opened.
    void tallRowMovesToTheNextPageWhole_data() {
        QTest::addColumn<int>("xmlx");
        QTest::addColumn<bool>("bold");
        QTest::newRow("entry row") << 3 << false;
        // 17 % 10 is 7, which the style condition makes bold; 3 stays plain.
        QTest::newRow("bold total row") << 17 << true;
    }
    void tallRowMovesToTheNextPageWhole() {
        QFETCH(int, xmlx);
        QFETCH(bool, bold);
        const QString longName = QString(QStringLiteral("光缆接头盒")).repeated(12);
        // 45 plain rows would put 41 on the first page and 4 on the second.
        ReportData d = rows(45);
        d.main.rows[40][1] = longName; // row 41 would still fit the first page at its plain height
        d.main.rows[40][4] = xmlx;
        d.main.rows[40][3] = 4321.0;
        const PreparedDocument doc = layoutReport(parse(kTable), d);
        QCOMPARE(doc.pageCount(), 2);
        // The tall row 41 no longer fits, so the first page keeps 40 rows and the second takes
        // rows 41 to 45.
        QCOMPARE(dataRows(doc.pages[0]), 40);
        QCOMPARE(dataRows(doc.pages[1]), 5);
        QList<const DisplayItem*> first; // the cells of the tall row
        int row = -1;
        // The first Body item on page 2 belongs to the tall row, and its row id gathers that row's
        // cells. This relies on items being stored row by row.
        for (const auto& it : doc.pages[1].items) {
            if (it.role != DisplayItem::Body)
                continue;
            if (row < 0)
                row = it.row;
            if (it.row == row)
                first.append(&it);
        }
        // One cell per column, in column order; first[2] is the quantity and is left unchecked.
        QCOMPARE(first.size(), 4);
        QCOMPARE(first[0]->text, QStringLiteral("41"));
        QCOMPARE(first[1]->text, longName);
        QCOMPARE(first[3]->text, QStringLiteral("4321.00"));
        const qreal top = 10 + 8; // margin and the repeated column header
        const qreal height = first[1]->rect.height();
        QVERIFY2(height > 6 * 2, qPrintable(QString::number(height)));
        // Every cell shares the row's top and measured height, and each keeps the style chosen
        // when the row was measured.
        for (const DisplayItem* it : first) {
            QCOMPARE(it->rect.top(), top);
            QCOMPARE(it->rect.height(), height);
            QCOMPARE(it->bold, bold);
        }
        // The next row starts where the tall one ends.
        for (const auto& it : doc.pages[1].items)
            if (it.role == DisplayItem::Body && it.text == QStringLiteral("42"))
                QCOMPARE(it.rect.top(), top + height);
        // The section and overall totals are both 2, so the page the tall row opened is counted.
        QCOMPARE(countText(doc.pages[0], QStringLiteral("第1页 共2页 总第1页 共2页")), 1);
        QCOMPARE(countText(doc.pages[1], QStringLiteral("第2页 共2页 总第2页 共2页")), 1);
    }

    // Groups follow LY: a group header opens before the first master row of a group and a group
    // footer closes after its last. Detail rows attach to the master row whose ID equals their
    // DEID.
    void masterDetailAndGroups() {
        const QByteArray xml = R"(<report format="1" name="表三乙">
<page orientation="landscape" margins="15 12 15 12"/>
<columns>20 80 30</columns>
<band type="groupHeader" group="LY" height="6"><text col="0" span="3">来源 [LY]</text></band>
<band type="data" height="6"><text col="0">[DEBH]</text><text col="1">[DEMC]</text></band>
<band type="detail" height="5"><text col="1">[MC]</text><text col="2" format="0.00">[JE]</text></band>
<band type="groupFooter" group="LY" height="6"><text col="0">小计 [LY]</text></band>
<band type="summary" height="6"><text col="0">${XMMC} 完</text></band>
</report>)";
        ReportData d;
        d.variables.insert("XMMC", "某工程");
        d.main.fields = {"ID", "DEBH", "DEMC", "LY"};
        d.main.rows = {
            {1, "TXL1-001", "敷设光缆", 10}, {2, "TXL1-002", "接续", 10}, {3, "TXL2-001", "测试", 20}};
        d.detail.fields = {"DEID", "MC", "JE"};
        // The two detail rows for ID 1 are not adjacent, yet both print under master 1 in their
        // input order. Master 2 has none.
        d.detail.rows = {{1, "汽车起重机", 5.0}, {3, "光时域反射仪", 7.0}, {1, "载重汽车", 6.0}};
        d.masterKey = "ID";
        d.detailKey = "DEID";
        const PreparedDocument doc = layoutReport(parse(xml), d);
        QCOMPARE(doc.pageCount(), 1);
        // pageTexts gives item texts in placing order. ID and DEID are never printed, detail JE
        // passes through "0.00", and the summary band closes the report with ${XMLC} replaced.
        QCOMPARE(doc.pageTexts(0),
                 (QStringList{"来源 10", "TXL1-001", "敷设光缆", "汽车起重机", "5.00", "载重汽车", "6.00",
                              "TXL1-002", "接续", "小计 10", "来源 20", "TXL2-001", "测试", "光时域反射仪",
                              "7.00", "小计 20", "某工程 完"}));
    }

    // Tables 3B/3C: the master rows print nothing; each detail line carries the quota's fields on
    // the first line of its block, and ruled empty rows continue the detail band.
    void detailLinesWithoutMasterBand() {
        // The data band has height 0 and no texts, so master rows take no space and only detail
        // lines print.
        const QByteArray xml = R"(<report format="1" name="表三乙" fillEmptyRows="1">
<page orientation="portrait" margins="10 10 10 10"/>
<columns>30 60 30</columns>
<band type="data" height="0"/>
<band type="detail" height="6"><text col="0" border="all">[DEBH]</text><text col="1" border="all">[MC]</text>
<text col="2" border="all" format="0.00">[JE]</text></band>
</report>)";
        ReportData d;
        d.main.fields = {"ID", "DEBH"};
        d.main.rows = {{7, "TXL1-001"}};
        d.detail.fields = {"DEID", "DEBH", "MC", "JE"};
        // The second detail line has a null DEBH, so its first cell is blank and pageTexts leaves
        // it out, as it does the ruled filler cells.
        d.detail.rows = {{7, "TXL1-001", "汽车起重机", 5.0}, {7, QVariant(), "载重汽车", 6.0}};
        d.masterKey = "ID";
        d.detailKey = "DEID";
        const PreparedDocument doc = layoutReport(parse(xml), d);
        QCOMPARE(doc.pageCount(), 1);
        QCOMPARE(doc.pageTexts(0), (QStringList{"TXL1-001", "汽车起重机", "5.00", "载重汽车", "6.00"}));
        int ruled = 0;
        for (const auto& it : doc.pages[0].items)
            ruled += it.col == 1 ? 1 : 0;
        // 277 mm of body with no header or footer holds 277 / 6 = 46 rows of 6 mm in integer
        // division: the two detail lines and 44 ruled empty ones.
        QCOMPARE(ruled, 277 / 6); // two lines and the ruled rest of the page
    }

    void fillsRuledRowsToThePageEnd() {
        QByteArray xml = kTable;
        // fillEmptyRows is switched on by editing the attribute into kTable's report tag.
        xml.replace(R"(name="表三甲">)", R"(name="表三甲" fillEmptyRows="1">)");
        const PreparedDocument doc = layoutReport(parse(xml), rows(3));
        QCOMPARE(doc.pageCount(), 1);
        // Counts column-0 Body cells, including the blank filler ones that dataRows would skip.
        int ruled = 0;
        for (const auto& it : doc.pages[0].items)
            if (it.role == DisplayItem::Body && it.col == 0)
                ++ruled;
        QCOMPARE(ruled, 41); // 3 rows and 38 empty ruled ones
    }

    // Flowing notes split across pages line by line and keep their paragraphs in order.
    void flowsTextAcrossPages() {
        // Sixty numbered sentences make one paragraph long enough to spill onto a second page.
        QString para;
        for (int i = 0; i < 60; ++i)
            para += QStringLiteral("本工程为广播电视网络线路工程，第%1段说明。").arg(i);
        // The flow band makes its paragraphs editable under the id "notes"; ${DXMC} and ${FYMX}
        // are filled in from the variables.
        const QByteArray xml = R"(<report format="1" name="编制说明">
<page orientation="portrait" margins="20 20 20 20"/>
<band type="title" height="15"><text x="0" w="170" align="center" size="16">编制说明</text></band>
<band type="flow" height="2" indent="8" size="11" edit="notes"><para>一、${DXMC}概况</para><para>)" +
                               para.toUtf8() + R"(</para><para>二、费用：${FYMX}。</para></band>
<band type="pageFooter" height="8"><text x="0" w="170" align="center">第[PAGE]页</text></band>
</report>)";
        ReportData d;
        d.kind = 2;
        d.variables = {{"DXMC", "某单项工程"}, {"FYMX", "建筑安装工程费：1605.93元"}};
        const ReportTemplate t = parse(xml);
        const PreparedDocument doc = layoutReport(t, d);
        QVERIFY(doc.pageCount() >= 2);
        QString all;
        for (int p = 0; p < doc.pageCount(); ++p)
            all += doc.pageTexts(p).join(QString());
        // The texts are joined with no separator, so the title runs straight into the first
        // paragraph.
        QVERIFY(all.startsWith(QStringLiteral("编制说明一、某单项工程概况本工程为")));
        QVERIFY(all.contains(QStringLiteral("第59段说明。")));
        QVERIFY(all.contains(QStringLiteral("二、费用：建筑安装工程费：1605.93元。")));
        // The footer of the last page prints the total page count as its own number.
        QCOMPARE(countText(doc.pages.last(), QStringLiteral("第%1页").arg(doc.pageCount())), 1);
        // An edited text replaces the paragraphs on the next preparation.
        const PreparedDocument edited = layoutReport(t, d, {{}, {{"notes", "改过的说明\n第二段"}}});
        // The edit splits at the newline into two short paragraphs, which fit on one page.
        QCOMPARE(edited.pageCount(), 1);
        // The edit replaces every template paragraph, so the fee paragraph is gone.
        QCOMPARE(edited.pageTexts(0), (QStringList{"编制说明", "改过的说明", "第二段", "第1页"}));
    }

    // With hasData false the document is empty even though rows are present, unlike zero rows,
    // which still print one page.
    void reportWithoutDataHasNoPages() {
        ReportData d = rows(5);
        d.hasData = false;
        QVERIFY(layoutReport(parse(kTable), d).isEmpty());
    }

    void coverEditsAndRoundTrip() {
        // Texts with x and y place themselves inside the 200 mm title band, and both carry edit
        // ids.
        const QByteArray xml = R"(<report format="1" name="报表封面">
<page orientation="portrait" margins="20 20 20 20"/>
<band type="title" height="200"><text x="0" y="40" w="170" h="20" size="22" bold="1" align="center" edit="name">${XMMC}</text>
<text x="20" y="120" w="130" h="8" edit="unit">建设单位：${JSDW}</text></band>
</report>)";
        ReportData d;
        d.variables = {{"XMMC", "某广电网络工程"}, {"JSDW", "某广电网络公司"}};
        PreparedDocument doc = layoutReport(parse(xml), d, {QStringLiteral("报表封面"), {}});
        QCOMPARE(doc.pageTexts(0), (QStringList{"某广电网络工程", "建设单位：某广电网络公司"}));
        // setEditedText finds an item by its edit id and returns false when no item carries that
        // id.
        QVERIFY(doc.setEditedText("unit", "建设单位：改名公司"));
        QVERIFY(!doc.setEditedText("nothing", "x"));
        const QByteArray blob = doc.save();
        PreparedDocument back;
        QVERIFY(PreparedDocument::load(blob, back));
        QCOMPARE(back.pageTexts(0), (QStringList{"某广电网络工程", "建设单位：改名公司"}));
        QCOMPARE(back.sections.size(), 1);
        QCOMPARE(back.sections[0].label, QStringLiteral("报表封面"));
        // Saving the loaded document reproduces the blob byte for byte.
        QCOMPARE(back.save(), blob);
        // Appending a loaded document keeps both and renumbers.
        back.append(layoutReport(parse(kTable), rows(50)));
        QCOMPARE(back.pageCount(), 3);
        QCOMPARE(back.sections[1].firstPage, 1);
    }

    // Blobs of another format, another version or damaged ones are refused, never half loaded.
    void refusesForeignOrDamagedBlobs_data() {
        QTest::addColumn<int>("damage");
        QTest::newRow("empty") << 0;
        QTest::newRow("another format") << 1;
        QTest::newRow("newer version") << 2;
        QTest::newRow("flipped payload byte") << 3;
        QTest::newRow("truncated") << 4;
    }
    void refusesForeignOrDamagedBlobs() {
        QFETCH(int, damage);
        // A valid five-row blob is damaged in the way the data row chooses.
        QByteArray blob = layoutReport(parse(kTable), rows(5)).save();
        switch (damage) {
        case 0:
            blob.clear();
            break;
        case 1:
            // A foreign magic header is placed in front of the real blob.
            blob = QByteArray("RMREPORT-PREPARED\0\1\2\3", 22) + blob;
            break;
        case 2:
            blob[5] = 2; // version word after the 4-byte magic
            break;
        case 3:
            // One byte near the end is flipped, so load must notice damage inside the payload.
            blob[blob.size() - 10] = char(blob[blob.size() - 10] ^ 0x5a);
            break;
        default:
            // The last third of the blob is cut off.
            blob.chop(blob.size() / 3);
        }
        PreparedDocument out;
        // The target holds a page before loading, so the test can see that a refused blob clears
        // it instead of leaving old or partial content.
        out.pages.append(DisplayPage());
        QVERIFY(!PreparedDocument::load(blob, out));
        QVERIFY(out.isEmpty());
    }
};

QUARNO_TEST(ReportLayoutTest)
#include "ReportLayoutTest.moc"
