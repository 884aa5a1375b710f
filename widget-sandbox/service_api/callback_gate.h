#pragma once

// The revocable guard in front of every shell function: a lock, a count of calls in
// flight, an enabled flag and a condition variable. Once revoked, no call reaches the
// shell again and every wrapper answers its closed result, so the shell may destroy
// its stream while service threads still hold wrappers.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace widget_sandbox::service_api {

// Thread affinity: any thread; shared by reference counting between the entry and
// every wrapper.
class CallbackGate {
public:
    // Enters the gate: false when it is revoked (then the shell must not be called).
    // Every true answer must be paired with `leave`.
    bool enter();
    void leave();
    // Closes the gate for good and waits until no call is inside a shell function.
    void revoke();

    // The number of calls inside a shell function.
    uint64_t in_flight_for_testing();

private:
    std::mutex m_lock;
    // Guarded by m_lock.
    uint64_t m_in_flight { 0 };
    bool m_enabled { true };
    std::condition_variable m_idle;
};

// Runs `call` inside the gate, or answers `closed` without calling when it is revoked.
template<typename Closed, typename Call> auto gated_call(CallbackGate& gate, Closed closed, Call&& call)
{
    if (!gate.enter()) {
        return closed;
    }
    struct Leave {
        CallbackGate& gate;
        ~Leave() { gate.leave(); }
    } leave { gate };
    return static_cast<Closed>(call());
}

}
