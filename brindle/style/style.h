#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/css/declaration_target.h"
#include "brindle/css/document_container.h"
#include "brindle/css/packed_tokens.h"
#include "brindle/css/token_arena.h"
#include "brindle/style/property_value.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::style {

using css::AnyValue;

// One declaration the property parser kept.
struct DeclaredValue {
    std::uint32_t property { 0 };
    // The value tokens, packed (`value.unpack()` gives them back).
    css::PackedTokens value;
    bool important { false };
};

// The declared-style record that declarations are parsed into.
// FIXME(#25): the property-value parser stores typed values (`properties`); until it does,
// a kept declaration is stored as its value tokens (`declarations`).
struct Style {
    // While set, the raw-token copy of some properties is not stored.
    std::uint8_t skip_raw_copies { 0 };
    // Those of a style-sheet parse live in its kept arena.
    std::vector<DeclaredValue, css::TokenAllocator<DeclaredValue>> declarations;

    // The typed declarations by ascending property id (the store's map; named apart from
    // the token list above until the property parsers replace it).
    std::vector<std::pair<std::uint32_t, PropertyDeclaration>> properties;
    // Raised for every declaration the map stores; the stored `order` is its new value.
    std::int32_t order_counter { 0 };
    // Off (absent) in a new style; when on, every `add_property` is appended.
    std::optional<std::vector<StyleLogEntry>> declaration_log;

    bool has_declarations() const { return !declarations.empty(); }

    // Stores `declaration` under `property`, unless an important one is stored there and
    // this one is not; a stored one is replaced and its order renewed. Logged first when
    // the log is on, whether stored or not.
    void add_property(std::uint32_t property, PropertyDeclaration declaration);
    // `add_property` under each longhand of `property` (`shorthand_longhands`), with a copy
    // of the value each, or under `property` itself when it has none.
    void add_property_expanded(std::uint32_t property, PropertyDeclaration declaration);
    // The stored declaration of `property`, or null.
    PropertyDeclaration const* find_property(std::uint32_t property) const;
};

// Parses one declaration's value tokens (whitespace already removed) for `property_id`
// and adds what it can use to `style` (taking the tokens over); an unusable value adds
// nothing. `filtering_container` is the container whose declaration filter the
// declaration passed (null for none). Never fails.
// `source`, when given, is where the value was read from (`css::TokenSource`).
void parse_css_declarations(Style& style, string_id::DocumentNames& names, std::uint32_t property_id,
    css::CssTokenList&& value, std::string_view base_url, bool important, css::DocumentContainer* filtering_container,
    AnyValue any_value = AnyValue::Unknown, css::TokenSource const* source = nullptr);

// A `Style` as what a declaration block is parsed into (`css::parse_declaration_block`):
// every declaration goes to `parse_css_declarations`.
class StyleDeclarations final : public css::DeclarationTarget {
public:
    StyleDeclarations(Style& style, string_id::DocumentNames&)
        : m_style(style)
    {
    }
    std::uint8_t& skip_raw_copies() override { return m_style.skip_raw_copies; }
    void add_declaration(std::uint32_t property, css::CssTokenList&& value, std::string_view base_url, bool important,
        css::DocumentContainer* filtering_container, AnyValue any_value, css::TokenSource const* source) override;

private:
    Style& m_style;
};

}
