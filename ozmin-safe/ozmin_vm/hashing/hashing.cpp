/*
 * Feeds byte runs of any length to the incremental hash and hands out the random keys and seeds
 * behind hashing. Key pairs and the seed generator live per thread, so drawing from them needs no
 * lock. The generator starts from the hash of one key pair, and the process-wide key is another
 * pair, taken from whichever thread asks first.
 */
#include "ozmin-safe/ozmin_vm/hashing/hashing.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>

namespace ozmin::vm {

void SipHasher13::write(void const* data, size_t length)
{
    auto const* bytes = static_cast<uint8_t const*>(data);
    m_total += length;
    // A started word is topped up first: with 3 bytes held, a write of 10 spends 5 to complete it
    // and leaves 5 for the tail.
    while (length > 0 && m_tail_length != 0) {
        m_tail |= uint64_t(*bytes++) << (8 * m_tail_length);
        --length;
        if (++m_tail_length == 8) {
            compress(m_tail);
            m_tail = 0;
            m_tail_length = 0;
        }
    }
    while (length >= 8) {
        uint64_t block;
        std::memcpy(&block, bytes, 8);
        compress(block);
        bytes += 8;
        length -= 8;
    }
    for (size_t i = 0; i < length; ++i) {
        m_tail |= uint64_t(bytes[i]) << (8 * m_tail_length++);
    }
}

HashKeys take_thread_hash_keys()
{
    // Trivially destructible on purpose (thread_local without a destructor).
    thread_local bool drawn = false;
    thread_local HashKeys keys {};
    if (!drawn) {
        std::random_device device;
        keys.k0 = (uint64_t(device()) << 32) | device();
        keys.k1 = (uint64_t(device()) << 32) | device();
        drawn = true;
    }
    HashKeys taken = keys;
    // The next taker on this thread gets a different pair without another random draw.
    keys.k0 += 1;
    return taken;
}

HashKeys process_hash_keys()
{
    static HashKeys const keys = take_thread_hash_keys();
    return keys;
}

SeedPair draw_seed_pair()
{
    thread_local bool seeded = false;
    thread_local uint64_t generator = 0;
    if (!seeded) {
        auto keys = take_thread_hash_keys();
        SipHasher13 hasher(keys.k0, keys.k1);
        hasher.write("seeds", 5);
        generator = hasher.finish();
        seeded = true;
    }
    uint64_t g = generator;
    // The lowest bit of s1 is set, so s1 is never zero.
    SeedPair pair {
        folded_multiply(g ^ 0x243F6A8885A308D3, 0x13198A2E03707345),
        folded_multiply(g ^ 0xA4093822299F31D0, 0x082EFA98EC4E6C89) | 1,
    };
    generator += 0x9E3779B97F4A7C15;
    return pair;
}

}
