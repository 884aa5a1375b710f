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
    size_t length;
};

// Every message fed in pieces of each kind, at every tail length, hashes as the same bytes
// written at once (the byte-wise path is the reference).
TEST(SipHasher13, word_and_byte_writes_hash_as_their_bytes_at_once)
{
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

}
}
