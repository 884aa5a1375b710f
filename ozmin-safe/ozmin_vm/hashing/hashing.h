#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ozmin::vm {

// SipHash-1-3 (one compression round per 8-byte block, three finalisation rounds) fed
// incrementally: the message is the concatenation of everything written.
class SipHasher13 {
public:
    SipHasher13(uint64_t key0, uint64_t key1);

    void write(void const* data, size_t length);
    void write_u8(uint8_t byte) { write(&byte, 1); }
    void write_u32(uint32_t word) { write(&word, 4); }
    void write_u64(uint64_t word) { write(&word, 8); }
    uint64_t finish() const;

private:
    void compress(uint64_t block);

    uint64_t m_v0, m_v1, m_v2, m_v3;
    uint64_t m_tail { 0 };
    size_t m_tail_length { 0 };
    uint64_t m_total { 0 };
};

// The SplitMix64 finalizer.
constexpr uint64_t splitmix64_mix(uint64_t z)
{
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9;
    z ^= z >> 27;
    z *= 0x94D049BB133111EB;
    z ^= z >> 31;
    return z;
}

// The high 64 bits XOR the low 64 bits of the 128-bit product.
constexpr uint64_t folded_multiply(uint64_t a, uint64_t b)
{
    auto product = static_cast<unsigned __int128>(a) * b;
    return uint64_t(product >> 64) ^ uint64_t(product);
}

// The calling thread's random 128-bit hash key pair: drawn once per thread from the system
// random source; its first word grows by one every time a pair is taken.
struct HashKeys {
    uint64_t k0;
    uint64_t k1;
};
HashKeys take_thread_hash_keys();

// The process-wide SipHash key of value and property-key hashing, taken once on first use.
HashKeys process_hash_keys();

// A seed pair of a folded-multiply table, from the per-thread seed generator.
struct SeedPair {
    uint64_t s0;
    uint64_t s1;
};
SeedPair draw_seed_pair();

}
