/*
 * Fuzz entry that parses arbitrary bytes as CSS component values and traps when a reader breaks a
 * promise about its result. Each value goes through the gradient parser, then the position and
 * background-size readers run from every start index over the same list.
 */
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "brindle/css/text_utilities.h"
#include "brindle/gradient/gradient_parser.h"
#include "brindle/gradient/position.h"
#include "brindle/string_id/document_names.h"

// Any text as gradients, positions and sizes: every component value is a gradient or none,
// and the position readers move their cursor by one or two or not at all.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace brindle;
    // Built on the first input and kept for later ones, while `names` is new for each input.
    static auto table = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names(*table);
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto values = css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
    for (auto const& value : values) {
        if (auto parsed = gradient::parse_gradient(names, value, nullptr)) {
            // A successful parse holds at least two entries, and a hint is neither the first nor
            // the last.
            if (parsed->stops.size() < 2 || parsed->stops.front().is_hint || parsed->stops.back().is_hint) {
                __builtin_trap();
            }
        }
    }
    std::span<css::CssToken const> all(values.data(), values.size());
    // The end index is included, so the readers also start with nothing left to read.
    for (std::int32_t start = 0; start <= static_cast<std::int32_t>(values.size()); ++start) {
        css_length::CssLength x;
        css_length::CssLength y;
        std::int32_t cursor = start;
        // With `KeywordsToPercentages::Yes` both axes must come back as real lengths, so a keyword
        // left in either one traps.
        if (gradient::parse_position(all, cursor, x, y, gradient::KeywordsToPercentages::Yes)
            && (cursor - start < 1 || cursor - start > 2 || x.predefined || y.predefined)) {
            __builtin_trap();
        }
        std::pair<css_length::CssLength, css_length::CssLength> pair;
        cursor = start;
        if (gradient::parse_background_size(all, cursor, pair) && (cursor - start < 1 || cursor - start > 2)) {
            __builtin_trap();
        }
    }
    return 0;
}
