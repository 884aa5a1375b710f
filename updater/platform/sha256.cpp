/*
 * Computes SHA-256 over input that arrives in pieces of any size. The hasher runs whole 64-byte
 * blocks through compress, which picks the SHA instructions or the portable rounds at each call,
 * and holds an incomplete block back until more bytes or the padding fill it. Both routes read and
 * leave the eight state words in the same layout, so they are interchangeable between calls.
 */
#include "updater/platform/sha256.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace updater::platform {

namespace {

constexpr uint32_t round_constants[64] = { 0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
    0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7,
    0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85,
    0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c,
    0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2 };

// n must stay within 1 to 31, since a shift by 0 or 32 would make one of the two shifts as wide as
// the type.
constexpr uint32_t rotate_right(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The casts come before the shifts because a uint8_t promotes to signed int, where a top byte of
// 0x80 or more would not fit after a shift by 24. Bytes 61 62 63 80 give 0x61626380.
uint32_t load_big_endian(uint8_t const* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8
        | p[3];
}

// Folds each 64-byte block into the eight words of state in place; data must hold 64 * blocks
// bytes, and zero blocks leave the state as it was.
void compress_portable(uint32_t* state, uint8_t const* data, size_t blocks)
{
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t w[64];
        for (int t = 0; t < 16; ++t) {
            w[t] = load_big_endian(data + 4 * t);
        }
        // Each later word depends on words 2, 7, 15 and 16 places back, so the schedule has to be
        // filled in rising order. All sums wrap modulo 2^32, which unsigned arithmetic gives.
        for (int t = 16; t < 64; ++t) {
            uint32_t s0 = rotate_right(w[t - 15], 7) ^ rotate_right(w[t - 15], 18) ^ (w[t - 15] >> 3);
            uint32_t s1 = rotate_right(w[t - 2], 17) ^ rotate_right(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
            uint32_t choice = (e & f) ^ (~e & g);
            uint32_t t1 = h + s1 + choice + round_constants[t] + w[t];
            uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
            uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
            uint32_t t2 = s0 + majority;
            // The shift runs from h down to a so that each variable is copied before it is
            // overwritten; e needs the old d, and a comes last.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if defined(__x86_64__)
// The SHA extensions keep the state as two halves, ABEF and CDGH; each sha256rnds2 does
// two rounds, sha256msg1 and sha256msg2 extend the message schedule four words at a time.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_extensions(
    uint32_t* state, uint8_t const* data, size_t blocks)
{
    // Reverses the bytes inside each 32-bit lane, the vector counterpart of load_big_endian.
    __m128i const byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<__m128i const*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<__m128i const*>(state + 4));
    // Vector names list lanes from high to low, so the load with a in the lowest lane is dcba. The
    // shuffles give cdab and efgh, whose upper halves join as cdgh's and abef's parts: abef takes
    // ab and ef, cdgh takes cd and gh.
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; blocks > 0; --blocks, data += 64) {
        __m128i const abef_before = abef;
        __m128i const cdgh_before = cdgh;
        __m128i words[4];
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            // words is a ring of the last sixteen schedule words. From group 4 on, current still
            // holds W[t-16] to W[t-13] when it is read, and is then replaced by the four new
            // words.
            __m128i& current = words[group & 3];
            if (group < 4) {
                current
                    = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(data + 16 * group)), byte_swap);
            } else {
                // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four at a time.
                __m128i const& before1 = words[(group - 1) & 3];
                __m128i const& before2 = words[(group - 2) & 3];
                __m128i const& before3 = words[(group - 3) & 3];
                __m128i partial = _mm_sha256msg1_epu32(current, before3);
                // Shifting the pair before1:before2 down by one word yields W[t-7] to W[t-4].
                partial = _mm_add_epi32(partial, _mm_alignr_epi8(before1, before2, 4));
                current = _mm_sha256msg2_epu32(partial, before1);
            }
            __m128i sum = _mm_add_epi32(
                current, _mm_loadu_si128(reinterpret_cast<__m128i const*>(round_constants + 4 * group)));
            // Two rounds turn the old ABEF into the new CDGH, so only the new ABEF is computed,
            // and it is written over cdgh. The second call swaps the roles back, leaving both
            // names correct after four rounds.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sum);
            // sha256rnds2 reads only the two low lanes of sum, so the upper two move down for the
            // second pair of rounds.
            sum = _mm_shuffle_epi32(sum, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, sum);
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }
    // Undoes the regrouping done before the loop, so that state again runs from a to h in memory.
    __m128i const feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i const dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

bool processor_has_extensions()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Bit 29 of EBX in leaf 7 reports the SHA instructions. The call returns 0 when the processor
    // lacks that leaf, and the registers are then not looked at.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || (b & (1u << 29)) == 0) {
        return false;
    }
    // SSSE3 and SSE4.1 for the shuffles and blends around the SHA instructions.
    if (!__get_cpuid(1, &a, &b, &c, &d)) {
        return false;
    }
    return (c & (1u << 9)) != 0 && (c & (1u << 19)) != 0;
}
#else
// compress names this function on every platform, so it must exist here too, though has_extensions
// is false.
void compress_extensions(uint32_t* state, uint8_t const* data, size_t blocks)
{
    compress_portable(state, data, blocks);
}
bool processor_has_extensions() { return false; }
#endif

// Set during static initialisation; a hash computed earlier than that sees false and takes the
// portable rounds, with the same digest.
bool const has_extensions = processor_has_extensions();
// Relaxed order is enough because the flag guards no other data and either value leads to the same
// result.
std::atomic<bool> allowed { true };

void compress(uint32_t* state, uint8_t const* data, size_t blocks)
{
    if (has_extensions && allowed.load(std::memory_order_relaxed)) {
        compress_extensions(state, data, blocks);
    } else {
        compress_portable(state, data, blocks);
    }
}

}

Sha256Hasher::Sha256Hasher()
    : m_state { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 }
{
}

// Between calls m_buffered stays below 64, as a full block is compressed at once. With 60 bytes
// held and 10 arriving, 4 complete the block and 6 start the next.
void Sha256Hasher::update(void const* data, size_t size)
{
    auto const* bytes = static_cast<uint8_t const*>(data);
    m_total += size;
    if (m_buffered > 0) {
        size_t const take = std::min(size, m_block.size() - m_buffered);
        std::memcpy(m_block.data() + m_buffered, bytes, take);
        m_buffered += take;
        bytes += take;
        size -= take;
        if (m_buffered < m_block.size()) {
            return;
        }
        compress(m_state.data(), m_block.data(), 1);
        m_buffered = 0;
    }
    // Whole blocks are compressed straight from the caller's memory, without passing through
    // m_block.
    if (size >= 64) {
        compress(m_state.data(), bytes, size / 64);
        bytes += size / 64 * 64;
        size %= 64;
    }
    std::memcpy(m_block.data(), bytes, size);
    m_buffered = size;
}

Sha256 Sha256Hasher::finish()
{
    // Taken before the padding goes through update, which adds to m_total.
    uint64_t const bits = m_total * 8;
    uint8_t padding[72] = { 0x80 };
    // The padding must end 8 bytes short of a block boundary. With 3 bytes held pad is 53; with 56
    // held the length no longer fits, so pad is 64 and a second block follows, filling all 72
    // bytes of the array.
    size_t const pad = (m_buffered < 56 ? 56 : 120) - m_buffered;
    for (int i = 0; i < 8; ++i) {
        padding[pad + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    }
    // This leaves the buffer empty and the last block compressed, so m_state now holds the digest
    // words.
    update(padding, pad + 8);
    Sha256 out;
    for (size_t i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<uint8_t>(m_state[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(m_state[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(m_state[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(m_state[i]);
    }
    return out;
}

Sha256 sha256(std::string_view bytes)
{
    Sha256Hasher hasher;
    hasher.update(bytes.data(), bytes.size());
    return hasher.finish();
}

bool sha256_uses_extensions() { return has_extensions && allowed.load(std::memory_order_relaxed); }
void sha256_allow_extensions(bool allow) { allowed.store(allow, std::memory_order_relaxed); }

}
