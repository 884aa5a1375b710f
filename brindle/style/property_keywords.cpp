/*
 * Maps a property id to the list of keywords its value may hold, and a text to its position in
 * such a list. The words sit in constexpr arrays, `rows` ties ids to them, and `row_index` is
 * filled from the rows at compile time, so a built-in id is answered by one array read. The span
 * that `property_keywords` returns can go straight into `keyword_index`, whose result is a
 * position, so a word's place is data: inserting a word ahead of others renumbers them for all
 * code that reads the index. Nothing here changes at run time, and the spans stay valid for the
 * whole program.
 */
#include "brindle/style/property_keywords.h"

#include <array>

#include "brindle/css/css_token.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::style {

namespace {

using List = std::span<std::string_view const>;

constexpr std::string_view background_repeat_words[] = { "repeat", "repeat-x", "repeat-y", "no-repeat" };
// Read by both background-origin and background-clip. The order is not that of `box_sizing_words`:
// "border-box" is 0 here and 1 there, so an index from one list means something else in the other.
constexpr std::string_view box_words[] = { "border-box", "padding-box", "content-box" };
constexpr std::string_view background_attachment_words[] = { "scroll", "fixed" };
// Shared by the four border sides and outline-style, so one index names the same line style in all
// five, and a change here reaches each of them.
constexpr std::string_view border_style_words[]
    = { "none", "hidden", "dotted", "dashed", "solid", "double", "groove", "ridge", "inset", "outset" };
// Words that CSS treats as synonyms keep indices of their own: "lower-alpha" is 16 and
// "lower-latin" 18, "upper-alpha" is 20 and "upper-latin" 21. Code that switches on the index has
// to handle both of a pair.
constexpr std::string_view list_style_type_words[] = { "none", "circle", "disc", "square", "disclosure-open",
    "disclosure-closed", "armenian", "cjk-ideographic", "decimal", "decimal-leading-zero", "georgian", "hebrew",
    "hiragana", "hiragana-iroha", "katakana", "katakana-iroha", "lower-alpha", "lower-greek", "lower-latin",
    "lower-roman", "upper-alpha", "upper-latin", "upper-roman" };
constexpr std::string_view list_style_position_words[] = { "inside", "outside" };
constexpr std::string_view font_style_words[] = { "normal", "italic" };
constexpr std::string_view font_variant_words[] = { "normal", "small-caps" };
constexpr std::string_view font_weight_words[] = { "normal", "bold", "bolder", "lighter" };
// Has no row below, so `property_keywords` gives an empty list for font-size and these words are
// reached only through `keywords::font_size`. Indices 0 to 6 are absolute sizes; 7 and 8
// ("smaller", "larger") are relative to the parent's size.
constexpr std::string_view font_size_words[]
    = { "xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large", "smaller", "larger" };
// Not interchangeable with `border_style_words` although the words overlap: "solid" is 0 here and
// 4 there.
constexpr std::string_view text_decoration_style_words[] = { "solid", "double", "dotted", "dashed", "wavy" };
constexpr std::string_view text_emphasis_position_words[] = { "over", "under", "left", "right" };
constexpr std::string_view white_space_words[] = { "normal", "nowrap", "pre", "pre-line", "pre-wrap" };
constexpr std::string_view overflow_wrap_words[] = { "normal", "break-word", "anywhere" };
constexpr std::string_view word_break_words[] = { "normal", "break-all", "keep-all", "break-word" };
constexpr std::string_view text_align_words[]
    = { "left", "right", "center", "justify", "start", "end", "-internal-th-center" };
constexpr std::string_view direction_words[] = { "ltr", "rtl" };
constexpr std::string_view vertical_align_words[]
    = { "baseline", "sub", "super", "top", "text-top", "middle", "bottom", "text-bottom" };
constexpr std::string_view position_words[] = { "static", "relative", "absolute", "fixed", "sticky" };
// One list for overflow, overflow-x and overflow-y, so an index can be carried from the shorthand
// to either axis unchanged.
constexpr std::string_view overflow_words[]
    = { "visible", "hidden", "scroll", "auto", "no-display", "no-content", "clip" };
constexpr std::string_view display_words[] = { "none", "block", "inline", "inline-block", "inline-table", "list-item",
    "table", "table-caption", "table-cell", "table-column", "table-column-group", "table-footer-group",
    "table-header-group", "table-row", "table-row-group", "inline-text", "flex", "inline-flex", "grid", "inline-grid" };
constexpr std::string_view visibility_words[] = { "visible", "hidden", "collapse" };
constexpr std::string_view appearance_words[]
    = { "none", "auto", "menulist-button", "textfield", "button", "checkbox", "listbox", "menulist", "meter",
          "progress-bar", "push-button", "radio", "searchfield", "slider-horizontal", "square-button", "textarea" };
constexpr std::string_view resize_words[] = { "none", "both", "horizontal", "vertical", "block", "inline" };
constexpr std::string_view box_sizing_words[] = { "content-box", "border-box" };
constexpr std::string_view float_words[] = { "none", "left", "right" };
constexpr std::string_view clear_words[] = { "none", "left", "right", "both" };
constexpr std::string_view user_select_words[] = { "auto", "text", "none" };
constexpr std::string_view border_collapse_words[] = { "collapse", "separate" };
constexpr std::string_view text_transform_words[] = { "none", "capitalize", "uppercase", "lowercase" };
constexpr std::string_view flex_direction_words[] = { "row", "row-reverse", "column", "column-reverse" };
constexpr std::string_view flex_wrap_words[] = { "nowrap", "wrap", "wrap-reverse" };
// Like the font sizes, without a row: `property_keywords` is empty for flex-basis, and the list is
// reached through `keywords::flex_basis`.
constexpr std::string_view flex_basis_words[] = { "auto", "content", "fit-content", "min-content", "max-content" };
constexpr std::string_view justify_content_words[] = { "normal", "flex-start", "flex-end", "center", "space-between",
    "space-around", "start", "end", "left", "right", "space-evenly", "stretch" };
// Used for align-items and align-self alike. align-content has the separate list below with
// another order: "stretch" is 2 here and 7 there, while "center" happens to be 4 in both.
constexpr std::string_view alignment_words[] = { "auto", "normal", "stretch", "baseline", "center", "start", "end",
    "self-start", "self-end", "flex-start", "flex-end" };
constexpr std::string_view align_content_words[]
    = { "flex-start", "start", "flex-end", "end", "center", "space-between", "space-around", "stretch" };
constexpr std::string_view caption_side_words[] = { "top", "bottom" };
constexpr std::string_view font_smoothing_words[] = { "auto", "none", "antialiased", "subpixel-antialiased" };
constexpr std::string_view table_layout_words[] = { "auto", "fixed" };

// Ties one property id to its words. Several rows may name the same array, but a second row for
// the same property would have no effect, since both the index and the walk take the first.
struct Row {
    std::uint32_t property;
    // A view, not a copy; it points at one of the constexpr arrays above, which have static
    // storage.
    List words;
};

// clang-format off
constexpr Row rows[] = {
    { builtin_property("background-repeat"), background_repeat_words },
    { builtin_property("background-origin"), box_words },
    { builtin_property("background-clip"), box_words },
    { builtin_property("background-attachment"), background_attachment_words },
    { builtin_property("border-top-style"), border_style_words },
    { builtin_property("border-right-style"), border_style_words },
    { builtin_property("border-bottom-style"), border_style_words },
    { builtin_property("border-left-style"), border_style_words },
    { builtin_property("outline-style"), border_style_words },
    { builtin_property("list-style-type"), list_style_type_words },
    { builtin_property("list-style-position"), list_style_position_words },
    { builtin_property("font-style"), font_style_words },
    { builtin_property("font-variant"), font_variant_words },
    { builtin_property("font-weight"), font_weight_words },
    { builtin_property("text-decoration-style"), text_decoration_style_words },
    { builtin_property("text-emphasis-position"), text_emphasis_position_words },
    { builtin_property("white-space"), white_space_words },
    { builtin_property("overflow-wrap"), overflow_wrap_words },
    { builtin_property("word-break"), word_break_words },
    { builtin_property("text-align"), text_align_words },
    { builtin_property("direction"), direction_words },
    { builtin_property("vertical-align"), vertical_align_words },
    { builtin_property("position"), position_words },
    { builtin_property("overflow"), overflow_words },
    { builtin_property("overflow-x"), overflow_words },
    { builtin_property("overflow-y"), overflow_words },
    { builtin_property("display"), display_words },
    { builtin_property("visibility"), visibility_words },
    { builtin_property("appearance"), appearance_words },
    { builtin_property("resize"), resize_words },
    { builtin_property("box-sizing"), box_sizing_words },
    { builtin_property("float"), float_words },
    { builtin_property("clear"), clear_words },
    { builtin_property("user-select"), user_select_words },
    { builtin_property("border-collapse"), border_collapse_words },
    { builtin_property("text-transform"), text_transform_words },
    { builtin_property("flex-direction"), flex_direction_words },
    { builtin_property("flex-wrap"), flex_wrap_words },
    { builtin_property("justify-content"), justify_content_words },
    { builtin_property("align-items"), alignment_words },
    { builtin_property("align-self"), alignment_words },
    { builtin_property("align-content"), align_content_words },
    { builtin_property("caption-side"), caption_side_words },
    { builtin_property("-webkit-font-smoothing"), font_smoothing_words },
    { builtin_property("table-layout"), table_layout_words },
};
// clang-format on

}

namespace keywords {
// These definitions get external linkage only because the header declares them `extern` first; a
// namespace-scope `const` is otherwise local to its file, and the parsers that use the lists would
// not link. Their initializers are constant expressions, so the lists are already filled when
// static initializers in other files run.
List const border_style = border_style_words;
List const list_style_type = list_style_type_words;
List const list_style_position = list_style_position_words;
List const font_style = font_style_words;
List const font_variant = font_variant_words;
List const font_weight = font_weight_words;
List const font_size = font_size_words;
List const text_decoration_style = text_decoration_style_words;
List const text_emphasis_position = text_emphasis_position_words;
List const flex_direction = flex_direction_words;
List const flex_wrap = flex_wrap_words;
List const flex_basis = flex_basis_words;
List const justify_content = justify_content_words;
List const alignment = alignment_words;
List const align_content = align_content_words;
List const overflow = overflow_words;
}

// The first row of each built-in property, by id.
// OPTIMIZATION: every keyword declaration asks; one index instead of a walk of the rows.
struct RowIndex {
    // An id without a row keeps the empty span it starts with, which is the answer for a property
    // that takes no single keyword.
    std::array<List, string_id::first_dynamic_id> words {};
    // Marks the ids already filled, so that a later row for the same property cannot replace the
    // first. Read only while the index is built.
    std::array<bool, string_id::first_dynamic_id> present {};
};

// Evaluated by the compiler from `rows`, so a new row needs no second edit here. The members' `{}`
// initializers matter: they give every slot a defined value before the loop fills some of them.
constexpr RowIndex row_index = [] {
    RowIndex index;
    for (auto const& row : rows) {
        // The range test comes first because it guards the subscript after it. A row whose id has
        // no slot is left to the walk in `property_keywords`.
        if (row.property < string_id::first_dynamic_id && !index.present[row.property]) {
            index.present[row.property] = true;
            index.words[row.property] = row.words;
        }
    }
    return index;
}();

// Takes any id, known or not; an empty result means there is no keyword list, not an error.
std::span<std::string_view const> property_keywords(std::uint32_t property)
{
    if (property < string_id::first_dynamic_id) {
        // Final even when empty: the index holds every row below this bound, so walking the rows
        // would find nothing more.
        return row_index.words[property];
    }
    // Reached only by ids at or past `first_dynamic_id`, so it can match only rows that the index
    // passed over.
    for (auto const& row : rows) {
        if (row.property == property) {
            return row.words;
        }
    }
    return {};
}

// A plain scan from the front. An empty list gives nothing, so the result of `property_keywords`
// needs no test before it is passed in.
std::optional<std::size_t> keyword_index(std::span<std::string_view const> keywords, std::string_view text)
{
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        // Comparing sizes first drops most words without looking at letters. For "NO-REPEAT" (9
        // bytes) in `background_repeat_words`, the words of 6, 8 and 8 bytes fail on size, and
        // "no-repeat" then matches regardless of case, giving 3.
        if (keywords[i].size() == text.size() && css::equals_ignoring_ascii_case(keywords[i], text)) {
            return i;
        }
    }
    // Kept apart from index 0, which is a real match such as "none" or "normal"; callers have to
    // test the optional itself, not the number in it.
    return std::nullopt;
}

}
