#pragma once

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "tools/ozmin/shell.h"

// Test support: a source run through a fresh shell, with its exit status and both streams.
namespace ozmin::shell::shell_testing {

struct Outcome {
    int status { 0 };
    std::string out;
    std::string err;
};

// The collector's stress schedule that a test program's second run names in the environment
// (`OZMIN_TEST_GC_STRESS`, as `--gc-stress` takes it): every script a table runs through `run`
// then collects at the points it picks, unless its row picks its own.
inline std::optional<vm::gc::StressSchedule> stress_from_environment()
{
    char const* text = std::getenv("OZMIN_TEST_GC_STRESS");
    return text == nullptr ? std::nullopt : vm::gc::StressSchedule::parse(text);
}

inline Outcome run(std::string_view source, Options options = {})
{
    std::ostringstream out;
    std::ostringstream err;
    if (!options.gc_stress && !options.gc_stress_schedule) {
        options.gc_stress_schedule = stress_from_environment();
    }
    Shell shell(options, out, err);
    int status = shell.run_source(source);
    return { status, out.str(), err.str() };
}

}
