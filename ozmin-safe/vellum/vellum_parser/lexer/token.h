#pragma once

#include <cstddef>
#include <cstdint>

#include "ozmin-safe/vellum/vellum_parser/lexer/kind.h"
#include "ozmin-safe/vellum/vellum_span/span.h"

namespace vellum::lexer {

// One token: a small value copied freely. Texts come from the source slice, or from the
// lexer's escaped-text maps when `escaped` is set.
struct Token {
    std::uint32_t start { 0 };
    std::uint32_t end { 0 };
    Kind kind { Kind::Eof };
    // A line terminator (possibly inside a comment) lies between the previous token and this one.
    bool is_on_new_line { false };
    // The text holds an escape; its value is in the lexer's maps.
    bool escaped { false };
    // The string value holds lone surrogates, stored as U+FFFD and four lowercase hex digits.
    bool lone_surrogates { false };
    // A numeric literal with "_" separators.
    bool has_separator { false };
    // Makes every byte of the record a field, so that copies move whole words.
    std::uint8_t reserved[3] {};

    Span span() const { return { start, end }; }
};
static_assert(sizeof(Token) == 16);
static_assert(
    offsetof(Token, kind) == 8 && offsetof(Token, is_on_new_line) == 9 && offsetof(Token, has_separator) == 12);

// A comment, delimiters included.
struct Comment {
    enum class Kind : std::uint8_t { Line, Block };
    Span span;
    // Start offset of the token that follows the comment.
    std::uint32_t attached_to { 0 };
    Kind kind { Kind::Line };
    bool preceded_by_newline { false };
    bool followed_by_newline { false };
};

}
