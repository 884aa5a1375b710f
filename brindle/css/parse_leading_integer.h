#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brindle::css {

struct LeadingInteger {
    std::int32_t value { 0 };
    // Just past the last digit; 0 when no digit was read.
    std::size_t end { 0 };
};

// Reads a decimal integer: leading ASCII whitespace, one optional sign, digits. The
// value saturates at the signed 32-bit range. No digit gives value 0 and end 0.
LeadingInteger parse_leading_integer(std::string_view text);

}
