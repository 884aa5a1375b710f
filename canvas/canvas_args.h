#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "widget-sandbox/json/json_value.h"
#include "widget-sandbox/wire/wire_records.h"

namespace canvas {

using widget_sandbox::json::JsonValue;

enum class ArgKind : uint8_t { None, Number, Text, NumberList, GradientRef, PathRef, NodeRef, ImageData };

// One decoded argument of a command record. `text` borrows the stream's bytes, so an
// argument lives no longer than the stream it was decoded from.
struct CanvasArg {
    ArgKind kind { ArgKind::None };
    double number { 0 };
    std::string_view text;
    std::vector<float> list;
    int32_t id { 0 };
    // Image data: the decoded bytes and the stated size.
    std::shared_ptr<widget_sandbox::wire::WireCanvasBlob const> pixels;
    int32_t width { 0 };
    int32_t height { 0 };

    bool is_number() const { return kind == ArgKind::Number; }
    bool is_text(std::string_view t) const { return kind == ArgKind::Text && text == t; }
};

// A JSON value as a signed 32-bit id: non-numbers and non-finite values give 0, values
// past either end saturate, others truncate toward zero.
int32_t canvas_integer_id(JsonValue const& value);

// Appends one argument per value of `values` to `dest`.
void canvas_decode_args(std::vector<CanvasArg>& dest, std::span<JsonValue const> values);

// The standard base64 alphabet; every other byte is skipped and a partial last byte dropped.
std::string canvas_base64_decode(std::string_view text);

// The method and property ids of the command stream; 0 for an unknown name.
uint8_t canvas_method_id(std::string_view name);
uint8_t canvas_property_id(std::string_view name);

// Argument `index` when it is a finite number, else `fallback`.
double canvas_number_arg(std::span<CanvasArg const> args, size_t index, double fallback);

// True when a number or a number-list entry of `args` is not finite: such a call is skipped.
bool canvas_args_have_non_finite(std::span<CanvasArg const> args);

// Method ids of the stream; 21 to 31 are the path operations.
namespace method {
constexpr uint8_t begin_path = 1, clear_rect = 2, clip = 3, draw_image = 4, fill = 5, fill_rect = 6, fill_text = 7,
                  put_image_data = 8, reset_transform = 9, restore = 10, rotate = 11, save = 12, scale = 13,
                  set_line_dash = 14, set_transform = 15, stroke = 16, stroke_rect = 17, stroke_text = 18,
                  transform = 19, translate = 20, add_path = 21, arc = 22, arc_to = 23, bezier_curve_to = 24,
                  close_path = 25, ellipse = 26, line_to = 27, move_to = 28, quadratic_curve_to = 29, rect = 30,
                  round_rect = 31;
}

namespace property {
constexpr uint8_t fill_style = 1, font = 2, global_alpha = 3, global_composite_operation = 4,
                  image_smoothing_enabled = 5, line_cap = 6, line_dash_offset = 7, line_join = 8, line_width = 9,
                  miter_limit = 10, shadow_blur = 11, shadow_color = 12, shadow_offset_x = 13, shadow_offset_y = 14,
                  stroke_style = 15, text_align = 16, text_baseline = 17;
}

}
