/*
 * Edits one fee tree chosen by a FeeTreeScope. Every read goes through rows(), which selects the
 * scope's rows ordered by PX then ID; row, children and siblingsOf filter that list in memory, so
 * each of them runs a fresh query. Inserts and deletes keep three things in step: the PX order
 * (shiftPositions opens or closes a gap), the numeric XH labels of the affected siblings
 * (shiftLabels) and, on Table 2 and templates, the parent's range formula (rewriteRange). insert,
 * insertChild and remove wrap their statements in an AllOrNothing on the same database and commit
 * only at the end; sumChildNames writes its single statement without one.
 */
#include "FeeTree.h"

#include "TDM.h"
#include "UserPrompt.h"

#include <algorithm>

namespace quarno {

namespace {

// True when the trimmed text reads as an int, and `value` is written only then: " 12 " gives 12,
// while "1.5" or "" give false and leave `value` as it was.
bool wholeNumber(const QString& text, int* value = nullptr) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok && value)
        *value = v;
    return ok;
}

// The largest numeric label among the rows, or 0 when none is numeric; labels that are not whole
// numbers are passed over, so labels "1", "3" and "小计" give 3.
int highestLabel(const std::vector<FeeTreeRow>& rows) {
    int high = 0;
    for (const FeeTreeRow& r : rows) {
        int v = 0;
        if (wholeNumber(r.xh, &v))
            high = std::max(high, v);
    }
    return high;
}

} // namespace

// ?1 binds the work ID, the formula column is `prefix` + YJ (csYJ for prefix cs), and new rows
// receive GCID through `workColumn`.
FeeTreeScope FeeTreeScope::table2(qint64 gcid, const QString& prefix) {
    return {QStringLiteral("B2"),
            QStringLiteral("GCID=?1"),
            gcid,
            prefix + QStringLiteral("YJ"),
            Style::Table2,
            false,
            QStringLiteral("GCID")};
}

// Only kinds 1 to 9 belong to this tree; XMLX is read and written because hasKind is true.
FeeTreeScope FeeTreeScope::table5A(qint64 gcid, const QString& prefix) {
    return {QStringLiteral("B5"),
            QStringLiteral("GCID=?1 AND XMLX BETWEEN 1 AND 9"),
            gcid,
            prefix + QStringLiteral("YJ"),
            Style::Table5A,
            true,
            QStringLiteral("GCID")};
}

FeeTreeScope FeeTreeScope::table5B(qint64 gcid, const QString& prefix) {
    // The total row (kind 12) keeps its place; only the kind-11 lines are edited.
    return {QStringLiteral("B5"),
            QStringLiteral("GCID=?1 AND XMLX=11"),
            gcid,
            prefix + QStringLiteral("YJ"),
            Style::Table5B,
            true,
            QStringLiteral("GCID")};
}

// With the key 1 the filter "?1=1" holds for every row, and the empty workColumn means new
// template rows get no work column.
FeeTreeScope FeeTreeScope::feeTemplate(bool table5) {
    // A template holds one tree: the key is a constant the filter accepts.
    if (table5)
        return {QStringLiteral("QTF"),
                QStringLiteral("?1=1 AND XMLX BETWEEN 1 AND 9"),
                1,
                QStringLiteral("YJ"),
                Style::Table5A,
                true,
                QString()};
    return {QStringLiteral("QFB"),
            QStringLiteral("?1=1"),
            1,
            QStringLiteral("YJ"),
            Style::Template,
            false,
            QString()};
}

FeeTree::FeeTree(TDM& dm, Database& db, FeeTreeScope scope) : dm_(dm), db_(db), scope_(std::move(scope)) {}

// For highest 4 this gives "1～4之和".
QString FeeTree::rangeFormula(int highest) {
    return QStringLiteral("1～%1之和").arg(highest);
}

// A single label that is not a whole number makes the whole group non-numeric, and an empty or
// all-blank group gives false.
bool FeeTree::numericLabels(const std::vector<FeeTreeRow>& siblings) {
    // Unlabelled rows (a total) do not count; at least one label must be there.
    bool any = false;
    for (const FeeTreeRow& r : siblings) {
        if (r.xh.trimmed().isEmpty())
            continue;
        if (!wholeNumber(r.xh))
            return false;
        any = true;
    }
    return any;
}

// The scope key always binds to ?1, so the caller's parameters start at ?2; shiftPositions and
// rewriteRange number their placeholders with this in mind.
QVariantList FeeTree::withKey(QVariantList params) const {
    params.prepend(scope_.key);
    return params;
}

bool FeeTree::exec(const QString& sql, const QVariantList& params) {
    return dm_.ExecSQL(db_, sql, params);
}

// When the scope has no kind, the constant 0 takes the XMLX position, so every row still has eight
// columns and `kind` reads 0. A failed query is shown through the prompt when there is one, and it
// yields an empty list.
std::vector<FeeTreeRow> FeeTree::rows(bool* ok) const {
    const QString sql =
        QStringLiteral("SELECT ID, ZLID, FLID, XH, XM, %1, PX, %2 FROM %3 WHERE %4 ORDER BY PX, ID")
            .arg(quoteIdentifier(scope_.formulaColumn),
                 scope_.hasKind ? QStringLiteral("XMLX") : QStringLiteral("0"), quoteIdentifier(scope_.table),
                 scope_.where);
    const QueryResult r = db_.query(sql, {scope_.key});
    if (ok)
        *ok = r.ok;
    std::vector<FeeTreeRow> out;
    if (!r.ok) {
        if (dm_.prompt())
            dm_.prompt()->info(r.error);
        return out;
    }
    out.reserve(r.size());
    for (const auto& v : r.rows)
        out.push_back({v[0].toLongLong(), v[1].toString(), v[2].toString(), v[3].toString(), v[4].toString(),
                       v[5].toString(), v[6].toInt(), v[7].toInt()});
    return out;
}

std::optional<FeeTreeRow> FeeTree::row(qint64 id) const {
    for (const FeeTreeRow& r : rows())
        if (r.id == id)
            return r;
    return std::nullopt;
}

// Roots are left out because a root's FLID equals its own ZLID, which would list it as its own
// child; the match ignores case, as isRoot does.
std::vector<FeeTreeRow> FeeTree::children(const QString& zlid) const {
    std::vector<FeeTreeRow> out;
    for (const FeeTreeRow& r : rows())
        if (!r.isRoot() && r.flid.compare(zlid, Qt::CaseInsensitive) == 0)
            out.push_back(r);
    return out;
}

// On 表五乙 the list is flat, so every row is a sibling of every other row. Elsewhere, roots are
// siblings of roots, and any other row's siblings share its FLID.
std::vector<FeeTreeRow> FeeTree::siblingsOf(const FeeTreeRow& of) const {
    std::vector<FeeTreeRow> out;
    const bool flat = scope_.style == FeeTreeScope::Style::Table5B;
    for (const FeeTreeRow& r : rows()) {
        const bool sibling =
            flat ||
            (of.isRoot() ? r.isRoot() : !r.isRoot() && r.flid.compare(of.flid, Qt::CaseInsensitive) == 0);
        if (sibling)
            out.push_back(r);
    }
    return out;
}

bool FeeTree::hasChildren(qint64 id) const {
    const auto r = row(id);
    return r && !children(r->zlid).empty();
}

// Both forms pad to a minimum width: ID 7 gives "0007" on 表五乙 and "TJ00007" elsewhere, and larger
// IDs simply grow longer.
QString FeeTree::newKey(qint64 id) const {
    if (scope_.style == FeeTreeScope::Style::Table5B)
        return QStringLiteral("%1").arg(id, 4, 10, QLatin1Char('0'));
    return QStringLiteral("TJ%1").arg(id, 5, 10, QLatin1Char('0'));
}

// Moves every row of the scope at or after `fromPx`, not only the siblings, so that PX stays one
// sequence over the whole tree.
void FeeTree::shiftPositions(int fromPx, int delta) {
    exec(QStringLiteral("UPDATE %1 SET PX=PX+?2 WHERE %2 AND PX>=?3")
             .arg(quoteIdentifier(scope_.table), scope_.where),
         withKey({delta, fromPx}));
}

// The px values compared are those in the list as the caller read it, so callers pass a list taken
// before any shift. Each sibling at or after `fromPx`, other than `except` and blank-labelled
// rows, gets label + delta: labels 2 and 3 after an insert at label 2 become 3 and 4.
void FeeTree::shiftLabels(const std::vector<FeeTreeRow>& siblings, int fromPx, int delta, qint64 except) {
    if (!numericLabels(siblings))
        return;
    const QString update =
        QStringLiteral("UPDATE %1 SET XH=?2 WHERE ID=?1").arg(quoteIdentifier(scope_.table));
    for (const FeeTreeRow& s : siblings)
        if (s.id != except && s.px >= fromPx && !s.xh.trimmed().isEmpty())
            exec(update, {s.id, QString::number(s.xh.trimmed().toInt() + delta)});
}

// Only Table 2 and template trees keep a range formula; 表五 parents are left alone.
void FeeTree::rewriteRange(const QString& parentZlid) {
    if (scope_.style != FeeTreeScope::Style::Table2 && scope_.style != FeeTreeScope::Style::Template)
        return;
    const std::vector<FeeTreeRow> kids = children(parentZlid);
    // Without numeric children there is no range to state; the parent keeps its formula.
    if (!numericLabels(kids))
        return;
    // The parent is found by its ZLID inside the scope. Children labelled 1, 2 and 5 make its
    // formula "1～5之和".
    exec(QStringLiteral("UPDATE %1 SET %2=?3 WHERE %3 AND ZLID=?2")
             .arg(quoteIdentifier(scope_.table), quoteIdentifier(scope_.formulaColumn), scope_.where),
         withKey({parentZlid, rangeFormula(highestLabel(kids))}));
}

// New rows start with a blank ZLID, XM and formula, because ZLID can only be set once the database
// has assigned the ID.
qint64 FeeTree::insertRow(const QString& flid, int px, const QString& xh, int kind) {
    QStringList columns{QStringLiteral("ZLID"),
                        QStringLiteral("FLID"),
                        QStringLiteral("XH"),
                        QStringLiteral("XM"),
                        quoteIdentifier(scope_.formulaColumn),
                        QStringLiteral("PX")};
    const QString blank = QStringLiteral("");
    QVariantList values{blank, flid, xh, blank, blank, px};
    if (scope_.hasKind) {
        columns << QStringLiteral("XMLX");
        values << kind;
    }
    if (!scope_.workColumn.isEmpty()) {
        columns << scope_.workColumn;
        values << scope_.key;
    }
    QStringList marks;
    for (int i = 1; i <= values.size(); ++i)
        marks << QStringLiteral("?%1").arg(i);
    // The placeholders ?1…?n follow the column list, which grows by XMLX and by the work column
    // when the scope has them.
    if (!exec(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                  .arg(quoteIdentifier(scope_.table), columns.join(QLatin1Char(',')),
                       marks.join(QLatin1Char(','))),
              values))
        return 0;
    const qint64 id = db_.lastInsertId();
    // The key is derived from the new ID (TJ00042 for ID 42 outside 表五乙) and written in a second
    // statement.
    const QString key = newKey(id);
    // A row without a parent is a root: its own key.
    exec(QStringLiteral("UPDATE %1 SET ZLID=?2, FLID=iif(coalesce(FLID,'')='', ?2, FLID) WHERE ID=?1")
             .arg(quoteIdentifier(scope_.table)),
         {id, key});
    return id;
}

// Returns the ID only when insertBefore produced a row and the commit succeeded; otherwise it
// returns 0.
qint64 FeeTree::insert(qint64 currentId) {
    AllOrNothing tx(db_);
    const qint64 id = insertBefore(currentId);
    return id != 0 && tx.commit() ? id : 0;
}

qint64 FeeTree::insertBefore(qint64 currentId) {
    bool ok = false;
    const std::vector<FeeTreeRow> all = rows(&ok);
    // A failed read returns 0 before anything is written.
    if (!ok)
        return 0;
    const bool table5A = scope_.style == FeeTreeScope::Style::Table5A;
    const bool table5B = scope_.style == FeeTreeScope::Style::Table5B;
    const int firstKind = table5B ? 11 : 1;
    // An empty list gets its first row at PX 1: on 表五乙 it is labelled "1" with kind 11, elsewhere
    // it is unlabelled with kind 1.
    if (all.empty())
        return insertRow(QString(), 1, table5B ? QStringLiteral("1") : QString(), firstKind);
    std::optional<FeeTreeRow> current;
    for (const FeeTreeRow& r : all)
        if (r.id == currentId)
            current = r;
    // On Table 2 and templates an ID that is not in the list gives 0; on 表五 it means append.
    if (!current) {
        if (!table5A && !table5B)
            return 0;
        // No current position: a root at the end.
        int px = 0;
        for (const FeeTreeRow& r : all)
            px = std::max(px, r.px);
        std::vector<FeeTreeRow> roots;
        for (const FeeTreeRow& r : all)
            if (table5B || r.isRoot())
                roots.push_back(r);
        // The label follows the highest root label, taken over every row on 表五乙, so roots labelled
        // 1, 2 and 3 give "4". 表五甲 appends kind 5 and 表五乙 appends kind 11.
        return insertRow(QString(), px + 1, QString::number(highestLabel(roots) + 1), table5B ? 11 : 5);
    }
    // 表五乙 rows are never looked at for children, and 表五甲 always inserts a sibling here whether or
    // not there are children; its children come from insertChild.
    const std::vector<FeeTreeRow> kids = table5B ? std::vector<FeeTreeRow>{} : children(current->zlid);
    if (!kids.empty() && !table5A) {
        // After the last descendant of the current row, as its last child.
        int px = current->px;
        std::vector<QString> subtree{current->zlid};
        // Rows arrive in PX order, so a descendant is collected when its FLID names a ZLID already
        // collected, and px ends at the last such row.
        for (const FeeTreeRow& r : all)
            if (!r.isRoot() && std::any_of(subtree.begin(), subtree.end(), [&](const QString& z) {
                    return z.compare(r.flid, Qt::CaseInsensitive) == 0;
                })) {
                subtree.push_back(r.zlid);
                px = std::max(px, r.px);
            }
        const bool numeric = numericLabels(kids);
        // Rows after the subtree move down one to free px + 1. With children labelled 1 to 3, the
        // new child gets "4" and rewriteRange makes the parent "1～4之和".
        shiftPositions(px + 1, 1);
        const qint64 id = insertRow(current->zlid, px + 1,
                                    numeric ? QString::number(highestLabel(kids) + 1) : QString(), 1);
        rewriteRange(current->zlid);
        return id;
    }
    // Before the current row, as its sibling with its label.
    const std::vector<FeeTreeRow> siblings = siblingsOf(*current);
    const bool numeric = numericLabels(siblings);
    // The new row takes the current row's PX and label, and the current row and the siblings after
    // it move on by one. Inserting before label 2 of 1, 2, 3 gives 1, new 2, 3, 4.
    shiftPositions(current->px, 1);
    shiftLabels(siblings, current->px, 1, 0);
    int kind = current->kind;
    // On 表五甲 a kind-2 row is not copied: the new sibling gets kind 1.
    if (table5A && kind == 2)
        kind = 1;
    // A root passes an empty FLID, so insertRow makes the new row its own root.
    const QString flid = current->isRoot() ? QString() : current->flid;
    const qint64 id = insertRow(flid, current->px, numeric ? current->xh.trimmed() : QString(), kind);
    if (!current->isRoot())
        rewriteRange(current->flid);
    return id;
}

// Uses the same descendant walk as insertBefore: the child goes after the parent's last
// descendant. A parent without children gives label "1", non-numeric children give a blank label,
// and no range is rewritten here.
qint64 FeeTree::insertChild(qint64 parentId) {
    AllOrNothing tx(db_);
    const auto parent = row(parentId);
    if (!parent)
        return 0;
    const std::vector<FeeTreeRow> all = rows();
    int px = parent->px;
    std::vector<QString> subtree{parent->zlid};
    for (const FeeTreeRow& r : all)
        if (!r.isRoot() && std::any_of(subtree.begin(), subtree.end(), [&](const QString& z) {
                return z.compare(r.flid, Qt::CaseInsensitive) == 0;
            })) {
            subtree.push_back(r.zlid);
            px = std::max(px, r.px);
        }
    const std::vector<FeeTreeRow> kids = children(parent->zlid);
    const QString xh =
        kids.empty() || numericLabels(kids) ? QString::number(highestLabel(kids) + 1) : QString();
    shiftPositions(px + 1, 1);
    const qint64 id = insertRow(parent->zlid, px + 1, xh, 1);
    return id != 0 && tx.commit() ? id : 0;
}

// `hadFormula` is cleared at once and set only after a successful commit.
FeeTree::DeleteResult FeeTree::remove(qint64 id, bool* hadFormula) {
    if (hadFormula)
        *hadFormula = false;
    const auto r = row(id);
    if (!r)
        return DeleteResult::Missing;
    UserPrompt* prompt = dm_.prompt();
    // 表五乙 is flat, so there the children check is skipped.
    if (scope_.style != FeeTreeScope::Style::Table5B && !children(r->zlid).empty()) {
        if (prompt)
            prompt->info(QStringLiteral("请先删除下面的子项。"));
        return DeleteResult::HasChildren;
    }
    // Without a prompt no question is asked, and the row is deleted.
    if (prompt &&
        prompt->question(QStringLiteral("确实要删除费用［") + r->xm.trimmed() + QStringLiteral("］吗？"),
                         Answer::No) != Answer::Yes)
        return DeleteResult::Declined;
    // Siblings are read before the delete, so their px values are the pre-delete ones that
    // shiftLabels compares against r->px + 1.
    const std::vector<FeeTreeRow> siblings = siblingsOf(*r);
    AllOrNothing tx(db_);
    exec(QStringLiteral("DELETE FROM %1 WHERE ID=?1").arg(quoteIdentifier(scope_.table)), {id});
    // This closes the gap and renumbers the rows after it. Siblings 1, 2, 3 with 2 deleted leave
    // 1, 2, and on Table 2 the parent's range then reads "1～2之和".
    shiftPositions(r->px + 1, -1);
    std::vector<FeeTreeRow> rest;
    for (const FeeTreeRow& s : siblings)
        if (s.id != id)
            rest.push_back(s);
    shiftLabels(rest, r->px + 1, -1, id);
    if (!r->isRoot())
        rewriteRange(r->flid);
    if (!tx.commit())
        return DeleteResult::Failed;
    if (hadFormula)
        *hadFormula = !r->formula.trimmed().isEmpty();
    return DeleteResult::Deleted;
}

// Children with blank names are left out: children named A and B give "A+B", and no named child
// gives an empty formula.
void FeeTree::sumChildNames(qint64 parentId) {
    const auto parent = row(parentId);
    if (!parent)
        return;
    QStringList names;
    for (const FeeTreeRow& k : children(parent->zlid))
        if (!k.xm.trimmed().isEmpty())
            names << k.xm.trimmed();
    exec(QStringLiteral("UPDATE %1 SET %2=?2 WHERE ID=?1")
             .arg(quoteIdentifier(scope_.table), quoteIdentifier(scope_.formulaColumn)),
         {parentId, names.join(QLatin1Char('+'))});
}

} // namespace quarno
