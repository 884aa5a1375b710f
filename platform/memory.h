#pragma once

#include <cstddef>

namespace platform {

// Asks the system to back the 2 MiB-aligned inside of `block` (`size` bytes, memory the
// caller owns) with huge pages, so that a region filled front to back faults in a few large
// steps instead of one per 4 KiB page. Advice only: the contents and the mapping stay as
// they are. True when the system took the advice; false when the block holds no aligned
// 2 MiB stretch or the system declined (then it keeps ordinary pages).
bool advise_huge_pages(void* block, std::size_t size);

}
