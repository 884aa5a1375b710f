#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/win_stream.h"

namespace shell {

// The handle value of the one command-line argument: non-empty decimal digits
// without a leading zero, fitting 64 unsigned bits, not 0. Nothing otherwise.
std::optional<uint64_t> parse_handle_value(std::string_view argument);

// True for the values that name the process, thread or a token rather than an
// inherited handle (all ones, -2, -4, -5, -6 in two's complement).
bool is_pseudo_handle(uint64_t value);

// Adopts the inherited pipe named by `argument`: checks the handle is the client end
// of a byte-mode pipe, keeps it from being inherited further and builds the stream.
// Nothing when any step fails; the handle is closed when it was owned by then.
std::unique_ptr<WinStream> adopt_channel(std::string_view argument);

}
