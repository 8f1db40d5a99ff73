/*
 * Names, schemas, reading and writing of the Table 2 and Table 5 fee template files, plus the
 * queries that turn a work's B2 or B5 rows into template rows. The kind chooses the table, suffix,
 * schema and column list together, so a file must be handled with the kind it was written with.
 * Writing builds a new SQLite file in a private temporary folder, fills it with the given rows'
 * template columns, and passes the closed file to the archive's EncDataFile for the target.
 * Reading goes through readFeeTemplate with the table the kind names.
 */
#include "FeeTemplateFile.h"

#include "ScopedFile.h"
#include "TDM.h"
#include "WorkParameters.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace quarno {

namespace {

// The columns a Table 2 file receives; their order decides the parameter numbers of the insert.
const QStringList kTable2Columns = {QStringLiteral("ID"),     QStringLiteral("ZLID"), QStringLiteral("FLID"),
                                    QStringLiteral("XH"),     QStringLiteral("XM"),   QStringLiteral("YJ"),
                                    QStringLiteral("BeiZhu"), QStringLiteral("SM"),   QStringLiteral("PX"),
                                    QStringLiteral("bzFY"),   QStringLiteral("bzYJ")};
// As Table 2, plus ZD and XMLX.
const QStringList kTable5Columns = {QStringLiteral("ID"),     QStringLiteral("ZLID"), QStringLiteral("FLID"),
                                    QStringLiteral("XH"),     QStringLiteral("XM"),   QStringLiteral("YJ"),
                                    QStringLiteral("BeiZhu"), QStringLiteral("ZD"),   QStringLiteral("SM"),
                                    QStringLiteral("PX"),     QStringLiteral("XMLX"), QStringLiteral("bzFY"),
                                    QStringLiteral("bzYJ")};

const QStringList& columnsOf(FeeTemplateKind kind) {
    return kind == FeeTemplateKind::Table2 ? kTable2Columns : kTable5Columns;
}

// Sets `error` only when one is given and always returns false, so callers can return its result
// directly.
bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

} // namespace

QString feeTemplateTable(FeeTemplateKind kind) {
    return kind == FeeTemplateKind::Table2 ? QStringLiteral("QFB") : QStringLiteral("QTF");
}

QString feeTemplateSuffix(FeeTemplateKind kind) {
    return kind == FeeTemplateKind::Table2 ? QStringLiteral(".bqf") : QStringLiteral(".btf");
}

QString feeTemplateSchema(FeeTemplateKind kind) {
    if (kind == FeeTemplateKind::Table2)
        return QStringLiteral("CREATE TABLE QFB (ID INTEGER PRIMARY KEY, ZLID TEXT COLLATE NOCASE, FLID TEXT "
                              "COLLATE NOCASE, XH TEXT, XM TEXT, YJ TEXT, BeiZhu TEXT, SM TEXT, PX INTEGER "
                              "DEFAULT 0, bzFY INTEGER NOT NULL DEFAULT 0, bzYJ TEXT);"
                              "CREATE INDEX QFB_PX ON QFB(PX);");
    return QStringLiteral(
        "CREATE TABLE QTF (ID INTEGER PRIMARY KEY, ZLID TEXT COLLATE NOCASE, FLID TEXT COLLATE "
        "NOCASE, XH TEXT, XM TEXT, YJ TEXT, BeiZhu TEXT, ZD INTEGER NOT NULL DEFAULT 0, SM TEXT, "
        "PX INTEGER DEFAULT 0, XMLX INTEGER DEFAULT 1, bzFY INTEGER NOT NULL DEFAULT 0, bzYJ "
        "TEXT);"
        "CREATE INDEX QTF_PX ON QTF(XMLX, PX);");
}

QueryResult readFeeTemplateFile(TDM& dm, const QString& file, FeeTemplateKind kind) {
    return readFeeTemplate(dm, file, feeTemplateTable(kind));
}

// When the rows come from a failed query, that query's error is passed on and nothing is created.
bool writeFeeTemplateFile(TDM& dm, const QString& target, FeeTemplateKind kind, const QueryResult& rows,
                          QString* error) {
    if (!rows.ok)
        return fail(error, rows.error);
    // A private folder: nothing a crash leaves behind can block the next export.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/quarno_template_XXXXXX"));
    if (!scratch.isValid())
        return fail(error, scratch.errorString());
    // The file lies inside `scratch`, which QTemporaryDir removes with its contents when the
    // function returns.
    const QString file = scratch.filePath(QStringLiteral("template") + feeTemplateSuffix(kind));
    {
        QString openError;
        auto db = Database::open(file, &openError, Database::Mode::ReadWriteCreate);
        if (!db)
            return fail(error, openError);
        if (!db->execScript(feeTemplateSchema(kind), &openError))
            return fail(error, openError);
        // Only template columns present in `rows` are written, each with the next parameter
        // number. Rows lacking BeiZhu and SM give nine columns, ?1 to ?9, and `at` holds each
        // column's index in `rows`.
        const QStringList& columns = columnsOf(kind);
        QStringList present, marks;
        std::vector<int> at;
        for (const QString& c : columns) {
            const int i = rows.columnIndex(c);
            if (i < 0)
                continue;
            present << c;
            at.push_back(i);
            marks << QStringLiteral("?%1").arg(present.size());
        }
        const QString insert =
            QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                .arg(feeTemplateTable(kind), present.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        // The inserts all go through this WriteBatch on the new file; the first failed insert ends
        // the write.
        WriteBatch batch(*db);
        for (const auto& row : rows.rows) {
            QVariantList values;
            for (int i : at)
                values << row[i];
            if (!db->exec(insert, values, &openError))
                return fail(error, openError);
        }
    }
    // Runs after the inner block has closed the database, so the archive gets the complete file.
    if (!dm.EncDataFile(file, target, true))
        return fail(error, QStringLiteral("cannot write ") + target);
    return true;
}

// `prefix` picks the YJ variant read as YJ: "cs" reads csYJ, and an empty prefix reads YJ itself.
QueryResult table2TemplateRows(Database& project, qint64 gcid, const QString& prefix) {
    return project.query(
        QStringLiteral("SELECT ID, ZLID, FLID, XH, XM, %1YJ AS YJ, BeiZhu, SM, PX, bzFY, bzYJ "
                       "FROM B2 WHERE GCID=?1 ORDER BY PX, ID")
            .arg(prefix),
        {gcid});
}

// Only rows whose XMLX lies in the inclusive range lowKind to highKind are taken.
QueryResult table5TemplateRows(Database& project, qint64 gcid, const QString& prefix, int lowKind,
                               int highKind) {
    return project.query(
        QStringLiteral("SELECT ID, ZLID, FLID, XH, XM, %1YJ AS YJ, BeiZhu, ZD, SM, PX, XMLX, bzFY, "
                       "bzYJ FROM B5 WHERE GCID=?1 AND XMLX BETWEEN ?2 AND ?3 ORDER BY PX, ID")
            .arg(prefix),
        {gcid, lowKind, highKind});
}

} // namespace quarno
