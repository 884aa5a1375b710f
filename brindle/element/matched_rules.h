#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace brindle::css {
struct Selector;
class TokenArena;
}

namespace brindle::element {

// A rule that was offered to the element, and whether its declarations were applied.
// NOTE: trivial on purpose (no member initialisers): a list of them is copied in one move
// of bytes, not entry by entry. A value-initialised entry (`MatchedRule {}`) is all zero.
struct MatchedRule {
    css::Selector const* rule;
    std::uint8_t applied;
};
static_assert(std::is_trivial_v<MatchedRule>);

// The rules offered to an element, in the order they were first offered: a list with room
// for two entries in place.
// OPTIMIZATION: the master sheet records one or two entries for most elements, and the
// author sheet after it grew that first block at once: a new and a free per element,
// besides the block it grows to. Growth is as a vector's: `reserve` to the size asked,
// a push past the end to twice the room.
// OPTIMIZATION: a list may also hold its entries in a block it shares with other lists
// (`append_shared`, copies of such a list): elements alike take the same entries from the
// author sheet, and each made a block of its own for them. Every change, and every access
// that could change an entry, first moves a shared list's entries into a block of its own.
// The count of holders is not atomic: the lists of one document stay on its thread.
// OPTIMIZATION: a block is cut from the token arena that the thread's `ArenaScope` names (a
// document's, while its sheets are applied), not from the heap: a page's elements grow or
// share a few thousand lists, each block an allocation and a free at the release. A block
// holds a reference to its arena, so that a list may outlive the document that grew it.
class MatchedRules {
public:
    // Names the arena that the thread's lists cut their blocks from while it lives (the
    // heap without one); the one named before comes back at its end. The arena must take
    // its blocks back on this thread only, as the lists' holders do.
    class ArenaScope {
    public:
        explicit ArenaScope(css::TokenArena* arena) noexcept;
        ~ArenaScope();
        ArenaScope(ArenaScope const&) = delete;
        ArenaScope& operator=(ArenaScope const&) = delete;

    private:
        css::TokenArena* m_previous;
    };

    // User-provided, so that the room in place is left unwritten (it is written before
    // it is read) and a `const` holder may still be default-initialised.
    MatchedRules() noexcept { }
    MatchedRules(MatchedRules const& other);
    MatchedRules(MatchedRules&& other) noexcept;
    MatchedRules& operator=(MatchedRules const& other)
    {
        // OPTIMIZATION: a shared block taken over (elements alike take the whole list the
        // first of them kept) in line: the calls cost more than the few stores.
        if (other.is_shared()) {
            // Counted first: a list assigned its own block (or itself) keeps it.
            MatchedRule* const entries = other.m_data;
            std::uint32_t const size = other.m_size;
            ++other.shared_head()->holders;
            release();
            m_data = entries;
            m_size = size;
            m_capacity = 0;
            return *this;
        }
        return assign_from(other);
    }
    MatchedRules& operator=(MatchedRules&& other) noexcept;
    ~MatchedRules() { release(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The room held, in entries (at least the two in place; the entries alone while they
    // are shared).
    std::size_t capacity() const { return is_shared() ? m_size : m_capacity; }
    // Whether the entries are in a block other lists may hold too.
    bool is_shared() const { return m_capacity == 0; }
    // The entries to change: the list's own from now on (a copy when they were shared).
    MatchedRule* data()
    {
        if (is_shared()) [[unlikely]] {
            take_own_copy(m_size);
        }
        return m_data;
    }
    MatchedRule const* data() const { return m_data; }
    MatchedRule* begin() { return data(); }
    MatchedRule* end() { return data() + m_size; }
    MatchedRule const* begin() const { return m_data; }
    MatchedRule const* end() const { return m_data + m_size; }
    MatchedRule& operator[](std::size_t at) { return data()[at]; }
    MatchedRule const& operator[](std::size_t at) const { return m_data[at]; }

    void reserve(std::size_t count)
    {
        // A shared list holds no room (capacity 0 here): made its own.
        if (count > m_capacity) {
            grow_to(count);
        }
    }
    void push_back(MatchedRule entry)
    {
        // A shared list's size is at least its capacity 0: it is made its own first, with
        // the room a full list of its size doubles to.
        if (m_size >= m_capacity) {
            grow_to(std::size_t(m_size) * 2);
        }
        m_data[m_size++] = entry;
    }
    // Appends `count` entries and returns the first of them; the caller writes every one
    // (they are left as the block held them, which `MatchedRule` being trivial allows).
    MatchedRule* grow_by(std::size_t count);
    // Appends the `count` entries at `entries` (which this list does not hold), all the
    // entries then held in a new block shared with the lists copied from this one.
    void append_shared(MatchedRule const* entries, std::size_t count);
    // Whether the entries are those of `other`, held in the same shared block.
    bool shares_block_with(MatchedRules const& other) const { return is_shared() && m_data == other.m_data; }
    // Drops the entries and keeps the room (none when they were shared).
    void clear()
    {
        if (is_shared()) [[unlikely]] {
            release();
            m_data = m_inline;
            m_capacity = inline_capacity;
        }
        m_size = 0;
    }

private:
    // The head of a block, its entries right after it: the arena it came from (null for the
    // heap), and the holders of a shared block (unused in a list's own).
    struct BlockHead {
        css::TokenArena* arena;
        std::uint64_t holders;
    };
    static_assert(sizeof(BlockHead) % alignof(MatchedRule) == 0);
    BlockHead* shared_head() const { return reinterpret_cast<BlockHead*>(m_data) - 1; }
    // The entries of a new block of `count` entries (more than the room in place).
    static MatchedRule* new_block(std::size_t count, std::uint64_t holders);
    // Gives back the block of `count` entries at `entries`.
    static void free_block(MatchedRule* entries, std::size_t count);
    bool is_inline() const { return m_data == m_inline; }
    // Makes room for at least `count` entries (and every entry held): a shared list's
    // entries move into a block of their own.
    void grow_to(std::size_t count);
    void take_own_copy(std::size_t count);
    // Moves the entries into a block of `count` entries (more than the room held).
    void move_to(std::size_t count);
    void release();
    void copy_from(MatchedRules const& other);
    MatchedRules& assign_from(MatchedRules const& other);
    void take_from(MatchedRules& other);

    static constexpr std::uint32_t inline_capacity = 2;
    // Points at `m_inline` until the list outgrows it, or at the entries of a shared block
    // (capacity 0).
    MatchedRule* m_data { m_inline };
    std::uint32_t m_size { 0 };
    std::uint32_t m_capacity { inline_capacity };
    MatchedRule m_inline[inline_capacity];
};
static_assert(sizeof(MatchedRules) == 48);

}
