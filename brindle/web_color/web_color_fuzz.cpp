#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brindle/css/text_utilities.h"
#include "brindle/web_color/web_color.h"

// Any text as colours: every component value is a colour, the current colour or no colour,
// and the same each time; the chain agrees with the parser that took the form.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace brindle;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto values = css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
    css::DefaultDocumentContainer container;
    for (auto const& value : values) {
        auto chained = web_color::parse_color_chain(value, &container);
        if (static_cast<std::uint8_t>(chained.flag) > 2 || chained != web_color::parse_color_chain(value, &container)) {
            __builtin_trap();
        }
        web_color::ColorValue first;
        for (auto parsed : { web_color::parse_hex_color(value), web_color::parse_rgb_function(value),
                 web_color::parse_hsl_function(value), web_color::parse_color(value, &container) }) {
            if (parsed.is_color()) {
                first = parsed;
                break;
            }
        }
        if (first != chained) {
            __builtin_trap();
        }
        (void)web_color::parse_css_angle(value, web_color::AcceptPercentage::Yes);
    }
    return 0;
}
