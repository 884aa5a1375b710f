#pragma once

#include <string>
#include <string_view>

#include "widget-sandbox/json/json_value.h"

namespace widget_sandbox::json {

// Appends the compact JSON text of `value` (no whitespace; members in stored order,
// repeated keys as they are) to `out`.
void json_write_value(JsonValue const& value, std::string& out);

// The compact JSON text of `value`.
std::string json_to_string(JsonValue const& value);

// Appends `bytes` as a quoted JSON string. Only the quotation mark, the backslash and
// bytes below 0x20 are escaped; every other byte is copied as it is.
void json_write_string(std::string_view bytes, std::string& out);

// The JSON text of a number: "null" when not finite; integers of magnitude below 1e15
// in plain digits; otherwise the shortest round-trip digits, in exponent form only when
// that is strictly shorter than the positional form ("1e-04", "0.001", "1e+15").
std::string json_number_to_text(double value);
// As `json_number_to_text`, appending to `out`.
void json_append_number(double value, std::string& out);

// The number with 17 significant digits as printf's "%.17g" writes it, whatever the
// locale. The caller guarantees a finite `value`.
std::string json_number_to_g17_text(double value);

}
