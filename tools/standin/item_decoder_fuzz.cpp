// Arbitrary bytes as an item section and as a canvas-record section, each read by both of
// the stand-in's readers: the decoder (into paint operations, into canvas records) and the
// text dump must agree on whether the section reads and on its count; neither reads past
// the end.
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
    auto const records = standin::renderer::decode_canvas_section(section);
    auto const records_dumped = standin::renderer::dump_canvas_section(section);
    if (records.is_error() != records_dumped.is_error()) {
        std::abort();
    }
    if (!records.is_error()) {
        auto const& text = records_dumped.value();
        if (text.substr(0, text.find('\n')) != "records " + std::to_string(records.value().size())) {
            std::abort();
        }
    }
    return 0;
}
