/*
 * Implements apply, call, bind and toString for function objects, plus the array-like reader
 * behind apply. All four methods end in a type error when the this value is not callable. apply
 * and call both hand over to the shared call operation and differ only in where the argument list
 * comes from. bind makes the bound function first and then works out its length and name, which
 * are stored in the function's record and repeated on its backing object when it has one. Values
 * needed after a property read are kept in rooted holders, since such a read can run script.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/function_objects.h"

#include <cmath>
#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/fundamental_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/bound_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code_record.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

constexpr std::string_view source_slice_outside_text
    = "assertion failed: the source slice lies on character boundaries of its text";

// A UTF-8 continuation byte never starts a character.
bool on_character_boundary(std::string_view text, size_t offset)
{
    // The size test comes first, so the byte at the very end of the text is not read; offsets
    // beyond the size are the caller's duty to exclude. In "é" (bytes C3 A9), offset 1 gives A9 &
    // C0 = 80 and is refused, while offsets 0 and 2 pass.
    return offset == text.size() || (uint8_t(text[offset]) & 0xC0) != 0x80;
}

// The callability test of apply, call and toString: every function kind, promise finally
// functions included, and callable proxies.
bool callable(Agent& agent, Value value) { return is_callable(agent.heap, value); }

// Defines a not writable, not enumerable, configurable data property on the function's
// backing object.
void define_on_backing(Agent& agent, Value function, std::string_view key, Value value)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    OrdinaryObjectIndex backing = get_or_create_backing_object(agent, object_of(function));
    // The value and the backing object are both rooted before the key is made, and are read back
    // through their holders for the definition.
    Rooted<OrdinaryObjectIndex> rooted_backing(agent.scoped_roots, backing);
    PropertyKey property_key = key_of(agent, key);
    auto defined = ordinary_define_own_property(
        agent, rooted_backing.get(), property_key, PropertyDescriptor::data(rooted_value.get(), false, false, true));
    // The definition is expected to succeed, so a throw or a refusal here stops as an engine
    // failure instead of reaching the script.
    engine_check(defined.has_value() && defined.value(), texts::unreachable);
}

std::string native_text(std::string_view name) { return "function " + std::string(name) + "() { [ native code ] }"; }

}

JsResult<void> create_list_from_array_like(Agent& agent, Value value, RootedVector<Value>& list)
{
    if (!value.is_object()) {
        return type_error(agent, texts::not_an_object);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> object(agent.scoped_roots, value);
    Value length_value = OZMIN_TRY(get(agent, object_of(value), key_of(agent, "length")));
    int64_t length = OZMIN_TRY(to_integer_or_infinity(agent, length_value));
    // Tested before an element is read, so a length of 65536 throws without touching index 0,
    // while 65535 is still accepted.
    if (length > max_arguments) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, texts::too_many_arguments);
    }
    // The length is read once, so an element getter that changes it does not alter the number of
    // reads. A zero or negative length leaves the list as it was. A failed step or read leaves the
    // elements gathered so far in the list, and the callers must then give it up.
    for (int64_t index = 0; index < length; ++index) {
        OZMIN_TRY_VOID(agent.take_step());
        Value element = OZMIN_TRY(get(agent, object_of(object.get()), PropertyKey::integer(index)));
        list.push_back(element);
    }
    return {};
}

JsResult<Value> function_prototype_apply(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!callable(agent, this_value)) {
        return type_error(agent, texts::not_a_callable_value);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> function(agent.scoped_roots, this_value);
    Rooted<Value> this_argument(agent.scoped_roots, arguments.get(0));
    Value array_like = arguments.get(1);
    RootedVector<Value> list(agent.scoped_roots);
    // With undefined or null the function is called with an empty list; another value that is not
    // an object is a type error from the list reader.
    if (!array_like.is_undefined() && !array_like.is_null()) {
        OZMIN_TRY_VOID(create_list_from_array_like(agent, array_like, list));
    }
    return call(agent, function.get(), this_argument.get(), ArgumentsList(list.data(), uint32_t(list.size())));
}

JsResult<Value> function_prototype_call(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!callable(agent, this_value)) {
        return type_error(agent, texts::not_a_callable_value);
    }
    RootScope scope(agent.scoped_roots);
    RootedVector<Value> list(agent.scoped_roots);
    // Argument 0 is the this value for the call, so the list starts at index 1: f.call(o, 1, 2)
    // passes the two values 1 and 2.
    for (uint32_t i = 1; i < arguments.size(); ++i) {
        list.push_back(arguments.get(i));
    }
    return call(agent, this_value, arguments.get(0), ArgumentsList(list.data(), uint32_t(list.size())));
}

JsResult<Value> function_prototype_bind(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!callable(agent, this_value)) {
        return type_error(agent, texts::cannot_bind);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> target(agent.scoped_roots, this_value);
    RootedVector<Value> bound(agent.scoped_roots);
    for (uint32_t i = 1; i < arguments.size(); ++i) {
        bound.push_back(arguments.get(i));
    }
    Value made = OZMIN_TRY(bound_function_create(
        agent, this_value, arguments.get(0), ArgumentsList(bound.data(), uint32_t(bound.size()))));
    Rooted<Value> function(agent.scoped_roots, made);
    // Finds the record anew at each use. The steps below run property reads and allocate, so a
    // reference held across them could go stale.
    auto record = [&]() -> BoundFunctionHeapData& {
        return agent.heap.bound_functions[BoundFunctionIndex::from_u32(function.get().index())];
    };
    // The length: the target's own "length" less the bound arguments, when it is a Number.
    double length = 0;
    PropertyKey length_key = key_of(agent, "length");
    // Asks for an own property first, because the read that follows would also accept an inherited
    // length. A target without its own length leaves the result at 0.
    auto own_length = OZMIN_TRY(object_of(target.get()).internal_get_own_property(agent, length_key));
    if (own_length) {
        Value target_length = OZMIN_TRY(get(agent, object_of(target.get()), length_key));
        if (target_length.is_number()) {
            double number = number_value(agent.heap, target_length);
            // Infinity is kept as it is and minus infinity becomes 0. NaN passes both branches and
            // also leaves 0.
            if (std::isinf(number)) {
                length = number > 0 ? number : 0;
            } else if (!std::isnan(number)) {
                // A target length of 3 with two bound arguments gives 1; with five it would be -2,
                // which is raised to 0.
                length = std::max(0.0, std::trunc(number) - double(bound.size()));
            }
        }
    }
    // The record holds the length in one byte, so larger values are capped at 255 here and the
    // true number goes to the backing object. A length of 300 stores 255 in the record and 300 as
    // the property; a length of 255 fits and needs no property of its own.
    record().length = uint8_t(std::min(length, 255.0));
    bool has_backing = !record().backing_object.is_none();
    // A backing object that already exists needs the property too, even for a small length. For
    // 256 and above, including Infinity, the helper creates the backing object if there is none.
    if (length >= 256 || has_backing) {
        define_on_backing(agent, function.get(), "length", number_from_f64(agent.heap, length));
    }
    // The name: "bound " and the target's "name" when it is a String, else the empty string.
    Value target_name = OZMIN_TRY(get(agent, object_of(target.get()), key_of(agent, "name")));
    if (!target_name.is_string()) {
        target_name = Value::empty_string();
    }
    Value prefix = agent.heap.string_from_str("bound ");
    // The check can throw, so it must come before the concatenation. Binding f twice gives "bound
    // bound f".
    OZMIN_TRY_VOID(string_concat_check(agent, prefix, target_name));
    Value name = string_concat(agent, prefix, target_name);
    record().name = name;
    // Asks again instead of using has_backing, because defining a large length above may just have
    // created the backing object, which then needs the name as well.
    if (!record().backing_object.is_none()) {
        define_on_backing(agent, function.get(), "name", name);
    }
    return function.get();
}

JsResult<Value> function_prototype_to_string(Agent& agent, Value this_value, ArgumentsList)
{
    Heap& heap = agent.heap;
    switch (this_value.tag()) {
    case ValueTag::BuiltinFunction: {
        Value name = heap.builtin_functions[BuiltinFunctionIndex::from_u32(this_value.index())].name;
        std::string text
            = name.is_empty() ? "function () { [ native code ] }" : native_text(value_display_text(agent, name));
        return heap.string_from_str(text);
    }
    case ValueTag::ECMAScriptFunction: {
        // Exactly the text the function was compiled from.
        auto const& record = heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(this_value.index())];
        if (record.source_code.is_none()) {
            // Code imported without its text: the native form with the name.
            std::string text = record.name.is_empty() || !record.name.is_string()
                ? "function () { [ native code ] }"
                : native_text(value_display_text(agent, record.name));
            return heap.string_from_str(text);
        }
        uint32_t const start = record.source_start;
        uint32_t const end = record.source_end;
        std::string_view const source = get_source_text(heap, record.source_code);
        // The order matters: the range tests must hold before the boundary tests index into the
        // source. An empty slice with start equal to end is accepted.
        engine_check(start <= end && end <= source.size() && on_character_boundary(source, start)
                && on_character_boundary(source, end),
            source_slice_outside_text);
        // The slice is copied out before the new string is made, since the view points at text
        // owned by the same heap that is about to grow.
        std::string const text(source.substr(start, end - start));
        return heap.string_from_str(text);
    }
    case ValueTag::BuiltinConstructorFunction:
        return heap.string_from_str("class { [ native code ] }");
    default:
        break;
    }
    // Reached by the remaining kinds, such as bound functions and callable proxies, which share
    // one text without a name.
    if (!callable(agent, this_value)) {
        return type_error(agent, texts::not_a_callable_value);
    }
    return heap.string_from_str("function () { [ native code ] }");
}

}
