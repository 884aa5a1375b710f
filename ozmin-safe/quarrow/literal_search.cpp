#include "ozmin-safe/quarrow/literal_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarrow {

namespace {

template<typename Unit> bool takes(PrefixUnit const& unit, Unit c) { return c == unit.a || c == unit.b; }

template<typename Unit> bool prefix_at(Unit const* at, std::span<PrefixUnit const> prefix)
{
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (!takes(prefix[i], at[i])) {
            return false;
        }
    }
    return true;
}

template<typename Unit>
std::size_t find_scalar(Unit const* data, std::size_t length, std::size_t from, std::span<PrefixUnit const> prefix)
{
    for (std::size_t at = from; at + prefix.size() <= length; ++at) {
        if (prefix_at(data + at, prefix)) {
            return at;
        }
    }
    return length;
}

#if defined(__SSE2__)
inline __m128i load(void const* at) { return _mm_loadu_si128(static_cast<__m128i const*>(at)); }
#endif

}

std::size_t find_prefix(std::span<std::uint8_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix)
{
    std::uint8_t const* data = subject.data();
    std::size_t length = subject.size();
    std::size_t count = prefix.size();
    if (count == 0) {
        return from;
    }
    if (from > length || length - from < count) {
        return length;
    }
    std::size_t at = from;
#if defined(__SSE2__)
    std::size_t last = count - 1;
    __m128i const first_a = _mm_set1_epi8(char(prefix[0].a));
    __m128i const first_b = _mm_set1_epi8(char(prefix[0].b));
    __m128i const last_a = _mm_set1_epi8(char(prefix[last].a));
    __m128i const last_b = _mm_set1_epi8(char(prefix[last].b));
    // Blocks of sixteen starts whose last positions lie inside the subject.
    for (; at + last + 16 <= length; at += 16) {
        __m128i head = load(data + at);
        __m128i tail = load(data + at + last);
        __m128i hits = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(head, first_a), _mm_cmpeq_epi8(head, first_b)),
            _mm_or_si128(_mm_cmpeq_epi8(tail, last_a), _mm_cmpeq_epi8(tail, last_b)));
        auto mask = unsigned(_mm_movemask_epi8(hits));
        while (mask != 0) {
            std::size_t candidate = at + std::size_t(__builtin_ctz(mask));
            if (prefix_at(data + candidate, prefix)) {
                return candidate;
            }
            mask &= mask - 1;
        }
    }
#endif
    return find_scalar(data, length, at, prefix);
}

std::size_t find_prefix(std::span<char16_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix)
{
    char16_t const* data = subject.data();
    std::size_t length = subject.size();
    std::size_t count = prefix.size();
    if (count == 0) {
        return from;
    }
    if (from > length || length - from < count) {
        return length;
    }
    std::size_t at = from;
#if defined(__SSE2__)
    std::size_t last = count - 1;
    __m128i const first_a = _mm_set1_epi16(short(prefix[0].a));
    __m128i const first_b = _mm_set1_epi16(short(prefix[0].b));
    __m128i const last_a = _mm_set1_epi16(short(prefix[last].a));
    __m128i const last_b = _mm_set1_epi16(short(prefix[last].b));
    for (; at + last + 8 <= length; at += 8) {
        __m128i head = load(data + at);
        __m128i tail = load(data + at + last);
        __m128i hits = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi16(head, first_a), _mm_cmpeq_epi16(head, first_b)),
            _mm_or_si128(_mm_cmpeq_epi16(tail, last_a), _mm_cmpeq_epi16(tail, last_b)));
        // Two mask bits a unit: keep the low one of each.
        auto mask = unsigned(_mm_movemask_epi8(hits)) & 0x5555u;
        while (mask != 0) {
            std::size_t candidate = at + std::size_t(__builtin_ctz(mask)) / 2;
            if (prefix_at(data + candidate, prefix)) {
                return candidate;
            }
            mask &= mask - 1;
        }
    }
#endif
    return find_scalar(data, length, at, prefix);
}

}
