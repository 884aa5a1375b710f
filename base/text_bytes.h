#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace base {

namespace detail {

constexpr std::uint64_t low_bits = 0x0101010101010101ULL;
constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

// The `size` bytes at `bytes` (1 to 8) as a little-endian word, the bytes above them zero;
// nothing outside the `size` bytes is read.
inline std::uint64_t load_up_to_8(char const* bytes, std::size_t size)
{
    if (size >= 4) {
        // Two four-byte loads that overlap for sizes under 8: the later one, moved to its
        // bytes' places, writes the shared bytes again with the same values.
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + size - 4, 4);
        return low | ((std::uint64_t { high } << 32) >> (8 * (8 - size)));
    }
    auto const byte = [bytes](std::size_t at) { return std::uint64_t { static_cast<unsigned char>(bytes[at]) }; };
    return byte(0) | (byte(size / 2) << (8 * (size / 2))) | (byte(size - 1) << (8 * (size - 1)));
}

// The high bit of each zero byte of `word`, and maybe of some bytes above the first zero
// one (a borrow runs up from it): the lowest bit set marks the first zero byte exactly.
inline std::uint64_t zero_bytes(std::uint64_t word) { return (word - low_bits) & ~word & high_bits; }

// The high bit of each byte of `word` below its first zero byte (of all eight without one).
inline std::uint64_t bytes_below_zero(std::uint64_t word)
{
    std::uint64_t const zeros = zero_bytes(word);
    return ((zeros & (0 - zeros)) - 1) & high_bits;
}

// The high bit of each byte of `word` that is not a UTF-8 continuation byte (10xxxxxx).
inline std::uint64_t code_point_starts(std::uint64_t word) { return ~(word & ~(word << 1)) & high_bits; }

// The number of bits set in `bits`, which has none but the high bit of each byte.
// OPTIMIZATION: a multiplication, as the baseline instruction set has no popcount.
inline std::size_t count_high_bits(std::uint64_t bits)
{
    return static_cast<std::size_t>(((bits >> 7) * low_bits) >> 56);
}

// The `size` bytes (1 or more) from `bytes + at`, or the next eight of them.
inline std::uint64_t load_word(char const* bytes, std::size_t at, std::size_t size)
{
    if (size - at >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at, 8);
        return word;
    }
    return load_up_to_8(bytes + at, size - at);
}

// `nul_offset` of a text of more than eight bytes (little-endian).
// Out of line: the short texts' road stays without a loop.
[[gnu::noinline]] inline std::size_t long_nul_offset(char const* bytes, std::size_t size)
{
    for (std::size_t at = 0; at < size; at += 8) {
        std::uint64_t const word = load_word(bytes, at, size);
        // In a last word of under eight bytes the zero bytes above the text end the bytes
        // below it at `size`.
        if (zero_bytes(word) != 0) {
            return at + count_high_bits(bytes_below_zero(word));
        }
    }
    return size;
}

// `before_nul` of a text of more than eight bytes (little-endian).
// Out of line, and called last: the short texts' road saves no registers for it.
[[gnu::noinline]] inline std::string_view long_before_nul(std::string_view text)
{
    return std::string_view(text.data(), long_nul_offset(text.data(), text.size()));
}

// `code_points_before_nul` of a text of more than eight bytes (little-endian).
// Out of line: the short texts' road stays without a loop.
[[gnu::noinline]] inline std::size_t long_code_points_before_nul(char const* bytes, std::size_t size)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < size; at += 8) {
        std::uint64_t const word = load_word(bytes, at, size);
        // The zero bytes above a last word of under eight bytes are none of the text's.
        count += count_high_bits(code_point_starts(word) & bytes_below_zero(word));
        if (zero_bytes(word) != 0) {
            break;
        }
    }
    return count;
}

}

// The offset of the first NUL byte of `text`, or its size when it holds none.
// OPTIMIZATION: eight bytes at a time, inline for a text of up to eight; the texts asked
// are mostly words of a few bytes, for which a call of `memchr` costs more than the search.
inline std::size_t nul_offset(std::string_view text)
{
    if constexpr (std::endian::native != std::endian::little) {
        return std::min(text.find('\0'), text.size());
    }
    std::size_t const size = text.size();
    if (size > 8) {
        return detail::long_nul_offset(text.data(), size);
    }
    // A space, half of a page's text records, needs no word.
    if (size <= 1) {
        return size == 1 && text[0] != 0 ? 1 : 0;
    }
    // The zero bytes above a text of under eight bytes end the bytes below at `size`.
    return detail::count_high_bits(detail::bytes_below_zero(detail::load_word(text.data(), 0, size)));
}

// `text` up to its first NUL byte (all of it without one).
inline std::string_view before_nul(std::string_view text)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (text.size() > 8) {
            return detail::long_before_nul(text);
        }
    }
    return std::string_view(text.data(), nul_offset(text));
}

// The number of code points of the UTF-8 `text` up to its first NUL byte (all of it without
// one): each byte that is not a continuation byte (10xxxxxx) starts one, so an invalid byte
// counts as one of its own and a stray continuation byte counts nothing.
// OPTIMIZATION: eight bytes at a time, counting and looking for the NUL in one pass, inline
// for a text of up to eight.
inline std::size_t code_points_before_nul(std::string_view text)
{
    if constexpr (std::endian::native != std::endian::little) {
        std::size_t count = 0;
        for (unsigned char const c : text.substr(0, text.find('\0'))) {
            count += (c & 0xC0) != 0x80 ? 1 : 0;
        }
        return count;
    }
    std::size_t const size = text.size();
    if (size > 8) {
        return detail::long_code_points_before_nul(text.data(), size);
    }
    // A space, half of a page's text records, needs no word.
    if (size <= 1) {
        auto const c = static_cast<unsigned char>(size == 1 ? text[0] : 0);
        return c != 0 && (c & 0xC0) != 0x80 ? 1 : 0;
    }
    std::uint64_t const word = detail::load_word(text.data(), 0, size);
    return detail::count_high_bits(detail::code_point_starts(word) & detail::bytes_below_zero(word));
}

}
