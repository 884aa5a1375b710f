/*
 * Checks the background parsers by turning their declarations into text and comparing it with the
 * expected lines. The fixture supplies the token lists and the name tables, dump and describe
 * write the typed values out, and the two tables of cases cover the shorthand and the longhands.
 * Because the text keeps the order of the declarations, a wrong order fails as surely as a wrong
 * value. An empty list becomes "", which is how the cases say that a value is refused.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "brindle/css/text_utilities.h"
#include "brindle/gradient/background_values.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/document_names.h"

namespace brindle::gradient {
namespace {

using css_length::CssLength;
using string_id::builtin_id;

// Keyword lengths print as a word and numeric ones as number and unit. An index or unit that is
// not expected still prints, as "kw" or "u" with its number, so it shows up in a failed
// comparison.
std::string describe(CssLength const& length)
{
    // A nonzero predefined marks a keyword, so this has to be tested before the number and unit
    // are used.
    if (length.predefined != 0) {
        static constexpr std::string_view sizes[] = { "auto", "cover", "contain" };
        auto index = CssLength::keyword_index(length);
        return index >= 0 && index < 3 ? std::string(sizes[index]) : "kw" + std::to_string(index);
    }
    char buffer[32];
    // "%g" drops trailing zeros, which is why the expected text can say "50%" and "10px".
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(length.value));
    std::string unit = length.unit == css_length::unit_percentage ? "%"
        : length.unit == css_length::unit_px                      ? "px"
                                                                  : "u" + std::to_string(length.unit);
    return buffer + unit;
}

// The declarations in order, one "name: value" per line, layers joined with ",".
std::string dump(std::vector<BackgroundDeclaration> const& declarations)
{
    std::string out;
    for (auto const& declaration : declarations) {
        // The property id is used directly as an index into the builtin names. The next line cuts
        // as many characters as "background-" has without looking at them, turning
        // "background-size" into "size", so this helper suits only properties with that prefix.
        std::string name(string_id::builtin_names[declaration.property]);
        name.erase(0, std::string_view("background-").size());
        std::string value;
        // The comma depends on the text so far being empty, so the first layer gets none and later
        // ones do.
        auto join = [&](std::string item) { value += (value.empty() ? "" : ",") + item; };
        if (auto const* color = std::get_if<web_color::ColorValue>(&declaration.value)) {
            char buffer[16];
            // The flag goes before the "#", which tells a plain colour from currentcolor:
            // "0#ff0000ff" is red and "1#000000ff" is currentcolor.
            std::snprintf(buffer, sizeof buffer, "%d#%02x%02x%02x%02x", static_cast<int>(color->flag), color->color.red,
                color->color.green, color->color.blue, color->color.alpha);
            value = buffer;
        } else if (auto const* layers = std::get_if<std::vector<BackgroundLayer>>(&declaration.value)) {
            for (auto const& layer : *layers) {
                // A gradient is cut down to its kind and its number of stops. "gradient350/2" has
                // two stops, and their colours and positions are not compared here.
                join(layer.image_kind == 0      ? "none"
                        : layer.image_kind == 1 ? "url[" + layer.url + "]"
                                                : "gradient" + std::to_string(layer.gradient.kind) + "/"
                            + std::to_string(layer.gradient.stops.size()));
            }
        } else if (auto const* text = std::get_if<std::string>(&declaration.value)) {
            value = "[" + *text + "]";
        } else if (auto const* lengths = std::get_if<std::vector<CssLength>>(&declaration.value)) {
            for (auto const& length : *lengths) {
                join(describe(length));
            }
        } else if (auto const* pairs = std::get_if<std::vector<std::pair<CssLength, CssLength>>>(&declaration.value)) {
            for (auto const& pair : *pairs) {
                join(describe(pair.first) + " " + describe(pair.second));
            }
        } else if (auto const* indexes = std::get_if<std::vector<std::uint32_t>>(&declaration.value)) {
            for (auto index : *indexes) {
                join(std::to_string(index));
            }
        }
        out += name + ": " + value + "\n";
    }
    return out;
}

class BackgroundValues : public ::testing::Test {
protected:
    // Drops whitespace while parsing, because the parsers expect component values without it.
    // Callers keep the returned list in a variable, as the parsers take a span over its tokens.
    css::CssTokenList values_of(std::string_view text)
    {
        return css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
    }

    // Must stay declared before m_names, whose initializer dereferences it: members are
    // initialized in the order of declaration.
    std::shared_ptr<string_id::StringIdTable> m_table { string_id::StringIdTable::with_builtin_names() };
    string_id::DocumentNames m_names { *m_table };
};

TEST_F(BackgroundValues, shorthand_gives_all_ten_longhands_or_nothing)
{
    struct Case {
        std::string_view text;
        // The ten lines in the order to store them, or "" for nothing.
        std::string_view expected;
    };
    // Most refused values have a token left with no open alternative. In "left top right" the
    // position takes two tokens and "right" would need a second position; in "red blue" the colour
    // is already taken. In "center / bogus" no size follows, so the "/" itself is left over. The
    // case with "right 10px currentcolor" shows the position stopping after two tokens, at 100%
    // and 10px, and leaving the third for the colour.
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
        auto values = values_of(c.text);
        // With a null container, named colours such as "red" still have to resolve. The base URL
        // is passed through unchanged and appears once, however many layers there are.
        EXPECT_EQ(dump(parse_background_shorthand(m_names, values, "base/", nullptr)), c.expected);
    }
}

TEST_F(BackgroundValues, longhands_give_one_entry_per_group)
{
    struct Case {
        std::uint32_t property;
        std::string_view text;
        std::string_view expected;
    };
    auto const image = builtin_id("background-image");
    // This id only selects the parser below. The results come back under the ids of the two axes,
    // so the expected text has "position-x" and "position-y".
    auto const position = builtin_id("background-position");
    auto const size = builtin_id("background-size");
    auto const repeat = builtin_id("background-repeat");
    auto const clip = builtin_id("background-clip");
    auto const attachment = builtin_id("background-attachment");
    // Omitted parts are filled in by the parsers: a lone "50%" gives 50% on both axes, and the
    // size "10px" gets auto as its second half. Trailing commas are refused here, unlike in the
    // shorthand. "src(...)" is expected to give the same kind of layer as a URL.
    Case const cases[] = {
        { image, "url(a.png), none, linear-gradient(red, blue)",
            "image: url[a.png],none,gradient350/2\nimage-baseurl: [base/]\n" },
        { image, "url(a.png),", "" },
        { image, "url(a.png) url(b.png)", "" },
        { image, "red", "" },
        { image, "src(\"b.png\")", "image: url[b.png]\nimage-baseurl: [base/]\n" },
        { position, "left top, 50%", "position-x: 0%,50%\nposition-y: 0%,50%\n" },
        { position, "10px 20px 30px", "" },
        { position, "left,", "" },
        { size, "cover, 10px", "size: cover cover,10px auto\n" },
        { size, "cover auto", "" },
        { repeat, "no-repeat, repeat", "repeat: 3,0\n" },
        { repeat, "repeat-x repeat-y", "" },
        { repeat, "fixed", "" },
        { clip, "CONTENT-BOX, border-box", "clip: 2,0\n" },
        { attachment, "fixed", "attachment: 1\n" },
        { builtin_id("background-color"), "fixed", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto values = values_of(c.text);
        std::vector<BackgroundDeclaration> declarations;
        if (c.property == image) {
            declarations = parse_background_image(m_names, values, "base/", nullptr);
        } else if (c.property == position) {
            declarations = parse_background_position_value(values);
        } else if (c.property == size) {
            declarations = parse_background_size_value(values);
        } else {
            // The remaining properties share this parser, and the id tells it which words to
            // allow. "background-color" comes here on purpose, to check that a property without a
            // keyword list gives nothing.
            declarations = parse_background_keywords(c.property, values);
        }
        EXPECT_EQ(dump(declarations), c.expected);
    }
}

}
}
