/*
 * Replaces light-dark() in a CSS value with the argument for the chosen scheme. css_scan_value
 * locates a call, finds its closing parenthesis, splits the arguments and scans the chosen one
 * again for nested calls. Both searches step over strings, comments, unquoted url() bodies and
 * escapes through css_skip_opaque, so parentheses and names inside those are not taken for syntax.
 */
#include "css/light_dark.h"

#include <vector>

#include "css/value_text.h"

namespace css {

namespace {

bool is_identifier_byte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || c >= 0x80;
}

// `at` must not exceed the size of the text, because the unsigned subtraction would wrap around.
bool matches_folded(std::string_view text, size_t at, std::string_view word)
{
    return text.size() - at >= word.size() && ascii_equal_folded(text.substr(at, word.size()), word);
}

constexpr int32_t max_depth = 32;
// Counted per call of css_scan_value; past it, the rest of the text is copied with its
// light-dark() calls unresolved.
constexpr uint32_t max_replacements = 4096;

}

std::optional<size_t> css_find_comment_end(std::string_view text, size_t start)
{
    auto const found = text.find("*/", start);
    if (found == std::string_view::npos) {
        return std::nullopt;
    }
    return found;
}

// Returns `p` itself when nothing opaque begins there and a larger position otherwise, so callers
// can compare the two and are sure to advance. A string broken by a newline ends at the newline,
// not past it; an unclosed comment or url() takes the rest of the text.
size_t css_skip_opaque(std::string_view text, size_t p)
{
    size_t const length = text.size();
    if (p >= length) {
        return p;
    }
    char const c = text[p];
    if (c == '"' || c == '\'') {
        size_t i = p + 1;
        while (i < length) {
            if (text[i] == '\\') {
                i += 2;
                continue;
            }
            if (text[i] == c) {
                return i + 1;
            }
            if (text[i] == '\n') {
                return i;
            }
            ++i;
        }
        return length;
    }
    if (c == '/' && p + 1 < length && text[p + 1] == '*') {
        auto const end = css_find_comment_end(text, p + 2);
        return end ? *end + 2 : length;
    }
    if (c == 'u' || c == 'U') {
        if (p > 0 && is_identifier_byte(static_cast<unsigned char>(text[p - 1]))) {
            return p;
        }
        if (!matches_folded(text, p, "url(")) {
            return p;
        }
        size_t i = p + 4;
        while (i < length && (text[i] == '\t' || text[i] == '\n' || text[i] == ' ')) {
            ++i;
        }
        if (i >= length) {
            return length;
        }
        if (text[i] == '"' || text[i] == '\'') {
            return p;
        }
        i = p + 4;
        while (i < length) {
            if (text[i] == '\\') {
                i += 2;
                continue;
            }
            if (text[i] == ')') {
                return i + 1;
            }
            ++i;
        }
        return length;
    }
    if (c == '\\') {
        return std::min(p + 2, length);
    }
    return p;
}

std::optional<size_t> css_find_light_dark(std::string_view text, size_t p)
{
    constexpr std::string_view word = "light-dark(";
    while (p + word.size() <= text.size()) {
        size_t const q = css_skip_opaque(text, p);
        if (q != p) {
            p = q;
            continue;
        }
        // The byte before must not belong to a name, or the tail of "my-light-dark(" would match.
        if ((p == 0 || !is_identifier_byte(static_cast<unsigned char>(text[p - 1]))) && matches_folded(text, p, word)) {
            return p;
        }
        ++p;
    }
    return std::nullopt;
}

// The close of the argument list that starts at `a`, or the text's length.
static size_t light_dark_close(std::string_view text, size_t a)
{
    int64_t depth = 1;
    size_t i = a;
    while (i < text.size()) {
        char const c = text[i];
        // A quoted url() is read byte by byte: its quote starts a string on the next step.
        size_t const skipped = css_skip_opaque(text, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) {
                return i;
            }
        }
        ++i;
    }
    return text.size();
}

std::string css_scan_value(std::string_view text, bool dark, int32_t depth)
{
    auto match = css_find_light_dark(text, 0);
    if (!match) {
        return std::string(text);
    }
    // Bounds the recursion: an argument that still holds a light-dark() call at level 32 becomes
    // empty.
    if (depth >= max_depth) {
        return {};
    }
    std::string out;
    out.reserve(text.size());
    size_t r = 0;
    uint32_t replaced = 0;
    while (match && replaced < max_replacements) {
        out.append(text.substr(r, *match - r));
        ++replaced;
        size_t const a = *match + 11;
        size_t const c = light_dark_close(text, a);
        auto const parts = css_split_list(text.substr(a, c - a), ',');
        std::string chosen;
        // Two arguments are chosen between by scheme: "light-dark(red, blue)" gives blue when
        // `dark` is set. With one argument or more than two, the first is used in either scheme.
        if (parts.size() == 2) {
            chosen = parts[dark ? 1 : 0];
        } else if (!parts.empty()) {
            chosen = parts[0];
        }
        out.append(css_scan_value(css_trim_view(chosen), dark, depth + 1));
        // Steps past the closing parenthesis. An unclosed call has run to the end of the text, so
        // nothing is left to copy.
        r = c < text.size() ? c + 1 : text.size();
        match = css_find_light_dark(text, r);
    }
    out.append(text.substr(r));
    return out;
}

}
