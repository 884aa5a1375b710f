/*
 * Tests the life of a CSS length: parsing from component values, resolving against font and
 * viewport, and evaluating to pixels. Small builders make lengths and calc() trees by hand, so
 * evaluation is tested apart from the parser; later tests go through the tokenizer with value_of.
 * Most tests walk a table of cases under SCOPED_TRACE, which names the failing row. Trees are
 * shared between lengths and are not changed in place, so several tests compare tree pointers as
 * well as values.
 */
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "brindle/css/text_utilities.h"
#include "brindle/css_length/css_length.h"

namespace brindle::css_length {
namespace {

// Leaves kind at its default, which evaluates as a single value.
CalcExpr leaf(float value, std::uint32_t unit)
{
    CalcExpr node;
    node.value = value;
    node.unit = unit;
    return node;
}

// signs runs parallel to children, one entry for each term. Both are 1 here, so a test that needs
// a subtraction passes a negative leaf or parses a text.
CalcExpr sum(CalcExpr a, CalcExpr b)
{
    CalcExpr node;
    node.kind = CalcKind::Sum;
    node.children = { std::move(a), std::move(b) };
    node.signs = { 1, 1 };
    return node;
}

// The tree is held as a shared pointer to const, so copies of the length point at one tree and
// resolving has to build a new one rather than edit it.
CssLength calc_length(CalcExpr tree)
{
    CssLength length;
    length.unit = unit_calc;
    length.calc = std::make_shared<CalcExpr const>(std::move(tree));
    return length;
}

// Goes around the parser, so tests can use values and units it would not produce, such as a NaN or
// a unit index with no name.
CssLength plain(float value, std::uint32_t unit)
{
    CssLength length;
    length.value = value;
    length.unit = unit;
    return length;
}

// The viewport is 800 by 600 and the root font size is 20, so 10vw is 80, 10vh is 60 and 2rem is
// 40. There is no container behind this converter.
LengthConverter const converter { nullptr, 800, 600, 20 };
// The three metrics differ from each other and from the root size, so mixing up em, ex, ch and rem
// changes a result.
FontMetrics const font { .font_size = 16, .x_height = 8, .ch_width = 9 };

TEST(CssLength, resolves_plain_units_from_font_and_viewport)
{
    struct Case {
        float value;
        std::uint32_t unit;
        float expected_px;
    };
    // Absolute units rest on 96 pixels to the inch: 12pt is 12 * 96 / 72 = 16. vmin takes the
    // smaller viewport side, 10% of 600 = 60, and vmax the larger, 10% of 800 = 80. A bare number
    // is read as pixels, and the last row checks that a huge length stops at the limit.
    Case const cases[] = {
        { 2, unit_em, 32 },
        { 2, unit_ex, 16 },
        { 1, unit_in, 96 },
        { 12, unit_pt, 16 },
        { 1, unit_pc, 16 },
        { 2.54f, unit_cm, 96 },
        { 10, unit_vw, 80 },
        { 10, unit_vh, 60 },
        { 10, unit_vmin, 60 },
        { 10, unit_vmax, 80 },
        { 2, unit_rem, 40 },
        { 2, unit_ch, 18 },
        { 5, unit_px, 5 },
        { 5, unit_none, 5 },
        { 1e9f, unit_px, length_clamp_limit },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.unit);
        auto length = plain(c.value, c.unit);
        CssLength::resolve_with_font(converter, length, font);
        EXPECT_EQ(length.unit, unit_px);
        // The tolerance is for units such as cm, whose factor has no exact float value.
        EXPECT_NEAR(length.value, c.expected_px, 1e-3);
    }
}

TEST(CssLength, unit_to_px_converts_every_unit_with_the_container_and_the_base)
{
    css::DefaultDocumentContainer container;
    LengthConverter const with_container { &container, 800, 600, 20 };
    // An x_height of 7 is not half the font size, so 1ex has to come from the metric: a rule of
    // half an em would give 8.
    FontMetrics const metrics { .font_size = 16, .x_height = 7, .ch_width = 9 };
    struct Case {
        float value;
        std::uint32_t unit;
        float base;
        float expected_px;
    };
    // A percentage is taken of the base, so 50% is 0 with base 0 and 150 with base 300. Too large
    // values stop at plus or minus 33554432 and a NaN becomes 0. The last row uses a unit index
    // past the named ones, and its value comes back unchanged.
    Case const cases[] = {
        { 1, unit_in, 0, 96 },
        { 2.54f, unit_cm, 0, 96 },
        { 10, unit_mm, 0, 37.795277f },
        { 1, unit_pc, 0, 16 },
        { 3, unit_pt, 0, 4 },
        { 2, unit_em, 0, 32 },
        { 3, unit_rem, 0, 60 },
        { 1, unit_ch, 0, 9 },
        { 1, unit_ex, 0, 7 },
        { 50, unit_vmin, 0, 300 },
        { 50, unit_vmax, 0, 400 },
        { 50, unit_percentage, 0, 0 },
        { 50, unit_percentage, 300, 150 },
        { 1e10f, unit_px, 0, 33554432 },
        { -1e10f, unit_px, 0, -33554432 },
        { std::numeric_limits<float>::quiet_NaN(), unit_px, 0, 0 },
        { 7, 17, 0, 7 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " unit " << c.unit);
        EXPECT_NEAR(
            CssLength::unit_to_px(with_container, plain(c.value, c.unit), metrics, c.base), c.expected_px, 1e-3);
    }
    // The keyword flag outranks the number and unit, so a 5px value marked as a keyword converts
    // to 0.
    CssLength keyword = plain(5, unit_px);
    keyword.predefined = 1;
    EXPECT_EQ(CssLength::unit_to_px(with_container, keyword, metrics, 100), 0);
    // The em terms of a calc() tree take the same metrics, its percentages the same base.
    auto length = calc_length(sum(leaf(50, unit_percentage), leaf(2, unit_em)));
    // 50% of 100 is 50 and 2em is 32, which gives 82.
    EXPECT_FLOAT_EQ(CssLength::unit_to_px(with_container, length, metrics, 100), 82);
    // The calc unit without a tree counts as 0, so the conversion must check the pointer before
    // following it.
    CssLength no_tree;
    no_tree.unit = unit_calc;
    EXPECT_EQ(CssLength::unit_to_px(with_container, no_tree, metrics, 100), 0);
}

// A percentage has to survive font resolution because its base is not an argument of
// resolve_with_font. A keyword is passed over even when its unit is one that would otherwise be
// converted, here em.
TEST(CssLength, leaves_percentages_and_keywords_alone)
{
    auto percentage = plain(50, unit_percentage);
    CssLength::resolve_with_font(converter, percentage, font);
    EXPECT_EQ(percentage.unit, unit_percentage);
    EXPECT_EQ(percentage.value, 50);

    auto keyword = plain(3, unit_em);
    keyword.predefined = 1;
    CssLength::resolve_with_font(converter, keyword, font);
    EXPECT_EQ(keyword.unit, unit_em);
    EXPECT_EQ(keyword.predefined, 1);
}

TEST(CssLength, folds_calc_to_pixels_unless_a_percentage_remains)
{
    // calc(10px + 2em) becomes 42px with no tree.
    auto length = calc_length(sum(leaf(10, unit_px), leaf(2, unit_em)));
    CssLength::resolve_with_font(converter, length, font);
    EXPECT_EQ(length.unit, unit_px);
    EXPECT_FLOAT_EQ(length.value, 42);
    EXPECT_FALSE(length.calc);

    // calc(50% + 1em) stays calc() with a new tree; the old tree is unchanged.
    auto mixed = calc_length(sum(leaf(50, unit_percentage), leaf(1, unit_em)));
    // This second reference keeps the old tree alive, so the pointer comparison is meaningful and
    // its leaves can still be read after resolving.
    auto old_tree = mixed.calc;
    CssLength::resolve_with_font(converter, mixed, font);
    EXPECT_EQ(mixed.unit, unit_calc);
    ASSERT_TRUE(mixed.calc);
    // The old tree may be shared with other lengths, so the em leaf is converted in a new tree.
    // Converting it in place would change those lengths too.
    EXPECT_NE(mixed.calc, old_tree);
    EXPECT_EQ(mixed.calc->children[1].unit, unit_px);
    EXPECT_FLOAT_EQ(mixed.calc->children[1].value, 16);
    EXPECT_EQ(old_tree->children[1].unit, unit_em);

    // calc(50% + 10px) keeps the very same tree.
    auto shared = calc_length(sum(leaf(50, unit_percentage), leaf(10, unit_px)));
    auto shared_tree = shared.calc;
    CssLength::resolve_with_font(converter, shared, font);
    // No leaf needs a font or viewport here, so the length keeps its pointer and no copy is made.
    EXPECT_EQ(shared.calc, shared_tree);
}

TEST(CssLength, clamps_and_zeroes_calc_results)
{
    struct Case {
        float value;
        float expected;
    };
    // A finite result beyond the range stops at the limit, while infinity and NaN become 0.
    // Infinity therefore does not end up at the limit.
    Case const cases[] = {
        { 100000000, length_clamp_limit },
        { -100000000, -length_clamp_limit },
        { std::numeric_limits<float>::infinity(), 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto length = calc_length(leaf(c.value, unit_px));
        CssLength::resolve_with_font(converter, length, font);
        EXPECT_EQ(length.unit, unit_px);
        EXPECT_EQ(length.value, c.expected);
    }
    // A calc length without a tree still ends as a plain 0px, so code that runs after resolving
    // does not meet the calc unit with a null pointer.
    CssLength no_tree;
    no_tree.unit = unit_calc;
    CssLength::resolve_with_font(converter, no_tree, font);
    EXPECT_EQ(no_tree.unit, unit_px);
    EXPECT_EQ(no_tree.value, 0);
}

TEST(CssLength, evaluates_min_max_clamp_and_products)
{
    CalcExpr min_node;
    min_node.kind = CalcKind::Min;
    min_node.children = { leaf(5, unit_px), leaf(3, unit_px), leaf(4, unit_px) };
    EXPECT_EQ(CssLength::to_px(min_node, 0, nullptr), 3);
    CalcExpr clamp_node;
    clamp_node.kind = CalcKind::Clamp;
    // The children are the lower bound, the wanted value and the upper bound, in that order.
    // Against 100 the middle one is 50, which the upper bound cuts to 30.
    clamp_node.children = { leaf(10, unit_px), leaf(50, unit_percentage), leaf(30, unit_px) };
    EXPECT_EQ(CssLength::to_px(clamp_node, 100, nullptr), 30);
    CalcExpr product;
    product.kind = CalcKind::Product;
    // A product node keeps its numeric factor in value and has the length as its child: 0.5 * 10 =
    // 5.
    product.value = 0.5f;
    product.children = { leaf(10, unit_px) };
    EXPECT_EQ(CssLength::to_px(product, 0, nullptr), 5);
    EXPECT_EQ(CssLength::number_value(calc_length(product)), 5);
}

TEST(CssLength, parses_lengths_for_media_features)
{
    css::CssToken dimension;
    dimension.kind = css::kind_dimension;
    dimension.number = 100;
    // Unit names match in any case, and "dpi" below is refused because it is no length unit.
    dimension.text = "PX";
    CssLength length;
    EXPECT_TRUE(parse_css_length(length, dimension, length_kind_length));
    EXPECT_EQ(length.unit, unit_px);
    dimension.text = "dpi";
    EXPECT_FALSE(parse_css_length(length, dimension, length_kind_length));
    // A bare number can stand for a length when it is zero, which is why the same token is refused
    // once its number is 100.
    css::CssToken number;
    number.kind = css::kind_number;
    EXPECT_TRUE(parse_css_length(length, number, length_kind_length));
    number.number = 100;
    EXPECT_FALSE(parse_css_length(length, number, length_kind_length));
    // Refused because the kinds passed allow lengths without percentages.
    css::CssToken percentage;
    percentage.kind = css::kind_percentage;
    EXPECT_FALSE(parse_css_length(length, percentage, length_kind_length));
}

// The one component value of `text`.
css::CssToken value_of(std::string_view text)
{
    auto tokens = css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
    EXPECT_EQ(tokens.size(), 1u) << text;
    // The size check above does not stop the test, so an empty result must give a default token
    // instead of reading past the end.
    return tokens.empty() ? css::CssToken {} : tokens[0];
}

// A calc() text of `terms` terms of 1px joined by "+".
std::string long_sum(std::size_t terms)
{
    std::string text = "calc(1px";
    // Counts from 1 because the first term is already in the text: three terms give calc(1px + 1px
    // + 1px).
    for (std::size_t i = 1; i < terms; ++i) {
        text += " + 1px";
    }
    return text + ")";
}

// calc(1px) inside `blocks` parenthesis blocks inside the calc().
std::string nested_blocks(std::size_t blocks)
{
    // Two blocks give calc(((1px))), with the outermost pair belonging to the calc() itself.
    return "calc(" + std::string(blocks, '(') + "1px" + std::string(blocks, ')') + ")";
}

// Only the first entry is 1px and the others are 2px, so the minimum is 1 for any number of
// entries.
std::string min_of(std::size_t entries)
{
    std::string text = "min(1px";
    for (std::size_t i = 1; i < entries; ++i) {
        text += ", 2px";
    }
    return text + ")";
}

// The math functions are accepted only when both of these kinds are allowed, so most cases use
// this pair.
constexpr std::uint32_t any_length = length_kind_length | length_kind_percentage;

TEST(CssLength, parses_numbers_percentages_dimensions_and_calc_of_the_allowed_kinds)
{
    // A refused row ends its checks after the parse result, so its unit and value are fillers.
    struct Case {
        std::string text;
        std::uint32_t kinds;
        bool accepted;
        std::uint32_t unit;
        // The value of a plain length, or what a calc() tree evaluates to against 200.
        float value;
    };
    // A bare number passes as a length when it is zero or very near it: 0.00005 does, 5 does not.
    // An integer is judged by how it is written, so 3.0 and 3e0 are refused. Non-negative kinds
    // refuse -1px but accept calc(0px - 1px), whose result is -1, since the sign of a calc() is
    // not checked when parsing. Inside a sum a bare number counts as pixels, so 10px + 5 is 15,
    // yet calc(5) alone is refused. Against 200, max(1px, 30%, 5px) is 60.
    Case const cases[] = {
        { "0", length_kind_length, true, unit_none, 0 },
        { "5", length_kind_length, false, 0, 0 },
        { "0.00005", length_kind_length, true, unit_none, 0.00005f },
        { "-0", length_kind_length | length_kind_non_negative, true, unit_none, 0 },
        { "-1px", 19, false, 0, 0 },
        { "-5%", 19, false, 0, 0 },
        { "calc(0px - 1px)", 19, true, unit_calc, -1 },
        { "50%", length_kind_percentage, true, unit_percentage, 50 },
        { "50%", length_kind_length, false, 0, 0 },
        { "5PX", length_kind_length, true, unit_px, 5 },
        { "2em", length_kind_length, true, unit_em, 2 },
        { "5Q", length_kind_length, false, 0, 0 },
        { "5none", length_kind_length, false, 0, 0 },
        { "5-bn-calc", length_kind_length, false, 0, 0 },
        { "5px", length_kind_percentage | length_kind_number, false, 0, 0 },
        { "3", length_kind_integer, true, unit_none, 3 },
        { "3.0", length_kind_integer, false, 0, 0 },
        { "3e0", length_kind_integer, false, 0, 0 },
        { "3.5", length_kind_number | length_kind_integer, false, 0, 0 },
        { "3.5", length_kind_number, true, unit_none, 3.5f },
        { "-3", length_kind_number | length_kind_non_negative, false, 0, 0 },
        { "auto", any_length, false, 0, 0 },
        { "'x'", any_length, false, 0, 0 },
        // calc() needs lengths and percentages both.
        { "calc(1px + 2px)", length_kind_length, false, 0, 0 },
        { "calc(1px + 2px)", length_kind_length | length_kind_non_negative, false, 0, 0 },
        { "calc(1px + 2px)", any_length, true, unit_calc, 3 },
        { "CALC(1PX)", any_length, true, unit_calc, 1 },
        { "calc(50% - 10px)", any_length, true, unit_calc, 90 },
        { "calc(10px + 5)", any_length, true, unit_calc, 15 },
        { "calc(5)", any_length, false, 0, 0 },
        { "calc(2 * 0)", any_length, false, 0, 0 },
        { "calc(6 / 2)", any_length, false, 0, 0 },
        { "min(1px)", any_length, true, unit_calc, 1 },
        { "max(1px, 30%, 5px)", any_length, true, unit_calc, 60 },
        { "clamp(1px, 2px)", any_length, false, 0, 0 },
        { "clamp(1px, 50%, 20px)", any_length, true, unit_calc, 20 },
        { "calc(10px / 0)", any_length, false, 0, 0 },
        { "calc(10px / 1px)", any_length, false, 0, 0 },
        { "calc(1px * 2px)", any_length, false, 0, 0 },
        { "calc(2 * 3px * 4)", any_length, true, unit_calc, 24 },
        { "calc(10px / 4)", any_length, true, unit_calc, 2.5f },
        { "calc(6 / 2 * 1px)", any_length, true, unit_calc, 3 },
        { "calc((1px + 2px) * 2 - min(10%, 3px))", any_length, true, unit_calc, 3 },
        { "calc(1px -2px)", any_length, false, 0, 0 },
        { "calc(1px + )", any_length, false, 0, 0 },
        { "calc()", any_length, false, 0, 0 },
        { "calc(1px 2px)", any_length, false, 0, 0 },
        { "calc(1px + auto)", any_length, false, 0, 0 },
        { "calc(1px + [2px])", any_length, false, 0, 0 },
        { "calc(1px + foo(2px))", any_length, false, 0, 0 },
        { "calc(1Q)", any_length, false, 0, 0 },
        { "min(1px,,2px)", any_length, false, 0, 0 },
        { "min(1px,)", any_length, false, 0, 0 },
        { "min(1px 2px)", any_length, false, 0, 0 },
        { "var(--x)", any_length, false, 0, 0 },
        { min_of(32), any_length, true, unit_calc, 1 },
        { min_of(33), any_length, false, 0, 0 },
        // 127 terms make 128 nodes with their sum; 128 make 129.
        { long_sum(127), any_length, true, unit_calc, 127 },
        { long_sum(128), any_length, false, 0, 0 },
        // The operand inside 15 blocks lies inside 16 with the calc().
        { nested_blocks(15), any_length, true, unit_calc, 1 },
        { nested_blocks(16), any_length, false, 0, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto token = value_of(c.text);
        CssLength length;
        // A wrong verdict ends the whole test, because the checks below have no meaning for a
        // length that was not parsed.
        ASSERT_EQ(parse_css_length(length, token, c.kinds), c.accepted);
        if (!c.accepted) {
            continue;
        }
        EXPECT_EQ(length.unit, c.unit);
        EXPECT_EQ(length.predefined, 0);
        if (c.unit == unit_calc) {
            ASSERT_TRUE(length.calc);
            // The accepted trees in this table hold just pixels, percentages and bare numbers, so
            // they evaluate without a font or viewport context.
            EXPECT_FLOAT_EQ(CssLength::to_px(*length.calc, 200, nullptr), c.value);
        } else {
            EXPECT_FALSE(length.calc);
            EXPECT_FLOAT_EQ(length.value, c.value);
        }
    }
}

TEST(CssLength, builds_calc_trees_of_the_grammar)
{
    // Returns its own reference to the tree, which outlives the local length. A refused text
    // yields a null pointer.
    auto tree_of = [](std::string_view text) {
        CssLength length;
        EXPECT_TRUE(parse_css_length(length, value_of(text), any_length)) << text;
        return length.calc;
    };
    // 2 * 3px * 4: one product of factor 8.
    auto product = tree_of("calc(2 * 3px * 4)");
    ASSERT_TRUE(product);
    EXPECT_EQ(product->kind, CalcKind::Product);
    EXPECT_FLOAT_EQ(product->value, 8);
    ASSERT_EQ(product->children.size(), 1u);
    EXPECT_EQ(product->children[0].unit, unit_px);
    EXPECT_FLOAT_EQ(product->children[0].value, 3);
    auto divided = tree_of("calc(10px / 4)");
    EXPECT_EQ(divided->kind, CalcKind::Product);
    // Division is stored as multiplication by the reciprocal, 1 / 4 = 0.25, so there is no
    // separate node kind for it.
    EXPECT_FLOAT_EQ(divided->value, 0.25f);
    // A sum keeps its terms in order with their signs; a block adds no node.
    auto sum = tree_of("calc(1px - (2em + 3%) + 4vw)");
    ASSERT_EQ(sum->kind, CalcKind::Sum);
    ASSERT_EQ(sum->children.size(), 3u);
    // The minus sign is kept beside the subtree and not pushed into it: the block keeps 2em + 3%
    // as written and carries -1 as a whole.
    EXPECT_EQ(sum->signs, (std::vector<std::int8_t> { 1, -1, 1 }));
    EXPECT_EQ(sum->children[1].kind, CalcKind::Sum);
    EXPECT_EQ(sum->children[2].unit, unit_vw);
    // The six nodes are the outer sum, 1px, the inner sum, 2em, 3% and 4vw.
    EXPECT_EQ(CalcExpr::node_count(*sum), 6u);
    auto clamp = tree_of("clamp(1px, calc(2px), 3px)");
    EXPECT_EQ(clamp->kind, CalcKind::Clamp);
    // A nested calc() adds no node of its own, so the middle child is the 2px leaf directly.
    EXPECT_EQ(clamp->children[1].kind, CalcKind::Value);
    // The font and viewport units go through the converter.
    LengthConverter const metrics { nullptr, 800, 600, 20 };
    FontMetrics const font_metrics { .font_size = 16, .x_height = 8, .ch_width = 9 };
    ResolutionContext context { metrics, font_metrics };
    // 2em is 32, 3% of 100 is 3 and 4vw is 32, so the sum is 1 - 35 + 32 = -2.
    EXPECT_FLOAT_EQ(CssLength::to_px(*sum, 100, &context), 1 - (32 + 3) + 32);
}

TEST(CssLength, a_refused_text_leaves_the_target_as_it_was)
{
    CssLength length;
    ASSERT_TRUE(parse_css_length(length, value_of("calc(1px + 50%)"), any_length));
    // Holding the tree here means an equal pointer after a refusal proves that it was not swapped
    // for another.
    auto tree = length.calc;
    // The texts fail for different reasons: a product of two lengths, an unknown unit, a sign that
    // is not allowed, a keyword without a list and a missing last entry. "min(1px,)" begins with a
    // valid entry, so the target may be written only after the whole text has been accepted.
    for (std::string_view text : { "calc(1px * 2px)", "5Q", "-1px", "auto", "min(1px,)" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_css_length(length, value_of(text), any_length | length_kind_non_negative));
        EXPECT_EQ(length.calc, tree);
        EXPECT_EQ(length.unit, unit_calc);
    }
    // An accepted one replaces the tree.
    ASSERT_TRUE(parse_css_length(length, value_of("2px"), any_length));
    EXPECT_FALSE(length.calc);
    EXPECT_EQ(length.unit, unit_px);
}

TEST(CssLength, reads_keywords_whatever_the_kinds)
{
    std::string_view const keywords[] = { "auto", "none", "-moz-x" };
    struct Case {
        std::string_view text;
        std::uint32_t kinds;
        std::optional<std::int32_t> index;
    };
    // Kinds of 0 allow no numeric value at all, which shows that keywords are matched
    // independently of them. "autos" checks that the whole name must match, not a prefix. A
    // missing index means the parse is expected to fail.
    Case const cases[] = {
        { "auto", 0, 0 },
        { "AUTO", length_kind_number, 0 },
        { "None", any_length, 1 },
        { "-MOZ-X", 0, 2 },
        { "autos", any_length, std::nullopt },
        { "5px", 0, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        CssLength length;
        // A unit set beforehand shows whether reading a keyword touches it.
        length.unit = unit_em;
        ASSERT_EQ(parse_css_length(length, value_of(c.text), c.kinds, keywords), c.index.has_value());
        if (c.index) {
            EXPECT_EQ(length.predefined, 1);
            EXPECT_EQ(CssLength::keyword_index(length), *c.index);
            // The unit stays as it was.
            EXPECT_EQ(length.unit, unit_em);
            // The stored index must not leak out as a number: "none" has index 1 and still reads
            // as 0.
            EXPECT_EQ(CssLength::number_value(length), 0);
        }
    }
    // No list, no keyword.
    CssLength length;
    EXPECT_FALSE(parse_css_length(length, value_of("auto"), any_length));
    // The keyword lookup the value parsers share.
    EXPECT_EQ(token_keyword_index(value_of("NONE"), keywords), 1u);
    // The third argument is an offset added to the position found: "none" is at 1, so the result
    // is 10 + 1 = 11.
    EXPECT_EQ(token_keyword_index(value_of("none"), keywords, 10), 11u);
    EXPECT_EQ(token_keyword_index(value_of("--auto"), keywords), std::nullopt);
    // A quoted string is not an identifier, so it does not match even though its text is the same.
    EXPECT_EQ(token_keyword_index(value_of("'auto'"), keywords), std::nullopt);
    EXPECT_EQ(token_keyword_index(value_of("x"), {}), std::nullopt);
}

TEST(CssLength, evaluates_and_clamps_without_font_metrics)
{
    CalcExpr clamp_node;
    clamp_node.kind = CalcKind::Clamp;
    // The bounds are crossed here, with a lower one of 10 and an upper one of 2. The lower bound
    // wins, so the result is 10.
    clamp_node.children = { leaf(10, unit_px), leaf(5, unit_px), leaf(2, unit_px) };
    EXPECT_EQ(CssLength::to_px(clamp_node, 0, nullptr), 10);
    float const nan = std::numeric_limits<float>::quiet_NaN();
    CalcExpr min_node;
    min_node.kind = CalcKind::Min;
    min_node.children = { leaf(nan, unit_px), leaf(1, unit_px) };
    // A comparison with NaN is false, so the position matters: a NaN in first place stays as the
    // result, while one in a later place never replaces the 1.
    EXPECT_TRUE(std::isnan(CssLength::to_px(min_node, 0, nullptr)));
    min_node.children = { leaf(1, unit_px), leaf(nan, unit_px) };
    EXPECT_EQ(CssLength::to_px(min_node, 0, nullptr), 1);
    EXPECT_EQ(CssLength::to_px(leaf(50, unit_percentage), 200, nullptr), 100);
    // Without a base a plain percentage gives its bare number, 50.
    EXPECT_EQ(CssLength::number_value(plain(50, unit_percentage)), 50);

    struct Case {
        CssLength length;
        float base;
        float expected;
    };
    CssLength keyword;
    // The index 3 makes a mix-up visible, since to_px_clamped has to return 0 for a keyword.
    CssLength::set_keyword(keyword, 3);
    // Percentages and trees are clamped: 1e9% of 100 is 1e9 pixels and stops at the limit, and 50%
    // of 10 plus -1e9 stops at the negative one. NaN and infinity become 0.
    Case const cases[] = {
        { plain(50, unit_percentage), 300, 150 },
        { plain(1e9f, unit_percentage), 100, length_clamp_limit },
        { plain(nan, unit_percentage), 100, 0 },
        { calc_length(sum(leaf(50, unit_percentage), leaf(-1e9f, unit_px))), 10, -length_clamp_limit },
        { calc_length(leaf(std::numeric_limits<float>::infinity(), unit_px)), 0, 0 },
        // Other units keep their value, unconverted and unclamped.
        { plain(1e9f, unit_px), 0, 1e9f },
        { plain(2, unit_em), 0, 2 },
        { keyword, 100, 0 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(CssLength::to_px_clamped(c.length, c.base), c.expected);
    }
    CssLength no_tree;
    no_tree.unit = unit_calc;
    EXPECT_EQ(CssLength::to_px_clamped(no_tree, 100), 0);
}

// Long chains and deep nests are refused without building them whole or recursing deeply.
TEST(CssLength, refuses_hostile_chains_and_nests_quickly)
{
    std::size_t const count = 1000000;
    // The chains are built as component values at once (the tokenizer has tests of its own).
    auto chain_of = [&](std::int32_t delimiter, std::int32_t operand_kind) {
        css::CssToken calc;
        calc.kind = css::kind_function;
        calc.text = "calc";
        css::CssToken operand;
        operand.kind = operand_kind;
        operand.number = 1;
        operand.text = "px";
        css::CssToken joint;
        joint.kind = delimiter;
        calc.children.push_back(operand);
        // Only the first operand has the requested kind and the rest are numbers, because a
        // product may contain just one length. The chains read 1px + 1 + 1, 1px * 1 * 1 and 1 / 1
        // / 1.
        operand.kind = css::kind_number;
        for (std::size_t i = 1; i < count; ++i) {
            calc.children.push_back(joint);
            calc.children.push_back(operand);
        }
        return calc;
    };
    CssLength length;
    // Each term of a sum needs a node, so a million terms exceed the node limit.
    EXPECT_FALSE(parse_css_length(length, chain_of('+', css::kind_dimension), any_length));
    CssLength product;
    ASSERT_TRUE(parse_css_length(product, chain_of('*', css::kind_dimension), any_length));
    // Numeric factors fold into the one product node, so a million of them still leave two nodes,
    // the product and its 1px leaf. This chain is therefore accepted.
    EXPECT_EQ(CalcExpr::node_count(*product.calc), 2u);
    // Dividing numbers gives a number, which is refused as a length just like calc(6 / 2).
    EXPECT_FALSE(parse_css_length(length, chain_of('/', css::kind_number), any_length));
    for (std::string_view opener : { "(", "min(" }) {
        SCOPED_TRACE(opener);
        std::string nest = "calc(";
        for (std::size_t i = 0; i < count; ++i) {
            nest += opener;
        }
        nest += "1px";
        // One parenthesis closes each opener and one more closes the calc().
        nest += std::string(count + 1, ')');
        auto tokens = css::parse_css_text(nest, css::parse_component_values);
        ASSERT_FALSE(tokens.empty());
        CssLength length;
        EXPECT_FALSE(parse_css_length(length, tokens[0], any_length));
    }
}

TEST(CssLength, sets_values_trees_and_keywords)
{
    CssLength length;
    CssLength::set_calc(length, std::make_shared<CalcExpr const>(sum(leaf(1, unit_px), leaf(2, unit_px))));
    EXPECT_EQ(length.unit, unit_calc);
    EXPECT_EQ(CssLength::number_value(length), 3);
    // The copy shares the tree, so replacing the value of the first length must only drop that
    // length's reference. The node count at the end of the test reads the tree through the copy.
    auto copy = length;
    EXPECT_EQ(copy.calc, length.calc);
    CssLength::set_value(length, 4, unit_pt);
    EXPECT_FALSE(length.calc);
    EXPECT_EQ(length.unit, unit_pt);
    EXPECT_EQ(length.value, 4);
    CssLength::set_keyword(length, 7);
    EXPECT_EQ(length.predefined, 1);
    EXPECT_EQ(CssLength::keyword_index(length), 7);
    // Setting a value has to clear the keyword flag, because readers look at the flag first and
    // would ignore the new number.
    CssLength::set_value(length, 1, unit_px);
    EXPECT_EQ(length.predefined, 0);
    EXPECT_EQ(CalcExpr::node_count(*copy.calc), 3u);
}

// Unit names in any case find their index; longer or unknown names find none.
TEST(CssLength, reads_unit_names_in_any_case)
{
    struct Case {
        std::string_view name;
        std::optional<std::uint32_t> unit;
    };
    // The numbers are positions in the table of unit names. "-bn-calc" does have one, 16, although
    // the parser refuses it as the unit of a number, since a calc length needs a tree. The last
    // name has bytes outside ASCII and must simply not match.
    Case const cases[] = { { "px", css_length::unit_px }, { "PX", css_length::unit_px }, { "Px", css_length::unit_px },
        { "%", 1 }, { "none", 0 }, { "VMin", 12 }, { "vmax", 13 }, { "-BN-CALC", 16 }, { "-bn-calcx", std::nullopt },
        { "p", std::nullopt }, { "pxx", std::nullopt }, { "", std::nullopt }, { "q", std::nullopt },
        { "\xC3\xA9m", std::nullopt } };
    for (auto const& c : cases) {
        EXPECT_EQ(css_length::parse_length_unit(c.name), c.unit) << c.name;
    }
}

}
}
