#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

enum class CommentShape : std::uint8_t { LineComment, BlockOneLine, BlockMultiLine };
// Leading comments belong before the token they are attached to; trailing ones stay after the
// token before them (on its line).
enum class CommentPlacement : std::uint8_t { LeadingNext, TrailingPrevious };
// What a comment's text marks, read from its start (and a legal search): the value 5 is not
// produced by the lexer (it marks a pure-call marker that found no call).
enum class CommentAnnotation : std::uint8_t {
    Plain = 0,
    LegalNotice = 1,
    DocBlock = 2,
    DocBlockLegal = 3,
    PureMarker = 4,
    NoSideEffectsMarker = 6,
    BundlerChunkHint = 7,
    BundlerIgnoreHint = 8,
    CoverageIgnore = 9,
};

// A comment, delimiters included.
struct Comment {
    enum class Kind : std::uint8_t { Line, Block };
    Span span;
    // Start offset of the token that follows the comment (leading comments only; 0 otherwise).
    std::uint32_t attached_to { 0 };
    Kind kind { Kind::Line };
    bool preceded_by_newline { false };
    bool followed_by_newline { false };
    CommentShape shape { CommentShape::LineComment };
    CommentPlacement placement { CommentPlacement::TrailingPrevious };
    CommentAnnotation annotation { CommentAnnotation::Plain };
};

// The annotation of a comment whose text without its delimiters is `content`.
CommentAnnotation comment_annotation(std::string_view content, bool is_block);

}
