/*
 * Scans the text once with a single index, gathers the magnitude in 64 bits, and clamps only after
 * the sign is applied.
 */
#include "brindle/css/parse_leading_integer.h"

#include <limits>

namespace brindle::css {

LeadingInteger parse_leading_integer(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()
        && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\v' || text[i] == '\f'
            || text[i] == '\r')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t magnitude = 0;
    std::size_t digits_start = i;
    constexpr std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Once past the limit, further digits are consumed but not added: the magnitude stays at
        // or below 21474836489, while `end` still covers the whole number.
        if (magnitude <= limit) {
            magnitude = magnitude * 10 + (text[i] - '0');
        }
        ++i;
    }
    // A lone "-" also lands here, giving end 0 although the index has moved.
    if (i == digits_start) {
        return {};
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        value = std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        value = std::numeric_limits<std::int32_t>::min();
    }
    return { static_cast<std::int32_t>(value), i };
}

}
