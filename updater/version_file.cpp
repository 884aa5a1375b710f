/*
 * Decodes the staged version file in two steps: `read_version` turns raw bytes into a number and a
 * bounded block of text bytes, and `version_text_utf8` turns that block into UTF-8. Sizes are
 * checked before each read, because `read_u32` checks nothing itself. A cut-off or oversized
 * record is reported as number 0 with no text.
 */
#include "updater/version_file.h"

#include <cstring>

#include "base/utf8.h"

namespace updater {

namespace {

// The caller must make sure that four bytes exist from `at` on. The cast through `uint8_t` keeps a
// byte such as 0xFF from sign-extending over the higher bits.
uint32_t read_u32(std::string_view bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    }
    return value;
}

}

VersionInfo read_version(std::string_view bytes)
{
    VersionInfo version;
    if (bytes.size() < 4) {
        return version;
    }
    version.number = read_u32(bytes, 0);
    if (version.number == 2147483646u || version.number == 2147483647u) {
        return version;
    }
    if (bytes.size() < 8) {
        version.number = 0;
        return version;
    }
    uint32_t const length = read_u32(bytes, 4);
    // The size is at least 8 here, so the subtraction cannot wrap.
    if (length > 63 || bytes.size() - 8 < length) {
        version.number = 0;
        return version;
    }
    version.length = length;
    std::memcpy(version.text.data(), bytes.data() + 8, length);
    return version;
}

std::string version_text_utf8(VersionInfo const& version)
{
    std::string out;
    size_t const units = version.length / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t unit = version.text[2 * i] | (static_cast<uint32_t>(version.text[2 * i + 1]) << 8);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            uint32_t next = version.text[2 * i + 2] | (static_cast<uint32_t>(version.text[2 * i + 3]) << 8);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
                // `++i` skips the low half, which is already used.
                base::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate that gets here has no partner and no valid UTF-8 form, so U+FFFD replaces
        // it.
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = 0xFFFD;
        }
        base::append_utf8(out, unit);
    }
    return out;
}

}
