#include "SheetFixtures.h"
#include "SheetReader.h"
#include "TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

#include <xlsxwriter.h>

using namespace quarno;
using namespace quarno::sheets;
using namespace quarno::test;

using Rows = QList<QStringList>;

namespace {

bool rectangular(const Sheet& sheet) {
    for (const QStringList& row : sheet.rows)
        if (row.size() != sheet.columnCount)
            return false;
    return true;
}

// One row of cells at consecutive columns from A.
QByteArray row1(const QByteArray& cells) {
    return "<row r=\"1\">" + cells + "</row>";
}

QByteArray numbers(int style, std::initializer_list<const char*> values) {
    QByteArray cells;
    for (const char* v : values)
        cells += "<c s=\"" + QByteArray::number(style) + "\"><v>" + v + "</v></c>";
    return row1(cells);
}

} // namespace

class SheetReaderXlsxTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cells_data() {
        QTest::addColumn<QByteArray>("sheetXml");
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<Rows>("rows");

        const auto add = [](const char* name, const QByteArray& data, const Rows& rows, bool date1904 = false,
                            const QByteArray& tail = {}, const QByteArray& head = {}) {
            QTest::newRow(name) << worksheetXml(data, tail, head) << date1904 << rows;
        };
        add("numbers plain, no grouping, shown precision",
            numbers(0, {"12", "1234.5", "-3", "0.30000000000000004", "1E-3", "1000000", "-0"}),
            {{"12", "1234.5", "-3", "0.3", "0.001", "1000000", "0"}});
        add("grouped and coloured formats stay numbers",
            row1("<c s=\"9\"><v>1234567.891</v></c><c s=\"8\"><v>-1234.5</v></c><c s=\"7\"><v>2.5</v></c>"
                 "<c s=\"14\"><v>12345</v></c><c s=\"15\"><v>3</v></c><c s=\"16\"><v>4</v></c>"),
            {{"1234567.891", "-1234.5", "2.5", "12345", "3", "4"}});
        add("percentage as its value", numbers(4, {"0.15", "1.25", "-0.005"}), {{"0.15", "1.25", "-0.005"}});
        add("dates, built-in and custom formats",
            row1("<c s=\"1\"><v>45356</v></c><c s=\"5\"><v>45292</v></c><c s=\"11\"><v>45292</v></c>"
                 "<c s=\"12\"><v>36525</v></c>"),
            {{"2024-03-05", "2024-01-01", "2024-01-01", "1999-12-31"}});
        add("1900 leap-year day", numbers(1, {"1", "59", "60", "61", "0"}),
            {{"1900-01-01", "1900-02-28", "1900-02-29", "1900-03-01", "1900-01-00"}});
        add("dates out of range stay numbers", numbers(1, {"-1", "2958466"}), {{"-1", "2958466"}});
        add("times",
            row1("<c s=\"2\"><v>0.5</v></c><c s=\"2\"><v>0.35434027777777777</v></c>"
                 "<c s=\"10\"><v>6.9444444444444447E-4</v></c><c s=\"13\"><v>0.75</v></c>"
                 "<c s=\"2\"><v>0.99999999</v></c><c s=\"2\"><v>1.25</v></c>"),
            {{"12:00:00", "08:30:15", "00:01:00", "18:00:00", "00:00:00", "06:00:00"}});
        add("elapsed hours count past a day", row1("<c s=\"6\"><v>1.5</v></c><c s=\"18\"><v>0.25</v></c>"),
            {{"36:00:00", "06:00:00"}});
        add("date and time",
            row1("<c s=\"3\"><v>45657.999988425926</v></c><c s=\"17\"><v>45292.5</v></c>"
                 "<c s=\"3\"><v>45292</v></c>"),
            {{"2024-12-31 23:59:59", "2024-01-01 12:00:00", "2024-01-01 00:00:00"}});
        add("1904 date system", numbers(1, {"0", "43894"}), {{"1904-01-01", "2024-03-05"}}, true);
        add("booleans and errors",
            row1("<c t=\"b\"><v>1</v></c><c t=\"b\"><v>0</v></c><c t=\"e\"><v>#DIV/0!</v></c>"
                 "<c t=\"e\"><v>#N/A</v></c>"),
            {{"TRUE", "FALSE", "#DIV/0!", "#N/A"}});
        add("shared strings, rich runs without phonetic guide, escapes",
            row1("<c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c>"
                 "<c t=\"s\"><v>3</v></c><c t=\"s\"><v>4</v></c>"),
            {{"编号", "名称", "敷设光缆", "TXL1-001", "a\rb"}});
        add("inline strings",
            row1("<c t=\"inlineStr\"><is><t>行内</t></is></c>"
                 "<c t=\"inlineStr\"><is><r><t>甲</t></r><r><rPr/><t xml:space=\"preserve\"> "
                 "乙</t></r></is></c>"
                 "<c t=\"inlineStr\"><is><t>&lt;1&amp;2&gt;</t></is></c>"),
            {{"行内", "甲 乙", "<1&2>"}});
        add("formulas give their cached values",
            row1("<c><f>B1*2</f><v>24</v></c><c t=\"str\"><f>A1&amp;\"x\"</f><v>24x</v></c>"
                 "<c t=\"b\"><f>TRUE()</f><v>1</v></c><c t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                 "<c s=\"1\"><f>DATE(2024,3,5)</f><v>45356</v></c><c><f>1+1</f></c><c><v>7</v></c>"),
            {{"24", "24x", "TRUE", "#DIV/0!", "2024-03-05", "", "7"}});
        add("ISO dates of type d",
            row1("<c t=\"d\"><v>2024-03-05T00:00:00Z</v></c><c t=\"d\"><v>2024-03-05T08:30:00</v></c>"
                 "<c t=\"d\" s=\"1\"><v>2024-03-05T08:30:00</v></c><c t=\"d\" s=\"2\"><v>12:30:00</v></c>"
                 "<c t=\"d\"><v>not a date</v></c>"),
            {{"2024-03-05", "2024-03-05 08:30:00", "2024-03-05", "12:30:00", "not a date"}});
        add("references with gaps, rows and cells without r",
            "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>"
            "<row r=\"5\"><c r=\"D5\" t=\"s\"><v>0</v></c></row>",
            {{"", "", "", ""},
             {"", "1", "2", ""},
             {"3", "", "", ""},
             {"", "", "", ""},
             {"", "", "", "编号"}});
        add("cells out of order, the last write wins",
            "<row r=\"2\"><c r=\"B2\"><v>2</v></c></row><row r=\"1\"><c r=\"A1\"><v>1</v></c>"
            "<c r=\"A1\"><v>9</v></c></row>",
            {{"9", ""}, {"", "2"}});
        add("empty cells trimmed at the right and bottom",
            row1("<c><v>1</v></c><c t=\"s\"><v>5</v></c><c/><c t=\"inlineStr\"><is><t/></is></c>") +
                "<row r=\"9\"><c r=\"A9\" s=\"3\"/><c r=\"Z9\" t=\"str\"><v></v></c></row>",
            {{"1"}});
        add("merged cells keep the top-left value only",
            "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c><c r=\"C1\"><v>3</v></c></row>"
            "<row r=\"2\"><c r=\"A2\"><v>4</v></c><c r=\"B2\"><v>5</v></c><c r=\"C2\"><v>6</v></c></row>"
            "<row r=\"3\"><c r=\"A3\"><v>7</v></c><c r=\"C3\"><v>9</v></c></row>",
            {{"1", "", "3"}, {"", "", "6"}, {"7", "", "9"}}, false,
            "<mergeCells count=\"2\"><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"A3:B3\"/></mergeCells>");
        add("merged range over the whole sheet",
            "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>", {{"1"}}, false,
            "<mergeCells count=\"2\"><mergeCell ref=\"A1:XFD1048576\"/><mergeCell "
            "ref=\"junk\"/></mergeCells>");
        add("merge with an empty top-left clears the rest",
            "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\"><v>2</v></c></row>", {{"1"}},
            false, "<mergeCells><mergeCell ref=\"B1:B2\"/></mergeCells>");
        add("dimension not trusted", "<row r=\"3\"><c r=\"B3\"><v>1</v></c></row>",
            {{"", ""}, {"", ""}, {"", "1"}}, false, {}, "<dimension ref=\"A1:XFD1048576\"/>");
        add("empty sheet", "", {});
        add("strict namespace", QByteArray("<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>"), {{"5"}});
    }
    void cells() {
        QFETCH(QByteArray, sheetXml);
        QFETCH(bool, date1904);
        QFETCH(Rows, rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("made.xlsx"));
        QByteArray xml = sheetXml;
        if (QByteArray(QTest::currentDataTag()) == "strict namespace")
            xml.replace("http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                        "http://purl.oclc.org/ooxml/spreadsheetml/main");
        QVERIFY(writeZip(path, xlsxEntries({{QStringLiteral("Sheet1"), xml}}, date1904)));
        Workbook book;
        QString error;
        QVERIFY2(readWorkbook(path, book, &error), qPrintable(error));
        QCOMPARE(book.sheets.size(), 1);
        const Sheet& sheet = book.sheets[0];
        QVERIFY(rectangular(sheet));
        QCOMPARE(sheet.columnCount, rows.isEmpty() ? 0 : int(rows[0].size()));
        QCOMPARE(sheet.rows, rows);
    }

    // Columns 45 (AS), 238 (ID) and 248 (IN) are where letter-named staging columns broke.
    void columnsBeyondZ() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wide.XLSX"));
        const QByteArray data = "<row r=\"1\"><c r=\"AS1\" t=\"inlineStr\"><is><t>AS</t></is></c>"
                                "<c r=\"ID1\"><v>238</v></c><c r=\"IN1\" t=\"s\"><v>0</v></c></row>"
                                "<row r=\"2\"><c r=\"AA2\"><v>27</v></c></row>";
        QVERIFY(writeZip(path, xlsxEntries({{QStringLiteral("宽表"), worksheetXml(data)}})));
        Workbook book;
        QString error;
        QVERIFY2(readWorkbook(path, book, &error), qPrintable(error));
        const Sheet& sheet = book.sheets.at(0);
        QCOMPARE(sheet.columnCount, 248);
        QVERIFY(rectangular(sheet));
        QCOMPARE(sheet.rows.at(0).at(44), QStringLiteral("AS"));
        QCOMPARE(sheet.rows.at(0).at(237), QStringLiteral("238"));
        QCOMPARE(sheet.rows.at(0).at(247), QStringLiteral("编号"));
        QCOMPARE(sheet.rows.at(1).at(26), QStringLiteral("27"));
        QCOMPARE(sheet.rows.at(0).count(QString()), 245);
    }

    // Names and order come from the workbook, whatever the parts are called; targets may be
    // relative, absolute or climb; a chart sheet keeps its place as an empty sheet.
    void severalSheets() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.xlsx"));
        ZipEntries entries{
            {QStringLiteral("_rels/.rels"), movedWorkbookRootRels()},
            {QStringLiteral("xl/book.xml"), movedWorkbook()},
            {QStringLiteral("xl/_rels/book.xml.rels"), movedWorkbookRels()},
            {QStringLiteral("xl/strings/shared.xml"), sharedStringsXml()},
            {QStringLiteral("xl/worksheets/a.xml"), worksheetXml(row1("<c><v>2</v></c>"))},
            {QStringLiteral("xl/worksheets/sheet1.xml"), worksheetXml(row1("<c t=\"s\"><v>1</v></c>"))},
            {QStringLiteral("xl/worksheets/b.xml"), worksheetXml(row1("<c><v>3</v></c>"))},
            {QStringLiteral("xl/chartsheets/sheet1.xml"), "<chartsheet/>"},
            {QStringLiteral("xl/media/image1.png"), QByteArray(100, 'p')},
        };
        QVERIFY(writeZip(path, entries));
        Workbook book;
        QString error;
        QVERIFY2(readWorkbook(path, book, &error), qPrintable(error));
        QStringList names;
        for (const Sheet& sheet : book.sheets)
            names << sheet.name;
        QCOMPARE(names, (QStringList{"表三甲", "图表", "Sheet 2 & 3", "隐藏"}));
        QCOMPARE(book.sheets[0].rows, (Rows{{"名称"}}));
        QCOMPARE(book.sheets[1].rows, Rows{});
        QCOMPARE(book.sheets[1].columnCount, 0);
        QCOMPARE(book.sheets[2].rows, (Rows{{"2"}}));
        QCOMPARE(book.sheets[3].rows, (Rows{{"3"}}));
    }

    // A workbook as a spreadsheet library writes it: shared strings, formats, a cached formula
    // result, a merged range.
    void writtenByLibrary() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lib.xlsx"));
        lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
        QVERIFY(wb);
        lxw_worksheet* ws = workbook_add_worksheet(wb, "清单");
        lxw_worksheet* second = workbook_add_worksheet(wb, "第二页");
        lxw_format* date = workbook_add_format(wb);
        format_set_num_format(date, "yyyy-mm-dd");
        lxw_format* time = workbook_add_format(wb);
        format_set_num_format(time, "hh:mm:ss");
        lxw_format* percent = workbook_add_format(wb);
        format_set_num_format(percent, "0.00%");
        lxw_format* grouped = workbook_add_format(wb);
        format_set_num_format(grouped, "#,##0.00");
        worksheet_write_string(ws, 0, 0, "编号", nullptr);
        worksheet_write_string(ws, 0, 1, "名称", nullptr);
        worksheet_write_string(ws, 1, 0, "TXL1-001", nullptr);
        worksheet_write_string(ws, 1, 1, "敷设光缆", nullptr);
        worksheet_write_number(ws, 1, 2, 1234.5, grouped);
        worksheet_write_number(ws, 1, 3, -3, nullptr);
        worksheet_write_number(ws, 1, 4, 0.15, percent);
        lxw_datetime day = {2024, 3, 5, 0, 0, 0};
        worksheet_write_datetime(ws, 1, 5, &day, date);
        lxw_datetime clock = {0, 0, 0, 8, 30, 15};
        worksheet_write_datetime(ws, 1, 6, &clock, time);
        worksheet_write_boolean(ws, 1, 7, 1, nullptr);
        worksheet_write_formula_num(ws, 1, 8, "=C2*D2", nullptr, -3703.5);
        worksheet_merge_range(ws, 2, 0, 2, 2, "合计", nullptr);
        worksheet_write_string(ws, 3, 44, "AS", nullptr);
        worksheet_write_number(second, 4, 1, 7, nullptr);
        QCOMPARE(workbook_close(wb), LXW_NO_ERROR);

        Workbook book;
        QString error;
        QVERIFY2(readWorkbook(path, book, &error), qPrintable(error));
        QCOMPARE(book.sheets.size(), 2);
        QCOMPARE(book.sheets[0].name, QStringLiteral("清单"));
        QCOMPARE(book.sheets[1].name, QStringLiteral("第二页"));
        const Sheet& s = book.sheets[0];
        QCOMPARE(s.columnCount, 45);
        QVERIFY(rectangular(s));
        QCOMPARE(s.rows.size(), 4);
        QCOMPARE(s.rows[0].mid(0, 2), (QStringList{"编号", "名称"}));
        QCOMPARE(s.rows[1].mid(0, 9), (QStringList{"TXL1-001", "敷设光缆", "1234.5", "-3", "0.15",
                                                   "2024-03-05", "08:30:15", "TRUE", "-3703.5"}));
        QCOMPARE(s.rows[2].mid(0, 3), (QStringList{"合计", "", ""}));
        QCOMPARE(s.rows[3].at(44), QStringLiteral("AS"));
        QCOMPARE(book.sheets[1].rows, (Rows{{"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", "7"}}));
    }

    void refused_data() {
        QTest::addColumn<ZipEntries>("entries");
        QTest::addColumn<QByteArray>("rawBytes"); // instead of a zip when not empty
        QTest::addColumn<int>("maxColumns");
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QString>("error");
        const QString damaged = QStringLiteral("文件“t.xlsx”已损坏或不是有效的Excel工作簿，无法读入。");
        const auto one = [](const QByteArray& sheetXml) {
            return xlsxEntries({{QStringLiteral("表"), sheetXml}});
        };
        const ReadLimits d;
        QTest::newRow("not a zip") << ZipEntries{} << QByteArray("PK\3\4 this is not a zip") << d.maxColumns
                                   << d.maxRows << d.maxUnpackedBytes << damaged;
        QTest::newRow("a text file renamed") << ZipEntries{} << QByteArray("编号,名称\n") << d.maxColumns
                                             << d.maxRows << d.maxUnpackedBytes << damaged;
        ZipEntries noWorkbook = one(worksheetXml(""));
        noWorkbook.removeIf([](const auto& e) { return e.first == QLatin1String("xl/workbook.xml"); });
        QTest::newRow("workbook part missing")
            << noWorkbook << QByteArray() << d.maxColumns << d.maxRows << d.maxUnpackedBytes << damaged;
        ZipEntries noSheet = one(worksheetXml(""));
        noSheet.removeLast();
        QTest::newRow("sheet part missing")
            << noSheet << QByteArray() << d.maxColumns << d.maxRows << d.maxUnpackedBytes << damaged;
        QTest::newRow("shared string out of range")
            << one(worksheetXml(row1("<c t=\"s\"><v>6</v></c>"))) << QByteArray() << d.maxColumns << d.maxRows
            << d.maxUnpackedBytes << damaged;
        QTest::newRow("shared string index junk")
            << one(worksheetXml(row1("<c t=\"s\"><v>x</v></c>"))) << QByteArray() << d.maxColumns << d.maxRows
            << d.maxUnpackedBytes << damaged;
        QTest::newRow("XML cut short")
            << one(worksheetXml(row1("<c><v>1</v></c>")).chopped(20)) << QByteArray() << d.maxColumns
            << d.maxRows << d.maxUnpackedBytes << damaged;
        QTest::newRow("bad cell reference")
            << one(worksheetXml(row1("<c r=\"1A\"><v>1</v></c>"))) << QByteArray() << d.maxColumns
            << d.maxRows << d.maxUnpackedBytes << damaged;
        QTest::newRow("column beyond XFD")
            << one(worksheetXml(row1("<c r=\"XFE1\"><v>1</v></c>"))) << QByteArray() << d.maxColumns
            << d.maxRows << d.maxUnpackedBytes << damaged;
        QTest::newRow("row number zero")
            << one(worksheetXml("<row r=\"0\"><c><v>1</v></c></row>")) << QByteArray() << d.maxColumns
            << d.maxRows << d.maxUnpackedBytes << damaged;
        QTest::newRow("column over the limit")
            << one(worksheetXml(row1("<c r=\"IW1\"><v>1</v></c>"))) << QByteArray() << d.maxColumns
            << d.maxRows << d.maxUnpackedBytes << QStringLiteral("工作表“表”超过 256 列，无法读入。");
        QTest::newRow("row over the limit")
            << one(worksheetXml("<row r=\"1048576\"><c r=\"A1048576\"><v>1</v></c></row>")) << QByteArray()
            << d.maxColumns << d.maxRows << d.maxUnpackedBytes
            << QStringLiteral("工作表“表”超过 200000 行，无法读入。");
        QTest::newRow("dense area over the cell cap")
            << one(worksheetXml("<row r=\"1\"><c r=\"IV1\"><v>1</v></c></row>"
                                "<row r=\"199999\"><c r=\"A199999\"><v>1</v></c></row>"))
            << QByteArray() << d.maxColumns << d.maxRows << d.maxUnpackedBytes
            << QStringLiteral("工作表“表”的单元格超过 16000000 个，无法读入。");
        // Two megabytes of blanks inflate from a few kilobytes.
        ZipEntries bomb = one(worksheetXml(row1("<c><v>1</v></c>"), QByteArray(2 << 20, ' ')));
        QTest::newRow("zip bomb over the cap")
            << bomb << QByteArray() << d.maxColumns << d.maxRows << (1LL << 20)
            << QStringLiteral("文件“t.xlsx”的数据超过 1 MB，无法读入。");
        QTest::newRow("undeclared namespace prefix")
            << one(worksheetXml(row1("<c><x:v>1</x:v></c>"))) << QByteArray() << d.maxColumns << d.maxRows
            << d.maxUnpackedBytes << damaged;
    }
    void refused() {
        QFETCH(ZipEntries, entries);
        QFETCH(QByteArray, rawBytes);
        QFETCH(int, maxColumns);
        QFETCH(int, maxRows);
        QFETCH(qint64, maxBytes);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.xlsx"));
        if (rawBytes.isEmpty()) {
            QVERIFY(writeZip(path, entries));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(rawBytes);
        }
        Workbook book;
        QString message;
        QVERIFY(!readWorkbook(path, book, &message, ReadLimits{maxColumns, maxRows, maxBytes}));
        QCOMPARE(message, error);
        QVERIFY(book.sheets.isEmpty());
    }

    // The cap counts what the parts inflate to; pictures are skipped unread, so a workbook with a
    // large picture and small sheets reads under a small cap.
    void skippedEntriesDoNotCount() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pic.xlsx"));
        ZipEntries entries = xlsxEntries({{QStringLiteral("表"), worksheetXml(row1("<c><v>1</v></c>"))}});
        entries.append({QStringLiteral("xl/media/image1.emf"), QByteArray(3 << 20, 'p')});
        QVERIFY(writeZip(path, entries));
        Workbook book;
        QString error;
        QVERIFY2(readWorkbook(path, book, &error, ReadLimits{256, 200000, 1 << 20}), qPrintable(error));
        QCOMPARE(book.sheets.at(0).rows, (Rows{{"1"}}));
    }

    void missingFile() {
        QTemporaryDir dir;
        Workbook book;
        QString error;
        QVERIFY(!readWorkbook(dir.filePath(QStringLiteral("无.xlsx")), book, &error));
        QVERIFY2(error.startsWith(QStringLiteral("无法打开文件“")), qPrintable(error));
    }
};

QUARNO_TEST(SheetReaderXlsxTest)
#include "SheetReaderXlsxTest.moc"
