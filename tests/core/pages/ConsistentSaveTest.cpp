// Random sequences of page commands on an open two-work project, as the project window runs them
// through the engine: after every save the stored file equals what `quarno-cli recalc` makes of
// a copy of it, to the cent and to the letter.
#include "CalcDriver.h"
#include "Database.h"
#include "FeeChain.h"
#include "FeePages.h"
#include "IniFile.h"
#include "ProjectBuilder.h"
#include "ProjectSession.h"
#include "QuotaLibrary.h"
#include "ScriptedPrompt.h"
#include "Startup.h"
#include "TDM.h"
#include "Table3Editing.h"
#include "Table4Calc.h"
#include "Table4Lines.h"
#include "TestEnv.h"
#include "TestRegistry.h"
#include "WorkParameters.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cmath>
#include <random>

using namespace quarno;

namespace {

// The fixed seed makes every run replay the same command sequences; the failure message prints it
// together with the sequence number.
constexpr quint32 kSeed = 20261214;

// The tables compared after each save, in the order that budgetRows and firstDifference walk them.
const QStringList kTables = {QStringLiteral("B1"),    QStringLiteral("B2"),   QStringLiteral("B3J"),
                             QStringLiteral("B3Y_B"), QStringLiteral("B4"),   QStringLiteral("B4_DY"),
                             QStringLiteral("B5"),    QStringLiteral("JBXX"), QStringLiteral("GCBL")};

// Gives the log text for a page change; any page outside these six is logged as 其他.
QString pageName(EditorPage p) {
    switch (p) {
    case EditorPage::BasicInfo:
        return QStringLiteral("基本信息");
    case EditorPage::Table3:
        return QStringLiteral("表三");
    case EditorPage::Table4Domestic:
        return QStringLiteral("表四国内");
    case EditorPage::Table2:
        return QStringLiteral("表二");
    case EditorPage::Table5:
        return QStringLiteral("表五");
    case EditorPage::Table1:
        return QStringLiteral("表一");
    default:
        return QStringLiteral("其他");
    }
}

// Every row of the budget tables as text, sorted, without the row IDs; numbers at the cent (the
// tables store rounded figures).
QMap<QString, QStringList> budgetRows(Database& db) {
    QMap<QString, QStringList> out;
    for (const QString& table : kTables) {
        // The rowid order is only a starting point, because each table's rows are sorted after
        // they are read, so the comparison does not depend on the order in which the rows were
        // written.
        const QueryResult r = db.query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table));
        for (const auto& row : r.rows) {
            QStringList cells;
            for (int c = 0; c < int(row.size()); ++c) {
                // Computed tables are rebuilt row by row: their IDs carry no figure.
                if (r.columns.value(c) == QLatin1String("ID"))
                    continue;
                const QVariant& v = row[size_t(c)];
                QString text;
                // NULL prints as ∅, so it never equals an empty string.
                if (v.isNull())
                    text = QStringLiteral("∅");
                else if (v.typeId() == QMetaType::Double)
                    text = QString::number(std::round(v.toDouble() * 100) / 100, 'f', 2);
                else
                    text = v.toString();
                // Each cell becomes COLUMN=value, and a row is its cells joined by '|'.
                cells << r.columns.value(c) + QLatin1Char('=') + text;
            }
            out[table] << cells.join(QLatin1Char('|'));
        }
        out[table].sort();
    }
    return out;
}

// The first differences of two states, or empty.
QString firstDifference(const QMap<QString, QStringList>& saved, const QMap<QString, QStringList>& recalc) {
    QStringList found;
    for (const QString& table : kTables) {
        const QStringList& a = saved[table];
        const QStringList& b = recalc[table];
        // Rows are compared by position in the sorted lists; a row that one side lacks reads as an
        // empty string, so extra or missing rows show up as differences.
        for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
            const QString x = a.value(i), y = b.value(i);
            if (x == y)
                continue;
            // Only the differing cells are listed, as old → new; for example, A=1|B=2 against
            // A=1|B=3 gives B=2 → B=3.
            const QStringList xs = x.split(QLatin1Char('|')), ys = y.split(QLatin1Char('|'));
            QStringList diff;
            for (int c = 0; c < qMax(xs.size(), ys.size()); ++c)
                if (xs.value(c) != ys.value(c))
                    diff << xs.value(c) + QStringLiteral(" → ") + ys.value(c);
            QString name;
            // Any XM, MC or GCMC cells are added to the row label so the message shows which row
            // differs.
            for (const QString& cell : xs)
                if (cell.startsWith(QLatin1String("XM=")) || cell.startsWith(QLatin1String("MC=")) ||
                    cell.startsWith(QLatin1String("GCMC=")))
                    name += QLatin1Char(' ') + cell;
            found << QStringLiteral("%1 row %2 (%3%4): %5")
                         .arg(table)
                         .arg(i)
                         .arg(xs.value(0), name, diff.join(", "));
            // Reporting stops at 40 differing rows.
            if (found.size() >= 40)
                return found.join(QStringLiteral("\n    "));
        }
    }
    return found.join(QStringLiteral("\n    "));
}

// A started program with the example budget built into its project folder.
struct Office {
    test::TestEnv env{true};
    ScriptedPrompt prompt;
    ScriptedWait wait;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Startup> startup;
    QString pristine; // the built project, never opened

    bool start() {
        // The order matters: prepare() must succeed before the example project is read and built
        // into pristine.
        dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt, &wait);
        dm->EvalShowMsg = false;
        dm->userName = QStringLiteral("张工");
        startup = std::make_unique<Startup>(*dm);
        if (!startup->prepare())
            return false;
        QFile json(test::TestEnv::fixturesDir() + QStringLiteral("/../../examples/line-and-equipment.json"));
        if (!json.open(QIODevice::ReadOnly))
            return false;
        ProjectDescription d;
        QString error;
        if (!ProjectDescription::fromJson(json.readAll(), d, &error))
            return false;
        // The analysis of main materials is what the window offers by default.
        for (WorkDescription& w : d.works)
            w.parameters.insert(QStringLiteral("b4FXZC"), QStringLiteral("-1"));
        pristine = env.root() + QStringLiteral("/pristine.gdxm");
        // The builder gets a FeeChain on the program's quota library and recomputes each work
        // through chain.recomputeAll.
        FeeChain chain(ProjectSession::quotaLibraryFile(*dm), dm->acSys());
        ProjectBuilder builder(*dm, *dm->acSys(), &chain,
                               [&chain](WorkContext& w) { chain.recomputeAll(w); });
        if (!builder.build(d, pristine, &error)) {
            qWarning() << error;
            return false;
        }
        return true;
    }
    ~Office() {
        // startup exists only if start() got far enough to create it.
        if (startup)
            startup->shutdown();
    }

    // The saved file and its recomputation by the command-line builder, compared.
    QString recalcDifference(const QString& file) {
        const QString copy = env.root() + QStringLiteral("/recalc.gdxm");
        // QFile::copy does not overwrite an existing file, so the old copy is removed first.
        QFile::remove(copy);
        if (!QFile::copy(file, copy))
            return QStringLiteral("the saved file cannot be copied");
        // A fresh chain and builder recompute the copy, so nothing from the open session takes
        // part.
        FeeChain chain(ProjectSession::quotaLibraryFile(*dm), dm->acSys());
        ProjectBuilder builder(*dm, *dm->acSys(), &chain,
                               [&chain](WorkContext& w) { chain.recomputeAll(w); });
        QString error;
        if (!builder.recalc(copy, &error))
            return QStringLiteral("recalc failed: ") + error;
        // Reads the path that DecDataFile returns for each file, collects its budget rows and
        // removes that path; the inner block closes the database first. A file that cannot be
        // opened gives an empty map, so every row of the other file shows as a difference.
        auto read = [&](const QString& path) {
            const QString plain = dm->DecDataFile(path);
            QMap<QString, QStringList> rows;
            {
                auto db = Database::open(plain, &error);
                if (db)
                    rows = budgetRows(*db);
            }
            QFile::remove(plain);
            return rows;
        };
        return firstDifference(read(file), read(copy));
    }
};

// One open copy of the pristine project with the driver and the chain the window composes.
struct Session {
    Office& office;
    QString file;
    std::unique_ptr<ProjectSession> session;
    std::unique_ptr<FeeChain> chain;
    std::unique_ptr<CalcDriver> driver;
    EditorPage page = EditorPage::Table3;
    QList<qint64> works;
    QStringList log;

    Session(Office& o, int n) : office(o) {
        // Each sequence works on its own copy of pristine in the project folder; any older file is
        // removed first because QFile::copy will not overwrite it.
        file = o.env.paths().program(QStringLiteral("项目文件/")) + QStringLiteral("序列%1.gdxm").arg(n);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile::remove(file);
        QFile::copy(o.pristine, file);
    }
    ~Session() {
        if (session) {
            // The hook captures this and the driver, so it is cleared before the session closes
            // without saving.
            session->beforeSave = nullptr;
            session->closeWithoutSaving();
        }
        driver.reset();
        QFile::remove(file);
    }

    bool open() {
        session = std::make_unique<ProjectSession>(*office.dm);
        if (!session->open(file) || !session->isOpen())
            return false;
        Database& db = *session->db();
        // works holds the IDs of the JBXX rows whose XM is false, in PX order; switchWork draws
        // from this list.
        for (const auto& row : db.query(QStringLiteral("SELECT ID FROM JBXX WHERE NOT XM ORDER BY PX")).rows)
            works << row[0].toLongLong();
        // The chain uses the project's own library file, or the program's quota library when the
        // project names none.
        chain = std::make_unique<FeeChain>(session->libraryFile().isEmpty()
                                               ? ProjectSession::quotaLibraryFile(*office.dm)
                                               : session->libraryFile(),
                                           office.dm->acSys());
        driver = std::make_unique<CalcDriver>(*office.dm, db, session->currentWork(), chain.get());
        driver->readProgramSettings(IniFile(office.dm->paths().configFile()));
        driver->setNumberPrefix(QuotaPrefix::forCategory(session->work.ZYLB).number);
        // session->save runs this hook, so a save first lets the shown list compute and then
        // passes the shown page to OnSave.
        session->beforeSave = [this] {
            leaveShownList();
            driver->OnSave(page);
        };
        page = EditorPage::Table3;
        driver->OnEnterPage(page);
        return true;
    }

    WorkContext& ctx() { return driver->context(); }
    Database& db() { return *session->db(); }

    // What the Table 4 page does itself when it is left: its list computes and loses blank lines.
    void leaveShownList() {
        if (page == EditorPage::Table4Domestic)
            table4::leaveList(ctx(), b4::kMaterials, true, chain->table4Options());
    }
    void enterShownList() {
        // Reopens the material list with the work's current b4FXZC setting.
        if (page == EditorPage::Table4Domestic)
            table4::openList(ctx(), b4::kMaterials, true, ctx().settings.b4FXZC);
    }

    void goTo(EditorPage next) {
        // Moving to the page already shown does nothing. Otherwise the list is left, the page is
        // left, the page changes, the new page is entered and its list opened, in that order.
        if (next == page)
            return;
        leaveShownList();
        driver->OnLeavePage(page, next);
        page = next;
        driver->OnEnterPage(page);
        enterShownList();
    }

    void switchWork(qint64 id) {
        if (id == session->currentWork())
            return;
        // The current work is saved before the page is left, and the page is left with itself as
        // the target, because the same page stays shown for the new work.
        session->saveCurrentWork();
        leaveShownList();
        driver->OnLeavePage(page, page);
        session->selectWork(int(id));
        driver->switchWork(id);
        // The number prefix follows the ZYLB of the newly selected work.
        driver->setNumberPrefix(QuotaPrefix::forCategory(session->work.ZYLB).number);
        driver->OnEnterPage(page);
        enterShownList();
    }

    qint64 randomRow(std::mt19937& rng, const QString& sql, const QVariantList& args) {
        const QueryResult r = db().query(sql, args);
        // Gives the first column of one uniformly chosen row, or 0 when no row matches; callers
        // read 0 as nothing to act on.
        if (r.isEmpty())
            return 0;
        return r.rows[std::uniform_int_distribution<size_t>(0, r.rows.size() - 1)(rng)][0].toLongLong();
    }

    // One random command; returns its description for the log.
    QString step(std::mt19937& rng) {
        // Picks one of the cases 0 to 14, with 14 falling to default. Each case that changes data
        // sets the marks that the page would set, and returns the text for the log.
        const qint64 g = session->currentWork();
        const QString p = ctx().p();
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        auto items = [&] {
            // Draws a B3J row of the current work whose PX lies between -555 and 666660 and whose
            // ZLID does not start with LS.
            return randomRow(
                rng,
                QStringLiteral("SELECT ID FROM B3J WHERE GCID=?1 AND PX BETWEEN -555 AND 666660 AND "
                               "ZLID NOT LIKE 'LS%'"),
                {g});
        };
        auto materials = [&](const QString& where) {
            return randomRow(
                rng,
                QStringLiteral("SELECT ID FROM B4 WHERE GCID=?1 AND XMLX=3 AND coalesce(MC,'')<>'' AND "
                               "ZLID NOT LIKE 'LS%' ") +
                    where,
                {g});
        };
        static const QStringList names = {QStringLiteral("光缆"), QStringLiteral("室外光缆"),
                                          QStringLiteral("镀锌铁线"), QStringLiteral("钢绞线"),
                                          QStringLiteral("电缆挂钩")};
        switch (pick(15)) {
        case 0: {
            goTo(EditorPage::Table3);
            const qint64 id = items();
            if (!id)
                return QStringLiteral("表三: 无定额");
            // Gives a quantity from 0 to 24.5 in steps of 0.5.
            const double q = pick(50) * 0.5;
            setQuantity(ctx(), id, q);
            ctx().marks.table3 = ctx().marks.table3A = kMarkChanged;
            return QStringLiteral("表三: 数量 %1 = %2").arg(id).arg(q);
        }
        case 1: {
            goTo(EditorPage::Table3);
            const QString prefix = QuotaPrefix::forCategory(session->work.ZYLB).number;
            // Draws a library quota whose BH begins with the work's number prefix followed by '-'.
            const qint64 lib =
                randomRow(rng, QStringLiteral("SELECT ID FROM deB WHERE BH LIKE ?1 || '-%'"), {prefix});
            if (!lib)
                return QStringLiteral("表三: 无库定额");
            const qint64 id = pickQuotaItem(ctx(), items(), lib);
            // A quantity is set only when pickQuotaItem returns a row.
            if (id)
                setQuantity(ctx(), id, 1 + pick(20));
            ctx().marks.table3 = ctx().marks.table3A = kMarkChanged;
            return QStringLiteral("表三: 选定额 %1").arg(lib);
        }
        case 2: {
            goTo(EditorPage::Table3);
            const qint64 id = items();
            if (!id)
                return QStringLiteral("表三: 无定额");
            deleteItems(ctx(), {id});
            ctx().marks.table3 = ctx().marks.table3A = kMarkChanged;
            return QStringLiteral("表三: 删除 %1").arg(id);
        }
        // Cases 3 and 4 both set a price, so price edits come up twice as often as each other
        // command.
        case 3:
        case 4: {
            goTo(EditorPage::Table4Domestic);
            const qint64 id = materials(QString());
            if (!id)
                return QStringLiteral("表四: 无材料");
            // Gives a price from 1 to 9.99; for example, pick(900) returning 250 gives 3.5.
            const QString price = QString::number(1 + pick(900) / 100.0);
            if (table4::setCell(ctx(), id, QStringLiteral("JG"), price, false, 2, 0, &office.prompt))
                ctx().marks.table4Domestic = kMarkChanged;
            return QStringLiteral("表四: 价格 %1 = %2").arg(id).arg(price);
        }
        case 5: {
            goTo(EditorPage::Table4Domestic);
            const qint64 id = materials(QStringLiteral("AND LYBZ=1"));
            if (!id)
                return QStringLiteral("表四: 无分析主材");
            table4::ItemSource item;
            item.dh = QStringLiteral("GL%1").arg(pick(100));
            item.mc = names[pick(names.size())];
            item.gg = QStringLiteral("GYTA-%1B1").arg(12 * (1 + pick(4)));
            item.dw = QStringLiteral("m");
            item.jg = 6.16;
            item.lb = 10;
            item.ly = pick(2) ? 10 : 20;
            if (table4::applyLibraryItem(ctx(), id, item, true, false, 2, 0, &office.prompt))
                ctx().marks.table4Domestic = kMarkChanged;
            return QStringLiteral("表四: 替换 %1 → %2 %3").arg(id).arg(item.mc, item.gg);
        }
        case 6: {
            goTo(EditorPage::Table4Domestic);
            const qint64 id = materials(QString());
            if (!id)
                return QStringLiteral("表四: 无材料");
            // Either the name is set to one of the fixed names, or LY is set to the source text
            // for 10 or 20.
            const QString column = pick(2) ? QStringLiteral("MC") : QStringLiteral("LY");
            const QString text = column == QLatin1String("MC") ? names[pick(names.size())]
                                                               : table4::sourceText(pick(2) ? 10 : 20);
            if (table4::setCell(ctx(), id, column, text, false, 2, 0, &office.prompt))
                ctx().marks.table4Domestic = kMarkChanged;
            return QStringLiteral("表四: %1 %2 = %3").arg(column).arg(id).arg(text);
        }
        case 7: {
            goTo(EditorPage::Table4Domestic);
            table4::ItemSource item;
            item.mc = names[pick(names.size())];
            item.gg = QStringLiteral("手工%1").arg(pick(5));
            item.dw = QStringLiteral("个");
            item.jg = 2 + pick(10);
            const qint64 id = table4::pickLibraryItem(ctx(), table4::entryCode(b4::kMaterials), item, false,
                                                      2, 0, &office.prompt);
            // A quantity is set only if a row was added.
            if (id) {
                table4::setCell(ctx(), id, QStringLiteral("SL"), QString::number(1 + pick(30)), false, 2, 0,
                                &office.prompt);
                ctx().marks.table4Domestic = kMarkChanged;
            }
            return QStringLiteral("表四: 选材料 %1 %2").arg(item.mc, item.gg);
        }
        case 8: {
            goTo(EditorPage::Table4Domestic);
            // One Yes answer is queued for the analysis and then cleared, so an unused answer
            // cannot reach a later prompt.
            office.prompt.answers.push_back(Answer::Yes);
            if (table4::analyseFromTable3A(ctx(), &office.prompt))
                ctx().marks.table4Domestic = kMarkChanged;
            office.prompt.answers.clear();
            return QStringLiteral("表四: 依据表三甲分析主材");
        }
        case 9: {
            goTo(EditorPage::Table2);
            // p comes from the context and chooses which YJ formula column is read and rewritten.
            const qint64 id = randomRow(
                rng, QStringLiteral("SELECT ID FROM B2 WHERE GCID=?1 AND coalesce(%1YJ,'')<>''").arg(p), {g});
            if (!id)
                return QStringLiteral("表二: 无公式");
            const QString formula =
                db().scalar(QStringLiteral("SELECT %1YJ FROM B2 WHERE ID=?1").arg(p), {id}).toString();
            // Wraps the stored formula, so A+B becomes (A+B)*1.1.
            const QString typed = QStringLiteral("(%1)*1.1").arg(formula);
            setTable2Formula(ctx(), id, typed);
            ctx().marks.table2 = kMarkChanged;
            return QStringLiteral("表二: %1 = %2").arg(id).arg(typed);
        }
        case 10: {
            goTo(EditorPage::Table5);
            // Draws a B5 row with XMLX from 1 to 9 but not 2, a non-empty formula, and no other
            // row of the same work whose FLID equals this row's ZLID.
            const qint64 id =
                randomRow(rng,
                          QStringLiteral(
                              "SELECT ID FROM B5 WHERE GCID=?1 AND XMLX BETWEEN 1 AND 9 AND XMLX<>2 AND "
                              "coalesce(%1YJ,'')<>'' AND NOT EXISTS (SELECT 1 FROM B5 c WHERE c.GCID=B5.GCID "
                              "AND c.FLID=B5.ZLID AND c.ID<>B5.ID)")
                              .arg(p),
                          {g});
            if (!id)
                return QStringLiteral("表五: 无公式");
            // The typed value is a plain number from 100 to 5099.
            const QString typed = QString::number(100 + pick(5000));
            setTable5Formula(ctx(), id, typed);
            ctx().marks.table5 = kMarkChanged;
            return QStringLiteral("表五: %1 = %2").arg(id).arg(typed);
        }
        case 11: {
            const EditorPage pages[] = {EditorPage::BasicInfo, EditorPage::Table3, EditorPage::Table4Domestic,
                                        EditorPage::Table2,    EditorPage::Table5, EditorPage::Table1};
            const EditorPage next = pages[pick(6)];
            goTo(next);
            return QStringLiteral("翻页: ") + pageName(next);
        }
        case 12: {
            // The draw may pick the work already shown, and switchWork then does nothing.
            const qint64 id = works[pick(works.size())];
            switchWork(id);
            return QStringLiteral("单项工程: %1").arg(id);
        }
        case 13: {
            // The settings dialog: the analysis of main materials switched.
            const bool on = !ctx().settings.b4FXZC;
            // b4FXZC is stored as -1 or 0, the same form that start() writes, and is then applied
            // to the page currently shown.
            SetWorkParameter(*office.dm, db(), g, QStringLiteral("b4FXZC"), on ? "-1" : "0");
            driver->ApplyWorkParameters(IniFile(office.dm->paths().configFile()), page);
            return QStringLiteral("设置: 分析主材 %1").arg(on);
        }
        default: {
            goTo(EditorPage::Table3);
            const qint64 id = items();
            if (!id)
                return QStringLiteral("表三: 无定额");
            // The quantity is set to 0 to exercise zero quantities.
            setQuantity(ctx(), id, QVariant(0));
            ctx().marks.table3 = ctx().marks.table3A = kMarkChanged;
            return QStringLiteral("表三: 数量 %1 = 0").arg(id);
        }
        }
    }

    // The stored file equals its recomputation; otherwise the differences and the commands that
    // led there are printed (QtTest cuts long failure messages).
    bool consistent(Office& o, int n) {
        // An empty difference means the file equals its recomputation.
        const QString diff = o.recalcDifference(file);
        if (diff.isEmpty())
            return true;
        qWarning().noquote() << QStringLiteral("sequence %1 (seed %2):\n    %3\n  commands:\n    %4")
                                    .arg(n)
                                    .arg(kSeed)
                                    .arg(diff, log.join(QStringLiteral("\n    ")));
        return false;
    }

    bool save() {
        // The save runs the beforeSave hook, which leaves the shown list, so the list is reopened
        // afterwards.
        const bool ok = session->save(true);
        // The window re-reads the page it shows.
        driver->OnEnterPage(page);
        enterShownList();
        return ok;
    }
};

} // namespace

class ConsistentSaveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Office> office_;

private Q_SLOTS:
    void initTestCase() {
        // One Office is built for the whole test case, and every sequence copies its pristine
        // project.
        office_ = std::make_unique<Office>();
        QVERIFY(office_->start());
    }
    void cleanupTestCase() { office_.reset(); }

    // Seeded random sequences; each starts from the built project and ends in a save. A failing
    // sequence is printed with its commands: keep it below as a fixed case.
    void everySaveEqualsItsRecomputation() {
        // A positive QUARNO_SAVE_SEQUENCES sets the number of sequences; otherwise 200 run.
        const int sequences = qEnvironmentVariableIntValue("QUARNO_SAVE_SEQUENCES") > 0
                                  ? qEnvironmentVariableIntValue("QUARNO_SAVE_SEQUENCES")
                                  : 200;
        // One generator serves all sequences, so the commands of sequence n depend on every draw
        // before it, and replaying that sequence means running from the seed.
        std::mt19937 rng(kSeed);
        for (int n = 0; n < sequences; ++n) {
            // Each sequence opens a fresh copy, which the Session destructor closes and deletes.
            Session s(*office_, n);
            QVERIFY(s.open());
            // Each sequence runs from 1 to 12 commands.
            const int length = 1 + std::uniform_int_distribution<int>(0, 11)(rng);
            for (int i = 0; i < length; ++i) {
                s.log << s.step(rng);
                // Now and then a save in the middle: later commands build on a stored state.
                if (std::uniform_int_distribution<int>(0, 5)(rng) == 0) {
                    // With one chance in six after each command, a save may happen in the middle
                    // of a sequence.
                    s.log << QStringLiteral("保存");
                    QVERIFY(s.save());
                    QVERIFY2(s.consistent(*office_, n), "the saved file differs from its recomputation");
                }
            }
            s.log << QStringLiteral("保存");
            QVERIFY(s.save());
            QVERIFY2(s.consistent(*office_, n), "the saved file differs from its recomputation");
        }
    }
};

QUARNO_TEST(ConsistentSaveTest)
#include "ConsistentSaveTest.moc"
