#include "shell/hand_over.h"

#include <cstdio>

#include "helper_ffi/kw_helper.h"
#include "platform/process.h"
#include "shell/failure_texts.h"
#include "shell/platform_callbacks.h"

namespace shell {

namespace {

constexpr size_t max_report_bytes = 4096;

// The stream table's functions. `noexcept`: an exception in a stream operation ends
// the process rather than crossing into the service.
size_t stream_read(void* user, uint8_t* buffer, size_t length) noexcept
{
    return static_cast<SandboxRemoteStream*>(user)->read(buffer, length);
}

uint8_t stream_write(void* user, uint8_t const* bytes, size_t length) noexcept
{
    return static_cast<SandboxRemoteStream*>(user)->write({ bytes, length }) ? 1 : 0;
}

void stream_shutdown(void* user) noexcept { static_cast<SandboxRemoteStream*>(user)->shutdown(); }

}

char const* lockdown_callback(void* user, ptrdiff_t* length) noexcept
{
    auto& context = *static_cast<LockdownContext*>(user);
    try {
        auto const outcome = (*context.function)();
        context.last = outcome.has_value() ? std::string() : outcome.error().text();
        // NOTE: the C table reads an empty text as a pass, so a refusal must never be empty.
        if (outcome.is_error() && context.last.empty()) {
            context.last = text::could_not_lock_down;
        }
    } catch (...) {
        context.last = text::could_not_lock_down;
    }
    if (length != nullptr) {
        *length = static_cast<ptrdiff_t>(context.last.size());
    }
    return context.last.data();
}

base::Result<void> hand_over(SandboxRemoteStream& stream, std::string_view build, LockdownFunction const& lockdown)
{
    kw_helper_stream const stream_table { &stream, stream_read, stream_write, stream_shutdown };
    kw_helper_platform const platform_table { nullptr, thread_cpu_seconds, steady_seconds, steady_micros,
        time_zone_offset, random_bytes };
    LockdownContext context { &lockdown, {} };
    kw_helper_lockdown const lockdown_table { &context, lockdown_callback };

    size_t length = 0;
    char* result = kw_helper_serve(&stream_table, &platform_table, build.data(), static_cast<ptrdiff_t>(build.size()),
        lockdown ? &lockdown_table : nullptr, 0, &length);
    std::string text;
    if (result != nullptr) {
        text.assign(result, length);
    }
    kw_helper_free(result, length);
    if (text.empty()) {
        return {};
    }
    return text;
}

std::string report_line(std::string_view text)
{
    std::string line(text::report_prefix);
    // As printf's "%.*s" would: at most the first 4096 bytes, and none past a zero byte.
    text = text.substr(0, max_report_bytes);
    text = text.substr(0, text.find('\0'));
    line += text;
    line += '\n';
    return line;
}

void report_and_exit(base::Result<void> const& outcome)
{
    if (outcome.is_error()) {
        std::string const line = report_line(outcome.error().text());
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    // The stream and the service's leftovers go with the process; nothing is torn down.
    platform::exit_process_now(outcome.is_error() ? 1 : 0);
}

}
