#pragma once

#include <atomic>
#include <cstdint>

namespace bench::memory {

// Live and peak heap bytes of the whole program (usable sizes, as the allocator hands them
// out). A memory benchmark links `counted_allocations.cpp`, which replaces the global
// `operator new` and `delete` to keep them, so it is a program of its own.
extern std::atomic<std::int64_t> live_bytes;
extern std::atomic<std::int64_t> peak_bytes;

}
