#pragma once

#include <string_view>

// The texts of the generator built-ins, byte for byte.
namespace ozmin::vm::texts {

inline constexpr std::string_view generator_expected = "Generator expected";
inline constexpr std::string_view generator_running = "The generator is currently running";
inline constexpr std::string_view not_an_async_generator = "Not an async generator object";
inline constexpr std::string_view generator_without_state = "A generator resumed before its function set it up";

}
