/*
 * Answers questions about the nodes of a parsed HTML tree: an element's key and tag name, whether
 * two elements or subtrees match, and whether a subtree holds a barrier tag. Small accessors open
 * a node's content variant and end in a failed check when the content does not fit, so the queries
 * built on them read fields directly. Both subtree walks keep their own stack in a vector instead
 * of recursing, so deep nesting costs heap memory and not call stack. The queries change nothing,
 * and the names and keys they return are views that live no longer than the nodes, source or tag
 * table behind them.
 */
#include "brindle/patch/parse_node_queries.h"

#include <string>
#include <utility>
#include <vector>

#include "base/check.h"
#include "brindle/tamsin/tag_id.h"

namespace brindle::patch {

namespace {

using tamsin::NodeIndex;
using tamsin::NodeType;

[[noreturn]] void wrong_kind(NodeType type, std::string_view as)
{
    std::string text = "a node of type " + std::to_string(static_cast<uint32_t>(type)) + " read as " + std::string(as);
    base::check_failed(text.c_str());
}

tamsin::ElementContent const& element_of(tamsin::ParserNode const& node)
{
    auto const* element = std::get_if<tamsin::ElementContent>(&node.content);
    if (element == nullptr) [[unlikely]] {
        wrong_kind(node.type, "an element");
    }
    return *element;
}

std::string_view text_of(tamsin::ParserNode const& node)
{
    auto const* text = std::get_if<tamsin::TextContent>(&node.content);
    if (text == nullptr) [[unlikely]] {
        wrong_kind(node.type, "text");
    }
    std::string_view const view(text->text.data(), text->text.size());
    // Without a NUL, find gives npos and substr keeps the whole text.
    return view.substr(0, view.find('\0'));
}

std::string_view up_to_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

// Null means the node cannot have children, while a childless element gives an empty list. Callers
// test the pointer before they walk.
tamsin::ChildList const* children_of(tamsin::ParserNode const& node)
{
    if (node.type == NodeType::Document) {
        if (auto const* document = std::get_if<tamsin::DocumentRecord>(&node.content)) {
            return &document->get().children;
        }
        return nullptr;
    }
    if (node.is_element()) {
        return &element_of(node).children;
    }
    return nullptr;
}

// Tests the numeric ids themselves, so the set holds only while the tag table keeps its numbering.
bool is_barrier_tag(tamsin::TagId tag) { return tag <= 7 || tag == 10 || (tag >= 112 && tag <= 115) || tag == 130; }

// Folds the letters A to Z alone, so 'K' (75) becomes 'k' (107) and bytes outside that range must
// match exactly.
bool equal_folded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        x = x >= 'A' && x <= 'Z' ? static_cast<char>(x + 32) : x;
        y = y >= 'A' && y <= 'Z' ? static_cast<char>(y + 32) : y;
        if (x != y) {
            return false;
        }
    }
    return true;
}

}

std::string_view element_node_key(tamsin::NodeArray const& nodes, NodeIndex index)
{
    auto const& node = nodes[index];
    if (!node.is_element()) {
        return {};
    }
    auto const& attributes = element_of(node).attributes;
    // OPTIMIZATION: the exact name first; the folded search gives the same answer.
    if (!attributes.empty() && up_to_nul(attributes.front().name) == "data-kwid") {
        return up_to_nul(attributes.front().value);
    }
    // The first match in attribute order wins: with DATA-KWID="12" before data-kwid="13" the exact
    // test on the front attribute fails, and this loop returns "12".
    for (auto const& attribute : attributes) {
        if (equal_folded(up_to_nul(attribute.name), "data-kwid")) {
            return up_to_nul(attribute.value);
        }
    }
    return {};
}

tamsin::OptionalSpan trim_tag_source(std::string_view source, tamsin::OptionalSpan span)
{
    if (!span) {
        return span;
    }
    tamsin::SourceSpan out = *span;
    // A closing tag loses "</" and ">": "</x-y>" with start 0 and length 6 becomes start 2 and
    // length 3.
    if (out.length >= 2 && out.start + 1 < source.size() && source[out.start + 1] == '/') {
        out.start += 2;
        out.length = out.length >= 3 ? out.length - 3 : 0;
        return out;
    }
    // An opening tag loses "<" and ">", then ends at the first blank or slash: "<x-y a=1>" of
    // length 9 leaves "x-y a=1" of length 7, which the loop cuts to 3.
    out.start += 1;
    out.length = out.length >= 2 ? out.length - 2 : 0;
    for (size_t i = 0; i < out.length; ++i) {
        size_t const at = out.start + i;
        if (at >= source.size()) {
            continue;
        }
        char const c = source[at];
        if (c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '/') {
            out.length = i;
            break;
        }
    }
    return out;
}

std::string_view element_node_tag_name(ParseNodes nodes, NodeIndex index)
{
    auto const& element = element_of(nodes.nodes[index]);
    if (element.tag < tamsin::tag_names.size()) {
        return tamsin::tag_names[element.tag];
    }
    auto const& span = element.start_tag_span;
    // The span must lie inside the source and run from '<' to '>', because trim_tag_source drops
    // those characters without looking at them.
    if (!span || span->length < 2 || span->start >= nodes.source.size()
        || span->start + span->length > nodes.source.size() || nodes.source[span->start] != '<'
        || nodes.source[span->start + span->length - 1] != '>') {
        return {};
    }
    auto const trimmed = trim_tag_source(nodes.source, span);
    // Clamped because substr throws when its start lies past the end.
    size_t const start = std::min(trimmed->start, nodes.source.size());
    size_t const length = std::min(trimmed->length, nodes.source.size() - start);
    return nodes.source.substr(start, length);
}

bool same_element_identity(ParseNodes a, NodeIndex a_index, ParseNodes b, NodeIndex b_index)
{
    auto const& x = a.nodes[a_index];
    auto const& y = b.nodes[b_index];
    if (x.type != y.type || !x.is_element()) {
        return false;
    }
    auto const& ex = element_of(x);
    auto const& ey = element_of(y);
    if (ex.tag != ey.tag || ex.ns != ey.ns) {
        return false;
    }
    // Unknown tags share one id, so only their written names tell them apart.
    return ex.tag != tamsin::tag_unknown || element_node_tag_name(a, a_index) == element_node_tag_name(b, b_index);
}

bool subtrees_equal(ParseNodes a, NodeIndex a_index, ParseNodes b, NodeIndex b_index)
{
    std::vector<std::pair<NodeIndex, NodeIndex>> stack { { a_index, b_index } };
    while (!stack.empty()) {
        // Copied, not referenced, because pop_back destroys the entry.
        auto const [i, j] = stack.back();
        stack.pop_back();
        auto const& x = a.nodes[i];
        auto const& y = b.nodes[j];
        if (x.type != y.type) {
            return false;
        }
        if (x.is_element()) {
            if (!same_element_identity(a, i, b, j)) {
                return false;
            }
            auto const& ex = element_of(x);
            auto const& ey = element_of(y);
            // Equal counts are settled first, as the loops below index both sides with one
            // counter.
            if (ex.attributes.size() != ey.attributes.size() || ex.children.size() != ey.children.size()) {
                return false;
            }
            for (size_t k = 0; k < ex.attributes.size(); ++k) {
                if (up_to_nul(ex.attributes[k].name) != up_to_nul(ey.attributes[k].name)
                    || up_to_nul(ex.attributes[k].value) != up_to_nul(ey.attributes[k].value)) {
                    return false;
                }
            }
            // The last child is compared first, which changes only how soon a difference is found,
            // not the answer.
            for (size_t k = 0; k < ex.children.size(); ++k) {
                stack.emplace_back(ex.children[k], ey.children[k]);
            }
        } else if (x.type == NodeType::Document) {
            auto const* cx = children_of(x);
            auto const* cy = children_of(y);
            if (cx == nullptr || cy == nullptr || cx->size() != cy->size()) {
                return false;
            }
            for (size_t k = 0; k < cx->size(); ++k) {
                stack.emplace_back((*cx)[k], (*cy)[k]);
            }
        } else if (text_of(x) != text_of(y)) {
            // Whatever is neither element nor document is read as text here, so a node without
            // text content ends in the failed check.
            return false;
        }
    }
    return true;
}

bool subtree_has_barrier_tag(tamsin::NodeArray const& nodes, NodeIndex index)
{
    // The starting node is tested too, not only its descendants.
    std::vector<NodeIndex> stack { index };
    while (!stack.empty()) {
        auto const& node = nodes[stack.back()];
        stack.pop_back();
        if (node.is_element() && is_barrier_tag(element_of(node).tag)) {
            return true;
        }
        if (auto const* children = children_of(node)) {
            for (auto child : *children) {
                stack.push_back(child);
            }
        }
    }
    return false;
}

}
