#pragma once

#include <string>
#include <string_view>

#include "base/failure_text_builder.h"

namespace widget_sandbox::jobs {

// A thread the system refused to start: its name, then the system's text.
constexpr std::string_view thread_refused = "JSThread {}: {}";

// "JSThread <name>: <system text>" for a thread the system refused to start.
inline std::string thread_refused_text(std::string_view name, std::string_view system_text)
{
    return base::fill_text(thread_refused, name, system_text);
}

// The failure recorded for a job that ended its thread with something other than a
// standard exception.
constexpr std::string_view job_failed_without_text = "a job ended its thread without a text";

}
