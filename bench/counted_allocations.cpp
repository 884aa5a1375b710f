// The counting allocator of the memory benchmarks: every global `operator new` and `delete`
// of the program goes through it.
#include "bench/counted_allocations.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace bench::memory {

// Both counters are constant-initialised, so they are ready before any static constructor of the
// program allocates.
std::atomic<std::int64_t> live_bytes { 0 };
std::atomic<std::int64_t> peak_bytes { 0 };

}

namespace {

using bench::memory::live_bytes;
using bench::memory::peak_bytes;

void note_allocation(void* pointer)
{
    if (!pointer) {
        return;
    }
    // The usable size is counted, not the requested one, because it can be asked again at free
    // time: if a request for 20 bytes gets a 24-byte block, 24 is added here and 24 taken off
    // later.
    auto size = static_cast<std::int64_t>(malloc_usable_size(pointer));
    // fetch_add returns the total from before the addition, so adding the size again gives the
    // total this allocation reached, even while other threads allocate.
    auto now = live_bytes.fetch_add(size) + size;
    auto peak = peak_bytes.load();
    // A failed exchange reloads `peak`. With now at 900 and peak at 800, another thread storing
    // 950 makes the exchange fail, and the loop ends since 900 is not above 950. A higher peak is
    // never overwritten by a lower one here.
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) { }
}

void* counted_alloc(std::size_t size)
{
    // malloc may return null for zero bytes, which would be taken for a failure below; one byte
    // gives a real block.
    auto* pointer = std::malloc(size == 0 ? 1 : size);
    if (!pointer) {
        std::abort(); // A measuring program has no use for a failed allocation.
    }
    note_allocation(pointer);
    return pointer;
}

void* counted_aligned_alloc(std::size_t size, std::align_val_t alignment)
{
    auto align = static_cast<std::size_t>(alignment);
    void* pointer = nullptr;
    // posix_memalign wants a power of two that is a multiple of the pointer size, so a smaller
    // alignment such as 4 is raised to that size, which still satisfies it.
    if (posix_memalign(&pointer, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) != 0) {
        std::abort();
    }
    note_allocation(pointer);
    return pointer;
}

void counted_free(void* pointer) noexcept
{
    if (!pointer) {
        return;
    }
    // The size must be read before the block is freed; afterwards the pointer may not be queried.
    live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(pointer)));
    std::free(pointer);
}

}

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
// The nothrow forms abort on failure as well, so their callers never see null.
void* operator new(std::size_t size, std::nothrow_t const&) noexcept { return counted_alloc(size); }
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept { return counted_alloc(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return counted_aligned_alloc(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return counted_aligned_alloc(size, alignment); }
void operator delete(void* pointer) noexcept { counted_free(pointer); }
void operator delete[](void* pointer) noexcept { counted_free(pointer); }
// The size passed in is ignored: counted_free asks the allocator, and std::free takes blocks from
// malloc and posix_memalign alike, so all forms can share it.
void operator delete(void* pointer, std::size_t) noexcept { counted_free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { counted_free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { counted_free(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { counted_free(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { counted_free(pointer); }
