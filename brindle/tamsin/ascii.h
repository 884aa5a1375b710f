#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace brindle::tamsin {

constexpr char to_ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr bool is_ascii_alpha(std::int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(std::int32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alphanumeric(std::int32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
// TAB, LF, FF, CR, space: the HTML standard's ASCII whitespace.
constexpr bool is_html_whitespace(std::int32_t c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// The text up to its first NUL byte: names and values of the tree builder compare
// as NUL-terminated strings.
inline std::string_view cut_at_nul(std::string_view text)
{
    auto const* nul = static_cast<char const*>(std::memchr(text.data(), 0, text.size()));
    return nul ? text.substr(0, static_cast<std::size_t>(nul - text.data())) : text;
}

// Full-length comparison ignoring ASCII letter case.
inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Both cut at their first NUL, then compared ignoring ASCII case.
inline bool names_match(std::string_view a, std::string_view b)
{
    return equals_ignoring_ascii_case(cut_at_nul(a), cut_at_nul(b));
}

inline bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}
