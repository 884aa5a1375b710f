/*
 * Keeps descriptors by element offset in one of two forms, and each operation asks `m_hashed`
 * first to learn which one is live. The change to the table goes one way: removals and extractions
 * leave an emptied table in place. Offsets are unique in both forms, which lookups, replacement
 * and the comparison of maps rely on.
 */
#include "ozmin-safe/ozmin_vm/heap/descriptor_map.h"

#include <algorithm>

namespace ozmin::vm {

bool element_descriptor_equals(ElementDescriptor const& a, ElementDescriptor const& b)
{
    if (a.kind != b.kind) {
        return false;
    }
    auto same_function = [](Value x, Value y) {
        return x.raw_tag() == y.raw_tag()
            && (x.tag() == ValueTag::BuiltinProxyRevokerFunction || x.index() == y.index());
    };
    // Data kinds, accessors without functions (8 to 11) and `none` are settled by the kind alone,
    // so whatever their `first` and `second` hold is ignored.
    if (a.kind < ElementDescriptor::getter_only || a.kind >= ElementDescriptor::none) {
        return true;
    }
    if (!a.has_getter_and_setter()) {
        return same_function(a.first, b.first);
    }
    return same_function(a.first, b.first) && same_function(a.second, b.second);
}

ElementDescriptor const* DescriptorMap::find(uint32_t offset) const
{
    if (m_hashed) {
        auto it = m_hashed->find(offset);
        return it == m_hashed->end() ? nullptr : &it->second;
    }
    for (auto const& entry : m_list) {
        if (entry.first == offset) {
            return &entry.second;
        }
    }
    return nullptr;
}

void DescriptorMap::reserve(size_t count)
{
    // Only an empty, unhashed map may switch here: entries already in the list would no longer be
    // found once `m_hashed` is set.
    if (m_hashed || !m_list.empty() || count <= 8) {
        return;
    }
    m_hashed.emplace();
    m_hashed->reserve(count);
}

std::optional<ElementDescriptor> DescriptorMap::insert(uint32_t offset, ElementDescriptor descriptor)
{
    if (m_hashed) {
        // `try_emplace` leaves an existing entry untouched, so the old descriptor can still be
        // read before it is overwritten.
        auto [it, inserted] = m_hashed->try_emplace(offset, descriptor);
        if (inserted) {
            return std::nullopt;
        }
        auto old = it->second;
        it->second = descriptor;
        return old;
    }
    for (auto& entry : m_list) {
        if (entry.first == offset) {
            auto old = entry.second;
            entry.second = descriptor;
            return old;
        }
    }
    // Replacements have returned above, so a full list of 8 is converted only for an offset it
    // does not hold.
    if (m_list.size() < 8) {
        m_list.emplace_back(offset, descriptor);
        return std::nullopt;
    }
    // The ninth distinct offset turns the list into a hashed table.
    m_hashed.emplace();
    m_hashed->reserve(9);
    for (auto const& entry : m_list) {
        m_hashed->emplace(entry.first, entry.second);
    }
    m_hashed->emplace(offset, descriptor);
    m_list.clear();
    m_list.shrink_to_fit();
    return std::nullopt;
}

std::optional<ElementDescriptor> DescriptorMap::remove(uint32_t offset)
{
    if (m_hashed) {
        auto it = m_hashed->find(offset);
        if (it == m_hashed->end()) {
            return std::nullopt;
        }
        auto old = it->second;
        m_hashed->erase(it);
        return old;
    }
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (it->first == offset) {
            auto old = it->second;
            m_list.erase(it);
            return old;
        }
    }
    return std::nullopt;
}

std::vector<DescriptorMap::Entry> DescriptorMap::entries() const
{
    if (m_hashed) {
        return std::vector<Entry>(m_hashed->begin(), m_hashed->end());
    }
    return std::vector<Entry>(m_list.begin(), m_list.end());
}

bool DescriptorMap::has_same_entries(DescriptorMap const& other) const
{
    if (size() != other.size()) {
        return false;
    }
    // With equal sizes and unique offsets, looking up this map's entries in the other is enough.
    // Going through `find` lets a list be compared with a table. The `==` here compares both
    // function fields whatever the kind, unlike `element_descriptor_equals`.
    auto matches = [&](Entry const& entry) {
        ElementDescriptor const* found = other.find(entry.first);
        return found != nullptr && *found == entry.second;
    };
    if (m_hashed) {
        return std::all_of(m_hashed->begin(), m_hashed->end(), matches);
    }
    return std::all_of(m_list.begin(), m_list.end(), matches);
}

std::vector<DescriptorMap::Entry> DescriptorMap::extract_above(uint32_t position)
{
    std::vector<Entry> taken;
    if (m_hashed) {
        for (auto it = m_hashed->begin(); it != m_hashed->end();) {
            if (it->first > position) {
                taken.emplace_back(it->first, it->second);
                // The iterator steps on before the erase, which invalidates only the erased
                // entry's iterator and returns no next one.
                m_hashed->erase(it++);
            } else {
                ++it;
            }
        }
        return taken;
    }
    // Both parts keep their insertion order: offsets 5, 1, 9, 3 with position 3 leave 1, 3 and
    // give back 5, 9.
    auto keep
        = std::stable_partition(m_list.begin(), m_list.end(), [&](Entry const& e) { return e.first <= position; });
    taken.assign(keep, m_list.end());
    m_list.erase(keep, m_list.end());
    return taken;
}

}
