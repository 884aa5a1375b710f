/*
 * Turns date text into a time value in milliseconds by trying three readers in turn, from
 * strictest to loosest. The strict ISO reader sees the raw text; the lenient ISO reader and the
 * free-form reader share a normalised copy cut at its first zero byte. Each reader moves a Cursor
 * along the text, gathers what it finds in a Fields, and turns that into a UTC value clipped to
 * the range a Date can hold. An empty optional from either ISO reader means "try the next one",
 * while a NaN held in the lenient reader's optional is a final answer.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/date_parse.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/date_time.h"

namespace ozmin::vm {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The fields a parse collects; months count from 1 here.
struct Fields {
    // This year stands when free-form text gives none, so "Jan 5" is a day in 2001.
    int64_t year { 2001 };
    int64_t month { 1 };
    int64_t day { 1 };
    int64_t hours { 0 };
    int64_t minutes { 0 };
    int64_t seconds { 0 };
    int64_t ms { 0 };
    // Chooses how the fields become UTC: true converts through the agent's local time, false
    // subtracts offset_minutes.
    bool local { true };
    // Minutes ahead of UTC, negative to the west. It counts only while `local` is false.
    int64_t offset_minutes { 0 };
};

// The shared assembly of the lenient forms: field checks, the time value, the offset.
double assemble(Agent& agent, Fields const& f)
{
    // Only upper bounds are tested, so callers must keep month and day at 1 or more. Day 31 passes
    // in each month; the month's own length is not looked at here.
    if (f.month > 12 || f.day > 31 || f.hours > 24 || f.minutes > 59 || f.seconds > 59) {
        return NAN;
    }
    // Hour 24 is allowed only as the midnight that ends a day, 24:00:00.000.
    if (f.hours == 24 && (f.minutes != 0 || f.seconds != 0 || f.ms != 0)) {
        return NAN;
    }
    // Months count from 1 in Fields but from 0 in make_day, hence the minus one.
    double t = date::make_date(date::make_day(double(f.year), double(f.month - 1), double(f.day)),
        date::make_time(double(f.hours), double(f.minutes), double(f.seconds), double(f.ms)));
    if (!std::isfinite(t)) {
        return NAN;
    }
    // An offset ahead of UTC is taken away: 10:00 at +02:00 has offset_minutes 120 and becomes
    // 08:00 UTC.
    t = f.local ? date::utc(agent, t) : t - double(f.offset_minutes) * date::ms_per_minute;
    return date::time_clip(t);
}

// A cursor over text; reads past the end see a zero byte.
class Cursor {
public:
    explicit Cursor(std::string_view text)
        : m_text(text)
    {
    }
    // Because reads past the end give zero, which is no digit, letter or separator, callers can
    // look ahead with `k` without a length check.
    char at(size_t k = 0) const { return m_at + k < m_text.size() ? m_text[m_at + k] : '\0'; }
    bool at_end() const { return at() == '\0'; }
    void skip(size_t n = 1) { m_at += n; }
    // Exactly `n` digits, or none (nothing consumed).
    std::optional<int64_t> digits(size_t n)
    {
        // Callers pass at most nine digits, so the value can't overflow. The cursor moves only
        // once all `n` have been read, and further digits may follow them.
        int64_t value = 0;
        for (size_t k = 0; k < n; ++k) {
            if (!is_digit(at(k))) {
                return std::nullopt;
            }
            value = value * 10 + (at(k) - '0');
        }
        m_at += n;
        return value;
    }
    // How many digits follow.
    size_t digit_run() const
    {
        size_t n = 0;
        while (is_digit(at(n))) {
            ++n;
        }
        return n;
    }
    bool take(char c)
    {
        if (at() != c) {
            return false;
        }
        ++m_at;
        return true;
    }

private:
    std::string_view m_text;
    size_t m_at { 0 };
};

// The year of the ISO form: four digits, or a sign and six digits (minus zero is refused).
bool take_iso_year(Cursor& c, Fields& f)
{
    // On failure the sign may already be consumed, so callers must give up this cursor rather than
    // read on with it.
    if (c.at() == '+' || c.at() == '-') {
        bool negative = c.at() == '-';
        c.skip();
        auto y = c.digits(6);
        if (!y || (negative && *y == 0)) {
            return false;
        }
        f.year = negative ? -*y : *y;
        return true;
    }
    auto y = c.digits(4);
    if (!y) {
        return false;
    }
    f.year = *y;
    return true;
}

// ECMA-262's Date Time String Format, strictly, on the whole text.
std::optional<double> parse_strict(Agent& agent, std::string_view text)
{
    Cursor c(text);
    Fields f;
    // A date without a time is UTC. This flips to local once a time is read, and back again if "Z"
    // or an offset follows.
    f.local = false;
    if (!take_iso_year(c, f)) {
        return std::nullopt;
    }
    // Month and day are each optional, so "2020" and "2020-05" keep the defaults of 1, and a time
    // may follow either.
    if (c.take('-')) {
        auto m = c.digits(2);
        if (!m || *m < 1 || *m > 12) {
            return std::nullopt;
        }
        f.month = *m;
        if (c.take('-')) {
            auto d = c.digits(2);
            if (!d || *d < 1 || *d > 31) {
                return std::nullopt;
            }
            f.day = *d;
        }
    } else {
        f.day = 1;
    }
    if (!c.at_end()) {
        if (!c.take('T')) {
            return std::nullopt;
        }
        auto h = c.digits(2);
        if (!h || *h > 24 || !c.take(':')) {
            return std::nullopt;
        }
        auto m = c.digits(2);
        if (!m || *m > 59) {
            return std::nullopt;
        }
        f.hours = *h;
        f.minutes = *m;
        if (c.take(':')) {
            auto s = c.digits(2);
            if (!s || *s > 59) {
                return std::nullopt;
            }
            f.seconds = *s;
            if (c.take('.')) {
                // Exactly three digits are needed. With ".5" this reader gives up, and the lenient
                // one then reads it as 500 ms.
                auto ms = c.digits(3);
                if (!ms) {
                    return std::nullopt;
                }
                f.ms = *ms;
            }
        }
        if (f.hours == 24 && (f.minutes != 0 || f.seconds != 0 || f.ms != 0)) {
            return std::nullopt;
        }
        f.local = true;
        if (c.take('Z')) {
            f.local = false;
        } else if (c.at() == '+' || c.at() == '-') {
            bool negative = c.at() == '-';
            c.skip();
            auto oh = c.digits(2);
            if (!oh || *oh > 23) {
                return std::nullopt;
            }
            int64_t om = 0;
            // Minutes need the colon here. In "+0530" the "30" is left over and fails the end test
            // below, which leaves that form to the lenient reader.
            if (c.take(':')) {
                auto minutes = c.digits(2);
                if (!minutes || *minutes > 59) {
                    return std::nullopt;
                }
                om = *minutes;
            }
            f.local = false;
            // "-05:30" gives -(5 * 60 + 30) = -330, so the subtraction below adds 330 minutes to
            // reach UTC.
            f.offset_minutes = (negative ? -1 : 1) * (*oh * 60 + om);
        }
        if (!c.at_end()) {
            return std::nullopt;
        }
    }
    double t = date::make_date(date::make_day(double(f.year), double(f.month - 1), double(f.day)),
        date::make_time(double(f.hours), double(f.minutes), double(f.seconds), double(f.ms)));
    if (!std::isfinite(t)) {
        return std::nullopt;
    }
    t = f.local ? date::utc(agent, t) : t - double(f.offset_minutes) * date::ms_per_minute;
    t = date::time_clip(t);
    // A value outside the Date range is reported as "not read", so the looser readers still get
    // their turn.
    if (std::isnan(t)) {
        return std::nullopt;
    }
    return t;
}

// The normalised copy: the first 127 UTF-16 units, one byte each (spaces and the minus sign
// made ASCII, other units past U+00FF as "x"), then a zero byte.
std::string normalised_copy(std::string_view text)
{
    std::string out;
    out.reserve(128);
    size_t i = 0;
    // The limit is tested here as well as in the loop, because one code point can push two units
    // and the second may be the one that no longer fits.
    auto push_unit = [&](uint32_t unit) {
        if (out.size() >= 127) {
            return;
        }
        bool space = unit == 0x09 || unit == 0x0A || unit == 0x0B || unit == 0x0C || unit == 0x0D || unit == 0x20
            || unit == 0xA0 || unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x202F || unit == 0x205F
            || unit == 0x3000 || unit == 0xFEFF;
        if (space) {
            out.push_back(' ');
        } else if (unit == 0x2212) {
            out.push_back('-');
        } else if (unit <= 0xFF) {
            out.push_back(char(uint8_t(unit)));
        } else {
            out.push_back('x');
        }
    };
    while (i < text.size() && out.size() < 127) {
        uint8_t lead = uint8_t(text[i]);
        // A byte that can't start a sequence, a sequence cut short by the end, and a bad
        // continuation byte all keep or restore this value. It lies past U+00FF and so comes out
        // as "x".
        uint32_t code_point = 0xFFFD;
        size_t length = 1;
        if (lead < 0x80) {
            code_point = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4;
        }
        if (length > 1) {
            if (i + length > text.size()) {
                length = 1;
            } else {
                // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
                // three, 0x07 for four. For E2 88 92 the value grows from 0x2 to 0x88 to 0x2212,
                // the minus sign.
                code_point = lead & (0x7F >> length);
                for (size_t k = 1; k < length; ++k) {
                    uint8_t next = uint8_t(text[i + k]);
                    if ((next & 0xC0) != 0x80) {
                        code_point = 0xFFFD;
                        // Only the lead byte is dropped, so the byte that broke the sequence is
                        // decoded afresh and an ASCII character there is not lost.
                        length = 1;
                        break;
                    }
                    code_point = (code_point << 6) | (next & 0x3F);
                }
            }
        }
        i += length;
        if (code_point >= 0x10000) {
            // Both surrogates lie past U+00FF, so such a character becomes "xx" and uses two of
            // the 127 places.
            push_unit(0xD800 + ((code_point - 0x10000) >> 10));
            push_unit(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        } else {
            push_unit(code_point);
        }
    }
    return out;
}

// An ISO offset: "Z", or a sign with hh, hh:mm or hhmm.
bool iso_offset(Cursor& c, Fields& f)
{
    if (c.take('Z')) {
        f.local = false;
        f.offset_minutes = 0;
        return true;
    }
    if (c.at() != '+' && c.at() != '-') {
        return false;
    }
    bool negative = c.at() == '-';
    c.skip();
    auto h = c.digits(2);
    if (!h) {
        return false;
    }
    int64_t m = 0;
    if (c.take(':')) {
        auto minutes = c.digits(2);
        if (!minutes) {
            return false;
        }
        m = *minutes;
    } else if (auto minutes = c.digits(2)) {
        m = *minutes;
    }
    if (*h > 23 || m > 59) {
        return false;
    }
    f.local = false;
    f.offset_minutes = (negative ? -1 : 1) * (*h * 60 + m);
    return true;
}

// A fraction of seconds: "." or "," and one to nine digits, the first three the milliseconds.
bool fraction(Cursor& c, Fields& f)
{
    if ((c.at() != '.' && c.at() != ',') || !is_digit(c.at(1))) {
        return false;
    }
    c.skip();
    size_t n = c.digit_run();
    if (n > 9) {
        return false;
    }
    int64_t ms = 0;
    for (size_t k = 0; k < 3; ++k) {
        // Missing digits count as zero and extra ones are cut, not rounded: ".5" is 500, ".12" is
        // 120 and ".1239" is 123.
        ms = ms * 10 + (k < n ? c.at(k) - '0' : 0);
    }
    c.skip(n);
    f.ms = ms;
    return true;
}

// The lenient ISO form: the value, NaN, or none to try the free form.
std::optional<double> parse_lenient_iso(Agent& agent, std::string_view s)
{
    Cursor c(s);
    Fields f;
    if (!take_iso_year(c, f)) {
        return std::nullopt;
    }
    if (c.take('-')) {
        auto m = c.digits(2);
        // There is no upper bound here, unlike in the strict reader. Month 13 goes on to assemble,
        // whose NaN is final, while month 0 hands the text to the free form.
        if (!m || *m < 1) {
            return std::nullopt;
        }
        f.month = *m;
        if (c.take('-')) {
            auto d = c.digits(2);
            if (!d || *d < 1) {
                return std::nullopt;
            }
            f.day = *d;
        }
    }
    if (!c.take('T')) {
        // As in the strict form, a date alone is UTC; here an offset may also follow it directly,
        // as in "2020-01-01+05:00".
        f.local = false;
        if (c.at_end() || (iso_offset(c, f) && c.at_end())) {
            return assemble(agent, f);
        }
        return std::nullopt;
    }
    auto h = c.digits(2);
    if (!h || !c.take(':')) {
        // Once "T" has been seen, a missing hh:mm settles the result as NaN and the free form is
        // not tried.
        return NAN;
    }
    auto m = c.digits(2);
    if (!m) {
        return NAN;
    }
    f.hours = *h;
    f.minutes = *m;
    if (c.take(':')) {
        auto sec = c.digits(2);
        if (!sec) {
            return std::nullopt;
        }
        f.seconds = *sec;
        // The result is ignored because a fraction is optional. If one has more than nine digits,
        // the cursor is left on a digit, and the offset test below turns the text down.
        fraction(c, f);
    }
    // With no offset after the time, `local` keeps its default of true and the fields are local
    // time.
    if (!c.at_end() && !iso_offset(c, f)) {
        return std::nullopt;
    }
    if (!c.at_end()) {
        return std::nullopt;
    }
    return assemble(agent, f);
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Matches a prefix only: what follows the word is not looked at. Text shorter than the word fails,
// since the cursor then gives zero.
bool starts_with_ignoring_case(Cursor const& c, std::string_view word)
{
    for (size_t k = 0; k < word.size(); ++k) {
        if (lower(c.at(k)) != lower(word[k])) {
            return false;
        }
    }
    return true;
}

struct Zone {
    std::string_view name;
    int offset_minutes;
};
// The first prefix match wins, so "UTC" must stay ahead of "UT", which would otherwise match and
// leave the "C" behind as another word.
constexpr Zone zones[] = {
    { "GMT", 0 },
    { "UTC", 0 },
    { "UT", 0 },
    { "Z", 0 },
    { "EDT", -240 },
    { "EST", -300 },
    { "CDT", -300 },
    { "CST", -360 },
    { "MDT", -360 },
    { "MST", -420 },
    { "PDT", -420 },
    { "PST", -480 },
    { "WET", 0 },
    { "WEST", 60 },
    { "CET", 60 },
    { "CEST", 120 },
    { "EET", 120 },
    { "EEST", 180 },
};

// Three letters per month with no gaps, so month `k`, counted from 0, starts at 3 * k.
constexpr std::string_view month_names = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Values below 50 fall in the 2000s and 50 to 99 in the 1900s: 49 is 2049 and 50 is 1950.
int64_t two_digit_year(int64_t v)
{
    if (v >= 100) {
        return v;
    }
    return v < 50 ? 2000 + v : 1900 + v;
}

// A free offset after a time: a sign and 1 to 9 digits; none when it does not read as one.
std::optional<int64_t> free_offset(Cursor c, Cursor& after)
{
    // The cursor must stand on the sign. It is taken by value, so a failed read leaves the
    // caller's position alone, and `after` is written only on success.
    bool negative = c.at() == '-';
    c.skip();
    size_t n = c.digit_run();
    if (n == 0 || n > 9) {
        return std::nullopt;
    }
    int64_t v = *c.digits(n);
    int64_t hours = 0;
    int64_t minutes = 0;
    if (n >= 3) {
        // Digits past hhmm are dropped in pairs from the right: "053015" is 53015, then 530, which
        // gives 5 hours and 30 minutes.
        while (n > 4) {
            v /= 100;
            n -= 2;
        }
        hours = v / 100;
        minutes = v % 100;
    } else {
        hours = v;
        if (c.at() == ':' && is_digit(c.at(1)) && is_digit(c.at(2))) {
            c.skip();
            minutes = *c.digits(2);
        }
    }
    if (hours > 23 || minutes > 59) {
        return std::nullopt;
    }
    after = c;
    return (negative ? -1 : 1) * (hours * 60 + minutes);
}

// Takes the text piece by piece, in nearly free order. Years, month names, times and zones are
// stored as they are met, while numbers from 1 to 31 wait in `numbers`, since whether they are
// month, day or year depends on what else the text holds. The switch after the loop settles that.
double parse_free(Agent& agent, std::string_view s)
{
    Cursor c(s);
    Fields f;
    // Needed beside f.year because the field has a default and can't show whether the text gave a
    // year.
    bool has_year = false;
    bool has_month_name = false;
    bool has_time = false;
    int64_t numbers[3] = {};
    int count = 0;
    auto skip_separators = [&] {
        while (c.at() == ',' || c.at() == '-' || c.at() == '.' || c.at() == '/') {
            c.skip();
        }
    };
    auto set_year = [&](int64_t year) {
        if (has_year) {
            return false;
        }
        f.year = year;
        has_year = true;
        return true;
    };
    while (!c.at_end()) {
        char b = c.at();
        if (b == ' ') {
            c.skip();
            continue;
        }
        if (b == '+' || b == '-') {
            Cursor after = c;
            // A sign is an offset only after a time. The new offset replaces an earlier zone's
            // rather than adding to it, so "10:00:00 GMT+0200" ends at 120 minutes.
            if (has_time) {
                if (auto offset = free_offset(c, after)) {
                    f.offset_minutes = *offset;
                    f.local = false;
                    c = after;
                    continue;
                }
            }
            c.skip();
            size_t n = c.digit_run();
            if (n > 0 && n <= 9) {
                int64_t v = *c.digits(n);
                if (b == '-' && v == 0) {
                    return NAN;
                }
                // A signed number is a year as written, without the two-digit rule: "+5" is year
                // 5. It bypasses set_year and so replaces a year already read.
                f.year = b == '-' ? -v : v;
                has_year = true;
            }
            skip_separators();
            continue;
        }
        size_t n = c.digit_run();
        if (n > 0 && n <= 9) {
            int64_t v = *c.digits(n);
            if (c.at() == ':') {
                c.skip();
                size_t mn = c.digit_run();
                if (mn < 1 || mn > 2) {
                    return NAN;
                }
                f.hours = v;
                f.minutes = *c.digits(mn);
                // Clearing these lets a later time replace an earlier one completely, with no
                // seconds left over.
                f.seconds = 0;
                f.ms = 0;
                if (c.at() == ':') {
                    c.skip();
                    size_t sn = c.digit_run();
                    if (sn < 1 || sn > 2) {
                        return NAN;
                    }
                    f.seconds = *c.digits(sn);
                    if ((c.at() == '.' || c.at() == ',') && is_digit(c.at(1))) {
                        if (!fraction(c, f)) {
                            return NAN;
                        }
                    }
                } else if (!c.at_end() && c.at() != ' ') {
                    return NAN;
                }
                has_time = true;
            } else if (n >= 3) {
                // Three or more digits are a year as they stand, so "099" is year 99, not 1999.
                if (!set_year(v)) {
                    return NAN;
                }
            } else if (v >= 1 && v <= 31) {
                if (count == 3) {
                    return NAN;
                }
                numbers[count++] = v;
            } else if (!set_year(two_digit_year(v))) {
                return NAN;
            }
            skip_separators();
            continue;
        }
        // A word.
        if (is_letter(c.at()) && is_letter(c.at(1)) && is_letter(c.at(2))) {
            size_t found = std::string_view::npos;
            for (size_t k = 0; k < 12; ++k) {
                if (starts_with_ignoring_case(c, month_names.substr(3 * k, 3))) {
                    found = k;
                    break;
                }
            }
            if (found != std::string_view::npos) {
                f.month = int64_t(found) + 1;
                has_month_name = true;
                c.skip(3);
                // Only the first three letters decide the month; the rest of the word is dropped.
                // Stopping at a digit lets "Jan5" give both month and day.
                while (!c.at_end() && c.at() != ' ' && c.at() != '(' && c.at() != '-' && c.at() != '/'
                    && !is_digit(c.at())) {
                    c.skip();
                }
                skip_separators();
                continue;
            }
        }
        if (has_time && (starts_with_ignoring_case(c, "AM") || starts_with_ignoring_case(c, "PM"))) {
            // 12 AM becomes hour 0, 12 PM stays 12 and 1 PM becomes 13. 13 PM becomes 25, which
            // assemble refuses.
            if (lower(c.at()) == 'a') {
                if (f.hours >= 13) {
                    return NAN;
                }
                if (f.hours == 12) {
                    f.hours = 0;
                }
            } else if (f.hours != 12) {
                f.hours += 12;
            }
            c.skip(2);
            continue;
        }
        bool zone_found = false;
        for (Zone const& zone : zones) {
            if (starts_with_ignoring_case(c, zone.name)) {
                f.offset_minutes = zone.offset_minutes;
                f.local = false;
                c.skip(zone.name.size());
                zone_found = true;
                break;
            }
        }
        // Separators are not skipped here, so the "-" in "GMT-0500" is still there to be read as
        // the sign of an offset.
        if (zone_found) {
            continue;
        }
        if (c.at() == '(') {
            // Bracketed text is ignored, nested brackets included; an unclosed one makes the whole
            // text NaN.
            int depth = 0;
            do {
                if (c.at_end()) {
                    return NAN;
                }
                if (c.at() == '(') {
                    ++depth;
                } else if (c.at() == ')') {
                    --depth;
                }
                c.skip();
            } while (depth > 0);
            skip_separators();
            continue;
        }
        // Unknown words are passed over only before the first part of a date or time, as with the
        // weekday in "Mon, Jan 5 2020". Later ones give NaN.
        bool nothing_read = !has_year && !has_month_name && count == 0 && !has_time;
        if (nothing_read && c.at() != ')') {
            while (!c.at_end() && c.at() != ' ' && c.at() != '(' && c.at() != '-' && c.at() != '/') {
                c.skip();
            }
            skip_separators();
            continue;
        }
        return NAN;
    }
    // Year, month name and plain numbers must fill at most three places. The cases below rely on
    // this: with three numbers there is neither a year nor a month name.
    if (int(has_year) + count + int(has_month_name) > 3) {
        return NAN;
    }
    switch (count) {
    case 0:
        f.day = 1;
        if (!has_year) {
            return NAN;
        }
        break;
    case 1:
        if (has_month_name) {
            f.day = numbers[0];
        } else {
            // A lone number without a month name is the month: "5 2020" is 1 May 2020.
            f.month = numbers[0];
            f.day = 1;
        }
        break;
    case 2:
        // "Jan 5 20" is 5 January 2020. Without a month name the order is month, then day, so
        // "5/6/2020" is 6 May.
        if (has_month_name && !has_year) {
            f.day = numbers[0];
            f.year = two_digit_year(numbers[1]);
        } else {
            f.month = numbers[0];
            f.day = numbers[1];
        }
        break;
    default:
        f.month = numbers[0];
        f.day = numbers[1];
        f.year = two_digit_year(numbers[2]);
        break;
    }
    if (f.day < 1 || f.month < 1) {
        return NAN;
    }
    // Unless a zone or offset was read, the fields are local time, so "2020/01/02" is local
    // midnight while "2020-01-02" is midnight UTC.
    return assemble(agent, f);
}

}

double parse_date_text(Agent& agent, std::string_view text)
{
    // The strict reader gets the original text, since the copy is cut to 127 units and has
    // characters replaced.
    if (auto strict = parse_strict(agent, text)) {
        return *strict;
    }
    std::string copy = normalised_copy(text);
    // A zero byte ends the text for both lenient forms.
    std::string_view s(copy.c_str());
    if (auto lenient = parse_lenient_iso(agent, s)) {
        return *lenient;
    }
    return parse_free(agent, s);
}

}
