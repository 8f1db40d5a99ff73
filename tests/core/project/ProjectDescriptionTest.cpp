/*
 * Checks, row by row, that ProjectDescription::fromJson accepts the listed codes for a table4
 * line's category, source and block, for a work's category and for the xxSGDQ parameter. Every
 * other value is refused with one exact message that names the JSON path and the rejected value as
 * written. A second test writes a description to a temporary file, builds it with the command-line
 * tool and queries the built file with its sql command, to see that lines with categories 71 and
 * 73 survive the build.
 */
#include "ProjectBuilder.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;

// The codes a description may give are those the pages offer: each validated field with codes it
// must accept and codes it must refuse.
class ProjectDescriptionTest : public QObject {
    Q_OBJECT

    static QByteArray withWork(const QByteArray& work) {
        // Wraps one work object in a minimal description with only a project name, so each row
        // varies just the work under test; the works array always has one element, which is why
        // every expected message starts with works[0].
        return QByteArray(R"({"project":{"name":"p"},"works":[)") + work + "]}";
    }

private slots:
    void codesOfTheLists_data() {
        QTest::addColumn<QByteArray>("work");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        // Builds a work with one table4 line whose block, name and quantity are valid, plus one
        // extra key; value is spliced in as raw JSON, so "\"71\"" yields a string and 71.5 a
        // number.
        auto line = [](const char* key, const char* value) {
            return QByteArray(R"({"name":"w","table4":[{"block":0,"name":"m","quantity":1,")") + key +
                   "\":" + value + "}]}";
        };
        // Varies block itself, so no extra key is added and block is the only field that can be
        // refused.
        auto block = [](const char* value) {
            return QByteArray(R"({"name":"w","table4":[{"block":)") + value +
                   R"(,"name":"m","quantity":1}]})";
        };
        auto work = [](const char* category) {
            return QByteArray(R"({"name":"w","category":")") + category + "\"}";
        };
        // Puts value under parameters.xxSGDQ; the rows check both ends of 0 to 5 and 6, one past
        // the top.
        auto area = [](const char* value) {
            return QByteArray(R"({"name":"w","parameters":{"xxSGDQ":)") + value + "}}";
        };
        // Message prefixes; the rejected value is appended as its JSON text, e.g. category 70 ends
        // "not 70" and the string "71" keeps its quotes.
        const QString categoryList = QStringLiteral(
            "works[0].table4[0].category must be one of 0, 10, 20, 30, 40, 50, 60, 71, 72, 73, not ");
        const QString sourceList =
            QStringLiteral("works[0].table4[0].source must be one of 0, 10, 20, 30, 40, 50, not ");
        const QString blockList =
            QStringLiteral("works[0].table4[0].block must be one of 0, 10, 20, 30, 40, 50, 60, not ");

        for (const char* c : {"0", "10", "20", "30", "40", "50", "60", "71", "72", "73"})
            QTest::addRow("category %s", c) << line("category", c) << QString();
        // Near misses: 70 and 74 bracket the 71 to 73 run, 65 and 1 fall between listed codes, and
        // -10 and 100 lie outside the range.
        for (const char* c : {"70", "74", "65", "1", "-10", "100"})
            QTest::addRow("category %s", c) << line("category", c) << categoryList + QString::fromLatin1(c);
        // A fractional number and a quoted string are refused although both read as 71, so the
        // check covers the JSON type as well as the value.
        QTest::newRow("category 71.5") << line("category", "71.5") << categoryList + QStringLiteral("71.5");
        QTest::newRow("category \"71\"")
            << line("category", "\"71\"") << categoryList + QStringLiteral("\"71\"");

        for (const char* c : {"0", "10", "20", "30", "40", "50"})
            QTest::addRow("source %s", c) << line("source", c) << QString();
        // Source accepts 0 to 50 only; 60 is valid for block and category but refused here.
        for (const char* c : {"60", "70", "5", "-20"})
            QTest::addRow("source %s", c) << line("source", c) << sourceList + QString::fromLatin1(c);

        for (const char* c : {"0", "10", "20", "30", "40", "50", "60"})
            QTest::addRow("block %s", c) << block(c) << QString();
        for (const char* c : {"70", "3", "-10"})
            QTest::addRow("block %s", c) << block(c) << blockList + QString::fromLatin1(c);

        QTest::newRow("work 线路管道工程") << work("线路管道工程") << QString();
        QTest::newRow("work 设备安装工程") << work("设备安装工程") << QString();
        // The work category must equal one of two fixed strings; any other text, even empty, is
        // refused with the value shown in quotes.
        QTest::newRow("work 土建")
            << work("土建")
            << QStringLiteral("works[0].category must be 线路管道工程 or 设备安装工程, not \"土建\"");
        QTest::newRow("work empty")
            << work("") << QStringLiteral("works[0].category must be 线路管道工程 or 设备安装工程, not \"\"");

        QTest::newRow("area 0") << area("0") << QString();
        QTest::newRow("area 5") << area("5") << QString();
        QTest::newRow("area 6")
            << area("6")
            << QStringLiteral("works[0].parameters.xxSGDQ must be a construction area 0 to 5, not 6");
    }
    void codesOfTheLists() {
        QFETCH(QByteArray, work);
        QFETCH(QString, refusal);
        ProjectDescription d;
        QString error;
        // fromJson reports through its return value and fills error on failure; on an accepted row
        // error serves only as the QVERIFY2 message.
        const bool ok = ProjectDescription::fromJson(withWork(work), d, &error);
        if (refusal.isEmpty()) {
            QVERIFY2(ok, qPrintable(error));
        } else {
            QVERIFY(!ok);
            // The whole message is compared, so any change to its wording or to the listed codes
            // fails these rows.
            QCOMPARE(error, refusal);
        }
    }

    // A description with lines of the additional categories builds, and the lines keep them.
    void additionalCategoriesAreBuilt() {
        // The directory and both files in it are removed when the test ends.
        QTemporaryDir dir;
        const QString description = dir.filePath(QStringLiteral("d.json"));
        QFile f(description);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One ordinary line of category 10 and two lines of the additional categories 71 and 73,
        // each with price and source, next to one item so the work has content.
        f.write(withWork(R"({"name":"w","items":[{"number":"1","quantity":10}],"table4":[
            {"block":0,"name":"光缆","quantity":2,"price":100,"category":10,"source":20},
            {"block":0,"name":"加一","quantity":3,"price":10,"category":71,"source":20},
            {"block":0,"name":"加三","quantity":1,"price":5,"category":73,"source":10}]})"));
        f.close();
        const QString file = dir.filePath(QStringLiteral("out.gdxm"));
        // Runs the build command on the description with -o naming the output; a nonzero exit code
        // fails the test with its stderr.
        const test::CliRun r =
            test::runCli({QStringLiteral("build"), description, QStringLiteral("-o"), file});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The count is 2 only if both additional lines reached table B4 with their names and
        // categories kept.
        const test::CliRun lines = test::runCli(
            {QStringLiteral("sql"), file,
             QStringLiteral(
                 "select count(*) from B4 where XMLX=3 and ((MC='加一' and LB=71) or (MC='加三' and "
                 "LB=73))")});
        QVERIFY2(lines.code == 0, qPrintable(lines.err));
        // The trimmed output is split into lines and value(1) takes the second, the line after the
        // first one, where the count is expected.
        QCOMPARE(lines.out.trimmed().split(QLatin1Char('\n')).value(1), QStringLiteral("2"));
    }
};

// The moc include is needed because the class declares Q_OBJECT inside a .cpp file.
QUARNO_TEST(ProjectDescriptionTest)
#include "ProjectDescriptionTest.moc"
