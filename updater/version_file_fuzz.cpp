/*
 * Feeds arbitrary bytes to the version reader, traps if the length exceeds 63, and then runs the
 * text conversion on the result.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/version_file.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto const version = updater::read_version({ reinterpret_cast<char const*>(data), size });
    if (version.length > 63) {
        __builtin_trap();
    }
    (void)updater::version_text_utf8(version);
    return 0;
}
