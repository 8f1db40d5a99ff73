// The spreadsheet import engine: staging, column detection per mode, schemes, pruning and the
// insertion into Table 3A, the Table 4 lists and a material library.

#include "SpreadsheetImport.h"

#include "ProjectFixture.h"
#include "SheetReader.h"
#include "Table3Records.h"
#include "TestRegistry.h"
#include "TextCodec.h"

#include <QFile>
#include <QTest>

using namespace quarno;
using namespace quarno::test;

namespace {

// A sheet from rows of cells separated by "|" (every row padded to the widest).
sheets::Sheet sheetOf(const QStringList& lines) {
    sheets::Sheet s;
    s.name = QStringLiteral("Sheet1");
    for (const QString& line : lines) {
        const QStringList cells = line.split(QLatin1Char('|'));
        s.columnCount = qMax(s.columnCount, int(cells.size()));
        s.rows << cells;
    }
    for (QStringList& row : s.rows)
        while (row.size() < s.columnCount)
            row << QString();
    return s;
}

// Collects the field word of every staged column from 0 to columnCount()-1, with "" for an
// unmarked column, so a whole detection or scheme result compares against one expected list.
QStringList fieldsOf(const SpreadsheetImport& import) {
    QStringList out;
    for (int c = 0; c < import.columnCount(); ++c)
        out << import.field(c);
    return out;
}

// Returns false if the file cannot be opened for writing or if fewer bytes are written than given.
// Schemes are placed at the import's schemePath() this way before staging.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads back as an empty array, so a missing scheme and an empty one
// look the same to a comparison.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Marks columns by word, "" for none.
void mark(SpreadsheetImport& import, const QStringList& words) {
    // Words are applied from column 0 onward. "" is passed to setField as well and must be
    // accepted, so it leaves that column unmarked. Columns past the end of the list are not
    // touched. A failing QVERIFY here returns from this helper only.
    for (int c = 0; c < words.size(); ++c)
        QVERIFY(import.setField(c, words[c]));
}

} // namespace

// Qt Test slots that drive SpreadsheetImport end to end on a fresh ProjectFixture per case. Most
// checks come in pairs: a _data slot that builds rows and a slot that fetches each row, stages a
// sheet, marks or detects columns and then reads the project tables back with SQL.
class SpreadsheetImportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sets the rules for readSheetNumber. Commas are allowed only as thousands groups of exactly
    // three digits, surrounding blanks are trimmed, and empty text, words or a trailing unit are
    // rejected.
    void sheetNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "1234.5" << true << 1234.5;
        QTest::newRow("thousands") << "1,234" << true << 1234.0;
        QTest::newRow("millions with decimals") << "1,234,567.25" << true << 1234567.25;
        QTest::newRow("negative grouped") << "-1,234" << true << -1234.0;
        QTest::newRow("blanks around") << "  12 " << true << 12.0;
        QTest::newRow("comma not in threes") << "1,2" << false << 0.0;
        QTest::newRow("misplaced group") << "12,34" << false << 0.0;
        QTest::newRow("words") << "abc" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("number with unit") << "12m" << false << 0.0;
    }
    void sheetNumbers() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        // v starts at -1 and is compared only when parsing succeeds. What a failed parse leaves in
        // v is not checked.
        double v = -1;
        QCOMPARE(readSheetNumber(text, &v), ok);
        if (ok)
            QCOMPARE(v, value);
    }

    // The staging table lives on the connection only, never in the file; its columns are c1…cn,
    // so a sheet with the columns AS, IN, IS, ON, OR, TO, ID and XH stages and imports.
    void stagingIsTemporaryAndSurvivesReservedLetters() {
        // isValid() comes first because every later step dereferences f.dm and f.project.
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        sheets::Sheet s;
        // Only four cells of the 640 are filled. Indexes are zero-based, so 44 = 26 + 18 gives the
        // letters A and S, and 237, 247 and 631 give ID, IN and XH in the same way.
        s.columnCount = 640;
        QStringList row(640);
        row[44] = QStringLiteral("X-1");   // AS
        row[237] = QStringLiteral("导线"); // ID
        row[247] = QStringLiteral("m");    // IN
        row[631] = QStringLiteral("5");    // XH
        s.rows << row;
        {
            // Scoped so this first SpreadsheetImport is destroyed before the second one stages on
            // the same connection.
            SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
            QString error;
            // A sheet wider than 256 columns is refused at staging, and the error text names both
            // the actual count (640) and the limit.
            QVERIFY(!import.stage(s, &error));
            QCOMPARE(error, QStringLiteral("工作表有640列，超过了256列，不能读入。"));
        }
        // Cutting to 250 columns keeps indexes 44, 237 and 247 but loses 631, so the quantity is
        // written again at index 200.
        s.columnCount = 250;
        for (QStringList& r : s.rows)
            r = r.mid(0, 250);
        s.rows[0][200] = QStringLiteral("5");
        SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
        QString error;
        QVERIFY2(import.stage(s, &error), qPrintable(error));
        QCOMPARE(sheets::columnLetters(44), QStringLiteral("AS"));
        // The schema argument tells the SQLite temp schema apart from main. The staging table must
        // exist only in temp.
        QVERIFY(f.project->hasTable(SpreadsheetImport::kStagingTable, QStringLiteral("temp")));
        QVERIFY(!f.project->hasTable(SpreadsheetImport::kStagingTable, QStringLiteral("main")));
        // setField takes the zero-based column index and a field word. Its bool result is checked
        // because a refused word would leave the column unmarked.
        QVERIFY(import.setField(44, QStringLiteral("编号")));
        QVERIFY(import.setField(237, QStringLiteral("名称")));
        QVERIFY(import.setField(247, QStringLiteral("单位")));
        QVERIFY(import.setField(200, QStringLiteral("数量")));
        // A column title joins the sheet letters, "|", and the field word followed by ↓. This is
        // the same "letter|word↓" form that scheme files use.
        QCOMPARE(import.title(237), QStringLiteral("ID|名称↓"));
        WorkContext ctx = f.context(f.gcid);
        // The WorkContext ties the import to the work f.gcid, and ImportOutcome reports firstId,
        // the ID of the first new B3J row.
        const ImportOutcome o = import.importTable3A(ctx);
        QVERIFY(o.done);
        QCOMPARE(o.imported, 1);
        // SL is stored as a number, so the quantity "5" reads back as "5.0" in the concatenated
        // text.
        QCOMPARE(f.project->scalar("SELECT BH||'/'||XM||'/'||DW||'/'||SL FROM B3J WHERE ID=?1", {o.firstId})
                     .toString(),
                 QStringLiteral("X-1/导线/m/5.0"));
        // A snapshot of the file, as saving writes it, holds no staging table.
        const QString snapshot = f.env.root() + QStringLiteral("/snapshot.db");
        // VACUUM INTO copies the main database only. The copy shows what a saved file would
        // contain.
        QVERIFY(f.project->exec("VACUUM INTO ?1", {snapshot}));
        auto saved = Database::open(snapshot, nullptr, Database::Mode::ReadOnly);
        QVERIFY(saved);
        QVERIFY(!saved->hasTable(SpreadsheetImport::kStagingTable, QStringLiteral("main")));
        import.dropStaging();
        QVERIFY(!f.project->hasTable(SpreadsheetImport::kStagingTable, QStringLiteral("temp")));
    }

    void stagingKeepsSheetRowNumbers() {
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        {
            SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
            // The error pointer of stage() is optional. The rows "a|b", "|" and "c|" each split
            // into two cells.
            QVERIFY(import.stage(sheetOf({"a|b", "|", "c|"})));
            const QueryResult r = import.rows();
            // rows() always begins with ID and XH, followed by one cN column per sheet column,
            // counted from c1.
            QCOMPARE(r.columns, (QStringList{"ID", "XH", "c1", "c2"}));
            QCOMPARE(int(r.size()), 3);
            // XH is the 1-based sheet row number, so the third staged row (index 2) has XH 3.
            QCOMPARE(r.value(2, "XH").toInt(), 3);
            QCOMPARE(r.value(2, "c1").toString(), QStringLiteral("c"));
            // An empty cell is staged as NULL, not as an empty string. Row index 1 came from "|".
            QVERIFY(r.value(1, "c1").isNull());
        }
        // The object's end drops the table.
        QVERIFY(!f.project->hasTable(SpreadsheetImport::kStagingTable, QStringLiteral("temp")));
    }

    // Sheets of different widths staged one after another on one connection (a Table 3A import,
    // then a Table 4 one, then Table 3A again) each read back with their own columns.
    void restagingAnotherWidth() {
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        // The widths are 3, 2 and 3. The temp table name is reused each time, so a narrower sheet
        // must not inherit the columns of a wider one staged before it.
        const QList<QStringList> sheets = {{"a|b|c"}, {"d|e"}, {"f|g|h"}};
        for (const QStringList& sheet : sheets) {
            SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
            QVERIFY(import.stage(sheetOf(sheet)));
            const QueryResult r = import.rows();
            // rows() must report exactly columnCount()+2 columns (the ID and XH columns plus the
            // cN ones), both in the header and in each row.
            QCOMPARE(int(r.columns.size()), import.columnCount() + 2);
            QCOMPARE(int(r.rows[0].size()), import.columnCount() + 2);
        }
    }

    // ---- detection ----

    void detection_data() {
        // mode is cast to ImportMode. fields lists the expected word per column. firstRow is what
        // detectColumns() returns: the zero-based index of the row after the headings or the
        // column-number row.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("sheet");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("firstRow");

        // A heading row, then a row of Roman numerals that number the columns, then two items. The
        // first item is at index 2.
        const QStringList romanTable3 = {"序号|定额编号|项目名称|单位|数量|技工|普工|备注", "Ⅰ|Ⅱ|Ⅲ|Ⅳ|Ⅴ|Ⅵ|Ⅶ|Ⅷ",
                                         "1|1YD1-001|敷设光缆|100m|2|0.55|1.09|",
                                         "2|1YD1-002|敷设光缆|100m|3|0.6|1.2|"};
        // The column under Ⅰ and the 序号 column stay unmarked. 技工 becomes 工日, while the 普工 column
        // beside it gets no field.
        QTest::newRow("1: Roman numerals, 序号 column")
            << 1 << romanTable3 << QStringList{"", "编号", "名称", "单位", "数量", "工日", "", "备注"} << 2;
        // ASCII Roman letters work like Ⅰ, Ⅱ and so on. With no heading row the fields come from
        // the numbers alone: II is 编号, III 名称, IV 单位, V 数量, VI 工日.
        QTest::newRow("1: letter numerals")
            << 1 << QStringList{"I|II|III|IV|V|VI", "1|1YD1-001|敷设|100m|2|0.5"}
            << QStringList{"", "编号", "名称", "单位", "数量", "工日"} << 1;
        // A digit row 1 to 5 under headings counts as a column-number row, and a 序号 heading keeps
        // its column unmarked even though it is numbered 1.
        QTest::newRow("1: digits, 序号 heading keeps its column unmarked")
            << 1 << QStringList{"序号|编号|名称|单位|数量", "1|2|3|4|5", "2|1YD1-001|敷设|100m|2"}
            << QStringList{"", "编号", "名称", "单位", "数量"} << 2;
        // The 2 under the 序号 heading is ignored. The digits 3, 4 and 5 in the next columns give
        // 名称, 单位 and 数量, the same fields that III, IV and V give.
        QTest::newRow("1: digits in a 序号 column do not count")
            << 1 << QStringList{"序号|||", "2|3|4|5", "1|X|Y|Z"} << QStringList{"", "名称", "单位", "数量"}
            << 2;
        // A lone small digit in a data row does not make a column-number row. Nothing is marked
        // and detection returns 0.
        QTest::newRow("1: a quantity of 2 is no column number")
            << 1 << QStringList{"1YD1-001|敷设|100m|2", "1YD1-002|敷设|100m|3"} << QStringList{"", "", "", ""}
            << 0;
        // A numeral alone in one cell, here Ⅱ in row 1, marks its column, and the items start in
        // the row after it.
        QTest::newRow("1: Ⅱ anywhere in a column")
            << 1 << QStringList{"x|1YD1-001", "y|Ⅱ", "z|1YD1-002"} << QStringList{"", "编号"} << 2;
        // Blanks inside a heading ("单  位") do not stop the match. With no column-number row, items
        // start right after the headings.
        QTest::newRow("1: headings without a column-number row")
            << 1 << QStringList{"定额编号|项目名称|单  位|数量|备注", "1YD1-001|敷设|100m|2|"}
            << QStringList{"编号", "名称", "单位", "数量", "备注"} << 1;
        // In mode 2 the same numerals map differently: Ⅱ 名称, Ⅲ 规格, Ⅳ 单位, Ⅴ 数量, Ⅵ 单价, Ⅷ 备注, Ⅸ 编号,
        // with Ⅶ (合计) unmarked. 类别 and 来源 have no numeral and are matched by heading.
        QTest::newRow("2: materials with 类别 and 来源")
            << 2
            << QStringList{"序号|名称|规格程式|单位|数量|单价|合计|备注|编号|类别|来源",
                           "Ⅰ|Ⅱ|Ⅲ|Ⅳ|Ⅴ|Ⅵ|Ⅶ|Ⅷ|Ⅸ||", "1|光缆|GYTA-12|m|1,000|3.5|3500||CL1|光缆|甲供"}
            << QStringList{"", "名称", "规格", "单位", "数量", "单价", "", "备注", "编号", "类别", "来源"}
            << 2;
        // Mode 3 uses the same numeral layout, but the 类别 and 来源 headings give no field. With no
        // item row after the numerals, the expected result is 1.
        QTest::newRow("3: equipment has no 类别 or 来源")
            << 3
            << QStringList{"序号|名称|规格程式|单位|数量|单价|合计|备注|编号|类别|来源",
                           "Ⅰ|Ⅱ|Ⅲ|Ⅳ|Ⅴ|Ⅵ|Ⅶ|Ⅷ|Ⅸ||"}
            << QStringList{"", "名称", "规格", "单位", "数量", "单价", "", "备注", "编号", "", ""} << 1;
        // Mode 4 uses the short words 中名, 外名 and 人币 for the longer headings. 编号 and 备注 have no
        // numeral and are found by heading.
        QTest::newRow("4: imported items")
            << 4
            << QStringList{"序号|中文名称|外文名称|单位|数量|外币|人民币|编号|备注", "Ⅰ|Ⅱ|Ⅲ|Ⅳ|Ⅴ|Ⅵ|Ⅶ||",
                           "1|交换机|Switch|台|2|100|650|S1|"}
            << QStringList{"", "中名", "外名", "单位", "数量", "外币", "人币", "编号", "备注"} << 2;
        // Mode 5 has no column-number row. The synonyms 编码, 材料名称, 规格型号 and 市场价格 map to 编号, 名称, 规格
        // and 单价.
        QTest::newRow("5: library synonyms")
            << 5
            << QStringList{"编码|材料名称|规格型号|单位|市场价格|类别|来源|分类|备注",
                           "C1|光缆|12芯|m|3.5|光缆|甲供|线|"}
            << QStringList{"编号", "名称", "规格", "单位", "单价", "类别", "来源", "分类", "备注"} << 1;
        QTest::newRow("5: other synonyms")
            << 5 << QStringList{"代号|设备名称|取定规格|单位|价格", "E1|交换机|24口|台|100"}
            << QStringList{"编号", "名称", "规格", "单位", "单价"} << 1;
    }
    void detection() {
        QFETCH(int, mode);
        QFETCH(QStringList, sheet);
        QFETCH(QStringList, fields);
        QFETCH(int, firstRow);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        SpreadsheetImport import(*f.dm, *f.project, ImportMode(mode));
        QVERIFY(import.stage(sheetOf(sheet)));
        // detectColumns() marks the fields and returns the first item row in one call. Both are
        // checked against the same row of data.
        QCOMPARE(import.detectColumns(), firstRow);
        QCOMPARE(fieldsOf(import), fields);
    }

    void rightHandColumnWins() {
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
        // 编号 is marked twice, on columns 0 and 3.
        QVERIFY(import.stage(sheetOf({"L-1|敷设|m|R-1|2"})));
        mark(import, {"编号", "名称", "单位", "编号", "数量"});
        // When two columns carry the same word, columnOf returns the rightmost one, and the import
        // reads its cells ("R-1", not "L-1").
        QCOMPARE(import.columnOf(QStringLiteral("编号")), 3);
        WorkContext ctx = f.context(f.gcid);
        const ImportOutcome o = import.importTable3A(ctx);
        QVERIFY(o.done);
        QCOMPARE(f.project->scalar("SELECT BH FROM B3J WHERE ID=?1", {o.firstId}).toString(),
                 QStringLiteral("R-1"));
    }

    // The message names, in order, the key fields still unmarked for the mode. An empty message
    // means the import may proceed.
    void keyFieldsBeforeImport_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("marked");
        QTest::addColumn<QString>("message");
        QTest::newRow("1: nothing") << 1 << QStringList{"", "", ""}
                                    << QStringLiteral("请先标出编号、名称所在的列（单击列标题进行选择）。");
        QTest::newRow("1: no name") << 1 << QStringList{"编号", "", "单位"}
                                    << QStringLiteral("请先标出名称所在的列（单击列标题进行选择）。");
        QTest::newRow("1: enough") << 1 << QStringList{"编号", "名称", ""} << QString();
        QTest::newRow("2: no name") << 2 << QStringList{"编号", "", ""}
                                    << QStringLiteral("请先标出名称所在的列（单击列标题进行选择）。");
        QTest::newRow("4: no Chinese name") << 4 << QStringList{"外名", "", ""}
                                            << QStringLiteral("请先标出中名所在的列（单击列标题进行选择）。");
        QTest::newRow("5: no name") << 5 << QStringList{"单价", "", ""}
                                    << QStringLiteral("请先标出名称所在的列（单击列标题进行选择）。");
    }
    void keyFieldsBeforeImport() {
        QFETCH(int, mode);
        QFETCH(QStringList, marked);
        QFETCH(QString, message);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        SpreadsheetImport import(*f.dm, *f.project, ImportMode(mode));
        QVERIFY(import.stage(sheetOf({"a|b|c"})));
        mark(import, marked);
        QCOMPARE(import.missingKeyFieldsText(), message);
        if (message.isEmpty())
            return;
        // The B3J row count before the import shows that a refused import writes nothing.
        const int before = f.project->scalar("SELECT count(*) FROM B3J").toInt();
        WorkContext ctx = f.context(f.gcid);
        // importRows takes a list entry number: 3 when mode is 2 and 33 otherwise. It must report
        // not done while key fields are missing.
        QVERIFY(!import.importRows(&ctx, mode == 2 ? 3 : 33).done);
        QCOMPARE(f.project->scalar("SELECT count(*) FROM B3J").toInt(), before);
        // 工资 is not a field word in any mode listed here, so setField refuses it.
        QVERIFY(!import.setField(0, QStringLiteral("工资")));
    }

    // ---- schemes ----

    void schemes_data() {
        // Each scheme is raw file bytes made of "letter|word↓" lines and then a last line with the
        // sheet row at which items start. firstXH is the XH of the first staged row after the
        // scheme is applied.
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("firstXH");
        const QStringList none = {"", "", "", ""};
        // B, C and D are columns 1 to 3. The start row 3 deletes staged sheet rows 1 and 2, so the
        // first remaining row has XH 3.
        QTest::newRow("applied, start row kept")
            << QStringLiteral("B|编号↓\nC|名称↓\nD|单位↓\n3\n").toUtf8()
            << QStringList{"", "编号", "名称", "单位"} << int(SpreadsheetImport::SchemeResult::Applied) << 3;
        // Line ends may be CR LF, and column letters are read without regard to case.
        QTest::newRow("CR LF lines, lower-case letters")
            << QStringLiteral("b|编号↓\r\nc|名称↓\r\n2\r\n").toUtf8() << QStringList{"", "编号", "名称", ""}
            << int(SpreadsheetImport::SchemeResult::Applied) << 2;
        // Z lies past the four staged columns, so that line is skipped while the A line still
        // applies.
        QTest::newRow("a missing column is skipped")
            << QStringLiteral("Z|单位↓\nA|名称↓\n1\n").toUtf8() << QStringList{"名称", "", "", ""}
            << int(SpreadsheetImport::SchemeResult::Applied) << 1;
        // 单价 is not a Table 3A field, so its line is skipped. The last line needs no line end.
        QTest::newRow("a word of no field is skipped")
            << QStringLiteral("A|单价↓\nB|编号↓\n1").toUtf8() << QStringList{"", "编号", "", ""}
            << int(SpreadsheetImport::SchemeResult::Applied) << 1;
        // If the last line is not a plain row number, the whole scheme is ignored. No field is set
        // and no row is removed.
        QTest::newRow("junk last line ignores the scheme")
            << QStringLiteral("B|编号↓\n1 or 1=1\n").toUtf8() << none
            << int(SpreadsheetImport::SchemeResult::Ignored) << 1;
        // A GBK-encoded file is decoded as well as a UTF-8 one.
        QTest::newRow("GBK file") << toGbk(QStringLiteral("B|编号↓\r\nC|名称↓\r\n4\r\n"))
                                  << QStringList{"", "编号", "名称", ""}
                                  << int(SpreadsheetImport::SchemeResult::Applied) << 4;
        // An existing but empty file gives Ignored, which differs from None, the result when no
        // file exists.
        QTest::newRow("empty file") << QByteArray() << none << int(SpreadsheetImport::SchemeResult::Ignored)
                                    << 1;
    }
    void schemes() {
        QFETCH(QByteArray, scheme);
        QFETCH(QStringList, fields);
        QFETCH(int, result);
        QFETCH(int, firstXH);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
        // The scheme file is written before staging. Its path depends only on the mode, and it is
        // checked to end in the fixed Table 3A name.
        QVERIFY(writeFile(import.schemePath(), scheme));
        QVERIFY(import.schemePath().endsWith(QStringLiteral("/读Excel方案(表三甲).dat")));
        QVERIFY(import.stage(sheetOf({"h|编号|名称|单位", "1|a|b|c", "2|d|e|f", "3|g|h|i"})));
        QCOMPARE(int(import.applyScheme()), result);
        QCOMPARE(fieldsOf(import), fields);
        // The XH of the first staged row shows how many leading rows the start line removed.
        QCOMPARE(import.rows().value(0, "XH").toInt(), firstXH);
    }

    void schemeSavedThenApplied() {
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        const QStringList sheet = {"报价单", "编号|名称|单位|数量", "1YD1-001|敷设|100m|2"};
        SpreadsheetImport first(*f.dm, *f.project, ImportMode::Table3A);
        // applyScheme() may be called before stage(). With no file it returns None.
        QCOMPARE(int(first.applyScheme()), int(SpreadsheetImport::SchemeResult::None));
        QVERIFY(first.stage(sheetOf(sheet)));
        mark(first, {"编号", "名称", "单位", "数量"});
        // The heading rows deleted by hand: the next sheet of this layout starts at row 3.
        first.deleteRows({1, 2});
        // With no file yet, nothing is asked and the prompt shows only a success text.
        QVERIFY(first.saveScheme(&f.prompt));
        QCOMPARE(f.prompt.texts(), QStringList{"保存方案成功。"});
        // One line per marked column, written as column letter, "|", then the word with ↓, all
        // ending in LF, and then the start row.
        QCOMPARE(QString::fromUtf8(readFile(first.schemePath())),
                 QStringLiteral("A|编号↓\nB|名称↓\nC|单位↓\nD|数量↓\n3\n"));
        first.dropStaging();

        // Declining the overwrite leaves the file alone.
        SpreadsheetImport second(*f.dm, *f.project, ImportMode::Table3A);
        QVERIFY(second.stage(sheetOf(sheet)));
        // Applying the saved scheme to the same layout marks the four columns and deletes the two
        // leading rows, leaving one item row.
        QCOMPARE(int(second.applyScheme()), int(SpreadsheetImport::SchemeResult::Applied));
        QCOMPARE(fieldsOf(second), (QStringList{"编号", "名称", "单位", "数量"}));
        QCOMPARE(second.rowCount(), 1);
        // Unmarking column D makes the next save differ from the file, so an overwrite can be
        // seen.
        second.setField(3, QString());
        f.prompt.clear();
        // The queued answer No is given to the overwrite question that saveScheme asks because the
        // file exists.
        f.prompt.answers.push_back(Answer::No);
        QVERIFY(!second.saveScheme(&f.prompt));
        QCOMPARE(f.prompt.messages.size(), 1);
        // The question text is followed by CR LF and the full scheme path.
        QCOMPARE(f.prompt.messages[0].text,
                 QStringLiteral("已有此方案，是否冲掉？\r\n") + second.schemePath());
        QVERIFY(readFile(second.schemePath()).contains("D|"));
        // With Yes the file is rewritten, and the unmarked column D is left out.
        f.prompt.answers.push_back(Answer::Yes);
        QVERIFY(second.saveScheme(&f.prompt));
        QCOMPARE(QString::fromUtf8(readFile(second.schemePath())),
                 QStringLiteral("A|编号↓\nB|名称↓\nC|单位↓\n3\n"));
        // Schemes are per mode.
        SpreadsheetImport library(*f.dm, *f.project, ImportMode::Library);
        // Each mode has its own scheme file, so the Library mode finds none from the Table 3A
        // saves.
        QVERIFY(!library.schemeExists());
        QVERIFY(library.schemePath().endsWith(QStringLiteral("/读Excel方案(设备材料库).dat")));
    }

    // ---- Table 3A ----

    void table3ARows_data() {
        // Each row is staged as one sheet row with the columns 编号, 名称, 单位, 数量 and 工日. sl and jg
        // are the expected quantity and labour.
        QTest::addColumn<QString>("row"); // 编号|名称|单位|数量|工日
        QTest::addColumn<bool>("imported");
        QTest::addColumn<QVariant>("sl");
        QTest::addColumn<double>("jg");
        QTest::newRow("plain") << "X-1|挖沟|m3|12.5|0.3" << true << QVariant(12.5) << 0.3;
        QTest::newRow("thousands") << "X-1|挖沟|m3|1,234|0.3" << true << QVariant(1234.0) << 0.3;
        QTest::newRow("negative") << "X-1|挖沟|m3|-3|0.3" << true << QVariant(-3.0) << 0.3;
        // Labour that does not parse is read as 0 and the row is kept. Quantity that does not
        // parse drops the row, as the quantity cases below show.
        QTest::newRow("junk labour reads 0") << "X-1|挖沟|m3|2|约0.3" << true << QVariant(2.0) << 0.0;
        QTest::newRow("empty labour reads 0") << "X-1|挖沟|m3|2|" << true << QVariant(2.0) << 0.0;
        QTest::newRow("no number") << "|挖沟|m3|2|0.3" << false << QVariant() << 0.0;
        QTest::newRow("no name") << "X-1||m3|2|0.3" << false << QVariant() << 0.0;
        // A unit of only blanks counts as empty and drops the row.
        QTest::newRow("no unit") << "X-1|挖沟| |2|0.3" << false << QVariant() << 0.0;
        QTest::newRow("quantity words") << "X-1|挖沟|m3|abc|0.3" << false << QVariant() << 0.0;
        QTest::newRow("empty quantity") << "X-1|挖沟|m3||0.3" << false << QVariant() << 0.0;
    }
    void table3ARows() {
        QFETCH(QString, row);
        QFETCH(bool, imported);
        QFETCH(QVariant, sl);
        QFETCH(double, jg);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
        QVERIFY(import.stage(sheetOf({row})));
        mark(import, {"编号", "名称", "单位", "数量", "工日"});
        WorkContext ctx = f.context(f.gcid);
        const ImportOutcome o = import.importTable3A(ctx);
        QVERIFY(o.done);
        QCOMPARE(o.imported, imported ? 1 : 0);
        // Each single row is either imported or pruned, never both.
        QCOMPARE(o.pruned, imported ? 0 : 1);
        if (!imported) {
            // prunedRows lists sheet row numbers (XH), not staging IDs.
            QCOMPARE(o.prunedRows, QList<int>{1});
            return;
        }
        const QueryResult r =
            f.project->query("SELECT SL, JG, PG, JGHJ, ZLID, ID FROM B3J WHERE ID=?1", {o.firstId});
        QCOMPARE(r.value(0, "SL").toDouble(), sl.toDouble());
        QCOMPARE(r.value(0, "JG").toDouble(), jg);
        // PG stays 0 for these items, whatever the sheet holds.
        QCOMPARE(r.value(0, "PG").toDouble(), 0.0);
        // JGHJ is SL × JG rounded to two decimals. For example 12.5 × 0.3 = 3.75 and 1234 × 0.3 =
        // 370.2.
        QCOMPARE(r.value(0, "JGHJ").toDouble(), std::round(sl.toDouble() * jg * 100) / 100);
        // ZLID is the key that itemKey builds from the new row's own ID.
        QCOMPARE(r.value(0, "ZLID").toString(), itemKey(o.firstId));
    }

    void table3APrunedCountAndPositions() {
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        WorkContext ctx = f.context(f.gcid);
        // Two items are there already.
        for (int px = 2; px <= 3; ++px)
            f.project->exec(
                "INSERT INTO B3J(GCID,ZLID,FLID,BH,XM,DW,SL,PX) VALUES(?1,'','','OLD','旧','m',1,?2)",
                {f.gcid, px});
        SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
        // Sheet rows XH 1 to 6 are the heading, A-1, an empty row, A-2 with quantity "abc", A-3
        // and A-4. Staging IDs follow the same numbers.
        QVERIFY(import.stage(
            sheetOf({"编号|名称|单位|数量", "A-1|一|m|1", "", "A-2|二|m|abc", "A-3|三|m|3", "A-4|四|m|4"})));
        // Detection finds the heading row, so items start at index 1.
        QCOMPARE(import.detectColumns(), 1);
        import.deleteRows({5}); // the user dropped a row in the grid
        // Staging ID 5 (A-3) was deleted before import, so only A-1 and A-4 remain as items.
        const ImportOutcome o = import.importTable3A(ctx);
        QVERIFY(o.done);
        QCOMPARE(o.imported, 2);
        // "abc" is counted; the heading row found by detection and the empty row are not.
        QCOMPARE(o.pruned, 1);
        QCOMPARE(o.prunedRows, (QList<int>{4}));
        // prunedText puts the imported count, the pruned count and the pruned sheet row numbers
        // into one message.
        QCOMPARE(
            import.prunedText(o),
            QStringLiteral("已读入2行；另有1行因编号、名称或单位为空，或数量不是数字而未读入（行号：4）。"));
        QStringList rows;
        // The PX range and the LS filter leave out blank LS lines and rows outside that PX band.
        for (const auto& r :
             f.project
                 ->query("SELECT BH, PX FROM B3J WHERE GCID=?1 AND PX>-555 AND PX<666660 AND ZLID NOT "
                         "LIKE 'LS%' ORDER BY PX",
                         {f.gcid})
                 .rows)
            rows << r[0].toString() + QLatin1Char(':') + r[1].toString();
        // m = 3; staging IDs 2 and 6 give 5 and 9: the dropped rows leave their gaps.
        QCOMPARE(rows, (QStringList{"OLD:2", "OLD:3", "A-1:5", "A-4:9"}));
        // firstPx is the PX of the first new row: 3 + staging ID 2 = 5.
        QCOMPARE(o.firstPx, 5);
        // A Table 3A import marks the context's table3A flag as changed.
        QCOMPARE(ctx.marks.table3A, kMarkChanged);
    }

    void table3ATakesOverTheEmptyBlankLine() {
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        // A new work starts with one blank line.
        seedNewWorkTable3(*f.dm, *f.project, f.gcid, QStringLiteral("1YD1"));
        QCOMPARE(
            f.project->scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND ZLID LIKE 'LS%'", {f.gcid}).toInt(),
            1);
        SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
        QVERIFY(import.stage(sheetOf({"A-1|一|m|1"})));
        mark(import, {"编号", "名称", "单位", "数量"});
        WorkContext ctx = f.context(f.gcid);
        // The first item takes over the blank line's position, PX 1, and the blank line itself is
        // removed.
        const ImportOutcome o = import.importTable3A(ctx);
        QVERIFY(o.done);
        QCOMPARE(o.firstPx, 1);
        QCOMPARE(
            f.project->scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND ZLID LIKE 'LS%'", {f.gcid}).toInt(),
            0);
    }

    void table3ALibraryItems_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("known");
        QTest::addColumn<double>("jg");
        // A known number uses the library's labour only when the sheet's labour cell is empty. The
        // name and unit always come from the sheet.
        QTest::newRow("library item, sheet labour") << "1YD1-001|管道光缆（报价）|千米|2|0.7"
                                                    << "" << true << 0.7;
        QTest::newRow("library item, no labour in the cell") << "1YD1-001|管道光缆|千米|2|"
                                                             << "" << true << 0.55;
        // The prefix "cs" makes the import fill the variant's columns (csSL, csJG and so on)
        // instead of the plain ones.
        QTest::newRow("library item, review variant") << "1YD1-001|管道光缆|千米|2|"
                                                      << "cs" << true << 0.55;
        QTest::newRow("unknown number keeps the sheet") << "9ZZ9-999|自编子目|项|2|1.5"
                                                        << "" << false << 1.5;
    }
    void table3ALibraryItems() {
        QFETCH(QString, row);
        QFETCH(QString, prefix);
        QFETCH(bool, known);
        QFETCH(double, jg);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
        QVERIFY(import.stage(sheetOf({row})));
        mark(import, {"编号", "名称", "单位", "数量", "工日"});
        // The second argument of context() is the variant prefix that the SELECT below puts in
        // front of the quantity and price columns.
        WorkContext ctx = f.context(f.gcid, prefix);
        const ImportOutcome o = import.importTable3A(ctx);
        QVERIFY(o.done);
        const QStringList cells = row.split('|');
        // The bz columns hold the library's own values, whichever variant is active.
        const QueryResult r = f.project->query(
            QStringLiteral("SELECT BH, XM, DW, FLID, bzJG, bzPG, bzFLID, %1SL AS S, %1JG AS J, %1PG AS P, "
                           "%1JGHJ AS JH, %1PGHJ AS PH FROM B3J WHERE ID=?1")
                .arg(prefix),
            {o.firstId});
        QCOMPARE(r.value(0, "XM").toString(), cells[1]);
        QCOMPARE(r.value(0, "DW").toString(), cells[2]);
        QCOMPARE(r.value(0, "S").toDouble(), 2.0);
        QCOMPARE(r.value(0, "J").toDouble(), jg);
        // JH is 2 × jg rounded to two decimals: 1.4 for 0.7, 1.1 for 0.55 and 3 for 1.5.
        QCOMPARE(r.value(0, "JH").toDouble(), std::round(2 * jg * 100) / 100);
        // B3Y_B holds the lines attached to the new item through DEID.
        const int lines = f.project->scalar("SELECT count(*) FROM B3Y_B WHERE DEID=?1", {o.firstId}).toInt();
        if (known) {
            // A known number takes its chapter, FLID 010101, from the library, both in FLID and in
            // bzFLID.
            QCOMPARE(r.value(0, "FLID").toString(), QStringLiteral("010101"));
            QCOMPARE(r.value(0, "bzFLID").toString(), QStringLiteral("010101"));
            QCOMPARE(r.value(0, "bzJG").toDouble(), 0.55);
            QCOMPARE(r.value(0, "bzPG").toDouble(), 1.09);
            // 普工 comes from the library (1.09), and its total is 2 × 1.09 = 2.18.
            QCOMPARE(r.value(0, "P").toDouble(), 1.09);
            QCOMPARE(r.value(0, "PH").toDouble(), 2.18);
            // One line is copied for each deCJB entry of the number whose MR is not zero.
            QCOMPARE(lines,
                     f.project->scalar("SELECT count(*) FROM deCJB WHERE BH='1YD1-001' AND MR<>0").toInt());
            QVERIFY(lines > 0);
        } else {
            // An unknown number keeps only the sheet's values: no chapter, no library labour, no
            // lines.
            QCOMPARE(r.value(0, "FLID").toString(), QString());
            QCOMPARE(r.value(0, "bzJG").toDouble(), 0.0);
            QCOMPARE(r.value(0, "P").toDouble(), 0.0);
            QCOMPARE(lines, 0);
        }
    }

    // The column-number row found the columns; it and the rows above it mean no item, however
    // the rows are chosen: detected, under a scheme, repeated on a later page, or selected.
    void markerRowNeverAnItem_data() {
        // scheme is empty when columns are detected. selected lists staging IDs to keep. expected
        // lists the BH or MC values of the new rows in PX order, and pruned the expected pruned
        // count.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("sheet");
        QTest::addColumn<QByteArray>("scheme"); // empty: the columns are detected
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("expected"); // BH (Table 3A) or MC (Table 4) of the new rows
        QTest::addColumn<int>("pruned");
        const QString heading = QStringLiteral("序号|定额编号|项目名称|单位|数量|技工工日|备注");
        // A note row sits above the headings and a digit row below them. Only the item after the
        // digit row is imported, and the note row is not counted as pruned.
        QTest::newRow("1: digits under the headings, a note above")
            << 1
            << QStringList{"|说明|见附注|项|1||", heading, "1|2|3|4|5|6|7",
                           "1|1YD1-001|敷设管道光缆|100m|2||"}
            << QByteArray() << QList<int>{} << QStringList{"1YD1-001"} << 0;
        QTest::newRow("1: Roman numerals")
            << 1 << QStringList{heading, "Ⅰ|Ⅱ|Ⅲ|Ⅳ|Ⅴ|Ⅵ|Ⅶ", "1|1YD1-001|敷设管道光缆|100m|2||"} << QByteArray()
            << QList<int>{} << QStringList{"1YD1-001"} << 0;
        // The heading and digit rows come again before the second item. Neither becomes an item,
        // and one row of that repeated pair is counted as pruned.
        QTest::newRow("1: repeated on a second page")
            << 1 << QStringList{heading, "1|2|3|4|5|6|7", "1|1YD1-001|敷设|100m|2||",
                                heading, "1|2|3|4|5|6|7", "2|1YD1-002|敷设|100m|3||"}
            << QByteArray() << QList<int>{} << QStringList{"1YD1-001", "1YD1-002"} << 1;
        // The scheme's start row 1 keeps the digit row staged, yet it is still not imported.
        QTest::newRow("1: a scheme that starts above it")
            << 1 << QStringList{"1|2|3|4|5|6|7", "1|1YD1-001|敷设|100m|2||"}
            << QStringLiteral("B|编号↓\nC|名称↓\nD|单位↓\nE|数量↓\nF|工日↓\n1\n").toUtf8() << QList<int>{}
            << QStringList{"1YD1-001"} << 0;
        // Staging IDs 1 to 3 keep the heading, the digit row and the first item. Only the item is
        // imported, and nothing is counted as pruned.
        QTest::newRow("1: selected with an item")
            << 1
            << QStringList{heading, "1|2|3|4|5|6|7", "1|1YD1-001|敷设|100m|2||", "2|1YD1-002|敷设|100m|3||"}
            << QByteArray() << QList<int>{1, 2, 3} << QStringList{"1YD1-001"} << 0;
        // Mode 2 writes to B4, and its digit row maps columns the same way as its Roman numerals
        // do.
        QTest::newRow("2: material list")
            << 2
            << QStringList{"序号|名称|规格程式|单位|数量|单价|合计|备注|编号", "1|2|3|4|5|6|7|8|9",
                           "1|光缆|GYTA-12|m|1000|3.5|3500||CL1"}
            << QByteArray() << QList<int>{} << QStringList{"光缆"} << 0;
    }
    void markerRowNeverAnItem() {
        QFETCH(int, mode);
        QFETCH(QStringList, sheet);
        QFETCH(QByteArray, scheme);
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, expected);
        QFETCH(int, pruned);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        SpreadsheetImport import(*f.dm, *f.project, ImportMode(mode));
        if (!scheme.isEmpty())
            QVERIFY(writeFile(import.schemePath(), scheme));
        QVERIFY(import.stage(sheetOf(sheet)));
        if (scheme.isEmpty())
            import.detectColumns();
        else
            QCOMPARE(int(import.applyScheme()), int(SpreadsheetImport::SchemeResult::Applied));
        // keepOnly takes qint64 staging IDs, so the int list is converted before it is passed.
        if (!selected.isEmpty())
            import.keepOnly(QList<qint64>(selected.begin(), selected.end()));
        WorkContext ctx = f.context(f.gcid);
        // Entry 3 is passed in both modes. The mode decides whether B3J or B4 receives the rows.
        const ImportOutcome o = import.importRows(&ctx, 3);
        QVERIFY(o.done);
        // ID >= firstId selects only the rows this import inserted.
        const QString sql = mode == 1
                                ? QStringLiteral("SELECT BH FROM B3J WHERE GCID=?1 AND ID>=?2 AND "
                                                 "PX<666660 ORDER BY PX")
                                : QStringLiteral("SELECT MC FROM B4 WHERE GCID=?1 AND ID>=?2 ORDER BY PX");
        QStringList got;
        for (const auto& r : f.project->query(sql, {f.gcid, o.firstId}).rows)
            got << r[0].toString();
        QCOMPARE(got, expected);
        QCOMPARE(o.imported, int(expected.size()));
        QCOMPARE(o.pruned, pruned);
        // Every number is in the library: nothing to ask.
        QCOMPARE(f.prompt.texts(), QStringList());
    }

    // Blanks inside a quota number (a space, a full-width or no-break blank, a zero-width one)
    // are taken out before the number is looked up, and the row stores the library's number.
    void quotaNumberBlanks_data() {
        // Each number is 1YD3-002 with a blank of a different kind at a different place.
        QTest::addColumn<QString>("number");
        QTest::newRow("space after the dash") << QStringLiteral("1YD3- 002");
        QTest::newRow("full-width blank") << QStringLiteral("1YD3-\u3000002");
        QTest::newRow("no-break space") << QStringLiteral("1YD3\u00A0-002");
        QTest::newRow("inside the serial") << QStringLiteral("1YD3-00 2");
        QTest::newRow("zero-width space") << QStringLiteral("\u200B1YD3-002");
        QTest::newRow("tab") << QStringLiteral("1YD3\t-002");
    }
    void quotaNumberBlanks() {
        QFETCH(QString, number);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
        sheets::Sheet s = sheetOf({"x|敷设|100m|2|"});
        // The first cell is replaced after sheetOf, which only splits on "|", so it holds the
        // exact blank character under test.
        s.rows[0][0] = number;
        QVERIFY(import.stage(s));
        mark(import, {"编号", "名称", "单位", "数量", "工日"});
        WorkContext ctx = f.context(f.gcid);
        const ImportOutcome o = import.importTable3A(ctx);
        QVERIFY(o.done);
        QCOMPARE(o.imported, 1);
        // Once the blanks are removed the number is found in the library, so nothing is listed as
        // unknown and nothing is asked.
        QVERIFY(o.unknown.isEmpty());
        QCOMPARE(f.prompt.texts(), QStringList());
        const QueryResult r = f.project->query("SELECT BH, JG, FLID FROM B3J WHERE ID=?1", {o.firstId});
        // BH stores the number without blanks, as the library spells it.
        QCOMPARE(r.value(0, "BH").toString(), QStringLiteral("1YD3-002"));
        // With the sheet's labour cell empty, JG comes from the deB entry of the number.
        QCOMPARE(r.value(0, "JG").toDouble(),
                 f.project->scalar("SELECT JG FROM deB WHERE BH='1YD3-002'").toDouble());
        QVERIFY(r.value(0, "JG").toDouble() > 0);
        QVERIFY(!r.value(0, "FLID").toString().isEmpty());
        QVERIFY(f.project->scalar("SELECT count(*) FROM B3Y_B WHERE DEID=?1", {o.firstId}).toInt() > 0);
    }

    void nearestQuotaNumbers_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("nearest");
        // The chapter 1YD9 does not exist. The nearest chapter in the volume is 1YD4, and then its
        // nearest serial, 019.
        QTest::newRow("chapter missing: nearest chapter, then serial") << "1YD9-999"
                                                                       << "1YD4-019";
        // 019 is 1 away from 020 and 9 away from 010, so distance decides, not digits in common.
        QTest::newRow("serial missing: closest serial, not shared digits") << "1YD3-019"
                                                                           << "1YD3-020";
        // A serial beyond every serial of the chapter takes the last one, 025.
        QTest::newRow("beyond the last serial") << "1YD3-100"
                                                << "1YD3-025";
        // Case is folded. The serial 0011 reads as 11, which is 1 away from 010 and 9 from 020.
        QTest::newRow("an extra digit, lower case") << "1yd3-0011"
                                                    << "1YD3-010";
        // 015 is 5 away from both 010 and 020, and the smaller one is chosen.
        QTest::newRow("a tie takes the smaller") << "1YD3-015"
                                                 << "1YD3-010";
        // Volume 2YD has only chapter 5, so 2YD6-001 falls to 2YD5-001.
        QTest::newRow("another volume's chapter") << "2YD6-001"
                                                  << "2YD5-001";
        // Blanks are removed before matching, so 2YD6- 012 gives the same answer as 2YD6-012
        // would, 2YD5-012.
        QTest::newRow("blanks inside") << "2YD6- 012"
                                       << "2YD5-012";
        // A number that matches nothing in the library, and an empty number, both give "".
        QTest::newRow("nothing alike") << "XYZ-1"
                                       << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void nearestQuotaNumbers() {
        QFETCH(QString, number);
        QFETCH(QString, nearest);
        const QStringList library = {"1YD1-001", "1YD1-040", "1YD3-001", "1YD3-010", "1YD3-020",
                                     "1YD3-025", "1YD4-019", "2YD5-001", "2YD5-012"};
        QCOMPARE(nearestQuotaNumber(number, library), nearest);
    }

    // Numbers the library lacks are listed (sheet row, number as typed, nearest library number)
    // before anything is written; the rows are kept as items without library data, dropped, or
    // the import is given up.
    void unknownNumbers_data() {
        // answer is the reply to the unknown-numbers question: Yes keeps the rows, No drops them,
        // Cancel gives up the whole import.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("chooser"); // the window's list instead of the prompt's question
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("keep") << int(Answer::Yes) << false
                              << QStringList{"1YD1-001", "1YD9-999", "XYZ", "1YD3-002"};
        QTest::newRow("drop") << int(Answer::No) << false << QStringList{"1YD1-001", "1YD3-002"};
        QTest::newRow("cancel") << int(Answer::Cancel) << false << QStringList{};
        QTest::newRow("drop in the window's list")
            << int(Answer::No) << true << QStringList{"1YD1-001", "1YD3-002"};
    }
    void unknownNumbers() {
        QFETCH(int, answer);
        QFETCH(bool, chooser);
        QFETCH(QStringList, expected);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
        // Sheet rows XH 1 to 5 are the heading, a library number, 1YD9-999, " XYZ " with blanks
        // around it, and "1YD3- 002", which is known once its blanks are removed.
        QVERIFY(import.stage(
            sheetOf({"编号|名称|单位|数量|工日", "1YD1-001|敷设|100m|2|", "1YD9-999|自编一|项|1|",
                     " XYZ |自编二|项|1|1.5", "1YD3- 002|敷设|100m|1|"})));
        QCOMPARE(import.detectColumns(), 1);
        QList<UnknownQuotaNumber> listed;
        // Records the list it is given, and maps No to Drop and every other answer to Keep. Cancel
        // is not used with the chooser.
        const auto answerList = [&](const QList<UnknownQuotaNumber>& unknown) {
            listed = unknown;
            return Answer(answer) == Answer::No ? UnknownNumbersChoice::Drop : UnknownNumbersChoice::Keep;
        };
        // When unknownNumbersChooser is set it is used in place of the prompt. Otherwise the
        // queued answer replies to the prompt's question.
        if (chooser)
            import.unknownNumbersChooser = answerList;
        else
            f.prompt.answers.push_back(Answer(answer));
        const int before = f.project->scalar("SELECT count(*) FROM B3J").toInt();
        WorkContext ctx = f.context(f.gcid);
        const ImportOutcome o = import.importTable3A(ctx);

        // The unknown list is filled before any reply, even on Cancel. Each entry holds the XH,
        // the number trimmed, and the nearest library number.
        QCOMPARE(o.unknown.size(), 2);
        QCOMPARE(o.unknown[0].row, 3);
        QCOMPARE(o.unknown[0].number, QStringLiteral("1YD9-999"));
        QCOMPARE(o.unknown[0].nearest, QStringLiteral("1YD4-019"));
        QCOMPARE(o.unknown[1].row, 4);
        QCOMPARE(o.unknown[1].number, QStringLiteral("XYZ"));
        // XYZ has no nearest number, so its line in the question has no nearest part.
        QCOMPARE(o.unknown[1].nearest, QString());
        if (chooser) {
            QCOMPARE(listed.size(), 2);
            QCOMPARE(f.prompt.texts(), QStringList());
        } else {
            QCOMPARE(f.prompt.texts(),
                     QStringList{
                         "以下2行的定额编号在定额库中没有：\n第3行 1YD9-999（最接近：1YD4-019）\n第4行 XYZ\n"
                         "是否保留这些行？\n是：作为库外子目读入；否：舍弃这些行；取消：不读入。"});
        }
        // On Cancel nothing is written, and done and cancelled tell this case apart from a
        // failure.
        if (Answer(answer) == Answer::Cancel) {
            QVERIFY(!o.done);
            QVERIFY(o.cancelled);
            QCOMPARE(f.project->scalar("SELECT count(*) FROM B3J").toInt(), before);
            return;
        }
        QVERIFY(o.done);
        // unknownDropped is true only when the rows were dropped. Dropped unknown rows do not
        // count as pruned.
        QCOMPARE(o.unknownDropped, Answer(answer) == Answer::No);
        QCOMPARE(o.pruned, 0);
        QStringList got;
        for (const auto& r :
             f.project
                 ->query("SELECT BH, PX FROM B3J WHERE GCID=?1 AND ID>=?2 AND PX<666660 ORDER BY PX",
                         {f.gcid, o.firstId})
                 .rows)
            got << r[0].toString();
        QCOMPARE(got, expected);
        if (Answer(answer) == Answer::Yes) {
            // Kept as typed (without blanks): the sheet's labour, no chapter, no lines.
            const QueryResult r =
                f.project->query("SELECT BH, JG, coalesce(FLID,'') AS F, (SELECT count(*) FROM B3Y_B y WHERE "
                                 "y.DEID=B3J.ID) AS N "
                                 "FROM B3J WHERE GCID=?1 AND BH IN ('1YD9-999','XYZ') ORDER BY PX",
                                 {f.gcid});
            QCOMPARE(int(r.size()), 2);
            QCOMPARE(r.value(0, "JG").toDouble(), 0.0);
            QCOMPARE(r.value(1, "JG").toDouble(), 1.5);
            for (size_t i = 0; i < r.size(); ++i) {
                QCOMPARE(r.value(i, "F").toString(), QString());
                QCOMPARE(r.value(i, "N").toInt(), 0);
            }
        }
    }

    void selectionImportsOnlyThoseRows() {
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table3A);
        QVERIFY(import.stage(sheetOf({"A-1|一|m|1", "A-2|二|m|2", "A-3|三|m|3"})));
        mark(import, {"编号", "名称", "单位", "数量"});
        import.keepOnly({1, 3});
        WorkContext ctx = f.context(f.gcid);
        const ImportOutcome o = import.importTable3A(ctx);
        QCOMPARE(o.imported, 2);
        QCOMPARE(o.pruned, 0);
        // group_concat over the ordered subquery lists the new BH values in PX order.
        QCOMPARE(f.project
                     ->scalar("SELECT group_concat(BH) FROM (SELECT BH FROM B3J WHERE GCID=?1 AND BH LIKE "
                              "'A-%' ORDER BY PX)",
                              {f.gcid})
                     .toString(),
                 QStringLiteral("A-1,A-3"));
    }

    // ---- Table 4 lists and libraries ----

    void table4Lists_data() {
        // entry is the list number passed to table4ImportMode and importTable4. expected lists the
        // twelve B4 values joined by "|", or is "dropped".
        QTest::addColumn<int>("entry");
        QTest::addColumn<QStringList>("marked");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("expected"); // DH|MC|GG|DW|SL|JG|WBJG|JE|WBJE|LB|LY|BeiZhu or "dropped"
        const QStringList materials = {"编号", "名称", "规格", "单位", "数量",
                                       "单价", "类别", "来源", "备注"};
        // 1,000 is read as 1000, and 3.456 is rounded to 3.46 (b4CLXSW is set to 2 below). JE =
        // 1000 × 3.46 = 3460. The names 光缆 and 甲供 become 10 in LB and LY.
        QTest::newRow("materials, names of category and source")
            << 3 << materials << "CL1|光缆|GYTA-12|m|1,000|3.456|光缆|甲供|甲方"
            << "CL1|光缆|GYTA-12|m|1000|3.46|0|3460|0|10|10|甲方";
        // Numeric cells in the 类别 and 来源 columns are stored as they are (20), and JE = 2 × 5 = 10.
        QTest::newRow("materials, codes") << 3 << materials << "|电缆||m|2|5|20|20|"
                                          << "|电缆||m|2|5|0|10|0|20|20|";
        QTest::newRow("materials, unknown names read 0") << 3 << materials << "|电缆||m|2|5|铜缆|自购|"
                                                         << "|电缆||m|2|5|0|10|0|0|0|";
        // An empty price reads 0 and the row is kept with JE 0. Price words, in the next case,
        // drop the row instead.
        QTest::newRow("materials, empty price reads 0") << 3 << materials << "|电缆||m|2||||"
                                                        << "|电缆||m|2|0|0|0|0|0|0|";
        QTest::newRow("materials, price words drop the row") << 3 << materials << "|电缆||m|2|面议|||"
                                                             << "dropped";
        QTest::newRow("materials, no unit drops the row") << 3 << materials << "|电缆|||2|5|||"
                                                          << "dropped";
        // Entry 13 reads grouped digits the same way: 1,500 gives 1500 and JE = 2 × 1500 = 3000.
        QTest::newRow("installed equipment")
            << 13 << QStringList{"编号", "名称", "规格", "单位", "数量", "单价", "备注"}
            << "E1|交换机|24口|台|2|1,500|"
            << "E1|交换机|24口|台|2|1500|0|3000|0|0|0|";
        const QStringList imported = {"编号", "中名", "外名", "单位", "数量", "外币", "人币", "备注"};
        // With b4WBHL 650 set below, a foreign price of 100 gives JG = 100 × 650 / 100 = 650. The
        // totals are 2 × 650 = 1300 and 2 × 100 = 200.
        QTest::newRow("imported, foreign price converted at the rate")
            << 33 << imported << "I1|交换机|Switch|台|2|100||"
            << "I1|交换机|Switch|台|2|650|100|1300|200|0|0|";
        // Only the yuan price 650 is given, and the foreign price is worked back as 650 × 100 /
        // 650 = 100.
        QTest::newRow("imported, yuan converted back") << 33 << imported << "I1|交换机|Switch|台|2||650|"
                                                       << "I1|交换机|Switch|台|2|650|100|1300|200|0|0|";
        // Entry 43 keeps both prices as read (700 and 100) even though they do not match the rate.
        QTest::newRow("imported, both as read") << 43 << imported << "I1|交换机|Switch|台|2|100|700|"
                                                << "I1|交换机|Switch|台|2|700|100|1400|200|0|0|";
    }
    void table4Lists() {
        QFETCH(int, entry);
        QFETCH(QStringList, marked);
        QFETCH(QString, row);
        QFETCH(QString, expected);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        // Resets the work's rate and decimal parameters to known values, so the price cases above
        // have fixed inputs.
        f.project->exec("DELETE FROM GCCS WHERE GCID=?1 AND csName IN ('b4WBHL','b4CLXSW')", {f.gcid});
        f.project->exec("INSERT INTO GCCS(GCID,csName,csValue) VALUES(?1,'b4WBHL','650'),(?1,'b4CLXSW','2')",
                        {f.gcid});
        ImportMode mode;
        // table4ImportMode returns false for an entry it does not know, and otherwise gives the
        // mode to construct with.
        QVERIFY(table4ImportMode(entry, &mode));
        SpreadsheetImport import(*f.dm, *f.project, mode);
        QVERIFY(import.stage(sheetOf({row})));
        mark(import, marked);
        WorkContext ctx = f.context(f.gcid);
        const ImportOutcome o = import.importTable4(ctx, entry);
        QVERIFY(o.done);
        if (expected == QLatin1String("dropped")) {
            QCOMPARE(o.imported, 0);
            QCOMPARE(o.pruned, 1);
            return;
        }
        QCOMPARE(o.imported, 1);
        const QueryResult r = f.project->query(
            "SELECT coalesce(DH,''), MC, coalesce(GG,''), coalesce(DW,''), SL, JG, WBJG, JE, WBJE, LB, LY, "
            "coalesce(BeiZhu,''), ZLID, FLID, XMLX, ID, csSL FROM B4 WHERE ID=?1",
            {o.firstId});
        QStringList got;
        // Doubles go through QString::number, so 1000.0 prints as "1000". The other values use
        // toString.
        for (int c = 0; c < 12; ++c) {
            const QVariant v = r.rows[0][c];
            got << (v.typeId() == QMetaType::Double ? QString::number(v.toDouble()) : v.toString());
        }
        QCOMPARE(got.join('|'), expected);
        // ZLID is the new ID padded with zeros to five digits, so ID 7 gives "00007".
        QCOMPARE(r.rows[0][12].toString(), QStringLiteral("%1").arg(o.firstId, 5, 10, QChar('0')));
        QCOMPARE(r.rows[0][13].toString(), r.rows[0][12].toString());
        // XMLX records the entry the row was imported for.
        QCOMPARE(r.rows[0][14].toInt(), entry);
        // A line comes in as the working variant types it.
        QCOMPARE(r.rows[0][16].toDouble(), 0.0);
        // Entries from 33 up mark the imported list as changed, and lower entries mark the
        // domestic list.
        QCOMPARE(entry >= 33 ? ctx.marks.table4Imported : ctx.marks.table4Domestic, kMarkChanged);
    }

    void table4TakesOverTheBlankLineAndKeepsGaps() {
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        WorkContext ctx = f.context(f.gcid);
        // An existing item at PX 1 and an LS blank line at PX 2, both with XMLX 3.
        f.project->exec(
            "INSERT INTO B4(GCID,ZLID,FLID,MC,DW,SL,XMLX,PX) VALUES(?1,'00001','00001','旧','m',1,3,1)",
            {f.gcid});
        f.project->exec("INSERT INTO B4(GCID,ZLID,FLID,XMLX,PX) VALUES(?1,'LS00002','LS00002',3,2)",
                        {f.gcid});
        SpreadsheetImport import(*f.dm, *f.project, ImportMode::Table4Materials);
        // 乙 has quantity "x" and is pruned.
        QVERIFY(import.stage(sheetOf({"甲|m|1", "乙|m|x", "丙|m|3"})));
        mark(import, {"名称", "单位", "数量"});
        const ImportOutcome o = import.importTable4(ctx, 3);
        QCOMPARE(o.imported, 2);
        QStringList rows;
        for (const auto& r :
             f.project->query("SELECT MC, PX FROM B4 WHERE GCID=?1 AND XMLX=3 ORDER BY PX", {f.gcid}).rows)
            rows << r[0].toString() + QLatin1Char(':') + r[1].toString();
        // 甲 takes the blank line's PX 2. 丙 gets 1 + staging ID 3 = 4, so the pruned 乙 leaves PX 3
        // empty.
        QCOMPARE(rows, (QStringList{"旧:1", "甲:2", "丙:4"}));
    }

    void libraryRows() {
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        // DecDataFile returns the path of a working copy of the library file, or an empty path on
        // failure. The copy is removed at the end.
        const QString copy = f.dm->DecDataFile(f.env.paths().program(QStringLiteral("BZ/SCK.bsc")));
        QVERIFY(!copy.isEmpty());
        auto library = Database::open(copy);
        QVERIFY(library);
        // An existing library row at PX 7 sets the base for the new PX values.
        library->exec("INSERT INTO SCB(DH,MC,DW,JG,PX) VALUES('OLD','旧材料','m',1,7)");
        {
            // The import writes into the library database passed here instead of the project.
            SpreadsheetImport import(*f.dm, *library, ImportMode::Library);
            // C2's price 面议 reads 0 and the row is kept. Its 类别 "20" is taken as a code, and 来源 利旧
            // becomes 30.
            QVERIFY(import.stage(sheetOf({"编码|材料名称|规格型号|单位|单价|类别|来源|分类|备注",
                                          "C1|光缆|12芯|m|3.456|光缆|甲供|线|", "C2|电缆||m|面议|20|利旧||新",
                                          "C3|||m|1|||", "C4|木桩||根|2|木材及木材制品|维护||备注"})));
            QCOMPARE(import.detectColumns(), 1);
            // importLibrary needs no WorkContext, because it does not write to any work of the
            // project.
            const ImportOutcome o = import.importLibrary();
            QVERIFY(o.done);
            QCOMPARE(o.imported, 2);
            QCOMPARE(o.pruned, 1); // C3 has no name; the heading rows are not counted
            QStringList rows;
            for (const auto& r : library
                                     ->query("SELECT DH, MC, coalesce(GG,''), DW, JG, LB, LY, "
                                             "coalesce(FL,''), coalesce(BeiZhu,''), "
                                             "ZJF, PX, ID FROM SCB WHERE PX>7 ORDER BY PX")
                                     .rows) {
                QStringList cells;
                for (int c = 0; c < 11; ++c)
                    cells << r[c].toString();
                rows << cells.join('|');
            }
            // The price 3.456 is rounded to 3.46. ZJF holds lower-case initials of the name (gl,
            // dl). PX is 7 + staging ID, so C1 with ID 2 gets 9 and C2 with ID 3 gets 10.
            QCOMPARE(rows,
                     (QStringList{"C1|光缆|12芯|m|3.46|10|10|线||gl|9", "C2|电缆||m|0|20|30||新|dl|10"}));
            QCOMPARE(o.firstPx, 9);
            // firstId is the SCB ID of the first row inserted, C1.
            QCOMPARE(o.firstId, library->scalar("SELECT ID FROM SCB WHERE DH='C1'").toLongLong());
        }
        // The library database is closed before its file is removed.
        library.reset();
        QFile::remove(copy);
    }
};

QUARNO_TEST(SpreadsheetImportTest)
#include "SpreadsheetImportTest.moc"
