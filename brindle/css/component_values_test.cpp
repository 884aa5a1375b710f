/*
 * Checks how text becomes nested component values and how the helpers on those values behave. Most
 * tests run text through `values_of`, which tokenizes it into a flat list and then folds that
 * list, and many compare the string from `dump` or the nesting counted by `depth_of`. Folding
 * starts from a stored list here, so it takes the cursor's list path, not its direct reading from
 * a tokenizer.
 */
#include <gtest/gtest.h>

#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"

namespace brindle::css {
namespace {

CssTokenList values_of(std::string_view text)
{
    auto tokens = CssTokenizer(preprocess_css_text(text)).run();
    consume_component_values(tokens);
    return tokens;
}

// Tree dump: kind[text]{children}.
std::string dump(CssTokenList const& tokens)
{
    std::string out;
    for (auto const& t : tokens) {
        if (!out.empty()) {
            out += ' ';
        }
        out += std::to_string(t.kind);
        if (!t.text.empty()) {
            out += '[' + t.text + ']';
        }
        // An empty block still prints its braces, as "f(" shows with "-100[f]{}". Block kinds are
        // -100 minus the opener's code, so "(" (40) prints as -140.
        if (t.has_children()) {
            out += '{' + dump(t.children) + '}';
        }
    }
    return out;
}

TEST(ComponentValues, fold_functions_and_blocks_as_the_standard_does)
{
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // In the first case the ")" doesn't match the open "[", so it stays inside as a plain 41, and
    // the end of the input closes both the block and the function.
    Case const cases[] = {
        { "a(b[c)d]", "-100[a]{-20[b] -191{-20[c] 41 -20[d]}}" },
        { "{ x", "-223{32 -20[x]}" },
        { "}", "125" },
        { "(a) [b] {c}", "-140{-20[a]} 32 -191{-20[b]} 32 -223{-20[c]}" },
        { "f(", "-100[f]{}" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(dump(values_of(c.input)), c.expected);
    }
}

std::size_t depth_of(CssToken const& token)
{
    std::size_t depth = 0;
    auto const* current = &token;
    while (current->has_children()) {
        ++depth;
        if (current->children.empty()) {
            break;
        }
        current = &current->children[0];
    }
    return depth;
}

TEST(ComponentValues, cut_nesting_at_128_levels)
{
    // 128 blocks open normally; the 129th meets the limit and comes out empty, its "x" skipped. It
    // still counts as a level, hence 129 below.
    std::string text(129, '(');
    text += "x";
    text += std::string(129, ')');
    text += "y";
    auto values = values_of(text);
    // The skip must take exactly one ")", leaving 128 for the blocks still open; otherwise "y"
    // would not be the second of two top-level values.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(depth_of(values[0]), 129u);
    EXPECT_EQ(values[1].text, "y");
}

TEST(ComponentValues, survive_100000_open_blocks_without_deep_recursion)
{
    for (char opener : { '(', '[', '{' }) {
        // None of these blocks is closed: past the limit, the skip keeps the expected closers in a
        // vector, not in nested calls, until the input ends.
        std::string text(100000, opener);
        auto values = values_of(text);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(depth_of(values[0]), 129u);
    }
    std::string functions;
    for (int i = 0; i < 100000; ++i) {
        functions += "f(";
    }
    auto values = values_of(functions);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(depth_of(values[0]), 129u);
}

TEST(ComponentValues, drop_whitespace_at_every_depth)
{
    struct Case {
        std::string_view input;
        KeepComparisonSpaces keep;
        std::string_view expected;
    };
    // A space stays only with "<" or ">" before it and "=" right after it, so in the first case
    // the spaces before "<" and "5" go.
    Case const cases[] = {
        { "width < = 5", KeepComparisonSpaces::Yes, "-20[width] 60 32 61 -12" },
        { "width <= 5", KeepComparisonSpaces::Yes, "-20[width] 60 61 -12" },
        { "width < = 5", KeepComparisonSpaces::No, "-20[width] 60 61 -12" },
        { "( a ( b ) )", KeepComparisonSpaces::No, "-140{-20[a] -140{-20[b]}}" },
        { "( < = )", KeepComparisonSpaces::Yes, "-140{60 32 61}" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto values = values_of(c.input);
        drop_whitespace_tokens(values, c.keep);
        EXPECT_EQ(dump(values), c.expected);
    }
}

TEST(ComponentValues, the_two_whitespace_strategies_differ_only_as_described)
{
    // "<", ws, comment, ws, "=": in place, the second whitespace's nearest kept neighbour
    // on the left is "<", so it stays.
    auto short_values = values_of("< /**/ =");
    // The comment makes no token but splits the whitespace in two. The first goes because
    // whitespace, not "=", follows it.
    ASSERT_EQ(short_values.size(), 4u);
    drop_whitespace_tokens(short_values, KeepComparisonSpaces::Yes);
    EXPECT_EQ(dump(short_values), "60 32 61");

    std::string long_text;
    // 30 pairs and the last four tokens make 64, above the limit of 50 for working in place.
    for (int i = 0; i < 30; ++i) {
        long_text += "a ";
    }
    long_text += "< /**/ =";
    auto long_values = values_of(long_text);
    ASSERT_GT(long_values.size(), 50u);
    drop_whitespace_tokens(long_values, KeepComparisonSpaces::Yes);
    // Rebuilt: the second whitespace's preceding token is the first whitespace, so it goes.
    EXPECT_EQ(long_values.back().kind, '=');
    EXPECT_EQ(long_values[long_values.size() - 2].kind, '<');
}

TEST(CssToken, lowers_idents_and_finds_var)
{
    auto values = values_of("COLOR --MyVar - 'x'");
    drop_whitespace_tokens(values);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].ident_lower(), "color");
    EXPECT_EQ(values[1].ident_lower(), "--MyVar");
    EXPECT_EQ(values[2].ident_lower(), "");
    EXPECT_EQ(values[3].ident_lower(), "");
    EXPECT_EQ(values_of("x")[0].ident_lower(), "x");

    EXPECT_TRUE(tokens_contain_var(values_of("calc(1px + VAR(--x))")));
    EXPECT_TRUE(tokens_contain_var(values_of("[var(--y)]")));
    EXPECT_FALSE(tokens_contain_var(values_of("variable(1)")));
    EXPECT_FALSE(tokens_contain_var({}));
}

// Every byte value at every place of texts on both sides of the eight-byte reads.
TEST(CssToken, finds_ascii_capitals_anywhere)
{
    for (std::size_t size = 1; size <= 20; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            for (int value = 0; value < 256; ++value) {
                std::string text(size, 'a');
                text[at] = static_cast<char>(value);
                bool capital = value >= 'A' && value <= 'Z';
                if (has_ascii_upper(text) != capital) {
                    ADD_FAILURE() << "size " << size << " at " << at << " byte " << value;
                    return;
                }
            }
        }
    }
    EXPECT_FALSE(has_ascii_upper(""));
    // These bytes border on the capitals: "@" and "[" lie just outside A to Z, and 0xC1 and 0xDA
    // are "A" and "Z" with the high bit set.
    EXPECT_FALSE(has_ascii_upper("\x80\xC1\xDA\xFF@[`{"));
}

TEST(CssToken, reads_url_values_and_any_values)
{
    EXPECT_EQ(values_of("url( a.png )")[0].url_value(), "a.png");
    EXPECT_EQ(values_of("url('b.png')")[0].url_value(), "b.png");
    EXPECT_EQ(values_of("SRC(' c ')")[0].url_value(), "c");
    EXPECT_EQ(values_of("foo('c')")[0].url_value(), std::nullopt);
    EXPECT_EQ(values_of("'c'")[0].url_value(), std::nullopt);

    EXPECT_TRUE(css_is_any_value(values_of("a (b)")));
    EXPECT_FALSE(css_is_any_value(values_of("")));
    EXPECT_FALSE(css_is_any_value(values_of("a ] b")));
    EXPECT_FALSE(css_is_any_value(values_of("a () b")));
    // The newline turns the string into a bad string, which must be found two levels down.
    EXPECT_FALSE(css_is_any_value(values_of("(f('x\n))")));

    auto groups = css_component_values_collect(values_of(",a,(b,c),"));
    // Three top-level commas make four groups, the outer two empty; the comma inside the
    // parentheses splits nothing.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_TRUE(groups[0].empty());
    EXPECT_EQ(groups[2].size(), 1u);
    EXPECT_TRUE(groups[3].empty());
    EXPECT_EQ(css_component_values_collect({}).size(), 1u);

    EXPECT_EQ(serialize_css_tokens(values_of("a( b ) [c]"), -1), "a( b ) [c]");
    EXPECT_EQ(serialize_css_tokens(values_of("a b"), 1), "a");
    EXPECT_EQ(trim_chars("  x y\n", css_trim_set), "x y");
}

}
}
