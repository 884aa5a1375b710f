/*
 * Turns CSS easing text into TimingFunction records and computes eased progress from them. Parsing
 * goes through the caller's TimingFunctionCache: a miss is trimmed, lowercased and tried as a
 * keyword, then as one of the three function forms, and the outcome is stored even when it is a
 * failure. Evaluation picks a formula by the record's kind and never touches the cache, so a
 * copied record can be evaluated on its own. linear() stops are given their final positions while
 * parsing, which lets evaluation search them as a sorted list.
 */
#include "animations/timing_function.h"

#include <algorithm>
#include <cmath>

#include "base/check.h"
#include "css/value_text.h"

namespace animations {

namespace {

// The output at `at` on the segment from (`in_from`, `from`) to (`in_to`, `to`), two distinct
// inputs. Two finite outputs near the ends of the double range differ by more than a double
// holds: their difference is then taken in halves, as infinity times a zero fraction of the
// way would give NaN.
double along(double in_from, double from, double in_to, double to, double at)
{
    double const rise = to - from;
    // With from = -1.5e308 and to = 1.5e308 the rise overflows to infinity, but half of it is
    // 1.5e308 and fits. Halfway along, half is 0.75e308, and adding it twice, one after the other,
    // gives 0 without leaving the double range. An output that is itself infinite takes the plain
    // formula.
    if (std::isinf(rise) && std::isfinite(from) && std::isfinite(to)) {
        double const half = (at - in_from) / (in_to - in_from) * (to / 2 - from / 2);
        return from + half + half;
    }
    return from + (at - in_from) * rise / (in_to - in_from);
}

// `opening` includes the parenthesis, so "steps (2)" with a blank before it does not match, while
// "steps()" does and leaves an empty inner part for the parser to refuse.
bool has_function_form(std::string_view text, std::string_view opening)
{
    return text.size() > opening.size() && text.starts_with(opening) && text.back() == ')';
}

// Call only after has_function_form has accepted the same pair, or the length subtraction could
// wrap around. For "steps(2, end)" it takes 13 - 6 - 1 = 6 characters from index 6: "2, end".
std::string_view function_inner(std::string_view text, std::string_view opening)
{
    return text.substr(opening.size(), text.size() - opening.size() - 1);
}

TimingFunction cubic(double x1, double y1, double x2, double y2)
{
    TimingFunction f;
    f.kind = TimingFunctionKind::CubicBezier;
    f.x1 = x1;
    f.y1 = y1;
    f.x2 = x2;
    f.y2 = y2;
    return f;
}

// The step count stays at its default of 1, which is what step-start and step-end mean.
TimingFunction step_keyword(StepPosition position)
{
    TimingFunction f;
    f.kind = TimingFunctionKind::Steps;
    f.position = position;
    return f;
}

// Expects trimmed lower-case text. The returned records still carry the default text "linear";
// parse_uncached overwrites it.
std::optional<TimingFunction> keyword(std::string_view t)
{
    if (t == "linear") {
        return TimingFunction {};
    }
    if (t == "ease") {
        return cubic(0.25, 0.1, 0.25, 1.0);
    }
    if (t == "ease-in") {
        return cubic(0.42, 0, 1, 1);
    }
    if (t == "ease-out") {
        return cubic(0, 0, 0.58, 1);
    }
    if (t == "ease-in-out") {
        return cubic(0.42, 0, 0.58, 1);
    }
    if (t == "step-start") {
        return step_keyword(StepPosition::Start);
    }
    if (t == "step-end") {
        return step_keyword(StepPosition::End);
    }
    return std::nullopt;
}

std::optional<TimingFunction> parse_cubic_bezier(std::string_view inner)
{
    auto const parts = css::css_split_list(inner, ',');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    double values[4];
    for (size_t i = 0; i < 4; ++i) {
        auto const number = css::css_parse_number(parts[i]);
        if (!number) {
            return std::nullopt;
        }
        values[i] = *number;
    }
    return cubic(values[0], values[1], values[2], values[3]);
}

std::optional<StepPosition> step_position(std::string_view word)
{
    if (word == "start" || word == "jump-start") {
        return StepPosition::Start;
    }
    if (word == "end" || word == "jump-end") {
        return StepPosition::End;
    }
    if (word == "jump-both") {
        return StepPosition::JumpBoth;
    }
    if (word == "jump-none") {
        return StepPosition::JumpNone;
    }
    return std::nullopt;
}

std::optional<TimingFunction> parse_steps(std::string_view inner)
{
    auto const parts = css::css_split_list(inner, ',');
    if (parts.empty() || parts.size() > 2) {
        return std::nullopt;
    }
    auto const count = css::css_parse_number(parts[0]);
    // The range is checked before the cast below, so the value is known to fit an int32_t. The
    // comparison with floor refuses fractions such as 2.5, and also NaN, which is unequal to
    // itself.
    if (!count || *count < 1 || *count > max_step_count || *count != std::floor(*count)) {
        return std::nullopt;
    }
    // A missing position means "end". The word is compared exactly, so blanks around it are cut
    // first.
    auto const position = step_position(parts.size() == 2 ? css::css_trim_view(parts[1]) : std::string_view("end"));
    if (!position) {
        return std::nullopt;
    }
    TimingFunction f;
    f.kind = TimingFunctionKind::Steps;
    f.steps = static_cast<int32_t>(*count);
    f.position = *position;
    return f;
}

// An empty input marks a stop written without a percentage; stops_to_points fills it in.
struct LinearStop {
    std::optional<double> input;
    double output { 0 };
};

// CSS Easing Functions, "canonicalize a linear() function"'s positions.
std::vector<std::pair<double, double>> stops_to_points(std::vector<LinearStop>& stops)
{
    // `stops` must not be empty. Both ends get a position before anything else, because the later
    // passes read them without checking.
    if (!stops.front().input) {
        stops.front().input = 0.0;
    }
    if (!stops.back().input) {
        // The last stop must not lie before an earlier one: in linear(0, 0.5 150%, 1) it lands at
        // 1.5 rather than at 1.
        double largest = 1;
        for (auto const& stop : stops) {
            if (stop.input) {
                largest = std::max(largest, *stop.input);
            }
        }
        stops.back().input = largest;
    }
    // A position smaller than one before it is raised to that one, so given positions of 0, 0.8,
    // 0.4 and 1 become 0, 0.8, 0.8 and 1. This keeps the inputs non-decreasing, which the binary
    // search in evaluate_points relies on.
    double running = *stops.front().input;
    for (auto& stop : stops) {
        if (stop.input) {
            running = std::max(*stop.input, running);
            stop.input = running;
        }
    }
    for (size_t i = 1; i < stops.size();) {
        if (stops[i].input) {
            ++i;
            continue;
        }
        size_t end = i;
        while (!stops[end].input) {
            ++end; // The last stop has a position, so the run ends before it.
        }
        double const a = *stops[i - 1].input;
        double const b = *stops[end].input;
        double const k = static_cast<double>(end - i);
        for (size_t m = i; m < end; ++m) {
            // The stops of a run are spread evenly between their positioned neighbours. With two
            // open stops between 0 and 0.9, k is 2 and they get 1 * 0.9 / 3 = 0.3 and 2 * 0.9 / 3
            // = 0.6.
            stops[m].input = a + static_cast<double>(m - i + 1) * (b - a) / (k + 1);
        }
        i = end;
    }
    std::vector<std::pair<double, double>> points;
    points.reserve(stops.size());
    for (auto const& stop : stops) {
        points.emplace_back(*stop.input, stop.output);
    }
    return points;
}

std::optional<TimingFunction> parse_linear(std::string_view inner)
{
    auto const entries = css::css_split_list(inner, ',');
    if (entries.empty()) {
        return std::nullopt;
    }
    std::vector<LinearStop> stops;
    for (auto const& entry : entries) {
        std::vector<std::string_view> parts;
        auto const pieces = css::css_split_list(entry, ' ');
        for (auto const& piece : pieces) {
            auto const trimmed = css::css_trim_view(piece);
            // Repeated blanks between the number and its percentages can yield empty pieces, which
            // are dropped here.
            if (!trimmed.empty()) {
                parts.push_back(trimmed);
            }
        }
        if (parts.empty()) {
            return std::nullopt;
        }
        auto const output = css::css_parse_number(parts[0]);
        if (!output) {
            return std::nullopt;
        }
        if (parts.size() == 1) {
            stops.push_back({ std::nullopt, *output });
        }
        // Each percentage makes its own stop with the same output, so "0.5 20% 40%" gives a flat
        // stretch from 0.2 to 0.4.
        for (size_t i = 1; i < parts.size(); ++i) {
            auto const part = parts[i];
            if (!part.ends_with('%')) {
                return std::nullopt;
            }
            auto const percent = css::css_parse_number(part.substr(0, part.size() - 1));
            if (!percent) {
                return std::nullopt;
            }
            stops.push_back({ *percent / 100, *output });
        }
        // Checked after every entry, so an oversized list is given up early instead of being
        // collected whole.
        if (stops.size() > max_linear_stops) {
            return std::nullopt;
        }
    }
    TimingFunction f;
    f.kind = TimingFunctionKind::LinearPoints;
    // evaluate_points needs two points to form a segment, so one stop is written out as two with
    // equal outputs.
    if (stops.size() == 1) {
        // A single stop is a constant easing, wherever its position was.
        f.points = { { 0.0, stops[0].output }, { 1.0, stops[0].output } };
    } else {
        f.points = stops_to_points(stops);
    }
    return f;
}

std::optional<TimingFunction> parse_uncached(std::string_view text)
{
    // The function parsers work on views into `t`, which therefore has to live until they return.
    // They keep only numbers from it, so nothing in the result points back here.
    auto const t = css::ascii_lowercase_copy(css::css_trim_view(text));
    if (t.empty()) {
        return std::nullopt;
    }
    std::optional<TimingFunction> result = keyword(t);
    if (!result && has_function_form(t, "cubic-bezier(")) {
        result = parse_cubic_bezier(function_inner(t, "cubic-bezier("));
    } else if (!result && has_function_form(t, "steps(")) {
        result = parse_steps(function_inner(t, "steps("));
    } else if (!result && has_function_form(t, "linear(")) {
        result = parse_linear(function_inner(t, "linear("));
    }
    if (result) {
        // The normalized text is kept, so "EASE-IN" and "ease-in" give equal records even though
        // the cache holds them under separate keys. Records compare their text as well, so
        // "steps(2)" and "steps(2, end)" are unequal.
        result->text = t;
    }
    return result;
}

double evaluate_cubic(TimingFunction const& f, double x)
{
    if (x <= 0) {
        return 0;
    }
    if (x >= 1) {
        return 1;
    }
    // The curve runs from (0, 0) to (1, 1), so each axis is a cubic in t without a constant term.
    // For "ease" the x terms are cx = 0.75, bx = -0.75 and ax = 1.
    double const cx = 3 * f.x1;
    double const bx = 3 * (f.x2 - f.x1) - cx;
    double const ax = 1 - cx - bx;
    double const cy = 3 * f.y1;
    double const by = 3 * (f.y2 - f.y1) - cy;
    double const ay = 1 - cy - by;
    auto const curve_x = [&](double t) { return ((ax * t + bx) * t + cx) * t; };
    auto const slope_x = [&](double t) { return (3 * ax * t + 2 * bx) * t + cx; };
    auto const curve_y = [&](double t) { return ((ay * t + by) * t + cy) * t; };
    // Newton's method looks for the t at which the curve's x equals the input, starting from x
    // itself. It usually converges within a few of the 8 rounds.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        double const error = curve_x(t) - x;
        if (std::fabs(error) < 1e-6) {
            return curve_y(t);
        }
        double const slope = slope_x(t);
        // A nearly flat slope would throw t far away or divide by zero, so the search falls
        // through to bisection.
        if (std::fabs(slope) < 1e-6) {
            break;
        }
        t -= error / slope;
    }
    // Bisection starts afresh from x, as Newton's last t may lie outside 0..1. It relies on the
    // curve's x rising with t, as it does for x1 and x2 within 0..1. Thirty halvings narrow the
    // interval to about 1e-9.
    double lo = 0;
    double hi = 1;
    t = x;
    for (int i = 0; i < 30; ++i) {
        double const value = curve_x(t);
        if (std::fabs(value - x) < 1e-6) {
            break;
        }
        if (value < x) {
            lo = t;
        } else {
            hi = t;
        }
        t = (lo + hi) / 2;
    }
    return curve_y(t);
}

double evaluate_points(std::vector<std::pair<double, double>> const& points, double x)
{
    size_t const n = points.size();
    // Without a segment to follow, the input is returned unchanged, as for plain linear.
    if (n < 2) {
        return x;
    }
    auto const* p = points.data();
    if (x <= p[0].first) {
        // Inputs before the first point extend the first segment: with points (0, 0) and (1, 2), x
        // = -0.5 gives -1. Two first points at the same input have no slope to extend, so the
        // first output is held.
        if (p[1].first == p[0].first) {
            return p[0].second;
        }
        return along(p[0].first, p[0].second, p[1].first, p[1].second, x);
    }
    // The first point at or past x, from the second on (inputs are non-decreasing).
    auto const* found = std::lower_bound(p + 1, p + n, x, [](auto const& point, double v) { return point.first < v; });
    if (found != p + n) {
        // The search began at the second point, so k is at least 1 and k - 1 is a valid index.
        size_t const k = static_cast<size_t>(found - p);
        if (p[k].first == p[k - 1].first) {
            return p[k].second;
        }
        return interpolate_points(p, n, x, k - 1, k);
    }
    // Past the last point the last segment is extended, unless it is vertical; then the last
    // output is held.
    if (p[n - 1].first == p[n - 2].first) {
        return p[n - 1].second;
    }
    return interpolate_points(p, n, x, n - 2, n - 1);
}

}

void TimingFunctionCache::clear() { m_entries.clear(); }

// Null means the text was never parsed, while a pointer to an empty optional means it was parsed
// and refused. Callers must tell the two apart. The transparent hash lets the lookup run without
// building a std::string.
std::optional<TimingFunction> const* TimingFunctionCache::find(std::string_view text) const
{
    auto const it = m_entries.find(text);
    return it == m_entries.end() ? nullptr : &it->second;
}

// Does not enforce max_entries itself; parse_timing_function makes room before it inserts.
void TimingFunctionCache::insert(std::string_view text, std::optional<TimingFunction> value)
{
    m_entries.insert_or_assign(std::string(text), std::move(value));
}

std::optional<TimingFunction> parse_timing_function(TimingFunctionCache& cache, std::string_view text)
{
    if (auto const* hit = cache.find(text)) {
        return *hit;
    }
    // Emptying happens only on a miss, and ends the life of every pointer handed out by
    // parse_timing_function_cached. `text` must not point into one of the cache's own records, as
    // it is still read after this.
    if (cache.size() >= TimingFunctionCache::max_entries) {
        cache.clear();
    }
    auto result = parse_uncached(text);
    cache.insert(text, result);
    return result;
}

TimingFunction const* parse_timing_function_cached(TimingFunctionCache& cache, std::string_view text)
{
    if (auto const* hit = cache.find(text)) {
        return hit->has_value() ? &**hit : nullptr;
    }
    // The returned copy is dropped; the call is made only to fill the cache, and the second lookup
    // then gets the address of the stored record. Null stands for text that is no valid easing.
    parse_timing_function(cache, text);
    auto const* stored = cache.find(text);
    return stored && stored->has_value() ? &**stored : nullptr;
}

double interpolate_points(std::pair<double, double> const* points, size_t count, double progress, size_t i, size_t j)
{
    BASE_CHECK(i < count && j < count);
    auto const [in_i, out_i] = points[i];
    auto const [in_j, out_j] = points[j];
    // Points at the same input form a jump and would divide by zero below, so one of the two
    // outputs is chosen. Otherwise a progress outside the segment is extrapolated along it.
    if (in_i == in_j) {
        return progress <= in_i ? out_i : out_j;
    }
    return along(in_i, out_i, in_j, out_j, progress);
}

double evaluate_steps(int32_t steps, StepPosition position, double progress, bool before)
{
    // `jumps` is the number of rises and becomes the divisor. With 4 steps it is 4 for start and
    // end, 5 for jump-both and 3 for jump-none.
    double jumps = steps;
    if (position == StepPosition::JumpBoth) {
        jumps += 1;
    } else if (position == StepPosition::JumpNone) {
        jumps -= 1;
    }
    if (jumps < 1) {
        // DEVIATION: steps(1, jump-none) has no jump to divide by (CSS rejects it); it
        // behaves as steps(1, end), so no progress becomes NaN or infinite.
        return evaluate_steps(1, StepPosition::End, progress, before);
    }
    // With 4 steps and progress 0.6, scaled is 2.4 and its floor 2. That gives 2/4 for end, 3/4
    // for start, 3/5 for jump-both and 2/3 for jump-none.
    double const scaled = progress * steps;
    double current = std::floor(scaled);
    if (position == StepPosition::Start || position == StepPosition::JumpBoth) {
        current += 1;
    }
    // Exactly on a step boundary the before flag picks the level below it: 4 steps with end at
    // progress 0.5 give 1/4 instead of 2/4.
    if (before && std::fmod(scaled, 1.0) == 0) {
        current -= 1;
    }
    // The two limits apply only on their own side of the range. At progress 0 the before flag
    // would give -1 for end, and at progress 1 start would give 5 of 4 jumps; both are pulled
    // back. A progress of 1.5 with 4 steps and end still yields 6/4.
    if (progress >= 0 && current < 0) {
        current = 0;
    }
    if (progress <= 1 && current > jumps) {
        current = jumps;
    }
    return current / jumps;
}

double evaluate_timing_function(TimingFunction const& function, double progress)
{
    switch (function.kind) {
    case TimingFunctionKind::Linear:
        return progress;
    case TimingFunctionKind::Steps: {
        // Every step position follows the CSS Easing step rule (jump counts included).
        double const r = evaluate_steps(function.steps, function.position, progress, false);
        // evaluate_steps can leave 0..1 for a progress outside that range, so the result is
        // clamped here.
        return r > 1 ? 1 : (r < 0 ? 0 : r);
    }
    case TimingFunctionKind::LinearPoints:
        return evaluate_points(function.points, progress);
    case TimingFunctionKind::CubicBezier:
        return evaluate_cubic(function, progress);
    }
    // Each kind returns from its own case, so this is reached only with a value outside the
    // enumeration.
    BASE_UNREACHABLE();
}

}
