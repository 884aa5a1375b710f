#include "shell/platform_callbacks.h"

#include <span>

#include "platform/clock.h"
#include "platform/random.h"

namespace shell {

namespace {

constexpr double nanoseconds_per_second = 1e9;

// Per-thread processor-time state; zero on every new thread.
thread_local double t_cpu_total = 0;
thread_local uint64_t t_cpu_last = 0;
thread_local bool t_cpu_has_last = false;

}

double thread_cpu_seconds(void*) noexcept
{
    auto const raw = platform::thread_cpu_nanoseconds();
    if (!raw) {
        // A failed sample loses the interval up to the next good one.
        t_cpu_has_last = false;
        return t_cpu_total;
    }
    if (t_cpu_has_last && *raw > t_cpu_last) {
        t_cpu_total += static_cast<double>(*raw - t_cpu_last) / nanoseconds_per_second;
    }
    t_cpu_last = *raw;
    t_cpu_has_last = true;
    return t_cpu_total;
}

double steady_seconds(void*) noexcept
{
    return static_cast<double>(platform::monotonic_nanoseconds()) / nanoseconds_per_second;
}

int64_t steady_micros(void*) noexcept { return static_cast<int64_t>(platform::monotonic_nanoseconds() / 1000); }

int32_t time_zone_offset(void*, int64_t utc_seconds) noexcept
{
    // DEVIATION: the offset in force at the given instant, not the one in force now, so
    // that local times on the other side of a daylight-saving change come out right.
    // NOTE: a zone that cannot be read answers offset 0 (UTC) on purpose, as an invalid
    // zone does: the platform table has no failure channel, and local dates in UTC are
    // the defined answer for a machine without a usable zone, not an error to stop on.
    return platform::utc_offset_at(utc_seconds).value_or(0);
}

int32_t random_bytes(void*, uint8_t* buffer, size_t length) noexcept
{
    if (length != 0) {
        platform::fill_random({ buffer, length });
    }
    return 0;
}

bool fast_random_source() noexcept
{
    static bool const ready = platform::random_source_ready();
    return ready;
}

}
