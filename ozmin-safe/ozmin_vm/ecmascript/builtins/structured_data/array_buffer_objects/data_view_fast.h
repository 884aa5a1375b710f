#pragma once

// The fast entry of the DataView.prototype get and set methods, inline so that the dispatch of
// a constant fast id folds away: one integer index inside the view, read or written in place.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/buffer_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The fast ids of the DataView.prototype get and set methods, 20 from this one: the getters,
// then the setters, each in the order Int8, Uint8, Int16, Uint16, Int32, Uint32, Float32,
// Float64, BigInt64, BigUint64. Each id's entry (`data_view_fast::get` or `set` of its kind)
// answers an integer index inside the view and a Number (a BigInt for the BigInt kinds) to
// store; anything else declines with the empty value.
inline constexpr uint8_t data_view_first_fast_id = 44;

namespace data_view_fast {

// The element size of the DataView member of typed-array kind `Kind`.
template<ValueTag Kind> constexpr uint32_t element_size()
{
    if constexpr (Kind == ValueTag::Int8Array || Kind == ValueTag::Uint8Array) {
        return 1;
    } else if constexpr (Kind == ValueTag::Int16Array || Kind == ValueTag::Uint16Array) {
        return 2;
    } else if constexpr (Kind == ValueTag::Int32Array || Kind == ValueTag::Uint32Array
        || Kind == ValueTag::Float32Array) {
        return 4;
    } else {
        return 8;
    }
}

// The place cache's entry of a DataView.
inline DataViewPlaceEntry& place_entry(Heap& heap, uint32_t view)
{
    return heap.data_view_places[view % heap.data_view_places.size()];
}

// IsViewOutOfBounds and GetViewByteLength from the records, for a DataView whose place is not
// cached: its entry filled when it lies inside its buffer's block, else left as it was.
[[gnu::noinline]] inline DataViewPlaceEntry const* fill_place(Heap& heap, Value view)
{
    DataViewHeapData const& record = heap.data_views[DataViewIndex::from_u32(view.index())];
    ArrayBufferHeapData const& buffer = heap.array_buffers[record.buffer];
    uint64_t buffer_length = buffer.byte_length;
    if (!buffer.block || record.byte_offset > buffer_length) {
        return nullptr;
    }
    uint64_t room = buffer_length - record.byte_offset;
    uint64_t length = record.byte_length == DataViewHeapData::length_tracking ? room : record.byte_length;
    if (length > room) {
        return nullptr;
    }
    DataViewPlaceEntry& entry = place_entry(heap, view.index());
    entry = { buffer.block.get() + record.byte_offset, length, view.bits(), 0 };
    heap.data_view_last_place = entry;
    return &entry;
}

// The place of an element of `Size` bytes at the integer `request` in the view `entry` holds, in
// `place`; false when the request is no index inside it.
template<uint32_t Size>
[[gnu::always_inline]] inline bool entry_element(DataViewPlaceEntry const& entry, Value request, uint8_t*& place)
{
    if (!request.is_integer()) [[unlikely]] {
        return false;
    }
    // The payload shifted without its sign: a negative index lies past every view. One shift
    // between the request and the element's address, since a getter's answer waits on it.
    uint64_t const index = request.bits() >> 8;
    if (index + Size > entry.length) [[unlikely]] {
        return false;
    }
    place = entry.first + index;
    return true;
}

// The place of an element of `Size` bytes at the integer `request` of a DataView, when the
// request is an index in the view's bounds now; none for anything GetViewValue and
// SetViewValue would convert or refuse (another receiver, a detached buffer, a view out of
// bounds, an index past the end). The view's cached place, else its records (which fill the
// entry).
template<uint32_t Size> [[gnu::always_inline]] inline uint8_t* element(Heap& heap, Value this_value, Value request)
{
    if (this_value.tag() != ValueTag::DataView || !request.is_integer()) [[unlikely]] {
        return nullptr;
    }
    DataViewPlaceEntry const* entry = &place_entry(heap, this_value.index());
    if (entry->view_bits != this_value.bits()) [[unlikely]] {
        entry = fill_place(heap, this_value);
        if (entry == nullptr) {
            return nullptr;
        }
    }
    uint8_t* place = nullptr;
    return entry_element<Size>(*entry, request, place) ? place : nullptr;
}

// The unsigned word of `Size` bytes.
template<uint32_t Size>
using Word = std::conditional_t<Size == 1, uint8_t,
    std::conditional_t<Size == 2, uint16_t, std::conditional_t<Size == 4, uint32_t, uint64_t>>>;

// The `Size` bytes at `in` as an unsigned word of their size, byte-swapped unless
// `little_endian`: a caller that narrows it to a signed word of the same size widens it once.
template<uint32_t Size> inline Word<Size> load_word(uint8_t const* in, bool little_endian)
{
    Word<Size> bits = 0;
    std::memcpy(&bits, in, Size);
    if constexpr (Size == 1) {
        return bits;
    } else if constexpr (Size == 2) {
        return little_endian ? bits : __builtin_bswap16(bits);
    } else if constexpr (Size == 4) {
        return little_endian ? bits : __builtin_bswap32(bits);
    } else {
        return little_endian ? bits : __builtin_bswap64(bits);
    }
}

// `load_word` widened to 64 bits.
template<uint32_t Size> inline uint64_t load(uint8_t const* in, bool little_endian)
{
    return load_word<Size>(in, little_endian);
}

// The low `Size` bytes of `bits` written at `out`, byte-swapped unless `little_endian`.
template<uint32_t Size> inline void store(uint8_t* out, uint64_t bits, bool little_endian)
{
    if constexpr (Size == 1) {
        out[0] = uint8_t(bits);
    } else if constexpr (Size == 2) {
        uint16_t word = uint16_t(bits);
        word = little_endian ? word : __builtin_bswap16(word);
        std::memcpy(out, &word, 2);
    } else if constexpr (Size == 4) {
        uint32_t word = uint32_t(bits);
        word = little_endian ? word : __builtin_bswap32(word);
        std::memcpy(out, &word, 4);
    } else {
        bits = little_endian ? bits : __builtin_bswap64(bits);
        std::memcpy(out, &bits, 8);
    }
}

// The byte order flag when it is none, an inline integer or a Boolean (1 for little-endian, 0
// for big-endian), else -1: ToBoolean of anything else is left to `little_endian_flag`.
inline int inline_little_endian_flag(Value flag)
{
    if (flag.is_integer()) {
        return flag.inline_integer() != 0 ? 1 : 0;
    }
    if (flag.tag() == ValueTag::Boolean) {
        return flag.boolean_value() ? 1 : 0;
    }
    if (flag.is_undefined()) {
        return 0;
    }
    return -1;
}

// IsLittleEndian's ToBoolean, which runs no code, with the usual arguments answered inline.
inline bool little_endian_flag(Agent& agent, Value flag)
{
    int const known = inline_little_endian_flag(flag);
    return known >= 0 ? known != 0 : to_boolean(agent, flag);
}

// The integer kinds, whose usual fast calls need no call of their own.
constexpr bool is_integer_kind(ValueTag kind)
{
    return kind == ValueTag::Int8Array || kind == ValueTag::Uint8Array || kind == ValueTag::Int16Array
        || kind == ValueTag::Uint16Array || kind == ValueTag::Int32Array || kind == ValueTag::Uint32Array;
}

// An integer kind's element as a Number, from its loaded bits (the low `size` bytes).
template<ValueTag Kind> [[gnu::always_inline]] inline Value integer_element_value(uint64_t bits)
{
    if constexpr (Kind == ValueTag::Int8Array) {
        return Value::integer(int8_t(bits));
    } else if constexpr (Kind == ValueTag::Int16Array) {
        return Value::integer(int16_t(bits));
    } else if constexpr (Kind == ValueTag::Int32Array) {
        return Value::integer(int32_t(bits));
    } else {
        return Value::integer(int64_t(bits));
    }
}

// GetViewValue's answer for a fast call, or the empty value: the view's place from its cache
// entry or its records, any flag through ToBoolean.
template<ValueTag Kind> inline Value get_through_records(Agent& agent, Value this_value, ArgumentsList arguments)
{
    constexpr uint32_t size = element_size<Kind>();
    uint8_t const* place = element<size>(agent.heap, this_value, arguments.get(0));
    if (place == nullptr) [[unlikely]] {
        return Value();
    }
    uint64_t bits = load<size>(place, size == 1 || little_endian_flag(agent, arguments.get(1)));
    if constexpr (is_integer_kind(Kind)) {
        return integer_element_value<Kind>(bits);
    } else {
        uint8_t raw[8];
        std::memcpy(raw, &bits, size);
        return decode_buffer_element(agent.heap, Kind, raw);
    }
}

// Out of line and one copy: g++ would otherwise clone the function per call site's constants,
// which the entries' code layout was measured against; clang has no `noclone` (the fuzz builds).
#if defined(__clang__)
#define OZMIN_VM_DATA_VIEW_OUT_OF_LINE [[gnu::noinline]]
#else
#define OZMIN_VM_DATA_VIEW_OUT_OF_LINE [[gnu::noinline, gnu::noclone]]
#endif

// `get_through_records` out of line, where the inline road of `get` goes for everything else.
template<ValueTag Kind>
OZMIN_VM_DATA_VIEW_OUT_OF_LINE inline Value get_through_records_out_of_line(
    Agent& agent, uint8_t, Value this_value, ArgumentsList arguments)
{
    return get_through_records<Kind>(agent, this_value, arguments);
}

// The element of an integer kind at `place`, read in the byte order `LittleEndian` gives.
template<ValueTag Kind, bool LittleEndian> [[gnu::always_inline]] inline Value integer_element_at(uint8_t const* place)
{
    constexpr uint32_t size = element_size<Kind>();
    return integer_element_value<Kind>(load_word<size>(place, LittleEndian || size == 1));
}

// The DataView get core, which the fast entry and the interpreter's loop passes share:
// GetViewValue of the integer kind `Kind` at the integer `request` of the view whose cached
// place `entry` holds, read in the byte order `LittleEndian`, in `answer`. False, reading
// nothing, when the request is no index inside the view.
template<ValueTag Kind, bool LittleEndian>
[[gnu::always_inline]] inline bool get_at(DataViewPlaceEntry const& entry, Value request, Value& answer)
{
    static_assert(is_integer_kind(Kind));
    uint8_t* place = nullptr;
    if (!entry_element<element_size<Kind>()>(entry, request, place)) [[unlikely]] {
        return false;
    }
    answer = integer_element_at<Kind, LittleEndian>(place);
    return true;
}

// OPTIMIZATION: `get_at` on the DataView `view`'s cached place; false, reading nothing, when
// its place is not cached either, and the caller then takes the records' road, which answers the
// same or refuses. A filled entry is the view as it is now, inside the block its buffer holds
// (`DataViewPlaceEntry`), so neither the view's nor the buffer's record is read: one compare of
// the view with the entry's (which only a DataView's value can equal) and one of the index
// against its byte count. The entry filled last is tried first: its fixed place needs no
// arithmetic on the view, so a getter's element address waits on no look-up. Then the view's
// own entry. Each road reads the element's bytes itself, and one byte swap and one tagging
// follow both: with the whole read on each road, g++ leaves the answer's tagging and a
// caller's untagging of it unfolded; with the place chosen first, the fixed place's loads
// need an address of their own.
template<ValueTag Kind, bool LittleEndian>
[[gnu::always_inline]] inline bool get_core(Heap& heap, Value view, Value request, Value& answer)
{
    static_assert(is_integer_kind(Kind));
    constexpr uint32_t size = element_size<Kind>();
    uint8_t* place = nullptr;
    Word<size> bytes = 0;
    if (heap.data_view_last_place.view_bits == view.bits()) [[likely]] {
        if (!entry_element<size>(heap.data_view_last_place, request, place)) [[unlikely]] {
            return false;
        }
        std::memcpy(&bytes, place, size);
    } else {
        DataViewPlaceEntry const& entry = place_entry(heap, view.index());
        if (entry.view_bits != view.bits() || !entry_element<size>(entry, request, place)) {
            return false;
        }
        std::memcpy(&bytes, place, size);
    }
    answer = integer_element_at<Kind, LittleEndian>(reinterpret_cast<uint8_t const*>(&bytes));
    return true;
}

// GetViewValue's answer for a fast call, or the empty value. OPTIMIZATION: an integer kind's
// element at a cached place with a byte order flag that needs no ToBoolean call is read with
// no call and no saved register; anything else goes on to the records out of line.
template<ValueTag Kind>
inline Value get(Agent& agent, [[maybe_unused]] uint8_t fast_id, Value this_value, ArgumentsList arguments)
{
    if constexpr (is_integer_kind(Kind)) {
        Heap& heap = agent.heap;
        Value answer;
        // One compare of the count parts the calls with a flag from those without. Each byte
        // order has a core of its own, so that the answer waits on the place alone, not on a
        // flag held in a register.
        if (arguments.size() >= 2) [[likely]] {
            int const little_endian = element_size<Kind>() == 1 ? 1 : inline_little_endian_flag(arguments.get(1));
            if (little_endian > 0) [[likely]] {
                if (get_core<Kind, true>(heap, this_value, arguments.get(0), answer)) [[likely]] {
                    return answer;
                }
            } else if (little_endian == 0) {
                if (get_core<Kind, false>(heap, this_value, arguments.get(0), answer)) [[likely]] {
                    return answer;
                }
            }
        } else if (arguments.size() == 1 && get_core<Kind, false>(heap, this_value, arguments.get(0), answer))
            [[likely]] {
            return answer;
        }
        // One call for every miss, with the entry's own arguments in their registers, so that the
        // hit needs no frame and moves no argument.
        return get_through_records_out_of_line<Kind>(agent, fast_id, this_value, arguments);
    } else {
        return get_through_records<Kind>(agent, this_value, arguments);
    }
}

// SetViewValue's answer for a fast call of a value that converts without running code (a
// Number, or a BigInt for the BigInt kinds), or the empty value: the view's place from its
// cache entry or its records, any flag through ToBoolean.
template<ValueTag Kind> inline Value set_through_records(Agent& agent, Value this_value, ArgumentsList arguments)
{
    constexpr uint32_t size = element_size<Kind>();
    Value value = arguments.get(1);
    if (is_bigint_element_kind(Kind) ? !value.is_bigint() : !value.is_number()) [[unlikely]] {
        return Value();
    }
    uint8_t* place = element<size>(agent.heap, this_value, arguments.get(0));
    if (place == nullptr) [[unlikely]] {
        return Value();
    }
    uint64_t bits = 0;
    if (size <= 4 && Kind != ValueTag::Float32Array && value.is_integer()) [[likely]] {
        // ToInt8 to ToUint32 of an integer keep its low bits.
        bits = uint64_t(value.inline_integer());
    } else {
        uint8_t raw[8] = {};
        encode_buffer_element(agent.heap, Kind, value, raw);
        std::memcpy(&bits, raw, 8);
    }
    store<size>(place, bits, size == 1 || little_endian_flag(agent, arguments.get(2)));
    return Value::undefined();
}

// `set_through_records` out of line, where the inline road of `set` goes for everything else.
template<ValueTag Kind>
OZMIN_VM_DATA_VIEW_OUT_OF_LINE inline Value set_through_records_out_of_line(
    Agent& agent, uint8_t, Value this_value, ArgumentsList arguments)
{
    return set_through_records<Kind>(agent, this_value, arguments);
}

// The DataView set core, which the fast entry and the interpreter's loop passes share:
// SetViewValue of the inline integer `value` of the integer kind `Kind` at the integer
// `request` of the view whose cached place `entry` holds, written in the byte order
// `LittleEndian` (ToInt8 to ToUint32 of an integer keep its low bits). False, storing nothing,
// when the value is no inline integer or the request is no index inside the view.
template<ValueTag Kind, bool LittleEndian>
[[gnu::always_inline]] inline bool set_at(DataViewPlaceEntry const& entry, Value request, Value value)
{
    static_assert(is_integer_kind(Kind));
    constexpr uint32_t size = element_size<Kind>();
    uint8_t* place = nullptr;
    if (!value.is_integer() || !entry_element<size>(entry, request, place)) [[unlikely]] {
        return false;
    }
    store<size>(place, uint64_t(value.inline_integer()), LittleEndian || size == 1);
    return true;
}

// OPTIMIZATION: `set_at` on the DataView `this_value`'s cached place, tried as `get_core` tries
// it; false, storing nothing, when its place is not cached either.
template<ValueTag Kind, bool LittleEndian>
[[gnu::always_inline]] inline bool set_core(Heap& heap, Value this_value, Value request, Value value)
{
    if (heap.data_view_last_place.view_bits == this_value.bits()) [[likely]] {
        return set_at<Kind, LittleEndian>(heap.data_view_last_place, request, value);
    }
    DataViewPlaceEntry const& entry = place_entry(heap, this_value.index());
    return entry.view_bits == this_value.bits() && set_at<Kind, LittleEndian>(entry, request, value);
}

// The cached place entry of the DataView `view`, the entry filled last first; null when none is
// filled for it.
inline DataViewPlaceEntry const* cached_place(Heap& heap, Value view)
{
    if (heap.data_view_last_place.view_bits == view.bits()) {
        return &heap.data_view_last_place;
    }
    DataViewPlaceEntry const& entry = place_entry(heap, view.index());
    return entry.view_bits == view.bits() ? &entry : nullptr;
}

// SetViewValue's answer for a fast call, or the empty value. OPTIMIZATION: an inline integer
// stored at a cached place of an integer kind with a byte order flag that needs no ToBoolean
// call is written with no call and no saved register; anything else goes on to the records
// out of line.
template<ValueTag Kind>
inline Value set(Agent& agent, [[maybe_unused]] uint8_t fast_id, Value this_value, ArgumentsList arguments)
{
    if constexpr (is_integer_kind(Kind)) {
        Heap& heap = agent.heap;
        // As in `get`: one compare of the count parts the calls with a flag from those without,
        // and each byte order has a store of its own.
        if (arguments.size() >= 3) {
            int const little_endian = element_size<Kind>() == 1 ? 1 : inline_little_endian_flag(arguments.get(2));
            if (little_endian > 0) {
                if (set_core<Kind, true>(heap, this_value, arguments.get(0), arguments.get(1))) [[likely]] {
                    return Value::undefined();
                }
            } else if (little_endian == 0) {
                if (set_core<Kind, false>(heap, this_value, arguments.get(0), arguments.get(1))) [[likely]] {
                    return Value::undefined();
                }
            }
        } else if (arguments.size() == 2 && set_core<Kind, false>(heap, this_value, arguments.get(0), arguments.get(1)))
            [[likely]] {
            return Value::undefined();
        }
        // One call for every miss, with the entry's own arguments in their registers, so that the
        // hit needs no frame and moves no argument.
        return set_through_records_out_of_line<Kind>(agent, fast_id, this_value, arguments);
    } else {
        return set_through_records<Kind>(agent, this_value, arguments);
    }
}

}

}
