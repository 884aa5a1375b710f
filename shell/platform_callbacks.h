#pragma once

#include <cstddef>
#include <cstdint>

// The functions of the shell's platform table. Each ignores `user`; each may be
// called from any thread at the same time.
namespace shell {

// Processor seconds the calling thread has used since its first call of this
// function: the first call on a thread answers 0; the value never decreases.
double thread_cpu_seconds(void* user) noexcept;
// The monotonic clock in seconds, and in whole microseconds.
double steady_seconds(void* user) noexcept;
int64_t steady_micros(void* user) noexcept;
// The local offset from UTC (seconds, east positive) in force at `utc_seconds`; 0
// when it cannot be worked out.
int32_t time_zone_offset(void* user, int64_t utc_seconds) noexcept;
// Fills the buffer with random bytes; answers 0.
int32_t random_bytes(void* user, uint8_t* buffer, size_t length) noexcept;

// Makes sure the random source works before the process runs restricted; true when
// it does. Worked out once.
bool fast_random_source() noexcept;

}
