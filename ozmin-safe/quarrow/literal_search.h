#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ozmin-safe/quarrow/program.h"

// The searches of a match's start: for a literal prefix, and for the bytes of a small ASCII
// class.
//
// The search for a literal prefix (each position one or two code units): the first position
// from `from` on where the whole prefix occurs, or the subject's length when none does.
// Sixteen or thirty-two bytes (eight or sixteen units) are screened at once by two of
// the prefix's positions, those of the rarest units in text; the screened hits are checked in
// order.
namespace quarrow {

std::size_t find_prefix(std::span<std::uint8_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix);
std::size_t find_prefix(std::span<char16_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix);
// The same by the screen positions `prefix_probe` chose for the prefix.
std::size_t find_prefix(
    std::span<std::uint8_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix, PrefixProbe probe);
std::size_t find_prefix(
    std::span<char16_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix, PrefixProbe probe);

// The two positions of a prefix to screen by: those of its rarest units in text.
PrefixProbe prefix_probe(std::span<PrefixUnit const> prefix);

// The ranges of an ASCII class bitmap (bit c of byte c / 8): false when it has none or more
// than four.
bool byte_ranges_of(std::uint8_t const (&bitmap)[16], ByteRanges& ranges);

// The first position in [from, to) whose byte lies inside the ranges (`inside`) or outside
// them, or `to`; sixteen bytes at a time.
std::size_t find_byte_class(
    std::uint8_t const* data, std::size_t from, std::size_t to, ByteRanges const& ranges, bool inside);

// The same over code units, eight at a time: a unit at 128 or above lies in no range.
std::size_t find_unit_class(
    char16_t const* data, std::size_t from, std::size_t to, ByteRanges const& ranges, bool inside);

}
