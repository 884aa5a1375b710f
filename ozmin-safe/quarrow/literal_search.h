#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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
std::size_t find_prefix(std::span<std::uint8_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix,
    PrefixProbe const& probe);
std::size_t find_prefix(
    std::span<char16_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix, PrefixProbe const& probe);

// Every occurrence of a prefix (not empty) from `from` on as a search for every match finds
// them, each searched from where the last one ends, so none overlap: up to `count` of them
// written to `out` (room for `count`), each as its range. Gives how many it found:
// fewer than `count` when no more occur. `next` is where the search goes on: the end of the
// last one found, or `from`. The subject is shorter than 2^32 - 1 units.
std::size_t find_prefix_all(std::span<std::uint8_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix,
    PrefixProbe const& probe, MatchRange* out, std::size_t count, std::size_t& next);
std::size_t find_prefix_all(std::span<char16_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix,
    PrefixProbe const& probe, MatchRange* out, std::size_t count, std::size_t& next);

// The two positions of a prefix to screen by: those of its rarest units in text; and its words
// for units of `unit_bytes` bytes (1 or 2).
PrefixProbe prefix_probe(std::span<PrefixUnit const> prefix, int unit_bytes);
// The same for the UTF-8 bytes of a literal, searched in bytes: its lead bytes are left to
// last, as most characters of a script share a few of them.
PrefixProbe wtf8_prefix_probe(std::span<PrefixUnit const> prefix);

// The ranges of an ASCII class bitmap (bit c of byte c / 8): false when it has none or more
// than four.
bool byte_ranges_of(std::uint8_t const (&bitmap)[16], ByteRanges& ranges);

// The screen of an alternation's literals: by their first two positions when every literal has
// two, else by the first; none (count 0) when more than four terms would be needed or a literal
// is empty.
// `unit_bytes` is the size of the subject's units (1 or 2) that its lanes hold.
AlternationScreen alternation_screen_of(std::vector<std::vector<PrefixUnit>> const& literals, int unit_bytes);

// The first start in [from, length) that the screen passes, or the length; with width 2 the
// next unit must lie inside the subject too.
std::size_t find_screened(
    std::uint8_t const* data, std::size_t from, std::size_t length, AlternationScreen const& screen);
std::size_t find_screened(char16_t const* data, std::size_t from, std::size_t length, AlternationScreen const& screen);

// Whether two range sets are the same.
bool same_ranges(ByteRanges const& a, ByteRanges const& b);

// The line terminators a byte subject can hold (LF and CR) as byte ranges.
ByteRanges const& line_terminator_ranges();

// The first position in [from, to) whose code unit is a line terminator (LF, CR, U+2028,
// U+2029), or `to`; sixteen units at a time. No terminator is half of a surrogate pair.
std::size_t find_line_terminator(char16_t const* data, std::size_t from, std::size_t to);

// The first position in [from, to) whose byte lies inside the ranges (`inside`) or outside
// them, or `to`; sixteen bytes at a time.
std::size_t find_byte_class(
    std::uint8_t const* data, std::size_t from, std::size_t to, ByteRanges const& ranges, bool inside);

// The same over code units, eight at a time: a unit at 128 or above lies in no range.
std::size_t find_unit_class(
    char16_t const* data, std::size_t from, std::size_t to, ByteRanges const& ranges, bool inside);

// Bit i: byte `base` + i of the subject lies inside the ranges (no bit past `length`, which is
// above `base`).
std::uint64_t class_bits(std::uint8_t const* data, std::size_t length, std::size_t base, ByteRanges const& ranges);
// The same for code units and unit ranges.
std::uint64_t class_bits(char16_t const* data, std::size_t length, std::size_t base, UnitRanges const& ranges);

// The first position in [from, to) whose unit lies inside the unit ranges (`inside`) or
// outside them, or `to`; sixteen units at a time.
std::size_t find_unit_ranges(
    char16_t const* data, std::size_t from, std::size_t to, UnitRanges const& ranges, bool inside);

// Sorts unit ranges and sets their screen (`exact`, `rare_from`): the ranges of Latin-1
// characters, when there are more than four ranges, else all of them.
void screen_unit_ranges(UnitRanges& ranges);

// The first run in [from, to) of bytes (or units) inside the ranges: its start in `begin` and
// its end returned, or `to` for both when there is none. One screen of sixteen finds both ends
// of a short run.
std::size_t find_run(
    std::uint8_t const* data, std::size_t from, std::size_t to, ByteRanges const& ranges, std::size_t& begin);
std::size_t find_run(
    char16_t const* data, std::size_t from, std::size_t to, UnitRanges const& ranges, std::size_t& begin);

// The searches of `find_byte_class` (or `find_unit_ranges`) over one subject, in a row and
// moving forward: the units are classified 64 at a time and the block's bits kept, so that
// finding where a run starts and where it ends reads each unit once, however many runs the
// block holds.
template<typename Unit, typename Ranges> class ClassScanner {
public:
    ClassScanner(Unit const* data, std::size_t length, Ranges const& ranges)
        : m_data(data)
        , m_length(length)
        , m_ranges(ranges)
    {
    }

    // The first position from `from` on whose unit lies inside the ranges (`inside`) or
    // outside them, or the length.
    std::size_t find(std::size_t from, bool inside)
    {
        while (from < m_length) {
            std::size_t base = from & ~std::size_t(63);
            if (base != m_base) {
                m_base = base;
                m_inside = class_bits(m_data, m_length, base, m_ranges);
            }
            std::uint64_t bits = (inside ? m_inside : ~m_inside) & (~std::uint64_t(0) << (from - base));
            if (bits != 0) {
                std::size_t at = base + std::size_t(__builtin_ctzll(bits));
                return at < m_length ? at : m_length;
            }
            from = base + 64;
        }
        return m_length;
    }

private:
    Unit const* m_data;
    std::size_t m_length;
    Ranges const& m_ranges;
    std::size_t m_base { SIZE_MAX };
    std::uint64_t m_inside { 0 };
};

}
