// The service entry: checks the shell's tables, puts every shell function behind one
// callback gate, runs the helper service on the calling thread and revokes the gate
// before it returns.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "helper/helper_service.h"
#include "helper_ffi/gated_services.h"
#include "helper_ffi/helper_ffi_texts.h"
#include "helper_ffi/kw_helper.h"
#include "ozmin-safe/ozmin_meter/meter.h"

namespace helper_ffi {

namespace {

constexpr size_t byte_alignment = 1;

// Nothing unwinds into the shell: an internal fault ends the process at once.
[[noreturn]] void fail_fast(char const* what)
{
    std::fprintf(stderr, "internal fault: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// The answered text: exactly its bytes, from the metered allocator, released by
// `kw_helper_free`. Null and 0 for an empty text.
char* hand_out(std::string_view text, size_t* out_length)
{
    *out_length = text.size();
    if (text.empty()) {
        return nullptr;
    }
    auto* bytes = static_cast<char*>(ozmin::meter::metered_alloc(text.size(), byte_alignment));
    if (bytes == nullptr) {
        fail_fast("out of memory");
    }
    std::memcpy(bytes, text.data(), text.size());
    return bytes;
}

std::optional<std::string_view> check_tables(
    kw_helper_stream const* stream, kw_helper_platform const* platform, kw_helper_lockdown const* lockdown)
{
    if (stream == nullptr) {
        return texts::no_stream;
    }
    if (platform == nullptr) {
        return texts::no_platform;
    }
    if (stream->read == nullptr) {
        return texts::stream_no_read;
    }
    if (stream->write == nullptr) {
        return texts::stream_no_write;
    }
    if (stream->shutdown == nullptr) {
        return texts::stream_no_shutdown;
    }
    if (platform->thread_cpu_seconds == nullptr) {
        return texts::platform_no_thread_cpu_seconds;
    }
    if (platform->steady_seconds == nullptr) {
        return texts::platform_no_steady_seconds;
    }
    if (platform->steady_micros == nullptr) {
        return texts::platform_no_steady_micros;
    }
    if (platform->time_zone_offset == nullptr) {
        return texts::platform_no_time_zone_offset;
    }
    if (platform->random == nullptr) {
        return texts::platform_no_random;
    }
    if (lockdown != nullptr && lockdown->callback == nullptr) {
        return texts::lockdown_no_callback;
    }
    return std::nullopt;
}

std::string serve(kw_helper_stream const& stream, kw_helper_platform const& platform, std::string build,
    kw_helper_lockdown const* lockdown, bool with_micros_clock)
{
    auto gate = std::make_shared<widget_sandbox::service_api::CallbackGate>();
    auto pipe = std::make_shared<GatedByteStream>(gate, stream);
    auto services = std::make_shared<GatedPlatformServices>(gate, platform);
    std::optional<widget_sandbox::service_api::MicrosClock> micros;
    if (with_micros_clock) {
        micros = [services] { return services->steady_micros(); };
    }
    // The lockdown is not behind the gate: it is borrowed for this call only and runs
    // on this thread.
    std::optional<widget_sandbox::service_api::LockdownCheck> lockdown_check;
    if (lockdown != nullptr) {
        lockdown_check = [table = *lockdown]() -> std::string {
            ptrdiff_t length = 0;
            char const* text = table.callback(table.user, &length);
            if (text == nullptr || length <= 0) {
                return {};
            }
            return std::string(text, static_cast<size_t>(length));
        };
    }

    std::string error = helper::start_helper_service(std::move(pipe), std::move(build),
        lockdown_check ? &*lockdown_check : nullptr, std::move(services), std::move(micros));

    gate->revoke();
    return error;
}

}

}

extern "C" char* kw_helper_serve(kw_helper_stream const* stream, kw_helper_platform const* platform, char const* build,
    ptrdiff_t build_length, kw_helper_lockdown const* lockdown, uint8_t with_micros_clock, size_t* out_length) noexcept
{
    using namespace helper_ffi;
    if (out_length == nullptr) {
        return nullptr;
    }
    try {
        if (auto failure = check_tables(stream, platform, lockdown)) {
            return hand_out(*failure, out_length);
        }
        std::string own_build;
        if (build != nullptr && build_length > 0) {
            own_build.assign(build, static_cast<size_t>(build_length));
        }
        std::string const error = serve(*stream, *platform, std::move(own_build), lockdown, with_micros_clock != 0);
        return hand_out(error, out_length);
    } catch (std::exception const& e) {
        fail_fast(e.what());
    } catch (...) {
        fail_fast("an exception reached the service entry");
    }
}

extern "C" void kw_helper_free(char* text, size_t length) noexcept
{
    if (text == nullptr || length == 0 || length > ozmin::meter::max_block_size) {
        return;
    }
    ozmin::meter::metered_free(text, length, 1);
}
