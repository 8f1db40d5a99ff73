/*
 * Derives the tables and columns a project database must have from the installed project template,
 * and checks an open database or a working-copy file against them. The schema is cached for the
 * process and is reused while the template's path, modification time and size stay the same.
 * checkProjectFile gets the schema first and returns its error when the schema is empty. It then
 * opens the copy and passes it to checkProjectDatabase, which runs the quick check before
 * comparing names without regard to case.
 */
#include "ProjectCheck.h"

#include "Database.h"
#include "ScopedFile.h"
#include "TDM.h"

#include <QDateTime>
#include <QFileInfo>

namespace quarno {

namespace {

// The template's path, modification time and size when its schema was read; a match on all three,
// with a non-empty schema, skips deciphering.
struct CachedSchema {
    QString file;
    QDateTime modified;
    qint64 size = -1;
    ProjectSchema schema;
};

} // namespace

ProjectSchema requiredProjectSchema(TDM& dm, QString* error) {
    // Deciphering the template costs a key derivation; the schema only
    // changes with the installed template.
    static CachedSchema cache;
    const QString file = dm.paths().program(QStringLiteral("BZ/XM.bxm"));
    const QFileInfo info(file);
    if (cache.file == file && cache.modified == info.lastModified() && cache.size == info.size() &&
        !cache.schema.isEmpty())
        return cache.schema;
    ScopedFile copy(dm.DecDataFile(file));
    if (copy.isEmpty()) {
        if (error)
            *error = QStringLiteral("the project template BZ/XM.bxm cannot be read");
        return {};
    }
    QString openError;
    auto db = Database::open(copy.path(), &openError, Database::Mode::ReadOnly);
    if (!db) {
        if (error)
            *error = QStringLiteral("the project template BZ/XM.bxm cannot be opened: ") + openError;
        return {};
    }
    ProjectSchema schema;
    for (const QString& table : db->tables())
        schema.insert(table.toUpper(), db->columnsOf(table));
    db.reset();
    // An empty schema counts as failure and is never cached, so the next call reads the template
    // again.
    if (schema.isEmpty()) {
        if (error)
            *error = QStringLiteral("the project template BZ/XM.bxm holds no tables");
        return {};
    }
    cache = {file, info.lastModified(), info.size(), schema};
    return schema;
}

QString checkProjectDatabase(Database& db, const ProjectSchema& required) {
    const QString damage = db.quickCheck();
    if (!damage.isEmpty())
        return QStringLiteral("the database is damaged: ") + damage.section(QLatin1Char('\n'), 0, 0);
    // Stored names are kept so columnsOf gets the exact spelling, while lookups use upper case: a
    // required B3J with column SL is satisfied by a stored b3j with sl.
    QMap<QString, QString> present; // upper case → as stored
    for (const QString& table : db.tables())
        present.insert(table.toUpper(), table);
    // Returns the first problem only, in QMap key order, which is alphabetical by upper-case table
    // name.
    for (auto it = required.begin(); it != required.end(); ++it) {
        const auto found = present.constFind(it.key());
        if (found == present.constEnd())
            return QStringLiteral("table %1 is missing").arg(it.key());
        QStringList columns;
        for (const QString& c : db.columnsOf(found.value()))
            columns << c.toUpper();
        for (const QString& c : it.value())
            if (!columns.contains(c.toUpper()))
                return QStringLiteral("table %1 lacks column %2").arg(found.value(), c);
    }
    return QString();
}

QString checkProjectFile(TDM& dm, const QString& workingCopy) {
    QString error;
    const ProjectSchema required = requiredProjectSchema(dm, &error);
    if (required.isEmpty())
        return error;
    // Read-write: a copy left by a crash may carry a journal to roll back.
    auto db = Database::open(workingCopy, &error);
    if (!db)
        return QStringLiteral("the database cannot be opened: ") + error;
    return checkProjectDatabase(*db, required);
}

} // namespace quarno
