// "读入Excel数据" as a user does it: the file chosen, the columns found or marked on their titles,
// rows picked, "确 定", the rows in Table 3A or on a Table 4 list and Table 1 following; the
// window's life bound to its work and project; a material library filled the same way.
// With QUARNO_SHOTS naming a folder (under Xvfb, QT_QPA_PLATFORM=xcb) pictures are saved too.

#include "ChainEditor.h"
#include "MaterialLibrary.h"
#include "TestRegistry.h"
#include "TextCodec.h"
#include "TfrmB4.h"
#include "TfrmImportSheet.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

using namespace quarno;
using namespace quarno::test;
using namespace quarno::ui;

namespace {

// Saves a picture of the widget only when QUARNO_SHOTS names a folder, so the tests behave the
// same without it; a null widget is skipped too. The 200 ms wait lets pending paints run before
// the grab. For example, name "import-table3a-window" is saved as
// "<folder>/import-table3a-window.png".
void shot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (folder.isEmpty() || !w)
        return;
    QTest::qWait(200);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Writes the text as UTF-8 to folder/name and returns that path, or an empty string when the file
// cannot be opened for writing. Tests push the returned path onto the editor's queue of file
// choices.
QString writeCsv(const QString& folder, const QString& name, const QString& text) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(text.toUtf8());
    return path;
}

// A heading row plus three items. The quoted "1,200" stays one cell despite its comma, so the
// quantity reads as 1200, which the first test checks as max(SL). Its four columns show in the
// window as A to D.
const QString kBill = QStringLiteral("定额编号,项目名称,单位,数量\n"
                                     "1YD1-001,敷设管道光缆,100m,\"1,200\"\n"
                                     "1YD1-002,敷设管道光缆 36芯以下,100m,3\n"
                                     "1YD1-027,人工开挖路面,100m2,2\n");

// The import window the command opened, after its file choice ran.
TfrmImportSheet* openedWindow() {
    // Polls up to 20 times at 10 ms, about 200 ms in all, for the window to exist. It then
    // processes events once so queued work after opening has run. It returns null if no window
    // appeared.
    for (int i = 0; i < 20 && !TfrmImportSheet::current(); ++i)
        QTest::qWait(10);
    QCoreApplication::processEvents();
    return TfrmImportSheet::current();
}

// Returns the BH of the work's B3J rows in PX order, limited by the PX bounds and leaving out rows
// whose ZLID starts with LS. Tests compare this list, order included, with the numbers a sheet
// should have brought in.
QStringList numbers(ChainEditor& e, qint64 gcid) {
    QStringList out;
    for (const auto& r :
         e.db()
             .query("SELECT BH FROM B3J WHERE GCID=?1 AND PX>-555 AND PX<666660 AND ZLID NOT LIKE "
                    "'LS%' ORDER BY PX",
                    {gcid})
             .rows)
        out << r[0].toString();
    return out;
}

// Waits up to about 200 ms for the guarded window to be destroyed and stops as soon as the
// QPointer goes null. The caller then checks the pointer itself, so a window that outlives the
// wait fails that check rather than this helper.
void gone(QPointer<TfrmImportSheet>& w) {
    for (int i = 0; i < 20 && w; ++i)
        QTest::qWait(10);
}

// Answers the list of unknown quota numbers when it shows: clicks `button` ("保留", "舍弃") or,
// when it is empty, closes the list. What the list showed is kept.
class UnknownNumbersAnswer {
public:
    // Every 10 ms the timer scans the top-level widgets for a visible UnknownNumbersDialog and
    // stops at the first one, so it answers only once. The search runs from the event loop, so the
    // object must exist before the call that shows the list.
    explicit UnknownNumbersAnswer(const QString& button) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, button] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<UnknownNumbersDialog*>(top);
                if (!d || !d->isVisible())
                    continue;
                timer_.stop();
                // Records what the list showed: the note, each row's cells joined with '|' (for
                // example "4|1YD9-999|1YD4-019"), and the column titles from the header items.
                note = d->note()->text();
                for (int r = 0; r < d->list()->rowCount(); ++r) {
                    QStringList cells;
                    for (int c = 0; c < d->list()->columnCount(); ++c)
                        cells << d->list()->item(r, c)->text();
                    rows << cells.join(QLatin1Char('|'));
                }
                for (int c = 0; c < d->list()->columnCount(); ++c)
                    titles << d->list()->horizontalHeaderItem(c)->text();
                shot(d, QStringLiteral("import-unknown-numbers"));
                // An empty button closes the list. "保留" clicks the keep button, and any other text
                // clicks the drop button.
                if (button.isEmpty())
                    d->close();
                else
                    QTest::mouseClick(button == QStringLiteral("保留") ? d->keepButton() : d->dropButton(),
                                      Qt::LeftButton);
                return;
            }
        });
        timer_.start();
    }
    // True once the titles were read, which happens only when a dialog with at least one column
    // was seen. If the list never showed, this stays false.
    bool shown() const { return !titles.isEmpty(); }
    QString note;
    QStringList titles;
    QStringList rows;

private:
    // Owned by this object, so the timer and its lambda, which captures this, end with it and
    // cannot fire on a destroyed answerer.
    QTimer timer_;
};

} // namespace

// Each test builds its own ChainEditor and project. It feeds file choices and message answers
// through e.prompt's queues, and reads results back through the project database.
class ImportSheetWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A typed item gives Table 1 a nonzero total first, so the import can be shown to raise it.
    // The sheet then goes in through the page's own action, as a menu click would.
    void billOfQuantitiesIntoTable3AAndTable1Follows() {
        ChainEditor e;
        QVERIFY(e.start());
        e.typeItems({{"1YD1-001", "2"}});
        e.window->showPage(TfrmDGXM::PageTable1);
        const double before = e.table1Total(e.gcid());
        QVERIFY(before > 0);
        e.window->showPage(TfrmDGXM::PageTable3);

        // The queued path answers the file choice the import command asks for.
        e.prompt.files.push_back(writeCsv(e.env.root(), QStringLiteral("清单.csv"), kBill));
        QAction* command = e.window->table3A()->action(QStringLiteral("acImportSheet"));
        QVERIFY(command);
        QCOMPARE(command->text(), QStringLiteral("读入Excel数据"));
        command->trigger();
        TfrmImportSheet* w = openedWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("读入Excel数据 - 表三甲"));
        QCOMPARE(w->windowModality(), Qt::WindowModal);
        // Model column 1 shows sheet column A, so model column n is sheet column n-1. For example,
        // column 4 is D, detected as 数量. A detected mark is drawn red and bold.
        QCOMPARE(w->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("A\n编号↓"));
        QCOMPARE(w->model()->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("D\n数量↓"));
        QCOMPARE(w->model()->headerData(1, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(),
                 QColor(Qt::red));
        QVERIFY(w->model()->headerData(1, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
        // Detection placed the cursor on the first row under the headings.
        QCOMPARE(w->grid()->currentIndex().row(), 1);
        // With no rows selected, confirming takes all rows rather than narrowing to a selection.
        w->grid()->clearSelection();
        shot(w, QStringLiteral("import-table3a-window"));
        QTest::mouseClick(w->okButton(), Qt::LeftButton);
        // An empty text list means no message was shown: no refusal, and no list of unknown
        // numbers, since every number in kBill is in the library.
        QCOMPARE(e.prompt.texts(), QStringList());
        // The window is destroyed after confirming, not inside the click, so a guard watches it
        // go.
        QPointer<TfrmImportSheet> guard(w);
        gone(guard);
        QVERIFY(!guard);
        // The typed 1YD1-001 comes first, then the three sheet rows in order. The heading row did
        // not become an item.
        QCOMPARE(numbers(e, e.gcid()), (QStringList{"1YD1-001", "1YD1-001", "1YD1-002", "1YD1-027"}));
        // 1200 proves the quoted "1,200" was read as one thousand two hundred.
        QCOMPARE(e.db().scalar("SELECT max(SL) FROM B3J WHERE GCID=?1 AND PX<666660", {e.gcid()}).toDouble(),
                 1200.0);
        // The grid shows the new rows, the first of them current.
        const QModelIndex current = e.grid()->currentIndex();
        QVERIFY(current.isValid());
        // Closing the window dropped the staging table from the temp schema.
        QVERIFY(!e.db().hasTable(SpreadsheetImport::kStagingTable, QStringLiteral("temp")));
        shot(e.window.get(), QStringLiteral("import-table3a-rows"));

        e.window->showPage(TfrmDGXM::PageTable1);
        // The imported rows raise Table 1's total above the earlier one.
        QVERIFY(e.table1Total(e.gcid()) > before);
        shot(e.window.get(), QStringLiteral("import-table3a-table1"));
    }

    // The same sheet through `quarno-cli import` into a project of one empty work gives the budget
    // the window gives.
    void windowEqualsTheCommandLine() {
        // Builds a separate project file with one empty work through the command line and imports
        // kBill there in mode 1. It then imports the same sheet through the window into the
        // editor's work, and compares the two GCZJ totals.
        ChainEditor e;
        QVERIFY(e.start());
        const QString csv = writeCsv(e.env.root(), QStringLiteral("对照.csv"), kBill);
        const QString json = writeCsv(e.env.root(), QStringLiteral("empty.json"), QStringLiteral(R"({
  "project": {"name": "对照", "number": "C-1", "stage": "预算"},
  "works": [{"name": "一", "number": "C-1-01", "category": "线路管道工程", "quotaPrefix": "1YD1", "items": []}]
})"));
        const QString file = e.env.root() + QStringLiteral("/对照.gdxm");
        const CliRun built = runCli({QStringLiteral("build"), json, QStringLiteral("-o"), file});
        QVERIFY2(built.code == 0, qPrintable(built.err));
        // Runs the sql command and takes the second non-empty output line, the first value under
        // the column heading. value(1) yields an empty string when there is no such line.
        auto scalar = [&](const QString& sql) {
            const CliRun r = runCli({QStringLiteral("sql"), file, sql});
            return r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(1).trimmed();
        };
        // The work to import into is the JBXX row whose XM is false.
        const QString work = scalar(QStringLiteral("SELECT ID FROM JBXX WHERE NOT XM"));
        QVERIFY(!work.isEmpty());
        const CliRun imported = runCli({QStringLiteral("import"), file, QStringLiteral("--work"), work,
                                        QStringLiteral("--mode"), QStringLiteral("1"), csv});
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
        // Three rows go in: the heading line is not counted as an item.
        QCOMPARE(imported.out.trimmed(),
                 QStringLiteral("imported 3 rows into work %1, 0 not imported").arg(work));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM B3J WHERE PX>0 AND PX<666660")),
                 QStringLiteral("3"));
        const double cli = scalar(QStringLiteral("SELECT GCZJ FROM JBXX WHERE NOT XM")).toDouble();
        QVERIFY(cli > 0);

        e.prompt.files.push_back(csv);
        e.window->table3A()->importSheet();
        TfrmImportSheet* w = openedWindow();
        QVERIFY(w);
        // confirm() is called directly instead of clicking OK, and returns true when the rows went
        // in.
        QVERIFY(w->confirm());
        e.window->showPage(TfrmDGXM::PageTable1);
        // The same sheet gives the same budget total both ways.
        QCOMPARE(e.gczj(e.gcid()), cli);

        // Refusals: another mode, a sheet that is not there.
        const CliRun mode = runCli({QStringLiteral("import"), file, QStringLiteral("--work"), work,
                                    QStringLiteral("--mode"), QStringLiteral("2"), csv});
        // Mode 2 is refused with exit code 2, and a missing sheet name with exit code 1 and a
        // message naming the sheet. The count is still 3 afterwards, so neither refusal wrote
        // rows.
        QCOMPARE(mode.code, 2);
        const CliRun sheet = runCli({QStringLiteral("import"), file, QStringLiteral("--work"), work,
                                     QStringLiteral("--sheet"), QStringLiteral("乙"), csv});
        QCOMPARE(sheet.code, 1);
        QVERIFY2(sheet.err.contains(QStringLiteral("no sheet \"乙\"")), qPrintable(sheet.err));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM B3J WHERE PX>0 AND PX<666660")),
                 QStringLiteral("3"));
    }

    // The command line lists the numbers the library lacks and keeps them, or drops their rows
    // with --drop-unknown.
    void commandLineListsUnknownNumbers() {
        // Sheet rows are counted from 1 with the heading included. So 1YD9-999, on the third line,
        // is reported as "row 3" with its nearest library number.
        ChainEditor e;
        QVERIFY(e.start());
        const QString csv = writeCsv(e.env.root(), QStringLiteral("库外.csv"),
                                     QStringLiteral("定额编号,项目名称,单位,数量\n"
                                                    "1YD1-001,敷设管道光缆,100m,2\n"
                                                    "1YD9-999,自编子目,项,1\n"));
        const QString json = writeCsv(e.env.root(), QStringLiteral("empty.json"), QStringLiteral(R"({
  "project": {"name": "库外", "number": "K-1", "stage": "预算"},
  "works": [{"name": "一", "number": "K-1-01", "category": "线路管道工程", "quotaPrefix": "1YD1", "items": []}]
})"));
        const QString file = e.env.root() + QStringLiteral("/库外.gdxm");
        const CliRun built = runCli({QStringLiteral("build"), json, QStringLiteral("-o"), file});
        QVERIFY2(built.code == 0, qPrintable(built.err));
        auto scalar = [&](const QString& sql) {
            const CliRun r = runCli({QStringLiteral("sql"), file, sql});
            return r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(1).trimmed();
        };
        const QString work = scalar(QStringLiteral("SELECT ID FROM JBXX WHERE NOT XM"));
        const CliRun dropped = runCli({QStringLiteral("import"), file, QStringLiteral("--work"), work,
                                       QStringLiteral("--drop-unknown"), csv});
        QVERIFY2(dropped.code == 0, qPrintable(dropped.err));
        QVERIFY2(dropped.err.contains(
                     QStringLiteral("row 3: 1YD9-999 is not in the quota library (nearest: 1YD4-019)")),
                 qPrintable(dropped.err));
        QCOMPARE(dropped.out.trimmed(),
                 QStringLiteral("imported 1 rows into work %1, 1 not imported").arg(work));
        // Without --drop-unknown, the unknown number is kept and both rows go in.
        const CliRun kept = runCli({QStringLiteral("import"), file, QStringLiteral("--work"), work, csv});
        QVERIFY2(kept.code == 0, qPrintable(kept.err));
        QCOMPARE(kept.out.trimmed(),
                 QStringLiteral("imported 2 rows into work %1, 0 not imported").arg(work));
        // The runs append to the same work: 1YD1-001 from the dropping run, then 1YD1-001 and
        // 1YD9-999 from the keeping run.
        QCOMPARE(scalar(QStringLiteral(
                     "SELECT group_concat(BH,'/') FROM (SELECT BH FROM B3J WHERE PX>0 AND PX<666660 "
                     "ORDER BY PX)")),
                 QStringLiteral("1YD1-001/1YD1-001/1YD9-999"));
    }

    // The sheet has no heading row, so no column is found. OK stays enabled, but confirming is
    // refused with a message, imports nothing, and leaves the window open.
    void confirmRefusedUntilKeyFieldsAreMarked() {
        ChainEditor e;
        QVERIFY(e.start());
        e.prompt.files.push_back(writeCsv(e.env.root(), QStringLiteral("无标题.csv"),
                                          QStringLiteral("X-1,挖沟,m3,5\nX-2,回填,m3,6\n")));
        e.window->table3A()->importSheet();
        TfrmImportSheet* w = openedWindow();
        QVERIFY(w);
        QVERIFY(w->okButton()->isEnabled());
        QTest::mouseClick(w->okButton(), Qt::LeftButton);
        QCOMPARE(e.prompt.texts(), QStringList{"请先标出编号、名称所在的列（单击列标题进行选择）。"});
        QCOMPARE(numbers(e, e.gcid()), QStringList());
        QCOMPARE(TfrmImportSheet::current(), w);

        // The menu of a title: an empty entry first, then the words of the mode.
        QStringList entries;
        for (QAction* a : w->columnMenu()->actions())
            entries << a->data().toString();
        QCOMPARE(entries, (QStringList{"", "编号", "名称", "单位", "数量", "工日", "备注"}));
        const QStringList words = {"编号", "名称", "单位", "数量"};
        for (int c = 0; c < words.size(); ++c) {
            // The point only places the menu; the column being marked is c, a sheet column counted
            // from 0. So c = 1 marks B, shown in model column 2.
            w->showColumnMenu(c, w->grid()->mapToGlobal(QPoint(60 * c + 20, 5)));
            for (QAction* a : w->columnMenu()->actions())
                if (a->data().toString() == words[c])
                    a->trigger();
            w->columnMenu()->hide();
        }
        QCOMPARE(w->model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("B\n名称↓"));
        // The empty entry takes a mark away again.
        w->setColumnField(3, QString());
        QCOMPARE(w->model()->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("D\n↓"));
        QVERIFY(!w->model()->headerData(4, Qt::Horizontal, Qt::ForegroundRole).isValid());
        w->setColumnField(3, QStringLiteral("数量"));
        e.prompt.clear();
        // X-1 and X-2 are not library numbers, so the unknown list appears and must be answered
        // with keep for them to go in.
        UnknownNumbersAnswer keep(QStringLiteral("保留"));
        QVERIFY(w->confirm());
        QVERIFY(keep.shown());
        QCOMPARE(numbers(e, e.gcid()), (QStringList{"X-1", "X-2"}));
    }

    // A single selected row counts as no choice and imports all rows, while two selected rows
    // import only those. The sheet has no heading, so row 0 is A-1.
    void selectedRows_data() {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("imported");
        QTest::newRow("one row selected imports all") << QList<int>{1} << QStringList{"A-1", "A-2", "A-3"};
        QTest::newRow("two rows selected import only those") << QList<int>{0, 2} << QStringList{"A-1", "A-3"};
    }
    void selectedRows() {
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, imported);
        ChainEditor e;
        QVERIFY(e.start());
        e.prompt.files.push_back(writeCsv(e.env.root(), QStringLiteral("s.csv"),
                                          QStringLiteral("A-1,一,m,1\nA-2,二,m,2\nA-3,三,m,3\n")));
        e.window->table3A()->importSheet();
        TfrmImportSheet* w = openedWindow();
        QVERIFY(w);
        // Nothing is detected without headings, so each sheet column is marked by hand, from 编号 on
        // column 0 to 数量 on column 3.
        for (int c = 0; c < 4; ++c)
            w->setColumnField(c, QStringList{"编号", "名称", "单位", "数量"}[c]);
        w->grid()->clearSelection();
        // Select with Rows marks the whole row through index (row, 0).
        for (int row : selected)
            w->grid()->selectionModel()->select(w->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        UnknownNumbersAnswer keep(QStringLiteral("保留"));
        QVERIFY(w->confirm());
        QCOMPARE(numbers(e, e.gcid()), imported);
    }

    // A bill drawn on the standard form: the column-number row found the columns and is no item;
    // a number with a blank inside finds its library item; a number the library lacks is listed
    // with its row and the nearest library number, and the user keeps it, drops it, or closes
    // the list and imports nothing yet.
    void unknownNumbersListed_data() {
        // Keeping imports all three items, with "1YD3- 002" stored as "1YD3-002". Dropping leaves
        // 1YD9-999 out, and closing the list imports nothing.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("imported");
        QTest::newRow("keep") << QStringLiteral("保留") << QStringList{"1YD1-001", "1YD9-999", "1YD3-002"};
        QTest::newRow("drop") << QStringLiteral("舍弃") << QStringList{"1YD1-001", "1YD3-002"};
        QTest::newRow("close") << QString() << QStringList{};
    }
    void unknownNumbersListed() {
        QFETCH(QString, button);
        QFETCH(QStringList, imported);
        ChainEditor e;
        QVERIFY(e.start());
        // Lines are a heading, a row of column numbers, then three items. Counting from 1 with the
        // heading, 1YD9-999 sits on sheet row 4, the row the list reports.
        e.prompt.files.push_back(writeCsv(e.env.root(), QStringLiteral("表三甲.csv"),
                                          QStringLiteral("序号,定额编号,项目名称,单位,数量,技工工日\n"
                                                         "1,2,3,4,5,6\n"
                                                         "1,1YD1-001,敷设管道光缆,100m,2,\n"
                                                         "2,1YD9-999,自编子目,项,1,\n"
                                                         "3,1YD3- 002,敷设,100m,1,\n")));
        e.window->table3A()->importSheet();
        TfrmImportSheet* w = openedWindow();
        QVERIFY(w);
        // Engine fields are indexed by sheet column from 0. Column 1 (定额编号) is 编号, and column 5
        // (技工工日) is 工日.
        QCOMPARE(w->engine()->field(1), QStringLiteral("编号"));
        QCOMPARE(w->engine()->field(5), QStringLiteral("工日"));
        w->grid()->clearSelection();
        UnknownNumbersAnswer answer(button);
        // Clicking OK, not calling confirm(), runs the path a user takes.
        QTest::mouseClick(w->okButton(), Qt::LeftButton);
        QVERIFY(answer.shown());
        QCOMPARE(answer.titles, (QStringList{"行号", "定额编号", "最接近的库内编号"}));
        QCOMPARE(answer.rows, QStringList{"4|1YD9-999|1YD4-019"});
        QCOMPARE(
            answer.note,
            QStringLiteral("以下1行的定额编号在定额库中没有。保留：作为库外子目读入；舍弃：这些行不读入。"));
        // Apart from the list, no message was shown.
        QCOMPARE(e.prompt.texts(), QStringList());
        QCOMPARE(numbers(e, e.gcid()), imported);
        // In the close case, the same window stays current and visible. A second confirm answered
        // with keep then imports all three items.
        if (button.isEmpty()) {
            // Nothing went in and the window stays for another try.
            QCOMPARE(TfrmImportSheet::current(), w);
            QVERIFY(w->isVisible());
            UnknownNumbersAnswer keep(QStringLiteral("保留"));
            QVERIFY(w->confirm());
            QCOMPARE(numbers(e, e.gcid()), (QStringList{"1YD1-001", "1YD9-999", "1YD3-002"}));
            return;
        }
        // The marker row brought no labour: only the library's 1YD1-001 and 1YD3-002 carry any.
        const double labour =
            e.db()
                .scalar("SELECT sum(JGHJ) FROM B3J WHERE GCID=?1 AND PX>-555 AND PX<666660", {e.gcid()})
                .toDouble();
        // Expected labour is the library's JG per item times its quantity, each rounded to 2
        // places: 2 × JG of 1YD1-001 plus 1 × JG of 1YD3-002. The unknown 1YD9-999 adds nothing.
        const double expected = e.db()
                                    .scalar("SELECT round(2*(SELECT JG FROM deB WHERE BH='1YD1-001'),2)+"
                                            "round(1*(SELECT JG FROM deB WHERE BH='1YD3-002'),2)")
                                    .toDouble();
        QCOMPARE(labour, expected);
    }

    // The sheet's "标题" line stays a staged row, so the model starts with 4 rows. Removing the
    // current row with nothing selected asks nothing and leaves 3.
    void deletingStagedRowsAsks() {
        ChainEditor e;
        QVERIFY(e.start());
        e.prompt.files.push_back(writeCsv(e.env.root(), QStringLiteral("d.csv"),
                                          QStringLiteral("标题\nA-1,一,m,1\nA-2,二,m,2\nA-3,三,m,3\n")));
        e.window->table3A()->importSheet();
        TfrmImportSheet* w = openedWindow();
        QVERIFY(w);
        w->grid()->setCurrentIndex(w->model()->index(0, 1));
        w->grid()->clearSelection();
        w->deleteRows(); // one row goes at once
        QCOMPARE(w->model()->rowCount(), 3);
        QCOMPARE(e.prompt.texts(), QStringList());
        // Selecting all makes the deletion ask first. The queued No keeps all 3 rows, and the next
        // queued Yes removes them all.
        w->grid()->selectAll();
        e.prompt.answers.push_back(Answer::No);
        w->deleteRows();
        QCOMPARE(e.prompt.texts(), QStringList{"确实要删除选择的记录吗？"});
        QCOMPARE(w->model()->rowCount(), 3);
        e.prompt.answers.push_back(Answer::Yes);
        w->deleteRows();
        QCOMPARE(w->model()->rowCount(), 0);
    }

    // After the heading row is deleted, saving the scheme reports success and adds the scheme path
    // to the title. Cancel closes the window at once, with current() already null, and imports
    // nothing.
    void schemeSavedFromTheWindow() {
        ChainEditor e;
        QVERIFY(e.start());
        const QString bill = writeCsv(e.env.root(), QStringLiteral("b.csv"), kBill);
        e.prompt.files.push_back(bill);
        e.window->table3A()->importSheet();
        TfrmImportSheet* w = openedWindow();
        QVERIFY(w);
        QVERIFY(!w->windowTitle().contains(QStringLiteral("引用方案")));
        w->grid()->setCurrentIndex(w->model()->index(0, 1));
        w->deleteRows(); // the heading row
        QTest::mouseClick(w->saveSchemeButton(), Qt::LeftButton);
        QCOMPARE(e.prompt.texts(), QStringList{"保存方案成功。"});
        QCOMPARE(w->windowTitle(),
                 QStringLiteral("读入Excel数据 - 表三甲    引用方案：") + w->engine()->schemePath());
        QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
        QVERIFY(!TfrmImportSheet::current());
        QCOMPARE(numbers(e, e.gcid()), QStringList());

        // The next import of the same layout starts at the saved row with the saved columns.
        e.prompt.clear();
        // The same file again opens with the scheme applied: 3 rows, without the heading row. It
        // confirms with no message, since every number is known.
        e.prompt.files.push_back(bill);
        e.window->table3A()->importSheet();
        w = openedWindow();
        QVERIFY(w);
        QVERIFY(w->windowTitle().contains(QStringLiteral("引用方案")));
        QCOMPARE(w->model()->rowCount(), 3);
        QCOMPARE(w->model()->data(w->model()->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("2"));
        QVERIFY(w->confirm());
        QCOMPARE(e.prompt.texts(), QStringList());
        QCOMPARE(numbers(e, e.gcid()).size(), 3);
    }

    // The window goes with its work: switching the work or closing the project closes it, and no
    // row reaches another work.
    void switchingTheWorkClosesTheWindow() {
        // A second work is added, then the first is selected again so the import targets it. The
        // staging table exists only while the window is open.
        ChainEditor e;
        QVERIFY(e.start());
        const int first = e.gcid();
        e.window->addWork();
        const int second = e.gcid();
        QVERIFY(second != first);
        e.window->selectWork(first);
        e.window->showPage(TfrmDGXM::PageTable3);
        e.prompt.files.push_back(writeCsv(e.env.root(), QStringLiteral("w.csv"), kBill));
        e.window->table3A()->importSheet();
        QPointer<TfrmImportSheet> w = openedWindow();
        QVERIFY(w);
        QVERIFY(e.db().hasTable(SpreadsheetImport::kStagingTable, QStringLiteral("temp")));
        // Selecting another work closes the window and drops the staging table. Neither work
        // receives a row.
        e.window->selectWork(second);
        QVERIFY(!TfrmImportSheet::current());
        gone(w);
        QVERIFY(!w);
        QVERIFY(!e.db().hasTable(SpreadsheetImport::kStagingTable, QStringLiteral("temp")));
        QCOMPARE(numbers(e, first), QStringList());
        QCOMPARE(numbers(e, second), QStringList());
    }

    void closingTheProjectClosesTheWindow() {
        ChainEditor e;
        QVERIFY(e.start());
        e.prompt.files.push_back(writeCsv(e.env.root(), QStringLiteral("c.csv"), kBill));
        e.window->table3A()->importSheet();
        QPointer<TfrmImportSheet> w = openedWindow();
        QVERIFY(w);
        // Destroying the editor window destroys the import window at once: the QPointer is null
        // without waiting.
        e.window.reset();
        QVERIFY(!TfrmImportSheet::current());
        QVERIFY(!w);
    }

    // Saving while the window holds staged rows writes no staging table into the project file.
    void savedFileHoldsNoStagingTable() {
        // Saves the project while rows are staged. The queue supplies the save path first, then
        // the Yes answer.
        ChainEditor e;
        QVERIFY(e.start());
        e.prompt.files.push_back(writeCsv(e.env.root(), QStringLiteral("v.csv"), kBill));
        e.window->table3A()->importSheet();
        QVERIFY(openedWindow());
        const QString file = e.env.root() + QStringLiteral("/保存.gdxm");
        e.prompt.files.push_back(file);
        e.prompt.answers.push_back(Answer::Yes); // outside the catalogue's folder
        const bool saved = e.window->save();
        QVERIFY2(saved, qPrintable(e.prompt.texts().join(" / ")));
        QVERIFY(QFile::exists(file));
        // Checks a decoded, read-only copy of the saved file: B3J is there and the staging table
        // is not. The copy is removed afterwards, and the import window stays open through the
        // save.
        const QString copy = e.dm->DecDataFile(file);
        QVERIFY(!copy.isEmpty());
        {
            auto db = Database::open(copy, nullptr, Database::Mode::ReadOnly);
            QVERIFY(db);
            QVERIFY(db->hasTable(QStringLiteral("B3J")));
            QVERIFY(!db->hasTable(SpreadsheetImport::kStagingTable));
        }
        QFile::remove(copy);
        QVERIFY(TfrmImportSheet::current());
    }

    // The Target is built from the editor's data module, database and driver context. Opening for
    // a second owner replaces the first window, which is destroyed later and so is awaited with
    // gone().
    void oneImportWindowInTheProgram() {
        ChainEditor e;
        QVERIFY(e.start());
        TfrmImportSheet::Target t;
        t.dm = e.dm.get();
        t.db = &e.db();
        t.ctx = &e.window->driver()->context();
        QPointer<TfrmImportSheet> first = TfrmImportSheet::openFor(e.window->table3A(), t, false);
        QWidget other;
        QPointer<TfrmImportSheet> second = TfrmImportSheet::openFor(&other, t, false);
        QCOMPARE(TfrmImportSheet::current(), second.data());
        gone(first);
        QVERIFY(!first);
        // Closing for an owner that did not open it leaves it alone.
        TfrmImportSheet::closeFor(e.window->table3A());
        QCOMPARE(TfrmImportSheet::current(), second.data());
        TfrmImportSheet::closeFor(&other);
        QVERIFY(!TfrmImportSheet::current());
    }

    // Imports a material sheet into the first tab of the Table 4 page. The quoted "1,000" reads as
    // 1000, giving JE = 1000 × 3.5 = 3500.
    void equipmentListIntoTable4AndTable1Follows() {
        ChainEditor e;
        QVERIFY(e.start());
        e.typeItems({{"1YD1-001", "2"}});
        e.window->showPage(TfrmDGXM::PageTable1);
        const double before = e.table1Total(e.gcid());
        e.window->showPage(TfrmDGXM::PageTable4Domestic);
        auto* page = qobject_cast<TfrmB4*>(e.window->embeddedPage());
        QVERIFY(page);
        page->tabs()->setCurrentIndex(0);
        e.prompt.files.push_back(writeCsv(e.env.root(), QStringLiteral("材料.csv"),
                                          QStringLiteral("名称,规格,单位,数量,单价,类别,来源\n"
                                                         "光缆,GYTA-12,m,\"1,000\",3.5,光缆,乙供\n"
                                                         "塑料管,PVC 110,m,200,12,塑料及塑料制品,乙供\n")));
        const int before4 = page->grid(0)->rowCount();
        QAction* command = page->action(0, QStringLiteral("读入Excel数据"));
        QVERIFY(command);
        command->trigger();
        TfrmImportSheet* w = openedWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("读入Excel数据 - 表四甲主材"));
        shot(w, QStringLiteral("import-table4-window"));
        QVERIFY(w->confirm());
        // Behind the main materials Table 3A brought.
        const QueryResult lines = e.db().query("SELECT MC, SL, JE, LB, LY FROM B4 WHERE GCID=?1 AND XMLX=3 "
                                               "AND MC IS NOT NULL ORDER BY PX DESC LIMIT 2",
                                               {e.gcid()});
        QCOMPARE(int(lines.size()), 2);
        QCOMPARE(lines.value(1, "MC").toString(), QStringLiteral("光缆"));
        QCOMPARE(lines.value(1, "JE").toDouble(), 3500.0);
        QCOMPARE(lines.value(0, "LB").toInt(), 30);
        QCOMPARE(lines.value(0, "LY").toInt(), 20);
        // The page's grid shows both new lines.
        QCOMPARE(page->grid(0)->rowCount(), before4 + 2);
        shot(e.window.get(), QStringLiteral("import-table4-rows"));
        e.window->showPage(TfrmDGXM::PageTable1);
        QVERIFY(e.table1Total(e.gcid()) > before);
        shot(e.window.get(), QStringLiteral("import-table4-table1"));
    }

    // Fills a copy of a material library rather than a project. The callback receives an id, which
    // the test finds holding 新光缆.
    void priceListIntoALibrary() {
        ChainEditor e;
        QVERIFY(e.start());
        MaterialLibraryCopy library;
        QString error;
        QVERIFY2(library.open(*e.dm, QStringLiteral("通用设备材料库"), &error), qPrintable(error));
        const int before = library.database()->scalar("SELECT count(*) FROM SCB").toInt();
        QWidget owner;
        qint64 shown = 0;
        // A price list as older spreadsheet programs save it: GBK.
        const QString csv = e.env.root() + QStringLiteral("/价格.csv");
        {
            // Writes the bytes through toGbk, so the import must read a GBK file as well as UTF-8
            // ones.
            QFile f(csv);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(toGbk(QStringLiteral("编码,材料名称,规格型号,单位,市场价格,类别,来源,备注\n"
                                         "N1,新光缆,GYTS-24,m,4.2,光缆,甲供,\n"
                                         "N2,新电缆,,m,面议,电缆,,\n")));
        }
        e.prompt.files.push_back(csv);
        importIntoLibrary(&owner, *e.dm, *library.database(), [&shown](qint64 id) { shown = id; });
        TfrmImportSheet* w = openedWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("读入Excel数据 - 设备材料库"));
        QVERIFY(w->confirm());
        // Both rows go in. The price "面议" is not a number and is stored as 0.
        QCOMPARE(library.database()->scalar("SELECT count(*) FROM SCB").toInt(), before + 2);
        QCOMPARE(library.database()->scalar("SELECT MC FROM SCB WHERE ID=?1", {shown}).toString(),
                 QStringLiteral("新光缆"));
        QCOMPARE(library.database()->scalar("SELECT JG FROM SCB WHERE DH='N2'").toDouble(), 0.0);
    }
};

// The Q_OBJECT class is declared in this .cpp, so its moc output is included below.
QUARNO_TEST(ImportSheetWindowTest)
#include "ImportSheetWindowTest.moc"
