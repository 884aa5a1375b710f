/*
 * Checks the bit layout, the index checks and the word reads of the mark bits against small
 * hand-computed buffers and a bit-by-bit model. Stops of the engine are compared by their exact
 * text, so a changed message fails here too.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/gc/heap_bits.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm::gc {
namespace {

using testing::stop_text;

TEST(HeapBits, lays_the_kinds_out_one_after_another_and_marks_each_record_once)
{
    // The ranges are bits 0 to 2, 3 to 72 and 73, with the empty kinds taking none: 74 bits, hence
    // 10 bytes.
    uint64_t const lengths[] = { 3, 0, 70, 1, 0 };
    HeapBits bits(lengths);
    ASSERT_EQ(bits.kind_count(), 5u);
    EXPECT_EQ(bits.range(0).start, 0u);
    EXPECT_EQ(bits.range(0).end, 3u);
    EXPECT_EQ(bits.range(1).length(), 0u);
    EXPECT_EQ(bits.range(2).start, 3u);
    EXPECT_EQ(bits.range(2).end, 73u);
    EXPECT_EQ(bits.range(3).start, 73u);
    EXPECT_EQ(bits.range(4).length(), 0u);
    EXPECT_EQ(bits.bytes().size(), 10u);
    EXPECT_EQ(bits.marked_count(), 0u);

    EXPECT_FALSE(bits.set(2, 1));
    EXPECT_TRUE(bits.set(2, 1));
    EXPECT_FALSE(bits.set(2, 70));
    EXPECT_FALSE(bits.set(3, 1));
    EXPECT_TRUE(bits.is_marked(2, 1));
    EXPECT_FALSE(bits.is_marked(2, 2));
    EXPECT_FALSE(bits.is_marked(0, 3));
    // The repeated `set` of record 1 adds nothing, so four calls leave three bits.
    EXPECT_EQ(bits.marked_count(), 3u);
    // Record 1 of kind 2 is bit 3.
    EXPECT_EQ(bits.bytes()[0], 0x08);
    EXPECT_EQ(read_mark_bits(bits.bytes(), bits.range(2).start, 0, 64), 1u);
    // Record 70 is bit 3 + 70 - 1 = 72, and the read starts at bit 3 + 64 = 67, so it appears as
    // bit 5.
    EXPECT_EQ(read_mark_bits(bits.bytes(), bits.range(2).start, 64, 6), uint64_t(1) << 5);
}

TEST(HeapBits, an_index_outside_its_kind_stops_the_engine)
{
    uint64_t const lengths[] = { 3, 0, 5 };
    HeapBits bits(lengths);
    struct Case {
        size_t kind;
        uint32_t index;
    };
    // Index 0, one past the end, any index of an empty kind, and the largest index, which must not
    // wrap into another range.
    Case const cases[] = { { 0, 0 }, { 0, 4 }, { 1, 1 }, { 2, 6 }, { 2, UINT32_MAX } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(stop_text([&] { (void)bits.set(c.kind, c.index); }), "HeapBits index out of bounds");
        EXPECT_EQ(stop_text([&] { (void)bits.is_marked(c.kind, c.index); }), "HeapBits index out of bounds");
    }
    EXPECT_EQ(bits.marked_count(), 0u);
}

TEST(ReadMarkBits, assembles_up_to_nine_bytes_at_any_offset)
{
    std::vector<uint8_t> bytes(12);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Twelve different values, 0x11 to 0xCC, so a byte taken from the wrong place shows up.
        bytes[i] = uint8_t(0x11 * (i + 1));
    }
    // The model: bit by bit.
    auto model = [&](uint64_t bit, uint32_t count) {
        uint64_t word = 0;
        for (uint32_t j = 0; j < count; ++j) {
            uint64_t b = bit + j;
            word |= uint64_t((bytes[size_t(b / 8)] >> (b % 8)) & 1) << j;
        }
        return word;
    };
    // The furthest read ends at bit 13 + 8 + 64 = 85 of 96, so no case stops the engine. Starting
    // at bit 7, 57 bits just fit in eight bytes while 63 need the ninth.
    for (uint64_t start : { 0, 1, 3, 7, 8, 13 }) {
        for (uint32_t count : { 0u, 1u, 5u, 8u, 57u, 63u, 64u }) {
            for (uint64_t first : { 0, 2, 8 }) {
                SCOPED_TRACE(::testing::Message() << start << " " << first << " " << count);
                EXPECT_EQ(read_mark_bits(bytes, start, first, count), model(start + first, count));
            }
        }
    }
}

TEST(ReadMarkBits, a_run_past_the_buffer_stops_the_engine)
{
    std::vector<uint8_t> bytes(2, 0xFF);
    EXPECT_EQ(read_mark_bits(bytes, 100, 0, 0), 0u);
    EXPECT_EQ(read_mark_bits(bytes, 8, 0, 8), 0xFFu);
    // Bits 9 to 16 are wanted, and bit 16 lies in byte 2, so the end index reported is 3.
    EXPECT_EQ(stop_text([&] { (void)read_mark_bits(bytes, 9, 0, 8); }),
        "range end index 3 out of range for slice of length 2");
    EXPECT_EQ(stop_text([&] { (void)read_mark_bits(bytes, 0, 0, 65); }), "assertion failed: count <= 64");
    // The start wraps to bit 0, which lies inside the buffer, so only the overflow check can catch
    // it.
    EXPECT_EQ(stop_text([&] { (void)read_mark_bits(bytes, UINT64_MAX, 1, 1); }), "attempt to add with overflow");
}

}
}
