#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace quarno {

// A file name made from a project name or other user or database text:
// path separators, characters a file system refuses (/ \ : * ? " < > |)
// and control characters become "_", leading dots and surrounding blanks
// go, and the result is cut to `maxLength` characters. An empty text
// comes back when nothing usable remains; callers refuse it.
QString sanitizeFileName(const QString& text, int maxLength = 80);

// `folder` + `name` when free, otherwise the first free "stem-NN.ext".
QString uniqueFileIn(const QString& folder, const QString& name);

// One file to put into a package under an entry name at its root: the
// file at `sourcePath`, or, when that is empty, the bytes of `data`.
struct PackageEntry {
    PackageEntry(QString source, QString entry)
        : sourcePath(std::move(source)), entryName(std::move(entry)) {}
    static PackageEntry fromData(QString entry, QByteArray bytes) {
        PackageEntry e(QString(), std::move(entry));
        e.data = std::move(bytes);
        return e;
    }
    QString sourcePath;
    QString entryName;
    QByteArray data;
};

// Writes a ZIP package (UTF-8 entry names) to `target`: the archive goes
// into a temporary file beside it, is closed, checked and only then
// renamed over `target`. Returns false (and `error`) when anything failed;
// `target` is then as it was before.
bool writePackage(const QString& target, const QList<PackageEntry>& entries, QString* error = nullptr);

// Limits against hostile packages.
struct UnpackLimits {
    qint64 maxTotalBytes = qint64(4) << 30; // all entries together
    int maxEntries = 10000;
};

// What unpacking a package gave.
struct UnpackResult {
    bool ok = false;     // the archive could be read to its end within the limits
    QString error;       // why not
    QStringList files;   // names written into the folder, in archive order
    QStringList skipped; // entries refused: links, special files, odd or duplicate names
};

// Unpacks a package (.zip, or .rar as far as libarchive reads it) into the
// existing `folder`. Packages come from elsewhere and are untrusted: only
// regular files are taken, by their base name only, sanitised; entries with
// an absolute path or a ".." step, empty, "." or ".." names and repeated
// names are skipped; an archive above the limits is refused whole. Entry
// names without the UTF-8 mark (made by Windows tools) are read as GBK.
// Nothing is ever written outside `folder`; on failure the files written so
// far are removed again.
UnpackResult unpackPackage(const QString& archive, const QString& folder,
                           const UnpackLimits& limits = UnpackLimits());

// The bytes of one member of a ZIP file (a package, a workbook) named by
// its full entry name; `found` tells whether it was there. For small
// members only: the whole member is read into memory, up to `maxBytes`.
QByteArray readArchiveMember(const QString& archive, const QString& name, bool* found = nullptr,
                             qint64 maxBytes = 64 << 20);

} // namespace quarno
