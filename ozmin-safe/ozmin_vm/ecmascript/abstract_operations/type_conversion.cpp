/*
 * Converts script values between language types: to numbers, strings, bigints, booleans, objects,
 * integers and property keys. Primitives go through a switch on the value's tag and run no script
 * here; objects are first reduced to a primitive by calling their own methods, and the result then
 * takes the primitive path. Failures come back as a JsResult that OZMIN_TRY passes up, while tags
 * a routine rules out stop the engine. Because script calls can move heap values, the object paths
 * root what they still need in agent.scoped_roots and read it back after each call.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"

#include <cmath>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"
#include "ozmin-safe/ozmin_vm/heap/builtin_names.h"

namespace ozmin::vm {

// Expects a value already reduced to a primitive. Strings are parsed, but numbers are refused: the
// string "1" converts while the number 1 throws a TypeError.
JsResult<Value> to_bigint_primitive(Agent& agent, Value primitive)
{
    switch (primitive.tag()) {
    case ValueTag::Undefined:
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::invalid_primitive_undefined);
    case ValueTag::Null:
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::invalid_primitive_null);
    case ValueTag::Boolean:
        return Value::small_bigint(primitive.boolean_value() ? 1 : 0);
    case ValueTag::String:
    case ValueTag::SmallString:
        return string_to_bigint(agent, primitive);
    case ValueTag::Symbol:
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::symbol_to_bigint);
    case ValueTag::BigInt:
    case ValueTag::SmallBigInt:
        return primitive;
    // Number, Integer and SmallF64 land here. An object tag would too, getting the number message
    // instead of an engine stop, so reduce objects first.
    default:
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::number_to_bigint);
    }
}

JsResult<Value> to_bigint(Agent& agent, Value value)
{
    Value primitive = OZMIN_TRY(to_primitive(agent, value, PreferredType::Number));
    return to_bigint_primitive(agent, primitive);
}

// The three number representations are returned unchanged, so callers must still handle each of
// them, for instance by reading the result through number_value.
JsResult<Value> to_number_primitive(Agent& agent, Value primitive)
{
    switch (primitive.tag()) {
    case ValueTag::Undefined:
        // The tag sits in the low byte of the bits, so the NaN pattern is combined with the
        // SmallF64 tag to form an inline value without touching the heap.
        return Value::from_bits(0x7FF8000000000000 | uint8_t(ValueTag::SmallF64)); // NaN
    case ValueTag::Null:
        return Value::integer(0);
    case ValueTag::Boolean:
        return Value::integer(primitive.boolean_value() ? 1 : 0);
    case ValueTag::String:
    case ValueTag::SmallString:
        return string_to_number(agent.heap, primitive);
    case ValueTag::Number:
    case ValueTag::Integer:
    case ValueTag::SmallF64:
        return primitive;
    case ValueTag::Symbol:
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::symbol_to_number);
    // A bigint is never narrowed silently. Callers that accept both kinds go through to_numeric,
    // which tests for a bigint before coming here.
    case ValueTag::BigInt:
    case ValueTag::SmallBigInt:
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::bigint_to_number);
    default:
        engine_stop(texts::unreachable);
    }
}

// Short results such as "null" and "false" are built inline, while "undefined" comes from a
// builtin heap string. A symbol throws; its printable form comes from symbol_descriptive_string
// instead.
JsResult<Value> to_string_primitive(Agent& agent, Value primitive)
{
    switch (primitive.tag()) {
    case ValueTag::Undefined:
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

// Runs no script and cannot fail: an object is true whatever its valueOf would return, so a
// wrapper around false still counts as true.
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
    // The length is not looked at, so this answer depends on the empty string being held as a
    // SmallString, whose length is tested above.
    case ValueTag::String:
        return true;
    case ValueTag::Integer:
        return value.inline_integer() != 0;
    case ValueTag::SmallF64:
    case ValueTag::Number: {
        double x = number_value(agent.heap, value);
        // Comparing with 0 also catches -0, since the two compare equal. NaN needs its own test
        // because it equals nothing.
        return !(x == 0 || std::isnan(x));
    }
    case ValueTag::SmallBigInt:
        return value.inline_integer() != 0;
    default:
        return true; // Heap BigInts (never zero), symbols and objects.
    }
}

// Objects pass through with their identity kept; other values apart from undefined and null get a
// fresh wrapper on each call, so converting the same primitive twice gives two distinct objects.
JsResult<Value> to_object(Agent& agent, Value value)
{
    if (value.is_object()) {
        return value;
    }
    if (value.is_undefined() || value.is_null()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::cannot_convert_to_object);
    }
    auto wrapper = agent.heap.create_primitive_object(value);
    return keep_creating_realm_prototype(agent, Value::heap(ValueTag::PrimitiveObject, wrapper.value()));
}

bool proxy_is_callable(Heap& heap, ProxyIndex proxy)
{
    // The target chain is followed in a loop: a chain of proxies is as long as a script made
    // it, and it cannot close on itself (a target exists before its proxy).
    Value target = heap.proxies[proxy].target;
    while (target.tag() == ValueTag::Proxy) {
        target = heap.proxies[ProxyIndex::from_u32(target.index())].target;
    }
    // The loop ends at the first target that is not a proxy: proxy to proxy to function gives
    // true. The revoked_callable tag stored as a target also counts, so such a proxy keeps
    // answering true here and "function" in type_of.
    return target.is_function() || target.tag() == ProxyHeapData::revoked_callable;
}

bool is_callable(Heap& heap, Value value)
{
    return value.is_function()
        || (value.tag() == ValueTag::Proxy && proxy_is_callable(heap, ProxyIndex::from_u32(value.index())));
}

// Words of up to seven bytes, such as "boolean", are built inline; the longer "undefined" and
// "function" come from builtin heap strings. Nothing here can throw.
Value type_of(Agent& agent, Value value)
{
    switch (value.tag()) {
    case ValueTag::Undefined:
        return Value::heap(ValueTag::String, builtin_string::undefined);
    case ValueTag::Null:
        // The language defines typeof null as "object", although null is a primitive.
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
    if (value.is_function()) {
        return Value::heap(ValueTag::String, builtin_string::function);
    }
    if (value.tag() == ValueTag::Proxy && proxy_is_callable(agent.heap, ProxyIndex::from_u32(value.index()))) {
        return Value::heap(ValueTag::String, builtin_string::function);
    }
    return Value::small_string("object");
}

// Handles what can be converted without running script. An empty optional means the value is an
// object and the caller has to convert it first; errors, as for a symbol, are reported through the
// JsResult.
JsResult<std::optional<int64_t>> try_to_integer_or_infinity(Agent& agent, Value value)
{
    if (value.is_integer()) {
        return std::optional<int64_t>(value.inline_integer());
    }
    if (value.is_object()) {
        return std::optional<int64_t>();
    }
    Value number = OZMIN_TRY(to_number_primitive(agent, value));
    double x = number_value(agent.heap, number);
    // NaN becomes 0, and -0 loses its sign. Fractions are cut toward zero further down, so 0.5
    // gives 0 and -2.7 gives -2.
    if (std::isnan(x) || x == 0) {
        return std::optional<int64_t>(0);
    }
    if (std::isinf(x)) {
        // The two extreme int64 values are reserved for the infinities. Finite inputs are clamped
        // one step inside them, so a caller can still tell 1e300 from Infinity.
        return std::optional<int64_t>(x > 0 ? INT64_MAX : INT64_MIN);
    }
    double t = std::trunc(x);
    // As a double this literal rounds to 2^63, the first value the cast below could not hold. The
    // largest double beneath it, 2^63 - 1024, still converts exactly.
    if (t >= 9223372036854775806.0) {
        return std::optional<int64_t>(INT64_MAX - 1);
    }
    // This bound rounds to -2^63, which would fit in an int64 but is the mark for -Infinity, so it
    // is moved up by one.
    if (t <= -9223372036854775807.0) {
        return std::optional<int64_t>(-INT64_MAX);
    }
    return std::optional<int64_t>(int64_t(t));
}

Value symbol_descriptive_string(Agent& agent, Value symbol)
{
    Value description = agent.heap.symbols[SymbolIndex::from_u32(symbol.index())].description;
    // A symbol without a description and one with an empty description share the same builtin
    // string. Otherwise a description of foo gives "Symbol(foo)".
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

// Chooses by the value's tag alone, reading no properties and running no script. A bigint gets the
// bare word "BigInt"; other primitives stop the engine, so callers must filter them out.
Value object_kind_tag_string(Agent& agent, Value value)
{
    if (value.is_bigint()) {
        return Value::small_string("BigInt");
    }
    if (!value.is_object()) {
        engine_stop(texts::unreachable);
    }
    std::string_view text = "[object Object]";
    if (value.is_function()) {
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
    // Each candidate text is a string literal, so the view handed over refers to storage that
    // lasts for the whole run.
    return agent.heap.string_from_static(text);
}

JsResult<Value> to_primitive(Agent& agent, Value value, PreferredType hint)
{
    if (!value.is_object()) {
        return value;
    }
    return to_primitive_object(agent, value, hint);
}

JsResult<Value> to_primitive_object(Agent& agent, Value object, PreferredType hint)
{
    RootScope scope(agent.scoped_roots);
    // The object stays rooted while script runs.
    RootedValue rooted = agent.scoped_roots.push_value(object);
    // GetV(O, @@toPrimitive).
    PropertyKey to_primitive_key = PropertyKey::symbol(well_known_symbol::to_primitive);
    Value method = OZMIN_TRY(get_v(agent, object, to_primitive_key));
    // The lookup can run a getter, and the object may have moved meanwhile, so the local copy is
    // refreshed from its root before further use.
    object = agent.scoped_roots.get_value(rooted);
    // No method: OrdinaryToPrimitive, Number when there is no hint.
    if (method.is_undefined() || method.is_null()) {
        return ordinary_to_primitive(agent, object, hint == PreferredType::None ? PreferredType::Number : hint);
    }
    // Only function values are called; a Proxy is not.
    if (!method.is_function()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_a_function);
    }
    // Call it with the hint text; the answer must be a primitive.
    std::string_view hint_text = hint == PreferredType::String ? "string"
        : hint == PreferredType::Number                        ? "number"
                                                               : "default";
    // The method is not rooted, so nothing between its lookup and the call may trigger a
    // collection. The hint words are short enough to be built inline, without the heap.
    Value hint_value = Value::small_string(hint_text);
    Value result = OZMIN_TRY(call(agent, method, object, ArgumentsList(&hint_value, 1)));
    // An object answer is an error here; there is no fallback to valueOf and toString once this
    // method exists.
    if (!result.is_primitive()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::invalid_to_primitive_return);
    }
    return result;
}

// ECMA-262 OrdinaryToPrimitive ( O, hint )
JsResult<Value> ordinary_to_primitive(Agent& agent, Value object, PreferredType hint)
{
    RootScope scope(agent.scoped_roots);
    RootedValue rooted = agent.scoped_roots.push_value(object);
    // 1. and 2. The method names in their order; each key is made where it is used, as the
    // first method's call may run script and move the strings.
    std::string_view names[2] = { "valueOf", "toString" };
    // With other hints valueOf goes first. For a plain object it returns the object itself, which
    // is not a primitive, so toString then supplies the answer.
    if (hint == PreferredType::String) {
        names[0] = "toString";
        names[1] = "valueOf";
    }
    // 3. The first callable method that answers a primitive wins.
    for (std::string_view name : names) {
        // Read back on each turn, because the previous turn's call may have moved the object.
        object = agent.scoped_roots.get_value(rooted);
        Value method = OZMIN_TRY(get(agent, *Object::try_from(object), property_key_from_str(agent.heap, name)));
        if (!method.is_function()) {
            continue;
        }
        // The property read above can itself run a getter, so the receiver is fetched again before
        // the call.
        object = agent.scoped_roots.get_value(rooted);
        Value result = OZMIN_TRY(call(agent, method, object, {}));
        if (result.is_primitive()) {
            return result;
        }
    }
    // 4.
    return agent.throw_exception_with_message(ExceptionType::TypeError, texts::could_not_convert_to_primitive);
}

// An object whose valueOf returns "42" first yields that string, which is then parsed to 42. The
// object step returns only primitives, as to_number_primitive requires.
JsResult<Value> to_number(Agent& agent, Value value)
{
    if (value.is_object()) {
        value = OZMIN_TRY(to_primitive_object(agent, value, PreferredType::Number));
    }
    return to_number_primitive(agent, value);
}

JsResult<Value> to_string(Agent& agent, Value value)
{
    if (value.is_object()) {
        value = OZMIN_TRY(to_primitive_object(agent, value, PreferredType::String));
    }
    return to_string_primitive(agent, value);
}

// The bigint test comes after the reduction to a primitive, so an object whose valueOf returns a
// bigint also keeps it as a bigint.
JsResult<Value> to_numeric(Agent& agent, Value value)
{
    Value primitive = OZMIN_TRY(to_primitive(agent, value, PreferredType::Number));
    if (primitive.is_bigint()) {
        return primitive;
    }
    return to_number_primitive(agent, primitive);
}

// Keeps the reserved results of try_to_integer_or_infinity: INT64_MAX and INT64_MIN stand for the
// infinities, and callers must not treat them as ordinary integers.
JsResult<int64_t> to_integer_or_infinity(Agent& agent, Value value)
{
    if (value.is_object()) {
        value = OZMIN_TRY(to_number(agent, value));
    }
    auto answer = OZMIN_TRY(try_to_integer_or_infinity(agent, value));
    return *answer; // Set for every primitive.
}

// ECMA-262 ToIndex ( value ), for the DataView methods.
JsResult<DataViewAndIndex> data_view_to_index(Agent& agent, Value data_view, Value value)
{
    if (data_view.tag() != ValueTag::DataView) [[unlikely]] {
        engine_stop(texts::unreachable);
    }
    RootScope scope(agent.scoped_roots);
    // 1. The view is rooted by kind while script may run.
    uint32_t slot = agent.scoped_roots.push_heap_root(uint8_t(ValueTag::DataView), data_view.index());
    // 2.
    int64_t index = 0;
    if (value.is_integer()) {
        index = value.inline_integer();
    } else {
        Value number = OZMIN_TRY(to_number(agent, value));
        // The number is a primitive by now, so the optional is set. -0.5 truncates to 0 and is
        // accepted, while either infinity falls outside the range check that follows.
        index = OZMIN_TRY(try_to_integer_or_infinity(agent, number)).value();
    }
    // 3.
    if (index < 0 || index > max_safe_integer) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, texts::index_out_of_range);
    }
    // 4.
    uint32_t view = agent.scoped_roots.take_typed(slot, uint8_t(ValueTag::DataView));
    return DataViewAndIndex { Value::heap(ValueTag::DataView, view), uint64_t(index) };
}

// ECMA-262 ToPropertyKey ( argument )
JsResult<KeyAndCarried> to_property_key(Agent& agent, Value value, Value carried)
{
    // 1. The no-collection conversion of a primitive.
    if (auto key = property_key_from_primitive(agent.heap, value)) {
        // No script has run on this path, so the carried value is handed back as it came, without
        // rooting.
        return KeyAndCarried { *key, carried };
    }
    // 2. The carried value stays rooted from here on; an empty one (nothing carried) has no
    // slot, which could not be read back.
    RootScope scope(agent.scoped_roots);
    bool const carries = !carried.is_empty();
    // Undefined fills the slot when nothing is carried; the carries flag makes the return give
    // back an empty value instead of this placeholder.
    RootedValue rooted = agent.scoped_roots.push_value(carries ? carried : Value::undefined());
    // 3. ToPrimitive with hint String.
    Value primitive = OZMIN_TRY(to_primitive(agent, value, PreferredType::String));
    // 4. The key of the primitive: directly, else through ToString.
    PropertyKey key = PropertyKey::integer(0);
    // The primitive from the conversion may qualify as a key at once, which avoids building a
    // string. Only the rest pay for ToString.
    if (auto direct = property_key_from_primitive(agent.heap, primitive)) {
        key = *direct;
    } else {
        Value text = OZMIN_TRY(to_string_primitive(agent, primitive));
        key = property_key_from_value(agent.heap, text);
    }
    // 5.
    return KeyAndCarried { key, carries ? agent.scoped_roots.get_value(rooted) : Value() };
}

}
