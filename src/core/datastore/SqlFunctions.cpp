// The functions that the program's statements use beyond SQLite's own.
// All are deterministic and work on UTF-8.
#include "Database.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace quarno {

namespace {

// Both messages go to sqlite3_result_error with length -1, so SQLite reads them up to the
// terminating zero. space() also uses kTypeMismatch for counts out of range.
const char* const kTypeMismatch = "类型不匹配";
const char* const kOverflow = "溢出";

// Strips only space, tab, CR and LF from both ends of the first n bytes, so p need not be
// zero-terminated. An all-blank input gives an empty string, which parseWholeNumber rejects.
std::string trimmed(const char* p, int n) {
    int b = 0, e = n;
    while (b < e && (p[b] == ' ' || p[b] == '\t' || p[b] == '\r' || p[b] == '\n'))
        ++b;
    while (e > b && (p[e - 1] == ' ' || p[e - 1] == '\t' || p[e - 1] == '\r' || p[e - 1] == '\n'))
        --e;
    return std::string(p + b, size_t(e - b));
}

// A whole text as a number: optional sign, digits with an optional point,
// optional exponent. Nothing else may follow.
bool parseWholeNumber(const std::string& s, double& out) {
    if (s.empty())
        return false;
    size_t i = 0;
    bool negative = false;
    // std::from_chars takes no leading plus, so the sign is removed here, only the magnitude is
    // parsed, and the sign is applied afterwards.
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    // A bare sign or a second sign, as in "+-3", is refused here, because from_chars would
    // otherwise read the "-" itself.
    if (i >= s.size() || s[i] == '+' || s[i] == '-')
        return false;
    double v = 0;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    // ptr != last refuses trailing text, so "12abc" fails even though from_chars read 12. An
    // exponent is accepted, so "1e5" gives 100000.
    if (ec != std::errc() || ptr != last)
        return false;
    out = negative ? -v : v;
    return true;
}

// Integers and floats convert directly. Text must be one whole number after trimming blanks, so "
// 42 " gives 42 and "42 kg" fails. NULL, blobs and any other type give false.
bool valueAsNumber(sqlite3_value* v, double& out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        out = double(sqlite3_value_int64(v));
        return true;
    case SQLITE_FLOAT:
        out = sqlite3_value_double(v);
        return true;
    case SQLITE_TEXT: {
        // The text is fetched before its byte count, the order SQLite needs for the count to match
        // the converted text.
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return parseWholeNumber(trimmed(p, sqlite3_value_bytes(v)), out);
    }
    default:
        return false;
    }
}

// Round half to even, as the old engine's integer conversions did.
void roundToInteger(sqlite3_context* ctx, sqlite3_value** argv, double lo, double hi) {
    // NULL passes through as NULL instead of raising a type error.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    double d = 0;
    if (!valueAsNumber(argv[0], d)) {
        sqlite3_result_error(ctx, kTypeMismatch, -1);
        return;
    }
    // std::nearbyint uses the current rounding mode, by default to nearest with ties to even: 2.5
    // gives 2, 3.5 gives 4, -2.5 gives -2.
    const double r = std::nearbyint(d);
    // The range test applies to the rounded value. For cint, 32767.4 gives 32767, but 32767.5
    // rounds to 32768 and fails. Infinities and NaN fail here too.
    if (!std::isfinite(r) || r < lo || r > hi) {
        sqlite3_result_error(ctx, kOverflow, -1);
        return;
    }
    sqlite3_result_int64(ctx, sqlite3_int64(r));
}

void fnCint(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The 16-bit signed range.
    roundToInteger(ctx, argv, -32768.0, 32767.0);
}

void fnClng(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The 32-bit signed range.
    roundToInteger(ctx, argv, -2147483648.0, 2147483647.0);
}

// Uses the same input rules as cint and clng, but with no rounding and no range limit: the text
// "1e3" gives 1000.0.
void fnCdbl(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    double d = 0;
    if (!valueAsNumber(argv[0], d)) {
        sqlite3_result_error(ctx, kTypeMismatch, -1);
        return;
    }
    sqlite3_result_double(ctx, d);
}

std::string shortestText(double d) {
    if (d == 0)
        return "0"; // also for -0
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    if (ec != std::errc())
        return "0";
    return std::string(buf, ptr);
}

void fnCstr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        sqlite3_result_null(ctx);
        return;
    case SQLITE_INTEGER: {
        const std::string s = std::to_string(sqlite3_value_int64(v));
        // SQLITE_TRANSIENT makes SQLite copy the text, because s is destroyed on return.
        sqlite3_result_text(ctx, s.c_str(), int(s.size()), SQLITE_TRANSIENT);
        return;
    }
    case SQLITE_FLOAT: {
        const std::string s = shortestText(sqlite3_value_double(v));
        sqlite3_result_text(ctx, s.c_str(), int(s.size()), SQLITE_TRANSIENT);
        return;
    }
    // Text and blob values come back as their bytes, read as text and otherwise unchanged.
    default:
        sqlite3_result_text(ctx, reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v),
                            SQLITE_TRANSIENT);
    }
}

// Gives 1 only when cdbl would accept the value: "3.5" and " 7 " give 1, while "7x", NULL and
// blobs give 0.
void fnIsnumeric(sqlite3_context* ctx, int, sqlite3_value** argv) {
    double d = 0;
    sqlite3_result_int(ctx, sqlite3_value_type(argv[0]) != SQLITE_NULL && valueAsNumber(argv[0], d) ? 1 : 0);
}

// The leading number of a text; blanks anywhere are skipped, the first
// character that cannot continue a number ends it, no number gives 0.
void fnJetVal(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Numbers come back as doubles unchanged, so 7 gives 7.0.
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        sqlite3_result_double(ctx, sqlite3_value_double(v));
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const int n = sqlite3_value_bytes(v);
    std::string s;
    // Blanks are dropped from the whole text before scanning, so "1 2 3abc" reads as 123.
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n')
            s += p[i];
    size_t i = 0;
    std::string num;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        num += s[i++];
    bool digits = false, point = false;
    // The scan collects digits and at most one point. A second point stops it, so "1.2.3" gives
    // 1.2.
    while (i < s.size()) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            num += c;
        } else if (c == '.' && !point) {
            point = true;
            num += c;
        } else {
            break;
        }
        ++i;
    }
    // An exponent counts only after a mantissa digit, and "d" or "D" is read as "e". An exponent
    // with no digits is dropped, so "5e" gives 5 and "2D3" gives 2000.
    if (digits && i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        std::string exp = "e";
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exp += s[j++];
        bool expDigits = false;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            exp += s[j++];
            expDigits = true;
        }
        if (expDigits)
            num += exp;
    }
    double d = 0;
    // Text with no digits, such as "abc" or "-.", leaves d at 0. The sign is stripped again
    // because from_chars takes no plus.
    if (digits) {
        std::string body = num;
        bool negative = false;
        if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
            negative = body[0] == '-';
            body.erase(0, 1);
        }
        // When the value is out of range, as in "1e999", from_chars leaves d unchanged, so the
        // result is 0.
        std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
        if (negative)
            d = -d;
    }
    if (!std::isfinite(d))
        d = 0;
    sqlite3_result_double(ctx, d);
}

void fnSpace(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    double d = 0;
    // The count is rounded like cint, so 2.5 gives two blanks and "3" gives three. Negative
    // counts, counts above 1,000,000 and non-numbers fail.
    if (!valueAsNumber(argv[0], d) || d < 0 || d > 1'000'000) {
        sqlite3_result_error(ctx, kTypeMismatch, -1);
        return;
    }
    const std::string s(size_t(std::nearbyint(d)), ' ');
    sqlite3_result_text(ctx, s.c_str(), int(s.size()), SQLITE_TRANSIENT);
}

// first(x): the value of the first row of the group, nulls included.
struct FirstState {
    // sqlite3_aggregate_context zeroes the state on the first step, so seen starts false and value
    // starts null.
    bool seen;
    // An owned copy made with sqlite3_value_dup and freed in firstFinal.
    sqlite3_value* value;
};

void firstStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* st = static_cast<FirstState*>(sqlite3_aggregate_context(ctx, sizeof(FirstState)));
    // Later rows of the group return at once. A null st means the state could not be allocated,
    // and the row is skipped.
    if (!st || st->seen)
        return;
    st->seen = true;
    // The value is copied because argv values live only for this call. An SQL NULL is copied too,
    // so a null first row still counts as the first.
    st->value = sqlite3_value_dup(argv[0]);
}

void firstFinal(sqlite3_context* ctx) {
    // With size 0, the call gives null if no step ran, as for an empty group, and the result is
    // then NULL.
    auto* st = static_cast<FirstState*>(sqlite3_aggregate_context(ctx, 0));
    if (!st || !st->seen) {
        sqlite3_result_null(ctx);
        return;
    }
    // A null value here means sqlite3_value_dup failed, and NULL is returned.
    if (st->value)
        sqlite3_result_value(ctx, st->value);
    else
        sqlite3_result_null(ctx);
    // sqlite3_result_value copies the value, so it can be freed right after.
    sqlite3_value_free(st->value);
    st->value = nullptr;
}

} // namespace

// Registers seven one-argument scalar functions as deterministic UTF-8 functions, plus the
// aggregate first. Returns true only if every registration succeeded.
bool registerSqlFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    struct Scalar {
        const char* name;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    };
    const Scalar scalars[] = {{"cint", fnCint},  {"clng", fnClng},           {"cdbl", fnCdbl},
                              {"cstr", fnCstr},  {"isnumeric", fnIsnumeric}, {"jet_val", fnJetVal},
                              {"space", fnSpace}};
    bool ok = true;
    // The call comes before "&& ok", so a failed registration does not stop the later ones from
    // being tried.
    for (const Scalar& s : scalars)
        ok = sqlite3_create_function_v2(db, s.name, 1, flags, nullptr, s.fn, nullptr, nullptr, nullptr) ==
                 SQLITE_OK &&
             ok;
    // first is registered without SQLITE_DETERMINISTIC.
    ok = sqlite3_create_function_v2(db, "first", 1, SQLITE_UTF8, nullptr, nullptr, firstStep, firstFinal,
                                    nullptr) == SQLITE_OK &&
         ok;
    return ok;
}

} // namespace quarno
