/*
 * Turns one style snapshot into a JSON object of CSS property texts. The entry point first picks
 * the snapshot, either the element's own or that of one of its pseudo-elements, then writes the
 * members in a single pass, so the order of the calls is the order of the members. Enumerated
 * values go through the keyword tables, lengths through one shared font and viewport context, and
 * a few properties through their declared or animated text. When the snapshot has a layout box,
 * width, height, padding and border widths come from the layout instead of the style. Longhand
 * texts are often kept in locals and reused, so that a shorthand agrees with its parts.
 */
#include "computed_style/serialize.h"

#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "canvas/paint_item_keys.h"
#include "computed_style/value_texts.h"
#include "css/color.h"
#include "css/transform.h"
#include "css/value_text.h"

namespace computed_style {

namespace {

using widget_sandbox::json::JsonValue;
using Table = std::span<std::string_view const>;

// The position of a word in these tables is the number the snapshot stores, so an entry can't be
// moved, inserted or dropped without changing what a stored value means. "inline" stands here
// twice, at 2 and at 15, and the width and height code tests for both numbers.
constexpr std::string_view display_names[] = { "none", "block", "inline", "inline-block", "inline-table", "list-item",
    "table", "table-caption", "table-cell", "table-column", "table-column-group", "table-footer-group",
    "table-header-group", "table-row", "table-row-group", "inline", "flex", "inline-flex", "grid", "inline-grid" };
// Index 0, "static", is also tested by number where z-index is written.
constexpr std::string_view position_names[] = { "static", "relative", "absolute", "fixed", "sticky" };
constexpr std::string_view float_names[] = { "none", "left", "right" };
constexpr std::string_view clear_names[] = { "none", "left", "right", "both" };
constexpr std::string_view box_sizing_names[] = { "content-box", "border-box" };
constexpr std::string_view visibility_names[] = { "visible", "hidden", "collapse" };
constexpr std::string_view direction_names[] = { "ltr", "rtl" };
// Serves the four borders and the outline. The width code relies on the first two entries, "none"
// and "hidden", being 0 and 1: a style of 1 or less gives a width of 0px there.
constexpr std::string_view border_style_names[]
    = { "none", "hidden", "dotted", "dashed", "solid", "double", "groove", "ridge", "inset", "outset" };
constexpr std::string_view border_collapse_names[] = { "collapse", "separate" };
constexpr std::string_view caption_side_names[] = { "top", "bottom" };
constexpr std::string_view overflow_names[]
    = { "visible", "hidden", "scroll", "auto", "no-display", "no-content", "clip" };
constexpr std::string_view white_space_names[] = { "normal", "nowrap", "pre", "pre-line", "pre-wrap" };
constexpr std::string_view overflow_wrap_names[] = { "normal", "break-word", "anywhere" };
constexpr std::string_view word_break_names[] = { "normal", "break-all", "keep-all", "break-word" };
constexpr std::string_view font_style_names[] = { "normal", "italic" };
constexpr std::string_view text_align_names[]
    = { "left", "right", "center", "justify", "start", "end", "-internal-th-center" };
constexpr std::string_view text_transform_names[] = { "none", "capitalize", "uppercase", "lowercase" };
constexpr std::string_view vertical_align_names[]
    = { "baseline", "sub", "super", "top", "text-top", "middle", "bottom", "text-bottom" };
constexpr std::string_view decoration_style_names[] = { "solid", "double", "dotted", "dashed", "wavy" };
constexpr std::string_view list_style_type_names[] = { "none", "circle", "disc", "square", "disclosure-open",
    "disclosure-closed", "armenian", "cjk-ideographic", "decimal", "decimal-leading-zero", "georgian", "hebrew",
    "hiragana", "hiragana-iroha", "katakana", "katakana-iroha", "lower-alpha", "lower-greek", "lower-latin",
    "lower-roman", "upper-alpha", "upper-latin", "upper-roman" };
constexpr std::string_view list_style_position_names[] = { "inside", "outside" };
constexpr std::string_view background_repeat_names[] = { "repeat", "repeat-x", "repeat-y", "no-repeat" };
// Entry 0 is only a placeholder: the caller takes a word from here when the keyword is not 0, and
// otherwise writes the width and height as lengths.
constexpr std::string_view background_size_names[] = { "", "cover", "contain" };
constexpr std::string_view flex_direction_names[] = { "row", "row-reverse", "column", "column-reverse" };
constexpr std::string_view flex_wrap_names[] = { "nowrap", "wrap", "wrap-reverse" };
constexpr std::string_view justify_content_names[] = { "normal", "flex-start", "flex-end", "center", "space-between",
    "space-around", "start", "end", "left", "right", "space-evenly", "stretch" };
constexpr std::string_view align_content_names[]
    = { "flex-start", "start", "flex-end", "end", "center", "space-between", "space-around", "stretch" };
constexpr std::string_view flex_basis_names[] = { "auto", "content", "fit-content", "min-content", "max-content" };

// An index past its table writes the empty text.
std::string_view keyword(Table table, uint32_t index) { return index < table.size() ? table[index] : ""; }

// Three is the number of decimals for plain numbers and pixel values. The matrix components and
// the aspect ratio call the converter themselves, with 6 and 4.
std::string number(double value) { return css::css_number_to_text(value, 3); }

std::string px(double value) { return number(value) + "px"; }

// The declared text of an inherited property, walking from the element to the root:
// "", "unset" and "inherit" defer to the parent, "initial" is "auto".
std::string inherited_text(StyleSnapshot const& snapshot, std::string AncestorEntry::*field)
{
    for (auto const& entry : snapshot.ancestors) {
        // An entry that is not an element is passed over even if it carries a text, so it can
        // neither supply the value nor stop the walk.
        if (!entry.is_element) {
            continue;
        }
        std::string const text = css::css_trim(entry.*field);
        // The words are compared after trimming but with their case kept: " inherit " defers to
        // the next entry, while "Inherit" ends the walk and is returned as written.
        if (text.empty() || text == "unset" || text == "inherit") {
            continue;
        }
        // "initial" ends the walk here. Deferring on it, as for "inherit", would let a value from
        // further up the chain show through.
        return text == "initial" ? "auto" : text;
    }
    return "auto";
}

// The value of the last pair named `name`.
std::optional<std::string> animated_value(AnimatedValues const& animated, std::string_view name)
{
    // Searching from the back makes the last pair win without merging the list first. With
    // "filter" given as blur(2px) and then as " blur(3px) ", the result is "blur(3px)".
    for (auto it = animated.rbegin(); it != animated.rend(); ++it) {
        if (it->first == name) {
            return css::css_trim(it->second);
        }
    }
    // No value means that no pair has this name, which callers treat differently from a pair whose
    // text is empty: only the former makes them fall back to the declared text.
    return std::nullopt;
}

// "url(\"...\")" with the bytes decoded as UTF-8, every invalid sequence one U+FFFD.
std::string url_text(std::string_view address)
{
    std::string out = "url(\"";
    size_t i = 0;
    while (i < address.size()) {
        auto const lead = static_cast<unsigned char>(address[i]);
        size_t length = 0;
        // The smallest code point that needs this many bytes. A decoded value below it is an
        // overlong form and is rejected further down.
        uint32_t minimum = 0;
        if (lead < 0x80) {
            out += char(lead);
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could only begin overlong forms and bytes above 0xF4 only values past
        // U+10FFFF, so they match no branch, as do stray continuation bytes. Length then stays 0,
        // which marks the sequence as invalid before any further byte is read.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            minimum = 0x10000;
        }
        // Keeps the payload bits of the lead byte: five for a two-byte sequence, four for three
        // bytes, three for four. With length 0 the result is never used.
        uint32_t code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // Counts the bytes accepted so far, the lead included. When the loop breaks early, the
        // offending byte is not counted, so it is looked at again as a possible start of the next
        // character.
        size_t taken = 1;
        bool valid = length != 0;
        for (; valid && taken < length; ++taken) {
            // The text may end in the middle of a sequence. For E2 82 at the end, the lead and one
            // continuation byte are taken, this test fails the third, and the two bytes become one
            // replacement character.
            if (i + taken >= address.size()) {
                valid = false;
                break;
            }
            auto const next = static_cast<unsigned char>(address[i + taken]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = code << 6 | (next & 0x3F);
        }
        // All bytes had the right form, but the value is overlong, too large or a surrogate. Only
        // the lead is then consumed, so the continuation bytes are met again and replaced one by
        // one: ED A0 80 gives three replacement characters.
        if (valid && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) {
            valid = false;
            taken = 1;
        }
        if (valid) {
            out.append(address.substr(i, length));
            i += length;
        } else {
            // WHATWG Encoding's maximal subpart: one replacement per bad prefix.
            out += "\xEF\xBF\xBD";
            // At least one byte must be consumed on each round, or the outer loop would not end.
            i += std::max<size_t>(taken, 1);
        }
    }
    return out + "\")";
}

std::string decoration_line_text(uint32_t lines)
{
    static constexpr std::string_view words[] = { "underline", "overline", "line-through" };
    std::string out;
    // Bit 0 is the underline, bit 1 the overline and bit 2 the line-through; higher bits are
    // ignored. A value of 13 has bits 0, 2 and 3 set and gives "underline line-through", and 0
    // gives "none".
    for (uint32_t bit = 0; bit < 3; ++bit) {
        if ((lines & (1u << bit)) != 0) {
            if (!out.empty()) {
                out += ' ';
            }
            out += words[bit];
        }
    }
    return out.empty() ? "none" : out;
}

// Text for fill and stroke, from the first source that can be used: the animated value, for the
// element itself only, then the declared text, then the stored colour. An animated value replaces
// the declared text completely, so if it can't be read the stored colour follows, not the
// declaration.
std::string paint_text(StyleSnapshot const& snapshot, bool own, AnimatedValues const& animated,
    DeclaredProperty property, SnapshotColor const& stored)
{
    auto const name = declared_property_names[size_t(property)];
    std::string text;
    if (auto const value = own && !animated.empty() ? animated_value(animated, name) : std::nullopt) {
        text = *value;
    } else if (snapshot.is_element) {
        text = css::css_trim(snapshot.declared[size_t(property)]);
    }
    // A paint that refers to a url is passed on as written, since it has no single colour to
    // convert: "url(#g)" stays "url(#g)".
    if (text.size() >= 4 && text.find("url(") != std::string::npos) {
        return text;
    }
    // A text that parses is rewritten in the common colour form, so "red" becomes "rgb(255, 0,
    // 0)". An empty or unreadable text leads to the stored colour, whose kind 2 stands for no
    // paint.
    if (auto const color = css::css_parse_color(text)) {
        return color_to_text({ 0, color->red, color->green, color->blue, color->alpha });
    }
    return stored.kind == 2 ? "none" : color_to_text(stored);
}

std::string content_text(StyleSnapshot const& snapshot, bool own)
{
    // Generated content is reported for pseudo-elements only; the element itself reads "normal"
    // whatever its snapshot holds in this field.
    if (own) {
        return "normal";
    }
    std::string const text = css::css_trim(snapshot.content);
    if (text.empty()) {
        return "none";
    }
    // A string in matching quotes comes out in double quotes, so 'x' becomes "x" with the inside
    // unchanged. The length test keeps a lone quote character from counting as both the opening
    // and the closing one.
    if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0]) {
        return "\"" + text.substr(1, text.size() - 2) + "\"";
    }
    return text;
}

}

JsonValue serialize_computed_style(
    StyleSnapshot const& element, std::string_view pseudo, AnimatedValues const& animated)
{
    // Points into `element`, so nothing is copied. It stays null for an unknown pseudo text, for a
    // pseudo-element asked of something that is not an element, and for a pseudo-element without a
    // snapshot. The names are matched exactly: ":BEFORE" and "before" select nothing.
    StyleSnapshot const* selected = nullptr;
    if (pseudo.empty()) {
        selected = &element;
    } else if (element.is_element && (pseudo == "::before" || pseudo == ":before")) {
        selected = element.before.get();
    } else if (element.is_element && (pseudo == "::after" || pseudo == ":after")) {
        selected = element.after.get();
    }
    JsonValue out = JsonValue::object();
    if (!selected) {
        out.set_str("content", "none");
        out.set_str("display", "inline");
        return out;
    }
    StyleSnapshot const& s = *selected;
    // Tells the element's own answer from a pseudo-element's. The animated values belong to the
    // element, so they are consulted only when this is true.
    bool const own = pseudo.empty();
    // The font size is that of the selected snapshot, so the lengths of a pseudo-element resolve
    // against its own font and not against the element's.
    LengthContext const context { s.font_size, s.root_font_size, s.viewport_width, s.viewport_height };
    auto length = [&](SnapshotLength const& l, std::string_view keyword_text) {
        return length_to_text(l, context, keyword_text);
    };
    auto set = [&](std::string_view name, std::string_view value) { out.set_str(name, value); };

    set("display", keyword(display_names, s.display));
    set("position", keyword(position_names, s.position));
    set("float", keyword(float_names, s.float_side));
    set("clear", keyword(clear_names, s.clear));
    set("box-sizing", keyword(box_sizing_names, s.box_sizing));
    set("visibility", keyword(visibility_names, s.visibility));
    // An explicit 0 stays "0"; only "auto" (and a static element) reads "auto".
    set("z-index", s.position == 0 || !s.z_index ? "auto" : int_to_text(*s.z_index));
    set("direction", keyword(direction_names, s.direction));
    set("unicode-bidi", "normal");

    bool const border_box = s.box_sizing == 1;
    auto const& lp = s.layout_padding;
    auto const& lb = s.layout_border;
    if (s.has_layout_box) {
        // Both numbers are "inline" in the display table. Such a box reads "auto" even after
        // layout has given it a content size.
        if (s.display == 2 || s.display == 15) {
            set("width", "auto");
            set("height", "auto");
        } else {
            double width = s.content_width;
            double height = s.content_height;
            // Padding and border once each, on top of the content box.
            if (border_box) {
                // The sides run top, right, bottom, left, so 1 and 3 are the horizontal pair and 0
                // and 2 the vertical one. A content width of 100 with paddings of 10 and borders
                // of 1 gives 100 + 10 + 10 + 1 + 1 = 122px.
                width += double(lp[1]) + lp[3] + lb[1] + lb[3];
                height += double(lp[0]) + lp[2] + lb[0] + lb[2];
            }
            set("width", px(width));
            set("height", px(height));
        }
    } else {
        set("width", length(s.width, "auto"));
        set("height", length(s.height, "auto"));
    }

    static constexpr std::string_view side_names[] = { "top", "right", "bottom", "left" };
    // Kept past the loop because the shorthands below are built from these same texts.
    std::array<std::string, 4> margins, paddings, widths, styles, colors;
    for (size_t side = 0; side < 4; ++side) {
        auto const& border = s.borders[side];
        if (s.has_layout_box) {
            // A margin given as a length is its own used value, in pixels whatever its
            // unit; the layout's stands for auto and percentages. (The layout's own figure
            // may be the collapsed one, which the used value never is.)
            auto const& margin = s.margin[side];
            // For example, 10vw in a viewport 300 wide reads 30px even where the layout holds 0,
            // while 50% reads whatever pixel figure the layout holds for that side.
            margins[side] = !margin.is_keyword && margin.unit != LengthUnit::Percent ? px(length_to_px(margin, context))
                                                                                     : px(s.layout_margin[side]);
            paddings[side] = px(lp[side]);
            widths[side] = px(lb[side]);
        } else {
            margins[side] = length(s.margin[side], "0px");
            paddings[side] = length(s.padding[side], "0px");
            // Without a layout the style decides: "none" and "hidden" take no space whatever width
            // is given, and a visible border whose width is a keyword reads 3px.
            widths[side] = border.style <= 1 ? "0px" : length(border.width, "3px");
        }
        styles[side] = keyword(border_style_names, border.style);
        colors[side] = color_to_text(border.color);
        std::string const name(side_names[side]);
        set("margin-" + name, margins[side]);
        set("padding-" + name, paddings[side]);
        set("border-" + name + "-width", widths[side]);
        set("border-" + name + "-style", styles[side]);
        set("border-" + name + "-color", colors[side]);
    }
    // Repeated sides are shortened: 10px, 20px, 10px, 20px becomes "10px 20px". When right and
    // left differ, all four are written.
    auto four = [](std::array<std::string, 4> const& t) { return canvas::box_sides_text(t[0], t[1], t[2], t[3]); };
    // The border shorthand can name only one width, style and colour, so it stays empty as soon as
    // a single side differs in one of them.
    auto all_equal = [](std::array<std::string, 4> const& t) { return t[0] == t[1] && t[1] == t[2] && t[2] == t[3]; };
    set("margin", four(margins));
    set("padding", four(paddings));
    set("border-width", four(widths));
    set("border-style", four(styles));
    set("border-color", four(colors));
    set("border",
        all_equal(widths) && all_equal(styles) && all_equal(colors) ? widths[0] + " " + styles[0] + " " + colors[0]
                                                                    : "");
    static constexpr std::string_view corner_names[] = { "border-top-left-radius", "border-top-right-radius",
        "border-bottom-right-radius", "border-bottom-left-radius" };
    std::array<std::string, 4> corners;
    for (size_t corner = 0; corner < 4; ++corner) {
        // Each corner owns two neighbouring entries: corner 2, the bottom right one, reads radii 4
        // and 5.
        corners[corner] = radius_to_text(s.radii[2 * corner], s.radii[2 * corner + 1], context);
        set(corner_names[corner], corners[corner]);
    }
    set("border-radius", four(corners));
    set("border-collapse", keyword(border_collapse_names, s.border_collapse));
    set("border-spacing", length(s.border_spacing_x, "0px") + " " + length(s.border_spacing_y, "0px"));
    set("caption-side", keyword(caption_side_names, s.caption_side));
    set("min-width", length(s.min_width, "auto"));
    set("min-height", length(s.min_height, "auto"));
    set("max-width", length(s.max_width, "none"));
    set("max-height", length(s.max_height, "none"));
    for (size_t side = 0; side < 4; ++side) {
        set(side_names[side], length(s.inset[side], "auto"));
    }
    // The two axes are compared as texts, and one word is enough when they agree: "visible" with
    // "hidden" gives "visible hidden", twice "hidden" gives "hidden".
    std::string const overflow_x(keyword(overflow_names, s.overflow_x));
    std::string const overflow_y(keyword(overflow_names, s.overflow_y));
    set("overflow-x", overflow_x);
    set("overflow-y", overflow_y);
    set("overflow", overflow_x == overflow_y ? overflow_x : overflow_x + " " + overflow_y);
    set("white-space", keyword(white_space_names, s.white_space));
    set("overflow-wrap", keyword(overflow_wrap_names, s.overflow_wrap));
    set("word-wrap", keyword(overflow_wrap_names, s.overflow_wrap));
    set("word-break", keyword(word_break_names, s.word_break));
    // Also the fallback further down for a text decoration or outline colour whose alpha is 0.
    std::string const color = color_to_text(s.color);
    set("color", color);

    std::string const font_size = px(s.font_size);
    double const weight = s.font_weight;
    // Converting NaN, an infinity or a number out of range to an integer is undefined in C++, so
    // the range is tested on the truncated double before the cast below.
    bool const weight_fits = std::isfinite(weight) && std::trunc(weight) >= std::numeric_limits<int32_t>::min()
        && std::trunc(weight) <= std::numeric_limits<int32_t>::max();
    int32_t const w = weight_fits ? int32_t(std::trunc(weight)) : 0;
    // Weights below 1 after truncation read "400", as do those that don't fit: 0.5 truncates to 0
    // and so gives "400", and 1e30 gives "400" too.
    std::string const font_weight = weight_fits && w >= 1 ? int_to_text(w) : "400";
    std::string const font_style(keyword(font_style_names, s.font_style));
    std::string const line_height = s.line_height_normal ? "normal" : px(s.line_height);
    set("font-size", font_size);
    set("font-weight", font_weight);
    set("font-style", font_style);
    set("font-family", s.font_family);
    set("line-height", line_height);
    // The shorthand leaves out parts that hold their default. Italic, 700, 16px and a line height
    // of 20px in Arial give "italic 700 16px / 20px Arial"; with the defaults only "16px Arial"
    // remains.
    std::string font;
    if (font_style != "normal") {
        font += font_style + " ";
    }
    if (font_weight != "400") {
        font += font_weight + " ";
    }
    font += font_size;
    if (line_height != "normal") {
        font += " / " + line_height;
    }
    font += " " + s.font_family;
    set("font", font);
    // Reads a property that the snapshot keeps as plain text. For something that is not an element
    // the declared texts are ignored, even when filled in, and the fallback is used.
    auto declared = [&](DeclaredProperty property, std::string_view fallback) {
        return s.is_element ? trimmed_or_default(s.declared[size_t(property)], fallback) : std::string(fallback);
    };
    set("font-variant-numeric", declared(DeclaredProperty::FontVariantNumeric, "normal"));
    set("text-align", keyword(text_align_names, s.text_align));
    set("text-indent", length(s.text_indent, "0px"));
    set("text-transform", keyword(text_transform_names, s.text_transform));
    set("letter-spacing", s.letter_spacing == 0 ? "normal" : px(s.letter_spacing));
    set("word-spacing", px(s.word_spacing));
    set("vertical-align", keyword(vertical_align_names, s.vertical_align));
    std::string const line = decoration_line_text(s.decoration_lines);
    std::string const decoration_style(keyword(decoration_style_names, s.decoration_style));
    // An alpha of 0 counts as not set, so a fully transparent decoration colour is reported as the
    // text colour.
    std::string const decoration_color = s.decoration_color.alpha != 0 ? color_to_text(s.decoration_color) : color;
    set("text-decoration-line", line);
    set("text-decoration-style", decoration_style);
    set("text-decoration-color", decoration_color);
    set("text-decoration", line + " " + decoration_style + " " + decoration_color);
    std::string_view const user_select = s.user_select == 1 ? "text" : s.user_select == 2 ? "none" : "auto";
    set("user-select", user_select);
    set("-webkit-user-select", user_select);
    set("list-style-type", keyword(list_style_type_names, s.list_style_type));
    set("quotes", inherited_text(s, &AncestorEntry::quotes));
    set("list-style-position", keyword(list_style_position_names, s.list_style_position));
    set("list-style-image", s.list_style_image.empty() ? "none" : url_text(s.list_style_image));
    set("background-color", color_to_text(s.background_color));

    // The four lists grow side by side, but each only as far as its own source has entries. Three
    // layers with one size and two repeats give three images, one size and two repeats; nothing is
    // repeated to fill up. Entries beyond the number of layers are not written.
    std::string images, sizes, positions, repeats;
    for (size_t i = 0; i < s.background_layers.size(); ++i) {
        std::string_view const separator = i == 0 ? "" : ", ";
        auto const& layer = s.background_layers[i];
        images += separator;
        // The arguments of a gradient are not reproduced: the text is the function name followed
        // by a literal "(...)".
        images += layer.kind == BackgroundLayerKind::Url  ? url_text(layer.url)
            : layer.kind == BackgroundLayerKind::Gradient ? layer.gradient_function + "(...)"
                                                          : "none";
        if (i < s.background_sizes.size()) {
            auto const& size = s.background_sizes[i];
            std::string const x = length(size.width, "auto");
            std::string const y = length(size.height, "auto");
            sizes += separator;
            // A nonzero keyword in the width stands for the whole size, as with "cover" and
            // "contain", so the height is not written.
            if (size.width.is_keyword && size.width.keyword != 0) {
                sizes += keyword(background_size_names, size.width.keyword);
            } else {
                sizes += x == "auto" && y == "auto" ? "auto" : x + " " + y;
            }
        }
        // A position needs both coordinates; a layer with only one of them adds nothing.
        if (i < s.background_positions_x.size() && i < s.background_positions_y.size()) {
            positions += separator;
            positions += length(s.background_positions_x[i], "0%") + " " + length(s.background_positions_y[i], "0%");
        }
        if (i < s.background_repeats.size()) {
            repeats += separator;
            repeats += keyword(background_repeat_names, s.background_repeats[i]);
        }
    }
    set("background-image", images.empty() ? "none" : images);
    set("background-size", sizes.empty() ? "auto" : sizes);
    set("background-position", positions.empty() ? "0% 0%" : positions);
    set("background-repeat", repeats.empty() ? "repeat" : repeats);
    set("opacity", number(s.opacity));
    set("cursor", s.cursor.empty() ? "auto" : s.cursor);
    set("pointer-events", inherited_text(s, &AncestorEntry::pointer_events));
    set("touch-action", declared(DeclaredProperty::TouchAction, "auto"));
    // An animated value goes before the declared one, which in turn goes before "none". For a
    // pseudo-element the animated list is skipped.
    auto declared_or_animated = [&](DeclaredProperty property) {
        if (own && !animated.empty()) {
            if (auto value = animated_value(animated, declared_property_names[size_t(property)])) {
                return *value;
            }
        }
        return declared(property, "none");
    };
    for (auto property : { DeclaredProperty::Filter, DeclaredProperty::BackdropFilter, DeclaredProperty::BoxShadow,
             DeclaredProperty::Translate, DeclaredProperty::Rotate, DeclaredProperty::Scale }) {
        set(declared_property_names[size_t(property)], declared_or_animated(property));
    }

    // The box that percentages in the transform and its origin refer to. Once laid out it is the
    // border box whatever box-sizing says, unlike the width member, which adds padding and border
    // for border-box only.
    double reference_width = s.content_width;
    double reference_height = s.content_height;
    if (s.has_layout_box) {
        reference_width += double(lp[1]) + lp[3] + lb[1] + lb[3];
        reference_height += double(lp[0]) + lp[2] + lb[0] + lb[2];
    }
    std::string const transform = declared_or_animated(DeclaredProperty::Transform);
    // Only the exact word "none" is kept back from the parser. "None" is parsed like other
    // transforms and comes out as the identity matrix.
    if (transform == "none") {
        set("transform", transform);
    } else {
        auto const m = css::css_parse_transform(transform, float(reference_width), float(reference_height));
        if (m.ok != 0) {
            std::string matrix = "matrix(";
            for (float component : { m.a, m.b, m.c, m.d, m.e, m.f }) {
                // "matrix(" has seven characters, so a longer text means that a component is
                // already there and a separator is due. Changing the prefix means changing this
                // number.
                if (matrix.size() > 7) {
                    matrix += ", ";
                }
                matrix += css::css_number_to_text(component, 6);
            }
            set("transform", matrix + ")");
        } else {
            set("transform", transform);
        }
    }
    // Percentages become pixels of the reference box: 50% of a 200 pixel wide box gives 100px.
    // Keywords and other lengths are written without the box.
    auto origin = [&](SnapshotLength const& l, double reference) {
        return l.unit == LengthUnit::Percent && !l.is_keyword ? px(reference * double(l.value) / 100)
                                                              : length(l, "0px");
    };
    set("transform-origin",
        origin(s.transform_origin_x, reference_width) + " " + origin(s.transform_origin_y, reference_height));
    set("outline-style", keyword(border_style_names, s.outline_style));
    set("outline-width", s.outline_style <= 1 ? "0px" : length(s.outline_width, "3px"));
    set("outline-color", s.outline_color.alpha != 0 ? color_to_text(s.outline_color) : color);
    set("outline-offset", px(s.outline_offset));
    set("fill", paint_text(s, own, animated, DeclaredProperty::Fill, s.fill));
    set("stroke", paint_text(s, own, animated, DeclaredProperty::Stroke, s.stroke));
    set("flex-direction", keyword(flex_direction_names, s.flex_direction));
    set("flex-wrap", keyword(flex_wrap_names, s.flex_wrap));
    set("justify-content", keyword(justify_content_names, s.justify_content));
    set("align-items", alignment_to_text(s.align_items));
    set("align-self", alignment_to_text(s.align_self));
    set("align-content", keyword(align_content_names, s.align_content));
    set("flex-grow", number(s.flex_grow));
    set("flex-shrink", number(s.flex_shrink));
    set("flex-basis",
        s.flex_basis.is_keyword ? std::string(keyword(flex_basis_names, s.flex_basis.keyword))
                                : length(s.flex_basis, "auto"));
    set("order", int_to_text(s.order));
    // Equal gaps are written once; a keyword row gap with a 10px column gap gives "normal 10px".
    std::string const row_gap = length(s.row_gap, "normal");
    std::string const column_gap = length(s.column_gap, "normal");
    set("row-gap", row_gap);
    set("column-gap", column_gap);
    set("gap", row_gap == column_gap ? row_gap : row_gap + " " + column_gap);
    set("aspect-ratio", s.aspect_ratio > 0 ? css::css_number_to_text(s.aspect_ratio, 4) + " / 1" : "auto");
    set("content", content_text(s, own));
    return out;
}

}
