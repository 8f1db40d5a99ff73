/*
 * Tests runWorkMerge, which copies the items of one work in a stored project file into a target
 * work of the fixture project. MergeSetup fills a source work with three items and with rows and
 * lines that must stay behind, then encrypts the project's copy into a file. It also counts the
 * working files, so each test can confirm that none are left behind. merge() hands that file to
 * the scripted open dialog and answers the work picker with pickAnswer, logging every list it is
 * offered. Tests then check positions, columns and line ownership in the live database, or compare
 * workState snapshots to show that a refused or failed merge left the target untouched.
 */
#include "WorkMerge.h"
#include "ProjectFixture.h"
#include "Table3Editing.h"
#include "Table3Records.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace quarno;

namespace {

// Every row and line of a work, as text, to tell whether anything changed.
QStringList workState(Database& db, qint64 gcid) {
    // Item rows come first, then lines, each ordered by ID, so two snapshots of an unchanged work
    // compare equal line for line.
    QStringList out;
    for (const char* sql :
         {"SELECT * FROM B3J WHERE GCID=?1 ORDER BY ID", "SELECT * FROM B3Y_B WHERE GCID=?1 ORDER BY ID"}) {
        // Cells are joined with '|' after toString; a NULL and an empty text both become an empty
        // cell, which is enough for comparing before and after.
        const QueryResult r = db.query(QString::fromLatin1(sql), {gcid});
        for (const auto& row : r.rows) {
            QStringList cells;
            for (const QVariant& v : row)
                cells << v.toString();
            out << cells.join(QLatin1Char('|'));
        }
    }
    return out;
}

// A project with a source work of three items (lines, adjustments and standard columns set),
// plus a heading, a summary row, a Table 3B heading line and a line without owner that must not
// be copied; stored as a project file.
struct MergeSetup {
    test::ProjectFixture f;
    // target is the fixture's own work that receives the copies; source is a second work in the
    // same project, whose state at setup time is written to file.
    qint64 target = 0;
    qint64 source = 0;
    // IDs of the three source items in insertion order; behindItemsWithCollidingKeys relies on new
    // target items getting these same IDs back.
    QList<qint64> sourceRows;
    QString file;
    // Working files present right after setup; every test compares against this to show the merge
    // removed whatever it created in the work folder.
    int baseCopies = 0;
    // Each list of works the picker callback was shown, in call order, so tests can count the
    // calls and inspect what was offered.
    QList<QList<SourceWork>> pickerCalls;
    // Returned by the picker callback; when left empty, the picker behaves as cancelled.
    std::optional<qint64> pickAnswer;

    MergeSetup() {
        target = f.gcid;
        source = f.addWork(QStringLiteral("源工程"), QStringLiteral("线路管道工程"));
        for (const char* bh : {"1YD1-001", "1YD1-002", "1YD1-003"})
            sourceRows << appendQuotaItem(*f.dm, *f.project, source, f.libraryItem(QString::fromLatin1(bh)),
                                          QString());
        Database& db = *f.project;
        // Every source item gets the three quantity columns; intoEmptyWork expects csSL 2.4 and
        // sjSL 2.3 on every copy.
        db.exec("UPDATE B3J SET SL=2.5, csSL=2.4, sjSL=2.3 WHERE GCID=?1", {source});
        // Only the second item carries the adjustment texts and standard columns, so the test
        // checks them on the copy at position 2.
        db.exec("UPDATE B3J SET HSS='ID=5;工日×0.7', TZGS='*0.7', csTZGS='*0.7', sjTZGS='*0.7', bzJG=9.5, "
                "bzPG=8.5, bzFLID='010101', BZ='备注一' WHERE ID=?1",
                {sourceRows[1]});
        // The heading at PX -100000 and the summary row at 999999 fall outside the -555..666660
        // band that the tests read as items, and neither may be copied.
        db.exec("INSERT INTO B3J(GCID,ZLID,FLID,XM,PX) VALUES(?1,'01','0','第一册',-100000)", {source});
        db.exec("INSERT INTO B3J(GCID,ZLID,FLID,XM,PX) VALUES(?1,'ZJ','ZJ','总计',999999)", {source});
        // Two lines that must stay behind: a Table 3B heading line with DEID 0 at DEPX -600, and a
        // line whose DEID 999999 matches no item.
        db.exec("INSERT INTO B3Y_B(GCID,DEID,DEPX,CJLX,MC) VALUES(?1,0,-600,21,'机械头')", {source});
        db.exec("INSERT INTO B3Y_B(GCID,DEID,DEPX,CJLX,MC) VALUES(?1,999999,2,13,'无主材料')", {source});
        file = f.env.root() + QStringLiteral("/源项目.gdxm");
        // The file keeps the source as it stands now; later edits to the live database do not
        // reach it, so behindItemsWithCollidingKeys still gets three copies after deleting the
        // live source rows.
        f.dm->EncDataFile(f.projectCopy, file, false);
        baseCopies = workingCopies();
    }

    int workingCopies() const {
        // Counts only *.lsdt files directly in the work folder.
        return int(QDir(f.env.paths().workFolder).entryList({QStringLiteral("*.lsdt")}, QDir::Files).size());
    }

    // A copy of the stored source with `sql` run on it.
    QString variant(const QString& name, const QString& sql) {
        // Decrypts the stored file into a scoped temporary, applies sql, then encrypts the result
        // under a new name; any failure returns an empty path.
        ScopedFile copy(f.dm->DecDataFile(file));
        {
            // The handle lives only in this block, so the database is closed before its file is
            // encrypted.
            auto db = Database::open(copy.path());
            if (!db || !db->execScript(sql))
                return QString();
        }
        const QString path = f.env.root() + QLatin1Char('/') + name + QStringLiteral(".gdxm");
        return f.dm->EncDataFile(copy.path(), path, false) ? path : QString();
    }

    MergeResult merge(const QString& chosenFile, bool sorted = false) {
        // The scripted open-file dialog returns this path; the sources test passes an empty path
        // for a cancelled file choice.
        f.prompt.files = {chosenFile};
        WorkContext ctx = f.context(target);
        ctx.sortedByChapter = sorted;
        // Instead of a dialog, the picker records the offered list and returns pickAnswer, so each
        // test decides the choice.
        return runWorkMerge(ctx, [this](const QList<SourceWork>& works) {
            pickerCalls << works;
            return pickAnswer;
        });
    }

    int sourceLineCount() {
        // Counts only source lines whose DEID is a row of the source work, which leaves out the
        // ownerless line; this is the number a merge is expected to copy.
        return f.project
            ->scalar(
                "SELECT count(*) FROM B3Y_B WHERE GCID=?1 AND DEID IN (SELECT ID FROM B3J WHERE GCID=?1)",
                {source})
            .toInt();
    }
};

} // namespace

class WorkMergeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Into a work without items: the copies keep their positions (mx = 0), every variant, the
    // adjustment texts and the standard columns; headings, summary rows, 3B heading lines and
    // lines without owner stay behind; the lines belong to the copies.
    void intoEmptyWork() {
        MergeSetup s;
        QVERIFY2(s.f.isValid(), qPrintable(s.f.error()));
        // The picker is answered with the source work.
        s.pickAnswer = s.source;
        const MergeResult r = s.merge(s.file);
        QVERIFY2(r.merged, qPrintable(r.error));
        QCOMPARE(s.pickerCalls.size(), 1);
        // Two works are offered, the source being the second; the test does not check which work
        // comes first.
        QCOMPARE(s.pickerCalls[0].size(), 2);
        QCOMPARE(s.pickerCalls[0][1].id, s.source);
        QCOMPARE(s.pickerCalls[0][1].name, QStringLiteral("源工程"));
        // The only message is the open-file dialog with its caption; no info box is shown on
        // success.
        QCOMPARE(s.f.prompt.messages.size(), 1);
        QCOMPARE(s.f.prompt.messages[0].kind, QStringLiteral("open"));
        QCOMPARE(s.f.prompt.messages[0].caption, QStringLiteral("选择要合并工程的项目文件"));
        QVERIFY(s.f.wait.history.join('\n').contains(QStringLiteral("正在合并工程，请稍候...")));
        // The wait notice with the merge text was shown and is closed again.
        QVERIFY(!s.f.wait.isShown());
        // The target had no items, so mx is 0 and the copies are numbered from PX 1.
        QCOMPARE(r.mx, 0);
        QCOMPARE(r.rows, 3);

        Database& db = *s.f.project;
        // The PX band -555..666660 reads items only, leaving out headings such as the source's
        // -100000 row and summaries such as 999999.
        const QueryResult rows = db.query(
            "SELECT ID,ZLID,BH,PX,SL,csSL,sjSL,HSS,TZGS,csTZGS,sjTZGS,bzJG,bzPG,bzFLID,BZ,yPX FROM B3J "
            "WHERE GCID=?1 AND PX BETWEEN -555 AND 666660 ORDER BY PX",
            {s.target});
        QCOMPARE(rows.size(), size_t(3));
        QCOMPARE(r.firstRowId, rows.value(0, "ID").toLongLong());
        for (size_t i = 0; i < 3; ++i) {
            QCOMPARE(rows.value(i, "PX").toInt(), int(i) + 1);
            // The ZLID of each copy is rebuilt from its own new ID through itemKey, not carried
            // over from the source.
            QCOMPARE(rows.value(i, "ZLID").toString(), itemKey(rows.value(i, "ID").toLongLong()));
            QCOMPARE(rows.value(i, "yPX").toInt(), 0);
            QCOMPARE(rows.value(i, "csSL").toDouble(), 2.4);
            QCOMPARE(rows.value(i, "sjSL").toDouble(), 2.3);
        }
        QCOMPARE(rows.value(1, "BH").toString(), QStringLiteral("1YD1-002"));
        QCOMPARE(rows.value(1, "HSS").toString(), QStringLiteral("ID=5;工日×0.7"));
        QCOMPARE(rows.value(1, "sjTZGS").toString(), QStringLiteral("*0.7"));
        QCOMPARE(rows.value(1, "bzJG").toDouble(), 9.5);
        QCOMPARE(rows.value(1, "bzFLID").toString(), QStringLiteral("010101"));
        QCOMPARE(rows.value(1, "BZ").toString(), QStringLiteral("备注一"));
        // No heading came along: nothing of the target lies below PX -555.
        QCOMPARE(db.scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX<-555", {s.target}).toInt(), 0);

        // Every copied line hangs under a copy at the copy's position.
        QCOMPARE(r.lines, s.sourceLineCount());
        QVERIFY(r.lines > 3);
        // Each target line must join an item of the target whose PX equals the line's DEPX, so
        // lines are both moved to the new item IDs and repositioned.
        QCOMPARE(
            db.scalar("SELECT count(*) FROM B3Y_B l JOIN B3J j ON j.ID=l.DEID AND j.GCID=?1 AND j.PX=l.DEPX "
                      "WHERE l.GCID=?1",
                      {s.target})
                .toInt(),
            r.lines);
        // The heading line and the ownerless line did not reach the target.
        QCOMPARE(
            db.scalar("SELECT count(*) FROM B3Y_B WHERE GCID=?1 AND MC IN ('机械头','无主材料')", {s.target})
                .toInt(),
            0);
        QCOMPARE(s.workingCopies(), s.baseCopies);
    }

    // Behind existing items whose IDs equal the source's row IDs (so their lines' DEID do) and
    // whose yPX an earlier chapter sort left at those IDs: the existing rows and lines keep
    // everything, the copies go to mx + 1 … and take only their own lines.
    void behindItemsWithCollidingKeys() {
        MergeSetup s;
        QVERIFY2(s.f.isValid(), qPrintable(s.f.error()));
        Database& db = *s.f.project;
        // The source's rows leave the live file; new rows of the target take their IDs again.
        db.exec("DELETE FROM B3Y_B WHERE GCID=?1", {s.source});
        db.exec("DELETE FROM B3J WHERE GCID=?1", {s.source});
        const qint64 a = appendQuotaItem(*s.f.dm, db, s.target, s.f.libraryItem("1YD1-004"), QString());
        const qint64 b = appendQuotaItem(*s.f.dm, db, s.target, s.f.libraryItem("1YD1-005"), QString());
        QCOMPARE(a, s.sourceRows[0]);
        QCOMPARE(b, s.sourceRows[1]);
        // yPX now equals each item's ID, which also collides with the source IDs.
        db.exec("UPDATE B3J SET yPX=ID WHERE GCID=?1", {s.target});
        auto linesOf = [&](qint64 id) {
            return db
                .scalar("SELECT group_concat(ID) FROM (SELECT ID FROM B3Y_B WHERE DEID=?1 ORDER BY ID)", {id})
                .toString();
        };
        const QString linesA = linesOf(a);
        const QString linesB = linesOf(b);
        QVERIFY(!linesA.isEmpty() && !linesB.isEmpty());
        // Highest item ID before the merge; every row above it is a copy.
        const qint64 lastRow = db.scalar("SELECT max(ID) FROM B3J").toLongLong();

        s.pickAnswer = s.source;
        const MergeResult r = s.merge(s.file);
        QVERIFY2(r.merged, qPrintable(r.error));
        // Two existing items give mx 2, so the copies take PX 3 to 5.
        QCOMPARE(r.mx, 2);
        // The existing rows keep their positions and yPX, their lines stay theirs and no other.
        const QueryResult old = db.query(
            "SELECT ID,PX,yPX FROM B3J WHERE GCID=?1 AND ID IN (?2,?3) ORDER BY PX", {s.target, a, b});
        QCOMPARE(old.size(), size_t(2));
        QCOMPARE(old.value(0, "PX").toInt(), 1);
        QCOMPARE(old.value(1, "PX").toInt(), 2);
        QCOMPARE(old.value(0, "yPX").toLongLong(), a);
        QCOMPARE(old.value(1, "yPX").toLongLong(), b);
        QCOMPARE(linesOf(a), linesA);
        QCOMPARE(linesOf(b), linesB);
        // The copies at 3 … 5, each with its own lines.
        const QueryResult copies =
            db.query("SELECT ID,PX,BH FROM B3J WHERE GCID=?1 AND ID>?2 AND PX<666660 ORDER BY PX",
                     {s.target, lastRow});
        QCOMPARE(copies.size(), size_t(3));
        for (size_t i = 0; i < 3; ++i)
            QCOMPARE(copies.value(i, "PX").toInt(), int(i) + 3);
        // Only lines joined to copies (ID above lastRow) at a matching DEPX are counted, and they
        // must account for every copied line, so none was attached to an old item with a colliding
        // ID.
        QCOMPARE(
            db.scalar("SELECT count(*) FROM B3Y_B l JOIN B3J j ON j.ID=l.DEID AND j.ID>?2 AND j.PX=l.DEPX "
                      "WHERE l.GCID=?1",
                      {s.target, lastRow})
                .toInt(),
            r.lines);
        QCOMPARE(s.workingCopies(), s.baseCopies);
    }

    // Sources that are refused, cancelled or taken without asking.
    void sources_data() {
        QTest::addColumn<QString>("sql");       // run on a copy of the source; "-" the chooser cancelled
        QTest::addColumn<bool>("corrupt");      // a file that is no project at all
        QTest::addColumn<bool>("answerPicker"); // the picker picks the source work (else cancels)
        QTest::addColumn<int>("pickerCalls");
        QTest::addColumn<QString>("message"); // the start of the message shown, empty: none
        QTest::addColumn<bool>("merged");
        // The first two rows change which JBXX rows with XM=0 remain: removing all of them gives
        // the refusal, and keeping only 源工程 merges without calling the picker.
        QTest::newRow("no single work") << "DELETE FROM JBXX WHERE XM=0;" << false << true << 0
                                        << "所选项目文件中没有单项工程。" << false;
        QTest::newRow("one work: no picker")
            << "DELETE FROM JBXX WHERE XM=0 AND XMMC<>'源工程';" << false << false << 0 << "" << true;
        // The unchanged file holds two works, so the picker is called once; with no answer nothing
        // is merged and no message appears.
        QTest::newRow("two works, picker cancelled") << "" << false << false << 1 << "" << false;
        QTest::newRow("two works, picked") << "" << false << true << 1 << "" << true;
        QTest::newRow("file choice cancelled") << "-" << false << true << 0 << "" << false;
        // A corrupt file, a missing item table and a missing line column all lead to the same
        // refusal prefix.
        QTest::newRow("corrupt file") << "" << true << true << 0 << "所选项目文件不能合并：" << false;
        QTest::newRow("no item table")
            << "DROP TABLE B3J;" << false << true << 0 << "所选项目文件不能合并：" << false;
        QTest::newRow("line table lacks a column") << "ALTER TABLE B3Y_B DROP COLUMN HSJG;" << false << true
                                                   << 0 << "所选项目文件不能合并：" << false;
    }
    void sources() {
        QFETCH(QString, sql);
        QFETCH(bool, corrupt);
        QFETCH(bool, answerPicker);
        QFETCH(int, pickerCalls);
        QFETCH(QString, message);
        QFETCH(bool, merged);
        MergeSetup s;
        QVERIFY2(s.f.isValid(), qPrintable(s.f.error()));
        QString chosen = s.file;
        // "-" clears the path, which the scripted dialog returns as a cancelled choice.
        if (sql == QLatin1String("-")) {
            chosen.clear();
        } else if (corrupt) {
            chosen = s.f.env.root() + QStringLiteral("/坏.gdxm");
            QFile bad(chosen);
            QVERIFY(bad.open(QIODevice::WriteOnly));
            // 4096 bytes of 'x' make a file that is no project.
            bad.write(QByteArray(4096, 'x'));
        } else if (!sql.isEmpty()) {
            chosen = s.variant(QStringLiteral("变体"), sql);
            QVERIFY(!chosen.isEmpty());
        }
        if (answerPicker)
            s.pickAnswer = s.source;
        // Snapshot taken before merging, so a refused merge can be shown to change nothing.
        const QStringList before = workState(*s.f.project, s.target);
        // Clearing the prompt leaves only the messages raised by the merge itself.
        s.f.prompt.clear();

        const MergeResult r = s.merge(chosen);
        QCOMPARE(r.merged, merged);
        QCOMPARE(int(s.pickerCalls.size()), pickerCalls);
        QStringList infos;
        // Only info boxes count; the open dialog is also recorded as a message, with kind open.
        for (const auto& m : s.f.prompt.messages)
            if (m.kind == QLatin1String("info"))
                infos << m.text;
        if (message.isEmpty()) {
            QVERIFY2(infos.isEmpty(), qPrintable(infos.join('\n')));
        } else {
            QCOMPARE(infos.size(), 1);
            QVERIFY2(infos[0].startsWith(message), qPrintable(infos[0]));
        }
        // A merge copies the three items; a refusal must leave every row and line of the target as
        // it was.
        if (merged)
            QCOMPARE(r.rows, 3);
        else
            QCOMPARE(workState(*s.f.project, s.target), before);
        // Even refused or cancelled merges leave no working file behind.
        QCOMPARE(s.workingCopies(), s.baseCopies);
    }

    // A statement failing while rows or lines are copied leaves the work exactly as it was.
    void failureMidwayChangesNothing_data() {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("while copying rows")
            << "CREATE TEMP TRIGGER boom BEFORE INSERT ON main.B3J WHEN NEW.BH='1YD1-003' "
               "BEGIN SELECT RAISE(ABORT,'forced failure'); END;";
        // Temporary triggers abort at chosen points: at the insert of the third item's copy, at
        // any line inserted at DEPX 3, or at the first update of a line's DEID.
        QTest::newRow("while copying lines")
            << "CREATE TEMP TRIGGER boom BEFORE INSERT ON main.B3Y_B WHEN NEW.DEPX=3 "
               "BEGIN SELECT RAISE(ABORT,'forced failure'); END;";
        QTest::newRow("while attaching lines")
            << "CREATE TEMP TRIGGER boom BEFORE UPDATE OF DEID ON main.B3Y_B "
               "BEGIN SELECT RAISE(ABORT,'forced failure'); END;";
    }
    void failureMidwayChangesNothing() {
        QFETCH(QString, trigger);
        MergeSetup s;
        QVERIFY2(s.f.isValid(), qPrintable(s.f.error()));
        Database& db = *s.f.project;
        // One existing item makes mx 1, so the copies take PX 2 to 4, and DEPX 3 hits the second
        // copy's lines.
        appendQuotaItem(*s.f.dm, db, s.target, s.f.libraryItem("1YD1-004"), QString());
        const QStringList before = workState(db, s.target);
        // The trigger is temporary and lives only on this connection.
        QVERIFY(db.execScript(trigger));
        s.pickAnswer = s.source;
        s.f.prompt.clear();
        const MergeResult r = s.merge(s.file);
        // The trigger is dropped at once, so the checks below read the database without it.
        db.execScript("DROP TRIGGER temp.boom");
        QVERIFY(!r.merged);
        QVERIFY2(r.error.contains(QStringLiteral("forced failure")), qPrintable(r.error));
        // The last message shown to the user is the same error the result carries.
        QCOMPARE(s.f.prompt.texts().last(), r.error);
        QCOMPARE(workState(db, s.target), before);
        // After the failure, the connection must have no open transaction, no attached merge_src,
        // and trusted_schema at 1.
        QVERIFY(!db.inTransaction());
        QVERIFY(!db.isAttached(QStringLiteral("merge_src")));
        QCOMPARE(db.scalar("PRAGMA trusted_schema").toInt(), 1);
        QCOMPARE(s.workingCopies(), s.baseCopies);
    }

    // In sorted mode the copies join the chapter of the row before mx.
    void sortedModeTakesTheChapterBeforeMx() {
        MergeSetup s;
        QVERIFY2(s.f.isValid(), qPrintable(s.f.error()));
        Database& db = *s.f.project;
        // A heading plus two items with different FLIDs; a takes PX 1 and b PX 2, so mx is 2.
        db.exec("INSERT INTO B3J(GCID,ZLID,FLID,XM,PX) VALUES(?1,'01','0','第一册',-100000)", {s.target});
        const qint64 a = appendQuotaItem(*s.f.dm, db, s.target, s.f.libraryItem("1YD1-004"), QString());
        const qint64 b = appendQuotaItem(*s.f.dm, db, s.target, s.f.libraryItem("1YD1-005"), QString());
        db.exec("UPDATE B3J SET FLID='0199' WHERE ID=?1", {a});
        db.exec("UPDATE B3J SET FLID='0188' WHERE ID=?1", {b});
        s.pickAnswer = s.source;
        const MergeResult r = s.merge(s.file, true);
        QVERIFY2(r.merged, qPrintable(r.error));
        // All three copies (PX above 2) take 0199, the FLID of a, the row just before mx, and not
        // b's 0188.
        QCOMPARE(db.scalar("SELECT count(*) FROM B3J WHERE GCID=?1 AND PX>2 AND PX<666660 AND FLID='0199'",
                           {s.target})
                     .toInt(),
                 3);
        // Their lines carry the same FLID: no line at a copy's position keeps another value.
        QCOMPARE(
            db.scalar("SELECT count(*) FROM B3Y_B WHERE GCID=?1 AND DEPX>2 AND DEPX<666660 AND FLID<>'0199'",
                      {s.target})
                .toInt(),
            0);
    }
};

QUARNO_TEST(WorkMergeTest)
#include "WorkMergeTest.moc"
