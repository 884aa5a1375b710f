/*
 * Turns CSS times, lengths, angles, numbers and position words into seconds, pixels, radians and
 * plain numbers, or into none when the text does not fit. Texts beginning with "calc(" go through
 * evaluate_calc, which runs the mutually recursive calc_sum, calc_product and calc_factor over one
 * shared CalcCursor. Each moves the cursor past what it has read, and its caller goes on from
 * there. These routines compare lower-case letters, so the text must be folded before they see it.
 */
#include "css/lengths.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "css/value_text.h"

namespace css {

namespace {

// Bounds the recursion and with it the stack. The outer "calc(" already counts as level 1, so 14
// more nested parentheses are accepted and 15 are not.
constexpr int32_t max_calc_depth = 15;
constexpr size_t max_calc_length = 512;

void skip_space(CalcCursor& cursor)
{
    while (cursor.position < cursor.text.size() && is_css_space(cursor.text[cursor.position])) {
        ++cursor.position;
    }
}

bool at(CalcCursor const& cursor, char c)
{
    return cursor.position < cursor.text.size() && cursor.text[cursor.position] == c;
}

bool remaining_starts_with(CalcCursor const& cursor, std::string_view prefix)
{
    return cursor.text.substr(cursor.position).starts_with(prefix);
}

CalcValue invalid() { return {}; }

// Evaluates a calc() text (already trimmed and lower-cased, beginning with "calc(");
// accepted only when all of it was read and the value is finite.
std::optional<CalcValue> evaluate_calc(std::string_view text, double basis, CalcMode mode)
{
    if (text.size() > max_calc_length) {
        return std::nullopt;
    }
    CalcCursor cursor { text, basis, 0, mode };
    auto const result = calc_sum(cursor, 0);
    skip_space(cursor);
    // A valid result is not enough: "calc(1s) 2" yields one second but leaves "2" unread. The
    // finite check catches sums and products that overflowed on the way, as the arithmetic steps
    // do not look for that themselves.
    if (result.kind == CalcKind::Invalid || cursor.position != text.size() || !std::isfinite(result.value)) {
        return std::nullopt;
    }
    return result;
}

bool is_calc(std::string_view lowered) { return lowered.size() >= 5 && lowered.starts_with("calc("); }

}

// Adds and subtracts from left to right in a loop, so a long chain costs no stack; depth grows
// only at the parentheses in calc_factor. No white space is needed around the sign: "1px -1px"
// reads as a subtraction and gives 0.
CalcValue calc_sum(CalcCursor& cursor, int32_t depth)
{
    if (depth > max_calc_depth) {
        return invalid();
    }
    auto result = calc_product(cursor, depth);
    if (result.kind == CalcKind::Invalid) {
        return result;
    }
    while (true) {
        skip_space(cursor);
        if (cursor.position >= cursor.text.size()) {
            return result;
        }
        char const op = cursor.text[cursor.position];
        if (op != '+' && op != '-') {
            return result;
        }
        ++cursor.position;
        auto const term = calc_product(cursor, depth);
        // Both sides must be of one kind, so "1s + 2" is invalid, and so is "0 + 1px": a bare zero
        // gets no exception here.
        if (term.kind == CalcKind::Invalid || term.kind != result.kind) {
            return invalid();
        }
        result.value = op == '+' ? result.value + term.value : result.value - term.value;
    }
}

// Binds tighter than the sum, because each operand of calc_sum is a whole product: "1px + 2 * 3px"
// gives 7px.
CalcValue calc_product(CalcCursor& cursor, int32_t depth)
{
    auto result = calc_factor(cursor, depth);
    if (result.kind == CalcKind::Invalid) {
        return result;
    }
    while (true) {
        skip_space(cursor);
        if (cursor.position >= cursor.text.size()) {
            return result;
        }
        char const op = cursor.text[cursor.position];
        if (op != '*' && op != '/') {
            return result;
        }
        ++cursor.position;
        auto const factor = calc_factor(cursor, depth);
        if (factor.kind == CalcKind::Invalid) {
            return invalid();
        }
        if (op == '*') {
            // A length times a length is no length, so at most one operand may carry a unit. The
            // result carries it from then on: "2 * 3px" turns from Number to Dimension.
            if (factor.kind == CalcKind::Dimension && result.kind == CalcKind::Dimension) {
                return invalid();
            }
            result.value *= factor.value;
            if (factor.kind == CalcKind::Dimension) {
                result.kind = CalcKind::Dimension;
            }
        } else {
            // A divisor must be a plain number other than 0. Thus "1s / 2s" is invalid even though
            // the ratio would have no unit, and no division by zero reaches the arithmetic.
            if (factor.kind == CalcKind::Dimension || factor.value == 0) {
                return invalid();
            }
            result.value /= factor.value;
        }
    }
}

CalcValue calc_factor(CalcCursor& cursor, int32_t depth)
{
    skip_space(cursor);
    if (remaining_starts_with(cursor, "calc")) {
        // A nested "calc(" (or "calc (") reads like a plain parenthesis.
        size_t after = cursor.position + 4;
        while (after < cursor.text.size() && is_css_space(cursor.text[after])) {
            ++after;
        }
        if (after < cursor.text.size() && cursor.text[after] == '(') {
            cursor.position = after;
        }
    }
    if (at(cursor, '(')) {
        ++cursor.position;
        auto const inner = calc_sum(cursor, depth + 1);
        if (inner.kind == CalcKind::Invalid) {
            return inner;
        }
        skip_space(cursor);
        if (!at(cursor, ')')) {
            return invalid();
        }
        ++cursor.position;
        return inner;
    }
    size_t const start = cursor.position;
    // The sign belongs to the number alone: "-5px" is read, but "-(5px)" leaves a lone "-" and is
    // invalid.
    if (at(cursor, '-') || at(cursor, '+')) {
        ++cursor.position;
    }
    // No exponent here: "1e3" is 1 followed by an unread "e3".
    while (cursor.position < cursor.text.size()
        && ((cursor.text[cursor.position] >= '0' && cursor.text[cursor.position] <= '9')
            || cursor.text[cursor.position] == '.')) {
        ++cursor.position;
    }
    auto const number = css_parse_number(cursor.text.substr(start, cursor.position - start));
    if (cursor.position == start || !number) {
        return invalid();
    }
    if (cursor.mode == CalcMode::Length) {
        if (remaining_starts_with(cursor, "px")) {
            cursor.position += 2;
            return { CalcKind::Dimension, *number };
        }
        if (at(cursor, '%')) {
            ++cursor.position;
            // With a basis of 200, 50% becomes 100. Percentages and pixels are thereby one kind
            // and may be mixed in a sum.
            return { CalcKind::Dimension, cursor.basis * *number / 100 };
        }
        return { CalcKind::Number, *number };
    }
    if (remaining_starts_with(cursor, "ms")) {
        cursor.position += 2;
        return { CalcKind::Dimension, *number / 1000 };
    }
    if (at(cursor, 's')) {
        ++cursor.position;
        return { CalcKind::Dimension, *number };
    }
    return { CalcKind::Number, *number };
}

std::optional<double> css_parse_time(std::string_view text)
{
    std::string const lowered = ascii_lowercase_copy(css_trim_view(text));
    std::string_view const value = lowered;
    if (is_calc(value)) {
        auto const result = evaluate_calc(value, 0, CalcMode::Time);
        if (!result || result->kind != CalcKind::Dimension) {
            return std::nullopt;
        }
        return result->value;
    }
    // Must come before the test for "s", which "250ms" passes too: there "250m" would remain,
    // which is not a number.
    if (value.ends_with("ms")) {
        auto const number = css_parse_number(value.substr(0, value.size() - 2));
        return number ? std::optional<double>(*number / 1000) : std::nullopt;
    }
    if (value.ends_with("s")) {
        return css_parse_number(value.substr(0, value.size() - 1));
    }
    return std::nullopt;
}

std::optional<double> css_parse_length_px(std::string_view text, double basis)
{
    std::string const lowered = ascii_lowercase_copy(css_trim_view(text));
    if (is_calc(lowered)) {
        auto const result = evaluate_calc(lowered, basis, CalcMode::Length);
        // A calc() without a unit counts only when it comes to 0, in line with the unitless 0
        // accepted outside calc().
        if (!result || (result->kind != CalcKind::Dimension && result->value != 0)) {
            return std::nullopt;
        }
        return result->value;
    }
    auto const dimension = css_split_dimension(text);
    if (!dimension) {
        return std::nullopt;
    }
    std::optional<double> pixels;
    if (dimension->unit == "px") {
        pixels = dimension->value;
    } else if (dimension->unit.empty()) {
        if (dimension->value == 0) {
            pixels = dimension->value;
        }
    } else if (dimension->unit == "%") {
        pixels = basis * dimension->value / 100;
    }
    // Only finite lengths reach a box (a huge percentage of a huge basis overflows).
    if (pixels && !std::isfinite(*pixels)) {
        return std::nullopt;
    }
    return pixels;
}

std::optional<double> css_parse_angle(std::string_view text)
{
    auto const dimension = css_split_dimension(text);
    if (!dimension) {
        return std::nullopt;
    }
    double const v = dimension->value;
    std::string_view const unit = dimension->unit;
    if (unit == "deg") {
        return v * std::numbers::pi / 180;
    }
    if (unit == "rad") {
        return v;
    }
    if (unit == "turn") {
        // A full turn is 2 pi, so "0.25turn" and "100grad" both give pi / 2.
        return 2 * v * std::numbers::pi;
    }
    if (unit == "grad") {
        return v * std::numbers::pi / 200;
    }
    if (unit.empty() && v == 0) {
        return 0.0;
    }
    return std::nullopt;
}

std::optional<double> css_parse_number_or_percent(std::string_view text)
{
    auto const dimension = css_split_dimension(text);
    if (!dimension) {
        return std::nullopt;
    }
    if (dimension->unit.empty()) {
        return dimension->value;
    }
    if (dimension->unit == "%") {
        return dimension->value / 100;
    }
    return std::nullopt;
}

std::optional<float> css_parse_opacity(std::string_view text)
{
    auto const value = css_parse_number_or_percent(text);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<float>(std::clamp(*value, 0.0, 1.0));
}

std::optional<float> css_position_component(std::string_view word, float basis, Axis axis)
{
    std::string const lowered = ascii_lowercase_copy(word);
    if (lowered == "center") {
        return basis * 0.5f;
    }
    if (lowered == (axis == Axis::Horizontal ? "left" : "top")) {
        return 0.0f;
    }
    if (lowered == (axis == Axis::Horizontal ? "right" : "bottom")) {
        return basis;
    }
    // A keyword of the other axis ends up here too: "right" on the vertical axis is not a length,
    // so the result is none.
    auto const pixels = css_parse_length_px(word, basis);
    // A finite double may still lie outside the range of float, as 1e300 does, and converting it
    // would be undefined behaviour.
    if (!pixels || std::fabs(*pixels) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return static_cast<float>(*pixels);
}

}
