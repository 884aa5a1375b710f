/*
 * Checks the metered allocator by reading a slot's counter before and after blocks are made,
 * resized, moved and released, often with a different slot or thread at the release. Counters
 * belong to the whole process and are never reset, so tests compare differences and not absolute
 * values. Most tests pick fixed slot numbers without claiming them, which works because charging a
 * slot does not look at its in-use flag. The `MeterGlobal` tests also need the replaced global
 * `operator new` and `operator delete` linked in.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_meter/meter.h"

using namespace ozmin::meter;

namespace {

// Runs `f` on a fresh thread (whose current slot is 0) and waits for it.
template<typename F> void on_fresh_thread(F f) { std::thread(f).join(); }

}

// The claim cursor starts at 1 and moves on with every attempt, so the answer is 1 only while
// nothing in the process has claimed before. A claiming test placed above this one would break it.
TEST(Meter, first_claim_is_slot_one_and_slot_zero_is_never_claimed)
{
    // This must be the first claim of the test program.
    uint64_t const first = claim_meter_slot();
    EXPECT_EQ(first, 1u);
    release_meter_slot(first);
}

// The charge is 100 bytes plus a 16-byte header, 116. Slot 9 is current at the release, yet its
// counter must stay put, because the block itself records slot 5.
TEST(Meter, allocation_charges_the_current_slot_and_release_corrects_it_on_any_thread)
{
    void* block = nullptr;
    int64_t const before5 = meter_counter(5);
    on_fresh_thread([&] {
        CurrentSlotScope scope(5);
        block = metered_alloc(100, 16);
    });
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(meter_counter(5) - before5, 116);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    int64_t const before9 = meter_counter(9);
    on_fresh_thread([&] {
        CurrentSlotScope scope(9);
        metered_free(block, 100, 16);
    });
    EXPECT_EQ(meter_counter(5), before5);
    EXPECT_EQ(meter_counter(9), before9);
}

TEST(Meter, a_fresh_thread_charges_slot_zero)
{
    on_fresh_thread([] {
        EXPECT_EQ(current_meter_slot(), 0u);
        int64_t const before = meter_counter(0);
        // An alignment below 16 still gets the 16-byte header: 40 + 16 = 56.
        void* block = metered_alloc(40, 8);
        // Other threads of the program may allocate at the same time on slot 0, but not
        // this test program's: it runs one test at a time.
        EXPECT_EQ(meter_counter(0) - before, 56);
        metered_free(block, 40, 8);
    });
}

// Here the heap block is larger than the charge: size plus twice the alignment is requested, but
// only size plus alignment is counted. With alignment 32 and a heap block at 0x1010, the payload
// lands at 0x1040, the slot is kept at 0x1030, the size at 0x1038 and the heap start at 0x1018.
TEST(Meter, large_alignments_get_an_aligned_payload_and_a_header_of_the_alignment)
{
    for (size_t alignment : { size_t { 32 }, size_t { 64 }, size_t { 4096 } }) {
        SCOPED_TRACE(alignment);
        CurrentSlotScope scope(7);
        int64_t const before = meter_counter(7);
        void* block = metered_alloc(10, alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
        EXPECT_EQ(meter_counter(7) - before, static_cast<int64_t>(10 + alignment));
        // Fills the whole payload, so that a header overlapping it would be damaged before the
        // release reads it.
        std::memset(block, 0x5A, 10);
        metered_dealloc(block, alignment, 10);
        EXPECT_EQ(meter_counter(7), before);
    }
}

TEST(Meter, refuses_layouts_it_cannot_make)
{
    struct Case {
        size_t size;
        size_t alignment;
    };
    // In order: adding the header overflows, twice; 48 is not a power of two (48 & 47 is 32); and
    // the sum fits in `size_t` but exceeds the largest signed size.
    Case const cases[] = { { SIZE_MAX, 16 }, { SIZE_MAX - 8, 16 }, { 10, 48 }, { 0x7FFFFFFFFFFFFFF8, 16 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(metered_alloc(c.size, c.alignment), nullptr);
    }
    // One byte above `max_block_size`, the first size refused.
    EXPECT_EQ(metered_alloc_zeroed(0x7FFFFFFFFFFFFFE1), nullptr);
    EXPECT_EQ(metered_realloc(nullptr, 0, 0x7FFFFFFFFFFFFFE1), nullptr);
}

// The counter follows the size: 10 + 16 = 26 at first, 30 + 16 = 46 after growing, 4 + 16 = 20
// after shrinking.
TEST(Meter, resize_charges_the_blocks_own_slot_whatever_slot_is_current)
{
    void* block;
    int64_t const before3 = meter_counter(3);
    {
        CurrentSlotScope scope(3);
        block = metered_alloc(10, 16);
        std::memcpy(block, "0123456789", 10);
    }
    {
        CurrentSlotScope scope(4);
        int64_t const before4 = meter_counter(4);
        block = metered_realloc(block, 10, 30);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(meter_counter(3) - before3, 46);
        EXPECT_EQ(meter_counter(4), before4);
        EXPECT_EQ(std::memcmp(block, "0123456789", 10), 0);
        block = metered_realloc(block, 30, 4);
        EXPECT_EQ(meter_counter(3) - before3, 20);
    }
    // The size passed is that of the last resize, not the one the block was made with.
    metered_free(block, 4, 16);
    EXPECT_EQ(meter_counter(3), before3);
}

TEST(Meter, moving_a_charge_moves_it_whole_and_the_release_corrects_the_new_slot)
{
    struct Case {
        size_t size;
        size_t alignment;
        uint64_t from;
        uint64_t to;
    };
    Case const cases[] = {
        { 100, 16, 11, 12 }, // plain header
        { 10, 64, 11, 12 }, // header of the alignment
        { 4096, 16, 11, 11 }, // to the same slot: nothing changes
        { 32, 16, 11, 0 }, // into the shared slot, as a block cache does
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << "/" << c.alignment << " " << c.from << "->" << c.to);
        int64_t const before_from = meter_counter(c.from);
        int64_t const before_to = meter_counter(c.to);
        void* block = nullptr;
        {
            CurrentSlotScope scope(c.from);
            block = metered_alloc(c.size, c.alignment);
        }
        ASSERT_NE(block, nullptr);
        // The same header rule as the allocator: 100/16 gives 116, while 10/64 gives 74.
        int64_t const charge = static_cast<int64_t>(c.size + std::max<size_t>(c.alignment, 16));
        metered_move_charge(block, c.alignment, c.to);
        // Slot 0 also takes the test program's own allocations, so its counter is not compared;
        // for that case the check of `from` after the release has to do.
        if (c.from != c.to && c.to != 0) {
            EXPECT_EQ(meter_counter(c.from), before_from);
            EXPECT_EQ(meter_counter(c.to) - before_to, charge);
        }
        // A move to the same slot must neither drop the charge nor count it twice.
        if (c.from == c.to) {
            EXPECT_EQ(meter_counter(c.from) - before_from, charge);
        }
        // Released on another slot: the charge still leaves the slot it was moved to.
        {
            // Slot 13 plays no part in any case, so a release that used the current slot would
            // leave the charge behind in `to`.
            CurrentSlotScope scope(13);
            metered_free(block, c.size, c.alignment);
        }
        EXPECT_EQ(meter_counter(c.from), before_from);
        if (c.to != 0) {
            EXPECT_EQ(meter_counter(c.to), before_to);
        }
    }
    metered_move_charge(nullptr, 16, 5); // ignored
}

TEST(Meter, zeroed_blocks_read_as_zero)
{
    auto* block = static_cast<unsigned char*>(metered_alloc_zeroed(64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(block[i], 0);
    }
    // Zeroed blocks take no alignment argument and have the plain header, so they are released
    // with 16.
    metered_free(block, 64, 16);
}

TEST(Meter, claims_fall_back_to_slot_zero_when_every_slot_is_taken)
{
    std::vector<std::shared_ptr<MeterSlot>> held;
    // Takes all 1023 claimable slots, which works only if earlier tests gave theirs back.
    for (uint64_t i = 1; i < slot_count; ++i) {
        auto slot = MeterSlot::claim();
        ASSERT_NE(slot->number(), 0u);
        held.push_back(std::move(slot));
    }
    // All 1024 attempts fail, and the object holds 0, whose release does nothing.
    auto extra = MeterSlot::claim();
    EXPECT_EQ(extra->number(), 0u);
    EXPECT_EQ(heap_usage(*extra), std::nullopt);
    uint64_t const freed = held[17]->number();
    // Drops the only reference, as the pointer was moved into the vector, so the slot is free at
    // once.
    held[17].reset();
    auto again = MeterSlot::claim();
    // 1024 attempts in a row visit each slot number once, so the single free slot is found
    // wherever the cursor stands.
    EXPECT_EQ(again->number(), freed);
}

TEST(Meter, heap_usage_reads_the_slot_counter_and_never_slot_zero)
{
    MeterSlot unmetered(0);
    {
        CurrentSlotScope scope(0);
        // Charges about a megabyte to slot 0, so the empty reading comes from the slot number and
        // not from an empty counter.
        auto big = std::make_unique<char[]>(1 << 20);
        EXPECT_EQ(heap_usage(unmetered), std::nullopt);
    }
    auto slot = MeterSlot::claim();
    // Claiming does not reset the counter, so a reused slot may start with a balance.
    int64_t const base = meter_counter(slot->number());
    void* block;
    {
        CurrentSlotScope scope(slot->number());
        block = metered_alloc(1000, 16);
    }
    auto usage = heap_usage(*slot);
    ASSERT_TRUE(usage.has_value());
    EXPECT_EQ(static_cast<int64_t>(*usage), base + 1016);
    metered_free(block, 1000, 16);
}

TEST(Meter, run_unmetered_restores_the_slot_also_after_an_exception)
{
    CurrentSlotScope scope(12);
    // The scope inside `run_unmetered` is destroyed while the exception unwinds, which puts slot
    // 12 back.
    EXPECT_THROW(run_unmetered([]() -> int {
        EXPECT_EQ(current_meter_slot(), 0u);
        throw std::runtime_error("fails");
    }),
        std::runtime_error);
    EXPECT_EQ(current_meter_slot(), 12u);
    // The callable reads the slot while the scope is still open, so its answer is 0 although 12 is
    // current around the call.
    EXPECT_EQ(run_unmetered([] { return current_meter_slot(); }), 0u);
}

TEST(MeterGlobal, operator_new_charges_the_current_slot_and_delete_on_another_thread_corrects_it)
{
    int64_t const before = meter_counter(21);
    std::vector<int>* vector;
    {
        CurrentSlotScope scope(21);
        vector = new std::vector<int>(250);
    }
    // The vector object and its 1000-byte buffer, each with a 16-byte header.
    EXPECT_EQ(meter_counter(21) - before, static_cast<int64_t>(sizeof(std::vector<int>) + 16 + 1000 + 16));
    // The scope for slot 21 has closed, so what starting the thread allocates is not charged
    // there.
    on_fresh_thread([&] { delete vector; });
    EXPECT_EQ(meter_counter(21), before);

    // Alignment 64 is above the default for `new`, so the compiler picks the `std::align_val_t`
    // forms for both `new[]` and `delete[]`. Both must agree, since the release finds the heap
    // block through the alignment.
    struct alignas(64) Wide {
        char bytes[64];
    };
    CurrentSlotScope scope(22);
    int64_t const before_wide = meter_counter(22);
    auto* wide = new Wide[3];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 64, 0u);
    delete[] wide;
    EXPECT_EQ(meter_counter(22), before_wide);
    // Takes the nothrow form but is released by the plain `delete[]`, which works because both use
    // the default alignment.
    auto* nothrow_block = new (std::nothrow) char[5];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(nothrow_block) % 16, 0u);
    delete[] nothrow_block;
    EXPECT_EQ(meter_counter(22), before_wide);
}

TEST(MeterGlobal, charges_from_many_threads_add_up)
{
    constexpr int threads = 8;
    constexpr int blocks_per_thread = 1000;
    int64_t const before = meter_counter(30);
    std::vector<std::vector<void*>> blocks(threads);
    for (auto& list : blocks) {
        list.reserve(blocks_per_thread); // So that only the blocks are charged to slot 30.
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            CurrentSlotScope scope(30);
            for (int i = 0; i < blocks_per_thread; ++i) {
                // Each worker appends only to its own list, so the lists need no lock; the shared
                // counter is atomic.
                blocks[t].push_back(metered_alloc(24, 16));
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    // Each block costs 24 + 16 = 40 bytes, so 8 * 1000 * 40 = 320000 in all.
    EXPECT_EQ(meter_counter(30) - before, int64_t { threads } * blocks_per_thread * 40);
    // Freed crosswise: each thread frees another thread's blocks.
    workers.clear();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Thread 7 wraps round to list 0, so every list is freed exactly once. These threads
            // run with slot 0 current, and the charge still leaves slot 30.
            for (void* block : blocks[(t + 1) % threads]) {
                metered_free(block, 24, 16);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(meter_counter(30), before);
}
