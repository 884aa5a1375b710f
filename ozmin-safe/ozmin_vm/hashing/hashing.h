#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ozmin::vm {

namespace sip {

// A SipRound's steps after its first four (those of v0 and v1).
inline void rest_of_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3)
{
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

inline void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3)
{
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    rest_of_round(v0, v1, v2, v3);
}

// The three finalisation rounds of SipHash-1-3 after the last block.
inline uint64_t finalize(uint64_t v0, uint64_t v1, uint64_t v2, uint64_t v3)
{
    v2 ^= 0xFF;
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

}

// SipHash-1-3 (one compression round per 8-byte block, three finalisation rounds) fed
// incrementally: the message is the concatenation of everything written.
// OPTIMIZATION: the rounds, whole words and single bytes are inline (a key's hash is one
// or two writes), with the same results as the byte-wise `write`.
class SipHasher13 {
public:
    SipHasher13(uint64_t key0, uint64_t key1)
        : m_v0(key0 ^ 0x736f6d6570736575)
        , m_v1(key1 ^ 0x646f72616e646f6d)
        , m_v2(key0 ^ 0x6c7967656e657261)
        , m_v3(key1 ^ 0x7465646279746573)
    {
    }

    void write(void const* data, size_t length);
    void write_u8(uint8_t byte)
    {
        ++m_total;
        m_tail |= uint64_t(byte) << (8 * m_tail_length);
        if (++m_tail_length == 8) {
            compress(m_tail);
            m_tail = 0;
            m_tail_length = 0;
        }
    }
    void write_u32(uint32_t word)
    {
        if (std::endian::native != std::endian::little || m_tail_length > 3) {
            write(&word, 4);
            return;
        }
        m_total += 4;
        m_tail |= uint64_t(word) << (8 * m_tail_length);
        m_tail_length += 4;
    }
    void write_u64(uint64_t word)
    {
        if (m_tail_length != 0) {
            write(&word, 8);
            return;
        }
        m_total += 8;
        compress(word);
    }
    uint64_t finish() const
    {
        uint64_t v0 = m_v0, v1 = m_v1, v2 = m_v2, v3 = m_v3;
        uint64_t block = (m_total << 56) | m_tail;
        v3 ^= block;
        sip::round(v0, v1, v2, v3);
        v0 ^= block;
        return sip::finalize(v0, v1, v2, v3);
    }

private:
    void compress(uint64_t block)
    {
        m_v3 ^= block;
        sip::round(m_v0, m_v1, m_v2, m_v3);
        m_v0 ^= block;
    }

    uint64_t m_v0, m_v1, m_v2, m_v3;
    uint64_t m_tail { 0 };
    size_t m_tail_length { 0 };
    uint64_t m_total { 0 };
};

// SipHash-1-3 under one fixed key of a message of at most one word, with the key's own share
// of the first round worked out once: the same results as `SipHasher13` over the same bytes.
// OPTIMIZATION: the keyed collections hash one such message per operation; the first round's
// update of v0 and v1 reads neither the message nor the length, so it is done here.
class SipHasher13Short {
public:
    SipHasher13Short(uint64_t key0, uint64_t key1)
    {
        uint64_t v0 = key0 ^ 0x736f6d6570736575;
        uint64_t v1 = key1 ^ 0x646f72616e646f6d;
        v0 += v1;
        m_v0 = std::rotl(v0, 32);
        m_v1 = std::rotl(v1, 13) ^ v0;
        m_v2 = key0 ^ 0x6c7967656e657261;
        m_v3 = key1 ^ 0x7465646279746573;
    }

    // The hash of the eight bytes of `word`, least significant first. Both hashes are always
    // in line: their one user calls them from several places of one lookup, and as calls they
    // cost as much again.
    [[gnu::always_inline]] uint64_t hash_word(uint64_t word) const
    {
        uint64_t v0 = m_v0, v1 = m_v1, v2 = m_v2, v3 = m_v3 ^ word;
        sip::rest_of_round(v0, v1, v2, v3);
        v0 ^= word;
        uint64_t const block = uint64_t(8) << 56;
        v3 ^= block;
        sip::round(v0, v1, v2, v3);
        v0 ^= block;
        return sip::finalize(v0, v1, v2, v3);
    }
    // The hash of the first `length` (below 8) bytes of `tail`, least significant first; the
    // other bytes of `tail` are zero.
    [[gnu::always_inline]] uint64_t hash_tail(uint64_t tail, size_t length) const
    {
        uint64_t const block = (uint64_t(length) << 56) | tail;
        uint64_t v0 = m_v0, v1 = m_v1, v2 = m_v2, v3 = m_v3 ^ block;
        sip::rest_of_round(v0, v1, v2, v3);
        v0 ^= block;
        return sip::finalize(v0, v1, v2, v3);
    }

private:
    uint64_t m_v0, m_v1, m_v2, m_v3;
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
