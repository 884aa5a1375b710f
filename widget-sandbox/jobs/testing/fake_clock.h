#pragma once

#include <atomic>
#include <cstdint>

#include "widget-sandbox/jobs/monotonic_clock.h"

namespace widget_sandbox::jobs::testing {

// A monotonic clock that moves only when a test moves it. Thread-safe. After
// `advance`, wake the threads that read it so that they look at their timers again.
class FakeClock final : public MonotonicClock {
public:
    explicit FakeClock(uint64_t start_nanos = 1'000'000'000)
        : m_nanos(start_nanos)
    {
    }

    Instant now() const override
    {
        uint64_t const nanos = m_nanos.load();
        return Instant { nanos / 1'000'000'000, static_cast<uint32_t>(nanos % 1'000'000'000) };
    }

    void advance_nanos(uint64_t nanos) { m_nanos.fetch_add(nanos); }
    void advance_seconds(double seconds) { advance_nanos(static_cast<uint64_t>(seconds * 1e9)); }

private:
    std::atomic<uint64_t> m_nanos;
};

}
