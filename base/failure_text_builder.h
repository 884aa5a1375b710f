#pragma once

// The one builder of composite failure texts: a fixed pattern whose holes take values in
// turn. A hole is "{}" or a named "{name}" (lower-case letters, digits and '_'), which says
// what it takes; any other brace is text. Every module's texts stay named constants; this
// only joins them.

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

// The length of the hole that starts `text` ("{}" or "{name}"), or 0 when none does.
constexpr size_t hole_length(std::string_view text)
{
    if (text.empty() || text[0] != '{') {
        return 0;
    }
    for (size_t i = 1; i < text.size(); ++i) {
        char const c = text[i];
        if (c == '}') {
            return i + 1;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return 0;
        }
    }
    return 0;
}

// The position of the first hole of `text` (npos when it has none) and its length.
constexpr size_t find_hole(std::string_view text, size_t& length)
{
    for (size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) {
        length = hole_length(text.substr(at));
        if (length != 0) {
            return at;
        }
    }
    length = 0;
    return std::string_view::npos;
}

inline void fill_from(std::string& out, std::string_view pattern) { out.append(pattern); }

template<typename First, typename... Rest>
void fill_from(std::string& out, std::string_view pattern, First const& first, Rest const&... rest)
{
    size_t length = 0;
    size_t const hole = find_hole(pattern, length);
    if (hole == std::string_view::npos) {
        out.append(pattern);
        return;
    }
    out.append(pattern.substr(0, hole));
    append_text_value(out, first);
    fill_from(out, pattern.substr(hole + length), rest...);
}

}

// The bytes of `pattern` outside its holes: what a filled text adds to its values' bytes.
constexpr size_t fixed_text_size(std::string_view pattern)
{
    size_t size = 0;
    for (;;) {
        size_t length = 0;
        size_t const hole = detail::find_hole(pattern, length);
        if (hole == std::string_view::npos) {
            return size + pattern.size();
        }
        size += hole;
        pattern = pattern.substr(hole + length);
    }
}

// Builds a composite failure text: each hole of `pattern` in turn takes the next value
// (see `append_text_value`; pass kinds as unsigned, ids as 32-bit unsigned). Values
// past the last hole are dropped; holes past the last value stay as they are written.
template<typename... Values> std::string fill_text(std::string_view pattern, Values const&... values)
{
    std::string out;
    detail::fill_from(out, pattern, values...);
    return out;
}

}
