#include "helper_ffi/gated_services.h"

#include <cstring>

namespace helper_ffi {

using widget_sandbox::service_api::gated_call;

size_t GatedByteStream::read(std::span<uint8_t> buffer)
{
    auto const& s = m_stream;
    size_t const count
        = gated_call(*m_gate, size_t { 0 }, [&] { return s.read(s.user, buffer.data(), buffer.size()); });
    // A shell that answers more than asked is cut to the buffer.
    return count > buffer.size() ? buffer.size() : count;
}

bool GatedByteStream::write(std::span<uint8_t const> bytes)
{
    auto const& s = m_stream;
    return gated_call(*m_gate, false, [&] { return s.write(s.user, bytes.data(), bytes.size()) != 0; });
}

void GatedByteStream::shutdown()
{
    auto const& s = m_stream;
    gated_call(*m_gate, 0, [&] {
        s.shutdown(s.user);
        return 0;
    });
}

double GatedPlatformServices::thread_cpu_seconds()
{
    auto const& p = m_platform;
    return gated_call(*m_gate, 0.0, [&] { return p.thread_cpu_seconds(p.user); });
}

int32_t GatedPlatformServices::time_zone_offset(int64_t utc_seconds)
{
    auto const& p = m_platform;
    return gated_call(*m_gate, int32_t { 0 }, [&] { return p.time_zone_offset(p.user, utc_seconds); });
}

void GatedPlatformServices::random(std::span<uint8_t> buffer)
{
    auto const& p = m_platform;
    bool const called = gated_call(*m_gate, false, [&] {
        p.random(p.user, buffer.data(), buffer.size());
        return true;
    });
    if (!called && !buffer.empty()) {
        std::memset(buffer.data(), 0, buffer.size());
    }
}

double GatedPlatformServices::steady_seconds()
{
    auto const& p = m_platform;
    return gated_call(*m_gate, 0.0, [&] { return p.steady_seconds(p.user); });
}

uint64_t GatedPlatformServices::steady_micros()
{
    auto const& p = m_platform;
    return gated_call(*m_gate, uint64_t { 0 }, [&] { return static_cast<uint64_t>(p.steady_micros(p.user)); });
}

}
