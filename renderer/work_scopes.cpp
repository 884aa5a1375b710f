#include <chrono>
#include <string>

#include "base/check.h"
#include "brindle/string_id/string_id_table.h"
#include "renderer/document_engine.h"
#include "shadow/shadow_document.h"

namespace renderer {

namespace {

// Frames shorter than this never move the back-off deadline.
constexpr double quiet_frame_s = 0.016;
// A difference of two clock readings in seconds carries rounding error: a frame of exactly
// 16 ms must stay quiet.
constexpr double rounding_slack_s = 1e-9;
// A frame this long counts as slow for the heavier back-off.
constexpr double slow_frame_s = 0.05;
constexpr double window_s = 2.0;
// The first second after the first measured frame is never measured (start-up work).
constexpr double warm_up_s = 1.0;
// Input this recent always gets full frames.
constexpr double input_grace_s = 0.25;

}

double renderer_now_ms()
{
    using namespace std::chrono;
    static auto const start = steady_clock::now();
    auto const now = steady_clock::now();
    if (now < start) {
        return 0;
    }
    return duration<double, std::milli>(now - start).count();
}

double DocumentEngine::clock_ms() const { return clock_override ? clock_override() : renderer_now_ms(); }

WorkScope DocumentEngine::open_frame_scope()
{
    BASE_CHECK(frame_depth < UINT32_MAX);
    WorkScope scope;
    if (frame_depth++ == 0) {
        scope.start_s = clock_s();
    }
    return scope;
}

void DocumentEngine::record_frame_time(double start_s)
{
    // Only the outermost close measures.
    BASE_CHECK(frame_depth > 0);
    if (--frame_depth > 0) {
        return;
    }
    double const now = clock_s();
    if (monitor_started_s < 0) {
        monitor_started_s = now;
    }
    double const duration = now - start_s;
    if (!(duration > 0) || now - monitor_started_s < warm_up_s) {
        return;
    }
    frame_window.emplace_back(now, duration);
    while (!frame_window.empty() && now - frame_window.front().first > window_s) {
        frame_window.pop_front();
    }
    if (duration <= quiet_frame_s + rounding_slack_s) {
        return;
    }
    // A window heavy with slow frames backs off much further.
    std::size_t slow = 0;
    double sum = 0;
    for (auto const& [time, length] : frame_window) {
        slow += length > slow_frame_s ? 1 : 0;
        sum += length;
    }
    double const factor = sum > 0.2 && slow >= 2 ? 19.0 : 3.0;
    defer_until_s = std::max(now, defer_until_s) + duration * factor;
    ++slow_frames;
}

WorkScope DocumentEngine::open_name_scope()
{
    BASE_CHECK(name_depth < INT32_MAX);
    WorkScope scope;
    if (name_depth++ == 0) {
        auto const counters = brindle::string_id::StringIdTable::thread_counters();
        scope.names_at_open = counters.interned_count;
        scope.name_bytes_at_open = counters.interned_bytes;
    }
    return scope;
}

void DocumentEngine::check_name_limit(shadow::ShadowDocument& shadow, shadow::ShadowHost& host, WorkScope const& opened)
{
    BASE_CHECK(name_depth > 0);
    if (--name_depth > 0) {
        return;
    }
    auto const counters = brindle::string_id::StringIdTable::thread_counters();
    names_used += counters.interned_count - opened.names_at_open;
    name_bytes_used += counters.interned_bytes - opened.name_bytes_at_open;
    // The totals never go down, so a widget past the limit fails for good.
    if (names_used > name_limit_count || name_bytes_used > name_limit_bytes) {
        shadow.fail("name limit: more than " + std::to_string(name_limit_count) + " names or "
                + std::to_string(name_limit_bytes) + " bytes of names",
            name_limit_reason, host);
    }
}

bool DocumentEngine::should_defer(double last_input_s) const
{
    double const now = clock_s();
    return defer_until_s > now && now - last_input_s > input_grace_s;
}

}
