#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace brindle::document::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t small_stack_bytes = size_t(8) << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr size_t small_stack_bytes = size_t(8) << 20;
#else
inline constexpr size_t small_stack_bytes = size_t(2) << 20;
#endif
#else
inline constexpr size_t small_stack_bytes = size_t(2) << 20;
#endif

// Runs `body` on a thread with a small stack (2 MiB; 8 MiB under ASan, whose frames are
// larger), where a recursive walk of a deep tree would overflow, and returns the most of that
// stack it used. The stack is a fresh zeroed mapping with a guard page below it, so the
// deepest byte written marks the peak; the peak is also printed for the record.
inline size_t on_small_stack(std::function<void()> body)
{
    size_t const stack_bytes = small_stack_bytes;
    size_t const guard_bytes = size_t(sysconf(_SC_PAGESIZE));
    void* const mapping
        = mmap(nullptr, stack_bytes + guard_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(mapping, MAP_FAILED);
    if (mapping == MAP_FAILED) {
        return 0;
    }
    auto* const base = static_cast<unsigned char*>(mapping);
    EXPECT_EQ(mprotect(base, guard_bytes, PROT_NONE), 0);
    unsigned char* const stack = base + guard_bytes;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, stack_bytes);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    int const created = pthread_create(&thread, &attributes, run, &body);
    EXPECT_EQ(created, 0);
    size_t peak = 0;
    if (created == 0) {
        pthread_join(thread, nullptr);
        size_t untouched = 0;
        while (untouched < stack_bytes && stack[untouched] == 0) {
            ++untouched;
        }
        peak = stack_bytes - untouched;
        std::fprintf(stderr, "peak stack: %zu KiB of %zu KiB\n", peak >> 10, stack_bytes >> 10);
    }
    pthread_attr_destroy(&attributes);
    munmap(mapping, stack_bytes + guard_bytes);
    return peak;
}

}
