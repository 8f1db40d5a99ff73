/*
 * Reads and writes a work's parameters, which are name/value text rows in GCCS keyed by GCID, and
 * locates the fee templates kept beside the quota library. A read falls back to the default listed
 * in workParameterDefs when the work has no row for the name. When a name has several rows, the
 * one with the highest rowid wins. Writes go through SetWorkParameter, which replaces every row of
 * a name. seedWorkParameters and writeSettingsToWork feed it config.ini values converted to the
 * GCCS form. copyVariantsForward copies the working variant's columns into their later twins
 * across the budget tables.
 */
#include "WorkParameters.h"

#include "IniFile.h"
#include "QuotaLibrary.h"
#include "StoredFiles.h"
#include "TDM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cmath>
#include <limits>

namespace quarno {

// Any text other than the two known departments, an empty one included, gives the plain variant:
// an empty prefix and both numbers 0.
Variant Variant::fromDepartment(const QString& sybm) {
    if (sybm == QStringLiteral("工程部"))
        return {QStringLiteral("cs"), 19, 1};
    if (sybm == QStringLiteral("审计部"))
        return {QStringLiteral("sj"), 29, 2};
    return {QString(), 0, 0};
}

// The SYBM value is trimmed first, so spaces around it in config.ini still select a department.
Variant Variant::fromConfig(const IniFile& config) {
    return fromDepartment(config.value(QStringLiteral("综合设置"), QStringLiteral("SYBM")).trimmed());
}

QStringList constructionAreas() {
    return {QStringLiteral("普通地区"),
            QStringLiteral("海拔高程(2000米以上)"),
            QStringLiteral("海拔高程(3000米以上)"),
            QStringLiteral("海拔高程(4000米以上)"),
            QStringLiteral("原始森林(室外)及沼泽地区"),
            QStringLiteral("非固定沙漠地带，室外施工")};
}

// Built once on the first call; findWorkParameter hands out pointers into this vector, which is
// never changed afterwards. Boolean defaults are in the GCCS form, "-1" for on.
const std::vector<WorkParameterDef>& workParameterDefs() {
    using T = ParameterType;
    static const std::vector<WorkParameterDef> defs = {
        {"xxSGDQ", T::Integer, "0"},   {"xxSGJL", T::Number, "0"},    {"xxJQYBF", T::Boolean, "0"},
        {"xxYBFFL", T::Number, "0"},   {"xxJQJSLS", T::Boolean, "0"}, {"xxJSLSFL", T::Number, "0"},
        {"b2QFBBM", T::Text, ""},      {"b2GRBL", T::Number, "100"},  {"b2CQBL", T::Number, "100"},
        {"b2SWBL", T::Number, "100"},  {"b2DQLC", T::Number, "0"},    {"b2DQDW", T::Number, "0"},
        {"b2RGYH", T::Number, "0"},    {"b2JXYH", T::Number, "0"},    {"b2YBYH", T::Number, "0"},
        {"b2KCGDL", T::Boolean, "-1"}, {"b3XGRTZ", T::Boolean, "-1"}, {"b3JDDW", T::Integer, "0"},
        {"b4YJQC", T::Boolean, "0"},   {"b4CLXSW", T::Integer, "2"},  {"b4BAZSB", T::Boolean, "0"},
        {"b4GLDSB", T::Boolean, "0"},  {"b4FXZC", T::Boolean, "-1"},  {"b4CCZLJ", T::Boolean, "-1"},
        {"b4HZLQZ", T::Boolean, "0"},  {"b4JGYG", T::Boolean, "-1"},  {"b4JQJGC", T::Boolean, "0"},
        {"b4WBBZ", T::Text, ""},       {"b4WBHL", T::Number, "0"},    {"b5QTFBBM", T::Text, ""},
        {"b5XXJZF", T::Boolean, "0"},  {"b5CKJD", T::Integer, "0"},   {"b5CKGD1", T::Number, "0"},
        {"b5CKGD2", T::Number, "0"},   {"b5CKXL1", T::Number, "0"},   {"b5CKXL2", T::Number, "0"},
        {"b5CKXL3", T::Number, "0"},   {"b5CKXL4", T::Number, "0"},   {"b5CKXL5", T::Number, "0"},
        {"b5CKXL6", T::Number, "0"},   {"b5CKXL7", T::Number, "0"},   {"b5CKSB1", T::Number, "0"},
        {"b5CKSB2", T::Number, "0"},   {"b5CKSB3", T::Number, "0"},   {"b5CKSB4", T::Number, "0"},
        {"b5CKSB5", T::Number, "0"},   {"b5CKSB6", T::Number, "0"},   {"b5CKSB7", T::Number, "0"},
        {"b5CKSB8", T::Number, "0"},   {"b5CKSB9", T::Number, "0"},
    };
    return defs;
}

// Linear search by exact, case-sensitive name; an unknown name gives nullptr, which the readers
// turn into an empty default.
const WorkParameterDef* findWorkParameter(const QString& name) {
    for (const auto& def : workParameterDefs())
        if (name == QLatin1String(def.name))
            return &def;
    return nullptr;
}

// Takes the row with the highest rowid, so the most recently inserted row wins if a name was
// stored twice. Without a row the text is the key's default, or empty for a name not in
// workParameterDefs; `found` reports false in both cases.
QString workParameterText(Database& db, qint64 gcid, const QString& name, bool* found) {
    const QueryResult r = db.query(
        QStringLiteral("SELECT csValue FROM GCCS WHERE GCID=?1 AND csName=?2 ORDER BY rowid DESC LIMIT 1"),
        {gcid, name});
    if (found)
        *found = !r.isEmpty();
    if (!r.isEmpty())
        return r.rows[0][0].toString();
    const WorkParameterDef* def = findWorkParameter(name);
    return def ? QString::fromUtf8(def->defaultValue) : QString();
}

namespace {
// Accepts "true" in any case or any number other than zero: "-1", "1" and "2" are on; "0", "",
// "false" and other text are off.
bool textToBool(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && v != 0;
}
} // namespace

bool workParameterBool(Database& db, qint64 gcid, const QString& name) {
    return textToBool(workParameterText(db, gcid, name));
}

double workParameterNumber(Database& db, qint64 gcid, const QString& name) {
    return workParameterText(db, gcid, name).trimmed().toDouble();
}

int workParameterInt(Database& db, qint64 gcid, const QString& name) {
    // A stored file may hold anything: a value no int can hold counts as none.
    const double v = workParameterNumber(db, gcid, name);
    if (!std::isfinite(v) || v >= double(std::numeric_limits<int>::max()) ||
        v <= double(std::numeric_limits<int>::min()))
        return 0;
    // Text that is not a number has already read as 0; otherwise qRound rounds halves away from
    // zero, so "2.5" gives 3 and "-2.5" gives -3.
    return qRound(v);
}

// Differs from workParameterBool only when the row is missing: b2KCGDL, whose default is "-1",
// reads true there but false here.
bool workParameterFlag(Database& db, qint64 gcid, const QString& name) {
    bool found = false;
    const QString text = workParameterText(db, gcid, name, &found);
    return found && textToBool(text);
}

QString boolText(bool value) {
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

// The delete removes every row of the name for this work, duplicates included, so after the insert
// the name has a single row.
void SetWorkParameter(TDM& dm, Database& db, qint64 gcid, const QString& name, const QString& value) {
    AllOrNothing tx(db); // never the old value gone without the new one
    dm.ExecSQL(db, QStringLiteral("DELETE FROM GCCS WHERE GCID=?1 AND csName=?2"), {gcid, name});
    dm.ExecSQL(db, QStringLiteral("INSERT INTO GCCS(GCID,csName,csValue) VALUES(?1,?2,?3)"),
               {gcid, name, value});
    tx.commit();
}

namespace {
struct ConfigKey {
    const char* section;
    const char* key;
};

// config.ini keys copied into a work; section and key as the settings dialog writes them.
const std::vector<ConfigKey>& configWorkKeys() {
    static const std::vector<ConfigKey> keys = {
        {"表二设置", "b2KCGDL"}, {"表三设置", "b3XGRTZ"}, {"表三设置", "b3JDDW"},  {"表四设置", "b4YJQC"},
        {"表四设置", "b4CLXSW"}, {"表四设置", "b4BAZSB"}, {"表四设置", "b4GLDSB"}, {"表四设置", "b4FXZC"},
        {"表四设置", "b4CCZLJ"}, {"表四设置", "b4HZLQZ"},
    };
    return keys;
}

QString configValueForWork(const IniFile& config, const ConfigKey& k) {
    const QString name = QString::fromUtf8(k.key);
    const WorkParameterDef* def = findWorkParameter(name);
    const QString fallback = def ? QString::fromUtf8(def->defaultValue) : QString();
    if (def && def->type == ParameterType::Boolean) {
        // config.ini writes Booleans as 1/0, GCCS as -1/0.
        const bool dflt = textToBool(fallback);
        return boolText(config.boolValue(QString::fromUtf8(k.section), name, dflt));
    }
    const QString v = config.value(QString::fromUtf8(k.section), name, fallback).trimmed();
    return v.isEmpty() ? fallback : v;
}
} // namespace

void seedWorkParameters(TDM& dm, Database& db, qint64 gcid, const IniFile& config) {
    AllOrNothing tx(db);
    for (const auto& k : configWorkKeys())
        SetWorkParameter(dm, db, gcid, QString::fromUtf8(k.key), configValueForWork(config, k));
    SetWorkParameter(dm, db, gcid, QStringLiteral("b4JGYG"), QStringLiteral("-1"));
    SetWorkParameter(dm, db, gcid, QStringLiteral("b4JQJGC"), QStringLiteral("0"));
    tx.commit();
}

// Unlike seedWorkParameters, it also writes b5XXJZF, read from section 表五设置, and leaves b4JGYG and
// b4JQJGC as they are.
void writeSettingsToWork(TDM& dm, Database& db, qint64 gcid, const IniFile& config) {
    AllOrNothing tx(db);
    for (const auto& k : configWorkKeys())
        SetWorkParameter(dm, db, gcid, QString::fromUtf8(k.key), configValueForWork(config, k));
    SetWorkParameter(dm, db, gcid, QStringLiteral("b5XXJZF"),
                     configValueForWork(config, ConfigKey{"表五设置", "b5XXJZF"}));
    tx.commit();
}

// Rows come ordered by rowid into a hash, where each later insert overwrites the earlier one. This
// gives the newest-row rule of workParameterText with one query instead of one per name.
WorkSettings WorkSettings::load(Database& db, qint64 gcid) {
    WorkSettings s;
    // One read of all rows; the last row of a name wins as in workParameterText.
    const QueryResult r =
        db.query(QStringLiteral("SELECT csName, csValue FROM GCCS WHERE GCID=?1 ORDER BY rowid"), {gcid});
    QHash<QString, QString> values;
    for (const auto& row : r.rows)
        values.insert(row[0].toString(), row[1].toString());
    auto text = [&](const char* name) {
        const QString n = QString::fromUtf8(name);
        if (values.contains(n))
            return values.value(n);
        const WorkParameterDef* def = findWorkParameter(n);
        return def ? QString::fromUtf8(def->defaultValue) : QString();
    };
    auto b = [&](const char* name) { return textToBool(text(name)); };
    // Integers round as in workParameterInt but without its range check; a non-numeric value reads
    // as 0.
    auto i = [&](const char* name) { return qRound(text(name).trimmed().toDouble()); };
    s.xxSGDQ = i("xxSGDQ");
    s.xxSGJL = text("xxSGJL").trimmed().toDouble();
    s.b2KCGDL = b("b2KCGDL");
    s.b3XGRTZ = b("b3XGRTZ");
    s.b3JDDW = i("b3JDDW");
    s.b4YJQC = b("b4YJQC");
    s.b4CLXSW = i("b4CLXSW");
    s.b4BAZSB = b("b4BAZSB");
    s.b4GLDSB = b("b4GLDSB");
    s.b4FXZC = b("b4FXZC");
    s.b4CCZLJ = b("b4CCZLJ");
    s.b4HZLQZ = b("b4HZLQZ");
    s.b5XXJZF = b("b5XXJZF");
    return s;
}

// Empty when feeTemplateFolder gives no folder; otherwise the folder, then "取费文件/", then the
// category, then ".bqf".
QString feeTemplateFile(const QString& libraryFile, const QString& category) {
    const QString folder = feeTemplateFolder(libraryFile);
    return folder.isEmpty() ? QString()
                            : folder + QStringLiteral("取费文件/") + category + QStringLiteral(".bqf");
}

QString otherFeeTemplateFile(const QString& libraryFile) {
    const QString folder = feeTemplateFolder(libraryFile);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("其他费文件/标准.btf");
}

// A missing template folder gives an empty list rather than listing a relative path.
QStringList feeTemplateNames(const QString& libraryFile) {
    const QString folder = feeTemplateFolder(libraryFile);
    if (folder.isEmpty())
        return {};
    return StoredFiles::TraDir(folder + QStringLiteral("取费文件"), QStringLiteral("*.bqf"), false);
}

// Works on a deciphered temporary copy; an empty copy path means deciphering failed, and the error
// then names the stored file.
QueryResult readFeeTemplate(TDM& dm, const QString& storedFile, const QString& table) {
    QueryResult failed;
    failed.ok = false;
    const QString copy = dm.DecDataFile(storedFile);
    if (copy.isEmpty()) {
        failed.error = QStringLiteral("无法读取费用模板：") + storedFile;
        return failed;
    }
    QueryResult result;
    {
        QString error;
        auto db = Database::open(copy, &error, Database::Mode::ReadOnly);
        if (!db) {
            failed.error = error;
            result = failed;
        } else {
            result =
                db->query(QStringLiteral("SELECT * FROM %1 ORDER BY PX, ID").arg(quoteIdentifier(table)));
        }
    }
    QFile::remove(copy);
    return result;
}

// Builds one UPDATE per table. With prefix "" the column SL gives "csSL=SL,sjSL=SL", and with "cs"
// it gives only "sjSL=csSL". The six updates share one AllOrNothing guard, committed after the
// last.
void copyVariantsForward(TDM& dm, Database& db, const QString& prefix) {
    if (prefix == QLatin1String("sj"))
        return;
    struct TableColumns {
        const char* table;
        QStringList columns;
    };
    const TableColumns tables[] = {
        {"B3J", {"SL", "JG", "PG", "JGHJ", "PGHJ", "GLJS", "TZGS"}},
        {"B3Y_B", {"DWYL", "JG", "SL", "JE", "TZGS"}},
        {"B4", {"SL", "JG", "WBJG", "JE", "WBJE"}},
        {"B4_DY", {"SL", "JG", "WBJG", "JE", "WBJE"}},
        {"B2", {"YJ", "FY"}},
        {"B5", {"YJ", "FY"}},
    };
    AllOrNothing tx(db);
    for (const auto& t : tables) {
        QStringList sets;
        for (const QString& c : t.columns) {
            if (prefix.isEmpty())
                sets << QStringLiteral("cs%1=%1").arg(c);
            sets << QStringLiteral("sj%1=%2%1").arg(c, prefix);
        }
        // Table and column names are the program's own; no user text here.
        dm.ExecSQL(db, QStringLiteral("UPDATE %1 SET %2")
                           .arg(QString::fromLatin1(t.table), sets.join(QLatin1Char(','))));
    }
    tx.commit();
}

} // namespace quarno
