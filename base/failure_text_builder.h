#pragma once

// The one builder of composite failure texts: a fixed pattern whose "{}" holes take
// values in turn. Every module's texts stay named constants; this only joins them.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// A number written in lower-case hexadecimal without leading zeros (the pattern
// carries any "0x").
struct Hex {
    uint64_t value;
};

// Appends one value of a failure text to `out`: a text as it is, an integer in plain
// decimal, a `Hex` in lower-case hexadecimal.
inline void append_text_value(std::string& out, std::string_view text) { out.append(text); }

template<std::integral T>
requires(!std::same_as<T, bool>) void append_text_value(std::string& out, T number)
{
    char digits[24];
    auto const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

inline void append_text_value(std::string& out, Hex number)
{
    char digits[24];
    auto const end = std::to_chars(digits, digits + sizeof digits, number.value, 16).ptr;
    out.append(digits, end);
}

namespace detail {

inline void fill_from(std::string& out, std::string_view pattern) { out.append(pattern); }

template<typename First, typename... Rest>
void fill_from(std::string& out, std::string_view pattern, First const& first, Rest const&... rest)
{
    size_t const hole = pattern.find("{}");
    if (hole == std::string_view::npos) {
        out.append(pattern);
        return;
    }
    out.append(pattern.substr(0, hole));
    append_text_value(out, first);
    fill_from(out, pattern.substr(hole + 2), rest...);
}

}

// Builds a composite failure text: each "{}" of `pattern` in turn takes the next value
// (see `append_text_value`; pass kinds as unsigned, ids as 32-bit unsigned). Values
// past the last hole are dropped; holes past the last value stay as "{}".
template<typename... Values> std::string fill_text(std::string_view pattern, Values const&... values)
{
    std::string out;
    detail::fill_from(out, pattern, values...);
    return out;
}

}
