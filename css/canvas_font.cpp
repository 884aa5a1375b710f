#include "css/canvas_font.h"

#include <vector>

#include "css/value_text.h"
#include "cstd/number_conversions.h"

namespace css {

namespace {

// White space ends a word except inside a quoted run; quotes stay in the word.
std::vector<std::string_view> font_words(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t start = 0;
    bool in_word = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (is_css_space(c)) {
            if (in_word) {
                words.push_back(text.substr(start, i - start));
                in_word = false;
            }
            continue;
        }
        if (!in_word) {
            start = i;
            in_word = true;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        }
    }
    if (in_word) {
        words.push_back(text.substr(start));
    }
    return words;
}

bool is_three_digits(std::string_view word)
{
    return word.size() == 3 && word.find_first_not_of("0123456789") == std::string_view::npos;
}

float size_of(std::string_view word, float current)
{
    std::string_view const part = word.substr(0, word.find('/'));
    float v = cstd::cstd_atof(part).value;
    std::string const lowered = ascii_lowercase_copy(part);
    std::string_view const unit = lowered;
    if (unit.ends_with("pt")) {
        v *= 1.3333334f;
    } else if (unit.ends_with("em")) {
        // "rem" ends in "em" too; both are sixteen pixels.
        v *= 16;
    } else if (unit.ends_with("%")) {
        v *= 0.16f;
    }
    return v > 0 && v < 4096 ? v : current;
}

std::string join_from(std::vector<std::string_view> const& words, size_t from)
{
    std::string family;
    for (size_t i = from; i < words.size(); ++i) {
        if (!family.empty()) {
            family += ' ';
        }
        family.append(words[i]);
    }
    return family;
}

}

CanvasFont canvas_font_default() { return {}; }

CanvasFont css_parse_canvas_font(std::string_view text)
{
    CanvasFont font = canvas_font_default();
    auto const words = font_words(text);
    for (size_t i = 0; i < words.size(); ++i) {
        std::string const word = ascii_lowercase_copy(words[i]);
        if (is_three_digits(word)) {
            font.weight = uint32_t(cstd::cstd_atoi(word).value);
        } else if (word == "bold" || word == "bolder") {
            font.weight = 700;
        } else if (word == "lighter") {
            font.weight = 300;
        } else if (word == "italic" || word == "oblique") {
            font.italic = true;
        } else if (word == "normal" || word == "small-caps") {
            continue;
        } else {
            size_t family_start = i;
            if ((word[0] >= '0' && word[0] <= '9') || word[0] == '.') {
                font.size = size_of(words[i], font.size);
                family_start = i + 1;
            }
            if (family_start < words.size()) {
                font.family = join_from(words, family_start);
            }
            break;
        }
    }
    return font;
}

}
