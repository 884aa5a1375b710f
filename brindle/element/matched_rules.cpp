#include "brindle/element/matched_rules.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "base/check.h"

namespace brindle::element {

MatchedRules::MatchedRules(MatchedRules const& other) { copy_from(other); }

MatchedRules::MatchedRules(MatchedRules&& other) noexcept { take_from(other); }

// `other` holds entries of its own.
MatchedRules& MatchedRules::assign_from(MatchedRules const& other)
{
    if (this != &other) {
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
    BASE_CHECK(count <= std::numeric_limits<std::uint32_t>::max() - at);
    reserve(at + count);
    m_size = static_cast<std::uint32_t>(at + count);
    return m_data + at;
}

void MatchedRules::append_shared(MatchedRule const* entries, std::size_t count)
{
    std::size_t const total = std::size_t(m_size) + count;
    BASE_CHECK(count <= std::numeric_limits<std::uint32_t>::max() - m_size && total != 0);
    void* const block = ::operator new(sizeof(SharedHead) + total * sizeof(MatchedRule));
    auto* const head = ::new (block) SharedHead { 1 };
    auto* const out = reinterpret_cast<MatchedRule*>(head + 1);
    if (m_size != 0) {
        std::memcpy(static_cast<void*>(out), m_data, m_size * sizeof(MatchedRule));
    }
    if (count != 0) {
        std::memcpy(static_cast<void*>(out + m_size), entries, count * sizeof(MatchedRule));
    }
    release();
    m_data = out;
    m_size = static_cast<std::uint32_t>(total);
    m_capacity = 0;
}

void MatchedRules::grow_to(std::size_t count)
{
    if (is_shared()) {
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
    if (count > inline_capacity) {
        BASE_CHECK(count <= std::numeric_limits<std::uint32_t>::max());
        block = static_cast<MatchedRule*>(::operator new(count * sizeof(MatchedRule)));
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
    BASE_CHECK(count <= std::numeric_limits<std::uint32_t>::max());
    auto* block = static_cast<MatchedRule*>(::operator new(count * sizeof(MatchedRule)));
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
        SharedHead* const head = shared_head();
        if (--head->holders == 0) {
            ::operator delete(head);
        }
        return;
    }
    if (!is_inline()) {
        ::operator delete(m_data);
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
