#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/buffer_elements.h"

// `copy_into_cold_block` against a byte loop: every length around its 64-byte move and the
// 16-byte units, the slice floor and the bench size, from every source and destination offset
// within a 16-byte unit; the bytes just outside the destination must stay.
namespace ozmin::vm {
namespace {

TEST(ColdBlockCopy, copies_like_a_byte_loop_and_writes_nothing_outside)
{
    constexpr uint64_t lengths[]
        = { 0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 81, 127, 128, 129, 4095, 4096, 4097, 65535, 65536, 65537 };
    constexpr uint64_t guard = 32;
    constexpr uint8_t untouched = 0xee;
    for (uint64_t length : lengths) {
        std::vector<uint8_t> source(length + 2 * guard);
        for (uint64_t i = 0; i < source.size(); ++i) {
            // Not periodic in 16 or 64 bytes, so a unit written to the wrong place shows.
            source[i] = uint8_t(i * 7 + (i >> 8) * 13 + 1);
        }
        std::vector<uint8_t> out(length + 2 * guard);
        for (uint64_t from = 0; from < 17; ++from) {
            for (uint64_t to = guard - 16; to < guard + 1; ++to) {
                std::fill(out.begin(), out.end(), untouched);
                copy_into_cold_block(out.data() + to, source.data() + from, length);
                for (uint64_t i = 0; i < out.size(); ++i) {
                    uint8_t const expected = i >= to && i < to + length ? source[from + i - to] : untouched;
                    ASSERT_EQ(out[i], expected)
                        << "length " << length << " from " << from << " to " << to << " byte " << i;
                }
            }
        }
    }
}

}
}
