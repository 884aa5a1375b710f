/*
 * Checks how a declaration block is split, cleaned and reduced to the last declaration of each
 * name, first on small blocks and then on blocks of a hundred thousand declarations or more. The
 * last test covers the plain splitter, which keeps repeats.
 */
#include <string>

#include <gtest/gtest.h>

#include "css/declarations.h"

namespace css {
namespace {

using List = std::vector<CssDeclaration>;

TEST(CssDeclarations, BlocksSplitIntoCheckedDeclarations)
{
    struct Case {
        std::string_view text;
        List expected;
    };
    // "color: !important" survives with an empty value because the check for emptiness runs before
    // the suffix is removed, whereas "color:" is skipped.
    Case const cases[] = {
        { "COLOR: Red; color: blue", { { "color", "blue", false } } },
        { "a: 1; b: 2; a: 3", { { "b", "2", false }, { "a", "3", false } } },
        { "--Main-Gap: 4px", { { "--Main-Gap", "4px", false } } },
        { "color: red !IMPORTANT", { { "color", "red", true } } },
        { "color: !important", { { "color", "", true } } },
        { "color: red ! important", { { "color", "red ! important", false } } },
        { "content: 'a;b'; x: 1", { { "content", "'a;b'", false }, { "x", "1", false } } },
        { "background: url(a;b)", { { "background", "url(a;b)", false } } },
        { "color red; : red; color:; font size: 1; -: 1", {} },
        { "a:b:c", { { "a", "b:c", false } } },
        { ";;;", {} },
        { "", {} },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(css_parse_declarations(c.text), c.expected) << c.text;
    }
    // Name and value are both present, so it is the name check that refuses the 129 letters.
    EXPECT_TRUE(css_parse_declarations(std::string(129, 'a') + ": 1").empty());
}

// A hundred thousand declarations, distinct and repeated, keep each name's last one in the
// order of those last ones.
TEST(CssDeclarations, HundredThousandDeclarations)
{
    constexpr size_t n = 100'000;
    std::string distinct;
    std::string repeated;
    for (size_t i = 0; i < n; ++i) {
        distinct += "--p" + std::to_string(i) + ": " + std::to_string(i) + ";";
        repeated += "a: " + std::to_string(i) + "; b: x;";
    }
    // The second "--p0" removes the first and goes to the end, so the count stays n and "--p1"
    // comes first.
    auto const many = css_parse_declarations(distinct + "--p0: again");
    ASSERT_EQ(many.size(), n);
    EXPECT_EQ(many.front().name, "--p1");
    EXPECT_EQ(many.back(), (CssDeclaration { "--p0", "again", false }));
    EXPECT_EQ(css_parse_declarations(repeated), (List { { "a", std::to_string(n - 1), false }, { "b", "x", false } }));
}

TEST(CssDeclarations, SplitKeepsRepeatedNamesInTextOrder)
{
    EXPECT_EQ(css_split_declarations("color: red; color: blue"),
        (List { { "color", "red", false }, { "color", "blue", false } }));
}

}
}
