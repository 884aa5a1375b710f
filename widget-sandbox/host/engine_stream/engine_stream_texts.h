#pragma once

#include <string_view>

namespace widget_sandbox::host::texts {

// The reason an engine is stopped with when its runtime closes.
inline constexpr std::string_view terminated_reason = "terminated";

}
