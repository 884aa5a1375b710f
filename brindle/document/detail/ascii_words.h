#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The word splitter's ASCII road, shared by `split_text_words` (which lists the pieces) and
// the page build (which makes a record of each piece as it is cut): both cut by the same
// loop, so they cut alike.
namespace brindle::document::detail {

inline bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether `byte` may end a piece (white space, hyphen, question mark), ends the text (NUL)
// or lies past ASCII: every byte up to 0x20 or past 0x7F, a hyphen, a question mark.
inline bool may_end_piece(unsigned char byte) { return byte <= 0x20 || byte >= 0x80 || byte == '-' || byte == '?'; }

// The bytes of `text` from `at` on (at most sixteen) that may end a piece (`may_end_piece`),
// as bits: bit `k` for the byte at `at + k`, none past the text's end. `at` is below the
// text's size.
// OPTIMIZATION: sixteen bytes by vector compares; the last bytes of a text of sixteen or
// more by the step over its last sixteen, the bytes before `at` shifted off; a text of 4 to
// 15 bytes by the same compares over its first and last halves, read as two overlapping
// words, and a text of fewer bytes by its first, middle and last (a page has many texts of a
// few bytes, a link's or a list item's): no byte loop.
[[gnu::always_inline]] inline std::uint32_t piece_end_bits(std::string_view text, std::size_t at)
{
    std::size_t const left = text.size() - at;
#if defined(__SSE2__)
    auto stops_of = [](__m128i chunk) {
        // Signed, every byte up to 0x20 and every byte past ASCII is below 0x21.
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(chunk, _mm_set1_epi8(0x21)),
            _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('-')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('?'))))));
    };
    auto stops = [&](std::size_t from) {
        return stops_of(_mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + from)));
    };
    if (left >= 16) {
        return stops(at);
    }
    if (text.size() >= 16) {
        return stops(text.size() - 16) >> (16 - left);
    }
    // The bytes left, fewer than sixteen, in a text of fewer: the first half's bits, then
    // the last half's moved up to their place (both halves tell the bytes they share alike).
    char const* const from = text.data() + at;
    if (left >= 8) {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::memcpy(&first, from, 8);
        std::memcpy(&last, from + left - 8, 8);
        std::uint32_t const bits
            = stops_of(_mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first)));
        return (bits & 0xFF) | (bits >> 8 << (left - 8));
    }
    if (left >= 4) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, from, 4);
        std::memcpy(&last, from + left - 4, 4);
        std::uint32_t const bits = stops_of(_mm_cvtsi64_si128(
            static_cast<long long>(static_cast<std::uint64_t>(last) << 32 | static_cast<std::uint64_t>(first))));
        return (bits & 0xF) | ((bits >> 4 & 0xF) << (left - 4));
    }
    // One to three bytes: the first, the middle and the last, each in its place (the
    // lanes past the text masked off).
    auto const byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(from[k])); };
    std::uint32_t const bytes = byte(0) | byte(left / 2) << 8 | byte(left - 1) << 16;
    return stops_of(_mm_cvtsi32_si128(static_cast<int>(bytes))) & ((1u << left) - 1);
#else
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < std::min<std::size_t>(left, 16); ++k) {
        bits |= static_cast<std::uint32_t>(may_end_piece(static_cast<unsigned char>(text[at + k]))) << k;
    }
    return bits;
#endif
}

// What lies past a text's end, for the loop that cuts it.
enum class TextRoom : std::uint8_t {
    // Nothing that may be read.
    Exact,
    // `padded_text_room` readable bytes, none of which may end a piece (`may_end_piece`):
    // letters, say.
    Padded,
};

// The bytes past its end that a text of `TextRoom::Padded` has.
constexpr std::size_t padded_text_room = 15;

// `piece_end_bits(text, at)` of a text with `TextRoom::Padded`.
// OPTIMIZATION: sixteen bytes from `at` are readable wherever it lies in the text, and those
// past its end give no bit: one step of vector compares, without the roads of an exact
// room's last bytes or a mask.
[[gnu::always_inline]] inline std::uint32_t padded_piece_end_bits(std::string_view text, std::size_t at)
{
#if defined(__SSE2__)
    __m128i const chunk = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + at));
    // Signed, every byte up to 0x20 and every byte past ASCII is below 0x21.
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(chunk, _mm_set1_epi8(0x21)),
        _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('-')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('?'))))));
#else
    return piece_end_bits(text, at);
#endif
}

// `piece_end_bits(text, 0)` of a text of fewer than sixteen bytes whose room holds sixteen
// readable bytes from its start (a string's, whose room and terminator hold at least that).
// OPTIMIZATION: one step of vector compares, the bits past the text masked off, without the
// roads of a short text read in parts: a link's or a list item's text is often one short
// word.
[[gnu::always_inline]] inline std::uint32_t short_piece_end_bits_in_room(std::string_view text)
{
    return padded_piece_end_bits(text, 0) & ((1u << text.size()) - 1);
}

// At least the number of bytes of `text` that can end a word (white space, a hyphen, a
// question mark, the lead byte of an ideograph: 0xE4 to 0xE9): the bytes below '@' and the
// bytes from 0xE4 on, which hold all of those and few others in a page's text (digits and
// some punctuation).
// OPTIMIZATION: a wider class than the exact one, tested by one add and one compare a
// sixteen-byte step, counted in byte lanes; the last bytes of a text of sixteen or more in
// one more step over its last sixteen, the bytes already counted masked off: the page build
// counts every text of a page once for the room of its records, which only has to be enough.
inline std::size_t count_word_ends(std::string_view text)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
    std::size_t const size = text.size();
#if defined(__SSE2__)
    if (size >= 16) {
        // 0xFF in each lane of `chunk` that holds such a byte: moved up by 0x40, the bytes
        // below 0x40 become 0x40 to 0x7F and those from 0xE4 on 0x24 to 0x3F, the only lanes
        // above 0x23 as signed bytes.
        auto classify = [](__m128i chunk) {
            return _mm_cmpgt_epi8(_mm_add_epi8(chunk, _mm_set1_epi8(0x40)), _mm_set1_epi8(0x23));
        };
        // 0 for the first 16 bytes, 0xFF for the next 16: from `rem` on, the last `rem`
        // lanes of a step.
        static constexpr std::array<std::uint8_t, 32> window = [] {
            std::array<std::uint8_t, 32> lanes {};
            for (std::size_t i = 16; i < lanes.size(); ++i) {
                lanes[i] = 0xFF;
            }
            return lanes;
        }();
        std::size_t count = 0;
        auto const zero = _mm_setzero_si128();
        // Each lane counts up to 255 steps (a 0xFF lane is minus one).
        auto sum_lanes = [&](__m128i lanes) {
            auto const sums = _mm_sad_epu8(lanes, zero);
            count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums))
                + static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        };
        std::size_t at = 0;
        while (size - at >= 16) {
            auto lanes = zero;
            std::size_t const steps = std::min<std::size_t>((size - at) / 16, 255);
            for (std::size_t step = 0; step < steps; ++step, at += 16) {
                lanes = _mm_sub_epi8(lanes, classify(_mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes + at))));
            }
            sum_lanes(lanes);
        }
        if (std::size_t const rem = size - at; rem > 0) {
            auto const last = classify(_mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes + size - 16)));
            auto const fresh = _mm_loadu_si128(reinterpret_cast<__m128i const*>(window.data() + rem));
            sum_lanes(_mm_sub_epi8(zero, _mm_and_si128(last, fresh)));
        }
        return count;
    }
#endif
    std::size_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        count += bytes[i] < 0x40 || bytes[i] >= 0xE4 ? 1 : 0;
    }
    return count;
}

// `split_text_words` for a text of ASCII bytes only, up to its first NUL byte: calls
// `emit(start, size, is_space)` for every piece, in order, each a run of the text itself.
// False, with the pieces unfinished, at the first byte past ASCII; else `end` is where the
// text stops (its size or its first NUL).
// With `TextRoom::Padded`, the caller promises the room past the text's end that it names.
// OPTIMIZATION: nearly every text of a widget is ASCII; the bytes are classed in the same
// pass that cuts them, and the text's end is found there too, instead of in passes of their
// own before it.
template<TextRoom room = TextRoom::Exact, typename Emit>
[[gnu::always_inline]] inline bool cut_ascii_words(std::string_view text, std::size_t& end, Emit&& emit)
{
    std::size_t word_start = 0;
    auto emit_until = [&](std::size_t until) {
        if (until > word_start) {
            emit(word_start, until - word_start, false);
        }
        word_start = until;
    };
    // The bytes that can end a piece, and those past ASCII, by table.
    enum ByteClass : std::uint8_t { in_word, white_space, hyphen, question_mark, past_ascii, nul };
    static constexpr auto classes = [] {
        std::array<std::uint8_t, 256> table {};
        for (unsigned char c : { '\t', '\n', '\f', '\r', ' ' }) {
            table[c] = white_space;
        }
        table['-'] = hyphen;
        table['?'] = question_mark;
        table[0] = nul;
        for (std::size_t c = 0x80; c < table.size(); ++c) {
            table[c] = past_ascii;
        }
        return table;
    }();
    end = text.size();
    // OPTIMIZATION: the bytes that may end a piece are found sixteen at a time, and each of
    // a step's is taken from its bits in turn: a step holds a few pieces of a page's text.
    for (std::size_t at = 0; at < end; at += 16) {
        std::uint32_t stops = room == TextRoom::Padded ? padded_piece_end_bits(text, at) : piece_end_bits(text, at);
        for (; stops != 0; stops &= stops - 1) {
            // Through `unsigned`: a count's widening then costs no instruction.
            std::size_t const i = at + static_cast<unsigned>(std::countr_zero(stops));
            // OPTIMIZATION: a space, the usual byte here, is told without the table.
            char const byte = text[i];
            std::uint8_t const byte_class
                = byte == ' ' ? std::uint8_t(white_space) : classes[static_cast<unsigned char>(byte)];
            if (byte_class == in_word) {
                continue;
            }
            if (byte_class == white_space) {
                emit_until(i);
                // OPTIMIZATION: an `emit` that takes it is given the space's byte as read here:
                // read again after the stores of a word's piece, which may alias the text, it
                // would be loaded once more.
                if constexpr (std::is_invocable_v<Emit&, std::size_t, std::size_t, bool, char>) {
                    emit(i, 1, true, byte);
                } else {
                    emit(i, 1, true);
                }
                word_start = i + 1;
                continue;
            }
            if (byte_class == past_ascii) {
                return false;
            }
            if (byte_class == nul) {
                end = i;
                emit_until(end);
                return true;
            }
            // A NUL after the byte reads as the end of the text, which it is.
            char previous = i > 0 ? text[i - 1] : '\0';
            char next = i + 1 < end ? text[i + 1] : '\0';
            if (byte_class == hyphen) {
                if (is_ascii_letter(previous) && is_ascii_letter(next)) {
                    emit_until(i + 1);
                }
            } else if (static_cast<unsigned char>(previous) > 0x20 && static_cast<unsigned char>(next) > 0x20) {
                emit_until(i + 1);
            }
        }
    }
    emit_until(end);
    return true;
}

}
