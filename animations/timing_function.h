#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace animations {

enum class TimingFunctionKind : uint8_t { Linear = 0, CubicBezier = 1, Steps = 2, LinearPoints = 3 };

// Where a steps() easing jumps: "end"/"jump-end", "start"/"jump-start", "jump-both",
// "jump-none".
enum class StepPosition : uint8_t { End = 0, Start = 1, JumpBoth = 2, JumpNone = 3 };

// One parsed easing (CSS Easing Functions): a keyword, cubic-bezier(), steps() or linear()
// with its points. A plain value; copies are deep.
struct TimingFunction {
    // (input, output) pairs of a linear() easing, inputs non-decreasing; empty otherwise.
    std::vector<std::pair<double, double>> points;
    // The text it was parsed from, trimmed and in ASCII lower case.
    std::string text { "linear" };
    double x1 { 0 };
    double y1 { 0 };
    double x2 { 1 };
    double y2 { 1 };
    int32_t steps { 1 };
    TimingFunctionKind kind { TimingFunctionKind::Linear };
    StepPosition position { StepPosition::End };

    bool operator==(TimingFunction const&) const = default;
};

// A linear() easing holds at most this many stops.
constexpr size_t max_linear_stops = 10000;
// A steps() easing has at most this many steps.
constexpr int32_t max_step_count = 100000;

// Parsed easings by the exact text the caller passed (a failed text is kept as none, so it
// is not parsed again). Emptied whole when a miss meets `max_entries`. No lock of its own:
// its owner's lock covers it.
class TimingFunctionCache {
public:
    static constexpr size_t max_entries = 256;

    size_t size() const { return m_entries.size(); }
    void clear();
    std::optional<TimingFunction> const* find(std::string_view text) const;
    void insert(std::string_view text, std::optional<TimingFunction> value);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    std::unordered_map<std::string, std::optional<TimingFunction>, Hash, std::equal_to<>> m_entries;
};

// The easing that `text` spells (keywords, cubic-bezier(), steps(), linear()), or none.
// Goes through `cache`; the result is an independent copy.
std::optional<TimingFunction> parse_timing_function(TimingFunctionCache& cache, std::string_view text);

// As `parse_timing_function`, but the cached record itself: valid until the next parse
// through `cache`.
TimingFunction const* parse_timing_function_cached(TimingFunctionCache& cache, std::string_view text);

// The eased progress at `progress`, for progresses of 0..1 (linear and linear() extend
// beyond; steps answer within 0..1; cubic Béziers give 0 below and 1 above). No allocation.
double evaluate_timing_function(TimingFunction const& function, double progress);

// The value at `progress` on the segment from point `i` to point `j` of a linear() easing.
// Both indexes must lie below `count`.
double interpolate_points(std::pair<double, double> const* points, size_t count, double progress, size_t i, size_t j);

// The CSS Easing step rule: the output of `steps` jumps at `position` for input `progress`,
// with the before flag of the Web Animations model. Not clamped beyond 0..1 inputs.
double evaluate_steps(int32_t steps, StepPosition position, double progress, bool before);

}
