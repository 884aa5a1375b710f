/*
 * Checks the renumbering against hand-worked tables, hand-made inconsistent lists and a counting
 * model. Most tests mark a buffer through `Marks`, build a list from it and compare the strong and
 * weak shifts of chosen indexes. The indexes cluster around 64-record word edges, the end of the
 * range and the end of the last word, since the lookup changes its path there. Lists that marking
 * cannot give come from `from_parts_for_testing`, and `stop_text` captures the message with which
 * the engine stops, or "(no stop)".
 */
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/gc/compaction_list.h"
#include "ozmin-safe/ozmin_vm/heap/gc/heap_bits.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm::gc {
namespace {

using testing::stop_text;

// A byte buffer with the records `kept` (1-based) of a kind of `count` records marked, the kind's
// range starting at bit `start`; the bits outside the range are all set, so a list that read
// past its range would count them.
struct Marks {
    std::vector<uint8_t> bytes;
    uint64_t start;
    uint64_t end;

    Marks(uint64_t start_bit, uint64_t count, std::vector<uint32_t> const& removed)
        : bytes(size_t((start_bit + count + 64 + 7) / 8), 0xFF)
        , start(start_bit)
        , end(start_bit + count)
    {
        for (uint32_t index : removed) {
            // Record numbers start at 1 and bits at 0: with start 5, record 2 is bit 6, found in
            // byte 0.
            uint64_t bit = start + index - 1;
            bytes[size_t(bit / 8)] &= uint8_t(~(1u << (bit % 8)));
        }
    }
    // The list copies the bits into its own words, so it may outlive a temporary `Marks`.
    CompactionList list() const { return CompactionList::from_mark_bits(bytes, start, end); }
};

// Takes the index by value, so the in-place shift changes this copy and the caller gets the result
// back.
uint32_t strong(CompactionList const& list, uint32_t index)
{
    list.shift_index(index);
    return index;
}

TEST(CompactionList, renumbers_two_hundred_records_without_2_65_and_130_at_any_bit_offset)
{
    struct Case {
        uint32_t old_index;
        uint32_t strong;
        uint32_t weak;
    };
    // Index 200 is position 199, in word 3: 189 kept before the word and 7 within it make 196, so
    // the new index is 197. Index 257 is position 256, past the four words: 256 - 3 + 1 = 254.
    Case const cases[] = {
        { 1, 1, 1 },
        { 2, 2, 0 }, // Removed: the strong shift gives the next kept record's index.
        { 3, 2, 2 },
        { 64, 63, 63 },
        { 65, 64, 0 },
        { 66, 64, 64 },
        { 129, 127, 127 },
        { 130, 128, 0 },
        { 131, 128, 128 },
        { 192, 189, 189 },
        { 193, 190, 190 },
        { 200, 197, 197 },
        { 201, 198, 0 }, // Just past the range, in the last word: kept + 1, and no kept record.
        { 257, 254, 254 }, // Beyond the last word: old minus removed.
        { 1000, 997, 997 },
    };
    // The offsets cover a range that starts on a byte and word edge, inside a byte, exactly one
    // word in, and far into the buffer; the results must not depend on it.
    for (uint64_t start : { 0, 5, 64, 67, 8 * 1000 + 3 }) {
        SCOPED_TRACE(start);
        CompactionList list = Marks(start, 200, { 2, 65, 130 }).list();
        EXPECT_EQ(list.removed(), 3u);
        ASSERT_EQ(list.words().size(), 4u);
        // Each of the first three words loses one record: 2 is in word 0, 65 is the first bit of
        // word 1 and 130 the second of word 2. The counts therefore grow by 63 each time.
        EXPECT_EQ(list.kept_before()[0], 0u);
        EXPECT_EQ(list.kept_before()[1], 63u);
        EXPECT_EQ(list.kept_before()[2], 126u);
        EXPECT_EQ(list.kept_before()[3], 189u);
        // The last word holds only the range's bits.
        EXPECT_EQ(list.words()[3], (uint64_t(1) << 8) - 1);
        for (auto const& c : cases) {
            SCOPED_TRACE(c.old_index);
            EXPECT_EQ(strong(list, c.old_index), c.strong);
            EXPECT_EQ(list.shift_weak_index(c.old_index), c.weak);
            // The typed-handle forms must agree with the plain ones, a removed record giving a
            // handle of value 0.
            EXPECT_EQ(list.shift_weak(OrdinaryObjectIndex::from_u32(c.old_index)).value(), c.weak);
            OrdinaryObjectIndex handle = OrdinaryObjectIndex::from_u32(c.old_index);
            list.shift(handle);
            EXPECT_EQ(handle.value(), c.strong);
        }
    }
}

TEST(CompactionList, record_65_is_counted_from_the_second_word)
{
    struct Case {
        std::vector<uint32_t> removed;
        uint32_t new_64;
        uint32_t new_65;
    };
    // Record 64 is the last bit of word 0 and record 65 the first of word 1, whose new index is
    // simply the count before that word plus 1. Without 63, 64 and 65, 62 records precede both, so
    // both give 63.
    Case const cases[] = {
        { { 1 }, 63, 64 },
        { { 64 }, 64, 64 },
        { { 65 }, 64, 65 },
        { { 63, 64, 65 }, 63, 63 },
        { { 66 }, 64, 65 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.removed.front());
        CompactionList list = Marks(0, 130, c.removed).list();
        EXPECT_EQ(strong(list, 64), c.new_64);
        EXPECT_EQ(strong(list, 65), c.new_65);
    }
}

TEST(CompactionList, a_kind_with_nothing_removed_is_the_identity_and_holds_nothing)
{
    for (uint64_t count : { 0, 1, 63, 64, 65, 200 }) {
        SCOPED_TRACE(count);
        CompactionList list = Marks(3, count, {}).list();
        EXPECT_TRUE(list.is_identity());
        EXPECT_TRUE(list.words().empty());
        EXPECT_TRUE(list.kept_before().empty());
        // Indexes past the range and even UINT32_MAX come back unchanged, because the shortcut for
        // an empty removal answers before any arithmetic.
        for (uint32_t index : { 1u, 2u, 64u, 65u, 201u, 5000u, UINT32_MAX }) {
            EXPECT_EQ(strong(list, index), index);
            EXPECT_EQ(list.shift_weak_index(index), index);
        }
        uint32_t shape = (uint32_t(1) << 31) | 7;
        list.shift_shape_index(shape);
        EXPECT_EQ(shape, (uint32_t(1) << 31) | 7);
    }
    // An end below the start is an empty range.
    std::vector<uint8_t> bytes(4, 0);
    // 3 - 20 taken as unsigned would be far over the 32-bit limit and stop the engine; an empty
    // range reads no bits.
    EXPECT_TRUE(CompactionList::from_mark_bits(bytes, 20, 3).is_identity());
}

TEST(CompactionList, a_kind_whose_records_all_died_maps_past_its_range_by_the_removed_count)
{
    std::vector<uint32_t> all;
    for (uint32_t i = 1; i <= 70; ++i) {
        all.push_back(i);
    }
    CompactionList list = Marks(0, 70, all).list();
    EXPECT_EQ(list.removed(), 70u);
    EXPECT_EQ(list.shift_weak_index(1), 0u);
    EXPECT_EQ(list.shift_weak_index(70), 0u);
    // Index 71 is still inside the second word, where nothing is counted before it, so it gives 0
    // + 1. Index 129 is position 128, past both words, and gives 128 - 70 + 1 = 59.
    EXPECT_EQ(strong(list, 71), 1u);
    EXPECT_EQ(strong(list, 129), 59u);
}

TEST(CompactionList, other_index_forms_keep_their_own_encoding)
{
    // Records 3 and 5 to 10 are kept, and become 1 and 2 to 7.
    CompactionList list = Marks(0, 10, { 1, 2, 4 }).list();
    constexpr uint32_t flag = uint32_t(1) << 31;

    // Module records are numbered from 0: the first kept record becomes 0.
    uint32_t zero_based = 2;
    list.shift_zero_based_index(zero_based);
    EXPECT_EQ(zero_based, 0u);
    zero_based = 9;
    list.shift_zero_based_index(zero_based);
    EXPECT_EQ(zero_based, 6u);
    // With the removal further on, position 0 must stay 0: there is nothing before it to take off.
    CompactionList first_kept = Marks(0, 10, { 5 }).list();
    zero_based = 0;
    first_kept.shift_zero_based_index(zero_based);
    EXPECT_EQ(zero_based, 0u);

    // The shape word keeps its flag: index 5 with the flag becomes index 2 with the flag.
    uint32_t shape = flag | 5;
    list.shift_shape_index(shape);
    EXPECT_EQ(shape, flag | 2);
    shape = 6;
    list.shift_shape_index(shape);
    EXPECT_EQ(shape, 3u);
    EXPECT_EQ(list.shift_weak_shape_index(flag | 4), 0u);
    EXPECT_EQ(list.shift_weak_shape_index(flag | 5), flag | 2);
    EXPECT_EQ(list.shift_weak_shape_index(3), 1u);
    // Past the last word the weak form follows the strong rule and keeps the flag: 99 - 3 + 1 =
    // 97.
    EXPECT_EQ(list.shift_weak_shape_index(flag | 100), flag | 97);

    uint32_t cache = 10;
    list.shift_cache_index(cache);
    EXPECT_EQ(cache, 7u);
}

TEST(CompactionList, a_shape_word_without_an_index_stops_the_engine)
{
    CompactionList list = Marks(0, 10, { 1 }).list();
    CompactionList identity = Marks(0, 10, {}).list();
    // The identity list is included because the check for a zero index must come before the
    // shortcut that returns the word unchanged.
    for (CompactionList const* l : { &list, &identity }) {
        uint32_t shape = uint32_t(1) << 31;
        EXPECT_EQ(stop_text([&] { l->shift_shape_index(shape); }), "ObjectShape index is a non-zero u31");
        EXPECT_EQ(stop_text([&] { (void)l->shift_weak_shape_index(0); }), "ObjectShape index is a non-zero u31");
    }
}

TEST(CompactionList, shifts_stop_the_engine_on_results_no_consistent_heap_gives)
{
    // One word of which nothing was kept, yet 100 removed: an index beyond it underflows.
    CompactionList underflow = CompactionList::from_parts_for_testing({ 0 }, { 0 }, 100);
    // One word whose count before it is already the largest index.
    CompactionList at_max = CompactionList::from_parts_for_testing({ 0, 3 }, { 0, UINT32_MAX - 1 }, 1);
    // The set bit below position 65 brings the count to 2^32, one more than 32 bits hold, so this
    // stops on the overflow check before the one for the largest index.
    CompactionList over = CompactionList::from_parts_for_testing({ 0, 3 }, { 0, UINT32_MAX }, 1);
    // Two words but one count: index 65 falls into the second word, which has no count to read.
    CompactionList no_prefix = CompactionList::from_parts_for_testing({ 0, 1 }, { 0 }, 1);
    struct Case {
        char const* name;
        std::function<void()> action;
        char const* stop;
    };
    Case const cases[] = {
        { "strong beyond", [&] { (void)underflow.shifted_index(65); }, "attempt to subtract with overflow" },
        { "weak beyond", [&] { (void)underflow.shift_weak_index(65); }, "attempt to subtract with overflow" },
        { "zero-based beyond",
            [&] {
                uint32_t slot = 64;
                underflow.shift_zero_based_index(slot);
            },
            "attempt to subtract with overflow" },
        { "strong u32::MAX", [&] { (void)at_max.shifted_index(66); }, "assertion failed: index != u32::MAX" },
        { "weak u32::MAX", [&] { (void)at_max.shift_weak_index(66); }, "assertion failed: index != u32::MAX" },
        { "strong count overflow", [&] { (void)over.shifted_index(66); }, "attempt to add with overflow" },
        { "word without a count", [&] { (void)no_prefix.shifted_index(65); }, "CompactionList index out of bounds" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stop_text(c.action), c.stop);
    }
    // The cache form saturates instead of wrapping to 0, and takes no u32::MAX assertion.
    uint32_t cache = 66;
    // Position 65 comes out as UINT32_MAX, where adding 1 in 32 bits would give 0.
    at_max.shift_cache_index(cache);
    EXPECT_EQ(cache, UINT32_MAX);
}

TEST(CompactionList, building_checks_the_range_against_the_buffer_and_32_bits)
{
    std::vector<uint8_t> bytes(8, 0xFF);
    // The buffer has 8 bytes, yet the message is about the count: the size of the range is checked
    // before the bits are read.
    EXPECT_EQ(stop_text([&] { (void)CompactionList::from_mark_bits(bytes, 0, uint64_t(1) << 32); }),
        "heap vectors hold at most u32::MAX items");
    // 64 bits starting at bit 1 end in a ninth byte, while the same number starting at bit 0 fits
    // the 8 bytes exactly.
    EXPECT_EQ(stop_text([&] { (void)CompactionList::from_mark_bits(bytes, 1, 65); }),
        "range end index 9 out of range for slice of length 8");
    EXPECT_EQ(stop_text([&] { (void)CompactionList::from_mark_bits(bytes, 0, 64); }), "(no stop)");
}

// Against a model that counts kept records one by one, over random marks of many lengths.
TEST(CompactionList, agrees_with_counting_the_kept_records)
{
    // A fixed seed gives the same marks on each run, so a failure can be repeated.
    std::mt19937_64 random(23);
    for (uint64_t count : { 1, 7, 63, 64, 65, 127, 128, 129, 300, 1000 }) {
        for (int round = 0; round < 4; ++round) {
            uint64_t start = random() % 130;
            std::vector<uint32_t> removed;
            for (uint32_t i = 1; i <= count; ++i) {
                if (random() % 3 == 0) {
                    // Appended in rising order, which lets the check below walk the list with a
                    // single cursor.
                    removed.push_back(i);
                }
            }
            Marks marks(start, count, removed);
            CompactionList list = marks.list();
            SCOPED_TRACE(::testing::Message() << "count " << count << " start " << start);
            ASSERT_EQ(list.removed(), removed.size());
            // Holds the kept records before `index`, so it grows after the comparisons. A removed
            // record leaves it as it is, which is why the strong shift gives that record and the
            // next kept one the same number.
            uint32_t kept = 0;
            size_t next_removed = 0;
            for (uint32_t index = 1; index <= count; ++index) {
                bool is_removed = next_removed < removed.size() && removed[next_removed] == index;
                EXPECT_EQ(strong(list, index), kept + 1) << index;
                EXPECT_EQ(list.shift_weak_index(index), is_removed ? 0 : kept + 1) << index;
                if (is_removed) {
                    next_removed += 1;
                } else {
                    kept += 1;
                }
            }
            // This index may fall on an unused bit of the last word or beyond it; both paths must
            // give the same answer.
            EXPECT_EQ(strong(list, uint32_t(count) + 1), kept + 1);
            // The words reach at most 63 positions past the range, so this one always lies beyond
            // them: count + 200 less the removed records is kept + 200.
            EXPECT_EQ(strong(list, uint32_t(count) + 200), kept + 200);
        }
    }
}

}
}
