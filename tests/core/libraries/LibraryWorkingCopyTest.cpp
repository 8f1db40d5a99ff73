/*
 * Checks LibraryWorkingCopy, which opens a stored library into a working file with a database
 * connection. It stores edits back on writeBack or close, and drops them on discard. Each test
 * edits the first row's MC through database() and reads the stored file back with Env::firstName,
 * which deciphers a fresh copy so only stored changes show. The cases cover a write-back followed
 * by further edits, files that cannot be opened, a write that fails, and discard.
 */
#include "LibraryWorkingCopy.h"
#include "Database.h"
#include "ScopedFile.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace quarno;
using namespace quarno::test;

namespace {

struct Env {
    TestEnv env{true};
    ScriptedPrompt prompt;
    std::unique_ptr<TDM> dm;
    Env() { dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt); }
    QString library() const {
        return env.paths().programFolder + QStringLiteral("设备材料库/通用设备材料库.txsc");
    }
    // MC of the library row with the lowest ID, read from the stored file.
    QString firstName() {
        ScopedFile copy(dm->DecDataFile(library()));
        auto db = copy.isEmpty() ? nullptr : Database::open(copy.path());
        // "unreadable" stands out in a comparison where an empty name might not.
        return db ? db->scalar(QStringLiteral("SELECT MC FROM SCB ORDER BY ID LIMIT 1")).toString()
                  : QStringLiteral("unreadable");
    }
};

bool rename(Database& db, const QString& name) {
    // Targets the lowest-ID row, the same one firstName reads.
    return db.exec(QStringLiteral("UPDATE SCB SET MC=? WHERE ID=(SELECT min(ID) FROM SCB)"), {name});
}

} // namespace

class LibraryWorkingCopyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editsReachTheStoredFileOnClose() {
        Env e;
        LibraryWorkingCopy copy(*e.dm);
        QString error;
        QVERIFY2(copy.open(e.library(), &error), qPrintable(error));
        const QString working = copy.workingCopy();
        // open puts a working file on disk, and workingCopy returns its path.
        QVERIFY(QFileInfo::exists(working));
        QVERIFY(rename(*copy.database(), QStringLiteral("改过的名称")));
        QVERIFY2(copy.writeBack(&error), qPrintable(error));
        // writeBack alone must already put the edit in the stored file, before any close.
        QCOMPARE(e.firstName(), QStringLiteral("改过的名称"));
        // The connection stays usable after a write-back.
        QVERIFY(rename(*copy.database(), QStringLiteral("再改")));
        QVERIFY2(copy.close(&error), qPrintable(error));
        QVERIFY(!copy.isOpen());
        // close removes the working file and leaves the object closed.
        QVERIFY(!QFileInfo::exists(working));
        QCOMPARE(e.firstName(), QStringLiteral("再改"));
    }

    void unreadableFilesOpenNothing_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        // The length 32 keeps the embedded NUL and the text after it, which the C-string
        // constructor would cut off at the NUL.
        QTest::newRow("not an archive") << QByteArray("SQLite format 3\0 but not really", 32);
    }
    void unreadableFilesOpenNothing() {
        QFETCH(QByteArray, content);
        Env e;
        const QString path = e.env.paths().programFolder + QStringLiteral("设备材料库/坏库.txsc");
        // For the "missing" row nothing is written, so the path does not exist at all.
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        LibraryWorkingCopy copy(*e.dm);
        QString error;
        QVERIFY(!copy.open(path, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!copy.isOpen());
        // workingCopy is empty when nothing was opened.
        QVERIFY(copy.workingCopy().isEmpty());
        // A refused open must leave the bad file byte for byte as it was.
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content);
        }
    }

    void aFailedWriteKeepsTheCopyAndTheStoredFile() {
        Env e;
        const QString before = e.firstName();
        QString working;
        {
            LibraryWorkingCopy copy(*e.dm);
            QVERIFY(copy.open(e.library()));
            working = copy.workingCopy();
            QVERIFY(rename(*copy.database(), QStringLiteral("未能写回的修改")));
            // A folder in the stored file's place: the new archive cannot be renamed into it.
            const QString saved = e.library() + QStringLiteral(".saved");
            QVERIFY(QFile::rename(e.library(), saved));
            QVERIFY(QDir().mkdir(e.library()));
            QString error;
            // The new archive cannot replace a folder, so close reports failure with a message.
            QVERIFY(!copy.close(&error));
            QVERIFY(!error.isEmpty());
            QVERIFY(copy.isOpen()); // still open: the caller may try again
            QVERIFY(QDir().rmdir(e.library()));
            QVERIFY(QFile::rename(saved, e.library()));
            // With the original file back in place, its first name is the one from before the
            // edit.
            QCOMPARE(e.firstName(), before);
        }
        // Dropped after a failed write: the edits stay on disk in the working copy.
        QVERIFY(QFileInfo::exists(working));
        auto db = Database::open(working);
        QVERIFY(db);
        QCOMPARE(db->scalar(QStringLiteral("SELECT MC FROM SCB ORDER BY ID LIMIT 1")).toString(),
                 QStringLiteral("未能写回的修改"));
        // Closing the connection first means the file is no longer open when it is removed.
        db.reset();
        QFile::remove(working);
    }

    void discardWritesNothing() {
        Env e;
        const QString before = e.firstName();
        LibraryWorkingCopy copy(*e.dm);
        QVERIFY(copy.open(e.library()));
        const QString working = copy.workingCopy();
        QVERIFY(rename(*copy.database(), QStringLiteral("丢弃的修改")));
        copy.discard();
        // discard removes the working file without writing, so the stored name is unchanged.
        QVERIFY(!QFileInfo::exists(working));
        QCOMPARE(e.firstName(), before);
    }
};

QUARNO_TEST(LibraryWorkingCopyTest)
#include "LibraryWorkingCopyTest.moc"
