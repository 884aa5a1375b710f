/*
 * Mixes two value texts at a given progress by pairing up the numbers in them. interpolate_value
 * looks up the analysed pair in the cache, or has analyse_pair build it, and walk_pair then writes
 * the mixed text. Since the pair does not depend on progress, one cached analysis serves all the
 * frames of an animation. Pairs that cannot be lined up are remembered as none and go to
 * interpolate_fallback, which blends translations and otherwise switches from one text to the
 * other halfway. The remaining functions split texts into parts and rewrite function lists so that
 * more pairs line up.
 */
#include "animations/value_interpolation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "css/value_text.h"

namespace animations {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_upper(c) || is_lower(c); }

bool may_start_number(std::string_view s, size_t i)
{
    char const c = s[i];
    bool const has_next = i + 1 < s.size();
    if (is_digit(c)) {
        return true;
    }
    // A sign followed by a point passes without any digit having been seen; whether it really is a
    // number is settled when scan_number_part parses it.
    if ((c == '+' || c == '-') && has_next && (is_digit(s[i + 1]) || s[i + 1] == '.')) {
        return true;
    }
    return c == '.' && has_next && is_digit(s[i + 1]);
}

// Whether a number starts at `i`: a digit right after a letter (translate3d) or after a
// lower-case letter and a hyphen stays literal, while a minus after a letter starts one.
bool starts_number(std::string_view s, size_t i)
{
    bool const ok = may_start_number(s, i);
    if (i == 0 || !ok) {
        return ok;
    }
    char const c = s[i];
    char const p = s[i - 1];
    if (is_letter(p)) {
        return c == '-';
    }
    // A hyphen at index 0 has no character before it to inspect, so that case goes on to the last
    // test and passes it.
    if (p == '-' && i > 1) {
        auto const q = static_cast<unsigned char>(s[i - 2]);
        if (is_upper(static_cast<char>(q)) || is_lower(static_cast<char>(q))) {
            return c == '-';
        }
        return true;
    }
    return p != '#';
}

bool is_none(std::string_view text) { return css::ascii_equal_folded(text, "none"); }

// Keeps the case in which the name was written, unlike the lower-case name in a parsed function.
// Text without a bracket comes back whole.
std::string text_before_paren(std::string_view function_text)
{
    auto const open = function_text.find('(');
    return std::string(function_text.substr(0, open == std::string_view::npos ? function_text.size() : open));
}

std::string join(std::vector<std::string> const& texts, std::string_view separator)
{
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += texts[i];
    }
    return out;
}

std::string number_text(double value) { return css::css_number_to_text(value, 4); }

// OPTIMIZATION: `std::to_chars` with a precision goes through a general printf path that
// was a third of a frame's sampling. For |value| < 10^15 the exact binary value times
// 10^4 fits 128 bits, so it is rounded (half to even, as `to_chars` does) and written
// directly: "[-]digits.dddd", byte for byte the same text.
char* write_fixed_4(char* out, double value)
{
    // The caller must pass a finite value below 10^15 in size and room for 26 characters: a sign,
    // up to 20 digits, the point and four decimals.
    std::uint64_t const bits = std::bit_cast<std::uint64_t>(value);
    int const biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t { 1 } << 52) - 1);
    // A biased exponent of 0 marks zero and subnormal values, which have no implicit leading bit
    // and share the exponent -1074.
    int exponent = 1 - 1075;
    if (biased != 0) {
        mantissa |= std::uint64_t { 1 } << 52;
        exponent = biased - 1075;
    }
    // value = mantissa * 2^exponent, and mantissa * 10^4 < 2^67.
    unsigned __int128 const scaled = static_cast<unsigned __int128>(mantissa) * 10000u;
    unsigned __int128 q = 0;
    if (exponent >= 0) {
        // Only for integers below 10^15: the product stays below 10^19.
        q = scaled << exponent;
    } else if (exponent > -100) {
        // The bound of -100 keeps the shift below 128, the width of the type, where shifting would
        // be undefined. A negative exponent makes it at least 1, which the shift for `half` needs.
        int const shift = -exponent;
        q = scaled >> shift;
        unsigned __int128 const rest = scaled - (q << shift);
        unsigned __int128 const half = static_cast<unsigned __int128>(1) << (shift - 1);
        // An exact tie goes to the even neighbour: 0.03125 scales to 312.5 and stays at 312,
        // giving 0.0312, while 0.09375 scales to 937.5 and becomes 938, giving 0.0938.
        if (rest > half || (rest == half && (q & 1) != 0)) {
            ++q;
        }
    }
    // Below 2^-33 before scaling: rounds to 0. Below 10^19, `q` fits 64 bits.
    auto const scaled_64 = static_cast<std::uint64_t>(q);
    std::uint64_t const whole = scaled_64 / 10000;
    auto const fraction = static_cast<std::uint32_t>(scaled_64 % 10000);
    // The sign comes from the bit itself, so a tiny negative value is written as "-0.0000".
    // append_number_text turns what is left of that into "0".
    if (bits >> 63) {
        *out++ = '-';
    }
    out = std::to_chars(out, out + 20, whole).ptr;
    *out++ = '.';
    // The fraction needs its leading zeros: 12 has to be written as 0012, or 1.0012 would read as
    // 1.12.
    out[0] = static_cast<char>('0' + fraction / 1000);
    out[1] = static_cast<char>('0' + fraction / 100 % 10);
    out[2] = static_cast<char>('0' + fraction / 10 % 10);
    out[3] = static_cast<char>('0' + fraction % 10);
    return out + 4;
}

// Appends `number_text(value)`; values below 10^15 are written without a heap buffer (their
// fixed form is far below the 63 bytes where the general form cuts fractions).
void append_number_text(std::string& out, double value)
{
    if (!std::isfinite(value) || !(std::fabs(value) < 1e15)) {
        out += number_text(value);
        return;
    }
    std::array<char, 40> buffer;
    char* end = nullptr;
    // Whole numbers below 10^9 take the integer route, which has no decimals to trim and turns a
    // negative zero into plain 0.
    if (std::nearbyint(value) == value && std::fabs(value) < 1e9) {
        end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<int64_t>(value)).ptr;
    } else {
        end = write_fixed_4(buffer.data(), value);
        if (std::find(buffer.data(), end, '.') != end) {
            // Trimming stops at the point, so zeros of the whole part survive: "10.5000" becomes
            // "10.5", and "10.0000" becomes "10." and then "10".
            while (end > buffer.data() && end[-1] == '0') {
                --end;
            }
            if (end > buffer.data() && end[-1] == '.') {
                --end;
            }
        }
    }
    std::string_view const text(buffer.data(), static_cast<size_t>(end - buffer.data()));
    out += text == "-0" ? std::string_view("0") : text;
}

// Tries ever looser ways to give both texts the same number of parts and returns the first that
// succeeds. Only the counts are compared here; differing literals or units are found later by
// walk_pair. So "translatex(10px)" and "translatey(20px)", with three parts each, make a pair
// here, which walk_pair then rejects and interpolate_fallback blends.
std::optional<InterpolationPair> analyse_pair(
    InterpolationCache const& cache, std::string_view from, std::string_view to)
{
    // Colours in one notation.
    std::string a = cache.normaliser() ? cache.normaliser()(from) : std::string(from);
    std::string b = cache.normaliser() ? cache.normaliser()(to) : std::string(to);
    // "none" against a function list is that list's neutral value.
    if (is_none(a) && b.find('(') != std::string::npos) {
        a = neutral_function_list(b);
    } else if (is_none(b) && a.find('(') != std::string::npos) {
        b = neutral_function_list(a);
    }
    // Texts whose parts line up.
    auto pa = split_interpolation_parts(a);
    auto pb = split_interpolation_parts(b);
    if (pa.size() == pb.size()) {
        return InterpolationPair { std::move(pa), std::move(pb) };
    }
    // Transform shorthands in their long forms.
    auto xa = normalise_transform_shorthands(a);
    auto xb = normalise_transform_shorthands(b);
    // A text that is not purely a list of functions has no long form, which ends the attempt.
    if (!xa || !xb) {
        return std::nullopt;
    }
    // "translatex(10px)" has three parts and "translate(5px, 6px)" five; in its long form
    // "translate(10px, 0)" the first has five as well.
    pa = split_interpolation_parts(*xa);
    pb = split_interpolation_parts(*xb);
    if (pa.size() == pb.size()) {
        return InterpolationPair { std::move(pa), std::move(pb) };
    }
    // A shorter list whose names begin the longer one is extended by neutral functions.
    auto const fa = parse_value_functions(*xa);
    auto const fb = parse_value_functions(*xb);
    // With equally long lists the first counts as the longer one, and there are no functions to
    // add.
    bool const a_longer = fa.functions.size() >= fb.functions.size();
    auto const& longer = a_longer ? fa.functions : fb.functions;
    auto const& shorter = a_longer ? fb.functions : fa.functions;
    // Neutral functions can only be added at the end, so the shorter list must match the start of
    // the longer one name by name.
    for (size_t i = 0; i < shorter.size(); ++i) {
        if (shorter[i].name != longer[i].name) {
            return std::nullopt;
        }
    }
    std::vector<std::string> extra;
    for (size_t i = shorter.size(); i < longer.size(); ++i) {
        // Against "translate(20px, 0) rotate(90deg)", the list "translate(10px, 0)" gains
        // "rotate(0deg)".
        extra.push_back(neutral_function_list(longer[i].text));
    }
    std::string& shorter_text = a_longer ? *xb : *xa;
    shorter_text += " ";
    shorter_text += join(extra, " ");
    pa = split_interpolation_parts(*xa);
    pb = split_interpolation_parts(*xb);
    // The counts can still differ, because functions of the same name may have been written with
    // different numbers of arguments.
    if (pa.size() == pb.size()) {
        return InterpolationPair { std::move(pa), std::move(pb) };
    }
    return std::nullopt;
}

std::string interpolate_fallback(std::string_view from, std::string_view to, double t)
{
    // "none" becomes a list of zero translations when the other side is a translation, so that it
    // can take part in the blend. With "none" on both sides the text has no functions and stays as
    // it is.
    std::string const a = is_none(css::css_trim_view(from)) ? neutral_function_list(to) : std::string(from);
    std::string const b = is_none(css::css_trim_view(to)) ? neutral_function_list(from) : std::string(to);
    // From "translatex(10px)" to "translatey(20px)" at 0.25 this gives "translatex(7.5px)
    // translatey(5px)".
    if (is_translate_list(a) && is_translate_list(b)) {
        // Both translations applied one after the other move the element by the linear mix
        // of the two, whatever their units.
        return scale_function_list(css::css_trim_view(a), 1 - t) + " " + scale_function_list(css::css_trim_view(b), t);
    }
    // The switch returns one of the original texts, not a normalised form.
    return std::string(t >= 0.5 ? to : from);
}

// The mixed text of a lined-up pair, or none when a part does not match.
std::optional<std::string> walk_pair(InterpolationPair const& pair, double t)
{
    std::string out;
    // Indexing `to` by the size of `from` relies on analyse_pair, which returns only pairs of
    // equal length.
    for (size_t i = 0; i < pair.from.size(); ++i) {
        auto const& a = pair.from[i];
        auto const& b = pair.to[i];
        if (!a.is_number && !b.is_number) {
            // Literals must match exactly, including case and spacing. That is why the functions
            // that rewrite lists take care over separators.
            if (a.text != b.text) {
                return std::nullopt;
            }
            out += a.text;
            continue;
        }
        if (a.is_number != b.is_number) {
            return std::nullopt;
        }
        std::string_view unit = a.text;
        if (a.text != b.text) {
            bool const a_zero = a.value == 0;
            bool const b_zero = b.value == 0;
            if (!a_zero && !b_zero) {
                return std::nullopt;
            }
            // A zero takes the unit of the value that is not zero (0px to 50% mixes in %);
            // two zeros keep the first unit that is written.
            if (a_zero && !b_zero) {
                unit = b.text;
            } else if (a.text.empty()) {
                unit = b.text;
            }
        }
        // Progress is not limited to 0..1, so an overshooting easing extrapolates: 10 to 20 at 1.5
        // gives 25.
        append_number_text(out, a.value + (b.value - a.value) * t);
        out += unit;
    }
    return out;
}

}

// Null means the key is not stored, while a pointer to an empty optional means the pair was
// analysed and does not line up. The pointer refers into the map, so it must not be kept across a
// store, which may clear the entries.
std::optional<InterpolationPair> const* InterpolationCache::find(std::string const& key) const
{
    auto const it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

// Keeps both the number of entries and the sum of key bytes bounded by dropping all entries when
// the new one would exceed a limit. The byte sum assumes that the key is new; interpolate_value
// ensures this by storing only after a failed find.
void InterpolationCache::store(std::string key, std::optional<InterpolationPair> pair)
{
    // An overlong key is dropped without notice, so a caller cannot count on finding what it
    // stored.
    if (key.size() > max_key_bytes) {
        return;
    }
    if (m_entries.size() > max_entries - 1) {
        m_entries.clear();
        // After clearing, the new key is the only one left, so the sum restarts at its size.
        m_total_key_bytes = key.size();
    } else if (m_total_key_bytes + key.size() <= max_total_key_bytes) {
        m_total_key_bytes += key.size();
    } else {
        m_entries.clear();
        m_total_key_bytes = key.size();
    }
    m_entries.insert_or_assign(std::move(key), std::move(pair));
}

// The leading length marks where the first text ends. Without it "ab" with "c" and "a" with "bc"
// would share a key; with it they are "2:abc" and "1:abc". interpolate_value builds the same bytes
// in its own buffer, so a change to the format has to be made in both places.
std::string interpolation_pair_key(std::string_view from, std::string_view to)
{
    std::string key = std::to_string(from.size());
    key += ':';
    key += from;
    key += to;
    return key;
}

std::string interpolate_value(InterpolationCache& cache, std::string_view from, std::string_view to, double progress)
{
    // The ends return the given text unchanged, without normalising or reformatting it. A progress
    // that is NaN or infinite is treated as the start.
    if (progress == 0 || !std::isfinite(progress)) {
        return std::string(from);
    }
    if (progress == 1.0) {
        return std::string(to);
    }
    // The key in a buffer kept by the thread: no allocation once it has grown.
    thread_local std::string key;
    // Gives up a buffer that a very long value has stretched, so that the thread does not hold on
    // to the memory.
    if (key.capacity() > 65536) {
        key = std::string();
    }
    key.clear();
    // 24 characters are enough for the 20 digits of the largest 64-bit size.
    std::array<char, 24> length;
    key.append(length.data(), std::to_chars(length.data(), length.data() + length.size(), from.size()).ptr);
    key += ':';
    key += from;
    key += to;
    // Holds the analysis of a pair whose key is too long to store; `pair` then points at it, so it
    // has to live until the end of the function.
    std::optional<InterpolationPair> analysed;
    std::optional<InterpolationPair> const* pair = cache.find(key);
    if (!pair) {
        analysed = analyse_pair(cache, from, to);
        pair = &analysed;
        // The same test as in store. Without it an overlong key would have its analysis moved away
        // and the second find would return null, which is dereferenced below.
        if (key.size() <= InterpolationCache::max_key_bytes) {
            cache.store(key, std::move(analysed));
            pair = cache.find(key);
        }
    }
    if (!pair->has_value()) {
        return interpolate_fallback(from, to, progress);
    }
    if (auto mixed = walk_pair(**pair, progress)) {
        return std::move(*mixed);
    }
    return interpolate_fallback(from, to, progress);
}

// Expects `start` at a sign, digit or point. It sets `unit_end` even when the number does not
// parse, so callers use that only on success.
std::optional<ValuePart> scan_number_part(std::string_view s, size_t start, size_t& unit_end)
{
    size_t end = start;
    if (end < s.size() && (s[end] == '+' || s[end] == '-')) {
        ++end;
    }
    while (end < s.size()) {
        char const c = s[end];
        if (is_digit(c) || c == '.') {
            // An "e" belongs to the number only before a digit or a minus: "1e3px" is 1000 with
            // the unit px, while in "1em" the "e" begins the unit. The bounds test in the
            // condition keeps the jump of two within the text.
            ++end;
        } else if ((c == 'e' || c == 'E') && end + 1 < s.size() && (s[end + 1] == '-' || is_digit(s[end + 1]))) {
            end += 2;
        } else {
            break;
        }
    }
    unit_end = end;
    while (unit_end < s.size() && (is_letter(s[unit_end]) || s[unit_end] == '%')) {
        ++unit_end;
    }
    // The loop takes in any run of digits and points, such as "1.2.3", and leaves it to the parser
    // to judge it.
    auto const value = css::css_parse_number(s.substr(start, end - start));
    if (!value) {
        return std::nullopt;
    }
    return ValuePart { std::string(s.substr(end, unit_end - end)), *value, true };
}

// The parts keep the order of the text, with neighbouring literal characters gathered into a
// single part. The part counts that analyse_pair compares depend on that grouping.
std::vector<ValuePart> split_interpolation_parts(std::string_view s)
{
    std::vector<ValuePart> parts;
    std::string literal;
    auto const close_literal = [&] {
        if (!literal.empty()) {
            parts.push_back({ std::move(literal), 0, false });
            literal.clear();
        }
    };
    size_t i = 0;
    while (i < s.size()) {
        if (!starts_number(s, i)) {
            literal.push_back(s[i]);
            ++i;
            continue;
        }
        size_t unit_end = 0;
        auto number = scan_number_part(s, i, unit_end);
        if (!number) {
            // When the scan fails, only one character becomes literal, and a number may still
            // start at the next.
            literal.push_back(s[i]);
            ++i;
            continue;
        }
        close_literal();
        parts.push_back(std::move(*number));
        // Jumping past the unit keeps its letters out of the next literal.
        i = unit_end;
    }
    close_literal();
    return parts;
}

// Cuts the text into functions with balanced brackets. Whatever follows the last complete function
// goes into `remainder`, so "scale(2) x" gives one function and the remainder " x". Callers that
// need a pure function list check that the remainder is blank.
ValueFunctions parse_value_functions(std::string_view s)
{
    ValueFunctions result;
    size_t p = 0;
    while (p < s.size()) {
        auto const open = s.find('(', p);
        if (open == std::string_view::npos) {
            result.remainder = s.substr(p);
            return result;
        }
        size_t depth = 0;
        size_t close = std::string_view::npos;
        for (size_t i = open; i < s.size(); ++i) {
            if (s[i] == '(') {
                // The scan starts on an opening bracket and stops once the depth returns to 0, so
                // the unsigned depth cannot fall below zero.
                ++depth;
            } else if (s[i] == ')' && --depth == 0) {
                close = i;
                break;
            }
        }
        // An unclosed function is not recorded; its text from the name onwards becomes the
        // remainder.
        if (close == std::string_view::npos) {
            result.remainder = s.substr(p);
            return result;
        }
        // The name is lower-cased for comparison, while the text keeps the case in which it was
        // written.
        result.functions.push_back({ css::ascii_lowercase_copy(css::css_trim_view(s.substr(p, open - p))),
            css::css_trim(s.substr(p, close + 1 - p)) });
        p = close + 1;
    }
    return result;
}

std::vector<std::string> value_function_arguments(std::string_view function_text)
{
    auto const open = function_text.find('(');
    // Searching for the last closing bracket keeps nested functions inside the argument text.
    auto const close = function_text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return {};
    }
    auto arguments = css::css_split_list(function_text.substr(open + 1, close - open - 1), ',');
    for (auto& argument : arguments) {
        argument = css::css_trim(argument);
    }
    return arguments;
}

// Writes the same functions with arguments that have no effect: "translate(10px, 20%)" becomes
// "translate(0px, 0%)". A text without functions comes back unchanged.
std::string neutral_function_list(std::string_view text)
{
    auto const parsed = parse_value_functions(text);
    if (parsed.functions.empty()) {
        return std::string(text);
    }
    std::vector<std::string> written;
    for (auto const& function : parsed.functions) {
        auto const& name = function.name;
        // These functions multiply, so their neutral argument is 1; the others get 0.
        bool const identity_one = name == "scale" || name == "scalex" || name == "scaley" || name == "scale3d"
            || name == "opacity" || name == "contrast" || name == "saturate" || name == "brightness";
        std::string_view const whole = function.text;
        auto const open = whole.find('(');
        auto const close = whole.rfind(')');
        std::vector<std::string> pieces;
        // The brackets are sure to be found, since parse_value_functions records only functions
        // that are closed.
        for (auto const& piece : css::css_split_list(whole.substr(open + 1, close - open - 1), ',')) {
            size_t lead = 0;
            while (lead < piece.size() && (piece[lead] == ' ' || piece[lead] == '\t')) {
                ++lead;
            }
            // Leading blanks are kept so that the separators equal those of the original list, as
            // walk_pair requires.
            std::string neutral = piece.substr(0, lead);
            if (identity_one) {
                neutral += "1";
            } else if (piece.find('(') != std::string::npos) {
                // A nested function such as calc() has no single unit to copy, so a bare 0 stands
                // in, which can take on the other side's unit when mixed.
                neutral += "0";
            } else {
                auto const trimmed = css::css_trim_view(piece);
                size_t skip = 0;
                // Skipping the sign, digits and point leaves the unit: "-12.5deg" becomes "0deg".
                while (skip < trimmed.size()
                    && (is_digit(trimmed[skip]) || trimmed[skip] == '+' || trimmed[skip] == '-'
                        || trimmed[skip] == '.')) {
                    ++skip;
                }
                neutral += "0";
                neutral += trimmed.substr(skip);
            }
            pieces.push_back(std::move(neutral));
        }
        written.push_back(text_before_paren(whole) + "(" + join(pieces, ",") + ")");
    }
    return join(written, " ");
}

// Rewrites single-argument shorthands in their two-argument forms, so that lists written in
// different ways have equal part counts. Other functions are written back with lower-case names
// and uniform ", " separators, which lets their literals match too.
std::optional<std::string> normalise_transform_shorthands(std::string_view text)
{
    auto const parsed = parse_value_functions(text);
    if (parsed.functions.empty() || !css::css_trim_view(parsed.remainder).empty()) {
        return std::nullopt;
    }
    std::vector<std::string> written;
    for (auto const& function : parsed.functions) {
        auto const arguments = value_function_arguments(function.text);
        auto const& name = function.name;
        if (arguments.size() == 1) {
            auto const& a = arguments[0];
            if (name == "skew" || name == "skewx") {
                written.push_back("skew(" + a + ", 0)");
                continue;
            }
            if (name == "skewy") {
                written.push_back("skew(0, " + a + ")");
                continue;
            }
            if (name == "scale") {
                // A single scale factor applies to both axes, so it is repeated, while scalex and
                // scaley fill the other axis with 1.
                written.push_back("scale(" + a + ", " + a + ")");
                continue;
            }
            if (name == "scalex") {
                written.push_back("scale(" + a + ", 1)");
                continue;
            }
            if (name == "scaley") {
                written.push_back("scale(1, " + a + ")");
                continue;
            }
            if (name == "translate" || name == "translatex") {
                // The added 0 has no unit; walk_pair lets it take the unit of the value it is
                // mixed with.
                written.push_back("translate(" + a + ", 0)");
                continue;
            }
            if (name == "translatey") {
                written.push_back("translate(0, " + a + ")");
                continue;
            }
        }
        written.push_back(name + "(" + join(arguments, ", ") + ")");
    }
    return join(written, " ");
}

// Only the two-dimensional translations count, so "translate3d" gives false, as does text left
// over after the last function.
bool is_translate_list(std::string_view text)
{
    auto const parsed = parse_value_functions(css::ascii_lowercase_copy(css::css_trim_view(text)));
    if (parsed.functions.empty() || !css::css_trim_view(parsed.remainder).empty()) {
        return false;
    }
    for (auto const& function : parsed.functions) {
        if (function.name != "translate" && function.name != "translatex" && function.name != "translatey") {
            return false;
        }
    }
    return true;
}

// Multiplies the arguments of the functions by `factor`. The remainder is not written, which loses
// nothing for interpolate_fallback because it first has is_translate_list confirm that there is
// none.
std::string scale_function_list(std::string_view text, double factor)
{
    auto const parsed = parse_value_functions(text);
    std::vector<std::string> written;
    for (auto const& function : parsed.functions) {
        std::vector<std::string> scaled;
        for (auto const& argument : value_function_arguments(function.text)) {
            // An argument holding a function cannot be multiplied as text, so the product is left
            // to calc(): "calc(1px + 2%)" by 0.25 becomes "calc((calc(1px + 2%)) * 0.25)".
            if (argument.find('(') != std::string::npos) {
                scaled.push_back("calc((" + argument + ") * " + number_text(factor) + ")");
                continue;
            }
            std::string out;
            // Splitting lets the unit pass through untouched: "10px" by 0.25 gives "2.5px".
            for (auto const& part : split_interpolation_parts(argument)) {
                if (part.is_number) {
                    out += number_text(part.value * factor);
                }
                out += part.text;
            }
            scaled.push_back(std::move(out));
        }
        written.push_back(text_before_paren(function.text) + "(" + join(scaled, ", ") + ")");
    }
    return join(written, " ");
}

}
