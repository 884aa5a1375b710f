#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "brindle/el_svg/svg_measure.h"
#include "brindle/el_svg/svg_shape.h"
#include "brindle/el_svg/svg_transform.h"

// Path data and transform lists from outside: the first byte picks the reader. Every
// command's points are written, measuring walks the whole path, and a reading is the same
// every time.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace brindle::el_svg;
    if (size == 0) {
        return 0;
    }
    std::string_view const text(reinterpret_cast<char const*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        SvgShape shape;
        shape.append_path_data(text);
        std::size_t points = 0;
        for (SvgPathCommand command : shape.commands) {
            points += 2 * svg_command_points(command);
        }
        if (points != shape.points.size()) {
            __builtin_trap();
        }
        SvgPathPoint const whole = svg_path_measure(shape, -1);
        SvgPathPoint const middle = svg_path_measure(shape, whole.length / 2);
        if (!(whole.length != whole.length) && whole.length != middle.length) {
            __builtin_trap();
        }
        return 0;
    }
    Transform2D const first = parse_svg_transform_list(text);
    Transform2D const second = parse_svg_transform_list(text);
    if (std::memcmp(&first, &second, sizeof first) != 0) {
        __builtin_trap();
    }
    return 0;
}
