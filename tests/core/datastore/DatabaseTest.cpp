/*
 * Qt Test cases for the SQLite-backed Database wrapper and for the TDM services that run on it.
 * DatabaseTest evaluates single SQL expressions against fresh in-memory databases to fix the added
 * conversion functions, then covers first(), bound parameters, two live statements for one SQL
 * text, WriteBatch commits and rejecting a non-database file. DataModuleTest builds TDM from a
 * TestEnv and a ScriptedPrompt that records each message, so tests can count what a user would
 * have been shown. Every test opens its own databases, so no state carries between tests.
 */
#include "Database.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QFileInfo>
#include <QTest>

using namespace quarno;

namespace {
// Opens or creates the file for reading and writing; ':memory:' gives a separate in-memory
// database on each call. On failure the error is logged and a null pointer is returned.
std::unique_ptr<Database> makeDb(const QString& path) {
    QString error;
    auto db = Database::open(path, &error, Database::Mode::ReadWriteCreate);
    if (!db)
        qWarning("open failed: %s", qPrintable(error));
    return db;
}
} // namespace

class DatabaseTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row runs as 'SELECT expr'; when fails is set, the query must come back not ok and the
    // value is not checked.
    void sqlFunctions_data() {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QVariant>("expected"); // invalid QVariant = NULL
        QTest::addColumn<bool>("fails");
        auto row = [](const char* name, const char* expr, QVariant v, bool fails = false) {
            QTest::newRow(name) << QString::fromUtf8(expr) << v << fails;
        };
        // cint rounds halves to the even integer (2.5 gives 2, 3.5 gives 4, -2.5 gives -2) and
        // trims text first. cint(40000) fails while clng(40000.5) succeeds, so cint has the
        // narrower range.
        row("cint half to even down", "cint(2.5)", qint64(2));
        row("cint half to even up", "cint(3.5)", qint64(4));
        row("cint negative half", "cint(-2.5)", qint64(-2));
        row("cint text", "cint(' 3.5 ')", qint64(4));
        row("cint junk", "cint('abc')", QVariant(), true);
        row("cint overflow", "cint(40000)", QVariant(), true);
        row("cint null", "cint(NULL)", QVariant());
        row("clng big", "clng(40000.5)", qint64(40000));
        row("clng overflow", "clng(3000000000)", QVariant(), true);
        row("cdbl text", "cdbl('1.25')", 1.25);
        row("cdbl blanks", "cdbl(' -2 ')", -2.0);
        row("cdbl junk", "cdbl('12元')", QVariant(), true);
        row("cdbl empty", "cdbl('')", QVariant(), true);
        row("cstr whole real", "cstr(3.0)", QStringLiteral("3"));
        row("cstr fraction", "cstr(0.1)", QStringLiteral("0.1"));
        row("cstr integer", "cstr(42)", QStringLiteral("42"));
        row("cstr text", "cstr('人工费')", QStringLiteral("人工费"));
        row("isnumeric number text", "isnumeric('12.5')", qint64(1));
        row("isnumeric signed", "isnumeric('-3')", qint64(1));
        row("isnumeric word", "isnumeric('a1')", qint64(0));
        row("isnumeric empty", "isnumeric('')", qint64(0));
        row("isnumeric null", "isnumeric(NULL)", qint64(0));
        // jet_val reads the leading number and ignores blanks inside it, so ' 1 2.5x' gives 12.5;
        // with no leading number it returns 0.0 instead of failing, unlike cdbl.
        row("val leading number", "jet_val('12abc')", 12.0);
        row("val skips blanks", "jet_val(' 1 2.5x')", 12.5);
        row("val none", "jet_val('abc')", 0.0);
        row("val exponent", "jet_val('-3e2')", -300.0);
        row("val 100m", "jet_val('100m')", 100.0);
        row("space", "space(3)", QStringLiteral("   "));
        row("space negative", "space(-1)", QVariant(), true);
        row("iif built in", "iif(1>0,'a','b')", QStringLiteral("a"));
        row("real division", "5*1.0/2", 2.5);
    }
    // The value is checked only when the query succeeded. For doubles the type is compared too, so
    // an integer 2 cannot pass for 2.0; an expected NULL accepts an invalid or a null QVariant.
    void sqlFunctions() {
        QFETCH(QString, expr);
        QFETCH(QVariant, expected);
        QFETCH(bool, fails);
        auto db = makeDb(QStringLiteral(":memory:"));
        QVERIFY(db);
        const QueryResult r = db->query(QStringLiteral("SELECT ") + expr);
        QCOMPARE(!r.ok, fails);
        if (fails)
            return;
        const QVariant got = r.rows.at(0).at(0);
        if (!expected.isValid()) {
            QVERIFY(!got.isValid() || got.isNull());
        } else if (expected.typeId() == QMetaType::Double) {
            QCOMPARE(got.typeId(), int(QMetaType::Double));
            QCOMPARE(got.toDouble(), expected.toDouble());
        } else {
            QCOMPARE(got, expected);
        }
    }

    // ORDER BY rowid feeds first() in insertion order: group 1 gives 'a', and group 2, whose first
    // row is NULL, gives NULL rather than skipping to 'c'.
    void firstAggregateTakesTheFirstRowIncludingNull() {
        auto db = makeDb(QStringLiteral(":memory:"));
        QVERIFY(db->execScript(
            QStringLiteral("CREATE TABLE t(g, v); INSERT INTO t VALUES (1,'a'),(1,'b'),(2,NULL),"
                           "(2,'c');")));
        const QueryResult r =
            db->query(QStringLiteral("SELECT g, first(v) FROM (SELECT * FROM t ORDER BY rowid) "
                                     "GROUP BY g ORDER BY g"));
        QVERIFY(r.ok);
        QCOMPARE(r.rows.size(), size_t(2));
        QCOMPARE(r.rows[0][1].toString(), QStringLiteral("a"));
        QVERIFY(r.rows[1][1].isNull());
    }

    // The names carry quotes, a percent sign, backslashes and a fragment that ends one statement
    // and starts another. Bound as ?1, each is stored and matched as a plain value exactly once,
    // and table p survives.
    void boundTextIsNeverSql() {
        auto db = makeDb(QStringLiteral(":memory:"));
        QVERIFY(db->execScript(QStringLiteral("CREATE TABLE p(MC TEXT COLLATE NOCASE)")));
        const QStringList names = {QStringLiteral("O'Brien \"工程\""), QStringLiteral("100% 完成"),
                                   QStringLiteral("C:\\项目\\a.gdxm"),
                                   QStringLiteral("x'); DROP TABLE p; --")};
        for (const QString& n : names)
            QVERIFY(db->exec(QStringLiteral("INSERT INTO p(MC) VALUES (?1)"), {n}));
        for (const QString& n : names)
            QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM p WHERE MC = ?1"), {n}).toInt(), 1);
        QVERIFY(db->hasTable(QStringLiteral("p")));
    }

    // The same SQL is prepared again while the outer statement is still stepping, and the outer
    // one must keep its place. Rows 1, 2, 3 make the inner query find 3, then 2, then 1 rows, for
    // 6 pairs.
    void nestedUseOfTheSameStatement() {
        auto db = makeDb(QStringLiteral(":memory:"));
        QVERIFY(db->execScript(QStringLiteral("CREATE TABLE t(v); INSERT INTO t VALUES (1),(2),(3);")));
        const QString sql = QStringLiteral("SELECT v FROM t WHERE v >= ?1 ORDER BY v");
        Statement outer = db->prepare(sql);
        outer.bind(1, 1);
        int pairs = 0;
        while (outer.next()) {
            Statement inner = db->prepare(sql);
            inner.bind(1, outer.integer(0));
            while (inner.next())
                ++pairs;
        }
        QCOMPARE(pairs, 3 + 2 + 1);
        // The cached statement is free again and reads from the start.
        QCOMPARE(db->query(sql, {2}).rows.size(), size_t(2));
    }

    // tx is declared after db, so it ends first, while the connection is still open. The failed
    // insert returns false without undoing the batch: after reopening, the good rows sum to 1.5 +
    // 2.5 = 4.0.
    void writeBatchCommitsDespiteAFailedStatement() {
        test::TestEnv env;
        const QString path = env.paths().work(QStringLiteral("t.db"));
        {
            auto db = makeDb(path);
            QVERIFY(db->execScript(QStringLiteral("CREATE TABLE t(v REAL)")));
            WriteBatch tx(*db);
            QVERIFY(db->inTransaction());
            QVERIFY(db->exec(QStringLiteral("INSERT INTO t VALUES (1.5)")));
            QVERIFY(!db->exec(QStringLiteral("INSERT INTO missing VALUES (1)")));
            QVERIFY(db->exec(QStringLiteral("INSERT INTO t VALUES (2.5)")));
        }
        auto db = makeDb(path);
        QCOMPARE(db->scalar(QStringLiteral("SELECT sum(v) FROM t")).toDouble(), 4.0);
        QCOMPARE(db->scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
    }

    // 4096 bytes of 'x' form no database header, so open must return null and fill the error.
    void openRefusesAFileThatIsNoDatabase() {
        test::TestEnv env;
        const QString path = env.paths().work(QStringLiteral("junk.db"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        QString error;
        QVERIFY(!Database::open(path, &error));
        QVERIFY(!error.isEmpty());
    }
};

class DataModuleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Database> makeLibrary(const QString& path) {
        // The shared table's one row reads 'library', so a query can show which file answered.
        // Callers drop the returned handle, closing the library before it is linked.
        auto lib = makeDb(path);
        lib->execScript(QStringLiteral("CREATE TABLE deB(BH TEXT COLLATE NOCASE, MC TEXT); "
                                       "INSERT INTO deB VALUES ('1YD1-001','敷设光缆'); "
                                       "CREATE TABLE shared(v); INSERT INTO shared VALUES ('library');"));
        return lib;
    }

private Q_SLOTS:
    // A failed ExecSQL returns false and shows one message naming the missing table; later calls
    // still run. OpenSql reports its failure only through the QueryResult.
    void execSqlShowsTheEngineErrorOnceAndCarriesOn() {
        test::TestEnv env;
        ScriptedPrompt prompt;
        TDM dm(env.paths(), env.secrets(), &prompt);
        auto db = makeDb(QStringLiteral(":memory:"));
        QVERIFY(!dm.ExecSQL(*db, QStringLiteral("UPDATE nowhere SET a=1")));
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].caption, QStringLiteral("提示"));
        QVERIFY(prompt.messages[0].text.contains(QStringLiteral("nowhere")));
        QVERIFY(dm.ExecSQL(*db, QStringLiteral("CREATE TABLE a(x)")));
        QCOMPARE(prompt.messages.size(), 1);
        // OpenSql passes the error to the caller instead.
        const QueryResult r = dm.OpenSql(*db, QStringLiteral("SELECT * FROM nowhere"));
        QVERIFY(!r.ok);
        QCOMPARE(prompt.messages.size(), 1);
    }

    // The lowercase code matches because BH is NOCASE. A second LinkTable replaces the link, so
    // deB still counts one row; after DeleteLinkTable deB cannot be queried, and no message is
    // shown.
    void linkTableMakesLibraryTablesVisibleAndRelinks() {
        test::TestEnv env;
        ScriptedPrompt prompt;
        TDM dm(env.paths(), env.secrets(), &prompt);
        const QString libPath = env.paths().work(QStringLiteral("lib.lsdt"));
        makeLibrary(libPath);
        auto project = makeDb(env.paths().work(QStringLiteral("project.lsdt")));
        QVERIFY(project->execScript(
            QStringLiteral("CREATE TABLE shared(v); INSERT INTO shared VALUES ('project');")));

        QString error;
        QVERIFY2(dm.LinkTable(*project, libPath, &error), qPrintable(error));
        QCOMPARE(project->scalar(QStringLiteral("SELECT MC FROM deB WHERE BH='1yd1-001'")).toString(),
                 QStringLiteral("敷设光缆"));
        // The project's own tables come first.
        QCOMPARE(project->scalar(QStringLiteral("SELECT v FROM shared")).toString(),
                 QStringLiteral("project"));
        // Linking again replaces the link instead of failing.
        QVERIFY2(dm.LinkTable(*project, libPath, &error), qPrintable(error));
        QCOMPARE(project->scalar(QStringLiteral("SELECT count(*) FROM deB")).toInt(), 1);

        dm.DeleteLinkTable(*project);
        QVERIFY(!project->query(QStringLiteral("SELECT * FROM deB")).ok);
        QVERIFY(prompt.messages.isEmpty());
    }

    // An empty library path succeeds and attaches nothing; a missing file fails with an error
    // text.
    void linkTableWithoutLibraryLinksNothing() {
        test::TestEnv env;
        ScriptedPrompt prompt;
        TDM dm(env.paths(), env.secrets(), &prompt);
        auto project = makeDb(QStringLiteral(":memory:"));
        QVERIFY(dm.LinkTable(*project, QString()));
        QVERIFY(!project->isAttached(TDM::linkedLibraryAlias()));
        QString error;
        QVERIFY(!dm.LinkTable(*project, env.paths().work(QStringLiteral("missing.lsdt")), &error));
        QVERIFY(!error.isEmpty());
    }

    void linkTableRefusesInsideATransaction() {
        test::TestEnv env;
        ScriptedPrompt prompt;
        TDM dm(env.paths(), env.secrets(), &prompt);
        const QString libPath = env.paths().work(QStringLiteral("lib.lsdt"));
        makeLibrary(libPath);
        auto project = makeDb(env.paths().work(QStringLiteral("project.lsdt")));
        WriteBatch tx(*project);
        QString error;
        QVERIFY(!dm.LinkTable(*project, libPath, &error));
        QVERIFY(!error.isEmpty());
    }

    // printf('%0500d', i) makes 2000 rows of 500 characters; deleting all but 10 leaves free
    // space, so compaction must shrink the file. The 10 rows survive compaction and the password
    // change, and compacting a missing file fails.
    void compactAndPasswordChangeKeepTheRows() {
        test::TestEnv env;
        ScriptedPrompt prompt;
        TDM dm(env.paths(), env.secrets(), &prompt);
        const QString path = env.paths().work(QStringLiteral("big.lsdt"));
        {
            auto db = makeDb(path);
            db->execScript(
                QStringLiteral("CREATE TABLE t(v TEXT); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT "
                               "i+1 FROM c WHERE i<2000) INSERT INTO t SELECT printf('%0500d', i) FROM c;"
                               "DELETE FROM t WHERE rowid > 10;"));
        }
        const qint64 before = QFileInfo(path).size();
        QVERIFY(dm.CompactDatabase(path, QStringLiteral("x")));
        QVERIFY(QFileInfo(path).size() < before);
        QVERIFY(dm.ChangeDatabasePassword(path, QStringLiteral("x"), QStringLiteral("y")));
        auto db = makeDb(path);
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 10);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".~cmp")));
        QVERIFY(!dm.CompactDatabase(env.paths().work(QStringLiteral("none.lsdt")), QString()));
    }

    // Each call gives a new '~SM' name for a file that does not exist yet.
    void tempNamesAreFreshAndUnused() {
        const QString a = TDM::GetTempPathFileName();
        const QString b = TDM::GetTempPathFileName();
        QVERIFY(!a.isEmpty());
        QVERIFY(a != b);
        QVERIFY(QFileInfo(a).fileName().startsWith(QStringLiteral("~SM")));
        QVERIFY(!QFileInfo::exists(a));
    }

    // WaitScope shows the window on creation and closes it on leaving scope; ChangeWaite in
    // between updates the same window, giving show, change, close.
    void waitWindowClosesOnEveryPath() {
        test::TestEnv env;
        ScriptedPrompt prompt;
        ScriptedWait wait;
        TDM dm(env.paths(), env.secrets(), &prompt, &wait);
        {
            WaitScope scope(&wait, QStringLiteral("正在计算，请稍候..."));
            dm.ChangeWaite(QStringLiteral("正在保存..."));
            QVERIFY(wait.isShown());
        }
        QVERIFY(!wait.isShown());
        QCOMPARE(wait.history, QStringList({QStringLiteral("show:正在计算，请稍候..."),
                                            QStringLiteral("change:正在保存..."), QStringLiteral("close")}));
    }

    // ConLegaExp turns the percent formula into 人工费*3.5*0.01, which gives 35 for 1000. A blank
    // formula returns 0 silently; an unknown name returns 0, sets EvalFailed and shows one
    // message; with EvalShowMsg off, failures show none.
    void msEvalReportsFailuresThroughTheFlagAndOneMessage() {
        test::TestEnv env;
        ScriptedPrompt prompt;
        TDM dm(env.paths(), env.secrets(), &prompt);
        QCOMPARE(dm.MSEval(ConLegaExp(QStringLiteral("人工费×3.5%")), QStringLiteral("人工费=1000")), 35.0);
        QVERIFY(!dm.EvalFailed);

        QCOMPARE(dm.MSEval(QStringLiteral("   ")), 0.0); // blank: no evaluation, no message
        QVERIFY(!dm.EvalFailed);
        QVERIFY(prompt.messages.isEmpty());

        QCOMPARE(dm.MSEval(QStringLiteral("材料费*2"), QStringLiteral("人工费=1")), 0.0);
        QVERIFY(dm.EvalFailed);
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].caption, QStringLiteral("提示"));
        QVERIFY(prompt.messages[0].text.contains(QStringLiteral("材料费")));

        dm.EvalShowMsg = false;
        QCOMPARE(dm.MSEval(QStringLiteral("1/0"), Declarations{}), 0.0);
        QVERIFY(dm.EvalFailed);
        QCOMPARE(prompt.messages.size(), 1);
        // The flag describes the last call only.
        QCOMPARE(dm.MSEval(QStringLiteral("a+1"), Declarations{{QStringLiteral("a"), 2.0}}), 3.0);
        QVERIFY(!dm.EvalFailed);
    }

    void processServices() {
        QVERIFY(TDM::QNRar(QStringLiteral("true")));
        QVERIFY(!TDM::QNRar(QStringLiteral("false")));
        QVERIFY(!TDM::QNRar(QStringLiteral("/nonexistent/program")));
        QVERIFY(!TDM::AppRunExe(QString()));
        QCOMPARE(TDM::GetFileVerSion(QStringLiteral("/etc/hostname")), QStringLiteral("1.0.0.0"));
        QVERIFY(TDM::GetFileVerSion().count(QLatin1Char('.')) == 3);
    }
};

// The moc include is needed because both Q_OBJECT classes are declared in this .cpp.
QUARNO_TEST(DatabaseTest)
QUARNO_TEST(DataModuleTest)
#include "DatabaseTest.moc"
