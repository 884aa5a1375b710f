#pragma once

#include <array>
#include <cstdint>

#include "brindle/tamsin/tokenizer.h"

// The byte tables that the tokenizer's state machine and its bulk steps share, and
// the code points they name. Only the tokenizer includes this.
namespace brindle::tamsin::detail {

inline constexpr std::int32_t eof = -1;
inline constexpr std::int32_t replacement = 0xFFFD;

constexpr std::int32_t lower(std::int32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// OPTIMIZATION: the bytes that the name and value states only append (and that
// keep the state as it is), for taking a stretch of them at once. Value 2 marks the
// whitespace among them, which moves the column differently.
enum class PlainClass { TagName, AttributeName, DoubleQuoted, SingleQuoted, Unquoted, Comment, RcdataText, RawText };

constexpr std::array<std::uint8_t, 256> plain_table(PlainClass kind)
{
    std::array<std::uint8_t, 256> table {};
    for (int b = 0x21; b < 0x7F; ++b) {
        table[b] = 1;
    }
    auto whitespace = [&] {
        table[' '] = 2;
        table['\t'] = 4;
        table['\n'] = 4;
        table['\f'] = 2;
    };
    switch (kind) {
    case PlainClass::TagName:
        table['/'] = 0;
        table['>'] = 0;
        break;
    case PlainClass::AttributeName:
        table['/'] = 0;
        table['>'] = 0;
        table['='] = 0;
        table['"'] = 0;
        table['\''] = 0;
        table['<'] = 0;
        break;
    case PlainClass::DoubleQuoted:
        whitespace();
        table['"'] = 0;
        table['&'] = 0;
        break;
    case PlainClass::SingleQuoted:
        whitespace();
        table['\''] = 0;
        table['&'] = 0;
        break;
    case PlainClass::Unquoted:
        for (char c : { '&', '>', '"', '\'', '<', '=', '`' }) {
            table[static_cast<unsigned char>(c)] = 0;
        }
        break;
    case PlainClass::Comment:
        whitespace();
        table['-'] = 0;
        break;
    case PlainClass::RcdataText:
        whitespace();
        table['<'] = 0;
        table['&'] = 0;
        break;
    case PlainClass::RawText:
        whitespace();
        table['<'] = 0;
        break;
    }
    return table;
}

static_assert(tag_name_bytes == plain_table(PlainClass::TagName));
inline constexpr auto attribute_name_bytes = plain_table(PlainClass::AttributeName);
inline constexpr auto double_quoted_bytes = plain_table(PlainClass::DoubleQuoted);
inline constexpr auto single_quoted_bytes = plain_table(PlainClass::SingleQuoted);
inline constexpr auto unquoted_bytes = plain_table(PlainClass::Unquoted);
inline constexpr auto comment_bytes = plain_table(PlainClass::Comment);
inline constexpr auto rcdata_text_bytes = plain_table(PlainClass::RcdataText);
inline constexpr auto raw_text_bytes = plain_table(PlainClass::RawText);

inline constexpr auto rcdata_text_entries = entries_of(rcdata_text_bytes);
inline constexpr auto raw_text_entries = entries_of(raw_text_bytes);

}
