/*
 * Tests the archive format behind the project files: writeArchive seals a file and readArchive
 * restores it into a new file, and the reader expects a zlib stream under AES-128-GCM. Round trips
 * cover sizes around the 256 KiB chunk size and a real SQLite database. forgeArchive rebuilds
 * archives from the archive_format constants with OpenSSL and zlib alone. That lets damaged,
 * forged and wrongly keyed cases target each header field, the tag, the declared length and the
 * stream. Further tests check fresh salt and nonce, version 2 keys, refusal to replace files,
 * stale temporaries, FIFOs and failures injected through archive_testing::writeFailureHook.
 */
#include "Archive.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <zlib.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace quarno;
namespace fmt = quarno::archive_format;

namespace {

// An unreadable file gives an empty array.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Truncate makes a rewrite of a longer file leave no old tail behind.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Everything in a folder, hidden files included: a leftover temporary file
// must show up here.
QStringList entries(const QString& folder) {
    // Sorted by name, and including hidden and system entries, so a dot-named temporary file or a
    // FIFO still shows up.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

// The bytes are deterministic for a given seed and close to incompressible, so the archive is
// about as large as the input and every buffer boundary is reached.
QByteArray noise(qsizetype size, quint32 seed) {
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(gen.generate() & 0xFF);
    return b;
}

// A small budget-like database, written through SQLite itself.
bool makeDatabase(const QString& path, int rows) {
    // sqlite3_open can hand back a handle even when it fails, so the handle is closed on that path
    // too.
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // All inserts run in one transaction. Each row holds distinct text, such as 安装天线 3, that a
    // plain copy of the database would show.
    QByteArray sql = "CREATE TABLE B3J(ID INTEGER PRIMARY KEY, BH TEXT, XMMC TEXT, DW TEXT, SL REAL);BEGIN;";
    for (int i = 0; i < rows; ++i)
        sql += QStringLiteral("INSERT INTO B3J(BH,XMMC,DW,SL) VALUES('TXL-%1','安装天线 %1','副',%2);")
                   .arg(i)
                   .arg(i * 0.125)
                   .toUtf8();
    sql += "COMMIT;";
    const bool ok = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Gives -1 when the file cannot be opened or queried. sqlite3_finalize and sqlite3_close accept
// null, so they run on every path.
int countRows(const QString& path) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM B3J", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            count = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return count;
}

// Writes the low `bytes` bytes of value in little-endian order: value 0x0102 with bytes 2 gives 02
// 01 at offset.
void putLe(QByteArray& b, int offset, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b[offset + i] = char(value >> (8 * i));
}

// Builds an archive from the documented layout with independent code, with
// a correct tag but whatever length or payload a case needs. Proves that the
// reader checks more than the tag, and keeps the format honest.
QByteArray forgeArchive(const QByteArray& plain, const QString& password, quint32 iterations,
                        quint64 declaredLength, const QByteArray& trailing = {}, bool rawPayload = false,
                        quint16 version = fmt::kVersion) {
    QByteArray payload;
    if (rawPayload) {
        payload = plain;
    } else {
        // compressBound gives the worst-case size. compress2 at level 1 then lowers size to the
        // actual length, and the buffer is cut to that length.
        uLongf size = compressBound(uLong(plain.size()));
        payload.resize(qsizetype(size));
        compress2(reinterpret_cast<Bytef*>(payload.data()), &size,
                  reinterpret_cast<const Bytef*>(plain.constData()), uLong(plain.size()), 1);
        payload.resize(qsizetype(size));
    }
    // Trailing bytes sit inside the encrypted payload, so the tag still matches and only the
    // stream check can reject them.
    payload += trailing;

    // The header starts zeroed and then gets the magic, version, derivation id, iterations, random
    // salt and nonce, and declared length. Version 1 names PBKDF2-SHA256, and any other version
    // names the master key with HKDF.
    QByteArray header(fmt::kHeaderSize, '\0');
    std::copy(std::begin(fmt::kMagic), std::end(fmt::kMagic), header.begin());
    putLe(header, fmt::kOffsetVersion, version, 2);
    putLe(header, fmt::kOffsetKdf,
          version == fmt::kVersion1 ? fmt::kKdfPbkdf2Sha256 : fmt::kKdfMasterHkdfSha256, 2);
    putLe(header, fmt::kOffsetIterations, iterations, 4);
    // One call fills the salt and the nonce, which relies on the nonce directly following the
    // salt.
    RAND_bytes(reinterpret_cast<unsigned char*>(header.data()) + fmt::kOffsetSalt,
               fmt::kSaltSize + fmt::kNonceSize);
    putLe(header, fmt::kOffsetLength, declaredLength, 8);

    const QByteArray pw = password.toUtf8();
    // 16 bytes, the key size of AES-128.
    unsigned char key[16];
    const auto* salt = reinterpret_cast<const unsigned char*>(header.constData()) + fmt::kOffsetSalt;
    if (version == fmt::kVersion1) {
        PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), salt, fmt::kSaltSize, int(iterations), EVP_sha256(),
                          16, key);
    } else {
        // Master key, then HKDF through the EVP_PKEY interface (the program uses EVP_KDF).
        unsigned char master[32];
        // The master key's salt is a fixed label, so the master key depends only on password and
        // count. HKDF then mixes in the file's own salt to give a per-file key.
        PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()),
                          reinterpret_cast<const unsigned char*>("QNARC master key"), 16, int(iterations),
                          EVP_sha256(), 32, master);
        EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
        size_t keyLen = 16;
        EVP_PKEY_derive_init(pctx);
        EVP_PKEY_CTX_set_hkdf_md(pctx, EVP_sha256());
        EVP_PKEY_CTX_set1_hkdf_salt(pctx, salt, fmt::kSaltSize);
        EVP_PKEY_CTX_set1_hkdf_key(pctx, master, 32);
        EVP_PKEY_CTX_add1_hkdf_info(pctx, reinterpret_cast<const unsigned char*>("QNARC file key"), 14);
        EVP_PKEY_derive(pctx, key, &keyLen);
        EVP_PKEY_CTX_free(pctx);
    }
    // The nonce comes from the header, and the whole header is fed as additional data. Every
    // header byte, the declared length included, is then covered by the tag.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out = header;
    QByteArray cipher(payload.size(), '\0');
    unsigned char tag[16];
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, key,
                       reinterpret_cast<const unsigned char*>(header.constData()) + fmt::kOffsetNonce);
    EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(header.constData()),
                      int(header.size()));
    // GCM adds no padding, so the ciphertext is as long as the payload and the final call emits
    // nothing.
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &len,
                      reinterpret_cast<const unsigned char*>(payload.constData()), int(payload.size()));
    EVP_EncryptFinal_ex(ctx, nullptr, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    EVP_CIPHER_CTX_free(ctx);
    // The archive is laid out as header, then ciphertext, then a 16-byte tag.
    return out + cipher + QByteArray(reinterpret_cast<const char*>(tag), 16);
}

// A password with non-ASCII characters checks that the UTF-8 form is what gets derived from.
const QString kPassword = QStringLiteral("档案-口令");
// A low count keeps each key derivation in the tests short.
constexpr quint32 kIterations = 2000;

} // namespace

class ArchiveTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sizes around the internal chunk size and beyond, incompressible, so
    // that every buffer boundary of both directions is crossed.
    void roundTripOfRawBytes_data() {
        // 256 KiB ± 1 crosses the chunk boundary on both sides. 3 MiB plus 17 spans many chunks
        // with an uneven tail, and empty checks a stream with no data.
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("empty") << qsizetype(0);
        QTest::newRow("one byte") << qsizetype(1);
        QTest::newRow("just under 256 KiB") << qsizetype(256 * 1024 - 1);
        QTest::newRow("256 KiB") << qsizetype(256 * 1024);
        QTest::newRow("just over 256 KiB") << qsizetype(256 * 1024 + 1);
        QTest::newRow("3 MiB and a bit") << qsizetype(3 * 1024 * 1024 + 17);
    }
    void roundTripOfRawBytes() {
        QFETCH(qsizetype, size);
        test::TestEnv env;
        const QString plain = env.root() + QStringLiteral("/plain.bin");
        const QString stored = env.root() + QStringLiteral("/a.gdxm");
        const QString back = env.root() + QStringLiteral("/back.bin");
        const QByteArray data = noise(size, 7);
        QVERIFY(writeBytes(plain, data));
        QString error;
        // The iteration count is taken from the test environment's secrets.
        QVERIFY2(writeArchive(plain, stored, kPassword, int(env.secrets().kdfIterations), &error),
                 qPrintable(error));
        QVERIFY2(readArchive(stored, back, kPassword, &error), qPrintable(error));
        QCOMPARE(readBytes(back), data);
    }

    void roundTripOfSqliteDatabase() {
        test::TestEnv env;
        const QString db = env.root() + QStringLiteral("/work.db");
        const QString stored = env.root() + QStringLiteral("/项目 1.gdxm");
        const QString back = env.root() + QStringLiteral("/back.db");
        QVERIFY(makeDatabase(db, 2000));
        QVERIFY(writeArchive(db, stored, ArchiveOptions{kPassword, int(kIterations)}));

        const QByteArray archive = readBytes(stored);
        // The file opens with the 8-byte magic. Neither the SQLite header nor row text appears,
        // and the file is under half the database's size. That shows compression before
        // encryption, since encrypted bytes would not shrink.
        QVERIFY(archive.startsWith(QByteArray(fmt::kMagic, 8)));
        QVERIFY(!archive.contains("SQLite format 3"));
        QVERIFY(!archive.contains(QStringLiteral("安装天线").toUtf8()));
        QVERIFY(archive.size() < QFileInfo(db).size() / 2);

        QVERIFY(readArchive(stored, back, kPassword));
        QCOMPARE(readBytes(back), readBytes(db));
        QCOMPARE(countRows(back), 2000);
        // Only the expected files remain in the root, so no temporary file was left. "documents"
        // and "program" belong to TestEnv.
        QCOMPARE(entries(env.root()),
                 QStringList({"back.db", "documents", "program", "work.db", "项目 1.gdxm"}));
    }

    void freshSaltAndNonceForEveryWrite() {
        test::TestEnv env;
        const QString plain = env.root() + QStringLiteral("/p");
        QVERIFY(writeBytes(plain, "same content"));
        QVERIFY(writeArchive(plain, env.root() + "/1", kPassword, int(kIterations)));
        QVERIFY(writeArchive(plain, env.root() + "/2", kPassword, int(kIterations)));
        const QByteArray a = readBytes(env.root() + "/1");
        const QByteArray b = readBytes(env.root() + "/2");
        QCOMPARE(a.size(), b.size());
        // The bytes from kOffsetSalt on must differ between two writes of the same content, and so
        // must everything past the header.
        QVERIFY(a.mid(fmt::kOffsetSalt, 28) != b.mid(fmt::kOffsetSalt, 28));
        QVERIFY(a.mid(fmt::kHeaderSize) != b.mid(fmt::kHeaderSize));
    }

    // New files carry version 2; the cached master key never opens a file
    // for another password or another count, and a version 2 header that
    // names the old derivation is refused.
    void versionTwoKeysBelongToPasswordAndCount() {
        test::TestEnv env;
        const QString plain = env.root() + QStringLiteral("/p");
        QVERIFY(writeBytes(plain, "rows"));
        const QString stored = env.root() + QStringLiteral("/s");
        QVERIFY(writeArchive(plain, stored, kPassword, int(kIterations)));
        const QByteArray bytes = readBytes(stored);
        // Newly written files carry the current version and the master-key derivation id.
        QCOMPARE(quint8(bytes[fmt::kOffsetVersion]), quint8(fmt::kVersion));
        QCOMPARE(quint8(bytes[fmt::kOffsetKdf]), quint8(fmt::kKdfMasterHkdfSha256));
        QVERIFY(readArchive(stored, env.root() + "/ok", kPassword)); // the master key is now cached
        // Once the master key is cached, a different password must still fail and create no
        // output.
        QVERIFY(!readArchive(stored, env.root() + "/other", kPassword + "x"));
        QVERIFY(!QFileInfo::exists(env.root() + "/other"));

        QByteArray otherCount = bytes;
        // The iteration count is part of both the key input and the authenticated header, so
        // changing it alone must make the read fail.
        putLe(otherCount, fmt::kOffsetIterations, kIterations + 1, 4);
        QVERIFY(writeBytes(env.root() + "/count", otherCount));
        QVERIFY(!readArchive(env.root() + "/count", env.root() + "/c", kPassword));

        QByteArray oldKdf = bytes;
        // A version 2 header naming the version 1 derivation is refused with a message, not read
        // the old way.
        putLe(oldKdf, fmt::kOffsetKdf, fmt::kKdfPbkdf2Sha256, 2);
        QVERIFY(writeBytes(env.root() + "/kdf", oldKdf));
        QString error;
        QVERIFY(!readArchive(env.root() + "/kdf", env.root() + "/k", kPassword, &error));
        QVERIFY2(error.contains("unknown key derivation"), qPrintable(error));
    }

    // The independent writer must be readable, or the forged cases below
    // would fail for the wrong reason.
    // Files written before the per-password master key (version 1) stay readable.
    void forgedArchiveWithCorrectFieldsReads_data() {
        QTest::addColumn<int>("version");
        QTest::newRow("version 1, a full derivation per file") << int(fmt::kVersion1);
        QTest::newRow("version 2, master key and HKDF") << int(fmt::kVersion);
    }
    void forgedArchiveWithCorrectFieldsReads() {
        QFETCH(int, version);
        test::TestEnv env;
        // Highly repetitive text, so the compressed payload is small.
        const QByteArray plain = QByteArray("budget rows ").repeated(1000);
        QVERIFY(writeBytes(
            env.root() + "/a.gdxm",
            forgeArchive(plain, kPassword, kIterations, quint64(plain.size()), {}, false, quint16(version))));
        QVERIFY(readArchive(env.root() + "/a.gdxm", env.root() + "/out.db", kPassword));
        QCOMPARE(readBytes(env.root() + "/out.db"), plain);
    }

    // Every damaged, foreign or wrongly keyed input fails and leaves the
    // output folder as empty as it was.
    void damagedInputFailsAndLeavesNothing_data() {
        QTest::addColumn<QString>("kind");
        // Position is read per kind: for "foreign" it is an index into the list of foreign inputs,
        // for "forge" a case number, and otherwise a byte offset.
        QTest::addColumn<qint64>("position"); // negative: from the end
        QTest::addColumn<quint64>("value");

        QTest::newRow("empty file") << "foreign" << qint64(0) << quint64(0);
        QTest::newRow("text file") << "foreign" << qint64(1) << quint64(0);
        QTest::newRow("plain SQLite file") << "foreign" << qint64(2) << quint64(0);

        QTest::newRow("truncated inside magic") << "truncate" << qint64(4) << quint64(0);
        QTest::newRow("truncated inside header") << "truncate" << qint64(30) << quint64(0);
        QTest::newRow("truncated after header") << "truncate" << qint64(fmt::kHeaderSize) << quint64(0);
        QTest::newRow("truncated in the middle") << "truncate" << qint64(3000) << quint64(0);
        // -1 removes the tag's last byte, and -kTagSize removes the whole tag.
        QTest::newRow("tag cut short") << "truncate" << qint64(-1) << quint64(0);
        QTest::newRow("tag missing") << "truncate" << qint64(-fmt::kTagSize) << quint64(0);
        QTest::newRow("byte appended") << "append" << qint64(0) << quint64(0);

        QTest::newRow("flipped magic") << "flip" << qint64(0) << quint64(0);
        QTest::newRow("flipped version") << "flip" << qint64(fmt::kOffsetVersion) << quint64(0);
        QTest::newRow("flipped key derivation id") << "flip" << qint64(fmt::kOffsetKdf) << quint64(0);
        QTest::newRow("flipped iteration count") << "flip" << qint64(fmt::kOffsetIterations) << quint64(0);
        QTest::newRow("flipped salt") << "flip" << qint64(fmt::kOffsetSalt + 3) << quint64(0);
        QTest::newRow("flipped nonce") << "flip" << qint64(fmt::kOffsetNonce + 5) << quint64(0);
        QTest::newRow("flipped length") << "flip" << qint64(fmt::kOffsetLength) << quint64(0);
        QTest::newRow("flipped first payload byte") << "flip" << qint64(fmt::kHeaderSize) << quint64(0);
        QTest::newRow("flipped payload") << "flip" << qint64(2000) << quint64(0);
        QTest::newRow("flipped last payload byte") << "flip" << qint64(-fmt::kTagSize - 1) << quint64(0);
        QTest::newRow("flipped tag") << "flip" << qint64(-1) << quint64(0);

        QTest::newRow("wrong password") << "password" << qint64(0) << quint64(0);

        // "set" writes value at position: 8 bytes at the length field, 4 at the iterations.
        QTest::newRow("absurd iteration count")
            << "set" << qint64(fmt::kOffsetIterations) << quint64(20'000'000);
        QTest::newRow("zero iterations") << "set" << qint64(fmt::kOffsetIterations) << quint64(0);
        QTest::newRow("length beyond any ratio") << "set" << qint64(fmt::kOffsetLength) << (quint64(1) << 40);

        // Correct tag, so only the length and stream checks can catch these.
        QTest::newRow("length one more than the data") << "forge" << qint64(0) << quint64(1);
        QTest::newRow("length one less (more data than promised)") << "forge" << qint64(1) << quint64(0);
        QTest::newRow("data after the zlib stream") << "forge" << qint64(2) << quint64(0);
        QTest::newRow("payload not zlib") << "forge" << qint64(3) << quint64(0);
    }
    void damagedInputFailsAndLeavesNothing() {
        QFETCH(QString, kind);
        QFETCH(qint64, position);
        QFETCH(quint64, value);

        test::TestEnv env;
        const QString inDir = env.root() + QStringLiteral("/in");
        const QString outDir = env.root() + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(inDir) && QDir().mkpath(outDir));
        const QString db = inDir + QStringLiteral("/plain.db");
        QVERIFY(makeDatabase(db, 300));
        const QString stored = inDir + QStringLiteral("/a.gdxm");
        QVERIFY(writeArchive(db, stored, kPassword, int(kIterations)));
        QByteArray bytes = readBytes(stored);
        // Offsets 2000 and 3000 must fall inside the file for the flip and truncation cases.
        QVERIFY(bytes.size() > 3100);
        // Negative positions count from the end, so -1 is the last byte.
        const qint64 at = position < 0 ? bytes.size() + position : position;
        QString password = kPassword;

        if (kind == "foreign") {
            const QByteArray foreign[] = {QByteArray(), QStringLiteral("项目名称=测试\n").toUtf8(),
                                          readBytes(db)};
            bytes = foreign[position];
        } else if (kind == "truncate") {
            bytes.truncate(at);
        } else if (kind == "append") {
            bytes.append('\0');
        } else if (kind == "flip") {
            // Flips the lowest bit of the chosen byte.
            bytes[at] = char(bytes[at] ^ 0x01);
        } else if (kind == "password") {
            // The same password with a trailing space.
            password = QStringLiteral("档案-口令 ");
        } else if (kind == "set") {
            putLe(bytes, int(at), value, at == fmt::kOffsetLength ? 8 : 4);
        } else if (kind == "forge") {
            const QByteArray plain = readBytes(db);
            const quint64 n = quint64(plain.size());
            switch (position) {
            case 0:
                bytes = forgeArchive(plain, kPassword, kIterations, n + 1);
                break;
            case 1:
                bytes = forgeArchive(plain, kPassword, kIterations, n - 1);
                break;
            case 2:
                bytes = forgeArchive(plain, kPassword, kIterations, n, "trailing");
                break;
            default:
                bytes = forgeArchive(plain, kPassword, kIterations, n, {}, true);
            }
        }
        QVERIFY(writeBytes(stored, bytes));

        // The output name is fixed, and the check below expects no file of any name in outDir.
        const QString out = outDir + QStringLiteral("/temp_13101010123.lsdt");
        QString error;
        QVERIFY(!readArchive(stored, out, password, &error));
        QVERIFY(!error.isEmpty());
        // A failed read leaves the output folder empty and the input folder as it was.
        QCOMPARE(entries(outDir), QStringList());
        QCOMPARE(entries(inDir), QStringList({"a.gdxm", "plain.db"}));
    }

    void readNeverReplacesAnExistingFile() {
        test::TestEnv env;
        const QString plain = env.root() + "/p";
        const QString target = env.root() + "/taken.lsdt";
        QVERIFY(writeBytes(plain, "new"));
        QVERIFY(writeArchive(plain, env.root() + "/a.gdxm", kPassword, int(kIterations)));
        QVERIFY(writeBytes(target, "somebody else's"));
        QString error;
        // An existing target is refused with a message containing "exists", and its content is
        // kept.
        QVERIFY(!readArchive(env.root() + "/a.gdxm", target, kPassword, &error));
        QVERIFY(error.contains("exists"));
        QCOMPARE(readBytes(target), QByteArray("somebody else's"));
        QCOMPARE(entries(env.root()), QStringList({"a.gdxm", "documents", "p", "program", "taken.lsdt"}));
    }

    void writeRefusesBadInput_data() {
        QTest::addColumn<bool>("plainExists");
        QTest::addColumn<int>("iterations");
        QTest::newRow("missing plain file") << false << 2000;
        // Both zero and 10,000,001 iterations must be refused before anything is created.
        QTest::newRow("zero iterations") << true << 0;
        QTest::newRow("too many iterations") << true << 10'000'001;
    }
    void writeRefusesBadInput() {
        QFETCH(bool, plainExists);
        QFETCH(int, iterations);
        test::TestEnv env;
        const QString folder = env.root() + "/t";
        QVERIFY(QDir().mkpath(folder));
        if (plainExists)
            QVERIFY(writeBytes(env.root() + "/p", "x"));
        QString error;
        QVERIFY(!writeArchive(env.root() + "/p", folder + "/a.gdxm", kPassword, iterations, &error));
        QVERIFY(!error.isEmpty());
        // A refused write creates nothing in the target folder.
        QCOMPARE(entries(folder), QStringList());
    }
    // A save cut off after the new archive was linked under its temporary
    // name and before the rename leaves "a.gdxm.XXXXXX". The next save of
    // a.gdxm removes those; other files' temporaries, people's own copies
    // and files that hold no archive stay.
    void staleTemporariesGoWithTheNextSave() {
        test::TestEnv env;
        const QString folder = env.root() + "/store";
        QVERIFY(QDir().mkpath(folder));
        const QString plain = env.root() + "/p";
        QVERIFY(writeBytes(plain, "contents"));
        QVERIFY(writeArchive(plain, folder + "/b.gdxm", kPassword, int(kIterations)));
        const QByteArray archive = readBytes(folder + "/b.gdxm");
        // Every copy holds a valid archive, so only the name decides. After the save, only
        // a.gdxm.Ab3dE9 and a.gdxm.QWERTY are expected gone. The differently suffixed names,
        // b.gdxm.Zz9Yy8 and xa.gdxm.Ab3dE9 stay.
        for (const char* name : {"a.gdxm.Ab3dE9", "a.gdxm.QWERTY", "a.gdxm.backup", "b.gdxm.Zz9Yy8",
                                 "a.gdxm.Ab3dE9x", "xa.gdxm.Ab3dE9"})
            QVERIFY(writeBytes(folder + "/" + name, archive));
        // Matches the temporary name pattern but holds no archive, and is expected to stay.
        QVERIFY(writeBytes(folder + "/a.gdxm.K7pQ2w", "not an archive"));

        QVERIFY(writeArchive(plain, folder + "/a.gdxm", kPassword, int(kIterations)));
        QCOMPARE(entries(folder), QStringList({"a.gdxm", "a.gdxm.Ab3dE9x", "a.gdxm.K7pQ2w", "a.gdxm.backup",
                                               "b.gdxm", "b.gdxm.Zz9Yy8", "xa.gdxm.Ab3dE9"}));
    }

#ifdef Q_OS_UNIX
    // Opening a FIFO for reading waits for a writer: without the check the
    // read never returns. If it blocks all the same, the test opens the
    // writing end itself so that it fails instead of hanging.
    void somethingThatIsNotAFileIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("folder") << "folder";
    }
    void somethingThatIsNotAFileIsRefused() {
        QFETCH(QString, kind);
        test::TestEnv env;
        const QString stored = env.root() + "/a.gdxm";
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(stored).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(stored));
        QString error;
        bool ok = true;
        std::atomic<bool> done{false};
        // The read runs on its own thread so that a blocking open of the FIFO cannot stall the
        // test itself.
        std::thread reader([&] {
            ok = readArchive(stored, env.root() + "/plain", kPassword, &error);
            done = true;
        });
        bool blocked = false;
        QElapsedTimer timer;
        timer.start();
        // Waits up to 5 s, polling every 10 ms.
        while (!done && timer.elapsed() < 5000)
            QThread::msleep(10);
        if (!done) {
            blocked = true;
            // A reader blocked in open of the FIFO makes this non-blocking open succeed. Opening
            // the writing end releases the reader, so join returns and the test fails instead of
            // hanging.
            const int fd = ::open(QFile::encodeName(stored).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        reader.join();
        QVERIFY2(!blocked, "the read waited on the FIFO");
        QVERIFY(!ok);
        // The error text must be exactly the path followed by " is not a regular file".
        QCOMPARE(error, stored + " is not a regular file");
        QVERIFY(!QFileInfo::exists(env.root() + "/plain"));
    }
#endif

    // A save that fails anywhere — at the first byte, in the middle, or just
    // before the new file takes the old one's place — keeps the previous
    // stored file byte for byte and removes its temporary file.
    void failedWriteKeepsPreviousFile_data() {
        QTest::addColumn<QString>("failAt");
        QTest::addColumn<bool>("hadPrevious");
        QTest::newRow("header, replacing") << "header" << true;
        QTest::newRow("middle, replacing") << "middle" << true;
        QTest::newRow("before rename, replacing") << "rename" << true;
        QTest::newRow("middle, new file") << "middle" << false;
        QTest::newRow("before rename, new file") << "rename" << false;
    }
    void failedWriteKeepsPreviousFile() {
        QFETCH(QString, failAt);
        QFETCH(bool, hadPrevious);
        test::TestEnv env;
        const QString folder = env.root() + "/store";
        QVERIFY(QDir().mkpath(folder));
        const QString stored = folder + "/a.gdxm";
        const QString plain = env.root() + "/p";
        if (hadPrevious) {
            QVERIFY(writeBytes(plain, "previous contents"));
            QVERIFY(writeArchive(plain, stored, kPassword, int(kIterations)));
        }
        const QByteArray before = readBytes(stored);
        QVERIFY(writeBytes(plain, noise(1024 * 1024, 3)));

        // One clean run tells the last count the hook sees: the rename.
        qint64 last = -1;
        // This hook returns true on every call, letting the write go on, and records the count of
        // its last call for the failing runs below.
        archive_testing::writeFailureHook = [&](qint64 written) {
            last = written;
            return true;
        };
        QVERIFY(writeArchive(plain, env.root() + "/probe.gdxm", kPassword, int(kIterations)));
        QVERIFY(QFile::remove(env.root() + "/probe.gdxm"));
        // The noise barely compresses, so the last count passes 1 MiB.
        QVERIFY(last > 1024 * 1024);

        int calls = 0;
        archive_testing::writeFailureHook = [&](qint64 written) {
            ++calls;
            // "header" fails at the first call, where written is 0. "middle" fails once 400 KiB
            // are written, and "rename" fails at the last count seen in the clean run.
            if (failAt == "header")
                return written > 0;
            if (failAt == "middle")
                return written < 400 * 1024;
            return written < last;
        };
        QString error;
        const bool ok = writeArchive(plain, stored, kPassword, int(kIterations), &error);
        // The hook is cleared before any check, so a failing QVERIFY cannot leave it set for later
        // tests.
        archive_testing::writeFailureHook = nullptr;
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        QVERIFY(calls >= 1);
        QCOMPARE(readBytes(stored), before);
        // Only the previous file, or nothing, may remain, so the temporary file was removed.
        QCOMPARE(entries(folder), hadPrevious ? QStringList({"a.gdxm"}) : QStringList());
        if (hadPrevious) {
            // The kept file must still decrypt to its earlier contents, not merely match byte for
            // byte.
            QVERIFY(readArchive(stored, env.root() + "/back", kPassword));
            QCOMPARE(readBytes(env.root() + "/back"), QByteArray("previous contents"));
        }
    }
};

// Registers the test class with the project's test runner.
QUARNO_TEST(ArchiveTest)
#include "ArchiveTest.moc"
