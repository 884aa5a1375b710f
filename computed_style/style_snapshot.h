#pragma once

#include <cstdint>

namespace computed_style {

// The unit codes of a stored length; `Calc` holds a calc() already reduced to pixels.
enum class LengthUnit : uint32_t {
    None = 0,
    Percent = 1,
    In = 2,
    Cm = 3,
    Mm = 4,
    Em = 5,
    Ex = 6,
    Pt = 7,
    Pc = 8,
    Px = 9,
    Vw = 10,
    Vh = 11,
    Vmin = 12,
    Vmax = 13,
    Rem = 14,
    Ch = 15,
    Calc = 16,
};

// One computed length copied out of the layout document.
struct SnapshotLength {
    LengthUnit unit { LengthUnit::None };
    // The keyword's index when `is_keyword`, else 0.
    uint32_t keyword { 0 };
    // 0 for a keyword.
    float value { 0 };
    bool is_keyword { false };
};

// A colour as the layout engine keeps it: a kind byte, then the channels (alpha 255 is
// opaque). As a paint, kind 2 means "none".
struct SnapshotColor {
    uint8_t kind { 0 };
    uint8_t red { 0 };
    uint8_t green { 0 };
    uint8_t blue { 0 };
    uint8_t alpha { 255 };
};

// align-items and align-self: the keyword index in the low 8 bits and the prefix flags.
constexpr uint32_t alignment_last = 0x200;
constexpr uint32_t alignment_unsafe = 0x400;
constexpr uint32_t alignment_safe = 0x800;

}
