#pragma once

#include <QString>

namespace quarno {

class Database;
class TDM;

// Brings project files and the management database made by an older program
// version up to the current one. Nothing is altered in place: the old data is
// poured into a fresh copy of the current template, and the target is only
// replaced once that copy is complete, so an interrupted upgrade leaves the
// old data whole.
//
// Which upgrades a version needs comes from the software-information table
// Ver (ID order = version order; GXNR task codes "0" management database,
// "1" project files).
//
// A file version that Ver does not list is taken as older than every listed
// version (the tasks from the first listed version on apply), unless it
// compares numerically greater than the program version: a file written by
// a newer program is never touched, so nothing can be downgraded.
class Upgrader {
public:
    explicit Upgrader(TDM& dm);

    // Type classes by which the columns of an old table and a template table
    // are matched. SQLite keeps declared types as written, so the class comes
    // from the declared type: "INTEGER PRIMARY KEY" (the rowid) is Counter;
    // BOOLEAN, BOOL, YESNO and BIT are YesNo; any other type naming INT is
    // Int; REAL, DOUBLE, FLOAT, NUMERIC, DECIMAL, CURRENCY and MONEY are
    // Double; DATE, TIME, DATETIME and TIMESTAMP are Time; BLOB, OLEOBJECT
    // and BINARY are OleObject; TEXT, CHAR, VARCHAR, CLOB and MEMO are Text;
    // anything else (an empty type too) is Other. Our own schemas declare
    // yes/no columns as INTEGER, so they count as Int on both sides and are
    // copied like any integer.
    enum class TypeClass { Int, YesNo, Double, Time, Counter, OleObject, Text, Other };
    static TypeClass typeClass(const QString& declaredType, bool rowidAlias);

    // The columns of `table` in `targetSchema`, in order, that `sourceSchema`'s
    // table of the same name has with the same type class, quoted and joined
    // with ",". Both schemas are reached through one connection.
    static QString columnList(Database& db, const QString& table, const QString& targetSchema,
                              const QString& sourceSchema);

    // Compares "%d.%d.%d.%d" texts part by part as numbers (missing or
    // non-numeric parts count as 0): <0, 0 or >0.
    static int compareVersions(const QString& a, const QString& b);

    // Brings one stored project file (absolute or ".\"-relative) up to the
    // program version. Nothing happens when it is current, newer than the
    // program, or no project-file task lies between its version and the
    // program's. Returns false when the file could not be read or the
    // upgrade failed; the stored file is then unchanged. Shows nothing.
    bool UpgradeItem(const QString& path);
    // The same for a working copy, leaving every stored file alone: the
    // upgraded data goes into a fresh working copy whose path is returned
    // (the caller removes it). `workingCopy` itself is returned when nothing
    // is to be applied (current, newer, no task, or the software information
    // is not open); an empty text when it could not be read or the upgrade
    // failed.
    QString upgradeWorkingCopy(const QString& workingCopy);

    // Rebuilds the management working copy from the management template,
    // keeping its data (a template table that ships rows keeps them; glBGBH
    // always comes from the template), and reopens `acSys` on it. With
    // `withWait` under the wait window "正在转换管理库，请稍等...". Any
    // failure shows "转换时出错，请检查！" (caption "提示信息") and leaves the
    // management database as it was.
    bool UpgradeManageDBA(bool withWait = true);

    // Gives the catalogue (glXMGL) and the adjustment rules (glDETZ) of an
    // older management database a key
    // that is never reused (AUTOINCREMENT), keeping every row and index: an
    // open window and the open list refer to nodes by ID, and a rebuild
    // must not hand an old ID to another project. Nothing happens when the
    // key is already of that kind. Returns false with `error` (and the
    // database unchanged) on failure.
    bool upgradeCatalogueKeys(QString* error = nullptr);

    // At login: true when glYHJS is missing, or when glVer has rows, none of
    // them the program version, and the program version's GXNR holds "0".
    bool needsManagementUpgrade();
    // Records the program version in glVer (updating its rows, or adding one
    // to an empty table).
    bool setManagementVersion();

private:
    TDM& dm_;
};

} // namespace quarno
