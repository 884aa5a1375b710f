#include "brindle/tamsin/parser_node.h"

#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/failure_texts.h"

namespace brindle::tamsin {

namespace detail {

void node_index_failed() { fatal(text_node_index); }

void children_read_failed() { fatal(text_node_with_children); }

void element_read_failed(ParserNode const& node)
{
    fatal(typed_text(text_node_of_type, static_cast<std::uint32_t>(node.type), text_read_as_element));
}

}

ElementContent& element_of(NodeArray& nodes, NodeIndex index)
{
    auto& node = node_at(nodes, index);
    auto* element = std::get_if<ElementContent>(&node.content);
    if (!element) {
        fatal(text_node_read_as_element);
    }
    return *element;
}

ElementContent const& element_of(NodeArray const& nodes, NodeIndex index)
{
    return element_of(const_cast<NodeArray&>(nodes), index);
}

TextContent& text_content(NodeArray& nodes, NodeIndex index)
{
    auto& node = node_at(nodes, index);
    auto* text = std::get_if<TextContent>(&node.content);
    if (!text) {
        fatal(typed_text(text_node_of_type, static_cast<std::uint32_t>(node.type), text_read_as_text));
    }
    return *text;
}

TextContent const& text_content(NodeArray const& nodes, NodeIndex index)
{
    return text_content(const_cast<NodeArray&>(nodes), index);
}

DocumentContent& document_content(NodeArray& nodes, NodeIndex index)
{
    auto& node = node_at(nodes, index);
    auto* document = std::get_if<DocumentRecord>(&node.content);
    if (!document) {
        fatal(typed_text(text_node_of_type, static_cast<std::uint32_t>(node.type), text_read_as_document));
    }
    return document->get();
}

DocumentContent const& document_content(NodeArray const& nodes, NodeIndex index)
{
    return document_content(const_cast<NodeArray&>(nodes), index);
}

void insert_child_at(NodeArray& nodes, NodeIndex child, NodeIndex parent, std::int64_t position)
{
    if (position == -1) {
        add_child(nodes, parent, child);
        return;
    }
    auto& children = children_of(nodes, parent);
    node_at(nodes, child);
    if (position < 0 || static_cast<std::size_t>(position) > children.size()) {
        fatal(text_child_position);
    }
    children.insert(children.begin() + position, child);
    nodes[child].parent = parent;
    for (auto i = static_cast<std::size_t>(position); i < children.size(); ++i) {
        nodes[children[i]].sibling_index = static_cast<std::int64_t>(i);
    }
}

void detach_node(NodeArray& nodes, NodeIndex index)
{
    auto& node = node_at(nodes, index);
    if (!node.parent) {
        return;
    }
    auto parent = *node.parent;
    auto& children = children_of(nodes, parent);
    auto position = static_cast<std::size_t>(nodes[index].sibling_index);
    if (position >= children.size() || children[position] != index) {
        fatal(text_child_position);
    }
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(position));
    for (auto i = position; i < children.size(); ++i) {
        nodes[children[i]].sibling_index = static_cast<std::int64_t>(i);
    }
    nodes[index].parent.reset();
    nodes[index].sibling_index = -1;
}

bool find_attribute(std::span<Attribute const> attributes, std::string_view name, std::size_t* position)
{
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (names_match(attributes[i].name, name)) {
            if (position) {
                *position = i;
            }
            return true;
        }
    }
    return false;
}

}
