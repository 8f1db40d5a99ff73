/*
 * Checks the two replacement-number helpers against expected results. One helper builds candidate
 * spellings from typed text. The other resolves typed text against the sample library of a project
 * fixture. Each pair is data-driven: the _data slot adds named rows and the matching slot runs
 * once per row.
 */
#include "ProjectFixture.h"
#include "QuotaLibrary.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;

// The number search of the replacement list: the serial is padded only when the text holds "-",
// and no prefix is ever put in front.
class ReplacementSearchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Candidates come in a fixed order. First comes the trimmed, upper-cased text. Then the part
    // after the last '-' is zero-padded to two and then three digits, leaving out widths it
    // already has. So "1YD1-5" gives -5, -05, -005, while "1YD1-05" gives only -05 and -005.
    void candidates_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one digit") << "1YD1-5" << QStringList{"1YD1-5", "1YD1-05", "1YD1-005"};
        QTest::newRow("two digits") << "1YD1-05" << QStringList{"1YD1-05", "1YD1-005"};
        QTest::newRow("three digits") << "1YD1-005" << QStringList{"1YD1-005"};
        QTest::newRow("lower case") << " 1yd1-5 " << QStringList{"1YD1-5", "1YD1-05", "1YD1-005"};
        QTest::newRow("last dash decides") << "TSY-1-2" << QStringList{"TSY-1-2", "TSY-1-02", "TSY-1-002"};
        QTest::newRow("no dash: no padding, no prefix") << "5" << QStringList{"5"};
        // A trailing '-' leaves no serial to pad, so only the text itself comes back. Text that is
        // blank after trimming gives an empty list.
        QTest::newRow("dash at the end") << "1YD1-" << QStringList{"1YD1-"};
        QTest::newRow("blank") << "  " << QStringList{};
    }
    void candidates() {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        QCOMPARE(replacementNumberCandidates(typed), expected);
    }

    // Any spelling of a serial the library holds resolves to its three-digit form, as "1yd1-12"
    // becomes "1YD1-012". Text matching nothing comes back upper-cased rather than empty, as
    // "9x9-1" becomes "9X9-1".
    void inTheSampleLibrary_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found");
        QTest::newRow("1YD1-5") << "1YD1-5"
                                << "1YD1-005";
        QTest::newRow("1YD1-05") << "1YD1-05"
                                 << "1YD1-005";
        QTest::newRow("1YD1-005") << "1YD1-005"
                                  << "1YD1-005";
        QTest::newRow("lower case") << "1yd1-12"
                                    << "1YD1-012";
        QTest::newRow("5 alone finds nothing") << "5"
                                               << "5";
        QTest::newRow("unknown stays as typed") << "9x9-1"
                                                << "9X9-1";
    }
    void inTheSampleLibrary() {
        QFETCH(QString, typed);
        QFETCH(QString, found);
        // A fixture is built for each row. If it is invalid, the row stops with the fixture's
        // error text before any lookup runs.
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        QCOMPARE(findReplacementNumber(*f.project, typed), found);
    }
};

QUARNO_TEST(ReplacementSearchTest)
#include "ReplacementSearchTest.moc"
