#pragma once

#include <string>
#include <string_view>

namespace widget_sandbox::jobs {

// Every failure text of the job threads begins with this.
constexpr std::string_view thread_text_prefix = "JSThread ";

// "JSThread <name>: <system text>" for a thread the system refused to start.
inline std::string thread_refused_text(std::string_view name, std::string_view system_text)
{
    std::string text(thread_text_prefix);
    text.append(name);
    text.append(": ");
    text.append(system_text);
    return text;
}

// The failure recorded for a job that ended its thread with something other than a
// standard exception.
constexpr std::string_view job_failed_without_text = "a job ended its thread without a text";

}
