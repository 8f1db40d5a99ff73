// The quota library window: a self-made item added with its lines, the write-back on close and
// its failures, and the new item used in a project.
// With QUARNO_SHOTS naming a folder (under Xvfb, QT_QPA_PLATFORM=xcb) pictures are saved too.
#include "CatalogueFixture.h"
#include "ChainEditor.h"
#include "Database.h"
#include "FeeChain.h"
#include "IniFile.h"
#include "LibraryWorkingCopy.h"
#include "ProjectBuilder.h"
#include "ProjectSession.h"
#include "QuotaLibrary.h"
#include "QuotaLibraryMaintenance.h"
#include "ScriptedPrompt.h"
#include "Startup.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"
#include "TfrmDGXM.h"
#include "TfrmMain.h"
#include "TfrmWHDE.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace quarno;
using namespace quarno::ui;
using quarno::test::ChainEditor;

namespace {

// A started program (management database open) without a project.
struct Started {
    test::TestEnv env{true};
    ScriptedPrompt prompt;
    ScriptedWait wait;
    // Members are destroyed in reverse order of declaration, so startup goes before dm, and dm
    // goes before the wait, prompt and env it was given pointers to.
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Startup> startup;
    // Builds the data module over the env's paths and secrets with the scripted prompt and wait,
    // and turns EvalShowMsg off. It returns what Startup::prepare reports, and every test checks
    // that before touching dm.
    bool start() {
        dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt, &wait);
        dm->EvalShowMsg = false;
        startup = std::make_unique<Startup>(*dm);
        return startup->prepare();
    }
    ~Started() {
        // shutdown runs only if start() got as far as creating startup, so a Started that was
        // never started just destroys its members.
        if (startup)
            startup->shutdown();
    }
    // Resolves the path of the stored quota library from the edition named in the env's config
    // file. It needs start() first, because it dereferences dm.
    QString stored() {
        return quotaLibraryFile(*dm->acSys(), configuredQuotaEdition(IniFile(env.paths().configFile())),
                                dm->files());
    }
};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened yields an empty array, so a missing file compares equal to an
    // empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows of the stored library's item, line and note tables as text.
QString storedRows(TDM& dm, const QString& stored) {
    // The library is read through a working copy that is discarded at the end, so inspecting it
    // never writes anything back to the stored file.
    LibraryWorkingCopy copy(dm);
    if (!copy.open(stored))
        return QStringLiteral("unreadable");
    QStringList out;
    // Each row becomes "table:cell|cell|…", with rows ordered by ID inside each of the six tables.
    // Two calls give equal text exactly when these tables hold equal rows.
    for (const QString& table : {QStringLiteral("deBM"), QStringLiteral("deB"), QStringLiteral("deCJB"),
                                 QStringLiteral("deZS"), QStringLiteral("deGZNR"), QStringLiteral("deZJZS")})
        for (const auto& row :
             copy.database()
                 ->query(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY ID"))
                 .rows) {
            QStringList cells;
            for (const QVariant& v : row)
                cells << v.toString();
            out << table + QLatin1Char(':') + cells.join(QLatin1Char('|'));
        }
    copy.discard();
    return out.join(QLatin1Char('\n'));
}

QTreeWidgetItem* chapterNode(QTreeWidget* tree, const QString& code) {
    // The iterator visits every node, collapsed or not, and returns the first whose UserRole+1
    // data equals the code. It returns null when no node matches.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole + 1).toString() == code)
            return *it;
    return nullptr;
}

void shot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    // Saving pictures is off unless QUARNO_SHOTS is set. The 200 ms wait lets pending paints
    // finish before the widget is grabbed to <folder>/<name>.png.
    if (folder.isEmpty())
        return;
    QTest::qWait(200);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Sets a line cell as an edit in the grid would.
void setLine(TfrmWHDE& w, int column, const QString& text) {
    // Writes into whatever item of dxZMCJ is current, so it needs a current item. Here that is the
    // line addLine has just added.
    w.dxZMCJ->currentItem()->setText(column, text);
}

// In the window: 1YD1-001 found by its short number, a self-made item inserted after it with a
// name, two lines and a note, then the window closed.
bool addSelfMadeItem(TDM& dm) {
    TfrmWHDE w(dm);
    w.resize(1366, 768);
    w.show();
    // A bool helper cannot use QVERIFY, so each failed step returns false and the caller's QVERIFY
    // reports it.
    if (!QTest::qWaitForWindowExposed(&w) || !w.isConnected())
        return false;
    // Clicking the edit box has to switch on edit mode, because insertItem is refused while the
    // window is read-only.
    QTest::mouseClick(w.cbEdit, Qt::LeftButton);
    if (!w.editMode())
        return false;
    // Chapter 010101 is selected first; the new item is later expected to carry it as FLID.
    w.dtZJMC->setCurrentItem(chapterNode(w.dtZJMC, QStringLiteral("010101")));
    // The short, lower-case "1yd1-1" has to be completed to 1YD1-001 when Return is pressed.
    QTest::keyClicks(w.edBH, QStringLiteral("1yd1-1"));
    QTest::keyClick(w.edBH, Qt::Key_Return);
    if (w.currentNumber() != QLatin1String("1YD1-001"))
        return false;
    // Inserting after 1YD1-001 yields the child number 1YD1-001-1, which the next check requires.
    w.insertItem();
    if (w.currentNumber() != QLatin1String("1YD1-001-1"))
        return false;
    // Column 1 takes the name (stored as XM) and column 3 the figure stored as JG, so "2" is read
    // back as 2.0.
    w.ehWHDE->item(w.ehWHDE->currentRow(), 1)->setText(QStringLiteral("自编光缆敷设"));
    w.ehWHDE->item(w.ehWHDE->currentRow(), 3)->setText(QStringLiteral("2"));
    // The argument to addLine comes back as the stored CJLX: 13 for this line and 23 for the next.
    w.addLine(13);
    setLine(w, 0, QStringLiteral("CL0001"));
    setLine(w, 1, QStringLiteral("光缆"));
    setLine(w, 3, QStringLiteral("m"));
    // Columns 4 and 5 are stored as DWYL and JG. For this line that gives 101.5 and 3.5.
    setLine(w, 4, QStringLiteral("101.5"));
    setLine(w, 5, QStringLiteral("3.5"));
    w.addLine(23);
    setLine(w, 0, QStringLiteral("JX0004"));
    setLine(w, 1, QStringLiteral("光(电)缆拖车"));
    setLine(w, 3, QStringLiteral("台班"));
    setLine(w, 4, QStringLiteral("0.1"));
    setLine(w, 5, QStringLiteral("86"));
    // The work content shown is that of the range the new number falls in; it is replaced.
    w.mmGZNR->setFocus();
    w.mmGZNR->selectAll();
    QTest::keyClicks(w.mmGZNR, QStringLiteral("work"));
    shot(&w, QStringLiteral("whde-items"));
    // The close is what writes the working copy back to the stored library; the test then reads
    // the result from there.
    QTest::mouseClick(w.btClose, Qt::LeftButton);
    return true;
}

// What `quarno-cli build` computes for one work: its GCZJ.
double builtFigure(TDM& dm, const QString& number, double quantity, QString* error) {
    // Builds a one-work, one-item project through ProjectBuilder. It reads GCZJ from the first
    // JBXX row by PX where XM is false. It returns -1 when the build or the open fails, and error
    // says why.
    FeeChain chain(ProjectSession::quotaLibraryFile(dm), dm.acSys());
    ProjectBuilder builder(dm, *dm.acSys(), &chain, [&chain](WorkContext& w) { chain.recomputeAll(w); });
    ProjectDescription d;
    d.name = QStringLiteral("对照");
    WorkDescription work;
    work.name = QStringLiteral("一");
    QuotaEntry e;
    e.number = number;
    e.quantity = quantity;
    work.items << e;
    d.works << work;
    // The temporary dir deletes built.gdxm when the function returns.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("built.gdxm"));
    if (!builder.build(d, file, error))
        return -1;
    const QString copy = dm.DecDataFile(file);
    double out = -1;
    {
        // The database lives only inside this block, so it is closed before the decoded copy is
        // removed.
        auto db = Database::open(copy, error);
        if (db)
            out = db->scalar("SELECT GCZJ FROM JBXX WHERE NOT XM ORDER BY PX LIMIT 1").toDouble();
    }
    QFile::remove(copy);
    return out;
}

} // namespace

class QuotaLibraryWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addedItemReachesTheLibraryAndAProject() {
        ChainEditor e;
        // Both 表三设置 values are written before the TDM is created, so the program starts with them
        // in place.
        writeIniValue(e.env.paths().configFile(), QStringLiteral("表三设置"), QStringLiteral("b3JDDW"),
                      QStringLiteral("1"));
        writeIniValue(e.env.paths().configFile(), QStringLiteral("表三设置"), QStringLiteral("b3XGRTZ"),
                      QStringLiteral("0"));
        e.dm = std::make_unique<TDM>(e.env.paths(), e.env.secrets(), &e.prompt, &e.wait);
        e.dm->EvalShowMsg = false;
        e.dm->userName = QStringLiteral("张工");
        e.startup = std::make_unique<Startup>(*e.dm);
        QVERIFY(e.startup->prepare());

        QVERIFY(addSelfMadeItem(*e.dm));
        // Any prompt text means the window complained. The joined texts become the failure
        // message.
        QVERIFY2(e.prompt.texts().isEmpty(), qPrintable(e.prompt.texts().join(QLatin1Char('\n'))));
        {
            // The check goes through a discarded working copy, so the stored library stays exactly
            // as the close wrote it.
            LibraryWorkingCopy copy(*e.dm);
            QVERIFY(copy.open(ProjectSession::quotaLibraryFile(*e.dm)));
            Database& lib = *copy.database();
            // The expected values are the typed name, JG 2 stored as 2.0, BJ 1, and the FLID of
            // the chapter selected before inserting.
            QCOMPARE(lib.scalar("SELECT XM||'|'||JG||'|'||BJ||'|'||FLID FROM deB WHERE BH='1YD1-001-1'")
                         .toString(),
                     QStringLiteral("自编光缆敷设|2.0|1|010101"));
            // Ordering by CJLX and then PX puts the type-13 line before the type-23 line in the
            // joined text.
            QCOMPARE(lib.scalar("SELECT group_concat(DH||':'||DWYL||':'||JG||':'||CJLX, ',') FROM "
                                "(SELECT * FROM deCJB WHERE BH='1YD1-001-1' ORDER BY CJLX,PX)")
                         .toString(),
                     QStringLiteral("CL0001:101.5:3.5:13,JX0004:0.1:86.0:23"));
            QCOMPARE(
                workContents(lib, QStringLiteral("1YD1-001-1")).value(0, QStringLiteral("ZS")).toString(),
                QStringLiteral("work"));
            copy.discard();
        }

        // A project opened afterwards takes the item with its lines.
        e.window = std::make_unique<TfrmDGXM>(*e.dm);
        e.window->resize(1366, 768);
        // A new project is created before the window is shown, so the table page opens on it.
        QVERIFY(e.window->newProject());
        e.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(e.window.get()));
        e.window->showPage(TfrmDGXM::PageTable3);
        // Entering 1YD1-001-1 with quantity 2 has to copy the library item into B3J.
        e.typeItems({{"1YD1-001-1", "2"}});
        const qint64 g = e.gcid();
        QCOMPARE(e.db().scalar("SELECT XM FROM B3J WHERE GCID=?1 AND BH='1YD1-001-1'", {g}).toString(),
                 QStringLiteral("自编光缆敷设"));
        // The project's lines are the B3Y_B rows whose DEID is the ID of that B3J row. They must
        // match the library lines, ordered by CJLX and then DH.
        QCOMPARE(
            e.db()
                .scalar(
                    "SELECT group_concat(DH||':'||DWYL||':'||JG, ',') FROM (SELECT * FROM B3Y_B WHERE DEID="
                    "(SELECT ID FROM B3J WHERE GCID=?1 AND BH='1YD1-001-1') ORDER BY CJLX,DH)",
                    {g})
                .toString(),
            QStringLiteral("CL0001:101.5:3.5,JX0004:0.1:86.0"));
        e.window->showPage(TfrmDGXM::PageTable1);
        const double figure = e.gczj(g);
        QVERIFY(figure > 0);
        QString error;
        // The figure shown in the project must equal what ProjectBuilder computes for the same
        // item and quantity. QCOMPARE compares doubles fuzzily.
        QCOMPARE(figure, builtFigure(*e.dm, QStringLiteral("1YD1-001-1"), 2, &error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void closingWithoutChangesKeepsTheData() {
        Started s;
        QVERIFY(s.start());
        // The row text before the window opens is the reference for the comparison after it
        // closes.
        const QString before = storedRows(*s.dm, s.stored());
        QString working;
        {
            TfrmWHDE w(*s.dm);
            QVERIFY(w.isConnected());
            // The working-copy path is kept so the test can check that it is gone after the close.
            working = w.workingCopy().workingCopy();
            QVERIFY(QFileInfo::exists(working));
            // Browsing and searching change nothing.
            w.dtZJMC->setCurrentItem(chapterNode(w.dtZJMC, QStringLiteral("0203")));
            // Searching for 光缆 must list rows without changing the library.
            w.edZM->setText(QStringLiteral("光缆"));
            QTest::keyClick(w.edZM, Qt::Key_Return);
            QVERIFY(w.ehWHDE->rowCount() > 0);
            QTest::mouseClick(w.btClose, Qt::LeftButton);
        }
        // Once the window is destroyed the working copy must be gone, and the stored rows must be
        // unchanged.
        QVERIFY(!QFileInfo::exists(working));
        QCOMPARE(storedRows(*s.dm, s.stored()), before);
        QCOMPARE(s.prompt.texts(), QStringList());
    }

    void anUnreadableLibraryIsLeftAlone() {
        Started s;
        QVERIFY(s.start());
        const QString stored = s.stored();
        // Bytes that are not an archive make the library impossible to open.
        const QByteArray junk("not an archive at all");
        {
            QFile f(stored);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(junk);
        }
        {
            TfrmWHDE w(*s.dm);
            // The window opens unconnected, with an empty grid and an empty chapter tree.
            QVERIFY(!w.isConnected());
            QCOMPARE(w.ehWHDE->rowCount(), 0);
            QCOMPARE(w.dtZJMC->topLevelItemCount(), 0);
            QTest::mouseClick(w.btClose, Qt::LeftButton);
        }
        // Exactly one prompt is expected: the connection failure, captioned 提示.
        QCOMPARE(s.prompt.texts(), QStringList{QStringLiteral("连接定额库失败，请检查。")});
        QCOMPARE(s.prompt.messages[0].caption, QStringLiteral("提示"));
        // The unreadable file keeps its bytes; the window does not write over it.
        QCOMPARE(fileBytes(stored), junk);
    }

    void aFailedWriteBackKeepsTheCopy() {
        Started s;
        QVERIFY(s.start());
        const QString stored = s.stored();
        const QByteArray original = fileBytes(stored);
        QString working;
        {
            TfrmWHDE w(*s.dm);
            QVERIFY(w.isConnected());
            working = w.workingCopy().workingCopy();
            // Edit mode is set directly here instead of by clicking the edit box.
            w.setEditMode(true);
            QTest::keyClicks(w.edBH, QStringLiteral("1YD1-001"));
            QTest::keyClick(w.edBH, Qt::Key_Return);
            w.insertItem();
            QCOMPARE(w.currentNumber(), QStringLiteral("1YD1-001-1"));
            // A folder in the library's place: the archive cannot be renamed over it.
            QVERIFY(QFile::rename(stored, stored + QStringLiteral(".saved")));
            // The original is renamed aside and a folder is created under its name, so the
            // write-back on close fails.
            QVERIFY(QDir().mkdir(stored));
            // Answers are used in order: Yes to the first failure retries, and No to the second
            // gives up.
            s.prompt.answers = {Answer::Yes, Answer::No}; // one retry, then give up
            QTest::mouseClick(w.btClose, Qt::LeftButton);
            // The window hides even though the write-back failed.
            QVERIFY(!w.isVisible());
        }
        // The folder is removed and the original renamed back before the stored bytes are
        // compared.
        QVERIFY(QDir().rmdir(stored));
        QVERIFY(QFile::rename(stored + QStringLiteral(".saved"), stored));
        const QStringList texts = s.prompt.texts();
        // Three texts are expected: the failure, the same failure after the retry, and a final
        // notice naming the working copy with native separators.
        QCOMPARE(texts.size(), 3);
        QVERIFY2(texts[0].startsWith(QStringLiteral("定额库写回失败：")), qPrintable(texts[0]));
        QVERIFY(texts[0].endsWith(QStringLiteral("\n修改仍保存在工作副本中。是否重试？")));
        QCOMPARE(texts[1], texts[0]);
        QCOMPARE(texts[2], QStringLiteral("定额库没有写回，修改保留在工作副本“") +
                               QDir::toNativeSeparators(working) + QStringLiteral("”中。"));
        QCOMPARE(fileBytes(stored), original);
        // The edit is in the kept copy.
        QVERIFY(QFileInfo::exists(working));
        {
            // The kept working copy is an ordinary database that holds the inserted 1YD1-001-1
            // row. The test removes it afterwards.
            auto db = Database::open(working);
            QVERIFY(db);
            QCOMPARE(db->scalar("SELECT count(*) FROM deB WHERE BH='1YD1-001-1'").toInt(), 1);
        }
        QFile::remove(working);
    }

    void menusOnlyInEditMode() {
        Started s;
        QVERIFY(s.start());
        TfrmWHDE w(*s.dm);
        QVERIFY(w.isConnected());
        // While read-only, the grid has no edit triggers and the note box is read-only.
        QCOMPARE(w.ehWHDE->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(w.mmZS->isReadOnly());
        const int rows = w.ehWHDE->rowCount();
        // insertItem is refused here, so the row count stays the same.
        w.insertItem(); // refused while read-only
        QCOMPARE(w.ehWHDE->rowCount(), rows);
        QTest::mouseClick(w.cbEdit, Qt::LeftButton);
        QVERIFY(w.ehWHDE->editTriggers() != QAbstractItemView::NoEditTriggers);
        QVERIFY(!w.mmZS->isReadOnly());
        w.insertItem();
        QCOMPARE(w.ehWHDE->rowCount(), rows + 1);
        // The borrow panel: a missing number keeps the panel and changes nothing.
        w.showBorrowPanel();
        // The borrow panel only counts as shown if it is visible within the window.
        QVERIFY(w.pnBorrow->isVisibleTo(&w));
        QTest::keyClicks(w.edBorrow, QStringLiteral("zz-1"));
        // Typed text is upper-cased as it is entered.
        QCOMPARE(w.edBorrow->text(), QStringLiteral("ZZ-1"));
        QTest::mouseClick(w.btBorrowOK, Qt::LeftButton);
        // A missing number produces this message and leaves the panel open.
        QCOMPARE(s.prompt.texts().last(), QStringLiteral("定额编号［ZZ-1］不存在，没有借用材机。"));
        QVERIFY(w.pnBorrow->isVisibleTo(&w));
        // An existing number closes the panel and fills dxZMCJ with the borrowed lines.
        w.edBorrow->setText(QStringLiteral("1YD1-003"));
        QTest::mouseClick(w.btBorrowOK, Qt::LeftButton);
        QVERIFY(!w.pnBorrow->isVisibleTo(&w));
        QVERIFY(w.dxZMCJ->topLevelItemCount() > 0);
        // The rule page lists glDETZ and hides the word search.
        w.pcMain->setCurrentIndex(1);
        // The rule page shows one row for each glDETZ row in acSys.
        QCOMPARE(w.ehDETZ->rowCount(), s.dm->acSys()->scalar("SELECT count(*) FROM glDETZ").toInt());
        QVERIFY(!w.edZM->isVisibleTo(&w));
        w.pcMain->setCurrentIndex(0);
        QVERIFY(w.edZM->isVisibleTo(&w));
        w.setEditMode(false);
    }

    // The main window's command opens the window maximised and modal on the library.
    void mainWindowCommandOpensIt() {
        // The fixture's data module must be valid before the main window is built on it.
        test::DataModuleFixture f;
        QVERIFY(f.isValid());
        TfrmMain main(*f.dm);
        QAction* command = nullptr;
        // The '&' mnemonic markers are stripped so the text can match. The last matching action
        // wins.
        for (QAction* a : main.findChildren<QAction*>())
            if (a->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("维护定额库")))
                command = a;
        QVERIFY(command);
        bool seen = false;
        // A zero-delay timer fires inside the modal loop that trigger starts. The lambda checks
        // the window and then closes it, which lets trigger return.
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<TfrmWHDE*>(QApplication::activeModalWidget());
            if (!w)
                return;
            seen = w->isConnected() && w->windowTitle() == QStringLiteral("维护定额") &&
                   (w->windowState() & Qt::WindowMaximized) && w->ehWHDE->rowCount() > 0;
            QTest::mouseClick(w->btClose, Qt::LeftButton);
        });
        command->trigger();
        // seen stays false if no TfrmWHDE was the active modal widget.
        QVERIFY(seen);
        QCOMPARE(f.prompt.texts(), QStringList());
    }

    // Pictures of the window in use (only with QUARNO_SHOTS).
    void screenshots() {
        if (qEnvironmentVariableIsEmpty("QUARNO_SHOTS"))
            QSKIP("QUARNO_SHOTS is not set");
        Started s;
        QVERIFY(s.start());
        TfrmWHDE w(*s.dm);
        w.resize(1366, 740);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setEditMode(true);
        // The node's parent is expanded so the selected chapter is visible in the picture.
        QTreeWidgetItem* node = chapterNode(w.dtZJMC, QStringLiteral("010101"));
        w.dtZJMC->expandItem(node->parent());
        w.dtZJMC->setCurrentItem(node);
        // Row 1 is selected so that the detail panes show an item.
        w.ehWHDE->setCurrentCell(1, 0);
        shot(&w, QStringLiteral("whde-chapter"));
        w.pcDetail->setCurrentIndex(1);
        shot(&w, QStringLiteral("whde-chapter-note"));
        w.pcDetail->setCurrentIndex(0);
        w.showBorrowPanel();
        w.edBorrow->setText(QStringLiteral("1YD1-003"));
        shot(&w, QStringLiteral("whde-borrow"));
        w.pnBorrow->hide();
        w.pcMain->setCurrentIndex(1);
        shot(&w, QStringLiteral("whde-rules"));
        w.pcMain->setCurrentIndex(0);
        w.setEditMode(false);
    }
};

QUARNO_TEST(QuotaLibraryWindowTest)
#include "QuotaLibraryWindowTest.moc"
