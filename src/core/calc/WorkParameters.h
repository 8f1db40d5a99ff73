#pragma once

// Work parameters (GCCS), the variant a run computes, the settings an open work holds, and the
// names and kinds of the budget table records (B1, B2, B5, GCBL) and their fee templates.

#include "Database.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace quarno {

class TDM;
class IniFile;

// The variant a run edits and computes, fixed by the department ("使用部门", SYBM).
struct Variant {
    QString prefix; // "", "cs" or "sj"
    int LYBZ = 0;   // 0, 19, 29: Table 4 result rows
    int DepID = 0;  // 0, 1, 2: Table 1 rows

    static Variant fromDepartment(const QString& sybm);
    static Variant fromConfig(const IniFile& config);
    bool isAudit() const { return prefix == QLatin1String("sj"); }
    // `<v>` + column.
    QString col(const QString& column) const { return prefix + column; }
};

// Before a project file is written the later variants are refilled from the
// working one: "" copies every plain column into its "cs" and "sj" twins,
// "cs" copies into "sj", "sj" copies nothing. Failures are shown ("提示").
void copyVariantsForward(TDM& dm, Database& db, const QString& prefix);

// The list of construction areas (施工地区); the index is the parameter xxSGDQ.
QStringList constructionAreas();

// ---- GCCS ----
enum class ParameterType { Integer, Number, Boolean, Text };

struct WorkParameterDef {
    const char* name;
    ParameterType type;
    const char* defaultValue; // as stored: Booleans "-1"/"0"
};

// Every key of GCCS with its type and default.
const std::vector<WorkParameterDef>& workParameterDefs();
const WorkParameterDef* findWorkParameter(const QString& name);

// The stored text of a parameter; `found` tells whether the work has the row.
QString workParameterText(Database& db, qint64 gcid, const QString& name, bool* found = nullptr);
// Typed reads with the default of the key when the row is missing.
bool workParameterBool(Database& db, qint64 gcid, const QString& name);
double workParameterNumber(Database& db, qint64 gcid, const QString& name);
int workParameterInt(Database& db, qint64 gcid, const QString& name);
// A Boolean as the computations that test GCCS directly read it: a missing row is off.
bool workParameterFlag(Database& db, qint64 gcid, const QString& name);

// Writes a parameter: the row of that work and name is deleted and inserted again.
void SetWorkParameter(TDM& dm, Database& db, qint64 gcid, const QString& name, const QString& value);
QString boolText(bool value); // "-1" / "0"

// The parameters a new work takes from config.ini (b2KCGDL, b3XGRTZ, b3JDDW and the b4 keys),
// plus b4JGYG = "-1" and b4JQJGC = "0".
void seedWorkParameters(TDM& dm, Database& db, qint64 gcid, const IniFile& config);
// The settings dialog's part: those keys and b5XXJZF from config.ini into an open work.
void writeSettingsToWork(TDM& dm, Database& db, qint64 gcid, const IniFile& config);

// The values an open work's editor holds; compared with GCCS by ApplyWorkParameters.
struct WorkSettings {
    int xxSGDQ = 0;
    double xxSGJL = 0;
    bool b2KCGDL = true;
    bool b3XGRTZ = true;
    int b3JDDW = 0;
    bool b4YJQC = false;
    int b4CLXSW = 2;
    bool b4BAZSB = false;
    bool b4GLDSB = false;
    bool b4FXZC = true;
    bool b4CCZLJ = true;
    bool b4HZLQZ = false;
    bool b5XXJZF = false;

    static WorkSettings load(Database& db, qint64 gcid);
};

// ---- budget records ----
namespace b1 {
constexpr int kConstruction = 1, kTotalLine = 2, kReserve = 3, kAddedFee = 4, kBeforeDiscount = 5,
              kDiscount = 6, kGrandTotal = 7, kTable5Line = 8, kConstructionFee = 9, kWorkLine = 11,
              kProjectTotal = 17;
// Kinds the user enters; Table 1 keeps them across recomputation.
inline bool isUserKind(int lx) {
    return lx == 4 || lx == 6 || lx == 9;
}
} // namespace b1

namespace b5 {
constexpr int kOrdinary = 1, kTotal = 2, kOwnLine = 5, kImported = 11, kImportedTotal = 12;
} // namespace b5

namespace gcbl {
constexpr int kTable1 = 1, kTable2 = 2, kTable3 = 3, kTable4 = 4, kTable5 = 5;
} // namespace gcbl

// Fee templates beside the quota library: the Table 2 template of a professional category
// (标准费用/取费文件/<category>.bqf, table QFB) and the Table 5 template "标准"
// (标准费用/其他费文件/标准.btf, table QTF).
QString feeTemplateFile(const QString& libraryFile, const QString& category);
QString otherFeeTemplateFile(const QString& libraryFile);
// The names of the Table 2 templates present (the professional categories served).
QStringList feeTemplateNames(const QString& libraryFile);
// The rows of a template's table ordered by PX (a working copy is deciphered, read and
// removed). An unreadable file gives a result with ok = false.
QueryResult readFeeTemplate(TDM& dm, const QString& storedFile, const QString& table);

} // namespace quarno
