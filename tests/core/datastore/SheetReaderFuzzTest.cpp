// Hostile and damaged workbooks: each must be read or refused with a message, never crash, hang
// or claim memory it was never given. The mutations are seeded, so a failure repeats.

#include "SheetFixtures.h"
#include "SheetReader.h"
#include "TestRegistry.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;
using namespace quarno::sheets;
using namespace quarno::test;

namespace {

// Builds thirty rows that use each fixture table. Column A holds shared string r % 6, B holds r *
// 1.5, C holds a serial near 45290 under style r % 19, AS holds an inline string written before D,
// and D holds a boolean with a cached formula result. Row 7, for instance, gives index 1, 10.5 and
// 45297.25 under style 7. Every index stays inside the six shared strings and 19 xfs, so
// out-of-range values come only from mutations.
QByteArray sampleSheet() {
    QByteArray rows;
    for (int r = 1; r <= 30; ++r) {
        const QByteArray n = QByteArray::number(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + QByteArray::number(r % 6) +
                "</v></c><c r=\"B" + n + "\"><v>" + QByteArray::number(r * 1.5) + "</v></c><c r=\"C" + n +
                "\" s=\"" + QByteArray::number(r % 19) + "\"><v>4529" + QByteArray::number(r % 10) +
                ".25</v></c><c r=\"AS" + n + "\" t=\"inlineStr\"><is><t>行" + n + "</t></is></c><c r=\"D" +
                n + "\" t=\"b\"><f>TRUE()</f><v>1</v></c></row>";
    }
    return worksheetXml(rows, "<mergeCells><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"C3:C9\"/></mergeCells>",
                        "<dimension ref=\"A1:AS30\"/>");
}

// Pieces that stress the parser's assumptions when dropped into a part.
const char* const kSnippets[] = {
    "<row r=\"99999999\">",
    "<row r=\"-1\"><c><v>1</v></c></row>",
    "<c r=\"XFD1048576\"><v>1</v></c>",
    "<c r=\"IV200000\"><v>1</v></c>",
    "<c t=\"s\"><v>4294967296</v></c>",
    "<c t=\"s\"><v>-1</v></c>",
    "<c t=\"d\"><v>9999-99-99T99:99:99</v></c>",
    "<c s=\"99999999999\"><v>1e308</v></c>",
    "<c s=\"1\"><v>1e308</v></c>",
    "<c s=\"1\"><v>nan</v></c>",
    "<c s=\"2\"><v>-inf</v></c>",
    "<mergeCell ref=\"A1:XFD1048576\"/>",
    "<mergeCell ref=\"XFD1048576:A1\"/>",
    "<si><r><t>",
    "</si></sst>",
    "<is><t>x</t>",
    "</row></sheetData>",
    "<![CDATA[<c><v>1</v></c>]]>",
    "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
    "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>",
    "&d;&d;&d;&d;",
    "<?xml version=\"1.0\"?>",
    "_xFFFF__x0000__xD800_",
    "<numFmt numFmtId=\"14\" formatCode=\"[\"/>",
    "<xf numFmtId=\"-5\"/>",
    "<sheet name=\"x\" r:id=\"rId1\"/>",
    "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"../../../../etc/passwd\"/>",
};

// Returns depth opening <x> tags followed by as many closing ones, which is well formed but as
// deep as asked; mutateXml asks for 1000 to 20999 levels.
QByteArray deepNesting(int depth) {
    QByteArray open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<x>";
        close += "</x>";
    }
    return open + close;
}

// Applies one or a few XML-level mutations to a part.
QByteArray mutateXml(QByteArray xml, QRandomGenerator& rng) {
    // One to three mutations per part, stopping early once a truncation or removal has emptied it;
    // the loop guard keeps the size above zero, so every position drawn below it is a valid index.
    const int count = 1 + int(rng.bounded(3));
    for (int k = 0; k < count && !xml.isEmpty(); ++k) {
        const qsizetype at = qsizetype(rng.bounded(quint32(xml.size())));
        switch (rng.bounded(7)) {
        case 0: // byte flips
            for (int i = 0; i < 1 + int(rng.bounded(8)); ++i) {
                const qsizetype p = qsizetype(rng.bounded(quint32(xml.size())));
                // Each pass XORs a single random bit of a random byte, for one to eight passes.
                xml[p] = char(xml[p] ^ (1 << rng.bounded(8)));
            }
            break;
        case 1: // truncation
            xml.truncate(at);
            break;
        case 2: // a snippet
            // The snippet goes in raw at any byte, possibly inside a tag, a name or a multibyte
            // character; the entity snippets nest eight references per level, so &d; stands for 8
            // × 8 × 8 × 16 = 8192 characters.
            xml.insert(at, kSnippets[rng.bounded(quint32(std::size(kSnippets)))]);
            break;
        case 3: { // a slice repeated
            // The slice is 1 to 200 bytes, clipped at the end of the data; inserting it one to
            // fifty times at the same spot leaves the original copy after the repeats.
            const qsizetype len = std::min<qsizetype>(xml.size() - at, 1 + qsizetype(rng.bounded(200)));
            const QByteArray slice = xml.mid(at, len);
            for (int i = 0; i < 1 + int(rng.bounded(50)); ++i)
                xml.insert(at, slice);
            break;
        }
        case 4: // a slice removed
            // Removes 1 to 300 bytes starting at the drawn position, clipped to what remains.
            xml.remove(at, std::min<qsizetype>(xml.size() - at, 1 + qsizetype(rng.bounded(300))));
            break;
        case 5: // deep nesting
            xml.insert(at, deepNesting(1000 + int(rng.bounded(20000))));
            break;
        default: { // digits blown up: rows, columns, indexes and styles far out of range
            // Digits go right after the next quote at or beyond the drawn position; when that
            // quote opens an attribute the value grows, for example r="7" becoming r="41287", and
            // with no quote found, or one only at index 0, the part is left unchanged.
            const qsizetype digit = xml.indexOf("\"", at);
            if (digit > 0)
                xml.insert(digit + 1, QByteArray::number(rng.bounded(1u << 30)));
            break;
        }
        }
    }
    return xml;
}

} // namespace

// Feeds randomly damaged workbooks and CSV files to readWorkbook and holds every outcome to check;
// the fixed seeds make each round repeat exactly.
class SheetReaderFuzzTest : public QObject {
    Q_OBJECT

    // Reads one file; a read workbook must honour the interface, a refusal must say why.
    static bool check(const QString& path, const ReadLimits& limits, QString& why) {
        Workbook book;
        QString error;
        if (!readWorkbook(path, book, &error, limits)) {
            // A refusal passes only if it came with a message: a nonempty error clears why, and
            // the function returns true.
            why = error.isEmpty() ? QStringLiteral("refused without a message") : QString();
            return why.isEmpty();
        }
        for (const Sheet& sheet : book.sheets) {
            // An accepted sheet must stay within the column and row limits it was read under.
            if (sheet.columnCount > limits.maxColumns || sheet.rows.size() > limits.maxRows) {
                why = QStringLiteral("sheet over the limits");
                return false;
            }
            // Every row must be exactly columnCount wide, so the result is rectangular.
            for (const QStringList& row : sheet.rows)
                if (row.size() != sheet.columnCount) {
                    why = QStringLiteral("ragged row");
                    return false;
                }
            // The last row may not be blank, and a sheet with rows may not report zero columns.
            if (!sheet.rows.isEmpty() &&
                (sheet.rows.last().join(QString()).isEmpty() || sheet.columnCount == 0)) {
                why = QStringLiteral("trailing empty row kept");
                return false;
            }
        }
        return true;
    }

private Q_SLOTS:
    void mutatedParts() {
        QTemporaryDir dir;
        const ZipEntries base =
            xlsxEntries({{QStringLiteral("清单"), sampleSheet()},
                         {QStringLiteral("第二页"), worksheetXml("<row><c><v>1</v></c></row>")}});
        const ReadLimits limits{256, 200000, 8 << 20};
        // With a fixed seed, a failing round reproduces with the same mutations.
        QRandomGenerator rng(20240305);
        int refused = 0;
        for (int round = 0; round < 300; ++round) {
            ZipEntries entries = base;
            // Mostly the sheet, often the shared strings, styles, workbook and relationships.
            const int part = rng.bounded(4) == 0 ? 2 + int(rng.bounded(quint32(entries.size() - 2)))
                                                 : int(entries.size()) - 2;
            // Three times in four the part is index 6, the first sheet; otherwise it is any index
            // from 2 to 7, so the content types and root relationships at 0 and 1 are left intact.
            entries[part].second = mutateXml(entries[part].second, rng);
            const QString path = dir.filePath(QStringLiteral("m%1.xlsx").arg(round));
            QVERIFY(writeZip(path, entries));
            QString why;
            QVERIFY2(
                check(path, limits, why),
                qPrintable(QStringLiteral("round %1, part %2: %3").arg(round).arg(entries[part].first, why)));
            Workbook book;
            // The file is read a second time only to count refusals, since check has already
            // judged this outcome.
            refused += readWorkbook(path, book, nullptr, limits) ? 0 : 1;
        }
        // Both outcomes must occur, or the mutations test nothing.
        QVERIFY(refused > 0 && refused < 300);
    }

    void damagedZips() {
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good.xlsx"));
        // A one-sheet workbook written intact serves as the original that every round damages.
        QVERIFY(writeZip(good, xlsxEntries({{QStringLiteral("清单"), sampleSheet()}})));
        QFile file(good);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        const ReadLimits limits{256, 200000, 8 << 20};
        QRandomGenerator rng(1900);
        for (int round = 0; round < 150; ++round) {
            QByteArray bad = bytes;
            // Every third round truncates the zip at a random length, which can cut off the
            // central directory kept at its end; the other rounds overwrite one to four random
            // bytes, or one to sixty-four when round % 3 == 2.
            if (round % 3 == 0) {
                bad.truncate(qsizetype(rng.bounded(quint32(bytes.size()))));
            } else {
                for (int i = 0; i < 1 + int(rng.bounded(round % 3 == 1 ? 4 : 64)); ++i) {
                    const qsizetype p = qsizetype(rng.bounded(quint32(bad.size())));
                    // Bytes are replaced with random values rather than flipped, so a chosen byte
                    // may keep its old value.
                    bad[p] = char(rng.bounded(256));
                }
            }
            const QString path = dir.filePath(QStringLiteral("z%1.xlsx").arg(round));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bad);
            out.close();
            QString why;
            QVERIFY2(check(path, limits, why),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(why)));
        }
    }

    // The .xls path: libfreexl and our own scan of formula results both see damaged files.
    void damagedXls() {
        // The source is a real .xls fixture, found through the QUARNO_TEST_FIXTURES_DIR path that
        // is pasted into the string at compile time.
        QFile file(QStringLiteral(QUARNO_TEST_FIXTURES_DIR "/sheets/book.xls"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QTemporaryDir dir;
        const ReadLimits limits{256, 200000, 8 << 20};
        QRandomGenerator rng(2008);
        int refused = 0;
        for (int round = 0; round < 200; ++round) {
            QByteArray bad = bytes;
            // Every fourth round truncates; the others overwrite one or two bytes when round % 4
            // == 1 and one to sixteen otherwise, at positions drawn over the whole file.
            if (round % 4 == 0) {
                bad.truncate(qsizetype(rng.bounded(quint32(bytes.size()))));
            } else {
                // Mostly past the header, where sector numbers, directory entries and records live.
                for (int i = 0; i < 1 + int(rng.bounded(round % 4 == 1 ? 2 : 16)); ++i) {
                    const qsizetype p = qsizetype(rng.bounded(quint32(bad.size())));
                    bad[p] = char(rng.bounded(256));
                }
            }
            const QString path = dir.filePath(QStringLiteral("x%1.xls").arg(round));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bad);
            out.close();
            QString why;
            QVERIFY2(check(path, limits, why),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(why)));
            Workbook book;
            refused += readWorkbook(path, book, nullptr, limits) ? 0 : 1;
        }
        QVERIFY(refused > 0 && refused < 200);
    }

    // Quotes, separators and line ends in every order, in UTF-8 and GBK: always read, always
    // rectangular, within the limits or refused.
    void randomCsv() {
        // The pieces mix quotes, doubled quotes, separators, every kind of line end, a number
        // containing a comma and multibyte sequences, so a random join gives unbalanced quoting
        // and mixed encodings.
        static const QByteArray pieces[] = {
            "a",  "1",    ",", "\t",       "\"",           "\"\"",         "\r",
            "\n", "\r\n", " ", "\xD6\xD0", "\xE4\xB8\xAD", "\xEF\xBB\xBF", "1,234"};
        QTemporaryDir dir;
        // These limits are far smaller than in the other tests, so random text can actually exceed
        // them and reach the refusal path.
        const ReadLimits limits{16, 40, 1 << 20};
        QRandomGenerator rng(1234);
        for (int round = 0; round < 300; ++round) {
            QByteArray bytes;
            // From 0 to 199 pieces, so an empty file is among the cases.
            const int length = int(rng.bounded(200));
            for (int i = 0; i < length; ++i)
                bytes += pieces[rng.bounded(quint32(std::size(pieces)))];
            const QString path = dir.filePath(QStringLiteral("r%1.csv").arg(round));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
            out.close();
            QString why;
            QVERIFY2(check(path, limits, why),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(why)));
        }
    }

    // Each bomb inflates far past the cap from a small file: refused by counting, not by trusting
    // the sizes in the headers.
    void bombs_data() {
        QTest::addColumn<QString>("part");
        QTest::addColumn<int>("megabytes");
        QTest::newRow("sheet") << "xl/worksheets/sheet1.xml" << 40;
        QTest::newRow("shared strings") << "xl/sharedStrings.xml" << 40;
        QTest::newRow("an extra xml part") << "xl/extra.xml" << 40;
    }
    void bombs() {
        QFETCH(QString, part);
        QFETCH(int, megabytes);
        QTemporaryDir dir;
        ZipEntries entries = xlsxEntries({{QStringLiteral("清单"), sampleSheet()}});
        bool replaced = false;
        // The padding goes after the closing tag of an existing part, or into a new part of zero
        // bytes when the name is missing. Either way it compresses to almost nothing, which the
        // size check below confirms at under one megabyte.
        for (auto& entry : entries)
            if (entry.first == part) {
                entry.second += QByteArray(qsizetype(megabytes) << 20, ' ');
                replaced = true;
            }
        if (!replaced)
            entries.append({part, QByteArray(qsizetype(megabytes) << 20, '\0')});
        const QString path = dir.filePath(QStringLiteral("bomb.xlsx"));
        QVERIFY(writeZip(path, entries));
        QVERIFY(QFileInfo(path).size() < (1 << 20));
        Workbook book;
        QString error;
        // The 16 << 20 = 16777216 byte limit is less than half of the 41943040 bytes of padding
        // alone, and the expected message names the file and 16 MB.
        QVERIFY(!readWorkbook(path, book, &error, ReadLimits{256, 200000, 16 << 20}));
        QCOMPARE(error, QStringLiteral("文件“bomb.xlsx”的数据超过 16 MB，无法读入。"));
    }
};

QUARNO_TEST(SheetReaderFuzzTest)
#include "SheetReaderFuzzTest.moc"
