/*
 * Checks the block allocator across its size bands: each size, zero included, yields a non-null
 * block writable to its last byte, and sizes from 4096 bytes to 1 MiB start on a 64-byte boundary.
 */
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/data_block.h"

namespace ozmin::vm {

TEST(DataBlock, gives_every_size_a_writable_block_and_the_middle_sizes_a_line_aligned_one)
{
    struct Case {
        uint64_t size;
        bool line_aligned;
    };
    Case const cases[] = {
        { 0, false },
        { 1, false },
        { 4095, false },
        { 4096, true },
        { 4097, true },
        { 65536, true },
        { 65537, true },
        { uint64_t(1) << 20, true },
        { (uint64_t(1) << 20) + 1, false },
        { uint64_t(16) << 20, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.size);
        DataBlock block = allocate_data_block(c.size);
        ASSERT_NE(block, nullptr);
        // The whole size is writable (the sanitizers check the last byte's bounds).
        std::memset(block.get(), 0xA5, c.size);
        if (c.size > 0) {
            EXPECT_EQ(block[c.size - 1], 0xA5);
        }
        // A false row claims nothing about alignment, since such a block may still happen to start
        // on a line.
        if (c.line_aligned) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % 64, 0u);
        }
    }
}

TEST(DataBlock, zeroes_a_block_for_tests)
{
    DataBlock block = zeroed_data_block_for_testing(65536);
    ASSERT_NE(block, nullptr);
    // The odd step samples 17 bytes, from 0 to 65520, touching each 4096-byte stretch of the
    // block.
    for (uint64_t i = 0; i < 65536; i += 4095) {
        EXPECT_EQ(block[i], 0) << i;
    }
}

}
