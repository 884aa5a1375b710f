/*
 * Checks the support helpers by tables of input and expected result, and the bit set by one
 * sequence of calls. The tables lean on the edges: empty text, a lone sign, the two ends of the
 * 64-bit range and one step past them. A failing row prints its text.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/document_support.h"

namespace document {
namespace {

TEST(DocumentSupport, CxxAtoi)
{
    struct Case {
        std::string text;
        std::int64_t value;
    };
    std::int64_t const low = std::numeric_limits<std::int64_t>::min();
    std::int64_t const high = std::numeric_limits<std::int64_t>::max();
    // "- 5" gives 0 because white space is skipped before the sign, not after it. The row ending
    // in 807 is the largest value that fits; the one ending in 808 is clamped to it, but with a
    // minus sign is exact.
    std::vector<Case> const cases {
        { "  42px", 42 },
        { "-17", -17 },
        { "+0", 0 },
        { "", 0 },
        { "abc", 0 },
        { "-", 0 },
        { "\t\n 7", 7 },
        { "99999999999999999999", high },
        { "-99999999999999999999", low },
        { "-9223372036854775808", low },
        { "9223372036854775807", high },
        { "9223372036854775808", high },
        { "- 5", 0 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(cxx_atoi(c.text), c.value) << c.text;
    }
}

TEST(DocumentSupport, CursorKeywordsOnly)
{
    struct Case {
        std::string text;
        bool fallback;
        std::string shape;
    };
    std::vector<Case> const cases {
        { " Pointer ", false, "pointer" },
        { "", false, "auto" },
        { "pointer", true, "auto" },
        { "NOT-ALLOWED", false, "not-allowed" },
        { "url(x.png), pointer", false, "auto" },
        { "pointer\n{", false, "auto" },
        { "hand", false, "auto" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(cursor_keyword(c.text, c.fallback), c.shape) << c.text;
    }
}

TEST(DocumentSupport, BitSetGrows)
{
    BitSet set;
    EXPECT_EQ(set.insert(130), std::uint64_t(1) << 2);
    EXPECT_EQ(set.words().size(), 3u);
    EXPECT_EQ(set.words()[2], 4u);
    EXPECT_TRUE(set.contains(130));
    EXPECT_FALSE(set.contains(129));
    // Looking up a bit far past the three words answers false.
    EXPECT_FALSE(set.contains(100000));
}

}
}
