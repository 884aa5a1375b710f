#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace widget_sandbox::service_api {

// The shell's platform functions as the service sees them. Every operation may be
// called from any thread.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;
    // Processor seconds used by the calling thread.
    virtual double thread_cpu_seconds() = 0;
    // The local offset from UTC in seconds (east positive) for seconds since 1970 UTC.
    virtual int32_t time_zone_offset(int64_t utc_seconds) = 0;
    // Fills `buffer` with random bytes.
    virtual void random(std::span<uint8_t> buffer) = 0;
    // Seconds of the monotonic clock.
    virtual double steady_seconds() = 0;
};

// The microsecond monotonic clock, handed on only when the entry is asked for it.
using MicrosClock = std::function<uint64_t()>;

// The shell's lockdown check: an empty answer means the lockdown holds, otherwise the
// refusal text. Borrowed: valid only while the service entry runs.
using LockdownCheck = std::function<std::string()>;

}
