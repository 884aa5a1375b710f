#pragma once

#include <source_location>

namespace base {

// Reports a failed invariant on standard error and ends the process. Never returns.
[[noreturn]] void check_failed(char const* condition, std::source_location where = std::source_location::current());

}

// Invariant checks stay on in release builds.
#define BASE_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]] {                                                                               \
            ::base::check_failed(#condition);                                                                          \
        }                                                                                                              \
    } while (0)

#define BASE_UNREACHABLE() ::base::check_failed("unreachable")
