#pragma once

#include <string_view>

namespace helper_ffi::texts {

// The entry's table checks, in the order they are made.
inline constexpr std::string_view no_stream = "kw_helper_serve: no stream";
inline constexpr std::string_view no_platform = "kw_helper_serve: no platform";
inline constexpr std::string_view stream_no_read = "kw_helper_serve: the stream has no read";
inline constexpr std::string_view stream_no_write = "kw_helper_serve: the stream has no write";
inline constexpr std::string_view stream_no_shutdown = "kw_helper_serve: the stream has no shutdown";
inline constexpr std::string_view platform_no_thread_cpu_seconds
    = "kw_helper_serve: the platform has no thread_cpu_seconds";
inline constexpr std::string_view platform_no_steady_seconds = "kw_helper_serve: the platform has no steady_seconds";
inline constexpr std::string_view platform_no_steady_micros = "kw_helper_serve: the platform has no steady_micros";
inline constexpr std::string_view platform_no_time_zone_offset
    = "kw_helper_serve: the platform has no time_zone_offset";
inline constexpr std::string_view platform_no_random = "kw_helper_serve: the platform has no random";
inline constexpr std::string_view lockdown_no_callback = "kw_helper_serve: the lockdown has no callback";

}
