#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/src/ecmascript/types/value.h"
#include "ozmin-safe/ozmin_vm/src/heap/indexes.h"

namespace ozmin::vm {

class Agent;

// A binding site: the 64-bit instruction operand that names where an identifier's binding
// lives. Bits 0-31: the slot in the target environment's binding table (for the global
// object marker, the site's identity number); bits 32-47: the hop count or a marker; bits
// 48-63: for the global object marker, the property's slot in the global object's values.
class BindingSite {
public:
    static constexpr uint16_t global_object_marker = 65532;
    static constexpr uint16_t global_declarative_marker = 65533;
    static constexpr uint16_t max_hops = 65530;

    static constexpr BindingSite from_bits(uint64_t bits) { return BindingSite(bits); }
    static constexpr BindingSite global_object(uint32_t site_number, uint16_t property_slot)
    {
        return BindingSite(site_number | (uint64_t(global_object_marker) << 32) | (uint64_t(property_slot) << 48));
    }
    constexpr uint64_t bits() const { return m_bits; }
    constexpr uint32_t slot() const { return uint32_t(m_bits); }
    constexpr uint16_t hops() const { return uint16_t(m_bits >> 32); }
    constexpr uint16_t global_slot() const { return uint16_t(m_bits >> 48); }
    constexpr bool is_global_object() const { return hops() == global_object_marker; }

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

}
