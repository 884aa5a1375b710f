/*
 * Walks two parse trees of a document side by side and records which live elements can stay, which
 * need a new style text, attribute set or words, and which child lists must be rebuilt.
 * compare_children pairs children by position or by key and hands paired elements to
 * compare_element, which checks attributes and calls back for the level below. Both append to the
 * result lists of TreeComparison, so a level that drops its findings cuts the lists back to their
 * size at entry. A refusal at any depth ends the comparison, and the lists may then hold
 * leftovers.
 */
#include "brindle/patch/tree_comparison.h"

#include <algorithm>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "base/check.h"
#include "brindle/patch/dependency_sets.h"
#include "brindle/patch/style_guards.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::patch {
namespace {

using document::Document;
using document::TemplateHole;
using element::ElementId;
using string_id::builtin_id;
using tamsin::NodeIndex;
using tamsin::NodeType;

constexpr std::uint32_t tag_before = builtin_id("-tag-before");
constexpr std::uint32_t tag_after = builtin_id("-tag-after");

// Cuts at the first NUL: "ab\0cd" gives "ab". Without one, find returns npos and substr keeps the
// whole text. The result is a view into the same storage, so it lives no longer than its
// argument's text.
std::string_view up_to_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

std::string_view node_text(tamsin::NodeArray const& nodes, NodeIndex index)
{
    auto const& text = tamsin::text_content(nodes, index).text;
    return up_to_nul(std::string_view(text.data(), text.size()));
}

// Handles document and element nodes; other node types hold no child list to ask for, so callers
// check the type first.
tamsin::ChildList const& node_children(tamsin::NodeArray const& nodes, NodeIndex index)
{
    auto const& node = tamsin::node_at(nodes, index);
    if (node.type == NodeType::Document) {
        return tamsin::document_content(nodes, index).children;
    }
    return tamsin::element_content(nodes, index).children;
}

bool is_element_node(tamsin::NodeArray const& nodes, NodeIndex index)
{
    return tamsin::node_at(nodes, index).is_element();
}

// Raw-text elements are compared only as a whole.
bool is_raw_text_tag(std::string_view tag)
{
    constexpr std::string_view raw[]
        = { "title", "style", "script", "noscript", "iframe", "textarea", "noframes", "xmp", "noembed", "plaintext" };
    return std::find(std::begin(raw), std::end(raw), tag) != std::end(raw);
}

// Looks at the direct children of the live element, not at the parse tree, where generated
// elements have no node.
bool has_generated_child(Document const& document, ElementId id)
{
    auto const& children = document.element(id).children;
    return std::any_of(children.begin(), children.end(), [&](ElementId child) {
        auto const& record = document.element(child);
        return element::is_html_kind(record.kind) && (record.tag == tag_before || record.tag == tag_after);
    });
}

// The source text of an element from its start tag to its end tag, when it has both.
std::optional<std::string_view> element_source(ParseNodes tree, NodeIndex index)
{
    auto const& content = tamsin::element_content(tree.nodes, index);
    if (!content.start_tag_span || !content.end_tag_span) {
        return std::nullopt;
    }
    std::size_t const start = content.start_tag_span->start;
    std::size_t const end = content.end_tag_span->start + content.end_tag_span->length;
    // With start <= end <= size, the substr below can neither throw nor wrap its length. A start
    // tag at 10 and an end tag at 25 of length 4 give the 19 characters from 10 up to 29.
    if (end < start || end > tree.source.size()) {
        return std::nullopt;
    }
    return tree.source.substr(start, end - start);
}

// Copies names and values into strings, so the map can outlive the parse tree. If two names are
// equal once cut at a NUL, the later attribute wins.
AttributeMap attribute_map_of(tamsin::NodeArray const& nodes, NodeIndex index)
{
    AttributeMap map;
    for (auto const& attribute : tamsin::element_content(nodes, index).attributes) {
        map.insert_or_assign(std::string(up_to_nul(attribute.name)), std::string(up_to_nul(attribute.value)));
    }
    return map;
}

}

// Uses its own stack instead of recursion, so a very deep tree cannot exhaust the call stack. In
// html > body > p > b the levels are 0, 1, 2 and 3, giving a deepest level of 3. A start node
// without elements gives { 0, 0 }.
std::pair<std::uint32_t, std::uint32_t> parse_tree_size(tamsin::NodeArray const& nodes, NodeIndex start)
{
    std::uint32_t count = 0;
    std::uint32_t deepest = 0;
    std::vector<std::pair<NodeIndex, std::uint32_t>> stack { { start, 0 } };
    while (!stack.empty()) {
        // The entry is copied, as pop_back destroys it.
        auto const [index, level] = stack.back();
        stack.pop_back();
        auto const& node = tamsin::node_at(nodes, index);
        // Only an element opens a new level; the children of the document node stay at the
        // document's own level, which puts the root element at 0.
        std::uint32_t child_level = level;
        if (node.is_element()) {
            ++count;
            deepest = std::max(deepest, level);
            child_level = level + 1;
        }
        if (node.is_element() || node.type == NodeType::Document) {
            for (NodeIndex child : node_children(nodes, index)) {
                stack.emplace_back(child, child_level);
            }
        }
    }
    return { count, deepest };
}

// Holes come first because their elements are the current ones. A node that has only attribute
// holes falls through to the node_elements entry.
std::vector<ElementId> node_element_ids(Document const& document, NodeIndex node)
{
    if (auto const& index = document.ensure_hole_index(); index.holes_ready) {
        if (auto found = index.node_holes.find(node); found != index.node_holes.end()) {
            for (auto hole : found->second) {
                if (index.template_holes.at(hole).is_text) {
                    auto const& elements = index.template_holes[hole].elements;
                    return std::vector<ElementId>(elements.begin(), elements.end());
                }
            }
        }
    }
    if (auto const found = document.node_elements.find(node)) {
        return std::vector<ElementId>(found->begin(), found->end());
    }
    return {};
}

// The caller may use `pieces` only after true: a refusal before the count check leaves it as it
// was, and a later one leaves it partly filled.
bool match_text_pieces(Document& document, document::EngineContext& context, std::span<ElementId const> elements,
    std::string_view text, std::vector<std::string>& pieces)
{
    if (elements.empty() || !context.text_in_place) {
        return false;
    }
    auto const parent = document.element(elements.front()).parent;
    if (!parent) {
        return false;
    }
    std::vector<std::pair<std::string, bool>> split;
    context.container.split_text(up_to_nul(text),
        [&](std::string_view piece, bool is_space) { split.emplace_back(std::string(piece), is_space); });
    // Elements are neither added nor removed here, so the count must agree. "12 apples" to "34
    // apples" keeps word, space, word; "12 red apples" needs two more elements and is refused.
    if (split.size() != elements.size()) {
        return false;
    }
    pieces.clear();
    for (std::size_t i = 0; i < split.size(); ++i) {
        auto const& record = document.element(elements[i]);
        auto const& [piece, is_space] = split[i];
        // Words may differ, since that is the change to be made. A space must keep its exact text,
        // and a piece that turns from word to space or back would need another kind of element.
        if (record.kind != (is_space ? element::kind_space : element::kind_text) || record.parent != parent
            || (is_space && record.text != piece)) {
            return false;
        }
        pieces.push_back(piece);
    }
    return true;
}

// The pointer leads into the document's hole index, so it must not be held across anything that
// rebuilds the index. Null also covers an index that is not ready; callers then compare with the
// kept tree's own text.
template<typename Accept> TemplateHole const* TreeComparison::node_hole(NodeIndex old_node, Accept accept) const
{
    auto const& index = document.ensure_hole_index();
    if (!index.holes_ready) {
        return nullptr;
    }
    auto found = index.node_holes.find(old_node);
    if (found == index.node_holes.end()) {
        return nullptr;
    }
    for (auto hole : found->second) {
        auto const& record = index.template_holes.at(hole);
        if (accept(record)) {
            return &record;
        }
    }
    return nullptr;
}

// A node with no entry, or with several elements, has no one-to-one live partner. Callers then
// fall back to comparing whole subtrees.
std::optional<ElementId> TreeComparison::single_element(NodeIndex old_node) const
{
    auto const found = document.node_elements.find(old_node);
    if (!found || found->size() != 1) {
        return std::nullopt;
    }
    return found->front();
}

bool TreeComparison::text_unchanged(NodeIndex old_node, NodeIndex new_node) const
{
    // A text hole holds what the document shows now, which a patch may have changed since
    // the tree was kept.
    if (auto const* hole = node_hole(old_node, [](TemplateHole const& h) { return h.is_text != 0; })) {
        // The hole's text is compared with the raw source slice of the new node, not with its
        // parsed text. A text node without a span cannot be compared this way and counts as
        // changed.
        auto const& span = tamsin::text_content(new_tree.nodes, new_node).text_span;
        if (!span) {
            return false;
        }
        // Both values are clamped to the source, so substr cannot throw and start + length cannot
        // overflow. A span reaching past the end is compared by the part that exists.
        std::size_t const start = std::min(span->start, new_tree.source.size());
        std::size_t const length = std::min(span->length, new_tree.source.size() - start);
        return new_tree.source.substr(start, length) == hole->span_text;
    }
    return node_text(old_tree.nodes, old_node) == node_text(new_tree.nodes, new_node);
}

bool TreeComparison::link_unchanged(NodeIndex old_node, NodeIndex new_node, ElementId live)
{
    // The kept tree's text is what the document shows only while no hole took a value since.
    if (document.patching.holes_changed != 0 || !document.ensure_hole_index().holes_ready) {
        return false;
    }
    // One comparison of the source text stands in for comparing names and values throughout the
    // subtree; the walk below only confirms that both parsers' results have the same structure.
    auto const old_text = element_source(old_tree, old_node);
    auto const new_text = element_source(new_tree, new_node);
    if (!old_text || !new_text || *old_text != *new_text) {
        return false;
    }
    // Earlier siblings may already have added links, so a failure cuts the lists back to these
    // sizes instead of clearing them. With 5 links at entry and 3 added since, 5 remain.
    std::size_t const element_mark = element_links.size();
    std::size_t const text_mark = text_links.size();
    auto give_up = [&] {
        element_links.resize(element_mark);
        text_links.resize(text_mark);
        return false;
    };
    // One open element pair of the depth-first walk; `next` is the position of the child pair to
    // visit when the walk returns to it.
    struct Frame {
        NodeIndex old_node;
        NodeIndex new_node;
        ElementId live;
        std::size_t next;
    };
    // The same text parsed in another place may still nest otherwise: each level is checked.
    std::vector<Frame> stack { { old_node, new_node, live, 0 } };
    while (!stack.empty()) {
        Frame& top = stack.back();
        auto const& old_children = node_children(old_tree.nodes, top.old_node);
        auto const& new_children = node_children(new_tree.nodes, top.new_node);
        // Runs once per element: `next` is raised before any child is pushed, so it is 0 only on
        // the first visit. The attribute check is a count alone, as equal source text already
        // covers names and values.
        if (top.next == 0) {
            if (tamsin::element_content(old_tree.nodes, top.old_node).attributes.size()
                != tamsin::element_content(new_tree.nodes, top.new_node).attributes.size()) {
                return give_up();
            }
            // Raw-text elements link only themselves.
            bool const raw = is_raw_text_tag(element_node_tag_name(old_tree, top.old_node));
            if (raw || old_children.size() != new_children.size()) {
                // Two cases meet here. A differing child count refuses, unless the element is
                // raw-text and its subtrees are equal, in which case it is linked without links
                // for its content.
                if (!raw || !subtrees_equal(old_tree, top.old_node, new_tree, top.new_node)) {
                    return give_up();
                }
                element_links.emplace_back(top.new_node, top.live);
                stack.pop_back();
                continue;
            }
        }
        // Reached at once for an element without children. An element is linked after its
        // descendants, so inner links come before outer ones.
        if (top.next == old_children.size()) {
            element_links.emplace_back(top.new_node, top.live);
            stack.pop_back();
            continue;
        }
        NodeIndex const a = old_children[top.next];
        NodeIndex const b = new_children[top.next];
        // Must come before the push_back below, which may reallocate the stack and leave `top`
        // dangling. Nothing may read `top` after that push.
        ++top.next;
        auto const& old_child = tamsin::node_at(old_tree.nodes, a);
        if (old_child.type != tamsin::node_at(new_tree.nodes, b).type) {
            return give_up();
        }
        if (old_child.type == NodeType::Text || old_child.type == NodeType::CdataSection
            || old_child.type == NodeType::Comment || old_child.type == NodeType::WhitespaceText) {
            if (node_text(old_tree.nodes, a) != node_text(new_tree.nodes, b)) {
                return give_up();
            }
            // Only Text nodes get a link; comments, CDATA and whitespace nodes just have to be
            // equal.
            if (old_child.type == NodeType::Text) {
                text_links.emplace_back(b, node_element_ids(document, a));
            }
        } else if (old_child.is_element()) {
            if (!same_element_identity(old_tree, a, new_tree, b)
                || element_node_key(old_tree.nodes, a) != element_node_key(new_tree.nodes, b)) {
                return give_up();
            }
            if (auto child_live = single_element(a)) {
                stack.push_back({ a, b, *child_live, 0 });
            } else if (!subtrees_equal(old_tree, a, new_tree, b)) {
                return give_up();
            }
        }
    }
    return true;
}

// Returns true at once if no child needs rebuilding, otherwise after adding one ChildRebuild for
// this list. The refusals near the end apply only when a rebuild is needed, so an unchanged select
// or head passes.
bool TreeComparison::compare_children(
    NodeIndex old_node, NodeIndex new_node, std::optional<ElementId> parent, bool in_select)
{
    auto const& old_children = node_children(old_tree.nodes, old_node);
    auto const& new_children = node_children(new_tree.nodes, new_node);
    std::size_t const count = new_children.size();

    // Same shape.
    bool same_shape = old_children.size() == count;
    // Non-elements need only the same type, as their text is compared later. Elements must also
    // agree in identity and key: keys 1, 2 against 2, 1 are a changed shape even if the tags are
    // the same, which sends them to pairing by key.
    for (std::size_t i = 0; same_shape && i < count; ++i) {
        auto const& a = tamsin::node_at(old_tree.nodes, old_children[i]);
        auto const& b = tamsin::node_at(new_tree.nodes, new_children[i]);
        same_shape = a.type == b.type
            && (!a.is_element()
                || (same_element_identity(old_tree, old_children[i], new_tree, new_children[i])
                    && element_node_key(old_tree.nodes, old_children[i])
                        == element_node_key(new_tree.nodes, new_children[i])));
    }
    // What to roll back to.
    std::size_t const marks[] = { style_updates.size(), attribute_sets.size(), child_rebuilds.size(),
        element_links.size(), text_links.size(), text_updates.size() };
    // Stays empty until the first child is marked, so emptiness is the test for nothing to
    // rebuild.
    std::vector<std::uint8_t> dirty;
    auto mark = [&](std::size_t i) {
        if (dirty.empty()) {
            dirty.assign(count, 0);
        }
        dirty[i] = 1;
    };
    std::vector<std::vector<ElementId>> kept;

    if (same_shape) {
        // Pair by position.
        bool element_changed = false;
        for (std::size_t i = 0; i < count; ++i) {
            NodeIndex const a = old_children[i];
            NodeIndex const b = new_children[i];
            auto const type = tamsin::node_at(old_tree.nodes, a).type;
            if (type == NodeType::Text) {
                if (text_unchanged(a, b)) {
                    text_links.emplace_back(b, node_element_ids(document, a));
                } else if (in_select) {
                    mark(i);
                } else {
                    auto ids = node_element_ids(document, a);
                    std::vector<std::string> texts;
                    if (match_text_pieces(document, context, ids, node_text(new_tree.nodes, b), texts)) {
                        // Copies `ids`, because the next statement moves them away. Swapping the
                        // two would record an update without elements.
                        text_updates.emplace_back(ids, std::move(texts));
                        text_links.emplace_back(b, std::move(ids));
                    } else {
                        mark(i);
                    }
                }
            } else if (type == NodeType::CdataSection || type == NodeType::Comment
                || type == NodeType::WhitespaceText) {
                if (node_text(old_tree.nodes, a) != node_text(new_tree.nodes, b)) {
                    mark(i);
                }
            } else if (is_element_node(old_tree.nodes, a)) {
                if (auto live = single_element(a)) {
                    if (!in_select && link_unchanged(a, b, *live)) {
                        continue;
                    }
                    // Answer 2 abandons everything. Answer 1 marks the child and sets
                    // element_changed, which text changes do not, so a changed text alone never
                    // widens the rebuild to all siblings.
                    auto const answer = compare_element(a, b, *live, in_select);
                    if (answer == 2) {
                        return false;
                    }
                    if (answer == 1) {
                        mark(i);
                        element_changed = true;
                    }
                } else if (!subtrees_equal(old_tree, a, new_tree, b)) {
                    mark(i);
                    element_changed = true;
                }
            }
        }
        // Nothing to rebuild.
        if (dirty.empty()) {
            return true;
        }
        // Some children are rebuilt; the rest keep their elements.
        kept.assign(count, {});
        // When siblings' styles may depend on each other, one rebuilt element takes the whole list
        // with it. Whatever this level and the levels below recorded since entry is dropped, as
        // those elements will not stay; entries from before remain. The order of `marks` must
        // match these resizes.
        if (element_changed && sibling_sensitive) {
            style_updates.resize(marks[0]);
            attribute_sets.resize(marks[1]);
            child_rebuilds.resize(marks[2]);
            element_links.resize(marks[3]);
            text_links.resize(marks[4]);
            text_updates.resize(marks[5]);
            dirty.assign(count, 1);
        }
        for (std::size_t i = 0; i < count; ++i) {
            auto const& node = tamsin::node_at(new_tree.nodes, new_children[i]);
            // Comments, CDATA, whitespace and other such nodes have no kept elements to name here,
            // so they are built again even if unchanged.
            if (!node.is_element() && node.type != NodeType::Text) {
                dirty[i] = 1;
            }
            if (dirty[i]) {
                continue;
            }
            if (node.type == NodeType::Text) {
                kept[i] = node_element_ids(document, old_children[i]);
            } else if (auto live = single_element(old_children[i])) {
                kept[i] = { *live };
            }
        }
    } else {
        // A changed shape: every child is built unless its key pairs it with a kept one.
        kept.assign(count, {});
        dirty.assign(count, 1);
        // If styles depend on the structure, no child is paired and the whole list is built: two
        // swapped keys give the flags 11 instead of 00.
        if (!structure_sensitive) {
            // OPTIMIZATION: hashed, as a list of thousands of rows is paired here at each insert.
            absl::flat_hash_map<std::string_view, NodeIndex> old_keys;
            absl::flat_hash_set<std::string_view> repeated;
            old_keys.reserve(old_children.size());
            for (NodeIndex child : old_children) {
                auto key = element_node_key(old_tree.nodes, child);
                if (key.empty()) {
                    continue;
                }
                // emplace keeps the first child of a key and fails for the next one, which is how
                // a repeated key is noticed.
                if (!old_keys.emplace(key, child).second) {
                    repeated.insert(key);
                }
            }
            absl::flat_hash_map<std::string_view, std::size_t> new_counts;
            new_counts.reserve(count);
            for (NodeIndex child : new_children) {
                auto key = element_node_key(new_tree.nodes, child);
                if (!key.empty()) {
                    ++new_counts[key];
                }
            }
            for (std::size_t i = 0; i < count; ++i) {
                auto key = element_node_key(new_tree.nodes, new_children[i]);
                // A key must occur once on each side, or it would be unclear which child it means.
                // With old keys 1, 2 and new keys 1, 1, 2, both children with key 1 are built and
                // the one with key 2 is kept: 110.
                if (key.empty() || repeated.contains(key) || new_counts[key] != 1) {
                    continue;
                }
                // Position plays no part, so a moved child keeps its element; `kept` follows the
                // order of the new children.
                auto found = old_keys.find(key);
                if (found == old_keys.end()
                    || !same_element_identity(old_tree, found->second, new_tree, new_children[i])) {
                    continue;
                }
                auto live = single_element(found->second);
                if (!live) {
                    continue;
                }
                if (!in_select && link_unchanged(found->second, new_children[i], *live)) {
                    dirty[i] = 0;
                    kept[i] = { *live };
                    continue;
                }
                auto const answer = compare_element(found->second, new_children[i], *live, in_select);
                if (answer == 2) {
                    return false;
                }
                // Answer 1 needs no action, since the child is already flagged to be built.
                if (answer == 0) {
                    dirty[i] = 0;
                    kept[i] = { *live };
                }
            }
        }
    }

    // Acceptance.
    if (!parent || in_select) {
        return false;
    }
    if (is_element_node(old_tree.nodes, old_node)) {
        auto tag = element_node_tag_name(old_tree, old_node);
        // The lists directly below html and head are not rebuilt, so a changed title text refuses
        // the whole comparison. The list of body can be rebuilt.
        if (tag == "html" || tag == "head") {
            return false;
        }
    }
    // Refuses if a child to be built holds a barrier tag at any depth, such as an added script.
    for (std::size_t i = 0; i < count; ++i) {
        if (dirty[i] && subtree_has_barrier_tag(new_tree.nodes, new_children[i])) {
            return false;
        }
    }
    absl::flat_hash_set<ElementId> kept_ids;
    for (auto const& ids : kept) {
        kept_ids.insert(ids.begin(), ids.end());
    }
    for (NodeIndex child : old_children) {
        if (!is_element_node(old_tree.nodes, child)) {
            continue;
        }
        auto live = single_element(child);
        // The same rule for the old side: an old child that is removed or built again must not
        // hold a barrier tag. One without a single live element counts as not kept.
        if ((!live || !kept_ids.contains(*live)) && subtree_has_barrier_tag(old_tree.nodes, child)) {
            return false;
        }
    }
    // The levels below have already added theirs, so inner rebuilds stand before outer ones in
    // child_rebuilds.
    child_rebuilds.push_back({ std::move(kept), std::move(dirty), new_node, *parent });
    return true;
}

// Answer 1 is returned only before this call has recorded anything, so the caller can rebuild the
// child without cutting the lists back. Answer 2 may leave entries behind.
std::uint8_t TreeComparison::compare_element(NodeIndex old_node, NodeIndex new_node, ElementId live, bool in_select)
{
    auto const& old_attributes = tamsin::element_content(old_tree.nodes, old_node).attributes;
    auto const& new_attributes = tamsin::element_content(new_tree.nodes, new_node).attributes;
    // Attributes by position.
    bool set_changed = old_attributes.size() != new_attributes.size();
    std::optional<std::size_t> style_at;
    for (std::size_t k = 0; !set_changed && k < old_attributes.size(); ++k) {
        auto const& a = old_attributes[k];
        auto const& b = new_attributes[k];
        std::string_view const name = up_to_nul(a.name);
        if (name != up_to_nul(b.name)) {
            set_changed = true;
            break;
        }
        std::string_view old_value = up_to_nul(a.value);
        bool unchanged = false;
        if (auto const* hole
            = node_hole(old_node, [&](TemplateHole const& h) { return h.is_text == 0 && h.attribute_name == name; })) {
            // The value as the document shows it now, written between the same quotes.
            auto const& span = b.value_span;
            auto const& source = new_tree.source;
            // The span includes the quotes. For a span at 20 of length 5, positions 20 and 24 must
            // be the hole's quote and the 3 characters from 21 must equal its text. The same value
            // with other quotes, or none, counts as changed.
            unchanged = span.length >= 2 && span.start < source.size() && source[span.start] == hole->quote
                && span.start + span.length - 1 < source.size() && source[span.start + span.length - 1] == hole->quote
                && source.substr(span.start + 1, span.length - 2) == hole->span_text;
            // The style checks below must look at the value shown now, not at the one in the kept
            // tree.
            old_value = hole->span_text;
        } else {
            unchanged = old_value == up_to_nul(b.value);
        }
        if (unchanged) {
            continue;
        }
        if (name != "style") {
            set_changed = true;
            break;
        }
        std::string_view const new_value = up_to_nul(b.value);
        // Custom properties are inherited and counters reach other elements, so such a style
        // cannot be swapped on this element alone. The old value is searched too, as removing one
        // of these has the same reach.
        for (std::string_view marker : { "counter", "var(", "--" }) {
            if (style_text_contains(old_value, marker) || style_text_contains(new_value, marker)) {
                return 1;
            }
        }
        // If a selector tests the style attribute, changing its text could change which rules
        // match, so the change is refused and not merely rebuilt.
        if (document_tests_style_attribute(document, context)) {
            return 2;
        }
        if (has_generated_child(document, live) && is_width_only_change(old_value, new_value)) {
            return 2;
        }
        style_at = k;
    }
    // Raw-text elements only as a whole.
    if (is_raw_text_tag(element_node_tag_name(old_tree, old_node))) {
        // Even a style change alone rebuilds a raw-text element, as its parts are not updated
        // separately.
        if (set_changed || style_at || !subtrees_equal(old_tree, old_node, new_tree, new_node)) {
            return 1;
        }
        element_links.emplace_back(new_node, live);
        return 0;
    }
    // A new attribute set, when it stays this element's business.
    if (set_changed) {
        auto map = attribute_map_of(new_tree.nodes, new_node);
        auto const tag = element_node_tag_name(new_tree, new_node);
        bool const is_svg = tamsin::element_content(new_tree.nodes, new_node).ns == tamsin::ElementNamespace::Svg;
        // A set that is not local, say a class that a rule for descendants reads, makes the
        // element a rebuild. The map is moved only after this check has read it.
        if (!attribute_set_is_local(
                document, context, live, tag, is_svg ? 1 : 0, map, sibling_sensitive || in_select)) {
            return 1;
        }
        attribute_sets.emplace_back(live, std::move(map));
    }
    // The children.
    bool const select_below = in_select || element_node_tag_name(old_tree, old_node) == "select";
    if (!compare_children(old_node, new_node, live, select_below)) {
        return 2;
    }
    // Recorded only once the children are accepted. The text is copied, so it does not depend on
    // the new tree staying alive.
    if (style_at) {
        style_updates.emplace_back(live, std::string(up_to_nul(new_attributes[*style_at].value)));
    }
    element_links.emplace_back(new_node, live);
    return 0;
}

}
