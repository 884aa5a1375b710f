/*
 * Implements the script-visible constructors and methods of Map and Set and the `next` methods of
 * their iterators. Each method checks its receiver's tag, turns it into a typed index and leaves
 * the work to the keyed storage functions, wrapping the answer as a `Value`. Constructors create
 * the empty collection first and then fill it through its adder. Iterators carry a numeric kind,
 * set at creation and read by `next`, that picks what each step yields: 0 keys, 1 values, 2 pairs.
 * The table at the end ties each function to its holder and key.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_collections.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/generator_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/iteration.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/iterator_result.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/collection_fill.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_storage.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/map_group_by.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_kind.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// Returning `Thrown` lets functions with different result types, `JsResult<MapIndex>` as well as
// `JsResult<Value>`, pass the error on with a plain `return`.
Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}

// The index means something only together with the tag: index 3 of a Set would otherwise select
// the unrelated Map 3. Methods therefore call this before they touch the storage.
JsResult<MapIndex> this_map(Agent& agent, Value this_value)
{
    if (this_value.tag() != ValueTag::Map) {
        return type_error(agent, texts::not_a_map);
    }
    return MapIndex::from_u32(this_value.index());
}

// The Set counterpart of `this_map`: `Set.prototype.add.call(new Map(), 1)` ends here with a
// TypeError.
JsResult<SetIndex> this_set(Agent& agent, Value this_value)
{
    if (this_value.tag() != ValueTag::Set) {
        return type_error(agent, texts::not_a_set);
    }
    return SetIndex::from_u32(this_value.index());
}

// The [key, value] array of an entries iterator. The two values wait in rooted storage while
// the array is allocated.
Value entry_pair(Agent& agent, Value key, Value value)
{
    RootScope scope(agent.scoped_roots);
    RootedVector<Value> pair(agent.scoped_roots);
    pair.push_back(key);
    pair.push_back(value);
    return array_create_or_oom(agent, pair.elements());
}

// A new Map or Set of the new target's prototype (ECMA-262 OrdinaryCreateFromConstructor).
JsResult<Value> create_collection(Agent& agent, Value new_target, ProtoIntrinsics kind)
{
    // Looking up the prototype can run script and throw, so it comes first; on an error no
    // collection has been created.
    auto prototype = OZMIN_TRY(get_prototype_from_constructor(agent, new_target, kind));
    return ordinary_create_from_kind(agent, kind, prototype).value();
}

// ECMA-262 Map ( [ iterable ] ) with AddEntriesFromIterable.
JsResult<Value> map_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    // A plain call `Map()` arrives without a new target and is refused before anything is read or
    // created.
    if (new_target.is_empty() || new_target.is_undefined()) {
        return type_error(agent, texts::map_requires_new);
    }
    RootScope scope(agent.scoped_roots);
    // Rooted before the collection is created, because the prototype lookup on the next line can
    // run script.
    Rooted<Value> iterable(agent.scoped_roots, arguments.get(0));
    Rooted<Value> map(agent.scoped_roots, OZMIN_TRY(create_collection(agent, new_target, ProtoIntrinsics::Map)));
    // `new Map(null)` returns an empty Map here, without reading the "set" adder at all.
    if (iterable.get().is_undefined() || iterable.get().is_null()) {
        return map.get();
    }
    OZMIN_TRY_VOID(fill_collection_from_iterable(
        agent, map.get(), iterable.get(), CollectionFill::entries, texts::map_adder_not_callable));
    // Read from the root again, since the fill ran script. If the fill fails, its error is
    // returned and the partly filled Map is not.
    return map.get();
}

// ECMA-262 Set ( [ iterable ] ).
JsResult<Value> set_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    if (new_target.is_empty() || new_target.is_undefined()) {
        return type_error(agent, texts::set_requires_new);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> iterable(agent.scoped_roots, arguments.get(0));
    Rooted<Value> set(agent.scoped_roots, OZMIN_TRY(create_collection(agent, new_target, ProtoIntrinsics::Set)));
    if (iterable.get().is_undefined() || iterable.get().is_null()) {
        return set.get();
    }
    // In `values` mode each item is one member, whatever its shape: `new Set([[1, 2]])` has size 1
    // and holds the inner array, where a Map would take key 1 and value 2.
    OZMIN_TRY_VOID(fill_collection_from_iterable(
        agent, set.get(), iterable.get(), CollectionFill::values, texts::set_adder_not_callable));
    return set.get();
}

JsResult<Value> map_prototype_clear(Agent& agent, Value this_value, ArgumentsList)
{
    // Live iterators over the Map are set back to position 0, not ended, so they go on with
    // entries added after the clear.
    map_clear(agent, OZMIN_TRY(this_map(agent, this_value)));
    return Value::undefined();
}

JsResult<Value> map_prototype_delete(Agent& agent, Value this_value, ArgumentsList arguments)
{
    MapIndex map = OZMIN_TRY(this_map(agent, this_value));
    // True only when the key was present. The entry becomes a hole, so iterators keep their
    // positions; once there are at least 64 holes and they outnumber the live entries, the storage
    // packs itself and moves the iterators along. With 100 entries that happens at the 64th
    // delete, with 36 left.
    return Value::boolean(map_delete(agent, map, arguments.get(0)));
}

JsResult<Value> map_prototype_get(Agent& agent, Value this_value, ArgumentsList arguments)
{
    MapIndex map = OZMIN_TRY(this_map(agent, this_value));
    // An absent key gives undefined, the same answer as a stored undefined; only `has` tells the
    // two apart.
    return map_get(agent, map, arguments.get(0));
}

JsResult<Value> map_prototype_has(Agent& agent, Value this_value, ArgumentsList arguments)
{
    MapIndex map = OZMIN_TRY(this_map(agent, this_value));
    return Value::boolean(map_has(agent, map, arguments.get(0)));
}

JsResult<Value> map_prototype_set(Agent& agent, Value this_value, ArgumentsList arguments)
{
    MapIndex map = OZMIN_TRY(this_map(agent, this_value));
    // An existing key keeps its place and only its value changes: setting a to 1, b to 2 and a to
    // 3 leaves a: 3 before b: 2. A new entry may fail when the heap limit refuses the growth, and
    // that error is returned.
    OZMIN_TRY_VOID(map_set(agent, map, arguments.get(0), arguments.get(1)));
    return this_value;
}

JsResult<Value> map_prototype_size(Agent& agent, Value this_value, ArgumentsList)
{
    MapIndex map = OZMIN_TRY(this_map(agent, this_value));
    // Counts live entries, not holes: three different keys set and one deleted give 2. The storage
    // first settles an entry appended by a fast insert, so a repeated key is not counted twice.
    return Value::integer(map_size(agent, map));
}

// Shared by keys, values and entries, which differ only in `kind`. The number must match the tests
// in `map_iterator_prototype_next`.
JsResult<Value> map_iterator_of(Agent& agent, Value this_value, uint8_t kind)
{
    MapIndex map = OZMIN_TRY(this_map(agent, this_value));
    return keep_creating_realm_prototype(
        agent, Value::heap(ValueTag::MapIterator, create_map_iterator(agent, map, kind).value()));
}

JsResult<Value> map_prototype_keys(Agent& agent, Value this_value, ArgumentsList)
{
    return map_iterator_of(agent, this_value, 0);
}

JsResult<Value> map_prototype_values(Agent& agent, Value this_value, ArgumentsList)
{
    return map_iterator_of(agent, this_value, 1);
}

JsResult<Value> map_prototype_entries(Agent& agent, Value this_value, ArgumentsList)
{
    return map_iterator_of(agent, this_value, 2);
}

// ECMA-262 Map.prototype.forEach ( callbackfn [ , thisArg ] ): the walk is an iterator of its
// own, so deletes, re-adds and clears during the callback act on it as on any iterator.
JsResult<Value> map_prototype_for_each(Agent& agent, Value this_value, ArgumentsList arguments)
{
    // The receiver is checked before the callback, so a call wrong in both reports the receiver.
    MapIndex map = OZMIN_TRY(this_map(agent, this_value));
    if (!is_callable(agent.heap, arguments.get(0))) {
        return type_error(agent, texts::map_callback_not_callable);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_map(agent.scoped_roots, this_value);
    Rooted<Value> this_argument(agent.scoped_roots, arguments.get(1));
    // The kind has no effect on this walk: a step hands back key and value together, and only
    // `next` reads the kind.
    Rooted<MapIteratorIndex> walk(agent.scoped_roots, create_map_iterator(agent, map, 2));
    // One prepared call for every entry.
    array_ops::PreparedCall prepared(agent, arguments.get(0));
    // Each step compares its position with the current length, so entries the callback adds are
    // visited too: if the callback for key 1 sets a new key 2, it is called for 2 as well. A
    // callback that keeps adding new keys keeps the loop going.
    while (auto entry = map_iterator_step(agent, walk.get())) {
        // Value before key: the entry ['a', 1] calls the callback with (1, 'a', map).
        Value call_arguments[3] = { entry->value, entry->key, rooted_map.get() };
        OZMIN_TRY(prepared.call(this_argument.get(), ArgumentsList(call_arguments, 3)));
    }
    return Value::undefined();
}

// ECMA-262 %MapIteratorPrototype%.next ( ).
JsResult<Value> map_iterator_prototype_next(Agent& agent, Value this_value, ArgumentsList)
{
    if (this_value.tag() != ValueTag::MapIterator) {
        return type_error(agent, texts::not_a_map_iterator);
    }
    auto iterator = MapIteratorIndex::from_u32(this_value.index());
    uint8_t kind = agent.heap.map_iterators[iterator].kind;
    auto entry = map_iterator_step(agent, iterator);
    // The step that finds no entry also detaches the iterator from its Map, so it stays done even
    // if entries are added later.
    if (!entry) {
        return create_iterator_result_object(agent, Value::undefined(), true);
    }
    if (kind == 0) {
        return create_iterator_result_object(agent, entry->key, false);
    }
    if (kind == 1) {
        return create_iterator_result_object(agent, entry->value, false);
    }
    // Kind 2, the remaining case: a new array is made at each step, so changing it does not change
    // the Map.
    return create_iterator_result_object(agent, entry_pair(agent, entry->key, entry->value), false);
}

JsResult<Value> set_prototype_add(Agent& agent, Value this_value, ArgumentsList arguments)
{
    SetIndex set = OZMIN_TRY(this_set(agent, this_value));
    // Adding a member already present keeps its place in the order. As with Map, only the heap
    // limit makes this fail.
    OZMIN_TRY_VOID(set_add(agent, set, arguments.get(0)));
    return this_value;
}

JsResult<Value> set_prototype_clear(Agent& agent, Value this_value, ArgumentsList)
{
    // Iterators over the Set restart at position 0, as in `map_prototype_clear`.
    set_clear(agent, OZMIN_TRY(this_set(agent, this_value)));
    return Value::undefined();
}

JsResult<Value> set_prototype_delete(Agent& agent, Value this_value, ArgumentsList arguments)
{
    SetIndex set = OZMIN_TRY(this_set(agent, this_value));
    return Value::boolean(set_delete(agent, set, arguments.get(0)));
}

JsResult<Value> set_prototype_has(Agent& agent, Value this_value, ArgumentsList arguments)
{
    SetIndex set = OZMIN_TRY(this_set(agent, this_value));
    return Value::boolean(set_has(agent, set, arguments.get(0)));
}

JsResult<Value> set_prototype_size(Agent& agent, Value this_value, ArgumentsList)
{
    SetIndex set = OZMIN_TRY(this_set(agent, this_value));
    return Value::integer(set_size(agent, set));
}

// Bound under both "keys" and "values" in the table, since a Set's members serve as both. There is
// thus no kind 0 iterator for Sets here.
JsResult<Value> set_prototype_values(Agent& agent, Value this_value, ArgumentsList)
{
    SetIndex set = OZMIN_TRY(this_set(agent, this_value));
    return keep_creating_realm_prototype(
        agent, Value::heap(ValueTag::SetIterator, create_set_iterator(agent, set, 1).value()));
}

JsResult<Value> set_prototype_entries(Agent& agent, Value this_value, ArgumentsList)
{
    SetIndex set = OZMIN_TRY(this_set(agent, this_value));
    return keep_creating_realm_prototype(
        agent, Value::heap(ValueTag::SetIterator, create_set_iterator(agent, set, 2).value()));
}

// ECMA-262 Set.prototype.forEach ( callbackfn [ , thisArg ] ), walked as Map's.
JsResult<Value> set_prototype_for_each(Agent& agent, Value this_value, ArgumentsList arguments)
{
    // Receiver first, then callback, in the same order as Map's forEach.
    SetIndex set = OZMIN_TRY(this_set(agent, this_value));
    if (!is_callable(agent.heap, arguments.get(0))) {
        return type_error(agent, texts::set_callback_not_callable);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_set(agent.scoped_roots, this_value);
    Rooted<Value> this_argument(agent.scoped_roots, arguments.get(1));
    Rooted<SetIteratorIndex> walk(agent.scoped_roots, create_set_iterator(agent, set, 1));
    // One prepared call for every entry.
    array_ops::PreparedCall prepared(agent, arguments.get(0));
    while (auto entry = set_iterator_step(agent, walk.get())) {
        // The member fills both the value and the key place, so one callback shape serves Map and
        // Set: member 5 gives (5, 5, set).
        Value call_arguments[3] = { entry->key, entry->key, rooted_set.get() };
        OZMIN_TRY(prepared.call(this_argument.get(), ArgumentsList(call_arguments, 3)));
    }
    return Value::undefined();
}

// ECMA-262 %SetIteratorPrototype%.next ( ).
JsResult<Value> set_iterator_prototype_next(Agent& agent, Value this_value, ArgumentsList)
{
    if (this_value.tag() != ValueTag::SetIterator) {
        return type_error(agent, texts::not_a_set_iterator);
    }
    auto iterator = SetIteratorIndex::from_u32(this_value.index());
    uint8_t kind = agent.heap.set_iterators[iterator].kind;
    auto entry = set_iterator_step(agent, iterator);
    if (!entry) {
        return create_iterator_result_object(agent, Value::undefined(), true);
    }
    // Set iterators are created here with kind 1 or 2, so anything but 2 yields the bare member.
    if (kind != 2) {
        return create_iterator_result_object(agent, entry->key, false);
    }
    // The member stands twice in the pair: a Set holding 5 yields [5, 5].
    return create_iterator_result_object(agent, entry_pair(agent, entry->key, entry->key), false);
}

// clang-format off
constexpr BuiltinBinding bindings[] = {
    { "", "Map", nullptr, map_constructor },
    { "", "Set", nullptr, set_constructor },
    { "Map", "groupBy", map_group_by },
    { "Map.prototype", "clear", map_prototype_clear },
    { "Map.prototype", "delete", map_prototype_delete },
    { "Map.prototype", "entries", map_prototype_entries },
    { "Map.prototype", "forEach", map_prototype_for_each },
    { "Map.prototype", "get", map_prototype_get },
    { "Map.prototype", "get size", map_prototype_size },
    { "Map.prototype", "has", map_prototype_has },
    { "Map.prototype", "keys", map_prototype_keys },
    { "Map.prototype", "set", map_prototype_set },
    { "Map.prototype", "values", map_prototype_values },
    { "%MapIteratorPrototype%", "next", map_iterator_prototype_next },
    { "Set.prototype", "add", set_prototype_add },
    { "Set.prototype", "clear", set_prototype_clear },
    { "Set.prototype", "delete", set_prototype_delete },
    { "Set.prototype", "entries", set_prototype_entries },
    { "Set.prototype", "forEach", set_prototype_for_each },
    { "Set.prototype", "get size", set_prototype_size },
    { "Set.prototype", "has", set_prototype_has },
    { "Set.prototype", "keys", set_prototype_values },
    { "Set.prototype", "values", set_prototype_values },
    { "%SetIteratorPrototype%", "next", set_iterator_prototype_next },
};
// clang-format on

}

// The span views a constant array of static storage, so it stays valid for the whole run.
// Constructors sit in the fourth field with the third null; methods fill only the third.
std::span<BuiltinBinding const> keyed_collection_bindings() { return bindings; }

}
