#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define OZMIN_STRING_SEARCH_AVX2 1
#endif

namespace ozmin::vm {

uint32_t wtf8_decode_at(std::string_view text, size_t offset)
{
    uint8_t lead = uint8_t(text[offset]);
    auto cont = [&](size_t k) { return uint32_t(uint8_t(text[offset + k]) & 0x3F); };
    if (lead < 0x80) {
        return lead;
    }
    if (lead < 0xE0) {
        return ((lead & 0x1F) << 6) | cont(1);
    }
    if (lead < 0xF0) {
        return ((lead & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    }
    return ((lead & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

namespace {

// How many bytes of `w` have their top bit set, the others clear: a byte sum by one multiply
// (no population-count instruction is assumed).
inline uint64_t high_bits_set(uint64_t w) { return ((w >> 7) * 0x0101010101010101) >> 56; }

}

uint64_t wtf8_units_before(std::string_view text, size_t bytes)
{
    // Every byte that is not a continuation byte starts one unit; a 4-byte lead starts two.
    uint64_t units = 0;
    auto const* p = reinterpret_cast<uint8_t const*>(text.data());
    size_t i = 0;
    constexpr uint64_t high = 0x8080808080808080;
    // A span of 1 to 7 bytes as one word, when the text goes on past them (short spans, as
    // between the pieces of a split): the bytes past the span are masked to zero, which
    // counts as neither kind.
    auto short_span = [&](size_t at) {
        uint64_t w;
        std::memcpy(&w, p + at, 8);
        w &= (uint64_t(1) << (8 * (bytes - at))) - 1;
        uint64_t continuation = w & ~(w << 1) & high;
        uint64_t four = w & (w << 1) & (w << 2) & (w << 3) & high;
        return (bytes - at) - high_bits_set(continuation) + high_bits_set(four);
    };
    if constexpr (std::endian::native == std::endian::little) {
        // OPTIMIZATION: a short span needs none of the block loops.
        if (bytes > 0 && bytes < 8 && text.size() >= 8) {
            return short_span(0);
        }
    }
#if defined(__SSE2__)
    // OPTIMIZATION: ASCII blocks first, 64 bytes at a time: there every byte is a unit.
    while (i + 64 <= bytes) {
        auto const* q = reinterpret_cast<__m128i const*>(p + i);
        __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
            _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
        if (_mm_movemask_epi8(any) != 0) {
            break;
        }
        i += 64;
    }
    units = i;
    // OPTIMIZATION: sixteen bytes at a time. As signed bytes, a continuation byte (0x80-0xBF)
    // is below -64 and a 4-byte lead (0xF0-0xF7) is negative and above -17; each lane counts
    // both for up to 255 blocks, then the lanes are summed.
    __m128i const continuation_below = _mm_set1_epi8(-64);
    __m128i const four_above = _mm_set1_epi8(-17);
    __m128i const zero = _mm_setzero_si128();
    while (i + 16 <= bytes) {
        size_t blocks = std::min<size_t>((bytes - i) / 16, 255);
        __m128i continuations = zero;
        __m128i fours = zero;
        for (size_t b = 0; b < blocks; ++b, i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i));
            continuations = _mm_sub_epi8(continuations, _mm_cmplt_epi8(v, continuation_below));
            fours = _mm_sub_epi8(fours, _mm_and_si128(_mm_cmpgt_epi8(v, four_above), _mm_cmplt_epi8(v, zero)));
        }
        __m128i c = _mm_sad_epu8(continuations, zero);
        __m128i f = _mm_sad_epu8(fours, zero);
        uint64_t lanes[4];
        std::memcpy(lanes, &c, 16);
        std::memcpy(lanes + 2, &f, 16);
        units += 16 * blocks - lanes[0] - lanes[1] + lanes[2] + lanes[3];
    }
#endif
    // OPTIMIZATION: eight bytes at a time; a continuation byte has its top bits 10, a 4-byte
    // lead its top four bits set.
    // ASCII runs 32 bytes at a time.
    for (; i + 32 <= bytes; i += 32) {
        uint64_t w[4];
        std::memcpy(w, p + i, 32);
        if (((w[0] | w[1] | w[2] | w[3]) & high) != 0) {
            break;
        }
        units += 32;
    }
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if ((w & high) == 0) {
            units += 8;
            continue;
        }
        uint64_t continuation = w & ~(w << 1) & high;
        uint64_t four = w & (w << 1) & (w << 2) & (w << 3) & high;
        units += 8 - high_bits_set(continuation) + high_bits_set(four);
    }
    if constexpr (std::endian::native == std::endian::little) {
        // OPTIMIZATION: the last 1 to 7 bytes as one word too.
        if (i < bytes && i + 8 <= text.size()) {
            return units + short_span(i);
        }
    }
    for (; i < bytes; ++i) {
        units += (p[i] & 0xC0) != 0x80;
        units += p[i] >= 0xF0;
    }
    return units;
}

Wtf8Position wtf8_position_of(std::string_view text, uint64_t units) { return wtf8_position_from(text, 0, 0, units); }

Wtf8Position wtf8_position_from(std::string_view text, size_t byte, uint64_t before, uint64_t units)
{
    auto const* p = reinterpret_cast<uint8_t const*>(text.data());
    size_t i = byte;
    uint64_t seen = before;
#if defined(__SSE2__)
    // OPTIMIZATION: sixteen bytes at a time while the position lies past them. As signed
    // bytes, a continuation byte (0x80-0xBF) is below -64 and a 4-byte lead (0xF0-0xF7) is
    // negative and above -17: each byte starts 1 - (continuation) + (4-byte lead) units.
    if (units - seen >= 8) {
        __m128i const continuation_below = _mm_set1_epi8(-64);
        __m128i const four_above = _mm_set1_epi8(-17);
        __m128i const zero = _mm_setzero_si128();
        __m128i const one = _mm_set1_epi8(1);
        while (i + 16 <= text.size()) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i));
            __m128i four = _mm_and_si128(_mm_cmpgt_epi8(v, four_above), _mm_cmplt_epi8(v, zero));
            __m128i starts = _mm_sub_epi8(_mm_add_epi8(one, _mm_cmplt_epi8(v, continuation_below)), four);
            __m128i sums = _mm_sad_epu8(starts, zero);
            uint64_t block = uint64_t(_mm_cvtsi128_si32(sums)) + uint64_t(_mm_extract_epi16(sums, 4));
            if (seen + block > units) {
                break;
            }
            seen += block;
            i += 16;
        }
    }
#endif
    // OPTIMIZATION: eight bytes at a time, as wtf8_units_before counts them.
    if (units - seen >= 4) {
        uint64_t const high = 0x8080808080808080;
        for (; i + 8 <= text.size(); i += 8) {
            uint64_t w = 0;
            std::memcpy(&w, p + i, 8);
            uint64_t block
                = 8 - high_bits_set(w & ~(w << 1) & high) + high_bits_set(w & (w << 1) & (w << 2) & (w << 3) & high);
            if (seen + block > units) {
                break;
            }
            seen += block;
        }
    }
    // A block may end inside a character that it counted.
    while (i < text.size() && (p[i] & 0xC0) == 0x80) {
        ++i;
    }
    // ASCII runs advance one unit a byte.
    while (seen < units && i < text.size()) {
        uint8_t lead = p[i];
        if (lead < 0x80) {
            ++i;
            ++seen;
            continue;
        }
        size_t width = wtf8_width(lead);
        if (width == 4) {
            if (seen + 1 == units) {
                return { i, true };
            }
            seen += 2;
        } else {
            ++seen;
        }
        i += width;
    }
    return { std::min(i, text.size()), false };
}

namespace {

#if defined(OZMIN_STRING_SEARCH_AVX2)
bool decode_has_avx2()
{
    static bool const has = __builtin_cpu_supports("avx2");
    return has;
}

// For each mask of the eight 16-bit lanes to keep: the byte shuffle that moves the kept lanes
// to the front, in order.
struct KeptLanes {
    alignas(16) uint8_t shuffle[256][16] {};

    constexpr KeptLanes()
    {
        for (unsigned mask = 0; mask < 256; ++mask) {
            unsigned to = 0;
            for (unsigned lane = 0; lane < 8; ++lane) {
                if (mask & (1u << lane)) {
                    shuffle[mask][2 * to] = uint8_t(2 * lane);
                    shuffle[mask][2 * to + 1] = uint8_t(2 * lane + 1);
                    ++to;
                }
            }
            for (unsigned byte = 2 * to; byte < 16; ++byte) {
                shuffle[mask][byte] = 0x80;
            }
        }
    }
};
constexpr KeptLanes kept_lanes;

// OPTIMIZATION: decodes from `i` (a character's first byte) eight bytes at a time while they
// are ASCII and two-byte forms: each byte that starts a character gives the unit of its lane,
// a lead joined with the next byte, and the lanes of the continuation bytes are shuffled out.
// A lead in the eighth byte takes the ninth with it, so that each eight start a character.
// Each step writes eight units from `out` on, of which it keeps as many as it decodes; it runs
// while 24 bytes are left, which hold at least 8 more units (a unit takes at most three
// bytes), so that nothing is written past the last unit. Gives where it stopped.
template<typename Unit>
__attribute__((target("avx2"))) size_t decode_short_forms(uint8_t const* bytes, size_t size, size_t i, Unit*& out)
{
    static_assert(sizeof(Unit) == 2);
    __m128i const zero = _mm_setzero_si128();
    while (i + 24 <= size) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes + i));
        // OPTIMIZATION: sixteen bytes at a time while 48 are left (which hold at least 16
        // units) and all sixteen are ASCII or two-byte forms: each half's lanes are kept as
        // eight bytes' are below, the high half's written right after the low half's kept
        // units. A lead in the sixteenth byte takes the seventeenth with it.
        if (i + 48 <= size
            && _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(x, _mm_set1_epi8(char(0xDF))), zero)) == 0xFFFF) {
            __m128i next = _mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes + i + 1));
            __m256i first = _mm256_cvtepu8_epi16(x);
            __m256i second = _mm256_cvtepu8_epi16(next);
            __m256i lead = _mm256_cmpgt_epi16(first, _mm256_set1_epi16(0xBF));
            __m256i pair = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(first, _mm256_set1_epi16(0x1F)), 6),
                _mm256_and_si256(second, _mm256_set1_epi16(0x3F)));
            __m256i value = _mm256_blendv_epi8(first, pair, lead);
            __m128i continuation
                = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80)));
            unsigned keep = ~unsigned(_mm_movemask_epi8(continuation)) & 0xFFFF;
            __m128i low_shuffle = _mm_load_si128(reinterpret_cast<__m128i const*>(kept_lanes.shuffle[keep & 0xFF]));
            __m128i high_shuffle = _mm_load_si128(reinterpret_cast<__m128i const*>(kept_lanes.shuffle[keep >> 8]));
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm256_castsi256_si128(value), low_shuffle));
            out += std::popcount(keep & 0xFF);
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm256_extracti128_si256(value, 1), high_shuffle));
            out += std::popcount(keep >> 8);
            i += 16 + ((unsigned(_mm256_movemask_epi8(lead)) >> 31) & 1);
            continue;
        }
        // A lead of a three- or four-byte form among the eight ends the run.
        __m128i short_form = _mm_cmpeq_epi8(_mm_subs_epu8(x, _mm_set1_epi8(char(0xDF))), zero);
        if ((_mm_movemask_epi8(short_form) & 0xFF) != 0xFF) {
            break;
        }
        __m128i first = _mm_unpacklo_epi8(x, zero);
        __m128i second = _mm_unpacklo_epi8(_mm_srli_si128(x, 1), zero);
        __m128i lead = _mm_cmpgt_epi16(first, _mm_set1_epi16(0xBF));
        __m128i pair = _mm_or_si128(
            _mm_slli_epi16(_mm_and_si128(first, _mm_set1_epi16(0x1F)), 6), _mm_and_si128(second, _mm_set1_epi16(0x3F)));
        __m128i value = _mm_blendv_epi8(first, pair, lead);
        __m128i continuation = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80)));
        unsigned keep = ~unsigned(_mm_movemask_epi8(continuation)) & 0xFF;
        __m128i shuffle = _mm_load_si128(reinterpret_cast<__m128i const*>(kept_lanes.shuffle[keep]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(value, shuffle));
        out += std::popcount(keep);
        i += 8 + ((unsigned(_mm_movemask_epi8(lead)) >> 15) & 1);
    }
    return i;
}
#endif

// The units of `text` written from `out` on (room for one a byte); the end of what was written.
template<typename Unit> Unit* decode_utf16(std::string_view text, Unit* out)
{
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    size_t const size = text.size();
    for (size_t i = 0; i < size;) {
        uint8_t lead = bytes[i];
        if (lead < 0x80) {
            // OPTIMIZATION: an ASCII run eight bytes at a time.
            for (; i + 8 <= size; i += 8, out += 8) {
                uint64_t word = 0;
                std::memcpy(&word, bytes + i, 8);
                if ((word & 0x8080808080808080) != 0) {
                    break;
                }
                for (size_t k = 0; k < 8; ++k) {
                    out[k] = Unit(uint8_t(word >> (8 * k)));
                }
            }
            while (i < size && bytes[i] < 0x80) {
                *out++ = bytes[i++];
            }
            continue;
        }
        if (lead < 0xE0 && i + 1 < size) {
#if defined(OZMIN_STRING_SEARCH_AVX2)
            if (i + 24 <= size && decode_has_avx2()) {
                size_t before = i;
                i = decode_short_forms(bytes, size, i, out);
                if (i != before) {
                    continue;
                }
            }
#endif
            // OPTIMIZATION: a run of two-byte forms (Cyrillic, Greek, Hebrew) decoded in place.
            do {
                *out++ = Unit(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
                i += 2;
            } while (i + 1 < size && ((lead = bytes[i]) & 0xE0) == 0xC0);
            continue;
        }
        uint32_t cp = wtf8_decode_at(text, i);
        i += wtf8_width(lead);
        if (cp >= 0x10000) {
            *out++ = Unit(0xD800 | ((cp - 0x10000) >> 10));
            *out++ = Unit(0xDC00 | (cp & 0x3FF));
        } else {
            *out++ = Unit(cp);
        }
    }
    return out;
}

}

std::vector<uint16_t> wtf8_to_utf16(std::string_view text)
{
    std::vector<uint16_t> units(text.size());
    units.resize(size_t(decode_utf16(text, units.data()) - units.data()));
    return units;
}

size_t wtf8_to_utf16(std::string_view text, char16_t* out) { return size_t(decode_utf16(text, out) - out); }

namespace {

bool ends_with_lead(std::string_view out)
{
    size_t n = out.size();
    return n >= 3 && uint8_t(out[n - 3]) == 0xED && (uint8_t(out[n - 2]) & 0xF0) == 0xA0;
}

bool starts_with_trail(std::string_view text)
{
    return text.size() >= 3 && uint8_t(text[0]) == 0xED && (uint8_t(text[1]) & 0xF0) == 0xB0;
}

void append_raw(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

}

void wtf8_append_code_point(std::string& out, uint32_t cp)
{
    if (cp >= 0xDC00 && cp <= 0xDFFF && ends_with_lead(out)) {
        uint32_t lead = wtf8_decode_at(out, out.size() - 3);
        out.resize(out.size() - 3);
        append_raw(out, 0x10000 + ((lead - 0xD800) << 10) + (cp - 0xDC00));
        return;
    }
    append_raw(out, cp);
}

void wtf8_append(std::string& out, std::string_view text)
{
    if (starts_with_trail(text) && ends_with_lead(out)) {
        wtf8_append_code_point(out, wtf8_decode_at(text, 0));
        text.remove_prefix(3);
    }
    out.append(text);
}

bool wtf8_has_surrogate(std::string_view text)
{
    auto const* p = reinterpret_cast<uint8_t const*>(text.data());
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (p[i] == 0xED && p[i + 1] >= 0xA0) {
            return true;
        }
    }
    return false;
}

bool wtf8_needs_unit_search(std::string_view needle) { return starts_with_trail(needle) || ends_with_lead(needle); }

namespace {

// The maximal suffix of `x` under the byte order (or its reverse) and its period; the
// suffix starts after the returned position (-1 for the whole needle).
int64_t maximal_suffix(uint8_t const* x, int64_t m, int64_t& period, bool reversed)
{
    int64_t ms = -1;
    int64_t j = 0;
    int64_t k = 1;
    period = 1;
    while (j + k < m) {
        uint8_t a = x[j + k];
        uint8_t b = x[ms + k];
        if (reversed ? a > b : a < b) {
            j += k;
            k = 1;
            period = j - ms;
        } else if (a == b) {
            if (k != period) {
                ++k;
            } else {
                j += period;
                k = 1;
            }
        } else {
            ms = j++;
            k = period = 1;
        }
    }
    return ms;
}

}

// The Two-Way matcher for needles of `long_needle` bytes or more, with a table of the shift
// that the window's last two bytes allow (as in Boyer-Moore-Horspool, over byte pairs: text
// of few letters repeats single bytes too often for long shifts) before each comparison.
// `suffix` is the start of the needle's right half, `period` its period.
constexpr int64_t long_needle = 8;

// The table index of a byte pair; pairs that share one get the shorter shift, which is safe.
inline uint8_t pair_hash(uint8_t a, uint8_t b) { return uint8_t((a << 3) ^ b); }

size_t two_way_long(
    uint8_t const* y, int64_t n, uint8_t const* x, int64_t m, int64_t j, int64_t suffix, int64_t period, bool periodic)
{
    // A window whose last pair is nowhere in the needle may still end with its first byte.
    // Shifts past 255 are cut to 255, which is safe and keeps the table small.
    uint8_t shift_table[256];
    std::memset(shift_table, int(std::min<int64_t>(m - 1, 255)), sizeof(shift_table));
    for (int64_t i = std::max<int64_t>(1, m - 256); i < m; ++i) {
        shift_table[pair_hash(x[i - 1], x[i])] = uint8_t(m - 1 - i);
    }
    // The window's next shift, 0 when its last byte matches the needle's (the comparisons
    // below take that byte as matched).
    auto shift_at = [&](int64_t at) -> int64_t {
        int64_t shift = shift_table[pair_hash(y[at + m - 2], y[at + m - 1])];
        return shift > 0 ? shift : y[at + m - 1] == x[m - 1] ? 0 : 1;
    };
    if (periodic) {
        // `memory`: how many bytes of the left half are known to match after a period shift.
        int64_t memory = 0;
        while (j <= n - m) {
            int64_t shift = shift_at(j);
            if (shift > 0) {
                memory = 0;
                j += shift;
                continue;
            }
            int64_t i = std::max(suffix, memory);
            while (i < m - 1 && x[i] == y[i + j]) {
                ++i;
            }
            if (i >= m - 1) {
                i = suffix - 1;
                while (memory < i + 1 && x[i] == y[i + j]) {
                    --i;
                }
                if (i + 1 < memory + 1) {
                    return size_t(j);
                }
                j += period;
                memory = m - period;
            } else {
                j += i - suffix + 1;
                memory = 0;
            }
        }
        return wtf8_npos;
    }
    period = std::max(suffix, m - suffix) + 1;
    while (j <= n - m) {
        int64_t shift = shift_at(j);
        if (shift > 0) {
            j += shift;
            continue;
        }
        int64_t i = suffix;
        while (i < m - 1 && x[i] == y[i + j]) {
            ++i;
        }
        if (i >= m - 1) {
            i = suffix - 1;
            while (i >= 0 && x[i] == y[i + j]) {
                --i;
            }
            if (i < 0) {
                return size_t(j);
            }
            j += period;
        } else {
            j += i - suffix + 1;
        }
    }
    return wtf8_npos;
}

size_t two_way_find(std::string_view haystack, std::string_view needle, size_t from)
{
    if (from > haystack.size()) {
        return wtf8_npos;
    }
    if (needle.empty()) {
        return from;
    }
    auto const* y = reinterpret_cast<uint8_t const*>(haystack.data());
    auto const* x = reinterpret_cast<uint8_t const*>(needle.data());
    int64_t n = int64_t(haystack.size());
    int64_t m = int64_t(needle.size());
    if (m > n - int64_t(from)) {
        return wtf8_npos;
    }
    // OPTIMIZATION: a one-byte needle is a memchr.
    if (m == 1) {
        void const* hit = std::memchr(y + from, x[0], size_t(n) - from);
        return hit == nullptr ? wtf8_npos : size_t(static_cast<uint8_t const*>(hit) - y);
    }
#if defined(__SSE2__)
    if (m < long_needle) {
        // OPTIMIZATION: a needle of 2 to 7 bytes: sixteen windows at a time are tested on
        // their first and last bytes, and only the candidates are compared whole, so a text
        // byte costs at most 7 comparisons.
        __m128i const first = _mm_set1_epi8(char(x[0]));
        __m128i const last = _mm_set1_epi8(char(x[m - 1]));
        int64_t j = int64_t(from);
        for (; j + m + 15 <= n; j += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(y + j));
            __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(y + j + m - 1));
            auto mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask != 0) {
                int64_t at = j + __builtin_ctz(mask);
                // A two-byte needle is whole in its first and last bytes.
                if (m == 2 || std::memcmp(y + at + 1, x + 1, size_t(m - 2)) == 0) {
                    return size_t(at);
                }
                mask &= mask - 1;
            }
        }
        for (; j <= n - m; ++j) {
            if (y[j] == x[0] && std::memcmp(y + j + 1, x + 1, size_t(m - 1)) == 0) {
                return size_t(j);
            }
        }
        return wtf8_npos;
    }
#endif
    int64_t p1 = 0;
    int64_t p2 = 0;
    int64_t s1 = maximal_suffix(x, m, p1, false);
    int64_t s2 = maximal_suffix(x, m, p2, true);
    int64_t ell = s1 > s2 ? s1 : s2;
    int64_t period = s1 > s2 ? p1 : p2;
    int64_t j = int64_t(from);
    if (m >= long_needle) {
        bool periodic = std::memcmp(x, x + period, size_t(ell + 1)) == 0;
        return two_way_long(y, n, x, m, j, ell + 1, period, periodic);
    }
    // The byte the right half starts with: its next occurrence bounds every shift.
    uint8_t anchor = x[ell + 1];
    auto skip_to_anchor = [&]() -> bool {
        if (j > n - m) {
            return false;
        }
        void const* hit = std::memchr(y + j + ell + 1, anchor, size_t(n - m - j + 1));
        if (hit == nullptr) {
            return false;
        }
        j = int64_t(static_cast<uint8_t const*>(hit) - y) - ell - 1;
        return true;
    };
    if (std::memcmp(x, x + period, size_t(ell + 1)) == 0) {
        // A periodic needle: remember how much of the left half is known to match.
        int64_t memory = -1;
        while (j <= n - m) {
            if (memory < 0 && !skip_to_anchor()) {
                return wtf8_npos;
            }
            int64_t i = std::max(ell, memory) + 1;
            while (i < m && x[i] == y[i + j]) {
                ++i;
            }
            if (i >= m) {
                i = ell;
                while (i > memory && x[i] == y[i + j]) {
                    --i;
                }
                if (i <= memory) {
                    return size_t(j);
                }
                j += period;
                memory = m - period - 1;
            } else {
                j += i - ell;
                memory = -1;
            }
        }
        return wtf8_npos;
    }
    period = std::max(ell + 1, m - ell - 1) + 1;
    while (j <= n - m) {
        if (!skip_to_anchor()) {
            return wtf8_npos;
        }
        int64_t i = ell + 2;
        while (i < m && x[i] == y[i + j]) {
            ++i;
        }
        if (i >= m) {
            i = ell;
            while (i >= 0 && x[i] == y[i + j]) {
                --i;
            }
            if (i < 0) {
                return size_t(j);
            }
            j += period;
        } else {
            j += i - ell;
        }
    }
    return wtf8_npos;
}

namespace {

// The offset of the first 64-byte block at or after `from` that holds `byte` or a non-ASCII
// byte (every byte before it is one unit), or the last offset from which no whole block is
// left.
size_t skip_ascii_blocks_without(std::string_view text, size_t from, char byte)
{
    size_t i = from;
#if defined(__SSE2__)
    __m128i const wanted = _mm_set1_epi8(byte);
    auto const* p = reinterpret_cast<uint8_t const*>(text.data());
    while (i + 64 <= text.size()) {
        auto const* q = reinterpret_cast<__m128i const*>(p + i);
        __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1);
        __m128i c = _mm_loadu_si128(q + 2), d = _mm_loadu_si128(q + 3);
        __m128i high = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        __m128i equal = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, wanted), _mm_cmpeq_epi8(b, wanted)),
            _mm_or_si128(_mm_cmpeq_epi8(c, wanted), _mm_cmpeq_epi8(d, wanted)));
        if (_mm_movemask_epi8(_mm_or_si128(high, equal)) != 0) {
            break;
        }
        i += 64;
    }
#else
    (void)text;
    (void)byte;
#endif
    return i;
}

#if defined(OZMIN_STRING_SEARCH_AVX2)
// The same, 32 bytes a load, on processors that have AVX2.
__attribute__((target("avx2"))) size_t skip_ascii_blocks_without_avx2(std::string_view text, size_t from, char byte)
{
    size_t i = from;
    __m256i const wanted = _mm256_set1_epi8(byte);
    auto const* p = reinterpret_cast<uint8_t const*>(text.data());
    // Two blocks a pass; the one-block loop then finds which stopped it.
    while (i + 128 <= text.size()) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + i + 32));
        __m256i c = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + i + 64));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + i + 96));
        __m256i high = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        __m256i equal = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, wanted), _mm256_cmpeq_epi8(b, wanted)),
            _mm256_or_si256(_mm256_cmpeq_epi8(c, wanted), _mm256_cmpeq_epi8(d, wanted)));
        if (_mm256_movemask_epi8(_mm256_or_si256(high, equal)) != 0) {
            break;
        }
        i += 128;
    }
    while (i + 64 <= text.size()) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + i + 32));
        __m256i stops = _mm256_or_si256(
            _mm256_or_si256(a, b), _mm256_or_si256(_mm256_cmpeq_epi8(a, wanted), _mm256_cmpeq_epi8(b, wanted)));
        if (_mm256_movemask_epi8(stops) != 0) {
            break;
        }
        i += 64;
    }
    return i;
}

bool has_avx2()
{
    static bool const has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

int64_t unit_index_of(std::string_view haystack, std::string_view needle, uint64_t from, bool backward)
{
    auto h = wtf8_to_utf16(haystack);
    auto n = wtf8_to_utf16(needle);
    if (n.size() > h.size()) {
        return -1;
    }
    uint64_t last = h.size() - n.size();
    if (!backward) {
        for (uint64_t i = from; i <= last; ++i) {
            if (std::equal(n.begin(), n.end(), h.begin() + int64_t(i))) {
                return int64_t(i);
            }
        }
        return -1;
    }
    for (uint64_t i = std::min(from, last) + 1; i-- > 0;) {
        if (std::equal(n.begin(), n.end(), h.begin() + int64_t(i))) {
            return int64_t(i);
        }
    }
    return -1;
}

}

int64_t wtf8_index_of(std::string_view haystack, std::string_view needle, uint64_t from_units)
{
    if (needle.empty()) {
        return int64_t(std::min(from_units, wtf8_units_before(haystack, haystack.size())));
    }
    if (wtf8_needs_unit_search(needle)) {
        return unit_index_of(haystack, needle, from_units, false);
    }
    Wtf8Position start = wtf8_position_of(haystack, from_units);
    size_t from = start.byte;
    uint64_t units = from_units;
    if (start.split) {
        // A byte match cannot start inside the pair; the next candidate follows it.
        from += 4;
        units += 1;
    } else if (from == haystack.size()) {
        units = wtf8_units_before(haystack, from);
        if (from_units < units) {
            units = from_units;
        }
    }
    size_t hit = wtf8_npos;
    if (needle.size() == 1) {
        // OPTIMIZATION: over ASCII text one pass looks for the byte and for a non-ASCII byte,
        // 64 bytes at a time; every byte it passes is one unit, so the count after the hit
        // starts at the first block holding either.
#if defined(OZMIN_STRING_SEARCH_AVX2)
        size_t i = has_avx2() ? skip_ascii_blocks_without_avx2(haystack, from, needle[0])
                              : skip_ascii_blocks_without(haystack, from, needle[0]);
#else
        size_t i = skip_ascii_blocks_without(haystack, from, needle[0]);
#endif
        units += i - from;
        from = i;
        // OPTIMIZATION: a one-byte needle is a memchr.
        void const* found
            = from < haystack.size() ? std::memchr(haystack.data() + from, needle[0], haystack.size() - from) : nullptr;
        hit = found == nullptr ? wtf8_npos : size_t(static_cast<char const*>(found) - haystack.data());
    } else {
        hit = two_way_find(haystack, needle, from);
    }
    if (hit == wtf8_npos) {
        return -1;
    }
    return int64_t(units + wtf8_units_before(haystack.substr(from), hit - from));
}

int64_t wtf8_last_index_of(std::string_view haystack, std::string_view needle, uint64_t from_units)
{
    if (wtf8_needs_unit_search(needle)) {
        return unit_index_of(haystack, needle, from_units, true);
    }
    if (needle.size() > haystack.size()) {
        return -1;
    }
    // The last start at or before the position: a start byte at or before its offset.
    Wtf8Position start = wtf8_position_of(haystack, from_units);
    size_t limit = std::min(start.byte, haystack.size() - needle.size());
    auto const* y = reinterpret_cast<uint8_t const*>(haystack.data());
    for (size_t i = limit + 1; i-- > 0;) {
        if ((y[i] & 0xC0) == 0x80) {
            continue;
        }
        if (std::memcmp(y + i, needle.data(), needle.size()) == 0) {
            return int64_t(wtf8_units_before(haystack, i));
        }
    }
    return -1;
}

}
