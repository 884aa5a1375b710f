#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "animations/timing_function.h"
#include "base/check.h"

using namespace animations;

// Parses the input as an easing through a cache that outlives the runs (bounded by its own
// clearing) and evaluates what parses over 0..1 and beyond: a parsed record keeps its
// invariants, a second parse gives the same record, steps and linear() answer finitely.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static TimingFunctionCache cache;
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto const f = parse_timing_function(cache, text);
    BASE_CHECK(cache.size() <= TimingFunctionCache::max_entries);
    if (!f) {
        return 0;
    }
    BASE_CHECK(parse_timing_function(cache, text) == f);
    BASE_CHECK(f->points.size() <= max_linear_stops);
    for (size_t i = 1; i < f->points.size(); ++i) {
        BASE_CHECK(f->points[i - 1].first <= f->points[i].first);
    }
    BASE_CHECK(f->steps >= 1 && f->steps <= max_step_count);
    for (double x : { -1e300, -1.0, 0.0, 1e-9, 0.25, 0.5, 0.999, 1.0, 2.0, 1e300 }) {
        double const eased = evaluate_timing_function(*f, x);
        if (f->kind == TimingFunctionKind::Steps) {
            BASE_CHECK(eased >= 0 && eased <= 1);
            for (bool before : { false, true }) {
                BASE_CHECK(!std::isnan(evaluate_steps(f->steps, f->position, x, before)));
            }
        }
        if (f->kind == TimingFunctionKind::CubicBezier && (x <= 0 || x >= 1)) {
            BASE_CHECK(eased == (x <= 0 ? 0 : 1));
        }
        if (f->kind == TimingFunctionKind::LinearPoints && x >= 0 && x <= 1) {
            BASE_CHECK(
                !std::isnan(eased) || std::isinf(f->points.front().second) || std::isinf(f->points.back().second));
        }
    }
    return 0;
}
