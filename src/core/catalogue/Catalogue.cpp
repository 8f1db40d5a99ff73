/*
 * Keeps the project catalogue, table glXMGL in the dm_.acSys() database, in step with the project
 * files. A project node has ZLID equal to FLID, a five-digit key from projectKey. Each single
 * work's node has FLID set to that key and ZLID set to the key plus the work's three-digit JBXX
 * ID. rebuildCatalogue empties the table and lists every .gdxm file through catalogueProjectFile,
 * which deciphers a copy and passes it to catalogueWorkingCopy. syncProject updates a project
 * already listed, itemInfo and SaveItemInfo export chosen nodes as info.ini text, and markOpened
 * and markSelected move the ZHDK and SZ flags.
 */
#include "Catalogue.h"

#include "Database.h"
#include "ScopedFile.h"
#include "TDM.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTime>

#include <algorithm>

namespace quarno {

namespace {

// JBXX particulars every catalogue node copies.
const QStringList kCopiedColumns = {
    QStringLiteral("XMMC"), QStringLiteral("XMBH"), QStringLiteral("XMJD"),  QStringLiteral("GCXZ"),
    QStringLiteral("GCZJ"), QStringLiteral("ZYLB"), QStringLiteral("ZYDH"),  QStringLiteral("JSDW"),
    QStringLiteral("SGDW"), QStringLiteral("BZDW"), QStringLiteral("SJDW"),  QStringLiteral("SJFZ"),
    QStringLiteral("SJZH"), QStringLiteral("SHR"),  QStringLiteral("SHZH"),  QStringLiteral("BZR"),
    QStringLiteral("BZZH"), QStringLiteral("BZRQ"), QStringLiteral("SBCLK"), QStringLiteral("WJBB1"),
    QStringLiteral("WJBB2")};

// What a save writes onto the project node (ZYLB and ZYDH belong to the
// single works only).
const QStringList kProjectNodeColumns = {
    QStringLiteral("XMMC"),  QStringLiteral("XMBH"),  QStringLiteral("XMJD"), QStringLiteral("GCZJ"),
    QStringLiteral("GCXZ"),  QStringLiteral("JSDW"),  QStringLiteral("SGDW"), QStringLiteral("BZDW"),
    QStringLiteral("SJDW"),  QStringLiteral("SJFZ"),  QStringLiteral("SJZH"), QStringLiteral("SHR"),
    QStringLiteral("SHZH"),  QStringLiteral("BZR"),   QStringLiteral("BZZH"), QStringLiteral("BZRQ"),
    QStringLiteral("SBCLK"), QStringLiteral("WJBB1"), QStringLiteral("WJBB2")};

// One JBXX row: its ID, whether XM marks it as the project row, its PX order and the copied
// columns by name, with NULL where the file lacks a column.
struct JbxxRow {
    int id = 0;
    bool isProject = false;
    int px = 0;
    QVariantMap values; // by column name
};

// The JBXX rows of a project database, the project row first, then the
// single works in PX order. `ok` is false when JBXX cannot be read.
std::vector<JbxxRow> readJbxx(Database& project, bool* ok) {
    std::vector<JbxxRow> rows;
    QStringList wanted = kCopiedColumns;
    // Columns an old file lacks read as NULL instead of failing the read.
    const QStringList present = project.columnsOf(QStringLiteral("JBXX"));
    QStringList select;
    for (const QString& c : wanted) {
        const bool has = std::any_of(present.begin(), present.end(), [&](const QString& p) {
            return p.compare(c, Qt::CaseInsensitive) == 0;
        });
        select << (has ? c : QStringLiteral("NULL AS ") + c);
    }
    // (XM<>0) DESC sorts project rows ahead of the single works; the copied values start at column
    // 3, after ID, the project flag and PX.
    const QueryResult r = project.query(QStringLiteral("SELECT ID, XM<>0, PX, %1 FROM JBXX "
                                                       "ORDER BY (XM<>0) DESC, PX, ID")
                                            .arg(select.join(QLatin1Char(','))));
    *ok = r.ok && !present.isEmpty();
    // An empty column list from columnsOf also counts as unreadable, even if the query itself ran.
    if (!*ok)
        return rows;
    for (const auto& values : r.rows) {
        JbxxRow row;
        row.id = values[0].toInt();
        row.isProject = values[1].toInt() != 0;
        row.px = values[2].toInt();
        for (int i = 0; i < wanted.size(); ++i)
            row.values.insert(wanted[i], values[3 + i]);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Numbered parameter marks starting at `from`: placeholders(1, 3) gives "?1,?2,?3".
QString placeholders(int from, int count) {
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?%1").arg(from + i);
    return marks.join(QLatin1Char(','));
}

// "col1=?1,col2=?2,..."
QString assignments(const QStringList& columns) {
    QStringList parts;
    for (int i = 0; i < columns.size(); ++i)
        parts << QStringLiteral("%1=?%2").arg(columns[i]).arg(i + 1);
    return parts.join(QLatin1Char(','));
}

// Dates are stored as text; info.ini wants "YYYY-MM-DD" whatever the
// stored form (date only, date and time, ISO with "T").
QString dateText(const QVariant& value) {
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return QString();
    // A text that starts with an ISO date, with or without a "T" time after it, is cut to its
    // first ten characters without parsing.
    static const QRegularExpression isoStart(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}"));
    if (isoStart.match(text).hasMatch())
        return text.left(10);
    // Date and time parsed apart: a QDateTime would consult the time zone
    // for every row, which dominated writing info.ini for a large export.
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    // Otherwise the form is "yyyy/M/d", optionally followed by a space and an "H:mm:ss" time; a
    // bad date or a bad time gives an empty text.
    const QDate date = QDate::fromString(space < 0 ? text : text.left(space), QStringLiteral("yyyy/M/d"));
    if (!date.isValid() ||
        (space >= 0 && !QTime::fromString(text.mid(space + 1), QStringLiteral("H:mm:ss")).isValid()))
        return QString();
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Cuts after the last slash or backslash, so both separators work; a path with neither gives a cut
// of -1 and comes back whole.
QString fileNameOf(const QString& path) {
    const int cut = int(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))));
    return path.mid(cut + 1);
}

// Shortest form that reads back as the same double, so 1234.50 is written 1234.5; a null or
// non-numeric value is written 0.
QString amountText(const QVariant& value) {
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
}

} // namespace

Catalogue::Catalogue(TDM& dm) : dm_(dm) {}

// Zero-padded to five digits, so 7 gives "00007"; a wider ID is not cut and simply has more
// digits.
QString Catalogue::projectKey(int id) {
    return QStringLiteral("%1").arg(id, 5, 10, QLatin1Char('0'));
}

// Appends the JBXX ID padded to three digits: workKey("00007", 12) gives "00007012".
QString Catalogue::workKey(const QString& projectKey, int jbxxId) {
    return projectKey + QStringLiteral("%1").arg(jbxxId, 3, 10, QLatin1Char('0'));
}

// Returns the new project node's ID. It returns -1 when acSys is missing, when JBXX is unreadable
// or does not start with a project row, when any insert or rekey fails, or when the commit fails.
int Catalogue::catalogueWorkingCopy(Database& project, const QString& xmlj, const QString& orderText) {
    Database* ac = dm_.acSys();
    if (!ac)
        return -1;
    bool ok = false;
    const std::vector<JbxxRow> rows = readJbxx(project, &ok);
    if (!ok || rows.empty() || !rows.front().isProject)
        return -1;

    // Five leading values (ZLID, FLID, PX, FXPX, XMLJ) come before the 21 copied columns, so the
    // marks run from ?1 to ?26.
    const QString insertSql =
        QStringLiteral("INSERT INTO glXMGL(ZLID,FLID,PX,FXPX,XMLJ,%1) VALUES(%2)")
            .arg(kCopiedColumns.join(QLatin1Char(',')), placeholders(1, 5 + int(kCopiedColumns.size())));
    const int order = orderText.toInt();

    AllOrNothing tx(*ac); // leaves no half-keyed rows behind
    // The rows just inserted are rekeyed by their IDs: from 100 on, a
    // single work's three-digit key can equal the order text, so FLID = T
    // alone would not tell the project node apart.
    int projectId = -1;
    QList<qint64> workIds;
    bool failed = false;
    for (const JbxxRow& row : rows) {
        if (row.isProject && projectId >= 0)
            continue; // a second project row has no place in the catalogue
        QVariantList params;
        // Temporary keys: the project node gets ZLID = order text and a work gets its JBXX ID in
        // three digits. Every row gets FLID = order text, PX = the order number and FXPX = its
        // JBXX PX, and only the project node carries the file path.
        params << (row.isProject ? orderText : QStringLiteral("%1").arg(row.id, 3, 10, QLatin1Char('0')))
               << orderText << order << row.px << (row.isProject ? xmlj : QString());
        for (const QString& c : kCopiedColumns)
            params << row.values.value(c);
        if (!dm_.ExecSQL(*ac, insertSql, params)) {
            failed = true;
            break;
        }
        if (row.isProject)
            projectId = int(ac->lastInsertId());
        else
            workIds << ac->lastInsertId();
    }

    const QString key = projectKey(projectId);
    if (!failed && projectId >= 0) {
        // Example: project node ID 42 becomes ZLID = FLID = "00042", and a work inserted with ZLID
        // "003" becomes "00042003" with FLID "00042", the same keys that workKey builds.
        failed = !dm_.ExecSQL(*ac, QStringLiteral("UPDATE glXMGL SET ZLID=?1, FLID=?1 WHERE ID=?2"),
                              {key, projectId});
        for (qint64 id : workIds) {
            if (failed)
                break;
            failed = !dm_.ExecSQL(*ac, QStringLiteral("UPDATE glXMGL SET ZLID=?1||ZLID, FLID=?1 WHERE ID=?2"),
                                  {key, id});
        }
    }
    if (failed || projectId < 0 || !tx.commit())
        return -1;
    return projectId;
}

// The stored XMLJ is dm_.GetSaveItemPath of the absolute path. The result is -1 when acSys is
// missing, when the file cannot be deciphered or opened, or when catalogueWorkingCopy fails.
int Catalogue::catalogueProjectFile(const QString& file, const QString& orderText) {
    if (!dm_.acSys())
        return -1;
    const QString absolute = dm_.XDToZD(file);
    ScopedFile copy(dm_.DecDataFile(absolute));
    if (copy.isEmpty())
        return -1;
    QString error;
    std::unique_ptr<Database> project = Database::open(copy.path(), &error);
    if (!project)
        return -1;
    const int id = catalogueWorkingCopy(*project, dm_.GetSaveItemPath(absolute), orderText);
    project.reset(); // closed before the copy goes
    return id;
}

// A blank folder lists no files, so the catalogue is only emptied. Every file is catalogued in one
// transaction with order text i+1, so PX follows the order TraDir returns. A file that fails is
// skipped and the rebuild goes on.
bool Catalogue::rebuildCatalogue(const QString& folder, Progress* progress) {
    Database* ac = dm_.acSys();
    if (!ac)
        return false;
    const QString dir = withTrailingSlash(dm_.XDToZD(folder));
    QStringList names;
    if (!folder.trimmed().isEmpty())
        for (const QString& name : StoredFiles::TraDir(dir, QStringLiteral("*.gdxm"), true))
            if (QFileInfo(dir + name).isFile())
                names << name;

    AllOrNothing tx(*ac);
    if (!dm_.ExecSQL(*ac, QStringLiteral("DELETE FROM glXMGL")))
        return false;

    const int total = int(names.size());
    if (progress && total > 0)
        progress->start(QStringLiteral("重建项目目录"), total);
    QStringList skipped;
    for (int i = 0; i < total; ++i) {
        if (progress)
            progress->step(i + 1,
                           QStringLiteral("共有%1个项目，正在处理第%2个项目...").arg(total).arg(i + 1));
        if (catalogueProjectFile(dir + names[i], QString::number(i + 1)) < 0)
            skipped << names[i];
    }
    if (progress && total > 0)
        progress->finish();
    if (!tx.commit())
        return false;

    if (!skipped.isEmpty() && dm_.prompt())
        dm_.prompt()->info(QStringLiteral("以下项目文件无法读取，未列入项目目录：\n") +
                               skipped.join(QLatin1Char('\n')),
                           kCaptionHint);
    // True only when every file was listed; with skipped files the rest is still committed, and
    // false then means incomplete.
    return skipped.isEmpty();
}

bool Catalogue::SaveItemInfo(const QList<int>& ids, bool wholeProjects) {
    const QString folder = dm_.paths().program(QStringLiteral("temp/"));
    return SaveItemInfo(ids, wholeProjects, folder + QStringLiteral("info.ini"), {});
}

// The old file is removed first, so a failed export leaves no earlier info.ini behind. QSaveFile
// replaces the target only on commit, and a short write cancels it.
bool Catalogue::SaveItemInfo(const QList<int>& ids, bool wholeProjects, const QString& path,
                             const QHash<int, QString>& fileNames) {
    QFile::remove(path);
    bool ok = false;
    const QByteArray text = itemInfo(ids, wholeProjects, fileNames, &ok);
    if (!ok || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

QByteArray Catalogue::itemInfo(const QList<int>& ids, bool wholeProjects,
                               const QHash<int, QString>& fileNames, bool* ok) {
    if (ok)
        *ok = false;
    Database* ac = dm_.acSys();
    if (!ac)
        return QByteArray();

    QVariantList params;
    for (int id : ids)
        params << id;
    // The chosen nodes' keys are read once (IN over a subquery), not
    // looked up again for every catalogue row: exporting 100 of 1,000
    // projects would otherwise compare every row with every chosen node.
    const QString marks = placeholders(1, int(params.size()));
    // With wholeProjects the match is every node that shares FLID with a chosen node, that is, its
    // whole project. Otherwise it is the chosen nodes themselves plus, through their FLID, the
    // project node of each chosen work, so a chosen work still gets a section. The same marks
    // appear twice because a numbered ?n may repeat.
    const QString match =
        wholeProjects
            ? QStringLiteral("a.FLID IN (SELECT FLID FROM glXMGL WHERE ID IN (%1))").arg(marks)
            : QStringLiteral(
                  "(a.ZLID IN (SELECT ZLID FROM glXMGL WHERE ID IN (%1)) OR a.ZLID IN (SELECT FLID FROM "
                  "glXMGL WHERE ID IN (%1)))")
                  .arg(marks);
    const QueryResult r = ac->query(
        QStringLiteral("SELECT * FROM glXMGL AS a WHERE %1 ORDER BY PX, FXPX, ID").arg(match), params);
    if (!r.ok)
        return QByteArray();

    // Written as IniFile writes it; each project's section and keys are
    // new, so no lookups are needed (an IniFile searches its sections and
    // keys on every set, quadratic over a large export).
    const auto column = [&](const char* name) { return r.columnIndex(QLatin1String(name)); };
    const int cID = column("ID"), cZLID = column("ZLID"), cFLID = column("FLID"), cXMBH = column("XMBH"),
              cXMMC = column("XMMC"), cZYLB = column("ZYLB"), cXMJD = column("XMJD"), cBZDW = column("BZDW"),
              cBZR = column("BZR"), cGCZJ = column("GCZJ"), cBZRQ = column("BZRQ"), cWJBB1 = column("WJBB1"),
              cWJBB2 = column("WJBB2"), cXMLJ = column("XMLJ");
    QString out;
    const auto put = [&out](const QString& key, const QString& value) {
        out += key;
        out += QLatin1Char('=');
        out += value;
        out += QLatin1Char('\n');
    };
    int projects = 0;
    int works = 0;
    bool inSection = false;
    for (const auto& row : r.rows) {
        const auto v = [&row](int c) { return c < 0 ? QVariant() : row[c]; };
        const QString zlid = v(cZLID).toString();
        const QString flid = v(cFLID).toString();
        // A project node starts a new section (项目001, 项目002, …) and restarts the work count. XMLJ
        // takes the caller's name from fileNames when one is given for that node ID, otherwise the
        // file name of the stored path.
        if (zlid.compare(flid, Qt::CaseInsensitive) == 0) {
            ++projects;
            works = 0;
            inSection = true;
            out += QStringLiteral("[项目%1]\n").arg(projects, 3, 10, QLatin1Char('0'));
            put(QStringLiteral("XMBH"), v(cXMBH).toString());
            put(QStringLiteral("XMMC"), v(cXMMC).toString());
            put(QStringLiteral("ZYLB"), v(cZYLB).toString());
            put(QStringLiteral("XMJD"), v(cXMJD).toString());
            put(QStringLiteral("BZDW"), v(cBZDW).toString());
            put(QStringLiteral("BZR"), v(cBZR).toString());
            put(QStringLiteral("GCZJ"), amountText(v(cGCZJ)));
            put(QStringLiteral("BZRQ"), dateText(v(cBZRQ)));
            put(QStringLiteral("XMBB1"), v(cWJBB1).toString());
            put(QStringLiteral("XMBB2"), v(cWJBB2).toString());
            const int nodeId = v(cID).toInt();
            put(QStringLiteral("XMLJ"),
                fileNames.contains(nodeId) ? fileNames.value(nodeId) : fileNameOf(v(cXMLJ).toString()));
            continue;
        }
        // Rows are attached to the last project section seen, so a work read before any project
        // node is dropped.
        if (!inSection)
            continue; // a single work whose project node is not described
        // Works are numbered 01, 02 … within their section, and their keys carry that suffix. ZLID
        // is written as the three digits after the five-digit project key, so "00007012" gives
        // "012".
        const QString n = QStringLiteral("%1").arg(++works, 2, 10, QLatin1Char('0'));
        put(QStringLiteral("ZLID") + n, zlid.mid(5, 3));
        put(QStringLiteral("GCBH") + n, v(cXMBH).toString());
        put(QStringLiteral("GCMC") + n, v(cXMMC).toString());
        put(QStringLiteral("ZYLB") + n, v(cZYLB).toString());
        put(QStringLiteral("XMJD") + n, v(cXMJD).toString());
        put(QStringLiteral("GCZJ") + n, amountText(v(cGCZJ)));
        put(QStringLiteral("BZDW") + n, v(cBZDW).toString());
        put(QStringLiteral("BZR") + n, v(cBZR).toString());
        put(QStringLiteral("BZRQ") + n, dateText(v(cBZRQ)));
        put(QStringLiteral("WJBB1") + n, v(cWJBB1).toString());
        put(QStringLiteral("WJBB2") + n, v(cWJBB2).toString());
    }
    // ok is set only here, after every row, so a caller sees failure whenever acSys is missing or
    // the query fails.
    if (ok)
        *ok = true;
    return out.toUtf8();
}

QString Catalogue::currentProjectFolder() const {
    Database* ac = dm_.acSys();
    if (!ac)
        return QString();
    // Takes the first glGZML row with MR set, by PX and ID; a blank ML gives an empty folder,
    // otherwise the absolute path with a trailing slash.
    const QString ml =
        ac->scalar(QStringLiteral("SELECT ML FROM glGZML WHERE MR<>0 ORDER BY PX, ID LIMIT 1")).toString();
    if (ml.trimmed().isEmpty())
        return QString();
    return withTrailingSlash(dm_.XDToZD(ml));
}

// Counts project nodes only (ZLID=FLID), and gives 0 without acSys.
int Catalogue::projectCount() const {
    Database* ac = dm_.acSys();
    return ac ? ac->scalar(QStringLiteral("SELECT count(1) FROM glXMGL WHERE ZLID=FLID"), {}, 0).toInt() : 0;
}

// One past the highest project PX, so 1 for an empty catalogue or when acSys is missing.
int Catalogue::nextProjectOrder() const {
    Database* ac = dm_.acSys();
    return ac ? ac->scalar(QStringLiteral("SELECT coalesce(max(PX),0)+1 FROM glXMGL WHERE ZLID=FLID"), {}, 1)
                    .toInt()
              : 1;
}

// Clears ZHDK everywhere first, so only the rows whose ZLID equals the first eight characters, a
// project key plus a work number, stay marked.
void Catalogue::markOpened(const QString& workKey8) {
    Database* ac = dm_.acSys();
    if (!ac)
        return;
    AllOrNothing tx(*ac);
    dm_.ExecSQL(*ac, QStringLiteral("UPDATE glXMGL SET ZHDK=0 WHERE ZHDK<>0"));
    dm_.ExecSQL(*ac, QStringLiteral("UPDATE glXMGL SET ZHDK=1 WHERE ZLID=?1"), {workKey8.left(8)});
    tx.commit();
}

// Same pattern for SZ, but the key is matched whole, so a five-digit project key marks the project
// node and not its works.
void Catalogue::markSelected(const QString& key) {
    Database* ac = dm_.acSys();
    if (!ac)
        return;
    AllOrNothing tx(*ac);
    dm_.ExecSQL(*ac, QStringLiteral("UPDATE glXMGL SET SZ=0 WHERE SZ<>0"));
    dm_.ExecSQL(*ac, QStringLiteral("UPDATE glXMGL SET SZ=1 WHERE ZLID=?1"), {key});
    tx.commit();
}

// Brings a listed project's nodes in line with the file's JBXX. Missing work nodes are inserted,
// nodes of works no longer in the file are deleted, and then every node's particulars are
// rewritten. Keys are compared uppercased.
bool Catalogue::syncProject(Database& project, int catalogueId, const QString& projectKey, int projectOrder) {
    Database* ac = dm_.acSys();
    if (!ac)
        return false;
    bool ok = false;
    const std::vector<JbxxRow> rows = readJbxx(project, &ok);
    if (!ok)
        return false;

    AllOrNothing tx(*ac);
    bool allRan = true;

    // Nodes the catalogue has for this project, and keys the file has.
    QSet<QString> existing;
    for (const auto& row :
         ac->query(QStringLiteral("SELECT ZLID FROM glXMGL WHERE FLID=?1 AND ZLID<>FLID"), {projectKey}).rows)
        existing.insert(row[0].toString().toUpper());
    QSet<QString> inFile;
    for (const JbxxRow& row : rows) {
        if (row.isProject)
            continue;
        const QString key = workKey(projectKey, row.id);
        inFile.insert(key.toUpper());
        // A new node gets only its keys and PX here; the update loop below fills in its
        // particulars.
        if (!existing.contains(key.toUpper()))
            allRan &= dm_.ExecSQL(*ac, QStringLiteral("INSERT INTO glXMGL(ZLID,FLID,PX) VALUES(?1,?2,?3)"),
                                  {key, projectKey, projectOrder});
    }
    for (const QString& key : existing)
        if (!inFile.contains(key))
            allRan &= dm_.ExecSQL(
                *ac, QStringLiteral("DELETE FROM glXMGL WHERE FLID=?1 AND ZLID=?2 AND ZLID<>FLID"),
                {projectKey, key});

    const int n = int(kProjectNodeColumns.size());
    // kProjectNodeColumns has 19 entries, so the node ID is ?20. Work updates add ZYLB and ZYDH,
    // which gives 21 columns, with FXPX at ?22, ZLID at ?23 and FLID at ?24.
    const QString projectSql =
        QStringLiteral("UPDATE glXMGL SET %1 WHERE ID=?%2").arg(assignments(kProjectNodeColumns)).arg(n + 1);
    QStringList workColumns = kProjectNodeColumns;
    workColumns << QStringLiteral("ZYLB") << QStringLiteral("ZYDH");
    const int m = int(workColumns.size());
    const QString workSql = QStringLiteral("UPDATE glXMGL SET %1, FXPX=?%2 WHERE ZLID=?%3 AND FLID=?%4")
                                .arg(assignments(workColumns))
                                .arg(m + 1)
                                .arg(m + 2)
                                .arg(m + 3);
    bool projectDone = false;
    for (const JbxxRow& row : rows) {
        QVariantList params;
        if (row.isProject) {
            // Only the first project row updates the node, as in catalogueWorkingCopy.
            if (projectDone)
                continue;
            projectDone = true;
            for (const QString& c : kProjectNodeColumns)
                params << row.values.value(c);
            params << catalogueId;
            allRan &= dm_.ExecSQL(*ac, projectSql, params);
        } else {
            for (const QString& c : workColumns)
                params << row.values.value(c);
            params << row.px << workKey(projectKey, row.id) << projectKey;
            allRan &= dm_.ExecSQL(*ac, workSql, params);
        }
    }
    // Every statement runs even after one fails, but the commit is not attempted when any of them
    // failed.
    return allRan && tx.commit();
}

} // namespace quarno
