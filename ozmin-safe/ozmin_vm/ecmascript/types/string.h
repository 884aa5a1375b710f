#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"

namespace ozmin::vm {

// A growable WTF-8 text under construction. Appending a text that starts with a trail
// surrogate right after a lead surrogate joins the pair into one 4-byte sequence.
class Wtf8Buf {
public:
    void push_wtf8(std::string_view bytes);
    void push_code_point(uint32_t code_point);
    std::string const& bytes() const { return m_bytes; }
    std::string release() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

// The UTF-16 units that a run of WTF-8 bytes holds: one per byte that is not a
// continuation byte, plus one per 4-byte lead.
inline uint64_t wtf8_utf16_units(std::string_view bytes)
{
    uint64_t units = 0;
    for (char c : bytes) {
        uint8_t b = uint8_t(c);
        units += (b & 0xC0) != 0x80;
        units += b >= 0xF0;
    }
    return units;
}

// The bytes of a string value. A small string's bytes live inside `string`, so the view
// lasts as long as that value; a slice-backed heap string's buffer is frozen.
std::string_view string_bytes(Heap& heap, Value const& string);
uint64_t string_byte_length(Heap& heap, Value string);
// The length in UTF-16 code units.
uint64_t string_utf16_length(Heap& heap, Value string);
// Whether the string is ASCII (a unit for each byte). Builds no UTF-16 index map: a heap
// string found ASCII keeps its ASCII cell; a non-ASCII one without a cell is screened again.
bool string_is_ascii(Heap& heap, Value string);
// The UTF-16 index cell of a heap string, built on first use.
Utf16IndexCell const& string_utf16_index_map(StringRecord& record);
// The code unit at `index` (below the UTF-16 length).
uint16_t string_code_unit_at(Heap& heap, Value string, uint64_t index);

// The byte bounds of the UTF-16 range [start, end) of a string; a range edge inside a
// surrogate pair is reported as the lone half to put in front or behind.
struct Utf16SliceBounds {
    bool trail_in_front;
    uint16_t front_unit;
    uint64_t start_byte;
    uint64_t end_byte;
    bool lead_behind;
    uint16_t back_unit;
};
Utf16SliceBounds string_utf16_slice(Heap& heap, Value string, uint64_t start, uint64_t end);
// The string's UTF-16 code units.
std::vector<uint16_t> string_code_units_view(Heap& heap, Value string);
// The own property of a String primitive: an index below the UTF-16 length gives the
// one-unit string, "length" the length; anything else none.
std::optional<Value> string_own_property_value(Heap& heap, Value string, PropertyKey key);
// ECMA-262 StringGetOwnProperty with the descriptor's attributes.
std::optional<PropertyDescriptor> string_get_own_property(Heap& heap, Value string, PropertyKey key);

// Text equality of two string values.
bool string_equal(Heap& heap, Value a, Value b);
// The order of two strings' texts as their UTF-16 code-unit sequences: <0, 0 or >0.
int string_compare_utf16(Heap& heap, Value a, Value b);

// A heap string's byte range [start, end) as a string value; ends must fall on code
// point boundaries.
Value heap_string_substring(Heap& heap, Value string, uint64_t start, uint64_t end);

// String::concat: the concatenation of two strings (no memory check).
Value string_concat(Agent& agent, Value a, Value b);
// String::concat_list: without checks it gives up (none) when the total passes 4096 bytes.
JsResult<std::optional<Value>> string_concat_list(Agent& agent, std::span<Value const> values, bool with_checks);
// The memory check before concatenating `a` and `b`.
JsResult<void> string_concat_check(Agent& agent, Value a, Value b);
// OPTIMIZATION: `a + b` for a script's common append of a short piece `b` to the newest
// string `a` of an open shared buffer with room: no check is due and nothing can fail. Empty
// when this road does not apply; `string_concat_checked` then gives the same answer.
Value string_append_in_room(Agent& agent, Value a, Value b);
// The memory check and then the concatenation, as the + operator takes them.
JsResult<Value> string_concat_checked(Agent& agent, Value a, Value b);
// The memory check for building a string of `n` bytes.
JsResult<void> string_length_check(Agent& agent, uint64_t n);

}
