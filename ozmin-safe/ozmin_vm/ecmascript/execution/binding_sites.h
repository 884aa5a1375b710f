#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {

class Agent;
struct Reference;

// A binding site: the 64-bit instruction operand that names where an identifier's binding
// lives. Bits 0-31: the slot in the target environment's binding table (for the global
// object marker, the site's identity number); bits 32-47: the hop count or a marker; bits
// 48-63: for the global object marker, the property's slot in the global object's values.
class BindingSite {
public:
    static constexpr uint16_t global_object_marker = 65532;
    static constexpr uint16_t global_declarative_marker = 65533;
    static constexpr uint16_t max_hops = 65530;
    // The selectors of the sites that name no binding: the reference was not a variable
    // reference (global lookups allowed), nothing can be cached (also a never-filled slot),
    // and a global object binding that cannot be cached.
    static constexpr uint16_t not_variable_marker = 0xFFFF;
    static constexpr uint16_t not_cacheable_marker = 0xFFFE;
    static constexpr uint16_t uncacheable_global_marker = 0xFFFB;

    static constexpr BindingSite from_bits(uint64_t bits) { return BindingSite(bits); }
    static constexpr BindingSite global_object(uint32_t site_number, uint16_t property_slot)
    {
        return BindingSite(site_number | (uint64_t(global_object_marker) << 32) | (uint64_t(property_slot) << 48));
    }
    // A site `hops` environments out from the running lexical environment, at `slot`.
    static constexpr BindingSite at_hops(uint16_t hops, uint32_t slot)
    {
        return BindingSite(slot | (uint64_t(hops) << 32));
    }
    // A slot of the running realm's global declarative record.
    static constexpr BindingSite global_declarative(uint32_t slot)
    {
        return BindingSite(slot | (uint64_t(global_declarative_marker) << 32));
    }
    constexpr uint64_t bits() const { return m_bits; }
    constexpr uint32_t slot() const { return uint32_t(m_bits); }
    constexpr uint16_t hops() const { return uint16_t(m_bits >> 32); }
    constexpr uint16_t global_slot() const { return uint16_t(m_bits >> 48); }
    static constexpr BindingSite marker(uint16_t selector) { return BindingSite(uint64_t(selector) << 32); }
    constexpr bool is_global_object() const { return hops() == global_object_marker; }
    constexpr bool is_global_declarative() const { return hops() == global_declarative_marker; }
    constexpr bool is_global() const { return is_global_object() || is_global_declarative(); }

private:
    constexpr explicit BindingSite(uint64_t bits)
        : m_bits(bits)
    {
    }
    uint64_t m_bits;
};

// The agent's one-entry cache of the global object's shape for the global object sites.
// It is empty while `storage_class` is 13, and whenever its stamps differ from the heap's
// collection count and binding cache epoch (collections and in-place class changes).
struct GlobalSiteCache {
    static constexpr uint8_t empty_class = 13;

    uint32_t realm { 0 };
    uint32_t global_environment { 0 };
    uint32_t global_object { 0 };
    uint32_t shape { 0 };
    uint8_t storage_class { empty_class };
    uint32_t site { 0 };
    uint64_t collection_count { 0 };
    uint64_t epoch { 0 };

    void clear() { storage_class = empty_class; }
};

// The realm and global environment of the running execution context that a global site
// check compares with.
struct RunningGlobals {
    uint32_t realm { 0 };
    uint32_t global_environment { 0 };
};

// Fills the cache for `site` from the global object's current shape. A values class outside
// the cacheable classes leaves the cache empty.
void fill_global_site_cache(Agent& agent, BindingSite site, RunningGlobals running, OrdinaryObjectIndex global_object);
// The value at a global object site, or none (no match: the caller takes the full path).
// An empty slot (an accessor or a removed property) is no match.
std::optional<Value> get_global_object_at_site(Agent& agent, BindingSite site, RunningGlobals running);
// The global environment a global object site resolves to, or none.
std::optional<uint32_t> resolve_global_object_at_site(Agent& agent, BindingSite site, RunningGlobals running);
// Stores through a global object site when the slot holds a writable data property;
// false is no match (the full path decides, strictness included).
bool put_global_object_at_site(Agent& agent, BindingSite site, RunningGlobals running, Value value);

// The site operations of the interpreter. Each re-checks that the slot still holds a binding
// of `name` (a String value) and otherwise answers no match, after which the interpreter
// runs the full resolution; nothing here allocates, collects or throws.

// The realm and global environment of the running execution context, or none.
std::optional<RunningGlobals> running_globals(Agent& agent);
// The value of the binding at a site (a global marker goes to `get_global_at_site`); empty
// for an uninitialized binding, which the full path then reports.
std::optional<Value> get_binding_at_site(Agent& agent, BindingSite site, Value name);
// The value at a global site (either marker).
std::optional<Value> get_global_at_site(Agent& agent, BindingSite site, Value name);
// A `Variable` (or `VariableStrict`) reference to the site's environment, without a cache.
std::optional<Reference> resolve_binding_at_site(Agent& agent, BindingSite site, Value name, bool strict);
// Stores into a mutable, initialized binding at a site (a global marker goes to
// `put_global_at_site`); false is no match.
bool put_binding_at_site(Agent& agent, BindingSite site, Value name, Value value);
// Stores at a global site; false is no match.
bool put_global_at_site(Agent& agent, BindingSite site, Value name, Value value);
// Stores through `reference` at `site`: at a global marker the reference must be a variable
// reference to the running realm's global environment; false is no match.
bool put_value_at_site(Agent& agent, BindingSite site, Value name, Reference const& reference, Value value);

// Environment::lookup_binding_cached: the site that later executions of the instruction that
// resolved `reference` can use instead of the full resolution. A declarative binding gives its
// hop count from the running lexical environment and its slot; a global lexical binding the
// declarative marker; a data property of the global object the global object marker with
// `site_number`, which also fills the global site cache for that site. Anything else gives a
// marker that names no binding. Reads the running context; allocates nothing.
BindingSite lookup_binding_cached(Agent& agent, Reference const& reference, bool allow_global, uint32_t site_number);

}
