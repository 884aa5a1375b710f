#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Processor time used by the calling thread, in nanoseconds; nothing when the
// system cannot tell.
std::optional<uint64_t> thread_cpu_nanoseconds();

// The monotonic clock in nanoseconds. Never goes back; does not overflow for
// centuries of uptime.
uint64_t monotonic_nanoseconds();

// The local offset from UTC (seconds, east positive) in force at `utc_seconds`
// since 1970-01-01 UTC, by the process's time zone rules (TZ, else the system's
// zone). Nothing when the instant cannot be converted.
std::optional<int32_t> utc_offset_at(int64_t utc_seconds);

// Re-reads the time zone rules (after TZ changed).
void reload_time_zone();

}
