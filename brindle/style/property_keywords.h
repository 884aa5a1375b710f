#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "brindle/string_id/builtin_names.h"

namespace brindle::style {

// The id of a built-in property name, always worked out at compile time (the lookup is a
// scan of the name list).
consteval std::uint32_t builtin_property(std::string_view name) { return string_id::builtin_id(name); }

// The keywords of a property whose value is one keyword, in the order whose index the
// style stores (lower case); empty for every other property id. Also the lists that the
// font-weight, text-emphasis-position and alignment parsers read.
std::span<std::string_view const> property_keywords(std::uint32_t property);

// The index of the first of `keywords` equal to `text` (compared after lower-casing ASCII
// letters of `text`), or nothing.
std::optional<std::size_t> keyword_index(std::span<std::string_view const> keywords, std::string_view text);

// Lists that several parsers share.
namespace keywords {
extern std::span<std::string_view const> const border_style;
extern std::span<std::string_view const> const list_style_type;
extern std::span<std::string_view const> const list_style_position;
extern std::span<std::string_view const> const font_style;
extern std::span<std::string_view const> const font_variant;
extern std::span<std::string_view const> const font_weight;
extern std::span<std::string_view const> const font_size;
extern std::span<std::string_view const> const text_decoration_style;
extern std::span<std::string_view const> const text_emphasis_position;
extern std::span<std::string_view const> const flex_direction;
extern std::span<std::string_view const> const flex_wrap;
extern std::span<std::string_view const> const flex_basis;
extern std::span<std::string_view const> const justify_content;
extern std::span<std::string_view const> const alignment;
extern std::span<std::string_view const> const align_content;
extern std::span<std::string_view const> const overflow;
}

}
