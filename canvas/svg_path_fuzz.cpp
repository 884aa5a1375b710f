// Arbitrary SVG path data through the reader: every stored coordinate is finite and the
// verbs and coordinates agree.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/check.h"
#include "canvas/svg_path.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    canvas::CanvasPath path;
    canvas::svg_path_parse(std::string_view(reinterpret_cast<char const*>(data), size), path);
    size_t expected = 0;
    for (uint8_t verb : path.verbs) {
        BASE_CHECK(verb <= canvas::VerbClose);
        expected += verb == canvas::VerbMove || verb == canvas::VerbLine ? 2
            : verb == canvas::VerbQuadratic                              ? 4
            : verb == canvas::VerbCubic                                  ? 6
                                                                         : 0;
    }
    BASE_CHECK(expected == path.coords.size());
    for (float f : path.coords) {
        BASE_CHECK(std::isfinite(f));
    }
    return 0;
}
