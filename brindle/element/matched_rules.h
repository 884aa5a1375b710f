#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace brindle::css {
struct Selector;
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
class MatchedRules {
public:
    // User-provided, so that the room in place is left unwritten (it is written before
    // it is read) and a `const` holder may still be default-initialised.
    MatchedRules() noexcept { }
    MatchedRules(MatchedRules const& other);
    MatchedRules(MatchedRules&& other) noexcept;
    MatchedRules& operator=(MatchedRules const& other);
    MatchedRules& operator=(MatchedRules&& other) noexcept;
    ~MatchedRules() { release(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The room held, in entries (at least the two in place).
    std::size_t capacity() const { return m_capacity; }
    MatchedRule* data() { return m_data; }
    MatchedRule const* data() const { return m_data; }
    MatchedRule* begin() { return m_data; }
    MatchedRule* end() { return m_data + m_size; }
    MatchedRule const* begin() const { return m_data; }
    MatchedRule const* end() const { return m_data + m_size; }
    MatchedRule& operator[](std::size_t at) { return m_data[at]; }
    MatchedRule const& operator[](std::size_t at) const { return m_data[at]; }

    void reserve(std::size_t count)
    {
        if (count > m_capacity) {
            move_to(count);
        }
    }
    void push_back(MatchedRule entry)
    {
        if (m_size == m_capacity) {
            move_to(std::size_t(m_capacity) * 2);
        }
        m_data[m_size++] = entry;
    }
    // Appends `count` entries and returns the first of them; the caller writes every one
    // (they are left as the block held them, which `MatchedRule` being trivial allows).
    MatchedRule* grow_by(std::size_t count);
    // Drops the entries and keeps the room.
    void clear() { m_size = 0; }

private:
    bool is_inline() const { return m_data == m_inline; }
    // Moves the entries into a block of `count` entries (more than the room held).
    void move_to(std::size_t count);
    void release();
    void copy_from(MatchedRules const& other);
    void take_from(MatchedRules& other);

    static constexpr std::uint32_t inline_capacity = 2;
    // Points at `m_inline` until the list outgrows it.
    MatchedRule* m_data { m_inline };
    std::uint32_t m_size { 0 };
    std::uint32_t m_capacity { inline_capacity };
    MatchedRule m_inline[inline_capacity];
};
static_assert(sizeof(MatchedRules) == 48);

}
