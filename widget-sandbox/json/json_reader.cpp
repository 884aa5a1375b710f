/*
 * Turns strict JSON text into JsonValue trees by recursive descent over one shared cursor.
 * json_parse_text drives json_parse_value, which picks a routine from the first character; arrays
 * and objects call back into it one level deeper. Whitespace is skipped by the containers and the
 * whole-text entry, so a value routine expects the cursor on the first character of its token. A
 * routine that succeeds leaves the cursor just after what it read, and a failure travels up as an
 * empty optional or false.
 */
#include "widget-sandbox/json/json_reader.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/check.h"
#include "base/utf8.h"

namespace widget_sandbox::json {

namespace {

constexpr bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

void skip_whitespace(JsonParser& parser)
{
    auto const text = parser.text;
    auto position = parser.position;
    while (position < text.size() && is_json_whitespace(text[position])) {
        ++position;
    }
    parser.position = position;
}

// False at the end of the text, so callers can test for a character without checking the bound
// themselves.
bool at(JsonParser const& parser, char c)
{
    return parser.position < parser.text.size() && parser.text[parser.position] == c;
}

// Near the end of the text substr returns a shorter piece, which compares unequal: "tru" fails
// against "true". What follows the literal is not looked at here; for "nullx" the caller finds the
// stray x.
bool consume_literal(JsonParser& parser, std::string_view literal)
{
    if (parser.text.substr(parser.position, literal.size()) != literal) {
        return false;
    }
    parser.position += literal.size();
    return true;
}

// The value of a decimal text that the standard conversion reports out of range:
// infinity when the magnitude is at least 1, zero otherwise, with the text's sign.
// `text` already matched the JSON number grammar.
double out_of_range_value(std::string_view text)
{
    bool const negative = text.front() == '-';
    size_t i = negative ? 1 : 0;
    // Decimal exponent of the first significant digit, before the written exponent.
    int64_t leading_exponent = 0;
    bool seen_significant = false;
    size_t integer_digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        if (text[i] != '0') {
            seen_significant = true;
        }
        if (seen_significant) {
            ++integer_digits;
        }
        ++i;
    }
    // The first nonzero integer digit starts the count, so "123.4" has three integer digits and a
    // leading exponent of 2, as in 1.234e2.
    if (seen_significant) {
        leading_exponent = static_cast<int64_t>(integer_digits) - 1;
    } else if (i < text.size() && text[i] == '.') {
        ++i;
        // With a zero integer part, the zeros after the point set the exponent: "0.001" has two,
        // giving -3.
        int64_t zeros = 0;
        while (i < text.size() && text[i] == '0') {
            ++zeros;
            ++i;
        }
        leading_exponent = -(zeros + 1);
    }
    // The remaining fraction digits cannot change the order of magnitude, so they are passed over.
    while (i < text.size() && text[i] != 'e' && text[i] != 'E') {
        ++i;
    }
    int64_t written_exponent = 0;
    if (i < text.size()) {
        ++i;
        bool exponent_negative = false;
        if (text[i] == '+' || text[i] == '-') {
            exponent_negative = text[i] == '-';
            ++i;
        }
        // Accumulation stops once the exponent reaches 2^40, so even a very long one cannot
        // overflow. For "123e99999999999999999999" it stops at 9999999999999, which still decides
        // the sign of the sum below.
        constexpr int64_t saturation = int64_t { 1 } << 40;
        for (; i < text.size(); ++i) {
            if (written_exponent < saturation) {
                written_exponent = written_exponent * 10 + (text[i] - '0');
            }
        }
        if (exponent_negative) {
            written_exponent = -written_exponent;
        }
    }
    // The sign of the sum is enough because the text is already known to be out of range, so it is
    // either huge or tiny. "1e400" sums to 400 and gives infinity; "1e-400" sums to -400 and gives
    // zero.
    double const magnitude = leading_exponent + written_exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// Matches the grammar by hand first, then converts. The cursor moves only once the whole number
// has matched, so a refused number leaves it at the start.
std::optional<JsonValue> parse_number(JsonParser& parser)
{
    auto const text = parser.text;
    size_t const start = parser.position;
    size_t i = start;
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    if (i >= text.size() || !is_digit(text[i])) {
        return std::nullopt;
    }
    // OPTIMIZATION: short integers (the common case in messages) convert without the
    // general decimal-to-double routine; below 2^53 every one is exact.
    uint64_t integer = 0;
    size_t integer_digits = 0;
    // A leading zero is the whole integer part. "01" therefore reads as 0 and leaves the 1 for the
    // caller, which refuses it.
    if (text[i] == '0') {
        ++i;
        integer_digits = 1;
    } else {
        while (i < text.size() && is_digit(text[i])) {
            // Later digits are counted but not accumulated, so the integer cannot overflow; a
            // count above 15 sends the text to the general conversion instead.
            if (integer_digits < 15) {
                integer = integer * 10 + static_cast<uint64_t>(text[i] - '0');
            }
            ++integer_digits;
            ++i;
        }
    }
    bool is_plain_integer = true;
    if (i < text.size() && text[i] == '.') {
        is_plain_integer = false;
        ++i;
        // At least one digit must follow the point, which refuses "1.". The exponent below has the
        // same rule, after its optional sign.
        if (i >= text.size() || !is_digit(text[i])) {
            return std::nullopt;
        }
        while (i < text.size() && is_digit(text[i])) {
            ++i;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        is_plain_integer = false;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (i >= text.size() || !is_digit(text[i])) {
            return std::nullopt;
        }
        while (i < text.size() && is_digit(text[i])) {
            ++i;
        }
    }
    parser.position = i;
    bool const negative = text[start] == '-';
    if (is_plain_integer && integer_digits <= 15) {
        double const magnitude = static_cast<double>(integer);
        // The sign is applied to the double, not to the integer, so "-0" keeps its sign as
        // negative zero.
        return JsonValue::number(negative ? -magnitude : magnitude);
    }
    auto const number_text = text.substr(start, i - start);
    double value = 0;
    auto const [end, error] = std::from_chars(number_text.data(), number_text.data() + number_text.size(), value);
    // On this error from_chars leaves the value untouched and does not say in which direction the
    // range was missed, so the result is worked out from the text.
    if (error == std::errc::result_out_of_range) {
        value = out_of_range_value(number_text);
    } else {
        // The grammar above is a subset of what the conversion accepts.
        BASE_CHECK(error == std::errc() && end == number_text.data() + number_text.size());
    }
    return JsonValue::number(value);
}

// Gives -1 for anything that is not a hexadecimal digit; json_parse_hex4 relies on that negative
// value to refuse it.
int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void append_lone_surrogate(std::string& out, uint16_t unit, LoneSurrogates lone_surrogates)
{
    base::append_utf8(out, lone_surrogates == LoneSurrogates::Keep ? unit : 0xFFFD);
}

constexpr bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

constexpr bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Reads the escape whose backslash was just consumed.
bool parse_escape(JsonParser& parser, std::string& out)
{
    auto const text = parser.text;
    if (parser.position >= text.size()) {
        return false;
    }
    // The letter is consumed before the switch, so for "u" the cursor already stands on the first
    // hexadecimal digit.
    char const letter = text[parser.position++];
    switch (letter) {
    case '"':
    case '\\':
    case '/':
        out += letter;
        return true;
    case 'b':
        out += '\b';
        return true;
    case 'f':
        out += '\f';
        return true;
    case 'n':
        out += '\n';
        return true;
    case 'r':
        out += '\r';
        return true;
    case 't':
        out += '\t';
        return true;
    case 'u':
        break;
    default:
        return false;
    }
    auto const unit = json_parse_hex4(parser);
    if (!unit) {
        return false;
    }
    if (is_high_surrogate(*unit)) {
        // A pair is a high surrogate immediately followed by "\u" and a low one. Any
        // other second escape is read again on its own.
        if (text.substr(parser.position, 2) == "\\u") {
            size_t const second_escape = parser.position;
            parser.position += 2;
            auto const low = json_parse_hex4(parser);
            if (!low) {
                return false;
            }
            if (is_low_surrogate(*low)) {
                // Each half carries ten bits. For D83D and DE00, 0x3D shifted left by ten is
                // 0xF400, and 0x10000 + 0xF400 + 0x200 is 0x1F600.
                base::append_utf8(out, 0x10000 + ((uint32_t { *unit } - 0xD800) << 10) + (uint32_t { *low } - 0xDC00));
                return true;
            }
            parser.position = second_escape;
        }
        append_lone_surrogate(out, *unit, parser.lone_surrogates);
        return true;
    }
    // A low surrogate that follows a high one was consumed with it above, so one that arrives here
    // has no partner.
    if (is_low_surrogate(*unit)) {
        append_lone_surrogate(out, *unit, parser.lone_surrogates);
        return true;
    }
    base::append_utf8(out, *unit);
    return true;
}

// Bytes that end a run of plain string bytes: controls, the quotation mark, the backslash.
struct StopTable {
    // Indexed by the byte as unsigned char, since a plain char may be negative. Bytes from 0x80 up
    // do not stop a run, so multi-byte UTF-8 sequences are copied unchanged.
    bool stops[256] {};
    constexpr StopTable()
    {
        for (int c = 0; c < 0x20; ++c) {
            stops[c] = true;
        }
        stops[static_cast<unsigned char>('"')] = true;
        stops[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr StopTable string_stops;

// OPTIMIZATION: steps over plain string bytes eight at a time; returns the position of
// the first stop byte, or the start of the last partial word.
size_t skip_plain_words(std::string_view text, size_t position)
{
    // Multiplying `ones` by a byte value repeats it in all eight bytes; `highs` keeps the top bit
    // of each byte, which serves as its flag.
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t highs = 0x8080808080808080;
    while (text.size() - position >= 8) {
        uint64_t word;
        // The position need not be aligned for a 64-bit load, so the bytes are copied into the
        // word.
        std::memcpy(&word, text.data() + position, sizeof word);
        // A byte below 0x20, or one equal to '"' or '\\' (each test is exact for "any byte").
        uint64_t const below_space = (word - ones * 0x20) & ~word;
        // XOR turns a matching byte into zero, and subtracting one then sets its top bit: 0x22
        // becomes 0 and then 0xFF. For "a" it gives 0x43, then 0x42, whose top bit is clear.
        uint64_t const quote = word ^ (ones * '"');
        uint64_t const backslash = word ^ (ones * '\\');
        uint64_t const has_quote = (quote - ones) & ~quote;
        uint64_t const has_backslash = (backslash - ones) & ~backslash;
        uint64_t const stops = (below_space | has_quote | has_backslash) & highs;
        if (stops != 0) {
            // The lowest flagged byte is exact (a borrow only runs upwards), and the
            // first in text order on a little-endian machine.
            static_assert(std::endian::native == std::endian::little);
            // The flag is the top bit of its byte, so a stop in the third byte is bit 23, and 23 /
            // 8 gives offset 2.
            return position + static_cast<size_t>(std::countr_zero(stops) / 8);
        }
        position += 8;
    }
    // Fewer than eight bytes remain and none of them has been examined; the caller checks them one
    // by one.
    return position;
}

// Expects the cursor on the opening bracket, which json_parse_value has already seen.
std::optional<JsonValue> parse_array(JsonParser& parser, int32_t depth)
{
    ++parser.position; // "["
    JsonValue::Array elements;
    skip_whitespace(parser);
    // The empty array is handled apart because the loop demands an element on every turn. That is
    // also what refuses "[1,]": after the comma, the closing bracket is not a value.
    if (at(parser, ']')) {
        ++parser.position;
        return JsonValue::array(std::move(elements));
    }
    while (true) {
        skip_whitespace(parser);
        auto element = json_parse_value(parser, depth + 1);
        if (!element) {
            return std::nullopt;
        }
        elements.push_back(std::move(*element));
        skip_whitespace(parser);
        if (at(parser, ',')) {
            ++parser.position;
            continue;
        }
        if (at(parser, ']')) {
            ++parser.position;
            return JsonValue::array(std::move(elements));
        }
        return std::nullopt;
    }
}

std::optional<JsonValue> parse_object(JsonParser& parser, int32_t depth)
{
    ++parser.position; // "{"
    JsonValue::Object members;
    skip_whitespace(parser);
    if (at(parser, '}')) {
        ++parser.position;
        return JsonValue::object(std::move(members));
    }
    while (true) {
        skip_whitespace(parser);
        // A key must be a quoted string, so both an unquoted key and a closing brace after a comma
        // fail here.
        auto key = json_parse_string(parser);
        if (!key) {
            return std::nullopt;
        }
        skip_whitespace(parser);
        if (!at(parser, ':')) {
            return std::nullopt;
        }
        ++parser.position;
        skip_whitespace(parser);
        auto value = json_parse_value(parser, depth + 1);
        if (!value) {
            return std::nullopt;
        }
        // Members are appended without looking for an earlier equal key, so repeated keys stay in
        // text order.
        members.push_back(JsonMember { std::move(*key), std::move(*value) });
        skip_whitespace(parser);
        if (at(parser, ',')) {
            ++parser.position;
            continue;
        }
        if (at(parser, '}')) {
            ++parser.position;
            return JsonValue::object(std::move(members));
        }
        return std::nullopt;
    }
}

}

std::optional<uint16_t> json_parse_hex4(JsonParser& parser)
{
    // The subtraction is unsigned, so the cursor must not be past the end of the text.
    if (parser.text.size() - parser.position < 4) {
        return std::nullopt;
    }
    uint16_t unit = 0;
    for (size_t i = 0; i < 4; ++i) {
        int const digit = hex_digit_value(parser.text[parser.position + i]);
        if (digit < 0) {
            return std::nullopt;
        }
        // Each digit moves the earlier ones up four bits: "beEF" goes through 0xB, 0xBE and 0xBEE
        // to 0xBEEF.
        unit = static_cast<uint16_t>(unit << 4 | digit);
    }
    // The cursor moves only after all four digits are valid, so a failure leaves it on the first
    // one.
    parser.position += 4;
    return unit;
}

// Alternates between a run of plain bytes and the single byte that stopped it: a quotation mark
// ends the string, a backslash starts an escape, and anything else fails.
std::optional<std::string> json_parse_string(JsonParser& parser)
{
    auto const text = parser.text;
    if (!at(parser, '"')) {
        return std::nullopt;
    }
    ++parser.position;
    std::string out;
    bool first_run = true;
    while (true) {
        // OPTIMIZATION: copy each run of plain bytes in one append; a string without
        // escapes is allocated once at its exact size.
        size_t const run_start = parser.position;
        size_t position = skip_plain_words(text, run_start);
        // Finishes what the word-wise skip left: the last few bytes of the text, or nothing when
        // it already stands on a stop byte.
        while (position < text.size() && !string_stops.stops[static_cast<unsigned char>(text[position])]) {
            ++position;
        }
        // Only a first run ended by an escape reserves extra room, since more text is likely to
        // follow it; later runs rely on the string's normal growth.
        if (first_run && position < text.size() && text[position] == '\\') {
            out.reserve(position - run_start + 16);
        }
        first_run = false;
        out.append(text.data() + run_start, position - run_start);
        parser.position = position;
        if (position >= text.size()) {
            return std::nullopt;
        }
        char const c = text[position];
        ++parser.position;
        if (c == '"') {
            return out;
        }
        if (c != '\\') {
            return std::nullopt; // A raw control byte.
        }
        if (!parse_escape(parser, out)) {
            return std::nullopt;
        }
    }
}

std::optional<JsonValue> json_parse_value(JsonParser& parser, int32_t depth)
{
    // The recursion of the reader is as deep as the nesting it accepts.
    BASE_CHECK(parser.max_depth <= max_supported_depth);
    // Checked before anything is read, so a limit of 0 still admits a root value but no elements
    // inside it.
    if (depth > parser.max_depth) {
        return std::nullopt;
    }
    if (parser.position >= parser.text.size()) {
        return std::nullopt;
    }
    char const c = parser.text[parser.position];
    switch (c) {
    case '"': {
        auto text = json_parse_string(parser);
        if (!text) {
            return std::nullopt;
        }
        return JsonValue::string(std::move(*text));
    }
    case 't':
        if (consume_literal(parser, "true")) {
            return JsonValue::boolean(true);
        }
        return std::nullopt;
    case 'f':
        if (consume_literal(parser, "false")) {
            return JsonValue::boolean(false);
        }
        return std::nullopt;
    case 'n':
        if (consume_literal(parser, "null")) {
            // An optional that holds the null value, distinct from the empty optional that means
            // failure.
            return JsonValue();
        }
        return std::nullopt;
    case '[':
        return parse_array(parser, depth);
    case '{':
        return parse_object(parser, depth);
    default:
        if (c == '-' || is_digit(c)) {
            return parse_number(parser);
        }
        return std::nullopt;
    }
}

std::optional<JsonValue> json_parse_text(std::string_view text, int32_t max_depth, LoneSurrogates lone_surrogates)
{
    JsonParser parser { text, 0, max_depth, lone_surrogates };
    skip_whitespace(parser);
    auto value = json_parse_value(parser, 0);
    if (!value) {
        return std::nullopt;
    }
    skip_whitespace(parser);
    // Whatever is left after the value and its trailing whitespace makes the text invalid, as in
    // "1 2" or "nullx".
    if (parser.position != text.size()) {
        return std::nullopt;
    }
    return value;
}

}
