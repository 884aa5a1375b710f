#pragma once

#include <string_view>

// The platform layer's own failure texts.
namespace platform::text {

constexpr std::string_view event_not_created = "the event could not be created";
constexpr std::string_view random_generator_failed = "the random generator failed";

}
