/*
 * Turns the tokens of background properties into declarations on a style. Each add function calls
 * its gradient:: parser and passes the result to store_background_declarations, the one place here
 * that writes to the style.
 */
#include "brindle/background/background_values.h"

#include <utility>
#include <variant>

namespace brindle::background {

// Moves the values out of the list, which is spent afterwards. Declarations are added in the
// parser's order, and an empty list leaves the style unchanged.
void store_background_declarations(
    style::Style& style, std::vector<gradient::BackgroundDeclaration>&& declarations, bool important)
{
    for (auto& declaration : declarations) {
        style::PropertyDeclaration stored;
        // The lambda is compiled for each alternative of the variant, so a new alternative must be
        // convertible to style::PropertyValue.
        stored.value
            = std::visit([](auto& value) { return style::PropertyValue(std::move(value)); }, declaration.value);
        // One flag serves the whole list, so all longhands of a shorthand share its importance.
        stored.important = important ? 1 : 0;
        style.add_property(declaration.property, std::move(stored));
    }
}

void add_background_shorthand(style::Style& style, string_id::DocumentNames& names,
    std::span<css::CssToken const> value, std::string_view base_url, bool important, css::DocumentContainer* container)
{
    store_background_declarations(
        style, gradient::parse_background_shorthand(names, value, base_url, container), important);
}

void add_background_image(style::Style& style, string_id::DocumentNames& names, std::span<css::CssToken const> value,
    std::string_view base_url, bool important, css::DocumentContainer* container)
{
    store_background_declarations(
        style, gradient::parse_background_image(names, value, base_url, container), important);
}

void add_background_position(style::Style& style, std::span<css::CssToken const> value, bool important)
{
    store_background_declarations(style, gradient::parse_background_position_value(value), important);
}

void add_background_size(style::Style& style, std::span<css::CssToken const> value, bool important)
{
    store_background_declarations(style, gradient::parse_background_size_value(value), important);
}

void add_background_keywords(
    style::Style& style, std::uint32_t property, std::span<css::CssToken const> value, bool important)
{
    store_background_declarations(style, gradient::parse_background_keywords(property, value), important);
}

}
