/*
 * Measures paths by walking them as straight chords. walk_chords is the one place that reads the
 * commands and points; svg_path_measure and svg_path_samples pass it callbacks that pick out
 * points at given distances while the length grows. svg_outline_samples runs both in turn, as the
 * sample spacing needs the total length first. Since both walks cut curves the same way, their
 * lengths agree.
 */
#include "brindle/el_svg/svg_measure.h"

#include <algorithm>
#include <cmath>

#include "base/check.h"

namespace brindle::el_svg {

namespace {

// Walks the path as chords: `on_move` (the point, the length so far) for every MoveTo,
// `on_chord` (from, to, its length, the length before it) for every chord; curves as 64
// chords each. Gives the total length and the final pen.
template<typename OnMove, typename OnChord>
std::pair<float, SvgPoint> walk_chords(SvgShape const& shape, OnMove const& on_move, OnChord const& on_chord)
{
    SvgPoint pen;
    SvgPoint start;
    float length = 0;
    auto chord = [&](SvgPoint a, SvgPoint b) {
        float const l = std::hypot(b.x - a.x, b.y - a.y);
        on_chord(a, b, l, length);
        // Added after the callback, which expects the length before this chord.
        length += l;
    };
    std::size_t at = 0;
    auto take = [&] {
        // Both coordinates must be present before they are read; a shape with fewer points than
        // its commands take fails here.
        BASE_CHECK(at + 1 < shape.points.size());
        SvgPoint const p { shape.points[at], shape.points[at + 1] };
        at += 2;
        return p;
    };
    for (SvgPathCommand command : shape.commands) {
        switch (command) {
        case SvgPathCommand::MoveTo:
            pen = take();
            start = pen;
            on_move(pen, length);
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
            // `pen` stays at the curve's start because the formula needs it for every sample;
            // `previous` is what moves along. At i = 64, t is 1 and the last sample lands on
            // `end`.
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
            // The closing segment counts towards the length. If the pen is already at the start,
            // this is a chord of length 0.
            chord(pen, start);
            pen = start;
            break;
        }
    }
    return { length, pen };
}

SvgPoint along(SvgPoint a, SvgPoint b, float l, float from, float distance)
{
    // Example: a chord of length 4 that begins at 10, asked for 11, gives t = 0.25. A chord of
    // length 0 gives its first point instead of dividing by 0.
    float const t = l > 0 ? (distance - from) / l : 0;
    return { a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t };
}

}

SvgPathPoint svg_path_measure(SvgShape const& shape, float distance)
{
    // A NaN distance also fails this comparison and asks for the length only.
    bool const asked = distance >= 0;
    bool found = false;
    SvgPoint point;
    auto const [length, pen] = walk_chords(
        shape,
        [&](SvgPoint p, float so_far) {
            // A distance of 0 at the start of the path.
            if (asked && !found && so_far >= distance) {
                point = p;
                found = true;
            }
        },
        [&](SvgPoint a, SvgPoint b, float l, float so_far) {
            // The first chord whose end reaches the distance wins; `found` keeps later ones from
            // replacing the point.
            if (asked && !found && so_far + l >= distance) {
                point = along(a, b, l, so_far, distance);
                found = true;
            }
        });
    SvgPathPoint result;
    result.length = length;
    if (asked) {
        result.has_point = 1;
        result.point = found ? point : pen;
    }
    return result;
}

std::vector<SvgPoint> svg_path_samples(SvgShape const& shape, std::size_t count, float total_length)
{
    std::vector<SvgPoint> samples;
    samples.reserve(count);
    // A single sample sits at distance 0, and the test avoids dividing by 0.
    float const step = count > 1 ? total_length / static_cast<float>(count - 1) : 0;
    // The number of samples taken gives the next distance: for 5 samples over a length of 8 the
    // step is 2 and the distances are 0, 2, 4, 6 and 8. Multiplying avoids the rounding error that
    // repeated adding would build up.
    auto next_distance = [&] { return static_cast<float>(samples.size()) * step; };
    auto const [length, pen] = walk_chords(
        shape,
        [&](SvgPoint p, float so_far) {
            // When the total length is 0 the step is 0 too, and the first move fills the whole
            // list with its point.
            while (samples.size() < count && so_far >= next_distance()) {
                samples.push_back(p);
            }
        },
        [&](SvgPoint a, SvgPoint b, float l, float so_far) {
            // A loop, since one long chord can hold several samples.
            while (samples.size() < count && so_far + l >= next_distance()) {
                samples.push_back(along(a, b, l, so_far, next_distance()));
            }
        });
    (void)length;
    // Rounding can put the last distance slightly past the walked length; the final pen then
    // stands in, so the result has `count` points.
    while (samples.size() < count) {
        samples.push_back(pen);
    }
    return samples;
}

std::vector<SvgPoint> svg_outline_samples(SvgShape const& shape)
{
    std::vector<SvgPoint> points = svg_path_samples(shape, 513, svg_path_measure(shape, -1).length);
    float min_x = INFINITY;
    for (SvgPoint const p : points) {
        // A NaN x fails the comparison inside std::min and leaves the minimum as it was, so
        // outlines with nothing but NaN x values stay at INFINITY and come out empty.
        min_x = std::min(min_x, p.x);
    }
    return std::isfinite(min_x) ? points : std::vector<SvgPoint> {};
}

}
