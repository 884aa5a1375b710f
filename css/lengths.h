#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace css {

// Seconds from "s", "ms" or a calc() of times (at most 512 bytes, 15 levels of
// parentheses); a bare number is no time.
std::optional<double> css_parse_time(std::string_view text);

// Pixels from "px", "%" of `basis`, a unitless 0, or a calc() of those.
std::optional<double> css_parse_length_px(std::string_view text, double basis);

// Radians from "deg", "rad", "turn", "grad" or a unitless 0.
std::optional<double> css_parse_angle(std::string_view text);

// A number, or a percentage divided by 100.
std::optional<double> css_parse_number_or_percent(std::string_view text);

// As `css_parse_number_or_percent`, clamped to [0, 1].
std::optional<float> css_parse_opacity(std::string_view text);

enum class Axis { Horizontal, Vertical };

// A position keyword of the axis ("center", "left"/"right" or "top"/"bottom") or a length
// against `basis`.
std::optional<float> css_position_component(std::string_view word, float basis, Axis axis);

enum class CalcKind { Number, Dimension, Invalid };

struct CalcValue {
    CalcKind kind { CalcKind::Invalid };
    double value { 0 };
};

enum class CalcMode { Length, Time };

// The state of one calc() evaluation over a trimmed, lower-cased text.
struct CalcCursor {
    std::string_view text;
    // What 100% stands for (lengths only).
    double basis { 0 };
    size_t position { 0 };
    CalcMode mode { CalcMode::Length };
};

// The recursive descent of calc(): sum = product (("+" | "-") product)*,
// product = factor (("*" | "/") factor)*, factor = ["calc"] "(" sum ")" | number [unit].
// Deeper than 15 levels of parentheses is invalid.
CalcValue calc_sum(CalcCursor& cursor, int32_t depth);
CalcValue calc_product(CalcCursor& cursor, int32_t depth);
CalcValue calc_factor(CalcCursor& cursor, int32_t depth);

}
