#pragma once

// The check a project database passes before anything works on it. Every
// stored file is untrusted input: the archive key is shared by every
// installation, so a file can be forged or damaged in ways the archive's
// tag cannot tell. A file that fails is refused as it is; it is never
// "repaired" by a save.

#include <QMap>
#include <QString>
#include <QStringList>

namespace quarno {

class Database;
class TDM;

// Tables (names in upper case) and the columns each must have.
using ProjectSchema = QMap<QString, QStringList>;

// The schema of the project template BZ/XM.bxm, read once per template
// file and kept for the process. Empty (and `error`) when the template
// cannot be read.
ProjectSchema requiredProjectSchema(TDM& dm, QString* error = nullptr);

// What is wrong with an open project database, or an empty text when
// nothing is: PRAGMA quick_check first, then every table and column of
// `required`. The texts name the problem for the command-line tool
// ("the database is damaged: …", "table B3J is missing",
// "table B3J lacks column SL").
QString checkProjectDatabase(Database& db, const ProjectSchema& required);

// The same for a working-copy file: it is opened on a connection of its
// own (a file that is no database at all fails here) and closed again.
QString checkProjectFile(TDM& dm, const QString& workingCopy);

} // namespace quarno
