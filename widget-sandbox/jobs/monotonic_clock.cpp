/*
 * Reads the steady clock as seconds plus nanoseconds and does deadline arithmetic in that form.
 * instant_after turns a delay into a deadline, and sleep_millis turns a deadline back into a wait.
 * Results out of range become max_instant or no value instead of wrapping.
 */
#include "widget-sandbox/jobs/monotonic_clock.h"

#include <chrono>
#include <cmath>

#include "base/checked_math.h"

namespace widget_sandbox::jobs {

namespace {

constexpr uint32_t nanos_per_second = 1'000'000'000;

class SystemMonotonicClock final : public MonotonicClock {
public:
    Instant now() const override
    {
        auto const since_epoch = std::chrono::steady_clock::now().time_since_epoch();
        auto const nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
        // The steady clock counts from boot, never before it.
        auto const total = static_cast<uint64_t>(nanos < 0 ? 0 : nanos);
        return Instant { total / nanos_per_second, static_cast<uint32_t>(total % nanos_per_second) };
    }
};

}

std::shared_ptr<MonotonicClock const> system_monotonic_clock()
{
    static auto const clock = std::make_shared<SystemMonotonicClock const>();
    return clock;
}

Instant instant_after(Instant now, double delay_seconds)
{
    uint64_t seconds = 0;
    uint32_t nanos = 0;
    constexpr double two_to_the_64 = 18446744073709551616.0;
    // Negated so that NaN, which fails every comparison, also lands here.
    if (!(delay_seconds > 0)) {
        // Negative and NaN: no delay.
    } else if (delay_seconds >= two_to_the_64) {
        // Converting a double this large to uint64_t would be undefined, so a fixed long delay
        // stands in.
        seconds = INT64_MAX;
        nanos = nanos_per_second - 1;
    } else {
        double const whole = std::floor(delay_seconds);
        seconds = static_cast<uint64_t>(whole);
        // A delay of 1.25 gives 1 second and 250,000,000 nanoseconds.
        nanos = static_cast<uint32_t>((delay_seconds - whole) * nanos_per_second);
        if (nanos >= nanos_per_second) {
            nanos = nanos_per_second - 1;
        }
    }
    // With both parts below one second the sum fits 32 bits and needs at most one carry: 0.7 s
    // plus 0.6 s leaves 300,000,000 and carries 1.
    uint32_t sum_nanos = now.nanos + nanos;
    uint64_t carry = 0;
    if (sum_nanos >= nanos_per_second) {
        sum_nanos -= nanos_per_second;
        carry = 1;
    }
    auto const sum_seconds = base::checked_add(now.seconds, seconds);
    if (!sum_seconds) {
        return max_instant;
    }
    // Checked again because the first sum may already be the largest uint64_t.
    auto const with_carry = base::checked_add(*sum_seconds, carry);
    if (!with_carry) {
        return max_instant;
    }
    return Instant { *with_carry, sum_nanos };
}

std::optional<uint32_t> sleep_millis(Instant now, Instant deadline)
{
    if (deadline <= now) {
        return 0;
    }
    // Seconds times a billion can exceed 64 bits.
    unsigned __int128 const span_nanos
        = (static_cast<unsigned __int128>(deadline.seconds) * nanos_per_second + deadline.nanos)
        - (static_cast<unsigned __int128>(now.seconds) * nanos_per_second + now.nanos);
    // Rounds up so the sleep does not end before the deadline: 1 nanosecond gives 1 millisecond.
    unsigned __int128 const millis = (span_nanos + 999'999) / 1'000'000;
    if (millis > 4'294'967'294u) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(millis);
}

}
