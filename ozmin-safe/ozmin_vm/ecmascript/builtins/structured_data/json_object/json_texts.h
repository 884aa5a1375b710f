/*
 * Constant message texts, inline so that all including sources share one definition of each; a {}
 * marks a value still to be filled in.
 */
#pragma once

#include <string_view>

namespace ozmin::vm::json_texts {

// The failure texts of JSON.parse and JSON.stringify.
inline constexpr std::string_view end_of_input = "Unexpected end of JSON input";
// The token comes first, then the position, as in Unexpected token 'x' in JSON at position 3.
inline constexpr std::string_view unexpected_token = "Unexpected token '{}' in JSON at position {}";
inline constexpr std::string_view bad_escape = "Bad escaped character in JSON at position {}";
inline constexpr std::string_view bad_control = "Bad control character in string literal in JSON at position {}";
inline constexpr std::string_view trailing = "Unexpected non-whitespace character after JSON at position {}";
// The depth is spelled out here, not filled in, so this text must change with the limit.
inline constexpr std::string_view too_deep = "JSON text is nested deeper than 5000 levels";
inline constexpr std::string_view cyclical = "Cyclical structure in JSON";
inline constexpr std::string_view bigint = "Cannot serialize BigInt to JSON";
inline constexpr std::string_view invalid_length = "Invalid string length";
inline constexpr std::string_view proxy_target_missing = "Proxy target is missing";

}
