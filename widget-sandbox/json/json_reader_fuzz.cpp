#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/check.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

using namespace widget_sandbox::json;

// Reads the input with both surrogate settings and two depth limits; whatever parses
// must write to a text that parses again to the same value.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    for (auto lone : { LoneSurrogates::Replace, LoneSurrogates::Keep }) {
        for (int32_t depth : { 8, 128 }) {
            auto value = json_parse_text(text, depth, lone);
            if (!value) {
                continue;
            }
            auto const written = json_to_string(*value);
            auto again = json_parse_text(written, depth, lone);
            BASE_CHECK(again.has_value());
            BASE_CHECK(json_to_string(*again) == written);
        }
    }
    return 0;
}
