/*
 * Message texts for errors, kept as inline constexpr string views, so that sources which include
 * the header share one definition of each and nothing has to be constructed at start-up.
 */
#pragma once

#include <string_view>

namespace ozmin::vm::string_texts {

// The failure texts of the String built-ins.
inline constexpr std::string_view not_coercible = "Argument cannot be converted into an object";
inline constexpr std::string_view search_is_regexp = "searchString is RegExp";
inline constexpr std::string_view count_infinity = "count must be less than infinity";
inline constexpr std::string_view count_negative = "count must not be negative";
inline constexpr std::string_view invalid_length = "Invalid string length";
inline constexpr std::string_view not_a_string = "Not a string value";
inline constexpr std::string_view not_a_function = "not a function";
inline constexpr std::string_view replace_all_not_global = "replaceAll must be called with a global RegExp";
inline constexpr std::string_view match_all_not_global = "matchAll must be called with a global RegExp";
inline constexpr std::string_view bad_normalization_form
    = "The normalization form should be one of NFC, NFD, NFKC, NFKD.";
inline constexpr std::string_view not_a_string_iterator = "not a string iterator";
// This is a tail and not a whole message: the leading space lets the offending value be joined
// directly in front of it.
inline constexpr std::string_view invalid_code_point_suffix = " is not a valid code point";

}
