#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <absl/container/inlined_vector.h>

#include "base/check.h"

namespace brindle::element {

// An element's attributes by name, in the order of the names' bytes, each name once: what a
// `std::map<std::string, std::string, std::less<>>` gives (ordered iteration, look-up by any
// string-like name, the last `insert_or_assign` winning, `insert`/`emplace` keeping the
// entry there), kept as a sorted array.
// OPTIMIZATION: an element of a page has one or two attributes. The first is held inline
// and more share one block, instead of a tree node for each, made and freed with every
// element.
// NOTE: unlike a tree's, an iterator or reference into the map is good only until the map
// is next changed.
class AttributeMap {
public:
    using key_type = std::string;
    using mapped_type = std::string;
    using value_type = std::pair<std::string, std::string>;
    using size_type = std::size_t;
    using iterator = value_type*;
    using const_iterator = value_type const*;

    AttributeMap() = default;
    AttributeMap(AttributeMap const&) = default;
    AttributeMap& operator=(AttributeMap const&) = default;
    // A map moved from is empty.
    AttributeMap(AttributeMap&& other) noexcept { take(other); }
    AttributeMap& operator=(AttributeMap&& other) noexcept
    {
        if (this != &other) {
            m_entries.clear();
            take(other);
        }
        return *this;
    }
    ~AttributeMap() = default;
    // As a map made of `entries`: of equal names the first stays.
    AttributeMap(std::initializer_list<value_type> entries)
    {
        for (value_type const& entry : entries) {
            insert(entry);
        }
    }

    iterator begin() { return m_entries.data(); }
    iterator end() { return m_entries.data() + m_entries.size(); }
    const_iterator begin() const { return m_entries.data(); }
    const_iterator end() const { return m_entries.data() + m_entries.size(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    size_type size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }

    // The entry named `name`, else `end()`.
    // Out of line: read in many places, it would weigh on the inlining of each.
    iterator find(std::string_view name);
    const_iterator find(std::string_view name) const { return const_cast<AttributeMap&>(*this).find(name); }
    bool contains(std::string_view name) const { return find(name) != end(); }
    size_type count(std::string_view name) const { return contains(name) ? 1 : 0; }
    // The first entry whose name is not before `name`.
    iterator lower_bound(std::string_view name)
    {
        return std::lower_bound(
            begin(), end(), name, [](value_type const& entry, std::string_view key) { return entry.first < key; });
    }
    const_iterator lower_bound(std::string_view name) const
    {
        return const_cast<AttributeMap&>(*this).lower_bound(name);
    }
    // The value named `name`, which must be present.
    std::string const& at(std::string_view name) const
    {
        const_iterator const found = find(name);
        BASE_CHECK(found != end());
        return found->second;
    }

    // The value named `name`, an empty one added first when there is none.
    std::string& operator[](std::string_view name) { return try_emplace(name).first->second; }
    // Gives `name` the value `value`, adding the entry when there is none; true when added.
    template<class Name, class Value> std::pair<iterator, bool> insert_or_assign(Name&& name, Value&& value)
    {
        std::string_view const key(name);
        iterator const at = lower_bound(key);
        if (at != end() && at->first == key) {
            at->second = std::forward<Value>(value);
            return { at, false };
        }
        return { add_at(at, std::forward<Name>(name), std::forward<Value>(value)), true };
    }
    // `insert_or_assign(name, value)` of two strings, copied.
    // OPTIMIZATION: a name and a value of up to fifteen bytes (nearly every attribute of a
    // page) are each copied as fifteen bytes and cut to their sizes: a copy of a size known
    // beforehand, without a call. A string always has room for fifteen bytes and its
    // terminator, whatever its size, so the bytes past a short one's end can be read.
    std::pair<iterator, bool> insert_or_assign_copy(std::string const& name, std::string const& value)
    {
        if (name.size() > short_text || value.size() > short_text) [[unlikely]] {
            return insert_or_assign(std::string_view(name), std::string_view(value));
        }
        // The usual map, an element's first attribute: the entry goes at the end.
        iterator at = end();
        if (!empty()) {
            at = lower_bound(name);
            if (at != end() && at->first == name) {
                at->second = value;
                return { at, false };
            }
        }
        iterator const added = add_at(at, ShortTextRoom { name.data() }, ShortTextRoom { value.data() });
        added->first.erase(name.size());
        added->second.erase(value.size());
        return { added, true };
    }
    // Adds the entry `name` with a value made of `value` when there is none; true when added.
    template<class Name, class... Value> std::pair<iterator, bool> try_emplace(Name&& name, Value&&... value)
    {
        std::string_view const key(name);
        iterator const at = lower_bound(key);
        if (at != end() && at->first == key) {
            return { at, false };
        }
        return { add_at(at, std::forward<Name>(name), std::forward<Value>(value)...), true };
    }
    template<class Name, class Value> std::pair<iterator, bool> emplace(Name&& name, Value&& value)
    {
        return try_emplace(std::forward<Name>(name), std::forward<Value>(value));
    }
    std::pair<iterator, bool> insert(value_type const& entry) { return try_emplace(entry.first, entry.second); }
    std::pair<iterator, bool> insert(value_type&& entry)
    {
        return try_emplace(std::move(entry.first), std::move(entry.second));
    }
    // Removes the entry named `name`; the count removed.
    size_type erase(std::string_view name)
    {
        iterator const found = find(name);
        if (found == end()) {
            return 0;
        }
        erase(found);
        return 1;
    }
    // Removes the entry at `at`; the entry after it.
    iterator erase(const_iterator at)
    {
        std::size_t const index = static_cast<std::size_t>(at - begin());
        m_entries.erase(m_entries.begin() + index);
        return begin() + index;
    }

    bool operator==(AttributeMap const& other) const = default;

private:
    // Up to this many entries a look-up tests each; past it, it searches in order.
    static constexpr std::size_t linear_search_limit = 8;
    // The bytes a string holds in its own room, without memory of its own.
    static constexpr std::size_t short_text = 15;
    // clang 14 cannot run libstdc++'s string constructor in a constant expression; the
    // g++ build checks it.
#if !defined(__clang__)
    static_assert(std::string().capacity() >= short_text);
#endif
    // The `short_text` bytes from `data`, as a string is made of them. The size is in the
    // conversion, not in the object: a string made of one wherever the entry is made copies
    // a size known beforehand.
    struct ShortTextRoom {
        // Implicit on purpose: a string is made of it as of a view.
        operator std::string_view() const { return { data, short_text }; }
        char const* data;
    };

    // Moves the entries of `other` into this empty map and leaves `other` empty.
    void take(AttributeMap& other) noexcept
    {
        // OPTIMIZATION: the one entry of most maps, held inline, is moved as itself rather
        // than through the array's general element-wise road; a page build hands every
        // element's map over once. An inline array is the only one with room for one.
        if (other.m_entries.size() == 1 && other.m_entries.capacity() == 1) {
            m_entries.emplace_back(std::move(other.m_entries.front()));
        } else {
            m_entries = std::move(other.m_entries);
        }
        other.m_entries.clear();
    }

    // Makes the entry in its place: a page's attributes come in one by one, mostly in order.
    template<class Name, class... Value> iterator add_at(iterator at, Name&& name, Value&&... value)
    {
        std::size_t const index = static_cast<std::size_t>(at - begin());
        if (index == m_entries.size()) {
            m_entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<Name>(name)),
                std::forward_as_tuple(std::forward<Value>(value)...));
        } else {
            m_entries.emplace(m_entries.begin() + index, std::piecewise_construct,
                std::forward_as_tuple(std::forward<Name>(name)), std::forward_as_tuple(std::forward<Value>(value)...));
        }
        return begin() + index;
    }

    absl::InlinedVector<value_type, 1> m_entries;
};

}
