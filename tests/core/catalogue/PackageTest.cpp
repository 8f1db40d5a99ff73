/*
 * Tests the package code from Package.h: file-name sanitizing, unique file names, writing ZIP
 * packages, unpacking them into a staging folder, and reading one member. Test archives are built
 * in two ways. makeZip goes through libarchive with UTF-8 names and can add symlinks; handMadeZip
 * assembles a stored ZIP byte by byte with no UTF-8 flag, so raw GBK names reach the reader. Each
 * test works inside its own QTemporaryDir, and filesUnder lists that whole tree so a test can show
 * that unpacking wrote nothing outside the staging folder. Data-driven tests pair a _data method,
 * which fills the rows, with a body that QFETCHes them.
 */
#include "Package.h"
#include "TestRegistry.h"
#include "TextCodec.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

using namespace quarno;

namespace {

// One entry of a test archive: a regular file unless `link` is set.
struct ZipEntry {
    QByteArray name; // raw bytes as stored
    QByteArray data;
    QByteArray link; // symlink target
};

} // namespace

// Registers ZipEntry with Qt's type system so QList<ZipEntry> can serve as a QTest data column in
// hostileEntries_data.
Q_DECLARE_METATYPE(ZipEntry)

namespace {

// A ZIP written by libarchive with the entry names exactly as given.
bool makeZip(const QString& path, const QList<ZipEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // Asks libarchive to store entry names as UTF-8, so the bytes in `name` end up in the archive
    // unchanged.
    archive_write_set_format_option(a, "zip", "hdrcharset", "UTF-8");
    // Once any step fails, the && chain skips every later write, but each entry is still freed and
    // archive_write_free still runs.
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, e.name.constData());
        if (e.link.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size goes into the header, so it has to be set before archive_write_header;
            // symlink entries get no size and no body.
            archive_entry_set_size(entry, e.data.size());
        } else {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.link.constData());
        }
        archive_entry_set_perm(entry, 0644);
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
        // Links and empty bodies write no data; archive_write_data returns the byte count it
        // wrote, which has to equal the body size.
        if (e.link.isEmpty() && !e.data.isEmpty())
            ok = ok && archive_write_data(a, e.data.constData(), size_t(e.data.size())) == e.data.size();
        archive_entry_free(entry);
    }
    ok = ok && archive_write_close(a) == ARCHIVE_OK;
    archive_write_free(a);
    return ok;
}

// Little-endian, as ZIP fields are: 0x0201 appends byte 0x01 and then 0x02.
void put16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xff)).append(char(v >> 8));
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04, which read as "PK\x03\x04".
void put32(QByteArray& b, quint32 v) {
    put16(b, quint16(v & 0xffff));
    put16(b, quint16(v >> 16));
}

// A stored (uncompressed) ZIP as Windows tools write it: names in the
// local code page, without the UTF-8 flag.
QByteArray handMadeZip(const QList<ZipEntry>& entries) {
    QByteArray out, central;
    for (const ZipEntry& e : entries) {
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())));
        // Where this local header starts; the central directory records it so a reader can find
        // the entry.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 10);
        put16(out, 0); // flags: no UTF-8 mark
        put16(out, 0); // stored
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        // Compressed and uncompressed sizes are equal because the data is stored, not compressed.
        put32(out, quint32(e.data.size()));
        put32(out, quint32(e.data.size()));
        put16(out, quint16(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += e.data;
        // Central directory record for the same entry, repeating the local header's CRC, sizes and
        // name, then zero comment, disk and attribute fields, then the local header offset.
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, quint32(e.data.size()));
        put32(central, quint32(e.data.size()));
        put16(central, quint16(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += e.name;
    }
    // The central directory begins right after the last entry's data, and the end record points to
    // this offset.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    // End-of-central-directory record: entry counts, the central directory's size and offset, and
    // an empty comment. The quint16 counts and quint32 sizes cap how big the test data can be.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

bool writeBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    // False if the file cannot be opened or if fewer bytes were written than given.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    // An unreadable file and an empty file both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under `root`, relative, sorted.
QStringList filesUnder(const QString& root) {
    QStringList out;
    // Hidden and System are included so dot files and leftover temporaries are counted too;
    // folders are not listed, only files.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

class PackageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows show the rules: separators, refused and control characters become _, a leading run
    // of dots is dropped, a name with nothing usable left becomes empty, and long names are cut to
    // 80 QChars. The traversal row works as ".._.._etc_passwd" after the slashes are replaced,
    // then drops its first two dots to give "_.._etc_passwd".
    void sanitizeFileName_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "光缆工程 2024"
                               << "光缆工程 2024";
        QTest::newRow("separators") << "a/b\\c"
                                    << "a_b_c";
        QTest::newRow("refused characters") << "x:y*z?\"<>|"
                                            << "x_y_z_____";
        QTest::newRow("control characters") << QStringLiteral("a\tb\nc") << "a_b_c";
        QTest::newRow("leading dots") << "..hidden"
                                      << "hidden";
        QTest::newRow("dot dot") << ".." << QString();
        QTest::newRow("blank") << "   " << QString();
        QTest::newRow("separator only") << "/" << QString();
        QTest::newRow("long") << QString(100, QChar(0x6c34)) << QString(80, QChar(0x6c34));
        QTest::newRow("traversal") << "../../etc/passwd"
                                   << "_.._etc_passwd";
    }
    void sanitizeFileName() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(quarno::sanitizeFileName(text), expected);
    }

    // A free name is returned as is; once it is taken, -01 and then -02 are put before the
    // extension.
    void uniqueNames() {
        QTemporaryDir dir;
        QCOMPARE(uniqueFileIn(dir.path(), QStringLiteral("a.gdxm")), dir.filePath(QStringLiteral("a.gdxm")));
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.gdxm")), "x"));
        QCOMPARE(uniqueFileIn(dir.path(), QStringLiteral("a.gdxm")),
                 dir.filePath(QStringLiteral("a-01.gdxm")));
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("a-01.gdxm")), "x"));
        QCOMPARE(uniqueFileIn(dir.path(), QStringLiteral("a.gdxm")),
                 dir.filePath(QStringLiteral("a-02.gdxm")));
    }

    // Written packages carry UTF-8 names with the format's mark and come
    // back byte for byte.
    void roundTrip() {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("源甲.gdxm"));
        const QString b = dir.filePath(QStringLiteral("info.ini"));
        // A non-uniform pattern, so a shifted or truncated copy cannot match: byte 1 is 7, and
        // byte 36 is 252 % 251 = 1.
        QByteArray big(300000, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 % 251);
        QVERIFY(writeBytes(a, big));
        QVERIFY(writeBytes(b, "[项目001]\nXMLJ=项目 甲.gdxm\n"));
        const QString package = dir.filePath(QStringLiteral("包-QNKX17.zip"));
        QString error;
        // Each pair is a source file and the name it gets inside the package.
        QVERIFY2(writePackage(package, {{a, QStringLiteral("项目 甲.gdxm")}, {b, QStringLiteral("info.ini")}},
                              &error),
                 qPrintable(error));
        const QByteArray zip = readBytes(package);
        QVERIFY(zip.startsWith("PK\x03\x04"));
        // Bytes 6 and 7 hold the general-purpose flag; 0x08 in the high byte is bit 11, the ZIP
        // UTF-8 name mark.
        QVERIFY2(zip[7] & 0x08, "the first entry carries the UTF-8 mark");
        QVERIFY(zip.contains(QStringLiteral("项目 甲.gdxm").toUtf8()));

        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const UnpackResult r = unpackPackage(package, out);
        QVERIFY2(r.ok, qPrintable(r.error));
        // Files come back in the order they were written, under their names inside the package.
        QCOMPARE(r.files, (QStringList{QStringLiteral("项目 甲.gdxm"), QStringLiteral("info.ini")}));
        QVERIFY(r.skipped.isEmpty());
        QCOMPARE(readBytes(out + QStringLiteral("/项目 甲.gdxm")), big);
        bool found = false;
        // found tells a missing member apart from an empty one, since both would give empty bytes.
        QCOMPARE(readArchiveMember(package, QStringLiteral("info.ini"), &found), readBytes(b));
        QVERIFY(found);
    }

    // A package that cannot be written leaves the old one as it was.
    void failedWriteKeepsTarget() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("old-QNKX17.zip"));
        QVERIFY(writeBytes(target, "old package"));
        QString error;
        // The missing source file makes the write fail after the target already exists.
        QVERIFY(!writePackage(
            target, {{dir.filePath(QStringLiteral("missing.gdxm")), QStringLiteral("m.gdxm")}}, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readBytes(target), QByteArray("old package"));
        // Only the old package is left, so no temporary file stays beside the target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old-QNKX17.zip")});
        // A target whose parent folder does not exist fails even with no entries.
        QVERIFY(!writePackage(dir.filePath(QStringLiteral("no/such/folder/p.zip")), {}, &error));
    }

    void hostileEntries_data() {
        // Each row gives the archive's entries, the names expected to be unpacked, and how many
        // entries should be skipped.
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("skipped");
        const QByteArray body("project bytes");
        QTest::newRow("parent step") << QList<ZipEntry>{{"../evil.gdxm", body, {}}} << QStringList() << 1;
        QTest::newRow("deep parent step")
            << QList<ZipEntry>{{"sub/../../evil.gdxm", body, {}}} << QStringList() << 1;
        QTest::newRow("backslash parent step")
            << QList<ZipEntry>{{"..\\evil.gdxm", body, {}}} << QStringList() << 1;
        QTest::newRow("absolute") << QList<ZipEntry>{{"/tmp/quarno-evil.gdxm", body, {}}} << QStringList()
                                  << 1;
        QTest::newRow("drive letter") << QList<ZipEntry>{{"C:\\evil.gdxm", body, {}}} << QStringList() << 1;
        QTest::newRow("symlink") << QList<ZipEntry>{{"link.gdxm", {}, "/etc/passwd"}} << QStringList() << 1;
        // Folders are flattened to base names, so sub/a.gdxm clashes with the a.gdxm already
        // unpacked and is skipped, while the first one stays.
        QTest::newRow("duplicate base names")
            << QList<ZipEntry>{{"a.gdxm", body, {}}, {"sub/a.gdxm", "other", {}}} << QStringList{"a.gdxm"}
            << 1;
        QTest::newRow("sub-folder taken by base name")
            << QList<ZipEntry>{{"sub/b.gdxm", body, {}}} << QStringList{"b.gdxm"} << 0;
        QTest::newRow("dot names") << QList<ZipEntry>{{"sub/..", body, {}}, {".", body, {}}} << QStringList()
                                   << 2;
        // The leading dot is dropped, so the entry is unpacked as a visible bashrc.
        QTest::newRow("hidden name") << QList<ZipEntry>{{".bashrc", body, {}}} << QStringList{"bashrc"} << 0;
    }
    void hostileEntries() {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(QStringList, files);
        QFETCH(int, skipped);
        QTemporaryDir dir;
        const QString package = dir.filePath(QStringLiteral("p-QNKX17.zip"));
        QVERIFY(makeZip(package, entries));
        // The staging folder sits two levels deep, so an escape of one step would still land
        // inside the temporary tree, where filesUnder catches it.
        const QString staging = dir.filePath(QStringLiteral("stage/inner"));
        QVERIFY(QDir().mkpath(staging));
        const UnpackResult r = unpackPackage(package, staging);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.files, files);
        QCOMPARE(int(r.skipped.size()), skipped);
        // Nothing outside the staging folder: the whole tree holds the
        // package and what the staging folder got, nothing else.
        QStringList expected{QStringLiteral("p-QNKX17.zip")};
        for (const QString& f : files)
            expected << QStringLiteral("stage/inner/") + f;
        expected.sort();
        QCOMPARE(filesUnder(dir.path()), expected);
        // The absolute entry would land outside the temporary tree, so its real path is checked
        // directly.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/quarno-evil.gdxm")));
    }

    // Above the size cap nothing stays, also what was unpacked before.
    void oversizedPackageIsRefusedWhole() {
        QTemporaryDir dir;
        const QString package = dir.filePath(QStringLiteral("big-QNKX17.zip"));
        QVERIFY(makeZip(package,
                        {{"small.gdxm", QByteArray(100, 'a'), {}}, {"big.gdxm", QByteArray(5000, 'b'), {}}}));
        const QString staging = dir.filePath(QStringLiteral("stage"));
        QVERIFY(QDir().mkpath(staging));
        UnpackLimits limits;
        // Together the entries hold 5100 bytes, over the cap of 1000. The 100-byte entry fits on
        // its own, so this checks that it is removed too.
        limits.maxTotalBytes = 1000;
        const UnpackResult r = unpackPackage(package, staging, limits);
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        // Hidden files are counted as well, so a partial temporary file would also fail the test.
        QVERIFY(QDir(staging).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void corruptPackageIsRefused() {
        QTemporaryDir dir;
        const QString package = dir.filePath(QStringLiteral("junk-QNKX17.zip"));
        // The bytes start with the local header signature, so the file looks like a ZIP at first
        // but cannot be parsed as one.
        QVERIFY(writeBytes(package, QByteArray("PK\x03\x04 not really a zip at all", 32)));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("stage"))));
        const UnpackResult r = unpackPackage(package, dir.filePath(QStringLiteral("stage")));
        QVERIFY(!r.ok);
        QVERIFY(QDir(dir.filePath(QStringLiteral("stage"))).entryList(QDir::Files).isEmpty());
    }

    // Packages made by Windows tools store names in GBK without the mark.
    void gbkNamesAreDecoded() {
        QTemporaryDir dir;
        const QString package = dir.filePath(QStringLiteral("win-QNKX17.zip"));
        // The first name is GBK bytes with no UTF-8 flag, so the unpacker has to decode it as GBK;
        // info.ini is plain ASCII and reads the same either way.
        QVERIFY(writeBytes(package, handMadeZip({{toGbk(QStringLiteral("广电项目甲.gdxm")), "gbk body", {}},
                                                 {"info.ini", "[x]", {}}})));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("stage"))));
        const UnpackResult r = unpackPackage(package, dir.filePath(QStringLiteral("stage")));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.files, (QStringList{QStringLiteral("广电项目甲.gdxm"), QStringLiteral("info.ini")}));
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("stage/广电项目甲.gdxm"))), QByteArray("gbk body"));
    }
};

QUARNO_TEST(PackageTest)
#include "PackageTest.moc"
