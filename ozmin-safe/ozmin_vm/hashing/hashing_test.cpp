/*
 * Checks the two SipHash-1-3 hashers against each other. The first test feeds SipHasher13 the same
 * message three ways, as typed writes, as one block and as single bytes, and wants equal results,
 * so how a message is split must not matter. The second compares SipHasher13Short with a fresh
 * SipHasher13 that is fed the matching bytes, for full words and for tails under eight bytes.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/hashing/hashing.h"

namespace ozmin::vm {
namespace {

// One write piece: whole words, single bytes or byte runs.
struct Piece {
    char kind; // 'q' a u64, 'b' a u8, 'w' a u32, 's' bytes
    uint64_t value;
    // Read only for 's' pieces, where it sets how many letters are generated; the other kinds have
    // a fixed width, and their length here just documents it.
    size_t length;
};

// Every message fed in pieces of each kind, at every tail length, hashes as the same bytes
// written at once (the byte-wise path is the reference).
TEST(SipHasher13, word_and_byte_writes_hash_as_their_bytes_at_once)
{
    // Several messages put a word across an eight-byte boundary: after the single byte 6, the u64
    // 41 covers offsets 1 to 8, so the hasher must split it between two SipHash words.
    std::vector<std::vector<Piece>> messages = {
        {},
        { { 'b', 0x41, 1 } },
        { { 'q', 0x0123456789ABCDEF, 8 } },
        { { 'b', 6, 1 }, { 'q', 41, 8 } },
        { { 'q', 7, 8 }, { 'b', 0xFE, 1 } },
        { { 's', 0, 3 }, { 'q', 0xFFFFFFFFFFFFFFFF, 8 }, { 'w', 0xDEADBEEF, 4 } },
        { { 'b', 1, 1 }, { 'b', 2, 1 }, { 'b', 3, 1 }, { 'b', 4, 1 }, { 'b', 5, 1 }, { 'b', 6, 1 }, { 'b', 7, 1 },
            { 'b', 8, 1 }, { 'b', 9, 1 } },
        { { 's', 0, 15 }, { 'q', 99, 8 }, { 's', 0, 17 }, { 'b', 0, 1 } },
        { { 'b', 40, 1 }, { 'w', 0x80000001, 4 } },
        { { 'w', 1, 4 }, { 'w', 2, 4 }, { 'w', 3, 4 } },
        { { 's', 0, 5 }, { 'w', 0xFFFFFFFF, 4 }, { 'b', 9, 1 } },
    };
    for (size_t m = 0; m < messages.size(); ++m) {
        SipHasher13 pieces(0x0706050403020100, 0x0F0E0D0C0B0A0908);
        std::string bytes;
        for (auto const& piece : messages[m]) {
            switch (piece.kind) {
            case 'q': {
                pieces.write_u64(piece.value);
                char raw[8];
                // Copied in the host's byte order, so the expected bytes are the word as it lies
                // in memory.
                std::memcpy(raw, &piece.value, 8);
                bytes.append(raw, 8);
                break;
            }
            case 'w': {
                auto word = uint32_t(piece.value);
                pieces.write_u32(word);
                char raw[4];
                std::memcpy(raw, &word, 4);
                bytes.append(raw, 4);
                break;
            }
            case 'b':
                pieces.write_u8(uint8_t(piece.value));
                bytes.push_back(char(piece.value));
                break;
            default: {
                std::string run;
                for (size_t i = 0; i < piece.length; ++i) {
                    run.push_back(char('a' + i));
                }
                pieces.write(run.data(), run.size());
                bytes += run;
                break;
            }
            }
        }
        SipHasher13 whole(0x0706050403020100, 0x0F0E0D0C0B0A0908);
        whole.write(bytes.data(), bytes.size());
        SipHasher13 one_by_one(0x0706050403020100, 0x0F0E0D0C0B0A0908);
        for (char c : bytes) {
            one_by_one.write(&c, 1);
        }
        EXPECT_EQ(pieces.finish(), whole.finish()) << "message " << m;
        EXPECT_EQ(one_by_one.finish(), whole.finish()) << "message " << m;
    }
}

// The prepared short hasher against the incremental one: one-word messages and every tail
// length from 0 to 7, under keys with all bits clear, all set and mixed.
TEST(SipHasher13Short, hashes_a_word_or_a_short_tail_as_the_incremental_hasher)
{
    uint64_t const keys[][2] = {
        { 0, 0 },
        { 0x0706050403020100, 0x0F0E0D0C0B0A0908 },
        { ~uint64_t(0), ~uint64_t(0) },
        { 0x9E3779B97F4A7C15, 1 },
    };
    uint64_t const words[]
        = { 0, 1, 0x80, 0xFE, 0x0123456789ABCDEF, ~uint64_t(0), uint64_t(1) << 63, 0xFFFFFFFFFFFFFF00 };
    for (auto const& key : keys) {
        // One prepared hasher serves every word and length of its key, while each incremental
        // hasher is built anew because it accumulates what it is fed.
        SipHasher13Short prepared(key[0], key[1]);
        for (uint64_t word : words) {
            SCOPED_TRACE(testing::Message() << std::hex << key[0] << " " << key[1] << " " << word);
            SipHasher13 whole(key[0], key[1]);
            whole.write_u64(word);
            EXPECT_EQ(prepared.hash_word(word), whole.finish());
            for (size_t length = 0; length < 8; ++length) {
                // Keeps the low `length` bytes: for length 3 the mask is shifted right by 40,
                // leaving 0xFFFFFF. Length 0 is handled apart because a shift by 64 is undefined.
                uint64_t tail = length == 0 ? 0 : word & (~uint64_t(0) >> (64 - 8 * length));
                SipHasher13 bytes(key[0], key[1]);
                for (size_t i = 0; i < length; ++i) {
                    // Lowest byte first: the tail 0xABCDEF of length 3 is fed as EF, CD, AB.
                    bytes.write_u8(uint8_t(tail >> (8 * i)));
                }
                EXPECT_EQ(prepared.hash_tail(tail, length), bytes.finish()) << "length " << length;
            }
        }
    }
}

}
}
