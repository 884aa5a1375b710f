/*
 * Compares the old and new text of a style, and scans single texts, to decide how little work a
 * change needs. Most comparisons first refuse texts with bytes or markers they cannot judge, then
 * split both into declarations and compare names and values as written, white space in values
 * included. The answers range from a yes or no for one kind of change to a paint level for the
 * whole difference. Nothing is kept between calls: results leave through return values and output
 * arguments, and an output argument may be partly filled when the answer is false.
 */
#include "brindle/patch/style_guards.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "brindle/css/component_values.h"
#include "brindle/css/css_token.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/css_length/css_length.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::patch {
namespace {

using ByteTable = std::array<bool, 256>;

constexpr ByteTable byte_table(std::string_view bytes)
{
    ByteTable table {};
    for (char c : bytes) {
        // Where char is signed, a byte above 127 would index below zero without the cast.
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}

// Quotes, escapes and braces would let a value reach past its declaration; "!" marks a
// priority the compositor and width paths cannot carry.
constexpr ByteTable strict_bytes = byte_table("!\"'\\{}");
// Lets "!" through, so a priority stays in the value text and counts when values are compared.
constexpr ByteTable map_bytes = byte_table("\"'\\{}");
// Lets quotes through as well, because split_style_declarations keeps track of them.
constexpr ByteTable brace_bytes = byte_table("\\{}");

bool has_byte_of(std::string_view text, ByteTable const& table)
{
    return std::any_of(text.begin(), text.end(), [&](char c) { return table[static_cast<unsigned char>(c)]; });
}

// Carriage return and form feed do not count, so a name with one beside it keeps it and fails
// in_name_alphabet.
bool is_declaration_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::string_view trim_declaration_space(std::string_view text)
{
    while (!text.empty() && is_declaration_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_declaration_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool is_space_only(std::string_view text) { return std::all_of(text.begin(), text.end(), is_declaration_space); }

// An empty name passes, which is why the callers test for one separately. Digits and capitals
// fail.
bool in_name_alphabet(std::string_view name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

// The markers of values whose effect reaches other elements or that the engine computes.
constexpr std::array<std::string_view, 6> reaching_markers = { "/*", "var(", "--", "counter", "-bn-", "url(" };

void append_segment(std::vector<StyleDeclaration>& out, std::string_view segment)
{
    auto colon = segment.find(':');
    if (colon == std::string_view::npos) {
        // Text without a colon is kept whole as a name with no value, so that two styles differing
        // only there still compare as different.
        if (!is_space_only(segment)) {
            out.push_back({ std::string(segment), {} });
        }
        return;
    }
    auto name = trim_declaration_space(segment.substr(0, colon));
    // Custom property names are case-sensitive in CSS and keep their case; others are lowercased.
    // The value keeps its white space, so "top: 0" and "top:0" give different values.
    out.push_back({ name.starts_with("--") ? std::string(name) : css::ascii_lowercase(name),
        std::string(segment.substr(colon + 1)) });
}

bool in_table(std::span<std::string_view const> names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Names must match exactly: "border-color" is here, "border-width" is not and so is refused. The
// size is written out, so adjust it with the list: too small does not compile, and too large
// leaves empty entries that an empty name would match.
constexpr std::array<std::string_view, 63> layout_safe_properties = { "width", "height", "min-width", "min-height",
    "max-width", "max-height", "left", "top", "right", "bottom", "margin", "margin-left", "margin-right", "margin-top",
    "margin-bottom", "padding", "padding-left", "padding-right", "padding-top", "padding-bottom", "border-radius",
    "border-top-left-radius", "border-top-right-radius", "border-bottom-left-radius", "border-bottom-right-radius",
    "border-color", "border-top-color", "border-right-color", "border-bottom-color", "border-left-color", "color",
    "background", "background-color", "background-image", "background-position", "background-size", "opacity",
    "transform", "transform-origin", "box-shadow", "text-shadow", "outline-color", "filter", "fill", "stroke",
    "stroke-width", "stroke-dasharray", "stroke-dashoffset", "fill-opacity", "stroke-opacity", "z-index", "text-align",
    "vertical-align", "letter-spacing", "flex-grow", "flex-shrink", "flex-basis", "gap", "row-gap", "column-gap",
    "justify-content", "align-items", "align-self" };

// A change to one of these leaves the paint level as it was, see lower_paint_level.
constexpr std::array<std::string_view, 13> neutral_paint_properties = { "background", "background-color",
    "background-image", "background-repeat", "background-position", "border-color", "border-top-color",
    "border-right-color", "border-bottom-color", "border-left-color", "caret-color", "cursor", "-bn-anim" };
constexpr std::array<std::string_view, 2> text_colour_properties = { "color", "text-decoration-color" };
constexpr std::array<std::string_view, 9> svg_paint_properties = { "fill", "fill-opacity", "stroke", "stroke-width",
    "stroke-opacity", "stroke-dasharray", "stroke-dashoffset", "stop-color", "stop-opacity" };

// One text's side of the width test: its width value goes to `width`, every other
// declaration to `others`.
bool read_width_side(std::string_view text, std::string& width, std::vector<StyleDeclaration>& others)
{
    if (has_byte_of(text, strict_bytes) || style_text_contains(text, "/*")) {
        return false;
    }
    auto lower = css::ascii_lowercase(text);
    for (auto marker : std::span(reaching_markers).subspan(1)) {
        if (style_text_contains(lower, marker)) {
            return false;
        }
    }
    StyleMap map;
    for (auto& declaration : split_style_declarations(text)) {
        // A repeated name is refused because the map holds one value per name, and "all" because
        // it would reset the other properties, width among them.
        if (declaration.name.empty() || declaration.name == "all" || !in_name_alphabet(declaration.name)
            || map.contains(declaration.name)) {
            return false;
        }
        map.emplace(declaration.name, declaration.value);
        if (declaration.name != "width") {
            others.push_back(std::move(declaration));
        }
    }
    auto found = map.find("width");
    if (found == map.end()) {
        // Both sides need a width, so adding or removing one is not a width-only change.
        return false;
    }
    width = found->second;
    return true;
}

// A width value that is one percentage or pixel length, with no white space around it.
bool is_plain_width(std::string_view value)
{
    auto tokens = css::CssTokenizer(css::preprocess_css_text(value)).run();
    css::consume_component_values(tokens);
    // White space makes a token of its own, so " 50%" is refused while "50%" goes on. A bare "0"
    // is a number token and fails the kind test below.
    if (tokens.size() != 1) {
        return false;
    }
    auto const& token = tokens[0];
    if (token.kind != css::kind_dimension && token.kind != css::kind_percentage) {
        return false;
    }
    css_length::CssLength length;
    if (!css_length::parse_css_length(
            length, token, css_length::length_kind_length | css_length::length_kind_percentage)) {
        return false;
    }
    return !length.calc && !length.predefined
        && (length.unit == css_length::unit_px || length.unit == css_length::unit_percentage)
        && std::isfinite(length.value);
}

}

// Compares bytes as they stand, case included; a caller that wants either case must lowercase the
// text first.
bool style_text_contains(std::string_view text, std::string_view needle)
{
    return needle.size() <= text.size() && text.find(needle) != std::string_view::npos;
}

// Cuts at each ";" outside quotes and parentheses: "a:url(x;y);b:1" gives a with "url(x;y)" and b
// with "1". Order and duplicates are kept, for callers that compare the lists.
std::vector<StyleDeclaration> split_style_declarations(std::string_view text)
{
    std::vector<StyleDeclaration> out;
    char quote = 0;
    std::int32_t depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A stray ")" takes the depth below zero, which still counts as outside, so later
            // semicolons go on cutting.
            --depth;
        } else if (c == ';' && depth <= 0) {
            append_segment(out, text.substr(start, i - start));
            start = i + 1;
        }
    }
    // A last piece with an open quote or parenthesis is dropped: "a:1;b:url(x" gives only a.
    if (quote == 0 && depth <= 0) {
        append_segment(out, text.substr(start));
    }
    return out;
}

bool declarations_to_name_map(std::vector<StyleDeclaration> const& declarations, StyleMap& map)
{
    for (auto const& declaration : declarations) {
        auto const& name = declaration.name;
        // The map must come in empty, or names already in it count as duplicates. "background" is
        // refused because the shorthand also sets background-color, so comparing name by name
        // would miss the overlap.
        if (name.empty() || name == "background" || name == "all" || !in_name_alphabet(name) || map.contains(name)) {
            return false;
        }
        map.emplace(name, declaration.value);
    }
    return true;
}

// True when the only differences are new values for opacity, background-color or transform; the
// record then receives their ids and a style text of just those declarations. From
// "opacity:1;color:red" to "opacity:0.5;color:red" it receives "opacity:0.5;" and paint level 0.
// On false the record may already hold earlier declarations, so its contents count only with a
// true answer.
bool compositor_style_change(
    bool enabled, std::string_view old_text, std::string_view new_text, PatchEntryRecord& record)
{
    if (!enabled || has_byte_of(old_text, strict_bytes) || has_byte_of(new_text, strict_bytes)) {
        return false;
    }
    for (auto text : { old_text, new_text }) {
        for (auto marker : reaching_markers) {
            if (style_text_contains(text, marker)) {
                return false;
            }
        }
    }
    auto old_list = split_style_declarations(old_text);
    auto new_list = split_style_declarations(new_text);
    StyleMap old_map;
    StyleMap new_map;
    if (!declarations_to_name_map(old_list, old_map) || !declarations_to_name_map(new_list, new_map)) {
        return false;
    }
    for (auto const& [name, value] : old_map) {
        // A removed property has no new value to write into the record, so a removal is refused.
        if (!new_map.contains(name)) {
            return false;
        }
    }
    for (auto const& declaration : new_list) {
        auto old = old_map.find(declaration.name);
        if (old != old_map.end() && old->second == declaration.value) {
            continue;
        }
        if (declaration.name == "opacity") {
            record.property_ids.push_back(string_id::builtin_id("opacity"));
            record.paint_level = 0;
        } else if (declaration.name == "background-color") {
            // Unlike opacity and transform, this leaves the record's paint level as it came in.
            record.property_ids.push_back(string_id::builtin_id("background-color"));
        } else if (declaration.name == "transform") {
            record.property_ids.push_back(string_id::builtin_id("transform"));
            record.paint_level = 0;
        } else {
            return false;
        }
        record.declarations.append(declaration.name).append(":").append(declaration.value).append(";");
    }
    // Equal texts, or the same declarations in another order, leave nothing to apply and answer
    // false.
    return !record.property_ids.empty();
}

bool is_width_only_change(std::string_view old_text, std::string_view new_text)
{
    std::string old_width;
    std::string new_width;
    std::vector<StyleDeclaration> old_others;
    std::vector<StyleDeclaration> new_others;
    if (!read_width_side(old_text, old_width, old_others) || !is_plain_width(old_width)
        || !read_width_side(new_text, new_width, new_others) || !is_plain_width(new_width)) {
        return false;
    }
    // The lists are compared in order, but where the width stood does not matter:
    // "width:10%;color:red" to "color:red;width:20%" passes.
    return old_others == new_others;
}

bool is_background_or_animation_change(bool enabled, std::string_view old_text, std::string_view new_text)
{
    if (!enabled || has_byte_of(old_text, brace_bytes) || has_byte_of(new_text, brace_bytes)) {
        return false;
    }
    for (auto marker : { std::string_view("/*"), std::string_view("counter") }) {
        if (style_text_contains(old_text, marker) || style_text_contains(new_text, marker)) {
            return false;
        }
    }
    auto old_list = split_style_declarations(old_text);
    auto new_list = split_style_declarations(new_text);
    // Both names are dropped whether changed, added or removed, and what remains must match in
    // order. The "background" shorthand is not dropped, so a change to it answers false.
    auto drop_background_and_animation = [](std::vector<StyleDeclaration>& list) {
        std::erase_if(
            list, [](StyleDeclaration const& d) { return d.name == "-bn-anim" || d.name == "background-color"; });
    };
    drop_background_and_animation(old_list);
    drop_background_and_animation(new_list);
    return old_list == new_list;
}

// Strips the declarations shared at the start and the end, and refuses when the stretch between
// them holds a custom property, since descendants inherit those. From "top:1;--x:2;left:3" to
// "top:1;--x:2;left:4" only left remains and the answer is true. If top changed as well, the
// unchanged --x would lie inside the stretch and refuse it.
bool style_change_is_restylable(std::string_view old_text, std::string_view new_text)
{
    if (style_text_contains(old_text, "counter") || style_text_contains(new_text, "counter")) {
        return false;
    }
    auto old_list = split_style_declarations(old_text);
    auto new_list = split_style_declarations(new_text);
    std::size_t shorter = std::min(old_list.size(), new_list.size());
    std::size_t prefix = 0;
    while (prefix < shorter && old_list[prefix] == new_list[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // The limit keeps a declaration from counting in both prefix and suffix: when "--x:1" grows to
    // "--x:1;--x:1", the second one must stay in the middle.
    while (
        suffix < shorter - prefix && old_list[old_list.size() - 1 - suffix] == new_list[new_list.size() - 1 - suffix]) {
        ++suffix;
    }
    auto middle_is_plain = [&](std::vector<StyleDeclaration> const& list) {
        for (std::size_t i = prefix; i < list.size() - suffix; ++i) {
            if (list[i].name.size() >= 2 && list[i].name.starts_with("--")) {
                return false;
            }
        }
        return true;
    };
    return middle_is_plain(old_list) && middle_is_plain(new_list);
}

// A plain substring search that leans towards yes: "--" inside a longer name, as in "a--b", counts
// too.
bool has_dynamic_value_marker(std::string_view text)
{
    return style_text_contains(text, "counter") || style_text_contains(text, "var(") || style_text_contains(text, "--");
}

// Finds "counter" in either case when "(", "-" or "s" follows, which covers counter(), counters()
// and properties such as counter-reset. It does not look at what comes before, so "encounters"
// matches too.
bool has_counter_reference(std::string_view text)
{
    constexpr std::string_view word = "counter";
    auto matches_at = [&](std::size_t i) {
        // One byte must follow the word, so "counter" at the very end of the text is no reference.
        if (i + word.size() >= text.size()) {
            return false;
        }
        // Starts at 1 because the search below has already matched the first letter.
        for (std::size_t k = 1; k < word.size(); ++k) {
            char c = text[i + k];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[k]) {
                return false;
            }
        }
        char next = text[i + word.size()];
        return next == '(' || next == '-' || next == 's' || next == 'S';
    };
    // OPTIMIZATION: a whole document's text goes through here at every re-parse; the first
    // letter is found by the library's byte search, in either case.
    for (char first : { 'c', 'C' }) {
        for (std::size_t at = text.find(first); at != std::string_view::npos; at = text.find(first, at + 1)) {
            if (matches_at(at)) {
                return true;
            }
        }
    }
    return false;
}

bool parse_style_map(std::string_view text, StyleMap& map)
{
    // The loop below cuts at every semicolon without tracking quotes or parentheses, so texts
    // where one could sit inside a string or a url must be turned away first.
    if (has_byte_of(text, map_bytes) || style_text_contains(text, "/*") || style_text_contains(text, "url(")) {
        return false;
    }
    std::size_t start = 0;
    // Running up to and including the size handles a text that ends in ";": the last segment is
    // empty and skipped, and the next start lies past the end.
    while (start <= text.size()) {
        auto end = std::min(text.find(';', start), text.size());
        auto segment = text.substr(start, end - start);
        start = end + 1;
        if (segment.empty()) {
            continue;
        }
        auto colon = segment.find(':');
        if (colon == std::string_view::npos) {
            if (!is_space_only(segment)) {
                return false;
            }
            continue;
        }
        // A repeated name takes its last value, as it does in a CSS declaration block when
        // priorities are equal.
        map.insert_or_assign(css::ascii_lowercase(trim_declaration_space(segment.substr(0, colon))),
            std::string(segment.substr(colon + 1)));
    }
    return true;
}

// Refuses nothing: a repeated name takes its last value, and text without a colon becomes a name
// with an empty value.
void style_texts_to_maps(std::string_view old_text, std::string_view new_text, StyleMap& old_map, StyleMap& new_map)
{
    for (auto& declaration : split_style_declarations(old_text)) {
        old_map.insert_or_assign(std::move(declaration.name), std::move(declaration.value));
    }
    for (auto& declaration : split_style_declarations(new_text)) {
        new_map.insert_or_assign(std::move(declaration.name), std::move(declaration.value));
    }
}

bool is_layout_safe_property(bool inline_display, bool table_part, std::string_view name)
{
    // These exclusions must come before the table lookup, because the table itself holds names
    // such as "margin-left" and "width". So "width" passes for an ordinary box but not for a table
    // part, and "left" passes unless the display is inline.
    if (inline_display
        && (name.starts_with("margin") || name.starts_with("padding") || name == "top" || name == "right"
            || name == "bottom" || name == "left")) {
        return false;
    }
    if (table_part
        && (name == "width" || name == "height" || name.starts_with("min-") || name.starts_with("max-")
            || name.starts_with("padding") || name.starts_with("margin"))) {
        return false;
    }
    return in_table(layout_safe_properties, name);
}

void lower_paint_level(std::int32_t& level, std::string_view name)
{
    if (in_table(neutral_paint_properties, name)) {
        return;
    }
    if (in_table(text_colour_properties, name)) {
        // A text colour counts only while nothing stronger was found, so it does not replace an
        // svg or other level.
        if (level == paint_level_box) {
            level = paint_level_text_colour;
        }
    } else if (in_table(svg_paint_properties, name)) {
        // An svg property replaces the box and text colour levels but leaves paint_level_other, so
        // once a property outside the tables has changed, the level stays there.
        if (level > paint_level_other) {
            level = paint_level_svg;
        }
    } else {
        level = paint_level_other;
    }
}

// The first loop takes removed and changed names, the second only added ones, so a changed name is
// weighed once. From "color:red" to "color:blue;cursor:pointer", color sets the text colour level
// and cursor leaves it there. Texts with equal maps stay at paint_level_box.
std::int32_t style_change_level(std::string_view old_text, std::string_view new_text)
{
    StyleMap old_map;
    StyleMap new_map;
    style_texts_to_maps(old_text, new_text, old_map, new_map);
    std::int32_t level = paint_level_box;
    for (auto const& [name, value] : old_map) {
        auto other = new_map.find(name);
        if (other == new_map.end() || other->second != value) {
            lower_paint_level(level, name);
        }
    }
    for (auto const& [name, value] : new_map) {
        if (!old_map.contains(name)) {
            lower_paint_level(level, name);
        }
    }
    return level;
}

void collect_text_piece(std::vector<TextPiece>& pieces, std::int32_t kind, std::string_view text)
{
    // The text is copied, so a piece does not depend on the buffer behind the view.
    pieces.push_back({ kind, std::string(text) });
}

}
