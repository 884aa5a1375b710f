/*
 * Sets up and runs the polynomial text hash. The constructor precomputes powers of the base and
 * per-byte product tables, which hash_long_bytes then uses to take 32 bytes, 8 bytes and finally
 * the tail per step, without a modular multiplication for each byte.
 */
#include "ozmin-safe/ozmin_vm/hashing/string_hasher.h"

#include <cstring>

#include "ozmin-safe/ozmin_vm/hashing/hashing.h"

namespace ozmin::vm {

namespace {

// The trailing byte n makes each call hash a different message, so one key pair yields several
// separate values.
uint64_t sip_text(HashKeys keys, uint8_t n)
{
    SipHasher13 hasher(keys.k0, keys.k1);
    hasher.write("text", 4);
    hasher.write_u8(n);
    return hasher.finish();
}

}

StringHasher StringHasher::create()
{
    auto keys = take_thread_hash_keys();
    unsigned __int128 wide = (static_cast<unsigned __int128>(sip_text(keys, 0)) << 64) | sip_text(keys, 1);
    // The remainder lies in 0 to prime - 4, so the base lies in 2 to prime - 2, which leaves out
    // 0, 1 and prime - 1.
    uint64_t base = 2 + uint64_t(wide % (prime - 3));
    return StringHasher(base, sip_text(keys, 2));
}

StringHasher StringHasher::with_base_for_testing(uint64_t base, uint64_t seed) { return StringHasher(base, seed); }

StringHasher::StringHasher(uint64_t base, uint64_t seed)
    : m_base(base)
    , m_seed(seed)
{
    m_small_powers[0] = 1;
    for (size_t i = 1; i < m_small_powers.size(); ++i) {
        m_small_powers[i] = mul_mod(m_small_powers[i - 1], base);
    }
    m_h16 = mul_mod(m_small_powers[8], m_small_powers[8]);
    m_h24 = mul_mod(m_h16, m_small_powers[8]);
    m_h32 = mul_mod(m_h16, m_h16);
    m_square_powers[0] = base;
    for (size_t i = 1; i < m_square_powers.size(); ++i) {
        m_square_powers[i] = mul_mod(m_square_powers[i - 1], m_square_powers[i - 1]);
    }
    for (size_t j = 0; j < 8; ++j) {
        uint64_t weight = m_small_powers[7 - j];
        for (uint64_t v = 0; v < 256; ++v) {
            m_tables[j][v] = mul_mod(v, weight);
        }
    }
}

uint64_t StringHasher::hash_long_bytes(uint64_t start, std::string_view bytes) const
{
    uint64_t h = start;
    auto const* p = reinterpret_cast<uint8_t const*>(bytes.data());
    size_t n = bytes.size();
    // Full 32-byte blocks.
    while (n >= 32) {
        // Each product is below 2^125, even for an unreduced start, so the whole sum stays below
        // 2^127 and one reduction per block is enough.
        unsigned __int128 acc = static_cast<unsigned __int128>(h) * m_h32;
        acc += static_cast<unsigned __int128>(word_sum(p)) * m_h24;
        acc += static_cast<unsigned __int128>(word_sum(p + 8)) * m_h16;
        acc += static_cast<unsigned __int128>(word_sum(p + 16)) * m_small_powers[8];
        acc += word_sum(p + 24);
        h = reduce128(acc);
        p += 32;
        n -= 32;
    }
    // Remaining full words.
    while (n >= 8) {
        h = reduce128(static_cast<unsigned __int128>(h) * m_small_powers[8] + word_sum(p));
        p += 8;
        n -= 8;
    }
    // The last bytes.
    if (n > 0) {
        // With three bytes left this is h * H^3 + b0 * H^2 + b1 * H + b2.
        h = reduce128(static_cast<unsigned __int128>(h) * m_small_powers[n] + tail_sum(p + n, n));
    }
    // Final reduction.
    return reduce128(h);
}

uint64_t StringHasher::power(uint64_t n) const
{
    if (n <= 8) {
        return m_small_powers[n];
    }
    uint64_t result = 1;
    // Square and multiply: n = 10 has bits 1 and 3 set, giving H^2 * H^8.
    for (size_t i = 0; n != 0; ++i, n >>= 1) {
        if (n & 1) {
            result = mul_mod(result, m_square_powers[i]);
        }
    }
    return result;
}

}
