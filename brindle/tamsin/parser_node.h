#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brindle/tamsin/node_arena.h"
#include "brindle/tamsin/parse_error.h"
#include "brindle/tamsin/token.h"

namespace brindle::tamsin {

// A position in the node array of one parse; node 0 is the document.
using NodeIndex = std::uint64_t;

namespace detail {
[[noreturn]] void child_list_size_failed();
}

// The children of a node in document order. OPTIMIZATION: sixteen bytes in the node;
// as it grows in a node array its memory comes from the array's arena (growth names
// the arena), and a copy holds heap memory of its own. Like the texts, a list moved
// out of its node must not outlive the array.
class ChildList {
public:
    ChildList() = default;
    ChildList(ChildList const& other);
    ChildList(ChildList&& other) noexcept
        : m_data(other.m_data)
        , m_size(other.m_size)
        , m_room(other.m_room)
    {
        other.m_data = nullptr;
        other.m_size = 0;
        other.m_room = 0;
    }
    ChildList& operator=(ChildList const& other);
    ChildList& operator=(ChildList&& other) noexcept
    {
        if (this != &other) {
            release();
            m_data = other.m_data;
            m_size = other.m_size;
            m_room = other.m_room;
            other.m_data = nullptr;
            other.m_size = 0;
            other.m_room = 0;
        }
        return *this;
    }
    ~ChildList() { release(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_room & room_mask; }
    NodeIndex& operator[](std::size_t i) { return m_data[i]; }
    NodeIndex const& operator[](std::size_t i) const { return m_data[i]; }
    NodeIndex* begin() { return m_data; }
    NodeIndex* end() { return m_data + m_size; }
    NodeIndex const* begin() const { return m_data; }
    NodeIndex const* end() const { return m_data + m_size; }
    NodeIndex& front() { return m_data[0]; }
    NodeIndex const& front() const { return m_data[0]; }
    NodeIndex& back() { return m_data[m_size - 1]; }
    NodeIndex const& back() const { return m_data[m_size - 1]; }
    void clear() { m_size = 0; }
    // Whether the list's memory is its own, from the heap (a copy, or growth without an arena).
    bool owns_memory() const { return (m_room & heap_bit) != 0; }

    // Appends `child`; new room comes from `arena`, or the heap when it is null.
    void push_back(NodeIndex child, NodeArena* arena)
    {
        if (m_size == capacity()) [[unlikely]] {
            // OPTIMIZATION: the first room of a list in an array, the usual growth,
            // inline.
            if (m_room == 0 && arena) {
                m_data = static_cast<NodeIndex*>(arena->allocate(first_room * sizeof(NodeIndex), alignof(NodeIndex)));
                m_room = first_room;
            } else {
                grow(arena);
            }
        }
        m_data[m_size++] = child;
    }
    // `position` is at most the size.
    void insert_at(std::size_t position, NodeIndex child, NodeArena* arena);
    // `position` is below the size.
    void erase_at(std::size_t position);

private:
    // The room's top bit: the memory is the list's own, from the heap.
    static constexpr std::uint32_t heap_bit = 0x80000000u;
    static constexpr std::uint32_t room_mask = 0x7FFFFFFFu;
    // The room a list takes at its first child: most elements have up to four.
    static constexpr std::uint32_t first_room = 4;

    void grow(NodeArena* arena);
    void release()
    {
        if ((m_room & heap_bit) != 0) {
            std::allocator<NodeIndex>().deallocate(m_data, capacity());
        }
    }

    NodeIndex* m_data { nullptr };
    std::uint32_t m_size { 0 };
    std::uint32_t m_room { 0 };
};
// The text of a text or comment node, in the memory of the node array's arena.
using NodeText = std::basic_string<char, std::char_traits<char>, ArenaAllocator<char>>;

enum class NodeType : std::uint32_t {
    Document = 0,
    Element = 1,
    Text = 2,
    CdataSection = 3,
    Comment = 4,
    WhitespaceText = 5,
    TemplateElement = 6,
};

enum class ElementNamespace : std::uint32_t { Html = 0, Svg = 1, MathMl = 2 };

// How a node came into the tree (`ParserNode::origin_flags`).
namespace origin {
inline constexpr std::uint32_t parser_inserted = 1;
inline constexpr std::uint32_t end_implied = 2;
inline constexpr std::uint32_t implied_element = 8;
inline constexpr std::uint32_t from_end_tag = 16;
inline constexpr std::uint32_t reconstructed = 128;
inline constexpr std::uint32_t adoption_copy = 256;
inline constexpr std::uint32_t adoption_moved = 512;
}

enum class DocumentMode : std::uint32_t { NoQuirks = 0, Quirks = 1, LimitedQuirks = 2 };

struct DocumentContent {
    ChildList children;
    std::optional<std::string> doctype_name;
    std::optional<std::string> doctype_public_id;
    std::optional<std::string> doctype_system_id;
    std::uint8_t doctype_seen { 0 };
    DocumentMode document_mode { DocumentMode::NoQuirks };
};

struct ElementContent {
    ElementContent() = default;
    explicit ElementContent(NodeArena* arena)
        : attributes(ArenaAllocator<Attribute>(arena))
    {
    }
    // An element with its tag, namespace and start, built in one step.
    ElementContent(
        NodeArena* arena, TagId element_tag, ElementNamespace element_ns, OptionalSpan start_span, TextPosition start)
        : start_tag_span(start_span)
        , attributes(ArenaAllocator<Attribute>(arena))
        , tag(element_tag)
        , ns(element_ns)
        , start_position(start)
    {
    }

    // The start tag as written, "<" to ">"; absent for an element made without one.
    OptionalSpan start_tag_span;
    OptionalSpan end_tag_span;
    ChildList children;
    AttributeList attributes;
    TagId tag { tag_unknown };
    ElementNamespace ns { ElementNamespace::Html };
    TextPosition start_position;
    TextPosition end_position;
};

struct TextContent {
    TextContent() = default;
    TextContent(NodeArena* arena, std::string_view initial_text)
        : text(initial_text.data(), initial_text.size(), ArenaAllocator<char>(arena))
    {
    }
    // As above, where `readable` bytes from the text's start may be read (at least its size).
    // OPTIMIZATION: a text of up to fifteen bytes (a word between two tags, most of a page's
    // text nodes) with fifteen bytes readable is copied as those fifteen, in the string's own
    // room, and cut to its size: a copy of a size known beforehand, without a call.
    TextContent(NodeArena* arena, std::string_view initial_text, std::size_t readable)
        : text(initial_text.size() <= short_text && readable >= short_text
                ? NodeText(initial_text.data(), short_text, ArenaAllocator<char>(arena))
                : NodeText(initial_text.data(), initial_text.size(), ArenaAllocator<char>(arena)))
    {
        text.erase(initial_text.size());
    }

    OptionalSpan text_span;
    NodeText text;
    TextPosition start_position;

private:
    // The bytes a text holds in its own room, without memory of the arena's.
    static constexpr std::size_t short_text = 15;
};

// The document's record lives outside the node array: it is the one node with the
// doctype's three strings, and in the array it would make every node that much bigger.
// Copying a node copies the record.
class DocumentRecord {
public:
    DocumentRecord()
        : m_content(std::make_unique<DocumentContent>())
    {
    }
    DocumentRecord(DocumentRecord const& other)
        : m_content(std::make_unique<DocumentContent>(*other.m_content))
    {
    }
    DocumentRecord(DocumentRecord&&) noexcept = default;
    DocumentRecord& operator=(DocumentRecord const& other)
    {
        if (this != &other) {
            m_content = std::make_unique<DocumentContent>(*other.m_content);
        }
        return *this;
    }
    DocumentRecord& operator=(DocumentRecord&&) noexcept = default;

    // Never null: a moved-from record is only ever destroyed or assigned to.
    DocumentContent& get() { return *m_content; }
    DocumentContent const& get() const { return *m_content; }

private:
    std::unique_ptr<DocumentContent> m_content;
};

struct ParserNode {
    ParserNode() = default;
    // A node with its content built in place.
    template<typename Content, typename... Args>
    ParserNode(NodeType node_type, std::uint32_t flags, std::in_place_type_t<Content> kind, Args&&... args)
        : type(node_type)
        , origin_flags(flags)
        , content(kind, std::forward<Args>(args)...)
    {
    }

    std::optional<NodeIndex> parent;
    std::int64_t sibling_index { -1 };
    NodeType type { NodeType::Document };
    std::uint32_t origin_flags { 0 };
    // monostate only while the tree builder fills a new node.
    std::variant<std::monostate, ElementContent, TextContent, DocumentRecord> content;

    bool is_element() const { return type == NodeType::Element || type == NodeType::TemplateElement; }
};

namespace detail {
// The arena of a node array, a base class so that it outlives the nodes it backs.
struct NodeArenaHolder {
    NodeArenaHolder()
        : arena(std::make_unique<NodeArena>())
    {
    }
    // A copied array starts an arena of its own; its nodes' copies use the heap.
    NodeArenaHolder(NodeArenaHolder const&)
        : arena(std::make_unique<NodeArena>())
    {
    }
    NodeArenaHolder(NodeArenaHolder&&) noexcept = default;
    NodeArenaHolder& operator=(NodeArenaHolder const&) { return *this; }
    // The arenas swap, so that the one backing the nodes being replaced lives on in
    // the moved-from array until that goes too.
    NodeArenaHolder& operator=(NodeArenaHolder&& other) noexcept
    {
        arena.swap(other.arena);
        return *this;
    }

    std::unique_ptr<NodeArena> arena;
};
}

using NodeVector = std::vector<ParserNode, detail::NodeAllocator<ParserNode>>;

// The nodes of one parse, with the arena that backs their texts and attribute lists.
// Moving the array keeps them valid; a node, text or list moved out of the array still
// uses the arena and must not outlive the array (copy it instead).
//
// OPTIMIZATION: the parse notes every node past the document that holds memory of its own
// (an element with an attribute name or value past a string's inline room; texts, lists
// and attribute lists are in the arena) and then marks its owners known; the release of
// such an array frees the document's record and the noted nodes' contents and lets the
// other nodes go unread. A writer that gives another node memory of its own calls
// `note_owner` (or `forget_owners`) first.
class NodeArray : private detail::NodeArenaHolder, public NodeVector {
public:
    NodeArray()
        : NodeVector(detail::NodeAllocator<ParserNode>(arena()))
    {
    }
    // A copy's nodes hold heap memory: its owners are never known.
    NodeArray(NodeArray const& other)
        : detail::NodeArenaHolder(other)
        , NodeVector(other)
    {
    }
    NodeArray(NodeArray&& other) noexcept
        : detail::NodeArenaHolder(std::move(other))
        , NodeVector(std::move(other))
        , m_owners(std::move(other.m_owners))
        , m_owners_known(std::exchange(other.m_owners_known, false))
    {
        // The moved-from array has no arena: its allocator names none either.
        static_cast<NodeVector&>(other) = NodeVector();
    }
    NodeArray& operator=(NodeArray const& other)
    {
        NodeVector::operator=(other);
        forget_owners();
        return *this;
    }
    NodeArray& operator=(NodeArray&& other) noexcept
    {
        if (this == &other) {
            return *this;
        }
        // The nodes first: they go while their arena still exists.
        NodeVector::operator=(std::move(other));
        detail::NodeArenaHolder::operator=(std::move(other));
        m_owners = std::move(other.m_owners);
        m_owners_known = std::exchange(other.m_owners_known, false);
        // The moved-from array keeps the arena this one had; its allocator names it.
        static_cast<NodeVector&>(other) = NodeVector(detail::NodeAllocator<ParserNode>(other.arena()));
        return *this;
    }
    // The vector's swap would exchange the allocators without the arenas they name.
    void swap(NodeArray&) = delete;
    ~NodeArray() { release_known_owners(); }

    // Null only in a moved-from array.
    NodeArena* arena() const { return detail::NodeArenaHolder::arena.get(); }

    // Whether the release may free only the document's record and the noted nodes.
    bool owners_known() const { return m_owners_known; }
    // The nodes noted as holding memory of its own (one may be noted more than once).
    std::span<NodeIndex const> owners() const { return m_owners; }
    // `index` (a node past the first) holds or is about to hold memory of its own.
    void note_owner(NodeIndex index) { m_owners.push_back(index); }
    // Called by the parse once it has noted every node past the first that holds memory.
    void mark_owners_known() { m_owners_known = true; }
    // A node may hold memory no one noted: the release reads every node again.
    void forget_owners()
    {
        m_owners_known = false;
        m_owners.clear();
    }

private:
    // The document's record and the noted nodes' contents freed, the arena told that the
    // nodes go unread.
    void release_known_owners();

    std::vector<NodeIndex> m_owners;
    bool m_owners_known { false };
};

// What `parse_html` returns; the caller owns all of it. Spans index the input text,
// which the caller keeps while it reads them.
struct ParseOutput {
    // The html element.
    std::optional<NodeIndex> root;
    NodeArray nodes;
    ErrorList errors;
    NodeIndex document { 0 };
    ParseCounters counters;
    // 1 when a limit ended the parse before the input was used up.
    std::uint8_t stopped_early { 0 };
};

namespace detail {
[[noreturn]] void node_index_failed();
[[noreturn]] void element_read_failed(ParserNode const& node);
[[noreturn]] void text_read_failed(ParserNode const& node);
}

// The names other parts of the layout engine know these records by.
using ParseTree = ParseOutput;
using ParseNode = ParserNode;

// Readers of the node array. Each checks the node's kind and stops the process when
// it is the wrong one (or the index is outside the array): broken invariants.
inline ParserNode& node_at(NodeArray& nodes, NodeIndex index)
{
    if (index >= nodes.size()) [[unlikely]] {
        detail::node_index_failed();
    }
    return nodes[index];
}
inline ParserNode const& node_at(NodeArray const& nodes, NodeIndex index)
{
    if (index >= nodes.size()) [[unlikely]] {
        detail::node_index_failed();
    }
    return nodes[index];
}
ElementContent& element_of(NodeArray& nodes, NodeIndex index);
ElementContent const& element_of(NodeArray const& nodes, NodeIndex index);
// As `element_of`, with the node's type in the fatal text.
inline ElementContent& element_content(ParserNode& node)
{
    auto* element = std::get_if<ElementContent>(&node.content);
    if (!element) [[unlikely]] {
        detail::element_read_failed(node);
    }
    return *element;
}
inline ElementContent& element_content(NodeArray& nodes, NodeIndex index)
{
    return element_content(node_at(nodes, index));
}
inline ElementContent const& element_content(NodeArray const& nodes, NodeIndex index)
{
    auto const& node = node_at(nodes, index);
    auto const* element = std::get_if<ElementContent>(&node.content);
    if (!element) [[unlikely]] {
        detail::element_read_failed(node);
    }
    return *element;
}
// As `element_content`, for the content of a text, CDATA or comment node. Inline: the page
// build reads one for every text.
inline TextContent& text_content(ParserNode& node)
{
    auto* text = std::get_if<TextContent>(&node.content);
    if (!text) [[unlikely]] {
        detail::text_read_failed(node);
    }
    return *text;
}
inline TextContent& text_content(NodeArray& nodes, NodeIndex index) { return text_content(node_at(nodes, index)); }
inline TextContent const& text_content(NodeArray const& nodes, NodeIndex index)
{
    auto const& node = node_at(nodes, index);
    auto const* text = std::get_if<TextContent>(&node.content);
    if (!text) [[unlikely]] {
        detail::text_read_failed(node);
    }
    return *text;
}
DocumentContent& document_content(NodeArray& nodes, NodeIndex index);
DocumentContent const& document_content(NodeArray const& nodes, NodeIndex index);
namespace detail {
[[noreturn]] void children_read_failed();
}

// Inline: the tree builder asks for children with every node it inserts.
inline ChildList& children_of(NodeArray& nodes, NodeIndex index)
{
    auto& node = node_at(nodes, index);
    if (auto* element = std::get_if<ElementContent>(&node.content)) [[likely]] {
        return element->children;
    }
    if (auto* document = std::get_if<DocumentRecord>(&node.content)) {
        return document->get().children;
    }
    detail::children_read_failed();
}
inline ChildList const& children_of(NodeArray const& nodes, NodeIndex index)
{
    return children_of(const_cast<NodeArray&>(nodes), index);
}

// Tree operations of the tree builder.
inline void add_child(NodeArray& nodes, NodeIndex parent, NodeIndex child)
{
    auto& children = children_of(nodes, parent);
    auto& node = node_at(nodes, child);
    node.parent = parent;
    node.sibling_index = static_cast<std::int64_t>(children.size());
    children.push_back(child, nodes.arena());
}
// `position` -1 appends; a position past the child count is a broken invariant.
void insert_child_at(NodeArray& nodes, NodeIndex child, NodeIndex parent, std::int64_t position);
inline void insert_child(NodeArray& nodes, NodeIndex child, NodeIndex parent, std::int64_t position)
{
    if (position == -1) [[likely]] {
        add_child(nodes, parent, child);
        return;
    }
    insert_child_at(nodes, child, parent, position);
}
void detach_node(NodeArray& nodes, NodeIndex index);
// Whether a string keeps its characters inside itself (memory of its own otherwise).
template<typename Text> bool is_inline(Text const& text)
{
    // One unsigned comparison: characters before the string wrap to a large distance.
    return reinterpret_cast<std::uintptr_t>(text.data()) - reinterpret_cast<std::uintptr_t>(&text) < sizeof text;
}
// Whether `attributes` holds memory of its own: a list from the heap, or a name or value
// past a string's inline room. Inline: the parse asks it of every start tag's list.
inline bool owns_memory(AttributeList const& attributes)
{
    if (attributes.capacity() != 0 && !attributes.get_allocator().arena()) {
        return true;
    }
    bool owned = false;
    for (auto const& attribute : attributes) {
        owned |= !is_inline(attribute.name) || !is_inline(attribute.value);
    }
    return owned;
}

// Whether `attributes` holds one named `name` (both cut at their first NUL, ASCII
// case-insensitive), and where.
bool find_attribute(std::span<Attribute const> attributes, std::string_view name, std::size_t* position = nullptr);

}
