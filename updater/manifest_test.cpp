/*
 * Tests the manifest reader, its writer and the signature check. A table pairs texts with whether
 * they must be accepted, and each accepted text must also be written back byte for byte.
 * Signatures are made with fresh key pairs, and a long generated list exercises the reader at
 * size.
 */
#include <cstdio>

#include <gtest/gtest.h>
#include <sodium.h>

#include "updater/manifest.h"

namespace updater {
namespace {

// Parentheses matter here: braces would make a two-character string out of 64 and 'a' instead of
// 64 copies.
std::string const hash_a(64, 'a');

TEST(UpdaterManifest, reads_well_formed_lines_and_refuses_the_rest)
{
    std::string const head = "korvane-update-manifest 1\n";
    struct Case {
        std::string name;
        std::string text;
        bool accepted;
    };
    // Most refused rows differ from a good one in a single point, so that a failure shows which
    // rule has gone. The 63-digit hash is caught because index 64 then holds "1" where the
    // separator belongs. "kdata/version" is accepted since only two names under "kdata/" are
    // reserved, and both temporary names fail on "~upd" inside a part.
    Case const cases[] = {
        { "empty list", head, true },
        { "one file", head + hash_a + " 12 Korvane.exe\n", true },
        { "nested and ordered", head + hash_a + " 0 a/b\n" + hash_a + " 1 a/c\n" + hash_a + " 2 kdata/version\n",
            true },
        { "no header", hash_a + " 12 x\n", false },
        { "other version", "korvane-update-manifest 2\n", false },
        { "unended line", head + hash_a + " 12 x", false },
        { "upper-case hash", head + std::string(64, 'A') + " 12 x\n", false },
        { "short hash", head + std::string(63, 'a') + " 12 x\n", false },
        { "no size", head + hash_a + "  x\n", false },
        { "size with sign", head + hash_a + " +1 x\n", false },
        { "leading zero", head + hash_a + " 01 x\n", false },
        { "size overflow", head + hash_a + " 99999999999999999999 x\n", false },
        { "absolute", head + hash_a + " 1 /etc/passwd\n", false },
        { "dot dot", head + hash_a + " 1 a/../../x\n", false },
        { "dot", head + hash_a + " 1 ./x\n", false },
        { "empty part", head + hash_a + " 1 a//x\n", false },
        { "trailing slash", head + hash_a + " 1 a/\n", false },
        { "backslash", head + hash_a + " 1 a\\x\n", false },
        { "control", head + hash_a + " 1 a\x01x\n", false },
        { "carriage return", head + hash_a + " 1 x\r\n", false },
        { "manifest itself", head + hash_a + " 1 kdata/manifest\n", false },
        { "signature", head + hash_a + " 1 kdata/manifest.sig\n", false },
        { "marker", head + hash_a + " 1 ready\n", false },
        { "temporary name", head + hash_a + " 1 Korvane.exe.~upd-new\n", false },
        { "journal name", head + hash_a + " 1 .~upd-journal\n", false },
        { "duplicate", head + hash_a + " 1 x\n" + hash_a + " 1 x\n", false },
        { "out of order", head + hash_a + " 1 y\n" + hash_a + " 1 x\n", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto manifest = parse_manifest(c.text);
        EXPECT_EQ(manifest.has_value(), c.accepted);
        if (manifest) {
            // Holds only while the reader accepts one spelling per value; taking "01" as a size,
            // for instance, would write back "1".
            EXPECT_EQ(write_manifest(*manifest), c.text);
        }
    }
}

TEST(UpdaterManifest, a_signature_holds_only_for_its_bytes_and_key)
{
    // Must precede key generation; a result of 1 only means that the library was already
    // initialised.
    ASSERT_GE(sodium_init(), 0);
    unsigned char public_key[32];
    unsigned char secret_key[64];
    crypto_sign_keypair(public_key, secret_key);
    unsigned char other_public[32];
    unsigned char other_secret[64];
    crypto_sign_keypair(other_public, other_secret);
    std::string const message = "korvane-update-manifest 1\n";
    unsigned char signature[64];
    crypto_sign_detached(
        signature, nullptr, reinterpret_cast<unsigned char const*>(message.data()), message.size(), secret_key);
    std::string const sig(reinterpret_cast<char*>(signature), 64);
    std::string const key(reinterpret_cast<char*>(public_key), 32);
    std::string const other(reinterpret_cast<char*>(other_public), 32);
    EXPECT_TRUE(signature_is_valid(message, sig, key));
    // From here on each check changes one input of the valid call above: the message, the key,
    // either length, or one bit of the signature.
    EXPECT_FALSE(signature_is_valid(message + " ", sig, key));
    EXPECT_FALSE(signature_is_valid(message, sig, other));
    // A signature of 63 bytes or a key of 31 is refused by its length, before any verification.
    EXPECT_FALSE(signature_is_valid(message, sig.substr(0, 63), key));
    EXPECT_FALSE(signature_is_valid(message, sig, key.substr(0, 31)));
    std::string flipped = sig;
    flipped[10] ^= 1;
    EXPECT_FALSE(signature_is_valid(message, flipped, key));
}

TEST(UpdaterManifest, reads_a_list_of_a_hundred_thousand_files)
{
    std::string text = "korvane-update-manifest 1\n";
    // A row takes 76 bytes (64 + 3 + 8 + 1), so 80 per row also covers the header. The text stays
    // near 7.6 million bytes, well below max_manifest_bytes.
    text.reserve(100000 * 80);
    char name[16];
    for (int i = 0; i < 100000; ++i) {
        // Zero padding makes byte order follow number order: "f0000009" sorts before "f0000010",
        // while unpadded "f10" would sort before "f9" and be refused.
        std::snprintf(name, sizeof name, "f%07d", i);
        text += hash_a + " 1 " + name + "\n";
    }
    auto manifest = parse_manifest(text);
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->entries.size(), 100000u);
}

}
}
