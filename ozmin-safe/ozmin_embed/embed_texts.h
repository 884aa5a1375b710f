/*
 * Holds the embedding layer's messages as compile-time views, which need no allocation or start-up
 * code. Those with braces are templates for `base::fill_text`, whose callers pass bare values, so
 * the values must follow the order of the placeholders: 64 and `f` turn `too_many_arguments` into
 * "more than 64 arguments to f".
 */
#pragma once

#include <string_view>

// The embedding layer's fixed texts, byte for byte.
namespace ozmin::vm::embedding::texts {

// Stands in where a stop brings no text of its own, or where a thrown value cannot be turned into
// a string.
inline constexpr std::string_view engine_panicked = "the engine panicked";
inline constexpr std::string_view invalid_script = "invalid script";
inline constexpr std::string_view syntax_error = "SyntaxError: {message}";
// A thrown object with a "name" or a "message" as one text, its "stack" on the next line.
inline constexpr std::string_view error_without_stack = "{name}: {message}";
inline constexpr std::string_view error_with_stack = "{name}: {message}\n{stack}";
inline constexpr std::string_view default_error_name = "Error";
inline constexpr std::string_view over_heap_limit_failure = "RangeError: Out of memory: allocation over the heap limit";

// atob and btoa.
inline constexpr std::string_view invalid_character_error = "InvalidCharacterError";
inline constexpr std::string_view not_correctly_encoded = "The string to be decoded is not correctly encoded";
inline constexpr std::string_view invalid_character = "String contains an invalid character";
inline constexpr std::string_view out_of_memory = "Out of memory";

// Host functions.
inline constexpr std::string_view host_function_name_not_identifier
    = "a host function's name must be an identifier of at most 64 characters";
inline constexpr std::string_view host_function_name_length = "a host function name must be 1 to 64 bytes";
inline constexpr std::string_view more_than_host_functions = "more than {count} host functions";
inline constexpr std::string_view host_function_frame = "host function {name}: {error}";
inline constexpr std::string_view global_not_defined = "the global {name} could not be defined";

// Entries into the engine.
inline constexpr std::string_view too_many_arguments = "more than {count} arguments to {name}";
inline constexpr std::string_view realm_not_found = "Couldn't find Realm by RealmRoot";
// The 256 is written out, not filled in, so it has to change together with `max_realms` in
// engine.cpp.
inline constexpr std::string_view too_many_realms = "Only up to 256 simultaneous Realms are supported";
inline constexpr std::string_view context_stack_not_empty
    = "assertion failed: self.agent.execution_context_stack.is_empty()";
inline constexpr std::string_view vm_stack_not_empty = "assertion failed: self.agent.vm_stack.is_empty()";
// `{depth}` is the number of contexts found when an entry ends, where only its own realm context
// may remain; two left over besides it read "left: 3".
inline constexpr std::string_view context_stack_mismatch
    = "assertion `left == right` failed\n  left: {depth}\n right: 1";

}
