/*
 * Turns arbitrary bytes into CSS component values and feeds the same token list to the background
 * parsers declared in the header, trapping if the shorthand leaves a style with some properties
 * but not ten. The longhand parsers write into a second style, so their entries cannot disturb
 * that count.
 */
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "brindle/background/background_values.h"
#include "brindle/css/text_utilities.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/document_names.h"

// Any text as a background value: the shorthand stores all ten longhands or none, and each
// longhand parser stores its properties or none.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace brindle;
    // Built on the first input and kept for later ones, while the DocumentNames over it starts
    // anew for each input.
    static auto table = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names(*table);
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto values = css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
    style::Style shorthand;
    background::add_background_shorthand(shorthand, names, values, "base", false, nullptr);
    if (!shorthand.properties.empty() && shorthand.properties.size() != 10) {
        __builtin_trap();
    }
    style::Style longhands;
    background::add_background_image(longhands, names, values, "base", false, nullptr);
    background::add_background_position(longhands, values, false);
    background::add_background_size(longhands, values, false);
    for (auto property : { "background-repeat", "background-origin", "background-clip", "background-attachment" }) {
        background::add_background_keywords(longhands, string_id::builtin_id(property), values, false);
    }
    return 0;
}
