#include "base/check.h"

#include <cstdio>
#include <cstdlib>

namespace base {

void check_failed(char const* condition, char const* file, int line)
{
    // No allocation here: the allocator itself may be what failed.
    std::fprintf(stderr, "internal fault: check failed: %s at %s:%d\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

void check_failed(char const* condition)
{
    std::fprintf(stderr, "internal fault: check failed: %s\n", condition);
    std::fflush(stderr);
    std::abort();
}

}
