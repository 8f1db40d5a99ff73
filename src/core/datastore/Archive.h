#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>

namespace quarno {

// The container of every stored data file: one database, compressed and
// enciphered.
//
//   offset size  field (integers little-endian)
//        0    8  magic "QNARC\0\1\0"
//        8    2  format version (2; 1 is still read)
//       10    2  key derivation id (2 with version 2, 1 with version 1)
//       12    4  iterations
//       16   16  salt
//       32   12  nonce
//       44    8  uncompressed length
//       52    …  zlib stream (level 1), enciphered with AES-128-GCM
//   end - 16   16  GCM tag
//
// Version 2 (key derivation 2): a master key PBKDF2-HMAC-SHA256(password as
// UTF-8, kMasterSalt, iterations, 32 bytes), derived once per password and
// count in a process and kept in memory, and the file's key
// HKDF-SHA256(master key, salt, "QNARC file key", 16 bytes). Opening a
// thousand files thus costs one slow derivation, not a thousand, while every
// file still has a key of its own.
// Version 1 (key derivation 1): the key is PBKDF2-HMAC-SHA256(password as
// UTF-8, salt, iterations, 16 bytes) for every file.
// The whole header is additional authenticated data, so a changed length,
// count or nonce fails the tag like a changed byte of payload.
namespace archive_format {
inline constexpr char kMagic[8] = {'Q', 'N', 'A', 'R', 'C', '\0', '\1', '\0'};
inline constexpr quint16 kVersion1 = 1;
inline constexpr quint16 kVersion = 2; // written by writeArchive
inline constexpr quint16 kKdfPbkdf2Sha256 = 1;
inline constexpr quint16 kKdfMasterHkdfSha256 = 2;
inline constexpr char kMasterSalt[] = "QNARC master key";
inline constexpr char kFileKeyInfo[] = "QNARC file key";
inline constexpr int kSaltSize = 16;
inline constexpr int kNonceSize = 12;
inline constexpr int kKeySize = 16;
inline constexpr int kTagSize = 16;
inline constexpr int kHeaderSize = 52;
inline constexpr int kOffsetVersion = 8;
inline constexpr int kOffsetKdf = 10;
inline constexpr int kOffsetIterations = 12;
inline constexpr int kOffsetSalt = 16;
inline constexpr int kOffsetNonce = 32;
inline constexpr int kOffsetLength = 44;
// Counts above this are refused when reading: a forged header must not be
// able to keep the program busy for minutes before the tag is checked.
inline constexpr quint32 kMaxIterations = 10'000'000;
} // namespace archive_format

struct ArchiveOptions {
    QString password;
    int iterations = 200000;
};

// Packs `plainFile` into `storedFile`. The archive is written to a temporary
// file beside the target, synced, renamed over the target and the folder is
// synced: whatever happens before the rename, the previous stored file stays
// whole and the temporary file goes away. Streams in chunks, so a large
// database is never held in memory. After the rename, temporaries of an
// earlier save of the same file that was cut off after its link
// ("NAME.XXXXXX" holding an archive) are removed.
bool writeArchive(const QString& plainFile, const QString& storedFile, const QString& password,
                  int iterations, QString* error = nullptr);
inline bool writeArchive(const QString& plainFile, const QString& storedFile, const ArchiveOptions& options,
                         QString* error = nullptr) {
    return writeArchive(plainFile, storedFile, options.password, options.iterations, error);
}

// Unpacks `storedFile` into `plainFile`, which must not exist yet. The data
// goes to a temporary file in the target folder first; only when the tag and
// the length check out is it given the final name, without ever replacing an
// existing file. On any failure nothing is left behind. Anything but a
// regular file is refused. `targetFailed` tells a failure on the side of
// the new file (a full disk: "磁盘空间不足", or the system's text) from a
// stored file that cannot be read.
bool readArchive(const QString& storedFile, const QString& plainFile, const QString& password,
                 QString* error = nullptr, bool* targetFailed = nullptr);

namespace archive_testing {
// When set, called before each write to the temporary file and once more
// before the rename, with the number of bytes written so far; returning false
// makes that step fail as a full disk would. Tests only.
extern std::function<bool(qint64 bytesWritten)> writeFailureHook;
} // namespace archive_testing

} // namespace quarno
