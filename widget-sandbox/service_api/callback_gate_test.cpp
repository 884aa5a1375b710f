#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "widget-sandbox/service_api/callback_gate.h"

namespace widget_sandbox::service_api {
namespace {

TEST(CallbackGate, passes_calls_until_revoked_and_then_answers_the_closed_result)
{
    CallbackGate gate;
    int calls = 0;
    EXPECT_EQ(gated_call(gate, -1, [&] { return ++calls; }), 1);
    EXPECT_EQ(gate.in_flight_for_testing(), 0u);
    gate.revoke();
    EXPECT_EQ(gated_call(gate, -1, [&] { return ++calls; }), -1);
    EXPECT_EQ(calls, 1);
    // A second revocation finds nothing in flight and returns at once.
    gate.revoke();
    EXPECT_FALSE(gate.enter());
}

TEST(CallbackGate, revocation_waits_until_the_last_call_in_flight_leaves)
{
    CallbackGate gate;
    std::atomic<int> entered { 0 };
    std::atomic<bool> release { false };
    auto blocked_call = [&] {
        EXPECT_TRUE(gated_call(gate, false, [&] {
            ++entered;
            while (!release) {
                std::this_thread::yield();
            }
            return true;
        }));
    };
    std::thread first(blocked_call);
    std::thread second(blocked_call);
    while (entered != 2) {
        std::this_thread::yield();
    }
    EXPECT_EQ(gate.in_flight_for_testing(), 2u);

    std::atomic<bool> revoked { false };
    std::thread revoker([&] {
        gate.revoke();
        revoked = true;
    });
    // The revoker cannot return while both calls are inside: only the release below
    // lets them leave, so no timed wait decides the test.
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(revoked);
    // A call that comes after the revocation began is refused without waiting.
    while (gate.enter()) {
        gate.leave();
        std::this_thread::yield();
    }
    release = true;
    first.join();
    second.join();
    revoker.join();
    EXPECT_TRUE(revoked);
    EXPECT_EQ(gate.in_flight_for_testing(), 0u);
}

}
}
