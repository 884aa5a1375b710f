// Replaces the global `operator new` / `operator delete` family, so that every C++
// allocation of a program that links this library goes through the metered allocator.
// A program that does not link it keeps the standard library's operators.

#include <cstdio>
#include <cstdlib>
#include <new>

#include "ozmin-safe/ozmin_meter/meter.h"

namespace {

using ozmin::meter::metered_alloc;
using ozmin::meter::metered_block_size;
using ozmin::meter::metered_free;

constexpr size_t default_alignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// Running out of memory ends the process: nothing in this system recovers from it.
[[noreturn]] void out_of_memory()
{
    std::fputs("internal fault: out of memory\n", stderr);
    std::abort();
}

void* allocate_or_die(size_t size, size_t alignment)
{
    void* block = metered_alloc(size, alignment);
    if (block == nullptr) {
        out_of_memory();
    }
    return block;
}

void release(void* pointer, size_t alignment) noexcept
{
    if (pointer != nullptr) {
        metered_free(pointer, metered_block_size(pointer, alignment), alignment);
    }
}

}

void* operator new(size_t size) { return allocate_or_die(size, default_alignment); }
void* operator new[](size_t size) { return allocate_or_die(size, default_alignment); }
void* operator new(size_t size, std::align_val_t alignment)
{
    return allocate_or_die(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return allocate_or_die(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, std::nothrow_t const&) noexcept { return metered_alloc(size, default_alignment); }
void* operator new[](size_t size, std::nothrow_t const&) noexcept { return metered_alloc(size, default_alignment); }
void* operator new(size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    return metered_alloc(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    return metered_alloc(size, static_cast<size_t>(alignment));
}

// The block records its own size, so sized and unsized forms release the same way.
void operator delete(void* pointer) noexcept { release(pointer, default_alignment); }
void operator delete[](void* pointer) noexcept { release(pointer, default_alignment); }
void operator delete(void* pointer, size_t) noexcept { release(pointer, default_alignment); }
void operator delete[](void* pointer, size_t) noexcept { release(pointer, default_alignment); }
void operator delete(void* pointer, std::align_val_t alignment) noexcept
{
    release(pointer, static_cast<size_t>(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment) noexcept
{
    release(pointer, static_cast<size_t>(alignment));
}
void operator delete(void* pointer, size_t, std::align_val_t alignment) noexcept
{
    release(pointer, static_cast<size_t>(alignment));
}
void operator delete[](void* pointer, size_t, std::align_val_t alignment) noexcept
{
    release(pointer, static_cast<size_t>(alignment));
}
void operator delete(void* pointer, std::nothrow_t const&) noexcept { release(pointer, default_alignment); }
void operator delete[](void* pointer, std::nothrow_t const&) noexcept { release(pointer, default_alignment); }
void operator delete(void* pointer, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    release(pointer, static_cast<size_t>(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    release(pointer, static_cast<size_t>(alignment));
}
