#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brindle/css/css_text.h"
#include "brindle/css/token_arena.h"

namespace brindle::css {

// Kind codes of `CssToken`. Other modules compare them, so the numbers are part of the
// interface. A delim token's kind is the ASCII code of its character (1 to 127), which
// includes "(" ")" "," ":" ";" "[" "]" "{" "}".
constexpr std::int32_t kind_end = -1;
constexpr std::int32_t kind_none = 0;
constexpr std::int32_t kind_whitespace = 32;
constexpr std::int32_t kind_cdc = -8;
constexpr std::int32_t kind_cdo = -9;
constexpr std::int32_t kind_dimension = -10;
constexpr std::int32_t kind_percentage = -11;
constexpr std::int32_t kind_number = -12;
constexpr std::int32_t kind_bad_url = -13;
constexpr std::int32_t kind_url = -14;
constexpr std::int32_t kind_bad_string = -15;
constexpr std::int32_t kind_string = -16;
constexpr std::int32_t kind_hash = -17;
constexpr std::int32_t kind_at_keyword = -18;
constexpr std::int32_t kind_function_token = -19;
constexpr std::int32_t kind_ident = -20;
constexpr std::int32_t kind_function = -100;
// A block's kind is -100 minus the code of its opening character.
constexpr std::int32_t kind_paren_block = -140;
constexpr std::int32_t kind_bracket_block = -191;
constexpr std::int32_t kind_brace_block = -223;

// Delim codes the parsers test.
constexpr std::int32_t delim_bang = '!';
constexpr std::int32_t delim_open_paren = '(';
constexpr std::int32_t delim_close_paren = ')';
constexpr std::int32_t delim_comma = ',';
constexpr std::int32_t delim_colon = ':';
constexpr std::int32_t delim_semicolon = ';';
constexpr std::int32_t delim_open_bracket = '[';
constexpr std::int32_t delim_close_bracket = ']';
constexpr std::int32_t delim_open_brace = '{';
constexpr std::int32_t delim_close_brace = '}';

struct CssToken;

// A list of tokens or component values. Lists built during a style-sheet parse draw their
// storage from the parse's arena (see `new_css_token_list`); the list still owns its tokens.
using CssTokenList = std::vector<CssToken, TokenAllocator<CssToken>>;

// The one record of every CSS token and of every component value built from tokens
// (functions and blocks own their contents in `children`).
struct CssToken {
    std::int32_t kind { kind_none };
    float number { 0 };
    std::uint8_t non_integer { 0 };
    std::uint8_t hash_is_id { 0 };
    // The value, by kind: unit of a dimension, URL, string contents, hash name,
    // at-keyword name, function name, ident; empty for the other kinds.
    CssText text;
    // Exact slice of the preprocessed input a tokenizer token consumed; empty for
    // component values built by consumption.
    CssText source_text;
    CssTokenList children;

    // True for a function or block component value (a record with `children`).
    bool has_children() const { return kind < -99; }
    bool is_delim(std::int32_t code) const { return kind == code; }

    // An ident's name for keyword matching: ASCII-lowercased, except that a name of two
    // or more bytes starting "--" keeps its case. Empty for every other kind.
    std::string ident_lower() const;

    // The URL of a url token, or of a url()/src() function whose only child is a string,
    // trimmed of CSS whitespace; nothing for anything else.
    std::optional<std::string> url_value() const;
};

// An empty list whose storage comes from the thread's current token arena, if any.
inline CssTokenList new_css_token_list() { return CssTokenList(TokenAllocator<CssToken>::current()); }

// The shared empty token (kind 0): what every read past the end of a token list yields.
// Built once on first use, safe when several threads need it first at once.
CssToken const& empty_css_token();

// The token at `index`, or `empty_css_token()` at or past the end.
inline CssToken const& token_at(std::span<CssToken const> tokens, std::size_t index)
{
    return index < tokens.size() ? tokens[index] : empty_css_token();
}

// True when some function component value in the list, at any depth, is named "var"
// (ASCII case-insensitive).
bool tokens_contain_var(std::span<CssToken const> tokens);

// Concatenated text of the first `n` tokens (`n` < 0: all), functions and blocks written
// with their children. `spaced` puts one space between tokens. `n` must not exceed the count.
enum class Spaced { No, Yes };
std::string serialize_css_tokens(std::span<CssToken const> tokens, std::int64_t n = -1, Spaced spaced = Spaced::No);

// A copy of `text` without every leading and trailing byte that is one of `characters`.
std::string trim_chars(std::string_view text, std::string_view characters);

// Deep copies of the tokens.
CssTokenList clone_css_tokens(std::span<CssToken const> tokens);

// The tokens split at every top-level comma (kind 44), commas dropped, groups copied.
// Empty groups stay and the last group is always present.
std::vector<CssTokenList> css_component_values_collect(std::span<CssToken const> tokens);

// True when the list is not empty, holds no bad string, bad url, ")", "]" or "}", and
// every function or block in it has children for which the same holds.
bool css_is_any_value(std::span<CssToken const> values);

// ASCII helpers shared by the CSS readers.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
std::string ascii_lowercase(std::string_view text);
// True when `text` holds an ASCII capital letter.
bool has_ascii_upper(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The CSS whitespace set trimmed by several readers: space, LF, CR, tab, form feed.
constexpr std::string_view css_trim_set = " \n\r\t\f";

}
