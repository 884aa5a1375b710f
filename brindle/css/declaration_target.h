#pragma once

#include <cstdint>
#include <string_view>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"

namespace brindle::css {

// Whether a value is known to pass `css_is_any_value`: the declaration reader finds out
// while it builds the value, which spares walking it once more.
enum class AnyValue { Unknown, Yes, No };

// What a declaration block is parsed into: the property-value parser of a style. This
// layer reads the declarations (names lowercased, filtered and interned, whitespace
// gone); what a property's value means is the target's business.
class DeclarationTarget {
public:
    // The flag that the "-bn-anim" marker sets for the rest of its block; the block
    // restores it at its end.
    virtual std::uint8_t& skip_raw_copies() = 0;
    // One declaration, in order: `property` is its interned name, `value` (taken over) its
    // value tokens. `filtering_container` is the container whose filter the declaration
    // passed, null for none.
    virtual void add_declaration(std::uint32_t property, CssTokenList&& value, std::string_view base_url,
        bool important, DocumentContainer* filtering_container, AnyValue any_value)
        = 0;

protected:
    ~DeclarationTarget() = default;
};

}
