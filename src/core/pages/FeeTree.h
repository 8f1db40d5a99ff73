#pragma once

// Editing the fee trees of Table 2 (B2), 表五甲 and 表五乙 (B5), and of the fee templates
// (QFB, QTF): inserting and deleting rows, numeric sibling labels and the parent's range formula
// "1～n之和". Rows form a tree by ZLID/FLID (a root has ZLID = FLID) and are ordered by PX.

#include "Database.h"

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace quarno {

class TDM;

// Which rows one editor works on.
struct FeeTreeScope {
    enum class Style {
        Table2,   // keys "TJ" + ID; a parent with numeric children sums them as "1～n之和"
        Table5A,  // keys "TJ" + ID; rows carry XMLX, new roots kind 1 (kind 5 when appended)
        Table5B,  // flat list of kind 11, keys ID in four digits
        Template, // like Table2 on a template file's table (no work)
    };
    QString table;         // B2, B5, QFB, QTF
    QString where;         // row filter; ?1 is `key` (e.g. "GCID=?1 AND XMLX BETWEEN 1 AND 9")
    QVariant key;          // the work (GCID); any value when the filter ignores it
    QString formulaColumn; // the variant's formula column (YJ, csYJ, sjYJ)
    Style style = Style::Table2;
    bool hasKind = false; // rows carry XMLX
    QString workColumn;   // column that receives `key` in new rows (GCID); empty: none

    static FeeTreeScope table2(qint64 gcid, const QString& prefix);
    static FeeTreeScope table5A(qint64 gcid, const QString& prefix);
    static FeeTreeScope table5B(qint64 gcid, const QString& prefix);
    // A fee template's own rows: QFB (Table 2 rules) or the QTF rows of kinds 1 to 9.
    static FeeTreeScope feeTemplate(bool table5);
};

struct FeeTreeRow {
    qint64 id = 0;
    QString zlid, flid, xh, xm, formula;
    int px = 0;
    int kind = 0;
    bool isRoot() const { return zlid.compare(flid, Qt::CaseInsensitive) == 0; }
};

class FeeTree {
public:
    FeeTree(TDM& dm, Database& db, FeeTreeScope scope);

    // The rows of the scope ordered by PX, ID; an unreadable table gives none and `ok` false.
    std::vector<FeeTreeRow> rows(bool* ok = nullptr) const;
    bool hasChildren(qint64 id) const;

    // "插入": a row before `currentId` (as a last child when the current row has children on
    // Table 2); on an empty list the first row; `currentId` 0 on 表五甲 appends a root of kind 5.
    // Returns the new row's ID, 0 on failure.
    qint64 insert(qint64 currentId);
    // "插入子项" (表五甲): a child of `parentId` after its last descendant.
    qint64 insertChild(qint64 parentId);

    enum class DeleteResult { Deleted, HasChildren, Declined, Missing, Failed };
    // "删除": refuses a row with children ("请先删除下面的子项。"), asks "确实要删除费用［…］吗？"
    // (No preselected), deletes, closes the PX gap, renumbers numeric sibling labels after it and
    // (Table 2) rewrites the parent's range, all or nothing (Failed: a statement failed and
    // nothing changed). `hadFormula` tells whether the row had one.
    DeleteResult remove(qint64 id, bool* hadFormula = nullptr);

    // 表五甲: a parent's formula as the names of its children joined with "+".
    void sumChildNames(qint64 parentId);

    // The parent range text for the highest label n: "1～n之和".
    static QString rangeFormula(int highest);
    // Whether the labels are whole numbers (blank labels aside; at least one label).
    static bool numericLabels(const std::vector<FeeTreeRow>& siblings);

private:
    std::optional<FeeTreeRow> row(qint64 id) const;
    std::vector<FeeTreeRow> children(const QString& zlid) const;
    std::vector<FeeTreeRow> siblingsOf(const FeeTreeRow& r) const;
    qint64 insertRow(const QString& flid, int px, const QString& xh, int kind);
    qint64 insertBefore(qint64 currentId);
    void shiftPositions(int fromPx, int delta);
    void shiftLabels(const std::vector<FeeTreeRow>& siblings, int fromPx, int delta, qint64 except);
    void rewriteRange(const QString& parentZlid);
    QString newKey(qint64 id) const;
    bool exec(const QString& sql, const QVariantList& params);
    QVariantList withKey(QVariantList params) const;

    TDM& dm_;
    Database& db_;
    FeeTreeScope scope_;
};

} // namespace quarno
