/*
 * Implements the constructors and prototype methods of WeakMap, WeakSet, WeakRef and
 * FinalizationRegistry over tables in the agent's heap. A constructor refuses a call without new,
 * creates the record through create_from and then fills it; a prototype method first checks the
 * tag of its receiver and then uses the index in the value to reach the record. can_be_held_weakly
 * is the common gate for keys, targets and tokens: lookups and deletions answer quietly when it
 * says no, while insertions and registrations throw. Values needed after a step that can run
 * script are rooted before it. The binding table at the end ties the functions to their script
 * names.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/weak_collections.h"

#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/collection_fill.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_kind.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// Gives back the Thrown marker, so a caller can return it straight away from a function with any
// JsResult type.
Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}

// The TypeError of a value that cannot be held weakly: its text, then the reason.
Thrown invalid_weak_key(Agent& agent, Value value)
{
    std::string text;
    // ToString throws for a symbol, so a registered symbol used as a key is shown by its
    // descriptive string, such as Symbol(a).
    if (value.is_symbol()) {
        text = string_bytes(agent.heap, symbol_descriptive_string(agent, value));
    } else {
        auto converted = to_string_primitive(agent, value);
        // If the conversion fails, a fixed word takes its place, so the caller still reports the
        // bad key.
        text = converted.is_error() ? "value" : std::string(string_bytes(agent.heap, converted.value()));
    }
    return agent.throw_exception(ExceptionType::TypeError, text + std::string(texts::not_held_weakly));
}

// Reads the prototype from new_target first, which can run script through a getter or proxy and
// can throw; nothing has been created at that point. Callers root what they still need before they
// call this.
JsResult<Value> create_from(Agent& agent, Value new_target, ProtoIntrinsics kind)
{
    auto prototype = OZMIN_TRY(get_prototype_from_constructor(agent, new_target, kind));
    return ordinary_create_from_kind(agent, kind, prototype).value();
}

// The tag check gives the index its meaning: an index is just a number, and the same number in a
// value of another kind would pick an unrelated WeakMap record.
JsResult<WeakMapIndex> this_weak_map(Agent& agent, Value this_value)
{
    if (this_value.tag() != ValueTag::WeakMap) {
        return type_error(agent, texts::not_a_weak_map);
    }
    return WeakMapIndex::from_u32(this_value.index());
}

// Same check for WeakSet. A WeakMap receiver is refused too, although both kinds offer has and
// delete.
JsResult<WeakSetIndex> this_weak_set(Agent& agent, Value this_value)
{
    if (this_value.tag() != ValueTag::WeakSet) {
        return type_error(agent, texts::not_a_weak_set);
    }
    return WeakSetIndex::from_u32(this_value.index());
}

// Run first by register and unregister, so a wrong receiver is reported before any fault in the
// arguments.
JsResult<FinalizationRegistryIndex> this_registry(Agent& agent, Value this_value)
{
    if (this_value.tag() != ValueTag::FinalizationRegistry) {
        return type_error(agent, texts::not_a_registry);
    }
    return FinalizationRegistryIndex::from_u32(this_value.index());
}

// ECMA-262 WeakMap ( [ iterable ] ) with AddEntriesFromIterable.
JsResult<Value> weak_map_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    // A plain call arrives with an empty or undefined new_target, and both count as a call without
    // new.
    if (new_target.is_empty() || new_target.is_undefined()) {
        return type_error(agent, texts::weak_map_requires_new);
    }
    RootScope scope(agent.scoped_roots);
    // Rooted before create_from, because reading the prototype can run script and so a collection.
    Rooted<Value> iterable(agent.scoped_roots, arguments.get(0));
    Rooted<Value> map(agent.scoped_roots, OZMIN_TRY(create_from(agent, new_target, ProtoIntrinsics::WeakMap)));
    // new WeakMap() and new WeakMap(null) both end here with an empty map; no adder is looked up.
    if (iterable.get().is_undefined() || iterable.get().is_null()) {
        return map.get();
    }
    // The items are taken as key and value pairs. An error on the way leaves the constructor, and
    // the partly filled map is not returned.
    OZMIN_TRY_VOID(fill_collection_from_iterable(
        agent, map.get(), iterable.get(), CollectionFill::entries, texts::weak_map_adder_not_callable));
    return map.get();
}

// ECMA-262 WeakSet ( [ iterable ] ).
JsResult<Value> weak_set_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    if (new_target.is_empty() || new_target.is_undefined()) {
        return type_error(agent, texts::weak_set_requires_new);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> iterable(agent.scoped_roots, arguments.get(0));
    Rooted<Value> set(agent.scoped_roots, OZMIN_TRY(create_from(agent, new_target, ProtoIntrinsics::WeakSet)));
    if (iterable.get().is_undefined() || iterable.get().is_null()) {
        return set.get();
    }
    // Unlike the WeakMap constructor, each item is itself the member and is not split into a pair.
    OZMIN_TRY_VOID(fill_collection_from_iterable(
        agent, set.get(), iterable.get(), CollectionFill::values, texts::weak_set_adder_not_callable));
    return set.get();
}

JsResult<Value> weak_map_prototype_delete(Agent& agent, Value this_value, ArgumentsList arguments)
{
    WeakMapIndex map = OZMIN_TRY(this_weak_map(agent, this_value));
    Value key = arguments.get(0);
    // The gate comes first, so delete(5) is false without a search of the table.
    return Value::boolean(can_be_held_weakly(agent, key) && agent.heap.weak_maps[map].entries.erase(key));
}

JsResult<Value> weak_map_prototype_get(Agent& agent, Value this_value, ArgumentsList arguments)
{
    WeakMapIndex map = OZMIN_TRY(this_weak_map(agent, this_value));
    Value key = arguments.get(0);
    // A key that set would have refused cannot be present, so the answer is undefined and not an
    // error.
    if (!can_be_held_weakly(agent, key)) {
        return Value::undefined();
    }
    WeakEntry* entry = agent.heap.weak_maps[map].entries.find(key);
    // A missing key and a key stored with undefined look the same here; has tells them apart.
    return entry == nullptr ? Value::undefined() : entry->value;
}

JsResult<Value> weak_map_prototype_has(Agent& agent, Value this_value, ArgumentsList arguments)
{
    WeakMapIndex map = OZMIN_TRY(this_weak_map(agent, this_value));
    Value key = arguments.get(0);
    // Tests for the presence of the entry and not its value, so a key stored with undefined still
    // gives true.
    return Value::boolean(can_be_held_weakly(agent, key) && agent.heap.weak_maps[map].entries.find(key) != nullptr);
}

JsResult<Value> weak_map_prototype_set(Agent& agent, Value this_value, ArgumentsList arguments)
{
    WeakMapIndex map = OZMIN_TRY(this_weak_map(agent, this_value));
    Value key = arguments.get(0);
    // set must throw where get, has and delete merely answer: a primitive such as 5 has no
    // identity that could die, so its entry could never be dropped.
    if (!can_be_held_weakly(agent, key)) {
        return invalid_weak_key(agent, key);
    }
    // Reached after the key has been accepted, so a refused key adds nothing to the external
    // count.
    agent.heap.add_external(24);
    agent.heap.weak_maps[map].entries.insert_or_assign(key, arguments.get(1));
    // The receiver is the result, which lets script chain calls such as m.set(a, 1).set(b, 2).
    return this_value;
}

JsResult<Value> weak_set_prototype_add(Agent& agent, Value this_value, ArgumentsList arguments)
{
    WeakSetIndex set = OZMIN_TRY(this_weak_set(agent, this_value));
    Value key = arguments.get(0);
    if (!can_be_held_weakly(agent, key)) {
        return invalid_weak_key(agent, key);
    }
    agent.heap.add_external(16);
    // The table type pairs a key with a value; a set needs just the key, so the value stays empty.
    // Adding a member twice leaves one entry.
    agent.heap.weak_sets[set].members.insert_or_assign(key, Value());
    return this_value;
}

JsResult<Value> weak_set_prototype_delete(Agent& agent, Value this_value, ArgumentsList arguments)
{
    WeakSetIndex set = OZMIN_TRY(this_weak_set(agent, this_value));
    Value key = arguments.get(0);
    // True when a member was removed, so a second delete of the same key gives false.
    return Value::boolean(can_be_held_weakly(agent, key) && agent.heap.weak_sets[set].members.erase(key));
}

JsResult<Value> weak_set_prototype_has(Agent& agent, Value this_value, ArgumentsList arguments)
{
    WeakSetIndex set = OZMIN_TRY(this_weak_set(agent, this_value));
    Value key = arguments.get(0);
    // Membership is the presence of the entry; its empty value is never looked at.
    return Value::boolean(can_be_held_weakly(agent, key) && agent.heap.weak_sets[set].members.find(key) != nullptr);
}

// ECMA-262 WeakRef ( target ): the new reference keeps its target until the entry ends.
JsResult<Value> weak_ref_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    if (new_target.is_empty() || new_target.is_undefined()) {
        return type_error(agent, texts::weak_ref_requires_new);
    }
    Value target = arguments.get(0);
    // Checked before create_from, so a bad target throws before the prototype lookup can run
    // script.
    if (!can_be_held_weakly(agent, target)) {
        return invalid_weak_key(agent, target);
    }
    RootScope scope(agent.scoped_roots);
    // The new reference holds its target weakly and does not exist yet, so until the target is
    // stored this root is what keeps it alive through create_from.
    Rooted<Value> rooted_target(agent.scoped_roots, target);
    Value made = OZMIN_TRY(create_from(agent, new_target, ProtoIntrinsics::WeakRef));
    auto reference = WeakRefIndex::from_u32(made.index());
    agent.heap.weak_refs[reference].target = rooted_target.get();
    // Must follow the store of the target, since it is handed the reference and not the target. It
    // keeps a target that script has just seen from vanishing within the same job.
    add_to_kept_objects(agent, reference);
    return made;
}

// ECMA-262 WeakRef.prototype.deref ( ).
JsResult<Value> weak_ref_prototype_deref(Agent& agent, Value this_value, ArgumentsList)
{
    if (this_value.tag() != ValueTag::WeakRef) {
        return type_error(agent, texts::not_a_weak_ref);
    }
    auto reference = WeakRefIndex::from_u32(this_value.index());
    Value target = agent.heap.weak_refs[reference].target;
    // An empty target means there is nothing left to hand out, and script sees undefined.
    if (target.is_empty()) {
        return Value::undefined();
    }
    // A successful deref keeps the target again, so two derefs in one job cannot give the object
    // first and undefined afterwards.
    add_to_kept_objects(agent, reference);
    return target;
}

// ECMA-262 FinalizationRegistry ( cleanupCallback ).
JsResult<Value> finalization_registry_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    if (new_target.is_empty() || new_target.is_undefined()) {
        return type_error(agent, texts::registry_requires_new);
    }
    Value callback = arguments.get(0);
    // Checked before anything is created, so a value that cannot be called leaves no registry
    // behind.
    if (!is_callable(agent.heap, callback)) {
        return type_error(agent, texts::cleanup_not_callable);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_callback(agent.scoped_roots, callback);
    Value made = OZMIN_TRY(create_from(agent, new_target, ProtoIntrinsics::FinalizationRegistry));
    // The reference is taken after create_from, the last step here that can run script, so it is
    // not held across a change to the heap's tables.
    auto& record = agent.heap.finalization_registries[FinalizationRegistryIndex::from_u32(made.index())];
    record.cleanup_callback = rooted_callback.get();
    // The realm running now is recorded with the callback, which ties the registry to the place
    // where it was made.
    record.realm = agent.running_realm_index();
    return made;
}

// ECMA-262 FinalizationRegistry.prototype.register ( target, heldValue [ , unregisterToken ] ):
// a new cell for every call.
JsResult<Value> finalization_registry_prototype_register(Agent& agent, Value this_value, ArgumentsList arguments)
{
    FinalizationRegistryIndex registry = OZMIN_TRY(this_registry(agent, this_value));
    Value target = arguments.get(0);
    Value held = arguments.get(1);
    Value token = arguments.get(2);
    // The checks run in a fixed order: target, then target against held value, then token. With
    // several bad arguments, the first of these decides the message.
    if (!can_be_held_weakly(agent, target)) {
        return type_error(agent, texts::register_target_invalid);
    }
    // The cell holds its held value strongly, so register(o, o) would keep o alive for good.
    // Passing o as the token is allowed, since a token is held weakly.
    if (same_value(agent, target, held)) {
        return type_error(agent, texts::target_is_held_value);
    }
    // Only undefined means that no token was given; null is refused like any other primitive.
    if (!token.is_undefined() && !can_be_held_weakly(agent, token)) {
        return type_error(agent, texts::token_invalid);
    }
    agent.heap.add_external(sizeof(FinalizationCell));
    // A missing token is stored as the empty value. unregister turns undefined away, so cells
    // without a token cannot be removed through it.
    agent.heap.finalization_registries[registry].cells.add(target, held, token.is_undefined() ? Value() : token);
    return Value::undefined();
}

// ECMA-262 FinalizationRegistry.prototype.unregister ( unregisterToken ): removes every cell
// registered with the token, those whose target died among them.
JsResult<Value> finalization_registry_prototype_unregister(Agent& agent, Value this_value, ArgumentsList arguments)
{
    FinalizationRegistryIndex registry = OZMIN_TRY(this_registry(agent, this_value));
    Value token = arguments.get(0);
    // Stricter than register: undefined is an error here, because there would be nothing to look
    // for.
    if (!can_be_held_weakly(agent, token)) {
        return type_error(agent, texts::token_invalid);
    }
    // False when no cell carried the token, which is not an error.
    return Value::boolean(agent.heap.finalization_registries[registry].cells.unregister(token));
}

// clang-format off
constexpr BuiltinBinding bindings[] = {
    { "", "FinalizationRegistry", nullptr, finalization_registry_constructor },
    { "", "WeakMap", nullptr, weak_map_constructor },
    { "", "WeakRef", nullptr, weak_ref_constructor },
    { "", "WeakSet", nullptr, weak_set_constructor },
    { "FinalizationRegistry.prototype", "register", finalization_registry_prototype_register },
    { "FinalizationRegistry.prototype", "unregister", finalization_registry_prototype_unregister },
    { "WeakMap.prototype", "delete", weak_map_prototype_delete },
    { "WeakMap.prototype", "get", weak_map_prototype_get },
    { "WeakMap.prototype", "has", weak_map_prototype_has },
    { "WeakMap.prototype", "set", weak_map_prototype_set },
    { "WeakRef.prototype", "deref", weak_ref_prototype_deref },
    { "WeakSet.prototype", "add", weak_set_prototype_add },
    { "WeakSet.prototype", "delete", weak_set_prototype_delete },
    { "WeakSet.prototype", "has", weak_set_prototype_has },
};
// clang-format on

}

// Objects are tested first because they need no heap lookup.
bool can_be_held_weakly(Agent& agent, Value value)
{
    if (value.is_object()) {
        return true;
    }
    // Symbol.for can hand out a registered symbol again from its key at any time, so it never
    // counts as dead and cannot be a weak key.
    return value.is_symbol() && !agent.heap.symbols[SymbolIndex::from_u32(value.index())].registered;
}

// The span points at a constant table with static lifetime, so the caller may keep it.
std::span<BuiltinBinding const> weak_collection_bindings() { return bindings; }

}
