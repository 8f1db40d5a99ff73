/*
 * Runs the material-library window's logic on top of LibraryWorkingCopy. openLibrary checks the
 * name and the SCB columns and reads the price decimals; the row commands run SQL through
 * TDM::ExecSQL, mostly inside AllOrNothing transactions, and keep PX in step with each change. The
 * whole-library commands work on the stored .txsc files in the library folder, writing the open
 * library back first where they read it. writeFailed_ records whether the latest write-back
 * failed, and the destructor skips closing while it is set. The helpers check a candidate library
 * file and place new files through a temporary file and a rename.
 */
#include "MaterialLibraryMaintenance.h"

#include "IniFile.h"
#include "Package.h"
#include "ScopedFile.h"
#include "SheetName.h"
#include "StoredFiles.h"
#include "TDM.h"
#include "TextUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <xlsxwriter.h>

namespace quarno {

namespace {

// Columns that the SCB table of every library must have; openLibrary and checkLibraryFile compare
// them case-insensitively and refuse a file that lacks any one.
const QStringList kRequired = {QStringLiteral("ID"), QStringLiteral("PX"),  QStringLiteral("DH"),
                               QStringLiteral("MC"), QStringLiteral("GG"),  QStringLiteral("DW"),
                               QStringLiteral("JG"), QStringLiteral("LB"),  QStringLiteral("LY"),
                               QStringLiteral("FL"), QStringLiteral("ZJF"), QStringLiteral("BeiZhu")};
// Archives come from elsewhere: a library is a few megabytes, nothing near this.
constexpr qint64 kMaxArchiveBytes = qint64(512) << 20;

// Linear search of code→name pairs: 0 gives an empty text and an unknown code its number, e.g.
// code 7 with no pair gives "7".
QString textOf(const QList<QPair<int, QString>>& list, int code) {
    if (code == 0)
        return {};
    for (const auto& [c, name] : list)
        if (c == code)
            return name;
    return QString::number(code);
}

// The IDs as one bound JSON array, read back with json_each: any number of rows, no SQL text
// made from values.
QString idArray(const QList<qint64>& ids) {
    QJsonArray a;
    for (const qint64 id : ids)
        a.append(id);
    // e.g. IDs 3 and 9 give the text "[3,9]", bound as a single parameter.
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Whitelist for the column name that setValue and setColumnForRows splice into SQL text; ID, PX
// and ZJF are not in it, so positions and mnemonics change only through their own commands.
bool isEditableField(const QString& field) {
    static const QStringList fields = {QStringLiteral("DH"), QStringLiteral("MC"), QStringLiteral("GG"),
                                       QStringLiteral("DW"), QStringLiteral("JG"), QStringLiteral("LB"),
                                       QStringLiteral("LY"), QStringLiteral("FL"), QStringLiteral("BeiZhu")};
    return fields.contains(field);
}

// A typed value as the column keeps it: prices as numbers, codes as whole numbers, text as text
// (an empty price or code is 0).
QVariant columnValue(const QString& field, const QVariant& value) {
    if (field == QLatin1String("JG"))
        return value.toString().trimmed().isEmpty() ? 0.0 : value.toDouble();
    if (field == QLatin1String("LB") || field == QLatin1String("LY"))
        return value.toString().trimmed().isEmpty() ? 0 : value.toInt();
    return value.toString();
}

// Whether the file deciphers into a library with the columns the window and the pickers read.
bool checkLibraryFile(TDM& dm, const QString& file, QString* why) {
    // `why` must not be null. The deciphered copy is held by a ScopedFile for the length of the
    // check, and the database is opened read-only, so checking writes nothing.
    QString problem;
    ScopedFile copy(dm.DecDataFile(file, &problem));
    if (copy.isEmpty()) {
        *why = problem;
        return false;
    }
    auto db = Database::open(copy.path(), &problem, Database::Mode::ReadOnly);
    if (!db) {
        *why = problem;
        return false;
    }
    const QStringList columns = db->columnsOf(QStringLiteral("SCB"));
    for (const QString& c : kRequired)
        if (!columns.contains(c, Qt::CaseInsensitive)) {
            *why = QStringLiteral("缺少 SCB.%1。").arg(c);
            return false;
        }
    return true;
}

// Copies `from` to the new file `to` through a temporary file beside it: `to` appears whole or
// not at all.
bool copyWhole(const QString& from, const QString& to, QString* why) {
    // The temporary file sits in the target's own folder, so the final step is a rename within
    // that folder.
    QTemporaryFile temp(QFileInfo(to).absolutePath() + QStringLiteral("/.quarno-XXXXXX.txsc"));
    QFile source(from);
    if (!temp.open() || !source.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("不能复制“%1”。").arg(QFileInfo(from).fileName());
        return false;
    }
    // Reads in 1 MiB chunks; an empty chunk before atEnd counts as a read failure and a short
    // write as a write failure.
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() || temp.write(chunk) != chunk.size()) {
            *why = QStringLiteral("不能写入“%1”。").arg(QFileInfo(to).fileName());
            return false;
        }
    }
    if (!temp.flush()) {
        *why = QStringLiteral("不能写入“%1”。").arg(QFileInfo(to).fileName());
        return false;
    }
    // A name that appeared meanwhile is never replaced.
    if (QFileInfo::exists(to) || !QFile::rename(temp.fileName(), to)) {
        *why = QStringLiteral("不能写入“%1”。").arg(QFileInfo(to).fileName());
        return false;
    }
    // Auto-removal is turned off only after a successful rename; on every earlier return the
    // QTemporaryFile destructor deletes the partial copy.
    temp.setAutoRemove(false);
    return true;
}

} // namespace

// LB is inserted before LY and FL after it, so the column indexes differ between the two kinds: JG
// is always index 4 and BeiZhu is always last (index 6 or 8).
QList<LibraryColumn> libraryColumns(bool smallWorks) {
    QList<LibraryColumn> c = {{QStringLiteral("DH"), QStringLiteral("编号")},
                              {QStringLiteral("MC"), QStringLiteral("名称")},
                              {QStringLiteral("GG"), QStringLiteral("规程程式")},
                              {QStringLiteral("DW"), QStringLiteral("单位")},
                              {QStringLiteral("JG"), QStringLiteral("单价")}};
    if (!smallWorks)
        c << LibraryColumn{QStringLiteral("LB"), QStringLiteral("类别")};
    c << LibraryColumn{QStringLiteral("LY"), smallWorks ? QStringLiteral("类型") : QStringLiteral("来源")};
    if (!smallWorks)
        c << LibraryColumn{QStringLiteral("FL"), QStringLiteral("分类")};
    c << LibraryColumn{QStringLiteral("BeiZhu"), QStringLiteral("备注")};
    return c;
}

QString LibraryCodeNames::category(int lb) const {
    return textOf(categories, lb);
}

QString LibraryCodeNames::source(int ly) const {
    return textOf(sources, ly);
}

// MC and GG are joined by one space before GetHzPy converts them.
QString libraryMnemonic(const QString& mc, const QString& gg) {
    return GetHzPy(mc + QLatin1Char(' ') + gg).trimmed();
}

// The working copy shares dm_ for deciphering and writing back.
MaterialLibraryMaintenance::MaterialLibraryMaintenance(TDM& dm) : dm_(dm), copy_(dm) {}

MaterialLibraryMaintenance::~MaterialLibraryMaintenance() {
    // A failure already reported is not reported again: the working copy stays for the next start.
    if (!writeFailed_)
        closeLibrary();
}

// Without a prompt the message is dropped, so callers' return values are then the only sign of
// failure.
void MaterialLibraryMaintenance::report(const QString& text) const {
    if (dm_.prompt())
        dm_.prompt()->info(text);
}

QString MaterialLibraryMaintenance::folder() const {
    return dm_.paths().program(kMaterialLibraryFolder);
}

// folder() is used as a prefix without a separator, e.g. name "A" gives folder() + "A.txsc".
QString MaterialLibraryMaintenance::storedFile(const QString& name) const {
    return folder() + name + QStringLiteral(".txsc");
}

QStringList MaterialLibraryMaintenance::libraryNames() const {
    return StoredFiles::TraDir(folder(), QStringLiteral("*.txsc"), false);
}

// A configured name is used only when it exactly matches a listed library; names.value(0) gives an
// empty text when the folder has none.
QString MaterialLibraryMaintenance::defaultLibrary() const {
    const QStringList names = libraryNames();
    const QString configured =
        readIniValue(dm_.paths().configFile(), QStringLiteral("综合设置"), QStringLiteral("DefSBCLK"))
            .trimmed();
    if (!configured.isEmpty() && names.contains(configured))
        return configured;
    return names.value(0);
}

bool MaterialLibraryMaintenance::openLibrary(const QString& name) {
    // If the open library cannot be written back, the new one is not opened and the old one stays
    // current.
    if (isOpen() && !closeLibrary())
        return false;
    const QString failed = QStringLiteral("连接主材版本【") + name + QStringLiteral("】失败，请检查。");
    // Names that are blank, start with '.', or contain separators, reserved characters or control
    // characters are refused before storedFile builds a path from them.
    static const QRegularExpression refused(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
    if (name.trimmed().isEmpty() || name.startsWith(QLatin1Char('.')) || refused.match(name).hasMatch() ||
        !copy_.open(storedFile(name))) {
        report(failed);
        return false;
    }
    // The column check repeats on the opened copy; a library that lacks a column is discarded
    // without a write-back, so its stored file is left as it was.
    const QStringList columns = copy_.database()->columnsOf(QStringLiteral("SCB"));
    for (const QString& c : kRequired)
        if (!columns.contains(c, Qt::CaseInsensitive)) {
            copy_.discard();
            report(failed);
            return false;
        }
    name_ = name;
    // digits_ resets to 2 for each library; a WS value from XSW is clamped to 0…8, e.g. 12 becomes
    // 8 and -1 becomes 0.
    digits_ = 2;
    if (database()->hasTable(QStringLiteral("XSW"))) {
        const QueryResult ws = database()->query(QStringLiteral("SELECT WS FROM XSW LIMIT 1"));
        if (ws.ok && !ws.isEmpty())
            digits_ = std::clamp(ws.rows[0][0].toInt(), 0, 8);
    }
    return true;
}

bool MaterialLibraryMaintenance::writeBack() {
    if (!isOpen())
        return true;
    QString error;
    // writeFailed_ follows the latest attempt: a later success clears it again.
    writeFailed_ = !copy_.writeBack(&error);
    if (!writeFailed_)
        return true;
    report(QStringLiteral("材料库【%1】没能保存：%2\n修改保留在工作副本中。").arg(name_, error));
    return false;
}

bool MaterialLibraryMaintenance::closeLibrary() {
    if (!isOpen())
        return true;
    if (!writeBack())
        return false;
    // The copy was just written back, so discard closes it without a second write.
    copy_.discard();
    name_.clear();
    return true;
}

QString MaterialLibraryMaintenance::priceFormat() const {
    // e.g. digits_ 3 gives "0.000;;  ": an Excel format whose empty second section hides negative
    // values and whose third shows zero as two spaces, so a zero price looks blank.
    return digits_ > 0 ? QStringLiteral("0.") + QString(digits_, QLatin1Char('0')) + QStringLiteral(";;  ")
                       : QStringLiteral("0;;  ");
}

QList<LibraryItem> MaterialLibraryMaintenance::rows(const LibraryFilter& filter) const {
    if (!isOpen())
        return {};
    QVariantList binds;
    QStringList where;
    // A group takes precedence: when group is set, category is ignored.
    if (!filter.group.isEmpty()) {
        where << QStringLiteral("FL=?");
        binds << filter.group;
    } else if (filter.category != 0) {
        where << QStringLiteral("LB=?");
        binds << filter.category;
    }
    // librarySearchCondition appends its own values to binds after the group or category value, so
    // the values stay in the same order as their placeholders.
    const QString words = librarySearchCondition(librarySearchWords(filter.search), QStringLiteral("MC"),
                                                 QStringLiteral("ZJF"), &binds);
    if (!words.isEmpty())
        where << words;
    QString sql = QStringLiteral("SELECT %1 FROM SCB").arg(libraryItemColumns());
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // ID orders rows that share a PX.
    sql += QStringLiteral(" ORDER BY PX, ID");
    const QueryResult r = database()->query(sql, binds);
    if (!r.ok)
        report(r.error);
    return readLibraryItems(r);
}

QStringList MaterialLibraryMaintenance::groups() const {
    QStringList out;
    if (!isOpen())
        return out;
    // FL NULL is left out as well as '', since NULL<>'' is not true in SQL.
    const QueryResult r =
        database()->query(QStringLiteral("SELECT FL FROM SCB WHERE FL<>'' GROUP BY FL ORDER BY min(PX), FL"));
    for (const QVariantList& row : r.rows)
        out << row[0].toString();
    return out;
}

QList<int> MaterialLibraryMaintenance::categories() const {
    QList<int> out;
    if (!isOpen())
        return out;
    const QueryResult r =
        database()->query(QStringLiteral("SELECT LB FROM SCB WHERE LB>0 GROUP BY LB ORDER BY LB"));
    for (const QVariantList& row : r.rows)
        out << row[0].toInt();
    return out;
}

// Only checks that a library is open and the list is not empty; IDs not in SCB simply match no
// row.
bool MaterialLibraryMaintenance::idsValid(const QList<qint64>& ids) const {
    return isOpen() && !ids.isEmpty();
}

qint64 MaterialLibraryMaintenance::insertRow(qint64 currentId) {
    if (!isOpen())
        return 0;
    Database& db = *database();
    AllOrNothing t(db); // a shift without its row is undone
    // Without a current row (ID ≤ 0 or not found) the new row goes after the last position; in an
    // empty table coalesce gives 0, so p = 1.
    const QVariant current =
        currentId > 0 ? db.scalar(QStringLiteral("SELECT PX FROM SCB WHERE ID=?"), {currentId}) : QVariant();
    qint64 p;
    if (current.isValid() && !current.isNull()) {
        p = current.toLongLong();
        // e.g. inserting before the row at PX 5 moves rows 5, 6, … to 6, 7, …, and the new row
        // takes 5.
        if (!dm_.ExecSQL(db, QStringLiteral("UPDATE SCB SET PX=PX+1 WHERE PX>=?"), {p}))
            return 0;
    } else {
        p = db.scalar(QStringLiteral("SELECT coalesce(max(PX),0)+1 FROM SCB")).toLongLong();
    }
    // Only PX is given here; the other columns are left to the table.
    if (!dm_.ExecSQL(db, QStringLiteral("INSERT INTO SCB(PX) VALUES(?)"), {p}))
        return 0;
    const qint64 id = db.lastInsertId();
    // The result is also 0 when the commit fails.
    return t.commit() ? id : 0;
}

qint64 MaterialLibraryMaintenance::insertSame(qint64 currentId) {
    if (!isOpen() || currentId <= 0)
        return 0;
    Database& db = *database();
    AllOrNothing t(db);
    const QVariant current = db.scalar(QStringLiteral("SELECT PX FROM SCB WHERE ID=?"), {currentId});
    if (!current.isValid() || current.isNull())
        return 0;
    const qint64 p = current.toLongLong();
    if (!dm_.ExecSQL(db, QStringLiteral("UPDATE SCB SET PX=PX+1 WHERE PX>=?"), {p}))
        return 0;
    // The copy takes position p and reads its values by ID; the source row has moved to p+1, so
    // the copy lands directly before it.
    if (!dm_.ExecSQL(db,
                     QStringLiteral("INSERT INTO SCB(PX,DH,MC,GG,DW,JG,LB,LY,FL,ZJF,BeiZhu) "
                                    "SELECT ?1,DH,MC,GG,DW,JG,LB,LY,FL,ZJF,BeiZhu FROM SCB WHERE ID=?2"),
                     {p, currentId}))
        return 0;
    const qint64 id = db.lastInsertId();
    return t.commit() ? id : 0;
}

bool MaterialLibraryMaintenance::deleteRows(const QList<qint64>& ids) {
    if (!idsValid(ids))
        return false;
    Database& db = *database();
    AllOrNothing t(db);
    // Highest position first, so that each closing shift leaves the positions of the rows still
    // to go as they were read.
    const QueryResult r = db.query(QStringLiteral("SELECT ID,PX FROM SCB WHERE ID IN (SELECT value FROM "
                                                  "json_each(?)) ORDER BY PX DESC, ID DESC"),
                                   {idArray(ids)});
    if (!r.ok) {
        report(r.error);
        return false;
    }
    bool ok = true;
    for (const QVariantList& row : r.rows) {
        // ok is combined last, so every row is still tried after a failure; the commit is then
        // skipped and the batch is undone. e.g. deleting PX 3 and 7: 7 goes first and rows 8… move
        // to 7…, then 3 goes and rows 4… move down, leaving 1…n−2 without gaps.
        ok = dm_.ExecSQL(db, QStringLiteral("DELETE FROM SCB WHERE ID=?"), {row[0]}) &&
             dm_.ExecSQL(db, QStringLiteral("UPDATE SCB SET PX=PX-1 WHERE PX>=?"), {row[1]}) && ok;
    }
    return ok && t.commit();
}

bool MaterialLibraryMaintenance::moveRows(const QList<qint64>& ids, qint64 targetId) {
    if (!idsValid(ids))
        return false;
    Database& db = *database();
    // The target is read before the transaction; a target that is itself among the moved rows
    // works too, since it is shifted and then placed like the others.
    const QVariant target = db.scalar(QStringLiteral("SELECT PX FROM SCB WHERE ID=?"), {targetId});
    if (!target.isValid() || target.isNull())
        return false;
    const qint64 t = target.toLongLong();
    const QString list = idArray(ids);
    AllOrNothing tx(db); // both steps or neither
    // n counts only IDs that exist, so unknown IDs take no room.
    const qint64 n =
        db.scalar(QStringLiteral("SELECT count(*) FROM SCB WHERE ID IN (SELECT value FROM json_each(?))"),
                  {list})
            .toLongLong();
    // Everything from the target on makes room for the moved rows, which then take the places
    // t+1 … t+n in the order of their old positions (the shift keeps that order).
    bool ok = dm_.ExecSQL(db, QStringLiteral("UPDATE SCB SET PX=PX+?1 WHERE PX>=?2"), {n + 1, t});
    // Shifting by n+1 leaves t empty and places the moved rows at t+1…t+n. e.g. PX 1…6, moving the
    // rows at 2 and 5 before the row at 4 (t 4, n 2): 4, 5, 6 become 7, 8, 9; the moved rows take
    // 5 and 6; the order is then old 1, 3, 2, 5, 4, 6.
    ok = ok && dm_.ExecSQL(db,
                           QStringLiteral("UPDATE SCB SET PX=?1+m.rn FROM (SELECT ID, row_number() OVER "
                                          "(ORDER BY PX, ID) AS rn FROM SCB WHERE ID IN (SELECT value FROM "
                                          "json_each(?2))) AS m WHERE SCB.ID=m.ID"),
                           {t, list});
    return ok && tx.commit();
}

bool MaterialLibraryMaintenance::setValue(qint64 id, const QString& field, const QVariant& value) {
    if (!isOpen() || !isEditableField(field))
        return false;
    // The field name is spliced into the SQL text only after isEditableField has admitted it; the
    // value goes in as a bind.
    return dm_.ExecSQL(*database(), QStringLiteral("UPDATE SCB SET %1=? WHERE ID=?").arg(field),
                       {columnValue(field, value), id});
}

bool MaterialLibraryMaintenance::setColumnForRows(const QList<qint64>& ids, const QString& field,
                                                  const QString& title, const QString& shown,
                                                  const QVariant& value) {
    if (!idsValid(ids) || !isEditableField(field))
        return false;
    // Without a prompt nothing changes; the question defaults to No, and only an explicit Yes goes
    // on.
    if (!dm_.prompt() ||
        dm_.prompt()->question(QStringLiteral("是否把选中材料的「") + title + QStringLiteral("」设置成〖") +
                                   shown + QStringLiteral("〗吗？"),
                               Answer::No) != Answer::Yes)
        return false;
    return dm_.ExecSQL(
        *database(),
        QStringLiteral("UPDATE SCB SET %1=? WHERE ID IN (SELECT value FROM json_each(?))").arg(field),
        {columnValue(field, value), idArray(ids)});
}

bool MaterialLibraryMaintenance::resetPrices() {
    if (!isOpen() || !dm_.prompt())
        return false;
    if (dm_.prompt()->question(QStringLiteral("确实要把当前库，所有材料价格清零吗？"), Answer::No) !=
        Answer::Yes)
        return false;
    return dm_.ExecSQL(*database(), QStringLiteral("UPDATE SCB SET JG=0"));
}

bool MaterialLibraryMaintenance::rebuildMnemonics() {
    if (!isOpen())
        return false;
    Database& db = *database();
    // All rows are read first and then updated one by one in a single transaction; NULL MC or GG
    // count as empty text.
    const QueryResult r =
        db.query(QStringLiteral("SELECT ID, coalesce(MC,''), coalesce(GG,'') FROM SCB ORDER BY PX"));
    if (!r.ok) {
        report(r.error);
        return false;
    }
    Progress* progress = dm_.progress();
    const QString text = QStringLiteral("正在整理拼音助记符，请稍等...");
    if (progress)
        progress->start(text, int(r.size()));
    AllOrNothing t(db);
    bool ok = true;
    int done = 0;
    for (const QVariantList& row : r.rows) {
        ok = dm_.ExecSQL(db, QStringLiteral("UPDATE SCB SET ZJF=? WHERE ID=?"),
                         {libraryMnemonic(row[1].toString(), row[2].toString()), row[0]}) &&
             ok;
        // The progress display is updated every 200 rows and at the last one, e.g. 450 rows give
        // steps at 200, 400 and 450.
        if (progress && (++done % 200 == 0 || done == int(r.size())))
            progress->step(done, text);
    }
    // A failure in any row skips the commit, so either every mnemonic changes or none does.
    ok = ok && t.commit();
    if (progress)
        progress->finish();
    return ok;
}

QString MaterialLibraryMaintenance::nameRefusal(const QString& name) const {
    // The checks run on the trimmed name; a duplicate is found case-insensitively in the listing,
    // and also by the file itself existing.
    const QString t = name.trimmed();
    if (libraryNames().contains(t, Qt::CaseInsensitive) || QFileInfo::exists(storedFile(t)))
        return QStringLiteral("设定的材料库有重复。");
    if (t.isEmpty())
        return QStringLiteral("设定的材料库不能为空。");
    static const QRegularExpression refused(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
    if (refused.match(t).hasMatch() || t.startsWith(QLatin1Char('.')))
        return QStringLiteral("材料库名称不能含有 \\ / : * ? \" < > | 等字符，也不能以“.”开头。");
    return {};
}

bool MaterialLibraryMaintenance::deleteLibrary() {
    if (!isOpen() || name_.isEmpty()) {
        report(QStringLiteral("没有选择材料库。"));
        return false;
    }
    if (!dm_.prompt() ||
        dm_.prompt()->question(QStringLiteral("确实要删除本期「") + name_ + QStringLiteral("」材料库？"),
                               Answer::No) != Answer::Yes)
        return false;
    const QString file = storedFile(name_);
    // The working copy is dropped without a write-back before the stored file is removed.
    copy_.discard();
    const QString gone = name_;
    name_.clear();
    if (!QFile::remove(file)) {
        report(QStringLiteral("不能删除材料库文件“%1”。").arg(QFileInfo(file).fileName()));
        // If the removal fails, the same library is reopened from its stored file, without the
        // edits made since the last write-back.
        openLibrary(gone);
        return false;
    }
    // The first remaining library is opened; when none is left, nothing is open.
    const QStringList left = libraryNames();
    if (!left.isEmpty())
        openLibrary(left.first());
    return true;
}

bool MaterialLibraryMaintenance::exportArchive(const QString& target) {
    // Writing back first puts the current edits into the archive; a failed write-back has already
    // been reported.
    if (!isOpen() || !writeBack())
        return false;
    QString path = target;
    // e.g. "lib" becomes "lib.zip"; "LIB.ZIP" is kept as it is.
    if (!QFileInfo(path).fileName().toLower().endsWith(QStringLiteral(".zip")))
        path += QStringLiteral(".zip");
    QString error;
    // The stored file goes into the archive under the entry name name_ + ".txsc".
    if (!writePackage(path, {{storedFile(name_), name_ + QStringLiteral(".txsc")}}, &error)) {
        report(QStringLiteral("导出材料库失败：") + error);
        return false;
    }
    return true;
}

bool MaterialLibraryMaintenance::importArchive(const QString& archive, const QString& name) {
    // The name is checked before anything is unpacked.
    const QString refusal = nameRefusal(name);
    if (!refusal.isEmpty()) {
        report(refusal);
        return false;
    }
    const QString tempRoot = dm_.paths().program(QStringLiteral("temp/"));
    QDir().mkpath(tempRoot);
    QDir().mkpath(folder());
    QTemporaryDir scratch(tempRoot + QStringLiteral("library-XXXXXX")); // removed on every path out
    if (!scratch.isValid()) {
        report(QStringLiteral("不能创建临时文件夹。"));
        return false;
    }
    UnpackLimits limits;
    // 512 << 20 bytes is 512 MiB in total, over at most 1000 entries.
    limits.maxTotalBytes = kMaxArchiveBytes;
    limits.maxEntries = 1000;
    const UnpackResult unpacked = unpackPackage(archive, scratch.path(), limits);
    if (!unpacked.ok) {
        report(QStringLiteral("导入材料库失败：") + unpacked.error);
        return false;
    }
    QStringList libraries;
    // Only entries ending in .txsc count, compared case-insensitively; other files are ignored,
    // and exactly one library is required.
    for (const QString& f : unpacked.files)
        if (f.endsWith(QStringLiteral(".txsc"), Qt::CaseInsensitive))
            libraries << f;
    if (libraries.isEmpty()) {
        report(QStringLiteral("压缩文件中没有材料库（*.txsc）。"));
        return false;
    }
    if (libraries.size() > 1) {
        report(QStringLiteral("压缩文件中有%1个材料库，每次只能导入一个。").arg(libraries.size()));
        return false;
    }
    const QString file = scratch.path() + QLatin1Char('/') + libraries.first();
    QString why;
    // The file must decipher and have every required SCB column before anything is placed in the
    // library folder.
    if (!checkLibraryFile(dm_, file, &why)) {
        report(QStringLiteral("“%1”不是可用的材料库，没有导入：%2").arg(libraries.first(), why));
        return false;
    }
    // copyWhole also refuses a name that appeared after nameRefusal, so an existing library is
    // never replaced.
    if (!copyWhole(file, storedFile(name.trimmed()), &why)) {
        report(QStringLiteral("导入材料库失败：") + why);
        return false;
    }
    return true;
}

bool MaterialLibraryMaintenance::copyLibrary(const QString& name) {
    if (!isOpen())
        return false;
    // The name is checked before the write-back, so a refused name writes nothing.
    const QString refusal = nameRefusal(name);
    if (!refusal.isEmpty()) {
        report(refusal);
        return false;
    }
    if (!writeBack())
        return false;
    QString why;
    // The stored file is copied, which the write-back has just made equal to the working copy.
    if (!copyWhole(storedFile(name_), storedFile(name.trimmed()), &why)) {
        report(QStringLiteral("生成新材料库失败：") + why);
        return false;
    }
    return true;
}

bool MaterialLibraryMaintenance::createLibrary(const QString& name) {
    const QString refusal = nameRefusal(name);
    if (!refusal.isEmpty()) {
        report(refusal);
        return false;
    }
    const QString empty = dm_.paths().program(QStringLiteral("BZ/SCK.bsc"));
    QString why;
    // The template is checked on every create, so an unusable template gives a report rather than
    // an unusable library.
    if (!checkLibraryFile(dm_, empty, &why)) {
        report(QStringLiteral("空材料库模板“BZ/SCK.bsc”不能使用：") + why);
        return false;
    }
    // The folder may not exist yet when no library has been made before.
    QDir().mkpath(folder());
    if (!copyWhole(empty, storedFile(name.trimmed()), &why)) {
        report(QStringLiteral("新建材料库失败：") + why);
        return false;
    }
    return true;
}

bool MaterialLibraryMaintenance::exportWorkbook(const QString& target, const QList<LibraryItem>& items,
                                                const LibraryCodeNames& names, int rowsPerSheet) {
    if (!isOpen())
        return false;
    if (items.isEmpty()) {
        report(QStringLiteral("当前材料库为空！"));
        return false;
    }
    QString path = target;
    if (!QFileInfo(path).fileName().toLower().endsWith(QStringLiteral(".xlsx")))
        path += QStringLiteral(".xlsx");
    const QFileInfo info(path);
    QString temp;
    {
        QTemporaryFile t(info.absolutePath() + QStringLiteral("/.quarno-XXXXXX.xlsx"));
        if (!t.open()) {
            report(QStringLiteral("无法在 %1 中写文件。").arg(info.absolutePath()));
            return false;
        }
        temp = t.fileName();
    } // removed again: libxlsxwriter creates the file itself
    lxw_workbook* wb = workbook_new(QFile::encodeName(temp).constData());
    if (!wb) {
        report(QStringLiteral("无法创建工作簿。"));
        return false;
    }
    // Headers are bold, centred and formatted as text ("@"); prices use priceFormat, so the export
    // shows digits_ decimals.
    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_align(head, LXW_ALIGN_CENTER);
    format_set_align(head, LXW_ALIGN_VERTICAL_CENTER);
    format_set_num_format(head, "@");
    format_set_border(head, LXW_BORDER_THIN);
    lxw_format* text = workbook_add_format(wb);
    format_set_border(text, LXW_BORDER_THIN);
    lxw_format* price = workbook_add_format(wb);
    format_set_num_format(price, priceFormat().toUtf8().constData());
    format_set_align(price, LXW_ALIGN_RIGHT);
    format_set_border(price, LXW_BORDER_THIN);

    const QList<LibraryColumn> columns = libraryColumns(isSmallWorks());
    QSet<QString> taken;
    lxw_worksheet* ws = nullptr;
    bool ok = true;
    Progress* progress = dm_.progress();
    const QString progressText = QStringLiteral("正在导出Excel数据，请稍候...");
    if (progress)
        progress->start(progressText, int(items.size()));
    // rowsPerSheet below 1 is treated as 1.
    const int perSheet = std::max(1, rowsPerSheet);
    for (int i = 0; i < items.size() && ok; ++i) {
        // r is the row within the sheet, below header row 0, e.g. perSheet 2000: index 1999 gives
        // r 2000 and index 2000 starts a new sheet with r 1.
        const int r = i % perSheet + 1;
        if (r == 1) {
            // taken collects the lowercased names already used and is passed to workbookSheetName
            // for each new sheet.
            const QString sheet = workbookSheetName(name_, taken);
            taken.insert(sheet.toLower());
            ws = workbook_add_worksheet(wb, sheet.toUtf8().constData());
            if (!ws) {
                ok = false;
                break;
            }
            worksheet_set_row(ws, 0, 20, nullptr);
            for (int c = 0; c < columns.size(); ++c) {
                const QString& f = columns[c].field;
                const double width = f == QLatin1String("MC") || f == QLatin1String("GG") ? 28
                                     : f == QLatin1String("BeiZhu")                       ? 20
                                                                                          : 10;
                worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), width, nullptr);
                worksheet_write_string(ws, 0, lxw_col_t(c), columns[c].title.toUtf8().constData(), head);
            }
        }
        const LibraryItem& it = items[i];
        for (int c = 0; c < columns.size(); ++c) {
            const QString& f = columns[c].field;
            // Prices are written as numbers so that the price format applies; the other fields as
            // strings, empty ones as bordered blanks.
            if (f == QLatin1String("JG")) {
                worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), it.jg, price);
                continue;
            }
            // LB and LY are written as names through `names`; the other fields are copied as they
            // are.
            const QString value = f == QLatin1String("DH")       ? it.dh
                                  : f == QLatin1String("MC")     ? it.mc
                                  : f == QLatin1String("GG")     ? it.gg
                                  : f == QLatin1String("DW")     ? it.dw
                                  : f == QLatin1String("LB")     ? names.category(it.lb)
                                  : f == QLatin1String("LY")     ? names.source(it.ly)
                                  : f == QLatin1String("FL")     ? it.fl
                                  : f == QLatin1String("BeiZhu") ? it.beiZhu
                                                                 : QString();
            if (value.isEmpty())
                worksheet_write_blank(ws, lxw_row_t(r), lxw_col_t(c), text);
            else
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), value.toUtf8().constData(), text);
        }
        // The progress display is updated every 500 rows and at the last one.
        if (progress && ((i + 1) % 500 == 0 || i + 1 == items.size()))
            progress->step(i + 1, progressText);
    }
    // The workbook is closed even after a sheet failure; its result picks the message only when
    // all sheets were added.
    const lxw_error closed = workbook_close(wb);
    if (progress)
        progress->finish();
    if (!ok || closed != LXW_NO_ERROR) {
        QFile::remove(temp);
        report(ok ? QStringLiteral("无法写入工作簿：%1").arg(QString::fromUtf8(lxw_strerror(closed)))
                  : QStringLiteral("无法添加工作表。"));
        return false;
    }
    // Only a complete, closed workbook is renamed to the target; on any failure the temporary file
    // is removed.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temp);
        report(QStringLiteral("无法写入 %1。").arg(path));
        return false;
    }
    return true;
}

} // namespace quarno
