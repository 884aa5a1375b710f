/*
 * Passes stream and platform calls on to the shell's C callbacks until the gate is revoked. Each
 * wrapper method takes its callback table from the gate and makes the call through gated_call,
 * with a zero or false result for a call that is refused. The gate counts calls in flight under
 * one lock, and revoking it waits for that count to fall to zero.
 */
#include "helper_ffi/callback_gate.h"

#include <cstring>

#include "base/check.h"

namespace helper_ffi {

CallbackGate::CallbackGate(kw_helper_stream const& stream, kw_helper_platform const& platform)
    : m_stream(stream)
    , m_platform(platform)
{
}

// Testing the flag and raising the count under one lock means a call is either refused or seen by
// revoke(). Each true result needs exactly one leave().
bool CallbackGate::enter()
{
    std::lock_guard lock(m_lock);
    if (!m_enabled) {
        return false;
    }
    BASE_CHECK(m_in_flight != UINT64_MAX);
    ++m_in_flight;
    return true;
}

void CallbackGate::leave()
{
    std::lock_guard lock(m_lock);
    BASE_CHECK(m_in_flight != 0);
    if (--m_in_flight == 0) {
        m_idle.notify_all();
    }
}

// Once this returns, no counted call is running and no new one can enter. Called from inside a
// gated callback it would wait for itself forever.
void CallbackGate::revoke()
{
    std::unique_lock lock(m_lock);
    m_enabled = false;
    m_idle.wait(lock, [this] { return m_in_flight == 0; });
}

uint64_t CallbackGate::in_flight_for_testing()
{
    std::lock_guard lock(m_lock);
    return m_in_flight;
}

size_t GatedByteStream::read(std::span<uint8_t> buffer)
{
    auto const& s = m_gate->stream();
    size_t const count
        = gated_call(*m_gate, size_t { 0 }, [&] { return s.read(s.user, buffer.data(), buffer.size()); });
    // A shell that answers more than asked is cut to the buffer.
    return count > buffer.size() ? buffer.size() : count;
}

bool GatedByteStream::write(std::span<uint8_t const> bytes)
{
    auto const& s = m_gate->stream();
    return gated_call(*m_gate, false, [&] { return s.write(s.user, bytes.data(), bytes.size()) != 0; });
}

void GatedByteStream::shutdown()
{
    auto const& s = m_gate->stream();
    gated_call(*m_gate, 0, [&] {
        s.shutdown(s.user);
        return 0;
    });
}

double GatedPlatformServices::thread_cpu_seconds()
{
    auto const& p = m_gate->platform();
    return gated_call(*m_gate, 0.0, [&] { return p.thread_cpu_seconds(p.user); });
}

int32_t GatedPlatformServices::time_zone_offset(int64_t utc_seconds)
{
    auto const& p = m_gate->platform();
    return gated_call(*m_gate, int32_t { 0 }, [&] { return p.time_zone_offset(p.user, utc_seconds); });
}

void GatedPlatformServices::random(std::span<uint8_t> buffer)
{
    auto const& p = m_gate->platform();
    bool const called = gated_call(*m_gate, false, [&] {
        p.random(p.user, buffer.data(), buffer.size());
        return true;
    });
    // A refused call leaves `called` false, and zeros give the buffer defined contents.
    if (!called && !buffer.empty()) {
        std::memset(buffer.data(), 0, buffer.size());
    }
}

double GatedPlatformServices::steady_seconds()
{
    auto const& p = m_gate->platform();
    return gated_call(*m_gate, 0.0, [&] { return p.steady_seconds(p.user); });
}

uint64_t GatedPlatformServices::steady_micros()
{
    auto const& p = m_gate->platform();
    return gated_call(*m_gate, uint64_t { 0 }, [&] { return static_cast<uint64_t>(p.steady_micros(p.user)); });
}

}
