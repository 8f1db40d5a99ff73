// Packing and unpacking a stored data file of project size (about 20 MB of
// budget rows), against the bare cost of the same zlib level 1 and
// AES-128-GCM work done in memory. Key derivation is kept out of the timed
// runs (one iteration) and measured on its own at the shipped count.
#include "Archive.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <zlib.h>

#include <memory>
#include <vector>

namespace {

// Every archive in this file is written and read with this one password. BM_Pbkdf2At200000 hashes
// its UTF-8 bytes directly, and the archive calls receive it as a QString.
const QString kPassword = QStringLiteral("bench-口令");

// Budget-like rows: quota numbers, Chinese names and units, quantities and
// amounts in the three variants, so that compression works as on real files.
bool makeBudgetDatabase(const QString& path, qint64 targetBytes) {
    sqlite3* db = nullptr;
    // Only a failed open makes this return false. The results of the later exec, prepare and step
    // calls are not checked.
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // From here on, each return closes the connection through the guard. The statement is
    // finalized before the final return, so nothing is left open when sqlite3_close runs.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(db, &sqlite3_close);
    // With journal_mode and synchronous both OFF, the bulk inserts skip the rollback journal and
    // the syncs. ID is an INTEGER PRIMARY KEY, so SQLite assigns it, and the insert below leaves
    // it out.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                 "CREATE TABLE B3J(ID INTEGER PRIMARY KEY, GCID INTEGER, ZLID TEXT, FLID TEXT, PX INTEGER,"
                 " BH TEXT, XMMC TEXT, DW TEXT, SL REAL, csSL REAL, sjSL REAL, JGR REAL, PGR REAL,"
                 " DJ REAL, HJ REAL, csHJ REAL, sjHJ REAL, BZ TEXT);",
                 nullptr, nullptr, nullptr);
    // gen.bounded(12) returns a value in [0,12) and gen.bounded(8) a value in [0,8), so each
    // random index stays inside its array.
    static const char* const names[] = {
        "安装室外天线", "敷设同轴电缆", "安装光端机",     "布放光缆",         "安装机柜、机架", "立水泥杆",
        "安装拉线",     "挖、填光缆沟", "安装分配放大器", "调测系统性能指标", "安装电视发射机", "架设钢绞线"};
    static const char* const units[] = {"副", "百米", "台", "千米", "架", "根", "条", "百立方米"};
    // The fixed seed makes every run produce the same rows, so file size and compression ratio are
    // the same from run to run.
    QRandomGenerator gen(20080101);
    sqlite3_stmt* st = nullptr;
    // One statement with 17 placeholders is reused for every row. The 17 columns listed here match
    // the 17 binds below, in the same order.
    sqlite3_prepare_v2(db,
                       "INSERT INTO B3J(GCID,ZLID,FLID,PX,BH,XMMC,DW,SL,csSL,sjSL,JGR,PGR,DJ,HJ,csHJ,sjHJ,BZ)"
                       " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    // The loop below commits at every multiple of 5,000 rows and opens a new transaction. At i = 0
    // this COMMIT closes this BEGIN with no rows in it.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // The loop has no bound on i. It ends only at a size check, and a size check happens only
    // right after a commit. The file can therefore pass targetBytes by up to one 5,000-row batch
    // before the loop stops.
    for (int i = 0;; ++i) {
        if (i % 5000 == 0) {
            sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
            if (QFile(path).size() >= targetBytes)
                break;
        }
        // gc goes up by one every 400 rows: rows 0–399 get 1 and rows 400–799 get 2. The PX bind
        // uses i % 400, so positions 0–399 repeat inside each gc group.
        const int gc = i / 400 + 1;
        // sl is in [0, 99.999] with three decimals (0..99999 / 1000). dj is in [0, 49999.99] with
        // two decimals (0..4999999 / 100).
        const double sl = gen.bounded(100000) / 1000.0;
        const double dj = gen.bounded(5000000) / 100.0;
        const QByteArray zl = QByteArray::number(i);
        // fl rounds i down to a multiple of 20. Rows 20–39 all get "20", so the text repeats in
        // blocks of 20 rows.
        const QByteArray fl = QByteArray::number(i - i % 20);
        // The result looks like TXL3-045. bounded(1,8) gives 1..7, and bounded(1,200) gives
        // 1..199, padded to three digits.
        const QByteArray bh = QStringLiteral("TXL%1-%2")
                                  .arg(gen.bounded(1, 8))
                                  .arg(gen.bounded(1, 200), 3, 10, QLatin1Char('0'))
                                  .toUtf8();
        const QByteArray mc = QStringLiteral("%1（%2）")
                                  .arg(QString::fromUtf8(names[gen.bounded(12)]))
                                  .arg(gen.bounded(1, 40))
                                  .toUtf8();
        // bounded(4) == 0 holds for about one row in four, and those rows get the fixed remark.
        // For the rest bz is empty, and a NULL is bound for it below.
        const QByteArray bz =
            gen.bounded(4) == 0 ? QStringLiteral("按设计图纸计算，含损耗").toUtf8() : QByteArray();
        // c is the 1-based bind index and rises once per bind. After the 17th bind it is 18.
        int c = 1;
        sqlite3_bind_int(st, c++, gc);
        sqlite3_bind_text(st, c++, zl.constData(), int(zl.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, c++, fl.constData(), int(fl.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, c++, i % 400);
        sqlite3_bind_text(st, c++, bh.constData(), int(bh.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, c++, mc.constData(), int(mc.size()), SQLITE_TRANSIENT);
        // The units are string literals, so SQLITE_STATIC binds them without a copy. The
        // QByteArray values above are locals rebuilt each iteration, so they are bound with
        // SQLITE_TRANSIENT, which makes SQLite copy them.
        sqlite3_bind_text(st, c++, units[gen.bounded(8)], -1, SQLITE_STATIC);
        sqlite3_bind_double(st, c++, sl);
        sqlite3_bind_double(st, c++, sl);
        // This column equals sl except in about one row in three, where it is 95% of it. For
        // example, sl = 10.0 gives 9.5.
        sqlite3_bind_double(st, c++, gen.bounded(3) == 0 ? sl * 0.95 : sl);
        sqlite3_bind_double(st, c++, gen.bounded(1000) / 100.0);
        sqlite3_bind_double(st, c++, gen.bounded(1000) / 100.0);
        sqlite3_bind_double(st, c++, dj);
        // All three amount columns get the same product. For example, sl = 2.5 and dj = 100.0 give
        // 250.0.
        sqlite3_bind_double(st, c++, sl * dj);
        sqlite3_bind_double(st, c++, sl * dj);
        sqlite3_bind_double(st, c++, sl * dj);
        if (bz.isEmpty())
            sqlite3_bind_null(st, c++);
        else
            sqlite3_bind_text(st, c++, bz.constData(), int(bz.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        // reset returns the statement to its start, so the next iteration's binds replace these
        // values.
        sqlite3_reset(st);
    }
    // This commits the rows written since the last size check. Those rows are not counted toward
    // targetBytes.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
    return true;
}

// One database and one archive of it for all benchmarks of the run.
struct Fixture {
    // dir is declared first, so it exists before the constructor body calls filePath. The folder
    // and every file made in it, including the pack and unpack outputs, last until the static
    // Fixture is destroyed.
    QTemporaryDir dir;
    QString database;
    QString archive;
    QByteArray plain;
    // ok stays false if the temporary folder, the database or the archive fails. Every benchmark
    // that uses the fixture then skips.
    bool ok = false;

    Fixture() {
        database = dir.filePath(QStringLiteral("budget.db"));
        archive = dir.filePath(QStringLiteral("budget.gdxm"));
        // Short-circuit evaluation writes no archive when the database build fails. The derivation
        // count here is 1, against the 200000 passed in BM_OpenSmallStoredFile.
        ok = dir.isValid() && makeBudgetDatabase(database, 20 * 1000 * 1000) &&
             quarno::writeArchive(database, archive, kPassword, 1);
        QFile f(database);
        // plain holds the whole database file. It is both the input of the in-memory baselines and
        // the byte count used for throughput. It stays empty when ok is false.
        if (ok && f.open(QIODevice::ReadOnly))
            plain = f.readAll();
    }
    static Fixture& get() {
        // The fixture is built once, on the first call from any benchmark. That call is outside
        // every timed loop, so the 20 MB build is never measured.
        static Fixture f;
        return f;
    }
};

// The key is 128 bits and the nonce 96 bits, both random for each GcmKey. Each baseline creates
// one outside its loop.
struct GcmKey {
    unsigned char key[16];
    unsigned char nonce[12];
    GcmKey() {
        RAND_bytes(key, sizeof key);
        RAND_bytes(nonce, sizeof nonce);
    }
};

// The function encrypts or decrypts size bytes in place. Encryption writes a 16-byte tag into tag.
// Decryption sets that tag before Final, so a mismatched tag makes it return false. The && chain
// stops at the first failing call, and the context is freed either way.
bool gcm(bool encrypt, const GcmKey& k, unsigned char* data, int size, unsigned char* tag) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok;
    if (encrypt)
        ok = EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, k.key, k.nonce) == 1 &&
             EVP_EncryptUpdate(ctx, data, &len, data, size) == 1 &&
             EVP_EncryptFinal_ex(ctx, data, &len) == 1 &&
             EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    else
        ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, k.key, k.nonce) == 1 &&
             EVP_DecryptUpdate(ctx, data, &len, data, size) == 1 &&
             EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
             EVP_DecryptFinal_ex(ctx, data, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

void setCounters(benchmark::State& state) {
    // Throughput is measured against the plaintext database size for every benchmark that calls
    // this. For example, 10 iterations over a 20 MB file count as 200 MB processed.
    state.SetBytesProcessed(qint64(state.iterations()) * Fixture::get().plain.size());
    state.counters["MB"] = double(Fixture::get().plain.size()) / 1e6;
}

void BM_ArchivePack(benchmark::State& state) {
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no fixture");
    const QString out = f.dir.filePath(QStringLiteral("pack.gdxm"));
    for (auto _ : state)
        if (!quarno::writeArchive(f.database, out, kPassword, 1))
            return state.SkipWithError("writeArchive failed");
    setCounters(state);
    // After the loop, the last packed file's size is read, which gives the archive size next to
    // the plaintext MB.
    state.counters["archiveMB"] = double(QFile(out).size()) / 1e6;
}

void BM_ArchiveUnpack(benchmark::State& state) {
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no fixture");
    const QString out = f.dir.filePath(QStringLiteral("unpack.lsdt"));
    for (auto _ : state) {
        if (!quarno::readArchive(f.archive, out, kPassword))
            return state.SkipWithError("readArchive failed");
        // Timing pauses while the output is removed, so only readArchive is measured, and each
        // iteration writes to a path that does not exist yet.
        state.PauseTiming();
        QFile::remove(out);
        state.ResumeTiming();
    }
    setCounters(state);
}

void BM_BaselinePackInMemory(benchmark::State& state) {
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no fixture");
    const GcmKey key;
    // compressBound is the largest size compress2 can produce, so the buffer is always large
    // enough. size is reset each iteration because compress2 overwrites it with the real length.
    std::vector<unsigned char> out(compressBound(uLong(f.plain.size())));
    unsigned char tag[16];
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        // This uses level 1, the level this file's heading gives for the archive, so the baseline
        // does the same zlib work.
        if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(f.plain.constData()),
                      uLong(f.plain.size()), 1) != Z_OK ||
            !gcm(true, key, out.data(), int(size), tag))
            return state.SkipWithError("baseline failed");
        // DoNotOptimize keeps the compiler from dropping the output, since nothing else reads it.
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state);
}

void BM_BaselineUnpackInMemory(benchmark::State& state) {
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no fixture");
    const GcmKey key;
    std::vector<unsigned char> packed(compressBound(uLong(f.plain.size())));
    uLongf packedSize = uLongf(packed.size());
    // The data is compressed and encrypted once, outside the loop. The loop then measures only
    // decryption, tag check and inflate.
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(f.plain.constData()),
              uLong(f.plain.size()), 1);
    unsigned char tag[16];
    gcm(true, key, packed.data(), int(packedSize), tag);
    // gcm decrypts in place, so each iteration first restores work from packed while timing is
    // paused. Without that, the second pass would decrypt plaintext and fail the tag check.
    std::vector<unsigned char> work(packedSize);
    std::vector<unsigned char> out(size_t(f.plain.size()));
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(packed.begin(), packed.begin() + qsizetype(packedSize), work.begin());
        state.ResumeTiming();
        // out has the original size, which uncompress needs. size is reset each iteration because
        // uncompress overwrites it.
        uLongf size = uLongf(out.size());
        if (!gcm(false, key, work.data(), int(packedSize), tag) ||
            uncompress(out.data(), &size, work.data(), packedSize) != Z_OK)
            return state.SkipWithError("baseline failed");
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state);
}

void BM_Pbkdf2At200000(benchmark::State& state) {
    const QByteArray pw = kPassword.toUtf8();
    unsigned char salt[16] = {1, 2, 3};
    unsigned char key[16];
    for (auto _ : state) {
        // The derivation is 200,000 iterations of HMAC-SHA256 with a 16-byte salt and a 16-byte
        // output, the same count that BM_OpenSmallStoredFile passes to writeArchive.
        PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), salt, 16, 200000, EVP_sha256(), 16, key);
        benchmark::DoNotOptimize(key);
    }
}

// The cost of opening one small stored file at the shipped derivation count,
// as a command over many projects pays it per file: with the master key of
// the password cached, only HKDF, GCM and inflate remain.
void BM_OpenSmallStoredFile(benchmark::State& state) {
    // This case builds its own 200 KB database and archive each time the function runs, apart from
    // the 20 MB fixture and outside the timed loop.
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("small.db"));
    const QString archive = dir.filePath(QStringLiteral("small.gdxm"));
    if (!dir.isValid() || !makeBudgetDatabase(database, 200 * 1000) ||
        !quarno::writeArchive(database, archive, kPassword, 200000))
        return state.SkipWithError("no fixture");
    const QString out = dir.filePath(QStringLiteral("open.db"));
    for (auto _ : state) {
        if (!quarno::readArchive(archive, out, kPassword))
            return state.SkipWithError("readArchive failed");
        // The output is removed with timing paused, so each measured readArchive writes a fresh
        // file.
        state.PauseTiming();
        QFile::remove(out);
        state.ResumeTiming();
    }
}

} // namespace

// Cases run in the order they are registered. UseRealTime reports wall time, which includes the
// file I/O. MinTime(2.0) keeps a case iterating for at least two seconds.
BENCHMARK(BM_ArchivePack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BaselinePackInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OpenSmallStoredFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveUnpack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BaselineUnpackInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Pbkdf2At200000)->Unit(benchmark::kMillisecond)->UseRealTime();
