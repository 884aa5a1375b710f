#pragma once

#include <cstdint>

#include "base/utf8.h"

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
using base::append_utf8;

}
