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

}
