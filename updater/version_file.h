#pragma once

#include <string_view>

#include "updater/context.h"

namespace updater {

// Reads the staged version file's bytes (little-endian: the 32-bit number; unless it
// is 2147483646 or 2147483647, a 32-bit length L of at most 63 and L bytes of
// UTF-16LE text). A short field or an L above 63 gives number 0; later bytes are
// ignored.
VersionInfo read_version(std::string_view bytes);

// The version text as UTF-8: L/2 code units (an odd last byte belongs to none).
std::string version_text_utf8(VersionInfo const& version);

}
