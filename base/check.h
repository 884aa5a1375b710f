#pragma once

namespace base {

// Reports a failed invariant on standard error and ends the process. Never returns.
// (File and line come from the macro: clang 14 with libstdc++ 12 has no std::source_location.)
[[noreturn]] void check_failed(char const* condition, char const* file, int line);
[[noreturn]] void check_failed(char const* condition);

}

// Invariant checks stay on in release builds.
#define BASE_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]] {                                                                               \
            ::base::check_failed(#condition, __FILE__, __LINE__);                                                      \
        }                                                                                                              \
    } while (0)

#define BASE_UNREACHABLE() ::base::check_failed("unreachable", __FILE__, __LINE__)
