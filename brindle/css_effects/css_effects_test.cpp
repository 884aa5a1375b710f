/*
 * Checks the parsers for shadows, filters, clip paths, transforms, grid tracks and function
 * arguments, largely through tables of CSS text and expected results. The text is tokenized,
 * handed to a parser as a span, and the parsed structure is often flattened to a short string, so
 * that one comparison covers its fields and their order. Several outputs start with stale content,
 * which shows whether a parser replaces what it was given. The last part feeds text straight to
 * the transform text reader and passes its tokens on to the general transform parser.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "brindle/css/text_utilities.h"
#include "brindle/css_effects/clip_path.h"
#include "brindle/css_effects/function_arguments.h"
#include "brindle/css_effects/grid_tracks.h"
#include "brindle/css_effects/shadow_filter_lists.h"
#include "brindle/css_effects/transform_functions.h"
#include "brindle/css_effects/transform_text.h"

namespace brindle::css_effects {
namespace {

using css_length::CssLength;

css::CssTokenList values(std::string_view text)
{
    // White space is dropped here, so the parsers under test see neighbouring values as
    // neighbouring tokens.
    return css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
}

// The span does not own the tokens. The tests keep the list in a named local for this reason; a
// span of a temporary list would dangle once the statement ends.
std::span<css::CssToken const> span_of(css::CssTokenList const& list) { return { list.begin(), list.end() }; }

// A length as "<value><unit>", keywords as "kw<index>", calc() as "calc".
std::string text_of(CssLength const& length)
{
    // Tested first, because a keyword is printed by its index and its value and unit are not
    // looked at.
    if (length.predefined) {
        return "kw" + std::to_string(CssLength::keyword_index(length));
    }
    // Indexed by the unit's number, so the order must match the unit constants. The first entry is
    // empty: a length without a unit prints as its bare number, "0".
    constexpr char const* units[]
        = { "", "%", "in", "cm", "mm", "em", "ex", "pt", "pc", "px", "vw", "vh", "vmin", "vmax", "rem", "ch", "calc" };
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(length.value));
    return std::string(length.unit == css_length::unit_calc ? "" : buffer) + units[length.unit];
}

std::string color_text(element::ColorValue const& color)
{
    // The components are left out for currentcolor, so a case cannot depend on what they hold.
    if (color.flag == web_color::ColorFlag::CurrentColor) {
        return "currentcolor";
    }
    return std::to_string(color.color.red) + "," + std::to_string(color.color.green) + ","
        + std::to_string(color.color.blue) + "," + std::to_string(color.color.alpha);
}

// Prints the fields in a fixed order whatever order the CSS had: "red 1px 2px inset" and "1px 2px
// red inset" would both read "1px 2px 0 0 255,0,0,255 inset".
std::string shadows_text(std::vector<element::ShadowEntry> const& list)
{
    std::string out;
    for (auto const& shadow : list) {
        out += out.empty() ? "" : "; ";
        out += text_of(shadow.offset_x) + " " + text_of(shadow.offset_y) + " " + text_of(shadow.blur) + " "
            + text_of(shadow.spread) + " " + color_text(shadow.color) + (shadow.inset ? " inset" : "");
    }
    return out;
}

TEST(ShadowList, parses_shadows_in_any_order_and_refuses_malformed_ones)
{
    struct Case {
        std::string_view value;
        bool valid;
        std::string expected;
    };
    // Omitted blur and spread come out as 0 and an omitted colour as currentcolor. One malformed
    // shadow refuses the whole value: "1px 2px, 3px" must not leave its first shadow behind.
    Case const cases[] = {
        { "none", true, "" },
        { "2px 3px", true, "2px 3px 0 0 currentcolor" },
        { "inset 1px 2px 3px 4px red", true, "1px 2px 3px 4px 255,0,0,255 inset" },
        { "red 1px 2px inset", true, "1px 2px 0 0 255,0,0,255 inset" },
        { "1em 1em, 0 0 -2px", true, "1em 1em 0 0 currentcolor; 0 0 -2px 0 currentcolor" },
        { "2px", false, "" },
        { "1px 2px red blue", false, "" },
        { "1px 2px, 3px", false, "" },
        { "1px 2px 3px 4px 5px", false, "" },
        { "1px 2px nonsense", false, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto tokens = values(c.value);
        // Starts with one entry, so the empty results expected for "none" and for refused values
        // show that the parser clears the list.
        std::vector<element::ShadowEntry> list { element::ShadowEntry {} };
        EXPECT_EQ(parse_shadow_list(nullptr, span_of(tokens), list), c.valid);
        EXPECT_EQ(shadows_text(list), c.expected);
    }
}

std::string filters_text(std::vector<element::FilterEntry> const& list)
{
    std::string out;
    for (auto const& entry : list) {
        char amount[32];
        std::snprintf(amount, sizeof amount, "%g", static_cast<double>(entry.amount));
        out += out.empty() ? "" : "; ";
        out += std::to_string(entry.kind) + ":" + amount;
        // A radius is printed for blur and drop-shadow alone, and offsets and colour for
        // drop-shadow, so the other kinds read as "kind:amount".
        if (entry.kind == element::filter_blur || entry.kind == element::filter_drop_shadow) {
            out += " r" + text_of(entry.radius);
        }
        if (entry.kind == element::filter_drop_shadow) {
            out += " " + text_of(entry.offset_x) + " " + text_of(entry.offset_y) + " " + color_text(entry.color);
        }
    }
    return out;
}

TEST(FilterList, parses_each_function_with_its_limits)
{
    struct Case {
        std::string_view value;
        bool valid;
        std::string expected;
    };
    // Percentages become fractions and angles become degrees: 150% is 1.5 for brightness, and
    // 0.5turn is 180. Grayscale and opacity stop at 1, so 150% and 2 both give 1. An angle may
    // lack its unit only when it is 0. A calc() of percentages is summed first: 20% + 30% gives
    // 0.5.
    Case const cases[] = {
        { "none", true, "" },
        { "blur()", true, "0:0 r0" },
        { "blur(300px)", true, "0:0 r300px" },
        { "blur(-1px)", false, "" },
        { "grayscale(150%)", true, "3:1" },
        { "brightness(150%)", true, "1:1.5" },
        { "brightness()", true, "1:1" },
        { "brightness(-1)", false, "" },
        { "brightness(1, 2)", false, "" },
        { "hue-rotate(0.5turn)", true, "4:180" },
        { "hue-rotate(0)", true, "4:0" },
        { "hue-rotate(10)", false, "" },
        { "drop-shadow(2000px 3px)", true, "9:0 r0 2000px 3px currentcolor" },
        { "drop-shadow(red 1px 2px 3px)", true, "9:0 r3px 1px 2px 255,0,0,255" },
        { "drop-shadow(red)", false, "" },
        { "drop-shadow(1px 1px -2px)", false, "" },
        { "drop-shadow(1px 1px red blue)", false, "" },
        { "url(#f) blur(2px)", false, "" },
        { "sepia(calc(20% + 30%)) opacity(2)", true, "8:0.5; 6:1" },
        { "invert(calc(10px + 1%))", false, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto tokens = values(c.value);
        std::vector<element::FilterEntry> list;
        EXPECT_EQ(parse_filter_list(nullptr, span_of(tokens), list), c.valid);
        EXPECT_EQ(filters_text(list), c.expected);
    }
    std::string many;
    // Each function is valid by itself, so the refusal of 33 comes from their number, and it must
    // leave no entries.
    for (int i = 0; i < 33; ++i) {
        many += "blur(1px) ";
    }
    auto tokens = values(many);
    std::vector<element::FilterEntry> list;
    EXPECT_FALSE(parse_filter_list(nullptr, span_of(tokens), list));
    EXPECT_TRUE(list.empty());
}

TEST(ClipPath, parses_the_four_basic_shapes)
{
    struct Case {
        std::string_view value;
        std::string expected;
    };
    // The number before the colon is the shape's kind, and "0:" with no lengths means no clip.
    // "circle(50%) border-box" fails for having a second token, although its first is a valid
    // shape.
    Case const cases[] = {
        { "circle(50%)", "2: 50% 50% 50%" },
        { "circle(10px at left top)", "2: 10px 0px 0px" },
        { "circle(10px at top left)", "0:" },
        { "circle(closest-side)", "0:" },
        { "circle(-5px)", "0:" },
        { "circle()", "0:" },
        { "ellipse(10px 20px at center 30%)", "3: 10px 20px 50% 30%" },
        { "inset(10px)", "1: 10px 10px 10px 10px" },
        { "inset(1px 2px 3px)", "1: 1px 2px 3px 2px" },
        { "inset(1px 2px)", "1: 1px 2px 1px 2px" },
        { "inset(10px round 5px)", "1: 10px 10px 10px 10px 5px" },
        { "inset(10px round 5px 6px)", "0:" },
        { "inset(round 5px)", "0:" },
        { "inset(1px 2px 3px 4px 5px)", "0:" },
        { "polygon(0 0, 100% 0, 50% 100%)", "4: 0 0 100% 0 50% 100%" },
        { "polygon(evenodd, 0 0, 1px 0, 0 1px)", "4e: 0 0 1px 0 0 1px" },
        { "polygon(0 0, 1px 1px)", "0:" },
        { "polygon(0 0, 1px)", "0:" },
        { "circle(50%) border-box", "0:" },
        { "url(#c)", "0:" },
        { "star(1px)", "0:" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto tokens = values(c.value);
        element::ClipShape shape;
        // A stale kind, so a refused value passes only if the parser resets the shape.
        shape.kind = 4;
        parse_clip_path(span_of(tokens), shape);
        // The "e" stands for a fill rule other than 0, as "polygon(evenodd, ...)" sets it.
        std::string out = std::to_string(shape.kind) + (shape.fill_rule ? "e:" : ":");
        for (auto const& length : shape.lengths) {
            out += " " + text_of(length);
        }
        EXPECT_EQ(out, c.expected);
    }
}

std::string transforms_text(std::vector<element::TransformFunction> const& list)
{
    std::string out;
    for (auto const& function : list) {
        out += out.empty() ? "" : "; ";
        out += std::to_string(function.kind) + ":";
        // A translation keeps its two offsets as lengths with units; the other kinds print their
        // numeric parameters, unused ones included, which is why the expected strings end in
        // zeros.
        if (function.kind == element::transform_translate) {
            out += " " + text_of(function.tx) + " " + text_of(function.ty);
            continue;
        }
        for (float param : function.params) {
            char buffer[32];
            // Seven significant digits suit a float: a quarter turn prints as 1.570796.
            std::snprintf(buffer, sizeof buffer, " %.7g", static_cast<double>(param));
            out += buffer;
        }
    }
    return out;
}

TEST(TransformFunctions, parses_2d_functions_and_rotations_about_one_axis)
{
    struct Case {
        std::string_view value;
        bool valid;
        std::string expected;
    };
    // Angles come out in radians: 0.25turn and 100grad are both a right angle, 1.570796. A
    // negative axis negates the angle, so 30deg about (0, 0, -1) gives -0.5235988. Some functions
    // are accepted but add no entry, such as perspective() or a rotation about (1, 1, 0), and the
    // functions beside them stay. matrix3d() refuses the value instead. scale(2) fills both axes,
    // while scalex(3) leaves y at 1.
    Case const cases[] = {
        { "none", true, "" },
        { "scale(2, 50%)", true, "1: 2 0.5 0 0 0 0" },
        { "scalex(3)", true, "1: 3 1 0 0 0 0" },
        { "scale(2)", true, "1: 2 2 0 0 0 0" },
        { "rotate(0.25turn)", true, "2: 1.570796 0 0 0 0 0" },
        { "rotate(100grad)", true, "2: 1.570796 0 0 0 0 0" },
        { "rotate(10)", false, "" },
        { "rotate3d(0, 0, -1, 30deg)", true, "2: -0.5235988 0 0 0 0 0" },
        { "rotate3d(-1, 0, 0, 30deg)", true, "5: -0.5235988 0 0 0 0 0" },
        { "rotate3d(1, 1, 0, 30deg) scale(2)", true, "1: 2 2 0 0 0 0" },
        { "translate(10px) perspective(100px)", true, "0: 10px 0" },
        { "translate(10px, 5%) translatey(2em)", true, "0: 10px 5%; 0: 0 2em" },
        { "matrix3d(1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1)", false, "" },
        { "matrix(1, 0, 0, 1, 10, 20)", true, "4: 1 0 0 1 10 20" },
        { "matrix(1, 0, 0, 1, 10)", false, "" },
        { "skew(10deg)", true, "3: 0.1745329 0 0 0 0 0" },
        { "skewy(10deg)", true, "3: 0 0.1745329 0 0 0 0" },
        { "translatez(5px) rotatey(90deg)", true, "6: 1.570796 0 0 0 0 0" },
        { "scale()", false, "" },
        { "10px", false, "" },
        { "translate(calc(10px + 50%))", true, "0: calc 0" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto tokens = values(c.value);
        std::vector<element::TransformFunction> list;
        EXPECT_EQ(parse_transform_functions(span_of(tokens), list), c.valid);
        EXPECT_EQ(transforms_text(list), c.expected);
    }
}

std::string track_text(element::GridTrackSize const& track)
{
    auto breadth = [](std::uint8_t kind, CssLength const& length, float fr) -> std::string {
        switch (kind) {
        case element::breadth_length:
            return text_of(length);
        case element::breadth_flex: {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%gfr", static_cast<double>(fr));
            return buffer;
        }
        case element::breadth_auto:
            return "auto";
        case element::breadth_min_content:
            return "min";
        // Everything not named above prints as "max", so another kind of breadth would need its
        // own case to be told apart.
        default:
            return "max";
        }
    };
    // The minimum is given a factor of 0 because the track has a single fr, which belongs to its
    // maximum.
    return "(" + breadth(track.min_kind, track.min, 0) + "," + breadth(track.max_kind, track.max, track.fr) + ")";
}

std::string tracks_text(element::GridTrackList const& list)
{
    std::string out;
    // Runs one step past the last track, so an automatic repeat that ends the list is printed too.
    for (std::size_t i = 0; i <= list.tracks.size(); ++i) {
        // The index says before which fixed track the automatic repeat stands. For "10px
        // repeat(auto-fill, 50px) 20px" there are two fixed tracks and the index is 1, so the
        // repeat prints between them.
        if (static_cast<std::int32_t>(i) == list.auto_repeat_index) {
            out += list.auto_fit ? "fit[" : "fill[";
            for (auto const& track : list.auto_repeat_tracks) {
                out += track_text(track);
            }
            out += "]";
        }
        if (i < list.tracks.size()) {
            out += track_text(list.tracks[i]);
        }
    }
    return out;
}

TEST(GridTracks, parses_track_lists_with_their_repeat_limits)
{
    struct Case {
        std::string_view value;
        std::string expected;
    };
    // Each track prints as (minimum,maximum), so 1fr alone is (auto,1fr). Tracks read before
    // something unacceptable are kept: "10px foo 20px" gives the first track, and a second
    // automatic repeat ends the list after the first one. Line names in brackets add no track.
    Case const cases[] = {
        { "100px 1fr auto", "(100px,100px)(auto,1fr)(auto,auto)" },
        { "repeat(3, 10px 20px)", "(10px,10px)(20px,20px)(10px,10px)(20px,20px)(10px,10px)(20px,20px)" },
        { "repeat(2.5, 1px)", "" },
        { "repeat(0, 1px)", "" },
        { "10px repeat(auto-fill, 50px) 20px", "(10px,10px)fill[(50px,50px)](20px,20px)" },
        { "repeat(auto-fit, 5px) repeat(auto-fill, 6px) 7px", "fit[(5px,5px)]" },
        { "minmax(1fr, 100px) 5px", "" },
        { "minmax(100px, 1fr)", "(100px,1fr)" },
        { "fit-content(200px)", "(auto,200px)" },
        { "-1fr", "" },
        { "-10px", "" },
        { "min-content minmax(max-content, min-content)", "(min,min)(max,min)" },
        { "10px foo 20px", "(10px,10px)" },
        { "[a] 10px [b c] 20px", "(10px,10px)(20px,20px)" },
        { "none", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto tokens = values(c.value);
        element::GridTrackList list;
        parse_grid_track_list(span_of(tokens), list);
        EXPECT_EQ(tracks_text(list), c.expected);
    }
    // A repeat count beyond the limit is cut down rather than refused: 5000 single tracks become
    // 1000.
    auto many = values("repeat(5000, 1px)");
    element::GridTrackList list;
    parse_grid_track_list(span_of(many), list);
    EXPECT_EQ(list.tracks.size(), 1000u);
    // Only whole rounds are kept. 400 rounds of 3 would be 1200 tracks; 333 rounds make 999, and
    // one more would reach 1002. The list still holds the 1000 tracks from above, so the count
    // also shows that they are replaced.
    auto uneven = values("repeat(400, 1px 2px 3px)");
    parse_grid_track_list(span_of(uneven), list);
    EXPECT_EQ(list.tracks.size(), 999u);
}

TEST(GridTracks, parses_line_placements)
{
    struct Case {
        std::string_view value;
        bool valid;
        element::GridPlacement expected;
    };
    // The expected triple is start line, end line and span, with 0 for auto or absent. Lines
    // beyond the limit are clamped, 2000 to 1000. A refusal does not always mean zeros: "1 / 2 /
    // 3" returns false with the 1 and 2 already stored.
    Case const cases[] = {
        { "2 / 4", true, { 2, 4, 0 } },
        { "span 3", true, { 0, 0, 3 } },
        { "1 / span 2", true, { 1, 0, 2 } },
        { "auto / 3", true, { 0, 3, 0 } },
        { "0", false, { 0, 0, 0 } },
        { "2000", true, { 1000, 0, 0 } },
        { "-3", true, { -3, 0, 0 } },
        { "span -1", false, { 0, 0, 0 } },
        { "1 / 2 / 3", false, { 1, 2, 0 } },
        { "a / b", false, { 0, 0, 0 } },
        { "1.5", false, { 0, 0, 0 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto tokens = values(c.value);
        // Nines in all three fields reveal any field the parser leaves unwritten.
        element::GridPlacement placement { 9, 9, 9 };
        EXPECT_EQ(parse_grid_line(span_of(tokens), placement), c.valid);
        EXPECT_EQ(placement, c.expected);
    }
}

TEST(FunctionArguments, splits_at_commas_and_evaluates_calc_of_one_unit)
{
    auto tokens = values("f(1px, 2px 3px)");
    std::vector<css::CssToken> arguments;
    ASSERT_TRUE(split_function_arguments(span_of(tokens[0].children), arguments));
    // White space separates arguments as a comma does, and the commas are not kept: 1px, 2px and
    // 3px make three.
    EXPECT_EQ(arguments.size(), 3u);
    auto empty = values("f()");
    // An empty argument list is reported as failure. The vector still comes from the call above,
    // so only the return value is checked.
    EXPECT_FALSE(split_function_arguments(span_of(empty[0].children), arguments));

    struct Case {
        std::string_view value;
        bool evaluates;
        std::int32_t kind;
        float number;
    };
    // A true result means the argument was not refused, not that it became a number: "7px" passes
    // through as it is, and "CALC(1px)" stays a function. Mixed units such as 1px + 1em cannot be
    // summed, so the call fails and the token keeps its kind.
    Case const cases[] = {
        { "calc(10px + 5px)", true, css::kind_dimension, 15 },
        { "calc(20% * 2)", true, css::kind_percentage, 40 },
        { "calc(1 + 2)", true, css::kind_number, 3 },
        { "calc(1px + 1em)", false, css::kind_function, 0 },
        { "CALC(1px)", true, css::kind_function, 0 },
        { "7px", true, css::kind_dimension, 7 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto list = values(c.value);
        // A copy, because the evaluation rewrites the token in place.
        css::CssToken argument = list[0];
        EXPECT_EQ(evaluate_calc_argument(argument), c.evaluates);
        EXPECT_EQ(argument.kind, c.kind);
        // The number is compared only for results that are no longer functions; the 0 in the
        // function rows is a filler.
        if (c.kind != css::kind_function) {
            EXPECT_FLOAT_EQ(argument.number, c.number);
        }
    }
}

}
}

namespace brindle::css_effects {
namespace {

// Writes tokens so that kind, integer flag, value, unit and source text can all be compared.
// ".5turn" reads "df:0.5turn[.5turn]": a dimension, not an integer, value 0.5, unit turn, and the
// text as written. Functions recurse into their children.
std::string token_list_text(css::CssTokenList const& tokens)
{
    std::string out;
    for (auto const& token : tokens) {
        out += out.empty() ? "" : " ";
        if (token.kind == css::kind_function) {
            out += std::string(token.text) + "(" + token_list_text(token.children) + ")";
        } else if (token.kind == css::kind_ident) {
            out += "ident:" + std::string(token.text);
        } else if (token.kind == css::delim_comma) {
            out += ",";
        } else {
            char buffer[48];
            std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(token.number));
            // Whatever is neither a number nor a percentage is labelled "d" here, so an unexpected
            // kind would look like a dimension.
            out += std::string(token.kind == css::kind_number   ? "n"
                           : token.kind == css::kind_percentage ? "p"
                                                                : "d")
                + (token.non_integer ? "f" : "") + ":" + buffer + std::string(token.text) + "["
                + std::string(token.source_text) + "]";
        }
    }
    return out;
}

TEST(TransformText, reads_the_patch_grammar_or_refuses_the_text)
{
    struct Case {
        // Holds its own string, since one row is built by concatenation and a view of that
        // temporary would dangle.
        std::string text;
        bool accepted;
        std::string expected;
    };
    // The grammar is narrower than that of the general parser: skew(10deg) is refused here
    // although parse_transform_functions accepts it. A digit must follow the point, exponents are
    // refused, and no space may stand before the parenthesis. Commas are passed on as tokens
    // without a check of their places, so "scale(,2,)" is accepted. Names keep their case, as
    // "NONE" shows. The value -1000000000 prints as -1e+09 because %g keeps six digits; the source
    // text has them all.
    std::vector<Case> const cases = {
        { "", false, "" },
        { "none", true, "ident:none" },
        { "  NONE  ", true, "ident:NONE" },
        { "none x", false, "" },
        { "none(1)", false, "" },
        { "translate(10px, 20px) rotate(45deg)", true,
            "translate(d:10px[10px] , d:20px[20px]) rotate(d:45deg[45deg])" },
        { "scale(1.5)", true, "scale(nf:1.5[1.5])" },
        { "scale(2)", true, "scale(n:2[2])" },
        { "translatex(50%)", true, "translatex(p:50[50%])" },
        { "rotate(.5turn)", true, "rotate(df:0.5turn[.5turn])" },
        { "rotate(5.turn)", false, "" },
        { "rotate(1e3deg)", false, "" },
        { "rotate(0.25grad)", false, "" },
        { "translate(1em)", false, "" },
        { "skew(10deg)", false, "" },
        { "scale (2)", false, "" },
        { "scale()", false, "" },
        { "scale(,2,)", true, "scale(, n:2[2] ,)" },
        { "matrix(1,2,3,4,5,6,7)", false, "" },
        { "matrix(1,2,3,4,5,6)", true, "matrix(n:1[1] , n:2[2] , n:3[3] , n:4[4] , n:5[5] , n:6[6])" },
        { "scale(1000000001)", false, "" },
        { "scale(-1000000000)", true, "scale(n:-1e+09[-1000000000])" },
        { "scale(" + std::string(33, '1') + ")", false, "" },
        { "scale(1), rotate(1deg)", false, "" },
        { "scale(1) rotate(1deg", false, "" },
        { "scale(1px-)", false, "" },
        { "scale(+.5)", true, "scale(nf:0.5[+.5])" },
        { "scale(1;)", false, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        css::CssTokenList output;
        // A leftover token, so refused texts must also empty the output and accepted ones must
        // replace it.
        output.push_back(css::CssToken {});
        EXPECT_EQ(parse_transform_text(c.text, output), c.accepted);
        EXPECT_EQ(token_list_text(output), c.expected);
    }
    std::string many;
    // 33 functions of 8 characters are 264 characters, well within the length limit tested below,
    // so it is their number that is refused. Dropping the first 8 characters leaves 32, which
    // pass.
    for (int i = 0; i < 33; ++i) {
        many += "scale(1)";
    }
    css::CssTokenList output;
    EXPECT_FALSE(parse_transform_text(many, output));
    EXPECT_TRUE(parse_transform_text(many.substr(8), output));
    EXPECT_EQ(output.size(), 32u);
    // 8 characters and 504 spaces make 512, the longest text accepted; one more space is refused
    // although it adds no token.
    std::string long_text = "scale(1)" + std::string(504, ' ');
    EXPECT_TRUE(parse_transform_text(long_text, output));
    EXPECT_FALSE(parse_transform_text(long_text + " ", output));
    // What the fast path gives, the function parser takes.
    ASSERT_TRUE(parse_transform_text("translate(10px, 20%) rotate(0.25turn) scalex(2)", output));
    // The commas inside translate() travel along as tokens, so this also checks that the general
    // parser copes with them. Three functions in the text must give three entries.
    std::vector<element::TransformFunction> functions;
    EXPECT_TRUE(parse_transform_functions(std::span(output.begin(), output.end()), functions));
    EXPECT_EQ(functions.size(), 3u);
}

}
}
