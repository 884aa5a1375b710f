#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/own_property_keys.h"

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

namespace {

Value make_entry(Agent& agent, PropertyKey key, Value value)
{
    Value pair[2] = { property_key_to_value(agent.heap, key), value };
    return array_create_or_oom(agent, pair);
}

// The value of one key for the fast loops (entries, rest copies): none when a getter, a trap
// or a collection would be needed. `skip` is set for keys that give no property.
std::optional<Value> try_entry_value(Agent& agent, Object object, PropertyKey key, bool& skip)
{
    skip = false;
    TryOwnProperty own = object.try_get_own_property(agent, key);
    if (own.code == TryOwnProperty::Code::Proxy) {
        return std::nullopt;
    }
    if (own.code == TryOwnProperty::Code::Absent || own.descriptor.enumerable != 1) {
        skip = true;
        return Value();
    }
    if (own.descriptor.has_value()) {
        return own.descriptor.value;
    }
    TryGetResult read = object.try_get(agent, key, 0);
    switch (read.code) {
    case TryGetResult::Code::Unset:
        return Value::undefined();
    case TryGetResult::Code::Value:
        return read.payload;
    default:
        return std::nullopt;
    }
}

}

JsResult<std::vector<Value>> enumerable_own_properties_entries(Agent& agent, Object object)
{
    RootScope scope(agent.scoped_roots);
    RootedValue rooted_object = agent.scoped_roots.push_value(object.value());
    // 1. The keys, with traps only when the try form gives up.
    std::vector<PropertyKey> keys;
    if (auto quick = object.try_own_property_keys(agent)) {
        keys = std::move(*quick);
    } else {
        keys = OZMIN_TRY(object.internal_own_property_keys(agent));
        object = *Object::try_from(agent.scoped_roots.get_value(rooted_object));
    }
    // 2. The fast loop: nothing here runs script, but each entry allocates its array, so the
    //    entries made so far stay rooted.
    RootedVector<Value> entries(agent.scoped_roots);
    size_t done = 0;
    for (; done < keys.size(); ++done) {
        PropertyKey key = keys[done];
        if (key.tag() == uint8_t(ValueTag::Symbol)) {
            continue;
        }
        bool skip = false;
        auto value = try_entry_value(agent, object, key, skip);
        if (!value) {
            break;
        }
        if (!skip) {
            entries.push_back(make_entry(agent, key, *value));
        }
    }
    if (done == keys.size()) {
        return entries.to_vector();
    }
    // 3. The rest with getters and traps: keys and entries wait in scoped collections.
    std::vector<PropertyKey> rest(keys.begin() + std::ptrdiff_t(done), keys.end());
    uint32_t key_collection = agent.scoped_collections.push_keys(std::move(rest));
    uint32_t entry_collection = agent.scoped_collections.push_values(entries.to_vector());
    JsResult<void> outcome;
    auto iterator = agent.scoped_collections.key_iter(key_collection);
    for (uint32_t position = iterator.position; position < iterator.end; ++position) {
        // Each key is read from its collection when its turn comes: script ran since.
        PropertyKey key = agent.scoped_collections.key_collect({ position, position + 1, key_collection })[0];
        if (key.tag() == uint8_t(ValueTag::Symbol)) {
            continue;
        }
        Object current = *Object::try_from(agent.scoped_roots.get_value(rooted_object));
        auto descriptor = current.internal_get_own_property(agent, key);
        if (descriptor.is_error()) {
            outcome = descriptor.error();
            break;
        }
        if (!descriptor.value() || descriptor.value()->enumerable != 1) {
            continue;
        }
        // The key is read again after each call: the getter or trap may have collected.
        current = *Object::try_from(agent.scoped_roots.get_value(rooted_object));
        key = agent.scoped_collections.key_get(key_collection, position);
        auto value = get(agent, current, key);
        if (value.is_error()) {
            outcome = value.error();
            break;
        }
        key = agent.scoped_collections.key_get(key_collection, position);
        agent.scoped_collections.values_push(entry_collection, make_entry(agent, key, value.value()));
    }
    std::vector<Value> all = agent.scoped_collections.release_values(entry_collection);
    (void)agent.scoped_collections.take_keys(key_collection);
    if (outcome.is_error()) {
        return outcome.error();
    }
    // 4.
    return all;
}

namespace {

// Steps 5 and 6: the keys from `first` on, each through the collecting methods, added to
// `target` in order. The keys wait in a scoped key vector, read again after every call.
JsResult<void> copy_collecting(Agent& agent, Rooted<Value> const& from, Rooted<Value> const& target,
    RootedVector<PropertyKey> const& keys, size_t first, ScopedPropertyKeySet excluded)
{
    std::vector<PropertyKey> rest(keys.elements().begin() + std::ptrdiff_t(first), keys.elements().end());
    uint32_t const pending = agent.scoped_collections.push_keys(std::move(rest));
    auto const count = uint32_t(keys.size() - first);
    JsResult<void> outcome;
    for (uint32_t position = 0; position < count; ++position) {
        PropertyKey key = agent.scoped_collections.key_get(pending, position);
        if (excluded.contains(agent.scoped_collections, key)) {
            continue;
        }
        auto descriptor = Object::try_from(from.get())->internal_get_own_property(agent, key);
        if (descriptor.is_error()) {
            outcome = descriptor.error();
            break;
        }
        if (!descriptor.value() || descriptor.value()->enumerable != 1) {
            continue;
        }
        key = agent.scoped_collections.key_get(pending, position);
        Object const source = *Object::try_from(from.get());
        TryGetResult quick = source.try_get(agent, key, 0);
        Value value;
        if (quick.code == TryGetResult::Code::Value) {
            value = quick.payload;
        } else if (quick.code == TryGetResult::Code::Unset) {
            value = Value::undefined();
        } else {
            auto read = source.internal_get(agent, key, source.value());
            if (read.is_error()) {
                outcome = read.error();
                break;
            }
            value = read.value();
        }
        // A new ordinary object that only this copy has seen takes every key.
        key = agent.scoped_collections.key_get(pending, position);
        auto created
            = ordinary_create_data_property(agent, OrdinaryObjectIndex::from_u32(target.get().index()), key, value);
        if (created.is_error()) {
            outcome = created.error();
            break;
        }
    }
    (void)agent.scoped_collections.take_keys(pending);
    return outcome;
}

JsResult<Value> copy_own_enumerables(Agent& agent, Object source, ScopedPropertyKeySet excluded, bool fast)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> from(agent.scoped_roots, source.value());
    // 1.
    std::vector<PropertyKey> listed = OZMIN_TRY(source.internal_own_property_keys(agent));
    // The keys and the values kept sit in traced local buffers: the reads below may allocate
    // (a typed array's element as a heap number), which no collection follows here.
    RootedVector<PropertyKey> keys(agent.scoped_roots);
    keys.reserve(listed.size());
    for (PropertyKey key : listed) {
        keys.push_back(key);
    }
    listed = {};
    RootedVector<PropertyKey> kept_keys(agent.scoped_roots);
    RootedVector<Value> kept_values(agent.scoped_roots);
    // 2. The fast pass, in key order.
    size_t done = 0;
    if (fast) {
        for (; done < keys.size(); ++done) {
            PropertyKey const key = keys.get(done);
            if (excluded.contains(agent.scoped_collections, key)) {
                continue;
            }
            bool skip = false;
            auto value = try_entry_value(agent, *Object::try_from(from.get()), key, skip);
            if (!value) {
                break;
            }
            if (!skip) {
                kept_keys.push_back(keys.get(done));
                kept_values.push_back(*value);
            }
        }
    }
    // 3. The new object, its shape built once from the prototype's root shape.
    Value target_value;
    {
        OZMIN_VM_ALLOCATION_POINT();
        Value const prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Object);
        OrdinaryObjectIndex const target = ordinary_object_create_empty(agent, prototype);
        if (!kept_keys.empty()) {
            auto defined = ordinary_object_define_fresh_data_properties(
                agent.heap, target, kept_keys.elements(), kept_values.elements());
            if (defined.is_error()) {
                return Thrown { alloc_error_message(agent, defined.error()) };
            }
        }
        target_value = Value::heap(ValueTag::Object, target.value());
    }
    // 4. to 6.
    if (done < keys.size()) {
        Rooted<Value> target(agent.scoped_roots, target_value);
        OZMIN_TRY_VOID(copy_collecting(agent, from, target, keys, done, excluded));
        return target.get();
    }
    return target_value;
}

// Runs the copy and takes `excluded` off the stack however it ends.
JsResult<Value> copy_and_release(Agent& agent, Object source, ScopedPropertyKeySet excluded, bool fast)
{
    JsResult<Value> result = copy_own_enumerables(agent, source, excluded, fast);
    (void)excluded.take(agent.scoped_collections);
    return result;
}

}

JsResult<Value> enumerate_own_properties(Agent& agent, Object source, ScopedPropertyKeySet excluded)
{
    return copy_and_release(agent, source, excluded, true);
}

JsResult<Value> enumerate_own_properties_collecting(Agent& agent, Object source, ScopedPropertyKeySet excluded)
{
    return copy_and_release(agent, source, excluded, false);
}

}
