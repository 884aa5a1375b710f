/*
 * Parses the CSS transform, translate, rotate, scale and transform-origin values into 2D affine
 * matrices and an origin point. Each matrix parser first lets non_identity filter out empty text
 * and "none", then splits the value into words and builds a matrix with the small constructors
 * below. css_parse_transform does this per function through function_matrix and multiplies the
 * results from left to right. Failure travels in the matrix itself as an `ok` of 0, and one bad
 * part fails the whole value.
 */
#include "css/transform.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "css/lengths.h"
#include "css/value_text.h"

namespace css {

namespace {

using Words = std::vector<std::string>;

// Callers must look at `ok` before the entries, since the all-zero matrix is otherwise a legal
// one, as scale(0) shows for its linear part.
CssAffine failed() { return { 0, 0, 0, 0, 0, 0, 0 }; }

CssAffine translation(double tx, double ty) { return { 1, 1, 0, 0, 1, float(tx), float(ty) }; }

CssAffine scaling(double sx, double sy) { return { 1, float(sx), 0, 0, float(sy), 0, 0 }; }

// The angle goes straight to std::cos and std::sin, so it has to be in radians. The entries send
// the point (1, 0) to (cos, sin).
CssAffine rotation(double angle)
{
    double const cosine = std::cos(angle);
    double const sine = std::sin(angle);
    return { 1, float(cosine), float(sine), float(-sine), float(cosine), 0, 0 };
}

// The y angle lands in `b` and the x angle in `c`, so skewing(ax, 0) shifts x by tan(ax) times y
// and leaves y alone.
CssAffine skewing(double ax, double ay) { return { 1, 1, float(std::tan(ay)), float(std::tan(ax)), 1, 0, 0 }; }

// M × F in single precision: F applies first to a point, then M.
CssAffine multiply(CssAffine const& m, CssAffine const& f)
{
    // For translation(10, 0) times scaling(2, 2), `a` is 2 and `e` stays 10, so x = 5 maps to 20.
    // With the operands swapped, `e` would be 20 and x = 5 would map to 30.
    return { 1, m.a * f.a + m.c * f.b, m.b * f.a + m.d * f.b, m.a * f.c + m.c * f.d, m.b * f.c + m.d * f.d,
        m.a * f.e + m.c * f.f + m.e, m.b * f.e + m.d * f.f + m.f };
}

// A double that fits single precision, so no matrix entry becomes infinite by conversion.
std::optional<double> fits_float(std::optional<double> value)
{
    // An absent value passes through as absent, so callers can wrap a parser directly and test
    // once.
    if (!value || std::fabs(*value) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> length(std::string const& word, float basis)
{
    return fits_float(css_parse_length_px(word, basis));
}

std::optional<double> number_or_percent(std::string const& word)
{
    return fits_float(css_parse_number_or_percent(word));
}

// The trimmed text, or none when it is empty or "none" (the identity).
std::optional<std::string_view> non_identity(std::string_view text)
{
    auto const trimmed = css_trim_view(text);
    if (trimmed.empty() || ascii_equal_folded(trimmed, "none")) {
        return std::nullopt;
    }
    return trimmed;
}

bool zero_length(std::string const& word)
{
    auto const value = css_parse_length_px(word, 0);
    return value && *value == 0;
}

CssAffine function_matrix(std::string_view name, Words const& args, float width, float height)
{
    // Names are compared in lower case, so the caller has to fold them first. Each branch checks
    // the argument count before it indexes `args`.
    size_t const n = args.size();
    if (name == "matrix") {
        if (n != 6) {
            return failed();
        }
        float v[6];
        for (size_t i = 0; i < 6; ++i) {
            auto const number = fits_float(css_parse_number(args[i]));
            if (!number) {
                return failed();
            }
            v[i] = float(*number);
        }
        return { 1, v[0], v[1], v[2], v[3], v[4], v[5] };
    }
    if (name == "translate" || name == "translate3d") {
        // Only the 3d form may have a third argument; translate stops at two.
        if (n < 1 || n > (name == "translate" ? 2u : 3u)) {
            return failed();
        }
        auto const tx = length(args[0], width);
        auto const ty = n >= 2 ? length(args[1], height) : std::optional<double>(0);
        // The third argument must parse as a length, but its value is dropped because the matrix
        // has no depth.
        if (!tx || !ty || (n == 3 && !css_parse_length_px(args[2], 0))) {
            return failed();
        }
        return translation(*tx, *ty);
    }
    if (name == "translatex" || name == "translatey" || name == "translatez") {
        if (n != 1) {
            return failed();
        }
        // The basis follows the axis: width for x, height for y, and 0 for z, which has no box
        // size to refer to.
        auto const t = length(args[0], name == "translatex" ? width : name == "translatey" ? height : 0);
        if (!t) {
            return failed();
        }
        // translatez is checked like the others, then contributes a default matrix because it
        // moves nothing within the plane.
        return name == "translatex" ? translation(*t, 0) : name == "translatey" ? translation(0, *t) : CssAffine {};
    }
    if (name == "scale" || name == "scale3d") {
        if (n < 1 || n > (name == "scale" ? 2u : 3u)) {
            return failed();
        }
        auto const sx = number_or_percent(args[0]);
        // A single factor applies to both axes, unlike translate, where a missing second value
        // means 0.
        auto const sy = n >= 2 ? number_or_percent(args[1]) : sx;
        if (!sx || !sy || (n == 3 && !number_or_percent(args[2]))) {
            return failed();
        }
        return scaling(*sx, *sy);
    }
    if (name == "scalex" || name == "scaley") {
        auto const s = n == 1 ? number_or_percent(args[0]) : std::nullopt;
        if (!s) {
            return failed();
        }
        return name == "scalex" ? scaling(*s, 1) : scaling(1, *s);
    }
    if (name == "rotate" || name == "rotatez") {
        auto const angle = n == 1 ? css_parse_angle(args[0]) : std::nullopt;
        return angle ? rotation(*angle) : failed();
    }
    if (name == "skew") {
        if (n < 1 || n > 2) {
            return failed();
        }
        auto const ax = css_parse_angle(args[0]);
        // With one argument the y skew is 0, so skew(a) equals skewx(a).
        auto const ay = n == 2 ? css_parse_angle(args[1]) : std::optional<double>(0);
        return ax && ay ? skewing(*ax, *ay) : failed();
    }
    if (name == "skewx" || name == "skewy") {
        auto const angle = n == 1 ? css_parse_angle(args[0]) : std::nullopt;
        if (!angle) {
            return failed();
        }
        return name == "skewx" ? skewing(*angle, 0) : skewing(0, *angle);
    }
    // Any other name, including an empty one, fails the whole transform instead of being skipped.
    return failed();
}

bool is_word(std::string const& word, std::string_view keyword) { return ascii_equal_folded(word, keyword); }

}

CssAffine css_parse_transform(std::string_view text, float width, float height)
{
    auto const trimmed = non_identity(text);
    if (!trimmed) {
        return {};
    }
    std::string_view const value = *trimmed;
    CssAffine m;
    size_t position = 0;
    while (true) {
        // Spaces are skipped before the end test, so trailing ones after the last function do no
        // harm.
        while (position < value.size() && is_css_space(value[position])) {
            ++position;
        }
        if (position >= value.size()) {
            return m;
        }
        size_t const open = value.find('(', position);
        if (open == std::string_view::npos) {
            return failed();
        }
        size_t close = open + 1;
        // Depth counting finds the parenthesis that closes this function, so a nested pair inside
        // an argument does not end it early.
        int32_t depth = 1;
        for (; close < value.size(); ++close) {
            if (value[close] == '(') {
                ++depth;
            } else if (value[close] == ')' && --depth == 0) {
                break;
            }
        }
        if (close >= value.size()) {
            return failed();
        }
        // For "scale(2)" open is 5 and close is 7: the name is characters 0 to 4, the argument is
        // the one character at 6, and the next search starts at 8. Stray text between functions
        // becomes part of the next name, which then matches nothing.
        std::string const name = ascii_lowercase_copy(css_trim_view(value.substr(position, open - position)));
        auto const f = function_matrix(name, css_value_words(value.substr(open + 1, close - open - 1)), width, height);
        if (f.ok == 0) {
            return failed();
        }
        // The new function goes on the right, so the last one written applies first to a point.
        m = multiply(m, f);
        position = close + 1;
    }
}

CssAffine css_parse_translate(std::string_view text, float width, float height)
{
    auto const trimmed = non_identity(text);
    if (!trimmed) {
        return {};
    }
    auto const words = css_value_words(*trimmed);
    if (words.empty() || words.size() > 3) {
        return failed();
    }
    auto const tx = length(words[0], width);
    auto const ty = words.size() >= 2 ? length(words[1], height) : std::optional<double>(0);
    // Stricter than translate3d(): a third value must be zero, not merely a valid length.
    if (!tx || !ty || (words.size() == 3 && !zero_length(words[2]))) {
        return failed();
    }
    return translation(*tx, *ty);
}

CssAffine css_parse_rotate(std::string_view text)
{
    auto const trimmed = non_identity(text);
    if (!trimmed) {
        return {};
    }
    auto const words = css_value_words(*trimmed);
    std::optional<double> angle;
    if (words.size() == 1) {
        angle = css_parse_angle(words[0]);
    } else if (words.size() == 2 && is_word(words[0], "z")) {
        angle = css_parse_angle(words[1]);
    }
    return angle ? rotation(*angle) : failed();
}

CssAffine css_parse_scale(std::string_view text)
{
    auto const trimmed = non_identity(text);
    if (!trimmed) {
        return {};
    }
    auto const words = css_value_words(*trimmed);
    if (words.empty() || words.size() > 3) {
        return failed();
    }
    // The third factor starts at 1 so that the depth test below passes when it is not given.
    double factors[3] = { 0, 0, 1 };
    for (size_t i = 0; i < words.size(); ++i) {
        auto const dimension = css_split_dimension(words[i]);
        if (!dimension || (!dimension->unit.empty() && dimension->unit != "%")) {
            return failed();
        }
        // "50%" becomes 0.5, while a plain number is used as it is.
        factors[i] = dimension->unit == "%" ? dimension->value / 100 : dimension->value;
        if (!fits_float(factors[i])) {
            return failed();
        }
    }
    if (words.size() == 1) {
        factors[1] = factors[0];
    }
    // A depth scale other than 1 is refused here, whereas scale3d() accepts and ignores it.
    if (factors[2] != 1) {
        return failed();
    }
    return scaling(factors[0], factors[1]);
}

CssOrigin css_parse_transform_origin(std::string_view text, float width, float height)
{
    auto words = css_value_words(css_trim_view(text));
    // Empty text means the centre: a box of 200 by 100 gives (100, 50).
    if (words.empty()) {
        return { 1, width * 0.5f, height * 0.5f };
    }
    if (words.size() > 3) {
        return {};
    }
    // A zero depth is dropped so that the steps below deal with one or two words only.
    if (words.size() == 3) {
        if (!zero_length(words[2])) {
            return {};
        }
        words.pop_back();
    }
    // A lone vertical keyword needs a horizontal partner, so "top" becomes "center top". Without
    // it the word would be read as the x component.
    if (words.size() == 1 && (is_word(words[0], "top") || is_word(words[0], "bottom"))) {
        words.insert(words.begin(), "center");
    }
    // Keywords may come in either order, so "top left" is turned into "left top". One misplaced
    // keyword is enough, which also makes "center left" swap.
    if (words.size() == 2
        && (is_word(words[0], "top") || is_word(words[0], "bottom") || is_word(words[1], "left")
            || is_word(words[1], "right"))) {
        std::swap(words[0], words[1]);
    }
    auto const x = css_position_component(words[0], width, Axis::Horizontal);
    // A single remaining word is horizontal, and y then defaults to the middle of the height.
    auto const y = words.size() == 1 ? std::optional<float>(height * 0.5f)
                                     : css_position_component(words[1], height, Axis::Vertical);
    if (!x || !y) {
        return {};
    }
    return { 1, *x, *y };
}

}
