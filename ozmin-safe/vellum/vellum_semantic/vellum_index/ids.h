#pragma once

#include <cstddef>
#include <cstdint>

#include "base/check.h"
#include "ozmin-safe/vellum/vellum_semantic/stop_texts.h"

namespace vellum::semantic {

// A 32-bit index that can never be 4294967295. It is stored as the complement of its value,
// so the all-zero word is free to mean "none" and `OptionalId` costs no more than an id.
template<typename Tag> class Id {
public:
    constexpr Id() = default;

    // Stops with `nonmax_overflow_text` for 4294967295.
    static Id from_u32(std::uint32_t value)
    {
        if (value == 0xFFFFFFFFu) [[unlikely]] {
            base::check_failed(nonmax_overflow_text);
        }
        return Id(~value);
    }
    // A table length or index; stops past the 32-bit range.
    static Id from_index(std::size_t index)
    {
        if (index > 0xFFFFFFFEu) [[unlikely]] {
            base::check_failed(index_range_text);
        }
        return Id(~static_cast<std::uint32_t>(index));
    }
    static constexpr Id from_raw(std::uint32_t raw) { return Id(raw); }

    constexpr std::uint32_t value() const { return ~m_raw; }
    constexpr std::uint32_t raw() const { return m_raw; }
    constexpr bool operator==(Id const&) const = default;

private:
    constexpr explicit Id(std::uint32_t raw)
        : m_raw(raw)
    {
    }
    // The complement of the value; 0 only inside `OptionalId`.
    std::uint32_t m_raw { 0xFFFFFFFFu };
};

// An id or none, in one 32-bit word (none is the zero word).
template<typename T> class OptionalId {
public:
    constexpr OptionalId() = default;
    // Implicit on purpose: an id is a present optional id.
    constexpr OptionalId(T id)
        : m_raw(id.raw())
    {
    }
    static constexpr OptionalId from_raw(std::uint32_t raw)
    {
        OptionalId id;
        id.m_raw = raw;
        return id;
    }

    constexpr bool has_value() const { return m_raw != 0; }
    constexpr explicit operator bool() const { return m_raw != 0; }
    T operator*() const
    {
        BASE_CHECK(m_raw != 0);
        return T::from_raw(m_raw);
    }
    constexpr std::uint32_t raw() const { return m_raw; }
    constexpr bool operator==(OptionalId const&) const = default;

private:
    std::uint32_t m_raw { 0 };
};

struct NodeTag;
struct ScopeTag;
struct SymbolTag;
struct ReferenceTag;
using NodeId = Id<NodeTag>;
using ScopeId = Id<ScopeTag>;
using SymbolId = Id<SymbolTag>;
using ReferenceId = Id<ReferenceTag>;

static_assert(sizeof(NodeId) == 4 && sizeof(OptionalId<NodeId>) == 4);

}
