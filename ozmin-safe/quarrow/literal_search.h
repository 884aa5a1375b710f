#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ozmin-safe/quarrow/program.h"

// The search for a literal prefix (each position one or two code units): the first position
// from `from` on where the whole prefix occurs, or the subject's length when none does.
// Sixteen bytes or eight units are screened at once by the prefix's first and last
// positions; the screened hits are checked in order.
namespace quarrow {

std::size_t find_prefix(std::span<std::uint8_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix);
std::size_t find_prefix(std::span<char16_t const> subject, std::size_t from, std::span<PrefixUnit const> prefix);

}
