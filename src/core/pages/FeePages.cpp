/*
 * Drives the fee pages of a work: the table 2 fees in B2, the table 5 fees in B5 with their survey
 * inputs, and the small-works lines, which are kept in B4 under XMLX 63. Each edit writes into the
 * current variant's columns, named with the prefix ctx.p(), and then reruns the matching Compute
 * routine so that the totals follow. Template import and export use chooseImport and exportRows
 * for the dialogs and confirmations, and the fee template file functions for reading and writing.
 * Messages go through dm.prompt(). Without a prompt, info stays silent, askYes answers yes, and
 * choosing a file stops the action.
 */
#include "FeePages.h"

#include "BudgetVariables.h"
#include "FeeRatios.h"
#include "FeeTemplateFile.h"
#include "FeeTree.h"
#include "FeeUtil.h"
#include "QuotaLibrary.h"
#include "TDM.h"
#include "Table2Calc.h"
#include "Table3Calc.h"
#include "Table5Calc.h"
#include "TextUtils.h"

#include <QDir>
#include <QFileInfo>

namespace quarno {

namespace {

// The work's ZYLB from JBXX; it is handed to the dispatch and survey fee computations.
QString categoryOf(WorkContext& ctx) {
    return ctx.db.scalar(QStringLiteral("SELECT ZYLB FROM JBXX WHERE ID=?1"), {ctx.gcid}).toString();
}

void info(TDM& dm, const QString& text) {
    if (dm.prompt())
        dm.prompt()->info(text);
}

// With no prompt every question counts as yes; with a prompt, Answer::No is given as the default.
bool askYes(TDM& dm, const QString& text) {
    return !dm.prompt() || dm.prompt()->question(text, Answer::No) == Answer::Yes;
}

struct TemplateTexts {
    QString importTitle, exportTitle, folder, filter, noun, importNote;
    FeeTemplateKind kind;
};

// Any kind other than Table2 gets the table 5 texts.
const TemplateTexts& texts(FeeTemplateKind kind) {
    static const TemplateTexts table2{
        QStringLiteral("导入取费文件"), QStringLiteral("导出取费文件"),
        QStringLiteral("取费文件"),     QStringLiteral("恒屿广电取费文件(*.bqf)"),
        QStringLiteral("取费文件"),     QStringLiteral("注：导入前将冲丢当前取费。"),
        FeeTemplateKind::Table2};
    static const TemplateTexts table5{
        QStringLiteral("导入其他费文件"), QStringLiteral("导出其他费文件"),
        QStringLiteral("其他费文件"),     QStringLiteral("恒屿广电其他费文件(*.btf)"),
        QStringLiteral("其他费文件"),     QStringLiteral("注：导入前将冲丢当前其他费。"),
        FeeTemplateKind::Table5};
    return kind == FeeTemplateKind::Table2 ? table2 : table5;
}

// Falls back to the home folder when feeTemplateFolder gives nothing; otherwise the kind's folder
// name is appended directly, with no separator added.
QString templateFolder(const QString& libraryFile, FeeTemplateKind kind) {
    const QString base = feeTemplateFolder(libraryFile);
    return base.isEmpty() ? QDir::homePath() : base + texts(kind).folder;
}

// The file to import, asked for and confirmed; empty when the user stops.
QString chooseImport(TDM& dm, const QString& libraryFile, FeeTemplateKind kind, const QString& current,
                     bool hasRows) {
    const TemplateTexts& t = texts(kind);
    if (!dm.prompt())
        return QString();
    const QString folder = templateFolder(libraryFile, kind);
    // The dialog starts at the template name the work last used, for example folder + "/" + name +
    // suffix, or at the bare folder when no name is recorded.
    const QString proposed =
        current.isEmpty() ? folder : folder + QLatin1Char('/') + current + feeTemplateSuffix(kind);
    const QString file = dm.prompt()->chooseOpenFile(t.importTitle, proposed, t.filter);
    if (file.isEmpty())
        return QString();
    // Confirmation is asked only when the caller reports existing rows that the import would
    // replace.
    if (hasRows &&
        !askYes(dm, QStringLiteral("确实要导入") + t.noun + QStringLiteral("［") +
                        QFileInfo(file).completeBaseName() + QStringLiteral("］吗？\n") + t.importNote))
        return QString();
    return file;
}

bool exportRows(TDM& dm, const QString& libraryFile, FeeTemplateKind kind, const QString& current,
                const QueryResult& rows) {
    const TemplateTexts& t = texts(kind);
    if (!dm.prompt())
        return false;
    const QString suffix = feeTemplateSuffix(kind);
    const QString folder = templateFolder(libraryFile, kind);
    // Proposes the current template name followed by "(备份)" and the suffix.
    QString file = dm.prompt()->chooseSaveFile(
        t.exportTitle, folder + QLatin1Char('/') + current + QStringLiteral("(备份)") + suffix, t.filter);
    if (file.isEmpty())
        return false;
    // A name that already ends in the suffix, in any letter case, is kept as typed; otherwise the
    // suffix is added.
    if (!file.endsWith(suffix, Qt::CaseInsensitive))
        file += suffix;
    // The overwrite question comes after the dialog; declining it returns false and writes
    // nothing.
    if (QFileInfo::exists(file) &&
        !askYes(dm, QStringLiteral("已有") + t.noun + QStringLiteral("［") + QFileInfo(file).fileName() +
                        QStringLiteral("］，是否进行覆盖？")))
        return false;
    if (!writeFeeTemplateFile(dm, file, kind, rows)) {
        info(dm, QStringLiteral("导出失败，请检查。"));
        return false;
    }
    info(dm, QStringLiteral("导出成功［") + file + QStringLiteral("］。"));
    return true;
}

QVariant scalarOrReport(WorkContext& ctx, const QString& sql, const QVariantList& params) {
    const QueryResult r = ctx.db.query(sql, params);
    if (!r.ok) {
        info(ctx.dm, r.error);
        return {};
    }
    return r.isEmpty() ? QVariant() : r.rows[0][0];
}

} // namespace

// Only '*' is changed to ×; every other character is kept.
QString typedFormula(const QString& text) {
    QString f = text;
    f.replace(QLatin1Char('*'), QStringLiteral("×"));
    return f;
}

QHash<QString, FeeColumnLook> feeColumnLooks(FeeGrid grid, const QString& variant,
                                             const QString& submittingDepartment, bool allShow) {
    const bool table2 = grid == FeeGrid::Table2;
    const QString formula = table2 ? QStringLiteral("依据和计算方法") : QStringLiteral("计算依据及方法");
    const QString amount = table2 ? QStringLiteral("合计") : QStringLiteral("金额");
    QHash<QString, FeeColumnLook> looks;
    const QString prefixes[] = {QString(), QStringLiteral("cs"), QStringLiteral("sj")};
    const QString names[] = {QString(), QStringLiteral("初审"), QStringLiteral("审计")};
    // Each prefix gets its caption pair. For table 2 with prefix cs this gives 初审依据和计算方法 and 初审合计.
    for (int i = 0; i < 3; ++i) {
        looks[prefixes[i] + QStringLiteral("YJ")].caption = names[i] + formula;
        looks[prefixes[i] + QStringLiteral("FY")].caption = names[i] + amount;
    }
    auto working = [&](const QString& p) {
        looks[p + QStringLiteral("YJ")].shown = looks[p + QStringLiteral("YJ")].editable = true;
        looks[p + QStringLiteral("FY")].shown = true;
    };
    // The figures the working variant checks: read-only, the formula on demand.
    auto before = [&](const QString& p) {
        looks[p + QStringLiteral("FY")].shown = true;
        looks[p + QStringLiteral("YJ")].shown = allShow;
        // Only when the plain columns are the ones being checked do their captions get the 施工
        // prefix.
        if (p.isEmpty()) {
            looks[QStringLiteral("YJ")].caption =
                table2 ? QStringLiteral("施工依据和计算方法") : QStringLiteral("施工计算依据及方法");
            looks[QStringLiteral("FY")].caption =
                table2 ? QStringLiteral("施工合计") : QStringLiteral("施工金额");
        }
    };
    // In "cs" the plain columns are checked, cs is worked, and csFY is tinted. In "sj" the checked
    // columns are cs when the submitting department is 工程部 and the plain ones otherwise. Any other
    // variant works on the plain columns only.
    if (variant == QLatin1String("cs")) {
        before(QString());
        working(QStringLiteral("cs"));
        looks[QStringLiteral("csFY")].tinted = true;
    } else if (variant == QLatin1String("sj")) {
        before(submittingDepartment == QStringLiteral("工程部") ? QStringLiteral("cs") : QString());
        working(QStringLiteral("sj"));
    } else {
        working(QString());
    }
    return looks;
}

// Saves EvalShowMsg and turns it off for this scope; the destructor puts back the saved value, so
// nested scopes each restore their own level.
QuietEvaluation::QuietEvaluation(TDM& dm) : dm_(dm), saved_(dm.EvalShowMsg) {
    dm_.EvalShowMsg = false;
}

QuietEvaluation::~QuietEvaluation() {
    dm_.EvalShowMsg = saved_;
}

// Messages are silenced for the evaluation. Declarations of all five tables are given to MSEval.
// The result counts only if EvalFailed is clear and the value is finite; otherwise 0 is returned
// and *valid is set false. A valid result is rounded by round2.
double evaluateAddedFee(TDM& dm, Database& db, qint64 gcid, const QString& formula, bool* valid) {
    QuietEvaluation quiet(dm);
    const Declarations decl = budgetDeclarations(
        db, gcid, {gcbl::kTable1, gcbl::kTable2, gcbl::kTable3, gcbl::kTable4, gcbl::kTable5});
    const double v = dm.MSEval(ConLegaExp(formula), decl);
    const bool ok = !dm.EvalFailed && std::isfinite(v);
    if (valid)
        *valid = ok;
    return ok ? round2(v) : 0.0;
}

// ---- Table 2 ----

void setTable2Formula(WorkContext& ctx, qint64 id, const QString& text) {
    // Writes the variant's YJ column (csYJ when p() is "cs") with '*' shown as ×, then recomputes
    // table 2.
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B2 SET %1YJ=?2 WHERE ID=?1").arg(ctx.p()),
                   {id, typedFormula(text)});
    ComputeTable2(ctx);
}

bool restoreTable2Formula(WorkContext& ctx, qint64 id) {
    const QueryResult r =
        ctx.db.query(QStringLiteral("SELECT bzFY, bzYJ, %1YJ FROM B2 WHERE ID=?1").arg(ctx.p()), {id});
    // Refused when the row has no standard (bzFY 0) or its formula already equals bzYJ; in that
    // case nothing is written or recomputed.
    if (!r.ok || r.isEmpty() || r.rows[0][0].toInt() == 0 ||
        r.rows[0][1].toString() == r.rows[0][2].toString())
        return false;
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B2 SET %1YJ=bzYJ WHERE ID=?1").arg(ctx.p()), {id});
    ComputeTable2(ctx);
    return true;
}

void setTable2Parameter(WorkContext& ctx, const QString& parameter, double value) {
    // Unknown parameter names are ignored. applyRatioField receives the value read before the
    // change, and table 2 is recomputed only when it returns true.
    const FeeRatioField* field = findFeeRatioField(parameter);
    if (!field)
        return;
    const double old = workParameterNumber(ctx.db, ctx.gcid, parameter);
    if (applyRatioField(ctx, *field, old, value))
        ComputeTable2(ctx);
}

bool importTable2Template(WorkContext& ctx, const QString& libraryFile) {
    TDM& dm = ctx.dm;
    // A failed count is reported and reads as no rows, so the import then asks for no
    // confirmation.
    const bool hasRows =
        scalarOrReport(ctx, QStringLiteral("SELECT count(*) FROM B2 WHERE GCID=?1"), {ctx.gcid}).toInt() > 0;
    const QString file =
        chooseImport(dm, libraryFile, FeeTemplateKind::Table2,
                     workParameterText(ctx.db, ctx.gcid, QStringLiteral("b2QFBBM")), hasRows);
    if (file.isEmpty())
        return false;
    // The file name without its suffix becomes the template name handed to loadFeeTemplateRows.
    if (!loadFeeTemplateRows(ctx, file, QFileInfo(file).completeBaseName()))
        return false;
    // Fresh rows carry no suffix: the work's ratios are applied once, from neutral.
    applyFeeTemplateParameters(ctx);
    // Area, dispatch fee and tax formula are adjusted before the final ComputeTable2, so its
    // totals include them.
    ApplyConstructionArea(ctx, workParameterInt(ctx.db, ctx.gcid, QStringLiteral("xxSGDQ")));
    ComputeDispatchFee(ctx, categoryOf(ctx));
    AdjustTaxFormula(ctx);
    ComputeTable2(ctx);
    return true;
}

bool exportTable2Template(WorkContext& ctx, const QString& libraryFile) {
    return exportRows(ctx.dm, libraryFile, FeeTemplateKind::Table2,
                      workParameterText(ctx.db, ctx.gcid, QStringLiteral("b2QFBBM")),
                      table2TemplateRows(ctx.db, ctx.gcid, ctx.p()));
}

// ---- Table 5 ----

void setTable5Formula(WorkContext& ctx, qint64 id, const QString& text) {
    const QString f = typedFormula(text);
    // In the update below, a row with a standard (bzFY nonzero) gets ZD 1 when the typed formula
    // equals bzYJ (null read as empty) and 0 otherwise; a row without a standard keeps its ZD.
    const int kind = scalarOrReport(ctx, QStringLiteral("SELECT XMLX FROM B5 WHERE ID=?1"), {id}).toInt();
    // ZD says the automatic fees may still overwrite the formula: only while it is the standard one.
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("UPDATE B5 SET %1YJ=?2, ZD=iif(bzFY<>0, iif(coalesce(bzYJ,'')=?2,1,0), ZD) "
                                  "WHERE ID=?1")
                       .arg(ctx.p()),
                   {id, f});
    // The XMLX read before the update chooses the recomputation: kinds 11 and up use
    // ComputeTable5B.
    if (kind >= 11)
        ComputeTable5B(ctx);
    else
        ComputeTable5(ctx);
}

bool restoreTable5Formula(WorkContext& ctx, qint64 id) {
    const QueryResult r =
        ctx.db.query(QStringLiteral("SELECT bzFY, bzYJ, %1YJ FROM B5 WHERE ID=?1").arg(ctx.p()), {id});
    if (!r.ok || r.isEmpty() || r.rows[0][0].toInt() == 0 ||
        r.rows[0][1].toString() == r.rows[0][2].toString())
        return false;
    // Besides the formula, ZD is set back to 1.
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B5 SET %1YJ=bzYJ, ZD=1 WHERE ID=?1").arg(ctx.p()), {id});
    ComputeTable5(ctx);
    return true;
}

void setTable5Name(WorkContext& ctx, qint64 id, const QString& name) {
    ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B5 SET XM=?2 WHERE ID=?1"), {id, name});
    // Finds the parent of a row of kind 1–9 whose ZLID differs from its FLID: the row of the same
    // work and kind range whose ZLID equals that FLID. A top-level row (ZLID = FLID) finds none
    // and stops after the rename.
    const QueryResult r = ctx.db.query(
        QStringLiteral(
            "SELECT p.ID FROM B5 c JOIN B5 p ON p.GCID=c.GCID AND p.ZLID=c.FLID AND p.XMLX BETWEEN 1 AND 9 "
            "WHERE c.ID=?1 AND c.ZLID<>c.FLID AND c.XMLX BETWEEN 1 AND 9 LIMIT 1"),
        {id});
    if (!r.ok) {
        info(ctx.dm, r.error);
        return;
    }
    if (r.isEmpty())
        return;
    FeeTree(ctx.dm, ctx.db, FeeTreeScope::table5A(ctx.gcid, ctx.p()))
        .sumChildNames(r.rows[0][0].toLongLong());
    ComputeTable5(ctx);
}

bool importTable5Template(WorkContext& ctx, const QString& libraryFile, Table5Tab tab) {
    TDM& dm = ctx.dm;
    Database& db = ctx.db;
    const qint64 g = ctx.gcid;
    const bool hasRows =
        scalarOrReport(ctx,
                       QStringLiteral("SELECT count(*) FROM B5 WHERE GCID=?1 AND XMLX BETWEEN ?2 AND ?3"),
                       {g, tab.lowKind, tab.highKind})
            .toInt() > 0;
    const QString file = chooseImport(dm, libraryFile, FeeTemplateKind::Table5,
                                      workParameterText(db, g, QStringLiteral("b5QTFBBM")), hasRows);
    if (file.isEmpty())
        return false;
    const QString name = QFileInfo(file).completeBaseName();
    // The whole file first: nothing is deleted unless there is something to put in its place.
    const QueryResult rows = readFeeTemplateFile(dm, file, FeeTemplateKind::Table5);
    if (!rows.ok) {
        info(dm, rows.error);
        return false;
    }
    // Keeps only the file rows whose XMLX lies in the tab's range; for a tab of kinds 1–9, a row
    // of kind 12 is left out.
    std::vector<size_t> wanted;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int kind = rows.value(i, QStringLiteral("XMLX")).toInt();
        if (kind >= tab.lowKind && kind <= tab.highKind)
            wanted.push_back(i);
    }
    if (wanted.empty()) {
        info(dm, QStringLiteral("其他费文件［") + name + QStringLiteral("］中没有本表的费用，未导入。"));
        return false;
    }
    {
        // The deletion of the tab's rows and the insertion of the file's rows commit together. A
        // failed commit returns before the template name is recorded.
        AllOrNothing tx(db);
        dm.ExecSQL(db, QStringLiteral("DELETE FROM B5 WHERE GCID=?1 AND XMLX BETWEEN ?2 AND ?3"),
                   {g, tab.lowKind, tab.highKind});
        // The file's YJ goes into the current variant's YJ column. GCID is the current work's, and
        // ZD and bzFY are stored as 1 for any nonzero value in the file, else 0.
        const QString insert =
            QStringLiteral("INSERT INTO B5(GCID,ZLID,FLID,XH,XM,%1YJ,BeiZhu,ZD,SM,PX,XMLX,bzFY,bzYJ) "
                           "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)")
                .arg(ctx.p());
        for (size_t i : wanted)
            dm.ExecSQL(db, insert,
                       {g, rows.value(i, "ZLID"), rows.value(i, "FLID"), rows.value(i, "XH"),
                        rows.value(i, "XM"), rows.value(i, "YJ"), rows.value(i, "BeiZhu"),
                        rows.value(i, "ZD").toInt() != 0 ? 1 : 0, rows.value(i, "SM"), rows.value(i, "PX"),
                        rows.value(i, "XMLX"), rows.value(i, "bzFY").toInt() != 0 ? 1 : 0,
                        rows.value(i, "bzYJ")});
        if (!tx.commit())
            return false;
    }
    SetWorkParameter(dm, db, g, QStringLiteral("b5QTFBBM"), name);
    // Tabs that start at kind 11 or above need only ComputeTable5B. The others recompute
    // management fees, then the survey fee when the category has a survey formula, else table 5.
    if (tab.lowKind >= 11) {
        ComputeTable5B(ctx);
        return true;
    }
    // The automatic fees of the fresh rows follow the budget again.
    ComputeManagementFees(ctx);
    const QString category = categoryOf(ctx);
    if (!surveyFeeFormula(ctx, category).isEmpty())
        ComputeSurveyFee(ctx, category);
    else
        ComputeTable5(ctx);
    return true;
}

bool exportTable5Template(WorkContext& ctx, const QString& libraryFile, Table5Tab tab) {
    return exportRows(ctx.dm, libraryFile, FeeTemplateKind::Table5,
                      workParameterText(ctx.db, ctx.gcid, QStringLiteral("b5QTFBBM")),
                      table5TemplateRows(ctx.db, ctx.gcid, ctx.p(), tab.lowKind, tab.highKind));
}

std::vector<SurveyInput> surveyInputs(const QString& category) {
    static const char* const stations[] = {
        "微波站 容量16×2Mb/s以下",   "微波站 其他容量",   "卫星通信站 Ⅰ、Ⅱ类站",
        "卫星通信站 Ⅲ、Ⅳ类站",       "卫星通信站 单收站", "卫星通信站 VSAT中心站",
        "移动通信站 全向,三,六扇区", "寻呼基站",          "微蜂窝基站"};
    static const char* const lines[] = {
        "埋式光(电)缆线路",     "长途架空光(电)缆线路", "长途架空光(电)缆利用原有", "管道光(电)缆线路",
        "市内架空光(电)缆线路", "水底光(电)缆线路",     "海底光(电)缆线路"};
    static const char* const pipes[] = {"通信管道", "通信管道(穿越桥,河及铁路)"};
    std::vector<SurveyInput> out;
    // Chooses the list by the category's group: 0 gives nine inputs b5CKSB1…b5CKSB9 flagged true,
    // 1 gives seven b5CKXL inputs, and any other value gives two b5CKGD inputs.
    switch (GetSB_XL_GD(category)) {
    case 0:
        for (int i = 0; i < 9; ++i)
            out.push_back({QStringLiteral("b5CKSB%1").arg(i + 1), QString::fromUtf8(stations[i]), true});
        break;
    case 1:
        for (int i = 0; i < 7; ++i)
            out.push_back({QStringLiteral("b5CKXL%1").arg(i + 1), QString::fromUtf8(lines[i]), false});
        break;
    default:
        for (int i = 0; i < 2; ++i)
            out.push_back({QStringLiteral("b5CKGD%1").arg(i + 1), QString::fromUtf8(pipes[i]), false});
        break;
    }
    return out;
}

QStringList surveyStages() {
    return {QString(), QStringLiteral("一阶段勘察"), QStringLiteral("二阶段初步设计勘察"),
            QStringLiteral("二阶段施工图设计勘察")};
}

void setSurveyInput(WorkContext& ctx, const QString& parameter, double value) {
    // Station inputs are stored as whole numbers truncated toward zero, so 2.7 becomes "2"; all
    // others go through formatNumber.
    const bool stations = parameter.startsWith(QLatin1String("b5CKSB"));
    SetWorkParameter(ctx.dm, ctx.db, ctx.gcid, parameter,
                     stations ? QString::number(static_cast<qint64>(value)) : formatNumber(value));
    ComputeSurveyFee(ctx, categoryOf(ctx));
}

void setSurveyStage(WorkContext& ctx, int stage) {
    // The stage is stored as its index in surveyStages. The total comes from the highest-ID GCBL
    // row named 工程总概算 of type table 2, and reads as 0 when there is none.
    SetWorkParameter(ctx.dm, ctx.db, ctx.gcid, QStringLiteral("b5CKJD"), QString::number(stage));
    const double total =
        scalarOrReport(
            ctx,
            QStringLiteral("SELECT blValue FROM GCBL WHERE GCID=?1 AND blType=?2 AND blName='工程总概算' "
                           "ORDER BY ID DESC LIMIT 1"),
            {ctx.gcid, gcbl::kTable2})
            .toDouble();
    {
        // The batch covers only ComputeDesignFee and ends before the survey fee is computed.
        WriteBatch batch(ctx.db);
        ComputeDesignFee(ctx, total);
    }
    ComputeSurveyFee(ctx, categoryOf(ctx));
}

// ---- 表五丙 ----

QStringList smallWorksTypes() {
    return {QString(),
            QStringLiteral("土建"),
            QStringLiteral("装饰"),
            QStringLiteral("安装"),
            QStringLiteral("电气"),
            QStringLiteral("其他")};
}

qint64 appendSmallWorksLine(WorkContext& ctx) {
    Database& db = ctx.db;
    // Next position is the largest PX among this work's small-works lines plus one, or 1 when
    // there are none.
    const int px =
        scalarOrReport(ctx, QStringLiteral("SELECT coalesce(max(PX),0) FROM B4 WHERE GCID=?1 AND XMLX=63"),
                       {ctx.gcid})
            .toInt() +
        1;
    AllOrNothing tx(db);
    if (!ctx.dm.ExecSQL(db, QStringLiteral("INSERT INTO B4(GCID,XMLX,PX,LY) VALUES(?1,63,?2,0)"),
                        {ctx.gcid, px}))
        return 0;
    const qint64 id = db.lastInsertId();
    // The temporary key is "LS" plus the ID padded to five digits (ID 42 gives LS00042).
    // leaveSmallWorks deletes the lines that still carry it.
    ctx.dm.ExecSQL(db, QStringLiteral("UPDATE B4 SET ZLID=?2, FLID=?2 WHERE ID=?1"),
                   {id, QStringLiteral("LS%1").arg(id, 5, 10, QLatin1Char('0'))});
    // Returns 0 when the insert or the commit fails.
    return tx.commit() ? id : 0;
}

void setSmallWorksValue(WorkContext& ctx, qint64 id, const QString& column, const QVariant& value) {
    static const QStringList text{QStringLiteral("DH"), QStringLiteral("MC"),     QStringLiteral("GG"),
                                  QStringLiteral("DW"), QStringLiteral("BeiZhu"), QStringLiteral("LY")};
    const QString p = ctx.p();
    // The numeric columns are the variant's SL and JG (csSL, csJG when p() is "cs"). A column in
    // neither list is ignored, and only listed names reach the quoted identifier.
    const bool number = column == p + QStringLiteral("SL") || column == p + QStringLiteral("JG");
    if (!text.contains(column) && !number)
        return;
    AllOrNothing tx(ctx.db);
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("UPDATE B4 SET %1=?2 WHERE ID=?1 AND XMLX=63").arg(quoteIdentifier(column)),
                   {id, number ? QVariant(value.toDouble()) : value});
    // JE is SL × JG with nulls read as 0, rounded to two places. The tiny addend lifts products
    // that sit just under a half-cent boundary in binary.
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("UPDATE B4 SET %1JE=round(coalesce(%1SL,0)*coalesce(%1JG,0)+0.0000000001,2) "
                       "WHERE ID=?1")
            .arg(p),
        {id});
    // A line with content is finished: it keeps its key when the tab is left.
    const QString key = QStringLiteral("%1").arg(id, 5, 10, QLatin1Char('0'));
    // Once MC or DH is non-empty, the key becomes the padded ID without "LS" (ID 42 gives 00042),
    // so the line survives leaveSmallWorks.
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("UPDATE B4 SET ZLID=?2, FLID=?2 WHERE ID=?1 AND (coalesce(MC,'')<>'' OR "
                                  "coalesce(DH,'')<>'')"),
                   {id, key});
    tx.commit();
    ctx.marks.table5 = kMarkChanged;
}

void setSmallWorksType(WorkContext& ctx, const QList<qint64>& ids, int ly) {
    AllOrNothing tx(ctx.db);
    for (qint64 id : ids)
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("UPDATE B4 SET LY=?2 WHERE ID=?1 AND XMLX=63"), {id, ly});
    tx.commit();
    ctx.marks.table5 = kMarkChanged;
}

void deleteSmallWorksLines(WorkContext& ctx, const QList<qint64>& ids) {
    WaitScope wait(ctx.dm.waitWindow(), QStringLiteral("正在删除选择的项目，请稍候..."));
    AllOrNothing tx(ctx.db);
    // The XMLX = 63 condition stops an ID of another kind of B4 row from being deleted. The
    // renumbering then turns positions 1, 3, 4 left after a deletion into 1, 2, 3.
    for (qint64 id : ids)
        ctx.dm.ExecSQL(ctx.db, QStringLiteral("DELETE FROM B4 WHERE ID=?1 AND XMLX=63"), {id});
    // Close the gaps: positions 1…n in the old order.
    ctx.dm.ExecSQL(
        ctx.db,
        QStringLiteral("UPDATE B4 AS b SET PX=n.r FROM (SELECT ID, row_number() OVER (ORDER BY PX, ID) AS r "
                       "FROM B4 WHERE GCID=?1 AND XMLX=63) AS n WHERE b.ID=n.ID"),
        {ctx.gcid});
    tx.commit();
    ctx.marks.table5 = kMarkChanged;
}

void leaveSmallWorks(WorkContext& ctx, bool linesShown) {
    // Drops the lines still keyed "LS", which never got a code or name; the small works are
    // recomputed only when the caller reports that lines were shown.
    ctx.dm.ExecSQL(ctx.db,
                   QStringLiteral("DELETE FROM B4 WHERE GCID=?1 AND XMLX=63 AND substr(ZLID,1,2)='LS'"),
                   {ctx.gcid});
    if (linesShown) {
        ComputeSmallWorks(ctx);
        ctx.marks.table5 = kMarkChanged;
    }
}

} // namespace quarno
