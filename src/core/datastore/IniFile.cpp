/*
 * Keeps an INI file in memory as a list of sections, each a list of lines that remember their raw
 * text, so saving writes back comments, blank lines and layout; only key lines are rewritten as
 * key=value. After parse, the first section has an empty name and holds the lines before any
 * header. Lookups match section and key names case-insensitively and take the first match. load
 * decodes through decodeLocalText, while save writes UTF-8 through QSaveFile.
 */
#include "IniFile.h"

#include "TextCodec.h"

#include <QFile>
#include <QSaveFile>

namespace quarno {

// path_ is stored and the sections are cleared even when opening fails, so a later save() without
// a path writes an empty document to that path.
bool IniFile::load(const QString& path) {
    path_ = path;
    sections_.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    parse(decodeLocalText(f.readAll()));
    return true;
}

// Splitting on "\n" and chopping "\r" accepts both line endings. A bracketed line opens a section
// under its trimmed name. Blank lines, comments starting with ";" or "#", and lines without a key
// keep only their raw text.
void IniFile::parse(const QString& text) {
    sections_.clear();
    sections_.push_back(Section{});
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString raw = lines[i];
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        // split leaves one empty string after a final newline; dropping it keeps each load and
        // save round trip from adding a blank line.
        if (i == lines.size() - 1 && raw.isEmpty())
            break; // the newline that ends the file
        const QString t = raw.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            sections_.push_back(Section{t.mid(1, t.size() - 2).trimmed(), {}});
            continue;
        }
        Line line;
        line.raw = raw;
        if (!t.isEmpty() && !t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#'))) {
            const int eq = t.indexOf(QLatin1Char('='));
            // eq > 0 requires a non-empty key, so "=x" stays a raw line. Only the first "="
            // splits, so values may contain "=".
            if (eq > 0) {
                line.key = t.left(eq).trimmed();
                line.value = t.mid(eq + 1).trimmed();
            }
        }
        sections_.back().lines.push_back(line);
    }
}

// Key lines are written as key=value, losing the spacing around "=". The leading unnamed section
// gets no header and is skipped when empty; every line ends with "\n".
QString IniFile::toText() const {
    QString out;
    for (const Section& s : sections_) {
        if (s.name.isEmpty() && s.lines.empty())
            continue;
        if (!s.name.isEmpty())
            out += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const Line& l : s.lines) {
            if (l.key.isEmpty())
                out += l.raw + QLatin1Char('\n');
            else
                out += l.key + QLatin1Char('=') + l.value + QLatin1Char('\n');
        }
    }
    return out;
}

bool IniFile::save(const QString& path) const {
    const QString target = path.isEmpty() ? path_ : path;
    if (target.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so after a
    // short write, cancelWriting leaves the old file in place.
    QSaveFile f(target);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = toText().toUtf8();
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// The unnamed leading section is never matched, not even for an empty name.
IniFile::Section* IniFile::findSection(const QString& name) {
    for (Section& s : sections_)
        if (!s.name.isEmpty() && s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const IniFile::Section* IniFile::findSection(const QString& name) const {
    // Reuses the non-const search, which only reads.
    return const_cast<IniFile*>(this)->findSection(name);
}

bool IniFile::contains(const QString& section, const QString& key) const {
    if (const Section* s = findSection(section))
        for (const Line& l : s->lines)
            if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QString IniFile::value(const QString& section, const QString& key, const QString& defaultValue) const {
    if (const Section* s = findSection(section))
        for (const Line& l : s->lines)
            if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0)
                return l.value;
    return defaultValue;
}

// toInt fails on empty or non-numeric text, so a missing key gives the default.
int IniFile::intValue(const QString& section, const QString& key, int defaultValue) const {
    bool ok = false;
    const int v = value(section, key).toInt(&ok);
    return ok ? v : defaultValue;
}

double IniFile::doubleValue(const QString& section, const QString& key, double defaultValue) const {
    bool ok = false;
    const double v = value(section, key).toDouble(&ok);
    return ok ? v : defaultValue;
}

bool IniFile::boolValue(const QString& section, const QString& key, bool defaultValue) const {
    // True for "-1", "1" or "true" and false for "0" or "false", compared after trimming and
    // lowering case. Anything else, including a missing key read as empty, gives the default.
    const QString v = value(section, key).trimmed().toLower();
    if (v == QLatin1String("-1") || v == QLatin1String("1") || v == QLatin1String("true"))
        return true;
    if (v == QLatin1String("0") || v == QLatin1String("false"))
        return false;
    return defaultValue;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    // Updates the first matching key in place and keeps its position; otherwise creates the
    // section at the end if needed and inserts the key.
    Section* s = findSection(section);
    if (!s) {
        sections_.push_back(Section{section, {}});
        s = &sections_.back();
    }
    for (Line& l : s->lines) {
        if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0) {
            l.value = value;
            return;
        }
    }
    // New keys go after the last key of the section, before trailing blanks.
    auto pos = s->lines.end();
    while (pos != s->lines.begin() && std::prev(pos)->key.isEmpty() &&
           std::prev(pos)->raw.trimmed().isEmpty())
        --pos;
    s->lines.insert(pos, Line{key, value, QString()});
}

void IniFile::remove(const QString& section, const QString& key) {
    // Removes every matching key line in the section, not only the first; comments and blank lines
    // stay.
    if (Section* s = findSection(section))
        std::erase_if(s->lines, [&](const Line& l) {
            return !l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0;
        });
}

QStringList IniFile::sections() const {
    QStringList out;
    for (const Section& s : sections_)
        if (!s.name.isEmpty())
            out << s.name;
    return out;
}

QStringList IniFile::keys(const QString& section) const {
    QStringList out;
    if (const Section* s = findSection(section))
        for (const Line& l : s->lines)
            if (!l.key.isEmpty())
                out << l.key;
    return out;
}

QString readIniValue(const QString& path, const QString& section, const QString& key,
                     const QString& defaultValue) {
    IniFile ini(path);
    return ini.value(section, key, defaultValue);
}

bool writeIniValue(const QString& path, const QString& section, const QString& key, const QString& value) {
    IniFile ini;
    // A load failure is ignored: with no file the document starts empty, so the file is created
    // holding just this section and key.
    ini.load(path);
    ini.setValue(section, key, value);
    return ini.save(path);
}

} // namespace quarno
