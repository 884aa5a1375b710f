#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

// The engine's own open-addressing hash table: groups of 8 slots with one 64-bit control
// word, at most 7 of every 8 slots filled. It stores neither hashes nor a hash function:
// every call passes the element's hash, and rebuilding calls a rehash function.
//
// `Traits` supplies `static Slot absent()` and `static bool is_present(Slot const&)`.
template<typename Slot, typename Traits> class Table {
public:
    static constexpr uint64_t max_groups = 613566756; // 7 * groups must fit 32 bits.
    static constexpr uint8_t empty_byte = 0xFF;
    static constexpr uint8_t deleted_byte = 0x80;

    struct Group {
        Slot slots[8];
        uint64_t control;
    };

    // A slot position: group * 8 + slot.
    using Position = uint64_t;

    Table() = default;
    Table(Table&&) noexcept = default;
    Table& operator=(Table&&) noexcept = default;

    uint64_t group_count() const { return m_group_count; }
    uint32_t items() const { return m_items; }
    uint32_t growth_left() const { return m_growth_left; }
    uint64_t capacity() const { return 7 * m_group_count; }

    // Replaces the table by `groups` fresh groups and returns the new growth room.
    uint32_t with_capacity(uint64_t groups)
    {
        if (groups > max_groups) {
            engine_stop(texts::table_capacity_overflow);
        }
        std::unique_ptr<Group[]> fresh;
        if (groups != 0) {
            fresh.reset(new Group[groups]);
            for (uint64_t g = 0; g < groups; ++g) {
                for (auto& slot : fresh[g].slots) {
                    slot = Traits::absent();
                }
                fresh[g].control = ~uint64_t(0);
            }
        }
        m_groups = std::move(fresh);
        m_group_count = groups;
        m_items = 0;
        m_growth_left = uint32_t(7 * groups);
        return m_growth_left;
    }

    // Empties the table and keeps its groups (no new allocation).
    void clear()
    {
        for (uint64_t g = 0; g < m_group_count; ++g) {
            for (auto& slot : m_groups[g].slots) {
                slot = Traits::absent();
            }
            m_groups[g].control = ~uint64_t(0);
        }
        m_items = 0;
        m_growth_left = uint32_t(7 * m_group_count);
    }

    // The position of the present element that `test` accepts, or none.
    template<typename Test> std::optional<Position> find(uint64_t hash, Test&& test) const
    {
        if (m_group_count == 0) {
            return std::nullopt;
        }
        uint64_t mask = m_group_count - 1;
        uint64_t group = hash & mask;
        uint64_t pattern = (hash >> 57) * 0x0101010101010101;
        for (uint64_t step = 1;; ++step) {
            Group const& g = m_groups[group];
            uint64_t t = g.control ^ pattern;
            uint64_t candidates = (t - 0x0101010101010101) & ~t & 0x8080808080808080;
            while (candidates != 0) {
                unsigned slot = unsigned(std::countr_zero(candidates)) / 8;
                candidates &= candidates - 1;
                if (Traits::is_present(g.slots[slot]) && test(g.slots[slot])) {
                    return group * 8 + slot;
                }
            }
            if (has_empty(g.control)) {
                return std::nullopt;
            }
            group = (group + step) & mask;
            engine_check(step < m_group_count + 1, texts::arithmetic_overflow);
        }
    }

    // Asks the processor to load the first group that `find` of `hash` reads, so that a
    // caller that knows the hash early overlaps the load with its other work. Always inline:
    // as a call of its own, the compiler finds it free of effects and drops it.
    [[gnu::always_inline]] void prefetch(uint64_t hash) const
    {
        if (m_group_count != 0) {
            __builtin_prefetch(&m_groups[hash & (m_group_count - 1)]);
        }
    }

    // The answer of `find_or_place`: the present element `test` accepted, or else the slot
    // where `insert_no_grow` would put a new element of that hash (none in an empty table).
    struct FindOrPlace {
        std::optional<Position> found;
        std::optional<Position> place;
    };

    // `find` that also notes the first free slot of the probe sequence, so that an insert
    // that follows at once (with no change to the table between) needs no second probe.
    template<typename Test> FindOrPlace find_or_place(uint64_t hash, Test&& test) const
    {
        if (m_group_count == 0) {
            return {};
        }
        uint64_t mask = m_group_count - 1;
        uint64_t group = hash & mask;
        uint64_t pattern = (hash >> 57) * 0x0101010101010101;
        std::optional<Position> place;
        for (uint64_t step = 1;; ++step) {
            Group const& g = m_groups[group];
            uint64_t t = g.control ^ pattern;
            uint64_t candidates = (t - 0x0101010101010101) & ~t & 0x8080808080808080;
            while (candidates != 0) {
                unsigned slot = unsigned(std::countr_zero(candidates)) / 8;
                candidates &= candidates - 1;
                if (Traits::is_present(g.slots[slot]) && test(g.slots[slot])) {
                    return { group * 8 + slot, std::nullopt };
                }
            }
            uint64_t free_bytes = g.control & 0x8080808080808080;
            if (!place && free_bytes != 0) {
                place = group * 8 + unsigned(std::countr_zero(free_bytes)) / 8;
            }
            if (has_empty(g.control)) {
                return { std::nullopt, place };
            }
            group = (group + step) & mask;
            engine_check(step < m_group_count + 1, texts::arithmetic_overflow);
        }
    }

    // The answer of `find_or_place` when the first group of the probe settles it with nothing
    // found: no control byte there can match `hash` and the group has an empty slot, so the
    // probe stops there and the place is the group's first free slot. None otherwise (the
    // caller asks `find_or_place`). OPTIMIZATION: in a table of fresh strings nearly every new
    // element is settled so, in one look at one word.
    std::optional<Position> first_group_place(uint64_t hash) const
    {
        if (m_group_count == 0) {
            return std::nullopt;
        }
        uint64_t const group = hash & (m_group_count - 1);
        uint64_t const control = m_groups[group].control;
        uint64_t const t = control ^ ((hash >> 57) * 0x0101010101010101);
        // The candidate test has false positives, never a false negative.
        if (((t - 0x0101010101010101) & ~t & 0x8080808080808080) != 0 || !has_empty(control)) {
            return std::nullopt;
        }
        return group * 8 + unsigned(std::countr_zero(control & 0x8080808080808080)) / 8;
    }

    // Stores `element` of `hash` at `place` from `find_or_place` when the table allows it
    // without growing; answers whether it did (else the caller makes room and inserts anew).
    bool insert_at(Position place, uint64_t hash, Slot element)
    {
        if (place / 8 >= m_group_count) {
            engine_stop(texts::table_insert_without_room);
        }
        Group& g = m_groups[place / 8];
        unsigned slot = unsigned(place % 8);
        uint8_t byte = uint8_t(g.control >> (8 * slot));
        if ((byte & 0x80) == 0) {
            engine_stop(texts::table_insert_without_room); // Not a free slot: the table changed.
        }
        if (byte == empty_byte) {
            if (m_growth_left == 0) {
                return false;
            }
            --m_growth_left;
        }
        set_control(g, slot, uint8_t(hash >> 57));
        g.slots[slot] = element;
        engine_check(m_items != UINT32_MAX, texts::arithmetic_overflow);
        ++m_items;
        return true;
    }

    // Stores `element` at the first free slot of its probe sequence; the caller made room.
    void insert_no_grow(uint64_t hash, Slot element)
    {
        if (m_group_count == 0) {
            engine_stop(texts::table_insert_without_room);
        }
        uint64_t mask = m_group_count - 1;
        uint64_t group = hash & mask;
        for (uint64_t step = 1;; ++step) {
            Group& g = m_groups[group];
            uint64_t free_bytes = g.control & 0x8080808080808080;
            if (free_bytes != 0) {
                unsigned slot = unsigned(std::countr_zero(free_bytes)) / 8;
                uint8_t byte = uint8_t(g.control >> (8 * slot));
                if (byte == empty_byte) {
                    if (m_growth_left == 0) {
                        engine_stop(texts::table_insert_without_room);
                    }
                    --m_growth_left;
                }
                set_control(g, slot, uint8_t(hash >> 57));
                g.slots[slot] = element;
                engine_check(m_items != UINT32_MAX, texts::arithmetic_overflow);
                ++m_items;
                return;
            }
            group = (group + step) & mask;
            engine_check(step < m_group_count + 1, texts::arithmetic_overflow);
        }
    }

    // Called when `growth_left()` is 0: grows, or rebuilds at the same size when fewer
    // than half of the usable slots are live (which clears the tombstones).
    template<typename Rehash> void make_room(Rehash&& rehash)
    {
        uint64_t cap = capacity();
        uint64_t required = m_items < cap / 2 ? cap : std::max<uint64_t>(m_items, cap) + 1;
        rebuild(groups_for(required), rehash);
    }

    // Makes room for `additional` more elements at once.
    template<typename Rehash> void reserve(uint64_t additional, Rehash&& rehash)
    {
        uint64_t cap = capacity();
        uint64_t wanted = uint64_t(m_items) + additional;
        if (m_growth_left >= additional) {
            return;
        }
        uint64_t required = cap / 2 >= wanted ? cap : std::max<uint64_t>(wanted, cap + 1);
        rebuild(groups_for(required), rehash);
    }

    // Removes the element at `position` (from `find`).
    void erase(Position position)
    {
        Group& g = m_groups[position / 8];
        unsigned slot = unsigned(position % 8);
        if (!Traits::is_present(g.slots[slot])) {
            engine_stop(texts::table_erased_empty);
        }
        g.slots[slot] = Traits::absent();
        if (has_empty(g.control)) {
            set_control(g, slot, empty_byte);
            ++m_growth_left;
        } else {
            set_control(g, slot, deleted_byte);
        }
        --m_items;
    }

    Slot& slot(Position position) { return m_groups[position / 8].slots[position % 8]; }
    Slot const& slot(Position position) const { return m_groups[position / 8].slots[position % 8]; }
    uint8_t control_byte(Position position) const
    {
        return uint8_t(m_groups[position / 8].control >> (8 * (position % 8)));
    }

    // Visits every present slot: groups in order, slots 0 to 7. OPTIMIZATION: the present
    // slots are read off the group's control word (a byte below 0x80 is a present slot's), so
    // that free slots cost nothing.
    template<typename Visit> void for_each(Visit&& visit) const
    {
        for (uint64_t g = 0; g < m_group_count; ++g) {
            Group const& group = m_groups[g];
            for (uint64_t present = ~group.control & 0x8080808080808080; present != 0; present &= present - 1) {
                if (Slot const& s = group.slots[unsigned(std::countr_zero(present)) / 8]; Traits::is_present(s)) {
                    visit(s);
                }
            }
        }
    }

    // The group count for `required` usable slots: the next power of two of ceil(r / 7).
    static uint64_t groups_for(uint64_t required)
    {
        if (required == 0) {
            return 0;
        }
        uint64_t groups = std::bit_ceil((required + 6) / 7);
        return groups;
    }

private:
    static bool has_empty(uint64_t control) { return (control & (control << 1) & 0x8080808080808080) != 0; }
    static void set_control(Group& g, unsigned slot, uint8_t byte)
    {
        g.control = (g.control & ~(uint64_t(0xFF) << (8 * slot))) | (uint64_t(byte) << (8 * slot));
    }

    template<typename Rehash> void rebuild(uint64_t groups, Rehash& rehash)
    {
        auto old = std::move(m_groups);
        uint64_t old_count = m_group_count;
        with_capacity(groups);
        for (uint64_t g = 0; g < old_count; ++g) {
            for (auto const& s : old[g].slots) {
                if (Traits::is_present(s)) {
                    insert_no_grow(rehash(s), s);
                }
            }
        }
    }

    std::unique_ptr<Group[]> m_groups;
    uint64_t m_group_count { 0 };
    uint32_t m_items { 0 };
    uint32_t m_growth_left { 0 };
};

// Slot traits of the tables whose elements are nonzero 32-bit indexes.
struct IndexSlotTraits {
    static uint32_t absent() { return 0; }
    static bool is_present(uint32_t slot) { return slot != 0; }
};

}
