/*
 * Adds two value texts number by number, for additive and accumulating animation. Both texts are
 * cut into literal and number parts, the two lists are walked side by side, and the sums are
 * joined into a new text. When the lists do not line up, composite_values falls back to appending
 * transform lists or to taking the second value. Number scanning is shared with interpolation
 * through scan_number_part, but the rule for where a number may start is this file's own.
 */
#include "animations/value_addition.h"

#include <algorithm>
#include <cmath>

#include "css/value_text.h"

namespace animations {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scale_function(std::string_view name)
{
    return name == "scale" || name == "scalex" || name == "scaley" || name == "scale3d";
}

std::string normalised(ColourNormaliser normaliser, std::string_view text)
{
    return normaliser ? normaliser(text) : std::string(text);
}

}

// The rule is stricter than in split_interpolation_parts: in "a-5" both the hyphen and the digit
// stay literal here, while that function reads the number -5.
std::vector<ValuePart> split_value_parts(std::string_view s)
{
    std::vector<ValuePart> parts;
    std::string literal;
    size_t pos = 0;
    while (pos < s.size()) {
        char const c = s[pos];
        bool const has_next = pos + 1 < s.size();
        bool candidate = is_digit(c)
            || ((c == '+' || c == '-') && has_next && (is_digit(s[pos + 1]) || s[pos + 1] == '.'))
            || (c == '.' && has_next && is_digit(s[pos + 1]));
        if (pos > 0) {
            char const prev = s[pos - 1];
            if (is_letter(prev) || prev == '#') {
                // This keeps the 3 of "scale3d(" in the literal, where the function name is later
                // read from.
                candidate = false;
            } else if (prev == '-') {
                candidate = candidate && c == '-';
            }
        }
        if (!candidate) {
            literal.push_back(c);
            ++pos;
            continue;
        }
        size_t unit_end = 0;
        auto number = scan_number_part(s, pos, unit_end);
        if (!number) {
            // A run that looks like a number but does not parse gives up one character to the
            // literal, and scanning resumes at the next.
            literal.push_back(c);
            ++pos;
            continue;
        }
        if (!literal.empty()) {
            parts.push_back({ std::move(literal), 0, false });
            literal.clear();
        }
        parts.push_back(std::move(*number));
        pos = unit_end;
    }
    if (!literal.empty()) {
        parts.push_back({ std::move(literal), 0, false });
    }
    return parts;
}

std::string join_value_parts(std::vector<ValuePart> const& parts)
{
    std::string out;
    for (auto const& part : parts) {
        if (part.is_number) {
            out += css::css_number_to_text(part.value, 6);
        }
        out += part.text;
    }
    return out;
}

std::optional<std::string> add_value_parts(
    ColourNormaliser normaliser, std::string_view a, std::string_view b, bool accumulate)
{
    auto const pa = split_value_parts(normalised(normaliser, a));
    auto const pb = split_value_parts(normalised(normaliser, b));
    if (pa.size() != pb.size()) {
        return std::nullopt;
    }
    std::vector<ValuePart> out;
    out.reserve(pa.size());
    std::string function;
    int32_t channel = -1;
    for (size_t i = 0; i < pa.size(); ++i) {
        auto const& x = pa[i];
        auto const& y = pb[i];
        if (x.is_number != y.is_number) {
            return std::nullopt;
        }
        if (x.is_number) {
            // Different units can be added only if one side is zero.
            if (x.text != y.text && x.value != 0 && y.value != 0) {
                return std::nullopt;
            }
            double v = x.value + y.value;
            // A zero takes the unit of the value that is not zero (0px + 5em is 5em).
            std::string unit = x.text.empty() ? y.text : x.text;
            if (x.text != y.text && x.value == 0 && y.value != 0) {
                unit = y.text;
            }
            if (accumulate && is_scale_function(function)) {
                // Scale factors accumulate as changes from 1: 1.5 and 2 give 2.5.
                v -= 1;
            }
            if (channel >= 0) {
                // Channels 0 to 2 are the colours and 3 is alpha. 200 + 100 in a colour gives 255,
                // and NaN takes the upper limit.
                double const top = channel <= 2 ? 255 : 1;
                v = (v > top || std::isnan(v)) ? top : (v < 0 ? 0 : v);
            }
            out.push_back({ std::move(unit), v, true });
            continue;
        }
        if (!css::ascii_equal_folded(x.text, y.text)) {
            return std::nullopt;
        }
        out.push_back(x);
        auto const open = x.text.rfind('(');
        if (open != std::string::npos) {
            // A literal between functions also holds the end of the previous one, as in ")
            // scale(", so the name starts after the last space or comma before the bracket. It
            // stays in force for the arguments that follow.
            auto const start = x.text.find_last_of(" ,", open == 0 ? 0 : open - 1);
            size_t const from = (start == std::string::npos || open == 0) ? 0 : start + 1;
            function = css::ascii_lowercase_copy(std::string_view(x.text).substr(from, open - from));
            if (open == 0) {
                function.clear();
            }
            channel = function == "rgba" ? 0 : -1;
        } else if (channel != -1) {
            // A separator without a bracket moves on to the next channel.
            ++channel;
        }
    }
    return join_value_parts(out);
}

std::string composite_values(
    ColourNormaliser normaliser, std::string_view a, std::string_view b, std::string_view property, bool accumulate)
{
    if (property == "transform") {
        auto const ta = css::css_trim_view(a);
        auto const tb = css::css_trim_view(b);
        // An empty list or "none" adds nothing, so the other side is returned trimmed.
        if (ta.empty() || css::ascii_equal_folded(ta, "none")) {
            return std::string(tb);
        }
        if (tb.empty() || css::ascii_equal_folded(tb, "none")) {
            return std::string(ta);
        }
        if (accumulate) {
            // Lists that differ in shape, such as "translate(10px)" and "scale(2)", fall through
            // to being appended.
            if (auto sum = add_value_parts(normaliser, ta, tb, true)) {
                return std::move(*sum);
            }
        }
        return std::string(ta) + " " + std::string(tb);
    }
    // Both modes add alike here, because the subtraction of 1 for scale factors is kept to
    // transform lists.
    if (auto sum = add_value_parts(normaliser, a, b, false)) {
        return std::move(*sum);
    }
    return std::string(b);
}

}
