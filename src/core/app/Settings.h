#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace quarno {

class Database;
class TDM;

// The keys of "config.ini" with their sections, kinds and defaults. Key
// names are unique across sections.
struct ConfigKey {
    enum Kind { Text, Bool, Int };
    QString section;
    QString key;
    Kind kind;
    QString defaultValue; // booleans "1"/"0"
};
const QList<ConfigKey>& configKeys();
const ConfigKey* findConfigKey(const QString& key);

// The keys that also exist per single work as GCCS rows (the sections
// "表二设置" to "表五设置").
QStringList workParameterKeys();

// The settings of "config.ini": every key with its value, defaults filled
// in for keys the file lacks (a missing file gives every default).
class Settings {
public:
    Settings();
    static Settings load(const QString& configFile);
    // Writes every key into the file, keeping its other sections.
    bool save(const QString& configFile) const;

    QString text(const QString& key) const { return values_.value(key); }
    bool flag(const QString& key) const;
    int number(const QString& key) const { return values_.value(key).toInt(); }
    void setText(const QString& key, const QString& value) { values_[key] = value; }
    void setFlag(const QString& key, bool on) {
        values_[key] = on ? QStringLiteral("1") : QStringLiteral("0");
    }
    void setNumber(const QString& key, int value) { values_[key] = QString::number(value); }

    // "cs" for "工程部", "sj" for "审计部", otherwise empty.
    QString variantPrefix() const { return variantPrefixFor(text(QStringLiteral("SYBM"))); }
    static QString variantPrefixFor(const QString& department);

    // The value as a GCCS row holds it: booleans "-1"/"0", integers decimal.
    QString workParameterValue(const QString& key) const;
    void setFromWorkParameter(const QString& key, const QString& csValue);

    bool operator==(const Settings& other) const { return values_ == other.values_; }

private:
    QMap<QString, QString> values_;
};

// Per single work parameters (GCCS of a project database).
//
// The calculation reads these rows; they are written here so that the
// settings dialog, new works and any other writer share one rule.
//
// Reads the rows of work `workId` into `settings` (keys without a row keep
// their value). Returns the keys found.
QStringList readWorkParameters(Database& project, int workId, Settings& settings);
// Replaces the rows of `keys` (all table keys when empty) of work `workId`
// with the values of `settings`. A failed statement is shown ("提示") and
// the next key follows. Returns whether every key was written.
bool writeWorkParameters(TDM& dm, Database& project, int workId, const Settings& settings,
                         const QStringList& keys = QStringList());

} // namespace quarno
