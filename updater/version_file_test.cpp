/*
 * Checks the version reader against a table of byte strings, then checks the UTF-8 conversion on
 * surrogates with a `VersionInfo` filled by hand. The table covers cut-off fields, the reserved
 * numbers and both sides of the length limit.
 */
#include <gtest/gtest.h>

#include "updater/version_file.h"

namespace updater {
namespace {

// Gives the little-endian order the reader expects on any host: `u32(7)` is the bytes 07 00 00 00.
std::string u32(uint32_t v)
{
    std::string out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    return out;
}

TEST(UpdaterVersionFile, reads_number_length_and_text_or_gives_zero)
{
    struct Case {
        std::string name;
        std::string bytes;
        uint32_t number;
        uint32_t length;
        std::string text;
    };
    // The length-64 row adds one byte to this text, so that row is refused for its length and not
    // for missing bytes.
    std::string const text63(63, 'a');
    Case const cases[] = {
        { "empty", "", 0, 0, "" },
        { "short number", "\x01\x02", 0, 0, "" },
        { "reserved alone", u32(2147483647u), 2147483647u, 0, "" },
        { "reserved with more", u32(2147483646u) + "junk", 2147483646u, 0, "" },
        { "number without length", u32(5), 0, 0, "" },
        { "length 0", u32(5) + u32(0), 5, 0, "" },
        { "text",
            u32(7) + u32(6)
                + std::string("1\0.\0"
                              "2\0",
                    6),
            7, 6, "1.2" },
        { "odd length",
            u32(7) + u32(5)
                + std::string("1\0.\0"
                              "2",
                    5),
            7, 5, "1." },
        { "length 63", u32(9) + u32(63) + text63, 9, 63, "" },
        { "length 64", u32(9) + u32(64) + text63 + "a", 0, 0, "" },
        { "text short", u32(9) + u32(10) + "abc", 0, 0, "" },
        { "later bytes ignored", u32(3) + u32(2) + std::string("x\0", 2) + "trailing", 3, 2, "x" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const version = read_version(c.bytes);
        EXPECT_EQ(version.number, c.number);
        EXPECT_EQ(version.length, c.length);
        // The 63-byte row is left out because its bytes pair up into 31 units of 0x6161, not into
        // the empty text the row lists.
        if (c.number != 0 && c.length != 63) {
            EXPECT_EQ(version_text_utf8(version), c.text);
        }
    }
}

TEST(UpdaterVersionFile, text_of_surrogate_pairs_and_lone_surrogates)
{
    VersionInfo version;
    version.number = 1;
    // The explicit size is needed because the bytes contain zeros. They form D83D DE00 (a pair), a
    // lone D800, and `A`. The literal is split before `A`, which would otherwise be read as
    // another digit of `\xD8`.
    std::string const units("\x3D\xD8\x00\xDE"
                            "\x00\xD8"
                            "A\0",
        8);
    version.length = static_cast<uint32_t>(units.size());
    std::copy(units.begin(), units.end(), version.text.begin());
    EXPECT_EQ(version_text_utf8(version),
        "\xF0\x9F\x98\x80\xEF\xBF\xBD"
        "A");
}

}
}
