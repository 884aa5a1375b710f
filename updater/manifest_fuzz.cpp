#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const text { reinterpret_cast<char const*>(data), size };
    auto manifest = updater::parse_manifest(text);
    if (manifest) {
        // Only one text means a manifest: the writer gives back the very bytes read.
        if (updater::write_manifest(*manifest) != text) {
            __builtin_trap();
        }
        for (auto const& entry : manifest->entries) {
            if (!updater::is_valid_staged_path(entry.path)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
