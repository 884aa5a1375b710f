/*
 * Checks the digests of both compression routes, first against fixed values and then against
 * libsodium. Each test runs once per route, selected by the process-wide switch in SetUp and
 * restored in TearDown.
 */
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <sodium.h>

#include "updater/platform/sha256.h"

namespace updater::platform {
namespace {

std::string hex_of(Sha256 const& hash)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : hash) {
        // The high half of the byte goes first, so 0x0a becomes "0a" and a digest always gives 64
        // digits.
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Both the processor's rounds (where it has them) and the portable ones.
class Sha256Rounds : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The question is asked while extensions are still allowed, so the answer depends on the
        // processor alone. That holds only because TearDown turns them back on after a portable
        // run.
        if (GetParam() && !sha256_uses_extensions()) {
            GTEST_SKIP() << "no SHA extensions on this processor";
        }
        sha256_allow_extensions(GetParam());
    }
    void TearDown() override { sha256_allow_extensions(true); }
};

TEST_P(Sha256Rounds, gives_the_published_digests)
{
    struct Case {
        std::string input;
        char const* digest;
    };
    // The lengths reach different padding: 56 bytes push the length field into a second block,
    // while a million is exactly 15625 blocks, so the padding forms a block of its own.
    Case const cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
          "nopqrstu",
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1" },
        { std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        EXPECT_EQ(hex_of(sha256(c.input)), c.digest);
    }
}

// Every length around the block and padding edges, fed in pieces of every size, against
// libsodium's hash of the same bytes.
TEST_P(Sha256Rounds, agrees_with_libsodium_for_any_length_and_split)
{
    ASSERT_GE(sodium_init(), 0);
    // The fixed seed makes a failing length reproducible.
    std::mt19937 random(7);
    std::string bytes(2100, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(random());
    }
    // Steps by 1 up to length 200, which covers the edges at 55, 56, 63 and 64 bytes, then by 37
    // up to 2087.
    for (size_t length = 0; length < bytes.size(); length += length < 200 ? 1 : 37) {
        Sha256 expected;
        crypto_hash_sha256(expected.data(), reinterpret_cast<unsigned char const*>(bytes.data()), length);
        ASSERT_EQ(sha256(std::string_view(bytes).substr(0, length)), expected) << "length " << length;
        // 63 and 65 shift the buffer fill at each call, and 64 never leaves a partial block before
        // the last piece. At length 0 no update happens, so finish works on a fresh hasher.
        for (size_t piece : { size_t(1), size_t(63), size_t(64), size_t(65), size_t(1000) }) {
            Sha256Hasher hasher;
            for (size_t at = 0; at < length; at += piece) {
                hasher.update(bytes.data() + at, std::min(piece, length - at));
            }
            ASSERT_EQ(hasher.finish(), expected) << "length " << length << " in pieces of " << piece;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, Sha256Rounds, ::testing::Values(true, false),
    [](auto const& info) { return info.param ? "extensions" : "portable"; });

}
}
