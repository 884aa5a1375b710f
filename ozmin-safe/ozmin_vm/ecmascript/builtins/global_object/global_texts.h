/*
 * Message texts kept as views over string literals, which last for the whole program; being
 * inline, they can be included from several sources without duplicate definitions.
 */
#pragma once

#include <string_view>

// The fixed texts of the global functions, byte for byte.
namespace ozmin::vm::texts {

inline constexpr std::string_view ill_formed_unicode = "ill-formed Unicode string";
inline constexpr std::string_view invalid_escape_character = "invalid escape character found";
inline constexpr std::string_view invalid_hexadecimal_digit = "invalid hexadecimal digit found";
// Just one letter apart from invalid_escape_character, in both name and text, so mixing up the two
// still compiles.
inline constexpr std::string_view invalid_escaped_character = "invalid escaped character found";
inline constexpr std::string_view non_terminated_escape = "non-terminated escape character found";
inline constexpr std::string_view escape_needs_percent = "escape characters must be preceded with a % sign";
inline constexpr std::string_view invalid_utf8_encoding = "invalid UTF-8 encoding found";

}
