// What libfreexl leaves out of a BIFF8 workbook: the cached results of formula cells (it reads
// them as empty), boolean and error cells (it gives their codes as numbers) and merged ranges. A bill whose
// 合价 or 数量 is a formula would otherwise lose its figures, so the Workbook stream is read
// here once more for those records only. Every read is bounds-checked; a file this scan does not
// understand gives no extras and the cells stay as libfreexl read them.

#include "SheetReaderInternal.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <cstring>

namespace quarno::sheets::detail {

namespace {

quint16 u16(const QByteArray& b, qsizetype at) {
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}
quint32 u32(const QByteArray& b, qsizetype at) {
    return quint32(u16(b, at)) | (quint32(u16(b, at + 2)) << 16);
}

constexpr quint32 kEndOfChain = 0xFFFFFFFE;

// The compound file that holds the workbook: sectors, the allocation table and its directory.
class CompoundFile {
public:
    explicit CompoundFile(const QByteArray& file) : file_(file) {}

    // The named stream of the root storage, or an empty array.
    QByteArray stream(const QString& wanted) {
        // A file shorter than one 512-byte sector, or one without the eight-byte signature, yields
        // no stream. The 512 also covers readFat's header reads, the last of which ends at 0x4C +
        // 4 × 109 = 512.
        if (file_.size() < 512 || std::memcmp(file_.constData(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
            return {};
        // The sector size is 2^shift: 9 gives 512 bytes and 12 gives 4096. Any other shift is
        // refused.
        const int shift = u16(file_, 0x1E);
        if (shift != 9 && shift != 12)
            return {};
        sectorSize_ = qsizetype(1) << shift;
        if (!readFat())
            return {};
        // The directory chain is read with size -1, so it runs to the chain's end.
        const QByteArray directory = chain(u32(file_, 0x30), -1);
        // Streams smaller than this cutoff live in 64-byte mini sectors inside the root entry's
        // data, not in whole sectors.
        const quint32 cutoff = u32(file_, 0x38);
        QByteArray root;
        // Each directory entry is 128 bytes, and a partial trailing entry is ignored.
        for (qsizetype at = 0; at + 128 <= directory.size(); at += 128) {
            const int nameBytes = u16(directory, at + 0x40);
            const int type = quint8(directory[at + 0x42]);
            const quint32 start = u32(directory, at + 0x74);
            const qint64 size = u32(directory, at + 0x78);
            // Type 5 is the root entry, whose data holds the mini sectors. It is kept for any
            // small stream that comes after it in the directory.
            if (type == 5) {
                root = chain(start, size);
                continue;
            }
            // Only type 2 entries are candidates. nameBytes counts a two-byte terminator and may
            // be at most 64, so (nameBytes - 2) / 2 gives at most 31 UTF-16 characters.
            if (type != 2 || nameBytes < 2 || nameBytes > 64)
                continue;
            const QString name = QString::fromUtf16(
                reinterpret_cast<const char16_t*>(directory.constData() + at), (nameBytes - 2) / 2);
            if (name.compare(wanted, Qt::CaseInsensitive) != 0)
                continue;
            // This is set before the data is read, so found() stays true even when the chain
            // yields nothing.
            found_ = true;
            if (size >= cutoff)
                return chain(start, size);
            return miniChain(root, start, size);
        }
        return {};
    }
    // Whether the last stream() call found its name, even for an empty stream.
    bool found() const { return found_; }

private:
    // Builds fat_ from the 32-bit entries of every listed FAT sector, joined in order and indexed
    // by sector number.
    bool readFat() {
        QList<quint32> fatSectors;
        // The header holds the first 109 FAT sector numbers. Unused slots are collected too and
        // are later cut off by the count at 0x2C.
        for (int i = 0; i < 109; ++i)
            fatSectors << u32(file_, 0x4C + 4 * i);
        quint32 difat = u32(file_, 0x44);
        // Each further list sector holds sectorSize / 4 - 1 numbers (127 for 512-byte sectors),
        // and its last four bytes link to the next one. The guard stops a list that loops after
        // 100000 sectors.
        for (int guard = 0; difat < kEndOfChain - 2 && guard < 100000; ++guard) {
            // Sector n starts at (n + 1) × sectorSize because the header takes the first slot, so
            // sector 0 of a 512-byte file starts at offset 512.
            const qsizetype at = (qsizetype(difat) + 1) * sectorSize_;
            if (at + sectorSize_ > file_.size())
                return false;
            for (qsizetype k = 0; k + 4 < sectorSize_; k += 4)
                fatSectors << u32(file_, at + k);
            difat = u32(file_, at + sectorSize_ - 4);
        }
        const quint32 count = u32(file_, 0x2C);
        // Only the first count listed sectors are read. A marker or a sector past the end of the
        // file makes the whole table unreadable.
        for (quint32 i = 0; i < count && i < quint32(fatSectors.size()); ++i) {
            const qsizetype at = (qsizetype(fatSectors[i]) + 1) * sectorSize_;
            if (fatSectors[i] >= kEndOfChain - 2 || at + sectorSize_ > file_.size())
                return false;
            for (qsizetype k = 0; k < sectorSize_; k += 4)
                fat_ << u32(file_, at + k);
        }
        miniFatStart_ = u32(file_, 0x3C);
        return !fat_.isEmpty();
    }

    // The sectors of a chain joined; a loop or a sector outside the file ends it.
    QByteArray chain(quint32 sector, qint64 size) const {
        QByteArray out;
        // Steps are capped at the FAT's length so that a cyclic chain ends. A next sector at or
        // past the table's size, kEndOfChain included, ends the chain normally.
        for (qsizetype steps = 0; sector < quint32(fat_.size()) && steps < fat_.size(); ++steps) {
            const qsizetype at = (qsizetype(sector) + 1) * sectorSize_;
            if (at + sectorSize_ > file_.size())
                break;
            out.append(file_.constData() + at, sectorSize_);
            // With a known size, reading stops once enough whole sectors are in, and the excess is
            // cut below. For example, a 700-byte stream reads two 512-byte sectors, truncated to
            // 700.
            if (size >= 0 && out.size() >= size)
                break;
            sector = fat_[sector];
        }
        if (size >= 0 && out.size() > size)
            out.truncate(size);
        return out;
    }

    QByteArray miniChain(const QByteArray& root, quint32 sector, qint64 size) const {
        const QByteArray miniFat = chain(miniFatStart_, -1);
        // Each mini FAT entry is four bytes, so entries bounds both the sector numbers and the
        // number of steps.
        const qsizetype entries = miniFat.size() / 4;
        QByteArray out;
        for (qsizetype steps = 0; sector < quint32(entries) && steps < entries; ++steps) {
            // Mini sector n is the 64 bytes at n × 64 within the root's data.
            const qsizetype at = qsizetype(sector) * 64;
            if (at + 64 > root.size())
                break;
            out.append(root.constData() + at, 64);
            if (out.size() >= size)
                break;
            sector = u32(miniFat, qsizetype(sector) * 4);
        }
        if (out.size() > size)
            out.truncate(size);
        return out;
    }

    // This is a reference, so the bytes passed to the constructor must outlive the object; both
    // callers use a local in the same scope.
    const QByteArray& file_;
    qsizetype sectorSize_ = 512;
    QList<quint32> fat_;
    quint32 miniFatStart_ = kEndOfChain;
    bool found_ = false;
};

// An XLUnicodeString starting at `at` of a record body: 16-bit length, flags, optional run and
// extension counts, then 8- or 16-bit characters.
QString unicodeString(const QByteArray& body, qsizetype at, bool shortLength) {
    // The body must hold the count and the flags byte: 1 + 1 bytes with an 8-bit count, or 2 + 1
    // with a 16-bit one.
    if (at + (shortLength ? 2 : 3) > body.size())
        return {};
    const int count = shortLength ? quint8(body[at]) : u16(body, at);
    at += shortLength ? 1 : 2;
    const quint8 flags = quint8(body[at++]);
    // Flag 0x08 adds a 2-byte run count and flag 0x04 a 4-byte extension size before the
    // characters. Both are skipped, and whatever follows the characters is never read.
    if (flags & 0x08)
        at += 2;
    if (flags & 0x04)
        at += 4;
    const bool wide = flags & 0x01;
    // The character bytes are clamped to what the body still holds. For example, 10 wide
    // characters with 7 bytes left read 3 characters (7 / 2).
    const qsizetype bytes = std::min<qsizetype>(qsizetype(count) * (wide ? 2 : 1), body.size() - at);
    if (bytes <= 0)
        return {};
    if (wide)
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData() + at), bytes / 2);
    return QString::fromLatin1(body.constData() + at, bytes);
}

// Unknown codes also become "#N/A".
QString errorText(int code) {
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    default:
        return QStringLiteral("#N/A");
    }
}

struct Record {
    quint16 type;
    QByteArray body;
};

// The record at `at`, or false at the end of the stream or on a record that overruns it.
bool nextRecord(const QByteArray& stream, qsizetype& at, Record& record) {
    if (at + 4 > stream.size())
        return false;
    record.type = u16(stream, at);
    // The 4-byte header is type, then body length, both little-endian, so one body holds at most
    // 65535 bytes.
    const quint16 length = u16(stream, at + 2);
    if (at + 4 + length > stream.size())
        return false;
    record.body = stream.mid(at + 4, length);
    // `at` advances only when the record fits, so on failure it stays at the record that could not
    // be read.
    at += 4 + length;
    return true;
}

} // namespace

// Only the presence of the named stream matters; its content is discarded.
bool isEncryptedPackage(const QByteArray& file) {
    CompoundFile compound(file);
    compound.stream(QStringLiteral("EncryptedPackage"));
    return compound.found();
}

QList<BiffSheetExtras> scanBiffExtras(const QByteArray& file) {
    CompoundFile compound(file);
    const QByteArray stream = compound.stream(QStringLiteral("Workbook"));
    // Without a readable workbook stream there are no extras, and readXls keeps libfreexl's cells
    // as they are.
    if (stream.isEmpty())
        return {};
    qsizetype at = 0;
    Record record;
    // The globals: BIFF8 only, not encrypted; date system, number formats, cell formats, sheets.
    if (!nextRecord(stream, at, record) || record.type != 0x0809 || record.body.size() < 4 ||
        u16(record.body, 0) != 0x0600)
        return {};
    bool date1904 = false;
    QHash<int, NumberKind> formats;
    QList<int> xfFormats;
    struct Bound {
        QString name;
        quint32 offset;
    };
    QList<Bound> bounds;
    while (nextRecord(stream, at, record) && record.type != 0x000A) {
        const QByteArray& b = record.body;
        switch (record.type) {
        case 0x002F: // FILEPASS
            return {};
        case 0x0022:
            // A nonzero flag selects 1904 serials for serialText.
            date1904 = b.size() >= 2 && u16(b, 0) != 0;
            break;
        case 0x041E:
            if (b.size() >= 2)
                formats.insert(u16(b, 0), classifyFormat(unicodeString(b, 2, false)));
            break;
        case 0x00E0:
            if (b.size() >= 4)
                xfFormats << u16(b, 2);
            break;
        case 0x0085:
            // Offset 0 is the substream's position in the stream, offset 6 the 8-bit-length name,
            // and byte 5 the sheet type.
            if (b.size() >= 6 && quint8(b[5]) == 0) // worksheets only, as libfreexl lists them
                bounds.append({unicodeString(b, 6, true), u32(b, 0)});
            break;
        default:
            break;
        }
    }
    // An XF index out of range is Plain, and a format id the file does not define falls back to
    // builtinKind.
    const auto kindOf = [&](int xf) {
        if (xf < 0 || xf >= xfFormats.size())
            return NumberKind::Plain;
        const int id = xfFormats[xf];
        return formats.value(id, builtinKind(id));
    };

    QList<BiffSheetExtras> sheets;
    for (const Bound& bound : std::as_const(bounds)) {
        BiffSheetExtras extras;
        extras.name = bound.name;
        at = bound.offset;
        // An empty entry is still appended, so the list keeps one entry per listed worksheet in
        // order; readXls matches these by index and name.
        if (!nextRecord(stream, at, record) || record.type != 0x0809) {
            sheets.append(extras);
            continue;
        }
        quint64 pendingString = ~quint64(0); // the cell a STRING record will fill
        while (nextRecord(stream, at, record) && record.type != 0x000A) {
            const QByteArray& b = record.body;
            if (record.type == 0x0006 && b.size() >= 20) {
                // The key is row << 16 | column: row 4, column 2 gives 262146, which readXls
                // splits back with >> 16 and & 0xFFFF.
                const quint64 key = (quint64(u16(b, 0)) << 16) | u16(b, 2);
                const int xf = u16(b, 4);
                // Each formula clears the pending cell, so a 0x0207 record fills only the formula
                // directly before it.
                pendingString = ~quint64(0);
                // 0xFFFF in the last two of the eight result bytes (6 to 13) marks a non-number
                // result whose kind is byte 6. Otherwise the eight bytes are a double.
                if (u16(b, 12) == 0xFFFF) {
                    switch (quint8(b[6])) {
                    case 0:
                        pendingString = key;
                        break;
                    case 1:
                        extras.cells.insert(key,
                                            quint8(b[8]) ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                        break;
                    case 2:
                        extras.cells.insert(key, errorText(quint8(b[8])));
                        break;
                    default:
                        // Other kinds still store an empty text, which replaces libfreexl's
                        // reading of that cell.
                        extras.cells.insert(key, QString());
                        break;
                    }
                } else {
                    double value = 0;
                    std::memcpy(&value, b.constData() + 6, sizeof value);
                    const NumberKind kind = kindOf(xf);
                    extras.cells.insert(key, kind == NumberKind::Plain ? plainNumber(value)
                                                                       : serialText(value, kind, date1904));
                }
            } else if (record.type == 0x0207 && pendingString != ~quint64(0)) {
                extras.cells.insert(pendingString, unicodeString(b, 0, false));
                pendingString = ~quint64(0);
            } else if (record.type == 0x00E5 && b.size() >= 2) {
                const int count = u16(b, 0);
                // Each range takes 8 bytes after the 2-byte count. A count larger than the body
                // allows stops at the last whole range.
                for (int k = 0; k < count && 2 + 8 * (k + 1) <= b.size(); ++k) {
                    const qsizetype r = 2 + 8 * k;
                    // The fields are read at r, r + 4, r + 2 and r + 6 to fill Range's row1, col1,
                    // row2, col2 order.
                    extras.merges.append({u16(b, r), u16(b, r + 4), u16(b, r + 2), u16(b, r + 6)});
                }
            } else if (record.type == 0x0205 && b.size() >= 8) {
                const quint64 key = (quint64(u16(b, 0)) << 16) | u16(b, 2);
                // Byte 7 chooses between byte 6 as an error code and byte 6 as a boolean.
                extras.cells.insert(
                    key, quint8(b[7]) ? errorText(quint8(b[6]))
                                      : (quint8(b[6]) ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
            }
        }
        sheets.append(extras);
    }
    return sheets;
}

} // namespace quarno::sheets::detail
