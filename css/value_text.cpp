/*
 * Reads, checks and writes small pieces of CSS text: words, numbers, lists, dimensions and names.
 * The functions share no state, and the larger readers are built on the smaller ones:
 * css_split_dimension finds where a number ends and leaves judging it to css_parse_number, and
 * css_value_words cuts up the parts that css_split_list returns. A number or dimension that does
 * not read gives an empty optional, which callers must tell apart from 0.
 */
#include "css/value_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cstd/number_conversions.h"

namespace css {

namespace {

// Plain ranges, so bytes from 0x80 up are not letters whether char is signed or not, and the name
// checks below refuse them.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}

bool is_css_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The result points into `text` and is valid only as long as its bytes. In an all-white text
// `start` reaches `end`, and the second loop does not run.
std::string_view css_trim_view(std::string_view text)
{
    size_t start = 0;
    size_t end = text.size();
    while (start < end && is_css_space(text[start])) {
        ++start;
    }
    while (end > start && is_css_space(text[end - 1])) {
        --end;
    }
    return text.substr(start, end - start);
}

std::string css_trim(std::string_view text) { return std::string(css_trim_view(text)); }

std::string ascii_lowercase_copy(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return out;
}

bool ascii_equal_folded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x + 32);
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y + 32);
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

std::optional<double> css_parse_number(std::string_view text)
{
    auto const trimmed = css_trim_view(text);
    // Needed because zero bytes consumed would equal a size of zero and pass the length test
    // below.
    if (trimmed.empty()) {
        return std::nullopt;
    }
    auto const read = cstd::cstd_strtod(trimmed);
    if (read.consumed != trimmed.size() || !std::isfinite(read.value)) {
        return std::nullopt;
    }
    return read.value;
}

std::vector<std::string> css_split_list(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::string current;
    char quote = 0;
    bool escape = false;
    int32_t depth = 0;
    for (char c : text) {
        // Tested before quotes and parentheses, so an escaped quote neither opens nor closes a
        // string and an escaped ")" does not count.
        if (escape) {
            current.push_back(c);
            escape = false;
        } else if (c == '\\') {
            current.push_back(c);
            escape = true;
        } else if (quote != 0) {
            current.push_back(c);
            if (c == quote) {
                quote = 0;
            }
        } else {
            if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                // A stray ")" must not take the depth below 0, or later separators would no longer
                // split: "a),b" gives "a)" and "b".
                depth = depth > 0 ? depth - 1 : 0;
            }
            if (c == separator && depth == 0) {
                parts.push_back(std::move(current));
                // A moved-from string has an unspecified value; clearing makes it empty for the
                // next part.
                current.clear();
            } else {
                current.push_back(c);
            }
        }
    }
    if (!current.empty()) {
        parts.push_back(std::move(current));
    }
    return parts;
}

std::string css_number_to_text(double value, int32_t precision)
{
    if (!std::isfinite(value)) {
        return "0";
    }
    if (std::nearbyint(value) == value && std::fabs(value) < 1e9) {
        return std::to_string(static_cast<int64_t>(value));
    }
    // Clamped before the cast, since a negative precision would wrap to a large uint16_t.
    std::string text = cstd::cstd_float_to_text(value, static_cast<uint16_t>(std::clamp(precision, 0, 17)));
    // Long fractions are cut at 63 bytes, but never into the integer digits: a cut there
    // would change the value's magnitude.
    size_t const point = text.find('.');
    // 1e63 has 64 integer digits, so `keep` is 64 and only the point and the fraction go; without
    // a point nothing is cut.
    size_t const keep = std::max<size_t>(63, point == std::string::npos ? text.size() : point);
    if (text.size() > keep) {
        text.resize(keep);
    }
    // Zeros go only when there is a point: 2.99999 at 4 digits is "3.0000" and becomes "3", while
    // 1e21 at 0 digits must keep its zeros.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') {
            text.pop_back();
        }
        if (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
    }
    // -0.0000001 at 6 digits rounds to "-0.000000", which the trimming turns into "-0".
    if (text == "-0") {
        return "0";
    }
    return text;
}

std::vector<std::string> css_value_words(std::string_view text)
{
    std::vector<std::string> words;
    for (auto const& part : css_split_list(text, ',')) {
        std::string word;
        int32_t depth = 0;
        for (char c : part) {
            // White space inside parentheses is kept, so "scale(1, 2)" is one word. Empty parts
            // from the comma split add no word.
            if (depth == 0 && is_css_space(c)) {
                if (!word.empty()) {
                    words.push_back(std::move(word));
                    word.clear();
                }
                continue;
            }
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                depth = depth > 0 ? depth - 1 : 0;
            }
            word.push_back(c);
        }
        if (!word.empty()) {
            words.push_back(std::move(word));
        }
    }
    return words;
}

std::optional<CssDimension> css_split_dimension(std::string_view text)
{
    auto const trimmed = css_trim_view(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    size_t i = 0;
    if (trimmed[i] == '+' || trimmed[i] == '-') {
        ++i;
    }
    while (i < trimmed.size() && (is_digit(trimmed[i]) || trimmed[i] == '.')) {
        ++i;
    }
    // In "2em" an "m" follows the "e", so the "e" belongs to the unit; "1e3px" has a digit there
    // and reads as 1000 with unit "px". "1e+" is taken whole as the number, which css_parse_number
    // then refuses.
    if (i + 1 < trimmed.size() && (trimmed[i] == 'e' || trimmed[i] == 'E')
        && (is_digit(trimmed[i + 1]) || trimmed[i + 1] == '+' || trimmed[i + 1] == '-')) {
        i += 2;
        while (i < trimmed.size() && is_digit(trimmed[i])) {
            ++i;
        }
    }
    auto const number = css_parse_number(trimmed.substr(0, i));
    if (!number) {
        return std::nullopt;
    }
    // The unit is not trimmed in front: "5 px" gives a unit that begins with a space.
    return CssDimension { *number, ascii_lowercase_copy(trimmed.substr(i)) };
}

bool is_valid_tag_name(std::string_view name)
{
    if (name.empty() || name.size() > 64 || !is_letter(name[0])) {
        return false;
    }
    for (char c : name.substr(1)) {
        if (!is_letter(c) && !is_digit(c) && c != '-') {
            return false;
        }
    }
    return true;
}

bool is_valid_node_name(std::string_view name)
{
    if (name.empty() || name.size() > 64) {
        return false;
    }
    if (!is_letter(name[0]) && name[0] != '_' && name[0] != ':') {
        return false;
    }
    for (char c : name.substr(1)) {
        if (!is_letter(c) && !is_digit(c) && c != '-' && c != '.' && c != '_' && c != ':') {
            return false;
        }
    }
    return true;
}

bool is_valid_property_name(std::string_view name)
{
    // The longer prefix is tested first, as "--x" also begins with "-". The length is measured
    // after the prefix, so "--" and 128 more bytes pass, while a bare "-" or "--" leaves an empty
    // name and fails.
    if (name.size() >= 2 && name.substr(0, 2) == "--") {
        name.remove_prefix(2);
    } else if (!name.empty() && name[0] == '-') {
        name.remove_prefix(1);
    }
    if (name.empty() || name.size() > 128) {
        return false;
    }
    for (char c : name) {
        if (!is_letter(c) && !is_digit(c) && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

}
