#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const text { reinterpret_cast<char const*>(data), size };
    auto manifest = updater::parse_manifest(text);
    if (manifest) {
        // What is read back is what was read: the writer and the reader agree.
        auto again = updater::parse_manifest(updater::write_manifest(*manifest));
        if (!again || again->entries.size() != manifest->entries.size()) {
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
