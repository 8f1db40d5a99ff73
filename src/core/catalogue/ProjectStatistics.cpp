/*
 * Builds a cost statistics workbook from the projects ticked in the system database. run picks the
 * projects and a target file. write then copies rows from each project file, attached in turn as
 * schema "r", into two temporary tables of an in-memory database, sums the material rows there,
 * reads everything back into plain rows and closes the database. Only after that is the xlsx
 * written with libxlsxwriter into a StagedFile, committed once workbook_close succeeds.
 * StatisticsSettings, read from the config file when the object is made, chooses the department
 * code, column prefix and price decimals used throughout.
 */
#include "ProjectStatistics.h"

#include "CatalogueBrowser.h"
#include "Database.h"
#include "ExportFile.h"
#include "IniFile.h"
#include "ScopedFile.h"
#include "TDM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <xlsxwriter.h>

#include <memory>
#include <vector>

namespace quarno {

namespace {

const QString kSheetTitle = QStringLiteral("项目造价统计分析表");

// One line of the summary sheet: parts holds the six cost columns in sheet order, and project is
// the 1-based list position (XMPX) that groups the lines of one project.
struct SummaryRow {
    QString number, name, work;
    double ssje = 0, sdje = 0;
    double parts[6] = {0, 0, 0, 0, 0, 0};
    double skilled = 0, unskilled = 0;
    int project = 0;
};

// slb and sly carry the category and source labels, which only LX 3 rows have; for the other kinds
// they read back empty.
struct MaterialRow {
    QString dh, mc, gg, dw, slb, sly;
    double sl = 0, jg = 0;
};

// Column letters for formulas (the sheets stay well inside A..Z).
QString col(int c) {
    // Single letters only: column 0 gives "A" and 14 gives "O", the widest column the audit layout
    // uses.
    return QString(QChar('A' + c));
}

struct Formats {
    lxw_format* title = nullptr;
    lxw_format* head = nullptr;
    lxw_format* text = nullptr;
    lxw_format* merged = nullptr;
    lxw_format* amount = nullptr;
    lxw_format* quantity = nullptr;
    lxw_format* price = nullptr;
};

// The formats are added to wb and live until workbook_close. Each number format has a blank third
// section so a zero shows as spaces. For priceDecimals 3 the price format is "0.000;;  ", and for
// 0 or less it is "0;;  ".
Formats makeFormats(lxw_workbook* wb, int priceDecimals) {
    Formats f;
    f.title = workbook_add_format(wb);
    format_set_font_name(f.title, "黑体");
    format_set_font_size(f.title, 18);
    format_set_bold(f.title);
    format_set_align(f.title, LXW_ALIGN_CENTER);
    format_set_align(f.title, LXW_ALIGN_VERTICAL_CENTER);
    f.head = workbook_add_format(wb);
    format_set_bold(f.head);
    format_set_align(f.head, LXW_ALIGN_CENTER);
    format_set_align(f.head, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(f.head);
    format_set_border(f.head, LXW_BORDER_THIN);
    f.text = workbook_add_format(wb);
    format_set_border(f.text, LXW_BORDER_THIN);
    f.merged = workbook_add_format(wb);
    format_set_border(f.merged, LXW_BORDER_THIN);
    format_set_align(f.merged, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(f.merged);
    f.amount = workbook_add_format(wb);
    format_set_num_format(f.amount, "0.00;;  ");
    format_set_border(f.amount, LXW_BORDER_THIN);
    f.quantity = workbook_add_format(wb);
    format_set_num_format(f.quantity, "0.000;;  ");
    format_set_border(f.quantity, LXW_BORDER_THIN);
    f.price = workbook_add_format(wb);
    const QByteArray priceFormat =
        (priceDecimals > 0 ? QStringLiteral("0.") + QString(priceDecimals, QLatin1Char('0'))
                           : QStringLiteral("0"))
            .toUtf8() +
        ";;  ";
    format_set_num_format(f.price, priceFormat.constData());
    format_set_border(f.price, LXW_BORDER_THIN);
    return f;
}

void writeText(lxw_worksheet* ws, int row, int column, const QString& text, lxw_format* format) {
    worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(column), text.toUtf8().constData(), format);
}

void merge(lxw_worksheet* ws, int r1, int c1, int r2, int c2, const QString& text, lxw_format* format) {
    // A single cell cannot be merged: it is written plainly.
    if (r1 == r2 && c1 == c2)
        writeText(ws, r1, c1, text, format);
    else
        worksheet_merge_range(ws, lxw_row_t(r1), lxw_col_t(c1), lxw_row_t(r2), lxw_col_t(c2),
                              text.toUtf8().constData(), format);
}

// Writes the formula together with its computed result, so readers that do not recalculate still
// show the number.
void formula(lxw_worksheet* ws, int row, int column, const QString& text, double value, lxw_format* format) {
    worksheet_write_formula_num(ws, lxw_row_t(row), lxw_col_t(column), text.toUtf8().constData(), format,
                                value);
}

// The sum formula of a column over rows `first`..`last` (0-based), or 0
// when there are none.
void sumCell(lxw_worksheet* ws, int row, int column, int first, int last, double value, lxw_format* format) {
    // Rows are 0-based here and 1-based in the formula, so column 7 over rows 2..4 becomes
    // "=SUM(H3:H5)".
    if (last < first)
        worksheet_write_number(ws, lxw_row_t(row), lxw_col_t(column), 0, format);
    else
        formula(ws, row, column,
                QStringLiteral("=SUM(%1%2:%1%3)").arg(col(column)).arg(first + 1).arg(last + 1), value,
                format);
}

// Adds no sheet when rows is empty, so a workbook may lack any of the three material sheets. Row 0
// holds the title merged over all columns, row 1 the heads, and data starts at row 2; main
// materials get two extra columns for category and source.
void writeMaterialSheet(lxw_workbook* wb, const Formats& f, const QString& title, bool mainMaterials,
                        const std::vector<MaterialRow>& rows) {
    if (rows.empty())
        return;
    lxw_worksheet* ws = workbook_add_worksheet(wb, title.toUtf8().constData());
    QStringList heads = {QStringLiteral("序号"),
                         QStringLiteral("编号"),
                         mainMaterials ? QStringLiteral("材料名称") : QStringLiteral("设备名称"),
                         QStringLiteral("规格程式"),
                         QStringLiteral("单位"),
                         QStringLiteral("数量"),
                         QStringLiteral("单价"),
                         QStringLiteral("合计")};
    if (mainMaterials)
        heads << QStringLiteral("类别") << QStringLiteral("来源");
    const int last = int(heads.size()) - 1;
    worksheet_set_row(ws, 0, 30, nullptr);
    merge(ws, 0, 0, 0, last, title, f.title);
    for (int c = 0; c <= last; ++c)
        writeText(ws, 1, c, heads[c], f.head);
    worksheet_set_column(ws, 0, 0, 6, nullptr);
    worksheet_set_column(ws, 1, 1, 12, nullptr);
    worksheet_set_column(ws, 2, 3, 24, nullptr);
    worksheet_set_column(ws, 4, 4, 8, nullptr);
    worksheet_set_column(ws, 5, 7, 13, nullptr);
    int r = 2;
    double total = 0;
    for (const MaterialRow& m : rows) {
        // Serial number r - 1 gives 1 for the first data row.
        worksheet_write_number(ws, lxw_row_t(r), 0, r - 1, f.text);
        writeText(ws, r, 1, m.dh, f.text);
        writeText(ws, r, 2, m.mc, f.text);
        writeText(ws, r, 3, m.gg, f.text);
        writeText(ws, r, 4, m.dw, f.text);
        worksheet_write_number(ws, lxw_row_t(r), 5, m.sl, f.quantity);
        worksheet_write_number(ws, lxw_row_t(r), 6, m.jg, f.price);
        const double amount = m.sl * m.jg;
        total += amount;
        // For r = 2 the formula is "=F3*G3", quantity times price, with the product cached.
        formula(ws, r, 7, QStringLiteral("=F%1*G%1").arg(r + 1), amount, f.amount);
        if (mainMaterials) {
            writeText(ws, r, 8, m.slb, f.text);
            writeText(ws, r, 9, m.sly, f.text);
        }
        ++r;
    }
    writeText(ws, r, 0, QStringLiteral("合计"), f.text);
    // The total row sums column H over data rows 2..r-1, with the running total as its cached
    // result.
    sumCell(ws, r, 7, 2, r - 1, total, f.amount);
}

} // namespace

// intValue falls back to 2 price decimals when the key gives no value.
StatisticsSettings StatisticsSettings::fromConfig(const QString& configFile) {
    const IniFile ini(configFile);
    StatisticsSettings s;
    s.department = ini.value(QStringLiteral("综合设置"), QStringLiteral("SYBM")).trimmed();
    s.reviewedDepartment = ini.value(QStringLiteral("综合设置"), QStringLiteral("SSBM")).trimmed();
    s.priceDecimals = ini.intValue(QStringLiteral("表四设置"), QStringLiteral("b4CLXSW"), 2);
    return s;
}

// Only the two exact department texts map to 1 and 2; anything else, including an empty value,
// gives 0.
int StatisticsSettings::departmentCode() const {
    if (department == QStringLiteral("工程部"))
        return 1;
    if (department == QStringLiteral("审计部"))
        return 2;
    return 0;
}

// Only the audit case (code 2) yields anything but 0: 1 when the reviewed department is "工程部". The
// result selects the DepID of the submitted rows in write.
int StatisticsSettings::submittedCode() const {
    if (departmentCode() == 2)
        return reviewedDepartment == QStringLiteral("工程部") ? 1 : 0;
    return 0;
}

QString StatisticsSettings::prefix() const {
    // Indexed by departmentCode, whose range 0..2 keeps the index in bounds: 0 gives no prefix, 1
    // gives "cs" and 2 gives "sj".
    static const QString prefixes[] = {QString(), QStringLiteral("cs"), QStringLiteral("sj")};
    return prefixes[departmentCode()];
}

ProjectStatistics::ProjectStatistics(TDM& dm)
    : settings(StatisticsSettings::fromConfig(dm.paths().configFile())), dm_(dm) {}

// Empty when there is no system database. A row qualifies when ZLID equals FLID, SZ is not 0, and
// some other row has FLID equal to its ZLID with its own ZLID different from its FLID; the stored
// path goes through XDToZD.
QList<StatisticsProject> ProjectStatistics::tickedProjects() const {
    QList<StatisticsProject> out;
    Database* ac = dm_.acSys();
    if (!ac)
        return out;
    const QueryResult r =
        ac->query(QStringLiteral("SELECT a.XMBH, a.XMMC, a.XMLJ FROM glXMGL a WHERE a.ZLID=a.FLID AND "
                                 "a.SZ<>0 AND EXISTS(SELECT 1 FROM "
                                 "glXMGL b WHERE b.FLID=a.ZLID AND b.ZLID<>b.FLID) ORDER BY a.PX, a.ID"));
    for (const auto& row : r.rows)
        out << StatisticsProject{row[0].toString(), row[1].toString(), dm_.XDToZD(row[2].toString())};
    return out;
}

// Returns false on an empty selection, a cancelled dialog or a failed write, and true once the
// workbook exists, whether or not it could be opened.
bool ProjectStatistics::run() {
    UserPrompt* prompt = dm_.prompt();
    const QList<StatisticsProject> projects = tickedProjects();
    if (projects.isEmpty()) {
        prompt->info(QStringLiteral("请选择要进行统计的项目。"));
        return false;
    }
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QFileInfo(desktop).isDir())
        desktop = QDir::homePath();
    // The name carries the project count and today's date in yyyyMMdd form, placed on the desktop,
    // or in the home folder when no desktop folder exists.
    const QString proposed = desktop + QStringLiteral("/统计分析(%1个项目)-%2.xlsx")
                                           .arg(projects.size())
                                           .arg(today.toString(QStringLiteral("yyyyMMdd")));
    QString offered = proposed;
    QString file;
    while (file.isEmpty()) {
        const QString chosen = prompt->chooseSaveFile(QStringLiteral("生成统计分析"), offered,
                                                      QStringLiteral("Excel 文件(*.xlsx)"));
        if (chosen.isEmpty())
            return false;
        // Declining to replace goes back to the dialog.
        file = exportFileWithSuffix(prompt, chosen, QStringLiteral(".xlsx"));
        // The next dialog opens at the user's last choice rather than the original proposal.
        offered = chosen;
    }
    if (!write(projects, file))
        return false;
    // Without a program for workbooks the user still learns where it went.
    if (!prompt->openWithDesktop(file))
        prompt->info(QStringLiteral("统计分析表已生成：\n") + QDir::toNativeSeparators(file));
    return true;
}

// Three stages must stay in this order: gather rows into the in-memory database, read them out and
// close it, then write the workbook. A project whose file is missing is skipped without a word.
// One that cannot be copied, attached or read, or lacks B1, B3J or B4, contributes no rows and is
// named in one message at the end.
bool ProjectStatistics::write(const QList<StatisticsProject>& projects, const QString& file) {
    UserPrompt* prompt = dm_.prompt();
    QString error;
    std::unique_ptr<Database> db =
        Database::open(QStringLiteral(":memory:"), &error, Database::Mode::ReadWriteCreate);
    if (!db) {
        if (prompt)
            prompt->info(error);
        return false;
    }
    WaitScope wait(dm_.waitWindow(), QStringLiteral("正在生成统计分析，请稍候..."));
    db->execScript(
        QStringLiteral("CREATE TEMP TABLE temTJFX(ID INTEGER PRIMARY KEY, XMBH TEXT, XMMC TEXT, GCMC TEXT, "
                       "SSJE REAL DEFAULT 0, "
                       "SDJE REAL DEFAULT 0, qzJZF REAL, qzSBF REAL, qzBSB REAL, qzJAF REAL, qzQTF REAL, "
                       "qzYBF REAL, JGHJ REAL, "
                       "PGHJ REAL, XMPX INTEGER, FXPX INTEGER, FXCT INTEGER);"
                       "CREATE TEMP TABLE temTJCL(ID INTEGER PRIMARY KEY, DH TEXT, MC TEXT, GG TEXT, DW "
                       "TEXT, SL REAL, JG REAL, "
                       "LB INTEGER, LY INTEGER, sLB TEXT, sLY TEXT, LX INTEGER, BJ INTEGER DEFAULT 0);"));

    // code picks both the DepID of the rows read and the sheet layout. With code 0 the project
    // total goes into SSJE; otherwise it goes into SDJE, and SSJE is filled afterwards from the
    // submitted rows.
    const int code = settings.departmentCode();
    const QString p = settings.prefix();
    const QString amountColumn = code == 0 ? QStringLiteral("SSJE") : QStringLiteral("SDJE");
    QStringList unreadable;
    for (int r = 0; r < projects.size(); ++r) {
        const StatisticsProject& project = projects[r];
        if (!QFileInfo(project.file).isFile())
            continue;
        // The project is read through the copy returned by dm_.DecDataFile; an empty path counts
        // as unreadable.
        ScopedFile copy(dm_.DecDataFile(project.file));
        if (copy.isEmpty() || !db->attach(copy.path(), QStringLiteral("r"))) {
            unreadable << project.name;
            continue;
        }
        bool ok = db->hasTable(QStringLiteral("B1"), QStringLiteral("r")) &&
                  db->hasTable(QStringLiteral("B3J"), QStringLiteral("r")) &&
                  db->hasTable(QStringLiteral("B4"), QStringLiteral("r"));
        if (ok) {
            AllOrNothing tx(*db); // a project that fails leaves none of its rows
            // Binds ?1 to the number, ?2 to the name, ?3 to the 1-based list position stored as
            // XMPX, and ?4 to the code matched against DepID. Only B1 rows with LX 11 are taken,
            // and only those with a B3J row of the same GCID and PX 999999, whose prefixed JGHJ
            // and PGHJ fill the last two sheet columns; B1's PX is kept as FXPX.
            ok = db->exec(
                QStringLiteral("INSERT INTO temTJFX(XMBH,XMMC,GCMC,%1,qzJZF,qzSBF,qzBSB,qzJAF,qzQTF,qzYBF,"
                               "JGHJ,PGHJ,XMPX,FXPX,FXCT) SELECT ?1,?2,a.GCMC,a.HJ,a.JZGCF,a.AZSB,a.BAZSB,"
                               "a.GCFY,a.QTFY,a.YBF,b.%2JGHJ,b.%2PGHJ,?3,a.PX,0 FROM r.B1 a JOIN r.B3J b ON "
                               "a.GCID=b.GCID AND b.PX=999999 WHERE a.DepID=?4 AND a.LX=11 "
                               "ORDER BY a.PX, a.ID")
                    .arg(amountColumn, p),
                {project.number, project.name, r + 1, code});
            // Material rows come from B4 with the prefixed quantity and price. Rows whose ZLID
            // starts with "LS" are left out, while a NULL ZLID counts as empty and is kept; XMLX
            // becomes LX, which later picks the sheet (3, 13 or 23).
            ok = ok &&
                 db->exec(QStringLiteral("INSERT INTO temTJCL(DH,MC,GG,DW,SL,JG,LB,LY,LX) SELECT DH,MC,GG,DW,"
                                         "%1SL,%1JG,LB,LY,XMLX FROM r.B4 WHERE coalesce(ZLID,'') NOT LIKE "
                                         "'LS%' ORDER BY GCID, XMLX, PX, ID")
                              .arg(p));
            // For code 1 the submitted amount is the B1 total with DepID 0; for code 2 it comes
            // from DepID submittedCode(). Lines are matched by list position and by FXPX against
            // B1's PX.
            if (ok && code != 0)
                ok = db->exec(
                    QStringLiteral("UPDATE temTJFX AS a SET SSJE=b.HJ FROM r.B1 AS b WHERE a.XMPX=?1 AND "
                                   "a.FXPX=b.PX AND b.DepID=?2 AND b.LX=11"),
                    {r + 1, code == 2 ? settings.submittedCode() : 0});
            // Commit is attempted only when every statement before it succeeded.
            ok = ok && tx.commit();
        }
        // Detached on every path after a successful attach, so the next project can reuse the name
        // "r".
        db->detach(QStringLiteral("r"));
        if (!ok)
            unreadable << project.name;
    }

    // Material rows: normalised, then summed into the rows the sheets show.
    db->execScript(QStringLiteral(
        "UPDATE temTJCL SET GG='' WHERE GG IS NULL;"
        "UPDATE temTJCL SET LB=60 WHERE LX=3 AND (LB IS NULL OR LB=0 OR NOT isnumeric(LB));"
        "UPDATE temTJCL SET LY=70 WHERE LX=3 AND (LY IS NULL OR LY=0 OR LY>60 OR NOT isnumeric(LY));"
        "INSERT INTO temTJCL(DH,MC,GG,DW,SL,JG,LB,LY,sLB,sLY,LX,BJ) SELECT "
        "first(DH),MC,GG,DW,sum(SL),first(JG),LB,LY,"
        "CASE CAST(LB/10 AS INTEGER) WHEN 1 THEN '光缆' WHEN 2 THEN '电缆' WHEN 3 THEN '塑料及塑料制品' WHEN "
        "4 THEN "
        "'木材及木材制品' WHEN 5 THEN '水泥及水泥构件' WHEN 6 THEN '其他' ELSE '' END,"
        "CASE CAST(LY/10 AS INTEGER) WHEN 1 THEN '甲供' WHEN 2 THEN '乙供' WHEN 3 THEN '利旧' WHEN 4 THEN "
        "'维护' "
        "WHEN 5 THEN '单列' ELSE '' END,3,1 FROM (SELECT * FROM temTJCL WHERE LX=3 AND BJ=0 ORDER BY ID) "
        "GROUP BY LB,LY,MC,GG,DW;"
        "INSERT INTO temTJCL(DH,MC,GG,DW,SL,JG,LX,BJ) SELECT first(DH),MC,GG,DW,sum(SL),first(JG),LX,1 FROM "
        "(SELECT * FROM temTJCL WHERE LX<>3 AND BJ=0 ORDER BY ID) GROUP BY LX,MC,GG,DW;"));

    // Ordered by XMPX, so all lines of one project are adjacent, which the merging of number and
    // name below relies on.
    std::vector<SummaryRow> summary;
    for (const auto& row :
         db->query(QStringLiteral(
                       "SELECT XMBH,XMMC,GCMC,SSJE,SDJE,qzJZF,qzSBF,qzBSB,qzJAF,qzQTF,qzYBF,JGHJ,PGHJ,XMPX "
                       "FROM temTJFX ORDER BY XMPX, FXPX, ID"))
             .rows) {
        SummaryRow s;
        s.number = row[0].toString();
        s.name = row[1].toString();
        s.work = row[2].toString();
        s.ssje = row[3].toDouble();
        s.sdje = row[4].toDouble();
        for (int i = 0; i < 6; ++i)
            s.parts[i] = row[5 + i].toDouble();
        s.skilled = row[11].toDouble();
        s.unskilled = row[12].toDouble();
        s.project = row[13].toInt();
        summary.push_back(s);
    }
    // Reads only the summed rows (BJ not 0) of one LX, and main materials (3) sort by LB and LY
    // first. Column indexes follow the SELECT: SL and JG are 4 and 5, sLB and sLY are 6 and 7.
    auto materials = [&](int lx) {
        std::vector<MaterialRow> out;
        const QString order = lx == 3 ? QStringLiteral("LB, LY, MC, GG, DW") : QStringLiteral("MC, GG, DW");
        for (const auto& row :
             db->query(QStringLiteral("SELECT DH,MC,GG,DW,SL,JG,sLB,sLY FROM temTJCL WHERE BJ<>0 "
                                      "AND LX=?1 ORDER BY %1, ID")
                           .arg(order),
                       {lx})
                 .rows)
            out.push_back(MaterialRow{row[0].toString(), row[1].toString(), row[2].toString(),
                                      row[3].toString(), row[6].toString(), row[7].toString(),
                                      row[4].toDouble(), row[5].toDouble()});
        return out;
    };
    const std::vector<MaterialRow> mainMaterials = materials(3);
    const std::vector<MaterialRow> installed = materials(13);
    const std::vector<MaterialRow> notInstalled = materials(23);
    // The database is closed before the workbook is built; everything still needed now sits in
    // summary and the three material lists.
    db.reset();

    // The workbook replaces the chosen file only when it is complete.
    StagedFile staged(file);
    lxw_workbook* wb =
        staged.isValid() ? workbook_new(QFile::encodeName(staged.path()).constData()) : nullptr;
    bool written = wb != nullptr;
    if (wb) {
        const Formats f = makeFormats(wb, settings.priceDecimals);
        lxw_worksheet* ws = workbook_add_worksheet(wb, kSheetTitle.toUtf8().constData());
        // The audit layout (code 2) has three amount columns and the others one, so partsFirst is
        // 7 or 5 and last is 14 or 12, and the sheet spans A..O or A..M.
        const bool audit = code == 2;
        const int amountColumns = audit ? 3 : 1;
        const int partsFirst = 4 + amountColumns;
        const int last = partsFirst + 6 + 1;
        worksheet_set_row(ws, 0, 30, nullptr);
        merge(ws, 0, 0, 0, last, kSheetTitle, f.title);
        const QStringList fixed = {QStringLiteral("序号"), QStringLiteral("项目编号"),
                                   QStringLiteral("项目名称"), QStringLiteral("工程名称")};
        for (int c = 0; c < 4; ++c)
            merge(ws, 1, c, 2, c, fixed[c], f.head);
        const QStringList amounts = audit
                                        ? QStringList{QStringLiteral("送审金额"), QStringLiteral("审定金额"),
                                                      QStringLiteral("审减金额")}
                                        : QStringList{QStringLiteral("工程造价")};
        for (int i = 0; i < amounts.size(); ++i)
            merge(ws, 1, 4 + i, 2, 4 + i, amounts[i], f.head);
        // Single headers span rows 1 and 2, while the six parts share a merged group head in row 1
        // and carry their own names in row 2.
        merge(ws, 1, partsFirst, 1, partsFirst + 5, QStringLiteral("其  中"), f.head);
        const QStringList parts = {QStringLiteral("小型建筑工程费"),
                                   QStringLiteral("需要安装的设备费"),
                                   QStringLiteral("不需要安装的设备、工器具费"),
                                   QStringLiteral("建筑安装工程费"),
                                   QStringLiteral("其他费用"),
                                   QStringLiteral("预备费")};
        for (int i = 0; i < 6; ++i)
            writeText(ws, 2, partsFirst + i, parts[i], f.head);
        merge(ws, 1, partsFirst + 6, 2, partsFirst + 6, QStringLiteral("技工合计"), f.head);
        merge(ws, 1, partsFirst + 7, 2, partsFirst + 7, QStringLiteral("普工合计"), f.head);
        worksheet_set_column(ws, 0, 0, 6, nullptr);
        worksheet_set_column(ws, 1, 1, 14, nullptr);
        worksheet_set_column(ws, 2, 3, 26, nullptr);
        worksheet_set_column(ws, 4, lxw_col_t(last), 14, nullptr);

        const int first = 3;
        // Holds, per column, the cached result for each SUM formula in the total row; columns 0..3
        // stay unused.
        std::vector<double> totals(size_t(last + 1), 0.0);
        for (size_t i = 0; i < summary.size(); ++i) {
            const SummaryRow& s = summary[i];
            const int row = first + int(i);
            worksheet_write_number(ws, lxw_row_t(row), 0, double(i + 1), f.text);
            // Number and name span the rows this project really has.
            if (i == 0 || summary[i - 1].project != s.project) {
                size_t end = i;
                while (end + 1 < summary.size() && summary[end + 1].project == s.project)
                    ++end;
                merge(ws, row, 1, first + int(end), 1, s.number, f.merged);
                merge(ws, row, 2, first + int(end), 2, s.name, f.merged);
            }
            writeText(ws, row, 3, s.work, f.text);
            std::vector<double> values;
            // Non-audit layouts show one amount: SSJE for code 0 and SDJE for code 1.
            if (audit)
                values = {s.ssje, s.sdje};
            else
                values = {code == 0 ? s.ssje : s.sdje};
            int c = 4;
            for (double v : values) {
                worksheet_write_number(ws, lxw_row_t(row), lxw_col_t(c), v, f.amount);
                totals[size_t(c)] += v;
                ++c;
            }
            if (audit) {
                const double difference = s.ssje - s.sdje;
                // The third audit amount is E minus F of the same row, for example "=E4-F4" for
                // sheet row 3.
                formula(ws, row, c, QStringLiteral("=E%1-F%1").arg(row + 1), difference, f.amount);
                totals[size_t(c)] += difference;
                ++c;
            }
            for (int k = 0; k < 6; ++k, ++c) {
                worksheet_write_number(ws, lxw_row_t(row), lxw_col_t(c), s.parts[k], f.amount);
                totals[size_t(c)] += s.parts[k];
            }
            for (double v : {s.skilled, s.unskilled}) {
                worksheet_write_number(ws, lxw_row_t(row), lxw_col_t(c), v, f.amount);
                totals[size_t(c)] += v;
                ++c;
            }
        }
        // With no summary lines totalRow is 3, and every total becomes a plain 0 through sumCell.
        const int totalRow = first + int(summary.size());
        merge(ws, totalRow, 0, totalRow, 3, QStringLiteral("合计"), f.head);
        for (int c = 4; c <= last; ++c)
            sumCell(ws, totalRow, c, first, totalRow - 1, totals[size_t(c)], f.amount);

        writeMaterialSheet(wb, f, QStringLiteral("主要材料表"), true, mainMaterials);
        writeMaterialSheet(wb, f, QStringLiteral("需要安装设备表"), false, installed);
        writeMaterialSheet(wb, f, QStringLiteral("不需要安装设备表"), false, notInstalled);
        // The && keeps the staged file from replacing the target when workbook_close fails.
        written = workbook_close(wb) == LXW_NO_ERROR && staged.commit();
    }
    wait.change(QString());
    if (!written && prompt)
        prompt->info(QStringLiteral("统计分析表写入失败，请检查：") + QLatin1Char('\n') + file);
    // Unreadable projects are reported even when the workbook was written, in a message separate
    // from any write failure.
    if (!unreadable.isEmpty() && prompt)
        prompt->info(QStringLiteral("以下项目文件无法读取，未列入统计：\n") +
                     unreadable.join(QLatin1Char('\n')));
    return written;
}

} // namespace quarno
