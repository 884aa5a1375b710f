#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace widget_sandbox::stream {

// The field letters of a frame signature: `i` signed 64-bit integer, `f` double,
// `s` byte string (32-bit length, then the bytes), `b` one byte 0 or 1.
struct FrameSignature {
    std::string_view letters;
    uint8_t field_count;
    // False for kinds from the messenger (in), true for kinds to it (out).
    bool is_out;
    // Connection-level kinds carry runtime id 0; every other kind a non-zero id.
    bool is_connection;
};

// The closed list of frame kinds, written once: X(name, number, direction, signature, level).
// Direction `In` travels from the messenger, `Out` to it; level `Connection` kinds carry
// runtime id 0 and `Runtime` kinds a non-zero id. Every number not listed is unknown.
// clang-format off
#define STREAM_FRAME_KINDS(X)                                   \
    X(open_engine_stream,      1, In,  "issss",       Connection) \
    X(open_runtime,            2, In,  "",            Runtime)    \
    X(engine_start,            3, In,  "ss",          Runtime)    \
    X(input_event,             4, In,  "s",           Runtime)    \
    X(user_activation,         5, In,  "si",          Runtime)    \
    X(frame_time,              6, In,  "f",           Runtime)    \
    X(viewport,                7, In,  "fff",         Runtime)    \
    X(resize,                  8, In,  "s",           Runtime)    \
    X(theme,                   9, In,  "ss",          Runtime)    \
    X(safe_area,              10, In,  "s",           Runtime)    \
    X(chat_data,              11, In,  "s",           Runtime)    \
    X(visibility,             12, In,  "b",           Runtime)    \
    X(pause,                  13, In,  "",            Runtime)    \
    X(resume,                 14, In,  "",            Runtime)    \
    X(charge_cpu,             15, In,  "f",           Runtime)    \
    X(end_widget,             16, In,  "s",           Runtime)    \
    X(request_answer,         17, In,  "is",          Runtime)    \
    X(probe,                  18, In,  "is",          Runtime)    \
    X(query_answer,           19, In,  "sbs",         Runtime)    \
    X(report_answer,          20, In,  "s",           Runtime)    \
    X(close_runtime,          21, In,  "",            Runtime)    \
    X(open_hosting_stream,    32, In,  "issss",       Connection) \
    X(hosted_start,           33, In,  "sss",         Runtime)    \
    X(hosted_theme,           34, In,  "s",           Runtime)    \
    X(platform_message_in,    35, In,  "s",           Runtime)    \
    X(platform_answer,        36, In,  "s",           Runtime)    \
    X(accepted,               64, Out, "i",           Connection) \
    X(refused,                65, Out, "s",           Connection) \
    X(task_begin,             66, Out, "",            Runtime)    \
    X(task_end,               67, Out, "",            Runtime)    \
    X(ops,                    68, Out, "s",           Runtime)    \
    X(query,                  69, Out, "s",           Runtime)    \
    X(report,                 70, Out, "s",           Runtime)    \
    X(listen,                 71, Out, "s",           Runtime)    \
    X(prevent_default,        72, Out, "s",           Runtime)    \
    X(anim,                   73, Out, "s",           Runtime)    \
    X(request_frame,          74, Out, "",            Runtime)    \
    X(log,                    75, Out, "ss",          Runtime)    \
    X(diagnostic,             76, Out, "ss",          Runtime)    \
    X(bridge_action,          77, Out, "ss",          Runtime)    \
    X(copy_text,              78, Out, "s",           Runtime)    \
    X(bridge_request,         79, Out, "isb",         Runtime)    \
    X(wallet_request,         80, Out, "is",          Runtime)    \
    X(commit_storage,         81, Out, "s",           Runtime)    \
    X(resize_anchor,          82, Out, "s",           Runtime)    \
    X(watch_public_data,      83, Out, "b",           Runtime)    \
    X(mark_loaded,            84, Out, "",            Runtime)    \
    X(cpu_report,             85, Out, "fffffffffff", Runtime)    \
    X(runtime_failure,        86, Out, "s",           Runtime)    \
    X(probe_answer,           87, Out, "is",          Runtime)    \
    X(platform_message_out,   96, Out, "s",           Runtime)    \
    X(platform_request,       97, Out, "s",           Runtime)    \
    X(validated_ops_copy,     98, Out, "s",           Runtime)    \
    X(renderer_ready,         99, Out, "",            Runtime)    \
    X(viewport_answered,     100, Out, "",            Runtime)    \
    X(node_count,            101, Out, "i",           Runtime)
// clang-format on

// The number of every kind, by name: `kind::probe` is 18.
namespace kind {
#define STREAM_FRAME_KIND_NUMBER(name, number, direction, letters, level) inline constexpr uint8_t name = number;
STREAM_FRAME_KINDS(STREAM_FRAME_KIND_NUMBER)
#undef STREAM_FRAME_KIND_NUMBER
}

// The signature of a known kind; nothing for an unknown one.
std::optional<FrameSignature> frame_signature(uint8_t kind);

// The list's name of a known kind (`"probe"` for 18); empty for an unknown one.
std::string_view frame_kind_name(uint8_t kind);

// The largest accepted size field of the opening frame, and of every later frame (also
// the largest frame the writer sends).
inline constexpr uint32_t opening_frame_cap = 0x1000000;
inline constexpr uint32_t frame_cap = 0x2010000;

}
