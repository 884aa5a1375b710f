#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/handle_epoch.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm {

// A property name: 8 bytes shaped like a `Value`. Integer keys for canonical
// integer texts, small strings (5), heap strings (4), symbols (6), private names (0x86).
// Two keys name the same property exactly when their 8 bytes are equal.
class PropertyKey OZMIN_VM_EPOCH_STAMPED(PropertyKey) {
public:
    static constexpr uint8_t private_name_tag = 0x86;

    static constexpr PropertyKey integer(int64_t n) { return PropertyKey(Value::integer(n).bits()); }
    static PropertyKey from_string_value(Value string) { return PropertyKey(string.bits()); }
    static constexpr PropertyKey symbol(uint32_t index)
    {
        return PropertyKey(uint8_t(ValueTag::Symbol) | (uint64_t(index) << 32));
    }
    static constexpr PropertyKey private_name(uint32_t number)
    {
        return PropertyKey(private_name_tag | (uint64_t(number) << 32));
    }
    // The key vectors' filler: the private name 0xFFFFFFFF.
    static constexpr PropertyKey filler() { return private_name(0xFFFFFFFF); }
    // The empty-slot marker of the key tables: a word no key has (a `SmallF64` tag).
    static constexpr PropertyKey vacant() { return PropertyKey(uint8_t(ValueTag::SmallF64)); }
    bool is_vacant() const { return tag() == uint8_t(ValueTag::SmallF64); }

    static constexpr PropertyKey from_bits(uint64_t bits) { return PropertyKey(bits); }
    // The key's 8 bytes, a heap string's or symbol's index among them (checked for rooting).
    constexpr uint64_t bits(OZMIN_VM_USE_SITE) const
    {
        OZMIN_VM_CHECK_CURRENT();
        return raw_bits();
    }
    constexpr uint8_t tag() const { return uint8_t(m_low); }
    bool is_integer() const { return tag() == uint8_t(ValueTag::Integer); }
    int64_t integer_value() const { return int64_t(raw_bits()) >> 8; }
    // The key as a value-shaped word (strings and symbols are their values).
    Value as_value(OZMIN_VM_USE_SITE) const
    {
        OZMIN_VM_CHECK_CURRENT();
        return Value::from_bits(raw_bits());
    }
    constexpr bool operator==(PropertyKey const& other) const { return m_low == other.m_low && m_high == other.m_high; }

#if defined(OZMIN_VM_CHECK_ROOTING)
    // Heap strings and symbols name records; integer keys, small strings and private names do not.
    bool stamp_names_record() const { return tag() == uint8_t(ValueTag::String) || tag() == uint8_t(ValueTag::Symbol); }
    std::string_view stamp_kind() const { return value_tag_name(tag()); }
#endif

private:
    constexpr uint64_t raw_bits() const { return (uint64_t(m_high) << 32) | m_low; }

    constexpr explicit PropertyKey(uint64_t bits)
        : m_low(uint32_t(bits))
        , m_high(uint32_t(bits >> 32))
    {
    }
    // Little-endian halves, as in `Value`: the key is 4-byte aligned.
    uint32_t m_low;
    uint32_t m_high;
};
static_assert(sizeof(PropertyKey) == 8);
static_assert(alignof(PropertyKey) == 4);

}

OZMIN_VM_CHECKED_CONTAINERS_OF(ozmin::vm::PropertyKey)
