/*
 * Searches bytes or 16-bit code units for literal prefixes, for possible starts of a set of
 * literals, and for characters of a class given as ranges. Builders first turn a prefix, a literal
 * set or a bitmap into lanes and ranges, which the searches then read without changing. Vector
 * code compares a block at a time into a bit mask and takes the lowest set bit as the first hit;
 * scalar loops finish what is shorter than a block, with the same answer. A prefix candidate is
 * then checked in full, while an alternation hit stays a candidate. A search for one position
 * gives the end of its range when nothing is found.
 */
#include "ozmin-safe/quarrow/literal_search.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Says only that the compiler can build the AVX2 functions, which carry their own target attribute
// and so need no build flag. Whether the processor can run them is asked separately through
// `has_avx2`, and both must hold before one is entered.
#define QUARROW_AVX2 1
#endif

namespace quarrow {

namespace {

// A position that accepts a single unit holds it in both `a` and `b`. Byte subjects are compared
// after widening, so a prefix unit above 0xFF equals no byte instead of matching by its low half.
template<typename Unit> bool takes(PrefixUnit const& unit, Unit c) { return c == unit.a || c == unit.b; }

#if defined(__SSE2__)
// An unaligned load, since a search may begin at any position. It reads a full 16 bytes, so
// callers must first show that many remain.
inline __m128i load(void const* at) { return _mm_loadu_si128(static_cast<__m128i const*>(at)); }
#endif

// Whether the prefix occurs at `at`, with `room` units from there to the subject's end (at
// least the prefix's length).
template<typename Unit>
bool prefix_at(Unit const* at, std::size_t room, std::span<PrefixUnit const> prefix, PrefixProbe const& probe)
{
    // The first unit the scalar loop still has to compare. It stays 0 when the lane compare can't
    // be used, and the loop then checks the whole prefix.
    std::size_t i = 0;
#if defined(__SSE2__)
    // The load takes 16 bytes however short the prefix is, so that many must remain from `at`.
    // Near the subject's end the scalar loop does the work instead. The probe's lanes are read
    // with aligned loads, so `lane_a` and `lane_b` must stay aligned to 16 bytes.
    if (probe.care != 0 && room * sizeof(Unit) >= 16) {
        __m128i x = load(at);
        __m128i a = _mm_load_si128(reinterpret_cast<__m128i const*>(probe.lane_a));
        __m128i b = _mm_load_si128(reinterpret_cast<__m128i const*>(probe.lane_b));
        // Units compare whole: bytes of the two lanes must not mix within one unit.
        __m128i equal = sizeof(Unit) == 1 ? _mm_or_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(x, b))
                                          : _mm_or_si128(_mm_cmpeq_epi16(x, a), _mm_cmpeq_epi16(x, b));
        // Lanes past the prefix's end hold no unit of it, and `care` leaves them out. A three-byte
        // prefix has `care` 0b111, so whatever follows those three bytes in the subject can't
        // reject it.
        if ((unsigned(_mm_movemask_epi8(equal)) & probe.care) != probe.care) {
            return false;
        }
        // The lanes have settled the first `covered` units, so only the rest is compared one by
        // one. A prefix of 20 bytes has 16 covered and leaves 4 to the loop.
        i = probe.covered;
    }
#endif
    for (; i < prefix.size(); ++i) {
        if (!takes(prefix[i], at[i])) {
            return false;
        }
    }
    return true;
}

// Tries each start in turn and gives `length` when none fits. The bound is written as a sum
// because `length - prefix.size()` would wrap for a subject shorter than the prefix. It also gives
// `prefix_at` the room it asks for.
template<typename Unit>
std::size_t find_scalar(Unit const* data, std::size_t length, std::size_t from, std::span<PrefixUnit const> prefix,
    PrefixProbe const& probe)
{
    for (std::size_t at = from; at + prefix.size() <= length; ++at) {
        if (prefix_at(data + at, length - at, prefix, probe)) {
            return at;
        }
    }
    return length;
}

// How common a byte is in text (English words, digits, spaces and punctuation), 0 to 255: the
// screen tests the two positions whose units are rarest, so that fewer screened hits need a
// check. Only the speed depends on it.
struct Commonness {
    // Indexed by ASCII code and filled at compile time. Units outside ASCII don't reach it, as
    // `commonness` answers for them with a fixed 100.
    std::uint8_t of[128] {};

    constexpr Commonness()
    {
        // Letters from the most to the least common. The rank sets the score: `e` gets 250, `t`
        // 243 and `z` 250 - 25 * 7 = 75. All 26 scores fit a byte, and adding a letter to the
        // string would need the loop's bound changed too.
        char const by_letter[] = "etaoinshrdlcumwfgypbvkjxqz";
        for (auto& c : of) {
            // The score for whatever the later steps don't name, such as control characters and
            // rarer punctuation. It has to be set first, since those steps overwrite it.
            c = 40;
        }
        for (int rank = 0; rank < 26; ++rank) {
            auto lower = std::size_t(by_letter[rank]);
            of[lower] = std::uint8_t(250 - rank * 7);
            // The capital sits 32 below its small letter in ASCII and counts as a third as common,
            // so `E` gets 83 and `Z` 25. A capital in a prefix is therefore a likely choice for
            // the screen.
            of[lower - 32] = std::uint8_t(of[lower] / 3);
        }
        for (char c = '0'; c <= '9'; ++c) {
            of[std::size_t(c)] = 90;
        }
        for (char c : { '\n', '.', ',', '"', '\'' }) {
            of[std::size_t(c)] = 110;
        }
        of[std::size_t(' ')] = 255;
    }
};
constexpr Commonness commonness_table;

std::uint8_t commonness(char16_t unit) { return unit < 128 ? commonness_table.of[unit] : 100; }

}

namespace {

// The lanes of `PrefixProbe`.
void prefix_lanes(std::span<PrefixUnit const> prefix, int unit_bytes, PrefixProbe& probe)
{
    // The lanes hold at most 16 bytes: 16 positions of a byte prefix or 8 of a code unit prefix.
    // `prefix_at` compares the positions beyond them on its own.
    std::size_t covered = std::min<std::size_t>(prefix.size(), std::size_t(16 / unit_bytes));
    // Built aside and copied over only when every covered unit fits, so that giving up halfway
    // leaves `probe` as it was passed in.
    PrefixProbe made;
    unsigned const unit_limit = unit_bytes == 1 ? 0xFF : 0xFFFF;
    for (std::size_t i = 0; i < covered; ++i) {
        // A unit above 0xFF can't be written in a byte lane. Cutting it to its low byte would let
        // the lane compare accept a byte that `takes` refuses, so no lanes are made for such a
        // prefix.
        if (prefix[i].a > unit_limit || prefix[i].b > unit_limit) {
            return;
        }
        std::size_t byte = i * std::size_t(unit_bytes);
        if (unit_bytes == 1) {
            made.lane_a[byte] = std::uint8_t(prefix[i].a);
            made.lane_b[byte] = std::uint8_t(prefix[i].b);
        } else {
            // In the subject's byte order, which `memcpy` keeps.
            std::memcpy(&made.lane_a[byte], &prefix[i].a, 2);
            std::memcpy(&made.lane_b[byte], &prefix[i].b, 2);
        }
        // One mask bit for each byte the unit fills, to agree with the byte mask that `prefix_at`
        // takes from the compare. For code units, position 2 starts at byte 4 and adds 3 << 4 =
        // 0x30; three units together give 0x3F.
        made.care |= ((1u << unit_bytes) - 1) << byte;
    }
    probe.covered = std::uint32_t(covered);
    probe.care = made.care;
    std::copy(std::begin(made.lane_a), std::end(made.lane_a), probe.lane_a);
    std::copy(std::begin(made.lane_b), std::end(made.lane_b), probe.lane_b);
}

// The two screened positions of `PrefixProbe`, by how common each unit is.
template<typename Commonness> PrefixProbe prefix_positions(std::span<PrefixUnit const> prefix, Commonness const& common)
{
    // There are no two different positions to choose from, so the default probe stands.
    if (prefix.size() <= 1) {
        return {};
    }
    // A position that takes two units lets through the starts that either would, so their scores
    // add up. For `q` and `Q` that is 82 + 27 = 109, while `q` alone scores 82.
    auto score = [&](std::size_t i) {
        int s = common(prefix[i].a);
        return prefix[i].b == prefix[i].a ? s : s + common(prefix[i].b);
    };
    // The walk goes from the last position down and moves only to a strictly lower score, so equal
    // scores keep the later position. For `queue`, with scores 82, 166, 250, 166, 250, it passes
    // through 3 and ends at 0.
    std::size_t best = prefix.size() - 1;
    for (std::size_t i = prefix.size() - 1; i-- > 0;) {
        if (score(i) < score(best)) {
            best = i;
        }
    }
    // Must start at a position other than `best`, or the loop below could leave both screened
    // positions the same and the second compare would filter nothing. In `queue`, `best` is 0, so
    // this starts at 4 and then moves to 1.
    std::size_t second = best == 0 ? prefix.size() - 1 : 0;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (i != best && score(i) < score(second)) {
            second = i;
        }
    }
    // The lower position becomes `near` and the higher one `far`. Both lie inside the prefix, so a
    // block's loads reach no further than its starts moved by the prefix's last position, which
    // the block searches' bounds count on.
    return best < second ? PrefixProbe { std::uint32_t(best), std::uint32_t(second) }
                         : PrefixProbe { std::uint32_t(second), std::uint32_t(best) };
}

}

namespace {

// Completes a probe whose two positions are already chosen. `exact` is read from those positions
// alone: the rest of the prefix may still take two units anywhere, because `prefix_at` compares
// both. When it is set, the screens drop half of their compares.
PrefixProbe probe_of(std::span<PrefixUnit const> prefix, int unit_bytes, PrefixProbe probe)
{
    prefix_lanes(prefix, unit_bytes, probe);
    probe.exact
        = !prefix.empty() && prefix[probe.near].a == prefix[probe.near].b && prefix[probe.far].a == prefix[probe.far].b;
    return probe;
}

}

// The one `unit_bytes` must fit the subject searched: 1 for bytes, 2 for code units. It decides
// the layout of the lanes and of `care`, so a probe made for one kind gives wrong answers on the
// other.
PrefixProbe prefix_probe(std::span<PrefixUnit const> prefix, int unit_bytes)
{
    return probe_of(
        prefix, unit_bytes, prefix_positions(prefix, [](char16_t unit) -> int { return commonness(unit); }));
}

// Prefix units here are single bytes of encoded text. Bytes from 0xC0 up, which begin a multi-byte
// character, score 200, as text in one script repeats them; the following bytes, 0x80 to 0xBF,
// score 100. The screen thus favours the bytes that tell characters apart. The lanes are those of
// a byte subject.
PrefixProbe wtf8_prefix_probe(std::span<PrefixUnit const> prefix)
{
    auto byte_commonness = [](char16_t byte) -> int {
        return byte < 0x80 ? commonness(byte) : byte >= 0xC0 ? 200 : 100;
    };
    return probe_of(prefix, 1, prefix_positions(prefix, byte_commonness));
}

namespace {

// The screened search's blocks: each screens the starts [base, base + lanes) by the units at
// the two probe positions, and the screened starts at or after `at` are checked in order. The
// blocks move on from `from`, and a last block that would run past the subject's end is moved
// back to end at it, its starts before `at` left out, so that every start is screened once
// and nothing past the end is read. The subject holds at least `last` + `lanes` units from
// its start (`last` the prefix's last position).
template<typename Unit, typename Screen>
__attribute__((always_inline)) inline std::size_t find_by_blocks(Screen const& screen, Unit const* data,
    std::size_t length, std::size_t from, std::span<PrefixUnit const> prefix, PrefixProbe const& probe)
{
    constexpr std::size_t lanes = Screen::lanes;
    std::size_t const last = prefix.size() - 1;
    // The highest base whose loads stay inside the subject. With 16 lanes, a prefix of 3 and a
    // length of 40 it is 40 - 2 - 16 = 22, and that block's last start, 37, is also the last where
    // the prefix fits. The subtraction relies on the length the comment above asks for.
    std::size_t const final_base = length - last - lanes;
    // The first screened start of `mask` (starts from `base`) that the prefix takes, or none.
    auto check = [&](std::size_t base, std::uint64_t mask) {
        // Clearing the lowest set bit moves to the next candidate, so candidates come in rising
        // order and the first that passes is the leftmost match in the block.
        for (; mask != 0; mask &= mask - 1) {
            std::size_t candidate = base + Screen::lane_of(unsigned(__builtin_ctzll(mask)));
            if (prefix_at(data + candidate, length - candidate, prefix, probe)) {
                return candidate;
            }
        }
        return length;
    };
    std::size_t base = from;
    for (; base <= final_base; base += lanes) {
        if (std::uint64_t mask = screen.starts(data + base, probe); mask != 0) {
            if (std::size_t found = check(base, mask); found != length) {
                return found;
            }
        }
    }
    // The blocks ended exactly at the last possible start, so nothing is left to screen. Without
    // this test the skip below would be a full block, which for AVX2 means a shift by 64,
    // undefined for a 64-bit value.
    if (base == final_base + lanes) {
        return length;
    }
    // The last block, moved back to end at the subject's end: only its starts from `base` on
    // are new.
    return check(final_base, screen.starts(data + final_base, probe) & screen.from_lane(base - final_base));
}

// The search of `find_by_blocks` for every occurrence, one after another: after a hit the
// next search goes on in the same block from the hit's end, so that a hit costs its check and
// no new search. The blocks keep their places whatever the hits: a hit only masks off the
// starts it covers, so that the next block's screen waits for no check. `prefix` is not
// empty; the subject holds at least `last` + `lanes` units.
template<typename Unit, typename Screen>
__attribute__((always_inline)) inline std::size_t find_all_by_blocks(Screen const& screen, Unit const* data,
    std::size_t length, std::size_t from, std::span<PrefixUnit const> prefix, PrefixProbe const& probe, MatchRange* out,
    std::size_t count, std::size_t& next)
{
    constexpr std::size_t lanes = Screen::lanes;
    std::size_t const size = prefix.size();
    std::size_t const final_base = length - (size - 1) - lanes;
    std::size_t found = 0;
    // The starts of the block at `base` from `at` on (all of them when `at` is not inside it).
    auto from_start = [](std::size_t base, std::size_t at) {
        std::size_t skip = at > base ? at - base : 0;
        // A hit may cover the whole block, and a shift by 64 or more is undefined, so that case is
        // answered with no starts at all. With 16 byte lanes and a prefix of 4, a hit at 14 ends
        // at 18: nothing is left in block 0, and block 16 goes on from its start 2.
        return skip >= lanes ? 0 : Screen::from_lane(skip);
    };
    // Checks the screened starts of `mask` in the block at `base`; false when the batch is
    // full. `at` is the end of the last hit.
    std::size_t at = from;
    auto check = [&](std::size_t base, std::uint64_t mask) {
        while (mask != 0) {
            std::size_t candidate = base + Screen::lane_of(unsigned(__builtin_ctzll(mask)));
            // Cleared before the check, so that the `continue` for a failed candidate already has
            // the next one at the bottom of the mask.
            mask &= mask - 1;
            if (!prefix_at(data + candidate, length - candidate, prefix, probe)) {
                continue;
            }
            at = candidate + size;
            // Written before the count is compared, so `count` must be at least 1 on entry;
            // `find_prefix_all_in` turns a zero away.
            out[found++] = { std::uint32_t(candidate), std::uint32_t(at) };
            if (found == count) {
                return false;
            }
            // Drops candidates inside the hit just taken, so hits don't overlap. Searching `aa` in
            // `aaaa` gives 0 to 2 and 2 to 4, and the candidate at 1 is passed over.
            mask &= from_start(base, at);
        }
        return true;
    };
    std::size_t base = from;
    for (; base <= final_base; base += lanes) {
        // The mask with `at` handles a hit that ran on from an earlier block. It changes nothing
        // when the last hit ended at or before `base`.
        if (std::uint64_t mask = screen.starts(data + base, probe) & from_start(base, at); mask != 0) {
            if (!check(base, mask)) {
                next = at;
                return found;
            }
        }
    }
    // The last block, moved back to end at the subject's end: only its starts from `base` on
    // are new.
    if (base != final_base + lanes) {
        // Two limits apply to the moved-back block: starts before `base` were screened already,
        // and starts before `at` lie inside the last hit. Leaving out the first would report an
        // earlier hit again, and leaving out the second could report one that overlaps.
        std::uint64_t mask = screen.starts(data + final_base, probe) & Screen::from_lane(base - final_base)
            & from_start(final_base, at);
        if (!check(final_base, mask)) {
            next = at;
            return found;
        }
    }
    // The next batch goes on from the end of the last hit, or from `from` again when there was
    // none. A result below `count` is what tells the caller that the subject has been searched
    // through.
    next = at;
    return found;
}

#if defined(__SSE2__)
// Sixteen bytes of starts at once: a mask bit a start (for code units, the low bit of each
// unit's two).
// With `Exact`, each screened position takes one unit (its `a`).
template<typename Unit, bool Exact = false> struct Sse2Screen {
    // Counted in starts, not bytes: 16 for bytes and 8 for code units. Block steps and the length
    // a search needs both follow from it.
    static constexpr std::size_t lanes = 16 / sizeof(Unit);
    __m128i near_a, near_b, far_a, far_b;

    explicit Sse2Screen(std::span<PrefixUnit const> prefix, PrefixProbe const& probe)
    {
        near_a = splat(prefix[probe.near].a);
        near_b = splat(prefix[probe.near].b);
        far_a = splat(prefix[probe.far].a);
        far_b = splat(prefix[probe.far].b);
    }
    static __m128i splat(char16_t u) { return sizeof(Unit) == 1 ? _mm_set1_epi8(char(u)) : _mm_set1_epi16(short(u)); }
    static __m128i equal(__m128i x, __m128i y)
    {
        return sizeof(Unit) == 1 ? _mm_cmpeq_epi8(x, y) : _mm_cmpeq_epi16(x, y);
    }
    std::uint32_t starts(Unit const* at, PrefixProbe const& probe) const
    {
        __m128i near = load(at + probe.near);
        __m128i far = load(at + probe.far);
        __m128i hits = Exact ? _mm_and_si128(equal(near, near_a), equal(far, far_a))
                             : _mm_and_si128(_mm_or_si128(equal(near, near_a), equal(near, near_b)),
                                 _mm_or_si128(equal(far, far_a), equal(far, far_b)));
        // A matching code unit sets two neighbouring bits of the byte mask. 0x5555 keeps the even
        // ones, so each start has one bit and clearing the lowest bit moves on by a whole start.
        return std::uint32_t(_mm_movemask_epi8(hits)) & (sizeof(Unit) == 1 ? 0xFFFFu : 0x5555u);
    }
    // Lanes are turned into bits by the unit's size: lane 3 is bit 3 for bytes and bit 6 for code
    // units. `lane_of` goes the other way. The lane must be below `lanes` to keep the shift under
    // 64.
    static std::uint64_t from_lane(std::size_t lane) { return ~std::uint64_t(0) << (lane * sizeof(Unit)); }
    static std::size_t lane_of(unsigned bit) { return bit / sizeof(Unit); }
};
#endif

#if defined(QUARROW_AVX2)
// The same, sixty-four bytes of starts at once, on processors that have AVX2.
template<typename Unit, bool Exact = false> struct Avx2Screen {
    // Two halves: sixty-four bytes or thirty-two units at a time, so that the loop's own
    // instructions are paid once for both.
    static constexpr int halves = 2;
    static constexpr std::size_t lanes = 32 * halves / sizeof(Unit);
    __m256i near_a, near_b, far_a, far_b;

    __attribute__((target("avx2"))) explicit Avx2Screen(std::span<PrefixUnit const> prefix, PrefixProbe const& probe)
    {
        near_a = splat(prefix[probe.near].a);
        near_b = splat(prefix[probe.near].b);
        far_a = splat(prefix[probe.far].a);
        far_b = splat(prefix[probe.far].b);
    }
    __attribute__((target("avx2"))) static __m256i splat(char16_t u)
    {
        return sizeof(Unit) == 1 ? _mm256_set1_epi8(char(u)) : _mm256_set1_epi16(short(u));
    }
    __attribute__((target("avx2"))) static __m256i equal(__m256i x, __m256i y)
    {
        return sizeof(Unit) == 1 ? _mm256_cmpeq_epi8(x, y) : _mm256_cmpeq_epi16(x, y);
    }
    __attribute__((target("avx2"))) __m256i half(Unit const* at, PrefixProbe const& probe) const
    {
        __m256i near = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(at + probe.near));
        __m256i far = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(at + probe.far));
        if constexpr (Exact) {
            return _mm256_and_si256(equal(near, near_a), equal(far, far_a));
        }
        return _mm256_and_si256(_mm256_or_si256(equal(near, near_a), equal(near, near_b)),
            _mm256_or_si256(equal(far, far_a), equal(far, far_b)));
    }
    __attribute__((target("avx2"))) std::uint64_t starts(Unit const* at, PrefixProbe const& probe) const
    {
        // The intrinsic gives a signed int. Going through 32 unsigned bits first keeps a set top
        // bit from spreading over the upper half, which belongs to the second load.
        std::uint64_t bits = std::uint32_t(_mm256_movemask_epi8(half(at, probe)));
        if constexpr (halves == 2) {
            // The second half starts 32 bytes on, which is 32 bytes or 16 code units, so the step
            // is divided by the unit's size. Its bits go above the first half's, keeping
            // candidates in subject order.
            bits |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(half(at + 32 / sizeof(Unit), probe)))) << 32;
        }
        // Two mask bits a code unit: keep the low one of each.
        return sizeof(Unit) == 1 ? bits : bits & 0x5555555555555555u;
    }
    static std::uint64_t from_lane(std::size_t lane) { return ~std::uint64_t(0) << (lane * sizeof(Unit)); }
    static std::size_t lane_of(unsigned bit) { return bit / sizeof(Unit); }
};

// `find_by_blocks` is force-inlined here so that its loop is compiled with AVX2 along with the
// screen. The function itself stays out of line, which keeps those instructions behind the
// `has_avx2` test.
template<typename Unit>
__attribute__((target("avx2"), noinline)) std::size_t find_avx2(Unit const* data, std::size_t length, std::size_t from,
    std::span<PrefixUnit const> prefix, PrefixProbe const& probe)
{
    if (probe.exact) {
        return find_by_blocks(Avx2Screen<Unit, true>(prefix, probe), data, length, from, prefix, probe);
    }
    return find_by_blocks(Avx2Screen<Unit>(prefix, probe), data, length, from, prefix, probe);
}

template<typename Unit>
__attribute__((target("avx2"), noinline)) std::size_t find_all_avx2(Unit const* data, std::size_t length,
    std::size_t from, std::span<PrefixUnit const> prefix, PrefixProbe const& probe, MatchRange* out, std::size_t count,
    std::size_t& next)
{
    if (probe.exact) {
        return find_all_by_blocks(
            Avx2Screen<Unit, true>(prefix, probe), data, length, from, prefix, probe, out, count, next);
    }
    return find_all_by_blocks(Avx2Screen<Unit>(prefix, probe), data, length, from, prefix, probe, out, count, next);
}

// Read once at load time. Read before that (a search from another static initialiser), it
// is false and the search goes without AVX2, to the same answer.
bool const cpu_has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

bool has_avx2() { return cpu_has_avx2; }
#endif

// The search without AVX2, out of line so that the search's entry keeps no registers.
template<typename Unit>
__attribute__((noinline)) std::size_t find_without_avx2(Unit const* data, std::size_t length, std::size_t from,
    std::span<PrefixUnit const> prefix, PrefixProbe const& probe)
{
#if defined(__SSE2__)
    // One full block must fit, or `final_base` would wrap. For code units and a prefix of 3 that
    // means 2 + 8 = 10 units. The whole length counts, not what is left after `from`, because the
    // last block may reach back before `from`.
    if (length >= prefix.size() - 1 + Sse2Screen<Unit>::lanes) {
        if (probe.exact) {
            return find_by_blocks(Sse2Screen<Unit, true>(prefix, probe), data, length, from, prefix, probe);
        }
        return find_by_blocks(Sse2Screen<Unit>(prefix, probe), data, length, from, prefix, probe);
    }
#endif
    return find_scalar(data, length, from, prefix, probe);
}

// The search for every occurrence without AVX2, or over a subject shorter than a block: one
// search a hit.
template<typename Unit>
__attribute__((noinline)) std::size_t find_all_without_avx2(Unit const* data, std::size_t length, std::size_t from,
    std::span<PrefixUnit const> prefix, PrefixProbe const& probe, MatchRange* out, std::size_t count, std::size_t& next)
{
#if defined(__SSE2__)
    if (length >= prefix.size() - 1 + Sse2Screen<Unit>::lanes) {
        if (probe.exact) {
            return find_all_by_blocks(
                Sse2Screen<Unit, true>(prefix, probe), data, length, from, prefix, probe, out, count, next);
        }
        return find_all_by_blocks(Sse2Screen<Unit>(prefix, probe), data, length, from, prefix, probe, out, count, next);
    }
#endif
    std::size_t found = 0;
    next = from;
    while (found < count) {
        // `find_scalar` gives `length` for no match, and a real hit can't be there, since it needs
        // at least one unit before the end. Each round starts where the last hit ended, so hits
        // come in order and don't overlap.
        std::size_t at = next <= length ? find_scalar(data, length, next, prefix, probe) : length;
        if (at == length) {
            break;
        }
        next = at + prefix.size();
        out[found++] = { std::uint32_t(at), std::uint32_t(next) };
    }
    return found;
}

template<typename Unit>
inline std::size_t find_prefix_in(Unit const* data, std::size_t length, std::size_t from,
    std::span<PrefixUnit const> prefix, PrefixProbe const& probe)
{
    std::size_t count = prefix.size();
    // An empty prefix occurs at once wherever the search begins. It has to be answered here, since
    // the searches below work with `prefix.size() - 1`, which would wrap.
    if (count == 0) {
        return from;
    }
    // `from > length` is tested first, as the subtraction after it would wrap. The second test
    // establishes that at least one start is possible, which the block searches need for their
    // last block.
    if (from > length || length - from < count) {
        return length;
    }
#if defined(QUARROW_AVX2)
    // A subject too short for the 64-byte block can still be long enough for the 16-byte one, so
    // it goes on to the search without AVX2 and not straight to the scalar loop.
    if (length >= count - 1 + Avx2Screen<Unit>::lanes && has_avx2()) {
        return find_avx2(data, length, from, prefix, probe);
    }
#endif
    return find_without_avx2(data, length, from, prefix, probe);
}

}

// Makes the probe anew on each call. For repeated searches with one prefix, the overloads that
// take a probe save that work.
std::size_t find_prefix(std::span<std::uint8_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix)
{
    return find_prefix(subject, from, prefix, prefix_probe(prefix, 1));
}

std::size_t find_prefix(std::span<char16_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix)
{
    return find_prefix(subject, from, prefix, prefix_probe(prefix, 2));
}

std::size_t find_prefix(std::span<std::uint8_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix,
    PrefixProbe const& probe)
{
    return find_prefix_in(subject.data(), subject.size(), from, prefix, probe);
}

std::size_t find_prefix(
    std::span<char16_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix, PrefixProbe const& probe)
{
    return find_prefix_in(subject.data(), subject.size(), from, prefix, probe);
}

namespace {

template<typename Unit>
std::size_t find_prefix_all_in(Unit const* data, std::size_t length, std::size_t from,
    std::span<PrefixUnit const> prefix, PrefixProbe const& probe, MatchRange* out, std::size_t count, std::size_t& next)
{
    // Nothing can be found or stored, so `next` is left at `from`. The zero `count` must be
    // stopped here: the block search writes a hit before it compares the number found with
    // `count`.
    if (from > length || length - from < prefix.size() || count == 0) {
        next = from;
        return 0;
    }
#if defined(QUARROW_AVX2)
    if (length >= prefix.size() - 1 + Avx2Screen<Unit>::lanes && has_avx2()) {
        return find_all_avx2(data, length, from, prefix, probe, out, count, next);
    }
#endif
    return find_all_without_avx2(data, length, from, prefix, probe, out, count, next);
}

}

std::size_t find_prefix_all(std::span<std::uint8_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix,
    PrefixProbe const& probe, MatchRange* out, std::size_t count, std::size_t& next)
{
    return find_prefix_all_in(subject.data(), subject.size(), from, prefix, probe, out, count, next);
}

std::size_t find_prefix_all(std::span<char16_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix,
    PrefixProbe const& probe, MatchRange* out, std::size_t count, std::size_t& next)
{
    return find_prefix_all_in(subject.data(), subject.size(), from, prefix, probe, out, count, next);
}

// Turns a bitmap of the 128 ASCII codes into at most four ranges, each stored as its first byte
// and the distance to its last. The digits alone give first 48 and span 9. False means that the
// class is empty or needs a fifth range, and `ranges` is then empty in both cases.
bool byte_ranges_of(std::uint8_t const (&bitmap)[16], ByteRanges& ranges)
{
    ranges = {};
    for (unsigned c = 0; c < 128;) {
        if (!((bitmap[c >> 3] >> (c & 7)) & 1)) {
            ++c;
            continue;
        }
        unsigned first = c;
        while (c < 128 && ((bitmap[c >> 3] >> (c & 7)) & 1)) {
            ++c;
        }
        // Tested only when another range has really begun, so a class of exactly four ranges is
        // accepted. Clearing the result keeps a caller from using the first four as if they were
        // the whole class.
        if (ranges.count == 4) {
            ranges = {};
            return false;
        }
        // The value is repeated over the whole lane array, so that the vector code can load it
        // directly. The scalar code and `same_ranges` read only its first element.
        std::fill(std::begin(ranges.first[ranges.count]), std::end(ranges.first[ranges.count]), std::uint8_t(first));
        std::fill(
            std::begin(ranges.span[ranges.count]), std::end(ranges.span[ranges.count]), std::uint8_t(c - 1 - first));
        ++ranges.count;
    }
    return ranges.count != 0;
}

namespace {

#if defined(__SSE2__)
// A byte b lies in a range when (b - first) saturating-minus span is zero.
template<int Count>
std::size_t screen_class(
    std::uint8_t const* data, std::size_t at, std::size_t to, ByteRanges const& ranges, bool inside)
{
    __m128i first[Count];
    __m128i span[Count];
    for (int i = 0; i < Count; ++i) {
        first[i] = _mm_load_si128(reinterpret_cast<__m128i const*>(ranges.first[i]));
        span[i] = _mm_load_si128(reinterpret_cast<__m128i const*>(ranges.span[i]));
    }
    __m128i const zero = _mm_setzero_si128();
    // Searching for a byte outside the class is the same search with the mask turned over. Only
    // the low 16 bits are flipped, since higher ones would count as hits beyond the block.
    unsigned const flip = inside ? 0u : 0xFFFFu;
    for (; at + 16 <= to; at += 16) {
        __m128i b = load(data + at);
        // The subtraction wraps, so one unsigned compare tests both ends. For the digits, `5`
        // gives 53 - 48 = 5, within the span of 9; `/` gives 47 - 48 = 255 and fails. Bytes from
        // 0x80 up fail too, because the ranges end at 127 or below.
        __m128i in = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(b, first[0]), span[0]), zero);
        for (int i = 1; i < Count; ++i) {
            in = _mm_or_si128(in, _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(b, first[i]), span[i]), zero));
        }
        unsigned mask = unsigned(_mm_movemask_epi8(in)) ^ flip;
        if (mask != 0) {
            return at + std::size_t(__builtin_ctz(mask));
        }
    }
    return at;
}

// The same over code units: a unit at 128 or above lies in no range.
template<int Count>
std::size_t screen_unit_class(
    char16_t const* data, std::size_t at, std::size_t to, ByteRanges const& ranges, bool inside)
{
    __m128i first[Count];
    __m128i span[Count];
    for (int i = 0; i < Count; ++i) {
        // The byte ranges are widened to 16 bits from their first element. Loading the byte lanes
        // as they are would put the value in both halves of each unit.
        first[i] = _mm_set1_epi16(short(ranges.first[i][0]));
        span[i] = _mm_set1_epi16(short(ranges.span[i][0]));
    }
    __m128i const zero = _mm_setzero_si128();
    unsigned const flip = inside ? 0u : 0xFFFFu;
    for (; at + 8 <= to; at += 8) {
        __m128i u = load(data + at);
        __m128i in = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(u, first[0]), span[0]), zero);
        for (int i = 1; i < Count; ++i) {
            in = _mm_or_si128(in, _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(u, first[i]), span[i]), zero));
        }
        unsigned mask = unsigned(_mm_movemask_epi8(in)) ^ flip;
        if (mask != 0) {
            // Each unit has two mask bits here, and both are kept, so the bit number is halved to
            // get the unit.
            return at + std::size_t(__builtin_ctz(mask)) / 2;
        }
    }
    return at;
}
#endif

}

// Gives the first position in [`from`, `to`) whose unit is inside the ranges, or outside them when
// `inside` is false, and `to` if there is none. The number of ranges is a template argument so
// that the inner loop over them can be unrolled.
std::size_t find_unit_class(
    char16_t const* data, std::size_t from, std::size_t to, ByteRanges const& ranges, bool inside)
{
    std::size_t at = from;
#if defined(__SSE2__)
    switch (ranges.count) {
    case 1:
        at = screen_unit_class<1>(data, at, to, ranges, inside);
        break;
    case 2:
        at = screen_unit_class<2>(data, at, to, ranges, inside);
        break;
    case 3:
        at = screen_unit_class<3>(data, at, to, ranges, inside);
        break;
    default:
        at = screen_unit_class<4>(data, at, to, ranges, inside);
        break;
    }
    // The screen stops either at a hit or where fewer than 8 units remain. With 8 or more left it
    // must be a hit. Closer to the end the two can't be told apart, so the loop below tests from
    // there and accepts a hit at its first step.
    if (at + 8 <= to) {
        return at;
    }
#endif
    for (; at < to; ++at) {
        char16_t u = data[at];
        bool in = false;
        for (std::uint8_t i = 0; i < ranges.count; ++i) {
            in = in || char16_t(u - ranges.first[i][0]) <= ranges.span[i][0];
        }
        if (in == inside) {
            return at;
        }
    }
    return to;
}

// Collects the different beginnings, one or two units long, of all the literals. A screen whose
// `count` is 0 means that no screening is possible: there are no literals, one of them is empty
// and so fits anywhere, or there are too many beginnings.
AlternationScreen alternation_screen_of(std::vector<std::vector<PrefixUnit>> const& literals, int unit_bytes)
{
    AlternationScreen screen;
    if (literals.empty()) {
        return screen;
    }
    std::size_t shortest = SIZE_MAX;
    for (auto const& literal : literals) {
        shortest = std::min(shortest, literal.size());
    }
    if (shortest == 0) {
        return screen;
    }
    // One width serves all the terms, so a single one-unit literal brings the rest down to their
    // first unit. Reading a second unit for it would miss its occurrence at the subject's very
    // end.
    screen.width = shortest >= 2 ? 2 : 1;
    auto same = [](PrefixUnit const& x, PrefixUnit const& y) { return x.a == y.a && x.b == y.b; };
    for (auto const& literal : literals) {
        bool seen = false;
        for (std::uint8_t i = 0; i < screen.count && !seen; ++i) {
            // Literals with the same beginning share a term: `foo`, `fob` and `bar` need only `fo`
            // and `ba`. The second unit is compared only at width 2, since a literal may not have
            // one.
            seen = same(screen.first[i], literal[0]) && (screen.width == 1 || same(screen.second[i], literal[1]));
        }
        if (seen) {
            continue;
        }
        if (screen.count == AlternationScreen::max_terms) {
            // Dropping a beginning would make the search skip places where its literal occurs, so
            // the whole screen is given up instead.
            return {};
        }
        screen.first[screen.count] = literal[0];
        // At width 1 the first unit is stored twice. The loop below fills lanes for both positions
        // without asking the width, and the copy keeps `one_unit` a matter of the first unit
        // alone.
        screen.second[screen.count] = screen.width == 2 ? literal[1] : literal[0];
        ++screen.count;
    }
    screen.one_unit = true;
    for (std::uint8_t t = 0; t < screen.count; ++t) {
        PrefixUnit const* positions[2] = { &screen.first[t], &screen.second[t] };
        for (int p = 0; p < 2; ++p) {
            // Stays true only while each position of each term takes a single unit. The search can
            // then leave out the compare with the second alternative.
            screen.one_unit = screen.one_unit && positions[p]->a == positions[p]->b;
            char16_t units[2] = { positions[p]->a, positions[p]->b };
            for (int k = 0; k < 2; ++k) {
                for (int i = 0; i < 16; i += unit_bytes) {
                    // Repeats the unit over the 16-byte lane. With `unit_bytes` 1 a single byte of
                    // the 16-bit unit is copied, which is the low one on the little-endian
                    // processors that have the SSE2 search reading these lanes.
                    std::memcpy(&screen.lanes[p][t][k][i], &units[k], std::size_t(unit_bytes));
                }
            }
        }
    }
    return screen;
}

namespace {

// The scalar form of the screen: one term has to fit at all of its positions. At width 2 it reads
// `at[1]`, so the caller must leave one more unit before the end.
template<typename Unit> bool screen_passes(Unit const* at, AlternationScreen const& screen)
{
    for (std::uint8_t i = 0; i < screen.count; ++i) {
        if (takes(screen.first[i], at[0]) && (screen.width == 1 || takes(screen.second[i], at[1]))) {
            return true;
        }
    }
    return false;
}

#if defined(__SSE2__)
// Lanes of one unit size: bytes or code units.
template<typename Unit> struct Lanes;
template<> struct Lanes<std::uint8_t> {
    static constexpr std::size_t count = 16;
    static __m128i splat(char16_t u) { return _mm_set1_epi8(char(u)); }
    static __m128i equal(__m128i x, __m128i y) { return _mm_cmpeq_epi8(x, y); }
    static unsigned mask(__m128i in) { return unsigned(_mm_movemask_epi8(in)); }
    static unsigned lane(unsigned bit) { return bit; }
};
template<> struct Lanes<char16_t> {
    static constexpr std::size_t count = 8;
    static __m128i splat(char16_t u) { return _mm_set1_epi16(short(u)); }
    static __m128i equal(__m128i x, __m128i y) { return _mm_cmpeq_epi16(x, y); }
    // Two mask bits a unit: keep the low one of each.
    static unsigned mask(__m128i in) { return unsigned(_mm_movemask_epi8(in)) & 0x5555u; }
    static unsigned lane(unsigned bit) { return bit / 2; }
};

template<typename Unit, int Terms, int Width, bool OneUnit>
std::size_t screen_starts(Unit const* data, std::size_t at, std::size_t length, AlternationScreen const& screen)
{
    using L = Lanes<Unit>;
    auto lane = [&](int position, int term, int k) {
        return _mm_load_si128(reinterpret_cast<__m128i const*>(screen.lanes[position][term][k]));
    };
    auto takes_lanes = [&](__m128i x, int position, int term) {
        __m128i in = L::equal(x, lane(position, term, 0));
        return OneUnit ? in : _mm_or_si128(in, L::equal(x, lane(position, term, 1)));
    };
    // At width 2 the second load starts one unit later, so the block needs one unit more than its
    // lanes. The number of terms, the width and `one_unit` are all template arguments, which
    // leaves no choices inside this loop.
    for (; at + (Width - 1) + L::count <= length; at += L::count) {
        __m128i here = load(data + at);
        __m128i next = Width == 2 ? load(data + at + 1) : here;
        __m128i passes = _mm_setzero_si128();
        for (int t = 0; t < Terms; ++t) {
            __m128i term = takes_lanes(here, 0, t);
            if constexpr (Width == 2) {
                // Both units must fit the same term. Joining the positions across terms would let
                // `fo` and `ba` pass a start at `fa`.
                term = _mm_and_si128(term, takes_lanes(next, 1, t));
            }
            passes = _mm_or_si128(passes, term);
        }
        if (unsigned mask = L::mask(passes); mask != 0) {
            return at + L::lane(unsigned(__builtin_ctz(mask)));
        }
    }
    // The starts left over are tried one by one, stopping where the last unit of the screen would
    // fall past the end.
    for (; at + (Width - 1) < length; ++at) {
        if (screen_passes(data + at, screen)) {
            return at;
        }
    }
    return length;
}

template<typename Unit, int Width, bool OneUnit>
std::size_t screen_by_terms(Unit const* data, std::size_t at, std::size_t length, AlternationScreen const& screen)
{
    switch (screen.count) {
    case 1:
        return screen_starts<Unit, 1, Width, OneUnit>(data, at, length, screen);
    case 2:
        return screen_starts<Unit, 2, Width, OneUnit>(data, at, length, screen);
    case 3:
        return screen_starts<Unit, 3, Width, OneUnit>(data, at, length, screen);
    default:
        return screen_starts<Unit, 4, Width, OneUnit>(data, at, length, screen);
    }
}

template<typename Unit, int Width>
std::size_t screen_by_width(Unit const* data, std::size_t at, std::size_t length, AlternationScreen const& screen)
{
    return screen.one_unit ? screen_by_terms<Unit, Width, true>(data, at, length, screen)
                           : screen_by_terms<Unit, Width, false>(data, at, length, screen);
}
#endif

template<typename Unit>
std::size_t find_screened_in(Unit const* data, std::size_t from, std::size_t length, AlternationScreen const& screen)
{
    if (from >= length) {
        return length;
    }
#if defined(__SSE2__)
    return screen.width == 2 ? screen_by_width<Unit, 2>(data, from, length, screen)
                             : screen_by_width<Unit, 1>(data, from, length, screen);
#else
    for (std::size_t at = from; at + (screen.width - 1) < length; ++at) {
        if (screen_passes(data + at, screen)) {
            return at;
        }
    }
    return length;
#endif
}

}

// Gives the first start from `from` on where some term fits, or `length`. A start that is given
// has only its first one or two units tested, so a longer literal still has to be compared there.
// The screen must have been made with the same unit size and hold at least one term.
std::size_t find_screened(
    std::uint8_t const* data, std::size_t from, std::size_t length, AlternationScreen const& screen)
{
    return find_screened_in(data, from, length, screen);
}

std::size_t find_screened(char16_t const* data, std::size_t from, std::size_t length, AlternationScreen const& screen)
{
    return find_screened_in(data, from, length, screen);
}

bool same_ranges(ByteRanges const& a, ByteRanges const& b)
{
    if (a.count != b.count) {
        return false;
    }
    for (std::uint8_t i = 0; i < a.count; ++i) {
        // Comparing the first elements is enough, as `byte_ranges_of` fills each lane array with
        // one value. It also makes the ranges in rising order, so equal classes come out equal.
        if (a.first[i][0] != b.first[i][0] || a.span[i][0] != b.span[i][0]) {
            return false;
        }
    }
    return true;
}

// Built at the first call, which the language makes safe across threads, and shared by reference
// afterwards. It holds two ranges of one character each, 0x0A and 0x0D; U+2028 and U+2029 lie
// beyond the ASCII bitmap, so code unit subjects that need them use `find_line_terminator`.
ByteRanges const& line_terminator_ranges()
{
    static ByteRanges const ranges = [] {
        std::uint8_t bitmap[16] {};
        bitmap[0x0A >> 3] |= std::uint8_t(1u << (0x0A & 7));
        bitmap[0x0D >> 3] |= std::uint8_t(1u << (0x0D & 7));
        ByteRanges made;
        byte_ranges_of(bitmap, made);
        return made;
    }();
    return ranges;
}

std::size_t find_line_terminator(char16_t const* data, std::size_t from, std::size_t to)
{
    std::size_t at = from;
#if defined(__SSE2__)
    __m128i const lf = _mm_set1_epi16(0x0A);
    __m128i const cr = _mm_set1_epi16(0x0D);
    // U+2028 and U+2029 differ in the low bit only.
    __m128i const one = _mm_set1_epi16(1);
    __m128i const separators = _mm_set1_epi16(0x2029);
    auto terminators = [&](__m128i u) {
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(u, lf), _mm_cmpeq_epi16(u, cr)),
            _mm_cmpeq_epi16(_mm_or_si128(u, one), separators));
    };
    for (; at + 16 <= to; at += 16) {
        __m128i low = terminators(load(data + at));
        __m128i high = terminators(load(data + at + 8));
        // Each compare leaves 0xFFFF or 0 in a unit, and signed packing turns these into 0xFF and
        // 0 in order. The mask therefore has one bit for each of the sixteen units, and its bit
        // number needs no halving.
        if (unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, high))); mask != 0) {
            return at + std::size_t(__builtin_ctz(mask));
        }
    }
#endif
    for (; at < to; ++at) {
        char16_t u = data[at];
        if (u == 0x0A || u == 0x0D || (u | 1) == 0x2029) {
            return at;
        }
    }
    return to;
}

// The byte form of `find_unit_class`, with the same contract and blocks of 16.
std::size_t find_byte_class(
    std::uint8_t const* data, std::size_t from, std::size_t to, ByteRanges const& ranges, bool inside)
{
    std::size_t at = from;
#if defined(__SSE2__)
    switch (ranges.count) {
    case 1:
        at = screen_class<1>(data, at, to, ranges, inside);
        break;
    case 2:
        at = screen_class<2>(data, at, to, ranges, inside);
        break;
    case 3:
        at = screen_class<3>(data, at, to, ranges, inside);
        break;
    default:
        at = screen_class<4>(data, at, to, ranges, inside);
        break;
    }
    // With 16 bytes or more left this is a hit. A hit within the last 15 bytes goes on to the
    // loop, which tests that byte again and returns the same position.
    if (at + 16 <= to) {
        return at;
    }
#endif
    for (; at < to; ++at) {
        std::uint8_t b = data[at];
        bool in = false;
        for (std::uint8_t i = 0; i < ranges.count; ++i) {
            in = in || std::uint8_t(b - ranges.first[i][0]) <= ranges.span[i][0];
        }
        if (in == inside) {
            return at;
        }
    }
    return to;
}

namespace {

#if defined(__SSE2__)
// Bit i: byte i of the 64 at `data` lies in a range.
template<int Count> std::uint64_t classify_block(std::uint8_t const* data, ByteRanges const& ranges)
{
    __m128i first[Count];
    __m128i span[Count];
    for (int i = 0; i < Count; ++i) {
        first[i] = _mm_load_si128(reinterpret_cast<__m128i const*>(ranges.first[i]));
        span[i] = _mm_load_si128(reinterpret_cast<__m128i const*>(ranges.span[i]));
    }
    __m128i const zero = _mm_setzero_si128();
    std::uint64_t bits = 0;
    for (int part = 0; part < 4; ++part) {
        // Four loads make up the 64 bytes, and each one's 16 bits are shifted to its place, so
        // byte 20 is bit 4 of part 1 and ends up as bit 20.
        __m128i b = load(data + 16 * part);
        __m128i in = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(b, first[0]), span[0]), zero);
        for (int i = 1; i < Count; ++i) {
            in = _mm_or_si128(in, _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(b, first[i]), span[i]), zero));
        }
        bits |= std::uint64_t(unsigned(_mm_movemask_epi8(in))) << (16 * part);
    }
    return bits;
}
#endif

}

// Gives the class membership of up to 64 bytes from `base` on, bit i standing for byte `base + i`.
// `base` may not be past `length`, or the count of remaining bytes would wrap. Bits beyond the
// subject are zero.
std::uint64_t class_bits(std::uint8_t const* data, std::size_t length, std::size_t base, ByteRanges const& ranges)
{
    data += base;
    std::uint8_t tail[64];
    std::size_t present = length - base < 64 ? length - base : 64;
    if (present < 64) {
        // The last block: its bytes copied so that nothing past the subject is read.
        std::memcpy(tail, data, present);
        std::memset(tail + present, 0, 64 - present);
        data = tail;
    }
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    switch (ranges.count) {
    case 1:
        bits = classify_block<1>(data, ranges);
        break;
    case 2:
        bits = classify_block<2>(data, ranges);
        break;
    case 3:
        bits = classify_block<3>(data, ranges);
        break;
    default:
        bits = classify_block<4>(data, ranges);
        break;
    }
#else
    for (std::size_t i = 0; i < 64; ++i) {
        bool in = false;
        for (std::uint8_t r = 0; r < ranges.count; ++r) {
            in = in || std::uint8_t(data[i] - ranges.first[r][0]) <= ranges.span[r][0];
        }
        bits |= std::uint64_t(in) << i;
    }
#endif
    if (present < 64) {
        // The padding bytes are zero, and a class may contain zero, so their bits are removed.
        // With length 70 and base 64, 6 bytes are present and the mask is 0x3F. A full block has
        // to skip this, since a shift by 64 is undefined.
        bits &= (std::uint64_t(1) << present) - 1;
    }
    return bits;
}

// Sorts the ranges and splits them into a few that are tried on each block and the rest, tried
// only when a unit is high enough to need them. It must run before the ranges reach the vector
// classifiers, which choose their form by `exact` and `rare_from`.
void screen_unit_ranges(UnitRanges& ranges)
{
    // Insertion sort by first unit: at most twelve ranges.
    UnitRanges sorted;
    sorted.count = ranges.count;
    for (std::uint8_t i = 0; i < ranges.count; ++i) {
        std::uint8_t at = i;
        while (at > 0 && sorted.first[at - 1] > ranges.first[i]) {
            sorted.first[at] = sorted.first[at - 1];
            sorted.span[at] = sorted.span[at - 1];
            --at;
        }
        sorted.first[at] = ranges.first[i];
        sorted.span[at] = ranges.span[i];
    }
    // Up to four ranges are all exact. With more, only the first three that start below 0x100 are.
    // Firsts of 0x09, 0x20, 0xA0, 0x1680 and 0x2000 give `exact` 3 and `rare_from` 0x1680, so a
    // block of units below 0x1680 costs three range tests.
    std::uint8_t exact = sorted.count;
    if (sorted.count > 4) {
        exact = 0;
        while (exact < 3 && sorted.first[exact] < 0x100) {
            ++exact;
        }
    }
    sorted.exact = exact;
    // Every range past the exact ones starts at `rare_from` or above; with none, only U+FFFF is
    // tried against them all, which answers the same.
    sorted.rare_from = exact < sorted.count ? sorted.first[exact] : 0xFFFF;
    ranges = sorted;
}

namespace {

// Wrapping subtraction tests both ends of a range in one compare, as in the vector code. It needs
// no sorting and looks at all the ranges, so it can serve as the scalar answer beside either
// classifier form.
bool unit_inside(UnitRanges const& ranges, char16_t u)
{
    bool in = false;
    for (std::uint8_t i = 0; i < ranges.count; ++i) {
        in = in || char16_t(u - ranges.first[i]) <= ranges.span[i];
    }
    return in;
}

bool byte_inside(ByteRanges const& ranges, std::uint8_t b)
{
    bool in = false;
    for (std::uint8_t i = 0; i < ranges.count; ++i) {
        in = in || std::uint8_t(b - ranges.first[i][0]) <= ranges.span[i][0];
    }
    return in;
}

#if defined(__SSE2__)
// 0xFFFF for each of the eight units of `u` that lies in one of the ranges.
inline __m128i units_in(__m128i u, __m128i const* first, __m128i const* span, int count)
{
    __m128i const zero = _mm_setzero_si128();
    __m128i in = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(u, first[0]), span[0]), zero);
    for (int i = 1; i < count; ++i) {
        in = _mm_or_si128(in, _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(u, first[i]), span[i]), zero));
    }
    return in;
}

// The ranges of `UnitRanges` as sixteen-unit masks: the exact ones (`Exact` of them) held in
// registers, every range made when a unit at `rare_from` or above turns up.
template<int Exact, bool Rare> class UnitClassifier {
public:
    // Keeps a reference to `ranges`, so they must outlive the classifier. The exact ranges are
    // spread over lanes here, once for a whole search.
    explicit UnitClassifier(UnitRanges const& ranges)
        : m_ranges(ranges)
    {
        for (int i = 0; i < Exact; ++i) {
            m_first[i] = _mm_set1_epi16(short(ranges.first[i]));
            m_span[i] = _mm_set1_epi16(short(ranges.span[i]));
        }
        // u >= rare_from exactly when rare_from - u (saturating) is zero.
        m_rare = _mm_set1_epi16(short(ranges.rare_from));
    }

    // Bit i: unit i of the sixteen at `data` lies in a range.
    unsigned mask16(char16_t const* data) const
    {
        __m128i low = load(data);
        __m128i high = load(data + 8);
        if constexpr (Rare) {
            __m128i const zero = _mm_setzero_si128();
            __m128i rare = _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(m_rare, low), zero),
                _mm_cmpeq_epi16(_mm_subs_epu16(m_rare, high), zero));
            if (_mm_movemask_epi8(rare) != 0) [[unlikely]] {
                // One unit at `rare_from` or above sends the whole block of sixteen here, and the
                // answer covers every range, the exact ones too. Below it the exact ranges are
                // enough, because the sorted order puts the start of each other range at
                // `rare_from` or later.
                return all_ranges(low, high);
            }
        }
        if constexpr (Exact == 0) {
            return 0;
        } else {
            __m128i in_low = units_in(low, m_first, m_span, Exact);
            __m128i in_high = units_in(high, m_first, m_span, Exact);
            return unsigned(_mm_movemask_epi8(_mm_packs_epi16(in_low, in_high)));
        }
    }

    bool inside(char16_t u) const { return unit_inside(m_ranges, u); }

private:
    unsigned all_ranges(__m128i low, __m128i high) const
    {
        // `units_in` reads its first range without looking at the count. With no ranges that would
        // be an all-zero one, which matches the unit 0.
        if (m_ranges.count == 0) {
            return 0;
        }
        __m128i first[UnitRanges::max_count] {};
        __m128i span[UnitRanges::max_count] {};
        for (int i = 0; i < m_ranges.count; ++i) {
            first[i] = _mm_set1_epi16(short(m_ranges.first[i]));
            span[i] = _mm_set1_epi16(short(m_ranges.span[i]));
        }
        __m128i in_low = units_in(low, first, span, m_ranges.count);
        __m128i in_high = units_in(high, first, span, m_ranges.count);
        return unsigned(_mm_movemask_epi8(_mm_packs_epi16(in_low, in_high)));
    }

    UnitRanges const& m_ranges;
    // An array can't have length zero, so one unused element stays when there are no exact ranges.
    __m128i m_first[Exact > 0 ? Exact : 1];
    __m128i m_span[Exact > 0 ? Exact : 1];
    __m128i m_rare;
};

// The byte ranges as sixteen-byte masks.
template<int Count> class ByteClassifier {
public:
    explicit ByteClassifier(ByteRanges const& ranges)
        : m_ranges(ranges)
    {
        for (int i = 0; i < Count; ++i) {
            m_first[i] = _mm_load_si128(reinterpret_cast<__m128i const*>(ranges.first[i]));
            m_span[i] = _mm_load_si128(reinterpret_cast<__m128i const*>(ranges.span[i]));
        }
    }

    // Bit i tells whether byte i lies in a range, the same contract as the unit classifier's. That
    // lets `run_by` serve both kinds of subject.
    unsigned mask16(std::uint8_t const* data) const
    {
        __m128i const zero = _mm_setzero_si128();
        __m128i b = load(data);
        __m128i in = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(b, m_first[0]), m_span[0]), zero);
        for (int i = 1; i < Count; ++i) {
            in = _mm_or_si128(in, _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(b, m_first[i]), m_span[i]), zero));
        }
        return unsigned(_mm_movemask_epi8(in));
    }

    bool inside(std::uint8_t b) const { return byte_inside(m_ranges, b); }

private:
    ByteRanges const& m_ranges;
    __m128i m_first[Count];
    __m128i m_span[Count];
};

// `find_run` by a classifier of sixteen units at a time.
template<typename Unit, typename Classifier>
std::size_t run_by(Classifier const& classes, Unit const* data, std::size_t from, std::size_t to, std::size_t& begin)
{
    std::size_t at = from;
    for (;; at += 16) {
        if (at + 16 > to) {
            // Fewer than sixteen units remain and no run has begun yet, so both ends are found one
            // by one. With no unit inside, `begin` and the result are both `to`, an empty run.
            while (at < to && !classes.inside(data[at])) {
                ++at;
            }
            begin = at;
            while (at < to && classes.inside(data[at])) {
                ++at;
            }
            return at;
        }
        unsigned inside = classes.mask16(data + at);
        if (inside != 0) {
            unsigned first = unsigned(__builtin_ctz(inside));
            begin = at + first;
            // Finds the first unit outside the class after the run's start. With bits 3, 4 and 5
            // set, `first` is 3 and the lowest bit left here is 6, so the run is `at + 3` to `at +
            // 6`. The units before `first` are also outside and must be masked off, or they would
            // end the run before it began.
            unsigned ends = ~inside & (0xFFFFu << first) & 0xFFFFu;
            if (ends != 0) {
                return at + std::size_t(__builtin_ctz(ends));
            }
            // The run reaches the end of this block, so the next loop goes on from the block after
            // it and looks only for the end.
            break;
        }
    }
    for (at += 16; at + 16 <= to; at += 16) {
        // The complement also sets the bits above the sixteen in use. Without the mask, a block
        // wholly inside the run would seem to end it.
        unsigned ends = ~classes.mask16(data + at) & 0xFFFFu;
        if (ends != 0) {
            return at + std::size_t(__builtin_ctz(ends));
        }
    }
    while (at < to && classes.inside(data[at])) {
        ++at;
    }
    return at;
}

// The first position in [from, to) whose unit is inside (or outside) the classes, or `to`.
template<typename Unit, typename Classifier>
std::size_t find_by(Classifier const& classes, Unit const* data, std::size_t from, std::size_t to, bool inside)
{
    // Asking for a unit outside the class turns the sixteen mask bits over, so one loop does both
    // searches.
    unsigned const flip = inside ? 0u : 0xFFFFu;
    std::size_t at = from;
    for (; at + 16 <= to; at += 16) {
        unsigned mask = classes.mask16(data + at) ^ flip;
        if (mask != 0) {
            return at + std::size_t(__builtin_ctz(mask));
        }
    }
    while (at < to && classes.inside(data[at]) != inside) {
        ++at;
    }
    return at;
}

// Calls `f` with the unit classifier of `ranges`.
template<typename F> decltype(auto) with_unit_classifier(UnitRanges const& ranges, F&& f)
{
    // Screened ranges that are all exact need no look at the rare units.
    if (ranges.exact == ranges.count && ranges.rare_from == 0xFFFF && ranges.count > 0) {
        // Each case makes a different classifier type, and `f` is compiled for each, so the range
        // count is fixed inside its loop. All the calls must give the same return type.
        switch (ranges.exact) {
        case 1:
            return f(UnitClassifier<1, false>(ranges));
        case 2:
            return f(UnitClassifier<2, false>(ranges));
        case 3:
            return f(UnitClassifier<3, false>(ranges));
        default:
            return f(UnitClassifier<4, false>(ranges));
        }
    }
    // Reached when some ranges are not exact, and also when there are none at all. The empty class
    // then has `exact` 0 and answers zero for each block.
    switch (ranges.exact) {
    case 0:
        return f(UnitClassifier<0, true>(ranges));
    case 1:
        return f(UnitClassifier<1, true>(ranges));
    case 2:
        return f(UnitClassifier<2, true>(ranges));
    case 3:
        return f(UnitClassifier<3, true>(ranges));
    default:
        return f(UnitClassifier<4, true>(ranges));
    }
}
#endif

}

// The code unit form of `class_bits`: bit i stands for the unit at `base + i`, and `base` may not
// be past `length`. `ranges` should have been through `screen_unit_ranges`.
std::uint64_t class_bits(char16_t const* data, std::size_t length, std::size_t base, UnitRanges const& ranges)
{
    data += base;
    char16_t tail[64];
    std::size_t present = length - base < 64 ? length - base : 64;
    if (present < 64) {
        // The last block: its units copied so that nothing past the subject is read.
        std::memcpy(tail, data, present * sizeof(char16_t));
        std::fill(tail + present, tail + 64, char16_t(0));
        data = tail;
    }
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    bits = with_unit_classifier(ranges, [&](auto const& classes) {
        std::uint64_t made = 0;
        for (int part = 0; part < 4; ++part) {
            made |= std::uint64_t(classes.mask16(data + 16 * part)) << (16 * part);
        }
        return made;
    });
#else
    for (std::size_t i = 0; i < 64; ++i) {
        bits |= std::uint64_t(unit_inside(ranges, data[i])) << i;
    }
#endif
    if (present < 64) {
        // Padding units are zero and may belong to the class, so only the bits of units really
        // present are kept.
        bits &= (std::uint64_t(1) << present) - 1;
    }
    return bits;
}

// Gives the first position from `from` on whose unit is inside the ranges, or outside them when
// `inside` is false, and `to` if there is none. Unlike `find_unit_class` it takes ranges over all
// 16-bit units.
std::size_t find_unit_ranges(
    char16_t const* data, std::size_t from, std::size_t to, UnitRanges const& ranges, bool inside)
{
#if defined(__SSE2__)
    return with_unit_classifier(ranges, [&](auto const& classes) { return find_by(classes, data, from, to, inside); });
#else
    while (from < to && unit_inside(ranges, data[from]) != inside) {
        ++from;
    }
    return from;
#endif
}

// Finds the first longest stretch of units inside the ranges: its start goes to `begin` and its
// end is returned. When there is none, both are `to`. One pass does the work of two searches,
// since the block that holds the start often holds the end as well.
std::size_t find_run(
    char16_t const* data, std::size_t from, std::size_t to, UnitRanges const& ranges, std::size_t& begin)
{
#if defined(__SSE2__)
    return with_unit_classifier(ranges, [&](auto const& classes) { return run_by(classes, data, from, to, begin); });
#else
    begin = find_unit_ranges(data, from, to, ranges, true);
    return find_unit_ranges(data, begin, to, ranges, false);
#endif
}

// The same for bytes, with ranges as `byte_ranges_of` makes them. A caller goes on to the next run
// by passing the returned end as `from`.
std::size_t find_run(
    std::uint8_t const* data, std::size_t from, std::size_t to, ByteRanges const& ranges, std::size_t& begin)
{
#if defined(__SSE2__)
    switch (ranges.count) {
    case 1:
        return run_by(ByteClassifier<1>(ranges), data, from, to, begin);
    case 2:
        return run_by(ByteClassifier<2>(ranges), data, from, to, begin);
    case 3:
        return run_by(ByteClassifier<3>(ranges), data, from, to, begin);
    default:
        return run_by(ByteClassifier<4>(ranges), data, from, to, begin);
    }
#else
    begin = find_byte_class(data, from, to, ranges, true);
    return find_byte_class(data, begin, to, ranges, false);
#endif
}

}
