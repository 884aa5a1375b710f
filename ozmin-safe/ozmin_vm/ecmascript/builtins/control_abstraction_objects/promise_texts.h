/*
 * Holds the message strings of the promise built-ins, including those for iterators that break the
 * iteration protocol. They are inline constexpr views over literals, so including the header in
 * several source files still gives one definition of each and no construction at startup.
 */
#pragma once

#include <string_view>

// The texts of the promise built-ins, byte for byte.
namespace ozmin::vm::texts {

inline constexpr std::string_view resolved_with_itself = "Tried to resolve a promise with itself.";
inline constexpr std::string_view promise_requires_new = "Promise Constructor requires 'new'";
inline constexpr std::string_view promise_subclassing = "Promise subclassing is not supported";
inline constexpr std::string_view not_a_callable_value = "Not a callable value";
inline constexpr std::string_view this_not_a_promise = "'this' is not a promise";
// The single quotes are part of the message. The name must differ from `this_not_an_object`, which
// sits in the same namespace and is what Error.prototype.toString throws with.
inline constexpr std::string_view this_not_an_object_quoted = "'this' is not an Object";
inline constexpr std::string_view this_not_a_constructor = "Expected the this value to be a constructor.";
inline constexpr std::string_view resolve_not_callable = "Resolve function is not callable";
inline constexpr std::string_view iterator_not_iterable = "Iterator is not iterable";
inline constexpr std::string_view iterator_method_undefined = "Iterator method cannot be undefined";
inline constexpr std::string_view return_not_object_protocol
    = "Iterator protocol violation: return method returned non-object value";
inline constexpr std::string_view throw_not_object_protocol
    = "Iterator protocol violation: throw method returned non-object value";
inline constexpr std::string_view no_throw_method_protocol = "Iterator protocol violation: no throw method found";
// Concerns the iterator itself; the next text concerns what a step of it returned.
inline constexpr std::string_view iterator_not_object = "Iterator is not an object";
inline constexpr std::string_view iterator_result_not_object = "The iterator result was not an object";

}
