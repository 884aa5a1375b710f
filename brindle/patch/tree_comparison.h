#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/patch/attribute_patch.h"
#include "brindle/patch/parse_node_queries.h"
#include "brindle/tamsin/parser_node.h"

// The comparison of a document's kept parse tree with the tree of a later version of its
// HTML: what can be brought into the live element tree in place (style texts, attribute
// sets, texts, rebuilt child lists), or a refusal. Nothing in the element tree changes
// while it runs.
namespace brindle::patch {

// One child list of a live element to be replaced: per child of the new node, the
// existing elements that go on standing for it, or a flag to build it from the new tree.
struct ChildRebuild {
    std::vector<std::vector<element::ElementId>> kept;
    std::vector<std::uint8_t> rebuild;
    tamsin::NodeIndex new_node { 0 };
    element::ElementId parent { 0 };
};

// The element count and deepest element nesting level of a subtree (an element without
// element ancestors is at level 0).
std::pair<std::uint32_t, std::uint32_t> parse_tree_size(tamsin::NodeArray const& nodes, tamsin::NodeIndex start);

// The elements made for a node of the kept tree: a text hole's current elements when the
// node has one, else its `node_elements` entry; empty when neither.
std::vector<element::ElementId> node_element_ids(document::Document const& document, tamsin::NodeIndex node);

// Whether `text` splits into pieces that line up one by one with a text's word and space
// elements (same count, same kinds, one parent, equal spaces); `pieces` then holds one
// text per element.
bool match_text_pieces(document::Document& document, document::EngineContext& context,
    std::span<element::ElementId const> elements, std::string_view text, std::vector<std::string>& pieces);

struct TreeComparison {
    TreeComparison(document::Document& document, document::EngineContext& context, ParseNodes old_tree,
        ParseNodes new_tree, bool sibling_sensitive, bool structure_sensitive)
        : document(document)
        , context(context)
        , old_tree(old_tree)
        , new_tree(new_tree)
        , sibling_sensitive(sibling_sensitive)
        , structure_sensitive(structure_sensitive)
    {
    }

    // Whether the children of the two nodes are accounted for; false gives up.
    bool compare_children(tamsin::NodeIndex old_node, tamsin::NodeIndex new_node,
        std::optional<element::ElementId> parent, bool in_select);
    // 0 the element stays (its changes recorded), 1 it is rebuilt in its parent's list,
    // 2 give up.
    std::uint8_t compare_element(
        tamsin::NodeIndex old_node, tamsin::NodeIndex new_node, element::ElementId live, bool in_select);

    std::vector<std::pair<element::ElementId, std::string>> style_updates;
    std::vector<std::pair<element::ElementId, AttributeMap>> attribute_sets;
    std::vector<ChildRebuild> child_rebuilds;
    std::vector<std::pair<tamsin::NodeIndex, element::ElementId>> element_links;
    std::vector<std::pair<tamsin::NodeIndex, std::vector<element::ElementId>>> text_links;
    std::vector<std::pair<std::vector<element::ElementId>, std::vector<std::string>>> text_updates;

    document::Document& document;
    document::EngineContext& context;
    ParseNodes old_tree;
    ParseNodes new_tree;
    bool sibling_sensitive { false };
    bool structure_sensitive { false };

private:
    // The first hole of the kept node that `accept` takes.
    template<typename Accept> document::TemplateHole const* node_hole(tamsin::NodeIndex old_node, Accept accept) const;
    bool text_unchanged(tamsin::NodeIndex old_node, tamsin::NodeIndex new_node) const;
    // Links an element whose source text is the same in both trees, and everything in it, as
    // `compare_element` links an unchanged element; false, with nothing recorded, when the
    // text differs or the two subtrees do not line up node by node.
    bool link_unchanged(tamsin::NodeIndex old_node, tamsin::NodeIndex new_node, element::ElementId live);
    std::optional<element::ElementId> single_element(tamsin::NodeIndex old_node) const;
};

}
