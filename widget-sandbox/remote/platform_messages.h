#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace widget_sandbox::remote {

// Every platform message starts with its kind byte and this version byte.
inline constexpr uint8_t message_version = 1;

// The kind byte of `bytes` when it has at least two bytes, version 1 and a kind of one
// of the four known ranges (1 to 8, 32 to 36, 64 to 73, 96 to 100); otherwise 0.
uint8_t message_kind(std::string_view bytes);

// The platform's inputs. Each decoder accepts only a message of exactly its length, at
// most `max_message` bytes, with its kind, version 1 and every flag byte 0 or 1.

// Kind 1: a frame tick.
struct FrameTick {
    uint64_t frame_id { 0 };
    bool advance { false };
    uint8_t paint_level { 0 }; // 0, 1 or 2
};
std::optional<FrameTick> decode_kind1(std::string_view bytes, uint64_t max_message);
// Kind 2 (viewport width) and kind 3 (maximum height): one 64-bit float.
std::optional<double> decode_kind2(std::string_view bytes, uint64_t max_message);
std::optional<double> decode_kind3(std::string_view bytes, uint64_t max_message);
// Kind 4: the colour scheme, true for dark.
std::optional<bool> decode_kind4(std::string_view bytes, uint64_t max_message);

// Kind 5: a pointer input.
struct PointerInput {
    uint32_t phase { 0 }; // 0 down, 1 move, 2 up, 3 cancel
    double x { 0 };
    double y { 0 };
    uint32_t pointer_id { 0 };
    bool flag { false };
    bool mouse { false };
    // The last eight bytes are two u32: a value passed to the renderer, then the button.
    uint32_t value { 0 };
    uint32_t button { 0 }; // 0 main, 2 secondary
};
std::optional<PointerInput> decode_kind5(std::string_view bytes, uint64_t max_message);

// Kind 6: hover.
struct HoverInput {
    uint32_t state { 0 }; // 0: the pointer is over the widget
    double x { 0 };
    double y { 0 };
    uint32_t value { 0 };
};
std::optional<HoverInput> decode_kind6(std::string_view bytes, uint64_t max_message);
// Kind 7: clear the selection (no body).
bool decode_kind7(std::string_view bytes, uint64_t max_message);

// Kind 8: a gesture query, answered by message 69.
struct GestureQuery {
    uint64_t query_id { 0 };
    double x { 0 };
    double y { 0 };
};
std::optional<GestureQuery> decode_kind8(std::string_view bytes, uint64_t max_message);

// The font metrics record of a font answer: 30 bytes, kind 4, version 1.
struct FontMetrics {
    std::array<float, 3> floats {};
    // Four further 32-bit values, taken over as they are.
    std::array<uint8_t, 16> rest {};
};
std::optional<FontMetrics> decode_font_metrics(std::string_view bytes);

}
