#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "brindle/element/element_record.h"
#include "brindle/style/style.h"

namespace brindle::element {

// Puts an element's declared style back to what it was before its style attribute was
// merged (when it was), so that a restyle merges the attribute once more.
void restore_base_style(std::vector<ElementRecord>& elements, ElementId id);

// Whether some declaration of the style still holds var(), or held one that was resolved
// into the style (`style::Style::var_resolved`).
bool has_var_declarations(style::Style const& style);

// Whether the element's attributes, "class" left out, are exactly `other` (names and values
// byte for byte; a "class" in `other` counts like any other).
bool attributes_equal_except_class(std::vector<ElementRecord> const& elements, ElementId id, AttributeMap const& other);

}
