/*
 * Keeps a one-entry cache in the agent that lets a binding site reach a property of the global
 * object without a lookup by name. The fill function records the site together with the state it
 * was seen in, and the get, resolve and put functions first pass through one shared check of that
 * state. An empty or false answer means the cache could not serve the site, not that the binding
 * is missing.
 */
#include "ozmin-safe/ozmin_vm/src/ecmascript/execution/binding_sites.h"

#include "ozmin-safe/ozmin_vm/src/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/src/heap/ordinary_object.h"

namespace ozmin::vm {

namespace {

// The cacheable values classes: 2 to 10.
bool is_cacheable_class(CapacityClass cls) { return uint8_t(cls) >= 2 && uint8_t(cls) <= 10; }

// The global object's values when every condition of a global object site holds.
std::optional<ElementsVector> matching_values(Agent& agent, BindingSite site, RunningGlobals running)
{
    GlobalSiteCache const& cache = agent.global_site_cache;
    Heap& heap = agent.heap;
    // The entry holds heap indexes, which a collection may renumber, so it counts only for the
    // collection count and epoch it was filled under. Filled at count 4, it no longer matches once
    // the count is 5.
    if (!site.is_global_object() || cache.storage_class == GlobalSiteCache::empty_class
        || cache.collection_count != heap.collection_count || cache.epoch != heap.binding_cache_epoch) {
        return std::nullopt;
    }
    if (site.slot() != cache.site) {
        return std::nullopt;
    }
    // With a state of 1 the running realm plays no part in the match; otherwise it must be the one
    // recorded at the fill.
    if (agent.realm_count_state != 1 && running.realm != cache.realm) {
        return std::nullopt;
    }
    auto global_object = OrdinaryObjectIndex::from_u32(cache.global_object);
    if (heap.objects[global_object].shape_word != cache.shape) {
        return std::nullopt;
    }
    // The values are read from the object on each use, since the cache records only their class
    // and not where they lie.
    ElementsVector values = ordinary_object_values(heap, global_object);
    if (uint8_t(values.cls) != cache.storage_class) [[unlikely]] {
        return std::nullopt; // The shape fixes the class; a differing one is never trusted.
    }
    return values;
}

}

// The caller must already know that the site's slot belongs to this object, as the slot is not
// examined here. A fill replaces whatever site was cached before.
void fill_global_site_cache(Agent& agent, BindingSite site, RunningGlobals running, OrdinaryObjectIndex global_object)
{
    GlobalSiteCache& cache = agent.global_site_cache;
    Heap& heap = agent.heap;
    ElementsVector values = ordinary_object_values(heap, global_object);
    // An unsuitable site or class, such as class 11, also drops the earlier entry.
    if (!site.is_global_object() || !is_cacheable_class(values.cls)) {
        cache.clear();
        return;
    }
    cache.realm = running.realm;
    cache.global_environment = running.global_environment;
    cache.global_object = global_object.value();
    cache.shape = heap.objects[global_object].shape_word;
    cache.storage_class = uint8_t(values.cls);
    cache.site = site.slot();
    cache.collection_count = heap.collection_count;
    cache.epoch = heap.binding_cache_epoch;
}

std::optional<Value> get_global_object_at_site(Agent& agent, BindingSite site, RunningGlobals running)
{
    auto values = matching_values(agent, site, running);
    if (!values) {
        return std::nullopt;
    }
    auto entries = agent.heap.element_arrays.elements_vector_get(*values);
    uint32_t slot = site.global_slot();
    // The bound is tested before the read. An empty entry is no value at all, unlike a stored
    // undefined, which is returned as a hit.
    if (slot >= entries.size() || entries[slot].is_empty()) {
        return std::nullopt;
    }
    return entries[slot];
}

std::optional<uint32_t> resolve_global_object_at_site(Agent& agent, BindingSite site, RunningGlobals running)
{
    if (!matching_values(agent, site, running)) {
        return std::nullopt;
    }
    // This is the environment recorded at the fill, not one read from the caller's running
    // globals.
    return agent.global_site_cache.global_environment;
}

bool put_global_object_at_site(Agent& agent, BindingSite site, RunningGlobals running, Value value)
{
    auto values = matching_values(agent, site, running);
    if (!values) {
        // Nothing has been written at this point, so the caller can still store the value another
        // way.
        return false;
    }
    // The guarded store: refuses empty slots and slots whose descriptor is not a writable
    // data property.
    return agent.heap.element_arrays.elements_vector_try_write_in_place(*values, site.global_slot(), value);
}

}
