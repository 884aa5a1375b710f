/*
 * Checks and unpacks the platform's binary messages. A decoder first has the envelope (size, kind,
 * version) checked at its exact length, and only then reads fields at fixed offsets, so the
 * readers need no bounds checks of their own. Flag and level bytes are range-checked as well,
 * while floats and plain integers pass through as they came. Nothing here keeps state between
 * calls.
 */
#include "widget-sandbox/remote/platform_messages.h"

#include <cstring>

namespace widget_sandbox::remote {

namespace {

// Copies through memcpy because fields sit at unaligned offsets such as 2 or 6. The value is taken
// in the host's byte order, and the caller must already know that `at + sizeof(T)` lies within
// `bytes`.
template<typename T> T read_at(std::string_view bytes, size_t at)
{
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof(T));
    return v;
}

// The envelope checks shared by every decoder.
bool accepts(std::string_view bytes, uint64_t max_message, uint8_t kind, size_t length)
{
    // The size test comes first, so that bytes 0 and 1 exist when they are read.
    return bytes.size() >= 2 && bytes.size() <= max_message && uint8_t(bytes[0]) == kind
        && uint8_t(bytes[1]) == message_version && bytes.size() == length;
}

// An empty result means a byte above 1, which is distinct from a valid false; callers have to test
// for presence before the value.
std::optional<bool> flag_at(std::string_view bytes, size_t at)
{
    uint8_t const v = uint8_t(bytes[at]);
    if (v > 1) {
        return std::nullopt;
    }
    return v == 1;
}

std::optional<double> decode_float_message(std::string_view bytes, uint64_t max_message, uint8_t kind)
{
    if (!accepts(bytes, max_message, kind, 10)) {
        return std::nullopt;
    }
    return read_at<double>(bytes, 2);
}

}

uint8_t message_kind(std::string_view bytes)
{
    // 0 can stand for "unknown" because it lies in none of the ranges.
    if (bytes.size() < 2 || uint8_t(bytes[1]) != message_version) {
        return 0;
    }
    uint8_t const kind = uint8_t(bytes[0]);
    bool const known = (kind >= 1 && kind <= 8) || (kind >= 32 && kind <= 36) || (kind >= 64 && kind <= 73)
        || (kind >= 96 && kind <= 100);
    return known ? kind : 0;
}

std::optional<FrameTick> decode_kind1(std::string_view bytes, uint64_t max_message)
{
    if (!accepts(bytes, max_message, 1, 12)) {
        return std::nullopt;
    }
    // The body is a u64 at 2, the flag at 10 and the level at 11, which gives the 12 bytes checked
    // above.
    auto const advance = flag_at(bytes, 10);
    uint8_t const level = uint8_t(bytes[11]);
    if (!advance || level > 2) {
        return std::nullopt;
    }
    return FrameTick { read_at<uint64_t>(bytes, 2), *advance, level };
}

std::optional<double> decode_kind2(std::string_view bytes, uint64_t max_message)
{
    return decode_float_message(bytes, max_message, 2);
}

std::optional<double> decode_kind3(std::string_view bytes, uint64_t max_message)
{
    return decode_float_message(bytes, max_message, 3);
}

std::optional<bool> decode_kind4(std::string_view bytes, uint64_t max_message)
{
    if (!accepts(bytes, max_message, 4, 3)) {
        return std::nullopt;
    }
    return flag_at(bytes, 2);
}

std::optional<PointerInput> decode_kind5(std::string_view bytes, uint64_t max_message)
{
    if (!accepts(bytes, max_message, 5, 36)) {
        return std::nullopt;
    }
    // Both flags are checked before the struct is filled, so a bad byte yields no half-read input.
    // Offsets: u32 at 2, floats at 6 and 14, u32 at 22, flags at 26 and 27, u32 at 28 and 32,
    // ending at 36.
    auto const flag = flag_at(bytes, 26);
    auto const mouse = flag_at(bytes, 27);
    if (!flag || !mouse) {
        return std::nullopt;
    }
    PointerInput p;
    p.phase = read_at<uint32_t>(bytes, 2);
    p.x = read_at<double>(bytes, 6);
    p.y = read_at<double>(bytes, 14);
    p.pointer_id = read_at<uint32_t>(bytes, 22);
    p.flag = *flag;
    p.mouse = *mouse;
    p.value = read_at<uint32_t>(bytes, 28);
    p.button = read_at<uint32_t>(bytes, 32);
    return p;
}

std::optional<HoverInput> decode_kind6(std::string_view bytes, uint64_t max_message)
{
    if (!accepts(bytes, max_message, 6, 26)) {
        return std::nullopt;
    }
    // The eight bytes at 14 are the y float; the value follows at 22.
    return HoverInput { read_at<uint32_t>(bytes, 2), read_at<double>(bytes, 6), read_at<double>(bytes, 14),
        read_at<uint32_t>(bytes, 22) };
}

bool decode_kind7(std::string_view bytes, uint64_t max_message) { return accepts(bytes, max_message, 7, 2); }

std::optional<GestureQuery> decode_kind8(std::string_view bytes, uint64_t max_message)
{
    if (!accepts(bytes, max_message, 8, 26)) {
        return std::nullopt;
    }
    return GestureQuery { read_at<uint64_t>(bytes, 2), read_at<double>(bytes, 10), read_at<double>(bytes, 18) };
}

std::optional<FontMetrics> decode_font_metrics(std::string_view bytes)
{
    // No message cap is taken here, since the length is fixed: 2 envelope bytes, 3 floats of 4 and
    // 16 raw bytes make 30.
    if (bytes.size() != 30 || uint8_t(bytes[0]) != 4 || uint8_t(bytes[1]) != message_version) {
        return std::nullopt;
    }
    FontMetrics m;
    for (size_t i = 0; i < 3; ++i) {
        m.floats[i] = read_at<float>(bytes, 2 + 4 * i);
    }
    std::memcpy(m.rest.data(), bytes.data() + 14, 16);
    return m;
}

}
