/*
 * Checks the background parsers by feeding them CSS text and comparing what they wrote to a style.
 * The two table-driven tests turn on the style's declaration log, and dump renders that log as
 * text through describe, so one string comparison covers names, values, order and the important
 * flag. A rejected value leaves the log empty and dumps as an empty string. The replacement test
 * reads the stored property instead, because there the outcome of several writes matters.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "brindle/background/background_values.h"
#include "brindle/css/text_utilities.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/document_names.h"

namespace brindle::background {
namespace {

using css_length::CssLength;
using string_id::builtin_id;
using style::PropertyValue;

// Renders a length as short text: a keyword by its name, or a number with its unit, such as "10px"
// or "50%". Another unit prints as "u" and its number, so it shows up in the failure message.
std::string describe(CssLength const& length)
{
    if (length.predefined != 0) {
        static constexpr std::string_view sizes[] = { "auto", "cover", "contain" };
        // Indexes 0 to 2 are the size keywords; another index, negative included, prints as "kw"
        // and the number instead of reading outside the array.
        auto index = CssLength::keyword_index(length);
        return index >= 0 && index < 3 ? std::string(sizes[index]) : "kw" + std::to_string(index);
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(length.value));
    std::string unit = length.unit == css_length::unit_percentage ? "%"
        : length.unit == css_length::unit_px                      ? "px"
                                                                  : "u" + std::to_string(length.unit);
    return buffer + unit;
}

// What the parser handed to the style, in order, one "name: value" per line, layers joined
// with ",".
std::string dump(style::Style const& style)
{
    // A style without a log gives a text that matches no expectation, not even the empty one used
    // for rejected values.
    if (!style.declaration_log) {
        return "no log";
    }
    std::string out;
    auto line = [&](std::string_view name, std::string value, std::uint8_t important) {
        out += std::string(name) + ": " + value + (important ? " !important" : "") + "\n";
    };
    for (auto const& declaration : *style.declaration_log) {
        auto property = declaration.property;
        std::string name(string_id::builtin_names[property]);
        // Drops the first 11 characters, turning "background-image" into "image". The prefix is
        // not checked, so this suits only styles filled with background properties.
        name.erase(0, std::string_view("background-").size());
        std::string value;
        auto join = [&](std::string item) { value += (value.empty() ? "" : ",") + item; };
        if (auto const* color = declaration.value.get_if<web_color::ColorValue>()) {
            char buffer[16];
            // The colour flag, then red, green, blue and alpha in hex: opaque red is "0#ff0000ff",
            // and currentcolor shows flag 1 in "1#000000ff".
            std::snprintf(buffer, sizeof buffer, "%d#%02x%02x%02x%02x", static_cast<int>(color->flag), color->color.red,
                color->color.green, color->color.blue, color->color.alpha);
            value = buffer;
        } else if (auto const* layers = declaration.value.get_if<std::vector<style::BackgroundLayer>>()) {
            for (auto const& layer : *layers) {
                // URLs are printed in brackets, which makes stray spaces visible. A gradient shows
                // its kind number and stop count, so "gradient350/2" has kind 350 and two stops.
                join(layer.image_kind == 0      ? "none"
                        : layer.image_kind == 1 ? "url[" + layer.url + "]"
                                                : "gradient" + std::to_string(layer.gradient.kind) + "/"
                            + std::to_string(layer.gradient.stops.size()));
            }
        } else if (auto const* text = declaration.value.get_if<std::string>()) {
            value = "[" + *text + "]";
        } else if (auto const* lengths = declaration.value.get_if<std::vector<CssLength>>()) {
            for (auto const& length : *lengths) {
                join(describe(length));
            }
        } else if (auto const* pairs = declaration.value.get_if<std::vector<PropertyValue::LengthPair>>()) {
            for (auto const& pair : *pairs) {
                join(describe(pair.first) + " " + describe(pair.second));
            }
        } else if (auto const* indexes = declaration.value.get_if<std::vector<std::uint32_t>>()) {
            for (auto index : *indexes) {
                join(std::to_string(index));
            }
        } else {
            // A value type with no branch above prints its tag, so the failed comparison hints at
            // what was stored.
            value = "tag " + std::to_string(static_cast<int>(declaration.value.tag()));
        }
        line(name, value, declaration.important);
    }
    return out;
}

class BackgroundValues : public ::testing::Test {
protected:
    css::CssTokenList values_of(std::string_view text)
    {
        return css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
    }

    // Declared before m_names, which is built from *m_table: members are initialised in
    // declaration order and destroyed in reverse.
    std::shared_ptr<string_id::StringIdTable> m_table { string_id::StringIdTable::with_builtin_names() };
    string_id::DocumentNames m_names { *m_table };
};

TEST_F(BackgroundValues, shorthand_stores_all_ten_longhands_or_nothing)
{
    struct Case {
        std::string_view text;
        // The ten stored lines in the order stored, or "" for nothing stored.
        std::string_view expected;
    };
    // One box keyword sets both origin and clip ("content-box" gives 2 and 2), two set origin and
    // then clip ("padding-box content-box" gives 1 and 2), and three are rejected. A colour is
    // accepted only in the last layer, so "url(a.png), red" is stored while "red, url(a.png)" is
    // not. A trailing comma adds a layer of defaults, here "none" at 0% 0%. A lone "bottom" leaves
    // the horizontal position at 50%.
    Case const cases[] = {
        { "red",
            "color: 0#ff0000ff\nimage: none\nimage-baseurl: [base/]\nposition-x: 0%\nposition-y: 0%\nsize: auto "
            "auto\nrepeat: 0\nattachment: 0\norigin: 1\nclip: 0\n" },
        { "url(a.png), red",
            "color: 0#ff0000ff\nimage: url[a.png],none\nimage-baseurl: [base/]\nposition-x: 0%,0%\nposition-y: "
            "0%,0%\nsize: auto auto,auto auto\nrepeat: 0,0\nattachment: 0,0\norigin: 1,1\nclip: 0,0\n" },
        { "red, url(a.png)", "" },
        { "url(a.png) center / cover no-repeat",
            "color: 0#00000000\nimage: url[a.png]\nimage-baseurl: [base/]\nposition-x: 50%\nposition-y: 50%\nsize: "
            "cover cover\nrepeat: 3\nattachment: 0\norigin: 1\nclip: 0\n" },
        { "center / 10px 20% fixed",
            "color: 0#00000000\nimage: none\nimage-baseurl: [base/]\nposition-x: 50%\nposition-y: 50%\nsize: 10px "
            "20%\nrepeat: 0\nattachment: 1\norigin: 1\nclip: 0\n" },
        { "center / bogus", "" },
        { "/ cover", "" },
        { "padding-box content-box",
            "color: 0#00000000\nimage: none\nimage-baseurl: [base/]\nposition-x: 0%\nposition-y: 0%\nsize: auto "
            "auto\nrepeat: 0\nattachment: 0\norigin: 1\nclip: 2\n" },
        { "content-box",
            "color: 0#00000000\nimage: none\nimage-baseurl: [base/]\nposition-x: 0%\nposition-y: 0%\nsize: auto "
            "auto\nrepeat: 0\nattachment: 0\norigin: 2\nclip: 2\n" },
        { "border-box padding-box content-box", "" },
        { "url(a.png) url(b.png)", "" },
        { "repeat-x repeat-y", "" },
        { "red blue", "" },
        { "left top right", "" },
        { "NONE",
            "color: 0#00000000\nimage: none\nimage-baseurl: [base/]\nposition-x: 0%\nposition-y: 0%\nsize: auto "
            "auto\nrepeat: 0\nattachment: 0\norigin: 1\nclip: 0\n" },
        { "url(a.png),",
            "color: 0#00000000\nimage: url[a.png],none\nimage-baseurl: [base/]\nposition-x: 0%,0%\nposition-y: "
            "0%,0%\nsize: auto auto,auto auto\nrepeat: 0,0\nattachment: 0,0\norigin: 1,1\nclip: 0,0\n" },
        { "url(\" a.png \") right 10px currentcolor",
            "color: 1#000000ff\nimage: url[a.png]\nimage-baseurl: [base/]\nposition-x: 100%\nposition-y: 10px\nsize: "
            "auto auto\nrepeat: 0\nattachment: 0\norigin: 1\nclip: 0\n" },
        { "linear-gradient(red, blue) bottom repeat-y scroll",
            "color: 0#00000000\nimage: gradient350/2\nimage-baseurl: [base/]\nposition-x: 50%\nposition-y: 100%\nsize: "
            "auto auto\nrepeat: 2\nattachment: 0\norigin: 1\nclip: 0\n" },
        { "linear-gradient(red)", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        style::Style style;
        // The log must exist before the parser runs, since dump reads nothing else.
        style.declaration_log.emplace();
        auto values = values_of(c.text);
        add_background_shorthand(style, m_names, values, "base/", false, nullptr);
        EXPECT_EQ(dump(style), c.expected);
    }
}

// Starts from a stored red, then applies a shorthand that names no colour: the earlier value must
// not survive, because the shorthand writes its default colour too.
TEST_F(BackgroundValues, shorthand_replaces_an_earlier_colour_with_transparent)
{
    style::Style style;
    auto red = values_of("red");
    style.add_property(builtin_id("background-color"),
        style::PropertyDeclaration { web_color::parse_color_chain(red[0], nullptr), 0, 0, 0 });
    auto image = values_of("url(a.png)");
    add_background_shorthand(style, m_names, image, "", false, nullptr);
    auto const* color = style.find_property(builtin_id("background-color"));
    ASSERT_TRUE(color);
    EXPECT_EQ(*color->value.get_if<web_color::ColorValue>(),
        (web_color::ColorValue { web_color::ColorFlag::Color, { 0, 0, 0, 0 } }));
    // A rejected value leaves what was stored.
    auto bad = values_of("red, red");
    // The colour in the first layer causes the rejection. Since important is true here, a stored
    // value would make the flag read below 1 instead of 0.
    add_background_shorthand(style, m_names, bad, "", true, nullptr);
    EXPECT_EQ(style.find_property(builtin_id("background-color"))->important, 0);
}

TEST_F(BackgroundValues, longhands_store_one_entry_per_group)
{
    struct Case {
        std::uint32_t property;
        std::string_view text;
        std::string_view expected;
    };
    // The image, position and size ids only choose the parser in the loop below. The other ids are
    // also passed on to add_background_keywords as its property.
    auto const image = builtin_id("background-image");
    auto const position = builtin_id("background-position");
    auto const size = builtin_id("background-size");
    auto const repeat = builtin_id("background-repeat");
    auto const clip = builtin_id("background-clip");
    auto const attachment = builtin_id("background-attachment");
    // The parsers are called with important set, so each stored line ends in "!important". A
    // single "cover" fills both width and height, a single length leaves the height auto, and
    // "50%" alone applies to both axes. Unlike the shorthand, the longhands reject a trailing
    // comma, as "url(a.png)," and "left," show. Letter case does not matter: "CONTENT-BOX" is
    // stored as index 2.
    Case const cases[] = {
        { image, "url(a.png), none, linear-gradient(red, blue)",
            "image: url[a.png],none,gradient350/2 !important\nimage-baseurl: [base/] !important\n" },
        { image, "url(a.png),", "" },
        { image, "url(a.png) url(b.png)", "" },
        { image, "red", "" },
        { image, "src(\"b.png\")", "image: url[b.png] !important\nimage-baseurl: [base/] !important\n" },
        { position, "left top, 50%", "position-x: 0%,50% !important\nposition-y: 0%,50% !important\n" },
        { position, "10px 20px 30px", "" },
        { position, "left,", "" },
        { size, "cover, 10px", "size: cover cover,10px auto !important\n" },
        { size, "cover auto", "" },
        { repeat, "no-repeat, repeat", "repeat: 3,0 !important\n" },
        { repeat, "repeat-x repeat-y", "" },
        { repeat, "fixed", "" },
        { clip, "CONTENT-BOX, border-box", "clip: 2,0 !important\n" },
        { attachment, "fixed", "attachment: 1 !important\n" },
        { builtin_id("background-color"), "fixed", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        style::Style style;
        style.declaration_log.emplace();
        auto values = values_of(c.text);
        if (c.property == image) {
            add_background_image(style, m_names, values, "base/", true, nullptr);
        } else if (c.property == position) {
            add_background_position(style, values, true);
        } else if (c.property == size) {
            add_background_size(style, values, true);
        } else {
            // Also receives background-color, whose empty expectation checks that an unsupported
            // property stores nothing.
            add_background_keywords(style, c.property, values, true);
        }
        EXPECT_EQ(dump(style), c.expected);
    }
}

}
}
