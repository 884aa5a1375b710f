/*
 * Runs the platform table's callbacks against the real clock, random source and time zone rules.
 * The time zone tests change the process-wide TZ variable through a scoped `TimeZone`, which puts
 * the earlier setting back. The processor-time test uses new threads because that count is kept
 * per thread.
 */
#include <array>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "shell/platform_callbacks.h"

namespace shell {
namespace {

TEST(PlatformCallbacks, steady_clock_never_goes_back_and_agrees_in_both_units)
{
    double last_seconds = steady_seconds(nullptr);
    int64_t last_micros = steady_micros(nullptr);
    for (int i = 0; i < 10000; ++i) {
        double const seconds = steady_seconds(nullptr);
        int64_t const micros = steady_micros(nullptr);
        EXPECT_GE(seconds, last_seconds);
        EXPECT_GE(micros, last_micros);
        last_seconds = seconds;
        last_micros = micros;
    }
    double const seconds = steady_seconds(nullptr);
    int64_t const micros = steady_micros(nullptr);
    // The two clocks are read one after the other, so they agree only to within a tolerance.
    EXPECT_NEAR(static_cast<double>(micros) / 1e6, seconds, 0.5);
}

void burn_processor()
{
    // Volatile keeps the loop from being optimised away, which would leave no processor time to
    // measure.
    volatile uint64_t sink = 0;
    for (uint64_t i = 0; i < 20'000'000; ++i) {
        sink = sink + i;
    }
}

TEST(PlatformCallbacks, thread_time_starts_at_zero_on_each_thread_and_grows)
{
    std::thread worker([] {
        burn_processor(); // Used before the first call: not counted.
        EXPECT_EQ(thread_cpu_seconds(nullptr), 0.0);
        burn_processor();
        double const after = thread_cpu_seconds(nullptr);
        EXPECT_GT(after, 0.0);
        EXPECT_GE(thread_cpu_seconds(nullptr), after);
    });
    worker.join();
    // A second thread answers 0 although the first has already counted time, so the total is not
    // shared.
    std::thread fresh([] { EXPECT_EQ(thread_cpu_seconds(nullptr), 0.0); });
    fresh.join();
}

TEST(PlatformCallbacks, random_fills_the_whole_buffer)
{
    std::array<uint8_t, 4096> buffer {};
    EXPECT_EQ(random_bytes(nullptr, buffer.data(), buffer.size()), 0);
    size_t zeros = 0;
    for (auto byte : buffer) {
        zeros += byte == 0;
    }
    // 4096 random bytes hold about 16 zeros; an unfilled buffer holds 4096.
    EXPECT_LT(zeros, 100u);
    std::array<uint8_t, 4096> second {};
    random_bytes(nullptr, second.data(), second.size());
    // Two equal fills would mean that the bytes repeat from call to call.
    EXPECT_NE(buffer, second);
    EXPECT_EQ(random_bytes(nullptr, nullptr, 0), 0);
    EXPECT_TRUE(fast_random_source());
}

// Sets TZ for one scope. Objects must end in reverse order of creation, or an earlier setting is
// restored too soon.
class TimeZone {
public:
    explicit TimeZone(char const* zone)
    {
        if (char const* old = std::getenv("TZ")) {
            // Copied, because the `setenv` below may invalidate the pointer from `getenv`.
            m_saved = old;
        }
        setenv("TZ", zone, 1);
        platform::reload_time_zone();
    }
    ~TimeZone()
    {
        // A variable that was not set is removed again; an empty TZ would not be the same state.
        if (m_saved) {
            setenv("TZ", m_saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        platform::reload_time_zone();
    }

private:
    std::optional<std::string> m_saved;
};

// POSIX zone strings count westward, so "<+03>-3" is three hours east: 3 * 3600 = 10800. The two
// instants one second apart sit on either side of the spring change, at 02:00 local time, 01:00
// UTC.
TEST(PlatformCallbacks, time_zone_offset_is_the_one_in_force_at_the_instant)
{
    struct Case {
        char const* zone;
        int64_t utc_seconds;
        int32_t offset;
    };
    Case const cases[] = {
        // POSIX rule strings need no zone files.
        { "UTC0", 1700000000, 0 },
        { "<+03>-3", 0, 10800 },
        { "<+03>-3", 1750000000, 10800 },
        // Central Europe: CET-1 in winter, CEST-2 from the last Sunday of March.
        { "CET-1CEST,M3.5.0,M10.5.0/3", 1705000000, 3600 }, // 2024-01-11
        { "CET-1CEST,M3.5.0,M10.5.0/3", 1720000000, 7200 }, // 2024-07-03
        { "CET-1CEST,M3.5.0,M10.5.0/3", 1711846799, 3600 }, // 2024-03-31 00:59:59 UTC
        { "CET-1CEST,M3.5.0,M10.5.0/3", 1711846800, 7200 }, // 2024-03-31 01:00:00 UTC
        // US Eastern.
        { "EST5EDT,M3.2.0,M11.1.0", 1705000000, -18000 },
        { "EST5EDT,M3.2.0,M11.1.0", 1720000000, -14400 },
        // The southern hemisphere has daylight time around the new year.
        { "AEST-10AEDT,M10.1.0,M4.1.0/3", 1705000000, 39600 },
        { "AEST-10AEDT,M10.1.0,M4.1.0/3", 1720000000, 36000 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " at " << c.utc_seconds);
        TimeZone zone(c.zone);
        EXPECT_EQ(time_zone_offset(nullptr, c.utc_seconds), c.offset);
    }
}

TEST(PlatformCallbacks, time_zone_offset_of_an_unconvertible_instant_is_zero)
{
    TimeZone zone("<+03>-3");
    // The zone is three hours east, so 0 can only be the fallback and not the zone's own offset.
    EXPECT_EQ(time_zone_offset(nullptr, INT64_MAX), 0);
}

}
}
