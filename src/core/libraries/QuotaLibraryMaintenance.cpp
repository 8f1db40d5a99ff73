/*
 * Maintains a quota library: its items (deB), their resource lines (deCJB), chapter notes, item
 * texts, and adjustment rules kept in a separate management database (glDETZ). Item, line and rule
 * order is held in a PX column. Inserts shift later rows up by one and deletes shift them down, so
 * positions stay contiguous. Resource lines belong to an item by its number BH, not by ID, so
 * deleting, renumbering and borrowing first check whether another item shares that number.
 * Self-made items are exported by attaching a fresh copy of a template file under the alias
 * "zbdek", and imported by attaching a chosen file under the same alias and copying its rows
 * inside a savepoint.
 */
#include "QuotaLibraryMaintenance.h"
#include "MaterialLibrary.h"
#include "TextUtils.h"
#include "UserPrompt.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace quarno {

namespace {

const QString kCaptionInfo = QStringLiteral("提示信息");

// Shorthand for the empty optional that every optional-returning function here gives on failure.
// Returning it from inside an AllOrNothing scope leaves that scope uncommitted.
std::optional<qint64> failed() {
    return std::nullopt;
}

// Detaches an attached file on every path out.
struct Attached {
    Database& db;
    QString alias;
    bool ok = false;
    // ok records whether the attach succeeded, so the destructor detaches only what was attached.
    // Callers must test ok before using the alias.
    Attached(Database& d, const QString& file, const QString& a, QString* error) : db(d), alias(a) {
        ok = db.attach(file, alias, error);
    }
    ~Attached() {
        if (ok) {
            // The statement cache is cleared first so that no cached statement still refers to the
            // alias when it is detached.
            db.clearStatementCache();
            db.detach(alias);
        }
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Chapters and items
// ---------------------------------------------------------------------------------------------

QueryResult chapterItemsByPosition(Database& library, const QString& chapterCode) {
    // Matches FLID by prefix without regard to case, so chapter "0102" also picks up items filed
    // under "010201". An empty code matches every row that has a FLID, because substr(FLID,1,0) is
    // the empty string. ID breaks ties between equal PX values.
    return library.query(
        QStringLiteral("SELECT * FROM deB WHERE substr(FLID,1,length(?1))=?1 COLLATE NOCASE ORDER BY PX, ID"),
        {chapterCode});
}

QueryResult allItemsByPosition(Database& library) {
    return library.query(QStringLiteral("SELECT * FROM deB ORDER BY PX, ID"));
}

// Worked through the rule: "0803" compares below "10" and keeps four characters, giving "0803".
// "1102" compares above and gives "11". Codes shorter than the kept length come back whole.
QString chapterNoteCode(const QString& chapterCode) {
    // The text comparison is the old rule: volumes from "11" on keep one note for the volume.
    if (chapterCode > QStringLiteral("10"))
        return chapterCode.left(2);
    return chapterCode.left(4);
}

// The note is stored on the lowest-ID deZJZS row for the derived code. An existing row is
// overwritten even with an empty note, so the note is blanked rather than deleted. With no row, an
// empty note writes nothing and a non-empty one is appended after the highest PX, with ZLID taken
// from the first two characters of the code. An empty derived code returns false.
bool storeChapterNote(Database& library, const QString& chapterCode, const QString& note) {
    const QString code = chapterNoteCode(chapterCode);
    if (code.isEmpty())
        return false;
    const QVariant id =
        library.scalar(QStringLiteral("SELECT ID FROM deZJZS WHERE FLID=?1 ORDER BY ID LIMIT 1"), {code});
    if (id.isValid())
        return library.exec(QStringLiteral("UPDATE deZJZS SET ZS=?1 WHERE ID=?2"), {note, id});
    if (note.isEmpty())
        return true;
    return library.exec(QStringLiteral("INSERT INTO deZJZS(FLID,ZLID,ZS,PX) VALUES(?1,?2,?3,"
                                       "(SELECT coalesce(max(PX),0)+1 FROM deZJZS))"),
                        {code, code.left(2), note});
}

// Builds a sub-number under the given one: "1-15" has one hyphen and becomes prefix "1-15-".
// "1-15-3" has two, so it is cut after its last hyphen to give the same prefix.
QString insertedQuotaNumber(Database& library, const QString& after) {
    const QString n = after.trimmed();
    const QString prefix =
        n.count(QLatin1Char('-')) <= 1 ? n + QLatin1Char('-') : n.left(n.lastIndexOf(QLatin1Char('-')) + 1);
    // The largest counter in use, not the number of items: a deletion must not make the next
    // number collide with one that is left.
    qint64 largest = 0;
    // LIKE with escaping finds every number under the prefix; the escape keeps a % or _ inside the
    // prefix literal.
    const QueryResult used = library.query(QStringLiteral("SELECT BH FROM deB WHERE BH LIKE ?1 ESCAPE '\\'"),
                                           {likeEscaped(prefix) + QLatin1Char('%')});
    for (const auto& row : used.rows) {
        const QString rest = row[0].toString().mid(prefix.size());
        bool ok = false;
        const qint64 counter = rest.toLongLong(&ok);
        // Only a tail that parses as an integer and starts with a digit counts. "1-15-2a" is
        // ignored and so is a signed tail. With "1-15-1" and "1-15-3" in use, largest is 3.
        if (ok && !rest.isEmpty() && rest.at(0).isDigit())
            largest = std::max(largest, counter);
    }
    // Starts one above the largest counter, e.g. "1-15-4", and steps up until no item has exactly
    // that number. Each step is one count query.
    for (qint64 c = largest + 1;; ++c) {
        const QString candidate = prefix + QString::number(c);
        if (library.scalar(QStringLiteral("SELECT count(*) FROM deB WHERE BH=?1"), {candidate}).toInt() == 0)
            return candidate;
    }
}

// With currentId 0, an item with an empty number is appended after the highest PX. Otherwise a
// copy of the current item's fields is placed directly after it, under a number from
// insertedQuotaNumber. Both paths set BJ to 1, which the export treats as self-made. Resource
// lines are not copied, so the new number starts with none. Returns the new ID.
std::optional<qint64> insertQuotaItem(Database& library, qint64 currentId, const QString& zlid,
                                      const QString& flid) {
    AllOrNothing tx(library);
    if (currentId == 0) {
        const qint64 p = library.scalar(QStringLiteral("SELECT coalesce(max(PX),0) FROM deB")).toLongLong();
        if (!library.exec(QStringLiteral("INSERT INTO deB(BH,ZLID,FLID,PX,BJ) VALUES('',?1,?2,?3,1)"),
                          {zlid, flid, p + 1}))
            return failed();
        const qint64 id = library.lastInsertId();
        return tx.commit() ? std::optional<qint64>(id) : failed();
    }
    const QueryResult cur = library.query(QStringLiteral("SELECT BH,PX FROM deB WHERE ID=?1"), {currentId});
    if (!cur.ok || cur.isEmpty())
        return failed();
    const QString number = insertedQuotaNumber(library, cur.rows[0][0].toString());
    const qint64 p = cur.rows[0][1].toLongLong();
    // Makes room: with the current item at PX 7, items at 8, 9 move to 9, 10 and the new one takes
    // 8.
    if (!library.exec(QStringLiteral("UPDATE deB SET PX=PX+1 WHERE PX>?1"), {p}))
        return failed();
    if (!library.exec(QStringLiteral("INSERT INTO deB(BH,ZLID,FLID,PX,XM,DW,JG,PG,ZJF,BJ) "
                                     "SELECT ?1,ZLID,FLID,?2,XM,DW,JG,PG,ZJF,1 FROM deB WHERE ID=?3"),
                      {number, p + 1, currentId}))
        return failed();
    const qint64 id = library.lastInsertId();
    return tx.commit() ? std::optional<qint64>(id) : failed();
}

// Reads the item before opening the transaction and returns false when it is absent.
bool deleteQuotaItem(Database& library, qint64 id) {
    const QueryResult cur = library.query(QStringLiteral("SELECT BH,PX FROM deB WHERE ID=?1"), {id});
    if (!cur.ok || cur.isEmpty())
        return false;
    const QString number = cur.rows[0][0].toString();
    AllOrNothing tx(library);
    // Lines are keyed by number: another item holding the same number keeps them.
    const bool shared =
        library.scalar(QStringLiteral("SELECT count(*) FROM deB WHERE BH=?1 AND ID<>?2"), {number, id})
            .toInt() > 0;
    // When shared is true the short-circuit skips the line deletion entirely.
    bool ok = shared || library.exec(QStringLiteral("DELETE FROM deCJB WHERE BH=?1"), {number});
    ok = ok && library.exec(QStringLiteral("DELETE FROM deB WHERE ID=?1"), {id});
    // Closes the gap: deleting the item at PX 5 moves items at 6 and 7 to 5 and 6.
    ok = ok && library.exec(QStringLiteral("UPDATE deB SET PX=PX-1 WHERE PX>?1"), {cur.rows[0][1]});
    return ok && tx.commit();
}

// SameItem is decided ignoring case and surrounding blanks; Missing needs an exact match on the
// trimmed source number. Every item numbered current takes XM, DW, JG, PG and ZJF from the first
// source item in PX, ID order.
BorrowResult borrowQuotaLines(Database& library, const QString& current, const QString& from) {
    const QString m = from.trimmed();
    if (m.compare(current.trimmed(), Qt::CaseInsensitive) == 0)
        return BorrowResult::SameItem;
    if (library.scalar(QStringLiteral("SELECT count(*) FROM deB WHERE BH=?1"), {m}).toInt() == 0)
        return BorrowResult::Missing;
    AllOrNothing tx(library);
    bool ok = library.exec(QStringLiteral("UPDATE deB AS a SET XM=b.XM,DW=b.DW,JG=b.JG,PG=b.PG,ZJF=b.ZJF "
                                          "FROM (SELECT XM,DW,JG,PG,ZJF FROM deB WHERE BH=?1 ORDER BY PX,ID "
                                          "LIMIT 1) AS b WHERE a.BH=?2"),
                           {m, current});
    // Only lines with MR other than 0 are replaced. Lines of the current item with MR 0 stay, and
    // source lines with MR 0 are not brought over.
    ok = ok && library.exec(QStringLiteral("DELETE FROM deCJB WHERE MR<>0 AND BH=?1"), {current});
    ok = ok &&
         library.exec(QStringLiteral("INSERT INTO deCJB(BH,DH,MC,GG,DW,DWL,DWYL,CKYL,JG,LB,PX,CJLX,SGFF,MR) "
                                     "SELECT ?1,DH,MC,GG,DW,DWL,DWYL,CKYL,JG,LB,PX,CJLX,SGFF,MR FROM deCJB "
                                     "WHERE MR<>0 AND BH=?2 ORDER BY CJLX,PX,ID"),
                      {current, m});
    // && binds tighter than ?:, so the commit is tried only when every step succeeded, and any
    // failure gives Failed.
    return ok && tx.commit() ? BorrowResult::Done : BorrowResult::Failed;
}

// Gives the message shown to the user for each outcome. Done, and any value outside the cases,
// gives an empty string, which the caller can test for.
QString borrowRefusal(BorrowResult result, const QString& from) {
    switch (result) {
    case BorrowResult::Missing:
        return QStringLiteral("定额编号［") + from.trimmed() + QStringLiteral("］不存在，没有借用材机。");
    case BorrowResult::SameItem:
        return QStringLiteral("不能借用当前定额自身的材机，请输入另一个定额编号。");
    case BorrowResult::Failed:
        return QStringLiteral("借用材机失败。");
    case BorrowResult::Done:
        break;
    }
    return QString();
}

// Refusals put their text into why when it is given and return false. Only a successful commit, or
// an unchanged number, returns true.
bool renumberQuotaItem(Database& library, qint64 id, const QString& newNumber, QString* why) {
    auto refuse = [&](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    const QString number = newNumber.trimmed();
    if (number.isEmpty())
        return refuse(QStringLiteral("定额编号不能为空。"));
    const QueryResult cur = library.query(QStringLiteral("SELECT BH FROM deB WHERE ID=?1"), {id});
    if (!cur.ok || cur.isEmpty())
        return refuse(QStringLiteral("定额不存在。"));
    const QString old = cur.rows[0][0].toString();
    // The comparison is exact, so changing only the letter case still goes through the duplicate
    // check and the moves below.
    if (old == number)
        return true;
    // ID<>?2 keeps the item's own row from counting as a clash.
    if (library.scalar(QStringLiteral("SELECT count(*) FROM deB WHERE BH=?1 AND ID<>?2"), {number, id})
            .toInt() > 0)
        return refuse(QStringLiteral("定额编号［") + number + QStringLiteral("］已存在。"));
    AllOrNothing tx(library);
    bool ok = true;
    // An item with an empty number has no lines to carry, so only its BH is set.
    if (!old.isEmpty()) {
        // Lines that another item with the old number still uses are copied, not taken away.
        const bool shared =
            library.scalar(QStringLiteral("SELECT count(*) FROM deB WHERE BH=?1 AND ID<>?2"), {old, id})
                .toInt() > 0;
        ok = shared
                 ? library.exec(
                       QStringLiteral("INSERT INTO deCJB(BH,DH,MC,GG,DW,DWL,DWYL,CKYL,JG,LB,PX,CJLX,SGFF,MR) "
                                      "SELECT ?1,DH,MC,GG,DW,DWL,DWYL,CKYL,JG,LB,PX,CJLX,SGFF,MR FROM deCJB "
                                      "WHERE BH=?2 ORDER BY ID"),
                       {number, old})
                 : library.exec(QStringLiteral("UPDATE deCJB SET BH=?1 WHERE BH=?2"), {number, old});
    }
    ok = ok && library.exec(QStringLiteral("UPDATE deB SET BH=?1 WHERE ID=?2"), {number, id});
    // On a failed step or commit the text from library.lastFailure() becomes the refusal.
    if (!(ok && tx.commit()))
        return refuse(library.lastFailure());
    return true;
}

// Each accepted column has a fixed statement, so the column name never enters the SQL. Editing XM
// also refreshes the ZJF search key from GetHzPy of the new name. JG and PG are stored as doubles.
// Any other column returns false without touching the database.
bool updateQuotaItem(Database& library, qint64 id, const QString& column, const QVariant& value) {
    if (column == QLatin1String("XM"))
        return library.exec(QStringLiteral("UPDATE deB SET XM=?1,ZJF=?2 WHERE ID=?3"),
                            {value, GetHzPy(value.toString()).trimmed(), id});
    if (column == QLatin1String("DW"))
        return library.exec(QStringLiteral("UPDATE deB SET DW=?1 WHERE ID=?2"), {value, id});
    if (column == QLatin1String("JG"))
        return library.exec(QStringLiteral("UPDATE deB SET JG=?1 WHERE ID=?2"), {value.toDouble(), id});
    if (column == QLatin1String("PG"))
        return library.exec(QStringLiteral("UPDATE deB SET PG=?1 WHERE ID=?2"), {value.toDouble(), id});
    return false;
}

bool storeItemText(Database& library, const QString& table, const QString& number, const QString& text) {
    // The table name is concatenated into the SQL, so only the two known tables are accepted.
    if (table != QLatin1String("deZS") && table != QLatin1String("deGZNR"))
        return false;
    if (number.isEmpty())
        return false;
    // Finds the first row, by ID, whose QSH..ZZH range holds the number. When ranges overlap, the
    // lowest ID wins.
    const QVariant id =
        library.scalar(QStringLiteral("SELECT ID FROM ") + table +
                           QStringLiteral(" WHERE ?1 BETWEEN QSH AND ZZH ORDER BY ID LIMIT 1"),
                       {number});
    if (id.isValid())
        return library.exec(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ZS=?1 WHERE ID=?2"),
                            {text, id});
    // As with chapter notes, an empty text blanks an existing row but creates none. A new row
    // covers just this number, with QSH and ZZH both set to it.
    if (text.isEmpty())
        return true;
    return library.exec(QStringLiteral("INSERT INTO ") + table +
                            QStringLiteral("(QSH,ZZH,ZS) VALUES(?1,?1,?2)"),
                        {number, text});
}

// ---------------------------------------------------------------------------------------------
// Resource lines
// ---------------------------------------------------------------------------------------------

QueryResult quotaLines(Database& library, const QString& number) {
    // Lines come grouped by CJLX, then in PX order within each group.
    return library.query(QStringLiteral("SELECT * FROM deCJB WHERE BH=?1 ORDER BY CJLX,PX,ID"), {number});
}

// The new empty line takes the current line's PX within the same BH and CJLX group. With the
// current line at PX 3, lines at 3 and 4 move to 4 and 5, and the new line sits at 3, just above
// the old current one.
std::optional<qint64> insertLineBefore(Database& library, qint64 lineId) {
    const QueryResult cur =
        library.query(QStringLiteral("SELECT BH,CJLX,PX FROM deCJB WHERE ID=?1"), {lineId});
    if (!cur.ok || cur.isEmpty())
        return failed();
    const QVariantList& r = cur.rows[0];
    AllOrNothing tx(library);
    if (!library.exec(QStringLiteral("UPDATE deCJB SET PX=PX+1 WHERE BH=?1 AND CJLX=?2 AND PX>=?3"),
                      {r[0], r[1], r[2]}))
        return failed();
    if (!library.exec(QStringLiteral("INSERT INTO deCJB(BH,CJLX,PX) VALUES(?1,?2,?3)"), {r[0], r[1], r[2]}))
        return failed();
    const qint64 id = library.lastInsertId();
    return tx.commit() ? std::optional<qint64>(id) : failed();
}

// Runs without a transaction, since it is a single insert. The new line goes after the highest PX
// of its BH and CJLX group, and starts at 1 in an empty group. An empty number returns nothing.
std::optional<qint64> appendLine(Database& library, const QString& number, int cjlx) {
    if (number.isEmpty())
        return failed();
    const qint64 p =
        library
            .scalar(QStringLiteral("SELECT coalesce(max(PX),0)+1 FROM deCJB WHERE BH=?1 AND CJLX=?2"),
                    {number, cjlx})
            .toLongLong();
    if (!library.exec(QStringLiteral("INSERT INTO deCJB(BH,CJLX,PX) VALUES(?1,?2,?3)"), {number, cjlx, p}))
        return failed();
    return library.lastInsertId();
}

std::optional<qint64> deleteLine(Database& library, qint64 lineId) {
    const QueryResult cur =
        library.query(QStringLiteral("SELECT BH,CJLX,PX FROM deCJB WHERE ID=?1"), {lineId});
    if (!cur.ok || cur.isEmpty())
        return failed();
    const QVariantList& r = cur.rows[0];
    // The line that becomes current: the next of its kind, else the one before it.
    QVariant next = library.scalar(
        QStringLiteral(
            "SELECT ID FROM deCJB WHERE BH=?1 AND CJLX=?2 AND PX>=?3 AND ID<>?4 ORDER BY PX,ID LIMIT 1"),
        {r[0], r[1], r[2], lineId});
    // PX>= also catches a line that shares the deleted line's PX. Only when nothing follows is the
    // previous line taken, searching downward.
    if (!next.isValid())
        next = library.scalar(
            QStringLiteral("SELECT ID FROM deCJB WHERE BH=?1 AND CJLX=?2 AND PX<=?3 AND ID<>?4 "
                           "ORDER BY PX DESC,ID DESC LIMIT 1"),
            {r[0], r[1], r[2], lineId});
    AllOrNothing tx(library);
    bool ok = library.exec(QStringLiteral("DELETE FROM deCJB WHERE ID=?1"), {lineId});
    // Lines after the deleted one move down one place. IDs do not change, so the ID picked above
    // still holds.
    ok = ok && library.exec(QStringLiteral("UPDATE deCJB SET PX=PX-1 WHERE BH=?1 AND CJLX=?2 AND PX>?3"),
                            {r[0], r[1], r[2]});
    if (!(ok && tx.commit()))
        return failed();
    // 0 means the group has no other line left to select.
    return next.isValid() ? next.toLongLong() : 0;
}

// Overwrites the code, name, spec, unit, price and category from the chosen library entry.
// Quantities, CJLX, PX and MR keep their values.
bool replaceLine(Database& library, qint64 lineId, const LibraryItem& item) {
    return library.exec(QStringLiteral("UPDATE deCJB SET DH=?1,MC=?2,GG=?3,DW=?4,JG=?5,LB=?6 WHERE ID=?7"),
                        {item.dh, item.mc, item.gg, item.dw, item.jg, item.lb, lineId});
}

// The column name enters the SQL only after it is found in one of the two fixed lists, and the
// lookup is case-sensitive. Text columns are stored as strings and quantity or price columns as
// doubles; anything else returns false.
bool updateLine(Database& library, qint64 lineId, const QString& column, const QVariant& value) {
    static const QStringList texts{QStringLiteral("DH"), QStringLiteral("MC"), QStringLiteral("GG"),
                                   QStringLiteral("DW")};
    static const QStringList numbers{QStringLiteral("DWYL"), QStringLiteral("JG"), QStringLiteral("DWL"),
                                     QStringLiteral("CKYL")};
    if (texts.contains(column))
        return library.exec(QStringLiteral("UPDATE deCJB SET ") + column + QStringLiteral("=?1 WHERE ID=?2"),
                            {value.toString(), lineId});
    if (numbers.contains(column))
        return library.exec(QStringLiteral("UPDATE deCJB SET ") + column + QStringLiteral("=?1 WHERE ID=?2"),
                            {value.toDouble(), lineId});
    return false;
}

// ---------------------------------------------------------------------------------------------
// Self-made items
// ---------------------------------------------------------------------------------------------

bool ensureSelfMadeChapter(Database& library) {
    // Makes sure the self-made volume (level 1) and chapter (level 2) rows exist in deBM, keyed by
    // FLID. Both rows get kSelfMadeVolume as ZLID and kSelfMadeName as XM. After a failed insert,
    // ok short-circuits the later insert, though the existence check still runs. There is no
    // transaction of its own; the import calls it inside its savepoint.
    bool ok = true;
    const auto ensure = [&](const QString& flid, int level) {
        if (library.scalar(QStringLiteral("SELECT count(*) FROM deBM WHERE FLID=?1"), {flid}).toInt() > 0)
            return;
        ok = ok && library.exec(QStringLiteral("INSERT INTO deBM(FLID,ZLID,XM,PX,CS) VALUES(?1,?2,?3,"
                                               "(SELECT coalesce(max(PX),0)+1 FROM deBM),?4)"),
                                {flid, kSelfMadeVolume, kSelfMadeName, level});
    };
    ensure(kSelfMadeVolume, 1);
    ensure(kSelfMadeChapter, 2);
    return ok;
}

QString exportSelfMadeItems(Database& library, const QString& programFolder, UserPrompt& prompt) {
    if (library.scalar(QStringLiteral("SELECT count(*) FROM deB")).toInt() == 0) {
        prompt.info(QStringLiteral("当前定额库为空！"), kCaptionInfo);
        return QString();
    }
    // An item counts as self-made when BJ is non-zero or it lies in volume '99'.
    const QString selfMade = QStringLiteral("(BJ<>0 OR ZLID='99')");
    if (library.scalar(QStringLiteral("SELECT count(*) FROM deB WHERE ") + selfMade).toInt() == 0) {
        prompt.info(QStringLiteral("当前定额库没有自编定额！"), kCaptionInfo);
        return QString();
    }
    // programFolder is joined without a separator, so it must end with one.
    const QString templateFile = programFolder + QStringLiteral("BZ/temp.bls");
    if (!QFileInfo(templateFile).isFile()) {
        prompt.warning(QStringLiteral("模板文件不存在，导出失败！"), kCaptionInfo);
        return QString();
    }
    const QString folder = programFolder + kSelfMadeFolder;
    QString file;
    // Every failure path shows the specific error, when there is one, under kCaptionHint and then
    // a general failure notice. Once an output file has been chosen, it is removed. Returns an
    // empty string.
    auto fail = [&](const QString& error) {
        if (!error.isEmpty())
            prompt.info(error, kCaptionHint);
        prompt.info(QStringLiteral("导出自编定额失败！"), kCaptionInfo);
        if (!file.isEmpty())
            QFile::remove(file);
        return QString();
    };
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("不能建立文件夹“%1”。").arg(QDir::toNativeSeparators(folder)));
    // The name carries the current time to the millisecond. A name that already exists is retried
    // up to 50 times; if none is free, file stays empty and the export fails below.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const QString candidate = folder + QStringLiteral("ZBDEK") +
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")) +
                                  QStringLiteral(".mdb");
        if (!QFileInfo::exists(candidate)) {
            file = candidate;
            break;
        }
    }
    if (file.isEmpty() || !QFile::copy(templateFile, file))
        return fail(QStringLiteral("不能建立导出文件。"));
    // Owner write permission is added so the copy can be opened for writing even when the template
    // itself is read-only.
    QFile(file).setPermissions(QFile(file).permissions() | QFileDevice::WriteOwner);

    // The tables take the library's own definitions, so types and NOCASE collations travel along.
    QString error;
    {
        // The target is opened on its own only to create the two tables, and it is closed at the
        // end of this block, before the library attaches the same file.
        auto target = Database::open(file, &error);
        if (!target)
            return fail(error);
        for (const QString& table : {QStringLiteral("deB"), QStringLiteral("deCJB")}) {
            const QString ddl =
                library
                    .scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1"),
                            {table})
                    .toString();
            // An empty result means the library has no such table.
            if (ddl.isEmpty())
                return fail(QStringLiteral("定额库缺少表 ") + table + QStringLiteral("。"));
            if (!target->execScript(ddl, &error))
                return fail(error);
        }
    }
    {
        // From here the library sees the export file under the alias zbdek until this block ends.
        Attached out(library, file, QStringLiteral("zbdek"), &error);
        if (!out.ok)
            return fail(error);
        // Declared after the attachment, so this scope ends before the detach runs.
        AllOrNothing tx(library);
        // SELECT * works because the target tables were created from the library's own definitions
        // and so have the same columns in the same order.
        bool ok = library.exec(QStringLiteral("INSERT INTO zbdek.deB SELECT * FROM main.deB WHERE ") +
                                   selfMade + QStringLiteral(" ORDER BY PX,ID"),
                               {}, &error);
        // Every line whose number belongs to a self-made item is copied, MR 0 lines included.
        ok = ok && library.exec(QStringLiteral("INSERT INTO zbdek.deCJB SELECT * FROM main.deCJB WHERE BH IN "
                                               "(SELECT BH FROM main.deB WHERE ") +
                                    selfMade + QStringLiteral(") ORDER BY ID"),
                                {}, &error);
        // A failed commit may leave error empty, so the library's last failure text is used
        // instead.
        if (!ok || !tx.commit()) {
            if (error.isEmpty())
                error = library.lastFailure();
            return fail(error);
        }
    }
    prompt.info(QStringLiteral("导出自编定额完成！"), kCaptionInfo);
    // The path of the new file; empty on every failure path.
    return file;
}

namespace {

// Why a chosen exchange file cannot be read; empty when it is a SQLite file.
QString exchangeFileProblem(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("不能打开文件［") + name + QStringLiteral("］。");
    // 32 bytes covers the 16-byte SQLite header and the Access signature at offset 4. A file
    // shorter than that falls through to the last message.
    const QByteArray head = f.read(32);
    if (head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return QString();
    if (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB")
        return QStringLiteral("文件［") + name +
               QStringLiteral("］是旧的 Access 数据库，不能读取。请导入本程序导出的自编定额文件。");
    return QStringLiteral("文件［") + name + QStringLiteral("］不是自编定额文件。");
}

// Columns the import reads from the source deB. ZLID and FLID are not needed, because the import
// supplies its own.
const QStringList kItemColumns{QStringLiteral("BH"), QStringLiteral("XM"), QStringLiteral("DW"),
                               QStringLiteral("JG"), QStringLiteral("PG"), QStringLiteral("ZJF"),
                               QStringLiteral("BJ"), QStringLiteral("PX")};
// Columns the import reads from the source deCJB; each must be present, compared without case.
const QStringList kLineColumns{QStringLiteral("BH"),   QStringLiteral("DH"),   QStringLiteral("MC"),
                               QStringLiteral("GG"),   QStringLiteral("DW"),   QStringLiteral("DWL"),
                               QStringLiteral("DWYL"), QStringLiteral("CKYL"), QStringLiteral("JG"),
                               QStringLiteral("LB"),   QStringLiteral("PX"),   QStringLiteral("CJLX"),
                               QStringLiteral("SGFF"), QStringLiteral("MR")};

} // namespace

// Each check that fails shows a message and returns the result with ok unset. The library changes
// only when the whole copy commits.
SelfMadeImport importSelfMadeItems(Database& library, const QString& file, UserPrompt& prompt) {
    SelfMadeImport result;
    const QString name = QFileInfo(file).fileName();
    if (!QFileInfo(file).isFile()) {
        prompt.info(QStringLiteral("文件［") + name + QStringLiteral("］不存在。"), kCaptionInfo);
        return result;
    }
    if (const QString problem = exchangeFileProblem(file); !problem.isEmpty()) {
        prompt.info(problem, kCaptionInfo);
        return result;
    }
    QString error;
    Attached source(library, file, QStringLiteral("zbdek"), &error);
    if (!source.ok) {
        prompt.info(QStringLiteral("文件［") + name + QStringLiteral("］不能打开：") + error, kCaptionInfo);
        return result;
    }
    // Everything the copy reads must be there before a row is added.
    for (const auto& [table, needed] :
         {std::pair{QStringLiteral("deB"), kItemColumns}, std::pair{QStringLiteral("deCJB"), kLineColumns}}) {
        // columnsOf on the attached schema returns nothing when the table is absent, which is
        // reported as a missing table rather than missing columns.
        const QStringList have = library.columnsOf(table, QStringLiteral("zbdek"));
        QStringList missing;
        for (const QString& c : needed)
            if (!have.contains(c, Qt::CaseInsensitive))
                missing << c;
        if (have.isEmpty() || !missing.isEmpty()) {
            prompt.info(QStringLiteral("文件［") + name + QStringLiteral("］不是自编定额文件：缺少") +
                            (have.isEmpty() ? QStringLiteral("表 ") + table
                                            : QStringLiteral("表 ") + table + QStringLiteral(" 的列 ") +
                                                  missing.join(QLatin1Char(','))) +
                            QStringLiteral("。"),
                        kCaptionInfo);
            return result;
        }
    }
    // rowid is read rather than ID, so each item can be fetched again exactly, whatever ID column
    // the file has.
    const QueryResult items =
        library.query(QStringLiteral("SELECT rowid,BH FROM zbdek.deB ORDER BY PX,rowid"));
    if (!items.ok) {
        prompt.info(QStringLiteral("导入自编定额失败：") + items.error, kCaptionInfo);
        return result;
    }
    {
        // A named savepoint scope. If it did not open, ok is false and the loop writes nothing.
        AllOrNothing sp(library, QStringLiteral("quarno_import"));
        bool ok = sp.isOpen() && ensureSelfMadeChapter(library);
        // Imported items keep their file order after every existing item. With a library maximum
        // PX of 120, q is 121, and file PX values 1 and 2 become 122 and 123.
        const qint64 q =
            library.scalar(QStringLiteral("SELECT coalesce(max(PX),0)+1 FROM main.deB")).toLongLong();
        // Keys are upper-cased, so file numbers that differ only in letter case count as
        // duplicates.
        QSet<QString> taken;
        for (const auto& row : items.rows) {
            if (!ok)
                break;
            const QString number = row[1].toString().trimmed();
            const QString key = number.toUpper();
            // A number the library holds, or one met earlier in the file, would share and double the
            // lines of both items: it is left out together with its lines.
            if (number.isEmpty() || taken.contains(key) ||
                library.scalar(QStringLiteral("SELECT count(*) FROM main.deB WHERE BH=?1"), {number})
                        .toInt() > 0) {
                ++result.skipped;
                continue;
            }
            taken.insert(key);
            // Each item goes into the self-made volume and chapter under its trimmed number.
            // Missing JG and PG become 0, and a missing BJ becomes 1.
            ok = library.exec(QStringLiteral("INSERT INTO main.deB(BH,ZLID,FLID,PX,XM,DW,JG,PG,ZJF,BJ) "
                                             "SELECT ?1,?2,?3,PX+?4,XM,DW,coalesce(JG,0),coalesce(PG,0),ZJF,"
                                             "coalesce(BJ,1) FROM zbdek.deB WHERE rowid=?5"),
                              {number, kSelfMadeVolume, kSelfMadeChapter, q, row[0]}, &error);
            // Lines are looked up by the number exactly as the file spells it, and stored under
            // the trimmed number. A missing MR becomes 1.
            ok = ok &&
                 library.exec(QStringLiteral("INSERT INTO main.deCJB(BH,DH,MC,GG,DW,DWL,DWYL,CKYL,JG,LB,PX,"
                                             "CJLX,SGFF,MR) SELECT ?1,DH,MC,GG,DW,DWL,DWYL,CKYL,JG,LB,PX,"
                                             "CJLX,SGFF,coalesce(MR,1) FROM zbdek.deCJB WHERE BH=?2 "
                                             "ORDER BY CJLX,PX,rowid"),
                              {number, row[1]}, &error);
            // An item counts only when both its inserts succeeded. A failure ends the loop at the
            // next pass.
            if (ok)
                ++result.imported;
        }
        ok = ok && sp.commit();
        // Everything is rolled back and both counts are zeroed, so the result never reports rows
        // that were undone. The error shown prefers the failing statement's text, then the
        // savepoint's, then the library's last failure.
        if (!ok) {
            sp.rollback();
            if (error.isEmpty())
                error = sp.error().isEmpty() ? library.lastFailure() : sp.error();
            prompt.info(QStringLiteral("导入自编定额失败，定额库没有改变：") + error, kCaptionInfo);
            result.imported = 0;
            result.skipped = 0;
            return result;
        }
    }
    result.ok = true;
    QString text = QStringLiteral("导入自编定额完成！共导入 %1 条定额。").arg(result.imported);
    if (result.skipped > 0)
        text += QStringLiteral("\n编号已存在的 %1 条定额（连同其材机）没有导入。").arg(result.skipped);
    prompt.info(text, kCaptionInfo);
    return result;
}

// Recomputes every item's ZJF search key from its name in one transaction.
bool tidyQuotaSearchKeys(Database& library, Progress* progress) {
    const QueryResult rows = library.query(QStringLiteral("SELECT ID,XM FROM deB ORDER BY PX,ID"));
    if (!rows.ok)
        return false;
    if (progress)
        progress->start(QStringLiteral("正在整理拼音助记符，请稍等..."), int(rows.size()));
    AllOrNothing tx(library);
    bool ok = true;
    int done = 0;
    for (const auto& row : rows.rows) {
        // The update is evaluated before ok, so a failed row does not stop later rows. It still
        // marks the whole run failed, and the commit is then skipped.
        ok = library.exec(QStringLiteral("UPDATE deB SET ZJF=?1 WHERE ID=?2"),
                          {GetHzPy(row[1].toString()).trimmed(), row[0]}) &&
             ok;
        // Steps every 200 rows and at the last one: 450 rows report 200, 400 and 450. finish runs
        // even when the run failed.
        if (progress && (++done % 200 == 0 || done == int(rows.size())))
            progress->step(done, QString());
    }
    ok = ok && tx.commit();
    if (progress)
        progress->finish();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Adjustment rules
// ---------------------------------------------------------------------------------------------

QueryResult maintenanceRules(Database& management) {
    // Rules live in the management database, not in the quota library.
    return management.query(QStringLiteral("SELECT * FROM glDETZ ORDER BY PX,ID"));
}

// The new rule copies the current rule's QSH..ZZH range and takes its PX. That rule and every
// later one move down a place across the whole table. Coefficients and their standard values start
// at 0, TJ at 1, and SM empty.
std::optional<qint64> insertRuleBefore(Database& management, qint64 ruleId) {
    const QueryResult cur =
        management.query(QStringLiteral("SELECT QSH,ZZH,PX FROM glDETZ WHERE ID=?1"), {ruleId});
    if (!cur.ok || cur.isEmpty())
        return failed();
    const QVariantList& r = cur.rows[0];
    AllOrNothing tx(management);
    if (!management.exec(QStringLiteral("UPDATE glDETZ SET PX=PX+1 WHERE PX>=?1"), {r[2]}))
        return failed();
    if (!management.exec(
            QStringLiteral("INSERT INTO glDETZ(QSH,ZZH,SM,GR,JX,YB,bzGR,bzJX,bzYB,XJ,TJ,LB,SZ,PX) "
                           "VALUES(?1,?2,'',0,0,0,0,0,0,0,1,0,0,?3)"),
            {r[0], r[1], r[2]}))
        return failed();
    const qint64 id = management.lastInsertId();
    return tx.commit() ? std::optional<qint64>(id) : failed();
}

bool deleteRule(Database& management, qint64 ruleId) {
    // An invalid value means no rule has that ID, and nothing is changed.
    const QVariant p = management.scalar(QStringLiteral("SELECT PX FROM glDETZ WHERE ID=?1"), {ruleId});
    if (!p.isValid())
        return false;
    AllOrNothing tx(management);
    bool ok = management.exec(QStringLiteral("DELETE FROM glDETZ WHERE ID=?1"), {ruleId});
    // Closes the gap left in PX order, as for items.
    ok = ok && management.exec(QStringLiteral("UPDATE glDETZ SET PX=PX-1 WHERE PX>?1"), {p});
    return ok && tx.commit();
}

namespace {
// Only these three columns have a matching standard column (bzGR, bzJX, bzYB). The check also
// guards the concatenation of the column name into SQL.
bool isCoefficient(const QString& column) {
    return column == QLatin1String("GR") || column == QLatin1String("JX") || column == QLatin1String("YB");
}
} // namespace

// NULL counts as 0 on both sides: GR 1.2 against a NULL bzGR is a change, while NULL against 0 is
// not. Returns false for any other column or an unknown rule.
bool ruleCoefficientChanged(Database& management, qint64 ruleId, const QString& column) {
    if (!isCoefficient(column))
        return false;
    return management
               .scalar(QStringLiteral("SELECT count(*) FROM glDETZ WHERE ID=?1 AND coalesce(") + column +
                           QStringLiteral(",0)<>coalesce(bz") + column + QStringLiteral(",0)"),
                       {ruleId})
               .toInt() > 0;
}

// Copies the standard value back as stored, NULL included. It writes only when the values differ,
// so false covers an unchanged value, a non-coefficient column and a failed write alike.
bool restoreRuleCoefficient(Database& management, qint64 ruleId, const QString& column) {
    if (!ruleCoefficientChanged(management, ruleId, column))
        return false;
    return management.exec(QStringLiteral("UPDATE glDETZ SET ") + column + QStringLiteral("=bz") + column +
                               QStringLiteral(" WHERE ID=?1"),
                           {ruleId});
}

// Text columns are stored as strings and coefficients as doubles. The bz standard columns and any
// other column cannot be set here and return false.
bool updateRule(Database& management, qint64 ruleId, const QString& column, const QVariant& value) {
    static const QStringList texts{QStringLiteral("QSH"), QStringLiteral("ZZH"), QStringLiteral("SM"),
                                   QStringLiteral("TZQ"), QStringLiteral("TZH"), QStringLiteral("BZ")};
    if (texts.contains(column))
        return management.exec(QStringLiteral("UPDATE glDETZ SET ") + column +
                                   QStringLiteral("=?1 WHERE ID=?2"),
                               {value.toString(), ruleId});
    if (isCoefficient(column))
        return management.exec(QStringLiteral("UPDATE glDETZ SET ") + column +
                                   QStringLiteral("=?1 WHERE ID=?2"),
                               {value.toDouble(), ruleId});
    return false;
}

} // namespace quarno
