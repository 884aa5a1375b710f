#pragma once

// The revocable guard in front of every shell function: a lock, a count of calls in
// flight, an enabled flag and a condition variable. Once revoked, no call reaches the
// shell again and every wrapper answers its closed result, so the shell may destroy
// its stream while service threads still hold wrappers.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "helper_ffi/byte_stream.h"
#include "helper_ffi/kw_helper.h"
#include "helper_ffi/platform_services.h"

namespace helper_ffi {

// Thread affinity: any thread; shared by reference counting between the entry and
// every wrapper.
class CallbackGate {
public:
    // Copies the function and `user` pointers of the tables (both must be complete).
    CallbackGate(kw_helper_stream const& stream, kw_helper_platform const& platform);

    // Enters the gate: false when it is revoked (then the shell must not be called).
    // Every true answer must be paired with `leave`.
    bool enter();
    void leave();
    // Closes the gate for good and waits until no call is inside a shell function.
    void revoke();

    kw_helper_stream const& stream() const { return m_stream; }
    kw_helper_platform const& platform() const { return m_platform; }

    // The number of calls inside a shell function.
    uint64_t in_flight_for_testing();

private:
    kw_helper_stream const m_stream;
    kw_helper_platform const m_platform;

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

// The stream functions behind the gate.
class GatedByteStream final : public ByteStream {
public:
    explicit GatedByteStream(std::shared_ptr<CallbackGate> gate)
        : m_gate(std::move(gate))
    {
    }
    size_t read(std::span<uint8_t> buffer) override;
    bool write(std::span<uint8_t const> bytes) override;
    void shutdown() override;

private:
    std::shared_ptr<CallbackGate> m_gate;
};

// The platform functions behind the gate.
class GatedPlatformServices final : public PlatformServices {
public:
    explicit GatedPlatformServices(std::shared_ptr<CallbackGate> gate)
        : m_gate(std::move(gate))
    {
    }
    double thread_cpu_seconds() override;
    int32_t time_zone_offset(int64_t utc_seconds) override;
    void random(std::span<uint8_t> buffer) override;
    double steady_seconds() override;
    // The microsecond clock behind the same gate (0 once revoked).
    uint64_t steady_micros();

private:
    std::shared_ptr<CallbackGate> m_gate;
};

}
