/*
 * Checks MaterialLibraryMaintenance, which keeps one stored library open as an editable database
 * and offers row commands, search and filters, bulk price changes, a mnemonic rebuild, library
 * management and export. Env wires a TDM to a scripted prompt and progress, and reads stored files
 * back through freshly deciphered copies, so tests see what was stored rather than what is open.
 * fill, idOf, order and positionsOf give each row a letter in DH and read the grid back in that
 * form. makeZip and the sheet readers build and inspect archives and workbooks with their own
 * code. Row commands need openLibrary first, and opening another library stores the open one back
 * before switching.
 */
#include "MaterialLibraryMaintenance.h"
#include "Database.h"
#include "FeePages.h"
#include "Package.h"
#include "ScopedFile.h"
#include "ScriptedPrompt.h"
#include "SheetName.h"
#include "TDM.h"
#include "Table4Lines.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QXmlStreamReader>

#include <archive.h>
#include <archive_entry.h>

using namespace quarno;
using namespace quarno::test;

namespace {

const QString kGeneral = QStringLiteral("通用设备材料库");

struct Env {
    TestEnv env{true};
    ScriptedPrompt prompt;
    ScriptedProgress progress;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<MaterialLibraryMaintenance> m;
    Env() {
        dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt, nullptr, &progress);
        // m is built from *dm and declared after it, so dm is destroyed after m.
        m = std::make_unique<MaterialLibraryMaintenance>(*dm);
    }
    QString folder() const { return m->folder(); }
    // Paths under the test root, outside the program folder that the library code manages.
    QString scratch(const QString& name) const { return env.root() + QLatin1Char('/') + name; }
    // The rows of a stored library, read from its file: (MC, JG) of every row in order.
    QList<QPair<QString, double>> storedRows(const QString& library) {
        QList<QPair<QString, double>> out;
        // Rows come back in PX, then ID order; the list is empty when the stored file cannot be
        // deciphered or opened.
        ScopedFile copy(dm->DecDataFile(m->storedFile(library)));
        auto db = copy.isEmpty() ? nullptr : Database::open(copy.path());
        if (!db)
            return out;
        for (const QVariantList& row :
             db->query(QStringLiteral("SELECT MC, JG FROM SCB ORDER BY PX, ID")).rows)
            out.append({row[0].toString(), row[1].toDouble()});
        return out;
    }
    // Files left in the import scratch folder (program folder + "temp/").
    QStringList tempLeft() const {
        QStringList out;
        QDirIterator it(env.paths().program(QStringLiteral("temp")),
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    }
};

// The open library's rows replaced by one row per word of `letters`: DH = MC = the word, PX 1….
void fill(MaterialLibraryMaintenance& m, const QString& letters) {
    Database& db = *m.database();
    // Example: "A B C" gives PX 1, 2, 3, GG gA, gB, gC and JG 1.5, 3, 4.5, the prices that
    // questionsGuardBulkChanges expects after a No.
    QVERIFY(db.exec(QStringLiteral("DELETE FROM SCB")));
    int px = 0;
    for (const QString& w : letters.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        QVERIFY(db.exec(QStringLiteral("INSERT INTO SCB(PX,DH,MC,GG,DW,JG,LB,LY,FL,ZJF,BeiZhu) "
                                       "VALUES(?1,?2,?2,'g'||?2,'m',?1*1.5,10,20,'F','z'||?2,'b')"),
                        {++px, w}));
}

// Takes the lowest-PX row with that DH, so after insertSame the copy, not the original, is found;
// gives 0 when no row matches, since a null value converts to 0.
qint64 idOf(MaterialLibraryMaintenance& m, const QString& dh) {
    return m.database()
        ->scalar(QStringLiteral("SELECT ID FROM SCB WHERE DH=? ORDER BY PX LIMIT 1"), {dh})
        .toLongLong();
}

// An empty string gives an empty list, which positions turns into 0 through ids.value(0).
QList<qint64> idsOf(MaterialLibraryMaintenance& m, const QString& letters) {
    QList<qint64> ids;
    for (const QString& w : letters.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        ids << idOf(m, w);
    return ids;
}

// The rows in library order, an empty DH shown as "_".
QString order(MaterialLibraryMaintenance& m) {
    QStringList out;
    for (const LibraryItem& it : m.rows())
        out << (it.dh.isEmpty() ? QStringLiteral("_") : it.dh);
    return out.join(QLatin1Char(' '));
}

QList<int> positionsOf(MaterialLibraryMaintenance& m) {
    QList<int> out;
    for (const LibraryItem& it : m.rows())
        out << it.px;
    return out;
}

struct ZipEntry {
    QByteArray name;
    QByteArray data;
};

bool makeZip(const QString& path, const QList<ZipEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // Stores entry names as UTF-8, so names such as "坏.txsc" arrive intact.
    archive_write_set_format_option(a, "zip", "hdrcharset", "UTF-8");
    // ok chains every step: after the first failure later writes are skipped, but each entry and
    // the archive are still freed.
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, e.name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size is set before the header is written, because the header carries it.
        archive_entry_set_size(entry, e.data.size());
        archive_entry_set_perm(entry, 0644);
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
        // Empty entries get a header only.
        if (!e.data.isEmpty())
            ok = ok && archive_write_data(a, e.data.constData(), size_t(e.data.size())) == e.data.size();
        archive_entry_free(entry);
    }
    ok = ok && archive_write_close(a) == ARCHIVE_OK;
    archive_write_free(a);
    return ok;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // Empty when the file cannot be opened, so a missing file compares as no bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---- reading a workbook back ----
QStringList sharedStrings(const QString& book) {
    QStringList out;
    // Collects every <t> text in document order; a cell of type "s" holds an index into this list.
    QXmlStreamReader xml(readArchiveMember(book, QStringLiteral("xl/sharedStrings.xml")));
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("t"))
            out << xml.readElementText();
    return out;
}

QStringList sheetNames(const QString& book) {
    QStringList out;
    // The name attributes of the <sheet> elements, in workbook order.
    QXmlStreamReader xml(readArchiveMember(book, QStringLiteral("xl/workbook.xml")));
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("sheet"))
            out << xml.attributes().value(QLatin1String("name")).toString();
    return out;
}

// The rows of sheet n: each row's cell texts (numbers as written), in column order.
QList<QStringList> sheetRows(const QString& book, int number) {
    const QStringList strings = sharedStrings(book);
    QList<QStringList> rows;
    QXmlStreamReader xml(readArchiveMember(book, QStringLiteral("xl/worksheets/sheet%1.xml").arg(number)));
    QString type;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Each <row> starts a list, each <c> adds an empty cell and remembers its t attribute, and
        // a <v> fills the last cell, looked up in the shared strings when t is "s". Cells without
        // a <v> stay empty, and cell references are not read, so a cell missing from the XML
        // shifts the later ones left.
        if (xml.name() == QLatin1String("row")) {
            rows.append(QStringList());
        } else if (xml.name() == QLatin1String("c")) {
            type = xml.attributes().value(QLatin1String("t")).toString();
            rows.last().append(QString());
        } else if (xml.name() == QLatin1String("v")) {
            const QString v = xml.readElementText();
            rows.last().last() = type == QLatin1String("s") ? strings.value(v.toInt()) : v;
        }
    }
    return rows;
}

LibraryCodeNames gridNames(bool smallWorks) {
    LibraryCodeNames names;
    names.categories = table4::categoryChoices();
    // Categories always come from table4; for small works each type after index 0 gets the code
    // index*10, e.g. types[1] → 10 and types[2] → 20, otherwise the table4 source choices apply.
    if (smallWorks) {
        const QStringList types = smallWorksTypes();
        for (int i = 1; i < types.size(); ++i)
            names.sources.append({i * 10, types[i]});
    } else {
        names.sources = table4::sourceChoices();
    }
    return names;
}

} // namespace

class MaterialLibraryMaintenanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Row commands on a library of rows A B C D E (PX 1…5): the resulting order, and whether the
    // positions stay 1…n.
    void positions_data() {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("current"); // rows the command works on, in selection order
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        // For moves only distinct PX values are checked, not 1…n.
        QTest::addColumn<bool>("gapFree");
        // Empty rows fill nothing, so the inserted row is the only one.
        QTest::newRow("insert into empty") << ""
                                           << "insert"
                                           << ""
                                           << ""
                                           << "_" << true;
        QTest::newRow("insert before current") << "A B C"
                                               << "insert"
                                               << "B"
                                               << ""
                                               << "A _ B C" << true;
        QTest::newRow("insert before first") << "A B"
                                             << "insert"
                                             << "A"
                                             << ""
                                             << "_ A B" << true;
        // With no current row, idOf is never called, first becomes 0 and the new row goes to the
        // end.
        QTest::newRow("insert without current appends") << "A B"
                                                        << "insert"
                                                        << ""
                                                        << ""
                                                        << "A B _" << true;
        // The copy lands before B, so two B rows follow each other.
        QTest::newRow("insert same") << "A B C"
                                     << "same"
                                     << "B"
                                     << ""
                                     << "A B B C" << true;
        QTest::newRow("delete the last row") << "A"
                                             << "delete"
                                             << "A"
                                             << ""
                                             << "" << true;
        QTest::newRow("delete in the middle") << "A B C"
                                              << "delete"
                                              << "B"
                                              << ""
                                              << "A C" << true;
        // The selection order "D A" does not matter; the rows left are renumbered 1…3.
        QTest::newRow("delete several") << "A B C D E"
                                        << "delete"
                                        << "D A"
                                        << ""
                                        << "B C E" << true;
        // E and B go before D and keep their library order B, E, not the selection order E, B.
        QTest::newRow("move up, old order kept") << "A B C D E"
                                                 << "move"
                                                 << "E B"
                                                 << "D"
                                                 << "A C B E D" << false;
        // A, moved down, goes before the target E, not after it.
        QTest::newRow("move down") << "A B C D E"
                                   << "move"
                                   << "A"
                                   << "E"
                                   << "B C D A E" << false;
        // The target C is itself among the moved rows, so nothing changes place.
        QTest::newRow("move onto a moved row") << "A B C D E"
                                               << "move"
                                               << "B C"
                                               << "C"
                                               << "A B C D E" << false;
        // D and E go before A, the first row.
        QTest::newRow("move to the top") << "A B C D E"
                                         << "move"
                                         << "D E"
                                         << "A"
                                         << "D E A B C" << false;
    }
    void positions() {
        QFETCH(QString, rows);
        QFETCH(QString, command);
        QFETCH(QString, current);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        QFETCH(bool, gapFree);
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        fill(*e.m, rows);
        const QList<qint64> ids = idsOf(*e.m, current);
        // ids.value(0) gives 0 for an empty selection, which insertRow and insertSame receive as
        // "no current row".
        const qint64 first = ids.value(0);
        if (command == QLatin1String("insert"))
            QVERIFY(e.m->insertRow(first) > 0);
        else if (command == QLatin1String("same"))
            QVERIFY(e.m->insertSame(first) > 0);
        else if (command == QLatin1String("delete"))
            QVERIFY(e.m->deleteRows(ids));
        else
            QVERIFY(e.m->moveRows(ids, idOf(*e.m, target)));
        QCOMPARE(order(*e.m), expected);
        const QList<int> px = positionsOf(*e.m);
        QCOMPARE(QSet<int>(px.begin(), px.end()).size(), px.size()); // never two rows at one place
        // Moves may leave gaps, so 1…n is checked only when gapFree is set.
        if (gapFree) {
            for (int i = 0; i < px.size(); ++i)
                QCOMPARE(px[i], i + 1);
        }
        // None of these commands asks or reports anything.
        QVERIFY(e.prompt.messages.isEmpty());
    }

    // A shift of the positions without the row it makes room for (or the other way round) is
    // undone when the later statement fails.
    void aFailingStatementLeavesTheRowsAsTheyWere_data() {
        QTest::addColumn<QString>("command");
        // Each trigger condition is chosen so the command fails after part of its work is done.
        QTest::addColumn<QString>("trigger");
        QTest::newRow("insert: the shift runs, the row is refused")
            << QStringLiteral("insert") << QStringLiteral("BEFORE INSERT ON SCB");
        QTest::newRow("insert same: the shift runs, the copy is refused")
            << QStringLiteral("same") << QStringLiteral("BEFORE INSERT ON SCB");
        QTest::newRow("delete: the first row goes, the second is refused")
            << QStringLiteral("delete") << QStringLiteral("BEFORE DELETE ON SCB WHEN OLD.DH='B'");
        // Making room before A raises the other rows' PX; only the later update that lowers D's
        // and E's PX is refused.
        QTest::newRow("move: room is made, the moved rows are refused")
            << QStringLiteral("move") << QStringLiteral("BEFORE UPDATE ON SCB WHEN NEW.PX<OLD.PX");
        QTest::newRow("mnemonics: one row in the middle is refused")
            << QStringLiteral("keys") << QStringLiteral("BEFORE UPDATE ON SCB WHEN OLD.DH='C'");
    }
    void aFailingStatementLeavesTheRowsAsTheyWere() {
        QFETCH(QString, command);
        QFETCH(QString, trigger);
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        fill(*e.m, QStringLiteral("A B C D E"));
        Database& db = *e.m->database();
        // A TEMP trigger belongs to this connection only and is never written to the stored file;
        // RAISE(ABORT,'拒绝') fails the statement with that text.
        QVERIFY(db.execScript(QStringLiteral("CREATE TEMP TRIGGER refuse ") + trigger +
                              QStringLiteral(" BEGIN SELECT RAISE(ABORT,'拒绝'); END;")));
        const QString sql = QStringLiteral("SELECT * FROM SCB ORDER BY ID");
        // A snapshot of every column of every row, in ID order.
        const auto before = db.query(sql).rows;
        // insertRow and insertSame report failure as 0, the other commands as false.
        if (command == QLatin1String("insert"))
            QCOMPARE(e.m->insertRow(idOf(*e.m, QStringLiteral("B"))), 0);
        else if (command == QLatin1String("same"))
            QCOMPARE(e.m->insertSame(idOf(*e.m, QStringLiteral("B"))), 0);
        else if (command == QLatin1String("delete"))
            QVERIFY(!e.m->deleteRows(idsOf(*e.m, QStringLiteral("B D"))));
        else if (command == QLatin1String("move"))
            QVERIFY(!e.m->moveRows(idsOf(*e.m, QStringLiteral("D E")), idOf(*e.m, QStringLiteral("A"))));
        else
            QVERIFY(!e.m->rebuildMnemonics());
        // The trigger's text must reach the user through the prompt.
        QVERIFY(e.prompt.texts().join(QLatin1Char('\n')).contains(QStringLiteral("拒绝")));
        // No transaction is left open after the failure.
        QVERIFY(!db.inTransaction());
        // Every earlier step of the command is undone, so each row is exactly as before.
        QCOMPARE(db.query(sql).rows, before);
    }

    void insertSameCopiesEveryColumn() {
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        fill(*e.m, QStringLiteral("A B"));
        // The copy takes B's place at PX 2 and B moves to PX 3, hence rows[1] and rows[2] below.
        const qint64 id = e.m->insertSame(idOf(*e.m, QStringLiteral("B")));
        const QList<LibraryItem> rows = e.m->rows();
        QCOMPARE(rows.size(), 3);
        const LibraryItem& copy = rows[1];
        const LibraryItem& original = rows[2];
        QCOMPARE(copy.id, id);
        QCOMPARE(copy.px, 2);
        QCOMPARE(QStringList({copy.dh, copy.mc, copy.gg, copy.dw, copy.fl, copy.zjf, copy.beiZhu}),
                 QStringList({original.dh, original.mc, original.gg, original.dw, original.fl, original.zjf,
                              original.beiZhu}));
        QCOMPARE(copy.jg, original.jg);
        QCOMPARE(copy.lb, original.lb);
        QCOMPARE(copy.ly, original.ly);
        // Only the ID differs between the copy and the original.
        QVERIFY(copy.id != original.id);
    }

    // Search words: all required, in MC or (without case) ZJF; "%", "_" and "'" match themselves.
    void search_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty shows all") << ""
                                         << "1 2 3 4 5 6";
        QTest::newRow("one word in MC") << "电缆"
                                        << "1 2";
        QTest::newRow("two words both required") << "电缆 铜芯"
                                                 << "1";
        // The full-width comma splits words like a blank.
        QTest::newRow("full-width comma") << "铜芯，电缆"
                                          << "1";
        // "dl" matches the ZJF values "txdl" and "DL" regardless of case.
        QTest::newRow("letter code without case") << "dl"
                                                  << "1 2";
        QTest::newRow("letter code upper") << "TXDL"
                                           << "1";
        QTest::newRow("percent is literal") << "50%"
                                            << "3";
        // Row 6, MC "a1b", is there so that a "_" taken as a single-character wildcard would also
        // match it.
        QTest::newRow("underscore is literal") << "a_b"
                                               << "4";
        QTest::newRow("quote is literal") << "o'k"
                                          << "5";
        // 电缆 matches rows 1 and 2, but neither holds 光缆, and every word is required.
        QTest::newRow("no match") << "光缆 电缆"
                                  << "";
    }
    void search() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        Database& db = *e.m->database();
        QVERIFY(db.exec(QStringLiteral("DELETE FROM SCB")));
        // DH is set to the PX (?1 is used twice), so the list found is the row numbers 1…6.
        const QList<QPair<QString, QString>> rows = {{"铜芯电缆", "txdl"}, {"电缆", "DL"}, {"50%浓度", "nd"},
                                                     {"a_b", "ab"},        {"o'k", "ok"},  {"a1b", "axb"}};
        for (int i = 0; i < rows.size(); ++i)
            QVERIFY(db.exec(QStringLiteral("INSERT INTO SCB(PX,DH,MC,ZJF) VALUES(?1,?1,?2,?3)"),
                            {i + 1, rows[i].first, rows[i].second}));
        QStringList found;
        // By their use in filters below, the filter's values are the FL group, the LB category
        // with 0 for any, and the search text.
        for (const LibraryItem& it : e.m->rows({QString(), 0, text}))
            found << it.dh;
        QCOMPARE(found.join(QLatin1Char(' ')), expected);
    }

    // A group or a category narrows the rows; the search words apply within it.
    void filters() {
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        Database& db = *e.m->database();
        QVERIFY(db.exec(QStringLiteral("DELETE FROM SCB")));
        // Row 4 has LB 0 and an empty FL, so it shows in no group or category list.
        QVERIFY(db.exec(
            QStringLiteral("INSERT INTO SCB(PX,DH,MC,LB,FL,ZJF) VALUES(1,'1','光缆',10,'线',''),"
                           "(2,'2','电缆',20,'线',''),(3,'3','水泥',50,'土',''),(4,'4','砂',0,'','')")));
        auto dhs = [&](const LibraryFilter& f) {
            QStringList out;
            for (const LibraryItem& it : e.m->rows(f))
                out << it.dh;
            return out.join(QLatin1Char(' '));
        };
        QCOMPARE(dhs({QStringLiteral("线"), 0, {}}), QStringLiteral("1 2"));
        QCOMPARE(dhs({{}, 50, {}}), QStringLiteral("3"));
        QCOMPARE(dhs({QStringLiteral("线"), 0, QStringLiteral("电缆")}), QStringLiteral("2"));
        // groups and categories leave out the empty FL and the LB of 0.
        QCOMPARE(e.m->groups(), QStringList({QStringLiteral("线"), QStringLiteral("土")}));
        QCOMPARE(e.m->categories(), QList<int>({10, 20, 50}));
    }

    // "整理拼音助记符": ZJF = first letters of MC + " " + GG, trimmed.
    void mnemonics_data() {
        QTest::addColumn<QString>("mc");
        QTest::addColumn<QVariant>("gg"); // null: no value in the row
        QTest::addColumn<QString>("expected");
        QTest::newRow("name and model") << "光缆" << QVariant("GYTA-12B1") << "gl GYTA-12B1";
        QTest::newRow("no model, no trailing blank") << "电缆" << QVariant("") << "dl";
        // A NULL GG gives the same result as ''.
        QTest::newRow("null model") << "电缆" << QVariant() << "dl";
        QTest::newRow("blanks around") << " 机房 " << QVariant(" ") << "jf";
        // The model is turned into first letters as well when it is Chinese text.
        QTest::newRow("Chinese model") << "钢管" << QVariant("镀锌") << "gg dx";
        QTest::newRow("empty row") << "" << QVariant("") << "";
    }
    void mnemonics() {
        QFETCH(QString, mc);
        QFETCH(QVariant, gg);
        QFETCH(QString, expected);
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        Database& db = *e.m->database();
        QVERIFY(db.exec(QStringLiteral("DELETE FROM SCB")));
        // ZJF starts as 'old', so the comparison shows that the rebuild overwrote it.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO SCB(PX,MC,GG,ZJF) VALUES(1,?,?,'old')"), {mc, gg}));
        QVERIFY(e.m->rebuildMnemonics());
        QCOMPARE(e.m->rows().value(0).zjf, expected);
        // The free function libraryMnemonic must give the same value, with the null GG passed as
        // an empty string.
        QCOMPARE(libraryMnemonic(mc, gg.toString()), expected);
        // The rebuild shows this progress caption and finishes the progress.
        QCOMPARE(e.progress.caption, QStringLiteral("正在整理拼音助记符，请稍等..."));
        QVERIFY(e.progress.finished);
    }

    // Commands that ask first change nothing on No (the preselected answer).
    void questionsGuardBulkChanges_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("expected"); // JG of A B C afterwards
        const QString reset = QStringLiteral("确实要把当前库，所有材料价格清零吗？");
        const QString set = QStringLiteral("是否把选中材料的「单价」设置成〖7.00〗吗？");
        QTest::newRow("price reset, yes") << "reset" << true << reset << "0 0 0";
        // On No the prices from fill stay at 1.5, 3 and 4.5.
        QTest::newRow("price reset, no") << "reset" << false << reset << "1.5 3 4.5";
        // Only A and C get 7; B keeps 3.
        QTest::newRow("set selected, yes") << "set" << true << set << "7 3 7";
        QTest::newRow("set selected, no") << "set" << false << set << "1.5 3 4.5";
    }
    void questionsGuardBulkChanges() {
        QFETCH(QString, command);
        QFETCH(bool, yes);
        QFETCH(QString, question);
        QFETCH(QString, expected);
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        fill(*e.m, QStringLiteral("A B C"));
        // Only Yes is scripted; with no answer queued the question falls to its preselected No.
        if (yes)
            e.prompt.answers.push_back(Answer::Yes);
        // setColumnForRows takes the row IDs, the column, the label and text shown in the
        // question, and the value to store.
        if (command == QLatin1String("reset"))
            QCOMPARE(e.m->resetPrices(), yes);
        else
            QCOMPARE(e.m->setColumnForRows(idsOf(*e.m, QStringLiteral("A C")), QStringLiteral("JG"),
                                           QStringLiteral("单价"), QStringLiteral("7.00"), 7.0),
                     yes);
        // Each command asks exactly one question, with this wording.
        QCOMPARE(e.prompt.texts(), QStringList{question});
        QStringList prices;
        for (const LibraryItem& it : e.m->rows())
            prices << QString::number(it.jg);
        QCOMPARE(prices.join(QLatin1Char(' ')), expected);
    }

    // A grid edit takes the column's type; columns outside the grid are refused.
    void gridEdits() {
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        fill(*e.m, QStringLiteral("A"));
        const qint64 id = idOf(*e.m, QStringLiteral("A"));
        // The text "12.5" is stored in JG as the number 12.5.
        QVERIFY(e.m->setValue(id, QStringLiteral("JG"), QStringLiteral("12.5")));
        // An empty string in LB is stored as 0.
        QVERIFY(e.m->setValue(id, QStringLiteral("LB"), QString()));
        // The text is stored as it stands and leaves the table in place.
        QVERIFY(e.m->setValue(id, QStringLiteral("MC"), QStringLiteral("x'; DROP TABLE SCB; --")));
        // PX cannot be set through a grid edit.
        QVERIFY(!e.m->setValue(id, QStringLiteral("PX"), 99));
        // A name that is not a grid column is refused and changes nothing.
        QVERIFY(!e.m->setValue(id, QStringLiteral("ID=0,MC"), QStringLiteral("x")));
        const LibraryItem it = e.m->rows().value(0);
        QCOMPARE(it.jg, 12.5);
        QCOMPARE(it.lb, 0);
        QCOMPARE(it.mc, QStringLiteral("x'; DROP TABLE SCB; --"));
        QCOMPARE(it.px, 1);
    }

    // Switching libraries writes the open one back; the price format follows XSW.WS.
    void switchingWritesBack() {
        Env e;
        // The names come back in this order.
        QCOMPARE(e.m->libraryNames(),
                 QStringList({QStringLiteral("定额分析库"), QStringLiteral("小型建筑工程费"), kGeneral}));
        QVERIFY(e.m->openLibrary(kGeneral));
        QCOMPARE(e.m->priceFormat(), QStringLiteral("0.00;;  "));
        const qint64 id = e.m->rows().value(0).id;
        QVERIFY(e.m->setValue(id, QStringLiteral("JG"), 88.25));
        // Opening the small-works library stores the general one first, so its file holds 88.25.
        QVERIFY(e.m->openLibrary(kSmallWorksLibrary));
        QVERIFY(e.m->isSmallWorks());
        QCOMPARE(e.storedRows(kGeneral).value(0).second, 88.25);
        // A name with no file fails with one message and leaves no library open.
        QVERIFY(!e.m->openLibrary(QStringLiteral("没有这个库")));
        QCOMPARE(e.prompt.texts(), QStringList{QStringLiteral("连接主材版本【没有这个库】失败，请检查。")});
        QVERIFY(!e.m->isOpen());
    }

    // A write-back that fails is reported, the library stays open and the copy is kept.
    void failedWriteBackKeepsTheLibraryOpen() {
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        const QString working = e.m->workingCopy();
        fill(*e.m, QStringLiteral("A"));
        const QString stored = e.m->storedFile(kGeneral);
        QVERIFY(QFile::rename(stored, stored + QStringLiteral(".saved")));
        QVERIFY(QDir().mkdir(stored)); // a folder in its place: nothing can be renamed over it
        // Switching needs the open library stored first; with a folder in its place that fails, so
        // the switch is refused.
        QVERIFY(!e.m->openLibrary(QStringLiteral("定额分析库")));
        QCOMPARE(e.prompt.messages.size(), 1);
        QVERIFY(e.prompt.messages[0].text.startsWith(QStringLiteral("材料库【通用设备材料库】没能保存：")));
        // The library stays open under its name and keeps its working copy.
        QVERIFY(e.m->isOpen());
        QCOMPARE(e.m->currentName(), kGeneral);
        QVERIFY(QFileInfo::exists(working));
        QVERIFY(QDir().rmdir(stored));
        QVERIFY(QFile::rename(stored + QStringLiteral(".saved"), stored));
        // Once the file is back, the same switch succeeds and stores the one row from fill.
        QVERIFY(e.m->openLibrary(QStringLiteral("定额分析库")));
        QCOMPARE(e.storedRows(kGeneral).size(), 1);
    }

    // Export, then import under a new name: the import holds an edit made just before the export.
    void archiveRoundTrip() {
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        const qint64 id = e.m->rows().value(1).id;
        QVERIFY(e.m->setValue(id, QStringLiteral("JG"), 4321.5));
        QVERIFY(e.m->setValue(id, QStringLiteral("MC"), QStringLiteral("刚改的名称")));
        const QString target = e.scratch(QStringLiteral("导出"));
        QVERIFY(e.m->exportArchive(target)); // ".zip" added
        QVERIFY(QFileInfo::exists(target + QStringLiteral(".zip")));
        // Exporting also stored the open library, so its second row already holds both edits.
        const QList<QPair<QString, double>> before = e.storedRows(kGeneral);
        QCOMPARE(before.value(1), qMakePair(QStringLiteral("刚改的名称"), 4321.5));
        bool found = false;
        // The archive holds the library under its own name plus ".txsc".
        readArchiveMember(target + QStringLiteral(".zip"), kGeneral + QStringLiteral(".txsc"), &found);
        QVERIFY(found);
        QVERIFY(e.m->importArchive(target + QStringLiteral(".zip"), QStringLiteral("导入的库")));
        QVERIFY(e.prompt.messages.isEmpty());
        // The imported library has the same rows as the exported one.
        QCOMPARE(e.storedRows(QStringLiteral("导入的库")), before);
        QVERIFY(e.m->libraryNames().contains(QStringLiteral("导入的库")));
        // The import leaves nothing in the scratch folder.
        QVERIFY(e.tempLeft().isEmpty());
        QVERIFY(e.m->openLibrary(QStringLiteral("导入的库")));
    }

    // Imports that are refused leave every library as it was and nothing in the scratch folder.
    void importRefusals_data() {
        QTest::addColumn<QString>("content"); // what the archive holds
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message"); // the start of the message shown
        // The open library's name is already taken.
        QTest::newRow("name of the open library") << "library" << kGeneral << "设定的材料库有重复。";
        QTest::newRow("existing name, other letters") << "library"
                                                      << "小型建筑工程费"
                                                      << "设定的材料库有重复。";
        QTest::newRow("path in the name") << "library"
                                          << "a/b"
                                          << "材料库名称不能含有";
        QTest::newRow("empty name") << "library"
                                    << " "
                                    << "设定的材料库不能为空。";
        // The library's last 40 bytes are overwritten with 'x'.
        QTest::newRow("damaged library") << "damaged"
                                         << "新库"
                                         << "“坏.txsc”不是可用的材料库，没有导入：";
        // A database enciphered like a library, but whose SCB has only ID and MC.
        QTest::newRow("not a library") << "otherdb"
                                       << "新库"
                                       << "“别的.txsc”不是可用的材料库，没有导入：缺少 SCB.";
        // The second entry sits in a subfolder with an upper-case extension and still counts as a
        // library.
        QTest::newRow("two libraries") << "two"
                                       << "新库"
                                       << "压缩文件中有2个材料库，每次只能导入一个。";
        QTest::newRow("no library") << "none"
                                    << "新库"
                                    << "压缩文件中没有材料库（*.txsc）。";
        // An entry naming the parent folder is skipped, which leaves no library to import.
        QTest::newRow("parent step skipped") << "traversal"
                                             << "新库"
                                             << "压缩文件中没有材料库（*.txsc）。";
        // Bytes that are not a zip archive.
        QTest::newRow("not an archive") << "garbage"
                                        << "新库"
                                        << "导入材料库失败：";
    }
    void importRefusals() {
        QFETCH(QString, content);
        QFETCH(QString, name);
        QFETCH(QString, message);
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        // The stored general library as bytes, used as archive content and to check that it stays
        // unchanged.
        const QByteArray library = fileBytes(e.m->storedFile(kGeneral));
        // A sound database that is not a library, packed as stored files are.
        const QString other = e.scratch(QStringLiteral("other.db"));
        {
            // The inner braces close the database before EncDataFile reads it.
            auto db = Database::open(other, nullptr, Database::Mode::ReadWriteCreate);
            QVERIFY(db);
            QVERIFY(db->exec(QStringLiteral("CREATE TABLE SCB(ID INTEGER PRIMARY KEY, MC TEXT)")));
        }
        const QString packed = e.scratch(QStringLiteral("other.txsc"));
        // Enciphered the same way as stored files, so only its content makes it unusable.
        QVERIFY(e.dm->EncDataFile(other, packed, false));
        const QString archive = e.scratch(QStringLiteral("in.zip"));
        if (content == QLatin1String("library"))
            QVERIFY(makeZip(archive, {{"x.txsc", library}}));
        else if (content == QLatin1String("damaged"))
            QVERIFY(makeZip(archive, {{"坏.txsc", library.left(library.size() - 40) + QByteArray(40, 'x')}}));
        else if (content == QLatin1String("otherdb"))
            QVERIFY(makeZip(archive, {{"别的.txsc", fileBytes(packed)}}));
        else if (content == QLatin1String("two"))
            QVERIFY(makeZip(archive, {{"a.txsc", library}, {"b/c.TXSC", library}}));
        else if (content == QLatin1String("none"))
            QVERIFY(makeZip(archive, {{"readme.txt", "hello"}}));
        else if (content == QLatin1String("traversal"))
            QVERIFY(makeZip(archive, {{"../x.txsc", library}}));
        else {
            QFile f(archive);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not an archive at all");
        }
        const QStringList namesBefore = e.m->libraryNames();
        const QByteArray smallWorks = fileBytes(e.m->storedFile(kSmallWorksLibrary));
        QVERIFY(!e.m->importArchive(archive, name));
        QCOMPARE(e.prompt.messages.size(), 1);
        // Each refusal shows exactly one message, starting with the expected text.
        QVERIFY2(e.prompt.messages[0].text.startsWith(message), qPrintable(e.prompt.messages[0].text));
        QCOMPARE(e.m->libraryNames(), namesBefore);
        QCOMPARE(fileBytes(e.m->storedFile(kGeneral)), library);
        QCOMPARE(fileBytes(e.m->storedFile(kSmallWorksLibrary)), smallWorks);
        QVERIFY(e.tempLeft().isEmpty());
        // The "../x.txsc" entry did not land in the program folder, one level above temp.
        QVERIFY(!QFileInfo::exists(e.env.paths().program(QStringLiteral("x.txsc"))));
        // The library opened first stays open.
        QVERIFY(e.m->isOpen());
    }

    // "生成新材料库-按照当前库": the copy holds the unsaved edit; existing names are refused and
    // their file stays as it was.
    void copyLibrary() {
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        const qint64 id = e.m->rows().value(0).id;
        QVERIFY(e.m->setValue(id, QStringLiteral("JG"), 77.0));
        // The copy is taken from the open library and holds its unsaved price of 77.
        QVERIFY(e.m->copyLibrary(QStringLiteral("复制的库")));
        QCOMPARE(e.storedRows(QStringLiteral("复制的库")).value(0).second, 77.0);
        const QByteArray small = fileBytes(e.m->storedFile(kSmallWorksLibrary));
        // The small-works name already exists.
        QVERIFY(!e.m->copyLibrary(kSmallWorksLibrary));
        QVERIFY(!e.m->copyLibrary(QStringLiteral("..\\up")));
        QCOMPARE(e.prompt.texts(),
                 QStringList(
                     {QStringLiteral("设定的材料库有重复。"),
                      QStringLiteral("材料库名称不能含有 \\ / : * ? \" < > | 等字符，也不能以“.”开头。")}));
        // The existing library's file stays byte for byte as it was.
        QCOMPARE(fileBytes(e.m->storedFile(kSmallWorksLibrary)), small);
        // Copying does not switch the open library.
        QCOMPARE(e.m->currentName(), kGeneral);
    }

    // A new library from the empty template: no rows, prices with the template's decimals.
    void createLibrary() {
        Env e;
        QVERIFY(e.m->createLibrary(QStringLiteral("新建的库")));
        QVERIFY(e.m->openLibrary(QStringLiteral("新建的库")));
        QVERIFY(e.m->rows().isEmpty());
        // The empty template gives no rows and 2 price decimals.
        QCOMPARE(e.m->priceDigits(), 2);
        QVERIFY(!e.m->createLibrary(QStringLiteral("新建的库")));
        QCOMPARE(e.prompt.texts(), QStringList{QStringLiteral("设定的材料库有重复。")});
        // Without the template BZ/SCK.bsc, creation fails with a message naming it and leaves no
        // library of that name.
        QVERIFY(QFile::remove(e.env.paths().program(QStringLiteral("BZ/SCK.bsc"))));
        QVERIFY(!e.m->createLibrary(QStringLiteral("又一个")));
        QVERIFY(e.prompt.texts().last().startsWith(QStringLiteral("空材料库模板“BZ/SCK.bsc”不能使用：")));
        QVERIFY(!e.m->libraryNames().contains(QStringLiteral("又一个")));
    }

    void deleteLibrary_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void deleteLibrary() {
        QFETCH(bool, yes);
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        const QString working = e.m->workingCopy();
        if (yes)
            e.prompt.answers.push_back(Answer::Yes);
        // deleteLibrary reports true only when Yes is answered.
        QCOMPARE(e.m->deleteLibrary(), yes);
        QCOMPARE(e.prompt.texts(), QStringList{QStringLiteral("确实要删除本期「通用设备材料库」材料库？")});
        QCOMPARE(QFileInfo::exists(e.m->storedFile(kGeneral)), !yes);
        // After deletion 定额分析库, the first name libraryNames listed, is open; on No the general
        // library stays open.
        QCOMPARE(e.m->currentName(), yes ? QStringLiteral("定额分析库") : kGeneral);
        if (yes)
            QVERIFY(!QFileInfo::exists(working));
        // With nothing open, delete refuses with its own message.
        e.m->closeLibrary();
        e.prompt.clear();
        QVERIFY(!e.m->deleteLibrary());
        QCOMPARE(e.prompt.texts(), QStringList{QStringLiteral("没有选择材料库。")});
    }

    // 4500 rows: one workbook, sheets of 2000, 2000 and 500 rows under the library's name.
    void workbookSheets() {
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        Database& db = *e.m->database();
        QVERIFY(db.exec(QStringLiteral("DELETE FROM SCB")));
        // A recursive CTE makes 4500 rows with PX i, DH D<i>, MC 名称<i>, JG i*0.5, LB 10, LY 20 and
        // FL 组.
        QVERIFY(db.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<4500) "
                           "INSERT INTO SCB(PX,DH,MC,GG,DW,JG,LB,LY,FL,BeiZhu) SELECT i,'D'||i,'名称'||i,'',"
                           "'m',i*0.5,10,20,'组',NULL FROM n")));
        const QString book = e.scratch(QStringLiteral("库"));
        // The default sheet size splits 4500 rows into 2000, 2000 and 500.
        QVERIFY(e.m->exportWorkbook(book, e.m->rows(), gridNames(false)));
        const QString file = book + QStringLiteral(".xlsx");
        // Later sheets add " 2" and " 3" to the library's name.
        QCOMPARE(sheetNames(file),
                 QStringList({kGeneral, kGeneral + QStringLiteral(" 2"), kGeneral + QStringLiteral(" 3")}));
        const QList<int> sizes = {2000, 2000, 500};
        for (int s = 0; s < 3; ++s) {
            const QList<QStringList> rows = sheetRows(file, s + 1);
            // One more row for the header.
            QCOMPARE(rows.size(), sizes[s] + 1);
            QCOMPARE(rows[0], QStringList({"编号", "名称", "规程程式", "单位", "单价", "类别", "来源", "分类",
                                           "备注"}));
        }
        const QStringList first = sheetRows(file, 1)[1];
        // The first data row: JG 1*0.5 written as 0.5, and LB 10 and LY 20 written as their names
        // from gridNames, here 光缆 and 乙供.
        QCOMPARE(first.mid(0, 8), QStringList({"D1", "名称1", "", "m", "0.5", "光缆", "乙供", "组"}));
        // D4500 is the last row of the third sheet.
        QCOMPARE(sheetRows(file, 3).last().value(0), QStringLiteral("D4500"));
        QCOMPARE(e.progress.caption, QStringLiteral("正在导出Excel数据，请稍候..."));
    }

    // The small-works library: LY is its type, LB and FL are not written.
    void workbookOfSmallWorks() {
        Env e;
        QVERIFY(e.m->openLibrary(kSmallWorksLibrary));
        // The name already ends in .xlsx, so no second extension is added.
        const QString book = e.scratch(QStringLiteral("小型.xlsx"));
        QVERIFY(e.m->exportWorkbook(book, e.m->rows(), gridNames(true)));
        const QList<QStringList> rows = sheetRows(book, 1);
        // Seven columns: no category or group column, and LY appears under 类型.
        QCOMPARE(rows[0], QStringList({"编号", "名称", "规程程式", "单位", "单价", "类型", "备注"}));
        QCOMPARE(rows[1].mid(0, 6), QStringList({"XJ0001", "机房土建", "砖混结构", "m2", "1200", "土建"}));
        QVERIFY(!QFileInfo::exists(book + QStringLiteral(".xlsx")));
    }

    // A long library name or one with characters sheets refuse still gives valid, unique names.
    void workbookSheetNames_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QStringList>("expected");
        const QString forty = QString(40, QChar(u'料'));
        const QString thirtyOne = QString(31, QChar(u'料'));
        // Sheet names are held to 31 characters, so the first keeps 31 and later ones keep 29 to
        // leave room for " 2" and " 3".
        QTest::newRow("40 characters")
            << forty
            << QStringList({thirtyOne, QString(29, QChar(u'料')) + " 2", QString(29, QChar(u'料')) + " 3"});
        // Each of [ ] * and ? is replaced by "_".
        QTest::newRow("refused characters")
            << "库[1]*?" << QStringList({"库_1___", "库_1___ 2", "库_1___ 3"});
        // The surrounding quotes are dropped.
        QTest::newRow("quoted") << "'报价'" << QStringList({"报价", "报价 2", "报价 3"});
    }
    void workbookSheetNames() {
        QFETCH(QString, library);
        QFETCH(QStringList, expected);
        QSet<QString> taken;
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            names << workbookSheetName(library, taken);
            // taken holds names in lower case, so a name that differs only in case counts as
            // taken.
            taken.insert(names.last().toLower());
        }
        QCOMPARE(names, expected);
        // Through the export: a library of that name (where a file name allows it) with 5 rows
        // in sheets of 2.
        if (library.contains(QLatin1Char('*')))
            return;
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        QVERIFY(e.m->copyLibrary(library));
        QVERIFY(e.m->openLibrary(library));
        fill(*e.m, QStringLiteral("A B C D E"));
        const QString book = e.scratch(QStringLiteral("长.xlsx"));
        // A sheet size of 2 splits five rows as 2, 2 and 1, giving three sheet names.
        QVERIFY(e.m->exportWorkbook(book, e.m->rows(), gridNames(false), 2));
        QCOMPARE(sheetNames(book), expected);
    }

    void workbookOfNothing() {
        Env e;
        QVERIFY(e.m->openLibrary(kGeneral));
        // An empty string fills no rows.
        fill(*e.m, QString());
        // An export of no rows is refused with a message and writes no file.
        QVERIFY(!e.m->exportWorkbook(e.scratch(QStringLiteral("空")), e.m->rows(), gridNames(false)));
        QCOMPARE(e.prompt.texts(), QStringList{QStringLiteral("当前材料库为空！")});
        QVERIFY(!QFileInfo::exists(e.scratch(QStringLiteral("空.xlsx"))));
    }
};

QUARNO_TEST(MaterialLibraryMaintenanceTest)
#include "MaterialLibraryMaintenanceTest.moc"
