/*
 * Lets a repeated variable access reach its binding through a recorded site instead of a full name
 * resolution. `lookup_binding_cached` turns a resolved reference into a site: hops and a slot for
 * local environments, a slot for global lexical bindings, or a cache generation and a slot for
 * properties of the global object. The get, resolve and put functions follow such a site later and
 * first check that it still fits, by the name in the slot or, for the global object, by the
 * agent's one global site cache entry. Where it does not fit they answer no match, and the caller
 * resolves in full.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/environments/binding_site_walk.h"

#include "ozmin-safe/ozmin_vm/ecmascript/environments/binding_site_walk_inlines.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/reference.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

namespace ozmin::vm {

namespace {

// The cacheable values classes: 2 to 10.
bool is_cacheable_class(CapacityClass cls) { return uint8_t(cls) >= 2 && uint8_t(cls) <= 10; }

// The global object's values when every condition of a global object site holds.
std::optional<ElementsVector> matching_values(Agent& agent, BindingSite site, RunningGlobals running)
{
    // An entry counts only while the heap's collection count and binding epoch are the ones it was
    // filled under, so a collection alone is enough to end its use.
    GlobalSiteCache const& cache = agent.global_site_cache;
    Heap& heap = agent.heap;
    if (!site.is_global_object() || cache.storage_class == GlobalSiteCache::empty_class
        || cache.collection_count != heap.collection_count || cache.epoch != heap.binding_cache_epoch) {
        return std::nullopt;
    }
    // In a global object site `slot()` carries the generation, and the property's own slot is
    // `global_slot()`. A site recorded at generation 3 stops matching once a refill has raised the
    // cache to 4.
    if (site.slot() != cache.generation) {
        return std::nullopt;
    }
    // The realm comparison is skipped when the realm count state is 1.
    if (agent.realm_count_state != 1 && running.realm != cache.realm) {
        return std::nullopt;
    }
    OrdinaryObjectIndex global_object = cache.global_object;
    // No name is compared on this path. The unchanged shape word stands in for that check, because
    // the shape decides which key belongs to which slot.
    if (heap.objects[global_object].shape_word != cache.shape) {
        return std::nullopt;
    }
    ElementsVector values = ordinary_object_values(heap, global_object);
    if (uint8_t(values.cls) != cache.storage_class) [[unlikely]] {
        return std::nullopt; // The shape fixes the class; a differing one is never trusted.
    }
    return values;
}

// The declarative record that holds the bindings of a declarative or function environment;
// none for another kind or a handle past its array.
std::optional<DeclarativeEnvironmentIndex> walkable_record(EnvironmentArrays& arrays, Environment env)
{
    if (env.kind == EnvironmentKind::Declarative) {
        if (!arrays.declaratives.contains(env.as_declarative())) {
            return std::nullopt;
        }
        return env.as_declarative();
    }
    // A function environment keeps its bindings in a declarative record of its own, so that record
    // is handed out in its place. Other kinds, such as object and global environments, end the
    // walk.
    if (env.kind == EnvironmentKind::Function && arrays.functions.contains(env.as_function())) {
        DeclarativeEnvironmentIndex own
            = arrays.functions.at(env.as_function(), texts::invalid_environment_handle).declarative;
        if (arrays.declaratives.contains(own)) {
            return own;
        }
    }
    return std::nullopt;
}

// The binding at `slot` of a declarative record when it carries `name`.
Binding* binding_named(EnvironmentArrays& arrays, DeclarativeEnvironmentIndex record, uint32_t slot, Value name,
    std::string_view invalid_text)
{
    auto& bindings = arrays.declaratives.at(record, invalid_text).bindings;
    // The bounds test has to come before the indexing. The slot number alone proves nothing, since
    // the record reached now may differ from the one the site was made for; the name comparison is
    // what decides.
    if (slot >= bindings.size() || bindings[slot].name != binding_name_key(name)) {
        return nullptr;
    }
    return &bindings[slot];
}

// The hop-count walk: the environment `site.hops()` records out from the running lexical
// environment, through declarative and function environments only, and its binding record.
struct SiteTarget {
    Environment environment;
    DeclarativeEnvironmentIndex record;
};
std::optional<SiteTarget> walk_to_site(Agent& agent, BindingSite site)
{
    // Without a running context that has code there is no lexical environment to start from.
    if (agent.execution_context_stack.empty() || !agent.execution_context_stack.back().code) {
        return std::nullopt;
    }
    Environment env = agent.execution_context_stack.back().code->lexical_environment;
    // Hop 0 is the running lexical environment itself, and a site with 2 hops follows `outer`
    // twice. Each environment is checked before its record is read, so an unwalkable one on the
    // way gives no match.
    for (uint32_t hop = 0;; ++hop) {
        auto record = walkable_record(agent.heap.environments, env);
        if (!record) {
            return std::nullopt;
        }
        if (hop == site.hops()) {
            return SiteTarget { env, *record };
        }
        env = agent.heap.environments.declaratives.at(*record, texts::declarative_no_match).outer;
    }
}

// The running realm's global environment and its declarative record for a declarative
// marker site; none without a running context. `stop_on_bad_handle` makes a handle past its
// array stop the engine (resolve and put) instead of answering none (get).
struct GlobalDeclarative {
    GlobalEnvironmentIndex global_environment;
    DeclarativeEnvironmentIndex record;
};
std::optional<GlobalDeclarative> global_declarative_target(Agent& agent, bool stop_on_bad_handle)
{
    auto running = running_globals(agent);
    if (!running) {
        if (stop_on_bad_handle) {
            engine_stop(texts::agent_corrupted);
        }
        return std::nullopt;
    }
    EnvironmentArrays& arrays = agent.heap.environments;
    GlobalEnvironmentIndex global = running->global_environment;
    if (!stop_on_bad_handle && !arrays.globals.contains(global)) {
        return std::nullopt;
    }
    DeclarativeEnvironmentIndex record = arrays.globals.at(global, texts::global_no_match).declarative_record;
    if (!stop_on_bad_handle && !arrays.declaratives.contains(record)) {
        return std::nullopt;
    }
    // Called for its handle check alone, as the result is dropped. With `stop_on_bad_handle` set,
    // the `contains` test above was skipped, so a bad record handle is caught here.
    arrays.declaratives.at(record, texts::declarative_no_match);
    return GlobalDeclarative { global, record };
}

}

// Compares the whole entry with the present state before it touches the generation. Equal state
// keeps the number, so sites recorded earlier go on matching; a difference in one field is enough
// to raise it and retire them.
std::optional<uint32_t> fill_global_site_cache(Agent& agent, RunningGlobals running, OrdinaryObjectIndex global_object)
{
    GlobalSiteCache& cache = agent.global_site_cache;
    Heap& heap = agent.heap;
    ElementsVector values = ordinary_object_values(heap, global_object);
    if (!is_cacheable_class(values.cls)) {
        // Emptying the entry makes `matching_values` turn down every global object site, not just
        // the one being recorded.
        cache.clear();
        return std::nullopt;
    }
    uint32_t const shape = heap.objects[global_object].shape_word;
    // The collection count and epoch take part as well: an entry filled as generation 3 becomes 4
    // at the first fill after a collection, even if realm, object and shape are the same.
    bool const same = cache.storage_class == uint8_t(values.cls) && cache.collection_count == heap.collection_count
        && cache.epoch == heap.binding_cache_epoch && cache.realm == running.realm
        && cache.global_environment == running.global_environment && cache.global_object == global_object
        && cache.shape == shape;
    if (same) {
        return cache.generation;
    }
    // If a number came round again, an old site could match an unrelated entry, so at the last
    // generation the cache is emptied instead of counted on.
    if (cache.generation >= GlobalSiteCache::last_generation) {
        cache.clear();
        return std::nullopt;
    }
    cache.realm = running.realm;
    cache.global_environment = running.global_environment;
    cache.global_object = global_object;
    cache.shape = shape;
    cache.storage_class = uint8_t(values.cls);
    cache.generation += 1;
    cache.collection_count = heap.collection_count;
    cache.epoch = heap.binding_cache_epoch;
    return cache.generation;
}

std::optional<Value> get_global_object_at_site(Agent& agent, BindingSite site, RunningGlobals running)
{
    return global_object_value_at_site(agent, site, running.realm);
}

// A matching entry is enough here. The values are not read, and the environment is taken from the
// entry itself.
std::optional<GlobalEnvironmentIndex> resolve_global_object_at_site(
    Agent& agent, BindingSite site, RunningGlobals running)
{
    if (!matching_values(agent, site, running)) {
        return std::nullopt;
    }
    return agent.global_site_cache.global_environment;
}

bool put_global_object_at_site(Agent& agent, BindingSite site, RunningGlobals running, Value value)
{
    // A failed match and a refused store both answer false, so the caller needs only one fallback
    // for the two.
    auto values = matching_values(agent, site, running);
    if (!values) {
        return false;
    }
    // The guarded store: refuses empty slots and slots whose descriptor is not a writable
    // data property.
    return agent.heap.element_arrays.elements_vector_try_write_in_place(*values, site.global_slot(), value);
}

std::optional<RunningGlobals> running_globals(Agent& agent)
{
    // The realm is read from the top context on each call and not remembered, so the answer
    // follows a change of the running realm.
    if (agent.execution_context_stack.empty()) {
        return std::nullopt;
    }
    RealmIndex realm = agent.execution_context_stack.back().realm;
    return RunningGlobals { realm, agent.heap.realms[realm].global_environment };
}

std::optional<Value> get_binding_at_site(Agent& agent, BindingSite site, Value name)
{
    // Global sites are split off first because they hold no hop count to walk.
    if (site.is_global()) {
        return get_global_at_site(agent, site, name);
    }
    Binding* binding = declarative_binding_at_site(agent, site, name);
    if (binding == nullptr) {
        return std::nullopt;
    }
    return binding->value;
}

std::optional<Value> get_global_at_site(Agent& agent, BindingSite site, Value name)
{
    // The two global markers use `slot()` differently, as a generation here and as a binding slot
    // below, so a global object site must not reach `binding_named`.
    if (site.is_global_object()) {
        auto running = running_globals(agent);
        return running ? get_global_object_at_site(agent, site, *running) : std::nullopt;
    }
    if (!site.is_global_declarative()) {
        return std::nullopt;
    }
    // Passing false makes a missing context or a bad handle a plain no match, where resolve and
    // put stop the engine.
    auto target = global_declarative_target(agent, false);
    if (!target) {
        return std::nullopt;
    }
    Binding* binding
        = binding_named(agent.heap.environments, target->record, site.slot(), name, texts::declarative_no_match);
    if (binding == nullptr) {
        return std::nullopt;
    }
    return binding->value;
}

std::optional<Reference> resolve_binding_at_site(Agent& agent, BindingSite site, Value name, bool strict)
{
    if (site.is_global_object()) {
        auto running = running_globals(agent);
        auto global = running ? resolve_global_object_at_site(agent, site, *running) : std::nullopt;
        if (!global) {
            return std::nullopt;
        }
        return Reference::variable(Environment::global(*global), name, strict);
    }
    if (site.is_global_declarative()) {
        // With true passed, this either fills `target` or stops the engine, which is why `target`
        // is used below without a test.
        auto target = global_declarative_target(agent, true);
        if (!binding_named(agent.heap.environments, target->record, site.slot(), name, texts::declarative_no_match)) {
            return std::nullopt;
        }
        // The base is the global environment and not its declarative record.
        // `lookup_binding_cached` relies on this form when it compares a reference's base with the
        // running global environment.
        return Reference::variable(Environment::global(target->global_environment), name, strict);
    }
    auto target = walk_to_site(agent, site);
    if (!target
        || !binding_named(agent.heap.environments, target->record, site.slot(), name, texts::declarative_no_match)) {
        return std::nullopt;
    }
    // A function environment stays the reference's base, though its bindings live in its
    // declarative record.
    return Reference::variable(target->environment, name, strict);
}

bool put_binding_at_site(Agent& agent, BindingSite site, Value name, Value value)
{
    if (site.is_global()) {
        return put_global_at_site(agent, site, name, value);
    }
    return store_into(declarative_binding_at_site(agent, site, name), value);
}

bool put_global_at_site(Agent& agent, BindingSite site, Value name, Value value)
{
    if (site.is_global_object()) {
        auto running = running_globals(agent);
        return running && put_global_object_at_site(agent, site, *running, value);
    }
    if (!site.is_global_declarative()) {
        return false;
    }
    auto target = global_declarative_target(agent, true);
    return store_into(
        binding_named(agent.heap.environments, target->record, site.slot(), name, texts::declarative_no_match), value);
}

// The reference says where the store must land and the site is only a shortcut to it, so for
// global sites the two are compared before anything is written. A local site skips this and relies
// on the name check in its slot.
bool put_value_at_site(Agent& agent, BindingSite site, Value name, Reference const& reference, Value value)
{
    if (!site.is_global()) {
        return put_binding_at_site(agent, site, name, value);
    }
    bool is_variable = reference.kind == ReferenceKind::Variable || reference.kind == ReferenceKind::VariableStrict;
    auto running = running_globals(agent);
    if (!is_variable || !running || reference.environment != Environment::global(running->global_environment)) {
        return false;
    }
    // For a global object site the cache entry decides which object is written, so its environment
    // has to be the reference's too. Otherwise the value could land in another global object.
    if (site.is_global_object() && reference.environment.as_global() != agent.global_site_cache.global_environment) {
        return false;
    }
    return put_global_at_site(agent, site, name, value);
}

BindingSite lookup_binding_cached(Agent& agent, Reference const& reference, bool allow_global)
{
    BindingSite not_cacheable = BindingSite::marker(BindingSite::not_cacheable_marker);
    if (reference.kind != ReferenceKind::Variable && reference.kind != ReferenceKind::VariableStrict) {
        // `allow_global` also picks the marker for a reference that is not a variable, so callers
        // with different settings see different markers for the same reference.
        return allow_global ? BindingSite::marker(BindingSite::not_variable_marker) : not_cacheable;
    }
    Heap& heap = agent.heap;
    Environment base = reference.environment;
    Value name = reference.name;
    // A declarative or function environment: count the hops from the running lexical
    // environment.
    if (base.kind != EnvironmentKind::Global) {
        if (agent.execution_context_stack.empty() || !agent.execution_context_stack.back().code) [[unlikely]] {
            engine_stop(texts::agent_corrupted);
        }
        Environment env = agent.execution_context_stack.back().code->lexical_environment;
        for (uint16_t depth = 0;; ++depth) {
            // This is the same test that `walk_to_site` applies, so a hop count found here is one
            // the later walk can repeat. An environment that cannot be walked, lying before the
            // base, makes the binding not cacheable.
            auto record = walkable_record(agent.heap.environments, env);
            if (!record) {
                return not_cacheable;
            }
            // The base is compared before the hop limit is tested, so a binding exactly `max_hops`
            // out still gets a site. A base one step out fails at depth 0 and matches at depth 1.
            if (env == base) {
                auto position = declarative_environment::find_binding(agent, *record, name);
                return position ? BindingSite::at_hops(depth, *position) : not_cacheable;
            }
            env = agent.heap.environments.declaratives.at(*record, texts::declarative_no_match).outer;
            if (env.is_none() || depth == BindingSite::max_hops) {
                return not_cacheable;
            }
        }
    }
    // A global environment.
    if (!allow_global) {
        return not_cacheable;
    }
    auto running = running_globals(agent);
    if (!running || running->global_environment.is_none()) [[unlikely]] {
        engine_stop(texts::agent_corrupted);
    }
    // Global sites are followed from the running realm's environment, so a reference to another
    // global environment cannot have one.
    if (base.as_global() != running->global_environment) {
        return not_cacheable;
    }
    // A global lexical binding.
    auto& global = agent.heap.environments.globals.at(base.as_global(), texts::global_no_match);
    // Lexical bindings are searched before the global object because they shadow properties of the
    // same name.
    if (auto position = declarative_environment::find_binding(agent, global.declarative_record, name)) {
        return BindingSite::global_declarative(*position);
    }
    // A data property of an ordinary global object, at a slot a site can name.
    BindingSite uncacheable = BindingSite::marker(BindingSite::uncacheable_global_marker);
    Value object
        = agent.heap.environments.objects.at(global.object_record, texts::invalid_environment_handle).binding_object;
    // Only an ordinary object has the shape and values vector that the steps below and the cache
    // depend on.
    if (object.tag() != ValueTag::Object) {
        return uncacheable;
    }
    auto object_index = OrdinaryObjectIndex::from_u32(object.index());
    ElementsVector values = ordinary_object_values(heap, object_index);
    // The flag bit is masked off to get the shape's index, whereas the cache stores and compares
    // the whole word, flag included.
    auto const& shape = heap.shapes.shape(heap.objects[object_index].shape_word & ~shape_word_flag);
    auto slot = property_key_vector_find(heap, shape.keys, values.len, property_key_from_value(heap, name));
    // The length test has to precede the element read. Slot 8191 is the highest one accepted, and
    // an empty slot holds no plain value to read.
    if (!slot || *slot >= values.len || *slot > 8191
        || heap.element_arrays.elements_vector_get(values)[*slot].is_empty()) {
        return uncacheable;
    }
    // The cache is filled only after all checks have passed, so a property that cannot be cached
    // leaves the entry, and the sites that depend on it, untouched.
    auto generation = fill_global_site_cache(agent, *running, object_index);
    if (!generation) {
        return uncacheable;
    }
    return BindingSite::global_object(*generation, uint16_t(*slot));
}

}
