/*
 * Connects the background value parsers with a style: an add function hands its tokens to the
 * matching parser in gradient and passes the resulting list straight to
 * store_background_declarations, which moves the values into the style one by one. A refused value
 * arrives as an empty list, so the loop has nothing to store. The importance comes from the caller
 * and is the same for the whole list.
 */
#include "brindle/style/background_declarations.h"

#include <utility>
#include <variant>

namespace brindle::style {

void store_background_declarations(
    Style& style, std::vector<gradient::BackgroundDeclaration>&& declarations, bool important)
{
    for (auto& declaration : declarations) {
        PropertyDeclaration stored;
        // The lambda takes a non-const reference, so the move empties whichever alternative the
        // variant holds; a const reference would turn it into a copy. After this line only the
        // property id of the declaration is read.
        stored.value = std::visit([](auto& value) { return PropertyValue(std::move(value)); }, declaration.value);
        stored.important = important ? 1 : 0;
        style.add_property(declaration.property, std::move(stored));
    }
}

void add_background_shorthand(Style& style, string_id::DocumentNames& names, std::span<css::CssToken const> value,
    std::string_view base_url, bool important, css::DocumentContainer* container)
{
    store_background_declarations(
        style, gradient::parse_background_shorthand(names, value, base_url, container), important);
}

void add_background_image(Style& style, string_id::DocumentNames& names, std::span<css::CssToken const> value,
    std::string_view base_url, bool important, css::DocumentContainer* container)
{
    store_background_declarations(
        style, gradient::parse_background_image(names, value, base_url, container), important);
}

void add_background_position(Style& style, std::span<css::CssToken const> value, bool important)
{
    store_background_declarations(style, gradient::parse_background_position_value(value), important);
}

void add_background_size(Style& style, std::span<css::CssToken const> value, bool important)
{
    store_background_declarations(style, gradient::parse_background_size_value(value), important);
}

void add_background_keywords(Style& style, std::uint32_t property, std::span<css::CssToken const> value, bool important)
{
    store_background_declarations(style, gradient::parse_background_keywords(property, value), important);
}

}
