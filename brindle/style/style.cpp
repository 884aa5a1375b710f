#include "brindle/style/style.h"

namespace brindle::style {

void parse_css_declarations(Style& style, string_id::DocumentNames&, std::uint32_t property_id,
    css::CssTokenList&& value, std::string_view, bool important, css::DocumentContainer*, AnyValue any_value)
{
    // FIXME(#25): per-property parsing belongs to the property-value parser; this keeps
    // every value that is well-formed CSS so that declaration blocks and @supports work.
    bool usable = any_value == AnyValue::Unknown ? css::css_is_any_value(value) : any_value == AnyValue::Yes;
    if (!usable) {
        return;
    }
    if (style.declarations.capacity() == 0) {
        // Drawn from the running parse's arena; room for a typical block at once.
        constexpr std::size_t typical_declarations = 4;
        style.declarations = decltype(style.declarations)(css::TokenAllocator<DeclaredValue>::current());
        style.declarations.reserve(typical_declarations);
    }
    style.declarations.push_back(DeclaredValue { property_id, std::move(value), important });
}

void StyleDeclarations::add_declaration(std::uint32_t property, css::CssTokenList&& value, std::string_view base_url,
    bool important, css::DocumentContainer* filtering_container, AnyValue any_value)
{
    parse_css_declarations(
        m_style, m_names, property, std::move(value), base_url, important, filtering_container, any_value);
}

}
