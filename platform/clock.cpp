#include "platform/clock.h"

#include <ctime>

#include "base/check.h"

namespace platform {

std::optional<uint64_t> thread_cpu_nanoseconds()
{
    timespec now {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t monotonic_nanoseconds()
{
    timespec now {};
    // CLOCK_MONOTONIC cannot fail with a valid clock id and address.
    BASE_CHECK(clock_gettime(CLOCK_MONOTONIC, &now) == 0);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

std::optional<int32_t> utc_offset_at(int64_t utc_seconds)
{
    auto const instant = static_cast<time_t>(utc_seconds);
    if (static_cast<int64_t>(instant) != utc_seconds) {
        return std::nullopt;
    }
    tm local {};
    if (localtime_r(&instant, &local) == nullptr) {
        return std::nullopt;
    }
    // Real zones stay within a day of UTC; anything else is a broken rule file.
    if (local.tm_gmtoff < -86400 || local.tm_gmtoff > 86400) {
        return std::nullopt;
    }
    return static_cast<int32_t>(local.tm_gmtoff);
}

void reload_time_zone() { tzset(); }

}
