/*
 * Turns texts and primitive values into property keys and back, under the rule that a text naming
 * a safe integer becomes an integer key and other text keeps its string value. integer_key_of_text
 * holds that rule, and the string conversions go through it, so equal texts give equal keys
 * whichever route they take. property_key_from_primitive returns none when it cannot finish
 * without allocating. canonical_numeric_index_string is a separate step that rewrites a string key
 * in place.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"

#include <cmath>

#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm {

std::optional<int64_t> integer_key_of_text(std::string_view text)
{
    if (text == "0") {
        return 0;
    }
    bool negative = !text.empty() && text[0] == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    // Sixteen digits are enough for 2^53 - 1 = 9007199254740991 and keep the sum below 10^16, so
    // the int64_t arithmetic below cannot overflow. The test also refuses "-0", "07" and a lone
    // "-".
    if (digits.empty() || digits.size() > 16 || digits[0] < '1' || digits[0] > '9') {
        return std::nullopt;
    }
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value > max_safe_integer) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

PropertyKey property_key_from_str(Heap& heap, std::string_view text)
{
    if (auto n = integer_key_of_text(text)) {
        return PropertyKey::integer(*n);
    }
    return PropertyKey::from_string_value(heap.string_from_str(text));
}

PropertyKey property_key_from_value(Heap& heap, Value string)
{
    Value local = string;
    if (auto n = integer_key_of_text(string_bytes(heap, local))) {
        return PropertyKey::integer(*n);
    }
    return PropertyKey::from_string_value(string);
}

Value property_key_to_value(Heap& heap, PropertyKey key)
{
    switch (ValueTag(key.tag())) {
    case ValueTag::String:
    case ValueTag::SmallString:
    case ValueTag::Symbol:
        return key.as_value();
    case ValueTag::Integer:
        return heap.string_from_str(format_integer_decimal(key.integer_value()));
    default:
        engine_stop(texts::unreachable);
    }
}

std::optional<PropertyKey> property_key_from_primitive(Heap& heap, Value value)
{
    switch (value.tag()) {
    case ValueTag::Undefined: {
        // "undefined" has nine bytes, too long for an inline string of at most seven, so its key
        // is available only if the string table already holds the text.
        auto find = heap.string_table_find("undefined");
        if (!find.found) {
            return std::nullopt;
        }
        return PropertyKey::from_string_value(*find.found);
    }
    case ValueTag::Null:
        return PropertyKey::from_string_value(Value::small_string("null"));
    case ValueTag::Boolean:
        return PropertyKey::from_string_value(Value::small_string(value.boolean_value() ? "true" : "false"));
    case ValueTag::String:
    case ValueTag::SmallString:
        return property_key_from_value(heap, value);
    case ValueTag::Symbol:
        return PropertyKey::symbol(value.index());
    case ValueTag::Integer:
        return PropertyKey::integer(value.inline_integer());
    case ValueTag::SmallF64:
        if (value.small_f64() == 0) {
            return PropertyKey::integer(0); // -0 names the property "0".
        }
        return std::nullopt;
    case ValueTag::SmallBigInt: {
        int64_t n = value.inline_integer();
        if (n >= -max_safe_integer && n <= max_safe_integer) {
            return PropertyKey::integer(n);
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

void canonical_numeric_index_string(Heap& heap, PropertyKey& key)
{
    if (key.tag() == uint8_t(ValueTag::Integer) || key.tag() == uint8_t(ValueTag::Symbol)) {
        return;
    }
    if (key.tag() == PropertyKey::private_name_tag) {
        engine_stop(texts::unreachable);
    }
    Value string = key.as_value();
    Value local = string;
    std::string_view t = string_bytes(heap, local);
    if (t.empty() || !((t[0] >= '0' && t[0] <= '9') || t[0] == '-' || t[0] == 'I' || t[0] == 'N')) {
        return;
    }
    // ToString of -0 is "0", so the round trip below would miss this text; it is matched by hand.
    if (t == "-0") {
        key = PropertyKey::integer(-1);
        return;
    }
    // ToString(ToNumber(key)) is made as text and compared with the key's bytes: no record is
    // made, so the callers' handles stay current.
    double n = string_to_number_double(t);
    // NaN and the infinities fail this test, and so does "9007199254740993", which reads as
    // 9007199254740992; they take the general formatter below.
    bool integral = n == std::trunc(n) && std::fabs(n) <= double(max_safe_integer) && !(n == 0 && std::signbit(n));
    if (integral) {
        // "01" reads as 1 but prints as "1", so the key keeps its string form; only a text that
        // prints back identically is rewritten.
        if (format_integer_decimal(int64_t(n)) != t) {
            return;
        }
        key = PropertyKey::integer(int64_t(n));
        return;
    }
    NumberTextBuffer text;
    format_number_decimal(text, n);
    if (text.view() != t) {
        return;
    }
    key = PropertyKey::integer(-1);
}

}
