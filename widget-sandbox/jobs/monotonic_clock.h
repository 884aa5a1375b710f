#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>

namespace widget_sandbox::jobs {

// An instant of a monotonic clock: whole seconds and nanoseconds below 1,000,000,000.
struct Instant {
    uint64_t seconds { 0 };
    uint32_t nanos { 0 };

    auto operator<=>(Instant const&) const = default;
};

// The latest instant there is; a deadline there never comes due.
constexpr Instant max_instant { UINT64_MAX, 999'999'999 };

// The clock that job threads read for their timers. Thread-safe. Tests inject a fake
// one so that timers run without waiting for the wall clock.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual Instant now() const = 0;
};

// The operating system's monotonic clock (shared, never released).
std::shared_ptr<MonotonicClock const> system_monotonic_clock();

// `now` plus a delay in seconds. A negative delay and NaN count as 0; a delay of 2^64 s
// or more, and +infinity, count as 9,223,372,036,854,775,807 s and 999,999,999 ns; a
// sum past `max_instant` stays at `max_instant`.
Instant instant_after(Instant now, double delay_seconds);

// How long a thread sleeps from `now` for a `deadline`: the span taken up to the next
// whole millisecond, 0 for a past deadline; none (no time limit) for a span over
// 4,294,967,294 ms.
std::optional<uint32_t> sleep_millis(Instant now, Instant deadline);

}
