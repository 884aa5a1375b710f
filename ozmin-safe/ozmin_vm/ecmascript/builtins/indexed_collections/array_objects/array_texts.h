/*
 * Keeps error messages as compile-time string views that any number of source files can include,
 * since `inline constexpr` gives each text one definition for the whole program. The texts carry
 * no error type, so whoever throws one chooses between TypeError, RangeError and the rest.
 */
#pragma once

#include <string_view>

// The fixed error texts of the Array built-ins.
namespace ozmin::vm::array_texts {

inline constexpr std::string_view expected_object = "Expected this to be an object";
inline constexpr std::string_view array_iterator_expected = "ArrayIterator expected";
// Differs from `constructor_invalid_length` only in its first letter. Scripts can read the
// message, so folding the two into one constant would change visible output.
inline constexpr std::string_view invalid_length = "invalid array length";
inline constexpr std::string_view constructor_invalid_length = "Invalid array length";
inline constexpr std::string_view out_of_range_index = "invalid or out-of-range index";
inline constexpr std::string_view array_overflow = "Array overflow";
inline constexpr std::string_view length_overflow = "Array length overflow";
inline constexpr std::string_view target_index_overflowed = "Target index overflowed";
inline constexpr std::string_view could_not_set = "Could not set property.";
// Three callback texts exist side by side with different wording; exchanging one for another
// changes the message a script sees.
inline constexpr std::string_view callback_not_a_function = "Callback function is not a function";
inline constexpr std::string_view callback_not_callable = "Callback function is not callable";
inline constexpr std::string_view callback_is_not_a_function = "Callback is not a function";
inline constexpr std::string_view predicate_not_a_function = "Predicate is not a function";
inline constexpr std::string_view mapper_not_callable = "Mapper function is not callable";
inline constexpr std::string_view reduce_of_empty = "Array length is 0 and no initial value provided";
inline constexpr std::string_view comparison_not_a_function
    = "The comparison function must be either a function or undefined";
inline constexpr std::string_view not_a_constructor = "Not a constructor";
inline constexpr std::string_view map_function_not_callable = "The map function of Array.from is not callable";
inline constexpr std::string_view maximum_array_size = "Maximum array size of 2**53-1 exceeded";
inline constexpr std::string_view invalid_string_length = "Invalid string length";
inline constexpr std::string_view not_a_function = "not a function";
inline constexpr std::string_view typed_array_out_of_bounds = "TypedArray out of bounds";
inline constexpr std::string_view iterator_not_object = "Iterator is not an object";
// The typed array core has a constant of its own with these same words, so an edit here does not
// reach it.
inline constexpr std::string_view iterator_result_not_object = "The iterator result was not an object";

}
