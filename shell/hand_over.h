#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/sandbox_remote_stream.h"

namespace shell {

// The build of this end, compared byte for byte with the messenger's.
constexpr std::string_view build_identifier = "7004007";

// The lockdown check: passes when the process is locked down, else fails with why not.
using LockdownFunction = std::function<base::Result<void>()>;

// Fills the stream, platform and lockdown tables, runs the service entry on the
// calling thread and fails with the error text it returned (a null or empty text is
// success). With an empty `lockdown` no lockdown table is passed.
base::Result<void> hand_over(SandboxRemoteStream& stream, std::string_view build, LockdownFunction const& lockdown);

// Runs `lockdown` for the service's lockdown table and keeps the answer in the C
// table's shape, an empty text for a pass; exposed for tests. Stores the answer's
// length through `length`; the text stays valid until the next call with the same
// `context`.
struct LockdownContext {
    LockdownFunction const* function { nullptr };
    std::string last;
};
char const* lockdown_callback(void* context, ptrdiff_t* length) noexcept;

// The line the shell prints for a non-empty service text: "Widget helper: ", at most
// the text's first 4096 bytes (ending before a zero byte), a line feed.
std::string report_line(std::string_view text);

// Ends the process: exit code 0 for a success; for an error prints
// `report_line(error text)` to standard error first and exits with code 1.
[[noreturn]] void report_and_exit(base::Result<void> const& outcome);

}
