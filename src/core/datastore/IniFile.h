#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace quarno {

// A small INI reader and writer. Unlike QSettings it keeps Chinese section
// and key names readable in the file, reads GBK files as well as UTF-8,
// keeps comments and the order of sections and keys, and writes UTF-8
// atomically.
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(const QString& path) { load(path); }

    // Reads the file; a missing file gives an empty document and false.
    bool load(const QString& path);
    void parse(const QString& text);
    // Writes to the path given, or to the loaded one. Returns false on failure.
    bool save(const QString& path = QString()) const;
    QString toText() const;

    QString path() const { return path_; }

    bool contains(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    int intValue(const QString& section, const QString& key, int defaultValue) const;
    double doubleValue(const QString& section, const QString& key, double defaultValue) const;
    // "-1", "1", "true" read as true; "0", "false" as false.
    bool boolValue(const QString& section, const QString& key, bool defaultValue) const;

    void setValue(const QString& section, const QString& key, const QString& value);
    void remove(const QString& section, const QString& key);

    QStringList sections() const;
    QStringList keys(const QString& section) const;

private:
    struct Line {
        QString key; // empty for comments and blank lines
        QString value;
        QString raw;
    };
    struct Section {
        QString name; // empty for lines before the first section
        std::vector<Line> lines;
    };
    Section* findSection(const QString& name);
    const Section* findSection(const QString& name) const;

    QString path_;
    std::vector<Section> sections_;
};

// Reads one value from an INI file without keeping the document.
QString readIniValue(const QString& path, const QString& section, const QString& key,
                     const QString& defaultValue = QString());
// Changes one value in an INI file, keeping the rest of it.
bool writeIniValue(const QString& path, const QString& section, const QString& key, const QString& value);

} // namespace quarno
