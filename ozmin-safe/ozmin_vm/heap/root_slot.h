#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {

// Root tags of heap kinds that values never carry (the list is in `kinds.h`); they lie from
// `first_root_kind` to `last_root_kind`, above every value tag.
enum class RootKind : uint8_t {
#define OZMIN_VM_ROOT_KIND(suffix, Kind, printed, TagName, tag, ...) Kind = tag,
    OZMIN_VM_ROOT_KINDS(OZMIN_VM_ROOT_KIND)
#undef OZMIN_VM_ROOT_KIND
};
inline constexpr uint8_t first_root_kind = 128;
inline constexpr uint8_t last_root_kind = 142;
constexpr bool is_root_kind(uint8_t tag) { return tag >= first_root_kind && tag <= last_root_kind; }

namespace detail {
// The root tags of the list, in its order.
inline constexpr uint8_t listed_root_kinds[] = {
#define OZMIN_VM_ROOT_KIND_TAG(suffix, Kind, printed, TagName, tag, ...) uint8_t(RootKind::Kind),
    OZMIN_VM_ROOT_KINDS(OZMIN_VM_ROOT_KIND_TAG)
#undef OZMIN_VM_ROOT_KIND_TAG
};
// Every listed root tag lies in the root range, once.
constexpr bool root_kinds_are_distinct_and_in_range()
{
    for (size_t i = 0; i < std::size(listed_root_kinds); ++i) {
        if (!is_root_kind(listed_root_kinds[i])) {
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            if (listed_root_kinds[i] == listed_root_kinds[j]) {
                return false;
            }
        }
    }
    return true;
}
}
static_assert(detail::root_kinds_are_distinct_and_in_range());

// The root-slot tag of a typed handle's kind: the tag of the values that name it, or its
// `RootKind`. Kinds that neither names have none.
template<typename Kind> struct RootTagOf;
#define OZMIN_VM_VALUE_ROOT_TAG(suffix, Kind, printed, TagName, tag, ...)                                              \
    template<> struct RootTagOf<kinds::Kind> {                                                                         \
        static constexpr uint8_t value = uint8_t(ValueTag::TagName);                                                   \
    };
OZMIN_VM_VALUE_KINDS(OZMIN_VM_VALUE_ROOT_TAG)
#undef OZMIN_VM_VALUE_ROOT_TAG
#define OZMIN_VM_ROOT_KIND_ROOT_TAG(suffix, Kind, printed, TagName, tag, ...)                                          \
    template<> struct RootTagOf<kinds::Kind> {                                                                         \
        static constexpr uint8_t value = uint8_t(RootKind::Kind);                                                      \
    };
OZMIN_VM_ROOT_KINDS(OZMIN_VM_ROOT_KIND_ROOT_TAG)
#undef OZMIN_VM_ROOT_KIND_ROOT_TAG

// One root: a kind tag (a value tag or a `RootKind`; `taken` once given back) and a 1-based
// heap index.
struct RootSlot {
    static constexpr uint8_t taken = 0;

    uint8_t tag { 0 };
    uint32_t index { 0 };
};
static_assert(sizeof(RootSlot) == 8);

// Detects nested use of a root list on its own thread: 0 free, -1 exclusive, n > 0 readers.
class BorrowFlag {
public:
    void take_exclusive()
    {
        if (m_state != 0) {
            engine_stop(m_state < 0 ? texts::already_mutably_borrowed : texts::already_borrowed);
        }
        m_state = -1;
    }
    void take_shared()
    {
        if (m_state < 0) {
            engine_stop(texts::already_mutably_borrowed);
        }
        ++m_state;
    }
    void release_exclusive() { m_state = 0; }
    void release_shared() { --m_state; }
    bool is_exclusive() const { return m_state < 0; }

private:
    int64_t m_state { 0 };
};

// The 8-byte handle of a rooted value: the value itself in its inline form, or {0x80, slot}.
struct RootedValue {
    uint64_t bits;

    static constexpr uint8_t slot_tag = 0x80;
    bool is_slot() const { return uint8_t(bits) == slot_tag; }
    uint32_t slot() const { return uint32_t(bits >> 32); }
    static RootedValue for_slot(uint32_t slot) { return { (uint64_t(slot) << 32) | slot_tag }; }
    bool operator==(RootedValue const&) const = default;
};

// The inline handle of a value that needs no slot: undefined, null, booleans, small
// strings, integers, small floats, small big integers and the 13 well-known symbols.
// (These three are inline: every `Rooted` value goes through them.)
inline std::optional<RootedValue> value_to_scoped_inline(Value value)
{
    switch (value.tag()) {
    case ValueTag::Undefined:
    case ValueTag::Null:
    case ValueTag::Boolean:
    case ValueTag::SmallString:
    case ValueTag::Integer:
    case ValueTag::SmallF64:
    case ValueTag::SmallBigInt:
        return RootedValue { value.bits() };
    case ValueTag::Symbol:
        if (value.index() >= 1 && value.index() <= 13) {
            return RootedValue { uint64_t(6) | (uint64_t(value.index() - 1) << 8) };
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// The value of an inline handle.
inline Value inline_handle_to_value(RootedValue handle)
{
    if (uint8_t(handle.bits) == uint8_t(ValueTag::Symbol)) {
        return Value::heap(ValueTag::Symbol, uint32_t((handle.bits >> 8) & 0xFF) + 1);
    }
    return Value::from_bits(handle.bits);
}

// The value of a root slot's content; none for a taken slot and the non-value kinds.
inline std::optional<Value> root_slot_to_value(RootSlot slot)
{
    if (slot.tag == uint8_t(ValueTag::BuiltinProxyRevokerFunction)) {
        return Value::heap(ValueTag::BuiltinProxyRevokerFunction, 0);
    }
    if (slot.tag == RootSlot::taken || slot.tag >= first_root_kind || !is_valid_value_tag(slot.tag)) {
        return std::nullopt;
    }
    return Value::heap(ValueTag(slot.tag), slot.index);
}

}
