#pragma once

#include <string>
#include <string_view>

namespace base {

// Appends `text` as a JSON string literal: quote and backslash escaped, C0 controls and DEL as
// \u00XX, every other byte (UTF-8 included) as it is. For test tools and dumps; the product's
// JSON writer has its own rules.
inline void append_json_quoted(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

}
