/*
 * Moves older project files and the management database onto the current templates, steered by the
 * Ver table of the software information. UpgradeItem decodes a stored project file and lets
 * upgradeWorkingCopy pour its rows into a decoded copy of the project template through an attached
 * schema. It then encodes that copy over the stored file and only after that updates the
 * catalogue's version. UpgradeManageDBA attaches the other way round: it opens the management
 * template and pulls the old management tables into it, then swaps the file in with replaceFile
 * while the management connection is closed. columnInfo, typeClass and columnList decide which
 * columns are copied, and taskCodes and compareVersions decide whether a project upgrade is due.
 */
#include "Upgrade.h"

#include "Database.h"
#include "ScopedFile.h"
#include "TDM.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>

namespace quarno {

namespace {

// Message and caption that UpgradeManageDBA's fail path shows through the prompt, when a prompt is
// installed.
const QString kManageError = QStringLiteral("转换时出错，请检查！");
const QString kManageCaption = QStringLiteral("提示信息");

// One column as columnList compares it: its name and the type class taken from its declared type.
struct ColumnInfo {
    QString name;
    Upgrader::TypeClass type;
};

// Reads the columns of `table` in the attached schema `schema` in declaration (cid) order. The
// fourth selected value counts the table's primary-key columns, so a key over several columns is
// never taken as the rowid. An unknown table gives no rows and so an empty list.
std::vector<ColumnInfo> columnInfo(Database& db, const QString& table, const QString& schema) {
    std::vector<ColumnInfo> out;
    const QueryResult r = db.query(
        QStringLiteral("SELECT name, type, pk, (SELECT count(*) FROM pragma_table_info(?1, ?2) WHERE pk>0) "
                       "FROM pragma_table_info(?1, ?2) ORDER BY cid"),
        {table, schema});
    for (const auto& row : r.rows) {
        // Only a lone INTEGER PRIMARY KEY is the rowid, SQLite's counter.
        const bool rowid =
            row[2].toInt() == 1 && row[3].toInt() == 1 &&
            row[1].toString().trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        // Only pk 1 with a count of 1 and a type of exactly INTEGER passes: "ID INTEGER PRIMARY
        // KEY" becomes Counter, while "ID INT PRIMARY KEY" or one column of a two-column key goes
        // through the declared-type rules.
        out.push_back({row[0].toString(), Upgrader::typeClass(row[1].toString(), rowid)});
    }
    return out;
}

// Table and column names are compared ignoring case, as SQLite treats identifiers.
bool containsName(const QStringList& names, const QString& name) {
    return names.contains(name, Qt::CaseInsensitive);
}

// Task codes of the Ver rows from `fromId` to `toId`.
QSet<QString> taskCodes(Database& ver, qint64 fromId, qint64 toId) {
    QSet<QString> codes;
    const QueryResult r = ver.query(
        QStringLiteral("SELECT GXNR FROM Ver WHERE ID BETWEEN ?1 AND ?2 AND GXNR<>''"), {fromId, toId});
    // GXNR holds comma-separated codes and BETWEEN includes both ends. For example, rows with
    // "0,1" and " 1" give {"0","1"} after trimming, and rows with an empty GXNR are already
    // excluded by the query.
    for (const auto& row : r.rows)
        for (const QString& code : row[0].toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
            codes.insert(code.trimmed());
    return codes;
}

bool replaceFile(const QString& source, const QString& target) {
    // Copied beside the target first, so the final step is one rename on the
    // same file system and the old file stays whole until then.
    const QString staging = target + QStringLiteral(".~upg");
    // A staging file left by an earlier failed run is removed first, because QFile::copy does not
    // overwrite an existing file.
    QFile::remove(staging);
    if (!QFile::copy(source, staging))
        return false;
    if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target).constData()) != 0) {
        // A failed rename removes the staging copy and leaves the target as it was.
        QFile::remove(staging);
        return false;
    }
    return true;
}

} // namespace

Upgrader::Upgrader(TDM& dm) : dm_(dm) {}

// The checks run in a fixed order and the first match wins. For example, "DATETIME" gives Time,
// "BIGINT" gives Int, "VARCHAR(20)" gives Text, "DOUBLE PRECISION" gives Double and "" gives
// Other. A type naming COUNTER or AUTOINCREMENT is Counter even when it is not the rowid.
Upgrader::TypeClass Upgrader::typeClass(const QString& declaredType, bool rowidAlias) {
    if (rowidAlias)
        return TypeClass::Counter;
    // Upper-cased once, so every contains test below ignores case.
    const QString t = declaredType.trimmed().toUpper();
    auto has = [&](const char* word) { return t.contains(QLatin1String(word)); };
    if (t.isEmpty())
        return TypeClass::Other;
    if (has("COUNTER") || has("AUTOINCREMENT"))
        return TypeClass::Counter;
    if (has("BOOL") || has("YESNO") || t == QLatin1String("BIT"))
        return TypeClass::YesNo;
    if (has("DATE") || has("TIME"))
        return TypeClass::Time;
    if (has("INT"))
        return TypeClass::Int;
    if (has("REAL") || has("DOUB") || has("FLOA") || has("NUMERIC") || has("DECIMAL") || has("CURRENCY") ||
        has("MONEY"))
        return TypeClass::Double;
    if (has("BLOB") || has("OLEOBJECT") || has("BINARY"))
        return TypeClass::OleObject;
    if (has("TEXT") || has("CHAR") || has("CLOB") || has("MEMO"))
        return TypeClass::Text;
    return TypeClass::Other;
}

// Walks the target's columns so the list keeps the target's order; a column missing from the
// source, or of another class there, is dropped. For example, target ID INTEGER PRIMARY KEY, MC
// TEXT, SL REAL against source ID INTEGER PRIMARY KEY, MC VARCHAR(20), SL INTEGER keeps ID and MC
// and drops SL. Callers use the one list both for INSERT and for SELECT.
QString Upgrader::columnList(Database& db, const QString& table, const QString& targetSchema,
                             const QString& sourceSchema) {
    const std::vector<ColumnInfo> source = columnInfo(db, table, sourceSchema);
    QStringList names;
    for (const ColumnInfo& target : columnInfo(db, table, targetSchema)) {
        for (const ColumnInfo& s : source)
            if (s.name.compare(target.name, Qt::CaseInsensitive) == 0) {
                if (s.type == target.type)
                    names << quoteIdentifier(target.name);
                // Names are unique ignoring case, so the search stops at the first match whether
                // or not the classes agree.
                break;
            }
    }
    return names.join(QLatin1Char(','));
}

int Upgrader::compareVersions(const QString& a, const QString& b) {
    const QStringList pa = a.trimmed().split(QLatin1Char('.'));
    const QStringList pb = b.trimmed().split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const qlonglong x = i < pa.size() ? pa[i].trimmed().toLongLong() : 0;
        const qlonglong y = i < pb.size() ? pb[i].trimmed().toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Without the software information nothing is decoded and false is returned.
bool Upgrader::UpgradeItem(const QString& path) {
    if (!dm_.softInfo())
        return false;
    // The given path is turned into the stored form, which is used both for decoding and as the
    // target of the later encoding and catalogue update.
    const QString stored = dm_.XDToZD(path);
    ScopedFile oldCopy(dm_.DecDataFile(stored));
    if (oldCopy.isEmpty())
        return false;
    const QString upgraded = upgradeWorkingCopy(oldCopy.path());
    if (upgraded.isEmpty())
        return false;
    if (upgraded == oldCopy.path())
        return true; // nothing to apply
    ScopedFile upgradedCopy(upgraded);
    // The upgraded copy is encoded over the stored file. If that fails, false is returned before
    // the catalogue is touched and upgradedCopy keeps the file.
    if (!dm_.EncDataFile(upgraded, stored, true))
        return false;
    upgradedCopy.release(); // moved into the stored file

    // The catalogue follows only once the file is written, so it never claims
    // an upgrade that did not happen.
    if (Database* ac = dm_.acSys())
        dm_.ExecSQL(*ac,
                    QStringLiteral("UPDATE glXMGL SET WJBB2=?1 WHERE FLID IN (SELECT ZLID FROM glXMGL "
                                   "WHERE replace(XMLJ,'\\','/')=replace(?2,'\\','/') COLLATE NOCASE)"),
                    {TDM::GetFileVerSion(), dm_.GetSaveItemPath(stored)});
    return true;
}

// Cheap checks come first. The Ver IDs of the program and file versions are looked up, and the
// template is decoded only when the file's ID is lower and task "1" appears in the Ver rows from
// the file's ID to the program's. For example, file ID 3 and program ID 6 with GXNR "0", "", "1",
// "0" upgrade, while with only "0" codes `workingCopy` comes back.
QString Upgrader::upgradeWorkingCopy(const QString& workingCopy) {
    Database* ver = dm_.softInfo();
    if (!ver)
        return workingCopy; // the program's tasks are unknown: nothing to apply
    QString error;
    // Every open, check or attach failure returns the empty text; `error` is filled but never
    // shown.
    std::unique_ptr<Database> old = Database::open(workingCopy, &error);
    if (!old)
        return QString();
    // A damaged file is never poured into the template and stored again:
    // opening refuses it as it is.
    if (!old->quickCheck().isEmpty())
        return QString();

    const QString programVersion = TDM::GetFileVerSion();
    // Read from the first JBXX row by ID with XM not 0. A file without such a row has an empty
    // version, which compares as 0 in every part.
    const QString fileVersion =
        old->scalar(QStringLiteral("SELECT WJBB2 FROM JBXX WHERE XM<>0 ORDER BY ID LIMIT 1")).toString();
    const QVariant programId =
        ver->scalar(QStringLiteral("SELECT ID FROM Ver WHERE BBH=?1"), {programVersion});
    if (!programId.isValid() || programId.isNull())
        return workingCopy; // the program does not know its own tasks: nothing to apply
    QVariant fileId = ver->scalar(QStringLiteral("SELECT ID FROM Ver WHERE BBH=?1"), {fileVersion});
    if (!fileId.isValid() || fileId.isNull()) {
        if (compareVersions(fileVersion, programVersion) > 0)
            return workingCopy; // written by a newer program: never downgraded
        fileId = ver->scalar(QStringLiteral("SELECT min(ID) FROM Ver"));
    }
    if (fileId.toLongLong() >= programId.toLongLong())
        return workingCopy;
    if (!taskCodes(*ver, fileId.toLongLong(), programId.toLongLong()).contains(QStringLiteral("1")))
        return workingCopy;

    // The data goes into a fresh decoded template, not into the old file, so tables and rows the
    // template ships are present in the result.
    ScopedFile templateCopy(dm_.DecDataFile(dm_.paths().program(QStringLiteral("BZ/XM.bxm"))));
    if (templateCopy.isEmpty())
        return QString();
    const QString alias = QStringLiteral("upg_template");
    // Attached to the old file's connection: the template becomes schema upg_template and the old
    // file stays main.
    if (!old->attach(templateCopy.path(), alias, &error))
        return QString();
    bool ok = true;
    {
        WriteBatch tx(*old); // into a scratch copy, thrown away on failure
        const QStringList oldTables = old->tables();
        for (const QString& table : old->tables(alias)) {
            if (!containsName(oldTables, table))
                continue; // only in the template: its own rows stay
            // The template is the target and the old file the source: only template columns that
            // the old table has with the same class are copied.
            const QString columns = columnList(*old, table, alias, QStringLiteral("main"));
            if (columns.isEmpty())
                continue;
            // The file's rows win over rows the template ships under the same
            // key (reference rows a user may have edited); other template rows
            // stay.
            ok = old->exec(QStringLiteral("INSERT OR REPLACE INTO %1.%2(%3) SELECT %3 FROM main.%2")
                               .arg(quoteIdentifier(alias), quoteIdentifier(table), columns),
                           {}, &error);
            if (!ok)
                break;
        }
        // Written even when no table was copied, so the result always reports the program version.
        if (ok)
            ok = old->exec(QStringLiteral("UPDATE %1.JBXX SET WJBB2=?1").arg(quoteIdentifier(alias)),
                           {programVersion}, &error);
        // A commit is attempted on every path, and a failed statement keeps the result false even
        // when the commit succeeds.
        ok = tx.commit() && ok;
    }
    // The template is detached and the old connection closed before the template's path is handed
    // out.
    old->detach(alias);
    old.reset();
    if (!ok)
        return QString();
    const QString upgraded = templateCopy.path();
    templateCopy.release(); // handed to the caller
    return upgraded;
}

bool Upgrader::UpgradeManageDBA(bool withWait) {
    // WaitScope's destructor closes the wait window on every return, failures included.
    WaitScope wait(withWait ? dm_.waitWindow() : nullptr, QStringLiteral("正在转换管理库，请稍等..."));
    auto fail = [this] {
        if (dm_.prompt())
            dm_.prompt()->info(kManageError, kManageCaption);
        return false;
    };
    Database* ac = dm_.acSys();
    // Refused while the management connection has an open transaction, because that connection is
    // closed and reopened below.
    if (!ac || ac->inTransaction())
        return fail();
    const QString management = ac->path();

    ScopedFile templateCopy(dm_.DecDataFile(dm_.paths().program(QStringLiteral("BZ/GL.bgl"))));
    if (templateCopy.isEmpty())
        return fail();
    {
        QString error;
        // Here the template is main and the live management database is attached as upg_old, the
        // reverse of upgradeWorkingCopy, so every write lands in the template copy.
        std::unique_ptr<Database> target = Database::open(templateCopy.path(), &error);
        const QString alias = QStringLiteral("upg_old");
        if (!target || !target->attach(management, alias, &error))
            return fail();
        bool ok = true;
        {
            WriteBatch tx(*target); // into a scratch copy, thrown away on failure
            const QStringList oldTables = target->tables(alias);
            for (const QString& table : target->tables()) {
                // The report list always comes from the template.
                if (table.compare(QLatin1String("glBGBH"), Qt::CaseInsensitive) == 0 ||
                    !containsName(oldTables, table))
                    continue;
                // The target is main (the template) and the source is upg_old.
                const QString columns = columnList(*target, table, QStringLiteral("main"), alias);
                if (columns.isEmpty())
                    continue;
                if (target
                        ->scalar(QStringLiteral("SELECT count(1) FROM main.%1").arg(quoteIdentifier(table)),
                                 {}, 0)
                        .toLongLong() > 0)
                    continue; // preset rows of the template stay as they are
                ok = target->exec(QStringLiteral("INSERT INTO main.%1(%2) SELECT %2 FROM %3.%1")
                                      .arg(quoteIdentifier(table), columns, quoteIdentifier(alias)),
                                  {}, &error);
                if (!ok)
                    break;
            }
            // Projects name adjustment rules by ID in HSS: the rebuilt table hands out no ID the
            // old one had used, whether or not the old rows were carried over.
            if (ok && containsName(oldTables, QStringLiteral("glDETZ"))) {
                // The stored seq becomes the larger of the template's own glDETZ seq and the old
                // table's highest ID, each counted as 0 when missing. For example, template seq 40
                // and old maximum ID 125 give seq 125, so the next rule gets ID 126.
                const QVariant top = target->scalar(
                    QStringLiteral("SELECT max(coalesce((SELECT max(seq) FROM main.sqlite_sequence WHERE "
                                   "name='glDETZ'),0), coalesce((SELECT max(ID) FROM %1.glDETZ),0))")
                        .arg(quoteIdentifier(alias)));
                // The old glDETZ entry is deleted first, so sqlite_sequence ends with exactly one
                // row for the table.
                ok = target->exec(QStringLiteral("DELETE FROM main.sqlite_sequence WHERE name='glDETZ'"), {},
                                  &error) &&
                     target->exec(
                         QStringLiteral("INSERT INTO main.sqlite_sequence(name, seq) VALUES('glDETZ', ?1)"),
                         {top}, &error);
            }
            ok = tx.commit() && ok;
        }
        // The end of this block destroys `target`, closing the template copy before it is moved
        // over the management file.
        target->detach(alias);
        if (!ok)
            return fail();
    }

    // The management connection is closed so its file can be replaced; openManagement then reopens
    // the same path.
    dm_.closeManagement();
    const bool replaced = replaceFile(templateCopy.path(), management);
    // Reopened in either case: on failure the old database is still there.
    const bool reopened = dm_.openManagement(management);
    if (!replaced || !reopened)
        return fail();
    return true;
}

namespace {
// Rebuilds `table` from its stored CREATE text with the key made AUTOINCREMENT. It returns true
// without change when the table is missing (empty sql), already names AUTOINCREMENT, or has no "ID
// INTEGER PRIMARY KEY" clause.
bool giveNeverReusedKey(Database* ac, const QString& table, QString* error) {
    const QString sql =
        ac->scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1"), {table})
            .toString();
    static const QRegularExpression key(QStringLiteral("\\bID\\s+INTEGER\\s+PRIMARY\\s+KEY\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = key.match(sql);
    if (sql.isEmpty() || sql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive) || !m.hasMatch())
        return true;
    // The rebuild runs under its own savepoint, so it is refused when a transaction is already
    // open, and the table is left as it is.
    if (ac->inTransaction()) {
        if (error)
            *error = QStringLiteral("事务进行中，无法转换项目目录。");
        return false;
    }
    const QString staging = QStringLiteral("glXMGL_upg");
    QString created = sql;
    // The keyword is inserted right after the matched clause: "ID INTEGER PRIMARY KEY," becomes
    // "ID INTEGER PRIMARY KEY AUTOINCREMENT,".
    created.insert(m.capturedEnd(), QStringLiteral(" AUTOINCREMENT"));
    // The new table is made under a staging name, filled, and takes the old
    // name once the old table is gone; its indexes are made again after.
    const int nameAt = int(created.indexOf(table, 0, Qt::CaseInsensitive));
    created.replace(nameAt, table.size(), staging);
    // Index definitions are read before the old table is dropped, because dropping a table drops
    // its indexes. Automatic indexes have no sql and are left out.
    QStringList indexes;
    for (const auto& row :
         ac->query(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='index' AND tbl_name=?1 "
                                  "AND sql IS NOT NULL"),
                   {table})
             .rows)
        indexes << row[0].toString();

    QString failure;
    ac->execScript(QStringLiteral("SAVEPOINT upgrade_keys"));
    // INSERT ... SELECT * copies by position. The columns line up because the new text differs
    // from the old only in the table name and the added keyword.
    bool ok =
        ac->execScript(QStringLiteral("DROP TABLE IF EXISTS %1").arg(staging), &failure) &&
        ac->execScript(created, &failure) &&
        ac->execScript(QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(staging, table), &failure) &&
        ac->execScript(QStringLiteral("DROP TABLE %1").arg(table), &failure) &&
        ac->execScript(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(staging, table), &failure);
    for (const QString& index : std::as_const(indexes))
        ok = ok && ac->execScript(index, &failure);
    // Statements prepared against the dropped table are discarded after the schema change, on
    // success and on failure alike.
    ac->clearStatementCache();
    if (!ok) {
        // Rolling back to the savepoint undoes every step, and the release then ends the
        // savepoint.
        ac->execScript(QStringLiteral("ROLLBACK TO upgrade_keys"));
        ac->execScript(QStringLiteral("RELEASE upgrade_keys"));
        if (error)
            *error = failure;
        return false;
    }
    // Releasing the outermost savepoint commits the rebuild.
    return ac->execScript(QStringLiteral("RELEASE upgrade_keys"), error);
}
} // namespace

// Without a management database there is nothing to convert. The tables are handled in order and
// the first failure stops the loop; a glXMGL already rebuilt stays rebuilt.
bool Upgrader::upgradeCatalogueKeys(QString* error) {
    Database* ac = dm_.acSys();
    if (!ac)
        return true;
    // The adjustment rules too: an item's HSS names its rules by ID.
    for (const QString& table : {QStringLiteral("glXMGL"), QStringLiteral("glDETZ")})
        if (!giveNeverReusedKey(ac, table, error))
            return false;
    return true;
}

// For example, glVer holding only an older version with the program's GXNR "0,1" gives true, and
// with GXNR "1" alone gives false. A missing software information database also gives false.
bool Upgrader::needsManagementUpgrade() {
    Database* ac = dm_.acSys();
    if (!ac)
        return false;
    if (!ac->hasTable(QStringLiteral("glYHJS")))
        return true;
    const QString programVersion = TDM::GetFileVerSion();
    const QueryResult r = ac->query(QStringLiteral("SELECT BBH FROM glVer"));
    if (!r.ok || r.rows.empty())
        return false; // a first run: the version is only recorded
    for (const auto& row : r.rows)
        if (row[0].toString() == programVersion)
            return false;
    Database* ver = dm_.softInfo();
    if (!ver)
        return false;
    const QString tasks =
        ver->scalar(QStringLiteral("SELECT GXNR FROM Ver WHERE BBH=?1"), {programVersion}).toString();
    for (const QString& code : tasks.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (code.trimmed() == QLatin1String("0"))
            return true;
    return false;
}

// Every glVer row is set to the version, so a table with several rows ends with all of them equal.
bool Upgrader::setManagementVersion() {
    Database* ac = dm_.acSys();
    if (!ac)
        return false;
    const QString programVersion = TDM::GetFileVerSion();
    if (ac->scalar(QStringLiteral("SELECT count(1) FROM glVer"), {}, 0).toLongLong() > 0)
        return dm_.ExecSQL(*ac, QStringLiteral("UPDATE glVer SET BBH=?1"), {programVersion});
    return dm_.ExecSQL(*ac, QStringLiteral("INSERT INTO glVer(BBH) VALUES(?1)"), {programVersion});
}

} // namespace quarno
