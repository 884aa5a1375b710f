/*
 * Parses arbitrary bytes into component values and hands the same token list to each of the
 * background parsers. The shorthand's number of declarations is checked; the other results are
 * discarded, so those calls only look for crashes.
 */
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "brindle/css/text_utilities.h"
#include "brindle/gradient/background_values.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/document_names.h"

// Any text as a background value: the shorthand gives all ten longhands or none, and every
// longhand parser runs through.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace brindle;
    // The table is static and built once for the whole process, while the names object is made
    // anew for each input.
    static auto table = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names(*table);
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto values = css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
    auto shorthand = gradient::parse_background_shorthand(names, values, "base", nullptr);
    if (!shorthand.empty() && shorthand.size() != 10) {
        __builtin_trap();
    }
    (void)gradient::parse_background_image(names, values, "base", nullptr);
    (void)gradient::parse_background_position_value(values);
    (void)gradient::parse_background_size_value(values);
    // These are the properties that parse_background_keywords accepts; another id would return
    // before the value is read.
    for (auto property : { "background-repeat", "background-origin", "background-clip", "background-attachment" }) {
        (void)gradient::parse_background_keywords(string_id::builtin_id(property), values);
    }
    return 0;
}
