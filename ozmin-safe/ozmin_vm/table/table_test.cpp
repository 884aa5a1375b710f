#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/hashing/hashing.h"
#include "ozmin-safe/ozmin_vm/table/table.h"

namespace ozmin::vm {

namespace {

using IndexTable = Table<uint32_t, IndexSlotTraits>;

// Hashes that put every element into group 0 of a small table, with a chosen tag.
uint64_t hash_of(uint32_t element) { return splitmix64_mix(element); }

void insert(IndexTable& table, uint32_t element)
{
    if (table.growth_left() == 0) {
        table.make_room(hash_of);
    }
    table.insert_no_grow(hash_of(element), element);
}

std::optional<IndexTable::Position> find(IndexTable const& table, uint32_t element)
{
    return table.find(hash_of(element), [&](uint32_t slot) { return slot == element; });
}

}

TEST(EngineTable, grows_by_the_capacity_rule)
{
    IndexTable table;
    EXPECT_FALSE(find(table, 1).has_value());
    EXPECT_EQ(table.group_count(), 0u);
    struct Step {
        uint32_t inserted;
        uint64_t groups;
        uint32_t growth_left;
    };
    Step const steps[]
        = { { 1, 1, 6 }, { 7, 1, 0 }, { 8, 2, 6 }, { 14, 2, 0 }, { 15, 4, 13 }, { 28, 4, 0 }, { 29, 8, 27 } };
    uint32_t next = 1;
    for (auto const& step : steps) {
        SCOPED_TRACE(step.inserted);
        while (next <= step.inserted) {
            insert(table, next++);
        }
        EXPECT_EQ(table.group_count(), step.groups);
        EXPECT_EQ(table.growth_left(), step.growth_left);
        EXPECT_EQ(table.items(), step.inserted);
    }
    for (uint32_t e = 1; e < next; ++e) {
        EXPECT_TRUE(find(table, e).has_value()) << e;
    }
    EXPECT_FALSE(find(table, next + 100).has_value());
}

TEST(EngineTable, erase_gives_room_back_only_in_groups_with_an_empty_byte)
{
    // One group: 7 elements fill it, leaving one empty byte.
    IndexTable table;
    for (uint32_t e = 1; e <= 7; ++e) {
        insert(table, e);
    }
    EXPECT_EQ(table.growth_left(), 0u);
    table.erase(*find(table, 3));
    EXPECT_EQ(table.growth_left(), 1u); // The group still had its empty byte.
    EXPECT_FALSE(find(table, 3).has_value());
    EXPECT_EQ(table.items(), 6u);

    // In a two-group table, eight elements of group 0 use all of its bytes; erasing one then
    // leaves a tombstone that a later insertion reuses without spending growth room.
    IndexTable two;
    two.with_capacity(2);
    auto group0 = [](uint32_t e) { return (uint64_t(e) << 57) | 2; }; // Low bit 0: group 0.
    auto find0 = [&](uint32_t e) { return two.find(group0(e), [&](uint32_t slot) { return slot == e; }); };
    for (uint32_t e = 1; e <= 8; ++e) {
        two.insert_no_grow(group0(e), e);
    }
    EXPECT_EQ(two.growth_left(), 6u);
    two.erase(*find0(2));
    EXPECT_EQ(two.growth_left(), 6u);
    EXPECT_EQ(two.control_byte(1), 0x80);
    EXPECT_FALSE(find0(2).has_value());
    EXPECT_TRUE(find0(8).has_value()); // Searches pass over the tombstone.
    two.insert_no_grow(group0(9), 9);
    EXPECT_EQ(two.growth_left(), 6u);
    EXPECT_TRUE(find0(9).has_value());
    EXPECT_EQ(two.items(), 8u);
}

TEST(EngineTable, rebuild_keeps_size_when_less_than_half_full)
{
    IndexTable table;
    for (uint32_t e = 1; e <= 14; ++e) {
        insert(table, e);
    }
    ASSERT_EQ(table.group_count(), 2u);
    // Erase down to 6 items; make_room then rebuilds at 2 groups.
    for (uint32_t e = 1; e <= 8; ++e) {
        table.erase(*find(table, e));
    }
    table.make_room(hash_of);
    EXPECT_EQ(table.group_count(), 2u);
    EXPECT_EQ(table.growth_left(), 14u - 6u);
    // With 7 items the rebuild grows to 4 groups.
    insert(table, 100);
    table.make_room(hash_of);
    EXPECT_EQ(table.group_count(), 4u);
    for (uint32_t e = 9; e <= 14; ++e) {
        EXPECT_TRUE(find(table, e).has_value());
    }
}

TEST(EngineTable, colliding_tags_still_find_the_right_element)
{
    IndexTable table;
    table.with_capacity(1);
    // Every element gets the same tag and group; only the equality test tells them apart.
    for (uint32_t e = 1; e <= 7; ++e) {
        table.insert_no_grow(0x1234, e);
    }
    for (uint32_t e = 1; e <= 7; ++e) {
        auto position = table.find(0x1234, [&](uint32_t slot) { return slot == e; });
        ASSERT_TRUE(position.has_value());
        EXPECT_EQ(table.slot(*position), e);
    }
    EXPECT_FALSE(table.find(0x1234, [](uint32_t slot) { return slot == 99; }).has_value());
}

// One probe that finds an element or notes where `insert_no_grow` would put it: the first
// free byte of the probe sequence (a tombstone before an empty byte), past full groups; an
// insert there spends growth room only for an empty byte and declines when none is left.
TEST(EngineTable, find_or_place_finds_what_find_finds_and_places_where_insert_would)
{
    IndexTable two;
    two.with_capacity(2);
    auto group0 = [](uint32_t e) { return (uint64_t(e) << 57) | 2; }; // Low bit 0: group 0.
    auto probe = [&](uint32_t e) { return two.find_or_place(group0(e), [&](uint32_t slot) { return slot == e; }); };
    for (uint32_t e = 1; e <= 8; ++e) {
        auto answer = probe(e);
        ASSERT_FALSE(answer.found.has_value());
        ASSERT_TRUE(answer.place.has_value());
        EXPECT_EQ(*answer.place, e - 1); // Group 0, slot by slot.
        EXPECT_TRUE(two.insert_at(*answer.place, group0(e), e));
    }
    // Group 0 is full: the place is group 1's first slot.
    auto past = probe(9);
    EXPECT_FALSE(past.found.has_value());
    EXPECT_EQ(*past.place, 8u);
    for (uint32_t e = 1; e <= 8; ++e) {
        auto answer = probe(e);
        ASSERT_TRUE(answer.found.has_value());
        EXPECT_EQ(answer.found, two.find(group0(e), [&](uint32_t slot) { return slot == e; }));
    }
    // A tombstone comes first in the sequence and costs no growth room.
    two.erase(*probe(2).found);
    uint32_t growth = two.growth_left();
    auto reuse = probe(9);
    EXPECT_EQ(*reuse.place, 1u);
    EXPECT_TRUE(two.insert_at(*reuse.place, group0(9), 9));
    EXPECT_EQ(two.growth_left(), growth);
    EXPECT_TRUE(probe(9).found.has_value());
    EXPECT_EQ(two.items(), 8u);

    // A full single group keeps its empty byte: the place is there, but the insert declines.
    IndexTable one;
    one.with_capacity(1);
    for (uint32_t e = 1; e <= 7; ++e) {
        one.insert_no_grow(hash_of(e), e);
    }
    auto last = one.find_or_place(hash_of(8), [](uint32_t slot) { return slot == 8; });
    ASSERT_TRUE(last.place.has_value());
    EXPECT_FALSE(one.insert_at(*last.place, hash_of(8), 8));
    EXPECT_EQ(one.items(), 7u);
    EXPECT_FALSE(IndexTable().find_or_place(1, [](uint32_t) { return true; }).place.has_value());
    // A place taken since the probe is refused.
    auto first = *find(one, 1);
    try {
        one.insert_at(first, hash_of(9), 9);
        FAIL();
    } catch (EngineStop const& stop) {
        EXPECT_EQ(stop.text(), "hash table insert without room");
    }
}

// The one-look place of a new element answers only when the first group settles the probe with
// nothing found, and then names the slot `find_or_place` names. Group 0 of a two-group table is
// laid out row by row; tag 5 is the looked-up hash's.
TEST(EngineTable, first_group_place_answers_only_where_the_first_group_settles_the_probe)
{
    auto in_group0 = [](uint32_t tag) { return (uint64_t(tag) << 57) | 2; };
    struct Row {
        char const* name;
        std::vector<uint32_t> tags; // Tags of the elements 1, 2, ... entered into group 0.
        std::vector<uint32_t> erased; // Elements erased afterwards.
        std::optional<uint64_t> place;
    };
    Row const rows[] = {
        { "an empty group", {}, {}, 0 },
        { "other tags before the free slot", { 1, 2, 3 }, {}, 3 },
        { "the same tag: the element may be there", { 1, 5, 3 }, {}, std::nullopt },
        { "the same tag, erased", { 5, 2 }, { 1 }, 0 },
        { "a tombstone before an empty byte", { 1, 2, 3 }, { 2 }, 1 },
        { "seven other tags and an empty byte", { 1, 2, 3, 4, 6, 7, 8 }, {}, 7 },
        { "a full group: the probe goes on", { 1, 2, 3, 4, 6, 7, 8, 9 }, {}, std::nullopt },
        { "a full group with a tombstone", { 1, 2, 3, 4, 6, 7, 8, 9 }, { 3 }, std::nullopt },
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        IndexTable table;
        table.with_capacity(2);
        for (uint32_t e = 1; e <= row.tags.size(); ++e) {
            table.insert_no_grow(in_group0(row.tags[e - 1]), e);
        }
        for (uint32_t e : row.erased) {
            table.erase(*table.find(in_group0(row.tags[e - 1]), [&](uint32_t slot) { return slot == e; }));
        }
        auto const place = table.first_group_place(in_group0(5));
        EXPECT_EQ(place, row.place);
        // Accepting every candidate, the full probe finds nothing and stops at the same place.
        auto const probe = table.find_or_place(in_group0(5), [](uint32_t) { return true; });
        if (place) {
            EXPECT_FALSE(probe.found.has_value());
            EXPECT_EQ(probe.place, place);
        }
    }
    EXPECT_FALSE(IndexTable().first_group_place(1).has_value());

    // The same agreement over tables of every fill, with tombstones, for many hashes.
    for (uint32_t fill = 0; fill <= 56; fill += 4) {
        IndexTable table;
        table.with_capacity(8);
        for (uint32_t e = 1; e <= fill; ++e) {
            table.insert_no_grow(hash_of(e), e);
        }
        for (uint32_t e = 3; e <= fill; e += 5) {
            table.erase(*find(table, e));
        }
        for (uint32_t h = 0; h < 4096; ++h) {
            uint64_t const hash = splitmix64_mix(uint64_t(h) + 1000);
            if (auto place = table.first_group_place(hash)) {
                auto probe = table.find_or_place(hash, [](uint32_t) { return true; });
                ASSERT_FALSE(probe.found.has_value()) << fill << " " << h;
                ASSERT_EQ(probe.place, place) << fill << " " << h;
            }
        }
    }
}

TEST(EngineTable, stops_on_broken_use)
{
    IndexTable table;
    EXPECT_EQ(table.with_capacity(613566756 / 613566756), 7u);
    try {
        table.with_capacity(613566757);
        FAIL();
    } catch (EngineStop const& stop) {
        EXPECT_EQ(stop.text(), "hash table capacity overflow");
    }
    IndexTable empty;
    try {
        empty.insert_no_grow(1, 1);
        FAIL();
    } catch (EngineStop const& stop) {
        EXPECT_EQ(stop.text(), "hash table insert without room");
    }
    IndexTable one;
    one.with_capacity(1);
    for (uint32_t e = 1; e <= 7; ++e) {
        one.insert_no_grow(hash_of(e), e);
    }
    try {
        one.insert_no_grow(hash_of(8), 8);
        FAIL();
    } catch (EngineStop const& stop) {
        EXPECT_EQ(stop.text(), "hash table insert without room");
    }
    auto position = *find(one, 1);
    one.erase(position);
    try {
        one.erase(position);
        FAIL();
    } catch (EngineStop const& stop) {
        EXPECT_EQ(stop.text(), "erased an empty bucket");
    }
}

}
