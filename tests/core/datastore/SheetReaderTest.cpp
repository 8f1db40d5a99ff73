#include "SheetReader.h"
#include "TestRegistry.h"
#include "TextCodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;
using namespace quarno::sheets;

using Rows = QList<QStringList>;

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Every row must be as wide as the sheet says; a ragged row would shift the import's columns.
bool rectangular(const Sheet& sheet) {
    for (const QStringList& row : sheet.rows)
        if (row.size() != sheet.columnCount)
            return false;
    return true;
}

} // namespace

class SheetReaderCsvTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void columnLetters_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("letters");
        QTest::newRow("first") << 0 << "A";
        QTest::newRow("last single") << 25 << "Z";
        QTest::newRow("first double") << 26 << "AA";
        QTest::newRow("AS") << 44 << "AS";
        QTest::newRow("AZ") << 51 << "AZ";
        QTest::newRow("BA") << 52 << "BA";
        QTest::newRow("ID") << 237 << "ID";
        QTest::newRow("IN") << 247 << "IN";
        QTest::newRow("IV, the old last column") << 255 << "IV";
        QTest::newRow("ZZ") << 701 << "ZZ";
        QTest::newRow("AAA") << 702 << "AAA";
        QTest::newRow("XFD, the last column") << 16383 << "XFD";
        QTest::newRow("negative") << -1 << "";
    }
    void columnLetters() {
        QFETCH(int, index);
        QFETCH(QString, letters);
        QCOMPARE(sheets::columnLetters(index), letters);
    }

    void csv_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<int>("columnCount");

        QTest::newRow("comma") << QByteArray("编号,名称,数量\nTXL1-001,敷设光缆,12.5\n")
                               << Rows{{"编号", "名称", "数量"}, {"TXL1-001", "敷设光缆", "12.5"}} << 3;
        QTest::newRow("tab detected")
            << QByteArray("a\tb,c\td\n1\t2,5\t3\n") << Rows{{"a", "b,c", "d"}, {"1", "2,5", "3"}} << 3;
        QTest::newRow("commas win over fewer tabs")
            << QByteArray("a,b,c\tx\n") << Rows{{"a", "b", "c\tx"}} << 3;
        QTest::newRow("quoted separator, doubled quote, newline")
            << QByteArray("\"1,234\",\"say \"\"hi\"\"\",\"two\nlines\"\r\nx,y,z\r\n")
            << Rows{{"1,234", "say \"hi\"", "two\nlines"}, {"x", "y", "z"}} << 3;
        QTest::newRow("CRLF and CR alone")
            << QByteArray("a,b\r\nc,d\re,f") << Rows{{"a", "b"}, {"c", "d"}, {"e", "f"}} << 2;
        QTest::newRow("no final newline") << QByteArray("a,b\nc,d") << Rows{{"a", "b"}, {"c", "d"}} << 2;
        QTest::newRow("UTF-8 with BOM")
            << QByteArray("\xEF\xBB\xBF单位,数量\n米,3\n") << Rows{{"单位", "数量"}, {"米", "3"}} << 2;
        QTest::newRow("GBK") << toGbk(QStringLiteral("名称,单位\n同轴电缆,米\n"))
                             << Rows{{"名称", "单位"}, {"同轴电缆", "米"}} << 2;
        static const char16_t utf16[] = u"名称\t数量\r\n光缆\t2\r\n";
        QTest::newRow("UTF-16 with BOM")
            << QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(utf16), sizeof utf16 - 2)
            << Rows{{"名称", "数量"}, {"光缆", "2"}} << 2;
        QTest::newRow("short rows padded")
            << QByteArray("a,b,c\nd\n,,e\n") << Rows{{"a", "b", "c"}, {"d", "", ""}, {"", "", "e"}} << 3;
        QTest::newRow("inner empty lines kept, trailing trimmed")
            << QByteArray("\na,b\n\nc,d\n\n\n,,\n") << Rows{{"", ""}, {"a", "b"}, {"", ""}, {"c", "d"}} << 2;
        QTest::newRow("trailing empty columns trimmed")
            << QByteArray("a,b,,,\nc,,,,\n") << Rows{{"a", "b"}, {"c", ""}} << 2;
        QTest::newRow("texts kept as written") << QByteArray("-3, 1000 ,15%,2024-01-05,TRUE\n")
                                               << Rows{{"-3", " 1000 ", "15%", "2024-01-05", "TRUE"}} << 5;
        QTest::newRow("quote inside text kept")
            << QByteArray("12\" pipe,\"a\"b\n") << Rows{{"12\" pipe", "ab"}} << 2;
        QTest::newRow("unterminated quote takes the rest")
            << QByteArray("a,\"b\nc") << Rows{{"a", "b\nc"}} << 2;
        QTest::newRow("empty file") << QByteArray() << Rows{} << 0;
        QTest::newRow("only separators") << QByteArray(",,,\n,\n") << Rows{} << 0;
        QTest::newRow("a tab is text in a comma file") << QByteArray(",,,\n\t\n") << Rows{{""}, {"\t"}} << 1;

        QByteArray wide;
        Rows wideRows{QStringList()};
        for (int i = 0; i < 250; ++i) {
            wide += (i ? "," : "") + sheets::columnLetters(i).toLatin1();
            wideRows[0] << sheets::columnLetters(i);
        }
        QTest::newRow("250 columns, AS ID IN among them") << wide << wideRows << 250;
    }
    void csv() {
        QFETCH(QByteArray, bytes);
        QFETCH(Rows, rows);
        QFETCH(int, columnCount);
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("清单.csv"), bytes);
        Workbook book;
        QString error;
        QVERIFY2(readWorkbook(path, book, &error), qPrintable(error));
        QCOMPARE(book.sheets.size(), 1);
        QCOMPARE(book.sheets[0].name, QStringLiteral("清单"));
        QCOMPARE(book.sheets[0].columnCount, columnCount);
        QVERIFY(rectangular(book.sheets[0]));
        QCOMPARE(book.sheets[0].rows, rows);
    }

    void refused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("maxColumns");
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown extension") << "清单.txt" << QByteArray("a,b\n") << 256 << 100 << 1000LL
                                           << "不能读入“清单.txt”：只能读入 .xlsx、.xls 或 .csv 文件。";
        QTest::newRow("no extension") << "清单" << QByteArray("a,b\n") << 256 << 100 << 1000LL
                                      << "不能读入“清单”：只能读入 .xlsx、.xls 或 .csv 文件。";
        QTest::newRow("column beyond the limit")
            << "a.csv" << QByteArray("1,2,3,4\n") << 3 << 100 << 1000LL << "工作表“a”超过 3 列，无法读入。";
        QTest::newRow("row beyond the limit")
            << "a.CSV" << QByteArray("1\n2\n3\n") << 3 << 2 << 1000LL << "工作表“a”超过 2 行，无法读入。";
        QTest::newRow("file over the size cap") << "a.csv" << QByteArray(2000, 'x') << 3 << 2 << 1000LL
                                                << "文件“a.csv”的数据超过 1 MB，无法读入。";
    }
    void refused() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, maxColumns);
        QFETCH(int, maxRows);
        QFETCH(qint64, maxBytes);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = writeFile(dir, name, bytes);
        Workbook book;
        book.sheets.append(Sheet{QStringLiteral("stale"), {}, 0});
        QString message;
        QVERIFY(!readWorkbook(path, book, &message, ReadLimits{maxColumns, maxRows, maxBytes}));
        QCOMPARE(message, error);
        QVERIFY(book.sheets.isEmpty());
    }

    // Empty cells beyond the limits are what trimming removes: they must not refuse the file.
    void emptyCellsBeyondLimitsAccepted() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("a.csv"), QByteArray("1,2,,,,\n,,,\n\n\n\n"));
        Workbook book;
        QString error;
        QVERIFY2(readWorkbook(path, book, &error, ReadLimits{2, 1, 1000}), qPrintable(error));
        QCOMPARE(book.sheets[0].rows, (Rows{{"1", "2"}}));
    }

    void missingFile() {
        QTemporaryDir dir;
        Workbook book;
        QString error;
        QVERIFY(!readWorkbook(dir.filePath(QStringLiteral("无.csv")), book, &error));
        QVERIFY2(error.startsWith(QStringLiteral("无法打开文件“")), qPrintable(error));
    }
};

QUARNO_TEST(SheetReaderCsvTest)
#include "SheetReaderTest.moc"
