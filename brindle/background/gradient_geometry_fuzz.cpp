/*
 * Turns fuzzer bytes into a box size and gradient text, then runs each component value that parses
 * as a gradient through all three shape resolvers. The resolver that answers supplies the stop
 * list to check, and a failed check traps so that the fuzzer records a crash.
 */
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "brindle/background/gradient_geometry.h"
#include "brindle/css/text_utilities.h"
#include "brindle/gradient/gradient_parser.h"
#include "brindle/string_id/document_names.h"

// Any gradient text over a box whose size the first two bytes give: a repeating gradient
// draws at most 4096 finite stops that reach from 0 to 1, and every gradient gives a stop
// list or nothing without crashing.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace brindle;
    // Both size bytes must exist before they are read, and `size - 2` would wrap round for a
    // shorter input.
    if (size < 2) {
        return 0;
    }
    static auto table = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names(*table);
    std::string_view text(reinterpret_cast<char const*>(data + 2), size - 2);
    auto values = css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
    background::BackgroundLayerGeometry geometry;
    // Widths run from 0 to 1020 and heights from 0 to 31.875, so empty boxes are covered; bytes 25
    // and 100 give 100 by 12.5.
    geometry.image_rect = { -3, 7, static_cast<float>(data[0]) * 4, static_cast<float>(data[1]) / 8 };
    for (auto const& value : values) {
        auto parsed = gradient::parse_gradient(names, value, nullptr);
        if (!parsed) {
            continue;
        }
        gradient::BackgroundLayer layer;
        layer.image_kind = gradient::image_gradient;
        layer.gradient = std::move(*parsed);
        std::span<gradient::BackgroundLayer const> layers(&layer, 1);
        std::vector<background::ResolvedColorStop> const* stops = nullptr;
        auto linear = background::linear_gradient_geometry(layers, 1, 0, geometry);
        auto radial = background::radial_gradient_geometry(layers, 1, 0, geometry);
        auto conic = background::conic_gradient_geometry(layers, 1, 0, geometry);
        // Points into one of the three optionals above, so it holds for this pass of the loop
        // only.
        stops = linear ? &linear->stops : radial ? &radial->stops : conic ? &conic->stops : nullptr;
        if (!stops || stops->empty()) {
            __builtin_trap();
        }
        if (gradient::is_repeating_gradient(layer.gradient.kind)) {
            if (stops->size() > background::max_repeated_stops || stops->front().offset > 0
                || stops->back().offset < 1) {
                __builtin_trap();
            }
            // A NaN offset makes both comparisons above false, so finiteness needs its own check.
            for (auto const& stop : *stops) {
                if (!std::isfinite(stop.offset)) {
                    __builtin_trap();
                }
            }
        }
    }
    return 0;
}
