#pragma once

#include <string_view>

// The fixed texts of realm creation and the intrinsic builders, byte for byte.
namespace ozmin::vm::texts {

inline constexpr std::string_view duplicate_key = "Duplicate key found: {key}";
inline constexpr std::string_view intrinsic_slot_written
    = "assertion `left == right` failed: intrinsic slot already written";
inline constexpr std::string_view intrinsic_without_properties
    = "assertion `left == right` failed: intrinsic without properties";
inline constexpr std::string_view intrinsic_property_failed = "Intrinsic object's property allocation failed";
inline constexpr std::string_view intrinsic_backing_failed = "Failed to create intrinsic backing object";
inline constexpr std::string_view unreasonable_object_size = "Unreasonable object size";
inline constexpr std::string_view global_environment_absent = "assertion failed: realm.global_env.is_some()";
inline constexpr std::string_view throw_type_error_message
    = "'caller', 'callee', and 'arguments' properties may not be accessed on strict mode functions or the arguments "
      "objects for calls to them";
// A built-in whose behaviour does not exist yet, by its name.
inline constexpr std::string_view builtin_not_built = "{name} is not built yet";

}
