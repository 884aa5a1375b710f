/*
 * Converts engine values to numbers, text, booleans, wrapper objects and integers, and names their
 * kind, by switching on the value's tag. One script type can have several tags, such as String and
 * SmallString, so the cases group the inline and heap forms of a type. Conversions that can throw
 * give a JsResult holding the value or the exception. The integer conversion builds on the number
 * conversion, and both primitive conversions stop the engine on an object, so a caller must turn
 * objects into primitives first.
 */
#include "ozmin-safe/ozmin_vm/src/ecmascript/abstract_operations/type_conversion.h"

#include <cmath>

#include "ozmin-safe/ozmin_vm/src/ecmascript/abstract_operations/string_to_number.h"
#include "ozmin-safe/ozmin_vm/src/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/src/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/src/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/src/heap/builtin_names.h"

namespace ozmin::vm {

JsResult<Value> to_number_primitive(Agent& agent, Value primitive)
{
    switch (primitive.tag()) {
    case ValueTag::Undefined:
        return Value::from_bits(0x7FF8000000000009);
    case ValueTag::Null:
        return Value::integer(0);
    case ValueTag::Boolean:
        return Value::integer(primitive.boolean_value() ? 1 : 0);
    case ValueTag::String:
    case ValueTag::SmallString:
        // Text is parsed and may give a number in any of the three number forms, so callers read
        // the result through number_value rather than by one tag.
        return string_to_number(agent.heap, primitive);
    case ValueTag::Number:
    case ValueTag::Integer:
    case ValueTag::SmallF64:
        return primitive;
    case ValueTag::Symbol:
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::symbol_to_number);
    case ValueTag::BigInt:
    case ValueTag::SmallBigInt:
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::bigint_to_number);
    default:
        engine_stop(texts::unreachable);
    }
}

JsResult<Value> to_string_primitive(Agent& agent, Value primitive)
{
    switch (primitive.tag()) {
    case ValueTag::Undefined:
        // An inline string holds at most 7 bytes and "undefined" has 9, so this text comes from
        // the built-in heap strings, while "null" and "false" fit inline.
        return Value::heap(ValueTag::String, builtin_string::undefined);
    case ValueTag::Null:
        return Value::small_string("null");
    case ValueTag::Boolean:
        return Value::small_string(primitive.boolean_value() ? "true" : "false");
    case ValueTag::String:
    case ValueTag::SmallString:
        return primitive;
    case ValueTag::Number:
    case ValueTag::Integer:
    case ValueTag::SmallF64:
        return number_to_string(agent.heap, primitive);
    case ValueTag::BigInt:
    case ValueTag::SmallBigInt:
        return bigint_to_string(agent, primitive);
    case ValueTag::Symbol:
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::symbol_to_string);
    default:
        engine_stop(texts::unreachable);
    }
}

// Answers from the tag alone where it can, and reads the heap only for numbers. It has no failing
// path: symbols and big integers, which the number conversion rejects, simply count as true or by
// their value.
bool to_boolean(Agent& agent, Value value)
{
    switch (value.tag()) {
    case ValueTag::Undefined:
    case ValueTag::Null:
        return false;
    case ValueTag::Boolean:
        return value.boolean_value();
    case ValueTag::SmallString:
        return value.small_string_length() != 0;
    case ValueTag::String:
        // No length is read here, so this holds only while an empty text is kept as a SmallString,
        // whose length is tested above.
        return true;
    case ValueTag::Integer:
        return value.inline_integer() != 0;
    case ValueTag::SmallF64:
    case ValueTag::Number: {
        double x = number_value(agent.heap, value);
        // The comparison with 0 also matches -0.0, and NaN needs its own test because it compares
        // unequal to everything.
        return !(x == 0 || std::isnan(x));
    }
    case ValueTag::SmallBigInt:
        return value.inline_integer() != 0;
    default:
        return true; // Heap BigInts (never zero), symbols and objects.
    }
}

JsResult<Value> to_object(Agent& agent, Value value)
{
    if (value.is_object()) {
        return value;
    }
    if (value.is_undefined() || value.is_null()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::cannot_convert_to_object);
    }
    // Each call makes a new wrapper, so converting the same primitive twice gives two objects with
    // different identities.
    auto wrapper = agent.heap.heap_create_primitive_object(value);
    return Value::heap(ValueTag::PrimitiveObject, wrapper.value());
}

Value type_of([[maybe_unused]] Agent& agent, Value value)
{
    switch (value.tag()) {
    case ValueTag::Undefined:
        return Value::heap(ValueTag::String, builtin_string::undefined);
    case ValueTag::Null:
        return Value::small_string("object");
    case ValueTag::Boolean:
        return Value::small_string("boolean");
    case ValueTag::String:
    case ValueTag::SmallString:
        return Value::small_string("string");
    case ValueTag::Symbol:
        return Value::small_string("symbol");
    case ValueTag::Number:
    case ValueTag::Integer:
    case ValueTag::SmallF64:
        return Value::small_string("number");
    case ValueTag::BigInt:
    case ValueTag::SmallBigInt:
        return Value::small_string("bigint");
    default:
        break;
    }
    // The primitives have returned by now, so the range test sees only the remaining tags.
    // object_kind_tag_string uses the same bounds 13 to 19, and a renumbering of the tags must
    // change both.
    uint8_t tag = value.raw_tag();
    if (tag >= 13 && tag <= 19) {
        return Value::heap(ValueTag::String, builtin_string::function);
    }
    // FIXME: a Proxy answers "function" when its target chain ends in a function; proxies
    // arrive with the object layer.
    return Value::small_string("object");
}

JsResult<std::optional<int64_t>> try_to_integer_or_infinity(Agent& agent, Value value)
{
    if (value.is_integer()) {
        return std::optional<int64_t>(value.inline_integer());
    }
    // This test must come before the number conversion, which stops the engine on an object.
    if (value.is_object()) {
        return std::optional<int64_t>();
    }
    Value number = OZMIN_TRY(to_number_primitive(agent, value));
    double x = number_value(agent.heap, number);
    // NaN and both zeros give 0. A fraction such as -0.5 passes this test and becomes 0 through
    // the truncation below.
    if (std::isnan(x) || x == 0) {
        return std::optional<int64_t>(0);
    }
    if (std::isinf(x)) {
        // The two extreme integers are kept for the infinities, so a caller can tell them from a
        // finite input, however large.
        return std::optional<int64_t>(x > 0 ? INT64_MAX : INT64_MIN);
    }
    double t = std::trunc(x);
    // As a double this bound rounds to 2^63, so the branch takes finite values the cast could not
    // hold: 1e300 gives INT64_MAX - 1, one short of the infinity result. Smaller values, such as
    // 2.7, are cast after truncation and give 2.
    if (t >= 9223372036854775806.0) {
        return std::optional<int64_t>(INT64_MAX - 1);
    }
    // The mirror case: this bound rounds to -2^63, and -1e300 gives -INT64_MAX, one above the
    // result for -Infinity.
    if (t <= -9223372036854775807.0) {
        return std::optional<int64_t>(-INT64_MAX);
    }
    return std::optional<int64_t>(int64_t(t));
}

Value symbol_descriptive_string(Agent& agent, Value symbol)
{
    // The index is used without a look at the tag, so the caller must pass a symbol.
    Value description = agent.heap.symbols[SymbolIndex::from_u32(symbol.index())].description;
    // An absent description and one of zero length share one built-in text, which avoids building
    // a new string.
    if (description.is_empty() || string_byte_length(agent.heap, description) == 0) {
        return Value::heap(ValueTag::String, builtin_string::symbol_empty_description);
    }
    Wtf8Buf buffer;
    buffer.push_wtf8("Symbol(");
    Value local = description;
    buffer.push_wtf8(string_bytes(agent.heap, local));
    buffer.push_wtf8(")");
    return agent.heap.string_from_str(buffer.bytes());
}

Value object_kind_tag_string(Agent& agent, Value value)
{
    // Big integers are answered before the object test, since any other primitive stops the engine
    // there.
    if (value.is_bigint()) {
        return Value::small_string("BigInt");
    }
    if (!value.is_object()) {
        engine_stop(texts::unreachable);
    }
    uint8_t tag = value.raw_tag();
    // This text stays for each object kind that no branch below names. The view may point only at
    // literals, because string_from_static receives it as static text.
    std::string_view text = "[object Object]";
    if (tag >= 13 && tag <= 19) {
        text = "[object Function]";
    } else if (value.tag() == ValueTag::Arguments) {
        text = "[object Arguments]";
    } else if (value.tag() == ValueTag::Array) {
        text = "[object Array]";
    } else if (value.tag() == ValueTag::Error) {
        text = "[object Error]";
    } else if (value.tag() == ValueTag::RegExp) {
        text = "[object RegExp]";
    } else if (value.tag() == ValueTag::Module) {
        text = "[object Module]";
    }
    return agent.heap.string_from_static(text);
}

}
