#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/handle_epoch.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/kinds.h"

namespace ozmin::vm {

// The kind tag in byte 0 of every `Value` (the lists are in `kinds.h`). The primitives run
// from `Undefined` to `SmallBigInt`, the object kinds from `Object` up. The numbers not listed
// are reserved and never occur.
enum class ValueTag : uint8_t {
    Empty = 0, // Not a value: the absent form of an optional value.
#define OZMIN_VM_INLINE_TAG(TagName, tag) TagName = tag,
#define OZMIN_VM_KIND_TAG(suffix, Kind, printed, TagName, tag, ...) TagName = tag,
    OZMIN_VM_INLINE_TAGS(OZMIN_VM_INLINE_TAG) OZMIN_VM_VALUE_KINDS(OZMIN_VM_KIND_TAG)
        OZMIN_VM_TYPED_ARRAY_TAGS(OZMIN_VM_INLINE_TAG)
#undef OZMIN_VM_INLINE_TAG
#undef OZMIN_VM_KIND_TAG
};

// Whether `tag` is a function kind, from `BoundFunction` to `BuiltinProxyRevokerFunction`:
// the values that IsCallable accepts and that [[Call]] dispatches. A promise finally function
// is one of them, as ECMA-262 makes it a callable built-in function. A proxy is not a
// function kind; whether it is callable depends on its target (`proxy_is_callable`).
constexpr bool is_function_tag(uint8_t tag)
{
    return tag >= uint8_t(ValueTag::BoundFunction) && tag <= uint8_t(ValueTag::BuiltinProxyRevokerFunction);
}

// Whether `tag` is a tag that values may carry (the primitives and the listed object kinds).
bool is_valid_value_tag(uint8_t tag);
// Whether `tag` names an object kind (`Object` and above, valid tags only).
bool is_object_tag(uint8_t tag);
// The value's debug name of a tag ("Undefined", "SmallString" ...); "?" for reserved tags.
std::string_view value_tag_name(uint8_t tag);

inline constexpr int64_t max_safe_integer = 9007199254740991; // 2^53 - 1
inline constexpr int64_t small_bigint_max = (int64_t(1) << 55) - 1;
inline constexpr int64_t small_bigint_min = -(int64_t(1) << 55);

// The engine's 8-byte tagged value: a tag byte first, then either seven inline payload
// bytes or, for heap kinds, a 1-based 32-bit heap index in the last four bytes.
class [[gnu::packed, gnu::aligned(4)]] Value OZMIN_VM_EPOCH_STAMPED(Value)
{
public:
    constexpr Value() = default; // The empty form: no value.

    static constexpr Value from_bits(uint64_t bits) { return Value(bits); }
    static constexpr Value undefined() { return from_bits(uint8_t(ValueTag::Undefined)); }
    static constexpr Value null() { return from_bits(uint8_t(ValueTag::Null)); }
    static constexpr Value boolean(bool b) { return from_bits(uint8_t(ValueTag::Boolean) | (uint64_t(b) << 8)); }
    // A heap reference of `tag` with 1-based `index`.
    static constexpr Value heap(ValueTag tag, uint32_t index) { return Value(uint8_t(tag) | (uint64_t(index) << 32)); }
    // The `Integer` form; the caller guarantees |n| <= 2^53 - 1.
    static constexpr Value integer(int64_t n) { return from_bits((uint64_t(n) << 8) | uint8_t(ValueTag::Integer)); }
    // The `SmallBigInt` form; the caller guarantees n in [-2^55, 2^55 - 1].
    static constexpr Value small_bigint(int64_t n)
    {
        return from_bits((uint64_t(n) << 8) | uint8_t(ValueTag::SmallBigInt));
    }
    // The `SmallF64` form of a double whose low 8 bits are zero.
    static Value small_f64_unchecked(double x)
    {
        return from_bits((std::bit_cast<uint64_t>(x) & ~uint64_t(0xFF)) | uint8_t(ValueTag::SmallF64));
    }
    // The inline string of at most 7 bytes (longer text is the caller's fault).
    static Value small_string(std::string_view text);
    static constexpr Value empty_string() { return from_bits(0xFFFFFFFFFFFFFF00 | uint8_t(ValueTag::SmallString)); }

    constexpr uint64_t bits(OZMIN_VM_USE_SITE) const
    {
        OZMIN_VM_CHECK_CURRENT();
        return m_bits;
    }
    constexpr uint8_t raw_tag() const { return uint8_t(m_bits); }
    constexpr ValueTag tag() const { return ValueTag(uint8_t(m_bits)); }
    // The 1-based heap index of heap kinds.
    constexpr uint32_t index(OZMIN_VM_USE_SITE) const
    {
        OZMIN_VM_CHECK_CURRENT();
        return uint32_t(m_bits >> 32);
    }
    // The signed 56-bit payload of `Integer` and `SmallBigInt`.
    constexpr int64_t inline_integer() const { return int64_t(raw_bits()) >> 8; }
    // The double of a `SmallF64`.
    double small_f64() const { return std::bit_cast<double>(raw_bits() & ~uint64_t(0xFF)); }
    bool boolean_value() const { return ((m_bits >> 8) & 0xFF) != 0; }

    // The text of a `SmallString` (points into this value): bytes 1 to 7 in memory order (the
    // value is little-endian by layout), up to the first 0xFF.
    std::string_view small_string_text() const&
    {
        static_assert(std::endian::native == std::endian::little);
        return std::string_view(reinterpret_cast<char const*>(this) + 1, small_string_length());
    }
    uint32_t small_string_length() const
    {
        // The first 0xFF byte of the payload is the first zero byte of its complement; the
        // lowest flagged byte of the zero-byte test is exact.
        uint64_t inverted = ~(bits() >> 8) & 0x00FFFFFFFFFFFFFF;
        uint64_t zero = (inverted - 0x0001010101010101) & ~inverted & 0x0080808080808080;
        return zero == 0 ? 7 : uint32_t(std::countr_zero(zero)) / 8;
    }

    constexpr bool is_empty() const { return raw_tag() == uint8_t(ValueTag::Empty); }
    constexpr bool is_undefined() const { return tag() == ValueTag::Undefined; }
    constexpr bool is_null() const { return tag() == ValueTag::Null; }
    constexpr bool is_boolean() const { return tag() == ValueTag::Boolean; }
    constexpr bool is_string() const { return tag() == ValueTag::String || tag() == ValueTag::SmallString; }
    constexpr bool is_heap_string() const { return tag() == ValueTag::String; }
    constexpr bool is_small_string() const { return tag() == ValueTag::SmallString; }
    constexpr bool is_symbol() const { return tag() == ValueTag::Symbol; }
    constexpr bool is_number() const
    {
        return tag() == ValueTag::Number || tag() == ValueTag::Integer || tag() == ValueTag::SmallF64;
    }
    constexpr bool is_integer() const { return tag() == ValueTag::Integer; }
    constexpr bool is_bigint() const { return tag() == ValueTag::BigInt || tag() == ValueTag::SmallBigInt; }
    constexpr bool is_primitive() const
    {
        return raw_tag() >= uint8_t(ValueTag::Undefined) && raw_tag() <= uint8_t(ValueTag::SmallBigInt);
    }
    constexpr bool is_object() const { return raw_tag() >= uint8_t(ValueTag::Object); }
    // Whether the value is a function object (see `is_function_tag`), the one callable rule.
    constexpr bool is_function() const { return is_function_tag(raw_tag()); }
    // Whether the value names a heap record: heap strings, symbols, heap numbers, heap big
    // integers and objects.
    constexpr bool is_heap_reference() const
    {
        return is_object() || tag() == ValueTag::String || tag() == ValueTag::Symbol || tag() == ValueTag::Number
            || tag() == ValueTag::BigInt;
    }

    constexpr bool operator==(Value const& other) const { return m_bits == other.m_bits; }

#if defined(OZMIN_VM_CHECK_ROOTING)
    bool stamp_names_record() const { return is_heap_reference(); }
    std::string_view stamp_kind() const { return value_tag_name(raw_tag()); }
#endif

private:
    constexpr uint64_t raw_bits() const { return m_bits; }

    explicit constexpr Value(uint64_t bits)
        : m_bits(bits)
    {
    }

    // One word, so that a copy, a compare and a payload read are one 8-byte access each rather
    // than two halves joined by shifts (packed to keep the 4-byte alignment the records are laid
    // out for). Little-endian: byte 0 is the tag, bytes 4 to 7 a heap index.
    uint64_t m_bits { 0 };
};

static_assert(sizeof(Value) == 8);
static_assert(alignof(Value) == 4);

// Identity of two values: same tag and same payload (heap kinds by index).
bool value_identical(Value a, Value b);

}

OZMIN_VM_CHECKED_CONTAINERS_OF(ozmin::vm::Value)
