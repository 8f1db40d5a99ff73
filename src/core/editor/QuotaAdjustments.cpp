/*
 * Keeps the adjustment pane of one B3J item in step with the shared glDETZ rules of the management
 * database. load reads the item's number and the applied list in its HSS, and turns that list into
 * ticked rule IDs and rack notes. refreshRules reloads the rules for the number and marks them
 * from those sets, and storeTicks writes the marks back to glDETZ. toggle, adjust and add refresh,
 * store the ticks and then call apply, which hands the row ID and the rules to
 * ApplyQuotaAdjustments; remove applies only when the deleted rule was ticked.
 */
#include "QuotaAdjustments.h"

#include "Formula.h"
#include "TDM.h"
#include "Table3Calc.h"
#include "Table3Records.h"

#include <QRegularExpression>

namespace quarno {

namespace {

// Coefficient text that marks extension work in applied entries from older versions.
const QString kExtensionCoefficients = QStringLiteral("工日×1.1");

// The items whose name states the rack count in brackets, "(8个机架)".
bool namesItsRacks(const QString& number) {
    return number.compare(QLatin1String("TSY1-081"), Qt::CaseInsensitive) == 0 ||
           number.compare(QLatin1String("TSW1-044"), Qt::CaseInsensitive) == 0;
}

// Takes the text after the first "(" up to the first ")", or to the end when no ")" follows it. An
// inside text whose number is 6 or less gives an empty text, the same threshold rackNote uses.
QString racksInName(const QString& name) {
    const qsizetype open = name.indexOf(QLatin1Char('('));
    if (open < 0)
        return QString();
    const qsizetype close = name.indexOf(QLatin1Char(')'));
    const QString inside = close > open ? name.mid(open + 1, close - open - 1) : name.mid(open + 1);
    return GetNumStr(inside).toDouble() <= 6 ? QString() : inside;
}

} // namespace

// Each "ID=<rule>;<coefficients>;…" entry becomes a rule entry, and the last further field that is
// not the extension text becomes its racks. Entries without "ID=" or with a non-numeric ID are
// skipped. An extension field adds an extension entry after the rule entry. An entry naming the
// row itself with the extension coefficients is replaced by an extension entry. For example,
// "ID=12;x;8个机架" gives rule 12 with racks "8个机架".
QList<AppliedEntry> readAppliedList(const QString& hss, qint64 rowId) {
    QList<AppliedEntry> out;
    AppliedEntry extension;
    extension.extension = true;
    for (const QString& text : splitAppliedList(hss)) {
        if (text == kExtensionEntry) {
            out << extension;
            continue;
        }
        if (!text.startsWith(QLatin1String("ID=")))
            continue;
        // split always yields at least one field, so fields[0] exists; value(1) is empty when no
        // coefficients follow.
        const QStringList fields = text.mid(3).split(QLatin1Char(';'));
        bool ok = false;
        AppliedEntry e;
        e.ruleId = fields[0].toLongLong(&ok);
        if (!ok)
            continue;
        e.coefficients = fields.value(1);
        bool extended = false;
        for (qsizetype i = 2; i < fields.size(); ++i) {
            if (fields[i] == kExtensionCoefficients)
                extended = true; // extension work appended to the entry by older versions
            else
                e.racks = fields[i];
        }
        if (e.ruleId == rowId && e.coefficients == kExtensionCoefficients)
            extended = true; // the older extension entry names the row itself
        else
            out << e;
        if (extended)
            out << extension;
    }
    return out;
}

// Accepts one to three digits after trimming: " 7 " gives 7, while "1000", "-3" and "" give
// nullopt.
std::optional<int> parseRackCount(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch())
        return std::nullopt;
    return t.toInt();
}

// rackNote(8) gives "8个机架"; rackNote(6) gives an empty text.
QString rackNote(int racks) {
    return racks > 6 ? QString::number(racks) + QStringLiteral("个机架") : QString();
}

QuotaAdjustments::QuotaAdjustments(WorkContext& ctx, Database& management)
    : ctx_(ctx), management_(management) {}

void QuotaAdjustments::clear() {
    rowId_ = 0;
    number_.clear();
    rules_.clear();
    ticked_.clear();
    racks_.clear();
}

// clear() runs first, so an unknown row, an empty number or a row that b3jRowKind does not class
// as Item leaves the pane closed and returns false.
bool QuotaAdjustments::load(qint64 rowId) {
    clear();
    const QueryResult r =
        ctx_.db.query(QStringLiteral("SELECT BH, XM, HSS, PX, ZLID FROM B3J WHERE ID=?1"), {rowId});
    if (!ctx_.dm.ReadOk(ctx_.db, r, false) || r.isEmpty())
        return false;
    const auto& row = r.rows[0];
    const QString number = row[0].toString().trimmed();
    if (number.isEmpty() || b3jRowKind(row[3].toInt(), row[4].toString()) != B3JRowKind::Item)
        return false;
    rowId_ = rowId;
    number_ = number;
    // Extension entries are skipped, so only rule entries become ticks and rack notes.
    for (const AppliedEntry& e : readAppliedList(row[2].toString(), rowId)) {
        if (e.extension)
            continue;
        ticked_.insert(e.ruleId);
        if (!e.racks.isEmpty())
            racks_.insert(e.ruleId, e.racks);
    }
    // Rules are reloaded before the rack override below, because the override edits the reloaded
    // rules.
    refreshRules();
    // An unticked rack rule of the two items that name their racks takes the count of the name.
    if (namesItsRacks(number_)) {
        const QString fromName = racksInName(row[1].toString());
        for (AdjustmentRule& rule : rules_)
            if (rule.XJ && !rule.SZ && rule.QSH.compare(number_, Qt::CaseInsensitive) == 0)
                rule.BZ = fromName;
    }
    // This item's ticks are written into glDETZ at once, replacing whatever another item left in
    // the shared columns.
    storeTicks();
    return true;
}

void QuotaAdjustments::refreshRules() {
    // Rebuilt from glDETZ each time, so stored coefficients and added rules appear. The marks come
    // only from ticked_ and racks_, and an unticked rule with XJ gets an empty BZ.
    rules_ = adjustmentRules(management_, number_);
    for (AdjustmentRule& rule : rules_) {
        rule.SZ = ticked_.contains(rule.ID);
        if (rule.XJ)
            rule.BZ = rule.SZ ? racks_.value(rule.ID) : QString();
    }
}

// The shared SZ and a rack rule's BZ show the current item to anything that reads glDETZ; the
// pane itself never reads them back.
void QuotaAdjustments::storeTicks() {
    // All updates share one WriteBatch, committed after the loop.
    WriteBatch batch(management_);
    for (const AdjustmentRule& rule : rules_) {
        if (rule.XJ)
            ctx_.dm.ExecSQL(management_, QStringLiteral("UPDATE glDETZ SET SZ=?2, BZ=?3 WHERE ID=?1"),
                            {rule.ID, int(rule.SZ), rule.BZ});
        else
            ctx_.dm.ExecSQL(management_, QStringLiteral("UPDATE glDETZ SET SZ=?2 WHERE ID=?1"),
                            {rule.ID, int(rule.SZ)});
    }
    batch.commit();
}

bool QuotaAdjustments::storeRule(const AdjustmentRule& rule) {
    return ctx_.dm.ExecSQL(management_, QStringLiteral("UPDATE glDETZ SET GR=?2, JX=?3, YB=?4 WHERE ID=?1"),
                           {rule.ID, rule.GR, rule.JX, rule.YB});
}

int QuotaAdjustments::indexOf(qint64 ruleId) const {
    for (size_t i = 0; i < rules_.size(); ++i)
        if (rules_[i].ID == ruleId)
            return int(i);
    return -1;
}

bool QuotaAdjustments::differsFromStandard(const AdjustmentRule& rule) {
    return rule.GR != rule.bzGR || rule.JX != rule.bzJX || rule.YB != rule.bzYB;
}

// A rule with XJ needs a count from askRacks: with no callback or no answer, nothing changes and
// false is returned. A count parseRackCount rejects shows kNotANumber. Rules sharing a positive LB
// exclude each other: with rules 4 and 9 both in LB 2 and rule 9 ticked, ticking 4 unticks 9 and
// drops its note.
bool QuotaAdjustments::tick(int index, const RackQuestion& askRacks) {
    const AdjustmentRule& rule = rules_[size_t(index)];
    if (rule.XJ) {
        const std::optional<QString> text = askRacks ? askRacks() : std::nullopt;
        if (!text)
            return false;
        const std::optional<int> racks = parseRackCount(*text);
        if (!racks) {
            if (ctx_.dm.prompt())
                ctx_.dm.prompt()->info(kNotANumber);
            return false;
        }
        // A count of 6 or less stores an empty note.
        racks_.insert(rule.ID, rackNote(*racks));
    }
    if (rule.LB > 0)
        for (const AdjustmentRule& other : rules_)
            if (other.LB == rule.LB && other.ID != rule.ID) {
                ticked_.remove(other.ID);
                racks_.remove(other.ID);
            }
    ticked_.insert(rule.ID);
    return true;
}

// An already ticked rule is unticked without asking. apply's result becomes the result.
bool QuotaAdjustments::toggle(int index, const RackQuestion& askRacks) {
    if (!isOpen() || index < 0 || size_t(index) >= rules_.size())
        return false;
    const qint64 id = rules_[size_t(index)].ID;
    if (ticked_.contains(id)) {
        ticked_.remove(id);
        racks_.remove(id);
    } else if (!tick(index, askRacks)) {
        return false;
    }
    refreshRules();
    storeTicks();
    return apply();
}

// The coefficients are stored before the tick, so they stay stored even when the rack question
// fails and false is returned. refreshRules runs in both cases, so rules_ shows the stored values.
bool QuotaAdjustments::adjust(int index, double gr, double jx, double yb, const RackQuestion& askRacks) {
    if (!isOpen() || index < 0 || size_t(index) >= rules_.size())
        return false;
    AdjustmentRule& rule = rules_[size_t(index)];
    rule.GR = gr;
    rule.JX = jx;
    rule.YB = yb;
    if (!storeRule(rule))
        return false;
    const bool ticked = ticked_.contains(rule.ID) || tick(index, askRacks);
    refreshRules();
    if (!ticked)
        return false;
    storeTicks();
    return apply();
}

bool QuotaAdjustments::add(int index, const QString& description, double gr, double jx, double yb,
                           bool panelChanged) {
    if (!isOpen())
        return false;
    UserPrompt* prompt = ctx_.dm.prompt();
    if (!panelChanged) {
        if (prompt)
            prompt->info(kSameAdjustment);
        return false;
    }
    if (!(gr > 0 || jx > 0 || yb > 0)) {
        if (prompt)
            prompt->info(kNoCoefficient);
        return false;
    }
    // With a rule selected, the new rule takes that rule's QSH and ZZH; otherwise both are the
    // item number.
    const bool onRule = index >= 0 && size_t(index) < rules_.size();
    const QString qsh = onRule ? rules_[size_t(index)].QSH : number_;
    const QString zzh = onRule ? rules_[size_t(index)].ZZH : number_;
    // Placed last: a rule without a position would be applied before the library's rules.
    if (!ctx_.dm.ExecSQL(management_,
                         QStringLiteral("INSERT INTO glDETZ(QSH, ZZH, SM, GR, JX, YB, SZ, TJ, PX) "
                                        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, 1, 1, "
                                        "(SELECT coalesce(max(PX), 0) + 1 FROM glDETZ))"),
                         {qsh, zzh, description.trimmed(), gr, jx, yb}))
        return false;
    // The ID of the row just inserted is ticked, so the new rule is applied at once.
    ticked_.insert(management_.lastInsertId());
    refreshRules();
    storeTicks();
    return apply();
}

bool QuotaAdjustments::remove(int index) {
    // Only rules with TJ set can be deleted; add creates rules with TJ 1.
    if (!isOpen() || index < 0 || size_t(index) >= rules_.size() || !rules_[size_t(index)].TJ)
        return false;
    const qint64 id = rules_[size_t(index)].ID;
    if (!ctx_.dm.ExecSQL(management_, QStringLiteral("DELETE FROM glDETZ WHERE ID=?1"), {id}))
        return false;
    const bool wasTicked = ticked_.remove(id);
    racks_.remove(id);
    refreshRules();
    // Left as it was, the item would keep an adjustment that no tick shows.
    if (wasTicked)
        apply();
    // True once the row is deleted, whatever apply returns.
    return true;
}

bool QuotaAdjustments::restoreStandard(int index) {
    if (!isOpen() || index < 0 || size_t(index) >= rules_.size())
        return false;
    AdjustmentRule& rule = rules_[size_t(index)];
    // Rules with TJ set, and rules already equal to their bz values, are left alone. The restored
    // values are stored but not applied to the item here.
    if (rule.TJ || !differsFromStandard(rule))
        return false;
    rule.GR = rule.bzGR;
    rule.JX = rule.bzJX;
    rule.YB = rule.bzYB;
    return storeRule(rule);
}

bool QuotaAdjustments::apply() {
    if (!isOpen())
        return false;
    return ApplyQuotaAdjustments(ctx_, rowId_, rules_);
}

} // namespace quarno
