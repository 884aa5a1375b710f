#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/interpreter_entry.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/element_array.h"

// The operations the Array built-ins share: array-likes by index, the direct reads of an
// Array's element storage, ArraySpeciesCreate and the prepared callback.
namespace ozmin::vm::array_ops {

// The largest length of an array-like, 2^53 - 1.
inline constexpr uint64_t max_safe_length = (uint64_t(1) << 53) - 1;
// The largest Array length, 2^32 - 1.
inline constexpr uint64_t max_array_length = 0xFFFFFFFFu;

inline PropertyKey index_key(uint64_t k) { return PropertyKey::integer(int64_t(k)); }
// An index below 2^53 as a Number (always an inline integer).
inline Value index_value(uint64_t k) { return Value::integer(int64_t(k)); }

// Errors with a fixed program text (kept by reference, never copied).
Thrown type_error(Agent& agent, std::string_view text);
Thrown range_error(Agent& agent, std::string_view text);

// The object of an object value; the caller has checked that it is one.
inline Object object_of(Value value) { return *Object::try_from(value); }

// ECMA-262 LengthOfArrayLike ( obj ): an Array's length is read from its record.
JsResult<uint64_t> length_of_array_like(Agent& agent, Value object);

// ECMA-262 Get ( O, P ) of an index.
JsResult<Value> get_index(Agent& agent, Value object, uint64_t k);
// ECMA-262 HasProperty ( O, P ) of an index.
JsResult<bool> has_index(Agent& agent, Value object, uint64_t k);
// HasProperty and then Get: none for an absent element. A present slot of an Array answers
// without a property lookup.
JsResult<std::optional<Value>> get_if_present(Agent& agent, Value object, uint64_t k);
// ECMA-262 Set ( O, P, V, true ).
JsResult<void> set_or_throw(Agent& agent, Value object, PropertyKey key, Value value);
inline JsResult<void> set_index(Agent& agent, Value object, uint64_t k, Value value)
{
    return set_or_throw(agent, object, index_key(k), value);
}
// Set ( O, "length", len, true ).
JsResult<void> set_length(Agent& agent, Value object, uint64_t length);
// ECMA-262 CreateDataPropertyOrThrow ( O, P, V ) of an index.
JsResult<void> create_index(Agent& agent, Value object, uint64_t k, Value value);
// ECMA-262 DeletePropertyOrThrow ( O, P ) of an index.
JsResult<void> delete_index(Agent& agent, Value object, uint64_t k);

// ECMA-262 ToIntegerOrInfinity in 64 bits: +Infinity as INT64_MAX, -Infinity as INT64_MIN.
JsResult<int64_t> to_integer(Agent& agent, Value value);
// The relative index rule: a negative r counts back from `length`, clamped to [0, length].
uint64_t relative_index(int64_t r, uint64_t length);

// Whether the Array has a side table of element descriptors.
bool has_element_descriptors(Heap& heap, ArrayIndex array);
// Whether no slot below the length of a descriptor-free Array is a hole.
bool slots_are_dense(Heap& heap, ArrayIndex array);
// A plain dense Array: no element descriptors and no holes.
bool is_plain_dense(Heap& heap, ArrayIndex array);
// Whether storing at the end of the Array cannot reach a setter, a proxy or a refusal: no
// element descriptors, a writable length, no backing object, and an Array.prototype of the
// running realm without elements and integer keys over an Object.prototype without them.
bool has_plain_prototype_chain(Agent& agent, ArrayIndex array);
// Appends `value` to a plain Array whose length is below 2^32 - 2; the failure when the
// storage cannot grow (nothing changed).
Reserved<Unit> push_plain(Agent& agent, ArrayIndex array, Value value);
// Whether appends from `old_length` to `new_length` elements carry an Array past 4096
// elements into another block of 4096 slots.
bool append_crosses_block(uint64_t old_length, uint64_t new_length);
// Storage growth by appends past 4096 elements: each further block of 4096 slots the length
// enters is measured against the heap limit and counted in the allocation counter, so that an
// append loop meets the heap limit and the collection threshold as other allocations do.
JsResult<void> check_append_growth(Agent& agent, uint64_t old_length, uint64_t new_length);

// ECMA-262 ArrayCreate ( length ) with the running realm's Array.prototype and room for
// `capacity` elements: a length of 2^32 or more is the RangeError "invalid array length".
JsResult<Value> array_create_with_default_prototype(Agent& agent, uint64_t length, uint64_t capacity = 0);
// ECMA-262 ArraySpeciesCreate ( originalArray, length ).
JsResult<Value> array_species_create(Agent& agent, Value original, uint64_t length);

// ECMA-262 IsArray ( argument ).
JsResult<bool> is_array(Agent& agent, Value value);

// The running realm's built-in function intrinsic of `slot`.
Value realm_function(Agent& agent, IntrinsicFunction slot);

// A callback called once per element, kept rooted for the built-in's whole loop. Each call
// is ECMA-262 Call ( F, V, argumentsList ), which takes one step of the budget; a script
// function the interpreter can prepare runs in one kept frame state.
class PreparedCall {
public:
    // `use`: what the caller reads of each call's return value.
    PreparedCall(Agent& agent, Value callback, PreparedResultUse use = PreparedResultUse::Value);
    JsResult<Value> call(Value this_value, std::initializer_list<Value> arguments)
    {
        return call(this_value, ArgumentsList(arguments.begin(), uint32_t(arguments.size())));
    }
    JsResult<Value> call(Value this_value, ArgumentsList arguments);

private:
    Agent& m_agent;
    Rooted<Value> m_callback;
    std::unique_ptr<PreparedScriptCall> m_prepared;
};

}
