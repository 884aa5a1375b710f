#include "helper/helper_service.h"

namespace helper {

std::string start_helper_service(std::shared_ptr<helper_ffi::ByteStream>, std::string, helper_ffi::LockdownCheck const*,
    std::shared_ptr<helper_ffi::PlatformServices>, std::optional<helper_ffi::MicrosClock>)
{
    // FIXME: the serve loop is not wired in yet; the connection ends at once.
    return {};
}

}
