/*
 * Out-of-line half of the node tree: it grows and edits child lists, links and unlinks nodes, and
 * frees a parse's nodes in bulk. Nodes refer to each other by index, so a link is stored twice, as
 * an entry in the parent's list and as the child's parent and sibling_index, and the tree edits
 * here update both sides. A broken invariant, such as a wrong content kind or a bad position, ends
 * in a fatal call rather than an error return.
 */
#include "brindle/tamsin/parser_node.h"

#include <algorithm>

#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/failure_texts.h"

namespace brindle::tamsin {

namespace detail {

void node_index_failed() { fatal(text_node_index); }

void children_read_failed() { fatal(text_node_with_children); }

void child_list_size_failed() { fatal(text_child_list_size); }

void element_read_failed(ParserNode const& node)
{
    fatal(typed_text(text_node_of_type, static_cast<std::uint32_t>(node.type), text_read_as_element));
}

void text_read_failed(ParserNode const& node)
{
    fatal(typed_text(text_node_of_type, static_cast<std::uint32_t>(node.type), text_read_as_text));
}

}

ChildList::ChildList(ChildList const& other)
{
    // An empty source leaves the copy with no memory at all, even if the source had room.
    if (other.m_size == 0) {
        return;
    }
    m_data = std::allocator<NodeIndex>().allocate(other.m_size);
    std::copy(other.begin(), other.end(), m_data);
    m_size = other.m_size;
    // Room equals size, so the next child makes the copy grow: a copy of 3 goes to 6.
    m_room = other.m_size | heap_bit;
}

ChildList& ChildList::operator=(ChildList const& other)
{
    if (this != &other) {
        // Copying first means a failed allocation leaves this list as it was.
        ChildList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void ChildList::grow(NodeArena* arena)
{
    // Doubling from first_room gives 4, 8, 16; a room above room_mask would run into the heap bit.
    auto room = capacity() == 0 ? std::size_t { first_room } : capacity() * 2;
    if (room > room_mask) {
        detail::child_list_size_failed();
    }
    NodeIndex* data = nullptr;
    std::uint32_t heap = 0;
    if (arena) {
        data = static_cast<NodeIndex*>(arena->allocate(room * sizeof(NodeIndex), alignof(NodeIndex)));
    } else {
        data = std::allocator<NodeIndex>().allocate(room);
        heap = heap_bit;
    }
    std::copy(begin(), end(), data);
    // Runs after the copy and before m_room changes, because it reads the old heap bit and
    // capacity. Old arena memory is simply left behind.
    release();
    m_data = data;
    m_room = static_cast<std::uint32_t>(room) | heap;
}

void ChildList::insert_at(std::size_t position, NodeIndex child, NodeArena* arena)
{
    if (m_size == capacity()) {
        grow(arena);
    }
    // Copies from the back because the ranges overlap; begin() is read after grow, which may have
    // moved the list.
    std::copy_backward(begin() + position, end(), end() + 1);
    m_data[position] = child;
    ++m_size;
}

void ChildList::erase_at(std::size_t position)
{
    std::copy(begin() + position + 1, end(), begin() + position);
    --m_size;
}

void NodeArray::release_known_owners()
{
    // Returning here leaves the nodes to the vector's ordinary destruction.
    if (!m_owners_known || empty() || !arena()) {
        return;
    }
    // The parse made node 0 the document, whose record is on the heap. Emptying a content
    // twice is harmless: a node may be noted more than once.
    front().content.emplace<std::monostate>();
    for (NodeIndex index : m_owners) {
        // The array may have shrunk since the node was noted.
        if (index < size()) {
            (*this)[index].content.emplace<std::monostate>();
        }
    }
    // Comes last: contents still holding heap memory at this point would not be freed.
    arena()->let_nodes_go_untouched();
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
    // Called for its bounds check alone, so a bad child index stops before the list changes.
    node_at(nodes, child);
    if (position < 0 || static_cast<std::size_t>(position) > children.size()) {
        fatal(text_child_position);
    }
    children.insert_at(static_cast<std::size_t>(position), child, nodes.arena());
    nodes[child].parent = parent;
    // Starts at the new child, so it gets its index here too: 9 put at 1 in [5, 6, 7] gives [5, 9,
    // 6, 7], and 9, 6, 7 become 1, 2, 3.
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
    // Guards the erase against a stale sibling_index; -1 casts to a huge position and fails as
    // well.
    if (position >= children.size() || children[position] != index) {
        fatal(text_child_position);
    }
    children.erase_at(position);
    for (auto i = position; i < children.size(); ++i) {
        nodes[children[i]].sibling_index = static_cast<std::int64_t>(i);
    }
    // The node stays in the array with its index and its own children, ready to be inserted
    // elsewhere.
    nodes[index].parent.reset();
    nodes[index].sibling_index = -1;
}

// The first match wins; without one, `position` is left unwritten.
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
