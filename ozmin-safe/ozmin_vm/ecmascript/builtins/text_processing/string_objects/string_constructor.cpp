/*
 * Builds strings for the String constructor and its static functions. Each function turns its
 * arguments into text in argument order, and the first conversion that throws ends the call. The
 * static functions collect WTF-8 in a native std::string and make one engine string of it at the
 * end, apart from short cases that return an inline or empty string directly. Conversions can run
 * script, so values needed afterwards are held in Rooted.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_constructor.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// The code unit of a Number: ToUint16.
uint16_t code_unit_of(Heap& heap, Value number)
{
    if (number.is_integer()) {
        // The casts keep the low 16 bits, which is modulo 65536 for negatives too: 65601 (0x10041)
        // gives 0x41, and -1 gives 0xFFFF.
        return uint16_t(uint64_t(number.inline_integer()));
    }
    return uint16_t(to_uint32(heap, number));
}

Thrown invalid_code_point(Agent& agent, std::string const& shown)
{
    return agent.throw_exception(
        ExceptionType::RangeError, shown + std::string(string_texts::invalid_code_point_suffix));
}

// The text of a number that is not a code point: the shortest decimal without exponent.
std::string number_text(double d)
{
    if (std::isnan(d)) {
        return "NaN";
    }
    if (std::isinf(d)) {
        return d < 0 ? "-inf" : "inf";
    }
    // Fixed notation writes every digit: the largest double has 309 before the point, and the
    // tiniest ones need some 330 characters, so 400 is enough and the error code goes unread.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

}

JsResult<Value> string_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    Value s = Value::empty_string();
    // Rooted before the argument is converted, because that conversion can run script and
    // allocate; the code below reads the target only through this root.
    Rooted<Value> rooted_target(agent.scoped_roots, new_target);
    if (arguments.size() > 0) {
        Value value = arguments.get(0);
        // Only a plain call describes a symbol; under construct the symbol goes to argument_string
        // like other values.
        if (new_target.is_empty() && value.is_symbol()) {
            return symbol_descriptive_string(agent, value);
        }
        s = OZMIN_TRY(detail::argument_string(agent, value));
    }
    if (rooted_target.get().is_empty() || rooted_target.get().is_undefined()) {
        return s;
    }
    // Construct: the string is wrapped in a primitive object, whose prototype is then chosen from
    // the new target, with String's intrinsic as the default.
    auto wrapper = agent.heap.create_primitive_object(s);
    return ordinary_create_from_constructor(
        agent, Value::heap(ValueTag::PrimitiveObject, wrapper.value()), rooted_target.get(), ProtoIntrinsics::String);
}

JsResult<Value> string_from_char_code(Agent& agent, Value, ArgumentsList arguments)
{
    uint32_t count = arguments.size();
    if (count == 0) {
        return Value::empty_string();
    }
    // Numbers convert without script; anything else through ToNumber, in order.
    std::vector<uint16_t> units;
    // Units are gathered first and encoded only after the last conversion has succeeded.
    units.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Value argument = arguments.get(i);
        if (!argument.is_number()) {
            argument = OZMIN_TRY(to_number(agent, argument));
        }
        units.push_back(code_unit_of(agent.heap, argument));
    }
    std::string text;
    text.reserve(3 * count);
    for (uint16_t unit : units) {
        wtf8_append_code_point(text, unit);
    }
    return detail::string_of_text(agent, text);
}

// Conversion and range check go argument by argument, so a bad code point throws before later
// arguments are converted.
JsResult<Value> string_from_code_point(Agent& agent, Value, ArgumentsList arguments)
{
    uint32_t count = arguments.size();
    if (count == 0) {
        return Value::empty_string();
    }
    // Shortcut for one integer: a code point takes at most four bytes and returns as an inline
    // string. Its error shows the number in decimal, while the loop below shows integers in
    // hexadecimal.
    if (count == 1 && arguments.get(0).is_integer()) {
        int64_t n = arguments.get(0).inline_integer();
        if (n < 0 || n > 0x10FFFF) {
            return invalid_code_point(agent, std::to_string(n));
        }
        std::string text;
        wtf8_append_code_point(text, uint32_t(n));
        return Value::small_string(text);
    }
    std::string text;
    // A starting size only: code points above 0xFFFF take four bytes, and the string grows for
    // them.
    text.reserve(3 * size_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        Value argument = arguments.get(i);
        if (!argument.is_number()) {
            argument = OZMIN_TRY(to_number(agent, argument));
        }
        if (argument.is_integer()) {
            int64_t n = argument.inline_integer();
            if (n < 0 || n > 0x10FFFF) {
                // A negative wraps to 64 bits, so -1 shows as 0xFFFFFFFFFFFFFFFF: 18 characters
                // and the terminator, within the 24.
                char hex[24];
                std::snprintf(hex, sizeof hex, "0x%06llX", static_cast<unsigned long long>(uint64_t(n)));
                return invalid_code_point(agent, hex);
            }
            wtf8_append_code_point(text, uint32_t(n));
            continue;
        }
        double d = number_value(agent.heap, argument);
        if (d == 0) {
            wtf8_append_code_point(text, 0);
            continue;
        }
        // Whole doubles in range pass. 65.5 differs from its truncation, NaN is unequal to itself
        // and infinity exceeds the range, so all three reach the error.
        if (d == std::trunc(d) && d >= 0 && d <= 0x10FFFF) {
            wtf8_append_code_point(text, uint32_t(d));
            continue;
        }
        return invalid_code_point(agent, number_text(d));
    }
    return detail::string_of_text(agent, text);
}

JsResult<Value> string_raw(Agent& agent, Value, ArgumentsList arguments)
{
    Value cooked = OZMIN_TRY(to_object(agent, arguments.get(0)));
    Value raw = OZMIN_TRY(get(agent, *Object::try_from(cooked), property_key_from_str(agent.heap, "raw")));
    Value literals_value = OZMIN_TRY(to_object(agent, raw));
    // Rooted because each pass reads from it again after getters and string conversions that may
    // have run script.
    Rooted<Value> literals(agent.scoped_roots, literals_value);
    Value length_value
        = OZMIN_TRY(get(agent, *Object::try_from(literals.get()), property_key_from_str(agent.heap, "length")));
    int64_t length = OZMIN_TRY(to_integer_or_infinity(agent, length_value));
    if (length < 1) {
        return Value::empty_string();
    }
    uint64_t literal_count = std::min<uint64_t>(uint64_t(length), uint64_t(9007199254740991));
    // Argument 0 is the template, so three arguments mean two substitutions.
    uint32_t substitutions = arguments.size() > 0 ? arguments.size() - 1 : 0;
    std::string out;
    // The length comes from script and may be huge with hardly any literals behind it, so the
    // reservation is capped.
    out.reserve(std::min<uint64_t>(literal_count, 1024));
    for (uint64_t i = 0; i < literal_count; ++i) {
        // Counts a step per pass, so the agent can end a loop over an enormous length with an
        // error.
        OZMIN_TRY_VOID(agent.take_step());
        if (out.size() >= (uint64_t(1) << 30)) {
            return agent.throw_exception_with_message(ExceptionType::RangeError, string_texts::invalid_length);
        }
        // The text grows in native memory, so its size so far is put to the heap's allocation
        // check on each pass.
        OZMIN_TRY_VOID(agent.check_heap_allocation(out.size()));
        Value literal = OZMIN_TRY(get(agent, *Object::try_from(literals.get()), PropertyKey::integer(int64_t(i))));
        Value literal_text = OZMIN_TRY(detail::argument_string(agent, literal));
        wtf8_append(out, string_bytes(agent.heap, literal_text));
        // Nothing follows the last literal: raw ["a", "b"] with 1, 2, 3 gives "a1b", and 2 and 3
        // are never converted.
        if (i + 1 == literal_count) {
            break;
        }
        // Missing substitutions add nothing: raw ["a", "b", "c"] with only 1 gives "a1bc".
        if (i < substitutions) {
            Value substitution = OZMIN_TRY(detail::argument_string(agent, arguments.get(uint32_t(i + 1))));
            wtf8_append(out, string_bytes(agent.heap, substitution));
        }
    }
    return detail::string_of_text(agent, out);
}

}
