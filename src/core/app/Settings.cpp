/*
 * Describes every config.ini key with its section, kind and default, and holds the values as
 * strings in one map that starts from those defaults. Settings loads from and saves to the ini
 * file, and converts between its own "1"/"0" booleans and the "-1"/"0" form used in GCCS rows. The
 * table sections double as per-work parameters: readWorkParameters lays a work's GCCS rows over a
 * Settings, and writeWorkParameters replaces those rows in one transaction.
 */
#include "Settings.h"

#include "Database.h"
#include "IniFile.h"
#include "TDM.h"

namespace quarno {

namespace {
QString s(const char* utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

const QList<ConfigKey>& configKeys() {
    // The list is built on the first call and lives until the program exits, so pointers returned
    // by findConfigKey stay valid. A new key only needs an entry here to be loaded and saved, and
    // also to be stored per work if its section starts with "表".
    static const QList<ConfigKey> keys = {
        {s("综合设置"), s("SYBM"), ConfigKey::Text, QString()},
        {s("综合设置"), s("SSBM"), ConfigKey::Text, QString()},
        {s("综合设置"), s("SYDW"), ConfigKey::Text, QString()},
        {s("综合设置"), s("DEBB"), ConfigKey::Text, s("广电定额2008版")},
        {s("综合设置"), s("GCSJ"), ConfigKey::Bool, s("0")},
        {s("综合设置"), s("ZDBC"), ConfigKey::Bool, s("1")},
        {s("综合设置"), s("AuUp"), ConfigKey::Bool, s("1")},
        {s("综合设置"), s("b2JSDW"), ConfigKey::Bool, s("0")},
        {s("综合设置"), s("b5CZSJF"), ConfigKey::Bool, s("0")},
        {s("综合设置"), s("DefSBCLK"), ConfigKey::Text, QString()},
        {s("综合设置"), s("AutoGotoDEK"), ConfigKey::Bool, s("0")},
        {s("综合设置"), s("ExtItemPath"), ConfigKey::Text, QString()},
        {s("表二设置"), s("b2KCGDL"), ConfigKey::Bool, s("1")},
        {s("表三设置"), s("b3XGRTZ"), ConfigKey::Bool, s("1")},
        {s("表三设置"), s("b3JDDW"), ConfigKey::Int, s("0")},
        {s("表四设置"), s("b4YJQC"), ConfigKey::Bool, s("0")},
        {s("表四设置"), s("b4CLXSW"), ConfigKey::Int, s("2")},
        {s("表四设置"), s("b4BAZSB"), ConfigKey::Bool, s("0")},
        {s("表四设置"), s("b4GLDSB"), ConfigKey::Bool, s("0")},
        {s("表四设置"), s("b4FXZC"), ConfigKey::Bool, s("1")},
        {s("表四设置"), s("b4CCZLJ"), ConfigKey::Bool, s("1")},
        {s("表四设置"), s("b4HZLQZ"), ConfigKey::Bool, s("0")},
        {s("表五设置"), s("b5XXJZF"), ConfigKey::Bool, s("0")},
        {s("预览打印"), s("dyBBMB"), ConfigKey::Text, s("A4横向模板")},
        {s("预览打印"), s("dyDYWL"), ConfigKey::Bool, s("0")},
    };
    return keys;
}

const ConfigKey* findConfigKey(const QString& key) {
    for (const ConfigKey& k : configKeys())
        if (k.key == key)
            return &k;
    return nullptr;
}

QStringList workParameterKeys() {
    QStringList out;
    for (const ConfigKey& k : configKeys())
        if (k.section.startsWith(s("表")))
            out << k.key;
    return out;
}

Settings::Settings() {
    for (const ConfigKey& k : configKeys())
        values_[k.key] = k.defaultValue;
}

Settings Settings::load(const QString& configFile) {
    Settings out;
    const IniFile ini(configFile);
    for (const ConfigKey& k : configKeys()) {
        // A key the file lacks keeps the default set by the constructor; a Text key that is
        // present takes the file's value as it is.
        if (!ini.contains(k.section, k.key))
            continue;
        switch (k.kind) {
        case ConfigKey::Bool:
            out.setFlag(k.key, ini.boolValue(k.section, k.key, k.defaultValue == QLatin1String("1")));
            break;
        case ConfigKey::Int:
            out.setNumber(k.key, ini.intValue(k.section, k.key, k.defaultValue.toInt()));
            break;
        case ConfigKey::Text:
            out.setText(k.key, ini.value(k.section, k.key));
            break;
        }
    }
    return out;
}

bool Settings::save(const QString& configFile) const {
    IniFile ini(configFile);
    for (const ConfigKey& k : configKeys())
        ini.setValue(k.section, k.key, values_.value(k.key));
    return ini.save(configFile);
}

bool Settings::flag(const QString& key) const {
    const QString v = values_.value(key).trimmed().toLower();
    // Only "1", "-1" and "true" count as on, in any letter case and ignoring blanks around them;
    // empty or unknown text is off.
    return v == QLatin1String("1") || v == QLatin1String("-1") || v == QLatin1String("true");
}

QString Settings::variantPrefixFor(const QString& department) {
    if (department == s("工程部"))
        return QStringLiteral("cs");
    if (department == s("审计部"))
        return QStringLiteral("sj");
    return QString();
}

QString Settings::workParameterValue(const QString& key) const {
    const ConfigKey* k = findConfigKey(key);
    // For example, b2KCGDL held as "1" is returned as "-1". An unknown key falls through to the
    // map and gives empty.
    if (k && k->kind == ConfigKey::Bool)
        return flag(key) ? QStringLiteral("-1") : QStringLiteral("0");
    return values_.value(key);
}

void Settings::setFromWorkParameter(const QString& key, const QString& csValue) {
    const ConfigKey* k = findConfigKey(key);
    // Keys outside configKeys are ignored, so a GCCS row cannot add a key to the map.
    if (!k)
        return;
    if (k->kind == ConfigKey::Bool) {
        const QString v = csValue.trimmed().toLower();
        setFlag(key, v == QLatin1String("-1") || v == QLatin1String("1") || v == QLatin1String("true"));
    } else if (k->kind == ConfigKey::Int) {
        // Text that is not a number becomes 0.
        setNumber(key, csValue.trimmed().toInt());
    } else {
        setText(key, csValue);
    }
}

QStringList readWorkParameters(Database& project, int workId, Settings& settings) {
    QStringList found;
    const QStringList keys = workParameterKeys();
    const QueryResult r =
        project.query(QStringLiteral("select csName,csValue from GCCS where GCID=?1"), {workId});
    for (const QVariantList& row : r.rows) {
        const QString key = row[0].toString();
        // Rows whose name is not a table key are skipped and are not reported as found.
        if (!keys.contains(key))
            continue;
        settings.setFromWorkParameter(key, row[1].toString());
        found << key;
    }
    return found;
}

bool writeWorkParameters(TDM& dm, Database& project, int workId, const Settings& settings,
                         const QStringList& keys) {
    const QStringList list = keys.isEmpty() ? workParameterKeys() : keys;
    bool all = true;
    AllOrNothing tx(project);
    for (const QString& key : list) {
        // The statement runs before `&& all` is evaluated, so a failed key does not stop the
        // remaining keys from being written; `all` only records the failure.
        all = dm.ExecSQL(project, QStringLiteral("delete from GCCS where GCID=?1 and csName=?2"),
                         {workId, key}) &&
              all;
        all = dm.ExecSQL(project, QStringLiteral("insert into GCCS(GCID,csName,csValue) values(?1,?2,?3)"),
                         {workId, key, settings.workParameterValue(key)}) &&
              all;
    }
    // Commit is attempted only when every statement succeeded, because && stops at a false `all`.
    return all && tx.commit();
}

} // namespace quarno
