#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "helper_ffi/gated_services.h"

namespace {

// A shell whose `write` blocks until released, so a call can be held in flight.
struct Shell {
    std::atomic<int> reads { 0 };
    std::atomic<int> writes { 0 };
    std::atomic<bool> write_entered { false };
    std::atomic<bool> release_write { false };
    std::atomic<int> randoms { 0 };
};

size_t shell_read(void* user, uint8_t*, size_t length)
{
    ++static_cast<Shell*>(user)->reads;
    return length + 10; // A broken shell that answers more than asked.
}
uint8_t shell_write(void* user, uint8_t const*, size_t)
{
    auto* shell = static_cast<Shell*>(user);
    ++shell->writes;
    shell->write_entered = true;
    while (!shell->release_write) {
        std::this_thread::yield();
    }
    return 1;
}
void shell_shutdown(void*) { }
double shell_seconds(void*) { return 2.5; }
int64_t shell_micros(void*) { return 7; }
int32_t shell_zone(void*, int64_t) { return 10800; }
int32_t shell_random(void* user, uint8_t* buffer, size_t length)
{
    ++static_cast<Shell*>(user)->randoms;
    for (size_t i = 0; i < length; ++i) {
        buffer[i] = 0xAB;
    }
    return 0;
}

kw_helper_stream stream_table(Shell& shell) { return { &shell, shell_read, shell_write, shell_shutdown }; }

kw_helper_platform platform_table(Shell& shell)
{
    return { &shell, shell_seconds, shell_seconds, shell_micros, shell_zone, shell_random };
}

}

TEST(CallbackGate, passes_calls_while_open_and_answers_closed_results_after_revocation)
{
    Shell shell;
    shell.release_write = true;
    auto gate = std::make_shared<widget_sandbox::service_api::CallbackGate>();
    helper_ffi::GatedByteStream stream(gate, stream_table(shell));
    helper_ffi::GatedPlatformServices platform(gate, platform_table(shell));

    uint8_t buffer[16] = {};
    EXPECT_EQ(stream.read(buffer), 16u); // Cut to the buffer.
    EXPECT_TRUE(stream.write(buffer));
    EXPECT_EQ(platform.steady_seconds(), 2.5);
    EXPECT_EQ(platform.time_zone_offset(0), 10800);
    EXPECT_EQ(platform.steady_micros(), 7u);
    platform.random(buffer);
    EXPECT_EQ(buffer[15], 0xAB);

    gate->revoke();
    int const reads = shell.reads, writes = shell.writes, randoms = shell.randoms;
    EXPECT_EQ(stream.read(buffer), 0u);
    EXPECT_FALSE(stream.write(buffer));
    stream.shutdown();
    EXPECT_EQ(platform.thread_cpu_seconds(), 0.0);
    EXPECT_EQ(platform.steady_seconds(), 0.0);
    EXPECT_EQ(platform.steady_micros(), 0u);
    EXPECT_EQ(platform.time_zone_offset(12345), 0);
    platform.random(buffer);
    for (uint8_t b : buffer) {
        EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(shell.reads, reads);
    EXPECT_EQ(shell.writes, writes);
    EXPECT_EQ(shell.randoms, randoms);
}

TEST(CallbackGate, revocation_waits_for_a_call_in_flight)
{
    Shell shell;
    auto gate = std::make_shared<widget_sandbox::service_api::CallbackGate>();
    auto stream = std::make_shared<helper_ffi::GatedByteStream>(gate, stream_table(shell));
    std::thread writer([stream] {
        uint8_t byte = 1;
        EXPECT_TRUE(stream->write({ &byte, 1 }));
    });
    while (!shell.write_entered) {
        std::this_thread::yield();
    }
    EXPECT_EQ(gate->in_flight_for_testing(), 1u);

    std::atomic<bool> revoked { false };
    std::thread revoker([&] {
        gate->revoke();
        revoked = true;
    });
    // The revoker is blocked for as long as the write is inside the shell. (No timed
    // wait decides the test: the flags only change after the write is released.)
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(revoked);
    shell.release_write = true;
    revoker.join();
    writer.join();
    EXPECT_TRUE(revoked);
    EXPECT_EQ(gate->in_flight_for_testing(), 0u);
    uint8_t byte = 1;
    EXPECT_FALSE(stream->write({ &byte, 1 }));
    EXPECT_EQ(shell.writes, 1);
}
