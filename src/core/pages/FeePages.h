#pragma once

// The rules of the Table 2 and Table 5 pages that are not tree editing (FeeTree.h): formula
// edits and standard formulas, template import and export with their questions, the parameter
// fields, the survey inputs and the small building works of 表五丙. The pages only call these.

#include "CalcContext.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace quarno {

// ---- shared ----
// A formula as typed: every "*" becomes "×".
QString typedFormula(const QString& text);

// The Table 5 tabs and their kinds.
struct Table5Tab {
    int lowKind, highKind;
    static Table5Tab ordinary() { return {1, 9}; }   // 表五甲
    static Table5Tab imported() { return {11, 19}; } // 表五乙
};

// How the formula and amount columns of the Table 2 and 表五甲 grids show for the department:
// the compiler edits the plain columns; a reviewer ("工程部") edits the first-review ones with
// the builder's beside them read-only; an auditor edits the audit ones beside the first-review
// figures (submitting department "工程部") or the builder's. `allShow` ("列名全显") shows the
// read-only formula column. Keyed by YJ, csYJ, sjYJ, FY, csFY, sjFY.
struct FeeColumnLook {
    bool shown = false;
    bool editable = false;
    bool tinted = false;
    QString caption;
};
enum class FeeGrid { Table2, Table5 };
QHash<QString, FeeColumnLook> feeColumnLooks(FeeGrid grid, const QString& variant,
                                             const QString& submittingDepartment, bool allShow);

// Formula evaluation without the engine's error box: the setting comes back on every path out.
class QuietEvaluation {
public:
    explicit QuietEvaluation(TDM& dm);
    ~QuietEvaluation();
    QuietEvaluation(const QuietEvaluation&) = delete;
    QuietEvaluation& operator=(const QuietEvaluation&) = delete;

private:
    TDM& dm_;
    bool saved_;
};

// "添加一项费用": the formula over every variable of the work, rounded to 2 decimals; `valid`
// false when it cannot be evaluated. No message is shown.
double evaluateAddedFee(TDM& dm, Database& db, qint64 gcid, const QString& formula, bool* valid);

// ---- Table 2 page ----
// Stores a row's formula (<v>YJ) as typed and recomputes Table 2.
void setTable2Formula(WorkContext& ctx, qint64 id, const QString& text);
// Puts the standard formula back when the row has one (bzFY) and differs from it; recomputes.
// False when nothing changed.
bool restoreTable2Formula(WorkContext& ctx, qint64 id);
// A parameter field left with a new value: the ratio rule on its rows, then Table 2.
void setTable2Parameter(WorkContext& ctx, const QString& parameter, double value);

// "导入": asks for a .bqf file in the template folder of `libraryFile`, asks before replacing
// rows, loads it, applies the work's ratios, the construction area, the dispatch fee and the
// tax formula and recomputes Table 2. False when nothing was imported.
bool importTable2Template(WorkContext& ctx, const QString& libraryFile);
// "导出": asks for the target, writes the rows and reports the outcome.
bool exportTable2Template(WorkContext& ctx, const QString& libraryFile);

// ---- Table 5 page ----
// A formula of 表五甲 as typed: ZD follows whether it equals the standard; Table 5 recomputes.
// On 表五乙 (kind 11) the 表五乙 computation runs instead.
void setTable5Formula(WorkContext& ctx, qint64 id, const QString& text);
// Double-click on a formula: back to the standard one (ZD on) when it has one and differs.
bool restoreTable5Formula(WorkContext& ctx, qint64 id);
// A row's name; a child's parent formula becomes its children's names joined with "+".
void setTable5Name(WorkContext& ctx, qint64 id, const QString& name);

bool importTable5Template(WorkContext& ctx, const QString& libraryFile, Table5Tab tab);
bool exportTable5Template(WorkContext& ctx, const QString& libraryFile, Table5Tab tab);

// Survey inputs of the work's category: parameter, item name and whether it counts stations.
struct SurveyInput {
    QString parameter;
    QString name;
    bool stations;
};
std::vector<SurveyInput> surveyInputs(const QString& category);
QStringList surveyStages(); // "", "一阶段勘察", …
// A survey field left with a changed value: stored, then the survey fee.
void setSurveyInput(WorkContext& ctx, const QString& parameter, double value);
// A stage change: stored, the design fee, then the survey fee.
void setSurveyStage(WorkContext& ctx, int stage);

// ---- 表五丙 (small building works, B4 kind 63) ----
qint64 appendSmallWorksLine(WorkContext& ctx);
// Sets a column of a line as typed (DH, MC, GG, DW, BZ, LY, <v>SL, <v>JG); the amount follows.
// A line with content loses its unfinished key.
void setSmallWorksValue(WorkContext& ctx, qint64 id, const QString& column, const QVariant& value);
void setSmallWorksType(WorkContext& ctx, const QList<qint64>& ids, int ly);
void deleteSmallWorksLines(WorkContext& ctx, const QList<qint64>& ids);
// Leaving 表五丙 (the tab or the page): unfinished lines go, and when the lines (not the
// results) were shown the small works are computed.
void leaveSmallWorks(WorkContext& ctx, bool linesShown);
// The type names of LY: "", "土建", "装饰", "安装", "电气", "其他" (LY 0, 10 … 50).
QStringList smallWorksTypes();

} // namespace quarno
