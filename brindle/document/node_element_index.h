#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "brindle/element/element_record.h"

namespace brindle::document {

// Which records each parser node gave (an element one, a text its words and spaces), by
// the node's index, in ascending node order. Belongs to its document's thread.
// OPTIMIZATION: a slot per node in one flat list, as a parse tree's node indices run from 0
// up to its node count; a node's records are nearly always a run of consecutive ids (a
// text's words and spaces are made one after another), kept as the run's first id and
// length, and only another list is copied into a pool that all nodes share. A page has
// tens of thousands of nodes, each a tree insertion and, for a text of more than a few
// words, an allocation and a free otherwise.
class NodeElementIndex {
public:
    using ElementId = element::ElementId;

    // The records of one node, in order: a view, good until the index next changes.
    class List {
    public:
        class Iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = ElementId;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = ElementId;

            Iterator() = default;
            ElementId operator*() const { return m_pooled ? m_pooled[m_at] : m_first + m_at; }
            Iterator& operator++()
            {
                ++m_at;
                return *this;
            }
            Iterator operator++(int)
            {
                Iterator before = *this;
                ++m_at;
                return before;
            }
            bool operator==(Iterator const& other) const { return m_at == other.m_at; }

        private:
            friend class List;
            Iterator(ElementId const* pooled, ElementId first, std::uint32_t at)
                : m_pooled(pooled)
                , m_first(first)
                , m_at(at)
            {
            }
            ElementId const* m_pooled { nullptr };
            ElementId m_first { 0 };
            std::uint32_t m_at { 0 };
        };

        std::size_t size() const { return m_count; }
        bool empty() const { return m_count == 0; }
        ElementId operator[](std::size_t i) const
        {
            return m_pooled ? m_pooled[i] : m_first + static_cast<ElementId>(i);
        }
        ElementId front() const { return (*this)[0]; }
        Iterator begin() const { return Iterator(m_pooled, m_first, 0); }
        Iterator end() const { return Iterator(m_pooled, m_first, m_count); }

    private:
        friend class NodeElementIndex;
        List(ElementId const* pooled, ElementId first, std::uint32_t count)
            : m_pooled(pooled)
            , m_first(first)
            , m_count(count)
        {
        }
        // The list in the pool, or null for the run from `m_first`.
        ElementId const* m_pooled;
        ElementId m_first;
        std::uint32_t m_count;
    };

    // The entries in ascending node order, each as a (node, records) pair.
    class EntryIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<std::uint64_t, List>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        value_type operator*() const { return { m_node, *m_index->find(m_node) }; }
        EntryIterator& operator++()
        {
            m_node = m_index->next_entry(m_node + 1);
            return *this;
        }
        bool operator==(EntryIterator const& other) const { return m_node == other.m_node; }

    private:
        friend class NodeElementIndex;
        EntryIterator(NodeElementIndex const& index, std::uint64_t node)
            : m_index(&index)
            , m_node(node)
        {
        }
        NodeElementIndex const* m_index;
        std::uint64_t m_node;
    };

    // The records `node` gave; nothing when the node has no entry.
    std::optional<List> find(std::uint64_t node) const
    {
        if (node >= m_slots.size() || m_slots[node].tag == 0) {
            return std::nullopt;
        }
        Slot const slot = m_slots[node];
        std::uint32_t const count = (slot.tag & ~pooled_bit) - 1;
        return List((slot.tag & pooled_bit) ? m_pool.data() + slot.start : nullptr, slot.start, count);
    }
    bool contains(std::uint64_t node) const { return node < m_slots.size() && m_slots[node].tag != 0; }
    // The entry of `node` becomes `ids`, whatever it was.
    void assign(std::uint64_t node, std::span<ElementId const> ids);
    // The entry of `node` becomes the `count` ids from `first` on, whatever it was. The ids
    // must exist (`first + count` does not pass 2^32).
    void assign_run(std::uint64_t node, ElementId first, std::size_t count)
    {
        // OPTIMIZATION: the first entry of a node whose slot is made (as `slot_to_write`
        // makes the reserved ones at once) is written in line: a build writes every node
        // once, a page has tens of thousands.
        Slot* slot = nullptr;
        if (node < m_slots.size() && m_slots[node].tag == 0 && count < pooled_bit - 1) {
            ++m_size;
            slot = &m_slots[node];
        } else {
            slot = &slot_to_write(node, count);
        }
        slot->start = first;
        slot->tag = static_cast<std::uint32_t>(count) + 1;
    }
    // How many nodes have an entry.
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Room for the slots of nodes up to `node_count`, for a build of a tree of that many.
    void reserve_nodes(std::size_t node_count) { m_slots.reserve(node_count); }

    EntryIterator begin() const { return EntryIterator(*this, next_entry(0)); }
    EntryIterator end() const { return EntryIterator(*this, m_slots.size()); }

    // The pool's length, counting lists no entry names any more, for tests.
    std::size_t pool_size_for_testing() const { return m_pool.size(); }

private:
    struct Slot {
        // The first id of the run, or the list's place in `m_pool`.
        std::uint32_t start { 0 };
        // 0 for no entry, else the count plus one, with `pooled_bit` set for a list in the
        // pool.
        std::uint32_t tag { 0 };
    };
    static constexpr std::uint32_t pooled_bit = std::uint32_t { 1 } << 31;

    // The slot of `node` to fill with `count` ids, made when absent; the pool's share of
    // what it held is given up.
    Slot& slot_to_write(std::uint64_t node, std::size_t count);
    // The first node from `node` on with an entry, or the slot count.
    std::uint64_t next_entry(std::uint64_t node) const
    {
        while (node < m_slots.size() && m_slots[node].tag == 0) {
            ++node;
        }
        return node;
    }
    // Copies the pool's lists that entries still name into a new pool.
    void compact_pool();

    std::vector<Slot> m_slots;
    std::vector<ElementId> m_pool;
    // The ids in `m_pool` that no entry names any more.
    std::size_t m_pool_garbage { 0 };
    std::size_t m_size { 0 };
};

}
