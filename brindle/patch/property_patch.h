#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "brindle/document/document.h"

// Attribute and text changes of the widget's mirror brought straight into the layout
// document's template holes, found through the node ids its elements carry.
namespace brindle::patch {

// One change: an attribute's new value (`kind` 0) or an element's new text (any other
// kind), written as the mirror's serialisation writes it, for the element whose
// "data-kwid" is `node`.
struct PropertyRecord {
    std::string name;
    std::string value;
    std::int64_t node { 0 };
    std::uint8_t kind { 0 };
};

// The decimal number at the start of `text` (after white space and one sign), saturated
// at the bounds of 64 bits; 0 without digits.
std::int64_t leading_decimal(std::string_view text);

// Node ids to the elements that carry them as "data-kwid", in document order from the
// root (a later element with the same id wins), skipping script, style and text subtrees.
std::map<std::int64_t, element::ElementId> index_node_ids(document::Document const& document);

// Maps every record to the one hole that shows it and applies the changed ones. False,
// with the element tree untouched, when the document has no usable template, a record
// has no element or not exactly one fitting hole, two records name one hole, a value
// holds "<" (or an attribute hole's quote); false too when the patch application refuses.
// `changed` is set when something changed.
bool patch_properties(document::Document& document, document::EngineContext& context,
    std::map<std::int64_t, element::ElementId> const& node_ids, std::span<PropertyRecord const> records,
    std::uint8_t& changed);

}
