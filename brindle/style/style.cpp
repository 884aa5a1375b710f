#include "brindle/style/style.h"

#include <algorithm>
#include <limits>

#include "brindle/style/shorthands.h"

namespace brindle::style {

namespace {

// The kept tokens of a style sheet's declaration.
[[gnu::always_inline]] inline void add_declared_value(Style& style, std::uint32_t property_id, css::CssTokenList& value,
    bool important, AnyValue any_value, css::TokenSource const* source)
{
    // NOTE: the property's parser decides when the rule is first applied; until then a
    // value that is well-formed CSS is kept.
    bool usable = any_value == AnyValue::Unknown ? css::css_is_any_value(value) : any_value == AnyValue::Yes;
    if (!usable) {
        return;
    }
    if (style.declarations.capacity() == 0) {
        // Drawn from the running parse's kept arena; room for a typical block at once.
        constexpr std::size_t typical_declarations = 4;
        style.declarations = decltype(style.declarations)(css::TokenAllocator<DeclaredValue>::kept());
        style.declarations.reserve(typical_declarations);
    }
    // OPTIMIZATION: a value read straight from the text keeps its bytes, which give its
    // tokens back; packing its tokens would walk them once more.
    style.declarations.push_back(DeclaredValue { property_id,
        source ? css::PackedTokens::from_source(*source, value.size()) : css::PackedTokens(value), important });
    // The tokens go now; the reader may read its next value into the list's room.
    value.clear();
}

}

// OPTIMIZATION: the step of every declaration of a style sheet, without a second call.
void StyleDeclarations::add_declaration(std::uint32_t property, css::CssTokenList&& value, std::string_view,
    bool important, css::DocumentContainer*, AnyValue any_value, css::TokenSource const* source)
{
    add_declared_value(m_style, property, value, important, any_value, source);
}

void TypedStyleDeclarations::add_declaration(std::uint32_t property, css::CssTokenList&& value,
    std::string_view base_url, bool important, css::DocumentContainer* filtering_container, AnyValue,
    css::TokenSource const*)
{
    parse_css_declarations(m_style, m_names, property, std::move(value), base_url, important, filtering_container);
}

void Style::add_property(std::uint32_t property, PropertyDeclaration declaration)
{
    // 1. The log sees every declaration, stored or not.
    if (declaration_log) {
        declaration_log->push_back(StyleLogEntry {
            declaration.value.clone(), declaration.order, declaration.important, declaration.has_var, property });
    }
    // 2. The stored one, if any.
    auto it = std::lower_bound(
        properties.begin(), properties.end(), property, [](auto const& entry, auto id) { return entry.first < id; });
    bool found = it != properties.end() && it->first == property;
    // 3. An important declaration stays against a later one that is not.
    if (found && it->second.important && !declaration.important) {
        return;
    }
    // 4. and 5. Stored with a renewed order.
    // NOTE: the counter stops at its largest value rather than wrapping.
    if (order_counter < std::numeric_limits<std::int32_t>::max()) {
        ++order_counter;
    }
    declaration.order = static_cast<std::uint32_t>(order_counter);
    if (found) {
        it->second = std::move(declaration);
        return;
    }
    properties.emplace(it, property, std::move(declaration));
}

void Style::add_property_expanded(std::uint32_t property, PropertyDeclaration declaration)
{
    auto longhands = shorthand_longhands(property);
    if (longhands.empty()) {
        add_property(property, std::move(declaration));
        return;
    }
    for (auto longhand : longhands) {
        add_property(longhand,
            PropertyDeclaration {
                declaration.value.clone(), declaration.order, declaration.important, declaration.has_var });
    }
}

PropertyDeclaration const* Style::find_property(std::uint32_t property) const
{
    auto it = std::lower_bound(
        properties.begin(), properties.end(), property, [](auto const& entry, auto id) { return entry.first < id; });
    return it != properties.end() && it->first == property ? &it->second : nullptr;
}

}
