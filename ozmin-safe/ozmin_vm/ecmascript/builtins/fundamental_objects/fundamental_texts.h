/*
 * Keeps the message texts that the fundamental objects throw, as compile-time views shared by the
 * files that include it. Several differ only slightly, so they are not interchangeable.
 */
#pragma once

#include <string_view>

// The fixed texts of the fundamental objects, byte for byte.
namespace ozmin::vm::texts {

inline constexpr std::string_view this_not_an_object = "'this' is not an object";
inline constexpr std::string_view iterator_method_undefined = "Iterator method cannot be undefined";
inline constexpr std::string_view iterator_result_not_object = "The iterator result was not an object";
inline constexpr std::string_view iterator_not_object = "The iterator was not an object";
// The braces mark a place to be filled with the offending value before the text is shown.
inline constexpr std::string_view entry_not_object = "Invalid iterator next return value: {value} is not an object";
inline constexpr std::string_view could_not_set_prototype = "Could not set prototype";
inline constexpr std::string_view could_not_prevent_extensions = "Could not prevent extensions";
inline constexpr std::string_view could_not_freeze = "Could not freeze object";
inline constexpr std::string_view could_not_seal = "Could not seal object";
inline constexpr std::string_view prototype_object_or_null = "Prototype must be an object or null";
// Shared by apply, call and toString when their this value cannot be called; bind uses the next
// text instead.
inline constexpr std::string_view not_a_callable_value = "Not a callable value";
inline constexpr std::string_view cannot_bind = "Cannot bind a non-callable object";
// The number is written out by hand and must agree with max_arguments, the limit that is actually
// tested.
inline constexpr std::string_view too_many_arguments = "Too many arguments in function call (only 65535 allowed)";
inline constexpr std::string_view value_not_callable = "Value is not callable";
inline constexpr std::string_view value_not_constructor = "Value is not a constructor";
inline constexpr std::string_view value_not_object = "Value is not an object";
inline constexpr std::string_view not_a_boolean = "Not a Boolean or Boolean object";
inline constexpr std::string_view this_not_a_symbol = "this is not a symbol";
inline constexpr std::string_view symbol_not_constructor = "Symbol is not a constructor";
inline constexpr std::string_view key_for_not_symbol = "Symbol.keyFor argument is not a symbol";
// Not the same wording as this_not_an_object; the iterator tag tests compare this one literally.
inline constexpr std::string_view this_value_not_object = "this value is not an object";
inline constexpr std::string_view is_not_an_object = "{value} is not an object";
// Thrown when the tag setter is used on the iterator prototype itself.
inline constexpr std::string_view could_not_create_property_here = "Could not create property";

}
