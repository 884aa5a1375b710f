#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/own_property_keys.h"

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

Value make_entry(Agent& agent, PropertyKey key, Value value)
{
    Value pair[2] = { property_key_to_value(agent.heap, key), value };
    return array_create_or_oom(agent, pair);
}

// The value of the fast loop for one key: none when a getter, a trap or a collection would
// be needed. `skip` is set for keys that give no entry.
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
        current = *Object::try_from(agent.scoped_roots.get_value(rooted_object));
        auto value = get(agent, current, key);
        if (value.is_error()) {
            outcome = value.error();
            break;
        }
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

}
