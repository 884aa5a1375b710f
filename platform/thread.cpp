/*
 * Runs a callable on a new pthread with a chosen stack size and tracks whether its handle still
 * needs a join or detach. `Thread::spawn` passes the name and body in a heap record, which the new
 * thread owns from then on and whose name it publishes through a thread-local pointer. Moving a
 * `Thread` moves the duty to join or detach, and `BASE_CHECK` guards the rules. The two functions
 * at the end also serve threads started elsewhere.
 */
#include "platform/thread.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <unistd.h>

namespace platform {

namespace {

// Trivially destructible on purpose: points at the `Start` record owned by the
// thread's own start routine, which outlives every use.
thread_local std::string const* t_full_name = nullptr;

struct Start {
    std::string name;
    std::function<void()> body;
};

void* run_thread(void* argument)
{
    std::unique_ptr<Start> start(static_cast<Start*>(argument));
    // Linux refuses a longer name instead of shortening it, so it is cut here: "widget.validator"
    // becomes "widget.validato".
    std::string const system_name = start->name.substr(0, system_thread_name_bytes);
    pthread_setname_np(pthread_self(), system_name.c_str());
    t_full_name = &start->name;
    start->body();
    // Cleared while the record still exists: `start` is destroyed on return, and thread-local
    // destructors run after that.
    t_full_name = nullptr;
    return nullptr;
}

// Raises the request to the minimum, then to whole pages: with pages of 4096 bytes, 300000 becomes
// 303104.
size_t usable_stack_size(size_t requested)
{
    auto const minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
    size_t size = requested < minimum ? minimum : requested;
    auto const page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (page > 0 && size % page != 0) {
        size += page - size % page;
    }
    return size;
}

// The system's message for `code`, then " (os error " + the code + ")".
std::string error_text(int code)
{
    char buffer[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
    std::string text = strerror_r(code, buffer, sizeof buffer);
    text += " (os error ";
    text += std::to_string(code);
    text += ')';
    return text;
}

}

base::Result<Thread> Thread::spawn(std::string name, size_t stack_bytes, std::function<void()> body)
{
    pthread_attr_t attributes;
    if (int code = pthread_attr_init(&attributes); code != 0) {
        return error_text(code);
    }
    if (int code = pthread_attr_setstacksize(&attributes, usable_stack_size(stack_bytes)); code != 0) {
        pthread_attr_destroy(&attributes);
        return error_text(code);
    }
    auto start = std::make_unique<Start>(Start { name, std::move(body) });
    pthread_t handle {};
    // `start` keeps the record until creation has succeeded, so the failing path frees it.
    int const code = pthread_create(&handle, &attributes, run_thread, start.get());
    pthread_attr_destroy(&attributes);
    if (code != 0) {
        return error_text(code);
    }
    // `release` forgets the pointer without touching the record, which the new thread may have
    // freed by now.
    start.release(); // Now owned by `run_thread`.
    return Thread(std::move(name), handle);
}

Thread::Thread(Thread&& other) noexcept
    : m_name(std::move(other.m_name))
    , m_handle(other.m_handle)
    , m_joinable(other.m_joinable)
{
    // One object at a time may answer for the handle; otherwise the moved-from one would fail its
    // destructor's check.
    other.m_joinable = false;
}

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        // Overwriting a joinable handle would lose the means to join that thread.
        BASE_CHECK(!m_joinable);
        m_name = std::move(other.m_name);
        m_handle = other.m_handle;
        m_joinable = other.m_joinable;
        other.m_joinable = false;
    }
    return *this;
}

Thread::~Thread()
{
    // A thread left running would outlive what its body refers to.
    BASE_CHECK(!m_joinable);
}

void Thread::join()
{
    BASE_CHECK(m_joinable);
    BASE_CHECK(!is_current());
    int const code = pthread_join(m_handle, nullptr);
    BASE_CHECK(code == 0);
    m_joinable = false;
}

void Thread::detach()
{
    BASE_CHECK(m_joinable);
    int const code = pthread_detach(m_handle);
    BASE_CHECK(code == 0);
    m_joinable = false;
}

ThreadId Thread::id() const
{
    BASE_CHECK(m_joinable);
    return ThreadId(m_handle);
}

std::string current_thread_name()
{
    if (t_full_name != nullptr) {
        return *t_full_name;
    }
    char buffer[system_thread_name_bytes + 1] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) {
        return {};
    }
    return buffer;
}

std::uintptr_t current_thread_stack_low()
{
    // A plain integer, so the cache needs no destructor.
    thread_local std::uintptr_t cached = 0;
    // Zero also stands for "not asked yet", so a failed query is tried again on the next call.
    if (cached != 0) {
        return cached;
    }
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return 0;
    }
    void* address = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
        cached = reinterpret_cast<std::uintptr_t>(address);
    }
    // `pthread_getattr_np` may allocate memory inside the attributes, so they are destroyed on
    // both outcomes.
    pthread_attr_destroy(&attributes);
    return cached;
}

}
