// Arbitrary bytes as an item section, read by both of the stand-in's readers: the decoder
// into paint operations and the text dump must agree on whether the section reads and on
// its item count; neither reads past the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/standin/renderer_reader.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const section(reinterpret_cast<char const*>(data), size);
    auto const decoded = standin::renderer::decode_item_section(section);
    auto const dumped = standin::renderer::dump_item_section(section);
    if (decoded.is_error() != dumped.is_error()) {
        std::abort();
    }
    if (!decoded.is_error()) {
        auto const& text = dumped.value();
        std::string const first = text.substr(0, text.find('\n'));
        if (first != "items " + std::to_string(decoded.value().size())) {
            std::abort();
        }
    }
    return 0;
}
