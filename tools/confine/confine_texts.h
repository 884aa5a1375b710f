/*
 * Keeps the message texts of the confine program together as compile-time constants. Those ending
 * in a colon and a space expect a detail to be appended. The tests spell out several of them
 * literally, among them the prefix, the usage line and the missing-program text, so a change here
 * needs one there.
 */
#pragma once

#include <string_view>

namespace confine::text {

constexpr std::string_view prefix = "confine: ";
constexpr std::string_view usage = "usage: confine [--] PROGRAM [ARGS...]";
constexpr std::string_view no_user_namespaces = "user namespaces are not available here: ";
constexpr std::string_view no_landlock = "Landlock is not available here: ";
constexpr std::string_view no_mdwe = "memory-deny-write-execute is not available here: ";
constexpr std::string_view aslr_not_full = "address space randomisation is not full";
constexpr std::string_view program_not_found = "no such program: ";
constexpr std::string_view cannot_run = "cannot run ";
constexpr std::string_view step_failed = " failed: ";
constexpr std::string_view supervisor_not_started = "the supervisor could not be started";
constexpr std::string_view filter_not_made = "the seccomp filter could not be made";
constexpr std::string_view filter_not_handed = "the filter could not be handed to the supervisor";
constexpr std::string_view probe_silent = "the probe did not report";

}
