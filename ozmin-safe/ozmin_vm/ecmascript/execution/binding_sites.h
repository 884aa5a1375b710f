#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {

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
// A global object site holds the generation of the entry it was filled under: every site of
// the current entry hits at once, and a new entry moves the generation on, so that the sites
// of every older one miss and are filled again.
struct GlobalSiteCache {
    static constexpr uint8_t empty_class = 13;
    // An entry made once the generation has reached this is kept empty: generations never
    // wrap around to one that an old site still holds.
    static constexpr uint32_t last_generation = 0xFFFFFFFE;

    RealmIndex realm;
    GlobalEnvironmentIndex global_environment;
    OrdinaryObjectIndex global_object;
    uint32_t shape { 0 };
    uint8_t storage_class { empty_class };
    uint32_t generation { 0 };
    uint64_t collection_count { 0 };
    uint64_t epoch { 0 };

    void clear() { storage_class = empty_class; }
};

// The realm and global environment of the running execution context that a global site
// check compares with.
struct RunningGlobals {
    RealmIndex realm;
    GlobalEnvironmentIndex global_environment;
};

}
