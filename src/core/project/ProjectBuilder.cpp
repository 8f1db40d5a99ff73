/*
 * Builds project files from a JSON description, recomputes existing project files, and generates
 * test descriptions. ProjectDescription::fromJson checks every value through a Reader that keeps
 * the first problem with its place, such as "works[2].table4[5].quantity". build decrypts the
 * template into a working copy and opens it with the quota library linked. It then writes the
 * project and work rows, seeds each work's parameters and calls buildWork, which enters quota
 * items, adjustments and Table 4 lines and leaves the pages through a CalcDriver in the order the
 * window would. recalc checks an existing file, recomputes each work through recomputeWork and
 * writes the copy back. Both reset the statement failure counts before working and refuse to write
 * the result when failedStatements finds any failure.
 */
#include "ProjectBuilder.h"

#include "CalcDriver.h"
#include "Database.h"
#include "IniFile.h"
#include "ProjectCheck.h"
#include "ProjectRows.h"
#include "QuotaLibrary.h"
#include "ScopedFile.h"
#include "TDM.h"
#include "Table3Calc.h"
#include "Table3Records.h"
#include "TextUtils.h"
#include "WorkParameters.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace quarno {

namespace {

// The JBXX columns a description may set besides name, number, category and nature.
const QStringList kInfoColumns = {QStringLiteral("ZYDH"), QStringLiteral("JSDW"), QStringLiteral("SGDW"),
                                  QStringLiteral("BZDW"), QStringLiteral("SJDW"), QStringLiteral("SJFZ"),
                                  QStringLiteral("SJZH"), QStringLiteral("SHR"),  QStringLiteral("SHZH"),
                                  QStringLiteral("BZR"),  QStringLiteral("BZZH"), QStringLiteral("SBCLK")};

// Puts `text` into `error` only when a pointer is given, and always returns false, so callers can
// write `return fail(error, ...)`.
bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// A computation carries on past a failed statement, as the window does; a
// command must not store its result then.
bool failedStatements(Database& project, Database& management, QString* error) {
    // Counts the failures of both connections together, and reports the project's first failure
    // when it has any, otherwise the management database's. For example, 0 project and 2
    // management failures give "2 statement(s) failed, the first: …" with management's first
    // statement.
    const int n = project.failureCount() + management.failureCount();
    if (n == 0)
        return false;
    const QString first = project.failureCount() > 0 ? project.firstFailure() : management.firstFailure();
    fail(error,
         QStringLiteral("%1 statement(s) failed, the first: %2; nothing was written").arg(n).arg(first));
    return true;
}

// Only the category "设备安装工程" gets the "2YD1" prefix; every other category, including an unknown
// one, gets "1YD1".
QString defaultPrefix(const QString& category) {
    return category == QStringLiteral("设备安装工程") ? QStringLiteral("2YD1") : QStringLiteral("1YD1");
}

} // namespace

namespace {

// Amounts and quantities beyond this are refused: their products with prices, rates and
// coefficients must stay finite (1e308 × 2 is Inf).
constexpr double kLargestFigure = 1e12;
// Adjustment rule IDs are whole numbers that a double holds exactly.
constexpr double kLargestId = 9007199254740992.0; // 2^53
// Whole-number parameters are codes and counts, read back as int.
constexpr double kLargestCode = 1e6;

// A value of the description as it is shown back in a message: cut, so that a huge bad value
// does not become a huge message.
QString shown(const QString& text) {
    // A text of up to 40 characters is shown whole; a 50-character text is cut to its first 40
    // plus "…", 41 characters in all.
    constexpr int kShown = 40;
    return text.size() <= kShown ? text : text.left(kShown) + QStringLiteral("…");
}

// Strings are quoted and cut like texts, and numbers use the shortest exact form. Arrays and
// objects are only named, so that a bad nested value cannot make the message large. The default
// case covers an absent (undefined) value.
QString shown(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return QLatin1Char('"') + shown(v.toString()) + QLatin1Char('"');
    case QJsonValue::Double:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("nothing");
    }
}

// Reads the typed values of one JSON object; the first problem is kept with its place.
class Reader {
public:
    explicit Reader(QString* error) : error_(error) {}
    bool ok() const { return ok_; }
    // Only the first failure writes into the caller's error; later ones just keep ok_ false. This
    // way the message names the earliest wrong place, and callers may read several values before
    // checking ok().
    bool fail(const QString& where, const QString& text) {
        if (ok_ && error_)
            *error_ = where + QLatin1Char(' ') + text;
        ok_ = false;
        return false;
    }

    // A text, or `fallback` when the key is absent.
    QString text(const QJsonObject& o, const QString& where, const QString& key,
                 const QString& fallback = {}) {
        // An absent key is not a failure. A present value of any other type records a failure and
        // still yields `fallback`.
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return fallback;
        if (!v.isString()) {
            fail(where + QLatin1Char('.') + key, QStringLiteral("must be a text, not ") + shown(v));
            return fallback;
        }
        return v.toString();
    }
    // A finite number from 0 to kLargestFigure, or `fallback` when absent.
    double figure(const QJsonObject& o, const QString& where, const QString& key, double fallback,
                  bool required = false) {
        // With `required`, an absent key fails; without it, the fallback is returned silently.
        const QJsonValue v = o.value(key);
        const QString at = where + QLatin1Char('.') + key;
        if (v.isUndefined()) {
            if (required)
                fail(at, QStringLiteral("is missing"));
            return fallback;
        }
        if (!v.isDouble()) {
            fail(at, QStringLiteral("must be a number, not ") + shown(v));
            return fallback;
        }
        const double d = v.toDouble();
        // Rejects NaN and infinities, negatives and anything above 1e12; 0 and exactly 1e12 pass,
        // while -1 and 1.5e12 fail.
        if (!std::isfinite(d) || d < 0 || d > kLargestFigure) {
            fail(at, QStringLiteral("must be a number from 0 to 1e12, not ") + shown(v));
            return fallback;
        }
        return d;
    }
    // A whole number out of `allowed`, or `fallback` when absent.
    int code(const QJsonObject& o, const QString& where, const QString& key, const QList<int>& allowed,
             int fallback) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return fallback;
        const QString at = where + QLatin1Char('.') + key;
        // A non-number becomes NaN, which equals no allowed code, and a fraction such as 10.5 also
        // matches none; both fall through to the failure, whose message lists the allowed codes,
        // e.g. "must be one of 0, 10, 20, not 15".
        const double d = v.isDouble() ? v.toDouble() : std::nan("");
        for (int a : allowed)
            if (d == a)
                return a;
        QStringList list;
        for (int a : allowed)
            list << QString::number(a);
        fail(at, QStringLiteral("must be one of %1, not %2").arg(list.join(QStringLiteral(", ")), shown(v)));
        return fallback;
    }
    // Absent gives an empty object. A value of the wrong type records a failure and returns what
    // toObject gives a non-object, an empty object, so a loop over the result does nothing.
    QJsonObject object(const QJsonObject& o, const QString& where, const QString& key) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return {};
        if (!v.isObject())
            fail(where + QLatin1Char('.') + key, QStringLiteral("must be an object, not ") + shown(v));
        return v.toObject();
    }
    QJsonArray array(const QJsonObject& o, const QString& where, const QString& key) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return {};
        if (!v.isArray())
            fail(where + QLatin1Char('.') + key, QStringLiteral("must be an array, not ") + shown(v));
        return v.toArray();
    }

private:
    QString* error_;
    bool ok_ = true;
};

// "a, b or c".
QString alternatives(const QStringList& list) {
    // One item is returned as it is and none as an empty text; {"A","B","C"} becomes "A, B or C".
    if (list.size() < 2)
        return list.join(QString());
    return list.mid(0, list.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + list.last();
}

QString joinedPlace(const QString& where, const QString& key) {
    return where.isEmpty() ? key : where + QLatin1Char('.') + key;
}

// A work parameter's value as stored, checked against its kind and its list.
bool parameterText(Reader& in, const QString& at, const WorkParameterDef& def, const QJsonValue& v,
                   QString& text) {
    // Text parameters must be JSON strings and are stored unchanged.
    if (def.type == ParameterType::Text) {
        if (!v.isString())
            return in.fail(at, QStringLiteral("must be a text, not ") + shown(v));
        text = v.toString();
        return true;
    }
    if (def.type == ParameterType::Boolean) {
        // Booleans accept true/false, the numbers 0, -1 and 1, and the strings "0" and "-1", which
        // are stored as given; the string "1" is refused.
        if (v.isBool()) {
            text = boolText(v.toBool());
            return true;
        }
        if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == -1 || v.toDouble() == 1)) {
            text = boolText(v.toDouble() != 0);
            return true;
        }
        if (v.isString() && (v.toString() == QLatin1String("0") || v.toString() == QLatin1String("-1"))) {
            text = v.toString();
            return true;
        }
        return in.fail(at, QStringLiteral("must be true or false, not ") + shown(v));
    }
    // Numeric kinds take a JSON number or a numeric string, trimmed, so " 3 " reads as 3; any
    // other value stays NaN and fails the range check below.
    double d = std::nan("");
    if (v.isDouble()) {
        d = v.toDouble();
    } else if (v.isString()) {
        bool ok = false;
        d = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            d = std::nan("");
    }
    if (!std::isfinite(d) || d < 0 || d > kLargestFigure)
        return in.fail(at, QStringLiteral("must be a number from 0 to 1e12, not ") + shown(v));
    // Integer parameters must be whole and at most 1e6: 2.5 and 2000000 fail, 3 passes.
    if (def.type == ParameterType::Integer && (d != std::floor(d) || d > kLargestCode))
        return in.fail(at, QStringLiteral("must be a whole number from 0 to 1000000, not ") + shown(v));
    const QString name = QString::fromLatin1(def.name);
    // xxSGDQ is an index into constructionAreas(): with five areas only 0 to 4 are accepted.
    if (name == QLatin1String("xxSGDQ") && d >= constructionAreas().size())
        return in.fail(
            at,
            QStringLiteral("must be a construction area 0 to %1, not ").arg(constructionAreas().size() - 1) +
                shown(v));
    // The number is stored with 15 significant digits, so 683.46 is saved as "683.46" rather than
    // a longer binary expansion.
    text = QString::number(d, 'g', 15);
    return true;
}

} // namespace

// Fails fast: the first problem found ends the parse, with `error` set. `out` is reset once the
// root object is known, so no values from an earlier description survive into the new one.
bool ProjectDescription::fromJson(const QByteArray& json, ProjectDescription& out, QString* error) {
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError)
        return fail(error,
                    QStringLiteral("JSON error at offset %1: %2").arg(parse.offset).arg(parse.errorString()));
    if (!doc.isObject())
        return fail(error, QStringLiteral("the description must be a JSON object"));
    Reader in(error);
    const QJsonObject root = doc.object();
    const QJsonObject project = in.object(root, QString(), QStringLiteral("project"));
    out = ProjectDescription{};
    const QString p = QStringLiteral("project");
    out.name = in.text(project, p, QStringLiteral("name")).trimmed();
    out.number = in.text(project, p, QStringLiteral("number"));
    out.stage = in.text(project, p, QStringLiteral("stage"), QStringLiteral("预算"));
    // Type errors are checked before emptiness, so a non-text name is reported as such and not as
    // "missing".
    if (!in.ok())
        return false;
    if (out.name.isEmpty())
        return fail(error, QStringLiteral("project.name is missing"));
    const QJsonArray works = in.array(root, QString(), QStringLiteral("works"));
    if (!in.ok())
        return false;
    if (works.isEmpty())
        return fail(error, QStringLiteral("works: at least one single work is needed"));
    // The lists the pages offer, so that a description accepts what a user can pick.
    const QList<int> categories = codesOf(materialCategories());
    const QList<int> sources = codesOf(supplySources());
    const QList<int>& blocks = table4Blocks();
    // A work without a category takes the first profession of this list.
    const QStringList professions = SetZYLB();
    for (int w = 0; w < works.size(); ++w) {
        const QString where = QStringLiteral("works[%1]").arg(w);
        if (!works[w].isObject())
            return fail(error, where + QStringLiteral(" must be an object, not ") + shown(works[w]));
        const QJsonObject o = works[w].toObject();
        WorkDescription work;
        work.name = in.text(o, where, QStringLiteral("name")).trimmed();
        work.number = in.text(o, where, QStringLiteral("number"));
        work.category = in.text(o, where, QStringLiteral("category"), professions.first());
        work.nature = in.text(o, where, QStringLiteral("nature"), QStringLiteral("新建工程"));
        work.quotaPrefix = in.text(o, where, QStringLiteral("quotaPrefix"), QString());
        if (!in.ok())
            return false;
        if (work.name.isEmpty())
            return fail(error, where + QStringLiteral(".name is missing"));
        // The category must be exactly one of the professions; the message lists them, e.g. "must
        // be A, B or C, not …".
        if (!professions.contains(work.category))
            return fail(error, where + QStringLiteral(".category must be ") + alternatives(professions) +
                                   QStringLiteral(", not ") + shown(QJsonValue(work.category)));
        // An absent or empty quotaPrefix gets the default of the category.
        if (work.quotaPrefix.isEmpty())
            work.quotaPrefix = defaultPrefix(work.category);
        const QJsonObject info = in.object(o, where, QStringLiteral("info"));
        // Only the info columns listed in kInfoColumns are accepted, and each value must be a
        // text. The key in the message is cut like any shown value.
        for (auto it = info.begin(); it != info.end(); ++it) {
            const QString at = joinedPlace(where + QStringLiteral(".info"), shown(it.key()));
            if (!kInfoColumns.contains(it.key()))
                return fail(error, at + QStringLiteral(" is not a field of a single work"));
            if (!it.value().isString())
                return fail(error, at + QStringLiteral(" must be a text, not ") + shown(it.value()));
            work.info.insert(it.key(), it.value().toString());
        }
        const QJsonObject parameters = in.object(o, where, QStringLiteral("parameters"));
        // Each key must name a known work parameter. Its value is turned into the stored text by
        // parameterText, which records its own failure.
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            const QString at = joinedPlace(where + QStringLiteral(".parameters"), shown(it.key()));
            const WorkParameterDef* def = findWorkParameter(it.key());
            if (!def)
                return fail(error, at + QStringLiteral(" is not a work parameter"));
            QString text;
            if (!parameterText(in, at, *def, it.value(), text))
                return false;
            work.parameters.insert(it.key(), text);
        }
        const QJsonArray table4 = in.array(o, where, QStringLiteral("table4"));
        // The loop stops once the Reader has failed. "block" is checked for presence here because
        // code() returns its fallback silently when a key is absent.
        for (int i = 0; in.ok() && i < table4.size(); ++i) {
            const QString at = where + QStringLiteral(".table4[%1]").arg(i);
            if (!table4[i].isObject())
                return fail(error, at + QStringLiteral(" must be an object, not ") + shown(table4[i]));
            const QJsonObject lo = table4[i].toObject();
            Table4Line line;
            if (!lo.contains(QStringLiteral("block")))
                return fail(error, at + QStringLiteral(".block is missing"));
            line.block = in.code(lo, at, QStringLiteral("block"), blocks, -1);
            line.name = in.text(lo, at, QStringLiteral("name")).trimmed();
            line.model = in.text(lo, at, QStringLiteral("model"));
            line.unit = in.text(lo, at, QStringLiteral("unit"));
            // Quantity is required; price and foreignPrice default to 0. Category and source
            // default to 0 without being checked against their lists, because the check only runs
            // on a present key.
            line.quantity = in.figure(lo, at, QStringLiteral("quantity"), 0, true);
            line.price = in.figure(lo, at, QStringLiteral("price"), 0);
            line.foreignPrice = in.figure(lo, at, QStringLiteral("foreignPrice"), 0);
            line.category = in.code(lo, at, QStringLiteral("category"), categories, 0);
            line.source = in.code(lo, at, QStringLiteral("source"), sources, 0);
            if (!in.ok())
                return false;
            if (line.name.isEmpty())
                return fail(error, at + QStringLiteral(".name is missing"));
            work.table4 << line;
        }
        const QJsonArray items = in.array(o, where, QStringLiteral("items"));
        for (int i = 0; in.ok() && i < items.size(); ++i) {
            const QString at = where + QStringLiteral(".items[%1]").arg(i);
            if (!items[i].isObject())
                return fail(error, at + QStringLiteral(" must be an object, not ") + shown(items[i]));
            const QJsonObject io = items[i].toObject();
            QuotaEntry entry;
            entry.number = in.text(io, at, QStringLiteral("number")).trimmed();
            entry.quantity = in.figure(io, at, QStringLiteral("quantity"), 0, true);
            const QJsonArray adjustments = in.array(io, at, QStringLiteral("adjustments"));
            if (!in.ok())
                return false;
            if (entry.number.isEmpty())
                return fail(error, at + QStringLiteral(".number is missing"));
            // A non-empty string is a rule description, and a whole number from 1 to 2^53 is a
            // rule ID. The ID is stored as qint64, so buildWork can tell the two apart by type.
            // For example, 12 is accepted as an ID, while 12.5, 0 and "" are refused.
            for (int k = 0; k < adjustments.size(); ++k) {
                const QJsonValue a = adjustments[k];
                const QString aat = at + QStringLiteral(".adjustments[%1]").arg(k);
                if (a.isString() && !a.toString().isEmpty()) {
                    entry.adjustments << a.toString();
                } else if (a.isDouble() && a.toDouble() >= 1 && a.toDouble() <= kLargestId &&
                           a.toDouble() == std::floor(a.toDouble())) {
                    entry.adjustments << QVariant(static_cast<qint64>(a.toDouble()));
                } else {
                    return fail(error, aat +
                                           QStringLiteral(" must be a rule ID (a whole number of 1 or more) "
                                                          "or a rule description, not ") +
                                           shown(a));
                }
            }
            work.items << entry;
        }
        if (!in.ok())
            return false;
        out.works << work;
    }
    return true;
}

// `recomputeAll` may be empty; buildWork and recomputeWork then do only their own computations.
ProjectBuilder::ProjectBuilder(TDM& dm, Database& management, CalcHooks* hooks,
                               std::function<void(WorkContext&)> recomputeAll)
    : dm_(dm), management_(management), hooks_(hooks), recomputeAll_(std::move(recomputeAll)) {}

// The description's parameters are written into the work before the driver is made and before any
// page is left.
bool ProjectBuilder::buildWork(Database& project, const WorkDescription& work, qint64 gcid, QString* error) {
    const IniFile config(dm_.paths().configFile());
    for (auto it = work.parameters.begin(); it != work.parameters.end(); ++it)
        SetWorkParameter(dm_, project, gcid, it.key(), it.value());

    CalcDriver driver(dm_, project, gcid, hooks_);
    driver.readProgramSettings(config);
    driver.setNumberPrefix(work.quotaPrefix);
    // Leaving the basic information of a new work, with its fields set.
    PageMarks& marks = driver.marks();
    marks.basicInfo = kMarkNewWork;
    marks.category = marks.nature = marks.area = marks.distance = kMarkChanged;
    driver.OnLeavePage(EditorPage::BasicInfo, EditorPage::Table3);
    driver.OnEnterPage(EditorPage::Table3);

    WorkContext& ctx = driver.context();
    // The first three characters of the prefix, e.g. "1YD1" gives "1YD", are passed to the lookup
    // with the full prefix.
    const QString letters = work.quotaPrefix.left(3);
    // The batch lives while items are entered and is reset at the end of this block, before Table
    // 3 is left; an early return destroys it too.
    auto tx = std::make_unique<WriteBatch>(project);
    for (const QuotaEntry& entry : work.items) {
        const QueryResult found = findQuotaItem(project, entry.number, work.quotaPrefix, letters);
        const qint64 libraryId = found.value(0, QStringLiteral("ID")).toLongLong();
        // A number not found in the library gives ID 0 and stops the build, naming the work and
        // the number.
        if (libraryId == 0)
            return fail(error, QStringLiteral("%1: quota item %2 is not in the quota library")
                                   .arg(shown(work.name), shown(entry.number)));
        // The blank line of a new work takes the first item, as in the grid.
        qint64 row =
            project
                .scalar(QStringLiteral("select ID from B3J where GCID=?1 and ZLID like 'LS%' order by PX "
                                       "limit 1"),
                        {gcid}, 0)
                .toLongLong();
        // The first blank line marked "LS", by position, receives the item when there is one;
        // otherwise the item is appended. A row of 0 or less from either path fails the build.
        if (row > 0)
            CopyLibraryQuotaItem(dm_, project, row, libraryId, ctx.variant.prefix);
        else
            row = appendQuotaItem(dm_, project, gcid, libraryId, ctx.variant.prefix);
        if (row <= 0)
            return fail(error, QStringLiteral("%1: quota item %2 could not be entered")
                                   .arg(shown(work.name), shown(entry.number)));
        // The quantity goes into the SL column of the current variant, e.g. prefix "X" writes XSL.
        // It is then recomputed as if it had been typed.
        project.exec(QStringLiteral("update B3J set %1SL=?2 where ID=?1").arg(ctx.variant.prefix),
                     {row, entry.quantity});
        RecomputeQuotaRow(ctx, row, QuotaRowEdit::Quantity);
        // The rules are looked up by the BH stored on the entered row. Every rule whose ID (for a
        // number) or SM (for a text) matches is selected, so a text shared by two rules selects
        // both. A wanted adjustment that matches no rule stops the build.
        if (!entry.adjustments.isEmpty()) {
            const QString bh =
                project.scalar(QStringLiteral("select BH from B3J where ID=?1"), {row}).toString();
            std::vector<AdjustmentRule> rules = adjustmentRules(management_, bh);
            for (const QVariant& wanted : entry.adjustments) {
                bool matched = false;
                for (AdjustmentRule& r : rules) {
                    const bool hit = wanted.typeId() == QMetaType::LongLong ? r.ID == wanted.toLongLong()
                                                                            : r.SM == wanted.toString();
                    if (hit) {
                        r.SZ = true;
                        matched = true;
                    }
                }
                if (!matched)
                    return fail(error,
                                QStringLiteral("%1: quota item %2 has no adjustment %3")
                                    .arg(shown(work.name), shown(entry.number), shown(wanted.toString())));
            }
            if (!ApplyQuotaAdjustments(ctx, row, rules))
                return fail(error, QStringLiteral("%1: the adjustments of %2 could not be applied")
                                       .arg(shown(work.name), shown(entry.number)));
        }
        // Each entered item marks Table 3 and 3A as changed, as an edit in the grid would.
        marks.table3 = marks.table3A = kMarkChanged;
    }
    // Blank lines left over are removed and the Table 3 totals computed before the batch ends. The
    // marks are set again so that the leave below runs even for a work without items.
    deleteBlankLines(dm_, project, gcid);
    ComputeTable3Totals(ctx);
    tx.reset();
    marks.table3 = marks.table3A = kMarkChanged;
    driver.OnLeavePage(EditorPage::Table3, EditorPage::Table4Domestic);

    // Table 4: the lines of each list, then leaving the domestic and the
    // imported page.
    bool domestic = false, imported = false;
    // Each line is appended in description order, and a return of 0 stops the build. Blocks 30 to
    // 59 count as imported and all others as domestic, so block 40 is imported and block 60
    // domestic.
    for (const Table4Line& line : work.table4) {
        if (appendTable4Line(project, gcid, line, error) == 0)
            return false;
        (line.block >= 30 && line.block < 60 ? imported : domestic) = true;
    }
    // Only a list that received lines is left, and domestic is left before imported, which is the
    // page order.
    if (domestic) {
        marks.table4Domestic = kMarkChanged;
        driver.OnLeavePage(EditorPage::Table4Domestic, EditorPage::Table4Imported);
    }
    if (imported) {
        marks.table4Imported = kMarkChanged;
        driver.OnLeavePage(EditorPage::Table4Imported, EditorPage::Table2);
    }
    // Then the whole budget of the work, as visiting every page leaves it.
    if (recomputeAll_)
        recomputeAll_(ctx);
    return true;
}

// Returns null when either the copy or the library file cannot be opened. The library file is
// chosen from the management database by the quota edition configured in the program's settings.
std::unique_ptr<Database> ProjectBuilder::openWithLibrary(const QString& copy, LinkedQuotaLibrary& library,
                                                          QString* error) {
    auto project = Database::open(copy, error);
    if (!project)
        return nullptr;
    const QString libraryFile =
        quotaLibraryFile(management_, configuredQuotaEdition(IniFile(dm_.paths().configFile())), dm_.files());
    if (!library.open(dm_, *project, libraryFile, error))
        return nullptr;
    return project;
}

// The template is decrypted into a working copy; an empty path means it could not be read.
bool ProjectBuilder::build(const ProjectDescription& description, const QString& outputFile, QString* error) {
    const QString copy = dm_.DecDataFile(dm_.paths().program(QStringLiteral("BZ/XM.bxm")));
    if (copy.isEmpty())
        return fail(error, QStringLiteral("the project template BZ/XM.bxm cannot be read"));
    ScopedFile cleanup(copy);
    // The library unlinks from the connection before the connection closes.
    std::unique_ptr<Database> project;
    LinkedQuotaLibrary library;
    project = openWithLibrary(copy, library, error);
    if (!project)
        return false;
    // The counters are reset so that failedStatements at the end counts only the statements of
    // this build.
    project->resetFailures();
    management_.resetFailures();
    const IniFile config(dm_.paths().configFile());

    const QString version = TDM::GetFileVerSion();
    const WorkDescription& first = description.works.first();
    // The first work is written together with the project rows, and the others are added after it.
    // Their IDs are collected in description order, so ids[i] belongs to works[i]; an ID of 0
    // stops the build.
    const int firstId = ProjectRows::writeNewProjectRows(*project, nullptr, first.name, dm_.userName, version,
                                                         QString(), error);
    if (firstId == 0)
        return false;
    QList<qint64> ids{firstId};
    for (int i = 1; i < description.works.size(); ++i) {
        const int id = ProjectRows::addWork(*project, description.works[i].name, dm_.userName, version,
                                            QString(), error);
        if (id == 0)
            return false;
        ids << id;
    }
    for (int i = 0; i < description.works.size(); ++i) {
        const WorkDescription& w = description.works[i];
        // The work row is read back and overwritten with the description's fields. Info fields
        // absent from the description keep the values just read.
        WorkInfo info = ProjectRows::readWork(*project, int(ids[i]));
        info.XMMC = w.name;
        info.XMBH = w.number;
        info.ZYLB = w.category;
        info.GCXZ = w.nature;
        for (auto it = w.info.begin(); it != w.info.end(); ++it) {
            const QString& k = it.key();
            // fields and names are in the same order, so index f pairs a column name with its
            // member. Every key fromJson accepts appears in names.
            QString* fields[] = {&info.ZYDH, &info.JSDW, &info.SGDW, &info.SJDW, &info.BZDW, &info.SJFZ,
                                 &info.SJZH, &info.SHR,  &info.SHZH, &info.BZR,  &info.BZZH, &info.SBCLK};
            const char* names[] = {"ZYDH", "JSDW", "SGDW", "SJDW", "BZDW", "SJFZ",
                                   "SJZH", "SHR",  "SHZH", "BZR",  "BZZH", "SBCLK"};
            for (size_t f = 0; f < std::size(names); ++f)
                if (k == QLatin1String(names[f]))
                    *fields[f] = it.value();
        }
        if (!ProjectRows::saveWork(*project, info, version, error))
            return false;
        // Parameters are seeded from the program's settings before buildWork writes the
        // description's own parameters.
        seedWorkParameters(dm_, *project, ids[i], config);
        if (!buildWork(*project, w, ids[i], error))
            return false;
    }
    ProjectInfo info;
    info.name = description.name;
    info.number = description.number;
    info.stage = description.stage;
    if (!ProjectRows::updateProjectRow(*project, info, error))
        return false;
    // The variants are copied forward before the failure check, so statements failing there also
    // prevent writing.
    copyVariantsForward(dm_, *project, Variant::fromConfig(config).prefix);
    if (failedStatements(*project, management_, error))
        return false;
    // The library is unlinked and the connection closed before the copy is encrypted to the output
    // path.
    library.close();
    project.reset();
    if (!dm_.EncDataFile(copy, QFileInfo(outputFile).absoluteFilePath(), false))
        return fail(error, QStringLiteral("%1: the project file could not be written: %2")
                               .arg(outputFile, dm_.files().lastWriteError()));
    return true;
}

// All quota rows are recomputed first. With recomputeAll_ that function does the rest; otherwise
// the totals are computed and Table 3 is left to Table 2 with all four Table 3 marks changed.
// Every path returns true.
bool ProjectBuilder::recomputeWork(Database& project, qint64 gcid) {
    CalcDriver driver(dm_, project, gcid, hooks_);
    driver.readProgramSettings(IniFile(dm_.paths().configFile()));
    WorkContext& ctx = driver.context();
    RecomputeAllQuotaRows(ctx);
    if (recomputeAll_) {
        recomputeAll_(ctx);
        return true;
    }
    ComputeTable3Totals(ctx);
    PageMarks& marks = driver.marks();
    marks.table3 = marks.table3A = marks.table3B = marks.table3C = kMarkChanged;
    driver.OnLeavePage(EditorPage::Table3, EditorPage::Table2);
    return true;
}

// When `times` is null, the phases are timed into a local, so `t` always refers to something.
bool ProjectBuilder::recalc(const QString& file, QString* error, RecalcTimes* times) {
    QElapsedTimer timer;
    timer.start();
    RecalcTimes local;
    RecalcTimes& t = times ? *times : local;
    const QString absolute = QFileInfo(file).absoluteFilePath();
    const QString copy = dm_.DecDataFile(absolute);
    if (copy.isEmpty())
        return fail(error, QStringLiteral("%1: not a readable project file").arg(file));
    ScopedFile cleanup(copy);
    QElapsedTimer checkTimer;
    checkTimer.start();
    const QString problem = checkProjectFile(dm_, copy);
    // t.check covers only the file check, while t.open, taken from the main timer, includes
    // decryption, the check and the opening.
    t.check = checkTimer.elapsed();
    // A refused file is left untouched: nothing is written back.
    if (!problem.isEmpty())
        return fail(
            error,
            QStringLiteral("%1: the project is refused: %2; the file was left as it is").arg(file, problem));
    // The library unlinks from the connection before the connection closes.
    std::unique_ptr<Database> project;
    LinkedQuotaLibrary library;
    project = openWithLibrary(copy, library, error);
    if (!project)
        return false;
    project->resetFailures();
    management_.resetFailures();
    const IniFile config(dm_.paths().configFile());
    // restart returns the time since the last start and begins again, so open, recompute and save
    // are consecutive phases.
    t.open = timer.restart();
    // Only JBXX rows whose XM is false are recomputed, in position order; the project row is then
    // rewritten from what it reads.
    const QueryResult works = project->query(QStringLiteral("select ID from JBXX where not XM order by PX"));
    for (const auto& row : works.rows)
        recomputeWork(*project, row[0].toLongLong());
    if (!ProjectRows::updateProjectRow(*project, ProjectRows::readProject(*project), error))
        return false;
    t.recompute = timer.restart();
    copyVariantsForward(dm_, *project, Variant::fromConfig(config).prefix);
    // On failure the message is prefixed with the file name, so a batch over several files shows
    // which file failed.
    if (failedStatements(*project, management_, error)) {
        if (error)
            *error = file + QStringLiteral(": ") + *error;
        return false;
    }
    library.close();
    project.reset();
    // The recomputed copy is encrypted back over the same absolute path it was read from.
    if (!dm_.EncDataFile(copy, absolute, false))
        return fail(error, QStringLiteral("%1: the project file could not be written: %2")
                               .arg(file, dm_.files().lastWriteError()));
    t.save = timer.elapsed();
    return true;
}

// Works alternate: even indexes are line works using "1YD%" items and odd ones are equipment works
// using "2YD%". Names are zero-padded to three digits, so w=0 gives 单项工程001.
ProjectDescription ProjectBuilder::generate(Database& library, int works, int items, int table4Lines) {
    ProjectDescription d;
    d.name = QStringLiteral("生成项目（%1个单项工程，每个%2条定额）").arg(works).arg(items);
    const QueryResult line =
        library.query(QStringLiteral("select BH from deB where BH like '1YD%' order by PX"));
    const QueryResult equipment =
        library.query(QStringLiteral("select BH from deB where BH like '2YD%' order by PX"));
    for (int w = 0; w < works; ++w) {
        WorkDescription work;
        const bool isEquipment = w % 2 == 1;
        const QueryResult& source = isEquipment ? equipment : line;
        work.name = QStringLiteral("单项工程%1").arg(w + 1, 3, 10, QLatin1Char('0'));
        work.category = isEquipment ? QStringLiteral("设备安装工程") : QStringLiteral("线路管道工程");
        work.quotaPrefix = defaultPrefix(work.category);
        // Items cycle through the library numbers, wrapping with the modulo, and quantities follow
        // 1+(i*7)%50, so i=8 gives 1+56%50=7. An empty library list gives no items.
        for (int i = 0; i < items && !source.rows.empty(); ++i) {
            QuotaEntry e;
            e.number = source.rows[size_t(i) % source.rows.size()][0].toString();
            e.quantity = 1 + (i * 7) % 50;
            work.items << e;
        }
        // Table 4 lines: materials of every category and both sources, installed and
        // non-installed equipment, imported equipment in foreign currency and small building
        // works, in a fixed rotation so that every list of the work's kind has lines.
        static const int lineBlocks[] = {0, 0, 0, 0, 0, 0, 10, 20, 60};
        // The line rotation has no imported block, so only equipment works can set `foreign`.
        static const int equipmentBlocks[] = {0, 0, 0, 10, 10, 20, 40, 50, 60};
        static const int categories[] = {10, 20, 30, 40, 50, 60};
        bool foreign = false;
        // Blocks follow i%9; for an equipment work, i=6 gives block 40, which is imported, with
        // foreign price 100+(6*37)%900=322. Only block 0 lines get a category,
        // categories[(i/9)%6], so i 0 to 8 give 10 and i 9 to 17 give 20. Sources alternate 10 for
        // even i and 20 for odd i.
        for (int i = 0; i < table4Lines; ++i) {
            Table4Line t;
            t.block = isEquipment ? equipmentBlocks[i % 9] : lineBlocks[i % 9];
            t.name = QStringLiteral("生成%1").arg(i + 1);
            t.model = QStringLiteral("规格%1").arg(i % 17);
            t.unit = t.block == 0 ? QStringLiteral("m") : QStringLiteral("台");
            t.quantity = 1 + (i * 13) % 40;
            if (t.block >= 30 && t.block < 60) {
                t.foreignPrice = 100 + (i * 37) % 900;
                foreign = true;
            } else {
                t.price = 10 + (i * 29) % 2000;
            }
            if (t.block == 0)
                t.category = categories[(i / 9) % 6];
            t.source = i % 2 ? 20 : 10;
            work.table4 << t;
        }
        // A work with any imported line also gets b4YJQC, a currency and a rate, so its foreign
        // prices can be converted.
        if (foreign) {
            work.parameters.insert(QStringLiteral("b4YJQC"), boolText(true));
            work.parameters.insert(QStringLiteral("b4WBBZ"), QStringLiteral("美元"));
            work.parameters.insert(QStringLiteral("b4WBHL"), QStringLiteral("683.46"));
        }
        // Any Table 4 lines turn on b4BAZSB, the non-installed equipment list, and b5XXJZF, so the
        // rotation's block 20 lines have a list in use.
        if (table4Lines > 0) {
            work.parameters.insert(QStringLiteral("b4BAZSB"), boolText(true));
            work.parameters.insert(QStringLiteral("b5XXJZF"), boolText(true));
        }
        d.works << work;
    }
    return d;
}

} // namespace quarno
