#pragma once

#include <string_view>

namespace widget_sandbox::host::texts {

// The serve loop's failure texts; each {} takes a number or a text (see `base::fill_text`).
inline constexpr std::string_view not_the_opening = "kind {} first, not the opening";
inline constexpr std::string_view stream_version = "stream version {}, this end's is {}";
// The build mismatch, with the received build and this end's, each quoted (`base::quoted`).
inline constexpr std::string_view build_mismatch = "build {}, this end's is {}";
inline constexpr std::string_view stamp_too_long = "a {} stamp of {} bytes, past the bound of {}";
inline constexpr std::string_view stamp_lines = "a {} stamp of more than one line";
inline constexpr std::string_view validator_stamp_name = "validator";
inline constexpr std::string_view renderer_stamp_name = "renderer";
inline constexpr std::string_view after_the_opening = "kind {} after the opening";
inline constexpr std::string_view hosting_does_not_take = "kind {} on runtime {}, which a hosting stream does not take";
inline constexpr std::string_view only_hosting_takes = "kind {} on runtime {}, which only a hosting stream takes";
inline constexpr std::string_view never_opened = "kind {} on runtime {}, which was never opened";
inline constexpr std::string_view open_not_above = "kind 2 on runtime {}, not above the last opened runtime {}";
inline constexpr std::string_view probe_thread_failed
    = "the engine process could not start the widget's probe thread: {}";
inline constexpr std::string_view reaper_thread_failed
    = "the engine process could not start the thread that destroys closed runtimes: {}";

// Runtime start failures sent as kind 86, each around the failure text.
inline constexpr std::string_view engine_could_not_start = "the widget engine could not start: {}";
inline constexpr std::string_view widget_could_not_be_built = "the widget could not be built in the engine process: {}";
// The failure text of a start in a build that has no script engine or widget host.
inline constexpr std::string_view runtime_not_built_in = "the widget runtime is not part of this build";

// Answers seen by the messenger or the widget.
inline constexpr std::string_view no_runtime = "ERROR no runtime";
inline constexpr std::string_view dead_query_answer = "{\"error\":\"dead\"}";

// Thread names.
inline constexpr std::string_view probe_thread_name = "widget.probe";
inline constexpr std::string_view reaper_thread_name = "widget.reaper";

}
