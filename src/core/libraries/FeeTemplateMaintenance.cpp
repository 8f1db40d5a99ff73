/*
 * Maintains the Table 2 or Table 5 fee templates kept beside a quota library, and the library's
 * rate tables behind some fees. At most one template is open at a time as a LibraryWorkingCopy.
 * selectTemplate closes and stores the previous template before opening the next, cell edits go
 * straight into the copy, and closeTemplate or close writes it back, parking a copy whose write
 * failed in failed_. Import, export, copy and delete act on files in the kind's folder. The rate
 * part maps a fee name to up to two RateGrid views, reads and formats their cells, and after an
 * edit updates the rows that depend on it.
 */
#include "FeeTemplateMaintenance.h"

#include "Formula.h"
#include "LibraryWorkingCopy.h"
#include "QuotaLibrary.h"
#include "StoredFiles.h"
#include "TDM.h"
#include "TextUtils.h"
#include "UserPrompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace quarno {

namespace {

// The user-visible texts of one kind: folder name, nouns, dialog titles, file filter and the
// import warning.
struct Texts {
    QString folder, noun, shortNoun, importTitle, exportTitle, filter, importNote;
};

// Both sets are built once and returned by reference, so callers may keep the reference.
const Texts& textsOf(FeeTemplateKind kind) {
    static const Texts table2{QStringLiteral("取费文件"),
                              QStringLiteral("取费文件"),
                              QStringLiteral("取费"),
                              QStringLiteral("导入取费文件"),
                              QStringLiteral("导出取费文件"),
                              QStringLiteral("恒屿广电取费文件(*.bqf)"),
                              QStringLiteral("注：导入前将冲丢当前取费。")};
    static const Texts table5{QStringLiteral("其他费文件"),
                              QStringLiteral("其他费文件"),
                              QStringLiteral("其他费"),
                              QStringLiteral("导入其他费文件"),
                              QStringLiteral("导出其他费文件"),
                              QStringLiteral("恒屿广电其他费文件(*.btf)"),
                              QStringLiteral("注：导入前将冲丢当前其他费。")};
    return kind == FeeTemplateKind::Table2 ? table2 : table5;
}

// Table 5 rows of kinds 1 to 9 are the ones listed, replaced by an import and deleted before it.
// Rows of other kinds stay as they are.
const QString kKinds = QStringLiteral("XMLX BETWEEN 1 AND 9");

} // namespace

// Opens nothing; the library and a template are opened by openLibrary and selectTemplate.
FeeTemplateMaintenance::FeeTemplateMaintenance(TDM& dm, FeeTemplateKind kind, const QString& libraryFile)
    : dm_(dm), kind_(kind), libraryFile_(libraryFile) {}

FeeTemplateMaintenance::~FeeTemplateMaintenance() = default;

// Without a prompt, messages are dropped.
void FeeTemplateMaintenance::info(const QString& text) const {
    if (dm_.prompt())
        dm_.prompt()->info(text);
}

// Empty when the library has no template folder; otherwise the kind's subfolder with a trailing
// slash, ready for fileOf to append a name.
QString FeeTemplateMaintenance::folder() const {
    const QString base = feeTemplateFolder(libraryFile_);
    return base.isEmpty() ? QString() : base + textsOf(kind_).folder + QLatin1Char('/');
}

QString FeeTemplateMaintenance::fileOf(const QString& name) const {
    return folder() + name + feeTemplateSuffix(kind_);
}

// Names from the folder matching "*" plus the kind's suffix, sorted; empty when there is no
// folder.
QStringList FeeTemplateMaintenance::templates() const {
    if (folder().isEmpty())
        return {};
    QStringList names = StoredFiles::TraDir(folder(), QLatin1Char('*') + feeTemplateSuffix(kind_), false);
    names.sort();
    return names;
}

// On failure library_ is null again, so library() returns nullptr and the user is told.
bool FeeTemplateMaintenance::openLibrary() {
    library_ = std::make_unique<LibraryWorkingCopy>(dm_);
    if (libraryFile_.isEmpty() || !library_->open(libraryFile_)) {
        library_.reset();
        info(QStringLiteral("连接定额库失败，请检查。"));
        return false;
    }
    return true;
}

Database* FeeTemplateMaintenance::library() const {
    return library_ ? library_->database() : nullptr;
}

Database* FeeTemplateMaintenance::templateDb() const {
    return template_ ? template_->database() : nullptr;
}

// Kept until this object is destroyed, so the working copy of a failed write is not discarded.
void FeeTemplateMaintenance::keepFailed(std::unique_ptr<LibraryWorkingCopy> copy) {
    // Its destructor leaves the copy of a failed write on disk for the next try.
    failed_.push_back(std::move(copy));
}

// True when nothing is open. A stored copy is discarded; an unstored one goes to failed_. Either
// way no template is current afterwards.
bool FeeTemplateMaintenance::closeTemplate() {
    if (!template_)
        return true;
    const bool stored = storeTemplate();
    if (stored)
        template_->discard();
    else
        keepFailed(std::move(template_));
    template_.reset();
    current_.clear();
    return stored;
}

// A copy that is not open counts as stored. On failure the message names the template and gives
// the write-back error.
bool FeeTemplateMaintenance::storeTemplate() {
    if (!template_ || !template_->isOpen())
        return true;
    QString error;
    if (template_->writeBack(&error))
        return true;
    info(QStringLiteral("保存模型【") + current_ + QStringLiteral("】失败，请检查。\n") + error);
    return false;
}

// The previous template is closed first and its result is not checked; a failed store has already
// shown its own message. A file without the kind's table is refused, and afterwards no template is
// open.
bool FeeTemplateMaintenance::selectTemplate(const QString& name) {
    closeTemplate();
    auto copy = std::make_unique<LibraryWorkingCopy>(dm_);
    const QString table = feeTemplateTable(kind_);
    if (!copy->open(fileOf(name)) || !copy->database()->hasTable(table)) {
        copy->discard();
        info(QStringLiteral("连接模型【") + name + QStringLiteral("】失败，请检查。"));
        return false;
    }
    template_ = std::move(copy);
    current_ = name;
    return true;
}

// `ok` is false when no template is open. Table 5 shows only kinds 1 to 9.
QueryResult FeeTemplateMaintenance::rows() const {
    if (!templateDb()) {
        QueryResult none;
        none.ok = false;
        return none;
    }
    return isTable5() ? templateDb()->query(QStringLiteral("SELECT * FROM QTF WHERE ") + kKinds +
                                            QStringLiteral(" ORDER BY PX, ID"))
                      : templateDb()->query(QStringLiteral("SELECT * FROM QFB ORDER BY PX, ID"));
}

// The dialog starts at the current template's file, and the question defaults to No because the
// import replaces the current rows.
bool FeeTemplateMaintenance::importCommand() {
    if (!templateDb() || !dm_.prompt())
        return false;
    const Texts& t = textsOf(kind_);
    const QString file = dm_.prompt()->chooseOpenFile(t.importTitle, fileOf(current_), t.filter);
    if (file.isEmpty())
        return false;
    const QString question = QStringLiteral("确实要导入") + t.noun + QStringLiteral("［") +
                             QFileInfo(file).completeBaseName() + QStringLiteral("］吗？\n") + t.importNote;
    if (dm_.prompt()->question(question, Answer::No) != Answer::Yes)
        return false;
    return importFile(file);
}

// Every required column must be present; the first missing one is named and nothing is touched. ID
// is not taken over, so SQLite gives the inserted rows new IDs.
bool FeeTemplateMaintenance::importFile(const QString& file) {
    Database* db = templateDb();
    if (!db)
        return false;
    // Every row is read before one is deleted: a wrong or damaged file leaves the template as it was.
    const QueryResult source = readFeeTemplateFile(dm_, file, kind_);
    const QString table = feeTemplateTable(kind_);
    QStringList columns = {QStringLiteral("ZLID"), QStringLiteral("FLID"), QStringLiteral("XH"),
                           QStringLiteral("XM"),   QStringLiteral("YJ"),   QStringLiteral("BeiZhu"),
                           QStringLiteral("SM"),   QStringLiteral("PX"),   QStringLiteral("bzFY"),
                           QStringLiteral("bzYJ")};
    if (isTable5())
        columns << QStringLiteral("ZD") << QStringLiteral("XMLX");
    // A read failure is reported before any missing column.
    QString problem = source.ok ? QString() : source.error;
    std::vector<int> at;
    for (const QString& c : columns) {
        const int i = source.columnIndex(c);
        if (problem.isEmpty() && i < 0)
            problem = QStringLiteral("缺少列 ") + c;
        at.push_back(i);
    }
    if (!problem.isEmpty()) {
        info(QStringLiteral("导入失败，请检查。\n") + problem);
        return false;
    }
    QStringList marks;
    for (int i = 1; i <= columns.size(); ++i)
        marks << QStringLiteral("?%1").arg(i);
    const QString insert = QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                               .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    // Only Table 5 filters rows by kind. A row with XMLX 12 is skipped, matching the delete, so
    // fixed rows are neither lost nor doubled.
    const int kindAt = isTable5() ? source.columnIndex(QStringLiteral("XMLX")) : -1;
    // The delete and every insert share this savepoint; a failed insert stops the loop and
    // everything is rolled back.
    AllOrNothing sp(*db, QStringLiteral("quarno_import"));
    QString error;
    bool ok = db->exec(isTable5() ? QStringLiteral("DELETE FROM QTF WHERE ") + kKinds
                                  : QStringLiteral("DELETE FROM QFB"),
                       {}, &error);
    for (size_t r = 0; ok && r < source.rows.size(); ++r) {
        const QVariantList& row = source.rows[r];
        if (kindAt >= 0) {
            const int k = row[kindAt].toInt();
            if (k < 1 || k > 9)
                continue;
        }
        QVariantList values;
        for (int i : at)
            values << row[i];
        ok = db->exec(insert, values, &error);
    }
    if (!ok) {
        sp.rollback();
        info(QStringLiteral("导入失败，请检查。\n") + error);
        return false;
    }
    if (!sp.commit()) {
        info(QStringLiteral("导入失败，请检查。\n") + sp.error());
        return false;
    }
    return true;
}

// Offers current name plus "(备份)" in the template folder. The suffix is added when missing,
// compared case-insensitively, so "a.BQF" stays as typed.
bool FeeTemplateMaintenance::exportCommand() {
    if (!templateDb() || !dm_.prompt())
        return false;
    const Texts& t = textsOf(kind_);
    const QString suffix = feeTemplateSuffix(kind_);
    QString file = dm_.prompt()->chooseSaveFile(
        t.exportTitle, folder() + current_ + QStringLiteral("(备份)") + suffix, t.filter);
    if (file.isEmpty())
        return false;
    if (!file.endsWith(suffix, Qt::CaseInsensitive))
        file += suffix;
    // An existing file is overwritten only on an explicit Yes.
    if (QFileInfo::exists(file) &&
        dm_.prompt()->question(QStringLiteral("已有") + t.noun + QStringLiteral("［") +
                                   QFileInfo(file).fileName() + QStringLiteral("］，是否进行覆盖？"),
                               Answer::No) != Answer::Yes)
        return false;
    return exportTo(file);
}

// The success message shows the target path; a failure message does not show the reason from
// writeFeeTemplateFile.
bool FeeTemplateMaintenance::exportTo(const QString& target) {
    Database* db = templateDb();
    if (!db)
        return false;
    // The whole table, Table 5's fixed rows beyond kind 9 included: the file is a complete template.
    const QueryResult all =
        db->query(QStringLiteral("SELECT * FROM %1 ORDER BY PX, ID").arg(feeTemplateTable(kind_)));
    QString error;
    if (!writeFeeTemplateFile(dm_, target, kind_, all, &error)) {
        info(QStringLiteral("导出失败，请检查。"));
        return false;
    }
    info(QStringLiteral("导出成功［") + target + QStringLiteral("］。"));
    return true;
}

// Returns the refusal text, or an empty text when the name is usable or blank. Duplicates are
// checked case-insensitively against the listed names and also by the file's existence. Names with
// path or control characters, or starting with a dot, are refused.
QString FeeTemplateMaintenance::copyRefusal(const QString& name) const {
    const QString t = name.trimmed();
    if (t.isEmpty())
        return QString();
    const Texts& x = textsOf(kind_);
    if (templates().contains(t, Qt::CaseInsensitive) || QFileInfo::exists(fileOf(t)))
        return x.shortNoun + QStringLiteral("名称［") + t + QStringLiteral("］有重复。");
    // The name becomes a file name in the model folder.
    static const QRegularExpression refused(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
    if (refused.match(t).hasMatch() || t.startsWith(QLatin1Char('.')))
        return x.shortNoun + QStringLiteral("名称不能含有 \\ / : * ? \" < > | 等字符，也不能以“.”开头。");
    return QString();
}

// Needs a selected template and a non-blank name. QFile::copy does not overwrite an existing file,
// which copyRefusal has already ruled out.
bool FeeTemplateMaintenance::copyTemplate(const QString& name) {
    const QString t = name.trimmed();
    if (t.isEmpty() || current_.isEmpty())
        return false;
    const QString why = copyRefusal(t);
    if (!why.isEmpty()) {
        info(why);
        return false;
    }
    // The copy is what the user sees: the open template is stored first.
    if (!storeTemplate())
        return false;
    if (!QFile::copy(fileOf(current_), fileOf(t))) {
        info(QStringLiteral("复制失败，请检查。"));
        return false;
    }
    return true;
}

// "标准" is protected in either kind and in any letter case; for Table 2, so is each name in
// SetZYLB.
bool FeeTemplateMaintenance::isProtected(const QString& name) const {
    if (name.compare(QStringLiteral("标准"), Qt::CaseInsensitive) == 0)
        return true;
    // New works load the Table 2 template of their category; without it they get no fees.
    return kind_ == FeeTemplateKind::Table2 && SetZYLB().contains(name, Qt::CaseInsensitive);
}

// Without a prompt no question is asked and the file is removed. Deleting the open template
// discards its copy unsaved before the file goes.
bool FeeTemplateMaintenance::deleteTemplate(const QString& name) {
    if (name.isEmpty())
        return false;
    const Texts& t = textsOf(kind_);
    if (isProtected(name)) {
        info(QStringLiteral("不能删除［") + name + QStringLiteral("］") + t.shortNoun + QStringLiteral("。"));
        return false;
    }
    if (dm_.prompt() && dm_.prompt()->question(QStringLiteral("确实要删除") + t.noun + QStringLiteral("［") +
                                                   name + QStringLiteral("］吗？"),
                                               Answer::No) != Answer::Yes)
        return false;
    if (name == current_ && template_) {
        template_->discard();
        template_.reset();
        current_.clear();
    }
    if (!QFile::remove(fileOf(name))) {
        info(QStringLiteral("删除失败，请检查。"));
        return false;
    }
    return true;
}

// The library is written back only when ratesChanged_ is set; otherwise its copy is discarded. A
// failed write keeps the copy in failed_ and makes the result false, as does a failed template
// store.
bool FeeTemplateMaintenance::close() {
    bool ok = closeTemplate();
    if (library_) {
        // Rewriting an unchanged library would only cost time and risk the file.
        QString error;
        if (ratesChanged_ && !library_->close(&error)) {
            info(QStringLiteral("保存定额库失败，请检查。\n") + error);
            keepFailed(std::move(library_));
            ok = false;
        } else if (library_) {
            library_->discard();
        }
        library_.reset();
    }
    return ok;
}

// Only the five text columns can be edited. In YJ each '*' becomes '×', so "a*b" is stored as
// "a×b".
bool FeeTemplateMaintenance::setCell(qint64 id, const QString& column, const QString& text) {
    static const QStringList editable{QStringLiteral("XH"), QStringLiteral("XM"), QStringLiteral("YJ"),
                                      QStringLiteral("BeiZhu"), QStringLiteral("SM")};
    Database* db = templateDb();
    if (!db || !editable.contains(column))
        return false;
    QString value = text;
    if (column == QLatin1String("YJ"))
        value.replace(QLatin1Char('*'), QStringLiteral("×"));
    return dm_.ExecSQL(*db,
                       QStringLiteral("UPDATE %1 SET %2=?2 WHERE ID=?1").arg(feeTemplateTable(kind_), column),
                       {id, value});
}

// Acts only on rows with a nonzero bzFY whose YJ differs from bzYJ; otherwise false with nothing
// written.
bool FeeTemplateMaintenance::restoreStandardFormula(qint64 id) {
    Database* db = templateDb();
    if (!db)
        return false;
    const QString table = feeTemplateTable(kind_);
    const QueryResult r =
        dm_.OpenSql(*db, QStringLiteral("SELECT bzFY, bzYJ, YJ FROM %1 WHERE ID=?1").arg(table), {id});
    if (!r.ok || r.isEmpty() || r.rows[0][0].toInt() == 0 ||
        r.rows[0][1].toString() == r.rows[0][2].toString())
        return false;
    return dm_.ExecSQL(*db, QStringLiteral("UPDATE %1 SET YJ=bzYJ WHERE ID=?1").arg(table), {id});
}

// ---- rate tables ----

namespace {

RateGrid dispatchFees() {
    return {QStringLiteral("b2DQF"),
            QStringLiteral("施工队伍单程调遣费定额表"),
            QString(),
            {{QStringLiteral("MC"), QStringLiteral("调遣里程(L)(km)"), true},
             {QStringLiteral("DQF"), QStringLiteral("调遣费(元)")}}};
}

RateGrid dispatchPersons() {
    return {QStringLiteral("b2DQRS"),
            QStringLiteral("施工队伍调遣人数定额表"),
            QString(),
            {{QStringLiteral("LB"), QStringLiteral("专业类别"), true},
             {QStringLiteral("MC"), QStringLiteral("概(预)算技工总工日"), true},
             {QStringLiteral("RS"), QStringLiteral("调遣人数(人)")}}};
}

// `where` chooses the project type rows: rateGridsFor passes "LX IN (2,0)" for 勘察费 and "LX=3" for
// 设计费.
RateGrid surveyStages(const QString& where) {
    return {QStringLiteral("b5CKJD"),
            QStringLiteral("勘察各阶段工作量比例表"),
            where,
            {{QStringLiteral("LX"), QStringLiteral("工程类型"), true},
             {QStringLiteral("JD1"), QStringLiteral("勘察阶段|一阶段勘察(%)")},
             {QStringLiteral("JD2"), QStringLiteral("勘察阶段|二阶段勘察(%)|初步设计阶段勘察")},
             {QStringLiteral("JD3"), QStringLiteral("勘察阶段|二阶段勘察(%)|施工图设计阶段勘察")}}};
}

// A band table of fee amount and base price; edits to its rows go through followBandLimit.
RateGrid bandFees(const QString& table, const QString& title) {
    return {table,
            title,
            QString(),
            {{QStringLiteral("JFE2"), QStringLiteral("计费额")},
             {QStringLiteral("SFJJ"), QStringLiteral("收费基价")}}};
}

// A code not in the table shows as its number, so 10 shows as "10".
QString surveyTypeName(int lx) {
    static const QHash<int, QString> names{{1, QStringLiteral("微波站 容量16×2Mb/s以下")},
                                           {2, QStringLiteral("微波站 其他容量")},
                                           {3, QStringLiteral("卫星通信站 Ⅰ、Ⅱ类站")},
                                           {4, QStringLiteral("卫星通信站 Ⅲ、Ⅳ类站")},
                                           {5, QStringLiteral("卫星通信站 单收站")},
                                           {6, QStringLiteral("卫星通信站 VSAT中心站")},
                                           {7, QStringLiteral("移动通信站 全向,三,六扇区")},
                                           {8, QStringLiteral("寻呼基站")},
                                           {9, QStringLiteral("微蜂窝基站")},
                                           {11, QStringLiteral("埋式光(电)缆线路")},
                                           {12, QStringLiteral("长途架空光(电)缆线路")},
                                           {13, QStringLiteral("长途架空光(电)缆利用原有")},
                                           {14, QStringLiteral("管道光(电)缆线路")},
                                           {15, QStringLiteral("市内架空光(电)缆线路")},
                                           {16, QStringLiteral("水底光(电)缆线路")},
                                           {17, QStringLiteral("海底光(电)缆线路")},
                                           {21, QStringLiteral("通信管道")},
                                           {22, QStringLiteral("通信管道(穿越桥,河及铁路)")}};
    return names.value(lx, QString::number(lx));
}

} // namespace

// The fee name is compared after trimming. Table 2 has grids only for 施工队伍调遣费; Table 5 has them
// for four fees. Any other name gives two empty grids, and some fees fill only the first.
std::pair<RateGrid, RateGrid> rateGridsFor(FeeTemplateKind kind, const QString& xm) {
    const QString fee = xm.trimmed();
    if (kind == FeeTemplateKind::Table2)
        return fee == QStringLiteral("施工队伍调遣费") ? std::pair{dispatchFees(), dispatchPersons()}
                                                       : std::pair<RateGrid, RateGrid>{};
    if (fee == QStringLiteral("建设单位管理费"))
        return {RateGrid{QStringLiteral("b5GLF"),
                         QStringLiteral("建设单位管理费总额控制数费率表(单位：万元)"),
                         QString(),
                         {{QStringLiteral("MC"), QStringLiteral("工程总概算")},
                          {QStringLiteral("FL"), QStringLiteral("费率(%)")},
                          {QStringLiteral("GS2"), QStringLiteral("算 例|工程总概算")},
                          {QStringLiteral("SM"), QStringLiteral("算 例|建设单位管理费"), true}}},
                {}};
    if (fee == QStringLiteral("勘察费"))
        return {surveyStages(QStringLiteral("LX IN (2,0)")),
                RateGrid{QStringLiteral("b5CKF"),
                         QStringLiteral("通信工程勘察收费基价表"),
                         QString(),
                         {{QStringLiteral("XH"), QStringLiteral("序号")},
                          {QStringLiteral("LX"), QStringLiteral("项  目"), true},
                          {QStringLiteral("QS"), QStringLiteral("起始值")},
                          {QStringLiteral("ZZ"), QStringLiteral("终止值")},
                          {QStringLiteral("DW"), QStringLiteral("计费单位"), true},
                          {QStringLiteral("SFJJ"), QStringLiteral("收费基价(元)")},
                          {QStringLiteral("NCZ"), QStringLiteral("内插法值")},
                          {QStringLiteral("FL"), QStringLiteral("调整系数")}}}};
    if (fee == QStringLiteral("设计费"))
        return {surveyStages(QStringLiteral("LX=3")),
                bandFees(QStringLiteral("b5SJF"), QStringLiteral("工程设计收费基价表(单位：万元)"))};
    if (fee == QStringLiteral("建设工程监理费"))
        return {bandFees(QStringLiteral("b5JLF"), QStringLiteral("施工监理服务收费基价表(单位：万元)")), {}};
    return {};
}

// ID comes first, so an edit can address its row by position 0. The where clause is added only
// when the grid has one.
QueryResult rateRows(Database& library, const RateGrid& grid) {
    QStringList columns{QStringLiteral("ID")};
    for (const RateColumn& c : grid.columns)
        columns << c.column;
    // b5CKF's unit is shown from its project type.
    if (grid.table == QLatin1String("b5CKF"))
        columns.replaceInStrings(QRegularExpression(QStringLiteral("^DW$")), QStringLiteral("LX AS DW"));
    return library.query(QStringLiteral("SELECT %1 FROM %2%3 ORDER BY ID")
                             .arg(columns.join(QLatin1Char(',')), grid.table,
                                  grid.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + grid.where));
}

// Coded columns get their names; other numeric values go through formatNumber, and anything else
// is shown as its text.
QString rateCellText(const RateGrid& grid, const QString& column, const QVariant& value) {
    if (grid.table == QLatin1String("b2DQRS") && column == QLatin1String("LB"))
        return value.toInt() == 0 ? QStringLiteral("设备安装工程") : QStringLiteral("线路管道工程");
    if (grid.table == QLatin1String("b5CKJD") && column == QLatin1String("LX")) {
        switch (value.toInt()) {
        case 2:
            return QStringLiteral("通信管道及光(电)缆线路工程");
        case 0:
            return QStringLiteral("微波、卫星及移动通信设备安装工程");
        default:
            return value.toString();
        }
    }
    if (grid.table == QLatin1String("b5CKF") && column == QLatin1String("LX"))
        return surveyTypeName(value.toInt());
    if (grid.table == QLatin1String("b5CKF") && column == QLatin1String("DW"))
        return value.toInt() > 9 ? QStringLiteral("km") : QStringLiteral("站");
    if (grid.table == QLatin1String("b5GLF") && column == QLatin1String("GS2") && value.toDouble() == 999999)
        return QStringLiteral("280000");
    if (value.userType() == QMetaType::Double || value.userType() == QMetaType::LongLong ||
        value.userType() == QMetaType::Int)
        return formatNumber(value.toDouble());
    return value.toString();
}

// Unknown or read-only columns are refused. The text is trimmed and must parse as a number, except
// b5GLF's MC, which is stored as text.
bool postRateEdit(TDM& dm, Database& library, const RateGrid& grid, qint64 id, const QString& column,
                  const QString& text) {
    const auto col = std::find_if(grid.columns.begin(), grid.columns.end(),
                                  [&](const RateColumn& c) { return c.column == column; });
    if (col == grid.columns.end() || col->readOnly)
        return false;
    QVariant value = text.trimmed();
    // MC of b5GLF names a band ("1001～5000"); every other editable cell is a number.
    if (!(grid.table == QLatin1String("b5GLF") && column == QLatin1String("MC"))) {
        double v = 0;
        if (!parseNumber(QStringView(text).trimmed(), v)) {
            if (dm.prompt())
                dm.prompt()->info(QStringLiteral("请输入数字。"));
            return false;
        }
        value = v;
    }
    // The cell and its follow-up rows are committed together, and the commit decides the result.
    AllOrNothing tx(library); // the cell with the rows that follow it
    if (!dm.ExecSQL(library, QStringLiteral("UPDATE %1 SET %2=?2 WHERE ID=?1").arg(grid.table, column),
                    {id, value}))
        return false;
    if (grid.table == QLatin1String("b5SJF") || grid.table == QLatin1String("b5JLF"))
        followBandLimit(dm, library, grid.table, id);
    else if (grid.table == QLatin1String("b5GLF"))
        followManagementRate(dm, library, id);
    return tx.commit();
}

// ---- follow-ups ----

bool followBandLimit(TDM& dm, Database& library, const QString& table, qint64 id) {
    // Only the two band tables are followed; any other table returns false.
    static const QStringList tables{QStringLiteral("b5SJF"), QStringLiteral("b5JLF")};
    if (!tables.contains(table))
        return false;
    // The next row by ID takes this row's upper limit as its lower one. If row 4 has JFE2 500, the
    // row with the smallest ID above 4 gets JFE1 500. The last row has no follower and nothing
    // changes.
    return dm.ExecSQL(library,
                      QStringLiteral("UPDATE %1 SET JFE1=(SELECT JFE2 FROM %1 WHERE ID=?1) "
                                     "WHERE ID=(SELECT min(ID) FROM %1 WHERE ID>?1)")
                          .arg(table),
                      {id});
}

namespace {

// The number written just before the first percent sign: start and length in `text`.
bool rateSpan(const QString& text, int* start, int* length) {
    // An ASCII '%' is looked for first, then the fullwidth one. In "…×2.5%" the span is "2.5",
    // length 3. With no digit or dot just before the sign there is no span.
    int pos = text.indexOf(QLatin1Char('%'));
    if (pos < 0)
        pos = text.indexOf(QChar(0xFF05));
    if (pos < 0)
        return false;
    int s = pos;
    while (s > 0 && (text.at(s - 1).isDigit() || text.at(s - 1) == QLatin1Char('.')))
        --s;
    if (s == pos)
        return false;
    *start = s;
    *length = pos - s;
    return true;
}

// Text without a span comes back unchanged.
QString withRate(QString text, double rate) {
    int s = 0, n = 0;
    if (rateSpan(text, &s, &n))
        text.replace(s, n, formatNumber(rate));
    return text;
}

// The example's expression and result separator: "a+(b-c)×r%=v" or with "＝".
struct Example {
    QString expression;
    QString sign = QStringLiteral("=");
};

// A fullwidth "＝" is preferred to "=". Without either, the whole text is the expression and the
// sign stays "=".
Example splitExample(const QString& sm) {
    Example e;
    int at = sm.indexOf(QChar(0xFF1D));
    if (at >= 0)
        e.sign = QString(QChar(0xFF1D));
    else
        at = sm.indexOf(QLatin1Char('='));
    e.expression = at >= 0 ? sm.left(at) : sm;
    return e;
}

// The number before the first "+" ("15+(...)"): the result of the band before.
bool leadingConstant(const QString& text, double* value, int* length) {
    // Fails when there is no '+' or it is the first character. "15+(x-1000)×2%" gives 15 with
    // length 2.
    const int plus = text.indexOf(QLatin1Char('+'));
    if (plus <= 0)
        return false;
    return parseNumber(QStringView(text).left(plus), *value) && (*length = plus, true);
}

// The expression is converted by ConLegaExp, evaluated by MSEval, and rounded to 4 places.
double evaluate(TDM& dm, const QString& expression) {
    return tvoRound(dm.MSEval(ConLegaExp(expression)), 4);
}

} // namespace

// When the edited row's example already carries its rate, nothing is written. Otherwise the row's
// example and SL take the new rate and result, and each later row's leading constant is replaced
// by the result before it. The walk stops at the first row without such a constant.
bool followManagementRate(TDM& dm, Database& library, qint64 id) {
    const QueryResult r = library.query(QStringLiteral("SELECT ID, FL, SM, SL FROM b5GLF ORDER BY ID"));
    if (!r.ok) {
        if (dm.prompt())
            dm.prompt()->info(r.error);
        return false;
    }
    // r.size() marks "not found"; an ID not in the table returns false.
    size_t at = r.size();
    for (size_t i = 0; i < r.size(); ++i)
        if (r.rows[i][0].toLongLong() == id)
            at = i;
    // The top band has no band after it, but its own example and formula still take the rate.
    if (at >= r.size())
        return false;
    const double rate = r.rows[at][1].toDouble();
    const QString sm = r.rows[at][2].toString();
    if (GetExpPerCoe(sm) == rate)
        return false;
    const QString update = QStringLiteral("UPDATE b5GLF SET SM=?2, SL=?3 WHERE ID=?1");
    AllOrNothing tx(library);
    Example e = splitExample(sm);
    e.expression = withRate(e.expression, rate);
    double result = evaluate(dm, e.expression);
    bool ok = dm.ExecSQL(
        library, update,
        {id, e.expression + e.sign + formatNumber(result), withRate(r.rows[at][3].toString(), rate)});
    for (size_t j = at + 1; j < r.size(); ++j) {
        Example next = splitExample(r.rows[j][2].toString());
        QString sl = r.rows[j][3].toString();
        // If an old example reads "15+(…)" and its SL "150000+(…)", the scale is 10000. A new
        // previous result of 16.5 makes the SL constant 165000.
        double oldPrevious = 0, oldFormulaConstant = 0;
        int n = 0, m = 0;
        if (!leadingConstant(next.expression, &oldPrevious, &n))
            break;
        // SL states the same chain in its own unit (yuan where the example is in 万元).
        const double scale = leadingConstant(sl, &oldFormulaConstant, &m) && oldPrevious != 0
                                 ? oldFormulaConstant / oldPrevious
                                 : 0;
        next.expression.replace(0, n, formatNumber(result));
        if (scale != 0)
            sl.replace(0, m, formatNumber(tvoRound(result * scale, 4)));
        result = evaluate(dm, next.expression);
        // A failed write does not stop the walk, but it keeps `ok` false, so the commit is
        // skipped.
        ok = dm.ExecSQL(library, update,
                        {r.rows[j][0], next.expression + next.sign + formatNumber(result), sl}) &&
             ok;
    }
    return ok && tx.commit();
}

} // namespace quarno
