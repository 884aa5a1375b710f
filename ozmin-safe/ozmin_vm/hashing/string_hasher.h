#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ozmin-safe/ozmin_vm/hashing/hashing.h"

namespace ozmin::vm {

// The heap's string hash: a polynomial hash modulo p = 2^61 - 1 with a per-heap random
// base H, so that H(a||b) = H(a) * H^|b| + H(b) (mod p). One per heap, fixed at creation.
class StringHasher {
public:
    static constexpr uint64_t prime = (uint64_t(1) << 61) - 1;

    // Draws H and the table seed from the calling thread's random hash keys.
    static StringHasher create();
    // A hasher with a chosen base and seed (2 <= base <= 2^61 - 3).
    static StringHasher with_base_for_testing(uint64_t base, uint64_t seed);

    // (start * H^n + the hash of the bytes) mod p: the hash of a text whose hash is `start`
    // continued by `bytes`.
    uint64_t hash_bytes(uint64_t start, std::string_view bytes) const
    {
        // A short piece (the common append): one step, already reduced.
        if (bytes.size() < 8 && start < prime) {
            size_t n = bytes.size();
            return n == 0 ? start
                          : reduce_short(static_cast<unsigned __int128>(start) * m_small_powers[n]
                              + tail_sum(reinterpret_cast<uint8_t const*>(bytes.data()) + n, n));
        }
        return hash_long_bytes(start, bytes);
    }
    // H^n mod p.
    uint64_t power(uint64_t n) const;
    // H^n mod p for n of at most 8, from the table.
    uint64_t small_power(size_t n) const { return m_small_powers[n]; }
    // a * b mod p (both below p).
    static uint64_t mul_mod(uint64_t a, uint64_t b) { return reduce128(static_cast<unsigned __int128>(a) * b); }
    static uint64_t add_mod(uint64_t a, uint64_t b)
    {
        uint64_t s = a + b;
        return s >= prime ? s - prime : s;
    }
    // The string table's key of a text hash: SplitMix64 of (hash XOR seed).
    uint64_t table_key(uint64_t hash) const { return splitmix64_mix(hash ^ m_seed); }

    uint64_t base() const { return m_base; }
    uint64_t seed() const { return m_seed; }

private:
    StringHasher(uint64_t base, uint64_t seed);
    uint64_t hash_long_bytes(uint64_t start, std::string_view bytes) const;
    // x mod p for x below 2^125 or so: two folds leave at most 2^62, a third and a
    // subtraction finish.
    static uint64_t reduce128(unsigned __int128 x)
    {
        unsigned __int128 folded = (x & prime) + (x >> 61);
        uint64_t r = uint64_t((folded & prime) + (folded >> 61));
        r = (r & prime) + (r >> 61);
        return r >= prime ? r - prime : r;
    }
    // x mod p for x below 2^123 (a product of two values below p plus seven table entries):
    // one fold leaves less than 2^63, so the second fold and the subtraction take 64 bits.
    // OPTIMIZATION: the short piece of every append pays two folds in 64 bits, not three.
    static uint64_t reduce_short(unsigned __int128 x)
    {
        uint64_t const r = (uint64_t(x) & prime) + uint64_t(x >> 61);
        uint64_t const s = (r & prime) + (r >> 61);
        return s >= prime ? s - prime : s;
    }
    // T(w) of the eight bytes at `p`, read straight from memory (a load and an add a byte).
    uint64_t word_sum(uint8_t const* p) const
    {
        return m_tables[0][p[0]] + m_tables[1][p[1]] + m_tables[2][p[2]] + m_tables[3][p[3]] + m_tables[4][p[4]]
            + m_tables[5][p[5]] + m_tables[6][p[6]] + m_tables[7][p[7]];
    }
    // T' of the last n bytes (n below 8) before `end`: byte n - m takes table 8 - m. Unrolled
    // without a loop: the tail of every text pays it.
    uint64_t tail_sum(uint8_t const* end, size_t n) const
    {
        uint64_t sum = 0;
        switch (n) {
        case 7:
            sum += m_tables[1][end[-7]];
            [[fallthrough]];
        case 6:
            sum += m_tables[2][end[-6]];
            [[fallthrough]];
        case 5:
            sum += m_tables[3][end[-5]];
            [[fallthrough]];
        case 4:
            sum += m_tables[4][end[-4]];
            [[fallthrough]];
        case 3:
            sum += m_tables[5][end[-3]];
            [[fallthrough]];
        case 2:
            sum += m_tables[6][end[-2]];
            [[fallthrough]];
        case 1:
            sum += m_tables[7][end[-1]];
            break;
        default:
            break;
        }
        return sum; // Each entry is below p, so seven of them fit in 64 bits.
    }

    uint64_t m_base;
    uint64_t m_seed;
    // tables[j][v] = v * H^(7 - j) mod p.
    std::array<std::array<uint64_t, 256>, 8> m_tables;
    std::array<uint64_t, 9> m_small_powers; // H^0 .. H^8
    std::array<uint64_t, 64> m_square_powers; // H^(2^i)
    uint64_t m_h16, m_h24, m_h32;
};

}
