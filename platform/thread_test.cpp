/*
 * Tests `Thread` and the thread queries on real system threads. The bodies write to the test's
 * locals by reference; plain variables are read back after `join`, which orders those writes
 * before the reads, and atomics serve where both sides run at once. Some bodies spin until the
 * test has stored a pointer to the `Thread`, because a body can start before `spawn` has returned
 * the object.
 */
#include <atomic>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <pthread.h>

#include "platform/thread.h"

namespace platform {
namespace {

TEST(Thread, runs_the_body_and_joins)
{
    std::atomic<int> runs { 0 };
    auto thread = Thread::spawn("worker", 1 << 20, [&] { ++runs; });
    ASSERT_TRUE(thread.has_value()) << thread.error().text();
    EXPECT_TRUE(thread->joinable());
    thread->join();
    EXPECT_FALSE(thread->joinable());
    EXPECT_EQ(runs.load(), 1);
}

TEST(Thread, a_thread_detaches_itself_and_runs_to_its_end)
{
    std::atomic<Thread*> self { nullptr };
    std::atomic<bool> detached { false };
    std::atomic<bool> ended { false };
    auto thread = Thread::spawn("detaching", 1 << 20, [&] {
        while (self.load() == nullptr) { }
        self.load()->detach();
        detached.store(true);
        ended.store(true);
    });
    ASSERT_TRUE(thread.has_value()) << thread.error().text();
    self.store(&*thread);
    // With no join, this wait keeps the locals alive until the body has used them for the last
    // time. It also makes the flag that `detach` cleared visible to the check below.
    while (!ended.load()) { }
    EXPECT_TRUE(detached.load());
    EXPECT_FALSE(thread->joinable()); // Its destruction needs no join.
}

TEST(Thread, uses_the_requested_stack_size)
{
    struct Case {
        size_t requested;
        size_t at_least;
    };
    // The first request is a plain 8 MiB, the second lies far below the minimum and must be raised
    // to it, and the third is no multiple of a 4096-byte page and gets rounded up.
    Case const cases[] = { { 8u << 20, 8u << 20 }, { 1, static_cast<size_t>(PTHREAD_STACK_MIN) }, { 300000, 300000 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.requested);
        size_t seen = 0;
        auto thread = Thread::spawn("stack", c.requested, [&] {
            pthread_attr_t attributes;
            ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
            pthread_attr_getstacksize(&attributes, &seen);
            pthread_attr_destroy(&attributes);
        });
        ASSERT_TRUE(thread.has_value());
        thread->join();
        // Not an exact match, since rounding may add part of a page.
        EXPECT_GE(seen, c.at_least);
    }
}

TEST(Thread, knows_the_low_end_of_its_stack_below_its_locals_within_the_stack_size)
{
    constexpr size_t stack_bytes = 1u << 20;
    std::uintptr_t low = 0;
    std::uintptr_t local = 0;
    auto thread = Thread::spawn("stack-low", stack_bytes, [&] {
        int marker = 0;
        local = reinterpret_cast<std::uintptr_t>(&marker);
        low = current_thread_stack_low();
        // The second call takes the cached path and must agree with the first.
        EXPECT_EQ(current_thread_stack_low(), low); // cached
    });
    ASSERT_TRUE(thread.has_value());
    thread->join();
    ASSERT_NE(low, 0u);
    // The stack grows down, so a local lies above the low end.
    EXPECT_LT(low, local);
    // 1 MiB is already a multiple of the usual page sizes, so rounding adds nothing to the limit.
    EXPECT_LE(local - low, stack_bytes);
    // The same question on the thread that runs the test, which `spawn` did not create.
    int here = 0;
    auto const main_low = current_thread_stack_low();
    EXPECT_NE(main_low, 0u);
    EXPECT_LT(main_low, reinterpret_cast<std::uintptr_t>(&here));
}

TEST(Thread, keeps_the_full_name_and_gives_the_system_the_first_fifteen_bytes)
{
    struct Case {
        std::string name;
        std::string system_name;
    };
    Case const cases[] = {
        { "widget.sandbox", "widget.sandbox" },
        { "widget.validator", "widget.validato" },
        { "a-very-long-thread-name", "a-very-long-thr" },
    };
    // The names have 14, 16 and 23 bytes: the first fits whole, the second loses its last byte,
    // and the third is cut in the middle of a word.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string inside_full;
        std::string inside_system;
        auto thread = Thread::spawn(c.name, 1 << 20, [&] {
            inside_full = current_thread_name();
            // Room for 15 bytes and the terminating zero.
            char buffer[16] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            inside_system = buffer;
        });
        ASSERT_TRUE(thread.has_value());
        EXPECT_EQ(thread->name(), c.name);
        thread->join();
        EXPECT_EQ(inside_full, c.name);
        EXPECT_EQ(inside_system, c.system_name);
    }
}

TEST(Thread, tells_its_own_identity_from_other_threads)
{
    std::atomic<bool> inside_is_current { false };
    std::atomic<bool> ready { false };
    std::atomic<bool> release { false };
    auto thread = Thread::spawn("identity", 1 << 20, [&] {
        // Keeps the thread running while its identity is compared from two other threads.
        while (!ready.load()) { }
        release.store(true);
    });
    ASSERT_TRUE(thread.has_value());
    Thread* self = &*thread;
    // The body reads `is_current` through the object once spawn has returned.
    auto checker = Thread::spawn("checker", 1 << 20, [&] { inside_is_current.store(self->is_current()); });
    ASSERT_TRUE(checker.has_value());
    checker->join();
    // `is_current` asks about the caller: `checker` called it on the object of `thread`, so the
    // answer is false.
    EXPECT_FALSE(inside_is_current.load());
    EXPECT_FALSE(thread->is_current());
    EXPECT_FALSE(thread->id() == ThreadId::current());
    EXPECT_TRUE(ThreadId::current() == ThreadId::current());
    ready.store(true);
    thread->join();
    EXPECT_TRUE(release.load());
}

TEST(Thread, knows_itself_as_current_inside_its_body)
{
    std::atomic<bool> started { false };
    std::atomic<bool> go { false };
    std::atomic<bool> saw_itself { false };
    Thread* self = nullptr;
    auto thread = Thread::spawn("self", 1 << 20, [&] {
        started.store(true);
        while (!go.load()) { }
        saw_itself.store(self->is_current());
    });
    ASSERT_TRUE(thread.has_value());
    // A plain pointer is enough: it is written before `go` is set, and the body reads it after
    // seeing `go`.
    self = &*thread;
    while (!started.load()) { }
    go.store(true);
    thread->join();
    EXPECT_TRUE(saw_itself.load());
}

TEST(Thread, reports_the_system_text_and_code_when_creation_fails)
{
    // No system can give a thread a stack this large.
    auto thread = Thread::spawn("huge", SIZE_MAX / 2, [] {});
    ASSERT_TRUE(thread.is_error());
    std::string const& text = thread.error().text();
    // The message for the code, then " (os error <code>)".
    size_t const open = text.rfind(" (os error ");
    ASSERT_NE(open, std::string::npos) << text;
    ASSERT_TRUE(text.ends_with(")")) << text;
    // The marker has 11 characters and the closing parenthesis is one more, hence 12. A code of
    // two digits leaves 14 characters from `open` on, and 14 - 12 = 2.
    std::string const digits = text.substr(open + 11, text.size() - open - 12);
    // An empty or non-numeric text would make `std::stoi` throw, so both are ruled out first.
    ASSERT_FALSE(digits.empty());
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, open), std::strerror(std::stoi(digits)));
}

}
}
