/*
 * Message texts for the errors of Map, Set, the weak collections, WeakRef and
 * FinalizationRegistry, kept as compile-time views so that throwing code passes a name and not a
 * literal. The constants are inline, so every source file that includes the header shares one
 * definition. Script can read these texts from the message of a caught error, so changing a word
 * here changes visible behaviour.
 */
#pragma once

#include <string_view>

namespace ozmin::vm::texts {

inline constexpr std::string_view keyed_positions_u32 = "keyed collection indexes are u32";
inline constexpr std::string_view map_requires_new = "Constructor Map requires 'new'";
inline constexpr std::string_view set_requires_new = "Cannot call Set as a function";
inline constexpr std::string_view map_adder_not_callable = "Map.prototype.set is not callable";
inline constexpr std::string_view set_adder_not_callable = "Invalid adder function";
inline constexpr std::string_view map_entry_not_object = "Invalid iterator next return value";
inline constexpr std::string_view not_a_map = "Object is not a Map";
inline constexpr std::string_view not_a_set = "Object is not a Set";
inline constexpr std::string_view map_callback_not_callable = "Callback function parameter is not callable";
inline constexpr std::string_view set_callback_not_callable = "Callback function is not a function";
inline constexpr std::string_view not_a_map_iterator = "Object is not a Map Iterator";
inline constexpr std::string_view not_a_set_iterator = "Object is not a Set Iterator";
/* A suffix, not a whole message: it starts with a space because the text of the refused value is
   put in front. The key 5 gives "5 is not a non-null object or unique symbol". */
inline constexpr std::string_view not_held_weakly = " is not a non-null object or unique symbol";
inline constexpr std::string_view weak_map_requires_new = "WeakMap Constructor requires 'new'";
inline constexpr std::string_view weak_set_requires_new
    = "calling a builtin WeakSet constructor without new is forbidden";
inline constexpr std::string_view weak_map_adder_not_callable = "expected 'add' to be a function";
inline constexpr std::string_view weak_set_adder_not_callable = "not a function";
inline constexpr std::string_view not_a_weak_map = "Object is not a WeakMap";
inline constexpr std::string_view not_a_weak_set = "Expected this to be WeakSet";
inline constexpr std::string_view weak_ref_requires_new
    = "calling a builtin WeakRef constructor without new is forbidden";
inline constexpr std::string_view not_a_weak_ref = "Receiver of WeakRef.deref call is not a WeakRef";
inline constexpr std::string_view registry_requires_new = "FinalizationRegistry Constructor requires 'new'";
inline constexpr std::string_view cleanup_not_callable = "cleanupCallback is not a function";
inline constexpr std::string_view not_a_registry = "Expected this to be FinalizationRegistry";
inline constexpr std::string_view register_target_invalid = "expected target to be an object or symbol";
/* Raised when target and held value are the same value; a held value is kept strongly, so such a
   cell would keep its own target from dying. */
inline constexpr std::string_view target_is_held_value = "target cannot be the held value";
/* Shared by register and unregister, though unregister refuses undefined as well. */
inline constexpr std::string_view token_invalid = "unregisterToken must be undefined, object, or a symbol";

}
