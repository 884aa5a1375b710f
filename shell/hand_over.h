#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/pipe_stream.h"

namespace shell {

// The build of this end, compared byte for byte with the messenger's.
constexpr std::string_view build_identifier = "7004007";

// The lockdown check: an empty text when the process is locked down, else why not.
using LockdownFunction = std::function<std::string()>;

// Fills the stream, platform and lockdown tables, runs the service entry on the
// calling thread and answers the error text it returned (empty on success). With an
// empty `lockdown` no lockdown table is passed.
std::string hand_over(SandboxRemoteStream& stream, std::string_view build, LockdownFunction const& lockdown);

// Runs `lockdown` for the service's lockdown table and keeps the answer; exposed for
// tests. Stores the answer's length through `length`; the text stays valid until
// the next call with the same `context`.
struct LockdownContext {
    LockdownFunction const* function { nullptr };
    std::string last;
};
char const* lockdown_callback(void* context, ptrdiff_t* length) noexcept;

// The line the shell prints for a non-empty service text: "Widget helper: ", at most
// the text's first 4096 bytes (ending before a zero byte), a line feed.
std::string report_line(std::string_view text);

// Prints `report_line(text)` to standard error when `text` is not empty, then ends
// the process: exit code 0 for an empty text, 1 otherwise.
[[noreturn]] void report_and_exit(std::string_view text);

}
