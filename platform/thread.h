#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <pthread.h>

#include "base/result.h"

namespace platform {

// The identity of a running thread, comparable across threads.
class ThreadId {
public:
    // The calling thread's identity.
    static ThreadId current() { return ThreadId(pthread_self()); }

    bool operator==(ThreadId const& other) const { return pthread_equal(m_handle, other.m_handle) != 0; }

private:
    friend class Thread;
    explicit ThreadId(pthread_t handle)
        : m_handle(handle)
    {
    }
    pthread_t m_handle;
};

// A joinable, named operating-system thread with a chosen stack size. The thread
// must be joined or detached before the object is destroyed (destroying a joinable thread
// ends the process). Movable, not copyable; use from the thread that spawned it.
class Thread {
public:
    // Starts `body` on a new thread with `stack_bytes` of stack (rounded up to the
    // system minimum and page size). The system thread name is the first 15 bytes
    // of `name`; the full name stays available through `name()` and, inside the
    // thread, `current_thread_name()`. A failed creation returns the system's message
    // for the error followed by " (os error N)" with its code N in decimal.
    static base::Result<Thread> spawn(std::string name, size_t stack_bytes, std::function<void()> body);

    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(Thread const&) = delete;
    Thread& operator=(Thread const&) = delete;
    ~Thread();

    // Waits for the body to return. Must not be called from the thread itself.
    void join();
    // Lets the thread run on unjoined: the system takes its stack back as soon as the
    // body returns. The way for a thread to let go of itself, which it cannot join.
    // Afterwards not joinable.
    void detach();
    bool joinable() const { return m_joinable; }
    std::string const& name() const { return m_name; }
    // Valid while `joinable()`.
    ThreadId id() const;
    // True when the calling thread is this thread.
    bool is_current() const { return m_joinable && id() == ThreadId::current(); }

private:
    Thread(std::string name, pthread_t handle)
        : m_name(std::move(name))
        , m_handle(handle)
        , m_joinable(true)
    {
    }

    std::string m_name;
    pthread_t m_handle {};
    bool m_joinable { false };
};

// The full name given to `Thread::spawn` for the calling thread, or the system
// thread name for threads started elsewhere (the main thread).
std::string current_thread_name();

// The lowest address of the calling thread's stack, which grows down towards it: code that
// recurses over outside input compares a local's address with it (plus a reserve) to stop
// before the stack runs out. Works for the main thread and threads started elsewhere too;
// 0 when the system cannot tell. Asked of the system once per thread, then cached.
std::uintptr_t current_thread_stack_low();

// The system's limit on thread names, without the terminating zero.
constexpr size_t system_thread_name_bytes = 15;

}
