/*
 * Implements the ECMAScript Environment Records on handles: an Environment is a kind plus an index
 * into one of the heap's record tables, and most operations switch on that kind. Function and
 * module records keep their own names in a declarative record they point at, while a global record
 * pairs a declarative record with an object record that is asked when the first lacks the name.
 * Work on an object record has two forms: an attempt that reports back when script would have to
 * run, and a full path that roots its values and runs it. The has, get and set functions near the
 * end make the attempt first and fall back to the full path. In a declarative record a name has to
 * exist before it is read, initialized or deleted, since a missing one stops the engine.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object_dispatch.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object_inlines.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/composed_error.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"
#include "ozmin-safe/ozmin_vm/heap/builtin_names.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

namespace {

// Shared by the attempt and the full path of HasBinding, so that both consult the same property of
// a with object.
constexpr PropertyKey unscopables_key = PropertyKey::symbol(well_known_symbol::unscopables);

// The reference points into the record table, and a push there may move the records. Keep the
// index across anything that can add an environment and look the record up again afterwards.
DeclarativeEnvironmentRecord& declarative(Agent& agent, DeclarativeEnvironmentIndex index)
{
    return agent.heap.environments.declaratives.at(index, texts::invalid_environment_handle);
}
// The declarative record reached from another record.
DeclarativeEnvironmentRecord& linked_declarative(Agent& agent, DeclarativeEnvironmentIndex index)
{
    return agent.heap.environments.declaratives.at(index, texts::declarative_no_match);
}
// A function record holds no names itself; the binding operations go on from here to its
// `declarative` handle.
FunctionEnvironmentRecord& function_record(Agent& agent, FunctionEnvironmentIndex index)
{
    return agent.heap.environments.functions.at(index, texts::invalid_environment_handle);
}
GlobalEnvironmentRecord& global_record(Agent& agent, GlobalEnvironmentIndex index)
{
    return agent.heap.environments.globals.at(index, texts::invalid_environment_handle);
}
ObjectEnvironmentRecord& object_record(Agent& agent, ObjectEnvironmentIndex index)
{
    return agent.heap.environments.objects.at(index, texts::invalid_environment_handle);
}
ModuleEnvironmentRecord& module_record(Agent& agent, ModuleEnvironmentIndex index)
{
    return agent.heap.environments.modules.at(index, texts::invalid_environment_handle);
}

// Object records look names up by property key, declarative records by binding_name_key. Paths
// that run script build this key again from the rooted name instead of keeping one across the
// call.
PropertyKey name_key(Agent& agent, Value name) { return property_key_from_value(agent.heap, name); }

// The position of an existing binding; its absence is a broken invariant (the callers ask
// only for bindings that HasBinding found).
uint32_t existing_binding(Agent& agent, DeclarativeEnvironmentIndex record, Value name)
{
    auto position = declarative_environment::find_binding(agent, record, name);
    if (!position) [[unlikely]] {
        engine_stop(texts::unwrap_none);
    }
    return *position;
}

// The declarative steps of SetMutableBinding; `absent_text` is the ReferenceError's pattern
// for a strict store to a missing name, which differs between declarative and function records.
JsResult<void> declarative_set_mutable_binding(Agent& agent, DeclarativeEnvironmentIndex record, Value name,
    Value value, bool strict, std::string_view absent_text)
{
    // The position found here is still right at the use below, because nothing is added to or
    // removed from the list in between.
    auto position = declarative_environment::find_binding(agent, record, name);
    // A missing binding: strict code throws, sloppy code creates it.
    if (!position) {
        if (strict) {
            return throw_composed_error(agent, ExceptionType::ReferenceError, absent_text, name);
        }
        // The created binding starts out initialized, non-strict, mutable and deletable, so a
        // later sloppy delete of the name can succeed.
        declarative_environment::add_binding(agent, record, name, Binding { 0, value, false, true, true });
        return {};
    }
    Binding& binding = linked_declarative(agent, record).bindings[*position];
    // A strict binding makes the store strict.
    if (binding.strict) {
        strict = true;
    }
    // The temporal dead zone.
    if (binding.value.is_empty()) {
        // Thrown in sloppy code too, and ahead of the mutability test: a store to a const before
        // its initialization is a ReferenceError, not a TypeError.
        return throw_composed_error(agent, ExceptionType::ReferenceError, texts::not_initialized, name);
    }
    if (binding.is_mutable) {
        binding.value = value;
        return {};
    }
    // A const made with strict set throws here even for a sloppy store, because its flag has
    // raised `strict` above. An immutable binding made without that flag throws only when the
    // storing code is strict.
    if (strict) {
        return throw_composed_error(agent, ExceptionType::TypeError, texts::const_assignment, name);
    }
    // A sloppy store to a non-strict immutable binding is dropped, and the caller sees success.
    return {};
}

JsResult<Value> declarative_get_binding_value(Agent& agent, DeclarativeEnvironmentIndex record, Value name)
{
    Value value = linked_declarative(agent, record).bindings[existing_binding(agent, record, name)].value;
    // The empty Value marks a binding that is not initialized yet. It differs from undefined,
    // which is an ordinary value, and must not be handed to script.
    if (value.is_empty()) {
        return throw_composed_error(agent, ExceptionType::ReferenceError, texts::uninitialized_binding, name);
    }
    return value;
}

// Writes without looking at `is_mutable`, which is how an immutable binding receives its value
// after being created empty. Ordinary stores have to go through declarative_set_mutable_binding
// instead, where the flags are honoured.
void declarative_initialize_binding(Agent& agent, DeclarativeEnvironmentIndex record, Value name, Value value)
{
    uint32_t position = existing_binding(agent, record, name);
    linked_declarative(agent, record).bindings[position].value = value;
}

bool declarative_has(Agent& agent, DeclarativeEnvironmentIndex record, Value name)
{
    return declarative_environment::find_binding(agent, record, name).has_value();
}

// The unchecked dereference relies on new_object_environment, which accepts nothing but an object
// as the binding object.
Object binding_object_of(Agent& agent, ObjectEnvironmentIndex object_environment)
{
    return *Object::try_from(object_record(agent, object_environment).binding_object);
}

// HasBinding of an object record without running script: none when a trap or a getter of
// Symbol.unscopables would have to run.
JsResult<std::optional<bool>> object_try_has_binding(Agent& agent, ObjectEnvironmentIndex env, Value name)
{
    Object object = binding_object_of(agent, env);
    bool is_with = object_record(agent, env).is_with_environment;
    // The trailing 0 means that no property lookup cache is used.
    auto found = OZMIN_TRY(object.try_has_property(agent, name_key(agent, name), 0));
    // Three answers are final here: undecided, certainly absent, and found on an object that does
    // not come from a with statement. Symbol.unscopables matters for with objects alone.
    if (!found || !*found || !is_with) {
        return found;
    }
    TryGetResult unscopables = object.try_get(agent, unscopables_key, 0);
    if (unscopables.code == TryGetResult::Code::Unset) {
        return std::optional<bool>(true);
    }
    if (unscopables.code != TryGetResult::Code::Value) {
        // Break with a payload carries a thrown value. Break without one, like a getter or a
        // proxy, leaves the question undecided, and the caller has to take the full path.
        if (unscopables.code == TryGetResult::Code::Break && !unscopables.payload.is_empty()) {
            return Thrown { unscopables.payload };
        }
        return std::optional<bool>();
    }
    // A Symbol.unscopables value that is not an object blocks nothing, so the property found above
    // counts as a binding.
    auto blocking = Object::try_from(unscopables.payload);
    if (!blocking) {
        return std::optional<bool>(true);
    }
    TryGetResult blocked = blocking->try_get(agent, name_key(agent, name), 0);
    if (blocked.code == TryGetResult::Code::Unset) {
        return std::optional<bool>(true);
    }
    if (blocked.code != TryGetResult::Code::Value) {
        if (blocked.code == TryGetResult::Code::Break && !blocked.payload.is_empty()) {
            return Thrown { blocked.payload };
        }
        return std::optional<bool>();
    }
    // For `with ({ x: 1, [Symbol.unscopables]: { x: true } })` the property x is found, the
    // blocking entry is true, and the answer is false: the record reports no binding x. With `{ x:
    // false }`, or no entry for x, the answer is true.
    return std::optional<bool>(!to_boolean(agent, blocked.payload));
}

// ECMA-262 Object Environment Record HasBinding ( N ).
JsResult<bool> object_has_binding(Agent& agent, ObjectEnvironmentIndex env, Value name)
{
    // 1. The no-collection answer, when it decides.
    if (auto answer = OZMIN_TRY(object_try_has_binding(agent, env, name))) {
        // The condition tests whether there is an answer, not what it is: a decided false returns
        // here as well.
        return *answer;
    }
    // Script may run from here on, in a proxy trap or a getter. The raw values are therefore held
    // as scoped roots and fetched again after a call instead of being reused.
    RootScope scope(agent.scoped_roots);
    RootedValue name_root = agent.scoped_roots.push_value(name);
    RootedValue object_root = agent.scoped_roots.push_value(object_record(agent, env).binding_object);
    // Read before any script runs: `env` is not rooted, so the steps below do without it.
    bool is_with = object_record(agent, env).is_with_environment;
    // 2. and 3.
    Object object = *Object::try_from(agent.scoped_roots.get_value(object_root));
    // The steps start over from the first one. The attempt gave up before running any script, so a
    // trap called here has not already been called by it.
    bool found = OZMIN_TRY(object.internal_has_property(agent, name_key(agent, name)));
    if (!found) {
        return false;
    }
    if (!is_with) {
        return true;
    }
    // 4. and 5. A truthy Symbol.unscopables entry hides the name.
    object = *Object::try_from(agent.scoped_roots.get_value(object_root));
    Value unscopables = OZMIN_TRY(get(agent, object, unscopables_key));
    if (auto blocking = Object::try_from(unscopables)) {
        // The getter of Symbol.unscopables may have run just above, so the name is taken from its
        // root again before the key is built.
        name = agent.scoped_roots.get_value(name_root);
        Value blocked = OZMIN_TRY(get(agent, *blocking, name_key(agent, name)));
        if (to_boolean(agent, blocked)) {
            return false;
        }
    }
    // 6.
    return true;
}

// ECMA-262 Object Environment Record SetMutableBinding ( N, V, S ), the full path.
JsResult<void> object_set_mutable_binding(
    Agent& agent, ObjectEnvironmentIndex env, Value name, Value value, bool strict)
{
    // A has trap, the object's ToString and a setter can each run script below, so name, value and
    // object all live in roots for the whole operation.
    RootScope scope(agent.scoped_roots);
    RootedValue name_root = agent.scoped_roots.push_value(name);
    RootedValue value_root = agent.scoped_roots.push_value(value);
    RootedValue object_root = agent.scoped_roots.push_value(object_record(agent, env).binding_object);
    Object object = *Object::try_from(agent.scoped_roots.get_value(object_root));
    // 1. and 2.
    bool still_exists = OZMIN_TRY(object.internal_has_property(agent, name_key(agent, name)));
    // In sloppy code a property that has vanished is no error: control goes on to [[Set]], which
    // may create it again. An example is `with (o) x = (delete o.x, 1)`, where x is found first
    // and gone by the time of the store.
    if (!still_exists && strict) {
        // The object's ToString may throw while the message is built: its builtin tag stands
        // in for it then, and only a termination of the script goes on.
        auto converted = to_string(agent, agent.scoped_roots.get_value(object_root));
        if (converted.is_error() && agent.termination != TerminationState::Running) {
            return converted.error();
        }
        Value text = converted.has_value() ? converted.value()
                                           : object_kind_tag_string(agent, agent.scoped_roots.get_value(object_root));
        return throw_composed_error(agent, ExceptionType::ReferenceError, texts::property_missing_in,
            agent.scoped_roots.get_value(name_root), text);
    }
    // 3. Set ( bindingObject, N, V, S ).
    object = *Object::try_from(agent.scoped_roots.get_value(object_root));
    // The has trap may have run script since these were last read, so all three values are fetched
    // from their roots before the store.
    name = agent.scoped_roots.get_value(name_root);
    value = agent.scoped_roots.get_value(value_root);
    // The last argument is the receiver. It is the binding object itself, so a setter sees that
    // object as its this value.
    bool stored = OZMIN_TRY(object.internal_set(agent, name_key(agent, name), value, object.value()));
    // A refused store, such as one to a read-only property, is an error for strict code; sloppy
    // code goes on as if it had succeeded.
    if (!stored && strict) {
        return throw_composed_error(
            agent, ExceptionType::TypeError, texts::could_not_set_property, agent.scoped_roots.get_value(name_root));
    }
    return {};
}

// Object Environment Record GetBindingValue ( N, S ), the full path.
JsResult<Value> object_get_binding_value(Agent& agent, ObjectEnvironmentIndex env, Value name, bool strict)
{
    // HasProperty may run a trap before the value is read, so the name and the object are rooted
    // first and fetched again for the [[Get]].
    RootScope scope(agent.scoped_roots);
    RootedValue name_root = agent.scoped_roots.push_value(name);
    RootedValue object_root = agent.scoped_roots.push_value(object_record(agent, env).binding_object);
    Object object = *Object::try_from(agent.scoped_roots.get_value(object_root));
    bool found = OZMIN_TRY(object.internal_has_property(agent, name_key(agent, name)));
    // The name can be gone although HasBinding found it earlier, since script may have deleted the
    // property in between. Strict code gets a ReferenceError, sloppy code reads undefined.
    if (!found) {
        if (strict) {
            return throw_composed_error(agent, ExceptionType::ReferenceError, texts::property_missing_in_object,
                agent.scoped_roots.get_value(name_root));
        }
        return Value::undefined();
    }
    object = *Object::try_from(agent.scoped_roots.get_value(object_root));
    name = agent.scoped_roots.get_value(name_root);
    // The binding object is also the receiver, so a getter on its prototype chain runs with the
    // binding object as this. Nothing is used after the call, so no root has to be read again.
    return object.internal_get(agent, name_key(agent, name), object.value());
}

// module_environment_find_binding: follows import bindings to the exporting module's own
// binding; empty when that module is not linked yet or its binding is uninitialized.
Value module_find_binding(Agent& agent, ModuleEnvironmentIndex module, Value name)
{
    // An import chain visits each module environment at most once unless it is circular,
    // which linking rejects; the bound keeps a broken chain from looping.
    size_t hops_left = agent.heap.environments.modules.size() + 1;
    // With three module environments the bound is four passes. The longest chain without a circle,
    // two imports and then the exporter's own binding, takes three.
    while (hops_left-- > 0) {
        ModuleEnvironmentRecord& record = module_record(agent, module);
        // Imports are looked up before the module's own names, in the same order as in
        // try_has_binding.
        auto indirect = record.indirect_bindings.find(binding_name_key(name));
        if (indirect == record.indirect_bindings.end()) {
            DeclarativeEnvironmentIndex own = record.declarative;
            // The value is returned even when empty, which get_binding_value turns into a
            // ReferenceError. A name that is neither an import nor an own binding stops the engine
            // in existing_binding.
            return linked_declarative(agent, own).bindings[existing_binding(agent, own, name)].value;
        }
        if (indirect->second.target_environment.is_none()) {
            return Value();
        }
        // Module and name have to change together. If b is an import of another module's a, the
        // search for b in this module goes on as a search for a in that one.
        module = indirect->second.target_environment;
        name = indirect->second.target_name;
    }
    // Reached when the bound runs out. The empty value makes a circular chain look like an
    // uninitialized binding, so the reader gets an error instead of a hang.
    return Value();
}

BindingAccess thrown_access(Thrown thrown) { return { BindingAccess::Code::Thrown, thrown.value }; }

// Runs no getter or trap itself: it hands a getter or a proxy back in the result for the caller to
// deal with. GiveUp means that nothing was decided, and the read has to be done again through
// object_get_binding_value. The same `cache` serves both the presence test and the read.
BindingAccess object_try_get_binding_value(
    Agent& agent, ObjectEnvironmentIndex env, Value name, bool strict, uint32_t cache)
{
    Object object = binding_object_of(agent, env);
    PropertyKey key = name_key(agent, name);
    auto found = object.try_has_property(agent, key, cache);
    if (found.is_error()) {
        return thrown_access(found.error());
    }
    if (!found.value()) {
        return { BindingAccess::Code::GiveUp, Value() };
    }
    if (!*found.value()) {
        if (strict) {
            return thrown_access(
                throw_composed_error(agent, ExceptionType::ReferenceError, texts::property_missing_in_object, name));
        }
        return { BindingAccess::Code::Value, Value::undefined() };
    }
    TryGetResult read = object.try_get_inline(agent, key, cache);
    switch (read.code) {
    // The presence test has already passed, but an absent property still reads as undefined, in
    // agreement with [[Get]].
    case TryGetResult::Code::Unset:
        return { BindingAccess::Code::Value, Value::undefined() };
    case TryGetResult::Code::Value:
        return { BindingAccess::Code::Value, read.payload };
    case TryGetResult::Code::Get:
        return { BindingAccess::Code::Getter, read.payload };
    case TryGetResult::Code::Proxy:
        return { BindingAccess::Code::Proxy, read.payload };
    case TryGetResult::Code::Break:
        if (!read.payload.is_empty()) {
            return thrown_access(Thrown { read.payload });
        }
        // A Break without a payload is not an exception; it ends as GiveUp below.
        break;
    }
    return { BindingAccess::Code::GiveUp, Value() };
}

// The [[Set]] of an ordinary binding object after its cached [[HasProperty]]: the slot the
// cache names is written (or the absent key added) at once; any other case takes [[Set]].
TrySetResult set_through_cache(Agent& agent, Object object, PropertyKey key, Value value, uint32_t cache)
{
    Heap& heap = agent.heap;
    // The cached route is for ordinary objects, whose index can be used directly in the table of
    // objects. Any other kind, and a call without a cache, goes straight to the general store at
    // the end.
    if (cache != 0 && object.kind() == ValueTag::Object) {
        auto record = OrdinaryObjectIndex::from_u32(object.index());
        // The lookup takes the object's present shape word, so it has to be made afresh for every
        // store: adding a property may change the shape.
        auto hit = PropertyLookupCache::lookup(heap, cache, heap.objects[record].shape_word);
        std::optional<TrySetResult> stored;
        using Code = PropertyLookupCache::Hit::Code;
        switch (hit.code) {
        case Code::Own:
            stored = ordinary_set_at_offset(
                agent, object.value(), value, key, cache, object, record, uint16_t(hit.offset));
            break;
        case Code::OnHolder:
            // The property was found on another object than the binding object. That holder
            // supplies the record and the offset, while the receiver stays the binding object. A
            // holder that is not an ordinary object is left to the general store, because its
            // index would not name an entry in the table of objects.
            if (hit.holder.tag() == ValueTag::Object) {
                stored = ordinary_set_at_offset(agent, object.value(), value, key, cache, *Object::try_from(hit.holder),
                    OrdinaryObjectIndex::from_u32(hit.holder.index()), uint16_t(hit.offset | lookup_result_on_holder));
            }
            break;
        case Code::Absent:
            // The name is known to be absent, so there is no slot to pass and a marker takes the
            // place of the offset.
            stored = ordinary_set_at_offset(
                agent, object.value(), value, key, cache, object, record, lookup_result_absent);
            break;
        case Code::Miss:
            break;
        }
        // A Break without a payload says that the cached route could not finish, and the general
        // store below is tried. Everything else is final, including a Break that carries a thrown
        // value.
        if (stored && (stored->code != TrySetResult::Code::Break || !stored->payload.is_empty())) {
            return *stored;
        }
    }
    return object.try_set_inline(agent, key, value, object.value(), cache);
}

// Writes `value` over an own writable data property of an ordinary object, when it has one.
bool write_own_data_property_in_place(Heap& heap, OrdinaryObjectIndex object, PropertyKey key, Value value)
{
    // No descriptor is built and no script can run: the key's position among the shape's keys is
    // also the position of its value.
    ElementsVector const values = ordinary_object_values(heap, object);
    if (values.len == 0) {
        return false;
    }
    // The shape word holds a flag beside the shape itself, which has to be masked off before the
    // word can select a shape.
    auto const& shape = heap.shapes.shape(heap.objects[object].shape_word & ~shape_word_flag);
    // The search is limited to `values.len` keys, so that a position found also lies within the
    // values.
    auto const position = property_key_vector_find(heap, shape.keys, values.len, key);
    // False covers both a missing key and a slot that could not be written in place. The caller
    // then goes through the usual presence test and store.
    return position && heap.element_arrays.elements_vector_try_write_in_place(values, *position, value);
}

// The counterpart of the read attempt. A setter or a proxy is returned for the caller to handle,
// and GiveUp asks for object_set_mutable_binding. Success is reported as code Value with an empty
// value, as a store has no result.
BindingAccess object_try_set_mutable_binding(
    Agent& agent, ObjectEnvironmentIndex env, Value name, Value value, bool strict, uint32_t cache)
{
    Object object = binding_object_of(agent, env);
    PropertyKey key = name_key(agent, name);
    // Uncached, on an ordinary binding object that holds the name as an own writable data
    // property: HasProperty is true, and [[Set]] with the object as its receiver only rewrites
    // that property's value (OrdinarySetWithOwnDescriptor), which is done in place.
    if (cache == 0 && object.kind() == ValueTag::Object
        && write_own_data_property_in_place(agent.heap, OrdinaryObjectIndex::from_u32(object.index()), key, value)) {
        return { BindingAccess::Code::Value, Value() };
    }
    auto still_exists = object.try_has_property(agent, key, cache);
    if (still_exists.is_error()) {
        return thrown_access(still_exists.error());
    }
    if (!still_exists.value()) {
        return { BindingAccess::Code::GiveUp, Value() };
    }
    // For sloppy code a missing name is not the end: the store below may add the property again.
    if (!*still_exists.value() && strict) {
        return thrown_access(
            throw_composed_error(agent, ExceptionType::ReferenceError, texts::property_missing_in_object, name));
    }
    TrySetResult stored = set_through_cache(agent, object, key, value, cache);
    switch (stored.code) {
    case TrySetResult::Code::Done:
        return { BindingAccess::Code::Value, Value() };
    case TrySetResult::Code::Refused:
        if (strict) {
            return thrown_access(
                throw_composed_error(agent, ExceptionType::TypeError, texts::could_not_set_property, name));
        }
        // Sloppy code does not learn of the refusal; the result is the same as for a completed
        // store.
        return { BindingAccess::Code::Value, Value() };
    case TrySetResult::Code::Set:
        // The payload is what the caller needs to run the setter; nothing has been stored at this
        // point.
        return { BindingAccess::Code::Setter, stored.payload };
    case TrySetResult::Code::Proxy:
        return { BindingAccess::Code::Proxy, stored.payload };
    case TrySetResult::Code::Break:
        if (!stored.payload.is_empty()) {
            return thrown_access(Thrown { stored.payload });
        }
        break;
    }
    return { BindingAccess::Code::GiveUp, Value() };
}

// Brings results from records without a binding object into the form used by the attempts, so
// callers of the try functions handle one result type.
BindingAccess from_result(JsResult<Value> result)
{
    if (result.is_error()) {
        return thrown_access(result.error());
    }
    return { BindingAccess::Code::Value, result.value() };
}

BindingAccess from_result(JsResult<void> result)
{
    if (result.is_error()) {
        return thrown_access(result.error());
    }
    return { BindingAccess::Code::Value, Value() };
}

}

namespace declarative_environment {

// Turns a name into its position in `bindings`. A position stays right while bindings are added,
// but not across delete_binding, which may move the last binding. With an index present a
// successful search also updates `last_found`, so this is not a pure read.
std::optional<uint32_t> find_binding(Agent& agent, DeclarativeEnvironmentIndex record_index, Value name)
{
    DeclarativeEnvironmentRecord& record = declarative(agent, record_index);
    uint64_t key = binding_name_key(name);
    auto const& bindings = record.bindings;
    // Small scopes are searched linearly.
    if (!record.name_index) {
        for (size_t p = 0; p < bindings.size(); ++p) {
            if (bindings[p].name == key) {
                return uint32_t(p);
            }
        }
        return std::nullopt;
    }
    // The last name found is compared first.
    if (record.last_found < bindings.size() && bindings[record.last_found].name == key) {
        // `last_found` is a mere hint. A deletion can leave it past the end or on another name,
        // which is why both the bound and the name are tested before it is believed.
        return record.last_found;
    }
    // The filter answers most misses without hashing.
    BindingNameIndex const& index = *record.name_index;
    // A yes from the filter proves nothing: delete_binding takes names out of `positions` but
    // leaves the filter as it is. The hash lookup below has to confirm it.
    if (!index.may_hold(key) || index.positions.empty()) {
        return std::nullopt;
    }
    auto found = index.positions.find(key);
    if (found == index.positions.end()) {
        return std::nullopt;
    }
    record.last_found = found->second;
    return found->second;
}

// The `name` field of `entry` is ignored and filled in here, so callers pass 0 for it. On a name
// that exists already, the new value replaces the old one; an empty value puts the binding back
// into its dead zone.
void add_binding(Agent& agent, DeclarativeEnvironmentIndex record_index, Value name, Binding entry)
{
    // An existing name keeps its position and takes the new value and flags.
    if (auto existing = find_binding(agent, record_index, name)) {
        Binding& binding = declarative(agent, record_index).bindings[*existing];
        binding.value = entry.value;
        binding.strict = entry.strict;
        binding.is_mutable = entry.is_mutable;
        binding.deletable = entry.deletable;
        return;
    }
    DeclarativeEnvironmentRecord& record = declarative(agent, record_index);
    size_t position = record.bindings.size();
    // Positions are kept as uint32_t, so 4294967295 is the last one that fits. A larger one would
    // be cut down by the casts and name the wrong binding.
    if (position >= (uint64_t(1) << 32)) [[unlikely]] {
        engine_stop(texts::too_many_bindings);
    }
    entry.name = binding_name_key(name);
    // Measured before the push so that only the growth is charged. If the push takes the outside
    // room from 4 to 8 bindings, 4 * sizeof(Binding) is charged; if there was room left, the
    // charge is 0.
    size_t room_before = record.bindings.outside_capacity();
    record.bindings.push_back(entry);
    // Bindings past the inline one live outside the record: their room is charged as it grows.
    agent.heap.charge((record.bindings.outside_capacity() - room_before) * sizeof(Binding));
    if (record.name_index) {
        record.name_index->insert(entry.name, uint32_t(position));
        return;
    }
    // The seventeenth binding builds the index.
    if (position >= 16) {
        // The new binding is already in the list, so the loop enters it along with the sixteen
        // before it. Once built, the index stays even if deletions bring the list back under that
        // size.
        auto index = std::make_unique<BindingNameIndex>();
        index->positions.reserve(record.bindings.size());
        for (size_t p = 0; p < record.bindings.size(); ++p) {
            index->insert(record.bindings[p].name, uint32_t(p));
        }
        record.name_index = std::move(index);
    }
}

// Returns false and changes nothing for a binding that is not deletable. The name must exist, or
// existing_binding stops the engine. The order of the bindings is not kept.
bool delete_binding(Agent& agent, DeclarativeEnvironmentIndex record_index, Value name)
{
    uint32_t position = existing_binding(agent, record_index, name);
    DeclarativeEnvironmentRecord& record = declarative(agent, record_index);
    auto& bindings = record.bindings;
    if (!bindings[position].deletable) {
        return false;
    }
    // The last binding moves into the freed position.
    uint64_t key = bindings[position].name;
    // Of four bindings, deleting position 1 moves the one at position 3 into it and leaves three.
    // Deleting position 3 moves nothing, as it is already the last.
    bool moved = position + 1 < bindings.size();
    if (moved) {
        bindings[position] = bindings.back();
    }
    bindings.pop_back();
    if (record.name_index) {
        // The key was copied before the move, because this position may now hold another name. The
        // entry of the moved binding is then pointed at its new position; otherwise it would still
        // give the one just popped.
        record.name_index->positions.erase(key);
        if (moved) {
            record.name_index->positions[bindings[position].name] = position;
        }
    }
    return true;
}

}

Environment new_declarative_environment(Agent& agent, Environment outer)
{
    DeclarativeEnvironmentRecord record;
    record.outer = outer;
    auto index = agent.heap.environments.declaratives.push(std::move(record));
    // This is the fixed charge for a record. Room for bindings beyond the inline one is charged by
    // add_binding when it is taken.
    agent.heap.charge(declarative_environment_charge);
    return Environment::declarative(index);
}

// The copy has the same outer environment and its own list of bindings, so later stores in one do
// not show in the other. Values are copied as they stand, and an empty one stays uninitialized in
// the copy.
Environment copy_declarative_environment(Agent& agent, Environment env)
{
    // The copy is one allocation, so its source stays current throughout.
    OZMIN_VM_ALLOCATION_POINT();
    BASE_CHECK(env.kind == EnvironmentKind::Declarative);
    DeclarativeEnvironmentIndex const source_index = env.as_declarative();
    auto& declaratives = agent.heap.environments.declaratives;
    if (declaratives.find(source_index) == nullptr) [[unlikely]] {
        // A bad handle stops here, before anything is made.
        engine_stop(texts::invalid_environment_handle);
    }
    // OPTIMIZATION: the copy is made in place and filled from its source there, with no record
    // in between; both are read after the push, which may move the records (the source's
    // handle, checked above, still names it).
    DeclarativeEnvironmentIndex const index = declaratives.push_default();
    DeclarativeEnvironmentRecord& record = declaratives.back();
    DeclarativeEnvironmentRecord const& source = *declaratives.find(source_index);
    record.bindings.assign(source.bindings);
    if (source.name_index) {
        // The index is owned by its record, so the copy needs one of its own. Its positions hold
        // for the copy too, because the bindings are taken over in the same order.
        record.name_index = std::make_unique<BindingNameIndex>(*source.name_index);
    }
    record.last_found = source.last_found;
    record.outer = source.outer;
    // Counted from the copy's own list, since its capacity need not equal that of the source.
    uint64_t copied_room = record.bindings.outside_capacity() * sizeof(Binding);
    agent.heap.charge(declarative_environment_charge + copied_room);
    return Environment::declarative(index);
}

void mark_catch_environment(Agent& agent, Environment env)
{
    BASE_CHECK(env.kind == EnvironmentKind::Declarative);
    declarative(agent, env.as_declarative()).catch_clause = true;
}

bool is_catch_environment(Agent& agent, Environment env)
{
    // The kind is tested first, so that other environments answer false instead of having their
    // index used in the declarative table.
    return env.kind == EnvironmentKind::Declarative && declarative(agent, env.as_declarative()).catch_clause;
}

Environment new_object_environment(Agent& agent, Value binding_object, bool is_with_environment, Environment outer)
{
    BASE_CHECK(binding_object.is_object());
    auto index
        = agent.heap.environments.objects.push(ObjectEnvironmentRecord { outer, binding_object, is_with_environment });
    return Environment::object(index);
}

Environment new_global_environment(Agent& agent, Value global_object, Value this_value)
{
    // The record and its two parts are one allocation: the handles passed in stay current.
    OZMIN_VM_ALLOCATION_POINT();
    BASE_CHECK(global_object.is_object() && this_value.is_object());
    // Neither part gets an outer environment: a scope chain ends at the global record, for which
    // outer_env answers with an empty Environment.
    Environment object_record = new_object_environment(agent, global_object, false, Environment());
    Environment declarative_record = new_declarative_environment(agent, Environment());
    GlobalEnvironmentRecord record;
    record.global_this = this_value;
    record.object_record = object_record.as_object();
    record.declarative_record = declarative_record.as_declarative();
    return Environment::global(agent.heap.environments.globals.push(std::move(record)));
}

Environment new_module_environment(Agent& agent, Environment outer)
{
    // The outer environment is stored in the declarative record; the module record has no field
    // set for it here. outer_env follows the same link to find it.
    Environment own = new_declarative_environment(agent, outer);
    ModuleEnvironmentRecord record;
    record.declarative = own.as_declarative();
    return Environment::module(agent.heap.environments.modules.push(std::move(record)));
}

// The caller fills in `record` except for `declarative`, which is overwritten here. The
// declarative record is pushed first because the function record needs its index.
Environment new_function_environment(Agent& agent, FunctionEnvironmentRecord record, Environment outer)
{
    DeclarativeEnvironmentRecord own;
    own.outer = outer;
    record.declarative = agent.heap.environments.declaratives.push(std::move(own));
    // The declarative record is pushed directly and not through new_declarative_environment, so
    // this one charge stands for both records.
    agent.heap.charge(function_environment_charge);
    return Environment::function(agent.heap.environments.functions.push(std::move(record)));
}

// Empties the record but keeps its slot and its outer link. The handle still resolves and the
// scope chain still works, but names formerly found here are gone, and reading one would stop the
// engine.
void drop_declarative_environment(Agent& agent, DeclarativeEnvironmentIndex index)
{
    DeclarativeEnvironmentRecord& record = declarative(agent, index);
    record.bindings = BindingList();
    record.name_index.reset();
    record.last_found = 0;
}

// Global has a declarative part yet answers none, because that part alone does not speak for the
// whole record. The default branches below dereference the result unchecked; they may do so
// because their switches handle Global and Object separately, and None stops the engine here.
std::optional<DeclarativeEnvironmentIndex> own_declarative_record(Agent& agent, Environment env)
{
    switch (env.kind) {
    case EnvironmentKind::Declarative:
        return env.as_declarative();
    case EnvironmentKind::Function:
        return function_record(agent, env.as_function()).declarative;
    case EnvironmentKind::Module:
        return module_record(agent, env.as_module()).declarative;
    case EnvironmentKind::Global:
    case EnvironmentKind::Object:
        return std::nullopt;
    case EnvironmentKind::None:
        break;
    }
    engine_stop(texts::invalid_environment_handle);
}

DeclarativeEnvironmentIndex global_declarative_record(Agent& agent, GlobalEnvironmentIndex global)
{
    return global_record(agent, global).declarative_record;
}

ObjectEnvironmentIndex global_object_record(Agent& agent, GlobalEnvironmentIndex global)
{
    return global_record(agent, global).object_record;
}

Value object_environment_binding_object(Agent& agent, ObjectEnvironmentIndex object_environment)
{
    return object_record(agent, object_environment).binding_object;
}

JsResult<bool> object_environment_delete_binding(Agent& agent, ObjectEnvironmentIndex object_environment, Value name)
{
    // ECMA-262 DeleteBinding ( N ) of an Object Environment Record: ? bindingObject.[[Delete]](N).
    Object object = binding_object_of(agent, object_environment);
    // A proxy's trap may run in this call. Neither the object nor the name is used afterwards, so
    // neither needs a root.
    return object.internal_delete(agent, name_key(agent, name));
}

Environment outer_env(Agent& agent, Environment env)
{
    switch (env.kind) {
    case EnvironmentKind::Declarative:
        return declarative(agent, env.as_declarative()).outer;
    case EnvironmentKind::Function:
        // Function and module records reach their outer environment through their declarative
        // record, where it was stored when they were made.
        return linked_declarative(agent, function_record(agent, env.as_function()).declarative).outer;
    case EnvironmentKind::Module:
        return linked_declarative(agent, module_record(agent, env.as_module()).declarative).outer;
    case EnvironmentKind::Object:
        return object_record(agent, env.as_object()).outer;
    case EnvironmentKind::Global:
        // The record is looked up for the sake of the handle check; its contents are not needed,
        // since nothing lies outside the global environment.
        global_record(agent, env.as_global());
        return Environment();
    case EnvironmentKind::None:
        break;
    }
    engine_stop(texts::invalid_environment_handle);
}

// An empty optional means that script would have to run to decide. It can come from an object
// record, or from the object part of a global record.
JsResult<std::optional<bool>> try_has_binding(Agent& agent, Environment env, Value name)
{
    switch (env.kind) {
    case EnvironmentKind::Module: {
        auto const& indirect = module_record(agent, env.as_module()).indirect_bindings;
        // An import counts as a binding even while its target is not linked or not initialized.
        // That state shows up when the value is read.
        if (indirect.contains(binding_name_key(name))) {
            return std::optional<bool>(true);
        }
        return std::optional<bool>(declarative_has(agent, module_record(agent, env.as_module()).declarative, name));
    }
    case EnvironmentKind::Global: {
        GlobalEnvironmentRecord& record = global_record(agent, env.as_global());
        // The declarative part comes first, so a top-level `let x` hides a property x of the
        // global object.
        if (declarative_has(agent, record.declarative_record, name)) {
            return std::optional<bool>(true);
        }
        return object_try_has_binding(agent, record.object_record, name);
    }
    case EnvironmentKind::Object:
        return object_try_has_binding(agent, env.as_object(), name);
    default:
        return std::optional<bool>(declarative_has(agent, *own_declarative_record(agent, env), name));
    }
}

JsResult<bool> has_binding(Agent& agent, Environment env, Value name)
{
    auto answer = OZMIN_TRY(try_has_binding(agent, env, name));
    if (answer) {
        return *answer;
    }
    // An undecided answer is possible for two kinds alone, so these branches cover every case. For
    // Global the declarative part has already been found to lack the name, and just the object
    // part is asked again.
    if (env.kind == EnvironmentKind::Global) {
        return object_has_binding(agent, global_record(agent, env.as_global()).object_record, name);
    }
    return object_has_binding(agent, env.as_object(), name);
}

JsResult<void> create_mutable_binding(Agent& agent, Environment env, Value name, bool deletable)
{
    switch (env.kind) {
    case EnvironmentKind::Global: {
        DeclarativeEnvironmentIndex record = global_record(agent, env.as_global()).declarative_record;
        if (declarative_has(agent, record, name)) {
            return throw_composed_error(agent, ExceptionType::TypeError, texts::redeclaration, name);
        }
        // The empty value puts the name in its dead zone until initialize_binding gives it a
        // value.
        declarative_environment::add_binding(agent, record, name, Binding { 0, Value(), false, true, deletable });
        // A new declarative name can hide a property of the global object, so what the global
        // sites have cached is discarded along with the addition.
        agent.global_site_cache.clear();
        return {};
    }
    case EnvironmentKind::Object: {
        // DefinePropertyOrThrow ( bindingObject, N, { undefined, writable, enumerable, D } ).
        Object object = binding_object_of(agent, env.as_object());
        PropertyDescriptor descriptor = PropertyDescriptor::data(Value::undefined(), true, true, deletable);
        RootScope scope(agent.scoped_roots);
        // Defining the property may run a proxy's trap, and the name is still needed afterwards
        // for the error message.
        RootedValue name_root = agent.scoped_roots.push_value(name);
        bool defined = OZMIN_TRY(object.internal_define_own_property(agent, name_key(agent, name), descriptor));
        if (!defined) {
            return throw_composed_error(agent, ExceptionType::TypeError, texts::define_property_failed,
                agent.scoped_roots.get_value(name_root));
        }
        return {};
    }
    default: {
        DeclarativeEnvironmentIndex record = *own_declarative_record(agent, env);
        // A duplicate is a broken precondition here and stops the engine, whereas the global
        // record reports it to script as a TypeError.
        if (declarative_has(agent, record, name)) [[unlikely]] {
            engine_stop(texts::binding_exists);
        }
        declarative_environment::add_binding(agent, record, name, Binding { 0, Value(), false, true, deletable });
        return {};
    }
    }
}

JsResult<void> create_immutable_binding(Agent& agent, Environment env, Value name, ImmutableStrictness strictness)
{
    // The flag is stored in the binding and has its effect later: it makes a sloppy store to the
    // binding throw instead of being ignored.
    bool strict = strictness == ImmutableStrictness::Strict;
    switch (env.kind) {
    case EnvironmentKind::Global: {
        DeclarativeEnvironmentIndex record = global_record(agent, env.as_global()).declarative_record;
        if (declarative_has(agent, record, name)) {
            return throw_composed_error(agent, ExceptionType::TypeError, texts::redeclaration, name);
        }
        declarative_environment::add_binding(agent, record, name, Binding { 0, Value(), strict, false, false });
        agent.global_site_cache.clear();
        return {};
    }
    case EnvironmentKind::Object:
        // A binding object keeps its names as properties, and this operation is not available for
        // them; asking for it stops the engine.
        engine_stop(texts::object_immutable_binding);
    default:
        declarative_environment::add_binding(
            agent, *own_declarative_record(agent, env), name, Binding { 0, Value(), strict, false, false });
        return {};
    }
}

JsResult<void> initialize_binding(Agent& agent, Environment env, Value name, Value value)
{
    switch (env.kind) {
    case EnvironmentKind::Global: {
        GlobalEnvironmentRecord& record = global_record(agent, env.as_global());
        // The value has to go to the part that holds the name. If the declarative part lacks it,
        // the name is taken to be a property of the global object and is written through the
        // object case below.
        if (declarative_has(agent, record.declarative_record, name)) {
            declarative_initialize_binding(agent, record.declarative_record, name, value);
            return {};
        }
        return initialize_binding(agent, Environment::object(record.object_record), name, value);
    }
    case EnvironmentKind::Object:
        // SetMutableBinding ( N, V, false ).
        return set_mutable_binding(agent, env, name, value, false);
    default:
        declarative_initialize_binding(agent, *own_declarative_record(agent, env), name, value);
        return {};
    }
}

JsResult<void> set_mutable_binding(Agent& agent, Environment env, Value name, Value value, bool strict)
{
    switch (env.kind) {
    case EnvironmentKind::Declarative:
        return declarative_set_mutable_binding(
            agent, env.as_declarative(), name, value, strict, texts::nonexisting_binding);
    case EnvironmentKind::Function:
        return declarative_set_mutable_binding(agent, function_record(agent, env.as_function()).declarative, name,
            value, strict, texts::could_not_set_mutable);
    case EnvironmentKind::Module: {
        ModuleEnvironmentRecord& record = module_record(agent, env.as_module());
        // An import can be read but not assigned from the importing module, and the TypeError does
        // not depend on `strict`. The test has to come first, as an import has no entry in the
        // declarative record.
        if (record.indirect_bindings.contains(binding_name_key(name))) {
            return throw_composed_error(agent, ExceptionType::TypeError, texts::immutable_import, name);
        }
        // Module code is always strict.
        return declarative_set_mutable_binding(
            agent, record.declarative, name, value, true, texts::nonexisting_binding);
    }
    case EnvironmentKind::Global: {
        GlobalEnvironmentRecord& record = global_record(agent, env.as_global());
        if (declarative_has(agent, record.declarative_record, name)) {
            return declarative_set_mutable_binding(
                agent, record.declarative_record, name, value, strict, texts::nonexisting_binding);
        }
        // Copied out of the record so that the reference is not needed again once the store has
        // begun.
        ObjectEnvironmentIndex object = record.object_record;
        // Any code other than Value and Thrown means that nothing has been stored yet: a setter
        // was found but not called, a proxy was met, or the attempt gave up. The full path can
        // then start over from HasProperty without storing twice.
        BindingAccess attempt = object_try_set_mutable_binding(agent, object, name, value, strict, 0);
        if (attempt.code == BindingAccess::Code::Value) {
            return {};
        }
        if (attempt.code == BindingAccess::Code::Thrown) {
            return Thrown { attempt.value };
        }
        return object_set_mutable_binding(agent, object, name, value, strict);
    }
    case EnvironmentKind::Object: {
        BindingAccess attempt = object_try_set_mutable_binding(agent, env.as_object(), name, value, strict, 0);
        if (attempt.code == BindingAccess::Code::Value) {
            return {};
        }
        if (attempt.code == BindingAccess::Code::Thrown) {
            return Thrown { attempt.value };
        }
        return object_set_mutable_binding(agent, env.as_object(), name, value, strict);
    }
    case EnvironmentKind::None:
        break;
    }
    engine_stop(texts::invalid_environment_handle);
}

JsResult<Value> get_binding_value(Agent& agent, Environment env, Value name, bool strict)
{
    switch (env.kind) {
    case EnvironmentKind::Declarative:
        // The result is unused: the lookup makes a bad handle fail with the text for environment
        // handles, before the helper looks it up as a linked record.
        declarative(agent, env.as_declarative());
        return declarative_get_binding_value(agent, env.as_declarative(), name);
    case EnvironmentKind::Function:
        return declarative_get_binding_value(agent, function_record(agent, env.as_function()).declarative, name);
    case EnvironmentKind::Module: {
        Value value = module_find_binding(agent, env.as_module(), name);
        // Empty stands for a target that is not linked and for a binding still in its dead zone;
        // script sees the same ReferenceError for both.
        if (value.is_empty()) {
            return throw_composed_error(agent, ExceptionType::ReferenceError, texts::module_uninitialized, name);
        }
        return value;
    }
    case EnvironmentKind::Global: {
        GlobalEnvironmentRecord& record = global_record(agent, env.as_global());
        if (declarative_has(agent, record.declarative_record, name)) {
            return declarative_get_binding_value(agent, record.declarative_record, name);
        }
        return get_binding_value(agent, Environment::object(record.object_record), name, strict);
    }
    case EnvironmentKind::Object: {
        // A getter, a proxy or a GiveUp falls through to the full path, which asks for the
        // property again and runs the script that is needed.
        BindingAccess attempt = object_try_get_binding_value(agent, env.as_object(), name, strict, 0);
        if (attempt.code == BindingAccess::Code::Value) {
            return attempt.value;
        }
        if (attempt.code == BindingAccess::Code::Thrown) {
            return Thrown { attempt.value };
        }
        return object_get_binding_value(agent, env.as_object(), name, strict);
    }
    case EnvironmentKind::None:
        break;
    }
    engine_stop(texts::invalid_environment_handle);
}

// Unlike get_binding_value, this does not fall back to the full path for object records: Getter,
// Proxy and GiveUp go out to the caller. `cache` is used for the object part alone, and 0 means
// none.
BindingAccess try_get_binding_value(Agent& agent, Environment env, Value name, bool strict, uint32_t cache)
{
    switch (env.kind) {
    case EnvironmentKind::Global: {
        GlobalEnvironmentRecord& record = global_record(agent, env.as_global());
        // A declarative binding answers without touching the global object.
        if (declarative_has(agent, record.declarative_record, name)) {
            return from_result(declarative_get_binding_value(agent, record.declarative_record, name));
        }
        return object_try_get_binding_value(agent, record.object_record, name, strict, cache);
    }
    case EnvironmentKind::Object:
        return object_try_get_binding_value(agent, env.as_object(), name, strict, cache);
    default:
        // The other kinds never run script.
        return from_result(get_binding_value(agent, env, name, strict));
    }
}

BindingAccess try_set_mutable_binding(
    Agent& agent, Environment env, Value name, Value value, bool strict, uint32_t cache)
{
    switch (env.kind) {
    case EnvironmentKind::Global: {
        GlobalEnvironmentRecord& record = global_record(agent, env.as_global());
        // The declarative part is asked on every store, before the cache is used, so a cached
        // property of the global object cannot win over a `let` of the same name.
        if (declarative_has(agent, record.declarative_record, name)) {
            return from_result(declarative_set_mutable_binding(
                agent, record.declarative_record, name, value, strict, texts::nonexisting_binding));
        }
        return object_try_set_mutable_binding(agent, record.object_record, name, value, strict, cache);
    }
    case EnvironmentKind::Object:
        return object_try_set_mutable_binding(agent, env.as_object(), name, value, strict, cache);
    default:
        // Declarative, function and module records end up here. Their stores touch no binding
        // object, so the outcome is either Value or Thrown.
        return from_result(set_mutable_binding(agent, env, name, value, strict));
    }
}

// A second call for the same name replaces the earlier target. The target may still lack its
// environment, in which case module_find_binding reports the name as uninitialized.
void create_import_binding(Agent& agent, ModuleEnvironmentIndex module_environment, Value name, IndirectBinding target)
{
    module_record(agent, module_environment).indirect_bindings[binding_name_key(name)] = target;
}

}
