/*
 * Builds and reads ZIP packages through libarchive. writePackage streams files or in-memory bytes
 * into a QSaveFile via the writeToSaveFile callback. unpackPackage extracts regular files from ZIP
 * or RAR archives into one folder, within limits. readArchiveMember pulls a single ZIP member into
 * memory. sanitizeFileName and uniqueFileIn turn free text into usable file names and free paths,
 * and unpackPackage relies on the first to reduce each entry to a base name; the deleter structs
 * let unique_ptr free archives and entries on every early return.
 */
#include "Package.h"

#include "TextCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace quarno {

namespace {

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Falls back to a fixed message when there is no archive or libarchive has no error text, so
// callers always get a non-empty reason.
QString archiveError(archive* a) {
    const char* text = a ? archive_error_string(a) : nullptr;
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("压缩文件错误");
}

// Client write callback for archive_write_open2, where `data` is the QSaveFile passed there; a
// short write returns -1, which libarchive takes as a failed write and records in its own error
// state.
la_ssize_t writeToSaveFile(archive*, void* data, const void* buffer, size_t length) {
    auto* file = static_cast<QSaveFile*>(data);
    const qint64 written = file->write(static_cast<const char*>(buffer), qint64(length));
    return written == qint64(length) ? la_ssize_t(written) : -1;
}

// Each entry is a regular file with mode 0644. The header records the size before any data, so the
// bytes written afterwards must match `size` exactly.
bool writeFileHeader(archive* a, const QString& name, qint64 size, qint64 mtime) {
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), size);
    archive_entry_set_mtime(entry.get(), mtime, 0);
    return archive_write_header(a, entry.get()) == ARCHIVE_OK;
}

} // namespace

// Works in a fixed order: replace refused and control characters, trim, drop leading dots and
// blanks, cut, then reject all-underscore results. For example "../a:b" becomes ".._a_b" and then
// "_a_b". ".." becomes empty, and an empty text comes back empty.
QString sanitizeFileName(const QString& text, int maxLength) {
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f || refused.contains(c)) ? QLatin1Char('_') : c;
    out = out.trimmed();
    int lead = 0;
    while (lead < out.size() && (out[lead] == QLatin1Char('.') || out[lead].isSpace()))
        ++lead;
    out = out.mid(lead);
    // Trimmed again after cutting so a cut inside a run of blanks leaves no trailing space; a
    // maxLength of zero or less means no cut.
    if (maxLength > 0 && out.size() > maxLength)
        out = out.left(maxLength).trimmed();
    // A name of underscores only is what was left of separators: nothing usable.
    if (out.count(QLatin1Char('_')) == out.size())
        return QString();
    return out;
}

// The suffix is the part after the last dot, so for "a.tar.gz" the first candidate is
// "a.tar-01.gz" and for "notes" it is "notes-01". Numbers have at least two digits, and the loop
// returns the first name that does not exist at the moment of its check.
QString uniqueFileIn(const QString& folder, const QString& name) {
    const QString dir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!QFileInfo::exists(dir + name))
        return dir + name;
    const QFileInfo info(name);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stem = info.suffix().isEmpty() ? name : name.left(name.size() - suffix.size());
    for (int n = 1;; ++n) {
        const QString candidate = dir + stem + QStringLiteral("-%1").arg(n, 2, 10, QLatin1Char('0')) + suffix;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// Entries go in list order. Every failure returns before out.commit(), and an uncommitted
// QSaveFile discards its temporary file when it goes out of scope, so the target is left as it
// was.
bool writePackage(const QString& target, const QList<PackageEntry>& entries, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    std::unique_ptr<archive, WriteCloser> a(archive_write_new());
    archive_write_set_format_zip(a.get());
    // Entry names as UTF-8 with the format's UTF-8 mark, whatever the locale.
    archive_write_set_format_option(a.get(), "zip", "hdrcharset", "UTF-8");
    // Stops libarchive from padding the last block, so the file ends where the ZIP data ends.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (archive_write_open2(a.get(), &out, nullptr, writeToSaveFile, nullptr, nullptr) != ARCHIVE_OK)
        return fail(archiveError(a.get()));

    // One 64 KiB buffer reused for every file entry.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (const PackageEntry& e : entries) {
        // In-memory entries get the current time as modification time; an empty data array writes
        // the header only.
        if (e.sourcePath.isEmpty()) {
            if (!writeFileHeader(a.get(), e.entryName, e.data.size(), QDateTime::currentSecsSinceEpoch()) ||
                (!e.data.isEmpty() && archive_write_data(a.get(), e.data.constData(),
                                                         size_t(e.data.size())) != la_ssize_t(e.data.size())))
                return fail(archiveError(a.get()));
            continue;
        }
        QFile in(e.sourcePath);
        if (!in.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: %2").arg(e.sourcePath, in.errorString()));
        // The header takes the size the file has at this moment; the copy loop below must deliver
        // exactly that many bytes.
        if (!writeFileHeader(a.get(), e.entryName, in.size(),
                             QFileInfo(in).lastModified().toSecsSinceEpoch()))
            return fail(archiveError(a.get()));
        qint64 copied = 0;
        while (!in.atEnd()) {
            const qint64 n = in.read(buffer.data(), buffer.size());
            if (n < 0)
                return fail(in.errorString());
            if (archive_write_data(a.get(), buffer.constData(), size_t(n)) != la_ssize_t(n))
                return fail(archiveError(a.get()));
            copied += n;
        }
        // A file that shrank while being read would leave the entry shorter than its header says,
        // so the whole package is abandoned.
        if (copied != in.size())
            return fail(QStringLiteral("%1: 读取不完整").arg(e.sourcePath));
    }
    // The central directory is written on close: a close with an error
    // means the package is unusable, so it never replaces anything.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return fail(archiveError(a.get()));
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

// Every failure goes through fail, which deletes each file listed in result.files, clears that
// list and sets ok to false; skipped keeps its names. A name joins result.files only after its
// NewOnly open succeeded, so a file that already existed in the folder is never removed by this
// cleanup.
UnpackResult unpackPackage(const QString& archivePath, const QString& folder, const UnpackLimits& limits) {
    UnpackResult result;
    const QString dir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    auto fail = [&](const QString& why) {
        for (const QString& name : std::as_const(result.files))
            QFile::remove(dir + name);
        result.files.clear();
        result.ok = false;
        result.error = why;
        return result;
    };
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("目标目录不存在"));

    std::unique_ptr<archive, ReadCloser> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(archivePath).constData(), 1 << 16) !=
        ARCHIVE_OK)
        return fail(archiveError(a.get()));

    QSet<QString> taken;
    qint64 total = 0;
    int count = 0;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    archive_entry* entry = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF)
            break;
        // Warnings are tolerated; only codes below ARCHIVE_WARN (failed or fatal) end the unpack.
        if (rc < ARCHIVE_WARN)
            return fail(archiveError(a.get()));
        // The counter includes directories and skipped entries, so with maxEntries 10000 the
        // 10001st header of any kind fails the whole archive.
        if (++count > limits.maxEntries)
            return fail(QStringLiteral("压缩文件中的文件过多"));

        // The stored bytes as they are: UTF-8 when the entry carries the
        // mark (or a Linux tool wrote it), GBK from Windows tools otherwise.
        const char* raw = archive_entry_pathname(entry);
        const QString name = raw ? decodeLocalText(QByteArray(raw)) : QString();
        const QString display = name.isEmpty() ? QStringLiteral("(无名)") : name;
        // Directories are dropped silently because only base names are kept; links and other
        // special entries are listed as skipped.
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) ||
            archive_entry_symlink(entry)) {
            if (archive_entry_filetype(entry) != AE_IFDIR)
                result.skipped << display;
            continue;
        }
        // Backslashes count as separators too, so "a\..\b" is seen to contain a ".." step. The
        // absolute test catches both "/x" and drive forms such as "C:x".
        QString normal = name;
        normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QStringList steps = normal.split(QLatin1Char('/'));
        const bool absolute =
            normal.startsWith(QLatin1Char('/')) || (normal.size() > 1 && normal[1] == QLatin1Char(':'));
        // Only the last step survives, so "docs/sub/plan.txt" becomes "plan.txt". A name ending in
        // a separator gives an empty base and is skipped.
        const QString base = sanitizeFileName(steps.last(), 120);
        if (absolute || steps.contains(QStringLiteral("..")) || base.isEmpty() ||
            taken.contains(base.toLower())) {
            result.skipped << display;
            continue;
        }
        // Declared sizes are only a first check; the bytes are counted too.
        if (archive_entry_size_is_set(entry) && total + archive_entry_size(entry) > limits.maxTotalBytes)
            return fail(QStringLiteral("压缩文件解压后过大"));

        QFile out(dir + base);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(QStringLiteral("%1: %2").arg(base, out.errorString()));
        // Recorded before any data is copied, so a failure during the copy also removes this
        // partly written file.
        taken.insert(base.toLower());
        result.files << base;
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer.data(), size_t(buffer.size()));
            if (n == 0)
                break;
            if (n < 0)
                return fail(archiveError(a.get()));
            // Counting the bytes actually decompressed catches entries whose declared size is
            // absent or false.
            total += n;
            if (total > limits.maxTotalBytes)
                return fail(QStringLiteral("压缩文件解压后过大"));
            if (out.write(buffer.constData(), n) != n)
                return fail(out.errorString());
        }
        if (!out.flush())
            return fail(out.errorString());
    }
    result.ok = true;
    return result;
}

// Scans ZIP headers in order and takes the first whose decoded name equals `name` exactly, with
// case and separators included. An unopenable archive, a missing name or a member above maxBytes
// all return an empty array with found false. The header loop ends at the first result other than
// ARCHIVE_OK.
QByteArray readArchiveMember(const QString& archivePath, const QString& name, bool* found, qint64 maxBytes) {
    if (found)
        *found = false;
    std::unique_ptr<archive, ReadCloser> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(archivePath).constData(), 1 << 16) !=
        ARCHIVE_OK)
        return {};
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        const char* raw = archive_entry_pathname(entry);
        if (!raw || decodeLocalText(QByteArray(raw)) != name)
            continue;
        QByteArray data;
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer.data(), size_t(buffer.size()));
            if (n <= 0)
                break;
            data.append(buffer.constData(), n);
            // Checked after each append, so memory can briefly hold up to one 64 KiB buffer beyond
            // maxBytes.
            if (data.size() > maxBytes)
                return {};
        }
        if (found)
            *found = true;
        return data;
    }
    return {};
}

} // namespace quarno
