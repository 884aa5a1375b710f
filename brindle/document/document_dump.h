#pragma once

#include <string>

#include "brindle/css/selector.h"
#include "brindle/document/document.h"

namespace brindle::document {

// A text of the document's element tree for tools and tests: one record a line, two
// spaces a level, each element with its kind, tag, id, classes, states and counters,
// then its matched rules and declared values; after the tree the media lists and the
// limits that stopped the build. The format is described in tools/README.md. Without
// `pseudo_element_applied` the applied byte of rules that style a generated child is left
// out, for comparisons of the styles alone.
std::string dump_document(
    Document const& document, string_id::StringIdTable& names, bool pseudo_element_applied = true);

// The selector chain ending at `selector`, written back as CSS.
std::string selector_text(css::Selector const& selector, string_id::StringIdTable& names);

// One fixed text per kind of stored value.
std::string property_value_text(style::PropertyValue const& value);

}
