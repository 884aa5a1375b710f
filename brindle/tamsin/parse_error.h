#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brindle/tamsin/token.h"

namespace brindle::tamsin {

enum class ParseErrorKind : std::uint32_t {
    InvalidUtf8 = 0,
    TruncatedUtf8 = 1,
    UnexpectedNul = 2,
    NumericRefWithoutDigits = 3,
    NumericRefWithoutSemicolon = 4,
    NumericRefReplaced = 5,
    NamedRefWithoutSemicolon = 6,
    UnknownNamedRef = 7,
    QuestionMarkTag = 8,
    EofInTagName = 9,
    InvalidFirstCharacterOfTagName = 10,
    MissingEndTagName = 11,
    EofBeforeTagName = 12,
    InvalidFirstCharacterOfEndTagName = 13,
    EofInScriptComment = 14,
    EofInAttributeName = 15,
    UnexpectedCharacterInAttributeName = 16,
    EofInDoubleQuotedValue = 17,
    EofInSingleQuotedValue = 18,
    EofInUnquotedValue = 19,
    MissingAttributeValue = 20,
    UnexpectedCharacterInUnquotedValue = 21,
    EofAfterQuotedValue = 22,
    MissingWhitespaceBetweenAttributes = 23,
    DuplicateAttribute = 24,
    EofInSelfClosingTag = 25,
    UnexpectedSolidusInTag = 26,
    IncorrectlyOpenedComment = 27,
    EofInComment = 28,
    AbruptOrInvalidComment = 29,
    IncorrectlyClosedComment = 30,
    DashesInCommentEnd = 31,
    EofAfterCommentBang = 33,
    EofInDoctype = 34,
    UnexpectedCharacterInDoctype = 35,
    MissingWhitespaceAfterDoctype = 36,
    MissingDoctypeNameOrIdentifier = 37,
    InvalidTextAfterDoctypeName = 38,
    BadDoctypeSystemIdentifier = 39,
    TreeConstruction = 40,
    NonVoidSelfClosingTag = 41,
};

struct TokenizerDetail {
    std::int32_t code_point { 0 };
    std::int32_t state_class { 0 };
};

struct DuplicateAttributeDetail {
    std::string name;
    std::uint32_t first_index { 0 };
    std::uint32_t duplicate_index { 0 };
};

struct TreeConstructionDetail {
    std::uint32_t token_type { 0 };
    TagId tag { tag_unknown };
    std::uint32_t insertion_mode { 0 };
    // Tags of the open elements, bottom of the stack first.
    std::vector<std::uint32_t> open_tags;
};

// monostate: no detail; uint64_t: a code point value or packed bytes; SourceSpan: a
// reference name.
using ParseErrorDetail = std::variant<std::monostate, std::uint64_t, SourceSpan, TokenizerDetail,
    DuplicateAttributeDetail, TreeConstructionDetail>;

struct ParseError {
    std::optional<std::size_t> source_offset;
    ParseErrorKind kind { ParseErrorKind::InvalidUtf8 };
    TextPosition position;
    ParseErrorDetail detail;
};

// The errors of one parse in the order raised. While `limit` is non-negative and the
// list holds that many entries, new errors are dropped and only counted.
struct ErrorList {
    std::vector<ParseError> entries;
    std::int32_t limit { -1 };
    // The errors dropped at the limit (saturating).
    std::uint64_t dropped { 0 };

    // Whether the next error would be dropped.
    bool is_full() const { return limit >= 0 && entries.size() >= static_cast<std::size_t>(limit); }
    // Appends unless the limit is reached; returns whether the error was kept.
    bool record(ParseError&& error);
    // Counts an error dropped at the limit without making it. The caller has seen
    // `is_full()`.
    void count_dropped() { dropped += dropped != UINT64_MAX ? 1 : 0; }
};

// The errors that `parse_html` keeps: the first of them, every later one counted in
// `ErrorList::dropped`.
inline constexpr std::int32_t max_parse_errors = 1000;

// 284 saturating counters of work done: 0 to 206 tokens per insertion mode (mode x 9 +
// token type), 207 to 215 tokens in foreign content, 216 to 283 tokenizer steps per
// state. Nothing in the parser reads them.
struct ParseCounters {
    static constexpr std::size_t count = 284;
    static constexpr std::size_t foreign_base = 207;
    static constexpr std::size_t tokenizer_base = 216;

    std::array<std::uint32_t, count> values {};

    void bump(std::size_t index, std::uint32_t by = 1)
    {
        auto& v = values[index];
        v = (v > UINT32_MAX - by) ? UINT32_MAX : v + by;
    }
    // `bump` by a sum of counts gathered elsewhere: a saturating sum is the cap of the
    // plain sum, however its parts were grouped.
    void add(std::size_t index, std::uint64_t sum)
    {
        auto& v = values[index];
        v = (sum > UINT32_MAX - v) ? UINT32_MAX : static_cast<std::uint32_t>(v + sum);
    }
};

}
