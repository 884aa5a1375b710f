/*
 * Pins down the cluster, space and boundary splitting with small tables of UTF-8 texts and
 * expected results. The first and last tests run flags through both rule sets, which differ on
 * purpose: letter spacing separates two regional indicators that line breaking keeps together.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/text_pieces.h"

namespace document {
namespace {

std::vector<std::string> strings(std::vector<std::string_view> const& pieces)
{
    // The views are copied into strings so that they can be compared directly with the expected
    // string lists.
    return { pieces.begin(), pieces.end() };
}

TEST(TextPieces, ClustersKeepMarksJoinersAndSplitIndicators)
{
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    std::string const acute = "\xCC\x81"; // U+0301
    std::string const zwj = "\xE2\x80\x8D";
    std::string const man = "\xF0\x9F\x91\xA8", woman = "\xF0\x9F\x91\xA9";
    std::string const flag_a = "\xF0\x9F\x87\xA6", flag_b = "\xF0\x9F\x87\xA7"; // regional indicators
    std::string const skin = "\xF0\x9F\x8F\xBB";
    // An emoji with a skin tone, and two emoji around a joiner, each stay one piece, while the two
    // indicators come apart.
    std::vector<Case> const cases {
        { "", {} },
        { "ab", { "a", "b" } },
        { "e" + acute + "x", { "e" + acute, "x" } },
        { man + zwj + woman + "!", { man + zwj + woman, "!" } },
        { flag_a + flag_b, { flag_a, flag_b } },
        { man + skin, { man + skin } },
        // A lead byte cut by the end takes what is left.
        { "a\xE2\x80", { "a", "\xE2\x80" } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(strings(split_clusters(c.text)), c.pieces) << c.text;
    }
}

TEST(TextPieces, SpacesAreOwnPieces)
{
    EXPECT_EQ(strings(split_at_spaces("ab cd")), (std::vector<std::string> { "ab", " ", "cd" }));
    EXPECT_EQ(strings(split_at_spaces("a\xC2\xA0 b")), (std::vector<std::string> { "a", "\xC2\xA0", " ", "b" }));
    EXPECT_TRUE(split_at_spaces("").empty());
    // The literal is split before "c" because a hex escape takes every hex digit that follows, and
    // `c` would become part of it. The two bytes of the no-break space count as one.
    EXPECT_EQ(count_spaces("a b\xC2\xA0"
                           "c"),
        2u);
}

TEST(TextPieces, ClusterBoundaries)
{
    struct Case {
        std::string text;
        std::vector<std::uint64_t> boundaries;
    };
    std::string const flag_a = "\xF0\x9F\x87\xA6", flag_b = "\xF0\x9F\x87\xA7";
    // Offsets are bytes: "a" with its two-byte accent ends at 3, and each indicator takes four
    // bytes, so a pair spans 8. The tab in the last case forces the decoding path, which must
    // agree with the printable one.
    std::vector<Case> const cases {
        { "", { 0 } },
        { "abc", { 0, 1, 2, 3 } },
        { "a\xCC\x81"
          "b",
            { 0, 3, 4 } },
        // Two flags of two indicators each stay whole.
        { flag_a + flag_b + flag_a + flag_b, { 0, 8, 16 } },
        // Three indicators: a pair and a lone one.
        { flag_a + flag_b + flag_a, { 0, 8, 12 } },
        // A stray continuation byte stands alone; a cut sequence is bytes of their own.
        { "\x80z", { 0, 1, 2 } },
        { "a\xF0\x9F", { 0, 1, 2, 3 } },
        { "x\tb", { 0, 1, 2, 3 } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(cluster_boundaries(c.text), c.boundaries) << c.text;
    }
}

}
}
