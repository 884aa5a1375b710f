#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"
#include "brindle/css/token_arena.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::style {

// One declaration the property parser kept.
struct DeclaredValue {
    std::uint32_t property { 0 };
    css::CssTokenList value;
    bool important { false };
};

// The declared-style record that declarations are parsed into.
// FIXME: the typed property values arrive with the property-value parser; until then a
// kept declaration is stored as its value tokens.
struct Style {
    // While set, the raw-token copy of some properties is not stored.
    std::uint8_t skip_raw_copies { 0 };
    // Those of a style-sheet parse live in its arena.
    std::vector<DeclaredValue, css::TokenAllocator<DeclaredValue>> declarations;

    bool has_declarations() const { return !declarations.empty(); }
};

// Whether a value is known to pass `css::css_is_any_value`: the declaration reader finds
// out while it builds the value, which spares walking it once more.
enum class AnyValue { Unknown, Yes, No };

// Parses one declaration's value tokens (whitespace already removed) for `property_id`
// and adds what it can use to `style` (taking the tokens over); an unusable value adds
// nothing. Never fails.
void parse_css_declarations(Style& style, string_id::DocumentNames& table, std::uint32_t property_id,
    css::CssTokenList&& value, std::string_view base_url, bool important, css::DocumentContainer* filter_context,
    AnyValue any_value = AnyValue::Unknown);

}
