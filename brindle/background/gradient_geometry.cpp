/*
 * Turns a gradient layer and its image rectangle into paint data: points or radii in pixels, plus
 * colour stops placed as fractions of the gradient line. The linear, radial and conic functions
 * follow the same path: gradient_of picks the layer's gradient or refuses it, the geometry is
 * worked out, and resolve_color_stops places the stops. For linear and radial gradients the
 * geometry must come first, because its length turns pixel positions into fractions. Repeating
 * gradients go on to repeat_stops, which falls back to one averaged colour when the copies cannot
 * be built. No state is kept between calls.
 */
#include "brindle/background/gradient_geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "brindle/css_length/css_length.h"

namespace brindle::background {

using css_length::CssLength;
using gradient::Gradient;

namespace {

bool near(float a, float b) { return std::fabs(a - b) < 0.0001f; }

// A keyword 0; calc() and percentages against `base` (0 when not finite), clamped; any other
// unit its stored value.
float against(CssLength const& length, float base)
{
    return length.predefined != 0 ? 0 : CssLength::to_px_clamped(length, base);
}

// The pixels of a stop position on a line of `base` pixels.
float stop_pixels(CssLength const& length, float base)
{
    if (length.predefined != 0) {
        return 0;
    }
    // A missing calc() expression or a result that is not finite counts as 0, so it cannot spread
    // into the offsets.
    if (length.unit == css_length::unit_calc) {
        float value = length.calc ? CssLength::to_px(*length.calc, base, nullptr) : 0;
        return std::isfinite(value) ? value : 0;
    }
    return length.value;
}

// A stop's position as a fraction of the gradient line, or nothing for a stop without one.
std::optional<float> stop_fraction(gradient::GradientStop const& stop, float length)
{
    if (!stop.position) {
        // An angle counts only when the stop has no length position; 90 degrees becomes 0.25 of a
        // turn.
        if (stop.position_kind == gradient::stop_position_angle) {
            return stop.angle / 360;
        }
        return std::nullopt;
    }
    auto const& position = *stop.position;
    if (position.predefined != 0) {
        return 0.0f;
    }
    // Percentages are handled before the length is looked at, so they also work on a line of
    // length 0, which is what conic gradients pass.
    if (position.unit == css_length::unit_percentage) {
        return position.value / 100;
    }
    // Avoids dividing by a line of no length: the pixel value itself then serves as the fraction.
    if (std::fabs(length) < 0.0001f) {
        return stop_pixels(position, 0);
    }
    // DEVIATION: a calc() position takes its percentages of the line, so that
    // calc(10px + 10%) on a 100 px line stands at 20 px, not at 10 px.
    return stop_pixels(position, length) / length;
}

bool is_transparent(ResolvedColorStop const& stop) { return stop.color.color.alpha == 0; }

// Copies the colour flag and channels but leaves the stop's own alpha, so a transparent stop stays
// transparent.
void take_hue(ResolvedColorStop& stop, ResolvedColorStop const& from)
{
    stop.color.flag = from.color.flag;
    stop.color.color.red = from.color.color.red;
    stop.color.color.green = from.color.color.green;
    stop.color.color.blue = from.color.color.blue;
}

// Gives two stops, at 0 and 1, so a fallback colour still spans the whole line.
std::vector<ResolvedColorStop> solid(web_color::ColorValue color)
{
    return { ResolvedColorStop { 0, 0, 0, color }, ResolvedColorStop { 0, 0, 1, color } };
}

ResolvedColorStop moved(ResolvedColorStop stop, double offset)
{
    // Taken before the offset is overwritten, so that a hint can move by the same distance.
    auto const shift = static_cast<float>(offset) - stop.offset;
    stop.offset = static_cast<float>(offset);
    // NOTE: the hint moves with its stop, so that it stays inside the stop's own period.
    if (stop.has_hint) {
        stop.hint += shift;
    }
    return stop;
}

// A repeating gradient's period copied forwards and backwards until the stops cover 0 to 1,
// within `max_repeated_stops`. `saved` is the list before transparent stops were split.
std::vector<ResolvedColorStop> repeat_stops(
    std::vector<ResolvedColorStop> stops, std::vector<ResolvedColorStop> const& saved)
{
    if (std::any_of(stops.begin(), stops.end(), is_transparent)) {
        split_transparent_stops(stops);
    }
    // An infinite or NaN offset leaves no usable period. The average is uniform here, and for an
    // empty period below, because the offsets cannot serve as weights.
    for (auto const& stop : stops) {
        if (!std::isfinite(stop.offset)) {
            return solid(average_stop_color(saved, true));
        }
    }
    double first = stops.front().offset;
    double last = stops.back().offset;
    double period = last - first;
    if (period <= 0) {
        return solid(average_stop_color(saved, true));
    }
    if (stops.size() > max_repeated_stops) {
        return solid(average_stop_color(saved, false));
    }
    // A period wholly outside 0 to 1 moves next to it first.
    if (first > 1 || last < 0) {
        // Shifting by whole periods leaves the pattern unchanged and puts the first stop at 0 or
        // less than a period before it. Stops from 2.25 to 2.75 have a period of 0.5, so q is
        // ceil(4.5) = 5 and they move to -0.25 and 0.25.
        double q = std::ceil(first / period);
        if (q != 0) {
            double new_first = first - q * period;
            double new_last = last - q * period;
            if (std::isfinite(new_first) && std::isfinite(new_last) && std::fabs(new_first) <= FLT_MAX
                && std::fabs(new_last) <= FLT_MAX) {
                for (auto& stop : stops) {
                    stop = moved(stop, stop.offset - q * period);
                }
                first = stops.front().offset;
                last = stops.back().offset;
            }
        }
    }
    // OPTIMIZATION: refuse a list that would grow past the limit before building it.
    double const n = static_cast<double>(stops.size());
    double need = n;
    if (last < 1) {
        // Counts the whole periods still missing on this side, times the stops in each, plus the
        // list itself. It is an estimate, so the loops below check the limit again.
        need = std::max(std::floor((1 - last) / period) - 1, 0.0) * n + 1 + n;
    }
    if (first > 0) {
        need += std::max(std::floor(first / period) - 1, 0.0) * n + 1;
    }
    if (need > static_cast<double>(max_repeated_stops)) {
        return solid(average_stop_color(saved, false));
    }
    // The copies are made from this snapshot, since the list itself grows while they are appended.
    auto const one_period = stops;
    auto const period_first = one_period.front().offset;
    auto const period_last = one_period.back().offset;
    // Stops at 0 and 0.25 grow to 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1; the doubled offsets form
    // the edge between two periods. Copying ends in mid-period once a stop reaches 1.
    for (int r = 1; stops.back().offset < 1 && stops.size() < max_repeated_stops; ++r) {
        for (auto const& stop : one_period) {
            // Each copy starts where the one before ended.
            double offset = stop.offset == period_first ? stops.back().offset : stop.offset + r * period;
            stops.push_back(moved(stop, offset));
            if (stops.back().offset >= 1 || stops.size() >= max_repeated_stops) {
                break;
            }
        }
    }
    // Built from the first stop backwards, so offsets fall as this list grows, and inserted in
    // reverse below. Stops at 0.5 and 1 give 0.5 and 0 here, hence 0, 0.5, 0.5, 1 in the end.
    std::vector<ResolvedColorStop> before;
    for (int r = 1; (before.empty() ? stops.front().offset : before.back().offset) > 0
         && stops.size() + before.size() < max_repeated_stops;
         ++r) {
        for (auto it = one_period.rbegin(); it != one_period.rend(); ++it) {
            float front = before.empty() ? stops.front().offset : before.back().offset;
            double offset = it->offset == period_last ? front : it->offset - r * period;
            before.push_back(moved(*it, offset));
            if (before.back().offset <= 0 || stops.size() + before.size() >= max_repeated_stops) {
                break;
            }
        }
    }
    stops.insert(stops.begin(), before.rbegin(), before.rend());
    // Catches a loop that the limit ended before the stops covered the line.
    if (stops.back().offset < 1 || stops.front().offset > 0) {
        return solid(average_stop_color(saved, false));
    }
    return stops;
}

}

// The second value is false only when there is no colour stop. The passes depend on their order:
// the ends get positions first, then positions are made non-decreasing, then gaps are filled, and
// only then are stops repeated or padded.
std::pair<std::vector<ResolvedColorStop>, bool> resolve_color_stops(
    std::span<gradient::GradientStop const> stops, float length, std::uint32_t kind)
{
    std::vector<ResolvedColorStop> resolved;
    std::vector<bool> positioned;
    bool has_transparent = false;
    for (auto const& stop : stops) {
        auto fraction = stop_fraction(stop, length);
        if (stop.is_hint) {
            // A hint before the first colour stop has nothing to follow.
            if (!resolved.empty()) {
                // A hint is stored on the colour stop before it and adds no entry, so resolved and
                // positioned stay the same length. Of two hints in a row, the later one wins.
                resolved.back().has_hint = 1;
                resolved.back().hint = fraction.value_or(0);
            }
            continue;
        }
        resolved.push_back(ResolvedColorStop { 0, 0, fraction.value_or(0), stop.color });
        positioned.push_back(fraction.has_value());
        has_transparent |= stop.color.color.alpha == 0;
    }
    if (resolved.empty()) {
        return { {}, false };
    }
    if (!positioned.front()) {
        resolved.front().offset = 0;
        positioned.front() = true;
    }
    // A last stop placed here still passes through the next loop: after a stop at 1.2 it rises
    // from 1 to 1.2. A single stop without a position was already placed at 0 above.
    if (!positioned.back()) {
        resolved.back().offset = 1;
        positioned.back() = true;
    }
    // Positions never decrease.
    float largest = resolved.front().offset;
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        if (positioned[i]) {
            // Offsets 0.6 and 0.3 become 0.6 and 0.6; stops without a position are left for the
            // next pass.
            largest = std::max(largest, resolved[i].offset);
            resolved[i].offset = largest;
        }
    }
    // Stops without positions are spaced evenly between their positioned neighbours.
    for (std::size_t a = 0; a + 1 < resolved.size();) {
        std::size_t b = a + 1;
        // Ends inside the list because the last stop has been given a position.
        while (!positioned[b]) {
            ++b;
        }
        auto const run = b - a - 1;
        for (std::size_t k = 1; k <= run; ++k) {
            // With neighbours at 0 and 0.9 and two stops between them, the step is 0.9 / 3, giving
            // 0.3 and 0.6.
            resolved[a + k].offset = resolved[a].offset
                + static_cast<float>(k) * (resolved[b].offset - resolved[a].offset) / static_cast<float>(run + 1);
        }
        a = b;
    }
    // Returns before the padding below, because extra stops at 0 and 1 would change the period.
    if (gradient::is_repeating_gradient(kind)) {
        auto saved = resolved;
        return { repeat_stops(std::move(resolved), saved), true };
    }
    // Stops at 0.2 and 0.8 become 0, 0.2, 0.8 and 1. The added copies drop the hint, which belongs
    // to the stretch after the original stop.
    if (resolved.front().offset > 0) {
        auto first = resolved.front();
        first.offset = 0;
        first.has_hint = 0;
        resolved.insert(resolved.begin(), first);
    }
    if (resolved.back().offset < 1) {
        auto last = resolved.back();
        last.offset = 1;
        last.has_hint = 0;
        resolved.push_back(last);
    }
    if (has_transparent) {
        split_transparent_stops(resolved);
    }
    return { std::move(resolved), true };
}

// In a list of two or more, gives each fully transparent stop the colour of its neighbour, so that
// only alpha changes along the fade. A middle stop has two neighbours and becomes two stops: red
// at 0, transparent at 0.5 and blue at 1 turn into red, red with alpha 0 at 0.5, blue with alpha 0
// at 0.5, and blue.
void split_transparent_stops(std::vector<ResolvedColorStop>& stops)
{
    for (std::size_t i = 0; i < stops.size(); ++i) {
        if (!is_transparent(stops[i]) || stops.size() < 2) {
            continue;
        }
        if (i == 0) {
            take_hue(stops[0], stops[1]);
        } else if (i + 1 == stops.size()) {
            take_hue(stops[i], stops[i - 1]);
        } else {
            // The new stop has no hint; the original, now right after it, keeps its hint for the
            // stretch that follows.
            ResolvedColorStop fade_out { 0, 0, stops[i].offset, stops[i - 1].color };
            fade_out.color.color.alpha = 0;
            take_hue(stops[i], stops[i + 1]);
            stops.insert(stops.begin() + static_cast<std::ptrdiff_t>(i), fade_out);
            // Steps over the original stop, which has moved to i + 1 and is still transparent.
            // Without this it would be split again without end.
            ++i;
        }
    }
}

// Averages the segments between neighbouring stops, weighted by width, or equally when uniform is
// set. Channels are multiplied by alpha while summing and divided by it at the end, so a
// transparent end does not tint the result: opaque red to transparent gives alpha 0.5, stored as
// 128, and red 127.5 / 0.5 = 255.
web_color::ColorValue average_stop_color(std::span<ResolvedColorStop const> stops, bool uniform)
{
    double total = 0;
    double alpha = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        auto const& s = stops[i];
        auto const& t = stops[i + 1];
        double d = uniform ? 1 : static_cast<double>(t.offset) - static_cast<double>(s.offset);
        if (d <= 0) {
            continue;
        }
        double as = s.color.color.alpha / 255.0;
        double at = t.color.color.alpha / 255.0;
        total += d;
        alpha += d * (as + at) / 2;
        red += d * (s.color.color.red * as + t.color.color.red * at) / 2;
        green += d * (s.color.color.green * as + t.color.color.green * at) / 2;
        blue += d * (s.color.color.blue * as + t.color.color.blue * at) / 2;
    }
    // No segment counted, as with one stop or stops that share an offset, so the last colour is
    // used as it is.
    if (total <= 0) {
        return stops.empty() ? web_color::ColorValue { web_color::ColorFlag::Color, { 0, 0, 0, 0 } }
                             : stops.back().color;
    }
    web_color::ColorValue color { web_color::ColorFlag::Color, { 0, 0, 0, 0 } };
    color.color.alpha = static_cast<std::uint8_t>(std::min(std::round(alpha / total * 255), 255.0));
    // With no alpha the channels stay 0, which also avoids dividing by zero.
    if (alpha > 0) {
        auto channel = [&](double sum) { return static_cast<std::uint8_t>(std::min(std::round(sum / alpha), 255.0)); };
        color.color.red = channel(red);
        color.color.green = channel(green);
        color.color.blue = channel(blue);
    }
    return color;
}

// Works out each axis by itself: an edge keyword wins, then a length unless the centre flag is set
// too, and otherwise the middle. With the rect at x 10 and 200 wide, 25% gives 10 + 50 = 60.
PaintPoint gradient_center(Gradient const& gradient, PaintRect const& rect)
{
    auto const flags = gradient.position_flags;
    PaintPoint center;
    if (flags & gradient::position_left) {
        center.x = rect.x;
    } else if (flags & gradient::position_right) {
        center.x = rect.x + rect.width;
    } else if ((flags & gradient::position_length_x) && !(flags & gradient::position_center_x)) {
        center.x = rect.x + against(gradient.position_x, rect.width);
    } else {
        center.x = rect.x + rect.width * 0.5f;
    }
    if (flags & gradient::position_top) {
        center.y = rect.y;
    } else if (flags & gradient::position_bottom) {
        center.y = rect.y + rect.height;
    } else if ((flags & gradient::position_length_y) && !(flags & gradient::position_center_y)) {
        center.y = rect.y + against(gradient.position_y, rect.height);
    } else {
        center.y = rect.y + rect.height * 0.5f;
    }
    return center;
}

namespace {

Gradient const* gradient_of(std::span<gradient::BackgroundLayer const> layers, std::size_t layer_count,
    std::size_t index, std::uint32_t plain, std::uint32_t repeating)
{
    // Both limits are tested, so an index within layer_count but past the end of the span is
    // refused too.
    if (index >= layer_count || index >= layers.size()) {
        return nullptr;
    }
    auto const& layer = layers[index];
    if (layer.image_kind != gradient::image_gradient
        || (layer.gradient.kind != plain && layer.gradient.kind != repeating)) {
        return nullptr;
    }
    return &layer.gradient;
}

double distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

}

std::optional<LinearGradientPaint> linear_gradient_geometry(std::span<gradient::BackgroundLayer const> layers,
    std::size_t layer_count, std::size_t index, BackgroundLayerGeometry const& geometry)
{
    auto const* g
        = gradient_of(layers, layer_count, index, gradient::linear_gradient_id, gradient::repeating_linear_gradient_id);
    if (!g) {
        return std::nullopt;
    }
    auto const& rect = geometry.image_rect;
    float const w = rect.width;
    float const h = rect.height;
    float theta = g->angle;
    if (g->position_flags != 0) {
        // Towards a corner: the angle whose line runs through the two other corners.
        float a = (g->position_flags & gradient::position_bottom) ? -w : w;
        float b = (g->position_flags & gradient::position_left) ? -h : h;
        float turned = std::atan2(a, b) * -180.0f;
        theta = static_cast<float>(90.0 + static_cast<double>(turned) / std::numbers::pi);
    }
    theta = std::fmod(theta, 360.0f);
    if (theta < 0) {
        theta += 360;
    }
    PaintPoint start;
    PaintPoint end;
    // Angles run clockwise from 0, which points up. The axis directions are handled apart because
    // the slope formula below would divide by zero at 90. The line may lie along an edge here,
    // since shifting it sideways does not change a linear gradient.
    if (near(theta, 0)) {
        start = { 0, h };
        end = { 0, 0 };
    } else if (near(theta, 90)) {
        start = { 0, 0 };
        end = { w, 0 };
    } else if (near(theta, 180)) {
        start = { 0, 0 };
        end = { 0, h };
    } else if (near(theta, 270)) {
        start = { w, 0 };
        end = { 0, 0 };
    } else {
        // The gradient line through the centre at `theta`, ending where the perpendicular
        // through the corner it points to crosses it (CSS Images, the gradient line).
        auto t = static_cast<float>(std::tan((90.0 - theta) * std::numbers::pi / 180.0));
        float m = -1 / t;
        float hw = w * 0.5f;
        float hh = h * 0.5f;
        // Coordinates here start at the centre with y pointing up, and hh - py turns them back. At
        // 45 degrees in a 200 by 100 rect, the corner is (100, 50), the intercept 150, and px and
        // py both 75, so the line runs from (25, 125) to (175, -25), beyond the rect.
        PaintPoint corner = theta < 90 ? PaintPoint { hw, hh }
            : theta < 180              ? PaintPoint { hw, -hh }
            : theta < 270              ? PaintPoint { -hw, -hh }
                                       : PaintPoint { -hw, hh };
        float intercept = corner.y - corner.x * m;
        float px = intercept / (t - m);
        float py = m * px + intercept;
        end = { hw + px, hh - py };
        start = { hw - px, py + hh };
    }
    start.x += rect.x;
    start.y += rect.y;
    end.x += rect.x;
    end.y += rect.y;
    double dx = static_cast<double>(end.x) - start.x;
    double dy = static_cast<double>(end.y) - start.y;
    auto length = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    auto [stops, found] = resolve_color_stops(g->stops, length, g->kind);
    if (!found) {
        return std::nullopt;
    }
    LinearGradientPaint paint;
    paint.stops = std::move(stops);
    paint.start = start;
    paint.end = end;
    return paint;
}

std::optional<RadialGradientPaint> radial_gradient_geometry(std::span<gradient::BackgroundLayer const> layers,
    std::size_t layer_count, std::size_t index, BackgroundLayerGeometry const& geometry)
{
    auto const* g
        = gradient_of(layers, layer_count, index, gradient::radial_gradient_id, gradient::repeating_radial_gradient_id);
    if (!g) {
        return std::nullopt;
    }
    auto const& rect = geometry.image_rect;
    auto const center = gradient_center(*g, rect);
    float const cx = center.x;
    float const cy = center.y;
    float const x0 = rect.x;
    float const y0 = rect.y;
    float const x1 = rect.x + rect.width;
    float const y1 = rect.y + rect.height;
    // Absolute distances, so a centre outside the rect still gives radii that are not negative.
    float const near_x = std::min(std::fabs(cx - x0), std::fabs(cx - x1));
    float const far_x = std::max(std::fabs(cx - x0), std::fabs(cx - x1));
    float const near_y = std::min(std::fabs(cy - y0), std::fabs(cy - y1));
    float const far_y = std::max(std::fabs(cy - y0), std::fabs(cy - y1));
    bool const circle = g->shape == gradient::shape_circle;
    PaintPoint const corners[] = { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 } };
    // The corner nearest to (or farthest from) the centre; the first of equals.
    auto corner = [&](bool farthest) {
        PaintPoint chosen = corners[0];
        double best = distance(cx, cy, corners[0].x, corners[0].y);
        for (auto const& c : corners) {
            double d = distance(cx, cy, c.x, c.y);
            if (farthest ? d > best : d < best) {
                best = d;
                chosen = c;
            }
        }
        return std::pair { chosen, best };
    };
    float rx = 0;
    float ry = 0;
    auto corner_radii = [&](bool farthest) {
        auto [q, d] = corner(farthest);
        if (circle) {
            rx = ry = static_cast<float>(d);
            return;
        }
        // The ratio of the matching side ellipse, which the corner ellipse keeps. For a centred
        // 200 by 100 rect, k is 2 and the corner lies 100 and 50 away, so rx is sqrt(50 * 50 * 4 +
        // 100 * 100) = 141.4 and ry is 70.7.
        float k = farthest ? far_x / far_y : near_x / near_y;
        // A zero distance on either axis gives no usable ratio, and both radii stay 0.
        if (!std::isfinite(k) || std::fabs(k) < 0.0001f) {
            return;
        }
        double qy = static_cast<double>(q.y) - cy;
        double qx = static_cast<double>(q.x) - cx;
        rx = static_cast<float>(std::sqrt(qy * qy * k * k + qx * qx));
        ry = rx / k;
    };
    switch (g->extent) {
    case gradient::extent_closest_side:
        rx = circle ? std::min(near_x, near_y) : near_x;
        ry = circle ? rx : near_y;
        break;
    case gradient::extent_farthest_side:
        rx = circle ? std::max(far_x, far_y) : far_x;
        ry = circle ? rx : far_y;
        break;
    case gradient::extent_closest_corner:
        corner_radii(false);
        break;
    case gradient::extent_farthest_corner:
        corner_radii(true);
        break;
    default:
        break;
    }
    // Tested on the raw values because against() turns a keyword into 0, which would wipe out the
    // radius the extent gave.
    bool const explicit_x = g->radius_x.predefined == 0;
    bool const explicit_y = g->radius_y.predefined == 0;
    if (explicit_x) {
        rx = against(g->radius_x, rect.width);
    }
    if (explicit_y) {
        ry = against(g->radius_y, rect.height);
    }
    if (circle && explicit_x && !explicit_y) {
        ry = rx;
    }
    // Needs the final rx: stop positions are measured along the horizontal radius, so 50px with rx
    // 200 sits at 0.25.
    auto [stops, found] = resolve_color_stops(g->stops, rx, g->kind);
    if (!found) {
        return std::nullopt;
    }
    RadialGradientPaint paint;
    paint.stops = std::move(stops);
    paint.center = center;
    paint.radius_x = rx;
    paint.radius_y = ry;
    return paint;
}

std::optional<ConicGradientPaint> conic_gradient_geometry(std::span<gradient::BackgroundLayer const> layers,
    std::size_t layer_count, std::size_t index, BackgroundLayerGeometry const& geometry)
{
    auto const* g
        = gradient_of(layers, layer_count, index, gradient::conic_gradient_id, gradient::repeating_conic_gradient_id);
    if (!g) {
        return std::nullopt;
    }
    auto const& rect = geometry.image_rect;
    auto const center = gradient_center(*g, rect);
    // Grows to the farthest corner, so a circle of this radius covers the rect: 111.8 for a centre
    // in the middle of 200 by 100.
    double radius = 0;
    for (auto [x, y] : { std::pair { rect.x, rect.y }, std::pair { rect.x + rect.width, rect.y },
             std::pair { rect.x + rect.width, rect.y + rect.height }, std::pair { rect.x, rect.y + rect.height } }) {
        radius = std::max(radius, distance(center.x, center.y, x, y));
    }
    // No line length applies here: angles and percentages turn into fractions without one.
    auto [stops, found] = resolve_color_stops(g->stops, 0, g->kind);
    if (!found) {
        return std::nullopt;
    }
    ConicGradientPaint paint;
    paint.stops = std::move(stops);
    paint.hue_interpolation = g->hue_interpolation;
    paint.color_space = g->color_space;
    paint.center = center;
    paint.from_angle = g->from_angle;
    paint.radius = static_cast<float>(radius);
    return paint;
}

}
