#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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
    uint64_t hash_bytes(uint64_t start, std::string_view bytes) const;
    // H^n mod p.
    uint64_t power(uint64_t n) const;
    // a * b mod p (both below p).
    static uint64_t mul_mod(uint64_t a, uint64_t b);
    static uint64_t add_mod(uint64_t a, uint64_t b)
    {
        uint64_t s = a + b;
        return s >= prime ? s - prime : s;
    }
    // The string table's key of a text hash: SplitMix64 of (hash XOR seed).
    uint64_t table_key(uint64_t hash) const;

    uint64_t base() const { return m_base; }
    uint64_t seed() const { return m_seed; }

private:
    StringHasher(uint64_t base, uint64_t seed);
    uint64_t table_sum(uint64_t word, size_t first_table, size_t count) const;

    uint64_t m_base;
    uint64_t m_seed;
    // tables[j][v] = v * H^(7 - j) mod p.
    std::array<std::array<uint64_t, 256>, 8> m_tables;
    std::array<uint64_t, 9> m_small_powers; // H^0 .. H^8
    std::array<uint64_t, 64> m_square_powers; // H^(2^i)
    uint64_t m_h16, m_h24, m_h32;
};

}
