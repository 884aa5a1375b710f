#pragma once

#include <cstdint>
#include <span>

namespace brindle::style {

// The longhands of a shorthand whose CSS-wide keywords are stored under each longhand, in
// their fixed order; empty for every other property id (the shorthands the parsers
// expand themselves keep such a keyword under their own id).
std::span<std::uint32_t const> shorthand_longhands(std::uint32_t property);

}
