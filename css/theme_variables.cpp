/*
 * Turns theme parameters from JSON into CSS text and decides which custom property names are
 * reserved. Small readers (read_digits, read_unit, read_number) advance an index passed by
 * reference, and the grammar checks built on them accept a text only when it is used up
 * completely. Accepted parameter text is returned as written, except that colours are lowercased,
 * while ranged numbers are rounded and written anew. A value that breaks its rules gives nullopt,
 * but a bad safe-area entry becomes 0px.
 */
#include "css/theme_variables.h"

#include <cmath>

#include "css/value_text.h"
#include "cstd/number_conversions.h"
#include "widget-sandbox/json/json_writer.h"

namespace css {

using widget_sandbox::json::JsonValue;

// These are parameter names with underscores. is_reserved_theme_variable converts each one before
// comparing, so an entry added here also reserves its variable.
std::array<std::string_view, 15> const theme_color_names = {
    "bg_color",
    "text_color",
    "hint_color",
    "link_color",
    "button_color",
    "button_text_color",
    "secondary_bg_color",
    "accent_text_color",
    "subtitle_text_color",
    "destructive_text_color",
    "section_bg_color",
    "section_header_text_color",
    "section_separator_color",
    "header_bg_color",
    "bottom_bar_bg_color",
};

namespace {

// The last six are the names safe_area_variables writes, so a rename there has to be repeated here
// to keep them reserved.
std::array<std::string_view, 18> const fixed_reserved_names = {
    "--kv-button-bg",
    "--kv-button-text",
    "--kv-button-font",
    "--kv-color-scheme",
    "--kv-text-padding",
    "--kv-button-radius",
    "--kv-button-height",
    "--kv-button-padding",
    "--kv-text-font-size",
    "--kv-text-line-height",
    "--kv-button-pressed-opacity",
    "--kv-button-disabled-opacity",
    "--kv-content-safe-area-inset-top",
    "--kv-content-safe-area-inset-left",
    "--kv-content-safe-area-inset-right",
    "--kv-content-safe-area-inset-bottom",
    "--kv-content-safe-area-corner-left",
    "--kv-content-safe-area-corner-right",
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Reads `min`..`max` digits at `i`; the count read, or -1.
int read_digits(std::string_view text, size_t& i, int min, int max)
{
    int n = 0;
    while (i < text.size() && n < max && is_digit(text[i])) {
        ++i;
        ++n;
    }
    // A digit still waiting after `max` were read means the number is too long, so "1000" with a
    // maximum of 3 fails instead of reading as 100. The index has already moved by then, so
    // callers give up on -1 rather than try another reading.
    if (n < min || (i < text.size() && is_digit(text[i]) && n == max)) {
        return -1;
    }
    return n;
}

bool read_unit(std::string_view text, size_t& i, bool optional)
{
    // A missing unit leaves `i` where it was, whether or not that counts as success.
    for (std::string_view unit : { "px", "rem", "em" }) {
        if (text.substr(i, unit.size()) == unit) {
            i += unit.size();
            return true;
        }
    }
    return optional;
}

// digits{1,int_max} ["." digits{1,frac_max}]
bool read_number(std::string_view text, size_t& i, int int_max, int frac_max)
{
    if (read_digits(text, i, 1, int_max) < 0) {
        return false;
    }
    // Once the point is consumed a fraction digit is required, so "1." fails. ".5" already failed
    // above for lack of an integer digit.
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (read_digits(text, i, 1, frac_max) < 0) {
            return false;
        }
    }
    return true;
}

bool font_ok(std::string_view text)
{
    size_t i = 0;
    // A keyword counts only with a space after it, and that space is consumed along with it. On a
    // mismatch `i` stays put, so the next alternative starts from the same place.
    auto take_word = [&](std::string_view word) {
        if (text.substr(i, word.size()) == word && i + word.size() < text.size() && text[i + word.size()] == ' ') {
            i += word.size() + 1;
            return true;
        }
        return false;
    };
    // Style and weight are both optional. For "bold 15px serif" neither style word matches, `i`
    // stays 0, and the weight step takes "bold".
    if (!take_word("normal")) {
        take_word("italic");
    }
    if (!take_word("normal") && !take_word("bold")) {
        // A numeric weight is 100 to 900 in whole hundreds. The space test keeps "900px serif"
        // from losing its size to the weight.
        if (i + 3 < text.size() && text[i] >= '1' && text[i] <= '9' && text[i + 1] == '0' && text[i + 2] == '0'
            && text[i + 3] == ' ') {
            i += 4;
        }
    }
    if (!read_number(text, i, 3, 2) || !read_unit(text, i, false)) {
        return false;
    }
    if (i < text.size() && text[i] == '/') {
        ++i;
        if (!read_number(text, i, 3, 2)) {
            return false;
        }
        // The result is ignored because a line height may have no unit, as in "15px/1.2". Anything
        // left over fails the space test that follows.
        read_unit(text, i, true);
    }
    if (i >= text.size() || text[i] != ' ') {
        return false;
    }
    ++i;
    // Families separated by "," and at most one space.
    while (true) {
        size_t const start = i;
        while (i < text.size() && text[i] != ',') {
            ++i;
        }
        // A trailing comma leaves an empty name here, which matches no family and is refused.
        if (!is_generic_font_family(text.substr(start, i - start))) {
            return false;
        }
        if (i == text.size()) {
            return true;
        }
        ++i;
        if (i < text.size() && text[i] == ' ') {
            ++i;
        }
    }
}

bool opacity_ok(std::string_view text)
{
    // The spellings of one are listed because the fraction path below takes only values that start
    // with "0." or ".". "1.01" and "00" therefore match neither.
    if (text == "0" || text == "1" || text == "1.0" || text == "1.00" || text == "1.000") {
        return true;
    }
    size_t i = 0;
    if (text.substr(0, 2) == "0.") {
        i = 2;
    } else if (text.substr(0, 1) == ".") {
        i = 1;
    } else {
        return false;
    }
    return read_digits(text, i, 1, 3) >= 0 && i == text.size();
}

double round_half_away(double value, uint32_t decimals)
{
    // std::round moves halves away from zero: 15.555 with 2 decimals scales to 1555.5, rounds to
    // 1556 and returns as 15.56.
    double const scale = std::pow(10.0, static_cast<double>(decimals));
    return std::round(value * scale) / scale;
}

}

bool is_reserved_theme_variable(std::string_view name)
{
    for (auto fixed : fixed_reserved_names) {
        if (fixed == name) {
            return true;
        }
    }
    for (auto color : theme_color_names) {
        // The comparison uses the hyphenated form, so "--kv-theme-bg_color" is not reserved.
        if (theme_color_variable_name(color) == name) {
            return true;
        }
    }
    return false;
}

std::string theme_color_variable_name(std::string_view name)
{
    std::string out = "--kv-theme-";
    out.append(name);
    for (char& c : out) {
        if (c == '_') {
            c = '-';
        }
    }
    return out;
}

bool theme_length_ok(std::string_view text)
{
    // Zero is the one length allowed without a unit; "12" fails below.
    if (text == "0") {
        return true;
    }
    size_t i = 0;
    if (!read_number(text, i, 4, 3) || !read_unit(text, i, false)) {
        return false;
    }
    return i == text.size();
}

bool is_generic_font_family(std::string_view name)
{
    for (std::string_view family : { "serif", "sans-serif", "monospace", "system-ui", "ui-serif", "ui-sans-serif",
             "ui-monospace", "ui-rounded" }) {
        if (name == family) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> theme_param_text(std::string_view name, JsonValue const& value)
{
    // A number is turned into text first, so both JSON forms meet the same grammar. That makes
    // 0.1234 fail for its fourth fraction digit, although it lies between 0 and 1.
    if (name == "pressedOpacity" || name == "disabledOpacity") {
        std::string text;
        if (value.is_number()) {
            text = widget_sandbox::json::json_number_to_text(value.as_number());
        } else if (value.is_string() && !value.as_string().empty()) {
            text = value.as_string();
        } else {
            return std::nullopt;
        }
        if (!opacity_ok(text)) {
            return std::nullopt;
        }
        return text;
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    std::string const& text = value.as_string();
    if (name == "bg" || name == "text") {
        // Seven characters are "#" and six hex digits, so short colours and colours with alpha are
        // refused.
        if (text.size() != 7 || text[0] != '#') {
            return std::nullopt;
        }
        for (size_t i = 1; i < 7; ++i) {
            if (!is_hex(text[i])) {
                return std::nullopt;
            }
        }
        return ascii_lowercase_copy(text);
    }
    if (name == "radius" || name == "height") {
        return theme_length_ok(text) ? std::optional(text) : std::nullopt;
    }
    if (name == "font") {
        return font_ok(text) ? std::optional(text) : std::nullopt;
    }
    // One to four lengths separated by single spaces.
    size_t parts = 0;
    // Every name not handled above ends up here, not just "padding".
    size_t start = 0;
    while (true) {
        size_t const end = std::min(text.find(' ', start), text.size());
        // A leading, trailing or doubled space produces an empty piece, which is no valid length.
        // The count rises only for valid pieces, so the fifth one is what fails.
        if (!theme_length_ok(std::string_view(text).substr(start, end - start)) || ++parts > 4) {
            return std::nullopt;
        }
        if (end == text.size()) {
            return text;
        }
        start = end + 1;
    }
}

std::optional<std::string> theme_number_text(
    JsonValue const& value, double minimum, double maximum, uint32_t decimals, std::string_view unit)
{
    double number = 0;
    if (value.is_number()) {
        number = value.as_number();
    } else if (value.is_string() && !value.as_string().empty()) {
        std::string_view const text = value.as_string();
        size_t i = 0;
        if (!read_number(text, i, 2, static_cast<int>(decimals))) {
            return std::nullopt;
        }
        // The unit must match exactly and end the text. This is settled before the conversion,
        // which is handed the whole string with the unit still on it.
        if (text.substr(i) != unit) {
            return std::nullopt;
        }
        number = cstd::cstd_strtod(text).value;
    } else {
        return std::nullopt;
    }
    // The range applies to the unrounded number: with a maximum of 64, 64.004 is refused rather
    // than rounded to 64. NaN needs the isfinite test because both comparisons are false for it.
    if (!std::isfinite(number) || number < minimum || number > maximum) {
        return std::nullopt;
    }
    std::string out = widget_sandbox::json::json_number_to_text(round_half_away(number, decimals));
    out.append(unit);
    return out;
}

std::array<ThemeVariable, 6> safe_area_variables(JsonValue const* inset)
{
    struct Key {
        std::string_view key;
        double maximum;
        std::string_view variable;
    };
    // The order of this table is the order of the returned array.
    static constexpr Key keys[] = {
        { "top", 64, "--kv-content-safe-area-inset-top" },
        { "right", 64, "--kv-content-safe-area-inset-right" },
        { "bottom", 64, "--kv-content-safe-area-inset-bottom" },
        { "left", 64, "--kv-content-safe-area-inset-left" },
        { "cornerLeft", 200, "--kv-content-safe-area-corner-left" },
        { "cornerRight", 200, "--kv-content-safe-area-corner-right" },
    };
    std::array<ThemeVariable, 6> out;
    for (size_t i = 0; i < 6; ++i) {
        double v = 0;
        if (inset != nullptr) {
            if (auto const* member = inset->get(keys[i].key); member != nullptr && member->is_number()) {
                v = member->as_number();
            }
        }
        double result = 0;
        // A value above its maximum falls back to 0 instead of being clamped, so a bottom inset of
        // 100 gives 0px. isnormal also drops NaN, infinities and subnormal numbers.
        if (std::isnormal(v) && v > 0 && v <= keys[i].maximum) {
            result = round_half_away(v, 2);
        }
        out[i] = { std::string(keys[i].variable), widget_sandbox::json::json_number_to_text(result) + "px" };
    }
    return out;
}

}
