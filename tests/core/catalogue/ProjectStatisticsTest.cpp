/*
 * Tests the workbook that ProjectStatistics writes from ticked catalogue projects.
 * StatisticsFixture builds four project files with known rows in B1, B3J and B4, and stores each
 * through dm->EncDataFile. It then catalogues and ticks the projects and spoils one file. Each
 * test runs ProjectStatistics::write or run into a temporary .xlsx. It reads the result back with
 * readArchiveMember and QXmlStreamReader over the sheet, shared-string, workbook and style XML.
 * The checks cover department columns, row order and merges, total formulas, the materials and
 * equipment sheets, the price format, the prompts of the command, and that a failed write leaves
 * an existing file untouched.
 */
#include "ProjectStatistics.h"
#include "Catalogue.h"
#include "CatalogueBrowser.h"
#include "CatalogueFixture.h"
#include "Package.h"
#include "TestRegistry.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace quarno;
using test::DataModuleFixture;
using test::ProjectRow;
using test::WorkRow;

namespace {

// One cell of a sheet as written: its text (shared strings resolved) or
// number, and its formula.
struct Cell {
    // Set only when a <v> is read for a cell whose type is neither "s" nor "str". A text cell
    // therefore keeps value 0, and Sheet::value of a text or missing cell gives 0.
    bool number = false;
    QString text;
    double value = 0;
    QString formula;
};

// A sheet read back from the workbook's XML.
struct Sheet {
    QHash<QString, Cell> cells;
    QStringList merges;
    QString text(const QString& ref) const { return cells.value(ref).text; }
    double value(const QString& ref) const { return cells.value(ref).value; }
};

// Shared strings are listed in document order, so entry n is the text that an "s" cell with value
// n points at.
QStringList sharedStrings(const QString& book) {
    QStringList out;
    QXmlStreamReader xml(readArchiveMember(book, QStringLiteral("xl/sharedStrings.xml")));
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("t"))
            out << xml.readElementText();
    return out;
}

// The sheet of a workbook by its file number (sheet1.xml, ...).
Sheet readSheet(const QString& book, int number) {
    Sheet sheet;
    // The shared strings are read once per sheet and resolved while the cells are parsed.
    const QStringList strings = sharedStrings(book);
    bool found = false;
    QXmlStreamReader xml(
        readArchiveMember(book, QStringLiteral("xl/worksheets/sheet%1.xml").arg(number), &found));
    // ref and type hold the attributes of the <c> being read until its end tag. Cell is reset at
    // each <c>, so a formula or value of the previous cell never carries over.
    QString ref, type;
    Cell cell;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("c")) {
                ref = xml.attributes().value(QLatin1String("r")).toString();
                type = xml.attributes().value(QLatin1String("t")).toString();
                cell = Cell();
            } else if (xml.name() == QLatin1String("f")) {
                cell.formula = xml.readElementText();
            } else if (xml.name() == QLatin1String("v")) {
                const QString v = xml.readElementText();
                // Type "s" is an index into the shared strings, and a bad index gives empty text
                // through QStringList::value. Type "str" is a formula's string result. Any other
                // type, including none, is read as a number.
                if (type == QLatin1String("s")) {
                    cell.text = strings.value(v.toInt());
                } else if (type == QLatin1String("str")) {
                    cell.text = v;
                } else {
                    cell.number = true;
                    cell.value = v.toDouble();
                }
            } else if (xml.name() == QLatin1String("mergeCell")) {
                // Merge references such as "B4:B5" are collected in the order the sheet lists
                // them.
                sheet.merges << xml.attributes().value(QLatin1String("ref")).toString();
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c")) {
            // The cell is stored at its closing tag, so a cell with neither <f> nor <v> is kept
            // with empty text and number false.
            sheet.cells.insert(ref, cell);
        }
    }
    return sheet;
}

// Gives the sheet names in the order workbook.xml lists them.
QStringList sheetNames(const QString& book) {
    QStringList out;
    QXmlStreamReader xml(readArchiveMember(book, QStringLiteral("xl/workbook.xml")));
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("sheet"))
            out << xml.attributes().value(QLatin1String("name")).toString();
    return out;
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    // An unreadable file gives an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Fails when the file cannot be opened or when fewer bytes are written than given.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Gives the kinds of the scripted prompt's messages in order, so a test can compare the sequence
// of dialogs, for example "save", "question", "desktop".
QStringList kinds(const ScriptedPrompt& prompt) {
    QStringList out;
    for (const auto& m : prompt.messages)
        out << m.kind;
    return out;
}

#ifdef Q_OS_UNIX
// Writes beyond `bytes` fail (EFBIG) while it lives, as on a full disk.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first so that a write past the limit returns an error instead of ending
    // the process. Only the soft limit is lowered, and the previous limits are kept for the
    // destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit small = previous_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    // Restores the size limit and the SIGXFSZ handler saved by the constructor.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    // Copying is deleted so that the restore runs once per lowered limit.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousSignal_)(int) = SIG_DFL;
};
#endif

// Projects with Table 1 rows for DepID 0, 1 and 2 (HJ = base + DepID),
// closing Table 3 rows and Table 4 lines.
struct StatisticsFixture : DataModuleFixture {
    // One B4 row, with fields named after the columns they fill. sl and jg are also written into
    // the csSL/csJG and sjSL/sjJG columns, so the department setting never changes the lists.
    struct Line {
        const char* zlid = "";
        int xmlx = 0;
        QVariant lb, ly;
        const char* mc = "";
        QVariant gg;
        const char* dw = "";
        double sl = 0, jg = 0;
    };
    StatisticsFixture() {
        // Two 钢管 rows with LB 0, LY 0 differ only in GG, one null and one a null QString. The
        // expected materials row shows them merged to quantity 2+4=6 at price 5. The LS1 row has a
        // non-empty ZLID and appears in no expected row. The XMLX 13 row goes to the equipment
        // sheet.
        const QList<Line> linesA = {{"", 3, QVariant(0), QVariant(0), "钢管", QVariant(), "m", 2, 5},
                                    {"", 3, QVariant(), QVariant(30), "钢管", QVariant(""), "m", 3, 7},
                                    {"", 3, QVariant(11), QVariant(70), "光缆", "GYTA", "km", 1.5, 1000},
                                    {"", 3, QVariant(11), QVariant(10), "光缆", "GYTA", "km", 0.5, 900},
                                    {"LS1", 3, QVariant(11), QVariant(10), "光缆", "GYTA", "km", 99, 1},
                                    {"", 3, QVariant(0), QVariant(0), "钢管", QVariant(QString()), "m", 4, 6},
                                    {"", 13, QVariant(0), QVariant(0), "机柜", "600", "台", 1, 3000}};
        // 乙's single 机柜 row adds quantity 2 to 甲's 1. The equipment sheet expects 3 at 甲's price
        // of 3000.
        const QList<Line> linesB = {{"", 13, QVariant(0), QVariant(0), "机柜", "600", "台", 2, 3100}};
        // 甲's name holds both quote characters. Works are given as {id, name, px, gczj}: 甲 has two
        // works at 100 and 200, 乙 one at 50, 丙 none and 丁 one. The catalogue is rebuilt only after
        // all files exist.
        ok = makeProject(QStringLiteral("a.gdxm"), project(QStringLiteral("甲'项目\"")),
                         {{1, QStringLiteral("一"), 1, 100}, {2, QStringLiteral("二"), 2, 200}}, linesA) &&
             makeProject(QStringLiteral("b.gdxm"), project(QStringLiteral("乙")),
                         {{7, QStringLiteral("七"), 1, 50}}, linesB) &&
             makeProject(QStringLiteral("c.gdxm"), project(QStringLiteral("丙")), {}, {}) &&
             makeProject(QStringLiteral("d.gdxm"), project(QStringLiteral("丁")),
                         {{1, QStringLiteral("丁一"), 1, 10}}, {}) &&
             Catalogue(*dm).rebuildCatalogue(QStringLiteral(".\\项目文件"), nullptr);
        // 丁 becomes unreadable once catalogued.
        QFile d(projectFolder() + QStringLiteral("d.gdxm"));
        // 丁 is overwritten after cataloguing, so it stays listed and ticked but cannot be read.
        // That yields the warning naming 丁.
        ok = ok && d.open(QIODevice::WriteOnly) && d.write("broken") > 0;
        d.close();
        // Ticks every project, 丙 included, so tickedProjects has to leave out the one without
        // works.
        CatalogueBrowser(*dm).tickAll();
    }
    static ProjectRow project(const QString& name) {
        ProjectRow row;
        row.name = name;
        return row;
    }
    bool makeProject(const QString& name, const ProjectRow& project, const QList<WorkRow>& works,
                     const QList<Line>& lines) {
        const QString copy = makeWorkingCopy(project, works);
        auto db = Database::open(copy);
        bool good = db != nullptr;
        for (const WorkRow& w : works) {
            // Three B1 rows are written per work, for DepID 0, 1 and 2, with HJ = gczj + DepID.
            // For 甲's first work that gives 100, 101 and 102, which the departments cases expect.
            for (int dep : {0, 1, 2})
                good = good &&
                       db->exec(QStringLiteral("INSERT INTO B1(GCID,DepID,LX,PX,GCMC,HJ,JZGCF,AZSB,BAZSB,"
                                               "GCFY,QTFY,YBF) VALUES(?1,?2,11,?3,?4,?5,1,2,3,4,5,6)"),
                                {w.id, dep, w.px, w.name, w.gczj + dep});
            // JGHJ, csJGHJ and sjJGHJ are 10, 11 and 12. The departments test expects skilled
            // labour 10 + code, with code 0, 1 or 2 chosen by department.
            good = good &&
                   db->exec(QStringLiteral("INSERT INTO B3J(GCID,PX,JGHJ,PGHJ,csJGHJ,csPGHJ,sjJGHJ,sjPGHJ) "
                                           "VALUES(?1,999999,10,20,11,21,12,22)"),
                            {w.id});
        }
        // All lines go to the first work, or to GCID 1 when the project has none.
        int gcid = works.isEmpty() ? 1 : works.first().id;
        for (const Line& l : lines)
            good = good &&
                   db->exec(
                       QStringLiteral("INSERT INTO B4(GCID,ZLID,XMLX,LB,LY,DH,MC,GG,DW,SL,JG,csSL,csJG,sjSL,"
                                      "sjJG) VALUES(?1,?2,?3,?4,?5,'D'||?3,?6,?7,?8,?9,?10,?9,?10,?9,?10)"),
                       {gcid, QString::fromUtf8(l.zlid), l.xmlx, l.lb, l.ly, QString::fromUtf8(l.mc), l.gg,
                        QString::fromUtf8(l.dw), l.sl, l.jg});
        // The database is closed before EncDataFile reads the working copy.
        db.reset();
        return good && dm->EncDataFile(copy, projectFolder() + name, true);
    }
    // Stays false if any file, the catalogue or the overwrite of 丁 failed, and every test checks
    // it first.
    bool ok = false;
};

} // namespace

class ProjectStatisticsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty department gives one 工程造价 column from DepID 0 (100), and 工程部 reads DepID 1 (101).
    // 审计部 gives 送审/审定/审减 columns. 送审 comes from DepID 0, or DepID 1 when 工程部 was reviewed. 审定
    // comes from DepID 2 (102), and 审减 is their difference, -2 or -1.
    void departments_data() {
        QTest::addColumn<QString>("department");
        QTest::addColumn<QString>("reviewed");
        QTest::addColumn<QStringList>("heads");
        QTest::addColumn<QList<double>>("amounts"); // E4 and on for the first row
        QTest::newRow("compiler") << ""
                                  << "" << QStringList{QStringLiteral("工程造价")} << QList<double>{100};
        QTest::newRow("first review") << "工程部"
                                      << "" << QStringList{QStringLiteral("工程造价")} << QList<double>{101};
        QTest::newRow("audit of the compiled")
            << "审计部"
            << ""
            << QStringList{QStringLiteral("送审金额"), QStringLiteral("审定金额"), QStringLiteral("审减金额")}
            << QList<double>{100, 102, -2};
        QTest::newRow("audit of the review")
            << "审计部"
            << "工程部"
            << QStringList{QStringLiteral("送审金额"), QStringLiteral("审定金额"), QStringLiteral("审减金额")}
            << QList<double>{101, 102, -1};
    }
    void departments() {
        QFETCH(QString, department);
        QFETCH(QString, reviewed);
        QFETCH(QStringList, heads);
        QFETCH(QList<double>, amounts);
        StatisticsFixture f;
        QVERIFY(f.ok);
        ProjectStatistics stats(*f.dm);
        stats.settings.department = department;
        stats.settings.reviewedDepartment = reviewed;
        QTemporaryDir out;
        const QString book = out.filePath(QStringLiteral("s.xlsx"));
        QVERIFY(stats.write(stats.tickedProjects(), book));
        const Sheet s = readSheet(book, 1);
        QCOMPARE(s.text(QStringLiteral("A1")), QStringLiteral("项目造价统计分析表"));
        for (int i = 0; i < heads.size(); ++i)
            QCOMPARE(s.text(QChar(char16_t('E' + i)) + QStringLiteral("2")), heads[i]);
        // The "其  中" heading follows directly after the last head, at F2 or H2.
        const QString partsHead = QString(QChar(char16_t('E' + heads.size()))) + QStringLiteral("2");
        QCOMPARE(s.text(partsHead), QStringLiteral("其  中"));
        for (int i = 0; i < amounts.size(); ++i) {
            // Row 4 is 甲's first work, the first data row.
            const Cell c = s.cells.value(QString(QChar(char16_t('E' + i))) + QStringLiteral("4"));
            QVERIFY(c.number);
            QCOMPARE(c.value, amounts[i]);
        }
        if (heads.size() == 3)
            QCOMPARE(s.cells.value(QStringLiteral("G4")).formula, QStringLiteral("E4-F4"));
        // Skilled labour of the run's variant.
        const QString skilled = QString(QChar(char16_t('E' + heads.size() + 6))) + QStringLiteral("4");
        // Code 0, 1 and 2 match the fixture's B3J values of 10, 11 and 12.
        const int code = department.isEmpty() ? 0 : (department == QStringLiteral("工程部") ? 1 : 2);
        QCOMPARE(s.value(skilled), 10.0 + code);
    }

    // Which projects appear, in catalogue order, merged over their real
    // rows; the unreadable one is named once.
    void projectsAndMerges() {
        StatisticsFixture f;
        QVERIFY(f.ok);
        QVERIFY(f.ac().exec(QStringLiteral("CREATE TABLE temTJFX(ID INTEGER)"))); // left by a crashed run
        ProjectStatistics stats(*f.dm);
        // Default settings make the test independent of the run of another test.
        stats.settings = StatisticsSettings();
        const QList<StatisticsProject> projects = stats.tickedProjects();
        QStringList names;
        for (const auto& p : projects)
            names << p.name;
        // 丙 has no works and is left out. 丁 is kept, though unreadable, so that the write can
        // report it.
        QCOMPARE(names,
                 (QStringList{QStringLiteral("甲'项目\""), QStringLiteral("乙"), QStringLiteral("丁")}));
        // A file that is gone is left out without a word.
        QList<StatisticsProject> withMissing = projects;
        // A project whose file does not exist, placed between 甲 and 乙.
        withMissing.insert(
            1, {QStringLiteral("X"), QStringLiteral("缺"), f.projectFolder() + QStringLiteral("gone.gdxm")});

        QTemporaryDir out;
        const QString book = out.filePath(QStringLiteral("s.xlsx"));
        QVERIFY(stats.write(withMissing, book));
        // Only 丁 is named. The missing file raises no message.
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("以下项目文件无法读取，未列入统计：\n丁")});
        const Sheet s = readSheet(book, 1);
        // 甲's two works take rows 4 and 5, and columns B and C are merged over them.
        QCOMPARE(s.text(QStringLiteral("C4")), QStringLiteral("甲'项目\""));
        QCOMPARE(s.text(QStringLiteral("D4")), QStringLiteral("一"));
        QCOMPARE(s.text(QStringLiteral("D5")), QStringLiteral("二"));
        QCOMPARE(s.value(QStringLiteral("E5")), 200.0);
        QVERIFY(s.merges.contains(QStringLiteral("B4:B5")));
        QVERIFY(s.merges.contains(QStringLiteral("C4:C5")));
        // 乙 has a single row at 6, so no merge reference may mention row 6.
        for (const QString& merge : s.merges)
            QVERIFY2(!merge.contains(QStringLiteral("6")), qPrintable(merge));
        QCOMPARE(s.text(QStringLiteral("C6")), QStringLiteral("乙"));
        // The total row follows the last project row. SUM(E4:E6) = 100 + 200 + 50 = 350, and 丁
        // adds no row.
        QCOMPARE(s.text(QStringLiteral("A7")), QStringLiteral("合计"));
        QCOMPARE(s.cells.value(QStringLiteral("E7")).formula, QStringLiteral("SUM(E4:E6)"));
        QCOMPARE(s.value(QStringLiteral("E7")), 350.0);
        QVERIFY(f.ac().hasTable(QStringLiteral("temTJFX")));
        // The write must not leave working copies of the projects behind.
        QVERIFY(f.leftoverCopies().isEmpty());

        // The lists: main materials normalised and grouped, equipment summed
        // over projects, no sheet for an empty kind.
        QCOMPARE(sheetNames(book),
                 (QStringList{QStringLiteral("项目造价统计分析表"), QStringLiteral("主要材料表"),
                              QStringLiteral("需要安装设备表")}));
        const Sheet m = readSheet(book, 2);
        QCOMPARE(m.text(QStringLiteral("C2")), QStringLiteral("材料名称"));
        // Ordered by class and source: 光缆 (11) 甲供, 光缆 (11) with source
        // 70, then 钢管 (class 60) 利旧 and 钢管 with source 70.
        QStringList rows;
        // Reads material rows from row 3 until column C is absent. The fields are joined as
        // name|spec|quantity|price|class|source.
        for (int r = 3; m.cells.contains(QStringLiteral("C%1").arg(r)); ++r)
            rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                        .arg(m.text(QStringLiteral("C%1").arg(r)), m.text(QStringLiteral("D%1").arg(r)))
                        .arg(m.value(QStringLiteral("F%1").arg(r)))
                        .arg(m.value(QStringLiteral("G%1").arg(r)))
                        .arg(m.text(QStringLiteral("I%1").arg(r)), m.text(QStringLiteral("J%1").arg(r)));
        // LY 10 is expected as 甲供 and LY 30 as 利旧. The 光缆 rows with LY 10 and 70 stay separate,
        // and 钢管 with GG empty, null or 0 is listed with an empty spec.
        QCOMPARE(rows,
                 (QStringList{QStringLiteral("光缆|GYTA|0.5|900|光缆|甲供"),
                              QStringLiteral("光缆|GYTA|1.5|1000|光缆|"),
                              QStringLiteral("钢管||3|7|其他|利旧"), QStringLiteral("钢管||6|5|其他|")}));
        QCOMPARE(m.cells.value(QStringLiteral("H3")).formula, QStringLiteral("F3*G3"));
        // F3*G3 = 0.5 × 900 = 450.
        QCOMPARE(m.value(QStringLiteral("H3")), 450.0);
        QCOMPARE(m.text(QStringLiteral("A7")), QStringLiteral("合计"));
        QCOMPARE(m.cells.value(QStringLiteral("H7")).formula, QStringLiteral("SUM(H3:H6)"));
        // 0.5×900 + 1.5×1000 + 3×7 + 6×5 = 2001.
        QCOMPARE(m.value(QStringLiteral("H7")), 450.0 + 1500 + 21 + 30);
        const Sheet e = readSheet(book, 3);
        QCOMPARE(e.text(QStringLiteral("C2")), QStringLiteral("设备名称"));
        QCOMPARE(e.text(QStringLiteral("C3")), QStringLiteral("机柜"));
        QCOMPARE(e.value(QStringLiteral("F3")), 3.0);
        QCOMPARE(e.value(QStringLiteral("G3")), 3000.0);
        // Both 机柜 lines form one row, so row 4 is absent.
        QVERIFY(!e.cells.contains(QStringLiteral("C4")));
    }

    // The format has "0", then a decimal point and one zero per decimal, then ";;  ". That leaves
    // the negative section empty and shows two spaces for zero.
    void priceFormat_data() {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("format");
        QTest::newRow("0") << 0 << "0;;  ";
        QTest::newRow("2") << 2 << "0.00;;  ";
        QTest::newRow("5") << 5 << "0.00000;;  ";
    }
    void priceFormat() {
        QFETCH(int, decimals);
        QFETCH(QString, format);
        StatisticsFixture f;
        QVERIFY(f.ok);
        ProjectStatistics stats(*f.dm);
        stats.settings.priceDecimals = decimals;
        QTemporaryDir out;
        const QString book = out.filePath(QStringLiteral("s.xlsx"));
        QVERIFY(stats.write(stats.tickedProjects(), book));
        const QString styles = QString::fromUtf8(readArchiveMember(book, QStringLiteral("xl/styles.xml")));
        // Only checks that styles.xml holds the expected formatCode attribute somewhere.
        QVERIFY2(styles.contains(QStringLiteral("formatCode=\"%1\"").arg(format)), qPrintable(styles));
    }

    void command() {
        StatisticsFixture f;
        QVERIFY(f.ok);
        ProjectStatistics stats(*f.dm);
        stats.today = QDate(2024, 5, 6);
        // With nothing ticked, run refuses and asks for a selection.
        CatalogueBrowser(*f.dm).clearTicks();
        QVERIFY(!stats.run());
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("请选择要进行统计的项目。")});

        // A project without single works alone gives nothing either.
        CatalogueBrowser(*f.dm).tickOnly(
            f.ac().scalar(QStringLiteral("SELECT ID FROM glXMGL WHERE XMMC='丙' AND ZLID=FLID")).toInt());
        f.prompt.clear();
        QVERIFY(!stats.run());
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("请选择要进行统计的项目。")});

        CatalogueBrowser(*f.dm).tickOnly(
            f.ac().scalar(QStringLiteral("SELECT ID FROM glXMGL WHERE XMMC='乙' AND ZLID=FLID")).toInt());
        QTemporaryDir out;
        f.prompt.clear();
        // The name has no extension, and the desktop message expects ".xlsx" appended.
        f.prompt.files = {out.filePath(QStringLiteral("统计"))};
        QVERIFY(stats.run());
        QCOMPARE(f.prompt.messages.first().caption, QStringLiteral("生成统计分析"));
        QCOMPARE(f.prompt.messages.last().kind, QStringLiteral("desktop"));
        QCOMPARE(f.prompt.messages.last().text, out.filePath(QStringLiteral("统计.xlsx")));
        // The wait dialog is shown first.
        QCOMPARE(f.wait.history.first(), QStringLiteral("show:正在生成统计分析，请稍候..."));

        // No program opens workbooks: the user is told where the workbook is.
        f.prompt.clear();
        // When the desktop cannot open the workbook, an information message with native separators
        // gives its path instead.
        f.prompt.desktopOpens = false;
        f.prompt.files = {out.filePath(QStringLiteral("统计2.xlsx"))};
        QVERIFY(stats.run());
        QCOMPARE(f.prompt.texts(),
                 QStringList{QStringLiteral("统计分析表已生成：\n") +
                             QDir::toNativeSeparators(out.filePath(QStringLiteral("统计2.xlsx")))});
        f.prompt.desktopOpens = true;

        // A workbook that cannot be written is reported and not opened.
        f.prompt.clear();
        // A missing folder makes the write fail. Run then returns false and no desktop message
        // follows.
        f.prompt.files = {out.filePath(QStringLiteral("no/such/folder/x.xlsx"))};
        QVERIFY(!stats.run());
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("统计分析表写入失败，请检查：\n") +
                                               out.filePath(QStringLiteral("no/such/folder/x.xlsx"))});
        for (const auto& m : f.prompt.messages)
            QVERIFY(m.kind != QLatin1String("desktop"));
    }

    // A name the dialog returned without ".xlsx" can name another, existing workbook: it is
    // replaced only after a question, No preselected, and No goes back to the dialog. A name with
    // the extension was asked about by the dialog itself.
    void existingWorkbookIsAskedAbout() {
        StatisticsFixture f;
        QVERIFY(f.ok);
        ProjectStatistics stats(*f.dm);
        CatalogueBrowser(*f.dm).tickOnly(
            f.ac().scalar(QStringLiteral("SELECT ID FROM glXMGL WHERE XMMC='乙' AND ZLID=FLID")).toInt());
        QTemporaryDir out;
        const QString book = out.filePath(QStringLiteral("统计.xlsx"));
        // The earlier content proves whether the file was replaced.
        QVERIFY(writeBytes(book, "earlier"));
        const QString question =
            QStringLiteral("文件“%1”已存在，是否覆盖？").arg(QDir::toNativeSeparators(book));

        // Only one file name is scripted, so the save dialog that follows the unanswered question
        // gets none and counts as cancelled.
        f.prompt.files = {out.filePath(QStringLiteral("统计"))}; // then the dialog is cancelled
        QVERIFY(!stats.run());
        QCOMPARE(kinds(f.prompt), (QStringList{"save", "question", "save"}));
        QCOMPARE(f.prompt.texts(), QStringList{question});
        // The refusal leaves the existing file byte for byte.
        QCOMPARE(readBytes(book), QByteArray("earlier"));

        f.prompt.clear();
        f.prompt.files = {out.filePath(QStringLiteral("统计"))};
        // Yes replaces the file and the run goes on to the desktop open.
        f.prompt.answers = {Answer::Yes};
        QVERIFY(stats.run());
        QCOMPARE(kinds(f.prompt), (QStringList{"save", "question", "desktop"}));
        QCOMPARE(sheetNames(book).value(0), QStringLiteral("项目造价统计分析表"));

        f.prompt.clear();
        // A name that already ends in .xlsx is taken without a second question.
        f.prompt.files = {book};
        QVERIFY(stats.run());
        QCOMPARE(kinds(f.prompt), (QStringList{"save", "desktop"}));
    }

#ifdef Q_OS_UNIX
    // A write that fails on the way (here: the file size limit) leaves the chosen file as it was
    // and no temporary file beside it.
    void failedWriteKeepsTheFile() {
        StatisticsFixture f;
        QVERIFY(f.ok);
        ProjectStatistics stats(*f.dm);
        QTemporaryDir out;
        const QString book = out.filePath(QStringLiteral("统计.xlsx"));
        QVERIFY(writeBytes(book, "earlier"));
        bool written = true;
        {
            // The limit lasts only for this block. The test relies on the workbook, even with no
            // projects, exceeding 1024 bytes.
            FileSizeLimit limit(1024);
            written = stats.write({}, book);
        }
        QVERIFY(!written);
        QCOMPARE(f.prompt.texts(), QStringList{QStringLiteral("统计分析表写入失败，请检查：\n") + book});
        QCOMPARE(readBytes(book), QByteArray("earlier"));
        // Hidden files are listed too, so a temporary file beside the workbook would show up here.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"统计.xlsx"});
    }
#endif
};

// Registers the test class with the project's test runner.
QUARNO_TEST(ProjectStatisticsTest)
#include "ProjectStatisticsTest.moc"
