/*
 * Tests the quota number helpers on bare strings, then the lookups against ProjectFixture's sample
 * project and management databases. quotaNumberCandidates expands a typed number into full numbers
 * using the library's prefixes, and quotaNumberFilterText pads what is typed while the grid list
 * narrows. The database checks cover finding items by number and by words, chapter and note
 * lookups, adjustment rules chosen by number range, and the linked library working copy, which
 * close detaches and deletes.
 */
#include "QuotaLibrary.h"
#include "ProjectFixture.h"
#include "TestRegistry.h"

#include <QFile>
#include <QTest>

using namespace quarno;

class QuotaLibraryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void numberCandidates_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("numberPrefix");
        QTest::addColumn<QString>("letterPrefix");
        QTest::addColumn<QStringList>("expected");
        // A dash with only digits before it takes the letter prefix: "3-5" with "1YD" gives the
        // serial padded to one, two and three digits.
        QTest::newRow("digits before the dash take the letter prefix")
            << "3-5"
            << "1YD1"
            << "1YD" << QStringList{"1YD3-5", "1YD3-05", "1YD3-005"};
        // No dash takes the number prefix and a dash: " 81 " trimmed gives TSY1-81 and TSY1-081,
        // as 81 already has two digits.
        QTest::newRow("no dash takes the number prefix") << " 81 "
                                                         << "TSY1"
                                                         << "TSY" << QStringList{"TSY1-81", "TSY1-081"};
        QTest::newRow("full number stays") << "TSY1-081"
                                           << "1YD1"
                                           << "1YD" << QStringList{"TSY1-081"};
        // A four-digit serial gets no padding, so only the one candidate.
        QTest::newRow("four-digit serial stays") << "1-0810"
                                                 << "X"
                                                 << "TSY" << QStringList{"TSY1-0810"};
        // Letters before the dash mean a full prefix was typed, so no library prefix is added.
        QTest::newRow("letters before the dash") << "A2-7"
                                                 << "1YD1"
                                                 << "1YD" << QStringList{"A2-7", "A2-07", "A2-007"};
        QTest::newRow("blank") << "  "
                               << "1YD1"
                               << "1YD" << QStringList{};
    }
    void numberCandidates() {
        QFETCH(QString, typed);
        QFETCH(QString, numberPrefix);
        QFETCH(QString, letterPrefix);
        QFETCH(QStringList, expected);
        QCOMPARE(quotaNumberCandidates(typed, numberPrefix, letterPrefix), expected);
    }

    // The list narrowed while a number is typed into the grid.
    void numberFilterText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // After the first dash one or two digits are padded to three; three digits, an empty
        // serial or a second dash leave the text as typed.
        QTest::newRow("prefix only") << "1YD1-"
                                     << "1YD1-";
        QTest::newRow("one digit") << "1YD1-5"
                                   << "1YD1-005";
        QTest::newRow("two digits") << "1YD1-12"
                                    << "1YD1-012";
        QTest::newRow("three digits") << "1YD1-123"
                                      << "1YD1-123";
        QTest::newRow("first dash decides") << "TSY-1-2"
                                            << "TSY-1-2";
        QTest::newRow("no dash") << " 1YD "
                                 << "1YD";
        QTest::newRow("blank") << "  "
                               << "";
    }
    void numberFilterText() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(quotaNumberFilterText(typed), expected);
    }

    void lookupsInTheSampleLibrary() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;

        // "1-1" and "27" are both completed with the sample library's prefixes to the padded
        // numbers.
        QCOMPARE(findQuotaItem(db, "1-1", "1YD1", "1YD").value(0, "BH").toString(),
                 QStringLiteral("1YD1-001"));
        QCOMPARE(findQuotaItem(db, "27", "1YD1", "1YD").value(0, "BH").toString(),
                 QStringLiteral("1YD1-027"));
        // A full number typed in lower case still finds the upper-case entry with empty prefixes.
        QCOMPARE(findQuotaItem(db, "1yd1-002", "", "").value(0, "BH").toString(), QStringLiteral("1YD1-002"));
        QVERIFY(findQuotaItem(db, "9-999", "1YD1", "1YD").isEmpty());

        // Words: every word must match the name or the first-letter code, letters without case.
        const QueryResult both = searchQuotaItems(db, QStringLiteral("管道，光缆 12芯"));
        QCOMPARE(both.size(), size_t(1));
        QCOMPARE(both.value(0, "BH").toString(), QStringLiteral("1YD1-001"));
        QCOMPARE(searchQuotaItems(db, "FSGDGL").size(), searchQuotaItems(db, "fsgdgl").size());
        QVERIFY(searchQuotaItems(db, "fsgdgl").size() >= 5);
        const qint64 all = db.scalar("SELECT count(*) FROM deB").toLongLong();
        // Blank text lists every deB row.
        QCOMPARE(qint64(searchQuotaItems(db, "  ").size()), all);

        const qint64 inChapter = db.scalar("SELECT count(*) FROM deB WHERE FLID LIKE '0101%'").toLongLong();
        // Chapter "0101" must return exactly the items whose FLID starts with it.
        QCOMPARE(qint64(chapterItems(db, "0101").size()), inChapter);
        QVERIFY(inChapter > 0);

        QCOMPARE(itemNotes(db, "1YD1-005").size(), size_t(1));
        QVERIFY(itemNotes(db, "1YD1-009").isEmpty());
        QVERIFY(supplementName(db, 2).contains(QStringLiteral("15%")));
        QVERIFY(supplementName(db, 8, true).isEmpty());
    }

    void adjustmentRulesByRangeAndLength() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& m = *f.management;
        // One rule for the range TSY1-001 to TSY1-099.
        m.exec("INSERT INTO glDETZ(QSH,ZZH,SM,GR,PX) VALUES('TSY1-001','TSY1-099','测试',1.1,99)");
        QCOMPARE(adjustmentRules(m, "TSY1-081").size(), size_t(1));
        // TSY1-0810 sorts between the range ends as text, yet has a four-digit serial, so the
        // length check must keep it out of the range.
        QVERIFY(adjustmentRules(m, "TSY1-0810").empty());
        const auto rules = adjustmentRules(m, "1YD1-005");
        QCOMPARE(rules.size(), size_t(4));
        QCOMPARE(rules[0].coefficientText(), QStringLiteral("工日×1.15,机械×1.15"));
        QCOMPARE(rules[3].TZQ, QStringLiteral("敷设"));
        const auto rack = adjustmentRules(m, "2YD1-011");
        // The sample rack item has a rule with XJ set, whose text shows an addition instead of a
        // factor.
        auto it = std::find_if(rack.begin(), rack.end(), [](const AdjustmentRule& r) { return r.XJ; });
        QVERIFY(it != rack.end());
        QCOMPARE(it->coefficientText(), QStringLiteral("工日＋0.5"));
    }

    void libraryFileAndLink() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        QVERIFY(f.libraryFile.endsWith(QStringLiteral("定额库/广电定额2008版.bde")));
        // An unknown version in the management database gives no library file.
        QVERIFY(quotaLibraryFile(*f.management, "没有的版本", f.dm->files()).isEmpty());
        QVERIFY(feeTemplateFolder(f.libraryFile).endsWith(QStringLiteral("定额库/标准费用/")));
        const QString copy = f.library.workingCopy();
        QVERIFY(QFile::exists(copy));
        // Opening the library attached its working copy to the project; close must detach it and
        // delete the copy.
        QVERIFY(f.project->isAttached(TDM::linkedLibraryAlias()));
        f.library.close();
        QVERIFY(!f.project->isAttached(TDM::linkedLibraryAlias()));
        QVERIFY(!QFile::exists(copy));

        LinkedQuotaLibrary broken;
        QString error;
        // A library file that does not exist fails with the connection message.
        QVERIFY(!broken.open(*f.dm, *f.project, f.env.paths().program("定额库/没有.bde"), &error));
        QCOMPARE(error, QStringLiteral("连接定额库失败，请检查。"));
    }
};

QUARNO_TEST(QuotaLibraryTest)
#include "QuotaLibraryTest.moc"
