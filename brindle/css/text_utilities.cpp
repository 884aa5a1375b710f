/*
 * Trims and splits byte strings and turns CSS text into token lists. Both parsing entry points run
 * a `CssTokenizer`: `tokenize_css` on a plain copy of the text, `parse_css_text` on preprocessed
 * text, whose list it then reshapes in place as the option bits ask.
 */
#include "brindle/css/text_utilities.h"

#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"

namespace brindle::css {

std::vector<std::string> trim_each(std::span<std::string const> texts)
{
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (auto const& text : texts) {
        out.push_back(trim_chars(text, css_trim_set));
    }
    return out;
}

std::vector<std::string> split_string(std::string_view text, std::string_view delimiters, std::optional<char> quote)
{
    std::vector<std::string> pieces;
    std::string piece;
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = text[i];
        // Tested before the delimiters, so a quote byte that is also a delimiter opens a stretch
        // instead of splitting.
        if (quote && c == *quote) {
            auto close = text.find(*quote, i + 1);
            if (close == std::string_view::npos) {
                // An open quote: the rest belongs to this, the last piece.
                piece.append(text.substr(i));
                break;
            }
            // The length counts both quote bytes: in `a,"b,c"`, i = 2 and close = 6 copy 5 bytes.
            piece.append(text.substr(i, close + 1 - i));
            i = close + 1;
            continue;
        }
        if (delimiters.find(c) != std::string_view::npos) {
            if (!piece.empty()) {
                pieces.push_back(std::move(piece));
                // A moved-from string has unspecified contents; clearing it makes the next piece
                // start empty.
                piece.clear();
            }
            ++i;
            continue;
        }
        piece += c;
        ++i;
    }
    if (!piece.empty()) {
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

CssTokenList tokenize_css(std::string_view text) { return CssTokenizer(std::string(text)).run(); }

CssTokenList parse_css_text(std::string_view text, std::uint32_t options)
{
    auto tokens = CssTokenizer(preprocess_css_text(text)).run();
    if (options & parse_component_values) {
        consume_component_values(tokens);
    }
    if (options > 1) {
        drop_whitespace_tokens(tokens);
    }
    return tokens;
}

}
