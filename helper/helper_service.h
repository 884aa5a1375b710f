#pragma once

#include <memory>
#include <optional>
#include <string>

#include "helper_ffi/byte_stream.h"
#include "helper_ffi/platform_services.h"

namespace helper {

// Runs one connection on the calling thread: prepares what every runtime shares, runs
// the serve loop to its end and releases everything. Answers the serve loop's error
// text, empty when the connection ended cleanly. `lockdown` may be null; it is only
// used during the call.
std::string start_helper_service(std::shared_ptr<helper_ffi::ByteStream> pipe, std::string build,
    helper_ffi::LockdownCheck const* lockdown, std::shared_ptr<helper_ffi::PlatformServices> platform,
    std::optional<helper_ffi::MicrosClock> micros_clock);

}
