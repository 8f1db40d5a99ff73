/*
 * Exercises ResourceCatalogue against the library file that the test environment provides. Each
 * test builds an Env, opens the catalogue on that library, changes entries through it, and then
 * checks the CJB and deCJB tables with plain SQL on the catalogue's own database. Env keeps the
 * scripted prompt and progress, so tests can check what the catalogue reported. open() must run
 * before db(), idOf(), lines() or count(), because all of them go through the catalogue pointer
 * that it sets. Later tests cover search, code lookup, rebuilding of search keys, writing the
 * library back on close, failed opens and the fixed category table.
 */
#include "ResourceCatalogue.h"

#include "Database.h"
#include "ScopedFile.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"
#include "TextUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace quarno;
using namespace quarno::test;

namespace {

struct Env {
    TestEnv env{true};
    ScriptedPrompt prompt;
    ScriptedProgress progress;
    std::unique_ptr<TDM> dm;
    ResourceCatalogue* catalogue = nullptr;
    // owned holds the catalogue that open() creates, and catalogue points into it; resetting owned
    // destroys the catalogue while the prompt, progress and test folder stay alive for later
    // checks.
    std::unique_ptr<ResourceCatalogue> owned;
    Env() {
        dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt);
        dm->setProgress(&progress);
    }
    QString library() const {
        return env.paths().programFolder + QStringLiteral("定额库/广电定额2008版.bde");
    }
    bool open() {
        // Each call replaces any earlier catalogue; the result is whatever ResourceCatalogue::open
        // reports for the library path.
        owned = std::make_unique<ResourceCatalogue>(*dm);
        catalogue = owned.get();
        return catalogue->open(library());
    }
    Database& db() { return *catalogue->database(); }
    qint64 idOf(int cjlx, const QString& dh) { return catalogue->findCode(cjlx, dh); }
    // Values of the lines of a kind and code, "MC|GG|DW|JG" each, distinct.
    QString lines(int cjlx, const QString& dh) {
        // DISTINCT plus ORDER BY v makes the joined text independent of row order and of how many
        // lines share the same values, so several identical CL0001 lines still give the single
        // value 光缆||m|3.5; SQLite prints a real price such as 250 as 250.0.
        return db()
            .scalar("SELECT group_concat(v, ';') FROM (SELECT DISTINCT MC||'|'||GG||'|'||DW||'|'||JG AS v "
                    "FROM deCJB "
                    "WHERE CJLX=?1 AND DH=?2 ORDER BY v)",
                    {cjlx, dh})
            .toString();
    }
    int count(int cjlx, const QString& dh) {
        // Counts every line, duplicates included, so a change that adds or drops lines shows up
        // even when lines() reads the same.
        return db().scalar("SELECT count(*) FROM deCJB WHERE CJLX=?1 AND DH=?2", {cjlx, dh}).toInt();
    }
};

} // namespace

class ResourceCatalogueTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A change of an entry reaches the lines of its kind and code, and no others.
    void changesReachTheLinesOfTheSameKindAndCode_data() {
        // Each row gives a CJLX and code, the column to set, the new value and the one expected
        // MC|GG|DW|JG value; the untouched fields keep the library's values, so setting JG of
        // CL0001 to 4.25 turns 光缆||m|3.5 into 光缆||m|4.25.
        QTest::addColumn<int>("cjlx");
        QTest::addColumn<QString>("dh");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("material price") << 13 << "CL0001"
                                        << "JG" << QVariant(4.25) << "光缆||m|4.25";
        QTest::newRow("material name") << 13 << "CL0001"
                                       << "MC" << QVariant("单模光缆") << "单模光缆||m|3.5";
        QTest::newRow("material model") << 13 << "CL0001"
                                                << "GG" << QVariant("24芯") << "光缆|24芯|m|3.5";
        QTest::newRow("material unit") << 13 << "CL0001"
                                       << "DW" << QVariant("km") << "光缆||km|3.5";
        QTest::newRow("machine price") << 23 << "JX0001"
                                       << "JG" << QVariant(250.0) << "光缆接续车|4t|台班|250.0";
    }
    void changesReachTheLinesOfTheSameKindAndCode() {
        QFETCH(int, cjlx);
        QFETCH(QString, dh);
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        Env e;
        QVERIFY(e.open());
        // The same code under another kind, and another code of the same kind, must stay.
        const int other = cjlx == 13 ? 23 : 13;
        QVERIFY(e.db().exec(
            "INSERT INTO deCJB(BH,DH,MC,GG,DW,JG,CJLX,PX) VALUES('1YD1-001',?1,'别的','','个',1,?2,99)",
            {dh, other}));
        const QString neighbour = cjlx == 13 ? "CL0004" : "JX0002";
        const QString neighbourBefore = e.lines(cjlx, neighbour);
        // The line count is taken before the change; the check after it shows that setValue
        // rewrites the existing lines in place instead of adding or removing any.
        const int lines = e.count(cjlx, dh);
        QVERIFY(lines > 0);
        QVERIFY(e.catalogue->setValue(e.idOf(cjlx, dh), column, value));
        QCOMPARE(e.lines(cjlx, dh), expected);
        QCOMPARE(e.count(cjlx, dh), lines);
        QCOMPARE(e.lines(other, dh), QString("别的||个|1.0"));
        QCOMPARE(e.lines(cjlx, neighbour), neighbourBefore);
        // A successful change must not put any text through the prompt.
        QVERIFY(e.prompt.texts().isEmpty());
    }

    void anEntryWithoutACodeReachesNoLine() {
        Env e;
        QVERIFY(e.open());
        // The CJB entry has an empty DH, while the two deCJB lines use '' and NULL; coalesce in
        // the snapshot query covers both forms.
        QVERIFY(e.db().exec("INSERT INTO CJB(DH,MC,GG,DW,JG,CJLX,PX) VALUES('','无编号','','个',1,13,999)"));
        const qint64 id = e.db().lastInsertId();
        QVERIFY(e.db().exec(
            "INSERT INTO deCJB(BH,DH,MC,GG,DW,JG,CJLX,PX) VALUES('1YD1-001','','手填','','个',7,13,98)"));
        QVERIFY(e.db().exec(
            "INSERT INTO deCJB(BH,DH,MC,GG,DW,JG,CJLX,PX) VALUES('1YD1-001',NULL,'手填二','','个',8,13,99)"));
        const QString before =
            e.db().scalar("SELECT group_concat(MC||JG) FROM deCJB WHERE coalesce(DH,'')=''").toString();
        QVERIFY(e.catalogue->setValue(id, "JG", 55.0));
        // propagate must reach 0 lines, so neither an empty nor a NULL code counts as a match.
        QCOMPARE(e.catalogue->propagate(id), 0);
        QCOMPARE(e.db().scalar("SELECT group_concat(MC||JG) FROM deCJB WHERE coalesce(DH,'')=''").toString(),
                 before);
        // The entry itself still takes the new price even though no line follows it.
        QCOMPARE(e.db().scalar("SELECT JG FROM CJB WHERE ID=?1", {id}).toDouble(), 55.0);
    }

    // "多选统一设置成当前值": every row is stored and carried into its own lines.
    void oneValueOverSeveralRowsPropagatesEachRow() {
        Env e;
        QVERIFY(e.open());
        const QStringList codes{"CL0001", "CL0004", "CL0005"};
        QList<qint64> ids;
        for (const QString& dh : codes)
            ids << e.idOf(13, dh);
        // The result counts the rows set, here one for each of the three ids.
        QCOMPARE(e.catalogue->setValueOnRows(ids, "JG", 9.5), 3);
        for (const QString& dh : codes) {
            // Each code must have lines; otherwise min and max would both be NULL and the check
            // below would pass on nothing.
            QVERIFY(e.count(13, dh) > 0);
            QCOMPARE(e.db()
                         .scalar("SELECT min(JG)||'/'||max(JG) FROM deCJB WHERE CJLX=13 AND DH=?1", {dh})
                         .toString(),
                     QString("9.5/9.5"));
        }
        // 类别 copies the code.
        QCOMPARE(e.catalogue->setValueOnRows(ids, "LB", 72), 3);
        // DISTINCT collapses the three entries to the single value 72 only if every row took it.
        QCOMPARE(
            e.db()
                .scalar("SELECT group_concat(DISTINCT LB) FROM CJB WHERE DH IN ('CL0001','CL0004','CL0005')")
                .toString(),
            QString("72"));
        // DH cannot be set through setValue, because the code is what ties an entry to its lines.
        QVERIFY(!e.catalogue->setValue(ids.first(), "DH", "X"));
    }

    void replacingKeepsTheCode() {
        Env e;
        QVERIFY(e.open());
        const qint64 id = e.idOf(13, "CL0001");
        // The DH stays CL0001 while the name, model and BeiZhu are replaced; the lines then take
        // the new name, model, unit and price, and the price of 1200 reads back as 1200.0.
        QVERIFY(e.catalogue->replaceEntry(id, "替换光缆", "12芯", "km", 1200, 10, "来自库"));
        QCOMPARE(
            e.db().scalar("SELECT DH||'|'||MC||'|'||GG||'|'||BeiZhu FROM CJB WHERE ID=?1", {id}).toString(),
            QString("CL0001|替换光缆|12芯|来自库"));
        QCOMPARE(e.lines(13, "CL0001"), QString("替换光缆|12芯|km|1200.0"));
    }

    void searchFindsEveryWord_data() {
        // codes lists the DH values in the order entries() returns them; the 载重,5t row expects a
        // comma to separate words as a space does, and the % and quote rows expect no hit, so
        // those characters are matched as plain text.
        QTest::addColumn<int>("cjlx");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("a name") << 13 << "同轴" << QStringList{"CL0002", "CL0036", "CL0045"};
        QTest::newRow("letter code without case")
            << 13 << "TZDL" << QStringList{"CL0002", "CL0036", "CL0045"};
        QTest::newRow("model") << 13 << "同轴 SYV" << QStringList{"CL0045"};
        QTest::newRow("name and model") << 23 << "汽车 5t" << QStringList{"JX0002", "JX0003"};
        QTest::newRow("both words required") << 23 << "载重,5t" << QStringList{"JX0003"};
        // 光缆 also names CJLX 13 entries, yet a search under 23 must return only JX0001.
        QTest::newRow("kind filter stays") << 23 << "光缆" << QStringList{"JX0001"};
        QTest::newRow("percent is literal") << 13 << "%" << QStringList{};
        QTest::newRow("quote is literal") << 13 << "光'缆" << QStringList{};
    }
    void searchFindsEveryWord() {
        QFETCH(int, cjlx);
        QFETCH(QString, text);
        QFETCH(QStringList, codes);
        Env e;
        QVERIFY(e.open());
        const QueryResult r = e.catalogue->entries(cjlx, text);
        // r.error goes into the failure message when the query fails.
        QVERIFY2(r.ok, qPrintable(r.error));
        QStringList found;
        for (size_t i = 0; i < r.size(); ++i)
            found << r.value(i, "DH").toString();
        QCOMPARE(found, codes);
        // Every hit must carry the requested CJLX, not only the expected codes.
        for (size_t i = 0; i < r.size(); ++i)
            QCOMPARE(r.value(i, "CJLX").toInt(), cjlx);
    }

    void codesAreFoundWithoutCase() {
        Env e;
        QVERIFY(e.open());
        // The lookup ignores case, is bound to the kind (CL0002 under 23 gives 0) and gives 0 for
        // an empty code, with 0 meaning not found.
        QVERIFY(e.catalogue->findCode(13, "cl0002") > 0);
        QCOMPARE(e.catalogue->findCode(23, "CL0002"), 0);
        QCOMPARE(e.catalogue->findCode(13, ""), 0);
    }

    void searchKeysAreRebuilt() {
        Env e;
        QVERIFY(e.open());
        // Every ZJF is blanked first, so only the rebuild can make the comparison below pass.
        QVERIFY(e.db().exec("UPDATE CJB SET ZJF='' "));
        QVERIFY(e.catalogue->rebuildSearchKeys());
        const QueryResult r = e.db().query("SELECT MC, GG, ZJF FROM CJB");
        // More than 50 rows keeps the per-row check from passing on a near-empty table.
        QVERIFY(r.size() > 50);
        for (const auto& row : r.rows)
            QCOMPARE(row[2].toString(),
                     GetHzPy(row[0].toString().trimmed() + " " + row[1].toString()).trimmed());
        // The progress total is the number of CJB rows, and the progress must be marked finished.
        QCOMPARE(e.progress.total, int(r.size()));
        QVERIFY(e.progress.finished);
    }

    void closingWritesTheLibraryBack() {
        Env e;
        QVERIFY(e.open());
        QVERIFY(e.catalogue->setValue(e.idOf(23, "JX0001"), "JG", 300.0));
        QVERIFY(e.catalogue->close());
        // ScopedFile holds the path that DecDataFile returns for the library, and the database
        // opened there must show the price set before close().
        ScopedFile copy(e.dm->DecDataFile(e.library()));
        auto db = Database::open(copy.path());
        QVERIFY(db);
        QCOMPARE(db->scalar("SELECT group_concat(DISTINCT JG) FROM deCJB WHERE CJLX=23 AND DH='JX0001'")
                     .toString(),
                 QString("300.0"));
    }

    void aFailedWriteBackIsReportedAndKeepsTheCopy() {
        Env e;
        QVERIFY(e.open());
        QVERIFY(e.catalogue->setValue(e.idOf(13, "CL0001"), "JG", 7.75));
        const QString copy = e.db().path();
        // Replacing the library file with a directory at the same path makes the write-back on
        // close fail.
        QVERIFY(QFile::remove(e.library()));
        QVERIFY(QDir().mkpath(e.library()));
        QVERIFY(!e.catalogue->close());
        // The failure is reported exactly once, and its text starts with the fixed message.
        QCOMPARE(e.prompt.texts().size(), 1);
        QVERIFY(e.prompt.texts().first().startsWith("保存定额库失败，请检查。"));
        e.owned.reset();
        // The working database path taken before close() must outlive the catalogue and still hold
        // 7.75.
        QVERIFY(QFileInfo::exists(copy));
        auto db = Database::open(copy);
        QVERIFY(db);
        QCOMPARE(db->scalar("SELECT JG FROM CJB WHERE CJLX=13 AND DH='CL0001'").toDouble(), 7.75);
        // The handle is released before the working file is removed.
        db.reset();
        QFile::remove(copy);
    }

    void anUnreadableLibraryOpensNothing() {
        Env e;
        QFile f(e.env.root() + "/坏库.bde");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("garbage");
        f.close();
        const QByteArray before = QByteArray("garbage");
        ResourceCatalogue c(*e.dm);
        // Opening the file of plain bytes must fail with the single connection message and leave
        // the catalogue closed.
        QVERIFY(!c.open(f.fileName()));
        QCOMPARE(e.prompt.texts(), QStringList{"连接定额库失败，请检查。"});
        QVERIFY(!c.isOpen());
        // close() on a catalogue that never opened reports success.
        QVERIFY(c.close());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The failed open must leave the bytes of the file untouched.
        QCOMPARE(f.readAll(), before);
    }

    void categoryListIsInCodeOrder() {
        QCOMPARE(ResourceCatalogue::categoryNames(), (QStringList{"", "光缆", "电缆", "塑料", "木材", "水泥",
                                                                  "其他", "附加一", "附加二", "附加三"}));
        // Index i of categoryNames pairs with categoryCode(i); for example, index 7, 附加一, gives
        // 71, and index 0 gives the empty name and code 0.
        const QList<int> codes{0, 10, 20, 30, 40, 50, 60, 71, 72, 73};
        for (int i = 0; i < codes.size(); ++i)
            QCOMPARE(ResourceCatalogue::categoryCode(i), codes[i]);
        QCOMPARE(ResourceCatalogue::categoryName(0), QString());
    }
};

QUARNO_TEST(ResourceCatalogueTest)
#include "ResourceCatalogueTest.moc"
