/*
 * Checks the text helpers together with the serialization and URL lookup of the tokens they
 * produce. Most tests walk a table of inputs and expected results. Token lists come from the real
 * parser, so a failure can also stem from tokenizing or grouping.
 */
#include <gtest/gtest.h>

#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/css/text_utilities.h"

namespace brindle::css {
namespace {

using Pieces = std::vector<std::string>;

TEST(TextUtilities, trims_sets_of_bytes_from_both_ends)
{
    struct Case {
        std::string_view text;
        std::string_view set;
        std::string_view expected;
    };
    // The set is a group of bytes, not a prefix or suffix: `--a--` with `-a` loses every byte,
    // since each is in the set.
    Case const cases[] = {
        { "   ", css_trim_set, "" },
        { " \t x \n\f", css_trim_set, "x" },
        { "", css_trim_set, "" },
        { "x y", css_trim_set, "x y" },
        { "--a--", "-a", "" },
        { "\"q\"", "\"'", "q" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trim_chars(c.text, c.set), c.expected);
    }
    std::vector<std::string> const texts = { " a ", "", "\tb\tc\n", "   " };
    EXPECT_EQ(trim_each(texts), (Pieces { "a", "", "b\tc", "" }));
}

TEST(TextUtilities, splits_at_delimiters_keeping_quoted_stretches_whole)
{
    struct Case {
        std::string_view text;
        std::string_view delimiters;
        std::optional<char> quote;
        Pieces expected;
    };
    // A quote may open in the middle of a piece: `x"y,z"w,v` splits only at the last comma.
    // Without a quote byte, `"` is an ordinary byte, so `a,"b,c",,d` gives four pieces instead of
    // three.
    Case const cases[] = {
        { "", ",", std::nullopt, {} },
        { "a  b", css_trim_set, std::nullopt, { "a", "b" } },
        { ",,a,,b,,", ",", std::nullopt, { "a", "b" } },
        { "a,\"b,c\",,d", ",", '"', { "a", "\"b,c\"", "d" } },
        { "a,\"b,c", ",", '"', { "a", "\"b,c" } },
        { "x\"y,z\"w,v", ",", '"', { "x\"y,z\"w", "v" } },
        { "a,\"b,c\",,d", ",", std::nullopt, { "a", "\"b", "c\"", "d" } },
        { "\"\"", ",", '"', { "\"\"" } },
        { "a b,c", " ,", std::nullopt, { "a", "b", "c" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_string(c.text, c.delimiters, c.quote), c.expected);
    }
}

TEST(TextUtilities, writes_tokens_back_as_text)
{
    auto values = parse_css_text("counter(x) [x] a b f(a,b) (c)", parse_component_values | parse_without_whitespace);
    // The indexes below rely on this count: `counter(x)`, `[x]`, `a`, `b`, `f(a,b)` and `(c)`,
    // with no whitespace between.
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(serialize_css_tokens(std::span<CssToken const>(values).first(1)), "counter(x)");
    EXPECT_EQ(values[1].to_text(), "[x]");
    // The second argument limits how many values are written; the -1 below writes the whole span.
    EXPECT_EQ(serialize_css_tokens(values, 2), "counter(x)[x]");
    EXPECT_EQ(serialize_css_tokens(std::span<CssToken const>(values).subspan(2, 2), -1, Spaced::Yes), "a b");
    // The spacing reaches inside functions and blocks.
    EXPECT_EQ(values[4].to_text(Spaced::Yes), "f(a , b)");
    EXPECT_EQ(values[4].to_text(), "f(a,b)");
    EXPECT_EQ(values[5].to_text(Spaced::Yes), "(c)");
    EXPECT_EQ(serialize_css_tokens(values, 0), "");
    // A string keeps its quotes and escapes as written.
    auto strings = parse_css_text("'a\\62 c'", parse_component_values);
    // In CSS `\62 ` with its space is an escape for `b`; the text must come back as written, not
    // as `'abc'`.
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0].to_text(), "'a\\62 c'");
}

TEST(TextUtilitiesDeathTest, refuses_a_count_beyond_the_list)
{
    auto values = parse_css_text("a b", parse_component_values);
    // The list holds three values, as the whitespace between `a` and `b` was kept, so 4 is one too
    // many.
    EXPECT_DEATH((void)serialize_css_tokens(values, 4), "");
}

TEST(TextUtilities, finds_the_url_of_url_values_only)
{
    struct Case {
        std::string_view text;
        std::optional<std::string> expected;
    };
    // Unquoted contents form a single URL token only after `url(`; `src(x)` is a function holding
    // an identifier and so gives no URL.
    Case const cases[] = {
        { "URL('x.png')", "x.png" },
        { "src(\" y \")", "y" },
        { "url(  x.png\t)", "x.png" },
        { "url('')", "" },
        { "url(x) ", "x" },
        { "src(x)", std::nullopt },
        { "url(a.png", "a.png" },
        { "url('a' 'b')", std::nullopt },
        { "image('a')", std::nullopt },
        { "'x.png'", std::nullopt },
        { "url(f('x'))", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto values = parse_css_text(c.text, parse_component_values);
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values[0].url_text(), c.expected);
    }
}

TEST(TextUtilities, parses_text_with_the_asked_options)
{
    struct Case {
        std::string_view text;
        std::uint32_t options;
        std::vector<std::int32_t> kinds;
    };
    Case const cases[] = {
        { "a b", 3, { kind_ident, kind_ident } },
        { "a b", 1, { kind_ident, kind_whitespace, kind_ident } },
        { "a b", 0, { kind_ident, kind_whitespace, kind_ident } },
        { "a b", 2, { kind_ident, kind_ident } },
        { "f( a ) [ b ]", 1, { kind_function, kind_whitespace, kind_bracket_block } },
        { "", 3, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto tokens = parse_css_text(c.text, c.options);
        // Only the outer list is collected: `f( a ) [ b ]` gives three kinds, its inner spaces
        // lying within the function and the block.
        std::vector<std::int32_t> kinds;
        for (auto const& token : tokens) {
            kinds.push_back(token.kind);
        }
        EXPECT_EQ(kinds, c.kinds);
    }
    // Whitespace goes at every depth.
    auto nested = parse_css_text("f( a , g( b ) )", 3);
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0].to_text(), "f(a,g(b))");
    // Without component values the function's contents stay flat.
    EXPECT_EQ(parse_css_text("f( a )", 0).size(), 5u);
    // NUL becomes U+FFFD before tokenizing; `tokenize_css` takes the text as it is.
    auto replaced = parse_css_text(std::string_view("a\0b", 3), 3);
    // The view is given its length because one built from the bare literal would end at the NUL.
    // U+FFFD may stand in a name, so one identifier comes out.
    ASSERT_EQ(replaced.size(), 1u);
    // The literal is split before `b`, which would otherwise be read as another hex digit of
    // `\xBD`.
    EXPECT_EQ(replaced[0].text.str(),
        "a\xEF\xBF\xBD"
        "b");
    auto flat = tokenize_css("a  b");
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[1].source_text.str(), "  ");
}

}
}
