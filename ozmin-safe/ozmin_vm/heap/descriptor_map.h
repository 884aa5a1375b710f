#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm {

// The non-default attributes of one element: kinds 0 to 7 data (bit 2 not writable, bit 1
// not enumerable, bit 0 not configurable), 8 to 23 accessors in groups of four (none,
// getter, setter, both) with the same two low bits; 24 stands for no descriptor.
struct ElementDescriptor {
    // The bits of a data kind (and the two low bits of an accessor kind).
    static constexpr uint8_t not_writable = 4;
    static constexpr uint8_t not_enumerable = 2;
    static constexpr uint8_t not_configurable = 1;
    // The first kind of each group of four.
    static constexpr uint8_t accessor_without_functions = 8;
    static constexpr uint8_t getter_only = 12;
    static constexpr uint8_t setter_only = 16;
    static constexpr uint8_t getter_and_setter = 20;
    static constexpr uint8_t none = 24;

    uint8_t kind { none };
    Value first; // The getter, or the setter of the setter-only kinds.
    Value second; // The setter of the kinds with both.

    bool is_accessor() const { return kind >= accessor_without_functions; }
    // Whether `first` is a getter (the getter-only and both kinds).
    bool has_getter() const { return (kind >= getter_only && kind < setter_only) || kind >= getter_and_setter; }
    // Whether `first` is the setter (the setter-only kinds).
    bool is_setter_only() const { return kind >= setter_only && kind < getter_and_setter; }
    bool has_getter_and_setter() const { return kind >= getter_and_setter; }

    bool operator==(ElementDescriptor const&) const = default;
};
// ElementDescriptor::equals: kinds first, then the functions the kind carries (the proxy
// revoker function kind by tag alone).
bool element_descriptor_equals(ElementDescriptor const& a, ElementDescriptor const& b);

// The descriptors of one vector by element offset: a list of up to 8 entries in insertion
// order, turned into a hashed table by the ninth distinct offset.
class DescriptorMap {
public:
    using Entry = std::pair<uint32_t, ElementDescriptor>;

    bool is_hashed() const { return m_hashed.has_value(); }
    size_t size() const { return m_hashed ? m_hashed->size() : m_list.size(); }
    ElementDescriptor const* find(uint32_t offset) const;
    // Inserts or replaces; returns the replaced descriptor.
    std::optional<ElementDescriptor> insert(uint32_t offset, ElementDescriptor descriptor);
    // Makes room for `count` entries in an empty map: the hashed table that the ninth entry
    // would make, for more than 8 (a list of up to 8 lives inside the map).
    void reserve(size_t count);
    // Removes one offset; the others keep their order.
    std::optional<ElementDescriptor> remove(uint32_t offset);
    // Every entry, in the order the map yields them.
    std::vector<Entry> entries() const;
    // Whether both maps hold the same offsets with equal descriptors.
    bool has_same_entries(DescriptorMap const& other) const;
    // Takes out every entry whose offset is above `position`.
    std::vector<Entry> extract_above(uint32_t position);
    // Passes the accessor functions of every entry to `visit(Value const&)`, first then second
    // of each, the entries in the order `entries()` gives them, without copying the entries.
    template<typename Visit> void visit_functions(Visit&& visit) const
    {
        auto pass = [&](ElementDescriptor const& descriptor) {
            visit(descriptor.first);
            visit(descriptor.second);
        };
        if (m_hashed) {
            for (auto const& entry : *m_hashed) {
                pass(entry.second);
            }
            return;
        }
        for (auto const& entry : m_list) {
            pass(entry.second);
        }
    }
    // Passes the accessor functions of every entry to `rewrite(Value&)` (the collector
    // renumbering them); the offsets stay.
    template<typename Rewrite> void rewrite_functions(Rewrite&& rewrite)
    {
        auto pass = [&](ElementDescriptor& descriptor) {
            rewrite(descriptor.first);
            rewrite(descriptor.second);
        };
        if (m_hashed) {
            for (auto& entry : *m_hashed) {
                pass(entry.second);
            }
            return;
        }
        for (auto& entry : m_list) {
            pass(entry.second);
        }
    }

private:
    absl::InlinedVector<Entry, 8> m_list;
    std::optional<absl::flat_hash_map<uint32_t, ElementDescriptor>> m_hashed;
};

}
