/*
 * Implements the global functions parseFloat, parseInt, the URI encoders and decoders, escape and
 * unescape, and lists them with eval in a binding table. Apart from a few shortcuts they convert
 * the argument to a string and then work on the form that suits them: UTF-8 with lone surrogates
 * replaced for number parsing, WTF-8 bytes for encoding, escape and unescape, UTF-16 units for URI
 * decoding. New strings pass string_length_check and are made by string_value_of; the encoders,
 * escape and unescape hand back the input string when nothing changes.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/global_object/global_functions.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/global_object/global_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/global_object/perform_eval.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// One code point of UTF-8 (or WTF-8) text at `at`, and its length in bytes; a malformed
// byte reads as itself with length 1.
struct Decoded {
    uint32_t code_point;
    size_t length;
};

Decoded decode_at(std::string_view text, size_t at)
{
    auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(text[i])); };
    uint32_t first = byte(at);
    if (first < 0x80) {
        return { first, 1 };
    }
    // The lead byte gives the length: 4 from F0, 3 from E0, 2 from C0. A stray continuation byte
    // or a sequence cut off by the end of the text falls back to length 1, so a scan always moves
    // forward.
    size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (length == 1 || at + length > text.size()) {
        return { first, 1 };
    }
    // Keeps the payload bits of the lead byte, 0x7F >> 3 = 0x0F for three bytes: E2 82 AC gives 2,
    // then 0x82, then 0x20AC.
    uint32_t code_point = first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        code_point = (code_point << 6) | (byte(at + i) & 0x3F);
    }
    return { code_point, length };
}

// The StrWhiteSpaceChar set: ECMAScript white space and line terminators.
bool is_white_space(uint32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Strips the front of the text alone; the parsers stop by themselves at what follows the number.
std::string_view skip_white_space(std::string_view text)
{
    size_t at = 0;
    while (at < text.size()) {
        Decoded decoded = decode_at(text, at);
        if (!is_white_space(decoded.code_point)) {
            break;
        }
        at += decoded.length;
    }
    return text.substr(at);
}

int digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    // 99 is above the largest radix, 36, so a comparison with the radix rejects a non-digit
    // without a separate test.
    return 99;
}

// Takes the whole code unit, not a char: U+0141 cut to eight bits would be 0x41 and pass for the
// digit A.
int hex_value(uint32_t c)
{
    if (c >= '0' && c <= '9') {
        return int(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return int(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return int(c - 'A' + 10);
    }
    return -1;
}

// The nearest double (ties to even) of an unsigned integer of little-endian 32-bit limbs.
double limbs_to_double(std::vector<uint32_t> const& limbs)
{
    size_t top = limbs.size();
    while (top > 0 && limbs[top - 1] == 0) {
        --top;
    }
    if (top == 0) {
        return 0;
    }
    // The number of significant bits: 32 per limb minus the leading zeros of the top limb, which
    // is not zero here, as __builtin_clz requires. Limbs 5 and 1 give 2 * 32 - 31 = 33.
    uint64_t bits = uint64_t(top) * 32 - uint64_t(__builtin_clz(limbs[top - 1]));
    auto bit = [&](uint64_t i) { return (limbs[i / 32] >> (i % 32)) & 1; };
    if (bits <= 64) {
        uint64_t value = 0;
        for (uint64_t i = bits; i-- > 0;) {
            value = (value << 1) | bit(i);
        }
        return double(value);
    }
    // The top 64 bits, with every lower bit folded into the lowest one: the conversion to
    // double then rounds as the exact value would.
    uint64_t shift = bits - 64;
    uint64_t value = 0;
    for (uint64_t i = bits; i-- > shift;) {
        value = (value << 1) | bit(i);
    }
    bool sticky = false;
    for (uint64_t i = 0; i < shift && !sticky; ++i) {
        sticky = bit(i) != 0;
    }
    value |= sticky ? 1 : 0;
    // value has its top bit set, so scaling by 2^4096 already overflows to infinity; the cap keeps
    // the exponent in int range without changing the result.
    return std::ldexp(double(value), int(std::min<uint64_t>(shift, 4096)));
}

// The value of a run of digits of `radix`, exactly, as the nearest double.
double digits_value(std::string_view digits, int radix)
{
    size_t first = 0;
    while (first < digits.size() && digits[first] == '0') {
        ++first;
    }
    // Leading zeros are dropped so that the length tests below count significant digits. A run of
    // zeros becomes empty and yields 0.
    digits = digits.substr(first);
    // Past 1100 significant digits the value is above 2^1099, beyond every double.
    if (digits.size() > 1100) {
        return INFINITY;
    }
    // Twelve digits fit in 64 bits at the largest radix: 36^12 is about 4.7e18, below 2^64, about
    // 1.8e19. Thirteen digits could overflow.
    if (digits.size() <= 12) {
        uint64_t value = 0;
        for (char c : digits) {
            value = value * uint64_t(radix) + uint64_t(digit_value(c));
        }
        return double(value);
    }
    std::vector<uint32_t> limbs { 0 };
    // Schoolbook multiply and add: each digit multiplies the whole number by the radix and adds
    // itself, low limb first, and a carry left at the end becomes a new limb. product can't
    // overflow, being at most (2^32 - 1) * 36 plus a small carry.
    for (char c : digits) {
        uint64_t carry = uint64_t(digit_value(c));
        for (uint32_t& limb : limbs) {
            uint64_t product = uint64_t(limb) * uint64_t(radix) + carry;
            limb = uint32_t(product);
            carry = product >> 32;
        }
        if (carry != 0) {
            limbs.push_back(uint32_t(carry));
        }
    }
    return limbs_to_double(limbs);
}

// Appends one code point, a lone surrogate included; a trail surrogate right after a lead
// surrogate joins it into one supplementary character.
void push_unit(Wtf8Buf& out, uint32_t code_point)
{
    Wtf8Buf one;
    one.push_code_point(code_point);
    out.push_wtf8(one.bytes());
}

Value nan_value(Agent& agent) { return number_from_f64(agent.heap, std::nan("")); }

// The text of a string as UTF-8, lone surrogates as U+FFFD. A small string's bytes live in
// the value, so the view lasts as long as `string` does.
std::string_view utf8_text(Agent& agent, Value const& string, std::string& storage)
{
    return wtf8_to_utf8_lossy(string_bytes(agent.heap, string), storage);
}

Value string_value_of(Agent& agent, std::string text)
{
    if (text.size() <= 7) {
        return agent.heap.string_from_str(text);
    }
    // Longer text is copied into a new[] array that is handed over to the heap, so it is not
    // deleted here.
    char* data = new char[text.size()];
    std::memcpy(data, text.data(), text.size());
    return agent.heap.string_from_owned_text(data, text.size(), text.size());
}

// A URIError with a fixed text.
Thrown uri_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::URIError, text);
}

constexpr std::string_view uri_reserved_and_hash = ";/?:@&=+$,#";
constexpr std::string_view uri_mark = "-_.!~*'()";

bool is_alphanumeric(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool encode_keeps(unsigned char c, bool component)
{
    if (is_alphanumeric(c) || uri_mark.find(char(c)) != std::string_view::npos) {
        return true;
    }
    // The reserved characters and # are kept by encodeURI alone: a/b stays as it is there and
    // becomes a%2Fb as a component.
    return !component && c != 0 && uri_reserved_and_hash.find(char(c)) != std::string_view::npos;
}

// ECMA-262 Encode ( string, extraUnescaped ) over the UTF-8 bytes of the text.
JsResult<Value> encode(Agent& agent, Value argument, bool component)
{
    Value string = OZMIN_TRY(to_string(agent, argument));
    std::string_view bytes = string_bytes(agent.heap, string);
    // The first pass does two jobs: it throws on a lone surrogate before anything is built, and it
    // finds out whether a byte needs escaping, so unchanged text returns the original string.
    bool changes = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // A lone surrogate is the three-byte form ED A0..BF xx.
        if (c == 0xED && i + 1 < bytes.size() && (static_cast<unsigned char>(bytes[i + 1]) & 0xE0) == 0xA0) {
            return uri_error(agent, texts::ill_formed_unicode);
        }
        changes = changes || !encode_keeps(c, component);
    }
    if (!changes) {
        return string;
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    constexpr char hex[] = "0123456789ABCDEF";
    for (char byte : bytes) {
        unsigned char c = static_cast<unsigned char>(byte);
        if (encode_keeps(c, component)) {
            out.push_back(byte);
            continue;
        }
        // Bytes above 0x7F are never kept, so a multi-byte character becomes one escape per byte:
        // U+00E9, stored as C3 A9, gives %C3%A9.
        out.push_back('%');
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    OZMIN_TRY_VOID(string_length_check(agent, out.size()));
    return string_value_of(agent, std::move(out));
}

// ECMA-262 Decode ( string, preserveEscapeSet ) over the UTF-16 code units of the text.
JsResult<Value> decode(Agent& agent, Value argument, bool component)
{
    Value string = OZMIN_TRY(to_string(agent, argument));
    std::vector<uint16_t> units = string_code_units_view(agent.heap, string);
    size_t length = units.size();
    Wtf8Buf out;
    // The callers make sure that at + 1 is inside the text; the result is 0 to 255, or -1 if
    // either unit is not a hex digit.
    auto hex_pair = [&](size_t at) -> int {
        int high = hex_value(units[at]);
        int low = hex_value(units[at + 1]);
        return high < 0 || low < 0 ? -1 : high * 16 + low;
    };
    size_t k = 0;
    while (k < length) {
        uint16_t c = units[k];
        if (c != '%') {
            // A surrogate pair outside escapes is joined again.
            if (c >= 0xD800 && c <= 0xDBFF && k + 1 < length && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
                out.push_code_point(0x10000 + ((uint32_t(c) - 0xD800) << 10) + (units[k + 1] - 0xDC00));
                k += 2;
                continue;
            }
            push_unit(out, c);
            k += 1;
            continue;
        }
        // Two units must follow the percent sign: %4 at the end of the text fails, %41 passes, as
        // k + 2 is its last unit.
        if (k + 2 >= length) {
            return uri_error(agent, texts::invalid_escape_character);
        }
        int byte = hex_pair(k + 1);
        if (byte < 0) {
            return uri_error(agent, texts::invalid_hexadecimal_digit);
        }
        int n = 0;
        // Counts the leading one bits of the byte, which for a UTF-8 lead byte is the sequence
        // length: 0xE2 is 1110 0010, so n is 3.
        while (n < 8 && (byte & (0x80 >> n)) != 0) {
            ++n;
        }
        if (n == 0) {
            // decodeURI must leave an escaped reserved character escaped, or %2F would turn into a
            // separator. The three units are copied as written, so %2f keeps its lower case.
            if (!component && uri_reserved_and_hash.find(char(byte)) != std::string_view::npos) {
                out.push_code_point(units[k]);
                out.push_code_point(units[k + 1]);
                out.push_code_point(units[k + 2]);
            } else {
                out.push_code_point(uint32_t(byte));
            }
            k += 3;
            continue;
        }
        if (n == 1 || n > 4) {
            return uri_error(agent, texts::invalid_escaped_character);
        }
        // Makes sure that all n escapes fit before their units are read: %C3%A9 at k = 0 ends at
        // index 5, so length has to be at least 6.
        if (k + 3 * size_t(n) - 1 >= length) {
            return uri_error(agent, texts::non_terminated_escape);
        }
        uint8_t octets[4] = { uint8_t(byte), 0, 0, 0 };
        for (int j = 1; j < n; ++j) {
            size_t p = k + 3 * size_t(j);
            if (units[p] != '%') {
                return uri_error(agent, texts::escape_needs_percent);
            }
            int next = hex_pair(p + 1);
            if (next < 0) {
                return uri_error(agent, texts::invalid_hexadecimal_digit);
            }
            octets[j] = uint8_t(next);
        }
        // One valid UTF-8 character: continuation bytes, no overlong form, no surrogate,
        // nothing above U+10FFFF.
        uint32_t code_point = octets[0] & (0x7F >> n);
        bool valid = true;
        for (int j = 1; j < n; ++j) {
            valid = valid && (octets[j] & 0xC0) == 0x80;
            code_point = (code_point << 6) | (octets[j] & 0x3F);
        }
        // Indexed by n, the least code point that needs that many bytes: %C0%80 decodes to 0,
        // below 0x80, and is refused as overlong.
        uint32_t const smallest[5] = { 0, 0, 0x80, 0x800, 0x10000 };
        valid = valid && code_point >= smallest[n] && code_point <= 0x10FFFF
            && !(code_point >= 0xD800 && code_point <= 0xDFFF);
        if (!valid) {
            return uri_error(agent, texts::invalid_utf8_encoding);
        }
        out.push_code_point(code_point);
        k += 3 * size_t(n);
    }
    std::string bytes = out.release();
    OZMIN_TRY_VOID(string_length_check(agent, bytes.size()));
    return string_value_of(agent, std::move(bytes));
}

bool escape_keeps(uint32_t c)
{
    return c < 0x80
        && (is_alphanumeric((unsigned char)c) || std::string_view("*_+-./@").find(char(c)) != std::string_view::npos);
}

}

JsResult<Value> global_parse_float(Agent& agent, Value, ArgumentsList arguments)
{
    if (arguments.size() == 0) {
        return nan_value(agent);
    }
    Value string = OZMIN_TRY(to_string(agent, arguments.get(0)));
    std::string storage;
    std::string_view text = skip_white_space(utf8_text(agent, string, storage));
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (text.substr(at).starts_with("Infinity")) {
        return number_from_f64(agent.heap, negative ? -INFINITY : INFINITY);
    }
    size_t digits = 0;
    auto is_digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    while (is_digit(at)) {
        ++at;
        ++digits;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (is_digit(at)) {
            ++at;
            ++digits;
        }
    }
    // At least one digit is needed on either side of the point: 5. and .5 are numbers, a lone
    // point is not.
    if (digits == 0) {
        return nan_value(agent);
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        // The exponent counts when a digit follows; otherwise at stays before the e, so 1e+ parses
        // as 1 and 2e3x as 2000.
        if (is_digit(exponent)) {
            at = exponent;
            while (is_digit(at)) {
                ++at;
            }
        }
    }
    return number_from_f64(agent.heap, string_to_number_double(text.substr(0, at)));
}

JsResult<Value> global_parse_int(Agent& agent, Value, ArgumentsList arguments)
{
    Value input = arguments.get(0);
    Value radix_value = arguments.get(1);
    // An inline integer prints as its own decimal digits, so parsing them back gives the same
    // value and the string is skipped.
    if (input.is_integer() && radix_value.is_integer() && radix_value.inline_integer() == 10) {
        return input;
    }
    RootScope scope(agent.scoped_roots);
    // The input is converted first and may run script, so the radix waits in a root; converting
    // the radix may run script too, so the string is rooted as well.
    Rooted<Value> rooted_radix(agent.scoped_roots, radix_value);
    Value string = OZMIN_TRY(to_string(agent, input));
    Rooted<Value> rooted_string(agent.scoped_roots, string);
    int32_t radix = 0;
    if (!rooted_radix.get().is_undefined()) {
        Value number = OZMIN_TRY(to_number(agent, rooted_radix.get()));
        radix = to_int32(agent.heap, number);
    }
    // Nothing allocates from here on: the text is read from this copy of the value.
    Value text_value = rooted_string.get();
    std::string storage;
    std::string_view text = skip_white_space(utf8_text(agent, text_value, storage));
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // The 0x prefix is removed when the radix is absent, 0 or 16. 0x1F then gives 31; with radix
    // 10 parsing stops at the x and gives 0.
    bool strip_prefix = true;
    if (radix != 0) {
        if (radix < 2 || radix > 36) {
            return nan_value(agent);
        }
        strip_prefix = radix == 16;
    } else {
        radix = 10;
    }
    if (strip_prefix && text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    }
    size_t end = 0;
    while (end < text.size() && digit_value(text[end]) < radix) {
        ++end;
    }
    // An empty run is NaN, which covers 0x with nothing after it, since the prefix was already cut
    // off.
    if (end == 0) {
        return nan_value(agent);
    }
    double value = digits_value(text.substr(0, end), radix);
    // Up to max_safe_integer a double holds integers exactly, so the cast to int64_t loses
    // nothing. A result of -0 needs a double, as an int64_t has no negative zero.
    if (value <= double(max_safe_integer)) {
        if (negative && value == 0) {
            return number_from_f64(agent.heap, -0.0);
        }
        return Value::integer(negative ? -int64_t(value) : int64_t(value));
    }
    return number_from_f64(agent.heap, negative ? -value : value);
}

JsResult<Value> global_encode_uri(Agent& agent, Value, ArgumentsList arguments)
{
    return encode(agent, arguments.get(0), false);
}

JsResult<Value> global_encode_uri_component(Agent& agent, Value, ArgumentsList arguments)
{
    return encode(agent, arguments.get(0), true);
}

JsResult<Value> global_decode_uri(Agent& agent, Value, ArgumentsList arguments)
{
    return decode(agent, arguments.get(0), false);
}

JsResult<Value> global_decode_uri_component(Agent& agent, Value, ArgumentsList arguments)
{
    return decode(agent, arguments.get(0), true);
}

JsResult<Value> global_escape(Agent& agent, Value, ArgumentsList arguments)
{
    Value string = OZMIN_TRY(to_string(agent, arguments.get(0)));
    std::string_view bytes = string_bytes(agent.heap, string);
    bool changes = false;
    for (char byte : bytes) {
        changes = changes || !escape_keeps(static_cast<unsigned char>(byte));
    }
    if (!changes) {
        return string;
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    constexpr char hex[] = "0123456789ABCDEF";
    auto unit = [&](uint32_t u) {
        out += "%u";
        out.push_back(hex[(u >> 12) & 15]);
        out.push_back(hex[(u >> 8) & 15]);
        out.push_back(hex[(u >> 4) & 15]);
        out.push_back(hex[u & 15]);
    };
    for (size_t at = 0; at < bytes.size();) {
        Decoded decoded = decode_at(bytes, at);
        at += decoded.length;
        uint32_t c = decoded.code_point;
        if (escape_keeps(c)) {
            out.push_back(char(c));
        } else if (c < 256) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else if (c < 0x10000) {
            unit(c);
        } else {
            // Above U+FFFF the character is written as its surrogate pair: U+1F600 leaves 0xF600,
            // giving %uD83D%uDE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    OZMIN_TRY_VOID(string_length_check(agent, out.size()));
    return string_value_of(agent, std::move(out));
}

JsResult<Value> global_unescape(Agent& agent, Value, ArgumentsList arguments)
{
    Value string = OZMIN_TRY(to_string(agent, arguments.get(0)));
    std::string_view bytes = string_bytes(agent.heap, string);
    size_t length = bytes.size();
    auto hex_at = [&](size_t at) { return hex_value(static_cast<unsigned char>(bytes[at])); };
    Wtf8Buf out;
    bool replaced = false;
    // Bytes before copied are already in out or replaced; the text between escapes is appended in
    // one piece when the next escape is found or at the end.
    size_t copied = 0;
    for (size_t b = 0; b < length; ++b) {
        if (bytes[b] != '%') {
            continue;
        }
        int unit = -1;
        size_t width = 0;
        // An incomplete or malformed escape is no error: unit stays -1 and the percent sign is
        // kept as text, so %41%zz gives A%zz.
        if (b + 5 < length && bytes[b + 1] == 'u') {
            if (hex_at(b + 2) >= 0 && hex_at(b + 3) >= 0 && hex_at(b + 4) >= 0 && hex_at(b + 5) >= 0) {
                unit = (hex_at(b + 2) << 12) | (hex_at(b + 3) << 8) | (hex_at(b + 4) << 4) | hex_at(b + 5);
                width = 6;
            }
        } else if (b + 2 < length && hex_at(b + 1) >= 0 && hex_at(b + 2) >= 0) {
            unit = (hex_at(b + 1) << 4) | hex_at(b + 2);
            width = 3;
        }
        if (unit < 0) {
            continue;
        }
        out.push_wtf8(bytes.substr(copied, b - copied));
        // %uD83D%uDE00 arrives as two units, which push_unit joins into one character.
        push_unit(out, uint32_t(unit));
        replaced = true;
        // One less than the width, because the loop adds the last step itself.
        b += width - 1;
        copied = b + 1;
    }
    if (!replaced) {
        return string;
    }
    out.push_wtf8(bytes.substr(copied));
    std::string text = out.release();
    OZMIN_TRY_VOID(string_length_check(agent, text.size()));
    return string_value_of(agent, std::move(text));
}

namespace {

// clang-format off
constexpr BuiltinBinding bindings[] = {
    { "", "eval", global_eval },
    { "", "parseFloat", global_parse_float },
    { "", "parseInt", global_parse_int },
    { "", "encodeURI", global_encode_uri },
    { "", "encodeURIComponent", global_encode_uri_component },
    { "", "decodeURI", global_decode_uri },
    { "", "decodeURIComponent", global_decode_uri_component },
    { "", "escape", global_escape },
    { "", "unescape", global_unescape },
};
// clang-format on

}

// The span refers to a constexpr array with static storage, so it stays valid after the call. A
// global function is returned here once it has an entry in that array; defining it is not enough.
std::span<BuiltinBinding const> global_function_bindings() { return bindings; }

}
