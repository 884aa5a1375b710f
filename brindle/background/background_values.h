#pragma once

#include <cstdint>
#include <string_view>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"
#include "brindle/style/style.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::background {

// The background declarations as typed layer lists in a `style::Style`. Each reads the
// declaration's component values (whitespace removed), one layer per comma group, and
// either stores every property it writes, each with `important`, or stores nothing and
// leaves earlier declarations as they were.

// "background": all ten of "background-color", "-image", "-image-baseurl", "-position-x",
// "-position-y", "-size", "-repeat", "-attachment", "-origin" and "-clip", in that order.
// `names` interns gradient names; `container` (may be null) resolves colour names.
void add_background_shorthand(style::Style& style, string_id::DocumentNames& names,
    std::span<css::CssToken const> value, std::string_view base_url, bool important, css::DocumentContainer* container);

// "background-image", then "background-image-baseurl" (`base_url`).
void add_background_image(style::Style& style, string_id::DocumentNames& names, std::span<css::CssToken const> value,
    std::string_view base_url, bool important, css::DocumentContainer* container);

// "background-position" as "background-position-x" and "background-position-y".
void add_background_position(style::Style& style, std::span<css::CssToken const> value, bool important);

// "background-size".
void add_background_size(style::Style& style, std::span<css::CssToken const> value, bool important);

// "background-repeat", "background-origin", "background-clip" or "background-attachment"
// (`property`): one keyword index per layer. Any other property stores nothing.
void add_background_keywords(
    style::Style& style, std::uint32_t property, std::span<css::CssToken const> value, bool important);

// The keyword lists of the layer properties, in the order of their stored indexes.
inline constexpr std::string_view repeat_keywords[] = { "repeat", "repeat-x", "repeat-y", "no-repeat" };
inline constexpr std::string_view attachment_keywords[] = { "scroll", "fixed" };
inline constexpr std::string_view box_keywords[] = { "border-box", "padding-box", "content-box" };

}
