#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"
#include "brindle/css_length/css_length.h"
#include "brindle/gradient/image_layer.h"
#include "brindle/web_color/web_color.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::gradient {

// The value of one background longhand, as the style stores it: the colour, the image
// layers, the base URL, a list of lengths, of length pairs or of keyword indexes.
using BackgroundValue
    = std::variant<web_color::ColorValue, std::vector<BackgroundLayer>, std::string, std::vector<css_length::CssLength>,
        std::vector<std::pair<css_length::CssLength, css_length::CssLength>>, std::vector<std::uint32_t>>;

// One longhand to store, by property id.
struct BackgroundDeclaration {
    std::uint32_t property { 0 };
    BackgroundValue value;
};

// The background declarations as typed layer lists. Each reads the declaration's component
// values (whitespace removed), one layer per comma group, and gives the longhands to store
// in the order to store them, or nothing at all for a value that does not fit.

// "background": all ten of "background-color", "-image", "-image-baseurl", "-position-x",
// "-position-y", "-size", "-repeat", "-attachment", "-origin" and "-clip", in that order.
// `names` interns gradient names; `container` (may be null) resolves colour names.
std::vector<BackgroundDeclaration> parse_background_shorthand(string_id::DocumentNames& names,
    std::span<css::CssToken const> value, std::string_view base_url, css::DocumentContainer* container);

// "background-image", then "background-image-baseurl" (`base_url`).
std::vector<BackgroundDeclaration> parse_background_image(string_id::DocumentNames& names,
    std::span<css::CssToken const> value, std::string_view base_url, css::DocumentContainer* container);

// "background-position" as "background-position-x" and "background-position-y".
std::vector<BackgroundDeclaration> parse_background_position_value(std::span<css::CssToken const> value);

// "background-size".
std::vector<BackgroundDeclaration> parse_background_size_value(std::span<css::CssToken const> value);

// "background-repeat", "background-origin", "background-clip" or "background-attachment"
// (`property`): one keyword index per layer. Any other property gives nothing.
std::vector<BackgroundDeclaration> parse_background_keywords(
    std::uint32_t property, std::span<css::CssToken const> value);

// The keyword lists of the layer properties, in the order of their stored indexes.
inline constexpr std::string_view repeat_keywords[] = { "repeat", "repeat-x", "repeat-y", "no-repeat" };
inline constexpr std::string_view attachment_keywords[] = { "scroll", "fixed" };
inline constexpr std::string_view box_keywords[] = { "border-box", "padding-box", "content-box" };

}
