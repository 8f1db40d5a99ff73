/*
 * Adds selected lines to a stored material or equipment library. It deciphers the stored file into
 * a copy, inserts the missing rows in one transaction, and enciphers the copy back over the stored
 * file only when rows were added. addBackQuestion builds the confirmation text shown before the
 * command.
 */
#include "LibraryAddBack.h"

#include "Database.h"
#include "ScopedFile.h"
#include "TDM.h"
#include "TextUtils.h"

#include <algorithm>

namespace quarno {

QString addBackQuestion(const QString& kindWord) {
    return QStringLiteral("确实要把选择的") + kindWord + QStringLiteral("回收到当前") + kindWord +
           QStringLiteral("库吗？");
}

AddBackResult addLinesToLibrary(TDM& dm, const QString& storedFile, QList<LibraryItem> lines) {
    AddBackResult result;
    // Sorting by ID fixes the order of the new PX positions. Being stable, it keeps lines with
    // equal IDs in their selection order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LibraryItem& a, const LibraryItem& b) { return a.id < b.id; });
    QString error;
    // The stored file is deciphered afresh; an empty copy path means it failed, and its error is
    // returned.
    ScopedFile copy(dm.DecDataFile(storedFile, &error));
    if (copy.isEmpty()) {
        result.error = error;
        return result;
    }
    {
        std::unique_ptr<Database> db = Database::open(copy.path(), &error);
        if (!db) {
            result.error = error;
            return result;
        }
        if (!db->exec(QStringLiteral("BEGIN"), {}, &error)) {
            result.error = error;
            return result;
        }
        bool ok = true;
        // coalesce yields 0 for an empty library, so the first new row gets PX 1. With max PX 12,
        // three new rows get 13, 14 and 15. An invalid value means the query failed.
        const QVariant top = db->scalar(QStringLiteral("SELECT coalesce(max(PX),0) FROM SCB"));
        ok = top.isValid();
        qint64 px = top.toLongLong();
        for (const LibraryItem& line : lines) {
            if (!ok)
                break;
            if (line.mc.trimmed().isEmpty() || line.dw.trimmed().isEmpty())
                continue;
            // Each insert is seen by the next check, so a line repeated in the selection goes in once.
            const QueryResult known = db->query(
                QStringLiteral("SELECT 1 FROM SCB WHERE MC=?1 AND coalesce(GG,'')=?2 AND DW=?3 LIMIT 1"),
                {line.mc, line.gg, line.dw});
            if (!known.ok) {
                ok = false;
                error = known.error;
                break;
            }
            if (!known.isEmpty())
                continue;
            ok = db->exec(QStringLiteral("INSERT INTO SCB(DH,MC,GG,DW,JG,LB,LY,BeiZhu,ZJF,PX) "
                                         "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)"),
                          {line.dh, line.mc, line.gg, line.dw, line.jg, line.lb, line.ly, line.beiZhu,
                           GetHzPy(line.mc), ++px},
                          &error);
            if (ok)
                ++result.added;
        }
        if (!ok) {
            db->exec(QStringLiteral("ROLLBACK"));
            // When the PX query failed, `error` is still empty, so the database's first failure
            // supplies the reason.
            result.error = error.isEmpty() ? db->firstFailure() : error;
            result.added = 0;
            return result;
        }
        if (!db->exec(QStringLiteral("COMMIT"), {}, &error)) {
            result.error = error;
            result.added = 0;
            return result;
        }
    }
    // When no line was taken, the stored file is left untouched and the result is still ok.
    if (result.added > 0 && !dm.EncDataFile(copy.path(), storedFile, false)) {
        result.error = dm.files().lastWriteError();
        result.added = 0;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace quarno
