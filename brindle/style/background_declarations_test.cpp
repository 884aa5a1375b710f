/*
 * Checks what the background functions leave in a style, by storing values parsed from CSS text
 * and reading them back with find_property. Two rules are covered: a shorthand resets the colour
 * it does not mention, and an important declaration holds out against a later unimportant one. The
 * fixture supplies the name table and the token parsing that both tests need.
 */
#include <memory>
#include <string_view>

#include <gtest/gtest.h>

#include "brindle/css/text_utilities.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/document_names.h"
#include "brindle/style/background_declarations.h"

namespace brindle::style {
namespace {

using string_id::builtin_id;

class BackgroundDeclarations : public ::testing::Test {
protected:
    // Gives component values with the whitespace left out, the form the parsers read. Tests keep
    // the list in a variable, because the add functions take a span into it.
    css::CssTokenList values_of(std::string_view text)
    {
        return css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
    }

    // Declared before m_names, which is built from a reference to the table and must be destroyed
    // before it.
    std::shared_ptr<string_id::StringIdTable> m_table { string_id::StringIdTable::with_builtin_names() };
    string_id::DocumentNames m_names { *m_table };
};

TEST_F(BackgroundDeclarations, the_shorthand_replaces_an_earlier_colour_with_transparent)
{
    style::Style style;
    auto red = values_of("red");
    style.add_property(builtin_id("background-color"),
        style::PropertyDeclaration { web_color::parse_color_chain(red[0], nullptr), 0, 0, 0 });
    auto image = values_of("url(a.png)");
    add_background_shorthand(style, m_names, image, "", false, nullptr);
    // The count covers the whole style, the colour stored before the shorthand included.
    EXPECT_EQ(style.properties.size(), 10u);
    auto const* color = style.find_property(builtin_id("background-color"));
    ASSERT_TRUE(color);
    // The image value names no colour, so the shorthand stores transparent, with alpha at 0, over
    // the red.
    EXPECT_EQ(*color->value.get_if<web_color::ColorValue>(),
        (web_color::ColorValue { web_color::ColorFlag::Color, { 0, 0, 0, 0 } }));
    EXPECT_EQ(color->value.tag(), style::PropertyValue::Tag::Color);
    EXPECT_EQ(style.find_property(builtin_id("background-image"))->value.tag(), style::PropertyValue::Tag::ImageList);
    EXPECT_EQ(
        style.find_property(builtin_id("background-size"))->value.tag(), style::PropertyValue::Tag::LengthPairList);
    // A rejected value leaves what was stored.
    auto bad = values_of("red, red");
    // A colour may stand only in the last layer, so "red, red" is refused. Passing true for the
    // importance makes a wrong store visible: the flag checked next would be 1.
    add_background_shorthand(style, m_names, bad, "", true, nullptr);
    EXPECT_EQ(style.find_property(builtin_id("background-color"))->important, 0);
}

TEST_F(BackgroundDeclarations, longhands_store_with_their_importance)
{
    style::Style style;
    auto clip = values_of("content-box");
    add_background_keywords(style, builtin_id("background-clip"), clip, true);
    auto position = values_of("left");
    // One value gives two declarations: "left" fills both background-position-x and
    // background-position-y, as the table below expects.
    add_background_position(style, position, true);
    auto size = values_of("cover");
    add_background_size(style, size, false);
    auto image = values_of("none");
    // Even "none" is stored as an image list, and the base URL "b" goes into a declaration of its
    // own.
    add_background_image(style, m_names, image, "b", true, nullptr);
    // An important one is not replaced by one that is not.
    auto other_clip = values_of("border-box");
    add_background_keywords(style, builtin_id("background-clip"), other_clip, false);
    struct Case {
        std::string_view property;
        std::uint8_t important;
        style::PropertyValue::Tag tag;
    };
    Case const cases[] = {
        { "background-clip", 1, style::PropertyValue::Tag::EnumList },
        { "background-position-x", 1, style::PropertyValue::Tag::LengthList },
        { "background-position-y", 1, style::PropertyValue::Tag::LengthList },
        { "background-size", 0, style::PropertyValue::Tag::LengthPairList },
        { "background-image", 1, style::PropertyValue::Tag::ImageList },
        { "background-image-baseurl", 1, style::PropertyValue::Tag::String },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.property);
        auto const* declaration = style.find_property(builtin_id(c.property));
        ASSERT_TRUE(declaration);
        EXPECT_EQ(declaration->important, c.important);
        EXPECT_EQ(declaration->value.tag(), c.tag);
    }
    // The braces make a list of the one element 2, not two elements. It is the index stored for
    // content-box, so the later border-box did not get through.
    EXPECT_EQ(*style.find_property(builtin_id("background-clip"))->value.get_if<std::vector<std::uint32_t>>(),
        std::vector<std::uint32_t> { 2 });
}

}
}
