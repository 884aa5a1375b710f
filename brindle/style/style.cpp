#include "brindle/style/style.h"

namespace brindle::style {

void parse_css_declarations(Style& style, string_id::DocumentNames&, std::uint32_t property_id,
    css::CssTokenList&& value, std::string_view, bool important, css::DocumentContainer*, AnyValue any_value)
{
    // FIXME: per-property parsing belongs to the property-value parser; this keeps every
    // value that is well-formed CSS so that declaration blocks and @supports work.
    bool usable = any_value == AnyValue::Unknown ? css::css_is_any_value(value) : any_value == AnyValue::Yes;
    if (!usable) {
        return;
    }
    style.declarations.push_back(DeclaredValue { property_id, std::move(value), important });
}

}
