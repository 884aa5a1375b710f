#pragma once

// The shell's C tables behind the callback gate: the byte stream and platform
// services the service side runs on.

#include <memory>

#include "helper_ffi/kw_helper.h"
#include "widget-sandbox/service_api/byte_stream.h"
#include "widget-sandbox/service_api/callback_gate.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace helper_ffi {

// The stream functions behind the gate.
class GatedByteStream final : public widget_sandbox::service_api::ByteStream {
public:
    // Copies the function and `user` pointers of `stream` (every function must be set).
    GatedByteStream(std::shared_ptr<widget_sandbox::service_api::CallbackGate> gate, kw_helper_stream const& stream)
        : m_gate(std::move(gate))
        , m_stream(stream)
    {
    }
    size_t read(std::span<uint8_t> buffer) override;
    bool write(std::span<uint8_t const> bytes) override;
    void shutdown() override;

private:
    std::shared_ptr<widget_sandbox::service_api::CallbackGate> const m_gate;
    kw_helper_stream const m_stream;
};

// The platform functions behind the gate.
class GatedPlatformServices final : public widget_sandbox::service_api::PlatformServices {
public:
    // Copies the function and `user` pointers of `platform` (every function must be set).
    GatedPlatformServices(
        std::shared_ptr<widget_sandbox::service_api::CallbackGate> gate, kw_helper_platform const& platform)
        : m_gate(std::move(gate))
        , m_platform(platform)
    {
    }
    double thread_cpu_seconds() override;
    int32_t time_zone_offset(int64_t utc_seconds) override;
    void random(std::span<uint8_t> buffer) override;
    double steady_seconds() override;
    // The microsecond clock behind the same gate (0 once revoked).
    uint64_t steady_micros();

private:
    std::shared_ptr<widget_sandbox::service_api::CallbackGate> const m_gate;
    kw_helper_platform const m_platform;
};

}
