/*
 * Holds compile-time string views over literals, so a text lives as long as the program and can be
 * kept without a copy. Several wordings are near twins, such as "not an object" and "value is not
 * object"; merging them would change a message.
 */
#pragma once

#include <string_view>

// The failure texts of the RegExp built-ins.
namespace ozmin::vm::regexp_texts {

inline constexpr std::string_view too_complex = "regular expression is too complex to match";
inline constexpr std::string_view interrupted = "interrupted";
inline constexpr std::string_view could_not_set_last_index = "Could not set property 'lastIndex'.";
inline constexpr std::string_view not_an_object = "not an object";
inline constexpr std::string_view not_a_regexp_object = "not a RegExp object";
inline constexpr std::string_view value_is_not_object = "value is not object";
// The prototype is named too because `source` read on it gives "(?:)" instead of failing.
inline constexpr std::string_view source_of_other_object
    = "Expected RegExp object or %RegExp.prototype% intrinsic object";
inline constexpr std::string_view expected_regexp = "Expected this to be RegExp";
// "{}" stands for the value's text.
inline constexpr std::string_view is_not_an_object = "{} is not an object";
inline constexpr std::string_view compile_on_other_object
    = "RegExp.prototype.compile called on an object that is not a RegExp";
// `re.compile(/a/g, "i")` fails, while an undefined flags argument takes the flags of the given
// RegExp.
inline constexpr std::string_view compile_flags_with_regexp = "RegExp.prototype.compile takes no flags with a RegExp";
inline constexpr std::string_view this_is_not_an_object = "this is not an object";
inline constexpr std::string_view iterator_not_an_object = "O is not an object";
inline constexpr std::string_view not_a_regexp_string_iterator = "O is not an RegExp String Iterator object";
inline constexpr std::string_view escape_expected_string = "expected string";
// string_case_test.cpp expects this same wording from `map_case` at 2^30 units; 2^30 - 1 still
// pass the length bound.
inline constexpr std::string_view invalid_string_length = "Invalid string length";
// A script can replace `exec`, so its result is checked; even undefined is refused.
inline constexpr std::string_view exec_result_not_object = "exec result is not an object or null";
inline constexpr std::string_view not_a_function = "not a function";
inline constexpr std::string_view species_not_constructor = "species is not a constructor";
inline constexpr std::string_view match_all_not_global = "matchAll must be called with a global RegExp";

}
