/*
 * Reads a spreadsheet into the rows of 表三甲 (B3J), the 表四 lists (B4) or the equipment and materials
 * library (SCB). stage copies the sheet into a temporary table with one TEXT column per sheet
 * column, where ID and XH are both the 1-based sheet row. fields_ records which field word each
 * column carries; it is filled by detectColumns, applyScheme or setField, and saveScheme writes it
 * out to the mode's scheme file. prepare turns the staged rows into cleaned cells in the order of
 * the mode's field list, and importRows hands them to importTable3A, importTable4 or
 * importLibrary, each writing inside one AllOrNothing and checking the connection's failure count
 * before committing. Staging must come first: the other steps return early or empty while nothing
 * is staged.
 */
#include "SpreadsheetImport.h"

#include "Formula.h"
#include "SheetReader.h"
#include "TDM.h"
#include "Table3Editing.h"
#include "Table3Records.h"
#include "Table4Entry.h"
#include "Table4Lines.h"
#include "TextCodec.h"
#include "TextUtils.h"
#include "UserPrompt.h"
#include "WorkParameters.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>
#include <limits>
#include <tuple>

namespace quarno {

namespace {

// These words serve at once as the field names of importModeInfo, the words stored in scheme lines
// and the fields that detection assigns, so changing one changes what saved schemes match.
const QString kNumber = QStringLiteral("编号");
const QString kName = QStringLiteral("名称");
const QString kModel = QStringLiteral("规格");
const QString kUnit = QStringLiteral("单位");
const QString kQuantity = QStringLiteral("数量");
const QString kLabour = QStringLiteral("工日");
const QString kPrice = QStringLiteral("单价");
const QString kCategory = QStringLiteral("类别");
const QString kSource = QStringLiteral("来源");
const QString kClass = QStringLiteral("分类");
const QString kRemark = QStringLiteral("备注");
const QString kChineseName = QStringLiteral("中名");
const QString kForeignName = QStringLiteral("外名");
const QString kForeignPrice = QStringLiteral("外币");
const QString kYuanPrice = QStringLiteral("人币");

// Ends every column title, and applyScheme strips it again when it reads a saved line.
const QString kArrow = QStringLiteral("↓");

// Characters a heading may be spaced out with ("单  位", full-width blanks included).
QString compact(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

// The value of a column numeral of the standard forms: the Roman numeral characters Ⅰ…Ⅹ, their
// letter forms I…X and the digits 1…10. `roman` tells the character form, which can stand
// nowhere else; 0 for any other text.
int numeralValue(const QString& cell, bool* roman) {
    // Letter forms are looked up by position in this list, so "IV" gives 4; a single Roman numeral
    // character (U+2160 to U+2169) maps straight to 1 to 10.
    static const QStringList letters = {QStringLiteral("I"),   QStringLiteral("II"),   QStringLiteral("III"),
                                        QStringLiteral("IV"),  QStringLiteral("V"),    QStringLiteral("VI"),
                                        QStringLiteral("VII"), QStringLiteral("VIII"), QStringLiteral("IX"),
                                        QStringLiteral("X")};
    *roman = false;
    const QString t = compact(cell);
    if (t.size() == 1 && t[0].unicode() >= 0x2160 && t[0].unicode() <= 0x2169) {
        *roman = true;
        return t[0].unicode() - 0x2160 + 1;
    }
    const int letter = letters.indexOf(t);
    if (letter >= 0)
        return letter + 1;
    bool ok = false;
    const int digit = t.toInt(&ok);
    // The text must be the digit's own canonical form, so "01", "+3" or "11" give 0.
    if (ok && digit >= 1 && digit <= 10 && t == QString::number(digit))
        return digit;
    return 0;
}

// The column-number row of a standard form ("Ⅰ Ⅱ Ⅲ …", "1 2 3 …"): at least three numerals and
// nothing else, increasing from left to right. `row` is a staged row: ID, XH, then the cells.
bool isColumnNumberRow(const QVariantList& row) {
    // Cells from index 2 on are the sheet's, and blanks are skipped. Any other text gives 0, which
    // is never above `last`, so the row fails. Values must rise but may skip: "1 3 5" passes,
    // while "1 2 2" and "1 2" do not.
    int count = 0, last = 0;
    for (int c = 2; c < row.size(); ++c) {
        const QString t = compact(row[c].toString());
        if (t.isEmpty())
            continue;
        bool roman = false;
        const int v = numeralValue(t, &roman);
        if (v <= last)
            return false;
        last = v;
        ++count;
    }
    return count >= 3;
}

// A detection test: a column numeral (0 for none) or heading texts, and the field it gives.
struct Test {
    // A `numeral` above 0 matches the numeral printed over the column; otherwise a compacted cell
    // must equal one of `texts` exactly.
    int numeral = 0;
    QStringList texts;
    QString field;
};

// The numeral each standard form prints over each field's column, per mode, with a few fields
// still found by heading words. List order matters, because a column takes the first test that
// holds. The library mode has none, so its detection goes straight to headings.
QList<Test> numeralTests(ImportMode mode) {
    switch (mode) {
    case ImportMode::Table3A:
        return {{2, {}, kNumber},   {3, {}, kName},   {4, {}, kUnit},
                {5, {}, kQuantity}, {6, {}, kLabour}, {0, {kRemark}, kRemark}};
    case ImportMode::Table4Materials:
    case ImportMode::Table4Equipment: {
        QList<Test> t = {{9, {}, kNumber},   {2, {}, kName},  {3, {}, kModel}, {4, {}, kUnit},
                         {5, {}, kQuantity}, {6, {}, kPrice}, {8, {}, kRemark}};
        if (mode == ImportMode::Table4Materials)
            t += QList<Test>{{0, {kCategory}, kCategory}, {0, {kSource}, kSource}};
        return t;
    }
    case ImportMode::Table4Imported:
        return {{2, {}, kChineseName},   {3, {}, kForeignName},  {4, {}, kUnit},
                {5, {}, kQuantity},      {6, {}, kForeignPrice}, {7, {}, kYuanPrice},
                {0, {kNumber}, kNumber}, {0, {kRemark}, kRemark}};
    case ImportMode::Library:
        break;
    }
    return {};
}

// Heading synonyms shared by several modes; the heading tests compare compacted cells to them
// exactly.
const QStringList& numberHeadings() {
    static const QStringList l = {QStringLiteral("编号"), QStringLiteral("编码"), QStringLiteral("代号")};
    return l;
}
const QStringList& nameHeadings() {
    static const QStringList l = {QStringLiteral("名称"), QStringLiteral("材料名称"),
                                  QStringLiteral("设备名称")};
    return l;
}
const QStringList& modelHeadings() {
    static const QStringList l = {QStringLiteral("规格"), QStringLiteral("规格程式"),
                                  QStringLiteral("规格型号"), QStringLiteral("取定规格")};
    return l;
}
const QStringList& priceHeadings() {
    static const QStringList l = {QStringLiteral("单价"), QStringLiteral("价格"), QStringLiteral("市场价格")};
    return l;
}

// The heading words of the library lists: the tests of mode 5, and the tests the other modes
// fall back on when a sheet has no column-number row.
QList<Test> headingTests(ImportMode mode) {
    switch (mode) {
    case ImportMode::Table3A:
        return {{0, {QStringLiteral("定额编号"), QStringLiteral("编号"), QStringLiteral("定额号")}, kNumber},
                {0, {QStringLiteral("项目名称"), QStringLiteral("名称"), QStringLiteral("子目名称")}, kName},
                {0, {kUnit}, kUnit},
                {0, {kQuantity, QStringLiteral("工程量")}, kQuantity},
                {0, {kLabour, QStringLiteral("技工工日"), QStringLiteral("单位工日")}, kLabour},
                {0, {kRemark}, kRemark}};
    case ImportMode::Table4Materials:
    case ImportMode::Table4Equipment: {
        QList<Test> t = {{0, numberHeadings(), kNumber}, {0, nameHeadings(), kName},
                         {0, modelHeadings(), kModel},   {0, {kUnit}, kUnit},
                         {0, {kQuantity}, kQuantity},    {0, priceHeadings(), kPrice},
                         {0, {kRemark}, kRemark}};
        if (mode == ImportMode::Table4Materials)
            t += QList<Test>{{0, {kCategory}, kCategory}, {0, {kSource}, kSource}};
        return t;
    }
    case ImportMode::Table4Imported:
        return {{0, numberHeadings(), kNumber},
                {0, {kChineseName, QStringLiteral("中文名称"), kName}, kChineseName},
                {0, {kForeignName, QStringLiteral("外文名称")}, kForeignName},
                {0, {kUnit}, kUnit},
                {0, {kQuantity}, kQuantity},
                {0, {kForeignPrice, QStringLiteral("外币单价")}, kForeignPrice},
                {0, {kYuanPrice, QStringLiteral("人民币"), QStringLiteral("人民币单价")}, kYuanPrice},
                {0, {kRemark}, kRemark}};
    case ImportMode::Library:
        return {{0, numberHeadings(), kNumber}, {0, nameHeadings(), kName},
                {0, modelHeadings(), kModel},   {0, {kUnit}, kUnit},
                {0, priceHeadings(), kPrice},   {0, {kCategory}, kCategory},
                {0, {kSource}, kSource},        {0, {kClass}, kClass},
                {0, {kRemark}, kRemark}};
    }
    return {};
}

QString joined(const QStringList& words) {
    return words.join(QStringLiteral("、"));
}

} // namespace

// The five descriptions are function statics, so the returned reference stays valid. `fields`
// fixes the order of cells in prepare and the words that setField and schemes accept; the last
// list holds the key fields that missingKeyFields asks for. Any mode not listed falls to the
// library.
const ImportModeInfo& importModeInfo(ImportMode mode) {
    static const ImportModeInfo table3A{QStringLiteral(" - 表三甲"),
                                        QStringLiteral("读Excel方案(表三甲).dat"),
                                        {kNumber, kName, kUnit, kQuantity, kLabour, kRemark},
                                        {kNumber, kName}};
    static const ImportModeInfo materials{
        QStringLiteral(" - 表四甲主材"),
        QStringLiteral("读Excel方案(表四甲主材).dat"),
        {kNumber, kName, kModel, kUnit, kQuantity, kPrice, kCategory, kSource, kRemark},
        {kName}};
    static const ImportModeInfo equipment{QStringLiteral(" - 表四甲设备"),
                                          QStringLiteral("读Excel方案(表四甲设备).dat"),
                                          {kNumber, kName, kModel, kUnit, kQuantity, kPrice, kRemark},
                                          {kName}};
    static const ImportModeInfo imported{
        QStringLiteral(" - 表四乙"),
        QStringLiteral("读Excel方案(表四乙).dat"),
        {kNumber, kChineseName, kForeignName, kUnit, kQuantity, kForeignPrice, kYuanPrice, kRemark},
        {kChineseName}};
    static const ImportModeInfo library{
        QStringLiteral(" - 设备材料库"),
        QStringLiteral("读Excel方案(设备材料库).dat"),
        {kNumber, kName, kModel, kUnit, kPrice, kCategory, kSource, kClass, kRemark},
        {kName}};
    switch (mode) {
    case ImportMode::Table3A:
        return table3A;
    case ImportMode::Table4Materials:
        return materials;
    case ImportMode::Table4Equipment:
        return equipment;
    case ImportMode::Table4Imported:
        return imported;
    case ImportMode::Library:
        break;
    }
    return library;
}

// Entry 3 maps to materials, entries 13 and 23 to equipment, and entries 33, 43 and 53 to
// imported; any other entry gives false and leaves `mode` unset.
bool table4ImportMode(int entry, ImportMode* mode) {
    switch (entry) {
    case 3:
        *mode = ImportMode::Table4Materials;
        return true;
    case 13:
    case 23:
        *mode = ImportMode::Table4Equipment;
        return true;
    case 33:
    case 43:
    case 53:
        *mode = ImportMode::Table4Imported;
        return true;
    default:
        return false;
    }
}

// Text that is empty, that parseNumber rejects or that is not finite gives false and leaves
// `value` unchanged; "1,234.5" reads as 1234.5.
bool readSheetNumber(const QString& text, double* value) {
    QString t = text.trimmed();
    // Grouped only in threes, so "1,2" (a list, or a decimal comma) is not taken for 12.
    static const QRegularExpression grouped(QStringLiteral("^[+-]?\\d{1,3}(,\\d{3})+(\\.\\d*)?$"));
    if (t.contains(QLatin1Char(',')) && grouped.match(t).hasMatch())
        t.remove(QLatin1Char(','));
    double v = 0;
    if (t.isEmpty() || !parseNumber(t, v) || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Every whitespace character and the zero-width marks are dropped, so "1YD3 - 002" becomes
// "1YD3-002" and an all-blank text becomes empty.
QString cleanQuotaNumber(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Zero-width blanks come along with text copied from web pages and word processors.
        const char16_t u = c.unicode();
        if (c.isSpace() || (u >= 0x200B && u <= 0x200D) || u == 0x2060 || u == 0xFEFF)
            continue;
        out += c;
    }
    return out;
}

namespace {

// ASCII digits only, whereas QChar::isDigit would also accept full-width and other scripts'
// digits.
bool isDigitChar(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

constexpr qint64 kFar = std::numeric_limits<qint64>::max();

// The number written by the digits from `at` on; -1 when no digit stands there.
qint64 digitRunAt(const QString& s, int at) {
    if (at >= s.size() || !isDigitChar(s[at]))
        return -1;
    qint64 v = 0;
    for (int i = at; i < s.size() && isDigitChar(s[i]); ++i)
        v = qMin<qint64>(v * 10 + (s[i].unicode() - '0'), qint64(1) << 50);
    return v;
}

// The last number in `s` (the serial of "1YD3-002"); -1 when it has no digit.
qint64 lastDigitRun(const QString& s) {
    int end = int(s.size());
    while (end > 0 && !isDigitChar(s[end - 1]))
        --end;
    int start = end;
    while (start > 0 && isDigitChar(s[start - 1]))
        --start;
    return end == 0 ? -1 : digitRunAt(s, start);
}

// A pair where either side has no number counts as farthest, so entries that carry a comparable
// number rank ahead.
qint64 distance(qint64 a, qint64 b) {
    return a < 0 || b < 0 ? kFar : qAbs(a - b);
}

} // namespace

// An entry wins by, in order: the longest common prefix after cleaning and upper-casing, the
// nearness of the numbers that start where the prefix ends, the nearness of the last numbers, and
// then case-insensitive text order. The entry is returned as the library wrote it. The result is
// empty when `number` cleans to nothing or when no entry shares its first character.
QString nearestQuotaNumber(const QString& number, const QStringList& library) {
    const QString t = cleanQuotaNumber(number).toUpper();
    if (t.isEmpty())
        return {};
    const qint64 tLast = lastDigitRun(t);
    QString best;
    int bestPrefix = 0;
    qint64 bestRun = kFar, bestLast = kFar;
    for (const QString& entry : library) {
        const QString b = cleanQuotaNumber(entry).toUpper();
        int p = 0;
        while (p < t.size() && p < b.size() && t[p] == b[p])
            ++p;
        // Numbers are compared whole: "1YD3-019" is nearer "1YD3-020" than "1YD3-010".
        while (p > 0 && isDigitChar(t[p - 1]) &&
               ((p < t.size() && isDigitChar(t[p])) || (p < b.size() && isDigitChar(b[p]))))
            --p;
        // An entry that shares nothing, or less than the best so far, can never win.
        if (p == 0 || p < bestPrefix)
            continue;
        // Tracing "1YD3-019": against "1YD3-020" the prefix "1YD3-0" ends inside a number and
        // backs off to 5, giving runs 19 and 20, distance 1. Against "1YD3-010" it also backs off
        // to 5, giving distance 9, so 020 wins.
        const qint64 run = distance(digitRunAt(t, p), digitRunAt(b, p));
        const qint64 last = distance(tLast, lastDigitRun(b));
        const bool better =
            p > bestPrefix || std::tie(run, last) < std::tie(bestRun, bestLast) ||
            (run == bestRun && last == bestLast && QString::compare(entry, best, Qt::CaseInsensitive) < 0);
        if (better) {
            best = entry;
            bestPrefix = p;
            bestRun = run;
            bestLast = last;
        }
    }
    return best;
}

// Each line names the sheet row and the number, plus the nearest library number when one was
// found; the count in the text is the full number of unknown rows.
QString SpreadsheetImport::unknownNumbersQuestion(const QList<UnknownQuotaNumber>& unknown) {
    // A long list is cut: the window shows all of them.
    constexpr int kShownRows = 20;
    QStringList lines;
    for (int i = 0; i < unknown.size() && i < kShownRows; ++i) {
        const UnknownQuotaNumber& u = unknown[i];
        lines << (u.nearest.isEmpty()
                      ? QStringLiteral("第%1行 %2").arg(u.row).arg(u.number)
                      : QStringLiteral("第%1行 %2（最接近：%3）").arg(u.row).arg(u.number, u.nearest));
    }
    if (unknown.size() > kShownRows)
        lines << QStringLiteral("……");
    return QStringLiteral("以下%1行的定额编号在定额库中没有：\n%2\n是否保留这些行？\n"
                          "是：作为库外子目读入；否：舍弃这些行；取消：不读入。")
        .arg(unknown.size())
        .arg(lines.join(QLatin1Char('\n')));
}

// ---- the import ----

SpreadsheetImport::SpreadsheetImport(TDM& dm, Database& db, ImportMode mode)
    : dm_(dm), db_(db), mode_(mode) {}

// The temporary table lives on the connection, so it is dropped together with this object.
SpreadsheetImport::~SpreadsheetImport() {
    dropStaging();
}

QString SpreadsheetImport::schemePath() const {
    return dm_.paths().program(info().schemeFile);
}

bool SpreadsheetImport::schemeExists() const {
    return QFileInfo::exists(schemePath());
}

// Column 0 is stored as c1, column 1 as c2, and so on.
QString SpreadsheetImport::stagingColumn(int column) {
    return QStringLiteral("c%1").arg(column + 1);
}

// The table is dropped only when this object staged it, while fields_ is cleared either way, so
// field() and setField then see no columns.
void SpreadsheetImport::dropStaging() {
    if (staged_)
        db_.exec(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(kStagingTable));
    staged_ = false;
    fields_.clear();
}

// Replaces any earlier staging. ID and XH both get the 1-based sheet row, bound once as ?1, so the
// cells take ?2 onward. An empty cell is stored as NULL and a short row is padded, so a 3-column
// sheet gives (ID, XH, c1, c2, c3).
bool SpreadsheetImport::stage(const sheets::Sheet& sheet, QString* error) {
    dropStaging();
    // One import at a time owns the name on a connection; whatever an earlier one left goes.
    db_.exec(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(kStagingTable));
    const int n = sheet.columnCount;
    // A sheet that is too wide is refused before any table is created.
    if (n > kMaxColumns) {
        if (error)
            *error = QStringLiteral("工作表有%1列，超过了%2列，不能读入。").arg(n).arg(kMaxColumns);
        return false;
    }
    QStringList defs;
    QStringList names;
    QStringList marks;
    for (int c = 0; c < n; ++c) {
        defs << stagingColumn(c) + QStringLiteral(" TEXT");
        names << stagingColumn(c);
        marks << QStringLiteral("?%1").arg(c + 2);
    }
    const QString create = QStringLiteral("CREATE TEMP TABLE %1(ID INTEGER PRIMARY KEY, XH INTEGER%2%3)")
                               .arg(kStagingTable, n > 0 ? QStringLiteral(", ") : QString(), defs.join(','));
    QString e;
    if (!db_.exec(create, {}, &e)) {
        if (error)
            *error = e;
        return false;
    }
    // From here the object counts as staged: fields_ has one empty entry per column and both
    // detection boundaries are reset.
    staged_ = true;
    fields_ = QVector<QString>(n);
    headingEndId_ = 0;
    markerEndId_ = 0;
    const QString insert = QStringLiteral("INSERT INTO temp.%1(ID, XH%2%3) VALUES(?1, ?1%4%5)")
                               .arg(kStagingTable, n > 0 ? QStringLiteral(", ") : QString(), names.join(','),
                                    n > 0 ? QStringLiteral(", ") : QString(), marks.join(','));
    WriteBatch batch(db_);
    int xh = 0;
    for (const QStringList& row : sheet.rows) {
        ++xh;
        QVariantList values;
        values.reserve(n + 1);
        values << xh;
        for (int c = 0; c < n; ++c) {
            const QString cell = c < row.size() ? row[c] : QString();
            values << (cell.isEmpty() ? QVariant() : QVariant(cell));
        }
        // On a failed row the batch is ended and the staging dropped, so no part-filled table
        // remains.
        if (!db_.exec(insert, values, &e)) {
            batch.commit();
            dropStaging();
            if (error)
                *error = e;
            return false;
        }
    }
    return true;
}

QString SpreadsheetImport::field(int column) const {
    return column >= 0 && column < fields_.size() ? fields_[column] : QString();
}

// An empty word clears the column, and any other word must be one of the mode's fields. A word may
// sit on several columns, in which case columnOf reads the rightmost.
bool SpreadsheetImport::setField(int column, const QString& word) {
    if (column < 0 || column >= fields_.size())
        return false;
    if (!word.isEmpty() && !info().fields.contains(word))
        return false;
    fields_[column] = word;
    return true;
}

// This is the form saveScheme writes and applyScheme parses: the column letters, "|", the field
// word and the arrow.
QString SpreadsheetImport::title(int column) const {
    return sheets::columnLetters(column) + QLatin1Char('|') + field(column) + kArrow;
}

// Searches from the right, so of two columns marked alike the rightmost is used; returns -1 when
// none is marked.
int SpreadsheetImport::columnOf(const QString& word) const {
    for (int c = int(fields_.size()) - 1; c >= 0; --c)
        if (fields_[c] == word)
            return c;
    return -1;
}

QStringList SpreadsheetImport::missingKeyFields() const {
    QStringList missing;
    for (const QString& word : info().keyFields)
        if (columnOf(word) < 0)
            missing << word;
    return missing;
}

// Empty when every key field is marked; otherwise a message naming the missing fields, joined with
// 、.
QString SpreadsheetImport::missingKeyFieldsText() const {
    const QStringList missing = missingKeyFields();
    if (missing.isEmpty())
        return {};
    return QStringLiteral("请先标出%1所在的列（单击列标题进行选择）。").arg(joined(missing));
}

// Each row reads ID, XH and then the cells, so sheet column c sits at index c + 2.
QueryResult SpreadsheetImport::rows() {
    if (!staged_)
        return {};
    // The columns by name: a cached "SELECT *" prepared for an earlier sheet of another width
    // must never answer for this one.
    QStringList columns = {QStringLiteral("ID"), QStringLiteral("XH")};
    for (int c = 0; c < fields_.size(); ++c)
        columns << stagingColumn(c);
    return db_.query(QStringLiteral("SELECT %1 FROM temp.%2 ORDER BY ID")
                         .arg(columns.join(QLatin1Char(',')), kStagingTable));
}

int SpreadsheetImport::rowCount() {
    if (!staged_)
        return 0;
    return db_.scalar(QStringLiteral("SELECT count(*) FROM temp.%1").arg(kStagingTable), {}, 0).toInt();
}

// The IDs travel as one JSON array such as "[3,7]" and are expanded by SQLite's json_each, so any
// number of IDs needs only one parameter.
void SpreadsheetImport::deleteRows(const QList<qint64>& ids) {
    if (!staged_ || ids.isEmpty())
        return;
    QStringList parts;
    for (qint64 id : ids)
        parts << QString::number(id);
    db_.exec(QStringLiteral("DELETE FROM temp.%1 WHERE ID IN (SELECT value FROM json_each(?1))")
                 .arg(kStagingTable),
             {QLatin1Char('[') + parts.join(',') + QLatin1Char(']')});
}

// An empty list deletes every staged row.
void SpreadsheetImport::keepOnly(const QList<qint64>& ids) {
    if (!staged_)
        return;
    QStringList parts;
    for (qint64 id : ids)
        parts << QString::number(id);
    db_.exec(QStringLiteral("DELETE FROM temp.%1 WHERE ID NOT IN (SELECT value FROM json_each(?1))")
                 .arg(kStagingTable),
             {QLatin1Char('[') + parts.join(',') + QLatin1Char(']')});
}

// ---- detection ----

int SpreadsheetImport::detectColumns() {
    // Detection starts over: every field is cleared and both boundaries are reset, so it never
    // builds on an earlier marking or scheme.
    for (QString& f : fields_)
        f.clear();
    headingEndId_ = 0;
    markerEndId_ = 0;
    const QueryResult r = rows();
    const int n = int(fields_.size());
    if (!r.ok || n == 0)
        return 0;
    const int rowCount = int(r.rows.size());
    auto cell = [&](int row, int column) { return r.rows[size_t(row)][column + 2].toString(); };

    // Letter forms and digits count only in a column-number row, so that a quantity of 2 or a
    // unit "V" is never taken for a column number.
    QVector<bool> numberRow(rowCount, false);
    for (int row = 0; row < rowCount; ++row)
        numberRow[row] = isColumnNumberRow(r.rows[size_t(row)]);

    int decidingRow = -1;
    int markerRow = -1;
    // A test holds for a column at its first passing cell from the top. A Roman numeral character
    // passes in any row. A letter or digit form passes only in a column-number row, and a digit
    // form additionally only outside a column holding 序号, whose own 1, 2, 3 would otherwise pass.
    // The passing row raises decidingRow, and also markerRow when it is a column-number row.
    auto holds = [&](const Test& test, int column) {
        bool serialColumn = false;
        for (int row = 0; row < rowCount; ++row)
            if (compact(cell(row, column)) == QStringLiteral("序号"))
                serialColumn = true;
        for (int row = 0; row < rowCount; ++row) {
            const QString t = compact(cell(row, column));
            if (t.isEmpty())
                continue;
            bool hit = false;
            if (test.numeral > 0) {
                bool roman = false;
                const int v = numeralValue(t, &roman);
                if (v == test.numeral) {
                    const bool digit = t[0].isDigit();
                    hit = roman || (numberRow[row] && (!digit || !serialColumn));
                }
            } else {
                hit = test.texts.contains(t);
            }
            if (hit) {
                decidingRow = qMax(decidingRow, row);
                if (test.numeral > 0 && numberRow[row])
                    markerRow = qMax(markerRow, row);
                return true;
            }
        }
        return false;
    };
    // Only unmarked columns are tried, and each takes the first test that holds in list order; a
    // field can still land on more than one column.
    auto runTests = [&](const QList<Test>& tests) {
        bool any = false;
        for (int c = 0; c < n; ++c) {
            if (!fields_[c].isEmpty())
                continue;
            for (const Test& test : tests)
                if (holds(test, c)) {
                    fields_[c] = test.field;
                    any = true;
                    break;
                }
        }
        return any;
    };

    // Numerals count as found only when a numeral test, not a heading-word test of the same list,
    // marked its field.
    bool numerals = false;
    const QList<Test> first = numeralTests(mode_);
    if (!first.isEmpty()) {
        runTests(first);
        for (const Test& t : first)
            if (t.numeral > 0 && columnOf(t.field) >= 0)
                numerals = true;
    }
    // Without a column-number row the headings decide (mode 5 always reads headings).
    if (!numerals)
        runTests(headingTests(mode_));
    // Rows down to the deciding one are headings: dropping them is no loss worth a count.
    headingEndId_ = decidingRow < 0 ? 0 : r.rows[size_t(decidingRow)][0].toLongLong();
    // markerEndId_ is set only when the numerals decided, and prepare skips every row up to that
    // ID.
    markerEndId_ = numerals && markerRow >= 0 ? r.rows[size_t(markerRow)][0].toLongLong() : 0;
    // The index of the first data row: one past the deciding row, but never past the last row.
    // Headings decided at index 2 of 10 rows give 3, and nothing found gives 0.
    return decidingRow < 0 ? 0 : qMin(decidingRow + 1, rowCount - 1);
}

// ---- schemes ----

SpreadsheetImport::SchemeResult SpreadsheetImport::applyScheme() {
    QFile f(schemePath());
    // Returns None when the mode has no scheme file. Returns Ignored when the file cannot be
    // opened, holds no lines or ends in a line that is not a whole number, and the marking then
    // stays as it was.
    if (!f.exists())
        return SchemeResult::None;
    if (!f.open(QIODevice::ReadOnly))
        return SchemeResult::Ignored;
    // At most 1 MiB is read and decoded as local text.
    const QString text = decodeLocalText(f.read(1 << 20));
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    if (lines.isEmpty())
        return SchemeResult::Ignored;
    bool ok = false;
    // The last line is the sheet row the import starts at, as saveScheme writes it.
    const qint64 start = lines.last().toLongLong(&ok);
    if (!ok)
        return SchemeResult::Ignored;
    // Letters are matched against this sheet's columns, so a line naming a column the sheet lacks
    // is skipped; letters are compared upper-cased.
    QHash<QString, int> byLetters;
    for (int c = 0; c < fields_.size(); ++c)
        byLetters.insert(sheets::columnLetters(c), c);
    QVector<QString> fields(fields_.size());
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QString& line = lines[i];
        const int bar = line.indexOf(QLatin1Char('|'));
        if (bar <= 0)
            continue;
        const int column = byLetters.value(line.left(bar).trimmed().toUpper(), -1);
        QString word = line.mid(bar + 1).trimmed();
        if (word.endsWith(kArrow))
            word.chop(kArrow.size());
        if (column < 0 || !info().fields.contains(word))
            continue;
        fields[column] = word;
    }
    // The scheme replaces the whole marking, so columns it does not list become unmarked.
    fields_ = fields;
    headingEndId_ = 0;
    markerEndId_ = 0;
    // Rows above the saved start row are deleted: with start 4, sheet rows 1 to 3 go. The
    // boundaries stay 0 because no detection ran.
    db_.exec(QStringLiteral("DELETE FROM temp.%1 WHERE XH<?1").arg(kStagingTable), {start});
    return SchemeResult::Applied;
}

bool SpreadsheetImport::saveScheme(UserPrompt* prompt) {
    // An existing file is replaced only after a Yes, with No preselected; without a prompt it is
    // simply replaced. Only marked columns are written, one title per line, followed by the XH of
    // the first staged row, or 1 when the table is empty. QSaveFile replaces the target only on
    // commit, so a failed write leaves the old scheme in place.
    const QString path = schemePath();
    if (QFileInfo::exists(path) && prompt &&
        prompt->question(QStringLiteral("已有此方案，是否冲掉？\r\n") + path, Answer::No) != Answer::Yes)
        return false;
    QString text;
    for (int c = 0; c < fields_.size(); ++c)
        if (!fields_[c].isEmpty())
            text += title(c) + QLatin1Char('\n');
    const QVariant first =
        db_.scalar(QStringLiteral("SELECT XH FROM temp.%1 ORDER BY ID LIMIT 1").arg(kStagingTable), {}, 1);
    text += QString::number(first.toLongLong()) + QLatin1Char('\n');
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
        if (prompt)
            prompt->info(QStringLiteral("方案文件%1不能写入：%2").arg(path, f.errorString()));
        return false;
    }
    if (prompt)
        prompt->info(QStringLiteral("保存方案成功。"));
    return true;
}

// ---- importing ----

SpreadsheetImport::Prepared SpreadsheetImport::prepare() {
    Prepared p;
    // Cells come out in the order of the mode's field list, each one trimmed, and empty when its
    // field is unmarked.
    const QStringList& words = info().fields;
    QVector<int> columns(words.size(), -1);
    for (int w = 0; w < words.size(); ++w)
        columns[w] = columnOf(words[w]);
    auto index = [&](const QString& word) { return int(words.indexOf(word)); };

    // A required word drops a row only when its column is marked; the unit is required in every
    // mode.
    QStringList required = {kUnit};
    QStringList numbers;     // a row whose cell is not a number is dropped
    QStringList zeroNumbers; // a cell that is not a number reads as 0
    QStringList emptyIsZero; // an empty cell reads as 0, other text drops the row
    switch (mode_) {
    case ImportMode::Table3A:
        required << kNumber << kName;
        numbers << kQuantity;
        zeroNumbers << kLabour;
        break;
    case ImportMode::Table4Materials:
    case ImportMode::Table4Equipment:
        required << kName;
        numbers << kQuantity;
        emptyIsZero << kPrice;
        break;
    case ImportMode::Table4Imported:
        required << kChineseName;
        numbers << kQuantity;
        emptyIsZero << kForeignPrice << kYuanPrice;
        break;
    case ImportMode::Library:
        required << kName;
        zeroNumbers << kPrice;
        break;
    }

    const QueryResult r = rows();
    for (const auto& row : r.rows) {
        // The column numbers of the form, and what stands above them, mean no item: "1 2 3 4 5 6"
        // would otherwise pass for item "2" with a quantity of 5. A form printed over several
        // pages repeats the row further down; schemes never detect, so the row is also known by
        // its look.
        if (row[0].toLongLong() <= markerEndId_ || isColumnNumberRow(row))
            continue;
        QStringList cells;
        bool anything = false;
        for (int w = 0; w < words.size(); ++w) {
            const QString t = columns[w] >= 0 ? row[columns[w] + 2].toString().trimmed() : QString();
            anything = anything || !t.isEmpty();
            cells << t;
        }
        bool keep = true;
        bool heading = false;
        for (const QString& word : required) {
            const int w = index(word);
            if (w >= 0 && columns[w] >= 0 && cells[w].isEmpty())
                keep = false;
        }
        // A quota number made only of blanks or zero-width marks counts as empty.
        if (mode_ == ImportMode::Table3A && columns[index(kNumber)] >= 0 &&
            cleanQuotaNumber(cells[index(kNumber)]).isEmpty())
            keep = false;
        // Accepted numbers are rewritten as formatNumber's text, so "1,200" is stored as the text
        // for 1200. An empty cell in emptyIsZero becomes "0" and keeps the row.
        for (const QString& word : numbers + emptyIsZero) {
            const int w = index(word);
            if (w < 0 || columns[w] < 0)
                continue;
            double v = 0;
            if (emptyIsZero.contains(word) && cells[w].isEmpty())
                cells[w] = QStringLiteral("0");
            else if (!readSheetNumber(cells[w], &v))
                keep = false;
            else
                cells[w] = formatNumber(v);
        }
        // Empty stays empty here: an empty labour cell leaves a library item its own labour.
        for (const QString& word : zeroNumbers) {
            const int w = index(word);
            if (w < 0 || columns[w] < 0 || cells[w].isEmpty())
                continue;
            double v = 0;
            cells[w] = readSheetNumber(cells[w], &v) ? formatNumber(v) : QStringLiteral("0");
        }
        // The codes of categories and sources: their names as the lists show them, or numbers.
        for (const QString& word : {kCategory, kSource}) {
            const int w = index(word);
            if (w < 0)
                continue;
            int code = 0;
            const bool known = word == kCategory ? table4::categoryCode(cells[w], &code)
                                                 : table4::sourceCode(cells[w], &code);
            cells[w] = QString::number(known ? code : 0);
        }
        if (mode_ == ImportMode::Library) {
            // The heading row of a library list is no item.
            const int remark = index(kRemark);
            const int name = index(kName);
            // A row is taken for the heading when its remark cell reads 备注 or its name cell is one
            // of the name headings; such a row is dropped without being counted.
            if ((columns[remark] >= 0 && cells[remark] == kRemark) ||
                (columns[name] >= 0 && nameHeadings().contains(compact(cells[name]))))
                heading = true;
        }
        if (heading)
            continue;
        // Only rows with some content below the detected headings count as pruned, with their
        // sheet row numbers kept for prunedText; blank rows vanish silently.
        if (!keep) {
            if (anything && row[0].toLongLong() > headingEndId_) {
                ++p.pruned;
                p.prunedRows << row[1].toInt();
            }
            continue;
        }
        // The three lists stay parallel: the cells, the staging ID (used for positions) and the
        // sheet row (used for messages).
        p.cells << cells;
        p.ids << row[0].toLongLong();
        p.rows << row[1].toInt();
    }
    return p;
}

// The error is shown with kCaptionHint when there is a prompt. The counts and first row are
// zeroed, but the pruned and unknown lists of `outcome` stay for the caller.
ImportOutcome SpreadsheetImport::failed(const QString& error, ImportOutcome outcome) {
    if (dm_.prompt())
        dm_.prompt()->info(error, kCaptionHint);
    outcome.done = false;
    outcome.imported = 0;
    outcome.firstId = 0;
    outcome.firstPx = 0;
    return outcome;
}

namespace {

// The positions of new rows after the last position m: m + staging ID, so dropped rows leave
// their gaps; when that would run into `limit`, consecutive positions.
QList<int> newPositions(int m, const QList<qint64>& ids, int limit) {
    // With m 40 and IDs 3, 4 and 7 the rows get 43, 44 and 47; if 47 reached the limit they would
    // get 41, 42 and 43 instead. Only the last ID is checked, since staging IDs come in rising
    // order.
    QList<int> px;
    const bool gaps = ids.isEmpty() || qint64(m) + ids.last() < limit;
    for (int i = 0; i < ids.size(); ++i)
        px << (gaps ? int(m + ids[i]) : m + i + 1);
    return px;
}

} // namespace

ImportOutcome SpreadsheetImport::importTable3A(WorkContext& ctx) {
    ImportOutcome out;
    // A wrong mode, no staging or an unmarked key field gives an outcome with nothing done and no
    // message.
    if (!staged_ || mode_ != ImportMode::Table3A || !missingKeyFields().isEmpty())
        return out;
    const Prepared p = prepare();
    out.pruned = p.pruned;
    out.prunedRows = p.prunedRows;
    const QStringList& words = info().fields;
    const int wNumber = int(words.indexOf(kNumber)), wName = int(words.indexOf(kName)),
              wUnit = int(words.indexOf(kUnit)), wQuantity = int(words.indexOf(kQuantity)),
              wLabour = int(words.indexOf(kLabour)), wRemark = int(words.indexOf(kRemark));
    const bool quantityMarked = columnOf(kQuantity) >= 0;
    const bool labourMarked = columnOf(kLabour) >= 0;
    const bool remarkMarked = columnOf(kRemark) >= 0;
    const QString v = ctx.p();
    // Any statement that fails on ctx.db from here on raises the failure count, which is compared
    // before writing and again before committing.
    const int failuresBefore = ctx.db.failureCount();

    // The numbers are looked up without their blanks. Before anything is written, the rows whose
    // number the library lacks are listed with the nearest library number, to keep or drop.
    QStringList numbers;
    QList<qint64> libraryItems;
    QList<int> unknownRows;
    for (int i = 0; i < p.cells.size(); ++i) {
        numbers << cleanQuotaNumber(p.cells[i][wNumber]);
        // The first library item with the cleaned number, by ID; 0 marks a number the library
        // lacks.
        const QVariant item =
            ctx.db.scalar(QStringLiteral("SELECT ID FROM deB WHERE BH=?1 ORDER BY ID LIMIT 1"), {numbers[i]});
        libraryItems << (item.isValid() ? item.toLongLong() : 0);
        if (!item.isValid())
            unknownRows << i;
    }
    if (ctx.db.failureCount() != failuresBefore)
        return failed(ctx.db.firstFailure(), out);
    QVector<bool> skipped(p.cells.size(), false);
    if (!unknownRows.isEmpty()) {
        const QueryResult library =
            ctx.db.query(QStringLiteral("SELECT DISTINCT BH FROM deB WHERE coalesce(BH,'')<>'' ORDER BY BH"));
        if (!library.ok)
            return failed(library.error, out);
        QStringList libraryNumbers;
        for (const auto& r : library.rows)
            libraryNumbers << r[0].toString();
        for (int i : unknownRows)
            out.unknown << UnknownQuotaNumber{p.rows[i], p.cells[i][wNumber],
                                              nearestQuotaNumber(numbers[i], libraryNumbers)};
        // A chooser callback decides first. Otherwise the prompt asks with Yes preselected and a
        // cancel choice: Yes keeps, No drops and anything else cancels. With neither a chooser nor
        // a prompt, unknown rows are kept as items outside the library.
        UnknownNumbersChoice choice = UnknownNumbersChoice::Keep;
        if (unknownNumbersChooser) {
            choice = unknownNumbersChooser(out.unknown);
        } else if (dm_.prompt()) {
            const Answer a = dm_.prompt()->question(unknownNumbersQuestion(out.unknown), Answer::Yes, true);
            choice = a == Answer::Yes  ? UnknownNumbersChoice::Keep
                     : a == Answer::No ? UnknownNumbersChoice::Drop
                                       : UnknownNumbersChoice::Cancel;
        }
        // Cancel returns before the transaction opens, so nothing has been written.
        if (choice == UnknownNumbersChoice::Cancel) {
            out.cancelled = true;
            return out;
        }
        if (choice == UnknownNumbersChoice::Drop) {
            out.unknownDropped = true;
            for (int i : unknownRows)
                skipped[i] = true;
        }
    }
    QList<qint64> ids;
    for (int i = 0; i < p.ids.size(); ++i)
        if (!skipped[i])
            ids << p.ids[i];

    AllOrNothing sp(ctx.db);
    if (!sp.isOpen())
        return failed(ctx.db.lastError(), out);
    // An empty blank line at the end of the items is taken over, as picking an item does.
    int m = nextItemPosition(ctx.db, ctx.gcid) - 1;
    // The line taken over must sit at the last position, carry a temporary LS key, have no name
    // and have no B3Y_B lines. It is deleted only when exactly one such row exists, and its
    // position is then reused.
    if (m > 0 && !ids.isEmpty()) {
        const QueryResult blank = ctx.db.query(
            QStringLiteral("SELECT ID FROM B3J WHERE GCID=?1 AND PX=?2 AND ZLID LIKE 'LS%' AND "
                           "coalesce(XM,'')='' AND NOT EXISTS (SELECT 1 FROM B3Y_B y WHERE y.DEID=B3J.ID)"),
            {ctx.gcid, m});
        if (blank.ok && blank.size() == 1) {
            ctx.db.exec(QStringLiteral("DELETE FROM B3J WHERE ID=?1"), {blank.rows[0][0]});
            --m;
        }
    }
    // newPositions keeps the staging gaps only while the last position stays below
    // b3::kSummaryLow.
    const QList<int> positions = newPositions(m, ids, b3::kSummaryLow);
    QString error;
    int next = 0; // the position of the next row written
    for (int i = 0; i < p.cells.size(); ++i) {
        if (skipped[i])
            continue;
        // `positions` has one entry per written row, hence the separate counter that steps past
        // dropped rows.
        const int px = positions[next++];
        const QStringList& c = p.cells[i];
        // An unmarked quantity is stored as NULL, which the amount formula reads as 0 through
        // coalesce.
        const QVariant sl = quantityMarked ? QVariant(c[wQuantity].toDouble()) : QVariant();
        const bool labourGiven = labourMarked && !c[wLabour].isEmpty();
        const double jg = labourGiven ? c[wLabour].toDouble() : 0;
        const QVariant bz = remarkMarked ? QVariant(c[wRemark]) : QVariant();
        // The labour amount is round(SL × JG, 2). The tiny addend lets a product meant as 0.125
        // but held just below it still round to 0.13.
        if (!ctx.db.exec(
                QStringLiteral("INSERT INTO B3J(GCID,ZLID,FLID,BH,XM,DW,%1SL,%1JG,%1PG,%1JGHJ,%1PGHJ,BZ,PX) "
                               "VALUES(?1,'','',?2,?3,?4,?5,?6,0,round(coalesce(?5,0)*?6+0.0000000001,2),"
                               "0,?7,?8)")
                    .arg(v),
                {ctx.gcid, numbers[i], c[wName], c[wUnit], sl, jg, bz, px}, &error))
            return failed(error, out);
        const qint64 id = ctx.db.lastInsertId();
        // ZLID is built from the new ID, so it is set in a second statement.
        if (!ctx.db.exec(QStringLiteral("UPDATE B3J SET ZLID=?2 WHERE ID=?1"), {id, itemKey(id)}, &error))
            return failed(error, out);
        if (out.firstId == 0) {
            out.firstId = id;
            out.firstPx = px;
        }
        ++out.imported;
        // Rows outside the library stop here, with only what the sheet gave.
        if (libraryItems[i] == 0)
            continue;
        // The library's chapter, unskilled labour, standard copies and default lines, as picking
        // gives them; the sheet's name and unit, and its labour when the cell holds one, stay.
        if (!CopyLibraryQuotaItem(ctx.dm, ctx.db, id, libraryItems[i], v))
            return failed(ctx.db.firstFailure(), out);
        // iif(?4,?5,JG) keeps the library's labour when the sheet cell was empty and takes the
        // sheet's otherwise; both amounts are then recomputed from SL with the same rounding.
        if (!ctx.db.exec(QStringLiteral("UPDATE B3J SET XM=?2, DW=?3, %1JG=iif(?4,?5,%1JG), "
                                        "%1JGHJ=round(coalesce(%1SL,0)*iif(?4,?5,%1JG)+0.0000000001,2), "
                                        "%1PGHJ=round(coalesce(%1SL,0)*%1PG+0.0000000001,2) WHERE ID=?1")
                             .arg(v),
                         {id, c[wName], c[wUnit], labourGiven ? 1 : 0, jg}, &error))
            return failed(error, out);
    }
    if (ctx.db.failureCount() != failuresBefore)
        return failed(ctx.db.firstFailure(), out);
    if (!sp.commit())
        return failed(sp.error(), out);
    out.done = true;
    // The summary runs only after a successful commit.
    runTable3ASummary(ctx);
    return out;
}

ImportOutcome SpreadsheetImport::importTable4(WorkContext& ctx, int entry) {
    ImportOutcome out;
    ImportMode listMode;
    // The entry must map to this object's mode, so a materials staging never writes into an
    // equipment or imported list.
    if (!staged_ || !missingKeyFields().isEmpty() || !table4ImportMode(entry, &listMode) || listMode != mode_)
        return out;
    const Prepared p = prepare();
    out.pruned = p.pruned;
    out.prunedRows = p.prunedRows;
    const QStringList& words = info().fields;
    // Whether the entry is an imported list decides the foreign-price handling, and the work's
    // rate b4WBHL is read only for such lists.
    const bool imported = isImportedTable4Block(entry - 3);
    const int digits = table4::priceDigits(ctx.db, ctx.gcid);
    const double rate = imported ? workParameterNumber(ctx.db, ctx.gcid, QStringLiteral("b4WBHL")) : 0;
    auto text = [&](const QStringList& c, const QString& word) {
        const int w = int(words.indexOf(word));
        return w >= 0 && columnOf(word) >= 0 ? c[w] : QString();
    };
    // On 表四乙 the Chinese name, the foreign name and the yuan price fill MC, GG and JG.
    const QString nameWord = mode_ == ImportMode::Table4Imported ? kChineseName : kName;
    const QString modelWord = mode_ == ImportMode::Table4Imported ? kForeignName : kModel;
    const QString priceWord = mode_ == ImportMode::Table4Imported ? kYuanPrice : kPrice;
    const bool foreignMarked = columnOf(kForeignPrice) >= 0;
    const bool yuanMarked = columnOf(priceWord) >= 0;
    const QString v = ctx.p();
    const int failuresBefore = ctx.db.failureCount();

    AllOrNothing sp(ctx.db);
    if (!sp.isOpen())
        return failed(ctx.db.lastError(), out);
    // New lines go after the highest PX among this entry's lines only.
    int m = ctx.db
                .scalar(QStringLiteral("SELECT coalesce(max(PX),0) FROM B4 WHERE GCID=?1 AND XMLX=?2"),
                        {ctx.gcid, entry}, 0)
                .toInt();
    // The blank line an empty list is opened with is taken over.
    if (m > 0 && !p.ids.isEmpty()) {
        const QueryResult blank = ctx.db.query(
            QStringLiteral("SELECT ID FROM B4 WHERE GCID=?1 AND XMLX=?2 AND PX=?3 AND ZLID LIKE 'LS%' AND "
                           "coalesce(MC,'')='' AND coalesce(DW,'')='' AND coalesce(%1SL,0)=0")
                .arg(v),
            {ctx.gcid, entry, m});
        if (blank.ok && blank.size() == 1) {
            ctx.db.exec(QStringLiteral("DELETE FROM B4 WHERE ID=?1"), {blank.rows[0][0]});
            --m;
        }
    }
    // With 1 << 30 as the limit, the staging gaps are kept unless the positions reach it.
    const QList<int> positions = newPositions(m, p.ids, 1 << 30);
    QString error;
    for (int i = 0; i < p.cells.size(); ++i) {
        const QStringList& c = p.cells[i];
        table4::LineFigures f;
        f.sl = text(c, kQuantity).toDouble();
        f.jg = tvoRound(text(c, priceWord).toDouble(), digits);
        f.wbjg = tvoRound(text(c, kForeignPrice).toDouble(), digits);
        // A line priced in one currency gets the other at the work's rate, as typing it would.
        table4::Edited edited = table4::Edited::Quantity;
        // Only a line with one usable price gets the other one derived. With 外币 10 and no 人币
        // column, the foreign price counts as edited and the yuan price follows at `rate`; when
        // both prices are nonzero, the quantity rule applies.
        if (imported && foreignMarked && (!yuanMarked || f.jg == 0) && f.wbjg != 0)
            edited = table4::Edited::ForeignPrice;
        else if (imported && yuanMarked && (!foreignMarked || f.wbjg == 0) && f.jg != 0)
            edited = table4::Edited::Price;
        f = table4::applyAmountRule(f, edited, imported, digits, rate);
        const QString lb = text(c, kCategory), ly = text(c, kSource);
        if (!ctx.db.exec(
                QStringLiteral("INSERT INTO B4(GCID,XMLX,PX,DH,MC,GG,DW,%1SL,%1JG,%1WBJG,%1JE,%1WBJE,"
                               "LB,LY,BeiZhu) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15)")
                    .arg(v),
                {ctx.gcid, entry, positions[i], text(c, kNumber), text(c, nameWord), text(c, modelWord),
                 text(c, kUnit), f.sl, f.jg, f.wbjg, f.je, f.wbje, lb.toInt(), ly.toInt(),
                 columnOf(kRemark) >= 0 ? QVariant(text(c, kRemark)) : QVariant()},
                &error))
            return failed(error, out);
        const qint64 id = ctx.db.lastInsertId();
        // Each line is its own root: ID 12 gets ZLID and FLID "00012".
        if (!ctx.db.exec(
                QStringLiteral("UPDATE B4 SET ZLID=printf('%05d',ID), FLID=printf('%05d',ID) WHERE ID=?1"),
                {id}, &error))
            return failed(error, out);
        if (out.firstId == 0) {
            out.firstId = id;
            out.firstPx = positions[i];
        }
        ++out.imported;
    }
    if (ctx.db.failureCount() != failuresBefore)
        return failed(ctx.db.firstFailure(), out);
    if (!sp.commit())
        return failed(sp.error(), out);
    out.done = true;
    // The list is marked changed only when at least one line was written.
    if (out.imported > 0)
        (imported ? ctx.marks.table4Imported : ctx.marks.table4Domestic) = kMarkChanged;
    return out;
}

ImportOutcome SpreadsheetImport::importLibrary() {
    ImportOutcome out;
    if (!staged_ || !missingKeyFields().isEmpty() || mode_ != ImportMode::Library)
        return out;
    const Prepared p = prepare();
    out.pruned = p.pruned;
    out.prunedRows = p.prunedRows;
    const QStringList& words = info().fields;
    auto text = [&](const QStringList& c, const QString& word) {
        const int w = int(words.indexOf(word));
        return w >= 0 && columnOf(word) >= 0 ? c[w] : QString();
    };
    // Library prices are rounded to the XSW digits, 2 when XSW gives no value, with the count held
    // between 0 and 6.
    const int digits = qBound(0, db_.scalar(QStringLiteral("SELECT WS FROM XSW LIMIT 1"), {}, 2).toInt(), 6);
    const int failuresBefore = db_.failureCount();
    AllOrNothing sp(db_);
    if (!sp.isOpen())
        return failed(db_.lastError(), out);
    // New items follow the highest PX of the whole library.
    const int m = db_.scalar(QStringLiteral("SELECT coalesce(max(PX),0) FROM SCB"), {}, 0).toInt();
    const QList<int> positions = newPositions(m, p.ids, 1 << 30);
    QString error;
    for (int i = 0; i < p.cells.size(); ++i) {
        const QStringList& c = p.cells[i];
        const QString name = text(c, kName);
        if (!db_.exec(QStringLiteral("INSERT INTO SCB(DH,MC,GG,DW,JG,LB,LY,FL,BeiZhu,ZJF,PX) "
                                     "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)"),
                      {text(c, kNumber), name, text(c, kModel), text(c, kUnit),
                       tvoRound(text(c, kPrice).toDouble(), digits), text(c, kCategory).toInt(),
                       text(c, kSource).toInt(), text(c, kClass),
                       columnOf(kRemark) >= 0 ? QVariant(text(c, kRemark)) : QVariant(), GetHzPy(name),
                       positions[i]},
                      &error))
            return failed(error, out);
        if (out.firstId == 0) {
            out.firstId = db_.lastInsertId();
            out.firstPx = positions[i];
        }
        ++out.imported;
    }
    if (db_.failureCount() != failuresBefore)
        return failed(db_.firstFailure(), out);
    if (!sp.commit())
        return failed(sp.error(), out);
    out.done = true;
    return out;
}

// The table modes need a work context and return an empty outcome without one, while the library
// ignores the context.
ImportOutcome SpreadsheetImport::importRows(WorkContext* ctx, int entry) {
    switch (mode_) {
    case ImportMode::Table3A:
        return ctx ? importTable3A(*ctx) : ImportOutcome{};
    case ImportMode::Table4Materials:
    case ImportMode::Table4Equipment:
    case ImportMode::Table4Imported:
        return ctx ? importTable4(*ctx, entry) : ImportOutcome{};
    case ImportMode::Library:
        break;
    }
    return importLibrary();
}

// Empty when nothing was pruned. The reason text is fixed per mode and at most 20 row numbers are
// listed before "…". Twelve rows read and rows 5 and 9 pruned name 5、9 after the counts 12 and 2.
QString SpreadsheetImport::prunedText(const ImportOutcome& outcome) const {
    if (outcome.pruned <= 0)
        return {};
    QString why;
    switch (mode_) {
    case ImportMode::Table3A:
        why = QStringLiteral("编号、名称或单位为空，或数量不是数字");
        break;
    case ImportMode::Table4Materials:
    case ImportMode::Table4Equipment:
        why = QStringLiteral("名称或单位为空，或数量、单价不是数字");
        break;
    case ImportMode::Table4Imported:
        why = QStringLiteral("中名或单位为空，或数量、外币、人币不是数字");
        break;
    case ImportMode::Library:
        why = QStringLiteral("名称或单位为空");
        break;
    }
    // The sheet rows are named, so that the user can find them; a long list is cut.
    constexpr int kShownRows = 20;
    QStringList rows;
    for (int i = 0; i < outcome.prunedRows.size() && i < kShownRows; ++i)
        rows << QString::number(outcome.prunedRows[i]);
    if (outcome.prunedRows.size() > kShownRows)
        rows << QStringLiteral("…");
    return QStringLiteral("已读入%1行；另有%2行因%3而未读入（行号：%4）。")
        .arg(outcome.imported)
        .arg(outcome.pruned)
        .arg(why, rows.join(QStringLiteral("、")));
}

} // namespace quarno
