#pragma once

#include <algorithm>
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
#include "ozmin-safe/ozmin_vm/heap/heap.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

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

// Whether an element vector has a side table of element descriptors. Inline, with the two
// below: the interpreter's element reads and stores and every push ask them.
[[gnu::always_inline]] inline bool vector_has_descriptors(Heap& heap, ElementsVector elements)
{
    ElementStore const* const store = heap.element_arrays.stored_elements(elements.cls);
    return store != nullptr && store->has_descriptors(elements.index);
}
// Whether the Array has a side table of element descriptors.
[[gnu::always_inline]] inline bool has_element_descriptors(Heap& heap, ArrayIndex array)
{
    return vector_has_descriptors(heap, heap.arrays.elements(array));
}
// OPTIMIZATION: the place of element `at` of an Array whose element vector has no descriptors,
// in `place`; false when it has them or `at` is past the length (or the vector is not where its
// handle says, which the general road reports). Each such place is an own writable,
// enumerable, configurable data property or a hole (an empty place), so the interpreter's
// element loops read and overwrite present elements in line.
// This is the road without the memo (`plain_element_place` asks the memo first): the handle's
// fields are read where they lie (no copy of the record), and one test of the class covers the
// empty classes. An answer by bool, not by a null place, spares the callers a test of the
// address, and the vector's position is taken in 32 bits (the handle's index 0 wraps to
// 2^32 - 1, past every class), so no test of its range is made. With `KeepPlace::Yes` (the
// reads), a found place leaves the array's first place and the count of places below its
// length and its storage's end in the array's memo; the stores keep nothing, as an append
// misses the memo anyway and an overwrite would pay for the memo's refill at every pass.
enum class KeepPlace : bool { No, Yes };
template<KeepPlace keep>
[[gnu::always_inline]] inline bool plain_element_place_by_record(
    Heap& heap, ArrayIndex array, uint64_t at, Value*& place)
{
    ElementsVector const& elements = heap.arrays.elements(array);
    if (at >= elements.len) {
        return false;
    }
    uint32_t const index = elements.index;
    ElementStore* const store = heap.element_arrays.stored_elements(elements.cls);
    if (store == nullptr || store->has_descriptors(index)) {
        return false;
    }
    uint32_t const i = index - 1;
    Value* first = nullptr;
    uint64_t count = 0;
    if (store->boxed) {
        if (!store->has_buffer(i)) {
            return false;
        }
        std::vector<Value>& buffer = store->buffers[i];
        if (at >= buffer.size()) {
            return false;
        }
        first = buffer.data();
        count = buffer.size();
    } else {
        if (at >= store->n || (uint64_t(i) + 1) * store->n > store->flat.size()) {
            return false;
        }
        first = store->flat.data() + uint64_t(i) * store->n;
        count = store->n;
    }
    place = first + at;
    if (keep == KeepPlace::Yes && store->descriptor_changes != UINT32_MAX) {
        uint32_t const number = array.value();
        heap.array_element_memos[number % heap.array_element_memos.size()] = { first, store,
            heap.array_element_epoch(*store), number, uint32_t(std::min<uint64_t>(count, elements.len)) };
    }
    return true;
}
// OPTIMIZATION: `plain_element_place_by_record` answered by the array's memo while it holds
// (`Heap::ArrayElementMemo`): the same place, as nothing that could move it, cut the length
// below it or give the element a descriptor has happened since the memo was taken.
[[gnu::always_inline]] inline bool plain_element_place(Heap& heap, ArrayIndex array, uint64_t at, Value*& place)
{
    uint32_t const number = array.value();
    Heap::ArrayElementMemo const& memo = heap.array_element_memos[number % heap.array_element_memos.size()];
    if (memo.array == number && at < memo.limit && memo.epoch == heap.array_element_epoch(*memo.store)) [[likely]] {
        place = memo.places + at;
        return true;
    }
    return plain_element_place_by_record<KeepPlace::Yes>(heap, array, at, place);
}
// Whether no slot below the length of a descriptor-free Array is a hole.
bool slots_are_dense(Heap& heap, ArrayIndex array);
// A plain dense Array: no element descriptors and no holes.
bool is_plain_dense(Heap& heap, ArrayIndex array);
// The walk of `has_plain_prototype_chain` that keeps its answer (`Heap::plain_chain_answer`).
bool find_plain_prototype_chain(Agent& agent, ArrayIndex array);

namespace detail {

// Whether `object` still has the shape `stamp` took, with `prototype` as its prototype: then it
// has gained no key (keys are only added at the end, and a removal raises the epoch the answer
// was kept under) and kept its prototype.
[[gnu::always_inline]] inline bool stamp_holds(
    Heap& heap, uint32_t object, Heap::PrototypeStamp const& stamp, Value prototype)
{
    uint32_t const word = heap.objects[OrdinaryObjectIndex::from_u32(object)].shape_word;
    if (word != stamp.shape_word) {
        return false;
    }
    auto const& shape = heap.shapes.shape(word & ~shape_word_flag);
    return shape.len == stamp.len && shape.keys == stamp.keys && shape.prototype == prototype;
}

}

// Whether storing at the end of the Array cannot reach a setter, a proxy or a refusal: no
// element descriptors, a writable length, no backing object, and an Array.prototype of the
// running realm without elements and integer keys over an Object.prototype without them.
// OPTIMIZATION: a plain chain found before holds while no shape changed since its stamps last
// held (`Heap::shape_changes`), and else is checked against its stamps (`Heap::plain_chain_answer`)
// in line, a few loads and compares, instead of being walked again at every push and store.
// `elements` is the Array's element vector, which a caller that reads it anyway passes in.
[[gnu::always_inline]] inline bool has_plain_prototype_chain(Agent& agent, ArrayIndex array, ElementsVector elements)
{
    Heap& heap = agent.heap;
    Heap::PlainChainAnswer const& kept = heap.plain_chain_answer;
    if (!elements.len_writable || !heap.arrays.backing_object(array).is_none()
        || vector_has_descriptors(heap, elements)) {
        return false;
    }
    if (kept.realm != agent.running_realm_index().value() || kept.collection_count != heap.collection_count
        || kept.epoch != heap.binding_cache_epoch) {
        return find_plain_prototype_chain(agent, array);
    }
    // Nothing was renumbered since the answer was kept, so its handles still name the realm's
    // prototypes. Array.prototype gains elements and a backing object without a shape change:
    // both are read.
    ArrayIndex const prototype = ArrayIndex::from_u32(kept.array_prototype);
    if (heap.arrays.elements(prototype).len != 0
        || heap.arrays.backing_object(prototype).value() != kept.prototype_backing) {
        return find_plain_prototype_chain(agent, array);
    }
    if (kept.shape_changes == heap.shape_changes) {
        return true;
    }
    if (detail::stamp_holds(
            heap, kept.prototype_backing, kept.backing_stamp, Value::heap(ValueTag::Object, kept.object_prototype))
        && detail::stamp_holds(heap, kept.object_prototype, kept.object_stamp, Value())) {
        heap.plain_chain_answer.shape_changes = heap.shape_changes;
        return true;
    }
    return find_plain_prototype_chain(agent, array);
}
[[gnu::always_inline]] inline bool has_plain_prototype_chain(Agent& agent, ArrayIndex array)
{
    return has_plain_prototype_chain(agent, array, agent.heap.arrays.elements(array));
}
// OPTIMIZATION: appends `value` to an Array whose length is below 2^32 - 2 when its vector has
// room left: a flat vector (the classes of up to 4096 places) below its class size, or a boxed
// one (the large classes) whose buffer has room, so that nothing allocates, moves or needs a
// root. False: nothing changed. `vector` is the Array's element vector in its record, read once
// by the caller. The caller has found the vector free of element descriptors (every caller asks
// `has_plain_prototype_chain` or `has_element_descriptors` first), so the new place needs no
// descriptor and the store's writable-place cache, which only serves vectors with descriptors,
// stays as it is.
[[gnu::always_inline]] inline bool push_in_place(Heap& heap, ElementsVector& vector, Value value)
{
    ElementsVector const elements = vector;
    ElementStore* const store = heap.element_arrays.stored_elements(elements.cls);
    if (store == nullptr) {
        return false;
    }
    if (!store->boxed) {
        uint64_t const start = uint64_t(uint32_t(elements.index - 1)) * store->n;
        if (elements.len >= store->n || start + store->n > store->flat.size()) {
            return false;
        }
        store->flat[start + elements.len] = value;
        vector.len = elements.len + 1;
        return true;
    }
    // The buffer count by the buffers' byte length, as `has_buffer` reads it; a 32-bit position
    // (handle 0 wraps past every buffer) needs no range check of its own.
    uint32_t const i = elements.index - 1;
    auto const* const begin = reinterpret_cast<char const*>(store->buffers.data());
    auto const* const end = reinterpret_cast<char const*>(std::to_address(store->buffers.end()));
    if (uint64_t(i) * sizeof(std::vector<Value>) >= uint64_t(end - begin)) {
        return false;
    }
    std::vector<Value>* const buffer = store->buffers.data() + i;
    // A buffer never holds more places than its class (the boxed reserve and the fill below
    // stop there), so a place below its size is within the class.
    if (elements.len >= buffer->size()) {
        // The class's places, read from the table in line (at most 2^32 - 1 for the largest).
        uint64_t const room = class_capacity_table[uint8_t(elements.cls)];
        if (elements.len != buffer->size() || buffer->size() >= buffer->capacity() || elements.len + 1 > room) {
            return false;
        }
        // Fillers up to the capacity at once (nothing moves): the next pushes up to it write in
        // place, without a call to grow the vector one place each. The fillers are
        // value-initialized (the empty Value), which GCC stores in wide blocks, where a copy of
        // `Value()` went through a stack temporary per place.
        buffer->resize(std::min<uint64_t>(buffer->capacity(), room));
    }
    (*buffer)[elements.len] = value;
    vector.len = elements.len + 1;
    return true;
}
[[gnu::always_inline]] inline bool push_in_place(Heap& heap, ArrayIndex array, Value value)
{
    return push_in_place(heap, heap.arrays.elements_for_append(array), value);
}
// Appends `value` to a plain Array whose length is below 2^32 - 2; the failure when the
// storage cannot grow (nothing changed).
Reserved<Unit> push_plain(Agent& agent, ArrayIndex array, Value value);
// Whether appends from `old_length` to `new_length` elements carry an Array past 4096
// elements into another block of 4096 slots.
[[gnu::always_inline]] inline bool append_crosses_block(uint64_t old_length, uint64_t new_length)
{
    // The block test first: it is false for all but one append in 4096.
    return (old_length >> 12) != (new_length >> 12) && new_length > 4096;
}
// The least length at or above `length` from which one append crosses a block
// (`append_crosses_block(n, n + 1)`): one below the next multiple of 4096 past 4096.
[[gnu::always_inline]] inline uint64_t next_block_crossing(uint64_t length)
{
    return std::max<uint64_t>(8192, (length + 4096) & ~uint64_t(4095)) - 1;
}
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
