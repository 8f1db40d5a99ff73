/*
 * Opens a material library by decoding its stored file into a working copy through TDM, checks
 * that table SCB has every column the reader needs, and answers searches and lookups against that
 * copy. The free functions turn typed search text into a LIKE condition with bound values, and
 * turn query rows into LibraryItem values in the fixed order of libraryItemColumns. items and find
 * return empty results until open succeeds. Every failure inside open closes again, so no
 * half-opened state is kept, and the price digit count falls back to 2.
 */
#include "MaterialLibrary.h"

#include "TDM.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace quarno {

// Splits on runs of whitespace, ASCII commas and full-width commas and drops empty pieces; for
// example "钢筋  ,ab，c" gives three words.
QStringList librarySearchWords(const QString& text) {
    // Unicode blanks too: a Chinese input method types the full-width blank.
    static const QRegularExpression separators(QStringLiteral("[\\s,，]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return text.split(separators, Qt::SkipEmptyParts);
}

// Puts a backslash before \, % and _ so each matches itself under ESCAPE '\'; for example "5%_a"
// becomes "5\%\_a".
QString likeEscaped(const QString& word) {
    QString out;
    out.reserve(word.size() + 4);
    for (const QChar c : word) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Each word must match either the name column or the upper-cased code column, and the words are
// joined with AND. Two binds per word are appended in placeholder order, so binds must not be
// null. No words gives an empty condition, which items reads as no filter.
QString librarySearchCondition(const QStringList& words, const QString& nameColumn, const QString& codeColumn,
                               QVariantList* binds) {
    QStringList conditions;
    for (const QString& w : words) {
        if (w.isEmpty())
            continue;
        conditions << QStringLiteral("(%1 LIKE ? ESCAPE '\\' OR upper(%2) LIKE ? ESCAPE '\\')")
                          .arg(nameColumn, codeColumn);
        // The code pattern is upper-cased after escaping so it compares against upper() of the
        // column; the added backslashes are unaffected.
        const QString escaped = likeEscaped(w);
        *binds << QStringLiteral("%") + escaped + QStringLiteral("%")
               << QStringLiteral("%") + escaped.toUpper() + QStringLiteral("%");
    }
    return conditions.join(QStringLiteral(" AND "));
}

QString libraryItemColumns() {
    return QStringLiteral("ID,DH,MC,GG,DW,JG,LB,LY,FL,BeiZhu,ZJF,PX");
}

// Columns are read by position, so the select list must be libraryItemColumns in exactly that
// order.
QList<LibraryItem> readLibraryItems(const QueryResult& r) {
    QList<LibraryItem> out;
    out.reserve(int(r.size()));
    for (const QVariantList& row : r.rows) {
        LibraryItem it;
        it.id = row[0].toLongLong();
        it.dh = row[1].toString();
        it.mc = row[2].toString();
        it.gg = row[3].toString();
        it.dw = row[4].toString();
        it.jg = row[5].toDouble();
        it.lb = row[6].toInt();
        it.ly = row[7].toInt();
        it.fl = row[8].toString();
        it.beiZhu = row[9].toString();
        it.zjf = row[10].toString();
        it.px = row[11].toInt();
        out << it;
    }
    return out;
}

namespace {

// A library name names a file inside the library folder and nothing else.
bool isPlainName(const QString& name) {
    static const QRegularExpression refused(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
    // Blank names, a leading dot and any separator, wildcard or control character are refused
    // before the name is joined into a path.
    return !name.trimmed().isEmpty() && !name.startsWith(QLatin1Char('.')) && !refused.match(name).hasMatch();
}

} // namespace

MaterialLibraryCopy::~MaterialLibraryCopy() {
    close();
}

// The connection is released before file_, and priceDigits_ returns to its default of 2.
void MaterialLibraryCopy::close() {
    db_.reset();
    file_.reset();
    name_.clear();
    priceDigits_ = 2;
}

bool MaterialLibraryCopy::open(TDM& dm, const QString& libraryName, QString* error) {
    close();
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("不能打开材料库“%1”：%2").arg(libraryName, why);
        close();
        return false;
    };
    if (!isPlainName(libraryName))
        return fail(QStringLiteral("名称不是文件名。"));
    const QString stored = dm.paths().program(kMaterialLibraryFolder + libraryName + QStringLiteral(".txsc"));
    if (!QFileInfo(stored).isFile())
        return fail(QStringLiteral("文件不存在。"));
    QString problem;
    const QString copy = dm.DecDataFile(stored, &problem);
    if (copy.isEmpty())
        return fail(problem);
    file_.emplace(copy);
    db_ = Database::open(copy, &problem);
    if (!db_)
        return fail(problem);
    // The check is case-insensitive and runs before any query, so readLibraryItems never indexes a
    // column the table lacks.
    const QStringList columns = db_->columnsOf(QStringLiteral("SCB"));
    for (const QString& c : libraryItemColumns().split(QLatin1Char(','))) {
        if (!columns.contains(c, Qt::CaseInsensitive))
            return fail(QStringLiteral("缺少 SCB.%1。").arg(c));
    }
    if (db_->hasTable(QStringLiteral("XSW"))) {
        const QueryResult ws = db_->query(QStringLiteral("SELECT WS FROM XSW LIMIT 1"));
        if (!ws.ok)
            return fail(ws.error);
        // Only the first row of XSW counts, and its value is clamped to 0..8; for example 12 gives
        // 8. Without XSW or a row, 2 stays.
        if (!ws.isEmpty())
            priceDigits_ = std::clamp(ws.rows[0][0].toInt(), 0, 8);
    }
    name_ = libraryName;
    return true;
}

QList<LibraryItem> MaterialLibraryCopy::items(const QString& searchText) const {
    if (!db_)
        return {};
    QVariantList binds;
    const QString condition = librarySearchCondition(librarySearchWords(searchText), QStringLiteral("MC"),
                                                     QStringLiteral("ZJF"), &binds);
    QString sql = QStringLiteral("SELECT %1 FROM SCB").arg(libraryItemColumns());
    if (!condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition;
    // ID breaks ties in PX so the order is stable.
    sql += QStringLiteral(" ORDER BY PX, ID");
    return readLibraryItems(db_->query(sql, binds));
}

std::optional<LibraryItem> MaterialLibraryCopy::find(const QString& mc, const QString& gg) const {
    if (!db_)
        return std::nullopt;
    // An empty gg leaves GG out of the match instead of matching an empty GG; among several
    // matches the lowest PX, then the lowest ID, is returned.
    const QueryResult r =
        gg.isEmpty()
            ? db_->query(QStringLiteral("SELECT %1 FROM SCB WHERE MC=?1 ORDER BY PX, ID LIMIT 1")
                             .arg(libraryItemColumns()),
                         {mc})
            : db_->query(QStringLiteral("SELECT %1 FROM SCB WHERE MC=?1 AND GG=?2 ORDER BY PX, ID LIMIT 1")
                             .arg(libraryItemColumns()),
                         {mc, gg});
    const QList<LibraryItem> found = readLibraryItems(r);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

} // namespace quarno
