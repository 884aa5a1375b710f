#pragma once

#include <cstdint>

namespace vellum::lexer {

// The Unicode identifier properties of a code point above U+007F.
bool is_id_start(char32_t code_point);
bool is_id_continue(char32_t code_point);

inline constexpr bool is_ascii_id_start_or_digit(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' || (c >= '0' && c <= '9');
}

// Decodes one UTF-8 character at `text[offset]` (with `length` bytes available). Returns the
// code point and sets `size` to its byte count; an ill-formed sequence gives U+FFFD with the
// size of the maximal ill-formed prefix (at least 1).
char32_t decode_utf8(char const* text, std::uint64_t length, std::uint64_t offset, unsigned& size);

// Appends the UTF-8 form of `code_point` (any value up to U+10FFFF, surrogates included).
template<typename String> void append_utf8(String& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}
