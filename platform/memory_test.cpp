#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/memory.h"

namespace {

TEST(PlatformMemory, huge_page_advice_leaves_the_contents_and_skips_blocks_without_an_aligned_stretch)
{
    constexpr std::size_t two_mib = 2 * 1024 * 1024;
    auto* block = static_cast<unsigned char*>(std::aligned_alloc(two_mib, 3 * two_mib));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5a, 3 * two_mib);

    // Less than one aligned 2 MiB stretch: nothing to advise.
    EXPECT_FALSE(platform::advise_huge_pages(block + 1, two_mib));
    EXPECT_FALSE(platform::advise_huge_pages(block, two_mib - 1));
    // A kernel without transparent huge pages may decline; either answer keeps the bytes.
    (void)platform::advise_huge_pages(block + 1, 3 * two_mib - 1);
    for (std::size_t i = 0; i < 3 * two_mib; i += 4093) {
        ASSERT_EQ(block[i], 0x5a) << i;
    }
    std::free(block);
}

}
