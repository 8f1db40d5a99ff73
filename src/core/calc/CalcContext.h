#pragma once

// What every computation of one open single work needs: the data module (statements that
// report and carry on, formula evaluation, wait window), the project connection with the quota
// library linked, the work, the variant, the settings the editor holds and the change marks.

#include "Database.h"
#include "WorkParameters.h"

namespace quarno {

class TDM;

constexpr int kMarkChanged = 7;
constexpr int kMarkNewWork = 9;
constexpr int kMarkTable1Only = 1;

// The change marks of the editor's pages (0, or 7 = changed; the basic information page also
// 9 = just created; Table 1 also 1 = needs recomputing) and the four field marks.
struct PageMarks {
    int basicInfo = 0;
    int table3 = 0;
    int table3A = 0;
    int table3B = 0;
    int table3C = 0;
    int itemMaterials = 0;
    int table4Domestic = 0;
    int table4Imported = 0;
    int table2 = 0;
    int table5 = 0;
    int table1 = 0;
    // Basic information fields: 专业类别, 工程性质, 施工地区, 施工现场与企业距离.
    int category = 0;
    int nature = 0;
    int area = 0;
    int distance = 0;

    void clearPages() {
        basicInfo = table3 = table3A = table3B = table3C = itemMaterials = 0;
        table4Domestic = table4Imported = table2 = table5 = table1 = 0;
    }
    void clearFields() { category = nature = area = distance = 0; }
};

struct WorkContext {
    WorkContext(TDM& dm, Database& db, qint64 gcid, Variant variant)
        : dm(dm), db(db), gcid(gcid), variant(std::move(variant)) {}

    TDM& dm;
    Database& db;
    qint64 gcid;
    Variant variant;
    WorkSettings settings;
    PageMarks marks;
    // Table 3A is shown sorted by volume and chapter (heading rows exist).
    bool sortedByChapter = false;
    // "打印数量或价格为零的设备、主材及机械仪表" (预览打印, dyDYWL): rows of quantity 0 are numbered too.
    bool printZeroRows = false;

    const QString& p() const { return variant.prefix; }
};

} // namespace quarno
