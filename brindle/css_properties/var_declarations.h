#pragma once

#include <optional>
#include <vector>

#include "brindle/css/document_container.h"
#include "brindle/element/element_record.h"
#include "brindle/style/style.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::css_properties {

// Turns the declarations of `style` that hold var() into typed values, in declaration
// order: the custom properties are substituted (from `style` itself, then the declared
// styles of the HTML ancestors from `parent` up), the container may refuse the result, and
// the value is parsed again. A failed custom property becomes initial, any other failed or
// refused property unset. A shorthand resolved here does not override its longhands
// declared after it. All declarations of one style share one budget of substituted tokens.
// A style that held one is marked `var_resolved`.
void resolve_var_declarations(style::Style& style, string_id::DocumentNames& names,
    std::optional<element::ElementId> parent, std::vector<element::ElementRecord> const& elements,
    css::DocumentContainer* container);

}
