#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The tests that tell, from an element's old and new style attribute texts alone, what a
// change of that text may touch: the compositor, a width, a background, or one restyle.
// Every test refuses (answers false) a text whose effect could reach past its own
// declarations or that the splitter cannot read reliably; none reports an error.
namespace brindle::patch {

// One declaration of a style text: the trimmed, lowercased name (a name beginning with
// "--" keeps its case) and every byte after the colon, untouched.
struct StyleDeclaration {
    std::string name;
    std::string value;

    bool operator==(StyleDeclaration const&) const = default;
};

// Names to values, ordered byte-wise.
using StyleMap = std::map<std::string, std::string, std::less<>>;

// What a compositor change recorded: the string ids of the changed properties (only
// "opacity", "background-color" and "transform") in the new text's order, the changed
// declarations as "name:value;" each, and the paint level (1, or 0 once opacity or
// transform changed).
struct PatchEntryRecord {
    std::vector<std::uint32_t> property_ids;
    std::string declarations;
    std::uint8_t paint_level { 1 };
};

// Paint levels: which kind of paint-only change a set of properties makes.
constexpr std::int32_t paint_level_other = 0;
constexpr std::int32_t paint_level_box = 1;
constexpr std::int32_t paint_level_svg = 2;
constexpr std::int32_t paint_level_text_colour = 3;

// Exact byte search; false when the text is shorter than the needle.
bool style_text_contains(std::string_view text, std::string_view needle);

// Splits a style text at the semicolons outside quotes and parentheses. A last
// declaration left inside an open quote or parenthesis is dropped; a segment without a
// colon that is not white space becomes a declaration named by the whole segment.
std::vector<StyleDeclaration> split_style_declarations(std::string_view text);

// Fills `map` with the declarations; false (leaving what was put in) for an empty name,
// "background", "all", a byte outside a-z and "-", or a repeated name.
bool declarations_to_name_map(std::vector<StyleDeclaration> const& declarations, StyleMap& map);

// True when only opacity, background-color or transform values changed (at least one),
// with nothing removed; `record` takes the changed properties.
bool compositor_style_change(
    bool enabled, std::string_view old_text, std::string_view new_text, PatchEntryRecord& record);

// True when only a width in percent or pixels changed, written without white space.
bool is_width_only_change(std::string_view old_text, std::string_view new_text);

// True when the texts differ at most in their background-color and "-bn-anim" declarations.
bool is_background_or_animation_change(bool enabled, std::string_view old_text, std::string_view new_text);

// True unless a counter appears or a custom property lies in the changed middle.
bool style_change_is_restylable(std::string_view old_text, std::string_view new_text);

// "counter", "var(" or "--" occurs, byte-exact.
bool has_dynamic_value_marker(std::string_view text);

// "counter" in any ASCII case followed by "(", "-", "s" or "S".
bool has_counter_reference(std::string_view text);

// Reads the declarations of a text cut at every semicolon into `map` (later names
// replace earlier ones); false for quotes, backslashes, braces, "/*", "url(" or a
// segment without a colon that is not white space.
bool parse_style_map(std::string_view text, StyleMap& map);

// Both texts, every declaration of each into its map; refuses nothing.
void style_texts_to_maps(std::string_view old_text, std::string_view new_text, StyleMap& old_map, StyleMap& new_map);

// Whether changing `name` in place keeps the element's boxes for an element displayed
// inline or as a table part.
bool is_layout_safe_property(bool inline_display, bool table_part, std::string_view name);

// Lowers `level` by the paint class of the property `name`.
void lower_paint_level(std::int32_t& level, std::string_view name);

// The paint level of the change from one style text to another: 1 when only neutral
// properties changed, 3 for a text colour, 2 for an SVG paint property, 0 for anything else.
std::int32_t style_change_level(std::string_view old_text, std::string_view new_text);

// One piece of a split text.
struct TextPiece {
    std::int32_t kind { 0 };
    std::string text;
};

void collect_text_piece(std::vector<TextPiece>& pieces, std::int32_t kind, std::string_view text);

}
