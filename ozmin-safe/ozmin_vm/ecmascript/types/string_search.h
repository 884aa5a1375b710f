#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ozmin::vm {

// Text operations over WTF-8 bytes with positions counted in UTF-16 code units. They read the
// bytes forward and build no per-unit index.

inline constexpr size_t wtf8_npos = ~size_t(0);

// The width of the WTF-8 sequence that `lead` starts.
inline size_t wtf8_width(uint8_t lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// The code point that starts at `offset` (a surrogate as itself).
uint32_t wtf8_decode_at(std::string_view text, size_t offset);

// The UTF-16 units of `text[0, bytes)`; `bytes` falls on a code point boundary.
uint64_t wtf8_units_before(std::string_view text, size_t bytes);

// Where UTF-16 position `units` lies: its byte offset, or, when it falls between the halves
// of a supplementary character, the offset of that character with `split` set. A position at
// or past the end gives the byte length.
struct Wtf8Position {
    size_t byte;
    bool split;
};
Wtf8Position wtf8_position_of(std::string_view text, uint64_t units);
// The same from a known place: `byte`, a code point boundary with `before` units in front of
// it, and `units` at or after `before`. A forward walk over a text's pieces in order reads
// each byte once.
Wtf8Position wtf8_position_from(std::string_view text, size_t byte, uint64_t before, uint64_t units);

// The UTF-16 code units of a WTF-8 text.
std::vector<uint16_t> wtf8_to_utf16(std::string_view text);
// The same written to `out`, which has room for a unit a byte; gives how many were written.
size_t wtf8_to_utf16(std::string_view text, char16_t* out);

// Appends code unit or code point `cp` as WTF-8, joining a trail surrogate with a lead
// surrogate that ends `out` into one supplementary character.
void wtf8_append_code_point(std::string& out, uint32_t cp);
// Appends WTF-8 `text`, joining a lead surrogate at the end of `out` with a trail surrogate
// that starts `text`.
void wtf8_append(std::string& out, std::string_view text);

// Whether the text holds a lone surrogate.
bool wtf8_has_surrogate(std::string_view text);

// The Two-Way matcher (Crochemore and Perrin) over bytes: the first byte offset at or after
// `from` where `needle` occurs in `haystack`, or `wtf8_npos`. An empty needle matches at `from`.
size_t two_way_find(std::string_view haystack, std::string_view needle, size_t from);

// The first UTF-16 position at or after `from_units` where `needle` occurs in `haystack` as a
// run of UTF-16 code units, or -1. Needles whose edges are surrogate halves (which may match
// inside a supplementary character) are searched unit by unit; all others by bytes.
int64_t wtf8_index_of(std::string_view haystack, std::string_view needle, uint64_t from_units);
// The last UTF-16 position at or before `from_units` where `needle` occurs, or -1.
int64_t wtf8_last_index_of(std::string_view haystack, std::string_view needle, uint64_t from_units);

// Whether `needle` may match where a byte search cannot see it: it starts with a trail
// surrogate or ends with a lead surrogate.
bool wtf8_needs_unit_search(std::string_view needle);

}
