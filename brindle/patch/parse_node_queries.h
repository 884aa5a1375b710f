#pragma once

#include <optional>
#include <string_view>

#include "brindle/tamsin/parser_node.h"

namespace brindle::patch {

// The node array of a parse with the source text its spans index.
struct ParseNodes {
    tamsin::NodeArray const& nodes;
    std::string_view source;
};

// The key of an element node: the value (up to its first NUL byte) of its first
// attribute named "data-kwid" in any ASCII case, the node id the shadow document's
// serialiser writes; empty for other nodes and elements without one.
std::string_view element_node_key(tamsin::NodeArray const& nodes, tamsin::NodeIndex index);

// Same node type (element or template), tag id and namespace, and for an unknown tag the
// same written name (case matters).
bool same_element_identity(ParseNodes a, tamsin::NodeIndex a_index, ParseNodes b, tamsin::NodeIndex b_index);

// The tag name of an element node: the table's for a known tag, else the name written in
// its start tag's source (empty without one).
std::string_view element_node_tag_name(ParseNodes nodes, tamsin::NodeIndex index);

// A tag's source span ("<" to ">") narrowed to its name.
tamsin::OptionalSpan trim_tag_source(std::string_view source, tamsin::OptionalSpan span);

// Whether two subtrees have the same nodes, attributes in the same order and texts.
bool subtrees_equal(ParseNodes a, tamsin::NodeIndex a_index, ParseNodes b, tamsin::NodeIndex b_index);

// Whether the subtree holds an element that a child rebuild may not touch (html, head,
// title, base, link, meta, style, script, body, select, datalist, optgroup, option,
// frameset).
bool subtree_has_barrier_tag(tamsin::NodeArray const& nodes, tamsin::NodeIndex index);

}
