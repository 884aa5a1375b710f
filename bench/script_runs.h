#pragma once

// Timing of whole script runs through the shell's engine, in processor time of the thread, and
// the counters a script figure reports beside its floor.
#include <cstdint>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <time.h>

#include "tools/ozmin/shell.h"

namespace bench_script {

inline double thread_nanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// The processor time of one run of `source` in a fresh shell, or a negative figure when the
// run fails.
inline double run_nanoseconds(std::string const& source, bool fast_calls = true)
{
    ozmin::shell::Options options;
    options.steps = UINT32_MAX;
    options.fast_calls = fast_calls;
    std::ostringstream out;
    std::ostringstream err;
    ozmin::shell::Shell shell(options, out, err);
    double start = thread_nanoseconds();
    int status = shell.run_source(source);
    double used = thread_nanoseconds() - start;
    return status == 0 ? used : -1;
}

// The script part's time, the floor's time and their ratio, as counters; with `passes`, also
// the time a pass above the floor.
inline void report(benchmark::State& state, double script, double floor, uint64_t passes)
{
    state.counters["script_ms"] = script / 1e6;
    state.counters["floor_ms"] = floor / 1e6;
    state.counters["floor_ratio"] = floor > 0 ? script / floor : 0;
    if (passes > 0) {
        state.counters["ns_above_floor"] = (script - floor) / double(passes);
    }
}

}
