/*
 * Checks that addLinesToLibrary puts lines back into a stored, enciphered library, and that
 * addBackQuestion words its question as expected. Each test builds a LibraryEnv and calls
 * addLinesToLibrary on the stored file. It then reads the result through a freshly deciphered copy
 * with rows or count, so only what reached the file is seen. The data-driven cases fix which lines
 * are taken (blank name or unit skipped, items already in the library or repeated among the lines
 * taken once) and that new rows follow the library's highest PX in ID order. Other cases cover GG
 * NULL against '', an empty library, a row stored meanwhile by another window, a call that takes
 * nothing, and an unreadable file.
 */
#include "LibraryAddBack.h"
#include "Database.h"
#include "ScopedFile.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;
using namespace quarno::test;

// Lets QTest data columns and QFETCH carry QList<LibraryItem>; without it the addColumn and QFETCH
// of that type do not compile.
Q_DECLARE_METATYPE(QList<quarno::LibraryItem>)

namespace {

struct LibraryEnv {
    TestEnv env{true};
    ScriptedPrompt prompt;
    std::unique_ptr<TDM> dm;
    // dm is made in the body, so env and prompt, declared before it, already exist; being declared
    // last, dm is also destroyed first, while the prompt it was given is still alive.
    LibraryEnv() { dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt); }
    QString file(const QString& name) const {
        // For example file(kGeneral) gives programFolder + "设备材料库/通用设备材料库.txsc".
        return env.paths().programFolder + QStringLiteral("设备材料库/") + name + QStringLiteral(".txsc");
    }
    // Runs `sql` on the stored library as another window would: decipher, change, store.
    bool change(const QString& name, const QString& sql, const QVariantList& params = {}) {
        ScopedFile copy(dm->DecDataFile(file(name)));
        // An empty copy means the stored file could not be deciphered; the change then reports
        // false without touching it.
        if (copy.isEmpty())
            return false;
        {
            // The inner braces end the Database before EncDataFile reads the copy, so the
            // enciphered result holds the finished change.
            auto db = Database::open(copy.path());
            if (!db || !db->exec(sql, params))
                return false;
        }
        return dm->EncDataFile(copy.path(), file(name), false);
    }
    // Rows of the stored library as "PX|MC|GG|DW|JG|ZJF" for rows matching `where`.
    QStringList rows(const QString& name, const QString& where) {
        QStringList out;
        ScopedFile copy(dm->DecDataFile(file(name)));
        if (copy.isEmpty())
            return {QStringLiteral("unreadable")};
        auto db = Database::open(copy.path());
        // coalesce turns a NULL GG into "<null>" so it stays apart from '', and a NULL ZJF into
        // ''; `where` goes into the SQL as text, and ORDER BY PX, ID keeps rows that share a PX in
        // a fixed order.
        for (const auto& r : db->query(QStringLiteral("SELECT PX, MC, coalesce(GG,'<null>'), DW, JG, "
                                                      "coalesce(ZJF,'') FROM SCB WHERE %1 ORDER BY PX, ID")
                                           .arg(where))
                                 .rows)
            out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                       .arg(r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(),
                            r[4].toString(), r[5].toString());
        return out;
    }
    int count(const QString& name) {
        ScopedFile copy(dm->DecDataFile(file(name)));
        auto db = Database::open(copy.path());
        // -1 when the copy cannot be opened as a database, so a broken file never looks like a row
        // count.
        return db ? db->scalar(QStringLiteral("SELECT count(*) FROM SCB")).toInt() : -1;
    }
};

// Builds a line with LB 10, LY 20 and, unless given, JG 1, which is why most expected rows below
// show a price of 1.
LibraryItem line(qint64 id, const QString& mc, const QString& gg, const QString& dw, double jg = 1) {
    LibraryItem i;
    i.id = id;
    i.mc = mc;
    i.gg = gg;
    i.dw = dw;
    i.jg = jg;
    i.lb = 10;
    i.ly = 20;
    return i;
}

const QString kGeneral = QStringLiteral("通用设备材料库");

} // namespace

class LibraryAddBackTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void question() {
        QCOMPARE(addBackQuestion(QStringLiteral("设备")),
                 QStringLiteral("确实要把选择的设备回收到当前设备库吗？"));
    }

    // Which lines go in, and at which positions after the library's last one.
    void linesTaken_data() {
        QTest::addColumn<QList<LibraryItem>>("lines");
        QTest::addColumn<QStringList>("added");
        // Expected rows read "m+k|MC|GG|DW|JG|ZJF": k is the place after the library's highest PX
        // m, and the rest is what the stored row must hold.
        QTest::newRow("one line") << QList<LibraryItem>{line(5, "测试甲", "A-1", "台", 12.5)}
                                  << QStringList{"m+1|测试甲|A-1|台|12.5|csj"};
        // The lines come with IDs 9, 3, 7 and are placed in ID order: 测试甲 (3) at m+1, 测试丙 (7) at
        // m+2, 测试乙 (9) at m+3.
        QTest::newRow("positions in ID order")
            << QList<LibraryItem>{line(9, "测试乙", "", "个"), line(3, "测试甲", "", "个"),
                                  line(7, "测试丙", "", "个")}
            << QStringList{"m+1|测试甲||个|1|csj", "m+2|测试丙||个|1|csb", "m+3|测试乙||个|1|csy"};
        // An empty name, an empty unit, a name of blanks and a unit of one blank are each skipped,
        // so nothing is added.
        QTest::newRow("no name, no unit, blanks")
            << QList<LibraryItem>{line(1, "", "A", "台"), line(2, "测试甲", "A", ""),
                                  line(3, "  ", "A", "台"), line(4, "测试丁", "A", " ")}
            << QStringList{};
        // The library already holds 光缆 GYTA-4B1 in unit m; the line in unit M counts as that same
        // item, so only the GYTA-4B1-X line is new.
        QTest::newRow("already in the library")
            << QList<LibraryItem>{line(1, "光缆", "GYTA-4B1", "m"), line(2, "光缆", "GYTA-4B1", "M"),
                                  line(3, "光缆", "GYTA-4B1-X", "m")}
            << QStringList{"m+1|光缆|GYTA-4B1-X|m|1|gl"};
        // Two identical lines go in once; the same name with another GG is a separate item.
        QTest::newRow("duplicates among the lines once")
            << QList<LibraryItem>{line(1, "测试甲", "A", "台"), line(2, "测试甲", "A", "台"),
                                  line(3, "测试甲", "B", "台")}
            << QStringList{"m+1|测试甲|A|台|1|csj", "m+2|测试甲|B|台|1|csj"};
    }
    void linesTaken() {
        QFETCH(QList<LibraryItem>, lines);
        QFETCH(QStringList, added);
        LibraryEnv e;
        const int before = e.count(kGeneral);
        QVERIFY(before > 0);
        const QStringList top = e.rows(kGeneral, "PX=(SELECT max(PX) FROM SCB)");
        // Exactly one row must hold the highest PX, otherwise m below would not name a single
        // place.
        QCOMPARE(top.size(), 1);
        const int m = top.first().section(QLatin1Char('|'), 0, 0).toInt();
        const AddBackResult r = addLinesToLibrary(*e.dm, e.file(kGeneral), lines);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.added, added.size());
        QCOMPARE(e.count(kGeneral), before + static_cast<int>(added.size()));
        const QStringList got = e.rows(kGeneral, QStringLiteral("PX>%1").arg(m));
        QStringList want;
        for (const QString& a : added) {
            // "m+3" gives "3" after mid(2); with m = 250 the wanted entry for 测试乙 becomes
            // "253|测试乙||个|1|csy".
            const int k = a.section(QLatin1Char('|'), 0, 0).mid(2).toInt();
            want << QString::number(m + k) + QLatin1Char('|') + a.section(QLatin1Char('|'), 1);
        }
        QCOMPARE(got, want);
        // A successful add-back shows no message.
        QVERIFY(e.prompt.messages.isEmpty());
    }

    // GG NULL in the library and '' in a line name the same item, and the other way round.
    void nullAndEmptyModel_data() {
        QTest::addColumn<bool>("libraryNull");
        QTest::newRow("library NULL, line ''") << true;
        QTest::newRow("library '', line ''") << false;
    }
    void nullAndEmptyModel() {
        QFETCH(bool, libraryNull);
        LibraryEnv e;
        // Adds a 测试甲/台 row one place after the highest PX, its GG NULL or '' depending on the data
        // row, which the line with a null GG must match.
        QVERIFY(
            e.change(kGeneral,
                     "INSERT INTO SCB(PX,MC,GG,DW,JG) VALUES((SELECT max(PX)+1 FROM SCB),'测试甲',?1,'台',3)",
                     {libraryNull ? QVariant() : QVariant(QString())}));
        const int before = e.count(kGeneral);
        const AddBackResult r =
            addLinesToLibrary(*e.dm, e.file(kGeneral), {line(1, "测试甲", QString(), "台")});
        QVERIFY(r.ok);
        // Matching either way, nothing is added and the row count stays the same.
        QCOMPARE(r.added, 0);
        QCOMPARE(e.count(kGeneral), before);
    }

    void emptyLibraryStartsAtOne() {
        LibraryEnv e;
        const QString name = QStringLiteral("空库");
        // The new library is a byte copy of the general one, then emptied of rows, so it has the
        // same tables but no PX to follow.
        QVERIFY(QFile::copy(e.file(kGeneral), e.file(name)));
        QVERIFY(e.change(name, "DELETE FROM SCB"));
        const AddBackResult r = addLinesToLibrary(*e.dm, e.file(name),
                                                  {line(2, "测试乙", "", "个"), line(1, "测试甲", "", "个")});
        QVERIFY(r.ok);
        // With no rows, positions start at 1; the lines with IDs 2 and 1 land in ID order, and the
        // condition "1" takes every row.
        QCOMPARE(e.rows(name, "1"), (QStringList{"1|测试甲||个|1|csj", "2|测试乙||个|1|csy"}));
    }

    // A row the maintenance window stored after the pane opened its copy survives.
    void concurrentEditKept() {
        LibraryEnv e;
        MaterialLibraryCopy pane;
        QString error;
        // The pane opens its own copy before the other window's insert reaches the stored file.
        QVERIFY2(pane.open(*e.dm, kGeneral, &error), qPrintable(error));
        QVERIFY(e.change(
            kGeneral,
            "INSERT INTO SCB(PX,MC,GG,DW,JG) VALUES((SELECT max(PX)+1 FROM SCB),'维护窗口加的','W','套',9)"));
        // addLinesToLibrary works on the stored file, not on the pane's older copy, so the row
        // inserted meanwhile must still be there beside the new one.
        const AddBackResult r = addLinesToLibrary(*e.dm, e.file(kGeneral), {line(1, "测试甲", "", "个")});
        QVERIFY(r.ok);
        QCOMPARE(r.added, 1);
        QCOMPARE(e.rows(kGeneral, "MC IN ('维护窗口加的','测试甲')").size(), 2);
    }

    void nothingTakenWritesNothing() {
        LibraryEnv e;
        const QDateTime before = QFileInfo(e.file(kGeneral)).lastModified();
        // The 20 ms wait makes any rewrite give a later modification time than the one recorded.
        QTest::qWait(20);
        const AddBackResult r = addLinesToLibrary(*e.dm, e.file(kGeneral), {line(1, "", "", "")});
        QVERIFY(r.ok);
        QCOMPARE(r.added, 0);
        QCOMPARE(QFileInfo(e.file(kGeneral)).lastModified(), before);
    }

    void unreadableLibrary() {
        LibraryEnv e;
        const QString name = QStringLiteral("坏库");
        QFile bad(e.file(name));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // Plain text in place of an enciphered library; the call must fail with an error and add
        // nothing.
        bad.write("not an archive");
        bad.close();
        const AddBackResult r = addLinesToLibrary(*e.dm, e.file(name), {line(1, "测试甲", "", "个")});
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        QCOMPARE(r.added, 0);
    }
};

QUARNO_TEST(LibraryAddBackTest)
#include "LibraryAddBackTest.moc"
