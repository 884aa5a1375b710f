/*
 * Manages the storage behind a list of trivially copyable entries, which sit in place, in a block
 * of the list's own, or in a counted block shared with other lists, marked by capacity 0. The
 * routines that grow or unshare a list copy the entries out first, then call release(), then set
 * the new pointer and capacity. release() reads the old members and leaves them as they are, so
 * its callers must overwrite them unless the list is ending.
 */
#include "brindle/element/matched_rules.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "base/check.h"
#include "brindle/css/token_arena.h"

namespace brindle::element {

namespace {

// The arena the thread's lists cut their blocks from (`MatchedRules::ArenaScope`).
constinit thread_local css::TokenArena* t_block_arena = nullptr;

}

// The previous arena is saved before the body replaces it. Scopes on a thread must end in the
// reverse order of their start, or a stale arena would be put back.
MatchedRules::ArenaScope::ArenaScope(css::TokenArena* arena) noexcept
    : m_previous(t_block_arena)
{
    t_block_arena = arena;
}

MatchedRules::ArenaScope::~ArenaScope() { t_block_arena = m_previous; }

MatchedRule* MatchedRules::new_block(std::size_t count, std::uint64_t holders)
{
    BASE_CHECK(count <= std::numeric_limits<std::uint32_t>::max());
    std::size_t const bytes = sizeof(BlockHead) + count * sizeof(MatchedRule);
    css::TokenArena* arena = t_block_arena;
    void* block;
    // Each arena block takes one reference. A block over the arena's limit comes from the heap and
    // records a null arena, which tells free_block where to return it.
    if (arena != nullptr && bytes <= css::TokenArena::max_block) {
        block = arena->allocate(bytes);
        arena->retain();
    } else {
        arena = nullptr;
        block = ::operator new(bytes);
    }
    auto* const head = ::new (block) BlockHead { arena, holders };
    return reinterpret_cast<MatchedRule*>(head + 1);
}

void MatchedRules::free_block(MatchedRule* entries, std::size_t count)
{
    BlockHead* const head = reinterpret_cast<BlockHead*>(entries) - 1;
    // Read from the head, since the scope that named the arena may have ended, and read before the
    // block holding the head is given back.
    css::TokenArena* const arena = head->arena;
    if (arena == nullptr) {
        ::operator delete(head);
        return;
    }
    // `count` must be the one the block was made with, as the byte size is worked out again from
    // it. The reference is dropped last, because it may be what keeps the arena alive.
    arena->deallocate(head, sizeof(BlockHead) + count * sizeof(MatchedRule));
    arena->release();
}

MatchedRules::MatchedRules(MatchedRules const& other) { copy_from(other); }

MatchedRules::MatchedRules(MatchedRules&& other) noexcept { take_from(other); }

// `other` holds entries of its own.
MatchedRules& MatchedRules::assign_from(MatchedRules const& other)
{
    if (this != &other) {
        // Must come before m_size is set to 0, since release() sizes a shared block by m_size. A
        // block of the list's own is kept and reused when it has the room.
        if (is_shared()) {
            release();
            m_data = m_inline;
            m_capacity = inline_capacity;
        }
        m_size = 0;
        copy_from(other);
    }
    return *this;
}

MatchedRules& MatchedRules::operator=(MatchedRules&& other) noexcept
{
    if (this != &other) {
        release();
        // take_from leaves m_data and m_capacity alone when the source is in place, so they must
        // already describe this list's own room.
        m_data = m_inline;
        m_size = 0;
        m_capacity = inline_capacity;
        take_from(other);
    }
    return *this;
}

MatchedRule* MatchedRules::grow_by(std::size_t count)
{
    std::size_t const at = m_size;
    // Written as a subtraction so that the check itself cannot overflow.
    BASE_CHECK(count <= std::numeric_limits<std::uint32_t>::max() - at);
    reserve(at + count);
    m_size = static_cast<std::uint32_t>(at + count);
    return m_data + at;
}

void MatchedRules::append_shared(MatchedRule const* entries, std::size_t count)
{
    std::size_t const total = std::size_t(m_size) + count;
    // A shared list is never empty. push_back relies on this: it asks for twice m_size, which
    // would be no room at all for a size of 0.
    BASE_CHECK(count <= std::numeric_limits<std::uint32_t>::max() - m_size && total != 0);
    MatchedRule* const out = new_block(total, 1);
    if (m_size != 0) {
        std::memcpy(static_cast<void*>(out), m_data, m_size * sizeof(MatchedRule));
    }
    if (count != 0) {
        std::memcpy(static_cast<void*>(out + m_size), entries, count * sizeof(MatchedRule));
    }
    // m_size must still be the old count here, as the old block may be a shared one.
    release();
    m_data = out;
    m_size = static_cast<std::uint32_t>(total);
    m_capacity = 0;
}

void MatchedRules::grow_to(std::size_t count)
{
    if (is_shared()) {
        // A request may be below the size: reserve(1) on a shared list of 5 still needs room for
        // all 5 entries.
        take_own_copy(std::max<std::size_t>(count, m_size));
        return;
    }
    move_to(count);
}

// At least `m_size` entries of room, the shared block let go.
void MatchedRules::take_own_copy(std::size_t count)
{
    MatchedRule const* const entries = m_data;
    MatchedRule* block = m_inline;
    std::size_t room = inline_capacity;
    // One or two entries return to the room in place without an allocation.
    if (count > inline_capacity) {
        block = new_block(count, 0);
        room = count;
    }
    if (m_size != 0) {
        std::memcpy(static_cast<void*>(block), entries, m_size * sizeof(MatchedRule));
    }
    release();
    m_data = block;
    m_capacity = static_cast<std::uint32_t>(room);
}

void MatchedRules::move_to(std::size_t count)
{
    MatchedRule* const block = new_block(count, 0);
    if (m_size != 0) {
        std::memcpy(static_cast<void*>(block), m_data, m_size * sizeof(MatchedRule));
    }
    release();
    m_data = block;
    m_capacity = static_cast<std::uint32_t>(count);
}

void MatchedRules::release()
{
    if (is_shared()) {
        // The holders of a block all have the same m_size, the count it was made with, so
        // whichever lets go last frees the right size.
        if (--shared_head()->holders == 0) {
            free_block(m_data, m_size);
        }
        return;
    }
    if (!is_inline()) {
        free_block(m_data, m_capacity);
    }
}

// Into a list that holds no entries (and no shared block).
void MatchedRules::copy_from(MatchedRules const& other)
{
    if (other.is_shared()) {
        ++other.shared_head()->holders;
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = 0;
        return;
    }
    reserve(other.m_size);
    if (other.m_size != 0) {
        std::memcpy(static_cast<void*>(m_data), other.m_data, other.m_size * sizeof(MatchedRule));
    }
    m_size = other.m_size;
}

// Into a list that holds no block of its own; `other` is left empty, in place.
void MatchedRules::take_from(MatchedRules& other)
{
    // Entries in place are copied, because a pointer to them would point into `other`. A block
    // changes hands as it is, and a shared one keeps its holder count since `other` gives up its
    // hold.
    if (other.is_inline()) {
        std::memcpy(static_cast<void*>(m_inline), other.m_inline, other.m_size * sizeof(MatchedRule));
        m_size = other.m_size;
    } else {
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_data = other.m_inline;
        other.m_capacity = inline_capacity;
    }
    other.m_size = 0;
}

}
