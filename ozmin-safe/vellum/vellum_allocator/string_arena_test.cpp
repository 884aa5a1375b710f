/*
 * Checks that stored texts keep their address and are counted correctly across the first bucket
 * boundary, and that a string arena and a node arena together return to the meter exactly what
 * they took.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_meter/meter.h"
#include "ozmin-safe/vellum/vellum_allocator/node_arena.h"
#include "ozmin-safe/vellum/vellum_allocator/string_arena.h"

namespace vellum {
namespace {

TEST(StringArena, stores_texts_at_stable_addresses_and_counts_them)
{
    StringArena arena;
    EXPECT_TRUE(arena.store("").empty());
    EXPECT_EQ(arena.strings_stored(), 0u);
    std::string_view first;
    std::uint64_t total = 0;
    for (int i = 0; i < 65; ++i) {
        SCOPED_TRACE(i);
        std::string text = "text" + std::to_string(i);
        auto view = arena.store(text);
        EXPECT_EQ(view, text);
        // A different address proves a copy, which the view needs because `text` dies at the end
        // of each pass.
        EXPECT_NE(view.data(), text.data());
        total += text.size();
        if (i == 0) {
            first = view;
        }
        // The 64th string fills bucket 0; the 65th opens bucket 1 with 128 slots.
        EXPECT_EQ(arena.bucket_slot_count_for_testing(1), i < 64 ? 0u : 128u);
    }
    // Read after bucket 1 was opened, so it shows that growth left the first text in place.
    EXPECT_EQ(first, "text0");
    EXPECT_EQ(arena.strings_stored(), 65u);
    EXPECT_EQ(arena.bytes_stored(), total);
}

TEST(StringArena, returns_every_buffer_to_the_metered_heap)
{
    // A slot of its own: large node-arena chunks go on to the chunk cache on slot 0.
    auto const slot = ozmin::meter::claim_meter_slot();
    ASSERT_NE(slot, 0u);
    auto const before = ozmin::meter::meter_counter(slot);
    {
        ozmin::meter::CurrentSlotScope scope(slot);
        StringArena arena;
        // 500 strings reach the fourth bucket: the first three hold 64 + 128 + 256 = 448, leaving
        // 52 for it.
        for (int i = 0; i < 500; ++i) {
            (void)arena.store("abcdefgh");
        }
        EXPECT_GT(ozmin::meter::meter_counter(slot), before);
        NodeArena nodes;
        for (int i = 0; i < 100000; ++i) {
            EXPECT_NE(nodes.allocate(24, 8), nullptr);
        }
        // The count includes the gap that goes with each record, not just the 24 bytes asked for.
        EXPECT_EQ(nodes.bytes_used(), 100000u * (24 + NodeArena::record_gap));
    }
    EXPECT_EQ(ozmin::meter::meter_counter(slot), before);
    ozmin::meter::release_meter_slot(slot);
}

}
}
