#pragma once

#include <functional>

#include <gtest/gtest.h>
#include <pthread.h>

namespace ozmin::vm::testing {

// Runs `action` on a thread with a 256 KiB stack, where a recursive walk of a deep graph
// would overflow.
inline void on_small_stack(std::function<void()> action)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &action), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
}

}
