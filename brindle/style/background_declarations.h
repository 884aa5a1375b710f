#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"
#include "brindle/gradient/background_values.h"
#include "brindle/style/style.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::style {

// Stores `declarations` in `style` in their order, each with `important`.
void store_background_declarations(
    Style& style, std::vector<gradient::BackgroundDeclaration>&& declarations, bool important);

// The background parsers of `gradient/background_values.h`, storing what they give into
// `style` (the declaration parser calls them by property id); a rejected value stores nothing and leaves earlier
// declarations as they were.
void add_background_shorthand(Style& style, string_id::DocumentNames& names, std::span<css::CssToken const> value,
    std::string_view base_url, bool important, css::DocumentContainer* container);
void add_background_image(Style& style, string_id::DocumentNames& names, std::span<css::CssToken const> value,
    std::string_view base_url, bool important, css::DocumentContainer* container);
void add_background_position(Style& style, std::span<css::CssToken const> value, bool important);
void add_background_size(Style& style, std::span<css::CssToken const> value, bool important);
void add_background_keywords(
    Style& style, std::uint32_t property, std::span<css::CssToken const> value, bool important);

}
