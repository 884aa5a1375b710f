#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "brindle/css/text_utilities.h"
#include "brindle/gradient/position.h"

namespace brindle::gradient {
namespace {

using css_length::CssLength;

// A length as "kw3", "50%", "10px", "3em" (the unit codes the tests meet).
std::string describe(CssLength const& length)
{
    if (length.predefined != 0) {
        return "kw" + std::to_string(CssLength::keyword_index(length));
    }
    std::string number = std::to_string(length.value);
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.') {
        number.pop_back();
    }
    switch (length.unit) {
    case css_length::unit_percentage:
        return number + "%";
    case css_length::unit_px:
        return number + "px";
    case css_length::unit_em:
        return number + "em";
    case css_length::unit_none:
        return number;
    default:
        return number + "?" + std::to_string(length.unit);
    }
}

css::CssTokenList values_of(std::string_view text)
{
    return css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
}

TEST(Position, reads_one_and_two_value_forms)
{
    struct Case {
        std::string_view text;
        KeywordsToPercentages to_percentages;
        // "x y @advance", or "fail".
        std::string_view expected;
    };
    auto const yes = KeywordsToPercentages::Yes;
    auto const no = KeywordsToPercentages::No;
    Case const cases[] = {
        { "left", yes, "0% 50% @1" },
        { "top", yes, "50% 0% @1" },
        { "right bottom", yes, "100% 100% @2" },
        { "bottom right", yes, "100% 100% @2" },
        { "10px", yes, "10px 50% @1" },
        { "10px 20%", yes, "10px 20% @2" },
        { "center left", yes, "0% 50% @2" },
        { "left top", yes, "0% 0% @2" },
        { "top 10px", yes, "fail" },
        { "10px top", yes, "10px 0% @2" },
        { "left right", yes, "fail" },
        { "left left", yes, "fail" },
        { "top bottom", yes, "fail" },
        { "-5px 3em", yes, "-5px 3em @2" },
        { "top", no, "kw4 kw2 @1" },
        { "left", no, "kw0 kw4 @1" },
        { "RIGHT 10px", no, "kw1 10px @2" },
        // Only the one- and two-value forms exist: the rest is the caller's.
        { "right 10px bottom 20px", yes, "100% 10px @2" },
        { "center / cover", yes, "50% 50% @1" },
        { "", yes, "fail" },
        { "auto", yes, "fail" },
        { "10", yes, "fail" },
        { "0", yes, "0 50% @1" },
        { "calc(10px + 5%) 1px", yes, "0?16 1px @2" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto values = values_of(c.text);
        CssLength x;
        CssLength::set_value(x, 7, css_length::unit_em);
        CssLength y = x;
        std::int32_t cursor = 0;
        bool ok = parse_position(values, cursor, x, y, c.to_percentages);
        if (c.expected == "fail") {
            EXPECT_FALSE(ok);
            EXPECT_EQ(cursor, 0);
            EXPECT_EQ(describe(x), "7em");
            EXPECT_EQ(describe(y), "7em");
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(describe(x) + " " + describe(y) + " @" + std::to_string(cursor), c.expected);
    }
}

TEST(Position, starts_at_the_cursor_and_refuses_past_the_end)
{
    auto values = values_of("red left");
    CssLength x;
    CssLength y;
    std::int32_t cursor = 1;
    ASSERT_TRUE(parse_position(values, cursor, x, y, KeywordsToPercentages::Yes));
    EXPECT_EQ(cursor, 2);
    EXPECT_EQ(describe(x) + " " + describe(y), "0% 50%");
    EXPECT_FALSE(parse_position(values, cursor, x, y, KeywordsToPercentages::Yes));
    EXPECT_EQ(cursor, 2);
    std::int32_t negative = -1;
    EXPECT_FALSE(parse_position(values, negative, x, y, KeywordsToPercentages::Yes));
}

TEST(BackgroundSize, reads_keywords_and_pairs)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    Case const cases[] = {
        { "cover", "kw1 kw1 @1" },
        { "cover 10px", "kw1 kw1 @1" },
        { "cover auto", "kw1 kw1 @1" },
        { "CONTAIN", "kw2 kw2 @1" },
        { "50%", "50% kw0 @1" },
        { "auto 10px", "kw0 10px @2" },
        { "10px auto", "10px kw0 @2" },
        { "auto", "kw0 kw0 @1" },
        { "10px 20px 30px", "10px 20px @2" },
        // Only "auto" stands as a second keyword.
        { "10px cover", "10px kw0 @1" },
        { "-1px", "fail" },
        { "10px -1px", "10px kw0 @1" },
        { "left", "fail" },
        { "", "fail" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto values = values_of(c.text);
        std::pair<CssLength, CssLength> size;
        CssLength::set_value(size.first, 7, css_length::unit_em);
        size.second = size.first;
        std::int32_t cursor = 0;
        bool ok = parse_background_size(values, cursor, size);
        if (c.expected == "fail") {
            EXPECT_FALSE(ok);
            EXPECT_EQ(cursor, 0);
            EXPECT_EQ(describe(size.first) + describe(size.second), "7em7em");
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(describe(size.first) + " " + describe(size.second) + " @" + std::to_string(cursor), c.expected);
    }
}

}
}
