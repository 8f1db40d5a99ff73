/*
 * Text helpers for amounts and codes. ToBigRMB writes an amount in Chinese capital numerals, using
 * the formula module's parsing and rounding. GetHzPy builds pinyin initials by encoding each
 * character to GBK and looking its code up in the GB2312 table. The remaining helpers classify a
 * category, replace text ignoring letter case, and find the 1-based position of a last occurrence.
 */
#include "TextUtils.h"

#include "Formula.h"
#include "TextCodec.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace quarno {

namespace {

// The thirteen classic units, extended by 仟佰拾 in front so that amounts up to sixteen
// integer digits (千万亿) read correctly; the last digit always takes 元.
const QString kUnits = QStringLiteral("仟佰拾万仟佰拾亿仟佰拾万仟佰拾元");
const QString kNumerals = QStringLiteral("零壹贰叁肆伍陆柒捌玖");

struct InitialRange {
    int first;
    int last;
    char letter;
};

// First letters of the first level of GB2312, by code (first byte × 256 + second byte).
constexpr InitialRange kInitials[] = {
    {45217, 45252, 'a'}, {45253, 45760, 'b'}, {45761, 46317, 'c'}, {46318, 46825, 'd'}, {46826, 47009, 'e'},
    {47010, 47296, 'f'}, {47297, 47613, 'g'}, {47614, 48118, 'h'}, {48119, 49061, 'j'}, {49062, 49323, 'k'},
    {49324, 49895, 'l'}, {49896, 50370, 'm'}, {50371, 50613, 'n'}, {50614, 50621, 'o'}, {50622, 50905, 'p'},
    {50906, 51386, 'q'}, {51387, 51445, 'r'}, {51446, 52217, 's'}, {52218, 52697, 't'}, {52698, 52979, 'w'},
    {52980, 53640, 'x'}, {53689, 54480, 'y'}, {54481, 55289, 'z'},
};

// Returns a space for any code outside every range, including GBK characters beyond GB2312's first
// level and full-width punctuation.
char initialOf(int code) {
    for (const InitialRange& r : kInitials)
        if (code >= r.first && code <= r.last)
            return r.letter;
    return ' ';
}

} // namespace

// Text that does not parse counts as 0, which gives "元整". A NaN or a value of 1e16 or more returns
// an empty text.
QString ToBigRMB(const QString& amount) {
    double value = 0;
    if (!parseNumber(amount, value))
        value = 0;
    value = tvoRound(value, 2);
    const bool negative = value < 0;
    value = std::fabs(value);
    if (!(value < 1e16))
        return {};

    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    const std::string_view text(buf, size_t(r.ptr - buf));
    const auto dot = text.find('.');
    const std::string_view digits = text.substr(0, dot);
    const std::string_view decimals = text.substr(dot + 1);

    const QChar zero = kNumerals.at(0);
    const auto n = qsizetype(digits.size());
    QString words;
    for (qsizetype k = 0; k < n; ++k) {
        QString numeral = kNumerals.at(digits[size_t(k)] - '0');
        // The digits take the last n units, so the final digit always takes 元. Example "1005.2":
        // the units are 仟佰拾元, the run of zeros collapses to a single 零, and the result is
        // 壹仟零伍元贰角整.
        QString unit = kUnits.at(kUnits.size() - n + k);
        if (numeral == zero) {
            if (words.endsWith(zero))
                words.chop(1);
            // Example 100000000: the zero at 万 yields "壹亿万零", and the following replace trims it
            // to "壹亿零"; the trailing zeros then end as 壹亿元.
            if (unit == u"亿" || unit == u"万" || unit == u"元") {
                numeral = unit;
                unit = unit == u"元" ? QString() : QString(zero);
            } else {
                unit.clear();
            }
        }
        words += numeral + unit;
        words.replace(QStringLiteral("亿万"), QStringLiteral("亿"));
    }

    QString fraction;
    if (decimals[0] != '0')
        fraction = kNumerals.at(decimals[0] - '0') + QStringLiteral("角");
    // A zero 角 before a nonzero 分 is written as 零, so 3.05 gives 叁元零伍分整.
    if (decimals[1] != '0') {
        if (decimals[0] == '0')
            fraction = zero;
        fraction += kNumerals.at(decimals[1] - '0') + QStringLiteral("分");
    }
    return (negative ? QStringLiteral("负") : QString()) + words + fraction + QStringLiteral("整");
}

QString GetHzPy(const QString& text) {
    if (text.isEmpty())
        return {};
    // "调查" and then "调" are replaced with fixed letters before the lookup; ASCII characters pass
    // through unchanged.
    const QString s = Strt(Strt(text, QStringLiteral("调查"), QStringLiteral("dc")), QStringLiteral("调"),
                           QStringLiteral("t"));
    QString code;
    code.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s.at(i);
        if (c.unicode() < 0x80) {
            code += c;
            ++i;
            continue;
        }
        // A surrogate pair is encoded as one character, so it produces one space rather than two.
        const qsizetype len = c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QByteArray gbk = toGbk(s.mid(i, len));
        i += len;
        // A character GBK lacks comes back as "?" (or as four GB18030 bytes): no letter.
        if (gbk.size() == 2)
            code += QLatin1Char(initialOf(uchar(gbk[0]) * 256 + uchar(gbk[1])));
        else
            code += QLatin1Char(' ');
    }
    return code;
}

// The checks run in this order, so a category containing both 设备 and 线路 gives 0; any category
// matching none of them gives 1.
int GetSB_XL_GD(const QString& category) {
    if (category.contains(QStringLiteral("设备")))
        return 0;
    if (category.contains(QStringLiteral("线路")) || category.contains(QStringLiteral("布线")))
        return 1;
    if (category.contains(QStringLiteral("管道")))
        return 2;
    return 1;
}

QStringList SetZYLB() {
    return {QStringLiteral("线路管道工程"), QStringLiteral("设备安装工程")};
}

// An empty oldPart returns the text unchanged.
QString Strt(const QString& text, const QString& oldPart, const QString& newPart) {
    if (oldPart.isEmpty())
        return text;
    QString result = text;
    result.replace(oldPart, newPart, Qt::CaseInsensitive);
    return result;
}

// Example: "a/b/c" with "/" gives 4. The result is 0 when the part is absent, since lastIndexOf
// returns -1, or when the part is empty.
int GetLastStr(const QString& text, const QString& part) {
    if (part.isEmpty())
        return 0;
    return int(text.lastIndexOf(part)) + 1;
}

} // namespace quarno
