#pragma once

// The adjustment rules of the current Table 3A item: which rules are ticked (read from the
// item's HSS, never from the shared SZ column, which another window may have rewritten for
// another item), exclusive groups, rack counts kept with the item, adding, adjusting, deleting
// and restoring rules, and applying the ticked rules to the item.

#include "CalcContext.h"
#include "QuotaLibrary.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quarno {

// The HSS entry of extension work. It does not begin with "ID=", so no rule can produce it.
inline const QString kExtensionEntry = QStringLiteral("扩建;工日×1.1");

// One entry of an item's applied list.
struct AppliedEntry {
    qint64 ruleId = 0;    // 0 for the extension entry
    QString coefficients; // "工日×1.1"
    QString racks;        // a rack rule's note for this item ("8个机架"); empty up to 6 racks
    bool extension = false;
};

// The entries of HSS. Extension work is recognised in both forms: the own entry, and the older
// "ID=<the row's own ID>;工日×1.1" (alone, or as ";工日×1.1" appended to the last entry).
QList<AppliedEntry> readAppliedList(const QString& hss, qint64 rowId);

// A rack count typed by the user: a whole number from 0 to 999, nothing else.
std::optional<int> parseRackCount(const QString& text);
// The rule's note for a rack count: "8个机架" above 6 racks, empty otherwise.
QString rackNote(int racks);

inline const QString kRackCaption = QStringLiteral("请输入机架数");
inline const QString kRackLabel = QStringLiteral("请输入机架数：");
inline const QString kNotANumber = QStringLiteral("请输入数字。");
inline const QString kSameAdjustment = QStringLiteral("不能添加相同调整项。");
inline const QString kNoCoefficient = QStringLiteral("至少要有一个调整系数。");

class QuotaAdjustments {
public:
    // Asks for the number of racks; nullopt when the user cancels.
    using RackQuestion = std::function<std::optional<QString>()>;

    QuotaAdjustments(WorkContext& ctx, Database& management);

    // Makes `rowId` current: its rules with the ticks and rack counts of its HSS. False (and
    // the state cleared) when the row is not a quota item.
    bool load(qint64 rowId);
    void clear();
    bool isOpen() const { return rowId_ != 0; }
    qint64 rowId() const { return rowId_; }
    const QString& number() const { return number_; }
    const std::vector<AdjustmentRule>& rules() const { return rules_; }
    int indexOf(qint64 ruleId) const;

    // A coefficient differs from the rule's standard copy.
    static bool differsFromStandard(const AdjustmentRule& rule);
    // The coefficient cell is painted: a user rule or a changed library rule.
    static bool isMarked(const AdjustmentRule& rule) { return rule.TJ || differsFromStandard(rule); }

    // Ticks or unticks the rule and applies. Ticking a rule of an exclusive group unticks the
    // others of its group; a rack rule asks for its count first. False when nothing changed.
    bool toggle(int index, const RackQuestion& askRacks);
    // "调 整": the rule takes the coefficients (for every project; its standard stays), is ticked
    // and the item is re-applied.
    bool adjust(int index, double gr, double jx, double yb, const RackQuestion& askRacks);
    // "添 加": a user rule with the range of the rule at `index` (the item's number when there
    // is none), ticked and applied. Refused when the panel is unchanged or all coefficients 0.
    bool add(int index, const QString& description, double gr, double jx, double yb, bool panelChanged);
    // "删除": only user rules. A ticked rule's adjustment is taken off the item by re-applying
    // the remaining ticks.
    bool remove(int index);
    // A library rule whose coefficients differ gets its standard back; the item stays as it is.
    bool restoreStandard(int index);
    // Applies the ticked rules to the item (name, HSS, suffixes, labour totals, lines, summary).
    bool apply();

private:
    void refreshRules();
    bool storeRule(const AdjustmentRule& rule);
    void storeTicks();
    bool tick(int index, const RackQuestion& askRacks);

    WorkContext& ctx_;
    Database& management_;
    qint64 rowId_ = 0;
    QString number_;
    std::vector<AdjustmentRule> rules_;
    QSet<qint64> ticked_;
    QHash<qint64, QString> racks_; // rule ID → rack note of this item
};

} // namespace quarno
