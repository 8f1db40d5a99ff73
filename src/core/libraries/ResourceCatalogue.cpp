/*
 * Edits the catalogue CJB inside a working copy of the quota library that open makes and close
 * writes back. Each edit (setValue, setValueOnRows, replaceEntry) runs inside an AllOrNothing
 * transaction: it writes CJB, then calls propagate, which copies the entry's MC, GG, DW and JG
 * onto the deCJB lines with the same CJLX and DH. The transaction is committed only when both
 * steps succeed. The query and edit methods return an empty or failed result when no copy is open,
 * so open must succeed first.
 */
#include "ResourceCatalogue.h"

#include "LibraryWorkingCopy.h"
#include "MaterialLibrary.h"
#include "TDM.h"
#include "Table4Calc.h"
#include "TextUtils.h"
#include "UserPrompt.h"

namespace quarno {

namespace {

// DH is not in this list, so an entry's code, which propagate uses to match lines, cannot be
// changed through store.
const QStringList kEditable = {QStringLiteral("MC"), QStringLiteral("GG"), QStringLiteral("DW"),
                               QStringLiteral("JG"), QStringLiteral("LB"), QStringLiteral("BeiZhu")};

} // namespace

ResourceCatalogue::ResourceCatalogue(TDM& dm) : dm_(dm) {}

ResourceCatalogue::~ResourceCatalogue() = default;

void ResourceCatalogue::info(const QString& text) const {
    if (dm_.prompt())
        dm_.prompt()->info(text);
}

bool ResourceCatalogue::open(const QString& libraryFile) {
    // Assigning here replaces any copy already held. On failure the new copy is discarded and
    // dropped, so a later close finds none and writes nothing back.
    copy_ = std::make_unique<LibraryWorkingCopy>(dm_);
    // Both tables must exist: entries reads CJB and propagate writes deCJB.
    if (libraryFile.isEmpty() || !copy_->open(libraryFile) ||
        !copy_->database()->hasTable(QStringLiteral("CJB")) ||
        !copy_->database()->hasTable(QStringLiteral("deCJB"))) {
        copy_->discard();
        copy_.reset();
        info(QStringLiteral("连接定额库失败，请检查。"));
        return false;
    }
    return true;
}

bool ResourceCatalogue::isOpen() const {
    return copy_ && copy_->isOpen();
}

Database* ResourceCatalogue::database() const {
    return copy_ ? copy_->database() : nullptr;
}

QueryResult ResourceCatalogue::entries(int cjlx, const QString& searchText) const {
    Database* db = database();
    if (!db) {
        QueryResult none;
        none.ok = false;
        return none;
    }
    // The kind is the first bound value; the list is handed to librarySearchCondition, which can
    // add the values of its condition after it.
    QVariantList binds{cjlx};
    const QString words =
        librarySearchCondition(librarySearchWords(searchText), QStringLiteral("(MC||' '||coalesce(GG,''))"),
                               QStringLiteral("ZJF"), &binds);
    // With no search words the condition is empty and only the kind filters; ID breaks ties
    // between equal PX.
    const QString sql = QStringLiteral("SELECT ID, DH, MC, GG, DW, JG, LB, BeiZhu, CJLX, ZJF, PX FROM CJB "
                                       "WHERE CJLX=?") +
                        (words.isEmpty() ? QString() : QStringLiteral(" AND ") + words) +
                        QStringLiteral(" ORDER BY PX, ID");
    return db->query(sql, binds);
}

qint64 ResourceCatalogue::findCode(int cjlx, const QString& code) const {
    Database* db = database();
    if (!db || code.trimmed().isEmpty())
        return 0;
    // Several entries may share a code; the first in PX, then ID order is returned.
    return db
        ->scalar(QStringLiteral("SELECT ID FROM CJB WHERE CJLX=?1 AND DH=?2 ORDER BY PX, ID LIMIT 1"),
                 {cjlx, code.trimmed()}, 0)
        .toLongLong();
}

bool ResourceCatalogue::isEditableColumn(const QString& column) {
    return kEditable.contains(column);
}

// Has no transaction of its own; callers open one. The column name is pasted into the SQL only
// after the whitelist check.
bool ResourceCatalogue::store(qint64 id, const QString& column, const QVariant& value) {
    if (!isEditableColumn(column))
        return false;
    // Values are converted by column: JG to a double, LB to an integer, all others to text, so
    // "12.5" typed for JG is stored as 12.5.
    QVariant v = value;
    if (column == QLatin1String("JG"))
        v = value.toDouble();
    else if (column == QLatin1String("LB"))
        v = value.toInt();
    else
        v = value.toString();
    if (!dm_.ExecSQL(*database(), QStringLiteral("UPDATE CJB SET %1=?2 WHERE ID=?1").arg(column), {id, v}))
        return false;
    // A return of 0 from propagate (no code, or no matching line) still counts as success; only -1
    // fails.
    return propagate(id) >= 0;
}

bool ResourceCatalogue::setValue(qint64 id, const QString& column, const QVariant& value) {
    if (!database())
        return false;
    AllOrNothing tx(*database());
    return store(id, column, value) && tx.commit();
}

int ResourceCatalogue::setValueOnRows(const QList<qint64>& ids, const QString& column,
                                      const QVariant& value) {
    if (!database())
        return 0;
    // One transaction for all rows; a failing row is skipped and not counted while the others
    // still commit. For example, ids {5, 6, 7} with 6 failing returns 2. A failed commit returns
    // 0.
    AllOrNothing tx(*database());
    int stored = 0;
    for (qint64 id : ids)
        if (store(id, column, value))
            ++stored;
    return tx.commit() ? stored : 0;
}

bool ResourceCatalogue::replaceEntry(qint64 id, const QString& mc, const QString& gg, const QString& dw,
                                     double jg, int lb, const QString& beiZhu) {
    if (!database())
        return false;
    AllOrNothing tx(*database());
    if (!dm_.ExecSQL(
            *database(),
            QStringLiteral("UPDATE CJB SET MC=?2, GG=?3, DW=?4, JG=?5, LB=?6, BeiZhu=?7 WHERE ID=?1"),
            {id, mc, gg, dw, jg, lb, beiZhu}))
        return false;
    return propagate(id) >= 0 && tx.commit();
}

int ResourceCatalogue::propagate(qint64 id) {
    Database* db = database();
    if (!db)
        return -1;
    // The row is read back from CJB, so whatever store or replaceEntry just wrote is what gets
    // carried.
    const QueryResult r =
        dm_.OpenSql(*db, QStringLiteral("SELECT CJLX, DH, MC, GG, DW, JG FROM CJB WHERE ID=?1"), {id});
    if (!r.ok || r.isEmpty())
        return -1;
    const QVariantList& e = r.rows[0];
    // Without a code the entry names no line: matching on an empty code would overwrite every
    // line of that kind that has none.
    if (e[1].toString().trimmed().isEmpty())
        return 0;
    // Binds ?1 to ?6 as CJLX, DH, MC, GG, DW, JG; text columns go as strings and JG as a double.
    if (!dm_.ExecSQL(*db,
                     QStringLiteral("UPDATE deCJB SET MC=?3, GG=?4, DW=?5, JG=?6 WHERE CJLX=?1 AND DH=?2"),
                     {e[0], e[1], e[2].toString(), e[3].toString(), e[4].toString(), e[5].toDouble()}))
        return -1;
    // Read right after the update, so it counts the lines this statement changed.
    return db->changes();
}

bool ResourceCatalogue::rebuildSearchKeys() {
    Database* db = database();
    if (!db)
        return false;
    const QueryResult r = dm_.OpenSql(*db, QStringLiteral("SELECT ID, MC, GG FROM CJB ORDER BY PX, ID"));
    if (!r.ok)
        return false;
    Progress* progress = dm_.progress();
    if (progress)
        progress->start(QStringLiteral("正在整理拼音助记符，请稍等..."), int(r.size()));
    bool ok = true;
    {
        AllOrNothing tx(*db);
        int done = 0;
        for (const QVariantList& row : r.rows) {
            // The key text is the trimmed MC, a space, then GG as stored. The letter code is
            // trimmed again, so an empty GG leaves no trailing blank.
            const QString text = row[1].toString().trimmed() + QLatin1Char(' ') + row[2].toString();
            // ExecSQL runs before ok is tested, so every row is tried even after a failure; the
            // commit runs only if all rows succeeded.
            ok = dm_.ExecSQL(*db, QStringLiteral("UPDATE CJB SET ZJF=?2 WHERE ID=?1"),
                             {row[0], GetHzPy(text).trimmed()}) &&
                 ok;
            if (progress)
                progress->step(++done, QString());
        }
        ok = ok && tx.commit();
    }
    // finish comes after the transaction scope has closed, whether or not the commit ran.
    if (progress)
        progress->finish();
    return ok;
}

bool ResourceCatalogue::close() {
    if (!copy_)
        return true;
    QString error;
    if (!copy_->close(&error)) {
        info(QStringLiteral("保存定额库失败，请检查。\n") + error);
        // The copy's destructor leaves the file of a failed write for the next try.
        copy_.reset();
        return false;
    }
    copy_.reset();
    return true;
}

// Slot 0 is the empty entry and slots 1 to 9 map through categoryCode, so names[i] belongs to
// categoryCode(i).
QStringList ResourceCatalogue::categoryNames() {
    QStringList names{QString()};
    for (int i = 1; i <= 9; ++i)
        names << table4CategoryName(categoryCode(i));
    return names;
}

int ResourceCatalogue::categoryCode(int index) {
    if (index <= 0)
        return 0;
    // Indices 1–6 give multiples of ten (3 → 30), indices 7–9 give 71–73 (8 → 72), and 0 or less
    // gives 0.
    return index <= 6 ? 10 * index : 70 + (index - 6);
}

QString ResourceCatalogue::categoryName(int code) {
    return code == 0 ? QString() : table4CategoryName(code);
}

} // namespace quarno
