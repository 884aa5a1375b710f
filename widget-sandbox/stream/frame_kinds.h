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

// The signature of a known kind; nothing for an unknown one.
std::optional<FrameSignature> frame_signature(uint8_t kind);

// The named kinds the loop and the links use.
namespace kind {
inline constexpr uint8_t open_engine_stream = 1;
inline constexpr uint8_t open_runtime = 2;
inline constexpr uint8_t engine_start = 3;
inline constexpr uint8_t end_widget = 16;
inline constexpr uint8_t request_answer = 17;
inline constexpr uint8_t probe = 18;
inline constexpr uint8_t query_answer = 19;
inline constexpr uint8_t report_answer = 20;
inline constexpr uint8_t close_runtime = 21;
inline constexpr uint8_t open_hosting_stream = 32;
inline constexpr uint8_t hosted_start = 33;
inline constexpr uint8_t platform_answer = 36;
inline constexpr uint8_t accepted = 64;
inline constexpr uint8_t refused = 65;
inline constexpr uint8_t probe_answer = 87;
}

// The largest accepted size field of the opening frame, and of every later frame (also
// the largest frame the writer sends).
inline constexpr uint32_t opening_frame_cap = 0x1000000;
inline constexpr uint32_t frame_cap = 0x2010000;

}
