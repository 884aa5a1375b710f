#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "widget-sandbox/json/json_value.h"

namespace css {

using ThemeVariable = std::pair<std::string, std::string>;

// The fifteen theme colour parameters, in their list order.
extern std::array<std::string_view, 15> const theme_color_names;

// Whether a property name is one of the variables the host sets on the root element
// (case-sensitive).
bool is_reserved_theme_variable(std::string_view name);

// "--kv-theme-" and the name, every "_" turned into "-".
std::string theme_color_variable_name(std::string_view name);

// The CSS text of a button or text parameter, or none when it breaks its grammar.
std::optional<std::string> theme_param_text(std::string_view name, widget_sandbox::json::JsonValue const& value);

// A number (or a string of 1 or 2 digits, up to `decimals` fraction digits and `unit`)
// within [minimum, maximum], rounded half away from zero, written as JSON writes it, then
// `unit`.
std::optional<std::string> theme_number_text(widget_sandbox::json::JsonValue const& value, double minimum,
    double maximum, uint32_t decimals, std::string_view unit);

// "0", or 1 to 4 digits, an optional "." and 1 to 3 digits, then "px", "rem" or "em".
bool theme_length_ok(std::string_view text);

bool is_generic_font_family(std::string_view name);

// The six safe-area variables of an inset object, each a pixel length.
std::array<ThemeVariable, 6> safe_area_variables(widget_sandbox::json::JsonValue const* inset);

}
