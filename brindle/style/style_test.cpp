/*
 * Pins down how a Style stores declarations: which of two competing ones survives, how stored
 * orders are numbered, how shorthands spread to longhands, and what the optional log records. The
 * tests build a fresh Style, feed it through add_property or add_property_expanded, and read back
 * through find_property, the properties map or declaration_log. Two small helpers build the
 * declarations and colours, so the cases list just what differs. The last test leaves Style aside
 * and checks the value type itself: its tag numbers and what clone() shares or copies.
 */
#include <gtest/gtest.h>

#include "brindle/string_id/builtin_names.h"
#include "brindle/style/shorthands.h"
#include "brindle/style/style.h"

namespace brindle::style {
namespace {

using string_id::builtin_id;

constexpr auto color = builtin_id("color");
constexpr auto margin = builtin_id("margin");
constexpr auto margin_top = builtin_id("margin-top");

// The order is passed as 0 because add_property assigns the stored one; the tests read back 1, 2
// and so on from declarations built here.
PropertyDeclaration declared(PropertyValue value, bool important = false, bool has_var = false)
{
    return PropertyDeclaration { std::move(value), 0, static_cast<std::uint8_t>(important),
        static_cast<std::uint8_t>(has_var) };
}

// Opaque, so two colours differ exactly when a channel does; many tests vary red alone to tell
// declarations apart.
web_color::ColorValue rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return web_color::ColorValue { web_color::ColorFlag::Color, web_color::WebColor { r, g, b, 255 } };
}

TEST(Style, keeps_one_declaration_per_property_by_importance_then_order)
{
    // One add_property call. The red value doubles as a label that shows which call won.
    struct Step {
        std::uint32_t property;
        std::uint8_t red;
        bool important;
    };
    struct Case {
        std::string_view name;
        std::vector<Step> steps;
        // What color holds in the end, its importance and order.
        std::uint8_t red;
        bool important;
        std::uint32_t order;
    };
    // The last case traces the counter: the important colour gets order 1, the plain colour loses
    // and takes no number, margin-top gets 2, and the important colour that replaces the first
    // gets 3. Had the loser been counted, the final order would be 4.
    Case const cases[] = {
        { "a later one replaces", { { color, 1, false }, { color, 2, false } }, 2, false, 2 },
        { "an important one stays", { { color, 1, true }, { color, 2, false } }, 1, true, 1 },
        { "an important one replaces an important one", { { color, 1, true }, { color, 2, true } }, 2, true, 2 },
        { "an important one replaces a plain one", { { color, 1, false }, { color, 2, true } }, 2, true, 2 },
        { "other properties count", { { color, 1, false }, { margin_top, 0, false }, { color, 3, false } }, 3, false,
            3 },
        { "a dropped one does not count",
            { { color, 1, true }, { color, 2, false }, { margin_top, 0, false }, { color, 4, true } }, 4, true, 3 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Style style;
        for (auto const& step : c.steps) {
            style.add_property(step.property, declared(rgb(step.red, 0, 0), step.important));
        }
        auto const* stored = style.find_property(color);
        // Stops the test here on a null result, since the lines below dereference the pointer.
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored->value.get_if<web_color::ColorValue>(), rgb(c.red, 0, 0));
        EXPECT_EQ(stored->important, c.important);
        EXPECT_EQ(stored->order, c.order);
    }
}

// Ids are added out of order, and the walk over properties must still give them ascending,
// whatever the insertion order was.
TEST(Style, iterates_in_property_id_order)
{
    Style style;
    for (auto property : { builtin_id("width"), builtin_id("background"), builtin_id("z-index"), color, 5000u, 400u }) {
        // The value holds the property's own id, so a declaration filed under the wrong key shows
        // up in the loop below.
        style.add_property(property, declared(PropertyValue::Enum { property }));
    }
    std::vector<std::uint32_t> ids;
    for (auto const& [id, declaration] : style.properties) {
        ids.push_back(id);
        EXPECT_EQ(declaration.value.get_if<PropertyValue::Enum>()->value, id);
    }
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // The six ids are distinct, so none may replace another.
    EXPECT_EQ(ids.size(), 6u);
    // A property that was not added gives a null pointer, not an empty declaration.
    EXPECT_EQ(style.find_property(builtin_id("height")), nullptr);
}

TEST(Style, a_shorthand_that_stores_every_side_renews_their_order)
{
    Style style;
    style.add_property(margin_top, declared(css_length::CssLength {}));
    // Copies the number rather than keeping the pointer, because the calls below replace this very
    // declaration.
    auto before = style.find_property(margin_top)->order;
    // The margin parser stores all four sides itself.
    for (auto side : shorthand_longhands(margin)) {
        style.add_property(side, declared(css_length::CssLength {}));
    }
    // margin-top was stored first with equal importance, so the second store must replace it and
    // take a later order.
    EXPECT_GT(style.find_property(margin_top)->order, before);
    // Storing the sides leaves nothing under the shorthand's own id.
    EXPECT_EQ(style.find_property(margin), nullptr);
}

TEST(Style, expands_css_wide_keywords_to_the_longhands_of_the_table)
{
    // The expected number of stored declarations is the number of longhands, or 1 for an id
    // without any.
    struct Case {
        std::string_view shorthand;
        std::size_t stored;
    };
    Case const cases[] = {
        { "border", 12 },
        { "background", 10 },
        { "font", 7 },
        { "flex-flow", 2 },
        { "border-top", 3 },
        { "list-style", 4 },
        { "text-emphasis", 2 },
        // Not in the table: stored under its own id.
        { "overflow", 1 },
        { "color", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shorthand);
        auto id = builtin_id(c.shorthand);
        Style style;
        // Stored as important, so the loop below can check that importance reaches the longhands
        // along with the keyword.
        style.add_property_expanded(id, declared(PropertyValue::Inherit {}, true));
        EXPECT_EQ(style.properties.size(), c.stored);
        auto longhands = shorthand_longhands(id);
        // The shorthand's own id is stored exactly when the table gives no longhands for it; for
        // overflow the loop below then has nothing to visit.
        EXPECT_EQ(style.find_property(id) != nullptr, longhands.empty());
        for (auto longhand : longhands) {
            auto const* stored = style.find_property(longhand);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->value.tag(), PropertyValue::Tag::Inherit);
            EXPECT_EQ(stored->important, 1);
        }
    }
    // Twelve entries are four sides times three properties. Checking the first and the last fixes
    // the ends of the table's order: top first, left last, width before colour.
    auto border = shorthand_longhands(builtin_id("border"));
    ASSERT_EQ(border.size(), 12u);
    EXPECT_EQ(border[0], builtin_id("border-top-width"));
    EXPECT_EQ(border[11], builtin_id("border-left-color"));
    // A longhand is not a key of the table, so asking for it gives an empty list rather than the
    // property itself.
    EXPECT_TRUE(shorthand_longhands(builtin_id("margin-top")).empty());
}

// The log is an optional that starts out empty; emplacing it switches logging on from that point.
TEST(Style, logs_every_declaration_when_the_log_is_on)
{
    Style style;
    style.add_property(color, declared(rgb(1, 0, 0)));
    EXPECT_FALSE(style.declaration_log);
    style.declaration_log.emplace();
    style.add_property(color, declared(rgb(2, 0, 0), true));
    // Lost against the important one, and still logged, with its fields as passed.
    style.add_property(color, PropertyDeclaration { rgb(3, 0, 0), 77, 0, 1 });
    // Three colours were added but two are logged, as the first came before the log existed.
    ASSERT_EQ(style.declaration_log->size(), 2u);
    auto const& lost = style.declaration_log->at(1);
    EXPECT_EQ(lost.property, color);
    EXPECT_EQ(lost.order, 77u);
    EXPECT_EQ(lost.important, 0);
    EXPECT_EQ(lost.has_var, 1);
    EXPECT_EQ(*lost.value.get_if<web_color::ColorValue>(), rgb(3, 0, 0));
    // The log keeps the loser while the stored value remains the important red 2, so logging does
    // not affect which one wins.
    EXPECT_EQ(*style.find_property(color)->value.get_if<web_color::ColorValue>(), rgb(2, 0, 0));
    // An expanded keyword logs each longhand.
    style.add_property_expanded(builtin_id("flex"), declared(CssWideKeyword::Unset));
    // Two entries from before plus one for each of the three longhands of flex.
    EXPECT_EQ(style.declaration_log->size(), 5u);
}

// The tag numbers are part of what is tested, so reordering the alternatives of the value makes
// this fail.
TEST(Style, values_carry_their_fixed_tags_and_clone_deeply)
{
    css::CssTokenList tokens;
    tokens.push_back(css::CssToken {});
    struct Case {
        PropertyValue value;
        PropertyValue::Tag tag;
    };
    // Listed in tag order, as the loop uses the index as the expected number: Empty is 0, Enum is
    // 3, Tokens is 13. A new case must go at the position of its tag.
    Case const cases[] = {
        { PropertyValue {}, PropertyValue::Tag::Empty },
        { PropertyValue::Inherit {}, PropertyValue::Tag::Inherit },
        { CssWideKeyword::Revert, PropertyValue::Tag::CssWide },
        { PropertyValue::Enum { 3 }, PropertyValue::Tag::Enum },
        { std::vector<std::uint32_t> { 1, 2 }, PropertyValue::Tag::EnumList },
        { css_length::CssLength {}, PropertyValue::Tag::Length },
        { std::vector<css_length::CssLength>(2), PropertyValue::Tag::LengthList },
        { PropertyValue::Number { 0.5f }, PropertyValue::Tag::Number },
        { rgb(1, 2, 3), PropertyValue::Tag::Color },
        { std::vector<BackgroundLayer>(1), PropertyValue::Tag::ImageList },
        { std::string("Inter"), PropertyValue::Tag::String },
        { std::vector<std::string> { "a", "b" }, PropertyValue::Tag::StringList },
        { std::vector<PropertyValue::LengthPair>(1), PropertyValue::Tag::LengthPairList },
        { tokens, PropertyValue::Tag::Tokens },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<std::size_t>(cases[i].value.tag()), i);
        EXPECT_EQ(cases[i].value.tag(), cases[i].tag);
        // A clone must keep the alternative it was made from.
        EXPECT_EQ(cases[i].value.clone().tag(), cases[i].tag);
    }
    // A calc() length shares its tree with its clone; the clone's end leaves the first whole.
    css_length::CssLength calc;
    auto tree = std::make_shared<css_length::CalcExpr>();
    tree->unit = css_length::unit_px;
    tree->value = 4;
    css_length::CssLength::set_calc(calc, tree);
    PropertyValue first = calc;
    {
        auto copy = first.clone();
        EXPECT_EQ(copy.get_if<css_length::CssLength>()->calc, first.get_if<css_length::CssLength>()->calc);
    }
    EXPECT_EQ(first.get_if<css_length::CssLength>()->calc->value, 4);
    // The three owners are tree, calc and first; the clone's share went with the block above.
    EXPECT_EQ(tree.use_count(), 3);
    // Lists and texts are copies of their own.
    PropertyValue names = std::vector<std::string> { "a" };
    auto copy = names.clone();
    // Changes the clone alone; if the two shared one list, names would grow to two entries below.
    std::get<std::vector<std::string>>(copy.value()).push_back("b");
    EXPECT_EQ(names.get_if<std::vector<std::string>>()->size(), 1u);
}

}
}
