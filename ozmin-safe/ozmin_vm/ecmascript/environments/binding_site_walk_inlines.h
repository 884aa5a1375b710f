#pragma once

// The hop walk of a declarative binding site and the read of a global object site, inline for
// the interpreter's site instructions.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/binding_sites.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

// The binding that a hop-count site names: the environment `site.hops()` records out from the
// running lexical environment, through declarative and function environments only, and the
// binding at the site's slot there when it carries `name` (a String value). Null when the
// walk meets another kind of environment or a handle past its array, or the slot holds
// another name. Reads only; allocates nothing.
inline Binding* declarative_binding_at_site(Agent& agent, BindingSite site, Value name)
{
    auto& contexts = agent.execution_context_stack;
    if (contexts.empty() || !contexts.back().code) {
        return nullptr;
    }
    EnvironmentArrays& arrays = agent.heap.environments;
    Environment env = contexts.back().code->lexical_environment;
    // OPTIMIZATION: each handle and the slot are checked once (`find`), not asked about and
    // then looked up again.
    for (uint32_t hops = site.hops();; --hops) {
        DeclarativeEnvironmentIndex record;
        if (env.kind == EnvironmentKind::Declarative) {
            record = env.as_declarative();
        } else if (env.kind != EnvironmentKind::Function) {
            return nullptr;
        } else if (FunctionEnvironmentRecord const* function = arrays.functions.find(env.as_function())) {
            record = function->declarative;
        } else {
            return nullptr;
        }
        DeclarativeEnvironmentRecord* const found = arrays.declaratives.find(record);
        if (found == nullptr) {
            return nullptr;
        }
        if (hops == 0) {
            Binding* const binding = found->bindings.find(site.slot());
            if (binding == nullptr || binding->name != binding_name_key(name)) {
                return nullptr;
            }
            return binding;
        }
        env = found->outer;
    }
}

// A store into a binding found at a site: only a mutable, initialized one takes it.
inline bool store_into(Binding* binding, Value value)
{
    if (binding == nullptr || !binding->is_mutable || binding->value.is_empty()) {
        return false;
    }
    binding->value = value;
    return true;
}

// The place of a global object site's slot in its values class's flat store when every
// condition of the global site cache holds for the running code (the cache's generation, the
// collection count and binding cache epoch, the running realm while more than one exists, the
// global object's shape and values class); a null store otherwise. Reads only; allocates nothing.
struct GlobalObjectSitePlace {
    ElementStore* store { nullptr };
    uint32_t values { 0 };
    uint32_t slot { 0 };
    uint64_t at { 0 };
};
// What the walk to a global object site's place found for the global object, remembered for
// the next sites of the same cache entry: its values class's store, where its values start in
// the flat store and how many there are. It holds while the cache's generation is the one it
// was found under (which fixes the shape, the values class, the collection count and the
// binding cache epoch) and the object's values are the same vector; the flat store itself is
// read again each time, as it moves when its class grows. Generation 0 remembers nothing (the
// cache's entries start at 1).
struct GlobalPlaceMemo {
    uint32_t generation { 0 };
    uint32_t values { 0 };
    uint32_t len { 0 };
    ElementStore* store { nullptr };
    uint64_t start { 0 };
};
[[gnu::always_inline]] inline GlobalObjectSitePlace global_object_site_place(
    Agent& agent, BindingSite site, GlobalPlaceMemo* memo = nullptr)
{
    GlobalSiteCache const& cache = agent.global_site_cache;
    Heap& heap = agent.heap;
    if (!site.is_global_object() || site.slot() != cache.generation
        || cache.storage_class == GlobalSiteCache::empty_class || cache.collection_count != heap.collection_count
        || cache.epoch != heap.binding_cache_epoch) {
        return {};
    }
    if (agent.realm_count_state != 1) {
        auto const& contexts = agent.execution_context_stack;
        if (contexts.empty() || contexts.back().realm != cache.realm) {
            return {};
        }
    }
    auto const& object = heap.objects[cache.global_object];
    if (object.shape_word != cache.shape) {
        return {};
    }
    uint32_t const slot = site.global_slot();
    // OPTIMIZATION: a warm read of the same entry compares and loads only.
    if (memo != nullptr && memo->generation == cache.generation && memo->values == object.values) [[likely]] {
        uint64_t const at = memo->start + slot;
        if (slot >= memo->len || at >= memo->store->flat.size()) [[unlikely]] {
            return {};
        }
        return { memo->store, object.values, slot, at };
    }
    // The shape fixes the values class; a differing one is never trusted.
    auto const& shape = heap.shapes.shape(object.shape_word);
    if (uint8_t(shape.values_class) != cache.storage_class || slot >= shape.len) [[unlikely]] {
        return {};
    }
    // OPTIMIZATION: the slot is reached straight in its values class's flat store.
    ElementStore& store = heap.element_arrays.elements(CapacityClass(cache.storage_class));
    uint64_t const start = uint64_t(uint32_t(object.values - 1)) * store.n;
    if (store.boxed || slot >= store.n || start + store.n > store.flat.size()) [[unlikely]] {
        return {};
    }
    if (memo != nullptr) {
        *memo = { cache.generation, object.values, uint32_t(std::min<uint64_t>(shape.len, store.n)), &store, start };
    }
    return { &store, object.values, slot, start + slot };
}

// The value at a global object site that the cache answers and whose slot holds a value: true
// with the value in `out`; false otherwise, `out` unchanged.
[[gnu::always_inline]] inline bool read_global_object_site(
    Agent& agent, BindingSite site, Value& out, GlobalPlaceMemo* memo = nullptr)
{
    GlobalObjectSitePlace const place = global_object_site_place(agent, site, memo);
    if (place.store == nullptr || place.store->flat[place.at].is_empty()) {
        return false;
    }
    out = place.store->flat[place.at];
    return true;
}

// The guarded store at a global object site that the cache answers, as
// `elements_vector_try_write_in_place` makes it: an empty slot (an accessor or a deleted
// property) refuses, and so does a slot of values with descriptors unless it is the class's
// last one found writable (the ordinary road looks its descriptor up and remembers it).
[[gnu::always_inline]] inline bool write_global_object_site(Agent& agent, BindingSite site, Value value)
{
    GlobalObjectSitePlace const place = global_object_site_place(agent, site);
    if (place.store == nullptr || place.store->flat[place.at].is_empty()) {
        return false;
    }
    ElementStore& store = *place.store;
    if (store.has_descriptors(place.values)
        && !(store.writable_cache_index == place.values && store.writable_cache_offset == place.slot)) {
        return false;
    }
    store.flat[place.at] = value;
    return true;
}

// The same for code of `running_realm`: the value, or none.
inline std::optional<Value> global_object_value_at_site(Agent& agent, BindingSite site, RealmIndex running_realm)
{
    GlobalSiteCache const& cache = agent.global_site_cache;
    if (agent.realm_count_state != 1 && running_realm != cache.realm) {
        return std::nullopt;
    }
    Value value;
    if (!read_global_object_site(agent, site, value)) {
        return std::nullopt;
    }
    return value;
}

}
