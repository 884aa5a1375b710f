#include "base/check.h"

#include <cstdio>
#include <cstdlib>

namespace base {

void check_failed(char const* condition, std::source_location where)
{
    // No allocation here: the allocator itself may be what failed.
    std::fprintf(stderr, "internal fault: check failed: %s at %s:%u\n", condition, where.file_name(),
        static_cast<unsigned>(where.line()));
    std::fflush(stderr);
    std::abort();
}

}
