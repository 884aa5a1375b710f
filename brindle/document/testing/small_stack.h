#pragma once

#include <functional>

#include <gtest/gtest.h>
#include <pthread.h>

namespace brindle::document::testing {

// Runs `body` on a thread with a 2 MiB stack, where a recursive walk of a deep tree would
// overflow.
inline void on_small_stack(std::function<void()> body)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 2u << 20);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

}
