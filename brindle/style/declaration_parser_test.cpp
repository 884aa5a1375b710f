/*
 * Checks which declarations a CSS property and value leave in a style, by printing the style as
 * fixed text and comparing that with the expected text. A value is tokenised, its property name
 * interned to an id, and both go to parse_css_declarations, which fills the style's property map;
 * the map is then printed in id order through a visitor over the value kinds. The table tests use
 * a new style for each row, while the later tests parse several declarations into one style or
 * build the same style in two ways and compare them. Printing hides raw twins unless asked, so a
 * table row says nothing about them. Enum values and keywords print as numbers, so renumbering one
 * changes the expected texts.
 */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "brindle/css/text_utilities.h"
#include "brindle/media_query/media_features.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/document_names.h"
#include "brindle/style/style.h"

namespace brindle::style {
namespace {

using string_id::builtin_id;

// Gives the value resolver a fixed viewport, so that viewport units come out as round pixel
// numbers. The tests that pass no container leave such units unresolved.
class ViewportContainer final : public css::DefaultDocumentContainer {
public:
    void get_media_features(media_query::MediaFeatures& features) override
    {
        // Rows that use vw depend on this number: 50vw is 400 * 50 / 100 = 200px, and 10vw is
        // 40px.
        features.width = 400;
        // Kept different from the width so that a mix-up of the axes shows: 10vh is 30px where
        // 10vw would be 40px. It is also the smaller side, so 10vmin is 30px as well.
        features.height = 300;
    }
};

// Prints with %g, which keeps six significant digits and drops trailing zeros: 16 / 9 becomes
// 1.77778 and 5.0 becomes 5. Values that differ only beyond the sixth digit therefore compare
// equal in these tests.
std::string number_text(double number)
{
    // The longest %g text of a finite double, such as -1.79769e+308, has 13 characters, so 32
    // bytes hold it with its terminator.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", number);
    return buffer;
}

// Tests the three forms of a length in a fixed order: keyword, calc() expression, then plain
// number with unit. The number and unit are read only once the other two forms are ruled out.
std::string length_text(css_length::CssLength const& length)
{
    // A nonzero predefined marks a keyword, printed as its index within the property's own keyword
    // list. The same text can thus mean different words: kw0 is auto for width, none for max-width
    // and normal for letter-spacing.
    if (length.predefined != 0) {
        return "kw" + std::to_string(css_length::CssLength::keyword_index(length));
    }
    // Only the fact that an expression remains is printed, not its terms. An expression that folds
    // to one number takes the path below instead: calc(10px + 5px) prints 15px, while calc(100% -
    // 10px) prints calc.
    if (length.calc) {
        return "calc";
    }
    // Indexed by the stored unit number, so the order here must match the numbering of the units
    // in CssLength. Entry 0 is empty for a number without a unit, which is why line-height 1.5
    // prints as 1.5.
    constexpr std::string_view units[]
        = { "", "%", "in", "cm", "mm", "em", "ex", "pt", "pc", "px", "vw", "vh", "vmin", "vmax", "rem", "ch" };
    // A unit number past the table prints a question mark instead of reading out of bounds, so a
    // unit added without a name here turns up as a failed comparison.
    return number_text(length.value) + std::string(length.unit < std::size(units) ? units[length.unit] : "?");
}

// Prints eight hex digits, alpha last, so an opaque red is #ff0000ff and the short form #0f08 is
// #00ff0088. The alpha is written even when it is ff, which keeps a transparent colour apart from
// an opaque one.
std::string color_text(web_color::ColorValue const& color)
{
    // Must come before the channels are printed: currentcolor is told by the flag, and the
    // channels would give a hex text that hides it.
    if (color.flag == web_color::ColorFlag::CurrentColor) {
        return "currentcolor";
    }
    // Holds the hash sign, eight hex digits and the terminator, ten bytes in all.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x%02x", color.color.red, color.color.green, color.color.blue,
        color.color.alpha);
    return buffer;
}

// One fixed text per kind of value.
std::string value_text(PropertyValue const& value)
{
    // std::visit needs a call operator that accepts each alternative of the variant, so a new kind
    // of value needs an overload here. An alternative that converts implicitly to an existing
    // parameter type would compile without one and print in that type's form.
    struct Visitor {
        std::string operator()(PropertyValue::Empty const&) const { return "empty"; }
        // Inherit is an alternative of its own, apart from the other CSS-wide keywords, so it has
        // its own overload.
        std::string operator()(PropertyValue::Inherit const&) const { return "inherit"; }
        std::string operator()(CssWideKeyword keyword) const
        {
            // The last branch takes whatever is neither Initial nor Unset, so a further enumerator
            // would also print as revert.
            return keyword == CssWideKeyword::Initial ? "initial"
                : keyword == CssWideKeyword::Unset    ? "unset"
                                                      : "revert";
        }
        // Prints the bare number without the enumerator's name. The number shows as unsigned:
        // order -1 prints 4294967295, which is 2^32 - 1.
        std::string operator()(PropertyValue::Enum const& value) const { return std::to_string(value.value); }
        std::string operator()(std::vector<std::uint32_t> const& values) const
        {
            // The opening bracket is already in the text, so a size above 1 means that an element
            // has been written. The comma thus goes before each element but the first, and an
            // empty list prints as [].
            std::string text = "[";
            for (auto v : values) {
                text += (text.size() > 1 ? "," : "") + std::to_string(v);
            }
            return text + "]";
        }
        std::string operator()(css_length::CssLength const& length) const { return length_text(length); }
        std::string operator()(std::vector<css_length::CssLength> const& lengths) const
        {
            std::string text = "[";
            for (auto const& length : lengths) {
                // A list of one still gets its brackets: background-position-x for left prints
                // [0%], which keeps it apart from a single length printed as 0%.
                text += (text.size() > 1 ? "," : "") + length_text(length);
            }
            return text + "]";
        }
        // The n keeps a plain number apart from an enum value or a length without a unit:
        // flex-grow 2 prints n2, whereas z-index -5 prints -5.
        std::string operator()(PropertyValue::Number const& number) const { return "n" + number_text(number.value); }
        std::string operator()(web_color::ColorValue const& color) const { return color_text(color); }
        std::string operator()(std::vector<BackgroundLayer> const& layers) const
        {
            // Only the number of layers is compared, so two images with different addresses or
            // gradients print alike. A background-image of none still counts as one layer.
            return "layers" + std::to_string(layers.size());
        }
        // The quotes make an empty string visible as '', so a stored empty font-family differs
        // from one that was never stored.
        std::string operator()(std::string const& text) const { return "'" + text + "'"; }
        std::string operator()(std::vector<std::string> const& texts) const
        {
            std::string text = "[";
            for (auto const& t : texts) {
                // The inner parentheses are needed: without them the comma literal would be added
                // to the quote literal, and two character pointers cannot be added.
                text += (text.size() > 1 ? "," : "") + ("'" + t + "'");
            }
            return text + "]";
        }
        std::string operator()(std::vector<PropertyValue::LengthPair> const& pairs) const
        {
            std::string text = "[";
            for (auto const& pair : pairs) {
                // The two lengths of a pair are joined by a space and the pairs by commas, so
                // background-size 10px auto prints [10px kw0].
                text += (text.size() > 1 ? "," : "") + length_text(pair.first) + " " + length_text(pair.second);
            }
            return text + "]";
        }
        std::string operator()(css::CssTokenList const& tokens) const
        {
            // Token lists are compared by their serialised text, so the spacing of the source does
            // not matter: a value written with spaces at both ends, as for --My-Var, prints as
            // {A(b)}.
            auto text = css::serialize_css_tokens(tokens, -1, css::Spaced::Yes);
            // Spaced text puts a space before each comma too.
            for (auto at = text.find(" ,"); at != std::string::npos; at = text.find(" ,", at)) {
                // Only the space goes, which leaves the comma at this index, so the search can
                // resume from here. Each round shortens the text by one character, so the loop
                // ends; "repeat(2 , 1fr)" becomes "repeat(2, 1fr)".
                text.erase(at, 1);
            }
            return "{" + text + "}";
        }
    };
    return std::visit(Visitor {}, value.value());
}

// The stored declarations, in id order: "name=value", "!" after an important one and
// "+var" after one that holds var().
enum class Twins { Hidden, Shown };

// Builds the text from the property map alone, so an empty result means that no declaration was
// stored, or, with Twins::Hidden, that only raw twins were. The names object must be the one that
// interned the ids, since each id is turned back into a name through it.
std::string style_text(Style const& style, string_id::DocumentNames& names, Twins twins = Twins::Hidden)
{
    std::string text;
    for (auto const& [property, declaration] : style.properties) {
        // Twins are recognised by the prefix of their name. This also hides a property that a test
        // wrote directly under such a name, for instance -bn-raw-top.
        if (twins == Twins::Hidden && names.name_of(property)->starts_with("-bn-raw-")) {
            continue;
        }
        // Tests the text and not a loop position, so a hidden twin at the front does not leave a
        // leading space.
        if (!text.empty()) {
            text += ' ';
        }
        text += *names.name_of(property) + "=" + value_text(declaration.value);
        // The marks have a fixed order, importance before var, so an important declaration with
        // var() would end in "!+var".
        if (declaration.important) {
            text += '!';
        }
        if (declaration.has_var) {
            text += "+var";
        }
    }
    return text;
}

// One style together with the name table its ids come from. The member order matters: names is
// built from *shared, and members are initialised in the order of declaration, so shared must stay
// first.
struct Parsed {
    std::shared_ptr<string_id::StringIdTable> shared = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names { *shared };
    Style style;

    // Adds to the same style on each call, so a sequence of calls behaves like consecutive
    // declarations in one block. The defaults are no container, not important, and the base
    // address that shows up in the baseurl properties.
    void parse(std::string_view property, std::string_view value, css::DocumentContainer* container = nullptr,
        bool important = false, std::string_view base_url = "base/")
    {
        auto tokens = css::parse_css_text(value, css::parse_component_values | css::parse_without_whitespace);
        // intern gives an id to a name that is not built in too, so custom properties and unknown
        // names both reach the parser. The parser is what refuses nosuch-property while it accepts
        // --x.
        parse_css_declarations(style, names, names.intern(property), std::move(tokens), base_url, important, container);
    }
    std::string text(Twins twins = Twins::Hidden) { return style_text(style, names, twins); }
};

// One row of a table: a declaration and the text of what it must leave behind. The views point at
// string literals, which outlive the tables.
struct Case {
    std::string_view property;
    std::string_view value;
    // The stored declarations; empty when nothing is stored.
    std::string_view expected;
};

void run_cases(std::span<Case const> cases, css::DocumentContainer* container = nullptr)
{
    for (auto const& c : cases) {
        // Names the declaration in a failure message. The comparison below sits in a loop, so its
        // own position would not tell which row failed.
        SCOPED_TRACE(std::string(c.property) + ": " + std::string(c.value));
        // A new style and name table for each row, so that no earlier row's declaration or
        // importance can affect this one, and rows can be moved or removed freely.
        Parsed parsed;
        parsed.parse(c.property, c.value, container);
        // EXPECT lets the remaining rows run after a failure. The whole text is compared, so a
        // stray extra longhand fails the row just as a missing one does.
        EXPECT_EQ(parsed.text(), c.expected);
    }
}

// Box shorthands take one to four values in the order top, right, bottom, left, and missing ones
// are copied from the opposite side: "1px 2px 3px" gives left the 2px of right. A fifth value
// refuses the whole declaration. In border-radius the values before the slash set the x radii and
// those after it the y radii; without a slash both get the same values.
TEST(DeclarationParser, parses_lengths_colours_borders_and_radii)
{
    // Expected texts follow id order and not the order of writing, so border lists four styles,
    // then four widths, then four colours. Parts left out of border, border-top or outline are
    // still stored with defaults: style 0, width 3px, colour currentcolor. One bad part stores
    // nothing at all, as "solid wavy" shows, so a shorthand is never half applied.
    Case const cases[] = {
        { "border-width", "thick",
            "border-top-width=5px border-right-width=5px border-bottom-width=5px border-left-width=5px" },
        { "border-width", "1px 2px 3px",
            "border-top-width=1px border-right-width=2px border-bottom-width=3px border-left-width=2px" },
        { "border-width", "1px 2px 3px 4px 5px", "" },
        { "border-width", "-1px", "" },
        { "border-width", "10%", "" },
        { "border-style", "solid none",
            "border-top-style=4 border-right-style=0 border-bottom-style=4 border-left-style=0" },
        { "border-style", "solid wavy", "" },
        { "border-color", "red blue",
            "border-top-color=#ff0000ff border-right-color=#0000ffff border-bottom-color=#ff0000ff "
            "border-left-color=#0000ffff" },
        { "border-color", "red 1px", "" },
        { "border", "2px dashed",
            "border-top-style=3 border-right-style=3 border-bottom-style=3 border-left-style=3 "
            "border-top-width=2px border-right-width=2px border-bottom-width=2px border-left-width=2px "
            "border-top-color=currentcolor border-right-color=currentcolor border-bottom-color=currentcolor "
            "border-left-color=currentcolor" },
        { "border", "red medium",
            "border-top-style=0 border-right-style=0 border-bottom-style=0 border-left-style=0 "
            "border-top-width=3px border-right-width=3px border-bottom-width=3px border-left-width=3px "
            "border-top-color=#ff0000ff border-right-color=#ff0000ff border-bottom-color=#ff0000ff "
            "border-left-color=#ff0000ff" },
        { "border", "red blue", "" },
        { "border", "dashed dotted", "" },
        { "border", "1px 2px", "" },
        { "border-top", "1px solid red", "border-top-style=4 border-top-width=1px border-top-color=#ff0000ff" },
        { "border-left", "thin", "border-left-style=0 border-left-width=1px border-left-color=currentcolor" },
        { "outline", "2px dotted", "outline-width=2px outline-style=2 outline-color=currentcolor" },
        { "outline", "2px dotted red green", "" },
        { "border-top-width", "thin", "border-top-width=1px" },
        { "outline-width", "THICK", "outline-width=5px" },
        { "border-top-style", "DASHED", "border-top-style=3" },
        { "outline-style", "wavy", "" },
        { "border-top-color", "currentcolor", "border-top-color=currentcolor" },
        { "background-color", "#0f08", "background-color=#00ff0088" },
        { "outline-color", "rgb(1, 2, 3)", "outline-color=#010203ff" },
        { "background-color", "red blue", "" },
        { "border-radius", "10px / 20px 30px",
            "border-top-left-radius-x=10px border-top-right-radius-x=10px "
            "border-bottom-right-radius-x=10px border-bottom-left-radius-x=10px border-top-left-radius-y=20px "
            "border-top-right-radius-y=30px border-bottom-right-radius-y=20px border-bottom-left-radius-y=30px" },
        { "border-radius", "1px 2px",
            "border-top-left-radius-x=1px border-top-right-radius-x=2px "
            "border-bottom-right-radius-x=1px border-bottom-left-radius-x=2px border-top-left-radius-y=1px "
            "border-top-right-radius-y=2px border-bottom-right-radius-y=1px border-bottom-left-radius-y=2px" },
        { "border-radius", "10px /", "" },
        { "border-radius", "/ 10px", "" },
        { "border-radius", "-1px", "" },
        { "border-radius-x", "1px 2px 3px",
            "border-top-left-radius-x=1px border-top-right-radius-x=2px "
            "border-bottom-right-radius-x=3px border-bottom-left-radius-x=2px" },
        { "border-radius-y", "50%",
            "border-top-left-radius-y=50% border-top-right-radius-y=50% "
            "border-bottom-right-radius-y=50% border-bottom-left-radius-y=50%" },
        { "border-top-left-radius", "5px", "border-top-left-radius-x=5px border-top-left-radius-y=5px" },
        { "border-bottom-left-radius", "5px 10%", "border-bottom-left-radius-x=5px border-bottom-left-radius-y=10%" },
        { "border-bottom-left-radius", "1px 2px 3px", "" },
        { "border-spacing", "2px 3px", "-brindle-border-spacing-x=2px -brindle-border-spacing-y=3px" },
        { "border-spacing", "4px", "-brindle-border-spacing-x=4px -brindle-border-spacing-y=4px" },
        { "border-spacing", "10%", "" },
        { "border-top-left-radius-x", "5px", "" },
        { "margin", "-1px", "margin-top=-1px margin-right=-1px margin-bottom=-1px margin-left=-1px" },
        { "margin", "1px 2px 3px", "margin-top=1px margin-right=2px margin-bottom=3px margin-left=2px" },
        { "margin", "1px 2px 3px 4px", "margin-top=1px margin-right=2px margin-bottom=3px margin-left=4px" },
        { "margin", "1px 2px 3px 4px 5px", "" },
        { "margin", "auto 0", "margin-top=kw0 margin-right=0 margin-bottom=kw0 margin-left=0" },
        { "padding", "-1px", "" },
        { "padding", "auto", "" },
        { "padding-top", "10%", "padding-top=10%" },
        { "padding-left", "-1px", "" },
        { "margin-left", "auto", "margin-left=kw0" },
        { "inset", "1px auto", "top=1px right=kw0 bottom=1px left=kw0" },
        { "left", "calc(10px + 5px)", "left=15px" },
        { "left", "calc(100% - 10px)", "left=calc" },
        { "width", "AUTO", "width=kw0" },
        { "width", "fit-content", "width=kw3" },
        { "width", "1px 2px", "" },
        { "width", "-1px", "" },
        { "height", "min-content", "" },
        { "max-width", "none", "max-width=kw0" },
        { "max-height", "auto", "" },
        { "text-indent", "-2em", "text-indent=-2em" },
        { "letter-spacing", "normal", "letter-spacing=kw0" },
        { "word-spacing", "10%", "" },
        { "outline-offset", "-3px", "outline-offset=-3px" },
        { "z-index", "auto", "z-index=kw0" },
        { "z-index", "-5", "z-index=-5" },
        { "z-index", "1.5", "" },
    };
    run_cases(cases);
}

// In list-style a none can stand for the type or for the image, which is settled by what else is
// given. "none square" has a type, so none goes to the image; "none url(a.png)" has an image, so
// none goes to the type. "square none url(a.png)" leaves it no place and is refused, as is a third
// none.
TEST(DeclarationParser, parses_list_styles_and_counter_texts)
{
    // An image is stored with the base address it is to be resolved against, even when it is none,
    // and the two are always expected as a pair here. The shorthand fills in type 2 and position 1
    // when they are missing. Counter lists stay text, so 99999999999 is kept digit for digit and
    // cannot overflow at this stage.
    Case const cases[] = {
        { "list-style-image", "url(\" a.png \")", "list-style-image='a.png' list-style-image-baseurl='base/'" },
        { "list-style-image", "url(b.png)", "list-style-image='b.png' list-style-image-baseurl='base/'" },
        { "list-style-image", "NONE", "list-style-image='' list-style-image-baseurl='base/'" },
        { "list-style-image", "12px", "" },
        { "list-style", "square inside url(a.png)",
            "list-style-type=3 list-style-position=0 list-style-image='a.png' list-style-image-baseurl='base/'" },
        { "list-style", "none",
            "list-style-type=0 list-style-position=1 list-style-image='' list-style-image-baseurl='base/'" },
        { "list-style", "none none",
            "list-style-type=0 list-style-position=1 list-style-image='' list-style-image-baseurl='base/'" },
        { "list-style", "none none none", "" },
        { "list-style", "square none",
            "list-style-type=3 list-style-position=1 list-style-image='' list-style-image-baseurl='base/'" },
        { "list-style", "none url(a.png)",
            "list-style-type=0 list-style-position=1 list-style-image='a.png' list-style-image-baseurl='base/'" },
        { "list-style", "square none url(a.png)", "" },
        { "list-style", "none square",
            "list-style-type=3 list-style-position=1 list-style-image='' list-style-image-baseurl='base/'" },
        { "list-style", "inside",
            "list-style-type=2 list-style-position=0 list-style-image='' list-style-image-baseurl='base/'" },
        { "list-style", "circle square", "" },
        { "list-style", "inside outside", "" },
        { "list-style-type", "upper-roman", "list-style-type=22" },
        { "list-style-type", "lower-alpha", "list-style-type=16" },
        { "list-style-type", "foo", "" },
        { "list-style-position", "outside", "list-style-position=1" },
        { "counter-reset", "chapter 1 section", "counter-reset=['chapter','1','section']" },
        { "counter-increment", "a 99999999999", "counter-increment=['a','99999999999']" },
        { "counter-reset", "none", "counter-reset=['none']" },
    };
    run_cases(cases);
}

// The font shorthand needs a size and resets the rest: "12px" alone stores an empty family, weight
// kw0 and line-height kw0. Up to three values may precede the size, so a fourth normal is refused.
// The line height in the shorthand may be negative, as in 12px/-2px, while the line-height
// property refuses -1. System font names match in lower case only, so menu is taken and MENU is
// not.
TEST(DeclarationParser, parses_fonts)
{
    // Numeric limits differ by property: font-weight takes 1 to 1000 and refuses 0 and 1001, a
    // feature value of 70000 is cut to 65535, and 1e39px is cut to the largest float, printed as
    // 3.40282e+38. Feature settings come out sorted by tag, and a repeated tag keeps its last
    // value, so "frac" 2, "frac" 3 prints frac=3.
    Case const cases[] = {
        { "font", "italic bold 12px/1.5 Arial, sans-serif",
            "font-family='Arial,sans-serif' font-style=1 font-variant=0 "
            "font-weight=kw1 font-size=12px line-height=1.5 font-variant-numeric=''" },
        { "font", "12px",
            "font-family='' font-style=0 font-variant=0 font-weight=kw0 font-size=12px line-height=kw0 "
            "font-variant-numeric=''" },
        { "font", "bold", "" },
        { "font", "normal normal normal 12px serif",
            "font-family='serif' font-style=0 font-variant=0 font-weight=kw0 "
            "font-size=12px line-height=kw0 font-variant-numeric=''" },
        { "font", "normal normal normal normal 12px serif", "" },
        { "font", "700 12px serif",
            "font-family='serif' font-style=0 font-variant=0 font-weight=700 font-size=12px "
            "line-height=kw0 font-variant-numeric=''" },
        { "font", "small-caps italic larger/normal \"A B\", c d",
            "font-family='A B,c d' font-style=1 font-variant=1 "
            "font-weight=kw0 font-size=kw8 line-height=kw0 font-variant-numeric=''" },
        { "font", "12px/-2px serif",
            "font-family='serif' font-style=0 font-variant=0 font-weight=kw0 font-size=12px "
            "line-height=-2px font-variant-numeric=''" },
        { "font", "12px / serif", "" },
        { "font", "12px/", "" },
        { "font", "-12px serif", "" },
        { "font", "12px 1px", "" },
        { "font", "menu",
            "font-family='menu' font-style=0 font-variant=0 font-weight=kw0 font-size=kw3 line-height=kw0 "
            "font-variant-numeric=''" },
        { "font", "\"status-bar\"",
            "font-family='status-bar' font-style=0 font-variant=0 font-weight=kw0 font-size=kw3 "
            "line-height=kw0 font-variant-numeric=''" },
        { "font", "MENU", "" },
        { "font-weight", "1000", "font-weight=1000" },
        { "font-weight", "550.5", "font-weight=550.5" },
        { "font-weight", "0", "" },
        { "font-weight", "1001", "" },
        { "font-weight", "BOLDER", "font-weight=kw2" },
        { "font-weight", "bold 1", "" },
        { "font-family", "\"A\", inherit", "" },
        { "font-family", "12px", "" },
        { "font-family", "Times New Roman, serif", "font-family='Times New Roman,serif'" },
        { "font-family", "x,", "font-family='x,'" },
        { "font-family", "a, Default", "" },
        { "font-family", "\"a\" b", "" },
        { "font-variant-numeric", "slashed-zero tabular-nums", "font-variant-numeric='tnum=1,zero=1'" },
        { "font-variant-numeric", "lining-nums lining-nums", "" },
        { "font-variant-numeric", "lining-nums oldstyle-nums", "font-variant-numeric='lnum=1,onum=1'" },
        { "font-variant-numeric", "normal", "font-variant-numeric=''" },
        { "font-variant-numeric", "normal ordinal", "" },
        { "font-feature-settings", "\"zero\"", "font-feature-settings='zero=1'" },
        { "font-feature-settings", "\"zero\" off", "font-feature-settings='zero=0'" },
        { "font-feature-settings", "\"zero\" 70000", "font-feature-settings='zero=65535'" },
        { "font-feature-settings", "\"zero\" 1.5", "" },
        { "font-feature-settings", "\"zero\" -1", "" },
        { "font-feature-settings", "\"abc\"", "" },
        { "font-feature-settings", "\"frac\" 2, \"frac\" 3", "font-feature-settings='frac=3'" },
        { "font-feature-settings", "\"liga\" on, \"kern\"", "font-feature-settings='kern=1,liga=1'" },
        { "font-feature-settings", "\"liga\",", "" },
        { "font-feature-settings", "normal", "font-feature-settings=''" },
        { "font-size", "1e39px", "font-size=3.40282e+38px" },
        { "font-size", "-1e39px", "" },
        { "font-size", "larger", "font-size=kw8" },
        { "font-size", "-1px", "" },
        { "font-size", "150%", "font-size=150%" },
        { "line-height", "normal", "line-height=kw0" },
        { "line-height", "1.5", "line-height=1.5" },
        { "line-height", "-1", "" },
        { "font-style", "italic", "font-style=1" },
        { "font-style", "oblique", "" },
        { "font-variant", "small-caps", "font-variant=1" },
    };
    run_cases(cases);
}

// Unlike border, the text-decoration shorthand stores only the parts that were written: red alone
// sets the colour and leaves line and style untouched. With two styles the last wins, "dotted
// dashed" giving 3, whereas text-emphasis "red blue" keeps the first colour.
TEST(DeclarationParser, parses_text_decoration_and_emphasis)
{
    // The line value is a sum of bits: underline is 1, "underline overline" is 3 and "underline
    // line-through" is 5, so overline adds 2 and line-through adds 4. blink is accepted but adds
    // no bit, which gives 0, the same as none.
    Case const cases[] = {
        { "text-decoration", "underline red", "text-decoration-line=1 text-decoration-color=#ff0000ff" },
        { "text-decoration", "red", "text-decoration-color=#ff0000ff" },
        { "text-decoration", "none", "text-decoration-line=0" },
        { "text-decoration", "underline overline wavy 2px",
            "text-decoration-style=4 text-decoration-line=3 text-decoration-thickness=2px" },
        { "text-decoration", "underline auto", "text-decoration-line=1 text-decoration-color=currentcolor" },
        { "text-decoration", "from-font", "text-decoration-thickness=kw1" },
        { "text-decoration", "dotted dashed", "text-decoration-style=3" },
        { "text-decoration-line", "underline line-through", "text-decoration-line=5" },
        { "text-decoration-line", "blink", "text-decoration-line=0" },
        { "text-decoration-color", "currentcolor", "text-decoration-color=currentcolor" },
        { "text-decoration-color", "auto", "text-decoration-color=currentcolor" },
        { "text-decoration-color", "red blue", "" },
        { "text-decoration-style", "wavy", "text-decoration-style=4" },
        { "text-decoration-thickness", "10%", "text-decoration-thickness=10%" },
        { "text-decoration-thickness", "-1px", "" },
        { "text-emphasis", "filled circle red", "text-emphasis-style='filled circle' text-emphasis-color=#ff0000ff" },
        { "text-emphasis", "red", "text-emphasis-color=#ff0000ff" },
        { "text-emphasis", "red blue", "text-emphasis-color=#ff0000ff" },
        { "text-emphasis", "\"x\" sesame", "text-emphasis-style='x sesame'" },
        { "text-emphasis-style", "\"x\" open", "text-emphasis-style='\"x\" open'" },
        { "text-emphasis-color", "#123", "text-emphasis-color=#112233ff" },
        { "text-emphasis-color", "circle", "" },
        { "text-emphasis-position", "under right", "text-emphasis-position=5" },
        { "text-emphasis-position", "over left", "text-emphasis-position=2" },
    };
    run_cases(cases);
}

// In flex, unitless numbers are grow and then shrink, and the basis may stand before or after
// them: "30% 2" equals "2 30%". When only numbers are given the basis becomes 0px and not auto, so
// "2" stores 2, 1 and 0px. A third unitless number is refused, even after a leading zero as in "0
// 1 2".
TEST(DeclarationParser, parses_flex_alignment_and_grid)
{
    // Alignment values combine a position with flag bits: center is 4 and "safe center" is 2048 +
    // 4 = 2052; the baseline position is 3, so "first baseline" is 256 + 3 = 259 and "baseline
    // last" is 512 + 3 = 515, with the two words in either order. A flag does not go with every
    // position, as "safe stretch" is refused. For order, 99999999999 is cut to 2^31 - 1 =
    // 2147483647, and calc() is not taken.
    Case const cases[] = {
        { "flex", "2", "flex-grow=n2 flex-shrink=n1 flex-basis=0px" },
        { "flex", "10px", "flex-grow=n1 flex-shrink=n1 flex-basis=10px" },
        { "flex", "auto", "flex-grow=n1 flex-shrink=n1 flex-basis=kw0" },
        { "flex", "NONE", "flex-grow=n0 flex-shrink=n0 flex-basis=kw0" },
        { "flex", "content", "flex-grow=n1 flex-shrink=n1 flex-basis=kw1" },
        { "flex", "2 3", "flex-grow=n2 flex-shrink=n3 flex-basis=0px" },
        { "flex", "2 30%", "flex-grow=n2 flex-shrink=n1 flex-basis=30%" },
        { "flex", "30% 2", "flex-grow=n2 flex-shrink=n1 flex-basis=30%" },
        { "flex", "1 2 3px", "flex-grow=n1 flex-shrink=n2 flex-basis=3px" },
        { "flex", "3px 1 2", "flex-grow=n1 flex-shrink=n2 flex-basis=3px" },
        { "flex", "0 0", "flex-grow=n0 flex-shrink=n0 flex-basis=0px" },
        { "flex", "-1", "" },
        { "flex", "1 -1", "" },
        { "flex", "0 1 2", "" },
        { "flex", "1 2 3 4", "" },
        { "flex", "foo", "" },
        { "flex-flow", "column wrap", "flex-direction=2 flex-wrap=1" },
        { "flex-flow", "wrap", "flex-direction=0 flex-wrap=1" },
        { "flex-flow", "wrap-reverse row-reverse", "flex-direction=1 flex-wrap=2" },
        { "flex-flow", "row column", "" },
        { "flex-flow", "wrap wrap", "" },
        { "flex-grow", "-1", "" },
        { "flex-grow", "2.5", "flex-grow=n2.5" },
        { "flex-shrink", "1px", "" },
        { "flex-basis", "content", "flex-basis=kw1" },
        { "flex-basis", "-1px", "" },
        { "flex-direction", "column-reverse", "flex-direction=3" },
        { "justify-content", "space-evenly", "justify-content=10" },
        { "align-content", "stretch", "align-content=7" },
        { "align-items", "auto", "" },
        { "align-self", "auto", "align-self=0" },
        { "justify-self", "safe center", "justify-self=2052" },
        { "justify-items", "unsafe flex-end", "justify-items=1034" },
        { "align-items", "baseline last", "align-items=515" },
        { "align-items", "first baseline", "align-items=259" },
        { "align-items", "middle baseline", "" },
        { "align-items", "safe stretch", "" },
        { "align-items", "auto center", "" },
        { "align-self", "center start end", "" },
        { "align-self", "10px", "" },
        { "place-items", "center start", "align-items=4 justify-items=5" },
        { "place-items", "auto center", "justify-items=4" },
        { "place-self", "end", "align-self=6 justify-self=6" },
        { "place-content", "normal", "justify-content=1 align-content=7" },
        { "place-content", "center space-between", "justify-content=4 align-content=4" },
        { "place-content", "space-evenly", "" },
        { "place-content", "center stretch", "justify-content=1 align-content=4" },
        { "grid", "auto-flow / 1fr 1fr",
            "grid-template-columns={1fr 1fr} grid-template-rows={none} grid-auto-rows={auto}" },
        { "grid", "auto-flow 100px / 1fr",
            "grid-template-columns={1fr} grid-template-rows={none} grid-auto-rows={100px}" },
        { "grid", "auto-flow dense / 1fr", "" },
        { "grid", "100px / auto-flow 1fr", "" },
        { "grid", "100px / 1fr", "grid-template-columns={1fr} grid-template-rows={100px} grid-auto-rows={auto}" },
        { "grid", "None", "grid-template-columns={none} grid-template-rows={None} grid-auto-rows={auto}" },
        { "grid", "1fr", "" },
        { "grid", "1fr / 2fr / 3fr", "" },
        { "grid", "/ 1fr", "" },
        { "grid", "1fr /", "" },
        { "grid-template", "100px 1fr / 50px", "grid-template-columns={50px} grid-template-rows={100px 1fr}" },
        { "grid-template", "none", "grid-template-columns={none} grid-template-rows={none}" },
        { "grid-template", "\"a\" / 1fr", "" },
        { "grid-template-columns", "repeat(2, 1fr)", "grid-template-columns={repeat(2, 1fr)}" },
        { "grid-row", "1 / 3", "grid-row={1 / 3}" },
        { "gap", "1px 2px", "row-gap=1px column-gap=2px" },
        { "gap", "normal", "row-gap=kw0 column-gap=kw0" },
        { "gap", "1px 2px 3px", "" },
        { "gap", "1px -2px", "" },
        { "grid-gap", "5%", "row-gap=5% column-gap=5%" },
        { "grid-row-gap", "3px", "row-gap=3px" },
        { "grid-column-gap", "3px", "column-gap=3px" },
        { "order", "3", "order=3" },
        { "order", "-1", "order=4294967295" },
        { "order", "99999999999", "order=2147483647" },
        { "order", "1.5", "" },
        { "order", "calc(1 + 2)", "" },
        { "z-index", "calc(2)", "" },
    };
    // Run without a container; the grid and flex rows use units that need no viewport.
    run_cases(cases);
}

// A value with var() cannot be split into longhands yet, so it is stored whole under the name it
// was written for: margin keeps {var(--m)} and gets no margin-top. The call is found at any depth
// and in any letter case, as f(VAR(--m)) shows. Custom properties keep the case of their name and
// store tokens; there initial is an ordinary token, while inherit is still a keyword.
TEST(DeclarationParser, dispatches_by_property_with_keywords_custom_properties_and_var)
{
    // CSS-wide keywords on a shorthand such as border or flex go to its longhands, but "overflow:
    // inherit" is stored under overflow alone. Older names are stored under the current one, so
    // word-wrap yields overflow-wrap. For color, currentcolor means the parent's colour and
    // becomes inherit. opacity is clamped to 0 to 1, so 150% gives 1. contain is a set of bits:
    // "size layout" is 5, and those bits are part of the 29 of strict.
    Case const cases[] = {
        { "display", "FLEX", "display=16" },
        { "display", "flex block", "" },
        { "display", "", "" },
        { "position", "sticky", "position=4" },
        { "text-align", "-internal-th-center", "text-align=6" },
        { "vertical-align", "text-bottom", "vertical-align=7" },
        { "white-space", "pre-wrap", "white-space=4" },
        { "visibility", "collapse", "visibility=2" },
        { "appearance", "textarea", "appearance=15" },
        { "table-layout", "fixed", "table-layout=1" },
        { "-webkit-font-smoothing", "antialiased", "-webkit-font-smoothing=2" },
        { "caption-side", "bottom", "caption-side=1" },
        { "overflow", "hidden scroll", "overflow=1 overflow-x=1 overflow-y=2" },
        { "overflow", "clip", "overflow=6 overflow-x=6 overflow-y=6" },
        { "overflow", "hidden foo", "" },
        { "overflow-y", "auto", "overflow-y=3" },
        { "-webkit-user-select", "none", "user-select=2" },
        { "word-wrap", "anywhere", "overflow-wrap=2" },
        { "-webkit-backdrop-filter", "blur(2px)", "backdrop-filter={blur(2px)}" },
        { "transform", "rotate(10deg)", "transform={rotate(10deg)}" },
        { "clip-path", "circle(5px)", "clip-path={circle(5px)}" },
        { "stroke-width", "2", "stroke-width={2}" },
        { "--My-Var", "initial", "--My-Var={initial}" },
        { "--My-Var", "  A(b)  ", "--My-Var={A(b)}" },
        { "--x", "inherit", "--x=inherit" },
        { "--x", "", "--x={}" },
        { "--x", "[a] {b}", "--x={[a] {b}}" },
        { "--x", "f()", "" },
        { "--x", "a !", "" },
        { "--x", "a ;", "" },
        { "--", "foo", "" },
        { "--", "var(--a)", "--={var(--a)}+var" },
        { "margin", "var(--m)", "margin={var(--m)}+var" },
        { "margin", "1px f(VAR(--m))", "margin={1px f(VAR(--m))}+var" },
        { "color", "currentcolor", "color=inherit" },
        { "color", "CurrentColor", "color=inherit" },
        { "color", "red", "color=#ff0000ff" },
        { "color", "nosuchcolor", "" },
        { "color", "inherit", "color=inherit" },
        { "border", "inherit",
            "border-top-style=inherit border-right-style=inherit border-bottom-style=inherit "
            "border-left-style=inherit border-top-width=inherit border-right-width=inherit border-bottom-width=inherit "
            "border-left-width=inherit border-top-color=inherit border-right-color=inherit border-bottom-color=inherit "
            "border-left-color=inherit" },
        { "overflow", "inherit", "overflow=inherit" },
        { "border-width", "unset",
            "border-top-width=unset border-right-width=unset border-bottom-width=unset "
            "border-left-width=unset" },
        { "margin-top", "initial", "margin-top=initial" },
        { "flex", "REVERT", "flex-grow=revert flex-shrink=revert flex-basis=revert" },
        { "background-image-baseurl", "x", "" },
        { "cursor", "pointer", "cursor='pointer'" },
        { "content", "\"a\" counter(x)", "content='\"a\" counter(x)'" },
        { "opacity", "150%", "opacity=n1" },
        { "opacity", "-2", "opacity=n0" },
        { "opacity", "0.5", "opacity=n0.5" },
        { "opacity", "red", "" },
        { "backface-visibility", "hidden", "backface-visibility=1" },
        { "backface-visibility", "visible", "backface-visibility=0" },
        { "backface-visibility", "none", "" },
        { "contain", "none paint", "" },
        { "contain", "strict", "contain=29" },
        { "contain", "size layout", "contain=5" },
        { "contain", "none", "contain=0" },
        { "contain", "foo", "" },
        { "accent-color", "auto", "accent-color=#00000000" },
        { "accent-color", "blue", "accent-color=#0000ffff" },
        { "color-scheme", "light dark", "color-scheme=0" },
        { "color-scheme", "dark", "color-scheme=1" },
        { "color-scheme", "only dark", "color-scheme=1" },
        { "aspect-ratio", "16 / 9", "aspect-ratio=n1.77778" },
        { "aspect-ratio", "auto 4/3", "aspect-ratio=n1.33333" },
        { "aspect-ratio", "2", "aspect-ratio=n2" },
        { "aspect-ratio", "0 / 1", "" },
        { "aspect-ratio", "1 / 2 / 3", "" },
        { "aspect-ratio", "auto", "" },
        { "aspect-ratio", "1px", "" },
        { "nosuch-property", "1px", "" },
        { "deg", "1px", "" },
    };
    run_cases(cases);
}

// List values hold one entry for each comma-separated layer, so "no-repeat, repeat-x" gives [3,1].
// The background shorthand writes all ten properties even when only a colour is given, which
// resets whatever was set before; inherit likewise reaches the same ten, including the base
// address.
TEST(DeclarationParser, hands_background_declarations_to_the_background_parsers)
{
    Case const cases[] = {
        { "background-color", "red", "background-color=#ff0000ff" },
        { "background-repeat", "no-repeat, repeat-x", "background-repeat=[3,1]" },
        { "background-attachment", "fixed", "background-attachment=[1]" },
        { "background-origin", "content-box", "background-origin=[2]" },
        { "background-size", "10px auto", "background-size=[10px kw0]" },
        { "background-position", "left top", "background-position-x=[0%] background-position-y=[0%]" },
        { "background-image", "none", "background-image=layers1 background-image-baseurl='base/'" },
        { "background", "red",
            "background-color=#ff0000ff background-image=layers1 background-image-baseurl='base/' "
            "background-repeat=[0] background-origin=[1] background-clip=[0] background-attachment=[0] "
            "background-size=[kw0 kw0] background-position-x=[0%] background-position-y=[0%]" },
        { "background-repeat", "sideways", "" },
        { "background", "inherit",
            "background-color=inherit background-image=inherit background-image-baseurl=inherit "
            "background-repeat=inherit background-origin=inherit background-clip=inherit background-attachment=inherit "
            "background-size=inherit background-position-x=inherit background-position-y=inherit" },
    };
    run_cases(cases);
}

// Viewport units, env(), foldable math and color-mix() are replaced before the property's parser
// runs, so that parser sees plain values: calc(10vh + 5px) arrives as 30 + 5 = 35px. env() with an
// unknown name takes its fallback, which may hold another env(). Custom properties are left alone,
// so --w keeps 50vw.
TEST(DeclarationParser, resolves_values_before_parsing_them)
{
    ViewportContainer container;
    // Math folds only when the units can be brought together now: clamp(10px, 5px, 20px) is 10px
    // since the lower bound wins, but min(10px, 2em) depends on a font size and stays calc.
    // Likewise color-mix() with currentcolor has no known result here and the declaration is
    // dropped.
    Case const cases[] = {
        { "width", "50vw", "width=200px" },
        { "height", "calc(10vh + 5px)", "height=35px" },
        { "margin", "env(safe-area-inset-top) 1px",
            "margin-top=0px margin-right=1px margin-bottom=0px margin-left=1px" },
        { "padding-top", "env(x, 10vmin)", "padding-top=30px" },
        { "padding-top", "env(x, env(y, 3px))", "padding-top=3px" },
        { "color", "color-mix(in srgb, red, blue)", "color=#800080ff" },
        { "color", "color-mix(in srgb, currentcolor, blue)", "" },
        { "border", "calc(1px + 1px) solid color-mix(in srgb, black, white)",
            "border-top-style=4 border-right-style=4 border-bottom-style=4 border-left-style=4 "
            "border-top-width=2px border-right-width=2px border-bottom-width=2px border-left-width=2px "
            "border-top-color=#808080ff border-right-color=#808080ff border-bottom-color=#808080ff "
            "border-left-color=#808080ff" },
        { "--w", "50vw", "--w={50vw}" },
        { "width", "min(10px, 2em)", "width=calc" },
        { "width", "clamp(10px, 5px, 20px)", "width=10px" },
    };
    run_cases(cases, &container);
    // Without a container viewport units stay as they are.
    Case const unresolved[] = { { "width", "50vw", "width=50vw" } };
    run_cases(unresolved);
}

TEST(DeclarationParser, keeps_raw_twins_and_importance)
{
    // One style takes all six declarations below, so their order matters: the second color has to
    // meet the important first one.
    Parsed parsed;
    parsed.parse("color", "red", nullptr, true);
    // Not important, so it must displace neither the stored red nor its twin; both still print red
    // with the mark.
    parsed.parse("color", "blue");
    // Stored twice, as the property and as its twin, both flagged as holding var().
    parsed.parse("width", "var(--w)");
    // Written directly to a twin name, so it sets the twin only; no top declaration appears next
    // to it.
    parsed.parse("-bn-raw-top", "var(--t) 1px");
    // The prefixed name is mapped to backdrop-filter first, and the twin is named after the mapped
    // property, not after the name that was written.
    parsed.parse("-webkit-backdrop-filter", "blur(1px)");
    // An empty value stores nothing, neither margin-top nor a twin for it.
    parsed.parse("margin-top", "");
    // Built-in properties come first because their ids are lower. The twins follow in the order in
    // which their names were first used here, since they get their ids then, so swapping two of
    // the parse calls above changes this text.
    EXPECT_EQ(parsed.text(Twins::Shown),
        "color=#ff0000ff! width={var(--w)}+var backdrop-filter={blur(1px)} -bn-raw-color={red}! "
        "-bn-raw-width={var(--w)}+var -bn-raw-top={var(--t) 1px}+var -bn-raw-backdrop-filter={blur(1px)}");

    // A twin is kept as written even when the property's own parser refuses the value; the
    // rewritten value replaces it.
    Parsed twins;
    twins.parse("opacity", "foo");
    // The twin holds {3px} and not the calc() text, because resolving happens before the value is
    // copied.
    twins.parse("margin-left", "calc(1px + 2px)");
    EXPECT_EQ(twins.text(Twins::Shown), "margin-left=3px -bn-raw-opacity={foo} -bn-raw-margin-left={3px}");

    // While copies are skipped, no twin is stored.
    Parsed skipped;
    // Has to be set before the parse call, as the twin is written during parsing.
    skipped.style.skip_raw_copies = 1;
    skipped.parse("color", "red");
    EXPECT_EQ(skipped.text(Twins::Shown), "color=#ff0000ff");
}

// Three kinds of extreme nesting. Getting to the checks is part of the test: recursion without a
// limit on inputs of this depth would exhaust the stack before any comparison ran.
TEST(DeclarationParser, handles_deep_and_long_values_within_bounds)
{
    // A million-deep nest is cut by the component-value parser and stored as written.
    std::string nest(1'000'000, '(');
    Parsed deep;
    // The nest has no closing brackets, so the end of the text is what closes it.
    deep.parse("--x", nest);
    deep.parse("transform", "f" + nest);
    deep.parse("width", "calc" + nest);
    // Only an upper limit on the number of entries is checked, twins included, because the size is
    // read from the map and not from the printed text. Which of the values are stored is left
    // open.
    EXPECT_EQ(deep.style.properties.size() <= 3u, true);
    // calc() in 10^4 parentheses folds nothing and stores nothing.
    std::string parens = "calc(" + std::string(10'000, '(') + "1px" + std::string(10'000, ')') + ")";
    Parsed calc;
    calc.parse("width", parens);
    // text() hides raw twins, so this shows that width itself was not stored.
    EXPECT_EQ(calc.text(), "");
    // A long chain of env() fallbacks is parsed again level by level and ends.
    std::string chain;
    // Builds 100 nested fallbacks: with two rounds the finished text would be env(x, env(x, 1px)).
    for (int i = 0; i < 100; ++i) {
        chain += "env(x, ";
    }
    chain += "1px";
    // Closes as many calls as the loop opened; the two counts must stay equal.
    chain.append(100, ')');
    Parsed envs;
    envs.parse("width", chain);
    // The name x is unknown at each level, so each env() gives way to its fallback until only the
    // innermost 1px is left. No container is needed for that.
    EXPECT_EQ(envs.text(), "width=1px");
}

// A style sheet's block typed as it is read gives what typing each declaration in a style
// of its own, then storing what that holds in ascending id order, gives: values, twins,
// importance, var flags and orders, with shorthands, repeats and important ones against
// later ones. One reader serves every block in turn, as it serves a sheet's rules.
TEST(SheetDeclarations, type_as_each_declaration_in_a_style_of_its_own)
{
    // One declaration as written in a block. Importance is a separate flag and not part of the
    // value text.
    struct Declaration {
        std::string_view name;
        std::string_view value;
        bool important;
    };
    using Block = std::vector<Declaration>;
    // Each inner list is one block. Order within a block matters, since several set a property,
    // then set it again through a shorthand or with the other importance. Each block must store at
    // least one declaration, as the last check of the loop demands.
    Block const blocks[] = {
        { { "background", "url(a.png) red", false }, { "background-color", "blue", true },
            { "background", "green", false } },
        { { "color", "red", true }, { "color", "blue", false }, { "opacity", ".5", false },
            { "opacity", "var(--x)", false }, { "--x", "1", false }, { "color", "var(--y, red)", true } },
        { { "margin", "1px 2px", false }, { "margin-left", "auto", true }, { "margin", "3px", false },
            { "margin-top", "4px", true }, { "margin", "5px", true } },
        { { "transform", "rotate(1deg)", false }, { "transform", "none", true },
            { "transition", "opacity 1s, transform 2s", false }, { "transform", "scale(2)", false } },
        { { "width", "10vw", false }, { "font", "12px/1.5 serif", false }, { "font-size", "inherit", false },
            { "border", "1px solid red", false }, { "border-top", "initial", false },
            { "height", "env(x, 3px)", false } },
        { { "-webkit-backdrop-filter", "blur(2px)", false }, { "backdrop-filter", "none", false },
            { "-bn-raw-color", "red", false }, { "color", "unset", false }, { "filter", "inherit", false } },
        { { "flex", "1", false }, { "flex", "2", true }, { "flex-grow", "3", false },
            { "place-items", "center", false }, { "overflow", "hidden auto", false }, { "nonsense", "1", false },
            { "width", "", false } },
        // Each property once, shorthands among them, and a block of one declaration.
        { { "border", "1px solid red", false }, { "font", "600 14px/1.4 a, \"b c\", serif", false },
            { "background", "url(x.png) no-repeat -16px 0 / 32px 32px", false }, { "opacity", ".9", true },
            { "width", "calc(100% - 2px)", false }, { "box-shadow", "0 1px 2px red", false },
            { "color", "red", true } },
        { { "padding", "1px 2px 3px 4px", false } },
        // Values that are no well-formed CSS are dropped before any parser sees them.
        { { "--y", "a ) b", false }, { "color", "red", false }, { "width", "f( ]", false } },
    };
    // The names and the reader are shared by both sides and by all blocks, so ids are the same on
    // either side and can be compared directly. The reader keeps its state between blocks, which
    // lets a leftover from one block show up as a difference in the next.
    auto shared = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names(*shared);
    // Both sides resolve against the same viewport, so width 10vw is 40px in either.
    ViewportContainer container;
    SheetDeclarations reader(names);
    for (auto const& block : blocks) {
        Style expected;
        // Begins a new block; the declarations follow, and finish then hands over the result. A
        // skipped start could carry entries from the previous block into this one.
        reader.start();
        for (auto const& declaration : block) {
            // Makes a new token list on each call, because the check, the reference parse and the
            // reader each take one and a list handed over by value is used up.
            auto tokens = [&] {
                return css::parse_css_text(
                    declaration.value, css::parse_component_values | css::parse_without_whitespace);
            };
            auto property = names.intern(declaration.name);
            // Mirrors for the reference what the reader has to do by itself: "a ) b" has a stray
            // bracket and adds nothing here, yet it is still passed to the reader below, which
            // must drop it to match.
            if (css::css_is_any_value(tokens())) {
                // A style of its own keeps earlier declarations of the block from influencing this
                // parse. They meet only in expected, through add_property.
                Style own;
                parse_css_declarations(own, names, property, tokens(), "base/", declaration.important, &container);
                for (auto& [id, value] : own.properties) {
                    // The order of these calls sets the order numbers compared later, so the map
                    // has to be walked in ascending id order. The value is moved out, which is
                    // fine as own ends with this scope.
                    expected.add_property(id, std::move(value));
                }
            }
            // Gets the same property, tokens, base address, importance and container as the
            // reference parse, so a difference can only come from how the declarations are
            // handled.
            reader.add_declaration(
                property, tokens(), "base/", declaration.important, &container, css::AnyValue::Unknown, nullptr);
        }
        Style typed;
        reader.finish(typed, {});
        // Order numbers are not part of style_text, so they get a text of their own, pairs of
        // property id and order such as "12:3 ".
        auto orders = [](Style const& style) {
            std::string text;
            for (auto const& [property, declaration] : style.properties) {
                text += std::to_string(property) + ":" + std::to_string(declaration.order) + " ";
            }
            return text;
        };
        SCOPED_TRACE(std::string(block[0].name) + ": " + std::string(block[0].value));
        // Twins are shown here, unlike in the tables, so a missing or outdated raw copy fails the
        // comparison too.
        EXPECT_EQ(style_text(typed, names, Twins::Shown), style_text(expected, names, Twins::Shown));
        EXPECT_EQ(orders(typed), orders(expected));
        // The counter must agree as well, since properties added to the style later take their
        // order from it. The stored entries alone would not reveal a count that ran ahead.
        EXPECT_EQ(typed.order_counter, expected.order_counter);
        // Two empty styles would pass the comparisons above, so this makes sure the block really
        // stored something.
        EXPECT_FALSE(style_text(typed, names, Twins::Shown).empty());
    }
}

}
}
