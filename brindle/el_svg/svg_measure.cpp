#include "brindle/el_svg/svg_measure.h"

#include <cmath>

#include "base/check.h"

namespace brindle::el_svg {

SvgPathPoint svg_path_measure(SvgShape const& shape, float distance)
{
    // 1.
    SvgPoint pen;
    SvgPoint start;
    float length = 0;
    bool found = false;
    SvgPoint point;
    bool const asked = distance >= 0;
    // 2.
    auto chord = [&](SvgPoint a, SvgPoint b) {
        float const l = std::hypot(b.x - a.x, b.y - a.y);
        if (asked && !found && length + l >= distance) {
            float const t = l > 0 ? (distance - length) / l : 0;
            point = { a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t };
            found = true;
        }
        length += l;
    };
    std::size_t at = 0;
    auto take = [&] {
        BASE_CHECK(at + 1 < shape.points.size());
        SvgPoint const p { shape.points[at], shape.points[at + 1] };
        at += 2;
        return p;
    };
    // 3.
    for (SvgPathCommand command : shape.commands) {
        switch (command) {
        case SvgPathCommand::MoveTo:
            pen = take();
            start = pen;
            // A distance of 0 at the start of the path.
            if (asked && !found && length >= distance) {
                point = pen;
                found = true;
            }
            break;
        case SvgPathCommand::LineTo: {
            SvgPoint const end = take();
            chord(pen, end);
            pen = end;
            break;
        }
        case SvgPathCommand::QuadTo: {
            SvgPoint const c = take();
            SvgPoint const end = take();
            SvgPoint previous = pen;
            for (int i = 1; i <= 64; ++i) {
                float const t = static_cast<float>(i) / 64;
                float const u = 1 - t;
                SvgPoint const sample { u * u * pen.x + 2 * u * t * c.x + t * t * end.x,
                    u * u * pen.y + 2 * u * t * c.y + t * t * end.y };
                chord(previous, sample);
                previous = sample;
            }
            pen = end;
            break;
        }
        case SvgPathCommand::CubicTo: {
            SvgPoint const c1 = take();
            SvgPoint const c2 = take();
            SvgPoint const end = take();
            SvgPoint previous = pen;
            for (int i = 1; i <= 64; ++i) {
                float const t = static_cast<float>(i) / 64;
                float const u = 1 - t;
                float const b0 = u * u * u;
                float const b1 = 3 * u * u * t;
                float const b2 = 3 * u * t * t;
                float const b3 = t * t * t;
                SvgPoint const sample { b0 * pen.x + b1 * c1.x + b2 * c2.x + b3 * end.x,
                    b0 * pen.y + b1 * c1.y + b2 * c2.y + b3 * end.y };
                chord(previous, sample);
                previous = sample;
            }
            pen = end;
            break;
        }
        case SvgPathCommand::Close:
            chord(pen, start);
            pen = start;
            break;
        }
    }
    // 5.
    SvgPathPoint result;
    result.length = length;
    if (asked) {
        result.has_point = 1;
        result.point = found ? point : pen;
    }
    return result;
}

}
