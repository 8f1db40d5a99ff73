#include "Archive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <array>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quarno {

namespace archive_testing {
std::function<bool(qint64)> writeFailureHook;
} // namespace archive_testing

namespace {

using namespace archive_format;

// Large enough that per-call overhead of zlib, EVP and write() vanishes,
// small enough to stay in the second-level cache of an ordinary machine.
constexpr qint64 kChunk = 256 * 1024;

using Header = std::array<unsigned char, kHeaderSize>;

void putLe(unsigned char* p, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

quint64 getLe(const unsigned char* p, int bytes) {
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= quint64(p[i]) << (8 * i);
    return v;
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// The derived key, wiped when it goes out of scope.
struct Key {
    unsigned char bytes[kKeySize];
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

bool deriveKey(const QString& password, const unsigned char* salt, quint32 iterations, Key& key) {
    QByteArray pw = password.toUtf8();
    const int ok = PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), salt, kSaltSize, int(iterations),
                                     EVP_sha256(), kKeySize, key.bytes);
    OPENSSL_cleanse(pw.data(), size_t(pw.size()));
    return ok == 1;
}

// Master keys of version 2, one per password and count, kept for the life of
// the process. The cache is keyed by a hash of the password, never the
// password itself.
constexpr int kMasterSize = 32;
using MasterKey = std::array<unsigned char, kMasterSize>;

struct MasterCache {
    QMutex mutex;
    QHash<QByteArray, MasterKey> keys;
    ~MasterCache() {
        for (auto& k : keys)
            OPENSSL_cleanse(k.data(), k.size());
    }
};

MasterCache& masterCache() {
    static MasterCache cache;
    return cache;
}

bool masterKey(const QString& password, quint32 iterations, MasterKey& out) {
    QByteArray pw = password.toUtf8();
    QByteArray id = QCryptographicHash::hash(pw, QCryptographicHash::Sha256);
    id.append(reinterpret_cast<const char*>(&iterations), sizeof iterations);
    MasterCache& cache = masterCache();
    {
        QMutexLocker lock(&cache.mutex);
        const auto it = cache.keys.constFind(id);
        if (it != cache.keys.cend()) {
            out = *it;
            OPENSSL_cleanse(pw.data(), size_t(pw.size()));
            return true;
        }
    }
    // Derived outside the lock: another thread may derive the same key at
    // the same time, which costs time but gives the same bytes.
    const int ok = PKCS5_PBKDF2_HMAC(
        pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char*>(kMasterSalt),
        int(sizeof kMasterSalt - 1), int(iterations), EVP_sha256(), kMasterSize, out.data());
    OPENSSL_cleanse(pw.data(), size_t(pw.size()));
    if (ok != 1)
        return false;
    QMutexLocker lock(&cache.mutex);
    cache.keys.insert(id, out);
    return true;
}

struct KdfDeleter {
    void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
    void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};

bool deriveFileKey(const QString& password, const unsigned char* salt, quint32 iterations, Key& key) {
    MasterKey master;
    if (!masterKey(password, iterations, master))
        return false;
    std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    bool ok = false;
    if (ctx) {
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, master.data(), master.size()),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt),
                                              size_t(kSaltSize)),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kFileKeyInfo),
                                              sizeof kFileKeyInfo - 1),
            OSSL_PARAM_construct_end()};
        ok = EVP_KDF_derive(ctx.get(), key.bytes, kKeySize, params) == 1;
    }
    OPENSSL_cleanse(master.data(), master.size());
    return ok;
}

// Sets up AES-128-GCM for the header's nonce and feeds the header as
// additional authenticated data.
CipherCtx startCipher(bool encrypt, const Key& key, const Header& header) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return {};
    const unsigned char* nonce = header.data() + kOffsetNonce;
    int outl = 0;
    const bool ok =
        encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
                      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
                      EVP_EncryptUpdate(ctx.get(), nullptr, &outl, header.data(), kHeaderSize) == 1
                : EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
                      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
                      EVP_DecryptUpdate(ctx.get(), nullptr, &outl, header.data(), kHeaderSize) == 1;
    return ok ? std::move(ctx) : CipherCtx();
}

class Deflater {
public:
    Deflater() { ok_ = deflateInit(&zs, 1) == Z_OK; }
    ~Deflater() {
        if (ok_)
            deflateEnd(&zs);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool ok() const { return ok_; }
    z_stream zs{};

private:
    bool ok_ = false;
};

class Inflater {
public:
    Inflater() { ok_ = inflateInit(&zs) == Z_OK; }
    ~Inflater() {
        if (ok_)
            inflateEnd(&zs);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ok() const { return ok_; }
    z_stream zs{};

private:
    bool ok_ = false;
};

bool failWith(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

// The reason a write failed: a full disk in the user's words, anything else
// as the system puts it.
QString writeFailureReason(const QFileDevice& file) {
#ifdef Q_OS_UNIX
    if (file.errorString() == qt_error_string(ENOSPC))
        return QStringLiteral("磁盘空间不足");
#endif
    return file.errorString();
}

// Temporary files of earlier saves of `storedFile` that were cut off between
// linking the new archive under its temporary name and the rename:
// "NAME.XXXXXX" beside it, holding an archive. A suffix of lower-case
// letters only is left alone: that is how people name their own copies
// ("a.gdxm.backup").
void removeStaleTemporaries(const QString& storedFile) {
    const QFileInfo target(storedFile);
    const QRegularExpression pattern(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(target.fileName())));
    static const QRegularExpression lowerWord(QStringLiteral("^[a-z]{6}$"));
    const QDir dir = target.absoluteDir();
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (fi.isSymLink() || !pattern.match(fi.fileName()).hasMatch() ||
            lowerWord.match(fi.suffix()).hasMatch())
            continue;
        QFile f(fi.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray head = f.read(sizeof kMagic);
        f.close();
        if (head == QByteArray(kMagic, sizeof kMagic))
            QFile::remove(fi.absoluteFilePath());
    }
}

// Opens a stored file for reading, refusing anything that is not a regular
// file: a FIFO or a device would block or never end. On Unix the type is
// checked on the opened descriptor (opened without blocking), so a file
// swapped in between cannot slip through.
bool openRegularFile(QFile& in, const QString& path, QString* error) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failWith(error, QStringLiteral("cannot read %1: %2").arg(path, qt_error_string(errno)));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failWith(error, QStringLiteral("%1 is not a regular file").arg(path));
    }
    // Regular files ignore O_NONBLOCK; it is cleared all the same.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failWith(error, QStringLiteral("cannot read %1: %2").arg(path, in.errorString()));
    }
    return true;
#else
    if (!QFileInfo(path).isFile())
        return failWith(error, QStringLiteral("%1 is not a regular file").arg(path));
    in.setFileName(path);
    if (!in.open(QIODevice::ReadOnly))
        return failWith(error, QStringLiteral("cannot read %1: %2").arg(path, in.errorString()));
    return true;
#endif
}

#ifdef Q_OS_UNIX
// Makes the rename itself durable. Some file systems cannot sync a folder;
// the data is already in place then, so that is not an error.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
#endif

} // namespace

bool writeArchive(const QString& plainFile, const QString& storedFile, const QString& password,
                  int iterations, QString* error) {
    if (iterations < 1 || quint32(iterations) > kMaxIterations)
        return failWith(error, QStringLiteral("invalid key derivation count %1").arg(iterations));

    QFile in(plainFile);
    if (!in.open(QIODevice::ReadOnly))
        return failWith(error, QStringLiteral("cannot read %1: %2").arg(plainFile, in.errorString()));
    const qint64 plainSize = in.size();

    Header header{};
    std::copy(std::begin(kMagic), std::end(kMagic), header.begin());
    putLe(header.data() + kOffsetVersion, kVersion, 2);
    putLe(header.data() + kOffsetKdf, kKdfMasterHkdfSha256, 2);
    putLe(header.data() + kOffsetIterations, quint32(iterations), 4);
    if (RAND_bytes(header.data() + kOffsetSalt, kSaltSize) != 1 ||
        RAND_bytes(header.data() + kOffsetNonce, kNonceSize) != 1)
        return failWith(error, QStringLiteral("no random numbers available"));
    putLe(header.data() + kOffsetLength, quint64(plainSize), 8);

    Key key;
    if (!deriveFileKey(password, header.data() + kOffsetSalt, quint32(iterations), key))
        return failWith(error, QStringLiteral("key derivation failed"));
    CipherCtx cipher = startCipher(true, key, header);
    Deflater deflater;
    if (!cipher || !deflater.ok())
        return failWith(error, QStringLiteral("cannot set up compression and encryption"));

    // QSaveFile gives the temporary file beside the target, removes it when
    // not committed and renames it over the target on commit.
    QSaveFile out(storedFile);
    if (!out.open(QIODevice::WriteOnly))
        return failWith(error, QStringLiteral("cannot create %1: %2").arg(storedFile, out.errorString()));
    qint64 written = 0;
    auto put = [&](const unsigned char* data, qint64 size) {
        if (archive_testing::writeFailureHook && !archive_testing::writeFailureHook(written))
            return false;
        if (out.write(reinterpret_cast<const char*>(data), size) != size)
            return false;
        written += size;
        return true;
    };
    const QString writeError = QStringLiteral("cannot write %1").arg(storedFile);
    if (!put(header.data(), kHeaderSize))
        return failWith(error, writeError);

    std::vector<unsigned char> inBuf(kChunk);
    std::vector<unsigned char> outBuf(kChunk);
    z_stream& zs = deflater.zs;
    qint64 readTotal = 0;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 n = in.read(reinterpret_cast<char*>(inBuf.data()), kChunk);
        if (n < 0)
            return failWith(error, QStringLiteral("cannot read %1: %2").arg(plainFile, in.errorString()));
        readTotal += n;
        if (n == 0)
            flush = Z_FINISH;
        zs.next_in = inBuf.data();
        zs.avail_in = uInt(n);
        do {
            zs.next_out = outBuf.data();
            zs.avail_out = uInt(kChunk);
            const int ret = deflate(&zs, flush);
            if (ret == Z_STREAM_ERROR)
                return failWith(error, QStringLiteral("compression failed"));
            const int produced = int(kChunk - zs.avail_out);
            if (produced > 0) {
                int outl = 0;
                // GCM is a stream mode: enciphering in place is allowed.
                if (EVP_EncryptUpdate(cipher.get(), outBuf.data(), &outl, outBuf.data(), produced) != 1)
                    return failWith(error, QStringLiteral("encryption failed"));
                if (!put(outBuf.data(), outl))
                    return failWith(error, writeError);
            }
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    if (readTotal != plainSize)
        return failWith(error, QStringLiteral("%1 changed while it was packed").arg(plainFile));

    int finalLen = 0;
    unsigned char tag[kTagSize];
    if (EVP_EncryptFinal_ex(cipher.get(), outBuf.data(), &finalLen) != 1 || finalLen != 0 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1)
        return failWith(error, QStringLiteral("encryption failed"));
    if (!put(tag, kTagSize))
        return failWith(error, writeError);
    if (archive_testing::writeFailureHook && !archive_testing::writeFailureHook(written))
        return failWith(error, writeError);
    if (!out.flush())
        return failWith(error, writeError);
#ifdef Q_OS_UNIX
    // commit() syncs too but ignores the result; a failed sync must fail the save.
    if (::fsync(out.handle()) != 0)
        return failWith(error, writeError);
#endif
    if (!out.commit())
        return failWith(error, QStringLiteral("cannot replace %1: %2").arg(storedFile, out.errorString()));
#ifdef Q_OS_UNIX
    syncFolder(QFileInfo(storedFile).absolutePath());
#endif
    removeStaleTemporaries(storedFile);
    return true;
}

bool readArchive(const QString& storedFile, const QString& plainFile, const QString& password, QString* error,
                 bool* targetFailed) {
    if (targetFailed)
        *targetFailed = false;
    auto targetFailure = [&](const QString& message) {
        if (targetFailed)
            *targetFailed = true;
        return failWith(error, message);
    };
    const QString damaged = QStringLiteral("%1 is damaged or the password is wrong").arg(storedFile);
    const QFileInfo target(plainFile);
    if (target.exists() || target.isSymLink())
        return failWith(error, QStringLiteral("%1 already exists").arg(plainFile));

    QFile in;
    if (!openRegularFile(in, storedFile, error))
        return false;
    const qint64 fileSize = in.size();
    Header header{};
    if (in.read(reinterpret_cast<char*>(header.data()), kHeaderSize) != kHeaderSize ||
        !std::equal(std::begin(kMagic), std::end(kMagic), header.begin()))
        return failWith(error, QStringLiteral("%1 is not a stored data file").arg(storedFile));
    const quint64 version = getLe(header.data() + kOffsetVersion, 2);
    if (version != kVersion1 && version != kVersion)
        return failWith(error, QStringLiteral("%1 has an unknown format version").arg(storedFile));
    const quint64 kdf = getLe(header.data() + kOffsetKdf, 2);
    if (kdf != (version == kVersion1 ? kKdfPbkdf2Sha256 : kKdfMasterHkdfSha256))
        return failWith(error, QStringLiteral("%1 uses an unknown key derivation").arg(storedFile));
    const quint32 iterations = quint32(getLe(header.data() + kOffsetIterations, 4));
    if (iterations < 1 || iterations > kMaxIterations)
        return failWith(error, QStringLiteral("%1 has an implausible key derivation count").arg(storedFile));
    const qint64 cipherSize = fileSize - kHeaderSize - kTagSize;
    if (cipherSize < 0)
        return failWith(error, QStringLiteral("%1 is truncated").arg(storedFile));
    // Deflate cannot expand by more than about 1032:1; a larger claim is a
    // forgery, refused before any work.
    const quint64 declared = getLe(header.data() + kOffsetLength, 8);
    if (declared > quint64(cipherSize) * 1040 + 1024)
        return failWith(error, damaged);

    Key key;
    if (!(kdf == kKdfPbkdf2Sha256 ? deriveKey(password, header.data() + kOffsetSalt, iterations, key)
                                  : deriveFileKey(password, header.data() + kOffsetSalt, iterations, key)))
        return failWith(error, QStringLiteral("key derivation failed"));
    CipherCtx cipher = startCipher(false, key, header);
    Inflater inflater;
    if (!cipher || !inflater.ok())
        return failWith(error, QStringLiteral("cannot set up decompression and decryption"));

    // Auto-removed on every path that does not reach the final rename. It
    // keeps the target's extension, so that a leftover of a crash is swept up
    // with the orphaned working copies at the next start.
    QTemporaryFile tmp(target.absolutePath() + QStringLiteral("/.XXXXXX.") + target.fileName());
    if (!tmp.open())
        return targetFailure(QStringLiteral("cannot create a file in %1: %2")
                                 .arg(target.absolutePath(), writeFailureReason(tmp)));
    auto writeFailure = [&] {
        return targetFailure(QStringLiteral("cannot write %1: %2").arg(plainFile, writeFailureReason(tmp)));
    };

    std::vector<unsigned char> inBuf(kChunk);
    std::vector<unsigned char> outBuf(kChunk);
    z_stream& zs = inflater.zs;
    quint64 produced = 0;
    bool streamEnded = false;
    qint64 remaining = cipherSize;
    while (remaining > 0) {
        const qint64 n = in.read(reinterpret_cast<char*>(inBuf.data()), qMin(kChunk, remaining));
        if (n <= 0)
            return failWith(error, QStringLiteral("%1 is truncated").arg(storedFile));
        remaining -= n;
        int outl = 0;
        if (EVP_DecryptUpdate(cipher.get(), inBuf.data(), &outl, inBuf.data(), int(n)) != 1 || outl != n)
            return failWith(error, damaged);
        if (streamEnded) // data after the end of the zlib stream
            return failWith(error, damaged);
        zs.next_in = inBuf.data();
        zs.avail_in = uInt(n);
        do {
            zs.next_out = outBuf.data();
            zs.avail_out = uInt(kChunk);
            const int ret = inflate(&zs, Z_NO_FLUSH);
            if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
                return failWith(error, damaged);
            const qint64 got = kChunk - zs.avail_out;
            produced += quint64(got);
            // Never write more than the header promised: a bomb stops here.
            if (produced > declared)
                return failWith(error, damaged);
            if (got > 0 && tmp.write(reinterpret_cast<const char*>(outBuf.data()), got) != got)
                return writeFailure();
            if (ret == Z_STREAM_END) {
                streamEnded = true;
                if (zs.avail_in != 0)
                    return failWith(error, damaged);
                break;
            }
        } while (zs.avail_out == 0);
    }

    unsigned char tag[kTagSize];
    int finalLen = 0;
    if (in.read(reinterpret_cast<char*>(tag), kTagSize) != kTagSize ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
        EVP_DecryptFinal_ex(cipher.get(), outBuf.data(), &finalLen) != 1)
        return failWith(error, damaged);
    if (!streamEnded || produced != declared)
        return failWith(error, damaged);
    if (!tmp.flush())
        return writeFailure();

    // The rename never replaces a file (a working-copy name may have been
    // taken meanwhile): it fails instead, and the temporary file is removed.
    if (!tmp.rename(plainFile))
        return targetFailure(QStringLiteral("cannot create %1: %2").arg(plainFile, tmp.errorString()));
    tmp.setAutoRemove(false);
    return true;
}

} // namespace quarno
