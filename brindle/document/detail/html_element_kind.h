#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "brindle/element/element_record.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::document::detail {

// The tags whose elements take a kind of their own; every other HTML tag makes a generic
// element. Shared by the element creation and the tree build.
struct TagKind {
    std::string_view tag;
    std::uint8_t kind;
};
inline constexpr TagKind tag_kinds[] = { { "a", element::kind_anchor }, { "base", element::kind_base },
    { "body", element::kind_body }, { "br", element::kind_line_break }, { "div", element::kind_division },
    { "font", element::kind_font }, { "img", element::kind_image }, { "canvas", element::kind_image },
    { "link", element::kind_link }, { "p", element::kind_paragraph }, { "table", element::kind_table },
    { "td", element::kind_table_cell }, { "th", element::kind_table_cell }, { "title", element::kind_title },
    { "tr", element::kind_table_row }, { "svg", element::kind_svg }, { "input", element::kind_input },
    { "select", element::kind_select }, { "button", element::kind_button }, { "textarea", element::kind_textarea },
    { "fieldset", element::kind_fieldset }, { "meter", element::kind_meter }, { "progress", element::kind_meter },
    { "script", element::kind_script }, { "style", element::kind_style } };

// The kind of each built-in name as a tag, found once at compile time.
// OPTIMIZATION: an element of a known tag takes its kind by its name's id instead of
// comparing its name with every entry; a page makes an element per tag.
inline constexpr auto kind_by_name_id = [] {
    std::array<std::uint8_t, string_id::builtin_names.size()> kinds {};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        kinds[i] = element::kind_generic;
        for (TagKind const& entry : tag_kinds) {
            if (entry.tag == string_id::builtin_names[i]) {
                kinds[i] = entry.kind;
                break;
            }
        }
    }
    return kinds;
}();

// The kind of an HTML element named `tag_name` (lower-case); `tag_id`, when given, the id
// a name table has for the lower-cased name (the kind still follows the name as written).
inline std::uint8_t html_element_kind(std::string_view tag_name, std::optional<std::uint32_t> tag_id)
{
    if (tag_id && *tag_id < kind_by_name_id.size() && string_id::builtin_names[*tag_id] == tag_name) {
        return kind_by_name_id[*tag_id];
    }
    for (TagKind const& entry : tag_kinds) {
        if (entry.tag == tag_name) {
            return entry.kind;
        }
    }
    return element::kind_generic;
}

}
