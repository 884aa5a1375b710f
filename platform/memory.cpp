/*
 * Rounds a memory block inward to whole 2 MiB pages and asks Linux to back those with huge pages.
 */
#include "platform/memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform {

namespace {

constexpr std::uintptr_t huge_page_size = 2 * 1024 * 1024;

}

bool advise_huge_pages(void* block, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    auto const start = reinterpret_cast<std::uintptr_t>(block);
    // For 4 MiB starting at address 1 MiB, this leaves 2 to 4 MiB.
    auto const first = (start + huge_page_size - 1) & ~(huge_page_size - 1);
    auto const last = (start + size) & ~(huge_page_size - 1);
    if (first >= last) {
        return false;
    }
    return madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) == 0;
#else
    (void)block;
    (void)size;
    return false;
#endif
}

}
