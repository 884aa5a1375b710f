/*
 * Holds message texts as compile-time views of string literals, so using one allocates nothing and
 * the characters live as long as the program. Being inline, the constants can be included from
 * many source files and still name one object each. Some are whole messages, others are pieces to
 * be joined with a value.
 */
#pragma once

#include <string_view>

// The fixed texts of the Number, Math, BigInt and Date built-ins, byte for byte.
namespace ozmin::vm::texts {

inline constexpr std::string_view not_a_number = "Not a Number";
inline constexpr std::string_view not_a_bigint = "Not a BigInt";
inline constexpr std::string_view radix_out_of_range = "radix must be an integer at least 2 and no greater than 36";
inline constexpr std::string_view fraction_digits_out_of_range = "Fraction digits count out of range";
inline constexpr std::string_view precision_out_of_range = "Precision out of range";
inline constexpr std::string_view bigint_not_a_constructor = "BigInt is not a constructor";
inline constexpr std::string_view number_not_an_integer = "Can't convert number to BigInt because it isn't an integer";
inline constexpr std::string_view ridiculous_bits_as_int_n = "Ridiculous bits value for BigInt.asIntN";
inline constexpr std::string_view ridiculous_bits_as_uint_n = "Ridiculous bits value for BigInt.asUintN";
inline constexpr std::string_view iterator_only_numbers = "Iterator may only contain numbers";
inline constexpr std::string_view too_many_values_to_sum = "Too many values to sum precisely";
inline constexpr std::string_view not_a_date_object = "this is not a Date object.";
inline constexpr std::string_view invalid_date = "Invalid Date";
// Starts with a space, so the text before it must not end in one.
inline constexpr std::string_view is_not_an_object_suffix = " is not an object";
// Ends with a space, ready for the value that was received.
inline constexpr std::string_view bad_to_primitive_hint
    = "Expected 'hint' to be \"string\", \"default\", or \"number\", got ";
inline constexpr std::string_view not_implemented_suffix = " not implemented";

}
