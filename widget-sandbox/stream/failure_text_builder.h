#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace widget_sandbox::stream {

namespace detail {

inline void append_piece(std::string& out, std::string_view text) { out.append(text); }
template<std::integral T> void append_piece(std::string& out, T number) { out.append(std::to_string(number)); }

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
    append_piece(out, first);
    fill_from(out, pattern.substr(hole + 2), rest...);
}

}

// Builds a composite failure text: each "{}" of `pattern` in turn takes the next value,
// numbers in plain decimal (pass kinds as unsigned, ids as 32-bit unsigned), texts as
// they are.
template<typename... Values> std::string fill_text(std::string_view pattern, Values const&... values)
{
    std::string out;
    detail::fill_from(out, pattern, values...);
    return out;
}

}
