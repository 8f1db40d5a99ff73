/*
 * Tests the command-line package and unpackage commands, using encrypted project files made by a
 * data-module fixture and zip archives built by hand. The Files fixture writes three project
 * files, two of them sharing the base name a.gdxm, and reads back a stored file's project name.
 * Packing must leave the sources byte-for-byte unchanged, describe each project in info.ini and
 * rename the duplicate. Unpacking is checked on a clean round trip that ends in the window's
 * import through ProjectFileOps, and on archives from makeZip that hold parent steps, absolute
 * paths, symlinks, duplicate names and junk. Exit code 2 marks usage errors and 1 marks refused or
 * failed work.
 */
#include "Catalogue.h"
#include "CatalogueFixture.h"
#include "IniFile.h"
#include "Package.h"
#include "ProjectFileOps.h"
#include "ScopedFile.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

using namespace quarno;
using test::DataModuleFixture;
using test::ProjectRow;
using test::WorkRow;

namespace {

// One entry of a hand-made package: a regular file unless `link` is set.
struct Entry {
    // Path as stored in the archive, in UTF-8 and unchecked, so it may start with / or climb out
    // with ../.
    QByteArray name;
    // Contents of a regular entry; ignored when `link` is set.
    QByteArray data;
    // Symlink target; any non-empty value turns the entry into a link that carries no data.
    QByteArray link;
};

// Returns true only if every libarchive step succeeded; once `ok` turns false, the later header,
// data and close calls are skipped by the && chain, while each entry and the archive are still
// freed.
bool makeZip(const QString& path, const QList<Entry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // Stores entry names as UTF-8, so names such as ../evil.gdxm or Chinese text reach the
    // unpacker exactly as given.
    archive_write_set_format_option(a, "zip", "hdrcharset", "UTF-8");
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, e.name.constData());
        archive_entry_set_filetype(entry, e.link.isEmpty() ? AE_IFREG : AE_IFLNK);
        // The declared size caps how much archive_write_data accepts, so it has to be set before
        // the header is written.
        if (e.link.isEmpty())
            archive_entry_set_size(entry, e.data.size());
        else
            archive_entry_set_symlink(entry, e.link.constData());
        archive_entry_set_perm(entry, 0644);
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
        // Links and empty regular files get no data call at all.
        if (e.link.isEmpty() && !e.data.isEmpty())
            ok = ok && archive_write_data(a, e.data.constData(), size_t(e.data.size())) == e.data.size();
        archive_entry_free(entry);
    }
    ok = ok && archive_write_close(a) == ARCHIVE_OK;
    archive_write_free(a);
    return ok;
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    // Gives an empty array when the file cannot be opened, so a missing file compares equal to an
    // empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file and folder under `root`, hidden ones included, relative and sorted.
QStringList everythingUnder(const QString& root) {
    QStringList out;
    // Hidden and System make dot-files and broken symlinks show up too, so nothing an unpack
    // leaves behind escapes the listing; a missing root yields an empty list.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // Sorting makes the comparisons independent of directory order; for example a-01.gdxm sorts
    // before a.gdxm because '-' precedes '.'.
    out.sort();
    return out;
}

// Two project files named a.gdxm in different folders and one b.gdxm.
struct Files : DataModuleFixture {
    Files() {
        QDir().mkpath(dir.filePath(QStringLiteral("one")));
        QDir().mkpath(dir.filePath(QStringLiteral("two")));
        // The && chain stops at the first failure, so later files are never made and `ok` stays
        // false; the folders are created first because the files are written into them.
        ok = make(dir.filePath(QStringLiteral("one/a.gdxm")), QStringLiteral("甲"), 100) &&
             make(dir.filePath(QStringLiteral("two/a.gdxm")), QStringLiteral("乙"), 200) &&
             make(dir.filePath(QStringLiteral("one/b.gdxm")), QStringLiteral("丙"), 300);
    }
    // Builds a working copy with one project row and one work row named after the project plus 一,
    // both carrying `amount`, then encrypts it to `file`; for 甲 the work is 甲一, which info.ini
    // reports as GCMC01.
    bool make(const QString& file, const QString& name, double amount) {
        const QString copy =
            makeWorkingCopy(ProjectRow{name, QStringLiteral("XM-") + name, QStringLiteral("0.1.0.0"), amount},
                            {WorkRow{1, name + QStringLiteral("一"), 1, amount}});
        // An empty path means the working copy could not be made.
        return !copy.isEmpty() && dm->EncDataFile(copy, file, true);
    }
    // The project name in a stored file's JBXX, empty when it does not read.
    QString projectName(const QString& file) {
        ScopedFile copy(dm->DecDataFile(file));
        // A failed decryption gives an empty copy, and then an empty name rather than an open
        // attempt.
        auto db = copy.isEmpty() ? nullptr : Database::open(copy.path());
        return db ? db->scalar(QStringLiteral("SELECT XMMC FROM JBXX WHERE XM")).toString() : QString();
    }
    // Declared before `ok`; both are initialised before the constructor body runs, so the folder
    // exists when Files() writes into it.
    QTemporaryDir dir;
    bool ok = false;
};

} // namespace

class CliPackageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Packed by the command line, read back by the command line and by the
    // window's import: the same layout, duplicate base names kept apart.
    void packageRoundTrip() {
        Files f;
        QVERIFY(f.ok);
        const QString package = f.dir.filePath(QStringLiteral("out-QNKX17.zip"));
        const QStringList files{f.dir.filePath(QStringLiteral("one/a.gdxm")),
                                f.dir.filePath(QStringLiteral("two/a.gdxm")),
                                f.dir.filePath(QStringLiteral("one/b.gdxm"))};
        QByteArray before;
        for (const QString& file : files)
            before += readBytes(file);
        test::CliRun r =
            test::runCli(QStringList{QStringLiteral("package"), QStringLiteral("-o"), package} + files);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out.trimmed(), QFileInfo(package).absoluteFilePath());
        QByteArray after;
        for (const QString& file : files)
            after += readBytes(file);
        // Packing reads the sources and must leave every byte of them unchanged.
        QCOMPARE(after, before);

        bool found = false;
        const QByteArray iniBytes = readArchiveMember(package, QStringLiteral("info.ini"), &found);
        QVERIFY(found);
        QTemporaryDir scratch;
        // IniFile reads from a path, so the member bytes are first written to a scratch file.
        QFile iniFile(scratch.filePath(QStringLiteral("info.ini")));
        QVERIFY(iniFile.open(QIODevice::WriteOnly));
        iniFile.write(iniBytes);
        iniFile.close();
        IniFile ini(iniFile.fileName());
        QStringList described;
        for (const QString& s :
             {QStringLiteral("项目001"), QStringLiteral("项目002"), QStringLiteral("项目003")})
            described << ini.value(s, QStringLiteral("XMMC")) + QLatin1Char('=') +
                             ini.value(s, QStringLiteral("XMLJ")) + QLatin1Char('=') +
                             ini.value(s, QStringLiteral("GCMC01"));
        // Sections follow command-line order; the second a.gdxm is stored as a-01.gdxm, so both
        // projects stay apart inside one package.
        QCOMPARE(described,
                 (QStringList{QStringLiteral("甲=a.gdxm=甲一"), QStringLiteral("乙=a-01.gdxm=乙一"),
                              QStringLiteral("丙=b.gdxm=丙一")}));

        const QString target = f.dir.filePath(QStringLiteral("unpacked"));
        r = test::runCli({QStringLiteral("unpackage"), package, QStringLiteral("-d"), target});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Exactly three files must land, with no staging folder and no info.ini left in the
        // target.
        QCOMPARE(everythingUnder(target), (QStringList{QStringLiteral("a-01.gdxm"), QStringLiteral("a.gdxm"),
                                                       QStringLiteral("b.gdxm")}));
        // One output line for each unpacked file.
        QCOMPARE(r.out.trimmed().split(QLatin1Char('\n')).size(), 3);
        QCOMPARE(f.projectName(target + QStringLiteral("/a.gdxm")), QStringLiteral("甲"));
        QCOMPARE(f.projectName(target + QStringLiteral("/a-01.gdxm")), QStringLiteral("乙"));
        QCOMPARE(f.projectName(target + QStringLiteral("/b.gdxm")), QStringLiteral("丙"));

        // Unpacking again beside the first files never overwrites them.
        r = test::runCli({QStringLiteral("unpackage"), package, QStringLiteral("-d"), target});
        QCOMPARE(r.code, 0);
        // A second unpack adds three new names beside the first three, and the original a.gdxm
        // still holds 甲.
        QCOMPARE(everythingUnder(target).size(), 6);
        QCOMPARE(f.projectName(target + QStringLiteral("/a.gdxm")), QStringLiteral("甲"));

        // The window's import takes the package as its own.
        QVERIFY(Catalogue(*f.dm).rebuildCatalogue(QStringLiteral(".\\项目文件"), nullptr));
        ProjectFileOps ops(*f.dm);
        // The chooser returns true only when it is offered all three projects of the package.
        ops.chooseImports = [](QList<PackagedProject>& p) { return p.size() == 3; };
        QVERIFY(ops.importPackages({package}));
        // Any prompt text is joined with | into the failure message.
        QVERIFY2(f.prompt.texts().isEmpty(), qPrintable(f.prompt.texts().join(QLatin1Char('|'))));
        // Catalogue rows with ZLID equal to FLID, ordered by PX, must name the three projects in
        // package order.
        QCOMPARE(f.ac()
                     .scalar(QStringLiteral("SELECT group_concat(XMMC,',') FROM (SELECT XMMC FROM glXMGL "
                                            "WHERE ZLID=FLID ORDER BY PX)"))
                     .toString(),
                 QStringLiteral("甲,乙,丙"));
    }

    void packageRefusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stderrHas");
        // A missing -o or an empty file list is a usage error with exit 2; an unreadable file is
        // exit 1 and is named in the message.
        QTest::newRow("no output") << QStringList{QStringLiteral("one/a.gdxm")} << 2 << "usage";
        QTest::newRow("no files") << QStringList{QStringLiteral("-o"), QStringLiteral("p.zip")} << 2
                                  << "usage";
        QTest::newRow("missing file")
            << QStringList{QStringLiteral("-o"), QStringLiteral("p.zip"), QStringLiteral("one/a.gdxm"),
                           QStringLiteral("none.gdxm")}
            << 1 << "none.gdxm（无法读取）";
        QTest::newRow("corrupt file")
            << QStringList{QStringLiteral("-o"), QStringLiteral("p.zip"), QStringLiteral("junk.gdxm"),
                           QStringLiteral("one/a.gdxm")}
            << 1 << "junk.gdxm（无法读取）";
    }
    // Nothing is packed when any listed file does not read.
    void packageRefusals() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, stderrHas);
        Files f;
        QVERIFY(f.ok);
        QFile junk(f.dir.filePath(QStringLiteral("junk.gdxm")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // 3000 bytes of x, which cannot be decrypted as a project file.
        junk.write(QByteArray(3000, 'x'));
        junk.close();
        QStringList full{QStringLiteral("package")};
        // Arguments ending in .gdxm or .zip are resolved inside the fixture folder; options such
        // as -o pass through unchanged.
        for (QString a : args)
            full << (a.endsWith(QStringLiteral(".gdxm")) || a.endsWith(QStringLiteral(".zip"))
                         ? f.dir.filePath(a)
                         : a);
        const test::CliRun r = test::runCli(full);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(stderrHas), qPrintable(r.err));
        // Neither the given name nor its marked form may exist after a refusal.
        QVERIFY(!QFileInfo::exists(f.dir.filePath(QStringLiteral("p.zip"))));
        QVERIFY(!QFileInfo::exists(f.dir.filePath(QStringLiteral("p-QNKX17.zip"))));
    }

    // The window imports only marked packages, so the command line marks
    // the name it writes and prints the file it wrote.
    void packageNameCarriesTheMark_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("written");
        // Examples: p.zip and p both become p-QNKX17.zip, P.ZIP becomes P-QNKX17.zip with a
        // lower-case extension, and a name already marked is kept.
        QTest::newRow("plain") << "p.zip"
                               << "p-QNKX17.zip";
        QTest::newRow("no extension") << "p"
                                      << "p-QNKX17.zip";
        QTest::newRow("upper-case extension") << "P.ZIP"
                                              << "P-QNKX17.zip";
        QTest::newRow("already marked") << "p-QNKX17.zip"
                                        << "p-QNKX17.zip";
        QTest::newRow("mark only in the folder") << "QNKX17/p.zip"
                                                 << "QNKX17/p-QNKX17.zip";
    }
    void packageNameCarriesTheMark() {
        QFETCH(QString, given);
        QFETCH(QString, written);
        Files f;
        QVERIFY(f.ok);
        // Creates the QNKX17 folder so the last row has somewhere to write; the mark in a folder
        // name does not count as marking the file.
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("QNKX17")));
        const test::CliRun r =
            test::runCli({QStringLiteral("package"), QStringLiteral("-o"), f.dir.filePath(given),
                          f.dir.filePath(QStringLiteral("one/a.gdxm"))});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out.trimmed(), QFileInfo(f.dir.filePath(written)).absoluteFilePath());
        QVERIFY(QFileInfo(f.dir.filePath(written)).isFile());
    }

    void unpackageHostile_data() {
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<QList<QByteArray>>("kinds"); // "good", "junk", "text", or a symlink target
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<int>("skipped");
        using L = QList<QByteArray>;
        // Each row expects exactly one skipped: line in stderr and lists the files that must land.
        QTest::newRow("parent step") << L{"../evil.gdxm", "good.gdxm"} << L{"good", "good"}
                                     << QStringList{QStringLiteral("good.gdxm")} << 1;
        QTest::newRow("absolute path") << L{"/tmp/quarno-evil.gdxm"} << L{"good"} << QStringList() << 1;
        QTest::newRow("symlink") << L{"link.gdxm", "good.gdxm"} << L{"/etc/passwd", "good"}
                                 << QStringList{QStringLiteral("good.gdxm")} << 1;
        // Two entries share the base name p.gdxm; only one p.gdxm lands and the other is skipped.
        QTest::newRow("duplicate names")
            << L{"x/p.gdxm", "y/p.gdxm"} << L{"good", "good"} << QStringList{QStringLiteral("p.gdxm")} << 1;
        QTest::newRow("corrupt project file") << L{"bad.gdxm", "good.gdxm"} << L{"junk", "good"}
                                              << QStringList{QStringLiteral("good.gdxm")} << 1;
        // readme.txt and an info.ini whose XMLJ climbs out of the folder are both present, yet
        // only good.gdxm lands and only one skipped: line is expected.
        QTest::newRow("not a project file")
            << L{"readme.txt", "info.ini", "good.gdxm"} << L{"text", "text", "good"}
            << QStringList{QStringLiteral("good.gdxm")} << 1;
    }
    // Nothing lands outside the folder, nothing unchecked lands inside it,
    // the staging folder goes, and every refusal is named.
    void unpackageHostile() {
        QFETCH(QList<QByteArray>, names);
        QFETCH(QList<QByteArray>, kinds);
        QFETCH(QStringList, written);
        QFETCH(int, skipped);
        Files f;
        QVERIFY(f.ok);
        const QByteArray good = readBytes(f.dir.filePath(QStringLiteral("one/a.gdxm")));
        QList<Entry> entries;
        for (int i = 0; i < names.size(); ++i) {
            const QByteArray& k = kinds[i];
            if (k == "good")
                entries << Entry{names[i], good, {}};
            else if (k == "junk")
                entries << Entry{names[i], QByteArray(3000, 'x'), {}};
            else if (k == "text")
                entries << Entry{names[i], "[项目001]\nXMLJ=../../etc/passwd\n", {}};
            else
                entries << Entry{names[i], {}, k};
        }
        QTemporaryDir box; // the package sits one level above the target
        const QString package = box.filePath(QStringLiteral("p-QNKX17.zip"));
        QVERIFY(makeZip(package, entries));
        const QString target = box.filePath(QStringLiteral("in/out"));
        const test::CliRun r =
            test::runCli({QStringLiteral("unpackage"), package, QStringLiteral("-d"), target});
        // The run exits with 1 whenever any entry is refused, even if other entries were written.
        QCOMPARE(r.code, 1);
        QCOMPARE(everythingUnder(target), written);
        // For the parent-step row the listing is the package, in, in/out and in/out/good.gdxm,
        // which is 4; a leftover staging folder would raise this count.
        QCOMPARE(everythingUnder(box.path()).size(), 3 + written.size()); // package, in, in/out
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/quarno-evil.gdxm")));
        QCOMPARE(int(r.err.count(QStringLiteral("skipped:"))), skipped);
        // Every written entry carries the bytes of one/a.gdxm, so it must decrypt to the project
        // 甲.
        for (const QString& w : written)
            QCOMPARE(f.projectName(target + QLatin1Char('/') + w), QStringLiteral("甲"));
    }

    void unpackageRefusals() {
        QTemporaryDir box;
        test::TestEnv env(true);
        test::CliRun r = test::runCli({QStringLiteral("unpackage"), box.filePath(QStringLiteral("none.zip")),
                                       QStringLiteral("-d"), box.filePath(QStringLiteral("d"))});
        // A missing package exits with 1 and must not create the target folder.
        QCOMPARE(r.code, 1);
        QVERIFY(!QFileInfo::exists(box.filePath(QStringLiteral("d"))));
        r = test::runCli({QStringLiteral("unpackage"), box.filePath(QStringLiteral("none.zip"))});
        // Leaving out -d is a usage error.
        QCOMPARE(r.code, 2);
        QFile junk(box.filePath(QStringLiteral("junk-QNKX17.zip")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(500, 'z'));
        junk.close();
        // 500 bytes of z under a marked name must fail with exit 1 and cannot unpack, and leave d
        // empty or absent.
        r = test::runCli({QStringLiteral("unpackage"), junk.fileName(), QStringLiteral("-d"),
                          box.filePath(QStringLiteral("d"))});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("cannot unpack")));
        QVERIFY(everythingUnder(box.filePath(QStringLiteral("d"))).isEmpty());
    }
};

QUARNO_TEST(CliPackageTest)
#include "CliPackageTest.moc"
