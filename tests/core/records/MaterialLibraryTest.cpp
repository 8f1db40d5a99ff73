/*
 * Tests the word splitting and LIKE-pattern helpers used by both the material library and quota
 * searches, then MaterialLibraryCopy, which opens a library by name into a working copy. The
 * helpers are checked first on bare strings, then against a temporary database whose deB and SCB
 * tables hold the same six names and codes. There, one search text must give the same matches
 * through searchQuotaItems and through a query built from librarySearchCondition. The library
 * tests cover item contents, word search and find, the swap of working copies on reopen and on
 * destruction, and names or files that must be refused without leaving a copy behind.
 */
#include "MaterialLibrary.h"
#include "QuotaLibrary.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;

namespace {
// Library names passed to MaterialLibraryCopy::open.
const QString kGeneral = QStringLiteral("通用设备材料库");
const QString kAnalysis = QStringLiteral("定额分析库");

// Working copies in the working-copy folder (the ".lsdt" files DecDataFile makes).
QStringList workingCopies(const test::TestEnv& env) {
    // Without QDir::Hidden, dot-named files are not listed.
    return QDir(env.paths().workFolder).entryList({QStringLiteral("*.lsdt")}, QDir::Files);
}
} // namespace

class MaterialLibraryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Separators are blanks (space, tab, U+3000), the ASCII comma and the full-width comma; runs
    // of them and empty pieces give no word.
    void searchWords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("blanks") << " 光缆  GYTA " << QStringList{"光缆", "GYTA"};
        QTest::newRow("ASCII comma") << "光缆,GYTA" << QStringList{"光缆", "GYTA"};
        QTest::newRow("full-width comma") << "光缆，12芯" << QStringList{"光缆", "12芯"};
        QTest::newRow("mixed separators, empties dropped") << "，a ,, b，" << QStringList{"a", "b"};
        QTest::newRow("tab and full-width blank") << "a\tb\u3000c" << QStringList{"a", "b", "c"};
        QTest::newRow("blank only") << "  ,， " << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void searchWords() {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(librarySearchWords(text), words);
        QCOMPARE(quotaSearchWords(text), words); // the quota search splits the same way
    }

    // "%", "_" and "\" each get a backslash in front; in the last row the input c\% yields c\\\%,
    // the backslash doubled and the percent escaped.
    void likeEscaping_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "光缆"
                               << "光缆";
        QTest::newRow("percent") << "100%"
                                 << "100\\%";
        QTest::newRow("underscore") << "a_b"
                                    << "a\\_b";
        QTest::newRow("backslash first") << "c\\%"
                                         << "c\\\\\\%";
        QTest::newRow("empty") << ""
                               << "";
    }
    void likeEscaping() {
        QFETCH(QString, word);
        QFETCH(QString, escaped);
        QCOMPARE(likeEscaped(word), escaped);
    }

    // Each word adds one parenthesised OR of name and upper-cased code, joined by AND, and appends
    // two binds after those already in the list: "%word%" for the name and the upper-cased
    // "%WORD%" for the code, e.g. "gl" gives "%gl%" and "%GL%", and "5%" gives "%5\%%" twice.
    void conditionTextAndBinds() {
        QVariantList binds{QStringLiteral("before")};
        const QString sql = librarySearchCondition({QStringLiteral("gl"), QStringLiteral("5%")},
                                                   QStringLiteral("MC"), QStringLiteral("ZJF"), &binds);
        QCOMPARE(sql, QStringLiteral("(MC LIKE ? ESCAPE '\\' OR upper(ZJF) LIKE ? ESCAPE '\\') AND "
                                     "(MC LIKE ? ESCAPE '\\' OR upper(ZJF) LIKE ? ESCAPE '\\')"));
        QCOMPARE(binds, (QVariantList{"before", "%gl%", "%GL%", "%5\\%%", "%5\\%%"}));

        // No words give an empty condition and no binds, so the caller must leave out WHERE.
        QVariantList none;
        QCOMPARE(librarySearchCondition({}, "MC", "ZJF", &none), QString());
        QVERIFY(none.isEmpty());
    }

    // The words run against real tables, the quota list and a library: "%", "_" and "\" match
    // only themselves, every word must be found, letters of the code without case.
    void searchInTables_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("percent is literal") << "5%" << QStringList{"损耗5%"};
        QTest::newRow("underscore is literal") << "a_b" << QStringList{"a_b接头"};
        QTest::newRow("backslash is literal") << "c\\d" << QStringList{"c\\d线"};
        QTest::newRow("words are ANDed") << "接头 AXB" << QStringList{"axb接头"};
        QTest::newRow("code without case") << "jt" << QStringList{"a_b接头", "axb接头"};
        QTest::newRow("name or code") << "线" << QStringList{"c\\d线", "cxd线"};
        QTest::newRow("nothing") << "zz" << QStringList{};
        QTest::newRow("blank lists all")
            << " " << QStringList{"损耗5%", "损耗50", "a_b接头", "axb接头", "c\\d线", "cxd线"};
    }
    // Both tables get the same six rows with PX 1 to 6, so both searches return names in the same
    // order.
    void searchInTables() {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QTemporaryDir dir;
        auto db = Database::open(dir.filePath("s.db"), nullptr, Database::Mode::ReadWriteCreate);
        QVERIFY(db);
        QVERIFY(
            db->execScript("CREATE TABLE deB(ID INTEGER PRIMARY KEY, PX INTEGER, BH TEXT, XM TEXT, ZJF TEXT);"
                           "CREATE TABLE SCB(ID INTEGER PRIMARY KEY, PX INTEGER, MC TEXT, ZJF TEXT);"));
        // Each entry is "name|code"; "损耗5%" and "损耗50" differ only where a "%" wildcard would
        // match both, likewise "a_b" and "axb" for "_", and "c\d" and "cxd" for "\".
        const QStringList rows{"损耗5%|SH5",    "损耗50|SH50", "a_b接头|ABJT",
                               "axb接头|AXBJT", "c\\d线|CDX",  "cxd线|CXDX"};
        int px = 0;
        for (const QString& r : rows) {
            const QStringList p = r.split('|');
            ++px;
            QVERIFY(db->exec("INSERT INTO deB(PX,BH,XM,ZJF) VALUES(?1,?2,?3,?4)",
                             {px, QString::number(px), p[0], p[1]}));
            QVERIFY(db->exec("INSERT INTO SCB(PX,MC,ZJF) VALUES(?1,?2,?3)", {px, p[0], p[1]}));
        }
        QStringList quota;
        const QueryResult q = searchQuotaItems(*db, text);
        QVERIFY2(q.ok, qPrintable(q.error));
        for (size_t i = 0; i < q.size(); ++i)
            quota << q.value(i, "XM").toString();
        QCOMPARE(quota, found);

        QVariantList binds;
        const QString condition = librarySearchCondition(librarySearchWords(text), "MC", "ZJF", &binds);
        const QueryResult m = db->query(
            "SELECT MC FROM SCB" + (condition.isEmpty() ? QString() : " WHERE " + condition) + " ORDER BY PX",
            binds);
        QVERIFY2(m.ok, qPrintable(m.error));
        QStringList library;
        for (const auto& row : m.rows)
            library << row[0].toString();
        QCOMPARE(library, found);
    }

    void shippedLibrary() {
        test::TestEnv env(true);
        ScriptedPrompt prompt;
        TDM dm(env.paths(), Secrets::defaults(), &prompt);
        // Working copies already present, so the counts below measure only this object's copies.
        const QStringList before = workingCopies(env);
        {
            MaterialLibraryCopy copy;
            QString error;
            QVERIFY2(copy.open(dm, kGeneral, &error), qPrintable(error));
            QVERIFY(QFile::exists(copy.workingCopy()));
            QCOMPARE(copy.libraryName(), kGeneral);
            QCOMPARE(copy.priceDigits(), 2);

            const QList<LibraryItem> all = copy.items();
            QCOMPARE(all.size(), 351);
            // Items come back in non-decreasing PX order.
            for (int i = 1; i < all.size(); ++i)
                QVERIFY(all[i - 1].px <= all[i].px);
            const LibraryItem& first = all.first();
            QCOMPARE(first.dh, QStringLiteral("GL0001"));
            QCOMPARE(first.mc, QStringLiteral("光缆"));
            QCOMPARE(first.gg, QStringLiteral("GYTA-4B1"));
            QCOMPARE(first.dw, QStringLiteral("m"));
            QCOMPARE(first.jg, 1.98);
            QCOMPARE(first.lb, 10);
            QCOMPARE(first.ly, 10);
            QCOMPARE(first.fl, QStringLiteral("光缆"));
            QCOMPARE(first.beiZhu, QStringLiteral("层绞式铝带铠装"));
            QCOMPARE(first.zjf, QStringLiteral("gl GYTA-4B1"));

            // AND of the words over MC and ZJF; the code in lower case in the file.
            const QList<LibraryItem> armoured = copy.items(QStringLiteral("光缆，gyta53"));
            QCOMPARE(armoured.size(), 10);
            for (const LibraryItem& it : armoured)
                QVERIFY(it.gg.startsWith(QStringLiteral("GYTA53-")));
            QCOMPARE(copy.items(QStringLiteral("GL GYTS-8B1")).size(), 1);
            QVERIFY(copy.items(QStringLiteral("光缆 不存在")).isEmpty());
            // Blank-only text has no words and lists the whole library.
            QCOMPARE(copy.items(QStringLiteral(" ， ")).size(), all.size());

            // find takes a name and a specification: an empty specification gives the first item
            // of that name, the specification is compared without case, and no match gives a null
            // result.
            QCOMPARE(copy.find(QStringLiteral("光缆"), QString())->dh, QStringLiteral("GL0001"));
            QCOMPARE(copy.find(QStringLiteral("光缆"), QStringLiteral("GYTS-8B1"))->dh,
                     QStringLiteral("GL0013"));
            QCOMPARE(copy.find(QStringLiteral("光缆"), QStringLiteral("gyts-8b1"))->dh,
                     QStringLiteral("GL0013"));
            QVERIFY(!copy.find(QStringLiteral("光缆"), QStringLiteral("GYTS-0B0")));
            QVERIFY(!copy.find(QStringLiteral("没有这种材料"), QString()));

            // Another library in the same object: the first working copy goes.
            const QString firstCopy = copy.workingCopy();
            // Reopening the same object deletes the previous working copy, so exactly one copy of
            // this object exists.
            QVERIFY2(copy.open(dm, kAnalysis, &error), qPrintable(error));
            QVERIFY(!QFile::exists(firstCopy));
            QVERIFY(QFile::exists(copy.workingCopy()));
            QCOMPARE(workingCopies(env).size(), before.size() + 1);
        }
        QCOMPARE(workingCopies(env), before); // gone with the object
    }

    void refusedLibraries_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "没有这个库";
        QTest::newRow("path outside") << "../BZ/GL";
        QTest::newRow("separator") << "a/b";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("leading dot") << ".hidden";
        QTest::newRow("empty") << "";
    }
    // A valid library is opened first so the test also proves a refused open closes it.
    void refusedLibraries() {
        QFETCH(QString, name);
        test::TestEnv env(true);
        ScriptedPrompt prompt;
        TDM dm(env.paths(), Secrets::defaults(), &prompt);
        MaterialLibraryCopy copy;
        QString error;
        QVERIFY2(copy.open(dm, kGeneral, &error), qPrintable(error));
        QVERIFY(!copy.open(dm, name, &error));
        QVERIFY(error.contains(QStringLiteral("不能打开材料库")));
        QVERIFY(!copy.isOpen());
        QVERIFY(copy.items().isEmpty());
        // The refused open removed the earlier working copy along with closing it.
        QVERIFY(workingCopies(env).isEmpty()); // the previous copy went too
    }

    void damagedLibraryRefused() {
        test::TestEnv env(true);
        ScriptedPrompt prompt;
        TDM dm(env.paths(), Secrets::defaults(), &prompt);
        // The name "坏库" below is resolved to this .txsc file in the library folder; its content is
        // plain text, not an archive.
        QFile bad(env.paths().program(kMaterialLibraryFolder + QStringLiteral("坏库.txsc")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not an archive");
        bad.close();
        MaterialLibraryCopy copy;
        QString error;
        QVERIFY(!copy.open(dm, QStringLiteral("坏库"), &error));
        QVERIFY(!error.isEmpty());
        // A damaged file reports an error and leaves no working copy.
        QVERIFY(workingCopies(env).isEmpty());
    }
};

QUARNO_TEST(MaterialLibraryTest)
#include "MaterialLibraryTest.moc"
