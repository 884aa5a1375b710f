#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "brindle/css_length/css_length.h"

namespace brindle::css_length {
namespace {

CalcExpr leaf(float value, std::uint32_t unit)
{
    CalcExpr node;
    node.value = value;
    node.unit = unit;
    return node;
}

CalcExpr sum(CalcExpr a, CalcExpr b)
{
    CalcExpr node;
    node.kind = CalcKind::Sum;
    node.children = { std::move(a), std::move(b) };
    node.signs = { 1, 1 };
    return node;
}

CssLength calc_length(CalcExpr tree)
{
    CssLength length;
    length.unit = unit_calc;
    length.calc = std::make_shared<CalcExpr const>(std::move(tree));
    return length;
}

CssLength plain(float value, std::uint32_t unit)
{
    CssLength length;
    length.value = value;
    length.unit = unit;
    return length;
}

LengthConverter const converter { nullptr, 800, 600, 20 };
FontMetrics const font { 16, 8, 9 };

TEST(CssLength, resolves_plain_units_from_font_and_viewport)
{
    struct Case {
        float value;
        std::uint32_t unit;
        float expected_px;
    };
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
        EXPECT_NEAR(length.value, c.expected_px, 1e-3);
    }
}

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
    auto old_tree = mixed.calc;
    CssLength::resolve_with_font(converter, mixed, font);
    EXPECT_EQ(mixed.unit, unit_calc);
    ASSERT_TRUE(mixed.calc);
    EXPECT_NE(mixed.calc, old_tree);
    EXPECT_EQ(mixed.calc->children[1].unit, unit_px);
    EXPECT_FLOAT_EQ(mixed.calc->children[1].value, 16);
    EXPECT_EQ(old_tree->children[1].unit, unit_em);

    // calc(50% + 10px) keeps the very same tree.
    auto shared = calc_length(sum(leaf(50, unit_percentage), leaf(10, unit_px)));
    auto shared_tree = shared.calc;
    CssLength::resolve_with_font(converter, shared, font);
    EXPECT_EQ(shared.calc, shared_tree);
}

TEST(CssLength, clamps_and_zeroes_calc_results)
{
    struct Case {
        float value;
        float expected;
    };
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
    clamp_node.children = { leaf(10, unit_px), leaf(50, unit_percentage), leaf(30, unit_px) };
    EXPECT_EQ(CssLength::to_px(clamp_node, 100, nullptr), 30);
    CalcExpr product;
    product.kind = CalcKind::Product;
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
    dimension.text = "PX";
    CssLength length;
    EXPECT_TRUE(parse_css_length(length, dimension, length_kind_length));
    EXPECT_EQ(length.unit, unit_px);
    dimension.text = "dpi";
    EXPECT_FALSE(parse_css_length(length, dimension, length_kind_length));
    css::CssToken number;
    number.kind = css::kind_number;
    EXPECT_TRUE(parse_css_length(length, number, length_kind_length));
    number.number = 100;
    EXPECT_FALSE(parse_css_length(length, number, length_kind_length));
    css::CssToken percentage;
    percentage.kind = css::kind_percentage;
    EXPECT_FALSE(parse_css_length(length, percentage, length_kind_length));
}

}
}
