// The .xls fixtures are written by tests/fixtures/sheets/make_xls.py.

#include "SheetFixtures.h"
#include "SheetReader.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;
using namespace quarno::sheets;
using namespace quarno::test;

using Rows = QList<QStringList>;

namespace {

QString fixture(const QString& name) {
    return TestEnv::fixturesDir() + QStringLiteral("/sheets/") + name;
}

void putU16(QByteArray& b, qsizetype at, quint16 v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void putU32(QByteArray& b, qsizetype at, quint32 v) {
    putU16(b, at, quint16(v & 0xFFFF));
    putU16(b, at + 2, quint16(v >> 16));
}

// A compound file as a spreadsheet program writes a workbook with a password to open: header,
// one allocation sector, one directory sector (root and "EncryptedPackage"), eight data sectors.
QByteArray encryptedPackageBytes() {
    QByteArray file(512 * 11, '\0');
    file.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    putU16(file, 0x18, 0x3E);
    putU16(file, 0x1A, 3);
    putU16(file, 0x1C, 0xFFFE);
    putU16(file, 0x1E, 9);
    putU16(file, 0x20, 6);
    putU32(file, 0x2C, 1);          // one FAT sector
    putU32(file, 0x30, 1);          // directory at sector 1
    putU32(file, 0x38, 4096);       // mini stream cutoff
    putU32(file, 0x3C, 0xFFFFFFFE); // no mini FAT
    putU32(file, 0x44, 0xFFFFFFFE); // no DIFAT sectors
    putU32(file, 0x4C, 0);          // the FAT is sector 0
    for (int i = 1; i < 109; ++i)
        putU32(file, 0x4C + 4 * i, 0xFFFFFFFF);
    const qsizetype fat = 512;
    for (int i = 0; i < 128; ++i)
        putU32(file, fat + 4 * i, 0xFFFFFFFF);
    putU32(file, fat, 0xFFFFFFFD);
    putU32(file, fat + 4, 0xFFFFFFFE);
    for (int s = 2; s < 10; ++s)
        putU32(file, fat + 4 * s, s == 9 ? 0xFFFFFFFE : quint32(s + 1));
    const qsizetype dir = 1024;
    const auto entry = [&](int index, const QString& name, int type, quint32 start, quint32 size) {
        const qsizetype at = dir + 128 * index;
        for (int k = 0; k < name.size(); ++k)
            putU16(file, at + 2 * k, name.at(k).unicode());
        putU16(file, at + 0x40, quint16(2 * (name.size() + 1)));
        file[at + 0x42] = char(type);
        putU32(file, at + 0x44, 0xFFFFFFFF);
        putU32(file, at + 0x48, 0xFFFFFFFF);
        putU32(file, at + 0x4C, index == 0 ? 1 : 0xFFFFFFFF);
        putU32(file, at + 0x74, start);
        putU32(file, at + 0x78, size);
    };
    entry(0, QStringLiteral("Root Entry"), 5, 0xFFFFFFFE, 0);
    entry(1, QStringLiteral("EncryptedPackage"), 2, 2, 4096);
    return file;
}

} // namespace

class SheetReaderXlsTest : public QObject {
    Q_OBJECT

    Workbook book_;

private Q_SLOTS:
    void initTestCase() {
        QString error;
        QVERIFY2(readWorkbook(fixture(QStringLiteral("book.xls")), book_, &error), qPrintable(error));
    }

    void sheetNamesAndOrder() {
        QStringList names;
        for (const Sheet& sheet : std::as_const(book_.sheets))
            names << sheet.name;
        QCOMPARE(names, (QStringList{"清单", "第二页", "空表"}));
        QCOMPARE(book_.sheets[1].rows, (Rows{{"Ⅱ", ""}, {"", "7"}}));
        QCOMPARE(book_.sheets[2].rows, Rows{});
        QCOMPARE(book_.sheets[2].columnCount, 0);
    }

    void cells_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::newRow("heading") << 0 << 1 << "名称";
        QTest::newRow("text") << 1 << 0 << "TXL1-001";
        QTest::newRow("whole number") << 1 << 3 << "12";
        QTest::newRow("thousands, grouped format") << 1 << 4 << "1234.5";
        QTest::newRow("negative") << 2 << 3 << "-3";
        QTest::newRow("decimal") << 2 << 4 << "0.25";
        QTest::newRow("formula cached value") << 1 << 5 << "14814";
        QTest::newRow("formula cached negative") << 2 << 5 << "-0.75";
        QTest::newRow("date") << 1 << 6 << "2024-03-05";
        QTest::newRow("date before 2000") << 2 << 6 << "1999-12-31";
        QTest::newRow("time") << 1 << 7 << "08:30:15";
        QTest::newRow("time, one second") << 2 << 7 << "00:00:01";
        QTest::newRow("percentage as value") << 1 << 8 << "0.15";
        QTest::newRow("percentage over one") << 2 << 8 << "1.25";
        QTest::newRow("boolean true") << 1 << 9 << "TRUE";
        QTest::newRow("boolean false") << 2 << 9 << "FALSE";
        QTest::newRow("date and time") << 1 << 10 << "2024-12-31 23:59:59";
        QTest::newRow("date and time at noon") << 2 << 10 << "2000-01-01 12:00:00";
        QTest::newRow("merged, top-left") << 3 << 0 << "合计";
        QTest::newRow("merged, covered") << 3 << 1 << "";
        QTest::newRow("empty row") << 4 << 0 << "";
        QTest::newRow("column AS") << 5 << 44 << "AS";
        QTest::newRow("column ID") << 5 << 237 << "ID";
        QTest::newRow("column IN, a million") << 5 << 247 << "1000000";
        QTest::newRow("formula text result") << 6 << 0 << "TXL1-001x";
        QTest::newRow("formula boolean result") << 6 << 1 << "TRUE";
        QTest::newRow("formula error result") << 6 << 2 << "#DIV/0!";
        QTest::newRow("formula date result") << 6 << 3 << "2024-03-05";
        QTest::newRow("formula false result") << 6 << 4 << "FALSE";
        QTest::newRow("error cell") << 6 << 5 << "#N/A";
    }
    void cells() {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        const Sheet& sheet = book_.sheets.at(0);
        QCOMPARE(sheet.rows.size(), 7);
        QCOMPARE(sheet.columnCount, 248);
        QCOMPARE(sheet.rows.at(row).size(), 248);
        QCOMPARE(sheet.rows.at(row).at(column), text);
    }

    void protectedFile() {
        Workbook book;
        QString error;
        QVERIFY(!readWorkbook(fixture(QStringLiteral("protected.xls")), book, &error));
        QCOMPARE(
            error,
            QStringLiteral("文件“protected.xls”设有密码保护，无法读入。请在Excel中取消密码后另存，再读入。"));
        QVERIFY(book.sheets.isEmpty());
    }

    // The first bytes decide the reader, whatever the extension says.
    void contentOverExtension_data() {
        QTest::addColumn<QString>("source"); // "xls": the book fixture, "xlsx": a made workbook
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("firstSheet");
        QTest::newRow("xls named .xlsx") << "xls"
                                         << "t.xlsx"
                                         << "清单";
        QTest::newRow("xlsx named .xls") << "xlsx"
                                         << "t.xls"
                                         << "做表";
        QTest::newRow("xlsx named .XLS") << "xlsx"
                                         << "t.XLS"
                                         << "做表";
    }
    void contentOverExtension() {
        QFETCH(QString, source);
        QFETCH(QString, name);
        QFETCH(QString, firstSheet);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (source == QLatin1String("xls"))
            QVERIFY(QFile::copy(fixture(QStringLiteral("book.xls")), path));
        else
            QVERIFY(writeZip(
                path, xlsxEntries({{QStringLiteral("做表"), worksheetXml("<row><c><v>1</v></c></row>")}})));
        Workbook book;
        QString error;
        QVERIFY2(readWorkbook(path, book, &error), qPrintable(error));
        QCOMPARE(book.sheets.at(0).name, firstSheet);
    }

    // A workbook saved with a password to open is an encrypted package, under either extension.
    void encryptedPackage_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx") << "加密.xlsx";
        QTest::newRow("xls") << "加密.xls";
    }
    void encryptedPackage() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(encryptedPackageBytes());
        file.close();
        Workbook book;
        QString error;
        QVERIFY(!readWorkbook(path, book, &error));
        QCOMPARE(
            error,
            QStringLiteral("文件“%1”设有密码保护，无法读入。请在Excel中取消密码后另存，再读入。").arg(name));
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("bytes"); // empty: the book fixture
        QTest::addColumn<int>("maxColumns");
        QTest::addColumn<QString>("error");
        QTest::newRow("not an xls") << QByteArray("编号,名称\n1,2\n") << 256
                                    << "文件“t.xls”已损坏或不是有效的Excel工作簿，无法读入。";
        QTest::newRow("empty file") << QByteArray() << 256
                                    << "文件“t.xls”已损坏或不是有效的Excel工作簿，无法读入。";
        QTest::newRow("columns over the limit")
            << QByteArray("book") << 200 << "工作表“清单”超过 200 列，无法读入。";
    }
    void refused() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, maxColumns);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.xls"));
        if (bytes == "book") {
            QVERIFY(QFile::copy(fixture(QStringLiteral("book.xls")), path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        Workbook book;
        QString message;
        QVERIFY(!readWorkbook(path, book, &message, ReadLimits{maxColumns, 200000, 512 << 20}));
        QCOMPARE(message, error);
    }

    void missingFile() {
        Workbook book;
        QString error;
        QVERIFY(!readWorkbook(fixture(QStringLiteral("无.xls")), book, &error));
        QVERIFY2(error.startsWith(QStringLiteral("无法打开文件“")), qPrintable(error));
    }
};

QUARNO_TEST(SheetReaderXlsTest)
#include "SheetReaderXlsTest.moc"
