#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brindle/css/css_token.h"

namespace brindle::css {

// Small pure functions on texts and token lists that the document layer uses everywhere.
// Texts are bytes; every comparison is by byte. Each gives a new text or list.

// Each text of `texts` trimmed of the CSS whitespace set (`css_trim_set`).
std::vector<std::string> trim_each(std::span<std::string const> texts);

// The pieces of `text` between bytes of `delimiters`; empty pieces are dropped, so runs
// of delimiters and delimiters at either end add nothing. With a `quote` byte, the stretch
// from one quote byte to the next (both included) stays in its piece whatever it holds; a
// quote that never closes makes the rest of the text, from the start of its piece, the
// last piece.
std::vector<std::string> split_string(
    std::string_view text, std::string_view delimiters, std::optional<char> quote = std::nullopt);

// The flat token list of the tokenizer for a copy of `text` (not preprocessed).
CssTokenList tokenize_css(std::string_view text);

// What `parse_css_text` builds, as bits of its options.
constexpr std::uint32_t parse_component_values = 1;
constexpr std::uint32_t parse_without_whitespace = 2;

// `text` preprocessed and tokenized; with `parse_component_values`, grouped into
// component values; with any option above 1, without whitespace tokens at any depth.
CssTokenList parse_css_text(std::string_view text, std::uint32_t options);

}
